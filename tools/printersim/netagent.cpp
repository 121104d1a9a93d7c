#include "tools/printersim/netagent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace printersim {
namespace {

using Bytes = std::vector<uint8_t>;
using Oid = std::vector<uint32_t>;

// ---- BER, the printer's way: constructed parts always with two-byte lengths -------------------

void Length(Bytes& out, size_t n, bool longForm) {
  if (longForm || n > 0x7f) {
    if (n > 0xffff) n = 0xffff;  // callers keep replies far below this
    out.push_back(0x82);
    out.push_back(uint8_t(n >> 8));
    out.push_back(uint8_t(n));
  } else {
    out.push_back(uint8_t(n));
  }
}

void Tlv(Bytes& out, uint8_t tag, const Bytes& content, bool longForm = false) {
  out.push_back(tag);
  Length(out, content.size(), longForm);
  out.insert(out.end(), content.begin(), content.end());
}

void Base128(Bytes& out, uint64_t v) {
  uint8_t tmp[10];
  int k = 0;
  do {
    tmp[k++] = uint8_t(v & 0x7f);
    v >>= 7;
  } while (v);
  while (k > 1) out.push_back(uint8_t(tmp[--k] | 0x80));
  out.push_back(tmp[0]);
}

Bytes OidBytes(const Oid& oid) {
  Bytes b;
  if (oid.size() < 2) return b;
  Base128(b, uint64_t(oid[0]) * 40 + oid[1]);
  for (size_t i = 2; i < oid.size(); ++i) Base128(b, oid[i]);
  return b;
}

Oid ParseDotted(const std::string& text) {
  Oid out;
  uint64_t v = 0;
  bool digit = false;
  for (char c : text + ".") {
    if (c >= '0' && c <= '9') {
      v = v * 10 + uint64_t(c - '0');
      digit = true;
      if (v > 0xffffffffu) return {};
    } else if (c == '.' && digit) {
      out.push_back(uint32_t(v));
      v = 0;
      digit = false;
    } else if (!(c == '.' && out.empty())) {
      return {};
    }
  }
  return out;
}

// One TLV at p (bounded by end): tag, content start and length. False when it does not fit.
struct Tlv_ {
  uint8_t tag;
  const uint8_t* content;
  size_t length;
  const uint8_t* next;
};

bool Read(const uint8_t* p, const uint8_t* end, Tlv_* out) {
  if (end - p < 2) return false;
  out->tag = p[0];
  size_t len = p[1], at = 2;
  if (len & 0x80) {
    size_t k = len & 0x7f;
    if (k == 0 || k > 2 || size_t(end - p) < 2 + k) return false;
    len = 0;
    for (size_t i = 0; i < k; ++i) len = (len << 8) | p[2 + i];
    at += k;
  }
  if (len > size_t(end - p) - at) return false;
  out->content = p + at;
  out->length = len;
  out->next = p + at + len;
  return true;
}

bool ReadOid(const uint8_t* p, size_t n, Oid* out) {
  out->clear();
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    v = (v << 7) | (p[i] & 0x7f);
    if (v > 0x1ffffffffull) return false;
    if (p[i] & 0x80) continue;
    if (out->empty()) {
      uint32_t a = v < 40 ? 0 : v < 80 ? 1 : 2;
      out->push_back(a);
      out->push_back(uint32_t(v - a * 40));
    } else {
      if (v > 0xffffffffull) return false;
      out->push_back(uint32_t(v));
    }
    if (out->size() > 128) return false;
    v = 0;
  }
  return n > 0 && !(p[n - 1] & 0x80);
}

struct Entry {
  Oid name;
  uint8_t syntax;
  Bytes value;
};

std::string MacHex(const std::string& mac, size_t lastDigits) {
  std::string hex;
  for (char c : mac)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += char(std::toupper(static_cast<unsigned char>(c)));
  return hex.size() > lastDigits ? hex.substr(hex.size() - lastDigits) : hex;
}

Bytes MacBytes(const std::string& mac) {
  std::string hex = MacHex(mac, 12);
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

std::string Name(const NetOptions& o) {
  return o.name.empty() ? "VNX-" + MacHex(o.mac, 6) + "-" + o.model : o.name;
}

std::string Description(const NetOptions& o) { return o.manufacturer + " " + o.model + " Series"; }

std::string Identification(const NetOptions& o) {
  return o.identification.empty() ? "MFG:" + o.manufacturer + ";MDL:" + o.model + ";CLS:PRINTER;" : o.identification;
}

std::vector<Entry> Mib(const NetOptions& o) {
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  std::vector<Entry> mib = {
      {{1, 3, 6, 1, 2, 1, 1, 1, 0}, 0x04, text(Description(o))},
      {{1, 3, 6, 1, 2, 1, 1, 2, 0}, 0x06, OidBytes(ParseDotted(o.objectId))},
      {{1, 3, 6, 1, 2, 1, 1, 5, 0}, 0x04, text(Name(o))},
      {{1, 3, 6, 1, 2, 1, 2, 2, 1, 6, 1}, 0x04, MacBytes(o.mac)},
      {{1, 3, 6, 1, 2, 1, 25, 3, 2, 1, 3, 1}, 0x04, text(Description(o))},
      {{1, 3, 6, 1, 4, 1, 11, 2, 3, 9, 4, 2, 1, 1, 3, 11, 0}, 0x04, text(Identification(o))},
  };
  std::sort(mib.begin(), mib.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return mib;
}

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ListHas(const std::string& list, const std::string& item) {
  size_t at = 0;
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    std::string piece = list.substr(at, comma - at);
    while (!piece.empty() && piece.front() == ' ') piece.erase(piece.begin());
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    if (Lower(piece) == Lower(item)) return true;
    at = comma + 1;
  }
  return false;
}

int UdpSocket(int family, std::string& error) {
  int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  sockaddr_storage a{};
  socklen_t len;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&a);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *in;
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    len = sizeof *in6;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
    error = std::string("bind: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

uint16_t PortOf(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                 : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

}  // namespace

std::vector<uint8_t> SnmpReply(const NetOptions& o, const uint8_t* data, size_t size) {
  if (!data) return {};
  const uint8_t* end = data + size;
  Tlv_ msg, version, community, pdu;
  if (!Read(data, end, &msg) || msg.tag != 0x30 || msg.next != end) return {};
  const uint8_t* mend = msg.content + msg.length;
  if (!Read(msg.content, mend, &version) || version.tag != 0x02 || version.length != 1 || version.content[0] > 1)
    return {};
  bool v1 = version.content[0] == 0;
  if (!Read(version.next, mend, &community) || community.tag != 0x04) return {};
  if (std::string(reinterpret_cast<const char*>(community.content), community.length) != o.community) return {};
  if (!Read(community.next, mend, &pdu) || (pdu.tag != 0xA0 && pdu.tag != 0xA1) || pdu.next != mend) return {};
  const uint8_t* pend = pdu.content + pdu.length;
  Tlv_ id, status, index, list;
  if (!Read(pdu.content, pend, &id) || id.tag != 0x02 || id.length == 0 || id.length > 4) return {};
  if (!Read(id.next, pend, &status) || status.tag != 0x02) return {};
  if (!Read(status.next, pend, &index) || index.tag != 0x02) return {};
  if (!Read(index.next, pend, &list) || list.tag != 0x30 || list.next != pend) return {};

  std::vector<Entry> mib = Mib(o);
  Bytes bindings;
  int errorStatus = 0, errorIndex = 0, n = 0;
  const uint8_t* lend = list.content + list.length;
  for (const uint8_t* p = list.content; p < lend;) {
    Tlv_ bind, name, value;
    if (!Read(p, lend, &bind) || bind.tag != 0x30) return {};
    const uint8_t* bend = bind.content + bind.length;
    Oid oid;
    if (!Read(bind.content, bend, &name) || name.tag != 0x06 || !ReadOid(name.content, name.length, &oid)) return {};
    if (!Read(name.next, bend, &value) || value.next != bend) return {};
    p = bind.next;
    ++n;
    const Entry* found = nullptr;
    if (pdu.tag == 0xA0) {
      for (const Entry& e : mib)
        if (e.name == oid) found = &e;
    } else {
      for (const Entry& e : mib)
        if (e.name > oid) {
          found = &e;
          break;
        }
    }
    Bytes b;
    if (found) {
      Tlv(b, 0x06, OidBytes(found->name));
      Tlv(b, found->syntax, found->value);
    } else {
      Tlv(b, 0x06, Bytes(name.content, name.content + name.length));
      if (v1) {
        if (!errorStatus) errorStatus = 2, errorIndex = n;  // noSuchName
        Tlv(b, 0x05, {});
      } else {
        Tlv(b, pdu.tag == 0xA0 ? 0x80 : 0x82, {});  // noSuchObject, endOfMibView
      }
    }
    Tlv(bindings, 0x30, b, true);
  }
  if (v1 && errorStatus) {
    // An SNMPv1 error answer carries the request's bindings as they came.
    Bytes rebuilt;
    for (const uint8_t* p = list.content; p < lend;) {
      Tlv_ bind;
      Read(p, lend, &bind);
      Tlv(rebuilt, 0x30, Bytes(bind.content, bind.content + bind.length), true);
      p = bind.next;
    }
    bindings = rebuilt;
  }
  Bytes body;
  body.insert(body.end(), id.content - 2, id.next);  // the request id exactly as asked
  Tlv(body, 0x02, {uint8_t(errorStatus)});
  Tlv(body, 0x02, {uint8_t(errorIndex)});
  Tlv(body, 0x30, bindings, true);
  Bytes message;
  Tlv(message, 0x02, {uint8_t(v1 ? 0 : 1)});
  Tlv(message, 0x04, Bytes(o.community.begin(), o.community.end()));
  Tlv(message, 0xA2, body, true);
  Bytes out;
  Tlv(out, 0x30, message, true);
  return out;
}

std::string SlpAttributes(const NetOptions& o) {
  std::string a = "(printer-uri-supported=socket://" + (o.address.empty() ? o.ipv6 : o.address) + ":9100)," +
                  "(printer-name=" + Name(o) + ")," + "(printer-make-and-model=" + Description(o) + ")," +
                  "(printer-device-id=" + Identification(o) + ")";
  if (!o.ipv6.empty()) a += ",(x-ip-addr=" + o.ipv6 + ")";
  return a;
}

std::vector<uint8_t> SlpReply(const NetOptions& o, const uint8_t* data, size_t size, const std::string& self) {
  if (!data || size < 14 || data[0] != 2 || data[1] != 6) return {};
  size_t length = size_t(data[2]) << 16 | size_t(data[3]) << 8 | data[4];
  if (length != size) return {};
  size_t at = 12;
  std::string fields[6];  // language tag, previous responders, URL, scopes, tags, SPI
  for (std::string& f : fields) {
    if (size - at < 2) return {};
    size_t n = Be16(data + at);
    at += 2;
    if (n > size - at) return {};
    f.assign(reinterpret_cast<const char*>(data + at), n);
    at += n;
  }
  const std::string& language = fields[0];
  if (Lower(fields[2]).rfind("service:printer", 0) != 0) return {};
  if (!ListHas(fields[3], "DEFAULT")) return {};
  if (!self.empty() && ListHas(fields[1], self)) return {};
  std::string attributes = SlpAttributes(o);
  Bytes out = {2, 7, 0, 0, 0, 0, 0, 0, 0, 0, data[10], data[11]};
  out.push_back(uint8_t(language.size() >> 8));
  out.push_back(uint8_t(language.size()));
  out.insert(out.end(), language.begin(), language.end());
  out.push_back(0);  // error code
  out.push_back(0);
  out.push_back(uint8_t(attributes.size() >> 8));
  out.push_back(uint8_t(attributes.size()));
  out.insert(out.end(), attributes.begin(), attributes.end());
  out.push_back(0);  // no attribute authentication blocks
  out[2] = uint8_t(out.size() >> 16);
  out[3] = uint8_t(out.size() >> 8);
  out[4] = uint8_t(out.size());
  return out;
}

NetAgent::NetAgent(NetOptions options) : options_(std::move(options)) {}

NetAgent::~NetAgent() { close(); }

std::filesystem::path NetAgent::announcement() const {
  std::string name = options_.address.empty() ? options_.ipv6 : options_.address;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
  return options_.machineRoot / "net" / "devices" / (name + ".device");
}

bool NetAgent::open(std::string& error) {
  if (!options_.enabled()) return true;
  if (options_.machineRoot.empty()) {
    error = "the network address needs --machine";
    return false;
  }
  in_addr a4{};
  in6_addr a6{};
  if (!options_.address.empty() && ::inet_pton(AF_INET, options_.address.c_str(), &a4) != 1) {
    error = "bad network address " + options_.address;
    return false;
  }
  if (!options_.ipv6.empty() && ::inet_pton(AF_INET6, options_.ipv6.c_str(), &a6) != 1) {
    error = "bad IPv6 address " + options_.ipv6;
    return false;
  }
  if (MacBytes(options_.mac).size() != 6) {
    error = "bad MAC address " + options_.mac;
    return false;
  }
  if (ParseDotted(options_.objectId).size() < 2) {
    error = "bad object id " + options_.objectId;
    return false;
  }
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  std::string text;
  if (!options_.address.empty()) text += "ipv4=" + options_.address + "\n";
  if (!options_.ipv6.empty()) text += "ipv6=" + options_.ipv6 + "\n";
  text += "mac=" + options_.mac + "\nhost=127.0.0.1\n";
  if (options_.tcpPort && !options_.address.empty()) text += "tcp=9100:" + std::to_string(options_.tcpPort) + "\n";
  if (options_.snmp && !options_.address.empty()) {
    if ((snmpFd_ = UdpSocket(AF_INET, error)) < 0) return false;
    text += "udp=161:" + std::to_string(PortOf(snmpFd_)) + "\n";
  }
  if (options_.slp && !options_.address.empty()) {
    if ((slpFd_ = UdpSocket(AF_INET, error)) < 0) return false;
    text += "udp=427:" + std::to_string(PortOf(slpFd_)) + "\n";
  }
  if (options_.slp && !options_.ipv6.empty()) {
    if ((slp6Fd_ = UdpSocket(AF_INET6, error)) < 0) return false;
    text += "udp6=427:" + std::to_string(PortOf(slp6Fd_)) + "\n";
  }
  // Written whole and renamed into place, so the machine never reads half an announcement.
  std::error_code ec;
  std::filesystem::path file = announcement();
  std::filesystem::create_directories(file.parent_path(), ec);
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
      error = "cannot write " + tmp.string();
      return false;
    }
  }
  std::filesystem::rename(tmp, file, ec);
  if (ec) {
    error = "cannot announce " + file.string() + ": " + ec.message();
    return false;
  }
  announced_ = true;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void NetAgent::close() {
  if (wake_[1] >= 0) (void)!::write(wake_[1], "q", 1);
  if (thread_.joinable()) thread_.join();
  if (announced_) {
    std::error_code ec;
    std::filesystem::remove(announcement(), ec);
    announced_ = false;
  }
  for (int* fd : {&snmpFd_, &slpFd_, &slp6Fd_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

int NetAgent::answered(const std::string& service) {
  std::lock_guard<std::mutex> lock(mutex_);
  return answered_[service];
}

void NetAgent::serve() {
  std::vector<uint8_t> buf(65536);
  for (;;) {
    pollfd fds[4] = {{wake_[0], POLLIN, 0}, {snmpFd_, POLLIN, 0}, {slpFd_, POLLIN, 0}, {slp6Fd_, POLLIN, 0}};
    if (::poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    for (int i = 1; i < 4; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      sockaddr_storage from{};
      socklen_t fromLen = sizeof from;
      ssize_t got = ::recvfrom(fds[i].fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (got < 0) continue;
      std::vector<uint8_t> reply =
          i == 1 ? SnmpReply(options_, buf.data(), size_t(got))
                 : SlpReply(options_, buf.data(), size_t(got), i == 2 ? options_.address : options_.ipv6);
      if (reply.empty()) continue;
      ::sendto(fds[i].fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
      std::lock_guard<std::mutex> lock(mutex_);
      ++answered_[i == 1 ? "snmp" : "slp"];
    }
  }
}

}  // namespace printersim

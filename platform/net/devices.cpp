// Devices announced on the machine's simulated network.
#include "platform/net/devices.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/net/config.h"
#include "plat/machine.h"
#include "win/winsock.h"

namespace plat::net {
namespace {

// Ten digits are at most 9999999999, which fits the 64-bit sum, so the range check sees the true
// value. *out is written only on success.
bool Number(const std::string& text, std::uint32_t max, std::uint32_t* out) {
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

// Bytes are stored as they are read, so a failure can leave part of mac filled. The result, kept
// as hasMac, tells whether they count.
bool ParseMac(const std::string& text, std::uint8_t* mac) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  int count = 0;
  for (size_t i = 0; i < text.size();) {
    if (count == 6 || i + 1 >= text.size() || hex(text[i]) < 0 || hex(text[i + 1]) < 0) return false;
    mac[count++] = static_cast<std::uint8_t>(hex(text[i]) * 16 + hex(text[i + 1]));
    i += 2;
    if (i < text.size() && (text[i] == '-' || text[i] == ':')) ++i;
  }
  return count == 6;
}

// "161:40001": the device's port and the loopback port that serves it.
bool ParsePort(const std::string& text, int family, Device::Port* out) {
  size_t colon = text.find(':');
  std::uint32_t port = 0, local = 0;
  // Both sides must be decimal numbers from 1 to 65535. A second colon ends up in the local part
  // and makes Number refuse it.
  if (colon == std::string::npos || !Number(text.substr(0, colon), 65535, &port) ||
      !Number(text.substr(colon + 1), 65535, &local) || port == 0 || local == 0)
    return false;
  *out = {family, false, static_cast<std::uint16_t>(port), static_cast<std::uint16_t>(local)};
  return true;
}

// An all-zero address stands for "none" in Device, so this is the test for whether an IPv6 address
// is present.
bool IsZero(const std::uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

// Takes host order and stores network order. The address is built in its own type and copied into
// zeroed storage, so the unused tail is zero.
sockaddr_storage V4Target(std::uint32_t address, std::uint16_t port) {
  sockaddr_storage s{};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  std::memcpy(&s, &a, sizeof a);
  return s;
}

sockaddr_storage V6Loopback(std::uint16_t port) {
  sockaddr_storage s{};
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(port);
  a.sin6_addr.u.Byte[15] = 1;
  std::memcpy(&s, &a, sizeof a);
  return s;
}

}  // namespace

// Lines are gathered in a local Device, and *out is assigned only at the end, so a false result
// leaves it untouched. Unknown keys and values that don't parse are skipped without failing the
// whole text. A repeated address key replaces the earlier value, while port lines add up.
bool ParseDevice(const std::string& text, Device* out) {
  Device d;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The files are read in binary mode, so a CRLF line end leaves a '\r' that would otherwise
    // spoil the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    Resolved r;
    Device::Port p;
    if (key == "ipv4" && ParseNumeric(value, 2, &r)) {
      d.ipv4 = (std::uint32_t(r.bytes[0]) << 24) | (std::uint32_t(r.bytes[1]) << 16) | (std::uint32_t(r.bytes[2]) << 8) |
               r.bytes[3];
    } else if (key == "ipv6" && ParseNumeric(value, 23, &r)) {
      std::memcpy(d.ipv6, r.bytes, 16);
    } else if (key == "mac") {
      // Unlike the address keys, a bad value has an effect here: it clears hasMac even if an
      // earlier line had set it.
      d.hasMac = ParseMac(value, d.mac);
    } else if (key == "host" && ParseNumeric(value, 2, &r) && r.bytes[0] == 127) {
      d.host = (std::uint32_t(r.bytes[0]) << 24) | (std::uint32_t(r.bytes[1]) << 16) | (std::uint32_t(r.bytes[2]) << 8) |
               r.bytes[3];
    } else if (key == "udp" && ParsePort(value, AF_INET, &p)) {
      d.ports.push_back(p);
    } else if (key == "udp6" && ParsePort(value, AF_INET6, &p)) {
      d.ports.push_back(p);
    } else if (key == "tcp" && ParsePort(value, AF_INET, &p)) {
      p.stream = true;
      d.ports.push_back(p);
    }
  }
  if (d.ipv4 == 0 && IsZero(d.ipv6, 16)) return false;
  *out = d;
  return true;
}

// Reads the directory afresh on each call, so a device appears or goes as its file does. A
// directory that cannot be opened gives an empty list through ec. The order is the directory's own
// and is not sorted.
std::vector<Device> Devices() {
  std::vector<Device> out;
  std::error_code ec;
  std::filesystem::path dir = MachineRoot() / "net" / "devices";
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() != ".device") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > 65536) continue;
    Device d;
    if (ParseDevice(text, &d)) out.push_back(d);
  }
  return out;
}

bool FindDeviceV4(std::uint32_t address, Device* out) {
  // Zero marks a device without an IPv4 address, so without this test a search for 0 would find an
  // IPv6-only device.
  if (address == 0) return false;
  for (const Device& d : Devices())
    if (d.ipv4 == address) return *out = d, true;
  return false;
}

bool FindDeviceV6(const std::uint8_t* address, Device* out) {
  // The same guard for IPv6: an all-zero address would match the first device that has none.
  if (IsZero(address, 16)) return false;
  for (const Device& d : Devices())
    if (std::memcmp(d.ipv6, address, 16) == 0) return *out = d, true;
  return false;
}

// The result and *targets must be read together. True with an empty list means that a device owns
// the address but nothing takes the traffic; false with a filled list means extra copies beside
// the usual route.
bool RouteToDevices(const void* to, int length, Carrier carrier, std::vector<sockaddr_storage>* targets) {
  bool raw = carrier == Carrier::kRaw, stream = carrier == Carrier::kStream;
  targets->clear();
  if (!to || length < static_cast<int>(sizeof(sockaddr_in))) return false;
  ADDRESS_FAMILY family;
  // The caller's pointer may not be aligned for a socket address, so fields are copied out and not
  // read through a cast.
  std::memcpy(&family, to, sizeof family);
  if (family == AF_INET) {
    sockaddr_in a;
    std::memcpy(&a, to, sizeof a);
    std::uint32_t address = ntohl(a.sin_addr.s_addr);
    std::uint16_t port = ntohs(a.sin_port);
    // The limited broadcast and IPv4 multicast (SLP's 239.255.255.253) reach every device.
    bool broadcast = !stream && (address == INADDR_BROADCAST || (address >> 28) == 0xE);
    std::vector<Device> devices = Devices();
    bool any = false;
    for (const Device& d : devices) {
      if (d.ipv4 == 0 || (!broadcast && d.ipv4 != address)) continue;
      any = true;
      if (raw) {
        // A raw socket has no port to look up, so the device's port list is skipped and the port
        // field passes through unchanged.
        if (!broadcast) targets->push_back(V4Target(d.host, port));
        continue;
      }
      for (const Device::Port& p : d.ports)
        if (p.family == AF_INET && p.stream == stream && p.port == port) targets->push_back(V4Target(d.host, p.local));
    }
    // A multicast that only devices can take is delivered once they have it.
    if ((address >> 28) == 0xE) return !targets->empty();
    return any && !broadcast;
  }
  if (family == AF_INET6) {
    if (length < static_cast<int>(sizeof(sockaddr_in6))) return false;
    sockaddr_in6 a;
    std::memcpy(&a, to, sizeof a);
    std::uint16_t port = ntohs(a.sin6_port);
    const std::uint8_t* b = a.sin6_addr.u.Byte;
    // The low four bits of the second byte are the multicast scope: ff02::1 has scope 2 and
    // counts, ff05::2 has scope 5 and does not.
    bool multicast = !stream && b[0] == 0xff && (b[1] & 0x0f) <= 2;
    bool any = false;
    for (const Device& d : Devices()) {
      if (IsZero(d.ipv6, 16)) continue;
      if (!multicast && std::memcmp(d.ipv6, b, 16) != 0) continue;
      any = true;
      if (raw) {
        if (!multicast) targets->push_back(V6Loopback(port));
        continue;
      }
      // Only datagram ports match on the IPv6 side, so a stream to a device's IPv6 address returns
      // true with no target.
      for (const Device::Port& p : d.ports)
        if (p.family == AF_INET6 && !p.stream && p.port == port) targets->push_back(V6Loopback(p.local));
    }
    return any && !multicast;
  }
  return false;
}

void MapDeviceSender(void* from, const int* fromLength, bool stream) {
  if (!from || !fromLength || *fromLength < static_cast<int>(sizeof(sockaddr_in))) return;
  ADDRESS_FAMILY family;
  std::memcpy(&family, from, sizeof family);
  if (family == AF_INET) {
    sockaddr_in a;
    std::memcpy(&a, from, sizeof a);
    std::uint32_t address = ntohl(a.sin_addr.s_addr);
    // Leaves before Devices() is called, so ordinary senders don't cost a directory read.
    if ((address >> 24) != 127) return;
    std::uint16_t port = ntohs(a.sin_port);
    for (const Device& d : Devices()) {
      if (d.host != address || d.ipv4 == 0) continue;
      for (const Device::Port& p : d.ports) {
        // Devices may share one loopback address, so the local port tells them apart. If two
        // announce the same pair, the first one listed wins.
        if (p.family != AF_INET || p.stream != stream || p.local != port) continue;
        a.sin_addr.s_addr = htonl(d.ipv4);
        a.sin_port = htons(p.port);
        std::memcpy(from, &a, sizeof a);
        return;
      }
    }
    return;
  }
  if (family == AF_INET6 && *fromLength >= static_cast<int>(sizeof(sockaddr_in6))) {
    sockaddr_in6 a;
    std::memcpy(&a, from, sizeof a);
    static const std::uint8_t loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // RouteToDevices sends IPv6 to ::1 alone, so no other sender can be a device.
    if (std::memcmp(a.sin6_addr.u.Byte, loop, 16) != 0) return;
    std::uint16_t port = ntohs(a.sin6_port);
    for (const Device& d : Devices()) {
      if (IsZero(d.ipv6, 16)) continue;
      for (const Device::Port& p : d.ports) {
        if (p.family != AF_INET6 || p.stream || p.local != port) continue;
        std::memcpy(a.sin6_addr.u.Byte, d.ipv6, 16);
        a.sin6_port = htons(p.port);
        std::memcpy(from, &a, sizeof a);
        return;
      }
    }
  }
}

}  // namespace plat::net

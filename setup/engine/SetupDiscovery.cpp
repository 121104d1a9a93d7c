// Network printer discovery: broadcast and multicast searches, ICMP reachability, the adapter check.
#include "setup/engine/SetupDiscovery.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "setup/engine/SetupConfig.h"
#include "win/iphlp.h"
#include "win/kernel.h"

// Finds network printers of one model by sending fixed requests over UDP and filtering the
// replies, and adds two smaller network checks. Both searches look up the configured model text,
// start Winsock, read replies until none arrives within the receive timeout, and append a record
// for each match. The IPv4 search makes one pass per local address; its SNMP mode needs two
// rounds, first the family check and then the name, while SLP gets everything from one reply.
// PingAddress differs in that its caller must already have started Winsock.
const BYTE kSnmpSysObjectIdRequest[DISCOVERY_SNMP_REQUEST_SIZE] = {
    0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 'm',  'o',  's',  'a',  'i',  'c',  0xA0,
    0x19, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C,
    0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00, 0x05, 0x00};

// Sent to one printer at a time, and only to those whose answer to the broadcast request above
// passed IsOwnSnmpResponse.
const BYTE kSnmpSysNameRequest[DISCOVERY_SNMP_REQUEST_SIZE] = {
    0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 'm',  'o',  's',  'a',  'i',  'c',  0xA0,
    0x19, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C,
    0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00, 0x05, 0x00};

// The IPv4 broadcast and the IPv6 multicast send the same bytes. The protocol carries the lengths
// of its texts inside the message, so a changed text needs its length fields and the size constant
// changed with it.
const BYTE kSlpAttributeRequest[DISCOVERY_SLP_REQUEST_SIZE] = {
    0x02, 0x06, 0x00, 0x00, 0x38, 0x20, 0x00, 0x00, 0x00, 0x00, 0x31, 0xCC, 0x00, 0x02, 'e', 'n', 0x00, 0x00,
    0x00, 0x17, 's',  'e',  'r',  'v',  'i',  'c',  'e',  ':',  'p',  'r',  'i',  'n',  't', 'e', 'r', ':',
    'r',  'a',  'w',  '-',  't',  'c',  'p',  0x00, 0x07, 'D',  'E',  'F',  'A',  'U',  'L', 'T', 0x00, 0x00,
    0x00, 0x00};

// IsOwnSnmpResponse compares these bytes with the object identifier value at offset 48 of a reply.
const BYTE kMakerEnterpriseOid[DISCOVERY_ENTERPRISE_SIZE] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0xB8, 0x40, 0x01};

namespace {

// The last character of a key chooses the terminator in ExtractSlpAttribute: a key ending in ':'
// has its value end at ';', the two ending in '=' at ')'.
constexpr const char* kModelKey = "MDL:";
constexpr const char* kPrinterNameKey = "(printer-name=";
constexpr const char* kAddressKey = "x-ip-addr=";
// The SLP sends are spaced so: a wait before each of the four.
constexpr DWORD kSlpSpacingMs[] = {1000, 500, 1000, 500};

// The expected model text of the configuration for the model name; empty when there is none.
std::u16string ExpectedModel(LPCWSTR modelName) {
  WCHAR text[256] = {};
  if (!modelName || !QueryConfigTextByKey(u"/SERTUP_INFO/NETMDL/MDL", modelName, text, 256)) return {};
  return text;
}

// Only a to z are folded, by subtracting 32, so "v7200" equals "V7200". Other bytes are compared
// by their unsigned value with the UTF-16 unit, without any code page conversion.
bool EqualIgnoringAsciiCase(const char* a, const std::u16string& b) {
  size_t n = std::strlen(a);
  if (n != b.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t x = static_cast<unsigned char>(a[i]), y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// The length is passed explicitly, so the input needs no terminator and the converted text gets
// none; the returned string takes its size from n. A failed conversion, including one that does
// not fit the 255 characters, gives an empty text.
std::u16string Wide(const char* text, int length, UINT codePage) {
  if (length <= 0) return {};
  WCHAR buffer[DISCOVERY_VALUE_SIZE];
  int n = MultiByteToWideChar(codePage, 0, text, length, buffer, DISCOVERY_VALUE_SIZE - 1);
  return std::u16string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

std::u16string SenderText(const sockaddr_in& from) {
  // The address is stored in network byte order, so its bytes in memory are already the four
  // dotted parts from left to right.
  const BYTE* b = reinterpret_cast<const BYTE*>(&from.sin_addr);
  char text[DISCOVERY_SLOT_SIZE];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return Wide(text, static_cast<int>(std::strlen(text)), CP_ACP);
}

// Without this option recvfrom on these blocking sockets would wait forever once the printers fall
// silent. Windows takes the value as a DWORD of milliseconds.
bool SetReceiveTimeout(SOCKET s) {
  DWORD ms = DISCOVERY_RECEIVE_MS;
  return setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

// The SLP reply's model and printer name when it is one of the model's printers.
bool AcceptSlpReply(const BYTE* reply, int length, const std::u16string& expected, char* name) {
  char model[DISCOVERY_VALUE_SIZE];
  ExtractSlpAttribute(reply, length, kModelKey, model);
  ExtractSlpAttribute(reply, length, kPrinterNameKey, name);
  // An empty expected text accepts nothing, because the reported model must be non-empty and of
  // the same length. A reply without a printer name is refused as well.
  return model[0] && name[0] && EqualIgnoringAsciiCase(model, expected);
}

// One blocking pass from one local address. Any failure before the receive loop ends only this
// pass; records that earlier passes added to results stay.
void SearchFrom(const char* local, bool snmp, LPCWSTR modelName, const std::u16string& expected,
                std::vector<NetPrinterRecord>& results) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return;
  // Winsock refuses a send to the broadcast address on a socket without this option.
  BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  // The port stays 0, so the system picks a free one, and the printers' replies come back to that
  // port.
  self.sin_addr.s_addr = inet_addr(local);
  // A socket that cannot take the local address ends that address's pass.
  if (bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
    closesocket(s);
    return;
  }
  sockaddr_in all{};
  all.sin_family = AF_INET;
  all.sin_port = htons(snmp ? DISCOVERY_SNMP_PORT : DISCOVERY_SLP_PORT);
  all.sin_addr.s_addr = INADDR_BROADCAST;
  if (snmp) {
    sendto(s, reinterpret_cast<const char*>(kSnmpSysObjectIdRequest), DISCOVERY_SNMP_REQUEST_SIZE, 0,
           reinterpret_cast<sockaddr*>(&all), sizeof all);
  } else {
    // The four waits add up to 3000 ms. Replies to the earlier sends queue in the socket until the
    // receive loop below reads them.
    for (DWORD wait : kSlpSpacingMs) {
      Sleep(wait);
      sendto(s, reinterpret_cast<const char*>(kSlpAttributeRequest), DISCOVERY_SLP_REQUEST_SIZE, 0,
             reinterpret_cast<sockaddr*>(&all), sizeof all);
    }
  }
  if (!SetReceiveTimeout(s)) {
    closesocket(s);
    return;
  }
  std::vector<sockaddr_in> printers;
  BYTE buffer[DISCOVERY_DATAGRAM_MAX];
  // The timeout applies to each recvfrom, so every datagram, even a rejected one, starts a new
  // 5000 ms wait. The loop therefore ends after 5 seconds of silence, not 5 seconds after the
  // request.
  for (;;) {
    sockaddr_in from{};
    int fromLength = sizeof from;
    int got = recvfrom(s, reinterpret_cast<char*>(buffer), sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                       &fromLength);
    if (got == SOCKET_ERROR) break;
    if (snmp) {
      // Further printers beyond the list's bound are not asked for their names.
      if (IsOwnSnmpResponse(buffer, got) && printers.size() < DISCOVERY_SNMP_PRINTERS_MAX) printers.push_back(from);
      // An SNMP reply of this round proves only that the printer belongs to the family. No record
      // is made until the second round has checked its name.
      continue;
    }
    char name[DISCOVERY_VALUE_SIZE];
    if (!AcceptSlpReply(buffer, got, expected, name)) continue;
    std::u16string device = Wide(name, static_cast<int>(std::strlen(name)), CP_ACP);
    results.push_back(MakeNetPrinterRecord(modelName, SenderText(from).c_str(), device.c_str()));
  }
  // The system name is the last value in the reply, so only the end of the datagram is compared,
  // as many bytes as the model name is long and 63 at most. For "Varnex V7200 series" that is the
  // last 19 bytes.
  size_t tail = std::char_traits<char16_t>::length(modelName);
  if (tail > DISCOVERY_SYSNAME_TAIL_MAX) tail = DISCOVERY_SYSNAME_TAIL_MAX;
  // The list is filled only in SNMP mode, so an SLP pass skips this loop. Each printer is asked
  // and listened to before the next, which costs at least one receive timeout per printer unless a
  // receive fails sooner.
  for (sockaddr_in printer : printers) {
    printer.sin_port = htons(DISCOVERY_SNMP_PORT);
    sendto(s, reinterpret_cast<const char*>(kSnmpSysNameRequest), DISCOVERY_SNMP_REQUEST_SIZE, 0,
           reinterpret_cast<sockaddr*>(&printer), sizeof printer);
    if (!SetReceiveTimeout(s)) break;
    for (;;) {
      sockaddr_in from{};
      int fromLength = sizeof from;
      int got = recvfrom(s, reinterpret_cast<char*>(buffer), sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                         &fromLength);
      if (got == SOCKET_ERROR) break;
      // A datagram shorter than the tail is taken whole, which keeps the start of the text inside
      // the buffer.
      size_t take = tail < static_cast<size_t>(got) ? tail : static_cast<size_t>(got);
      std::u16string text = Wide(reinterpret_cast<const char*>(buffer) + got - take, static_cast<int>(take), CP_THREAD_ACP);
      // The expected text may stand anywhere in the tail, and case matters here, unlike in the SLP
      // comparison. The record takes the address of this reply's sender, so a late answer from a
      // printer asked earlier is still stored under its own address.
      if (text.find(expected) != std::u16string::npos)
        results.push_back(MakeNetPrinterRecord(modelName, SenderText(from).c_str(), u""));
    }
  }
  closesocket(s);
}

}  // namespace

BOOL IsOwnSnmpResponse(const BYTE* d, int length) {
  // The last comparison reads nine bytes from offset 48, up to index 56, so 57 bytes are the least
  // that can be checked without reading past the datagram.
  if (!d || length < 57) return FALSE;
  static const BYTE kSysObjectIdName[] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00};
  // The fixed offsets hold only for the layout with two-byte lengths, which the 0x82 bytes
  // confirm. A valid SNMP reply with shorter length fields has its contents elsewhere and is
  // rejected.
  return d[0] == 0x30 && d[1] == 0x82 && std::memcmp(d + 9, "mosaic", 6) == 0 && d[15] == 0xA2 && d[16] == 0x82 &&
         d[28] == 0x30 && d[29] == 0x82 && d[33] == 0x82 && d[36] == 0x06 && d[37] == 0x08 &&
         std::memcmp(d + 38, kSysObjectIdName, sizeof kSysObjectIdName) == 0 && d[46] == 0x06 &&
         std::memcmp(d + 48, kMakerEnterpriseOid, DISCOVERY_ENTERPRISE_SIZE) == 0;
}

// Scans for the key byte by byte and copies what lies before the terminator. In "MDL:V7200;" the
// key ends at offset 4 and ';' follows at i = 5, so five bytes, "V7200", are copied and
// terminated.
void ExtractSlpAttribute(const BYTE* reply, int length, const char* key, char* value) {
  value[0] = 0;
  if (!reply || length <= 0 || !key || !*key) return;
  size_t keyLength = std::strlen(key), n = static_cast<size_t>(length);
  if (keyLength > n) return;
  char terminator = key[keyLength - 1] == ':' ? ';' : ')';
  // The bound is written as a sum because the sizes are unsigned and a difference could wrap.
  for (size_t at = 0; at + keyLength <= n; ++at) {
    if (std::memcmp(reply + at, key, keyLength) != 0) continue;
    size_t start = at + keyLength;
    // The terminator itself must lie within these 32 bytes, so a value has at most 31 characters.
    // Near the end of the reply the span shrinks to the bytes that remain.
    size_t span = n - start < DISCOVERY_SLP_VALUE_SPAN ? n - start : DISCOVERY_SLP_VALUE_SPAN;
    for (size_t i = 0; i < span; ++i) {
      if (reply[start + i] != static_cast<BYTE>(terminator)) continue;
      size_t copy = i < DISCOVERY_VALUE_SIZE - 1 ? i : DISCOVERY_VALUE_SIZE - 1;
      std::memcpy(value, reply + start, copy);
      value[copy] = 0;
      return;
    }
    return;  // only the first occurrence counts
  }
}

int GetLocalIPv4Addresses(char slots[DISCOVERY_LOCAL_MAX][DISCOVERY_SLOT_SIZE]) {
  ULONG size = 0;
  // The first call has no buffer and is expected to fail with the needed size; any other answer
  // means there is nothing to list.
  if (GetIpAddrTable(nullptr, &size, TRUE) != ERROR_INSUFFICIENT_BUFFER || size == 0) return 0;
  std::vector<BYTE> buffer(size);
  auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
  if (GetIpAddrTable(table, &size, TRUE) != NO_ERROR) return 0;
  size_t rows = table->dwNumEntries;
  // The row count is limited first to what the buffer can hold and then to the caller's slots, so
  // neither array is overrun whatever the table reports.
  size_t fit = (buffer.size() - offsetof(MIB_IPADDRTABLE, table)) / sizeof(MIB_IPADDRROW);
  if (rows > fit) rows = fit;
  if (rows > DISCOVERY_LOCAL_MAX) rows = DISCOVERY_LOCAL_MAX;
  int count = 0;
  for (size_t i = 0; i < rows; ++i) {
    const BYTE* b = reinterpret_cast<const BYTE*>(&table->table[i].dwAddr);
    std::snprintf(slots[count], DISCOVERY_SLOT_SIZE, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    if (std::strcmp(slots[count], "127.0.0.1") != 0) ++count;
  }
  return count;
}

// Runs the passes one after another on the calling thread. An SLP pass that nobody answers takes
// about 8 seconds, 3 of sending and 5 of listening, so eight local addresses take about 64.
void BroadcastSearchIPv4(std::vector<NetPrinterRecord>& results, LPCWSTR modelName, LPCWSTR nettype) {
  results.clear();
  if (!modelName) modelName = u"";
  std::u16string expected = ExpectedModel(modelName);
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  char local[DISCOVERY_LOCAL_MAX][DISCOVERY_SLOT_SIZE];
  int count = GetLocalIPv4Addresses(local);
  bool snmp = nettype && std::u16string_view(nettype) == u"1";
  for (int i = 0; i < count; ++i) SearchFrom(local[i], snmp, modelName, expected, results);
  WSACleanup();
}

// Sends one request and reads replies on the calling thread, which takes about 12 seconds when
// nobody answers: 7 before the send and 5 of silence.
void MulticastSearchIPv6(std::vector<NetPrinterRecord>& results, LPCWSTR modelName) {
  results.clear();
  if (!modelName) modelName = u"";
  std::u16string expected = ExpectedModel(modelName);
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  // The group is a literal address, so this flag keeps getaddrinfo from trying a name lookup.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* group = nullptr;
  if (getaddrinfo(DISCOVERY_IPV6_GROUP, "427", &hints, &group) != 0 || !group) {
    WSACleanup();
    return;
  }
  SOCKET s = socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
  if (s != INVALID_SOCKET) {
    Sleep(DISCOVERY_IPV6_WAIT_MS);
    // The socket is never bound explicitly; this send gives it the local port on which the replies
    // arrive, so it has to come before the first recvfrom.
    sendto(s, reinterpret_cast<const char*>(kSlpAttributeRequest), DISCOVERY_SLP_REQUEST_SIZE, 0, group->ai_addr,
           static_cast<int>(group->ai_addrlen));
    if (SetReceiveTimeout(s)) {
      BYTE buffer[DISCOVERY_DATAGRAM_MAX];
      for (;;) {
        sockaddr_in6 from{};
        int fromLength = sizeof from;
        int got = recvfrom(s, reinterpret_cast<char*>(buffer), sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                           &fromLength);
        if (got == SOCKET_ERROR) break;
        char name[DISCOVERY_VALUE_SIZE], address[DISCOVERY_VALUE_SIZE];
        if (!AcceptSlpReply(buffer, got, expected, name)) continue;
        // The address comes from the reply's own attribute, not from its sender. If the attribute
        // is missing, the record is still added with an empty address.
        ExtractSlpAttribute(buffer, got, kAddressKey, address);
        std::u16string device = Wide(name, static_cast<int>(std::strlen(name)), CP_ACP);
        std::u16string where = Wide(address, static_cast<int>(std::strlen(address)), CP_ACP);
        results.push_back(MakeNetPrinterRecord(modelName, where.c_str(), device.c_str()));
      }
    }
    closesocket(s);
  }
  freeaddrinfo(group);
  WSACleanup();
}

// Posts an overlapped receive, sends one echo request and waits on the receive's event. Every
// failure on the way gives FALSE, just as an unanswered request does.
BOOL PingAddress(LPCWSTR address, const WSADATA& wsaData) {
  if (wsaData.wVersion != MAKEWORD(2, 2) || !address) return FALSE;
  char text[DISCOVERY_VALUE_SIZE] = {};
  if (WideCharToMultiByte(CP_ACP, 0, address, -1, text, sizeof text - 1, nullptr, nullptr) == 0) return FALSE;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* target = nullptr;
  if (getaddrinfo(text, "0", &hints, &target) != 0 || !target) return FALSE;
  // With this flag and no host name getaddrinfo returns the wildcard address, to which the raw
  // socket is bound before it can receive.
  hints.ai_flags = AI_PASSIVE;
  addrinfo* wildcard = nullptr;
  if (getaddrinfo(nullptr, "0", &hints, &wildcard) != 0 || !wildcard) {
    freeaddrinfo(target);
    return FALSE;
  }
  BOOL answered = FALSE;
  // What the posted receive writes lives until closesocket has ended it.
  char reply[DISCOVERY_DATAGRAM_MAX];
  WSABUF buf{sizeof reply, reply};
  DWORD got = 0, flags = 0;
  WSAOVERLAPPED overlapped{};
  sockaddr_in from{};
  int fromLength = sizeof from;
  SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  WSAEVENT event = WSACreateEvent();
  if (s != INVALID_SOCKET && event) {
    int ttl = 128;
    setsockopt(s, IPPROTO_IP, IP_TTL, reinterpret_cast<const char*>(&ttl), sizeof ttl);
    if (bind(s, wildcard->ai_addr, static_cast<int>(wildcard->ai_addrlen)) == 0) {
      // The receive is posted before the request goes out, so even an immediate answer finds it
      // waiting. Pending is the normal result here, not an error.
      overlapped.hEvent = event;
      int posted = WSARecvFrom(s, &buf, 1, &got, &flags, reinterpret_cast<sockaddr*>(&from), &fromLength, &overlapped,
                               nullptr);
      if (posted == 0 || WSAGetLastError() == WSA_IO_PENDING) {
        // Type 8 and code 0 make an ICMP echo request. The checksum bytes 2 and 3 must still be
        // zero while the sum is formed.
        BYTE echo[40] = {8, 0};
        WORD id = static_cast<WORD>(GetCurrentProcessId()), sequence = static_cast<WORD>(GetTickCount());
        echo[4] = static_cast<BYTE>(id >> 8);
        echo[5] = static_cast<BYTE>(id);
        echo[6] = static_cast<BYTE>(sequence >> 8);
        echo[7] = static_cast<BYTE>(sequence);
        std::memset(echo + 8, 0x45, 32);
        // This is the Internet checksum: 16-bit big-endian words are added, carries are folded
        // back and the result is inverted. With id 0x1234 and sequence 1 the sum is 0x46E85,
        // folded 0x6E89, and the checksum 0x9176.
        DWORD sum = 0;
        for (int i = 0; i < 40; i += 2) sum += static_cast<DWORD>(echo[i] << 8 | echo[i + 1]);
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        WORD checksum = static_cast<WORD>(~sum);
        echo[2] = static_cast<BYTE>(checksum >> 8);
        echo[3] = static_cast<BYTE>(checksum);
        if (sendto(s, reinterpret_cast<const char*>(echo), sizeof echo, 0, target->ai_addr,
                   static_cast<int>(target->ai_addrlen)) != SOCKET_ERROR)
          answered = WSAWaitForMultipleEvents(1, &event, FALSE, DISCOVERY_PING_MS, FALSE) == WSA_WAIT_EVENT_0;
      }
    }
  }
  if (s != INVALID_SOCKET) closesocket(s);  // ends the receive still posted
  // The event is closed only after the socket, because the pending receive still refers to it
  // until then.
  if (event) WSACloseEvent(event);
  freeaddrinfo(wildcard);
  freeaddrinfo(target);
  return answered;
}

// Looks only at the first adapter in the list Windows returns; the others have no influence on the
// result.
BOOL IsIPv6OnlyAdapter() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 0), &data) != 0) {
    WSACleanup();
    return FALSE;
  }
  BOOL result = FALSE;
  ULONG size = 0;
  // A call without a buffer reports the needed size through ERROR_BUFFER_OVERFLOW. Any other
  // answer leaves the result FALSE.
  if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size) == ERROR_BUFFER_OVERFLOW && size) {
    std::vector<BYTE> buffer(size);
    auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, first, &size) == NO_ERROR) {
      // An adapter with IPv4 enabled always gives FALSE. With IPv4 off, IPv6 must be enabled or
      // the IPv4 interface index must be 0.
      bool v4 = first->Flags & IP_ADAPTER_IPV4_ENABLED, v6 = first->Flags & IP_ADAPTER_IPV6_ENABLED;
      result = !v4 && (v6 || first->u.s.IfIndex == 0);
    } else {
      result = TRUE;
    }
  }
  WSACleanup();
  return result;
}

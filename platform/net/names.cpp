// Host names, address resolution and address texts of Windows Sockets.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/config.h"
#include "platform/net/host.h"
#include "platform/net/socket.h"
#include "plat/text.h"
#include "win/winsock.h"

using namespace plat::net;

namespace {

// Translates between host names, address texts and Windows socket addresses. ParseClassic,
// ParsePort, StringToAddress and AddressToString hold the text rules, and the exported calls add
// argument checks, error codes and the caller's buffer protocol. Names that are not numeric go to
// ResolveName. getaddrinfo does the lookup and builds the result list; GetAddrInfoW narrows its
// input, calls it and copies the list to wide blocks, so each list must go back to its own free
// function. gethostbyname and inet_ntoa return storage of the calling thread, which their next
// call there overwrites.
int Fail(int error) {
  WSASetLastError(error);
  return SOCKET_ERROR;
}

// inet_addr's reading: up to four parts, each decimal, octal (leading 0) or hexadecimal (0x); the
// last part fills the remaining bytes.
std::optional<ULONG> ParseClassic(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t parts[4];
  int count = 0;
  size_t i = 0;
  while (true) {
    // Rejects a fifth part, and also a text that ends in a dot, which leaves nothing to read for
    // the next part.
    if (count == 4 || i >= text.size()) return std::nullopt;
    std::uint64_t v = 0;
    int base = 10;
    size_t start = i;
    // The zero is consumed as the octal prefix, so "0" alone is a valid part of value 0, while
    // "08" fails because 8 is no octal digit.
    if (text[i] == '0') {
      base = 8;
      ++i;
      if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
        start = i;
        // At least one digit must follow 0x.
        if (i >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
      }
    }
    for (; i < text.size() && text[i] != '.'; ++i) {
      char c = text[i];
      // Any other character becomes 99, which is above every base and fails the next test.
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
      if (d >= base) return std::nullopt;
      v = v * base + d;
      // Tested after each digit, so a long run of digits cannot overflow the 64-bit value.
      if (v > 0xffffffffu) return std::nullopt;
    }
    // An empty decimal part, as in ".1" or "1..2".
    if (i == start && base == 10) return std::nullopt;
    parts[count++] = v;
    if (i >= text.size()) break;
    ++i;  // the dot
  }
  // The largest value of each part, by number of parts: all but the last are one byte, and the
  // last takes what remains. "1.2.65536" fails because its third part may reach only 0xffff.
  std::uint64_t limits[4][4] = {{0xffffffffu}, {0xff, 0xffffff}, {0xff, 0xff, 0xffff}, {0xff, 0xff, 0xff, 0xff}};
  ULONG value = 0;
  for (int k = 0; k < count; ++k)
    if (parts[k] > limits[count - 1][k]) return std::nullopt;
  switch (count) {
    case 1: value = static_cast<ULONG>(parts[0]); break;
    case 2: value = static_cast<ULONG>((parts[0] << 24) | parts[1]); break;
    case 3: value = static_cast<ULONG>((parts[0] << 24) | (parts[1] << 16) | parts[2]); break;
    default: value = static_cast<ULONG>((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]);
  }
  return value;
}

std::optional<USHORT> ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > 65535) return std::nullopt;
  return static_cast<USHORT>(v);
}

// Builds the socket address of a numeric address text of the family; WSAEINVAL when it is none.
int StringToAddress(std::string_view text, int family, sockaddr_storage* out) {
  std::memset(out, 0, sizeof *out);
  if (family == AF_INET) {
    std::string_view address = text;
    USHORT port = 0;
    // An IPv4 text has no colon of its own, so one can only introduce the port.
    if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
      auto p = ParsePort(text.substr(colon + 1));
      if (!p) return WSAEINVAL;
      port = *p;
      address = text.substr(0, colon);
    }
    auto v = ParseClassic(address);
    if (!v) return WSAEINVAL;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(*v);
    std::memcpy(out, &a, sizeof a);
    return 0;
  }
  if (family == AF_INET6) {
    std::string_view address = text;
    USHORT port = 0;
    // A port needs the brackets, because the address itself is full of colons. In "[::1]:80" the
    // bracket closes at 4, so the address is the 3 characters from 1 and the rest is ":80".
    // Without brackets the whole text is the address.
    if (!text.empty() && text.front() == '[') {
      size_t close = text.find(']');
      if (close == std::string_view::npos) return WSAEINVAL;
      std::string_view rest = text.substr(close + 1);
      if (!rest.empty()) {
        if (rest.front() != ':') return WSAEINVAL;
        auto p = ParsePort(rest.substr(1));
        if (!p) return WSAEINVAL;
        port = *p;
      }
      address = text.substr(1, close - 1);
    }
    Resolved r;
    if (!ParseNumeric(address, 23, &r) || r.family != 23) return WSAEINVAL;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    std::memcpy(a.sin6_addr.u.Byte, r.bytes, 16);
    a.sin6_scope_id = r.scope;
    std::memcpy(out, &a, sizeof a);
    return 0;
  }
  return WSAEINVAL;
}

// The inverse of StringToAddress, empty when the family is another one or the length is too short
// for it. Port 0 and scope 0 are left out: fe80::1 with scope 3 and port 80 becomes
// "[fe80::1%3]:80", and without the port "fe80::1%3".
std::optional<std::string> AddressToString(const sockaddr* address, DWORD length) {
  if (!address || length < sizeof(sockaddr)) return std::nullopt;
  char text[80];
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    sockaddr_in a;
    // Copied out, so the caller's structure need not be aligned for the family's type.
    std::memcpy(&a, address, sizeof a);
    const u_char* b = reinterpret_cast<const u_char*>(&a.sin_addr);
    int n = std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    if (a.sin_port) std::snprintf(text + n, sizeof text - n, ":%u", ntohs(a.sin_port));
    return std::string(text);
  }
  if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    sockaddr_in6 a;
    std::memcpy(&a, address, sizeof a);
    char body[64];
    if (!host::AddressToText(AF_INET6, a.sin6_addr.u.Byte, body, sizeof body)) return std::nullopt;
    std::string s = body;
    if (a.sin6_scope_id) s += "%" + std::to_string(a.sin6_scope_id);
    // The brackets go around the scope as well, so this must come after the scope is appended.
    if (a.sin6_port) s = "[" + s + "]:" + std::to_string(ntohs(a.sin6_port));
    return s;
  }
  return std::nullopt;
}

struct ServiceName {
  const char* name;
  USHORT port;
};
// The service names getaddrinfo knows when the text is not a number. Names are matched with case,
// and ports are in host order.
constexpr ServiceName kServices[] = {
    {"ftp", 21}, {"telnet", 23}, {"smtp", 25}, {"http", 80}, {"snmp", 161}, {"svrloc", 427},
    {"https", 443}, {"printer", 515}, {"ipp", 631},
};

// The parts of one result, freed together by freeaddrinfo.
struct Block {
  addrinfo info;
  sockaddr_storage address;
};
// freeaddrinfo gets a pointer to info and casts it to the Block, which works only while info is at
// the start.
static_assert(offsetof(Block, info) == 0);

// The wide counterpart of Block. info must stay first here too, since FreeAddrInfoW makes the same
// cast.
struct BlockW {
  addrinfoW info;
  sockaddr_storage address;
};
// The text must not be null; the callers check that first.
std::string Narrow(PCWSTR text) { return plat::ToAnsi(std::u16string_view(text)); }

}  // namespace

extern "C" {

int WINAPI vx_ws_gethostname(char* name, int namelen) {
  if (!Started()) return SOCKET_ERROR;
  std::string host = HostName();
  // The terminator needs a place too: a name of 4 characters takes a buffer of 5.
  if (!name || namelen <= static_cast<int>(host.size())) return Fail(WSAEFAULT);
  std::memcpy(name, host.c_str(), host.size() + 1);
  return 0;
}

hostent* WINAPI gethostbyname(const char* name) {
  if (!Started()) return nullptr;
  // Everything the returned hostent points to, kept together: up to 16 addresses and a pointer
  // list with one more slot for the closing null.
  struct Record {
    hostent entry;
    std::string name;
    char* aliases[1];
    std::uint8_t addresses[16][4];
    char* list[17];
  };
  thread_local Record record;
  // A null or empty name asks for this machine. The name is copied before the record changes, so a
  // caller may pass in the name from an earlier result.
  std::string wanted = name && *name ? std::string(name) : HostName();
  std::vector<Resolved> found = ResolveName(wanted, AF_INET);
  if (found.empty()) {
    WSASetLastError(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  record.name = wanted;
  record.aliases[0] = nullptr;
  // Addresses beyond the 16th are dropped.
  size_t n = std::min<size_t>(found.size(), 16);
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(record.addresses[i], found[i].bytes, 4);
    record.list[i] = reinterpret_cast<char*>(record.addresses[i]);
  }
  record.list[n] = nullptr;
  // Built last, because it points into the name string, which may move when it is assigned.
  record.entry = {record.name.data(), record.aliases, AF_INET, 4, record.list};
  return &record.entry;
}

int WINAPI getaddrinfo(PCSTR pNodeName, PCSTR pServiceName, const ADDRINFOA* pHints, PADDRINFOA* ppResult) {
  auto fail = [](int e) {
    WSASetLastError(e);
    return e;
  };
  if (!Started()) return WSANOTINITIALISED;
  if (!ppResult) return fail(WSA_INVALID_PARAMETER);
  *ppResult = nullptr;
  if (!pNodeName && !pServiceName) return fail(EAI_NONAME);
  int flags = pHints ? pHints->ai_flags : 0, family = pHints ? pHints->ai_family : AF_UNSPEC;
  int socktype = pHints ? pHints->ai_socktype : 0, protocol = pHints ? pHints->ai_protocol : 0;
  // Only flags, family, type and protocol may be set in the hints.
  if (pHints && (pHints->ai_addrlen || pHints->ai_canonname || pHints->ai_addr || pHints->ai_next))
    return fail(WSA_INVALID_PARAMETER);
  if (flags & ~(AI_PASSIVE | AI_CANONNAME | AI_NUMERICHOST | AI_NUMERICSERV | AI_ALL | AI_ADDRCONFIG | AI_V4MAPPED))
    return fail(EAI_BADFLAGS);
  // With this check, the canonical name copied further down has a node name to come from.
  if ((flags & AI_CANONNAME) && !pNodeName) return fail(EAI_BADFLAGS);
  if (family != AF_UNSPEC && family != AF_INET && family != AF_INET6) return fail(EAI_FAMILY);
  if (socktype < 0 || socktype > SOCK_RAW) return fail(EAI_SOCKTYPE);
  USHORT port = 0;
  if (pServiceName && *pServiceName) {
    // A number wins over the table, and an absent or empty service leaves port 0.
    if (auto p = ParsePort(pServiceName)) {
      port = *p;
    } else {
      if (flags & AI_NUMERICSERV) return fail(EAI_NONAME);
      bool found = false;
      for (const ServiceName& s : kServices)
        if (std::strcmp(s.name, pServiceName) == 0) {
          port = s.port;
          found = true;
        }
      if (!found) return fail(EAI_SERVICE);
    }
  }
  std::vector<Resolved> addresses;
  if (!pNodeName) {
    bool passive = flags & AI_PASSIVE;
    Resolved v4{AF_INET, {}, 0}, v6{AF_INET6, {}, 0};
    if (!passive) {
      v4.bytes[0] = 127;
      v4.bytes[3] = 1;
      v6.bytes[15] = 1;
    }
    if (family != AF_INET && Ipv6Enabled()) addresses.push_back(v6);
    if (family != AF_INET6) addresses.push_back(v4);
  } else {
    Resolved r;
    // A numeric text is used as it stands, with no name lookup. AI_NUMERICHOST makes anything else
    // an error.
    if (ParseNumeric(pNodeName, family, &r)) addresses.push_back(r);
    else if (flags & AI_NUMERICHOST) return fail(EAI_NONAME);
    else if (*pNodeName) addresses = ResolveName(pNodeName, family);
  }
  if (addresses.empty()) return fail(EAI_NONAME);
  addrinfo* head = nullptr;
  addrinfo** tail = &head;
  for (const Resolved& r : addresses) {
    // One entry per address. The braces zero the block, so the last ai_next ends the list. Type
    // and protocol are passed on from the hints, zeros included.
    auto* b = new Block{};
    b->info.ai_family = r.family;
    b->info.ai_socktype = socktype;
    b->info.ai_protocol = protocol;
    if (r.family == AF_INET) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      std::memcpy(&a.sin_addr, r.bytes, 4);
      std::memcpy(&b->address, &a, sizeof a);
      b->info.ai_addrlen = sizeof a;
    } else {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(port);
      std::memcpy(a.sin6_addr.u.Byte, r.bytes, 16);
      a.sin6_scope_id = r.scope;
      std::memcpy(&b->address, &a, sizeof a);
      b->info.ai_addrlen = sizeof a;
    }
    b->info.ai_addr = reinterpret_cast<sockaddr*>(&b->address);
    // head is still null for the first entry alone, so just that one gets the canonical name.
    if ((flags & AI_CANONNAME) && !head) {
      size_t len = std::strlen(pNodeName);
      b->info.ai_canonname = new char[len + 1];
      std::memcpy(b->info.ai_canonname, pNodeName, len + 1);
    }
    *tail = &b->info;
    // tail points to the link to be filled next, which keeps the order of the addresses without a
    // special case for the first.
    tail = &b->info.ai_next;
  }
  *ppResult = head;
  WSASetLastError(0);
  return 0;
}

void WINAPI freeaddrinfo(PADDRINFOA pAddrInfo) {
  while (pAddrInfo) {
    // Read before the block is deleted. A null list does nothing, and the name, made with new[],
    // is freed apart from the block.
    addrinfo* next = pAddrInfo->ai_next;
    delete[] pAddrInfo->ai_canonname;
    delete reinterpret_cast<Block*>(pAddrInfo);
    pAddrInfo = next;
  }
}

int WINAPI GetAddrInfoW(PCWSTR pNodeName, PCWSTR pServiceName, const ADDRINFOW* pHints, PADDRINFOW* ppResult) {
  if (!ppResult) {
    WSASetLastError(WSA_INVALID_PARAMETER);
    return WSA_INVALID_PARAMETER;
  }
  *ppResult = nullptr;
  std::string node = pNodeName ? Narrow(pNodeName) : std::string(), service = pServiceName ? Narrow(pServiceName) : std::string();
  addrinfo hints{};
  if (pHints) {
    // Checked here because these fields are not copied to the narrow hints, so getaddrinfo would
    // not see them.
    if (pHints->ai_addrlen || pHints->ai_canonname || pHints->ai_addr || pHints->ai_next) {
      WSASetLastError(WSA_INVALID_PARAMETER);
      return WSA_INVALID_PARAMETER;
    }
    hints.ai_flags = pHints->ai_flags;
    hints.ai_family = pHints->ai_family;
    hints.ai_socktype = pHints->ai_socktype;
    hints.ai_protocol = pHints->ai_protocol;
  }
  addrinfo* result = nullptr;
  // A null name stays null and does not become an empty string, since getaddrinfo treats the two
  // differently.
  int e = getaddrinfo(pNodeName ? node.c_str() : nullptr, pServiceName ? service.c_str() : nullptr,
                      pHints ? &hints : nullptr, &result);
  if (e) return e;
  addrinfoW* head = nullptr;
  addrinfoW** tail = &head;
  for (addrinfo* r = result; r; r = r->ai_next) {
    auto* b = new BlockW{};
    b->info.ai_flags = r->ai_flags;
    b->info.ai_family = r->ai_family;
    b->info.ai_socktype = r->ai_socktype;
    b->info.ai_protocol = r->ai_protocol;
    b->info.ai_addrlen = r->ai_addrlen;
    std::memcpy(&b->address, r->ai_addr, r->ai_addrlen);
    b->info.ai_addr = reinterpret_cast<sockaddr*>(&b->address);
    if (r->ai_canonname) {
      std::u16string w = plat::FromAnsi(r->ai_canonname);
      // Owned by the wide entry and released by FreeAddrInfoW.
      b->info.ai_canonname = new WCHAR[w.size() + 1];
      std::memcpy(b->info.ai_canonname, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
    }
    *tail = &b->info;
    tail = &b->info.ai_next;
  }
  // By now each address and name has been copied, so no wide entry points into the narrow list.
  freeaddrinfo(result);
  *ppResult = head;
  return 0;
}

void WINAPI FreeAddrInfoW(PADDRINFOW pAddrInfo) {
  while (pAddrInfo) {
    addrinfoW* next = pAddrInfo->ai_next;
    delete[] pAddrInfo->ai_canonname;
    delete reinterpret_cast<BlockW*>(pAddrInfo);
    pAddrInfo = next;
  }
}

ULONG WINAPI inet_addr(const char* cp) {
  if (!cp) return INADDR_NONE;
  auto v = ParseClassic(cp);
  return v ? htonl(*v) : INADDR_NONE;
}

char* WINAPI inet_ntoa(in_addr in) {
  thread_local char text[16];
  const u_char* b = reinterpret_cast<const u_char*>(&in);
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

INT WINAPI inet_pton(INT Family, PCSTR pszAddrString, PVOID pAddrBuf) {
  if (Family != AF_INET && Family != AF_INET6) return Fail(WSAEAFNOSUPPORT);
  if (!pszAddrString || !pAddrBuf) return Fail(WSAEFAULT);
  // 1 for an address and 0 for a text that is none; -1 is kept for a wrong family or a null
  // pointer.
  return host::TextToAddress(Family, pszAddrString, pAddrBuf) ? 1 : 0;
}

PCSTR WINAPI inet_ntop(INT Family, const void* pAddr, PSTR pStringBuf, size_t StringBufSize) {
  if (Family != AF_INET && Family != AF_INET6) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return nullptr;
  }
  if (!pAddr || !pStringBuf || !host::AddressToText(Family, pAddr, pStringBuf, StringBufSize)) {
    WSASetLastError(WSA_INVALID_PARAMETER);
    return nullptr;
  }
  return pStringBuf;
}

INT WINAPI WSAStringToAddressA(LPSTR AddressString, INT AddressFamily, LPWSAPROTOCOL_INFOA lpProtocolInfo,
                               LPSOCKADDR lpAddress, LPINT lpAddressLength) {
  if (!Started()) return SOCKET_ERROR;
  if (!AddressString || !lpAddress || !lpAddressLength) return Fail(WSAEFAULT);
  sockaddr_storage a;
  if (int e = StringToAddress(AddressString, AddressFamily, &a)) return Fail(e);
  // StringToAddress has already refused other families, so anything but AF_INET is AF_INET6 here.
  int needed = AddressFamily == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  // The length is read as the room available and written as the size needed, also on failure, so
  // the caller can try again.
  if (*lpAddressLength < needed) {
    *lpAddressLength = needed;
    return Fail(WSAEFAULT);
  }
  std::memcpy(lpAddress, &a, needed);
  *lpAddressLength = needed;
  return 0;
}

INT WINAPI WSAStringToAddressW(LPWSTR AddressString, INT AddressFamily, LPWSAPROTOCOL_INFOW lpProtocolInfo,
                               LPSOCKADDR lpAddress, LPINT lpAddressLength) {
  if (!Started()) return SOCKET_ERROR;
  if (!AddressString) return Fail(WSAEFAULT);
  std::string text = Narrow(AddressString);
  // The remaining pointers are checked by the narrow version, which also sets the error.
  return WSAStringToAddressA(text.data(), AddressFamily, nullptr, lpAddress, lpAddressLength);
}

INT WINAPI WSAAddressToStringA(LPSOCKADDR lpsaAddress, DWORD dwAddressLength, LPWSAPROTOCOL_INFOA lpProtocolInfo,
                               LPSTR lpszAddressString, LPDWORD lpdwAddressStringLength) {
  if (!Started()) return SOCKET_ERROR;
  if (!lpsaAddress || !lpdwAddressStringLength) return Fail(WSAEFAULT);
  auto text = AddressToString(lpsaAddress, dwAddressLength);
  if (!text) return Fail(WSAEINVAL);
  DWORD needed = static_cast<DWORD>(text->size() + 1);
  // A null buffer is a way to ask for the size; the call still fails with WSAEFAULT.
  if (!lpszAddressString || *lpdwAddressStringLength < needed) {
    *lpdwAddressStringLength = needed;
    return Fail(WSAEFAULT);
  }
  std::memcpy(lpszAddressString, text->c_str(), needed);
  *lpdwAddressStringLength = needed;
  return 0;
}

INT WINAPI WSAAddressToStringW(LPSOCKADDR lpsaAddress, DWORD dwAddressLength, LPWSAPROTOCOL_INFOW lpProtocolInfo,
                               LPWSTR lpszAddressString, LPDWORD lpdwAddressStringLength) {
  if (!Started()) return SOCKET_ERROR;
  if (!lpsaAddress || !lpdwAddressStringLength) return Fail(WSAEFAULT);
  auto text = AddressToString(lpsaAddress, dwAddressLength);
  if (!text) return Fail(WSAEINVAL);
  DWORD needed = static_cast<DWORD>(text->size() + 1);
  if (!lpszAddressString || *lpdwAddressStringLength < needed) {
    *lpdwAddressStringLength = needed;
    return Fail(WSAEFAULT);
  }
  // The text is plain ASCII, so each byte widens to one character. needed includes the terminator,
  // so the loop writes that as well.
  for (size_t i = 0; i < needed; ++i) lpszAddressString[i] = static_cast<WCHAR>(static_cast<unsigned char>((*text)[i]));
  *lpdwAddressStringLength = needed;
  return 0;
}

}  // extern "C"

// The printer probe: ICMP echo, the ARP table and one SNMP GetRequest.
#include "portui/Probe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "win/iphlp.h"
#include "win/kernel.h"
#include "win/winsock.h"

namespace {

using IcmpCreateFileFn = HANDLE(WINAPI*)();
using IcmpCloseHandleFn = BOOL(WINAPI*)(HANDLE);
using IcmpSendEcho2Fn = DWORD(WINAPI*)(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, IPAddr, LPVOID, WORD,
                                       PIP_OPTION_INFORMATION, LPVOID, DWORD, DWORD);
using Icmp6SendEcho2Fn = DWORD(WINAPI*)(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, sockaddr_in6*, sockaddr_in6*, LPVOID,
                                        WORD, PIP_OPTION_INFORMATION, LPVOID, DWORD, DWORD);
using GetIpForwardTableFn = DWORD(WINAPI*)(PMIB_IPFORWARDTABLE, PULONG, BOOL);
using GetIpAddrTableFn = DWORD(WINAPI*)(PMIB_IPADDRTABLE, PULONG, BOOL);
using GetIpNetTableFn = DWORD(WINAPI*)(PMIB_IPNETTABLE, PULONG, BOOL);

constexpr DWORD kIpv4ReplySize = 228;
constexpr DWORD kIpv6ReplySize = 292;
constexpr DWORD kProtocolBufferSize = 160140;
constexpr DWORD kArpFirstSize = 28;
// Counts all reads, so after the first one at most three more follow with a larger buffer.
constexpr int kArpAttempts = 4;  // a table that grows between the size query and the read is asked again
constexpr int kHostNameSize = 39;

template <class T>
T As(FARPROC p) {
  // A null procedure stays null, so callers can test the typed pointer to detect a missing export.
  return reinterpret_cast<T>(reinterpret_cast<void*>(p));
}

// The table of a size-protocol call: first the size, then the rows. Empty on any failure.
template <class Table, class Fn>
std::vector<BYTE> ReadTable(Fn fn) {
  ULONG size = 0;
  // The size query is expected to fail with ERROR_INSUFFICIENT_BUFFER. Success at this point means
  // there are no rows to fetch and also gives an empty result. There is no retry: a table that
  // grows before the second call reads as empty.
  if (!fn || fn(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (fn(reinterpret_cast<Table*>(buffer.data()), &size, FALSE) != NO_ERROR) return {};
  return buffer;
}

std::string DottedText(DWORD networkOrder) {
  const BYTE* b = reinterpret_cast<const BYTE*>(&networkOrder);
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return text;
}

// The one shared probe, created on first use under the mutex and deleted at process exit. Callers
// of GetPrinterProbe borrow the pointer and must not delete it.
PrinterProbe* g_probe = nullptr;
std::mutex g_probeMutex;

void DestroyProbe() {
  delete g_probe;
  g_probe = nullptr;
}

// WinSNMP calls this for a session's notifications, with the event handed to SnmpCreateSession as
// data. It does not look at the kind of notification, so GetValue wakes for any of them and learns
// from SnmpRecvMsg whether a message is there.
SNMPAPI_STATUS CALLBACK SignalReply(HSNMP_SESSION, HWND, UINT, WPARAM, LPARAM, LPVOID data) {
  SetEvent(static_cast<HANDLE>(data));
  return SNMPAPI_SUCCESS;
}

// Must run before any other WinSNMP call on the session, since that could replace the last error.
// A null session asks for an error not tied to a session.
int SnmpFailure(HSNMP_SESSION session) {
  return SnmpGetLastError(session) == SNMPAPI_ALLOC_ERROR ? PROBE_NO_MEMORY : PROBE_FAILED;
}

}  // namespace

PrinterProbe* GetPrinterProbe() {
  std::lock_guard<std::mutex> lock(g_probeMutex);
  if (!g_probe) {
    g_probe = new PrinterProbe();
    std::atexit(DestroyProbe);
  }
  return g_probe;
}

// The version parts are compared in order of rank, so a higher major or minor version decides
// alone: 5.2 without a service pack and 6.0 both pass, while 5.1 with service pack 1 does not.
BOOL IsXpSp2OrLater() {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  v.dwMajorVersion = 5;
  v.dwMinorVersion = 1;
  v.wServicePackMajor = 2;
  v.wServicePackMinor = 0;
  DWORDLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMINOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_SERVICEPACKMINOR,
                            mask);
}

// Loads only the fallback library. Procedure finds nothing until Initialize has loaded
// iphlpapi.dll, so a ping before that returns PROBE_FAILED.
PrinterProbe::PrinterProbe() { icmpLib_ = LoadLibraryW(u"icmp.dll"); }

PrinterProbe::~PrinterProbe() {
  FreeLocalAddresses();
  // The close function lives in one of the two libraries, so the handles have to be closed before
  // either library is released.
  auto close = As<IcmpCloseHandleFn>(Procedure("IcmpCloseHandle"));
  for (HANDLE h : {icmpHandle_, icmp6Handle_})
    if (close && h && h != INVALID_HANDLE_VALUE) close(h);
  if (ipHelperLib_) FreeLibrary(ipHelperLib_);
  if (icmpLib_) FreeLibrary(icmpLib_);
}

// Looks in iphlpapi.dll first and falls back to icmp.dll, since the ICMP functions may be exported
// by either. Null means neither has the name, and callers treat that as an unavailable feature.
FARPROC PrinterProbe::Procedure(const char* name) const {
  if (!ipHelperLib_) return nullptr;
  if (FARPROC p = GetProcAddress(ipHelperLib_, name)) return p;
  return icmpLib_ ? GetProcAddress(icmpLib_, name) : nullptr;
}

// May be called repeatedly: libraries and Winsock are kept, while ICMP handles and local addresses
// are renewed. The libraries come first because Procedure needs them. Missing ICMP support is not
// reported here but shows up later as a failing Ping; only a failed Winsock start returns an
// error, and then the local addresses are not collected.
int PrinterProbe::Initialize() {
  // Each library is held once however often the wizard starts.
  if (!ipHelperLib_) ipHelperLib_ = LoadLibraryW(u"iphlpapi.dll");
  if (!icmpLib_) icmpLib_ = LoadLibraryW(u"icmp.dll");

  auto close = As<IcmpCloseHandleFn>(Procedure("IcmpCloseHandle"));
  for (HANDLE* h : {&icmpHandle_, &icmp6Handle_}) {
    if (close && *h && *h != INVALID_HANDLE_VALUE) close(*h);
    *h = nullptr;
  }
  if (auto create = As<IcmpCreateFileFn>(Procedure("IcmpCreateFile"))) {
    HANDLE h = create();
    // Stored as null on failure, so that Ping needs a single test for a missing handle.
    icmpHandle_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }
  // The IPv6 handle is opened only from this system version on; below it icmp6Handle_ stays null
  // and IPv6 pings fail.
  if (IsXpSp2OrLater()) {
    if (auto create6 = As<IcmpCreateFileFn>(Procedure("Icmp6CreateFile"))) {
      HANDLE h = create6();
      icmp6Handle_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
    }
  }
  if (!winsockStarted_) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return PROBE_NO_WINSOCK;
    winsockStarted_ = true;
  }
  CollectLocalAddresses();
  return PROBE_OK;
}

void PrinterProbe::FreeLocalAddresses() {
  for (int i = 0; i < localCount_; ++i) {
    std::free(localAddresses_[i]);
    localAddresses_[i] = nullptr;
  }
  localCount_ = 0;
}

// Gathers this computer's usable IPv4 addresses as text; SnmpQuery later tries them as the source
// of its request. The old list is dropped first, so when either table cannot be read the list ends
// up empty.
void PrinterProbe::CollectLocalAddresses() {
  FreeLocalAddresses();
  std::vector<BYTE> routes = ReadTable<MIB_IPFORWARDTABLE>(As<GetIpForwardTableFn>(Procedure("GetIpForwardTable")));
  std::vector<BYTE> addresses = ReadTable<MIB_IPADDRTABLE>(As<GetIpAddrTableFn>(Procedure("GetIpAddrTable")));
  // Each table starts with a DWORD row count. Without this check the subtractions below could wrap
  // around to a huge row limit.
  if (routes.size() < sizeof(DWORD) || addresses.size() < sizeof(DWORD)) return;
  // Row counts are checked against the bytes the calls returned.
  auto* forward = reinterpret_cast<MIB_IPFORWARDTABLE*>(routes.data());
  // The limit is the smaller of the stated count and what fits. With rows of 56 bytes after a
  // 4-byte count, a buffer of 116 bytes allows two rows, whatever dwNumEntries says.
  size_t routeRows = std::min<size_t>(forward->dwNumEntries, (routes.size() - offsetof(MIB_IPFORWARDTABLE, table)) /
                                                                 sizeof(MIB_IPFORWARDROW));
  DWORD gateway = 0;
  for (size_t i = 0; i < routeRows; ++i) {
    // Destination 0 marks a default route; the first one found supplies the gateway, and gateway
    // stays 0 if there is none.
    if (forward->table[i].dwForwardDest == 0) {
      gateway = forward->table[i].dwForwardNextHop;
      break;
    }
  }
  auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(addresses.data());
  size_t rows = std::min<size_t>(table->dwNumEntries,
                                 (addresses.size() - offsetof(MIB_IPADDRTABLE, table)) / sizeof(MIB_IPADDRROW));
  const BYTE* g = reinterpret_cast<const BYTE*>(&gateway);
  for (size_t i = 0; i < rows && localCount_ < PROBE_LOCAL_ADDRESS_MAX; ++i) {
    DWORD address = table->table[i].dwAddr;
    const BYTE* a = reinterpret_cast<const BYTE*>(&address);
    if (address == 0 || table->table[i].dwMask == 0 || a[0] == 0 || a[0] == 127 || (a[0] == 169 && a[1] == 254))
      continue;
    // Applies only when a default route exists. An address that is its own gateway is skipped, and
    // a gateway starting with 0 or 127 rules out every address.
    if (gateway != 0 && (g[0] == 0 || g[0] == 127 || gateway == address)) continue;
    std::string text = DottedText(address);
    // The list owns these copies and FreeLocalAddresses releases them with free, so they have to
    // come from malloc. If memory runs out, the addresses collected so far remain.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    localAddresses_[localCount_++] = copy;
  }
}

// Tries the scope ids 0 to 254 and returns the first with which a TCP socket can be bound to the
// address. The result 0 also covers the cases where no socket could be made or no scope was
// accepted.
DWORD PrinterProbe::FindIPv6ScopeId(const BYTE* address) {
  SOCKET s = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return 0;
  DWORD found = 0;
  for (DWORD scope = 0; scope <= 254; ++scope) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    std::memcpy(&a.sin6_addr, address, 16);
    a.sin6_scope_id = scope;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      found = scope;
      break;
    }
  }
  closesocket(s);
  return found;
}

// Sends one echo request and blocks until an answer or the timeout, because neither an event nor a
// callback is passed. Needs the handles opened by Initialize.
int PrinterProbe::Ping(HostAddress& address) {
  if (address.kind != HOST_ADDRESS_IPV4 && address.kind != HOST_ADDRESS_IPV6) return PROBE_NOT_AN_ADDRESS;
  int length = 0;
  const BYTE* sock = address.GetSockAddr(&length);
  if (!sock) return PROBE_FAILED;
  BYTE data[4] = {'p', 'i', 'n', 'g'};
  if (address.kind == HOST_ADDRESS_IPV4) {
    auto send = As<IcmpSendEcho2Fn>(Procedure("IcmpSendEcho2"));
    if (!send || !icmpHandle_) return PROBE_FAILED;
    sockaddr_in to;
    std::memcpy(&to, sock, sizeof to);
    std::vector<BYTE> reply(kIpv4ReplySize);
    DWORD n = send(icmpHandle_, nullptr, nullptr, nullptr, to.sin_addr.s_addr, data, sizeof data, nullptr,
                   reply.data(), kIpv4ReplySize, PROBE_PING_TIMEOUT_MS);
    auto* r = reinterpret_cast<ICMP_ECHO_REPLY*>(reply.data());
    // Counts as reachable only if exactly one reply came, its status is success and it returns as
    // many bytes as were sent, here 4.
    return n == 1 && r->Status == IP_SUCCESS && r->DataSize == sizeof data ? PROBE_OK : PROBE_FAILED;
  }
  auto send6 = As<Icmp6SendEcho2Fn>(Procedure("Icmp6SendEcho2"));
  if (!send6 || !icmp6Handle_) return PROBE_FAILED;
  sockaddr_in6 to;
  std::memcpy(&to, sock, sizeof to);
  // A scope already present in the address is kept. One found here goes only into the local copy,
  // so the caller's address does not change and the next ping searches again.
  if (to.sin6_scope_id == 0) to.sin6_scope_id = FindIPv6ScopeId(to.sin6_addr.u.Byte);
  sockaddr_in6 from{};
  from.sin6_family = AF_INET6;
  IP_OPTION_INFORMATION options{};
  options.Ttl = 255;
  std::vector<BYTE> reply(kIpv6ReplySize);
  DWORD n = send6(icmp6Handle_, nullptr, nullptr, nullptr, &from, &to, data, sizeof data, &options, reply.data(),
                  kIpv6ReplySize, PROBE_PING_TIMEOUT_MS);
  auto* r = reinterpret_cast<ICMPV6_ECHO_REPLY*>(reply.data());
  // The IPv6 reply is judged by its status alone, without a length check as for IPv4.
  return n >= 1 && r->Status == IP_SUCCESS ? PROBE_OK : PROBE_FAILED;
}

int PrinterProbe::ResolveHostName(const char* name, HostAddress& out) {
  char own[kHostNameSize] = {};
  // A null or empty name stands for this computer. The last byte is cleared afterwards because a
  // truncated host name may come back without a terminator.
  if (!name || !*name) {
    if (gethostname(own, sizeof own) != 0) return PROBE_FAILED;
    own[sizeof own - 1] = 0;
    name = own;
  }
  // Both must start as FALSE: the checks only ever write TRUE, and their return codes are ignored
  // here. If the protocol list cannot be read, no family is tried and the lookup fails.
  BOOL v4 = FALSE, v6 = FALSE;
  IsIPv4Installed(&v4);
  IsIPv6Installed(&v6);
  addrinfo* result = nullptr;
  // IPv4 comes first and the loop stops at the first success, so a host with both kinds of address
  // resolves to its IPv4 one. Only the first entry of the result list is used.
  for (int family : {AF_INET, AF_INET6}) {
    if ((family == AF_INET && !v4) || (family == AF_INET6 && !v6)) continue;
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    if (getaddrinfo(name, nullptr, &hints, &result) == 0 && result) break;
    result = nullptr;
  }
  if (!result) return PROBE_FAILED;
  char text[kHostNameSize + 1] = {};
  DWORD size = kHostNameSize;
  int converted = WSAAddressToStringA(result->ai_addr, static_cast<DWORD>(result->ai_addrlen), nullptr, text, &size);
  // Freed before the conversion result is tested, so that no return path leaks the list.
  freeaddrinfo(result);
  if (converted != 0) return PROBE_FAILED;
  HostAddress parsed = HostAddress::Parse(text);
  if (!parsed.valid) return PROBE_FAILED;
  // The caller's address is written only after everything succeeded; on failure it keeps its old
  // value.
  out.Assign(parsed);
  return PROBE_OK;
}

// Reports a family as installed if some protocol in the Winsock catalog uses it. A missing family
// returns PROBE_NO_REPLY and leaves the output untouched, so callers have to initialize it. A null
// output pointer is accepted.
int PrinterProbe::IsFamilyInstalled(int family, BOOL* installed) {
  std::vector<BYTE> buffer(kProtocolBufferSize);
  DWORD size = kProtocolBufferSize;
  int count = WSAEnumProtocolsW(nullptr, reinterpret_cast<LPWSAPROTOCOL_INFOW>(buffer.data()), &size);
  if (count == SOCKET_ERROR) return PROBE_FAILED;
  auto* protocols = reinterpret_cast<WSAPROTOCOL_INFOW*>(buffer.data());
  int rows = std::min<int>(count, static_cast<int>(kProtocolBufferSize / sizeof(WSAPROTOCOL_INFOW)));
  for (int i = 0; i < rows; ++i) {
    if (protocols[i].iAddressFamily == family) {
      if (installed) *installed = TRUE;
      return PROBE_OK;
    }
  }
  return PROBE_NO_REPLY;
}

int PrinterProbe::IsIPv4Installed(BOOL* installed) { return IsFamilyInstalled(AF_INET, installed); }
int PrinterProbe::IsIPv6Installed(BOOL* installed) { return IsFamilyInstalled(AF_INET6, installed); }

// ---- ARP table --------------------------------------------------------------------------------

ArpTable::~ArpTable() {
  Free();
  if (ipHelperLib_) FreeLibrary(ipHelperLib_);
}

void ArpTable::Free() {
  if (table_) GlobalFree(table_);
  table_ = nullptr;
}

// Searches the system's ARP cache without sending anything, so the printer should have been
// contacted shortly before, as the wizard does with its ping. A printer behind a router has no row
// of its own. When no row matches, the result is still PROBE_OK and mac keeps its previous
// content.
int ArpTable::LookupMac(const HostAddress& address, MacAddressRecord& mac) {
  if (address.kind != HOST_ADDRESS_IPV4 || !address.valid || address.rawLength != 4) return PROBE_FAILED;
  if (!ipHelperLib_) ipHelperLib_ = LoadLibraryW(u"iphlpapi.dll");
  auto read = ipHelperLib_ ? As<GetIpNetTableFn>(GetProcAddress(ipHelperLib_, "GetIpNetTable")) : nullptr;
  if (!read) return PROBE_FAILED;
  Free();
  ULONG size = kArpFirstSize;
  // GPTR gives fixed zeroed memory whose handle is also its address, which is why table_ can be
  // cast directly to the table type.
  table_ = GlobalAlloc(GPTR, size);
  if (!table_) return PROBE_NO_MEMORY_ARP;
  DWORD result = read(static_cast<PMIB_IPNETTABLE>(table_), &size, FALSE);
  for (int attempt = 1; result == ERROR_INSUFFICIENT_BUFFER && attempt < kArpAttempts; ++attempt) {
    HGLOBAL bigger = GlobalReAlloc(table_, size, GMEM_MOVEABLE | GMEM_ZEROINIT);  // fixed memory may move to grow
    // A failed GlobalReAlloc leaves the old block allocated, so it has to be released here.
    if (!bigger) {
      Free();
      return PROBE_NO_MEMORY_ARP;
    }
    table_ = bigger;
    result = read(static_cast<PMIB_IPNETTABLE>(table_), &size, FALSE);
  }
  // An empty cache is a success. Zeroing the count makes the kept table read as having no rows.
  if (result == ERROR_NO_DATA) {
    std::memset(table_, 0, sizeof(DWORD));
    return PROBE_OK;
  }
  if (result != NO_ERROR) {
    Free();
    return PROBE_ARP_UNREADABLE;
  }
  auto* t = static_cast<MIB_IPNETTABLE*>(table_);
  size_t rows = std::min<size_t>(t->dwNumEntries,
                                 (GlobalSize(table_) - offsetof(MIB_IPNETTABLE, table)) / sizeof(MIB_IPNETROW));
  for (size_t i = 0; i < rows; ++i) {
    // Compares four raw bytes; both sides hold the address in network order.
    if (std::memcmp(&t->table[i].dwAddr, address.raw, 4) != 0) continue;
    // The stated length is capped at the size of the bPhysAddr array, so a larger value cannot
    // read past the row.
    int length = static_cast<int>(std::min<DWORD>(t->table[i].dwPhysAddrLen, MAXLEN_PHYSADDR));
    mac = MacAddressRecord(t->table[i].bPhysAddr, length);
    break;
  }
  return PROBE_OK;
}

// ---- SNMP query -------------------------------------------------------------------------------

SnmpQuery::~SnmpQuery() { Close(); }

// Releases in reverse order of Open: the session before SnmpCleanup, and the event last because
// SignalReply may set it while the session exists. Cleared members make repeated calls harmless,
// and Open relies on this to start afresh or after a partial failure.
void SnmpQuery::Close() {
  if (session_) {
    SnmpClose(session_);  // frees the context and entity made with it
    session_ = nullptr;
    context_ = nullptr;
    agent_ = nullptr;
  }
  if (started_) {
    SnmpCleanup();
    started_ = false;
  }
  if (event_) {
    CloseHandle(event_);
    event_ = nullptr;
  }
}

int SnmpQuery::Open(const HostAddress& target) {
  Close();
  // The event resets itself when a wait is satisfied and starts unsignaled. It must exist before
  // the session, which passes it to SignalReply.
  event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!event_) return PROBE_NO_MEMORY;
  smiUINT32 major, minor, level, mode, retransmit;
  if (SnmpStartup(&major, &minor, &level, &mode, &retransmit) != SNMPAPI_SUCCESS) return PROBE_FAILED;
  started_ = true;
  session_ = SnmpCreateSession(nullptr, 0, SignalReply, event_);
  if (!session_) return SnmpFailure(nullptr);
  // In this mode WinSNMP takes the strings below literally, as a community name and a network
  // address, instead of looking them up as configured names. It must therefore be set before both
  // conversions.
  if (SnmpSetTranslateMode(SNMPAPI_UNTRANSLATED_V2) != SNMPAPI_SUCCESS) return SnmpFailure(session_);
  static const char kCommunity[] = PROBE_COMMUNITY;
  // The length leaves out the terminating zero, which is not part of the community.
  smiOCTETS community{sizeof kCommunity - 1, reinterpret_cast<smiLPBYTE>(const_cast<char*>(kCommunity))};
  context_ = SnmpStrToContext(session_, &community);
  if (!context_) return SnmpFailure(session_);
  std::string agentText = NormalizeDottedText(target.text.c_str());
  agent_ = SnmpStrToEntity(session_, agentText.c_str());
  if (!agent_) return SnmpFailure(session_);
  target_ = HostAddress();
  target_.Assign(target);
  return PROBE_OK;
}

// Sends one GET for the given OID and returns the answer as text. Needs a successful Open, and an
// initialized shared PrinterProbe for the source addresses. value is written only when a variable
// could be read from the reply.
int SnmpQuery::GetValue(const char* oid, std::string& value) {
  if (!session_ || !context_ || !agent_ || !event_) return PROBE_FAILED;
  smiOID name{};
  if (SnmpStrToOid(oid, &name) == SNMPAPI_FAILURE) return SnmpFailure(nullptr);
  smiVALUE null{};
  null.syntax = SNMP_SYNTAX_NULL;
  HSNMP_VBL request = SnmpCreateVbl(session_, nullptr, nullptr);
  HSNMP_PDU pdu = nullptr;
  int result = PROBE_FAILED;
  // Index 0 appends a new variable to the still empty list; reading the reply below uses 1 for the
  // first.
  if (request && SnmpSetVb(request, 0, &name, &null) != SNMPAPI_FAILURE)
    pdu = SnmpCreatePdu(session_, SNMP_PDU_GET, 0, 0, 0, request);
  // SnmpStrToOid allocated the OID's memory and the list holds its own copy, so it is released on
  // success and failure alike.
  SnmpFreeDescriptor(SNMP_SYNTAX_OID, &name);
  if (!pdu) {
    // The error is fetched before SnmpFreeVbl can replace it.
    result = SnmpFailure(session_);
    if (request) SnmpFreeVbl(request);
    return result;
  }
  // Clears a signal left by a late answer to an earlier query. It has to come before sending, or
  // the signal for this request could be lost.
  ResetEvent(event_);
  PrinterProbe* probe = GetPrinterProbe();
  // Tries the local addresses in turn until one send is accepted. If none is, nothing goes out,
  // and the code below waits for the timeout and normally ends with PROBE_NO_REPLY.
  for (int i = 0; i < probe->LocalCount(); ++i) {
    HSNMP_ENTITY source = SnmpStrToEntity(session_, probe->LocalAddress(i));
    if (!source) continue;
    SNMPAPI_STATUS sent = SnmpSendMsg(session_, source, agent_, context_, pdu);
    SnmpFreeEntity(source);
    if (sent == SNMPAPI_SUCCESS) break;
  }
  SnmpFreePdu(pdu);
  SnmpFreeVbl(request);

  // One wait, whatever ends it, then one receive.
  WaitForSingleObject(event_, PROBE_SNMP_TIMEOUT_MS);
  HSNMP_ENTITY from = nullptr, to = nullptr;
  HSNMP_CONTEXT context = nullptr;
  HSNMP_PDU reply = nullptr;
  // SNMPAPI_NOOP means that no message was queued, which after the wait is a timeout rather than a
  // fault.
  if (SnmpRecvMsg(session_, &from, &to, &context, &reply) != SNMPAPI_SUCCESS)
    return SnmpGetLastError(session_) == SNMPAPI_NOOP ? PROBE_NO_REPLY : PROBE_FAILED;
  HSNMP_VBL values = nullptr;
  smiOID replyName{};
  smiVALUE replyValue{};
  bool got = false;
  if (SnmpGetPduData(reply, nullptr, nullptr, nullptr, nullptr, &values) == SNMPAPI_SUCCESS &&
      SnmpGetVb(values, 1, &replyName, &replyValue) == SNMPAPI_SUCCESS) {
    got = true;
    result = PROBE_OK;
  } else {
    result = SnmpFailure(session_);
  }
  if (got) {
    // Only the octet kinds carry bytes; any other value reads as an empty text.
    std::string text;
    bool octets = replyValue.syntax == SNMP_SYNTAX_OCTETS || replyValue.syntax == SNMP_SYNTAX_OPAQUE ||
                  replyValue.syntax == SNMP_SYNTAX_NSAPADDR || replyValue.syntax == SNMP_SYNTAX_IPADDR;
    if (octets) {
      const char* p = reinterpret_cast<const char*>(replyValue.value.string.ptr);
      // Stops at the first zero byte or at the stated length, whichever comes first: five bytes
      // "ABC" followed by two zeros give "ABC".
      if (p) text.assign(p, std::find(p, p + replyValue.value.string.len, '\0'));
      SnmpFreeDescriptor(replyValue.syntax, &replyValue.value.string);
    } else if (replyValue.syntax == SNMP_SYNTAX_OID) {
      SnmpFreeDescriptor(SNMP_SYNTAX_OID, &replyValue.value.oid);
    }
    // SnmpGetVb allocates the name and any octet or OID value for the caller, so each is released
    // once its content is copied or not needed.
    SnmpFreeDescriptor(SNMP_SYNTAX_OID, &replyName);
    value = NormalizeDottedText(text.c_str());
  }
  // Reached with and without a readable variable; values is still null if the PDU could not be
  // unpacked.
  if (values) SnmpFreeVbl(values);
  SnmpFreePdu(reply);
  if (from) SnmpFreeEntity(from);
  if (to) SnmpFreeEntity(to);
  if (context) SnmpFreeContext(context);
  return result;
}

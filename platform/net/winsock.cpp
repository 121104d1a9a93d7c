// Windows Sockets over the host's sockets.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/config.h"
#include "platform/net/devices.h"
#include "platform/net/host.h"
#include "platform/net/socket.h"
#include "plat/clock.h"
#include "plat/text.h"
#include "win/winsock.h"

namespace plat::spool {
bool IsAdministrator();  // the machine's rule for what needs an administrator
}

namespace plat::net {
namespace {

// Holds successful WSAStartup calls less the cleanups that matched them. Started tests it for
// being above zero, and WSACleanup never takes it below zero.
std::atomic<int> g_started{0};

constexpr ULONG_PTR kStatusPending = 0x103;  // what Internal holds while a receive is under way
constexpr DWORD kConnectTimeoutMs = 21000;   // Windows gives up a connection after about 21 s

// Gives the Winsock failure idiom in one expression: it stores the code and returns SOCKET_ERROR.
// Functions that return a SOCKET write `return Fail(e), INVALID_SOCKET`, where the comma operator
// drops the int and keeps the invalid handle.
int Fail(int error) {
  WSASetLastError(error);
  return SOCKET_ERROR;
}

// Zero means no time-out, the Winsock meaning of SO_RCVTIMEO and SO_SNDTIMEO, so it maps to the
// far end of time and not to a deadline that has already passed.
host::Deadline DeadlineOf(DWORD ms) { return ms == 0 ? host::Deadline::max() : plat::RealDeadline(ms); }

// Runs attempt until it stops answering WSAEWOULDBLOCK, waiting for `events` in between, unless
// the socket is non-blocking. WSAETIMEDOUT at the time-out, WSAEINTR when closesocket ends it.
template <class F>
int Blocking(SocketObject& s, int events, DWORD timeoutMs, F attempt) {
  // The deadline is fixed once, before the first attempt. Wake-ups that lead to another
  // WSAEWOULDBLOCK therefore use up the same time-out and don't restart it.
  host::Deadline deadline = DeadlineOf(timeoutMs);
  for (;;) {
    int e = attempt();
    // nonBlocking is read again on each round, so ioctlsocket on another thread takes effect at
    // the next attempt. A caller sees WSAEWOULDBLOCK from here only when the socket is in
    // non-blocking mode.
    if (e != WSAEWOULDBLOCK || s.nonBlocking) return e;
    // Wait gives 0 when the deadline passes and a negative value when Abort wakes the socket. Any
    // other result only says that a new attempt is worthwhile, since another thread may take the
    // data first.
    int w = host::Wait(s.opened, events, deadline);
    if (w == 0) return WSAETIMEDOUT;
    if (w < 0) return WSAEINTR;
  }
}

bool IsLoopbackV6(const in6_addr& a) {
  static const std::uint8_t loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(a.u.Byte, loop, 16) == 0 || (std::memcmp(a.u.Byte, mapped, 12) == 0 && a.u.Byte[12] == 127);
}

// The destinations the machine reaches: loopback, the limited broadcast (out on loopback), and the
// rest only when the machine is allowed outside.
int CheckDestination(const sockaddr* to, int length, sockaddr_storage* out) {
  // Nothing is read from the address until its length covers the generic sockaddr, and the
  // family's own structure is checked again below. On success `out` holds the address to use,
  // which may differ from the one given; on an error `out` is left untouched.
  if (!to || length < static_cast<int>(sizeof(sockaddr))) return WSAEFAULT;
  if (to->sa_family == AF_INET) {
    if (length < static_cast<int>(sizeof(sockaddr_in))) return WSAEFAULT;
    sockaddr_in a;
    // The work is done on a copy, so the rewriting below never changes the caller's const address.
    std::memcpy(&a, to, sizeof a);
    ULONG addr = ntohl(a.sin_addr.s_addr);
    if (addr == 0) return WSAEADDRNOTAVAIL;
    if (addr == INADDR_BROADCAST) a.sin_addr.s_addr = htonl(0x7fffffffu);
    else if ((addr >> 24) != 127 && !ExternalAllowed()) return WSAENETUNREACH;
    // The whole storage is cleared first because the address fills only its front, and the bytes
    // behind it would otherwise be indeterminate.
    std::memset(out, 0, sizeof *out);
    std::memcpy(out, &a, sizeof a);
    return 0;
  }
  if (to->sa_family == AF_INET6) {
    if (length < static_cast<int>(sizeof(sockaddr_in6))) return WSAEFAULT;
    sockaddr_in6 a;
    std::memcpy(&a, to, sizeof a);
    static const std::uint8_t any[16] = {};
    if (std::memcmp(a.sin6_addr.u.Byte, any, 16) == 0) return WSAEADDRNOTAVAIL;
    // The low four bits of the second byte are the multicast scope. ff02::1 has scope 2 and is
    // redirected to ::1; ff05::2 has scope 5, so it falls to the next branch and is unreachable.
    // With outside traffic allowed, both keep their own address.
    if (a.sin6_addr.u.Byte[0] == 0xff && (a.sin6_addr.u.Byte[1] & 0x0f) <= 2 && !ExternalAllowed()) {
      // Node- and link-local multicast reach the machine's own link: loopback.
      std::memset(a.sin6_addr.u.Byte, 0, 16);
      a.sin6_addr.u.Byte[15] = 1;
      a.sin6_scope_id = 0;
    } else if (!IsLoopbackV6(a.sin6_addr) && !ExternalAllowed()) {
      return WSAENETUNREACH;
    }
    std::memset(out, 0, sizeof *out);
    std::memcpy(out, &a, sizeof a);
    return 0;
  }
  return WSAEAFNOSUPPORT;
}

// The host calls need the exact size for the family, not the size of sockaddr_storage.
// CheckDestination lets only the two IP families through, so anything other than AF_INET6 counts
// as IPv4 here.
int AddressLength(const sockaddr_storage& a) {
  return a.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// The Internet checksum: big-endian 16-bit words are added up, carries are folded back into the
// low half, and the result is inverted. An odd last byte counts as the high half of a word. A sum
// of 0x1831f folds to 0x831f + 1 = 0x8320 and gives 0x7cdf.
std::uint16_t Checksum(const std::uint8_t* data, size_t size) {
  std::uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += (data[i] << 8) | data[i + 1];
  if (size & 1) sum += data[size - 1] << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// One receive without waiting. A raw IPv4 socket built on the host's ICMP echo socket gets the
// IPv4 header that Windows' raw sockets deliver in front of the message.
int ReceiveOnce(SocketObject& s, char* buffer, size_t size, int flags, sockaddr* from, int* fromLength,
                size_t* count) {
  // Every other socket hands the host's data on unchanged. For non-stream sockets the sender is
  // passed through MapDeviceSender, also on WSAEMSGSIZE, because a truncated datagram still has a
  // sender the caller may want.
  if (!(s.opened.icmpDatagram && s.family == AF_INET)) {
    int e = host::Receive(s.opened.fd, buffer, size, flags, from, fromLength, count);
    if ((!e || e == WSAEMSGSIZE) && from && s.type != SOCK_STREAM) MapDeviceSender(from, fromLength);
    return e;
  }
  // The message goes into a buffer of its own first, because the header has to come before it and
  // the caller's buffer may be too small for both.
  std::vector<char> message(65536);
  sockaddr_in sender{};
  int senderLength = sizeof sender;
  size_t got = 0;
  int e = host::Receive(s.opened.fd, message.data(), message.size(), flags, &sender, &senderLength, &got);
  if (e && e != WSAEMSGSIZE) return e;
  // 0x45 is IP version 4 with a header of five 32-bit words, which is 20 bytes. Fields not set
  // below stay zero, and the checksum field has to be zero while the sum is taken.
  std::uint8_t header[20] = {0x45, 0};
  // The total length field has 16 bits, so the value is capped at 0xffff. An 8-byte echo message
  // gives 28, stored as 0x00 0x1c.
  size_t total = std::min<size_t>(got + 20, 0xffff);
  header[2] = static_cast<std::uint8_t>(total >> 8);
  header[3] = static_cast<std::uint8_t>(total);
  header[8] = 64;  // time to live
  header[9] = IPPROTO_ICMP;
  std::memcpy(header + 12, &sender.sin_addr, 4);
  sockaddr_in local{};
  int localLength = sizeof local;
  if (host::LocalName(s.opened.fd, &local, &localLength) != 0 || local.sin_addr.s_addr == 0)
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::memcpy(header + 16, &local.sin_addr, 4);
  // The sum comes last, when both addresses are in place, since it covers all 20 header bytes.
  std::uint16_t sum = Checksum(header, 20);
  header[10] = static_cast<std::uint8_t>(sum >> 8);
  header[11] = static_cast<std::uint8_t>(sum);
  size_t n = 0;
  // A small buffer may cut even the header short. With 8 message bytes and a size of 20, n stops
  // at 20, body is 0, and the final test 28 > 20 reports WSAEMSGSIZE, with the header delivered
  // and counted.
  for (; n < size && n < 20; ++n) buffer[n] = static_cast<char>(header[n]);
  size_t body = std::min(size - n, got);
  std::memcpy(buffer + n, message.data(), body);
  *count = n + body;
  if (from && fromLength) {
    if (*fromLength < static_cast<int>(sizeof sender)) return WSAEFAULT;
    std::memcpy(from, &sender, sizeof sender);
    *fromLength = sizeof sender;
  }
  return got + 20 > size ? WSAEMSGSIZE : 0;
}

// The process's open sockets, which the last WSACleanup closes.
std::mutex g_socketsMutex;
std::vector<SOCKET>& OpenSockets() {
  static auto* sockets = new std::vector<SOCKET>;  // never destroyed: sockets may close during exit
  return *sockets;
}

// The handle table and the open-socket list must both learn of a socket: calls find it through the
// table, and the last WSACleanup finds it through the list.
SOCKET Insert(std::shared_ptr<SocketObject> s) {
  SOCKET value = reinterpret_cast<SOCKET>(plat::InsertHandle(std::move(s)));
  std::lock_guard lock(g_socketsMutex);
  OpenSockets().push_back(value);
  return value;
}

// Removing a value that isn't in the list does nothing, so two closers may both come here.
void Forget(SOCKET s) {
  std::lock_guard lock(g_socketsMutex);
  auto& v = OpenSockets();
  v.erase(std::remove(v.begin(), v.end(), s), v.end());
}

// Abort runs first so that blocked calls and receive threads are woken before the handle goes.
// Those calls hold their own shared_ptr, so the host socket is closed by the destructor once the
// last of them has let go.
void CloseSocket(SOCKET s, SocketObject& sock) {
  sock.Abort();
  plat::RemoveHandle(reinterpret_cast<HANDLE>(s));
  Forget(s);
}

SOCKET OpenSocket(int af, int type, int protocol) {
  if (!Started()) return INVALID_SOCKET;
  if (af != AF_INET && af != AF_INET6) return Fail(WSAEAFNOSUPPORT), INVALID_SOCKET;
  if (af == AF_INET6 && !Ipv6Enabled()) return Fail(WSAEAFNOSUPPORT), INVALID_SOCKET;
  // Raw sockets are for administrators, as on Windows. The test comes before host::Open, so a
  // refused caller never creates a host socket.
  if (type == SOCK_RAW && !plat::spool::IsAdministrator()) return Fail(WSAEACCES), INVALID_SOCKET;
  host::Opened opened;
  if (int e = host::Open(af, type, protocol, &opened)) return Fail(e), INVALID_SOCKET;
  return Insert(std::make_shared<SocketObject>(opened, af, type, protocol));
}

}  // namespace

// Abort joins the receive threads before the host socket is closed. In the other order a thread
// could still be waiting on a descriptor that the host has already given to something else.
SocketObject::~SocketObject() {
  Abort();
  host::Close(opened);
}

// May run more than once: CloseSocket calls it and the destructor calls it again. The second run
// finds an empty list, or picks up a receive that was started in between.
void SocketObject::Abort() {
  // Set before Wake, so that a receive thread woken by it sees `closed` and completes with
  // WSA_OPERATION_ABORTED.
  closed = true;
  host::Wake(opened);
  std::vector<std::thread> threads;
  {
    // The list is taken over under the lock and joined outside it, so that a thread which is slow
    // to finish doesn't keep others waiting for pendingMutex.
    std::lock_guard lock(pendingMutex);
    threads.swap(pending);
  }
  for (std::thread& t : threads)
    if (t.joinable()) {
      // A thread can't join itself, and destroying a joinable std::thread ends the process, so in
      // that case it is detached.
      if (t.get_id() == std::this_thread::get_id()) t.detach();
      else t.join();
    }
}

// Turns a handle into a socket for the length of one call; the shared_ptr keeps the object alive
// even if another thread closes the handle meanwhile. Handles of other kinds fail the cast and
// give WSAENOTSOCK.
std::shared_ptr<SocketObject> FindSocket(SOCKET s) {
  // The Winsock error and the Win32 last error are one slot, so whatever the lookup leaves there
  // is undone and a successful call doesn't disturb it.
  DWORD saved = GetLastError();
  auto obj = std::dynamic_pointer_cast<SocketObject>(plat::ReferenceHandle(reinterpret_cast<HANDLE>(s)));
  SetLastError(saved);
  // `closed` is tested as well because a handle stays in the table for a moment between Abort and
  // RemoveHandle.
  if (!obj || obj->closed) {
    WSASetLastError(WSAENOTSOCK);
    return nullptr;
  }
  return obj;
}

// Socket calls make this test before they look up the handle, so a bad handle before WSAStartup
// gives WSANOTINITIALISED and not WSAENOTSOCK.
bool Started() {
  if (g_started.load() > 0) return true;
  WSASetLastError(WSANOTINITIALISED);
  return false;
}

}  // namespace plat::net

using namespace plat::net;

extern "C" {

// Returns its error directly instead of through WSAGetLastError, as Winsock defines it. Only a
// successful call raises the count, so a failed one must not be paired with WSACleanup.
int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  BYTE major = LOBYTE(wVersionRequested), minor = HIBYTE(wVersionRequested);
  if (major == 0) return WSAVERNOTSUPPORTED;
  if (!lpWSAData) return WSAEFAULT;
  WORD version;
  // Picks the highest supported version not above the request. 2.2 and 3.0 give 2.2, 1.5 gives
  // 1.1, and 1.0, 1.1, 2.0 and 2.1 are granted as asked.
  if (major > 2 || (major == 2 && minor >= 2)) version = MAKEWORD(2, 2);
  else if (major == 1 && minor > 1) version = MAKEWORD(1, 1);
  else version = wVersionRequested;
  std::memset(lpWSAData, 0, sizeof *lpWSAData);
  lpWSAData->wVersion = version;
  lpWSAData->wHighVersion = MAKEWORD(2, 2);
  if (major == 1) {  // the limits mean something only to version 1 callers
    lpWSAData->iMaxSockets = 32767;
    lpWSAData->iMaxUdpDg = 65467;
  }
  std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  ++g_started;
  return 0;
}

int WINAPI WSACleanup() {
  int n = g_started.load();
  // Decrements only while the count is positive; a failed exchange reloads n. Of several threads
  // cleaning up at once, exactly one sees n == 1 and closes the sockets, and a surplus call gets
  // WSANOTINITIALISED.
  while (n > 0 && !g_started.compare_exchange_weak(n, n - 1)) {
  }
  if (n <= 0) return Fail(WSANOTINITIALISED);
  if (n == 1) {
    // The last cleanup closes every socket the process still has, as if closesocket were called.
    std::vector<SOCKET> open;
    {
      // The loop works on a copy because CloseSocket calls Forget, which takes the same
      // non-recursive mutex and erases from the list.
      std::lock_guard lock(g_socketsMutex);
      open = OpenSockets();
    }
    DWORD saved = GetLastError();
    // The handles are looked up directly, not through FindSocket, so that no WSAENOTSOCK is set
    // for one that is gone. Such an entry is only dropped from the list.
    for (SOCKET s : open)
      if (auto sock = std::dynamic_pointer_cast<SocketObject>(plat::ReferenceHandle(reinterpret_cast<HANDLE>(s))))
        CloseSocket(s, *sock);
      else
        Forget(s);
    SetLastError(saved);
  }
  return 0;
}

int WINAPI WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WINAPI WSASetLastError(int iError) { SetLastError(static_cast<DWORD>(iError)); }

SOCKET WINAPI socket(int af, int type, int protocol) { return OpenSocket(af, type, protocol); }

SOCKET WINAPI WSASocketW(int af, int type, int protocol, LPWSAPROTOCOL_INFOW lpProtocolInfo, GROUP g, DWORD dwFlags) {
  // Socket groups aren't supported. Started is asked first, so a caller without WSAStartup still
  // gets WSANOTINITIALISED.
  if (g != 0) {
    if (!Started()) return INVALID_SOCKET;
    return Fail(WSAEINVAL), INVALID_SOCKET;
  }
  // The protocol entry overrides the family and type arguments, but an explicit non-zero protocol
  // wins. This matters for raw entries, whose iProtocol is 0.
  if (lpProtocolInfo) {
    af = lpProtocolInfo->iAddressFamily;
    type = lpProtocolInfo->iSocketType;
    if (protocol == 0) protocol = lpProtocolInfo->iProtocol;
  }
  return OpenSocket(af, type, protocol);
}

SOCKET WINAPI WSASocketA(int af, int type, int protocol, LPWSAPROTOCOL_INFOA lpProtocolInfo, GROUP g, DWORD dwFlags) {
  if (lpProtocolInfo) {
    af = lpProtocolInfo->iAddressFamily;
    type = lpProtocolInfo->iSocketType;
    if (protocol == 0) protocol = lpProtocolInfo->iProtocol;
  }
  // The entry has already been applied, so the wide version gets none and the two structure
  // layouts never mix.
  return WSASocketW(af, type, protocol, nullptr, g, dwFlags);
}

// The handle is invalid once this returns. Calls blocked on the socket in other threads end with
// WSAEINTR, and pending overlapped receives complete as aborted.
int WINAPI closesocket(SOCKET s) {
  if (!Started()) return SOCKET_ERROR;
  auto sock = FindSocket(s);
  if (!sock) return SOCKET_ERROR;
  CloseSocket(s, *sock);
  return 0;
}

int WINAPI bind(SOCKET s, const sockaddr* name, int namelen) {
  if (!Started()) return SOCKET_ERROR;
  auto sock = FindSocket(s);
  if (!sock) return SOCKET_ERROR;
  if (!name || namelen < static_cast<int>(sizeof(sockaddr))) return Fail(WSAEFAULT);
  if (name->sa_family != sock->family) return Fail(WSAEFAULT);
  if (int e = host::Bind(sock->opened.fd, name, namelen)) return Fail(e);
  return 0;
}

int WINAPI connect(SOCKET s, const sockaddr* name, int namelen) {
  if (!Started()) return SOCKET_ERROR;
  auto sock = FindSocket(s);
  if (!sock) return SOCKET_ERROR;
  sockaddr_storage to;
  // A device of the simulated network takes connections on the loopback port it serves.
  std::vector<sockaddr_storage> device;
  Carrier carrier = sock->type == SOCK_STREAM ? Carrier::kStream : sock->type == SOCK_RAW ? Carrier::kRaw : Carrier::kDatagram;
  // A true result means the address belongs to the simulated network, and CheckDestination is
  // skipped. An empty list then means that no device answers there: a stream is refused, and other
  // sockets find the network unreachable.
  if (RouteToDevices(name, namelen, carrier, &device)) {
    if (device.empty()) return Fail(sock->type == SOCK_STREAM ? WSAECONNREFUSED : WSAENETUNREACH);
    to = device[0];
  } else if (int e = CheckDestination(name, namelen, &to)) {
    return Fail(e);
  }
  if (to.ss_family != sock->family) return Fail(WSAEAFNOSUPPORT);
  int e = host::Connect(sock->opened.fd, &to, AddressLength(to));
  if (e == WSAEWOULDBLOCK && sock->type == SOCK_STREAM) {
    // The attempt goes on in the background. `connecting` tells vx_ws_select to watch the socket
    // for its outcome.
    if (sock->nonBlocking) {
      sock->connecting = true;
      return Fail(WSAEWOULDBLOCK);
    }
    // Waits for event 2, writable, which says only that the attempt has ended. PendingError then
    // tells success (0) from a refusal. The connect limit applies here, not the socket's send
    // time-out.
    int w = host::Wait(sock->opened, 2, plat::RealDeadline(kConnectTimeoutMs));
    e = w == 0 ? WSAETIMEDOUT : w < 0 ? WSAEINTR : host::PendingError(sock->opened.fd);
  }
  return e ? Fail(e) : 0;
}

int WINAPI listen(SOCKET s, int backlog) {
  if (!Started()) return SOCKET_ERROR;
  auto sock = FindSocket(s);
  if (!sock) return SOCKET_ERROR;
  if (sock->type != SOCK_STREAM) return Fail(WSAEOPNOTSUPP);
  // Windows listens only on a bound socket (the host would bind one to a port of its choosing).
  sockaddr_in6 local{};
  // sockaddr_in6 is large enough for both families, and the port lies at the same offset in both,
  // so sin6_port is right for IPv4 too.
  int length = sizeof local;
  if (host::LocalName(sock->opened.fd, &local, &length) != 0 || local.sin6_port == 0) return Fail(WSAEINVAL);
  // The clamp turns a zero or negative backlog into 1 and a huge one such as SOMAXCONN into 4096.
  if (int e = host::Listen(sock->opened.fd, std::clamp(backlog, 1, 4096))) return Fail(e);
  return 0;
}

SOCKET WINAPI accept(SOCKET s, sockaddr* addr, int* addrlen) {
  if (!Started()) return INVALID_SOCKET;
  auto sock = FindSocket(s);
  if (!sock) return INVALID_SOCKET;
  if (addr && (!addrlen || *addrlen < static_cast<int>(sizeof(sockaddr)))) return Fail(WSAEFAULT), INVALID_SOCKET;
  host::Opened opened;
  // The time-out of 0 means accept waits without limit; the socket's receive time-out plays no
  // part.
  int e = Blocking(*sock, 1, 0, [&] { return host::Accept(sock->opened.fd, addr, addrlen, &opened); });
  if (e) return Fail(e), INVALID_SOCKET;
  auto accepted = std::make_shared<SocketObject>(opened, sock->family, sock->type, sock->protocol);
  accepted->nonBlocking = sock->nonBlocking.load();  // an accepted socket keeps its listener's mode
  return Insert(std::move(accepted));
}

int WINAPI send(SOCKET s, const char* buf, int len, int flags) {
  if (!Started()) return SOCKET_ERROR;
  auto sock = FindSocket(s);
  if (!sock) return SOCKET_ERROR;
  if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
  // The loop tests its condition at the end, so an empty buffer still reaches the host once, which
  // is how an empty datagram gets sent. If the host takes 4096 of 10000 bytes, the next round
  // sends 5904 from offset 4096.
  size_t sent = 0;
  // A blocking stream socket sends everything before it returns.
  do {
    size_t n = 0;
    int e = Blocking(*sock, 2, sock->sendTimeout, [&] {
      return host::Send(sock->opened.fd, buf + sent, len - sent, flags, nullptr, 0, &n);
    });
    if (e) {
      // Only possible when the socket was switched to non-blocking between rounds. The bytes
      // already taken are reported as a short count instead of an error.
      if (sent > 0 && e == WSAEWOULDBLOCK) break;
      return Fail(e);
    }
    sent += n;
  } while (sock->type == SOCK_STREAM && !sock->nonBlocking && sent < static_cast<size_t>(len));
  return static_cast<int>(sent);
}

int WINAPI sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
  if (!Started()) return SOCKET_ERROR;
  auto sock = FindSocket(s);
  if (!sock) return SOCKET_ERROR;
  if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
  // Without an address, or on a stream, the connected peer is the destination, so send does the
  // work and `to` is ignored.
  if (!to || sock->type == SOCK_STREAM) return send(s, buf, len, flags);
  // The simulated network's devices: their own addresses, and copies of broadcasts and link-local
  // multicasts for each device that serves the port.
  std::vector<sockaddr_storage> devices;
  // There are two cases. True means that the devices are the whole destination. False with a
  // filled list means that they get copies of a broadcast or multicast, which then also goes out
  // the ordinary way below.
  bool toDevice = RouteToDevices(to, tolen, sock->type == SOCK_RAW ? Carrier::kRaw : Carrier::kDatagram, &devices);
  for (const sockaddr_storage& d : devices) {
    if (d.ss_family != sock->family) continue;
    size_t n = 0;
    int e = Blocking(*sock, 2, sock->sendTimeout, [&] {
      return host::Send(sock->opened.fd, buf, len, flags, &d, AddressLength(d), &n);
    });
    // A failed copy of a broadcast doesn't fail the call, since the ordinary send still follows
    // and decides the result.
    if (e && toDevice) return Fail(e);
  }
  // Reports the full length even when no device took the datagram, as a datagram lost on a network
  // isn't an error to its sender.
  if (toDevice) return len;
  sockaddr_storage dest;
  if (int e = CheckDestination(to, tolen, &dest)) return Fail(e);
  if (dest.ss_family != sock->family) return Fail(WSAEAFNOSUPPORT);
  size_t n = 0;
  int e = Blocking(*sock, 2, sock->sendTimeout, [&] {
    return host::Send(sock->opened.fd, buf, len, flags, &dest, AddressLength(dest), &n);
  });
  return e ? Fail(e) : static_cast<int>(n);
}

int WINAPI recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
  if (!Started()) return SOCKET_ERROR;
  auto sock = FindSocket(s);
  if (!sock) return SOCKET_ERROR;
  if (len < 0 || (!buf && len > 0) || (from && !fromlen)) return Fail(WSAEFAULT);
  size_t got = 0;
  int e = Blocking(*sock, 1, sock->receiveTimeout, [&] {
    // MSG_WAITALL is kept from the host because attempts must not wait; the loop further down does
    // that work.
    return ReceiveOnce(*sock, buf, len, flags & ~MSG_WAITALL, from, fromlen, &got);
  });
  // A datagram refused by the other side (an ICMP port-unreachable) shows as a reset, as on Windows.
  if (e == WSAECONNREFUSED && sock->type != SOCK_STREAM) e = WSAECONNRESET;
  if (e) return Fail(e);
  if ((flags & MSG_WAITALL) && sock->type == SOCK_STREAM) {
    // If 60 of 100 bytes came first, this asks for 40 at offset 60. A count of 0 means the peer
    // has finished sending, and the short total is returned. The receive time-out starts afresh
    // for each piece.
    while (got < static_cast<size_t>(len)) {
      size_t more = 0;
      e = Blocking(*sock, 1, sock->receiveTimeout, [&] {
        return host::Receive(sock->opened.fd, buf + got, len - got, flags & ~MSG_WAITALL, nullptr, nullptr, &more);
      });
      if (e) return Fail(e);
      if (more == 0) break;
      got += more;
    }
  }
  return static_cast<int>(got);
}

int WINAPI recv(SOCKET s, char* buf, int len, int flags) { return recvfrom(s, buf, len, flags, nullptr, nullptr); }

int WINAPI shutdown(SOCKET s, int how) {
  if (!Started()) return SOCKET_ERROR;
  auto sock = FindSocket(s);
  if (!sock) return SOCKET_ERROR;
  if (int e = host::Shutdown(sock->opened.fd, how)) return Fail(e);
  return 0;
}

// Follows Winsock in ignoring nfds. The sets are arrays of handles, which are merged into one poll
// entry per socket, polled, and rewritten in place to hold only the ready ones.
int WINAPI vx_ws_select(int nfds, vx_ws_fd_set* readfds, vx_ws_fd_set* writefds, vx_ws_fd_set* exceptfds,
                        const vx_ws_timeval* timeout) {
  if (!Started()) return SOCKET_ERROR;
  struct Entry {
    SOCKET s;
    std::shared_ptr<SocketObject> sock;
    int events;
  };
  std::vector<Entry> entries;
  vx_ws_fd_set* sets[3] = {readfds, writefds, exceptfds};
  for (int k = 0; k < 3; ++k) {
    if (!sets[k]) continue;
    if (sets[k]->fd_count > FD_SETSIZE) return Fail(WSAEINVAL);
    for (u_int i = 0; i < sets[k]->fd_count; ++i) {
      SOCKET s = sets[k]->fd_array[i];
      auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.s == s; });
      if (it == entries.end()) {
        auto sock = FindSocket(s);
        if (!sock) return SOCKET_ERROR;
        entries.push_back({s, std::move(sock), 0});
        it = entries.end() - 1;
      }
      // Bit 0 stands for reading, bit 1 for writing and bit 2 for exceptions, the same values
      // host::Poll reports. A socket in both readfds and writefds gets one entry with events 3.
      it->events |= 1 << k;
    }
  }
  if (entries.empty()) return Fail(WSAEINVAL);
  if (timeout && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) return Fail(WSAEINVAL);
  host::Deadline deadline = host::Deadline::max();
  if (timeout) {
    // tv_sec 2 and tv_usec 500000 give 2500 ms. Without a timeout structure the deadline stays at
    // the maximum, and the call waits until something is ready.
    std::uint64_t ms = static_cast<std::uint64_t>(timeout->tv_sec) * 1000 + static_cast<std::uint64_t>(timeout->tv_usec) / 1000;
    deadline = plat::RealDeadline64(ms);
  }
  std::vector<host::PollItem> items;
  for (const Entry& e : entries) {
    // A pending connect shows as writable when made, as an exception when refused.
    int events = e.events | (e.sock->connecting ? 2 : 0);
    items.push_back({e.sock->opened.fd, events, 0});
  }
  if (host::Poll(items.data(), items.size(), deadline) < 0) return Fail(WSAENETDOWN);
  // The sets are emptied only after the poll has succeeded, so up to that point an error leaves
  // the caller's sets as they were.
  for (int k = 0; k < 3; ++k)
    if (sets[k]) sets[k]->fd_count = 0;
  int count = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    int ready = items[i].ready;
    bool readable = ready & 1, writable = ready & 2, exceptional = false;
    if (e.sock->connecting && (ready & 2)) {
      int error = host::PendingError(e.sock->opened.fd);
      // The outcome of a connect is judged once; later calls treat the socket as an ordinary one.
      e.sock->connecting = false;
      if (error) {
        writable = false;
        exceptional = true;
        readable = false;
      }
    } else if (ready & 4) {
      exceptional = true;
    }
    // Masking with the requested events drops the write event that was added for a pending
    // connect. It also guarantees that sets[k] isn't null below, because bit k is set only from an
    // existing set.
    bool hits[3] = {readable && (e.events & 1), writable && (e.events & 2), exceptional && (e.events & 4)};
    for (int k = 0; k < 3; ++k)
      if (hits[k]) {
        // Can't run past the array: an entry is written at most once per set, and only to a set
        // that listed the socket.
        sets[k]->fd_array[sets[k]->fd_count++] = e.s;
        ++count;
      }
  }
  return count;
}

int WINAPI __WSAFDIsSet(SOCKET s, vx_ws_fd_set* set) {
  if (!set) return 0;
  // The second bound keeps the scan inside the array when fd_count holds a larger number.
  for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i)
    if (set->fd_array[i] == s) return 1;
  return 0;
}

int WINAPI ioctlsocket(SOCKET s, long cmd, ULONG* argp) {
  if (!Started()) return SOCKET_ERROR;
  auto sock = FindSocket(s);
  if (!sock) return SOCKET_ERROR;
  if (!argp) return Fail(WSAEFAULT);
  if (cmd == FIONBIO) {
    // The mode is only a flag on the object. Blocking reads it to decide whether WSAEWOULDBLOCK
    // goes back to the caller or leads to a wait.
    sock->nonBlocking = *argp != 0;
    return 0;
  }
  if (cmd == FIONREAD) {
    std::uint32_t n = 0;
    if (int e = host::Available(sock->opened.fd, &n)) return Fail(e);
    *argp = n;
    return 0;
  }
  return Fail(WSAEINVAL);
}

int WINAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  if (!Started()) return SOCKET_ERROR;
  auto sock = FindSocket(s);
  if (!sock) return SOCKET_ERROR;
  // The time-outs are kept on the object and never reach the host, since the waiting happens in
  // Blocking. A call that is already waiting keeps its old deadline.
  if (level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO)) {
    if (!optval || optlen < 4) return Fail(WSAEFAULT);
    DWORD ms;
    std::memcpy(&ms, optval, 4);
    (optname == SO_RCVTIMEO ? sock->receiveTimeout : sock->sendTimeout) = ms;
    return 0;
  }
  if (int e = host::SetOption(sock->opened.fd, level, optname, optval, optlen)) return Fail(e);
  return 0;
}

int WINAPI getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
  if (!Started()) return SOCKET_ERROR;
  auto sock = FindSocket(s);
  if (!sock) return SOCKET_ERROR;
  // These are answered from the object: the time-outs because setsockopt stored them there, and
  // the type so that it is the one the caller asked for, whatever kind of host socket lies
  // beneath.
  if (level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO || optname == SO_TYPE)) {
    if (!optval || !optlen || *optlen < 4) return Fail(WSAEFAULT);
    DWORD v = optname == SO_TYPE ? static_cast<DWORD>(sock->type)
                                 : (optname == SO_RCVTIMEO ? sock->receiveTimeout : sock->sendTimeout).load();
    std::memcpy(optval, &v, 4);
    *optlen = 4;
    return 0;
  }
  if (int e = host::GetOption(sock->opened.fd, level, optname, optval, optlen)) return Fail(e);
  return 0;
}

int WINAPI getsockname(SOCKET s, sockaddr* name, int* namelen) {
  if (!Started()) return SOCKET_ERROR;
  auto sock = FindSocket(s);
  if (!sock) return SOCKET_ERROR;
  if (int e = host::LocalName(sock->opened.fd, name, namelen)) return Fail(e);
  // An unbound socket has no name on Windows (the host reports port 0).
  if (sock->type != SOCK_RAW && reinterpret_cast<const sockaddr_in*>(name)->sin_port == 0) return Fail(WSAEINVAL);
  return 0;
}

int WINAPI getpeername(SOCKET s, sockaddr* name, int* namelen) {
  if (!Started()) return SOCKET_ERROR;
  auto sock = FindSocket(s);
  if (!sock) return SOCKET_ERROR;
  if (int e = host::PeerName(sock->opened.fd, name, namelen)) return Fail(e);
  // connect may have dialled a device's loopback port in place of the address it was given, so the
  // host's answer passes through MapDeviceSender before the caller sees it.
  MapDeviceSender(name, namelen, sock->type == SOCK_STREAM);
  return 0;
}

// ---- Overlapped receives ---------------------------------------------------------------------

namespace {

// Spreads one received datagram over the caller's buffers.
int ReceiveInto(SocketObject& s, const std::vector<WSABUF>& buffers, sockaddr* from, int* fromLength, size_t* count) {
  // A single buffer is filled directly, without a copy. Several need one combined buffer first,
  // because a datagram has to be taken in a single receive.
  if (buffers.size() == 1) return ReceiveOnce(s, buffers[0].buf, buffers[0].len, 0, from, fromLength, count);
  size_t total = 0;
  for (const WSABUF& b : buffers) total += b.len;
  std::vector<char> data(total);
  size_t got = 0;
  int e = ReceiveOnce(s, data.data(), data.size(), 0, from, fromLength, &got);
  if (e && e != WSAEMSGSIZE) return e;
  size_t at = 0;
  for (const WSABUF& b : buffers) {
    // With buffers of 4 and 10 bytes and a 9-byte datagram, this copies 4 and then 5. Once the
    // data runs out n is 0 and the remaining buffers stay untouched.
    size_t n = std::min<size_t>(b.len, got - at);
    std::memcpy(b.buf, data.data() + at, n);
    at += n;
  }
  *count = got;
  return e;
}

// The count is written before the status, and the release store publishes both: whoever reads a
// final status with acquire also sees its count. The event comes last, so a woken waiter finds the
// status already set.
void Complete(LPWSAOVERLAPPED ov, int error, size_t count) {
  ov->InternalHigh = count;
  __atomic_store_n(&ov->Internal, static_cast<ULONG_PTR>(error), __ATOMIC_RELEASE);
  if (ov->hEvent) SetEvent(ov->hEvent);
}

}  // namespace

int WINAPI WSARecvFrom(SOCKET s, LPWSABUF lpBuffers, DWORD dwBufferCount, LPDWORD lpNumberOfBytesRecvd,
                       LPDWORD lpFlags, sockaddr* lpFrom, LPINT lpFromlen, LPWSAOVERLAPPED lpOverlapped,
                       LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine) {
  if (!Started()) return SOCKET_ERROR;
  auto sock = FindSocket(s);
  if (!sock) return SOCKET_ERROR;
  if (!lpBuffers || dwBufferCount == 0 || !lpFlags || (lpFrom && !lpFromlen)) return Fail(WSAEFAULT);
  // Completion routines need alertable waits that deliver them; the machine's threads have none.
  if (lpCompletionRoutine) return Fail(WSAEINVAL);
  // The descriptors are copied because a pending receive outlives the call, and the caller's array
  // may not. The memory they point to, lpFrom, lpFromlen and the overlapped structure must stay
  // valid until completion.
  std::vector<WSABUF> buffers(lpBuffers, lpBuffers + dwBufferCount);
  for (const WSABUF& b : buffers)
    if (!b.buf && b.len) return Fail(WSAEFAULT);
  *lpFlags = 0;
  size_t got = 0;
  if (!lpOverlapped) {
    if (!lpNumberOfBytesRecvd) return Fail(WSAEFAULT);
    int e = Blocking(*sock, 1, sock->receiveTimeout, [&] { return ReceiveInto(*sock, buffers, lpFrom, lpFromlen, &got); });
    *lpNumberOfBytesRecvd = static_cast<DWORD>(got);
    return e ? Fail(e) : 0;
  }
  // Reset before the first attempt. Done later, it could wipe out the signal that Complete gives
  // for this very receive.
  if (lpOverlapped->hEvent) ResetEvent(lpOverlapped->hEvent);
  int e = ReceiveInto(*sock, buffers, lpFrom, lpFromlen, &got);
  // Data that is already there completes the receive at once, but the overlapped structure and
  // event are still filled in, so callers can collect the result the same way in both cases.
  if (e != WSAEWOULDBLOCK) {
    Complete(lpOverlapped, e, got);
    if (lpNumberOfBytesRecvd) *lpNumberOfBytesRecvd = static_cast<DWORD>(got);
    return e ? Fail(e) : 0;
  }
  // The pending mark has to be in place before the thread starts, or it could overwrite a result
  // the thread has already stored.
  __atomic_store_n(&lpOverlapped->Internal, kStatusPending, __ATOMIC_RELEASE);
  lpOverlapped->InternalHigh = 0;
  std::lock_guard lock(sock->pendingMutex);
  SocketObject* raw = sock.get();
  sock->pending.emplace_back([raw, buffers, lpFrom, lpFromlen, lpOverlapped] {
    // The socket outlives this thread: its Abort joins it before the object goes.
    for (;;) {
      // Waits without a deadline: the receive time-out governs blocking calls only, so a pending
      // receive ends with data, an error or the closing of the socket.
      int w = host::Wait(raw->opened, 1, host::Deadline::max());
      if (w < 0 || raw->closed) {
        Complete(lpOverlapped, WSA_OPERATION_ABORTED, 0);
        return;
      }
      size_t n = 0;
      int r = ReceiveInto(*raw, buffers, lpFrom, lpFromlen, &n);
      // Another receive may have taken the data between the wait and this attempt, so the thread
      // goes back to waiting.
      if (r == WSAEWOULDBLOCK) continue;
      Complete(lpOverlapped, r, n);
      return;
    }
  });
  // Not a failure: SOCKET_ERROR with WSA_IO_PENDING tells the caller that the result will come
  // through the overlapped structure.
  return Fail(WSA_IO_PENDING);
}

int WINAPI WSARecv(SOCKET s, LPWSABUF lpBuffers, DWORD dwBufferCount, LPDWORD lpNumberOfBytesRecvd, LPDWORD lpFlags,
                   LPWSAOVERLAPPED lpOverlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine) {
  return WSARecvFrom(s, lpBuffers, dwBufferCount, lpNumberOfBytesRecvd, lpFlags, nullptr, nullptr, lpOverlapped,
                     lpCompletionRoutine);
}

BOOL WINAPI WSAGetOverlappedResult(SOCKET s, LPWSAOVERLAPPED lpOverlapped, LPDWORD lpcbTransfer, BOOL fWait,
                                   LPDWORD lpdwFlags) {
  if (!Started()) return FALSE;
  auto sock = FindSocket(s);
  if (!sock) return FALSE;
  if (!lpOverlapped || !lpcbTransfer || !lpdwFlags) {
    WSASetLastError(WSAEFAULT);
    return FALSE;
  }
  // The acquire load pairs with the release store in Complete, so InternalHigh, read further down,
  // belongs to this status.
  ULONG_PTR status = __atomic_load_n(&lpOverlapped->Internal, __ATOMIC_ACQUIRE);
  if (status == kStatusPending) {
    if (!fWait) {
      WSASetLastError(WSA_IO_INCOMPLETE);
      return FALSE;
    }
    // The status decides, not the event: after each wake-up it is read again. Without an event
    // there is nothing to wait on, and the call fails with WSA_INVALID_HANDLE.
    while ((status = __atomic_load_n(&lpOverlapped->Internal, __ATOMIC_ACQUIRE)) == kStatusPending)
      if (!lpOverlapped->hEvent || WaitForSingleObject(lpOverlapped->hEvent, INFINITE) != WAIT_OBJECT_0) {
        WSASetLastError(WSA_INVALID_HANDLE);
        return FALSE;
      }
  }
  *lpcbTransfer = static_cast<DWORD>(lpOverlapped->InternalHigh);
  *lpdwFlags = 0;
  // The count has been handed over before this test, so a receive that ended with WSAEMSGSIZE
  // still tells how many bytes were delivered.
  if (status != 0) {
    WSASetLastError(static_cast<int>(status));
    return FALSE;
  }
  return TRUE;
}

// Manual-reset and initially unsignalled, so a completion stays visible to every waiter until
// WSARecvFrom or the caller resets the event.
WSAEVENT WINAPI WSACreateEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }
BOOL WINAPI WSACloseEvent(WSAEVENT hEvent) { return CloseHandle(hEvent); }
BOOL WINAPI WSASetEvent(WSAEVENT hEvent) { return SetEvent(hEvent); }
BOOL WINAPI WSAResetEvent(WSAEVENT hEvent) { return ResetEvent(hEvent); }

DWORD WINAPI WSAWaitForMultipleEvents(DWORD cEvents, const WSAEVENT* lphEvents, BOOL fWaitAll, DWORD dwTimeout,
                                      BOOL fAlertable) {
  // The arguments are checked here to give Winsock's own error code. The wait's result can be
  // returned as it is, because the WSA_WAIT values equal the Win32 ones.
  if (cEvents == 0 || cEvents > WSA_MAXIMUM_WAIT_EVENTS || !lphEvents) {
    WSASetLastError(WSA_INVALID_PARAMETER);
    return WSA_WAIT_FAILED;
  }
  return WaitForMultipleObjectsEx(cEvents, lphEvents, fWaitAll, dwTimeout, fAlertable);
}

// ---- Protocols -------------------------------------------------------------------------------

int WINAPI WSAEnumProtocolsW(LPINT lpiProtocols, LPWSAPROTOCOL_INFOW lpProtocolBuffer, LPDWORD lpdwBufferLength) {
  if (!Started()) return SOCKET_ERROR;
  if (!lpdwBufferLength) return Fail(WSAEFAULT);
  struct Kind {
    int family, type, protocol, maxOffset;
    DWORD flags, messageSize;
    const char* name;
  };
  constexpr DWORD kStream = XP1_GUARANTEED_DELIVERY | XP1_GUARANTEED_ORDER | XP1_GRACEFUL_CLOSE | XP1_IFS_HANDLES;
  constexpr DWORD kDatagram = XP1_CONNECTIONLESS | XP1_MESSAGE_ORIENTED | XP1_SUPPORT_BROADCAST |
                              XP1_SUPPORT_MULTIPOINT | XP1_IFS_HANDLES;
  const Kind kinds[] = {
      {AF_INET, SOCK_STREAM, IPPROTO_TCP, 0, kStream, 0, "MSAFD Tcpip [TCP/IP]"},
      {AF_INET, SOCK_DGRAM, IPPROTO_UDP, 0, kDatagram, 65467, "MSAFD Tcpip [UDP/IP]"},
      {AF_INET, SOCK_RAW, 0, 255, kDatagram, 32768, "MSAFD Tcpip [RAW/IP]"},
      {AF_INET6, SOCK_STREAM, IPPROTO_TCP, 0, kStream, 0, "MSAFD Tcpip [TCP/IPv6]"},
      {AF_INET6, SOCK_DGRAM, IPPROTO_UDP, 0, kDatagram, 65467, "MSAFD Tcpip [UDP/IPv6]"},
      {AF_INET6, SOCK_RAW, 0, 255, kDatagram, 32768, "MSAFD Tcpip [RAW/IPv6]"},
  };
  std::vector<WSAPROTOCOL_INFOW> out;
  DWORD id = 1001;
  for (const Kind& k : kinds) {
    // The id advances before an entry can be skipped, so each protocol keeps its number whatever
    // is filtered out: the IPv4 stream entry is 1002 and the IPv6 raw entry 1007, if present.
    ++id;
    if (k.family == AF_INET6 && !Ipv6Enabled()) continue;
    if (lpiProtocols) {
      bool wanted = false;
      // The caller's list ends with a zero. An entry matches a range of protocols: TCP and UDP
      // only their own number, raw sockets 0 to 255. Asking for {IPPROTO_TCP, 0} therefore returns
      // the stream and the raw entries.
      for (const int* p = lpiProtocols; *p; ++p)
        if (*p >= k.protocol && *p <= k.protocol + k.maxOffset) wanted = true;
      if (!wanted) continue;
    }
    WSAPROTOCOL_INFOW info{};
    info.dwServiceFlags1 = k.flags;
    info.dwCatalogEntryId = id;
    info.ProtocolChain.ChainLen = 1;
    info.iVersion = 2;
    info.iAddressFamily = k.family;
    info.iMaxSockAddr = info.iMinSockAddr = k.family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    info.iSocketType = k.type;
    info.iProtocol = k.protocol;
    info.iProtocolMaxOffset = k.maxOffset;
    info.dwMessageSize = k.messageSize;
    // The structure starts zeroed, so the copied name is already terminated.
    for (size_t i = 0; k.name[i] && i < WSAPROTOCOL_LEN; ++i) info.szProtocol[i] = static_cast<WCHAR>(k.name[i]);
    out.push_back(info);
  }
  DWORD needed = static_cast<DWORD>(out.size() * sizeof(WSAPROTOCOL_INFOW));
  // The usual two-step call: the first, with no buffer or a small one, fails with WSAENOBUFS but
  // stores the size needed, and the second passes a buffer of that size.
  if (!lpProtocolBuffer || *lpdwBufferLength < needed) {
    *lpdwBufferLength = needed;
    return Fail(WSAENOBUFS);
  }
  if (!out.empty()) std::memcpy(lpProtocolBuffer, out.data(), needed);
  *lpdwBufferLength = needed;
  return static_cast<int>(out.size());
}

// Swaps the two bytes, so port 80 (0x0050) becomes 0x5000. Swapping twice restores the value,
// which is why ntohs can simply call this.
u_short WINAPI htons(u_short v) { return static_cast<u_short>((v >> 8) | (v << 8)); }
u_short WINAPI ntohs(u_short v) { return htons(v); }
ULONG WINAPI htonl(ULONG v) { return __builtin_bswap32(v); }
ULONG WINAPI ntohl(ULONG v) { return __builtin_bswap32(v); }

}  // extern "C"

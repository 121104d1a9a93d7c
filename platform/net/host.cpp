// The host's sockets in Winsock's terms.
#include "platform/net/host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace plat::net::host {
namespace {

// Windows' numbers, restated here because this file cannot see the Winsock header.
constexpr int kAfInet = 2, kAfInet6 = 23;
constexpr int kSockStream = 1, kSockDgram = 2, kSockRaw = 3;
// The level numbers are Windows' and can differ from the host's, so they go through kOptions and
// are not handed to setsockopt directly.
constexpr int kSolSocket = 0xffff, kIpprotoIp = 0, kIpprotoTcp = 6, kIpprotoIpv6 = 41;
constexpr int kMsgOob = 1, kMsgPeek = 2, kMsgDontRoute = 4, kMsgWaitAll = 8;

constexpr int WSAEINTR = 10004, WSAEBADF = 10009, WSAEACCES = 10013, WSAEFAULT = 10014,
              WSAEINVAL = 10022, WSAEMFILE = 10024, WSAEWOULDBLOCK = 10035,
              WSAEALREADY = 10037, WSAENOTSOCK = 10038, WSAEDESTADDRREQ = 10039, WSAEMSGSIZE = 10040,
              WSAEPROTOTYPE = 10041, WSAENOPROTOOPT = 10042, WSAEPROTONOSUPPORT = 10043,
              WSAESOCKTNOSUPPORT = 10044, WSAEOPNOTSUPP = 10045, WSAEAFNOSUPPORT = 10047,
              WSAEADDRINUSE = 10048, WSAEADDRNOTAVAIL = 10049, WSAENETDOWN = 10050,
              WSAENETUNREACH = 10051, WSAENETRESET = 10052, WSAECONNABORTED = 10053,
              WSAECONNRESET = 10054, WSAENOBUFS = 10055, WSAEISCONN = 10056, WSAENOTCONN = 10057,
              WSAESHUTDOWN = 10058, WSAETIMEDOUT = 10060, WSAECONNREFUSED = 10061,
              WSAEHOSTDOWN = 10064, WSAEHOSTUNREACH = 10065;

// Zero maps to zero, so a pending-error value of "none" passes through. An unlisted error becomes
// WSAEINVAL and so cannot be taken for success.
int FromErrno(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    // On Linux EWOULDBLOCK is the same number as EAGAIN, so this one case covers both.
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEWOULDBLOCK;  // a non-blocking connect under way
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // EPIPE is what a write to a closed stream gives here, since HostFlags turns the signal off.
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// Must be called right after the failing call, before another system call can change errno.
int Err() { return FromErrno(errno); }

int HostFamily(int family) {
  if (family == kAfInet) return AF_INET;
  if (family == kAfInet6) return AF_INET6;
  return -1;
}

// Windows and the host lay socket addresses out alike; only the family number differs.
bool ToHost(const void* address, int length, sockaddr_storage* out, socklen_t* outLength) {
  // Two bytes are the least that hold a family number, and the upper bound keeps the memcpy below
  // within *out.
  if (!address || length < 2 || static_cast<size_t>(length) > sizeof(sockaddr_storage)) return false;
  std::memset(out, 0, sizeof *out);
  std::memcpy(out, address, length);
  std::uint16_t family;
  std::memcpy(&family, address, 2);
  int host = HostFamily(family);
  if (host == AF_INET && length < static_cast<int>(sizeof(sockaddr_in))) return false;
  if (host == AF_INET6 && length < static_cast<int>(sizeof(sockaddr_in6))) return false;
  // Family 0 stays AF_UNSPEC, which connect uses to dissolve a datagram socket's association. An
  // unknown family becomes 0xffff, and refusing it is left to the host call.
  if (host < 0) host = family == 0 ? AF_UNSPEC : 0xffff;
  // The copy above brought in Windows' number, so the family has to be overwritten after it: 23
  // becomes the host's AF_INET6.
  out->ss_family = static_cast<sa_family_t>(host);
  *outLength = host == AF_INET ? sizeof(sockaddr_in) : host == AF_INET6 ? sizeof(sockaddr_in6) : length;
  return true;
}

// Copies a host address out in the Windows layout; WSAEFAULT when the caller's room is too small.
int FromHost(const sockaddr_storage& in, socklen_t inLength, void* address, int* length) {
  // A caller that doesn't want the address passes null and gets success. LocalName and PeerName,
  // where the address is the whole point, test for null themselves.
  if (!address || !length) return 0;
  int needed = static_cast<int>(inLength);
  // Nothing is written in this case, neither the address nor *length.
  if (*length < needed) return WSAEFAULT;
  std::uint16_t family = in.ss_family == AF_INET ? kAfInet : in.ss_family == AF_INET6 ? kAfInet6 : in.ss_family;
  std::memcpy(address, &in, needed);
  std::memcpy(address, &family, 2);
  *length = needed;
  return 0;
}

// MSG_DONTWAIT keeps each transfer from blocking, as waiting is left to Wait and Poll.
// MSG_NOSIGNAL makes a write to a closed stream fail with EPIPE where SIGPIPE could end the
// process. The caller has to test *error before it uses the result.
int HostFlags(int flags, int* error) {
  int out = MSG_DONTWAIT | MSG_NOSIGNAL;
  // kMsgWaitAll passes this check but adds no host flag, so a receive returns what has arrived so
  // far.
  if (flags & ~(kMsgOob | kMsgPeek | kMsgDontRoute | kMsgWaitAll)) *error = WSAEOPNOTSUPP;
  if (flags & kMsgOob) out |= MSG_OOB;
  if (flags & kMsgPeek) out |= MSG_PEEK;
  if (flags & kMsgDontRoute) out |= MSG_DONTROUTE;
  return out;
}

// The bits are this layer's own: 1 is readable, 2 writable, 4 exceptional. Hang-up and error need
// no request, because poll reports them anyway.
short PollEvents(int events) {
  short out = 0;
  if (events & 1) out |= POLLIN;
  if (events & 2) out |= POLLOUT;
  if (events & 4) out |= POLLPRI;
  return out;
}

// A hang-up or an error counts as readable and writable, so the waiting caller goes on to its next
// socket call and gets the end of stream or the error there.
int ReadyEvents(short revents) {
  int out = 0;
  if (revents & (POLLIN | POLLHUP | POLLERR)) out |= 1;
  if (revents & (POLLOUT | POLLERR | POLLHUP)) out |= 2;
  if (revents & (POLLPRI | POLLERR)) out |= 4;
  return out;
}

// Milliseconds to the deadline for one poll, in slices so that a far deadline never overflows.
int SliceMs(Deadline deadline) {
  if (deadline == Deadline::max()) return 1000;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) return 0;
  // duration_cast cuts the fraction off, so 1 is added: with 5.7 ms left it gives 5 and the slice
  // is 6, and poll doesn't return just before the deadline. With an hour left the slice is 1000
  // and the caller loops.
  return static_cast<int>(std::min<long long>(left + 1, 1000));
}

// One row pairs a Windows level and name with the host's. It suits options whose value is a plain
// int on both sides; linger, which is a record, is handled apart in SetOption and GetOption.
struct Option {
  int level, name;  // Windows'
  int hostLevel, hostName;
};
constexpr Option kOptions[] = {
    {kSolSocket, 0x0001, SOL_SOCKET, SO_DEBUG},      {kSolSocket, 0x0002, SOL_SOCKET, SO_ACCEPTCONN},
    {kSolSocket, 0x0004, SOL_SOCKET, SO_REUSEADDR},  {kSolSocket, 0x0008, SOL_SOCKET, SO_KEEPALIVE},
    {kSolSocket, 0x0010, SOL_SOCKET, SO_DONTROUTE},  {kSolSocket, 0x0020, SOL_SOCKET, SO_BROADCAST},
    {kSolSocket, 0x0100, SOL_SOCKET, SO_OOBINLINE},  {kSolSocket, 0x1001, SOL_SOCKET, SO_SNDBUF},
    {kSolSocket, 0x1002, SOL_SOCKET, SO_RCVBUF},     {kSolSocket, 0x1007, SOL_SOCKET, SO_ERROR},
    {kIpprotoIp, 2, IPPROTO_IP, IP_HDRINCL},         {kIpprotoIp, 3, IPPROTO_IP, IP_TOS},
    {kIpprotoIp, 4, IPPROTO_IP, IP_TTL},             {kIpprotoIp, 10, IPPROTO_IP, IP_MULTICAST_TTL},
    {kIpprotoIp, 11, IPPROTO_IP, IP_MULTICAST_LOOP}, {kIpprotoTcp, 1, IPPROTO_TCP, TCP_NODELAY},
    {kIpprotoIpv6, 4, IPPROTO_IPV6, IPV6_UNICAST_HOPS}, {kIpprotoIpv6, 10, IPPROTO_IPV6, IPV6_MULTICAST_HOPS},
    {kIpprotoIpv6, 27, IPPROTO_IPV6, IPV6_V6ONLY},
};

// Null means that the option has no counterpart in the table, which the callers report as
// WSAENOPROTOOPT.
const Option* FindOption(int level, int name) {
  for (const Option& o : kOptions)
    if (o.level == level && o.name == name) return &o;
  return nullptr;
}

}  // namespace

// Makes two descriptors, the socket and an eventfd that Wake uses to interrupt a Wait. *out is
// written only when both exist; on failure nothing stays open.
int Open(int family, int type, int protocol, Opened* out) {
  int hostFamily = HostFamily(family);
  if (hostFamily < 0) return WSAEAFNOSUPPORT;
  int hostType = type == kSockStream ? SOCK_STREAM : type == kSockDgram ? SOCK_DGRAM : type == kSockRaw ? SOCK_RAW : -1;
  if (hostType < 0) return WSAESOCKTNOSUPPORT;
  // The socket is non-blocking whatever the program asked for, since a blocking call could not be
  // ended by Wake. CLOEXEC keeps it out of programs started with exec.
  int fd = ::socket(hostFamily, hostType | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  bool icmpDatagram = false;
  // Only a refusal for lack of rights, and only for ICMP or ICMPv6, leads to the second attempt.
  // Other raw protocols keep the first error.
  if (fd < 0 && hostType == SOCK_RAW && (errno == EPERM || errno == EACCES) &&
      ((hostFamily == AF_INET && protocol == IPPROTO_ICMP) || (hostFamily == AF_INET6 && protocol == IPPROTO_ICMPV6))) {
    // Without the host's raw-socket right, an ICMP echo socket of the host does the same work.
    fd = ::socket(hostFamily, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    // Tells the holder of the socket that it got the datagram kind and not a raw one.
    icmpDatagram = fd >= 0;
  }
  if (fd < 0) {
    if (errno == EPROTONOSUPPORT && hostType == SOCK_STREAM) return WSAEPROTONOSUPPORT;
    return Err();
  }
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    // The error is taken before close, which may change errno.
    int e = Err();
    ::close(fd);
    return e;
  }
  out->fd = fd;
  out->wake = wake;
  out->icmpDatagram = icmpDatagram;
  return 0;
}

// The descriptors are not reset in s, so call this once for each socket: a second call could close
// a descriptor that has since been given the same number.
void Close(const Opened& s) {
  if (s.fd >= 0) ::close(s.fd);
  if (s.wake >= 0) ::close(s.wake);
}

void Wake(const Opened& s) {
  std::uint64_t one = 1;
  // Adds 1 to the eventfd's counter, which makes it readable. None of the functions here reads it
  // back, so every later Wait on this socket ends at once too. A failed write is deliberately
  // ignored.
  if (s.wake >= 0) (void)!::write(s.wake, &one, sizeof one);
}

int Bind(int fd, const void* address, int length) {
  sockaddr_storage a;
  socklen_t len;
  if (!ToHost(address, length, &a, &len)) return WSAEFAULT;
  return ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 ? 0 : Err();
}

// The socket is non-blocking, so a TCP connect normally returns WSAEWOULDBLOCK while it is under
// way. Its outcome is known once the socket is writable, and PendingError then gives it.
int Connect(int fd, const void* address, int length) {
  sockaddr_storage a;
  socklen_t len;
  if (!ToHost(address, length, &a, &len)) return WSAEFAULT;
  return ::connect(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 ? 0 : Err();
}

int Listen(int fd, int backlog) { return ::listen(fd, backlog) == 0 ? 0 : Err(); }

int Accept(int fd, void* address, int* length, Opened* out) {
  sockaddr_storage a;
  socklen_t len = sizeof a;
  // On Linux an accepted socket doesn't inherit the listener's non-blocking state, so both flags
  // are given again.
  int c = ::accept4(fd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (c < 0) return Err();
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    int e = Err();
    ::close(c);
    return e;
  }
  // The connection has already left the listen queue at this point. If the caller's buffer is too
  // small for the peer's address, it is closed along with its eventfd and WSAEFAULT is returned.
  if (int e = FromHost(a, len, address, length)) {
    ::close(c);
    ::close(wake);
    return e;
  }
  out->fd = c;
  out->wake = wake;
  return 0;
}

// Reading SO_ERROR also clears it in the host, so an error is reported once.
int PendingError(int fd) {
  int e = 0;
  socklen_t len = sizeof e;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) return Err();
  return FromErrno(e);
}

// *count is set only on success and can be less than size on a stream, where the host takes what
// fits its buffer. WSAEWOULDBLOCK means that it took nothing.
int Send(int fd, const void* data, size_t size, int flags, const void* to, int toLength, size_t* count) {
  int error = 0;
  int hostFlags = HostFlags(flags, &error);
  if (error) return error;
  ssize_t n;
  if (to) {
    sockaddr_storage a;
    socklen_t len;
    if (!ToHost(to, toLength, &a, &len)) return WSAEFAULT;
    n = ::sendto(fd, data, size, hostFlags, reinterpret_cast<sockaddr*>(&a), len);
  } else {
    n = ::send(fd, data, size, hostFlags);
  }
  if (n < 0) return Err();
  *count = static_cast<size_t>(n);
  return 0;
}

// On a stream, success with *count 0 and a non-empty buffer means that the peer has closed its
// side.
int Receive(int fd, void* data, size_t size, int flags, void* from, int* fromLength, size_t* count) {
  int error = 0;
  int hostFlags = HostFlags(flags, &error);
  if (error) return error;
  sockaddr_storage a;
  socklen_t len = sizeof a;
  std::memset(&a, 0, sizeof a);
  int type = 0;
  socklen_t typeLen = sizeof type;
  ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen);
  // A datagram larger than the buffer is cut and reported, as Windows does, with WSAEMSGSIZE.
  if (type != SOCK_STREAM) hostFlags |= MSG_TRUNC;
  // With MSG_TRUNC n is the datagram's full length, not the bytes copied. A 150-byte datagram in a
  // 100-byte buffer gives n = 150, so *count becomes 100 and the result is WSAEMSGSIZE. Streams
  // are left out because there the flag discards data.
  ssize_t n = ::recvfrom(fd, data, size, hostFlags, reinterpret_cast<sockaddr*>(&a), &len);
  if (n < 0) return Err();
  // A connected stream gives no sender, so len is 0 and the caller's address stays untouched.
  if (from && fromLength && len > 0)
    if (int e = FromHost(a, len, from, fromLength)) return e;
  // The one error that still sets *count, because the buffer does hold the first part of the
  // datagram.
  if (type != SOCK_STREAM && static_cast<size_t>(n) > size) {
    *count = size;
    return WSAEMSGSIZE;
  }
  *count = static_cast<size_t>(n);
  return 0;
}

int Shutdown(int fd, int how) {
  int h = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : how == 2 ? SHUT_RDWR : -1;
  if (h < 0) return WSAEINVAL;
  return ::shutdown(fd, h) == 0 ? 0 : Err();
}

// Returns the ready bits, 0 once the deadline has passed, or -1 when Wake was called or poll
// failed.
int Wait(const Opened& s, int events, Deadline deadline) {
  for (;;) {
    pollfd p[2] = {{s.fd, PollEvents(events), 0}, {s.wake, POLLIN, 0}};
    int slice = SliceMs(deadline);
    int n = ::poll(p, 2, slice);
    // A signal is no reason to give up: with EINTR control falls to the deadline check and polls
    // again.
    if (n < 0 && errno != EINTR) return -1;
    if (n > 0) {
      // Tested before the socket, so a wake-up wins even when data is ready at the same moment.
      if (p[1].revents) return -1;
      // Bit 4 passes even when it wasn't asked for, so an error shows as such. Waiting for 2,
      // POLLERR gives 7 & 6 = 6; waiting for 1, a plain hang-up gives 3 & 5 = 1.
      if (int ready = ReadyEvents(p[0].revents) & (events | 4)) return ready;
    }
    // Checked after the poll, so a deadline already in the past still gets one look at the socket.
    // Without a deadline the loop runs on in slices of one second.
    if (slice == 0 || (deadline != Deadline::max() && std::chrono::steady_clock::now() >= deadline)) return 0;
  }
}

// Returns how many items are ready, 0 at the deadline or -1 when poll fails. It watches no
// eventfd, so Wake doesn't end it.
int Poll(PollItem* items, size_t count, Deadline deadline) {
  std::vector<pollfd> p(count);
  for (;;) {
    for (size_t i = 0; i < count; ++i) p[i] = {items[i].fd, PollEvents(items[i].events), 0};
    int slice = SliceMs(deadline);
    int n = ::poll(p.data(), p.size(), slice);
    if (n < 0 && errno != EINTR) return -1;
    int ready = 0;
    for (size_t i = 0; i < count; ++i) {
      // Written on every pass, so no value from an earlier one remains. It isn't masked by the
      // item's events: an error on an item that asked only for 1 shows as 7.
      items[i].ready = n > 0 ? ReadyEvents(p[i].revents) : 0;
      if (items[i].ready) ++ready;
    }
    if (ready) return ready;
    if (slice == 0 || (deadline != Deadline::max() && std::chrono::steady_clock::now() >= deadline)) return 0;
  }
}

// Windows' linger record is two 16-bit halves; SO_DONTLINGER is a BOOL for the first of them.
constexpr int kSoLinger = 0x0080, kSoDontLinger = ~0x0080;

// Linger is converted by hand, and the rest goes through kOptions. The value is widened to an int,
// since that is what the host expects for the options listed there.
int SetOption(int fd, int level, int name, const void* value, int length) {
  if (level == kSolSocket && (name == kSoLinger || name == kSoDontLinger)) {
    if (!value || length < (name == kSoLinger ? 4 : 1)) return WSAEFAULT;
    ::linger l{};
    socklen_t len = sizeof l;
    // The current record is read first because SO_DONTLINGER changes only the switch: the stored
    // time has to survive the write below.
    if (::getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &len) != 0) return Err();
    if (name == kSoLinger) {
      // The halves are the switch and the time in seconds: {1, 5} turns lingering on for 5
      // seconds.
      std::uint16_t halves[2];
      std::memcpy(halves, value, 4);
      l.l_onoff = halves[0] != 0;
      l.l_linger = halves[1];
    } else {
      int v = 0;
      if (length >= 4) std::memcpy(&v, value, 4);
      else v = *static_cast<const unsigned char*>(value);
      // The sense is reversed: a nonzero "don't linger" turns lingering off.
      l.l_onoff = v == 0;
    }
    return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : Err();
  }
  const Option* o = FindOption(level, name);
  if (!o) return WSAENOPROTOOPT;
  if (!value || length < 1) return WSAEFAULT;
  int v = 0;
  // Windows reads a BOOL option from a single byte too.
  if (length >= 4) std::memcpy(&v, value, 4);
  else v = *static_cast<const unsigned char*>(value);
  return ::setsockopt(fd, o->hostLevel, o->hostName, &v, sizeof v) == 0 ? 0 : Err();
}

int GetOption(int fd, int level, int name, void* value, int* length) {
  if (level == kSolSocket && (name == kSoLinger || name == kSoDontLinger)) {
    // Both forms answer with exactly four bytes, two halves or one int, so any larger buffer is
    // accepted and *length is set to 4.
    if (!value || !length || *length < 4) return WSAEFAULT;
    ::linger l{};
    socklen_t len = sizeof l;
    if (::getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &len) != 0) return Err();
    if (name == kSoLinger) {
      std::uint16_t halves[2] = {static_cast<std::uint16_t>(l.l_onoff ? 1 : 0), static_cast<std::uint16_t>(l.l_linger)};
      std::memcpy(value, halves, 4);
    } else {
      // Reversed as in SetOption: lingering on reads as 0.
      int v = l.l_onoff ? 0 : 1;
      std::memcpy(value, &v, 4);
    }
    *length = 4;
    return 0;
  }
  const Option* o = FindOption(level, name);
  if (!o) return WSAENOPROTOOPT;
  if (!value || !length || *length < 4) return WSAEFAULT;
  int v = 0;
  socklen_t len = sizeof v;
  if (::getsockopt(fd, o->hostLevel, o->hostName, &v, &len) != 0) return Err();
  // The value is itself a host error number here, so it needs the same translation as a return
  // code. The other options are copied as they are.
  if (o->hostName == SO_ERROR && o->hostLevel == SOL_SOCKET) v = FromErrno(v);
  std::memcpy(value, &v, 4);
  *length = 4;
  return 0;
}

int LocalName(int fd, void* address, int* length) {
  sockaddr_storage a;
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return Err();
  // Checked after the host call, so the socket's own error comes first.
  if (!address || !length) return WSAEFAULT;
  return FromHost(a, len, address, length);
}

int PeerName(int fd, void* address, int* length) {
  sockaddr_storage a;
  socklen_t len = sizeof a;
  // A socket that isn't connected fails here with WSAENOTCONN, even when the caller passed null
  // pointers.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return Err();
  if (!address || !length) return WSAEFAULT;
  return FromHost(a, len, address, length);
}

// For a stream this is the number of unread bytes; for a UDP socket on Linux it is the size of the
// next datagram, not the sum of all that wait.
int Available(int fd, std::uint32_t* bytes) {
  int n = 0;
  if (::ioctl(fd, FIONREAD, &n) != 0) return Err();
  *bytes = static_cast<std::uint32_t>(n);
  return 0;
}

// bytes needs room for 4 or 16 bytes by family. inet_pton is strict: it wants all four decimal
// parts, so "10.1" fails, and it returns 1 only for a text it accepts in full.
bool TextToAddress(int family, const char* text, void* bytes) {
  int host = HostFamily(family);
  return host >= 0 && ::inet_pton(host, text, bytes) == 1;
}

// Also false when text is too small. 16 chars hold any IPv4 text and 46 any IPv6 text, terminator
// included.
bool AddressToText(int family, const void* bytes, char* text, size_t size) {
  int host = HostFamily(family);
  return host >= 0 && ::inet_ntop(host, bytes, text, static_cast<socklen_t>(size)) != nullptr;
}

}  // namespace plat::net::host

// ICMP echo requests of the IP helper, over the host's ICMP sockets.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/net/config.h"
#include "platform/net/devices.h"
#include "platform/net/host.h"
#include "plat/clock.h"
#include "plat/handles.h"
#include "win/iphlp.h"
#include "win/kernel.h"

namespace {

// Sends one ICMP echo request and blocks the calling thread until the matching reply or the
// deadline, for IPv4 and IPv6. A handle from the create calls holds just an address family and a
// running sequence number; each send opens its own host socket and closes it on return. A send
// checks its arguments, turns the address of a simulated device into a loopback one, refuses
// outside targets unless they are allowed, then reads packets until one carries its sequence
// number. The reply goes to the start of the caller's buffer with the echoed data behind it, and
// the parse calls look at its status.
class IcmpObject : public plat::KernelObject {
 public:
  explicit IcmpObject(int family) : family(family) {}
  const char* Kind() const override { return "Icmp"; }
  // Fixed at creation. Each send function refuses a handle of the other family, because it builds
  // packets and addresses for its own.
  int family;
  // Raised before use, so the first request on a handle carries 1; it wraps from 65535 to 0.
  // Replies are matched on it.
  std::uint16_t sequence = 0;
};

// One's complement sum over big-endian 16-bit words, inverted. The checksum field must still be
// zero when this runs. A request without data, id 1 and sequence 1 sums to 0x0800 + 0 + 1 + 1 =
// 0x0802, which gives 0xf7fd.
std::uint16_t Checksum(const std::uint8_t* data, size_t size) {
  std::uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += (data[i] << 8) | data[i + 1];
  // An odd last byte counts as the high half of a word padded with zero. The loop after it folds
  // the carries back into the low 16 bits.
  if (size & 1) sum += data[size - 1] << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// Zero is the number of replies, so a send can report an error and return in one statement.
DWORD Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

extern "C" {

HANDLE WINAPI IcmpCreateFile() { return plat::InsertHandle(std::make_shared<IcmpObject>(AF_INET)); }

HANDLE WINAPI Icmp6CreateFile() {
  // Icmp6SendEcho2 does not ask for this setting itself; it relies on the refusal here.
  if (!plat::net::Ipv6Enabled()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  return plat::InsertHandle(std::make_shared<IcmpObject>(AF_INET6));
}

BOOL WINAPI IcmpCloseHandle(HANDLE IcmpHandle) {
  // The type check comes first, so a handle of some other kind of object is not removed through
  // this call.
  if (!plat::ReferenceHandleAs<IcmpObject>(IcmpHandle)) return FALSE;
  return plat::RemoveHandle(IcmpHandle);
}

DWORD WINAPI IcmpSendEcho2(HANDLE IcmpHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                           IPAddr DestinationAddress, LPVOID RequestData, WORD RequestSize,
                           PIP_OPTION_INFORMATION RequestOptions, LPVOID ReplyBuffer, DWORD ReplySize, DWORD Timeout) {
  auto icmp = plat::ReferenceHandleAs<IcmpObject>(IcmpHandle);
  if (!icmp) return 0;
  if (icmp->family != AF_INET) return Fail(ERROR_INVALID_PARAMETER);
  // The echo completes before the call returns, so there is no later moment to signal an event or
  // run a routine.
  if (Event || ApcRoutine) return Fail(ERROR_NOT_SUPPORTED);
  if (!ReplyBuffer || (!RequestData && RequestSize)) return Fail(ERROR_INVALID_PARAMETER);
  // Room for the reply structure, the echoed data and 8 bytes more. The check also keeps the later
  // subtraction of the structure size from ReplySize from wrapping below zero.
  if (ReplySize < sizeof(ICMP_ECHO_REPLY) + RequestSize + 8u) return Fail(IP_BUF_TOO_SMALL);
  std::uint32_t dest = ntohl(DestinationAddress);
  if (dest == 0 || dest == 0xffffffffu) return Fail(ERROR_INVALID_PARAMETER);
  // A device of the simulated network answers from the loopback address it serves on.
  plat::net::Device device;
  IPAddr echoTo = DestinationAddress;
  // Only the packet's target changes; DestinationAddress is kept for the reply. The 127 network
  // needs no permission for external traffic.
  if (plat::net::FindDeviceV4(dest, &device)) echoTo = htonl(device.host);
  else if ((dest >> 24) != 127 && !plat::net::ExternalAllowed()) return Fail(IP_DEST_NET_UNREACHABLE);

  plat::net::host::Opened s;
  // A host that grants no ICMP socket at all leaves the machine without echo.
  if (plat::net::host::Open(AF_INET, SOCK_RAW, IPPROTO_ICMP, &s)) return Fail(IP_GENERAL_FAILURE);
  // Closes the socket on every return below. It is declared after the successful open, so a failed
  // open closes nothing.
  struct Closer {
    plat::net::host::Opened& s;
    ~Closer() { plat::net::host::Close(s); }
  } closer{s};
  // A TTL of 0 means the host's default stays in force.
  if (RequestOptions && RequestOptions->Ttl) {
    int ttl = RequestOptions->Ttl;
    plat::net::host::SetOption(s.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
  }
  // Only the low 16 bits fit the field: process 70000 sends 4464.
  std::uint16_t id = static_cast<std::uint16_t>(GetCurrentProcessId());
  std::uint16_t seq = ++icmp->sequence;
  std::vector<std::uint8_t> request(8 + RequestSize);
  request[0] = 8;  // echo request
  request[4] = static_cast<std::uint8_t>(id >> 8);
  request[5] = static_cast<std::uint8_t>(id);
  request[6] = static_cast<std::uint8_t>(seq >> 8);
  request[7] = static_cast<std::uint8_t>(seq);
  if (RequestSize) std::memcpy(request.data() + 8, RequestData, RequestSize);
  // Must follow the filling of all other bytes, while bytes 2 and 3 are still zero.
  std::uint16_t sum = Checksum(request.data(), request.size());
  request[2] = static_cast<std::uint8_t>(sum >> 8);
  request[3] = static_cast<std::uint8_t>(sum);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = echoTo;
  size_t sent = 0;
  std::uint64_t start = plat::ClockMilliseconds();
  if (int e = plat::net::host::Send(s.fd, request.data(), request.size(), 0, &to, sizeof to, &sent))
    return Fail(e == WSAENETUNREACH ? IP_DEST_NET_UNREACHABLE : IP_GENERAL_FAILURE);

  // A timeout of 0 is raised to 1, so the wait has some time to run. The deadline is set once,
  // outside the loop, and unrelated packets cannot extend it.
  auto deadline = plat::RealDeadline(Timeout ? Timeout : 1);
  std::vector<std::uint8_t> packet(65536);
  for (;;) {
    int w = plat::net::host::Wait(s, 1, deadline);
    // A wait that was woken (-1) is reported as a timeout too.
    if (w <= 0) return Fail(IP_REQ_TIMED_OUT);
    sockaddr_in from{};
    int fromLength = sizeof from;
    size_t got = 0;
    int e = plat::net::host::Receive(s.fd, packet.data(), packet.size(), 0, &from, &fromLength, &got);
    if (e == WSAEWOULDBLOCK) continue;
    if (e) return Fail(IP_GENERAL_FAILURE);
    // A raw socket sees the IPv4 header (and on loopback our own request too).
    size_t at = 0;
    // These stand in the reply when the socket delivers no IPv4 header to read them from.
    UCHAR ttl = 64, tos = 0;
    if (!s.icmpDatagram) {
      if (got < 20 || (packet[0] >> 4) != 4) continue;
      // The low nibble counts 32-bit words: a first byte of 0x45 puts the ICMP header at 5 * 4 =
      // 20.
      at = (packet[0] & 0x0f) * 4u;
      ttl = packet[8];
      tos = packet[1];
    }
    // Type 0 is an echo reply, which drops our own request of type 8. The sender is compared with
    // echoTo because a device answers from its loopback address.
    if (got < at + 8 || packet[at] != 0 || from.sin_addr.s_addr != echoTo) continue;
    std::uint16_t replySeq = static_cast<std::uint16_t>((packet[at + 6] << 8) | packet[at + 7]);
    std::uint16_t replyId = static_cast<std::uint16_t>((packet[at + 4] << 8) | packet[at + 5]);
    // The identifier is compared on true raw sockets only, since the host may put its own in
    // requests sent through an unprivileged ICMP socket.
    if (replySeq != seq || (!s.icmpDatagram && replyId != id)) continue;
    // Data that does not fit behind the structure is cut off.
    size_t dataSize = std::min<size_t>(got - at - 8, ReplySize - sizeof(ICMP_ECHO_REPLY));
    auto* reply = static_cast<ICMP_ECHO_REPLY*>(ReplyBuffer);
    std::memset(reply, 0, sizeof *reply);
    // The address the caller asked for, even when a loopback address answered.
    reply->Address = DestinationAddress;
    reply->Status = IP_SUCCESS;
    reply->RoundTripTime = static_cast<ULONG>(plat::ClockMilliseconds() - start);
    reply->DataSize = static_cast<USHORT>(dataSize);
    reply->Data = reinterpret_cast<BYTE*>(ReplyBuffer) + sizeof(ICMP_ECHO_REPLY);
    std::memcpy(reply->Data, packet.data() + at + 8, dataSize);
    reply->Options.Ttl = ttl;
    reply->Options.Tos = tos;
    return 1;
  }
}

DWORD WINAPI IcmpSendEcho(HANDLE IcmpHandle, IPAddr DestinationAddress, LPVOID RequestData, WORD RequestSize,
                          PIP_OPTION_INFORMATION RequestOptions, LPVOID ReplyBuffer, DWORD ReplySize, DWORD Timeout) {
  return IcmpSendEcho2(IcmpHandle, nullptr, nullptr, nullptr, DestinationAddress, RequestData, RequestSize,
                       RequestOptions, ReplyBuffer, ReplySize, Timeout);
}

// The send functions write at most one reply, so the count is 1 or 0. The buffer is left
// unchanged.
DWORD WINAPI IcmpParseReplies(LPVOID ReplyBuffer, DWORD ReplySize) {
  if (!ReplyBuffer || ReplySize < sizeof(ICMP_ECHO_REPLY)) return 0;
  return static_cast<ICMP_ECHO_REPLY*>(ReplyBuffer)->Status == IP_SUCCESS ? 1 : 0;
}

DWORD WINAPI Icmp6SendEcho2(HANDLE IcmpHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                            sockaddr_in6* SourceAddress, sockaddr_in6* DestinationAddress, LPVOID RequestData,
                            WORD RequestSize, PIP_OPTION_INFORMATION RequestOptions, LPVOID ReplyBuffer,
                            DWORD ReplySize, DWORD Timeout) {
  auto icmp = plat::ReferenceHandleAs<IcmpObject>(IcmpHandle);
  if (!icmp) return 0;
  if (icmp->family != AF_INET6) return Fail(ERROR_INVALID_PARAMETER);
  if (Event || ApcRoutine) return Fail(ERROR_NOT_SUPPORTED);
  if (!DestinationAddress || !ReplyBuffer || (!RequestData && RequestSize)) return Fail(ERROR_INVALID_PARAMETER);
  if (ReplySize < sizeof(ICMPV6_ECHO_REPLY) + RequestSize + 8u) return Fail(IP_BUF_TOO_SMALL);
  static const std::uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // A copy, so that redirecting to the loopback leaves the caller's structure alone.
  sockaddr_in6 to = *DestinationAddress;
  to.sin6_family = AF_INET6;
  to.sin6_port = 0;
  plat::net::Device device;
  bool toDevice = plat::net::FindDeviceV6(to.sin6_addr.u.Byte, &device);
  if (toDevice) {
    std::memcpy(to.sin6_addr.u.Byte, loopback, 16);
    // A scope given for the device's address has no meaning for ::1.
    to.sin6_scope_id = 0;
  } else if (std::memcmp(to.sin6_addr.u.Byte, loopback, 16) != 0 && !plat::net::ExternalAllowed()) {
    return Fail(IP_DEST_NET_UNREACHABLE);
  }

  plat::net::host::Opened s;
  if (plat::net::host::Open(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6, &s)) return Fail(IP_GENERAL_FAILURE);
  struct Closer {
    plat::net::host::Opened& s;
    ~Closer() { plat::net::host::Close(s); }
  } closer{s};
  // The bind must precede the send for the request to leave from the chosen source address.
  if (SourceAddress) {
    sockaddr_in6 from = *SourceAddress;
    from.sin6_family = AF_INET6;
    from.sin6_port = 0;
    if (plat::net::host::Bind(s.fd, &from, sizeof from)) return Fail(IP_BAD_ROUTE);
  }
  if (RequestOptions && RequestOptions->Ttl) {
    int hops = RequestOptions->Ttl;
    plat::net::host::SetOption(s.fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops);
  }
  std::uint16_t id = static_cast<std::uint16_t>(GetCurrentProcessId());
  std::uint16_t seq = ++icmp->sequence;
  // The host fills in the ICMPv6 checksum over its pseudo-header.
  std::vector<std::uint8_t> request(8 + RequestSize);
  request[0] = 128;  // echo request
  request[4] = static_cast<std::uint8_t>(id >> 8);
  request[5] = static_cast<std::uint8_t>(id);
  request[6] = static_cast<std::uint8_t>(seq >> 8);
  request[7] = static_cast<std::uint8_t>(seq);
  if (RequestSize) std::memcpy(request.data() + 8, RequestData, RequestSize);
  size_t sent = 0;
  std::uint64_t start = plat::ClockMilliseconds();
  if (int e = plat::net::host::Send(s.fd, request.data(), request.size(), 0, &to, sizeof to, &sent))
    return Fail(e == WSAENETUNREACH ? IP_DEST_NET_UNREACHABLE : IP_GENERAL_FAILURE);
  auto deadline = plat::RealDeadline(Timeout ? Timeout : 1);
  std::vector<std::uint8_t> packet(65536);
  for (;;) {
    int w = plat::net::host::Wait(s, 1, deadline);
    if (w <= 0) return Fail(IP_REQ_TIMED_OUT);
    sockaddr_in6 from{};
    int fromLength = sizeof from;
    size_t got = 0;
    int e = plat::net::host::Receive(s.fd, packet.data(), packet.size(), 0, &from, &fromLength, &got);
    if (e == WSAEWOULDBLOCK) continue;
    if (e) return Fail(IP_GENERAL_FAILURE);
    // Raw IPv6 sockets deliver no IP header, so the ICMPv6 header starts at byte 0 on both kinds
    // of socket.
    if (got < 8 || packet[0] != 129) continue;  // echo replies only
    std::uint16_t replySeq = static_cast<std::uint16_t>((packet[6] << 8) | packet[7]);
    std::uint16_t replyId = static_cast<std::uint16_t>((packet[4] << 8) | packet[5]);
    if (replySeq != seq || (!s.icmpDatagram && replyId != id)) continue;
    auto* reply = static_cast<ICMPV6_ECHO_REPLY*>(ReplyBuffer);
    std::memset(reply, 0, sizeof *reply);
    // A device's reply comes from ::1, so the address and scope the caller asked for are put back.
    // Otherwise the actual sender is reported.
    std::memcpy(reply->Address.sin6_addr, toDevice ? DestinationAddress->sin6_addr.u.Byte : from.sin6_addr.u.Byte, 16);
    reply->Address.sin6_scope_id = toDevice ? DestinationAddress->sin6_scope_id : from.sin6_scope_id;
    reply->Status = IP_SUCCESS;
    reply->RoundTripTime = static_cast<unsigned int>(plat::ClockMilliseconds() - start);
    size_t dataSize = std::min<size_t>(got - 8, ReplySize - sizeof(ICMPV6_ECHO_REPLY));
    std::memcpy(static_cast<BYTE*>(ReplyBuffer) + sizeof(ICMPV6_ECHO_REPLY), packet.data() + 8, dataSize);
    return 1;
  }
}

DWORD WINAPI Icmp6ParseReplies(LPVOID ReplyBuffer, DWORD ReplySize) {
  if (!ReplyBuffer || ReplySize < sizeof(ICMPV6_ECHO_REPLY)) return 0;
  return static_cast<ICMPV6_ECHO_REPLY*>(ReplyBuffer)->Status == IP_SUCCESS ? 1 : 0;
}

}  // extern "C"

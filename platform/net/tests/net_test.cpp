// Windows Sockets and the IP helper on the simulated machine, over loopback only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "win/iphlp.h"
#include "win/kernel.h"
#include "win/winsock.h"

namespace {

// Gives each test a started Winsock. Tests about start-up itself use TEST with a TempMachine
// instead, because here one WSAStartup is already outstanding.
class NetTest : public plat::MachineTest {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can assume that start-up
  // succeeded.
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }

  // Takes the port in host order and stores port and address in network order. Port 0 asks bind to
  // choose a free one.
  static sockaddr_in Loopback(USHORT port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  // Returns the port in host order. It also works for a socket that was never bound explicitly but
  // has sent a datagram, since sending assigns a port. EXPECT is used because the ASSERT macros
  // need a function returning void.
  static USHORT PortOf(SOCKET s) {
    sockaddr_in a{};
    int len = sizeof a;
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    return ntohs(a.sin_port);
  }
  // A socket bound to 127.0.0.1 on a free port.
  static SOCKET Bound(int type, USHORT* port) {
    // The caller owns the returned socket and closes it. Binding to port 0 and reading the result
    // back avoids fixed ports, which could clash with other programs on the host.
    SOCKET s = socket(AF_INET, type, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    sockaddr_in a = Loopback(0);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    *port = PortOf(s);
    return s;
  }
};

TEST(WinsockStartup, NegotiatesTheVersion) {
  plat::TempMachine machine;
  // MAKEWORD takes the major version first. A request above 2.2 is answered with 2.2, and 1.5
  // falls back to the nearest lower version, 1.1. Nothing lies at or below 0.9, so that request
  // fails and leaves no start-up to undo.
  struct Case {
    WORD requested;
    int result;
    WORD version;
  } cases[] = {
      {MAKEWORD(2, 2), 0, MAKEWORD(2, 2)}, {MAKEWORD(2, 0), 0, MAKEWORD(2, 0)}, {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
      {MAKEWORD(3, 0), 0, MAKEWORD(2, 2)}, {MAKEWORD(1, 5), 0, MAKEWORD(1, 1)}, {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0},
  };
  for (const Case& c : cases) {
    WSADATA data{};
    EXPECT_EQ(WSAStartup(c.requested, &data), c.result) << std::hex << c.requested;
    if (c.result == 0) {
      EXPECT_EQ(data.wVersion, c.version) << std::hex << c.requested;
      // The highest supported version is reported whatever was requested.
      EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
      // Undoes this case's start-up, so the next request is negotiated from nothing.
      EXPECT_EQ(WSACleanup(), 0);
    }
  }
}

TEST(WinsockStartup, EverythingNeedsStartupFirst) {
  plat::TempMachine machine;
  // Without a start-up to balance, cleanup is itself an error and does not push a count below
  // zero.
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  addrinfo* result = nullptr;
  // getaddrinfo hands back its error as the return value; the calls around it signal failure and
  // leave the code in WSAGetLastError.
  EXPECT_EQ(getaddrinfo("127.0.0.1", "80", nullptr, &result), WSANOTINITIALISED);
  char name[64];
  EXPECT_EQ(gethostname(name, sizeof name), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  // The address conversions need no start-up.
  EXPECT_EQ(inet_addr("127.0.0.1"), htonl(INADDR_LOOPBACK));
}

// Start-ups are counted: two are made, and the socket must survive the first cleanup but not the
// second.
TEST(WinsockStartup, TheLastCleanupClosesTheSockets) {
  plat::TempMachine machine;
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  ASSERT_EQ(WSACleanup(), 0);
  EXPECT_EQ(listen(s, 1), SOCKET_ERROR);  // still open, but not bound: the call reaches the socket
  // WSAEINVAL is the answer for an unbound socket. A closed one would give WSAENOTSOCK, so this
  // code shows that the socket is still open.
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  sockaddr_in name{};
  int len = sizeof name;
  EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&name), &len), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  ASSERT_EQ(WSACleanup(), 0);
  // Winsock has to be started again before the old value is tried; otherwise closesocket would
  // fail for want of a start-up and say nothing about the socket.
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  ASSERT_EQ(WSACleanup(), 0);
}

TEST_F(NetTest, ClosedAndForeignValuesAreNoSockets) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  ASSERT_EQ(closesocket(s), 0);
  // A live handle of another kind. Should the event reuse the value of the closed socket, the
  // expectations still hold, as that value then names an event.
  HANDLE event = WSACreateEvent();
  SOCKET foreign = reinterpret_cast<SOCKET>(event);
  // Four ways not to be a socket: already closed, a handle to something else, a number never
  // handed out, and the invalid marker. closesocket must refuse the event as well, which is closed
  // by its own function afterwards.
  for (SOCKET bad : {s, foreign, static_cast<SOCKET>(0x7777770), INVALID_SOCKET}) {
    EXPECT_EQ(send(bad, "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(closesocket(bad), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  }
  WSACloseEvent(event);
}

TEST_F(NetTest, TcpEchoOverLoopback) {
  USHORT port;
  SOCKET listener = Bound(SOCK_STREAM, &port);
  // Listening begins before the client connects, so the connection can wait in the backlog even if
  // the echo thread has not reached accept.
  ASSERT_EQ(listen(listener, SOMAXCONN), 0);
  // The thread captures the locals by reference and is joined before they go away. A failed ASSERT
  // inside leaves only the lambda, not the test.
  std::thread echo([&] {
    SOCKET c = accept(listener, nullptr, nullptr);
    ASSERT_NE(c, INVALID_SOCKET);
    char buf[4096];
    int n;
    while ((n = recv(c, buf, sizeof buf, 0)) > 0) ASSERT_EQ(send(c, buf, n, 0), n);
    closesocket(c);
  });
  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in to = Loopback(port);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  BOOL on = TRUE;
  EXPECT_EQ(setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on), sizeof on), 0);
  std::string payload(30000, '\0');  // within the loopback buffers: the client reads only after sending
  // The pattern runs through all 256 byte values before it repeats, so lost or shifted data shows
  // up in the comparison.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  ASSERT_EQ(send(client, payload.data(), static_cast<int>(payload.size()), 0), static_cast<int>(payload.size()));
  std::string back(payload.size(), '\0');
  // TCP may deliver the echo in pieces; MSG_WAITALL makes one call wait for all 30000 bytes.
  ASSERT_EQ(recv(client, back.data(), static_cast<int>(back.size()), MSG_WAITALL), static_cast<int>(back.size()));
  EXPECT_EQ(back, payload);
  // Ends the echo loop: the thread's recv returns 0 and it closes its side, which in turn gives
  // the client the 0 expected below. Without this both sides would wait for each other and the
  // join would hang.
  shutdown(client, SD_SEND);
  char end;
  EXPECT_EQ(recv(client, &end, 1, 0), 0);
  echo.join();
  closesocket(client);
  closesocket(listener);
}

TEST_F(NetTest, OptionsReadBackAsSet) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  // Each option is set and read back as a DWORD. The table mixes on/off switches with options that
  // carry a number.
  struct Case {
    int level, name;
    DWORD value, expected;
  } cases[] = {
      {SOL_SOCKET, SO_REUSEADDR, 1, 1}, {SOL_SOCKET, SO_KEEPALIVE, 1, 1}, {IPPROTO_TCP, TCP_NODELAY, 1, 1},
      {IPPROTO_IP, IP_TTL, 77, 77},     {SOL_SOCKET, SO_SNDTIMEO, 1500, 1500}, {SOL_SOCKET, SO_DONTLINGER, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(setsockopt(s, c.level, c.name, reinterpret_cast<const char*>(&c.value), sizeof c.value), 0) << c.name;
    // Starts non-zero, so the SO_DONTLINGER case, which expects 0, passes only if getsockopt
    // really writes the value.
    DWORD back = 0xdead;
    int len = sizeof back;
    ASSERT_EQ(getsockopt(s, c.level, c.name, reinterpret_cast<char*>(&back), &len), 0) << c.name;
    // A switch may read back as any non-zero number, so only its truth is compared; the TTL and
    // the send timeout must match exactly.
    EXPECT_EQ(back != 0, c.expected != 0) << c.name;
    if ((c.level == IPPROTO_IP && c.name == IP_TTL) || (c.level == SOL_SOCKET && c.name == SO_SNDTIMEO)) {
      EXPECT_EQ(back, c.expected);
    }
  }
  // Linger on with 7 seconds. Both members have to survive the round trip, not just the switch.
  linger l{1, 7};
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&l), sizeof l), 0);
  linger back{};
  int len = sizeof back;
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&back), &len), 0);
  EXPECT_EQ(back.l_onoff, 1);
  EXPECT_EQ(back.l_linger, 7);
  DWORD type = 0;
  len = sizeof type;
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len), 0);
  EXPECT_EQ(type, static_cast<DWORD>(SOCK_STREAM));
  DWORD v = 1;
  // An option number that does not exist at this level.
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, 0x7777, reinterpret_cast<char*>(&v), sizeof v), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  // Two bytes are too few for a DWORD timeout, which counts as a bad buffer and not as an unknown
  // option.
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&v), 2), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  closesocket(s);
}

TEST_F(NetTest, ConnectingToAClosedPortIsRefused) {
  USHORT port;
  // Binding and closing again yields a port that was free a moment ago and has no listener.
  SOCKET gone = Bound(SOCK_STREAM, &port);
  closesocket(gone);
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to = Loopback(port);
  EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  closesocket(s);
}

TEST_F(NetTest, ARefusedDatagramShowsAsAReset) {
  USHORT port;
  SOCKET gone = Bound(SOCK_DGRAM, &port);
  closesocket(gone);
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = Loopback(port);
  // Connecting a datagram socket only fixes the peer, so it succeeds although nobody is there.
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  // The send also reports success. The host's refusal arrives afterwards and surfaces on the next
  // receive.
  ASSERT_EQ(send(s, "x", 1, 0), 1);
  // Bounds the wait, so that a refusal that never arrives fails the test with a timeout and does
  // not block it.
  DWORD timeout = 1000;
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&timeout), sizeof timeout), 0);
  char c;
  EXPECT_EQ(recv(s, &c, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  closesocket(s);
}

TEST_F(NetTest, OnlyLoopbackIsReachable) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = Loopback(9);
  // A private address outside loopback. Both connect and sendto must turn it down, since a
  // datagram socket can send without connecting first.
  to.sin_addr.s_addr = inet_addr("10.1.2.3");
  EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENETUNREACH);
  EXPECT_EQ(sendto(s, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENETUNREACH);
  closesocket(s);
}

TEST_F(NetTest, UdpReceiveTimesOutOnTheMachineClock) {
  // Receive timeouts are measured on the machine's clock, the one ClockMilliseconds reads, so the
  // clock speed set here governs how long the 5000 ms take.
  ASSERT_TRUE(plat::SetClockSpeed(1000));
  USHORT port;
  SOCKET s = Bound(SOCK_DGRAM, &port);
  DWORD timeout = 5000;
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&timeout), sizeof timeout), 0);
  DWORD read = 0;
  int len = sizeof read;
  // The timeout must read back in milliseconds, exactly as it was set.
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&read), &len), 0);
  EXPECT_EQ(read, 5000u);
  char buf[64];
  std::uint64_t before = plat::ClockMilliseconds();
  EXPECT_EQ(recv(s, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  // Only a lower bound is checked: a busy host may wake the receiver late, but never may it return
  // early.
  EXPECT_GE(plat::ClockMilliseconds() - before, 5000u);
  // The datagrams below wait as long as they need on a loaded machine.
  timeout = 0;
  // Zero means waiting without limit, so the fast clock cannot expire the receives that follow.
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&timeout), sizeof timeout), 0);

  SOCKET sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in to = Loopback(port);
  ASSERT_EQ(sendto(sender, "datagram", 8, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 8);
  sockaddr_in from{};
  int fromLen = sizeof from;
  ASSERT_EQ(recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen), 8);
  EXPECT_EQ(std::string(buf, 8), "datagram");
  EXPECT_EQ(fromLen, static_cast<int>(sizeof(sockaddr_in)));
  // sender was never bound by the test; its first sendto gave it a port, and the receiver must see
  // that same port.
  EXPECT_EQ(ntohs(from.sin_port), PortOf(sender));
  // A datagram larger than the buffer is cut and reported.
  ASSERT_EQ(sendto(sender, "0123456789", 10, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 10);
  // Ten bytes into room for four. The call fails with WSAEMSGSIZE and does not return 4, so a
  // caller can tell a cut datagram from a short one.
  EXPECT_EQ(recv(s, buf, 4, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  closesocket(sender);
  closesocket(s);
}

TEST_F(NetTest, LimitedBroadcastGoesOutOnLoopback) {
  SOCKET listener = socket(AF_INET, SOCK_DGRAM, 0);
  // The zeroed address is the wildcard and the zero port asks for a free one, so the listener
  // takes datagrams on whichever local address they arrive.
  sockaddr_in any{};
  any.sin_family = AF_INET;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  USHORT port = PortOf(listener);
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  // All bits are set, so the address is the same in either byte order and needs no htonl.
  to.sin_addr.s_addr = INADDR_BROADCAST;
  // Tried before the option is set, so that the permission check is seen to fail first and to pass
  // after the change.
  EXPECT_EQ(sendto(s, "b", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEACCES);  // SO_BROADCAST is off
  BOOL on = TRUE;
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&on), sizeof on), 0);
  ASSERT_EQ(sendto(s, "b", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 1);
  // Preset to zero, so the 'b' checked below can only come from the receive.
  char c = 0;
  EXPECT_EQ(recv(listener, &c, 1, 0), 1);
  EXPECT_EQ(c, 'b');
  closesocket(s);
  closesocket(listener);
}

TEST_F(NetTest, LinkLocalMulticastGoesOutOnLoopback) {
  // The listener binds to ::1 and joins no group. A datagram sent to the link-local group must
  // reach it all the same.
  SOCKET listener = socket(AF_INET6, SOCK_DGRAM, 0);
  sockaddr_in6 loop{};
  int len = sizeof loop;
  // An array and not a literal, because WSAStringToAddressA takes a pointer to writable text.
  char text[] = "::1";
  ASSERT_EQ(WSAStringToAddressA(text, AF_INET6, nullptr, reinterpret_cast<sockaddr*>(&loop), &len), 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&loop), sizeof loop), 0);
  // The length is both input and output, so it is set to the full size again before the next call.
  len = sizeof loop;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&loop), &len), 0);
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* group = nullptr;
  // Builds the group address together with the listener's port in one step. AI_NUMERICHOST rules
  // out a name lookup.
  ASSERT_EQ(getaddrinfo("FF02::116", std::to_string(ntohs(loop.sin6_port)).c_str(), &hints, &group), 0);
  SOCKET s = socket(AF_INET6, SOCK_DGRAM, 0);
  ASSERT_EQ(sendto(s, "slp", 3, 0, group->ai_addr, static_cast<int>(group->ai_addrlen)), 3);
  freeaddrinfo(group);
  char buf[8];
  EXPECT_EQ(recv(listener, buf, sizeof buf, 0), 3);
  // The counterpart: an address of global scope is refused, so the redirection does not extend to
  // it.
  sockaddr_in6 far{};
  len = sizeof far;
  char global[] = "[2001:db8::1]:427";
  ASSERT_EQ(WSAStringToAddressA(global, AF_INET6, nullptr, reinterpret_cast<sockaddr*>(&far), &len), 0);
  EXPECT_EQ(sendto(s, "x", 1, 0, reinterpret_cast<sockaddr*>(&far), sizeof far), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENETUNREACH);
  closesocket(s);
  closesocket(listener);
}

TEST_F(NetTest, SelectReportsReadableWritableAndRefused) {
  USHORT port;
  SOCKET s = Bound(SOCK_DGRAM, &port);
  fd_set read;
  FD_ZERO(&read);
  FD_SET(s, &read);
  // A zero timeout makes select poll. With nothing to read it returns 0 and empties the set.
  timeval zero{0, 0};
  EXPECT_EQ(select(0, &read, nullptr, nullptr, &zero), 0);
  EXPECT_EQ(read.fd_count, 0u);
  SOCKET sender = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = Loopback(port);
  ASSERT_EQ(sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 1);
  // The set was emptied by the previous select, so the socket must be added again.
  FD_SET(s, &read);
  fd_set write;
  FD_ZERO(&write);
  FD_SET(sender, &write);
  // One second is room for the datagram to arrive; select returns as soon as something is ready.
  timeval second{1, 0};
  // The result counts ready sockets over all the sets: one readable plus one writable. The first
  // argument is ignored by Winsock.
  EXPECT_EQ(select(0, &read, &write, nullptr, &second), 2);
  EXPECT_TRUE(FD_ISSET(s, &read));
  EXPECT_TRUE(FD_ISSET(sender, &write));

  // A refused non-blocking connect shows in the exception set.
  USHORT closedPort;
  SOCKET gone = Bound(SOCK_STREAM, &closedPort);
  closesocket(gone);
  SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
  ULONG nonBlocking = 1;
  ASSERT_EQ(ioctlsocket(c, FIONBIO, &nonBlocking), 0);
  sockaddr_in dead = Loopback(closedPort);
  // On loopback the refusal may arrive during the call or later. Both outcomes are accepted, and
  // the select part applies only while the connect is still under way.
  int r = connect(c, reinterpret_cast<sockaddr*>(&dead), sizeof dead);
  if (r == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
    fd_set w, e;
    FD_ZERO(&w);
    FD_ZERO(&e);
    FD_SET(c, &w);
    FD_SET(c, &e);
    // Exactly one entry is ready. The failed connect belongs in the exception set and must not
    // make the socket look writable.
    EXPECT_EQ(select(0, nullptr, &w, &e, &second), 1);
    EXPECT_FALSE(FD_ISSET(c, &w));
    EXPECT_TRUE(FD_ISSET(c, &e));
  } else {
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  }
  // Winsock refuses a select without a single socket, where other systems would use it as a sleep.
  fd_set none;
  FD_ZERO(&none);
  EXPECT_EQ(select(0, &none, nullptr, nullptr, &zero), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  for (SOCKET x : {s, sender, c}) closesocket(x);
}

TEST_F(NetTest, GetAddrInfoForms) {
  // Names are resolved from the machine's settings: printer1 from this host list and office-pc
  // from the computer name, which also shows that the lookup ignores case.
  ASSERT_TRUE(plat::SetMachineSetting("net.hosts", "printer1=127.0.0.9"));
  ASSERT_TRUE(plat::SetMachineSetting("computer.name", "OFFICE-PC"));
  // Successful rows compare the first result as text, where port 0 is left out: service "0" gives
  // a bare 127.0.0.9. Without a node, AI_PASSIVE selects the wildcard for a server and its absence
  // selects loopback for a client. The failing rows each have a different cause, among them a name
  // under AI_NUMERICHOST and an IPv6 literal asked for as IPv4.
  struct Case {
    const char* node;
    const char* service;
    int family, flags;
    int result;
    int resultFamily;
    const char* text;  // the first result as text
  } cases[] = {
      {"127.0.0.1", "9100", AF_UNSPEC, 0, 0, AF_INET, "127.0.0.1:9100"},
      {"::1", "427", AF_INET6, 0, 0, AF_INET6, "[::1]:427"},
      {"fe80::1%4", nullptr, AF_UNSPEC, AI_NUMERICHOST, 0, AF_INET6, "fe80::1%4"},
      {"localhost", "http", AF_INET, 0, 0, AF_INET, "127.0.0.1:80"},
      {"printer1", "0", AF_INET, 0, 0, AF_INET, "127.0.0.9"},
      {"office-pc", nullptr, AF_INET, 0, 0, AF_INET, "127.0.0.1"},
      {nullptr, "161", AF_INET, AI_PASSIVE, 0, AF_INET, "0.0.0.0:161"},
      {nullptr, "161", AF_INET, 0, 0, AF_INET, "127.0.0.1:161"},
      {"localhost", nullptr, AF_UNSPEC, AI_NUMERICHOST, EAI_NONAME, 0, nullptr},
      {"printer.example", nullptr, AF_INET, 0, WSAHOST_NOT_FOUND, 0, nullptr},
      {"127.0.0.1", "no-such-service", AF_INET, 0, EAI_SERVICE, 0, nullptr},
      {"127.0.0.1", nullptr, 99, 0, EAI_FAMILY, 0, nullptr},
      {"::1", nullptr, AF_INET, 0, EAI_NONAME, 0, nullptr},
      {nullptr, nullptr, AF_UNSPEC, 0, EAI_NONAME, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.node ? c.node : "(null)") + " " + (c.service ? c.service : "(null)"));
    addrinfo hints{};
    hints.ai_family = c.family;
    hints.ai_flags = c.flags;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    ASSERT_EQ(getaddrinfo(c.node, c.service, &hints, &result), c.result);
    if (c.result) {
      // A failure must leave no list behind, so there is nothing to free on this path.
      EXPECT_EQ(result, nullptr);
      continue;
    }
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->ai_family, c.resultFamily);
    EXPECT_EQ(result->ai_socktype, SOCK_STREAM);
    char text[80];
    DWORD len = sizeof text;
    // Going through the text form checks family, address, scope and port in a single comparison.
    ASSERT_EQ(WSAAddressToStringA(result->ai_addr, static_cast<DWORD>(result->ai_addrlen), nullptr, text, &len), 0);
    EXPECT_STREQ(text, c.text);
    freeaddrinfo(result);
  }
  // The wide variant, with no hints at all; the port shows that the service text was read.
  ADDRINFOW* wide = nullptr;
  ASSERT_EQ(GetAddrInfoW(u"127.0.0.1", u"515", nullptr, &wide), 0);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(wide->ai_addr)->sin_port), 515);
  FreeAddrInfoW(wide);
}

TEST_F(NetTest, StringToAddressForms) {
  // The accepted forms are converted back, so the last column shows the canonical spelling. In
  // 0x7f.1 the last part fills the three remaining bytes, giving 127.0.0.1. Brackets without a
  // port are dropped, while a port brings them back. Refusals include a port above 65535, two "::"
  // groups and text of the other family.
  struct Case {
    const char* text;
    int family;
    bool ok;
    const char* back;  // WSAAddressToStringA of the result
  } cases[] = {
      {"192.168.1.1", AF_INET, true, "192.168.1.1"},
      {"010.001.000.255", AF_INET, true, "8.1.0.255"},  // leading zeros are octal
      {"1.2.3.4:9100", AF_INET, true, "1.2.3.4:9100"},
      {"0x7f.1", AF_INET, true, "127.0.0.1"},
      {"10..100.200", AF_INET, false, nullptr},
      {"1.2.3.4.5", AF_INET, false, nullptr},
      {"256.1.1.1", AF_INET, false, nullptr},
      {"1.2.3.4:70000", AF_INET, false, nullptr},
      {"", AF_INET, false, nullptr},
      {"fe80::1", AF_INET6, true, "fe80::1"},
      {"fe80::1%3", AF_INET6, true, "fe80::1%3"},
      {"[fe80::1]", AF_INET6, true, "fe80::1"},
      {"[fe80::1%3]:427", AF_INET6, true, "[fe80::1%3]:427"},
      {"::ffff:10.0.0.1", AF_INET6, true, "::ffff:10.0.0.1"},
      {"1:2:3:4:5:6:7", AF_INET6, false, nullptr},
      {"1::2::3", AF_INET6, false, nullptr},
      {"[fe80::1", AF_INET6, false, nullptr},
      {"192.168.1.1", AF_INET6, false, nullptr},
      {"fe80::1", AF_INET, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sockaddr_storage a{};
    int len = sizeof a;
    // A copy is needed because the call takes writable text.
    std::string text = c.text;
    int r = WSAStringToAddressA(text.data(), c.family, nullptr, reinterpret_cast<sockaddr*>(&a), &len);
    if (!c.ok) {
      EXPECT_EQ(r, SOCKET_ERROR);
      // Malformed text of every kind in the table gives the same code.
      EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
      continue;
    }
    ASSERT_EQ(r, 0);
    // The sizes of sockaddr_in and sockaddr_in6; len went in as the larger sockaddr_storage and
    // must come back as what was used.
    EXPECT_EQ(len, c.family == AF_INET ? 16 : 28);
    char back[80];
    DWORD backLen = sizeof back;
    ASSERT_EQ(WSAAddressToStringA(reinterpret_cast<sockaddr*>(&a), len, nullptr, back, &backLen), 0);
    EXPECT_STREQ(back, c.back);
    // The reported length includes the terminating zero.
    EXPECT_EQ(backLen, std::strlen(c.back) + 1);
  }
  // Too little room: WSAEFAULT with the size needed, for the address and for the text.
  sockaddr_in small{};
  // Half of a sockaddr_in. The call must refuse it and put the needed 16 into len.
  int len = 8;
  char v4[] = "127.0.0.1";
  EXPECT_EQ(WSAStringToAddressA(v4, AF_INET, nullptr, reinterpret_cast<sockaddr*>(&small), &len), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(len, 16);
  sockaddr_in6 six{};
  len = sizeof six;
  WCHAR wide[] = u"::1";
  ASSERT_EQ(WSAStringToAddressW(wide, AF_INET6, nullptr, reinterpret_cast<sockaddr*>(&six), &len), 0);
  // "::1" needs three characters and the terminator, so 4 is reported. The wide call counts
  // characters, not bytes.
  WCHAR out[2];
  DWORD outLen = 2;
  EXPECT_EQ(WSAAddressToStringW(reinterpret_cast<sockaddr*>(&six), sizeof six, nullptr, out, &outLen), SOCKET_ERROR);
  EXPECT_EQ(outLen, 4u);
  WCHAR full[8];
  outLen = 8;
  ASSERT_EQ(WSAAddressToStringW(reinterpret_cast<sockaddr*>(&six), sizeof six, nullptr, full, &outLen), 0);
  EXPECT_EQ(std::u16string(full), u"::1");
}

TEST(WinsockText, InetAddrAndNtoa) {
  struct Case {
    const char* text;
    ULONG value;  // host order; INADDR_NONE for a refusal
  } cases[] = {
      {"127.0.0.1", 0x7f000001u}, {"10.1", 0x0a000001u}, {"10.1.2", 0x0a010002u}, {"0x0A.0.0.010", 0x0a000008u},
      {"3232235777", 0xc0a80101u}, {"1.2.3.256", INADDR_NONE}, {"1.2.3.4.5", INADDR_NONE}, {"a.b.c.d", INADDR_NONE},
      {"", INADDR_NONE}, {"1..2", INADDR_NONE}, {"09.1.1.1", INADDR_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(ntohl(inet_addr(c.text)), c.value) << c.text;
  in_addr a;
  a.s_addr = htonl(0xc0a80001u);
  EXPECT_STREQ(inet_ntoa(a), "192.168.0.1");
  unsigned char six[16];
  // inet_pton tells three outcomes apart: 1 for success, 0 for text that does not fit the family,
  // and SOCKET_ERROR for an unknown family. The two failing calls must leave six alone, because
  // inet_ntop reads it afterwards.
  EXPECT_EQ(inet_pton(AF_INET6, "fe80::1", six), 1);
  EXPECT_EQ(inet_pton(AF_INET, "fe80::1", six), 0);
  EXPECT_EQ(inet_pton(99, "1.2.3.4", six), SOCKET_ERROR);
  char text[INET6_ADDRSTRLEN];
  EXPECT_STREQ(inet_ntop(AF_INET6, six, text, sizeof text), "fe80::1");
  // Three bytes cannot hold "fe80::1" and its terminator, so a null pointer comes back in place of
  // cut text.
  EXPECT_EQ(inet_ntop(AF_INET6, six, text, 3), nullptr);
}

TEST_F(NetTest, HostNameAndItsAddresses) {
  ASSERT_TRUE(plat::SetMachineSetting("computer.name", "OFFICE-PC"));
  char name[128];
  ASSERT_EQ(gethostname(name, sizeof name), 0);
  EXPECT_STREQ(name, "OFFICE-PC");
  // "OFFICE-PC" needs ten bytes with its terminator, so five are too few.
  EXPECT_EQ(gethostname(name, 5), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  // On a machine without a configured address its own name leads to loopback. The result is not
  // freed, as gethostbyname keeps ownership of it.
  hostent* h = gethostbyname(name);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->h_addrtype, AF_INET);
  EXPECT_STREQ(inet_ntoa(*reinterpret_cast<in_addr*>(h->h_addr_list[0])), "127.0.0.1");
  // Once an address is configured, the same name must resolve to it, without the prefix length.
  // The lookup is repeated because the setting changed after the first one.
  ASSERT_TRUE(plat::SetMachineSetting("net.ipv4", "192.168.5.20/24"));
  h = gethostbyname(name);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(inet_ntoa(*reinterpret_cast<in_addr*>(h->h_addr_list[0])), "192.168.5.20");
  EXPECT_EQ(gethostbyname("nowhere.example"), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
}

TEST_F(NetTest, RawSocketsAreForAdministrators) {
  // Membership in Users alone takes away the administrator rights that a raw socket demands.
  ASSERT_TRUE(plat::SetMachineSetting("user.groups", "Users:enabled"));
  EXPECT_EQ(socket(AF_INET, SOCK_RAW, IPPROTO_ICMP), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEACCES);
}

// An echo request to 127.0.0.1 through a raw ICMP socket, its answer taken by an overlapped
// receive with an event, as the installer's ping does it.
TEST_F(NetTest, RawIcmpEchoWithOverlappedReceive) {
  SOCKET s = WSASocketW(AF_INET, SOCK_RAW, IPPROTO_ICMP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  // Whether ICMP sockets can be opened depends on the host's permissions, so a refusal skips the
  // test; any other error still fails at the next check.
  if (s == INVALID_SOCKET && WSAGetLastError() == WSAEACCES) GTEST_SKIP() << "the host gives no ICMP sockets";
  ASSERT_NE(s, INVALID_SOCKET);
  int ttl = 128;
  EXPECT_EQ(setsockopt(s, IPPROTO_IP, IP_TTL, reinterpret_cast<char*>(&ttl), sizeof ttl), 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  char reply[1024];
  // The buffer, the sender's address, its length and the overlapped record are in use until the
  // receive completes, so they all live as long as the test body.
  WSABUF buf{sizeof reply, reply};
  DWORD flags = 0, got = 0;
  sockaddr_in from{};
  int fromLen = sizeof from;
  WSAOVERLAPPED ov{};
  ov.hEvent = WSACreateEvent();
  // The receive is posted before the request is sent, so the answer finds it waiting. It may
  // complete at once or stay pending, and both are accepted.
  int r = WSARecvFrom(s, &buf, 1, &got, &flags, reinterpret_cast<sockaddr*>(&from), &fromLen, &ov, nullptr);
  ASSERT_TRUE(r == 0 || WSAGetLastError() == WSA_IO_PENDING);
  // Type 8 is an echo request with code 0, followed by two zero checksum bytes, the identifier
  // 0x1234 and sequence number 1.
  unsigned char echo[40] = {8, 0, 0, 0, 0x12, 0x34, 0, 1};
  std::memset(echo + 8, 0x45, 32);
  // The Internet checksum: 16-bit words are added, carries are folded back in and the result is
  // inverted. Here the sum is 0x46E85, which folds to 0x6E89 and inverts to 0x9176. The checksum
  // bytes must still be zero while adding.
  std::uint32_t sum = 0;
  for (int i = 0; i < 40; i += 2) sum += (echo[i] << 8) | echo[i + 1];
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  echo[2] = static_cast<unsigned char>(~sum >> 8);
  echo[3] = static_cast<unsigned char>(~sum);
  sockaddr_in to = Loopback(0);
  ASSERT_EQ(sendto(s, reinterpret_cast<char*>(echo), sizeof echo, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 40);
  // The event signals completion, so the result can then be fetched without waiting.
  ASSERT_EQ(WSAWaitForMultipleEvents(1, &ov.hEvent, TRUE, 1000, FALSE), WSA_WAIT_EVENT_0);
  DWORD transferred = 0;
  ASSERT_TRUE(WSAGetOverlappedResult(s, &ov, &transferred, FALSE, &flags));
  // 20 bytes of IPv4 header and 8 of ICMP header are the least a raw receive can deliver here.
  ASSERT_GE(transferred, 28u);
  EXPECT_EQ(static_cast<unsigned char>(reply[0]), 0x45);  // the IPv4 header comes first
  // Byte 9 of the IPv4 header is the protocol number.
  EXPECT_EQ(reply[9], IPPROTO_ICMP);
  closesocket(s);
  WSACloseEvent(ov.hEvent);
}

TEST_F(NetTest, ClosingAbortsAPendingOverlappedReceive) {
  USHORT port;
  SOCKET s = Bound(SOCK_DGRAM, &port);
  char data[16];
  WSABUF buf{sizeof data, data};
  DWORD flags = 0, got = 0;
  WSAOVERLAPPED ov{};
  ov.hEvent = WSACreateEvent();
  // Nothing is sent to this port, so the receive has to stay pending until the socket is closed.
  ASSERT_EQ(WSARecv(s, &buf, 1, &got, &flags, &ov, nullptr), SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  DWORD transferred;
  // With FALSE the call does not wait; it reports that the operation is incomplete. The event is
  // checked as well, since both must agree that nothing has finished.
  EXPECT_FALSE(WSAGetOverlappedResult(s, &ov, &transferred, FALSE, &flags));
  EXPECT_EQ(WSAGetLastError(), WSA_IO_INCOMPLETE);
  EXPECT_EQ(WSAWaitForMultipleEvents(1, &ov.hEvent, FALSE, 0, FALSE), WSA_WAIT_TIMEOUT);
  ASSERT_EQ(closesocket(s), 0);
  // A wait of zero suffices because closesocket returns only after the pending receive has ended.
  // Were the completion to come later, it could write into ov and data after the test had left
  // them.
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
  // The record itself carries the outcome, so the reason can be read although the socket is gone.
  EXPECT_EQ(ov.Internal, static_cast<ULONG_PTR>(WSA_OPERATION_ABORTED));
  WSACloseEvent(ov.hEvent);
}

TEST_F(NetTest, OverlappedReceiveCompletesWithTheDatagram) {
  USHORT port;
  SOCKET s = Bound(SOCK_DGRAM, &port);
  char data[16] = {};
  WSABUF buf{sizeof data, data};
  DWORD flags = 0, got = 0;
  WSAOVERLAPPED ov{};
  ov.hEvent = WSACreateEvent();
  ASSERT_EQ(WSARecv(s, &buf, 1, &got, &flags, &ov, nullptr), SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  // The datagram is sent only once the receive is known to be pending, so the data must arrive
  // through the overlapped path.
  SOCKET sender = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = Loopback(port);
  ASSERT_EQ(sendto(sender, "late", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 4);
  DWORD transferred = 0;
  // TRUE waits for completion, so no separate wait on the event is needed before data is read.
  ASSERT_TRUE(WSAGetOverlappedResult(s, &ov, &transferred, TRUE, &flags));
  EXPECT_EQ(transferred, 4u);
  EXPECT_EQ(std::string(data, 4), "late");
  closesocket(sender);
  closesocket(s);
  WSACloseEvent(ov.hEvent);
}

TEST_F(NetTest, ProtocolsFollowTheMachineFamilies) {
  DWORD size = 0;
  // Called without a buffer to learn the size. Three entries for each of the two families make
  // six.
  EXPECT_EQ(WSAEnumProtocolsW(nullptr, nullptr, &size), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);
  EXPECT_EQ(size, 6 * sizeof(WSAPROTOCOL_INFOW));
  std::vector<WSAPROTOCOL_INFOW> infos(size / sizeof(WSAPROTOCOL_INFOW));
  ASSERT_EQ(WSAEnumProtocolsW(nullptr, infos.data(), &size), 6);
  EXPECT_EQ(infos[0].iAddressFamily, AF_INET);
  EXPECT_EQ(infos[3].iAddressFamily, AF_INET6);
  // The protocol filter is a list ended by zero.
  int tcp[] = {IPPROTO_TCP, 0};
  ASSERT_TRUE(plat::SetMachineSetting("net.ipv6", "0"));
  // size is input and output, so the room of the whole vector is stated again before the filtered
  // call.
  size = static_cast<DWORD>(infos.size() * sizeof(WSAPROTOCOL_INFOW));
  // The raw entry covers every protocol number, TCP's too.
  ASSERT_EQ(WSAEnumProtocolsW(tcp, infos.data(), &size), 2);
  EXPECT_EQ(infos[0].iProtocol, IPPROTO_TCP);
  EXPECT_EQ(infos[1].iSocketType, SOCK_RAW);
  // The switch affects new sockets too, not just the list of protocols.
  EXPECT_EQ(socket(AF_INET6, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

TEST_F(NetTest, IpAddressTableWithTheSizeProtocol) {
  ULONG size = 0;
  // The first call passes no buffer and fails on purpose, leaving the needed number of bytes in
  // size.
  ASSERT_EQ(GetIpAddrTable(nullptr, &size, TRUE), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buf(size);
  auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buf.data());
  ASSERT_EQ(GetIpAddrTable(table, &size, TRUE), static_cast<DWORD>(NO_ERROR));
  ASSERT_EQ(table->dwNumEntries, 1u);  // a fresh machine has loopback alone
  EXPECT_EQ(table->table[0].dwAddr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(table->table[0].dwMask, htonl(0xff000000u));

  // Two entries are valid. The word and the prefix length 40, beyond the 32 bits of an IPv4
  // address, are dropped without failing the rest; with loopback that makes three rows.
  ASSERT_TRUE(plat::SetMachineSetting("net.ipv4", "192.168.5.20/24, 10.0.0.3/8, bogus, 1.2.3.4/40"));
  // The buffer was sized for a single row, so the call must fail again and report the larger size.
  size = static_cast<ULONG>(buf.size());
  ASSERT_EQ(GetIpAddrTable(reinterpret_cast<MIB_IPADDRTABLE*>(buf.data()), &size, TRUE),
            static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  buf.resize(size);
  // Resizing may move the storage, so the pointer is taken anew.
  table = reinterpret_cast<MIB_IPADDRTABLE*>(buf.data());
  ASSERT_EQ(GetIpAddrTable(table, &size, TRUE), static_cast<DWORD>(NO_ERROR));
  ASSERT_EQ(table->dwNumEntries, 3u);
  const char* sorted[] = {"10.0.0.3", "127.0.0.1", "192.168.5.20"};
  for (int i = 0; i < 3; ++i) {
    in_addr a;
    a.s_addr = table->table[i].dwAddr;
    EXPECT_STREQ(inet_ntoa(a), sorted[i]);
  }
  EXPECT_EQ(table->table[0].dwIndex, 2u);
  // Without a size pointer there is nowhere to report the need, so the call is refused outright.
  EXPECT_EQ(GetIpAddrTable(table, nullptr, TRUE), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(NetTest, ForwardAndNeighbourTables) {
  ASSERT_TRUE(plat::SetMachineSetting("net.ipv4", "192.168.5.20/24"));
  // The gateway becomes the default route, whose destination is 0 and which is expected in the
  // first row.
  ASSERT_TRUE(plat::SetMachineSetting("net.gateway", "192.168.5.1"));
  ASSERT_TRUE(plat::SetMachineSetting("net.arp", "192.168.5.30=00-1B-2C-3D-4E-5F,192.168.5.31=zz"));
  ULONG size = 0;
  ASSERT_EQ(GetIpForwardTable(nullptr, &size, FALSE), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buf(size);
  auto* routes = reinterpret_cast<MIB_IPFORWARDTABLE*>(buf.data());
  ASSERT_EQ(GetIpForwardTable(routes, &size, FALSE), static_cast<DWORD>(NO_ERROR));
  ASSERT_GE(routes->dwNumEntries, 1u);
  EXPECT_EQ(routes->table[0].dwForwardDest, 0u);
  EXPECT_EQ(routes->table[0].dwForwardNextHop, inet_addr("192.168.5.1"));

  size = 0;
  ASSERT_EQ(GetIpNetTable(nullptr, &size, FALSE), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The vector is used again for the second table, so routes must not be read from here on.
  buf.assign(size, 0);
  auto* arp = reinterpret_cast<MIB_IPNETTABLE*>(buf.data());
  ASSERT_EQ(GetIpNetTable(arp, &size, FALSE), static_cast<DWORD>(NO_ERROR));
  ASSERT_EQ(arp->dwNumEntries, 1u);  // the malformed entry is left out
  EXPECT_EQ(arp->table[0].dwAddr, inet_addr("192.168.5.30"));
  EXPECT_EQ(arp->table[0].dwPhysAddrLen, 6u);
  // The last of the six bytes shows that the dash-separated text was read to its end.
  EXPECT_EQ(arp->table[0].bPhysAddr[5], 0x5f);
  // An empty table has its own code, ERROR_NO_DATA, and is not returned as a success with zero
  // rows.
  ASSERT_TRUE(plat::SetMachineSetting("net.arp", ""));
  EXPECT_EQ(GetIpNetTable(arp, &size, FALSE), static_cast<DWORD>(ERROR_NO_DATA));
}

TEST_F(NetTest, AdaptersWithTheSizeProtocol) {
  // Each row gives three settings and what the first adapter must look like. Without configured
  // addresses loopback stands alone; any usable address puts an Ethernet adapter in front of it.
  // In the third row IPv6 is off, so the configured IPv6 address does not count.
  struct Case {
    const char* ipv4;
    const char* ipv6;
    const char* ipv6Addresses;
    DWORD firstType;
    bool firstV4, firstV6;
    int firstFamily;
    int adapters;
  } cases[] = {
      {"", "1", "", IF_TYPE_SOFTWARE_LOOPBACK, true, true, AF_INET, 1},
      {"192.168.5.20/24", "1", "", IF_TYPE_ETHERNET_CSMACD, true, true, AF_INET, 2},
      {"192.168.5.20/24", "0", "fe80::5", IF_TYPE_ETHERNET_CSMACD, true, false, AF_INET, 2},
      {"", "1", "fe80::5/64", IF_TYPE_ETHERNET_CSMACD, false, true, AF_INET6, 2},  // IPv6 only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ipv4) + " ipv6=" + c.ipv6 + " " + c.ipv6Addresses);
    // All three settings are written in each pass, since values from the previous row would
    // otherwise remain.
    ASSERT_TRUE(plat::SetMachineSetting("net.ipv4", c.ipv4));
    ASSERT_TRUE(plat::SetMachineSetting("net.ipv6", c.ipv6));
    ASSERT_TRUE(plat::SetMachineSetting("net.ipv6.addresses", c.ipv6Addresses));
    ULONG size = 0;
    // This function reports a missing buffer as ERROR_BUFFER_OVERFLOW, unlike the table functions
    // with their ERROR_INSUFFICIENT_BUFFER.
    ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size), static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
    std::vector<BYTE> buf(size);
    auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data());
    ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, first, &size), static_cast<ULONG>(NO_ERROR));
    EXPECT_EQ(first->u.s.Length, sizeof(IP_ADAPTER_ADDRESSES));
    EXPECT_EQ(first->IfType, c.firstType);
    EXPECT_EQ((first->Flags & IP_ADAPTER_IPV4_ENABLED) != 0, c.firstV4);
    EXPECT_EQ((first->Flags & IP_ADAPTER_IPV6_ENABLED) != 0, c.firstV6);
    // IfIndex is the IPv4 index, so it is zero on an adapter that has IPv6 only.
    EXPECT_EQ(first->u.s.IfIndex != 0, c.firstV4);
    ASSERT_NE(first->FirstUnicastAddress, nullptr);
    EXPECT_EQ(first->FirstUnicastAddress->Address.lpSockaddr->sa_family, c.firstFamily);
    int adapters = 0;
    // The adapters are linked through Next inside buf, so the vector must outlive the walk.
    for (auto* a = first; a; a = a->Next) ++adapters;
    EXPECT_EQ(adapters, c.adapters);
  }
  ULONG size = 0;
  // A family that is neither of the two nor unspecified is an error in the argument, while a known
  // family switched off on the machine yields no data.
  EXPECT_EQ(GetAdaptersAddresses(7, 0, nullptr, nullptr, &size), static_cast<ULONG>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(plat::SetMachineSetting("net.ipv6", "0"));
  EXPECT_EQ(GetAdaptersAddresses(AF_INET6, 0, nullptr, nullptr, &size), static_cast<ULONG>(ERROR_NO_DATA));
}

// The IP helper's echo needs no administrator; only loopback answers.
TEST_F(NetTest, IcmpEchoOfTheIpHelper) {
  ASSERT_TRUE(plat::SetMachineSetting("user.groups", "Users:enabled"));
  HMODULE lib = LoadLibraryW(u"icmp.dll");
  ASSERT_NE(lib, nullptr);
  // The function is fetched by name, as a program without an import would do it. decltype supplies
  // only the signature, so the call goes through the pointer.
  auto send2 = reinterpret_cast<decltype(&IcmpSendEcho2)>(reinterpret_cast<void*>(GetProcAddress(lib, "IcmpSendEcho2")));
  ASSERT_NE(send2, nullptr);
  HANDLE icmp = IcmpCreateFile();
  ASSERT_NE(icmp, INVALID_HANDLE_VALUE);
  char request[4] = {'p', 'i', 'n', 'g'};
  // The reply buffer is read as a structure containing a pointer, hence the alignment.
  alignas(8) BYTE reply[228];
  DWORD n = send2(icmp, nullptr, nullptr, nullptr, inet_addr("127.0.0.1"), request, sizeof request, nullptr, reply,
                  sizeof reply, 5000);
  if (n == 0 && GetLastError() == IP_GENERAL_FAILURE) GTEST_SKIP() << "the host gives no ICMP sockets";
  // The return value is the number of replies, so 0 means failure and GetLastError holds the
  // reason.
  ASSERT_EQ(n, 1u);
  auto* r = reinterpret_cast<ICMP_ECHO_REPLY*>(reply);
  EXPECT_EQ(r->Status, static_cast<ULONG>(IP_SUCCESS));
  EXPECT_EQ(r->Address, inet_addr("127.0.0.1"));
  ASSERT_EQ(r->DataSize, 4);
  EXPECT_EQ(std::memcmp(r->Data, request, 4), 0);
  // Three requests that fail before any answer: a network beyond loopback, a reply buffer one byte
  // short of the structure, the 4 data bytes and the 8 extra bytes the call asks for, and the
  // wildcard as destination.
  struct Case {
    const char* address;
    DWORD size;
    DWORD error;
  } cases[] = {
      {"10.0.0.1", sizeof reply, IP_DEST_NET_UNREACHABLE},
      {"127.0.0.1", sizeof(ICMP_ECHO_REPLY) + 4 + 7, IP_BUF_TOO_SMALL},
      {"0.0.0.0", sizeof reply, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IcmpSendEcho(icmp, inet_addr(c.address), request, sizeof request, nullptr, reply, c.size, 1000), 0u)
        << c.address;
    EXPECT_EQ(GetLastError(), c.error) << c.address;
  }
  // Passing an event asks for the asynchronous form, which is turned down with ERROR_NOT_SUPPORTED
  // and not run synchronously.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(IcmpSendEcho2(icmp, event, nullptr, nullptr, inet_addr("127.0.0.1"), request, 4, nullptr, reply,
                          sizeof reply, 1000),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  CloseHandle(event);
  EXPECT_TRUE(IcmpCloseHandle(icmp));
  // A second close must fail, which shows that the first one released the handle.
  EXPECT_FALSE(IcmpCloseHandle(icmp));
  FreeLibrary(lib);
}

TEST_F(NetTest, Icmp6EchoToLoopback) {
  HANDLE icmp = Icmp6CreateFile();
  ASSERT_NE(icmp, INVALID_HANDLE_VALUE);
  // Only the family is set, leaving the source address unspecified.
  sockaddr_in6 source{};
  source.sin6_family = AF_INET6;
  sockaddr_in6 to{};
  int len = sizeof to;
  char loop[] = "::1";
  ASSERT_EQ(WSAStringToAddressA(loop, AF_INET6, nullptr, reinterpret_cast<sockaddr*>(&to), &len), 0);
  char request[4] = {1, 2, 3, 4};
  // The first member is the time to live; the others are zero.
  IP_OPTION_INFORMATION options{255};
  alignas(8) BYTE reply[292];
  DWORD n = Icmp6SendEcho2(icmp, nullptr, nullptr, nullptr, &source, &to, request, sizeof request, &options, reply,
                           sizeof reply, 5000);
  if (n == 0 && GetLastError() == IP_GENERAL_FAILURE) GTEST_SKIP() << "the host gives no ICMPv6 sockets";
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(Icmp6ParseReplies(reply, sizeof reply), 1u);
  EXPECT_EQ(reinterpret_cast<ICMPV6_ECHO_REPLY*>(reply)->Status, static_cast<ULONG>(IP_SUCCESS));
  // The echoed data follows directly after the reply structure, so it is found by offset and not
  // through a pointer.
  EXPECT_EQ(std::memcmp(reply + sizeof(ICMPV6_ECHO_REPLY), request, 4), 0);
  // A link-local address other than loopback is unreachable, although it is well formed.
  char other[] = "fe80::1234";
  ASSERT_EQ(WSAStringToAddressA(other, AF_INET6, nullptr, reinterpret_cast<sockaddr*>(&to), &len), 0);
  EXPECT_EQ(Icmp6SendEcho2(icmp, nullptr, nullptr, nullptr, &source, &to, request, 4, nullptr, reply, sizeof reply, 100),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(IP_DEST_NET_UNREACHABLE));
  // A handle of the other family is refused.
  EXPECT_EQ(IcmpSendEcho(icmp, inet_addr("127.0.0.1"), request, 4, nullptr, reply, sizeof reply, 100), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  IcmpCloseHandle(icmp);
  // Set only after the echo, because with IPv6 off no ICMPv6 handle can be created at all.
  ASSERT_TRUE(plat::SetMachineSetting("net.ipv6", "0"));
  EXPECT_EQ(Icmp6CreateFile(), INVALID_HANDLE_VALUE);
}

// Loads the libraries as a program does at run time and checks that the exports are found. None of
// the functions is called, so neither a machine nor a start-up is set up.
TEST(WinsockModules, TheIpHelperIsFoundByName) {
  HMODULE ip = LoadLibraryW(u"iphlpapi.dll");
  ASSERT_NE(ip, nullptr);
  EXPECT_NE(GetProcAddress(ip, "GetIpAddrTable"), nullptr);
  EXPECT_NE(GetProcAddress(ip, "GetAdaptersAddresses"), nullptr);
  HMODULE ws = LoadLibraryW(u"ws2_32.dll");
  ASSERT_NE(ws, nullptr);
  EXPECT_NE(GetProcAddress(ws, "WSAStartup"), nullptr);
  FreeLibrary(ws);
  FreeLibrary(ip);
}

}  // namespace

// The SNMP message codec, WinSNMP over loopback, and the simulated network's devices.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/snmp_message.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "win/iphlp.h"
#include "win/kernel.h"
#include "win/user.h"
#include "win/winsnmp.h"
#include "win/winsock.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace snmp = plat::net::snmp;

// Spaces may stand only between whole bytes, since both digits of a pair are read at once and an
// odd digit would carry p past the terminator. OR-ing 0x20 folds a letter to lower case: 'C' is
// 0x43, becomes 0x63, and gives 12.
Bytes Hex(const char* text) {
  Bytes out;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(nibble(p[0]) * 16 + nibble(p[1])));
    p += 2;
  }
  return out;
}

// "mosaic" is 6d 6f 73 61 69 63.
const char* kGetSysObjectId =
    "30 26 02 01 00 04 06 6d6f73616963 a0 19 02 01 00 02 01 00 02 01 00 30 0e 30 0c 06 08 2b06010201010200 05 00";

// Request id, error fields, PDU type and the binding's value stay at their defaults. The expected
// bytes in kGetSysObjectId pin those defaults down: a0 for the type, three zero integers and a
// NULL value (05 00).
snmp::Message Get(std::vector<std::uint32_t> name) {
  snmp::Message m;
  m.version = 0;
  m.community = "mosaic";
  m.bindings.push_back({std::move(name), {}});
  return m;
}

// Encodes, compares with hand-written bytes, then decodes and encodes again. Comparing the second
// encoding with the first shows that Decode lost nothing that Encode writes, without needing
// equality on Message.
TEST(SnmpCodec, EncodesByteForByte) {
  struct Case {
    const char* what;
    snmp::Message message;
    const char* bytes;
  };
  snmp::Message response;
  response.version = 1;
  response.community = "public";
  response.pduType = 0xA2;
  // 300 is 0x012c, so the integer needs two content bytes: 02 02 012c.
  response.requestId = 300;
  response.errorStatus = 0;
  response.errorIndex = 0;
  snmp::Value text;
  text.syntax = 0x04;
  text.octets = {'V', '7'};
  snmp::Value negative;
  negative.syntax = 0x02;
  // BER integers are two's complement in the fewest bytes. One byte ends at -128, so -129 takes
  // two: ff 7f.
  negative.number = -129;
  snmp::Value ticks;
  ticks.syntax = 0x43;
  // An unsigned value with its top bit set needs a leading zero byte, or it would read as
  // negative. Hence five content bytes: 00 80 00 00 00.
  ticks.number = 0x80000000u;
  snmp::Value oid;
  oid.syntax = 0x06;
  // Arcs are written in base 128, with the high bit set on all but the last byte. 40000 = 2*16384
  // + 56*128 + 64, which gives 82 b8 40.
  oid.oid = {1, 3, 6, 1, 4, 1, 40000, 1};
  // The first two arcs share one number, 40 * first + second. For {1, 3} that is 43, or 2b; for
  // {2, 100} it is 180, which no longer fits seven bits and becomes 81 34.
  response.bindings = {{{1, 3, 6, 1, 2, 1, 1, 5, 0}, text}, {{1, 3, 128}, negative}, {{2, 100}, ticks}, {{1, 3}, oid}};
  Case cases[] = {
      {"the GetRequest of the search", Get({1, 3, 6, 1, 2, 1, 1, 2, 0}), kGetSysObjectId},
      {"a v2c response with each kind of length and value", response,
       "30 51 02 01 01 04 06 7075626c6963 a2 44 02 02 012c 02 01 00 02 01 00 30 38"
       " 30 0e 06 08 2b06010201010500 04 02 5637"
       " 30 09 06 03 2b8100 02 02 ff7f"
       " 30 0b 06 02 8134 43 05 0080000000"
       " 30 0e 06 01 2b 06 09 2b0601040182b84001"},
  };
  for (const Case& c : cases) {
    Bytes out;
    ASSERT_TRUE(snmp::Encode(c.message, &out)) << c.what;
    EXPECT_EQ(out, Hex(c.bytes)) << c.what;
    snmp::Message back;
    std::string why;
    ASSERT_TRUE(snmp::Decode(out.data(), out.size(), &back, &why)) << c.what << ": " << why;
    Bytes again;
    ASSERT_TRUE(snmp::Encode(back, &again));
    EXPECT_EQ(again, out) << c.what;
  }
}

// 82 announces two length bytes, so 82 00 2c means 44 although one byte would have held it. The
// decoder has to accept such lengths that are longer than needed, for the message, the PDU, the
// binding list and the binding alike.
TEST(SnmpCodec, DecodesLongFormLengths) {
  // A printer's reply with two-byte lengths on every constructed part.
  Bytes reply = Hex(
      "30 82 00 2c 02 01 00 04 06 6d6f73616963 a2 82 00 1d 02 01 07 02 01 00 02 01 00"
      " 30 82 00 10 30 82 00 0c 06 08 2b06010201010500 04 00");
  snmp::Message m;
  std::string why;
  ASSERT_TRUE(snmp::Decode(reply.data(), reply.size(), &m, &why)) << why;
  EXPECT_EQ(m.pduType, 0xA2);
  EXPECT_EQ(m.requestId, 7);
  ASSERT_EQ(m.bindings.size(), 1u);
  EXPECT_EQ(snmp::OidText(m.bindings[0].name), "1.3.6.1.2.1.1.5.0");
  EXPECT_EQ(m.bindings[0].value.syntax, 0x04);
  // A string of length zero is a valid value and keeps its syntax, unlike NULL, which is a syntax
  // of its own.
  EXPECT_TRUE(m.bindings[0].value.octets.empty());
}

// Decode must both return false and give a reason. The cases cover framing (lengths, leftover
// bytes), message kinds that are not taken (version 3, the v1 trap) and bad contents. In the
// padded arc, 80 01 starts with a byte that adds nothing; in the unfinished arc, 81 promises a
// further byte that the name does not have.
TEST(SnmpCodec, RefusesMalformedMessages) {
  struct Case {
    const char* what;
    const char* bytes;
  } cases[] = {
      {"empty", ""},
      {"not a sequence", "31 00"},
      {"truncated", "30 26 02 01 00 04 06 6d6f7361"},
      {"length beyond the data", "30 7f 02 01 00"},
      {"indefinite length", "30 80 02 01 00 00 00"},
      {"five length bytes", "30 85 0000000003 020100"},
      {"bytes after the message", "30 03 02 01 00 00"},
      {"version 3", "30 1b 02 01 03 04 00 a0 14 02 01 00 02 01 00 02 01 00 30 09 30 07 06 03 2b0601 05 00"},
      {"an SNMPv1 trap", "30 0b 02 01 00 04 00 a4 04 06 02 2b06"},
      {"unknown value syntax", "30 1b 02 01 00 04 00 a2 14 02 01 00 02 01 00 02 01 00 30 09 30 07 06 03 2b0601 49 00"},
      {"IpAddress of 3 bytes", "30 1e 02 01 00 04 00 a2 17 02 01 00 02 01 00 02 01 00 30 0c 30 0a 06 03 2b0601 40 03 7f0000"},
      {"padded arc", "30 1c 02 01 00 04 00 a2 15 02 01 00 02 01 00 02 01 00 30 0a 30 08 06 04 2b068001 05 00"},
      {"unfinished arc", "30 1b 02 01 00 04 00 a2 14 02 01 00 02 01 00 02 01 00 30 09 30 07 06 03 2b0681 05 00"},
      {"empty name", "30 18 02 01 00 04 00 a2 11 02 01 00 02 01 00 02 01 00 30 06 30 04 06 00 05 00"},
      {"NULL with content", "30 1c 02 01 00 04 00 a2 15 02 01 00 02 01 00 02 01 00 30 0a 30 08 06 03 2b0601 05 01 00"},
      {"request id of 5 bytes", "30 1e 02 01 00 04 00 a0 17 02 05 0100000000 02 01 00 02 01 00 30 07 30 05 06 01 2b 05 00"},
      {"binding with an extra value", "30 1d 02 01 00 04 00 a2 16 02 01 00 02 01 00 02 01 00 30 0b 30 09 06 01 2b 05 00 05 00 00"},
  };
  for (const Case& c : cases) {
    // For the empty case the vector has size 0 and its data() may be null, so Decode has to check
    // the size before it reads.
    Bytes b = Hex(c.bytes);
    snmp::Message m;
    std::string why;
    EXPECT_FALSE(snmp::Decode(b.data(), b.size(), &m, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

TEST(SnmpCodec, ObjectIdentifierTexts) {
  struct Case {
    const char* text;
    bool ok;
    size_t arcs;
  } cases[] = {
      {"1.3.6.1.4.1.11.2.3.9.4.2.1.1.3.11.0", true, 17}, {".1.3.6", true, 3}, {"2.999.1", true, 3},
      {"0.39", true, 2}, {"1.40", false, 0}, {"3.1", false, 0}, {"1", false, 0}, {"", false, 0},
      {"1..3", false, 0}, {"1.3.", false, 0}, {"1.3.4294967295", true, 3}, {"1.3.4294967296", false, 0},
      {"1.3.-1", false, 0}, {"1.3 .6", false, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> oid;
    EXPECT_EQ(snmp::ParseOid(c.text, &oid), c.ok) << c.text;
    // A refused text must leave the vector empty, not filled with the arcs read before the error.
    EXPECT_EQ(oid.size(), c.arcs) << c.text;
  }
  std::string many = "1.3";
  // Two arcs plus 126 make 128, the longest name accepted; the one added after the loop makes 129
  // and must fail.
  for (int i = 0; i < 126; ++i) many += ".1";
  std::vector<std::uint32_t> oid;
  EXPECT_TRUE(snmp::ParseOid(many.c_str(), &oid));
  many += ".1";
  EXPECT_FALSE(snmp::ParseOid(many.c_str(), &oid));
}

// ---- The machine's network with devices --------------------------------------------------------

class DeviceTest : public plat::MachineTest {
 protected:
  // Winsock has to be started before a test body opens a socket. TearDown balances this start, and
  // runs after the locals of the test body are gone, so an Agent there can still close its socket
  // and join its thread.
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }

  // Port 0 in the zeroed address lets the system pick a free port, and getsockname then tells
  // which one. The port is returned in host order, ready to be put into a device file. The caller
  // closes the socket.
  static SOCKET BoundUdp(USHORT* port) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int len = sizeof a;
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    *port = ntohs(a.sin_port);
    return s;
  }
  // Puts a device on the simulated network by writing its description file. A line such as
  // udp=161:50000 maps the device's port 161 to port 50000 on loopback, where the test listens.
  // The same name again replaces the earlier file. The temporary stream closes at the end of the
  // statement, so the text is written out before the caller goes on.
  void Announce(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(plat::MachineRoot() / "net" / "devices");
    std::ofstream(plat::MachineRoot() / "net" / "devices" / (name + ".device")) << text;
  }
  // Takes the port in host order and swaps it here; inet_addr already yields network order, so the
  // address must not be swapped again.
  static sockaddr_in To(const char* address, USHORT port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr(address);
    return a;
  }
};

TEST_F(DeviceTest, DatagramsReachTheDeviceAndItsRepliesShowItsAddress) {
  USHORT agentPort = 0;
  SOCKET agent = BoundUdp(&agentPort);
  // The agent's socket is bound before this, because its port number goes into the file.
  Announce("printer", "ipv4=192.168.7.50\nmac=00-1B-2C-3D-4E-5F\nudp=161:" + std::to_string(agentPort) + "\n");
  SOCKET client = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = To("192.168.7.50", 161);
  ASSERT_EQ(sendto(client, "ask", 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 3);
  char buf[16];
  sockaddr_in from{};
  int fromLen = sizeof from;
  ASSERT_EQ(recvfrom(agent, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen), 3);
  // The agent answers to whatever address the request showed it, just as a real one would; the
  // mapping back to the client is the network's work.
  ASSERT_EQ(sendto(agent, "answer", 6, 0, reinterpret_cast<sockaddr*>(&from), fromLen), 6);
  // recvfrom uses the length both ways, so it is set to the full size again before the next call.
  fromLen = sizeof from;
  ASSERT_EQ(recvfrom(client, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen), 6);
  // The client must see the device's own address and port 161, not the loopback address and port
  // the agent really sent from.
  EXPECT_STREQ(inet_ntoa(from.sin_addr), "192.168.7.50");
  EXPECT_EQ(ntohs(from.sin_port), 161);

  // A broadcast reaches every device that serves the port.
  USHORT secondPort = 0;
  SOCKET second = BoundUdp(&secondPort);
  // Written after the client has already sent, so the broadcast below also shows that a device
  // added later is found.
  Announce("second", "ipv4=192.168.7.51\nudp=161:" + std::to_string(secondPort) + "\n");
  BOOL on = TRUE;
  // Winsock refuses a send to the broadcast address unless the socket has asked for it with this
  // option.
  ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&on), sizeof on), 0);
  sockaddr_in all = To("255.255.255.255", 161);
  ASSERT_EQ(sendto(client, "all", 3, 0, reinterpret_cast<sockaddr*>(&all), sizeof all), 3);
  EXPECT_EQ(recv(agent, buf, sizeof buf, 0), 3);
  EXPECT_EQ(recv(second, buf, sizeof buf, 0), 3);
  // So does IPv4 multicast, which only the devices take.
  sockaddr_in group = To("239.255.255.253", 161);
  ASSERT_EQ(sendto(client, "grp!", 4, 0, reinterpret_cast<sockaddr*>(&group), sizeof group), 4);
  // The multicast text is four bytes where the broadcast was three, so the count tells the two
  // apart should a stray broadcast copy still be queued.
  EXPECT_EQ(recv(agent, buf, sizeof buf, 0), 4);
  EXPECT_EQ(recv(second, buf, sizeof buf, 0), 4);
  // Same group, but neither device serves port 427, so the send itself fails instead of the
  // datagram vanishing silently.
  sockaddr_in nobody = To("239.255.255.253", 427);
  EXPECT_EQ(sendto(client, "x", 1, 0, reinterpret_cast<sockaddr*>(&nobody), sizeof nobody), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENETUNREACH);
  closesocket(second);
  closesocket(agent);
  closesocket(client);
}

// The stream counterpart of the datagram test: the device's port 9100 leads to a listener on
// loopback, while the client sees only the device.
TEST_F(DeviceTest, ConnectionsReachTheDevicesTcpPort) {
  SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  // Listening has to start before the connect below. The backlog holds the finished connection,
  // which lets one thread connect first and accept afterwards.
  ASSERT_EQ(listen(listener, 1), 0);
  int len = sizeof local;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&local), &len), 0);
  Announce("printer", "ipv4=192.168.7.50\ntcp=9100:" + std::to_string(ntohs(local.sin_port)) + "\n");
  SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to = To("192.168.7.50", 9100);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  sockaddr_in peer{};
  len = sizeof peer;
  // The peer must be reported as the address the client asked for, not as the loopback listener
  // behind it.
  ASSERT_EQ(getpeername(client, reinterpret_cast<sockaddr*>(&peer), &len), 0);
  EXPECT_STREQ(inet_ntoa(peer.sin_addr), "192.168.7.50");
  EXPECT_EQ(ntohs(peer.sin_port), 9100);
  SOCKET accepted = accept(listener, nullptr, nullptr);
  ASSERT_NE(accepted, INVALID_SOCKET);
  ASSERT_EQ(send(client, "job", 3, 0), 3);
  char buf[4];
  EXPECT_EQ(recv(accepted, buf, sizeof buf, 0), 3);
  closesocket(accepted);
  closesocket(client);

  // The two failures differ: a device that exists but does not serve the port refuses the
  // connection, while an address without a device is unreachable.
  struct Case {
    const char* address;
    USHORT port;
    int error;
  } refused[] = {{"192.168.7.50", 515, WSAECONNREFUSED}, {"192.168.7.51", 9100, WSAENETUNREACH}};
  for (const Case& c : refused) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = To(c.address, c.port);
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR) << c.address;
    EXPECT_EQ(WSAGetLastError(), c.error) << c.address;
    closesocket(s);
  }
  closesocket(listener);
}

TEST_F(DeviceTest, ADeviceAnswersEchoAndArp) {
  // No udp or tcp line is given: an address alone is enough for echo. The MAC is in lower case
  // here and in upper case in the datagram test.
  Announce("printer", "ipv4=192.168.7.50\nipv6=fe80::21b:2cff:fe3d:4e5f\nmac=00-1b-2c-3d-4e-5f\n");
  Announce("broken", "mac=00-1B-2C-3D-4E-60\n");  // no address: not a device
  HANDLE icmp = IcmpCreateFile();
  ASSERT_NE(icmp, INVALID_HANDLE_VALUE);
  char data[4] = {1, 2, 3, 4};
  BYTE reply[228];
  // The result is the number of replies, so 1 means the device answered and 0 means failure, with
  // the cause in GetLastError.
  ASSERT_EQ(IcmpSendEcho(icmp, inet_addr("192.168.7.50"), data, 4, nullptr, reply, sizeof reply, 5000), 1u);
  auto* r = reinterpret_cast<ICMP_ECHO_REPLY*>(reply);
  EXPECT_EQ(r->Address, inet_addr("192.168.7.50"));
  EXPECT_EQ(r->DataSize, 4);
  EXPECT_EQ(IcmpSendEcho(icmp, inet_addr("192.168.7.51"), data, 4, nullptr, reply, sizeof reply, 5000), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(IP_DEST_NET_UNREACHABLE));
  IcmpCloseHandle(icmp);

  HANDLE icmp6 = Icmp6CreateFile();
  ASSERT_NE(icmp6, INVALID_HANDLE_VALUE);
  // The source keeps the unspecified address (all zeros); only its family is filled in.
  sockaddr_in6 from{}, to{};
  from.sin6_family = to.sin6_family = AF_INET6;
  int len = sizeof to;
  char text[] = "fe80::21b:2cff:fe3d:4e5f";
  ASSERT_EQ(WSAStringToAddressA(text, AF_INET6, nullptr, reinterpret_cast<sockaddr*>(&to), &len), 0);
  BYTE reply6[292];
  ASSERT_EQ(Icmp6SendEcho2(icmp6, nullptr, nullptr, nullptr, &from, &to, data, 4, nullptr, reply6, sizeof reply6, 5000),
            1u);
  auto* r6 = reinterpret_cast<ICMPV6_ECHO_REPLY*>(reply6);
  EXPECT_EQ(r6->Status, static_cast<ULONG>(IP_SUCCESS));
  // The reply structure holds the address as 16-bit words, so the 16 raw bytes are compared
  // instead of fields.
  EXPECT_EQ(std::memcmp(r6->Address.sin6_addr, &to.sin6_addr, 16), 0);
  IcmpCloseHandle(icmp6);

  ULONG size = 0;
  // Asks for the size first: with no buffer the call fails by design and stores the bytes needed
  // in size, which the second call then uses.
  ASSERT_EQ(GetIpNetTable(nullptr, &size, FALSE), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buf(size);
  auto* arp = reinterpret_cast<MIB_IPNETTABLE*>(buf.data());
  ASSERT_EQ(GetIpNetTable(arp, &size, FALSE), static_cast<DWORD>(NO_ERROR));
  // Exactly one entry: the device with an address is listed, the file that has only a MAC is not.
  ASSERT_EQ(arp->dwNumEntries, 1u);
  EXPECT_EQ(arp->table[0].dwAddr, inet_addr("192.168.7.50"));
  EXPECT_EQ(arp->table[0].bPhysAddr[1], 0x1b);
  EXPECT_EQ(arp->table[0].bPhysAddr[5], 0x5f);
}

// ---- WinSNMP ------------------------------------------------------------------------------------

// An agent on a device: answers each GetRequest with the value of the first binding's name.
class Agent {
 public:
  // The thread starts last, in the body, when the members have been initialised and the socket is
  // bound, so Serve never sees a half-built object. Once the constructor returns, port() can be
  // announced; requests that arrive early wait in the socket's queue.
  explicit Agent(snmp::Value value) : value_(std::move(value)) {
    socket_ = DeviceTest_BoundUdp(&port_);
    thread_ = std::thread([this] { Serve(); });
  }
  // Closing the socket makes the blocked recvfrom fail, which ends Serve. Joining first would wait
  // forever.
  ~Agent() {
    closesocket(socket_);
    thread_.join();
  }
  USHORT port() const { return port_; }
  // Written by the Serve thread and read by the test's thread, hence atomic.
  std::atomic<int> requests{0};
  // The version number as it stands in the message: 0 for SNMPv1, 1 for SNMPv2c, and -1 until a
  // request has been decoded.
  std::atomic<int> version{-1};
  // Returns a copy made under the lock, as Serve may assign the string at the same moment.
  std::string community() {
    std::lock_guard<std::mutex> lock(mutex_);
    return community_;
  }

 private:
  // Does the same as DeviceTest::BoundUdp, which is protected there and so out of reach for this
  // class.
  static SOCKET DeviceTest_BoundUdp(USHORT* port) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
  }
  // Runs on thread_ until the socket is closed. What a request carried is recorded before the
  // answer goes out, so a test that has received the answer can read version and community without
  // further waiting.
  void Serve() {
    std::vector<std::uint8_t> buf(2048);
    for (;;) {
      sockaddr_in from{};
      int fromLen = sizeof from;
      int got = recvfrom(socket_, reinterpret_cast<char*>(buf.data()), static_cast<int>(buf.size()), 0,
                         reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (got == SOCKET_ERROR) {
        // On a UDP socket this error reports that an earlier answer met a closed port. The socket
        // is still usable, so the loop goes on; other errors end the thread.
        if (WSAGetLastError() == WSAECONNRESET) continue;
        return;
      }
      snmp::Message m;
      // A datagram that is not a valid message gets no answer and is not counted.
      if (!snmp::Decode(buf.data(), static_cast<size_t>(got), &m)) continue;
      {
        // The lock covers just the string and is released before the answer is encoded and sent.
        std::lock_guard<std::mutex> lock(mutex_);
        community_ = m.community;
      }
      version = m.version;
      ++requests;
      // The request itself is turned into the response, so version, community, request id and
      // names come back unchanged, and the requester can match the answer by its id.
      m.pduType = 0xA2;
      // Each binding gets the same value, whatever its name.
      for (auto& b : m.bindings) b.value = value_;
      Bytes out;
      snmp::Encode(m, &out);
      sendto(socket_, reinterpret_cast<const char*>(out.data()), static_cast<int>(out.size()), 0,
             reinterpret_cast<sockaddr*>(&from), fromLen);
    }
  }
  snmp::Value value_;
  std::mutex mutex_;
  std::string community_;
  SOCKET socket_ = INVALID_SOCKET;
  USHORT port_ = 0;
  std::thread thread_;
};

// Session callback that only wakes the waiting test: data is the event handed to
// SnmpCreateSession. The message stays queued until the test fetches it with SnmpRecvMsg.
SNMPAPI_STATUS CALLBACK Signal(HSNMP_SESSION, HWND, UINT, WPARAM, LPARAM, LPVOID data) {
  SetEvent(static_cast<HANDLE>(data));
  return SNMPAPI_SUCCESS;
}

// Walks one GetRequest through the API with a callback session: start, session, entities, context,
// binding list, PDU, send, wait, receive. Calls that must fail are placed between the steps, at
// the point where their precondition is missing.
TEST_F(DeviceTest, WinSnmpGetRequestAndResponse) {
  snmp::Value text;
  text.syntax = 0x04;
  text.octets = {'V', 'a', 'r', 'n', 'e', 'x'};
  Agent agent(text);
  Announce("printer", "ipv4=192.168.7.50\nudp=161:" + std::to_string(agent.port()) + "\n");

  EXPECT_EQ(SnmpCreateSession(nullptr, 0, Signal, nullptr), nullptr);
  // There is no session to ask yet, so the error is read with a null session.
  EXPECT_EQ(SnmpGetLastError(nullptr), static_cast<SNMPAPI_STATUS>(SNMPAPI_NOT_INITIALIZED));
  smiUINT32 major, minor, level, mode, retransmit;
  ASSERT_EQ(SnmpStartup(&major, &minor, &level, &mode, &retransmit), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));
  EXPECT_EQ(mode, static_cast<smiUINT32>(SNMPAPI_UNTRANSLATED_V1));
  // A session needs some way to be notified; with neither a window nor a callback it is refused.
  EXPECT_EQ(SnmpCreateSession(nullptr, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(SnmpGetLastError(nullptr), static_cast<SNMPAPI_STATUS>(SNMPAPI_HWND_INVALID));

  // Auto-reset and initially unset, so the wait below can succeed only after Signal has run.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HSNMP_SESSION session = SnmpCreateSession(nullptr, 0, Signal, event);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(SnmpSetTranslateMode(SNMPAPI_TRANSLATED), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));
  // In translated mode the text is taken as a name to look up, so even a valid address is unknown.
  // The untranslated mode set next reverses this: the address works and the name printer.local
  // does not.
  EXPECT_EQ(SnmpStrToEntity(session, "192.168.7.50"), nullptr);
  EXPECT_EQ(SnmpGetLastError(session), static_cast<SNMPAPI_STATUS>(SNMPAPI_ENTITY_UNKNOWN));
  ASSERT_EQ(SnmpSetTranslateMode(SNMPAPI_UNTRANSLATED_V2), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));
  EXPECT_EQ(SnmpStrToEntity(session, "printer.local"), nullptr);
  // The translate mode in force at this call fixes the entity's protocol version, so the mode has
  // to be set beforehand.
  HSNMP_ENTITY agentEntity = SnmpStrToEntity(session, "192.168.7.50");
  HSNMP_ENTITY self = SnmpStrToEntity(session, "192.168.7.10");
  ASSERT_NE(agentEntity, nullptr);
  // The length counts the six characters without a terminator. The cast is needed because the
  // structure holds a non-const pointer.
  smiOCTETS community{6, reinterpret_cast<smiLPBYTE>(const_cast<char*>("mosaic"))};
  HSNMP_CONTEXT context = SnmpStrToContext(session, &community);
  ASSERT_NE(context, nullptr);

  smiOID name{};
  // Returns the number of arcs and allocates their storage, which is released through
  // SnmpFreeDescriptor near the end.
  ASSERT_EQ(SnmpStrToOid("1.3.6.1.4.1.11.2.3.9.4.2.1.1.3.11.0", &name), 17u);
  smiVALUE null{};
  null.syntax = SNMP_SYNTAX_NULL;
  HSNMP_VBL vbl = SnmpCreateVbl(session, nullptr, nullptr);
  // An empty list is reported as a failure, not as a count of 0.
  EXPECT_EQ(SnmpCountVbl(vbl), static_cast<SNMPAPI_STATUS>(SNMPAPI_FAILURE));
  // Positions count from 1, and index 0 means append. On an empty list 2 names no entry, while the
  // append below returns 1, the new entry's position.
  EXPECT_EQ(SnmpSetVb(vbl, 2, &name, &null), static_cast<SNMPAPI_STATUS>(SNMPAPI_FAILURE));
  EXPECT_EQ(SnmpGetLastError(session), static_cast<SNMPAPI_STATUS>(SNMPAPI_INDEX_INVALID));
  ASSERT_EQ(SnmpSetVb(vbl, 0, &name, &null), 1u);
  HSNMP_PDU pdu = SnmpCreatePdu(session, SNMP_PDU_GET, 0, 0, 0, vbl);
  ASSERT_NE(pdu, nullptr);
  EXPECT_EQ(SnmpCreatePdu(session, SNMP_PDU_V1TRAP, 0, 0, 0, vbl), nullptr);

  // Nothing has been sent, so there is nothing to fetch; SNMPAPI_NOOP tells this apart from a real
  // error.
  EXPECT_EQ(SnmpRecvMsg(session, nullptr, nullptr, nullptr, nullptr), static_cast<SNMPAPI_STATUS>(SNMPAPI_FAILURE));
  EXPECT_EQ(SnmpGetLastError(session), static_cast<SNMPAPI_STATUS>(SNMPAPI_NOOP));
  ASSERT_EQ(SnmpSendMsg(session, self, agentEntity, context, pdu), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));
  // The wait has a limit, so a lost answer fails the test instead of hanging it.
  ASSERT_EQ(WaitForSingleObject(event, 20000), WAIT_OBJECT_0);
  HSNMP_ENTITY from = nullptr;
  HSNMP_PDU received = nullptr;
  ASSERT_EQ(SnmpRecvMsg(session, &from, nullptr, nullptr, &received), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));
  char fromText[64];
  EXPECT_GT(SnmpEntityToStr(from, sizeof fromText, fromText), 0u);
  EXPECT_STREQ(fromText, "192.168.7.50");
  EXPECT_EQ(agent.version, 1);  // SNMPv2c for an entity made in SNMPAPI_UNTRANSLATED_V2
  EXPECT_EQ(agent.community(), "mosaic");
  smiINT type = 0;
  HSNMP_VBL values = nullptr;
  ASSERT_EQ(SnmpGetPduData(received, &type, nullptr, nullptr, nullptr, &values), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));
  EXPECT_EQ(type, SNMP_PDU_RESPONSE);
  smiOID gotName{};
  smiVALUE gotValue{};
  ASSERT_EQ(SnmpGetVb(values, 1, &gotName, &gotValue), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));
  EXPECT_EQ(gotName.len, 17u);
  ASSERT_EQ(gotValue.syntax, static_cast<smiUINT32>(SNMP_SYNTAX_OCTETS));
  // The string is built from pointer and length, because an octet string need not end in a zero
  // byte.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(gotValue.value.string.ptr), gotValue.value.string.len), "Varnex");
  // SnmpGetVb hands out copies of the name and the octets that the caller has to free; closing the
  // session is not relied on for them.
  SnmpFreeDescriptor(SNMP_SYNTAX_OID, &gotName);
  SnmpFreeDescriptor(SNMP_SYNTAX_OCTETS, &gotValue.value.string);
  SnmpFreeDescriptor(SNMP_SYNTAX_OID, &name);

  ASSERT_EQ(SnmpClose(session), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));
  // Everything made with the session went with it.
  EXPECT_EQ(SnmpFreePdu(pdu), static_cast<SNMPAPI_STATUS>(SNMPAPI_FAILURE));
  // The list was obtained from a received PDU rather than created by the test, yet it belongs to
  // the session too.
  EXPECT_EQ(SnmpCountVbl(values), static_cast<SNMPAPI_STATUS>(SNMPAPI_FAILURE));
  EXPECT_EQ(SnmpClose(session), static_cast<SNMPAPI_STATUS>(SNMPAPI_FAILURE));
  EXPECT_EQ(SnmpCleanup(), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));
  // One start allows one clean-up; the second finds the library already stopped.
  EXPECT_EQ(SnmpCleanup(), static_cast<SNMPAPI_STATUS>(SNMPAPI_FAILURE));
  CloseHandle(event);
}

// The same exchange with notice by window message in place of a callback, and with the mode left
// as SnmpStartup sets it, so the request goes out as version 0.
TEST_F(DeviceTest, WinSnmpPostsItsMessageToTheSessionsWindow) {
  snmp::Value number;
  number.syntax = 0x02;
  number.number = 7200;
  Agent agent(number);
  Announce("printer", "ipv4=192.168.7.50\nudp=161:" + std::to_string(agent.port()) + "\n");
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"SnmpNotice";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, u"SnmpNotice", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  constexpr UINT kReplied = WM_APP + 7;
  ASSERT_EQ(SnmpStartup(nullptr, nullptr, nullptr, nullptr, nullptr), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));
  HSNMP_SESSION session = SnmpCreateSession(window, kReplied, nullptr, nullptr);
  ASSERT_NE(session, nullptr);
  HSNMP_ENTITY to = SnmpStrToEntity(session, "192.168.7.50");  // SNMPv1, the start-up's mode
  smiOCTETS community{6, reinterpret_cast<smiLPBYTE>(const_cast<char*>("mosaic"))};
  HSNMP_CONTEXT context = SnmpStrToContext(session, &community);
  smiOID name{};
  ASSERT_GT(SnmpStrToOid("1.3.6.1.2.1.1.2.0", &name), 0u);
  // Passing a name without a value creates the list with one binding already in it, so no
  // SnmpSetVb is needed.
  HSNMP_VBL vbl = SnmpCreateVbl(session, &name, nullptr);
  // The 5 is the request id; the agent echoes it, and it is checked on the reply.
  HSNMP_PDU pdu = SnmpCreatePdu(session, SNMP_PDU_GET, 5, 0, 0, vbl);
  ASSERT_EQ(SnmpSendMsg(session, nullptr, to, context, pdu), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));
  MSG msg{};
  // The equal bounds let only kReplied through, apart from WM_QUIT, which returns 0 and fails the
  // check. The call has no time limit.
  ASSERT_GT(GetMessageW(&msg, window, kReplied, kReplied), 0);  // waits for the post
  EXPECT_EQ(agent.version, 0);
  HSNMP_PDU reply = nullptr;
  ASSERT_EQ(SnmpRecvMsg(session, nullptr, nullptr, nullptr, &reply), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));
  smiINT32 id = 0;
  HSNMP_VBL values = nullptr;
  ASSERT_EQ(SnmpGetPduData(reply, nullptr, &id, nullptr, nullptr, &values), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));
  EXPECT_EQ(id, 5);
  smiOID gotName{};
  smiVALUE value{};
  ASSERT_EQ(SnmpGetVb(values, 1, &gotName, &value), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));
  EXPECT_EQ(value.syntax, static_cast<smiUINT32>(SNMP_SYNTAX_INT));
  EXPECT_EQ(value.value.sNumber, 7200);
  char text[64];
  // The count includes the terminator: nine digits and eight dots are 17 characters, plus one.
  EXPECT_EQ(SnmpOidToStr(&gotName, sizeof text, text), 18u);
  EXPECT_STREQ(text, "1.3.6.1.2.1.1.2.0");
  // Eight bytes cannot hold those 18, so the call fails with the truncation error.
  EXPECT_EQ(SnmpOidToStr(&gotName, 8, text), static_cast<SNMPAPI_STATUS>(SNMPAPI_FAILURE));
  EXPECT_EQ(SnmpGetLastError(nullptr), static_cast<SNMPAPI_STATUS>(SNMPAPI_OUTPUT_TRUNCATED));
  SnmpFreeDescriptor(SNMP_SYNTAX_OID, &gotName);
  SnmpFreeDescriptor(SNMP_SYNTAX_OID, &name);
  EXPECT_EQ(SnmpCleanup(), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));  // closes the session
  // Starts the library again so that the old handle is tested against a running library: it must
  // stay dead across a restart, not fail merely because nothing is initialised.
  EXPECT_EQ(SnmpStartup(nullptr, nullptr, nullptr, nullptr, nullptr), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));
  EXPECT_EQ(SnmpClose(session), static_cast<SNMPAPI_STATUS>(SNMPAPI_FAILURE));
  EXPECT_EQ(SnmpCleanup(), static_cast<SNMPAPI_STATUS>(SNMPAPI_SUCCESS));
  DestroyWindow(window);
}

}  // namespace

// The printer's SNMP agent and SLP responder: replies byte by byte, and what gets none.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "plat/testing.h"
#include "tools/printersim/netagent.h"
#include "tools/printersim/server.h"
#include "win/winsock.h"

namespace printersim {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const std::string& text) {
  Bytes out;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(uint8_t(nibble(text[i]) * 16 + nibble(text[i + 1])));
    i += 2;
  }
  return out;
}

std::string HexOf(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

const std::string kMosaic = "6d6f73616963";
// GetRequest, version v (00 or 01), community, one name (encoded), NULL value.
Bytes Get(const std::string& v, const std::string& community, const std::string& oid, const std::string& type = "a0") {
  size_t oidLen = oid.size() / 2, comLen = community.size() / 2;
  size_t bind = 2 + oidLen + 2, list = 2 + bind, pdu = 9 + 2 + list, msg = 3 + 2 + comLen + 2 + pdu;
  auto h = [](size_t n) {
    char b[17];
    std::snprintf(b, sizeof b, "%02zx", n & 0xFF);
    return std::string(b);
  };
  return Hex("30" + h(msg) + "0201" + v + "04" + h(comLen) + community + type + h(pdu) + "020100020100020100" + "30" +
             h(bind + 2) + "30" + h(bind) + "06" + h(oidLen) + oid + "0500");
}

TEST(NetAgent, SnmpRepliesOfThePrinter) {
  NetOptions o;
  o.mac = "00-1B-2C-3D-4E-5F";
  struct Case {
    const char* what;
    Bytes request;
    const char* reply;  // hex; empty: no reply
  } cases[] = {
      {"sysObjectID over SNMPv1, with the printer's two-byte lengths", Get("00", kMosaic, "2b06010201010200"),
       "30820037 020100 0406" "6d6f73616963" "a2820028 020100020100020100" "3082001b 3082001706082b06010201010200"
       "060b2b0601040182b84001b820"},
      {"the MAC", Get("01", kMosaic, "2b060102010202010601"),
       "30820034 020101 0406" "6d6f73616963" "a2820025 020100020100020100 30820018 30820014060a2b060102010202010601"
       "0406001b2c3d4e5f"},
      {"an unknown object over SNMPv2c: noSuchObject", Get("01", kMosaic, "2b0601020101"),
       "3082002a 020101 0406" "6d6f73616963" "a282001b 020100020100020100 3082000e 3082000a06062b0601020101 8000"},
      {"an unknown object over SNMPv1: noSuchName with the request's binding", Get("00", kMosaic, "2b0601020101"),
       "3082002a 020100 0406" "6d6f73616963" "a282001b 020100020102020101 3082000e 3082000a06062b0601020101 0500"},
      {"GetNext from the system group's start gives sysDescr", Get("01", kMosaic, "2b06010201", "a1"), ""},
      {"another community", Get("01", "7075626c6963", "2b06010201010200"), ""},
      {"a response", Get("01", kMosaic, "2b06010201010200", "a2"), ""},
      {"version 3", Get("03", kMosaic, "2b06010201010200"), ""},
      {"truncated", Hex("3026020100"), ""},
  };
  for (const Case& c : cases) {
    Bytes reply = SnmpReply(o, c.request.data(), c.request.size());
    std::string expected = c.reply;
    expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
    if (std::string(c.what).rfind("GetNext", 0) == 0) {
      ASSERT_FALSE(reply.empty()) << c.what;
      std::string text(reply.begin(), reply.end());
      EXPECT_NE(text.find("Varnex V7200N Series"), std::string::npos) << c.what;
      continue;
    }
    EXPECT_EQ(HexOf(reply), expected) << c.what;
  }
}

TEST(NetAgent, IdentificationAndNameFollowTheModel) {
  NetOptions o;
  o.model = "V7300NW";
  o.mac = "00:1b:2c:aa:bb:cc";
  Bytes id = Get("01", kMosaic, "2b060104010b02030904020101030b00");
  Bytes reply = SnmpReply(o, id.data(), id.size());
  std::string text(reply.begin(), reply.end());
  EXPECT_NE(text.find("MFG:Varnex;MDL:V7300NW;CLS:PRINTER;"), std::string::npos);
  Bytes name = Get("01", kMosaic, "2b06010201010500");
  reply = SnmpReply(o, name.data(), name.size());
  text.assign(reply.begin(), reply.end());
  EXPECT_EQ(text.substr(text.size() - 18), "VNX-AABBCC-V7300NW");  // the value closes the datagram
}

// The search's attribute request.
Bytes SlpRequest(const std::string& url = "service:printer:raw-tcp", const std::string& previous = "") {
  Bytes b = {2, 6, 0, 0, 0, 0x20, 0, 0, 0, 0, 0x31, 0xCC, 0, 2, 'e', 'n'};
  auto put = [&](const std::string& s) {
    b.push_back(uint8_t(s.size() >> 8));
    b.push_back(uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  };
  put(previous);
  put(url);
  put("DEFAULT");
  put("");
  put("");
  b[4] = uint8_t(b.size());
  return b;
}

TEST(NetAgent, SlpAttributeReplies) {
  NetOptions o;
  o.address = "192.168.1.50";
  o.ipv6 = "fe80::21b:2cff:fe3d:4e5f";
  Bytes request = SlpRequest();
  ASSERT_EQ(request.size(), 56u);
  Bytes reply = SlpReply(o, request.data(), request.size(), o.address);
  ASSERT_GE(reply.size(), 20u);
  EXPECT_EQ(reply[0], 2);
  EXPECT_EQ(reply[1], 7);  // AttrRply
  EXPECT_EQ(size_t(reply[2]) << 16 | size_t(reply[3]) << 8 | reply[4], reply.size());
  EXPECT_EQ(reply[10], 0x31);  // the request's XID
  EXPECT_EQ(reply[11], 0xCC);
  std::string attributes = SlpAttributes(o);
  EXPECT_EQ(std::string(reply.begin() + 20, reply.end() - 1), attributes);
  EXPECT_NE(attributes.find("MDL:V7200N;"), std::string::npos);
  EXPECT_NE(attributes.find("(printer-name=VNX-3D4E5F-V7200N),"), std::string::npos);
  EXPECT_NE(attributes.find("(x-ip-addr=fe80::21b:2cff:fe3d:4e5f)"), std::string::npos);

  struct Case {
    const char* what;
    Bytes request;
  } silent[] = {
      {"another service", SlpRequest("service:scanner")},
      {"the printer is a previous responder", SlpRequest("service:printer:raw-tcp", "10.0.0.1,192.168.1.50")},
      {"a length that is not the datagram's", [] {
         Bytes b = SlpRequest();
         b[4] = 57;
         return b;
       }()},
      {"truncated", Bytes(request.begin(), request.begin() + 30)},
      {"a service request", [] {
         Bytes b = SlpRequest();
         b[1] = 1;
         return b;
       }()},
  };
  for (const Case& c : silent) EXPECT_TRUE(SlpReply(o, c.request.data(), c.request.size(), o.address).empty()) << c.what;
}

TEST(NetAgent, AnnouncesItselfWhileOpen) {
  plat::TempMachine machine;
  NetOptions o;
  o.machineRoot = machine.root();
  o.address = "192.168.1.50";
  o.snmp = true;
  o.slp = true;
  o.tcpPort = 4242;
  NetAgent agent(o);
  std::string error;
  ASSERT_TRUE(agent.open(error)) << error;
  std::ifstream in(agent.announcement());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("ipv4=192.168.1.50\n"), std::string::npos);
  EXPECT_NE(text.find("mac=00-1B-2C-3D-4E-5F\n"), std::string::npos);
  EXPECT_NE(text.find("udp=161:"), std::string::npos);
  EXPECT_NE(text.find("udp=427:"), std::string::npos);
  EXPECT_NE(text.find("tcp=9100:4242\n"), std::string::npos);
  agent.close();
  EXPECT_FALSE(std::filesystem::exists(agent.announcement()));

  NetOptions bad = o;
  bad.mac = "00-1B";
  NetAgent refused(bad);
  EXPECT_FALSE(refused.open(error));
  EXPECT_NE(error.find("MAC"), std::string::npos);
}

TEST(NetAgent, AJobToThePrintersAddressReachesItsRawPort) {
  plat::TempMachine machine;
  ServerOptions o;
  o.tcpPort = 0;
  o.log = nullptr;
  o.net.machineRoot = machine.root();
  o.net.address = "192.168.1.50";
  Server server(o);
  std::string error;
  ASSERT_TRUE(server.open(error)) << error;
  std::thread serving([&] { server.run(); });

  // The machine's side: a port to the printer's address, as a port monitor opens it.
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9100);
  to.sin_addr.s_addr = inet_addr("192.168.1.50");
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const std::string job = "\x1b%-12345X@PJL ECHO ON THE NETWORK\r\n\x1b%-12345X";
  ASSERT_EQ(send(s, job.data(), static_cast<int>(job.size()), 0), static_cast<int>(job.size()));
  std::string reply;
  char buf[256];
  while (reply.find('\f') == std::string::npos) {
    int n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(reply, "@PJL ECHO ON THE NETWORK\r\n\f");
  closesocket(s);
  WSACleanup();
  std::vector<JobRecord> jobs = server.waitForJobs(1, std::chrono::seconds(20));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].via, "tcp");
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace printersim

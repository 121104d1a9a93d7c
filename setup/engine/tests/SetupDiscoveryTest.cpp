// Network printer discovery against printer simulators on the machine's simulated network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupDiscovery.h"
#include "tools/printersim/netagent.h"
#include "win/kernel.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ExtractSlpAttribute, ValuesByKey) {
  std::string header("\x02\x07\x00\x00\x60\x00\x00\x00\x00\x00\x31\xcc\x00\x02" "en\x00\x00\x00\x40", 20);
  struct Case {
    const char* what;
    std::string reply;
    const char* key;
    const char* value;
  } cases[] = {
      {"the model ends at ';'", header + "(printer-device-id=MFG:Varnex;MDL:V7200N;CLS:PRINTER;)", "MDL:", "V7200N"},
      {"the printer name ends at ')'", header + "(printer-name=VNX-3D4E5F-V7200N),(x)", "(printer-name=",
       "VNX-3D4E5F-V7200N"},
      {"the IPv6 address", header + "(a=b),(x-ip-addr=fe80::21b:2cff:fe3d:4e5f)", "x-ip-addr=",
       "fe80::21b:2cff:fe3d:4e5f"},
      {"zero bytes before the attributes do not end the text", std::string("\0\0\0MDL:A;", 10), "MDL:", "A"},
      {"a missing key", header + "(printer-name=X)", "MDL:", ""},
      {"31 characters and the terminator fit", "MDL:" + std::string(31, 'a') + ";", "MDL:", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"the terminator 33 bytes on is too far", "MDL:" + std::string(32, 'a') + ";", "MDL:", ""},
      {"a value cut by the end of the datagram", "(printer-name=VNX", "(printer-name=", ""},
      {"only the first occurrence counts", "MDL:" + std::string(40, 'x') + ";MDL:V7200N;", "MDL:", ""},
      {"an empty value", "MDL:;", "MDL:", ""},
      {"the key alone at the end", "xxMDL:", "MDL:", ""},
  };
  for (const Case& c : cases) {
    char value[DISCOVERY_VALUE_SIZE];
    std::memset(value, '?', sizeof value);
    Bytes reply = Of(c.reply);
    ExtractSlpAttribute(reply.data(), static_cast<int>(reply.size()), c.key, value);
    EXPECT_STREQ(value, c.value) << c.what;
  }
}

TEST(IsOwnSnmpResponse, TheFamilysReplyOnly) {
  printersim::NetOptions maker;
  printersim::NetOptions other;
  other.objectId = "1.3.6.1.4.1.11.2.3.9.1";
  Bytes request(kSnmpSysObjectIdRequest, kSnmpSysObjectIdRequest + DISCOVERY_SNMP_REQUEST_SIZE);
  Bytes own = printersim::SnmpReply(maker, request.data(), request.size());
  Bytes foreign = printersim::SnmpReply(other, request.data(), request.size());
  Bytes shortForm = {0x30, 0x37, 0x02, 0x01, 0x00};  // a reply with one-byte lengths shifts every offset
  shortForm.insert(shortForm.end(), own.begin() + 7, own.end());
  Bytes community = own;
  community[9] = 'M';
  struct Case {
    const char* what;
    Bytes reply;
    bool accepted;
  } cases[] = {
      {"a printer of the family", own, true},
      {"another maker's enterprise", foreign, false},
      {"one-byte lengths", shortForm, false},
      {"another community", community, false},
      {"cut before the enterprise's last byte", Bytes(own.begin(), own.begin() + 56), false},
      {"the request itself", request, false},
      {"nothing", {}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsOwnSnmpResponse(c.reply.data(), static_cast<int>(c.reply.size())), c.accepted ? TRUE : FALSE)
        << c.what;
}

class DiscoveryTest : public plat::MachineTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(plat::DriveRoot() / "setup");
    std::filesystem::copy_file(std::filesystem::path(VX_SETUP_DATA) / "SetupCFG.xml",
                               plat::DriveRoot() / "setup/SetupCFG.xml");
    ASSERT_TRUE(LoadSetupConfigFile(u"C:\\setup\\SetupCFG.xml"));
    // The computer searches from an adapter address that the host has too.
    ASSERT_TRUE(plat::SetMachineSetting("net.ipv4", "127.0.0.2/8"));
    plat::SetClockSpeed(20);  // the searches' seconds of spacing and receive windows
  }
  void TearDown() override {
    plat::SetClockSpeed(1);
    SetupConfigDocument.reset();
  }
  std::unique_ptr<printersim::NetAgent> Printer(const std::string& address, const std::string& mac,
                                                const std::string& model, const std::string& ipv6 = "",
                                                const std::string& objectId = "") {
    printersim::NetOptions o;
    o.machineRoot = plat::MachineRoot();
    o.address = address;
    o.ipv6 = ipv6;
    o.mac = mac;
    o.model = model;
    o.snmp = o.slp = true;
    if (!objectId.empty()) o.objectId = objectId;
    auto agent = std::make_unique<printersim::NetAgent>(o);
    std::string error;
    EXPECT_TRUE(agent->open(error)) << error;
    return agent;
  }
  static std::vector<std::string> Rows(const std::vector<NetPrinterRecord>& results) {
    std::vector<std::string> rows;
    for (const NetPrinterRecord& r : results)
      rows.push_back(plat::ToUtf8(r.name) + "|" + plat::ToUtf8(r.address) + "|" + plat::ToUtf8(r.device));
    return rows;
  }
};

TEST_F(DiscoveryTest, SlpFindsOneAndTwoPrintersOfTheModel) {
  auto first = Printer("192.168.1.50", "00-1B-2C-3D-4E-5F", "V7200N");
  std::vector<NetPrinterRecord> results(3);  // the search clears what was there
  BroadcastSearchIPv4(results, u"Varnex V7200N Series", u"2");
  // Each of the four requests is answered: the list keeps every answer.
  std::string one = "Varnex V7200N Series|192.168.1.50|VNX-3D4E5F-V7200N";
  EXPECT_EQ(Rows(results), std::vector<std::string>(4, one));

  auto second = Printer("192.168.1.51", "00-1B-2C-AA-BB-CC", "v7200n");  // the model's case does not matter
  auto otherModel = Printer("192.168.1.52", "00-1B-2C-AA-BB-CD", "V7300N");
  BroadcastSearchIPv4(results, u"Varnex V7200N Series", u"2");
  std::vector<std::string> rows = Rows(results);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), one), 4);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "Varnex V7200N Series|192.168.1.51|VNX-AABBCC-v7200n"), 4);
  EXPECT_EQ(rows.size(), 8u);

  // A model the configuration does not list expects nothing, and so accepts nothing.
  BroadcastSearchIPv4(results, u"Varnex V9999 Series", u"2");
  EXPECT_TRUE(results.empty());
}

TEST_F(DiscoveryTest, SnmpFindsTheFamilysPrintersByName) {
  auto first = Printer("192.168.1.50", "00-1B-2C-3D-4E-5F", "V7200N");
  auto second = Printer("192.168.1.51", "00-1B-2C-AA-BB-CC", "V7200N");
  auto foreign = Printer("192.168.1.53", "00-1B-2C-AA-BB-CE", "V7200N", "", "1.3.6.1.4.1.11.2.3.9.1");
  auto otherModel = Printer("192.168.1.52", "00-1B-2C-AA-BB-CD", "V7300N");
  std::vector<NetPrinterRecord> results;
  BroadcastSearchIPv4(results, u"Varnex V7200N Series", u"1");
  std::vector<std::string> rows = Rows(results);
  std::sort(rows.begin(), rows.end());  // the printers answer the broadcast in any order
  EXPECT_EQ(rows, (std::vector<std::string>{"Varnex V7200N Series|192.168.1.50|", "Varnex V7200N Series|192.168.1.51|"}));
  EXPECT_EQ(foreign->answered("snmp"), 1);     // asked once, never for its name
  EXPECT_EQ(otherModel->answered("snmp"), 2);  // asked for its name, which is another model's
}

TEST_F(DiscoveryTest, APrinterAnsweringOnTwoLocalAddressesIsListedTwice) {
  ASSERT_TRUE(plat::SetMachineSetting("net.ipv4", "127.0.0.2/8,127.0.0.3/8"));
  auto printer = Printer("192.168.1.50", "00-1B-2C-3D-4E-5F", "V7200N");
  std::vector<NetPrinterRecord> results;
  BroadcastSearchIPv4(results, u"Varnex V7200N Series", u"1");
  EXPECT_EQ(Rows(results), std::vector<std::string>(2, "Varnex V7200N Series|192.168.1.50|"));
}

TEST_F(DiscoveryTest, IPv6MulticastTakesTheAddressFromTheReply) {
  auto v6 = Printer("192.168.1.50", "00-1B-2C-3D-4E-5F", "V7200N", "fe80::21b:2cff:fe3d:4e5f");
  std::vector<NetPrinterRecord> results;
  MulticastSearchIPv6(results, u"Varnex V7200N Series");
  EXPECT_EQ(Rows(results),
            (std::vector<std::string>{"Varnex V7200N Series|fe80::21b:2cff:fe3d:4e5f|VNX-3D4E5F-V7200N"}));
}

// A device that answers every datagram with the same bytes.
class Answerer {
 public:
  explicit Answerer(Bytes reply) : reply_(std::move(reply)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      char buf[2048];
      for (;;) {
        sockaddr_in from{};
        int fromLen = sizeof from;
        if (recvfrom(socket_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen) == SOCKET_ERROR) {
          if (WSAGetLastError() == WSAECONNRESET) continue;
          return;
        }
        sendto(socket_, reinterpret_cast<const char*>(reply_.data()), static_cast<int>(reply_.size()), 0,
               reinterpret_cast<sockaddr*>(&from), fromLen);
      }
    });
  }
  ~Answerer() {
    closesocket(socket_);
    thread_.join();
    WSACleanup();
  }
  USHORT port() const { return port_; }

 private:
  Bytes reply_;
  SOCKET socket_;
  USHORT port_ = 0;
  std::thread thread_;
};

TEST_F(DiscoveryTest, MalformedSlpRepliesFindNothing) {
  struct Case {
    const char* what;
    std::string reply;
    size_t found;
  } cases[] = {
      {"a sound reply from the same device", "(printer-name=VNX-1),(printer-device-id=MDL:V7200N;)", 4},
      {"no terminator after the model", "(printer-name=X),MDL:V7200N", 0},
      {"a model but no printer name", "MDL:V7200N;", 0},
      {"a printer name without its end", "MDL:V7200N;(printer-name=VNX-3D4E5F-V7200N-AND-MORE-THAN-32-BYTES),", 0},
      {"a datagram of the full 1024 bytes and more", std::string(3000, 'M'), 0},
      {"one byte", "M", 0},
  };
  for (const Case& c : cases) {
    Answerer answerer(Of(c.reply));
    std::filesystem::create_directories(plat::MachineRoot() / "net" / "devices");
    std::ofstream(plat::MachineRoot() / "net" / "devices" / "odd.device")
        << "ipv4=192.168.1.60\nudp=427:" << answerer.port() << "\n";
    std::vector<NetPrinterRecord> results;
    BroadcastSearchIPv4(results, u"Varnex V7200N Series", u"2");
    EXPECT_EQ(results.size(), c.found) << c.what;
  }
}

TEST_F(DiscoveryTest, LocalAddressesWithoutLoopback) {
  struct Case {
    const char* ipv4;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {}},  // loopback alone: no search is sent
      {"127.0.0.2/8", {"127.0.0.2"}},
      {"192.168.1.10/24,10.0.0.5/8", {"10.0.0.5", "192.168.1.10"}},  // in address order
      {"10.0.0.1/8,10.0.0.2/8,10.0.0.3/8,10.0.0.4/8,10.0.0.5/8,10.0.0.6/8,10.0.0.7/8,10.0.0.8/8,10.0.0.9/8",
       {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8"}},
      {"10.0.0.1/8,192.168.0.1/24", {"10.0.0.1", "192.168.0.1"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(plat::SetMachineSetting("net.ipv4", c.ipv4));
    char slots[DISCOVERY_LOCAL_MAX][DISCOVERY_SLOT_SIZE];
    int n = GetLocalIPv4Addresses(slots);
    std::vector<std::string> got(slots, slots + n);
    EXPECT_EQ(got, c.expected) << c.ipv4;
  }
  auto printer = Printer("192.168.1.50", "00-1B-2C-3D-4E-5F", "V7200N");
  ASSERT_TRUE(plat::SetMachineSetting("net.ipv4", ""));
  std::vector<NetPrinterRecord> results;
  BroadcastSearchIPv4(results, u"Varnex V7200N Series", u"2");
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(printer->answered("slp"), 0);
}

TEST_F(DiscoveryTest, PingAnswersForThePrinterOnly) {
  auto printer = Printer("169.254.7.8", "00-1B-2C-3D-4E-5F", "V7200N");
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_TRUE(PingAddress(u"169.254.7.8", data));
  EXPECT_TRUE(PingAddress(u"127.0.0.1", data));
  EXPECT_FALSE(PingAddress(u"169.254.7.9", data));
  EXPECT_FALSE(PingAddress(u"no.such.name", data));
  WSADATA older = data;
  older.wVersion = MAKEWORD(2, 0);
  EXPECT_FALSE(PingAddress(u"169.254.7.8", older));
  WSACleanup();
}

TEST_F(DiscoveryTest, IPv6OnlyAdapter) {
  struct Case {
    const char* ipv4;
    const char* ipv6;
    const char* ipv6Addresses;
    BOOL only;
  } cases[] = {
      {"192.168.1.10/24", "1", "", FALSE},
      {"", "1", "fe80::5/64", TRUE},
      {"", "1", "", FALSE},  // loopback alone runs both
      {"192.168.1.10/24", "0", "", FALSE},
  };
  for (const Case& c : cases) {
    plat::SetMachineSetting("net.ipv4", c.ipv4);
    plat::SetMachineSetting("net.ipv6", c.ipv6);
    plat::SetMachineSetting("net.ipv6.addresses", c.ipv6Addresses);
    EXPECT_EQ(IsIPv6OnlyAdapter(), c.only) << c.ipv4 << " / " << c.ipv6Addresses;
  }
}

}  // namespace

// The printer probe against printer simulators on the machine's simulated network.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "portui/AdapterCatalog.h"
#include "portui/Probe.h"
#include "tools/printersim/netagent.h"

namespace {

// Runs the probe's ping, ARP lookup, SNMP query and name resolution against simulators on the
// machine's network, and feeds the identification text to the device-type catalog. The fixture
// gives the computer one adapter and a gateway and speeds up the clock; tests that need another
// network or system version overwrite the machine settings. Initialize comes after the settings
// are in place in each test, because it works out the list of local addresses from them. An SNMP
// query then follows the path Open, one GetValue, and Open again for the next question.
class ProbeTest : public plat::MachineTest {
 protected:
  void SetUp() override {
    // The computer: one adapter with a gateway, so that it has an address to send SNMP from.
    ASSERT_TRUE(plat::SetMachineSetting("net.ipv4", "192.168.1.10/24"));
    // The gateway must differ from the adapter's address and must not be loopback:
    // LocalAddressesThatMaySendSnmp shows that either one leaves the address list empty, and then
    // no SNMP goes out.
    ASSERT_TRUE(plat::SetMachineSetting("net.gateway", "192.168.1.1"));
    // At speed 20 a five-second wait takes about a quarter of a second of real time (5 / 20).
    plat::SetClockSpeed(20);  // the 5-second waits of a silent printer
  }
  void TearDown() override { plat::SetClockSpeed(1); }

  // A printer simulator on the network at address.
  std::unique_ptr<printersim::NetAgent> Printer(const std::string& address, bool snmp,
                                                const std::string& identification = "") {
    printersim::NetOptions o;
    o.machineRoot = plat::MachineRoot();
    o.address = address;
    o.snmp = snmp;
    // The first test passes no identification and still expects the Varnex text, so the simulator
    // supplies that one itself.
    o.identification = identification;
    auto agent = std::make_unique<printersim::NetAgent>(o);
    std::string error;
    // An ASSERT cannot be used in a function that returns a value, so a failed open is recorded
    // with its error text and the test goes on.
    EXPECT_TRUE(agent->open(error)) << error;
    // The caller owns the agent and holds it for the whole test, so that the printer stays on the
    // network while it is probed.
    return agent;
  }
};

TEST_F(ProbeTest, APrinterIsPingedFoundInTheArpTableAndIdentified) {
  auto printer = Printer("192.168.1.50", true);
  PrinterProbe* probe = GetPrinterProbe();
  ASSERT_EQ(probe->Initialize(), PROBE_OK);
  ASSERT_EQ(probe->LocalCount(), 1);
  EXPECT_STREQ(probe->LocalAddress(0), "192.168.1.10");

  HostAddress address = HostAddress::Parse("192.168.1.50");
  // The ping comes before the ARP lookup because traffic to a host is what normally puts its row
  // in the table.
  EXPECT_EQ(probe->Ping(address), PROBE_OK);
  ArpTable arp;
  MacAddressRecord mac;
  ASSERT_EQ(arp.LookupMac(address, mac), PROBE_OK);
  // PROBE_OK from LookupMac means that the table was read, not that a row was found, so valid has
  // to be tested as well.
  EXPECT_TRUE(mac.valid);
  // The text form is two uppercase hex digits for each of the six bytes, without separators.
  EXPECT_EQ(mac.text, "001B2C3D4E5F");

  SnmpQuery query;
  ASSERT_EQ(query.Open(address), PROBE_OK);
  std::string value;
  ASSERT_EQ(query.GetValue(PROBE_IDENTIFICATION_OID, value), PROBE_OK);
  EXPECT_EQ(value, "MFG:Varnex;MDL:V7200N;CLS:PRINTER;");
  std::string description;
  ASSERT_EQ(query.Open(address), PROBE_OK);  // every query is opened, asked once and closed
  ASSERT_EQ(query.GetValue("1.3.6.1.2.1.1.1.0", description), PROBE_OK);
  query.Close();
  EXPECT_EQ(description, "Varnex V7200N Series");
  // One answer for each of the two GetValue calls; the ping and the ARP lookup do not count as
  // SNMP.
  EXPECT_EQ(printer->answered("snmp"), 2);

  // The package's device-type table recognises the model.
  std::filesystem::copy_file(std::filesystem::path(VX_SOURCE_DIR) / "data/portui/vxtcpui.ini",
                             plat::DriveRoot() / "Windows" / "vxtcpui.ini");
  AdapterCatalog catalog;
  // The catalog is asked for a bare file name, so the copy into the Windows directory has to come
  // first.
  ASSERT_EQ(ReadAdapterIni(catalog, u"vxtcpui.ini"), 0u);
  // Widens char by char, which is enough because the identification is plain ASCII.
  std::u16string identification(value.begin(), value.end());
  // Recognition takes two steps: the identification text leads to a section name, and the section
  // name leads to the entry.
  std::u16string section = FindAdapterSection(catalog, identification.c_str());
  EXPECT_EQ(section, u"V7200N");
  const CAdapterEntry* type = FindAdapter(catalog, section.c_str());
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->NAME, u"Varnex V7200N Series");
}

TEST_F(ProbeTest, ASilentPrinterAndAnotherMakersDevice) {
  auto silent = Printer("192.168.1.51", false);
  auto other = Printer("192.168.1.52", true, "MFG:Acme;MDL:Laser 9;");
  PrinterProbe* probe = GetPrinterProbe();
  ASSERT_EQ(probe->Initialize(), PROBE_OK);

  // Answers ping, not SNMP: no reply after the five-second wait.
  HostAddress quiet = HostAddress::Parse("192.168.1.51");
  EXPECT_EQ(probe->Ping(quiet), PROBE_OK);
  SnmpQuery query;
  ASSERT_EQ(query.Open(quiet), PROBE_OK);
  // A marker text, to show that a query without a reply leaves the caller's string alone.
  std::string value = "untouched";
  std::uint64_t before = plat::ClockMilliseconds();
  EXPECT_EQ(query.GetValue(PROBE_IDENTIFICATION_OID, value), PROBE_NO_REPLY);
  // Measured on the machine's clock, so the full timeout must pass there although the test itself
  // waits a shorter time.
  EXPECT_GE(plat::ClockMilliseconds() - before, PROBE_SNMP_TIMEOUT_MS);
  EXPECT_EQ(value, "untouched");

  // Another maker's device answers with a text that no device type matches.
  HostAddress acme = HostAddress::Parse("192.168.1.52");
  // The same query object is opened again for another address after its timeout.
  ASSERT_EQ(query.Open(acme), PROBE_OK);
  ASSERT_EQ(query.GetValue(PROBE_IDENTIFICATION_OID, value), PROBE_OK);
  EXPECT_EQ(value, "MFG:Acme;MDL:Laser 9;");
  std::filesystem::copy_file(std::filesystem::path(VX_SOURCE_DIR) / "data/portui/vxtcpui.ini",
                             plat::DriveRoot() / "Windows" / "vxtcpui.ini");
  AdapterCatalog catalog;
  ReadAdapterIni(catalog, u"vxtcpui.ini");
  std::u16string text(value.begin(), value.end());
  // An empty section name is how FindAdapterSection reports that no device type matches.
  EXPECT_TRUE(FindAdapterSection(catalog, text.c_str()).empty());

  // An object the printer lacks: a reply without octets is an empty text.
  ASSERT_EQ(query.Open(HostAddress::Parse("192.168.1.52")), PROBE_OK);
  ASSERT_EQ(query.GetValue("1.3.6.1.2.1.1.3.0", value), PROBE_OK);
  // The string held the Acme text before the call, so a successful reply overwrites it with
  // nothing, unlike the timeout above, which left it untouched.
  EXPECT_EQ(value, "");

  // Nothing at an address: no echo, no ARP row (the MAC stays as it was), no reply.
  HostAddress nobody = HostAddress::Parse("192.168.1.99");
  EXPECT_EQ(probe->Ping(nobody), PROBE_FAILED);
  ArpTable arp;
  MacAddressRecord mac;
  EXPECT_EQ(arp.LookupMac(nobody, mac), PROBE_OK);
  EXPECT_FALSE(mac.valid);
  EXPECT_TRUE(mac.text.empty());
}

TEST_F(ProbeTest, LocalAddressesThatMaySendSnmp) {
  // A row gives the adapter addresses with their prefix lengths, the gateway, and the addresses
  // that should be kept in order. Link-local 169.254 addresses are dropped while the others in the
  // row stay. The last row offers eleven addresses and keeps the first ten.
  struct Case {
    const char* ipv4;
    const char* gateway;
    std::vector<std::string> expected;
  } cases[] = {
      {"192.168.1.10/24,10.0.0.5/8", "192.168.1.1", {"192.168.1.10", "10.0.0.5"}},
      {"192.168.1.10/24", "", {"192.168.1.10"}},
      {"169.254.3.4/16,192.168.1.10/24", "192.168.1.1", {"192.168.1.10"}},
      {"192.168.1.10/24", "127.0.0.1", {}},     // a loopback gateway leaves the list empty
      {"192.168.1.10/24", "192.168.1.10", {}},  // the gateway is the address itself
      {"169.254.3.4/16", "", {}},
      {"", "", {}},
      {"10.0.0.1/8,10.0.0.2/8,10.0.0.3/8,10.0.0.4/8,10.0.0.5/8,10.0.0.6/8,10.0.0.7/8,10.0.0.8/8,10.0.0.9/8,"
       "10.0.0.10/8,10.0.0.11/8",
       "",
       {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8", "10.0.0.9",
        "10.0.0.10"}},
  };
  PrinterProbe* probe = GetPrinterProbe();
  for (const Case& c : cases) {
    ASSERT_TRUE(plat::SetMachineSetting("net.ipv4", c.ipv4));
    ASSERT_TRUE(plat::SetMachineSetting("net.gateway", c.gateway));
    // Initialize runs again for each row on the same probe, so it must rebuild the list: an
    // address left from an earlier row would show up in the rows that expect none.
    ASSERT_EQ(probe->Initialize(), PROBE_OK);
    std::vector<std::string> got;
    for (int i = 0; i < probe->LocalCount(); ++i) got.push_back(probe->LocalAddress(i));
    EXPECT_EQ(got, c.expected) << c.ipv4 << " via " << c.gateway;
  }
}

TEST_F(ProbeTest, NoAddressToSendFromSendsNothing) {
  // Replaces the fixture's adapter with a link-local one, which may not send SNMP. The simulator
  // below does speak SNMP, so the missing reply comes from the computer's side.
  ASSERT_TRUE(plat::SetMachineSetting("net.ipv4", "169.254.3.4/16"));
  auto printer = Printer("192.168.1.50", true);
  PrinterProbe* probe = GetPrinterProbe();
  ASSERT_EQ(probe->Initialize(), PROBE_OK);
  // Having no usable address is not an error for Initialize or for Open; it shows first in
  // GetValue, as PROBE_NO_REPLY.
  ASSERT_EQ(probe->LocalCount(), 0);
  SnmpQuery query;
  ASSERT_EQ(query.Open(HostAddress::Parse("192.168.1.50")), PROBE_OK);
  std::string value;
  EXPECT_EQ(query.GetValue(PROBE_IDENTIFICATION_OID, value), PROBE_NO_REPLY);
  // The simulator's count tells a query that was never answered by this printer from a reply that
  // got lost on the way back.
  EXPECT_EQ(printer->answered("snmp"), 0);
}

TEST_F(ProbeTest, PingByAddressKindAndSystem) {
  // No simulator runs in this test, so the rows that succeed are answered by the computer's own
  // loopback addresses.
  struct Case {
    const char* what;
    const char* os;  // "major.minor.sp"
    const char* address;
    int result;
  } cases[] = {
      {"IPv4 loopback", "6.1.1", "127.0.0.1", PROBE_OK},
      {"IPv6 loopback, scope found by binding", "6.1.1", "::1", PROBE_OK},
      {"a host name is no address", "6.1.1", "printer", PROBE_NOT_AN_ADDRESS},
      {"IPv6 before XP SP2: no ICMPv6 handle", "5.1.1", "::1", PROBE_FAILED},
      {"IPv4 on XP SP2", "5.1.2", "127.0.0.1", PROBE_OK},
      {"an address beyond the machine", "6.1.1", "10.20.30.40", PROBE_FAILED},
  };
  PrinterProbe* probe = GetPrinterProbe();
  for (const Case& c : cases) {
    unsigned major, minor, sp;
    // Splits the version text into its three settings: "5.1.2" gives major 5, minor 1 and service
    // pack 2.
    std::sscanf(c.os, "%u.%u.%u", &major, &minor, &sp);
    plat::SetMachineSetting("os.major", std::to_string(major));
    plat::SetMachineSetting("os.minor", std::to_string(minor));
    plat::SetMachineSetting("os.sp", std::to_string(sp));
    // Initialized again for each row, after the version settings, so that the probe works for the
    // system the row names.
    ASSERT_EQ(probe->Initialize(), PROBE_OK) << c.what;
    HostAddress a = HostAddress::Parse(c.address);
    // Ping does not resolve names: "printer" fails as not being an address, with a code of its
    // own, while an unreachable address gives PROBE_FAILED.
    EXPECT_EQ(probe->Ping(a), c.result) << c.what;
  }
}

TEST_F(ProbeTest, HostNamesResolveToNumericAddresses) {
  // The list holds name=address pairs separated by commas.
  ASSERT_TRUE(plat::SetMachineSetting("net.hosts", "printer=192.168.1.50,v6printer=fe80::5"));
  PrinterProbe* probe = GetPrinterProbe();
  ASSERT_EQ(probe->Initialize(), PROBE_OK);
  // Both start as FALSE, so a TRUE must have been written by the calls.
  BOOL v4 = FALSE, v6 = FALSE;
  EXPECT_EQ(probe->IsIPv4Installed(&v4), PROBE_OK);
  EXPECT_TRUE(v4);
  EXPECT_EQ(probe->IsIPv6Installed(&v6), PROBE_OK);
  EXPECT_TRUE(v6);
  struct Case {
    const char* name;
    int result;
    const char* text;
    int kind;
  } cases[] = {
      {"printer", PROBE_OK, "192.168.1.50", HOST_ADDRESS_IPV4},
      {"", PROBE_OK, "192.168.1.10", HOST_ADDRESS_IPV4},  // this computer's own name
      {"localhost", PROBE_OK, "127.0.0.1", HOST_ADDRESS_IPV4},
      {"v6printer", PROBE_OK, "fe80::5", HOST_ADDRESS_IPV6},  // no IPv4 result, so the IPv6 lookup
      {"nosuchprinter", PROBE_FAILED, "", HOST_ADDRESS_NONE},
  };
  for (const Case& c : cases) {
    // A new object for each row: a name that fails must leave its text empty and its kind
    // HOST_ADDRESS_NONE, with nothing carried over from the row before.
    HostAddress out;
    EXPECT_EQ(probe->ResolveHostName(c.name, out), c.result) << c.name;
    EXPECT_EQ(out.text, c.text) << c.name;
    EXPECT_EQ(out.kind, c.kind) << c.name;
  }
}

}  // namespace

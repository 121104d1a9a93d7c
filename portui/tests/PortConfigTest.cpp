// What the configuration dialog does with a port's records: defaults, the texts it shows, the
// protocol switches and the reading back of the typed fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "portui/PortConfig.h"
#include "portui/Xcv.h"

namespace {

// Checks the code between the configuration dialog and a port's two records. SetDefaultPortConfig
// fills the records, ViewPortConfig turns them into the texts shown, and ApplyPortConfigFields
// writes the typed fields back, returning 0 or the code of a missing field. Typed gives a complete
// RAW form, so each case changes only what it is about. The records must be initialised before
// fields are applied, and those that come from the monitor go through TerminatePortTexts first.
PortConfigFields Typed() {
  PortConfigFields f;
  f.portName = u"IP_10.0.0.5";
  f.address = u"10.0.0.5";
  f.portNumber = u"9100";
  f.queue = u"";
  f.deviceIndex = u"1";
  f.community = u"public";
  f.snmp = true;
  f.raw = true;
  return f;
}

TEST(PortConfigFields, EachMissingFieldHasItsCode) {
  struct Case {
    const char* name;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer.
    // raw and lpr are separate flags, and a case that changes the protocol has to set both.
    void (*change)(PortConfigFields&);
    int code;
  } cases[] = {
      {"complete", [](PortConfigFields&) {}, 0},
      {"no address", [](PortConfigFields& f) { f.address.clear(); }, CONFIG_ADDRESS_EMPTY},
      {"no port number", [](PortConfigFields& f) { f.portNumber.clear(); }, CONFIG_PORT_NUMBER_EMPTY},
      {"no device index", [](PortConfigFields& f) { f.deviceIndex.clear(); }, CONFIG_DEVICE_INDEX_EMPTY},
      {"no community", [](PortConfigFields& f) { f.community.clear(); }, CONFIG_COMMUNITY_EMPTY},
      {"SNMP off needs neither", [](PortConfigFields& f) { f.snmp = false; f.deviceIndex.clear(); f.community.clear(); }, 0},
      {"LPR without a queue", [](PortConfigFields& f) { f.raw = false; f.lpr = true; }, CONFIG_QUEUE_EMPTY},
      {"LPR with a queue", [](PortConfigFields& f) { f.raw = false; f.lpr = true; f.queue = u"lp"; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PortConfigFields f = Typed();
    c.change(f);
    PORT_DATA_1 d;
    CONFIG_EX_DATA_1 e;
    InitPortData(&d, u"old");
    InitConfigExData(&e, u"old");
    EXPECT_EQ(ApplyPortConfigFields(f, &d, &e), c.code);
  }
  // A code maps to the id of the message to show; 0, for a complete form, has no message.
  EXPECT_EQ(ConfigMessageString(CONFIG_ADDRESS_EMPTY), 152u);
  EXPECT_EQ(ConfigMessageString(CONFIG_COMMUNITY_EMPTY), 151u);
  EXPECT_EQ(ConfigMessageString(0), 0u);
}

TEST(PortConfigFields, AddressesGoWhereTheirKindBelongs) {
  struct Case {
    const char16_t* typed;
    const char16_t* ip;      // sztIPAddress afterwards
    const char16_t* host;    // sztHostAddress afterwards
    DWORD ipv6;
    const char16_t* exAddress;
  } cases[] = {
      {u"192.168.1.20", u"192.168.1.20", u"192.168.1.20", 0, u""},
      {u"printer", u"printer", u"printer", 0, u""},
      {u"printer-on-floor-three.example", u"0.0.0.0", u"printer-on-floor-three.example", 0, u""},
      // An IPv6 address leaves the record's IPv4 texts as they were.
      {u"fe80::1", u"1.1.1.1", u"keep", 1, u"fe80::1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
    PortConfigFields f = Typed();
    f.address = c.typed;
    PORT_DATA_1 d;
    CONFIG_EX_DATA_1 e;
    InitPortData(&d, u"p");
    InitConfigExData(&e, u"p");
    // Recognisable values that no case types, so it shows whether a member was overwritten or left
    // alone.
    COPY_RECORD_TEXT(d.sztIPAddress, u"1.1.1.1");
    COPY_RECORD_TEXT(d.sztHostAddress, u"keep");
    ASSERT_EQ(ApplyPortConfigFields(f, &d, &e), 0);
    EXPECT_EQ(std::u16string(d.sztIPAddress), c.ip);
    EXPECT_EQ(std::u16string(d.sztHostAddress), c.host);
    EXPECT_EQ(e.dwIPv6, c.ipv6);
    EXPECT_EQ(std::u16string(e.sztAddress), c.exAddress);
  }
}

TEST(PortConfigFields, QueueOfARawPortIsDiscardedAndSnmpOffKeepsItsValues) {
  PortConfigFields f = Typed();
  f.queue = u"typed";
  f.snmp = false;
  f.community = u"other";
  f.deviceIndex = u"9";
  f.doubleSpool = true;
  // Reading stops at the first character that is no digit, which makes this 9.
  f.portNumber = u"9x";
  PORT_DATA_1 d;
  CONFIG_EX_DATA_1 e;
  InitPortData(&d, u"p");
  InitConfigExData(&e, u"p");
  ASSERT_EQ(ApplyPortConfigFields(f, &d, &e), 0);
  EXPECT_EQ(d.sztQueue[0], 0);
  EXPECT_EQ(d.dwSNMPEnabled, 0u);
  // With SNMP off the typed "other" and "9" are ignored, and the record keeps the values from
  // InitPortData.
  EXPECT_EQ(std::u16string(d.sztSNMPCommunity), u"mosaic");
  EXPECT_EQ(d.dwSNMPDevIndex, 1u);
  EXPECT_EQ(d.dwDoubleSpool, 1u);
  EXPECT_EQ(d.dwPortNumber, 9u);
  EXPECT_EQ(std::u16string(d.sztPortName), u"IP_10.0.0.5");
  EXPECT_EQ(std::u16string(e.sztPortName), u"IP_10.0.0.5");
}

TEST(PortConfigFields, LongTextsAreCutAtTheirMembers) {
  PortConfigFields f = Typed();
  // One character more than the record can hold, so the last is lost. The 32 characters of
  // community and queue just fit.
  f.portName = std::u16string(64, u'n');
  f.community = std::u16string(32, u'c');
  f.lpr = true;
  f.raw = false;
  f.queue = std::u16string(32, u'q');
  // Too large for 32 bits: the value stops at 0xFFFFFFFF instead of wrapping round to a number
  // that looks valid.
  f.portNumber = u"99999999999999";
  PORT_DATA_1 d;
  CONFIG_EX_DATA_1 e;
  InitPortData(&d, u"p");
  InitConfigExData(&e, u"p");
  ASSERT_EQ(ApplyPortConfigFields(f, &d, &e), 0);
  EXPECT_EQ(std::u16string(d.sztPortName), std::u16string(63, u'n'));
  EXPECT_EQ(std::u16string(d.sztSNMPCommunity), std::u16string(32, u'c'));
  EXPECT_EQ(std::u16string(d.sztQueue), std::u16string(32, u'q'));
  EXPECT_EQ(d.dwPortNumber, 0xFFFFFFFFu);
}

TEST(PortConfigView, ProtocolSwitchesKeepAHandTypedPortNumber) {
  PORT_DATA_1 d;
  CONFIG_EX_DATA_1 e{};
  SetDefaultPortConfig(&d, &e, u"p", u"host", u"10.0.0.5", false);
  SelectLprProtocol(&d);
  EXPECT_EQ(d.dwPortNumber, 515u);
  // The text is what the port number field shows. 515 is taken as left over from LPR and becomes
  // 9100, 9200 is kept as typed by hand, and an empty field gives 9100 again.
  SelectRawProtocol(&d, u"515");
  EXPECT_EQ(d.dwPortNumber, 9100u);
  SelectRawProtocol(&d, u"9200");
  EXPECT_EQ(d.dwPortNumber, 9200u);
  SelectLprProtocol(&d);
  SelectRawProtocol(&d, u"");
  EXPECT_EQ(d.dwPortNumber, 9100u);
  EXPECT_EQ(d.dwProtocol, static_cast<DWORD>(PROTOCOL_RAWTCP_TYPE));
}

TEST(PortConfigView, DefaultsOfANewPort) {
  // For IPv6 the address shown comes from the extension record and the IPv4 text stays empty. A
  // name too long for the IP text, here 21 characters, leaves it empty too, unlike
  // ApplyPortConfigFields, which stores 0.0.0.0.
  struct Case {
    const char16_t* ip;
    bool ipv6;
    const char16_t* shownAddress;
    const char16_t* recordIp;
  } cases[] = {
      {u"10.0.0.5", false, u"typed", u"10.0.0.5"},
      {u"fe80::5", true, u"fe80::5", u""},
      {u"a-name-longer-than-15", false, u"typed", u""},
  };
  for (const Case& c : cases) {
    PORT_DATA_1 d;
    CONFIG_EX_DATA_1 e{};
    SetDefaultPortConfig(&d, &e, u"IP_x", u"typed", c.ip, c.ipv6);
    EXPECT_EQ(d.dwVersion, 1u);
    EXPECT_EQ(d.cbSize, 964u);
    EXPECT_EQ(std::u16string(d.sztQueue), u"default");
    EXPECT_EQ(std::u16string(d.sztIPAddress), c.recordIp);
    // The port record goes in by pointer because the call can correct it: a protocol of 0 is
    // turned into RAW, as the next test shows.
    PortConfigView v = ViewPortConfig(&d, e);
    EXPECT_EQ(v.address, c.shownAddress);
    EXPECT_EQ(v.portNumber, u"9100");
    EXPECT_EQ(v.deviceIndex, u"1");
    EXPECT_EQ(v.community, u"mosaic");
    // A RAW port shows no queue, whatever its record held.
    EXPECT_EQ(v.queue, u"");
    EXPECT_TRUE(v.snmp);
    EXPECT_FALSE(v.lpr);
  }
}

TEST(PortConfigView, RecordsFromTheMonitorAreReadWithinTheirMembers) {
  PORT_DATA_1 d;
  // Every character becomes 0x4141, so no text has a null and reading has to stop at the length of
  // the member.
  std::memset(&d, 0x41, sizeof d);  // no text member is terminated
  d.dwProtocol = 0;
  d.dwPortNumber = 515;
  CONFIG_EX_DATA_1 e;
  std::memset(&e, 0x42, sizeof e);
  e.dwIPv6 = 0;
  PortConfigView v = ViewPortConfig(&d, e);
  EXPECT_EQ(v.address, std::u16string(MAX_NETWORKNAME_LEN, static_cast<char16_t>(0x4141)));
  EXPECT_EQ(v.community.size(), static_cast<size_t>(MAX_SNMP_COMMUNITY_STR_LEN));
  EXPECT_EQ(d.dwProtocol, static_cast<DWORD>(PROTOCOL_RAWTCP_TYPE));
  EXPECT_EQ(v.queue, u"");
  // This flag alone switches the address shown from the port record's host text to the extension
  // record's address.
  e.dwIPv6 = 1;
  v = ViewPortConfig(&d, e);
  EXPECT_EQ(v.address.size(), static_cast<size_t>(CONFIG_EX_ADDRESS_LEN));

  // Written back after an IPv6 address was typed, the members the dialog leaves alone end in time.
  TerminatePortTexts(&d, &e);
  PortConfigFields f = Typed();
  f.address = u"fe80::9";
  ASSERT_EQ(ApplyPortConfigFields(f, &d, &e), 0);
  // The null takes the place of the last character, so each text is one shorter than its member.
  EXPECT_EQ(std::u16string(d.sztHostAddress).size(), static_cast<size_t>(MAX_NETWORKNAME_LEN - 1));
  EXPECT_EQ(std::u16string(d.sztIPAddress).size(), static_cast<size_t>(MAX_IPADDR_STR_LEN - 1));
  EXPECT_EQ(std::u16string(e.sztMacAddress).size(), static_cast<size_t>(CONFIG_EX_MAC_LEN - 1));
}

}  // namespace

// The records of a new port from the wizard's choices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portui/NewPort.h"
#include "portui/Xcv.h"

namespace {

// Checks how the wizard's choices become the two records of a new port, and which texts the finish
// page shows for them. BuildNewPortRecords works from defaults, and a CPortEntry template, when
// there is one, replaces protocol, port number, SNMP, queue and community. The later tests cover
// SummarizeNewPort, which words the same choices for the user, and EntryFromCustomSettings, which
// turns a port record set by hand into such a template.
struct Built {
  PORT_DATA_1 port;
  CONFIG_EX_DATA_1 ex;
};

Built Build(const NewPortChoice& choice) {
  // The records are not filled in here, so the values the tests compare have to come from
  // BuildNewPortRecords.
  Built b;
  BuildNewPortRecords(choice, &b.port, &b.ex);
  return b;
}

TEST(NewPortRecords, DefaultsWithoutATemplate) {
  const BYTE bytes[] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
  MacAddressRecord mac(bytes, 6);
  NewPortChoice c;
  c.portName = u"IP_10.0.0.5";
  c.hostAddress = u"10.0.0.5";
  c.ipAddress = u"10.0.0.5";
  c.mac = &mac;
  Built b = Build(c);
  EXPECT_EQ(std::u16string(b.port.sztPortName), u"IP_10.0.0.5");
  EXPECT_EQ(std::u16string(b.ex.sztPortName), u"IP_10.0.0.5");
  EXPECT_EQ(b.port.dwVersion, 1u);
  // A plain number instead of sizeof, so that a change in the record's size fails here rather than
  // passing unnoticed.
  EXPECT_EQ(b.port.cbSize, 964u);
  EXPECT_EQ(b.port.dwProtocol, 1u);
  EXPECT_EQ(b.port.dwPortNumber, 9100u);
  EXPECT_EQ(b.port.dwSNMPEnabled, 1u);
  EXPECT_EQ(b.port.dwSNMPDevIndex, 1u);
  EXPECT_EQ(std::u16string(b.port.sztSNMPCommunity), u"mosaic");
  EXPECT_EQ(std::u16string(b.port.sztIPAddress), u"10.0.0.5");
  EXPECT_EQ(std::u16string(b.port.sztHostAddress), u"10.0.0.5");
  EXPECT_EQ(b.ex.cbSize, 424u);
  EXPECT_EQ(b.ex.dwIPv6, 0u);
  // The six bytes become twelve hex digits with no separators.
  EXPECT_EQ(std::u16string(b.ex.sztMacAddress), u"001B2C3D4E5F");
  EXPECT_EQ(b.ex.sztAddress[0], 0);
}

TEST(NewPortRecords, Ipv6PortCarriesItsAddressInTheExtensionRecord) {
  MacAddressRecord noMac;
  NewPortChoice c;
  c.portName = u"IP_fe80::1";
  c.hostAddress = u"fe80::1";
  c.ipAddress = u"fe80::1";
  c.isIPv6 = true;
  c.mac = &noMac;
  Built b = Build(c);
  EXPECT_EQ(b.ex.dwIPv6, 1u);
  EXPECT_EQ(std::u16string(b.ex.sztAddress), u"fe80::1");
  EXPECT_EQ(b.port.sztIPAddress[0], 0);
  // All 13 characters, twelve digits and the null, must be zero when no MAC is known, not just the
  // first.
  EXPECT_EQ(std::vector<WCHAR>(b.ex.sztMacAddress, b.ex.sztMacAddress + 13), std::vector<WCHAR>(13, 0));
}

TEST(NewPortRecords, LongNamesNeverOverflow) {
  std::u16string longName(200, u'h');
  NewPortChoice c;
  c.portName = longName.c_str();
  c.hostAddress = longName.c_str();
  c.ipAddress = u"printer-with-a-long-name";  // an unresolved name in place of the address
  CPortEntry e;
  e.Queue = std::u16string(127, u'q');
  e.COMMUNITYNAME = std::u16string(127, u'c');
  c.entry = &e;
  Built b = Build(c);
  // Each text is cut to its member with room for the null: 200 characters become 63 in the port
  // name and 48 in the host address, and 127 become 32 in queue and community.
  EXPECT_EQ(std::u16string(b.port.sztPortName), std::u16string(63, u'h'));
  EXPECT_EQ(std::u16string(b.port.sztHostAddress), std::u16string(48, u'h'));
  // The name's 24 characters do not fit the address member. It is replaced as a whole, since a
  // shortened name would point to some other host.
  EXPECT_EQ(std::u16string(b.port.sztIPAddress), u"0.0.0.0");
  EXPECT_EQ(std::u16string(b.port.sztQueue), std::u16string(32, u'q'));
  EXPECT_EQ(std::u16string(b.port.sztSNMPCommunity), std::u16string(32, u'c'));
  for (BYTE r : b.port.Reserved) EXPECT_EQ(r, 0);
}

TEST(NewPortRecords, TemplateSettings) {
  // A port number out of range falls back to the default of the protocol: -17 becomes 9100 for
  // RAW, 70000 becomes 515 for LPR. Any lprdSpool other than 0 is stored as 1, as the row with 5
  // shows.
  struct Case {
    const char16_t* protocol;
    const char16_t* snmp;
    int portNumber;
    int lprdSpool;
    DWORD wantProtocol, wantPort, wantSnmp, wantDouble;
  } cases[] = {
      {u"RAW", u"?", 9101, 0, 1, 9101, 1, 0},    // "?" keeps SNMP on
      {u"raw", u"No", 515, 1, 2, 515, 0, 1},     // only "RAW" exactly is RAW
      {u"LPR", u"no", 515, 5, 2, 515, 0, 1},     // "No" in any case turns SNMP off
      {u"RAW", u"Yes", -17, 0, 1, 9100, 1, 0},   // a damaged port number
      {u"LPR", u"NO", 70000, 0, 2, 515, 0, 0},
  };
  for (const auto& t : cases) {
    CPortEntry e;
    e.PROTOCOL = t.protocol;
    e.SNMP = t.snmp;
    e.PORTNUMBER = t.portNumber;
    e.LPRDSpool = t.lprdSpool;
    e.Queue = u"lp1";
    NewPortChoice c;
    c.portName = u"P";
    c.ipAddress = u"10.0.0.9";
    c.entry = &e;
    // Differs from the default index of 1, so the check shows that the choice is carried over.
    c.snmpDevIndex = 4;
    Built b = Build(c);
    EXPECT_EQ(b.port.dwProtocol, t.wantProtocol);
    EXPECT_EQ(b.port.dwPortNumber, t.wantPort);
    EXPECT_EQ(b.port.dwSNMPEnabled, t.wantSnmp);
    EXPECT_EQ(b.port.dwDoubleSpool, t.wantDouble);
    EXPECT_EQ(b.port.dwSNMPDevIndex, 4u);
    EXPECT_EQ(std::u16string(b.port.sztQueue), u"lp1");
    EXPECT_EQ(std::u16string(b.port.sztSNMPCommunity), u"mosaic");  // an empty community keeps it
  }
}

}  // namespace

namespace {

TEST(NewPortSummary, FinishPageLines) {
  // answered only counts in the rows with "?": without an entry the SNMP line is YES although
  // nothing answered. The lower-case raw row keeps its spelling on the protocol line but shows
  // 515, not the 9100 of its entry.
  struct Case {
    const char* name;
    bool withEntry;
    const char16_t* protocol;
    const char16_t* snmp;
    int port;
    bool answered;
    const char16_t* snmpLine;
    const char16_t* protocolLine;
    const char16_t* typeLine;
  } cases[] = {
      {"no entry", false, u"", u"", 0, false, u"YES", u"RAW,Port 9100", u""},
      {"raw template", true, u"RAW", u"Yes", 9100, true, u"YES", u"RAW,Port 9100", u"Varnex V7200 Raw"},
      {"lower-case raw is LPR on 515", true, u"raw", u"No", 9100, true, u"NO", u"raw,Port 515", u"Varnex V7200 Raw"},
      {"? with an answer", true, u"RAW", u"?", 9101, true, u"YES", u"RAW,Port 9101", u"Varnex V7200 Raw"},
      {"? without an answer", true, u"RAW", u"?", 9101, false, u"NO", u"RAW,Port 9101", u"Varnex V7200 Raw"},
      {"yes in capitals is not Yes", true, u"RAW", u"YES", 9100, true, u"NO", u"RAW,Port 9100", u"Varnex V7200 Raw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPortEntry entry;
    entry.NAME = u"Raw";
    entry.PROTOCOL = c.protocol;
    entry.SNMP = c.snmp;
    entry.PORTNUMBER = c.port;
    // The last two arguments are the words to display and have nothing to do with the template's
    // own spelling: an entry with "YES" is shown as NO.
    FinishSummary s = SummarizeNewPort(c.withEntry ? &entry : nullptr, c.answered, u"Varnex V7200", u"YES", u"NO");
    EXPECT_EQ(s.snmp, c.snmpLine);
    EXPECT_EQ(s.protocol, c.protocolLine);
    EXPECT_EQ(s.type, c.typeLine);
  }
}

TEST(NewPortSummary, CustomSettingsBecomeATemplate) {
  // The record's numbers turn back into the texts a template uses: protocol becomes "LPR", SNMP 0
  // becomes "No". NAME stays empty because the record has nothing to fill it from.
  PORT_DATA_1 d{};
  d.dwProtocol = PROTOCOL_LPR_TYPE;
  d.dwPortNumber = 515;
  d.dwSNMPEnabled = 0;
  d.dwDoubleSpool = 1;
  COPY_RECORD_TEXT(d.sztQueue, u"lp1");
  COPY_RECORD_TEXT(d.sztSNMPCommunity, u"public");
  CPortEntry e = EntryFromCustomSettings(d);
  EXPECT_EQ(e.PROTOCOL, u"LPR");
  EXPECT_EQ(e.SNMP, u"No");
  EXPECT_EQ(e.Queue, u"lp1");
  EXPECT_EQ(e.COMMUNITYNAME, u"public");
  EXPECT_EQ(e.PORTNUMBER, 515);
  EXPECT_EQ(e.LPRDSpool, 1);
  EXPECT_EQ(e.NAME, u"");
  d.dwProtocol = PROTOCOL_RAWTCP_TYPE;
  // Above 65535, the highest port number, so the default for RAW is used.
  d.dwPortNumber = 70000;
  EXPECT_EQ(EntryFromCustomSettings(d).PORTNUMBER, 9100);
}

}  // namespace

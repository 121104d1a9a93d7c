// The device-type table: reading a small fixture and damaged files, and the pattern rule.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/testing.h"
#include "portui/AdapterCatalog.h"

namespace {

class AdapterIniTest : public plat::MachineTest {
 protected:
  void WriteIni(const std::string& text) {
    std::ofstream out(plat::DriveRoot() / "Windows" / "vxtcpui.ini", std::ios::binary | std::ios::trunc);
    out << text;
  }
};

const char kFixture[] =
    "[Ports]\r\n"
    "\"Varnex V7200*\"=V7200\r\n"
    "\"Laser Printer*\"=LASER\r\n"
    "\"Ghost*\"=MISSING\r\n"
    "\r\n"
    "[V7200]\r\n"
    "NAME=Varnex V7200\r\n"
    "PORTS=2\r\n"
    "PROTOCOL1=RAW\r\n"
    "NAME1=Raw printing\r\n"
    "PORTNUMBER1=9100\r\n"
    "SNMP1=?\r\n"
    "COMMUNITYNAME1=public\r\n"
    "PROTOCOL2=raw\r\n"
    "NAME2=Queue printing\r\n"
    "PORTNUMBER2=515\r\n"
    "SNMP2=No\r\n"
    "Queue2=lp1\r\n"
    "LPRDSpool2=1\r\n"
    "\r\n"
    "[LASER]\r\n"
    "NAME=Generic laser\r\n"
    "PORTS=1\r\n";

TEST_F(AdapterIniTest, ReadsTypesTemplatesAndRowsInFileOrder) {
  WriteIni(kFixture);
  AdapterCatalog catalog;
  ASSERT_EQ(ReadAdapterIni(catalog, ADAPTER_INI_NAME), 0u);

  ASSERT_EQ(catalog.adapters.size(), 2u);
  const CAdapterEntry& v7200 = catalog.adapters.front();
  EXPECT_EQ(v7200.section, u"V7200");
  EXPECT_EQ(v7200.NAME, u"Varnex V7200");
  EXPECT_EQ(v7200.PORTS, 2);
  ASSERT_EQ(v7200.ports.size(), 2u);
  const CPortEntry& raw = v7200.ports.front();
  EXPECT_EQ(raw.PROTOCOL, u"RAW");
  EXPECT_EQ(raw.NAME, u"Raw printing");
  EXPECT_EQ(raw.PORTNUMBER, 9100);
  EXPECT_EQ(raw.SNMP, u"?");
  EXPECT_EQ(raw.COMMUNITYNAME, u"public");
  EXPECT_EQ(raw.Queue, u"");
  EXPECT_EQ(raw.LPRDSpool, 0);
  const CPortEntry& lpr = v7200.ports.back();
  EXPECT_EQ(lpr.PROTOCOL, u"raw");  // read as written: not "RAW", so an LPR port
  EXPECT_EQ(lpr.PORTNUMBER, 515);
  EXPECT_EQ(lpr.SNMP, u"No");
  EXPECT_EQ(lpr.Queue, u"lp1");
  EXPECT_EQ(lpr.LPRDSpool, 1);

  // A template whose keys are all missing keeps every default.
  const CAdapterEntry& laser = catalog.adapters.back();
  ASSERT_EQ(laser.ports.size(), 1u);
  const CPortEntry& plain = laser.ports.front();
  EXPECT_EQ(plain.PROTOCOL, u"RAW");
  EXPECT_EQ(plain.SNMP, u"NO");
  EXPECT_EQ(plain.PORTNUMBER, 9100);
  EXPECT_EQ(plain.LPRDSpool, 0);
  EXPECT_EQ(plain.NAME, u"");

  ASSERT_EQ(catalog.lookups.size(), 3u);
  EXPECT_EQ(catalog.lookups.front().pattern, u"\"Varnex V7200*\"");
  EXPECT_EQ(catalog.lookups.front().section, u"V7200");

  EXPECT_EQ(FindAdapterSection(catalog, u"MFG:Varnex;MDL:Varnex V7200N Series;"), u"V7200");
  EXPECT_EQ(FindAdapterSection(catalog, u"HP Laser Printer 2000"), u"LASER");
  EXPECT_EQ(FindAdapterSection(catalog, u"Something else"), u"");
  // A row naming a section that does not exist selects no device type.
  std::u16string ghost = FindAdapterSection(catalog, u"Ghost Writer");
  EXPECT_EQ(ghost, u"MISSING");
  EXPECT_EQ(FindAdapter(catalog, ghost.c_str()), nullptr);
  EXPECT_EQ(FindAdapter(catalog, u"v7200"), nullptr);  // section names compare exactly
  ASSERT_NE(FindAdapter(catalog, u"V7200"), nullptr);
  EXPECT_EQ(FindAdapter(catalog, u"V7200")->NAME, u"Varnex V7200");
}

TEST_F(AdapterIniTest, FirstMatchingRowWins) {
  WriteIni("[Ports]\n\"Varnex*\"=GENERAL\n\"Varnex V7200*\"=SPECIFIC\n");
  AdapterCatalog catalog;
  ASSERT_EQ(ReadAdapterIni(catalog, ADAPTER_INI_NAME), 0u);
  EXPECT_EQ(FindAdapterSection(catalog, u"Varnex V7200"), u"GENERAL");
}

TEST_F(AdapterIniTest, MissingOrEmptyFileGivesAnEmptyCatalog) {
  for (const char* text : {static_cast<const char*>(nullptr), "", "\r\n\r\n"}) {
    if (text) WriteIni(text);
    AdapterCatalog catalog;
    EXPECT_EQ(ReadAdapterIni(catalog, ADAPTER_INI_NAME), 0u);
    EXPECT_TRUE(catalog.adapters.empty());
    EXPECT_TRUE(catalog.lookups.empty());
    EXPECT_EQ(FindAdapterSection(catalog, u"Varnex V7200"), u"");
  }
}

TEST_F(AdapterIniTest, DamagedCountsAndValues) {
  std::string longValue(300, 'q');
  WriteIni("[HUGE]\nPORTS=99999999999\n"
           "[NEG]\nPORTS=-4\n"
           "[WORDS]\nPORTS=two\nNAME=" + longValue + "\n"
           "[SPACED]\nPORTS= 3x\nPORTNUMBER2=  -17\nLPRDSpool3=99999999999999\nQueue1=" + longValue + "\n"
           "garbage line without equals\n\x01\x02\xff\n");
  AdapterCatalog catalog;
  ASSERT_EQ(ReadAdapterIni(catalog, ADAPTER_INI_NAME), 0u);
  ASSERT_EQ(catalog.adapters.size(), 4u);
  auto it = catalog.adapters.begin();
  EXPECT_EQ(it->PORTS, 2147483647);
  EXPECT_EQ(it->ports.size(), static_cast<size_t>(ADAPTER_MAX_PORTS));
  ++it;
  EXPECT_EQ(it->PORTS, -4);
  EXPECT_TRUE(it->ports.empty());
  ++it;
  EXPECT_EQ(it->PORTS, 0);
  EXPECT_TRUE(it->ports.empty());
  EXPECT_EQ(it->NAME, std::u16string(ADAPTER_VALUE_CCH - 1, u'q'));  // 127 characters are seen
  ++it;
  EXPECT_EQ(it->PORTS, 3);
  ASSERT_EQ(it->ports.size(), 3u);
  std::vector<const CPortEntry*> ports;
  for (const auto& p : it->ports) ports.push_back(&p);
  EXPECT_EQ(ports[0]->Queue.size(), static_cast<size_t>(ADAPTER_VALUE_CCH - 1));
  EXPECT_EQ(ports[1]->PORTNUMBER, -17);
  EXPECT_EQ(ports[2]->LPRDSpool, 2147483647);
}

TEST_F(AdapterIniTest, LowerCasePortsSectionIsBothATypeAndThePatterns) {
  WriteIni("[ports]\n\"Varnex*\"=ports\nNAME=odd\n");
  AdapterCatalog catalog;
  ASSERT_EQ(ReadAdapterIni(catalog, ADAPTER_INI_NAME), 0u);
  ASSERT_EQ(catalog.adapters.size(), 1u);
  EXPECT_EQ(catalog.adapters.front().section, u"ports");
  EXPECT_EQ(catalog.adapters.front().NAME, u"odd");
  EXPECT_EQ(FindAdapterSection(catalog, u"Varnex V7100"), u"ports");
}

TEST(MatchDevicePattern, Rules) {
  struct Case {
    const char16_t* key;
    const char16_t* text;
    BOOL expected;
  } cases[] = {
      {u"\"Laser Printer*\"", u"Laser Printer", TRUE},
      {u"\"Laser Printer*\"", u"HP Laser Printer 4", TRUE},     // anywhere in the text
      {u"\"Laser*Jet*4000\"", u"LaserJet 4100", TRUE},          // text after the last '*' is ignored
      {u"\"Laser*Jet*\"", u"JetLaser", FALSE},                  // pieces in order
      {u"\"ab*ab*\"", u"xaby", FALSE},                          // pieces do not overlap
      {u"\"ab*ab*\"", u"abab", TRUE},
      {u"\"*\"", u"anything", FALSE},                           // no counting piece
      {u"\"**\"", u"anything", FALSE},
      {u"\"LaserJet\"", u"LaserJet", FALSE},                    // no '*' never matches
      {u"LaserJet*", u"aserJet 5", TRUE},                       // unquoted key loses its first character
      {u"LaserJet*", u"Laser", FALSE},
      {u"\"laserjet*\"", u"HP LaserJet", FALSE},                // case-sensitive
      {u"\"Varnex*\"tail*", u"Varnex", TRUE},                   // cut at the closing quote
      {u"\"", u"text", FALSE},
      {u"", u"text", FALSE},
      {u"\"*V7200*\"", u"", FALSE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchDevicePattern(c.key, c.text), c.expected)
        << std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key));
  }
}

TEST(ProfileDecimal, LeadingNumber) {
  struct Case {
    const char16_t* text;
    int expected;
  } cases[] = {{u"", 0},       {u"12", 12},   {u"  7x", 7},          {u"-3", -3},
               {u"+4", 4},     {u"x5", 0},    {u"99999999999", 2147483647},
               {u"-99999999999", -2147483647 - 1}};
  for (const auto& c : cases) EXPECT_EQ(ProfileDecimal(c.text), c.expected);
}

}  // namespace

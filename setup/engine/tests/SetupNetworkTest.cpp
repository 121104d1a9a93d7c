#include "setup/engine/SetupNetwork.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IPv6Address, AcceptedAndRefusedTexts) {
  struct Case {
    const char16_t* text;
    BOOL ipv6;
  } cases[] = {
      {u"::1", TRUE},
      {u"fe80::1", TRUE},
      {u"::ffff:192.168.0.1", TRUE},
      {u"2001:0db8:85a3:0000:0000:8a2e:0370:7334", TRUE},
      {u"2001:DB8::8A2E:370:7334", TRUE},
      {u"1:2:3:4:5:6:7::", TRUE},
      {u"1::8", TRUE},
      {u"1:2:3:4:5:6:192.168.0.1", TRUE},
      {u"1::5:6:10.0.0.1", TRUE},
      {u"::", FALSE},  // no written form here has no group at all
      {u"192.168.0.1", FALSE},
      {u"1:2:3:4:5:6:7:8:9", FALSE},
      {u"1:2:3:4:5:6:7", FALSE},
      {u"12345::1", FALSE},
      {u"fe80::1%4", FALSE},
      {u"fe80::g", FALSE},
      {u" ::1", FALSE},
      {u"::1\n", FALSE},
      {u"::ffff:256.1.1.1", FALSE},
      {u"1:::2", FALSE},
      {u"", FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(IsIPv6Address(c.text), c.ipv6) << std::string(c.text, c.text + std::u16string(c.text).size());
  EXPECT_FALSE(IsIPv6Address(nullptr));
}

TEST(TypedAddress, WhatLetsTheUserGoOn) {
  struct Case {
    const char16_t* text;
    BOOL ipv4, host, digits, accepted;
  } cases[] = {
      {u"192.168.0.1", TRUE, FALSE, FALSE, TRUE},
      {u"1.0.0.0", TRUE, FALSE, FALSE, TRUE},
      {u"255.255.255.255", TRUE, FALSE, FALSE, FALSE},  // the broadcast address
      {u"0.1.2.3", FALSE, FALSE, FALSE, FALSE},         // no leading 0
      {u"192.168.01.1", FALSE, FALSE, FALSE, FALSE},
      {u"256.1.1.1", FALSE, FALSE, FALSE, FALSE},
      {u"12345", FALSE, TRUE, TRUE, FALSE},             // digits only
      {u"1234567890123456", FALSE, FALSE, FALSE, FALSE},
      {u"PRN-V7200", FALSE, TRUE, FALSE, TRUE},
      {u"abcdefghijklmno", FALSE, TRUE, FALSE, TRUE},   // 15 characters
      {u"abcdefghijklmnop", FALSE, FALSE, FALSE, FALSE},  // 16 characters
      {u"printer.local", FALSE, FALSE, FALSE, FALSE},
      {u"fe80::1", FALSE, FALSE, FALSE, TRUE},
      {u"prn\n", FALSE, FALSE, FALSE, FALSE},
      {u"", FALSE, FALSE, FALSE, FALSE},
  };
  for (const Case& c : cases) {
    std::string shown(c.text, c.text + std::u16string(c.text).size());
    EXPECT_EQ(MatchesIPv4AddressPattern(c.text), c.ipv4) << shown;
    EXPECT_EQ(MatchesHostNamePattern(c.text), c.host) << shown;
    EXPECT_EQ(MatchesDigitsOnlyPattern(c.text), c.digits) << shown;
    EXPECT_EQ(IsTypedPrinterAddressAccepted(c.text), c.accepted) << shown;
  }
}

TEST(NetPrinter, RecordFieldsAreCutToFit) {
  std::u16string longText(300, u'a');
  NetPrinterRecord r = MakeNetPrinterRecord(longText.c_str(), u"10.0.0.5", nullptr);
  EXPECT_EQ(std::u16string(r.name), std::u16string(255, u'a'));
  EXPECT_EQ(std::u16string(r.address), u"10.0.0.5");
  EXPECT_EQ(std::u16string(r.device), u"");
}

}  // namespace

// Address kinds and bytes, the dotted-text normalisation and the MAC text.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "portui/Address.h"

namespace {

TEST(IsIPv4Text, Cases) {
  struct Case {
    const char* text;
    BOOL expected;
  } cases[] = {
      {"192.168.1.1", TRUE},
      {"0.0.0.0", TRUE},
      {"255.255.255.255", TRUE},
      {"010.001.000.255", TRUE},  // leading zeros
      {"10..100.200", TRUE},      // an empty part counts as 0
      {"192.168.1", FALSE},       // two dots
      {"1.2.3.4.5", FALSE},       // four dots
      {"256.1.1.1", FALSE},
      {"1.2.3.4a", FALSE},
      {"1.2.3.", FALSE},          // 6 characters
      {"1234.1.1.1", FALSE},
      {"0000000001.1.1", FALSE},  // two dots
      {"000000255.1.1.1", TRUE},  // 15 characters
      {"0000000255.1.1.1", FALSE},  // 16 characters
      {"", FALSE},
      {" 1.2.3.4", FALSE},
  };
  for (const auto& c : cases) EXPECT_EQ(IsIPv4Text(c.text), c.expected) << c.text;
  EXPECT_EQ(IsIPv4Text(nullptr), FALSE);
}

TEST(IsIPv6Text, Cases) {
  struct Case {
    const char* text;
    BOOL expected;
  } cases[] = {
      {"fe80::1", TRUE},
      {"[fe80::1]", TRUE},
      {"::ffff:10.0.0.1", TRUE},
      {"::10.0.0.1", TRUE},
      {"1:2:3:4:5:6:7:8", TRUE},
      {"1:2:3:4:5:6:7", FALSE},  // 7 groups, no "::"
      {"1::2::3", FALSE},
      {"fe80::1/129", FALSE},
      {"fe80::1/64", TRUE},
      {"fe80::1/", FALSE},
      {"fe80::1%12", TRUE},
      {"fe80::1%eth0", FALSE},   // the scope must begin with a number
      {"::", TRUE},
      {"::1", TRUE},
      {":1:2:3:4:5:6:7", FALSE},  // a single ':' at the start
      {"1:2:3:4:5:6:7:", FALSE},  // a single ':' at the end
      {"12345::1", FALSE},        // group of 5 characters
      {"1:2:3:4:5:6:7:8:9", FALSE},
      {"1:2:3:4:5:6:7::", TRUE},  // 7 groups and "::"
      {"::2:10.0.0.1", FALSE},    // only the compatible and mapped forms take an IPv4 tail
      {"64:ff9b::10.0.0.1", FALSE},
      {"::ffff:10.0.0", FALSE},   // the tail must be IPv4 text
      {"1.2.3.4", FALSE},         // no ':'
      {"x", FALSE},
      {"", FALSE},
      {"[]", FALSE},
      {"zz::1", TRUE},            // group characters are the conversion's business
  };
  for (const auto& c : cases) EXPECT_EQ(IsIPv6Text(c.text), c.expected) << c.text;
  EXPECT_EQ(IsIPv6Text(nullptr), FALSE);
}

std::vector<BYTE> Raw(const HostAddress& a) { return std::vector<BYTE>(a.raw, a.raw + a.rawLength); }

TEST(HostAddress, ParseKindsAndBytes) {
  struct Case {
    const char* text;
    int kind;
    std::vector<BYTE> raw;
  } cases[] = {
      {"192.168.1.20", HOST_ADDRESS_IPV4, {192, 168, 1, 20}},
      {"010.001.000.255", HOST_ADDRESS_IPV4, {10, 1, 0, 255}},  // leading zeros are decimal
      {"10..100.200", HOST_ADDRESS_NONE, {}},                   // the conversion wants every part
      {"fe80::1", HOST_ADDRESS_IPV6, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"[fe80::1]", HOST_ADDRESS_IPV6, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"fe80::1%3", HOST_ADDRESS_IPV6, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"::ffff:10.0.0.1", HOST_ADDRESS_IPV6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 1}},
      {"1:2:3:4:5:6:7:8", HOST_ADDRESS_IPV6, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}},
      {"fe80::1/64", HOST_ADDRESS_NONE, {}},  // a prefix is no address
      {"zz::1", HOST_ADDRESS_NONE, {}},
      {"1:2:3:4:5:6:7::", HOST_ADDRESS_IPV6, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0}},
      {"1:2:3:4:5:6:7::8", HOST_ADDRESS_NONE, {}},  // "::" must stand for at least one group
      {"[fe80::1]:80", HOST_ADDRESS_NONE, {}},      // the text test knows no port
      {"printer.example", HOST_ADDRESS_NONE, {}},
      {"", HOST_ADDRESS_NONE, {}},
  };
  for (const auto& c : cases) {
    HostAddress a = HostAddress::Parse(c.text);
    EXPECT_EQ(a.kind, c.kind) << c.text;
    EXPECT_EQ(a.valid, c.kind != HOST_ADDRESS_NONE) << c.text;
    EXPECT_EQ(Raw(a), c.raw) << c.text;
    EXPECT_EQ(a.text, c.text);
  }
  HostAddress none;
  EXPECT_EQ(none.kind, HOST_ADDRESS_NONE);
  EXPECT_FALSE(none.valid);
  EXPECT_TRUE(none.text.empty());
}

TEST(HostAddress, SocketAddresses) {
  HostAddress v4 = HostAddress::Parse("10.0.0.7");
  int length = -1;
  const BYTE* sa = v4.GetSockAddr(&length);
  ASSERT_NE(sa, nullptr);
  EXPECT_EQ(length, SOCKADDR_IN_SIZE);
  EXPECT_EQ(std::vector<BYTE>(sa, sa + length), (std::vector<BYTE>{2, 0, 0, 0, 10, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(v4.GetSockAddr(&length), sa);  // cached

  HostAddress v6 = HostAddress::Parse("fe80::2%5");
  ASSERT_TRUE(v6.valid);
  sa = v6.GetSockAddr(&length);
  ASSERT_NE(sa, nullptr);
  EXPECT_EQ(length, SOCKADDR_IN6_SIZE);
  std::vector<BYTE> expected(28, 0);
  expected[0] = 23;
  expected[8] = 0xfe;
  expected[9] = 0x80;
  expected[23] = 2;  // scope id and flow information stay 0
  EXPECT_EQ(std::vector<BYTE>(sa, sa + length), expected);

  HostAddress name = HostAddress::Parse("printer");
  EXPECT_EQ(name.GetSockAddr(&length), nullptr);
  EXPECT_EQ(length, 0);
}

TEST(HostAddress, AssignTakesOnlyValidRecords) {
  HostAddress target = HostAddress::Parse("10.0.0.1");
  int length = 0;
  const BYTE* before = target.GetSockAddr(&length);
  ASSERT_NE(before, nullptr);

  target.Assign(HostAddress::Parse("printer"));  // not valid: unchanged
  EXPECT_EQ(target.text, "10.0.0.1");
  target.Assign(HostAddress());
  EXPECT_EQ(target.kind, HOST_ADDRESS_IPV4);

  target.Assign(HostAddress::Parse("::1"));
  EXPECT_EQ(target.text, "::1");
  EXPECT_EQ(target.kind, HOST_ADDRESS_IPV6);
  // The cached socket address went with the old address.
  const BYTE* after = target.GetSockAddr(&length);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(length, SOCKADDR_IN6_SIZE);
  EXPECT_EQ(after[0], 23);
  EXPECT_EQ(after[23], 1);
}

TEST(NormalizeDottedText, Cases) {
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"010.000.000.001", "10.0.0.1"},
      {".5", "0.5"},
      {"1..2", "1.0.2"},
      {"000", ""},
      {"1.", "1.0"},
      {".", "0.0"},
      {"192.168.001.010", "192.168.1.10"},
      {"Varnex V7200", "Varnex V7200"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeDottedText(c.text), c.expected) << c.text;
  // A long value (an SNMP answer) is cut at 39 characters.
  std::string longText(5000, 'A');
  EXPECT_EQ(NormalizeDottedText(longText.c_str()), std::string(NORMALIZED_TEXT_MAX, 'A'));
  EXPECT_EQ(NormalizeDottedText(std::string(80, '.').c_str()).size(), static_cast<size_t>(NORMALIZED_TEXT_MAX));
  EXPECT_EQ(NormalizeDottedText(nullptr), "");
}

TEST(MacAddressRecord, TextsAndValidity) {
  const BYTE six[] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
  MacAddressRecord mac(six, 6);
  EXPECT_EQ(mac.text, "001B2C3D4E5F");
  EXPECT_TRUE(mac.valid);
  EXPECT_EQ(mac.length, 6);
  EXPECT_EQ(std::memcmp(mac.raw, six, 6), 0);

  const BYTE four[] = {1, 2, 3, 4};
  MacAddressRecord shortMac(four, 4);
  EXPECT_EQ(shortMac.text, "01020304");
  EXPECT_FALSE(shortMac.valid);

  // More than a physical address holds: only 8 bytes are kept.
  BYTE many[20];
  for (int i = 0; i < 20; ++i) many[i] = static_cast<BYTE>(0xA0 + i);
  MacAddressRecord longMac(many, 20);
  EXPECT_EQ(longMac.length, MAC_RAW_MAX);
  EXPECT_EQ(longMac.text, "A0A1A2A3A4A5A6A7");
  EXPECT_FALSE(longMac.valid);

  MacAddressRecord none(nullptr, -3);
  EXPECT_EQ(none.length, 0);
  EXPECT_FALSE(none.valid);
  MacAddressRecord empty;
  EXPECT_FALSE(empty.valid);
}

TEST(IsMacText, Cases) {
  struct Case {
    const char* text;
    BOOL expected;
  } cases[] = {
      {"001B2C3D4E5F", TRUE},
      {"001b2c3d4e5f", TRUE},  // compared in upper case
      {"001B2C3D4E5", FALSE},
      {"001B2C3D4E5F0", FALSE},
      {"001B2C3D4E5G", FALSE},
      {"00:1B:2C:3D", FALSE},
      {"", FALSE},
  };
  for (const auto& c : cases) EXPECT_EQ(IsMacText(c.text), c.expected) << c.text;
  EXPECT_EQ(IsMacText(nullptr), FALSE);
}

}  // namespace

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/crt.h"

namespace {

TEST(Scan, NumbersAndLiterals) {
  int a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(swscanf(u"192.168.0.17", u"%d.%d.%d.%d", &a, &b, &c, &d), 4);
  EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{192, 168, 0, 17}));
  EXPECT_EQ(swscanf(u"10.1.x", u"%d.%d.%d", &a, &b, &c), 2);  // stops at the first mismatch
  EXPECT_EQ(swscanf(u"", u"%d", &a), EOF);
  EXPECT_EQ(swscanf(u"   ", u"%d", &a), EOF);
  EXPECT_EQ(swscanf(u"abc", u"%d", &a), 0);

  unsigned u = 0;
  LONG l = 0;
  LONGLONG ll = 0;
  short h = 0;
  EXPECT_EQ(swscanf(u"0x1F -5 9000000000 70000", u"%x %ld %I64d %hd", &u, &l, &ll, &h), 4);
  EXPECT_EQ(u, 0x1Fu);
  EXPECT_EQ(l, -5);
  EXPECT_EQ(ll, 9000000000LL);
  EXPECT_EQ(h, static_cast<short>(70000));
  int i1 = 0, i2 = 0, i3 = 0;
  EXPECT_EQ(swscanf(u"010 0x10 10", u"%i %i %i", &i1, &i2, &i3), 3);
  EXPECT_EQ((std::vector<int>{i1, i2, i3}), (std::vector<int>{8, 16, 10}));
  // Widths split digits; %n counts what was read; %* skips.
  int n = 0;
  EXPECT_EQ(swscanf(u"123456 x", u"%3d%2d%*d %n", &a, &b, &n), 2);
  EXPECT_EQ(a, 123);
  EXPECT_EQ(b, 45);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(swscanf(u"50%", u"%d%%", &a), 1);
  float f = 0;
  double g = 0;
  EXPECT_EQ(swscanf(u"2.5 -1e3", u"%f %lf", &f, &g), 2);
  EXPECT_FLOAT_EQ(f, 2.5f);
  EXPECT_DOUBLE_EQ(g, -1000.0);
}

TEST(Scan, TextSetsAndCharacters) {
  WCHAR name[16], value[16];
  EXPECT_EQ(swscanf(u"Model=V7200 rest", u"%15[^=]=%15s", name, value), 2);
  EXPECT_EQ(std::u16string(name), u"Model");
  EXPECT_EQ(std::u16string(value), u"V7200");
  WCHAR hex[8];
  EXPECT_EQ(swscanf(u"beefZ", u"%7[0-9a-f]", hex), 1);
  EXPECT_EQ(std::u16string(hex), u"beef");
  EXPECT_EQ(swscanf(u"Zbeef", u"%7[0-9a-f]", hex), 0);
  EXPECT_EQ(swscanf(u"cab-d", u"%7[a-c-]", hex), 1);  // a range first, a dash last
  EXPECT_EQ(std::u16string(hex), u"cab-");
  WCHAR two[2];
  EXPECT_EQ(swscanf(u"xy", u"%2c", two), 1);
  EXPECT_EQ(std::u16string(two, 2), u"xy");
  char narrow[8];
  EXPECT_EQ(swscanf(u"caf\u00e9", u"%7S", narrow), 1);  // %S stores narrow (1252) text
  EXPECT_STREQ(narrow, "caf\xe9");
}

TEST(Scan, SecureFormsTakeSizesAndRefuseWhatDoesNotFit) {
  WCHAR small[4];
  int a = 0;
  EXPECT_EQ(swscanf_s(u"abc 5", u"%s %d", small, 4u, &a), 2);
  EXPECT_EQ(std::u16string(small), u"abc");
  EXPECT_EQ(a, 5);
  EXPECT_EQ(swscanf_s(u"abcd 5", u"%s %d", small, 4u, &a), 0);
  EXPECT_EQ(small[0], 0);
  WCHAR ch;
  EXPECT_EQ(swscanf_s(u"q", u"%c", &ch, 1u), 1);
  EXPECT_EQ(ch, u'q');
  char buf[6];
  int major = 0, minor = 0;
  EXPECT_EQ(sscanf_s("PJL 1.25", "%5s %d.%d", buf, 6u, &major, &minor), 3);
  EXPECT_STREQ(buf, "PJL");
  EXPECT_EQ(minor, 25);
  EXPECT_EQ(swscanf_s(nullptr, u"%d", &a), EOF);
}

}  // namespace

// Values: types and exact bytes, the size protocol, enumeration, RegGetValue's filters, the ANSI forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/testing.h"
#include "win/registry.h"

namespace {

class RegistryValues : public plat::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Values", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override { RegCloseKey(key_); }

  LONG Set(const char16_t* name, DWORD type, const void* data, DWORD size) {
    return RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), size);
  }
  std::vector<BYTE> Get(const char16_t* name, DWORD* type = nullptr) {
    DWORD cb = 0;
    EXPECT_EQ(RegQueryValueExW(key_, name, nullptr, type, nullptr, &cb), ERROR_SUCCESS);
    std::vector<BYTE> out(cb);
    EXPECT_EQ(RegQueryValueExW(key_, name, nullptr, type, out.data(), &cb), ERROR_SUCCESS);
    out.resize(cb);
    return out;
  }

  HKEY key_ = nullptr;
};

std::vector<BYTE> Bytes(const void* p, std::size_t n) {
  auto b = static_cast<const BYTE*>(p);
  return std::vector<BYTE>(b, b + n);
}

TEST_F(RegistryValues, EveryTypeKeepsTheExactBytesGiven) {
  const char16_t sz[] = u"C:\\Windows";
  const char16_t multi[] = u"one\0two\0";  // two strings and the closing terminator
  const char16_t unterminated[] = {u'a', u'b'};
  DWORD dw = 0x12345678;
  BYTE be[4] = {0x12, 0x34, 0x56, 0x78};
  ULONGLONG qw = 0x0102030405060708ull;
  BYTE bin[5] = {0, 1, 2, 0xFE, 0xFF};
  struct Case {
    const char16_t* name;
    DWORD type;
    const void* data;
    DWORD size;
  };
  const Case cases[] = {
      {u"none", REG_NONE, nullptr, 0},
      {u"sz", REG_SZ, sz, sizeof(sz)},  // 22 bytes: ten characters and the terminator
      {u"sz-unterminated", REG_SZ, unterminated, sizeof(unterminated)},
      {u"sz-odd", REG_SZ, sz, 5},
      {u"expand", REG_EXPAND_SZ, u"%SystemRoot%\\x", 30},
      {u"multi", REG_MULTI_SZ, multi, sizeof(multi)},
      {u"dword", REG_DWORD, &dw, 4},
      {u"dword-be", REG_DWORD_BIG_ENDIAN, be, 4},
      {u"qword", REG_QWORD, &qw, 8},
      {u"binary", REG_BINARY, bin, 5},
      {u"binary-empty", REG_BINARY, nullptr, 0},
      {u"odd-type", 0x4000, bin, 3},
  };
  for (const Case& c : cases) ASSERT_EQ(Set(c.name, c.type, c.data, c.size), ERROR_SUCCESS);
  for (const Case& c : cases) {
    DWORD type = 99;
    EXPECT_EQ(Get(c.name, &type), Bytes(c.data, c.size)) << static_cast<int>(c.type);
    EXPECT_EQ(type, c.type);
  }
  EXPECT_EQ(sizeof(sz), 22u);
  EXPECT_EQ(Set(u"bad", REG_BINARY, nullptr, 4), ERROR_NOACCESS);
}

TEST_F(RegistryValues, SizeProtocol) {
  const char16_t text[] = u"Varnex V7200";  // 26 bytes
  ASSERT_EQ(Set(u"Model", REG_SZ, text, sizeof(text)), ERROR_SUCCESS);
  DWORD type = 0, cb = 0;
  EXPECT_EQ(RegQueryValueExW(key_, u"Model", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 26u);
  EXPECT_EQ(type, REG_SZ);
  BYTE buf[64];
  std::memset(buf, 0xAB, sizeof(buf));
  cb = 10;
  EXPECT_EQ(RegQueryValueExW(key_, u"Model", nullptr, nullptr, buf, &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 26u);
  EXPECT_EQ(buf[0], 0xAB);  // nothing written on failure
  cb = 26;
  EXPECT_EQ(RegQueryValueExW(key_, u"Model", nullptr, nullptr, buf, &cb), ERROR_SUCCESS);
  EXPECT_EQ(std::memcmp(buf, text, 26), 0);
  EXPECT_EQ(buf[26], 0xAB);
  EXPECT_EQ(RegQueryValueExW(key_, u"Model", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(key_, u"Missing", nullptr, nullptr, nullptr, &cb), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryValues, NamesAreCaseInsensitiveAndKeepTheirFirstCase) {
  DWORD one = 1, two = 2;
  ASSERT_EQ(Set(u"PortName", REG_DWORD, &one, 4), ERROR_SUCCESS);
  ASSERT_EQ(Set(u"PORTNAME", REG_DWORD, &two, 4), ERROR_SUCCESS);
  EXPECT_EQ(Get(u"portname"), Bytes(&two, 4));
  WCHAR name[32];
  DWORD n = 32;
  ASSERT_EQ(RegEnumValueW(key_, 0, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, n), u"PortName");
  n = 32;
  EXPECT_EQ(RegEnumValueW(key_, 1, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegDeleteValueW(key_, u"portNAME"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key_, u"PortName"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryValues, EnumerationKeepsWritingOrderAndReportsSizes) {
  DWORD v = 7;
  for (const char16_t* name : {u"zeta", u"", u"Alpha", u"mid"}) ASSERT_EQ(Set(name, REG_DWORD, &v, 4), ERROR_SUCCESS);
  ASSERT_EQ(Set(u"zeta", REG_BINARY, "abcdef", 6), ERROR_SUCCESS);  // rewritten: keeps its place
  ASSERT_EQ(RegDeleteValueW(key_, u"Alpha"), ERROR_SUCCESS);
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[32];
    DWORD n = 32, type = 0, cb = 0;
    LONG rc = RegEnumValueW(key_, i, name, &n, nullptr, &type, nullptr, &cb);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    names.emplace_back(name, n);
    if (names.back() == u"zeta") {
      EXPECT_EQ(type, REG_BINARY);
      EXPECT_EQ(cb, 6u);
    }
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"zeta", u"", u"mid"}));
  WCHAR name[32];
  DWORD n = 32;
  BYTE small[2];
  DWORD cb = 2;
  EXPECT_EQ(RegEnumValueW(key_, 0, name, &n, nullptr, nullptr, small, &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 6u);
  n = 4;  // "zeta" needs five characters with its terminator
  cb = 16;
  EXPECT_EQ(RegEnumValueW(key_, 0, name, &n, nullptr, nullptr, nullptr, &cb), ERROR_MORE_DATA);
}

TEST_F(RegistryValues, ValueNameLimit) {
  std::u16string longest(16383, u'n'), tooLong(16384, u'n');
  DWORD v = 1;
  EXPECT_EQ(Set(longest.c_str(), REG_DWORD, &v, 4), ERROR_SUCCESS);
  EXPECT_EQ(Set(tooLong.c_str(), REG_DWORD, &v, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Get(longest.c_str()), Bytes(&v, 4));
}

TEST_F(RegistryValues, GetValueFiltersTypes) {
  DWORD dw = 5;
  ULONGLONG qw = 6;
  BYTE four[4] = {1, 0, 0, 0}, three[3] = {1, 2, 3};
  const char16_t sz[] = u"text";
  ASSERT_EQ(Set(u"dw", REG_DWORD, &dw, 4), ERROR_SUCCESS);
  ASSERT_EQ(Set(u"qw", REG_QWORD, &qw, 8), ERROR_SUCCESS);
  ASSERT_EQ(Set(u"bin4", REG_BINARY, four, 4), ERROR_SUCCESS);
  ASSERT_EQ(Set(u"bin3", REG_BINARY, three, 3), ERROR_SUCCESS);
  ASSERT_EQ(Set(u"sz", REG_SZ, sz, sizeof(sz)), ERROR_SUCCESS);
  struct Case {
    const char16_t* name;
    DWORD flags;
    LONG expected;
  };
  const Case cases[] = {
      {u"dw", RRF_RT_REG_DWORD, ERROR_SUCCESS},
      {u"dw", RRF_RT_DWORD, ERROR_SUCCESS},
      {u"dw", RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE},
      {u"qw", RRF_RT_QWORD, ERROR_SUCCESS},
      {u"qw", RRF_RT_DWORD, ERROR_UNSUPPORTED_TYPE},
      {u"bin4", RRF_RT_DWORD, ERROR_SUCCESS},
      {u"bin3", RRF_RT_DWORD, ERROR_DATATYPE_MISMATCH},
      {u"bin3", RRF_RT_REG_BINARY, ERROR_SUCCESS},
      {u"sz", RRF_RT_REG_SZ | RRF_RT_REG_MULTI_SZ, ERROR_SUCCESS},
      {u"sz", RRF_RT_ANY, ERROR_SUCCESS},
      {u"sz", 0, ERROR_INVALID_PARAMETER},
      {u"sz", RRF_RT_REG_EXPAND_SZ, ERROR_INVALID_PARAMETER},
      {u"missing", RRF_RT_ANY, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    BYTE buf[64];
    DWORD cb = sizeof(buf);
    EXPECT_EQ(RegGetValueW(key_, nullptr, c.name, c.flags, nullptr, buf, &cb), c.expected)
        << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) << " " << c.flags;
  }
  // Through a subkey, and zeroing the buffer on failure.
  DWORD out = 0, cb = 4;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Values", u"dw", RRF_RT_DWORD, nullptr, &out, &cb),
            ERROR_SUCCESS);
  EXPECT_EQ(out, 5u);
  out = 0xFFFFFFFF;
  cb = 4;
  EXPECT_EQ(RegGetValueW(key_, nullptr, u"sz", RRF_RT_DWORD | RRF_ZEROONFAILURE, nullptr, &out, &cb),
            ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nope", u"dw", RRF_RT_ANY, nullptr, nullptr, &cb),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryValues, GetValueTerminatesAndExpandsStrings) {
  const char16_t bare[] = {u'a', u'b', u'c'};
  ASSERT_EQ(Set(u"bare", REG_SZ, bare, sizeof(bare)), ERROR_SUCCESS);
  WCHAR buf[64];
  DWORD cb = 0, type = 0;
  ASSERT_EQ(RegGetValueW(key_, nullptr, u"bare", RRF_RT_REG_SZ, &type, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 8u);  // a terminator is added
  cb = 6;
  EXPECT_EQ(RegGetValueW(key_, nullptr, u"bare", RRF_RT_REG_SZ, &type, buf, &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 8u);
  ASSERT_EQ(RegGetValueW(key_, nullptr, u"bare", RRF_RT_REG_SZ, &type, buf, &cb), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), u"abc");

  const char16_t expand[] = u"%SystemRoot%\\System32;%NoSuchVariable%";
  ASSERT_EQ(Set(u"path", REG_EXPAND_SZ, expand, sizeof(expand)), ERROR_SUCCESS);
  cb = sizeof(buf);
  ASSERT_EQ(RegGetValueW(key_, nullptr, u"path", RRF_RT_REG_SZ, &type, buf, &cb), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::u16string(buf), u"C:\\Windows\\System32;%NoSuchVariable%");
  EXPECT_EQ(cb, (std::u16string(buf).size() + 1) * 2);
  cb = sizeof(buf);
  ASSERT_EQ(RegGetValueW(key_, nullptr, u"path", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, buf, &cb),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_EQ(std::u16string(buf), expand);
  cb = sizeof(buf);
  EXPECT_EQ(RegGetValueW(key_, nullptr, u"path", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND | RRF_RT_REG_SZ, &type,
                         buf, &cb),
            ERROR_SUCCESS);
}

TEST_F(RegistryValues, GetValueReadsThroughTheViewItIsGiven) {
  DWORD native = 64, wow = 32;
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Viewed", u"Bits", REG_DWORD, &native, 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Viewed", u"Bits", REG_DWORD, &wow, 4),
            ERROR_SUCCESS);
  struct Case {
    DWORD flags;
    DWORD expected;
  };
  const Case cases[] = {{0, 64}, {RRF_SUBKEY_WOW6464KEY, 64}, {RRF_SUBKEY_WOW6432KEY, 32}};
  for (const Case& c : cases) {
    DWORD v = 0, cb = 4;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Viewed", u"Bits", RRF_RT_DWORD | c.flags, nullptr, &v,
                           &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(v, c.expected) << c.flags;
  }
  DWORD v = 0, cb = 4;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Viewed", u"Bits",
                         RRF_RT_DWORD | RRF_SUBKEY_WOW6432KEY | RRF_SUBKEY_WOW6464KEY, nullptr, &v, &cb),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryValues, SetKeyValueCreatesTheSubkey) {
  DWORD v = 3;
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Values\\New\\Deeper", u"n", REG_DWORD, &v, 4),
            ERROR_SUCCESS);
  DWORD out = 0, cb = 4;
  EXPECT_EQ(RegGetValueW(key_, u"New\\Deeper", u"n", RRF_RT_DWORD, nullptr, &out, &cb), ERROR_SUCCESS);
  EXPECT_EQ(out, 3u);
}

TEST_F(RegistryValues, AnsiFormsConvertTextThroughCodePage1252) {
  // "Café €5" in code page 1252, with its terminator.
  const char ansi[] = "Caf\xE9 \x80" "5";
  ASSERT_EQ(RegSetValueExA(key_, "Ansi", 0, REG_SZ, reinterpret_cast<const BYTE*>(ansi), sizeof(ansi)),
            ERROR_SUCCESS);
  DWORD type = 0;
  auto wide = Get(u"ANSI", &type);
  const char16_t expected[] = u"Caf\u00E9 \u20AC5";
  EXPECT_EQ(wide, Bytes(expected, sizeof(expected)));
  char back[16] = {};
  DWORD cb = 0;
  ASSERT_EQ(RegQueryValueExA(key_, "ansi", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, sizeof(ansi));
  cb = 3;
  EXPECT_EQ(RegQueryValueExA(key_, "ansi", nullptr, &type, reinterpret_cast<BYTE*>(back), &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, sizeof(ansi));
  ASSERT_EQ(RegQueryValueExA(key_, "ansi", nullptr, &type, reinterpret_cast<BYTE*>(back), &cb), ERROR_SUCCESS);
  EXPECT_STREQ(back, ansi);
  // Binary data is not touched.
  ASSERT_EQ(RegSetValueExA(key_, "Raw", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\x80\x81"), 2),
            ERROR_SUCCESS);
  EXPECT_EQ(Get(u"Raw"), Bytes("\x80\x81", 2));
  char name[8];
  DWORD n = 8;
  cb = sizeof(back);
  ASSERT_EQ(RegEnumValueA(key_, 0, name, &n, nullptr, &type, reinterpret_cast<BYTE*>(back), &cb), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Ansi");
  EXPECT_STREQ(back, ansi);
  HKEY k = nullptr;
  DWORD disp = 0;
  ASSERT_EQ(RegCreateKeyExA(key_, "Sub\xE9", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp), ERROR_SUCCESS);
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExW(key_, u"SUB\u00C9", 0, KEY_READ, &k), ERROR_SUCCESS);  // upper-case é
  RegCloseKey(k);
  char sub[8];
  n = 8;
  ASSERT_EQ(RegEnumKeyExA(key_, 0, sub, &n, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(sub, "Sub\xE9");
  EXPECT_EQ(n, 4u);
  n = 4;
  EXPECT_EQ(RegEnumKeyExA(key_, 0, sub, &n, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
}

}  // namespace

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "plat/text.h"
#include "win/base.h"
#include "win/crt.h"

namespace {

template <class... A>
std::string Wide(const char16_t* format, A... args) {
  WCHAR buf[512];
  int n = swprintf(buf, 512, format, args...);
  EXPECT_GE(n, 0) << plat::ToUtf8(format);
  return plat::ToUtf8(buf);
}

template <class... A>
std::string Narrow(const char* format, A... args) {
  char buf[512];
  int n = sprintf_s(buf, format, args...);
  EXPECT_GE(n, 0) << format;
  return buf;
}

TEST(Format, IntegersWithFlagsWidthsAndSizes) {
  EXPECT_EQ(Wide(u"%d|%i|%u", -42, 7, 3000000000u), "-42|7|3000000000");
  EXPECT_EQ(Wide(u"%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 42, 42), "   42|42   |-0042|+42| 42");
  EXPECT_EQ(Wide(u"%.3d|%8.3d|%-8.3d|%.0d|", 5, -5, 5, 0), "005|    -005|005     ||");
  EXPECT_EQ(Wide(u"%x|%X|%#x|%#X|%o|%#o|%#x", 255, 255, 255, 255, 8, 8, 0), "ff|FF|0xff|0XFF|10|010|0");
  EXPECT_EQ(Wide(u"%08X|%#010x", 0xBEEFu, 0xBEEFu), "0000BEEF|0x0000beef");
  // long is 32 bits as on Windows; ll, I64 and I are 64.
  EXPECT_EQ(Wide(u"%lu|%ld|%lx", 4294967295u, -1, -1), "4294967295|-1|ffffffff");
  EXPECT_EQ(Wide(u"%lld|%I64d|%I64u|%llx", -9000000000LL, LLONG_MIN, ULLONG_MAX, 0x123456789abLL),
            "-9000000000|-9223372036854775808|18446744073709551615|123456789ab");
  EXPECT_EQ(Wide(u"%Id|%Iu|%I32d|%zu", INT64_C(-5000000000), size_t{1} << 40, -7, size_t{9}),
            "-5000000000|1099511627776|-7|9");
  EXPECT_EQ(Wide(u"%hd|%hu|%hhu|%hx", 70000, 70000, 300, -1), "4464|4464|44|ffff");
  EXPECT_EQ(Wide(u"%*d|%-*d|%.*d|%*d", 4, 1, 4, 2, 3, 3, -3, 4), "   1|2   |003|4  ");
  EXPECT_EQ(Wide(u"100%% %c", u'x'), "100% x");
}

TEST(Format, StringsAndCharactersFollowWindowsMeanings) {
  // Wide functions: %s wide, %S narrow.
  EXPECT_EQ(Wide(u"[%s|%S|%ls|%hs]", u"w\u00e9", "n\xe9", u"l", "h"), "[w\u00e9|n\u00e9|l|h]");
  EXPECT_EQ(Wide(u"[%c|%C|%lc|%hc]", u'\u0416', 'a', u'b', 'c'), "[\u0416|a|b|c]");
  // Narrow functions: %s narrow, %S wide (1252 text).
  EXPECT_EQ(Narrow("[%s|%S|%ls|%hs]", "n", u"w\u00e9", u"l", "h"), "[n|w\xe9|l|h]");
  EXPECT_EQ(Narrow("[%c|%C]", 'a', u'\u00fc'), "[a|\xfc]");
  EXPECT_EQ(Wide(u"[%8s|%-8s|%.2s|%08s]", u"abc", u"abc", u"abc", u"abc"), "[     abc|abc     |ab|00000abc]");
  EXPECT_EQ(Wide(u"[%s|%S|%.3s]", static_cast<const WCHAR*>(nullptr), static_cast<const char*>(nullptr),
                 static_cast<const WCHAR*>(nullptr)),
            "[(null)|(null)|(nu]");
  // A precision reads no further than it says, so an unterminated buffer is fine.
  const WCHAR raw[3] = {u'x', u'y', u'z'};
  EXPECT_EQ(Wide(u"%.3s", raw), "xyz");
}

TEST(Format, FloatingPointAndPointers) {
  EXPECT_EQ(Wide(u"%f|%.2f|%8.3f|%-8.1f|%08.2f|%+.1f", 3.14159, 2.5, -1.5, 2.0, -3.14159, 1.0),
            "3.141590|2.50|  -1.500|2.0     |-0003.14|+1.0");
  EXPECT_EQ(Wide(u"%e|%.2E|%g|%g|%G|%#.3g", 12345.678, 0.00012, 0.0001, 1e20, 1e-10, 1.0),
            "1.234568e+04|1.20E-04|0.0001|1e+20|1E-10|1.00");
  EXPECT_EQ(Wide(u"%.1Lf", 2.25), "2.2");  // long double is double on Windows
  EXPECT_EQ(Wide(u"%p", reinterpret_cast<void*>(0x12ABCDEFull)), "0000000012ABCDEF");
  EXPECT_EQ(Wide(u"%20p|", reinterpret_cast<void*>(1)), "    0000000000000001|");
  // Beyond the exact digits of a double, precision only adds zeros.
  WCHAR big[1300];
  ASSERT_EQ(swprintf(big, 1300, u"%.1200f", 0.5), 1202);
  EXPECT_EQ(std::u16string(big).substr(0, 4), u"0.50");
  EXPECT_EQ(std::u16string(big).find_first_not_of(u'0', 3), std::u16string::npos);
  ASSERT_EQ(swprintf(big, 1300, u"%.1200e", 1.5), 1206);
  EXPECT_EQ(std::u16string(big).substr(1194), u"00000000e+00");
  EXPECT_EQ(Wide(u"%a|%.1a|%010.1a", 1.0, 1.0, -1.0), "0x1p+0|0x1.0p+0|-0x01.0p+0");
  // A huge precision is counted, not stored.
  EXPECT_EQ(_scwprintf(u"%.2000000000f", 1.0), 2000000002);
}

TEST(Format, OutputLimitsOfEachEntryPoint) {
  WCHAR buf[8];
  for (WCHAR& c : buf) c = u'#';
  // _snwprintf: -1 and no terminator when cut; no terminator either when exactly full.
  EXPECT_EQ(_snwprintf(buf, 4, u"%s", u"abcdef"), -1);
  EXPECT_EQ(std::u16string(buf, 5), u"abcd#");
  EXPECT_EQ(_snwprintf(buf, 4, u"%d", 1234), 4);
  EXPECT_EQ(buf[4], u'#');
  EXPECT_EQ(_snwprintf(buf, 4, u"%d", 12), 2);
  EXPECT_EQ(std::u16string(buf), u"12");
  EXPECT_EQ(_snwprintf(nullptr, 0, u"%d", 12345), 5);  // the length needed
  // swprintf: terminated, -1 when cut.
  EXPECT_EQ(swprintf(buf, 4, u"%s", u"abcdef"), -1);
  EXPECT_EQ(std::u16string(buf), u"abc");
  // swprintf_s: all or nothing.
  EXPECT_EQ(swprintf_s(buf, 4, u"%s", u"abcdef"), -1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(swprintf_s(buf, u"%s", u"abc"), 3);
  EXPECT_EQ(std::u16string(buf), u"abc");
  // _snwprintf_s: at most count characters, or what fits with _TRUNCATE.
  EXPECT_EQ(_snwprintf_s(buf, 8, 3, u"%s", u"abcdef"), -1);
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_EQ(_snwprintf_s(buf, 8, _TRUNCATE, u"%s", u"abcdefghij"), -1);
  EXPECT_EQ(std::u16string(buf), u"abcdefg");
  EXPECT_EQ(_snwprintf_s(buf, 4, 6, u"%s", u"abcdef"), -1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(_scwprintf(u"%s-%d", u"ab", 100), 6);
  char narrow[4];
  EXPECT_EQ(_snprintf(narrow, 4, "%s", "abcdef"), -1);
  EXPECT_EQ(std::string(narrow, 4), "abcd");
  EXPECT_EQ(_scprintf("%05d", 1), 5);
}

TEST(Format, MalformedFormatsFailCleanly) {
  WCHAR buf[16] = u"keep";
  const char16_t* bad[] = {u"%", u"%q", u"%n", u"%99999999999d", u"%.99999999999d", u"abc%"};
  for (const char16_t* f : bad) {
    EXPECT_EQ(swprintf_s(buf, 16, f, 1), -1) << plat::ToUtf8(f);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(StringCchPrintfW(buf, 16, f, 1), STRSAFE_E_INVALID_PARAMETER);
  }
  EXPECT_EQ(_snwprintf(buf, 16, nullptr), -1);
  // A width as big as an int is counted, not written.
  EXPECT_EQ(_scwprintf(u"%2147483646d", 1), 2147483646);
  EXPECT_EQ(_scwprintf(u"%2147483647d%d", 1, 2), -1);
}

TEST(Format, WsprintfLimitsTo1024AndCopiesUnknownConversions) {
  std::u16string big(3000, u'x');
  std::u16string out(2000, u'#');
  EXPECT_EQ(wsprintfW(out.data(), u"%s", big.c_str()), 1023);
  EXPECT_EQ(out[1023], 0);
  EXPECT_EQ(out[1024], u'#');
  WCHAR buf[64];
  EXPECT_EQ(wsprintfW(buf, u"%d-%s-%q", 5, u"a"), 5);
  EXPECT_EQ(std::u16string(buf), u"5-a-q");
  char narrow[64];
  EXPECT_EQ(wsprintfA(narrow, "%s=0x%08lX", "port", 0xABCDu), 15);
  EXPECT_STREQ(narrow, "port=0x0000ABCD");
  EXPECT_EQ(wsprintfW(buf, u"input=0x%x", 0x1a4), 11);
  EXPECT_EQ(std::u16string(buf), u"input=0x1a4");
}

TEST(Format, StrSafePrintfCutsAndTerminates) {
  WCHAR buf[6];
  EXPECT_EQ(StringCchPrintfW(buf, 6, u"%s%d", u"ab", 123), S_OK);
  EXPECT_EQ(std::u16string(buf), u"ab123");
  EXPECT_EQ(StringCchPrintfW(buf, 6, u"%s%d", u"ab", 1234), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buf), u"ab123");
  EXPECT_EQ(StringCbPrintfW(buf, sizeof(buf), u"TID:%lX ", 0x1F), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buf), u"TID:1");
  EXPECT_EQ(StringCchPrintfW(buf, 0, u"x"), STRSAFE_E_INVALID_PARAMETER);
  char narrow[5];
  EXPECT_EQ(StringCchPrintfA(narrow, 5, "%s", "abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(narrow, "abcd");
}

TEST(Crt, WideStringFunctions) {
  WCHAR buf[8];
  EXPECT_EQ(wcscpy_s(buf, u"abc"), 0);
  EXPECT_EQ(wcscat_s(buf, u"def"), 0);
  EXPECT_EQ(std::u16string(buf), u"abcdef");
  EXPECT_EQ(wcscat_s(buf, u"gh"), ERANGE);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(wcscpy_s(buf, 4, u"abcd"), ERANGE);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(wcscpy_s(buf, 4, nullptr), EINVAL);
  EXPECT_EQ(wcsncpy_s(buf, 4, u"abcdef", _TRUNCATE), STRUNCATE);
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_EQ(wcsncpy_s(buf, 8, u"abcdef", 2), 0);
  EXPECT_EQ(std::u16string(buf), u"ab");
  EXPECT_EQ(wcslen(u"V7200"), 5u);
  EXPECT_EQ(wcsnlen(u"V7200", 3), 3u);
  EXPECT_LT(wcscmp(u"A", u"a"), 0);
  EXPECT_EQ(_wcsicmp(u"Varnex\u00c9", u"VARNEX\u00e9"), 0);
  EXPECT_EQ(_wcsnicmp(u"USB001", u"usb002", 5), 0);
  EXPECT_NE(_wcsnicmp(u"USB001", u"usb002", 6), 0);
  const WCHAR* path = u"C:\\Windows\\System32";
  EXPECT_EQ(wcsrchr(path, u'\\'), path + 10);
  EXPECT_EQ(wcschr(path, u'\\'), path + 2);
  EXPECT_EQ(wcschr(path, u'\0'), path + 19);
  EXPECT_EQ(wcsstr(path, u"System"), path + 11);
  EXPECT_EQ(wcsstr(path, u"system"), nullptr);
  EXPECT_EQ(wcspbrk(path, u"\\:"), path + 1);
  EXPECT_EQ(wcsspn(u"  \tx", u" \t"), 3u);
  EXPECT_EQ(wcscspn(u"name=value", u"="), 4u);
  WCHAR list[] = u",a,,bc;d";
  WCHAR* ctx = nullptr;
  std::u16string tokens;
  for (WCHAR* t = wcstok_s(list, u",;", &ctx); t; t = wcstok_s(nullptr, u",;", &ctx)) tokens += std::u16string(t) + u"|";
  EXPECT_EQ(tokens, u"a|bc|d|");
  WCHAR up[] = u"stra\u00dfe \u00e4";
  EXPECT_EQ(_wcsupr_s(up, _countof(up)), 0);
  EXPECT_EQ(std::u16string(up), u"STRA\u00dfE \u00c4");
  EXPECT_EQ(_wcslwr_s(up, 3), EINVAL);  // no terminator within its size
  WCHAR pad[6] = u"#####";
  wcsncpy(pad, u"ab", 4);
  EXPECT_EQ(std::u16string(pad, 5), std::u16string(u"ab\0\0#", 5));
  EXPECT_TRUE(iswdigit(u'7'));
  EXPECT_FALSE(iswdigit(u'x'));
  EXPECT_TRUE(iswspace(u'\t'));
  EXPECT_TRUE(iswalpha(u'\u00e9'));
  EXPECT_EQ(towupper(u'\u00e9'), u'\u00c9');
  EXPECT_EQ(towlower(u'Q'), u'q');
}

TEST(Crt, NumbersParseAndPrintWithWindowsWidths) {
  struct Case {
    const char16_t* text;
    int base;
    LONG value;
    size_t stop;
    bool range;
  } cases[] = {
      {u"  -123xyz", 10, -123, 6, false}, {u"0x1F", 16, 31, 4, false},     {u"0x1F", 0, 31, 4, false},
      {u"017", 0, 15, 3, false},          {u"z", 36, 35, 1, false},        {u"abc", 10, 0, 0, false},
      {u"2147483647", 10, INT_MAX, 10, false}, {u"2147483648", 10, INT_MAX, 10, true},
      {u"-2147483648", 10, INT_MIN, 11, false}, {u"-99999999999999999999999", 10, INT_MIN, 24, true},
      {u"0x", 16, 0, 1, false},
  };
  for (const Case& c : cases) {
    WCHAR* end = nullptr;
    errno = 0;
    EXPECT_EQ(wcstol(c.text, &end, c.base), c.value) << plat::ToUtf8(c.text);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.stop) << plat::ToUtf8(c.text);
    EXPECT_EQ(errno == ERANGE, c.range) << plat::ToUtf8(c.text);
  }
  EXPECT_EQ(wcstoul(u"4294967295", nullptr, 10), 4294967295u);
  EXPECT_EQ(wcstoul(u"-1", nullptr, 10), 4294967295u);
  EXPECT_EQ(wcstoul(u"4294967296", nullptr, 10), 4294967295u);
  EXPECT_EQ(_wtoi(u" 42 "), 42);
  EXPECT_EQ(_wtol(u"-7"), -7);
  EXPECT_EQ(_wtoi64(u"9000000000"), 9000000000LL);
  EXPECT_EQ(_atoi64("-9000000000"), -9000000000LL);
  WCHAR* end = nullptr;
  EXPECT_DOUBLE_EQ(wcstod(u" 2.5e3\u00e9", &end), 2500.0);
  EXPECT_EQ(*end, u'\u00e9');

  WCHAR buf[34];
  EXPECT_EQ(_itow_s(-255, buf, 34, 10), 0);
  EXPECT_EQ(std::u16string(buf), u"-255");
  EXPECT_EQ(_itow_s(-1, buf, 34, 16), 0);
  EXPECT_EQ(std::u16string(buf), u"ffffffff");
  EXPECT_EQ(_ultow_s(5, buf, 34, 2), 0);
  EXPECT_EQ(std::u16string(buf), u"101");
  EXPECT_EQ(_i64tow_s(-9000000000LL, buf, 34, 10), 0);
  EXPECT_EQ(std::u16string(buf), u"-9000000000");
  EXPECT_EQ(_itow_s(12345, buf, 5, 10), ERANGE);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(_itow_s(1, buf, 34, 1), EINVAL);
  char narrow[8];
  EXPECT_EQ(_itoa_s(1234, narrow, 8, 10), 0);
  EXPECT_STREQ(narrow, "1234");
}

TEST(Crt, NarrowFunctionsLinuxLacks) {
  EXPECT_EQ(_stricmp("PJL", "pjl"), 0);
  EXPECT_LT(_stricmp("_", "a"), 1);
  EXPECT_GT(_stricmp("b", "A"), 0);
  EXPECT_EQ(_strnicmp("@PJL INFO", "@pjl echo", 5), 0);
  char buf[6];
  EXPECT_EQ(strcpy_s(buf, "abc"), 0);
  EXPECT_EQ(strcat_s(buf, "de"), 0);
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(strcat_s(buf, "f"), ERANGE);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(strncpy_s(buf, sizeof(buf), "abcdefgh", _TRUNCATE), STRUNCATE);
  EXPECT_STREQ(buf, "abcde");
  static_assert(_countof(buf) == 6);
}

}  // namespace

namespace {

TEST(Crt, SplitPath) {
  struct Case {
    const char16_t* path;
    const char16_t *drive, *dir, *fname, *ext;
  } cases[] = {
      {u"C:\\Windows\\System32\\spool\\vx7200ui.dll", u"C:", u"\\Windows\\System32\\spool\\", u"vx7200ui", u".dll"},
      {u"D:file.tar.gz", u"D:", u"", u"file.tar", u".gz"},
      {u"dir/sub/name", u"", u"dir/sub/", u"name", u""},
      {u"\\\\server\\share\\.hidden", u"", u"\\\\server\\share\\", u"", u".hidden"},
      {u"", u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    WCHAR drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    _wsplitpath(c.path, drive, dir, fname, ext);
    EXPECT_EQ(std::u16string(drive), c.drive);
    EXPECT_EQ(std::u16string(dir), c.dir);
    EXPECT_EQ(std::u16string(fname), c.fname);
    EXPECT_EQ(std::u16string(ext), c.ext);
    EXPECT_EQ(_wsplitpath_s(c.path, drive, 3, nullptr, 0, fname, _MAX_FNAME, nullptr, 0), 0);
    EXPECT_EQ(std::u16string(fname), c.fname);
  }
  // A part too long for its buffer: cut by _wsplitpath, refused by _wsplitpath_s.
  std::u16string longName = u"C:\\" + std::u16string(300, u'n') + u".txt";
  WCHAR fname[_MAX_FNAME], ext[4];
  _wsplitpath(longName.c_str(), nullptr, nullptr, fname, nullptr);
  EXPECT_EQ(std::u16string(fname), std::u16string(_MAX_FNAME - 1, u'n'));
  EXPECT_EQ(_wsplitpath_s(u"C:\\a.long", nullptr, 0, nullptr, 0, fname, _MAX_FNAME, ext, 4), ERANGE);
  EXPECT_EQ(fname[0], 0);
  EXPECT_EQ(_wsplitpath_s(u"C:\\a.b", nullptr, 3, nullptr, 0, nullptr, 0, nullptr, 0), EINVAL);
}

}  // namespace

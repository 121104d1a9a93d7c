#include <gtest/gtest.h>

#include <string>

#include "plat/text.h"
#include "win/base.h"
#include "win/crt.h"

namespace {

std::u16string W(const char* utf8) { return plat::FromUtf8(utf8); }

TEST(Lstr, CopyNAlwaysTerminatesAndCopiesOneLess) {
  struct Case {
    const char16_t* src;
    int max;
    const char16_t* want;
  } cases[] = {
      {u"abcdef", 4, u"abc"}, {u"abc", 4, u"abc"}, {u"abc", 1, u""}, {u"", 5, u""}, {nullptr, 5, u""},
  };
  for (const Case& c : cases) {
    WCHAR buf[8];
    for (WCHAR& w : buf) w = u'#';
    EXPECT_EQ(lstrcpynW(buf, c.src, c.max), buf);
    EXPECT_EQ(std::u16string(buf), c.want) << c.max;
    EXPECT_EQ(buf[c.max], u'#') << "wrote past the count " << c.max;
  }
  char narrow[4] = {'x', 'x', 'x', 'x'};
  lstrcpynA(narrow, "hello", 3);
  EXPECT_STREQ(narrow, "he");
  EXPECT_EQ(narrow[3], 'x');
  // Nothing fits at zero: the buffer is left alone.
  WCHAR one[1] = {u'z'};
  lstrcpynW(one, u"abc", 0);
  EXPECT_EQ(one[0], u'z');
}

TEST(Lstr, LengthCopyCatTreatNullSafely) {
  EXPECT_EQ(lstrlenW(u"Varnex"), 6);
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenA(nullptr), 0);
  WCHAR buf[16];
  lstrcpyW(buf, u"V7");
  lstrcatW(buf, u"200");
  EXPECT_EQ(std::u16string(buf), u"V7200");
  EXPECT_EQ(lstrcpyW(nullptr, u"x"), nullptr);
  EXPECT_EQ(lstrcatW(buf, nullptr), nullptr);
}

TEST(Lstr, CompareSortsLikeWords) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int sensitive;  // sign of lstrcmpW
    int insensitive;
  } cases[] = {
      {u"abc", u"abc", 0, 0},
      {u"abc", u"ABC", -1, 0},   // lower case first
      {u"a", u"B", -1, -1},      // letters before case
      {u"B", u"a", 1, 1},
      {u"_a", u"a", -1, -1},     // symbols before letters, unlike code order
      {u"9", u"a", -1, -1},      // digits before letters
      {u"!", u"0", -1, -1},      // punctuation before digits
      {u"co-op", u"coop", 1, 1}, // the hyphen weighs only on a tie
      {u"coop", u"co-op", -1, -1},
      {u"cop", u"co-op", 1, 1},
      {u"ab", u"abc", -1, -1},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", -1, 0},  // Latin-1 case
      {u"\u0436", u"\u0416", -1, 0},                 // Cyrillic case
      {u"r\u00e9sum\u00e9", u"resumf", -1, -1},      // an accent weighs less than a letter
      {u"r\u00e9sum\u00e9", u"resume", 1, 1},        // but more than nothing
      {u"\u00e9", u"E", 1, 1},                       // and more than case
  };
  auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  for (const Case& c : cases) {
    std::string what = plat::ToUtf8(c.a) + " vs " + plat::ToUtf8(c.b);
    EXPECT_EQ(sign(lstrcmpW(c.a, c.b)), c.sensitive) << what;
    EXPECT_EQ(sign(lstrcmpiW(c.a, c.b)), c.insensitive) << what;
    EXPECT_EQ(sign(lstrcmpW(c.b, c.a)), -c.sensitive) << what;
  }
  EXPECT_EQ(lstrcmpiA("\xC9T\xC9", "\xE9t\xE9"), 0);  // 1252 text
  EXPECT_LT(lstrcmpA("abc", "abd"), 0);
}

TEST(CompareString, ResultsCountsAndErrors) {
  EXPECT_EQ(CompareStringW(0, NORM_IGNORECASE, u"Printer", -1, u"PRINTER", -1), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(0, 0, u"Printer", -1, u"PRINTER", -1), CSTR_LESS_THAN);
  EXPECT_EQ(CompareStringW(0, 0, u"abcX", 3, u"abcY", 3), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(0, 0, u"b", -1, u"a", -1), CSTR_GREATER_THAN);
  struct Case {
    DWORD flags;
    const char16_t* a;
    const char16_t* b;
    int result;
  } flagCases[] = {
      {NORM_IGNORESYMBOLS, u"a.b c", u"abc", CSTR_EQUAL},
      {0, u"a.b c", u"abc", CSTR_LESS_THAN},
      {NORM_IGNORENONSPACE, u"r\u00e9sum\u00e9", u"resume", CSTR_EQUAL},
      {0, u"r\u00e9sum\u00e9", u"resume", CSTR_GREATER_THAN},
      {NORM_IGNORENONSPACE | NORM_IGNORECASE, u"\u00c5NGSTR\u00d6M", u"angstrom", CSTR_EQUAL},
      {NORM_IGNOREWIDTH, u"\uff36\uff17", u"V7", CSTR_EQUAL},
      {NORM_IGNOREKANATYPE, u"\u30ab\u30ca", u"\u304b\u306a", CSTR_EQUAL},
  };
  for (const Case& c : flagCases) {
    EXPECT_EQ(CompareStringW(0, c.flags, c.a, -1, c.b, -1), c.result) << plat::ToUtf8(c.a) << " " << c.flags;
  }
  SetLastError(0);
  EXPECT_EQ(CompareStringW(0, 0, nullptr, -1, u"a", -1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CompareStringW(0, 0x40000000, u"a", -1, u"a", -1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));

  EXPECT_EQ(CompareStringOrdinal(u"_a", -1, u"a", -1, FALSE), CSTR_LESS_THAN);
  EXPECT_EQ(CompareStringOrdinal(u"B", -1, u"a", -1, FALSE), CSTR_LESS_THAN);  // code order
  EXPECT_EQ(CompareStringOrdinal(u"B", -1, u"a", -1, TRUE), CSTR_GREATER_THAN);
  EXPECT_EQ(CompareStringOrdinal(u"usb001", -1, u"USB001", -1, TRUE), CSTR_EQUAL);
  EXPECT_EQ(CompareStringOrdinal(u"ab", 1, u"a", 1, FALSE), CSTR_EQUAL);
}

TEST(CaseMapping, StringAndPackedCharacterForms) {
  struct Case {
    const char* lower;
    const char* upper;
  } cases[] = {
      {"abc xyz 123", "ABC XYZ 123"},
      {"\u00e0\u00e9\u00ee\u00f5\u00fc\u00fe\u00ff", "\u00c0\u00c9\u00ce\u00d5\u00dc\u00de\u0178"},
      {"\u0101\u010d\u0142\u0151\u017e", "\u0100\u010c\u0141\u0150\u017d"},
      {"\u03b1\u03b2\u03c9\u03ac\u03ce", "\u0391\u0392\u03a9\u0386\u038f"},
      {"\u0430\u044f\u0451\u0454\u0491", "\u0410\u042f\u0401\u0404\u0490"},
      {"\uff41\uff5a", "\uff21\uff3a"},
  };
  for (const Case& c : cases) {
    std::u16string s = W(c.lower);
    EXPECT_EQ(plat::ToUtf8(CharUpperW(s.data())), c.upper);
    EXPECT_EQ(plat::ToUtf8(CharLowerW(s.data())), c.lower);
    std::u16string b = W(c.upper);
    EXPECT_EQ(CharLowerBuffW(b.data(), static_cast<DWORD>(b.size())), b.size());
    EXPECT_EQ(plat::ToUtf8(b), c.lower);
  }
  // Characters without a pair keep their case.
  std::u16string keep = u"\u00df\u00d7\u00f7\u0131";
  EXPECT_EQ(std::u16string(CharUpperW(keep.data())), u"\u00df\u00d7\u00f7\u0131");
  // One character in the pointer's low word.
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(u'q')))),
            static_cast<ULONG_PTR>(u'Q'));
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(CharLowerW(MAKEINTRESOURCEW(0x0416))), 0x0436u);
  char narrow[] = "caf\xe9";
  EXPECT_STREQ(CharUpperA(narrow), "CAF\xc9");
  // A partial buffer stops at its count.
  WCHAR part[] = u"abcd";
  CharUpperBuffW(part, 2);
  EXPECT_EQ(std::u16string(part), u"ABcd");
}

TEST(CaseMapping, Classification) {
  struct Case {
    char16_t c;
    bool alpha, alnum;
  } cases[] = {
      {u'a', true, true},      {u'Z', true, true},     {u'5', false, true},   {u'_', false, false},
      {u' ', false, false},    {0x00DF, true, true},   {0x00D7, false, false}, {0x03C2, true, true},
      {0x4E2D, true, true},    {0xFF15, false, true},  {0x2013, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCharAlphaW(c.c) != FALSE, c.alpha) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(IsCharAlphaNumericW(c.c) != FALSE, c.alnum) << std::hex << static_cast<unsigned>(c.c);
  }
  EXPECT_TRUE(IsCharUpperW(u'A'));
  EXPECT_FALSE(IsCharUpperW(u'a'));
  EXPECT_TRUE(IsCharLowerW(0x0446));
  EXPECT_TRUE(IsCharAlphaA('\xe9'));  // 1252
  EXPECT_TRUE(IsCharUpperA('\x8a'));  // S with caron
  EXPECT_FALSE(IsCharAlphaNumericA('-'));
  char buf[] = "\x9a\xe0x";
  EXPECT_EQ(CharUpperBuffA(buf, 2), 2u);
  EXPECT_STREQ(buf, "\x8a\xc0x");
}

TEST(CaseMapping, CharNextAndPrevStayInside) {
  const WCHAR* s = u"ab";
  EXPECT_EQ(CharNextW(s), s + 1);
  EXPECT_EQ(CharNextW(s + 2), s + 2);
  EXPECT_EQ(CharPrevW(s, s + 2), s + 1);
  EXPECT_EQ(CharPrevW(s, s), s);
  const char* n = "x";
  EXPECT_EQ(CharNextA(n + 1), n + 1);
  EXPECT_EQ(CharPrevA(n, n), n);
}

TEST(StrSafe, CopyAndCatCutAtTheBuffer) {
  struct Case {
    size_t cch;
    const char16_t* src;
    HRESULT hr;
    const char16_t* want;
  } cases[] = {
      {8, u"short", S_OK, u"short"},
      {6, u"short", S_OK, u"short"},
      {5, u"short", STRSAFE_E_INSUFFICIENT_BUFFER, u"shor"},
      {1, u"short", STRSAFE_E_INSUFFICIENT_BUFFER, u""},
  };
  for (const Case& c : cases) {
    WCHAR buf[8] = u"#######";
    EXPECT_EQ(StringCchCopyW(buf, c.cch, c.src), c.hr) << c.cch;
    EXPECT_EQ(std::u16string(buf), c.want) << c.cch;
    WCHAR cat[8] = u"";
    EXPECT_EQ(StringCchCatW(cat, c.cch, c.src), c.hr) << c.cch;
    EXPECT_EQ(std::u16string(cat), c.want);
  }
  WCHAR buf[8] = u"ab";
  EXPECT_EQ(StringCchCatW(buf, 8, u"cdefgh"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buf), u"abcdefg");
  EXPECT_EQ(StringCbCopyW(buf, sizeof(buf), u"0123456789"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buf), u"0123456");
  EXPECT_EQ(StringCbCopyW(buf, 6, u"0123456789"), STRSAFE_E_INSUFFICIENT_BUFFER);  // 3 characters
  EXPECT_EQ(std::u16string(buf), u"01");
  lstrcpyW(buf, u"x");
  EXPECT_EQ(StringCbCatW(buf, sizeof(buf), u"yz"), S_OK);
  EXPECT_EQ(std::u16string(buf), u"xyz");
  EXPECT_EQ(StringCchCopyNW(buf, 8, u"abcdef", 3), S_OK);
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_EQ(StringCchCatNW(buf, 8, u"defghijk", 2), S_OK);
  EXPECT_EQ(std::u16string(buf), u"abcde");
  char narrow[4];
  EXPECT_EQ(StringCchCopyA(narrow, 4, "abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(narrow, "abc");
  EXPECT_EQ(StringCchCatA(narrow, 4, "d"), STRSAFE_E_INSUFFICIENT_BUFFER);
}

TEST(StrSafe, InvalidParameters) {
  WCHAR buf[4] = u"abc";
  EXPECT_EQ(StringCchCopyW(buf, 0, u"x"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(std::u16string(buf), u"abc");  // a zero size is never written
  EXPECT_EQ(StringCchCopyW(buf, size_t{STRSAFE_MAX_CCH} + 1, u"x"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(StringCbCopyW(buf, 1, u"x"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(StringCchCopyW(nullptr, 4, u"x"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(StringCchCopyW(buf, 4, nullptr), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(buf[0], 0);
  WCHAR full[3] = {u'a', u'b', u'c'};  // no terminator within its size
  EXPECT_EQ(StringCchCatW(full, 3, u"d"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(full[2], u'c');
}

TEST(StrSafe, Length) {
  size_t n = 99;
  EXPECT_EQ(StringCchLengthW(u"abc", 4, &n), S_OK);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(StringCchLengthW(u"abc", 3, &n), STRSAFE_E_INVALID_PARAMETER);  // no terminator within 3
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(StringCchLengthW(nullptr, 3, &n), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(StringCchLengthW(u"abc", size_t{STRSAFE_MAX_CCH} + 1, &n), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(StringCchLengthW(u"abc", STRSAFE_MAX_CCH, nullptr), S_OK);
  EXPECT_EQ(StringCbLengthW(u"abc", 8, &n), S_OK);
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(StringCbLengthW(u"abc", 7, &n), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(StringCchLengthA("abcd", 5, &n), S_OK);
  EXPECT_EQ(n, 4u);
}

}  // namespace

namespace {

TEST(StrSafe, ExFormsReportEndAndRoom) {
  WCHAR buf[8];
  LPWSTR end = nullptr;
  size_t room = 0;
  EXPECT_EQ(StringCchCopyExW(buf, 8, u"abc", &end, &room, 0), S_OK);
  EXPECT_EQ(end, buf + 3);
  EXPECT_EQ(room, 5u);
  EXPECT_EQ(StringCchCatExW(buf, 8, u"defgh", &end, &room, 0), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buf), u"abcdefg");
  EXPECT_EQ(end, buf + 7);
  EXPECT_EQ(room, 1u);
  EXPECT_EQ(StringCchPrintfExW(buf, 8, &end, &room, 0, u"%d-%d", 12, 34), S_OK);
  EXPECT_EQ(end, buf + 5);
  EXPECT_EQ(room, 3u);
  size_t bytes = 0;
  EXPECT_EQ(StringCbCopyExW(buf, sizeof(buf), u"xy", &end, &bytes, 0), S_OK);
  EXPECT_EQ(bytes, 12u);
}

TEST(StrSafe, ExFlags) {
  struct Case {
    const char16_t* before;
    bool cat;
    const char16_t* src;
    DWORD flags;
    HRESULT hr;
    std::u16string after;  // all 6 characters of the buffer
  } cases[] = {
      {u"", false, u"ab", STRSAFE_FILL_BYTE(0x41), S_OK, std::u16string(u"ab\0", 3) + std::u16string(3, 0x4141)},
      {u"", false, u"abcdefgh", STRSAFE_NULL_ON_FAILURE, STRSAFE_E_INSUFFICIENT_BUFFER, std::u16string(u"\0bcde\0", 6)},
      {u"", false, u"abcdefgh", STRSAFE_NO_TRUNCATION, STRSAFE_E_INSUFFICIENT_BUFFER, std::u16string(u"\0bcde\0", 6)},
      {u"ab", true, u"cdefgh", STRSAFE_NO_TRUNCATION, STRSAFE_E_INSUFFICIENT_BUFFER, std::u16string(u"ab\0###", 6)},
      {u"", false, u"abcdefgh", STRSAFE_FAILURE_BYTE(0x42), STRSAFE_E_INSUFFICIENT_BUFFER,
       std::u16string(5, 0x4242) + std::u16string(1, 0)},
      {u"", false, nullptr, STRSAFE_IGNORE_NULLS, S_OK, std::u16string(u"\0#####", 6)},
      {u"", false, u"a", 0x10000, STRSAFE_E_INVALID_PARAMETER, std::u16string(u"\0#####", 6)},
  };
  for (const Case& c : cases) {
    WCHAR buf[6];
    for (WCHAR& w : buf) w = u'#';
    lstrcpyW(buf, c.before);
    HRESULT hr = c.cat ? StringCchCatExW(buf, 6, c.src, nullptr, nullptr, c.flags)
                       : StringCchCopyExW(buf, 6, c.src, nullptr, nullptr, c.flags);
    EXPECT_EQ(hr, c.hr) << std::hex << c.flags;
    EXPECT_EQ(std::u16string(buf, 6), c.after) << std::hex << c.flags;
  }
  // No buffer at all: only an empty text fits.
  LPWSTR end = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(StringCchCopyExW(nullptr, 0, u"", &end, nullptr, STRSAFE_IGNORE_NULLS), S_OK);
  EXPECT_EQ(end, nullptr);
  EXPECT_EQ(StringCchCopyExW(nullptr, 0, u"x", nullptr, nullptr, STRSAFE_IGNORE_NULLS), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(StringCchCopyExW(nullptr, 0, u"x", nullptr, nullptr, 0), STRSAFE_E_INVALID_PARAMETER);
}

}  // namespace

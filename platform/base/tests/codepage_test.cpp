#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plat/text.h"
#include "win/base.h"

namespace {

std::u16string ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
  int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  if (n > 0) {
    EXPECT_EQ(MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
  }
  return out;
}

std::string ToBytes(UINT cp, const std::u16string& text, DWORD flags = 0, BOOL* used = nullptr, const char* dflt = nullptr) {
  int n = WideCharToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, dflt, used);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0) {
    EXPECT_EQ(WideCharToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), out.data(), n, dflt, used), n);
  }
  return out;
}

TEST(CodePage, MachinePages) {
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 437u);
  EXPECT_TRUE(IsValidCodePage(1252));
  EXPECT_TRUE(IsValidCodePage(437));
  EXPECT_TRUE(IsValidCodePage(CP_UTF8));
  EXPECT_FALSE(IsValidCodePage(932));
  EXPECT_FALSE(IsValidCodePage(CP_ACP));
}

TEST(CodePage, SingleBytePagesBothWays) {
  struct Case {
    UINT cp;
    std::string bytes;
    const char* utf8;
  } cases[] = {
      {CP_ACP, "caf\xe9 \x80 \x9f", "caf\u00e9 \u20ac \u0178"},
      {1252, "\x93q\x94 \x85", "\u201cq\u201d \u2026"},
      {1252, "\x81\x8d", "\u0081\u008d"},  // the five holes of 1252 map to C1 controls and back
      {CP_OEMCP, "\x80\x82\xe1\xc9\xfe", "\u00c7\u00e9\u00df\u2554\u25a0"},
      {437, "plain", "plain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::ToUtf8(ToWide(c.cp, c.bytes)), c.utf8) << c.cp;
    BOOL used = TRUE;
    EXPECT_EQ(ToBytes(c.cp, plat::FromUtf8(c.utf8), 0, &used), c.bytes) << c.cp;
    EXPECT_FALSE(used);
  }
  // Glyphs of the OEM page's control range on request.
  EXPECT_EQ(plat::ToUtf8(ToWide(437, "\x01\x7f", MB_USEGLYPHCHARS)), "\u263a\u2302");
  EXPECT_EQ(plat::ToUtf8(ToWide(437, "\x01\x7f")), "\x01\x7f");
}

TEST(CodePage, BestFitDefaultCharAndUsedFlag) {
  struct Case {
    UINT cp;
    const char* utf8;
    DWORD flags;
    const char* dflt;
    std::string want;
    bool used;
  } cases[] = {
      {1252, "\u0100\u0107\u0142", 0, nullptr, "Acl", false},             // best fit drops the accent
      {1252, "\u0100\u0107\u0142", WC_NO_BEST_FIT_CHARS, nullptr, "???", true},
      {1252, "\u4e2d", 0, nullptr, "?", true},
      {1252, "\u4e2d", 0, "*", "*", true},
      {437, "\u00c0 \u2019 \u2014", 0, nullptr, "A ' -", false},          // 437 lacks these
      {437, "\u00c0", WC_NO_BEST_FIT_CHARS, "#", "#", true},
      {1252, "\U0001F600", 0, nullptr, "?", true},                          // one pair, one default
      {1252, "\uff21\uff42", 0, nullptr, "Ab", false},
  };
  for (const Case& c : cases) {
    BOOL used = FALSE;
    EXPECT_EQ(ToBytes(c.cp, plat::FromUtf8(c.utf8), c.flags, &used, c.dflt), c.want) << c.utf8;
    EXPECT_EQ(used != FALSE, c.used) << c.utf8;
  }
}

TEST(CodePage, CompositeCharacters) {
  struct Case {
    UINT cp;
    const char* utf8;  // decomposed
    DWORD flags;
    std::string want;
    bool used;
  } cases[] = {
      {1252, "e\u0301te\u0301", WC_COMPOSITECHECK, "\xe9t\xe9", false},
      {437, "e\u0301", WC_COMPOSITECHECK, "\x82", false},
      {1252, "S\u030c", WC_COMPOSITECHECK, "\x8a", false},
      {437, "S\u030c", WC_COMPOSITECHECK | WC_DISCARDNS, "S", false},   // 437 lacks the caron letter
      {437, "S\u030cx", WC_COMPOSITECHECK | WC_DEFAULTCHAR, "?x", true},
      {1252, "q\u0301", WC_COMPOSITECHECK | WC_SEPCHARS, "q?", true},    // no such letter: kept apart
      {1252, "e\u0301", 0, "e?", true},                                  // without the check
  };
  for (const Case& c : cases) {
    BOOL used = FALSE;
    EXPECT_EQ(ToBytes(c.cp, plat::FromUtf8(c.utf8), c.flags, &used), c.want) << c.utf8 << " " << c.flags;
    EXPECT_EQ(used != FALSE, c.used) << c.utf8 << " " << c.flags;
  }
  EXPECT_EQ(plat::ToUtf8(ToWide(1252, "\xe9\x8a!", MB_COMPOSITE)), "e\u0301S\u030c!");
  EXPECT_EQ(plat::ToUtf8(ToWide(437, "\x82", MB_COMPOSITE)), "e\u0301");
  WCHAR w[4];
  EXPECT_EQ(MultiByteToWideChar(1252, MB_COMPOSITE | MB_PRECOMPOSED, "a", 1, w, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST(CodePage, Utf8BothWaysWithInvalidInput) {
  struct Case {
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", u"a\u00e9\u20ac\U0001F600"},
      {"\xff", u"\ufffd"},
      {"\xc3", u"\ufffd"},                      // cut short at the end
      {"\xe2\x82x", u"\ufffdx"},                // one replacement for the cut sequence
      {"\xc0\xaf", u"\ufffd\ufffd"},            // overlong
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},  // an encoded surrogate
      {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToWide(CP_UTF8, c.bytes), c.wide);
    SetLastError(0);
    WCHAR out[16];
    int strict = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()), out, 16);
    bool valid = c.wide.find(u'\ufffd') == std::u16string::npos;
    EXPECT_EQ(strict > 0, valid);
    if (!valid) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
  }
  EXPECT_EQ(ToBytes(CP_UTF8, u"a\u00e9\U0001F600"), "a\xc3\xa9\xf0\x9f\x98\x80");
  std::u16string lone = u"x";
  lone += static_cast<char16_t>(0xD800);
  EXPECT_EQ(ToBytes(CP_UTF8, lone), "x\xef\xbf\xbd");
  char out[8];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone.data(), 2, out, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(CodePage, TerminatorCountsAndTwoCallProtocol) {
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  WCHAR w[4];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 4), 4);
  EXPECT_EQ(std::u16string(w), u"abc");
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 2, w, 4), 2);  // no terminator with a count

  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00e9", -1, nullptr, 0, nullptr, nullptr), 3);
  char n[3];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00e9", -1, n, 3, nullptr, nullptr), 3);
  EXPECT_STREQ(n, "\xc3\xa9");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00e9", -1, n, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CodePage, BadArguments) {
  WCHAR w[4];
  char n[4];
  BOOL used;
  struct Case {
    std::function<int()> call;
    DWORD error;
  } cases[] = {
      {[&] { return MultiByteToWideChar(932, 0, "a", 1, w, 4); }, ERROR_INVALID_PARAMETER},
      {[&] { return MultiByteToWideChar(CP_ACP, 0, nullptr, 1, w, 4); }, ERROR_INVALID_PARAMETER},
      {[&] { return MultiByteToWideChar(CP_ACP, 0, "a", 0, w, 4); }, ERROR_INVALID_PARAMETER},
      {[&] { return MultiByteToWideChar(CP_ACP, 0, "a", -2, w, 4); }, ERROR_INVALID_PARAMETER},
      {[&] { return MultiByteToWideChar(CP_ACP, 0, "a", 1, nullptr, 4); }, ERROR_INVALID_PARAMETER},
      {[&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, w, 4); }, ERROR_INVALID_FLAGS},
      {[&] { return MultiByteToWideChar(CP_UTF8, MB_COMPOSITE, "a", 1, w, 4); }, ERROR_INVALID_FLAGS},
      {[&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, n, 4, "?", nullptr); }, ERROR_INVALID_PARAMETER},
      {[&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, n, 4, nullptr, &used); }, ERROR_INVALID_PARAMETER},
      {[&] { return WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 1, n, 4, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
      {[&] { return WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, u"a", 1, n, 4, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
      {[&] { return WideCharToMultiByte(1252, 0, u"a", -1, n, -1, nullptr, nullptr); }, ERROR_INVALID_PARAMETER},
      {[&] { return WideCharToMultiByte(1252, 0, nullptr, 1, n, 4, nullptr, nullptr); }, ERROR_INVALID_PARAMETER},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SetLastError(0);
    EXPECT_EQ(cases[i].call(), 0) << i;
    EXPECT_EQ(GetLastError(), cases[i].error) << i;
  }
}

}  // namespace

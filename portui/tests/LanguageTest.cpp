// The port wizard's language library: the series keys it tries, in its own order, and the system
// language ids it maps whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/testing.h"
#include "portui/Language.h"
#include "win/registry.h"

namespace {

// Checks how the wizard picks its language library: by the language recorded under a product
// series' registry key, or else by the system's language id. Each case writes its keys on a fresh
// machine, sets the system language, calls SelectLanguageDll and compares the file name and the
// global RightToLeftUi. A second test calls ReadModelLanguage directly to see what becomes of
// overlong values.
struct SeriesKey {
  const char16_t* series;
  const char16_t* language;  // none: the key has no "Language" value
  DWORD type = REG_SZ;
};

// systemLanguage is the decimal language id as text, so "1036" is 0x040C, French.
struct Case {
  const char* name;
  std::vector<SeriesKey> keys;
  const char* systemLanguage;
  const char16_t* library;
  BOOL rightToLeft;
};

class LanguageChoice : public ::testing::Test {
 protected:
  static void AddKey(const SeriesKey& key) {
    HKEY h = nullptr;
    std::u16string path = std::u16string(u"Software\\") + key.series;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    if (key.language) {
      std::u16string v = key.language;
      if (key.type == REG_SZ) {
        RegSetValueExW(h, u"Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                       static_cast<DWORD>((v.size() + 1) * 2));
      } else {
        // For any type but REG_SZ this number is written, and key.language only decides that there
        // is a value at all: the u"x" in the table never reaches the registry.
        DWORD n = 7;
        RegSetValueExW(h, u"Language", 0, key.type, reinterpret_cast<const BYTE*>(&n), sizeof n);
      }
    }
    RegCloseKey(h);
  }
};

TEST_F(LanguageChoice, LibraryByRecordedLanguageElseBySystemLanguageId) {
  // Ids are matched whole and not by primary language: 2058 (0x080A) is listed and gives Mexican
  // Spanish, while 1034 (0x040A) is also Spanish but falls back to English. In the third row the
  // V7200N key opens without a value, so the German under V7200 is not looked at and 1036 gives
  // French.
  const Case cases[] = {
      {"recorded Hebrew wins over a French system", {{u"Varnex V7200N Series", u"Hebrew"}}, "1036", u"vx7200pmhe.dll", TRUE},
      {"recorded Arabic", {{u"Varnex V7300 Series", u"Arabic"}}, "1033", u"vx7200pmar.dll", TRUE},
      {"first key that opens ends the search", {{u"Varnex V7200N Series", nullptr}, {u"Varnex V7200 Series", u"German"}},
       "1036", u"vx7200pmfr.dll", FALSE},
      {"the wizard's order: V7200W before V7100W", {{u"Varnex V7100W Series", u"German"}, {u"Varnex V7200W Series", u"Russian"}},
       "1033", u"vx7200pmru.dll", FALSE},
      {"a series the wizard does not know", {{u"Varnex W5000 Series", u"German"}}, "1049", u"vx7200pmru.dll", FALSE},
      {"a value that is no text", {{u"Varnex V7200 Series", u"x", REG_DWORD}}, "1041", u"vx7200pmja.dll", FALSE},
      {"a language in lower case", {{u"Varnex V7200 Series", u"english"}}, "1031", u"vx7200pmenus.dll", FALSE},
      {"Taiwan maps to Simplified Chinese", {}, "1028", u"vx7200pmzhcn.dll", FALSE},
      {"Hong Kong", {}, "3076", u"vx7200pmzhcn.dll", FALSE},
      {"Hebrew system", {}, "1037", u"vx7200pmhe.dll", TRUE},
      {"Mexican Spanish", {}, "2058", u"vx7200pmesmx.dll", FALSE},
      {"Spanish of the traditional sort is no listed id", {}, "1034", u"vx7200pmenus.dll", FALSE},
      {"Saudi Arabic", {}, "1025", u"vx7200pmar.dll", TRUE},
      {"Swiss Italian", {}, "2064", u"vx7200pmit.dll", FALSE},
      {"Korean", {}, "1042", u"vx7200pmenus.dll", FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::TempMachine machine;
    for (const SeriesKey& key : c.keys) AddKey(key);
    ASSERT_TRUE(plat::SetMachineSetting("lang.system", c.systemLanguage));
    // Starts as the opposite of what is expected, so the check below passes only if the call
    // really sets the flag, to FALSE as well as to TRUE.
    RightToLeftUi = !c.rightToLeft;
    WCHAR library[MAX_PATH] = {};
    SelectLanguageDll(library);
    EXPECT_EQ(std::u16string(library), c.library);
    EXPECT_EQ(RightToLeftUi, c.rightToLeft);
  }
}

TEST_F(LanguageChoice, RecordedLanguageIsCutAtItsBuffer) {
  plat::TempMachine machine;
  // With its null this takes (200 + 1) * 2 = 402 bytes.
  std::u16string longName(200, u'A');
  AddKey({u"Varnex V7200N Series", longName.c_str()});
  // The eight extra characters are a guard: a '#' still in place behind the buffer shows that
  // nothing was written past its end.
  WCHAR language[WIZARD_LANGUAGE_CCH + 8];
  std::fill(std::begin(language), std::end(language), u'#');
  ReadModelLanguage(language);
  // A value longer than the 256 bytes read is not read at all; the system's language decides.
  EXPECT_EQ(language[0], 0);
  // 202 bytes with the null, so it fits the read but not the buffer, and is cut to leave room for
  // the null.
  std::u16string sixty(100, u'B');
  plat::TempMachine other;
  AddKey({u"Varnex V7200N Series", sixty.c_str()});
  ReadModelLanguage(language);
  EXPECT_EQ(std::u16string(language), std::u16string(WIZARD_LANGUAGE_CCH - 1, u'B'));
  EXPECT_EQ(language[WIZARD_LANGUAGE_CCH], u'#');
}

}  // namespace

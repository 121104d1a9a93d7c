/*
 * Tests how the language library is chosen from registry keys and the system language, both set on
 * the test machine. SeriesKey records a language the way an installer would, Choose runs the
 * selection and cuts the result down to the file name, and the cases compare that name and the
 * reading direction. The last two tests cover the limits of the registry value and the folder of
 * the library.
 */
#include "shared/status/LanguageChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace {

class LanguageChoiceTest : public plat::MachineTest {
 protected:
  static void SeriesKey(const std::u16string& series, const char16_t* language) {
    std::u16string path = u"Software\\" + series;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A null language leaves a key that opens but has no value, which is a case of its own.
    if (language) {
      // The setup engine writes the text without its terminator.
      std::u16string text = language;
      // The size leaves out the terminator: "Hebrew" is stored as 12 bytes, so the reader has to
      // end the text itself.
      ASSERT_EQ(RegSetValueExW(key, u"Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                               static_cast<DWORD>(text.size() * 2)),
                ERROR_SUCCESS);
    }
    RegCloseKey(key);
  }
  // The chosen library's file name and whether it reads right to left.
  static std::pair<std::u16string, BOOL> Choose() {
    WCHAR path[MAX_PATH] = {};
    // 7 is neither TRUE nor FALSE, so a match with either shows that the call set it.
    BOOL rtl = 7;
    SelectLanguageDll(path, &rtl);
    std::u16string full = path;
    return {full.substr(full.rfind(u'\\') + 1), rtl};
  }
};

TEST_F(LanguageChoiceTest, TheFirstSeriesKeyThatOpensDecidesElseTheSystemLanguage) {
  // Where V7100 has no value, German under V7200 is never reached and the system id 0x040C gives
  // French. Where V7300N is created before V7200W, V7200W still wins, because the order of the
  // search counts and not that of creation. Lower-case "english" on a German system gives enus,
  // since an unknown key does not lead back to the system language.
  struct Case {
    const char* what;
    std::vector<std::pair<const char16_t*, const char16_t*>> keys;  // series, "Language" (nullptr: none)
    const char* system;
    const char16_t* dll;
    BOOL rtl;
  } cases[] = {
      {"Hebrew recorded, French system", {{u"Varnex V7200N Series", u"Hebrew"}}, "0x040C", u"vx7200smhe.dll", TRUE},
      {"first key has no value", {{u"Varnex V7100 Series", nullptr}, {u"Varnex V7200 Series", u"German"}}, "0x040C",
       u"vx7200smfr.dll", FALSE},
      {"earlier series wins", {{u"Varnex V7300N Series", u"Russian"}, {u"Varnex V7200W Series", u"Japanese"}},
       "0x0409", u"vx7200smja.dll", FALSE},
      {"last series", {{u"Varnex W5000 Series", u"Turkish"}}, "0x0409", u"vx7200smtr.dll", FALSE},
      {"other makers' keys do not count", {{u"Varnex V7400 Series", u"German"}}, "0x0410", u"vx7200smit.dll", FALSE},
      {"lower-case English", {{u"Varnex V7200 Series", u"english"}}, "0x0407", u"vx7200smenus.dll", FALSE},
      {"Arabic recorded", {{u"Varnex V7200NW Series", u"Arabic"}}, "0x0409", u"vx7200smar.dll", TRUE},
      {"Hebrew system", {}, "0x040D", u"vx7200smenus.dll", FALSE},
      {"Taiwan system", {}, "0x0404", u"vx7200smzhcn.dll", FALSE},
      {"Traditional Chinese system", {}, "0x7C04", u"vx7200smzhtw.dll", FALSE},
      {"Arabic of Egypt", {}, "0x0C01", u"vx7200smar.dll", TRUE},
      {"Mexican Spanish", {}, "0x080A", u"vx7200smesmx.dll", FALSE},
      {"Norwegian Nynorsk", {}, "0x0814", u"vx7200smno.dll", FALSE},
      {"Portuguese", {}, "0x0816", u"vx7200smenus.dll", FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Keys outlive a case within this test, so all are removed first. V7400 is on the list because
    // one case creates it, though the selection does not look for it.
    for (const char16_t* series : {u"V7100", u"V7200", u"V7200W", u"V7200N", u"V7200NW", u"V7300", u"V7300W",
                                   u"V7300N", u"W5000", u"V7400"})
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(u"Software\\Varnex ") + series + u" Series").c_str());
    for (auto& [series, language] : c.keys) SeriesKey(series, language);
    plat::SetMachineSetting("lang.system", c.system);
    auto [dll, rtl] = Choose();
    EXPECT_EQ(dll, c.dll);
    EXPECT_EQ(rtl, c.rtl);
  }
}

TEST_F(LanguageChoiceTest, EveryRecordedKeyGivesItsLibrary) {
  struct Case {
    const char16_t* key;
    const char16_t* suffix;
  } cases[] = {
      {u"Simplified_Chinese", u"zhcn"}, {u"Traditional_Chinese", u"zhtw"}, {u"English", u"enus"},
      {u"Russian", u"ru"},              {u"Arabic", u"ar"},                 {u"French", u"fr"},
      {u"Italian", u"it"},              {u"Spanish", u"esmx"},              {u"Japanese", u"ja"},
      {u"Swedish", u"sv"},              {u"Norwegian", u"no"},              {u"Hebrew", u"he"},
      {u"German", u"de"},               {u"Turkish", u"tr"},                {u"Klingon", u"enus"},
      {u"German ", u"enus"},
  };
  // With a Japanese system, "Klingon" and "German " would give ja if an unknown key fell back to
  // the system language; enus shows that it does not.
  plat::SetMachineSetting("lang.system", "0x0411");
  for (const Case& c : cases) {
    // Each turn opens the same key again and overwrites its value, so no clearing is needed in
    // between.
    SeriesKey(u"Varnex V7200 Series", c.key);
    EXPECT_EQ(Choose().first, std::u16string(u"vx7200sm") + c.suffix + u".dll") << plat::ToUtf8(c.key);
  }
}

TEST_F(LanguageChoiceTest, AValueTooLongForTheQueryLeavesTheKeyEmpty) {
  // 129 characters are 258 bytes, more than the 256 the query accepts, so it fails and key is left
  // alone. The 100 characters further down are 200 bytes and pass.
  SeriesKey(u"Varnex V7200 Series", std::u16string(129, u'x').c_str());
  WCHAR key[kLanguageKeyChars] = {};
  ReadModelLanguage(key);
  EXPECT_EQ(key[0], 0);
  // A value that fits the query but not the key is cut to 63 characters.
  SeriesKey(u"Varnex V7200 Series", std::u16string(100, u'y').c_str());
  ReadModelLanguage(key);
  EXPECT_EQ(std::u16string(key), std::u16string(63, u'y'));
}

TEST_F(LanguageChoiceTest, TheLibraryLiesBesideTheProgram) {
  WCHAR program[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
  std::u16string folder = program;
  // Keeps the last backslash, as the selection does, so that the file name can be added directly.
  folder.resize(folder.rfind(u'\\') + 1);
  plat::SetMachineSetting("lang.system", "0x0409");
  WCHAR path[MAX_PATH] = {};
  // The call leaves out rightToLeft, which is optional, and must hand back the caller's own
  // buffer.
  EXPECT_EQ(SelectLanguageDll(path), path);
  EXPECT_EQ(std::u16string(path), folder + u"vx7200smenus.dll");
}

}  // namespace

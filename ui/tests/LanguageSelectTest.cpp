#include "ui/LanguageSelect.h"

#include <gtest/gtest.h>

#include <string>

#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "win/registry.h"

namespace {

class LanguageSelect : public plat::MachineTest {
 protected:
  void SetUp() override {
    RightToLeftUi = DecimalCommaUi = 0;
    std::char_traits<char16_t>::copy(LastDriverName, u"Varnex V7200 Series", 20);
  }
  // The installer stores the key without its terminating NUL; withNul stores it with one.
  static void Record(const std::u16string& key, bool withNul = false) {
    DWORD bytes = static_cast<DWORD>((key.size() + (withNul ? 1 : 0)) * sizeof(WCHAR));
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, u"Software\\Varnex V7200 Series", u"Language", REG_SZ,
                              key.c_str(), bytes),
              ERROR_SUCCESS);
  }
  static std::u16string Dll() {
    WCHAR buf[130] = {};
    return GetLanguageDllName(buf);
  }
  static std::u16string Help() {
    WCHAR buf[130] = {};
    return GetHelpFileName(buf);
  }
};

TEST_F(LanguageSelect, EachRecordedKeyGivesItsFilesAndFlags) {
  struct Case {
    const char16_t* key;
    const char16_t* suffix;
    int rtl, comma;
  } cases[] = {
      {u"Simplified_Chinese", u"zhcn", 0, 0}, {u"English", u"enus", 0, 0}, {u"Russian", u"ru", 0, 1},
      {u"Japanese", u"ja", 0, 0},            {u"Arabic", u"ar", 1, 0},     {u"French", u"fr", 0, 1},
      {u"Italian", u"it", 0, 1},             {u"Spanish", u"esmx", 0, 0},  {u"Swedish", u"sv", 0, 1},
      {u"Norwegian", u"no", 0, 1},           {u"Hebrew", u"he", 1, 0},     {u"German", u"de", 0, 1},
      {u"Traditional_Chinese", u"zhtw", 0, 0}, {u"Turkish", u"tr", 0, 1},
  };
  for (const Case& c : cases) {
    RightToLeftUi = DecimalCommaUi = 0;
    Record(c.key, c.suffix[0] == u'z');  // both stored forms
    EXPECT_EQ(Dll(), std::u16string(u"vx7200") + c.suffix + u".dll") << plat::ToUtf8(c.key);
    EXPECT_EQ(Help(), std::u16string(u"\\3\\vx7200") + c.suffix + u".chm");
    EXPECT_EQ(RightToLeftUi, c.rtl) << plat::ToUtf8(c.key);
    EXPECT_EQ(DecimalCommaUi, c.comma) << plat::ToUtf8(c.key);
  }
}

TEST_F(LanguageSelect, NoRecordedKeyFallsBackToTheSystemLanguage) {
  struct Case {
    const char* langid;
    const char16_t* dll;
  } cases[] = {
      {"0x0C0A", u"vx7200esmx.dll"}, {"0x040A", u"vx7200enus.dll"}, {"0x0C04", u"vx7200zhcn.dll"},
      {"0x1404", u"vx7200zhcn.dll"}, {"0x0404", u"vx7200zhtw.dll"}, {"0x0407", u"vx7200de.dll"},
      {"0x0816", u"vx7200enus.dll"},
  };
  for (const Case& c : cases) {
    plat::SetMachineSetting("lang.system", c.langid);
    EXPECT_EQ(Dll(), c.dll) << c.langid;
  }
}

TEST_F(LanguageSelect, AKeyThatIsNoKeyGivesEnglishEvenOnAGermanSystem) {
  plat::SetMachineSetting("lang.system", "0x0407");
  Record(u"german");
  EXPECT_EQ(Dll(), u"vx7200enus.dll");
  EXPECT_EQ(DecimalCommaUi, 0);
}

TEST_F(LanguageSelect, FlagsStaySetOnceChosen) {
  Record(u"Arabic");
  Dll();
  Record(u"English");
  EXPECT_EQ(Dll(), u"vx7200enus.dll");
  EXPECT_EQ(RightToLeftUi, 1);
}

TEST_F(LanguageSelect, AnOverLongDriverNameCutsTheKeyPath) {
  std::u16string name(200, u'x');
  std::char_traits<char16_t>::copy(LastDriverName, name.c_str(), name.size() + 1);
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, (u"Software\\" + name).c_str(), u"Language", REG_SZ, u"German",
                            14),
            ERROR_SUCCESS);
  plat::SetMachineSetting("lang.system", "0x0411");
  EXPECT_EQ(Dll(), u"vx7200ja.dll");  // the cut path names no key: the system language decides
}

TEST_F(LanguageSelect, AnOverLongValueLeavesTheSystemToDecide) {
  std::u16string longValue(200, u'A');
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, u"Software\\Varnex V7200 Series", u"Language", REG_SZ,
                            longValue.c_str(), 400),
            ERROR_SUCCESS);
  plat::SetMachineSetting("lang.system", "0x041D");
  EXPECT_EQ(Dll(), u"vx7200sv.dll");
}

}  // namespace

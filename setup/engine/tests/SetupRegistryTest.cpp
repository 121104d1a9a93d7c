#include "setup/engine/SetupRegistry.h"

#include <gtest/gtest.h>

#include "setup/engine/SetupMaker.h"
#include "setup/engine/SetupUtil.h"
#include "setup/engine/tests/SetupTestSupport.h"

namespace {

using setup_test::KeyExists;
using setup_test::TextValue;
using setup_test::Values;

const char kConfig[] = R"(<SERTUP_INFO>
  <MODEL>
    <Model_Info type="2">Varnex V7200 Series</Model_Info>
    <Model_Info type="1">Varnex V7100 Series</Model_Info>
  </MODEL>
  <KEYTYPE><Typename ID="Varnex V7200 Series">Printer</Typename></KEYTYPE>
  <CreateFolder>
    <Folder><Dir>Varnex</Dir><Dir>V7200 Series</Dir></Folder>
    <uisname>Uninstall</uisname>
    <uisexe>%Systembit%\vx7200uis.exe</uisexe>
    <iconname>\Varnex\Uninstall\vx7200uis.ico</iconname>
  </CreateFolder>
</SERTUP_INFO>)";

class ProductKey : public setup_test::EngineTest {
 protected:
  void SetUp() override { Load(kConfig); }
};

std::vector<std::u16string> Names(const std::u16string& path) {
  std::vector<std::u16string> names;
  for (const auto& v : Values(path)) names.push_back(v.name);
  return names;
}

TEST_F(ProductKey, ValuesInOrderWithSubkeysBesideThem) {
  EXPECT_EQ(WriteProductKey(u"Varnex V7200 Series", u"German", u"de", u"10.0.0.5", u"2026"), 0);
  const std::u16string key = u"Software\\Varnex V7200 Series";
  EXPECT_EQ(Names(key), (std::vector<std::u16string>{u"Language", u"Suffix", u"IP", u"IP TIME", u"Printer",
                                                     u"Scanner", u"Scantool", u"Type"}));
  EXPECT_EQ(TextValue(key, u"Language"), u"German");
  EXPECT_EQ(TextValue(key, u"Suffix"), u"de");
  EXPECT_EQ(TextValue(key, u"IP"), u"10.0.0.5");
  EXPECT_EQ(TextValue(key, u"IP TIME"), u"2026");
  EXPECT_EQ(TextValue(key, u"Type"), u"Printer");
  for (const char16_t* name : {u"Printer", u"Scanner", u"Scantool"}) {
    EXPECT_EQ(TextValue(key, name), u"C:\\Program Files") << std::u16string(name).size();
    EXPECT_TRUE(KeyExists(key + u"\\" + name));
    EXPECT_TRUE(Values(key + u"\\" + name).empty());
  }
  // Texts are stored with their terminator; an empty text is the terminator alone.
  for (const auto& v : Values(key)) {
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
    ASSERT_GE(v.data.size(), 2u);
    EXPECT_EQ(v.data[v.data.size() - 1], 0);
    EXPECT_EQ(v.data[v.data.size() - 2], 0);
  }
  WriteProductKey(u"Varnex V7200 Series", u"German", u"de", u"", u"");
  for (const auto& v : Values(key)) {
    if (v.name == u"IP") {
      EXPECT_EQ(v.data.size(), 2u);
    }
  }
}

TEST_F(ProductKey, ChosenModelAndEveryListedModel) {
  // The install worker writes the chosen model's key, then one per listed model.
  ConfigRowList models;
  ASSERT_TRUE(QueryConfigRows(u"/SERTUP_INFO/MODEL/Model_Info", "type", models));
  ASSERT_EQ(models.size(), 2u);
  WriteProductKey(u"Varnex V7200 Series", u"French", u"fr", u"", u"");
  for (const ConfigRow& m : models) WriteProductKey(m.text, u"French", u"fr", u"", u"");
  for (const char16_t* model : {u"Varnex V7200 Series", u"Varnex V7100 Series"}) {
    const std::u16string key = u"Software\\" + std::u16string(model);
    EXPECT_EQ(TextValue(key, u"Language"), u"French");
    EXPECT_EQ(Names(key).size(), 8u);
  }
  // A model without a KEYTYPE entry gets an empty type.
  EXPECT_EQ(TextValue(u"Software\\Varnex V7100 Series", u"Type"), u"");
  EXPECT_EQ(TextValue(u"Software\\Varnex V7200 Series", u"Type"), u"Printer");
}

TEST_F(ProductKey, LanguagePairForThe32BitView) {
  // The simulated machine is 64-bit Windows, the only system this installer runs on.
  ASSERT_TRUE(Is64BitWindows());
  EXPECT_EQ(WriteProductKey(u"Varnex V7200 Series", u"Japanese", u"ja", u"1", u"2"), 0);
  const std::u16string wow = u"SOFTWARE\\Wow6432Node\\Varnex V7200 Series";
  EXPECT_EQ(Names(wow), (std::vector<std::u16string>{u"Language", u"Suffix"}));
  EXPECT_EQ(TextValue(wow, u"Language"), u"Japanese");
  EXPECT_EQ(TextValue(wow, u"Suffix"), u"ja");
  EXPECT_FALSE(KeyExists(wow + u"\\Printer"));
  // A 32-bit reader finds them under its own view of the model's key.
  EXPECT_EQ(TextValue(u"Software\\Varnex V7200 Series", u"Language", KEY_WOW64_32KEY), u"Japanese");
  EXPECT_EQ(TextValue(u"Software\\Varnex V7200 Series", u"IP", KEY_WOW64_32KEY), u"<missing>");
}

TEST_F(ProductKey, WithoutConfigurationStillWritesWhatIsKnown) {
  SetupConfigDocument.reset();
  EXPECT_EQ(WriteProductKey(u"Varnex V7200 Series", u"English", u"enus", u"", u""), 0);
  EXPECT_EQ(TextValue(u"Software\\Varnex V7200 Series", u"Type"), u"");
  EXPECT_EQ(TextValue(u"Software\\Varnex V7200 Series", u"Language"), u"English");
}

TEST_F(ProductKey, RefusedKeyWritesNothing) {
  // A key name longer than the registry allows cannot be created: nothing is written.
  std::u16string model(300, u'M');
  EXPECT_EQ(WriteProductKey(model.c_str(), u"English", u"enus", u"", u""), 3);
  EXPECT_FALSE(KeyExists(u"Software\\" + model));
  EXPECT_FALSE(KeyExists(u"SOFTWARE\\Wow6432Node\\" + model));
  EXPECT_EQ(WriteUninstallEntry(model.c_str()), 3);
}

class UninstallEntry : public setup_test::EngineTest {
 protected:
  void SetUp() override { Load(kConfig); }
  const std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnex V7200 Series";
};

TEST_F(UninstallEntry, SixValuesAndTheUninstallerInTheProgramFolder) {
  setup_test::WriteDriveFile(setup_test::SetupFolderOnDrive() + "x64/vx7200uis.exe", "MZ");
  EXPECT_EQ(WriteUninstallEntry(u"Varnex V7200 Series"), 0);
  EXPECT_EQ(Names(key), (std::vector<std::u16string>{u"DisplayName", u"DisplayIcon", u"URLInfoAbout",
                                                     u"DisplayVersion", u"Publisher", u"UninstallString"}));
  EXPECT_EQ(TextValue(key, u"DisplayName"), u"Varnex V7200 Series");
  EXPECT_EQ(TextValue(key, u"DisplayIcon"), u"C:\\Windows\\system32\\Varnex\\Uninstall\\vx7200uis.ico");
  EXPECT_EQ(TextValue(key, u"URLInfoAbout"), kMakerWebAddress);
  EXPECT_EQ(TextValue(key, u"DisplayVersion"), u"5.1.1.23");
  EXPECT_EQ(TextValue(key, u"UninstallString"),
            u"C:\\Windows\\system32\\Varnex\\V7200 Series\\Uninstall\\vx7200uis.exe");
}

TEST_F(UninstallEntry, MissingUninstallerNamesTheFolderOnly) {
  EXPECT_EQ(WriteUninstallEntry(u"Varnex V7200 Series"), 0);
  EXPECT_EQ(TextValue(key, u"UninstallString"), u"C:\\Windows\\system32\\Varnex\\V7200 Series\\Uninstall");
}

TEST_F(UninstallEntry, PublisherFollowsTheUiLanguage) {
  struct Case {
    const char* langid;
    const char16_t* publisher;
  } cases[] = {{"0x0804", kMakerNameSimplifiedChinese},
               {"0x0404", kMakerNameEnglish},
               {"0x0409", kMakerNameEnglish}};
  for (const Case& c : cases) {
    plat::SetMachineSetting("lang.user", c.langid);
    EXPECT_EQ(WriteUninstallEntry(u"Varnex V7200 Series"), 0);
    EXPECT_EQ(TextValue(key, u"Publisher"), c.publisher) << c.langid;
  }
}

TEST_F(UninstallEntry, WithoutConfigurationTheCommandIsTheSystemFolder) {
  SetupConfigDocument.reset();
  EXPECT_EQ(WriteUninstallEntry(u"Varnex V7200 Series"), 0);
  EXPECT_EQ(TextValue(key, u"UninstallString"), u"C:\\Windows\\system32\\");
  EXPECT_EQ(TextValue(key, u"DisplayIcon"), u"C:\\Windows\\system32");
}

}  // namespace

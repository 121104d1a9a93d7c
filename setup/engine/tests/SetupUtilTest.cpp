#include "setup/engine/SetupUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "plat/machine.h"
#include "plat/testing.h"
#include "setup/engine/SetupConfig.h"
#include "win/kernel.h"
#include "win/shell.h"

namespace {

class SetupUtil : public plat::MachineTest {
 protected:
  void Load(const std::string& xml) {
    std::filesystem::create_directories(plat::DriveRoot() / "setup");
    std::ofstream(plat::DriveRoot() / "setup/SetupCFG.xml", std::ios::binary) << xml;
    ASSERT_TRUE(LoadSetupConfigFile(u"C:\\setup\\SetupCFG.xml"));
  }
  void TearDown() override { SetupConfigDocument.reset(); }
  static void Version(const char* major, const char* minor, const char* product, const char* r2 = "0") {
    plat::SetMachineSetting("os.major", major);
    plat::SetMachineSetting("os.minor", minor);
    plat::SetMachineSetting("os.product", product);
    plat::SetMachineSetting("os.serverr2", r2);
  }
};

TEST_F(SetupUtil, OperatingSystemCodesAndCopyStyles) {
  struct Case {
    const char *major, *minor, *product, *r2;
    int code;
    const char16_t* style;
  } cases[] = {
      {"5", "1", "1", "0", 7, u"/XPSTYLE"},   {"5", "2", "1", "0", 14, u"/XPSTYLE"},
      {"5", "2", "3", "1", 12, u"/XPSTYLE"},  {"5", "2", "3", "0", 8, u"/XPSTYLE"},
      {"6", "0", "1", "0", 9, u"/W7STYLE"},   {"6", "0", "3", "0", 10, u"/W7STYLE"},
      {"6", "1", "1", "0", 11, u"/W7STYLE"},  {"6", "1", "3", "0", 13, u"/W7STYLE"},
      {"6", "2", "1", "0", 15, u"/W7STYLE"},  {"6", "2", "3", "0", 16, u"/W7STYLE"},
      {"6", "3", "1", "0", 17, u"/W7STYLE"},  {"6", "3", "3", "0", 18, u"/W7STYLE"},
      {"10", "0", "1", "0", 0, u"/W7STYLE"},  {"5", "0", "1", "0", 0, u"/W7STYLE"},
  };
  for (const Case& c : cases) {
    Version(c.major, c.minor, c.product, c.r2);
    int code = -1;
    EXPECT_EQ(GetWindowsVersionCode(&code), 0);
    EXPECT_EQ(code, c.code) << c.major << "." << c.minor << " product " << c.product;
    WCHAR style[16];
    GetCopyStyleFolder(style, 16);
    EXPECT_EQ(std::u16string(style), c.style) << c.code;
  }
}

TEST_F(SetupUtil, UiLanguageKeys) {
  struct Case {
    const char* langid;
    const char16_t* key;
  } cases[] = {
      {"0x1004", u"Traditional_Chinese"}, {"0x040A", u"English"},  {"0x041F", u"Turkish"},
      {"0x0C0A", u"Spanish"},             {"0x0804", u"Simplified_Chinese"}, {"0x3C01", u"Arabic"},
      {"0x0407", u"German"},              {"0x0816", u"English"},
  };
  for (const Case& c : cases) {
    plat::SetMachineSetting("lang.user", c.langid);
    WCHAR key[128];
    GetUILanguageKey(key);
    EXPECT_EQ(std::u16string(key), c.key) << c.langid;
  }
}

TEST_F(SetupUtil, ConfiguredTextsAndLanguageLibraryPath) {
  Load(R"(<SERTUP_INFO><Headingline><Content>Varnex Setup</Content></Headingline>
      <MultiFunc><Type>1</Type></MultiFunc>
      <DLL_SETUP><source_dll ID="German">%Systembit%\Instorade.dll</source_dll></DLL_SETUP></SERTUP_INFO>)");
  ReadHeadingLine();
  ReadMultiFuncType();
  EXPECT_EQ(std::u16string(HeadingText), u"Varnex Setup");
  EXPECT_EQ(std::u16string(MultiFuncFlag), u"1");

  WCHAR module[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::u16string folder(module, n);
  folder.resize(folder.find_last_of(u'\\') + 1);

  WCHAR path[MAX_PATH] = u"unchanged";
  GetLanguageDllPath(path, MAX_PATH, u"German");
  EXPECT_EQ(std::u16string(path), folder + u"x64\\Instorade.dll");
  GetLanguageDllPath(path, MAX_PATH, u"Klingon");
  EXPECT_EQ(std::u16string(path), folder);

  SetupConfigDocument.reset();
  ReadHeadingLine();
  EXPECT_EQ(std::u16string(HeadingText), u"");
}

TEST_F(SetupUtil, ReplaceSystembitEverywhereAndCut) {
  WCHAR text[32] = u"%Systembit%\\a\\%Systembit%\\b";
  ReplaceSystembit(text, 32);
  EXPECT_EQ(std::u16string(text), u"x64\\a\\x64\\b");
  WCHAR small[6] = u"%Syst";
  ReplaceSystembit(small, 6);
  EXPECT_EQ(std::u16string(small), u"%Syst");
}

TEST_F(SetupUtil, AdministratorsCountOnlyWhenEnabledAndNotDenyOnly) {
  struct Case {
    const char* groups;
    BOOL admin;
  } cases[] = {
      {"Administrators:enabled;Users:enabled", TRUE},
      {"Administrators:enabled,deny-only;Users:enabled", FALSE},
      {"Administrators:deny-only", FALSE},
      {"Users:enabled", FALSE},
  };
  for (const Case& c : cases) {
    plat::SetMachineSetting("user.groups", c.groups);
    EXPECT_EQ(IsUserAdmin(), c.admin) << c.groups;
  }
}

TEST_F(SetupUtil, SixtyFourBitWindows) { EXPECT_TRUE(Is64BitWindows()); }

TEST_F(SetupUtil, CreateFolderPathMakesEachMissingLevel) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\one", nullptr));
  CreateFolderPath(u"C:\\one\\two\\three\\");
  EXPECT_TRUE(PathIsDirectoryW(u"C:\\one\\two"));
  EXPECT_TRUE(PathIsDirectoryW(u"C:\\one\\two\\three"));
  CreateFolderPath(u"C:\\one\\two\\three");  // already there: nothing happens
  EXPECT_TRUE(PathIsDirectoryW(u"C:\\one\\two\\three"));
}

}  // namespace

// The installer's languages: the names shown, the catalogue of the libraries present, the choice
// of the language, the libraries loaded for it, the suffix, and the restart in another language.
#include <gtest/gtest.h>

#include "setup/engine/SetupRegistry.h"
#include "setup/engine/SetupUtil.h"
#include "setup/installer/tests/InstallerFixture.h"
#include "win/registry.h"

namespace installertest {
namespace {

// In each row, ui is the language the name is written in and key is the language being named:
// German seen from Turkish is "Almanca", but from German itself it is "deutsch". The two are not
// interchangeable, so a new row must keep this order. A key without a name, such as Klingon, gives
// an empty string rather than the key itself.
TEST(LanguageNames, ByTheUserInterfaceLanguage) {
  struct Case {
    const char16_t* ui;
    const char16_t* key;
    const char16_t* name;
  } cases[] = {
      {u"Norwegian", u"Norwegian", u"Norsk"},   {u"Hebrew", u"Norwegian", u"Norsk"},
      {u"Hebrew", u"Hebrew", u"Hebrew"},        {u"Norwegian", u"Hebrew", u"Hebrew"},
      {u"German", u"Arabic", u"Arabisch"},      {u"German", u"German", u"deutsch"},
      {u"Turkish", u"German", u"Almanca"},      {u"English", u"Traditional_Chinese", u"Traditional_Chinese"},
      {u"Russian", u"English", u"aнглийский"},   {u"Japanese", u"Japanese", u"日本語"},
      {u"Italian", u"Italian", u"Italliano"},   {u"Simplified_Chinese", u"Russian", u"俄文"},
      {u"English", u"Klingon", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LanguageDisplayName(c.ui, c.key), c.name) << plat::ToUtf8(c.ui) << "/" << plat::ToUtf8(c.key);
}

// The empty key also gives enus, so enus is what a caller gets when it has no language to name.
// The suffix is the part that completes a library's file name, as in Instoraenus.dll.
TEST(LanguageNames, BuiltInSuffixes) {
  struct Case {
    const char16_t* key;
    const char16_t* suffix;
  } cases[] = {{u"Simplified_Chinese", u"zhcn"}, {u"Spanish", u"esmx"}, {u"Traditional_Chinese", u"zhtw"},
               {u"Hebrew", u"he"},               {u"English", u"enus"}, {u"english", u"enus"},
               {u"Turkish", u"tr"},              {u"", u"enus"}};
  for (const Case& c : cases) EXPECT_EQ(std::u16string(BuiltInLanguageSuffix(c.key)), c.suffix);
}

class Catalogue : public InstallerFixture {};

// SetUp copies only the enus, ar, tr and de libraries, so exactly four languages are offered. The
// expected order is the catalogue's own, not the order in which the files were copied. The user
// language must be set before MakeFrame, which builds the catalogue with its names in that
// language.
TEST_F(Catalogue, OffersTheLanguagesWhoseLibraryIsPresentInCatalogueOrder) {
  plat::SetMachineSetting("lang.user", "0x0407");  // German
  TestFrame& frame = MakeFrame();
  ASSERT_EQ(frame.languages.size(), 4u);
  const char16_t* keys[] = {u"German", u"Turkish", u"English", u"Arabic"};
  const char16_t* names[] = {u"deutsch", u"türkisch", u"englisch", u"Arabisch"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(frame.languages[i].key, keys[i]);
    EXPECT_EQ(frame.languages[i].name, names[i]);
  }
  EXPECT_EQ(std::u16string(frame.languageKey), u"German");
  EXPECT_EQ(frame.languageFixed, 0);
  EXPECT_EQ(std::u16string(frame.suffix), u"de");
}

// The rows run on one machine, so each sets the user language and the product key afresh before
// MakeFrame replaces the previous frame and chooses again.
TEST_F(Catalogue, ChoosesTheLanguage) {
  struct Case {
    const char16_t* commandLine;
    const char* userLanguage;
    bool earlierInstall;  // product key of a model with "Language" = "Turkish"
    const char16_t* key;
    BYTE fixed;
  } cases[] = {
      {u"Arabic", "0x0407", true, u"Arabic", 0},     // the command line wins, even over an earlier install
      {u"Klingon", "0x0407", false, u"Klingon", 0},   // used although no library has it
      {u"", "0x041F", false, u"Turkish", 0},           // the user interface's language
      {u"", "0x041D", false, u"German", 0},            // Swedish has no library: the catalogue's first
      {u"", "0x0409", true, u"Turkish", 1},            // an earlier install fixes the language
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.commandLine) + " " + c.userLanguage);
    plat::SetMachineSetting("lang.user", c.userLanguage);
    HKEY key = nullptr;
    if (c.earlierInstall) {
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Varnex V7200 Series", 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr), ERROR_SUCCESS);
      // The size is in bytes and counts the terminator: 7 letters and a null make 8 characters of
      // 2 bytes, which is 16.
      RegSetValueExW(key, u"Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"Turkish"), 16);
      RegCloseKey(key);
    } else {
      // Without this, the key written for the first row would still be there in the second and
      // decide its language.
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Varnex V7200 Series");
    }
    TestFrame& frame = MakeFrame(c.commandLine);
    EXPECT_EQ(std::u16string(frame.languageKey), c.key);
    // The flag tells where the language came from: the first row has an earlier install as well,
    // but stays at 0 because the command line chose.
    EXPECT_EQ(frame.languageFixed, c.fixed);
  }
}

// The folder is removed after SetUp filled it and before MakeFrame looks for libraries. An empty
// catalogue has no first entry to fall back on, so the key must come out as English by itself.
TEST_F(Catalogue, WithoutLanguageLibrariesEnglishAndTheBuiltInResources) {
  fs::remove_all(program_ / "x64");
  TestFrame& frame = MakeFrame();
  EXPECT_TRUE(frame.languages.empty());
  EXPECT_EQ(std::u16string(frame.languageKey), u"English");
  EXPECT_EQ(frame.languageDll, nullptr);
  EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
}

TEST_F(Catalogue, LanguageLibraryBecomesTheResourceModuleAndTheBitmapsComeFromArtpack) {
  TestFrame& frame = MakeFrame(u"Turkish");
  ASSERT_NE(frame.languageDll, nullptr);
  EXPECT_EQ(AfxGetResourceHandle(), frame.languageDll);
  EXPECT_TRUE(frame.bitmapsFromBitmapDll);
  ASSERT_NE(frame.bitmapDll, nullptr);
  WCHAR text[1024] = {};
  LoadResString(165, text);
  EXPECT_EQ(std::u16string(text), u"Kur");
  {
    // The scope switches the resource module to the bitmap library and its destructor puts the
    // language library back. The inner braces end it before the last check; strings loaded while
    // it is alive would be looked up in the wrong module.
    PageBitmapScope scope(frame);
    EXPECT_EQ(AfxGetResourceHandle(), frame.bitmapDll);
  }
  EXPECT_EQ(AfxGetResourceHandle(), frame.languageDll);
}

TEST_F(Catalogue, RightToLeftLanguagesTakeTheirBitmapsFromTheLanguageLibrary) {
  for (const char16_t* key : {u"Arabic", u"Hebrew"}) {
    // Hebrew is not among the libraries SetUp copies, so it is added before MakeFrame searches for
    // it.
    if (std::u16string(key) == u"Hebrew") Copy(plat::PackageFile("Instorahe.dll"), program_ / "x64" / "Instorahe.dll");
    TestFrame& frame = MakeFrame(key);
    EXPECT_FALSE(frame.bitmapsFromBitmapDll);
    EXPECT_EQ(frame.bitmapDll, nullptr);
    ASSERT_NE(frame.languageDll, nullptr);
    PageBitmapScope scope(frame);
    EXPECT_NE(FindResourceW(AfxGetResourceHandle(), MAKEINTRESOURCEW(148), RT_BITMAP), nullptr);
  }
}

// The English library is still in x64, yet it does not stay loaded: for a left-to-right language
// the two libraries are used together or not at all. bitmapsFromBitmapDll remains true because it
// records where the bitmaps belong, not that the library was loaded.
TEST_F(Catalogue, LeftToRightLanguageWithoutTheBitmapLibraryKeepsTheBuiltInResources) {
  fs::remove(program_ / "artpack64.dll");
  TestFrame& frame = MakeFrame(u"English");
  EXPECT_EQ(frame.languageDll, nullptr);
  EXPECT_TRUE(frame.bitmapsFromBitmapDll);
  EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
}

// A library freed for another that does not load leaves the program's own resources, not the
// freed library, as the resource module.
TEST_F(Catalogue, FreedLanguageLibraryIsNoLongerTheResourceModule) {
  TestFrame& frame = MakeFrame(u"Turkish");
  ASSERT_NE(frame.languageDll, nullptr);
  // Writing the key directly, past the language choice, makes the next load fail while the Turkish
  // library is still the resource module.
  CopyBounded(frame.languageKey, 256, u"Klingon", 255);
  EXPECT_FALSE(frame.LoadLanguageResources());
  EXPECT_EQ(frame.languageDll, nullptr);
  EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
  WCHAR text[1024] = {};
  LoadResString(165, text);
  EXPECT_EQ(std::u16string(text), u"Install") << "the program's own string";
}

TEST_F(Catalogue, RestartStartsTheInstallerInTheOtherLanguageAndEndsThisOne) {
  // The recorder is copied over the test program's own file on the machine, because the restart
  // starts that path. It must be in place before the restart.
  InstallRecorder(ProgramPath());
  TestFrame& frame = MakeFrame(u"English");
  ShowFrame();
  frame.state = kWizardSearching;
  EXPECT_EQ(frame.RestartWithLanguage(u"German"), 0) << "only from the first page";
  frame.state = kWizardConnection;
  EXPECT_EQ(frame.RestartWithLanguage(nullptr), 0);
  EXPECT_EQ(frame.RestartWithLanguage(u"German"), 1);
  EXPECT_FALSE(::IsWindowVisible(frame.m_hWnd)) << "the wizard ended";
  ASSERT_TRUE(WaitForRecorder());
  // One line means that the two refused calls started nothing. The switch is spelt as
  // ParseInstoraCommandLine expects it; with "-Language" the new instance would ignore the key.
  EXPECT_EQ(Started(), u"\"" + ProgramPath() + u"\" -install -Languange German \n");
}

}  // namespace
}  // namespace installertest

// Setup strings from the current resource module, the folder-tree copy that reports with one, and
// the test for an installed driver of the family.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mfc/app.h"
#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "plat/ui_test.h"
#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupUtil.h"
#include "setup/engine/tests/SetupTestSupport.h"
#include "win/kernel.h"
#include "win/spooler.h"

namespace {

namespace fs = std::filesystem;

// The resource handle, HeadingText, the message box record and SetupConfigDocument outlive a
// single test, so SetUp gives each test the program's own strings and a known heading, and
// TearDown undoes whatever the test changed, including message box answers that were queued but
// not used.
class SetupStrings : public plat::MachineTest {
 protected:
  void SetUp() override {
    AfxSetResourceHandle(GetModuleHandleW(nullptr));
    lstrcpyW(HeadingText, u"Varnex Setup");
    plat::ui::ClearMessageBoxes();
  }
  void TearDown() override {
    AfxSetResourceHandle(GetModuleHandleW(nullptr));
    HeadingText[0] = 0;
    plat::ui::ClearMessageBoxAnswers();
    SetupConfigDocument.reset();
  }
  // The buffer starts out holding `before`, so a caller can tell a load that wrote nothing from
  // one that wrote text. The copy has no bound: `before` must fit in 1023 characters plus the
  // terminating null.
  static std::u16string Load(UINT id, const char16_t* before = u"") {
    WCHAR text[1024];
    lstrcpyW(text, before);
    LoadResString(id, text);
    return text;
  }
};

TEST_F(SetupStrings, LineBreaksAndTheHeadingAreFilledIn) {
  struct Case {
    UINT id;
    const char16_t* expected;
  } cases[] = {
      {300, u"Line one\nline two\nline three"},                     // a literal backslash-n
      {301, u"Welcome to Varnex Setup, the Varnex Setup wizard"},  // every "%Text%"
      {302, u"Already\nmulti-line"},                                // a real line break stays
      {999, u"as it was"},                                          // missing: the buffer is untouched
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.id, u"as it was"), c.expected) << c.id;
}

TEST_F(SetupStrings, ALongResultIsCutToTheBuffer) {
  // One heading of 700 characters fits the 1024-character buffer in Load but two (1400) do not.
  // The expected 1023 characters leave room for the terminating null.
  std::u16string heading(700, u'h');
  lstrcpyW(HeadingText, heading.c_str());
  EXPECT_EQ(Load(303), std::u16string(1023, u'h'));
}

TEST_F(SetupStrings, TheLanguageLibraryReplacesTheProgramsStringsWithoutFallBack) {
  auto host = plat::HostPath(u"C:\\Setup\\SetupStringsLang.dll");
  fs::create_directories(host->parent_path());
  // Overwriting lets the copy succeed even when a library from an earlier run is still there.
  fs::copy_file(fs::path(VX_SETUP_TEST_DIR) / "SetupStringsLang.dll", *host, fs::copy_options::overwrite_existing);
  HMODULE library = LoadLibraryW(u"C:\\Setup\\SetupStringsLang.dll");
  ASSERT_NE(library, nullptr);
  AfxSetResourceHandle(library);
  EXPECT_EQ(Load(300), u"Zeile eins\nZeile zwei");
  EXPECT_EQ(Load(203), u"");  // the library lacks it: no fall-back to the program's text
  // The handle goes back to the program before FreeLibrary, or later string loads would look in an
  // unloaded module. The same id now yields text, which shows that the program does have string
  // 203.
  AfxSetResourceHandle(GetModuleHandleW(nullptr));
  EXPECT_EQ(Load(203), u"The source folder is missing.");
  FreeLibrary(library);
}

TEST_F(SetupStrings, AFolderTreeKeepsItsShape) {
  setup_test::WriteDriveFile("src/top.txt", "top");
  setup_test::WriteDriveFile("src/sub/inner.txt", "inner");
  setup_test::WriteDriveFile("src/sub/deeper/last.txt", "last");
  fs::create_directories(plat::DriveRoot() / "src/empty");
  fs::create_directories(plat::DriveRoot() / "dst");
  std::u16string source = u"C:\\src";
  // For "C:\src", 6 characters, this gives 13: two bytes per UTF-16 character plus one.
  int length = static_cast<int>(source.size()) * 2 + 1;  // the callers' habit
  EXPECT_EQ(CopyFolderTree(nullptr, source.c_str(), u"C:\\dst", length, u"English"), 0);
  for (const char* f : {"dst/top.txt", "dst/sub/inner.txt", "dst/sub/deeper/last.txt"})
    EXPECT_TRUE(fs::exists(plat::DriveRoot() / f)) << f;
  // A folder without files has to be created too, not just the folders that lie on the path of a
  // copied file.
  EXPECT_TRUE(fs::is_directory(plat::DriveRoot() / "dst/empty"));
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());

  fs::create_directories(plat::DriveRoot() / "nothing");
  EXPECT_EQ(CopyFolderTree(nullptr, u"C:\\nothing", u"C:\\dst2", 21, u"English"), 0);  // empty: nothing copied
}

TEST_F(SetupStrings, AMissingSourceFolderIsReportedWithTheSetupStrings) {
  struct Case {
    const char16_t* language;
    // Only Arabic expects the right-to-left flags; Hebrew expects the same plain style as English.
    UINT style;
  } cases[] = {{u"English", MB_OK}, {u"Hebrew", MB_OK}, {u"Arabic", MB_RTLREADING | MB_RIGHT}};
  for (const Case& c : cases) {
    // Clearing for each case makes the count of one below refer to this call alone.
    plat::ui::ClearMessageBoxes();
    // Any answer but OK leaves the process running with result 3 (OK would end it with code 1).
    plat::ui::AnswerMessageBox(IDCANCEL);
    EXPECT_EQ(CopyFolderTree(nullptr, u"C:\\missing", u"C:\\dst", 23, c.language), 3);
    auto boxes = plat::ui::MessageBoxes();
    // This must stop the test on a wrong count, because the lines below index the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The source folder is missing.");
    EXPECT_EQ(boxes[0].caption, u"Varnex caption");
    EXPECT_EQ(boxes[0].style, c.style) << plat::ToUtf8(c.language);
  }
}

// A failed ASSERT in these helpers returns from the helper only; the test body carries on.
// AddPrinter always uses port USB001, so the test adds that port first.
class FamilyDriver : public setup_test::EngineTest {
 protected:
  static void AddDriver(std::u16string name) {
    ASSERT_TRUE(plat::AddTestDriver({.name = name, .driver = u"vxdrv.dll", .config = u"vxui.dll"})) << GetLastError();
  }
  static void AddPort(std::u16string port) { ASSERT_TRUE(plat::AddTestLocalPort(port)) << GetLastError(); }
  static void AddPrinter(std::u16string name, std::u16string driver) {
    ASSERT_TRUE(plat::AddTestPrinter(name, driver, u"USB001")) << GetLastError();
  }
};

TEST_F(FamilyDriver, APrinterWithADriverNamedByTheModelListCounts) {
  // The driver that finally matches is the second entry, so a search that ended at the first would
  // fail here.
  Load(R"(<?xml version="1.0" encoding="utf-8"?>
<SERTUP_INFO><MODEL><Model_Info type="2">Varnex V7200 Series</Model_Info>
<Model_Info type="1">Varnex V7100 Series</Model_Info></MODEL></SERTUP_INFO>)");
  EXPECT_FALSE(IsFamilyDriverInstalled());  // no printers at all
  AddPort(u"USB001");
  AddDriver(u"Other Printer");
  AddPrinter(u"Office", u"Other Printer");
  EXPECT_FALSE(IsFamilyDriverInstalled());
  AddDriver(u"varnex v7100 series");
  AddPrinter(u"Lower", u"varnex v7100 series");
  EXPECT_FALSE(IsFamilyDriverInstalled());  // the names compare exactly
  AddDriver(u"Varnex V7100 Series");
  // The printer's own name is not in the model list; its driver name decides. The two earlier
  // printers stay installed, so one match among several is enough.
  AddPrinter(u"Varnex", u"Varnex V7100 Series");
  EXPECT_TRUE(IsFamilyDriverInstalled());
}

}  // namespace

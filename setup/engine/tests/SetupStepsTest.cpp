// The install steps on a simulated machine: file copies, product settings, default printer, saved
// language, shortcuts, scanner parts and push-scan registration, against the package's own SetupCFG.xml with its
// files on the media (placeholders but for the INF) and against small configurations that show one
// rule each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mfc/app.h"
#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "plat/ui_test.h"
#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupRegistry.h"
#include "setup/engine/SetupText.h"
#include "setup/engine/SetupUtil.h"
#include "setup/engine/tests/SetupTestSupport.h"
#include "win/com.h"
#include "win/shell.h"
#include "win/spooler.h"

namespace fs = std::filesystem;
using setup_test::KeyExists;
using setup_test::TextValue;
using setup_test::Values;
using setup_test::WriteDriveFile;

namespace {

std::string MediaFile(const char* name) {
  std::ifstream in(fs::path(VX_SETUP_DATA) / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string ReadDriveFile(const std::string& relative) {
  std::ifstream in(plat::DriveRoot() / relative, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool DriveFileExists(const std::string& relative) { return fs::exists(plat::DriveRoot() / relative); }

std::string Utf8(const std::u16string& s) { return plat::ToUtf8(s); }

// The setup folder's path below the drive root, with a file below it.
std::string OnMedia(const std::u16string& file) {
  std::string path = setup_test::SetupFolderOnDrive();
  for (char16_t c : file) path += c == u'\\' ? '/' : static_cast<char>(c);
  return path;
}

// A link file read back through the shell's link object.
struct LinkSeen {
  bool loaded = false;
  std::u16string target, arguments, description, folder;
  int show = 0;
};

LinkSeen ReadLink(const std::u16string& file) {
  LinkSeen seen;
  CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* persist = nullptr;
    link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
    if (persist && SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
      seen.loaded = true;
      WCHAR text[1024];
      link->GetPath(text, 1024, nullptr, SLGP_RAWPATH);
      seen.target = text;
      link->GetArguments(text, 1024);
      seen.arguments = text;
      link->GetDescription(text, 1024);
      seen.description = text;
      link->GetWorkingDirectory(text, 1024);
      seen.folder = text;
      link->GetShowCmd(&seen.show);
    }
    if (persist) persist->Release();
    link->Release();
  }
  CoUninitialize();
  return seen;
}

std::vector<ModelRecord> ConfiguredModels() {
  ConfigRowList rows;
  QueryConfigRows(u"/SERTUP_INFO/MODEL/Model_Info", "type", rows);
  std::vector<ModelRecord> models;
  for (const ConfigRow& row : rows) {
    ModelRecord m{};
    CopyCut(row.value, m.type, 256);
    CopyCut(row.text, m.name, 256);
    models.push_back(m);
  }
  return models;
}

InstallChoices Choices(const char16_t* model, const char16_t* language = u"English", const char16_t* suffix = u"enus") {
  InstallChoices c;
  CopyCut(model, c.chosenModel, 260);
  CopyCut(language, c.languageKey, 256);
  CopyCut(suffix, c.suffix, 256);
  CopyCut(u"C:\\Program Files", c.programFilesFolder, 260);
  return c;
}

// The steps' strings come from a language library of the tests, as the installer's come from its.
class StepsTest : public setup_test::EngineTest {
 protected:
  void SetUp() override {
    auto host = plat::HostPath(u"C:\\Setup\\SetupStepsLang.dll");
    fs::create_directories(host->parent_path());
    fs::copy_file(fs::path(VX_SETUP_TEST_DIR) / "SetupStepsLang.dll", *host, fs::copy_options::overwrite_existing);
    strings_ = LoadLibraryW(u"C:\\Setup\\SetupStepsLang.dll");
    ASSERT_NE(strings_, nullptr);
    AfxSetResourceHandle(strings_);
    plat::ui::ClearMessageBoxes();
  }
  void TearDown() override {
    AfxSetResourceHandle(GetModuleHandleW(nullptr));
    if (strings_) FreeLibrary(strings_);
    plat::ui::ClearMessageBoxAnswers();
    setup_test::EngineTest::TearDown();
  }
  // The package's configuration, and on the media the INF and a placeholder for every other file
  // the copies take (its content is its own media path).
  void LoadPackage() {
    Load(MediaFile("SetupCFG.xml"));
    WriteDriveFile(OnMedia(u"vx7200.inf"), MediaFile("vx7200.inf"));
    WriteDriveFile(OnMedia(u"SetupCFG.xml"), MediaFile("SetupCFG.xml"));
    std::vector<std::u16string> files = {u"vx7200.cat", u"vx7200uis.ico", u"x64\\vx7200uis.exe",
                                         u"x64\\Instoraenus.dll", u"x64\\Flash.ocx"};
    for (const char* list : {"/SERTUP_INFO/COPYFILES/sourcefile", "/SERTUP_INFO/PRTCHMFILE/source_chm"}) {
      ConfigRowList rows;
      QueryConfigRows(plat::FromUtf8(list).c_str(), "ID", rows);
      for (const ConfigRow& row : rows) {
        WCHAR text[1024];
        CopyCut(row.text, text, 1024);
        ReplaceSystembit(text, 1024);
        files.push_back(text);
      }
    }
    for (const std::u16string& f : files) WriteDriveFile(OnMedia(f), Utf8(f));
  }
  // The Start menu of all users as the shell records it.
  static void WriteShellFolders(const std::u16string& commonPrograms) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                              0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"Common Programs", 0, REG_SZ, reinterpret_cast<const BYTE*>(commonPrograms.c_str()),
                   static_cast<DWORD>((commonPrograms.size() + 1) * 2));
    RegCloseKey(key);
  }

  HMODULE strings_ = nullptr;
};

// ---- File copies ----------------------------------------------------------------------------------

class Copies : public StepsTest {};

TEST_F(Copies, EveryFileWhereThePackagesConfigurationSays) {
  LoadPackage();
  // An old driver file that cannot be written stays, but loses its read-only mark.
  WriteDriveFile("Windows/System32/spool/drivers/x64/3/vx7200ui.dll", "old");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\vx7200ui.dll", FILE_ATTRIBUTE_READONLY));
  // A file missing from the media is left out; the rest is copied.
  fs::remove(plat::DriveRoot() / OnMedia(u"x64\\vx7200DuplexDlg.exe"));

  HWND page = CreateWindowExW(0, u"STATIC", u"page", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  InstallChoices choices = Choices(u"Varnex V7200 Series");
  choices.page = page;
  ASSERT_EQ(CopyInstallFiles(choices), 1);

  struct Case {
    const char* destination;
    const char* content;  // the media file it came from
  } cases[] = {
      {"Windows/System32/vx7200lm.dll", "x64\\vx7200lm.dll"},
      {"Windows/System32/vx7200smenus.dll", "x64\\vx7200smenus.dll"},
      {"Windows/System32/spool/drivers/x64/3/vx7200dr.dll", "x64\\vx7200dr.dll"},
      {"Windows/System32/spool/drivers/x64/3/vx7200tr.dll", "x64\\vx7200tr.dll"},
      {"Windows/System32/spool/drivers/x64/vxprint.dll", "x64\\vxprint.dll"},
      // Only the chosen language's help file goes beside the driver.
      {"Windows/System32/spool/drivers/x64/3/vx7200enus.chm", "x64\\vx7200enus.chm"},
      {"Windows/System32/Varnex V7200-V7300 Series/Uninstall/vx7200uis.exe", "x64\\vx7200uis.exe"},
      {"Windows/System32/Varnex V7200-V7300 Series/Uninstall/vx7200uis.ico", "vx7200uis.ico"},
      {"Windows/System32/Varnex V7200-V7300 Series/Uninstall/Instoraenus.dll", "x64\\Instoraenus.dll"},
      // The uninstaller's skins beside it.
      {"Windows/System32/Varnex V7200-V7300 Series/Uninstall/artpack64.dll", "artpack64.dll"},
      // The architecture's folder whole, the INF, the catalog and every help file, in the product folder.
      {"Program Files/Varnex V7200-V7300 Series/x64/vx7200dr.dll", "x64\\vx7200dr.dll"},
      {"Program Files/Varnex V7200-V7300 Series/vx7200.cat", "vx7200.cat"},
      {"Program Files/Varnex V7200-V7300 Series/x64/vx7200zhcn.chm", "x64\\vx7200zhcn.chm"},
      // No Flash control is registered: the packaged one goes into the system directory.
      {"Windows/System32/Flash.ocx", "x64\\Flash.ocx"},
      {"Windows/System32/spool/drivers/x64/3/vx7200ui.dll", "old"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadDriveFile(c.destination), c.content) << c.destination;
  EXPECT_TRUE(ReadDriveFile("Program Files/Varnex V7200-V7300 Series/vx7200.inf") == MediaFile("vx7200.inf"));
  EXPECT_TRUE(ReadDriveFile("Windows/System32/Varnex V7200-V7300 Series/Uninstall/SetupCFG.xml") ==
              MediaFile("SetupCFG.xml"));
  // Every help file is one of the driver's dependent files, whatever the language.
  EXPECT_EQ(ReadDriveFile("Windows/System32/spool/drivers/x64/3/vx7200zhcn.chm"), "x64\\vx7200zhcn.chm");
  EXPECT_FALSE(DriveFileExists("Windows/System32/spool/drivers/x64/3/vx7200DuplexDlg.exe"));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\vx7200ui.dll") & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());

  std::vector<LPARAM> progress;
  MSG msg;
  while (PeekMessageW(&msg, page, WM_SETUP_PROGRESS, WM_SETUP_PROGRESS, PM_REMOVE))
    if (msg.wParam == SETUP_PROGRESS_STEP) progress.push_back(msg.lParam);
  EXPECT_EQ(progress, (std::vector<LPARAM>{5, 10, 15, 25}));
  DestroyWindow(page);
}

TEST_F(Copies, FoldersOfTheDirChainAndRowsWithoutFiles) {
  Load(R"(<SERTUP_INFO>
  <CreateFolder><Folder><Dir>A</Dir><Dir>B</Dir></Folder><uisname>U</uisname></CreateFolder>
  <COPYFILES><W7STYLE><Common ID="EMPTY">\Data\Empty</Common><x64 ID="ONE">\Data\One</x64></W7STYLE>
    <XPSTYLE><Common ID="XP">\Data\Xp</Common></XPSTYLE>
    <sourcefile ID="ONE">%Systembit%\one.dll</sourcefile></COPYFILES>
  <TwainFile><DstName ID="M">\Windows\twain_32\</DstName><sourcefile>tw.ds</sourcefile></TwainFile>
  <Program><Dst><x64 ID="P">\Scan\</x64></Dst><sourcefile ID="P">scan.exe</sourcefile></Program>
</SERTUP_INFO>)");
  WriteDriveFile(OnMedia(u"x64\\one.dll"), "one");
  WriteDriveFile(OnMedia(u"tw.ds"), "tw");
  WriteDriveFile(OnMedia(u"scan.exe"), "scan");
  WCHAR product[1024];
  InstallChoices choices = Choices(u"M");
  BuildProductFolder(choices, product, 1024);
  EXPECT_EQ(std::u16string(product), u"C:\\Program Files\\A\\B");
  EXPECT_EQ(CopyProgramFolderFiles(u"English"), 0);
  CopyTwainFiles(choices);
  CopyProgramFiles(choices);
  EXPECT_TRUE(fs::is_directory(plat::DriveRoot() / "Program Files/A/B"));
  EXPECT_TRUE(fs::is_directory(plat::DriveRoot() / "Windows/System32/A/B/U"));
  // Windows 7 takes the W7STYLE groups; a group without files still gets its folder.
  EXPECT_TRUE(fs::is_directory(plat::DriveRoot() / "Data/Empty"));
  EXPECT_FALSE(fs::exists(plat::DriveRoot() / "Data/Xp"));
  EXPECT_EQ(ReadDriveFile("Data/One/one.dll"), "one");
  // TWAIN and program destinations carry their own trailing backslash.
  EXPECT_EQ(ReadDriveFile("Windows/twain_32/tw.ds"), "tw");
  EXPECT_EQ(ReadDriveFile("Program Files/Scan/scan.exe"), "scan");
}

TEST_F(Copies, ThePrintProcessorFromTheDriverDirectory) {
  Load(MediaFile("SetupCFG.xml"));
  WriteDriveFile("Windows/System32/spool/drivers/x64/vxprint.dll", "processor");
  WriteDriveFile("Windows/System32/spool/prtprocs/x64/vxprint.dll", "older");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\vxprint.dll", FILE_ATTRIBUTE_READONLY));
  CopyPrintProcessorFile();
  // A read-only copy stays as it was, its mark gone; the next copy replaces it.
  EXPECT_EQ(ReadDriveFile("Windows/System32/spool/prtprocs/x64/vxprint.dll"), "older");
  CopyPrintProcessorFile();
  EXPECT_EQ(ReadDriveFile("Windows/System32/spool/prtprocs/x64/vxprint.dll"), "processor");
}

// A missing printer INF or package folder ends the installer (exit code 1) after its message; the
// copies before stay, those after are not made.
TEST_F(Copies, WhatEndsTheInstallerAndWhatItLeaves) {
  struct Case {
    bool inf, packageFolder;
    DWORD exitCode;
    bool productFolder, infInProduct;
  } cases[] = {
      {true, true, 0, true, true},
      {false, true, 1, false, false},
      {true, false, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inf) + std::to_string(c.packageFolder));
    fs::remove_all(plat::DriveRoot() / "Setup");
    fs::remove_all(plat::DriveRoot() / "Program Files/Varnex V7200-V7300 Series");
    fs::remove_all(plat::DriveRoot() / "Windows/System32/Varnex V7200-V7300 Series");
    fs::create_directories(plat::DriveRoot() / "Setup");
    fs::copy_file(fs::path(VX_SETUP_TEST_DIR) / "SetupStepsChild.exe", plat::DriveRoot() / "Setup/SetupStepsChild.exe");
    WriteDriveFile("Setup/SetupCFG.xml", MediaFile("SetupCFG.xml"));
    WriteDriveFile("Setup/x64/vx7200uis.exe", "uninstaller");
    if (c.inf) WriteDriveFile("Setup/vx7200.inf", MediaFile("vx7200.inf"));
    if (c.packageFolder) WriteDriveFile("Setup/x64/Flash.ocx", "flash");
    else fs::remove_all(plat::DriveRoot() / "Setup/x64");

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    WCHAR command[] = u"\"C:\\Setup\\SetupStepsChild.exe\"";
    ASSERT_TRUE(CreateProcessW(u"C:\\Setup\\SetupStepsChild.exe", command, nullptr, nullptr, FALSE, 0, nullptr,
                               u"C:\\Setup", &startup, &process))
        << GetLastError();
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, c.exitCode);
    // The uninstaller's folder is made before anything can stop the copies.
    EXPECT_EQ(DriveFileExists("Windows/System32/Varnex V7200-V7300 Series/Uninstall/vx7200uis.exe"), c.packageFolder);
    EXPECT_EQ(fs::is_directory(plat::DriveRoot() / "Program Files/Varnex V7200-V7300 Series"), c.productFolder);
    EXPECT_EQ(DriveFileExists("Program Files/Varnex V7200-V7300 Series/vx7200.inf"), c.infInProduct);
  }
}

// ---- Flash control --------------------------------------------------------------------------------

class Flash : public StepsTest {
 protected:
  static void Register(const char16_t* server) {
    HKEY key = nullptr;
    const std::u16string path = u"CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    if (!server) return;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (path + u"\\InprocServer32").c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server),
                   static_cast<DWORD>((std::u16string(server).size() + 1) * 2));
    RegCloseKey(key);
  }
};

TEST_F(Flash, ARegisteredControlWhoseFileIsGoneOrUnnamedIsReplaced) {
  Load(MediaFile("SetupCFG.xml"));
  WriteDriveFile(OnMedia(u"x64\\Flash.ocx"), "packaged");
  EXPECT_FALSE(IsFlashControlRegistered());

  Register(nullptr);
  EXPECT_TRUE(IsFlashControlRegistered());
  WCHAR path[130] = u"untouched";
  EXPECT_EQ(CheckFlashControlVersion(path), 3);
  EXPECT_EQ(std::u16string(path), u"");
  EnsureFlashPlayer(nullptr);
  EXPECT_EQ(ReadDriveFile("Windows/System32/Flash.ocx"), "packaged");

  fs::create_directories(plat::DriveRoot() / "Windows/System32/Macromed/Flash");
  Register(u"C:\\Windows\\System32\\Macromed\\Flash\\Flash10.ocx");
  EXPECT_EQ(CheckFlashControlVersion(path), 3);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows\\System32\\Macromed\\Flash\\Flash10.ocx");
  EnsureFlashPlayer(nullptr);
  EXPECT_EQ(ReadDriveFile("Windows/System32/Macromed/Flash/Flash10.ocx"), "packaged");

  // A server file without a version block cannot be judged.
  EXPECT_EQ(CheckFlashControlVersion(path), 2);
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
}

TEST_F(Flash, TheRegisteredControlsProductVersionBeforeItsFirstComma) {
  Load(MediaFile("SetupCFG.xml"));
  WriteDriveFile(OnMedia(u"x64\\Flash.ocx"), "packaged");
  fs::create_directories(plat::DriveRoot() / "Windows/System32/Macromed/Flash");
  struct Case {
    const char* file;
    int result;
  } cases[] = {
      {"FlashV8.ocx", 3},   // "8,0,22,0"
      {"FlashV9.ocx", 0},   // "9.0.28": no comma, read whole
      {"FlashV10.ocx", 0},  // "10,0,32,18"
      {"FlashV0.ocx", 3},   // no translation names the version: it counts as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::copy_file(fs::path(VX_SETUP_TEST_DIR) / c.file, plat::DriveRoot() / "Windows/System32/Macromed/Flash" / c.file,
                  fs::copy_options::overwrite_existing);
    const std::u16string server = u"C:\\Windows\\System32\\Macromed\\Flash\\" + plat::FromUtf8(c.file);
    Register(server.c_str());
    WCHAR path[130] = u"untouched";
    EXPECT_EQ(CheckFlashControlVersion(path), c.result);
    EXPECT_EQ(std::u16string(path), c.result == 3 ? server : u"untouched");
    // A recent control is left alone; an old one is replaced where it is registered.
    EnsureFlashPlayer(nullptr);
    EXPECT_EQ(ReadDriveFile("Windows/System32/Macromed/Flash/" + std::string(c.file)) == "packaged", c.result == 3);
  }
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
}

TEST_F(Flash, ThePackagedControlIsCopiedRegisteredAndThenLeftAlone) {
  Load(MediaFile("SetupCFG.xml"));
  fs::create_directories(plat::DriveRoot() / OnMedia(u"x64"));
  fs::copy_file(plat::PackageFile("Flash.ocx"), plat::DriveRoot() / OnMedia(u"x64\\Flash.ocx"));
  EnsureFlashPlayer(nullptr);
  ASSERT_TRUE(IsFlashControlRegistered());
  WCHAR path[130] = u"untouched";
  EXPECT_EQ(CheckFlashControlVersion(path), 0);  // its product version is 10
  WCHAR server[MAX_PATH] = {};
  DWORD size = sizeof server;
  ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, u"CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}\\InprocServer32", nullptr,
                         RRF_RT_REG_SZ, nullptr, server, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(lstrcmpiW(server, u"C:\\Windows\\System32\\Flash.ocx"), 0) << Utf8(server);
  // Installed and recent: a second install copies nothing, even from media without the control.
  fs::remove(plat::DriveRoot() / OnMedia(u"x64\\Flash.ocx"));
  EnsureFlashPlayer(nullptr);
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
}

TEST_F(Flash, AFailedCopyIsReportedAndTheInstallGoesOn) {
  Load(MediaFile("SetupCFG.xml"));  // the media lack Flash.ocx
  plat::ui::AnswerMessageBox(IDOK);
  EnsureFlashPlayer(nullptr);
  auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The Flash Player could not be installed.");
  EXPECT_EQ(boxes[0].caption, u"Varnex V7200-V7300");
}

// ---- Product settings, default printer, saved language --------------------------------------------

class ProductSettings : public StepsTest {};

TEST_F(ProductSettings, EveryModelsKeyWithTheFirstChosenAddressAndTheTickCount) {
  Load(MediaFile("SetupCFG.xml"));
  struct Case {
    std::vector<NetPrinterRecord> printers;
    const char16_t* ip;
  } cases[] = {
      {{}, u""},
      {{MakeNetPrinterRecord(u"Office", u"10.0.0.5", u"VNET001"), MakeNetPrinterRecord(u"Hall", u"10.0.0.6", u"VNET002")},
       u"10.0.0.5"},
  };
  for (const Case& c : cases) {
    InstallChoices choices = Choices(u"Varnex V7200N Series", u"German", u"de");
    choices.models = ConfiguredModels();
    choices.chosenPrinters = c.printers;
    DWORD before = GetTickCount();
    SaveProductSettings(choices);
    DWORD after = GetTickCount();
    ASSERT_EQ(choices.models.size(), 10u);
    for (const ModelRecord& m : choices.models) {
      const std::u16string key = u"Software\\" + std::u16string(m.name);
      EXPECT_EQ(TextValue(key, u"Language"), u"German") << Utf8(m.name);
      EXPECT_EQ(TextValue(key, u"Suffix"), u"de");
      EXPECT_EQ(TextValue(key, u"IP"), c.ip);
      long ticks = std::stol(Utf8(TextValue(key, u"IP TIME")));
      EXPECT_GE(ticks, static_cast<long>(static_cast<int>(before)));
      EXPECT_LE(ticks, static_cast<long>(static_cast<int>(after)));
      // The 32-bit view gets the language pair alone.
      std::vector<std::u16string> names;
      for (const auto& v : Values(u"SOFTWARE\\Wow6432Node\\" + std::u16string(m.name))) names.push_back(v.name);
      EXPECT_EQ(names, (std::vector<std::u16string>{u"Language", u"Suffix"}));
    }
  }
}

TEST(ProductKeyPath, BelowSoftwareWithinItsBuffer) {
  EXPECT_EQ(ProductSettingsKey(u"Varnex V7200 Series"), u"Software\\Varnex V7200 Series");
  const std::u16string longName(600, u'm');
  EXPECT_EQ(ProductSettingsKey(longName.c_str()), u"Software\\" + longName.substr(0, 502));
}

TEST_F(ProductSettings, SavedLanguageOfTheFirstListedModelWithAKey) {
  Load(MediaFile("SetupCFG.xml"));
  auto write = [](const char16_t* model, const char16_t* language) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, (u"Software\\" + std::u16string(model)).c_str(), 0, nullptr, 0, KEY_WRITE,
                    nullptr, &key, nullptr);
    if (language)
      RegSetValueExW(key, u"Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(language),
                     static_cast<DWORD>((std::u16string(language).size() + 1) * 2));
    RegCloseKey(key);
  };
  WCHAR key[128] = u"as passed";
  EXPECT_EQ(ReadSavedLanguage(key), 3);
  EXPECT_EQ(std::u16string(key), u"as passed");
  write(u"Varnex V7300 Series", u"Turkish");
  EXPECT_EQ(ReadSavedLanguage(key), 0);
  EXPECT_EQ(std::u16string(key), u"Turkish");
  // An earlier model of the list ends the search even without a language.
  write(u"Varnex V7200 Series", nullptr);
  CopyCut(u"as passed", key, 128);
  EXPECT_EQ(ReadSavedLanguage(key), 0);
  EXPECT_EQ(std::u16string(key), u"as passed");
  write(u"Varnex V7100 Series", u"Japanese");
  EXPECT_EQ(ReadSavedLanguage(key), 0);
  EXPECT_EQ(std::u16string(key), u"Japanese");
}

class DefaultPrinter : public StepsTest {
 protected:
  void SetUp() override {
    StepsTest::SetUp();
    ASSERT_TRUE(plat::AddTestDriver({.name = u"Varnex V7200 Series", .driver = u"vxdrv.dll", .config = u"vxui.dll"}));
    for (const char16_t* port : {u"USB001", u"IP_10.0.0.5"}) ASSERT_TRUE(plat::AddTestLocalPort(port));
    ASSERT_TRUE(plat::AddTestPrinter(u"Earlier", u"Varnex V7200 Series", u"IP_10.0.0.5"));
    ASSERT_TRUE(SetDefaultPrinterW(u"Earlier"));
  }
  static std::u16string Default() {
    WCHAR name[512] = {};
    DWORD size = 512;
    return GetDefaultPrinterW(name, &size) ? std::u16string(name) : u"<none>";
  }
};

TEST_F(DefaultPrinter, TheNewQueueOrThePreviousDefaultAgain) {
  const std::u16string longName = u"Network " + std::u16string(150, u'n');
  ASSERT_TRUE(plat::AddTestPrinter(u"Varnex USB", u"Varnex V7200 Series", u"USB001"));
  ASSERT_TRUE(plat::AddTestPrinter(longName.substr(0, 127), u"Varnex V7200 Series", u"IP_10.0.0.5"));
  struct Case {
    int connection;
    std::u16string chosen;  // the first chosen network printer
    const char16_t* model;
    std::u16string expect;
  } cases[] = {
      {kConnectionUsb, u"", u"Varnex V7200 Series", u"Varnex USB"},
      // The chosen name is cut to 127 characters before it is set.
      {kConnectionNetwork, longName, u"Varnex V7200 Series", longName.substr(0, 127)},
      // A queue that was not made cannot become the default: the previous one is set again.
      {kConnectionNetwork, u"Never Made", u"Varnex V7200 Series", u"Earlier"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetDefaultPrinterW(u"Earlier"));
    InstallChoices choices = Choices(c.model);
    choices.connection = c.connection;
    if (!c.chosen.empty()) choices.chosenPrinters.push_back(MakeNetPrinterRecord(c.chosen.c_str(), u"10.0.0.5", u""));
    SetDefaultToNewPrinter(choices);
    EXPECT_EQ(Default(), c.expect) << Utf8(c.chosen);
  }
  // A network install without a chosen printer leaves the default alone.
  InstallChoices none = Choices(u"Varnex V7200 Series");
  none.connection = kConnectionNetwork;
  SetDefaultToNewPrinter(none);
  EXPECT_EQ(Default(), u"Earlier");
}

// ---- Shortcuts ------------------------------------------------------------------------------------

class Shortcuts : public StepsTest {
 protected:
  const std::u16string group = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Varnex V7200-V7300 Series\\";
};

TEST_F(Shortcuts, TheProgramGroupOfEachModelType) {
  LoadPackage();
  WriteShellFolders(u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
  struct Case {
    const char16_t* model;
    bool wireless;
  } cases[] = {{u"Varnex V7200NW Series", true}, {u"Varnex V7300W Series", true}, {u"Varnex V7200 Series", false}};
  for (const Case& c : cases) {
    // The package names no push-scan manager, so it stops before the scan application's link.
    EXPECT_EQ(CreateProgramShortcuts(c.model, u"C:\\Program Files", u"English"), 3);
    const std::u16string folder = group + c.model;
    LinkSeen help = ReadLink(folder + u"\\Printer Help.lnk");
    EXPECT_TRUE(help.loaded);
    EXPECT_EQ(help.target, u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\vx7200enus.chm");
    EXPECT_EQ(help.description, u"Help of the printer driver");
    EXPECT_EQ(help.show, SW_SHOW);
    LinkSeen uninstall = ReadLink(folder + u"\\Uninstall.lnk");
    EXPECT_EQ(uninstall.target, u"C:\\Windows\\system32\\Varnex V7200-V7300 Series\\Uninstall\\vx7200uis.exe");
    EXPECT_EQ(uninstall.description, u"Remove the printer driver");
    LinkSeen wifi = ReadLink(folder + u"\\Wireless Setup.lnk");
    EXPECT_EQ(wifi.loaded, c.wireless) << Utf8(c.model);
    if (c.wireless) {
      EXPECT_EQ(wifi.target, u"C:\\Program Files\\Varnex V7200-V7300 Series\\x64\\vxwlan.exe");
      EXPECT_EQ(wifi.arguments, u" \"-setup\"");
    }
    EXPECT_FALSE(fs::exists(*plat::HostPath(folder + u"\\Push Scan Manager.lnk")));
  }
}

TEST_F(Shortcuts, WithoutHelpFileCallInfoOrShellFolders) {
  Load(R"(<SERTUP_INFO>
  <MODEL><Model_Info type="3">M</Model_Info></MODEL>
  <CreateFolder><Folder><Dir>Varnex V7200-V7300 Series</Dir></Folder><uisname>Uninstall</uisname>
    <wifiexe>w.exe</wifiexe><pushexe>push\push.exe</pushexe><appexe>\Scan\scan.exe</appexe></CreateFolder>
  <PRTCHMFILE><source_chm ID="English">missing.chm</source_chm></PRTCHMFILE>
</SERTUP_INFO>)");
  // Without the Shell Folders key, or with a value too long for its buffer, there is no group.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
  EXPECT_EQ(CreateProgramShortcuts(u"M", u"C:\\Program Files", u"English"), 3);
  EXPECT_FALSE(fs::exists(*plat::HostPath(group + u"M")));
  WriteShellFolders(u"C:\\" + std::u16string(200, u'p'));
  EXPECT_EQ(CreateProgramShortcuts(u"M", u"C:\\Program Files", u"English"), 3);
  EXPECT_FALSE(fs::exists(*plat::HostPath(u"C:\\Varnex V7200-V7300 Series")));

  WriteShellFolders(u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
  EXPECT_EQ(CreateProgramShortcuts(u"M", u"C:\\Program Files", u"English"), 0);
  // No help file on the media: the link names the driver directory itself.
  EXPECT_EQ(ReadLink(group + u"M\\Printer Help.lnk").target, u"C:\\Windows\\System32\\spool\\drivers\\x64");
  // No uninstaller on the media: the link names its folder.
  EXPECT_EQ(ReadLink(group + u"M\\Uninstall.lnk").target, u"C:\\Windows\\system32\\Varnex V7200-V7300 Series\\Uninstall\\");
  LinkSeen wifi = ReadLink(group + u"M\\Wireless Setup.lnk");
  EXPECT_EQ(wifi.target, u"C:\\Program Files\\Varnex V7200-V7300 Series\\w.exe");
  EXPECT_EQ(wifi.arguments, u"");
  LinkSeen push = ReadLink(group + u"M\\Push Scan Manager.lnk");
  EXPECT_EQ(push.target, u"C:\\Program Files\\Varnex V7200-V7300 Series\\push\\push.exe");
  EXPECT_EQ(push.description, u"Push scan manager");
  LinkSeen scan = ReadLink(group + u"M\\Varnex Scan.lnk");
  EXPECT_EQ(scan.target, u"C:\\Program Files\\Varnex V7200-V7300 Series\\Scan\\scan.exe");
  EXPECT_EQ(scan.arguments, u"\"M\"");
  EXPECT_EQ(scan.description, u"Scan application");
}

TEST(ProgramGroup, OnTheWindowsDrive) {
  const std::u16string common = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
  struct Case {
    std::u16string recorded, windows, expect;
  } cases[] = {
      {common, u"C:\\Windows", common},
      {common, u"c:\\WINDOWS", common},
      {common, u"D:\\Windows", u"D:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
      {u"E:\\Start", u"D:\\WinNT\\Windows", u"D:\\Start"},
      {u"Programs", u"D:\\Windows", u"Programs"},  // no drive to replace
  };
  for (const Case& c : cases) EXPECT_EQ(ProgramGroupBase(c.recorded, c.windows), c.expect) << Utf8(c.windows);
}

TEST_F(Shortcuts, DesktopLinkOfTheScanApplication) {
  Load(R"(<SERTUP_INFO><CreateFolder><appexe>\Scan\VxScan.exe</appexe></CreateFolder></SERTUP_INFO>)");
  EXPECT_TRUE(CreateDesktopShortcut(u"Scan", u"C:\\Program Files\\Varnex\\Scan\\", u"Varnex V7200NW Series"));
  LinkSeen link = ReadLink(u"C:\\Users\\User\\Desktop\\Scan Varnex V7200NW Series.lnk");
  ASSERT_TRUE(link.loaded);
  EXPECT_EQ(link.target, u"C:\\Program Files\\Varnex\\Scan\\VxScan.exe");
  EXPECT_EQ(link.arguments, u"\"Varnex V7200NW Series\"");
  EXPECT_EQ(link.folder, u"C:\\Program Files\\Varnex\\Scan\\");
}

// ---- Push-scan ------------------------------------------------------------------------------------

class PushScan : public StepsTest {
 protected:
  void SetUp() override {
    StepsTest::SetUp();
    fs::copy_file(fs::path(VX_SETUP_TEST_DIR) / "PushScanReg.dll", plat::DriveRoot() / "Windows/System32/PushScanReg.dll");
  }
  static DWORD Registrations() {
    DWORD count = 0, size = sizeof count;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, u"Software\\VxTest\\PushScan", u"Registered", RRF_RT_REG_DWORD, nullptr, &count,
                     &size) != ERROR_SUCCESS)
      return 0;
    return count;
  }
  static void MakeRunKey() {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0, KEY_WRITE,
                    nullptr, &key, nullptr);
    RegCloseKey(key);
  }
};

TEST_F(PushScan, RegisteredEnteredInTheRunKeyAndStartedHidden) {
  struct Case {
    const char* config;
    bool runKey;
    const char* os;  // os.major.minor of the machine
    DWORD registrations;
    const char16_t* runValue;
    bool started;
  } cases[] = {
      {"<monitorkey>VxPushScan</monitorkey><pushmonitor>\\Varnex\\vxpush.exe</pushmonitor><apregdll>PushScanReg.dll</apregdll>",
       true, "6.1", 1, u"C:\\Program Files\\Varnex\\vxpush.exe", true},
      // A Run key that cannot be opened: the monitor is started all the same.
      {"<monitorkey>VxPushScan</monitorkey><pushmonitor>\\Varnex\\vxpush.exe</pushmonitor><apregdll>PushScanReg.dll</apregdll>",
       false, "6.1", 1, u"<missing>", true},
      // Windows XP gets the registration only.
      {"<monitorkey>VxPushScan</monitorkey><pushmonitor>\\Varnex\\vxpush.exe</pushmonitor><apregdll>PushScanReg.dll</apregdll>",
       true, "5.1", 1, u"<missing>", false},
      // Without a value name nothing is entered or started; without a library nothing is registered.
      {"<pushmonitor>\\Varnex\\vxpush.exe</pushmonitor><apregdll>PushScanReg.dll</apregdll>", true, "6.1", 1,
       u"<missing>", false},
      {"<monitorkey>VxPushScan</monitorkey><pushmonitor>\\Varnex\\vxpush.exe</pushmonitor>", true, "6.1", 0,
       u"C:\\Program Files\\Varnex\\vxpush.exe", true},
      {"<apregdll>PushScanReg.dll</apregdll>", true, "6.1", 1, u"<missing>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\VxTest");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    if (c.runKey) MakeRunKey();
    std::string os = c.os;
    plat::SetMachineSetting("os.major", os.substr(0, 1));
    plat::SetMachineSetting("os.minor", os.substr(2, 1));
    plat::ui::ClearShellExecutes();
    SetupConfigDocument.reset();
    Load(std::string("<SERTUP_INFO><MultiFunc><Type>0</Type></MultiFunc><CreateFolder>") + c.config +
         "</CreateFolder></SERTUP_INFO>");
    RegisterPushScan(Choices(u"M"));
    EXPECT_EQ(Registrations(), c.registrations);
    EXPECT_EQ(TextValue(u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", u"VxPushScan"), c.runValue);
    auto calls = plat::ui::ShellExecutes();
    ASSERT_EQ(calls.size(), c.started ? 1u : 0u);
    if (c.started) {
      EXPECT_EQ(calls[0].file, u"C:\\Program Files\\Varnex\\vxpush.exe");
      EXPECT_EQ(calls[0].show, SW_HIDE);
      EXPECT_EQ(calls[0].parameters, u"");
    }
  }
}

// ---- Scanner parts --------------------------------------------------------------------------------

const char kScanInf[] =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Image\r\n"
    "ClassGuid={6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\r\nProvider=%Mfg%\r\nCatalogFile=scan.cat\r\n"
    "DriverVer=12/01/2026,5.1.1.23\r\n\r\n[Manufacturer]\r\n%Mfg%=Models,NTamd64\r\n\r\n"
    "[Models.NTamd64]\r\n\"Varnex V7200NW Scanner\"=Scan_Install,USB\\VID_2E7A&PID_7203&MI_01\r\n\r\n"
    "[Scan_Install]\r\n\r\n[Strings]\r\nMfg=\"Varnex\"\r\n";

std::string Config(const char* multifunction) {
  return std::string("<SERTUP_INFO><MultiFunc><Type>") + multifunction + R"(</Type></MultiFunc>
  <DLL_NORMAL><source_dll ID="DIFX">%Systembit%\DIFxAPI.dll</source_dll></DLL_NORMAL>
  <SCINF><InfPath ID="Varnex V7200NW Series">%Systembit%\scan.inf</InfPath>
    <InfPath ID="Varnex V7300NW Series">%Systembit%\scan.inf</InfPath>
    <InfPath ID="Other">%Systembit%\absent.inf</InfPath></SCINF>
  <ScannerHID><ScannerInfo ID="Varnex V7200NW Series">USB\VID_2E7A&amp;PID_7203&amp;MI_01</ScannerInfo></ScannerHID>
  <CreateFolder><Folder><Dir>Varnex</Dir></Folder><appexe>\Scan\VxScan.exe</appexe></CreateFolder>
</SERTUP_INFO>)";
}

int OemInfs() {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(plat::DriveRoot() / "Windows/inf")) {
    std::string name = entry.path().filename().string();
    n += name.rfind("oem", 0) == 0 && entry.path().extension() == ".inf";
  }
  return n;
}

class Scanner : public StepsTest {
 protected:
  void SetUp() override {
    StepsTest::SetUp();
    // The steps wait between their calls; the machine's clock runs those waits fast.
    plat::SetClockSpeed(1000);
    setup_test::WriteDriveFile("Program Files/Varnex/x64/scan.inf", kScanInf);
    setup_test::WriteDriveFile("Program Files/Varnex/x64/scan.cat", "catalog");
  }
  void TearDown() override {
    MultiFuncFlag[0] = 0;
    StepsTest::TearDown();
  }
};

TEST_F(Scanner, PackagesOrInfCopiesThenTheDesktopLinkOnlyForAMultifunctionPackage) {
  struct Case {
    const char* multifunction;
    const char* osMajor;
    const char* osMinor;
    bool difxLibrary;
    int oemInfs;  // each INF of the list once; the absent one is skipped
    bool link;
  } cases[] = {
      {"1", "6", "1", true, 1, true},    // Windows 7: DIFx
      {"1", "6", "1", false, 0, false},  // no DIFx library: the step ends before the link
      {"1", "5", "1", false, 1, true},   // Windows XP: SetupAPI
      {"0", "6", "1", true, 0, false},   // no scanner
      {"0", "5", "1", false, 0, false},
  };
  const fs::path link = plat::DriveRoot() / "Users/User/Desktop/Varnex Scan Varnex V7200NW Series.lnk";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.multifunction) + " " + c.osMajor + "." + c.osMinor);
    for (const auto& entry : fs::directory_iterator(plat::DriveRoot() / "Windows/inf")) fs::remove(entry.path());
    fs::remove(link);
    fs::remove(plat::DriveRoot() / "Program Files/Varnex/x64/DIFxAPI.dll");
    if (c.difxLibrary)
      fs::copy_file(plat::PackageFile("DIFxAPI.dll"), plat::DriveRoot() / "Program Files/Varnex/x64/DIFxAPI.dll");
    plat::SetMachineSetting("os.major", c.osMajor);
    plat::SetMachineSetting("os.minor", c.osMinor);
    SetupConfigDocument.reset();
    Load(Config(c.multifunction));
    ReadMultiFuncType();

    InstallChoices choices;
    CopyCut(u"Varnex V7200NW Series", choices.chosenModel, 260);
    CopyCut(u"C:\\Program Files", choices.programFilesFolder, 260);
    InstallScannerParts(choices);
    EXPECT_EQ(OemInfs(), c.oemInfs);
    EXPECT_EQ(fs::exists(link), c.link);
    if (c.link) {
      EXPECT_EQ(ReadLink(u"C:\\Users\\User\\Desktop\\Varnex Scan Varnex V7200NW Series.lnk").target,
                u"C:\\Program Files\\Varnex\\Scan\\VxScan.exe");
    }
  }
}

}  // namespace

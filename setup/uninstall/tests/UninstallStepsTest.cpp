// The uninstall steps one by one, on small configurations and machines that show their edges.
#include <gtest/gtest.h>

#include <cstring>

#include "plat/devices.h"
#include "plat/shutdown.h"
#include "plat/text.h"
#include "plat/ui_test.h"
#include "setup/uninstall/Uninstall.h"
#include "setup/uninstall/tests/UninstallTestSupport.h"
#include "win/services.h"
#include "win/setupapi.h"
#include "win/shell.h"
#include "win/user.h"

namespace {

using namespace uninstall_test;

// Several rows are uneven on purpose, and the tests lean on that: the V7200 has no ScannerInfo and
// no SCANNERMENT row, one USB_Info is empty, and the second DstName has no closing backslash. The
// parser turns "&amp;" into "&", so the first USB id reads USB\VID_2E7A&PID_7200. "%MF%" is not a
// value; SmallConfig must replace it before the text is loaded.
constexpr const char* kSmallConfig = R"(<?xml version="1.0"?>
<SERTUP_INFO>
  <Headingline><Content>Varnex V7200-V7300 Series</Content></Headingline>
  <MultiFunc><Type>%MF%</Type></MultiFunc>
  <MODEL>
    <Model_Info type="2">Varnex V7200 Series</Model_Info>
    <Model_Info type="2">Varnex V7300 Series</Model_Info>
  </MODEL>
  <USB>
    <USB_Info ID="Varnex V7200 Series">USB\VID_2E7A&amp;PID_7200</USB_Info>
    <USB_Info ID="Varnex V7300 Series">USB\VID_2E7A&amp;PID_7300</USB_Info>
    <USB_Info ID="Empty"></USB_Info>
  </USB>
  <ScannerHID><ScannerInfo ID="Varnex V7300 Series">PID_7300&amp;MI_01</ScannerInfo></ScannerHID>
  <SCANNERMENT><Element ID="Varnex V7300 Series">Varnex V7300 Scanner</Element></SCANNERMENT>
  <ScannerOem><oem_data ID="VxScan">VX7300_SCAN</oem_data></ScannerOem>
  <DEVICEFLAG><Flag ID="USB">USBPRINT\VarnexV7200_series36E2</Flag></DEVICEFLAG>
  <TwainFile>
    <DstName>\Windows\twain_32\Varnex\</DstName>
    <DstName>\Windows\twain_64</DstName>
    <sourcefile>%Systembit%\vxtwain.ds</sourcefile>
  </TwainFile>
  <COPYFILES>
    <W7STYLE><Common ID="WIA">\Windows\System32\wia</Common></W7STYLE>
    <sourcefile ID="WIA">%Systembit%\vxwia.dll</sourcefile>
  </COPYFILES>
  <Program>
    <Dst><x64 ID="TOOLS">\Varnex\Tools</x64></Dst>
    <sourcefile ID="TOOLS">%Systembit%\vxtool.exe</sourcefile>
    <sourcefile ID="TOOLS">readme.txt</sourcefile>
  </Program>
  <CreateFolder>
    <Folder><Dir>Varnex</Dir><Dir>Scan</Dir></Folder>
    <monitorkey>VxStatus</monitorkey>
  </CreateFolder>
</SERTUP_INFO>
)";

// Returns a fresh copy with MultiFunc set to 1 or 0. The count 4 is the length of "%MF%"; if the
// mark were missing from the text, find would give npos and replace would throw std::out_of_range.
std::string SmallConfig(bool multifunction) {
  std::string xml = kSmallConfig;
  xml.replace(xml.find("%MF%"), 4, multifunction ? "1" : "0");
  return xml;
}

// Every test starts from the single-function configuration. A test that needs another one calls
// Load again in its body.
class Steps : public UninstallTest {
 protected:
  void SetUp() override {
    UninstallTest::SetUp();
    Load(SmallConfig(false));
  }
};

// ---- Folders and files ----

TEST_F(Steps, DeleteDirectoryTreeTakesReadOnlyEntriesAndAnswersAMissingPath) {
  // A path that does not exist has its own answer, 2, so a caller can tell it from a tree that was
  // deleted, which gives 0.
  EXPECT_EQ(DeleteDirectoryTree(u"C:\\nothing"), 2);
  WriteDriveFile("tree/a.txt", "a");
  WriteDriveFile("tree/sub/b.txt", "b");
  WriteDriveFile("tree/sub/deeper/c.txt", "c");
  // Windows refuses to delete an entry marked read-only, so the walk has to clear the mark first.
  // The marks sit at the top, on a folder in the middle and on the deepest file, so that clearing
  // them at one level alone would leave the tree standing.
  SetFileAttributesW(u"C:\\tree\\a.txt", FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(u"C:\\tree\\sub\\deeper\\c.txt", FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(u"C:\\tree\\sub", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(DeleteDirectoryTree(u"C:\\tree"), 0);
  EXPECT_FALSE(DriveFileExists("tree"));
}

TEST_F(Steps, RemoveEmptyFoldersStopsAtTheFirstThatHoldsSomething) {
  // Each row gives a start path, and the removal climbs from it towards the root. For C:\a\b\c it
  // takes c, then b, and stops at a, which holds keep.txt. Stopping early still gives 0, as does a
  // relative path, for which nothing is removed; an empty path gives 3. An empty string in "left"
  // stands for the drive's root folder, which must survive.
  struct Case {
    const char* make;        // folders made below C:
    const char* keep;        // a file made below C:
    const char16_t* path;
    int result;
    std::vector<const char*> gone, left;
  } cases[] = {
      {"a/b/c", "a/keep.txt", u"C:\\a\\b\\c", 0, {"a/b"}, {"a/keep.txt"}},
      {"solo", nullptr, u"C:\\solo", 0, {"solo"}, {""}},
      {"trail/x", nullptr, u"C:\\trail\\x\\", 0, {"trail"}, {""}},
      {"rel/x", nullptr, u"rel\\x", 0, {}, {"rel/x"}},
      {"full/x", "full/x/f.txt", u"C:\\full\\x", 0, {}, {"full/x/f.txt"}},
      {"e", nullptr, u"", 3, {}, {"e"}},
  };
  for (const auto& c : cases) {
    // The drive is not reset between rows, so each row uses a top folder of its own name; a shared
    // one could keep the remains of an earlier row and change where the climb stops.
    fs::create_directories(plat::DriveRoot() / c.make);
    if (c.keep) WriteDriveFile(c.keep, "k");
    EXPECT_EQ(RemoveEmptyFolders(c.path), c.result) << c.make;
    for (const char* g : c.gone) EXPECT_FALSE(DriveFileExists(g)) << c.make << " " << g;
    for (const char* l : c.left) EXPECT_TRUE(DriveFileExists(l)) << c.make << " " << l;
  }
}

TEST_F(Steps, ApplicationDataOfEveryProfileButTheServiceAccounts) {
  const std::u16string list = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
  // S-1-5-18 is the SID of the LocalSystem account. Its profile gets the same Varnex/Scan data as
  // Ann's, so that its survival at the end comes from the account being skipped and not from there
  // being nothing to delete.
  WriteKey(HKEY_LOCAL_MACHINE, list + u"\\S-1-5-18", {{u"ProfileImagePath", u"C:\\Windows\\system32\\config\\systemprofile"}});
  WriteKey(HKEY_LOCAL_MACHINE, list + u"\\S-1-5-21-1", {{u"ProfileImagePath", u"C:\\Users\\Ann"}});
  WriteKey(HKEY_LOCAL_MACHINE, list + u"\\S-1-5-21-2", {{u"ProfileImagePath", u"C:\\Users\\Bob"}});
  WriteKey(HKEY_LOCAL_MACHINE, list + u"\\S-1-5-21-3", {{u"ProfileImagePath", u"C:\\Users\\Eve\\"}});
  // The path below Roaming is the two Dir texts of CreateFolder joined, Varnex/Scan. Once Scan is
  // gone, Varnex is empty and goes too, while other.dat shows that the climb stops at Roaming.
  WriteDriveFile("Users/Ann/AppData/Roaming/Varnex/Scan/a.dat", "a");
  WriteDriveFile("Users/Ann/AppData/Roaming/other.dat", "o");
  fs::create_directories(plat::DriveRoot() / "Users/Bob/AppData/Roaming/Varnex");  // an empty parent
  WriteDriveFile("Users/Bob/AppData/Roaming/keep.dat", "k");
  WriteDriveFile("Windows/system32/config/systemprofile/AppData/Roaming/Varnex/Scan/s.dat", "s");
  WriteDriveFile("Users/Eve/AppData/Roaming/Varnex/Scan/e.dat", "e");
  DeleteAppDataOfAllProfiles();
  EXPECT_FALSE(DriveFileExists("Users/Ann/AppData/Roaming/Varnex"));
  EXPECT_TRUE(DriveFileExists("Users/Ann/AppData/Roaming/other.dat"));
  EXPECT_FALSE(DriveFileExists("Users/Bob/AppData/Roaming/Varnex"));
  EXPECT_TRUE(DriveFileExists("Users/Bob/AppData/Roaming/keep.dat"));
  EXPECT_TRUE(DriveFileExists("Windows/system32/config/systemprofile/AppData/Roaming/Varnex/Scan/s.dat"));
  // A profile path that ends with a backslash names no user's folder.
  EXPECT_TRUE(DriveFileExists("Users/Eve/AppData/Roaming/Varnex/Scan/e.dat"));
}

TEST_F(Steps, ScannerFilesProgramFilesAndTheProgramGroup) {
  WriteDriveFile("Windows/twain_32/Varnex/vxtwain.ds", "t");
  WriteDriveFile("Windows/twain_64/vxtwain.ds", "t");  // its destination lacks the closing backslash
  WriteDriveFile("Windows/System32/wia/vxwia.dll", "w");
  // The configuration lists this file as "%Systembit%\vxtool.exe" but the next one as plain
  // "readme.txt". Both lie directly in Tools, so the folder part of a source row must not become
  // part of the installed path. user.txt appears in no row and has to survive.
  WriteDriveFile("Program Files/Varnex/Tools/vxtool.exe", "x");
  WriteDriveFile("Program Files/Varnex/Tools/readme.txt", "r");
  WriteDriveFile("Program Files/Varnex/Tools/user.txt", "u");
  DeleteTwainFiles();
  DeleteWiaFiles();
  DeleteProgramFiles();
  EXPECT_FALSE(DriveFileExists("Windows/twain_32/Varnex/vxtwain.ds"));
  EXPECT_TRUE(DriveFileExists("Windows/twain_64/vxtwain.ds"));
  EXPECT_FALSE(DriveFileExists("Windows/System32/wia/vxwia.dll"));
  EXPECT_FALSE(DriveFileExists("Program Files/Varnex/Tools/vxtool.exe"));
  EXPECT_FALSE(DriveFileExists("Program Files/Varnex/Tools/readme.txt"));
  EXPECT_TRUE(DriveFileExists("Program Files/Varnex/Tools/user.txt"));

  // Without "uidat" no settings file is named: the application data stays as it is.
  WriteDriveFile("Users/User/AppData/Roaming/Varnex/keep.dat", "k");
  DeleteUiSettingsFile();
  DeleteFaxSettingsFile();
  EXPECT_TRUE(DriveFileExists("Users/User/AppData/Roaming/Varnex/keep.dat"));

  // The group of a model in the Start menu, then the product's empty folder there.
  WCHAR common[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, common), S_OK);
  // RemoveProgramGroup hands back the common programs folder in its second argument. Writing the
  // value here makes the registry agree with what SHGetFolderPathW reports, so the comparison of
  // base with common below holds.
  WriteKey(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", {{u"Common Programs", common}});
  // The drive helpers take paths relative to the drive's root with forward slashes. substr(3) cuts
  // the leading "C:\", and the loop below turns the remaining backslashes round.
  std::string group = plat::ToUtf8(common).substr(3) + "/Varnex";
  for (char& c : group)
    if (c == '\\') c = '/';
  WriteDriveFile(group + "/Varnex V7200 Series/a.lnk", "l");
  WriteDriveFile(group + "/Varnex V7300 Series/b.lnk", "l");
  // An output buffer first: RemoveProgramGroup fills it, and RemoveEmptyInstallFolders then uses
  // it as the place to look for the product's folder. The two must therefore be called in this
  // order.
  WCHAR base[1024] = {};
  RemoveProgramGroup(u"Varnex V7200 Series", base);
  EXPECT_EQ(std::u16string(base), std::u16string(common));
  EXPECT_FALSE(DriveFileExists(group + "/Varnex V7200 Series"));
  // The V7300 group still sits in the Varnex folder, so this call must leave the folder alone.
  // After the last group is removed, the same call takes the folder away.
  RemoveEmptyInstallFolders(base);
  EXPECT_TRUE(DriveFileExists(group + "/Varnex V7300 Series/b.lnk"));
  RemoveProgramGroup(u"Varnex V7300 Series", base);
  RemoveEmptyInstallFolders(base);
  EXPECT_FALSE(DriveFileExists(group));
}

// The scanner's driver packages: each listed INF of the product folder once, a missing one passed over.
constexpr const char* kScannerPackages = R"(<?xml version="1.0"?>
<SERTUP_INFO>
  <MultiFunc><Type>%MF%</Type></MultiFunc>
  <DLL_NORMAL><source_dll ID="DIFX">%Systembit%\DIFxAPI.dll</source_dll></DLL_NORMAL>
  <SCINF>
    <InfPath ID="Varnex V7300 Series">%Systembit%\vxscan.inf</InfPath>
    <InfPath ID="Varnex V7300W Series">%Systembit%\vxscan.inf</InfPath>
    <InfPath ID="Varnex V7200 Series">%Systembit%\missing.inf</InfPath>
  </SCINF>
  <CreateFolder><Folder><Dir>Varnex</Dir><Dir>Scan</Dir></Folder></CreateFolder>
</SERTUP_INFO>
)";

TEST_F(Steps, ScannerPackagesOfTheProductFolder) {
  const std::string inf = "[Version]\nSignature=\"$Windows NT$\"\nClass=Image\n";
  // The first pass, with MultiFunc 0, must leave oem7.inf in place; the second, with 1, must
  // remove it. Two rows name the same vxscan.inf and a third names a file that is never written,
  // so the passes also cover a repeated and a missing INF.
  for (bool multifunction : {false, true}) {
    std::string xml = kScannerPackages;
    xml.replace(xml.find("%MF%"), 4, multifunction ? "1" : "0");
    Load(xml);
    WriteDriveFile("Program Files/Varnex/Scan/x64/vxscan.inf", inf);
    // The DLL_NORMAL row names DIFxAPI.dll below %Systembit%, which is the x64 folder here, so the
    // library has to lie beside the INF in the product folder. The second pass finds the copy of
    // the first, hence overwrite_existing.
    fs::copy_file(plat::PackageFile("DIFxAPI.dll"), plat::DriveRoot() / "Program Files/Varnex/Scan/x64/DIFxAPI.dll",
                  fs::copy_options::overwrite_existing);
    // oem7.inf has the same text as the product's vxscan.inf, which is what ties the published
    // package to it. oem8.inf differs in its Class line and must stay in both passes.
    WriteDriveFile("Windows/inf/oem7.inf", inf);
    WriteDriveFile("Windows/inf/oem8.inf", "[Version]\nSignature=\"$Windows NT$\"\nClass=Other\n");
    UninstallScannerPackages();
    // EXPECT_NE on two bools asks for opposites: the file exists exactly when multifunction is
    // false.
    EXPECT_NE(DriveFileExists("Windows/inf/oem7.inf"), multifunction);
    EXPECT_TRUE(DriveFileExists("Windows/inf/oem8.inf"));
  }
}

// ---- Self-deletion batch and restart ----

TEST_F(Steps, SelfDeleteBatchText) {
  // Windows does not delete the file of a running program, so the batch repeats "del" for as long
  // as "if exist" still finds it. The label and the goto must carry the same spelling, "pepeat",
  // or the loop has no target. Deleting the batch itself has to be the last line, since the
  // interpreter reads the file as it goes. Both paths are quoted so that spaces do not split them.
  EXPECT_EQ(FormatSelfDeleteBatch(u"C:\\Windows\\system32\\Varnex\\Uninstall\\vx7200uis.exe", u"C:\\Temp\\DelSelf.bat"),
            ":pepeat \n del \"C:\\Windows\\system32\\Varnex\\Uninstall\\vx7200uis.exe\" \n if exist "
            "\"C:\\Windows\\system32\\Varnex\\Uninstall\\vx7200uis.exe\" goto pepeat \n del \"C:\\Temp\\DelSelf.bat\"");
}

// Runs a batch file in the machine's command interpreter and waits for it.
void RunBatch(const std::u16string& path) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Without this flag ShellExecuteExW leaves hProcess empty and there would be nothing to wait
  // for. With it, the handle belongs to the caller, so it is closed at the end of the function.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = u"open";
  info.lpFile = path.c_str();
  info.nShow = SW_HIDE;
  ASSERT_TRUE(ShellExecuteExW(&info));
  ASSERT_NE(info.hProcess, nullptr);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  CloseHandle(info.hProcess);
}

TEST_F(Steps, TheBatchDeletesTheProgramAndThenItself) {
  // The file is two bytes that nobody runs, so the first "del" succeeds and the loop ends at once.
  WriteDriveFile("Windows/System32/Varnex/Uninstall/vx7200uis.exe", "MZ");
  std::string text = FormatSelfDeleteBatch(u"C:\\Windows\\System32\\Varnex\\Uninstall\\vx7200uis.exe", u"C:\\Temp\\DelSelf.bat");
  WriteDriveFile("Temp/DelSelf.bat", text);
  RunBatch(u"C:\\Temp\\DelSelf.bat");
  EXPECT_FALSE(DriveFileExists("Windows/System32/Varnex/Uninstall/vx7200uis.exe"));
  EXPECT_FALSE(DriveFileExists("Temp/DelSelf.bat"));
}

TEST_F(Steps, WriteSelfDeleteBatchStartsTheBatchHidden) {
  // The recorded calls are cleared first so that the count of one below speaks for
  // WriteSelfDeleteBatch alone.
  plat::ui::ClearShellExecutes();
  WriteSelfDeleteBatch();
  WCHAR temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // A backslash is added just when the temporary path lacks one; a doubled one would make the
  // comparison with the recorded file name fail.
  std::u16string batch = std::u16string(temp) + (std::u16string(temp).back() == u'\\' ? u"" : u"\\") + u"DelSelf.bat";
  auto calls = plat::ui::ShellExecutes();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].verb, u"open");
  EXPECT_EQ(calls[0].file, batch);
  EXPECT_EQ(calls[0].show, SW_HIDE);
  ASSERT_TRUE(calls[0].started);
  // The batch may already have ended, in which case OpenProcess can fail and there is nothing left
  // to wait for. If it still runs, the wait keeps the check below from looking before the batch
  // has deleted itself.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, calls[0].processId);
  if (process) {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }
  // The program of the test is no file of the machine: the batch finds nothing to wait for and goes.
  EXPECT_EQ(GetFileAttributesW(batch.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Steps, RestartWindowsAsksForAForcedRestart) {
  unsigned flags = 0;
  RestartWindows();
  // The comparison is exact and not a mask: EWX_REBOOT is 2 and EWX_FORCE is 4, so the flags must
  // be 6, and any further flag fails the test.
  ASSERT_TRUE(plat::TakeShutdownRequest(&flags));
  EXPECT_EQ(flags, EWX_REBOOT | EWX_FORCE);
}

// ---- Registry ----

TEST_F(Steps, SubkeysAndTrees) {
  // Three levels below T make sure that the removal goes down the whole branch; RegDeleteKeyW
  // refuses a key that still has subkeys, so the deepest must go first. T itself is the starting
  // point and stays.
  WriteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T\\child\\grand\\great");
  WriteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T\\leaf");
  WriteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Lonely", {{u"v", u"1"}});
  DeleteRegistrySubkeys(u"SOFTWARE\\T");
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T"));
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T\\child"));
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T\\leaf"));
  // A key without subkeys keeps its values: the call works on what lies below the key, never on
  // the key's own content.
  DeleteRegistrySubkeys(u"SOFTWARE\\Lonely");
  EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Lonely", u"v"));

  // A child whose path does not fit the walk's buffer is passed over; its siblings still go.
  const std::u16string longName(250, u'k');
  // The child's path has 14 + 250 = 264 characters. The key names stay within the registry's limit
  // of 255 characters each, so it is the length of the whole path that matters here.
  WriteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Long\\" + longName + u"\\inner");
  WriteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Long\\short");
  DeleteRegistrySubkeys(u"SOFTWARE\\Long");
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Long\\" + longName + u"\\inner"));
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Long\\short"));
  // A path longer than the tree walk's buffer is refused: cut, it would name this key of 519 characters.
  const std::u16string fits = u"SOFTWARE\\Long\\" + longName + u"\\" + std::u16string(254, u'm');
  // The sum is 14 for "SOFTWARE\Long\", 250 for the long name, 1 for the backslash and 254 for the
  // last name. The assertion guards the case below: with any other length, a cut path would not
  // fall exactly on this key and the test would prove nothing.
  ASSERT_EQ(fits.size(), 519u);
  WriteKey(HKEY_LOCAL_MACHINE, fits);
  EXPECT_FALSE(DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, (fits + u"\\below").c_str()));
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, fits));

  // A key that is already absent counts as success, so a repeated uninstall does not report a
  // failure here.
  EXPECT_TRUE(DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Missing"));
  WriteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\a\\b");
  WriteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree\\c");
  EXPECT_TRUE(DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree"));
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tree"));
}

TEST_F(Steps, DriverAndPrinterKeysOfTheModels) {
  const std::u16string drivers = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3";
  const std::u16string printers = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
  // The rows try the match from each side: the exact name, a name with a subkey, the model name
  // inside a longer one, a different case and a foreign driver. "A Varnex V7300 Series (2)" goes
  // because the model name may stand anywhere in the key name.
  for (const char16_t* k : {u"\\Varnex V7200 Series", u"\\Varnex V7300 Series\\Sub", u"\\A Varnex V7300 Series (2)",
                            u"\\Varnex v7200 Series (2)", u"\\Other"})
    WriteKey(HKEY_LOCAL_MACHINE, drivers + k);
  for (const char16_t* k : {u"\\Varnex V7200 Series\\PrinterDriverData\\x", u"\\Varnex V7300 Series", u"\\Other"})
    WriteKey(HKEY_LOCAL_MACHINE, printers + k);
  auto models = LoadUninstallModels();
  // The two calls treat subkeys differently. A driver key goes when it has none, whereas a printer
  // key is removed with everything below it, as PrinterDriverData\x shows.
  DeleteDriverKeys(models);
  DeletePrinterKeys(models);
  struct Case {
    std::u16string key;
    bool stays;
  } cases[] = {
      {drivers + u"\\Varnex V7200 Series", false},
      {drivers + u"\\Varnex V7300 Series", true},  // it has a subkey
      {drivers + u"\\A Varnex V7300 Series (2)", false},
      {drivers + u"\\Varnex v7200 Series (2)", true},  // the names count case
      {drivers + u"\\Other", true},
      {printers + u"\\Varnex V7200 Series", false},
      {printers + u"\\Varnex V7300 Series", false},
      {printers + u"\\Other", true},
  };
  for (const auto& c : cases) EXPECT_EQ(HasKey(HKEY_LOCAL_MACHINE, c.key), c.stays) << plat::ToUtf8(c.key);
}

TEST_F(Steps, ClassEntriesByDriverDescription) {
  const std::u16string printerClass = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E979-E325-11CE-BFC1-08002BE10318}";
  WriteKey(HKEY_LOCAL_MACHINE, printerClass + u"\\0000", {{u"DriverDesc", u"Varnex V7200 Series"}});
  WriteKey(HKEY_LOCAL_MACHINE, printerClass + u"\\0001", {{u"DriverDesc", u"varnex v7200 series"}});
  WriteKey(HKEY_LOCAL_MACHINE, printerClass + u"\\0002", {{u"DriverDesc", u"Varnex V7300 Series"}});
  WriteKey(HKEY_LOCAL_MACHINE, printerClass + u"\\0003");
  // No model is passed: one call covers the models of the configuration, here 0000 for the V7200
  // and 0002 for the V7300. The description must match in case, which keeps 0001, and an entry
  // without DriverDesc, 0003, is left alone.
  EXPECT_EQ(DeletePrinterClassEntries(), 0);
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, printerClass + u"\\0000"));
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, printerClass + u"\\0001"));
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, printerClass + u"\\0002"));
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, printerClass + u"\\0003"));

  const std::u16string image = u"SYSTEM\\ControlSet001\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
  WriteKey(HKEY_LOCAL_MACHINE, image + u"\\0000\\Device Parameters", {{u"x", u"1"}});
  WriteKey(HKEY_LOCAL_MACHINE, image + u"\\0000", {{u"DriverDesc", u"Varnex V7300 Scanner"}});
  // Two matching entries stand next to each other. Deleting a key moves the later ones up by one
  // index, so a loop that deleted 0000 and then went on to index 1 would miss this one. Entry 0000
  // also has a subkey and so must be removed as a tree.
  WriteKey(HKEY_LOCAL_MACHINE, image + u"\\0001", {{u"DriverDesc", u"Varnex V7300 Scanner"}});
  WriteKey(HKEY_LOCAL_MACHINE, image + u"\\0002", {{u"DriverDesc", u"Other Scanner"}});
  DeleteImageClassEntries(image.c_str(), u"Varnex V7200 Series");  // no scanner of its own
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, image + u"\\0000"));
  // The model name is not compared directly: the SCANNERMENT row turns "Varnex V7300 Series" into
  // "Varnex V7300 Scanner", and that text is looked for in DriverDesc.
  DeleteImageClassEntries(image.c_str(), u"Varnex V7300 Series");
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, image + u"\\0000"));
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, image + u"\\0001"));
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, image + u"\\0002"));
}

TEST_F(Steps, ProductKeysRunValueAndRedirectedKey) {
  WriteKey(HKEY_LOCAL_MACHINE, u"Software\\Varnex V7200 Series\\Printer", {{u"x", u"1"}});
  // "Printer" is here both a value and, from the line above, a subkey of the same name. The two
  // are separate things in the registry, and the steps below deal with both.
  WriteKey(HKEY_LOCAL_MACHINE, u"Software\\Varnex V7200 Series", {{u"Printer", u"1"}, {u"Language", u"English"}});
  DeleteModelSoftwareKey(u"Varnex V7200 Series");  // its Printer subkey keeps it
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, u"Software\\Varnex V7200 Series"));
  WriteKey(HKEY_LOCAL_MACHINE, u"Software\\Varnex V7200 Series\\Printer");
  // This step clears the Printer value and the Printer subkey but leaves Language. It must run
  // before DeleteModelSoftwareKey, which gives up while a subkey is left; remaining values such as
  // Language do not stop it.
  DeleteModelProductKeys(u"Varnex V7200 Series");
  EXPECT_FALSE(HasValue(HKEY_LOCAL_MACHINE, u"Software\\Varnex V7200 Series", u"Printer"));
  EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, u"Software\\Varnex V7200 Series", u"Language"));
  DeleteModelSoftwareKey(u"Varnex V7200 Series");
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, u"Software\\Varnex V7200 Series"));

  const std::u16string run = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // VxStatus is the monitorkey text of the configuration; the second value shows that the rest of
  // the Run key is not touched.
  WriteKey(HKEY_LOCAL_MACHINE, run, {{u"VxStatus", u"x.exe"}, {u"Other", u"y.exe"}});
  DeleteMonitorRunValue();
  EXPECT_FALSE(HasValue(HKEY_LOCAL_MACHINE, run, u"VxStatus"));
  EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, run, u"Other"));

  WriteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Varnex\\Scan");
  // The path below Wow6432Node is made from two folder texts, here Varnex\Scan. The configuration
  // loaded next has a single one, for which the answer is 3 and the key stays.
  EXPECT_EQ(DeleteWow64ProductKey(), 0);
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Varnex\\Scan"));
  Load(MediaFile("SetupCFG.xml"));  // a single folder text
  WriteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Varnex V7200-V7300 Series\\x");
  EXPECT_EQ(DeleteWow64ProductKey(), 3);
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Varnex V7200-V7300 Series\\x"));
}

TEST_F(Steps, UsbPrinterIdsAndPrintUiCommand) {
  struct Case {
    const char16_t* model;
    const char16_t* id;
  } cases[] = {
      {u"Varnex V7200 Series", u"USBPRINT\\VarnexV7200_series"},
      {u"Varnex V7300NW Series Plus", u"USBPRINT\\VarnexV7300NW_series"},
      {u"Varnex V7200", u"USBPRINT\\Varnex_series"},
      {u"", u"USBPRINT\\Varnex_series"},
  };
  // The outcomes show how the id is built: "USBPRINT\Varnex", the word between the first and
  // second space, then "_series". "Varnex V7300NW Series Plus" gives V7300NW and drops the rest.
  // "Varnex V7200" has no second space, so its middle part stays empty, the same as for an empty
  // name.
  for (const auto& c : cases) {
    WCHAR id[260];
    FormatUsbPrinterId(c.model, id);
    EXPECT_EQ(std::u16string(id), c.id);
  }
  WCHAR command[1024];
  ASSERT_TRUE(FormatPrintUiRemoval(u"Varnex V7200 Series", command, 1024));
  EXPECT_EQ(std::u16string(command),
            u"\"C:\\Windows\\system32\\rundll32.exe\" printui.dll,PrintUIEntry /dl /n \"Varnex V7200 Series\"");
  // The printer name stands between quotes in the command, so a quote inside it would end the
  // argument early. Such a name is refused and no command is to be run for it.
  EXPECT_FALSE(FormatPrintUiRemoval(u"A \"quoted\" printer", command, 1024));
}

// ---- Processes and services ----

class Processes : public Steps {
 protected:
  // Copies the same child program under the wanted name, since the lookup goes by file name. The
  // handles are kept in started_ and closed by TearDown, so a test must not close them itself.
  PROCESS_INFORMATION Start(const char* name) {
    fs::path target = plat::DriveRoot() / "Windows/System32" / name;
    // A second start under the same name finds the copy of the first, which is running and cannot
    // be overwritten.
    if (!fs::exists(target)) fs::copy_file(plat::BuildDir() / "uninsttest" / "uninstchild.exe", target);
    std::u16string command = u"C:\\Windows\\System32\\" + plat::FromUtf8(name);
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION info{};
    // CreateProcessW may write to its command line, so it gets the string's own buffer and not a
    // literal. EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_TRUE(CreateProcessW(command.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    started_.push_back(info);
    return info;
  }
  // The children must end before the base class tears the machine down, as their program files lie
  // on its drive. For a child that the test has already ended, TerminateProcess merely fails.
  void TearDown() override {
    for (auto& info : started_) {
      TerminateProcess(info.hProcess, 1);
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
    }
    Steps::TearDown();
  }
  std::vector<PROCESS_INFORMATION> started_;
};

TEST_F(Processes, OnlyTheFirstOfTwoIsEnded) {
  PROCESS_INFORMATION first = Start("vx7200sd.exe");
  // The lookup ignores case and answers 0 for found and 3 for not found; an empty name counts as
  // not found.
  EXPECT_EQ(FindProcessByName(u"VX7200SD.EXE"), 0);
  PROCESS_INFORMATION second = Start("vx7200sd.exe");
  EXPECT_EQ(FindProcessByName(u"vx7200sm.exe"), 3);
  EXPECT_EQ(FindProcessByName(u""), 3);
  TerminateProcessByName(u"Vx7200sd.exe");
  HANDLE both[] = {first.hProcess, second.hProcess};
  // Which of the two is met first in the process list is not fixed, so the test waits for either
  // one. Subtracting WAIT_OBJECT_0 gives its index, and 1 minus that index is the other: 0 leads
  // to 1 and 1 to 0.
  DWORD ended = WaitForMultipleObjects(2, both, FALSE, INFINITE);
  ASSERT_LT(ended - WAIT_OBJECT_0, 2u);
  // Starts at 1 so that a failed query cannot pass for the expected exit code 0.
  DWORD code = 1;
  GetExitCodeProcess(both[ended - WAIT_OBJECT_0], &code);
  EXPECT_EQ(code, 0u);
  // A timeout of 0 asks for the state at once; WAIT_TIMEOUT means that the second process is still
  // running.
  EXPECT_EQ(WaitForSingleObject(both[1 - (ended - WAIT_OBJECT_0)], 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(FindProcessByName(u"vx7200sd.exe"), 0);
}

// Registers a service by writing its key directly. Demand start leaves it stopped until a test
// starts it.
void AddService(const std::u16string& name, const char16_t* dependsOn) {
  std::u16string path = u"SYSTEM\\CurrentControlSet\\Services\\" + name;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD type = SERVICE_WIN32_OWN_PROCESS, start = SERVICE_DEMAND_START;
  RegSetValueExW(key, u"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), sizeof type);
  RegSetValueExW(key, u"Start", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&start), sizeof start);
  if (dependsOn) {
    // REG_MULTI_SZ is a list of strings, each ended by a null, with one more null to end the list.
    // The size is in bytes: "vxbase" plus two nulls is 8 units, so 16 bytes.
    std::u16string multi = std::u16string(dependsOn) + u'\0' + u'\0';
    RegSetValueExW(key, u"DependOnService", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()),
                   static_cast<DWORD>(multi.size() * 2));
  }
  RegCloseKey(key);
}

// The status starts zeroed and no service state has the value 0, so a service that cannot be
// queried matches neither SERVICE_STOPPED nor SERVICE_RUNNING.
DWORD State(const char16_t* name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenServiceW(manager, name, SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  QueryServiceStatus(service, &status);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return status.dwCurrentState;
}

TEST_F(Steps, ServiceStoppedAfterItsDependentsAndStartedAgain) {
  AddService(u"vxbase", nullptr);
  AddService(u"vxdep", u"vxbase");
  EXPECT_FALSE(StopServiceAndDependents(u"vxbase"));  // already stopped: nothing to do
  // The service manager starts what a service depends on first, so starting vxdep brings up vxbase
  // as well.
  EXPECT_TRUE(StartServiceAndWait(u"vxdep"));
  ASSERT_EQ(State(u"vxbase"), SERVICE_RUNNING);
  EXPECT_TRUE(StartServiceAndWait(u"vxdep"));  // already running
  // A service cannot be stopped while a dependent runs, so vxdep has to go first. The result is
  // FALSE here as it is when there was nothing to stop; the states queried below are what shows
  // the stop.
  EXPECT_FALSE(StopServiceAndDependents(u"vxbase"));
  EXPECT_EQ(State(u"vxdep"), SERVICE_STOPPED);
  EXPECT_EQ(State(u"vxbase"), SERVICE_STOPPED);
  EXPECT_FALSE(StopServiceAndDependents(u"nosuch"));
  EXPECT_FALSE(StartServiceAndWait(u"nosuch"));
}

TEST_F(Steps, DriverFilesWaitForARunningSpooler) {
  Load(MediaFile("SetupCFG.xml"));
  WriteDriveFile("Windows/System32/spool/drivers/x64/3/vx7200dr.dll", "MZ");
  WriteDriveFile("Windows/System32/vx7200sm.exe", "MZ");
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE spooler = OpenServiceW(manager, u"Spooler", SERVICE_ALL_ACCESS);
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(spooler, SERVICE_CONTROL_STOP, &status));
  // With the spooler stopped, this call deletes no files but leaves the spooler running. That
  // makes the second call, with nothing else changed, the one that deletes them. The spooler must
  // be running after both.
  DeleteDriverFiles();
  EXPECT_TRUE(DriveFileExists("Windows/System32/spool/drivers/x64/3/vx7200dr.dll"));
  EXPECT_TRUE(DriveFileExists("Windows/System32/vx7200sm.exe"));
  EXPECT_EQ(State(u"Spooler"), SERVICE_RUNNING);
  DeleteDriverFiles();
  EXPECT_FALSE(DriveFileExists("Windows/System32/spool/drivers/x64/3/vx7200dr.dll"));
  EXPECT_FALSE(DriveFileExists("Windows/System32/vx7200sm.exe"));
  EXPECT_EQ(State(u"Spooler"), SERVICE_RUNNING);
  CloseServiceHandle(spooler);
  CloseServiceHandle(manager);
}

// ---- Devices and INFs ----

class Devices : public Steps {
 protected:
  // first_ keeps the defaults of its type, which the tests use as the V7200. Each printer gets its
  // own serial and port so that the devices stay distinct, and other_ has a foreign vendor id to
  // show what must be left alone.
  void SetUp() override {
    Steps::SetUp();
    second_.serial = u"VX0002";
    second_.portNumber = 2;
    second_.productId = 0x7300;
    second_.printerId = u"USBPRINT\\VarnexV7300_series5A11";
    other_.vendorId = 0x1234;
    other_.serial = u"OT0001";
    other_.portNumber = 3;
    other_.printerId = u"USBPRINT\\OtherPrinter1111";
    for (const auto* p : {&first_, &second_, &other_}) ASSERT_TRUE(plat::devices::AddUsbPrinter(*p));
  }
  static bool Present(const std::u16string& id) {
    return HasKey(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Enum\\" + id);
  }
  // A missing key or value also gives 0, so a result of 0 alone does not prove that the device
  // exists.
  static DWORD ConfigFlags(const std::u16string& id) {
    HKEY key = nullptr;
    DWORD flags = 0, size = sizeof flags;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (u"SYSTEM\\CurrentControlSet\\Enum\\" + id).c_str(), 0, KEY_READ, &key) == 0) {
      RegQueryValueExW(key, u"ConfigFlags", nullptr, nullptr, reinterpret_cast<LPBYTE>(&flags), &size);
      RegCloseKey(key);
    }
    return flags;
  }
  plat::devices::UsbPrinter first_, second_, other_;
};

TEST_F(Devices, FamilyUsbDevicesRemovedOthersStay) {
  // The answer 2 tells that the model has no scanner id, and it does not mean that nothing was
  // removed. The devices are checked after both calls, so the checks show their joint effect.
  EXPECT_EQ(RemoveDevicesByHardwareId(u"Varnex V7200 Series"), 2);  // no scanner id for it
  EXPECT_EQ(RemoveDevicesByHardwareId(u""), 0);
  EXPECT_FALSE(Present(plat::devices::UsbInstanceId(first_)));
  EXPECT_FALSE(Present(plat::devices::UsbInstanceId(second_)));
  EXPECT_TRUE(Present(plat::devices::UsbInstanceId(other_)));
  EXPECT_TRUE(Present(plat::devices::PrinterInstanceId(first_)));  // not of the USB enumerator
}

TEST_F(Devices, UsbUninstallAndFlaggedDevices) {
  // Two devices go and the result is 1, so it is not a count.
  EXPECT_EQ(UninstallUsbDevices(UninstallProgram::Installer), 1);
  EXPECT_FALSE(Present(plat::devices::UsbInstanceId(first_)));
  EXPECT_FALSE(Present(plat::devices::UsbInstanceId(second_)));
  EXPECT_TRUE(Present(plat::devices::UsbInstanceId(other_)));

  EXPECT_FALSE(MarkFlaggedDevicesForReinstall(u"USBPRINT\\NoSuchPrinter"));
  EXPECT_TRUE(MarkFlaggedDevicesForReinstall(u"USBPRINT\\VarnexV7200_series36E2"));
  // The mask picks out the one flag, so other bits in ConfigFlags do not matter.
  EXPECT_EQ(ConfigFlags(plat::devices::PrinterInstanceId(first_)) & CONFIGFLAG_REINSTALL, CONFIGFLAG_REINSTALL);
  EXPECT_EQ(ConfigFlags(plat::devices::PrinterInstanceId(second_)) & CONFIGFLAG_REINSTALL, 0u);

  // The flagged rows' devices of the printing enumerator, compared without case.
  EXPECT_EQ(RemoveFlaggedDevices(), 0);
  EXPECT_FALSE(Present(plat::devices::PrinterInstanceId(first_)));
  EXPECT_TRUE(Present(plat::devices::PrinterInstanceId(second_)));
}

TEST_F(Devices, ScannerDevicesByTheirHardwareIdCaseCounting) {
  Load(SmallConfig(true));
  plat::devices::UsbPrinter scanner = second_;
  scanner.serial = u"SC0001";
  scanner.portNumber = 4;
  ASSERT_TRUE(plat::devices::AddUsbPrinter(scanner));
  // The device ids of the simulated printers carry "PID_7300" but no "&MI_01": nothing matches.
  EXPECT_EQ(RemoveDevicesByHardwareId(u"Varnex V7300 Series"), 0);
  EXPECT_TRUE(Present(plat::devices::UsbInstanceId(scanner)));
  // "PID_7300&amp;MI_01" is 18 characters long in the raw text, where the entity takes five. The
  // position comes from a second copy with identical text, so it fits this one. The shorter id is
  // then contained in the ids of both V7300 devices.
  Load(std::string(SmallConfig(true)).replace(SmallConfig(true).find("PID_7300&amp;MI_01"), 18, "PID_7300"));
  EXPECT_EQ(RemoveDevicesByHardwareId(u"Varnex V7300 Series"), 0);
  EXPECT_FALSE(Present(plat::devices::UsbInstanceId(scanner)));
  EXPECT_FALSE(Present(plat::devices::UsbInstanceId(second_)));
  EXPECT_TRUE(Present(plat::devices::UsbInstanceId(first_)));
  // first_ is still present and its id carries "PID_7200", so a comparison without case would
  // remove it. Its survival shows that case counts.
  Load(std::string(SmallConfig(true)).replace(SmallConfig(true).find("PID_7300&amp;MI_01"), 18, "pid_7200"));
  EXPECT_EQ(RemoveDevicesByHardwareId(u"Varnex V7300 Series"), 0);
  EXPECT_TRUE(Present(plat::devices::UsbInstanceId(first_)));
}

TEST_F(Steps, OemInfsOfTheFamily) {
  // Runs before the test has written any INF; that is the case answered with 3.
  EXPECT_EQ(UninstallOemInfs(u"Varnex V7200 Series", u"VX7200_INSTALL,USBPRINT\\VarnexV7200_series"), 3);
  WriteDriveFile("Windows/inf/oem1.inf", "[Helvard]\nVarnex V7200 Series = VX7200_INSTALL,USBPRINT\\VarnexV7200_series\n");
  WriteDriveFile("Windows/inf/oem1.pnf", "p");
  // A near miss on both tests: the model's key has other data, and the scanner's data stands under
  // another key, "Other" instead of "VxScan". It must survive with either configuration, so key
  // and data have to match together.
  WriteDriveFile("Windows/inf/oem2.inf", "[Helvard]\nVarnex V7200 Series = OTHER_INSTALL\n[Varnex.NTx86]\nOther=VX7300_SCAN\n");
  WriteDriveFile("Windows/inf/oem3.inf", "[Varnex.NTx86]\nVxScan = VX7300_SCAN\n");
  WriteDriveFile("Windows/inf/oem4.inf", "[Version]\n");
  // Empty expected data matches no INF, not even one without the key.
  EXPECT_EQ(UninstallOemInfs(u"Varnex V7200 Series", u""), 0);
  EXPECT_TRUE(DriveFileExists("Windows/inf/oem4.inf"));
  EXPECT_EQ(UninstallOemInfs(u"Varnex V7200 Series", u"VX7200_INSTALL,USBPRINT\\VarnexV7200_series"), 0);
  EXPECT_FALSE(DriveFileExists("Windows/inf/oem1.inf"));
  EXPECT_FALSE(DriveFileExists("Windows/inf/oem1.pnf"));
  EXPECT_TRUE(DriveFileExists("Windows/inf/oem2.inf"));
  EXPECT_TRUE(DriveFileExists("Windows/inf/oem3.inf"));  // the scanner test runs for multifunction packages only
  // With MultiFunc 1 the ScannerOem row is compared too: VxScan = VX7300_SCAN now matches
  // oem3.inf, although the model and data passed in are the same as before.
  Load(SmallConfig(true));
  EXPECT_EQ(UninstallOemInfs(u"Varnex V7200 Series", u"VX7200_INSTALL,USBPRINT\\VarnexV7200_series"), 0);
  EXPECT_FALSE(DriveFileExists("Windows/inf/oem3.inf"));
  EXPECT_TRUE(DriveFileExists("Windows/inf/oem2.inf"));
  EXPECT_TRUE(DriveFileExists("Windows/inf/oem4.inf"));
}

}  // namespace

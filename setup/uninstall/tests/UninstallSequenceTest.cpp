// The whole uninstall on a machine laid out as the installer leaves it, with the package's own
// configuration: what the package put there goes, what belongs to others stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "plat/devices.h"
#include "plat/text.h"
#include "setup/engine/SetupRegistry.h"
#include "setup/uninstall/Uninstall.h"
#include "setup/uninstall/tests/UninstallTestSupport.h"
#include "win/services.h"
#include "win/shell.h"
#include "win/spooler.h"
#include "win/user.h"

namespace {

using namespace uninstall_test;

// Queue, driver, product key and uninstall entry share this name, so one constant selects all of
// them in the checks.
constexpr const char16_t* kModel = u"Varnex V7200 Series";
constexpr const char16_t* kLanguageMonitor = u"Varnex V7200 Language Monitor";
constexpr const char16_t* kTcpMonitor = u"Varnex TCP MON";
constexpr const char16_t* kProcessor = u"Varnex Print Processor";
constexpr const char16_t* kPrinterClass = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E979-E325-11CE-BFC1-08002BE10318}";
constexpr const char16_t* kVersion3 = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3";
constexpr const char16_t* kPrinterKeys = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";

// Turns a null string pointer into an empty string, since constructing std::u16string from null is
// undefined.
std::u16string S(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// Runs the spooler's usual pair of calls, one for the size and one for the data, and picks one
// string field through a pointer to member. The strings lie inside the buffer, so they are copied
// out before it is freed. A failed second call gives an empty list, which looks the same as
// nothing installed.
template <typename Info>
std::vector<std::u16string> Names(BOOL (*enumerate)(DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD), LPWSTR Info::*name) {
  // The first argument is passed as 0 because the wrappers below ignore it; each fixes its own
  // information level.
  DWORD need = 0, count = 0;
  enumerate(0, nullptr, 0, &need, &count);
  // One byte more than needed, so that data() points at real storage even when the size comes back
  // as 0.
  std::vector<BYTE> buffer(need + 1);
  std::vector<std::u16string> out;
  if (!enumerate(0, buffer.data(), need, &need, &count)) return out;
  auto* items = reinterpret_cast<Info*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) out.push_back(S(items[i].*name));
  return out;
}

// The level given to the spooler and the structure named as template argument must agree, here 2
// and PRINTER_INFO_2W; otherwise the buffer would be read with the wrong layout.
std::vector<std::u16string> Printers() {
  return Names<PRINTER_INFO_2W>(
      [](DWORD, LPBYTE b, DWORD n, LPDWORD need, LPDWORD count) {
        return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, b, n, need, count);
      },
      &PRINTER_INFO_2W::pPrinterName);
}
std::vector<std::u16string> Drivers() {
  return Names<DRIVER_INFO_1W>(
      [](DWORD, LPBYTE b, DWORD n, LPDWORD need, LPDWORD count) {
        return EnumPrinterDriversW(nullptr, nullptr, 1, b, n, need, count);
      },
      &DRIVER_INFO_1W::pName);
}
std::vector<std::u16string> Monitors() {
  return Names<MONITOR_INFO_1W>(
      [](DWORD, LPBYTE b, DWORD n, LPDWORD need, LPDWORD count) { return EnumMonitorsW(nullptr, 1, b, n, need, count); },
      &MONITOR_INFO_1W::pName);
}
std::vector<std::u16string> Processors() {
  return Names<PRINTPROCESSOR_INFO_1W>(
      [](DWORD, LPBYTE b, DWORD n, LPDWORD need, LPDWORD count) {
        return EnumPrintProcessorsW(nullptr, nullptr, 1, b, n, need, count);
      },
      &PRINTPROCESSOR_INFO_1W::pName);
}
std::vector<std::u16string> Ports() {
  return Names<PORT_INFO_1W>(
      [](DWORD, LPBYTE b, DWORD n, LPDWORD need, LPDWORD count) { return EnumPortsW(nullptr, 1, b, n, need, count); },
      &PORT_INFO_1W::pName);
}

// Compares whole names and minds upper and lower case, so "Varnex V7200 Series (Copy 1)" does not
// pass for "Varnex V7200 Series".
bool Has(const std::vector<std::u16string>& names, const std::u16string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Gives 0 if the manager or the service cannot be opened, which matches none of the real states,
// so a check for SERVICE_RUNNING then fails.
DWORD ServiceState(const char16_t* name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenServiceW(manager, name, SERVICE_QUERY_STATUS) : nullptr;
  SERVICE_STATUS status{};
  if (service) QueryServiceStatus(service, &status);
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return status.dwCurrentState;
}

// The worker on its own thread, as the progress page starts it; the progress read from the page's
// queue until the worker says it is done.
std::vector<LPARAM> RunWorker(UninstallChoices& choices) {
  // The window is created on this thread, so messages posted to it land in the queue that the loop
  // below reads.
  HWND page = CreateWindowExW(0, u"STATIC", u"page", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(page, nullptr);
  // Set on every call, so the same choices can be used for a second run after the first window has
  // been destroyed.
  choices.page = page;
  DWORD id = 0;
  HANDLE worker = CreateThread(nullptr, 0, UninstallThreadProc, &choices, 0, &id);
  EXPECT_NE(worker, nullptr);
  std::vector<LPARAM> steps;
  MSG msg;
  // The loop ends on the worker's done message; a worker that finished without posting it would
  // leave the test waiting here.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Messages that are not progress go on to their window as in a normal message loop and are not
    // recorded.
    if (msg.message != WM_UNINSTALL_PROGRESS) {
      DispatchMessageW(&msg);
      continue;
    }
    EXPECT_EQ(msg.hwnd, page);
    if (msg.wParam == UNINSTALL_PROGRESS_DONE) break;
    EXPECT_EQ(msg.wParam, UNINSTALL_PROGRESS_STEP);
    // Steps are kept in order of arrival, so the tests check their sequence as well as their
    // values.
    steps.push_back(msg.lParam);
  }
  // The done message can arrive while the thread is still returning. Waiting keeps the choices and
  // the window valid until it has ended.
  WaitForSingleObject(worker, INFINITE);
  CloseHandle(worker);
  DestroyWindow(page);
  return steps;
}

// Nearly each kind of thing is laid out twice, once for the package and once for somebody else.
// The tests then check that the first goes and the second stays, which catches both an uninstall
// that does too little and one that does too much.
class InstalledMachine : public UninstallTest {
 protected:
  void SetUp() override {
    UninstallTest::SetUp();
    plat::SetMachineSetting("os.minor", "2");  // Windows 8: the DIFx steps and the USB uninstall run
    Load(MediaFile("SetupCFG.xml"));

    // The port monitors, the print processor, the driver and its queue on a TCP/IP port.
    ASSERT_TRUE(plat::AddTestMonitor(kLanguageMonitor, "vx7200lm.dll"));
    // Has to be there before AddTcpPort, which opens this monitor by name to create the port.
    ASSERT_TRUE(plat::AddTestMonitor(kTcpMonitor, "vxtcpmon.dll"));
    WCHAR processorDir[MAX_PATH] = {};
    DWORD need = 0;
    ASSERT_TRUE(GetPrintProcessorDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(processorDir),
                                            sizeof processorDir, &need));
    // AddPrintProcessorW takes a bare file name and expects the file in the print processor
    // directory, so the DLL is copied there first. The directory loses its drive prefix to become
    // a path below the test drive.
    std::string dir = plat::ToUtf8(processorDir).substr(3);
    std::replace(dir.begin(), dir.end(), '\\', '/');
    fs::copy_file(plat::PackageFile("vxprint.dll"), plat::DriveRoot() / dir / "vxprint.dll",
                  fs::copy_options::overwrite_existing);
    std::u16string processor = kProcessor, file = u"vxprint.dll";
    ASSERT_TRUE(AddPrintProcessorW(nullptr, nullptr, file.data(), processor.data()));
    // The driver names the language monitor, which has been added above.
    ASSERT_TRUE(plat::AddTestDriver({kModel, u"vx7200dr.dll", u"vx7200ui.dll", {u"vx7200enus.dll", u"vx7200ResBmp.dll"},
                                     kLanguageMonitor, {}}));
    // The port comes before the queue that prints to it.
    AddTcpPort(u"VNET_127.0.0.1");
    ASSERT_TRUE(plat::AddTestPrinter(kModel, kModel, u"VNET_127.0.0.1"));
    // Another maker's driver and queue.
    ASSERT_TRUE(plat::AddTestDriver({u"Other Driver", u"otherdr.dll", {}, {}, {}, {}}));
    ASSERT_TRUE(plat::AddTestLocalPort(u"C:\\other.prn"));
    ASSERT_TRUE(plat::AddTestPrinter(u"Other Printer", u"Other Driver", u"C:\\other.prn"));

    // The package's files where the install copies them, the status monitor running.
    for (const char* f : {"vx7200sd.exe", "vxtcpui.dll", "vxtcpui.ini", "vx7200smenus.dll", "vx7200pmenus.dll"})
      WriteDriveFile(std::string("Windows/System32/") + f, "MZ");
    // The test's child program is copied under the status monitor's name and started from there,
    // so the uninstall meets a real running process whose file it has to delete.
    fs::copy_file(plat::BuildDir() / "uninsttest" / "uninstchild.exe", plat::DriveRoot() / "Windows/System32/vx7200sm.exe",
                  fs::copy_options::overwrite_existing);
    STARTUPINFOW startup{sizeof startup};
    // CreateProcessW may write to its command line, so that is a separate string and not a
    // literal.
    std::u16string command = u"C:\\Windows\\System32\\vx7200sm.exe";
    ASSERT_TRUE(CreateProcessW(command.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &statusMonitor_));

    // The driver package in the INF store and the product folder, and the USB printer it drives.
    WriteDriveFile("Windows/inf/oem1.inf", MediaFile("vx7200.inf"));
    // This INF has a version section and nothing of the package, so it must survive the removal of
    // oem1.inf.
    WriteDriveFile("Windows/inf/oem2.inf", "[Version]\nSignature=\"$Windows NT$\"\n");
    WriteDriveFile("Program Files/Varnex V7200-V7300 Series/vx7200.inf", MediaFile("vx7200.inf"));
    fs::create_directories(plat::DriveRoot() / "Program Files/Varnex V7200-V7300 Series/x64");
    // The driver-package library lies in the product folder itself, which the full uninstall is
    // expected to remove as well.
    fs::copy_file(plat::PackageFile("DIFxAPI.dll"), plat::DriveRoot() / "Program Files/Varnex V7200-V7300 Series/x64/DIFxAPI.dll");
    ASSERT_TRUE(plat::devices::AddUsbPrinter(usb_));
    // The two class entries differ in DriverDesc, which is how the package's entry can be told
    // from the other maker's; the numbers say nothing about the owner.
    WriteKey(HKEY_LOCAL_MACHINE, std::u16string(kPrinterClass) + u"\\0001", {{u"DriverDesc", kModel}});
    WriteKey(HKEY_LOCAL_MACHINE, std::u16string(kPrinterClass) + u"\\0002", {{u"DriverDesc", u"Other Driver"}});

    // The product's keys, the uninstall entry and what the driver's programs keep.
    WriteDriveFile("Windows/System32/Varnex V7200-V7300 Series/Uninstall/vx7200uis.exe", "MZ");
    ASSERT_EQ(WriteProductKey(kModel, u"English", u"enus", u"127.0.0.1", u""), 0);
    WriteUninstallEntry(kModel);
    // Confirms that the entry was written where the test later looks, so that finding it gone
    // proves a removal.
    ASSERT_TRUE(KeyExists(u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnex V7200 Series"));
    WriteKey(HKEY_CURRENT_USER, u"Software\\Varnex V7200-V7300 Series", {{u"Last", u"1"}});
    // The key gets a subkey on purpose: RegDeleteKey does not delete a key that still has subkeys,
    // so the uninstall has to clear the whole branch.
    WriteKey(HKEY_LOCAL_MACHINE, std::u16string(kPrinterKeys) + u"\\Varnex V7200 Series\\PrinterDriverData");
    WriteKey(HKEY_LOCAL_MACHINE, std::u16string(kPrinterKeys) + u"\\Other Printer");
    WriteKey(HKEY_LOCAL_MACHINE, std::u16string(kVersion3) + u"\\Varnex V7200 Series");
    WriteKey(HKEY_LOCAL_MACHINE, std::u16string(kVersion3) + u"\\Other Driver");
    WCHAR commonPrograms[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, commonPrograms), S_OK);
    WriteKey(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
             {{u"Common Programs", commonPrograms}});
    group_ = plat::ToUtf8(commonPrograms).substr(3) + "/Varnex V7200-V7300 Series";
    std::replace(group_.begin(), group_.end(), '\\', '/');
    WriteDriveFile(group_ + "/Varnex V7200 Series/Uninstall.lnk", "L");

    // Folders of the product: under Windows, the user's application data, the settings file; and
    // a folder of someone else under Program Files.
    WriteDriveFile("Windows/Varnex V7200-V7300 Series/state.dat", "s");
    WCHAR appData[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData), S_OK);
    appData_ = plat::ToUtf8(appData).substr(3);
    std::replace(appData_.begin(), appData_.end(), '\\', '/');
    WriteDriveFile(appData_ + "/Varnex V7200-V7300 Series/log.txt", "l");
    WriteDriveFile(appData_ + "/Varnex/vx7200/vx7200settings.dat", "settings");
    // A neighbour of the product folder, so that clearing empty parents must stop at Program
    // Files.
    WriteDriveFile("Program Files/Other/keep.txt", "k");
  }
  // The status monitor still runs after the single-printer test and has to be ended here. After
  // the full uninstall it is already gone and the call simply fails. GoogleTest also comes here
  // when SetUp has failed, in which case the handles may still be null.
  void TearDown() override {
    TerminateProcess(statusMonitor_.hProcess, 1);
    CloseHandle(statusMonitor_.hThread);
    CloseHandle(statusMonitor_.hProcess);
    UninstallTest::TearDown();
  }
  // Creates the port through the monitor's own interface, which is opened under the name
  // ",XcvMonitor " plus the monitor's name and needs administer access to add a port. The input is
  // the port name with its terminator, counted in bytes: a name of 14 characters is sent as (14 +
  // 1) * 2 = 30.
  void AddTcpPort(const std::u16string& name) {
    std::u16string channel = std::u16string(u",XcvMonitor ") + kTcpMonitor;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    HANDLE xcv = nullptr;
    ASSERT_TRUE(OpenPrinterW(channel.data(), &xcv, &admin));
    BYTE out[8];
    // Starts at 1 so that the monitor has to write 0. XcvDataW returning true only says that the
    // call got through; the outcome of AddPort is in the status.
    DWORD needed = 0, status = 1;
    ASSERT_TRUE(XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(const_cast<char16_t*>(name.c_str())),
                         static_cast<DWORD>((name.size() + 1) * 2), out, sizeof out, &needed, &status));
    EXPECT_EQ(status, 0u);
    ClosePrinter(xcv);
  }

  plat::devices::UsbPrinter usb_;
  PROCESS_INFORMATION statusMonitor_{};
  std::string group_, appData_;
};

TEST_F(InstalledMachine, UninstallAllLeavesTheMachineAsItWasButForOthers) {
  // Makes sure the queue exists, so that its absence later is the uninstall's doing.
  ASSERT_TRUE(Has(Printers(), kModel));
  UninstallChoices choices;
  choices.models = LoadUninstallModels();
  // The package's own configuration lists ten models, though a single one is installed here. The
  // uninstall has to cope with nine that are not.
  ASSERT_EQ(choices.models.size(), 10u);
  // The full run reports nine steps. The single-printer run leaves out 30, 40, 60 and 75.
  EXPECT_EQ(RunWorker(choices), (std::vector<LPARAM>{5, 20, 30, 40, 50, 60, 75, 80, 100}));

  // Queue, driver, monitors with their ports, processor.
  EXPECT_EQ(Printers(), std::vector<std::u16string>{u"Other Printer"});
  // Comparing the whole list checks both directions at once: the package's driver is gone and the
  // other maker's is still there.
  EXPECT_EQ(Drivers(), std::vector<std::u16string>{u"Other Driver"});
  EXPECT_FALSE(Has(Monitors(), kLanguageMonitor));
  EXPECT_FALSE(Has(Monitors(), kTcpMonitor));
  EXPECT_FALSE(Has(Processors(), kProcessor));
  // The system's own print processor must outlive the package's.
  EXPECT_TRUE(Has(Processors(), u"WinPrint"));
  EXPECT_FALSE(Has(Ports(), u"VNET_127.0.0.1"));
  // The package's port goes with its monitor, while a port of the local monitor belongs to the
  // machine and stays.
  EXPECT_TRUE(Has(Ports(), u"C:\\other.prn"));
  // Whatever the uninstall does to the spooler on its way, it has to leave it running.
  EXPECT_EQ(ServiceState(u"Spooler"), SERVICE_RUNNING);

  // The running status monitor was ended, its file and the package's other files are gone.
  EXPECT_EQ(WaitForSingleObject(statusMonitor_.hProcess, 0), WAIT_OBJECT_0);
  // Begins at 1, so the check for 0 also fails if the exit code cannot be read.
  DWORD code = 1;
  GetExitCodeProcess(statusMonitor_.hProcess, &code);
  EXPECT_EQ(code, 0u);
  for (const char* f : {"Windows/System32/vx7200sm.exe", "Windows/System32/vx7200sd.exe", "Windows/System32/vx7200lm.dll",
                        "Windows/System32/vxtcpmon.dll", "Windows/System32/vxtcpui.ini",
                        "Windows/System32/spool/drivers/x64/3/vx7200dr.dll", "Windows/System32/spool/drivers/x64/3/vx7200ui.dll",
                        "Windows/System32/spool/prtprocs/x64/vxprint.dll", "Windows/inf/oem1.inf"})
    EXPECT_FALSE(DriveFileExists(f)) << f;
  EXPECT_TRUE(DriveFileExists("Windows/inf/oem2.inf"));
  EXPECT_TRUE(DriveFileExists("Windows/System32/spool/drivers/x64/3/otherdr.dll"));

  // The USB printer's device is uninstalled.
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Enum\\" + plat::devices::UsbInstanceId(usb_)));

  // Keys and values.
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, u"Software\\Varnex V7200 Series"));
  // On 64-bit Windows, Wow6432Node holds the Software keys as 32-bit programs see them, so the
  // product key is looked for in both places.
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Varnex V7200 Series"));
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnex V7200 Series"));
  EXPECT_FALSE(HasKey(HKEY_CURRENT_USER, u"Software\\Varnex V7200-V7300 Series"));
  // Here and below, the package's key and its neighbour under the same parent are checked as a
  // pair, which would show a removal that took the parent.
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, std::u16string(kPrinterKeys) + u"\\Varnex V7200 Series"));
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, std::u16string(kPrinterKeys) + u"\\Other Printer"));
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, std::u16string(kVersion3) + u"\\Varnex V7200 Series"));
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, std::u16string(kVersion3) + u"\\Other Driver"));
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, std::u16string(kPrinterClass) + u"\\0001"));
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, std::u16string(kPrinterClass) + u"\\0002"));

  // Folders: the product's and their empty parents go; what holds others' files stays.
  for (std::string f : {std::string("Windows/System32/Varnex V7200-V7300 Series"), std::string("Windows/Varnex V7200-V7300 Series"),
                        std::string("Program Files/Varnex V7200-V7300 Series"), group_,
                        appData_ + "/Varnex V7200-V7300 Series", appData_ + "/Varnex/vx7200/vx7200settings.dat"})
    EXPECT_FALSE(DriveFileExists(f)) << f;
  EXPECT_TRUE(DriveFileExists("Program Files/Other/keep.txt"));
  // The product folder was directly below System32, so the removal of parents must end there.
  EXPECT_TRUE(DriveFileExists("Windows/System32"));
}

// A second queue on the same driver and port makes this the case in which the driver is still
// needed. Nothing beyond the chosen queue may go: driver, monitor, port, keys, driver package and
// shortcut are all checked.
TEST_F(InstalledMachine, UninstallOnePrinterLeavesTheDriverAndTheOtherQueue) {
  ASSERT_TRUE(plat::AddTestPrinter(u"Varnex V7200 Series (Copy 1)", kModel, u"VNET_127.0.0.1"));
  UninstallChoices choices;
  choices.models = LoadUninstallModels();
  choices.uninstallAll = FALSE;
  lstrcpynW(choices.selectedPrinter, kModel, 260);
  lstrcpynW(choices.selectedDriver, kModel, 256);
  // The count includes the selected queue, so two means that one remains after it.
  choices.printersWithSameDriver = 2;
  // The shorter sequence shows that the steps of the full run are skipped, not run without effect.
  EXPECT_EQ(RunWorker(choices), (std::vector<LPARAM>{5, 20, 50, 80, 100}));
  // Sorted because the spooler's order is not part of what is tested.
  auto printers = Printers();
  std::sort(printers.begin(), printers.end());
  EXPECT_EQ(printers, (std::vector<std::u16string>{u"Other Printer", u"Varnex V7200 Series (Copy 1)"}));
  EXPECT_TRUE(Has(Drivers(), kModel));
  EXPECT_TRUE(Has(Monitors(), kLanguageMonitor));
  EXPECT_TRUE(Has(Ports(), u"VNET_127.0.0.1"));
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, u"Software\\Varnex V7200 Series"));
  EXPECT_TRUE(DriveFileExists("Windows/inf/oem1.inf"));
  EXPECT_TRUE(DriveFileExists(group_ + "/Varnex V7200 Series/Uninstall.lnk"));
  // A wait of zero milliseconds that times out means that the process is still running.
  EXPECT_EQ(WaitForSingleObject(statusMonitor_.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// A package with a scanner: its devices, the image-class keys of every control set, the redirected
// product key and the image acquisition service.
constexpr const char* kMultifunctionConfig = R"(<?xml version="1.0"?>
<SERTUP_INFO>
  <MultiFunc><Type>1</Type></MultiFunc>
  <MODEL><Model_Info type="2">Varnex V7300 Series</Model_Info></MODEL>
  <USB><USB_Info ID="Varnex V7300 Series">USB\VID_2E7A&amp;PID_7300</USB_Info></USB>
  <ScannerHID><ScannerInfo ID="Varnex V7300 Series">PID_7300</ScannerInfo></ScannerHID>
  <SCANNERMENT><Element ID="Varnex V7300 Series">Varnex V7300 Scanner</Element></SCANNERMENT>
  <CreateFolder><Folder><Dir>Varnex</Dir><Dir>Scan</Dir></Folder></CreateFolder>
</SERTUP_INFO>
)";

// One driver serves two queues, so the tests can take first the copy and then the last one. A
// scanner device, image-class keys and a running image service are added to show what is tied to
// the driver and not to a queue.
class MultifunctionMachine : public UninstallTest {
 protected:
  void SetUp() override {
    UninstallTest::SetUp();
    Load(kMultifunctionConfig);
    ASSERT_TRUE(plat::AddTestDriver({u"Varnex V7300 Series", u"vx7300dr.dll", {}, {}, {}, {}}));
    // A local port that merely bears a WSD name, so a queue with such a port can be tested without
    // a network device.
    ASSERT_TRUE(plat::AddTestLocalPort(u"WSD-5e2a"));
    ASSERT_TRUE(plat::AddTestLocalPort(u"C:\\copy.prn"));
    ASSERT_TRUE(plat::AddTestPrinter(u"Varnex V7300 Series", u"Varnex V7300 Series", u"WSD-5e2a"));
    ASSERT_TRUE(plat::AddTestPrinter(u"Varnex V7300 Series (Copy 1)", u"Varnex V7300 Series", u"C:\\copy.prn"));
    // The product id agrees with PID_7300 in both the USB and the ScannerHID part of the
    // configuration.
    scanner_.productId = 0x7300;
    scanner_.printerId = u"USBPRINT\\VarnexV7300_series5A11";
    ASSERT_TRUE(plat::devices::AddUsbPrinter(scanner_));
    for (const char16_t* set : {u"ControlSet001", u"ControlSet002", u"CurrentControlSet"})
      WriteKey(HKEY_LOCAL_MACHINE, ImageKey(set) + u"\\0000", {{u"DriverDesc", u"Varnex V7300 Scanner"}});
    // Another scanner's entry beside the package's in the same class; it must stay.
    WriteKey(HKEY_LOCAL_MACHINE, ImageKey(u"CurrentControlSet") + u"\\0001", {{u"DriverDesc", u"Other Scanner"}});
    WriteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Varnex\\Scan");
    WriteKey(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnex V7300 Series",
             {{u"DisplayName", u"Varnex V7300 Series"}});
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE sti = OpenServiceW(manager, u"stisvc", SERVICE_ALL_ACCESS);
    // The service is started up front because the test expects to find it running again after the
    // uninstall.
    ASSERT_TRUE(StartServiceW(sti, 0, nullptr));
    CloseServiceHandle(sti);
    CloseServiceHandle(manager);
  }
  static std::u16string ImageKey(const char16_t* set) {
    return u"SYSTEM\\" + std::u16string(set) + u"\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
  }
  bool DevicePresent() const {
    return HasKey(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Enum\\" + plat::devices::UsbInstanceId(scanner_));
  }
  plat::devices::UsbPrinter scanner_;
};

// Reports the same nine steps as the package without a scanner, so the scanner parts are handled
// within them and add no step of their own.
TEST_F(MultifunctionMachine, UninstallAllTakesTheScannerPartsToo) {
  UninstallChoices choices;
  choices.models = LoadUninstallModels();
  EXPECT_EQ(RunWorker(choices), (std::vector<LPARAM>{5, 20, 30, 40, 50, 60, 75, 80, 100}));
  // The queue on the WSD port goes as well, though the print UI is not there to take it first.
  EXPECT_TRUE(Printers().empty());
  EXPECT_FALSE(DevicePresent());
  for (const char16_t* set : {u"ControlSet001", u"ControlSet002", u"CurrentControlSet"})
    EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, ImageKey(set) + u"\\0000")) << plat::ToUtf8(set);
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, ImageKey(u"CurrentControlSet") + u"\\0001"));
  // The key path follows the two nested Dir entries of the configuration, Varnex and then Scan.
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Varnex\\Scan"));
  EXPECT_EQ(ServiceState(u"stisvc"), SERVICE_RUNNING);
}

// Runs two uninstalls in a row on one machine. The first removes one of two queues and must leave
// the device and the uninstall entry; the second removes the last queue and must take both.
TEST_F(MultifunctionMachine, TheLastPrinterOfADriverTakesItsScannerDeviceAndEntry) {
  UninstallChoices choices;
  choices.models = LoadUninstallModels();
  choices.uninstallAll = FALSE;
  lstrcpynW(choices.selectedPrinter, u"Varnex V7300 Series (Copy 1)", 260);
  lstrcpynW(choices.selectedDriver, u"Varnex V7300 Series", 256);
  choices.printersWithSameDriver = 2;
  RunWorker(choices);
  EXPECT_TRUE(DevicePresent());
  EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnex V7300 Series"));

  // The driver stays selected from the first run; only the queue and the count change.
  lstrcpynW(choices.selectedPrinter, u"Varnex V7300 Series", 260);
  choices.printersWithSameDriver = 1;
  EXPECT_EQ(RunWorker(choices), (std::vector<LPARAM>{5, 20, 50, 80, 100}));
  EXPECT_TRUE(Printers().empty());
  // Even with its last queue gone the driver stays installed; removing drivers belongs to the full
  // uninstall.
  EXPECT_TRUE(Has(Drivers(), u"Varnex V7300 Series"));
  EXPECT_FALSE(DevicePresent());
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnex V7300 Series"));
}

// A package with a fax driver beside each printer driver, and a store INF that only the driver-package
// library knows as the package's (its model section names nothing the configuration expects).
constexpr const char* kFaxConfig = R"(<?xml version="1.0"?>
<SERTUP_INFO>
  <MultiFunc><Type>0</Type></MultiFunc>
  <MODEL><Model_Info type="2">Varnex V7200 Series</Model_Info></MODEL>
  <FaxName><FaxModel ID="Varnex V7200 Series">Varnex V7200 Fax</FaxModel></FaxName>
  <INF><Infinpackage ID="PRINTER">vx7200.inf</Infinpackage></INF>
  <InfInfo><Inf_Data>NOT_THIS_INF</Inf_Data></InfInfo>
  <DLL_NORMAL><source_dll ID="DIFX">%Systembit%\DIFxAPI.dll</source_dll></DLL_NORMAL>
  <CreateFolder><Folder><Dir>Varnex</Dir></Folder></CreateFolder>
</SERTUP_INFO>
)";

// Installing is kept out of SetUp so that a test can repeat it after an uninstall. The ports are
// added once because they survive.
class FaxPackage : public UninstallTest {
 protected:
  void SetUp() override {
    UninstallTest::SetUp();
    Load(kFaxConfig);
    // Ports of the local monitor are the machine's: they stay after an uninstall.
    for (const char16_t* port : {u"C:\\p.prn", u"C:\\f.prn", u"C:\\o.prn"}) ASSERT_TRUE(plat::AddTestLocalPort(port));
  }
  void Install() {
    ASSERT_TRUE(plat::AddTestDriver({u"Varnex V7200 Series", u"vx7200dr.dll", {}, {}, {}, {}}));
    ASSERT_TRUE(plat::AddTestDriver({u"Varnex V7200 Fax", u"vx7200fx.dll", {}, {}, {}, {}}));
    // The other maker's driver and queue outlive each uninstall, so they are added on the first
    // call and skipped on later ones.
    if (!Has(Drivers(), u"Other Driver")) {
      ASSERT_TRUE(plat::AddTestDriver({u"Other Driver", u"otherdr.dll", {}, {}, {}, {}}));
      ASSERT_TRUE(plat::AddTestPrinter(u"Other Printer", u"Other Driver", u"C:\\o.prn"));
    }
    ASSERT_TRUE(plat::AddTestPrinter(u"Varnex V7200 Series", u"Varnex V7200 Series", u"C:\\p.prn"));
    ASSERT_TRUE(plat::AddTestPrinter(u"Varnex V7200 Fax", u"Varnex V7200 Fax", u"C:\\f.prn"));
    // SOMETHING_ELSE differs from the configuration's NOT_THIS_INF, so reading the store's INF
    // files cannot identify this package. That leaves the driver-package library as the way to
    // remove it.
    const std::string inf = "[Version]\nSignature=\"$Windows NT$\"\n[Helvard]\nVarnex V7200 Series = SOMETHING_ELSE\n";
    WriteDriveFile("Windows/inf/oem5.inf", inf);
    WriteDriveFile("Program Files/Varnex/vx7200.inf", inf);
    fs::create_directories(plat::DriveRoot() / "Program Files/Varnex/x64");
    // Overwriting lets Install run again when an earlier round has left the file in place.
    fs::copy_file(plat::PackageFile("DIFxAPI.dll"), plat::DriveRoot() / "Program Files/Varnex/x64/DIFxAPI.dll",
                  fs::copy_options::overwrite_existing);
  }
};

// The fax driver is not listed among the models; it is tied to its printer driver through FaxName
// alone. Its queue has to go as well, leaving just the other maker's pair.
TEST_F(FaxPackage, TheFaxQueueGoesWithItsDriver) {
  Install();
  UninstallChoices choices;
  choices.models = LoadUninstallModels();
  RunWorker(choices);
  EXPECT_EQ(Printers(), std::vector<std::u16string>{u"Other Printer"});
  EXPECT_EQ(Drivers(), std::vector<std::u16string>{u"Other Driver"});
}

TEST_F(FaxPackage, DriverPackagesGoOnlyOnTheSystemsThatInstallThem) {
  // Version 6.1 appears twice with opposite results, so the version numbers do not decide alone:
  // product type 1 has the package removed and 3 does not. Version 6.3 shows that a server type by
  // itself is no bar.
  struct Case {
    const char* major;
    const char* minor;
    const char* product;
    bool packageRemoved;
  } cases[] = {
      {"5", "1", "1", false},  // XP
      {"6", "0", "1", false},  // Vista
      {"6", "1", "1", true},   // 7
      {"6", "1", "3", false},  // Server 2008 R2
      {"6", "2", "1", true},   // 8
      {"6", "3", "3", true},   // Server 2012 R2
  };
  // The system version is set before installing and uninstalling, and the package is put back each
  // time because some cases remove it.
  for (const auto& c : cases) {
    plat::SetMachineSetting("os.major", c.major);
    plat::SetMachineSetting("os.minor", c.minor);
    plat::SetMachineSetting("os.product", c.product);
    Install();
    UninstallChoices choices;
    choices.models = LoadUninstallModels();
    RunWorker(choices);
    // The file must exist exactly when the package is not removed, so the two flags have to
    // differ. For XP packageRemoved is false and the INF must still be there.
    EXPECT_NE(DriveFileExists("Windows/inf/oem5.inf"), c.packageRemoved) << c.major << "." << c.minor << " " << c.product;
  }
}

}  // namespace

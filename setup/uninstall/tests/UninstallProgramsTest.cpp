// The two programs that run the uninstall, the installer and the stand-alone uninstaller, on the
// same machine laid out as the installer leaves it: what each removes, by a table of what differs
// and a few things that do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "plat/debug.h"
#include "plat/devices.h"
#include "plat/text.h"
#include "setup/engine/SetupUtil.h"
#include "setup/uninstall/Uninstall.h"
#include "setup/uninstall/tests/UninstallTestSupport.h"
#include "win/services.h"
#include "win/setupapi.h"
#include "win/shell.h"
#include "win/spooler.h"
#include "win/user.h"

// The program's name in the tests' parameters.
void PrintTo(UninstallProgram program, std::ostream* out) {
  *out << (program == UninstallProgram::Installer ? "Installer" : "Standalone");
}

namespace {

using namespace uninstall_test;

// The trailing backslash lets a model name be appended directly. Where the name is a literal it is
// wrapped in std::u16string first, because two character pointers cannot be added.
constexpr const char16_t* kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A package with a scanner and a fax, whose USB table has sixteen rows: the sixteenth names the
// printing function of the V7300.
std::string Config() {
  // The rows are built in order because their position is what the tests turn on. Fourteen fillers
  // with product ids that no test device carries push the two real rows to places fifteen and
  // sixteen.
  std::string usb;
  // The extra zero keeps the product id at four digits: i = 3 gives PID_0003 and i = 12 gives
  // PID_0012. The ampersand is written as an entity because the text is pasted into XML.
  for (int i = 1; i <= 14; ++i)
    usb += "<USB_Info ID=\"Absent " + std::to_string(i) + "\">USB\\VID_0000&amp;PID_00" + (i < 10 ? "0" : "") +
           std::to_string(i) + "</USB_Info>\n";
  // Row fifteen names a device by vendor and product id. Both programs are expected to reach it.
  usb += "<USB_Info ID=\"Varnex V7200 Series\">USB\\VID_2E7A&amp;PID_7200</USB_Info>\n";
  // Row sixteen holds only the start of the id: the test device's printerId is this text followed
  // by 5A11, so a match has to accept a longer id. Moving this row up, or dropping a filler, would
  // make the two programs behave alike and defeat the tests.
  usb += "<USB_Info ID=\"Varnex V7300 Series\">USBPRINT\\VarnexV7300_series</USB_Info>\n";
  // The rows are spliced between two raw literals, in which backslashes stand for themselves; the
  // ordinary literals above have to double them.
  return R"(<?xml version="1.0"?>
<SERTUP_INFO>
  <Headingline><Content>Varnex V7200-V7300 Series</Content></Headingline>
  <MultiFunc><Type>1</Type></MultiFunc>
  <MODEL>
    <Model_Info type="2">Varnex V7200 Series</Model_Info>
    <Model_Info type="2">Varnex V7300 Series</Model_Info>
  </MODEL>
  <USB>)" + usb + R"(</USB>
  <FaxName><FaxModel ID="Varnex V7200 Series">Varnex V7200 Fax</FaxModel></FaxName>
  <FaxInfData><Inf_Data>VX7200_FAX</Inf_Data></FaxInfData>
  <InfInfo><Inf_Data>VX7200_INSTALL</Inf_Data></InfInfo>
  <ScannerOem><oem_data ID="VxScan">VX7300_SCAN</oem_data></ScannerOem>
  <ScannerHID><ScannerInfo ID="Varnex V7300 Series">PID_7300</ScannerInfo></ScannerHID>
  <CreateFolder>
    <Folder><Dir>Varnex V7200-V7300 Series</Dir></Folder>
    <uidat>Varnex\vx7200\ui.dat</uidat>
    <faxdat>Varnex\vx7200\fax.dat</faxdat>
  </CreateFolder>
</SERTUP_INFO>
)";
}

// Used as the suffix of the parameterised tests' names as well as in traces, so the text must stay
// unique per program and hold only letters, digits or underscores, as GoogleTest requires.
const char* Name(UninstallProgram program) {
  return program == UninstallProgram::Installer ? "Installer" : "Standalone";
}

// A queue counts as present when the spooler can open it by name. The name is copied first because
// OpenPrinterW takes a writable string.
bool PrinterExists(const char16_t* name) {
  std::u16string text = name;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(text.data(), &printer, nullptr)) return false;
  ClosePrinter(printer);
  return true;
}

// The parameter reaches a test in two places: Run puts it into the choices, and Check uses it to
// pick the expected column. SetUp lays out the same machine for both programs, so a difference in
// the result comes from the program.
class Programs : public UninstallTest, public ::testing::WithParamInterface<UninstallProgram> {
 protected:
  // A failed ASSERT here leaves SetUp at once, and GoogleTest then skips the test body, so no
  // uninstall runs on a half-built machine.
  void SetUp() override {
    UninstallTest::SetUp();
    plat::SetMachineSetting("os.minor", "2");  // Windows 8: the USB devices are uninstalled
    Load(Config());

    // Printer and fax queues on ports of the machine.
    for (const char16_t* port : {u"C:\\p.prn", u"C:\\f.prn", u"C:\\s.prn"}) ASSERT_TRUE(plat::AddTestLocalPort(port));
    // Drivers and ports come before the queues, since each queue below names one of both. The
    // three drivers share one file name because the tests tell them apart by driver name.
    for (const char16_t* driver : {u"Varnex V7200 Series", u"Varnex V7200 Fax", u"Varnex V7300 Series"})
      ASSERT_TRUE(plat::AddTestDriver({driver, u"vxdr.dll", {}, {}, {}, {}}));
    ASSERT_TRUE(plat::AddTestPrinter(u"Varnex V7200 Series", u"Varnex V7200 Series", u"C:\\p.prn"));
    ASSERT_TRUE(plat::AddTestPrinter(u"Varnex V7200 Fax", u"Varnex V7200 Fax", u"C:\\f.prn"));
    ASSERT_TRUE(plat::AddTestPrinter(u"Varnex V7300 Series", u"Varnex V7300 Series", u"C:\\s.prn"));

    // The printer, fax and scanner packages in the INF folder; a scanner package of the other
    // section name.
    WriteDriveFile("Windows/inf/oem1.inf", "[Helvard]\nVarnex V7200 Series = VX7200_INSTALL\n");
    // This file and oem6.inf hold the same model line and differ in the section name alone, so
    // their opposite fates in UninstallAll can be put down to the section name.
    WriteDriveFile("Windows/inf/oem3.inf", "[Varnex.NTx86]\nVxScan = VX7300_SCAN\n");
    // VX7200_FAX is the value under FaxInfData in the configuration, as VX7200_INSTALL in oem1.inf
    // is the one under InfInfo. The installer removes both packages, the stand-alone program just
    // the printer's.
    WriteDriveFile("Windows/inf/oem5.inf", "[Helvard]\nVarnex V7200 Fax = VX7200_FAX\n");
    WriteDriveFile("Windows/inf/oem6.inf", "[Helvard.NTx86]\nVxScan = VX7300_SCAN\n");

    // A V7200 known from the fifteenth USB row, a V7300 whose printing function only the
    // sixteenth row knows.
    v7300_.serial = u"VX0002";
    v7300_.portNumber = 2;
    // PID_7300 stands in the configuration under ScannerHID but in no USB row. The whole USB
    // device can therefore be found as a scanner, while the USB table knows no more than its
    // printing function.
    v7300_.productId = 0x7300;
    v7300_.printerId = u"USBPRINT\\VarnexV7300_series5A11";
    ASSERT_TRUE(plat::devices::AddUsbPrinter(v7200_));
    ASSERT_TRUE(plat::devices::AddUsbPrinter(v7300_));

    // The Start-menu group, the uninstall entries, the desktop scan shortcut, the settings files.
    WCHAR common[MAX_PATH] = {};
    // The folder is asked for rather than written out, and recorded under Shell Folders below, so
    // the shortcuts and the registry agree on where the common programs are.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, common), S_OK);
    WriteKey(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
             {{u"Common Programs", common}});
    std::string group = Relative(common) + "/Varnex V7200-V7300 Series";
    for (const char* model : {"Varnex V7200 Series", "Varnex V7300 Series"}) {
      // Both models get a shortcut and an uninstall entry, so that removing one driver's printer
      // can be seen to spare the other model's entry.
      WriteDriveFile(group + "/" + model + "/Uninstall.lnk", "L");
      WriteKey(HKEY_LOCAL_MACHINE, kUninstallKey + plat::FromUtf8(model), {{u"DisplayName", plat::FromUtf8(model)}});
    }
    group7300_ = group + "/Varnex V7300 Series/Uninstall.lnk";
    WCHAR desktop[MAX_PATH] = {}, tool[1024] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop), S_OK);
    // The shortcut's name starts with resource string 243, read at run time, so the test follows
    // the resource instead of repeating its text. With a text T the file is "T Varnex V7300
    // Series.lnk".
    LoadResString(243, tool);
    scanShortcut_ = Relative(desktop) + "/" + plat::ToUtf8(tool) + " Varnex V7300 Series.lnk";
    WriteDriveFile(scanShortcut_, "L");
    WCHAR appData[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData), S_OK);
    // The same path below the application data folder as the configuration's uidat and faxdat
    // entries give, with forward slashes.
    settings_ = Relative(appData) + "/Varnex/vx7200/";
    WriteDriveFile(settings_ + "ui.dat", "u");
    WriteDriveFile(settings_ + "fax.dat", "f");
  }
  // Turns a full Windows path into one relative to the test drive's root by dropping the first
  // three characters: C:\Users\Me becomes Users/Me. The path must start with a drive letter, colon
  // and backslash; substr throws for a text shorter than three characters.
  static std::string Relative(const char16_t* path) {
    std::string relative = plat::ToUtf8(path).substr(3);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return relative;
  }
  static bool Present(const std::u16string& instanceId) {
    return HasKey(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Enum\\" + instanceId);
  }
  // The worker of the program, as its progress page starts it.
  void Run(UninstallChoices& choices) {
    // The models are read here, after SetUp has loaded the configuration, and before the thread
    // starts, so the worker finds the choices complete.
    choices.program = GetParam();
    choices.models = LoadUninstallModels();
    HANDLE worker = CreateThread(nullptr, 0, UninstallThreadProc, &choices, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    // The thread works on the caller's choices through a pointer, so the wait both keeps them
    // alive long enough and makes sure the uninstall is over before the table is checked.
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
  }

  // v7200_ keeps its default values, which row fifteen matches; SetUp changes v7300_ alone.
  plat::devices::UsbPrinter v7200_, v7300_;
  std::string group7300_, scanShortcut_, settings_;
};

// One thing on the machine after the uninstall: whether it is still there, for each program.
struct Remains {
  // The question is kept as a function so that it is asked when Check runs, not when the row is
  // written. For the trace rows, "there" means that the message was captured. The two flags say
  // whether the thing is still there, so false means removed.
  const char* what;
  std::function<bool()> there;
  bool afterInstaller;
  bool afterStandalone;
};

// EXPECT rather than ASSERT lets the remaining rows be checked after a mismatch, and the row's
// text says which one failed.
void Check(const std::vector<Remains>& table, UninstallProgram program) {
  for (const auto& row : table)
    EXPECT_EQ(row.there(), program == UninstallProgram::Installer ? row.afterInstaller : row.afterStandalone)
        << row.what;
}

TEST_P(Programs, UninstallAll) {
  // The capture has to exist before Run, or the worker's messages would be missed.
  plat::DebugCapture trace;
  // uninstallAll is left at its default here, which asks for the full uninstall; the next test has
  // to switch it off.
  UninstallChoices choices;
  Run(choices);
  // A row ending in false, true is removed by the installer alone; true, false is the reverse.
  // Equal flags guard the behaviour the two programs share.
  const std::vector<Remains> table = {
      // What the programs do differently.
      {"fax settings file", [&] { return DriveFileExists(settings_ + "fax.dat"); }, false, true},
      {"fax driver package", [] { return DriveFileExists("Windows/inf/oem5.inf"); }, false, true},
      {"scanner package under [Varnex.NTx86]", [] { return DriveFileExists("Windows/inf/oem3.inf"); }, false, true},
      {"scanner package under [Helvard.NTx86]", [] { return DriveFileExists("Windows/inf/oem6.inf"); }, true, false},
      {"printing function known from the sixteenth USB row",
       [&] { return Present(plat::devices::PrinterInstanceId(v7300_)); }, false, true},
      {"printer loop's traces", [&] { return trace.Contains("uninstall printer of driver : Varnex V7200 Fax"); },
       true, false},
      {"printer loop's deletion trace", [&] { return trace.Contains(" ====  DeletePrinter..... ==== "); }, true, false},
      // What they do alike.
      {"driver UI settings file", [&] { return DriveFileExists(settings_ + "ui.dat"); }, false, false},
      {"printer package, found by the configuration's own values",
       [] { return DriveFileExists("Windows/inf/oem1.inf"); }, false, false},
      {"printer known from the fifteenth USB row", [&] { return Present(plat::devices::UsbInstanceId(v7200_)); },
       false, false},
      {"fax queue", [] { return PrinterExists(u"Varnex V7200 Fax"); }, false, false},
      {"program group of a model", [&] { return DriveFileExists(group7300_); }, false, false},
      {"uninstall entry of a model", [] { return HasKey(HKEY_LOCAL_MACHINE, kUninstallKey + std::u16string(u"Varnex V7300 Series")); },
       false, false},
  };
  Check(table, GetParam());
}

TEST_P(Programs, UninstallTheLastPrinterOfADriver) {
  UninstallChoices choices;
  choices.uninstallAll = FALSE;
  // The limits are buffer sizes in characters and include the terminator, so longer names would be
  // cut at 259 and 255 characters.
  lstrcpynW(choices.selectedPrinter, u"Varnex V7300 Series", 260);
  lstrcpynW(choices.selectedDriver, u"Varnex V7300 Series", 256);
  // A count of one says that no other queue uses the driver. It is the caller's statement, and it
  // is what makes the scanner device go along with the queue.
  choices.printersWithSameDriver = 1;
  Run(choices);
  // Both programs take the queue, its device and the scan shortcut. Just the installer also clears
  // the driver's program group and uninstall entry, and neither touches the V7200's entry.
  const std::vector<Remains> table = {
      {"program group of the driver", [&] { return DriveFileExists(group7300_); }, false, true},
      {"uninstall entry of the driver",
       [] { return HasKey(HKEY_LOCAL_MACHINE, kUninstallKey + std::u16string(u"Varnex V7300 Series")); }, false, true},
      {"queue", [] { return PrinterExists(u"Varnex V7300 Series"); }, false, false},
      {"scanner device", [&] { return Present(plat::devices::UsbInstanceId(v7300_)); }, false, false},
      {"desktop scan shortcut", [&] { return DriveFileExists(scanShortcut_); }, false, false},
      {"the other driver's uninstall entry",
       [] { return HasKey(HKEY_LOCAL_MACHINE, kUninstallKey + std::u16string(u"Varnex V7200 Series")); }, true, true},
  };
  Check(table, GetParam());
}

// The last argument supplies readable names such as Both/Programs.UninstallAll/Installer in place
// of numbered ones.
INSTANTIATE_TEST_SUITE_P(Both, Programs, ::testing::Values(UninstallProgram::Installer, UninstallProgram::Standalone),
                         [](const auto& info) { return std::string(Name(info.param)); });

// Calls the USB step directly, without the worker, so that no other uninstall step can hide which
// rows a program reads.
TEST_F(UninstallTest, EachProgramKnowsItsRowsOfTheUsbTable) {
  Load(Config());
  plat::devices::UsbPrinter v7200, v7300;
  v7300.serial = u"VX0002";
  v7300.productId = 0x7300;
  v7300.printerId = u"USBPRINT\\VarnexV7300_series5A11";
  auto present = [](const std::u16string& id) { return HasKey(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Enum\\" + id); };
  struct Case {
    UninstallProgram program;
    bool fifteenthRowDeviceStays, sixteenthRowDeviceStays;
  } cases[] = {
      {UninstallProgram::Installer, false, false},
      {UninstallProgram::Standalone, false, true},
  };
  // The devices are added again for each program because the pass before has removed some of them.
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.program));
    ASSERT_TRUE(plat::devices::AddUsbPrinter(v7200));
    ASSERT_TRUE(plat::devices::AddUsbPrinter(v7300));
    // The result is 1 for both programs, though the installer takes two device entries here and
    // the stand-alone program one, so it cannot be read as a count of removed devices.
    EXPECT_EQ(UninstallUsbDevices(c.program), 1);
    EXPECT_EQ(present(plat::devices::UsbInstanceId(v7200)), c.fifteenthRowDeviceStays);
    EXPECT_EQ(present(plat::devices::PrinterInstanceId(v7300)), c.sixteenthRowDeviceStays);
    EXPECT_TRUE(present(plat::devices::UsbInstanceId(v7300)));  // known from no row
  }
}

// ---- The spooler around the marking of the models' devices ----

void AddService(const std::u16string& name, const char16_t* dependsOn) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (u"SYSTEM\\CurrentControlSet\\Services\\" + name).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // A service of demand start does not come up by itself, so its state in the test changes only
  // when something starts or stops it.
  DWORD type = SERVICE_WIN32_OWN_PROCESS, start = SERVICE_DEMAND_START;
  RegSetValueExW(key, u"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), sizeof type);
  RegSetValueExW(key, u"Start", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&start), sizeof start);
  // A REG_MULTI_SZ ends each string with a null and the list with one more. For "Spooler" that is
  // 7 + 2 = 9 characters, written as 18 bytes.
  std::u16string multi = std::u16string(dependsOn) + u'\0' + u'\0';
  RegSetValueExW(key, u"DependOnService", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()),
                 static_cast<DWORD>(multi.size() * 2));
  RegCloseKey(key);
}

// The status starts zeroed, so a service that cannot be queried gives 0, which is none of the
// SERVICE_ state values.
DWORD State(const char16_t* name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenServiceW(manager, name, SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  QueryServiceStatus(service, &status);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return status.dwCurrentState;
}

// Windows refuses to stop a service while others that depend on it run, so a caller must stop the
// dependents first. The state is checked straight after the request, with no waiting.
void Stop(const char16_t* name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceW(manager, name, SERVICE_ALL_ACCESS);
  SERVICE_STATUS status{};
  ControlService(service, SERVICE_CONTROL_STOP, &status);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  ASSERT_EQ(State(name), static_cast<DWORD>(SERVICE_STOPPED)) << plat::ToUtf8(name);
}

TEST_F(UninstallTest, OnlyTheInstallerStopsAndStartsTheSpoolerToMarkTheDevices) {
  Load(Config());
  plat::devices::UsbPrinter printer;
  printer.printerId = u"USBPRINT\\VarnexV7200_series";  // the id the model's name gives
  ASSERT_TRUE(plat::devices::AddUsbPrinter(printer));
  AddService(u"vxspooldep", u"Spooler");
  const std::vector<ModelRecord> models = LoadUninstallModels();
  struct Case {
    UninstallProgram program;
    bool dependentRunning;  // before; the spooler stopped when not
    DWORD spoolerAfter, dependentAfter;
  } cases[] = {
      {UninstallProgram::Installer, true, SERVICE_RUNNING, SERVICE_STOPPED},
      {UninstallProgram::Standalone, true, SERVICE_RUNNING, SERVICE_RUNNING},
      {UninstallProgram::Installer, false, SERVICE_RUNNING, SERVICE_STOPPED},
      {UninstallProgram::Standalone, false, SERVICE_STOPPED, SERVICE_STOPPED},
  };
  const std::u16string device = u"SYSTEM\\CurrentControlSet\\Enum\\" + plat::devices::PrinterInstanceId(printer);
  // The service states carry over from case to case, so each pass first brings them to its own
  // starting point. The third, for example, finds the dependent still running from the second.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(Name(c.program)) + (c.dependentRunning ? ", dependent running" : ", spooler stopped"));
    if (c.dependentRunning) {
      // Starting a service makes Windows start what it depends on, so this leaves the spooler
      // running too.
      ASSERT_TRUE(StartServiceAndWait(u"vxspooldep"));
    } else {
      if (State(u"vxspooldep") != SERVICE_STOPPED) Stop(u"vxspooldep");
      Stop(u"Spooler");
    }
    // The flag set by the previous case is wiped first; otherwise the check below could pass on an
    // old mark.
    DWORD cleared = 0;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, device.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegSetValueExW(key, u"ConfigFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&cleared), sizeof cleared);

    MarkModelsForReinstall(models, c.program);

    // Zero to begin with, so a value that cannot be read fails the check.
    DWORD flags = 0, size = sizeof flags;
    RegQueryValueExW(key, u"ConfigFlags", nullptr, nullptr, reinterpret_cast<LPBYTE>(&flags), &size);
    RegCloseKey(key);
    EXPECT_EQ(flags & CONFIGFLAG_REINSTALL, static_cast<DWORD>(CONFIGFLAG_REINSTALL));
    // The installer ends with the spooler running even if it found it stopped, and leaves the
    // dependent service stopped. The stand-alone program leaves both as they were.
    EXPECT_EQ(State(u"Spooler"), c.spoolerAfter);
    EXPECT_EQ(State(u"vxspooldep"), c.dependentAfter);
  }
}

}  // namespace

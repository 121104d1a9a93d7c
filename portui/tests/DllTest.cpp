// vxtcpui.dll as the spooler's port dialogs load it from the system folder: its table, the
// language library it chooses, the configuration dialog and deletion of a port, and the add-port
// wizard cancelled or refusing an address.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/ui_test.h"
#include "platform/spooler/testing.h"
#include "portui/Xcv.h"
#include "tools/printersim/netagent.h"
#include "win/kernel.h"
#include "win/prsht.h"
#include "win/registry.h"
#include "win/spooler.h"
#include "win/user.h"

namespace {

namespace fs = std::filesystem;

// Drives the port dialog DLL on a test machine, either through the function table its export
// returns or through spooler calls such as ConfigurePortW, DeletePortW and AddPortW. The fixture
// registers a monitor and copies the DLLs into the system folder first. The calls that open a
// dialog block until it closes, so its clicks are handed to WhenIdle beforehand. Afterwards the
// tests look at the return value, the last error, the recorded message boxes and the port records
// kept by the monitor. Expected captions and messages are loaded from the language library itself,
// so they do not depend on wording.
const char16_t kMonitor[] = u"Varnex TCP MON";
// An Xcv name puts the server before the comma, and an empty server means the local machine. The
// part after XcvMonitor has to stay the same as kMonitor, under which SetUp registers the monitor.
const char16_t kMonitorXcv[] = u",XcvMonitor Varnex TCP MON";

std::u16string ItemText(HWND parent, int id) { return plat::ui::Inspect(GetDlgItem(parent, id)).text; }

// A string of a language library of the machine.
std::u16string LibraryString(const char16_t* library, UINT id) {
  std::u16string path = std::u16string(u"C:\\Windows\\System32\\") + library;
  // Loading as a data file maps the resources without running the library's code.
  HMODULE m = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  // Stays all zero when the library does not load or has no such string, so the caller then gets
  // an empty text.
  WCHAR text[512] = {};
  if (m) {
    LoadStringW(m, id, text, 512);
    FreeLibrary(m);
  }
  return text;
}

// Every test starts with the monitor registered and only the English and Arabic libraries beside
// the DLL. A test that needs another language has to copy its library in itself.
class PortUiDll : public plat::MachineTest {
 protected:
  // CancelledWizard also calls this by hand, once for each machine it makes. It must run only once
  // per machine, because copy_file without options throws when the target file already exists.
  void SetUp() override {
    plat::ui::ClearMessageBoxes();
    ASSERT_TRUE(plat::AddTestMonitor(kMonitor, "vxtcpmon.dll")) << GetLastError();
    for (const char* file : {"vxtcpui.dll", "vx7200pmenus.dll", "vx7200pmar.dll"})
      fs::copy_file(plat::PackageFile(file), plat::DriveRoot() / "Windows/System32" / file);
    fs::copy_file(plat::PackageFile("vxtcpui.ini"), plat::DriveRoot() / "Windows/vxtcpui.ini");
  }
  void TearDown() override { plat::ui::ClearMessageBoxAnswers(); }

  static void RecordLanguage(const char16_t* series, const char16_t* language) {
    HKEY h = nullptr;
    std::u16string path = std::u16string(u"Software\\") + series;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    std::u16string v = language;
    // The size is in bytes and includes the terminating null: "German" gives (6 + 1) * 2 = 14.
    RegSetValueExW(h, u"Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * 2));
    RegCloseKey(h);
  }

  // Creates the port directly at the monitor, with no dialog. The host text is also stored as the
  // IP address, which is why callers pass a dotted address.
  static void AddPort(const std::u16string& name, const std::u16string& host) {
    PORT_DATA_1 d;
    InitPortData(&d, name.c_str());
    COPY_RECORD_TEXT(d.sztHostAddress, host.c_str());
    COPY_RECORD_TEXT(d.sztIPAddress, host.c_str());
    ASSERT_EQ(VXT_CreateNetworkPort(kMonitorXcv, &d, nullptr), 0u);
  }

  // Returns null both when the DLL does not load and when the export is missing; *module tells the
  // two apart. The module is left loaded, so the table and its functions stay usable by the
  // caller.
  static PMONITORUI LoadTable(HMODULE* module) {
    *module = LoadLibraryW(u"C:\\Windows\\System32\\vxtcpui.dll");
    if (!*module) return nullptr;
    // The step through void* avoids a compiler warning about casting between unlike function
    // types.
    auto init = reinterpret_cast<PFN_InitializePrintMonitorUI>(
        reinterpret_cast<void*>(GetProcAddress(*module, "InitializePrintMonitorUI")));
    return init ? init() : nullptr;
  }

  // A null language writes no registry value, library is the one the DLL is expected to choose,
  // and rtl holds the reading-direction bits expected on its message box, 0 for none.
  void ConfigureInLanguage(const char16_t* language, const char16_t* library, UINT rtl);

  // The one visible top-level window this thread shows with the caption.
  static HWND Shown(const std::u16string& caption) { return plat::ui::WaitForWindow(u"", caption, 0); }
};

TEST_F(PortUiDll, OneTableForEveryCall) {
  HMODULE module = nullptr;
  PMONITORUI first = LoadTable(&module);
  ASSERT_NE(first, nullptr);
  auto init = reinterpret_cast<PFN_InitializePrintMonitorUI>(
      reinterpret_cast<void*>(GetProcAddress(module, "InitializePrintMonitorUI")));
  // Asking again must give the same table pointer, not a second table.
  EXPECT_EQ(init(), first);
  EXPECT_EQ(first->dwMonitorUISize, sizeof(MONITORUI));
  EXPECT_NE(first->pfnAddPortUI, nullptr);
  EXPECT_NE(first->pfnConfigurePortUI, nullptr);
  EXPECT_NE(first->pfnDeletePortUI, nullptr);
  // A parent that is no window is refused before anything is asked of the monitor.
  SetLastError(0);
  EXPECT_FALSE(first->pfnDeletePortUI(nullptr, reinterpret_cast<HWND>(0x4242), u"IP_1"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(first->pfnConfigurePortUI(nullptr, reinterpret_cast<HWND>(0x4242), u"IP_1"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(PortUiDll, WithoutItsLanguageLibraryTheDllDoesNotLoad) {
  // The recorded language calls for vx7200pmde.dll, which SetUp does not copy. The failure shows
  // up in LoadLibraryW itself, so the library is needed while the DLL loads and not first when a
  // dialog opens.
  RecordLanguage(u"Varnex V7200 Series", u"German");
  // The German library is not in the system folder.
  EXPECT_EQ(LoadLibraryW(u"C:\\Windows\\System32\\vxtcpui.dll"), nullptr);
  // With the library there, it loads.
  fs::copy_file(plat::PackageFile("vx7200pmde.dll"), plat::DriveRoot() / "Windows/System32/vx7200pmde.dll");
  // The failed load left no module behind, so this call goes through the DLL's start-up again and
  // now finds the library.
  EXPECT_NE(LoadLibraryW(u"C:\\Windows\\System32\\vxtcpui.dll"), nullptr);
}

// Each language on a machine of its own: the spooler keeps a monitor it loaded for the process.
void PortUiDll::ConfigureInLanguage(const char16_t* language, const char16_t* library, UINT rtl) {
  if (language) RecordLanguage(u"Varnex V7200N Series", language);
  AddPort(u"Desk", u"10.0.0.5");
  std::u16string caption = LibraryString(library, 1062);
  // The callback finds the dialog by its caption, so without the string there is nothing to wait
  // for.
  ASSERT_FALSE(caption.empty());
  plat::ui::ClearMessageBoxes();
  // Has to be set up before ConfigurePortW, which does not return until the dialog is closed.
  // Capturing by reference works because the callback runs inside that call, while the locals
  // still exist. An ASSERT in here leaves only the callback, not the test.
  plat::ui::WhenIdle([&] {
    HWND dlg = Shown(caption);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(ItemText(dlg, 1034), u"10.0.0.5");
    EXPECT_EQ(ItemText(dlg, 1050), u"9100");
    // Emptied so that the first OK is refused; this refusal produces the single message box
    // checked after the call.
    SetDlgItemTextW(dlg, 1050, u"");
    EXPECT_TRUE(plat::ui::ClickId(dlg, IDOK));  // no port number: the dialog stays
    EXPECT_TRUE(IsWindowVisible(dlg));
    EXPECT_TRUE(plat::ui::Type(GetDlgItem(dlg, 1050), u"9102"));
    EXPECT_TRUE(plat::ui::ClickId(dlg, IDOK));
  });
  // The spooler call takes a writable string, so the name is held in a variable rather than passed
  // as a literal.
  std::u16string port = u"Desk";
  EXPECT_TRUE(ConfigurePortW(nullptr, nullptr, port.data()));
  auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, LibraryString(library, 153));
  EXPECT_EQ(boxes[0].caption, LibraryString(library, 115));
  // Only the two reading-direction bits are compared; the icon and buttons in the style do not
  // matter here.
  EXPECT_EQ(boxes[0].style & (MB_RTLREADING | MB_RIGHT), rtl);
  PORT_DATA_1 kept{};
  HANDLE h = nullptr;
  // The record is fetched through a new handle on the port, so finding 9102 in it shows that the
  // second OK reached the monitor and did not just change the dialog.
  ASSERT_TRUE(SpoolerXcv().Open(u",XcvPort Desk", &h));
  DWORD status = 1;
  ASSERT_TRUE(XcvGetConfigInfo(SpoolerXcv(), h, u"Desk", &kept, &status));
  SpoolerXcv().Close(h);
  EXPECT_EQ(kept.dwPortNumber, 9102u);
}

TEST_F(PortUiDll, ConfigurationDialogInEnglish) { ConfigureInLanguage(nullptr, u"vx7200pmenus.dll", 0); }

TEST_F(PortUiDll, ConfigurationDialogInArabicReadsRightToLeft) {
  ConfigureInLanguage(u"Arabic", u"vx7200pmar.dll", MB_RTLREADING | MB_RIGHT);
}

TEST_F(PortUiDll, DeletionThroughTheSpooler) {
  AddPort(u"Old", u"10.0.0.5");
  std::u16string port = u"Old";
  EXPECT_TRUE(DeletePortW(nullptr, nullptr, port.data()));
  // XcvPortExists answers with an error code: 0 means that no port has the name,
  // ERROR_ALREADY_EXISTS that there is one.
  EXPECT_EQ(XcvPortExists(kMonitorXcv, u"Old"), 0u);
  // A port the monitor will not let go.
  AddPort(u"Busy", u"10.0.0.6");
  // Makes the monitor's DeletePort command fail with ERROR_BUSY. The code must come through to the
  // caller as the last error, and the port must still be there.
  ASSERT_TRUE(plat::spool::SetXcvFault(kMonitor, u"DeletePort", ERROR_BUSY));
  port = u"Busy";
  SetLastError(0);
  EXPECT_FALSE(DeletePortW(nullptr, nullptr, port.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_EQ(XcvPortExists(kMonitorXcv, u"Busy"), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

TEST_F(PortUiDll, CancelledWizard) {
  // Cancelling is reported differently by system version: 5.1 gives FALSE with ERROR_CANCELLED,
  // 5.0 gives TRUE and leaves the last error at the 0 set before the call.
  struct Case {
    const char* name;
    const char* major;
    const char* minor;
    BOOL result;
    DWORD error;
  } cases[] = {{"Windows XP", "5", "1", FALSE, ERROR_CANCELLED}, {"Windows 2000", "5", "0", TRUE, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine has neither the monitor nor the DLLs, hence the SetUp call. The version is set
    // before the DLL is loaded, so all of its code sees the same one.
    plat::TempMachine machine;
    SetUp();
    ASSERT_TRUE(plat::SetMachineSetting("os.major", c.major));
    ASSERT_TRUE(plat::SetMachineSetting("os.minor", c.minor));
    HMODULE module = nullptr;
    PMONITORUI table = LoadTable(&module);
    ASSERT_NE(table, nullptr);
    std::u16string caption = LibraryString(u"vx7200pmenus.dll", 102);
    plat::ui::WhenIdle([&] {
      HWND sheet = Shown(caption);
      ASSERT_NE(sheet, nullptr);
      EXPECT_TRUE(plat::ui::InspectSheet(sheet).wizard);
      EXPECT_TRUE(plat::ui::PressSheetButton(sheet, PSBTN_CANCEL));
    });
    // A marker that is neither null nor a real string. Finding it unchanged shows that a cancelled
    // wizard does not write to the name at all, not even a null.
    PWSTR name = reinterpret_cast<PWSTR>(0x1);
    SetLastError(0);
    EXPECT_EQ(table->pfnAddPortUI(nullptr, nullptr, kMonitor, &name), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(name, reinterpret_cast<PWSTR>(0x1));
  }
}

TEST_F(PortUiDll, WizardRefusesAnAddressThatDoesNotAnswer) {
  std::u16string caption = LibraryString(u"vx7200pmenus.dll", 102);
  plat::ui::WhenIdle([&] {
    HWND sheet = Shown(caption);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(plat::ui::PressSheetButton(sheet, PSBTN_NEXT));
    // Page indexes start at 0: Next has led from the opening page to page 1, where the address is
    // typed.
    HWND page = plat::ui::InspectSheet(sheet).pages[1];
    // The .invalid domain is reserved and never resolves, so the refusal does not depend on the
    // network.
    EXPECT_TRUE(plat::ui::Type(GetDlgItem(page, 1010), u"nowhere.invalid"));
    EXPECT_TRUE(plat::ui::PressSheetButton(sheet, PSBTN_NEXT));
    // Still on page 1, so Next was refused.
    EXPECT_EQ(plat::ui::InspectSheet(sheet).current, 1);
    // The refusal leaves the wizard open, and AddPortW would not return without this. It is also
    // why the last error is ERROR_CANCELLED and not something about the address.
    EXPECT_TRUE(plat::ui::PressSheetButton(sheet, PSBTN_CANCEL));
  });
  std::u16string monitor = kMonitor;
  SetLastError(0);
  EXPECT_FALSE(AddPortW(nullptr, nullptr, monitor.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
  auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, LibraryString(u"vx7200pmenus.dll", 156));
}

// A printer simulator on the machine's network, found by the wizard's own probe.
class PortUiDllNetwork : public PortUiDll {
 protected:
  void SetUp() override {
    PortUiDll::SetUp();
    ASSERT_TRUE(plat::SetMachineSetting("net.ipv4", "192.168.1.10/24"));
    ASSERT_TRUE(plat::SetMachineSetting("net.gateway", "192.168.1.1"));
    plat::SetClockSpeed(100);  // the wait of a printer that does not answer SNMP
  }
  void TearDown() override {
    plat::SetClockSpeed(1);
    PortUiDll::TearDown();
  }
  // The caller owns the agent and has to keep it for as long as the wizard may probe the address.
  static std::unique_ptr<printersim::NetAgent> Printer(const std::string& address, bool snmp) {
    printersim::NetOptions o;
    o.machineRoot = plat::MachineRoot();
    o.address = address;
    o.snmp = snmp;
    auto agent = std::make_unique<printersim::NetAgent>(o);
    std::string error;
    // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void.
    EXPECT_TRUE(agent->open(error)) << error;
    return agent;
  }
};

TEST_F(PortUiDllNetwork, PortAddedByAddressOfAPrinterOnTheNetwork) {
  // An identified printer takes the wizard from the address on page 1 straight to the finish page,
  // 3. Without an SNMP answer it stops at page 2 first, and the type line at the end stays empty.
  struct Case {
    const char* name;
    bool snmp;
    int pageAfterAddress;
    const char16_t* typeLine;
  } cases[] = {
      {"identified", true, 3, u"Varnex V7200N Series Raw TCP port 9100"},
      {"no SNMP answer", false, 2, u""},
  };
  HMODULE module = nullptr;
  PMONITORUI table = LoadTable(&module);
  ASSERT_NE(table, nullptr);
  std::u16string caption = LibraryString(u"vx7200pmenus.dll", 102);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string address = "192.168.1." + std::to_string(50 + n++);
    std::u16string typed(address.begin(), address.end());
    auto printer = Printer(address, c.snmp);
    plat::ui::WhenIdle([&] {
      HWND sheet = Shown(caption);
      ASSERT_NE(sheet, nullptr);
      ASSERT_TRUE(plat::ui::PressSheetButton(sheet, PSBTN_NEXT));
      HWND page = plat::ui::InspectSheet(sheet).pages[1];
      EXPECT_TRUE(plat::ui::Type(GetDlgItem(page, 1010), typed));
      ASSERT_TRUE(plat::ui::PressSheetButton(sheet, PSBTN_NEXT));
      ASSERT_EQ(plat::ui::InspectSheet(sheet).current, c.pageAfterAddress);
      // Page 2 is accepted with its preset choice, after which both cases are on the finish page.
      if (c.pageAfterAddress == 2) {
        ASSERT_TRUE(plat::ui::PressSheetButton(sheet, PSBTN_NEXT));
      }
      HWND finish = plat::ui::InspectSheet(sheet).pages[3];
      EXPECT_EQ(ItemText(finish, 1024), c.typeLine);
      EXPECT_TRUE(plat::ui::PressSheetButton(sheet, PSBTN_FINISH));
    });
    PWSTR name = nullptr;
    ASSERT_TRUE(table->pfnAddPortUI(nullptr, nullptr, kMonitor, &name)) << GetLastError();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), typed);
    // The name comes back in a global memory block that the caller has to free; the line above has
    // already copied its text for the comparison.
    GlobalFree(name);
    EXPECT_TRUE(plat::ui::MessageBoxes().empty());

    PORT_DATA_1 kept{};
    CONFIG_EX_DATA_1 keptEx{};
    HANDLE h = nullptr;
    std::u16string xcv = u",XcvPort " + typed;
    ASSERT_TRUE(SpoolerXcv().Open(xcv.c_str(), &h));
    DWORD s1 = 1, s2 = 1;
    EXPECT_TRUE(XcvGetConfigInfo(SpoolerXcv(), h, typed.c_str(), &kept, &s1));
    EXPECT_TRUE(XcvGetConfigExData(SpoolerXcv(), h, typed.c_str(), &keptEx, &s2));
    SpoolerXcv().Close(h);
    EXPECT_EQ(std::u16string(kept.sztIPAddress), typed);
    // Both cases must end with the same settings: even the printer that gave no SNMP answer gets a
    // RAW port on 9100 with SNMP enabled.
    EXPECT_EQ(kept.dwProtocol, static_cast<DWORD>(PROTOCOL_RAWTCP_TYPE));
    EXPECT_EQ(kept.dwPortNumber, 9100u);
    EXPECT_EQ(kept.dwSNMPEnabled, 1u);
    // The ping before the ARP lookup found the printer's MAC.
    EXPECT_EQ(std::u16string(keptEx.sztMacAddress), u"001B2C3D4E5F");
  }
}

}  // namespace

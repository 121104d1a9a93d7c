// The add-port wizard and the port configuration dialog driven as a user drives them, on a machine
// whose spooler has the maker's TCP/IP port monitor; the network answers through a scripted probe
// and every XcvData command the windows send is recorded on its way to the monitor.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mfc/app.h"
#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/ui_test.h"
#include "platform/spooler/testing.h"
#include "portui/ConfigDlg.h"
#include "portui/PortWizard.h"
#include "portui/WizardUi.h"
#include "portui/Xcv.h"
#include "win/kernel.h"
#include "win/spooler.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

namespace fs = std::filesystem;

// Drives the wizard and the configuration dialog through their window controls and checks the port
// that results, both as sent to the monitor and as read back from it. The PortWindows fixture
// installs the monitor, the language library and the device-type table, and holds a scripted probe
// in place of the network and a recorder between the windows and the spooler. DoModal does not
// return until its window closes, so a test queues its actions with WhenIdle first and they run
// inside the modal loop. What the windows left behind is checked after DoModal returns.
const char16_t kMonitor[] = u"Varnex TCP MON";
// The name that opens the monitor's own channel; the part after ",XcvMonitor " must equal
// kMonitor. A single port is opened with ",XcvPort " and the port's name instead.
const char16_t kMonitorXcv[] = u",XcvMonitor Varnex TCP MON";

// One command with a copy of its input, since the sender's buffer need not outlive the call.
struct Sent {
  std::u16string command;
  std::vector<BYTE> input;
};

// The spooler's channel, with what each command carried.
class RecordingXcv : public XcvApi {
 public:
  // Open and Close pass through without being recorded, so the command lists in the tests hold
  // data commands alone.
  BOOL Open(LPCWSTR name, HANDLE* handle) override { return SpoolerXcv().Open(name, handle); }
  BOOL Data(HANDLE handle, LPCWSTR command, const BYTE* input, DWORD cbInput, BYTE* output, DWORD cbOutput,
            DWORD* cbNeeded, DWORD* status) override {
    // Recorded before it is forwarded, so a command that the monitor refuses is in the list too. A
    // command without input gives an empty vector.
    sent.push_back({command, std::vector<BYTE>(input, input + cbInput)});
    return SpoolerXcv().Data(handle, command, input, cbInput, output, cbOutput, cbNeeded, status);
  }
  BOOL Close(HANDLE handle) override { return SpoolerXcv().Close(handle); }
  std::vector<std::u16string> Commands() const {
    std::vector<std::u16string> out;
    for (const Sent& s : sent) out.push_back(s.command);
    return out;
  }
  // Searches from the newest command back. The pointer leads into sent, so it holds until the next
  // command is recorded or the list is cleared. Null means the command was not sent, which is how
  // the tests show that no port was added.
  const Sent* Last(const std::u16string& command) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->command == command) return &*it;
    return nullptr;
  }
  std::vector<Sent> sent;
};

// The printers of the scripted network.
struct Printer {
  bool answersPing = true;
  std::vector<BYTE> mac;        // no ARP row when empty
  std::string identification;  // no SNMP answer when empty
};

// Answers from two maps keyed by text: names to addresses, and addresses to printers. Each call is
// logged before its answer is worked out, so calls also shows the attempts that failed, in order.
// Zero is success, and the out parameters stay as they were on failure.
class ScriptedProbe : public WizardProbe {
 public:
  int ResolveHostName(const char* name, HostAddress& out) override {
    calls.push_back(std::string("resolve ") + name);
    auto it = names.find(name);
    if (it == names.end()) return 1;
    out.Assign(HostAddress::Parse(it->second.c_str()));
    return 0;
  }
  int Ping(HostAddress& address) override {
    calls.push_back("ping " + address.text);
    // An address that was never parsed successfully gets a result of its own, before the map is
    // searched.
    if (address.kind == HOST_ADDRESS_NONE) return 3;
    auto it = printers.find(address.text);
    // An address missing from the map and a printer with answersPing false look the same to the
    // wizard.
    return it != printers.end() && it->second.answersPing ? 0 : 1;
  }
  int LookupMac(const HostAddress& address, MacAddressRecord& mac) override {
    calls.push_back("arp " + address.text);
    // The table itself cannot be read, which is an error; a table without a row for the address is
    // not, and ends in 0 below with mac unchanged.
    if (arpUnreadable) return 7;
    auto it = printers.find(address.text);
    if (it != printers.end() && !it->second.mac.empty())
      mac = MacAddressRecord(it->second.mac.data(), static_cast<int>(it->second.mac.size()));
    return 0;
  }
  int QueryIdentification(const HostAddress& address, std::string& value) override {
    calls.push_back("snmp " + address.text);
    auto it = printers.find(address.text);
    // A printer without an identification stands for one that does not speak SNMP, and gives the
    // same result as an address with no printer.
    if (it == printers.end() || it->second.identification.empty()) return 11;
    value = it->second.identification;
    return 0;
  }
  std::map<std::string, Printer> printers;
  std::map<std::string, std::string> names;
  bool arpUnreadable = false;
  // Grows over the whole test; a test that runs the wizard more than once and compares the list
  // clears it first.
  std::vector<std::string> calls;
};

// Copies a record's raw bytes, so that a comparison also covers unused text space and any padding.
// Both records must therefore have been filled completely, for instance by starting from {}.
std::vector<BYTE> Bytes(const void* p, size_t n) {
  auto b = static_cast<const BYTE*>(p);
  return std::vector<BYTE>(b, b + n);
}

std::u16string ItemText(HWND parent, int id) { return plat::ui::Inspect(GetDlgItem(parent, id)).text; }

class PortWindows : public plat::MachineTest {
 protected:
  // The files must be in the machine's Windows directories before the library is loaded and the
  // windows read the device-type table. Strings and dialogs come from the library through two
  // settings, the class library's resource handle and the wizard's language library, and both are
  // made here.
  void SetUp() override {
    ASSERT_TRUE(plat::AddTestMonitor(kMonitor, "vxtcpmon.dll")) << GetLastError();
    fs::path system = plat::DriveRoot() / "Windows/System32";
    fs::copy_file(plat::PackageFile("vx7200pmenus.dll"), system / "vx7200pmenus.dll");
    fs::copy_file(fs::path(VX_PORTUI_DATA) / "vxtcpui.ini", plat::DriveRoot() / "Windows/vxtcpui.ini");
    library_ = LoadLibraryW(u"C:\\Windows\\System32\\vx7200pmenus.dll");
    ASSERT_NE(library_, nullptr);
    AfxSetResourceHandle(library_);
    SetWizardLanguageLibrary(library_);
    plat::ui::ClearMessageBoxes();
    probe_.printers["10.0.0.5"] = {true, {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}, "MFG:Varnex;MDL:V7200N series;CMD:PJL;"};
    probe_.printers["10.0.0.6"] = {true, {}, ""};
    probe_.printers["10.0.0.7"] = {false, {}, ""};
    probe_.printers["fe80::5"] = {true, {}, "MFG:Varnex;MDL:V7200N series;"};
    probe_.printers["10.0.0.8"] = {true, {}, "MFG:Other;MDL:Laser;"};
    probe_.names["printer5"] = "10.0.0.5";
  }
  // Both settings still refer to the library, so they are moved off it before FreeLibrary. This
  // also runs when an ASSERT ended SetUp early, hence the test for a null library_.
  void TearDown() override {
    SetWizardLanguageLibrary(nullptr);
    AfxSetResourceHandle(GetModuleHandleW(nullptr));
    plat::ui::ClearMessageBoxAnswers();
    if (library_) FreeLibrary(library_);
  }

  std::u16string String(UINT id) { return LoadWizardString(id).GetString(); }

  // Runs the wizard with fn acting inside it; a wizard that fn left open is cancelled.
  INT_PTR RunWizard(PortWizardPropSheet& sheet, std::function<void(HWND)> fn) {
    // Mode, channel and monitor are set before DoModal, because the pages use them from the moment
    // the sheet runs.
    sheet.SetWizardMode();
    sheet.xcvName = kMonitorXcv;
    sheet.monitorName = kMonitor;
    sheet.xcv = &xcv_;
    // Queued before DoModal blocks, and run by its message loop. The sheet is captured by
    // reference, as it belongs to the caller and outlives the call.
    plat::ui::WhenIdle([&sheet, fn = std::move(fn)] {
      fn(sheet.m_hWnd);
      // An ASSERT that fails in fn leaves fn alone, with the wizard still open; without this
      // cancel DoModal would not return. After a Finish the window may be gone, so the handle is
      // tested first.
      if (sheet.m_hWnd && !plat::ui::InspectSheet(sheet.m_hWnd).ended)
        plat::ui::PressSheetButton(sheet.m_hWnd, PSBTN_CANCEL);
    });
    return sheet.DoModal();
  }

  // The address page reached from the welcome page, with an address and a port name typed.
  static HWND TypeAddress(HWND sheet, const std::u16string& address, const std::u16string& portName) {
    EXPECT_TRUE(plat::ui::PressSheetButton(sheet, PSBTN_NEXT));
    // The page order the tests rely on: 0 welcome, 1 address, 2 device type and custom settings, 3
    // finish.
    HWND page = plat::ui::InspectSheet(sheet).pages[1];
    EXPECT_TRUE(plat::ui::Type(GetDlgItem(page, 1010), address));
    // Typing the address wrote the port name; the user writes over it.
    EXPECT_EQ(ItemText(page, 1011), address);
    if (!portName.empty()) {
      // Emptied first, so that the typed name replaces the copied address and does not join it.
      SetDlgItemTextW(page, 1011, u"");
      EXPECT_TRUE(plat::ui::Type(GetDlgItem(page, 1011), portName));
    }
    return page;
  }

  // The monitor's records of a port, read back through the port's own channel.
  static bool ReadPort(const std::u16string& port, PORT_DATA_1* data, CONFIG_EX_DATA_1* ex) {
    std::u16string name = u",XcvPort " + port;
    HANDLE h = nullptr;
    if (!SpoolerXcv().Open(name.c_str(), &h)) return false;
    // Both statuses start as 1, so one that no call wrote counts as a failure.
    DWORD s1 = 1, s2 = 1;
    // The second record is read only if the first call succeeded; on a false result the caller's
    // records may be unfilled.
    bool ok = XcvGetConfigInfo(SpoolerXcv(), h, port.c_str(), data, &s1) &&
              XcvGetConfigExData(SpoolerXcv(), h, port.c_str(), ex, &s2) && s1 == 0 && s2 == 0;
    SpoolerXcv().Close(h);
    return ok;
  }

  HMODULE library_ = nullptr;
  RecordingXcv xcv_;
  ScriptedProbe probe_;
};

TEST_F(PortWindows, IdentifiedPrinterGetsItsDeviceTypesPortByteForByte) {
  PortWizardPropSheet sheet(u"caption", nullptr, probe_);
  INT_PTR result = RunWizard(sheet, [&](HWND h) {
    plat::ui::SheetState s = plat::ui::InspectSheet(h);
    EXPECT_EQ(s.caption, String(102));
    // There is no page before the welcome page, so Back is not offered.
    EXPECT_EQ(s.wizardButtons, static_cast<DWORD>(PSWIZB_NEXT));
    EXPECT_EQ(ItemText(s.pages[0], 1000), String(103));
    // The welcome title in the bold 16-pixel font of the pages' titles.
    LOGFONTW title{};
    // WM_GETFONT returns the control's font handle, and GetObjectW turns it into the LOGFONTW that
    // the checks read.
    GetObjectW(reinterpret_cast<HFONT>(SendDlgItemMessageW(s.pages[0], 1000, WM_GETFONT, 0, 0)), sizeof title, &title);
    EXPECT_EQ(title.lfWeight, FW_BOLD);
    // In a LOGFONTW a positive height is that of the whole character cell; a negative one would be
    // the character height.
    EXPECT_EQ(title.lfHeight, 16);
    TypeAddress(h, u"10.0.0.5", u"Office");
    ASSERT_TRUE(plat::ui::PressSheetButton(h, PSBTN_NEXT));
    s = plat::ui::InspectSheet(h);
    // From page 1 straight to page 3: an identified printer needs no device type chosen by hand.
    ASSERT_EQ(s.current, 3);
    EXPECT_EQ(s.wizardButtons, static_cast<DWORD>(PSWIZB_BACK | PSWIZB_FINISH));
    HWND finish = s.pages[3];
    EXPECT_EQ(ItemText(finish, 1020), String(158));
    EXPECT_EQ(ItemText(finish, 1021), u"RAW,Port 9100");
    EXPECT_EQ(ItemText(finish, 1022), u"10.0.0.5");
    EXPECT_EQ(ItemText(finish, 1023), u"Office");
    EXPECT_EQ(ItemText(finish, 1024), u"Varnex V7200N Series Raw TCP port 9100");
    // Back leads to the address page, which the wizard came from.
    ASSERT_TRUE(plat::ui::PressSheetButton(h, PSBTN_BACK));
    EXPECT_EQ(plat::ui::InspectSheet(h).current, 1);
    // Next runs the whole address test again, although nothing on the page changed.
    ASSERT_TRUE(plat::ui::PressSheetButton(h, PSBTN_NEXT));
    EXPECT_TRUE(plat::ui::PressSheetButton(h, PSBTN_FINISH));
  });
  EXPECT_EQ(result, ID_WIZFINISH);
  EXPECT_EQ(sheet.createResult, 0u);
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
  // Two passes through the address page, each with ping, ARP and SNMP. Keeping the first pass's
  // results would leave three calls here instead of six.
  EXPECT_EQ(probe_.calls, (std::vector<std::string>{"ping 10.0.0.5", "arp 10.0.0.5", "snmp 10.0.0.5", "ping 10.0.0.5",
                                                     "arp 10.0.0.5", "snmp 10.0.0.5"}));

  // Starts as zeros, because the comparison below covers every byte, including the fields not set
  // here.
  PORT_DATA_1 want{};
  COPY_RECORD_TEXT(want.sztPortName, u"Office");
  want.dwVersion = 1;
  want.dwProtocol = 1;
  // Written as a number, as is the 424 below, so that the size stored in the record is checked
  // against a fixed value and not against sizeof.
  want.cbSize = 964;
  COPY_RECORD_TEXT(want.sztHostAddress, u"10.0.0.5");
  COPY_RECORD_TEXT(want.sztSNMPCommunity, u"mosaic");
  COPY_RECORD_TEXT(want.sztIPAddress, u"10.0.0.5");
  want.dwPortNumber = 9100;
  want.dwSNMPEnabled = 1;  // "?" in the table, and the printer answered
  want.dwSNMPDevIndex = 1;
  // Besides the common fields it carries just the MAC address; the IPv6 fields stay zero for an
  // IPv4 port.
  CONFIG_EX_DATA_1 wantEx{};
  COPY_RECORD_TEXT(wantEx.sztPortName, u"Office");
  wantEx.dwVersion = 1;
  wantEx.cbSize = 424;
  COPY_RECORD_TEXT(wantEx.sztMacAddress, u"001B2C3D4E5F");

  ASSERT_NE(xcv_.Last(u"ConfigurePort"), nullptr);
  EXPECT_EQ(xcv_.Last(u"ConfigurePort")->input, Bytes(&want, sizeof want));
  ASSERT_NE(xcv_.Last(u"SetConfigExData"), nullptr);
  EXPECT_EQ(xcv_.Last(u"SetConfigExData")->input, Bytes(&wantEx, sizeof wantEx));
  // The name is tested before anything is created, and the port must exist before its two records
  // can be written, so the order matters as much as the commands.
  EXPECT_EQ(xcv_.Commands(), (std::vector<std::u16string>{u"PortExists", u"PortExists", u"PortExists", u"AddPort",
                                                          u"ConfigurePort", u"SetConfigExData"}));

  PORT_DATA_1 kept;
  CONFIG_EX_DATA_1 keptEx;
  // Reads through the spooler's channel directly, so this shows what the monitor stored, not what
  // was sent, and adds nothing to the recorded commands.
  ASSERT_TRUE(ReadPort(u"Office", &kept, &keptEx));
  EXPECT_EQ(Bytes(&kept, sizeof kept), Bytes(&want, sizeof want));
  EXPECT_EQ(Bytes(&keptEx, sizeof keptEx), Bytes(&wantEx, sizeof wantEx));
}

TEST_F(PortWindows, AddressPageRefusalsKeepThePage) {
  struct Case {
    const char* name;
    std::u16string address;
    std::u16string portName;  // empty: the one typing the address wrote
    bool arpUnreadable;
    UINT message;  // 0: the fixed English text of a failed port test
    DWORD portTestFault = 0;
  } cases[] = {
      {"no address", u"", u"Office", false, 152},
      {"a printer that does not answer", u"10.0.0.7", u"", false, 156},
      {"a name that does not resolve", u"nowhere", u"", false, 156},
      {"an ARP table that cannot be read", u"10.0.0.5", u"", true, 156},
      {"a taken port name", u"10.0.0.5", u"Taken", false, 157},
      {"a port test the monitor refuses", u"10.0.0.5", u"", false, 0, ERROR_ACCESS_DENIED},
  };
  {
    // Makes the port that the "a taken port name" row runs into. It goes straight to the monitor,
    // so its host needs no entry in the scripted network.
    PORT_DATA_1 d;
    InitPortData(&d, u"Taken");
    COPY_RECORD_TEXT(d.sztHostAddress, u"10.0.0.9");
    ASSERT_EQ(VXT_CreateNetworkPort(kMonitorXcv, &d, nullptr), 0u);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ui::ClearMessageBoxes();
    probe_.arpUnreadable = c.arpUnreadable;
    // Set in every pass, with 0 for no fault, so that a fault does not stay on for a later row.
    ASSERT_TRUE(plat::spool::SetXcvFault(kMonitor, u"PortExists", c.portTestFault));
    // Cleared so that the AddPort check at the end of the pass speaks for this row alone.
    xcv_.sent.clear();
    PortWizardPropSheet sheet(u"caption", nullptr, probe_);
    INT_PTR result = RunWizard(sheet, [&](HWND h) {
      // Nothing is typed for the row without an address: this Next leaves the welcome page, and
      // the one below is the one refused.
      if (c.address.empty()) {
        ASSERT_TRUE(plat::ui::PressSheetButton(h, PSBTN_NEXT));
      } else {
        TypeAddress(h, c.address, c.portName);
      }
      ASSERT_TRUE(plat::ui::PressSheetButton(h, PSBTN_NEXT));
      EXPECT_EQ(plat::ui::InspectSheet(h).current, 1);
      auto boxes = plat::ui::MessageBoxes();
      ASSERT_EQ(boxes.size(), 1u);
      if (c.message == 0) {
        EXPECT_EQ(boxes[0].text, u"An internal error ocuured.");
        // Leaves the lambda with the wizard still on the address page; RunWizard then cancels it
        // as for the other rows.
        return;
      }
      EXPECT_EQ(boxes[0].text, String(c.message));
      EXPECT_EQ(boxes[0].caption, String(115));
      EXPECT_EQ(boxes[0].style & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
      EXPECT_EQ(boxes[0].style & MB_RTLREADING, 0u);
    });
    EXPECT_EQ(result, IDCANCEL);
    // A wizard that is cancelled reports ERROR_CANCELLED, so createResult is not left looking like
    // a success.
    EXPECT_EQ(sheet.createResult, static_cast<DWORD>(ERROR_CANCELLED));
    EXPECT_EQ(xcv_.Last(u"AddPort"), nullptr);
  }
}

TEST_F(PortWindows, UnidentifiedPrinterTakesCustomSettings) {
  PortWizardPropSheet sheet(u"caption", nullptr, probe_);
  // Takes a copy of the messages shown up to the first closing of the custom settings dialog, to
  // tell them from those of its second opening.
  std::vector<plat::ui::MessageBoxRecord> inDialog;
  INT_PTR result = RunWizard(sheet, [&](HWND h) {
    TypeAddress(h, u"10.0.0.6", u"Lab");
    ASSERT_TRUE(plat::ui::PressSheetButton(h, PSBTN_NEXT));
    plat::ui::SheetState s = plat::ui::InspectSheet(h);
    // The printer answers ping but not SNMP, so the wizard stops at the page where the user
    // chooses.
    ASSERT_EQ(s.current, 2);
    HWND info = s.pages[2];
    EXPECT_EQ(plat::ui::Inspect(GetDlgItem(info, 1027)).check, BST_CHECKED);
    EXPECT_TRUE(plat::ui::Inspect(GetDlgItem(info, 1028)).enabled);
    EXPECT_EQ(plat::ui::Inspect(GetDlgItem(info, 1028)).items.size(), 9u);
    EXPECT_EQ(plat::ui::Inspect(GetDlgItem(info, 1028)).items[0], u"Varnex V7100 Series");
    // Clicking the checked box clears it and disables the device-type list, which leaves the
    // custom settings as the way on.
    EXPECT_TRUE(plat::ui::ClickId(info, 1027));
    EXPECT_FALSE(plat::ui::Inspect(GetDlgItem(info, 1028)).enabled);
    // The title and the first line are drawn without a background of their own on white.
    for (HWND page : {s.pages[1], info}) {
      // Both pages have their title in 1000; the first line is 1021 on the device-type page and
      // 1006 on the address page.
      for (int id : {1000, page == info ? 1021 : 1006}) {
        HDC dc = GetDC(page);
        // Sends the message that a static control sends its parent before drawing. The answer is
        // the background brush, and the page sets the text mode on the device context as a side
        // effect.
        auto brush = reinterpret_cast<HBRUSH>(
            SendMessageW(page, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(GetDlgItem(page, id))));
        LOGBRUSH lb{};
        // A return of the full LOGBRUSH size shows that the result really is a brush, before its
        // colour is trusted.
        EXPECT_EQ(GetObjectW(brush, sizeof lb, &lb), static_cast<int>(sizeof lb)) << id;
        EXPECT_EQ(lb.lbColor, RGB(255, 255, 255)) << id;
        EXPECT_EQ(GetBkMode(dc), TRANSPARENT) << id;
        ReleaseDC(page, dc);
      }
    }

    // The click on 1029 opens a modal dialog and does not return until it closes, so what happens
    // inside is queued before the click.
    plat::ui::WhenIdle([&] {
      HWND dlg = sheet.info.customSettings.m_hWnd;
      ASSERT_NE(dlg, nullptr);
      EXPECT_EQ(plat::ui::Inspect(dlg).text, String(1062));
      EXPECT_EQ(ItemText(dlg, 1033), u"Lab");
      EXPECT_EQ(ItemText(dlg, 1034), u"10.0.0.6");
      EXPECT_EQ(ItemText(dlg, 1050), u"9100");
      EXPECT_EQ(ItemText(dlg, 1038), u"");  // a RAW port shows no queue
      EXPECT_EQ(ItemText(dlg, 1040), u"mosaic");
      EXPECT_TRUE(plat::ui::ClickId(dlg, 1037));
      // Choosing LPR sets the port to 515 and locks the field, so no other number can go with that
      // protocol.
      EXPECT_EQ(ItemText(dlg, 1050), u"515");
      EXPECT_FALSE(plat::ui::Inspect(GetDlgItem(dlg, 1050)).enabled);
      // LPR without a queue: the dialog stays with its message.
      EXPECT_TRUE(plat::ui::ClickId(dlg, IDOK));
      EXPECT_TRUE(IsWindowVisible(dlg));
      EXPECT_TRUE(plat::ui::Type(GetDlgItem(dlg, 1038), u"PASSTHRU"));
      EXPECT_TRUE(plat::ui::ClickId(dlg, IDOK));
      // Taken after the second OK, so it holds the message about the missing queue and the one
      // from the attempt to configure the port.
      inDialog = plat::ui::MessageBoxes();
    });
    ASSERT_TRUE(plat::ui::ClickId(info, 1029));
    // Opened again, the dialog shows what its OK kept; a cancel changes nothing.
    plat::ui::WhenIdle([&] {
      HWND dlg = sheet.info.customSettings.m_hWnd;
      ASSERT_NE(dlg, nullptr);
      EXPECT_EQ(plat::ui::Inspect(GetDlgItem(dlg, 1037)).check, BST_CHECKED);
      EXPECT_EQ(ItemText(dlg, 1038), u"PASSTHRU");
      // A value that must not survive the cancel: the stored queue is checked at the end to be
      // PASSTHRU.
      SetDlgItemTextW(dlg, 1038, u"OTHER");
      EXPECT_TRUE(plat::ui::ClickId(dlg, IDCANCEL));
    });
    ASSERT_TRUE(plat::ui::ClickId(info, 1029));
    ASSERT_TRUE(plat::ui::PressSheetButton(h, PSBTN_NEXT));
    HWND finish = plat::ui::InspectSheet(h).pages[3];
    EXPECT_EQ(ItemText(finish, 1021), u"LPR,Port 515");
    // Without a device type the description is a single space.
    EXPECT_EQ(ItemText(finish, 1024), u" ");
    ASSERT_TRUE(plat::ui::PressSheetButton(h, PSBTN_BACK));
    // Back returns to page 2 here, the page this run came from, where the identified printer's run
    // went back to page 1.
    EXPECT_EQ(plat::ui::InspectSheet(h).current, 2);
    ASSERT_TRUE(plat::ui::PressSheetButton(h, PSBTN_NEXT));
    EXPECT_TRUE(plat::ui::PressSheetButton(h, PSBTN_FINISH));
  });
  EXPECT_EQ(result, ID_WIZFINISH);
  // The custom settings' OK tried the port that did not exist yet.
  ASSERT_EQ(inDialog.size(), 2u);
  EXPECT_EQ(inDialog[0].text, String(155));
  // No port named Lab exists yet, so the write fails, but the dialog still closes and keeps its
  // settings, as the second opening shows.
  EXPECT_EQ(inDialog[1].text, u"ConfigurePort Failed!");
  // The second opening tried the port through the monitor first.
  auto boxes = plat::ui::MessageBoxes();
  // The two copied above and one from the second opening; the cancel, the pages and the Finish add
  // none.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].text, u"GetConfigInfo Failed!");
  // The steps after the address page do not probe the network again.
  EXPECT_EQ(probe_.calls.back(), "snmp 10.0.0.6");

  PORT_DATA_1 kept;
  CONFIG_EX_DATA_1 keptEx;
  ASSERT_TRUE(ReadPort(u"Lab", &kept, &keptEx));
  EXPECT_EQ(kept.dwProtocol, static_cast<DWORD>(PROTOCOL_LPR_TYPE));
  EXPECT_EQ(kept.dwPortNumber, 515u);
  EXPECT_EQ(std::u16string(kept.sztQueue), u"PASSTHRU");
  EXPECT_EQ(std::u16string(kept.sztIPAddress), u"10.0.0.6");
  // The printer has no ARP row, so the MAC text is empty.
  EXPECT_EQ(keptEx.sztMacAddress[0], 0);
}

TEST_F(PortWindows, Ipv6AndHostNamePorts) {
  // The script does give fe80::5 an identification, yet its row ends on page 2, because the wizard
  // does not ask an IPv6 address for it. The resolved name is pinged twice: once after resolving,
  // and again as the first step of ping, ARP and SNMP.
  struct Case {
    const char* name;
    std::u16string typed;
    std::vector<std::string> calls;
    int page;  // after the address page
    const char16_t* ip;
    const char16_t* host;
    DWORD ipv6;
    const char16_t* exAddress;
  } cases[] = {
      {"IPv6 never asks ARP or SNMP", u"fe80::5", {"ping fe80::5"}, 2, u"", u"fe80::5", 1, u"fe80::5"},
      {"a name that resolves and answers", u"printer5",
       {"resolve printer5", "ping 10.0.0.5", "ping 10.0.0.5", "arp 10.0.0.5", "snmp 10.0.0.5"}, 3, u"10.0.0.5",
       u"printer5", 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    probe_.calls.clear();
    PortWizardPropSheet sheet(u"caption", nullptr, probe_);
    // Each row gets a port name of its own, such as "Pprinter5", so the second row does not run
    // into the first one's port.
    std::u16string port = u"P" + c.typed;
    RunWizard(sheet, [&](HWND h) {
      TypeAddress(h, c.typed, port);
      ASSERT_TRUE(plat::ui::PressSheetButton(h, PSBTN_NEXT));
      EXPECT_EQ(plat::ui::InspectSheet(h).current, c.page);
      EXPECT_EQ(probe_.calls, c.calls);
      // The page for unidentified printers takes one more Next before Finish is reached.
      if (c.page == 2) {
        ASSERT_TRUE(plat::ui::PressSheetButton(h, PSBTN_NEXT));
      }
      EXPECT_TRUE(plat::ui::PressSheetButton(h, PSBTN_FINISH));
    });
    PORT_DATA_1 kept;
    CONFIG_EX_DATA_1 keptEx;
    ASSERT_TRUE(ReadPort(port, &kept, &keptEx));
    // A typed name stays as the host, with the resolved address beside it. For IPv6 the IP field
    // stays empty, and the address goes into the host field and the second record, with dwIPv6
    // set.
    EXPECT_EQ(std::u16string(kept.sztIPAddress), c.ip);
    EXPECT_EQ(std::u16string(kept.sztHostAddress), c.host);
    EXPECT_EQ(keptEx.dwIPv6, c.ipv6);
    EXPECT_EQ(std::u16string(keptEx.sztAddress), c.exAddress);
  }
}

TEST_F(PortWindows, CancelledWizardMakesNoPort) {
  PortWizardPropSheet sheet(u"caption", nullptr, probe_);
  INT_PTR result = RunWizard(sheet, [&](HWND h) {
    TypeAddress(h, u"10.0.0.5", u"Gone");
    ASSERT_TRUE(plat::ui::PressSheetButton(h, PSBTN_NEXT));
    EXPECT_TRUE(plat::ui::PressSheetButton(h, PSBTN_CANCEL));
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(xcv_.Last(u"AddPort"), nullptr);
  // Asks the monitor as well, so the check does not rest on the recorder alone; 0 means that there
  // is no such port.
  EXPECT_EQ(XcvPortExists(kMonitorXcv, u"Gone"), 0u);
}

TEST_F(PortWindows, FailedCreationIsReported) {
  // PortExists is left working, so the wizard gets through its address page and fails at the
  // creation itself.
  ASSERT_TRUE(plat::spool::SetXcvFault(kMonitor, u"AddPort", ERROR_ACCESS_DENIED));
  PortWizardPropSheet sheet(u"caption", nullptr, probe_);
  INT_PTR result = RunWizard(sheet, [&](HWND h) {
    TypeAddress(h, u"10.0.0.5", u"Refused");
    ASSERT_TRUE(plat::ui::PressSheetButton(h, PSBTN_NEXT));
    EXPECT_TRUE(plat::ui::PressSheetButton(h, PSBTN_FINISH));
  });
  // Finish ends the wizard even when the creation failed, so the outcome has to be read from
  // createResult and not from DoModal's result.
  EXPECT_EQ(result, ID_WIZFINISH);
  EXPECT_EQ(sheet.createResult, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"An error occurred adding the port.");
}

// ---- The configuration dialog on a port that exists ------------------------------------------------

TEST_F(PortWindows, ConfigurationDialogReadsAndWritesThePort) {
  PORT_DATA_1 d;
  InitPortData(&d, u"Desk");
  COPY_RECORD_TEXT(d.sztHostAddress, u"desk-printer");
  COPY_RECORD_TEXT(d.sztIPAddress, u"10.0.0.5");
  // Port 9101 differs from the default 9100, so the dialog can show it only by having read the
  // port.
  d.dwPortNumber = 9101;
  d.dwSNMPDevIndex = 2;
  CONFIG_EX_DATA_1 e;
  InitConfigExData(&e, u"Desk");
  COPY_RECORD_TEXT(e.sztMacAddress, u"001B2C3D4E5F");
  ASSERT_EQ(VXT_CreateNetworkPort(kMonitorXcv, &d, &e), 0u);

  CConfigDlg dialog;
  dialog.SetPortName(u"Desk");
  // An existing port is opened through its own channel; this and the recorder have to be set
  // before DoModal, as the dialog reads the port when it opens.
  dialog.SetXcvName(u",XcvPort Desk");
  dialog.SetXcv(xcv_);
  plat::ui::WhenIdle([&] {
    HWND dlg = dialog.m_hWnd;
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(ItemText(dlg, 1033), u"Desk");
    EXPECT_EQ(ItemText(dlg, 1034), u"desk-printer");
    EXPECT_EQ(ItemText(dlg, 1050), u"9101");
    EXPECT_EQ(ItemText(dlg, 1041), u"2");
    EXPECT_EQ(plat::ui::Inspect(GetDlgItem(dlg, 1036)).check, BST_CHECKED);
    EXPECT_EQ(plat::ui::Inspect(GetDlgItem(dlg, 1042)).check, BST_CHECKED);
    EXPECT_TRUE(plat::ui::Inspect(GetDlgItem(dlg, 1040)).enabled);
    EXPECT_FALSE(plat::ui::Inspect(GetDlgItem(dlg, 1038)).enabled);
    // SNMP off disables its fields; an emptied community is then no error.
    EXPECT_TRUE(plat::ui::ClickId(dlg, 1042));
    EXPECT_FALSE(plat::ui::Inspect(GetDlgItem(dlg, 1040)).enabled);
    SetDlgItemTextW(dlg, 1040, u"");
    SetDlgItemTextW(dlg, 1034, u"");
    // The old host was emptied above, so the field holds the new address alone.
    EXPECT_TRUE(plat::ui::Type(GetDlgItem(dlg, 1034), u"10.0.0.9"));
    EXPECT_TRUE(plat::ui::ClickId(dlg, IDOK));
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(plat::ui::MessageBoxes().empty());
  PORT_DATA_1 kept;
  CONFIG_EX_DATA_1 keptEx;
  ASSERT_TRUE(ReadPort(u"Desk", &kept, &keptEx));
  EXPECT_EQ(std::u16string(kept.sztHostAddress), u"10.0.0.9");
  // The new host is a numeric address, so it replaces the old IP address too.
  EXPECT_EQ(std::u16string(kept.sztIPAddress), u"10.0.0.9");
  EXPECT_EQ(kept.dwSNMPEnabled, 0u);
  // With SNMP off the emptied field is not written over the community, which keeps its earlier
  // text.
  EXPECT_EQ(std::u16string(kept.sztSNMPCommunity), u"mosaic");
  EXPECT_EQ(kept.dwPortNumber, 9101u);
  // The MAC address is not on the dialog, and the record read at opening is written back with it.
  EXPECT_EQ(std::u16string(keptEx.sztMacAddress), u"001B2C3D4E5F");
  // Two reads when the dialog opens and two writes on OK; the name of an existing port is not
  // tested again.
  EXPECT_EQ(xcv_.Commands(), (std::vector<std::u16string>{u"GetConfigInfo", u"GetConfigExData", u"ConfigurePort",
                                                          u"SetConfigExData"}));
}

TEST_F(PortWindows, ConfigurationDialogOfAnUnknownPortShowsDefaults) {
  CConfigDlg dialog;
  dialog.SetPortName(u"Nowhere");
  // There is no port of this name to open, so the request goes through the monitor's channel,
  // which opens although the port is unknown.
  dialog.SetXcvName(u",XcvMonitor Varnex TCP MON");
  plat::ui::WhenIdle([&] {
    HWND dlg = dialog.m_hWnd;
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(ItemText(dlg, 1033), u"Nowhere");
    EXPECT_EQ(ItemText(dlg, 1050), u"9100");
    EXPECT_EQ(ItemText(dlg, 1040), u"mosaic");
    EXPECT_TRUE(plat::ui::ClickId(dlg, IDCANCEL));
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  auto boxes = plat::ui::MessageBoxes();
  // The failed read gives one message, and the dialog still opens with the default values.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"GetConfigInfo Failed!");
}

}  // namespace

namespace {

TEST_F(PortWindows, WizardStringsComeFromTheLanguageLibraryThenTheResourceModule) {
  std::u16string caption = String(102);
  EXPECT_FALSE(caption.empty());
  // An unknown id gives an empty string, not an error.
  EXPECT_TRUE(String(9999).empty());
  // Without the language library the class library's resource module still has the string.
  SetWizardLanguageLibrary(nullptr);
  // SetUp also made the library the class library's resource module, so the second place searched
  // has the same string.
  EXPECT_EQ(String(102), caption);
  AfxSetResourceHandle(GetModuleHandleW(nullptr));
  // With the resource module moved to the program itself, neither place leads to the library any
  // more, and the string is empty.
  EXPECT_TRUE(String(102).empty());
}

}  // namespace

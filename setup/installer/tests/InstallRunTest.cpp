// The install wizard's frame run modally in the test's thread over the package's own media (the
// test program lies in the machine's System32 folder, so the media are laid out there): the first
// page by the attached printers, the frame's rules and checks, the network search leading to the
// printer list, the install page's worker and its progress, the completion page that ends the
// wizard, and a USB install and a network install that print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mfc/all.h"
#include "plat/clock.h"
#include "plat/devices.h"
#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/process.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "plat/ui_test.h"
#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupUtil.h"
#include "setup/installer/ConnectionPage.h"
#include "setup/installer/InstallComplete.h"
#include "setup/installer/InstallPage.h"
#include "setup/installer/MainManage.h"
#include "setup/installer/NetPrintInfo.h"
#include "setup/installer/OnlyUsbPage.h"
#include "tools/printersim/server.h"
#include "tools/road/road.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/shell.h"
#include "win/spooler.h"
#include "win/user.h"

namespace {

namespace fs = std::filesystem;
namespace ui = plat::ui;

// The frames below store these names as the chosen model: this one for the USB install, the next
// for the network install.
constexpr const char16_t* kModel = u"Varnex V7200 Series";
constexpr const char16_t* kNetModel = u"Varnex V7200N Series";

// The frame as the page before the install page leaves it: the model and the connection chosen and
// the state set to installing. It records the progress messages posted to its pages.
class InstallingFrame : public CDlg_MainManage {
 public:
  // Install lets the worker run to its end, InstallAndFail adds a failure message to the install
  // page's queue, and Complete goes straight to the completion page without creating an install
  // page.
  enum class Start { Install, InstallAndFail, Complete };
  explicit InstallingFrame(Start start) : CDlg_MainManage(nullptr, u"English"), start_(start) {}

  // This calls CDialog's version and not the direct base's, so the frame's own choice of a first
  // page is skipped. Whatever the install page needs from that start, such as the folder, the
  // language suffix, the models and the port, has to be filled in here.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFilesFolder);
    LoadLanguageSuffix();
    ConfigRowList rows;
    QueryConfigRows(u"/SERTUP_INFO/MODEL/Model_Info", "type", rows);
    for (const ConfigRow& row : rows) {
      ModelRecord model{};
      StringCchCopyW(model.type, 256, row.value);
      StringCchCopyW(model.name, 256, row.text);
      models.push_back(model);
    }
    StringCchCopyW(chosenModel, 260, kModel);
    StringCchCopyW(usbPort, 260, u"USB001");
    connection = kConnectionUsb;
    // installPage stays null on this path, which is why the message filter below tests it before
    // use.
    if (start_ == Start::Complete) {
      state = kWizardComplete;
      ShowCompletePage();
      return TRUE;
    }
    state = kWizardInstalling;
    ShowInstallPage();
    // The handle is kept because the window is gone once DoModal returns, and the tests compare it
    // with the owner of a message box afterwards.
    pageWindow = installPage->m_hWnd;
    // While it installs, closing does nothing and asks nothing.
    SendMessage(WM_CLOSE);
    // The close was sent and not posted, so it has been handled by now, and a surviving window
    // with no recorded box means that it was ignored.
    closeIgnored = IsWindow(m_hWnd) && ui::MessageBoxes().empty();
    closeGreyed = (::GetMenuState(::GetSystemMenu(m_hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) != 0;
    // Posting leaves the message in the queue until the modal loop runs, so the failure arrives as
    // one from the worker would, and not inside OnInitDialog.
    if (start_ == Start::InstallAndFail) installPage->PostMessage(WM_SETUP_PROGRESS, SETUP_PROGRESS_FAILED, 0);
    return TRUE;
  }
  // The loop calls this for queued messages before they are dispatched, so what is recorded is the
  // state before the message takes effect. Messages sent directly to a window do not come through
  // here.
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_SETUP_PROGRESS && installPage && msg->hwnd == installPage->m_hWnd)
      progress.emplace_back(msg->wParam, msg->lParam);
    if (installPage && (msg->message == WM_TIMER || msg->message == WM_SETUP_PROGRESS) && msg->hwnd == installPage->m_hWnd)
      bar.push_back(ui::InspectProgress(ui::FindControl(installPage->m_hWnd, 1028)));
    // What shows when the completion page's timer comes.
    if (msg->message == WM_TIMER && completePage && msg->hwnd == completePage->m_hWnd) {
      // The text and the visibility are read now because this timer can end the wizard, after
      // which there are no windows left to inspect.
      completeText = ui::Inspect(ui::FindControl(completePage->m_hWnd, 1043)).text;
      completeShown = completePage->IsWindowVisible() && !installPage->IsWindowVisible();
    }
    // The base filter must still run for each message, since the frame also acts on messages here,
    // such as the one that starts the network search.
    return CDlg_MainManage::PreTranslateMessage(msg);
  }

  std::vector<std::pair<WPARAM, LPARAM>> progress;
  std::vector<ui::ProgressInfo> bar;  // the bar as each progress or timer message found it
  std::u16string completeText;
  bool completeShown = false;
  bool closeIgnored = false;
  bool closeGreyed = false;
  HWND pageWindow = nullptr;

 private:
  Start start_;
};

class InstallRun : public plat::MachineTest {
 protected:
  void SetUp() override {
    // The machine's clock runs a hundred times faster, so the wizard's timers and pauses cost the
    // tests little real time.
    plat::SetMachineSetting("clock.speed", "100");
    // The media beside the program: every staged file, the big ones linked rather than copied.
    const fs::path media = plat::BuildDir() / "package";
    const fs::path program = *plat::HostPath(u"C:\\Windows\\System32");
    // The iterator yields a folder before its contents, so each link finds its parent folder
    // already made. Files that System32 already holds are left as they are.
    for (const auto& entry : fs::recursive_directory_iterator(media)) {
      fs::path target = program / fs::relative(entry.path(), media);
      if (entry.is_directory()) {
        fs::create_directories(target);
      } else if (!fs::exists(target)) {
        // Because this is a link, a test that removes the file from System32 takes away only the
        // link and leaves the package whole for the other tests.
        fs::create_symlink(entry.path(), target);
      }
    }
    // Recorded boxes and unused answers are shared by the whole process; leftovers would upset a
    // test that counts boxes or queues answers.
    ui::ClearMessageBoxes();
    ui::ClearMessageBoxAnswers();
  }
  void TearDown() override {
    // The resource handle and the configuration document outlive the frame. Both are reset here,
    // after the test's last use of String, so that the next frame starts without them.
    AfxSetResourceHandle(nullptr);
    SetupConfigDocument.reset();
  }
  static std::u16string String(UINT id) {
    // The buffer is zeroed, so an id that loads nothing gives an empty string.
    WCHAR text[1024] = {};
    LoadResString(id, text);
    return text;
  }
  static bool KeyExists(const std::u16string& path) {
    HKEY key = nullptr;
    // A key that exists but can't be opened for reading counts as missing too.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
};

TEST_F(InstallRun, TheWorkerInstallsFromTheMediaReportsProgressInOrderAndTheCompletionPageEndsTheWizard) {
  InstallingFrame frame(InstallingFrame::Start::Install);
  ULONGLONG started = GetTickCount64();
  // Nobody presses anything in this test, so IDOK can only come from the wizard ending itself; a
  // close by the user gives IDCANCEL.
  EXPECT_EQ(frame.DoModal(), IDOK);
  EXPECT_TRUE(frame.closeIgnored);
  EXPECT_TRUE(frame.closeGreyed);
  EXPECT_TRUE(ui::MessageBoxes().empty());
  EXPECT_EQ(frame.state, kWizardComplete);

  // Every step the worker reports, in order, and done as its last message.
  std::vector<LPARAM> steps;
  for (auto [w, l] : frame.progress)
    if (w == SETUP_PROGRESS_STEP) steps.push_back(l);
  ASSERT_FALSE(frame.progress.empty());
  // A done message that overtook a step would show here, as the last entry would then be that
  // step.
  EXPECT_EQ(frame.progress.back(), (std::pair<WPARAM, LPARAM>(SETUP_PROGRESS_DONE, 0)));
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), 3);
  EXPECT_EQ(steps.back(), 100);
  // Sorted order allows the same percentage twice but no step backwards.
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  for (LPARAM percent : {5, 10, 15, 25, 30, 95})
    EXPECT_NE(std::find(steps.begin(), steps.end(), percent), steps.end()) << percent;
  ASSERT_NE(frame.installPage, nullptr);
  // The page object belongs to the frame, which is still in scope, so its position can be read
  // although the window is gone.
  EXPECT_EQ(frame.installPage->Position(), 100);
  // The bar, 0 to 100, never moved back, whatever the timer and the steps brought.
  ASSERT_FALSE(frame.bar.empty());
  for (size_t i = 0; i < frame.bar.size(); ++i) {
    EXPECT_EQ(frame.bar[i].low, 0);
    EXPECT_EQ(frame.bar[i].high, 100);
    // The first entry has no predecessor to compare with.
    if (i) {
      EXPECT_GE(frame.bar[i].pos, frame.bar[i - 1].pos);
    }
  }

  // The completion page came in the install page's place, and ended the wizard three seconds later
  // on its own.
  ASSERT_NE(frame.completePage, nullptr);
  EXPECT_TRUE(frame.completeShown);
  EXPECT_EQ(frame.completeText, u"Installation complete.");
  // The start was taken before DoModal, so the time includes the install itself and only a lower
  // limit can be checked.
  EXPECT_GE(GetTickCount64() - started, 3000u);

  // What the steps left on the machine.
  EXPECT_TRUE(fs::exists(*plat::HostPath(u"C:\\Program Files\\Varnex V7200-V7300 Series\\x64\\vx7200dr.dll")));
  EXPECT_TRUE(fs::exists(*plat::HostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\vx7200dr.dll")));
  EXPECT_TRUE(KeyExists(u"Software\\Varnex V7200 Series"));
  EXPECT_TRUE(KeyExists(u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnex V7200 Series"));
}

TEST_F(InstallRun, AFailedCopyTellsTheUserAndEndsTheWizardInsteadOfWaiting) {
  InstallingFrame frame(InstallingFrame::Start::InstallAndFail);
  // A failed install also ends with IDOK, so the result of DoModal does not tell success from
  // failure; the box and the absent completion page do.
  EXPECT_EQ(frame.DoModal(), IDOK);
  auto boxes = ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, String(203));
  EXPECT_EQ(boxes[0].owner, frame.pageWindow);
  EXPECT_EQ(frame.completePage, nullptr);
}

TEST_F(InstallRun, TheCompletionPageClosesAtOnceOnClose) {
  // In real time, so that the close surely comes before the page's three seconds.
  ASSERT_TRUE(plat::SetClockSpeed(1));
  InstallingFrame frame(InstallingFrame::Start::Complete);
  ULONGLONG started = GetTickCount64();
  // The callback runs inside DoModal, once the loop has nothing left to do, so the page exists by
  // then. The captured frame outlives it because DoModal returns first.
  ui::WhenIdle([&] {
    EXPECT_TRUE(frame.completePage->IsWindowVisible());
    frame.PostMessage(WM_CLOSE);
  });
  // IDCANCEL tells the close apart from the page's own timer, which ends the wizard with IDOK.
  EXPECT_EQ(frame.DoModal(), IDCANCEL);
  EXPECT_LT(GetTickCount64() - started, 3000u);
  EXPECT_TRUE(ui::MessageBoxes().empty());
}

TEST_F(InstallRun, TheWorkerEndsTheInstallerWithExitCode1WhenThePrinterInfIsMissing) {
  fs::remove(*plat::HostPath(u"C:\\Windows\\System32\\vx7200.inf"));
  // The statement runs in a child process, so nothing it stores in memory, recorded boxes
  // included, reaches this test. That is why the box is checked inside the child and leaves a file
  // as its trace.
  EXPECT_EXIT(
      {
        InstallingFrame frame(InstallingFrame::Start::Install);
        // The box names the file; a wrong box ends the child with another code.
        ui::AnswerMessageBox([&](const ui::MessageBoxRecord& box) {
          bool right = box.owner == frame.pageWindow && box.text == u"vx7200.inf" + String(201) &&
                       box.caption == u"Varnex V7200-V7300 Series" && (box.style & MB_ICONWARNING);
          // _Exit ends the child at once with a code other than the expected 1, so a wrong box
          // fails the test although the installer would have exited with 1 itself.
          if (!right) std::_Exit(7);
          // The temporary stream is closed at the end of this statement, so the file is written
          // before the installer ends the process.
          std::ofstream(plat::MachineRoot() / "box-shown").put('1');
          return IDOK;
        });
        frame.DoModal();
      },
      testing::ExitedWithCode(1), "");
  // The exit code alone would also fit an installer that ended without telling the user; the file
  // proves that the box came first.
  EXPECT_TRUE(fs::exists(plat::MachineRoot() / "box-shown"));
}

// ---- The first page and the frame's rules while it shows ----------------------------------------

class FirstPage : public InstallRun {
 protected:
  // A printer of the family attached on a port (USB00n).
  void Plug(unsigned pid, unsigned port, const char16_t* serial) {
    plat::devices::UsbPrinter printer;
    printer.productId = pid;
    printer.portNumber = port;
    printer.serial = serial;
    ASSERT_TRUE(plat::devices::AddUsbPrinter(printer));
    // The printer is noted only after it was added, since a failed ASSERT returns before this
    // line, so UnplugAll removes just what is there.
    plugged_.push_back(printer);
    fs::create_directories(plat::MachineRoot() / "usb");
    char name[32];
    // The number is padded to three digits to match the port's name: port 3 gives USB003.sock.
    std::snprintf(name, sizeof name, "USB%03u.sock", port);
    std::ofstream(plat::MachineRoot() / "usb" / name).put('\0');
  }
  // This also works before anything was plugged in: the list is then empty and removing a folder
  // that does not exist is no error.
  void UnplugAll() {
    for (const auto& printer : plugged_) plat::devices::RemoveUsbPrinter(printer);
    plugged_.clear();
    fs::remove_all(plat::MachineRoot() / "usb");
  }
  std::vector<plat::devices::UsbPrinter> plugged_;
  static std::u16string SelectedModel(CDlg_MainManage& frame) {
    ui::ControlState list = ui::Inspect(ui::FindControl(frame.m_hWnd, 1010));
    // The placeholder keeps a list without a selection distinct from an entry with empty text.
    return list.selection >= 0 ? list.items[list.selection] : u"<none>";
  }
};

TEST_F(FirstPage, TheAttachedPrintersChooseThePageTheModelAndThePort) {
  struct Plugged {
    unsigned pid, port;
  };
  // With one model attached, the first printer's port is taken, even for two printers: V7200s on
  // ports 1 and 2 give USB001. Two different models leave the port empty. The USB-only page comes
  // for a single USB-only printer, so two V7100s lead to the connection page.
  struct Case {
    const char* what;
    std::vector<Plugged> printers;
    int state;
    std::u16string model;  // chosen (USB-only page) or selected (connection page); empty: not asserted
    std::u16string port;
  } cases[] = {
      {"none", {}, kWizardConnection, u"", u""},
      {"one of a USB-only model", {{0x7100, 1}}, kWizardUsbOnly, u"Varnex V7100 Series", u"USB001"},
      {"one of another model", {{0x7300, 3}}, kWizardConnection, u"Varnex V7300 Series", u"USB003"},
      {"two of one model", {{0x7200, 1}, {0x7200, 2}}, kWizardConnection, u"Varnex V7200 Series", u"USB001"},
      {"two USB-only ones", {{0x7100, 1}, {0x7100, 2}}, kWizardConnection, u"Varnex V7100 Series", u"USB001"},
      {"two models", {{0x7200, 1}, {0x7300, 2}}, kWizardConnection, u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnplugAll();
    std::u16string serial = u"S";
    // The serial grows by one character for each printer, S1 and then S11, so two printers of one
    // model in the same case stay distinct devices.
    for (const Plugged& p : c.printers) Plug(p.pid, p.port, (serial += u'1').c_str());
    CDlg_MainManage frame(nullptr, u"English");
    ui::WhenIdle([&] {
      EXPECT_EQ(frame.state, c.state);
      if (c.state == kWizardUsbOnly) {
        ASSERT_NE(frame.usbOnlyPage, nullptr);
        EXPECT_TRUE(frame.usbOnlyPage->IsWindowVisible());
        // The page that was not chosen is never created, so code that uses either pointer has to
        // test it first.
        EXPECT_EQ(frame.connectionPage, nullptr);
        EXPECT_EQ(std::u16string(frame.chosenModel), c.model);
      } else {
        ASSERT_NE(frame.connectionPage, nullptr);
        EXPECT_TRUE(frame.connectionPage->IsWindowVisible());
        if (!c.model.empty()) {
          EXPECT_EQ(SelectedModel(frame), c.model);
        }
      }
      EXPECT_EQ(std::u16string(frame.usbPort), c.port);
      EXPECT_EQ(frame.models.size(), 10u);
      EXPECT_EQ(ui::Inspect(frame.m_hWnd).text, u"Varnex V7200-V7300 Series");
      // Ending the dialog directly avoids the question that a WM_CLOSE would raise on these pages.
      frame.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(frame.DoModal(), IDCANCEL);
  }
}

TEST_F(FirstPage, APrinterPluggedInWhileTheConnectionPageShowsSelectsItsModel) {
  CDlg_MainManage frame(nullptr, u"English");
  ui::WhenIdle([&] {
    ASSERT_EQ(frame.state, kWizardConnection);
    Plug(0x7300, 4, u"P1");
    // The message is sent, so the frame has looked at the ports again when the call returns and
    // the result can be checked on the next line.
    frame.SendMessage(WM_DEVICECHANGE, 7, 0);
    EXPECT_EQ(SelectedModel(frame), u"Varnex V7300 Series");
    EXPECT_EQ(std::u16string(frame.usbPort), u"USB004");
    // Other device events change nothing.
    Plug(0x7200, 5, u"P2");
    // Now the old port's file is gone and another model waits on USB005, so a new look at the
    // ports would have something different to find. The port staying USB004 shows that this event
    // code causes none.
    fs::remove(plat::MachineRoot() / "usb" / "USB004.sock");
    frame.SendMessage(WM_DEVICECHANGE, 0x8000, 0);
    EXPECT_EQ(std::u16string(frame.usbPort), u"USB004");
    frame.EndDialog(IDCANCEL);
  });
  frame.DoModal();
}

TEST_F(FirstPage, ClosingAsksFirstAndCancelKeepsTheWizard) {
  CDlg_MainManage frame(nullptr, u"English");
  // The answers are used up in the order they are queued: the first close gets Cancel, the second
  // OK.
  ui::AnswerMessageBox(IDCANCEL);
  ui::AnswerMessageBox(IDOK);
  ui::WhenIdle([&] {
    frame.SendMessage(WM_CLOSE);
    EXPECT_TRUE(frame.IsWindowVisible());
    // The second close is posted, so the callback has returned before the wizard ends.
    frame.PostMessage(WM_CLOSE);
  });
  EXPECT_EQ(frame.DoModal(), IDCANCEL);
  auto boxes = ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, String(157));
  EXPECT_NE(boxes[0].text.find(u"Varnex V7200-V7300 Series"), std::u16string::npos);  // %Text% replaced
  EXPECT_EQ(boxes[0].caption, String(156));
  // The mask holds both flags and the expected value only one, so this checks that OK and Cancel
  // are offered and that right-to-left reading is off.
  EXPECT_EQ(boxes[0].style & (MB_OKCANCEL | MB_RTLREADING), static_cast<UINT>(MB_OKCANCEL));
}

TEST_F(FirstPage, TooLittleFreeSpaceOnTheWindowsDriveKeepsTheUserOnThePage) {
  CDlg_MainManage frame(nullptr, u"English");
  HWND window = nullptr;
  ui::WhenIdle([&] {
    window = frame.m_hWnd;
    // One byte under the limit fails and exactly 200 MiB passes. The second check must stay
    // silent, which is why a single box is expected below.
    ASSERT_TRUE(plat::SetMachineSetting("disk.c.free", std::to_string(200ull * 1024 * 1024 - 1)));
    EXPECT_FALSE(frame.CheckBeforeInstall());
    ASSERT_TRUE(plat::SetMachineSetting("disk.c.free", std::to_string(200ull * 1024 * 1024)));
    EXPECT_TRUE(frame.CheckBeforeInstall());
    frame.EndDialog(IDCANCEL);
  });
  frame.DoModal();
  auto boxes = ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"C:" + String(181));
  EXPECT_EQ(boxes[0].owner, window);
  EXPECT_EQ(boxes[0].caption, String(156));
}

TEST_F(FirstPage, AMissingPrinterInfEndsTheInstallerWithExitCode1) {
  fs::remove(*plat::HostPath(u"C:\\Windows\\System32\\vx7200.inf"));
  // CheckBeforeInstall has to end the process itself: the callback never ends the dialog, so a
  // check that merely returned would leave the child in its modal loop.
  EXPECT_EXIT(
      {
        CDlg_MainManage frame(nullptr, u"English");
        ui::WhenIdle([&] { frame.CheckBeforeInstall(); });
        frame.DoModal();
      },
      testing::ExitedWithCode(1), "");
}

// Watches a wizard from a thread timer of the test's loop until a condition holds.
struct Watch {
  // A timer procedure takes no pointer of the caller's, so the condition is kept in a static
  // member. Only one watch can therefore run at a time.
  static inline std::function<bool()> until;
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    if (until && until()) {
      // A timer set without a window gets its id from the system, and the callback receives that
      // id, so the timer can stop itself.
      KillTimer(nullptr, id);
      until = nullptr;
    }
  }
};

TEST_F(FirstPage, TheNetworkSearchMessageToAnyPageSearchesAndThenListsThePrinters) {
  CDlg_MainManage frame(nullptr, u"English");
  bool refusedWhileSearching = false, greyedWhileSearching = false;
  ui::WhenIdle([&] {
    ASSERT_NE(frame.connectionPage, nullptr);
    // Posted to a control of the page: the frame's filter sees every message of its loop.
    ::PostMessageW(ui::FindControl(frame.connectionPage->m_hWnd, 1010), WM_START_NET_SEARCH, 0, 0);
    Watch::until = [&] {
      // The search state is reached some time after the message was posted, so each tick looks
      // again; false keeps the timer running.
      if (frame.state != kWizardSearching) return false;
      EXPECT_EQ(frame.connection, kConnectionNetwork);
      EXPECT_FALSE(frame.connectionPage->IsWindowVisible());
      // On the connection page a close asks the user. During the search it must neither ask nor
      // close, so both the window and the empty list of boxes are checked.
      frame.SendMessage(WM_CLOSE);
      refusedWhileSearching = frame.IsWindowVisible() && ui::MessageBoxes().empty();
      greyedWhileSearching =
          (::GetMenuState(::GetSystemMenu(frame.m_hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) != 0;
      // A second condition takes over once the search has been seen, so reaching the list without
      // passing through the searching state never satisfies the watch.
      Watch::until = [&] {
        if (frame.state != kWizardNetList) return false;
        EXPECT_TRUE(frame.netListPage->IsWindowVisible());
        EXPECT_TRUE(frame.searchResults.empty());  // a machine with loopback alone finds nothing
        // The close command is greyed only for the search and must work again on the list page.
        EXPECT_EQ(::GetMenuState(::GetSystemMenu(frame.m_hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED, 0u);
        frame.EndDialog(IDCANCEL);
        return true;
      };
      return false;
    };
    SetTimer(nullptr, 0, 10, &Watch::Tick);
  });
  EXPECT_EQ(frame.DoModal(), IDCANCEL);
  // The flags start as false, so these checks also fail if the watch never saw the search.
  EXPECT_TRUE(refusedWhileSearching);
  EXPECT_TRUE(greyedWhileSearching);
}

TEST_F(FirstPage, OnlyArabicGetsRightToLeftMessageBoxes) {
  // With no free space each CheckDiskSpace call must show a box, which gives one to examine for
  // each language.
  ASSERT_TRUE(plat::SetMachineSetting("disk.c.free", "0"));
  struct Case {
    const char16_t* key;
    UINT flags;
  } cases[] = {{u"Arabic", MB_RTLREADING | MB_RIGHT}, {u"Hebrew", 0}, {u"English", 0}};
  // Each round clears the boxes first and drops the resource handle last, so one language's count
  // and resources don't carry over to the next. Hebrew is also written right to left, yet its
  // boxes keep the normal direction.
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.key));
    ui::ClearMessageBoxes();
    CDlg_MainManage frame(nullptr, c.key);
    EXPECT_EQ(std::u16string(frame.languageKey), c.key);
    ui::WhenIdle([&] {
      EXPECT_FALSE(frame.CheckDiskSpace());
      frame.EndDialog(IDCANCEL);
    });
    frame.DoModal();
    auto boxes = ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style & (MB_RTLREADING | MB_RIGHT), c.flags);
    AfxSetResourceHandle(nullptr);
  }
}

TEST_F(FirstPage, AfterAMoveTheFrameFitsThePrinterListPageAgainButNoOtherPage) {
  CDlg_MainManage frame(nullptr, u"English");
  // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
  auto client = [](HWND h) {
    RECT r;
    GetClientRect(h, &r);
    return std::pair<LONG, LONG>(r.right, r.bottom);
  };
  ui::WhenIdle([&] {
    RECT window;
    frame.GetWindowRect(&window);
    // On the connection page a changed size stays.
    frame.SetWindowPos(nullptr, 0, 0, 200, 150, SWP_NOZORDER | SWP_NOMOVE);
    // The size is taken after the change, so equality means that the end of the move left the new
    // size alone.
    auto before = client(frame.m_hWnd);
    frame.SendMessage(WM_EXITSIZEMOVE);
    EXPECT_EQ(client(frame.m_hWnd), before);
    // On the list page the frame takes the page's size again.
    frame.connectionPage->ShowWindow(SW_HIDE);
    // The state is set by hand to reach the list page without a search.
    frame.state = kWizardNetList;
    frame.ShowNetListPage();
    EXPECT_EQ(client(frame.m_hWnd), client(frame.netListPage->m_hWnd));
    frame.SetWindowPos(nullptr, 0, 0, 200, 150, SWP_NOZORDER | SWP_NOMOVE);
    // This makes sure that the resize really took effect; otherwise the last comparison would hold
    // even if the frame did nothing.
    EXPECT_NE(client(frame.m_hWnd), client(frame.netListPage->m_hWnd));
    frame.SendMessage(WM_EXITSIZEMOVE);
    EXPECT_EQ(client(frame.m_hWnd), client(frame.netListPage->m_hWnd));
    frame.EndDialog(IDCANCEL);
  });
  frame.DoModal();
}

TEST_F(FirstPage, EnterAndEscapeNeitherInstallNorCloseTheWizard) {
  CDlg_MainManage frame(nullptr, u"English");
  ui::WhenIdle([&] {
    HWND focus = GetFocus();
    ASSERT_NE(focus, nullptr);
    // The keys go both to the focused control and to the frame itself, as the dialog's key
    // handling could react to either target.
    for (UINT key : {VK_ESCAPE, VK_RETURN, VK_SPACE}) {
      ::PostMessageW(focus, WM_KEYDOWN, key, 1);
      ::PostMessageW(frame.m_hWnd, WM_KEYDOWN, key, 1);
    }
    // Timer messages come after the posted keys.
    Watch::until = [&] {
      // Ending with IDOK tells this apart from an Escape that closed the dialog, which would give
      // IDCANCEL. An Enter that started something would show in the state checked below.
      frame.EndDialog(IDOK);
      return true;
    };
    SetTimer(nullptr, 0, 10, &Watch::Tick);
  });
  EXPECT_EQ(frame.DoModal(), IDOK);
  EXPECT_EQ(frame.state, kWizardConnection);
  EXPECT_TRUE(ui::MessageBoxes().empty());
}

TEST_F(FirstPage, WithoutAdministratorRightsTheWizardEndsBeforeAnyPage) {
  // The user's groups no longer include the administrators.
  ASSERT_TRUE(plat::SetMachineSetting("user.groups", "Users:enabled;Everyone:enabled"));
  CDlg_MainManage frame(nullptr, u"English");
  // The refusal also returns IDOK, so only the missing pages and the single box show that the
  // wizard stopped early.
  EXPECT_EQ(frame.DoModal(), IDOK);
  EXPECT_EQ(frame.connectionPage, nullptr);
  EXPECT_EQ(frame.usbOnlyPage, nullptr);
  auto boxes = ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, String(172));
  EXPECT_EQ(boxes[0].caption, String(156));
}

// ---- A USB install that prints ------------------------------------------------------------------

TEST_F(InstallRun, AUsbInstallMakesAQueueOnThePrintersPortThatPrintsTheSampleDocument) {
  // A V7200 on USB001, played by the printer simulator.
  printersim::ServerOptions options;
  options.tcp = false;
  // The simulator works under the same machine root as the installer, so both meet at the same USB
  // port.
  options.usbRoot = plat::MachineRoot();
  options.jobs = 1;
  options.log = nullptr;
  printersim::Server printer(options);
  std::string error;
  // The port is opened before the thread starts and before the install, so the printer is already
  // there when the installer looks for it.
  ASSERT_TRUE(printer.open(error)) << error;
  std::thread serving([&] { printer.run(); });
  struct Stop {
    printersim::Server& printer;
    std::thread& serving;
    // A failed ASSERT leaves the test early, and destroying a thread that is still joinable ends
    // the whole program. The destructor stops the simulator and joins the thread on each way out.
    ~Stop() {
      printer.stop();
      if (serving.joinable()) serving.join();
    }
  } stop{printer, serving};
  plat::devices::UsbPrinter device;
  ASSERT_TRUE(plat::devices::AddUsbPrinter(device));

  InstallingFrame frame(InstallingFrame::Start::Install);
  EXPECT_EQ(frame.DoModal(), IDOK);
  EXPECT_TRUE(ui::MessageBoxes().empty());

  // The queue the install made for the attached printer.
  DWORD needed = 0, count = 0;
  // The first call has no buffer and only reports the size needed; the second fills a buffer of
  // that size.
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count));
  // The names that these records point to lie in the same buffer, so it must live as long as they
  // are read. The queue's name is copied out.
  auto* queues = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  std::u16string queue;
  for (DWORD i = 0; i < count; ++i)
    if (std::u16string_view(queues[i].pPortName) == u"USB001") queue = queues[i].pPrinterName;
  // Unlike the network test, this one passes no printer name to Print, so the queue has to carry
  // the name that the print helper knows.
  ASSERT_EQ(queue, road::kPrinterName);

  // The user logs on and prints the sample document on it; the user logs off however it ends.
  ASSERT_TRUE(plat::StartDesktopShell());
  // This guard is declared after the simulator's, so it is destroyed first: the user logs off
  // while the printer is still running.
  struct LogOff {
    ~LogOff() { road::LogOff(); }
  } logOff;
  road::PrintOptions print;
  print.data = VX_ROAD_DATA;
  ASSERT_EQ(road::Print(print), 0);
  auto records = printer.waitForJobs(1, std::chrono::minutes(3));
  EXPECT_EQ(road::WaitUntilIdle(120000), 0);
  // The job's own record is checked as well as the print call, because a successful call only
  // shows that the document was handed over, not that its pages came out.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].ok()) << records[0].summary();
  EXPECT_EQ(records[0].via, "usb");
  EXPECT_EQ(records[0].pagesPrinted, 3u);
}

// ---- A network install that prints ---------------------------------------------------------------

// The frame as the printer list page leaves it after a search: the model chosen, the network
// connection, and every printer the search found chosen.
class NetworkInstallingFrame : public CDlg_MainManage {
 public:
  NetworkInstallingFrame() : CDlg_MainManage(nullptr, u"English") {}
  // As in the frame above, CDialog's version is called to skip the frame's own first page, so the
  // fields are filled in here. No USB port is set, since the connection is the network.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFilesFolder);
    LoadLanguageSuffix();
    ConfigRowList rows;
    QueryConfigRows(u"/SERTUP_INFO/MODEL/Model_Info", "type", rows);
    for (const ConfigRow& row : rows) {
      ModelRecord model{};
      StringCchCopyW(model.type, 256, row.value);
      StringCchCopyW(model.name, 256, row.text);
      models.push_back(model);
    }
    StringCchCopyW(chosenModel, 260, kNetModel);
    connection = kConnectionNetwork;
    // The search runs here to its end, and its results are used on the next lines; the modal loop
    // has not started yet.
    SearchNetworkPrinters();
    found = searchResults;
    // Each result is turned into a chosen printer with its name and address kept, so the queue
    // made later can be compared with the name that was found.
    for (const NetPrinterRecord& r : searchResults) chosenPrinters.push_back(MakeNetPrinterRecord(r.name, r.address, u""));
    state = kWizardInstalling;
    ShowInstallPage();
    return TRUE;
  }
  std::vector<NetPrinterRecord> found;
};

TEST_F(InstallRun, ANetworkInstallOfAPrinterFoundOnTheNetworkMakesAQueueOnTheMakersMonitorThatPrints) {
  // The computer's adapter, and a V7200 at 192.168.1.50 on its network answering SLP and SNMP,
  // played by the printer simulator.
  ASSERT_TRUE(plat::SetMachineSetting("net.ipv4", "127.0.0.2/8"));
  printersim::ServerOptions options;
  options.tcpPort = 0;
  options.jobs = 1;
  options.log = nullptr;
  options.net.machineRoot = plat::MachineRoot();
  options.net.address = "192.168.1.50";
  options.net.model = "V7200N";
  // The installer's search depends on these answers; the simulated printer has to be running
  // before the frame opens.
  options.net.snmp = options.net.slp = true;
  printersim::Server printer(options);
  std::string error;
  ASSERT_TRUE(printer.open(error)) << error;
  std::thread serving([&] { printer.run(); });
  struct Stop {
    printersim::Server& printer;
    std::thread& serving;
    ~Stop() {
      printer.stop();
      if (serving.joinable()) serving.join();
    }
  } stop{printer, serving};

  NetworkInstallingFrame frame;
  EXPECT_EQ(frame.DoModal(), IDOK);
  EXPECT_TRUE(ui::MessageBoxes().empty());
  // Just one printer is simulated, so a second record would mean that the same device was listed
  // twice.
  ASSERT_EQ(frame.found.size(), 1u);
  // Found printers take the model's name with a number.
  EXPECT_EQ(std::u16string(frame.found[0].name).rfind(std::u16string(kNetModel) + u" ", 0), 0u);
  EXPECT_EQ(std::u16string(frame.found[0].address), u"192.168.1.50");
  EXPECT_EQ(frame.state, kWizardComplete);

  // The driver, and the queue on a port of the maker's monitor for the printer's address.
  DWORD needed = 0, count = 0;
  EnumPrinterDriversW(nullptr, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> drivers(needed ? needed : 1);
  ASSERT_TRUE(EnumPrinterDriversW(nullptr, nullptr, 2, drivers.data(), needed, &needed, &count));
  // Other drivers may be installed as well, so one match anywhere in the list is enough.
  bool driver = false;
  for (DWORD i = 0; i < count; ++i)
    driver = driver || std::u16string_view(reinterpret_cast<DRIVER_INFO_2W*>(drivers.data())[i].pName) == kNetModel;
  EXPECT_TRUE(driver);

  // Both values are reset because they still hold the sizes from the driver query.
  needed = count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count));
  auto* queues = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  std::u16string port, queue;
  for (DWORD i = 0; i < count; ++i)
    if (std::u16string_view(queues[i].pPortName).rfind(u"IPP_192.168.1.50", 0) == 0) {
      port = queues[i].pPortName;
      queue = queues[i].pPrinterName;
    }
  // An empty port means that no queue matched, and the checks of the monitor and the printing
  // below would have nothing to work on.
  ASSERT_FALSE(port.empty());
  // The queue takes over the name from the search, number included, and not the bare model name.
  EXPECT_EQ(queue, std::u16string(frame.found[0].name));

  needed = count = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> ports(needed ? needed : 1);
  ASSERT_TRUE(EnumPortsW(nullptr, 2, ports.data(), needed, &needed, &count));
  std::u16string monitor;
  for (DWORD i = 0; i < count; ++i) {
    const auto& p = reinterpret_cast<PORT_INFO_2W*>(ports.data())[i];
    // The pointers are tested first because a string can't be compared with or assigned from null.
    if (p.pPortName && port == p.pPortName && p.pMonitorName) monitor = p.pMonitorName;
  }
  EXPECT_EQ(monitor, u"Varnex TCP MON");

  // The user logs on and prints the sample document on it; the user logs off however it ends.
  ASSERT_TRUE(plat::StartDesktopShell());
  struct LogOff {
    ~LogOff() { road::LogOff(); }
  } logOff;
  road::PrintOptions print;
  print.data = VX_ROAD_DATA;
  // This queue is named after the search result, so Print and WaitUntilIdle must both be told
  // which one to use.
  print.printer = queue;
  ASSERT_EQ(road::Print(print), 0);
  auto records = printer.waitForJobs(1, std::chrono::minutes(3));
  EXPECT_EQ(road::WaitUntilIdle(120000, queue), 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].ok()) << records[0].summary();
  // The record tells which way the job came in, so this proves that it went over the network port
  // and not over USB.
  EXPECT_EQ(records[0].via, "tcp");
  EXPECT_EQ(records[0].pagesPrinted, 3u);
}

}  // namespace

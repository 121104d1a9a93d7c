// The status monitor's window run in the test's thread over the English language library: its
// tray icon and menu, its picture buttons, and what it does with the statuses its reader posts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "StatusMonitor/StatusMonitorDlg.h"
#include "StatusMonitor/tests/Records.h"
#include "mfc/app.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "plat/ui_test.h"
#include "shared/status/DataFile.h"
#include "shared/status/LanguageChoice.h"
#include "shared/status/Messages.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/user.h"

namespace {

namespace fs = std::filesystem;
namespace ui = plat::ui;
using namespace smtest;

class MonitorWindow : public plat::MachineTest {
 protected:
  void SetUp() override {
    fs::path system = plat::DriveRoot() / "Windows" / "System32";
    fs::path package = plat::BuildDir() / "package" / "x64";
    for (const char* file : {"vx7200smenus.dll", "vx7200smar.dll"})
      fs::copy_file(package / file, system / file, fs::copy_options::overwrite_existing);
    language_ = LoadLibraryW(u"C:\\Windows\\System32\\vx7200smenus.dll");
    ASSERT_NE(language_, nullptr);
    previous_ = AfxGetResourceHandle();
    AfxSetResourceHandle(language_);
    WNDCLASSW windowClass{};
    ASSERT_TRUE(GetClassInfoW(nullptr, u"#32770", &windowClass));
    windowClass.lpszClassName = MONITOR_WINDOW_CLASS;
    RegisterClassW(&windowClass);
    ASSERT_TRUE(CreatePipe(&read_, &write_, nullptr, 4096));
    ui::ClearShellExecutes();
    ui::ClearPopupMenus();
  }
  void TearDown() override {
    if (write_) CloseHandle(write_);
    AfxSetResourceHandle(previous_);
  }
  static std::u16string String(UINT id) {
    WCHAR text[512] = {};
    LoadStringW(AfxGetResourceHandle(), id, text, 512);
    return text;
  }
  static std::u16string Key(const char16_t* key) {
    WCHAR text[64] = {};
    GetPrivateProfileStringW(u"Varnex V7200", key, u"<absent>", text, 64, DataFilePath);
    return text;
  }
  const ui::TrayIcon* OurIcon(std::vector<ui::TrayIcon>& icons) {
    for (const auto& icon : icons)
      if (icon.processId == GetCurrentProcessId() && icon.id == 129) return &icon;
    return nullptr;
  }

  HMODULE language_ = nullptr;
  HINSTANCE previous_ = nullptr;
  HANDLE read_ = nullptr, write_ = nullptr;
};

TEST_F(MonitorWindow, TrayIconMenuAndExit) {
  // The dialog owns the library it is given and frees it; this test keeps its own reference.
  HMODULE own = LoadLibraryW(u"C:\\Windows\\System32\\vx7200smenus.dll");
  CStatusMonitorDlg dialog(read_, own);
  ui::AnswerPopupMenu([&](const ui::PopupMenuRecord& menu) -> UINT {
    std::vector<std::u16string> texts;
    for (const auto& item : menu.items)
      if (item.id) texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::u16string>{String(1121), String(1122), String(1003), String(1123)}));
    return 32774;  // Exit
  });
  ui::WhenIdle([&] {
    auto icons = ui::TrayIcons();
    const ui::TrayIcon* icon = OurIcon(icons);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->tip, String(1114));
    EXPECT_EQ(icon->callbackMessage, WM_SM_TRAYNOTIFY);
    // Zero-sized and without a taskbar button.
    RECT r;
    GetWindowRect(dialog.m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, 0);
    EXPECT_TRUE(GetWindowLongPtrW(dialog.m_hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_EQ(ui::Inspect(dialog.m_hWnd).text, String(1114));
    EXPECT_TRUE(ui::ClickTrayIcon(icon->hwnd, 129, ui::TrayClick::Right));
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ASSERT_EQ(ui::PopupMenus().size(), 1u);
  EXPECT_EQ(ui::PopupMenus()[0].answer, 32774u);
}

TEST_F(MonitorWindow, StatusesStartThePopupSwitchTheIconAndTheJobsEndClosesTheWindow) {
  ASSERT_TRUE(InitDataFilePath(TRUE));
  HMODULE own = LoadLibraryW(u"C:\\Windows\\System32\\vx7200smenus.dll");
  CStatusMonitorDlg dialog(read_, own);
  WriteAll(write_, PortName(u"USB001") + PrinterName(u"Varnex V7200") + Device(DEV_JOB_START, 1) +
                       CodeAndToner(10002, 60) + CodeAndToner(42000, 60) + Device(DEV_JOB_END, 0) + JobEnd(1));
  CloseHandle(write_);
  write_ = nullptr;
  // The reader's statuses and its end arrive as posted messages; the window ends at the last.
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  auto executes = ui::ShellExecutes();
  ASSERT_EQ(executes.size(), 1u);  // the jam, not the ready status
  EXPECT_EQ(executes[0].file, u"C:\\Windows\\System32\\vx7200sd.exe");
  EXPECT_EQ(executes[0].parameters, u"Varnex V7200");
  EXPECT_EQ(executes[0].show, SW_SHOWNORMAL);
  EXPECT_EQ(dialog.Tray().IconId(), 155u);
  // The end of the job emptied the printer's keys.
  for (const char16_t* key : {u"Status", u"ValueCode", u"ShowDlgAgain", u"RunMode", u"PortName", u"TonerRemain"})
    EXPECT_EQ(Key(key), u"") << plat::ToUtf8(key);
}

TEST_F(MonitorWindow, PictureButtonsTakeTheirBitmapsSize) {
  HMODULE own = LoadLibraryW(u"C:\\Windows\\System32\\vx7200smenus.dll");
  CStatusMonitorDlg dialog(read_, own);
  ui::WhenIdle([&] {
    HBITMAP hide = LoadBitmapW(language_, MAKEINTRESOURCEW(152));
    BITMAP info{};
    GetObjectW(hide, sizeof info, &info);
    DeleteObject(hide);
    RECT r;
    GetWindowRect(GetDlgItem(dialog.m_hWnd, 1000), &r);
    EXPECT_EQ(r.right - r.left, info.bmWidth);
    EXPECT_EQ(r.bottom - r.top, info.bmHeight);
    EXPECT_TRUE((GetWindowLongPtrW(GetDlgItem(dialog.m_hWnd, 1001), GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW);
    dialog.PostMessage(WM_SM_EXIT);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(MonitorWindow, TheRightToLeftLibraryLaysItsDialogsOutRightToLeft) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Varnex V7200 Series", 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const char16_t arabic[] = u"Arabic";
  RegSetValueExW(key, u"Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(arabic), sizeof arabic);
  RegCloseKey(key);
  WCHAR path[MAX_PATH];
  SelectLanguageDll(path);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows\\System32\\vx7200smar.dll");
  HMODULE library = LoadLibraryW(path);
  ASSERT_NE(library, nullptr);
  AfxSetResourceHandle(library);
  HMODULE own = LoadLibraryW(path);
  CStatusMonitorDlg dialog(read_, own);
  ui::WhenIdle([&] {
    EXPECT_TRUE(GetWindowLongPtrW(dialog.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
    EXPECT_EQ(ui::Inspect(dialog.m_hWnd).text, u"مراقب حالة Varnex V7200");
    dialog.PostMessage(WM_SM_EXIT);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  AfxSetResourceHandle(language_);
  FreeLibrary(library);
}

}  // namespace

namespace {

TEST_F(MonitorWindow, AboutBoxOnceAtATimeClosedByItsButton) {
  HMODULE own = LoadLibraryW(u"C:\\Windows\\System32\\vx7200smenus.dll");
  CStatusMonitorDlg dialog(read_, own);
  bool checked = false;
  ui::WhenIdle([&] {
    ui::WhenIdle([&] {
      HWND about = FindWindowW(nullptr, String(1003).c_str());
      ASSERT_NE(about, nullptr);
      EXPECT_EQ(ui::Inspect(ui::FindControl(about, 1006)).text, String(1006));
      EXPECT_EQ(ui::Inspect(ui::FindControl(about, 1007)).text, u"5.1.1.2");
      EXPECT_EQ(ui::Inspect(ui::FindControl(about, 1008)).text, String(1008));
      // A second request while it shows changes nothing.
      dialog.SendMessage(WM_COMMAND, 32773, 0);
      EXPECT_TRUE(ui::ClickId(about, 1004));
      checked = true;
      dialog.PostMessage(WM_SM_EXIT);
    });
    dialog.PostMessage(WM_COMMAND, 32773, 0);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(checked);
  EXPECT_EQ(FindWindowW(nullptr, String(1003).c_str()), nullptr);
}

}  // namespace

namespace {

TEST_F(MonitorWindow, HideCountsOnlyWhenPosted) {
  HMODULE own = LoadLibraryW(u"C:\\Windows\\System32\\vx7200smenus.dll");
  CStatusMonitorDlg dialog(read_, own);
  ui::WhenIdle([&] {
    HWND h = dialog.m_hWnd;
    ShowWindow(h, SW_SHOWNORMAL);
    // Sent, the hide message is not the window's to take.
    dialog.SendMessage(WM_SM_HIDE);
    EXPECT_TRUE(IsWindowVisible(h));
    dialog.PostMessage(WM_SM_HIDE);
    ui::WhenIdle([&, h] {
      EXPECT_FALSE(IsWindowVisible(h));
      dialog.PostMessage(WM_SM_EXIT);
    });
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

}  // namespace

namespace {

TEST_F(MonitorWindow, TheIconComesBackWhenTheShellRestarts) {
  HMODULE own = LoadLibraryW(u"C:\\Windows\\System32\\vx7200smenus.dll");
  auto dialogObject = std::make_unique<CStatusMonitorDlg>(read_, own);
  CStatusMonitorDlg& dialog = *dialogObject;
  ui::WhenIdle([&] {
    ui::RestartTaskbar();
    auto icons = ui::TrayIcons();
    EXPECT_EQ(OurIcon(icons), nullptr);
    ui::WhenIdle([&] {
      auto again = ui::TrayIcons();
      const ui::TrayIcon* icon = OurIcon(again);
      ASSERT_NE(icon, nullptr);
      EXPECT_EQ(icon->tip, String(1114));
      dialog.PostMessage(WM_SM_EXIT);
    });
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  dialogObject.reset();
  auto after = ui::TrayIcons();
  EXPECT_EQ(OurIcon(after), nullptr);  // removed with the window's object
}

}  // namespace

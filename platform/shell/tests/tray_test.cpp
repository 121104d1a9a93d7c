#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <filesystem>

#include "plat/paths.h"
#include "plat/testing.h"
#include "plat/ui_test.h"
#include "win/kernel.h"
#include "win/shell.h"

namespace {

constexpr UINT kCallback = WM_APP + 10;

struct Got {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
std::vector<Got> g_got;
bool g_readd = false;

LRESULT CALLBACK TrayOwnerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  static UINT taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
  if (msg == kCallback) g_got.push_back({msg, wp, lp});
  if (msg == taskbarCreated && g_readd) {
    // What a tray program does when the shell starts again: its icon anew.
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = h;
    d.uID = 129;
    d.uFlags = NIF_MESSAGE | NIF_TIP;
    d.uCallbackMessage = kCallback;
    lstrcpynW(d.szTip, u"again", 128);
    Shell_NotifyIconW(NIM_ADD, &d);
  }
  return DefWindowProcW(h, msg, wp, lp);
}

class Tray : public plat::MachineTest {
 protected:
  void SetUp() override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = TrayOwnerProc;
    wc.lpszClassName = u"TrayOwner";
    RegisterClassExW(&wc);
    owner_ = CreateWindowExW(0, u"TrayOwner", u"tray", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
    g_got.clear();
    g_readd = false;
  }
  void TearDown() override {
    for (const auto& i : plat::ui::TrayIcons()) {
      NOTIFYICONDATAW d{};
      d.cbSize = sizeof d;
      d.hWnd = i.hwnd;
      d.uID = i.id;
      Shell_NotifyIconW(NIM_DELETE, &d);
    }
    DestroyWindow(owner_);
  }
  NOTIFYICONDATAW Data(DWORD size, UINT flags, const char16_t* tip = u"") {
    NOTIFYICONDATAW d{};
    d.cbSize = size;
    d.hWnd = owner_;
    d.uID = 129;
    d.uFlags = flags;
    d.uCallbackMessage = kCallback;
    d.hIcon = reinterpret_cast<HICON>(static_cast<ULONG_PTR>(0x130));
    lstrcpynW(d.szTip, tip, 128);
    return d;
  }
  static void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  HWND owner_ = nullptr;
};

TEST_F(Tray, AddModifyAndDeleteKeepTheIconsState) {
  auto d = Data(sizeof(NOTIFYICONDATAW), NIF_MESSAGE | NIF_ICON | NIF_TIP, u"Status Monitor");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d));  // once per window and id
  auto icons = plat::ui::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].hwnd, owner_);
  EXPECT_EQ(icons[0].id, 129u);
  EXPECT_EQ(icons[0].callbackMessage, kCallback);
  EXPECT_EQ(icons[0].icon, d.hIcon);
  EXPECT_EQ(icons[0].tip, u"Status Monitor");

  auto m = Data(sizeof(NOTIFYICONDATAW), NIF_ICON | NIF_STATE | NIF_INFO);
  m.hIcon = reinterpret_cast<HICON>(static_cast<ULONG_PTR>(0x155));
  m.dwState = NIS_HIDDEN;
  m.dwStateMask = NIS_HIDDEN;
  lstrcpynW(m.szInfo, u"Toner low", 256);
  lstrcpynW(m.szInfoTitle, u"Office", 64);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &m));
  icons = plat::ui::TrayIcons();
  EXPECT_EQ(icons[0].icon, m.hIcon);
  EXPECT_EQ(icons[0].tip, u"Status Monitor");  // not among the flags: kept
  EXPECT_EQ(icons[0].state, static_cast<DWORD>(NIS_HIDDEN));
  EXPECT_EQ(icons[0].info, u"Toner low");
  EXPECT_EQ(icons[0].infoTitle, u"Office");
  EXPECT_FALSE(plat::ui::ClickTrayIcon(owner_, 129));  // a hidden icon cannot be clicked

  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &d));
  EXPECT_TRUE(plat::ui::TrayIcons().empty());
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &d));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &d));
}

TEST_F(Tray, TheStructuresVersionsAndBadInput) {
  // The first version carries a 64-character tip and nothing after it.
  std::u16string longTip(100, u'x');
  auto v1 = Data(NOTIFYICONDATAW_V1_SIZE, NIF_TIP | NIF_STATE, u"");
  for (int i = 0; i < 64; ++i) v1.szTip[i] = u'x';  // no terminator within the field
  v1.dwState = NIS_HIDDEN;
  v1.dwStateMask = NIS_HIDDEN;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &v1));
  auto icons = plat::ui::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].tip, std::u16string(64, u'x'));
  EXPECT_EQ(icons[0].state, 0u);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &v1));

  struct Case {
    const char* what;
    DWORD size;
    bool window;
  } bad[] = {{"unknown size", sizeof(NOTIFYICONDATAW) - 4, true},
             {"zero size", 0, true},
             {"no such window", sizeof(NOTIFYICONDATAW), false}};
  for (const auto& c : bad) {
    auto d = Data(c.size, NIF_TIP, u"x");
    if (!c.window) d.hWnd = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7777));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d)) << c.what;
  }
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, nullptr));
  EXPECT_TRUE(plat::ui::TrayIcons().empty());

  // An icon known by its GUID: another id of the same window still names the same icon.
  auto g = Data(sizeof(NOTIFYICONDATAW), NIF_GUID | NIF_TIP, u"by guid");
  g.guidItem = GUID{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &g));
  g.uID = 5;
  lstrcpynW(g.szTip, u"renamed", 128);
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &g));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &g));
  icons = plat::ui::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_TRUE(icons[0].byGuid);
  EXPECT_EQ(icons[0].tip, u"renamed");
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &g));
}

TEST_F(Tray, AClickReachesTheCallbackMessage) {
  struct Case {
    const char* what;
    UINT version;
    plat::ui::TrayClick click;
    std::vector<UINT> mouse;
  } cases[] = {
      {"left", 0, plat::ui::TrayClick::Left, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {"right", 0, plat::ui::TrayClick::Right, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
      {"double", 0, plat::ui::TrayClick::DoubleLeft, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
      {"left, version 4", NOTIFYICON_VERSION_4, plat::ui::TrayClick::Left, {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}},
  };
  for (const auto& c : cases) {
    g_got.clear();
    auto d = Data(sizeof(NOTIFYICONDATAW), NIF_MESSAGE);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
    if (c.version) {
      d.uVersion = c.version;
      ASSERT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &d));
    }
    ASSERT_TRUE(plat::ui::ClickTrayIcon(owner_, 129, c.click));
    EXPECT_TRUE(g_got.empty()) << "posted, not sent";
    Pump();
    ASSERT_EQ(g_got.size(), c.mouse.size()) << c.what;
    for (std::size_t i = 0; i < g_got.size(); ++i) {
      UINT mouse = c.version >= NOTIFYICON_VERSION_4 ? LOWORD(g_got[i].lp) : static_cast<UINT>(g_got[i].lp);
      UINT id = c.version >= NOTIFYICON_VERSION_4 ? HIWORD(g_got[i].lp) : static_cast<UINT>(g_got[i].wp);
      EXPECT_EQ(mouse, c.mouse[i]) << c.what << " " << i;
      EXPECT_EQ(id, 129u) << c.what;
    }
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &d));
  }
  EXPECT_FALSE(plat::ui::ClickTrayIcon(owner_, 129));
}

TEST_F(Tray, ProgramsAddTheirIconsAgainWhenTheTaskbarIsCreated) {
  auto d = Data(sizeof(NOTIFYICONDATAW), NIF_MESSAGE | NIF_TIP, u"first");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
  g_readd = true;
  plat::ui::RestartTaskbar();
  EXPECT_TRUE(plat::ui::TrayIcons().empty());
  Pump();
  auto icons = plat::ui::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].tip, u"again");
}

TEST_F(Tray, TheTaskbarAndTheMessageFilter) {
  APPBARDATA bar{};
  bar.cbSize = sizeof bar;
  ASSERT_TRUE(SHAppBarMessage(ABM_GETTASKBARPOS, &bar));
  EXPECT_EQ(bar.uEdge, static_cast<UINT>(ABE_BOTTOM));
  EXPECT_EQ(bar.rc.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(bar.rc.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(bar.rc.bottom - bar.rc.top, 40);
  bar.cbSize = 8;
  EXPECT_FALSE(SHAppBarMessage(ABM_GETTASKBARPOS, &bar));
  EXPECT_FALSE(SHAppBarMessage(ABM_NEW, &bar));  // no bars of a program's own

  EXPECT_TRUE(ChangeWindowMessageFilter(1026, MSGFLT_ADD));
  EXPECT_TRUE(ChangeWindowMessageFilter(1027, MSGFLT_ADD));
  EXPECT_TRUE(ChangeWindowMessageFilter(1027, MSGFLT_REMOVE));
  EXPECT_FALSE(ChangeWindowMessageFilter(1028, 7));
  EXPECT_EQ(plat::ui::AllowedMessages(), (std::vector<UINT>{1026}));
  EXPECT_TRUE(ChangeWindowMessageFilter(1026, MSGFLT_REMOVE));
}

// The icons are the machine's: a test sees the icon of a program it started and clicks it there.
TEST_F(Tray, TheIconOfAnotherProcess) {
  auto dir = plat::HostPath(u"C:\\Program Files\\Vx");
  std::filesystem::create_directories(*dir);
  std::filesystem::copy_file(std::filesystem::path(VX_SHELL_TEST_DIR) / "traychild.exe", *dir / "traychild.exe",
                             std::filesystem::copy_options::overwrite_existing);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"TrayChildReady");
  ASSERT_NE(ready, nullptr);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = u"C:\\Program Files\\Vx\\traychild.exe";
  info.nShow = SW_SHOWNORMAL;
  ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
  auto icons = plat::ui::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].processId, GetProcessId(info.hProcess));
  EXPECT_EQ(icons[0].tip, u"child");
  EXPECT_EQ(icons[0].id, 7u);
  EXPECT_TRUE(plat::ui::ClickTrayIcon(icons[0].hwnd, 7));
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  EXPECT_EQ(code, 50u);
  CloseHandle(info.hProcess);
  CloseHandle(ready);
  EXPECT_TRUE(plat::ui::TrayIcons().empty());
}

}  // namespace

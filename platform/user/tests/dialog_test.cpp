#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/user/template.h"
#include "platform/user/tests/recorder.h"
#include "plat/clock.h"
#include "plat/paths.h"
#include "plat/text.h"
#include "plat/ui_test.h"

namespace {

namespace fs = std::filesystem;
using usertest::Recorder;

constexpr int IDD_SETTINGS = 100;
constexpr int IDC_NAME = 1001, IDC_COPIES = 1002, IDC_COLLATE = 1003, IDC_LOW = 1004, IDC_HIGH = 1005,
              IDC_PAPER = 1006, IDC_NOTE = 1007, IDC_APPLY = 1008;

// What the dialog procedure of a test does and saw.
struct Script {
  std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> proc;
  std::vector<std::pair<UINT, WPARAM>> seen;  // WM_COMMAND and WM_USER-range messages
};
Script* g_script = nullptr;

INT_PTR CALLBACK ScriptProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (!g_script) return FALSE;
  if (msg == WM_COMMAND || msg == WM_TIMER || (msg >= WM_USER + 100 && msg < WM_APP)) g_script->seen.push_back({msg, wp});
  return g_script->proc ? g_script->proc(h, msg, wp, lp) : FALSE;
}

class Dialogs : public usertest::UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    plat::SetClockSpeed(1000);
    auto host = plat::HostPath(u"C:\\Program Files\\Vx Test\\uitest_dialogs.dll");
    fs::create_directories(host->parent_path());
    fs::copy_file(fs::path(VX_USER_TEST_DIR) / "uitest_dialogs.dll", *host, fs::copy_options::overwrite_existing);
    lib_ = LoadLibraryW(u"C:\\Program Files\\Vx Test\\uitest_dialogs.dll");
    ASSERT_NE(lib_, nullptr);
    g_script = &script_;
  }
  void TearDown() override {
    g_script = nullptr;
    UserTest::TearDown();
    if (lib_) FreeLibrary(lib_);
  }
  HWND Settings(HWND owner = nullptr) {
    HWND d = CreateDialogParamW(lib_, MAKEINTRESOURCEW(IDD_SETTINGS), owner, ScriptProc, 0);
    windows_.push_back(d);
    return d;
  }
  HMODULE lib_ = nullptr;
  Script script_;
};

TEST_F(Dialogs, ABuiltResourceScriptMakesTheDialogAndItsControls) {
  HWND d = Settings();
  ASSERT_NE(d, nullptr);
  WCHAR cls[16];
  GetClassNameW(d, cls, 16);
  EXPECT_EQ(std::u16string(cls), u"#32770");
  struct Case {
    int id;
    const char16_t* cls;
    const char16_t* text;
    DWORD styleBits;
  } cases[] = {
      {IDC_NOTE, u"Static", u"&Name:", SS_NOTIFY},
      {IDC_NAME, u"Edit", u"", ES_AUTOHSCROLL | WS_TABSTOP},
      {IDC_COPIES, u"Edit", u"", ES_NUMBER},
      {IDC_COLLATE, u"Button", u"&Collate", BS_AUTOCHECKBOX},
      {IDC_LOW, u"Button", u"&Low", BS_AUTORADIOBUTTON | WS_GROUP},
      {IDC_PAPER, u"ComboBox", u"", CBS_DROPDOWNLIST},
      {IDOK, u"Button", u"OK", BS_DEFPUSHBUTTON},
      {IDC_APPLY, u"Button", u"&Apply", WS_DISABLED},
  };
  for (const Case& c : cases) {
    HWND item = GetDlgItem(d, c.id);
    ASSERT_NE(item, nullptr) << c.id;
    GetClassNameW(item, cls, 16);
    EXPECT_EQ(std::u16string(cls), c.cls) << c.id;
    WCHAR text[32];
    GetWindowTextW(item, text, 32);
    EXPECT_EQ(std::u16string(text), c.text) << c.id;
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(item, GWL_STYLE)) & c.styleBits, c.styleBits) << c.id;
    EXPECT_EQ(GetParent(item), d);
  }
  EXPECT_EQ(GetDlgItem(d, 4242), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
  // 200 x 120 dialog units with base units of 6 x 13 make the client area.
  RECT rc;
  GetClientRect(d, &rc);
  EXPECT_EQ(rc.right, 300);
  EXPECT_EQ(rc.bottom, 195);
  RECT item;
  GetWindowRect(GetDlgItem(d, IDOK), &item);
  POINT o{0, 0};
  ClientToScreen(d, &o);
  EXPECT_EQ(item.left - o.x, 45);   // x 30
  EXPECT_EQ(item.top - o.y, 163);   // y 100 (162.5 rounded)
  EXPECT_EQ(item.right - item.left, 75);
  WCHAR caption[32];
  GetWindowTextW(d, caption, 32);
  EXPECT_EQ(std::u16string(caption), u"Print Settings");
  EXPECT_EQ(CreateDialogParamW(lib_, MAKEINTRESOURCEW(999), nullptr, ScriptProc, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(Dialogs, InitDialogGetsTheFirstTabStopAndItsAnswerDecidesTheFocus) {
  struct Case {
    bool answer;
    int focusedBySelf;  // 0: none
    int expected;
  } cases[] = {{true, 0, IDC_NAME}, {false, IDC_COLLATE, IDC_COLLATE}, {false, 0, 0}};
  for (const Case& c : cases) {
    HWND told = nullptr;
    script_.proc = [&](HWND h, UINT msg, WPARAM wp, LPARAM) -> INT_PTR {
      if (msg != WM_INITDIALOG) return FALSE;
      told = reinterpret_cast<HWND>(wp);
      if (c.focusedBySelf) SetFocus(GetDlgItem(h, c.focusedBySelf));
      return c.answer;
    };
    SetFocus(nullptr);
    HWND d = Settings();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(told, GetDlgItem(d, IDC_NAME));
    EXPECT_EQ(GetFocus(), c.expected ? GetDlgItem(d, c.expected) : nullptr);
    DestroyWindow(d);
  }
}

TEST_F(Dialogs, TheDialogProceduresAnswerGoesThroughMsgResult) {
  script_.proc = [](HWND h, UINT msg, WPARAM wp, LPARAM) -> INT_PTR {
    switch (msg) {
      case WM_USER + 100: SetWindowLongPtrW(h, DWLP_MSGRESULT, 42); return TRUE;
      case WM_USER + 101: SetWindowLongPtrW(h, DWLP_MSGRESULT, 42); return FALSE;  // not handled: ignored
      case WM_USER + 102: return 7;  // handled, but the result is DWLP_MSGRESULT (0)
      case WM_CTLCOLORDLG: return 0x1234;  // returned as it stands
      default: return FALSE;
    }
  };
  HWND d = Settings();
  EXPECT_EQ(SendMessageW(d, WM_USER + 100, 0, 0), 42);
  EXPECT_EQ(SendMessageW(d, WM_USER + 101, 0, 0), 0);
  EXPECT_EQ(SendMessageW(d, WM_USER + 102, 0, 0), 0);
  EXPECT_EQ(SendMessageW(d, WM_CTLCOLORDLG, 0, 0), 0x1234);
  SetWindowLongPtrW(d, DWLP_USER, 99);
  EXPECT_EQ(GetWindowLongPtrW(d, DWLP_USER), 99);
  EXPECT_EQ(GetWindowLongPtrW(d, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(ScriptProc));
  // The default push button is the dialog's default id.
  EXPECT_EQ(SendMessageW(d, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
}

TEST_F(Dialogs, KeyboardNavigation) {
  script_.proc = [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_INITDIALOG; };
  HWND d = Settings();
  ShowWindow(d, SW_SHOW);
  auto focusId = [] { return GetDlgCtrlID(GetFocus()); };
  ASSERT_EQ(focusId(), IDC_NAME);
  // Tab visits the tab stops in template order, skipping the disabled Apply button, and wraps.
  std::vector<int> forward;
  for (int i = 0; i < 8; ++i) {
    plat::ui::PressTab(d);
    forward.push_back(focusId());
  }
  // Both radio buttons are tab stops (the script's default style) until one of them is checked.
  EXPECT_EQ(forward,
            (std::vector<int>{IDC_COPIES, IDC_COLLATE, IDC_LOW, IDC_HIGH, IDC_PAPER, IDOK, IDCANCEL, IDC_NAME}));
  plat::ui::PressTab(d, true);
  EXPECT_EQ(focusId(), IDCANCEL);
  // Enter: the focused push button, else the default one; Esc: IDCANCEL.
  script_.seen.clear();
  plat::ui::PressEnter(d);
  SetFocus(GetDlgItem(d, IDC_NAME));
  plat::ui::PressEnter(d);
  plat::ui::PressEscape(d);
  std::vector<std::pair<UINT, WPARAM>> expected = {{WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)},
                                                   {WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED)},
                                                   {WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)}};
  std::vector<std::pair<UINT, WPARAM>> commands;
  for (auto& s : script_.seen)
    if (s.first == WM_COMMAND && LOWORD(s.second) != IDC_NAME) commands.push_back(s);
  EXPECT_EQ(commands, expected);
  // Arrows move within the radio group and check the auto radio button they reach.
  SetFocus(GetDlgItem(d, IDC_LOW));
  plat::ui::PressKey(d, VK_RIGHT);
  EXPECT_EQ(focusId(), IDC_HIGH);
  EXPECT_EQ(IsDlgButtonChecked(d, IDC_HIGH), BST_CHECKED);
  plat::ui::PressKey(d, VK_RIGHT);
  EXPECT_EQ(focusId(), IDC_LOW);  // the group wraps
  EXPECT_EQ(IsDlgButtonChecked(d, IDC_HIGH), BST_UNCHECKED);
  // A Tab into an edit selects its text.
  SetDlgItemTextW(d, IDC_COPIES, u"12");
  SetFocus(GetDlgItem(d, IDC_NAME));
  plat::ui::PressTab(d);
  DWORD a = 9, b = 9;
  SendDlgItemMessageW(d, IDC_COPIES, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 2u);
}

TEST_F(Dialogs, ItemHelpers) {
  HWND d = Settings();
  struct Case {
    const char16_t* text;
    BOOL isSigned;
    BOOL translated;
    UINT value;
  } cases[] = {
      {u"42", FALSE, TRUE, 42},          {u"  17 ", FALSE, TRUE, 17},   {u"-5", TRUE, TRUE, static_cast<UINT>(-5)},
      {u"-5", FALSE, FALSE, 0},          {u"12a", FALSE, FALSE, 0},     {u"", FALSE, FALSE, 0},
      {u"4294967295", FALSE, TRUE, 0xFFFFFFFFu}, {u"4294967296", FALSE, FALSE, 0}, {u"2147483648", TRUE, FALSE, 0},
  };
  for (const Case& c : cases) {
    SetDlgItemTextW(d, IDC_NAME, c.text);
    BOOL ok = 2;
    EXPECT_EQ(GetDlgItemInt(d, IDC_NAME, &ok, c.isSigned), c.value) << plat::ToUtf8(c.text);
    EXPECT_EQ(ok, c.translated) << plat::ToUtf8(c.text);
  }
  SetDlgItemInt(d, IDC_NAME, static_cast<UINT>(-12), TRUE);
  WCHAR buf[8];
  EXPECT_EQ(GetDlgItemTextW(d, IDC_NAME, buf, 8), 3u);
  EXPECT_EQ(std::u16string(buf), u"-12");
  CheckRadioButton(d, IDC_LOW, IDC_HIGH, IDC_HIGH);
  EXPECT_EQ(IsDlgButtonChecked(d, IDC_LOW), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, IDC_HIGH), BST_CHECKED);
  CheckDlgButton(d, IDC_COLLATE, BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, IDC_COLLATE), BST_CHECKED);
  RECT r{4, 8, 8, 16};
  MapDialogRect(d, &r);
  EXPECT_EQ(r.left, 6);
  EXPECT_EQ(r.top, 13);
  EXPECT_EQ(r.right, 12);
  EXPECT_EQ(r.bottom, 26);
}

TEST_F(Dialogs, AModalLoopRunsPostedMessagesTimersAndOtherThreadsSends) {
  HWND owner = TopLevel(u"owner");
  std::atomic<HWND> dialog{nullptr};
  std::thread sender;
  script_.proc = [&](HWND h, UINT msg, WPARAM wp, LPARAM) -> INT_PTR {
    switch (msg) {
      case WM_INITDIALOG:
        dialog = h;
        EXPECT_FALSE(IsWindowEnabled(GetWindow(h, GW_OWNER)));
        PostMessageW(h, WM_USER + 100, 1, 0);
        return TRUE;
      case WM_USER + 100:
        SetTimer(h, 5, 1500, nullptr);
        return TRUE;
      case WM_TIMER:
        KillTimer(h, 5);
        // Another thread sends to the dialog while its modal loop waits.
        sender = std::thread([h] { SendMessageW(h, WM_USER + 101, 3, 0); });
        return TRUE;
      case WM_USER + 101:
        EndDialog(h, 77);
        return TRUE;
      default: return FALSE;
    }
  };
  INT_PTR r = DialogBoxParamW(lib_, MAKEINTRESOURCEW(IDD_SETTINGS), owner, ScriptProc, 0);
  sender.join();
  EXPECT_EQ(r, 77);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(IsWindowEnabled(owner));
  std::vector<UINT> order;
  for (auto& s : script_.seen)
    if (s.first != WM_COMMAND) order.push_back(s.first);
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 100, WM_TIMER, WM_USER + 101}));
}

TEST_F(Dialogs, TheTestDrivesAModalDialogFromInsideItsLoop) {
  HWND owner = TopLevel(u"owner");
  script_.proc = [&](HWND h, UINT msg, WPARAM wp, LPARAM) -> INT_PTR {
    if (msg == WM_INITDIALOG) {
      SendDlgItemMessageW(h, IDC_PAPER, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A4"));
      SendDlgItemMessageW(h, IDC_PAPER, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Letter"));
      return TRUE;
    }
    if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
      EndDialog(h, LOWORD(wp) == IDOK ? GetDlgItemInt(h, IDC_COPIES, nullptr, FALSE) : -2);
      return TRUE;
    }
    return FALSE;
  };
  plat::ui::WhenIdle([&] {
    HWND d = plat::ui::WaitForWindow(u"#32770", u"Print Settings", 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(plat::ui::Type(GetDlgItem(d, IDC_COPIES), u"3x4"));  // ES_NUMBER drops the letter
    EXPECT_TRUE(plat::ui::Click(GetDlgItem(d, IDC_COLLATE)));
    EXPECT_FALSE(plat::ui::Click(GetDlgItem(d, IDC_APPLY)));  // disabled
    EXPECT_TRUE(plat::ui::SelectText(GetDlgItem(d, IDC_PAPER), u"letter"));
    auto state = plat::ui::Inspect(GetDlgItem(d, IDC_PAPER));
    EXPECT_EQ(state.selection, 1);
    EXPECT_EQ(state.text, u"Letter");
    EXPECT_EQ(state.items, (std::vector<std::u16string>{u"A4", u"Letter"}));
    EXPECT_EQ(plat::ui::Inspect(GetDlgItem(d, IDC_COLLATE)).check, BST_CHECKED);
    EXPECT_EQ(plat::ui::FindControlByText(d, u"Collate"), GetDlgItem(d, IDC_COLLATE));
    EXPECT_TRUE(plat::ui::PressEnter(d));
  });
  EXPECT_EQ(DialogBoxParamW(lib_, MAKEINTRESOURCEW(IDD_SETTINGS), owner, ScriptProc, 0), 34);
}

TEST_F(Dialogs, AnotherThreadWaitsForTheDialogAndDrivesIt) {
  DWORD self = GetCurrentThreadId();
  std::thread user([self] {
    HWND d = plat::ui::WaitForWindow(u"#32770", u"Plain", 3600000);  // an hour of the fast clock
    EXPECT_NE(d, nullptr);
    bool clicked = d && plat::ui::ClickId(d, 10);
    EXPECT_TRUE(clicked);
    if (!clicked) PostThreadMessageW(self, WM_QUIT, 0, 0);  // ends the modal loop instead of leaving it hanging
  });
  script_.proc = [](HWND h, UINT msg, WPARAM wp, LPARAM) -> INT_PTR {
    if (msg == WM_COMMAND && LOWORD(wp) == 10) EndDialog(h, 10);
    return msg == WM_INITDIALOG;
  };
  EXPECT_EQ(DialogBoxParamW(lib_, MAKEINTRESOURCEW(200), nullptr, ScriptProc, 0), 10);
  user.join();
}

TEST_F(Dialogs, CloseAsksForCancel) {
  script_.proc = [](HWND h, UINT msg, WPARAM wp, LPARAM) -> INT_PTR {
    if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) EndDialog(h, IDCANCEL);
    return msg == WM_INITDIALOG;
  };
  plat::ui::WhenIdle([] { PostMessageW(plat::ui::WaitForWindow(u"#32770", u"", 0), WM_CLOSE, 0, 0); });
  EXPECT_EQ(DialogBoxParamW(lib_, MAKEINTRESOURCEW(200), nullptr, ScriptProc, 0), IDCANCEL);
}

// Templates in memory: the old form, and damaged ones that must be refused.
std::vector<BYTE> PlainTemplate() {
  std::vector<BYTE> t;
  auto u16 = [&](WORD v) { t.push_back(v & 0xFF); t.push_back(v >> 8); };
  auto u32 = [&](DWORD v) { u16(v & 0xFFFF); u16(v >> 16); };
  u32(WS_POPUP | WS_CAPTION);
  u32(0);
  u16(1);  // one item
  u16(0); u16(0); u16(100); u16(50);
  u16(0); u16(0);             // no menu, the dialog class
  u16('T'); u16(0);           // title
  while (t.size() % 4) t.push_back(0);
  u32(BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP);
  u32(0);
  u16(5); u16(5); u16(40); u16(14);
  u16(33);                     // id
  u16(0xFFFF); u16(0x80);      // Button
  u16('G'); u16('o'); u16(0);  // text
  u16(0);                      // no creation data
  return t;
}

TEST_F(Dialogs, TemplatesInMemoryAndDamagedTemplates) {
  std::vector<BYTE> t = PlainTemplate();
  HWND d = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr, ScriptProc, 0);
  ASSERT_NE(d, nullptr);
  windows_.push_back(d);
  WCHAR text[8];
  GetDlgItemTextW(d, 33, text, 8);
  EXPECT_EQ(std::u16string(text), u"Go");
  auto parsed = plat::user::ReadDialogTemplate(t.data(), t.size());
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->extended);
  // Every cut of the template is refused, never read past.
  for (std::size_t n = 0; n < t.size(); ++n) {
    std::vector<BYTE> cut(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(plat::user::ReadDialogTemplate(cut.data(), cut.size())) << n;
  }
  std::vector<BYTE> badClass = t;
  // The class ordinal of the item: an ordinal no control has.
  for (std::size_t i = 0; i + 3 < badClass.size(); ++i)
    if (badClass[i] == 0xFF && badClass[i + 1] == 0xFF && badClass[i + 2] == 0x80) badClass[i + 2] = 0x99;
  EXPECT_FALSE(plat::user::ReadDialogTemplate(badClass.data(), badClass.size()));
}

}  // namespace

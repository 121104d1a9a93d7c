// The class library driven headless: a sample dialog program from a compiled resource script,
// acted on through the test API from inside its modal loop.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mfc/all.h"
#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "plat/ui_test.h"
#include "win/registry.h"
#include "platform/mfc/tests/mfctest_ids.h"

namespace {

namespace fs = std::filesystem;

// The id travels in the low word of wParam, so it must fit in 16 bits; 40001 does.
constexpr UINT kCmdMenu = 40001;
// Both sent and posted by the tests. It must differ from WM_APP + 9, which one test sends as a
// message that the dialog's map does not name.
constexpr UINT kAppMessage = WM_APP + 1;
// A notification code of the test's own. The map matches it together with the sender's control id,
// here IDC_LABEL.
constexpr UINT kLabelNotify = 0x1234;
// Zero until SetUp asks the system for the number, because a registered message has no constant
// id. The map entry therefore names this variable and not a value.
UINT g_registered = 0;

// The application object of the test program (its start-up is tested in a program of its own).
CWinApp g_app(u"MfcTests");

// Makes UTF-16 text printable in a SCOPED_TRACE; a null pointer gives an empty string instead of
// reaching the conversion.
std::string U8(LPCWSTR s) { return plat::ToUtf8(s ? s : u""); }

// An owner-drawn button that records what its parent reflects to it.
class CDrawButton : public CButton {
 public:
  // Holds copies of the structures, because the pointer passed to DrawItem belongs to the sender
  // of the message: in the reflection test it is a local variable. Handles inside the copies are
  // plain values and do not keep a device context alive.
  std::vector<DRAWITEMSTRUCT> drawn;
  bool presubclassed = false;
  void DrawItem(LPDRAWITEMSTRUCT dis) override { drawn.push_back(*dis); }

 protected:
  // Called while the object is being attached to a window that already exists, so the flag shows
  // that DDX_Control went through the subclassing hook.
  void PreSubclassWindow() override { presubclassed = true; }
};

// A static that answers its own WM_CTLCOLORSTATIC when its parent reflects it.
class CTransparentLabel : public CStatic {
 public:
  // A stock object, which belongs to the system, so nobody has to delete it. The reflection test
  // compares the returned brush with this handle.
  HBRUSH brush = reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  int asked = 0;

 protected:
  // The returned brush travels back through the parent as the answer to its WM_CTLCOLORSTATIC. A
  // null return is the way a reflected handler declines, leaving the choice to the parent. The
  // background mode is set on the caller's device context, where the test can read it afterwards.
  HBRUSH CtlColor(CDC* dc, UINT ctlColor) {
    ++asked;
    dc->SetBkMode(TRANSPARENT);
    return ctlColor == CTLCOLOR_STATIC ? brush : nullptr;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTransparentLabel, CStatic)
  ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class CSampleDlg : public CDialog {
 public:
  CSampleDlg() : CDialog(IDD_SAMPLE) {}
  // From here to paper are the values that DoDataExchange copies to and from the controls. For
  // level and paper, -1 means that no radio button or list entry is chosen.
  CString name;
  int count = 0;
  int flag = 0;
  int level = -1;
  int paper = -1;
  CDrawButton draw;
  CTransparentLabel label;
  // Handlers append a word as they run, so a test can check both which ones ran and in what order.
  std::vector<std::string> log;
  // Called at the end of OnInitDialog, when the controls are already filled and attached. Tests
  // use it to post a message or start a thread before the dialog comes to rest.
  std::function<void(CSampleDlg&)> onInit;
  // Must be set before DoModal, since OnCreate reads it while the window is being made.
  bool refuseCreate = false;

 protected:
  // Runs in both directions: members to controls at initialisation, controls to members on OK.
  // Each DDV check follows the DDX line of the same field, because a failed check reports that
  // field and gives up the rest of the exchange. With a count of 100, for example, flag, level and
  // paper are not read.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, IDC_NAME, name);
    DDV_MaxChars(dx, name, 8);
    DDX_Text(dx, IDC_COUNT, count);
    DDV_MinMaxInt(dx, count, 0, 99);
    DDX_Check(dx, IDC_FLAG, flag);
    // Names the first button of the group, and level is the index within the group: 0 stands for
    // IDC_LOW and 1 for IDC_HIGH.
    DDX_Radio(dx, IDC_LOW, level);
    DDX_CBIndex(dx, IDC_PAPER, paper);
    // The control lines attach the member objects to the template's windows on the first exchange.
    // Until then draw and label have no window and receive no reflected messages.
    DDX_Control(dx, IDC_DRAW, draw);
    DDX_Control(dx, IDC_LABEL, label);
  }
  BOOL OnInitDialog() override {
    log.push_back("init");
    auto* combo = GetDlgItemAs<CComboBox>(IDC_PAPER);
    // The entries must be in the list before the base class runs the data exchange, which selects
    // by index: paper = 1 can pick Letter only when two entries exist.
    combo->AddString(u"A4");
    combo->AddString(u"Letter");
    CDialog::OnInitDialog();
    if (onInit) onInit(*this);
    // TRUE lets the dialog manager place the focus itself.
    return TRUE;
  }
  // Handles WM_CREATE, which arrives before WM_INITDIALOG. Returning -1 makes the window creation
  // fail, so OnInitDialog is not reached; 0 lets it go on.
  int OnCreate(LPCREATESTRUCTW cs) {
    log.push_back("create");
    return refuseCreate ? -1 : 0;
  }
  void OnGo() { log.push_back("go"); }
  void OnMenuCommand() { log.push_back("command"); }
  // The answer depends on wParam, which shows that the argument arrives and the result returns: 21
  // gives 42.
  LRESULT OnAppMessage(WPARAM wp, LPARAM) {
    log.push_back("app");
    return static_cast<LRESULT>(wp * 2);
  }
  LRESULT OnRegistered(WPARAM, LPARAM) {
    log.push_back("registered");
    return 77;
  }
  // The value stored through result becomes the return value of SendMessage for WM_NOTIFY, so the
  // sender sees 5.
  void OnLabelNotify(NMHDR* header, LRESULT* result) {
    log.push_back("notify");
    *result = 5;
  }
  void OnFlagClicked() { log.push_back("flag"); }
  DECLARE_MESSAGE_MAP()
};

// A handler runs only if it has an entry here; messages without one go on to CDialog's map.
// Control notifications are matched by code and id together, which keeps the clicks of IDC_GO and
// IDC_FLAG apart.
BEGIN_MESSAGE_MAP(CSampleDlg, CDialog)
  ON_WM_CREATE()
  ON_BN_CLICKED(IDC_GO, &CSampleDlg::OnGo)
  ON_CONTROL(BN_CLICKED, IDC_FLAG, &CSampleDlg::OnFlagClicked)
  ON_COMMAND(kCmdMenu, &CSampleDlg::OnMenuCommand)
  ON_MESSAGE(kAppMessage, &CSampleDlg::OnAppMessage)
  ON_REGISTERED_MESSAGE(g_registered, &CSampleDlg::OnRegistered)
  ON_NOTIFY(kLabelNotify, IDC_LABEL, &CSampleDlg::OnLabelNotify)
END_MESSAGE_MAP()

class Mfc : public plat::MachineTest {
 protected:
  // Runs before each test. The clock speed also scales the long waits further down, and the
  // recorded message boxes are dropped so that a test counts just its own.
  void SetUp() override {
    plat::SetClockSpeed(1000);
    // The same string gives the same number each time, so repeated registration is harmless and
    // the value stays valid for the message map.
    g_registered = RegisterWindowMessageW(u"VxMfcTestMessage");
    plat::ui::ClearMessageBoxes();
    AfxSetResourceHandle(GetModuleHandleW(nullptr));
  }
  void TearDown() override {
    // Set again here because a failed ASSERT leaves a test early, and the resource test may then
    // have the handle pointing at its library. Later tests would load their dialogs from the wrong
    // module.
    AfxSetResourceHandle(GetModuleHandleW(nullptr));
    plat::ui::ClearMessageBoxAnswers();
  }
  // Runs fn inside the dialog's modal loop once it is idle; a dialog that fn left open (a failed
  // expectation) is ended so that the test does not hang.
  static void Inside(CDialog& dlg, std::function<void()> fn) {
    // Must be called before DoModal, which blocks until the dialog ends. The callback owns fn but
    // holds the dialog by reference, so the dialog object has to outlive the modal run.
    plat::ui::WhenIdle([&dlg, fn = std::move(fn)] {
      fn();
      // Skipped when fn has already ended the dialog, so the result given there stands. The value
      // -2 is one that no test expects, so a forced end also shows up as a wrong DoModal result.
      if (dlg.m_hWnd && IsWindowVisible(dlg.m_hWnd)) dlg.EndDialog(-2);
    });
  }
};

// Checks the exchange in both directions. The members are set before DoModal and must appear in
// the controls; the controls are then changed as a user would and OK must bring the new values
// back. Each final value differs from its starting one, so a field that was not copied is noticed.
TEST_F(Mfc, ModalDialogFillsItsControlsAndReadsThemBackOnOk) {
  CSampleDlg dlg;
  dlg.name = u"Ann";
  dlg.count = 3;
  dlg.flag = 1;
  dlg.level = 1;
  dlg.paper = 1;
  Inside(dlg, [&] {
    HWND h = dlg.m_hWnd;
    EXPECT_EQ(plat::ui::Inspect(GetDlgItem(h, IDC_NAME)).text, u"Ann");
    EXPECT_EQ(plat::ui::Inspect(GetDlgItem(h, IDC_COUNT)).text, u"3");
    EXPECT_EQ(plat::ui::Inspect(GetDlgItem(h, IDC_FLAG)).check, BST_CHECKED);
    EXPECT_EQ(plat::ui::Inspect(GetDlgItem(h, IDC_HIGH)).check, BST_CHECKED);
    EXPECT_EQ(plat::ui::Inspect(GetDlgItem(h, IDC_PAPER)).selection, 1);
    // Emptied first so that the typed letters are the whole text and do not join what is already
    // there.
    SetDlgItemTextW(h, IDC_NAME, u"");
    EXPECT_TRUE(plat::ui::Type(GetDlgItem(h, IDC_NAME), u"Bob"));
    SetDlgItemTextW(h, IDC_COUNT, u"12");
    // The box starts checked, so one click clears it and flag comes back as 0.
    EXPECT_TRUE(plat::ui::ClickId(h, IDC_FLAG));
    EXPECT_TRUE(plat::ui::ClickId(h, IDC_LOW));
    EXPECT_TRUE(plat::ui::Select(GetDlgItem(h, IDC_PAPER), 0));
    EXPECT_TRUE(plat::ui::ClickId(h, IDOK));
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // The object lets go of its window when the modal run ends, so the checks after this read
  // members and not controls.
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(dlg.name, u"Bob");
  EXPECT_EQ(dlg.count, 12);
  EXPECT_EQ(dlg.flag, 0);
  EXPECT_EQ(dlg.level, 0);
  EXPECT_EQ(dlg.paper, 0);
  // The dialog's creation handler ran before its initialisation.
  ASSERT_GE(dlg.log.size(), 2u);
  EXPECT_EQ(dlg.log[0], "create");
  EXPECT_EQ(dlg.log[1], "init");
}

// Each case presses OK twice: the first press must fail with one message box, the second must pass
// with corrected values. The inputs lie just past the limits: 100 against a maximum of 99, and the
// nine letters of Annabella against eight.
TEST_F(Mfc, FieldsThatDoNotValidateKeepTheDialogOpen) {
  struct Case {
    const char16_t* name;
    const char16_t* count;
    const char16_t* message;
  } cases[] = {
      {u"Ann", u"abc", u"Please enter an integer."},
      {u"Ann", u"100", u"Enter an integer between 0 and 99."},
      {u"Annabella", u"1", u"Enter no more than 8 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.count));
    // SetUp clears the record once per test, but this loop expects exactly one box in each round.
    plat::ui::ClearMessageBoxes();
    CSampleDlg dlg;
    Inside(dlg, [&] {
      HWND h = dlg.m_hWnd;
      SetDlgItemTextW(h, IDC_NAME, c.name);
      SetDlgItemTextW(h, IDC_COUNT, c.count);
      plat::ui::ClickId(h, IDOK);
      EXPECT_TRUE(IsWindowVisible(h));  // still open
      SetDlgItemTextW(h, IDC_NAME, u"Ann");
      SetDlgItemTextW(h, IDC_COUNT, u"7");
      plat::ui::ClickId(h, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    auto boxes = plat::ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    // The caption is the name given to the program's application object, g_app.
    EXPECT_EQ(boxes[0].caption, u"MfcTests");
    EXPECT_EQ(dlg.count, 7);
  }
}

TEST_F(Mfc, MessageMapEntriesRunTheirHandlers) {
  struct Case {
    const char* name;
    // Performs the action on the dialog's window and returns the message's result. The two click
    // cases have no result to pass on, so they return a fixed 0.
    std::function<LRESULT(HWND)> send;
    LRESULT result;
    const char* logged;
  } cases[] = {
      {"ON_BN_CLICKED", [](HWND h) { plat::ui::ClickId(h, IDC_GO); return LRESULT{0}; }, 0, "go"},
      {"ON_CONTROL", [](HWND h) { plat::ui::ClickId(h, IDC_FLAG); return LRESULT{0}; }, 0, "flag"},
      {"ON_COMMAND", [](HWND h) { return SendMessageW(h, WM_COMMAND, MAKEWPARAM(kCmdMenu, 0), 0); }, 0, "command"},
      {"ON_MESSAGE", [](HWND h) { return SendMessageW(h, kAppMessage, 21, 0); }, 42, "app"},
      {"ON_REGISTERED_MESSAGE", [](HWND h) { return SendMessageW(h, g_registered, 0, 0); }, 77, "registered"},
      {"ON_NOTIFY",
       [](HWND h) {
         // The fields are the sending window, its id and the notification code. The id is repeated
         // in wParam of WM_NOTIFY, and the map entry needs the id and the code to match.
         NMHDR header{GetDlgItem(h, IDC_LABEL), IDC_LABEL, kLabelNotify};
         return SendMessageW(h, WM_NOTIFY, IDC_LABEL, reinterpret_cast<LPARAM>(&header));
       },
       5, "notify"},
  };
  CSampleDlg dlg;
  Inside(dlg, [&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Removes the words written during creation and by the previous case.
      dlg.log.clear();
      EXPECT_EQ(c.send(dlg.m_hWnd), c.result);
      // Comparing the whole log shows that the expected handler ran exactly once and that no other
      // logging handler ran with it.
      EXPECT_EQ(dlg.log, std::vector<std::string>{c.logged});
    }
    // A message the map does not name goes to the dialog manager.
    dlg.log.clear();
    EXPECT_EQ(SendMessageW(dlg.m_hWnd, WM_APP + 9, 0, 0), 0);
    EXPECT_TRUE(dlg.log.empty());
    // A number that is no button id shows that EndDialog's value reaches the caller of DoModal
    // unchanged.
    dlg.EndDialog(33);
  });
  EXPECT_EQ(dlg.DoModal(), 33);
}

TEST_F(Mfc, PostedMessagesReachTheMapThroughTheModalLoop) {
  CSampleDlg dlg;
  // Posted during initialisation, so the message waits in the queue until the modal loop fetches
  // it. The idle callback runs after that, which is why app is the last word in the log by then.
  dlg.onInit = [](CSampleDlg& d) { d.PostMessage(kAppMessage, 1, 0); };
  Inside(dlg, [&] {
    EXPECT_EQ(dlg.log.back(), "app");
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(Mfc, ParentReflectsOwnerDrawingAndColoursToSubclassedControls) {
  CSampleDlg dlg;
  Inside(dlg, [&] {
    HWND h = dlg.m_hWnd;
    HWND button = GetDlgItem(h, IDC_DRAW);
    EXPECT_TRUE(dlg.draw.presubclassed);
    EXPECT_EQ(dlg.draw.m_hWnd, button);
    // Once attached, the object itself is found for the handle, not a temporary wrapper; this is
    // how the parent knows where to reflect a message.
    EXPECT_EQ(CWnd::FromHandle(button), &dlg.draw);
    dlg.draw.drawn.clear();  // the button's own painting asks too
    // The message is built by hand with values the test can recognise. The device context may be
    // null because CDrawButton records the structure and draws nothing.
    DRAWITEMSTRUCT dis{ODT_BUTTON, IDC_DRAW, 0, ODA_DRAWENTIRE, ODS_FOCUS, button, nullptr, {0, 0, 75, 23}, 0};
    EXPECT_EQ(SendMessageW(h, WM_DRAWITEM, IDC_DRAW, reinterpret_cast<LPARAM>(&dis)), TRUE);
    ASSERT_EQ(dlg.draw.drawn.size(), 1u);
    EXPECT_EQ(dlg.draw.drawn[0].CtlID, static_cast<UINT>(IDC_DRAW));
    EXPECT_EQ(dlg.draw.drawn[0].itemState, static_cast<UINT>(ODS_FOCUS));
    EXPECT_EQ(dlg.draw.drawn[0].rcItem.right, 75);

    // A memory device context is enough here: the test needs something on which the handler can
    // set the background mode and from which it can be read back.
    HDC dc = CreateCompatibleDC(nullptr);
    HWND label = GetDlgItem(h, IDC_LABEL);
    dlg.label.asked = 0;  // the static's own painting asks too
    LRESULT brush = SendMessageW(h, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(label));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), dlg.label.brush);
    EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
    EXPECT_EQ(dlg.label.asked, 1);
    // The edit is no object of the dialog's: its colours are the dialog manager's.
    SendMessageW(h, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(GetDlgItem(h, IDC_NAME)));
    // The count is still 1, so the edit's colour request was not reflected to the label.
    EXPECT_EQ(dlg.label.asked, 1);
    DeleteDC(dc);
    dlg.EndDialog(IDOK);
  });
  dlg.DoModal();
}

// Covers three ways for a dialog to end without saving: cancelled by the user, refused by its
// creation handler, and never made because its template does not exist. The last two give -1,
// which sets them apart from IDCANCEL.
TEST_F(Mfc, EscapeCancelsWithoutSavingAndACreationHandlerCanRefuse) {
  CSampleDlg dlg;
  dlg.name = u"Keep";
  Inside(dlg, [&] {
    SetDlgItemTextW(dlg.m_hWnd, IDC_NAME, u"Changed");
    plat::ui::PressEscape(dlg.m_hWnd);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.name, u"Keep");

  CSampleDlg refused;
  refused.refuseCreate = true;
  EXPECT_EQ(refused.DoModal(), -1);
  // Initialisation is missing from the log, so creation stopped as soon as OnCreate returned -1.
  EXPECT_EQ(refused.log, std::vector<std::string>{"create"});

  CDialog missing(4242);
  EXPECT_EQ(missing.DoModal(), -1);
}

TEST_F(Mfc, EndDialogFromAnotherThreadEndsTheModalRun) {
  CSampleDlg dlg;
  std::thread other;
  // The thread starts within OnInitDialog, so its call may come before the modal loop begins or
  // while it is waiting. Both orders must end the run with 9.
  dlg.onInit = [&](CSampleDlg& d) { other = std::thread([&d] { d.EndDialog(9); }); };
  EXPECT_EQ(dlg.DoModal(), 9);
  // Joined while dlg still exists, because the thread uses it by reference. A std::thread
  // destroyed before it is joined would also end the program.
  other.join();
}

// A dialog whose PreTranslateMessage sees messages before they are dispatched.
class CFilteringDlg : public CDialog {
 public:
  CFilteringDlg() : CDialog(IDD_SAMPLE) {}
  std::vector<UINT> filtered;
  // TRUE means that the message is used up and is not dispatched. The rest goes to the base class,
  // which does the dialog's own keyboard handling; Escape must be caught before that or it would
  // cancel the dialog.
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
      filtered.push_back(msg->message);
      return TRUE;
    }
    if (msg->message == kAppMessage) {
      filtered.push_back(msg->message);
      return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
  }
};

TEST_F(Mfc, PreTranslateMessageSeesPostedMessagesOfTheDialogAndItsControls) {
  CFilteringDlg dlg;
  // Two idle steps are needed. The outer one posts the messages, and the inner one runs when the
  // queue has been emptied again, so both messages have passed the filter before they are checked.
  plat::ui::WhenIdle([&] {
    // Input as it arrives in the queue (the test API's PressKey hands keys to the dialog
    // manager directly, past the program's loop).
    HWND edit = GetDlgItem(dlg.m_hWnd, IDC_NAME);
    PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 1);  // swallowed: the dialog stays
    PostMessageW(edit, kAppMessage, 0, 0);
    Inside(dlg, [&] {
      EXPECT_TRUE(IsWindowVisible(dlg.m_hWnd));
      // Both were posted to the edit and not to the dialog, and they appear in the order of
      // posting.
      EXPECT_EQ(dlg.filtered, (std::vector<UINT>{WM_KEYDOWN, kAppMessage}));
      dlg.EndDialog(IDOK);
    });
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(Mfc, TheResourceHandleChoosesWhereStringsAndDialogsComeFrom) {
  // Turns the Windows path into the host file behind it. The library has to be copied there before
  // LoadLibraryW can find it under its Windows name.
  auto host = plat::HostPath(u"C:\\Program Files\\Vx Test\\mfctest_res.dll");
  fs::create_directories(host->parent_path());
  fs::copy_file(fs::path(VX_MFC_TEST_DIR) / "mfctest_res.dll", *host, fs::copy_options::overwrite_existing);
  HMODULE library = LoadLibraryW(u"C:\\Program Files\\Vx Test\\mfctest_res.dll");
  ASSERT_NE(library, nullptr);

  // Runs the second dialog with the resource handle in force at the time of the call and returns
  // its caption, which tells the two modules' templates apart. The callback writes to a local by
  // reference; DoModal does not return before the callback has ended the dialog.
  auto title = [] {
    CDialog second(IDD_SECOND);
    std::u16string seen;
    plat::ui::WhenIdle([&] {
      CString t;
      second.GetWindowText(t);
      seen = t.str();
      second.EndDialog(IDOK);
    });
    EXPECT_EQ(second.DoModal(), IDOK);
    return seen;
  };
  struct Case {
    HINSTANCE module;
    const char16_t* origin;
    const char16_t* dialog;
    // Whether IDS_PROGRAM_ONLY can be loaded. For the library it must fail and leave the old text
    // in place, which shows that there is no falling back to the program's strings.
    BOOL programOnly;
  } cases[] = {
      {GetModuleHandleW(nullptr), u"program", u"From the program", TRUE},
      {library, u"library", u"From the library", FALSE},
  };
  for (const Case& c : cases) {
    AfxSetResourceHandle(c.module);
    EXPECT_EQ(AfxGetResourceHandle(), c.module);
    CString origin, only(u"as it was");
    EXPECT_TRUE(origin.LoadString(IDS_ORIGIN));
    EXPECT_EQ(origin, c.origin);
    EXPECT_EQ(only.LoadString(IDS_PROGRAM_ONLY), c.programOnly);
    if (!c.programOnly) {
      EXPECT_EQ(only, u"as it was");
    }
    EXPECT_EQ(title(), c.dialog);
  }
  // The library must stop being the resource module before it is freed, or later loads would use a
  // handle that is no longer valid.
  AfxSetResourceHandle(GetModuleHandleW(nullptr));
  FreeLibrary(library);
}

TEST_F(Mfc, CStringFormatsLoadsAndCompares) {
  CString s;
  // This form takes a string resource id and uses the loaded text as the format.
  s.Format(IDS_GREETING, u"Ann", 3);
  EXPECT_EQ(s, u"Hello Ann, 3 times");
  // The width of 5 counts the point, so 2.2 is padded to 002.2. The value 2.25 is exact in binary
  // and lies halfway, and it rounds to the even digit. The temporary string lives until the end of
  // the statement, so its pointer stays valid during the call.
  s.Format(u"%s-%05.1f-%X", CString(u"x").GetString(), 2.25, 255u);
  EXPECT_EQ(s, u"x-002.2-FF");
  s.AppendFormat(u"/%d", -4);
  EXPECT_EQ(s, u"x-002.2-FF/-4");

  struct Cmp {
    const char16_t* a;
    const char16_t* b;
    // The tests compare signs, since the size of the returned number is not part of the contract.
    // In code order a small letter follows its capital: 97 against 65 for the letter a, so the
    // result is positive.
    int compare;  // sign
    int noCase;
  } cmps[] = {
      {u"abc", u"abc", 0, 0}, {u"abc", u"ABC", 1, 0}, {u"a", u"b", -1, -1}, {u"", u"a", -1, -1}, {u"\u00e9", u"\u00c9", 1, 0},
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const Cmp& c : cmps) {
    SCOPED_TRACE(U8(c.a));
    EXPECT_EQ(sign(CString(c.a).Compare(c.b)), c.compare);
    EXPECT_EQ(sign(CString(c.a).CompareNoCase(c.b)), c.noCase);
  }

  CString t(u"  one,two,,three  ");
  t.Trim();
  EXPECT_EQ(t, u"one,two,,three");
  std::vector<std::u16string> tokens;
  int pos = 0;
  // Tokenize moves pos past each token and sets it negative when none is left, so pos ends the
  // loop and not an empty string. The empty piece between the two commas is skipped, which leaves
  // three tokens.
  for (CString tok = t.Tokenize(u",", pos); pos >= 0; tok = t.Tokenize(u",", pos)) tokens.push_back(tok.str());
  EXPECT_EQ(tokens, (std::vector<std::u16string>{u"one", u"two", u"three"}));

  // Positions and counts outside the string are cut to what exists: Mid(2, 10) of six characters
  // gives the last four, and a negative count gives an empty string.
  struct Cut {
    const char* op;
    CString result;
    const char16_t* expected;
  } cuts[] = {
      {"Left past the end", CString(u"abc").Left(10), u"abc"},
      {"Left negative", CString(u"abc").Left(-1), u""},
      {"Mid start past the end", CString(u"abc").Mid(5), u""},
      {"Mid count past the end", CString(u"abcdef").Mid(2, 10), u"cdef"},
      {"Right", CString(u"abcdef").Right(2), u"ef"},
  };
  for (const Cut& c : cuts) {
    EXPECT_EQ(c.result, c.expected) << c.op;
  }

  // The text holds a backslash and a letter n, two characters that Replace turns into one line
  // feed. The result has five characters, with line feeds at 1 and 3 and the c at 4, which the
  // searches below rely on.
  CString r(u"a\\nb\\nc");
  EXPECT_EQ(r.Replace(u"\\n", u"\n"), 2);
  EXPECT_EQ(r, u"a\nb\nc");
  EXPECT_EQ(r.Find(u'\n'), 1);
  EXPECT_EQ(r.Find(u"c", 4), 4);
  EXPECT_EQ(r.Find(u'x'), -1);
  EXPECT_EQ(r.ReverseFind(u'\n'), 3);

  CString b;
  // GetBuffer lends writable room for MAX_PATH characters. ReleaseBuffer then finds the length
  // from the terminating null, and it has to come before the string is used again.
  int n = GetModuleFileNameW(nullptr, b.GetBuffer(MAX_PATH), MAX_PATH);
  b.ReleaseBuffer();
  EXPECT_EQ(b.GetLength(), n);
  EXPECT_EQ(CString("caf\xe9"), u"caf\u00e9");  // the ANSI code page
}

TEST_F(Mfc, FromHandleGivesTemporaryWrappersUntilAWindowIsSubclassed) {
  CSampleDlg dlg;
  Inside(dlg, [&] {
    HWND edit = GetDlgItem(dlg.m_hWnd, IDC_NAME);
    CWnd* temp = CWnd::FromHandle(edit);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->m_hWnd, edit);
    // Looks up attached objects without making a wrapper, so it stays null although FromHandle has
    // just returned one for the same window.
    EXPECT_EQ(CWnd::FromHandlePermanent(edit), nullptr);
    EXPECT_EQ(CWnd::FromHandle(dlg.m_hWnd), &dlg);
    CEdit wrapper;
    // From here the wrapper is the window's permanent object. It lives in this block, so it is
    // detached again below before it goes out of scope while the edit still exists.
    EXPECT_TRUE(wrapper.SubclassDlgItem(IDC_NAME, &dlg));
    EXPECT_EQ(CWnd::FromHandle(edit), &wrapper);
    wrapper.SetWindowText(u"through the object");
    CString text;
    dlg.GetDlgItemText(IDC_NAME, text);
    EXPECT_EQ(text, u"through the object");
    EXPECT_EQ(wrapper.UnsubclassWindow(), edit);
    EXPECT_EQ(CWnd::FromHandlePermanent(edit), nullptr);
    SetWindowTextW(edit, u"after");  // the control's own procedure is back
    EXPECT_EQ(plat::ui::Inspect(edit).text, u"after");
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
    dlg.EndDialog(IDOK);
  });
  dlg.DoModal();
}

// A user-interface thread: its message map takes thread messages.
class CWorker : public CWinThread {
  // Lets AfxBeginThread make the object from its runtime class alone, without knowing the type.
  DECLARE_DYNCREATE(CWorker)
 public:
  // Written by the worker thread and read by the test's thread, hence atomic.
  static std::atomic<int> seen;
  BOOL InitInstance() override { return TRUE; }
  // The base class returns the code of the quit message. OnWork quits with 2, so the thread's exit
  // code is 40 + 2 = 42.
  int ExitInstance() override { return 40 + CWinThread::ExitInstance(); }

 protected:
  // Posted to the thread and not to a window, so it is the thread's own map that dispatches it.
  // The quit message then ends the loop that InitInstance allowed to start.
  void OnWork(WPARAM wp, LPARAM) {
    seen = static_cast<int>(wp);
    PostQuitMessage(2);
  }
  DECLARE_MESSAGE_MAP()
};
std::atomic<int> CWorker::seen{0};
IMPLEMENT_DYNCREATE(CWorker, CWinThread)
BEGIN_MESSAGE_MAP(CWorker, CWinThread)
  ON_THREAD_MESSAGE(WM_APP + 3, &CWorker::OnWork)
END_MESSAGE_MAP()

UINT PlainThread(LPVOID param) { return *static_cast<UINT*>(param) + 1; }

TEST_F(Mfc, ThreadsRunTheirFunctionOrTheirObjectsLoop) {
  UINT value = 6;
  // Started suspended so that m_bAutoDelete can be cleared before the thread runs. Otherwise the
  // object could delete itself at the end of the thread, and its handle could not be waited on or
  // asked for the exit code. The test then owns the object and deletes it.
  CWinThread* plain = AfxBeginThread(&PlainThread, &value, 0, 0, CREATE_SUSPENDED);
  ASSERT_NE(plain, nullptr);
  plain->m_bAutoDelete = FALSE;
  plain->ResumeThread();
  // The limit is in milliseconds of the test clock: 60000000 at speed 1000 is 60000 real
  // milliseconds, one minute. The wait also keeps value, a local that the thread reads, alive long
  // enough.
  ASSERT_EQ(WaitForSingleObject(plain->m_hThread, 60000000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(plain->m_hThread, &code);
  EXPECT_EQ(code, 7u);
  delete plain;

  CWinThread* worker = AfxBeginThread(RUNTIME_CLASS(CWorker), 0, 0, CREATE_SUSPENDED);
  ASSERT_NE(worker, nullptr);
  worker->m_bAutoDelete = FALSE;
  worker->ResumeThread();
  // A live thread of the process takes posts before it first looks at its queue.
  ASSERT_TRUE(worker->PostThreadMessage(WM_APP + 3, 11, 0));
  ASSERT_EQ(WaitForSingleObject(worker->m_hThread, 60000000), WAIT_OBJECT_0);
  GetExitCodeThread(worker->m_hThread, &code);
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(CWorker::seen, 11);
  delete worker;
  // The runtime class must derive from CWinThread; for any other the call gives null and starts
  // nothing.
  EXPECT_EQ(AfxBeginThread(RUNTIME_CLASS(CWnd)), nullptr);  // not a thread class
}

TEST_F(Mfc, TheApplicationStartsRunsItsLoopAndGivesItsExitCode) {
  fs::path dir = plat::DriveRoot('C') / "Tools";
  fs::create_directories(dir);
  fs::copy_file(plat::BuildDir() / "bin" / "mfctest_app.exe", dir / "mfctest_app.exe", fs::copy_options::overwrite_existing);
  struct Case {
    const char16_t* arguments;
    DWORD code;
  } cases[] = {
      {u"loop 42", 42},  // InitInstance TRUE: the loop runs until the main window posts WM_QUIT
      {u"close", 0},     // the main window goes: its loop ends
      {u"refuse", 5},    // InitInstance FALSE: ExitInstance's code at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.arguments));
    // The quotes keep the program's path apart from its arguments. CreateProcessW may write to the
    // command line, so it gets the buffer of a string made for this round and not a literal.
    std::u16string line = u"\"C:\\Tools\\mfctest_app.exe\" " + std::u16string(c.arguments);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000000), WAIT_OBJECT_0);  // a minute of real time at the test clock
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, c.code);
    // Both handles belong to the caller, even though only the process handle is waited on.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

class CNamePage : public CPropertyPage {
 public:
  CNamePage() : CPropertyPage(IDD_PAGE_NAME) {}
  CString name;
  int activations = 0;
  BOOL OnSetActive() override {
    ++activations;
    // The buttons belong to the sheet and are shared by its pages, so each page sets its own
    // choice whenever it becomes active. Coming back from the last page would otherwise leave the
    // Finish button showing.
    GetSheet()->SetWizardButtons(PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
  }
  LRESULT OnWizardNext() override {
    // Copies the edit's text into name first; without it the test below would look at the value
    // from before the user typed. Returning -1 keeps the sheet on this page.
    UpdateData(TRUE);
    return name.IsEmpty() ? -1 : IDD_PAGE_DONE;  // a page by its template id
  }

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, IDC_PAGE_NAME, name); }
};

class CDonePage : public CPropertyPage {
 public:
  CDonePage() : CPropertyPage(IDD_PAGE_DONE) {}
  bool finished = false;
  BOOL OnSetActive() override {
    GetSheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    return CPropertyPage::OnSetActive();
  }
  // The sheet calls this when Finish is pressed, and TRUE lets it close. Cancelling does not come
  // here, so finished tells the two endings apart.
  BOOL OnWizardFinish() override {
    finished = true;
    return TRUE;
  }
};

class CWizard : public CPropertySheet {
 public:
  CWizard() : CPropertySheet(u"Wizard") {}
  bool initialised = false;
  // The caption is set after the base class has done its work and replaces the title given to the
  // constructor. The base's result is kept so that a test can see the handler ran.
  BOOL OnInitDialog() override {
    initialised = CPropertySheet::OnInitDialog();
    SetWindowText(u"Sample wizard");
    return TRUE;
  }
};

// Both cases walk the same path: Next refused on an empty name, Next accepted, Back, Next again.
// They differ only in the last button, which decides the result of DoModal and whether the last
// page's finish handler runs.
TEST_F(Mfc, AWizardSheetRunsItsPagesObjects) {
  struct Case {
    const char* name;
    bool finish;
    INT_PTR result;
  } cases[] = {{"finished", true, ID_WIZFINISH}, {"cancelled", false, IDCANCEL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNamePage name;
    CDonePage done;
    CWizard wizard;
    // The sheet is given pointers to pages that live on the stack, so the pages must exist until
    // DoModal returns.
    wizard.AddPage(&name);
    wizard.AddPage(&done);
    wizard.SetWizardMode();
    name.name = u"";
    plat::ui::WhenIdle([&] {
      HWND h = wizard.m_hWnd;
      ASSERT_NE(h, nullptr);
      EXPECT_TRUE(wizard.initialised);
      EXPECT_EQ(plat::ui::InspectSheet(h).caption, u"Sample wizard");
      EXPECT_EQ(plat::ui::InspectSheet(h).wizardButtons, static_cast<DWORD>(PSWIZB_NEXT));
      EXPECT_NE(name.m_hWnd, nullptr);
      EXPECT_EQ(done.m_hWnd, nullptr);  // made when first shown
      EXPECT_TRUE(plat::ui::PressSheetButton(h, PSBTN_NEXT));
      EXPECT_EQ(plat::ui::InspectSheet(h).current, 0);  // nothing typed: the page stays
      SetDlgItemTextW(name.m_hWnd, IDC_PAGE_NAME, u"Zed");
      EXPECT_TRUE(plat::ui::PressSheetButton(h, PSBTN_NEXT));
      EXPECT_EQ(plat::ui::InspectSheet(h).current, 1);
      EXPECT_EQ(wizard.GetActivePage(), &done);
      EXPECT_EQ(plat::ui::InspectSheet(h).wizardButtons, static_cast<DWORD>(PSWIZB_BACK | PSWIZB_FINISH));
      EXPECT_TRUE(plat::ui::PressSheetButton(h, PSBTN_BACK));
      // Activated once at the start and once more by Back. The page's window was kept in between,
      // so the typed text is still there.
      EXPECT_EQ(name.activations, 2);
      EXPECT_EQ(plat::ui::Inspect(GetDlgItem(name.m_hWnd, IDC_PAGE_NAME)).text, u"Zed");
      EXPECT_TRUE(plat::ui::PressSheetButton(h, PSBTN_NEXT));
      EXPECT_TRUE(plat::ui::PressSheetButton(h, c.finish ? PSBTN_FINISH : PSBTN_CANCEL));
    });
    EXPECT_EQ(wizard.DoModal(), c.result);
    EXPECT_EQ(wizard.m_hWnd, nullptr);
    // Holds for the cancelled case too, because the name was stored when Next was pressed and not
    // when the sheet closed.
    EXPECT_EQ(name.name, u"Zed");
    EXPECT_EQ(done.finished, c.finish);
  }
}

// A first page that reaches its sheet through the object it was given, not through its window.
class CFirstPage : public CPropertyPage {
 public:
  // The page does not own the sheet. The sheet object must exist before the page is made and
  // remain for as long as the page can be activated.
  explicit CFirstPage(CPropertySheet* sheet) : CPropertyPage(IDD_PAGE_NAME), sheet_(sheet) {}
  BOOL OnSetActive() override {
    // The first activation comes while the sheet is still being set up. The call works only if the
    // sheet object already knows its window by then.
    sheet_->SetWizardButtons(PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
  }

 private:
  CPropertySheet* sheet_;
};

// Guards the order of start-up: the sheet object must be usable when its first page is activated,
// and binding it that early must not make it miss its own OnInitDialog.
TEST_F(Mfc, FirstPageSetsTheWizardButtonsThroughItsSheetObject) {
  CWizard wizard;
  CFirstPage first(&wizard);
  CDonePage done;
  wizard.AddPage(&first);
  wizard.AddPage(&done);
  wizard.SetWizardMode();
  plat::ui::WhenIdle([&] {
    HWND h = wizard.m_hWnd;
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(wizard.initialised);  // once, though the window was bound before
    EXPECT_EQ(plat::ui::InspectSheet(h).wizardButtons, static_cast<DWORD>(PSWIZB_NEXT));
    EXPECT_TRUE(plat::ui::PressSheetButton(h, PSBTN_CANCEL));
  });
  EXPECT_EQ(wizard.DoModal(), IDCANCEL);
}

// A plain window of the library's own class that paints itself red through CPaintDC.
class CPainted : public CWnd {
 public:
  std::vector<UINT> commands;
  int paints = 0;

 protected:
  // CPaintDC begins painting when made and ends it when destroyed, which marks the area as drawn.
  // Without it the system would go on sending WM_PAINT.
  void OnPaint() {
    CPaintDC dc(this);
    ++paints;
    CRect r;
    GetClientRect(&r);
    CBrush red(RGB(255, 0, 0));
    dc.FillRect(&r, &red);
  }
  void OnOpen() { commands.push_back(IDM_OPEN); }
  void OnExit() { commands.push_back(IDM_EXIT); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPainted, CWnd)
  ON_WM_PAINT()
  ON_COMMAND(IDM_OPEN, &CPainted::OnOpen)
  ON_COMMAND(IDM_EXIT, &CPainted::OnExit)
END_MESSAGE_MAP()

TEST_F(Mfc, PaintingMenusBitmapsAndCommonControlsGoThroughTheWrappers) {
  CPainted w;
  // A null class name asks for the library's own window class. The window is a borderless popup,
  // so its picture is the same 40 by 30 as its client area and the point (5, 5) lies inside the
  // red fill.
  ASSERT_TRUE(w.CreateEx(0, nullptr, u"Painted", WS_POPUP | WS_VISIBLE, 10, 10, 40, 30, nullptr, nullptr));
  EXPECT_EQ(CWnd::FromHandlePermanent(w.m_hWnd), &w);
  plat::ui::Image picture = plat::ui::Picture(w.m_hWnd);
  ASSERT_EQ(picture.width, 40);
  EXPECT_EQ(picture.At(5, 5), RGB(255, 0, 0));
  EXPECT_GE(w.paints, 1);

  // A popup menu from the resources; the user's choice arrives as the owner's command.
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(IDR_TRAY));
  // The loaded resource is a menu bar, which cannot be tracked itself; the popup is its first
  // entry.
  CMenu* popup = menu.GetSubMenu(0);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->GetMenuItemID(1), static_cast<UINT>(IDM_EXIT));
  // The answer has to be ready beforehand, because TrackPopupMenu does not return until a choice
  // is made.
  plat::ui::AnswerPopupMenu(IDM_EXIT);
  popup->TrackPopupMenu(TPM_LEFTBUTTON, 0, 0, &w);
  // The choice is posted to the owner as WM_COMMAND and not sent, so the queue must be emptied
  // before OnExit has run.
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  EXPECT_EQ(w.commands, std::vector<UINT>{IDM_EXIT});

  // Bitmaps come from the current resource module.
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.LoadBitmap(IDB_TINY));
  CSize size = bitmap.GetSize();
  EXPECT_GT(size.cx, 0);
  EXPECT_GT(size.cy, 0);
  CBitmap none;
  EXPECT_FALSE(none.LoadBitmap(4242));

  // A report list and a progress bar made as the library's controls.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  CListCtrl list;
  ASSERT_TRUE(list.Create(LVS_REPORT | WS_VISIBLE, CRect(0, 0, 30, 20), &w, 77));
  // The insert calls return the index of the new column or item, or -1 on failure. The second
  // column is filled later through SetItemText with subitem 1, since InsertItem sets the text of
  // the first.
  EXPECT_EQ(list.InsertColumn(0, u"Printer", LVCFMT_LEFT, 155), 0);
  EXPECT_EQ(list.InsertColumn(1, u"Port", LVCFMT_LEFT, 170), 1);
  EXPECT_EQ(list.InsertItem(0, u"Office"), 0);
  EXPECT_TRUE(list.SetItemText(0, 1, u"USB001"));
  EXPECT_TRUE(list.SetItemData(0, 0xBEEF));
  EXPECT_EQ(list.GetItemCount(), 1);
  EXPECT_EQ(list.GetItemText(0, 1), u"USB001");
  EXPECT_EQ(list.GetItemData(0), 0xBEEFu);
  EXPECT_EQ(list.GetColumnWidth(0), 155);
  CProgressCtrl progress;
  ASSERT_TRUE(progress.Create(WS_VISIBLE, CRect(0, 20, 30, 30), &w, 78));
  progress.SetRange(0, 100);
  progress.SetPos(40);
  EXPECT_EQ(progress.GetPos(), 40);
  // Destroying the parent destroys its children, and the library then clears m_hWnd in their
  // objects as well. The objects themselves remain and can be tested.
  EXPECT_TRUE(w.DestroyWindow());
  EXPECT_EQ(w.m_hWnd, nullptr);
  EXPECT_EQ(list.m_hWnd, nullptr);  // the children went with it
}

// The platform's small in-process test server: an "Add" method (dispatch id 1) of two numbers.
const char16_t* const kAdder = u"{6A1D4E20-7C3B-4B8E-9F51-2D0C8A6B3E71}";

// Makes the server known the way COM looks it up: the default value under the class id's
// InprocServer32 key names the file to load. Must run before a control of this class is created.
void RegisterAdder() {
  fs::copy_file(plat::BuildDir() / "lib" / "com_test_server.so", plat::DriveRoot() / "Windows/System32/adder.dll",
                fs::copy_options::overwrite_existing);
  std::u16string key = std::u16string(u"CLSID\\") + kAdder + u"\\InprocServer32";
  const char16_t* server = u"C:\\Windows\\System32\\adder.dll";
  // The size is in bytes and includes the terminating null: the path has 29 characters, so (29 +
  // 1) * 2 gives 60.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, server,
                            static_cast<DWORD>((lstrlenW(server) + 1) * 2)),
            ERROR_SUCCESS);
}

// A wrapper of a control that the dialog template places and data exchange attaches.
class CAdder : public CWnd {
 public:
  LONG Add(int a, int b) {
    // Adjacent literals join into one string with one type byte for each argument. InvokeHelper
    // reads its variable arguments by this table, so it must agree in number and type with the
    // values passed after it.
    static BYTE params[] = VTS_I4 VTS_I4;
    // Starts at a value that the test does not expect, so a call that stores no result cannot pass
    // for a correct sum.
    LONG sum = -1;
    InvokeHelper(1, DISPATCH_METHOD, VT_I4, &sum, params, a, b);
    return sum;
  }
};

class CMovieDlg : public CDialog {
 public:
  CMovieDlg() : CDialog(IDD_MOVIE) {}
  CAdder adder;

 protected:
  // Attaches adder to the window that the template made for the control; Add can be called only
  // after this first exchange.
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_MOVIE, adder); }
};

TEST_F(Mfc, ADialogTemplatePlacesAControlThatDataExchangeAttaches) {
  RegisterAdder();
  ASSERT_TRUE(AfxOleInit());
  // Control hosting must be on before DoModal, because the control is created together with the
  // dialog from its template.
  AfxEnableControlContainer();
  CMovieDlg dlg;
  Inside(dlg, [&] {
    EXPECT_NE(dlg.adder.m_hWnd, nullptr);
    EXPECT_EQ(dlg.adder.Add(20, 22), 42);
    dlg.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  OleUninitialize();
}

TEST_F(Mfc, AHostedControlIsCalledThroughItsDispatchInterface) {
  const char16_t* adder = kAdder;
  RegisterAdder();
  ASSERT_TRUE(AfxOleInit());
  AfxEnableControlContainer();
  EXPECT_TRUE(AfxControlContainerEnabled());
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, u"Host", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr));
  CWnd control;
  ASSERT_TRUE(control.CreateControl(adder, nullptr, WS_VISIBLE, CRect(10, 10, 130, 90), &frame, 1018));
  EXPECT_NE(control.GetControlUnknown(), nullptr);
  static BYTE params[] = VTS_I4 VTS_I4;
  LONG sum = 0;
  EXPECT_EQ(control.InvokeHelper(1, DISPATCH_METHOD, VT_I4, &sum, params, 2, 40), S_OK);
  EXPECT_EQ(sum, 42);
  // Declares the first argument as a string. The text two cannot be turned into a number, so the
  // call fails with a type mismatch.
  static BYTE wrong[] = VTS_BSTR VTS_I4;
  EXPECT_EQ(control.InvokeHelper(1, DISPATCH_METHOD, VT_I4, &sum, wrong, u"two", 40), DISP_E_TYPEMISMATCH);
  // The server has no member with id 2. VT_EMPTY with a null result pointer says that no return
  // value is wanted.
  EXPECT_EQ(control.InvokeHelper(2, DISPATCH_METHOD, VT_EMPTY, nullptr, params, 1, 1), DISP_E_MEMBERNOTFOUND);

  CWnd missing;  // a class that is not registered: no window is left behind
  EXPECT_FALSE(missing.CreateControl(u"{00000000-0000-0000-0000-000000000001}", nullptr, 0, CRect(0, 0, 5, 5), &frame, 2));
  EXPECT_EQ(missing.m_hWnd, nullptr);
  // The frame goes first, taking the hosted control with it, so the control is released while COM
  // is still running.
  frame.DestroyWindow();
  OleUninitialize();
}

TEST_F(Mfc, ABitmapButtonTakesItsBitmapsSizeAndDrawsThem) {
  CDialog dlg(IDD_SAMPLE);
  CBitmapButton button;
  Inside(dlg, [&] {
    // The dialog here is a plain CDialog without data exchange, so the button has to be attached
    // by hand.
    ASSERT_TRUE(button.SubclassDlgItem(IDC_DRAW, &dlg));
    ASSERT_TRUE(button.LoadBitmaps(IDB_TINY, 4242));  // a missing pushed bitmap falls back
    EXPECT_EQ(button.m_bitmapSel.m_hObject, nullptr);
    button.SizeToContent();
    CSize size = button.m_bitmap.GetSize();
    CRect r;
    button.GetClientRect(&r);
    EXPECT_EQ(r.Size(), size);
    // The pixels it draws are the bitmap's.
    HDC screen = GetDC(nullptr);
    HDC target = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, size.cx, size.cy);
    HGDIOBJ old = SelectObject(target, canvas);
    // ODS_SELECTED asks for the pushed look. Since no pushed bitmap was loaded, the normal one
    // must be drawn, and that is what the pixel comparison checks.
    DRAWITEMSTRUCT dis{ODT_BUTTON, IDC_DRAW, 0, ODA_DRAWENTIRE, ODS_SELECTED, button.m_hWnd, target, r, 0};
    // Sent to the dialog, as a real button would do; the parent reflects it to the button object,
    // which draws into target.
    SendMessageW(dlg.m_hWnd, WM_DRAWITEM, IDC_DRAW, reinterpret_cast<LPARAM>(&dis));
    HDC source = CreateCompatibleDC(screen);
    HGDIOBJ oldSource = SelectObject(source, button.m_bitmap.m_hObject);
    for (int y = 0; y < size.cy; ++y)
      for (int x = 0; x < size.cx; ++x) EXPECT_EQ(GetPixel(target, x, y), GetPixel(source, x, y)) << x << "," << y;
    // The old objects go back before anything is deleted, because a bitmap still selected into a
    // device context cannot be deleted.
    SelectObject(source, oldSource);
    SelectObject(target, old);
    DeleteDC(source);
    DeleteDC(target);
    DeleteObject(canvas);
    ReleaseDC(nullptr, screen);
    dlg.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
}

// Loads the same library twice with a registry value changed in between. With 1 the load fails,
// and with 0 it succeeds; the refusing case comes first, so the second also shows that a failed
// load does not prevent a later one.
TEST_F(Mfc, ALibrarysApplicationObjectDecidesWhetherItLoads) {
  auto host = plat::HostPath(u"C:\\Program Files\\Vx Test\\mfctest_dll.dll");
  fs::create_directories(host->parent_path());
  fs::copy_file(fs::path(VX_MFC_TEST_DIR) / "mfctest_dll.dll", *host, fs::copy_options::overwrite_existing);
  struct Case {
    DWORD refuse;
    bool loads;
  } cases[] = {{1, false}, {0, true}};
  for (const Case& c : cases) {
    // Written before LoadLibraryW, because the decision falls while the library is being
    // initialised.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, u"Software\\MfcTest", u"Refuse", REG_DWORD, &c.refuse, sizeof c.refuse),
              ERROR_SUCCESS);
    HMODULE library = LoadLibraryW(u"C:\\Program Files\\Vx Test\\mfctest_dll.dll");
    EXPECT_EQ(library != nullptr, c.loads) << c.refuse;
    if (!library) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
      continue;
    }
    auto state = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(library, "MfcTestLibraryState")));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state(), 1);
    // The library's application and resource module are its own, not the program's.
    EXPECT_EQ(AfxGetApp(), &g_app);
    EXPECT_EQ(AfxGetResourceHandle(), GetModuleHandleW(nullptr));
    FreeLibrary(library);
  }
}

TEST_F(Mfc, TheSettingsStoreLivesUnderTheRegistryKeyTheApplicationNames) {
  // Takes the place of g_app while it exists; its destruction at the end of the test gives the
  // place back.
  CWinApp app(u"Monitor");  // the module's application object for the length of the test
  EXPECT_EQ(AfxGetApp(), &app);
  EXPECT_EQ(app.GetProfileInt(u"Window", u"Left", 7), 7u);  // no key named yet: the defaults
  EXPECT_FALSE(app.WriteProfileInt(u"Window", u"Left", 3));
  app.SetRegistryKey(u"Local AppWizard-Generated Applications");
  EXPECT_EQ(CString(app.m_pszProfileName), u"Monitor");
  struct Case {
    const char16_t* entry;
    const char16_t* value;
  } cases[] = {{u"Printer", u"Office"}, {u"Empty", u""}};
  // The second entry shows that a stored empty string comes back as empty and is not mistaken for
  // a missing entry, which would give the default.
  for (const Case& c : cases) {
    EXPECT_TRUE(app.WriteProfileString(u"Settings", c.entry, c.value));
    EXPECT_EQ(app.GetProfileString(u"Settings", c.entry, u"default"), c.value);
  }
  EXPECT_TRUE(app.WriteProfileInt(u"Window", u"Left", 3));
  EXPECT_EQ(app.GetProfileInt(u"Window", u"Left", 7), 3u);
  EXPECT_EQ(app.GetProfileString(u"Settings", u"Missing", u"default"), u"default");
  EXPECT_TRUE(app.WriteProfileString(u"Settings", u"Printer", nullptr));  // removes the entry
  EXPECT_EQ(app.GetProfileString(u"Settings", u"Printer", u"gone"), u"gone");
  DWORD left = 0, size = sizeof left;
  // Reads the value past the wrapper to fix the layout: Software, the registry key, the
  // application's name and the section form the path, and the entry is a DWORD value in it.
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Local AppWizard-Generated Applications\\Monitor\\Window",
                         u"Left", RRF_RT_REG_DWORD, nullptr, &left, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(left, 3u);
}

TEST_F(Mfc, AnApplicationObjectThatGoesGivesTheModuleBackToThePreviousOne) {
  {
    CWinApp inner(u"Inner");
    EXPECT_EQ(AfxGetApp(), &inner);
    EXPECT_EQ(CString(AfxGetAppName()), u"Inner");
  }
  EXPECT_EQ(AfxGetApp(), &g_app);
}

// A parent that hears its tab control change pages (WM_NOTIFY through the map).
class CTabHost : public CWnd {
 public:
  std::vector<int> changes;
  CTabCtrl tab;

 protected:
  // TCN_SELCHANGE arrives after the change, so GetCurSel already gives the new page.
  void OnTabChange(NMHDR*, LRESULT* result) { changes.push_back(tab.GetCurSel()); }
  DECLARE_MESSAGE_MAP()
};

// The number 90 must be the id with which the tab control is created, or the notification finds no
// handler.
BEGIN_MESSAGE_MAP(CTabHost, CWnd)
  ON_NOTIFY(TCN_SELCHANGE, 90, &CTabHost::OnTabChange)
END_MESSAGE_MAP()

TEST_F(Mfc, TabsTooltipsAndImageListsGoThroughTheirWrappers) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  CTabHost host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, u"Tabs", WS_POPUP | WS_VISIBLE, 0, 0, 200, 120, nullptr, nullptr));
  ASSERT_TRUE(host.tab.Create(WS_VISIBLE, CRect(0, 0, 200, 100), &host, 90));
  EXPECT_EQ(host.tab.InsertItem(0, u"General"), 0);
  EXPECT_EQ(host.tab.InsertItem(1, u"Ports"), 1);
  EXPECT_EQ(host.tab.GetItemCount(), 2);
  // Acts as a user's click would. Setting the page by program sends no TCN_SELCHANGE, so the
  // parent would hear nothing.
  EXPECT_TRUE(plat::ui::ChooseTab(host.tab.m_hWnd, 1));
  EXPECT_EQ(host.changes, std::vector<int>{1});
  EXPECT_EQ(plat::ui::InspectTab(host.tab.m_hWnd).texts, (std::vector<std::u16string>{u"General", u"Ports"}));

  CToolTipCtrl tips;
  ASSERT_TRUE(tips.Create(&host));
  CButton button;
  ASSERT_TRUE(button.Create(u"Go", WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 100, 60, 118), &host, 91));
  EXPECT_TRUE(tips.AddTool(&button, u"Starts the search"));
  tips.Activate(TRUE);
  EXPECT_EQ(plat::ui::InspectTooltip(tips.m_hWnd).tools, 1);
  EXPECT_EQ(plat::ui::HoverTool(tips.m_hWnd, button.m_hWnd), std::optional<std::u16string>(u"Starts the search"));
  tips.UpdateTipText(u"Searching", &button);
  EXPECT_EQ(plat::ui::HoverTool(tips.m_hWnd, button.m_hWnd), std::optional<std::u16string>(u"Searching"));
  tips.DelTool(&button);
  EXPECT_EQ(plat::ui::InspectTooltip(tips.m_hWnd).tools, 0);

  CBitmap bitmap;
  ASSERT_TRUE(bitmap.LoadBitmap(IDB_TINY));
  CSize size = bitmap.GetSize();
  CImageList images;
  // The image size is the bitmap's own, so Add takes the bitmap as exactly one image. With a
  // smaller width it would be cut into several.
  ASSERT_TRUE(images.Create(size.cx, size.cy, ILC_COLOR32, 1, 1));
  EXPECT_GE(images.Add(&bitmap, nullptr), 0);
  EXPECT_EQ(images.GetImageCount(), 1);
  EXPECT_TRUE(images.DeleteImageList());
  // The first call has already given up the list, so there is nothing left to delete and the
  // result is FALSE.
  EXPECT_FALSE(images.DeleteImageList());
  tips.DestroyWindow();
  host.DestroyWindow();
}

// A wizard frame in the manner of the installer's: child pages made with Create, and a
// PreTranslateMessage that sees the messages posted to any of them.
class CFrameDlg : public CDialog {
 public:
  CFrameDlg() : CDialog(IDD_SECOND) {}
  CDialog page{IDD_PAGE_NAME};
  std::vector<HWND> seenFor;

  // The page is created as a child once the frame's own window is ready. It is shown explicitly,
  // as a modeless dialog is not made visible by Create unless its template says so.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (page.Create(IDD_PAGE_NAME, this)) page.ShowWindow(SW_SHOW);
    return TRUE;
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    // Notes which window the message was meant for and then lets it pass, so watching does not
    // change how it is delivered.
    if (msg->message == WM_USER + 27) seenFor.push_back(msg->hwnd);
    return CDialog::PreTranslateMessage(msg);
  }
};

TEST_F(Mfc, AFramesPreTranslateMessageSeesWhatIsPostedToItsChildPages) {
  CFrameDlg frame;
  plat::ui::WhenIdle([&] {
    // Without the page the checks below have no window to work on, so the frame is ended with -2
    // and the DoModal check fails.
    if (!frame.page.m_hWnd) return frame.EndDialog(-2);
    EXPECT_EQ(::GetParent(frame.page.m_hWnd), frame.m_hWnd);
    EXPECT_EQ(CWnd::FromHandle(frame.page.m_hWnd), &frame.page);
    HWND edit = GetDlgItem(frame.page.m_hWnd, IDC_PAGE_NAME);
    PostMessageW(frame.page.m_hWnd, WM_USER + 27, 0, 0);
    PostMessageW(edit, WM_USER + 27, 0, 0);
    // The handle edit is copied because it is a local of the outer callback, which has returned by
    // the time this one runs. The frame can be held by reference, since it lives until after
    // DoModal.
    Inside(frame, [&, edit] {
      EXPECT_EQ(frame.seenFor, (std::vector<HWND>{frame.page.m_hWnd, edit}));
      frame.EndDialog(IDOK);
    });
  });
  EXPECT_EQ(frame.DoModal(), IDOK);
  EXPECT_EQ(frame.page.m_hWnd, nullptr);  // destroyed with its frame
}

}  // namespace

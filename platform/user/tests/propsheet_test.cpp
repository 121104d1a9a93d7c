/*
 * Drives property sheets and wizards with scripted dialog pages and compares the notifications
 * they receive with an expected list of log lines. A page finds its PageScript through lParam;
 * PageProc and PageCallback write what happens through g_log into the fixture's log_, and the
 * script's answer goes back to the sheet as the result of the notification. PropertySheetW blocks
 * for a modal sheet, so such a test queues its actions with WhenShown before it calls Run, and
 * checks the result and the log afterwards. Modeless sheets return their window at once; those
 * tests act on it directly and destroy it themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/user/tests/recorder.h"
#include "plat/clock.h"
#include "plat/paths.h"
#include "plat/ui_test.h"
#include "win/commctrl.h"
#include "win/prsht.h"

namespace {

namespace fs = std::filesystem;
using plat::ui::InspectSheet;
using plat::ui::PressSheetButton;

// Dialog template ids in the test library. The sheet also knows a page by its template id, so
// kDone can serve as the answer to PSN_WIZNEXT and as the argument of PropSheet_SetCurSelByID.
constexpr int kGeneral = 301, kPaper = 302, kDone = 303, kMore = 310;
constexpr int IDC_TEXT = 1001, IDC_MORE = 1010;

// What one page does: its name in the log and its answers to the sheet's notifications.
struct PageScript {
  // Prefix of this page's log lines, as in "A:init".
  std::string name;
  // When empty, PageProc answers 0, which lets the sheet go ahead.
  std::function<LRESULT(HWND, UINT code)> answer;                // DWLP_MSGRESULT for a notification
  // Sees WM_INITDIALOG too, after the init line is logged. Messages that arrive before
  // WM_INITDIALOG do not reach it, because the window does not know its script yet.
  std::function<void(HWND, UINT, WPARAM, LPARAM)> message;        // any other message
};

// Points at the log_ of the running fixture. While it is null, Log drops its lines, so page
// callbacks may still run outside the body of a test.
std::vector<std::string>* g_log = nullptr;

void Log(const std::string& line) {
  if (g_log) g_log->push_back(line);
}

// Codes without a name of their own become "notify", so an unexpected notification still shows up
// as a difference in the log.
std::string CodeName(UINT code) {
  switch (code) {
    case PSN_SETACTIVE: return "setactive";
    case PSN_KILLACTIVE: return "killactive";
    case PSN_APPLY: return "apply";
    case PSN_RESET: return "reset";
    case PSN_HELP: return "help";
    case PSN_WIZBACK: return "wizback";
    case PSN_WIZNEXT: return "wiznext";
    case PSN_WIZFINISH: return "wizfinish";
    case PSN_QUERYCANCEL: return "querycancel";
    default: return "notify";
  }
}

// Dialog procedure shared by the scripted pages. WM_INITDIALOG brings the page description, whose
// lParam is the script; the pointer is kept in DWLP_USER for later messages. The script is not
// copied, so it must outlive the page window.
INT_PTR CALLBACK PageProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* script = reinterpret_cast<PageScript*>(GetWindowLongPtrW(h, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    script = reinterpret_cast<PageScript*>(reinterpret_cast<PROPSHEETPAGEW*>(lp)->lParam);
    SetWindowLongPtrW(h, DWLP_USER, reinterpret_cast<LONG_PTR>(script));
    Log(script->name + ":init");
  }
  // A dialog gets messages such as WM_SETFONT before WM_INITDIALOG, when DWLP_USER is still zero.
  if (!script) return FALSE;
  if (msg == WM_NOTIFY) {
    auto* n = reinterpret_cast<PSHNOTIFY*>(lp);
    std::string line = script->name + ":" + CodeName(n->hdr.code);
    // The lParam tells the cases apart: OK gives "apply(1)", while the Apply button, which leaves
    // the sheet open, gives "apply(0)".
    if (n->hdr.code == PSN_APPLY || n->hdr.code == PSN_RESET) line += "(" + std::to_string(n->lParam) + ")";
    Log(line);
    LRESULT r = script->answer ? script->answer(h, n->hdr.code) : 0;
    // A dialog procedure's return value just says that the message was handled; the sheet reads
    // the answer from DWLP_MSGRESULT. It is stored after the script has run, so messages the
    // script causes cannot overwrite it.
    SetWindowLongPtrW(h, DWLP_MSGRESULT, r);
    return TRUE;
  }
  if (script->message) script->message(h, msg, wp, lp);
  // TRUE for WM_INITDIALOG leaves the choice of the first focused control to the dialog manager;
  // the keyboard tests start from that focus.
  return msg == WM_INITDIALOG;
}

// Runs for pages made with PSP_USECALLBACK. It takes the script from the description and not from
// a window, since addref and release also happen for pages whose dialog is never made.
UINT CALLBACK PageCallback(HWND, UINT msg, PROPSHEETPAGEW* psp) {
  auto* script = reinterpret_cast<PageScript*>(psp->lParam);
  // Indexed by the message: PSPCB_ADDREF is 0, PSPCB_RELEASE is 1 and PSPCB_CREATE is 2.
  static const char* names[] = {"addref", "release", "create"};
  Log(script->name + ":" + names[msg]);
  // A nonzero answer to PSPCB_CREATE permits the page to be made; zero would forbid it. The other
  // two messages ignore it.
  return 1;
}

// Fixture that loads the library with the dialog templates, builds pages and sheets from it and
// owns the log that the page procedures fill.
class Sheets : public usertest::UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    // The page timer of 200 ms then fires after a fraction of a real millisecond.
    plat::SetClockSpeed(1000);
    // The library is copied to the host directory behind a Windows path, so that LoadLibraryW can
    // find it under its Windows name. Overwriting lets the next test repeat the copy.
    auto host = plat::HostPath(u"C:\\Program Files\\Vx Test\\sheettest.dll");
    fs::create_directories(host->parent_path());
    fs::copy_file(fs::path(VX_USER_TEST_DIR) / "sheettest.dll", *host, fs::copy_options::overwrite_existing);
    lib_ = LoadLibraryW(u"C:\\Program Files\\Vx Test\\sheettest.dll");
    ASSERT_NE(lib_, nullptr);
    // Set last: if the library does not load, the assertion above returns first and logging stays
    // off.
    g_log = &log_;
  }
  // Detaches the log before the base class cleans up, so callbacks during that cleanup write
  // nothing. It also runs when SetUp gave up early, hence the check of lib_.
  void TearDown() override {
    g_log = nullptr;
    UserTest::TearDown();
    if (lib_) FreeLibrary(lib_);
  }

  // Makes a page whose lParam is the address of the script, so the script must live until the
  // sheet has released the page. Without PSP_USECALLBACK the page logs no addref, create or
  // release, which is why some expected logs lack these lines for one page.
  HPROPSHEETPAGE Page(PageScript& script, int templateId, DWORD flags = 0) {
    PROPSHEETPAGEW p{};
    p.dwSize = sizeof p;
    p.dwFlags = flags;
    p.hInstance = lib_;
    p.pszTemplate = MAKEINTRESOURCEW(templateId);
    p.pfnDlgProc = PageProc;
    p.lParam = reinterpret_cast<LPARAM>(&script);
    if (flags & PSP_USECALLBACK) p.pfnCallback = PageCallback;
    return CreatePropertySheetPageW(&p);
  }

  // Shows a sheet with these pages. A modal sheet returns when it ends: 1 after saved changes, 0
  // after a plain Cancel, or a special value such as ID_PSREBOOTSYSTEM. With PSH_MODELESS the
  // value is the sheet's window handle and the caller must destroy it. The callback takes effect
  // only together with PSH_USECALLBACK.
  INT_PTR Run(std::vector<HPROPSHEETPAGE> pages, DWORD flags = 0, HWND owner = nullptr, UINT start = 0,
              PFNPROPSHEETCALLBACK callback = nullptr) {
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = flags;
    h.hwndParent = owner;
    h.hInstance = lib_;
    h.pszCaption = u"Printer";
    h.nPages = static_cast<UINT>(pages.size());
    h.nStartPage = start;
    h.phpage = pages.data();
    h.pfnCallback = callback;
    return PropertySheetW(&h);
  }

  // Runs fn inside the sheet's modal loop, with the sheet found as the user sees it.
  void WhenShown(std::function<void(HWND)> fn) {
    // The closure holds a copy of fn, but the locals that fn captured by reference must still
    // exist when Run enters its loop. Call this before Run.
    plat::ui::WhenIdle([fn] {
      // #32770 is the window class of dialogs. The empty title accepts any caption, and with a
      // timeout of 0 the sheet must already be visible.
      HWND sheet = plat::ui::WaitForWindow(u"#32770", u"", 0);
      ASSERT_NE(sheet, nullptr);
      fn(sheet);
    });
  }

  HMODULE lib_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(Sheets, PagesAreMadeWhenFirstShownAndOkAppliesEveryMadePageInOrder) {
  PageScript a{"A"}, b{"B"}, c{"C"};
  WhenShown([&](HWND sheet) {
    auto st = InspectSheet(sheet);
    EXPECT_EQ(st.caption, u"Printer");
    // Page 1 has a title although its dialog does not exist yet: the title comes from the
    // template.
    EXPECT_EQ(st.titles, (std::vector<std::u16string>{u"General", u"Paper", u"Done"}));
    ASSERT_EQ(st.pages.size(), 3u);
    EXPECT_NE(st.pages[0], nullptr);
    EXPECT_EQ(st.pages[1], nullptr);
    EXPECT_EQ(st.pages[2], nullptr);
    EXPECT_FALSE(st.applyEnabled);
    // Jumps over page 1, which therefore stays unmade until the sheet closes.
    EXPECT_TRUE(plat::ui::ChoosePage(sheet, 2));
    st = InspectSheet(sheet);
    EXPECT_EQ(st.current, 2);
    EXPECT_EQ(st.pages[1], nullptr);
    EXPECT_TRUE(IsChild(sheet, st.pages[2]));
    EXPECT_TRUE(IsWindowVisible(st.pages[2]));
    EXPECT_FALSE(IsWindowVisible(st.pages[0]));
    // A page's change enables Apply; it is the current page that tells the sheet.
    SendMessageW(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(st.pages[2]), 0);
    EXPECT_TRUE(InspectSheet(sheet).applyEnabled);
    // Separates the log lines of navigation from those that OK causes.
    log_.push_back("--");
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  });
  EXPECT_EQ(Run({Page(a, kGeneral, PSP_USECALLBACK), Page(b, kPaper, PSP_USECALLBACK), Page(c, kDone)}), 1);
  // OK asks the current page C first with killactive, then sends apply to the made pages in page
  // order, A before C, and skips B. B has addref and release but no create, because it was never
  // shown. C was made without the callback flag, so no release line appears for it.
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "A:addref", "B:addref", "A:create", "A:init", "A:setactive", "A:killactive", "C:init",
                      "C:setactive", "--", "C:killactive", "A:apply(1)", "C:apply(1)", "A:release", "B:release"}));
}

TEST_F(Sheets, ARefusedApplyKeepsTheSheetOpen) {
  // answerOfC decides how page C refuses PSN_APPLY. currentAfterOk is the page index then shown: 2
  // when the sheet moves to the refusing page, 0 when it stays on A.
  struct Case {
    const char* what;
    std::function<LRESULT(HWND, UINT)> answerOfC;
    int currentAfterOk;
    std::vector<std::string> logAfterOk;
  } cases[] = {
      {"invalid: C becomes current", [](HWND, UINT code) -> LRESULT { return code == PSN_APPLY ? PSNRET_INVALID : 0; },
       2, {"A:killactive", "A:apply(1)", "C:apply(1)", "C:setactive"}},
      {"invalid, no change of page",
       [](HWND, UINT code) -> LRESULT { return code == PSN_APPLY ? PSNRET_INVALID_NOCHANGEPAGE : 0; }, 0,
       {"A:killactive", "A:apply(1)", "C:apply(1)"}},
  };
  for (const auto& c : cases) {
    log_.clear();
    PageScript a{"A"}, b{"B"}, pc{"C", c.answerOfC};
    WhenShown([&](HWND sheet) {
      // C must be visited once, or it would not exist and would get no apply. Going back to A
      // makes the refusal come from a page that is not current, so a change of page can be
      // observed.
      ASSERT_TRUE(plat::ui::ChoosePage(sheet, 2));
      ASSERT_TRUE(plat::ui::ChoosePage(sheet, 0));
      // Drops the lines of the two page changes; logAfterOk holds just what OK causes.
      log_.clear();
      // The result says that the button could be pressed, not that the sheet accepted it; here the
      // apply is refused and the press still counts.
      EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
      EXPECT_EQ(log_, c.logAfterOk) << c.what;
      auto st = InspectSheet(sheet);
      EXPECT_FALSE(st.ended) << c.what;
      EXPECT_EQ(st.current, c.currentAfterOk) << c.what;
      log_.clear();
      // Ends the modal loop, without which Run would not return.
      EXPECT_TRUE(PressSheetButton(sheet, PSBTN_CANCEL));
    });
    // A had accepted its apply, but the round was refused by C, so the sheet reports no saved
    // changes.
    EXPECT_EQ(Run({Page(a, kGeneral), Page(b, kPaper), Page(pc, kDone)}), 0) << c.what;
    // Cancel: the current page may object, then every made page is reset; B was never made.
    std::string current = c.currentAfterOk == 2 ? "C" : "A";
    EXPECT_EQ(log_, (std::vector<std::string>{current + ":querycancel", "A:reset(0)", "C:reset(0)"})) << c.what;
  }
}

TEST_F(Sheets, KillActiveAndQueryCancelCanHoldThePage) {
  // Captured by reference in A's script, so the actions below can switch the refusal off while the
  // sheet is running.
  bool hold = true;
  PageScript a{"A", [&](HWND, UINT code) -> LRESULT {
                 return (code == PSN_KILLACTIVE || code == PSN_QUERYCANCEL) && hold ? TRUE : 0;
               }},
      b{"B"};
  WhenShown([&](HWND sheet) {
    HWND tab = PropSheet_GetTabControl(sheet);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(plat::ui::InspectTab(tab).texts, (std::vector<std::u16string>{u"General", u"Paper"}));
    EXPECT_FALSE(plat::ui::ChooseTab(tab, 1));  // the tab strip asks the page too
    EXPECT_EQ(plat::ui::InspectTab(tab).current, 0);
    // Both presses reach the page and are refused there: OK by killactive, Cancel by querycancel.
    // Neither ends the sheet.
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_CANCEL));
    EXPECT_FALSE(InspectSheet(sheet).ended);
    EXPECT_EQ(InspectSheet(sheet).current, 0);
    // From here the page lets go; otherwise the sheet could not be closed and Run would not
    // return.
    hold = false;
    EXPECT_TRUE(plat::ui::ChoosePage(sheet, 0));  // the page shown already: nothing to do
    EXPECT_TRUE(plat::ui::ChooseTab(tab, 1));
    EXPECT_EQ(InspectSheet(sheet).current, 1);
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  });
  EXPECT_EQ(Run({Page(a, kGeneral), Page(b, kPaper)}), 1);
  // The first three questions to A come from the tab, OK and Cancel while it holds. Choosing the
  // page already shown adds no line. The next killactive belongs to the successful tab change,
  // after which B is made and OK applies A and B.
  EXPECT_EQ(log_, (std::vector<std::string>{"A:init", "A:setactive", "A:killactive", "A:killactive",
                                            "A:querycancel", "A:killactive", "B:init", "B:setactive",
                                            "B:killactive", "A:apply(1)", "B:apply(1)"}));
}

TEST_F(Sheets, ApplyNowSavesAndLaterCancelStillReportsSavedChanges) {
  PageScript a{"A"};
  WhenShown([&](HWND sheet) {
    EXPECT_FALSE(PressSheetButton(sheet, PSBTN_APPLYNOW));  // nothing changed yet
    // With one page, the current page is the one that may report changes; its handle is needed by
    // the macros below.
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    PropSheet_Changed(sheet, page);
    // A successful Apply disables the button again, since nothing is left to save.
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_APPLYNOW));
    EXPECT_FALSE(InspectSheet(sheet).applyEnabled);
    // Taking the only change back also disables Apply, without anything being saved.
    PropSheet_Changed(sheet, page);
    PropSheet_UnChanged(sheet, page);
    EXPECT_FALSE(InspectSheet(sheet).applyEnabled);
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_CANCEL));
  });
  // The sheet was cancelled, yet it returns 1 because the earlier Apply had saved changes.
  EXPECT_EQ(Run({Page(a, kGeneral)}), 1);
  // Apply gives apply(0), as the sheet stays open. The page is not activated again after it, and
  // the later Cancel still asks and resets the page.
  EXPECT_EQ(log_, (std::vector<std::string>{"A:init", "A:setactive", "A:killactive", "A:apply(0)", "A:querycancel",
                                            "A:reset(0)"}));
}

// Walks A, C, B, C. A page's answer to PSN_WIZNEXT picks the target: 0 means the following page,
// -1 means stay, and a template id means that page.
TEST_F(Sheets, WizardNavigatesWithBackNextAndFinish) {
  bool finishRefused = false;
  PageScript a{"A", [](HWND h, UINT code) -> LRESULT {
                 if (code == PSN_SETACTIVE) PropSheet_SetWizButtons(GetParent(h), PSWIZB_NEXT);
                 return code == PSN_WIZNEXT ? kDone : 0;  // straight to the last page
               }};
  PageScript b{"B", [](HWND h, UINT code) -> LRESULT {
                 if (code == PSN_SETACTIVE) PropSheet_SetWizButtons(GetParent(h), PSWIZB_BACK | PSWIZB_NEXT);
                 return code == PSN_WIZNEXT ? -1 : 0;  // Next stays here
               }};
  PageScript c{"C", [&](HWND h, UINT code) -> LRESULT {
                 if (code == PSN_SETACTIVE) PropSheet_SetWizButtons(GetParent(h), PSWIZB_BACK | PSWIZB_FINISH);
                 // The first Finish is refused with TRUE, the second is accepted with 0, so both
                 // outcomes are seen in one run.
                 if (code == PSN_WIZFINISH && !finishRefused) {
                   finishRefused = true;
                   return TRUE;
                 }
                 return 0;
               }};
  WhenShown([&](HWND sheet) {
    // The buttons a page sets in PSN_SETACTIVE arrive through the queue.
    plat::ui::WhenIdle([&, sheet] {
      auto st = InspectSheet(sheet);
      EXPECT_TRUE(st.wizard);
      EXPECT_EQ(st.wizardButtons, static_cast<DWORD>(PSWIZB_NEXT));
      // A answers with kDone, so index 2 follows index 0 and B is skipped.
      EXPECT_TRUE(PressSheetButton(sheet, PSBTN_NEXT));
      EXPECT_EQ(InspectSheet(sheet).current, 2);
      plat::ui::WhenIdle([&, sheet] {
        EXPECT_EQ(InspectSheet(sheet).wizardButtons, static_cast<DWORD>(PSWIZB_BACK | PSWIZB_FINISH));
        EXPECT_FALSE(PressSheetButton(sheet, PSBTN_NEXT));  // hidden behind Finish
        // Back goes to the page before C in page order, which is B, and not to A, where the user
        // came from.
        EXPECT_TRUE(PressSheetButton(sheet, PSBTN_BACK));
        EXPECT_EQ(InspectSheet(sheet).current, 1);
        plat::ui::WhenIdle([&, sheet] {
          EXPECT_TRUE(PressSheetButton(sheet, PSBTN_NEXT));
          EXPECT_EQ(InspectSheet(sheet).current, 1);
          // With a null page handle the index decides. This leads away from B, whose Next refuses
          // to move; the next idle step lets C's Finish button arrive before it is pressed.
          EXPECT_TRUE(PropSheet_SetCurSel(sheet, nullptr, 2));
          plat::ui::WhenIdle([&, sheet] {
            EXPECT_TRUE(PressSheetButton(sheet, PSBTN_FINISH));
            EXPECT_FALSE(InspectSheet(sheet).ended);
            EXPECT_TRUE(PressSheetButton(sheet, PSBTN_FINISH));
          });
        });
      });
    });
  });
  // A finished wizard returns some positive value, so the test does not ask for exactly 1.
  EXPECT_GT(Run({Page(a, kGeneral), Page(b, kPaper), Page(c, kDone)}, PSH_WIZARD), 0);
  // The button's notification comes before killactive. C has one init but two setactive lines,
  // since its dialog is kept while other pages are shown. The two wizfinish lines are the refusal
  // and the acceptance, and Finish sends no killactive or apply.
  EXPECT_EQ(log_, (std::vector<std::string>{"A:init", "A:setactive", "A:wiznext", "A:killactive", "C:init",
                                            "C:setactive", "C:wizback", "C:killactive", "B:init", "B:setactive",
                                            "B:wiznext", "B:killactive", "C:setactive", "C:wizfinish",
                                            "C:wizfinish"}));
}

// Nests two modal loops: the sheet disables its owner, and the dialog opened from the page
// disables the sheet. Closing each must enable its owner again.
TEST_F(Sheets, AModalDialogInsideAPage) {
  HWND owner = TopLevel(u"owner");
  INT_PTR inner = 0;
  PageScript a{"A", nullptr, [&](HWND page, UINT msg, WPARAM wp, LPARAM) {
                 if (msg != WM_COMMAND || LOWORD(wp) != IDC_MORE) return;
                 HWND sheet = GetParent(page);
                 // Queued before DialogBoxParamW, which blocks until the dialog ends; the action
                 // runs inside the dialog's own loop.
                 plat::ui::WhenIdle([sheet] {
                   EXPECT_FALSE(IsWindowEnabled(sheet));
                   HWND more = plat::ui::WaitForWindow(u"#32770", u"More", 0);
                   ASSERT_NE(more, nullptr);
                   EXPECT_FALSE(PressSheetButton(sheet, PSBTN_OK));  // the sheet is disabled meanwhile
                   EXPECT_TRUE(plat::ui::ClickId(more, 10));
                 });
                 inner = DialogBoxParamW(GetModuleHandleW(u"sheettest.dll"), MAKEINTRESOURCEW(kMore), page,
                                         [](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
                                           // Item 10 is the button that ClickId presses; 7 is an
                                           // arbitrary result that must come back through
                                           // DialogBoxParamW into inner.
                                           if (m == WM_COMMAND && LOWORD(w) == 10) EndDialog(h, 7);
                                           return m == WM_INITDIALOG;
                                         },
                                         0);
               }};
  WhenShown([&](HWND sheet) {
    EXPECT_FALSE(IsWindowEnabled(owner));
    // The click returns after the page has handled WM_COMMAND, and so after the inner dialog has
    // closed; inner can be checked on the next line.
    EXPECT_TRUE(plat::ui::ClickId(sheet, IDC_MORE));
    EXPECT_EQ(inner, 7);
    EXPECT_TRUE(IsWindowEnabled(sheet));
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  });
  EXPECT_EQ(Run({Page(a, kGeneral)}, 0, owner), 1);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

// No WhenShown here: the page drives itself with a posted message and a timer, and so proves that
// the sheet's loop delivers both.
TEST_F(Sheets, PostedMessagesAndTimersRunInTheSheetsLoop) {
  PageScript a{"A", nullptr, [](HWND page, UINT msg, WPARAM wp, LPARAM) {
                 if (msg == WM_INITDIALOG) {
                   PostMessageW(page, WM_APP, 0, 0);
                   SetTimer(page, 5, 200, nullptr);
                 } else if (msg == WM_APP) {
                   Log("A:posted");
                 } else if (msg == WM_TIMER && wp == 5) {
                   // Stops the timer so that a repeated tick cannot add a second timer line or
                   // press OK again.
                   KillTimer(page, 5);
                   Log("A:timer");
                   // Changes what the sheet will return. It comes before the OK press, because the
                   // result is fixed when the sheet ends.
                   PropSheet_RebootSystem(GetParent(page));
                   PropSheet_PressButton(GetParent(page), PSBTN_OK);
                 }
               }};
  EXPECT_EQ(Run({Page(a, kGeneral)}), ID_PSREBOOTSYSTEM);
  // The message was posted during init but is delivered after setactive, when the loop starts to
  // run.
  EXPECT_EQ(log_, (std::vector<std::string>{"A:init", "A:setactive", "A:posted", "A:timer", "A:killactive",
                                            "A:apply(1)"}));
}

TEST_F(Sheets, EnterIsOkAndEscapeIsCancel) {
  struct Case {
    UINT key;
    INT_PTR result;
    // Just the last log line is compared: apply for Enter, reset for Escape.
    std::string last;
  } cases[] = {{VK_RETURN, 1, "A:apply(1)"}, {VK_ESCAPE, 0, "A:reset(0)"}};
  for (const auto& c : cases) {
    log_.clear();
    PageScript a{"A"};
    WhenShown([&](HWND sheet) {
      HWND edit = plat::ui::FindControl(sheet, IDC_TEXT);
      // The key goes to the edit control on the page, not to a button, so the sheet's loop has to
      // turn it into OK or Cancel.
      EXPECT_TRUE(plat::ui::Inspect(edit).focused);
      EXPECT_TRUE(plat::ui::PressKey(edit, c.key));
    });
    EXPECT_EQ(Run({Page(a, kGeneral)}), c.result);
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back(), c.last);
  }
}

TEST_F(Sheets, TabGoesThroughThePageAndThenTheSheetsButtons) {
  PageScript a{"A"};
  WhenShown([&](HWND sheet) {
    HWND edit = plat::ui::FindControl(sheet, IDC_TEXT);
    // Apply is disabled (nothing changed), so it is passed over.
    std::vector<HWND> expected{plat::ui::FindControl(sheet, IDC_MORE), GetDlgItem(sheet, IDOK),
                               GetDlgItem(sheet, IDCANCEL), PropSheet_GetTabControl(sheet), edit};
    for (HWND next : expected) {
      EXPECT_TRUE(plat::ui::PressTab(sheet));
      EXPECT_TRUE(plat::ui::Inspect(next).focused);
    }
    // Two steps backwards from the edit control: first the tab strip, then Cancel.
    EXPECT_TRUE(plat::ui::PressTab(sheet, true));
    EXPECT_TRUE(plat::ui::PressTab(sheet, true));
    EXPECT_TRUE(plat::ui::Inspect(GetDlgItem(sheet, IDCANCEL)).focused);
    EXPECT_TRUE(plat::ui::PressEnter(sheet));  // the focused button is pressed: Cancel
  });
  EXPECT_EQ(Run({Page(a, kGeneral)}), 0);
  EXPECT_EQ(log_.back(), "A:reset(0)");
}

TEST_F(Sheets, BadDescriptionsFailAndTheSheetStillReleasesItsPages) {
  PageScript a{"A"};
  PROPSHEETPAGEW small{};
  // One byte less than the smallest structure size that is accepted.
  small.dwSize = PROPSHEETPAGEW_V1_SIZE - 1;
  EXPECT_EQ(CreatePropertySheetPageW(&small), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // The three rows differ in who owns the pages after the failure. In the first two the header
  // itself is refused; in the third it is valid and the sheet fails later, because template 999
  // cannot be found.
  struct Case {
    const char* what;
    DWORD headerSize;
    UINT pages;
    int secondTemplate;
  } cases[] = {
      {"header too small", PROPSHEETHEADERW_V1_SIZE - 1, 2, kPaper},
      {"too many pages", sizeof(PROPSHEETHEADERW), MAXPROPPAGES + 1, kPaper},
      {"a page without its template", PROPSHEETHEADERW_V1_SIZE, 2, 999},
  };
  for (const auto& c : cases) {
    log_.clear();
    // The first page carries the callback, so its release can be seen in the log.
    std::vector<HPROPSHEETPAGE> pages{Page(a, kGeneral, PSP_USECALLBACK), Page(a, c.secondTemplate)};
    // Fills the array up to c.pages by repeating the first handle. With two pages nothing changes;
    // in the second row there is one entry more than MAXPROPPAGES.
    pages.resize(c.pages, pages[0]);
    PROPSHEETHEADERW h{};
    h.dwSize = c.headerSize;
    h.nPages = c.pages;
    h.phpage = pages.data();
    EXPECT_EQ(PropertySheetW(&h), -1) << c.what;
    bool released = std::find(log_.begin(), log_.end(), "A:release") != log_.end();
    // A header that cannot be read leaves the pages to their creator.
    bool sheetTookThem = c.headerSize >= PROPSHEETHEADERW_V1_SIZE && c.pages <= MAXPROPPAGES;
    EXPECT_EQ(released, sheetTookThem) << c.what;
    if (!sheetTookThem) {
      EXPECT_TRUE(DestroyPropertySheetPage(pages[0]));
      EXPECT_TRUE(DestroyPropertySheetPage(pages[1]));
    }
    // By now the page is gone in either way, released by the sheet or destroyed above, and a dead
    // handle must be refused.
    EXPECT_FALSE(DestroyPropertySheetPage(pages[0])) << c.what;
  }
}

// A page template in memory, and page descriptions of different sizes side by side in one array.
TEST_F(Sheets, InMemoryTemplatesAndDescriptionsOfTheirOwnSize) {
  // The dialog template as 16-bit words. It must stay alive and unchanged while the sheet uses it,
  // since the page description holds a pointer to its data.
  std::vector<WORD> t;
  // Appends a 32-bit value with its low word first, as it lies in memory on a little-endian
  // machine.
  auto u32 = [&](DWORD v) {
    t.push_back(static_cast<WORD>(v));
    t.push_back(static_cast<WORD>(v >> 16));
  };
  u32(WS_CHILD | WS_CAPTION);
  u32(0);
  t.insert(t.end(), {1, 0, 0, 120, 60, 0, 0});  // one item, position and size, no menu, dialog class
  // The title of the template becomes the title of the tab.
  for (char16_t ch : std::u16string(u"Memory")) t.push_back(ch);
  t.push_back(0);
  // Items of a template begin on a 32-bit boundary. Here the header has 4 + 7 words and the title
  // 6 + 1, together 18, which is even; a title of another length could need the padding word.
  if (t.size() % 2) t.push_back(0);
  u32(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX);
  u32(0);
  // Position and size, the id, then 0xFFFF 0x80, which names the button class by its ordinal, the
  // text "X" with its terminator, and no creation data.
  t.insert(t.end(), {5, 5, 60, 10, static_cast<WORD>(IDC_TEXT), 0xFFFF, 0x80, u'X', 0, 0});

  // A page description with the application's own data behind it. dwSize covers both, and
  // WM_INITDIALOG hands the page a pointer through which extra can be read.
  struct Extended {
    PROPSHEETPAGEW page;
    int extra;
  };
  PageScript a{"A", nullptr, [](HWND, UINT msg, WPARAM, LPARAM lp) {
                 if (msg == WM_INITDIALOG) Log("A:extra " + std::to_string(reinterpret_cast<Extended*>(lp)->extra));
               }};
  PageScript b{"B"};
  // Two descriptions back to back. The second starts where the dwSize of the first ends, at
  // sizeof(Extended), so the sheet has to step by each element's own size and not by
  // sizeof(PROPSHEETPAGEW). The alignment is for the pointers inside.
  alignas(8) BYTE pages[sizeof(Extended) + PROPSHEETPAGEW_V1_SIZE]{};
  auto* first = reinterpret_cast<Extended*>(pages);
  first->page.dwSize = sizeof(Extended);
  // Makes the sheet read pResource as a template in memory, so this page needs neither a library
  // nor a template id.
  first->page.dwFlags = PSP_DLGINDIRECT;
  first->page.pResource = reinterpret_cast<LPCDLGTEMPLATEW>(t.data());
  first->page.pfnDlgProc = PageProc;
  first->page.lParam = reinterpret_cast<LPARAM>(&a);
  first->extra = 42;
  PROPSHEETPAGEW second{};
  second.dwSize = PROPSHEETPAGEW_V1_SIZE;
  second.hInstance = lib_;
  second.pszTemplate = MAKEINTRESOURCEW(kPaper);
  second.pfnDlgProc = PageProc;
  second.lParam = reinterpret_cast<LPARAM>(&b);
  // Copies just the short form; the buffer has no room for the fields that follow it.
  std::memcpy(pages + sizeof(Extended), &second, PROPSHEETPAGEW_V1_SIZE);

  WhenShown([&](HWND sheet) {
    EXPECT_EQ(InspectSheet(sheet).titles, (std::vector<std::u16string>{u"Memory", u"Paper"}));
    EXPECT_EQ(plat::ui::Inspect(plat::ui::FindControl(sheet, IDC_TEXT)).text, u"X");
    EXPECT_TRUE(plat::ui::ChoosePage(sheet, 1));
    EXPECT_EQ(PropSheet_HwndToIndex(sheet, PropSheet_GetCurrentPageHwnd(sheet)), 1);
    EXPECT_EQ(PropSheet_IdToIndex(sheet, kPaper), 1);
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  });
  PROPSHEETHEADERW h{};
  h.dwSize = PROPSHEETHEADERW_V1_SIZE;
  // PSH_PROPSHEETPAGE makes the sheet take ppsp, an array of descriptions, in place of an array of
  // page handles.
  h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  h.pszCaption = u"Memory";
  h.nPages = 2;
  h.ppsp = reinterpret_cast<LPCPROPSHEETPAGEW>(pages);
  EXPECT_EQ(PropertySheetW(&h), 1);
  // The description that reached PageProc also reached the script's message function, with its
  // extra field intact.
  EXPECT_EQ(log_[0], "A:init");
  EXPECT_EQ(log_[1], "A:extra 42");
}

// OK on a modeless sheet applies and ends it but leaves the window standing. The owner notices the
// end by a null current page, reads the result and destroys the window.
TEST_F(Sheets, AModelessSheetStaysUntilItsOwnerDestroysIt) {
  PageScript a{"A", nullptr, nullptr}, b{"B", [](HWND, UINT) -> LRESULT { return 0; },
                                         [](HWND, UINT msg, WPARAM wp, LPARAM) {
                                           // PSM_QUERYSIBLINGS goes to pages that have been made.
                                           // The sheet starts on B, so A has no window to ask.
                                           if (msg == PSM_QUERYSIBLINGS) Log("B:sibling " + std::to_string(wp));
                                         }};
  HWND sheet = reinterpret_cast<HWND>(
      Run({Page(a, kGeneral, PSP_USECALLBACK), Page(b, kPaper)}, PSH_MODELESS | PSH_PROPTITLE, nullptr, 1));
  ASSERT_TRUE(IsWindow(sheet));
  EXPECT_EQ(InspectSheet(sheet).caption, u"Printer Properties");
  EXPECT_EQ(InspectSheet(sheet).current, 1);
  PropSheet_QuerySiblings(sheet, 9, 0);
  // -1 means that the sheet has not ended yet.
  EXPECT_EQ(PropSheet_GetResult(sheet), -1);
  EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  EXPECT_TRUE(IsWindow(sheet));
  EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), nullptr);
  EXPECT_EQ(PropSheet_GetResult(sheet), 1);
  // The pages are released with the window: A:release is the last log line, although A was never
  // shown.
  DestroyWindow(sheet);
  EXPECT_EQ(log_, (std::vector<std::string>{"A:addref", "B:init", "B:setactive", "B:sibling 9", "B:killactive",
                                            "B:apply(1)", "A:release"}));
}

// Where SheetCallback writes. It points at a local of the test, which sets it back to null before
// that local goes away.
std::vector<std::string>* g_sheetEvents = nullptr;

// Records the sheet's own callbacks and, before the sheet is made, takes the system menu out of
// its template.
int CALLBACK SheetCallback(HWND h, UINT msg, LPARAM lp) {
  if (!g_sheetEvents) return 0;
  if (msg == PSCB_PRECREATE) {
    // The sheet's own template, in the extended form; the callback may change its styles.
    auto* words = reinterpret_cast<WORD*>(lp);
    // The extended template begins with version 1 and the signature 0xFFFF; the plain form begins
    // with the style.
    g_sheetEvents->push_back(words[0] == 1 && words[1] == 0xFFFF ? "precreate extended" : "precreate");
    // In the extended form the version, signature, help id and extended style take the first 6
    // words, so the style starts at word 6.
    DWORD* style = reinterpret_cast<DWORD*>(words + 6);
    *style &= ~static_cast<DWORD>(WS_SYSMENU);
  } else if (msg == PSCB_INITIALIZED) {
    // Looks at the real window, which shows whether the sheet used the template as changed above.
    g_sheetEvents->push_back(std::string("initialized") + ((GetWindowLongW(h, GWL_STYLE) & WS_SYSMENU) ? "" : " without menu"));
  } else if (msg == PSCB_BUTTONPRESSED) {
    // Here lp is the PSBTN_ value of the pressed button.
    g_sheetEvents->push_back("pressed " + std::to_string(lp));
  }
  return 0;
}

TEST_F(Sheets, TheSheetsMessagesAndItsCallback) {
  std::vector<std::string> events;
  g_sheetEvents = &events;
  PageScript a{"A"}, b{"B"}, c{"C"};
  HWND sheet = reinterpret_cast<HWND>(
      Run({Page(a, kGeneral, PSP_USECALLBACK), Page(b, kPaper)}, PSH_MODELESS | PSH_USECALLBACK | PSH_HASHELP, nullptr,
          0, SheetCallback));
  ASSERT_TRUE(IsWindow(sheet));
  EXPECT_EQ(events, (std::vector<std::string>{"precreate extended", "initialized without menu"}));

  PropSheet_SetTitle(sheet, PSH_PROPTITLE, u"Office");
  EXPECT_EQ(InspectSheet(sheet).caption, u"Office Properties");
  // The caption may be a resource id instead of a pointer to text.
  PropSheet_SetTitle(sheet, 0, MAKEINTRESOURCEW(401));  // a string of the sheet's library
  EXPECT_EQ(InspectSheet(sheet).caption, u"Layout");

  // Pages come and go while the sheet is open.
  HPROPSHEETPAGE added = Page(c, kDone);
  EXPECT_TRUE(PropSheet_AddPage(sheet, added));
  EXPECT_EQ(PropSheet_PageToIndex(sheet, added), 2);
  EXPECT_EQ(PropSheet_IndexToPage(sheet, 2), added);
  EXPECT_EQ(PropSheet_IndexToId(sheet, 2), kDone);
  EXPECT_TRUE(PropSheet_SetCurSelByID(sheet, kDone));
  EXPECT_EQ(PropSheet_IndexToHwnd(sheet, 2), PropSheet_GetCurrentPageHwnd(sheet));
  // Removing the first page moves the others down by one: Done goes from index 2 to 1 and stays
  // current, and the tab strip must follow.
  PropSheet_RemovePage(sheet, 0, nullptr);
  auto st = InspectSheet(sheet);
  EXPECT_EQ(st.titles, (std::vector<std::u16string>{u"Paper", u"Done"}));
  EXPECT_EQ(st.current, 1);
  auto tabs = plat::ui::InspectTab(PropSheet_GetTabControl(sheet));
  EXPECT_EQ(tabs.texts, st.titles);
  EXPECT_EQ(tabs.current, 1);
  // Help follows the current page's PSP_HASHELP.
  EXPECT_FALSE(PressSheetButton(sheet, PSBTN_HELP));

  // This macro posts its message, so the queue has to be pumped before the buttons show the
  // change.
  PropSheet_CancelToClose(sheet);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  EXPECT_EQ(plat::ui::Inspect(GetDlgItem(sheet, IDOK)).text, u"Close");
  EXPECT_FALSE(PressSheetButton(sheet, PSBTN_CANCEL));
  EXPECT_TRUE(plat::ui::PressEscape(sheet));  // Escape means Cancel, which is gone
  EXPECT_FALSE(InspectSheet(sheet).ended);
  EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  EXPECT_TRUE(InspectSheet(sheet).ended);
  DestroyWindow(sheet);
  // Cleared before events goes out of scope.
  g_sheetEvents = nullptr;
  EXPECT_EQ(events.back(), "pressed " + std::to_string(PSBTN_OK));
  // A is released when it is removed, before the sheet ends, so A gets no apply. B leaves no line:
  // it was never shown and has no callback.
  EXPECT_EQ(log_, (std::vector<std::string>{"A:addref", "A:create", "A:init", "A:setactive", "A:killactive",
                                            "C:init", "C:setactive", "A:release", "C:killactive", "C:apply(1)"}));
}

}  // namespace

/*
 * Drives printer property sheets through the spooler calls and through CommonPropertySheetUIW,
 * then checks what comes back to the caller. Those calls block while a sheet is up, so a test
 * first queues a lambda with WhenIdle; it waits for the "Office Properties" dialog and presses its
 * buttons. The driver's interface DLL reports its steps as debug output, and comparing those lines
 * in order shows which callbacks ran and when. The last two tests supply their own callback, which
 * logs into a Caller struct. Calls expected to fail have no lambda queued, so they must return
 * without showing a sheet.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/user/tests/recorder.h"
#include "plat/clock.h"
#include "plat/debug.h"
#include "plat/machine.h"
#include "plat/ui_test.h"
#include "win/compstui.h"
#include "win/gdi.h"
#include "win/spooler.h"

namespace {

namespace fs = std::filesystem;
using plat::ui::PressSheetButton;

// The test interface DLL's reports ("sheettest: ..."), in order.
std::vector<std::string> Reports(const plat::DebugCapture& capture) {
  std::vector<std::string> out;
  // rfind with position 0 matches only at the start of the line. The prefix is 11 characters long,
  // so "sheettest: reason 0" becomes "reason 0".
  for (const auto& l : capture.Lines())
    if (l.rfind("sheettest: ", 0) == 0) out.push_back(l.substr(11));
  return out;
}

// A machine with one printer "Office" whose interface DLL is the sheet tests' library.
class Host : public usertest::UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    plat::SetClockSpeed(1000);
    // The driver has to exist before the printer, which refers to it by the name "Sheet Test".
    ASSERT_TRUE(plat::AddTestDriver({.name = u"Sheet Test",
                                     .driver = u"sheetdrv.dll",
                                     .config = u"sheettest.dll",
                                     .copies = {fs::path(VX_USER_TEST_DIR) / "sheettest.dll"}}))
        << GetLastError();
    ASSERT_TRUE(plat::AddTestPrinter(name_, u"Sheet Test", u"FILE:")) << GetLastError();
  }
  // A failed open is recorded but doesn't stop the test, and the handle is then null. The caller
  // closes what it gets.
  HANDLE Open(DWORD access) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW d{nullptr, nullptr, access};
    EXPECT_TRUE(OpenPrinterW(name_.data(), &h, &d)) << GetLastError();
    return h;
  }
  // Not const, because the calls take a mutable string pointer from data().
  std::u16string name_ = u"Office";
};

TEST_F(Host, DocumentPropertiesPromptsWithTheDriversSheet) {
  struct Case {
    const char* what;
    int button;
    LONG answer;
    SHORT duplex;  // what the caller's DEVMODE holds afterwards
  } cases[] = {
      {"OK after a change", PSBTN_OK, IDOK, DMDUP_VERTICAL},
      {"Cancel", PSBTN_CANCEL, IDCANCEL, 0},
      {"Apply, then Cancel", PSBTN_APPLYNOW, IDOK, DMDUP_VERTICAL},
  };
  HWND owner = TopLevel(u"Application");
  for (const auto& c : cases) {
    plat::DebugCapture capture;
    DEVMODEW in{};
    in.dmSize = sizeof in;
    in.dmFields = DM_COPIES;
    in.dmCopies = 3;
    // Starts zeroed, so the Cancel case can expect a duplex of 0.
    DEVMODEW out{};
    // Must be queued before the blocking call below. Capturing by reference works because that
    // call returns while this iteration's locals are still alive.
    plat::ui::WhenIdle([&] {
      HWND sheet = plat::ui::WaitForWindow(u"#32770", u"Office Properties", 0);
      ASSERT_NE(sheet, nullptr) << c.what;
      // The sheet is modal to its owner: the owner is disabled while it is up and enabled again
      // once the call returns.
      EXPECT_FALSE(IsWindowEnabled(owner));
      auto st = plat::ui::InspectSheet(sheet);
      EXPECT_EQ(st.titles, (std::vector<std::u16string>{u"Finishing"}));
      EXPECT_TRUE(plat::ui::ClickId(sheet, 1001));  // two-sided
      EXPECT_TRUE(plat::ui::InspectSheet(sheet).applyEnabled);
      EXPECT_TRUE(PressSheetButton(sheet, c.button));
      // Apply leaves the sheet open, so Cancel is needed to end the call. The answer is still
      // IDOK, since the applied change stands.
      if (c.button == PSBTN_APPLYNOW) {
        EXPECT_TRUE(PressSheetButton(sheet, PSBTN_CANCEL));
      }
    });
    EXPECT_EQ(DocumentPropertiesW(owner, nullptr, name_.data(), &out, &in, DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER),
              c.answer)
        << c.what;
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(out.dmDuplex, c.duplex) << c.what;
    // The sheet only changed the duplex setting; the 3 copies must carry over from the input
    // DEVMODE.
    if (c.answer == IDOK) {
      EXPECT_EQ(out.dmCopies, 3) << c.what;
    }
    // Reason 0 is init, 1 asks for the title information and 2 is destroy. "apply 0" comes between
    // 1 and 2, and just once even for Apply followed by Cancel.
    std::vector<std::string> reasons{"reason 0", "reason 1"};
    if (c.answer == IDOK) reasons.push_back("apply 0");
    reasons.push_back("reason 2");
    EXPECT_EQ(Reports(capture), reasons) << c.what;
  }
}

TEST_F(Host, AdvancedDocumentPropertiesPromptsToo) {
  HANDLE printer = Open(PRINTER_ACCESS_USE);
  DEVMODEW in{}, out{};
  in.dmSize = sizeof in;
  in.dmFields = DM_COPIES;
  in.dmCopies = 2;
  plat::ui::WhenIdle([&] {
    HWND sheet = plat::ui::WaitForWindow(u"#32770", u"Office Properties", 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  });
  EXPECT_EQ(AdvancedDocumentPropertiesW(nullptr, printer, name_.data(), &out, &in), 1);
  EXPECT_EQ(out.dmCopies, 2);
  EXPECT_EQ(AdvancedDocumentPropertiesW(nullptr, printer, name_.data(), nullptr, &in), 0);  // no room for the answer
  ClosePrinter(printer);
}

TEST_F(Host, PrinterPropertiesShowsTheDeviceSheet) {
  struct Case {
    // The access the handle was opened with decides the flags the DLL sees: a handle with use
    // access only must give DPS_NOPERMISSION.
    DWORD access;
    WORD flags;
  } cases[] = {{PRINTER_ALL_ACCESS, 0}, {PRINTER_ACCESS_USE, DPS_NOPERMISSION}};
  for (const auto& c : cases) {
    plat::DebugCapture capture;
    HANDLE printer = Open(c.access);
    plat::ui::WhenIdle([&] {
      HWND sheet = plat::ui::WaitForWindow(u"#32770", u"Office Properties", 0);
      ASSERT_NE(sheet, nullptr);
      EXPECT_EQ(plat::ui::InspectSheet(sheet).titles, (std::vector<std::u16string>{u"Device"}));
      EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
    });
    EXPECT_TRUE(PrinterPropertiesW(nullptr, printer));
    EXPECT_EQ(Reports(capture), (std::vector<std::string>{"device reason 0", "device flags " + std::to_string(c.flags),
                                                          "device reason 1", "device apply 0", "device reason 2"}));
    ClosePrinter(printer);
  }
  EXPECT_FALSE(PrinterPropertiesW(nullptr, nullptr));
}

// A caller's own group and its answers, as CommonPropertySheetUI sees them.
struct Caller {
  std::vector<std::string> log;
  LONG initAnswer = 1;
  bool addDriver = true;
  // Handle returned when the driver's function is added; it later identifies which child a result
  // came from.
  LONG_PTR childHandle = 0;
  DOCUMENTPROPERTYHEADER dph{};
  std::u16string printer = u"Office";
};

// Logs each reason before acting on it, so even declined ones show up in the log. The Caller
// arrives through lParamInit.
LONG CALLBACK CallerSheet(PPROPSHEETUI_INFO info, LPARAM lParam) {
  auto* c = reinterpret_cast<Caller*>(info->lParamInit);
  c->log.push_back("reason " + std::to_string(info->Reason));
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
      if (c->addDriver) {
        // GetModuleHandleW finds only a library that is already loaded, so a test that leaves
        // addDriver set must load sheettest.dll first.
        auto driver = reinterpret_cast<PFNPROPSHEETUI>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(u"sheettest.dll"), "DrvDocumentPropertySheets")));
        c->childHandle = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW,
                                               reinterpret_cast<LPARAM>(driver), reinterpret_cast<LPARAM>(&c->dph));
        c->log.push_back("pages " + std::to_string(info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_GET_PAGECOUNT, 0, 0)));
      }
      return c->initAnswer;
    case PROPSHEETUI_REASON_SET_RESULT: {
      auto* r = reinterpret_cast<SETRESULT_INFO*>(lParam);
      c->log.push_back("result " + std::to_string(r->Result) +
                       (reinterpret_cast<LONG_PTR>(r->hSetResult) == c->childHandle ? " from the driver" : ""));
      // Passes the child's result up as this group's own, from where it reaches the DWORD given to
      // CommonPropertySheetUIW.
      info->Result = static_cast<ULONG_PTR>(r->Result);
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY: c->log.push_back("closed with ok " + std::to_string(lParam)); return 1;
    // Declines everything else, including the request for the title (reason 1).
    default: return -1;
  }
}

TEST_F(Host, GroupsAreInitialisedAskedForTheTitleToldTheResultAndDestroyed) {
  plat::DebugCapture capture;
  // Keeps the DLL loaded for the whole call, as CallerSheet looks it up by module name.
  HMODULE lib = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\sheettest.dll");
  ASSERT_NE(lib, nullptr);
  Caller c;
  c.dph.cbSize = sizeof c.dph;
  c.dph.pszPrinterName = c.printer.data();
  plat::ui::WhenIdle([&] {
    HWND sheet = plat::ui::WaitForWindow(u"#32770", u"Office Properties", 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(PressSheetButton(sheet, PSBTN_OK));
  });
  // 99 is neither CPSUI_CANCEL (0) nor CPSUI_OK (1), so the check below proves that the call wrote
  // a result.
  DWORD result = 99;
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, CallerSheet, reinterpret_cast<LPARAM>(&c), &result), CPSUI_OK);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK));
  EXPECT_NE(c.childHandle, 0);
  // The caller declines the title, so the driver's group gives it.
  EXPECT_EQ(c.log, (std::vector<std::string>{"reason 0", "pages 1", "reason 1", "reason 3",
                                             "result 1 from the driver", "reason 2", "closed with ok 1"}));
  EXPECT_EQ(Reports(capture), (std::vector<std::string>{"reason 0", "reason 1", "apply 0", "reason 2"}));
  FreeLibrary(lib);
}

// An init answer of -1 stops at once, without a destroy call. An answer of 1 with no pages added
// still gets reason 2, with ok 0.
TEST_F(Host, ACallerThatAddsNothingGetsAnError) {
  struct Case {
    LONG initAnswer;
    bool addDriver;
    LONG expected;
    std::vector<std::string> log;
  } cases[] = {
      {-1, false, ERR_CPSUI_GETLASTERROR, {"reason 0"}},
      {1, false, ERR_CPSUI_NO_PROPSHEETPAGE, {"reason 0", "reason 2", "closed with ok 0"}},
  };
  for (const auto& k : cases) {
    Caller c;
    c.initAnswer = k.initAnswer;
    c.addDriver = k.addDriver;
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, CallerSheet, reinterpret_cast<LPARAM>(&c), nullptr), k.expected);
    EXPECT_EQ(c.log, k.log);
  }
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, nullptr, 0, nullptr), ERR_CPSUI_GETLASTERROR);
}

}  // namespace

// The uninstall frame run modally in the test's thread on a machine with printers of the family
// and others, over the tests' language and bitmap libraries beside the program: the listed
// printers, the selection rules, what blocks an uninstall, the worker's progress, the finish page
// and the close rules of each state.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mfc/all.h"
#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/shutdown.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "plat/ui_test.h"
#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupUtil.h"
#include "setup/uninstallui/UninstallMainManage.h"
#include "setup/uninstallui/UninstallPages.h"
#include "win/kernel.h"
#include "win/shell.h"
#include "win/spooler.h"
#include "win/user.h"

namespace {

namespace fs = std::filesystem;
namespace ui = plat::ui;

// Both names serve twice, as models in the configuration and as driver names of the test printers.
// A printer is listed when its driver name begins with a model name, so these match and "Acme
// Laser" does not.
constexpr const char16_t* kV7200 = u"Varnex V7200 Series";
constexpr const char16_t* kV7300 = u"Varnex V7300 Series";

// What Lay puts on the machine. The language follows from the file name alone, since the same
// library is copied under whatever name is given here; a name the configuration does not list
// leaves the frame without a language.
struct Config {
  const char* languageFile = "UiTestEn.dll";  // which of the configured libraries lies beside the program
  // Becomes the MultiFunc type, 1 or 0, in the configuration. The scanner's mutex is tested with
  // it set.
  bool multifunction = false;
  bool bitmapLibrary = true;
};

// The text is the same for every test except the MultiFunc type. It names three language
// libraries, and because Lay copies one file, the ID of the entry whose file exists is the key the
// frame ends up with.
std::string ConfigXml(const Config& c) {
  return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<SERTUP_INFO>
  <Headingline><Content>Varnex Test</Content></Headingline>
  <MultiFunc><Type>)") + (c.multifunction ? "1" : "0") + R"(</Type></MultiFunc>
  <MODEL>
    <Model_Info type="Printer">Varnex V7200 Series</Model_Info>
    <Model_Info type="Printer">Varnex V7300 Series</Model_Info>
  </MODEL>
  <DLL_UNSETUP>
    <source_dll ID="English">%Systembit%\UiTestEn.dll</source_dll>
    <source_dll ID="Arabic">%Systembit%\UiTestAr.dll</source_dll>
    <source_dll ID="Hebrew">%Systembit%\UiTestHe.dll</source_dll>
  </DLL_UNSETUP>
  <CreateFolder>
    <Folder><Dir>\Varnex Test</Dir></Folder>
    <TwainMutex>VxTestTwainMutex</TwainMutex>
    <pushexe>%Systembit%\vxpushscan.exe</pushexe>
    <faxdat>Varnex\fax.dat</faxdat>
  </CreateFolder>
</SERTUP_INFO>
)";
}

// SetUp gives a test drivers and ports but no printers. Lay has to run before a frame is
// constructed, because the constructor already picks the language and reads the models. A test
// that makes its own TempMachine must add the drivers and ports again, as those from SetUp belong
// to the first machine.
class UninstallFrame : public plat::MachineTest {
 protected:
  void SetUp() override {
    plat::SetClockSpeed(200);
    // Kept because a frame works with the resources of its language library; TearDown puts this
    // handle back so that the next test does not start with another module's resources.
    previous_ = AfxGetResourceHandle();
    system_ = plat::DriveRoot() / "Windows" / "System32";
    ASSERT_TRUE(plat::AddTestDriver({kV7200, u"vx7200dr.dll", u"vx7200ui.dll", {}, u"", {}}));
    ASSERT_TRUE(plat::AddTestDriver({kV7300, u"vx7200dr.dll", u"vx7200ui.dll", {}, u"", {}}));
    ASSERT_TRUE(plat::AddTestDriver({u"Acme Laser", u"acmedr.dll", u"acmeui.dll", {}, u"", {}}));
    for (const char16_t* port : {u"C:\\office.prn", u"C:\\hall.prn", u"C:\\other.prn"})
      ASSERT_TRUE(plat::AddTestLocalPort(port));
  }
  // The recorded message boxes, the prepared answers and the configuration document outlive a
  // frame. Left in place, an unused answer or an old configuration would reach the next test.
  void TearDown() override {
    AfxSetResourceHandle(previous_);
    ui::ClearMessageBoxes();
    ui::ClearMessageBoxAnswers();
    SetupConfigDocument.reset();
  }
  // Writes the configuration and the libraries into system_, so system_ must already point at the
  // current machine.
  void Lay(const Config& c) {
    std::ofstream(system_ / "SetupCFG.xml") << ConfigXml(c);
    fs::path dir(VX_UNINSTALLUI_TEST_DIR);
    fs::copy_file(dir / "UiTestLang.dll", system_ / c.languageFile, fs::copy_options::overwrite_existing);
    if (c.bitmapLibrary) fs::copy_file(dir / "artpack64.dll", system_ / "artpack64.dll", fs::copy_options::overwrite_existing);
  }
  // Gives the printers the three ports in turn. The index wraps: a fourth printer has i = 3, and 3
  // % 3 = 0 puts it on office.prn again. A failed assertion leaves this helper but not the test
  // that called it.
  static void Printers(std::initializer_list<std::pair<const char16_t*, const char16_t*>> printers) {
    const char16_t* ports[] = {u"C:\\office.prn", u"C:\\hall.prn", u"C:\\other.prn"};
    int i = 0;
    for (auto [name, driver] : printers) ASSERT_TRUE(plat::AddTestPrinter(name, driver, ports[i++ % 3]));
  }
  // DeletePrinter needs a handle opened with administrative access, hence the explicit defaults.
  // The handle still has to be closed after the deletion, whether or not that succeeded. The name
  // is copied because OpenPrinterW takes a writable string.
  static bool DeletePrinterByName(const char16_t* name) {
    std::u16string n(name);
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    if (!OpenPrinterW(n.data(), &h, &admin)) return false;
    BOOL deleted = DeletePrinter(h);
    ClosePrinter(h);
    return deleted != FALSE;
  }
  // Runs the frame; each step runs in its modal loop when the loop has nothing else to do, the
  // first once the list page shows. A frame still open after the last step is ended.
  struct Chain {
    std::vector<std::function<void()>> steps;
    // The next step to run; equal to steps.size() once the last one has run.
    size_t index = 0;
    bool running = true;  // a call still queued when the run has ended does nothing
    // Not owned. The chain is shared with the queued calls and can outlive the frame, so this
    // pointer must not be used once running is false.
    CDlg_UnistallMainManage* frame = nullptr;
  };
  // Runs one step per call and queues itself again. With two steps, the first two calls run them
  // and the third finds index 2 equal to the size and ends the frame.
  static void Advance(const std::shared_ptr<Chain>& chain) {
    if (!chain->running) return;
    if (chain->index == chain->steps.size()) {
      // A step may already have closed the frame through Exit or Finish, so the window is checked
      // first. IDABORT keeps this forced end apart from the IDCANCEL those buttons give.
      if (IsWindow(chain->frame->m_hWnd)) chain->frame->EndDialog(IDABORT);
      return;
    }
    // The index moves on before the step's body runs. The next call is queued after the step
    // returns, so a step that handles messages itself, as with UntilComplete, is not overtaken by
    // the following one.
    chain->steps[chain->index++]();
    ui::WhenIdle([chain] { Advance(chain); });
  }
  // The first call must be queued before DoModal, which does not return until the frame has
  // closed. The result is the frame's own, or IDABORT when the steps left it open.
  static INT_PTR Steps(CDlg_UnistallMainManage& frame, std::vector<std::function<void()>> steps) {
    auto chain = std::make_shared<Chain>();
    chain->steps = std::move(steps);
    chain->frame = &frame;
    ui::WhenIdle([chain] { Advance(chain); });
    INT_PTR result = frame.DoModal();
    // If the frame closed early, or was not made at all, a queued call still holds the chain; this
    // makes it return before it touches the frame.
    chain->running = false;
    return result;
  }
  static INT_PTR Run(CDlg_UnistallMainManage& frame, std::function<void()> inside) { return Steps(frame, {inside}); }
  // Finds a row by its first column, the printer's name, and gives -1 when there is none. Tests
  // look rows up this way because the list's order depends on how the printers were enumerated.
  static int RowOf(HWND list, const char16_t* name) {
    ui::ListViewInfo info = ui::InspectListView(list);
    for (size_t i = 0; i < info.items.size(); ++i)
      if (!info.items[i].texts.empty() && info.items[i].texts[0] == name) return static_cast<int>(i);
    return -1;
  }
  // FALSE asks for the window's own system menu as it stands; TRUE would reset it and lose the
  // greying that is being tested.
  static bool CloseGreyed(HWND frame) {
    return (GetMenuState(GetSystemMenu(frame, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) != 0;
  }
  // Opens with default access, so no administrator rights are asked for. Any failure to open
  // counts as the printer being gone.
  static bool PrinterExists(const char16_t* name) {
    HANDLE h = nullptr;
    std::u16string n(name);
    if (!OpenPrinterW(n.data(), &h, nullptr)) return false;
    ClosePrinter(h);
    return true;
  }
  // A job waits on the printer, which is paused so that it stays queued.
  static void QueueJob(const char16_t* name) {
    std::u16string n(name), doc = u"Waiting";
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(n.data(), &h, &admin));
    // Pausing comes before the job is started, or the job could print and leave the queue before
    // the frame looks. The command needs administrative access, which the defaults above request.
    ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    // StartDocPrinterW returns the job's number, and 0 on failure.
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    // Checks the ground the busy tests stand on: the count the pages use must see the job,
    // otherwise an uninstall that went ahead would say nothing about the blocking.
    ASSERT_EQ(GetPrinterJobCount(name), 1);
  }
  // Runs the frame; inside runs in its modal loop once the list page shows.
  // Handles the frame's messages until the worker has reported its end and the finish page shows.
  static void UntilComplete(CDlg_UnistallMainManage& frame) {
    MSG m;
    // A step runs inside the frame's modal loop and holds it up, so the worker's progress messages
    // are handled here instead. The loop also ends when GetMessageW gives 0 for a quit message or
    // -1 for an error, so callers check the finish page or its effects afterwards.
    while (frame.state != kUninstallComplete && GetMessageW(&m, nullptr, 0, 0) > 0) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  static HWND Control(CDialog* page, int id) { return GetDlgItem(page->m_hWnd, id); }
  static std::vector<std::u16string> Names(const ui::ListViewInfo& list) {
    std::vector<std::u16string> names;
    for (const auto& item : list.items) names.push_back(item.texts.empty() ? u"" : item.texts[0]);
    return names;
  }

  HINSTANCE previous_ = nullptr;
  // Must be set again after a test makes a TempMachine, because the drive root then belongs to the
  // new machine.
  fs::path system_;
};

// Of the three printers, Office and Hall have drivers of the family and Other does not, so two
// rows are expected.
TEST_F(UninstallFrame, ListsThePrintersOfTheFamilyInReverseOrderWithTheirTexts) {
  Lay({});
  Printers({{u"Office", kV7200}, {u"Other", u"Acme Laser"}, {u"Hall", kV7300}});
  CDlg_UnistallMainManage frame;
  EXPECT_EQ(std::u16string(frame.languageKey), u"English");
  EXPECT_TRUE(frame.bitmapsFromBitmapDll);
  EXPECT_NE(frame.bitmapDll, nullptr);
  ASSERT_EQ(frame.models.size(), 2u);
  Run(frame, [&] {
    EXPECT_EQ(ui::Inspect(frame.m_hWnd).text, u"Varnex Test");
    ASSERT_NE(frame.listPage, nullptr);
    CDlg_Unistall& page = *frame.listPage;
    ui::ListViewInfo list = ui::InspectListView(Control(&page, IDC_PRINTER_LIST));
    EXPECT_EQ(list.view, static_cast<DWORD>(LVS_REPORT));
    // Column titles are taken as they stand; captions get the heading.
    EXPECT_EQ(list.columns, (std::vector<std::u16string>{u"Printer %Text%", u"Port"}));
    EXPECT_EQ(list.widths, (std::vector<int>{210, 140}));
    ASSERT_EQ(page.rows.size(), 2u);
    // The spooler's order is not assumed: the expected names are taken from the page's rows and
    // turned round, since the list shows the last collected printer first.
    std::vector<std::u16string> enumerated{page.rows[0].printerName, page.rows[1].printerName};
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{enumerated[1], enumerated[0]}));
    EXPECT_EQ(ui::Inspect(Control(&page, IDC_UNINSTALL_WELCOME)).text, u"Welcome to the Varnex Test uninstaller");
    EXPECT_EQ(ui::Inspect(Control(&page, IDOK)).text, u"Uninstall all");
    EXPECT_EQ(ui::Inspect(Control(&page, IDCANCEL)).text, u"Exit");
    EXPECT_FALSE(ui::Inspect(Control(&page, IDC_UNINSTALL_ONE)).enabled);
    // The page fills the frame's client area.
    RECT frameClient, pageClient;
    GetClientRect(frame.m_hWnd, &frameClient);
    GetClientRect(page.m_hWnd, &pageClient);
    EXPECT_TRUE(EqualRect(&frameClient, &pageClient));
    // Its picture and skins came from the bitmap library: the picture's halves stretched over the
    // page, showing through the welcome text's blank end; the skin on the buttons.
    ui::Image picture = ui::Picture(page.m_hWnd);
    EXPECT_EQ(picture.At(1, 1), RGB(0, 200, 200));
    EXPECT_EQ(picture.At(picture.width - 2, picture.height - 2), RGB(0, 120, 120));
    RECT pageRect, welcome;
    GetWindowRect(page.m_hWnd, &pageRect);
    GetWindowRect(Control(&page, IDC_UNINSTALL_WELCOME), &welcome);
    // Window rectangles are in screen coordinates, while the picture starts at the page's corner,
    // so the page's origin is subtracted. With the page at x = 100 and the text at x = 130, the
    // sample is taken at 130 + 2 - 100 = 32.
    EXPECT_EQ(picture.At(welcome.left + 2 - pageRect.left, welcome.bottom - 2 - pageRect.top), RGB(0, 200, 200));
    EXPECT_EQ(ui::Picture(Control(&page, IDOK)).At(1, 1), RGB(200, 0, 0));
  });
}

TEST_F(UninstallFrame, UninstallOneNeedsTwoListedPrintersAndOneSelected) {
  Lay({});
  Printers({{u"Office", kV7200}, {u"Hall", kV7300}});
  CDlg_UnistallMainManage frame;
  Run(frame, [&] {
    CDlg_Unistall& page = *frame.listPage;
    HWND list = Control(&page, IDC_PRINTER_LIST), one = Control(&page, IDC_UNINSTALL_ONE);
    struct Step {
      int item;
      bool control;
      bool enabled;
    };
    // The clicks build on each other. Row 0 alone enables the button, a control click on row 1
    // makes two selected rows and disables it, and a plain click on row 1 leaves one selected and
    // enables it again.
    const Step steps[] = {{0, false, true}, {1, true, false}, {1, false, true}};
    for (const Step& s : steps) {
      ASSERT_TRUE(ui::ClickListItem(list, s.item, 0, s.control));
      EXPECT_EQ(ui::Inspect(one).enabled, s.enabled) << s.item << " " << s.control;
    }
    // A selection gone since the last click makes Uninstall one do nothing.
    page.list.SetItemState(-1, 0, LVIS_SELECTED);
    // Changing the state from code brings no click notification, so the button still shows the
    // earlier selection. That is why its handler has to look at the selection again.
    ASSERT_TRUE(ui::Inspect(one).enabled);
    ASSERT_TRUE(ui::Click(one));
    EXPECT_EQ(frame.state, kUninstallListing);
    EXPECT_EQ(frame.doingPage, nullptr);
    ASSERT_TRUE(ui::ClickListItem(list, 0));
    // A click into empty space clears the selection.
    page.list.SetItemState(-1, 0, LVIS_SELECTED);
    // The notification a list sends its parent on a click, built by hand. The selection was
    // cleared just before, so the handler finds no selected row, as after a click beside the rows.
    NMHDR click{list, static_cast<UINT_PTR>(IDC_PRINTER_LIST), static_cast<UINT>(NM_CLICK)};
    SendMessageW(page.m_hWnd, WM_NOTIFY, IDC_PRINTER_LIST, reinterpret_cast<LPARAM>(&click));
    EXPECT_FALSE(ui::Inspect(one).enabled);
  });

  // With a single printer listed only Uninstall all is possible.
  ASSERT_TRUE(DeletePrinterByName(u"Hall"));
  // A new frame is needed because the first one collected its rows while Hall still existed.
  CDlg_UnistallMainManage single;
  Run(single, [&] {
    HWND list = Control(single.listPage, IDC_PRINTER_LIST), one = Control(single.listPage, IDC_UNINSTALL_ONE);
    ASSERT_TRUE(ui::ClickListItem(list, 0));
    EXPECT_FALSE(ui::Inspect(one).enabled);
  });
}

// Takes two steps: the posted keys are read from the queue after the first step has returned, and
// the second then looks at what they did.
TEST_F(UninstallFrame, KeysNeitherStartNorLeaveNorMoveTheSelection) {
  Lay({});
  Printers({{u"Office", kV7200}, {u"Hall", kV7300}});
  CDlg_UnistallMainManage frame;
  // Neither starting value is 0, the row expected at the end, so a step that did not run makes the
  // test fail.
  int selectedBefore = -1, selectedAfter = -2;
  Steps(frame, {[&] {
                  HWND list = Control(frame.listPage, IDC_PRINTER_LIST);
                  ASSERT_TRUE(ui::ClickListItem(list, 0));
                  selectedBefore = frame.listPage->list.GetNextItem(-1, LVNI_SELECTED);
                  SetFocus(list);
                  // As typed: into the queue of the focused list, through the pages' filters.
                  for (UINT key : {UINT(VK_RETURN), UINT(VK_ESCAPE), UINT(VK_DOWN), UINT(VK_UP), UINT(VK_SPACE)}) {
                    PostMessageW(list, WM_KEYDOWN, key, 1);
                    // The value carries what Windows sends with a key release: a repeat count of 1
                    // plus the two top bits, for "was down before" and "is being released".
                    PostMessageW(list, WM_KEYUP, key, 0xC0000001);
                  }
                },
                [&] {
                  selectedAfter = frame.listPage->list.GetNextItem(-1, LVNI_SELECTED);
                  EXPECT_EQ(frame.state, kUninstallListing);
                  EXPECT_TRUE(IsWindowVisible(frame.m_hWnd));
                  EXPECT_TRUE(IsWindowVisible(frame.listPage->m_hWnd));
                  ASSERT_NE(frame.icon, nullptr);
                  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(frame.m_hWnd, WM_QUERYDRAGICON, 0, 0)), frame.icon);
                }});
  EXPECT_EQ(selectedBefore, 0);
  EXPECT_EQ(selectedAfter, 0);
  EXPECT_TRUE(ui::MessageBoxes().empty());
  EXPECT_EQ(frame.doingPage, nullptr);
  EXPECT_TRUE(PrinterExists(u"Office"));
}

TEST_F(UninstallFrame, ClosingFromTheListAsksFirstInTheLanguagesDirection) {
  struct Case {
    const char* file;
    const char16_t* key;
    bool bitmapsFromLibrary;
    UINT direction;
  };
  // Arabic alone turns the message box right to left; Hebrew expects no such style. English alone
  // takes its pictures from the bitmap library, although Lay copies that library for every case
  // here.
  const Case cases[] = {{"UiTestEn.dll", u"English", true, 0},
                        {"UiTestAr.dll", u"Arabic", false, MB_RTLREADING | MB_RIGHT},
                        {"UiTestHe.dll", u"Hebrew", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A new machine for each case keeps the previous language file away, so one configured library
    // is present at a time. It is declared before the frame and therefore outlives it.
    plat::TempMachine machine;
    system_ = plat::DriveRoot() / "Windows" / "System32";
    Lay({c.file});
    ui::ClearMessageBoxes();
    // The answers are used in order: Cancel for the first attempt keeps the frame open, OK for the
    // second lets it close.
    ui::AnswerMessageBox(IDCANCEL);
    ui::AnswerMessageBox(IDOK);
    CDlg_UnistallMainManage frame;
    EXPECT_EQ(std::u16string(frame.languageKey), c.key);
    EXPECT_EQ(frame.bitmapsFromBitmapDll != FALSE, c.bitmapsFromLibrary);
    EXPECT_EQ(frame.bitmapDll != nullptr, c.bitmapsFromLibrary);
    bool stayed = false;
    INT_PTR result = Steps(frame, {[&] { ui::ClickId(frame.listPage->m_hWnd, IDCANCEL); },
                                   [&] {
                                     stayed = IsWindowVisible(frame.m_hWnd) != FALSE;
                                     ui::ClickId(frame.listPage->m_hWnd, IDCANCEL);
                                   }});
    EXPECT_TRUE(stayed);
    EXPECT_EQ(result, IDCANCEL);
    std::vector<ui::MessageBoxRecord> boxes = ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
      EXPECT_EQ(box.text, u"Leave the uninstaller?");
      EXPECT_EQ(box.caption, u"Varnex Test Setup");
      // The mask drops the icon and default button bits, which are not under test. For Arabic the
      // expected value is MB_OKCANCEL 0x1 with MB_RIGHT 0x80000 and MB_RTLREADING 0x100000,
      // together 0x180001.
      EXPECT_EQ(box.style & (MB_TYPEMASK | MB_RTLREADING | MB_RIGHT), MB_OKCANCEL | c.direction);
    }
    // TearDown runs once, after the last case, so each pass clears the configuration and restores
    // the resource handle itself.
    SetupConfigDocument.reset();
    AfxSetResourceHandle(previous_);
  }
}

TEST_F(UninstallFrame, WithoutALanguageLibraryTheFrameCannotBeMade) {
  // The library is copied, but under a name no configuration entry mentions, so the frame does not
  // find it.
  Lay({"Elsewhere.dll"});
  CDlg_UnistallMainManage frame;
  EXPECT_EQ(frame.languageDll, nullptr);
  EXPECT_EQ(std::u16string(frame.languageKey), u"");
  // -1 is DoModal's answer when the dialog could not be created, as opposed to one that was shown
  // and ended.
  EXPECT_EQ(frame.DoModal(), -1);
}

TEST_F(UninstallFrame, AUserWithoutAdministratorRightsIsToldAndNothingShows) {
  Lay({});
  Printers({{u"Office", kV7200}});
  // The user's groups no longer include the administrators.
  ASSERT_TRUE(plat::SetMachineSetting("user.groups", "Users:enabled;Everyone:enabled"));
  CDlg_UnistallMainManage frame;
  // The refusal ends with IDOK, not with the -1 of a frame that could not be made. The missing
  // list page is what shows that nothing was opened.
  EXPECT_EQ(frame.DoModal(), IDOK);
  EXPECT_EQ(frame.listPage, nullptr);
  std::vector<ui::MessageBoxRecord> boxes = ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Administrators only");
  EXPECT_EQ(boxes[0].style & MB_TYPEMASK, static_cast<UINT>(MB_OK));
  EXPECT_TRUE(PrinterExists(u"Office"));
}

TEST_F(UninstallFrame, AQueuedJobBlocksTheUninstallThatWouldRemoveItsPrinter) {
  Lay({});
  Printers({{u"Office", kV7200}, {u"Hall", kV7300}});
  // Hall stays idle, yet removing all printers must be refused too, because Office would be among
  // them.
  QueueJob(u"Office");
  CDlg_UnistallMainManage frame;
  HWND list = nullptr;
  Steps(frame, {[&] {
                  list = Control(frame.listPage, IDC_PRINTER_LIST);
                  EXPECT_TRUE(ui::ClickId(frame.listPage->m_hWnd, IDOK));  // all: Office is printing
                  EXPECT_EQ(frame.state, kUninstallListing);
                  ASSERT_TRUE(ui::ClickListItem(list, RowOf(list, u"Office")));
                  EXPECT_TRUE(ui::ClickId(frame.listPage->m_hWnd, IDC_UNINSTALL_ONE));  // Office alone: printing
                  EXPECT_EQ(frame.state, kUninstallListing);
                  EXPECT_TRUE(IsWindowVisible(frame.listPage->m_hWnd));
                }});
  std::vector<ui::MessageBoxRecord> boxes = ui::MessageBoxes();
  // One box for each of the two attempts.
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.text, u"A printer is printing");
    EXPECT_EQ(box.style & MB_TYPEMASK, static_cast<UINT>(MB_OK));
  }
  EXPECT_TRUE(PrinterExists(u"Office"));
  EXPECT_TRUE(PrinterExists(u"Hall"));
}

TEST_F(UninstallFrame, TheScannerInUseBlocksTheUninstallOfAMultifunctionPackage) {
  Config c;
  c.multifunction = true;
  Lay(c);
  Printers({{u"Office", kV7200}});
  // Has the name the configuration gives as TwainMutex. The check looks for the mutex's existence,
  // not its ownership, so it is created unowned and kept open while the frame runs.
  HANDLE scanner = CreateMutexW(nullptr, FALSE, u"VxTestTwainMutex");
  ASSERT_NE(scanner, nullptr);
  CDlg_UnistallMainManage frame;
  Steps(frame, {[&] {
    ui::ClickId(frame.listPage->m_hWnd, IDOK);
    EXPECT_EQ(frame.state, kUninstallListing);
  }});
  CloseHandle(scanner);
  std::vector<ui::MessageBoxRecord> boxes = ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The scanner is busy");
  // A named mutex disappears with its last handle. The 0 therefore also shows that the refused
  // uninstall left no handle of its own open.
  EXPECT_EQ(IsScannerBusy(), 0);
  EXPECT_TRUE(PrinterExists(u"Office"));
}

TEST_F(UninstallFrame, OnePrinterIsRemovedThroughTheProgressPageAndFinishClosesWithoutMore) {
  Lay({});
  // Annex shares Hall's driver, so removing Hall must leave a printer that still needs that
  // driver.
  Printers({{u"Office", kV7200}, {u"Hall", kV7300}, {u"Annex", kV7300}});
  QueueJob(u"Office");  // only the chosen printer's jobs count
  CDlg_UnistallMainManage frame;
  // The starting values are the opposite of what is expected below, so a step that stops early
  // cannot pass by accident.
  bool closeGreyedWhileRunning = false, closeGreyedAtTheEnd = true, stayedWhileRunning = false;
  ui::ProgressInfo progress;
  std::u16string doneText;
  INT_PTR result = Steps(frame, {[&] {
    HWND list = Control(frame.listPage, IDC_PRINTER_LIST);
    ASSERT_TRUE(ui::ClickListItem(list, RowOf(list, u"Hall")));
    ASSERT_TRUE(ui::ClickId(frame.listPage->m_hWnd, IDC_UNINSTALL_ONE));
    ASSERT_EQ(frame.state, kUninstallRunning);
    EXPECT_FALSE(IsWindowVisible(frame.listPage->m_hWnd));
    ASSERT_NE(frame.doingPage, nullptr);
    EXPECT_EQ(ui::Inspect(Control(frame.doingPage, IDC_UNINSTALL_STATUS)).text, u"Uninstalling");
    closeGreyedWhileRunning = CloseGreyed(frame.m_hWnd);
    // Closing is refused while the worker runs.
    SendMessageW(frame.m_hWnd, WM_CLOSE, 0, 0);
    SendMessageW(frame.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    // SC_CLOSE was sent straight to the window, past the greyed menu item, so the frame itself has
    // to refuse it. SendMessageW returns after the message is handled, and the result can be read
    // at once.
    stayedWhileRunning = IsWindow(frame.m_hWnd) && IsWindowVisible(frame.m_hWnd);
    UntilComplete(frame);
    // The progress page is hidden at the end but still exists, so its bar can still be read.
    progress = ui::InspectProgress(Control(frame.doingPage, IDC_UNINSTALL_PROGRESS));
    EXPECT_FALSE(IsWindowVisible(frame.doingPage->m_hWnd));
    ASSERT_NE(frame.completePage, nullptr);
    EXPECT_TRUE(IsWindowVisible(frame.completePage->m_hWnd));
    doneText = ui::Inspect(Control(frame.completePage, IDC_UNINSTALL_DONE_TEXT)).text;
    closeGreyedAtTheEnd = CloseGreyed(frame.m_hWnd);
    // A value the page does not know changes nothing.
    SendMessageW(frame.doingPage->m_hWnd, WM_UNINSTALL_PROGRESS, 7, 42);
    // The 42 sent with the unknown value would show up here if the page took it for a position;
    // the bar must stay at 100.
    EXPECT_EQ(ui::InspectProgress(Control(frame.doingPage, IDC_UNINSTALL_PROGRESS)).pos, 100);
    ASSERT_TRUE(ui::ClickId(frame.completePage->m_hWnd, IDOK));
  }});
  // Finish ends the frame with the same IDCANCEL as Exit, so the result does not tell an uninstall
  // from a departure.
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(closeGreyedWhileRunning);
  EXPECT_TRUE(stayedWhileRunning);
  EXPECT_FALSE(closeGreyedAtTheEnd);
  EXPECT_EQ(progress.pos, 100);
  EXPECT_EQ(progress.low, 0);
  EXPECT_EQ(progress.high, 100);
  EXPECT_EQ(doneText, u"Done");
  EXPECT_FALSE(frame.uninstallAll);
  EXPECT_EQ(std::u16string(frame.selectedPrinter), u"Hall");
  EXPECT_EQ(std::u16string(frame.selectedDriver), kV7300);
  // The count includes the chosen printer: Hall and Annex use the V7300 driver, which makes 2, and
  // Office with its V7200 driver is left out.
  EXPECT_EQ(frame.printersWithSameDriver, 2);
  EXPECT_FALSE(frame.selfDeleteOnClose);
  EXPECT_FALSE(PrinterExists(u"Hall"));
  EXPECT_TRUE(PrinterExists(u"Annex"));
  EXPECT_TRUE(PrinterExists(u"Office"));
  EXPECT_TRUE(ui::MessageBoxes().empty());
  // Removing one printer starts no batch and, as checked below, asks for no restart.
  EXPECT_TRUE(ui::ShellExecutes().empty());
  unsigned flags = 0;
  EXPECT_FALSE(plat::TakeShutdownRequest(&flags));
}

TEST_F(UninstallFrame, AFullUninstallEndsWithTheProgramFolderTheBatchAndTheRestartQuestion) {
  struct Case {
    int answer;
    bool restart;
  };
  // Both answers lead through the same removal; they differ in whether a restart is requested
  // afterwards.
  for (const Case& c : {Case{IDCANCEL, false}, Case{IDOK, true}}) {
    SCOPED_TRACE(c.answer);
    plat::TempMachine machine;
    plat::SetClockSpeed(200);
    system_ = plat::DriveRoot() / "Windows" / "System32";
    Lay({});
    ASSERT_TRUE(plat::AddTestDriver({kV7200, u"vx7200dr.dll", u"vx7200ui.dll", {}, u"", {}}));
    ASSERT_TRUE(plat::AddTestLocalPort(u"C:\\office.prn"));
    ASSERT_TRUE(plat::AddTestPrinter(u"Office", kV7200, u"C:\\office.prn"));
    // The folder is the one the configuration's CreateFolder entry names. The file in it shows
    // that a folder with contents is removed as well.
    fs::create_directories(system_ / "Varnex Test");
    std::ofstream(system_ / "Varnex Test" / "leftover.txt") << "x";
    ui::ClearMessageBoxes();
    ui::ClearShellExecutes();
    ui::AnswerMessageBox(c.answer);
    CDlg_UnistallMainManage frame;
    // Saved now because the frame clears languageDll when it lets the library go. The resource
    // handle is later compared with this value, since it must not keep pointing at that library.
    HINSTANCE language = frame.languageDll;
    Steps(frame, {[&] {
      ASSERT_TRUE(ui::ClickId(frame.listPage->m_hWnd, IDOK));
      ASSERT_EQ(frame.state, kUninstallRunning);
      UntilComplete(frame);
      ASSERT_TRUE(ui::ClickId(frame.completePage->m_hWnd, IDOK));
    }});
    EXPECT_TRUE(frame.uninstallAll);
    EXPECT_TRUE(frame.selfDeleteOnClose);
    EXPECT_EQ(frame.languageDll, nullptr);
    EXPECT_NE(AfxGetResourceHandle(), language);
    EXPECT_FALSE(PrinterExists(u"Office"));
    EXPECT_FALSE(fs::exists(system_ / "Varnex Test"));
    std::vector<ui::MessageBoxRecord> boxes = ui::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The language library is gone by then: the program's own texts ask.
    EXPECT_EQ(boxes[0].text, u"Built-in restart question");
    EXPECT_EQ(boxes[0].caption, u"Built-in caption");
    EXPECT_EQ(boxes[0].style & MB_TYPEMASK, static_cast<UINT>(MB_OKCANCEL));
    bool batchStarted = false;
    // Other commands may have been started too, so one match is enough. "DelSelf.bat" has 11
    // characters; the length test comes first because for a shorter name, say 5 characters, 5 - 11
    // would wrap round and substr would throw.
    for (const auto& run : ui::ShellExecutes())
      batchStarted |= run.file.size() >= 11 && run.file.substr(run.file.size() - 11) == u"DelSelf.bat" && run.show == SW_HIDE;
    EXPECT_TRUE(batchStarted);
    unsigned flags = 0;
    // The request is expected after OK and not after Cancel. The flags are looked at in the first
    // case alone, as they mean nothing without a request.
    EXPECT_EQ(plat::TakeShutdownRequest(&flags), c.restart);
    if (c.restart) {
      EXPECT_EQ(flags & (EWX_REBOOT | EWX_FORCE), EWX_REBOOT | EWX_FORCE);
    }
    SetupConfigDocument.reset();
    AfxSetResourceHandle(previous_);
  }
}

TEST_F(UninstallFrame, TheWorkerRunsTheUninstallOfTheFramesProgram) {
  // The fax driver's settings file goes with the installer's uninstall only.
  struct Case {
    UninstallProgram program;
    bool faxSettingsStay;
  } cases[] = {{UninstallProgram::Installer, false}, {UninstallProgram::Standalone, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faxSettingsStay);
    plat::TempMachine machine;
    plat::SetClockSpeed(200);
    system_ = plat::DriveRoot() / "Windows" / "System32";
    Lay({});
    ASSERT_TRUE(plat::AddTestDriver({kV7200, u"vx7200dr.dll", u"vx7200ui.dll", {}, u"", {}}));
    ASSERT_TRUE(plat::AddTestLocalPort(u"C:\\office.prn"));
    ASSERT_TRUE(plat::AddTestPrinter(u"Office", kV7200, u"C:\\office.prn"));
    WCHAR appData[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, FALSE));
    // Dropping three characters removes the drive and its backslash: "C:\Users\x" becomes
    // "Users\x", then "Users/x" with the slashes turned, which can be joined to the test drive's
    // root.
    std::string relative = plat::ToUtf8(appData).substr(3);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    fs::path settings = plat::DriveRoot() / relative / "Varnex";
    fs::create_directories(settings);
    // Together with the folder above, this is the configuration's faxdat path, Varnex\fax.dat,
    // taken under the application data folder.
    std::ofstream(settings / "fax.dat") << "f";
    ui::ClearMessageBoxes();
    // Finish is not pressed in this test, and Advance ends the frame after the step. The prepared
    // answer declines a question should one come up.
    ui::AnswerMessageBox(IDCANCEL);
    CDlg_UnistallMainManage frame;
    // Set before the frame runs, so the choice is in place when the worker starts.
    frame.program = c.program;
    Steps(frame, {[&] {
      ASSERT_TRUE(ui::ClickId(frame.listPage->m_hWnd, IDOK));
      UntilComplete(frame);
    }});
    EXPECT_FALSE(PrinterExists(u"Office"));
    EXPECT_EQ(fs::exists(settings / "fax.dat"), c.faxSettingsStay);
    SetupConfigDocument.reset();
    AfxSetResourceHandle(previous_);
  }
}

}  // namespace

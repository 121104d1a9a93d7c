/*
 * Implements the three pages that carry an uninstall from choice to finish, with the frame holding
 * what they share. The list page matches the spooler's printers against the known models, stores
 * the user's choice in the frame and starts only when no print job or scanner use is found. The
 * progress page copies that choice into its own structure, starts the worker thread on it and
 * follows the worker through window messages. Its done message brings up the finish page, which
 * closes the frame and, after a full uninstall, also removes the program folder and offers a
 * restart. Each page hides itself before the next is shown.
 */
#include "setup/uninstallui/UninstallPages.h"

#include <string>

#include "mfc/all.h"
#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupUtil.h"
#include "setup/skin/PageRoutines.h"
#include "setup/uninstallui/UninstallMainManage.h"
#include "win/kernel.h"
#include "win/spooler.h"
#include "win/user.h"

namespace {

constexpr UINT IDS_EXIT = 160;
constexpr UINT IDS_UNINSTALL_ONE = 176;
constexpr UINT IDS_UNINSTALL_ALL = 177;
constexpr UINT IDS_PRINTER_COLUMN = 194;
constexpr UINT IDS_FINISH = 220;
constexpr UINT IDS_RESTART_QUESTION = 222;
constexpr UINT IDS_PORT_COLUMN = 235;
constexpr UINT IDS_WELCOME = 239;
constexpr UINT IDS_SCANNER_BUSY = 244;
constexpr UINT IDS_PRINTER_BUSY = 302;
constexpr UINT IDS_UNINSTALLING = 310;
constexpr UINT IDS_UNINSTALLED = 311;

// The printer list also keeps Up and Down from moving its selection behind the page's back.
constexpr UINT kListPageKeys[] = {38, 40};

std::u16string AfterLastBackslash(const WCHAR* text) {
  std::u16string s(text);
  size_t slash = s.find_last_of(u'\\');
  return slash == std::u16string::npos ? s : s.substr(slash + 1);
}

// A spooler call's variable-sized answer: the size query, then the call that fills.
template <class Call>
std::vector<BYTE> SpoolerBuffer(Call call) {
  DWORD needed = 0;
  // This call is expected to fail for lack of room; only the size it reports matters. A size of 0
  // means there is nothing to fetch.
  call(nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<BYTE> buffer(needed);
  // Fails if the answer has outgrown the buffer since the size query, and callers then see an
  // empty result. The strings of spooler structures lie in this same buffer, so pointers into it
  // die with it.
  if (!call(buffer.data(), needed, &needed)) return {};
  return buffer;
}

// Printers that cannot be opened with full access are never offered for removal.
BOOL OpenableWithFullAccess(LPWSTR printerName) {
  HANDLE handle = nullptr;
  PRINTER_DEFAULTSW full{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(printerName, &handle, &full)) return FALSE;
  ClosePrinter(handle);
  return TRUE;
}

}  // namespace

// Keeps printers whose driver name begins with a model name, compared case-sensitively. A model
// "ABC 10" accepts the driver "ABC 10 PCL" but not "New ABC 10". The names are copied into the
// rows, so the spooler buffer need not outlive the call.
std::vector<InstalledPrinterRow> FamilyPrinterRows(const PRINTER_INFO_2W* printers, DWORD count,
                                                   const std::vector<ModelRecord>& models,
                                                   BOOL (*canOpen)(LPWSTR printerName)) {
  std::vector<InstalledPrinterRow> rows;
  for (DWORD i = 0; i < count; ++i) {
    const PRINTER_INFO_2W& p = printers[i];
    std::u16string_view driver = p.pDriverName ? p.pDriverName : u"";
    for (const ModelRecord& model : models) {
      std::u16string_view name = model.name;
      // An empty model name would be a prefix of every driver, so it is skipped. A driver name
      // shorter than the model name is simply compared whole and does not match.
      if (name.empty() || driver.substr(0, name.size()) != name) continue;
      // The access check opens the printer, so it is made only after the driver has matched.
      if (!p.pPrinterName || !canOpen(p.pPrinterName)) continue;
      InstalledPrinterRow row{};
      lstrcpynW(row.printerName, p.pPrinterName, 260);
      lstrcpynW(row.portName, p.pPortName ? p.pPortName : u"", 256);
      // Cannot be null here: a null driver was read as empty text, which matches no model name.
      lstrcpynW(row.driverName, p.pDriverName, 256);
      rows.push_back(row);
    }
  }
  return rows;
}

// Returns 0 for a null or empty name and also when the printer cannot be opened or queried, so
// such a printer counts as idle.
int GetPrinterJobCount(LPCWSTR printerName) {
  WCHAR name[256] = {};
  if (printerName) lstrcpynW(name, printerName, 256);
  if (!name[0]) return 0;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name, &printer, nullptr)) return 0;
  int count = 0;
  std::vector<BYTE> info = SpoolerBuffer([&](LPBYTE b, DWORD cb, LPDWORD n) { return GetPrinterW(printer, 2, b, cb, n); });
  if (!info.empty()) {
    // The queue length read here is the upper limit for the enumeration; the result is the number
    // of jobs the second call really returned.
    DWORD queued = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->cJobs;
    DWORD returned = 0;
    std::vector<BYTE> jobs = SpoolerBuffer([&](LPBYTE b, DWORD cb, LPDWORD n) {
      return EnumJobsW(printer, 0, queued, 2, b, cb, n, &returned);
    });
    if (!jobs.empty()) count = static_cast<int>(returned);
  }
  ClosePrinter(printer);
  return count;
}

// Returns 3 when the mutex named in the configuration already exists, otherwise 0; with no name
// configured the scanner counts as free.
int IsScannerBusy() {
  WCHAR name[260] = {};
  QueryConfigText(u"/SERTUP_INFO/CreateFolder/TwainMutex", name, 260);
  if (!name[0]) return 0;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  // Creating an existing mutex still succeeds, and only the last error tells the difference, so it
  // is read before any other call can change it.
  int busy = mutex && GetLastError() == ERROR_ALREADY_EXISTS ? 3 : 0;
  // An open handle would keep the mutex alive and make the next check report busy.
  if (mutex) CloseHandle(mutex);
  return busy;
}

// ---- Printer list ----

IMPLEMENT_DYNAMIC(CDlg_Unistall, CDialog)

BEGIN_MESSAGE_MAP(CDlg_Unistall, CDialog)
  ON_BN_CLICKED(IDOK, &CDlg_Unistall::OnBnClickedUninstallAll)
  ON_BN_CLICKED(IDCANCEL, &CDlg_Unistall::OnBnClickedExit)
  ON_BN_CLICKED(IDC_UNINSTALL_ONE, &CDlg_Unistall::OnBnClickedUninstallOne)
  ON_NOTIFY(NM_CLICK, IDC_PRINTER_LIST, &CDlg_Unistall::OnNMClickPrinterList)
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CDlg_Unistall::CDlg_Unistall(CDlg_UnistallMainManage* owner) : CDialog(IDD_UNINSTALL_LIST, owner), frame(owner) {}

void CDlg_Unistall::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDOK, uninstallAllButton);
  DDX_Control(dx, IDCANCEL, exitButton);
  DDX_Control(dx, IDC_UNINSTALL_ONE, uninstallOneButton);
  DDX_Control(dx, IDC_UNINSTALL_WELCOME, welcome);
  DDX_Control(dx, IDC_PRINTER_LIST, list);
}

BOOL CDlg_Unistall::PreTranslateMessage(MSG* msg) { return PageKeyFilter(this, msg, kListPageKeys); }

void CDlg_Unistall::LoadPageBitmaps() {
  if (frame->BeginPageBitmaps()) {
    // The old bitmap is released first, because a bitmap object that still holds a handle cannot
    // take a new one.
    background.DeleteObject();
    background.LoadBitmap(IDB_LIST_PAGE);
    for (CxSkinButton* button : {&uninstallAllButton, &exitButton, &uninstallOneButton}) button->LoadSkin();
  }
  // Outside the condition, so the usual resource module is back on both paths before texts are
  // loaded.
  frame->EndPageBitmaps();
}

BOOL CDlg_Unistall::OnInitDialog() {
  // The base call runs DoDataExchange, which attaches the control members; they cannot be used
  // before it.
  CDialog::OnInitDialog();
  LoadPageBitmaps();
  const DialogTextItem texts[] = {{&welcome, IDS_WELCOME},
                                  {&uninstallAllButton, IDS_UNINSTALL_ALL},
                                  {&uninstallOneButton, IDS_UNINSTALL_ONE},
                                  {&exitButton, IDS_EXIT}};
  SetDialogTexts(texts, 4);
  InitPrinterList();
  CollectInstalledPrinters();
  // Stays disabled until a click selects a row.
  uninstallOneButton.EnableWindow(FALSE);
  FillPrinterList();
  return TRUE;
}

void CDlg_Unistall::InitPrinterList() {
  list.ModifyStyle(0, LVS_REPORT);
  // Column titles come straight from the string table.
  WCHAR title[256] = {};
  LoadStringW(AfxGetResourceHandle(), IDS_PRINTER_COLUMN, title, 256);
  list.InsertColumn(0, title, LVCFMT_LEFT, 210);
  // Cleared so that a failed load cannot repeat the first column's title.
  title[0] = 0;
  LoadStringW(AfxGetResourceHandle(), IDS_PORT_COLUMN, title, 256);
  list.InsertColumn(1, title, LVCFMT_LEFT, 140);
  list.SetFocus();
}

// Level 2 must agree with the PRINTER_INFO_2W cast below. When the enumeration gives nothing, rows
// stays empty and so does the list.
void CDlg_Unistall::CollectInstalledPrinters() {
  DWORD count = 0;
  std::vector<BYTE> buffer = SpoolerBuffer([&](LPBYTE b, DWORD cb, LPDWORD n) {
    return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, b, cb, n, &count);
  });
  if (buffer.empty()) return;
  rows = FamilyPrinterRows(reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data()), count, frame->models,
                           OpenableWithFullAccess);
}

void CDlg_Unistall::FillPrinterList() {
  for (const InstalledPrinterRow& row : rows) {
    // Inserting at index 0 puts each row above the earlier ones: A, B, C is shown as C, B, A. A
    // list index is therefore no index into rows, and OnBnClickedUninstallOne looks the printer up
    // by name.
    list.InsertItem(0, row.printerName);
    list.SetItemText(0, 1, row.portName);
  }
  if (rows.size() < 2) uninstallOneButton.EnableWindow(FALSE);
}

// Removing one printer is offered only when there are at least two rows and exactly one is
// selected.
void CDlg_Unistall::OnNMClickPrinterList(NMHDR*, LRESULT* result) {
  uninstallOneButton.EnableWindow(rows.size() > 1 && list.GetSelectedCount() == 1);
  *result = 0;
}

// For a single printer only its own queue counts; otherwise one busy printer in the list is
// enough. Both modes rely on the button handlers having set the frame's fields first.
BOOL CDlg_Unistall::AnyPrinterBusy() const {
  if (!frame->uninstallAll) return GetPrinterJobCount(frame->selectedPrinter) != 0;
  for (const InstalledPrinterRow& row : rows)
    if (GetPrinterJobCount(row.printerName) != 0) return TRUE;
  return FALSE;
}

// A refusal leaves the page visible and the state at listing, so the user can try again once the
// jobs or the scanner are done.
void CDlg_Unistall::StartUninstall() {
  if (AnyPrinterBusy()) {
    frame->UninstallMessageBox(this, IDS_PRINTER_BUSY, MB_OK);
    return;
  }
  if (std::u16string(MultiFuncFlag) == u"1") {
    WCHAR pushExe[1024] = {};
    QueryConfigText(u"/SERTUP_INFO/CreateFolder/pushexe", pushExe, 1024);
    std::u16string name = AfterLastBackslash(pushExe);
    // Here a result of 0 from FindProcessByName counts as the program running. An empty name skips
    // the search.
    if (IsScannerBusy() == 3 || (!name.empty() && FindProcessByName(name.c_str()) == 0)) {
      frame->UninstallMessageBox(this, IDS_SCANNER_BUSY, MB_OK);
      return;
    }
  }
  ShowWindow(SW_HIDE);
  // Set before the next page is created, because that starts the worker and closing must be
  // refused from then on.
  frame->state = kUninstallRunning;
  frame->ShowUninstallingPage();
}

void CDlg_Unistall::OnBnClickedUninstallAll() {
  frame->uninstallAll = TRUE;
  StartUninstall();
}

void CDlg_Unistall::OnBnClickedUninstallOne() {
  int item = list.GetNextItem(-1, LVNI_SELECTED);
  // The button is enabled only with one row selected; a selection gone since does nothing.
  if (item < 0) return;
  frame->uninstallAll = FALSE;
  CString printer = list.GetItemText(item, 0);
  lstrcpynW(frame->selectedPrinter, printer, 260);
  // Cleared so that no driver from an earlier attempt remains if the name is not found.
  frame->selectedDriver[0] = 0;
  for (const InstalledPrinterRow& row : rows) {
    if (std::u16string(row.printerName) == frame->selectedPrinter) {
      lstrcpynW(frame->selectedDriver, row.driverName, 256);
      break;
    }
  }
  // Counts the rows that use the chosen driver, the selected one included: with drivers X, X and
  // Y, choosing an X printer gives 2.
  int same = 0;
  for (const InstalledPrinterRow& row : rows)
    if (std::u16string(row.driverName) == frame->selectedDriver) ++same;
  frame->printersWithSameDriver = same;
  StartUninstall();
}

// Goes through the frame's OnClose, so the question about leaving is asked here too.
void CDlg_Unistall::OnBnClickedExit() { frame->PostMessage(WM_CLOSE); }

BOOL CDlg_Unistall::OnEraseBkgnd(CDC* dc) {
  return PaintPageBackground(this, dc, background) ? TRUE : CDialog::OnEraseBkgnd(dc);
}

// ---- Progress ----

IMPLEMENT_DYNAMIC(CDlg_UinstallDoing, CDialog)

BEGIN_MESSAGE_MAP(CDlg_UinstallDoing, CDialog)
  ON_MESSAGE(WM_UNINSTALL_PROGRESS, &CDlg_UinstallDoing::OnUninstallProgress)
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CDlg_UinstallDoing::CDlg_UinstallDoing(CDlg_UnistallMainManage* owner) : CDialog(IDD_UNINSTALL_DOING, owner), frame(owner) {}

// The worker was given a pointer to choices, a member of this page, so the page must not go away
// before the thread has ended.
CDlg_UinstallDoing::~CDlg_UinstallDoing() {
  if (workerThread) {
    WaitForSingleObject(workerThread, INFINITE);
    CloseHandle(workerThread);
  }
}

void CDlg_UinstallDoing::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_UNINSTALL_PROGRESS, progress);
  DDX_Control(dx, IDC_UNINSTALL_STATUS, status);
}

BOOL CDlg_UinstallDoing::PreTranslateMessage(MSG* msg) { return PageKeyFilter(this, msg); }

void CDlg_UinstallDoing::LoadPageBitmap() {
  if (frame->BeginPageBitmaps()) {
    background.DeleteObject();
    background.LoadBitmap(IDB_PROGRESS_PAGE);
  }
  frame->EndPageBitmaps();
}

BOOL CDlg_UinstallDoing::OnInitDialog() {
  CDialog::OnInitDialog();
  LoadPageBitmap();
  const DialogTextItem texts[] = {{&status, IDS_UNINSTALLING}};
  SetDialogTexts(texts, 1);
  progress.SetRange(0, 100);
  progress.SetStep(1);
  progress.SetPos(0);
  // All of choices is filled before the thread starts, and the page does not write to it
  // afterwards, so the two threads need no lock for it.
  choices.page = m_hWnd;
  choices.program = frame->program;
  choices.models = frame->models;
  choices.uninstallAll = frame->uninstallAll;
  lstrcpynW(choices.selectedPrinter, frame->selectedPrinter, 260);
  lstrcpynW(choices.selectedDriver, frame->selectedDriver, 256);
  choices.printersWithSameDriver = frame->printersWithSameDriver;
  workerThread = CreateThread(nullptr, 0, UninstallThreadProc, &choices, 0, nullptr);
  return TRUE;
}

// Runs on the window's own thread, so it may touch the controls and the frame. A step carries the
// new bar position in lParam, within the range 0 to 100 set above.
LRESULT CDlg_UinstallDoing::OnUninstallProgress(WPARAM wParam, LPARAM lParam) {
  if (wParam == UNINSTALL_PROGRESS_STEP) {
    progress.SetPos(static_cast<int>(lParam));
  } else if (wParam == UNINSTALL_PROGRESS_DONE) {
    ShowWindow(SW_HIDE);
    // Set before the finish page appears, so that closing the frame is allowed again.
    frame->state = kUninstallComplete;
    frame->ShowCompletePage();
  }
  return 0;
}

BOOL CDlg_UinstallDoing::OnEraseBkgnd(CDC* dc) {
  return PaintPageBackground(this, dc, background) ? TRUE : CDialog::OnEraseBkgnd(dc);
}

// ---- Finish ----

IMPLEMENT_DYNAMIC(Cdlg_UnistallComplete, CDialog)

BEGIN_MESSAGE_MAP(Cdlg_UnistallComplete, CDialog)
  ON_BN_CLICKED(IDOK, &Cdlg_UnistallComplete::OnBnClickedFinish)
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

Cdlg_UnistallComplete::Cdlg_UnistallComplete(CDlg_UnistallMainManage* owner)
    : CDialog(IDD_UNINSTALL_COMPLETE, owner), frame(owner) {}

void Cdlg_UnistallComplete::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_UNINSTALL_DONE_TEXT, text);
  DDX_Control(dx, IDOK, finishButton);
}

BOOL Cdlg_UnistallComplete::PreTranslateMessage(MSG* msg) { return PageKeyFilter(this, msg); }

void Cdlg_UnistallComplete::LoadPageBitmaps() {
  if (frame->BeginPageBitmaps()) {
    background.DeleteObject();
    // Shares its background with the progress page.
    background.LoadBitmap(IDB_PROGRESS_PAGE);
    finishButton.LoadSkin();
  }
  frame->EndPageBitmaps();
}

BOOL Cdlg_UnistallComplete::OnInitDialog() {
  CDialog::OnInitDialog();
  LoadPageBitmaps();
  const DialogTextItem texts[] = {{&text, IDS_UNINSTALLED}, {&finishButton, IDS_FINISH}};
  SetDialogTexts(texts, 2);
  return TRUE;
}

// After removing a single printer the frame is just closed, and the program folder stays.
void Cdlg_UnistallComplete::OnBnClickedFinish() {
  if (!frame->uninstallAll) {
    frame->selfDeleteOnClose = FALSE;
    frame->PostMessage(WM_CLOSE);
    return;
  }
  // Set before the close is posted, because OnClose reads it to decide whether to write the
  // self-delete batch.
  frame->selfDeleteOnClose = TRUE;
  frame->PostMessage(WM_CLOSE);
  frame->RemoveProgramFolder();
  // The language library has been released by now, so the resource module is the program's own.
  if (frame->UninstallMessageBox(this, IDS_RESTART_QUESTION, MB_OKCANCEL) == IDOK) RestartWindows();
}

BOOL Cdlg_UnistallComplete::OnEraseBkgnd(CDC* dc) {
  return PaintPageBackground(this, dc, background) ? TRUE : CDialog::OnEraseBkgnd(dc);
}

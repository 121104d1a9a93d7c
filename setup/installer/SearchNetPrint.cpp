// The network search page and the refresh wait dialog.
#include "setup/installer/SearchNetPrint.h"

#include "setup/engine/SetupInstall.h"
#include "setup/installer/LanguageCatalogue.h"
#include "setup/installer/MainManage.h"
#include "setup/skin/PageRoutines.h"
#include "win/kernel.h"

namespace {

// Runs the frame's printer search away from the interface thread for two dialogs. In both, a
// worker started with the dialog's pointer calls SearchNetworkPrinters and posts a message; the
// handler waits for the worker, closes its handle and moves on. A non-null thread member means a
// worker has not been collected yet, and since the worker uses the dialog and its frame, the
// destructors wait for it. The search page can search again on a later showing, while the wait
// dialog searches once and ends.
constexpr UINT_PTR kProgressTimer = 1;

}  // namespace

IMPLEMENT_DYNAMIC(CDlg_SearchNetPrint, CDialog)

BEGIN_MESSAGE_MAP(CDlg_SearchNetPrint, CDialog)
  ON_WM_SHOWWINDOW()
  ON_WM_TIMER()
  ON_MESSAGE(WM_SETUP_PROGRESS, &CDlg_SearchNetPrint::OnSearchDone)
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CDlg_SearchNetPrint::CDlg_SearchNetPrint(CDlg_MainManage* frame) : CDialog(IDD_SEARCH_PAGE, frame), frame_(frame) {}

CDlg_SearchNetPrint::~CDlg_SearchNetPrint() {
  // A worker still searching holds the frame: let it finish before the page goes.
  if (thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

void CDlg_SearchNetPrint::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1017, progress_);
  DDX_Control(dx, 1018, text_);
}

BOOL CDlg_SearchNetPrint::PreTranslateMessage(MSG* msg) { return PageKeyFilter(this, msg); }

BOOL CDlg_SearchNetPrint::OnInitDialog() {
  CDialog::OnInitDialog();
  {
    PageBitmapScope scope(*frame_);
    if (!background_.m_hObject) background_.LoadBitmap(147);
  }
  DialogTextItem texts[] = {{&text_, 186}};
  SetDialogTexts(texts, 1);
  SetTimer(kProgressTimer, 1000, nullptr);
  progress_.SetRange(0, 100);
  progress_.SetStep(1);
  return TRUE;
}

void CDlg_SearchNetPrint::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  if (!show) return;
  progress_.SetPos(0);
  // One search at a time: a page shown again while its worker runs keeps that worker.
  if (thread) return;
  thread = CreateThread(nullptr, 0, &CDlg_SearchNetPrint::SearchThreadProc, this, 0, nullptr);
}

DWORD WINAPI CDlg_SearchNetPrint::SearchThreadProc(LPVOID param) {
  auto* page = static_cast<CDlg_SearchNetPrint*>(param);
  // The delay is spent on the worker, so the page keeps painting and its timer keeps running.
  Sleep(kSearchStartDelay);
  page->frame_->SearchNetworkPrinters();
  ::PostMessageW(page->m_hWnd, WM_SETUP_PROGRESS, SETUP_PROGRESS_SEARCH_DONE, 0);
  return 0;
}

void CDlg_SearchNetPrint::OnTimer(UINT_PTR id) {
  if (id != kProgressTimer) return;
  counter += 10;
  // The bar shows passing time, not real progress: each second it moves by 10, so counter 100
  // gives a full bar, 110 gives 0 and 120 gives 10.
  progress_.SetPos(counter % 110);
}

LRESULT CDlg_SearchNetPrint::OnSearchDone(WPARAM wParam, LPARAM) {
  if (wParam != SETUP_PROGRESS_SEARCH_DONE) return 0;
  if (thread) {
    // The worker posts as its last step, so this wait is short. Clearing thread afterwards lets
    // the next OnShowWindow start a new search.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    thread = nullptr;
  }
  // Hiding the page calls OnShowWindow with show false, which returns before it could start
  // another worker.
  ShowWindow(SW_HIDE);
  frame_->state = kWizardNetList;
  frame_->ShowWindow(SW_HIDE);
  Sleep(1);
  frame_->ShowWindow(SW_SHOW);
  frame_->ShowNetListPage();
  return 0;
}

BOOL CDlg_SearchNetPrint::OnEraseBkgnd(CDC* dc) {
  return PaintPageBackground(this, dc, background_) ? TRUE : CDialog::OnEraseBkgnd(dc);
}

IMPLEMENT_DYNAMIC(CDlg_Fresh, CDialog)

BEGIN_MESSAGE_MAP(CDlg_Fresh, CDialog)
  ON_MESSAGE(WM_REFRESH_DONE, &CDlg_Fresh::OnRefreshDone)
END_MESSAGE_MAP()

CDlg_Fresh::CDlg_Fresh(CDlg_MainManage* frame) : CDialog(IDD_REFRESH_WAIT, frame), frame_(frame) {}

CDlg_Fresh::~CDlg_Fresh() {
  if (thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

BOOL CDlg_Fresh::PreTranslateMessage(MSG* msg) { return PageKeyFilter(this, msg); }

BOOL CDlg_Fresh::OnInitDialog() {
  CDialog::OnInitDialog();
  thread = CreateThread(nullptr, 0, &CDlg_Fresh::RefreshThreadProc, this, 0, nullptr);
  // Without a worker nothing would end the wait: the dialog ends at once.
  if (!thread) EndDialog(IDOK);
  return TRUE;
}

DWORD WINAPI CDlg_Fresh::RefreshThreadProc(LPVOID param) {
  auto* dialog = static_cast<CDlg_Fresh*>(param);
  dialog->frame_->SearchNetworkPrinters();
  ::PostMessageW(dialog->m_hWnd, WM_REFRESH_DONE, 0, 0);
  return 0;
}

LRESULT CDlg_Fresh::OnRefreshDone(WPARAM, LPARAM) {
  if (thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    // With thread cleared, the destructor has nothing left to wait for or to close twice.
    thread = nullptr;
  }
  EndDialog(IDOK);
  return 0;
}

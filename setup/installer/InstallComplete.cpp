/*
 * Shows the closing page and ends the wizard without a click: OnInitDialog loads the background
 * and starts the timer, whose first tick stops it and calls the frame's EndWizard. The resource
 * libraries the page draws on belong to the frame.
 */
#include "setup/installer/InstallComplete.h"

#include "setup/installer/MainManage.h"
#include "setup/skin/PageRoutines.h"

namespace {
constexpr UINT kBackgroundBitmap = 147;
}

IMPLEMENT_DYNAMIC(CDlg_InstallComplete, CDialog)

BEGIN_MESSAGE_MAP(CDlg_InstallComplete, CDialog)
  ON_WM_TIMER()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CDlg_InstallComplete::CDlg_InstallComplete(CDlg_MainManage* owner) : CDialog(IDD_COMPLETE_PAGE, owner), frame(owner) {}

CDlg_InstallComplete::~CDlg_InstallComplete() = default;

void CDlg_InstallComplete::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1043, text_);
}

BOOL CDlg_InstallComplete::PreTranslateMessage(MSG* msg) { return PageKeyFilter(this, msg); }

BOOL CDlg_InstallComplete::OnEraseBkgnd(CDC* dc) {
  return PaintPageBackground(this, dc, background_) || CWnd::OnEraseBkgnd(dc);
}

void CDlg_InstallComplete::LoadPageBitmap() {
  // LoadBitmap searches the current resource module, so the bitmap library is made current just
  // for this load.
  if (frame->bitmapsFromBitmapDll) AfxSetResourceHandle(frame->bitmapDll);
  background_.DeleteObject();
  background_.LoadBitmap(kBackgroundBitmap);
  AfxSetResourceHandle(frame->languageDll);
}

BOOL CDlg_InstallComplete::OnInitDialog() {
  CDialog::OnInitDialog();
  LoadPageBitmap();
  timerId_ = SetTimer(kCompleteTimerId, kCompleteTimerMs);
  return TRUE;
}

void CDlg_InstallComplete::OnTimer(UINT_PTR id) {
  Default();
  KillTimer(timerId_);
  frame->EndWizard();
}

// The USB-only page: the language and Install for the one attached printer.
#include "setup/installer/OnlyUsbPage.h"

#include <array>

#include "setup/installer/ConnectionPage.h"
#include "setup/installer/LanguageCatalogue.h"
#include "setup/installer/MainManage.h"
#include "setup/skin/PageRoutines.h"
#include "win/kernel.h"

namespace {

// Shows a single page that offers the language and Install for the printer already recorded, and
// hands nearly all decisions to the frame. Opening it binds the controls, loads the pictures,
// fills the language list from the frame and ticks the agreement box; clicks then go to the frame
// or to InstallOverUsb. A position in the list box is used directly as an index into the frame's
// languages, so both must keep the same order.
constexpr std::array<UINT, 4> kArrowKeys = {37, 38, 39, 40};

}  // namespace

IMPLEMENT_DYNAMIC(COnlyUsbInsatllDlg, CDialog)

BEGIN_MESSAGE_MAP(COnlyUsbInsatllDlg, CDialog)
  ON_BN_CLICKED(1005, &COnlyUsbInsatllDlg::OnBnClickedInstall)
  ON_BN_CLICKED(1003, &COnlyUsbInsatllDlg::OnAgreeClicked)
  ON_NOTIFY(NM_CLICK, 1008, &COnlyUsbInsatllDlg::OnGuideLinkClick)
  ON_NOTIFY(NM_CLICK, 1004, &COnlyUsbInsatllDlg::OnLicenceLinkClick)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
  ON_CBN_SELCHANGE(1000, &COnlyUsbInsatllDlg::OnLanguageChanged)
END_MESSAGE_MAP()

COnlyUsbInsatllDlg::COnlyUsbInsatllDlg(CDlg_MainManage* frame) : CDialog(IDD_USB_ONLY_PAGE, frame), frame_(frame) {}

void COnlyUsbInsatllDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1000, languageList_);
  DDX_Control(dx, 1001, languageLabel_);
  DDX_Control(dx, 1005, install_);
}

BOOL COnlyUsbInsatllDlg::PreTranslateMessage(MSG* msg) { return PageKeyFilter(this, msg, kArrowKeys); }

BOOL COnlyUsbInsatllDlg::OnInitDialog() {
  // The base call runs DoDataExchange, which binds the list, label and button; the steps below use
  // those members and must come after it.
  CDialog::OnInitDialog();
  LoadPageBitmaps();
  FillLanguageList();
  DialogTextItem texts[] = {{&languageLabel_, 167}, {GetDlgItem(1008), 184}, {GetDlgItem(1004), 179}, {&install_, 165}};
  SetDialogTexts(texts, static_cast<int>(std::size(texts)));
  // Ticking the box from code sends no BN_CLICKED, so OnAgreeClicked does not run here and Install
  // keeps its present state.
  CheckDlgButton(1003, BST_CHECKED);
  return TRUE;
}

void COnlyUsbInsatllDlg::LoadPageBitmaps() {
  PageBitmapScope scope(*frame_);
  if (!background_.m_hObject) background_.LoadBitmap(147);
  install_.LoadSkin();
}

void COnlyUsbInsatllDlg::FillLanguageList() {
  OutputDebugStringW(frame_->languageKey);
  for (const LanguageItem& item : frame_->languages) languageList_.AddString(item.name.c_str());
  selectedLanguage = -1;
  // The first matching key ends the loop. With three languages and a match at the second, the
  // result is 1; with no match it stays -1, and SetCurSel then leaves the list without a
  // selection.
  for (size_t i = 0; i < frame_->languages.size() && selectedLanguage < 0; ++i)
    if (frame_->languages[i].key == frame_->languageKey) selectedLanguage = static_cast<int>(i);
  languageList_.SetCurSel(selectedLanguage);
  if (frame_->languageFixed) languageList_.EnableWindow(FALSE);
}

void COnlyUsbInsatllDlg::OnBnClickedInstall() {
  if (!frame_->CheckBeforeInstall()) return;
  // The model is the one the frame recorded for the attached printer.
  InstallOverUsb(*frame_, *this);
}

void COnlyUsbInsatllDlg::OnAgreeClicked() { install_.EnableWindow(IsDlgButtonChecked(1003) == BST_CHECKED); }

void COnlyUsbInsatllDlg::OnLanguageChanged() {
  int selection = languageList_.GetCurSel();
  // Picking the current language again must not restart the installer.
  if (selection == selectedLanguage) return;
  selectedLanguage = selection;
  if (selection >= 0 && static_cast<size_t>(selection) < frame_->languages.size())
    frame_->RestartWithLanguage(frame_->languages[static_cast<size_t>(selection)].key.c_str());
}

void COnlyUsbInsatllDlg::OnGuideLinkClick(NMHDR*, LRESULT* result) {
  *result = 0;
  frame_->ShowUserGuide();
}

void COnlyUsbInsatllDlg::OnLicenceLinkClick(NMHDR*, LRESULT* result) {
  *result = 0;
  frame_->ShowLicence();
}

BOOL COnlyUsbInsatllDlg::OnEraseBkgnd(CDC* dc) {
  return PaintPageBackground(this, dc, background_) ? TRUE : CDialog::OnEraseBkgnd(dc);
}

HBRUSH COnlyUsbInsatllDlg::OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor) {
  return PageOnCtlColor(this, dc, control, ctlColor);
}

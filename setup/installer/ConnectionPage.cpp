// The connection page: the choices of language, model and connection, and Install.
#include "setup/installer/ConnectionPage.h"

#include <array>

#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupText.h"
#include "setup/engine/SetupUsb.h"
#include "setup/engine/SetupUtil.h"
#include "setup/installer/LanguageCatalogue.h"
#include "setup/installer/MainManage.h"
#include "setup/skin/PageRoutines.h"
#include "win/kernel.h"

namespace {

constexpr std::array<UINT, 5> kExtraKeys = {37, 38, 39, 40, 80};  // the arrows and P

void Append(LPWSTR to, size_t cch, std::u16string_view what) {
  size_t used = std::u16string_view(to).size();
  if (used + 1 < cch) CopyCut(what, to + used, cch - used);
}

}  // namespace

void InstallOverUsb(CDlg_MainManage& frame, CDialog& page) {
  UsbDeviceRowList rows;
  FaxPortRowList faxRows;
  EnumUsbPrinterPorts(rows, faxRows);
  frame.usbDeviceFound = FALSE;
  bool found = false;
  for (const UsbDeviceRow& row : rows)
    if (lstrcmpW(row.model, frame.chosenModel) == 0) found = true;
  if (!found) {
    WCHAR caption[1024] = {}, text[1024] = {};
    LoadResString(156, caption);
    LoadResString(197, text);
    if (::MessageBoxW(page.m_hWnd, text, caption, MB_YESNO | ArabicReadingFlags(frame.languageKey)) != IDYES)
      return;
  }
  page.ShowWindow(SW_HIDE);
  frame.usbDeviceFound = found ? TRUE : FALSE;
  frame.connection = kConnectionUsb;
  frame.state = kWizardInstalling;
  frame.ShowInstallPage();
}

IMPLEMENT_DYNAMIC(CDlg_InstallForAll, CDialog)

BEGIN_MESSAGE_MAP(CDlg_InstallForAll, CDialog)
  ON_BN_CLICKED(1005, &CDlg_InstallForAll::OnBnClickedInstall)
  ON_NOTIFY(NM_CLICK, 1008, &CDlg_InstallForAll::OnGuideLinkClick)
  ON_CBN_SELCHANGE(1010, &CDlg_InstallForAll::OnModelChanged)
  ON_CBN_SELCHANGE(1000, &CDlg_InstallForAll::OnLanguageChanged)
  ON_WM_ERASEBKGND()
  ON_NOTIFY(NM_CLICK, 1042, &CDlg_InstallForAll::OnLicenceLinkClick)
  ON_WM_CTLCOLOR()
  ON_BN_CLICKED(1003, &CDlg_InstallForAll::OnAgreeClicked)
END_MESSAGE_MAP()

CDlg_InstallForAll::CDlg_InstallForAll(CDlg_MainManage* frame) : CDialog(IDD_CONNECTION_PAGE, frame), frame_(frame) {}

void CDlg_InstallForAll::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1000, languageList_);
  DDX_Control(dx, 1010, modelList_);
  DDX_Control(dx, 1039, languageLabel_);
  DDX_Control(dx, 1040, modelLabel_);
  DDX_Control(dx, 1041, methodLabel_);
  DDX_Control(dx, 1034, usbText_);
  DDX_Control(dx, 1033, networkText_);
  DDX_Control(dx, 1032, wirelessText_);
  DDX_Control(dx, 1005, install_);
  DDX_Radio(dx, 1011, connectionChoice);
}

BOOL CDlg_InstallForAll::PreTranslateMessage(MSG* msg) { return PageKeyFilter(this, msg, kExtraKeys); }

BOOL CDlg_InstallForAll::OnInitDialog() {
  CDialog::OnInitDialog();
  LoadPageBitmaps();
  FillLists();
  SetPageTexts();
  return TRUE;
}

void CDlg_InstallForAll::LoadPageBitmaps() {
  PageBitmapScope scope(*frame_);
  struct Icon {
    CBitmap& bitmap;
    UINT id;
    int control;
  } icons[] = {{usbIcon_, 145, 1036}, {networkIcon_, 144, 1037}, {wirelessIcon_, 146, 1038}};
  for (Icon& icon : icons) {
    if (!icon.bitmap.m_hObject) icon.bitmap.LoadBitmap(icon.id);
    SendDlgItemMessage(icon.control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(icon.bitmap.m_hObject));
  }
  if (!background_.m_hObject) background_.LoadBitmap(148);
  install_.LoadSkin();
}

void CDlg_InstallForAll::FillLists() {
  FillLanguageList();
  for (const ModelRecord& model : frame_->models) modelList_.AddString(model.name);
  modelList_.SetCurSel(0);
  selectedModel = modelList_.GetCurSel();
  UpdateOptionsForModel();
  CheckDlgButton(1003, BST_CHECKED);
}

void CDlg_InstallForAll::FillLanguageList() {
  OutputDebugStringW(frame_->languageKey);
  for (const LanguageItem& item : frame_->languages) languageList_.AddString(item.name.c_str());
  selectedLanguage = -1;
  for (size_t i = 0; i < frame_->languages.size() && selectedLanguage < 0; ++i)
    if (frame_->languages[i].key == frame_->languageKey) selectedLanguage = static_cast<int>(i);
  languageList_.SetCurSel(selectedLanguage);
  if (frame_->languageFixed) languageList_.EnableWindow(FALSE);
}

void CDlg_InstallForAll::SetPageTexts() {
  DialogTextItem texts[] = {
      {&languageLabel_, 167}, {&modelLabel_, 163},   {&methodLabel_, 224}, {GetDlgItem(1011), 225},
      {&usbText_, 226},       {GetDlgItem(1012), 227}, {&networkText_, 228}, {GetDlgItem(1013), 229},
      {&wirelessText_, 230},  {GetDlgItem(1008), 184}, {GetDlgItem(1042), 179}, {&install_, 165},
  };
  SetDialogTexts(texts, static_cast<int>(std::size(texts)));
}

void CDlg_InstallForAll::UpdateOptionsForModel() {
  CString name;
  if (modelList_.GetCurSel() >= 0) modelList_.GetLBText(modelList_.GetCurSel(), name);
  bool network = true, wireless = true;
  for (const ModelRecord& model : frame_->models) {
    if (lstrcmpW(model.name, name) != 0) continue;
    if (lstrcmpW(model.type, u"1") == 0) {
      network = wireless = false;
      break;
    }
    if (lstrcmpW(model.type, u"2") == 0) {
      wireless = false;
      break;
    }
  }
  for (int id : {1011, 1034, 1036}) GetDlgItem(id)->ShowWindow(SW_SHOW);
  for (int id : {1012, 1033, 1037}) GetDlgItem(id)->ShowWindow(network ? SW_SHOW : SW_HIDE);
  for (int id : {1013, 1032, 1038}) GetDlgItem(id)->ShowWindow(wireless ? SW_SHOW : SW_HIDE);
  connectionChoice = kChoiceUsb;
  UpdateData(FALSE);
}

void CDlg_InstallForAll::SelectModel(LPCWSTR name) {
  int found = modelList_.FindString(-1, name);
  modelList_.SetCurSel(found);
  selectedModel = found;
  UpdateOptionsForModel();
}

void CDlg_InstallForAll::OnModelChanged() {
  int selection = modelList_.GetCurSel();
  if (selection == selectedModel) return;
  selectedModel = selection;
  UpdateOptionsForModel();
}

void CDlg_InstallForAll::OnLanguageChanged() {
  int selection = languageList_.GetCurSel();
  if (selection == selectedLanguage) return;
  selectedLanguage = selection;
  if (selection >= 0 && static_cast<size_t>(selection) < frame_->languages.size())
    frame_->RestartWithLanguage(frame_->languages[static_cast<size_t>(selection)].key.c_str());
}

void CDlg_InstallForAll::OnAgreeClicked() { install_.EnableWindow(IsDlgButtonChecked(1003) == BST_CHECKED); }

void CDlg_InstallForAll::OnGuideLinkClick(NMHDR*, LRESULT* result) {
  *result = 0;
  frame_->ShowUserGuide();
}

void CDlg_InstallForAll::OnLicenceLinkClick(NMHDR*, LRESULT* result) {
  *result = 0;
  frame_->ShowLicence();
}

BOOL CDlg_InstallForAll::OnEraseBkgnd(CDC* dc) {
  return PaintPageBackground(this, dc, background_) ? TRUE : CDialog::OnEraseBkgnd(dc);
}

HBRUSH CDlg_InstallForAll::OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor) {
  return PageOnCtlColor(this, dc, control, ctlColor);
}

void CDlg_InstallForAll::OnBnClickedInstall() {
  UpdateData(TRUE);
  CString model;
  modelList_.GetWindowText(model);
  CopyBounded(frame_->chosenModel, 260, model, 200);
  if (!frame_->CheckBeforeInstall()) return;
  frame_->usbDeviceFound = FALSE;
  switch (connectionChoice) {
    case kChoiceNetwork:
      OutputDebugStringW(u"Checking the network");
      ShowWindow(SW_HIDE);
      frame_->connection = kConnectionNetwork;
      frame_->state = kWizardSearching;
      frame_->ShowSearchPage();
      return;
    case kChoiceWireless:
      LaunchWirelessTool();
      return;
    default:
      InstallOverUsb(*frame_, *this);
  }
}

int CDlg_InstallForAll::LaunchWirelessTool() {
  WCHAR call[260] = {}, tool[1024] = {};
  QueryConfigText(u"/SERTUP_INFO/CALLWIFI/CallInfo", call, 260);
  QueryConfigText(u"/SERTUP_INFO/CreateFolder/wifiexe", tool, 1024);
  ReplaceSystembit(tool, 1024);
  WCHAR command[1024] = {};
  GetProgramFolder(command, 1024);
  Append(command, 1024, tool);
  Append(command, 1024, u" \"");
  Append(command, 1024, call);
  Append(command, 1024, u"\" \"");
  Append(command, 1024, frame_->languageKey);
  Append(command, 1024, u"\" ");
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return 0;
  // The user works in the tool meanwhile; the wizard comes back when it ends.
  frame_->ShowWindow(SW_HIDE);
  WaitForSingleObject(process.hProcess, INFINITE);
  frame_->ShowWindow(SW_SHOW);
  SetForegroundWindow();
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 1;
}

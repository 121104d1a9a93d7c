#include "portui/ConfigDlg.h"

#include "mfc/app.h"
#include "portui/PortWizard.h"
#include "portui/WizardUi.h"
#include "win/user.h"

namespace {

struct Label {
  int control;
  UINT string;
};
const Label kLabels[] = {
    {1031, 133}, {1032, 134}, {1043, 135}, {1044, 136}, {1045, 137}, {1046, 138}, {1047, 143}, {1048, 144},
    {1049, 145}, {1036, 139}, {1037, 140}, {1039, 146}, {1042, 142}, {IDOK, 141},  {IDCANCEL, 149},
};

struct Limit {
  int control;
  int characters;
};
const Limit kLimits[] = {{1033, 48}, {1034, 48}, {1050, 6}, {1038, 32}, {1040, 32}, {1041, 8}};

}  // namespace

BEGIN_MESSAGE_MAP(CConfigDlg, CDialog)
  ON_BN_CLICKED(1036, &CConfigDlg::OnRaw)
  ON_BN_CLICKED(1037, &CConfigDlg::OnLpr)
  ON_BN_CLICKED(1042, &CConfigDlg::OnSnmp)
END_MESSAGE_MAP()

CConfigDlg::CConfigDlg(CWnd* parent) : CDialog(132, parent), xcv_(&SpoolerXcv()) {}

std::u16string CConfigDlg::ItemText(int id, int cch) const {
  WCHAR text[130] = {};
  GetDlgItemText(id, text, cch < 130 ? cch : 130);
  return text;
}

BOOL CConfigDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (const Limit& l : kLimits) SendDlgItemMessageW(m_hWnd, l.control, EM_LIMITTEXT, l.characters, 0);
  ZeroMemory(&portData_, sizeof portData_);
  ZeroMemory(&configEx_, sizeof configEx_);
  if (mode_ == CONFIG_MODE_READ && ReadPortConfig()) {
  } else if (mode_ == CONFIG_MODE_READ && kept_) {
    portData_ = keptData_;
    configEx_ = keptEx_;
  } else {
    SetDefaultConfig();
  }
  ShowPortConfig();
  return TRUE;
}

BOOL CConfigDlg::ReadPortConfig() {
  HANDLE handle = nullptr;
  if (!xcv_->Open(xcvName_.GetString(), &handle)) {
    AfxMessageBox(u"OpenPrinter Failed!", MB_OK);
    return FALSE;
  }
  DWORD status = 0;
  BOOL ok = FALSE;
  PORT_DATA_1 portData{};
  CONFIG_EX_DATA_1 configEx{};
  if (!XcvGetConfigInfo(*xcv_, handle, portName_.GetString(), &portData, &status)) {
  } else if (status != 0) {
    AfxMessageBox(u"GetConfigInfo Failed!", MB_OK);
  } else if (!XcvGetConfigExData(*xcv_, handle, portName_.GetString(), &configEx, &status)) {
  } else if (status != 0) {
    AfxMessageBox(u"GetConfigExData Failed!", MB_OK);
  } else {
    // A half-read port shows the defaults, not a mixture.
    TerminatePortTexts(&portData, &configEx);
    portData_ = portData;
    configEx_ = configEx;
    ok = TRUE;
  }
  xcv_->Close(handle);
  return ok;
}

void CConfigDlg::SetDefaultConfig() {
  SetDefaultPortConfig(&portData_, &configEx_, portName_.GetString(), hostSeed_.GetString(), ipSeed_.GetString(),
                       ipv6Seed_);
}

void CConfigDlg::ShowPortConfig() {
  SetWindowText(LoadWizardString(1062).GetString());
  for (const Label& l : kLabels) SetDlgItemText(l.control, LoadWizardString(l.string).GetString());
  PortConfigView view = ViewPortConfig(&portData_, configEx_);
  CheckDlgButton(1036, view.lpr ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(1037, view.lpr ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(1042, view.snmp ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(1039, view.doubleSpool ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(1033, portName_.GetString());
  SetDlgItemText(1034, view.address.c_str());
  SetDlgItemText(1050, view.portNumber.c_str());
  SetDlgItemText(1038, view.queue.c_str());
  SetDlgItemText(1040, view.community.c_str());
  SetDlgItemText(1041, view.deviceIndex.c_str());
  if (view.lpr) {
    OnLpr();
  } else {
    OnRaw();
  }
  OnSnmp();
}

void CConfigDlg::ShowPortNumber() {
  WCHAR text[16];
  StringCchPrintfW(text, 16, u"%u", portData_.dwPortNumber);
  SetDlgItemText(1050, text);
}

void CConfigDlg::OnRaw() {
  for (int id : {1043, 1050}) ::EnableWindow(::GetDlgItem(m_hWnd, id), TRUE);
  for (int id : {1044, 1038, 1039}) ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
  std::u16string typed = ItemText(1050, 65);
  SelectRawProtocol(&portData_, typed.c_str());
  ShowPortNumber();
}

void CConfigDlg::OnLpr() {
  for (int id : {1044, 1038, 1039}) ::EnableWindow(::GetDlgItem(m_hWnd, id), TRUE);
  for (int id : {1043, 1050}) ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
  SelectLprProtocol(&portData_);
  ShowPortNumber();
}

void CConfigDlg::OnSnmp() {
  BOOL on = IsDlgButtonChecked(1042) == BST_CHECKED;
  for (int id : {1045, 1046, 1040, 1041}) ::EnableWindow(::GetDlgItem(m_hWnd, id), on);
}

int CConfigDlg::ValidatePortConfig() {
  PortConfigFields f;
  f.portName = ItemText(1033, 65);
  f.address = ItemText(1034, 129);
  f.portNumber = ItemText(1050, 65);
  f.queue = ItemText(1038, 33);
  f.deviceIndex = ItemText(1041, 65);
  f.community = ItemText(1040, 33);
  f.snmp = IsDlgButtonChecked(1042) == BST_CHECKED;
  f.raw = IsDlgButtonChecked(1036) == BST_CHECKED;
  f.lpr = IsDlgButtonChecked(1037) == BST_CHECKED;
  f.doubleSpool = IsDlgButtonChecked(1039) == BST_CHECKED;
  int code = ApplyPortConfigFields(f, &portData_, &configEx_);
  if (code == 0 && mode_ == CONFIG_MODE_DEFAULTS && sheet_) sheet_->TakeCustomAddress(portData_, configEx_);
  return code;
}

void CConfigDlg::OnOK() {
  int code = ValidatePortConfig();
  if (code != 0) {
    ShowWizardMessage(m_hWnd, ConfigMessageString(code), 115, MB_ICONERROR);
    return;
  }
  kept_ = true;
  keptData_ = portData_;
  keptEx_ = configEx_;
  HANDLE handle = nullptr;
  if (!xcv_->Open(xcvName_.GetString(), &handle)) {
    AfxMessageBox(u"OpenPrinter Failed!", MB_OK);
  } else {
    DWORD status = 0;
    if (!XcvSendRecord(*xcv_, handle, XCV_CONFIGURE_PORT, &portData_, sizeof portData_, &status)) {
      AfxMessageBox(u"XcvData Failed.", MB_OK);
    } else if (status != 0) {
      AfxMessageBox(u"ConfigurePort Failed!", MB_OK);
    } else if (!XcvSendRecord(*xcv_, handle, XCV_SET_CONFIG_EX_DATA, &configEx_, sizeof configEx_, &status) ||
               status != 0) {
      AfxMessageBox(u"SetConfigExData Failed!", MB_OK);
    }
    xcv_->Close(handle);
  }
  EndDialog(IDOK);
}

/*
 * Runs a four-page wizard that adds a network printer port. The pages exchange data through fields
 * of the sheet that owns them, and their Next and Back handlers return the dialog id of the page
 * to show. The address page checks what was typed, then goes straight to the finish page (105)
 * when the printer identified itself over SNMP, or to the information page (124) when it did not
 * or has an IPv6 address. The finish page turns the collected fields into port records and has the
 * port created. The address page also reads the adapter catalog, which the information page later
 * lists.
 */
#include "portui/PortWizard.h"

#include "mfc/app.h"
#include "mfc/controls.h"
#include "mfc/ddx.h"
#include "portui/NewPort.h"
#include "portui/WizardUi.h"
#include "portui/Xcv.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

// Pairs a control with the string it shows. Control ids are local to a dialog, so 1021 can be a
// different control on two pages.
struct Text {
  int control;
  UINT string;
};

void SetTexts(CWnd& page, const Text* texts, size_t count) {
  for (size_t i = 0; i < count; ++i) page.SetDlgItemText(texts[i].control, LoadWizardString(texts[i].string).GetString());
}

// Through the page's parent: the sheet's object is bound to its window only after its first page
// was activated.
void SetButtons(CWnd& page, DWORD flags) {
  ::SendMessageW(::GetParent(page.m_hWnd), PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
}

void EnableItem(HWND page, int id, BOOL enable) { ::EnableWindow(::GetDlgItem(page, id), enable); }

// The wide text in the ANSI code page without best-fit characters, at most 128 bytes.
std::string AnsiText(LPCWSTR text) {
  // One byte more than the conversions may write, so the terminator set at ansi[n] stays in range
  // even when n is 128.
  char ansi[129] = {};
  // The length -1 includes the terminating zero, so this call succeeds only if text and zero fit
  // in 128 bytes together. In a single-byte code page a text of 200 characters fails here; the
  // second call then converts its first 128, and ansi[128] ends them.
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, ansi, 128, nullptr, nullptr);
  if (n <= 0) {
    // A text cut at the buffer is still converted as far as it fits.
    n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, lstrlenW(text) < 128 ? lstrlenW(text) : 128, ansi,
                            128, nullptr, nullptr);
    if (n <= 0) return {};
    ansi[n] = 0;
  }
  return ansi;
}

CString WideText(const std::string& ansi) {
  // Holds the longest result of AnsiText, 128 bytes plus the zero. The last element is cleared
  // after the conversion so that a longer input still ends inside the buffer.
  WCHAR wide[129] = {};
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide, 129);
  wide[128] = 0;
  return CString(wide);
}

// Statics drawn on the page's white brush without a background of their own.
HBRUSH TransparentOnWhite(CDC* dc, CWnd* wnd, CBrush& white, int first, int second) {
  // A null result means the control is not one of the two statics, and the caller then falls back
  // to the base class. The brush stays owned by the page and has to outlive the painting that uses
  // it.
  int id = wnd ? wnd->GetDlgCtrlID() : 0;
  if (id != first && id != second) return nullptr;
  dc->SetBkMode(TRANSPARENT);
  return static_cast<HBRUSH>(white.GetSafeHandle());
}

// The cursor shows the wait while the address page probes the printer.
class WaitCursor {
 public:
  // Restores the earlier cursor in the destructor, so every return path of the probing gets it
  // back.
  WaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { SetCursor(previous_); }

 private:
  HCURSOR previous_;
};

}  // namespace

// The caller keeps the font as a member because a control given a font by SetFont does not copy
// it. A positive height such as 16 is the cell height in logical units.
void MakeTitleFont(CFont& font, LONG height) {
  LOGFONTW lf{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfWeight = FW_BOLD;
  if (height) lf.lfHeight = height;
  font.CreateFontIndirect(&lf);
}

// ---- The sheet --------------------------------------------------------------------------------------

PortWizardPropSheet::PortWizardPropSheet(LPCWSTR caption, CWnd* parent, WizardProbe& probeIn)
    : CPropertySheet(caption, parent),
      probe(probeIn),
      xcv(&SpoolerXcv()),
      welcome(*this),
      addPort(*this),
      info(*this),
      finish(*this) {
  // The order decides which page opens first. The pages are members of the sheet, so they live
  // exactly as long as it does, and each holds a reference back to it.
  AddPage(&welcome);
  AddPage(&addPort);
  AddPage(&info);
  AddPage(&finish);
}

BOOL PortWizardPropSheet::OnInitDialog() {
  // The base class runs first so that the window is set up before its caption is replaced with
  // string 102.
  BOOL result = CPropertySheet::OnInitDialog();
  SetWindowText(LoadWizardString(102).GetString());
  return result;
}

// The flag dwIPv6 decides which record is read. With IPv6 one text serves as both host and IP
// address; otherwise the two come from separate fields of portData and may differ, for example a
// host name beside its dotted address.
void PortWizardPropSheet::TakeCustomAddress(const PORT_DATA_1& portData, const CONFIG_EX_DATA_1& configEx) {
  if (configEx.dwIPv6) {
    WCHAR address[CONFIG_EX_ADDRESS_LEN];
    COPY_RECORD_TEXT(address, configEx.sztAddress);
    hostAddress = address;
    // The port is made from ipAddress: a typed IPv6 address must reach it too.
    ipAddress = address;
    isIPv6 = true;
  } else {
    WCHAR host[MAX_NETWORKNAME_LEN], ip[MAX_IPADDR_STR_LEN];
    COPY_RECORD_TEXT(host, portData.sztHostAddress);
    COPY_RECORD_TEXT(ip, portData.sztIPAddress);
    hostAddress = host;
    ipAddress = ip;
    isIPv6 = false;
  }
}

// ---- Welcome ----------------------------------------------------------------------------------------

BOOL WelcomePage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  MakeTitleFont(title_, 16);
  if (CWnd* title = GetDlgItem(1000)) title->SetFont(&title_);
  static const Text kTexts[] = {{1000, 103}, {1001, 106}, {1002, 107}, {1003, 108}, {1004, 109}, {1005, 110}};
  SetTexts(*this, kTexts, std::size(kTexts));
  return TRUE;
}

BOOL WelcomePage::OnSetActive() {
  // There is no page before this one, so Back stays disabled.
  SetButtons(*this, PSWIZB_NEXT);
  return CPropertyPage::OnSetActive();
}

LRESULT WelcomePage::OnWizardNext() {
  sheet_.previousPage = 103;
  return 104;
}

// ---- Address page -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(AddPortPage, CPropertyPage)
  ON_EN_CHANGE(1010, &AddPortPage::OnAddressChange)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

void AddPortPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Text(dx, 1010, address);
  DDX_Text(dx, 1011, portName);
}

BOOL AddPortPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // The flag keeps the catalog from being read twice. Chosen entries point into the catalog, so
  // reading it again later would leave such pointers dangling.
  if (!sheet_.catalogRead) {
    ReadAdapterIni(sheet_.catalog, sheet_.iniName.c_str());
    sheet_.catalogRead = true;
  }
  MakeTitleFont(title_, 0);
  if (CWnd* title = GetDlgItem(1000)) title->SetFont(&title_);
  white_.CreateSolidBrush(RGB(255, 255, 255));
  static const Text kTexts[] = {{1000, 104}, {1006, 111}, {1007, 112}, {1008, 113}, {1009, 114}};
  SetTexts(*this, kTexts, std::size(kTexts));
  // Both limits stay below the 64-character buffers that read these fields back, so typed text is
  // not cut there.
  SendDlgItemMessageW(m_hWnd, 1010, EM_LIMITTEXT, 48, 0);
  SendDlgItemMessageW(m_hWnd, 1011, EM_LIMITTEXT, 48, 0);
  return TRUE;
}

BOOL AddPortPage::OnSetActive() {
  // Coming back to this page drops the earlier choice, because a new address may belong to another
  // printer. The entry is chosen again by Probe or by the custom settings.
  sheet_.chosenEntry = nullptr;
  SetButtons(*this, PSWIZB_BACK | PSWIZB_NEXT);
  return CPropertyPage::OnSetActive();
}

// Copies the address into the port name on every change, so a name typed by hand is replaced as
// soon as the address is edited again.
void AddPortPage::OnAddressChange() {
  WCHAR text[64] = {};
  GetDlgItemText(1010, text, 64);
  SetDlgItemText(1011, text);
}

HBRUSH AddPortPage::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = TransparentOnWhite(dc, wnd, white_, 1000, 1006);
  return brush ? brush : CPropertyPage::OnCtlColor(dc, wnd, ctlColor);
}

LRESULT AddPortPage::OnWizardBack() { return 103; }

LRESULT AddPortPage::OnWizardNext() {
  WaitCursor wait;
  LRESULT page = Probe();
  // A result of -1 keeps the wizard on this page. Only a real move records 104 as the page that
  // the finish page's Back returns to.
  if (page != -1) sheet_.previousPage = 104;
  return page;
}

// Validates the input and talks to the printer in steps, each of which can stop the wizard with a
// message and -1. On success it returns the next page: 105 if the printer answered the SNMP query,
// else 124. The sheet's fields are filled along the way, so a failed attempt can leave some of
// them already changed.
LRESULT AddPortPage::Probe() {
  HWND owner = m_hWnd;
  WCHAR typed[64] = {};
  GetDlgItemText(1010, typed, 64);
  if (!typed[0]) {
    ShowWizardMessage(owner, 152, 115, MB_ICONERROR);
    return -1;
  }
  sheet_.hostAddress = typed;
  CString portAddress = typed;

  HostAddress parsed = HostAddress::Parse(AnsiText(typed).c_str());
  // Text that is not a literal address is treated as a host name. If the resolved address answers
  // a ping, its numeric text becomes the port's IP address; hostAddress keeps the name as typed.
  if (parsed.kind == HOST_ADDRESS_NONE) {
    HostAddress resolved;
    if (sheet_.probe.ResolveHostName(AnsiText(typed).c_str(), resolved) == 0) {
      parsed.Assign(resolved);
      if (sheet_.probe.Ping(parsed) == 0) portAddress = WideText(parsed.text);
    }
  }
  if (parsed.kind == HOST_ADDRESS_IPV4 || parsed.kind == HOST_ADDRESS_IPV6) {
    sheet_.ipAddress = portAddress;
    sheet_.isIPv6 = parsed.kind == HOST_ADDRESS_IPV6;
  }

  WCHAR name[64] = {};
  GetDlgItemText(1011, name, 64);
  sheet_.portName = name;
  // A name already in use is refused before the MAC and SNMP steps; any other nonzero result is
  // reported as an internal error.
  DWORD exists = XcvPortExists(sheet_.xcvName.GetString(), name, *sheet_.xcv);
  if (exists == ERROR_ALREADY_EXISTS) {
    ShowWizardMessage(owner, 157, 115, MB_ICONERROR);
    return -1;
  }
  if (exists != 0) {
    AfxMessageBox(u"An internal error ocuured.", MB_OK);
    return -1;
  }

  if (sheet_.probe.Ping(parsed) != 0) {
    ShowWizardMessage(owner, 156, 115, MB_ICONERROR);
    return -1;
  }
  // IPv6 printers skip both the MAC lookup and the SNMP query, so the user describes the device on
  // the information page.
  if (parsed.kind == HOST_ADDRESS_IPV6) {
    sheet_.snmpAnswered = false;
    return 124;
  }
  if (sheet_.probe.LookupMac(parsed, sheet_.mac) != 0) {
    ShowWizardMessage(owner, 156, 115, MB_ICONERROR);
    return -1;
  }
  std::string value;
  // No SNMP answer is not an error here: the address is reachable, only the device type is
  // unknown.
  if (sheet_.probe.QueryIdentification(parsed, value) != 0) {
    sheet_.snmpAnswered = false;
    return 124;
  }
  sheet_.snmpAnswered = true;
  // The identification text selects a catalog section, and the section selects the adapter. If
  // either lookup finds nothing, the wizard still goes on to the finish page with chosenEntry
  // null.
  std::u16string section = FindAdapterSection(sheet_.catalog, WideText(value).GetString());
  if (!section.empty()) {
    if (const CAdapterEntry* adapter = FindAdapter(sheet_.catalog, section.c_str())) {
      sheet_.adapterName = adapter->NAME.c_str();
      // A device type without templates leaves the port to the defaults.
      if (!adapter->ports.empty()) sheet_.chosenEntry = const_cast<CPortEntry*>(&adapter->ports.front());
    }
  }
  return 105;
}

// ---- Information page -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(AddPortInfoReqPage, CPropertyPage)
  ON_BN_CLICKED(1026, &AddPortInfoReqPage::OnStandard)
  ON_BN_CLICKED(1027, &AddPortInfoReqPage::OnCustom)
  ON_BN_CLICKED(1029, &AddPortInfoReqPage::OnSettings)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

BOOL AddPortInfoReqPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // The dialog object lives as long as the page, so mode, sheet and Xcv are set once here, while
  // the values that depend on the address are passed at each opening in OnSettings.
  customSettings.SetMode(CONFIG_MODE_DEFAULTS);
  customSettings.SetOwnerSheet(&sheet_);
  customSettings.SetXcv(*sheet_.xcv);
  MakeTitleFont(title_, 0);
  if (CWnd* title = GetDlgItem(1000)) title->SetFont(&title_);
  white_.CreateSolidBrush(RGB(255, 255, 255));
  static const Text kTexts[] = {{1000, 125}, {1021, 124}, {1022, 126}, {1023, 127}, {1024, 128},
                                {1025, 129}, {1062, 150}, {1026, 130}, {1027, 131}, {1029, 132}};
  SetTexts(*this, kTexts, std::size(kTexts));
  if (auto* combo = GetDlgItemAs<CComboBox>(1028)) {
    for (const CAdapterEntry& adapter : sheet_.catalog.adapters) combo->AddString(adapter.NAME.c_str());
    combo->SetCurSel(0);
  }
  CheckRadioButton(1026, 1027, 1027);
  OnStandard();
  return TRUE;
}

BOOL AddPortInfoReqPage::OnSetActive() {
  SetButtons(*this, PSWIZB_BACK | PSWIZB_NEXT);
  return CPropertyPage::OnSetActive();
}

void AddPortInfoReqPage::OnStandard() {
  EnableItem(m_hWnd, 1028, TRUE);
  EnableItem(m_hWnd, 1029, TRUE);
}

void AddPortInfoReqPage::OnCustom() {
  EnableItem(m_hWnd, 1029, TRUE);
  EnableItem(m_hWnd, 1028, FALSE);
}

void AddPortInfoReqPage::OnSettings() {
  // Seeds are refreshed at every opening because the user may have gone back and typed another
  // address since the last one.
  customSettings.SetPortName(sheet_.portName.GetString());
  customSettings.SetXcvName(sheet_.xcvName.GetString());
  customSettings.SetHostSeed(sheet_.hostAddress.GetString());
  customSettings.SetIpSeed(sheet_.ipAddress.GetString());
  customSettings.SetIpv6Seed(sheet_.isIPv6);
  customSettings.m_pParentWnd = this;
  // Cancel leaves the previous choice untouched, and also the mode, so a dialog cancelled at its
  // first opening starts again with CONFIG_MODE_DEFAULTS.
  if (customSettings.DoModal() == IDCANCEL) return;
  customSettings.SetMode(CONFIG_MODE_READ);
  const PORT_DATA_1& data = customSettings.PortData();
  // Assigning customEntry destroys the entry made by an earlier visit, to which chosenEntry may
  // still point. The next line therefore has to repoint it at once.
  sheet_.customEntry = std::make_unique<CPortEntry>(EntryFromCustomSettings(data));
  sheet_.chosenEntry = sheet_.customEntry.get();
  sheet_.adapterName = u"";
  sheet_.snmpDevIndex = data.dwSNMPDevIndex;
}

HBRUSH AddPortInfoReqPage::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = TransparentOnWhite(dc, wnd, white_, 1000, 1021);
  return brush ? brush : CPropertyPage::OnCtlColor(dc, wnd, ctlColor);
}

LRESULT AddPortInfoReqPage::OnWizardBack() { return 104; }

LRESULT AddPortInfoReqPage::OnWizardNext() {
  sheet_.previousPage = 124;
  return 105;
}

// ---- Finish page ------------------------------------------------------------------------------------

BOOL FinishPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  MakeTitleFont(title_, 16);
  if (CWnd* title = GetDlgItem(1000)) title->SetFont(&title_);
  static const Text kTexts[] = {{1000, 105}, {1013, 116}, {1014, 117}, {1015, 118},
                                {1016, 119}, {1017, 120}, {1018, 121}, {1019, 122}};
  SetTexts(*this, kTexts, std::size(kTexts));
  // Initial texts only; OnSetActive overwrites these three fields before the page is used.
  SetDlgItemText(1020, u"Yes");
  SetDlgItemText(1021, u"RAW,Port 9100");
  SetDlgItemText(1024, u"Unknown Adaptor Type");
  return TRUE;
}

BOOL FinishPage::OnSetActive() {
  // The summary is rebuilt at each activation, so changes made after going Back show up. The
  // literals stand in when a string cannot be loaded.
  CString yes = LoadWizardString(158);
  if (yes.IsEmpty()) yes = u"YES";
  CString no = LoadWizardString(159);
  if (no.IsEmpty()) no = u"NO";
  FinishSummary summary =
      SummarizeNewPort(sheet_.chosenEntry, sheet_.snmpAnswered, sheet_.adapterName.GetString(), yes.GetString(), no.GetString());
  SetDlgItemText(1020, summary.snmp.c_str());
  SetDlgItemText(1021, summary.protocol.c_str());
  SetDlgItemText(1024, summary.type.c_str());
  SetDlgItemText(1022, sheet_.hostAddress.GetString());
  SetDlgItemText(1023, sheet_.portName.GetString());
  SetButtons(*this, PSWIZB_BACK | PSWIZB_FINISH);
  return CPropertyPage::OnSetActive();
}

// Either 104 or 124, whichever page led here.
LRESULT FinishPage::OnWizardBack() { return sheet_.previousPage; }

BOOL FinishPage::OnWizardFinish() {
  NewPortChoice choice;
  choice.portName = sheet_.portName.GetString();
  choice.hostAddress = sheet_.hostAddress.GetString();
  choice.ipAddress = sheet_.ipAddress.GetString();
  choice.isIPv6 = sheet_.isIPv6;
  // Points at the sheet's own record, which outlives choice. For an IPv6 printer the address page
  // has not looked up a MAC.
  choice.mac = &sheet_.mac;
  choice.entry = sheet_.chosenEntry;
  choice.snmpDevIndex = sheet_.snmpDevIndex;
  PORT_DATA_1 portData;
  CONFIG_EX_DATA_1 configEx;
  BuildNewPortRecords(choice, &portData, &configEx);
  sheet_.createResult = VXT_CreateNetworkPort(sheet_.xcvName.GetString(), &portData, &configEx, *sheet_.xcv);
  if (sheet_.createResult != 0) AfxMessageBox(u"An error occurred adding the port.", MB_OK);
  // The wizard closes even when creation failed; the caller learns the outcome from createResult.
  return TRUE;
}

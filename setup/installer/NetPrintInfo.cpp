// The network printer list page.
#include "setup/installer/NetPrintInfo.h"

#include <cstdio>

#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupNetwork.h"
#include "setup/engine/SetupUtil.h"
#include "setup/installer/ConnectionPage.h"
#include "setup/installer/LanguageCatalogue.h"
#include "setup/installer/MainManage.h"
#include "setup/skin/PageRoutines.h"
#include "win/commctrl.h"
#include "win/kernel.h"

// Tab is not in the list, so it still moves the focus. With Alt held, F4 arrives as WM_SYSKEYDOWN
// and passes too.
BOOL IsNetListFilteredKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return FALSE;
  if (msg.lParam == 0x2000) return TRUE;
  switch (msg.wParam) {
    case 13: case 27: case 32: case 3: case 37: case 38: case 39: case 40: case 115:
      return TRUE;
    default:
      return FALSE;
  }
}

// Row 2 with "VNET005" reads 5 from the last three characters, adds 2 and gives "VNET007". The
// row's place in the list counts, not its place among the ticked ones, so ticking rows 0 and 2
// leaves 006 unused.
std::u16string NetListPortName(int rowIndex, const std::u16string& nextFreePort) {
  if (rowIndex == 0) return nextFreePort;
  // The number of the next free port is its last three characters.
  int number = 0;
  // Guards the subtraction, which would wrap round for a name shorter than three characters.
  size_t from = nextFreePort.size() > 3 ? nextFreePort.size() - 3 : 0;
  for (size_t i = from; i < nextFreePort.size() && nextFreePort[i] >= u'0' && nextFreePort[i] <= u'9'; ++i)
    number = number * 10 + (nextFreePort[i] - u'0');
  char digits[16];
  // Three digits is a minimum: 7 becomes "007", while 1000 keeps its four.
  std::snprintf(digits, sizeof digits, "%.3d", rowIndex + number);
  std::u16string name = u"VNET";
  for (const char* p = digits; *p; ++p) name += static_cast<char16_t>(*p);
  return name;
}

IMPLEMENT_DYNAMIC(CDlg_NetPrintInfo, CDialog)

BEGIN_MESSAGE_MAP(CDlg_NetPrintInfo, CDialog)
  ON_WM_SHOWWINDOW()
  ON_BN_CLICKED(1029, &CDlg_NetPrintInfo::OnModeClicked)
  ON_BN_CLICKED(1030, &CDlg_NetPrintInfo::OnModeClicked)
  ON_BN_CLICKED(1022, &CDlg_NetPrintInfo::OnBnClickedRefresh)
  ON_BN_CLICKED(1019, &CDlg_NetPrintInfo::OnBnClickedBack)
  ON_BN_CLICKED(1020, &CDlg_NetPrintInfo::OnBnClickedNext)
  ON_BN_CLICKED(1021, &CDlg_NetPrintInfo::OnBnClickedExit)
  ON_EN_CHANGE(1054, &CDlg_NetPrintInfo::OnAddressChanged)
  ON_NOTIFY(NM_CUSTOMDRAW, 1026, &CDlg_NetPrintInfo::OnListCustomDraw)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDlg_NetPrintInfo::CDlg_NetPrintInfo(CDlg_MainManage* frame)
    : CDialog(IDD_NET_LIST_PAGE, frame), frame_(frame), fresh_(frame) {}

// Ties the radio pair to mode, 0 for 1029 and 1 for 1030, so the values must stay equal to
// kModeList and kModeAddress.
void CDlg_NetPrintInfo::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1026, list_);
  DDX_Control(dx, 1022, refresh_);
  DDX_Control(dx, 1019, back_);
  DDX_Control(dx, 1020, next_);
  DDX_Control(dx, 1021, exit_);
  DDX_Radio(dx, 1029, mode);
  DDX_Check(dx, 1053, byHostName);
}

// A swallowed key never reaches the base class, which would otherwise turn Enter and Escape into
// OK and Cancel and end the page.
BOOL CDlg_NetPrintInfo::PreTranslateMessage(MSG* msg) {
  if (IsNetListFilteredKey(*msg)) return TRUE;
  return CDialog::PreTranslateMessage(msg);
}

BOOL CDlg_NetPrintInfo::OnInitDialog() {
  // The base call runs DoDataExchange, which attaches the list and the buttons; they cannot be
  // used before it.
  CDialog::OnInitDialog();
  LoadPageBitmaps();
  DialogTextItem texts[] = {{GetDlgItem(1029), 189}, {GetDlgItem(1030), 190}, {GetDlgItem(1053), 246},
                            {&refresh_, 191},        {&back_, 159},           {&next_, 158},
                            {&exit_, 160}};
  SetDialogTexts(texts, static_cast<int>(std::size(texts)));
  list_.Init();
  struct Column {
    UINT text;
    // The columns hold name, address and device in this order; FillList writes and OnBnClickedNext
    // reads them by these indexes.
    int width;
  } columns[] = {{194, 170}, {195, 90}, {245, 95}};
  for (int i = 0; i < 3; ++i) {
    WCHAR title[1024] = {};
    LoadResString(columns[i].text, title);
    list_.InsertColumn(i, title, LVCFMT_LEFT, columns[i].width);
  }
  SendDlgItemMessage(1054, EM_LIMITTEXT, kTypedAddressChars);
  // Set last, because OnListCustomDraw must leave the Next button alone until the page is set up.
  initialised = true;
  return TRUE;
}

void CDlg_NetPrintInfo::LoadPageBitmaps() {
  // Must live until the last bitmap is loaded, since its end makes the language library the
  // resource module again.
  PageBitmapScope scope(*frame_);
  // Loads the background only once; a bitmap object that already holds a handle must not be given
  // another.
  if (!background_.m_hObject) background_.LoadBitmap(153);
  for (CxSkinButton* button : {&refresh_, &back_, &next_, &exit_}) button->LoadSkin();
}

// Each showing starts afresh in list mode with the current search results.
void CDlg_NetPrintInfo::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  if (!show) return;
  mode = kModeList;
  // Writes mode to the radio buttons before UpdateMode reads it back from them; without this the
  // old choice would return.
  UpdateData(FALSE);
  FillList();
  UpdateMode();
  SetDlgItemText(1054, u"");
}

// Rebuilds the rows from the frame's search results, ticks the first one and enables Next to
// match. An empty result greys Next.
void CDlg_NetPrintInfo::FillList() {
  list_.DeleteAllItems();
  int row = 0;
  for (const NetPrinterRecord& printer : frame_->searchResults) {
    int at = list_.InsertLinkItem(row, printer.name);
    // A failed insertion does not advance row, so the rows stay without gaps.
    if (at < 0) continue;
    std::u16string url;
    // An IPv4 address or a host name links to the printer's web page.
    if (!IsIPv6Address(printer.address)) url = std::u16string(u"http://") + printer.address;
    list_.SetLinkItemText(at, 1, printer.address, url.empty() ? nullptr : url.c_str());
    list_.SetLinkItemText(at, 2, printer.device, nullptr);
    ++row;
  }
  if (list_.GetItemCount() > 0) {
    ListView_SetCheckState(list_.m_hWnd, 0, TRUE);
    next_.EnableWindow(TRUE);
  } else {
    next_.EnableWindow(FALSE);
  }
}

bool CDlg_NetPrintInfo::RowTicked(int row) {
  // The check box is kept as a state image number in bits 12 to 15: 1 is unticked, 2 is ticked. A
  // state of 0x2000 shifted by 12 gives 2.
  return (ListView_GetItemState(list_.m_hWnd, row, LVIS_STATEIMAGEMASK) >> 12) == 2;
}

bool CDlg_NetPrintInfo::AnyRowTicked() {
  for (int i = 0; i < list_.GetItemCount(); ++i)
    if (RowTicked(i)) return true;
  return false;
}

void CDlg_NetPrintInfo::OnModeClicked() { UpdateMode(); }

// Reads the radio buttons, enables the controls of the chosen mode and greys the other's. Next
// then depends on a ticked row or on an acceptable typed address.
void CDlg_NetPrintInfo::UpdateMode() {
  UpdateData(TRUE);
  bool listMode = mode == kModeList;
  GetDlgItem(1053)->EnableWindow(listMode);
  refresh_.EnableWindow(listMode);
  list_.EnableWindow(listMode);
  GetDlgItem(1054)->EnableWindow(!listMode);
  if (listMode) next_.EnableWindow(AnyRowTicked());
  else CheckTypedAddress();
}

void CDlg_NetPrintInfo::OnAddressChanged() { CheckTypedAddress(); }

void CDlg_NetPrintInfo::CheckTypedAddress() {
  // Greyed first, so an empty box leaves it that way.
  next_.EnableWindow(FALSE);
  SendDlgItemMessage(1054, EM_LIMITTEXT, kTypedAddressChars);
  WCHAR text[kTypedAddressChars + 16] = {};
  GetDlgItemText(1054, text, kTypedAddressChars + 16);
  if (!text[0]) return;
  next_.EnableWindow(IsTypedPrinterAddressAccepted(text));
}

// Colours the cells and also keeps Next in step with the ticks: the page handles no item-change
// notice, but ticking a box redraws its row and so comes through here.
void CDlg_NetPrintInfo::OnListCustomDraw(NMHDR* header, LRESULT* result) {
  auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
  *result = CDRF_DODEFAULT;
  if (initialised && mode == kModeList) next_.EnableWindow(AnyRowTicked());
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
    // Both stages ask for the next finer one: the list answers with a notice for each row, then
    // for each cell.
    case CDDS_ITEMPREPAINT:
      *result = CDRF_NOTIFYSUBITEMDRAW;
      return;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      int row = static_cast<int>(draw->nmcd.dwItemSpec);
      CLinkItem* item = list_.GetCellItem(row, draw->iSubItem);
      // Over the hot row the pointer takes the cursor of the cell it is on.
      if (row == static_cast<int>(list_.SendMessage(LVM_GETHOTITEM))) {
        CLinkItem* hovered = list_.GetItemUnderCursor(row);
        if (hovered && hovered->properties && hovered->properties->cursor) ::SetCursor(hovered->properties->cursor);
      }
      // Cells with link properties take their colour, visited or not, and font from them; the
      // others are drawn in black.
      if (item && item->properties) {
        const CLinkProperties& look = *item->properties;
        draw->clrText = item->visited ? look.visitedColour : look.colour;
        CFont& font = look.underline ? list_.linkFont : list_.plainFont;
        if (font.m_hObject) ::SelectObject(draw->nmcd.hdc, font.m_hObject);
      } else {
        draw->clrText = 0;
      }
      *result = CDRF_DODEFAULT;
      return;
    }
    default:
      return;
  }
}

// Empties the list before the modal search, so old rows are not shown meanwhile, then fills it
// from the frame's results.
void CDlg_NetPrintInfo::OnBnClickedRefresh() {
  list_.DeleteAllItems();
  fresh_.DoModal();
  FillList();
  if (list_.GetItemCount() == 0) {
    WCHAR caption[1024] = {}, text[1024] = {};
    LoadResString(156, caption);
    LoadResString(247, text);
    ::MessageBoxW(m_hWnd, text, caption, MB_OK | ArabicReadingFlags(frame_->languageKey));
  }
}

// Hides itself first, as switching pages leaves that to the caller, and resets the state so that
// device changes are followed again on the connection page.
void CDlg_NetPrintInfo::OnBnClickedBack() {
  ShowWindow(SW_HIDE);
  frame_->state = kWizardConnection;
  if (!frame_->connectionPage) {
    frame_->connectionPage = new CDlg_InstallForAll(frame_);
    frame_->connectionPage->Create(IDD_CONNECTION_PAGE, frame_);
  }
  ShowChildPage(frame_, frame_->connectionPage);
}

// Posted, not sent, so this handler returns before the frame deals with closing; in the list state
// the frame asks first.
void CDlg_NetPrintInfo::OnBnClickedExit() { frame_->PostMessage(WM_CLOSE); }

void CDlg_NetPrintInfo::OnBnClickedNext() {
  // Fetches the host name box too, which has no click handler of its own.
  UpdateData(TRUE);
  WCHAR netType[260] = {};
  QueryConfigText(u"/SERTUP_INFO/NETPLATFORM/Nettype", netType, 260);
  // Only the exact text "1" asks for named ports; otherwise the records get an empty port name.
  const bool namedPorts = lstrcmpW(netType, u"1") == 0;
  if (mode == kModeAddress) {
    // A typed address replaces whatever was chosen earlier with a single record.
    frame_->chosenPrinters.clear();
    int counter = 0;
    WCHAR address[kTypedAddressChars + 16] = {};
    GetDlgItemText(1054, address, kTypedAddressChars + 16);
    std::u16string name = NextPrinterName(frame_->chosenModel, counter);
    std::u16string port = namedPorts ? NextPortName(u"VNET") : std::u16string();
    frame_->chosenPrinters.push_back(MakeNetPrinterRecord(name.c_str(), address, port.c_str()));
  } else {
    if (list_.GetItemCount() == 0) {
      next_.EnableWindow(FALSE);
      return;
    }
    for (int i = 0; i < list_.GetItemCount(); ++i) {
      if (!RowTicked(i)) continue;
      CString name = list_.GetItemText(i, 0);
      // Column 2, the device, serves as the address when the host name box is ticked.
      CString address = list_.GetItemText(i, byHostName ? 2 : 1);
      std::u16string port;
      // No port is created inside this loop, so the row index is what keeps the names of several
      // printers apart.
      if (namedPorts) port = NetListPortName(i, NextPortName(u"VNET"));
      frame_->chosenPrinters.push_back(MakeNetPrinterRecord(name, address, port.c_str()));
    }
  }
  ShowWindow(SW_HIDE);
  // The state changes before the page is shown, so the frame already refuses to close when the
  // install page appears.
  frame_->state = kWizardInstalling;
  frame_->ShowInstallPage();
}

BOOL CDlg_NetPrintInfo::OnEraseBkgnd(CDC* dc) {
  // Falls back to the default erasing when the background was not painted.
  return PaintPageBackground(this, dc, background_) ? TRUE : CDialog::OnEraseBkgnd(dc);
}

HBRUSH CDlg_NetPrintInfo::OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor) {
  HBRUSH brush = CDialog::OnCtlColor(dc, control, ctlColor);
  // A disabled edit box is coloured as a static control, and list mode disables 1054, so it is
  // excluded by number and keeps its usual look. The other static texts become black on white.
  if (ctlColor == CTLCOLOR_STATIC && control && control->GetDlgCtrlID() != 1054) {
    dc->SetTextColor(0);
    dc->SetBkColor(0xFFFFFF);
    return nullptr;
  }
  return brush;
}

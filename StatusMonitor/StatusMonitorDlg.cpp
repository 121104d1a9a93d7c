#include "StatusMonitor/StatusMonitorDlg.h"

#include "mfc/gdi.h"
#include "shared/status/DataFile.h"
#include "shared/status/Messages.h"
#include "shared/status/Skin.h"
#include "win/kernel.h"
#include "win/shell.h"
#include "win/user.h"

namespace {

constexpr BYTE kReady = 128;
constexpr BYTE kReserved = 126;
constexpr UINT kTrayId = 129;
constexpr UINT kNormalIcon = 130;
constexpr UINT kErrorIcon = 155;

CString ResourceString(UINT id) {
  WCHAR text[512] = {};
  LoadStringW(AfxGetResourceHandle(), id, text, 512);
  return CString(text);
}

// The folder of this program, with its closing backslash.
void ProgramFolder(LPWSTR folder) {
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  WCHAR* slash = nullptr;
  for (WCHAR* p = path; *p; ++p)
    if (*p == u'\\') slash = p;
  if (slash) slash[1] = 0;
  else path[0] = 0;
  StringCchCopyW(folder, MAX_PATH, path);
}

}  // namespace

// ---- The reader thread ----

BEGIN_MESSAGE_MAP(CQueryStatusThread, CWinThread)
  ON_THREAD_MESSAGE(WM_SM_QUERYSTATUS, &CQueryStatusThread::OnQueryStatus)
END_MESSAGE_MAP()

CQueryStatusThread::CQueryStatusThread(HANDLE statusInput, HWND mainWindow)
    : reader(statusInput, this), main_(mainWindow), ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CQueryStatusThread::~CQueryStatusThread() {
  if (ready_) CloseHandle(ready_);
}

BOOL CQueryStatusThread::InitInstance() {
  // The thread's queue exists from here on, so the window's first post cannot be lost.
  MSG peek;
  PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE);
  SetEvent(ready_);
  return TRUE;
}

bool CQueryStatusThread::WaitUntilReady() { return WaitForSingleObject(ready_, INFINITE) == WAIT_OBJECT_0; }

void CQueryStatusThread::OnQueryStatus(WPARAM, LPARAM) { reader.ReadStatusPipe(); }

BOOL CQueryStatusThread::PostToMonitor(UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessageW(main_, message, wParam, lParam);
}

BOOL CQueryStatusThread::PostToDuplexWindow(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND duplex = FindWindowW(DUPLEX_WINDOW_CLASS, nullptr);
  return duplex && PostMessageW(duplex, message, wParam, lParam);
}

// ---- What a status asks for ----

StatusActions DecideStatusActions(BYTE status, BYTE valueCode, bool alert, BYTE previousStatus,
                                  BYTE previousValueCode, bool popupPresent, bool tonerLow, bool showDlgAgain,
                                  bool tonerStatusChange) {
  StatusActions a;
  a.changed = status != previousStatus || valueCode != previousValueCode;
  if (popupPresent) {
    if (!alert) {
      a.closePopup = true;
    } else if (a.changed) {
      a.refreshPopup = true;
    } else if (tonerStatusChange) {
      a.refreshPopup = true;
      a.refreshTonerOnly = 1;
    }
    // An unchanged status while the pop-up shows changes nothing else.
    if (alert && !a.changed) return a;
  } else if ((tonerLow || alert) && !showDlgAgain) {
    a.writeRunMode = true;
    a.startPopup = status != 0;
  }
  a.errorIcon = a.changed && status != kReady && status != kReserved;
  return a;
}

// ---- The window ----

BEGIN_MESSAGE_MAP(CStatusMonitorDlg, CDialog)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_BN_CLICKED(1000, &CStatusMonitorDlg::HideToTray)
  ON_BN_CLICKED(1127, &CStatusMonitorDlg::HideToTray)
  VX_ON(WM_CLOSE, self->HideToTray(); *pResult = 0; return true;)
  ON_BN_CLICKED(1001, &CStatusMonitorDlg::ShowAbout)
  ON_COMMAND(32773, &CStatusMonitorDlg::ShowAbout)
  ON_COMMAND(32771, &CStatusMonitorDlg::ShowMonitorWindow)
  ON_COMMAND(32772, &CStatusMonitorDlg::OpenLinkTarget)
  ON_COMMAND(32774, &CStatusMonitorDlg::OnExit)
  ON_COMMAND(32775, &CStatusMonitorDlg::ShowPrinterInfo)
  ON_COMMAND(32776, &CStatusMonitorDlg::ShowPopupForCurrentRow)
  ON_MESSAGE(WM_SM_STATUS, &CStatusMonitorDlg::OnStatusRecord)
  ON_MESSAGE(WM_SM_OPENPOPUP, &CStatusMonitorDlg::OnOpenPopup)
  VX_ON(WM_KEYDOWN, if (wParam == VK_RETURN || wParam == VK_ESCAPE || wParam == VK_SPACE) { *pResult = 0; return true; }
        return false;)
  ON_WM_NCHITTEST()
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
  ON_WM_PAINT()
  ON_WM_HELPINFO()
END_MESSAGE_MAP()

CStatusMonitorDlg::CStatusMonitorDlg(HANDLE statusInput, HMODULE language, CWnd* parent)
    : CDialog(102, parent), statusInput_(statusInput), language_(language) {}

CStatusMonitorDlg::~CStatusMonitorDlg() {
  tray_.RemoveIcon();
  if (language_) FreeLibrary(language_);
}

void CStatusMonitorDlg::PopupTitle(LPCWSTR printer, LPWSTR title) {
  StringCchCopyW(title, MAX_PATH, printer);
  StringCchCatW(title, MAX_PATH, ResourceString(1014).GetString());
}

int CStatusMonitorDlg::OnCreate(LPCREATESTRUCTW cs) {
  if (CDialog::OnCreate(cs) == -1) return -1;
  reader_ = new CQueryStatusThread(statusInput_, m_hWnd);
  if (!reader_->CreateThread()) {
    delete reader_;
    reader_ = nullptr;
  } else {
    reader_->SetThreadPriority(THREAD_PRIORITY_NORMAL);
    reader_->WaitUntilReady();
    reader_->PostThreadMessage(WM_SM_QUERYSTATUS, 0, 0);
  }
  InitDataFilePath(TRUE);
  CString title = ResourceString(1114);
  SetWindowText(title.GetString());
  if (!tray_.Create(nullptr, WM_SM_TRAYNOTIFY, title.GetString(), kNormalIcon, kTrayId)) return -1;
  tray_.SetTarget(this);
  return 0;
}

BOOL CStatusMonitorDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  icon_ = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(128));
  SetIcon(icon_, TRUE);
  SetIcon(icon_, FALSE);
  if (hide_.SubclassDlgItem(1000, this)) hide_.LoadBitmaps(152, 154, 153);
  if (about_.SubclassDlgItem(1001, this)) about_.LoadBitmaps(132, 134, 133);
  if (close_.SubclassDlgItem(1127, this)) close_.LoadBitmaps(158, 157, 157);
  if (list_.SubclassDlgItem(1002, this)) {
    list_.InsertColumn(0, ResourceString(1115).GetString(), LVCFMT_LEFT, 155);
    list_.InsertColumn(1, ResourceString(1116).GetString(), LVCFMT_LEFT, 170);
    list_.InsertColumn(2, ResourceString(1118).GetString(), LVCFMT_LEFT, 95);
    list_.SetBkColor(RGB(255, 255, 255));
  }
  SetDlgItemText(1126, ResourceString(1114).GetString());
  MoveWindow(0, 0, 0, 0, TRUE);
  ShowWindow(SW_HIDE);
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  return TRUE;
}

BOOL CStatusMonitorDlg::PreTranslateMessage(MSG* msg) {
  // Hide, restore and exit count only when posted to this window.
  if (msg->hwnd == m_hWnd) {
    switch (msg->message) {
      case WM_SM_HIDE:
        AnimateToTray();
        shown_ = false;
        return TRUE;
      case WM_SM_RESTORE:
        if (!shown_) AnimateFromTray();
        SetFocus();
        shown_ = true;
        return TRUE;
      case WM_SM_EXIT:
        OnExit();
        return TRUE;
      default:
        break;
    }
  }
  return CDialog::PreTranslateMessage(msg);
}

void CStatusMonitorDlg::OnDestroy() {
  CDialog::OnDestroy();
  if (list_.m_hWnd) {
    for (int row = 0; row < list_.GetItemCount(); ++row) delete reinterpret_cast<LinkRowData*>(list_.GetItemData(row));
    list_.DeleteAllItems();
  }
  if (aboutBox_) aboutBox_->Close();
  if (infoBox_) infoBox_->Close();
}

LRESULT CStatusMonitorDlg::OnStatusRecord(WPARAM wParam, LPARAM lParam) {
  std::unique_ptr<StatusRecord> record(reinterpret_cast<StatusRecord*>(wParam));
  if (!record) return 0;
  const bool alert = lParam == 1;
  const WCHAR* printer = record->printerName;
  WCHAR title[MAX_PATH];
  PopupTitle(printer, title);
  BYTE previousStatus = static_cast<BYTE>(ReadDataNumber(printer, u"Status"));
  BYTE previousValue = static_cast<BYTE>(ReadDataNumber(printer, u"ValueCode"));
  WriteDataNumber(printer, u"Status", record->Status);
  WriteDataNumber(printer, u"ValueCode", record->ValueCode);
  WriteDataKey(printer, u"PortName", record->portName);
  const bool changed = record->Status != previousStatus || record->ValueCode != previousValue;
  if (changed) WriteDataKey(printer, u"ShowDlgAgain", u"0");
  const bool tonerLow = ReadDataNumber(printer, u"TonerLow") == 1;
  HWND popup = FindWindowW(SHOWDLG_WINDOW_CLASS, title);
  StatusActions a = DecideStatusActions(record->Status, record->ValueCode, alert, previousStatus, previousValue,
                                        popup != nullptr, tonerLow, ReadDataNumber(printer, u"ShowDlgAgain") == 1,
                                        ReadDataNumber(printer, u"TonerStatusChange") == 1);
  if (a.closePopup) PostMessageW(popup, WM_SD_CLOSE, 0, 0);
  if (a.refreshPopup) PostMessageW(popup, WM_SD_REFRESH, a.refreshTonerOnly, 0);
  if (a.writeRunMode) WriteDataKey(printer, u"RunMode", u"0");
  if (a.startPopup) StartPopup(printer);
  if (a.errorIcon) tray_.SetIcon(kErrorIcon);
  return 0;
}

void CStatusMonitorDlg::StartPopup(LPCWSTR printer) {
  WCHAR program[MAX_PATH];
  ProgramFolder(program);
  StringCchCatW(program, MAX_PATH, u"vx7200sd.exe");
  ShellExecuteW(nullptr, nullptr, program, printer, nullptr, SW_SHOWNORMAL);
}

LRESULT CStatusMonitorDlg::OnOpenPopup(WPARAM wParam, LPARAM) {
  ShowPopupForPrinter(static_cast<int>(wParam));
  return 0;
}

void CStatusMonitorDlg::ShowPopupForPrinter(int row) {
  WCHAR printer[MAX_PATH] = {};
  list_.GetItemText(row, 0, printer, MAX_PATH);
  WriteDataKey(printer, u"RunMode", u"1");
  WCHAR title[MAX_PATH];
  PopupTitle(printer, title);
  if (HWND popup = FindWindowW(SHOWDLG_WINDOW_CLASS, title)) {
    ::SetWindowPos(popup, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(popup, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return;
  }
  StartPopup(printer);
}

void CStatusMonitorDlg::ShowPopupForCurrentRow() {
  int row = list_.GetNextItem(-1, LVNI_FOCUSED);
  if (row >= 0) ShowPopupForPrinter(row);
}

void GetTrayRect(RECT* rect) {
  if (HWND tray = FindWindowW(u"Shell_TrayWnd", nullptr)) {
    GetWindowRect(tray, rect);
    struct Walk {
      RECT* result;
      bool done = false;
    } walk{rect};
    EnumChildWindows(
        tray,
        [](HWND child, LPARAM param) -> BOOL {
          auto* w = reinterpret_cast<Walk*>(param);
          WCHAR name[64] = {};
          GetClassNameW(child, name, 64);
          if (lstrcmpW(name, u"TrayNotifyWnd") == 0) {
            GetWindowRect(child, w->result);
          } else if (lstrcmpW(name, u"TrayClockWClass") == 0) {
            RECT clock;
            GetWindowRect(child, &clock);
            if (clock.bottom < w->result->bottom - 5) w->result->top = clock.bottom;
            else w->result->right = clock.left;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return;
  }
  APPBARDATA bar{};
  bar.cbSize = sizeof bar;
  if (SHAppBarMessage(ABM_GETTASKBARPOS, &bar)) {
    if (bar.uEdge == ABE_LEFT || bar.uEdge == ABE_RIGHT) {
      *rect = {bar.rc.left, bar.rc.bottom - 100, bar.rc.right, bar.rc.bottom - 16};
    } else {
      *rect = {bar.rc.right - 100, bar.rc.top, bar.rc.right - 16, bar.rc.bottom};
    }
    return;
  }
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  *rect = {work.right - 150, work.bottom - 30, work.right, work.bottom};
}

namespace {
bool WindowAnimationOn() {
  ANIMATIONINFO info{};
  info.cbSize = sizeof info;
  return SystemParametersInfoW(SPI_GETANIMATION, sizeof info, &info, 0) && info.iMinAnimate;
}
}  // namespace

void CStatusMonitorDlg::AnimateToTray() {
  if (WindowAnimationOn()) {
    RECT from, to;
    GetWindowRect(&from);
    GetTrayRect(&to);
    DrawAnimatedRects(m_hWnd, IDANI_CAPTION, &from, &to);
  }
  ShowWindow(SW_HIDE);
  // Its owned pop-ups (the boxes) go with it.
  EnumWindows(
      [](HWND window, LPARAM owner) -> BOOL {
        if (::GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(owner) && ::IsWindowVisible(window))
          ::ShowWindow(window, SW_HIDE);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(m_hWnd));
  ::SetWindowPos(m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CStatusMonitorDlg::HideToTray() {
  AnimateToTray();
  shown_ = false;
}

void CStatusMonitorDlg::AnimateFromTray() {
  if (WindowAnimationOn()) {
    RECT from, to;
    GetTrayRect(&from);
    GetWindowRect(&to);
    DrawAnimatedRects(m_hWnd, IDANI_CAPTION, &from, &to);
  }
  ::SetParent(m_hWnd, nullptr);
  SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  SetActiveWindow();
  SetForegroundWindow();
}

void CStatusMonitorDlg::ShowMonitorWindow() {
  if (aboutBox_) aboutBox_->Close();
  if (!shown_) AnimateFromTray();
  SetFocus();
  shown_ = true;
}

void CStatusMonitorDlg::OpenLinkTarget() {
  ShellExecuteW(nullptr, u"open", ResourceString(1011).GetString(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CStatusMonitorDlg::ShowAbout() {
  if (aboutBox_) return;
  CAboutDlg box(this);
  aboutBox_ = &box;
  box.DoModal();
  aboutBox_ = nullptr;
}

void CStatusMonitorDlg::ShowPrinterInfo() {
  WCHAR printer[MAX_PATH] = {};
  int row = list_.GetNextItem(-1, LVNI_FOCUSED);
  if (row >= 0) list_.GetItemText(row, 0, printer, MAX_PATH);
  WCHAR port[128] = {};
  ReadDataText(printer, u"PortName", port, 128);
  if (ReadDataNumber(printer, u"PortType") == 1) {
    // The firmware bytes come from the printer's vendor request, which this machine cannot send
    // to a USB device: the reply stays zero, as when the device does not answer.
    BYTE reply[172] = {};
    WCHAR device[MAX_PATH];
    FindUsbPrinterPath(port, device);
    WCHAR version[32];
    FirmwareVersionText(reply, version, 32);
    StringCchCopyW(printerInfoText_, 256, ResourceString(1126).GetString());
    StringCchCatW(printerInfoText_, 256, version);
  }
  if (infoBox_) return;
  CMsgDlg box(this, printerInfoText_);
  infoBox_ = &box;
  box.DoModal();
  infoBox_ = nullptr;
  printerInfoText_[0] = 0;
}

void CStatusMonitorDlg::ClearPrinterKeys() {
  WCHAR printer[MAX_PATH] = {};
  if (reader_) reader_->reader.CopyCurrentPrinterName(printer, MAX_PATH);
  EmptyPrinterKeys(printer);
}

void CStatusMonitorDlg::OnExit() {
  if (aboutBox_) aboutBox_->Close();
  if (infoBox_) infoBox_->Close();
  WCHAR printer[MAX_PATH] = {};
  if (reader_) reader_->reader.CopyCurrentPrinterName(printer, MAX_PATH);
  WCHAR title[MAX_PATH];
  PopupTitle(printer, title);
  if (HWND popup = FindWindowW(SHOWDLG_WINDOW_CLASS, title)) PostMessageW(popup, WM_SD_CLOSE, 1, 0);
  ClearPrinterKeys();
  EndDialog(IDCANCEL);
}

BOOL CStatusMonitorDlg::OnEraseBkgnd(CDC* dc) {
  return PaintStretchedBackground(m_hWnd, dc->m_hDC, 131) ? TRUE : CDialog::OnEraseBkgnd(dc);
}

HBRUSH CStatusMonitorDlg::OnCtlColor(CDC* dc, CWnd*, UINT) { return TransparentControlColours(dc->m_hDC); }

LRESULT CStatusMonitorDlg::OnNcHitTest(CPoint point) {
  LRESULT hit = CDialog::OnNcHitTest(point);
  return hit == HTCLIENT ? HTCAPTION : hit;
}

void CStatusMonitorDlg::OnPaint() {
  if (!IsIconic()) {
    CDialog::OnPaint();
    return;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  RECT client;
  GetClientRect(&client);
  int x = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
  int y = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, icon_);
  EndPaint(m_hWnd, &ps);
}

BOOL CStatusMonitorDlg::OnHelpInfo(HELPINFO*) { return TRUE; }

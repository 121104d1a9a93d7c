#include "StatusMonitor/SystemTray.h"

#include "mfc/app.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

UINT TaskbarCreatedMessage() {
  static const UINT id = RegisterWindowMessageW(u"TaskbarCreated");
  return id;
}
// Set before the window exists; the message map reads it when a message arrives.
UINT g_taskbarCreated = 0;

struct MenuText {
  UINT command;
  UINT text;
};
constexpr MenuText kMenuTexts[] = {{32771, 1121}, {32772, 1122}, {32773, 1003}, {32774, 1123}};

}  // namespace

BEGIN_MESSAGE_MAP(CSystemTray, CWnd)
  ON_REGISTERED_MESSAGE(g_taskbarCreated, &CSystemTray::OnTaskbarCreated)
  ON_WM_SETTINGCHANGE()
END_MESSAGE_MAP()

CSystemTray::~CSystemTray() {
  RemoveIcon();
  if (m_hWnd) DestroyWindow();
}

BOOL CSystemTray::Create(CWnd* parent, UINT callbackMessage, LPCWSTR tip, UINT iconId, UINT id) {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExW(&version);
  enabled_ = version.dwMajorVersion >= 4;
  g_taskbarCreated = TaskbarCreatedMessage();
  if (!enabled_) return FALSE;
  if (!CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP, 0, 0, 0, 0, parent ? parent->m_hWnd : nullptr, nullptr))
    return FALSE;
  data_.cbSize = sizeof data_;
  data_.hWnd = m_hWnd;
  data_.uID = id;
  data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data_.uCallbackMessage = callbackMessage;
  data_.hIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(iconId));
  iconId_ = iconId;
  StringCchCopyW(data_.szTip, 128, tip ? tip : u"");
  createFlags_ = data_.uFlags;
  hidden_ = removed_ = pending_ = false;
  // The shell tells of its start only when it restarts; an icon added on those messages alone would
  // not show for a program started while the shell runs.
  AddIcon();
  return TRUE;
}

void CSystemTray::AddIcon() {
  if (!enabled_ || hidden_) return;
  data_.uFlags = createFlags_;
  if (Shell_NotifyIconW(NIM_ADD, &data_)) {
    removed_ = false;
    pending_ = false;
  } else {
    hidden_ = pending_ = true;
  }
}

BOOL CSystemTray::SetIcon(UINT iconId) {
  HICON icon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(iconId));
  if (!icon) return FALSE;
  data_.hIcon = icon;
  iconId_ = iconId;
  data_.uFlags = NIF_ICON;
  return Shell_NotifyIconW(NIM_MODIFY, &data_);
}

void CSystemTray::RemoveIcon() {
  if (!enabled_ || removed_) return;
  data_.uFlags = 0;
  Shell_NotifyIconW(NIM_DELETE, &data_);
  removed_ = hidden_ = true;
}

LRESULT CSystemTray::OnTaskbarCreated(WPARAM, LPARAM) {
  // A new shell has no icons: ours goes in again, unless it was taken out for good.
  if (pending_) hidden_ = false;
  if (!removed_ || pending_) AddIcon();
  return 0;
}

void CSystemTray::OnSettingChange(UINT flags, LPCWSTR section) {
  CWnd::OnSettingChange(flags, section);
  if (flags == SPI_SETWORKAREA) OnTaskbarCreated(0, 0);
}

BOOL CSystemTray::LoadTrayMenu(CMenu& menu) {
  if (!menu.LoadMenu(kMenuId)) return FALSE;
  CMenu* sub = menu.GetSubMenu(0);
  if (!sub) return FALSE;
  for (const MenuText& item : kMenuTexts) {
    WCHAR text[128] = {};
    LoadStringW(AfxGetResourceHandle(), item.text, text, 128);
    sub->ModifyMenu(item.command, MF_BYCOMMAND | MF_STRING, item.command, text);
  }
  return TRUE;
}

LRESULT CSystemTray::OnTrayNotification(WPARAM wParam, LPARAM lParam) {
  if (wParam != data_.uID) return 0;
  CWnd* target = AfxGetMainWnd();
  if (!target) target = target_;
  if (!target || !target->m_hWnd) return 0;
  if (LOWORD(lParam) == WM_RBUTTONUP) {
    CMenu menu;
    if (!LoadTrayMenu(menu)) return 0;
    CMenu* sub = menu.GetSubMenu(0);
    sub->SetDefaultItem(defaultItem_, TRUE);
    POINT pos{};
    GetCursorPos(&pos);
    target->SetForegroundWindow();
    sub->TrackPopupMenu(TPM_LEFTBUTTON, pos.x, pos.y, target);
    target->PostMessage(WM_NULL, 0, 0);
  } else if (LOWORD(lParam) == WM_LBUTTONDBLCLK) {
    target->SetForegroundWindow();
    CMenu menu;
    if (!menu.LoadMenu(kMenuId)) return 0;
    CMenu* sub = menu.GetSubMenu(0);
    if (!sub) return 0;
    UINT command = sub->GetMenuItemID(static_cast<int>(defaultItem_));
    target->PostMessage(WM_COMMAND, command, 0);
  }
  return 1;
}

LRESULT CSystemTray::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == data_.uCallbackMessage && message != 0) return OnTrayNotification(wParam, lParam);
  return CWnd::WindowProc(message, wParam, lParam);
}

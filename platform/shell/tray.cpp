// The notification area, the taskbar's position and the message filter. The icons are kept per
// process, as the programs that own them see them; the shell's mouse reports are posted messages.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "plat/ui_test.h"
#include "win/kernel.h"
#include "win/shell.h"

namespace {

struct Tray {
  std::mutex mutex;
  std::vector<plat::ui::TrayIcon> icons;
  std::set<UINT> allowed;
};

Tray& TheTray() {
  static Tray t;
  return t;
}

bool KnownSize(DWORD size) {
  return size == sizeof(NOTIFYICONDATAW) || size == NOTIFYICONDATAW_V1_SIZE || size == NOTIFYICONDATAW_V2_SIZE ||
         size == NOTIFYICONDATAW_V3_SIZE;
}

// Text from a fixed field, cut at its terminator or at the field's end.
std::u16string Field(const WCHAR* text, std::size_t count) {
  std::size_t n = 0;
  while (n < count && text[n]) ++n;
  return std::u16string(text, n);
}

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

std::vector<plat::ui::TrayIcon>::iterator FindIcon(Tray& t, const NOTIFYICONDATAW& d, bool byGuid) {
  return std::find_if(t.icons.begin(), t.icons.end(), [&](const plat::ui::TrayIcon& i) {
    if (byGuid) return i.byGuid && SameGuid(i.guid, d.guidItem);
    return !i.byGuid && i.hwnd == d.hWnd && i.id == d.uID;
  });
}

void Update(plat::ui::TrayIcon& icon, const NOTIFYICONDATAW& d) {
  if (d.uFlags & NIF_MESSAGE) icon.callbackMessage = d.uCallbackMessage;
  if (d.uFlags & NIF_ICON) icon.icon = d.hIcon;
  if (d.uFlags & NIF_TIP) icon.tip = Field(d.szTip, d.cbSize == NOTIFYICONDATAW_V1_SIZE ? 64 : 128);
  if (d.cbSize == NOTIFYICONDATAW_V1_SIZE) return;  // the older fields end with the short tip
  if (d.uFlags & NIF_STATE) icon.state = (icon.state & ~d.dwStateMask) | (d.dwState & d.dwStateMask);
  if (d.uFlags & NIF_INFO) {
    icon.info = Field(d.szInfo, 256);
    icon.infoTitle = Field(d.szInfoTitle, 64);
    icon.infoFlags = d.dwInfoFlags;
  }
}

void Post(const plat::ui::TrayIcon& icon, UINT mouse) {
  // Version 4 packs the message and the id into lParam and gives the anchor point in wParam.
  if (icon.version >= NOTIFYICON_VERSION_4)
    PostMessageW(icon.hwnd, icon.callbackMessage, 0, MAKELPARAM(mouse, icon.id));
  else
    PostMessageW(icon.hwnd, icon.callbackMessage, icon.id, static_cast<LPARAM>(mouse));
}

}  // namespace

extern "C" {

BOOL WINAPI Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
  if (!data || !KnownSize(data->cbSize)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Copy what the caller's version of the structure holds; the rest reads as empty.
  NOTIFYICONDATAW d{};
  std::memcpy(&d, data, data->cbSize);
  bool byGuid = (d.uFlags & NIF_GUID) && d.cbSize >= NOTIFYICONDATAW_V3_SIZE;
  Tray& t = TheTray();
  std::lock_guard lock(t.mutex);
  auto it = FindIcon(t, d, byGuid);
  switch (message) {
    case NIM_ADD: {
      if (it != t.icons.end()) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
      }
      if (!IsWindow(d.hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
      }
      plat::ui::TrayIcon icon;
      icon.hwnd = d.hWnd;
      icon.id = d.uID;
      icon.byGuid = byGuid;
      if (byGuid) icon.guid = d.guidItem;
      Update(icon, d);
      t.icons.push_back(icon);
      return TRUE;
    }
    case NIM_MODIFY:
    case NIM_DELETE:
    case NIM_SETFOCUS:
    case NIM_SETVERSION:
      if (it == t.icons.end()) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
      }
      if (message == NIM_MODIFY) Update(*it, d);
      if (message == NIM_DELETE) t.icons.erase(it);
      if (message == NIM_SETVERSION) {
        if (d.cbSize == NOTIFYICONDATAW_V1_SIZE || d.uVersion > NOTIFYICON_VERSION_4) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return FALSE;
        }
        it->version = d.uVersion;
      }
      return TRUE;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
}

UINT_PTR WINAPI SHAppBarMessage(DWORD message, PAPPBARDATA data) {
  int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  switch (message) {
    case ABM_GETTASKBARPOS:
      if (!data || data->cbSize < sizeof(APPBARDATA)) return FALSE;
      data->uEdge = ABE_BOTTOM;
      data->rc = RECT{0, cy - 40, cx, cy};
      data->hWnd = nullptr;
      return TRUE;
    case ABM_GETSTATE: return ABS_ALWAYSONTOP;
    case ABM_GETAUTOHIDEBAR: return 0;
    case ABM_ACTIVATE:
    case ABM_WINDOWPOSCHANGED: return TRUE;
    default: return FALSE;
  }
}

BOOL WINAPI ChangeWindowMessageFilter(UINT message, DWORD flag) {
  if (flag != MSGFLT_ADD && flag != MSGFLT_REMOVE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Tray& t = TheTray();
  std::lock_guard lock(t.mutex);
  if (flag == MSGFLT_ADD) t.allowed.insert(message);
  else t.allowed.erase(message);
  return TRUE;
}

}  // extern "C"

namespace plat::ui {

std::vector<TrayIcon> TrayIcons() {
  Tray& t = TheTray();
  std::lock_guard lock(t.mutex);
  return t.icons;
}

bool ClickTrayIcon(HWND hwnd, UINT id, TrayClick click) {
  TrayIcon icon;
  {
    Tray& t = TheTray();
    std::lock_guard lock(t.mutex);
    auto it = std::find_if(t.icons.begin(), t.icons.end(),
                           [&](const TrayIcon& i) { return !i.byGuid && i.hwnd == hwnd && i.id == id; });
    if (it == t.icons.end() || !it->callbackMessage || (it->state & NIS_HIDDEN)) return false;
    icon = *it;
  }
  std::vector<UINT> mouse;
  switch (click) {
    case TrayClick::Left: mouse = {WM_LBUTTONDOWN, WM_LBUTTONUP}; break;
    case TrayClick::Right: mouse = {WM_RBUTTONDOWN, WM_RBUTTONUP}; break;
    case TrayClick::DoubleLeft: mouse = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}; break;
  }
  if (icon.version >= NOTIFYICON_VERSION && click == TrayClick::Left) mouse.push_back(NIN_SELECT);
  if (icon.version >= NOTIFYICON_VERSION && click == TrayClick::Right) mouse.push_back(WM_CONTEXTMENU);
  for (UINT m : mouse) Post(icon, m);
  return true;
}

void RestartTaskbar() {
  {
    Tray& t = TheTray();
    std::lock_guard lock(t.mutex);
    t.icons.clear();
  }
  PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
}

std::vector<UINT> AllowedMessages() {
  Tray& t = TheTray();
  std::lock_guard lock(t.mutex);
  return std::vector<UINT>(t.allowed.begin(), t.allowed.end());
}

}  // namespace plat::ui

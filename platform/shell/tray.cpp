// The notification area, the taskbar's position and the message filter. The icons are the
// machine's, as the shell keeps them: a table of the machine's store that every process of the
// machine reads and changes, so a test sees (and clicks) the icons of the programs it started. The
// shell's mouse reports are messages posted to the icon's window, which may be another process's.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/registry/store.h"
#include "plat/text.h"
#include "plat/ui_test.h"
#include "win/kernel.h"
#include "win/shell.h"

namespace {

using plat::ui::TrayIcon;

// The message filter is the process's own.
std::mutex g_filterMutex;
std::set<UINT> g_allowed;

LONG WithTray(bool write, const std::function<LONG(plat::reg::Store&)>& body) {
  return plat::reg::WithStore(write, [&](plat::reg::Store& s) {
    s.Exec("CREATE TABLE IF NOT EXISTS shell_tray(seq INTEGER PRIMARY KEY AUTOINCREMENT, pid INTEGER NOT NULL, "
           "hwnd INTEGER NOT NULL, id INTEGER NOT NULL, guid BLOB, by_guid INTEGER NOT NULL, callback INTEGER, "
           "icon INTEGER, tip TEXT, state INTEGER, version INTEGER, info TEXT, info_title TEXT, info_flags INTEGER)");
    return body(s);
  });
}

std::int64_t Int(const void* p) { return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p)); }

constexpr const char* kColumns =
    "seq, pid, hwnd, id, guid, by_guid, callback, icon, tip, state, version, info, info_title, info_flags";

struct Row {
  std::int64_t seq = 0;
  TrayIcon icon;
};

Row Read(const plat::reg::Query& q) {
  Row r;
  r.seq = q.Int(0);
  TrayIcon& i = r.icon;
  i.processId = static_cast<DWORD>(q.Int(1));
  i.hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(q.Int(2)));
  i.id = static_cast<UINT>(q.Int(3));
  std::string guid = q.Blob(4);
  if (guid.size() == sizeof(GUID)) std::memcpy(&i.guid, guid.data(), sizeof(GUID));
  i.byGuid = q.Int(5) != 0;
  i.callbackMessage = static_cast<UINT>(q.Int(6));
  i.icon = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(q.Int(7)));
  i.tip = plat::FromUtf8(q.Text(8));
  i.state = static_cast<DWORD>(q.Int(9));
  i.version = static_cast<UINT>(q.Int(10));
  i.info = plat::FromUtf8(q.Text(11));
  i.infoTitle = plat::FromUtf8(q.Text(12));
  i.infoFlags = static_cast<DWORD>(q.Int(13));
  return r;
}

void Write(plat::reg::Store& s, const Row& r) {
  const TrayIcon& i = r.icon;
  // A new icon gets the next number; a changed one keeps its place.
  std::string sql = r.seq ? std::string("REPLACE INTO shell_tray(") + kColumns +
                                ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)"
                          : std::string("INSERT INTO shell_tray(") + (kColumns + 5) +
                                ") VALUES(?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
  plat::reg::Query q(s, sql.c_str());
  if (r.seq) q.Bind(1, r.seq);
  q.Bind(2, static_cast<std::int64_t>(i.processId))
      .Bind(3, Int(i.hwnd))
      .Bind(4, static_cast<std::int64_t>(i.id))
      .BindBlob(5, &i.guid, sizeof(GUID))
      .Bind(6, i.byGuid ? 1 : 0)
      .Bind(7, static_cast<std::int64_t>(i.callbackMessage))
      .Bind(8, Int(i.icon))
      .Bind(9, std::string_view(plat::ToUtf8(i.tip)))
      .Bind(10, static_cast<std::int64_t>(i.state))
      .Bind(11, static_cast<std::int64_t>(i.version))
      .Bind(12, std::string_view(plat::ToUtf8(i.info)))
      .Bind(13, std::string_view(plat::ToUtf8(i.infoTitle)))
      .Bind(14, static_cast<std::int64_t>(i.infoFlags));
  q.Step();
}

std::vector<Row> AllRows(plat::reg::Store& s) {
  std::vector<Row> rows;
  std::string sql = std::string("SELECT ") + kColumns + " FROM shell_tray ORDER BY seq";
  plat::reg::Query q(s, sql.c_str());
  while (q.Step()) rows.push_back(Read(q));
  return rows;
}

bool Alive(DWORD pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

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

bool Matches(const TrayIcon& i, const NOTIFYICONDATAW& d, bool byGuid) {
  if (byGuid) return i.byGuid && std::memcmp(&i.guid, &d.guidItem, sizeof(GUID)) == 0;
  return !i.byGuid && i.hwnd == d.hWnd && i.id == d.uID;
}

void Update(TrayIcon& icon, const NOTIFYICONDATAW& d) {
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

void Post(const TrayIcon& icon, UINT mouse) {
  // Version 4 packs the message and the id into lParam and gives the anchor point in wParam.
  if (icon.version >= NOTIFYICON_VERSION_4)
    PostMessageW(icon.hwnd, icon.callbackMessage, 0, MAKELPARAM(mouse, icon.id));
  else
    PostMessageW(icon.hwnd, icon.callbackMessage, icon.id, static_cast<LPARAM>(mouse));
}

}  // namespace

extern "C" {

BOOL WINAPI Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
  if (!data || !KnownSize(data->cbSize) || message > NIM_SETVERSION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Copy what the caller's version of the structure holds; the rest reads as empty.
  NOTIFYICONDATAW d{};
  std::memcpy(&d, data, data->cbSize);
  bool byGuid = (d.uFlags & NIF_GUID) && d.cbSize >= NOTIFYICONDATAW_V3_SIZE;
  if (message == NIM_ADD && !IsWindow(d.hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (message == NIM_SETVERSION && (d.cbSize == NOTIFYICONDATAW_V1_SIZE || d.uVersion > NOTIFYICON_VERSION_4)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LONG error = WithTray(true, [&](plat::reg::Store& s) -> LONG {
    std::vector<Row> rows = AllRows(s);
    auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return Matches(r.icon, d, byGuid); });
    if (message == NIM_ADD) {
      if (it != rows.end()) return ERROR_ALREADY_EXISTS;
      Row r;
      r.icon.processId = GetCurrentProcessId();
      r.icon.hwnd = d.hWnd;
      r.icon.id = d.uID;
      r.icon.byGuid = byGuid;
      if (byGuid) r.icon.guid = d.guidItem;
      Update(r.icon, d);
      Write(s, r);
      return ERROR_SUCCESS;
    }
    if (it == rows.end()) return ERROR_NOT_FOUND;
    switch (message) {
      case NIM_MODIFY: Update(it->icon, d); break;
      case NIM_SETVERSION: it->icon.version = d.uVersion; break;
      case NIM_DELETE: plat::reg::Query(s, "DELETE FROM shell_tray WHERE seq = ?1").Bind(1, it->seq).Step(); return ERROR_SUCCESS;
      default: return ERROR_SUCCESS;  // NIM_SETFOCUS: the focus goes back to the icon
    }
    Write(s, *it);
    return ERROR_SUCCESS;
  });
  if (error != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(error));
    return FALSE;
  }
  return TRUE;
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
  std::lock_guard lock(g_filterMutex);
  if (flag == MSGFLT_ADD) g_allowed.insert(message);
  else g_allowed.erase(message);
  return TRUE;
}

}  // extern "C"

namespace plat::ui {

std::vector<TrayIcon> TrayIcons() {
  std::vector<Row> rows;
  WithTray(true, [&](plat::reg::Store& s) -> LONG {
    rows = AllRows(s);
    // An icon whose program ended goes away, as it does on Windows once the mouse passes over it.
    for (const Row& r : rows)
      if (!Alive(r.icon.processId)) plat::reg::Query(s, "DELETE FROM shell_tray WHERE seq = ?1").Bind(1, r.seq).Step();
    return ERROR_SUCCESS;
  });
  std::vector<TrayIcon> icons;
  for (const Row& r : rows)
    if (Alive(r.icon.processId)) icons.push_back(r.icon);
  return icons;
}

bool ClickTrayIcon(HWND hwnd, UINT id, TrayClick click) {
  std::vector<TrayIcon> icons = TrayIcons();
  auto it = std::find_if(icons.begin(), icons.end(), [&](const TrayIcon& i) { return !i.byGuid && i.hwnd == hwnd && i.id == id; });
  if (it == icons.end() || !it->callbackMessage || (it->state & NIS_HIDDEN)) return false;
  TrayIcon icon = *it;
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
  WithTray(true, [](plat::reg::Store& s) -> LONG {
    s.Exec("DELETE FROM shell_tray");
    return ERROR_SUCCESS;
  });
  PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
}

std::vector<UINT> AllowedMessages() {
  std::lock_guard lock(g_filterMutex);
  return std::vector<UINT>(g_allowed.begin(), g_allowed.end());
}

}  // namespace plat::ui

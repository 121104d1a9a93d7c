// The rest of the user interface: the mouse (position, capture, cursor, tracking of hover and
// leave), windows under a point, last active pop-ups, class longs, animations, the work area and
// system parameters, and activation contexts.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "plat/resources.h"
#include "plat/ui_test.h"
#include "platform/user/user_internal.h"
#include "win/gdi.h"
#include "win/kernel.h"

namespace plat::user {

namespace {

// The timer that stands for a hover request; its procedure reports the hover.
constexpr UINT_PTR kHoverTimer = 0x7FFF4D48;

struct Tracking {
  DWORD flags = 0;
  DWORD hoverTime = 0;
};

struct MouseState {
  std::mutex mutex;
  POINT pos{0, 0};
  HWND under = nullptr;
  HWND capture = nullptr;
  HCURSOR cursor = nullptr;
  int shown = 0;
  std::map<HWND, Tracking> tracking;
  std::map<HWND, HWND> lastPopup;  // owner -> its last active owned window
  std::vector<plat::ui::AnimationRecord> animations;
  bool animation = true;
  bool hasWorkArea = false;
  RECT workArea{};
};
MouseState& Mouse() {
  static auto* m = new MouseState;
  return *m;
}

void CALLBACK HoverElapsed(HWND h, UINT, UINT_PTR id, DWORD) {
  KillTimer(h, id);
  POINT pt;
  {
    MouseState& m = Mouse();
    std::lock_guard lock(m.mutex);
    auto it = m.tracking.find(h);
    if (it == m.tracking.end() || !(it->second.flags & TME_HOVER) || m.under != h) return;
    it->second.flags &= ~TME_HOVER;
    if (!it->second.flags) m.tracking.erase(it);
    pt = m.pos;
  }
  ScreenToClient(h, &pt);
  PostMessageW(h, WM_MOUSEHOVER, 0, MAKELPARAM(pt.x, pt.y));
}

void StartHover(HWND h, DWORD time) { SetTimer(h, kHoverTimer, time ? time : 1, HoverElapsed); }

// The deepest visible, enabled child of h under a screen point that does not let the mouse
// through (static texts and group boxes answer HTTRANSPARENT).
HWND ChildAt(HWND h, POINT screen) {
  for (HWND c : ChildrenOf(h)) {
    if (!IsWindowVisible(c)) continue;
    RECT r;
    GetWindowRect(c, &r);
    if (!PtInRect(&r, screen)) continue;
    if (!IsWindowEnabled(c)) return h;
    auto w = Peek(c);
    if (w && w->thread == GetCurrentThreadId() &&
        SendMessageW(c, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)) == HTTRANSPARENT)
      continue;
    return ChildAt(c, screen);
  }
  return h;
}

// The taskbar along the bottom of the screen, as the metrics have it.
constexpr LONG kTaskbarHeight = 40;

// ---- Activation contexts ----

struct ActCtx {
  std::atomic<int> refs{1};
  std::string manifest;
};
thread_local std::vector<std::pair<ActCtx*, ULONG_PTR>> t_activations;
std::atomic<ULONG_PTR> g_nextCookie{1};
std::mutex g_actMutex;
std::map<ActCtx*, std::unique_ptr<ActCtx>>& ActCtxs() {
  static auto* m = new std::map<ActCtx*, std::unique_ptr<ActCtx>>;
  return *m;
}
ActCtx* FindActCtx(HANDLE h) {
  std::lock_guard lock(g_actMutex);
  auto it = ActCtxs().find(static_cast<ActCtx*>(h));
  return it == ActCtxs().end() ? nullptr : it->second.get();
}

}  // namespace

void PlaceMouse(HWND h, POINT client) {
  POINT screen = client;
  ClientToScreen(h, &screen);
  MouseState& m = Mouse();
  HWND left = nullptr;
  {
    std::lock_guard lock(m.mutex);
    if (m.under && m.under != h) {
      auto it = m.tracking.find(m.under);
      if (it != m.tracking.end() && (it->second.flags & TME_LEAVE)) {
        left = m.under;
        m.tracking.erase(it);
      }
    }
    m.pos = screen;
    m.under = h;
  }
  if (left && IsWindow(left)) PostMessageW(left, WM_MOUSELEAVE, 0, 0);
}

void NoteActivated(HWND h) {
  if (!h) return;
  HWND owner = GetWindow(h, GW_OWNER);
  if (!owner) return;
  MouseState& m = Mouse();
  std::lock_guard lock(m.mutex);
  for (HWND o = owner; o; o = GetWindow(o, GW_OWNER)) m.lastPopup[o] = h;
}

}  // namespace plat::user

using namespace plat::user;

namespace plat::ui {

bool MoveMouse(HWND hwnd, POINT client) {
  if (!IsWindow(hwnd) || !Peek(hwnd)) return false;
  return OnWindowThread(hwnd, [hwnd, client]() -> LRESULT {
           if (!IsWindowVisible(hwnd)) return 0;
           POINT screen = client;
           ClientToScreen(hwnd, &screen);
           HWND left = nullptr;
           bool hover = false;
           DWORD hoverTime = 0;
           {
             MouseState& m = Mouse();
             std::lock_guard lock(m.mutex);
             HWND old = m.under;
             m.pos = screen;
             m.under = hwnd;
             if (old && old != hwnd) {
               auto it = m.tracking.find(old);
               if (it != m.tracking.end() && (it->second.flags & TME_LEAVE)) {
                 left = old;
                 m.tracking.erase(it);
               }
             }
             auto it = m.tracking.find(hwnd);
             if (it != m.tracking.end() && (it->second.flags & TME_HOVER)) {
               hover = true;
               hoverTime = it->second.hoverTime;
             }
           }
           if (left && IsWindow(left)) PostMessageW(left, WM_MOUSELEAVE, 0, 0);
           // Moving restarts the hover wait.
           if (hover) StartHover(hwnd, hoverTime);
           // A window holding the capture gets the move wherever the mouse is, and no WM_SETCURSOR.
           HWND capture = GetCapture();
           if (capture && IsWindow(capture)) {
             POINT at = screen;
             ScreenToClient(capture, &at);
             SendMessageW(capture, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
             return 1;
           }
           SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
           SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
           return 1;
         }) != 0;
}

std::vector<AnimationRecord> Animations() {
  MouseState& m = Mouse();
  std::lock_guard lock(m.mutex);
  return m.animations;
}

void ClearAnimations() {
  MouseState& m = Mouse();
  std::lock_guard lock(m.mutex);
  m.animations.clear();
}

}  // namespace plat::ui

extern "C" {

BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT t) {
  if (!t || t->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MouseState& m = Mouse();
  if (t->dwFlags & TME_QUERY) {
    std::lock_guard lock(m.mutex);
    HWND h = m.under;
    auto it = h ? m.tracking.find(h) : m.tracking.end();
    t->hwndTrack = it != m.tracking.end() ? h : nullptr;
    t->dwFlags = it != m.tracking.end() ? it->second.flags : 0;
    t->dwHoverTime = it != m.tracking.end() ? it->second.hoverTime : 0;
    return TRUE;
  }
  HWND h = t->hwndTrack;
  auto w = Find(h);
  if (!w) return FALSE;
  if (w->thread != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD wanted = t->dwFlags & (TME_HOVER | TME_LEAVE | TME_NONCLIENT);
  if (t->dwFlags & TME_CANCEL) {
    std::lock_guard lock(m.mutex);
    auto it = m.tracking.find(h);
    if (it != m.tracking.end()) {
      it->second.flags &= ~wanted;
      if (!(it->second.flags & TME_HOVER)) KillTimer(h, kHoverTimer);
      if (!it->second.flags) m.tracking.erase(it);
    }
    return TRUE;
  }
  DWORD hoverTime = t->dwHoverTime == HOVER_DEFAULT ? 400 : t->dwHoverTime;
  bool outside;
  {
    std::lock_guard lock(m.mutex);
    outside = m.under != h;
    if (!(outside && !(wanted & TME_HOVER))) {
      Tracking& tr = m.tracking[h];
      tr.flags |= wanted;
      if (wanted & TME_HOVER) tr.hoverTime = hoverTime;
    }
  }
  // A window asking for the leave while the mouse is elsewhere hears of it at once.
  if (outside && (wanted & TME_LEAVE)) {
    PostMessageW(h, WM_MOUSELEAVE, 0, 0);
    std::lock_guard lock(m.mutex);
    auto it = m.tracking.find(h);
    if (it != m.tracking.end()) {
      it->second.flags &= ~TME_LEAVE;
      if (!it->second.flags) m.tracking.erase(it);
    }
  }
  if ((wanted & TME_HOVER) && !outside) StartHover(h, hoverTime);
  return TRUE;
}

HWND WINAPI SetCapture(HWND h) {
  if (!Find(h)) return nullptr;
  HWND old;
  {
    MouseState& m = Mouse();
    std::lock_guard lock(m.mutex);
    old = m.capture;
    m.capture = h;
  }
  if (old && old != h && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(h));
  return old;
}

BOOL WINAPI ReleaseCapture() {
  HWND old;
  {
    MouseState& m = Mouse();
    std::lock_guard lock(m.mutex);
    old = m.capture;
    m.capture = nullptr;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND WINAPI GetCapture() {
  MouseState& m = Mouse();
  std::lock_guard lock(m.mutex);
  auto w = Peek(m.capture);
  return w && w->thread == GetCurrentThreadId() ? m.capture : nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR c) {
  MouseState& m = Mouse();
  std::lock_guard lock(m.mutex);
  HCURSOR old = m.cursor;
  m.cursor = c;
  return old;
}

HCURSOR WINAPI GetCursor() {
  MouseState& m = Mouse();
  std::lock_guard lock(m.mutex);
  return m.cursor;
}

BOOL WINAPI GetCursorPos(LPPOINT p) {
  if (!p) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MouseState& m = Mouse();
  std::lock_guard lock(m.mutex);
  *p = m.pos;
  return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y) {
  LONG w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  MouseState& m = Mouse();
  std::lock_guard lock(m.mutex);
  // The pointer stays on the screen.
  m.pos = POINT{std::clamp<LONG>(x, 0, std::max<LONG>(w - 1, 0)), std::clamp<LONG>(y, 0, std::max<LONG>(h - 1, 0))};
  return TRUE;
}

int WINAPI ShowCursor(BOOL show) {
  MouseState& m = Mouse();
  std::lock_guard lock(m.mutex);
  m.shown += show ? 1 : -1;
  return m.shown;
}

HWND WINAPI WindowFromPoint(POINT pt) {
  for (HWND top : ChildrenOf(nullptr)) {
    auto w = Peek(top);
    if (!w || w->messageOnly || !IsWindowVisible(top)) continue;
    RECT r;
    GetWindowRect(top, &r);
    if (!PtInRect(&r, pt)) continue;
    if (w->region && !PtInRegion(w->region, pt.x - r.left, pt.y - r.top)) continue;
    return ChildAt(top, pt);
  }
  return nullptr;
}

HWND WINAPI ChildWindowFromPoint(HWND parent, POINT pt) {
  if (!Find(parent)) return nullptr;
  RECT client;
  GetClientRect(parent, &client);
  if (!PtInRect(&client, pt)) return nullptr;
  POINT screen = pt;
  ClientToScreen(parent, &screen);
  for (HWND c : ChildrenOf(parent)) {
    RECT r;
    GetWindowRect(c, &r);
    if (PtInRect(&r, screen)) return c;
  }
  return parent;
}

HWND WINAPI GetLastActivePopup(HWND h) {
  if (!Find(h)) return nullptr;
  MouseState& m = Mouse();
  HWND last;
  {
    std::lock_guard lock(m.mutex);
    auto it = m.lastPopup.find(h);
    last = it == m.lastPopup.end() ? nullptr : it->second;
  }
  // A pop-up that is gone, hidden or disabled no longer counts.
  if (last && IsWindow(last) && IsWindowVisible(last) && IsWindowEnabled(last)) return last;
  return h;
}

BOOL WINAPI IsIconic(HWND h) { return Peek(h) && (StyleOf(h) & WS_MINIMIZE) ? TRUE : FALSE; }
BOOL WINAPI IsZoomed(HWND h) { return Peek(h) && (StyleOf(h) & WS_MAXIMIZE) ? TRUE : FALSE; }

BOOL WINAPI BringWindowToTop(HWND h) {
  return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

ULONG_PTR WINAPI SetClassLongPtrW(HWND h, int index, LONG_PTR value) {
  auto w = Find(h);
  if (!w) return 0;
  std::lock_guard lock(Global().mutex);
  Class& c = *w->cls;
  auto swap = [](auto& field, auto now) {
    auto old = field;
    field = now;
    return (ULONG_PTR)(old);
  };
  switch (index) {
    case GCLP_HCURSOR: return swap(c.cursor, reinterpret_cast<HCURSOR>(value));
    case GCLP_HICON: return swap(c.icon, reinterpret_cast<HICON>(value));
    case GCLP_HICONSM: return swap(c.iconSmall, reinterpret_cast<HICON>(value));
    case GCLP_HBRBACKGROUND: return swap(c.background, reinterpret_cast<HBRUSH>(value));
    case GCLP_HMODULE: return swap(c.instance, reinterpret_cast<HINSTANCE>(value));
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(std::exchange(c.proc, reinterpret_cast<WNDPROC>(value)));
    case GCL_STYLE: return swap(c.style, static_cast<UINT>(value));
    default:
      if (index >= 0 && static_cast<std::size_t>(index) + sizeof(ULONG_PTR) <= c.extra.size()) {
        ULONG_PTR old;
        std::memcpy(&old, c.extra.data() + index, sizeof old);
        std::memcpy(c.extra.data() + index, &value, sizeof value);
        return old;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

DWORD WINAPI SetClassLongW(HWND h, int index, LONG value) {
  return static_cast<DWORD>(SetClassLongPtrW(h, index, value));
}

DWORD WINAPI GetClassLongW(HWND h, int index) { return static_cast<DWORD>(GetClassLongPtrW(h, index)); }

BOOL WINAPI AnimateWindow(HWND h, DWORD time, DWORD flags) {
  if (!Find(h)) return FALSE;
  bool hide = (flags & AW_HIDE) != 0;
  bool visible = (StyleOf(h) & WS_VISIBLE) != 0;
  // Showing a shown window or hiding a hidden one fails, as does asking for two directions of
  // one kind of effect.
  if (hide != visible || ((flags & AW_BLEND) && (flags & AW_CENTER))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    MouseState& m = Mouse();
    std::lock_guard lock(m.mutex);
    RECT r;
    GetWindowRect(h, &r);
    m.animations.push_back(plat::ui::AnimationRecord{h, false, time, flags, r, r});
  }
  ShowWindow(h, hide ? SW_HIDE : ((flags & AW_ACTIVATE) ? SW_SHOW : SW_SHOWNA));
  if (!hide) UpdateWindow(h);
  return TRUE;
}

BOOL WINAPI DrawAnimatedRects(HWND h, int idAni, const RECT* from, const RECT* to) {
  if (!from || !to || (idAni != IDANI_OPEN && idAni != IDANI_CAPTION)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (h && !Find(h)) return FALSE;
  MouseState& m = Mouse();
  std::lock_guard lock(m.mutex);
  m.animations.push_back(plat::ui::AnimationRecord{h, true, 0, static_cast<DWORD>(idAni), *from, *to});
  return TRUE;
}

BOOL WINAPI FlashWindow(HWND h, BOOL) {
  if (!Find(h)) return FALSE;
  return GetActiveWindow() == h ? TRUE : FALSE;
}

BOOL WINAPI SystemParametersInfoW(UINT action, UINT param, PVOID pv, UINT) {
  MouseState& m = Mouse();
  auto out = [pv](auto value) {
    if (!pv) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *static_cast<decltype(value)*>(pv) = value;
    return TRUE;
  };
  switch (action) {
    case SPI_GETWORKAREA: {
      std::lock_guard lock(m.mutex);
      RECT r = m.hasWorkArea ? m.workArea
                             : RECT{0, 0, GetSystemMetrics(SM_CXSCREEN),
                                    std::max<LONG>(0, GetSystemMetrics(SM_CYSCREEN) - kTaskbarHeight)};
      return out(r);
    }
    case SPI_SETWORKAREA: {
      auto* r = static_cast<RECT*>(pv);
      if (!r || r->left >= r->right || r->top >= r->bottom) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      std::lock_guard lock(m.mutex);
      m.workArea = *r;
      m.hasWorkArea = true;
      return TRUE;
    }
    case SPI_GETANIMATION:
    case SPI_SETANIMATION: {
      auto* a = static_cast<ANIMATIONINFO*>(pv);
      if (!a || a->cbSize != sizeof(ANIMATIONINFO) || param != sizeof(ANIMATIONINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      std::lock_guard lock(m.mutex);
      if (action == SPI_GETANIMATION) a->iMinAnimate = m.animation ? 1 : 0;
      else m.animation = a->iMinAnimate != 0;
      return TRUE;
    }
    case SPI_GETMOUSEHOVERTIME: return out(UINT{400});
    case SPI_GETMOUSEHOVERWIDTH:
    case SPI_GETMOUSEHOVERHEIGHT: return out(UINT{4});
    case SPI_GETWHEELSCROLLLINES: return out(UINT{3});
    case SPI_GETBORDER: return out(int{1});
    case SPI_GETKEYBOARDDELAY: return out(int{1});
    case SPI_GETDRAGFULLWINDOWS:
    case SPI_GETFONTSMOOTHING:
    case SPI_GETMENUANIMATION:
    case SPI_GETCLIENTAREAANIMATION: return out(BOOL{TRUE});
    case SPI_GETKEYBOARDCUES: return out(BOOL{FALSE});
    default: SetLastError(ERROR_INVALID_SPI_VALUE); return FALSE;
  }
}

HANDLE WINAPI CreateActCtxW(PCACTCTXW p) {
  if (!p || p->cbSize != sizeof(ACTCTXW) || (!p->lpSource && !(p->dwFlags & ACTCTX_FLAG_HMODULE_VALID))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  HMODULE module = (p->dwFlags & ACTCTX_FLAG_HMODULE_VALID) ? p->hModule : nullptr;
  bool loaded = false;
  if (!module) {
    module = LoadLibraryExW(p->lpSource, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return INVALID_HANDLE_VALUE;
    loaded = true;
  }
  LPCWSTR name = (p->dwFlags & ACTCTX_FLAG_RESOURCE_NAME_VALID) ? p->lpResourceName : MAKEINTRESOURCEW(1);
  auto res = plat::FindResourceBytes(module, RT_MANIFEST, name);
  std::string text;
  DWORD error = res ? ERROR_SUCCESS : GetLastError();
  if (res) text.assign(reinterpret_cast<const char*>(res->data), res->size);
  if (loaded) FreeLibrary(module);
  if (!res) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // The manifest must at least be an assembly for a context to come of it.
  if (text.find("<assembly") == std::string::npos) {
    SetLastError(ERROR_SXS_CANT_GEN_ACTCTX);
    return INVALID_HANDLE_VALUE;
  }
  auto ctx = std::make_unique<ActCtx>();
  ctx->manifest = std::move(text);
  ActCtx* h = ctx.get();
  std::lock_guard lock(g_actMutex);
  ActCtxs()[h] = std::move(ctx);
  return h;
}

void WINAPI AddRefActCtx(HANDLE h) {
  if (ActCtx* c = FindActCtx(h)) c->refs++;
}

void WINAPI ReleaseActCtx(HANDLE h) {
  ActCtx* c = FindActCtx(h);
  if (!c || --c->refs > 0) return;
  std::lock_guard lock(g_actMutex);
  ActCtxs().erase(c);
}

BOOL WINAPI ActivateActCtx(HANDLE h, ULONG_PTR* cookie) {
  if (!cookie) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ActCtx* c = nullptr;
  if (h && h != INVALID_HANDLE_VALUE) {
    c = FindActCtx(h);
    if (!c) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    c->refs++;
  }
  *cookie = g_nextCookie++;
  t_activations.emplace_back(c, *cookie);
  return TRUE;
}

BOOL WINAPI DeactivateActCtx(DWORD flags, ULONG_PTR cookie) {
  auto it = std::find_if(t_activations.begin(), t_activations.end(), [&](const auto& a) { return a.second == cookie; });
  if (it == t_activations.end()) {
    SetLastError(ERROR_SXS_INVALID_DEACTIVATION);
    return FALSE;
  }
  if (it + 1 != t_activations.end() && !(flags & DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION)) {
    SetLastError(ERROR_SXS_EARLY_DEACTIVATION);
    return FALSE;
  }
  std::vector<ActCtx*> released;
  for (auto j = it; j != t_activations.end(); ++j)
    if (j->first) released.push_back(j->first);
  t_activations.erase(it, t_activations.end());
  for (ActCtx* c : released) ReleaseActCtx(c);
  return TRUE;
}

BOOL WINAPI GetCurrentActCtx(HANDLE* out) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = t_activations.empty() ? nullptr : t_activations.back().first;
  if (*out) AddRefActCtx(*out);
  return TRUE;
}

}  // extern "C"

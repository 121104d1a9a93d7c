// Window classes and windows: creation and destruction, the window longs, text, the family of a
// window, visibility, enabling, focus and activation, rectangles and the update region.
#include <algorithm>
#include <cstring>

#include "platform/user/paint.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace plat::user {

// Declared here because Global calls it before its definition further down.
void RegisterSystemClasses(State& s);

// The state is built on first use, by exactly one thread, and is never freed.
// RegisterSystemClasses takes the new State as an argument because calling Global again from
// inside this initializer would re-enter the static that is still being built.
State& Global() {
  static State* state = [] {
    auto* s = new State;
    RegisterSystemClasses(*s);
    return s;
  }();
  return *state;
}

// Looks a handle up quietly, leaving the last error alone. Helpers such as IsDescendant call it
// with the mutex already held, so the mutex must stay recursive. The returned pointer keeps the
// Window object alive even if another call removes it from the table.
std::shared_ptr<Window> Peek(HWND h) {
  State& s = Global();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(h);
  return it == s.windows.end() ? nullptr : it->second;
}

// The form for API entry points: a miss also sets the last error, so those callers can simply
// return their failure value.
std::shared_ptr<Window> Find(HWND h) {
  auto w = Peek(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Gives the key under which classes are stored and looked up, which makes class names
// case-insensitive.
std::u16string Upper(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = plat::UpperChar(c);
  return out;
}

// A fixed value with no entry in the window table, so Find fails on it and callers that accept the
// desktop must test for it first. Created windows carry a process id in the high 32 bits and
// cannot collide with it.
HWND Desktop() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10010)); }

// Gives the distance from each edge of the window to its client area. A window with WS_THICKFRAME
// and WS_CAPTION gets 8 on the left, right and bottom, and 8 + 22 = 30 on top.
RECT Insets(DWORD style, DWORD exStyle) {
  int frame = 0;
  // The frame kinds exclude each other and the thickest wins, while the edge styles below add to
  // whichever was chosen.
  if (style & WS_THICKFRAME) frame = 8;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) frame = 3;
  else if (style & WS_BORDER) frame = 1;
  if (exStyle & WS_EX_CLIENTEDGE) frame += 2;
  if (exStyle & WS_EX_STATICEDGE) frame += 1;
  RECT r{frame, frame, frame, frame};
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be present. A plain
  // non-zero test would give a caption to a window that has only a border.
  if ((style & WS_CAPTION) == WS_CAPTION) r.top += 22;
  return r;
}

// Climbs from h towards the root under one lock, so the chain cannot change during the walk. A
// window is not its own descendant, and a null ancestor or an unknown h gives false.
bool IsDescendant(HWND ancestor, HWND h) {
  std::lock_guard lock(Global().mutex);
  for (auto w = Peek(h); w && w->parent; w = Peek(w->parent))
    if (w->parent == ancestor) return true;
  return false;
}

// Returns a copy taken under the lock, so the caller can use the text after the window has changed
// or gone. An unknown handle gives empty text.
std::u16string TextOf(HWND h) {
  auto w = Peek(h);
  if (!w) return {};
  std::lock_guard lock(Global().mutex);
  return w->text;
}
DWORD StyleOf(HWND h) {
  auto w = Peek(h);
  if (!w) return 0;
  std::lock_guard lock(Global().mutex);
  return w->style;
}
LONG_PTR IdOf(HWND h) {
  auto w = Peek(h);
  if (!w) return 0;
  std::lock_guard lock(Global().mutex);
  return w->id;
}
HWND ParentOf(HWND h) {
  auto w = Peek(h);
  if (!w) return nullptr;
  std::lock_guard lock(Global().mutex);
  return w->parent;
}
// Returns a snapshot, which lets callers send messages while walking it even if handlers create or
// destroy windows. Entries can therefore be stale by the time they are used. Null and the desktop
// both mean the top-level list.
std::vector<HWND> ChildrenOf(HWND h) {
  State& s = Global();
  std::lock_guard lock(s.mutex);
  if (h == Desktop() || h == nullptr) return s.topLevel;
  auto w = Peek(h);
  return w ? w->children : std::vector<HWND>{};
}
std::u16string ClassNameOf(HWND h) {
  auto w = Peek(h);
  if (!w) return {};
  std::lock_guard lock(Global().mutex);
  return w->cls->name;
}
void SetStoredText(HWND h, std::u16string text) {
  auto w = Peek(h);
  if (!w) return;
  std::lock_guard lock(Global().mutex);
  w->text = std::move(text);
}
// Clears first and sets second, so a bit named in both ends up set. It sends no style messages,
// unlike SetWindowLongPtrW.
void SetStyleBits(HWND h, DWORD set, DWORD clear) {
  auto w = Peek(h);
  if (!w) return;
  std::lock_guard lock(Global().mutex);
  w->style = (w->style & ~clear) | set;
}

// The capacity includes the terminator and the result does not. Copying "Button" with cch 4 stores
// "But" plus the zero and returns 3.
int CopyText(std::u16string_view text, LPWSTR buffer, int cch) {
  if (!buffer || cch <= 0) return 0;
  int n = static_cast<int>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(cch - 1)));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

// The parent gets the control's id in the low word and the code in the high word. The message is
// sent, not posted, so the parent's handler has run, and may have changed or destroyed the
// control, when this returns.
void NotifyParent(HWND control, UINT code) {
  HWND parent = ParentOf(control);
  if (!parent) return;
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IdOf(control)), code),
               reinterpret_cast<LPARAM>(control));
}

// Relies on the handle layout made in CreateWindowExW, with the creating process id in the high 32
// bits. A zero high half, as in the desktop handle, counts as local.
bool IsForeignHandle(HWND h) {
  auto v = reinterpret_cast<std::uintptr_t>(h);
  return (v >> 32) != 0 && (v >> 32) != GetCurrentProcessId();
}

namespace {

// Accepts a name or an atom. The map is keyed by upper-case name, so an atom needs a scan of the
// values. It leaves the last error to its callers.
std::shared_ptr<Class> FindClass(LPCWSTR name) {
  State& s = Global();
  std::lock_guard lock(s.mutex);
  if (!name) return nullptr;
  // A pointer value below 0x10000 is an atom and must not be read as a string.
  if (IS_INTRESOURCE(name)) {
    ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    for (auto& [key, cls] : s.classes)
      if (cls->atom == atom) return cls;
    return nullptr;
  }
  auto it = s.classes.find(Upper(name));
  return it == s.classes.end() ? nullptr : it->second;
}

// Shared by the public registration calls and the built-in classes. It takes the State explicitly
// because the built-in ones are added while Global is still initializing. Failure returns 0 with
// the last error set, and nothing is stored.
ATOM AddClass(State& s, const WNDCLASSEXW& wc, bool system) {
  if (!wc.lpszClassName || !wc.lpfnWndProc || wc.cbClsExtra < 0 || wc.cbWndExtra < 0 || wc.cbClsExtra > 40000 ||
      wc.cbWndExtra > 40000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (IS_INTRESOURCE(wc.lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(s.mutex);
  std::u16string key = Upper(wc.lpszClassName);
  // The key ignores both case and the owning instance, so registering "EDIT" fails once "Edit"
  // exists, whichever module asks.
  if (s.classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<Class>();
  c->name = wc.lpszClassName;
  // The dialog class has a fixed, well-known atom. The others take the next free number.
  c->atom = key == u"#32770" ? 0x8002 : s.nextAtom++;
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->clsExtra = wc.cbClsExtra;
  c->wndExtra = wc.cbWndExtra;
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->iconSmall = wc.hIconSm;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
  // An integer resource id is not a pointer to text, so only a real string may be copied.
  if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName)) c->menuName = wc.lpszMenuName;
  c->system = system;
  c->extra.assign(static_cast<std::size_t>(wc.cbClsExtra), 0);
  s.classes[key] = c;
  return c->atom;
}

// The caller holds the mutex. A new child goes to the end of its parent's list, which is the
// bottom of the Z order, while a new top-level window goes to the front, which is the top.
void LinkChild(State& s, const std::shared_ptr<Window>& w) {
  if (w->parent) {
    if (auto p = Peek(w->parent)) p->children.push_back(w->hwnd);
  } else {
    s.topLevel.insert(s.topLevel.begin(), w->hwnd);
  }
}

// Must run before w->parent is changed, since that field decides which list holds the window. The
// local p keeps the parent alive while list points into it.
void Unlink(State& s, const std::shared_ptr<Window>& w) {
  std::vector<HWND>* list = &s.topLevel;
  std::shared_ptr<Window> p;
  if (w->parent) {
    p = Peek(w->parent);
    list = p ? &p->children : nullptr;
  }
  if (list) list->erase(std::remove(list->begin(), list->end(), w->hwnd), list->end());
}

// Adds up window positions and frame insets from h to the root, giving the screen position of its
// client area. A borderless child at (10, 20) in a window at (100, 100) with insets 8 and 30 comes
// to (118, 150).
POINT ClientOrigin(HWND h) {
  State& s = Global();
  std::lock_guard lock(s.mutex);
  POINT pt{0, 0};
  for (auto w = Peek(h); w; w = w->parent ? Peek(w->parent) : nullptr) {
    RECT in = Insets(w->style, w->exStyle);
    pt.x += w->rect.left + in.left;
    pt.y += w->rect.top + in.top;
    if (!w->parent) break;
  }
  return pt;
}

bool SameThread(const std::shared_ptr<Window>& w) { return w->thread == GetCurrentThreadId(); }

// Parents hear WM_DESTROY before their children. The child list is read after the parent's handler
// has run, and each child is checked again because a handler may already have destroyed it.
void SendDestroy(HWND h) {
  SendMessageW(h, WM_DESTROY, 0, 0);
  for (HWND c : ChildrenOf(h))
    if (IsWindow(c)) SendDestroy(c);
}

// The reverse order of SendDestroy: the children finish first, so a parent's WM_NCDESTROY comes
// after those of its whole subtree.
void SendNcDestroy(HWND h) {
  for (HWND c : ChildrenOf(h))
    if (IsWindow(c)) SendNcDestroy(c);
  SendMessageW(h, WM_NCDESTROY, 0, 0);
}

// Removes the window and its subtree from the tables without sending messages. Children go first,
// while their parent is still listed and Unlink can find its child list. DestroyWindow sends the
// destroy messages before calling this.
void Free(HWND h) {
  for (HWND c : ChildrenOf(h)) Free(c);
  State& s = Global();
  std::shared_ptr<Window> w;
  {
    std::lock_guard lock(s.mutex);
    auto it = s.windows.find(h);
    if (it == s.windows.end()) return;
    w = it->second;
    Unlink(s, w);
    s.windows.erase(it);
    // UnregisterClassW refuses a class while this count is above zero, so each window added in
    // CreateWindowExW must be taken off exactly once. The early return above prevents a second
    // decrement.
    w->cls->windows--;
    if (s.foreground == h) s.foreground = nullptr;
  }
  if (w->region) DeleteObject(w->region);
  if (!w->parent) WithdrawWindow(h);
  // Timers and posted messages for the dead handle are dropped so the queue cannot deliver to it
  // later. The queue mutex is taken only after the state mutex has been released. The local w
  // still holds the Window, though the table no longer does.
  if (auto q = QueueOf(w->thread)) {
    std::lock_guard lock(q->mutex);
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == h; }),
                    q->timers.end());
    std::erase_if(q->posted, [&](const MSG& m) { return m.hwnd == h; });
    if (q->focus == h) q->focus = nullptr;
    if (q->active == h) q->active = nullptr;
  }
}

// Changes the calling thread's active window, where null means none. The old window is told before
// the new one.
void Activate(HWND h) {
  auto q = CurrentQueue();
  HWND old = q->active;
  if (old == h) return;
  // Stored before any message goes out, so handlers that ask for the active window see the new
  // one, and a nested call for the same window stops at the test above.
  q->active = h;
  NoteActivated(h);
  if (old && IsWindow(old)) SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(h));
  if (h) SendMessageW(h, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
}

}  // namespace

namespace {
// Marks the class as system, which makes UnregisterClassW refuse it.
void RegisterSystem(State& s, LPCWSTR name, WNDPROC proc, int extra, UINT style) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extra;
  wc.lpszClassName = name;
  AddClass(s, wc, true);
}
}  // namespace

// The common controls' classes (comctl_init.cpp).
void RegisterCommonControlClasses(const std::function<void(LPCWSTR, WNDPROC, UINT)>& add);

// Runs inside Global's initializer, so it works on s throughout. The dialog class asks for
// DLGWINDOWEXTRA bytes per window; the other classes, including those added through the callback,
// ask for none.
void RegisterSystemClasses(State& s) {
  RegisterSystem(s, u"Button", ButtonProc, 0, CS_DBLCLKS | CS_PARENTDC);
  RegisterSystem(s, u"Static", StaticProc, 0, CS_DBLCLKS | CS_PARENTDC);
  RegisterSystem(s, u"Edit", EditProc, 0, CS_DBLCLKS | CS_PARENTDC);
  RegisterSystem(s, u"ListBox", ListBoxProc, 0, CS_DBLCLKS | CS_PARENTDC);
  RegisterSystem(s, u"ComboBox", ComboBoxProc, 0, CS_DBLCLKS | CS_PARENTDC);
  RegisterSystem(s, u"#32770", DefDlgProcW, DLGWINDOWEXTRA, CS_SAVEBITS | CS_DBLCLKS);
  RegisterCommonControlClasses([&](LPCWSTR name, WNDPROC proc, UINT style) { RegisterSystem(s, name, proc, 0, style); });
}

// The counter changes under the same mutex that waiters use, so a thread that compares the count
// before waiting cannot miss the wake-up.
void NoteTopLevelChange() {
  State& s = Global();
  std::lock_guard lock(s.creationMutex);
  s.created++;
  s.creationCv.notify_all();
}

// Must run on the thread being dropped, because DestroyWindow refuses windows of other threads.
// Only roots are collected, as children go down with them.
void DropThreadWindows(DWORD thread) {
  std::vector<HWND> mine;
  {
    State& s = Global();
    std::lock_guard lock(s.mutex);
    for (auto& [h, w] : s.windows)
      if (w->thread == thread && !w->parent) mine.push_back(h);
  }
  // Runs after the lock is released and on a copied list, since destroying sends messages and
  // alters the table. A window already destroyed along with its owner just fails the lookup.
  for (HWND h : mine) DestroyWindow(h);
}

}  // namespace plat::user

using namespace plat::user;

extern "C" {

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return AddClass(Global(), *wc, false);
}

ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Positional initialization: the size comes first and the small icon, which the older structure
  // lacks, is null at the end.
  WNDCLASSEXW ex{sizeof(ex), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance, wc->hIcon,
                 wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
  return AddClass(Global(), ex, false);
}

// The name may also be an atom, and the instance is ignored. Built-in classes are reported as not
// existing, and a class with live windows is refused.
BOOL WINAPI UnregisterClassW(LPCWSTR name, HINSTANCE) {
  auto c = FindClass(name);
  State& s = Global();
  std::lock_guard lock(s.mutex);
  if (!c || c->system) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  // The key is rebuilt from the stored name, because the caller may have passed an atom.
  s.classes.erase(Upper(c->name));
  return TRUE;
}

BOOL WINAPI GetClassInfoExW(HINSTANCE, LPCWSTR name, LPWNDCLASSEXW out) {
  auto c = FindClass(name);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(Global().mutex);
  out->style = c->style;
  out->lpfnWndProc = c->proc;
  out->cbClsExtra = c->clsExtra;
  out->cbWndExtra = c->wndExtra;
  out->hInstance = c->instance;
  out->hIcon = c->icon;
  out->hCursor = c->cursor;
  out->hbrBackground = c->background;
  out->lpszMenuName = nullptr;
  // Points into the Class object's own string, so the caller may use it only while the class stays
  // registered.
  out->lpszClassName = c->name.c_str();
  out->hIconSm = c->iconSmall;
  // The atom is never 0 for a registered class in normal use and serves as the true result.
  return c->atom;
}

BOOL WINAPI GetClassInfoW(HINSTANCE inst, LPCWSTR name, LPWNDCLASSW out) {
  WNDCLASSEXW ex{};
  ex.cbSize = sizeof(ex);
  BOOL r = GetClassInfoExW(inst, name, &ex);
  if (r && out)
    *out = WNDCLASSW{ex.style, ex.lpfnWndProc, ex.cbClsExtra, ex.cbWndExtra, ex.hInstance, ex.hIcon, ex.hCursor,
                     ex.hbrBackground, ex.lpszMenuName, ex.lpszClassName};
  return r;
}

// Find is called for its error code, since ClassNameOf fails quietly.
int WINAPI GetClassNameW(HWND h, LPWSTR buffer, int cch) {
  if (!Find(h)) return 0;
  return CopyText(ClassNameOf(h), buffer, cch);
}

// Negative indexes name fixed fields, and others are byte offsets into the class's extra bytes.
ULONG_PTR WINAPI GetClassLongPtrW(HWND h, int index) {
  auto w = Find(h);
  if (!w) return 0;
  std::lock_guard lock(Global().mutex);
  Class& c = *w->cls;
  switch (index) {
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR>(c.iconSmall);
    case GCLP_HMODULE: return reinterpret_cast<ULONG_PTR>(c.instance);
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c.wndExtra);
    case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(c.clsExtra);
    case GCL_STYLE: return c.style;
    case GCW_ATOM: return c.atom;
    default:
      // The whole value must fit. With 16 extra bytes, offset 8 is accepted and 9 is not. The copy
      // goes through memcpy because the offset need not be aligned.
      if (index >= 0 && static_cast<std::size_t>(index) + sizeof(ULONG_PTR) <= c.extra.size()) {
        ULONG_PTR v;
        std::memcpy(&v, c.extra.data() + index, sizeof v);
        return v;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

// Enters the window in the tables first, so its handlers can already use the handle, then sends
// WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE, tells the parents, and shows it last. Handlers may
// destroy the window, so the handle is checked again after each creation message.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  auto cls = FindClass(className);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  State& s = Global();
  // HWND_MESSAGE is a marker and not a window. It becomes a flag plus a null parent before the
  // checks below, so combining it with WS_CHILD fails like any child without a parent.
  bool messageOnly = parent == HWND_MESSAGE;
  if (messageOnly) parent = nullptr;
  HWND owner = nullptr;
  if (style & WS_CHILD) {
    if (!parent) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    if (!Find(parent)) return nullptr;
  } else if (parent && parent != Desktop()) {
    if (!Find(parent)) return nullptr;
    // For a window that is not a child, the parent argument names the owner, which is raised to a
    // root window. Passing a button inside a dialog makes the dialog the owner.
    owner = GetAncestor(parent, GA_ROOT);
    parent = nullptr;
  } else {
    parent = nullptr;
  }
  // A default x also replaces y, whatever the caller gave for it. The default width below replaces
  // the height in the same way.
  if (x == CW_USEDEFAULT) {
    bool overlapped = !(style & (WS_CHILD | WS_POPUP));
    x = overlapped ? 100 : 0;
    y = overlapped ? 100 : 0;
  }
  if (width == CW_USEDEFAULT) {
    bool overlapped = !(style & (WS_CHILD | WS_POPUP));
    width = overlapped ? 640 : 0;
    height = overlapped ? 480 : 0;
  }
  width = std::max(width, 0);
  height = std::max(height, 0);

  auto w = std::make_shared<Window>();
  {
    std::lock_guard lock(s.mutex);
    // The process id goes in the high half and a counter in the low half. With process id 0x1234
    // and counter 0x100, the handle is 0x123400000100.
    w->hwnd = reinterpret_cast<HWND>((static_cast<std::uintptr_t>(GetCurrentProcessId()) << 32) | s.nextHandle);
    s.nextHandle += 4;
    w->cls = cls;
    w->proc = cls->proc;
    // The visible bit is held back so that the ShowWindow call at the end sees a change from
    // hidden to visible. If it were set here, that call would skip WM_SHOWWINDOW and the first
    // invalidation.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->parent = parent;
    w->owner = owner;
    // The menu argument has two meanings: the control id for a child, a real menu for other
    // windows.
    w->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    w->menu = (style & WS_CHILD) ? nullptr : menu;
    w->instance = instance;
    w->rect = RECT{x, y, x + width, y + height};
    w->extra.assign(static_cast<std::size_t>(cls->wndExtra), 0);
    w->thread = GetCurrentThreadId();
    w->messageOnly = messageOnly;
    cls->windows++;
    s.windows[w->hwnd] = w;
    LinkChild(s, w);
  }
  CurrentQueue();
  HWND h = w->hwnd;
  // The structure lists height before width and y before x. The style passed is the caller's own,
  // with WS_VISIBLE still in it.
  CREATESTRUCTW cs{param, instance, menu, parent ? parent : owner, height, width, y, x, static_cast<LONG>(style),
                   windowName, className, exStyle};
  // Zero from WM_NCCREATE refuses the window. WM_CREATE has not been sent, so only WM_NCDESTROY is
  // sent before the entry is freed, without WM_DESTROY.
  if (!SendMessageW(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    if (IsWindow(h)) {
      SendMessageW(h, WM_NCDESTROY, 0, 0);
      Free(h);
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (!IsWindow(h)) return nullptr;
  // Only -1 refuses creation at this stage. The window has then seen WM_CREATE, so it goes through
  // the full DestroyWindow sequence.
  if (SendMessageW(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (!IsWindow(h)) return nullptr;
  RECT rc;
  GetClientRect(h, &rc);
  SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
  SendMessageW(h, WM_MOVE, 0, MAKELPARAM(x, y));
  if ((style & WS_CHILD) && !(exStyle & WS_EX_NOPARENTNOTIFY)) {
    // Goes up the chain for as long as each parent is itself a child. The first window that is not
    // a child, or that has WS_EX_NOPARENTNOTIFY, is still told and ends the walk.
    for (HWND p = parent, c = h; p; c = p, p = (StyleOf(p) & WS_CHILD) ? ParentOf(p) : nullptr) {
      SendMessageW(p, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<WORD>(IdOf(h))), reinterpret_cast<LPARAM>(h));
      if (GetWindowLongPtrW(p, GWL_EXSTYLE) & WS_EX_NOPARENTNOTIFY) break;
      (void)c;
    }
  }
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  if (!(style & WS_CHILD)) {
    PublishWindow(h);
    NoteTopLevelChange();
  }
  return h;
}

// Only the creating thread may destroy a window. The parent is told first, then owned windows go,
// the window is hidden, focus and activation move away, the destroy messages run through the
// subtree, and the entries are freed last.
BOOL WINAPI DestroyWindow(HWND h) {
  auto w = Find(h);
  if (!w) return FALSE;
  if (!SameThread(w)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    std::lock_guard lock(Global().mutex);
    // Handlers run during destruction may call DestroyWindow on the same handle. The flag makes
    // that nested call succeed without a second round of messages.
    if (w->destroying) return TRUE;
    w->destroying = true;
  }
  if (w->parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY))
    SendMessageW(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<WORD>(w->id)),
                 reinterpret_cast<LPARAM>(h));
  // Owned windows go before their owner.
  std::vector<HWND> owned;
  {
    State& s = Global();
    std::lock_guard lock(s.mutex);
    // Collected under the lock and destroyed after it, because each destruction changes the
    // top-level list being walked.
    for (HWND t : s.topLevel)
      if (auto o = Peek(t); o && o->owner == h) owned.push_back(t);
  }
  for (HWND o : owned) DestroyWindow(o);
  if (w->style & WS_VISIBLE) ShowWindow(h, SW_HIDE);
  auto q = CurrentQueue();
  // Clears the field directly, without WM_KILLFOCUS. Hiding a visible window above has normally
  // moved the focus through SetFocus already.
  if (q->focus == h || IsDescendant(h, q->focus)) q->focus = nullptr;
  if (q->active == h) {
    q->active = nullptr;
    if (w->owner && IsWindow(w->owner)) Activate(w->owner);
  }
  // WM_DESTROY reaches the whole subtree while all its handles still work. WM_NCDESTROY follows,
  // and only then may the entries disappear.
  SendDestroy(h);
  SendNcDestroy(h);
  Free(h);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND h) {
  return h == Desktop() || Peek(h) != nullptr || (IsForeignHandle(h) && IsRemoteWindow(h));
}

// A window counts as visible only if it and all its ancestors have WS_VISIBLE, so a shown child of
// a hidden parent gives FALSE.
BOOL WINAPI IsWindowVisible(HWND h) {
  std::lock_guard lock(Global().mutex);
  auto w = Peek(h);
  if (!w) return FALSE;
  for (; w; w = w->parent ? Peek(w->parent) : nullptr) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (!w->parent) break;
  }
  return TRUE;
}

BOOL WINAPI IsWindowEnabled(HWND h) {
  auto w = Find(h);
  if (!w) return FALSE;
  std::lock_guard lock(Global().mutex);
  return (w->style & WS_DISABLED) ? FALSE : TRUE;
}

BOOL WINAPI IsChild(HWND parent, HWND h) { return IsDescendant(parent, h) ? TRUE : FALSE; }

// The result says whether the window was visible before, not whether the call worked.
BOOL WINAPI ShowWindow(HWND h, int cmd) {
  auto w = Find(h);
  if (!w) return FALSE;
  bool was = (StyleOf(h) & WS_VISIBLE) != 0;
  if (cmd == SW_HIDE) {
    if (!was) return FALSE;
    SendMessageW(h, WM_SHOWWINDOW, FALSE, 0);
    SetStyleBits(h, 0, WS_VISIBLE);
    if (!w->parent) PublishWindow(h);
    auto q = QueueOfWindow(h);
    // Focus and activation belong to a thread's queue, so they are corrected only when the window
    // is on the calling thread. Focus passes to the parent, or to nothing for a top-level window,
    // and activation to the owner if it still exists.
    if (q && q->thread == GetCurrentThreadId()) {
      if (q->focus == h || IsDescendant(h, q->focus)) SetFocus(w->parent);
      if (q->active == h) Activate(w->owner && IsWindow(w->owner) ? w->owner : nullptr);
    }
    return TRUE;
  }
  DWORD set = 0, clear = 0;
  // Minimized and maximized exclude each other, so setting one clears the other and restoring
  // clears both. Commands such as SW_SHOW leave both bits alone.
  if (cmd == SW_SHOWMINIMIZED || cmd == SW_MINIMIZE || cmd == SW_SHOWMINNOACTIVE || cmd == SW_FORCEMINIMIZE) {
    set = WS_MINIMIZE;
    clear = WS_MAXIMIZE;
  } else if (cmd == SW_SHOWMAXIMIZED) {
    set = WS_MAXIMIZE;
    clear = WS_MINIMIZE;
  } else if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) {
    clear = WS_MINIMIZE | WS_MAXIMIZE;
  }
  SetStyleBits(h, set, clear);
  // Runs only on a change from hidden to visible. InvalidateRect ignores a window without
  // WS_VISIBLE, so the bit goes on before the repaint is requested.
  if (!was) {
    SendMessageW(h, WM_SHOWWINDOW, TRUE, 0);
    SetStyleBits(h, WS_VISIBLE, 0);
    InvalidateAll(h);
    if (!w->parent) {
      PublishWindow(h);
      NoteTopLevelChange();
    }
  }
  bool activate = cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWNA && cmd != SW_SHOWMINNOACTIVE && cmd != SW_MINIMIZE &&
                  cmd != SW_FORCEMINIMIZE;
  // Only a top-level window of the calling thread is activated, and WS_EX_NOACTIVATE prevents it.
  if (activate && !w->parent && !(w->exStyle & WS_EX_NOACTIVATE) && SameThread(w)) Activate(h);
  return was ? TRUE : FALSE;
}

// The result is the previous disabled state, so TRUE means the window was disabled before.
BOOL WINAPI EnableWindow(HWND h, BOOL enable) {
  auto w = Find(h);
  if (!w) return FALSE;
  bool wasDisabled = (StyleOf(h) & WS_DISABLED) != 0;
  // Equality means nothing changes. For an enabled window and enable TRUE both sides are false,
  // and the call returns without messages.
  if (wasDisabled == !enable) return wasDisabled;
  if (!enable) {
    // The window can drop an operation such as a mouse capture while it is still enabled. Focus
    // inside it is given up afterwards.
    SendMessageW(h, WM_CANCELMODE, 0, 0);
    SetStyleBits(h, WS_DISABLED, 0);
    auto q = QueueOfWindow(h);
    if (q && q->thread == GetCurrentThreadId() && (q->focus == h || IsDescendant(h, q->focus))) SetFocus(nullptr);
  } else {
    SetStyleBits(h, 0, WS_DISABLED);
  }
  SendMessageW(h, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

DWORD WINAPI GetWindowThreadProcessId(HWND h, LPDWORD pid) {
  auto w = Find(h);
  if (!w) return 0;
  if (pid) *pid = GetCurrentProcessId();
  return w->thread;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND h, int index) {
  auto w = Find(h);
  if (!w) return 0;
  std::lock_guard lock(Global().mutex);
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    // A child reports its parent and a top-level window its owner.
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    // The cast to LONG sign-extends, so a style with WS_POPUP comes back with the upper 32 bits
    // set.
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default:
      if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

// Styles take their own path because they send messages, which must happen without the lock. The
// other indexes are exchanged under the lock with no message.
LONG_PTR WINAPI SetWindowLongPtrW(HWND h, int index, LONG_PTR value) {
  auto w = Find(h);
  if (!w) return 0;
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    STYLESTRUCT ss{};
    {
      std::lock_guard lock(Global().mutex);
      ss.styleOld = index == GWL_STYLE ? w->style : w->exStyle;
    }
    ss.styleNew = static_cast<DWORD>(value);
    // The handler receives a pointer to ss and may change styleNew. The value stored below is read
    // back from ss and not taken from the argument.
    SendMessageW(h, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    {
      std::lock_guard lock(Global().mutex);
      (index == GWL_STYLE ? w->style : w->exStyle) = ss.styleNew;
    }
    SendMessageW(h, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    return static_cast<LONG>(ss.styleOld);
  }
  std::lock_guard lock(Global().mutex);
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      if (!value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_HWNDPARENT:
      // Here the index sets the owner, which a window with a parent does not have. SetParent is
      // the way to move a child.
      if (w->parent) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(w->owner);
      w->owner = reinterpret_cast<HWND>(value);
      return old;
    case GWLP_ID: old = w->id; w->id = value; return old;
    case GWLP_USERDATA: old = w->userData; w->userData = value; return old;
    default:
      if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        // An old value of 0 looks the same as failure, so the error is cleared to let the caller
        // tell them apart.
        SetLastError(ERROR_SUCCESS);
        return old;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

// Byte offsets are handled here because the value is 4 bytes long and has its own bound. With 8
// extra bytes, offset 4 works here but fails in GetWindowLongPtrW. Named fields are cut to 32
// bits.
LONG WINAPI GetWindowLongW(HWND h, int index) {
  if (index >= 0) {
    auto w = Find(h);
    if (!w) return 0;
    std::lock_guard lock(Global().mutex);
    if (static_cast<std::size_t>(index) + sizeof(LONG) > w->extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    LONG v;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  return static_cast<LONG>(GetWindowLongPtrW(h, index));
}

LONG WINAPI SetWindowLongW(HWND h, int index, LONG value) {
  if (index >= 0) {
    auto w = Find(h);
    if (!w) return 0;
    std::lock_guard lock(Global().mutex);
    if (static_cast<std::size_t>(index) + sizeof(LONG) > w->extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    LONG old;
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
  }
  if (index == GWLP_WNDPROC) {
    SetLastError(ERROR_INVALID_INDEX);  // a procedure does not fit in 32 bits
    return 0;
  }
  return static_cast<LONG>(SetWindowLongPtrW(h, index, value));
}

LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (!proc) return 0;
  return proc(h, msg, wp, lp);
}

// The text goes through WM_SETTEXT, so the window's own procedure decides what to do with it.
// GetWindowTextW asks by message in the same way.
BOOL WINAPI SetWindowTextW(HWND h, LPCWSTR text) {
  if (!Find(h)) return FALSE;
  return SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextW(HWND h, LPWSTR buffer, int cch) {
  if (!Find(h)) return 0;
  if (!buffer || cch <= 0) return 0;
  // Cleared first, so a procedure that ignores WM_GETTEXT leaves an empty string.
  buffer[0] = 0;
  return static_cast<int>(SendMessageW(h, WM_GETTEXT, static_cast<WPARAM>(cch), reinterpret_cast<LPARAM>(buffer)));
}

int WINAPI GetWindowTextLengthW(HWND h) {
  if (!Find(h)) return 0;
  return static_cast<int>(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0));
}

int WINAPI GetDlgCtrlID(HWND h) {
  auto w = Find(h);
  if (!w) return 0;
  std::lock_guard lock(Global().mutex);
  return w->parent ? static_cast<int>(w->id) : 0;
}

// Decides by the style bits. A window with neither WS_CHILD nor WS_POPUP gives null even if it has
// an owner, which GetWindow with GW_OWNER would return.
HWND WINAPI GetParent(HWND h) {
  auto w = Find(h);
  if (!w) return nullptr;
  std::lock_guard lock(Global().mutex);
  if (w->style & WS_CHILD) return w->parent;
  if (w->style & WS_POPUP) return w->owner;
  return nullptr;
}

// Returns the former parent, or the desktop for a window that was top-level. The style bits are
// left as they are.
HWND WINAPI SetParent(HWND child, HWND newParent) {
  auto w = Find(child);
  if (!w) return nullptr;
  if (newParent == Desktop()) newParent = nullptr;
  // A window may not go under itself or its own descendant. That would close a loop, and the walks
  // that climb parents would never end.
  if (newParent && (!Find(newParent) || newParent == child || IsDescendant(child, newParent))) {
    // For an unknown handle Find has already set the error, which must not be overwritten.
    if (IsWindow(newParent)) SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  State& s = Global();
  HWND old;
  {
    std::lock_guard lock(s.mutex);
    old = w->parent ? w->parent : Desktop();
    // The order matters: leave the old list, change the parent, then join the new list, all under
    // one lock.
    Unlink(s, w);
    w->parent = newParent;
    if (newParent) w->owner = nullptr;
    LinkChild(s, w);
    if (newParent) {
      // The child goes on top of its new siblings.
      auto p = Peek(newParent);
      // LinkChild has just put the child at the end, so removing the last entry removes exactly
      // that one before it goes to the front.
      p->children.pop_back();
      p->children.insert(p->children.begin(), child);
    }
  }
  return old;
}

HWND WINAPI GetWindow(HWND h, UINT cmd) {
  auto w = Find(h);
  if (!w) return nullptr;
  State& s = Global();
  std::lock_guard lock(s.mutex);
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (cmd == GW_OWNER) return w->owner;
  // Gives the topmost owned window that is both visible and enabled.
  if (cmd == GW_ENABLEDPOPUP) {
    for (HWND t : s.topLevel)
      if (auto o = Peek(t); o && o->owner == h && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return t;
    return nullptr;
  }
  // Sibling lists run from top to bottom, so next means further down and previous further up, with
  // null at either end.
  const std::vector<HWND>* list = &s.topLevel;
  std::shared_ptr<Window> p;
  if (w->parent) {
    p = Peek(w->parent);
    list = &p->children;
  }
  auto it = std::find(list->begin(), list->end(), h);
  if (it == list->end()) return nullptr;
  switch (cmd) {
    case GW_HWNDFIRST: return list->front();
    case GW_HWNDLAST: return list->back();
    case GW_HWNDNEXT: return it + 1 == list->end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == list->begin() ? nullptr : *(it - 1);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

// For a button in a dialog owned by a frame window, GA_PARENT and GA_ROOT give the dialog, while
// GA_ROOTOWNER goes on through the owner to the frame.
HWND WINAPI GetAncestor(HWND h, UINT flags) {
  auto w = Find(h);
  if (!w) return nullptr;
  std::lock_guard lock(Global().mutex);
  switch (flags) {
    case GA_PARENT: return w->parent ? w->parent : Desktop();
    case GA_ROOT:
      while (w->parent) w = Peek(w->parent);
      return w->hwnd;
    case GA_ROOTOWNER:
      for (;;) {
        while (w->parent) w = Peek(w->parent);
        auto o = w->owner ? Peek(w->owner) : nullptr;
        if (!o) return w->hwnd;
        w = o;
      }
    default: return nullptr;
  }
}

HWND WINAPI GetTopWindow(HWND h) {
  auto list = ChildrenOf(h);
  return list.empty() ? nullptr : list.front();
}

HWND WINAPI GetDesktopWindow() { return Desktop(); }

// Collects the whole tree before the first callback, each window ahead of its children. A null or
// desktop parent covers the top-level windows and everything under them.
BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC fn, LPARAM lp) {
  if (!fn) return FALSE;
  std::vector<HWND> all;
  std::function<void(HWND)> walk = [&](HWND p) {
    for (HWND c : ChildrenOf(p)) {
      all.push_back(c);
      walk(c);
    }
  };
  if (parent && parent != Desktop()) walk(parent);
  else for (HWND t : ChildrenOf(nullptr)) { all.push_back(t); walk(t); }
  // Callbacks may destroy windows still on the list, so each handle is checked just before use. A
  // callback returning zero stops the loop, yet the result remains TRUE.
  for (HWND c : all)
    if (IsWindow(c) && !fn(c, lp)) break;
  return TRUE;
}

BOOL WINAPI EnumWindows(WNDENUMPROC fn, LPARAM lp) {
  if (!fn) return FALSE;
  for (HWND t : ChildrenOf(nullptr)) {
    auto w = Peek(t);
    if (w && !w->messageOnly && !fn(t, lp)) break;
  }
  return TRUE;
}

// FALSE means the thread had no top-level windows. Message-only ones count here, whereas
// EnumWindows skips them.
BOOL WINAPI EnumThreadWindows(DWORD thread, WNDENUMPROC fn, LPARAM lp) {
  if (!fn) return FALSE;
  bool any = false;
  for (HWND t : ChildrenOf(nullptr)) {
    auto w = Peek(t);
    if (!w || w->thread != thread) continue;
    any = true;
    if (!fn(t, lp)) break;
  }
  return any ? TRUE : FALSE;
}

// Searches this process in Z order, then other processes. A null class or title matches anything,
// and message-only windows are found only when HWND_MESSAGE is the parent.
HWND WINAPI FindWindowExW(HWND parent, HWND after, LPCWSTR cls, LPCWSTR title) {
  bool messageOnly = parent == HWND_MESSAGE;
  std::vector<HWND> list = ChildrenOf(messageOnly ? nullptr : parent);
  bool topLevel = !parent || parent == Desktop() || messageOnly;
  std::shared_ptr<Class> wanted;
  if (cls) {
    wanted = FindClass(cls);
    if (!wanted) {
      // The class may be another process's.
      if (topLevel && !after)
        if (HWND r = FindRemote(cls, title, messageOnly)) return r;
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
  }
  // Entries up to and including after are skipped. If after is not in the list, nothing local can
  // match.
  bool passed = after == nullptr;
  for (HWND h : list) {
    if (!passed) {
      passed = h == after;
      continue;
    }
    auto w = Peek(h);
    if (!w) continue;
    std::lock_guard lock(Global().mutex);
    if (!parent || parent == Desktop() || messageOnly)
      if (w->messageOnly != messageOnly) continue;
    if (wanted && w->cls != wanted) continue;
    if (title && plat::CompareOrdinal(w->text, title, true) != 0) continue;
    return h;
  }
  // Other processes are asked only when the search starts from the beginning, because after marks
  // a place in the local list.
  if (topLevel && !after)
    if (HWND r = FindRemote(cls, title, messageOnly)) return r;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

HWND WINAPI FindWindowW(LPCWSTR cls, LPCWSTR title) { return FindWindowExW(nullptr, nullptr, cls, title); }

// Sets the calling thread's focus, so the window must belong to that thread. Its root is activated
// first, then the old window loses the focus and the new one gains it. Null removes the focus.
HWND WINAPI SetFocus(HWND h) {
  auto q = CurrentQueue();
  HWND old = q->focus;
  if (h) {
    auto w = Find(h);
    if (!w) return nullptr;
    if (!SameThread(w)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    HWND root = GetAncestor(h, GA_ROOT);
    if (q->active != root) {
      Activate(root);
      // A WM_ACTIVATE handler may already have focused h, and a second WM_SETFOCUS must not
      // follow.
      if (q->focus == h) return old;
    }
  }
  if (h == q->focus) return old;
  // Read again, because handlers run by Activate may have moved the focus since the first read.
  old = q->focus;
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
  // The WM_KILLFOCUS handler may have destroyed h, and a dead handle must not be stored.
  if (h && !IsWindow(h)) return old;
  q->focus = h;
  if (h) SendMessageW(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND WINAPI GetFocus() { return CurrentQueue()->focus; }

HWND WINAPI SetActiveWindow(HWND h) {
  auto q = CurrentQueue();
  HWND old = q->active;
  if (h) {
    auto w = Find(h);
    if (!w) return nullptr;
    h = GetAncestor(h, GA_ROOT);
  }
  Activate(h);
  return old;
}

HWND WINAPI GetActiveWindow() { return CurrentQueue()->active; }

// The foreground window is one value for the whole process, while the active window belongs to a
// thread. Activation therefore follows only for a window of the calling thread.
BOOL WINAPI SetForegroundWindow(HWND h) {
  auto w = Find(h);
  if (!w) return FALSE;
  HWND root = GetAncestor(h, GA_ROOT);
  {
    std::lock_guard lock(Global().mutex);
    Global().foreground = root;
  }
  if (SameThread(w)) Activate(root);
  return TRUE;
}

HWND WINAPI GetForegroundWindow() {
  std::lock_guard lock(Global().mutex);
  HWND f = Global().foreground;
  return f && Peek(f) ? f : nullptr;
}

SHORT WINAPI GetKeyState(int key) {
  auto q = CurrentQueue();
  auto it = q->keys.find(key);
  // The high bit makes the result negative while the key is down, and 0 means it is up.
  return it != q->keys.end() && it->second ? static_cast<SHORT>(0x8000) : 0;
}

// Builds the full request, lets the window change it, stores the rectangle and Z order under the
// lock, then handles visibility, WM_WINDOWPOSCHANGED and repainting without it.
BOOL WINAPI SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
  auto w = Find(h);
  if (!w) return FALSE;
  WINDOWPOS wp{};
  RECT old;
  {
    std::lock_guard lock(Global().mutex);
    old = w->rect;
  }
  wp.hwnd = h;
  wp.hwndInsertAfter = after;
  // Parts that are not to change are filled with current values, so handlers get a complete
  // rectangle.
  wp.x = (flags & SWP_NOMOVE) ? old.left : x;
  wp.y = (flags & SWP_NOMOVE) ? old.top : y;
  wp.cx = (flags & SWP_NOSIZE) ? old.right - old.left : std::max(cx, 0);
  wp.cy = (flags & SWP_NOSIZE) ? old.bottom - old.top : std::max(cy, 0);
  wp.flags = flags;
  // The handler may edit wp, so the new rectangle and the Z order are taken from wp and not from
  // the arguments.
  if (!(flags & SWP_NOSENDCHANGING)) SendMessageW(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  State& s = Global();
  {
    std::lock_guard lock(s.mutex);
    w->rect = RECT{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
    if (!(wp.flags & SWP_NOZORDER)) {
      std::vector<HWND>* list = &s.topLevel;
      std::shared_ptr<Window> p;
      if (w->parent) {
        p = Peek(w->parent);
        list = &p->children;
      }
      HWND insertAfter = wp.hwndInsertAfter;
      if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
      // The window leaves the list before the insertion point is looked up. Moving A after C in A
      // B C gives B C, then B C A. A sibling that is not found puts the window on top.
      list->erase(std::remove(list->begin(), list->end(), h), list->end());
      if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        list->insert(list->begin(), h);
      } else if (insertAfter == HWND_BOTTOM) {
        list->push_back(h);
      } else {
        auto it = std::find(list->begin(), list->end(), insertAfter);
        list->insert(it == list->end() ? list->begin() : it + 1, h);
      }
    }
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(h, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
  RECT now{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
  constexpr UINT kNoClientSize = 0x0800, kNoClientMove = 0x1000;
  // These flags tell the receiver of WM_WINDOWPOSCHANGED that size or position stayed the same.
  // The size flag also decides below whether to repaint, so a pure move does not invalidate.
  if (now.right - now.left == old.right - old.left && now.bottom - now.top == old.bottom - old.top)
    wp.flags |= kNoClientSize;
  if (now.left == old.left && now.top == old.top) wp.flags |= kNoClientMove;
  SendMessageW(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  if (!(flags & SWP_NOREDRAW) && (!(wp.flags & kNoClientSize) || (flags & SWP_FRAMECHANGED))) InvalidateAll(h);
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND h, int x, int y, int width, int height, BOOL repaint) {
  // SWP_NOZORDER makes the null insert-after handle irrelevant.
  return SetWindowPos(h, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI GetWindowRect(HWND h, LPRECT r) {
  if (!r) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (h == Desktop()) {
    *r = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return TRUE;
  }
  auto w = Find(h);
  if (!w) return FALSE;
  POINT origin{0, 0};
  RECT rect;
  HWND parent;
  {
    std::lock_guard lock(Global().mutex);
    rect = w->rect;
    parent = w->parent;
  }
  // A child's rectangle is stored relative to its parent's client area, so that origin is added. A
  // top-level rectangle is already in screen coordinates.
  if (parent) origin = ClientOrigin(parent);
  *r = RECT{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND h, LPRECT r) {
  if (!r) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (h == Desktop()) return GetWindowRect(h, r);
  auto w = Find(h);
  if (!w) return FALSE;
  std::lock_guard lock(Global().mutex);
  RECT in = Insets(w->style, w->exStyle);
  r->left = r->top = 0;
  // A 640 by 480 window with a thick frame and caption has a client area of 624 by 442. A window
  // smaller than its frame gives 0, not a negative size.
  r->right = std::max<LONG>(0, w->rect.right - w->rect.left - in.left - in.right);
  r->bottom = std::max<LONG>(0, w->rect.bottom - w->rect.top - in.top - in.bottom);
  return TRUE;
}

// Goes the opposite way to GetClientRect. A client area of 0, 0, 400, 300 with a thick frame, a
// caption and no menu becomes -8, -30, 408, 308.
BOOL WINAPI AdjustWindowRectEx(LPRECT r, DWORD style, BOOL menu, DWORD exStyle) {
  if (!r) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECT in = Insets(style, exStyle);
  r->left -= in.left;
  r->top -= in.top + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
  r->right += in.right;
  r->bottom += in.bottom;
  return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT r, DWORD style, BOOL menu) { return AdjustWindowRectEx(r, style, menu, 0); }

BOOL WINAPI ClientToScreen(HWND h, LPPOINT pt) {
  if (!pt || (h != Desktop() && !Find(h))) return FALSE;
  POINT o = h == Desktop() ? POINT{0, 0} : ClientOrigin(h);
  pt->x += o.x;
  pt->y += o.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND h, LPPOINT pt) {
  if (!pt || (h != Desktop() && !Find(h))) return FALSE;
  POINT o = h == Desktop() ? POINT{0, 0} : ClientOrigin(h);
  pt->x -= o.x;
  pt->y -= o.y;
  return TRUE;
}

// Goes through screen coordinates by adding one origin and subtracting the other. Null and the
// desktop both stand for the screen.
int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
  if ((from && from != Desktop() && !Find(from)) || (to && to != Desktop() && !Find(to))) return 0;
  POINT a = from && from != Desktop() ? ClientOrigin(from) : POINT{0, 0};
  POINT b = to && to != Desktop() ? ClientOrigin(to) : POINT{0, 0};
  LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; pts && i < count; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  // Equal origins give a result of 0, the same as failure, so the cleared error marks success.
  SetLastError(ERROR_SUCCESS);
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL WINAPI SetRect(LPRECT r, int l, int t, int rr, int b) {
  if (!r) return FALSE;
  *r = RECT{l, t, rr, b};
  return TRUE;
}
BOOL WINAPI SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
BOOL WINAPI CopyRect(LPRECT d, const RECT* s) {
  if (!d || !s) return FALSE;
  *d = *s;
  return TRUE;
}
BOOL WINAPI IsRectEmpty(const RECT* r) { return !r || r->left >= r->right || r->top >= r->bottom; }
// The left and top edges belong to the rectangle and the right and bottom do not, so adjacent
// rectangles never share a point.
BOOL WINAPI PtInRect(const RECT* r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL WINAPI OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx; r->right += dx; r->top += dy; r->bottom += dy;
  return TRUE;
}
BOOL WINAPI InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx; r->right += dx; r->top -= dy; r->bottom += dy;
  return TRUE;
}
BOOL WINAPI IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // Built in a local, so d may be the same rectangle as a or b. Rectangles that only touch, such
  // as 0 to 10 and 10 to 20, have an empty intersection.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    SetRectEmpty(d);
    return FALSE;
  }
  *d = r;
  return TRUE;
}
BOOL WINAPI UnionRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // An empty rectangle is ignored, as its coordinates would otherwise stretch the union, for
  // instance to the origin.
  if (IsRectEmpty(a)) { *d = *b; return !IsRectEmpty(b); }
  if (IsRectEmpty(b)) { *d = *a; return TRUE; }
  *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
  return TRUE;
}
BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// Clips the area to the client, merges it into the pending update, wakes the owning queue, and
// passes it on to the visible children it overlaps. An area outside the client, or a hidden
// window, counts as success with nothing to do.
BOOL WINAPI InvalidateRect(HWND h, const RECT* r, BOOL erase) {
  auto w = Find(h);
  if (!w) return FALSE;
  RECT client;
  GetClientRect(h, &client);
  RECT add = client;
  if (r && !IntersectRect(&add, r, &client)) return TRUE;
  {
    std::lock_guard lock(Global().mutex);
    if (!(w->style & WS_VISIBLE)) return TRUE;
    // The update region is one bounding rectangle. Adding 50, 50, 60, 60 to 0, 0, 10, 10 gives 0,
    // 0, 60, 60.
    if (w->hasUpdate) UnionRect(&w->update, &w->update, &add);
    else w->update = add;
    w->hasUpdate = !IsRectEmpty(&w->update);
    // Once a request asks for erasing, later ones without it do not cancel that.
    w->erase = w->erase || erase;
  }
  if (auto q = QueueOfWindow(h)) {
    std::lock_guard lock(q->mutex);
    q->Wake();
  }
  // Without WS_CLIPCHILDREN the parent paints under its children, which then paint again on top.
  if (!(StyleOf(h) & WS_CLIPCHILDREN)) {
    for (HWND c : ChildrenOf(h)) {
      RECT cr;
      {
        auto cw = Peek(c);
        if (!cw) continue;
        std::lock_guard lock(Global().mutex);
        if (!(cw->style & WS_VISIBLE)) continue;
        cr = cw->rect;
      }
      RECT over;
      if (!IntersectRect(&over, &add, &cr)) continue;
      // Moves the overlap from the parent's client area to the child's window, then past the
      // child's frame. For a child at (20, 10) with a one-pixel border, 25, 15, 40, 40 becomes 5,
      // 5, 20, 30 and then 4, 4, 19, 29.
      OffsetRect(&over, -cr.left, -cr.top);
      RECT in = Insets(StyleOf(c), static_cast<DWORD>(GetWindowLongPtrW(c, GWL_EXSTYLE)));
      OffsetRect(&over, -in.left, -in.top);
      InvalidateRect(c, &over, erase);
    }
  }
  return TRUE;
}

// A null rectangle validates everything. One that leaves part of the update uncovered changes
// nothing.
BOOL WINAPI ValidateRect(HWND h, const RECT* r) {
  auto w = Find(h);
  if (!w) return FALSE;
  std::lock_guard lock(Global().mutex);
  // The region is kept as one rectangle: validating a part that covers it empties it.
  if (!r || (r->left <= w->update.left && r->top <= w->update.top && r->right >= w->update.right &&
             r->bottom >= w->update.bottom)) {
    w->hasUpdate = false;
    w->erase = false;
    w->update = RECT{};
  }
  return TRUE;
}

// Only reports: the pending update stays until it is validated.
BOOL WINAPI GetUpdateRect(HWND h, LPRECT r, BOOL) {
  auto w = Find(h);
  if (!w) return FALSE;
  std::lock_guard lock(Global().mutex);
  if (r) *r = w->hasUpdate ? w->update : RECT{};
  return w->hasUpdate ? TRUE : FALSE;
}

// Sends WM_PAINT directly without waiting for the message loop, and only if an update is pending.
// Children are visited afterwards even when this window has nothing to paint.
BOOL WINAPI UpdateWindow(HWND h) {
  auto w = Find(h);
  if (!w) return FALSE;
  bool has;
  {
    std::lock_guard lock(Global().mutex);
    // Read before the frame is painted, so the decision to send WM_PAINT rests on the state at
    // entry.
    has = w->hasUpdate;
  }
  if (!IsWindowVisible(h)) return TRUE;  // nothing of it shows
  PaintFrameIfDirty(h);
  if (has) SendMessageW(h, WM_PAINT, 0, 0);
  for (HWND c : ChildrenOf(h)) UpdateWindow(c);
  return TRUE;
}

}  // extern "C"

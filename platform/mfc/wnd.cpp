// CWnd: binding objects to windows, the window procedure of permanent windows, message routing
// with reflection to controls, and the window helpers.
#include <mutex>
#include <set>
#include <string>

#include "mfc/all.h"
#include "platform/mfc/internal.h"

namespace vxmfc {
namespace {

// Binds C++ objects to window handles and carries messages from AfxWndProc to an object's handlers
// and on to the default procedure. A process-wide table under one mutex holds the permanent
// objects and the replaced procedures; temporary wrappers, the object awaiting its handle and the
// current message are kept per thread. Creation binds an object on the window's first message, or
// by subclassing afterwards if the class has another procedure. WM_COMMAND and WM_NOTIFY are
// offered to the sending control's object before the parent's map. Destruction ends in
// FinishDestroy, which unmaps the handle before PostNcDestroy runs.
struct WindowTable {
  std::mutex mutex;
  std::unordered_map<HWND, CWnd*> permanent;
  std::unordered_map<HWND, WNDPROC> supers;
};
// Never destroyed: windows may still send messages while static objects go away.
WindowTable& Table() {
  static auto* t = new WindowTable;
  return *t;
}

}  // namespace

// One state per thread, so wrappers, the pending object and the current message need no lock.
ThreadState& Thread() {
  thread_local ThreadState t;
  return t;
}

// Drops this thread's temporary wrappers, so a pointer from FromHandle must not be kept past this
// call. Each wrapper lets go of its handle first, because its destructor must not destroy a window
// or object it merely borrowed. The containers are moved to locals, which leaves the thread's
// state usable while the wrappers die.
void DeleteTempMaps() {
  ThreadState& t = Thread();
  auto wnds = std::move(t.tempWnds);
  for (auto& [h, w] : wnds) w->m_hWnd = nullptr;
  auto typed = std::move(t.typedTempWnds);
  for (auto& w : typed) w->m_hWnd = nullptr;
  auto dcs = std::move(t.tempDCs);
  for (auto& [h, dc] : dcs) dc->Detach();
  auto objects = std::move(t.tempObjects);
  for (auto& o : objects) o->Detach();
  auto menus = std::move(t.tempMenus);
  for (auto& m : menus) m->Detach();
}

void MapWindow(HWND h, CWnd* w) {
  std::lock_guard lock(Table().mutex);
  Table().permanent[h] = w;
}

void UnmapWindow(HWND h) {
  std::lock_guard lock(Table().mutex);
  Table().permanent.erase(h);
}

// Finds permanent objects only; a window known just through a temporary wrapper gives null.
CWnd* LookupWindow(HWND h) {
  if (!h) return nullptr;
  std::lock_guard lock(Table().mutex);
  auto it = Table().permanent.find(h);
  return it == Table().permanent.end() ? nullptr : it->second;
}

// Keeps the replaced procedure by handle as well as in m_pfnSuper, so AfxWndProc can still forward
// messages once the object has been detached.
void RememberSuper(HWND h, WNDPROC proc) {
  std::lock_guard lock(Table().mutex);
  Table().supers[h] = proc;
}

WNDPROC SuperOf(HWND h) {
  std::lock_guard lock(Table().mutex);
  auto it = Table().supers.find(h);
  return it == Table().supers.end() ? nullptr : it->second;
}

void ForgetSuper(HWND h) {
  std::lock_guard lock(Table().mutex);
  Table().supers.erase(h);
}

}  // namespace vxmfc

using vxmfc::LookupWindow;
using vxmfc::Thread;

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

const CWnd CWnd::wndTop(HWND_TOP);
// These constants carry SetWindowPos placement values instead of real windows, for use as
// insertAfter.
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

// These entries let a parent without handlers of its own still pass colour and owner-draw messages
// to the control concerned.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
  ON_WM_CTLCOLOR()
  ON_WM_DRAWITEM()
  ON_WM_MEASUREITEM()
  ON_WM_DELETEITEM()
END_MESSAGE_MAP()

LRESULT CALLBACK AfxWndProc(HWND h, UINT message, WPARAM wp, LPARAM lp) {
  vxmfc::ThreadState& t = Thread();
  CWnd* w = LookupWindow(h);
  if (!w && t.pendingWnd && !t.pendingWnd->m_hWnd) {
    // The first message of a window the library is creating with one of its own classes.
    w = t.pendingWnd;
    // Cleared before the message is handled, so a window created from inside a handler cannot take
    // the same object.
    t.pendingWnd = nullptr;
    w->AttachPermanent(h);
  }
  if (!w) {
    // A window without an object can still have this procedure, for instance after Detach. Its
    // messages go to the procedure that was replaced, if one was recorded.
    WNDPROC super = vxmfc::SuperOf(h);
    return super ? CallWindowProcW(super, h, message, wp, lp) : DefWindowProcW(h, message, wp, lp);
  }
  // Default() reads the message back from here. Handlers can cause nested messages, so the outer
  // one is saved and restored.
  MSG current{h, message, wp, lp, 0, {0, 0}};
  const MSG* saved = t.currentMsg;
  t.currentMsg = &current;
  LRESULT r = w->WindowProc(message, wp, lp);
  t.currentMsg = saved;
  // Runs after the handlers, which still need m_hWnd during WM_NCDESTROY. The lookup is repeated
  // because a handler may have detached or deleted the object; w is compared as a pointer before
  // it is used.
  if (message == WM_NCDESTROY && LookupWindow(h) == w) w->FinishDestroy();
  return r;
}

// A permanent object takes its window with it; a temporary wrapper leaves the window alone.
// Derived parts are already gone here, so messages sent during the destruction reach CWnd's own
// virtual methods, not overrides.
CWnd::~CWnd() {
  if (!m_hWnd || temporary_) return;
  HWND h = m_hWnd;
  if (LookupWindow(h) == this) {
    if (::IsWindow(h)) ::DestroyWindow(h);
    // Still mapped if the handle was already dead or the window's messages bypass AfxWndProc;
    // otherwise FinishDestroy has removed the entries.
    if (LookupWindow(h) == this) {
      vxmfc::UnmapWindow(h);
      vxmfc::ForgetSuper(h);
    }
  }
  m_hWnd = nullptr;
}

// Keeps the binding one to one: it fails for a null handle, for an object that already has a
// window and for a window that already has a permanent object.
bool CWnd::AttachPermanent(HWND h) {
  if (!h || m_hWnd || LookupWindow(h)) return false;
  m_hWnd = h;
  vxmfc::MapWindow(h, this);
  return true;
}

// Unbinds the object from a window that is gone. PostNcDestroy must stay the last step, since an
// override may delete the object.
void CWnd::FinishDestroy() {
  HWND h = m_hWnd;
  vxmfc::UnmapWindow(h);
  vxmfc::ForgetSuper(h);
  m_hWnd = nullptr;
  m_pfnSuper = nullptr;
  if (CWinThread* thread = AfxGetThread(); thread && thread->m_pMainWnd == this) {
    // The main window of a thread running its message loop ends the loop.
    if (thread->inRun_) AfxPostQuitMessage(0);
    thread->m_pMainWnd = nullptr;
  }
  PostNcDestroy();
}

CWnd* CWnd::FromHandlePermanent(HWND h) { return LookupWindow(h); }

// Gives the permanent object if there is one, else this thread's temporary wrapper, which is
// reused for the same handle until DeleteTempMaps. Null or a handle that is no window gives null.
CWnd* CWnd::FromHandle(HWND h) {
  if (!h) return nullptr;
  if (CWnd* w = LookupWindow(h)) return w;
  if (!::IsWindow(h)) return nullptr;
  auto& temps = Thread().tempWnds;
  auto& slot = temps[h];
  if (!slot) {
    slot.reset(new CWnd(h));
  }
  return slot.get();
}

// Takes ownership of a wrapper of a derived type. Marking it temporary keeps its destructor from
// destroying the window. Nothing is looked up here, so two calls for one handle hold two wrappers.
CWnd* CWnd::AdoptTemporary(std::unique_ptr<CWnd> wrapper, HWND h) {
  wrapper->m_hWnd = h;
  wrapper->temporary_ = true;
  CWnd* p = wrapper.get();
  Thread().typedTempWnds.push_back(std::move(wrapper));
  return p;
}

// Maps the handle without changing the window's procedure, so messages reach the object only if
// that procedure already leads to AfxWndProc. SubclassWindow does both.
BOOL CWnd::Attach(HWND h) { return AttachPermanent(h) ? TRUE : FALSE; }

// Leaves the window alive, with its procedure and recorded super in place; UnsubclassWindow is the
// call that puts the old procedure back.
HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h && LookupWindow(h) == this) vxmfc::UnmapWindow(h);
  m_hWnd = nullptr;
  return h;
}

// The object is mapped before the procedure is swapped, so AfxWndProc finds it from the first
// message on. PreSubclassWindow runs between the two, with m_hWnd set but messages still going to
// the old procedure.
BOOL CWnd::SubclassWindow(HWND h) {
  if (!::IsWindow(h) || !AttachPermanent(h)) return FALSE;
  PreSubclassWindow();
  auto old = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // If the window already used AfxWndProc, the earlier recorded procedure is taken; keeping
  // AfxWndProc as its own super would recurse without end. With none recorded, DefWindowProc falls
  // back to the system's default.
  if (old == &AfxWndProc) old = vxmfc::SuperOf(h);
  m_pfnSuper = old;
  vxmfc::RememberSuper(h, old);
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (!parent) return FALSE;
  HWND h = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  return h ? SubclassWindow(h) : FALSE;
}

// A window of a library class has no m_pfnSuper, so it keeps AfxWndProc and is merely detached.
HWND CWnd::UnsubclassWindow() {
  HWND h = m_hWnd;
  if (!h) return nullptr;
  if (m_pfnSuper) ::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  vxmfc::ForgetSuper(h);
  return Detach();
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* context) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, LPVOID param) {
  // Turns the rectangle's edges into a size: left 10, top 20, right 110, bottom 70 gives 100 by 50
  // at (10, 20). The id travels in the menu parameter, which Windows reads as the control id for a
  // child window.
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
  if (m_hWnd) return FALSE;
  CREATESTRUCTW cs{param, AfxGetInstanceHandle(), idOrMenu, parent, height, width, y, x, static_cast<LONG>(style),
                   windowName, className, exStyle};
  // An override may change any field of cs or refuse the creation, so the values used below come
  // from cs and not from the parameters.
  if (!PreCreateWindow(cs)) return FALSE;
  if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS);
  vxmfc::ThreadState& t = Thread();
  CWnd* outer = t.pendingWnd;
  // CreateWindowExW sends messages before it returns the handle; this is how AfxWndProc knows
  // which object they belong to.
  t.pendingWnd = this;
  HWND h = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                             cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  // Still pending means no window took the object, as when creation fails early or the class has
  // its own procedure. The entry is removed so that a later, unrelated window cannot pick it up.
  if (t.pendingWnd == this) t.pendingWnd = outer;
  if (!h) return FALSE;
  // A window of a class that is not the library's gets its object once it exists.
  if (!m_hWnd) SubclassWindow(h);
  // False if the object lost its window again during creation or could not be bound to it.
  return m_hWnd == h;
}

BOOL CWnd::DestroyWindow() {
  HWND h = m_hWnd;
  if (!h) return FALSE;
  // Noted beforehand, because the object may delete itself in PostNcDestroy during the call. After
  // that, only locals and the pointer's value are used unless the lookup still finds the object.
  bool permanent = LookupWindow(h) == this;
  BOOL ok = ::DestroyWindow(h);
  // An attached window whose messages did not come through AfxWndProc is let go here.
  if (ok && permanent && LookupWindow(h) == this) FinishDestroy();
  else if (ok && !permanent) m_hWnd = nullptr;
  return ok;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
  LRESULT r = 0;
  if (!OnWndMsg(message, wp, lp, &r)) r = DefWindowProc(message, wp, lp);
  return r;
}

// Messages no handler took end here: a subclassed window's go to the procedure it had before,
// others to the system's default.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wp, LPARAM lp) {
  if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wp, lp);
  return ::DefWindowProcW(m_hWnd, message, wp, lp);
}

const MSG* CWnd::GetCurrentMessage() { return Thread().currentMsg; }

// Repeats the current message with its original parameters, so arguments changed by a handler have
// no effect on it. Outside a message it returns 0.
LRESULT CWnd::Default() {
  const MSG* m = GetCurrentMessage();
  return m ? DefWindowProc(m->message, m->wParam, m->lParam) : 0;
}

// TRUE means handled, with *result as the answer; FALSE sends WindowProc on to DefWindowProc.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (message) {
    case WM_COMMAND:
      if (!OnCommand(wp, lp)) return FALSE;
      *result = 0;
      return TRUE;
    case WM_NOTIFY: {
      LRESULT r = 0;
      if (!OnNotify(wp, lp, &r)) return FALSE;
      *result = r;
      return TRUE;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      // All seven colour messages share one map entry; the real message goes along as the last
      // argument.
      return DispatchMapped(vxmfc::kCtlColorAny, 0, 0, wp, lp, result, message) ? TRUE : FALSE;
    default: return DispatchMapped(message, 0, 0, wp, lp, result) ? TRUE : FALSE;
  }
}

BOOL CWnd::OnCommand(WPARAM wp, LPARAM lp) {
  // The low word is the id and the high word the notification code: 0x030003E9 is code 0x300 from
  // control 1001. A control's window comes in lp, which is null for menus and accelerators.
  UINT id = LOWORD(wp);
  int code = HIWORD(wp);
  auto control = reinterpret_cast<HWND>(lp);
  if (control) {
    LRESULT r = 0;
    if (ReflectToChild(control, WM_COMMAND, wp, lp, &r)) return TRUE;
  } else {
    code = 0;  // menu items and accelerators are commands alike
  }
  return OnCmdMsg(id, code);
}

BOOL CWnd::OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lp);
  if (!header) return FALSE;
  // The control's own object goes first; the parent's map is searched by code and id only if that
  // object declines.
  if (header->hwndFrom && ReflectToChild(header->hwndFrom, WM_NOTIFY, wp, lp, result)) return TRUE;
  return DispatchMapped(WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom), wp, lp, result) ? TRUE : FALSE;
}

// Controls without a permanent object decline, which leaves the message to the parent.
BOOL CWnd::ReflectToChild(HWND child, UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
  CWnd* w = LookupWindow(child);
  return w ? w->OnChildNotify(message, wp, lp, result) : FALSE;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
  return ReflectChildNotify(message, wp, lp, result);
}

// Adding kReflectBase keeps a reflected message apart from the same message sent to the control
// for its own children. The id is passed as 0, since the control is itself the sender.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
  using vxmfc::kReflectBase;
  switch (message) {
    case WM_COMMAND:
      return DispatchMapped(kReflectBase + WM_COMMAND, HIWORD(wp), 0, wp, lp, result) ? TRUE : FALSE;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lp);
      return header && DispatchMapped(kReflectBase + WM_NOTIFY, header->code, 0, wp, lp, result) ? TRUE : FALSE;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return DispatchMapped(kReflectBase + vxmfc::kCtlColorAny, 0, 0, wp, lp, result, message) ? TRUE : FALSE;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
      return DispatchMapped(kReflectBase + message, 0, 0, wp, lp, result) ? TRUE : FALSE;
    default: return FALSE;
  }
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// Offers the message to the target window and then to each parent up to and including stop, until
// one takes it. Windows without a permanent object are passed over; a null stop climbs to the top.
BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
  for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
    CWnd* w = LookupWindow(h);
    if (w && w->PreTranslateMessage(msg)) return TRUE;
    if (h == stop) break;
  }
  return FALSE;
}

// ---- Default handlers ----

int CWnd::OnCreate(LPCREATESTRUCTW) { return static_cast<int>(Default()); }
// The default handlers ignore their arguments and let Default() repeat the message being handled,
// so they are meaningful only while one is being dispatched.
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnTimer(UINT_PTR) { Default(); }

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* wnd, UINT) {
  const MSG* m = GetCurrentMessage();
  LRESULT r = 0;
  // The brush returned by the control's handler becomes the answer; without one the default
  // procedure chooses.
  if (wnd && m && ReflectToChild(wnd->m_hWnd, m->message, m->wParam, m->lParam, &r)) return reinterpret_cast<HBRUSH>(r);
  return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnDrawItem(int id, LPDRAWITEMSTRUCT dis) {
  LRESULT r = 0;
  // For a menu item hwndItem holds a menu handle, not a window, so there is no control to reflect
  // to.
  if (dis && dis->CtlType != ODT_MENU &&
      ReflectToChild(dis->hwndItem, WM_DRAWITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(dis), &r))
    return;
  Default();
}

void CWnd::OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis) {
  LRESULT r = 0;
  if (mis && mis->CtlType != ODT_MENU) {
    // This structure carries no window handle, so the control is found by its id.
    HWND control = ::GetDlgItem(m_hWnd, static_cast<int>(mis->CtlID));
    if (control && ReflectToChild(control, WM_MEASUREITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(mis), &r))
      return;
  }
  Default();
}

void CWnd::OnDeleteItem(int id, LPDELETEITEMSTRUCT dis) {
  LRESULT r = 0;
  if (dis && ReflectToChild(dis->hwndItem, WM_DELETEITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(dis), &r))
    return;
  Default();
}

void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnMouseLeave() { Default(); }
void CWnd::OnMouseHover(UINT, CPoint) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
BOOL CWnd::OnHelpInfo(struct HELPINFO*) { return static_cast<BOOL>(Default()); }
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
BOOL CWnd::OnDeviceChange(UINT, DWORD_PTR) { return static_cast<BOOL>(Default()); }
void CWnd::OnExitSizeMove() { Default(); }
void CWnd::OnSettingChange(UINT, LPCWSTR) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnWindowPosChanged(WINDOWPOS*) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }

// ---- Helpers ----

void CWnd::GetWindowText(CString& text) const {
  int n = ::GetWindowTextLengthW(m_hWnd);
  if (n <= 0) {
    text.Empty();
    return;
  }
  // The size counts the terminator: a text of 3 characters needs 4. The count actually copied sets
  // the final length, as it may be less than announced.
  int got = ::GetWindowTextW(m_hWnd, text.GetBuffer(n), n + 1);
  text.ReleaseBuffer(got);
}

int CWnd::GetDlgItemText(int id, CString& text) const {
  HWND control = ::GetDlgItem(m_hWnd, id);
  // Emptied before the check, so a missing control yields an empty text and 0.
  text.Empty();
  if (!control) return 0;
  CWnd* w = FromHandle(control);
  w->GetWindowText(text);
  return text.GetLength();
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
  DWORD old = GetStyle();
  // Removal comes first, so a bit in both masks ends up set: 5 with remove 4 and add 2 gives 3.
  // FALSE means that nothing changed.
  DWORD now = (old & ~remove) | add;
  if (old == now) return FALSE;
  ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(now));
  // Windows caches frame data, so some style changes show only after a call with SWP_FRAMECHANGED;
  // position, size and order are kept.
  if (swpFlags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
  DWORD old = GetExStyle();
  DWORD now = (old & ~remove) | add;
  if (old == now) return FALSE;
  ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(now));
  if (swpFlags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
  return TRUE;
}

int CWnd::SetDlgCtrlID(int id) { return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWLP_ID, id)); }

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  // A null insertAfter equals HWND_TOP and raises the window unless flags contain SWP_NOZORDER.
  return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}

// The rectangle is converted as two points, its top left and bottom right corners.
void CWnd::ClientToScreen(LPRECT r) const {
  ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(r), 2);
}

void CWnd::ScreenToClient(LPRECT r) const {
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(r), 2);
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
  RECT me, area;
  ::GetWindowRect(m_hWnd, &me);
  HWND around = alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
  // A child is centred in its parent, even if an alternate owner was given.
  if (GetStyle() & WS_CHILD) around = ::GetParent(m_hWnd);
  if (around) {
    ::GetWindowRect(around, &area);
  } else {
    area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  int w = me.right - me.left, h = me.bottom - me.top;
  // A 400 by 300 window on a 1920 by 1080 area lands at (760, 390). These are screen coordinates,
  // while a child is placed relative to its parent's client area, hence the conversion below.
  POINT p{(area.left + area.right - w) / 2, (area.top + area.bottom - h) / 2};
  if (GetStyle() & WS_CHILD) ::ScreenToClient(::GetParent(m_hWnd), &p);
  ::SetWindowPos(m_hWnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window uses the font without owning it, so the font must outlive that use. Null selects the
// system font.
void CWnd::SetFont(CFont* font, BOOL redraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}

CFont* CWnd::GetFont() const {
  auto f = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  return f ? CFont::FromHandle(f) : nullptr;
}

// Both ends of the id range are included; 0 means that none is checked.
int CWnd::GetCheckedRadioButton(int first, int last) const {
  for (int id = first; id <= last; ++id)
    if (::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) return id;
  return 0;
}

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type) {
  return ::MessageBoxW(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

// Each successful call needs a ReleaseDC on the same window.
CDC* CWnd::GetDC() {
  HDC dc = ::GetDC(m_hWnd);
  return dc ? CDC::FromHandle(dc) : nullptr;
}

int CWnd::ReleaseDC(CDC* dc) { return dc ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0; }

// ---- Window classes ----

LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  static std::mutex mutex;
  static auto* names = new std::set<std::u16string>;
  WCHAR name[96];
  wsprintfW(name, u"VxMfc:%p:%x:%p:%p:%p", static_cast<void*>(AfxGetInstanceHandle()), classStyle,
            static_cast<void*>(cursor), static_cast<void*>(background), static_cast<void*>(icon));
  // Held through registration, so two threads asking for the same class cannot both try to
  // register it.
  std::lock_guard lock(mutex);
  auto it = names->find(name);
  if (it != names->end()) return it->c_str();
  WNDCLASSW wc{};
  wc.style = classStyle;
  wc.lpfnWndProc = &AfxWndProc;
  wc.hInstance = AfxGetInstanceHandle();
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.hIcon = icon;
  wc.lpszClassName = name;
  WNDCLASSW existing;
  if (!::GetClassInfoW(wc.hInstance, name, &existing) && !::RegisterClassW(&wc)) return nullptr;
  return names->insert(name).first->c_str();
}

BOOL AfxRegisterClass(WNDCLASSW* wndClass) {
  if (!wndClass) return FALSE;
  WNDCLASSW existing;
  // An existing class of that name counts as success, even if its other fields differ from the
  // ones given.
  if (::GetClassInfoW(wndClass->hInstance, wndClass->lpszClassName, &existing)) return TRUE;
  return ::RegisterClassW(wndClass) != 0 ? TRUE : FALSE;
}

// CWnd: a C++ object bound to a window. A window made by the library, attached or subclassed is
// "permanent": its messages run through AfxWndProc into the object's WindowProc and message map.
// FromHandle wraps any other window in a temporary object that lives until the thread's message
// loop next goes idle.
#pragma once

#include <memory>

#include "mfc/object.h"
#include "mfc/string.h"
#include "mfc/types.h"

#ifndef WM_EXITSIZEMOVE
#define WM_EXITSIZEMOVE 0x0232
#endif
#ifndef CTLCOLOR_MSGBOX
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
#endif

class CDC;
class CFont;
class IUnknown;
class CDataExchange;

// The window procedure of every permanent window of this module.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

class CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)
 public:
  CWnd() = default;
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  // ---- Binding objects and windows ----
  // The permanent object of hWnd, else a temporary one (null for a null or dead handle).
  static CWnd* FromHandle(HWND hWnd);
  static CWnd* FromHandlePermanent(HWND hWnd);
  // hWnd as an object of wrapper class T (a class with no data of its own, such as CComboBox):
  // its permanent object when that is a T, else a temporary T.
  template <class T>
  static T* FromHandleAs(HWND hWnd) {
    if (!hWnd) return nullptr;
    if (T* p = dynamic_cast<T*>(FromHandlePermanent(hWnd))) return p;
    if (!::IsWindow(hWnd)) return nullptr;
    return static_cast<T*>(AdoptTemporary(std::make_unique<T>(), hWnd));
  }
  // The dialog item of that id as a T (see FromHandleAs).
  template <class T>
  T* GetDlgItemAs(int id) const {
    return FromHandleAs<T>(::GetDlgItem(m_hWnd, id));
  }
  // Binds the object to a window without taking its messages.
  BOOL Attach(HWND hWnd);
  HWND Detach();
  // Binds and takes the window's messages (its procedure becomes AfxWndProc; the old one is what
  // DefWindowProc calls). PreSubclassWindow runs first.
  BOOL SubclassWindow(HWND hWnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  // ---- Creation ----
  // className null: the library's own plain window class. The object receives the window's
  // messages from its first one when the class is one of the library's (AfxRegisterWndClass or
  // the default); a window of another class is subclassed once it exists.
  BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      void* context = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                        int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                UINT id, LPVOID param = nullptr);
  virtual BOOL DestroyWindow();

  // ---- ActiveX controls (mfc/ole.h) ----
  // A child window hosting the control of that class (its CLSID in braces or its ProgID), in
  // place; FALSE when the class cannot be made (AfxEnableControlContainer must have run).
  BOOL CreateControl(LPCWSTR classId, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // The control this window hosts (no reference of the caller's), or null.
  IUnknown* GetControlUnknown() const;
  // Calls the hosted control's IDispatch: paramInfo lists the arguments' kinds (VTS_*), which
  // follow as int, LPCWSTR or BOOL; the result (returnType VT_EMPTY, VT_I4, VT_BOOL or
  // VT_BSTR) goes to a LONG, BOOL or CString at result. The HRESULT of the call.
  HRESULT InvokeHelper(LONG dispId, WORD flags, WORD returnType, void* result, const BYTE* paramInfo, ...);

  // ---- Messages ----
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Runs PreTranslateMessage of each permanent window from msg's window up its parents, stopping
  // after hWndStop; TRUE when one of them took the message.
  static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* msg);
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
  }
  LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendDlgItemMessageW(m_hWnd, id, message, wParam, lParam);
  }

  // ---- Data exchange ----
  // FALSE when a field did not validate (its control then has the focus).
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  // ---- Window state ----
  void SetWindowText(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text); }
  int GetWindowText(LPWSTR buffer, int maxCount) const { return ::GetWindowTextW(m_hWnd, buffer, maxCount); }
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  int SetDlgCtrlID(int id);
  BOOL ShowWindow(int cmdShow) { return ::ShowWindow(m_hWnd, cmdShow); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(LPCRECT rect, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rect, erase); }
  void ValidateRect(LPCRECT rect) { ::ValidateRect(m_hWnd, rect); }
  void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
  void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }
  void MoveWindow(LPCRECT rect, BOOL repaint = TRUE) {
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
  }
  // insertAfter: a window, or one of wndTop, wndBottom, wndTopMost, wndNoTopMost.
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  static const CWnd wndTop;
  static const CWnd wndBottom;
  static const CWnd wndTopMost;
  static const CWnd wndNoTopMost;
  void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
  void ClientToScreen(LPRECT r) const;
  void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
  void ScreenToClient(LPRECT r) const;
  void CenterWindow(CWnd* alternateOwner = nullptr);
  void SetIcon(HICON icon, BOOL big) { SendMessage(WM_SETICON, big ? 1 : 0, reinterpret_cast<LPARAM>(icon)); }
  HICON GetIcon(BOOL big) const { return reinterpret_cast<HICON>(SendMessage(WM_GETICON, big ? 1 : 0, 0)); }
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CFont* GetFont() const;
  void SetRedraw(BOOL redraw = TRUE) { SendMessage(WM_SETREDRAW, redraw, 0); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
  static CWnd* WindowFromPoint(POINT point) { return FromHandle(::WindowFromPoint(point)); }
  // The window's system menu as a temporary menu object.
  class CMenu* GetSystemMenu(BOOL revert) const;

  // ---- Relatives ----
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd* GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
  CWnd* GetTopLevelParent() const { return FromHandle(::GetAncestor(m_hWnd, GA_ROOT)); }
  CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  void GetDlgItem(int id, HWND* result) const { *result = ::GetDlgItem(m_hWnd, id); }
  CWnd* GetWindow(UINT cmd) const { return FromHandle(::GetWindow(m_hWnd, cmd)); }
  CWnd* GetNextDlgGroupItem(CWnd* control, BOOL previous = FALSE) const {
    return FromHandle(::GetNextDlgGroupItem(m_hWnd, control ? control->m_hWnd : nullptr, previous));
  }
  CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const {
    return FromHandle(::GetNextDlgTabItem(m_hWnd, control ? control->m_hWnd : nullptr, previous));
  }
  CWnd* SetParent(CWnd* newParent) { return FromHandle(::SetParent(m_hWnd, newParent ? newParent->m_hWnd : nullptr)); }
  BOOL IsChild(const CWnd* wnd) const { return wnd && ::IsChild(m_hWnd, wnd->m_hWnd); }
  static CWnd* FindWindow(LPCWSTR className, LPCWSTR windowName) { return FromHandle(::FindWindowW(className, windowName)); }

  // ---- Focus and activation ----
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
  CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
  static CWnd* GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  static CWnd* GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }

  // ---- Dialog items ----
  void SetDlgItemText(int id, LPCWSTR text) { ::SetDlgItemTextW(m_hWnd, id, text); }
  int GetDlgItemText(int id, LPWSTR buffer, int maxCount) const {
    return static_cast<int>(::GetDlgItemTextW(m_hWnd, id, buffer, maxCount));
  }
  int GetDlgItemText(int id, CString& text) const;
  void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE) { ::SetDlgItemInt(m_hWnd, id, value, isSigned); }
  UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const {
    return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
  }
  void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
  UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
  void CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }
  // The checked button's id among first..last, 0 when none is checked.
  int GetCheckedRadioButton(int first, int last) const;

  // ---- Timers, message boxes, painting ----
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, elapse, proc); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  int MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = MB_OK);
  CDC* GetDC();
  int ReleaseDC(CDC* dc);

 protected:
  // The message that the thread's window procedure is running now, and its default handling.
  static const MSG* GetCurrentMessage();
  LRESULT Default();

  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A parent hands its control a message about it (WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*,
  // WM_DRAWITEM, WM_MEASUREITEM...); TRUE when the control took it, with its answer in *result.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Offers the current message to the permanent object of child; TRUE when it took it.
  static BOOL ReflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual void PreSubclassWindow() {}
  virtual BOOL PreCreateWindow(CREATESTRUCTW& cs) { return TRUE; }
  virtual void PostNcDestroy() {}
  virtual void DoDataExchange(CDataExchange* dx) {}

  // Handlers with the default processing; message maps of derived classes name their own.
  int OnCreate(LPCREATESTRUCTW cs);
  void OnDestroy();
  void OnNcDestroy();
  void OnClose();
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnTimer(UINT_PTR id);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
  void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
  void OnDeleteItem(int id, LPDELETEITEMSTRUCT dis);
  void OnSize(UINT type, int cx, int cy);
  void OnMove(int x, int y);
  void OnShowWindow(BOOL show, UINT status);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnRButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnMouseLeave();
  void OnMouseHover(UINT flags, CPoint point);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnKeyUp(UINT key, UINT repeat, UINT flags);
  void OnChar(UINT ch, UINT repeat, UINT flags);
  void OnSetFocus(CWnd* oldWnd);
  void OnKillFocus(CWnd* newWnd);
  void OnSysCommand(UINT id, LPARAM lParam);
  BOOL OnHelpInfo(struct HELPINFO* info);
  LRESULT OnNcHitTest(CPoint point);
  HCURSOR OnQueryDragIcon();
  BOOL OnDeviceChange(UINT eventType, DWORD_PTR data);
  void OnExitSizeMove();
  void OnSettingChange(UINT flags, LPCWSTR section);
  void OnContextMenu(CWnd* wnd, CPoint point);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  void OnWindowPosChanged(WINDOWPOS* pos);
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  void OnGetMinMaxInfo(MINMAXINFO* info);

  static const vxmfc::MsgMap* GetThisMessageMap();
  const vxmfc::MsgMap* GetMessageMap() const override;

  WNDPROC m_pfnSuper = nullptr;  // the procedure DefWindowProc passes messages on to

 private:
  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
  friend class CDialog;
  friend class CWinThread;
  explicit CWnd(HWND special) : m_hWnd(special), temporary_(true) {}
  static CWnd* AdoptTemporary(std::unique_ptr<CWnd> wrapper, HWND hWnd);
  bool AttachPermanent(HWND hWnd);
  void FinishDestroy();  // after WM_NCDESTROY: unbind, then PostNcDestroy
  bool temporary_ = false;
};

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers a window class of the library (its procedure AfxWndProc) and returns its name, valid
// for the life of the module; the same attributes give the same class.
LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            HICON icon = nullptr);
// Registers a class; a class of that name that already exists counts as success.
BOOL AfxRegisterClass(WNDCLASSW* wndClass);

#include "mfc/msgmap.h"

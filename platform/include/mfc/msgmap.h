// Message maps: the tables that route a window's messages to its class's handlers.
//
//   class CMyDlg : public CDialog { ... DECLARE_MESSAGE_MAP() };
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//     ON_WM_PAINT()
//     ON_BN_CLICKED(IDC_GO, &CMyDlg::OnGo)
//     ON_MESSAGE(WM_APP + 1, &CMyDlg::OnAppMessage)
//   END_MESSAGE_MAP()
//
// Handlers are named as pointers to members (&Class::Handler); the ON_WM_* entries call the handler
// of the fixed name (OnPaint, OnTimer...). A derived class's table is searched before its base's.
#pragma once

#include "mfc/object.h"

// Builds one static table for each class that has a map, turning raw window messages into calls of
// typed member functions. BEGIN_MESSAGE_MAP opens the table, the ON_ macros add entries with their
// own trailing commas, and END_MESSAGE_MAP closes it and links it to the base class's table. A
// lookup starts at the virtual GetMessageMap, and the chosen entry's function unpacks wParam and
// lParam, calls the handler, stores the answer in pResult and tells whether the message was
// handled. The _EX forms let the handler decide that last point. DECLARE_MESSAGE_MAP leaves the
// class in protected access, so members declared after it need their own specifier.
#define DECLARE_MESSAGE_MAP() \
 protected: \
  static const ::vxmfc::MsgMap* GetThisMessageMap(); \
  const ::vxmfc::MsgMap* GetMessageMap() const override;

// The entry functions are lambdas written inside a static member of theClass, which lets them call
// its protected and private handlers. They find the class through ThisClass, so entry macros work
// only between BEGIN and END. baseClass must have a message map itself.
#define BEGIN_MESSAGE_MAP(theClass, baseClass) \
  const ::vxmfc::MsgMap* theClass::GetMessageMap() const { return theClass::GetThisMessageMap(); } \
  const ::vxmfc::MsgMap* theClass::GetThisMessageMap() { \
    using ThisClass [[maybe_unused]] = theClass; \
    using TheBaseClass = baseClass; \
    static const ::vxmfc::MsgMapEntry vxEntries[] = {

// The all-zero entry with a null handler marks the end, so a map without entries is still valid.
// The base is linked by the address of its getter, not by a call, so its table is not built here.
#define END_MESSAGE_MAP() \
      {0, 0, 0, 0, nullptr, nullptr}}; \
    static const ::vxmfc::MsgMap vxMap{&TheBaseClass::GetThisMessageMap, vxEntries}; \
    return &vxMap; \
  }

// An entry whose handler body sees self (the object as ThisClass), message, wParam, lParam and
// pResult, and returns whether it handled the message.
#define VX_MSG_ENTRY(msg, code, first, last, registeredVar, ...) \
  {static_cast<UINT>(msg), static_cast<UINT>(code), static_cast<UINT>(first), static_cast<UINT>(last), registeredVar, \
   [](CCmdTarget* vxSelf, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) -> bool { \
     [[maybe_unused]] ThisClass* self = static_cast<ThisClass*>(vxSelf); \
     (void)message, (void)wParam, (void)lParam, (void)pResult; \
     __VA_ARGS__}},
// For messages with no notification code or control id, hence the zeros. The body is variadic, so
// it may contain commas.
#define VX_ON(msg, ...) VX_MSG_ENTRY(msg, 0, 0, 0, nullptr, __VA_ARGS__)
// The SHORT casts keep the sign. A low word of 0xFFF6 gives x = -10; without the cast it would be
// 65526. Negative values occur with a captured mouse or a monitor left of the primary one.
#define VX_PT() CPoint(static_cast<int>(static_cast<SHORT>(LOWORD(lParam))), static_cast<int>(static_cast<SHORT>(HIWORD(lParam))))

// ---- Commands and notifications ----
#define ON_COMMAND(id, memberFxn) \
  VX_MSG_ENTRY(WM_COMMAND, 0, id, id, nullptr, (self->*(memberFxn))(); *pResult = 0; return true;)
// The handler gets the command id and answers a BOOL: FALSE reports the command as not handled.
// pResult is not written here.
#define ON_COMMAND_EX(id, memberFxn) \
  VX_MSG_ENTRY(WM_COMMAND, 0, id, id, nullptr, return (self->*(memberFxn))(LOWORD(wParam)) != FALSE;)
// Both ends belong to the range, as an entry for one id stores it as first and last alike. The
// handler is told the actual id, since it serves several.
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
  VX_MSG_ENTRY(WM_COMMAND, 0, id, idLast, nullptr, (self->*(memberFxn))(LOWORD(wParam)); *pResult = 0; return true;)
#define ON_CONTROL(code, id, memberFxn) \
  VX_MSG_ENTRY(WM_COMMAND, code, id, id, nullptr, (self->*(memberFxn))(); *pResult = 0; return true;)
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn) \
  VX_MSG_ENTRY(WM_COMMAND, code, id, idLast, nullptr, (self->*(memberFxn))(LOWORD(wParam)); *pResult = 0; return true;)
// BN_CLICKED is 0, so this makes the same entry as ON_COMMAND with that id.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
// Buttons send their focus notifications only with the BS_NOTIFY style.
#define ON_BN_SETFOCUS(id, memberFxn) ON_CONTROL(BN_SETFOCUS, id, memberFxn)
#define ON_BN_KILLFOCUS(id, memberFxn) ON_CONTROL(BN_KILLFOCUS, id, memberFxn)
// Setting an edit's text from code can also raise this, so a handler that changes the text may be
// entered again.
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_MAXTEXT(id, memberFxn) ON_CONTROL(EN_MAXTEXT, id, memberFxn)
// Sent for the user's choice, not when code sets the selection. The edit part may still show the
// old text, so read the chosen list item instead.
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DBLCLK(id, memberFxn) ON_CONTROL(CBN_DBLCLK, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_EDITUPDATE(id, memberFxn) ON_CONTROL(CBN_EDITUPDATE, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_SELENDCANCEL(id, memberFxn) ON_CONTROL(CBN_SELENDCANCEL, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
// A static control needs the SS_NOTIFY style to send this.
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(STN_DBLCLK, id, memberFxn)

// void Handler(NMHDR*, LRESULT*); the _EX form's BOOL Handler(UINT id, NMHDR*, LRESULT*) says
// whether it handled the notification.
#define ON_NOTIFY(code, id, memberFxn) \
  VX_MSG_ENTRY(WM_NOTIFY, code, id, id, nullptr, *pResult = 0; \
               (self->*(memberFxn))(reinterpret_cast<NMHDR*>(lParam), pResult); return true;)
// The id comes from the notification header, because one handler serves the whole range.
#define ON_NOTIFY_RANGE(code, id, idLast, memberFxn) \
  VX_MSG_ENTRY(WM_NOTIFY, code, id, idLast, nullptr, *pResult = 0; \
               (self->*(memberFxn))(static_cast<UINT>(reinterpret_cast<NMHDR*>(lParam)->idFrom), \
                                    reinterpret_cast<NMHDR*>(lParam), pResult); return true;)
// The result is zeroed before the call so that the handler can overwrite it. Its BOOL says only
// whether the notification was handled.
#define ON_NOTIFY_EX(code, id, memberFxn) \
  VX_MSG_ENTRY(WM_NOTIFY, code, id, id, nullptr, *pResult = 0; \
               return (self->*(memberFxn))(static_cast<UINT>(reinterpret_cast<NMHDR*>(lParam)->idFrom), \
                                           reinterpret_cast<NMHDR*>(lParam), pResult) != FALSE;)

// ---- Messages a parent reflects back to its control ----
#define ON_CONTROL_REFLECT(code, memberFxn) \
  VX_MSG_ENTRY(::vxmfc::kReflectBase + WM_COMMAND, code, 0, 0, nullptr, (self->*(memberFxn))(); *pResult = 0; return true;)
// Adding kReflectBase keeps a control's own notification, sent back by its parent, apart from the
// ordinary WM_COMMAND of the control's children. The ids are 0 because the control itself is the
// sender.
#define ON_CONTROL_REFLECT_EX(code, memberFxn) \
  VX_MSG_ENTRY(::vxmfc::kReflectBase + WM_COMMAND, code, 0, 0, nullptr, *pResult = 0; return (self->*(memberFxn))() != FALSE;)
#define ON_NOTIFY_REFLECT(code, memberFxn) \
  VX_MSG_ENTRY(::vxmfc::kReflectBase + WM_NOTIFY, code, 0, 0, nullptr, *pResult = 0; \
               (self->*(memberFxn))(reinterpret_cast<NMHDR*>(lParam), pResult); return true;)
#define ON_NOTIFY_REFLECT_EX(code, memberFxn) \
  VX_MSG_ENTRY(::vxmfc::kReflectBase + WM_NOTIFY, code, 0, 0, nullptr, *pResult = 0; \
               return (self->*(memberFxn))(reinterpret_cast<NMHDR*>(lParam), pResult) != FALSE;)
// HBRUSH CtlColor(CDC*, UINT ctlColor); a null brush leaves the message to the parent.
#define ON_WM_CTLCOLOR_REFLECT() \
  VX_MSG_ENTRY(::vxmfc::kReflectBase + ::vxmfc::kCtlColorAny, 0, 0, 0, nullptr, \
               HBRUSH b = self->CtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wParam)), message - WM_CTLCOLORMSGBOX); \
               *pResult = reinterpret_cast<LRESULT>(b); return b != nullptr;)

// ---- Any message ----
// LRESULT Handler(WPARAM, LPARAM).
#define ON_MESSAGE(msg, memberFxn) VX_ON(msg, *pResult = (self->*(memberFxn))(wParam, lParam); return true;)
// The message's id is the value of a UINT variable (RegisterWindowMessage) when the map is used.
#define ON_REGISTERED_MESSAGE(idVariable, memberFxn) \
  VX_MSG_ENTRY(::vxmfc::kRegistered, 0, 0, 0, &(idVariable), *pResult = (self->*(memberFxn))(wParam, lParam); return true;)
// Thread messages of a CWinThread: void Handler(WPARAM, LPARAM).
#define ON_THREAD_MESSAGE(msg, memberFxn) VX_ON(msg, (self->*(memberFxn))(wParam, lParam); *pResult = 0; return true;)
// The entry stores the variable's address, so the variable must live as long as the static table,
// as a global does.
#define ON_REGISTERED_THREAD_MESSAGE(idVariable, memberFxn) \
  VX_MSG_ENTRY(::vxmfc::kRegistered, 0, 0, 0, &(idVariable), (self->*(memberFxn))(wParam, lParam); *pResult = 0; return true;)

// ---- Window messages with their handlers' fixed names ----
#define ON_WM_CREATE() VX_ON(WM_CREATE, *pResult = self->OnCreate(reinterpret_cast<LPCREATESTRUCTW>(lParam)); return true;)
#define ON_WM_DESTROY() VX_ON(WM_DESTROY, self->OnDestroy(); *pResult = 0; return true;)
#define ON_WM_NCDESTROY() VX_ON(WM_NCDESTROY, self->OnNcDestroy(); *pResult = 0; return true;)
// Counts as handled whatever OnClose does, so the handler decides whether the window really
// closes.
#define ON_WM_CLOSE() VX_ON(WM_CLOSE, self->OnClose(); *pResult = 0; return true;)
// OnPaint must validate the window, normally by constructing a CPaintDC; otherwise WM_PAINT keeps
// coming.
#define ON_WM_PAINT() VX_ON(WM_PAINT, self->OnPaint(); *pResult = 0; return true;)
#define ON_WM_ERASEBKGND() \
  VX_ON(WM_ERASEBKGND, *pResult = self->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam))); return true;)
#define ON_WM_TIMER() VX_ON(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(wParam)); *pResult = 0; return true;)
// One entry stands for the whole family of colour messages. The subtraction turns the message into
// a CTLCOLOR_ type: WM_CTLCOLORSTATIC 0x0138 - WM_CTLCOLORMSGBOX 0x0132 = 6, CTLCOLOR_STATIC. The
// system does not delete the returned brush, so the handler's class must keep it alive.
#define ON_WM_CTLCOLOR() \
  VX_ON(::vxmfc::kCtlColorAny, *pResult = reinterpret_cast<LRESULT>(self->OnCtlColor( \
            CDC::FromHandle(reinterpret_cast<HDC>(wParam)), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), \
            message - WM_CTLCOLORMSGBOX)); return true;)
#define ON_WM_DRAWITEM() \
  VX_ON(WM_DRAWITEM, self->OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); \
        *pResult = TRUE; return true;)
// Controls with a fixed item height ask for it while they are being created, so in a dialog this
// can run before OnInitDialog.
#define ON_WM_MEASUREITEM() \
  VX_ON(WM_MEASUREITEM, self->OnMeasureItem(static_cast<int>(wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)); \
        *pResult = TRUE; return true;)
#define ON_WM_DELETEITEM() \
  VX_ON(WM_DELETEITEM, self->OnDeleteItem(static_cast<int>(wParam), reinterpret_cast<LPDELETEITEMSTRUCT>(lParam)); \
        *pResult = TRUE; return true;)
#define ON_WM_SIZE() \
  VX_ON(WM_SIZE, self->OnSize(static_cast<UINT>(wParam), static_cast<SHORT>(LOWORD(lParam)), \
                              static_cast<SHORT>(HIWORD(lParam))); *pResult = 0; return true;)
#define ON_WM_MOVE() \
  VX_ON(WM_MOVE, self->OnMove(static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))); *pResult = 0; return true;)
#define ON_WM_SHOWWINDOW() \
  VX_ON(WM_SHOWWINDOW, self->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)); *pResult = 0; return true;)
// fn is pasted after self->, so the class must have a handler of exactly that name. The point is
// in client coordinates.
#define VX_ON_MOUSE(msg, fn) VX_ON(msg, self->fn(static_cast<UINT>(wParam), VX_PT()); *pResult = 0; return true;)
#define ON_WM_LBUTTONDOWN() VX_ON_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() VX_ON_MOUSE(WM_LBUTTONUP, OnLButtonUp)
// Replaces the second button-down of a double click, and needs a window class with CS_DBLCLKS.
#define ON_WM_LBUTTONDBLCLK() VX_ON_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() VX_ON_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() VX_ON_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MOUSEMOVE() VX_ON_MOUSE(WM_MOUSEMOVE, OnMouseMove)
// Hover and leave messages arrive only after a TrackMouseEvent request, which has to be renewed
// after each one.
#define ON_WM_MOUSEHOVER() VX_ON_MOUSE(WM_MOUSEHOVER, OnMouseHover)
#define ON_WM_MOUSELEAVE() VX_ON(WM_MOUSELEAVE, self->OnMouseLeave(); *pResult = 0; return true;)
// Splits lParam into repeat count and flags: 0x001E0001 gives count 1 and flags 0x001E, whose low
// byte is the scan code.
#define VX_ON_KEY(msg, fn) \
  VX_ON(msg, self->fn(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); *pResult = 0; return true;)
#define ON_WM_KEYDOWN() VX_ON_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() VX_ON_KEY(WM_KEYUP, OnKeyUp)
// Here the first argument is a character, not a virtual key code as in the two entries above.
#define ON_WM_CHAR() VX_ON_KEY(WM_CHAR, OnChar)
#define ON_WM_SETFOCUS() \
  VX_ON(WM_SETFOCUS, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); *pResult = 0; return true;)
#define ON_WM_KILLFOCUS() \
  VX_ON(WM_KILLFOCUS, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); *pResult = 0; return true;)
// wParam is passed unmasked although the system uses its low four bits, so handlers compare after
// & 0xFFF0: 0xF012 becomes 0xF010, SC_MOVE.
#define ON_WM_SYSCOMMAND() VX_ON(WM_SYSCOMMAND, self->OnSysCommand(static_cast<UINT>(wParam), lParam); *pResult = 0; return true;)
#define ON_WM_HELPINFO() VX_ON(WM_HELP, *pResult = self->OnHelpInfo(reinterpret_cast<struct HELPINFO*>(lParam)); return true;)
// Unlike the mouse button entries, the point is in screen coordinates.
#define ON_WM_NCHITTEST() VX_ON(WM_NCHITTEST, *pResult = self->OnNcHitTest(VX_PT()); return true;)
#define ON_WM_QUERYDRAGICON() VX_ON(WM_QUERYDRAGICON, *pResult = reinterpret_cast<LRESULT>(self->OnQueryDragIcon()); return true;)
#define ON_WM_DEVICECHANGE() \
  VX_ON(WM_DEVICECHANGE, *pResult = self->OnDeviceChange(static_cast<UINT>(wParam), static_cast<DWORD_PTR>(lParam)); return true;)
#define ON_WM_EXITSIZEMOVE() VX_ON(WM_EXITSIZEMOVE, self->OnExitSizeMove(); *pResult = 0; return true;)
#define ON_WM_SETTINGCHANGE() \
  VX_ON(WM_SETTINGCHANGE, self->OnSettingChange(static_cast<UINT>(wParam), reinterpret_cast<LPCWSTR>(lParam)); *pResult = 0; return true;)
// The point is in screen coordinates. A menu asked for by keyboard has lParam -1, which VX_PT
// turns into (-1, -1), so the handler must pick a position itself.
#define ON_WM_CONTEXTMENU() \
  VX_ON(WM_CONTEXTMENU, self->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), VX_PT()); *pResult = 0; return true;)
#define ON_WM_SETCURSOR() \
  VX_ON(WM_SETCURSOR, *pResult = self->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam), \
                                                   HIWORD(lParam)); return true;)
// WM_SIZE and WM_MOVE come from the default handling of this message, so a handler that skips it
// stops them.
#define ON_WM_WINDOWPOSCHANGED() \
  VX_ON(WM_WINDOWPOSCHANGED, self->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam)); *pResult = 0; return true;)
// The arguments are the activation state, the other window and the minimized flag; the first and
// last are the two halves of wParam.
#define ON_WM_ACTIVATE() \
  VX_ON(WM_ACTIVATE, self->OnActivate(LOWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), HIWORD(wParam)); \
        *pResult = 0; return true;)
// Can arrive before WM_CREATE, so the handler must not rely on child controls. It edits the given
// structure in place.
#define ON_WM_GETMINMAXINFO() \
  VX_ON(WM_GETMINMAXINFO, self->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)); *pResult = 0; return true;)

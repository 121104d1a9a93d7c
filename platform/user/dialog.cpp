// Dialogs: creation from templates, the dialog manager (DefDlgProc), modal loops, keyboard
// navigation and the dialog-item helpers.
#include <algorithm>
#include <cwchar>

#include "platform/user/template.h"
#include "platform/user/user_internal.h"
#include "win/gdi.h"
#include "plat/resources.h"
#include "win/kernel.h"

namespace plat::user {

// The state owns the font that CreateFromTemplate stores in it. It dies with the last shared_ptr,
// so a modal loop still holding the state keeps the font alive after the window is gone.
DialogState::~DialogState() {
  if (font) DeleteObject(font);
}

namespace {

// Fixed dialog base units: the 8-point dialog font at 96 dots per inch.
constexpr int kBaseX = 6;
constexpr int kBaseY = 13;

// Computes v * base / div to the nearest integer, with halves going away from zero. Negative
// values are mirrored because integer division truncates: Scale(7, 6, 4) is 10.5 and gives 11,
// Scale(-7, 6, 4) gives -11. The product is 64-bit so that large coordinates don't overflow it.
int Scale(int v, int base, int div) {
  long long n = static_cast<long long>(v) * base;
  return static_cast<int>(n >= 0 ? (n + div / 2) / div : -((-n + div / 2) / div));
}

// Null for an unknown window and for one that has no dialog state. The shared_ptr is copied under
// the lock, so the caller may keep using the state after the window is destroyed.
std::shared_ptr<DialogState> DialogOf(HWND h) {
  auto w = Peek(h);
  if (!w) return nullptr;
  std::lock_guard lock(Global().mutex);
  return w->dialog;
}

// Looks at the window's own style bits, not those of its parents. CreateFromTemplate depends on
// this when it looks for the first tab stop while the dialog itself is still hidden.
bool Usable(HWND h) {
  DWORD s = StyleOf(h);
  return (s & WS_VISIBLE) && !(s & WS_DISABLED);
}

// With a message the control can answer for that particular key; without one it reports its
// general kind.
LRESULT DlgCode(HWND h, const MSG* msg = nullptr) {
  return SendMessageW(h, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}

// Focus to a control as the dialog manager gives it: an edit gets its whole text selected.
void FocusControl(HWND dlg, HWND ctl) {
  if (!ctl) return;
  if (DlgCode(ctl) & DLGC_HASSETSEL) SendMessageW(ctl, EM_SETSEL, 0, -1);
  SetFocus(ctl);
}

HWND DefaultButton(HWND dlg) {
  for (HWND c : ChildrenOf(dlg))
    if (DlgCode(c) & DLGC_DEFPUSHBUTTON) return c;
  return nullptr;
}

// For these messages the procedure's return value is itself the answer, such as a brush or an item
// index, so DefDlgProcW passes it on instead of reading DWLP_MSGRESULT.
bool SelfManagedResult(UINT msg) {
  switch (msg) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG: return true;
    default: return false;
  }
}

// When the focus is outside the dialog, the handle saved earlier is kept, so a second deactivation
// doesn't erase it.
void SaveFocus(HWND dlg) {
  HWND f = GetFocus();
  if (f && IsDescendant(dlg, f))
    if (auto w = Peek(dlg)) {
      std::lock_guard lock(Global().mutex);
      w->savedFocus = f;
    }
}

void RestoreFocus(HWND dlg) {
  HWND saved = nullptr;
  if (auto w = Peek(dlg)) {
    std::lock_guard lock(Global().mutex);
    // Copied out so that the lock isn't held while FocusControl sends messages.
    saved = w->savedFocus;
  }
  // The saved control may have been destroyed or moved to another parent since; the first tab stop
  // stands in for it.
  if (!saved || !IsWindow(saved) || !IsDescendant(dlg, saved)) saved = GetNextDlgTabItem(dlg, nullptr, FALSE);
  if (saved) FocusControl(dlg, saved);
}

// Runs when the dialog procedure is absent or returned zero. Messages without dialog-specific
// handling end in DefWindowProcW.
LRESULT DialogDefault(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto state = DialogOf(h);
  switch (msg) {
    case WM_ACTIVATE:
      if (LOWORD(wp) == WA_INACTIVE) SaveFocus(h);
      else RestoreFocus(h);
      return 0;
    case WM_SETFOCUS: RestoreFocus(h); return 0;
    case WM_SHOWWINDOW:
      if (!wp) SaveFocus(h);
      return DefWindowProcW(h, msg, wp, lp);
    case DM_SETDEFID: {
      if (!state) return FALSE;
      HWND old = DefaultButton(h);
      HWND now = GetDlgItem(h, static_cast<int>(wp));
      // When the same button is named again it is not demoted first. It also doesn't report
      // DLGC_UNDEFPUSHBUTTON, so neither restyle happens.
      if (old && old != now) SendMessageW(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      if (now && (DlgCode(now) & DLGC_UNDEFPUSHBUTTON)) SendMessageW(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      // The id is kept even if no control has it; DM_GETDEFID then reports it in preference to
      // whichever button looks like the default.
      state->defId = static_cast<int>(wp);
      state->hasDefId = true;
      return TRUE;
    }
    case DM_GETDEFID: {
      if (!state) return 0;
      if (state->hasDefId) return MAKELRESULT(state->defId, DC_HASDEFID);
      if (HWND b = DefaultButton(h)) return MAKELRESULT(GetDlgCtrlID(b), DC_HASDEFID);
      // Zero has no DC_HASDEFID in its high word, which makes IsDialogMessageW fall back to IDOK.
      return 0;
    }
    case WM_NEXTDLGCTL: {
      HWND target;
      // A nonzero low word of lp means wp is the handle of the control to focus; otherwise wp is a
      // direction, nonzero for the previous tab stop.
      if (LOWORD(lp)) target = reinterpret_cast<HWND>(wp);
      else target = GetNextDlgTabItem(h, GetFocus(), wp ? TRUE : FALSE);
      if (target) FocusControl(h, target);
      return 0;
    }
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(h, IDCANCEL);
      SetLastError(ERROR_SUCCESS);
      // Closing becomes a Cancel command, and the dialog procedure has to end the dialog itself. A
      // disabled Cancel button blocks closing, a missing one doesn't.
      if (!cancel || IsWindowEnabled(cancel))
        PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_GETFONT: return state ? reinterpret_cast<LRESULT>(state->font) : 0;
    case WM_ERASEBKGND: {
      // A dialog erases with the brush its procedure (or the default) gives for WM_CTLCOLORDLG.
      auto dc = reinterpret_cast<HDC>(wp);
      auto brush = reinterpret_cast<HBRUSH>(SendMessageW(h, WM_CTLCOLORDLG, wp, reinterpret_cast<LPARAM>(h)));
      RECT rc;
      GetClientRect(h, &rc);
      // Zero reports the background as not erased, when there is no DC or no brush or the fill
      // failed.
      return dc && brush && FillRect(dc, &rc, brush) ? 1 : 0;
    }
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

// A leading 0xFFFF marks a window text that gives a resource by number instead of a string.
const WCHAR kOrdinalText[] = {0xFFFF, 0, 0};

// Builds in a fixed order: hidden window, state, font, controls, WM_INITDIALOG, then showing.
// Returns null if the window or a required control can't be made, or if the dialog is destroyed
// during WM_INITDIALOG.
HWND CreateFromTemplate(HINSTANCE inst, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param, bool modal) {
  bool child = (t.style & WS_CHILD) != 0;
  HWND owner = parent;
  // A popup is owned by a top-level window, so a child passed as parent is replaced by its root.
  if (!child && owner && IsWindow(owner)) owner = GetAncestor(owner, GA_ROOT);
  // The template gives the client size, and AdjustWindowRectEx adds the frame. A 100 by 50 unit
  // template has a client area of 150 by 81 pixels.
  RECT rc{0, 0, Scale(t.cx, kBaseX, 4), Scale(t.cy, kBaseY, 8)};
  AdjustWindowRectEx(&rc, t.style, FALSE, t.exStyle);
  int x = Scale(t.x, kBaseX, 4), y = Scale(t.y, kBaseY, 8);
  int width = rc.right - rc.left, height = rc.bottom - rc.top;
  if (t.style & DS_CENTER) {
    x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - 40 - height) / 2;
  } else if (!child && owner && !(t.style & DS_ABSALIGN)) {
    // A popup's position counts from the owner's client area, so it is moved to screen
    // coordinates. DS_ABSALIGN positions are screen coordinates already, and a child's stay
    // relative to its parent.
    POINT o{0, 0};
    ClientToScreen(owner, &o);
    x += o.x;
    y += o.y;
  }
  std::u16string cls = u"#32770";
  if (t.className.isOrdinal) {
    // 0x8002 is the one class ordinal accepted and keeps the default class; any other fails before
    // a window exists.
    if (t.className.ordinal != 0x8002) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
  } else if (!t.className.text.empty()) {
    cls = t.className.text;
  }
  // WS_VISIBLE is held back so that the dialog isn't seen half built; it is applied after
  // WM_INITDIALOG.
  HWND dlg = CreateWindowExW(t.exStyle, cls.c_str(), t.title.c_str(), t.style & ~WS_VISIBLE, x, y, width, height,
                             child ? parent : owner, nullptr, inst, nullptr);
  if (!dlg) return nullptr;
  {
    auto w = Peek(dlg);
    std::lock_guard lock(Global().mutex);
    // Attached before the font and controls, so that messages sent while they are made find the
    // state.
    w->dialog = std::make_shared<DialogState>();
    w->dialog->proc = proc;
    w->dialog->modal = modal;
  }
  // The template's font, which the dialog and each control are told of as they are made.
  HFONT font = nullptr;
  if ((t.style & DS_SETFONT) && !t.face.empty()) {
    LOGFONTW lf{};
    // Points to pixels at 96 dots per inch, rounded: 8 points give (768 + 36) / 72 = 11. The
    // negative sign asks for character height rather than cell height.
    lf.lfHeight = -static_cast<LONG>((t.pointSize * 96 + 36) / 72);
    lf.lfWeight = t.weight ? t.weight : FW_NORMAL;
    lf.lfItalic = t.italic;
    lf.lfCharSet = t.charset;
    // Longer names are cut, and the last element stays zero as the terminator.
    for (std::size_t i = 0; i < t.face.size() && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = t.face[i];
    font = CreateFontIndirectW(&lf);
    if (auto w = Peek(dlg)) {
      std::lock_guard lock(Global().mutex);
      if (w->dialog) w->dialog->font = font;
    }
    SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  // Only a class that reserves these extra bytes has the procedure slot. DefDlgProcW makes the
  // same test before reading it.
  if (GetClassLongPtrW(dlg, GCL_CBWNDEXTRA) >= DLGWINDOWEXTRA)
    SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  for (const DialogItem& item : t.items) {
    // The edges are scaled, not the width, so items that touch in dialog units also touch in
    // pixels. An item at 5 that is 5 wide runs from 8 to 15, which is 7 pixels, though 5 units
    // alone scale to 8.
    RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
    MapDialogRect(dlg, &r);
    WCHAR ordinal[3] = {kOrdinalText[0], 0, 0};
    LPCWSTR text = item.text.text.c_str();
    if (item.text.isOrdinal) {
      ordinal[1] = item.text.ordinal;
      text = ordinal;
    }
    HWND c = CreateWindowExW(item.exStyle | WS_EX_NOPARENTNOTIFY, item.className.c_str(), text,
                             item.style | WS_CHILD, r.left, r.top, r.right - r.left, r.bottom - r.top, dlg,
                             reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(item.id)), inst,
                             item.creationData.empty() ? nullptr : const_cast<BYTE*>(item.creationData.data()));
    if (c && font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // One failed control fails the whole dialog unless DS_NOFAILCREATE is set. The error is saved
    // first because DestroyWindow may change it.
    if (!c && !(t.style & DS_NOFAILCREATE)) {
      DWORD e = GetLastError();
      DestroyWindow(dlg);
      SetLastError(e);
      return nullptr;
    }
  }
  HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
  if (SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(dlg)) {
    // The dialog asked the manager to give the focus to the control it was told about.
    if (first && IsWindow(first)) FocusControl(dlg, first);
  }
  if (!IsWindow(dlg)) return nullptr;
  auto st = DialogOf(dlg);
  // A dialog ended during WM_INITDIALOG is still returned but never shown, so RunModal can collect
  // its result.
  if ((t.style & WS_VISIBLE) && !(st && st->ended)) ShowWindow(dlg, SW_SHOWNORMAL);
  return dlg;
}

std::optional<DialogTemplate> TemplateFromResource(HINSTANCE inst, LPCWSTR name) {
  auto bytes = plat::FindResourceBytes(inst, RT_DIALOG, name);
  if (!bytes) return std::nullopt;
  auto t = ReadDialogTemplate(bytes->data, bytes->size);
  if (!t) SetLastError(ERROR_INVALID_DATA);
  return t;
}

// Returns -1 when there is no template or creation fails, otherwise the result stored in the
// dialog state, normally by EndDialog.
INT_PTR RunModal(HINSTANCE inst, const std::optional<DialogTemplate>& t, HWND parent, DLGPROC proc, LPARAM param) {
  if (!t) return -1;
  HWND owner = parent && IsWindow(parent) ? GetAncestor(parent, GA_ROOT) : nullptr;
  bool disabled = false;
  // The flag records that this call disabled the owner, so the code below re-enables it only in
  // that case.
  if (owner && IsWindowEnabled(owner) && !(t->style & WS_CHILD)) {
    EnableWindow(owner, FALSE);
    disabled = true;
  }
  HWND dlg = CreateFromTemplate(inst, *t, parent, proc, param, true);
  if (!dlg) {
    if (disabled) EnableWindow(owner, TRUE);
    return -1;
  }
  // Holding the state keeps ended and result readable even if a handler destroys the window inside
  // the loop.
  auto state = DialogOf(dlg);
  if (!state->ended && !IsWindowVisible(dlg)) ShowWindow(dlg, SW_SHOWNORMAL);
  while (!state->ended && IsWindow(dlg)) {
    MSG m;
    if (!NextMessage(&m, nullptr, 0, 0, PM_REMOVE, true, [&] { return state->ended || !IsWindow(dlg); })) break;
    if (m.message == WM_QUIT) {
      // Posted again so that the outer message loop also sees the quit; this dialog is then
      // destroyed below.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (!IsDialogMessageW(dlg, &m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  // Done before the dialog is destroyed, because a disabled owner couldn't take the activation and
  // another window would get it.
  if (disabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  INT_PTR result = state->result;
  if (IsWindow(dlg)) DestroyWindow(dlg);
  if (owner && IsWindow(owner) && GetActiveWindow() == nullptr) SetActiveWindow(owner);
  return result;
}

// Tab and group navigation both take their order from here, so a change affects both.
std::vector<HWND> TabOrder(HWND dlg) { return ChildrenOf(dlg); }

}  // namespace
}  // namespace plat::user

using namespace plat::user;

extern "C" {

// The dialog is modeless: the caller's message loop must pass messages to IsDialogMessageW for
// keyboard navigation to work.
HWND WINAPI CreateDialogIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc, LPARAM param) {
  // A template in memory carries no size; it is read as far as its own fields reach.
  auto t = ReadDialogTemplate(tmpl, SIZE_MAX / 2);
  if (!t) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return CreateFromTemplate(inst, *t, parent, proc, param, false);
}

HWND WINAPI CreateDialogParamW(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  auto t = TemplateFromResource(inst, name);
  if (!t) return nullptr;
  return CreateFromTemplate(inst, *t, parent, proc, param, false);
}

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc, LPARAM param) {
  auto t = ReadDialogTemplate(tmpl, SIZE_MAX / 2);
  if (!t) SetLastError(ERROR_INVALID_DATA);
  return RunModal(inst, t, parent, proc, param);
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  return RunModal(inst, TemplateFromResource(inst, name), parent, proc, param);
}

// Marks and hides the dialog but doesn't destroy it. For a modal one, RunModal sees the mark,
// leaves its loop and destroys the window.
BOOL WINAPI EndDialog(HWND dlg, INT_PTR result) {
  auto w = Find(dlg);
  if (!w) return FALSE;
  auto state = DialogOf(dlg);
  if (!state) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  state->ended = true;
  state->result = result;
  if (state->modal) {
    // The owner is enabled before the dialog is hidden, so that it can receive the activation.
    HWND owner = GetWindow(dlg, GW_OWNER);
    if (owner) EnableWindow(owner, TRUE);
  }
  ShowWindow(dlg, SW_HIDE);
  // Wakes the modal loop when another thread ended the dialog.
  PostMessageW(dlg, WM_NULL, 0, 0);
  return TRUE;
}

// The dialog procedure sees each message first; a zero return means it did not handle it, and
// DialogDefault takes over.
LRESULT WINAPI DefDlgProcW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  DLGPROC proc = nullptr;
  if (auto st = DialogOf(h)) proc = st->proc;
  bool hasLongs = GetClassLongPtrW(h, GCL_CBWNDEXTRA) >= DLGWINDOWEXTRA;
  if (hasLongs) {
    // The window slot takes precedence over the stored procedure, so a program can replace it with
    // SetWindowLongPtrW. The result slot is cleared so that an earlier answer isn't returned.
    proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(h, DWLP_DLGPROC));
    SetWindowLongPtrW(h, DWLP_MSGRESULT, 0);
  }
  INT_PTR r = proc ? proc(h, msg, wp, lp) : 0;
  // The procedure may have destroyed the window, and then its slots can't be read.
  if (!IsWindow(h)) return r;
  if (r) {
    if (SelfManagedResult(msg) || !hasLongs) return r;
    return GetWindowLongPtrW(h, DWLP_MSGRESULT);
  }
  return DialogDefault(h, msg, wp, lp);
}

// TRUE means the message is dealt with, including by dispatching it here, so the caller must not
// dispatch it again. FALSE is for messages of windows outside the dialog.
BOOL WINAPI IsDialogMessageW(HWND dlg, LPMSG msg) {
  if (!msg || !IsWindow(dlg)) return FALSE;
  if (msg->hwnd != dlg && !IsDescendant(dlg, msg->hwnd)) return FALSE;
  HWND target = msg->hwnd;
  if (msg->message == WM_KEYDOWN) {
    // The control is asked first. If it wants the key, the code falls through to the normal
    // translation and dispatch at the end.
    LRESULT code = DlgCode(target, msg);
    if (!(code & DLGC_WANTMESSAGE)) {
      HWND focus = GetFocus();
      switch (msg->wParam) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          SendMessageW(dlg, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0 ? 1 : 0, 0);
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
          HWND next = GetNextDlgGroupItem(dlg, focus, back ? TRUE : FALSE);
          if (next && next != focus) {
            SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
            // An arrow key both moves to an automatic radio button and selects it; other controls
            // only get the focus.
            if ((DlgCode(next) & DLGC_RADIOBUTTON) &&
                (StyleOf(next) & BS_TYPEMASK) == static_cast<DWORD>(BS_AUTORADIOBUTTON))
              SendMessageW(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND cancel = GetDlgItem(dlg, IDCANCEL);
          SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
          return TRUE;
        }
        case VK_RETURN: {
          // A focused, enabled push button takes Enter ahead of the default button.
          if (focus && IsDescendant(dlg, focus) &&
              (DlgCode(focus) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) && IsWindowEnabled(focus)) {
            SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED), reinterpret_cast<LPARAM>(focus));
            return TRUE;
          }
          LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
          int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
          HWND button = GetDlgItem(dlg, id);
          // A disabled default button swallows Enter, but the command is still sent when no
          // control has the id.
          if (!button || IsWindowEnabled(button))
            SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
          return TRUE;
        }
        default: break;
      }
    }
  } else if (msg->message == WM_CHAR) {
    LRESULT code = DlgCode(target, msg);
    bool navigation = msg->wParam == VK_TAB || msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE;
    // These characters are dropped unless the control asked for characters, Tab or the message
    // itself.
    if (navigation && !(code & (DLGC_WANTMESSAGE | DLGC_WANTCHARS | DLGC_WANTTAB))) return TRUE;
  }
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}

// If several children share an id, the first in ChildrenOf order wins.
HWND WINAPI GetDlgItem(HWND dlg, int id) {
  if (!Find(dlg)) return nullptr;
  for (HWND c : ChildrenOf(dlg))
    if (static_cast<int>(IdOf(c)) == id) return c;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

BOOL WINAPI SetDlgItemTextW(HWND dlg, int id, LPCWSTR text) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SetWindowTextW(c, text) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND dlg, int id, LPWSTR buffer, int cch) {
  if (buffer && cch > 0) buffer[0] = 0;
  HWND c = GetDlgItem(dlg, id);
  return c ? static_cast<UINT>(GetWindowTextW(c, buffer, cch)) : 0;
}

BOOL WINAPI SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
  // Room enough for the longest result, "-2147483648", which takes 12 characters with its
  // terminator.
  WCHAR text[16];
  if (isSigned) wsprintfW(text, u"%d", static_cast<int>(value));
  else wsprintfW(text, u"%u", value);
  return SetDlgItemTextW(dlg, id, text);
}

// Accepts spaces, a minus sign if signed, digits and trailing spaces. Anything else gives 0, so
// only the translated flag tells a failure from a real zero.
UINT WINAPI GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  HWND c = GetDlgItem(dlg, id);
  if (!c) return 0;
  std::u16string text(static_cast<std::size_t>(std::max(GetWindowTextLengthW(c), 0)) + 1, u'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(c, text.data(), static_cast<int>(text.size()))));
  std::size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (isSigned && i < text.size() && text[i] == u'-') {
    negative = true;
    ++i;
  }
  unsigned long long v = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
    v = v * 10 + static_cast<unsigned>(text[i] - u'0');
    // Checking after each digit keeps v within 32 bits before the next multiplication, so a text
    // of any length can't overflow it.
    if (v > 0xFFFFFFFFull) return 0;
  }
  while (i < text.size() && text[i] == u' ') ++i;
  if (!digits || i != text.size()) return 0;
  // The negative range is one larger: "-2147483648" is accepted and "2147483648" is not.
  if (isSigned && v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
  if (translated) *translated = TRUE;
  return negative ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

BOOL WINAPI CheckDlgButton(HWND dlg, int id, UINT check) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) return FALSE;
  SendMessageW(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

// An id outside first to last as check clears the whole range.
BOOL WINAPI CheckRadioButton(HWND dlg, int first, int last, int check) {
  if (!Find(dlg)) return FALSE;
  for (HWND c : ChildrenOf(dlg)) {
    int id = static_cast<int>(IdOf(c));
    if (id >= first && id <= last) SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

LRESULT WINAPI SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SendMessageW(c, msg, wp, lp) : 0;
}

HWND WINAPI GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  if (!Find(dlg)) return nullptr;
  std::vector<HWND> order = TabOrder(dlg);
  if (order.empty()) return nullptr;
  if (previous) std::reverse(order.begin(), order.end());
  auto tabbable = [](HWND c) { return Usable(c) && (StyleOf(c) & WS_TABSTOP); };
  std::size_t start = 0;
  if (ctl) {
    auto it = std::find(order.begin(), order.end(), ctl);
    // The search starts after ctl and wraps: with three children and ctl the last, start is 3 and
    // 3 % 3 is the first. A null or unlisted ctl starts at the beginning, which is the last child
    // when going backwards.
    start = it == order.end() ? 0 : static_cast<std::size_t>(it - order.begin()) + 1;
  }
  for (std::size_t n = 0; n < order.size(); ++n) {
    HWND c = order[(start + n) % order.size()];
    if (tabbable(c)) return c;
  }
  // With no tab stop at all, ctl comes back unchanged, which may be null.
  return ctl;
}

HWND WINAPI GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
  if (!Find(dlg)) return nullptr;
  std::vector<HWND> order = TabOrder(dlg);
  if (order.empty()) return nullptr;
  auto it = ctl ? std::find(order.begin(), order.end(), ctl) : order.end();
  if (it == order.end()) return order.front();
  std::size_t at = static_cast<std::size_t>(it - order.begin());
  // The group runs from the nearest control with WS_GROUP (at or before this one) to the next.
  std::size_t begin = at;
  while (begin > 0 && !(StyleOf(order[begin]) & WS_GROUP)) --begin;
  std::size_t end = at + 1;
  while (end < order.size() && !(StyleOf(order[end]) & WS_GROUP)) ++end;
  std::size_t size = end - begin;
  for (std::size_t n = 1; n <= size; ++n) {
    // Steps wrap inside the group, and adding size keeps the unsigned subtraction from going below
    // zero. For begin 2 and size 3, going back from 2 gives 2 + (0 + 3 - 1) % 3 = 4. The last step
    // returns to ctl itself.
    std::size_t i = previous ? begin + (at - begin + size - n) % size : begin + (at - begin + n) % size;
    if (Usable(order[i])) return order[i];
  }
  return ctl;
}

// Uses the fixed base units whatever font the dialog has.
BOOL WINAPI MapDialogRect(HWND dlg, LPRECT r) {
  if (!r || !Find(dlg)) return FALSE;
  r->left = Scale(r->left, kBaseX, 4);
  r->right = Scale(r->right, kBaseX, 4);
  r->top = Scale(r->top, kBaseY, 8);
  r->bottom = Scale(r->bottom, kBaseY, 8);
  return TRUE;
}

// Horizontal units are in the low word and vertical in the high word. They differ from the 6 by 13
// used for templates, so MapDialogRect is the conversion that matches the controls' positions.
LONG WINAPI GetDialogBaseUnits() { return MAKELONG(8, 16); }

}  // extern "C"

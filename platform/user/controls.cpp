// The standard controls: buttons, statics, edits, list boxes and combo boxes.
#include <algorithm>
#include <cstring>

#include "platform/user/controls.h"
#include "platform/user/paint.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace plat::user {

namespace {

// The procedures keep their state in the window (created on WM_NCCREATE); they run on the
// window's thread, so only the pointer lookup takes the lock.
template <class T>
T& Data(HWND h) {
  // Each procedure below asks for one state type throughout: ButtonState, StaticState, EditState,
  // ListState or ComboState. Keep T matched to the window's class when calling this from a new
  // place.
  T* s = EnsureControl<T>(h);
  static thread_local T scratch;  // a window being freed under us: answer from a blank state
  return s ? *s : scratch;
}

DWORD Type(HWND h) { return StyleOf(h) & BS_TYPEMASK; }

bool Checkable(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_3STATE ||
         type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON;
}

bool IsRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }

// Clears the other automatic radio buttons of the group in two passes: first along the dialog's
// group walk, then over the parent's children in order. A button met by both passes is just
// cleared twice, which changes nothing.
void UncheckGroup(HWND button) {
  HWND parent = ParentOf(button);
  if (!parent) return;
  for (HWND c = GetNextDlgGroupItem(parent, button, FALSE); c && c != button;) {
    if (Type(c) == BS_AUTORADIOBUTTON && ClassNameOf(c) == u"Button") SendMessageW(c, BM_SETCHECK, BST_UNCHECKED, 0);
    HWND next = GetNextDlgGroupItem(parent, c, FALSE);
    // A walk that returns the same control has nowhere further to go; without this the loop would
    // not end.
    if (next == c) break;
    c = next;
  }
  // Controls of the group that are hidden or disabled are skipped by the group walk, but they
  // belong to the group all the same.
  std::vector<HWND> order = ChildrenOf(parent);
  auto it = std::find(order.begin(), order.end(), button);
  if (it == order.end()) return;
  std::size_t at = static_cast<std::size_t>(it - order.begin());
  // Steps back to the child that opens the group, or to the first child if none carries WS_GROUP.
  // With children A (WS_GROUP), B, C, D (WS_GROUP) and C clicked, begin moves from 2 to 0; the
  // loop below clears A and B and stops at D.
  std::size_t begin = at;
  while (begin > 0 && !(StyleOf(order[begin]) & WS_GROUP)) --begin;
  for (std::size_t i = begin; i < order.size(); ++i) {
    if (i > begin && (StyleOf(order[i]) & WS_GROUP)) break;
    if (order[i] != button && Type(order[i]) == BS_AUTORADIOBUTTON && ClassNameOf(order[i]) == u"Button")
      SendMessageW(order[i], BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// Applies the automatic state change, then tells the parent, so a BN_CLICKED handler that reads
// the check state finds the new one. Types without an AUTO style fall to the default branch: the
// parent gets the notification and sets the check itself.
void Click(HWND h) {
  DWORD type = Type(h);
  auto& s = Data<ButtonState>(h);
  switch (type) {
    case BS_AUTOCHECKBOX: SendMessageW(h, BM_SETCHECK, (s.check & BST_CHECKED) ? BST_UNCHECKED : BST_CHECKED, 0); break;
    case BS_AUTO3STATE:
      // The cycle is unchecked, checked, indeterminate and back to unchecked.
      SendMessageW(h, BM_SETCHECK, s.check == BST_UNCHECKED ? BST_CHECKED
                                   : s.check == BST_CHECKED ? BST_INDETERMINATE
                                                            : BST_UNCHECKED, 0);
      break;
    case BS_AUTORADIOBUTTON:
      SendMessageW(h, BM_SETCHECK, BST_CHECKED, 0);
      UncheckGroup(h);
      break;
    default: break;
  }
  NotifyParent(h, BN_CLICKED);
}

int Compare(std::u16string_view a, std::u16string_view b) { return plat::CompareWords(a, b, true); }

// The length test comes first, so a text shorter than the prefix is no match. An empty prefix
// matches any text.
bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && plat::CompareOrdinal(text.substr(0, prefix.size()), prefix, true) == 0;
}

}  // namespace

// ---- Buttons ----

LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (LRESULT r; ControlPaintMessage(h, msg, wp, lp, PaintButton, &r)) return r;
  DWORD type = Type(h);
  switch (msg) {
    case WM_NCCREATE: Data<ButtonState>(h); return DefWindowProcW(h, msg, wp, lp);
    case WM_GETDLGCODE:
      switch (type) {
        case BS_PUSHBUTTON:
        case BS_PUSHBOX: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
      }
    case BM_GETCHECK: return Checkable(type) ? Data<ButtonState>(h).check : 0;
    case BM_SETCHECK: {
      if (!Checkable(type)) return 0;
      // Masks the request to two bits and then clamps it to what the type can show:
      // BST_INDETERMINATE (2) sent to a plain check box is stored as 1, while a three-state box
      // keeps 2.
      UINT max = (type == BS_3STATE || type == BS_AUTO3STATE) ? BST_INDETERMINATE : BST_CHECKED;
      Data<ButtonState>(h).check = std::min<UINT>(static_cast<UINT>(wp) & 3, max);
      // A checked radio button is where Tab enters its group.
      if (IsRadio(type)) SetStyleBits(h, wp ? WS_TABSTOP : 0, wp ? 0 : WS_TABSTOP);
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    }
    case BM_GETSTATE: {
      auto& s = Data<ButtonState>(h);
      // The check value fills the low two bits and the flags lie above them, so a checked button
      // with the focus answers 1 | 8 = 9. Types that cannot be checked report the flags alone.
      return (Checkable(type) ? s.check : 0) | (s.pushed ? BST_PUSHED : 0) | (GetFocus() == h ? BST_FOCUS : 0);
    }
    case BM_SETSTATE: {
      auto& s = Data<ButtonState>(h);
      if (s.pushed == (wp != 0)) return 0;  // an unchanged highlight draws nothing
      s.pushed = wp != 0;
      if (IsWindowVisible(h)) RedrawButtonState(h);
      return 0;
    }
    case BM_SETSTYLE:
      SetStyleBits(h, static_cast<DWORD>(wp) & BS_TYPEMASK, BS_TYPEMASK);
      if (lp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case BM_CLICK:
      // Replays a mouse click through this procedure, so focus, capture and notification follow
      // the same path as a real one. The second message clicks because the first left pushed set.
      SendMessageW(h, WM_LBUTTONDOWN, 0, 0);
      SendMessageW(h, WM_LBUTTONUP, 0, 0);
      return 0;
    case BM_SETIMAGE: {
      auto& s = Data<ButtonState>(h);
      // The previous handle goes back to the sender; nothing is destroyed here, so the sender
      // stays responsible for both images.
      HANDLE old = s.image;
      s.image = reinterpret_cast<HANDLE>(lp);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(Data<ButtonState>(h).image);
    // A group box lets the mouse through to the controls it surrounds.
    case WM_NCHITTEST: return type == BS_GROUPBOX ? -1 : 1;  // HTTRANSPARENT : HTCLIENT
    case WM_LBUTTONDOWN:
      if (type == BS_GROUPBOX) return 0;
      SetFocus(h);
      // The button holds the mouse until the button comes up, and looks pushed while the pointer
      // is over it.
      SetCapture(h);
      Data<ButtonState>(h).pushed = true;
      return 0;
    case WM_MOUSEMOVE: {
      if (GetCapture() != h) return 0;
      RECT rc;
      GetClientRect(h, &rc);
      // While the mouse is captured the pointer can be left of or above the button, so each half
      // of lp is read as signed: 0xFFFB means -5, not 65531, and PtInRect then correctly says
      // outside.
      POINT pt{static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp))};
      auto& s = Data<ButtonState>(h);
      bool over = PtInRect(&rc, pt) != FALSE;
      if (over != s.pushed) {
        s.pushed = over;
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      auto& s = Data<ButtonState>(h);
      // The flag is copied and cleared before the capture is released, because ReleaseCapture
      // sends WM_CAPTURECHANGED back here, where a set flag would be taken for a cancelled press.
      // Releasing also comes before Click, so a handler that opens a dialog does not run with the
      // mouse still captured. If the pointer was dragged off, was is false and no click follows.
      bool was = s.pushed;
      s.pushed = false;
      if (GetCapture() == h) ReleaseCapture();
      if (was) Click(h);
      return 0;
    }
    case WM_CAPTURECHANGED: {
      auto& s = Data<ButtonState>(h);
      // Losing the mouse to another window cancels the press. The GetCapture test leaves the press
      // alone if the button itself still holds the capture.
      if (s.pushed && GetCapture() != h) {
        s.pushed = false;
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_SPACE && type != BS_GROUPBOX) Data<ButtonState>(h).pushed = true;
      return 0;
    case WM_KEYUP:
      // The key must have gone down here too: a space pressed in another control and released
      // after the focus moved does not click.
      if (wp == VK_SPACE && Data<ButtonState>(h).pushed) {
        Data<ButtonState>(h).pushed = false;
        Click(h);
      }
      return 0;
    case WM_SETFOCUS:
      if (StyleOf(h) & BS_NOTIFY) NotifyParent(h, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Gives up a half-finished press, so the coming key-up, if it still arrives here, finds
      // nothing to click.
      Data<ButtonState>(h).pushed = false;
      if (StyleOf(h) & BS_NOTIFY) NotifyParent(h, BN_KILLFOCUS);
      return 0;
    case WM_SETTEXT: InvalidateRect(h, nullptr, TRUE); return DefWindowProcW(h, msg, wp, lp);
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

// ---- Statics ----

LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (LRESULT r; ControlPaintMessage(h, msg, wp, lp, PaintStatic, &r)) return r;
  DWORD style = StyleOf(h);
  switch (msg) {
    case WM_NCCREATE: Data<StaticState>(h); return DefWindowProcW(h, msg, wp, lp);
    case WM_GETDLGCODE: return DLGC_STATIC;
    // Without SS_NOTIFY the static is transparent to the mouse and clicks reach whatever lies
    // behind it; with it, the mouse messages below arrive and are passed on to the parent.
    case WM_NCHITTEST: return (style & SS_NOTIFY) ? 1 : -1;
    case WM_CREATE: {
      // An image static names its picture by the resource id in its text.
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      DWORD type = style & SS_TYPEMASK;
      if (cs && cs->lpszName && (type == SS_ICON || type == SS_BITMAP)) {
        // A leading 0xFFFF marks a numeric id in the next character: the text {0xFFFF, 101} loads
        // resource 101. Anything else is taken as a resource name.
        LPCWSTR name = cs->lpszName[0] == 0xFFFF ? MAKEINTRESOURCEW(cs->lpszName[1]) : cs->lpszName;
        HANDLE image = type == SS_ICON ? static_cast<HANDLE>(LoadIconW(cs->hInstance, name))
                                       : static_cast<HANDLE>(LoadBitmapW(cs->hInstance, name));
        // Setting the image by message reuses the handler below, which also sizes the window to
        // the picture. A failed load sends nothing and the static stays empty.
        if (image) SendMessageW(h, type == SS_ICON ? STM_SETICON : STM_SETIMAGE,
                                type == SS_ICON ? reinterpret_cast<WPARAM>(image) : IMAGE_BITMAP,
                                type == SS_ICON ? 0 : reinterpret_cast<LPARAM>(image));
      }
      return 0;
    }
    case STM_SETICON:
    case STM_SETIMAGE: {
      auto& s = Data<StaticState>(h);
      HANDLE old = s.image;
      // The two messages carry the handle in different places: STM_SETICON in wp, STM_SETIMAGE in
      // lp with the image type in wp.
      s.image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? wp : static_cast<WPARAM>(lp));
      s.imageType = msg == STM_SETICON ? IMAGE_ICON : static_cast<UINT>(wp);
      // An image static takes the size of its picture unless it keeps its own.
      DWORD type = style & SS_TYPEMASK;
      if (s.image && (type == SS_ICON || type == SS_BITMAP) && !(style & (SS_CENTERIMAGE | SS_REALSIZECONTROL))) {
        SIZE size = ImageSizeOf(s.image, s.imageType);
        // A size that could not be determined leaves the window as it was instead of shrinking it
        // to nothing.
        if (size.cx > 0 && size.cy > 0)
          SetWindowPos(h, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON: return reinterpret_cast<LRESULT>(Data<StaticState>(h).image);
    case STM_GETIMAGE: {
      auto& s = Data<StaticState>(h);
      // The caller must ask for the type that is stored; asking for a bitmap while an icon is set
      // gives 0.
      return s.imageType == wp ? reinterpret_cast<LRESULT>(s.image) : 0;
    }
    case WM_LBUTTONDOWN:
      if (style & SS_NOTIFY) NotifyParent(h, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (style & SS_NOTIFY) NotifyParent(h, STN_DBLCLK);
      return 0;
    case WM_ENABLE:
      if (style & SS_NOTIFY) NotifyParent(h, wp ? STN_ENABLE : STN_DISABLE);
      return 0;
    case WM_SETTEXT: InvalidateRect(h, nullptr, TRUE); return DefWindowProcW(h, msg, wp, lp);
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

// ---- Edits ----

namespace {

bool Multiline(HWND h) { return (StyleOf(h) & ES_MULTILINE) != 0; }

// Repaints and then sends the two notifications in the order parents expect, EN_UPDATE before
// EN_CHANGE. Callers finish updating the edit's state first, because a handler may read the text
// or selection, or change them again.
void EditChanged(HWND h) {
  InvalidateRect(h, nullptr, TRUE);
  NotifyParent(h, EN_UPDATE);
  NotifyParent(h, EN_CHANGE);
}

// Replaces the selection with text as the user would: the limit holds, the change can be undone.
bool EditReplace(HWND h, std::u16string text, bool undoable, bool typing) {
  auto& s = Data<EditState>(h);
  std::u16string cur = TextOf(h);
  // The stored selection may lie past the end of the present text, since EM_SETSEL and
  // SetStoredText do not keep each other in step. Clamping both ends keeps the replace below
  // within the string.
  DWORD start = std::min<DWORD>(s.selStart, static_cast<DWORD>(cur.size()));
  DWORD end = std::min<DWORD>(std::max(s.selEnd, start), static_cast<DWORD>(cur.size()));
  // Room is counted as if the selection were already gone: limit 10, nine characters and two
  // selected leave 10 - 7 = 3, so a five-character text is cut to three. The min keeps the
  // subtraction from wrapping when the text is already over a limit that was lowered later.
  std::size_t room = s.limit - std::min<std::size_t>(s.limit, cur.size() - (end - start));
  bool cut = text.size() > room;
  if (cut) text.resize(room);
  // Nothing to insert and nothing to remove: no change is reported and the undo state is kept, but
  // the parent still hears that the limit stopped the input.
  if (text.empty() && start == end) {
    if (cut) NotifyParent(h, EN_MAXTEXT);
    return false;
  }
  // Consecutive typing is one undo step. Typing "abc" saves the text before the a; for b and c the
  // edit is still in typing mode and the insertion starts where the last one ended, so the saved
  // text is not replaced. A deletion or a caret move clears typing and starts a new step.
  if (undoable && !(typing && s.typing && s.typingEnd == start)) {
    s.undoText = cur;
    s.undoStart = start;
    s.undoEnd = end;
    s.canUndo = true;
  }
  cur.replace(start, end - start, text);
  // Stored directly, because WM_SETTEXT would put the caret at the start and clear the undo and
  // modified flags.
  SetStoredText(h, cur);
  s.selStart = s.selEnd = start + static_cast<DWORD>(text.size());
  s.typing = typing;
  s.typingEnd = s.selEnd;
  s.modified = true;
  // The caret, undo and modified state are complete by now, so the parent's handler sees a
  // consistent edit.
  EditChanged(h);
  if (cut) NotifyParent(h, EN_MAXTEXT);
  return true;
}

}  // namespace

LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (LRESULT r; ControlPaintMessage(h, msg, wp, lp, PaintEdit, &r)) return r;
  DWORD style = StyleOf(h);
  switch (msg) {
    case WM_NCCREATE: {
      auto& s = Data<EditState>(h);
      if (style & ES_PASSWORD) s.password = u'*';
      // A multiline edit starts without a practical limit; a single-line one keeps the default
      // that EditState was created with.
      if (style & ES_MULTILINE) s.limit = 0xFFFFFFFFu;
      return DefWindowProcW(h, msg, wp, lp);
    }
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      // A multiline edit asks for all keys, so Enter breaks the line instead of pressing the
      // dialog's default button.
      if (style & ES_MULTILINE) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETTEXT: {
      auto& s = Data<EditState>(h);
      // The text is stored before the state is reset. Text set this way is not held to the limit,
      // cannot be undone and counts as unmodified.
      DefWindowProcW(h, msg, wp, lp);
      s.selStart = s.selEnd = 0;
      s.canUndo = false;
      s.typing = false;
      s.modified = false;
      // Setting the text of a single-line edit notifies the parent; a multiline edit is just
      // repainted.
      if (!Multiline(h)) EditChanged(h);
      else InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case EM_GETSEL: {
      auto& s = Data<EditState>(h);
      if (wp) *reinterpret_cast<DWORD*>(wp) = s.selStart;
      if (lp) *reinterpret_cast<DWORD*>(lp) = s.selEnd;
      // The pointers receive the full 32-bit positions, while the return value has 16 bits for
      // each and stops at 0xFFFF: a selection of 10 to 70000 is returned as 10 and 65535.
      return MAKELRESULT(std::min<DWORD>(s.selStart, 0xFFFF), std::min<DWORD>(s.selEnd, 0xFFFF));
    }
    case EM_SETSEL: {
      auto& s = Data<EditState>(h);
      auto len = static_cast<LONG_PTR>(TextOf(h).size());
      // Narrowing to int first makes a 32-bit -1 count as -1 even where WPARAM is 64 bits wide.
      LONG_PTR a = static_cast<int>(wp), b = static_cast<int>(lp);
      // A start of -1 drops the selection and leaves the caret at its end. Otherwise an end of -1
      // means the end of the text: with five characters, (0, -1) selects 0 to 5, and (4, 1) is put
      // in order below as 1 to 4.
      if (a == -1) {
        a = b = s.selEnd;
      } else {
        if (b == -1 || b > len) b = len;
        if (a < -1 || a > len) a = len;
        if (b < 0) b = len;
      }
      s.selStart = static_cast<DWORD>(std::min(a, b));
      s.selEnd = static_cast<DWORD>(std::max(a, b));
      s.typing = false;
      return 0;
    }
    case EM_REPLACESEL:
      EditReplace(h, lp ? std::u16string(reinterpret_cast<LPCWSTR>(lp)) : std::u16string(), wp != 0, false);
      return 0;
    case EM_LIMITTEXT:
      // Zero asks for the largest limit of the kind. Text already longer is not cut; EditReplace
      // just finds no room for more.
      Data<EditState>(h).limit = wp ? static_cast<DWORD>(std::min<WPARAM>(wp, 0xFFFFFFFFu))
                                     : (Multiline(h) ? 0xFFFFFFFFu : 0x7FFFFFFEu);
      return 0;
    case EM_GETLIMITTEXT: return Data<EditState>(h).limit;
    case EM_CANUNDO: return Data<EditState>(h).canUndo ? TRUE : FALSE;
    case WM_UNDO:
    case EM_UNDO: {
      auto& s = Data<EditState>(h);
      if (!s.canUndo) return FALSE;
      // Undoing puts the replaced text back; undoing again redoes.
      std::u16string now = TextOf(h);
      SetStoredText(h, s.undoText);
      s.undoText = std::move(now);
      // The swap exchanges text and selection with the saved ones and leaves canUndo set, which is
      // what makes redo work. After typing c behind "ab", the first undo gives "ab" with the caret
      // at 2 and the second gives "abc" with the caret at 3.
      std::swap(s.undoStart, s.selStart);
      std::swap(s.undoEnd, s.selEnd);
      s.typing = false;
      s.modified = true;
      EditChanged(h);
      return TRUE;
    }
    case EM_EMPTYUNDOBUFFER: Data<EditState>(h).canUndo = false; return 0;
    case EM_GETMODIFY: return Data<EditState>(h).modified ? TRUE : FALSE;
    case EM_SETMODIFY: Data<EditState>(h).modified = wp != 0; return 0;
    case EM_SETREADONLY: SetStyleBits(h, wp ? ES_READONLY : 0, wp ? 0 : ES_READONLY); return TRUE;
    case EM_SETPASSWORDCHAR: Data<EditState>(h).password = static_cast<WCHAR>(wp); return 0;
    case EM_GETPASSWORDCHAR: return Data<EditState>(h).password;
    case EM_GETLINECOUNT: {
      std::u16string t = TextOf(h);
      // Lines are counted by line feeds: an empty text has one line, "a\r\nb" has two. Wrapped
      // lines are not counted.
      return 1 + static_cast<LRESULT>(std::count(t.begin(), t.end(), u'\n'));
    }
    case WM_CHAR: {
      if (style & ES_READONLY) return 0;
      auto ch = static_cast<char16_t>(wp);
      auto& s = Data<EditState>(h);
      if (ch == VK_BACK) {
        // With no selection, Backspace selects the character before the caret and deletes it by
        // the same route as a real selection. At the start of the text there is nothing to delete.
        if (s.selStart == s.selEnd) {
          if (s.selStart == 0) return 0;
          s.selStart--;
        }
        EditReplace(h, u"", true, false);
        return 0;
      }
      if (ch == u'\r' && (style & ES_MULTILINE)) {
        EditReplace(h, u"\r\n", true, true);
        return 0;
      }
      // Drops the remaining control characters, such as those Ctrl+letter produces, and also Enter
      // in a single-line edit, which the test above did not take.
      if (ch < 0x20) return 0;
      // This filters typed characters; text put in by WM_SETTEXT or EM_REPLACESEL is not checked
      // for digits.
      if ((style & ES_NUMBER) && !(ch >= u'0' && ch <= u'9')) {
        MessageBeep(0);
        return 0;
      }
      if (style & ES_UPPERCASE) ch = plat::UpperChar(ch);
      if (style & ES_LOWERCASE) ch = plat::LowerChar(ch);
      EditReplace(h, std::u16string(1, ch), true, true);
      return 0;
    }
    case WM_KEYDOWN: {
      auto& s = Data<EditState>(h);
      auto len = static_cast<DWORD>(TextOf(h).size());
      switch (wp) {
        case VK_DELETE:
          if (style & ES_READONLY) return 0;
          // The mirror image of Backspace: the selection grows by one character to the right,
          // unless the caret is already at the end.
          if (s.selStart == s.selEnd) {
            if (s.selEnd >= len) return 0;
            s.selEnd++;
          }
          EditReplace(h, u"", true, false);
          return 0;
        // An arrow first collapses a selection to its near edge and moves the caret only when
        // there is none: with 2 to 5 selected, Left gives 2 and Right gives 5; a bare caret at 3
        // goes to 2 or 4.
        case VK_LEFT: s.selStart = s.selEnd = s.selStart > 0 && s.selStart == s.selEnd ? s.selStart - 1 : s.selStart; break;
        case VK_RIGHT: s.selStart = s.selEnd = s.selEnd < len && s.selStart == s.selEnd ? s.selEnd + 1 : s.selEnd; break;
        case VK_HOME: s.selStart = s.selEnd = 0; break;
        case VK_END: s.selStart = s.selEnd = len; break;
        default: return 0;
      }
      // Moving the caret ends the typing run, so what is typed next can be undone separately.
      s.typing = false;
      return 0;
    }
    case WM_CLEAR:
      if (!(style & ES_READONLY)) EditReplace(h, u"", true, false);
      return 0;
    case WM_LBUTTONDOWN: SetFocus(h); return 0;
    case WM_SETFOCUS: NotifyParent(h, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: NotifyParent(h, EN_KILLFOCUS); return 0;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

// ---- Lists shared by list boxes and combo boxes ----

namespace {

// Tells whether items carry text. Lists the control draws itself do; owner-drawn ones do only with
// the HASSTRINGS style. Without text, the lp of an add or find is the item's data value, so this
// must be asked before lp is read as a string pointer.
bool HasStrings(HWND h, bool combo) {
  DWORD s = StyleOf(h);
  if (combo) return !(s & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (s & CBS_HASSTRINGS);
  return !(s & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (s & LBS_HASSTRINGS);
}

bool OwnerDrawn(HWND h, bool combo) {
  DWORD s = StyleOf(h);
  return combo ? (s & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0
               : (s & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}

// Lets the parent of an owner-drawn list release what belongs to an item. Index and data are
// passed by value because the delete and reset handlers have already taken the item out of the
// list by the time this runs.
void DeleteItemNotice(HWND h, bool combo, UINT index, ULONG_PTR data) {
  if (!OwnerDrawn(h, combo)) return;
  HWND parent = ParentOf(h);
  if (!parent) return;
  DELETEITEMSTRUCT d{static_cast<UINT>(combo ? ODT_COMBOBOX : ODT_LISTBOX), static_cast<UINT>(IdOf(h)), index, h, data};
  SendMessageW(parent, WM_DELETEITEM, static_cast<WPARAM>(IdOf(h)), reinterpret_cast<LPARAM>(&d));
}

UINT Measure(HWND h, bool combo, UINT item, ULONG_PTR data) {
  HWND parent = ParentOf(h);
  // The height is filled in beforehand, so 13 stands if there is no parent or the parent leaves
  // the field alone.
  MEASUREITEMSTRUCT m{static_cast<UINT>(combo ? ODT_COMBOBOX : ODT_LISTBOX), static_cast<UINT>(IdOf(h)), item, 0, 13,
                      data};
  if (parent) SendMessageW(parent, WM_MEASUREITEM, static_cast<WPARAM>(IdOf(h)), reinterpret_cast<LPARAM>(&m));
  return m.itemHeight;
}

// Adds an item (at the end or, in a sorted list, in its place); returns its index.
LRESULT AddItem(HWND h, ListState& l, bool combo, LPARAM lp, bool sorted, LONG_PTR at) {
  ListItem item;
  bool strings = HasStrings(h, combo);
  if (strings) item.text = lp ? std::u16string(reinterpret_cast<LPCWSTR>(lp)) : std::u16string();
  else item.data = static_cast<ULONG_PTR>(lp);
  std::size_t pos;
  // A position of zero or more is taken as given: equal to the count it appends, beyond it the add
  // fails. -1 means the caller named no place.
  if (at >= 0) {
    if (static_cast<std::size_t>(at) > l.items.size()) return -1;
    pos = static_cast<std::size_t>(at);
  } else if (sorted && strings) {
    // upper_bound puts a new item behind those that compare equal: adding "b" to a, b, c gives
    // index 2, so equal items stay in the order they were added.
    pos = static_cast<std::size_t>(
        std::upper_bound(l.items.begin(), l.items.end(), item,
                         [](const ListItem& a, const ListItem& b) { return Compare(a.text, b.text) < 0; }) -
        l.items.begin());
  } else {
    pos = l.items.size();
  }
  DWORD style = StyleOf(h);
  if (combo ? (style & CBS_OWNERDRAWVARIABLE) : (style & LBS_OWNERDRAWVARIABLE))
    item.height = Measure(h, combo, static_cast<UINT>(pos), item.data);
  else
    item.height = l.itemHeight;
  l.items.insert(l.items.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
  // The selection follows its item: with item 1 selected, an insertion at 1 moves it to 2 and so
  // does cur, while an insertion at 2 leaves cur alone. The marks of a multiple selection need no
  // such step, as they are kept in the items.
  if (l.cur >= 0 && static_cast<std::size_t>(l.cur) >= pos) l.cur++;
  return static_cast<LRESULT>(pos);
}

LRESULT FindItem(HWND h, const ListState& l, bool combo, WPARAM start, LPARAM lp, bool exact) {
  if (l.items.empty()) return -1;
  bool strings = HasStrings(h, combo);
  std::u16string wanted = strings && lp ? std::u16string(reinterpret_cast<LPCWSTR>(lp)) : std::u16string();
  auto n = static_cast<LONG_PTR>(l.items.size());
  LONG_PTR from = static_cast<int>(start);
  // A start outside the list, including -1, searches from the first item.
  if (from < -1 || from >= n) from = -1;
  for (LONG_PTR k = 1; k <= n; ++k) {
    // Begins behind the start, wraps round and tries the start itself last: with four items and a
    // start of 1 the order is 2, 3, 0, 1; with -1 it is 0, 1, 2, 3.
    LONG_PTR i = (from + k) % n;
    const ListItem& it = l.items[static_cast<std::size_t>(i)];
    bool match = strings ? (exact ? plat::CompareOrdinal(it.text, wanted, true) == 0 : StartsWith(it.text, wanted))
                         : it.data == static_cast<ULONG_PTR>(lp);
    if (match) return i;
  }
  return -1;
}

LRESULT GetItemText(HWND h, const ListState& l, bool combo, WPARAM index, LPARAM buffer) {
  if (index >= l.items.size()) return -1;
  const ListItem& it = l.items[index];
  if (!HasStrings(h, combo)) {
    // Items without text hand out their data value in place of characters, and the length returned
    // is its size in bytes.
    if (buffer) std::memcpy(reinterpret_cast<void*>(buffer), &it.data, sizeof it.data);
    return sizeof it.data;
  }
  // The caller's buffer is as long as CB_GETLBTEXTLEN/LB_GETTEXTLEN said, plus the terminator.
  if (buffer) {
    auto* out = reinterpret_cast<LPWSTR>(buffer);
    std::copy(it.text.begin(), it.text.end(), out);
    out[it.text.size()] = 0;
  }
  return static_cast<LRESULT>(it.text.size());
}

// The messages the two kinds answer alike. handled is cleared for the others.
LRESULT ListCommon(HWND h, ListState& l, bool combo, UINT msg, WPARAM wp, LPARAM lp, bool& handled) {
  handled = true;
  switch (msg) {
    case LB_GETCOUNT: return static_cast<LRESULT>(l.items.size());
    case LB_GETTEXT: return GetItemText(h, l, combo, wp, lp);
    case LB_GETTEXTLEN:
      if (wp >= l.items.size()) return -1;
      return HasStrings(h, combo) ? static_cast<LRESULT>(l.items[wp].text.size()) : sizeof(ULONG_PTR);
    case LB_GETITEMDATA: return wp < l.items.size() ? static_cast<LRESULT>(l.items[wp].data) : -1;
    case LB_SETITEMDATA:
      // For a list box, index -1 sets the data of all items at once. A combo box goes on to the
      // range check, which refuses it.
      if (static_cast<int>(wp) == -1 && !combo) {
        for (auto& it : l.items) it.data = static_cast<ULONG_PTR>(lp);
        return TRUE;
      }
      if (wp >= l.items.size()) return -1;
      l.items[wp].data = static_cast<ULONG_PTR>(lp);
      return TRUE;
    case LB_FINDSTRING: return FindItem(h, l, combo, wp, lp, false);
    case LB_FINDSTRINGEXACT: return FindItem(h, l, combo, wp, lp, true);
    case LB_GETCURSEL: return l.cur;
    case LB_GETITEMHEIGHT:
      if (combo && static_cast<int>(wp) == -1) return l.fieldHeight;
      if (wp < l.items.size()) return l.items[wp].height;
      return l.itemHeight;
    case LB_SETITEMHEIGHT:
      // Heights from 1 to 255 are accepted, and other values fail before anything is changed.
      if (LOWORD(lp) == 0 || LOWORD(lp) > 255) return -1;
      if (combo && static_cast<int>(wp) == -1) l.fieldHeight = LOWORD(lp);
      else if (wp < l.items.size()) l.items[wp].height = LOWORD(lp);
      // Any height but the selection field's also becomes the list's own, which AddItem gives to
      // later items unless they are measured singly.
      if (!(combo && static_cast<int>(wp) == -1)) l.itemHeight = LOWORD(lp);
      return 0;
    default: handled = false; return 0;
  }
}

// Combo box messages map onto the list box ones.
UINT ComboToList(UINT msg) {
  switch (msg) {
    case CB_GETCOUNT: return LB_GETCOUNT;
    case CB_GETLBTEXT: return LB_GETTEXT;
    case CB_GETLBTEXTLEN: return LB_GETTEXTLEN;
    case CB_GETITEMDATA: return LB_GETITEMDATA;
    case CB_SETITEMDATA: return LB_SETITEMDATA;
    case CB_FINDSTRING: return LB_FINDSTRING;
    case CB_FINDSTRINGEXACT: return LB_FINDSTRINGEXACT;
    case CB_GETCURSEL: return LB_GETCURSEL;
    case CB_GETITEMHEIGHT: return LB_GETITEMHEIGHT;
    case CB_SETITEMHEIGHT: return LB_SETITEMHEIGHT;
    // Zero is free to mean no counterpart, since no list box message has that number.
    default: return 0;
  }
}

}  // namespace

// ---- List boxes ----

LRESULT CALLBACK ListBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (LRESULT r; ControlPaintMessage(h, msg, wp, lp, PaintListBox, &r)) return r;
  DWORD style = StyleOf(h);
  // In a multiple-selection list the chosen items are marked in the items themselves and cur is
  // the caret; in a single-selection list cur is the selection, with -1 for none.
  bool multi = (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
  switch (msg) {
    case WM_NCCREATE: Data<ListState>(h); return DefWindowProcW(h, msg, wp, lp);
    case WM_CREATE:
      // With a fixed height the parent is asked once, here; with variable heights AddItem asks for
      // each item.
      if (style & LBS_OWNERDRAWFIXED) Data<ListState>(h).itemHeight = Measure(h, false, 0, 0);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_DESTROY: {
      auto& l = Data<ListState>(h);
      // The items are still in place, so the parent gets one notice for each, in index order.
      for (std::size_t i = 0; i < l.items.size(); ++i) DeleteItemNotice(h, false, static_cast<UINT>(i), l.items[i].data);
      return 0;
    }
    case LB_ADDSTRING: return AddItem(h, Data<ListState>(h), false, lp, (style & LBS_SORT) != 0, -1);
    case LB_INSERTSTRING: {
      auto& l = Data<ListState>(h);
      // A negative index appends. LBS_SORT is not consulted: an insertion goes where the caller
      // says.
      LONG_PTR at = static_cast<int>(wp);
      return AddItem(h, l, false, lp, false, at < 0 ? static_cast<LONG_PTR>(l.items.size()) : at);
    }
    case LB_DELETESTRING: {
      auto& l = Data<ListState>(h);
      if (wp >= l.items.size()) return LB_ERR;
      // The data is copied out before the erase and the parent is told last, so its handler
      // already sees the shorter list and the corrected selection. With item 3 selected, deleting
      // 1 makes cur 2, and deleting 3 makes it -1.
      ULONG_PTR data = l.items[wp].data;
      l.items.erase(l.items.begin() + static_cast<std::ptrdiff_t>(wp));
      if (l.cur == static_cast<int>(wp)) l.cur = -1;
      else if (l.cur > static_cast<int>(wp)) l.cur--;
      DeleteItemNotice(h, false, static_cast<UINT>(wp), data);
      return static_cast<LRESULT>(l.items.size());
    }
    case LB_RESETCONTENT: {
      auto& l = Data<ListState>(h);
      // The items are moved aside first, so a handler that queries the list while the notices go
      // out finds it empty.
      auto items = std::move(l.items);
      l.items.clear();
      l.cur = -1;
      for (std::size_t i = 0; i < items.size(); ++i) DeleteItemNotice(h, false, static_cast<UINT>(i), items[i].data);
      return 0;
    }
    case LB_SETCURSEL: {
      auto& l = Data<ListState>(h);
      if (multi) return LB_ERR;
      // Clearing the selection succeeds but still answers LB_ERR, as the platform's list box does.
      // A selection made by message sends no LBN_SELCHANGE; that is left to user actions.
      if (static_cast<int>(wp) == -1) {
        l.cur = -1;
        return LB_ERR;
      }
      if (wp >= l.items.size()) return LB_ERR;
      l.cur = static_cast<int>(wp);
      InvalidateRect(h, nullptr, TRUE);
      return l.cur;
    }
    case LB_SELECTSTRING: {
      auto& l = Data<ListState>(h);
      LRESULT i = FindItem(h, l, false, wp, lp, false);
      if (i < 0) return LB_ERR;
      if (multi) l.items[static_cast<std::size_t>(i)].selected = true;
      else l.cur = static_cast<int>(i);
      return i;
    }
    case LB_SETSEL: {
      auto& l = Data<ListState>(h);
      if (!multi) return LB_ERR;
      // Index -1 marks or clears all items and leaves the caret where it was.
      if (static_cast<int>(lp) == -1) {
        for (auto& it : l.items) it.selected = wp != 0;
        return 0;
      }
      if (static_cast<std::size_t>(lp) >= l.items.size()) return LB_ERR;
      l.items[static_cast<std::size_t>(lp)].selected = wp != 0;
      l.cur = static_cast<int>(lp);
      return 0;
    }
    case LB_GETSEL: {
      auto& l = Data<ListState>(h);
      if (wp >= l.items.size()) return LB_ERR;
      return multi ? (l.items[wp].selected ? 1 : 0) : (l.cur == static_cast<int>(wp) ? 1 : 0);
    }
    case LB_GETSELCOUNT: {
      auto& l = Data<ListState>(h);
      if (!multi) return LB_ERR;
      return std::count_if(l.items.begin(), l.items.end(), [](const ListItem& it) { return it.selected; });
    }
    case LB_GETSELITEMS: {
      auto& l = Data<ListState>(h);
      if (!multi) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lp);
      LRESULT n = 0;
      // Indices come out in ascending order and stop at the caller's capacity: with 1, 4 and 6
      // selected and wp of 2, out receives 1 and 4 and the answer is 2.
      for (std::size_t i = 0; i < l.items.size() && n < static_cast<LRESULT>(wp); ++i)
        if (l.items[i].selected) {
          if (out) out[n] = static_cast<int>(i);
          ++n;
        }
      return n;
    }
    case LB_GETTOPINDEX: return Data<ListState>(h).top;
    case LB_SETTOPINDEX: {
      auto& l = Data<ListState>(h);
      // Index 0 is accepted for an empty list too, so resetting the scroll position does not fail
      // there.
      if (wp >= l.items.size() && !(wp == 0 && l.items.empty())) return LB_ERR;
      l.top = static_cast<int>(wp);
      return 0;
    }
    case LB_GETCARETINDEX: return std::max(Data<ListState>(h).cur, 0);
    case LB_SETCARETINDEX: {
      auto& l = Data<ListState>(h);
      if (wp >= l.items.size()) return LB_ERR;
      if (multi) l.cur = static_cast<int>(wp);
      return 0;
    }
    case WM_KEYDOWN: {
      auto& l = Data<ListState>(h);
      if (l.items.empty() || multi) return 0;
      int n = static_cast<int>(l.items.size());
      int next = l.cur;
      // With nothing selected cur is -1, and both Down and Up lead to item 0. At either end next
      // equals cur, so no notification is sent.
      if (wp == VK_DOWN) next = std::min(l.cur + 1, n - 1);
      else if (wp == VK_UP) next = std::max(l.cur - 1, 0);
      else if (wp == VK_HOME) next = 0;
      else if (wp == VK_END) next = n - 1;
      else return 0;
      if (next != l.cur) {
        l.cur = next;
        if (style & LBS_NOTIFY) NotifyParent(h, LBN_SELCHANGE);
      }
      return 0;
    }
    case WM_LBUTTONDOWN: SetFocus(h); return 0;
    case WM_SETFOCUS:
      if (style & LBS_NOTIFY) NotifyParent(h, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (style & LBS_NOTIFY) NotifyParent(h, LBN_KILLFOCUS);
      return 0;
    default: {
      bool handled;
      // What neither this switch nor the shared one knows goes to the default procedure.
      LRESULT r = ListCommon(h, Data<ListState>(h), false, msg, wp, lp, handled);
      return handled ? r : DefWindowProcW(h, msg, wp, lp);
    }
  }
}

// Does what a user's click on an item does: it toggles the item in a multiple-selection list,
// selects it otherwise, and notifies the parent. The index is not checked, so the caller must pass
// one that exists. Choosing the item already selected in a single-selection list is silent.
void ListUserSelect(HWND h, int index) {
  auto& l = Data<ListState>(h);
  DWORD style = StyleOf(h);
  if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
    l.items[static_cast<std::size_t>(index)].selected = !l.items[static_cast<std::size_t>(index)].selected;
    l.cur = index;
  } else {
    if (l.cur == index) return;
    l.cur = index;
  }
  InvalidateRect(h, nullptr, TRUE);
  if (style & LBS_NOTIFY) NotifyParent(h, LBN_SELCHANGE);
}

// ---- Combo boxes ----

namespace {

// The kind is a number in the low two bits, not a set of flags: CBS_DROPDOWNLIST is 3 and contains
// the bits of the other two, so compare the whole value.
DWORD ComboKind(HWND h) { return StyleOf(h) & 3; }

// Copies the selected item's text into the window text, or empties it if nothing is selected or
// the items have no text. cur must be -1 or a valid index. The text is stored directly because
// WM_SETTEXT on a drop-down list would search the list and come back here.
void ComboShowSelection(HWND h, ListState& l) {
  std::u16string text;
  if (l.cur >= 0 && HasStrings(h, true)) text = l.items[static_cast<std::size_t>(l.cur)].text;
  SetStoredText(h, text);
  InvalidateRect(h, nullptr, TRUE);
}

}  // namespace

LRESULT CALLBACK ComboBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (LRESULT r; ControlPaintMessage(h, msg, wp, lp, PaintComboBox, &r)) return r;
  DWORD style = StyleOf(h);
  switch (msg) {
    case WM_NCCREATE: Data<ComboState>(h); return DefWindowProcW(h, msg, wp, lp);
    case WM_CREATE:
      if (style & CBS_OWNERDRAWFIXED) {
        auto& l = Data<ComboState>(h).list;
        // An item index of -1 asks the parent for the height of the selection field, 0 for that of
        // the list's items.
        l.fieldHeight = Measure(h, true, static_cast<UINT>(-1), 0);
        l.itemHeight = Measure(h, true, 0, 0);
      }
      return 0;
    case WM_DESTROY: {
      auto& l = Data<ComboState>(h).list;
      for (std::size_t i = 0; i < l.items.size(); ++i) DeleteItemNotice(h, true, static_cast<UINT>(i), l.items[i].data);
      return 0;
    }
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      // While the list is open the combo box claims its messages from the dialog, so Enter and
      // Escape reach WM_KEYDOWN and close the list, not the dialog.
      if (Data<ComboState>(h).dropped) code |= DLGC_WANTMESSAGE;
      if (ComboKind(h) != CBS_DROPDOWNLIST) code |= DLGC_HASSETSEL;
      return code;
    }
    case CB_ADDSTRING: return AddItem(h, Data<ComboState>(h).list, true, lp, (style & CBS_SORT) != 0, -1);
    case CB_INSERTSTRING: {
      auto& l = Data<ComboState>(h).list;
      LONG_PTR at = static_cast<int>(wp);
      return AddItem(h, l, true, lp, false, at < 0 ? static_cast<LONG_PTR>(l.items.size()) : at);
    }
    case CB_DELETESTRING: {
      auto& l = Data<ComboState>(h).list;
      if (wp >= l.items.size()) return CB_ERR;
      ULONG_PTR data = l.items[wp].data;
      l.items.erase(l.items.begin() + static_cast<std::ptrdiff_t>(wp));
      if (l.cur == static_cast<int>(wp)) {
        l.cur = -1;
        // A drop-down list shows just its selection, so the field is emptied with it. The other
        // kinds keep their text, which the user may have typed.
        if (ComboKind(h) == CBS_DROPDOWNLIST) ComboShowSelection(h, l);
      } else if (l.cur > static_cast<int>(wp)) {
        l.cur--;
      }
      DeleteItemNotice(h, true, static_cast<UINT>(wp), data);
      return static_cast<LRESULT>(l.items.size());
    }
    case CB_RESETCONTENT: {
      auto& l = Data<ComboState>(h).list;
      auto items = std::move(l.items);
      l.items.clear();
      l.cur = -1;
      SetStoredText(h, u"");
      for (std::size_t i = 0; i < items.size(); ++i) DeleteItemNotice(h, true, static_cast<UINT>(i), items[i].data);
      return CB_OKAY;
    }
    case CB_SETCURSEL: {
      auto& l = Data<ComboState>(h).list;
      // -1 or an index past the end clears the selection and the edit text.
      if (wp >= l.items.size()) {
        l.cur = -1;
        ComboShowSelection(h, l);
        return CB_ERR;
      }
      l.cur = static_cast<int>(wp);
      ComboShowSelection(h, l);
      return l.cur;
    }
    case CB_SELECTSTRING: {
      auto& l = Data<ComboState>(h).list;
      LRESULT i = FindItem(h, l, true, wp, lp, false);
      if (i < 0) return CB_ERR;
      l.cur = static_cast<int>(i);
      ComboShowSelection(h, l);
      return i;
    }
    case CB_LIMITTEXT: Data<ComboState>(h).limit = wp ? static_cast<DWORD>(wp) : 0x7FFFFFFEu; return TRUE;
    case CB_SHOWDROPDOWN: {
      auto& s = Data<ComboState>(h);
      // The list of a simple combo box does not open or close, and asking for the state it is
      // already in sends no notifications.
      if (ComboKind(h) == CBS_SIMPLE || s.dropped == (wp != 0)) return TRUE;
      // CBN_DROPDOWN goes out before the list counts as open, which lets the parent fill it at the
      // last moment; CBN_CLOSEUP goes out after it has closed.
      if (wp) NotifyParent(h, CBN_DROPDOWN);
      s.dropped = wp != 0;
      InvalidateRect(h, nullptr, TRUE);
      if (!wp) NotifyParent(h, CBN_CLOSEUP);
      return TRUE;
    }
    case CB_GETDROPPEDSTATE: return Data<ComboState>(h).dropped ? TRUE : FALSE;
    case CB_SETDROPPEDWIDTH: {
      // The list is never narrower than the combo box.
      RECT rc;
      GetWindowRect(h, &rc);
      auto& s = Data<ComboState>(h);
      s.droppedWidth = std::max<int>(static_cast<int>(wp), rc.right - rc.left);
      return s.droppedWidth;
    }
    case CB_GETDROPPEDWIDTH: {
      RECT rc;
      GetWindowRect(h, &rc);
      auto& s = Data<ComboState>(h);
      // Zero means no width was set, and the list is then as wide as the combo box is now.
      return s.droppedWidth ? s.droppedWidth : rc.right - rc.left;
    }
    case CB_GETDROPPEDCONTROLRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return CB_ERR;
      GetWindowRect(h, r);
      auto& s = Data<ComboState>(h);
      if (s.droppedWidth) r->right = r->left + s.droppedWidth;
      return TRUE;
    }
    case CB_GETEDITSEL: {
      if (ComboKind(h) == CBS_DROPDOWNLIST) return CB_ERR;
      auto& s = Data<ComboState>(h);
      if (wp) *reinterpret_cast<DWORD*>(wp) = s.selStart;
      if (lp) *reinterpret_cast<DWORD*>(lp) = s.selEnd;
      return MAKELRESULT(s.selStart, s.selEnd);
    }
    case CB_SETEDITSEL: {
      if (ComboKind(h) == CBS_DROPDOWNLIST) return CB_ERR;
      auto& s = Data<ComboState>(h);
      auto len = static_cast<int>(TextOf(h).size());
      // Both halves are signed 16-bit values, so 0xFFFF reads as -1: a negative start puts the
      // caret at the end, and a start of 0 with an end of -1 selects the whole text.
      int a = static_cast<SHORT>(LOWORD(lp)), b = static_cast<SHORT>(HIWORD(lp));
      if (a < 0) a = b = len;
      if (b < 0 || b > len) b = len;
      s.selStart = static_cast<DWORD>(std::min(a, b));
      s.selEnd = static_cast<DWORD>(std::max(a, b));
      return TRUE;
    }
    case WM_SETTEXT: {
      auto& l = Data<ComboState>(h).list;
      if (ComboKind(h) == CBS_DROPDOWNLIST) {
        // A drop-down list can show only what it contains, so setting its text selects the item
        // that matches as a whole. Without a match the selection and text stay as they were.
        LRESULT i = FindItem(h, l, true, static_cast<WPARAM>(-1), lp, true);
        if (i < 0) return CB_ERR;
        l.cur = static_cast<int>(i);
        ComboShowSelection(h, l);
        return TRUE;
      }
      return DefWindowProcW(h, msg, wp, lp);
    }
    case WM_CHAR: {
      auto& s = Data<ComboState>(h);
      auto ch = static_cast<char16_t>(wp);
      if (ComboKind(h) == CBS_DROPDOWNLIST) {
        if (ch < 0x20) return 0;
        WCHAR key[2] = {ch, 0};
        // The search begins behind the current item, so pressing a letter again steps through the
        // items that start with it: in apple, avocado, banana with apple selected, a goes to
        // avocado and the next a back to apple. If the current item is the single match, it is
        // found last and nothing is sent.
        LRESULT i = FindItem(h, s.list, true, static_cast<WPARAM>(s.list.cur), reinterpret_cast<LPARAM>(key), false);
        if (i >= 0 && i != s.list.cur) {
          s.list.cur = static_cast<int>(i);
          ComboShowSelection(h, s.list);
          NotifyParent(h, CBN_SELCHANGE);
        }
        return 0;
      }
      std::u16string text = TextOf(h);
      if (ch == VK_BACK) {
        if (text.empty()) return 0;
        text.pop_back();
      } else if (ch < 0x20 || text.size() >= s.limit) {
        return 0;
      } else {
        if (style & CBS_UPPERCASE) ch = plat::UpperChar(ch);
        if (style & CBS_LOWERCASE) ch = plat::LowerChar(ch);
        text.push_back(ch);
      }
      // Text and caret are stored before both notifications, so the parent reads the new text in
      // either handler.
      SetStoredText(h, text);
      s.selStart = s.selEnd = static_cast<DWORD>(text.size());
      NotifyParent(h, CBN_EDITUPDATE);
      NotifyParent(h, CBN_EDITCHANGE);
      return 0;
    }
    case WM_KEYDOWN: {
      auto& s = Data<ComboState>(h);
      int n = static_cast<int>(s.list.items.size());
      if (wp == VK_F4) {
        // Opening and closing go through the message, which sends the matching notifications.
        SendMessageW(h, CB_SHOWDROPDOWN, !s.dropped, 0);
        return 0;
      }
      if (wp == VK_RETURN && s.dropped) {
        // The parent learns whether the choice was accepted or cancelled before it hears that the
        // list has closed.
        NotifyParent(h, CBN_SELENDOK);
        SendMessageW(h, CB_SHOWDROPDOWN, FALSE, 0);
        return 0;
      }
      if (wp == VK_ESCAPE && s.dropped) {
        NotifyParent(h, CBN_SELENDCANCEL);
        SendMessageW(h, CB_SHOWDROPDOWN, FALSE, 0);
        return 0;
      }
      if (!n || (wp != VK_DOWN && wp != VK_UP)) return 0;
      // From no selection, both keys lead to item 0; at the ends next stays equal to cur and
      // nothing is sent.
      int next = wp == VK_DOWN ? std::min(s.list.cur + 1, n - 1) : std::max(s.list.cur - 1, 0);
      if (next != s.list.cur) {
        s.list.cur = next;
        ComboShowSelection(h, s.list);
        NotifyParent(h, CBN_SELCHANGE);
      }
      return 0;
    }
    case WM_LBUTTONDOWN: SetFocus(h); return 0;
    case WM_SETFOCUS: NotifyParent(h, CBN_SETFOCUS); return 0;
    case WM_KILLFOCUS: {
      auto& s = Data<ComboState>(h);
      // Leaving with the list open counts as a cancel. The parent gets CBN_SELENDCANCEL,
      // CBN_CLOSEUP and CBN_KILLFOCUS in that order.
      if (s.dropped) {
        NotifyParent(h, CBN_SELENDCANCEL);
        SendMessageW(h, CB_SHOWDROPDOWN, FALSE, 0);
      }
      NotifyParent(h, CBN_KILLFOCUS);
      return 0;
    }
    default: {
      UINT lb = ComboToList(msg);
      if (!lb) return DefWindowProcW(h, msg, wp, lp);
      bool handled;
      LRESULT r = ListCommon(h, Data<ComboState>(h).list, true, lb, wp, lp, handled);
      return handled ? r : DefWindowProcW(h, msg, wp, lp);
    }
  }
}

// Plays a whole user choice in one call, with the notifications in the order CBN_DROPDOWN,
// CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP. A simple combo box skips the first and last. The index
// is not checked and must be valid.
void ComboUserSelect(HWND h, int index) {
  auto& s = Data<ComboState>(h);
  bool drops = ComboKind(h) != CBS_SIMPLE;
  // The user opens the list, picks an item and the list closes.
  if (drops && !s.dropped) {
    NotifyParent(h, CBN_DROPDOWN);
    s.dropped = true;
  }
  // Picking the item already selected still opens, confirms and closes, but sends no
  // CBN_SELCHANGE.
  if (s.list.cur != index) {
    s.list.cur = index;
    ComboShowSelection(h, s.list);
    NotifyParent(h, CBN_SELCHANGE);
  }
  if (drops) {
    NotifyParent(h, CBN_SELENDOK);
    // Cleared before CBN_CLOSEUP, so a handler that asks for the dropped state is told the list is
    // closed.
    s.dropped = false;
    NotifyParent(h, CBN_CLOSEUP);
  } else {
    NotifyParent(h, CBN_SELENDOK);
  }
}

}  // namespace plat::user

/*
 * Draws a button from bitmaps and keeps its hover, press and check state itself. Mouse handlers
 * change that state and invalidate the button, and DrawItem then picks the matching skin. The kind
 * is read once in PreSubclassWindow, before the owner-draw style overwrites it, and from then on
 * decides how a click or BM_SETCHECK acts. Check state lives in this class because an owner-drawn
 * button keeps none. Without LoadSkin the button is filled with the system's face colour.
 */
#include "setup/skin/SkinButton.h"

#include <algorithm>
#include <vector>

#include "mfc/app.h"
#include "win/gdi.h"
#include "win/user.h"

BEGIN_MESSAGE_MAP(CxSkinButton, CButton)
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_WM_KILLFOCUS()
  ON_WM_MOUSELEAVE()
  ON_MESSAGE(WM_SKINBUTTON_UNCHECK, &CxSkinButton::OnUncheck)
  ON_MESSAGE(BM_SETCHECK, &CxSkinButton::OnSetCheck)
  ON_MESSAGE(BM_GETCHECK, &CxSkinButton::OnGetCheck)
END_MESSAGE_MAP()

CxSkinButton::CxSkinButton() : textColour(GetSysColor(COLOR_BTNTEXT)) {}

CxSkinButton::~CxSkinButton() { DeleteSkins(); }

void CxSkinButton::DeleteSkins() {
  for (CBitmap* skin : {&normalSkin, &downSkin, &disabledSkin, &maskSkin, &hoverSkin, &focusSkin}) skin->DeleteObject();
}

void CxSkinButton::LoadSkin() {
  // Each CBitmap owns one handle, so the old ones go first; this lets a page load its skins again.
  DeleteSkins();
  normalSkin.LoadBitmap(IDB_SKIN_NORMAL);
  downSkin.LoadBitmap(IDB_SKIN_DOWN);
  hoverSkin.LoadBitmap(IDB_SKIN_HOVER);
  disabledSkin.LoadBitmap(IDB_SKIN_DISABLED);
  border = FALSE;
  focusMargin = 0;
  drawMode = 1;
}

void CxSkinButton::PreSubclassWindow() {
  DWORD style = GetStyle();
  // Tests the automatic styles by their bits. An auto check box is 3 and passes at once; an auto
  // radio button is 9, and 9 & 3 is 1, so it falls through to the second test. The non-automatic
  // styles 2 and 4 pass neither and count as push buttons.
  if ((style & 3) == 3) kind = kCheckBox;
  else if ((style & 9) == 9) kind = kRadio;
  else kind = kPush;
  // BS_OWNERDRAW is 11 and is merged into the same low bits: 0, 3 and 9 all become 11. The kind
  // can no longer be told from the style after this.
  ModifyStyle(0, BS_OWNERDRAW);
}

// Keys never press a skinned button, and the second press of a double click does nothing.
LRESULT CxSkinButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_LBUTTONDBLCLK) return 1;
  return CButton::WindowProc(message, wParam, lParam);
}

BOOL CxSkinButton::PreTranslateMessage(MSG* msg) {
  // TRUE ends a message before it is dispatched, here for Enter going down and any key coming up.
  // Other keys such as Tab get FALSE and stay available for dialog navigation.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) return TRUE;
  return msg->message == WM_KEYUP;
}

// DrawItem covers the whole rectangle itself, so erasing first would only flicker.
BOOL CxSkinButton::OnEraseBkgnd(CDC*) { return TRUE; }

bool CxSkinButton::PointerOverButton() const {
  POINT cursor;
  return GetCursorPos(&cursor) && ::WindowFromPoint(cursor) == m_hWnd;
}

void CxSkinButton::PaintSkin(HDC dc, const RECT& rect, const CBitmap& skin) const {
  BITMAP info{};
  if (!skin.GetSafeHandle() || !GetObjectW(skin.GetSafeHandle(), sizeof info, &info)) return;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, skin.GetSafeHandle());
  StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, source, 0, 0, info.bmWidth,
             info.bmHeight, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
}

void CxSkinButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  // While the left button is held, the pushed look follows the pointer; the state change draws the
  // button again.
  POINT cursor;
  if (buttonDown && ::GetCapture() == m_hWnd && GetCursorPos(&cursor)) {
    bool pushed = (GetState() & BST_PUSHED) != 0;
    bool over = ::WindowFromPoint(cursor) == m_hWnd;
    if (over != pushed) {
      SetState(over);
      Invalidate(FALSE);
      return;
    }
  }

  HDC dc = dis->hDC;
  RECT item = dis->rcItem;
  WCHAR caption[512] = {};
  GetWindowText(caption, 512);
  SetBkMode(dc, TRANSPARENT);
  RECT text = item;
  text.left += focusMargin + 2;
  text.right -= focusMargin + 2;
  const UINT format = DT_SINGLELINE | DT_VCENTER | DT_CENTER;

  // Disabled is settled first and returns, so neither hover nor a press shows on a disabled
  // button.
  if (dis->itemState & ODS_DISABLED) {
    if (disabledSkin.GetSafeHandle()) PaintSkin(dc, item, disabledSkin);
    else FillRect(dc, &item, GetSysColorBrush(COLOR_BTNFACE));
    if (border) DrawEdge(dc, &item, EDGE_RAISED, BF_RECT);
    // An etched caption: the light copy under the grey one.
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawTextW(dc, caption, -1, &text, format);
    OffsetRect(&text, -1, -1);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(dc, caption, -1, &text, format);
    return;
  }

  // Pressed wins over hover and hover over normal, and a missing skin falls through to the next.
  // Without a normal skin the others are not used at all.
  if (!normalSkin.GetSafeHandle()) FillRect(dc, &item, GetSysColorBrush(COLOR_BTNFACE));
  else if ((dis->itemState & ODS_SELECTED) && downSkin.GetSafeHandle()) PaintSkin(dc, item, downSkin);
  else if (hovering && hoverSkin.GetSafeHandle()) PaintSkin(dc, item, hoverSkin);
  else PaintSkin(dc, item, normalSkin);
  if (border) DrawEdge(dc, &item, EDGE_RAISED, BF_RECT);
  SetTextColor(dc, textColour);
  DrawTextW(dc, caption, -1, &text, format);
}

void CxSkinButton::OnLButtonDown(UINT, CPoint) {
  if (hovering) {
    // Hover tracking stops for the length of the press; with hovering at 0, the first move after
    // the release asks for it again.
    TRACKMOUSEEVENT cancel{sizeof cancel, TME_CANCEL | TME_LEAVE, m_hWnd, 0};
    if (TrackMouseEvent(&cancel)) hovering = 0;
  }
  Default();
  // Set only after Default has run the button's own press handling, so a redraw inside that call
  // does not enter the pointer-following branch of DrawItem.
  buttonDown = 1;
}

void CxSkinButton::OnLButtonUp(UINT, CPoint point) {
  if (kind == kCheckBox || kind == kRadio) {
    POINT screen = point;
    ClientToScreen(&screen);
    RECT window;
    GetWindowRect(&window);
    // The check changes before Default below lets the button notify its parent, so a click handler
    // that asks for the state gets the new one. A check box flips, a radio button can only become
    // checked, and a release outside the button changes nothing.
    if (PtInRect(&window, screen)) SendMessage(BM_SETCHECK, kind == kCheckBox ? !checked : BST_CHECKED);
  }
  buttonDown = 0;
  Default();
}

void CxSkinButton::OnMouseMove(UINT, CPoint point) {
  // With the mouse captured, moves arrive from outside the button as well, so the pushed look has
  // to be compared with the position each time.
  if (buttonDown && ::GetCapture() == m_hWnd) {
    RECT client;
    GetClientRect(&client);
    bool over = PtInRect(&client, point) != FALSE;
    bool pushed = (GetState() & BST_PUSHED) != 0;
    if (over != pushed) {
      SetState(over);
      Invalidate(FALSE);
    }
  } else if (!hovering) {
    TRACKMOUSEEVENT leave{sizeof leave, TME_LEAVE, m_hWnd, 0};
    // Hovering is set only when the leave request succeeded, since otherwise no message would come
    // to clear it.
    if (TrackMouseEvent(&leave)) {
      hovering = 1;
      Invalidate(FALSE);
    }
  }
  Default();
}

void CxSkinButton::OnMouseLeave() {
  // A leave request is used up by its message; clearing the flag makes the next move issue a new
  // one.
  hovering = 0;
  Invalidate(FALSE);
}

void CxSkinButton::OnKillFocus(CWnd*) {
  // Losing the focus in mid-press abandons the press: with the capture released and buttonDown
  // cleared, later moves no longer drive the pushed look.
  if (::GetCapture() == m_hWnd) {
    ReleaseCapture();
    buttonDown = 0;
  }
  Default();
}

LRESULT CxSkinButton::OnSetCheck(WPARAM wParam, LPARAM) {
  // Any nonzero value is stored as 1, and a push button stays at 0 whatever is sent.
  checked = kind == kPush ? 0 : (wParam != 0);
  if (kind == kRadio && wParam) {
    // The other buttons of the group clear themselves. The walk ends where it began, or at a
    // control it met before (a walk that starts on a button the group skips, such as a disabled
    // one, never comes back to it).
    HWND parent = ::GetParent(m_hWnd);
    std::vector<HWND> seen;
    for (HWND next = parent ? ::GetNextDlgGroupItem(parent, m_hWnd, FALSE) : nullptr;
         next && next != m_hWnd && std::find(seen.begin(), seen.end(), next) == seen.end();
         next = ::GetNextDlgGroupItem(parent, next, FALSE)) {
      // In a group A, B, C, checking B visits C, then A, and stops on meeting B. The message is
      // posted, not sent, so the others clear only when their messages are handled; asked right
      // away, one of them may still report being checked.
      seen.push_back(next);
      ::PostMessageW(next, WM_SKINBUTTON_UNCHECK, 0, 0);
    }
  }
  Invalidate(FALSE);
  return 0;
}

LRESULT CxSkinButton::OnGetCheck(WPARAM, LPARAM) { return checked; }

// Clears this button alone and does not walk the group, so radio buttons cannot set each other off
// in a loop.
LRESULT CxSkinButton::OnUncheck(WPARAM, LPARAM) {
  if (checked) {
    checked = 0;
    Invalidate(FALSE);
  }
  return 0;
}

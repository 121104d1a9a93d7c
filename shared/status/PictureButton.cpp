/*
 * Draws an owner-drawn button from bitmap resources and follows the mouse to choose which one. The
 * mouse handlers change flags, and DrawItem turns them into a picture through ChooseBitmap at the
 * next paint. Each bitmap is loaded when needed and deleted after use, so the object holds
 * resource ids but no GDI handles.
 */
#include "shared/status/PictureButton.h"

#include "mfc/app.h"
#include "mfc/gdi.h"
#include "win/gdi.h"
#include "win/user.h"

BEGIN_MESSAGE_MAP(CPictureButton, CButton)
  ON_WM_MOUSEMOVE()
  ON_WM_MOUSEHOVER()
  ON_WM_MOUSELEAVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

void DrawTransparentBitmap(HDC dc, HBITMAP bitmap, int x, int y, COLORREF key) {
  BITMAP info{};
  if (!bitmap || !GetObjectW(bitmap, sizeof info, &info)) return;
  const int w = info.bmWidth, h = info.bmHeight;
  HDC image = CreateCompatibleDC(dc);
  HGDIOBJ oldImage = SelectObject(image, bitmap);
  // Zero means "use the corner", so black is left out only when the corner pixel is itself black.
  if (key == 0) key = GetPixel(image, 0, 0);
  // The mask: white where the key colour is, black elsewhere.
  HDC maskDc = CreateCompatibleDC(dc);
  HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
  HGDIOBJ oldMask = SelectObject(maskDc, mask);
  // A copy from colour to monochrome turns pixels of the source's background colour white and the
  // others black, so setting the key here builds the mask.
  COLORREF oldBack = SetBkColor(image, key);
  BitBlt(maskDc, 0, 0, w, h, image, 0, 0, SRCCOPY);
  SetBkColor(image, oldBack);
  // background ^ image, cleared where the picture is opaque... then ^ image again: the picture
  // where the mask is black, the background where it is white.
  COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
  oldBack = SetBkColor(dc, RGB(255, 255, 255));
  // With background 0xF0 and image 0x3C the first step gives 0xCC. A white mask keeps it and the
  // last step returns 0xF0; a black mask makes it 0 and the last step gives 0x3C.
  BitBlt(dc, x, y, w, h, image, 0, 0, SRCINVERT);
  BitBlt(dc, x, y, w, h, maskDc, 0, 0, SRCAND);
  BitBlt(dc, x, y, w, h, image, 0, 0, SRCINVERT);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
  // A bitmap cannot be deleted while a DC holds it, so the old one goes back first.
  SelectObject(maskDc, oldMask);
  DeleteObject(mask);
  DeleteDC(maskDc);
  SelectObject(image, oldImage);
  DeleteDC(image);
}

void CPictureButton::PreSubclassWindow() {
  CButton::PreSubclassWindow();
  // The button types share one field of the style, so the old type is cleared before owner draw is
  // set.
  ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
}

BOOL CPictureButton::LoadBitmaps(UINT normalId, UINT pressedId, UINT hoverId) {
  normal_ = normalId;
  pressed_ = pressedId;
  hoverId_ = hoverId;
  current_ = normalId;
  HBITMAP bitmap = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(normalId));
  if (!bitmap) return FALSE;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  DeleteObject(bitmap);
  // Before the window exists only the ids are kept, and the button gets no size from this call.
  if (m_hWnd)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, info.bmWidth, info.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

// A held button shows the pressed picture even with the pointer over it. After the release
// clicked_ stays set, and hover_ decides between the hover and the normal picture.
UINT CPictureButton::ChooseBitmap() const {
  if (clicked_ && pressedFlag_) return pressed_;
  if (clicked_ && !pressedFlag_ && !hover_) return normal_;
  if (hover_ && !pressedFlag_) return hoverId_;
  return normal_;
}

void CPictureButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  // A press is forgotten once the focus is elsewhere, so the button is not left drawn as pressed.
  if (!(dis->itemState & ODS_FOCUS)) pressedFlag_ = clicked_ = false;
  if (dis->itemState & ODS_DISABLED) {
    disabled_ = true;
    // With these flags cleared ChooseBitmap answers normal_, which is therefore the disabled look
    // too.
    hover_ = pressedFlag_ = clicked_ = false;
  } else {
    disabled_ = false;
  }
  current_ = ChooseBitmap();
  if (!current_) return;
  HBITMAP bitmap = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(current_));
  if (!bitmap) return;
  DrawTransparentBitmap(dis->hDC, bitmap, dis->rcItem.left, dis->rcItem.top, m_keyColor);
  DeleteObject(bitmap);
}

void CPictureButton::OnMouseMove(UINT flags, CPoint point) {
  // One request lasts until the pointer leaves; OnMouseLeave clears tracking_ so that the next
  // move asks again.
  if (!tracking_) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE | TME_HOVER;
    track.hwndTrack = m_hWnd;
    track.dwHoverTime = 1;
    tracking_ = TrackMouseEvent(&track) != FALSE;
  }
  CButton::OnMouseMove(flags, point);
}

void CPictureButton::OnMouseHover(UINT, CPoint) {
  hover_ = true;
  Invalidate(TRUE);
}

void CPictureButton::OnMouseLeave() {
  hover_ = false;
  tracking_ = false;
  Invalidate(FALSE);
}

void CPictureButton::OnLButtonDown(UINT flags, CPoint point) {
  // Set before the base handler runs, so that a repaint during that call already sees the press.
  pressedFlag_ = clicked_ = true;
  CButton::OnLButtonDown(flags, point);
}

void CPictureButton::OnLButtonUp(UINT flags, CPoint point) {
  pressedFlag_ = false;
  clicked_ = true;
  CButton::OnLButtonUp(flags, point);
}

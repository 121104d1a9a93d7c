/*
 * Draws a static control's text underlined and turns a click on that text into a shell open of the
 * link address. The first paint makes the font, and the text can be measured only after that;
 * until then the hit test shared by the mouse handlers answers no. Destroying the window drops the
 * font and both flags.
 */
#include "ShowDlg/HyperlinkStatic.h"

#include "win/gdi.h"
#include "win/shell.h"
#include "win/user.h"

BEGIN_MESSAGE_MAP(CHyperlinkStatic, CStatic)
  ON_WM_PAINT()
  ON_WM_MOUSEMOVE()
  ON_WM_MOUSELEAVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CHyperlinkStatic::~CHyperlinkStatic() {
  if (font_) DeleteObject(font_);
}

void CHyperlinkStatic::PreSubclassWindow() {
  CStatic::PreSubclassWindow();
  // Without SS_NOTIFY a static answers hit tests as transparent and its mouse messages go to the
  // parent.
  ModifyStyle(0, SS_NOTIFY);
  GetWindowText(text_);
  extentKnown_ = false;
  hand_ = LoadCursorW(nullptr, IDC_HAND);
  arrow_ = LoadCursorW(nullptr, IDC_ARROW);
}

void CHyperlinkStatic::SetLink(LPCWSTR address) { link_ = address ? address : u""; }

void CHyperlinkStatic::MeasureText() {
  if (!fontMade_ || extentKnown_) return;
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = SelectObject(dc, font_);
  GetTextExtentPoint32W(dc, text_.GetString(), text_.GetLength(), &extent_);
  SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  extentKnown_ = true;
}

void CHyperlinkStatic::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  if (!fontMade_) {
    LOGFONTW font{};
    HWND parent = ::GetParent(m_hWnd);
    HFONT parentFont = reinterpret_cast<HFONT>(::SendMessageW(parent, WM_GETFONT, 0, 0));
    if (parentFont) GetObjectW(parentFont, sizeof font, &font);
    font.lfUnderline = TRUE;
    // A negative height sets the character height, 12 units here, in place of the parent font's
    // own size.
    font.lfHeight = -12;
    font_ = CreateFontIndirectW(&font);
    fontMade_ = font_ != nullptr;
  }
  HGDIOBJ old = SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, RGB(0, 0, 0));
  TextOutW(dc, 0, 0, text_.GetString(), text_.GetLength());
  SelectObject(dc, old);
  EndPaint(m_hWnd, &ps);
  MeasureText();
}

bool CHyperlinkStatic::Inside(CPoint point) const {
  // Right and bottom edges are exclusive: with a width of 80, x = 79 is inside and x = 80 is not.
  return extentKnown_ && point.x >= 0 && point.x < extent_.cx && point.y >= 0 && point.y < extent_.cy;
}

void CHyperlinkStatic::OnMouseMove(UINT flags, CPoint point) {
  // A leave request ends once WM_MOUSELEAVE is sent, so OnMouseLeave clears the flag and the next
  // move asks again.
  if (!tracking_) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = m_hWnd;
    tracking_ = TrackMouseEvent(&track) != FALSE;
  } else {
    ::SetCursor(Inside(point) ? hand_ : arrow_);
  }
  CStatic::OnMouseMove(flags, point);
}

void CHyperlinkStatic::OnMouseLeave() {
  tracking_ = false;
  ::SetCursor(arrow_);
}

void CHyperlinkStatic::OnLButtonDown(UINT flags, CPoint point) {
  MeasureText();
  if (Inside(point)) ShellExecuteW(nullptr, u"open", link_.GetString(), nullptr, nullptr, SW_SHOWNORMAL);
  CStatic::OnLButtonDown(flags, point);
}

void CHyperlinkStatic::OnDestroy() {
  if (font_) DeleteObject(font_);
  font_ = nullptr;
  fontMade_ = extentKnown_ = false;
  CStatic::OnDestroy();
}

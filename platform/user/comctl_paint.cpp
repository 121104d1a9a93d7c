// How the common controls look: a plain, fixed look in the manner of the standard controls (3-D
// edges, the system colours, text in the control's font).
#include <algorithm>

#include "platform/user/comctl_internal.h"
#include "platform/user/paint.h"

namespace plat::user {

// Draws the common controls within a single BeginPaint/EndPaint pair held by a CommonPainting
// object. Each control painter builds one of these first, takes its device context and client
// rectangle, and may return early because the destructor ends the painting. The painters read the
// control's stored state and style and change neither. Positions that depend on layout, such as
// tab rectangles or the thumb's coordinate, are passed in by the caller. Colours, fonts and
// brushes selected from the stock or system sets are not deleted; those created here are.
CommonPainting::CommonPainting(HWND h, HFONT font) : h_(h) {
  dc_ = BeginPaint(h, &ps_);
  GetClientRect(h, &rc_);
  if (dc_) oldFont_ = SelectObject(dc_, font ? static_cast<HGDIOBJ>(font) : static_cast<HGDIOBJ>(ControlFont(h)));
}

// With no device context nothing was selected, so there is nothing to undo. Otherwise the old font
// goes back before EndPaint gives up the context.
CommonPainting::~CommonPainting() {
  if (!dc_) return;
  SelectObject(dc_, oldFont_);
  EndPaint(h_, &ps_);
}

// An empty or inverted rectangle is dropped before a brush is made, so a progress bar of zero
// length draws nothing. The brush belongs to this call and is deleted at its end.
void FillColor(HDC dc, RECT r, COLORREF c) {
  if (r.left >= r.right || r.top >= r.bottom) return;
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void DrawCheckBox(HDC dc, RECT box, bool checked) {
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(COLOR_WINDOW));
  Rectangle(dc, box.left, box.top, box.right, box.bottom);
  // Three strokes, each one pixel lower, make a thick tick. For a box at 0,0 the first goes from
  // 3,5 through 5,7 towards 10,2. The offsets are fixed, so the tick doesn't scale with the box.
  if (checked)
    for (int dy = 0; dy < 3; ++dy) {
      MoveToEx(dc, box.left + 3, box.top + 5 + dy, nullptr);
      LineTo(dc, box.left + 5, box.top + 7 + dy);
      LineTo(dc, box.left + 10, box.top + 2 + dy);
    }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

namespace {

void Triangle(HDC dc, POINT a, POINT b, POINT c, bool enabled) {
  POINT pts[3] = {a, b, c};
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(enabled ? BLACK_BRUSH : GRAY_BRUSH));
  // Without a pen Polygon only fills, so the arrow gets no outline that would make it larger.
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  Polygon(dc, pts, 3);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
}

bool Enabled(HWND h) { return !(StyleOf(h) & WS_DISABLED); }

}  // namespace

void PaintProgress(HWND h) {
  CommonPainting p(h);
  HDC dc = p.dc();
  auto* s = ControlOf<ProgressState>(h);
  if (!dc || !s) return;
  RECT rc = p.rc();
  // CLR_DEFAULT stands for the system colour, looked up at each paint so that a change of system
  // colours is followed.
  FillColor(dc, rc, s->bk == CLR_DEFAULT ? GetSysColor(COLOR_BTNFACE) : s->bk);
  DrawEdge(dc, &rc, BDR_SUNKENOUTER, BF_RECT);
  RECT inner{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
  // Widened before the subtraction, since high minus low can exceed 32 bits. A range of zero or
  // less leaves just the empty frame and avoids dividing by zero.
  long long range = static_cast<long long>(s->high) - s->low;
  if (range <= 0) return;
  COLORREF bar = s->bar == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : s->bar;
  if (StyleOf(h) & PBS_VERTICAL) {
    // Multiplying before dividing keeps the fraction: with low 0, high 200, pos 50 and 100 pixels
    // inside, the bar is 50 * 100 / 200 = 25 pixels. A vertical bar grows up from the bottom edge.
    LONG height = static_cast<LONG>((s->pos - s->low) * (inner.bottom - inner.top) / range);
    FillColor(dc, RECT{inner.left, inner.bottom - height, inner.right, inner.bottom}, bar);
  } else {
    LONG width = static_cast<LONG>((s->pos - s->low) * (inner.right - inner.left) / range);
    FillColor(dc, RECT{inner.left, inner.top, inner.left + width, inner.bottom}, bar);
  }
}

// thumbCoord is the thumb's centre along the track in client coordinates, and inset is how far the
// channel stays from both ends. Both come from the caller.
void PaintTrackbar(HWND h, int thumbCoord, int inset) {
  CommonPainting p(h);
  HDC dc = p.dc();
  if (!dc) return;
  RECT rc = p.rc();
  HBRUSH bg = ControlColor(h, dc, WM_CTLCOLORSTATIC);
  if (bg) FillRect(dc, &rc, bg);
  bool vertical = StyleOf(h) & TBS_VERT;
  // The centre line across the track; the channel is 4 pixels thick around it.
  LONG mid = vertical ? (rc.left + rc.right) / 2 : (rc.top + rc.bottom) / 2;
  RECT channel = vertical ? RECT{mid - 2, rc.top + inset, mid + 2, rc.bottom - inset}
                          : RECT{rc.left + inset, mid - 2, rc.right - inset, mid + 2};
  DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
  if (StyleOf(h) & TBS_NOTHUMB) return;
  // The thumb reaches a third of the control's thickness to each side of the centre line: 30
  // pixels give half = 10 and a thumb 20 across. Along the track it covers 11 pixels, five on each
  // side of thumbCoord, as the far edge is exclusive.
  LONG half = vertical ? (rc.right - rc.left) / 3 : (rc.bottom - rc.top) / 3;
  RECT thumb = vertical ? RECT{mid - half, thumbCoord - 5, mid + half, thumbCoord + 6}
                        : RECT{thumbCoord - 5, mid - half, thumbCoord + 6, mid + half};
  DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
}

void PaintUpDown(HWND h) {
  CommonPainting p(h);
  HDC dc = p.dc();
  if (!dc) return;
  RECT rc = p.rc();
  bool horz = StyleOf(h) & UDS_HORZ;
  bool enabled = Enabled(h);
  RECT first = rc, second = rc;
  // The halves share this coordinate without overlapping because a rectangle's right and bottom
  // are exclusive. An odd width of 17 splits into 8 and 9.
  if (horz) first.right = second.left = (rc.left + rc.right) / 2;
  else first.bottom = second.top = (rc.top + rc.bottom) / 2;
  DrawEdge(dc, &first, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  DrawEdge(dc, &second, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  auto centre = [](const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
  POINT a = centre(first), b = centre(second);
  if (horz) {
    Triangle(dc, {a.x + 2, a.y - 3}, {a.x + 2, a.y + 3}, {a.x - 1, a.y}, enabled);   // left arrow
    Triangle(dc, {b.x - 2, b.y - 3}, {b.x - 2, b.y + 3}, {b.x + 1, b.y}, enabled);   // right arrow
  } else {
    Triangle(dc, {a.x - 3, a.y + 1}, {a.x + 3, a.y + 1}, {a.x, a.y - 2}, enabled);   // up arrow
    Triangle(dc, {b.x - 3, b.y - 1}, {b.x + 3, b.y - 1}, {b.x, b.y + 2}, enabled);   // down arrow
  }
}

void PaintTab(HWND h, const std::vector<RECT>& tabs, int bodyTop) {
  CommonPainting p(h);
  HDC dc = p.dc();
  auto* s = ControlOf<TabState>(h);
  if (!dc || !s) return;
  RECT rc = p.rc();
  HBRUSH bg = ControlColor(h, dc, WM_CTLCOLORSTATIC);
  if (bg) FillRect(dc, &rc, bg);
  // The body is drawn before the tabs so that the current tab can cover part of its top edge.
  RECT body{rc.left, bodyTop, rc.right, rc.bottom};
  FillRect(dc, &body, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &body, EDGE_RAISED, BF_RECT);
  int oldMode = SetBkMode(dc, TRANSPARENT);
  // Bounded by both lists, so a rectangle without an item, or an item without a rectangle, is not
  // drawn.
  for (std::size_t i = 0; i < tabs.size() && i < s->items.size(); ++i) {
    RECT t = tabs[i];
    bool current = static_cast<int>(i) == s->cur;
    // The current tab stands out by 2 pixels on each side and at the top. The extra pixel at the
    // bottom covers the first row of the body's edge and joins the tab to the body.
    if (current) InflateRect(&t, 2, 0), t.top -= 2, t.bottom += 1;
    FillRect(dc, &t, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &t, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
    COLORREF old = SetTextColor(dc, GetSysColor(Enabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    const std::u16string& text = s->items[i].text;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SetTextColor(dc, old);
    if (current && GetFocus() == h) {
      RECT f = t;
      InflateRect(&f, -3, -3);
      DrawFocusRect(dc, &f);
    }
  }
  SetBkMode(dc, oldMode);
}

void PaintLink(HWND h, HFONT font) {
  CommonPainting p(h, font);
  HDC dc = p.dc();
  auto* s = ControlOf<LinkState>(h);
  if (!dc || !s) return;
  RECT rc = p.rc();
  // Called even for a transparent link, because the text colour read from the context below may be
  // set by it; the style only suppresses the fill.
  HBRUSH bg = ControlColor(h, dc, WM_CTLCOLORSTATIC);
  if (bg && !(StyleOf(h) & LWS_TRANSPARENT)) FillRect(dc, &rc, bg);
  int oldMode = SetBkMode(dc, TRANSPARENT);
  // Links underlined in the link colour, the rest in the colours the parent chose.
  LOGFONTW lf{};
  HGDIOBJ current = GetCurrentObject(dc, OBJ_FONT);
  HFONT underlined = nullptr;
  // The underlined font is a copy of the one now selected. If it can't be described or created,
  // underlined stays null and links are drawn in the plain font.
  if (GetObjectW(current, sizeof lf, &lf)) {
    lf.lfUnderline = TRUE;
    underlined = CreateFontIndirectW(&lf);
  }
  COLORREF plain = GetTextColor(dc);
  if (!Enabled(h)) plain = GetSysColor(COLOR_GRAYTEXT);
  int x = rc.left;
  std::size_t at = 0;
  // Draws the text from at up to end, then moves at and x past it. For 12 characters with a link
  // at 4 of length 4, the runs are 0-4 plain, 4-8 link and 8-12 plain. An empty run does nothing,
  // and the links are expected in ascending order.
  auto run = [&](std::size_t end, bool link, UINT state) {
    if (end <= at) return;
    std::u16string piece = s->shown.substr(at, end - at);
    HGDIOBJ old = link && underlined ? SelectObject(dc, underlined) : nullptr;
    SetTextColor(dc, link && Enabled(h) ? GetSysColor(COLOR_HOTLIGHT) : plain);
    if (link && (state & LIS_VISITED)) SetTextColor(dc, RGB(128, 0, 128));
    TextOutW(dc, x, rc.top, piece.c_str(), static_cast<int>(piece.size()));
    SIZE size{};
    // Measured while the run's own font is still selected, so the next run starts exactly where
    // this one ends.
    GetTextExtentPoint32W(dc, piece.c_str(), static_cast<int>(piece.size()), &size);
    x += size.cx;
    if (old) SelectObject(dc, old);
    at = end;
  };
  for (const Link& l : s->links) {
    run(l.start, false, 0);
    run(l.start + l.length, true, l.state);
  }
  run(s->shown.size(), false, 0);
  // Each run has put the previous font back, so the underlined one is no longer selected and can
  // be deleted.
  if (underlined) DeleteObject(underlined);
  SetBkMode(dc, oldMode);
}

void PaintTooltip(HWND h) {
  CommonPainting p(h);
  HDC dc = p.dc();
  auto* s = ControlOf<TooltipState>(h);
  if (!dc || !s) return;
  RECT rc = p.rc();
  FillColor(dc, rc, s->bk);
  FrameRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF old = SetTextColor(dc, s->textColor);
  // The text starts 3 pixels in; the window width set when the tip is shown allows 8 pixels beyond
  // the text.
  TextOutW(dc, rc.left + 3, rc.top + 1, s->shownText.c_str(), static_cast<int>(s->shownText.size()));
  SetTextColor(dc, old);
  SetBkMode(dc, oldMode);
}

}  // namespace plat::user

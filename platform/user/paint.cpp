// Painting: the windows' pixels, window DCs, BeginPaint/EndPaint, the defaults of WM_PAINT,
// WM_ERASEBKGND, WM_NCPAINT and WM_CTLCOLOR*, window regions, edges and focus rectangles.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "plat/machine.h"
#include "platform/gdi/app.h"
#include "platform/gdi/engine.h"
#include "platform/user/paint.h"
#include "win/kernel.h"

namespace plat::user {

namespace {

// A window bigger than this has no pixels (its DCs fail as out of memory).
constexpr std::uint64_t kMaxPixels = 64ull << 20;

struct DcRecord {
  HWND hwnd = nullptr;
  std::shared_ptr<Surface> surface;
  HBITMAP view = nullptr;
  SURFOBJ* so = nullptr;
};

struct DcTable {
  std::mutex mutex;
  std::unordered_map<HDC, DcRecord> dcs;
};
DcTable& Dcs() {
  static auto* t = new DcTable;
  return *t;
}

LONG ScreenDpi() {
  std::string v = plat::MachineSetting("screen.dpi");
  long n = v.empty() ? 96 : std::strtol(v.c_str(), nullptr, 10);
  return n >= 1 && n <= 10000 ? static_cast<LONG>(n) : 96;
}

// The view of part of a surface as an engine bitmap, and a DC over it.
HDC ViewDc(HWND h, const std::shared_ptr<Surface>& s, RECT part) {
  DcRecord rec;
  rec.hwnd = h;
  rec.surface = s;
  SIZEL size{part.right - part.left, part.bottom - part.top};
  bool empty = size.cx <= 0 || size.cy <= 0;
  std::uint32_t* origin = s->pixels.data();
  if (empty) {
    // Nothing of the window shows: a DC over one scratch pixel whose clip is empty.
    static std::uint32_t scratch[1];
    origin = scratch;
    size = SIZEL{1, 1};
  } else {
    origin += static_cast<std::size_t>(part.top) * static_cast<std::size_t>(s->width) + part.left;
  }
  rec.view = EngCreateBitmap(size, empty ? 4 : s->width * 4, BMF_32BPP, BMF_TOPDOWN, origin);
  if (!rec.view) return nullptr;
  eng::SetSurfacePalette(reinterpret_cast<HSURF>(rec.view), eng::Palette::DefaultFor(BMF_32BPP));
  rec.so = EngLockSurface(reinterpret_cast<HSURF>(rec.view));
  HDC dc = rec.so ? gdi::CreateSurfaceDC(rec.so, ScreenDpi(), ScreenDpi()) : nullptr;
  if (!dc) {
    if (rec.so) EngUnlockSurface(rec.so);
    EngDeleteSurface(reinterpret_cast<HSURF>(rec.view));
    return nullptr;
  }
  if (empty) IntersectClipRect(dc, 0, 0, 0, 0);
  std::lock_guard lock(Dcs().mutex);
  Dcs().dcs[dc] = std::move(rec);
  return dc;
}

void FillSolid(HDC dc, RECT r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// The frame and caption: sizing and dialog frames in the face colour with a dark outer line,
// a plain border in black, edges in the shadow colours, the caption bar with its title.
void PaintFrame(HWND h) {
  auto w = Peek(h);
  if (!w) return;
  DWORD style, ex;
  RECT wr;
  {
    std::lock_guard lock(Global().mutex);
    style = w->style;
    ex = w->exStyle;
    wr = w->rect;
  }
  RECT in = Insets(style, ex);
  if (!in.left && !in.top && !in.right && !in.bottom) return;
  HDC dc = OpenWindowDc(h, true);
  if (!dc) return;
  LONG cx = wr.right - wr.left, cy = wr.bottom - wr.top;
  RECT r{0, 0, cx, cy};
  // Everything but the client area.
  ExcludeClipRect(dc, in.left, in.top, cx - in.right, cy - in.bottom);
  int frame = (style & WS_THICKFRAME) ? 8 : ((style & WS_DLGFRAME) || (ex & WS_EX_DLGMODALFRAME)) ? 3
              : (style & WS_BORDER) ? 1 : 0;
  if (frame > 1) {
    FillSolid(dc, r, GetSysColor(COLOR_BTNFACE));
    FrameRect(dc, &r, GetSysColorBrush(COLOR_3DDKSHADOW));
  } else if (frame == 1) {
    FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  InflateRect(&r, -frame, -frame);
  if ((style & WS_CAPTION) == WS_CAPTION) {
    RECT bar{r.left, r.top, r.right, r.top + 22};
    FillSolid(dc, bar, GetSysColor(COLOR_ACTIVECAPTION));
    std::u16string title = TextOf(h);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    RECT text{bar.left + 6, bar.top, bar.right - 4, bar.bottom};
    DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    SelectObject(dc, old);
    r.top = bar.bottom;
  }
  if (ex & WS_EX_CLIENTEDGE) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
    InflateRect(&r, -1, -1);
    FrameRect(dc, &r, GetSysColorBrush(COLOR_3DDKSHADOW));
    InflateRect(&r, -1, -1);
  }
  if (ex & WS_EX_STATICEDGE) FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
  ReleaseDC(h, dc);
}

HBRUSH ClassBrush(HWND h) {
  auto w = Peek(h);
  if (!w) return nullptr;
  std::lock_guard lock(Global().mutex);
  return w->cls->background;
}

// A child shares the screen with its parent: before it erases, the part of its client area being
// painted takes the parent's pixels beneath it, so a child that paints nothing there (a null
// brush, transparent text) shows its parent.
void TakeParentPixels(HWND h, RECT update) {
  auto w = Peek(h);
  if (!w) return;
  HWND parentHwnd;
  RECT rect, in, parentIn;
  {
    std::lock_guard lock(Global().mutex);
    if (!(w->style & WS_CHILD) || !w->parent) return;
    parentHwnd = w->parent;
    rect = w->rect;
    in = Insets(w->style, w->exStyle);
    auto p = Peek(parentHwnd);
    if (!p) return;
    parentIn = Insets(p->style, p->exStyle);
  }
  auto mine = SurfaceOf(h), theirs = SurfaceOf(parentHwnd);
  if (!mine || !theirs) return;
  // The update rectangle in the parent's surface and in the child's.
  LONG dx = parentIn.left + rect.left + in.left, dy = parentIn.top + rect.top + in.top;
  RECT parentClient{parentIn.left, parentIn.top, theirs->width - parentIn.right, theirs->height - parentIn.bottom};
  RECT at{update.left + dx, update.top + dy, update.right + dx, update.bottom + dy};
  RECT src;
  if (!IntersectRect(&src, &at, &parentClient)) return;
  for (LONG y = src.top; y < src.bottom; ++y)
    for (LONG x = src.left; x < src.right; ++x) {
      LONG cx = x - dx + in.left, cy = y - dy + in.top;
      if (cx < 0 || cy < 0 || cx >= mine->width || cy >= mine->height) continue;
      mine->pixels[static_cast<std::size_t>(cy) * mine->width + cx] =
          theirs->pixels[static_cast<std::size_t>(y) * theirs->width + x];
    }
}

}  // namespace

std::shared_ptr<Surface> SurfaceOf(HWND h) {
  auto w = Peek(h);
  if (!w) return nullptr;
  std::lock_guard lock(Global().mutex);
  LONG cx = std::max<LONG>(0, w->rect.right - w->rect.left), cy = std::max<LONG>(0, w->rect.bottom - w->rect.top);
  if (!w->surface || w->surface->width != cx || w->surface->height != cy) {
    auto s = std::make_shared<Surface>();
    if (static_cast<std::uint64_t>(cx) * static_cast<std::uint64_t>(cy) > kMaxPixels) return nullptr;
    s->width = cx;
    s->height = cy;
    s->pixels.assign(static_cast<std::size_t>(cx) * static_cast<std::size_t>(cy), 0x00FFFFFFu);
    w->surface = std::move(s);
  }
  return w->surface;
}

HDC OpenWindowDc(HWND h, bool whole) {
  auto w = Find(h);
  if (!w) return nullptr;
  auto s = SurfaceOf(h);
  if (!s) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  RECT part{0, 0, s->width, s->height};
  if (!whole) {
    std::lock_guard lock(Global().mutex);
    RECT in = Insets(w->style, w->exStyle);
    part = RECT{in.left, in.top, std::max(in.left, s->width - in.right), std::max(in.top, s->height - in.bottom)};
  }
  return ViewDc(h, s, part);
}

void InvalidateAll(HWND h) {
  if (auto w = Peek(h)) {
    std::lock_guard lock(Global().mutex);
    w->frameDirty = true;
  }
  InvalidateRect(h, nullptr, TRUE);
}

// Sends WM_NCPAINT when the frame waits for it.
void PaintFrameIfDirty(HWND h) {
  auto w = Peek(h);
  if (!w) return;
  bool dirty;
  {
    std::lock_guard lock(Global().mutex);
    dirty = w->frameDirty && (w->style & WS_VISIBLE);
    if (dirty) w->frameDirty = false;
  }
  if (dirty) SendMessageW(h, WM_NCPAINT, 1, 0);
}

void PaintPending(HWND h) {
  auto w = Peek(h);
  if (!w) return;
  bool has;
  {
    std::lock_guard lock(Global().mutex);
    if (!(w->style & WS_VISIBLE)) return;
    has = w->hasUpdate;
  }
  PaintFrameIfDirty(h);
  if (has) SendMessageW(h, WM_PAINT, 0, 0);
  for (HWND c : ChildrenOf(h)) PaintPending(c);
}

HBRUSH ControlColor(HWND control, HDC hdc, UINT message) {
  HWND parent = ParentOf(control);
  LRESULT r = 0;
  if (parent) r = SendMessageW(parent, message, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(control));
  if (!r) r = DefWindowProcW(parent ? parent : control, message, reinterpret_cast<WPARAM>(hdc),
                             reinterpret_cast<LPARAM>(control));
  return reinterpret_cast<HBRUSH>(r);
}

bool ControlPaintMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, void (*paint)(HWND), LRESULT* result) {
  switch (msg) {
    case WM_PAINT:
      paint(h);
      *result = 0;
      return true;
    case WM_SETFONT:
      if (auto w = Peek(h)) {
        std::lock_guard lock(Global().mutex);
        w->font = reinterpret_cast<HFONT>(wp);
      }
      if (LOWORD(lp)) InvalidateRect(h, nullptr, TRUE);
      *result = 0;
      return true;
    case WM_GETFONT:
      if (auto w = Peek(h)) {
        std::lock_guard lock(Global().mutex);
        *result = reinterpret_cast<LRESULT>(w->font);
      } else {
        *result = 0;
      }
      return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      InvalidateRect(h, nullptr, TRUE);
      return false;
    default: return false;
  }
}

HFONT ControlFont(HWND control) {
  if (auto w = Peek(control)) {
    std::lock_guard lock(Global().mutex);
    if (w->font) return w->font;
  }
  return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// DefWindowProc's share of painting and of the cursor; false for the messages it does not handle
// here.
bool PaintDefault(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (BeginPaint(h, &ps)) EndPaint(h, &ps);
      *result = 0;
      return true;
    }
    case WM_ERASEBKGND: {
      HBRUSH b = ClassBrush(h);
      *result = 0;
      if (!b || !wp) return true;
      RECT rc;
      GetClientRect(h, &rc);
      *result = FillRect(reinterpret_cast<HDC>(wp), &rc, b) ? 1 : 0;
      return true;
    }
    case WM_NCPAINT: PaintFrame(h); *result = 0; return true;
    case WM_SETCURSOR: {
      // The parent may choose first; then the class cursor over the client area.
      HWND parent = (StyleOf(h) & WS_CHILD) ? ParentOf(h) : nullptr;
      if (parent && SendMessageW(parent, WM_SETCURSOR, wp, lp)) {
        *result = TRUE;
        return true;
      }
      *result = FALSE;
      if (LOWORD(lp) != HTCLIENT) return true;
      if (auto w = Peek(h)) {
        HCURSOR c;
        {
          std::lock_guard lock(Global().mutex);
          c = w->cls->cursor;
        }
        if (c) {
          SetCursor(c);
          *result = TRUE;
        }
      }
      return true;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      auto dc = reinterpret_cast<HDC>(wp);
      int face = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX ? COLOR_WINDOW
                 : msg == WM_CTLCOLORSCROLLBAR                       ? COLOR_SCROLLBAR
                                                                     : COLOR_BTNFACE;
      if (dc) {
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(face));
      }
      *result = reinterpret_cast<LRESULT>(GetSysColorBrush(face));
      return true;
    }
    default: (void)lp; return false;
  }
}

}  // namespace plat::user

namespace gdi {

HDC WindowDc(HWND hwnd) { return plat::user::OpenWindowDc(hwnd, false); }

int ReleaseWindowDc(HWND hwnd, HDC hdc) {
  using namespace plat::user;
  DcRecord rec;
  {
    std::lock_guard lock(Dcs().mutex);
    auto it = Dcs().dcs.find(hdc);
    if (it == Dcs().dcs.end()) return -1;
    // A DC is released for the window it belongs to (NULL names no window, as for class DCs).
    if (hwnd && it->second.hwnd != hwnd) return 0;
    rec = std::move(it->second);
    Dcs().dcs.erase(it);
  }
  DeleteDC(hdc);
  if (rec.so) EngUnlockSurface(rec.so);
  EngDeleteSurface(reinterpret_cast<HSURF>(rec.view));
  return 1;
}

}  // namespace gdi

using namespace plat::user;

extern "C" {

HDC WINAPI BeginPaint(HWND h, LPPAINTSTRUCT ps) {
  auto w = Find(h);
  if (!w) return nullptr;
  if (!ps) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  PaintFrameIfDirty(h);
  bool has, erase;
  RECT update;
  {
    std::lock_guard lock(Global().mutex);
    has = w->hasUpdate;
    erase = w->erase;
    update = has ? w->update : RECT{};
    w->hasUpdate = false;
    w->erase = false;
    w->update = RECT{};
  }
  if (has && erase) TakeParentPixels(h, update);
  HDC dc = OpenWindowDc(h, false);
  if (!dc) return nullptr;
  IntersectClipRect(dc, update.left, update.top, update.right, update.bottom);
  *ps = PAINTSTRUCT{};
  ps->hdc = dc;
  ps->rcPaint = update;
  ps->fErase = FALSE;
  if (has && erase) ps->fErase = SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL WINAPI EndPaint(HWND h, const PAINTSTRUCT* ps) {
  if (!ps) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ReleaseDC(h, ps->hdc);
  return TRUE;
}

HDC WINAPI GetWindowDC(HWND h) {
  if (!h) return GetDC(nullptr);
  return OpenWindowDc(h, true);
}

BOOL WINAPI RedrawWindow(HWND h, const RECT* rc, HRGN rgn, UINT flags) {
  if (!Find(h)) return FALSE;
  RECT box;
  if (rgn && !rc && GetRgnBox(rgn, &box) != 0) rc = &box;
  if (flags & RDW_FRAME)
    if (auto w = Peek(h)) {
      std::lock_guard lock(Global().mutex);
      w->frameDirty = true;
    }
  if (flags & RDW_INVALIDATE) InvalidateRect(h, rc, (flags & RDW_ERASE) ? TRUE : FALSE);
  if (flags & RDW_VALIDATE) ValidateRect(h, rc);
  if (flags & RDW_ALLCHILDREN)
    for (HWND c : ChildrenOf(h)) RedrawWindow(c, nullptr, nullptr, flags & ~RDW_UPDATENOW);
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(h);
  return TRUE;
}

BOOL WINAPI InvalidateRgn(HWND h, HRGN rgn, BOOL erase) {
  RECT box;
  if (rgn && GetRgnBox(rgn, &box) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return InvalidateRect(h, rgn ? &box : nullptr, erase);
}

int WINAPI SetWindowRgn(HWND h, HRGN rgn, BOOL redraw) {
  auto w = Find(h);
  if (!w) return 0;
  RECT box;
  if (rgn && GetRgnBox(rgn, &box) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  HRGN old;
  {
    std::lock_guard lock(Global().mutex);
    old = w->region;
    w->region = rgn;
  }
  if (old && old != rgn) DeleteObject(old);
  if (redraw) InvalidateAll(h);
  return 1;
}

int WINAPI GetWindowRgn(HWND h, HRGN rgn) {
  auto w = Find(h);
  if (!w) return ERROR;
  HRGN mine;
  {
    std::lock_guard lock(Global().mutex);
    mine = w->region;
  }
  if (!mine || !rgn) return ERROR;
  return CombineRgn(rgn, mine, nullptr, RGN_COPY);
}

BOOL WINAPI DrawFocusRect(HDC dc, const RECT* r) {
  if (!r) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (r->left >= r->right || r->top >= r->bottom) return TRUE;
  // A dotted frame that inverts every other pixel, so that drawing it twice takes it away.
  auto invert = [dc](int x, int y) {
    COLORREF c = GetPixel(dc, x, y);
    if (c != CLR_INVALID) SetPixel(dc, x, y, c ^ 0x00FFFFFF);
  };
  for (int x = r->left; x < r->right; x += 2) {
    invert(x, r->top);
    if (r->bottom - 1 > r->top) invert(x, r->bottom - 1);
  }
  for (int y = r->top + 2; y < r->bottom - 1; y += 2) {
    invert(r->left, y);
    if (r->right - 1 > r->left) invert(r->right - 1, y);
  }
  return TRUE;
}

BOOL WINAPI DrawEdge(HDC dc, LPRECT rc, UINT edge, UINT flags) {
  if (!rc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECT r = *rc;
  // Two rings at most, outer then inner; raised rings are light at the top left.
  struct Ring {
    UINT raised, sunken;
    int lightTL, darkBR, lightSunkenTL, darkSunkenBR;
  };
  const Ring rings[2] = {{BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNSHADOW,
                          COLOR_BTNHIGHLIGHT},
                         {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_3DDKSHADOW,
                          COLOR_3DLIGHT}};
  for (const Ring& ring : rings) {
    bool raised = (edge & ring.raised) != 0, sunken = (edge & ring.sunken) != 0;
    if (!raised && !sunken) continue;
    int tl = raised ? ring.lightTL : ring.lightSunkenTL;
    int br = raised ? ring.darkBR : ring.darkSunkenBR;
    if (flags & BF_MONO) tl = br = COLOR_WINDOWFRAME;
    if (flags & BF_FLAT) tl = br = COLOR_BTNSHADOW;
    if (r.left >= r.right || r.top >= r.bottom) break;
    auto fill = [dc](RECT side, int color) { FillRect(dc, &side, GetSysColorBrush(color)); };
    if (flags & BF_LEFT) fill(RECT{r.left, r.top, r.left + 1, r.bottom}, tl);
    if (flags & BF_TOP) fill(RECT{r.left, r.top, r.right, r.top + 1}, tl);
    if (flags & BF_RIGHT) fill(RECT{r.right - 1, r.top, r.right, r.bottom}, br);
    if (flags & BF_BOTTOM) fill(RECT{r.left, r.bottom - 1, r.right, r.bottom}, br);
    if (flags & BF_LEFT) r.left++;
    if (flags & BF_TOP) r.top++;
    if (flags & BF_RIGHT) r.right--;
    if (flags & BF_BOTTOM) r.bottom--;
  }
  if ((flags & BF_MIDDLE) && r.left < r.right && r.top < r.bottom)
    FillRect(dc, &r, GetSysColorBrush((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE));
  if (flags & BF_ADJUST) *rc = r;
  return TRUE;
}

}  // extern "C"

// Application GDI: handles, objects, device contexts, mapping, clipping and drawing, each drawing
// call handed to the engine with a clip built from the DC's clip region and the surface.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "plat/machine.h"
#include "platform/gdi/app.h"
#include "platform/gdi/app_objects.h"
#include "platform/gdi/printer_dc.h"

namespace gdi {

// The surface is unlocked before it is deleted, and the pixel memory in bits goes after both, when
// the members are destroyed, so the engine surface is gone before its memory is. Both handles are
// tested because MakeBitmap can give up after creating the object but before it has an engine
// surface.
BitmapObj::~BitmapObj() {
  if (so) EngUnlockSurface(so);
  if (eng) EngDeleteSurface(reinterpret_cast<HSURF>(eng));
}

namespace {

// Kept for the life of the process: objects may still be released by other static destructors,
// and the engine's own tables must outlive every bitmap.
struct Globals {
  // Recursive because exported functions call one another while holding it: Rectangle hands a
  // turned figure to Polygon, and DrawTextW measures its lines through GetTextExtentPoint32W. With
  // a plain mutex those calls would deadlock.
  std::recursive_mutex mu;
  // The key is the object's address, which is also the handle value given to callers. The
  // shared_ptr here keeps an object alive while no DC holds it, so erasing the entry is what
  // deletes it.
  std::unordered_map<const void*, std::shared_ptr<Obj>> objs;
  std::shared_ptr<Obj> stock[20];
  // A memory DC starts with defaultBitmap. ScreenBitmap replaces screen when the configured size
  // changes; DCs opened earlier keep the old bitmap through their own pointers.
  std::shared_ptr<BitmapObj> defaultBitmap, screen;
  std::shared_ptr<BrushObj> sys[31];
};
Globals& G() {
  static Globals* g = new Globals;
  return *g;
}

// Looks a handle up and checks its type tag before the static cast, so an object needs the right
// type set before it is published. A missing handle and one of another kind both give nullptr, and
// no error code is set here: callers choose one.
template <class T>
std::shared_ptr<T> Find(const void* h, DWORD type) {
  auto it = G().objs.find(h);
  if (it == G().objs.end() || it->second->type != type) return nullptr;
  return std::static_pointer_cast<T>(it->second);
}
// Lookup without a type check, for the functions that accept several kinds of object and switch on
// the type afterwards.
std::shared_ptr<Obj> FindAny(const void* h) {
  auto it = G().objs.find(h);
  return it == G().objs.end() ? nullptr : it->second;
}
// Enters the object in the table, after which its address works as a handle. Creation functions
// call this last, so a failure on the way leaves nothing in the table and the local shared_ptr
// frees the object.
template <class T>
T* Publish(std::shared_ptr<T> o) {
  G().objs[o.get()] = o;
  return o.get();
}

// The way the exported functions turn an HDC into its object. It sets the last error itself, so
// callers just return their failure value. The result shares ownership, which keeps the DC alive
// even if its table entry is erased during the call.
std::shared_ptr<DcObj> Dc(HDC hdc) {
  auto it = G().objs.find(hdc);
  if (it == G().objs.end() || (it->second->type != OBJ_DC && it->second->type != OBJ_MEMDC)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto dc = std::static_pointer_cast<DcObj>(it->second);
  // A printer DC that reports itself busy elsewhere is refused with ERROR_BUSY, so a call on it
  // fails at once and changes nothing in the DC.
  if (dc->printer && dc->printer->BusyElsewhere()) {
    SetLastError(ERROR_BUSY);
    return nullptr;
  }
  return dc;
}

// Also serves as the check for a supported depth: 0 means no engine format, and MakeBitmap and
// ReadInfo reject the bitmap on it.
ULONG FormatOf(int bpp) {
  switch (bpp) {
    case 1: return BMF_1BPP;
    case 4: return BMF_4BPP;
    case 8: return BMF_8BPP;
    case 16: return BMF_16BPP;
    case 24: return BMF_24BPP;
    case 32: return BMF_32BPP;
    default: return 0;
  }
}

// Bytes in a row rounded up to a multiple of four: 10 pixels at 24 bits are 240 bits, (240 + 31) /
// 32 * 4 = 32 bytes. The sum is done in 64 bits, and a result too big for a LONG becomes 0, which
// callers treat as an error.
LONG DibStride(LONG width, int bpp) {
  std::uint64_t bits = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bpp);
  std::uint64_t s = (bits + 31) / 32 * 4;
  return s > 0x7FFFFFFF ? 0 : static_cast<LONG>(s);
}

// A bitmap with its own DWORD-aligned rows.
std::shared_ptr<BitmapObj> MakeBitmap(LONG w, LONG h, int bpp, bool topDown,
                                      std::shared_ptr<eng::Palette> pal) {
  ULONG fmt = FormatOf(bpp);
  LONG stride = DibStride(w, bpp);
  // These checks come before the allocation. Stride times height is computed in 64 bits and held
  // under 2 GB, so the size used below cannot wrap around to a small buffer for a large bitmap.
  if (w <= 0 || h <= 0 || !fmt || !stride ||
      static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(h) > 0x7FFFFFFFull) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<BitmapObj>();
  b->type = OBJ_BITMAP;
  std::size_t total = static_cast<std::size_t>(stride) * static_cast<std::size_t>(h);
  b->bits.reset(new (std::nothrow) std::uint8_t[total]);
  if (!b->bits) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A new bitmap starts with zero bits, including the padding at the row ends that CreateBitmap
  // does not fill when it copies the caller's shorter rows.
  std::memset(b->bits.get(), 0, total);
  // The engine surface is laid over b->bits and does not own them, so the memory must stay in
  // place as long as the surface does. BitmapObj holds both and its destructor keeps that order.
  b->eng = EngCreateBitmap(SIZEL{w, h}, stride, fmt, topDown ? BMF_TOPDOWN : 0, b->bits.get());
  if (!b->eng) return nullptr;
  b->so = EngLockSurface(reinterpret_cast<HSURF>(b->eng));
  b->width = w;
  b->height = h;
  b->stride = stride;
  b->bpp = bpp;
  b->topDown = topDown;
  // Without a palette from the caller the format's default one is used. The same shared palette is
  // attached to the engine surface, so code that starts from the SURFOBJ and code that starts from
  // the BitmapObj see the same colours.
  b->palette = pal ? pal : eng::Palette::DefaultFor(fmt);
  eng::SetSurfacePalette(reinterpret_cast<HSURF>(b->eng), b->palette);
  return b;
}

// ---- Stock objects ---------------------------------------------------------------------------------

LOGFONTW StockFont(int index) {
  LOGFONTW lf{};
  const char16_t* face = u"System";
  switch (index) {
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
      face = u"Courier New";
      lf.lfHeight = 16;
      lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
      break;
    case DEFAULT_GUI_FONT:
    case ANSI_VAR_FONT:
      face = u"MS Shell Dlg";
      lf.lfHeight = -11;
      break;
    default:
      lf.lfHeight = 16;
      lf.lfWeight = FW_BOLD;
  }
  if (!lf.lfWeight) lf.lfWeight = FW_NORMAL;
  for (int i = 0; face[i]; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}


// Stock objects are made on first request and kept in both the stock array and the handle table.
// Index 9 has no object and gives nullptr, as does anything outside 0 to 19. The stock flag set at
// the end is what makes DeleteObject leave them alone.
std::shared_ptr<Obj> Stock(int index) {
  if (index < 0 || index >= 20 || index == 9) return nullptr;
  if (G().stock[index]) return G().stock[index];
  std::shared_ptr<Obj> o;
  // The ranges rely on the order of the stock indices: brushes come first, then pens, with
  // DC_BRUSH and DC_PEN standing apart at the end. What is left after the palette is treated as a
  // font.
  if (index <= NULL_BRUSH || index == DC_BRUSH) {
    auto b = std::make_shared<BrushObj>();
    b->type = OBJ_BRUSH;
    static const COLORREF grays[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    b->lb.lbStyle = index == NULL_BRUSH ? BS_NULL : BS_SOLID;
    // The first five brushes take their gray from the table by index, so WHITE_BRUSH is 0xFFFFFF
    // and BLACK_BRUSH is 0. The colour of NULL_BRUSH is unused because RealizeBrush gives no
    // engine brush for its style.
    b->lb.lbColor = index < NULL_BRUSH ? grays[index] : (index == DC_BRUSH ? 0xFFFFFF : 0);
    o = b;
  } else if (index <= NULL_PEN || index == DC_PEN) {
    auto p = std::make_shared<PenObj>();
    p->type = OBJ_PEN;
    p->lp.lopnStyle = index == NULL_PEN ? PS_NULL : PS_SOLID;
    p->lp.lopnColor = index == WHITE_PEN ? 0xFFFFFF : 0;
    o = p;
  } else if (index == DEFAULT_PALETTE) {
    auto p = std::make_shared<PaletteObj>();
    p->type = OBJ_PAL;
    // The sixteen VGA colours.
    static const COLORREF vga[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                     0x808000, 0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                                     0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    for (COLORREF c : vga)
      p->entries.push_back(PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0});
    o = p;
  } else {
    auto f = std::make_shared<FontObj>();
    f->type = OBJ_FONT;
    f->lf = StockFont(index);
    o = f;
  }
  o->stock = true;
  G().stock[index] = o;
  G().objs[o.get()] = o;
  return o;
}

// The shared one-pixel monochrome bitmap for memory DCs. It is marked as stock, so it may be
// selected into many DCs at once, which SelectObject forbids for ordinary bitmaps.
std::shared_ptr<BitmapObj> DefaultBitmap() {
  if (!G().defaultBitmap) {
    G().defaultBitmap = MakeBitmap(1, 1, 1, true, eng::Palette::Mono());
    G().defaultBitmap->stock = true;
    G().objs[G().defaultBitmap.get()] = G().defaultBitmap;
  }
  return G().defaultBitmap;
}

// ---- The screen --------------------------------------------------------------------------------------

LONG SettingNumber(const char* key, LONG fallback, LONG lo, LONG hi) {
  // The whole text has to be a decimal number within lo and hi. Something like "96dpi" or an
  // out-of-range value gives the fallback and is not clamped to the nearest limit.
  std::string v = plat::MachineSetting(key);
  if (v.empty()) return fallback;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (!end || *end || n < lo || n > hi) return fallback;
  return static_cast<LONG>(n);
}

// Reads the configured size on each call and makes a new zeroed bitmap when it differs from the
// current one. With an unchanged size, screen DCs share one bitmap, so what one draws another can
// read.
std::shared_ptr<BitmapObj> ScreenBitmap() {
  LONG w = SettingNumber("screen.width", 1920, 1, 16384);
  LONG h = SettingNumber("screen.height", 1080, 1, 16384);
  if (!G().screen || G().screen->width != w || G().screen->height != h) {
    G().screen = MakeBitmap(w, h, 32, true, nullptr);
    if (G().screen) G().screen->stock = true;
  }
  return G().screen;
}

// A DC with the default tools selected but no surface and no table entry yet: the caller adds a
// bitmap or an external surface, sets the resolution if it differs from the screen's, and
// publishes it.
std::shared_ptr<DcObj> NewDc(bool memory) {
  auto dc = std::make_shared<DcObj>();
  dc->type = memory ? OBJ_MEMDC : OBJ_DC;
  dc->memory = memory;
  dc->dpiX = dc->dpiY = SettingNumber("screen.dpi", 96, 1, 10000);
  dc->s.pen = Stock(BLACK_PEN);
  dc->s.brush = Stock(WHITE_BRUSH);
  dc->s.font = Stock(SYSTEM_FONT);
  dc->s.palette = Stock(DEFAULT_PALETTE);
  // Each default tool counts this DC as a holder. ReleaseState takes the same counts back when the
  // DC goes, so the two have to cover the same slots.
  for (auto* o : {dc->s.pen.get(), dc->s.brush.get(), dc->s.font.get(), dc->s.palette.get()}) ++o->selected;
  return dc;
}

// Drops one DC's hold on an object. If DeleteObject was called while it was selected, deleteLater
// is set and the last release erases the table entry, which completes the deletion. Callers
// holding their own shared_ptr can still use the object until they return.
void Unselect(const std::shared_ptr<Obj>& o) {
  if (!o) return;
  if (--o->selected <= 0 && o->deleteLater) G().objs.erase(o.get());
}

void ReleaseState(DcState& s) {
  Unselect(s.pen);
  Unselect(s.brush);
  Unselect(s.font);
  Unselect(s.palette);
  Unselect(s.bitmap);
}
// The counterpart of ReleaseState, for a state copied back into a DC by RestoreDC. The bitmap may
// be null, as in a DC made over an external surface, hence the test.
void HoldState(DcState& s) {
  for (Obj* o : {s.pen.get(), s.brush.get(), s.font.get(), s.palette.get(),
                 static_cast<Obj*>(s.bitmap.get())})
    if (o) ++o->selected;
}

// ---- Coordinates --------------------------------------------------------------------------------------

struct Map {
  // A reference, not a copy: the Map must not outlive the DC's state, and it follows later changes
  // to it. DrawText relies on nothing more than the mapping fields staying the same while it runs.
  const DcState& s;
  // Right-to-left layout: device x runs from the right edge of a surface this wide.
  bool rtl = false;
  LONG width = 0;
  // Logical to device in two steps: the world transform, applied in advanced mode alone, then
  // window to viewport. With a window extent of 254 and a viewport extent of 96, x = 127 becomes
  // 127 * 96 / 254 = 48 before the viewport origin is added. The result is unrounded and not yet
  // mirrored.
  void ToDevice(double x, double y, double* dx, double* dy) const {
    if (s.gm == GM_ADVANCED) {
      double wx = x * s.world.eM11 + y * s.world.eM21 + s.world.eDx;
      double wy = x * s.world.eM12 + y * s.world.eM22 + s.world.eDy;
      x = wx;
      y = wy;
    }
    *dx = (x - s.winOrg.x) * s.vpExt.cx / s.winExt.cx + s.vpOrg.x;
    *dy = (y - s.winOrg.y) * s.vpExt.cy / s.winExt.cy + s.vpOrg.y;
  }
  // A pixel: mirrored onto the pixel as far from the right edge.
  POINTL Point(double x, double y) const {
    double dx, dy;
    ToDevice(x, y, &dx, &dy);
    // On a surface 100 wide, pixel 10 mirrors to 100 - 1 - 10 = 89. The missing 1 is what
    // separates this from Edge, where 10 becomes 90.
    return POINTL{rtl ? width - 1 - Round(dx) : Round(dx), Round(dy)};
  }
  // A pixel edge (rectangle sides): mirrored onto the edge as far from the right.
  POINTL Edge(double x, double y) const {
    double dx, dy;
    ToDevice(x, y, &dx, &dy);
    // With width 100, the sides 10 and 20 become 90 and 80. Ordered, that is 80 to 90, covering
    // pixels 80 to 89, which are the mirror images of pixels 10 to 19. Using Point for sides would
    // shift the rectangle by one pixel.
    return POINTL{rtl ? width - Round(dx) : Round(dx), Round(dy)};
  }
  // Rounds halves upwards, also for negative values: 2.5 gives 3 and -2.5 gives -2, so shapes keep
  // their spacing across zero. Clamping to a billion either way, and turning infinities and NaN
  // into 0, keeps the cast to LONG defined.
  static LONG Round(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<LONG>(std::floor(std::clamp(v, -1e9, 1e9) + 0.5));
  }
  // A logical rectangle as an ordered device rectangle.
  RECTL Rect(double l, double t, double r, double b) const {
    // Maps two opposite corners and sorts them, because a negative extent or right-to-left layout
    // can swap the sides. Under a rotating world transform two corners do not describe the figure,
    // so Rectangle tests for that first.
    POINTL a = Edge(l, t), c = Edge(r, b);
    return RECTL{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
  }
  // Scale factors without sign, for lengths such as pen widths and font heights. They come from
  // the window and viewport extents and leave the world transform out.
  double ScaleX() const { return std::fabs(static_cast<double>(s.vpExt.cx) / s.winExt.cx); }
  double ScaleY() const { return std::fabs(static_cast<double>(s.vpExt.cy) / s.winExt.cy); }
  // The inverse of ToDevice, undone in reverse order: mirroring, then viewport to window, then the
  // world transform. It returns false when the transform has a zero determinant, and then the
  // outputs are not set.
  bool ToLogical(double x, double y, double* lx, double* ly) const {
    if (rtl) x = width - 1 - x;
    double wx = (x - s.vpOrg.x) * s.winExt.cx / s.vpExt.cx + s.winOrg.x;
    double wy = (y - s.vpOrg.y) * s.winExt.cy / s.vpExt.cy + s.winOrg.y;
    if (s.gm == GM_ADVANCED) {
      const XFORM& m = s.world;
      // The 2 by 2 part is inverted by Cramer's rule after the translation is taken off. The
      // products are formed in double because the XFORM members are floats and would lose digits.
      double det = static_cast<double>(m.eM11) * m.eM22 - static_cast<double>(m.eM12) * m.eM21;
      if (det == 0) return false;
      double px = wx - m.eDx, py = wy - m.eDy;
      *lx = (px * m.eM22 - py * m.eM21) / det;
      *ly = (py * m.eM11 - px * m.eM12) / det;
    } else {
      *lx = wx;
      *ly = wy;
    }
    return true;
  }
};

// Mirroring needs the width of the surface, so a right-to-left DC without a surface is mapped as
// if it ran left to right.
Map MapOf(const DcObj& dc) {
  Map m{dc.s};
  const SURFOBJ* so = dc.Surface();
  if ((dc.s.layout & LAYOUT_RTL) && so) {
    m.rtl = true;
    m.width = so->sizlBitmap.cx;
  }
  return m;
}

// Bitmaps drawn into a right-to-left DC are mirrored unless the DC preserves their orientation.
bool MirrorBitmaps(const DcObj& dc) {
  return (dc.s.layout & LAYOUT_RTL) && !(dc.s.layout & LAYOUT_BITMAPORIENTATIONPRESERVED);
}

// Shrinks the viewport side with the larger scale until both axes have the same one. Window 100 by
// 100 with viewport 200 by 50 has scales 2 and 0.5, so the viewport becomes 50 by 50. It has to
// run after each change of an extent in MM_ISOTROPIC.
void FixIsotropic(DcState& s) {
  if (s.mapMode != MM_ISOTROPIC) return;
  double sx = std::fabs(static_cast<double>(s.vpExt.cx) / s.winExt.cx);
  double sy = std::fabs(static_cast<double>(s.vpExt.cy) / s.winExt.cy);
  if (sx > sy) {
    LONG v = static_cast<LONG>(std::lround(sy * std::abs(s.winExt.cx)));
    // The side keeps the direction its axis had before, and its size stays at least 1: a zero
    // extent would make the divisions in Map::ToLogical fail.
    s.vpExt.cx = (s.vpExt.cx < 0) != (s.winExt.cx < 0) ? -std::max<LONG>(v, 1) : std::max<LONG>(v, 1);
  } else if (sy > sx) {
    LONG v = static_cast<LONG>(std::lround(sx * std::abs(s.winExt.cy)));
    s.vpExt.cy = (s.vpExt.cy < 0) != (s.winExt.cy < 0) ? -std::max<LONG>(v, 1) : std::max<LONG>(v, 1);
  }
}

// ---- Clipping -----------------------------------------------------------------------------------------

RECT SurfaceRect(const DcObj& dc) {
  const SURFOBJ* so = dc.Surface();
  return so ? RECT{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy} : RECT{0, 0, 0, 0};
}

// The part of the surface that drawing can reach, in device pixels. The clip is stored uncut and
// intersected with the surface here, so it still holds after a bitmap of another size is in place.
std::vector<RECT> VisibleRects(const DcObj& dc) {
  RECT sr = SurfaceRect(dc);
  if (!dc.s.hasClip) return sr.right > 0 && sr.bottom > 0 ? std::vector<RECT>{sr} : std::vector<RECT>{};
  return CombineRects(dc.s.clip, {sr}, RGN_AND);
}

// The engine clip for one drawing call, limited further to `limit` when given; false when nothing
// is visible.
bool MakeClip(const DcObj& dc, eng::Clip* clip, const RECT* limit = nullptr) {
  std::vector<RECT> v = VisibleRects(dc);
  if (limit) v = CombineRects(v, {*limit}, RGN_AND);
  // False is not an error. Drawing functions answer it with success, because drawing that is
  // wholly clipped away has been done correctly.
  if (v.empty()) return false;
  std::vector<RECTL> r;
  for (const RECT& x : v) r.push_back(RECTL{x.left, x.top, x.right, x.bottom});
  clip->SetRects(r);
  return true;
}

// ---- Brushes and colours ---------------------------------------------------------------------------

std::shared_ptr<eng::Palette> SurfacePal(const DcObj& dc) { return eng::SurfacePalette(dc.Surface()); }

std::unique_ptr<eng::Brush> SolidBrush(const DcObj& dc, COLORREF c) {
  // The top byte of a COLORREF carries flags and not colour, so it is cleared before the palette
  // lookup.
  c &= 0xFFFFFF;
  // A printer DC may supply a dithered brush for the colour. When DitherBrush gives none, the
  // nearest solid colour of the surface's palette is used as on other DCs.
  if (dc.printer)
    if (auto b = DitherBrush(dc, c)) return b;
  return eng::Brush::Solid(SurfacePal(dc)->FromRgb(c), c);
}

// The engine brush of a brush object on this DC, or nullptr for a hollow brush.
std::unique_ptr<eng::Brush> RealizeBrush(const DcObj& dc, const BrushObj& b) {
  switch (b.lb.lbStyle) {
    // The engine brush is built anew for each drawing call, so changes to the text or background
    // colour between calls show up in hatches and monochrome patterns without any cache to clear.
    case BS_SOLID: return SolidBrush(dc, b.lb.lbColor);
    case BS_HATCHED:
      return eng::Brush::Hatch(static_cast<ULONG>(b.lb.lbHatch), b.lb.lbColor & 0xFFFFFF,
                               dc.s.bk & 0xFFFFFF, SurfacePal(dc));
    case BS_PATTERN:
    case BS_DIBPATTERNPT: {
      if (!b.pattern) return nullptr;
      // A monochrome pattern bitmap takes the DC's text and background colours.
      std::shared_ptr<eng::Palette> pal = b.pattern->palette;
      // The restriction to BS_PATTERN matters: a one-bit brush made from a DIB has its own two
      // colours and keeps them, while one made from a bitmap has bit 0 drawn in the text colour
      // and bit 1 in the background colour.
      if (b.lb.lbStyle == BS_PATTERN && b.pattern->bpp == 1)
        pal = eng::Palette::Indexed({dc.s.text & 0xFFFFFF, dc.s.bk & 0xFFFFFF});
      return eng::Brush::Pattern(b.pattern->so, pal, SurfacePal(dc));
    }
    default: return nullptr;
  }
}

std::unique_ptr<eng::Brush> CurrentBrush(const DcObj& dc) {
  return RealizeBrush(dc, static_cast<const BrushObj&>(*dc.s.brush));
}

const LOGPEN& CurrentPen(const DcObj& dc) { return static_cast<const PenObj&>(*dc.s.pen).lp; }
bool PenVisible(const DcObj& dc) { return (CurrentPen(dc).lopnStyle & PS_STYLE_MASK) != PS_NULL; }

// The engine wants one ROP3 for where a mask is set and one for where it is not. Using the same
// code for both makes the mask irrelevant: SRCCOPY, with code 0xCC, becomes 0xCCCC.
ROP4 Rop3To4(DWORD rop) {
  ULONG r3 = (rop >> 16) & 0xFF;
  return (r3 << 8) | r3;
}
// A ROP3 code is a truth table with one bit for each combination of pattern, source and
// destination. Shifting by two compares the entries with the source on and off. For PATCOPY, 0xF0,
// both sides give 0x30, so the source plays no part; for SRCCOPY, 0xCC, they give 0x33 and 0.
bool RopUsesSource(DWORD rop) {
  ULONG r = (rop >> 16) & 0xFF;
  return ((r >> 2) & 0x33) != (r & 0x33);
}
// The same test for the pattern, whose on and off entries are the two halves of the byte. PATCOPY,
// 0xF0, compares 0xF with 0 and needs a brush; SRCCOPY, 0xCC, compares 0xC with 0xC and does not.
bool RopUsesPattern(DWORD rop) {
  ULONG r = (rop >> 16) & 0xFF;
  return ((r >> 4) & 0x0F) != (r & 0x0F);
}

// A MIX has the foreground operation in its low byte and the background one in the next, here set
// alike: R2_COPYPEN, which is 13, gives 0x0D0D.
MIX Mix(int rop2) { return static_cast<MIX>(rop2 | (rop2 << 8)); }

// Fills a device rectangle with a brush through a ROP3, inside the DC's clip.
bool FillDevice(DcObj& dc, RECTL r, eng::Brush* brush, DWORD rop) {
  // An empty or reversed rectangle counts as drawn. Callers depend on this: Rectangle passes an
  // inside that is empty for very small figures, and FrameRect passes empty side strips.
  if (r.left >= r.right || r.top >= r.bottom) return true;
  eng::Clip clip;
  if (!MakeClip(dc, &clip)) return true;
  if (brush) brush->target = dc.Surface();
  POINTL org{dc.s.brushOrg.x, dc.s.brushOrg.y};
  // Solid and pattern brushes go straight to the final blit. So does a raster operation that
  // ignores the pattern, since no hatch would show in it.
  if (brush && brush->HatchStyle() < HS_DDI_MAX && dc.s.bkMode == TRANSPARENT && RopUsesPattern(rop)) {
    // A hatch on a transparent background: only its lines are drawn, through a mask of the hatch
    // that lets the destination stand between them.
    const SURFOBJ* so = dc.Surface();
    // The mask is cut to the surface before it is allocated, so a huge rectangle does not ask for
    // a huge mask. The surface is there, because MakeClip would have failed without one.
    RECTL cut{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min(r.right, so->sizlBitmap.cx),
              std::min(r.bottom, so->sizlBitmap.cy)};
    if (cut.left >= cut.right || cut.top >= cut.bottom) return true;
    HBITMAP hm = EngCreateBitmap(SIZEL{cut.right - cut.left, cut.bottom - cut.top}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
    if (!hm) return false;
    SURFOBJ* mask = EngLockSurface(reinterpret_cast<HSURF>(hm));
    // Black lines on white give mask bits of 0 on the lines and 1 between them.
    auto lines = eng::Brush::Hatch(brush->HatchStyle(), 0x000000, 0xFFFFFF, eng::Palette::Mono());
    RECTL all{0, 0, cut.right - cut.left, cut.bottom - cut.top};
    // The brush origin is moved by the corner of the cut, so the hatch in the mask lines up with
    // the hatch drawn on the surface and neighbouring fills join without a seam.
    POINTL rel{org.x - cut.left, org.y - cut.top}, zero{0, 0};
    // The second blit depends on the first having filled the mask. Its ROP4 has 0xAA, which leaves
    // the destination as it is, for mask bits of 1, and the requested code for 0: with PATCOPY the
    // value is 0xF0AA.
    bool ok = EngBitBlt(mask, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, lines.get(), &rel,
                        Rop3To4(PATCOPY)) &&
              DevBitBlt(dc.Surface(), nullptr, mask, &clip, nullptr, &cut, nullptr, &zero, brush, &org,
                        0xAA | (((rop >> 16) & 0xFF) << 8));
    EngUnlockSurface(mask);
    EngDeleteSurface(reinterpret_cast<HSURF>(hm));
    return ok;
  }
  return DevBitBlt(dc.Surface(), nullptr, nullptr, &clip, nullptr, &r, nullptr, nullptr, brush, &org,
                   Rop3To4(rop)) != FALSE;
}

// A figure outlined with the current pen (device points).
bool StrokeDevice(DcObj& dc, const std::vector<POINTL>& pts, bool closed) {
  // A null pen or a single point draws nothing and still succeeds, so Polygon can call this
  // without looking at the pen first.
  if (!PenVisible(dc) || pts.size() < 2) return true;
  eng::Clip clip;
  if (!MakeClip(dc, &clip)) return true;
  const LOGPEN& lp = CurrentPen(dc);
  auto brush = SolidBrush(dc, lp.lopnColor);
  brush->target = dc.Surface();
  // The pen width is in logical units and follows the horizontal scale. A width of 0 ends up at 0
  // pixels and is drawn as a one-pixel line by the branches below.
  LONG width = Map::Round(lp.lopnWidth.x * MapOf(dc).ScaleX());
  UINT style = lp.lopnStyle & PS_STYLE_MASK;
  // Dashes apply to pens that come out at most one pixel wide. A wider pen with a dash style falls
  // through to the wide branch and is drawn solid.
  if (width <= 1 && style >= PS_DASH && style <= PS_DASHDOTDOT) {
    // The dashes of Windows' cosmetic pens, in pixels, running on across the figure's corners.
    static const LONG kDash[] = {18, 6}, kDot[] = {3, 3}, kDashDot[] = {9, 6, 3, 6},
                      kDashDotDot[] = {9, 3, 3, 3, 3, 3};
    // The patterns alternate between dash and gap, starting with a dash, and n below must match
    // the number of entries in the chosen table. The dashes array has room for six, the longest of
    // them.
    const LONG* pattern = style == PS_DASH ? kDash : style == PS_DOT ? kDot : style == PS_DASHDOT ? kDashDot : kDashDotDot;
    ULONG n = style == PS_DASH || style == PS_DOT ? 2 : style == PS_DASHDOT ? 4 : 6;
    FLOAT_LONG dashes[6];
    for (ULONG i = 0; i < n; ++i) dashes[i].l = pattern[i];
    // The full outline goes down first in the background colour and the dashes are stroked over
    // it. In the other order the background would cover them.
    if (dc.s.bkMode == OPAQUE) {
      // The gaps take the background colour.
      auto back = SolidBrush(dc, dc.s.bk);
      back->target = dc.Surface();
      // A closed figure has one segment more than an open one, from the last point back to the
      // first: four points give four segments instead of three. The remainder in the index makes
      // that wrap.
      std::size_t segments = closed ? pts.size() : pts.size() - 1;
      for (std::size_t i = 0; i < segments; ++i) {
        const POINTL& a = pts[i];
        const POINTL& b = pts[(i + 1) % pts.size()];
        if (!DevLineTo(dc.Surface(), &clip, back.get(), a.x, a.y, b.x, b.y, nullptr, Mix(dc.s.rop2))) return false;
      }
    }
    eng::Path path;
    // Path coordinates are fixed point with four fraction bits, so a pixel number is multiplied by
    // 16: pixel 5 becomes 80.
    path.MoveTo(POINTFIX{pts[0].x * 16, pts[0].y * 16});
    for (std::size_t i = 1; i < pts.size(); ++i) path.LineTo(POINTFIX{pts[i].x * 16, pts[i].y * 16});
    if (closed) path.CloseFigure();
    LINEATTRS la{};
    la.fl = LA_STYLED;
    la.cstyle = n;
    la.pstyle = dashes;
    la.elWidth.l = 1;
    POINTL org{0, 0};
    return DevStrokePath(dc.Surface(), &path, &clip, nullptr, brush.get(), &org, &la, Mix(dc.s.rop2)) != FALSE;
  }
  if (width <= 1) {
    // A thin solid line is sent one segment at a time. The loop condition is written as i + 1 <
    // size so that the unsigned count is not decremented.
    for (std::size_t i = 0; i + 1 < pts.size(); ++i)
      if (!DevLineTo(dc.Surface(), &clip, brush.get(), pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y,
                     nullptr, Mix(dc.s.rop2)))
        return false;
    if (closed)
      return DevLineTo(dc.Surface(), &clip, brush.get(), pts.back().x, pts.back().y, pts[0].x, pts[0].y,
                       nullptr, Mix(dc.s.rop2)) != FALSE;
    return true;
  }
  // A wide pen is centred on the pixels it passes through: path coordinates name pixel corners.
  eng::Path path;
  // Adding 8 sixteenths moves the path to the middle of the pixel: pixel 5 becomes 88, or 5.5.
  // Without it a wide pen would sit half a pixel up and to the left.
  path.MoveTo(POINTFIX{pts[0].x * 16 + 8, pts[0].y * 16 + 8});
  for (std::size_t i = 1; i < pts.size(); ++i) path.LineTo(POINTFIX{pts[i].x * 16 + 8, pts[i].y * 16 + 8});
  if (closed) path.CloseFigure();
  LINEATTRS la{};
  la.fl = LA_GEOMETRIC;
  la.iJoin = JOIN_ROUND;
  la.iEndCap = ENDCAP_ROUND;
  // elWidth is a union. Geometric lines read the floating-point member e, and cosmetic ones, as in
  // the dashed branch above, read the integer l; flag and member have to be changed together.
  la.elWidth.e = static_cast<FLOATL>(width);
  la.eMiterLimit = 10;
  POINTL org{0, 0};
  return DevStrokePath(dc.Surface(), &path, &clip, nullptr, brush.get(), &org, &la, Mix(dc.s.rop2)) != FALSE;
}

bool FillPathDevice(DcObj& dc, eng::Path& path) {
  auto brush = CurrentBrush(dc);
  // A hollow brush means the inside is left alone, which is success. Callers go on to stroke the
  // outline.
  if (!brush) return true;
  eng::Clip clip;
  if (!MakeClip(dc, &clip)) return true;
  brush->target = dc.Surface();
  POINTL org{dc.s.brushOrg.x, dc.s.brushOrg.y};
  return DevFillPath(dc.Surface(), &path, &clip, brush.get(), &org, Mix(dc.s.rop2),
                     dc.s.fill == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE) != FALSE;
}

// ---- Source bitmaps -------------------------------------------------------------------------------

// Source values to destination values; a monochrome source takes the destination DC's text colour
// for 0 and background colour for 1, a colour source into a monochrome destination gives white
// where it has the source DC's background colour.
std::unique_ptr<eng::Xlate> MakeXlate(const DcObj& dst, std::shared_ptr<eng::Palette> srcPal,
                                      int srcBpp, COLORREF srcBk) {
  const SURFOBJ* d = dst.Surface();
  // Four cases: one-bit source to colour, colour to one-bit, and both same-kind cases, which share
  // the plain palette-to-palette translation at the end. Two monochrome surfaces therefore keep
  // their colours and do not pick up the DC's text and background colours.
  bool dstMono = d->iBitmapFormat == BMF_1BPP;
  if (srcBpp == 1 && !dstMono)
    return std::make_unique<eng::Xlate>(eng::Palette::Indexed({dst.s.text & 0xFFFFFF, dst.s.bk & 0xFFFFFF}),
                                        SurfacePal(dst));
  if (dstMono && srcBpp != 1) return eng::Xlate::ToMono(srcPal, srcBk & 0xFFFFFF);
  return std::make_unique<eng::Xlate>(srcPal, SurfacePal(dst));
}

ULONG EngineStretchMode(int mode) { return mode == HALFTONE ? HALFTONE : static_cast<ULONG>(mode); }

// Copies src (engine coordinates, top-down) to dst (device) through the ROP, stretching when the
// sizes differ and mirroring when a size is negative.
bool Transfer(DcObj& dc, SURFOBJ* src, eng::Xlate* xlate, RECTL dst, RECTL srcRect, DWORD rop) {
  // An operation that ignores the source becomes a plain fill. The destination may be reversed to
  // ask for mirroring, and a fill has no direction, so its sides are sorted first or FillDevice
  // would take it as empty.
  if (!RopUsesSource(rop)) {
    auto brush = RopUsesPattern(rop) ? CurrentBrush(dc) : nullptr;
    RECTL r{std::min(dst.left, dst.right), std::min(dst.top, dst.bottom), std::max(dst.left, dst.right),
            std::max(dst.top, dst.bottom)};
    return FillDevice(dc, r, brush.get(), rop);
  }
  eng::Clip clip;
  if (!MakeClip(dc, &clip)) return true;
  auto brush = RopUsesPattern(rop) ? CurrentBrush(dc) : nullptr;
  if (brush) brush->target = dc.Surface();
  POINTL org{dc.s.brushOrg.x, dc.s.brushOrg.y};
  LONG dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  LONG sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
  // Same size and not mirrored in either direction: a straight blit. It avoids the stretch code,
  // so the DC's stretch mode has no effect here.
  if (dw == sw && dh == sh && dw > 0 && dh > 0) {
    POINTL sp{srcRect.left, srcRect.top};
    return DevBitBlt(dc.Surface(), src, nullptr, &clip, xlate, &dst, &sp, nullptr, brush.get(), &org,
                     Rop3To4(rop)) != FALSE;
  }
  // A negative source size mirrors as a negative destination size does.
  if (sw < 0) {
    // Swapping both source sides and both destination sides keeps the picture the same while the
    // source becomes positive. Mirrored in both, the two swaps cancel and the result is upright.
    std::swap(srcRect.left, srcRect.right);
    std::swap(dst.left, dst.right);
  }
  if (sh < 0) {
    std::swap(srcRect.top, srcRect.bottom);
    std::swap(dst.top, dst.bottom);
  }
  // A side of zero length has nothing to copy and cannot define a scale, so the call ends as a
  // success.
  if (dst.left == dst.right || dst.top == dst.bottom || srcRect.left == srcRect.right ||
      srcRect.top == srcRect.bottom)
    return true;
  ULONG mode = EngineStretchMode(dc.s.stretch);
  // Plain copying uses the simpler stretch entry point, which takes no brush. Other operations
  // need the one with a ROP4, which also gets the brush when the operation uses a pattern.
  if ((rop & 0x00FF0000) == (SRCCOPY & 0x00FF0000))
    return DevStretchBlt(dc.Surface(), src, nullptr, &clip, xlate, nullptr, &org, &dst, &srcRect, nullptr,
                         mode) != FALSE;
  return DevStretchBltROP(dc.Surface(), src, nullptr, &clip, xlate, nullptr, &org, &dst, &srcRect, nullptr,
                          mode, brush.get(), Rop3To4(rop)) != FALSE;
}

// A DIB given by a caller: header facts checked, the engine surface over its bits.
struct CallerDib {
  // Filled in two steps: ReadInfo sets the size, depth, stride and palette, then WrapBits makes
  // the surface. In between, the surface members are null, and the destructor copes with that.
  LONG width = 0, height = 0;
  bool topDown = false;
  int bpp = 0;
  LONG stride = 0;
  std::shared_ptr<eng::Palette> palette;
  HBITMAP eng = nullptr;
  SURFOBJ* so = nullptr;
  ~CallerDib() {
    // The surface is removed when the CallerDib leaves scope, so early returns in the functions
    // that use it need no cleanup. The pixel memory belongs to the caller and is not freed.
    if (so) EngUnlockSurface(so);
    if (eng) EngDeleteSurface(reinterpret_cast<HSURF>(eng));
  }
};

// The colour a DIB_PAL_COLORS table entry stands for: an index into the DC's palette.
ULONG PaletteColor(const DcObj* dc, WORD index) {
  const auto& e = static_cast<const PaletteObj&>(*dc->s.palette).entries;
  // Palette indices wrap around: index 20 in a palette of 16 entries takes entry 4. The empty case
  // comes first because the remainder would otherwise divide by zero.
  if (e.empty()) return 0;
  const PALETTEENTRY& p = e[index % e.size()];
  return p.peRed | (p.peGreen << 8) | (static_cast<ULONG>(p.peBlue) << 16);
}

// Reads the header, colour table or masks of a BITMAPINFO. A DIB_PAL_COLORS table holds indices
// into the palette selected in dc.
bool ReadInfo(const BITMAPINFO* bmi, UINT usage, CallerDib* d, const DcObj* dc = nullptr) {
  // DIB_PAL_COLORS is accepted when a DC is given, since the table's indices mean something
  // through a palette. Callers that pass no DC, such as CreateDIBPatternBrushPt, therefore fail
  // here with that usage.
  if (!bmi || (usage != DIB_RGB_COLORS && !(usage == DIB_PAL_COLORS && dc))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  // The old core header has 16-bit sizes, three-byte colour entries and no way to say top-down, so
  // topDown keeps its default of false. It is told apart by the size field, which comes first in
  // both layouts.
  if (h.biSize == sizeof(BITMAPCOREHEADER)) {
    const auto* c = reinterpret_cast<const BITMAPCOREHEADER*>(bmi);
    d->width = c->bcWidth;
    d->height = c->bcHeight;
    d->bpp = c->bcBitCount;
    if (c->bcPlanes != 1 || (d->bpp > 8 && d->bpp != 24)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    if (d->bpp <= 8) {
      const auto* rgb = reinterpret_cast<const BYTE*>(bmi) + sizeof(BITMAPCOREHEADER);
      std::vector<ULONG> colors(1u << d->bpp);
      const auto* idx = reinterpret_cast<const WORD*>(rgb);
      // The three bytes are stored blue, green, red and are reassembled with red lowest: the bytes
      // FF 00 00 are pure blue and become 0xFF0000.
      for (std::size_t i = 0; i < colors.size(); ++i)
        colors[i] = usage == DIB_PAL_COLORS ? PaletteColor(dc, idx[i])
                                            : rgb[i * 3 + 2] | (rgb[i * 3 + 1] << 8) | (static_cast<ULONG>(rgb[i * 3]) << 16);
      d->palette = eng::Palette::Indexed(std::move(colors));
    } else {
      d->palette = eng::Palette::Bgr();
    }
  } else {
    // The smallest 32-bit height is refused because it has no positive counterpart, and the
    // negation just below would overflow. Negative heights otherwise mean top-down rows.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == INT32_MIN) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    d->width = h.biWidth;
    d->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    d->topDown = h.biHeight < 0;
    d->bpp = h.biBitCount;
    const BYTE* after = reinterpret_cast<const BYTE*>(bmi) + h.biSize;
    // FormatOf is tested before the shift, so of the depths up to 8 just 1, 4 and 8 get a colour
    // table. Others fall through to the unsupported case.
    if (h.biCompression == BI_RGB && d->bpp <= 8 && FormatOf(d->bpp)) {
      // biClrUsed of 0 means a full table. A larger number than the depth allows is cut, so colors
      // is not written past its end. Entries the DIB leaves out stay black: with 8 bits and 10
      // colours used, values 10 to 255 are black.
      DWORD n = h.biClrUsed ? std::min<DWORD>(h.biClrUsed, 1u << d->bpp) : (1u << d->bpp);
      std::vector<ULONG> colors(1u << d->bpp, 0);
      const auto* q = reinterpret_cast<const RGBQUAD*>(after);
      const auto* idx = reinterpret_cast<const WORD*>(after);
      for (DWORD i = 0; i < n; ++i)
        colors[i] = usage == DIB_PAL_COLORS ? PaletteColor(dc, idx[i])
                                            : q[i].rgbRed | (q[i].rgbGreen << 8) | (static_cast<ULONG>(q[i].rgbBlue) << 16);
      d->palette = eng::Palette::Indexed(std::move(colors));
    } else if (h.biCompression == BI_RGB && (d->bpp == 24 || d->bpp == 32)) {
      d->palette = eng::Palette::Bgr();
    } else if (h.biCompression == BI_RGB && d->bpp == 16) {
      // Uncompressed 16-bit pixels have five bits for each colour, with red at the top and the
      // highest bit unused.
      d->palette = eng::Palette::Bitfields(0x7C00, 0x03E0, 0x001F);
    } else if (h.biCompression == BI_BITFIELDS && (d->bpp == 16 || d->bpp == 32)) {
      // The masks follow a plain header; the larger headers hold them inside.
      const DWORD* m = h.biSize >= 52 ? reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(bmi) + 40)
                                      : reinterpret_cast<const DWORD*>(after);
      // Each of the three masks must have bits. They are read from the header's tail or from just
      // after it, so the memory behind bmi must extend that far.
      if (!m[0] || !m[1] || !m[2]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
      d->palette = eng::Palette::Bitfields(m[0], m[1], m[2]);
    } else {
      SetLastError(ERROR_NOT_SUPPORTED);
      return false;
    }
  }
  // Shared by both header kinds. This is where a core header with a zero size or an odd depth such
  // as 2 is turned away.
  d->stride = DibStride(d->width, d->bpp);
  if (d->width <= 0 || d->height <= 0 || !d->stride || !FormatOf(d->bpp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// The engine surface over `rows` rows of caller bits.
bool WrapBits(CallerDib* d, const void* bits, LONG rows) {
  if (!bits || rows <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The surface uses the caller's memory directly, so the bits must stay valid while the CallerDib
  // lives. The height is the number of rows supplied and not the height in the header, which lets
  // band functions wrap a part of an image.
  d->eng = EngCreateBitmap(SIZEL{d->width, rows}, d->stride, FormatOf(d->bpp), d->topDown ? BMF_TOPDOWN : 0,
                           const_cast<void*>(bits));
  if (!d->eng) return false;
  d->so = EngLockSurface(reinterpret_cast<HSURF>(d->eng));
  eng::SetSurfacePalette(reinterpret_cast<HSURF>(d->eng), d->palette);
  return true;
}

// ---- Text -------------------------------------------------------------------------------------------

eng::Font* RealizeFont(DcObj& dc) {
  // The realized font is cached in the font object itself and shared by the DCs that select it. It
  // is made again when the height in pixels or the resolution differs from the last use. The
  // returned pointer is owned by the FontObj and is good until the next realization.
  auto& f = static_cast<FontObj&>(*dc.s.font);
  Map map = MapOf(dc);
  LONG h = Map::Round(f.lf.lfHeight * map.ScaleY());
  if (!f.font || f.fontHeight != h || f.fontDpiX != dc.dpiX || f.fontDpiY != dc.dpiY) {
    LOGFONTW lf = f.lf;
    lf.lfHeight = h;
    lf.lfWidth = Map::Round(f.lf.lfWidth * map.ScaleX());
    f.font = eng::Font::Create(lf, dc.dpiX, dc.dpiY);
    f.fontHeight = h;
    f.fontDpiX = dc.dpiX;
    f.fontDpiY = dc.dpiY;
  }
  return f.font.get();
}

bool DrawText(DcObj& dc, double x, double y, UINT options, const RECT* rc, const WCHAR* text, UINT count,
              const INT* dx) {
  eng::Font* font = RealizeFont(dc);
  if (!font) return false;
  Map map = MapOf(dc);
  RECTL opaque{};
  // The rectangle matters when it is used as background or as clip. Without either option it is
  // ignored, even if the caller passed one.
  bool haveRect = rc && (options & (ETO_OPAQUE | ETO_CLIPPED));
  if (haveRect) opaque = map.Rect(rc->left, rc->top, rc->right, rc->bottom);
  // With TA_UPDATECP the current position replaces the x and y arguments.
  if (dc.s.align & TA_UPDATECP) {
    x = dc.s.cur.x;
    y = dc.s.cur.y;
  }
  POINTL o = map.Point(x, y);
  std::vector<INT> ddx;
  if (dx) {
    double acc = 0, prev = 0;
    for (UINT i = 0; i < count; ++i) {
      // Spacing is rounded on the running total and not one value at a time, so errors do not add
      // up. Three advances of 3 at scale 0.5 end at 1.5, 3 and 4.5, rounded 2, 3 and 5, giving
      // steps 2, 1 and 2. Rounding each alone would give 6 in place of 5.
      acc += dx[i] * map.ScaleX();
      ddx.push_back(Map::Round(acc) - Map::Round(prev));
      prev = acc;
    }
  }
  LONG width = 0;
  if (dx)
    for (INT v : ddx) width += v;
  else
    width = font->TextExtent(text, static_cast<int>(count)).cx;
  double a = font->Angle(), ca = std::cos(a), sa = std::sin(a);
  // Reference point to the left end of the base line: along the base line for the horizontal
  // alignment, across it for the vertical one.
  double along = 0, across = 0;
  // The alignment flags are bit patterns that overlap: TA_CENTER contains the bit of TA_RIGHT.
  // Masking with both and comparing for equality tells them apart, where a bit test for TA_RIGHT
  // would also catch centred text.
  UINT h = dc.s.align & (TA_CENTER | TA_RIGHT);
  if (map.rtl && h != TA_CENTER) h = h == TA_RIGHT ? TA_LEFT : TA_RIGHT;  // reading starts at the right
  if (h == TA_CENTER) along = -width / 2.0;
  else if (h == TA_RIGHT) along = -width;
  // TA_BASELINE contains the bit of TA_BOTTOM, so it is masked and compared the same way. Baseline
  // text needs no shift and leaves across at 0.
  UINT v = dc.s.align & TA_BASELINE;
  if (v == TA_TOP) across = font->Ascent();
  else if (v == TA_BOTTOM) across = -font->Descent();
  // Device y grows downwards while the angle turns counter-clockwise, hence the minus before along
  // * sa. At angle 0 this reduces to base = (o.x + along, o.y + across): right-aligned text 50
  // wide at x = 200 starts at 150.
  POINTL base{Map::Round(o.x + along * ca + across * sa), Map::Round(o.y - along * sa + across * ca)};
  // Done before clipping is looked at, so the current position moves on even when the text is
  // invisible and a following call still lands in the right place.
  if (dc.s.align & TA_UPDATECP) {
    double lx, ly;
    if (map.ToLogical(o.x + width * ca, o.y - width * sa, &lx, &ly)) {
      dc.s.cur.x = Map::Round(lx);
      dc.s.cur.y = Map::Round(ly);
    }
  }
  RECT limit{};
  const RECT* plimit = nullptr;
  // ETO_CLIPPED limits the background fill as well as the glyphs, since both clips are built with
  // the same limit.
  if (haveRect && (options & ETO_CLIPPED)) {
    limit = RECT{opaque.left, opaque.top, opaque.right, opaque.bottom};
    plimit = &limit;
  }
  eng::Clip clip;
  if (!MakeClip(dc, &clip, plimit)) return true;
  auto fore = SolidBrush(dc, dc.s.text);
  auto back = SolidBrush(dc, dc.s.bk);
  fore->target = back->target = dc.Surface();
  // The rectangle is painted before the glyphs and before the test for an empty string, so
  // ExtTextOutW with no characters still works as a quick way to fill a rectangle.
  if (haveRect && (options & ETO_OPAQUE)) {
    eng::Clip full;
    if (MakeClip(dc, &full, plimit)) {
      POINTL org{0, 0};
      DevBitBlt(dc.Surface(), nullptr, nullptr, &full, nullptr, &opaque, nullptr, nullptr, back.get(), &org,
                Rop3To4(PATCOPY));
    }
  }
  RECTL cell{};
  RECTL* pcell = nullptr;
  // In opaque mode the box behind the text runs from ascent to descent over the text's width. It
  // is an upright rectangle, so it is made for unrotated text.
  if (dc.s.bkMode == OPAQUE && a == 0 && count) {
    cell = RECTL{base.x, base.y - font->Ascent(), base.x + width, base.y + font->Descent()};
    pcell = &cell;
  }
  if (!count) return true;
  eng::TextRun run(*font, text, static_cast<int>(count), base, dx ? ddx.data() : nullptr);
  POINTL org{0, 0};
  return DevTextOut(dc.Surface(), &run, font, &clip, nullptr, pcell, fore.get(), back.get(), &org,
                    R2_COPYPEN) != FALSE;
}

// ---- System colours -------------------------------------------------------------------------------

const COLORREF kSysColors[31] = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(51, 153, 255),  RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(67, 78, 84),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(181, 181, 181), RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(51, 153, 255),
    RGB(240, 240, 240)};

// System colour brushes are made on demand and kept, marked as stock so that DeleteObject on them
// succeeds without removing them.
std::shared_ptr<BrushObj> SysBrush(int index) {
  if (index < 0 || index > 30) return nullptr;
  if (!G().sys[index]) {
    auto b = std::make_shared<BrushObj>();
    b->type = OBJ_BRUSH;
    b->stock = true;
    b->lb = LOGBRUSH{BS_SOLID, kSysColors[index], 0};
    G().sys[index] = b;
    G().objs[b.get()] = b;
  }
  return G().sys[index];
}

// A brush argument of FillRect and FrameRect: a handle or a system colour index plus one.
std::shared_ptr<BrushObj> BrushArg(HBRUSH hbr) {
  // Small numbers stand for colour indices plus one: COLOR_WINDOW, which is 5, arrives as 6 and is
  // taken back to 5. The one added keeps colour 0 distinct from a null handle.
  auto v = reinterpret_cast<ULONG_PTR>(hbr);
  if (v >= 1 && v <= 31) return SysBrush(static_cast<int>(v - 1));
  return Find<BrushObj>(hbr, OBJ_BRUSH);
}

// Lets a failure set the error code and give the return value in one statement. The value's type
// becomes the return type, which is why callers write out types such as HDC{}.
template <class T>
T Fail(DWORD error, T value) {
  SetLastError(error);
  return value;
}

}  // namespace

// ---- Regions --------------------------------------------------------------------------------------

std::vector<RECT> CombineRects(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode) {
  // The distinct left, right, top and bottom values of both inputs cut the plane into a grid, and
  // within one cell each input is either fully present or fully absent. Testing a cell's top left
  // corner is therefore enough. Empty rectangles are skipped and add no grid lines.
  std::vector<LONG> xs, ys;
  for (const auto* set : {&a, &b})
    for (const RECT& r : *set)
      if (r.left < r.right && r.top < r.bottom) {
        xs.push_back(r.left);
        xs.push_back(r.right);
        ys.push_back(r.top);
        ys.push_back(r.bottom);
      }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  auto inside = [](const std::vector<RECT>& set, LONG x, LONG y) {
    for (const RECT& r : set)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  };
  std::vector<RECT> out;
  std::vector<std::pair<LONG, LONG>> prevRuns;
  std::size_t prevStart = 0;
  for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
    std::vector<std::pair<LONG, LONG>> runs;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      // With a from 0 to 10 and b from 5 to 15, the cells start at 0, 5 and 10. RGN_AND keeps 5 to
      // 10, RGN_DIFF keeps 0 to 5, and RGN_XOR keeps 0 to 5 and 10 to 15. A mode without its own
      // test returns a itself.
      bool ia = inside(a, xs[i], ys[j]), ib = inside(b, xs[i], ys[j]);
      bool on = mode == RGN_AND ? ia && ib : mode == RGN_OR ? ia || ib : mode == RGN_XOR ? ia != ib
                : mode == RGN_DIFF ? ia && !ib : ia;
      if (!on) continue;
      // Neighbouring cells in a band are joined into one run, so the output has no two rectangles
      // of a band touching side to side. RegionType counts rectangles and depends on this to call
      // a plain rectangle simple.
      if (!runs.empty() && runs.back().second == xs[i]) runs.back().second = xs[i + 1];
      else runs.push_back({xs[i], xs[i + 1]});
    }
    // A band with the same runs as the one just above and touching it grows that one.
    if (!runs.empty() && runs == prevRuns && out.size() > prevStart && out.back().bottom == ys[j]) {
      // The whole previous band grows, from prevStart to the end of out. prevStart and prevRuns
      // stay as they are, so a third matching band can extend the same rectangles again.
      for (std::size_t k = prevStart; k < out.size(); ++k) out[k].bottom = ys[j + 1];
      continue;
    }
    // Also reached for an empty band. Its empty run list is remembered, and that stops the bands
    // above and below a gap from being merged.
    prevStart = out.size();
    prevRuns = runs;
    for (auto& r : runs) out.push_back(RECT{r.first, ys[j], r.second, ys[j + 1]});
  }
  return out;
}

// The answer comes from the number of rectangles, so it is right for lists that hold no empty
// ones, as those made by CombineRects and CreateRectRgn.
int RegionType(const std::vector<RECT>& r) {
  return r.empty() ? NULLREGION : r.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// This and the next functions open the table to other parts of the GDI. FindDc, PublishDc and
// ForgetDc take no lock themselves, so the caller has to hold this mutex around them.
std::recursive_mutex& ObjectsMutex() { return G().mu; }
std::shared_ptr<DcObj> FindDc(HDC hdc) { return Dc(hdc); }
std::shared_ptr<DcObj> NewDeviceDc() { return NewDc(false); }
HDC PublishDc(std::shared_ptr<DcObj> dc) { return reinterpret_cast<HDC>(Publish(std::move(dc))); }
// Releases the selected objects first, because erasing the entry may destroy the DC and with it
// the state that names them.
void ForgetDc(DcObj& dc) {
  ReleaseState(dc.s);
  G().objs.erase(&dc);
}

HDC CreateSurfaceDC(SURFOBJ* surface, LONG dpiX, LONG dpiY) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  // The surface is looked up in the engine first, so a SURFOBJ the engine does not know is
  // refused. The DC refers to it without taking it over, and it has to outlive the DC's use.
  if (!eng::SurfaceFromObj(surface) || dpiX <= 0 || dpiY <= 0) return Fail(ERROR_INVALID_PARAMETER, HDC{});
  auto dc = NewDc(false);
  dc->external = surface;
  dc->dpiX = dpiX;
  dc->dpiY = dpiY;
  return reinterpret_cast<HDC>(Publish(dc));
}

}  // namespace gdi

using namespace gdi;

extern "C" {

// ---- Device contexts -----------------------------------------------------------------------------------

HDC WINAPI CreateCompatibleDC(HDC hdc) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  // A null hdc is allowed and gives a memory DC with the screen's resolution. A handle that is
  // given must be valid, and nothing has been created yet when it is not.
  if (hdc && !Dc(hdc)) return nullptr;
  auto dc = NewDc(true);
  // Until a bitmap is selected the surface is one monochrome pixel. CreateCompatibleBitmap on such
  // a DC takes its depth from it and so makes a one-bit bitmap.
  dc->s.bitmap = DefaultBitmap();
  ++dc->s.bitmap->selected;
  if (hdc) {
    auto from = Dc(hdc);
    dc->dpiX = from->dpiX;
    dc->dpiY = from->dpiY;
  }
  return reinterpret_cast<HDC>(Publish(dc));
}

// Compares without regard to ASCII case. The loop ends at the first difference or at the common
// terminator, so it does not read past the end of a shorter name. The display may be named in
// either argument.
static bool IsDisplay(LPCWSTR driver, LPCWSTR device) {
  auto isDisplay = [](LPCWSTR s) {
    const char16_t* d = u"DISPLAY";
    if (!s) return false;
    for (int i = 0;; ++i) {
      WCHAR c = s[i] >= u'a' && s[i] <= u'z' ? static_cast<WCHAR>(s[i] - 32) : s[i];
      if (c != d[i]) return false;
      if (!c) return true;
    }
  };
  return isDisplay(driver) || (device && isDisplay(device));
}

HDC WINAPI CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* pdm) {
  // For the screen an information context is an ordinary DC. For a printer the last argument is
  // the one thing that tells this call from CreateDCW.
  if (IsDisplay(driver, device)) return CreateDCW(driver, device, port, pdm);
  return gdi::CreatePrinterDc(driver, device, pdm, true);
}

HDC WINAPI CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const DEVMODEW* pdm) {
  if (!IsDisplay(driver, device)) return gdi::CreatePrinterDc(driver, device, pdm, false);
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto isDisplay = [](LPCWSTR s) {
    const char16_t* d = u"DISPLAY";
    if (!s) return false;
    for (int i = 0;; ++i) {
      WCHAR c = s[i] >= u'a' && s[i] <= u'z' ? static_cast<WCHAR>(s[i] - 32) : s[i];
      if (c != d[i]) return false;
      if (!c) return true;
    }
  };
  if (!isDisplay(driver) && !(device && isDisplay(device))) return Fail(ERROR_INVALID_PARAMETER, HDC{});
  auto dc = NewDc(false);
  dc->screen = true;
  dc->s.bitmap = ScreenBitmap();
  if (!dc->s.bitmap) return nullptr;
  // The count is raised after the check for a null bitmap, and DeleteDC lowers it again through
  // ReleaseState.
  ++dc->s.bitmap->selected;
  return reinterpret_cast<HDC>(Publish(dc));
}

HDC WINAPI GetDC(HWND hwnd) {
  // Without a window this makes a new screen DC at each call, so it has to be given back with
  // ReleaseDC or it stays in the table.
  if (hwnd) return WindowDc(hwnd);
  return CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
}

int WINAPI ReleaseDC(HWND hwnd, HDC hdc) {
  // A result of 0 or more from the window side is final. A negative one lets the call go on to the
  // plain screen DCs that GetDC makes for a null window, and those are deleted here.
  if (int r = ReleaseWindowDc(hwnd, hdc); r >= 0) return r;
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (hwnd || !dc || !dc->screen) return 0;
  return DeleteDC(hdc);
}

BOOL WINAPI DeleteDC(HDC hdc) {
  // Declared outside the locked block so that the object survives the end of it and can be passed
  // on to the printer code.
  std::shared_ptr<DcObj> dc;
  {
    std::lock_guard<std::recursive_mutex> lock(G().mu);
    dc = Dc(hdc);
    if (!dc) return FALSE;
    if (!dc->printer) {
      ReleaseState(dc->s);
      G().objs.erase(dc.get());
      return TRUE;
    }
  }
  // The driver's device is let go of outside the table's lock: it calls back into GDI.
  return gdi::DeletePrinterDc(hdc, dc);
}

int WINAPI SaveDC(HDC hdc) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return 0;
  // The saved copy shares the selected objects by pointer but does not raise their selected
  // counts. The pointers keep them alive, and RestoreDC does the counting when a state comes back.
  // The result is the new depth, which RestoreDC accepts as its argument.
  dc->saved.push_back(dc->s);
  return static_cast<int>(dc->saved.size());
}

BOOL WINAPI RestoreDC(HDC hdc, int n) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  int depth = static_cast<int>(dc->saved.size());
  // Positive numbers name a level and negative ones count back from the top: with three states
  // saved, -1 gives 3 and -3 gives 1. Zero is refused along with levels outside the stack.
  int target = n < 0 ? depth + n + 1 : n;  // -1 is the latest
  if (n == 0 || target < 1 || target > depth) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  DcState s = dc->saved[target - 1];
  if (s.bitmap && s.bitmap != dc->s.bitmap && s.bitmap->selected > 0 && !s.bitmap->stock)
    return Fail(ERROR_INVALID_PARAMETER, FALSE);  // that bitmap is in another DC now
  // The restored objects are counted before the current ones are released. An object in both
  // states would otherwise drop to 0 for a moment, and one waiting for deletion would be erased
  // from the table while still selected.
  HoldState(s);
  ReleaseState(dc->s);
  dc->s = std::move(s);
  // Drops the restored level and those saved after it, so each saved state can be used once:
  // restoring level 1 empties the stack.
  dc->saved.resize(target - 1);
  return TRUE;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return 0;
  if (dc->printer) return gdi::PrinterDeviceCaps(*dc, index);
  // A memory DC answers for the device it is compatible with, the screen.
  LONG w, h, bpp;
  // A DC made over an engine surface reports that surface's size and depth.
  if (dc->external) {
    w = dc->external->sizlBitmap.cx;
    h = dc->external->sizlBitmap.cy;
    bpp = eng::BitsPerPixel(dc->external->iBitmapFormat);
  } else {
    w = SettingNumber("screen.width", 1920, 1, 16384);
    h = SettingNumber("screen.height", 1080, 1, 16384);
    bpp = 32;
  }
  switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return DT_RASDISPLAY;
    // Millimetres come from pixels and resolution: 1920 pixels at 96 per inch are 1920 * 25.4 / 96
    // = 508.
    case HORZSIZE: return static_cast<int>(std::lround(w * 25.4 / dc->dpiX));
    case VERTSIZE: return static_cast<int>(std::lround(h * 25.4 / dc->dpiY));
    case HORZRES:
    case PHYSICALWIDTH: return w;
    case VERTRES:
    case PHYSICALHEIGHT: return h;
    case BITSPIXEL: return bpp;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS: return -1;
    case NUMFONTS: return 0;
    case NUMCOLORS: return bpp <= 8 ? (1 << bpp) : -1;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case LOGPIXELSX: return dc->dpiX;
    case LOGPIXELSY: return dc->dpiY;
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY: return 0;
    default: return 0;
  }
}

// ---- Mapping -------------------------------------------------------------------------------------------

int WINAPI SetMapMode(HDC hdc, int mode) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return 0;
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return Fail(ERROR_INVALID_PARAMETER, 0);
  DcState& s = dc->s;
  // The old mode is the return value on success and also decides below whether MM_ISOTROPIC keeps
  // the extents already set.
  int old = s.mapMode;
  s.mapMode = mode;
  // The fixed modes: logical units per inch against the device's pixels per inch, y upwards.
  LONG perInch = 0;
  switch (mode) {
    case MM_TEXT: s.winExt = SIZE{1, 1}; s.vpExt = SIZE{1, 1}; break;
    case MM_LOMETRIC: perInch = 254; break;
    case MM_HIMETRIC: perInch = 2540; break;
    case MM_LOENGLISH: perInch = 100; break;
    case MM_HIENGLISH: perInch = 1000; break;
    case MM_TWIPS: perInch = 1440; break;
    case MM_ISOTROPIC:
      // Coming from one of the fixed metric or English modes, the extents already have equal
      // scales per inch and are kept. MM_ANISOTROPIC, in the default case, keeps whatever was
      // there.
      if (old == MM_TEXT || old == MM_ANISOTROPIC) {
        // Start from the metric scale, as Windows does.
        s.winExt = SIZE{254, 254};
        s.vpExt = SIZE{dc->dpiX, -dc->dpiY};
      }
      FixIsotropic(s);
      break;
    default: break;
  }
  if (perInch) {
    // A window of one inch in logical units against a viewport of one inch in pixels: at 96 pixels
    // per inch, MM_LOMETRIC maps 254 units to 96 pixels. The negative y extent makes y grow
    // upwards.
    s.winExt = SIZE{perInch, perInch};
    s.vpExt = SIZE{dc->dpiX, -dc->dpiY};
  }
  return old;
}

int WINAPI GetMapMode(HDC hdc) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  return dc ? dc->s.mapMode : 0;
}

static BOOL SetExt(HDC hdc, int x, int y, SIZE* old, bool window) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  DcState& s = dc->s;
  SIZE& e = window ? s.winExt : s.vpExt;
  // The old extent is handed out before the mode is checked, so in a fixed mode the call still
  // works as a query.
  if (old) *old = e;
  // The fixed modes keep their extents; the call still succeeds.
  if (s.mapMode != MM_ISOTROPIC && s.mapMode != MM_ANISOTROPIC) return TRUE;
  // A zero extent would lead to a division by zero in the mapping one way or the other, so neither
  // the window nor the viewport may have one.
  if (x == 0 || y == 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  e = SIZE{x, y};
  // In isotropic mode a change of the window may also change the viewport, so programs should set
  // the window extent first and the viewport after it.
  FixIsotropic(s);
  return TRUE;
}
BOOL WINAPI SetWindowExtEx(HDC hdc, int x, int y, SIZE* old) { return SetExt(hdc, x, y, old, true); }
BOOL WINAPI SetViewportExtEx(HDC hdc, int x, int y, SIZE* old) { return SetExt(hdc, x, y, old, false); }

// The number picks both the field and the type written through out: SIZE for 0 and 1, POINT for 2
// and 3. The wrappers below keep the two in step, which the void pointer cannot check.
static BOOL GetPart(HDC hdc, void* out, int which) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc || !out) return dc ? Fail(ERROR_INVALID_PARAMETER, FALSE) : FALSE;
  switch (which) {
    case 0: *static_cast<SIZE*>(out) = dc->s.winExt; break;
    case 1: *static_cast<SIZE*>(out) = dc->s.vpExt; break;
    case 2: *static_cast<POINT*>(out) = dc->s.winOrg; break;
    default: *static_cast<POINT*>(out) = dc->s.vpOrg; break;
  }
  return TRUE;
}
BOOL WINAPI GetWindowExtEx(HDC hdc, SIZE* size) { return GetPart(hdc, size, 0); }
BOOL WINAPI GetViewportExtEx(HDC hdc, SIZE* size) { return GetPart(hdc, size, 1); }
BOOL WINAPI GetWindowOrgEx(HDC hdc, POINT* pt) { return GetPart(hdc, pt, 2); }
BOOL WINAPI GetViewportOrgEx(HDC hdc, POINT* pt) { return GetPart(hdc, pt, 3); }

// Origins may be changed in each mapping mode, unlike extents. Both are kept as given, the
// window's in logical units and the viewport's in device pixels.
static BOOL SetOrg(HDC hdc, int x, int y, POINT* old, bool window) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  POINT& p = window ? dc->s.winOrg : dc->s.vpOrg;
  if (old) *old = p;
  p = POINT{x, y};
  return TRUE;
}
BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, POINT* old) { return SetOrg(hdc, x, y, old, true); }
BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, POINT* old) { return SetOrg(hdc, x, y, old, false); }

BOOL WINAPI LPtoDP(HDC hdc, POINT* pts, int count) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  if (count < 0 || (count && !pts)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  Map map = MapOf(*dc);
  for (int i = 0; i < count; ++i) {
    // Uses the pixel form of the mapping, so in a right-to-left DC a point lands on the mirrored
    // pixel and DPtoLP, which subtracts the same 1, brings it back.
    POINTL p = map.Point(pts[i].x, pts[i].y);
    pts[i] = POINT{p.x, p.y};
  }
  return TRUE;
}

BOOL WINAPI DPtoLP(HDC hdc, POINT* pts, int count) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  if (count < 0 || (count && !pts)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  Map map = MapOf(*dc);
  for (int i = 0; i < count; ++i) {
    double x, y;
    // The points are converted in place. Failure depends on the transform and not on the point, so
    // it shows at the first one and leaves the array unchanged.
    if (!map.ToLogical(pts[i].x, pts[i].y, &x, &y)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    pts[i] = POINT{Map::Round(x), Map::Round(y)};
  }
  return TRUE;
}

int WINAPI SetGraphicsMode(HDC hdc, int mode) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return 0;
  if (mode != GM_COMPATIBLE && mode != GM_ADVANCED) return Fail(ERROR_INVALID_PARAMETER, 0);
  int old = dc->s.gm;
  // Leaving the advanced mode needs the identity transform, as on Windows.
  const XFORM& w = dc->s.world;
  // This check keeps a transform from being hidden by the mode: Map looks at world in advanced
  // mode alone, and a DC in compatible mode can rely on it being the identity.
  if (mode == GM_COMPATIBLE &&
      !(w.eM11 == 1 && w.eM12 == 0 && w.eM21 == 0 && w.eM22 == 1 && w.eDx == 0 && w.eDy == 0))
    return 0;
  dc->s.gm = mode;
  return old;
}

int WINAPI GetGraphicsMode(HDC hdc) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  return dc ? dc->s.gm : 0;
}

BOOL WINAPI SetWorldTransform(HDC hdc, const XFORM* xf) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  // A transform with a zero determinant flattens the plane to a line and has no inverse, so DPtoLP
  // could not work. It is refused here, before it reaches the DC.
  if (!xf || dc->s.gm != GM_ADVANCED ||
      static_cast<double>(xf->eM11) * xf->eM22 - static_cast<double>(xf->eM12) * xf->eM21 == 0)
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  dc->s.world = *xf;
  return TRUE;
}

BOOL WINAPI GetWorldTransform(HDC hdc, XFORM* xf) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  if (!xf) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *xf = dc->s.world;
  return TRUE;
}

BOOL WINAPI ModifyWorldTransform(HDC hdc, const XFORM*, DWORD mode) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  // Resetting to the identity is the one supported change. The matrix argument is not used for it,
  // and the other modes fail.
  if (mode != MWT_IDENTITY || dc->s.gm != GM_ADVANCED) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  dc->s.world = XFORM{1, 0, 0, 1, 0, 0};
  return TRUE;
}

// ---- Objects ---------------------------------------------------------------------------------------------

HGDIOBJ WINAPI GetStockObject(int index) {
  // Skipped
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  // The handle comes from shared storage, so repeated requests give the same value and the caller
  // has nothing to release.
  auto o = Stock(index);
  return o ? o.get() : nullptr;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return nullptr;
  auto o = FindAny(h);
  // An object already deleted while selected somewhere is still in the table but may not be
  // selected again. Otherwise its deletion could be put off without end.
  if (!o || o->deleteLater) return Fail(ERROR_INVALID_HANDLE, HGDIOBJ{});
  DcState& s = dc->s;
  // Pens, brushes and fonts share the exchange at the end through this pointer. Bitmaps and
  // regions have rules of their own and return from inside the switch.
  std::shared_ptr<Obj>* slot = nullptr;
  switch (o->type) {
    case OBJ_PEN: slot = &s.pen; break;
    case OBJ_BRUSH: slot = &s.brush; break;
    case OBJ_FONT: slot = &s.font; break;
    case OBJ_BITMAP: {
      auto b = std::static_pointer_cast<BitmapObj>(o);
      if (!dc->memory) return Fail(ERROR_INVALID_PARAMETER, HGDIOBJ{});
      if (b == s.bitmap) return b.get();
      // A bitmap lives in one DC at a time, and only in a DC whose format can show it.
      if (b->selected > 0 && !b->stock) return Fail(ERROR_INVALID_PARAMETER, HGDIOBJ{});
      auto old = s.bitmap;
      s.bitmap = b;
      ++b->selected;
      Unselect(old);
      // The clip was set for the old bitmap's pixels and is dropped, so the new one starts fully
      // drawable.
      s.hasClip = false;
      s.clip.clear();
      return old.get();
    }
    case OBJ_REGION: {
      // For a region the result is not a handle but the region type, passed through the handle's
      // type. Nothing stays selected, since the DC takes a copy.
      int r = SelectClipRgn(hdc, static_cast<HRGN>(h));
      return reinterpret_cast<HGDIOBJ>(static_cast<ULONG_PTR>(r));
    }
    default: return Fail(ERROR_INVALID_PARAMETER, HGDIOBJ{});
  }
  auto old = *slot;
  // Selecting what is already there returns early, leaving the counts alone.
  if (old == o) return o.get();
  *slot = o;
  // The new object is counted before the old one is released. The local pointer old keeps that
  // object alive to the end, even if the release was the one its deletion was waiting for.
  ++o->selected;
  Unselect(old);
  return old.get();
}

BOOL WINAPI DeleteObject(HGDIOBJ h) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto o = FindAny(h);
  if (!o || o->type == OBJ_DC || o->type == OBJ_MEMDC) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (o->stock) return TRUE;  // stock objects stay
  if (o->selected > 0) {
    // A selected bitmap cannot go; a pen, brush or font goes when its DC lets it go.
    if (o->type == OBJ_BITMAP) return FALSE;
    // The handle stays in the table until Unselect sees the count reach 0. In the meantime
    // GetObjectType and SelectObject treat it as gone, while the DC goes on drawing with it.
    o->deleteLater = true;
    return TRUE;
  }
  G().objs.erase(h);
  return TRUE;
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto o = FindAny(h);
  if (!o || o->deleteLater) return Fail(ERROR_INVALID_HANDLE, DWORD{0});
  return o->type;
}

int WINAPI GetObjectW(HGDIOBJ h, int cb, LPVOID pv) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto o = FindAny(h);
  if (!o) return Fail(ERROR_INVALID_HANDLE, 0);
  // The shared rule for the answers: without a buffer the needed size is returned, a buffer that
  // is too small is an error, and otherwise the structure is copied whole.
  auto give = [&](const void* data, int size) {
    if (!pv) return size;
    if (cb < size) return Fail(ERROR_INVALID_PARAMETER, 0);
    std::memcpy(pv, data, static_cast<std::size_t>(size));
    return size;
  };
  switch (o->type) {
    case OBJ_PEN: return give(&static_cast<PenObj&>(*o).lp, sizeof(LOGPEN));
    case OBJ_BRUSH: return give(&static_cast<BrushObj&>(*o).lb, sizeof(LOGBRUSH));
    case OBJ_FONT: return give(&static_cast<FontObj&>(*o).lf, sizeof(LOGFONTW));
    case OBJ_PAL: {
      // For a palette the answer is the number of entries as a two-byte value. The entries
      // themselves come from GetPaletteEntries.
      WORD n = static_cast<WORD>(static_cast<PaletteObj&>(*o).entries.size());
      return give(&n, sizeof n);
    }
    case OBJ_BITMAP: {
      auto& b = static_cast<BitmapObj&>(*o);
      // The two kinds of bitmap report different row lengths. A DIB section shows its real
      // four-byte aligned stride and its bits; others show two-byte alignment and no pointer. A
      // one-bit bitmap 17 wide gives (17 + 15) / 16 * 2 = 4, and one 3 wide gives 2.
      BITMAP bm{0, b.width, b.height, b.dib ? b.stride : (b.width * b.bpp + 15) / 16 * 2, 1,
                static_cast<WORD>(b.bpp), b.dib ? b.bits.get() : nullptr};
      return give(&bm, sizeof bm);
    }
    default: return Fail(ERROR_INVALID_PARAMETER, 0);
  }
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return nullptr;
  // The handles are borrowed: no count changes. The bitmap can be null, for a DC that draws on an
  // external surface.
  switch (type) {
    case OBJ_PEN: return dc->s.pen.get();
    case OBJ_BRUSH: return dc->s.brush.get();
    case OBJ_FONT: return dc->s.font.get();
    case OBJ_PAL: return dc->s.palette.get();
    case OBJ_BITMAP: return dc->s.bitmap.get();
    default: return Fail(ERROR_INVALID_PARAMETER, HGDIOBJ{});
  }
}

HPEN WINAPI CreatePenIndirect(const LOGPEN* lp) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  // PS_INSIDEFRAME is the last style accepted, so a user-defined dash style is refused here, also
  // when it comes from ExtCreatePen.
  if (!lp || (lp->lopnStyle & PS_STYLE_MASK) > PS_INSIDEFRAME) return Fail(ERROR_INVALID_PARAMETER, HPEN{});
  auto p = std::make_shared<PenObj>();
  p->type = OBJ_PEN;
  p->lp = *lp;
  // Negative widths become 0, which StrokeDevice draws one pixel wide. The y member has no meaning
  // for a pen and is cleared, so GetObjectW gives a predictable value.
  p->lp.lopnWidth.x = std::max<LONG>(0, lp->lopnWidth.x);
  p->lp.lopnWidth.y = 0;
  return reinterpret_cast<HPEN>(Publish(p));
}

HPEN WINAPI CreatePen(int style, int width, COLORREF color) {
  LOGPEN lp{static_cast<UINT>(style), POINT{width, 0}, color};
  return CreatePenIndirect(&lp);
}

HPEN WINAPI ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* lb, DWORD cStyle, const DWORD* pStyle) {
  // Cosmetic solid pens of one pixel; the geometric forms draw through CreatePen's wide pens.
  if (!lb || (cStyle && !pStyle) || lb->lbStyle != BS_SOLID ||
      ((style & PS_TYPE_MASK) == PS_COSMETIC && width != 1))
    return Fail(ERROR_INVALID_PARAMETER, HPEN{});
  // The base style, width and colour go on; the bits for joins and end caps are masked off.
  // StrokeDevice draws wide lines with round ones.
  LOGPEN lp{style & PS_STYLE_MASK, POINT{static_cast<LONG>(width), 0}, lb->lbColor};
  return CreatePenIndirect(&lp);
}

HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* lb) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  if (!lb) return Fail(ERROR_INVALID_PARAMETER, HBRUSH{});
  auto b = std::make_shared<BrushObj>();
  b->type = OBJ_BRUSH;
  b->lb = *lb;
  switch (lb->lbStyle) {
    case BS_SOLID:
    case BS_NULL: break;
    case BS_HATCHED:
      // lbHatch is unsigned, so a negative number passed to CreateHatchBrush becomes a huge one
      // and is caught by this one comparison.
      if (lb->lbHatch > HS_DIAGCROSS) return Fail(ERROR_INVALID_PARAMETER, HBRUSH{});
      break;
    // For the pattern styles lbHatch carries a bitmap handle or a pointer to a packed DIB. The
    // other creation function builds its own object, and the one started here was never published,
    // so it is simply dropped.
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    case BS_DIBPATTERNPT:
      return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(lb->lbHatch), lb->lbColor);
    default: return Fail(ERROR_INVALID_PARAMETER, HBRUSH{});
  }
  return reinterpret_cast<HBRUSH>(Publish(b));
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  LOGBRUSH lb{BS_SOLID, color, 0};
  return CreateBrushIndirect(&lb);
}

HBRUSH WINAPI CreateHatchBrush(int hatch, COLORREF color) {
  LOGBRUSH lb{BS_HATCHED, color, static_cast<ULONG_PTR>(hatch)};
  return CreateBrushIndirect(&lb);
}

HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto src = Find<BitmapObj>(hbm, OBJ_BITMAP);
  if (!src) return Fail(ERROR_INVALID_HANDLE, HBRUSH{});
  // The brush keeps its own copy: the bitmap may be changed or deleted afterwards.
  auto copy = MakeBitmap(src->width, src->height, src->bpp, true, src->palette);
  if (!copy) return nullptr;
  // Rows are found through pvScan0 and lDelta and not through the bits, because lDelta is negative
  // for a bottom-up source. That turns the copy top-down. Both bitmaps have the same width and
  // depth, so a source row fits exactly.
  for (LONG y = 0; y < src->height; ++y)
    std::memcpy(static_cast<std::uint8_t*>(copy->so->pvScan0) + copy->so->lDelta * y,
                static_cast<std::uint8_t*>(src->so->pvScan0) + src->so->lDelta * y,
                static_cast<std::size_t>(src->stride));
  auto b = std::make_shared<BrushObj>();
  b->type = OBJ_BRUSH;
  // The handle is kept as a number for GetObjectW to report. Drawing uses the copy, so it does not
  // matter if the bitmap behind the handle has gone.
  b->lb = LOGBRUSH{BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(hbm)};
  b->pattern = copy;
  return reinterpret_cast<HBRUSH>(Publish(b));
}

HBRUSH WINAPI CreateDIBPatternBrushPt(const void* packed, UINT usage) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  CallerDib d;
  if (!packed || !ReadInfo(static_cast<const BITMAPINFO*>(packed), usage, &d)) return nullptr;
  const auto* h = static_cast<const BITMAPINFOHEADER*>(packed);
  std::size_t colors = 0;
  // In a packed DIB the pixels follow the colour table, so its size gives their position. With 8
  // bits and biClrUsed 0, 256 entries of four bytes take 1024, and after a header of 40 the pixels
  // start at offset 1064. Core headers have three bytes an entry, and three masks take 12.
  if (h->biSize != sizeof(BITMAPCOREHEADER) && d.bpp <= 8)
    colors = (h->biClrUsed ? std::min<DWORD>(h->biClrUsed, 1u << d.bpp) : (1u << d.bpp)) * 4;
  else if (h->biSize == sizeof(BITMAPCOREHEADER) && d.bpp <= 8)
    colors = (1u << d.bpp) * 3;
  else if (h->biCompression == BI_BITFIELDS && h->biSize == sizeof(BITMAPINFOHEADER))
    colors = 12;
  const BYTE* bits = static_cast<const BYTE*>(packed) + h->biSize + colors;
  if (!WrapBits(&d, bits, d.height)) return nullptr;
  auto copy = MakeBitmap(d.width, d.height, d.bpp, true, d.palette);
  if (!copy) return nullptr;
  // The copy is needed because d is a view of the caller's memory and goes when this function
  // returns, while the brush lives on.
  for (LONG y = 0; y < d.height; ++y)
    std::memcpy(static_cast<std::uint8_t*>(copy->so->pvScan0) + copy->so->lDelta * y,
                static_cast<std::uint8_t*>(d.so->pvScan0) + d.so->lDelta * y, static_cast<std::size_t>(d.stride));
  auto b = std::make_shared<BrushObj>();
  b->type = OBJ_BRUSH;
  b->lb = LOGBRUSH{BS_DIBPATTERNPT, usage, reinterpret_cast<ULONG_PTR>(packed)};
  b->pattern = copy;
  return reinterpret_cast<HBRUSH>(Publish(b));
}

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lf) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  if (!lf) return Fail(ERROR_INVALID_PARAMETER, HFONT{});
  auto f = std::make_shared<FontObj>();
  f->type = OBJ_FONT;
  f->lf = *lf;
  // Forces an end to the face name. The caller's array may be full to the last character, and
  // later code reads the name up to its terminator.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return reinterpret_cast<HFONT>(Publish(f));
}

HFONT WINAPI CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                         DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // Stops one short of the array size. The structure was cleared first, so the terminator is
  // already there. A null face leaves the name empty.
  for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  if (planes != 1 || width < 0 || height < 0) return Fail(ERROR_INVALID_PARAMETER, HBITMAP{});
  // An empty size gives the shared default bitmap instead of an error. It is a stock object, so
  // deleting it afterwards does no harm to other users.
  if (width == 0 || height == 0) return static_cast<HBITMAP>(static_cast<void*>(DefaultBitmap().get()));
  // Odd depths are rounded up to the next supported one: 0 becomes 1, 15 becomes 16 and 17 becomes
  // 24. Above 32 there is none.
  int b = bpp <= 1 ? 1 : bpp <= 4 ? 4 : bpp <= 8 ? 8 : bpp <= 16 ? 16 : bpp <= 24 ? 24 : bpp <= 32 ? 32 : 0;
  if (!b) return Fail(ERROR_INVALID_PARAMETER, HBITMAP{});
  auto bm = MakeBitmap(width, height, b, true, nullptr);
  if (!bm) return nullptr;
  if (bits) {
    // The caller's rows are WORD aligned.
    std::size_t in = static_cast<std::size_t>((static_cast<LONG>(width) * b + 15) / 16 * 2);
    for (LONG y = 0; y < height; ++y)
      std::memcpy(bm->bits.get() + static_cast<std::size_t>(y) * bm->stride,
                  static_cast<const std::uint8_t*>(bits) + in * y, in);
  }
  return reinterpret_cast<HBITMAP>(Publish(bm));
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int width, int height) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return nullptr;
  const SURFOBJ* so = dc->Surface();
  // The depth follows the surface now in the DC, and the palette is passed along, so copying
  // between the two needs no change of colours.
  int bpp = so ? eng::BitsPerPixel(so->iBitmapFormat) : 32;
  // A memory DC with its first bitmap makes monochrome bitmaps, as on Windows.
  if (width == 0 || height == 0) return CreateBitmap(0, 0, 1, 1, nullptr);
  auto bm = MakeBitmap(width, height, bpp, true, eng::SurfacePalette(so));
  if (!bm) return nullptr;
  return reinterpret_cast<HBITMAP>(Publish(bm));
}

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section, DWORD) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  // Cleared before anything can fail, so a caller that checks the pointer and not the handle also
  // sees the failure.
  if (bits) *bits = nullptr;
  if (section) return Fail(ERROR_NOT_SUPPORTED, HBITMAP{});  // file-mapping sections are not simulated
  std::shared_ptr<DcObj> dc;
  if (hdc && !(dc = Dc(hdc))) return nullptr;
  CallerDib d;
  if (!ReadInfo(bmi, usage, &d, dc.get())) return nullptr;
  auto bm = MakeBitmap(d.width, d.height, d.bpp, d.topDown, d.palette);
  if (!bm) return nullptr;
  bm->dib = true;
  // The caller draws straight into the bitmap's own memory. The pointer is good as long as the
  // bitmap exists and must not be freed by the caller.
  if (bits) *bits = bm->bits.get();
  return reinterpret_cast<HBITMAP>(Publish(bm));
}

HPALETTE WINAPI CreatePalette(const LOGPALETTE* lp) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0) return Fail(ERROR_INVALID_PARAMETER, HPALETTE{});
  auto p = std::make_shared<PaletteObj>();
  p->type = OBJ_PAL;
  // palPalEntry is declared with one element but stands for palNumEntries of them, so the caller's
  // block has to be that long.
  p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return reinterpret_cast<HPALETTE>(Publish(p));
}

HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hpal, BOOL) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return nullptr;
  auto p = Find<PaletteObj>(hpal, OBJ_PAL);
  if (!p) return Fail(ERROR_INVALID_HANDLE, HPALETTE{});
  auto old = dc->s.palette;
  dc->s.palette = p;
  // Counting up before releasing the old palette matters when both are the same object: the count
  // goes 1, 2, 1 and does not touch 0, which would finish a pending deletion.
  ++p->selected;
  Unselect(old);
  return reinterpret_cast<HPALETTE>(old.get());
}

UINT WINAPI RealizePalette(HDC hdc) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return GDI_ERROR;
  // True-colour and memory surfaces have no hardware palette to change.
  return 0;
}

UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT start, UINT count, PALETTEENTRY* entries) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto p = Find<PaletteObj>(hpal, OBJ_PAL);
  if (!p) return Fail(ERROR_INVALID_HANDLE, UINT{0});
  UINT n = static_cast<UINT>(p->entries.size());
  if (!entries) return n;
  if (start >= n) return 0;
  // The test before this guarantees that start is below n, so the unsigned subtraction cannot
  // wrap. A request for 10 entries from 250 in a palette of 256 gives 6.
  UINT k = std::min(count, n - start);
  std::copy_n(p->entries.begin() + start, k, entries);
  return k;
}

// ---- Regions and clipping -----------------------------------------------------------------------------------

HRGN WINAPI CreateRectRgn(int l, int t, int r, int b) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto g = std::make_shared<RegionObj>();
  g->type = OBJ_REGION;
  // Corners may come in either order. A region without area is stored as an empty list and not as
  // an empty rectangle, so RegionType reports NULLREGION for it.
  RECT rc{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
  if (rc.left < rc.right && rc.top < rc.bottom) g->rects.push_back(rc);
  return reinterpret_cast<HRGN>(Publish(g));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* rc) {
  if (!rc) return Fail(ERROR_INVALID_PARAMETER, HRGN{});
  return CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom);
}

int WINAPI CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto d = Find<RegionObj>(dst, OBJ_REGION), ra = Find<RegionObj>(a, OBJ_REGION);
  if (!d || !ra || mode < RGN_AND || mode > RGN_COPY) return Fail(ERROR_INVALID_PARAMETER, ERROR);
  // Copying needs one source, so b is not looked up and may be null.
  if (mode == RGN_COPY) {
    d->rects = ra->rects;
    return RegionType(d->rects);
  }
  auto rb = Find<RegionObj>(b, OBJ_REGION);
  if (!rb) return Fail(ERROR_INVALID_PARAMETER, ERROR);
  // The result is built in full before it is assigned, so dst may be the same region as a or b.
  d->rects = CombineRects(ra->rects, rb->rects, mode);
  return RegionType(d->rects);
}

BOOL WINAPI SetRectRgn(HRGN hrgn, int l, int t, int r, int b) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto g = Find<RegionObj>(hrgn, OBJ_REGION);
  if (!g) return Fail(ERROR_INVALID_HANDLE, FALSE);
  g->rects.clear();
  RECT rc{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
  if (rc.left < rc.right && rc.top < rc.bottom) g->rects.push_back(rc);
  return TRUE;
}

static RECT Box(const std::vector<RECT>& v) {
  // The early return is needed because the loop starts from the first rectangle. An empty region
  // has an all-zero box.
  if (v.empty()) return RECT{0, 0, 0, 0};
  RECT b = v[0];
  for (const RECT& r : v) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

int WINAPI GetRgnBox(HRGN hrgn, RECT* rc) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto g = Find<RegionObj>(hrgn, OBJ_REGION);
  if (!g || !rc) return Fail(ERROR_INVALID_PARAMETER, ERROR);
  *rc = Box(g->rects);
  return RegionType(g->rects);
}

BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto g = Find<RegionObj>(hrgn, OBJ_REGION);
  if (!g) return Fail(ERROR_INVALID_HANDLE, FALSE);
  for (const RECT& r : g->rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return TRUE;
  return FALSE;
}

BOOL WINAPI EqualRgn(HRGN a, HRGN b) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto ra = Find<RegionObj>(a, OBJ_REGION), rb = Find<RegionObj>(b, OBJ_REGION);
  if (!ra || !rb) return Fail(ERROR_INVALID_HANDLE, FALSE);
  // Two regions are equal when no point lies in just one of them. Comparing the lists directly
  // could fail for the same shape cut into rectangles in different ways.
  return CombineRects(ra->rects, rb->rects, RGN_XOR).empty();
}

int WINAPI OffsetRgn(HRGN hrgn, int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto g = Find<RegionObj>(hrgn, OBJ_REGION);
  if (!g) return Fail(ERROR_INVALID_HANDLE, ERROR);
  for (RECT& r : g->rects) r = RECT{r.left + x, r.top + y, r.right + x, r.bottom + y};
  return RegionType(g->rects);
}

int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return ERROR;
  if (!hrgn) {
    dc->s.hasClip = false;
    dc->s.clip.clear();
    // With no clip set, the whole surface is drawable again.
    return SIMPLEREGION;
  }
  auto g = Find<RegionObj>(hrgn, OBJ_REGION);
  if (!g) return Fail(ERROR_INVALID_HANDLE, ERROR);
  dc->s.hasClip = true;
  dc->s.clip = g->rects;  // a copy: the region stays the caller's
  // The region is taken in device pixels without mapping. The result describes what is left after
  // cutting to the surface, so a region wholly outside it gives NULLREGION even though it is not
  // empty.
  return RegionType(VisibleRects(*dc));
}

int WINAPI GetClipBox(HDC hdc, RECT* rc) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc || !rc) return ERROR;
  auto v = VisibleRects(*dc);
  RECT b = Box(v);
  Map map = MapOf(*dc);
  double l = 0, t = 0, r = 0, bt = 0;
  // The box is found in device pixels and carried back to logical units. The sides are sorted
  // afterwards, since a y axis pointing up would leave top and bottom exchanged.
  if (!map.ToLogical(b.left, b.top, &l, &t) || !map.ToLogical(b.right, b.bottom, &r, &bt)) return ERROR;
  *rc = RECT{Map::Round(std::min(l, r)), Map::Round(std::min(t, bt)), Map::Round(std::max(l, r)),
             Map::Round(std::max(t, bt))};
  return RegionType(v);
}

static int ClipWith(HDC hdc, int l, int t, int r, int b, int mode) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return ERROR;
  RECTL d = MapOf(*dc).Rect(l, t, r, b);
  // Without a clip the starting point is the whole surface: excluding a rectangle then leaves the
  // surface with a hole. The rectangle is given in logical units but stored in pixels, so later
  // changes to the mapping do not move the clip.
  std::vector<RECT> current = dc->s.hasClip ? dc->s.clip : std::vector<RECT>{SurfaceRect(*dc)};
  dc->s.clip = CombineRects(current, {RECT{d.left, d.top, d.right, d.bottom}}, mode);
  dc->s.hasClip = true;
  return RegionType(VisibleRects(*dc));
}
int WINAPI IntersectClipRect(HDC hdc, int l, int t, int r, int b) { return ClipWith(hdc, l, t, r, b, RGN_AND); }
int WINAPI ExcludeClipRect(HDC hdc, int l, int t, int r, int b) { return ClipWith(hdc, l, t, r, b, RGN_DIFF); }

// ---- Attributes -----------------------------------------------------------------------------------------------

#define VX_ATTR(Set, Get, Type, field, bad, check)                       \
  Type WINAPI Set(HDC hdc, Type v) {                                    \
    std::lock_guard<std::recursive_mutex> lock(G().mu);                     \
    auto dc = Dc(hdc);                                                   \
    if (!dc) return bad;                                                 \
    if (!(check)) return Fail(ERROR_INVALID_PARAMETER, static_cast<Type>(bad)); \
    Type old = static_cast<Type>(dc->s.field);                           \
    dc->s.field = v;                                                     \
    return old;                                                          \
  }                                                                      \
  Type WINAPI Get(HDC hdc) {                                            \
    std::lock_guard<std::recursive_mutex> lock(G().mu);                     \
    auto dc = Dc(hdc);                                                   \
    return dc ? static_cast<Type>(dc->s.field) : static_cast<Type>(bad); \
  }

// Each line makes a setter and a getter. The setter returns the previous value, or the fifth
// argument when the handle or the value is bad. The last argument is an expression on v, the new
// value; where it is true, no value is refused and the default sits unfiltered in the DC's state.
VX_ATTR(SetTextColor, GetTextColor, COLORREF, text, CLR_INVALID, true)
VX_ATTR(SetBkColor, GetBkColor, COLORREF, bk, CLR_INVALID, true)
VX_ATTR(SetBkMode, GetBkMode, int, bkMode, 0, v == OPAQUE || v == TRANSPARENT)
VX_ATTR(SetTextAlign, GetTextAlign, UINT, align, GDI_ERROR, true)
VX_ATTR(SetROP2, GetROP2, int, rop2, 0, v >= R2_BLACK && v <= R2_WHITE)
VX_ATTR(SetStretchBltMode, GetStretchBltMode, int, stretch, 0, v >= BLACKONWHITE && v <= HALFTONE)
VX_ATTR(SetPolyFillMode, GetPolyFillMode, int, fill, 0, v == ALTERNATE || v == WINDING)
#undef VX_ATTR

BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, POINT* old) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->s.brushOrg;
  dc->s.brushOrg = POINT{x, y};
  return TRUE;
}

// ---- Drawing -------------------------------------------------------------------------------------------------

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, POINT* old) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->s.cur;
  // The current position is kept in logical units and mapped when it is used, so a change of
  // mapping between MoveToEx and LineTo affects both ends of the line.
  dc->s.cur = POINT{x, y};
  return TRUE;
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  Map map = MapOf(*dc);
  std::vector<POINTL> pts{map.Point(dc->s.cur.x, dc->s.cur.y), map.Point(x, y)};
  // The start point has already been mapped into pts when the position is overwritten; the other
  // order would give a line of no length. The position moves on even if the stroke then fails.
  dc->s.cur = POINT{x, y};
  return StrokeDevice(*dc, pts, false);
}

// The result has one device point for each input point, in order, with no merging of points that
// fall on the same pixel. Callers check pts and count beforehand.
static std::vector<POINTL> DevicePoints(const DcObj& dc, const POINT* pts, int count) {
  Map map = MapOf(dc);
  std::vector<POINTL> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(map.Point(pts[i].x, pts[i].y));
  return out;
}

BOOL WINAPI Polyline(HDC hdc, const POINT* pts, int count) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  if (!pts || count < 2) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // Starts at the first point given and neither reads nor moves the current position.
  return StrokeDevice(*dc, DevicePoints(*dc, pts, count), false);
}

BOOL WINAPI Polygon(HDC hdc, const POINT* pts, int count) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  if (!pts || count < 2) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto d = DevicePoints(*dc, pts, count);
  eng::Path path;
  path.MoveTo(POINTFIX{d[0].x * 16, d[0].y * 16});
  for (std::size_t i = 1; i < d.size(); ++i) path.LineTo(POINTFIX{d[i].x * 16, d[i].y * 16});
  path.CloseFigure();
  // The inside is filled first and the outline drawn over its edge. The fill mode of the DC
  // decides which parts of a figure that crosses itself count as inside.
  if (!FillPathDevice(*dc, path)) return FALSE;
  return StrokeDevice(*dc, d, true);
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  const XFORM& w = dc->s.world;
  // Pure scaling and moving keep a rectangle upright, so the shear and rotation terms alone
  // decide. The polygon then goes through the full transform point by point.
  if (dc->s.gm == GM_ADVANCED && (w.eM12 != 0 || w.eM21 != 0)) {
    // Turned by the world transform: the rectangle is a four-sided polygon.
    const POINT corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    return Polygon(hdc, corners, 4);
  }
  RECTL r = MapOf(*dc).Rect(left, top, right, bottom);
  // The figure covers left..right-1 and top..bottom-1; the pen draws its border inside that.
  bool pen = PenVisible(*dc);
  auto brush = CurrentBrush(*dc);
  MIX mix = Mix(dc->s.rop2);
  ROP4 rop4 = eng::MixToRop4(mix);
  // The engine gives a ROP4 for the mix; its low byte is the ROP3, moved to the place it has in a
  // GDI raster code. For R2_COPYPEN that is 0xF0, giving 0x00F00000, the code byte of PATCOPY.
  DWORD rop3 = (rop4 & 0xFF) << 16;
  if (brush) {
    // For a rectangle from 0 to 10 the pen draws on pixels 0 and 9 and the brush fills 1 to 8.
    // Keeping the two apart matters for mixes such as R2_XORPEN, where painting a border pixel
    // twice would change its colour.
    RECTL in = pen ? RECTL{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}
                   : RECTL{r.left, r.top, r.right - 1, r.bottom - 1};
    if (!FillDevice(*dc, in, brush.get(), rop3)) return FALSE;
  }
  if (pen && r.right - r.left >= 1 && r.bottom - r.top >= 1) {
    std::vector<POINTL> p{{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
    return StrokeDevice(*dc, p, true);
  }
  return TRUE;
}

// The outline of a rounded rectangle (ellipse when the corners span it) as a closed path of
// Bezier quarter arcs, in device pixels.
// With `edges` the path runs along the pixel edges of the box, for filling pixels whose centres
// are inside; without, through the centres of its outermost pixels, for the pen.
static void RoundPath(eng::Path* path, RECTL r, double rw, double rh, bool edges, double shift = 0) {
  // The usual control point distance for drawing a quarter of a circle as one cubic Bezier curve:
  // 4/3 of the square root of 2 minus 1.
  const double k = 0.5522847498;
  // For a box from 0 to 10, edges gives a path from 0 to 10, and without edges it runs from 0 to
  // 9. A shift of 0.5 then moves the second to 0.5 and 9.5, through the middle of the outermost
  // pixels.
  double l = r.left + shift, t = r.top + shift, rr = r.right - (edges ? 0 : 1) + shift,
         b = r.bottom - (edges ? 0 : 1) + shift;
  // Radii are cut to half the box, so corners cannot overlap. At exactly half, the straight pieces
  // between the arcs have no length and the path is an ellipse.
  rw = std::min(rw, (rr - l) / 2);
  rh = std::min(rh, (b - t) / 2);
  auto fx = [](double x, double y) { return POINTFIX{static_cast<FIX>(std::lround(x * 16)), static_cast<FIX>(std::lround(y * 16))}; };
  path->MoveTo(fx(l + rw, t));
  path->LineTo(fx(rr - rw, t));
  path->BezierTo(fx(rr - rw + k * rw, t), fx(rr, t + rh - k * rh), fx(rr, t + rh));
  path->LineTo(fx(rr, b - rh));
  path->BezierTo(fx(rr, b - rh + k * rh), fx(rr - rw + k * rw, b), fx(rr - rw, b));
  path->LineTo(fx(l + rw, b));
  path->BezierTo(fx(l + rw - k * rw, b), fx(l, b - rh + k * rh), fx(l, b - rh));
  path->LineTo(fx(l, t + rh));
  path->BezierTo(fx(l, t + rh - k * rh), fx(l + rw - k * rw, t), fx(l + rw, t));
  path->CloseFigure();
}

static BOOL RoundShape(HDC hdc, int left, int top, int right, int bottom, double w, double h, bool ellipse) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  Map map = MapOf(*dc);
  RECTL r = map.Rect(left, top, right, bottom);
  // Shapes less than two pixels wide or high are left out, and the call succeeds.
  if (r.right - r.left < 2 || r.bottom - r.top < 2) return TRUE;
  // For an ellipse the radius is measured between pixel centres: a box 10 wide gives 4.5. For a
  // rounded rectangle w and h are the full size of the corner ellipse, so half of the scaled value
  // is the radius.
  double rw = ellipse ? (r.right - r.left - 1) / 2.0 : std::fabs(w * map.ScaleX()) / 2;
  double rh = ellipse ? (r.bottom - r.top - 1) / 2.0 : std::fabs(h * map.ScaleY()) / 2;
  eng::Path fill;
  // The fill path runs along the outer edges, which are half a pixel further out, so an ellipse
  // needs the extra 0.5 to stay an ellipse: 4.5 + 0.5 is half of the box's 10.
  RoundPath(&fill, r, rw + (ellipse ? 0.5 : 0), rh + (ellipse ? 0.5 : 0), true);
  if (!FillPathDevice(*dc, fill)) return FALSE;
  if (!PenVisible(*dc)) return TRUE;
  eng::Clip clip;
  if (!MakeClip(*dc, &clip)) return TRUE;
  const LOGPEN& lp = CurrentPen(*dc);
  auto brush = SolidBrush(*dc, lp.lopnColor);
  brush->target = dc->Surface();
  LINEATTRS la{};
  LONG width = Map::Round(lp.lopnWidth.x * map.ScaleX());
  if (width > 1) {
    la.fl = LA_GEOMETRIC;
    la.iJoin = JOIN_ROUND;
    la.iEndCap = ENDCAP_ROUND;
    la.elWidth.e = static_cast<FLOATL>(width);
  } else {
    la.elWidth.l = 1;
  }
  la.eMiterLimit = 10;
  eng::Path path;
  // A wide pen needs its path in the middle of the pixels, a thin one names the pixels directly.
  // This is the same distinction StrokeDevice makes between its branches.
  RoundPath(&path, r, rw, rh, false, width > 1 ? 0.5 : 0);
  POINTL org{0, 0};
  return DevStrokePath(dc->Surface(), &path, &clip, nullptr, brush.get(), &org, &la, Mix(dc->s.rop2));
}

BOOL WINAPI Ellipse(HDC hdc, int l, int t, int r, int b) { return RoundShape(hdc, l, t, r, b, 0, 0, true); }
BOOL WINAPI RoundRect(HDC hdc, int l, int t, int r, int b, int w, int h) {
  return RoundShape(hdc, l, t, r, b, w, h, false);
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  if (RopUsesSource(rop)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // The far corner is added up in double, so x + w cannot overflow an int. Negative sizes are
  // fine, because Rect sorts the sides.
  RECTL r = MapOf(*dc).Rect(x, y, static_cast<double>(x) + w, static_cast<double>(y) + h);
  auto brush = RopUsesPattern(rop) ? CurrentBrush(*dc) : nullptr;
  // Operations without a pattern, such as BLACKNESS, go on with a null brush. Those that need one
  // stop here when the brush is hollow.
  if (RopUsesPattern(rop) && !brush) return TRUE;  // a hollow brush paints nothing
  return FillDevice(*dc, r, brush.get(), rop);
}

BOOL WINAPI StretchBlt(HDC hdc, int x, int y, int w, int h, HDC hsrc, int xs, int ys, int ws, int hs, DWORD rop) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  if (!RopUsesSource(rop)) return PatBlt(hdc, x, y, w, h, rop);
  auto src = Dc(hsrc);
  if (!src) return FALSE;
  Map dm = MapOf(*dc), sm = MapOf(*src);
  // Corners are kept unsorted, because their order tells whether the picture is to be mirrored.
  POINTL d0 = dm.Edge(x, y), d1 = dm.Edge(static_cast<double>(x) + w, static_cast<double>(y) + h);
  POINTL s0 = sm.Edge(xs, ys), s1 = sm.Edge(static_cast<double>(xs) + ws, static_cast<double>(ys) + hs);
  // The layout has turned the destination round, and this turns it back when bitmaps are to keep
  // their orientation. Without scaling of its own, a positive w leaves d1 below d0 and a negative
  // w above it, so both cases meet the condition, and a mirroring asked for by a negative w
  // survives.
  if (dm.rtl && !MirrorBitmaps(*dc) && (d1.x < d0.x) == (w > 0)) std::swap(d0.x, d1.x);
  SURFOBJ* so = src->Surface();
  int srcBpp = eng::BitsPerPixel(so->iBitmapFormat);
  // The source DC's background colour is passed because a colour picture copied to a monochrome
  // surface turns white where it has that colour.
  auto xlate = MakeXlate(*dc, eng::SurfacePalette(so), srcBpp, src->s.bk);
  // Normalize the source so that its size is positive, moving any mirroring to the destination.
  if (s1.x < s0.x) {
    std::swap(s0.x, s1.x);
    std::swap(d0.x, d1.x);
  }
  if (s1.y < s0.y) {
    std::swap(s0.y, s1.y);
    std::swap(d0.y, d1.y);
  }
  RECTL dst{d0.x, d0.y, d1.x, d1.y};
  RECTL sr{s0.x, s0.y, s1.x, s1.y};
  if (dst.right < dst.left || dst.bottom < dst.top) {
    // Mirrored: the engine stretches into an inverted destination.
    return Transfer(*dc, so, xlate.get(), dst, sr, rop == SRCCOPY ? rop : rop) ? TRUE : FALSE;
  }
  return Transfer(*dc, so, xlate.get(), dst, sr, rop) ? TRUE : FALSE;
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int w, int h, HDC hsrc, int xs, int ys, DWORD rop) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  if (!RopUsesSource(rop)) return PatBlt(hdc, x, y, w, h, rop);
  auto src = Dc(hsrc);
  if (!src) return FALSE;
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  // The source extent is the destination's in device units, carried back to the source's logical
  // units (MM_TEXT sources take it as it is).
  Map dm = MapOf(*dc), sm = MapOf(*src);
  // Sorted on purpose: unlike StretchBlt, a negative size here selects the area on the other side
  // of the point but does not mirror the picture.
  RECTL d = dm.Rect(x, y, static_cast<double>(x) + w, static_cast<double>(y) + h);
  POINTL s0 = sm.Point(xs, ys);
  RECTL sr{s0.x, s0.y, s0.x + (d.right - d.left), s0.y + (d.bottom - d.top)};
  // In a right-to-left source the picture extends to the left of its starting pixel. Starting at
  // pixel 89 with a width of 10, the rectangle is 80 to 90, so pixel 89 is its last one.
  if (sm.rtl) sr = RECTL{s0.x + 1 - (d.right - d.left), s0.y, s0.x + 1, s0.y + (d.bottom - d.top)};
  // When both DCs are mirrored the two reversals cancel, and when neither is there is nothing to
  // do. With just one, the sides are exchanged and Transfer draws the picture reversed.
  if (MirrorBitmaps(*dc) != sm.rtl) std::swap(d.left, d.right);
  SURFOBJ* so = src->Surface();
  auto xlate = MakeXlate(*dc, eng::SurfacePalette(so), eng::BitsPerPixel(so->iBitmapFormat), src->s.bk);
  return Transfer(*dc, so, xlate.get(), d, sr, rop) ? TRUE : FALSE;
}

int WINAPI StretchDIBits(HDC hdc, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, const void* bits,
                         const BITMAPINFO* bmi, UINT usage, DWORD rop) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return 0;
  CallerDib d;
  if (!ReadInfo(bmi, usage, &d, dc.get()) || !WrapBits(&d, bits, d.height)) return 0;
  // Source rows count from the bottom of a bottom-up DIB.
  LONG top = d.topDown ? ys : d.height - ys - hs;
  // The engine counts rows from the top. In a bottom-up DIB 100 high, ys = 0 with hs = 30 means
  // the lowest rows, so top is 100 - 0 - 30 = 70.
  RECTL sr{xs, top, xs + ws, top + hs};
  Map map = MapOf(*dc);
  POINTL d0 = map.Edge(xd, yd), d1 = map.Edge(static_cast<double>(xd) + wd, static_cast<double>(yd) + hd);
  if (map.rtl && !MirrorBitmaps(*dc) && (d1.x < d0.x) == (wd > 0)) std::swap(d0.x, d1.x);
  RECTL dst{d0.x, d0.y, d1.x, d1.y};
  auto xlate = MakeXlate(*dc, d.palette, d.bpp, dc->s.bk);
  if (!Transfer(*dc, d.so, xlate.get(), dst, sr, rop)) return 0;
  // The number of source rows asked for is returned, also when clipping hid some or all of them.
  return std::abs(hs);
}

int WINAPI SetDIBitsToDevice(HDC hdc, int xd, int yd, DWORD w, DWORD h, int xs, int ys, UINT startScan,
                             UINT lines, const void* bits, const BITMAPINFO* bmi, UINT usage) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return 0;
  CallerDib d;
  if (!ReadInfo(bmi, usage, &d, dc.get())) return 0;
  if (lines == 0 || startScan >= static_cast<UINT>(d.height) || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
    return Fail(ERROR_INVALID_PARAMETER, 0);
  // The count is cut to the rows that exist after startScan: with a height of 100, a start of 90
  // and 20 lines, n is 10. The test above makes sure the subtraction does not go below zero.
  LONG n = static_cast<LONG>(std::min<UINT>(lines, static_cast<UINT>(d.height) - startScan));
  if (!WrapBits(&d, bits, n)) return 0;
  // The band holds image rows startScan .. startScan+n (from the bottom when bottom-up); the
  // requested source rectangle is cut to it.
  LONG bandTop = d.topDown ? static_cast<LONG>(startScan) : d.height - static_cast<LONG>(startScan) - n;
  LONG reqTop = d.topDown ? ys : d.height - ys - static_cast<LONG>(h);
  // An example: a bottom-up image 100 high sent with startScan 0 and 20 lines has its band at rows
  // 80 to 100. With ys 0 and h 100 the request is rows 0 to 100, so rows 80 to 100 are drawn, as 0
  // to 20 within the band.
  LONG t = std::max(reqTop, bandTop), b = std::min(reqTop + static_cast<LONG>(h), bandTop + n);
  // A band that misses the requested rows draws nothing but still reports its rows, so a program
  // sending an image in pieces does not take it for a failure.
  if (t >= b) return n;
  Map map = MapOf(*dc);
  POINTL o = map.Edge(xd, yd), e = map.Edge(static_cast<double>(xd) + w, yd);
  if (map.rtl && !MirrorBitmaps(*dc)) std::swap(o.x, e.x);
  // The band lands at its own place in the full picture: the offset from the requested top is
  // added to the destination's. Pieces sent in separate calls therefore fit together in whatever
  // order they come.
  RECTL dst{o.x, o.y + (t - reqTop), e.x, o.y + (b - reqTop)};
  RECTL sr{xs, t - bandTop, xs + static_cast<LONG>(w), b - bandTop};
  auto xlate = MakeXlate(*dc, d.palette, d.bpp, dc->s.bk);
  if (!Transfer(*dc, d.so, xlate.get(), dst, sr, SRCCOPY)) return 0;
  return n;
}

int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, void* bits, BITMAPINFO* bmi, UINT usage) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return 0;
  auto bm = Find<BitmapObj>(hbm, OBJ_BITMAP);
  if (!bm || !bmi) return Fail(ERROR_INVALID_PARAMETER, 0);
  BITMAPINFOHEADER& h = bmi->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return Fail(ERROR_INVALID_PARAMETER, 0);
  // The function works in three ways. A zero bit count asks for the bitmap's format, a null bits
  // pointer asks for the size of the pixel data, and otherwise pixels are copied into the caller's
  // buffer.
  if (h.biBitCount == 0) {
    // The bitmap's own format.
    h.biWidth = bm->width;
    h.biHeight = bm->topDown && bm->dib ? -bm->height : bm->height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bm->bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(bm->stride) * static_cast<DWORD>(bm->height);
    h.biClrUsed = 0;
    return bits ? Fail(ERROR_INVALID_PARAMETER, 0) : bm->height;
  }
  if (!bits) {
    h.biSizeImage = static_cast<DWORD>(DibStride(std::abs(h.biWidth), h.biBitCount)) * std::abs(h.biHeight);
    return bm->height;
  }
  // No scaling takes place, so the header has to give the bitmap's own size. The height may have
  // either sign, which chooses the row order of the output.
  if (h.biWidth != bm->width || (h.biHeight != bm->height && h.biHeight != -bm->height))
    return Fail(ERROR_INVALID_PARAMETER, 0);
  // The caller's colour table: the bitmap's own for the same depth, else the default one.
  if (h.biBitCount <= 8 && h.biCompression == BI_RGB) {
    auto pal = h.biBitCount == bm->bpp ? bm->palette : eng::Palette::DefaultFor(FormatOf(h.biBitCount));
    if (!pal) return Fail(ERROR_INVALID_PARAMETER, 0);
    // The table is written to the caller's memory, which must have room for 1 << biBitCount
    // entries after the header. It comes before ReadInfo, which reads it back as the palette for
    // the translation below.
    for (UINT i = 0; i < (1u << h.biBitCount); ++i) {
      ULONG c = pal->ToRgb(i);
      bmi->bmiColors[i] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
    }
    h.biClrUsed = 0;
  }
  CallerDib d;
  if (!ReadInfo(bmi, usage, &d)) return 0;
  if (start >= static_cast<UINT>(d.height)) return 0;
  LONG n = static_cast<LONG>(std::min<UINT>(lines, static_cast<UINT>(d.height) - start));
  if (n <= 0 || !WrapBits(&d, bits, n)) return 0;
  LONG bandTop = d.topDown ? static_cast<LONG>(start) : d.height - static_cast<LONG>(start) - n;
  RECTL r{0, 0, d.width, n};
  // The buffer surface holds the band alone and is filled from its row 0, while reading starts at
  // bandTop in the bitmap. SetDIBits has the same two positions the other way round.
  POINTL p{0, bandTop};
  eng::Xlate x(bm->palette, d.palette);
  if (!EngCopyBits(d.so, bm->so, nullptr, &x, &r, &p)) return 0;
  return n;
}

int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi,
                     UINT usage) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  std::shared_ptr<DcObj> dc;
  if (hdc && !(dc = Dc(hdc))) return 0;
  auto bm = Find<BitmapObj>(hbm, OBJ_BITMAP);
  // Stock bitmaps are shared among DCs, so writing pixels into one would show up elsewhere.
  if (!bm || bm->stock) return Fail(ERROR_INVALID_PARAMETER, 0);
  CallerDib d;
  if (!ReadInfo(bmi, usage, &d, dc.get())) return 0;
  // Widths must agree, but heights may differ. The rows are matched from the top after the band's
  // position has been worked out.
  if (d.width != bm->width || start >= static_cast<UINT>(d.height)) return Fail(ERROR_INVALID_PARAMETER, 0);
  LONG n = static_cast<LONG>(std::min<UINT>(lines, static_cast<UINT>(d.height) - start));
  if (n <= 0 || !WrapBits(&d, bits, n)) return 0;
  LONG bandTop = d.topDown ? static_cast<LONG>(start) : d.height - static_cast<LONG>(start) - n;
  // Rows of the DIB map onto the bitmap's rows; those past its height are dropped.
  LONG rows = std::min(n, bm->height - bandTop);
  if (bandTop < 0 || rows <= 0) return Fail(ERROR_INVALID_PARAMETER, 0);
  // The rectangle is in the bitmap's rows and the point is the start of the caller's band. Rows
  // cut off by the bitmap's height are still included in the returned count.
  RECTL r{0, bandTop, d.width, bandTop + rows};
  POINTL p{0, 0};
  eng::Xlate x(d.palette, bm->palette);
  if (!EngCopyBits(bm->so, d.so, nullptr, &x, &r, &p)) return 0;
  return n;
}

static ULONG ReadPixel(const SURFOBJ* so, LONG x, LONG y) {
  // lDelta is negative for bottom-up surfaces, so the product must be signed and wide. There is no
  // range check: GetPixel tests the point with Visible first.
  const auto* row = static_cast<const std::uint8_t*>(so->pvScan0) + static_cast<std::ptrdiff_t>(so->lDelta) * y;
  switch (so->iBitmapFormat) {
    // The leftmost pixel is the highest bit of a byte, and in the 4-bit case the high half. Pixel
    // 9 of a one-bit row is in byte 1 at shift 7 - 1 = 6.
    case BMF_1BPP: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case BMF_4BPP: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case BMF_8BPP: return row[x];
    case BMF_16BPP: return row[2 * x] | (row[2 * x + 1] << 8);
    case BMF_24BPP: return row[3 * x] | (row[3 * x + 1] << 8) | (static_cast<ULONG>(row[3 * x + 2]) << 16);
    // The 32-bit case leaves out the fourth byte, so whatever is stored there does not affect the
    // colour lookup.
    default: return row[4 * x] | (row[4 * x + 1] << 8) | (static_cast<ULONG>(row[4 * x + 2]) << 16);
  }
}

// True for points inside both the clip and the surface, which also makes it the bounds check for
// direct pixel access.
static bool Visible(const DcObj& dc, LONG x, LONG y) {
  for (const RECT& r : VisibleRects(dc))
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return CLR_INVALID;
  POINTL p = MapOf(*dc).Point(x, y);
  if (!Visible(*dc, p.x, p.y)) return CLR_INVALID;
  auto brush = SolidBrush(*dc, color);
  if (!FillDevice(*dc, RECTL{p.x, p.y, p.x + 1, p.y + 1}, brush.get(), PATCOPY)) return CLR_INVALID;
  auto pal = SurfacePal(*dc);
  // The colour returned is the one the palette can show, found by going to a pixel value and back.
  // On a surface with few colours it can differ from the one asked for.
  return pal->ToRgb(pal->FromRgb(color & 0xFFFFFF));
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return CLR_INVALID;
  POINTL p = MapOf(*dc).Point(x, y);
  // A point outside the clip gives CLR_INVALID even when the surface has a pixel there.
  if (!Visible(*dc, p.x, p.y)) return CLR_INVALID;
  return SurfacePal(*dc)->ToRgb(ReadPixel(dc->Surface(), p.x, p.y));
}

int WINAPI FillRect(HDC hdc, const RECT* rc, HBRUSH hbr) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return 0;
  auto b = BrushArg(hbr);
  if (!rc || !b) return Fail(ERROR_INVALID_PARAMETER, 0);
  auto brush = RealizeBrush(*dc, *b);
  // A hollow brush fills nothing and counts as success, while an unknown brush handle has been
  // refused above.
  if (!brush) return 1;
  return FillDevice(*dc, MapOf(*dc).Rect(rc->left, rc->top, rc->right, rc->bottom), brush.get(), PATCOPY) ? 1 : 0;
}

int WINAPI FrameRect(HDC hdc, const RECT* rc, HBRUSH hbr) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return 0;
  auto b = BrushArg(hbr);
  if (!rc || !b) return Fail(ERROR_INVALID_PARAMETER, 0);
  auto brush = RealizeBrush(*dc, *b);
  RECTL r = MapOf(*dc).Rect(rc->left, rc->top, rc->right, rc->bottom);
  if (!brush || r.left >= r.right || r.top >= r.bottom) return 1;
  // The side strips leave out the top and bottom rows, so the corners belong to the horizontal
  // strips. In a frame one or two pixels high the side strips are empty, and FillDevice passes
  // over them.
  const RECTL sides[4] = {{r.left, r.top, r.right, r.top + 1},
                          {r.left, r.bottom - 1, r.right, r.bottom},
                          {r.left, r.top + 1, r.left + 1, r.bottom - 1},
                          {r.right - 1, r.top + 1, r.right, r.bottom - 1}};
  for (const RECTL& s : sides)
    if (!FillDevice(*dc, s, brush.get(), PATCOPY)) return 0;
  return 1;
}

BOOL WINAPI InvertRect(HDC hdc, const RECT* rc) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  if (!rc) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // DSTINVERT uses neither source nor pattern, so no brush is needed, and the same call made twice
  // restores the pixels.
  return FillDevice(*dc, MapOf(*dc).Rect(rc->left, rc->top, rc->right, rc->bottom), nullptr, DSTINVERT);
}

// ---- Text -------------------------------------------------------------------------------------------------------

BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCWSTR text, UINT count, const INT* dx) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  // The upper limit matters because the count is passed on as a signed int for measuring and
  // drawing.
  if ((count && !text) || count > 0x7FFFFFFF) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  return gdi::DrawText(*dc, x, y, options, rc, text, count, dx) ? TRUE : FALSE;
}

BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
  // A negative count does not mean a terminated string here, as it does in DrawTextW. It is
  // refused before the cast turns it into a huge unsigned number.
  if (count < 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  return ExtTextOutW(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* size) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  if (!size || count < 0 || (count && !text)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  eng::Font* font = RealizeFont(*dc);
  if (!font) return FALSE;
  SIZE s = font->TextExtent(text, count);
  Map map = MapOf(*dc);
  // The font measures in pixels, and dividing by the scale gives logical units. At a scale of 2, a
  // text 50 pixels wide is reported as 25.
  size->cx = Map::Round(s.cx / map.ScaleX());
  size->cy = Map::Round(s.cy / map.ScaleY());
  return TRUE;
}

BOOL WINAPI GetTextMetricsW(HDC hdc, TEXTMETRICW* tm) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return FALSE;
  if (!tm) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  eng::Font* font = RealizeFont(*dc);
  if (!font) return FALSE;
  const LOGFONTW& lf = static_cast<FontObj&>(*dc->s.font).lf;
  Map map = MapOf(*dc);
  double sy = map.ScaleY(), sx = map.ScaleX();
  *tm = TEXTMETRICW{};
  LONG maxW = 0;
  // The widest character is searched for among the printable ASCII characters, 32 to 126, and not
  // in the whole font.
  for (char16_t c = 32; c < 127; ++c) maxW = std::max(maxW, font->Advance(font->GlyphIndex(c)));
  tm->tmAscent = Map::Round(font->Ascent() / sy);
  tm->tmDescent = Map::Round(font->Descent() / sy);
  // The height is the sum of the two rounded parts and is not rounded by itself, so ascent plus
  // descent gives exactly the height.
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  // What the cell has beyond the em size, held at 0 for a face whose em is larger than its cell.
  tm->tmInternalLeading = std::max<LONG>(0, tm->tmHeight - Map::Round(font->EmPixels() / sy));
  tm->tmAveCharWidth = Map::Round(font->AverageWidth() / sx);
  tm->tmMaxCharWidth = Map::Round(maxW / sx);
  tm->tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
  tm->tmDigitizedAspectX = dc->dpiX;
  tm->tmDigitizedAspectY = dc->dpiY;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFC;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = lf.lfItalic ? 1 : 0;
  tm->tmUnderlined = lf.lfUnderline ? 1 : 0;
  tm->tmStruckOut = lf.lfStrikeOut ? 1 : 0;
  // The file name of the face decides between fixed and variable pitch, and further down between
  // the families, so the answer describes the face in use and not the name that was asked for.
  bool fixed = font->FaceFile().find("Mono") != std::string::npos;
  // In a TEXTMETRIC the pitch bit is set for variable-pitch faces; outline and TrueType bits follow.
  tm->tmPitchAndFamily = static_cast<BYTE>((fixed ? 0 : 1) | 0x02 | 0x04 |
                                           (fixed ? FF_MODERN : font->FaceFile().find("Serif") != std::string::npos ? FF_ROMAN : FF_SWISS));
  tm->tmCharSet = lf.lfCharSet;
  return TRUE;
}

int WINAPI DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rc, UINT format) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return 0;
  if (!rc || (count && !text)) return Fail(ERROR_INVALID_PARAMETER, 0);
  std::u16string s;
  // A negative count means that the text runs to its terminator. Otherwise exactly count
  // characters are taken, including any zero among them.
  if (count < 0)
    for (int i = 0; text[i]; ++i) s.push_back(text[i]);
  else
    s.assign(text, text + count);
  // Measures through the public function, so widths are in logical units like the rectangle they
  // are compared with. A failed measurement gives 0.
  auto width = [&](const std::u16string& t) {
    SIZE z{0, 0};
    GetTextExtentPoint32W(hdc, t.data(), static_cast<int>(t.size()), &z);
    return z.cx;
  };
  TEXTMETRICW tm{};
  if (!GetTextMetricsW(hdc, &tm)) return 0;
  LONG avail = rc->right - rc->left;
  // Lines: the hard breaks, then breaks between words where a line would pass the right edge.
  std::vector<std::u16string> lines;
  if (format & DT_SINGLELINE) {
    lines.push_back(s);
  } else {
    std::size_t p = 0;
    while (true) {
      std::size_t e = s.find(u'\n', p);
      std::u16string para = s.substr(p, e == std::u16string::npos ? std::u16string::npos : e - p);
      // Removes the carriage return of a CR LF pair, which would otherwise be measured and drawn
      // at the end of the line.
      if (!para.empty() && para.back() == u'\r') para.pop_back();
      if (!(format & DT_WORDBREAK)) {
        lines.push_back(para);
      } else {
        std::u16string cur;
        std::size_t i = 0;
        bool any = false;
        // The condition allows i to equal the length, so an empty paragraph goes round once and
        // yields a blank line.
        while (i <= para.size()) {
          std::size_t j = para.find(u' ', i);
          if (j == std::u16string::npos) j = para.size();
          std::u16string word = para.substr(i, j - i);
          std::u16string trial = cur.empty() ? word : cur + u' ' + word;
          // Words are added while the line still fits. With room for 10 characters of equal width,
          // "one two three" gives "one two" and "three", because the trial of 13 is too wide. A
          // single word wider than the rectangle is not split and gets a line of its own.
          if (!cur.empty() && width(trial) > avail) {
            lines.push_back(cur);
            cur = word;
          } else {
            cur = trial;
          }
          any = true;
          i = j + 1;
        }
        if (any) lines.push_back(cur);
      }
      if (e == std::u16string::npos) break;
      p = e + 1;
    }
  }
  LONG lineH = tm.tmHeight;
  LONG total = lineH * static_cast<LONG>(lines.size());
  // Measuring changes the right and bottom sides of the caller's rectangle and draws nothing. The
  // wrapping above has already used the original width.
  if (format & DT_CALCRECT) {
    LONG widest = 0;
    for (const auto& l : lines) widest = std::max(widest, width(l));
    rc->right = rc->left + widest;
    rc->bottom = rc->top + total;
    return total;
  }
  LONG y = rc->top;
  // Vertical placement applies to single lines. Other text starts at the top whatever the flags
  // say.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rc->top + (rc->bottom - rc->top - lineH) / 2;
    else if (format & DT_BOTTOM) y = rc->bottom - lineH;
  }
  if (format & DT_END_ELLIPSIS) {
    // Lines too wide for the rectangle lose characters at the end to "...".
    for (auto& l : lines) {
      // Characters are dropped from the end until the rest and the dots fit together. If even the
      // dots are too wide, the line becomes just the dots.
      if (width(l) <= avail) continue;
      while (!l.empty() && width(l + u"...") > avail) l.pop_back();
      l += u"...";
    }
  }
  // The positions worked out here are left and top ones, so the DC's own alignment is set aside,
  // including TA_UPDATECP, which would ignore x and y. It is put back on both ways out.
  UINT oldAlign = dc->s.align;
  dc->s.align = TA_LEFT | TA_TOP;
  UINT opts = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
  for (const auto& l : lines) {
    LONG w = width(l);
    LONG x = rc->left;
    if (format & DT_CENTER) x = rc->left + (avail - w) / 2;
    else if (format & DT_RIGHT) x = rc->right - w;
    if (!gdi::DrawText(*dc, x, y, opts, rc, l.data(), static_cast<UINT>(l.size()), nullptr)) {
      dc->s.align = oldAlign;
      return 0;
    }
    y += lineH;
  }
  dc->s.align = oldAlign;
  // For a single line placed by a flag the result is the distance from the top of the rectangle to
  // the bottom of the text. In a rectangle 40 high with a line of 16, DT_VCENTER starts at 12 and
  // gives 28.
  return (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? y - rc->top : total;
}

// An index out of range gives 0, which cannot be told from black.
DWORD WINAPI GetSysColor(int index) { return index >= 0 && index <= 30 ? kSysColors[index] : 0; }

HBRUSH WINAPI GetSysColorBrush(int index) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  // The brush is shared and marked as stock, so callers may pass it to DeleteObject without
  // effect.
  auto b = SysBrush(index);
  return b ? reinterpret_cast<HBRUSH>(b.get()) : nullptr;
}

}  // extern "C"

// ---- Font enumeration -------------------------------------------------------------------------------------

namespace {

// The families applications find, each drawn with the DejaVu face the engine maps it to.
const char16_t* const kFamilies[] = {u"Arial",        u"Arial Narrow", u"Courier New", u"Microsoft Sans Serif",
                                     u"MS Shell Dlg", u"Segoe UI",     u"Tahoma",      u"Times New Roman",
                                     u"Verdana"};

// Compares without regard to ASCII case, within the fixed size of a face name. A name with no
// terminator in that space does not match.
bool SameName(const WCHAR* a, const char16_t* b) {
  for (int i = 0; i < LF_FACESIZE; ++i) {
    auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
    if (!a[i]) return true;
  }
  return false;
}

// Cuts a name that is too long and ends it with a zero in each case, so size must be at least 1.
void CopyName(WCHAR* to, const char16_t* from, int size) {
  int i = 0;
  for (; from[i] && i < size - 1; ++i) to[i] = from[i];
  to[i] = 0;
}

}  // namespace

extern "C" int WINAPI EnumFontFamiliesExW(HDC hdc, LOGFONTW* lf, FONTENUMPROCW proc, LPARAM lParam, DWORD flags) {
  // The lock is held during the callbacks. The callback may call GDI from the same thread because
  // the mutex is recursive; other threads wait until the enumeration is over.
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return 0;
  if (!lf || !proc || flags) return Fail(ERROR_INVALID_PARAMETER, 0);
  if (lf->lfCharSet != DEFAULT_CHARSET && lf->lfCharSet != ANSI_CHARSET) return 1;  // none of that script
  // An empty name lists each family once, with its regular style. A given name lists the four
  // styles of that family.
  bool oneFamily = lf->lfFaceName[0] != 0;
  struct Style {
    const char16_t* name;
    LONG weight;
    BYTE italic;
    DWORD flag;
  };
  const Style styles[] = {{u"Regular", FW_NORMAL, 0, NTM_REGULAR},
                          {u"Bold", FW_BOLD, 0, NTM_BOLD},
                          {u"Italic", FW_NORMAL, 1, NTM_ITALIC},
                          {u"Bold Italic", FW_BOLD, 1, NTM_BOLD | NTM_ITALIC}};
  int last = 1;
  for (const char16_t* family : kFamilies) {
    if (oneFamily && !SameName(lf->lfFaceName, family)) continue;
    for (const Style& st : styles) {
      ENUMLOGFONTEXW elf{};
      LOGFONTW& l = elf.elfLogFont;
      l.lfHeight = 16;
      l.lfWeight = st.weight;
      l.lfItalic = st.italic;
      l.lfCharSet = ANSI_CHARSET;
      l.lfOutPrecision = OUT_TT_PRECIS;
      bool fixed = SameName(family, u"Courier New") || SameName(u"Courier New", family);
      bool serif = SameName(family, u"Times New Roman");
      l.lfPitchAndFamily = static_cast<BYTE>((fixed ? FIXED_PITCH : VARIABLE_PITCH) |
                                             (fixed ? FF_MODERN : serif ? FF_ROMAN : FF_SWISS));
      CopyName(l.lfFaceName, family, LF_FACESIZE);
      std::u16string full(family);
      if (st.flag != NTM_REGULAR) full += std::u16string(u" ") + st.name;
      CopyName(elf.elfFullName, full.c_str(), LF_FULLFACESIZE);
      CopyName(elf.elfStyle, st.name, LF_FACESIZE);
      CopyName(elf.elfScript, u"Western", LF_FACESIZE);
      // The metrics of the face at the logical font's height on this DC.
      auto font = std::make_shared<FontObj>();
      font->type = OBJ_FONT;
      font->lf = l;
      // The DC is borrowed to measure the font: its state is copied, the font put in and the
      // mapping reset so that the metrics come out in pixels. The selected counts are not touched,
      // because the old state comes back just below.
      DcState keep = dc->s;
      dc->s.font = font;
      dc->s.mapMode = MM_TEXT;
      dc->s.winExt = dc->s.vpExt = SIZE{1, 1};
      dc->s.gm = GM_COMPATIBLE;
      NEWTEXTMETRICEXW ntm{};
      BOOL ok = GetTextMetricsW(hdc, &ntm.ntmTm.tm);
      // The pointer is owned by the local font object and stays valid after the DC's state is put
      // back. That happens before the callback runs, so the callback finds the DC as the caller
      // left it.
      eng::Font* realized = ok ? font->font.get() : nullptr;
      dc->s = std::move(keep);
      if (!realized) return 0;
      ntm.ntmTm.ntmFlags = st.flag;
      ntm.ntmTm.ntmSizeEM = static_cast<UINT>(realized->EmPixels());
      ntm.ntmTm.ntmCellHeight = static_cast<UINT>(ntm.ntmTm.tm.tmHeight);
      ntm.ntmTm.ntmAvgWidth = static_cast<UINT>(ntm.ntmTm.tm.tmAveCharWidth);
      ntm.ntmFontSig.fsCsb[0] = 1;  // Latin 1
      last = proc(&elf.elfLogFont, &ntm.ntmTm.tm, TRUETYPE_FONTTYPE, lParam);
      // A zero from the callback ends the enumeration and is returned. When no family matches the
      // name, the callback is not called and the result is the initial 1.
      if (!last) return 0;
      if (!oneFamily) break;  // one entry per family
    }
  }
  return last;
}

extern "C" DWORD WINAPI SetLayout(HDC hdc, DWORD layout) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  if (!dc) return GDI_ERROR;
  // Unknown bits are refused, so the stored value holds the two flags that the mapping and
  // MirrorBitmaps look at.
  if (layout & ~static_cast<DWORD>(LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED))
    return Fail(ERROR_INVALID_PARAMETER, static_cast<DWORD>(GDI_ERROR));
  DWORD old = dc->s.layout;
  // The new layout takes effect at the next drawing call, when MapOf reads it. Pixels already
  // drawn and a clip already stored in device units are not moved.
  dc->s.layout = layout;
  return old;
}

extern "C" DWORD WINAPI GetLayout(HDC hdc) {
  std::lock_guard<std::recursive_mutex> lock(G().mu);
  auto dc = Dc(hdc);
  return dc ? dc->s.layout : GDI_ERROR;
}

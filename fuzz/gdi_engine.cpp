// Drives the graphics engine's drawing functions with arbitrary rectangles, points, ROPs, modes,
// brushes, clips and paths on small bitmaps fenced by guard bytes: nothing may write outside a
// surface, read outside its source, crash or hang.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gdi/engine.h"
#include "win/ddi.h"

namespace {

class Input {
 public:
  Input(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  bool Empty() const { return i_ >= n_; }
  std::uint8_t U8() { return i_ < n_ ? d_[i_++] : 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | (U8() << 8)); }
  // Mostly small coordinates, now and then far beyond any surface.
  LONG Coord() {
    std::int16_t v = static_cast<std::int16_t>(U16());
    std::uint8_t scale = U8();
    if (scale > 250) return static_cast<LONG>(v) * 65536;
    return v % 40;
  }
  RECTL Rect() { return RECTL{Coord(), Coord(), Coord(), Coord()}; }
  // A 28.4 coordinate: a pixel coordinate in sixteenths, kept to what a FIX can hold.
  FIX Fix() {
    std::int64_t v = static_cast<std::int64_t>(Coord()) * 16 + (U8() & 15);
    return static_cast<FIX>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t i_ = 0;
};

constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kFence = 0xA5;

// A bitmap on caller bits with fences before and after.
struct Fenced {
  std::vector<std::uint8_t> mem;
  HBITMAP hbm = nullptr;
  SURFOBJ* so = nullptr;
  std::size_t size = 0;
  Fenced(Input& in) {
    static const ULONG kFormats[] = {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP};
    ULONG format = kFormats[in.U8() % 6];
    LONG cx = 1 + in.U8() % 24, cy = 1 + in.U8() % 24;
    std::size_t stride = eng::AlignedStride(cx, format);
    size = stride * static_cast<std::size_t>(cy);
    mem.assign(size + 2 * kGuard, kFence);
    for (std::size_t i = 0; i < size; ++i) mem[kGuard + i] = in.U8();
    FLONG fl = (in.U8() & 1) ? BMF_TOPDOWN : 0;
    hbm = EngCreateBitmap(SIZEL{cx, cy}, static_cast<LONG>(stride), format, fl, mem.data() + kGuard);
    if (hbm) so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  }
  ~Fenced() {
    if (so) EngUnlockSurface(so);
    if (hbm) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
  }
  void Check() const {
    for (std::size_t i = 0; i < kGuard; ++i)
      if (mem[i] != kFence || mem[kGuard + size + i] != kFence) __builtin_trap();
  }
};

std::unique_ptr<eng::Path> MakePath(Input& in) {
  auto p = std::make_unique<eng::Path>();
  int n = in.U8() % 12;
  for (int i = 0; i < n; ++i) {
    POINTFIX a{in.Fix(), in.Fix()};
    switch (in.U8() % 4) {
      case 0: p->MoveTo(a); break;
      case 1: p->LineTo(a); break;
      case 2: p->BezierTo(a, POINTFIX{in.Fix(), a.y}, POINTFIX{a.x, in.Fix()}); break;
      default: p->CloseFigure(); break;
    }
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  Fenced dst(in), src(in), mask(in);
  if (!dst.so || !src.so || !mask.so) return 0;
  auto gray = eng::Palette::GrayRamp();
  eng::Xlate xlate(eng::Palette::DefaultFor(src.so->iBitmapFormat), eng::Palette::DefaultFor(dst.so->iBitmapFormat));
  auto solid = eng::Brush::Solid(in.U8(), 0);
  auto hatch = eng::Brush::Hatch(in.U8() % HS_DDI_MAX, 0, 0xFFFFFF, eng::Palette::DefaultFor(dst.so->iBitmapFormat));
  auto pattern = eng::Brush::Pattern(src.so, nullptr, eng::Palette::DefaultFor(dst.so->iBitmapFormat));
  eng::Clip clip;
  int steps = 0;
  while (!in.Empty() && steps++ < 24) {
    BRUSHOBJ* brushes[] = {solid.get(), hatch.get(), pattern.get()};
    BRUSHOBJ* brush = brushes[in.U8() % 3];
    CLIPOBJ* pco = nullptr;
    switch (in.U8() % 3) {
      case 1: clip.SetRect(in.Rect()); pco = &clip; break;
      case 2: clip.SetRects({in.Rect(), in.Rect(), in.Rect()}); pco = &clip; break;
      default: break;
    }
    XLATEOBJ* pxlo = (in.U8() & 1) ? &xlate : nullptr;
    RECTL r1 = in.Rect(), r2 = in.Rect();
    POINTL p1{in.Coord(), in.Coord()}, p2{in.Coord(), in.Coord()};
    switch (in.U8() % 12) {
      case 0:
        EngBitBlt(dst.so, src.so, mask.so, pco, pxlo, &r1, &p1, &p2, brush, &p2, in.U16());
        break;
      case 1:
        EngStretchBltROP(dst.so, src.so, (in.U8() & 1) ? mask.so : nullptr, pco, pxlo, nullptr, &p1, &r1, &r2,
                         &p2, 1 + in.U8() % 4, brush, in.U16());
        break;
      case 2: {
        POINTFIX pts[3] = {{in.Fix(), in.Fix()}, {in.Fix(), in.Fix()}, {in.Fix(), in.Fix()}};
        EngPlgBlt(dst.so, src.so, (in.U8() & 1) ? mask.so : nullptr, pco, pxlo, nullptr, nullptr, pts, &r2, &p2,
                  COLORONCOLOR);
        break;
      }
      case 3: {
        BLENDOBJ b{{AC_SRC_OVER, 0, in.U8(), static_cast<BYTE>(in.U8() & 1)}};
        EngAlphaBlend(dst.so, src.so, pco, pxlo, &r1, &r2, &b);
        break;
      }
      case 4: {
        TRIVERTEX v[3];
        for (auto& t : v) t = TRIVERTEX{in.Coord(), in.Coord(), in.U16(), in.U16(), in.U16(), 0};
        GRADIENT_TRIANGLE tri{in.U8() % 4u, in.U8() % 4u, in.U8() % 4u};
        GRADIENT_RECT gr{in.U8() % 4u, in.U8() % 4u};
        ULONG mode = in.U8() % 4;
        EngGradientFill(dst.so, pco, pxlo, v, 3, mode == GRADIENT_FILL_TRIANGLE ? static_cast<void*>(&tri) : &gr, 1,
                        nullptr, nullptr, mode);
        break;
      }
      case 5: EngTransparentBlt(dst.so, src.so, pco, pxlo, &r1, &r2, in.U8(), 0); break;
      case 6: EngLineTo(dst.so, pco, brush, r1.left, r1.top, r1.right, r1.bottom, nullptr, in.U16()); break;
      case 7: {
        auto path = MakePath(in);
        EngFillPath(dst.so, path.get(), pco, brush, &p1, in.U16(), (in.U8() & 1) ? FP_WINDINGMODE : FP_ALTERNATEMODE);
        break;
      }
      case 8: {
        auto path = MakePath(in);
        FLOAT_LONG style[3] = {{.l = in.U8() % 5}, {.l = in.U8() % 5}, {.l = in.U8() % 5}};
        LINEATTRS la{};
        la.fl = in.U8() & (LA_GEOMETRIC | LA_ALTERNATE | LA_STARTGAP | LA_STYLED);
        la.iJoin = in.U8() % 3;
        la.iEndCap = in.U8() % 3;
        if (la.fl & LA_GEOMETRIC) la.elWidth.e = static_cast<FLOATL>(in.U8() % 16);
        else la.elWidth.l = 1;
        la.eMiterLimit = static_cast<FLOATL>(in.U8() % 12);
        la.cstyle = 3;
        la.pstyle = style;
        EngStrokePath(dst.so, path.get(), pco, nullptr, brush, &p1, &la, in.U16());
        break;
      }
      case 9: EngPaint(dst.so, pco, brush, &p1, in.U16()); break;
      case 10: EngCopyBits(dst.so, dst.so, pco, nullptr, &r1, &p1); break;
      default: {
        LOGFONTW lf{};
        lf.lfHeight = -static_cast<LONG>(1 + in.U8() % 30);
        lf.lfEscapement = in.U16() % 3600;
        lf.lfFaceName[0] = u'A';
        auto font = eng::Font::Create(lf, 96, 96);
        if (!font) break;
        WCHAR text[4] = {static_cast<WCHAR>(in.U16()), static_cast<WCHAR>(in.U16()), u'x', 0};
        eng::TextRun run(*font, text, 3, p1);
        RECTL extra[2] = {r2, {0, 0, 0, 0}};
        EngTextOut(dst.so, &run, font.get(), pco, (in.U8() & 1) ? extra : nullptr, &r1, brush, brush, &p2, in.U16());
        break;
      }
    }
    dst.Check();
    src.Check();
    mask.Check();
  }
  return 0;
}

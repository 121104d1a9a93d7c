// Stretching, parallelogram, transparent and alpha blits, and gradient fills.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gdi/raster.h"

namespace eng {
namespace {

// Source index of each destination index in [from, to) when dn destination pixels show sn source
// pixels; the pixel whose centre falls in a source pixel takes it.
std::vector<LONG> Map(std::int64_t sn, std::int64_t dn, bool mirror, std::int64_t from, std::int64_t to) {
  std::vector<LONG> m;
  m.reserve(static_cast<std::size_t>(std::max<std::int64_t>(to - from, 0)));
  for (std::int64_t i = from; i < to; ++i) {
    std::int64_t k = mirror ? dn - 1 - i : i;
    m.push_back(static_cast<LONG>((2 * static_cast<__int128>(k) + 1) * sn / (2 * dn)));
  }
  return m;
}

// The first and one-past-last source index that destination index i gathers when shrinking.
void Span(std::int64_t sn, std::int64_t dn, bool mirror, std::int64_t i, LONG* a, LONG* b) {
  std::int64_t k = mirror ? dn - 1 - i : i;
  *a = static_cast<LONG>(static_cast<__int128>(k) * sn / dn);
  *b = static_cast<LONG>((static_cast<__int128>(k) + 1) * sn / dn);
  if (*b <= *a) *b = *a + 1;
}

// Destination indices [lo, hi) of a map whose source index falls inside [0, limit) after offset.
void ValidRange(const std::vector<LONG>& m, LONG offset, LONG limit, LONG* lo, LONG* hi) {
  LONG n = static_cast<LONG>(m.size());
  *lo = n;
  *hi = 0;
  for (LONG i = 0; i < n; ++i) {
    std::int64_t s = std::int64_t{m[static_cast<std::size_t>(i)]} + offset;
    if (s >= 0 && s < limit) {
      *lo = std::min(*lo, i);
      *hi = std::max(*hi, i + 1);
    }
  }
}

std::shared_ptr<Palette> SourcePalette(const XLATEOBJ* pxlo, const SURFOBJ* src) {
  if (Xlate* x = XlateFromObj(pxlo))
    if (x->source) return x->source;
  return SurfacePalette(src);
}
std::shared_ptr<Palette> DestPalette(const XLATEOBJ* pxlo, const SURFOBJ* dst) {
  if (Xlate* x = XlateFromObj(pxlo))
    if (x->destination && !x->toMono) return x->destination;
  return SurfacePalette(dst);
}

inline std::uint32_t Encode(const Palette& p, bool gray, int r, int g, int b) {
  if (gray) return static_cast<std::uint32_t>((r + g + b + 1) / 3);
  return p.FromRgb(static_cast<ULONG>(r | (g << 8) | (b << 16)));
}

// Colours of n raw values (red lowest byte).
void Decode(const Palette& p, std::uint32_t* v, LONG n) {
  if (p.IsGrayRamp()) {
    for (LONG i = 0; i < n; ++i) {
      std::uint32_t g = v[i] & 0xFF;
      v[i] = g | (g << 8) | (g << 16);
    }
    return;
  }
  if (p.mode == PAL_BITFIELDS && p.green == 0x00FF00 && p.red == 0xFF0000 && p.blue == 0x0000FF) {
    // Blue in the low byte, as 24 and 32 bpp bitmaps hold their pixels.
    for (LONG i = 0; i < n; ++i) {
      std::uint32_t x = v[i];
      v[i] = ((x >> 16) & 0xFF) | (x & 0xFF00) | ((x & 0xFF) << 16);
    }
    return;
  }
  if (p.mode == PAL_BITFIELDS && p.green == 0x00FF00 && p.red == 0x0000FF && p.blue == 0xFF0000) {
    for (LONG i = 0; i < n; ++i) v[i] &= 0xFFFFFF;
    return;
  }
  for (LONG i = 0; i < n; ++i) v[i] = p.ToRgb(v[i]);
}

// out[i] = table[in[i]], eight pixels to a store.
void TableRow(const std::uint8_t* in, std::uint8_t* out, LONG n, const std::uint8_t* table) {
  LONG i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v = 0;
    for (int j = 0; j < 8; ++j) v |= static_cast<std::uint64_t>(table[in[i + j]]) << (8 * j);
    std::memcpy(out + i, &v, 8);
  }
  for (; i < n; ++i) out[i] = table[in[i]];
}

// out[i] = table[base[map[i]]] (or base[map[i]] without a table), eight pixels to a store.
template <bool kTable>
void GatherRow(const std::uint8_t* base, const LONG* map, std::uint8_t* out, LONG n, const std::uint8_t* table) {
  auto px = [&](LONG i) -> std::uint64_t { return kTable ? table[base[map[i]]] : base[map[i]]; };
  LONG i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v = 0;
    for (int j = 0; j < 8; ++j) v |= px(i + j) << (8 * j);
    std::memcpy(out + i, &v, 8);
  }
  for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(px(i));
}

struct Geometry {
  RECTL d, s;
  bool mirrorX = false, mirrorY = false;
};

bool Orient(const RECTL* prclDest, const RECTL* prclSrc, Geometry* g) {
  if (!prclDest || !prclSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  g->mirrorX = (prclDest->left > prclDest->right) != (prclSrc->left > prclSrc->right);
  g->mirrorY = (prclDest->top > prclDest->bottom) != (prclSrc->top > prclSrc->bottom);
  g->d = Normalized(*prclDest);
  g->s = Normalized(*prclSrc);
  return true;
}

// The stretch maps of a geometry over the part of the destination that can show anything (inside
// the surface and the clip bounds, with source pixels that exist); false when nothing is left.
// xm[x - drawn.left] and ym[y - drawn.top] are source coordinates.
bool Maps(const Geometry& g, const View& dst, const CLIPOBJ* pco, const View& src, std::vector<LONG>* xm,
          std::vector<LONG>* ym, RECTL* drawn) {
  std::int64_t dw = std::int64_t{g.d.right} - g.d.left, dh = std::int64_t{g.d.bottom} - g.d.top;
  std::int64_t sw = std::int64_t{g.s.right} - g.s.left, sh = std::int64_t{g.s.bottom} - g.s.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return false;
  RECTL vis{0, 0, dst.width, dst.height};
  if (!Intersect(vis, g.d, &vis)) return false;
  if (pco && pco->iDComplexity != DC_TRIVIAL && !Intersect(vis, pco->rclBounds, &vis)) return false;
  std::vector<LONG> xs = Map(sw, dw, g.mirrorX, std::int64_t{vis.left} - g.d.left,
                             std::int64_t{vis.right} - g.d.left);
  std::vector<LONG> ys = Map(sh, dh, g.mirrorY, std::int64_t{vis.top} - g.d.top,
                             std::int64_t{vis.bottom} - g.d.top);
  LONG x0, x1, y0, y1;
  ValidRange(xs, g.s.left, src.width, &x0, &x1);
  ValidRange(ys, g.s.top, src.height, &y0, &y1);
  if (x0 >= x1 || y0 >= y1) return false;
  xm->assign(xs.begin() + x0, xs.begin() + x1);
  ym->assign(ys.begin() + y0, ys.begin() + y1);
  *drawn = RECTL{vis.left + x0, vis.top + y0, vis.left + x1, vis.top + y1};
  return true;
}

}  // namespace
}  // namespace eng

using namespace eng;

extern "C" {

BOOL APIENTRY EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                               XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                               RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode,
                               BRUSHOBJ* pbo, DWORD rop4) {
  View dst, src, msk;
  if (!MakeView(psoDest, &dst) || !MakeView(psoSrc, &src)) return FALSE;
  if (iMode < BLACKONWHITE || iMode > HALFTONE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Geometry g;
  if (!Orient(prclDest, prclSrc, &g)) return FALSE;
  rop4 &= 0xFFFF;
  std::uint8_t fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
  bool useMask = psoMask != nullptr || fore != back;
  if (useMask && (!psoMask || !MakeView(psoMask, &msk) || msk.bpp != 1)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (useMask && fore == back) back = 0xAA;  // a mask alone keeps the destination where it is 0
  rop4 = fore | (back << 8);
  PatternRow pat(pbo, pptlHTOrg);
  if ((RopUsesPattern(fore) || RopUsesPattern(back)) && !pat.Valid()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<LONG> xm, ym;
  RECTL drawn;
  if (!Maps(g, dst, pco, src, &xm, &ym, &drawn)) return TRUE;
  std::vector<RECTL> rects = TargetRects(dst, pco, drawn);
  if (rects.empty()) return TRUE;
  std::int64_t sw = std::int64_t{g.s.right} - g.s.left, sh = std::int64_t{g.s.bottom} - g.s.top;
  std::int64_t dw = std::int64_t{g.d.right} - g.d.left, dh = std::int64_t{g.d.bottom} - g.d.top;
  bool shrinkX = sw > dw, shrinkY = sh > dh;
  // Modes differ only where source pixels are dropped.
  ULONG mode = (shrinkX || shrinkY) ? iMode : COLORONCOLOR;
  RowXlate xl(pxlo, psoSrc, psoDest);

  // Straight byte rows for the common 8-bit destination.
  std::uint8_t table[256];
  if (!useMask && fore == 0xCC && dst.bpp == 8 && src.bpp <= 8 && mode == COLORONCOLOR &&
      xl.ByteTable(table)) {
    bool identity = xl.Identity() && src.bpp == 8;
    bool upright = !g.mirrorX;
    for (const RECTL& r : rects) {
      LONG n = r.right - r.left;
      const LONG* xmap = xm.data() + (r.left - drawn.left);
      LONG prevSy = -1;
      std::uint8_t* prevRow = nullptr;
      for (LONG y = r.top; y < r.bottom; ++y) {
        LONG sy = ym[static_cast<std::size_t>(y - drawn.top)] + g.s.top;
        std::uint8_t* out = dst.Row(y) + r.left;
        if (sy == prevSy && prevRow) {
          std::memcpy(out, prevRow, static_cast<std::size_t>(n));
          continue;
        }
        const std::uint8_t* in = src.Row(sy);
        LONG sx0 = g.s.left;
        if (src.bpp == 8) {
          const std::uint8_t* base = in + sx0 + xmap[0];
          if (identity && sw == dw && upright) {
            std::memcpy(out, base, static_cast<std::size_t>(n));
          } else if (sw == dw && upright) {
            TableRow(base, out, n, table);
          } else if (identity) {
            GatherRow<false>(in + sx0, xmap, out, n, table);
          } else {
            GatherRow<true>(in + sx0, xmap, out, n, table);
          }
        } else if (src.bpp == 1) {
          for (LONG i = 0; i < n; ++i) {
            LONG px = sx0 + xmap[i];
            out[i] = table[(in[px >> 3] >> (7 - (px & 7))) & 1];
          }
        } else {
          for (LONG i = 0; i < n; ++i) {
            LONG px = sx0 + xmap[i];
            out[i] = table[(px & 1) ? (in[px >> 1] & 0x0F) : (in[px >> 1] >> 4)];
          }
        }
        prevSy = sy;
        prevRow = out;
      }
    }
    return TRUE;
  }

  std::vector<std::uint32_t> line(static_cast<std::size_t>(src.width));
  LONG lineRow = -1;  // the source row line holds translated, if any
  bool sameSurface = SurfaceFromObj(psoSrc) == SurfaceFromObj(psoDest);
  std::vector<std::uint32_t> acc;
  std::vector<std::uint32_t> cnt;
  std::shared_ptr<Palette> sp = SourcePalette(pxlo, psoSrc);
  std::shared_ptr<Palette> dp = DestPalette(pxlo, psoDest);
  bool gray = dp->IsGrayRamp();
  SourceFn sfn = [&](LONG y, LONG x0, LONG n, std::uint32_t* out) {
    std::int64_t di = std::int64_t{y} - g.d.top;
    std::size_t yi = static_cast<std::size_t>(y - drawn.top);
    if (mode == COLORONCOLOR || (!shrinkY && mode != HALFTONE && !shrinkX)) {
      LONG sy = ym[yi] + g.s.top;
      // An enlarged source row serves several destination rows; translate it once.
      if (sy != lineRow || sameSurface) {
        ReadPixels(src, 0, sy, src.width, line.data());
        xl.Apply(line.data(), src.width);
        lineRow = sy;
      }
      for (LONG i = 0; i < n; ++i) out[i] = line[static_cast<std::size_t>(xm[static_cast<std::size_t>(x0 - drawn.left + i)] + g.s.left)];
      return;
    }
    // Shrinking with a combining mode: every source pixel that falls on a destination pixel counts.
    LONG ya, yb;
    if (shrinkY) Span(sh, dh, g.mirrorY, di, &ya, &yb);
    else ya = ym[yi], yb = ya + 1;
    ya = std::max<LONG>(ya + g.s.top, 0);
    yb = std::min<LONG>(yb + g.s.top, src.height);
    acc.assign(static_cast<std::size_t>(n) * 3, 0);
    cnt.assign(static_cast<std::size_t>(n), 0);
    bool first = true;
    lineRow = -1;
    for (LONG sy = ya; sy < yb; ++sy) {
      ReadPixels(src, 0, sy, src.width, line.data());
      if (mode == HALFTONE) Decode(*sp, line.data(), src.width);
      else xl.Apply(line.data(), src.width);
      for (LONG i = 0; i < n; ++i) {
        std::int64_t dx = std::int64_t{x0} - g.d.left + i;
        LONG xa, xb;
        if (shrinkX) Span(sw, dw, g.mirrorX, dx, &xa, &xb);
        else xa = xm[static_cast<std::size_t>(x0 - drawn.left + i)], xb = xa + 1;
        xa = std::max<LONG>(xa + g.s.left, 0);
        xb = std::min<LONG>(xb + g.s.left, src.width);
        for (LONG sx = xa; sx < xb; ++sx) {
          std::uint32_t v = line[static_cast<std::size_t>(sx)];
          std::uint32_t* a = &acc[static_cast<std::size_t>(i) * 3];
          if (mode == HALFTONE) {
            a[0] += v & 0xFF;
            a[1] += (v >> 8) & 0xFF;
            a[2] += (v >> 16) & 0xFF;
            ++cnt[static_cast<std::size_t>(i)];
          } else if (first && sx == xa) {
            a[0] = v;
          } else {
            a[0] = mode == BLACKONWHITE ? (a[0] & v) : (a[0] | v);
          }
        }
      }
      first = false;
    }
    for (LONG i = 0; i < n; ++i) {
      std::uint32_t* a = &acc[static_cast<std::size_t>(i) * 3];
      if (mode == HALFTONE) {
        std::uint32_t c = std::max<std::uint32_t>(cnt[static_cast<std::size_t>(i)], 1);
        out[i] = Encode(*dp, gray, static_cast<int>((a[0] + c / 2) / c), static_cast<int>((a[1] + c / 2) / c),
                        static_cast<int>((a[2] + c / 2) / c));
      } else {
        out[i] = a[0];
      }
    }
  };
  POINTL mo = pptlMask ? *pptlMask : POINTL{0, 0};
  MaskFn mfn = [&](LONG y, LONG x0, LONG n, std::uint8_t* out) {
    std::int64_t my = std::int64_t{mo.y} + ym[static_cast<std::size_t>(y - drawn.top)];
    if (my < 0 || my >= msk.height) {
      std::fill(out, out + n, std::uint8_t{0});
      return;
    }
    const std::uint8_t* row = msk.Row(static_cast<LONG>(my));
    for (LONG i = 0; i < n; ++i) {
      std::int64_t mx = std::int64_t{mo.x} + xm[static_cast<std::size_t>(x0 - drawn.left + i)];
      out[i] = (mx >= 0 && mx < msk.width) ? ((row[mx >> 3] >> (7 - (mx & 7))) & 1) : 0;
    }
  };
  bool bottomUp = sameSurface && g.s.top < g.d.top;
  return RasterRects(dst, rects, rop4, sfn, &pat, useMask ? mfn : MaskFn(), bottomUp, false);
}

BOOL APIENTRY EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                            XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                            RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
  return EngStretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc,
                          pptlMask, iMode, nullptr, 0xCCCC);
}

BOOL APIENTRY EngPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco,
                        XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlBrushOrg,
                        POINTFIX* pptfx, RECTL* prcl, POINTL* pptl, ULONG iMode) {
  View dst, src, msk;
  if (!MakeView(psoTrg, &dst) || !MakeView(psoSrc, &src)) return FALSE;
  if (!pptfx || !prcl || (psoMsk && (!MakeView(psoMsk, &msk) || msk.bpp != 1))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECTL s = Normalized(*prcl);
  RECTL surfaceRect{0, 0, src.width, src.height};
  if (!Intersect(s, surfaceRect, &s)) return TRUE;
  // Signed: a flipped source rectangle flips the picture.
  std::int64_t sw = std::int64_t{prcl->right} - prcl->left, sh = std::int64_t{prcl->bottom} - prcl->top;
  // Destination point = A + u (B - A) + v (C - A), u and v in [0, 1) over the source rectangle.
  double ax = pptfx[0].x / 16.0, ay = pptfx[0].y / 16.0;
  double ux = pptfx[1].x / 16.0 - ax, uy = pptfx[1].y / 16.0 - ay;
  double vx = pptfx[2].x / 16.0 - ax, vy = pptfx[2].y / 16.0 - ay;
  double det = ux * vy - uy * vx;
  if (det == 0 || sw == 0 || sh == 0) return TRUE;
  double xs[4] = {ax, ax + ux, ax + vx, ax + ux + vx}, ys[4] = {ay, ay + uy, ay + vy, ay + uy + vy};
  auto clampL = [](double v) { return static_cast<LONG>(std::clamp(v, -1e9, 1e9)); };
  RECTL box{clampL(std::floor(*std::min_element(xs, xs + 4))), clampL(std::floor(*std::min_element(ys, ys + 4))),
            clampL(std::ceil(*std::max_element(xs, xs + 4))), clampL(std::ceil(*std::max_element(ys, ys + 4)))};
  // Inverse: u = ( vy dx - vx dy) / det, v = (-uy dx + ux dy) / det.
  double dudx = vy / det, dudy = -vx / det, dvdx = -uy / det, dvdy = ux / det;
  RowXlate xl(pxlo, psoSrc, psoTrg);
  POINTL mo = pptl ? *pptl : POINTL{0, 0};
  std::vector<std::uint32_t> row;
  for (const RECTL& r : TargetRects(dst, pco, box)) {
    LONG n = r.right - r.left;
    row.resize(static_cast<std::size_t>(n));
    for (LONG y = r.top; y < r.bottom; ++y) {
      ReadPixels(dst, r.left, y, n, row.data());
      double px = r.left + 0.5 - ax, py = y + 0.5 - ay;
      double u = dudx * px + dudy * py, v = dvdx * px + dvdy * py;
      bool changed = false;
      for (LONG i = 0; i < n; ++i, u += dudx, v += dvdx) {
        if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
        std::int64_t sx = prcl->left + static_cast<std::int64_t>(std::floor(u * static_cast<double>(sw))) - (sw < 0 ? 1 : 0);
        std::int64_t sy = prcl->top + static_cast<std::int64_t>(std::floor(v * static_cast<double>(sh))) - (sh < 0 ? 1 : 0);
        if (sx < s.left || sx >= s.right || sy < s.top || sy >= s.bottom) continue;
        if (psoMsk) {
          std::int64_t mx = mo.x + sx - s.left, my = mo.y + sy - s.top;
          if (mx < 0 || my < 0 || mx >= msk.width || my >= msk.height) continue;
          if (!((msk.Row(my)[mx >> 3] >> (7 - (mx & 7))) & 1)) continue;
        }
        std::uint32_t value;
        ReadPixels(src, static_cast<LONG>(sx), static_cast<LONG>(sy), 1, &value);
        row[static_cast<std::size_t>(i)] = xl.One(value);
        changed = true;
      }
      if (changed) WritePixels(dst, r.left, y, n, row.data());
    }
  }
  return TRUE;
}

BOOL APIENTRY EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor,
                                ULONG Reserved) {
  View dst, src;
  if (!MakeView(psoDst, &dst) || !MakeView(psoSrc, &src)) return FALSE;
  Geometry g;
  if (!Orient(prclDst, prclSrc, &g)) return FALSE;
  std::vector<LONG> xm, ym;
  RECTL drawn;
  if (!Maps(g, dst, pco, src, &xm, &ym, &drawn)) return TRUE;
  RowXlate xl(pxlo, psoSrc, psoDst);
  std::vector<std::uint32_t> line(static_cast<std::size_t>(src.width)), conv, row;
  for (const RECTL& r : TargetRects(dst, pco, drawn)) {
    LONG n = r.right - r.left;
    row.resize(static_cast<std::size_t>(n));
    for (LONG y = r.top; y < r.bottom; ++y) {
      LONG sy = ym[static_cast<std::size_t>(y - drawn.top)] + g.s.top;
      ReadPixels(src, 0, sy, src.width, line.data());
      conv = line;
      xl.Apply(conv.data(), src.width);
      ReadPixels(dst, r.left, y, n, row.data());
      for (LONG i = 0; i < n; ++i) {
        std::size_t sx = static_cast<std::size_t>(xm[static_cast<std::size_t>(r.left - drawn.left + i)] + g.s.left);
        if (line[sx] != iTransColor) row[static_cast<std::size_t>(i)] = conv[sx];
      }
      WritePixels(dst, r.left, y, n, row.data());
    }
  }
  return TRUE;
}

BOOL APIENTRY EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            RECTL* prclDest, RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  View dst, src;
  if (!MakeView(psoDest, &dst) || !MakeView(psoSrc, &src)) return FALSE;
  if (!pBlendObj || !prclDest || !prclSrc || pBlendObj->BlendFunction.BlendOp != AC_SRC_OVER ||
      prclDest->left > prclDest->right || prclDest->top > prclDest->bottom ||
      prclSrc->left > prclSrc->right || prclSrc->top > prclSrc->bottom) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BLENDFUNCTION& bf = pBlendObj->BlendFunction;
  bool perPixel = (bf.AlphaFormat & AC_SRC_ALPHA) != 0;
  if (perPixel && src.bpp != 32) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Geometry g;
  Orient(prclDest, prclSrc, &g);
  std::vector<LONG> xm, ym;
  RECTL drawn;
  if (!Maps(g, dst, pco, src, &xm, &ym, &drawn)) return TRUE;
  std::shared_ptr<Palette> sp = SourcePalette(pxlo, psoSrc), dp = DestPalette(pxlo, psoDest);
  bool gray = dp->IsGrayRamp();
  std::uint32_t sca = bf.SourceConstantAlpha;
  std::vector<std::uint32_t> line(static_cast<std::size_t>(src.width)), raw, row, rgb;
  for (const RECTL& r : TargetRects(dst, pco, drawn)) {
    LONG n = r.right - r.left;
    row.resize(static_cast<std::size_t>(n));
    rgb.resize(static_cast<std::size_t>(n));
    for (LONG y = r.top; y < r.bottom; ++y) {
      LONG sy = ym[static_cast<std::size_t>(y - drawn.top)] + g.s.top;
      ReadPixels(src, 0, sy, src.width, line.data());
      raw = line;
      Decode(*sp, line.data(), src.width);
      ReadPixels(dst, r.left, y, n, row.data());
      rgb = row;
      Decode(*dp, rgb.data(), n);
      for (LONG i = 0; i < n; ++i) {
        std::size_t sx = static_cast<std::size_t>(xm[static_cast<std::size_t>(r.left - drawn.left + i)] + g.s.left);
        std::uint32_t s = line[sx], d = rgb[static_cast<std::size_t>(i)];
        int out[3];
        if (perPixel) {
          // Premultiplied source: scale it by the constant, then let the destination show through.
          std::uint32_t a = ((raw[sx] >> 24) * sca + 127) / 255;
          for (int c = 0; c < 3; ++c) {
            std::uint32_t sc = (((s >> (8 * c)) & 0xFF) * sca + 127) / 255;
            std::uint32_t dc = (d >> (8 * c)) & 0xFF;
            out[c] = static_cast<int>(std::min<std::uint32_t>(255, sc + (dc * (255 - a) + 127) / 255));
          }
        } else {
          for (int c = 0; c < 3; ++c) {
            std::uint32_t sc = (s >> (8 * c)) & 0xFF, dc = (d >> (8 * c)) & 0xFF;
            out[c] = static_cast<int>((sc * sca + dc * (255 - sca) + 127) / 255);
          }
        }
        row[static_cast<std::size_t>(i)] = Encode(*dp, gray, out[0], out[1], out[2]);
      }
      WritePixels(dst, r.left, y, n, row.data());
    }
  }
  return TRUE;
}

BOOL APIENTRY EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                              ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                              POINTL* pptlDitherOrg, ULONG ulMode) {
  View dst;
  if (!MakeView(psoDest, &dst)) return FALSE;
  if (!pVertex || (nMesh && !pMesh) || ulMode > GRADIENT_FILL_TRIANGLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<Palette> dp = DestPalette(pxlo, psoDest);
  bool gray = dp->IsGrayRamp();
  auto ch = [](const TRIVERTEX& v, int c) -> double { return (c == 0 ? v.Red : c == 1 ? v.Green : v.Blue) / 256.0; };
  std::vector<std::uint32_t> row;
  if (ulMode != GRADIENT_FILL_TRIANGLE) {
    const GRADIENT_RECT* gr = static_cast<const GRADIENT_RECT*>(pMesh);
    for (ULONG m = 0; m < nMesh; ++m) {
      if (gr[m].UpperLeft >= nVertex || gr[m].LowerRight >= nVertex) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
    }
    for (ULONG m = 0; m < nMesh; ++m) {
      const TRIVERTEX& a = pVertex[gr[m].UpperLeft];
      const TRIVERTEX& b = pVertex[gr[m].LowerRight];
      RECTL area = Normalized(RECTL{a.x, a.y, b.x, b.y});
      bool horizontal = ulMode == GRADIENT_FILL_RECT_H;
      // The colour runs from a's coordinate to b's along the gradient axis.
      double from = horizontal ? a.x : a.y, to = horizontal ? b.x : b.y;
      double span = to - from;
      auto colorAt = [&](LONG pos) {
        double t = span == 0 ? 0 : (pos - from) / span;
        t = std::clamp(t, 0.0, 1.0);
        int c[3];
        for (int k = 0; k < 3; ++k) c[k] = static_cast<int>(ch(a, k) + (ch(b, k) - ch(a, k)) * t);
        return Encode(*dp, gray, c[0], c[1], c[2]);
      };
      for (const RECTL& r : TargetRects(dst, pco, area)) {
        LONG n = r.right - r.left;
        row.resize(static_cast<std::size_t>(n));
        if (horizontal)
          for (LONG i = 0; i < n; ++i) row[static_cast<std::size_t>(i)] = colorAt(r.left + i);
        for (LONG y = r.top; y < r.bottom; ++y) {
          if (!horizontal) std::fill(row.begin(), row.end(), colorAt(y));
          WritePixels(dst, r.left, y, n, row.data());
        }
      }
    }
    return TRUE;
  }
  const GRADIENT_TRIANGLE* gt = static_cast<const GRADIENT_TRIANGLE*>(pMesh);
  for (ULONG m = 0; m < nMesh; ++m)
    if (gt[m].Vertex1 >= nVertex || gt[m].Vertex2 >= nVertex || gt[m].Vertex3 >= nVertex) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  for (ULONG m = 0; m < nMesh; ++m) {
    const TRIVERTEX* v[3] = {&pVertex[gt[m].Vertex1], &pVertex[gt[m].Vertex2], &pVertex[gt[m].Vertex3]};
    // Doubled coordinates make pixel centres (2x + 1) exact integers.
    using Wide = __int128;
    Wide X[3], Y[3];
    for (int k = 0; k < 3; ++k) X[k] = 2 * static_cast<Wide>(v[k]->x), Y[k] = 2 * static_cast<Wide>(v[k]->y);
    Wide area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0) continue;
    if (area < 0) {
      std::swap(X[1], X[2]);
      std::swap(Y[1], Y[2]);
      std::swap(v[1], v[2]);
      area = -area;
    }
    RECTL box{static_cast<LONG>(std::min({v[0]->x, v[1]->x, v[2]->x})),
              static_cast<LONG>(std::min({v[0]->y, v[1]->y, v[2]->y})),
              static_cast<LONG>(std::max({v[0]->x, v[1]->x, v[2]->x})),
              static_cast<LONG>(std::max({v[0]->y, v[1]->y, v[2]->y}))};
    // Edge k is opposite vertex k; a pixel centre on an edge belongs to this triangle only for
    // edges of one orientation, so neighbours sharing the edge do not both draw it.
    auto edge = [&](int k, Wide px, Wide py) {
      int a = (k + 1) % 3, b = (k + 2) % 3;
      return (X[b] - X[a]) * (py - Y[a]) - (Y[b] - Y[a]) * (px - X[a]);
    };
    auto owns = [&](int k) {
      int a = (k + 1) % 3, b = (k + 2) % 3;
      Wide dy = Y[b] - Y[a], dx = X[b] - X[a];
      return dy < 0 || (dy == 0 && dx > 0);
    };
    bool own[3] = {owns(0), owns(1), owns(2)};
    for (const RECTL& r : TargetRects(dst, pco, box)) {
      LONG n = r.right - r.left;
      row.resize(static_cast<std::size_t>(n));
      for (LONG y = r.top; y < r.bottom; ++y) {
        ReadPixels(dst, r.left, y, n, row.data());
        bool changed = false;
        Wide py = 2 * static_cast<Wide>(y) + 1;
        for (LONG i = 0; i < n; ++i) {
          Wide px = 2 * static_cast<Wide>(r.left + i) + 1;
          Wide w[3];
          bool inside = true;
          for (int k = 0; k < 3 && inside; ++k) {
            w[k] = edge(k, px, py);
            inside = w[k] > 0 || (w[k] == 0 && own[k]);
          }
          if (!inside) continue;
          int c[3];
          for (int k = 0; k < 3; ++k) {
            double s = (static_cast<double>(w[0]) * ch(*v[0], k) + static_cast<double>(w[1]) * ch(*v[1], k) +
                        static_cast<double>(w[2]) * ch(*v[2], k)) / static_cast<double>(area);
            c[k] = std::clamp(static_cast<int>(s), 0, 255);
          }
          row[static_cast<std::size_t>(i)] = Encode(*dp, gray, c[0], c[1], c[2]);
          changed = true;
        }
        if (changed) WritePixels(dst, r.left, y, n, row.data());
      }
    }
  }
  return TRUE;
}

}  // extern "C"

// The raster core (pixel rows, colour translation rows, ROP3 evaluation, brush rows) and the
// block transfers built directly on it: EngBitBlt, EngCopyBits, EngPaint, EngEraseSurface.
#include "platform/gdi/raster.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace eng {

bool MakeView(const SURFOBJ* pso, View* v) {
  Surface* s = SurfaceFromObj(pso);
  if (!s || !s->original.pvScan0 || BitsPerPixel(s->original.iBitmapFormat) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const SURFOBJ& o = s->original;
  v->scan0 = static_cast<std::uint8_t*>(o.pvScan0);
  v->delta = o.lDelta;
  v->width = o.sizlBitmap.cx;
  v->height = o.sizlBitmap.cy;
  v->format = o.iBitmapFormat;
  v->bpp = BitsPerPixel(o.iBitmapFormat);
  return true;
}

void ReadPixels(const View& v, LONG x, LONG y, LONG n, std::uint32_t* out) {
  const std::uint8_t* row = v.Row(y);
  switch (v.bpp) {
    case 1:
      for (LONG i = 0; i < n; ++i) {
        LONG px = x + i;
        out[i] = (row[px >> 3] >> (7 - (px & 7))) & 1;
      }
      break;
    case 4:
      for (LONG i = 0; i < n; ++i) {
        LONG px = x + i;
        out[i] = (px & 1) ? (row[px >> 1] & 0x0F) : (row[px >> 1] >> 4);
      }
      break;
    case 8: {
      const std::uint8_t* p = row + x;
      for (LONG i = 0; i < n; ++i) out[i] = p[i];
      break;
    }
    case 16: {
      const std::uint8_t* p = row + 2 * static_cast<std::ptrdiff_t>(x);
      for (LONG i = 0; i < n; ++i) out[i] = p[2 * i] | (p[2 * i + 1] << 8);
      break;
    }
    case 24: {
      const std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x);
      for (LONG i = 0; i < n; ++i)
        out[i] = p[3 * i] | (p[3 * i + 1] << 8) | (static_cast<std::uint32_t>(p[3 * i + 2]) << 16);
      break;
    }
    case 32: std::memcpy(out, row + 4 * static_cast<std::ptrdiff_t>(x), 4 * static_cast<std::size_t>(n)); break;
  }
}

void WritePixels(const View& v, LONG x, LONG y, LONG n, const std::uint32_t* in) {
  std::uint8_t* row = v.Row(y);
  switch (v.bpp) {
    case 1:
      for (LONG i = 0; i < n; ++i) {
        LONG px = x + i;
        std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (px & 7));
        if (in[i] & 1) row[px >> 3] |= bit;
        else row[px >> 3] &= static_cast<std::uint8_t>(~bit);
      }
      break;
    case 4:
      for (LONG i = 0; i < n; ++i) {
        LONG px = x + i;
        std::uint8_t& b = row[px >> 1];
        if (px & 1) b = static_cast<std::uint8_t>((b & 0xF0) | (in[i] & 0x0F));
        else b = static_cast<std::uint8_t>((b & 0x0F) | ((in[i] & 0x0F) << 4));
      }
      break;
    case 8: {
      std::uint8_t* p = row + x;
      for (LONG i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(in[i]);
      break;
    }
    case 16: {
      std::uint8_t* p = row + 2 * static_cast<std::ptrdiff_t>(x);
      for (LONG i = 0; i < n; ++i) {
        p[2 * i] = static_cast<std::uint8_t>(in[i]);
        p[2 * i + 1] = static_cast<std::uint8_t>(in[i] >> 8);
      }
      break;
    }
    case 24: {
      std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x);
      for (LONG i = 0; i < n; ++i) {
        p[3 * i] = static_cast<std::uint8_t>(in[i]);
        p[3 * i + 1] = static_cast<std::uint8_t>(in[i] >> 8);
        p[3 * i + 2] = static_cast<std::uint8_t>(in[i] >> 16);
      }
      break;
    }
    case 32: std::memcpy(row + 4 * static_cast<std::ptrdiff_t>(x), in, 4 * static_cast<std::size_t>(n)); break;
  }
}

// ---- Colour translation rows -------------------------------------------------------------------

RowXlate::RowXlate(const XLATEOBJ* pxlo, const SURFOBJ* src, const SURFOBJ* dst) {
  int dbpp = dst ? BitsPerPixel(dst->iBitmapFormat) : 32;
  dstMask_ = dbpp >= 32 ? 0xFFFFFFFFu : ((1u << dbpp) - 1);
  if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return;
  xlate_ = XlateFromObj(pxlo);
  if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate && pxlo->cEntries) {
    mode_ = Mode::Table;
    table_.assign(pxlo->pulXlate, pxlo->pulXlate + pxlo->cEntries);
    // Any index a source can hold has an entry, so the row loop needs no bound test.
    if (table_.size() < 256) table_.resize(256, table_.back());
    return;
  }
  if (!xlate_) return;  // a foreign object without a table: values pass unchanged
  const Palette* s = xlate_->source.get();
  const Palette* d = xlate_->destination.get();
  if (s && d && s->mode == PAL_BITFIELDS && d->IsGrayRamp() && !xlate_->toMono) {
    ULONG masks[3] = {s->red, s->green, s->blue};
    bool bytes = true;
    for (int c = 0; c < 3; ++c) {
      ULONG m = masks[c];
      int sh = 0;
      while (m && !(m & 1)) { m >>= 1; ++sh; }
      if (m != 0xFF) bytes = false;
      shift_[c] = sh;
      mask_[c] = masks[c];
    }
    if (bytes) {
      mode_ = Mode::RgbToGray;
      return;
    }
  }
  mode_ = Mode::Generic;
}

void RowXlate::Apply(std::uint32_t* v, LONG n) const {
  switch (mode_) {
    case Mode::Identity: break;
    case Mode::Table: {
      const std::uint32_t* t = table_.data();
      std::size_t last = table_.size() - 1;
      for (LONG i = 0; i < n; ++i) v[i] = t[v[i] < last ? v[i] : last];
      break;
    }
    case Mode::RgbToGray: {
      int s0 = shift_[0], s1 = shift_[1], s2 = shift_[2];
      for (LONG i = 0; i < n; ++i) {
        std::uint32_t x = v[i];
        v[i] = (((x >> s0) & 0xFF) + ((x >> s1) & 0xFF) + ((x >> s2) & 0xFF) + 1) / 3;
      }
      break;
    }
    case Mode::Generic: {
      // Runs of one colour are common (fills, text); translate each run once.
      std::uint32_t lastIn = 0, lastOut = xlate_->Translate(0);
      for (LONG i = 0; i < n; ++i) {
        if (v[i] != lastIn) {
          lastIn = v[i];
          lastOut = xlate_->Translate(lastIn);
        }
        v[i] = lastOut;
      }
      break;
    }
  }
}

ULONG RowXlate::One(ULONG v) const {
  std::uint32_t x = v;
  Apply(&x, 1);
  return x;
}

bool RowXlate::ByteTable(std::uint8_t table[256]) const {
  if (mode_ == Mode::Identity) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i);
    return true;
  }
  if (mode_ == Mode::Table) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(table_[i]);
    return true;
  }
  return false;
}

// ---- ROP3 ----------------------------------------------------------------------------------------

// Bit i of a ROP3 is the result for pattern bit (i >> 2), source bit (i >> 1) & 1 and
// destination bit i & 1.
bool RopUsesSource(std::uint8_t r) { return ((r >> 2) & 0x33) != (r & 0x33); }
bool RopUsesPattern(std::uint8_t r) { return ((r >> 4) & 0x0F) != (r & 0x0F); }
bool RopUsesDest(std::uint8_t r) { return ((r >> 1) & 0x55) != (r & 0x55); }

void ApplyRop(std::uint8_t rop, std::uint32_t* d, const std::uint32_t* s, const std::uint32_t* p,
              LONG n) {
  switch (rop) {
    case 0x00: std::fill(d, d + n, 0u); return;
    case 0xFF: std::fill(d, d + n, 0xFFFFFFFFu); return;
    case 0xAA: return;
    case 0xCC: std::copy(s, s + n, d); return;
    case 0xF0: std::copy(p, p + n, d); return;
    case 0x33: for (LONG i = 0; i < n; ++i) d[i] = ~s[i]; return;
    case 0x0F: for (LONG i = 0; i < n; ++i) d[i] = ~p[i]; return;
    case 0x55: for (LONG i = 0; i < n; ++i) d[i] = ~d[i]; return;
    case 0x88: for (LONG i = 0; i < n; ++i) d[i] &= s[i]; return;
    case 0xEE: for (LONG i = 0; i < n; ++i) d[i] |= s[i]; return;
    case 0x66: for (LONG i = 0; i < n; ++i) d[i] ^= s[i]; return;
    case 0x5A: for (LONG i = 0; i < n; ++i) d[i] ^= p[i]; return;
    case 0xA0: for (LONG i = 0; i < n; ++i) d[i] &= p[i]; return;
    case 0xFA: for (LONG i = 0; i < n; ++i) d[i] |= p[i]; return;
    case 0xC0: for (LONG i = 0; i < n; ++i) d[i] = p[i] & s[i]; return;
    case 0xBB: for (LONG i = 0; i < n; ++i) d[i] |= ~s[i]; return;
    case 0x44: for (LONG i = 0; i < n; ++i) d[i] = s[i] & ~d[i]; return;
    case 0x22: for (LONG i = 0; i < n; ++i) d[i] &= ~s[i]; return;
    case 0x11: for (LONG i = 0; i < n; ++i) d[i] = ~(s[i] | d[i]); return;
    case 0xFB: for (LONG i = 0; i < n; ++i) d[i] = p[i] | ~s[i] | d[i]; return;
    case 0xB8: for (LONG i = 0; i < n; ++i) d[i] = (p[i] & ~s[i]) | (s[i] & d[i]); return;
    case 0xE2: for (LONG i = 0; i < n; ++i) d[i] = (d[i] & ~s[i]) | (p[i] & s[i]); return;
    default: break;
  }
  // Any other ROP3: the OR of the minterms its bits select.
  for (LONG i = 0; i < n; ++i) {
    std::uint32_t pv = p ? p[i] : 0, sv = s ? s[i] : 0, dv = d[i], r = 0;
    for (int k = 0; k < 8; ++k)
      if (rop & (1 << k)) r |= ((k & 4) ? pv : ~pv) & ((k & 2) ? sv : ~sv) & ((k & 1) ? dv : ~dv);
    d[i] = r;
  }
}

ROP4 MixToRop4(MIX mix) {
  auto rop3 = [](ULONG r2) -> ULONG {
    if (r2 < 1 || r2 > 16) r2 = R2_COPYPEN;
    ULONG t = r2 - 1, out = 0;
    for (int k = 0; k < 8; ++k) {
      int pbit = (k >> 2) & 1, dbit = k & 1;
      if ((t >> (pbit * 2 + dbit)) & 1) out |= 1u << k;
    }
    return out;
  };
  ULONG fore = rop3(mix & 0xFF);
  ULONG back = (mix >> 8) & 0xFF ? rop3((mix >> 8) & 0xFF) : fore;
  return fore | (back << 8);
}

// ---- Brush rows -------------------------------------------------------------------------------------

PatternRow::PatternRow(const BRUSHOBJ* pbo, const POINTL* origin) {
  if (!pbo) return;
  if (origin) {
    ox_ = origin->x;
    oy_ = origin->y;
  }
  if (pbo->iSolidColor != 0xFFFFFFFF) {
    color_ = pbo->iSolidColor;
    valid_ = true;
    return;
  }
  Brush* b = BrushFromObj(pbo);
  if (!b) return;
  tile_ = &b->Tile(&tw_, &th_);
  if (tw_ <= 0 || th_ <= 0 || tile_->empty()) return;
  solid_ = false;
  valid_ = true;
}

void PatternRow::Get(LONG x, LONG y, LONG n, std::uint32_t* out) const {
  if (solid_) {
    std::fill(out, out + n, color_);
    return;
  }
  LONG ty = static_cast<LONG>((std::int64_t{y} - oy_) % th_);
  if (ty < 0) ty += th_;
  LONG tx = static_cast<LONG>((std::int64_t{x} - ox_) % tw_);
  if (tx < 0) tx += tw_;
  const std::uint32_t* row = tile_->data() + static_cast<std::size_t>(ty) * tw_;
  for (LONG i = 0; i < n;) {
    LONG run = std::min<LONG>(tw_ - tx, n - i);
    std::copy(row + tx, row + tx + run, out + i);
    i += run;
    tx = 0;
  }
}

// ---- Raster loops -------------------------------------------------------------------------------------

namespace {

struct Rows {
  std::vector<std::uint32_t> s, p, d, f;
  std::vector<std::uint8_t> m;
  void Fit(LONG n) {
    std::size_t need = static_cast<std::size_t>(n);
    if (s.size() < need) {
      s.resize(need);
      p.resize(need);
      d.resize(need);
      f.resize(need);
      m.resize(need);
    }
  }
};

Rows& Scratch() {
  thread_local Rows rows;
  return rows;
}

}  // namespace

std::vector<RECTL> TargetRects(const View& dst, const CLIPOBJ* pco, const RECTL& target) {
  RECTL surface{0, 0, dst.width, dst.height};
  std::vector<RECTL> out;
  for (const RECTL& r : ClipRects(pco, target)) {
    RECTL x;
    if (Intersect(r, surface, &x)) out.push_back(x);
  }
  return out;
}

bool RasterRects(const View& dst, const std::vector<RECTL>& rects, ROP4 rop4, const SourceFn& src,
                 const PatternRow* pat, const MaskFn& mask, bool bottomUp, bool rightToLeft) {
  std::uint8_t fore = static_cast<std::uint8_t>(rop4 & 0xFF);
  std::uint8_t back = static_cast<std::uint8_t>((rop4 >> 8) & 0xFF);
  bool useMask = fore != back && mask;
  if (!useMask) back = fore;
  bool needS = RopUsesSource(fore) || RopUsesSource(back);
  bool needP = RopUsesPattern(fore) || RopUsesPattern(back);
  bool needD = RopUsesDest(fore) || RopUsesDest(back) || useMask;
  if (rects.empty()) return true;
  Rows& rows = Scratch();
  LONG top = rects.front().top, bottom = rects.front().bottom, widest = 0;
  for (const RECTL& r : rects) {
    top = std::min(top, r.top);
    bottom = std::max(bottom, r.bottom);
    widest = std::max(widest, r.right - r.left);
  }
  rows.Fit(widest);
  std::uint32_t *S = rows.s.data(), *P = rows.p.data(), *D = rows.d.data(), *F = rows.f.data();
  std::uint8_t* M = rows.m.data();
  std::size_t count = rects.size();
  // Row by row across all rectangles, so that a copy within one surface never reads a row, or a
  // part of a row, that it has already written.
  for (LONG k = 0; k < bottom - top; ++k) {
    LONG y = bottomUp ? bottom - 1 - k : top + k;
    for (std::size_t ri = 0; ri < count; ++ri) {
      const RECTL& r = rects[rightToLeft ? count - 1 - ri : ri];
      if (y < r.top || y >= r.bottom) continue;
      LONG n = r.right - r.left;
      if (needS) src(y, r.left, n, S);
      if (needP) pat->Get(r.left, y, n, P);
      if (needD) ReadPixels(dst, r.left, y, n, D);
      if (!useMask) {
        if (dst.bpp == 8 && fore == 0xCC) {
          // The common copy: straight into the row.
          std::uint8_t* out = dst.Row(y) + r.left;
          for (LONG i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(S[i]);
          continue;
        }
        ApplyRop(fore, D, S, P, n);
      } else {
        mask(y, r.left, n, M);
        std::copy(D, D + n, F);
        ApplyRop(fore, F, S, P, n);
        ApplyRop(back, D, S, P, n);
        for (LONG i = 0; i < n; ++i)
          if (M[i]) D[i] = F[i];
      }
      WritePixels(dst, r.left, y, n, D);
    }
  }
  return true;
}

void FillSpan(const View& dst, LONG y, LONG x0, LONG x1, const PatternRow& pat, std::uint8_t rop3) {
  if (x1 <= x0) return;
  LONG n = x1 - x0;
  if (dst.bpp == 8 && pat.Solid() && rop3 == 0xF0) {
    std::memset(dst.Row(y) + x0, static_cast<int>(pat.Color() & 0xFF), static_cast<std::size_t>(n));
    return;
  }
  Rows& rows = Scratch();
  rows.Fit(n);
  std::uint32_t *P = rows.p.data(), *D = rows.d.data();
  if (RopUsesPattern(rop3)) pat.Get(x0, y, n, P);
  if (RopUsesDest(rop3)) ReadPixels(dst, x0, y, n, D);
  ApplyRop(rop3, D, nullptr, P, n);
  WritePixels(dst, x0, y, n, D);
}

}  // namespace eng

using namespace eng;

extern "C" {

BOOL APIENTRY EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                        XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                        BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  View dst;
  if (!MakeView(psoTrg, &dst)) return FALSE;
  if (!prclTrg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  rop4 &= 0xFFFF;
  std::uint8_t fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
  bool useMask = fore != back;
  bool needS = RopUsesSource(fore) || (useMask && RopUsesSource(back));
  bool needP = RopUsesPattern(fore) || (useMask && RopUsesPattern(back));
  RECTL target = Normalized(*prclTrg);
  std::vector<RECTL> rects = TargetRects(dst, pco, target);

  View src, msk;
  // Source and mask offsets from destination coordinates; wide, since callers' points are.
  struct Offset {
    std::int64_t x, y;
  } so{0, 0}, mo{0, 0};
  if (needS) {
    if (!psoSrc || !pptlSrc || !MakeView(psoSrc, &src)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    so = Offset{std::int64_t{pptlSrc->x} - target.left, std::int64_t{pptlSrc->y} - target.top};
  }
  if (useMask) {
    if (!psoMask || !MakeView(psoMask, &msk) || msk.bpp != 1) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    POINTL m0 = pptlMask ? *pptlMask : POINTL{0, 0};
    mo = Offset{std::int64_t{m0.x} - target.left, std::int64_t{m0.y} - target.top};
  }
  PatternRow pat(pbo, pptlBrush);
  if (needP && !pat.Valid()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the part whose source and mask pixels exist is drawn.
  auto limit = [&rects](const View& v, Offset off) {
    auto fit = [](std::int64_t x) { return static_cast<LONG>(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX)); };
    RECTL avail{fit(-off.x), fit(-off.y), fit(v.width - off.x), fit(v.height - off.y)};
    std::vector<RECTL> kept;
    for (const RECTL& r : rects) {
      RECTL x;
      if (Intersect(r, avail, &x)) kept.push_back(x);
    }
    rects.swap(kept);
  };
  if (needS) limit(src, so);
  if (useMask) limit(msk, mo);
  if (rects.empty()) return TRUE;

  RowXlate xl(pxlo, psoSrc, psoTrg);
  SourceFn sfn = [&](LONG y, LONG x0, LONG n, std::uint32_t* out) {
    ReadPixels(src, static_cast<LONG>(x0 + so.x), static_cast<LONG>(y + so.y), n, out);
    xl.Apply(out, n);
  };
  MaskFn mfn = [&](LONG y, LONG x0, LONG n, std::uint8_t* out) {
    const std::uint8_t* row = msk.Row(static_cast<LONG>(y + mo.y));
    for (LONG i = 0; i < n; ++i) {
      LONG px = static_cast<LONG>(x0 + mo.x + i);
      out[i] = (row[px >> 3] >> (7 - (px & 7))) & 1;
    }
  };
  // A copy within one surface reads rows before it overwrites them.
  bool same = needS && SurfaceFromObj(psoSrc) == SurfaceFromObj(psoTrg);
  bool bottomUp = same && so.y < 0;
  bool rightToLeft = same && so.y == 0 && so.x < 0;
  std::uint8_t table[256];
  if (!useMask && fore == 0xCC && dst.bpp == 8 && src.bpp == 8 && xl.ByteTable(table)) {
    // 8-bit copies move whole rows.
    bool identity = xl.Identity();
    LONG top = rects.front().top, bottom = rects.front().bottom;
    for (const RECTL& r : rects) top = std::min(top, r.top), bottom = std::max(bottom, r.bottom);
    std::vector<std::uint8_t> tmp;
    std::size_t count = rects.size();
    for (LONG k = 0; k < bottom - top; ++k) {
      LONG y = bottomUp ? bottom - 1 - k : top + k;
      for (std::size_t ri = 0; ri < count; ++ri) {
        const RECTL& r = rects[rightToLeft ? count - 1 - ri : ri];
        if (y < r.top || y >= r.bottom) continue;
        std::size_t n = static_cast<std::size_t>(r.right - r.left);
        const std::uint8_t* in = src.Row(static_cast<LONG>(y + so.y)) + (r.left + so.x);
        std::uint8_t* out = dst.Row(y) + r.left;
        if (identity) {
          std::memmove(out, in, n);
        } else {
          tmp.resize(n);
          for (std::size_t i = 0; i < n; ++i) tmp[i] = table[in[i]];
          std::memcpy(out, tmp.data(), n);
        }
      }
    }
    return TRUE;
  }
  return RasterRects(dst, rects, rop4, sfn, &pat, useMask ? mfn : MaskFn(), bottomUp, rightToLeft);
}

BOOL APIENTRY EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                          RECTL* prclDest, POINTL* pptlSrc) {
  return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr,
                   0xCCCC);
}

BOOL APIENTRY EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  View dst;
  if (!MakeView(pso, &dst)) return FALSE;
  RECTL all{0, 0, dst.width, dst.height};
  RECTL area = all;
  if (pco && pco->iDComplexity != DC_TRIVIAL && !Intersect(all, pco->rclBounds, &area)) return TRUE;
  ROP4 rop4 = MixToRop4(mix);
  std::uint8_t rop3 = rop4 & 0xFF;
  PatternRow pat(pbo, pptlBrushOrg);
  if (RopUsesPattern(rop3) && !pat.Valid()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (const RECTL& r : TargetRects(dst, pco, area))
    for (LONG y = r.top; y < r.bottom; ++y) FillSpan(dst, y, r.left, r.right, pat, rop3);
  return TRUE;
}

BOOL APIENTRY EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
  View dst;
  if (!MakeView(pso, &dst)) return FALSE;
  RECTL all{0, 0, dst.width, dst.height}, area = all;
  if (prcl && !Intersect(all, Normalized(*prcl), &area)) return TRUE;
  BRUSHOBJ solid{iColor, nullptr, 0};
  PatternRow pat(&solid, nullptr);
  for (LONG y = area.top; y < area.bottom; ++y) FillSpan(dst, y, area.left, area.right, pat, 0xF0);
  return TRUE;
}

}  // extern "C"

#include "render/hooks.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "render/job.h"
#include "render/locks.h"

namespace {

const BYTE BrushHalftoneMatrix[16][16] = {
    {28, 93, 221, 253, 245, 213, 85, 21, 27, 95, 223, 255, 247, 215, 87, 23},
    {76, 125, 157, 205, 197, 149, 117, 67, 75, 127, 159, 207, 199, 151, 119, 68},
    {188, 140, 109, 61, 53, 101, 131, 179, 187, 139, 111, 63, 55, 103, 132, 180},
    {236, 172, 44, 13, 3, 35, 163, 227, 235, 171, 43, 15, 4, 36, 164, 228},
    {244, 212, 84, 20, 32, 91, 219, 251, 243, 211, 83, 19, 30, 92, 220, 252},
    {196, 148, 116, 72, 80, 123, 155, 203, 195, 147, 115, 70, 78, 124, 156, 204},
    {52, 100, 136, 184, 192, 144, 107, 59, 51, 99, 134, 182, 190, 142, 108, 60},
    {8, 40, 168, 232, 240, 176, 48, 11, 6, 38, 166, 230, 238, 174, 46, 12},
    {25, 96, 224, 255, 248, 216, 88, 24, 26, 94, 222, 254, 246, 214, 86, 22},
    {73, 128, 160, 208, 200, 152, 120, 66, 74, 126, 158, 206, 198, 150, 118, 65},
    {185, 137, 112, 64, 56, 104, 130, 178, 186, 138, 110, 62, 54, 102, 129, 177},
    {233, 169, 41, 16, 2, 34, 162, 226, 234, 170, 42, 14, 1, 33, 161, 225},
    {241, 209, 81, 17, 29, 90, 218, 250, 242, 210, 82, 18, 31, 89, 217, 249},
    {193, 145, 113, 69, 77, 122, 154, 202, 194, 146, 114, 71, 79, 121, 153, 201},
    {49, 97, 133, 181, 189, 141, 106, 58, 50, 98, 135, 183, 191, 143, 105, 57},
    {5, 37, 165, 229, 237, 173, 45, 10, 7, 39, 167, 231, 239, 175, 47, 9},
};

struct PatternSignature {
  BYTE rows[8];
  DWORD patternClass;
};

const PatternSignature kSignatures[] = {
    {{0x77, 0xbb, 0xdd, 0xee, 0x77, 0xbb, 0xdd, 0xee}, 0},
    {{0x7f, 0xbf, 0xdf, 0xef, 0xf7, 0xfb, 0xfd, 0xfe}, 0},
    {{0xee, 0xdd, 0xbb, 0x77, 0x77, 0xbb, 0xdd, 0xee}, 1},
    {{0xf7, 0xfb, 0xfd, 0xfe, 0x7f, 0xbf, 0xdf, 0xef}, 1},
    {{0x77, 0xaa, 0xdd, 0xaa, 0x77, 0xaa, 0xdd, 0xaa}, 2},
    {{0x7e, 0xad, 0xda, 0xe7, 0xe7, 0xda, 0xad, 0x7e}, 2},
    {{0x7f, 0xff, 0xff, 0xff, 0xf7, 0xff, 0xff, 0xff}, 255},
    {{0x7f, 0xff, 0xf7, 0xff, 0x7f, 0xff, 0xf7, 0xff}, 256},
    {{0x77, 0xff, 0xdd, 0xff, 0x77, 0xff, 0xdd, 0xff}, 257},
    {{0x77, 0xdd, 0x77, 0xdd, 0x77, 0xdd, 0x77, 0xdd}, 258},
};
constexpr DWORD kOtherPattern = 7;

// The 16 x 16 hatch tile of a style: two bytes a row, most significant bit leftmost, 1 white.
void HatchTile(ULONG style, WORD rows[16]) {
  for (int r = 0; r < 16; ++r) {
    WORD row = 0xFFFF;
    for (int c = 0; c < 16; ++c) {
      const bool horizontal = r == 8, vertical = c == 8, forward = c == r, backward = c == 15 - r;
      bool line = false;
      switch (style) {
        case HS_HORIZONTAL: line = horizontal; break;
        case HS_VERTICAL: line = vertical; break;
        case HS_FDIAGONAL: line = forward; break;
        case HS_BDIAGONAL: line = backward; break;
        case HS_CROSS: line = horizontal || vertical; break;
        case HS_DIAGCROSS: line = forward || backward; break;
        default: break;
      }
      if (line) row = static_cast<WORD>(row & ~(0x8000u >> c));
    }
    rows[r] = row;
  }
}

// A 16 x 16 tile written twice across and twice down: 32 rows of 4 bytes.
void Tile16To32(const WORD rows[16], BYTE* out) {
  for (int r = 0; r < 32; ++r) {
    const WORD v = rows[r % 16];
    BYTE* o = out + 4 * r;
    o[0] = o[2] = static_cast<BYTE>(v >> 8);
    o[1] = o[3] = static_cast<BYTE>(v);
  }
}

// Each bit of a byte doubled: 8 pixels become 16.
WORD DoubleBits(BYTE v) {
  WORD out = 0;
  for (int b = 0; b < 8; ++b)
    if (v & (0x80 >> b)) out = static_cast<WORD>(out | (0xC000u >> (2 * b)));
  return out;
}

BYTE Luma(ULONG rgb) {
  const ULONG r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  return static_cast<BYTE>((77 * r + 151 * g + 28 * b) >> 8);
}

// Our device surface stands for the page bitmap: the engine draws and reads there.
SURFOBJ* PageOf(SURFOBJ* pso) {
  if (pso == nullptr || pso->iType != STYPE_DEVICE) return pso;
  PDEV* pdev = reinterpret_cast<PDEV*>(pso->dhsurf);
  return IsPdev(pdev) && pdev->pageSurface ? pdev->pageSurface : pso;
}

void PageSize(const PDEV* pdev, LONG* w, LONG* h) {
  *w = pdev->banding ? pdev->surfaceWidth : pdev->printableWidthPx;
  *h = pdev->banding ? pdev->surfaceHeight : pdev->printableHeightPx;
}

LONG Mod(LONG v, LONG m) {
  const LONG r = v % m;
  return r < 0 ? r + m : r;
}

}  // namespace

DWORD ClassifyPattern8x8(const BYTE* rows, LONG rowBytes, LONG rowCount) {
  if (rows == nullptr || rowBytes <= 0 || rowCount <= 0) return kOtherPattern;
  BYTE first[8];
  for (int r = 0; r < 8; ++r) first[r] = rows[static_cast<SIZE_T>(r % rowCount) * rowBytes];
  for (const auto& s : kSignatures)
    if (std::memcmp(s.rows, first, 8) == 0) return s.patternClass;
  return kOtherPattern;
}

void BrushGrayPattern600(BYTE gray, BYTE tile[128]) {
  WORD rows[16];
  for (int r = 0; r < 16; ++r) {
    WORD v = 0;
    for (int k = 0; k < 16; ++k)
      if (gray >= BrushHalftoneMatrix[r][k]) v = static_cast<WORD>(v | (0x8000u >> k));
    rows[r] = v;
  }
  Tile16To32(rows, tile);
}

void HalftoneBrushPattern(RealizedBrush* rb, const ULONG palette[2], DWORD patternClass) {
  BYTE gray0 = Luma(palette[0]), gray1 = Luma(palette[1]);
  if (patternClass >= 255) {
    // Sparse dot patterns weigh their colours lighter the more dots they have.
    const double factor = 0.4 + (static_cast<double>(patternClass) - 255) * 0.1;
    if (gray0 != 255) gray0 = static_cast<BYTE>(gray0 * factor);
    if (gray1 != 255) gray1 = static_cast<BYTE>(gray1 * factor);
  }
  BYTE tile0[128], tile1[128];
  BrushGrayPattern600(gray0, tile0);
  BrushGrayPattern600(gray1, tile1);
  for (int i = 0; i < 128; ++i) {
    const BYTE m = rb->realizedBits[i];
    rb->realizedBits[i] = static_cast<BYTE>((m & tile1[i]) | (~m & tile0[i]));
  }
}

BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                              XLATEOBJ* pxlo, ULONG iHatch) {
  if (ValidatePdev(psoTarget) == nullptr) return FALSE;
  if (pbo == nullptr || psoPattern == nullptr || psoMask != nullptr || psoPattern->sizlBitmap.cx != 8 ||
      psoPattern->sizlBitmap.cy <= 0 || psoPattern->pvScan0 == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool hatch = iHatch < HS_DDI_MAX;
  const LONG rowBytes = psoPattern->lDelta < 0 ? -psoPattern->lDelta : psoPattern->lDelta;
  const LONG cy = psoPattern->sizlBitmap.cy;
  if (!hatch && (rowBytes <= 0 || cy > 0x10000 || static_cast<ULONGLONG>(rowBytes) * cy > 0x1000000)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ULONG copyBytes = hatch ? 0 : static_cast<ULONG>(rowBytes) * static_cast<ULONG>(cy);
  const ULONG size = static_cast<ULONG>(offsetof(RealizedBrush, patternCopy)) + (copyBytes ? copyBytes : 1);
  auto* rb = static_cast<RealizedBrush*>(BRUSHOBJ_pvAllocRbrush(pbo, size));
  if (rb == nullptr) return FALSE;
  std::memset(rb, 0, size);
  rb->kind = REALIZED_BRUSH_KIND;
  rb->hatchStyle = iHatch;
  rb->realizedWidth = rb->realizedHeight = REALIZED_SIZE;

  DWORD patternClass = kOtherPattern;
  if (hatch) {
    WORD rows[16];
    HatchTile(iHatch, rows);
    Tile16To32(rows, rb->realizedBits);
  } else {
    rb->patternCx = psoPattern->sizlBitmap.cx;
    rb->patternCy = cy;
    rb->patternFormat = psoPattern->iBitmapFormat;
    rb->patternFlags = psoPattern->fjBitmap;
    rb->patternRowBytes = rowBytes;
    // pvScan0 is the top row whichever way the rows lie in memory.
    const BYTE* scan0 = static_cast<const BYTE*>(psoPattern->pvScan0);
    for (LONG y = 0; y < cy; ++y)
      std::memcpy(rb->patternCopy + static_cast<SIZE_T>(y) * rowBytes,
                  scan0 + static_cast<LONGLONG>(y) * psoPattern->lDelta, static_cast<SIZE_T>(rowBytes));
    patternClass = ClassifyPattern8x8(rb->patternCopy, rowBytes, cy);
    // Each pattern row (repeated when the pattern has fewer than 8) enlarged 2 x 2, tiled to 32 x 32.
    for (int r = 0; r < 16; ++r) {
      const WORD v = DoubleBits(rb->patternCopy[static_cast<SIZE_T>((r / 2) % cy) * rowBytes]);
      for (int rr : {r, r + 16}) {
        BYTE* o = rb->realizedBits + 4 * rr;
        o[0] = o[2] = static_cast<BYTE>(v >> 8);
        o[1] = o[3] = static_cast<BYTE>(v);
      }
    }
    // The page grays of the 8 x 8 pattern, through the brush's colours.
    const bool oneBit = rb->patternFormat == BMF_1BPP;
    const bool translates = pxlo != nullptr && !(pxlo->flXlate & XO_TRIVIAL);
    for (int y = 0; y < 8; ++y) {
      const BYTE* row = rb->patternCopy + static_cast<SIZE_T>(y % cy) * rowBytes;
      for (int x = 0; x < 8; ++x) {
        ULONG v;
        if (oneBit)
          v = (row[0] >> (7 - x)) & 1;
        else if (rb->patternFormat == BMF_8BPP && rowBytes >= 8)
          v = row[x];
        else
          v = 255;
        ULONG gray = translates ? XLATEOBJ_iXlate(pxlo, v) : (oneBit ? (v ? 255 : 0) : v);
        rb->tileGrays[y * 8 + x] = static_cast<BYTE>(gray > 255 ? 255 : gray);
      }
    }
  }

  if (pxlo != nullptr && (pxlo->flXlate & XO_TABLE)) {
    ULONG pal[BRUSH_PALETTE_MAX] = {};
    const ULONG n = XLATEOBJ_cGetPalette(pxlo, XO_SRCPALETTE, BRUSH_PALETTE_MAX, pal);
    const bool blackOnWhite = n == 2 && (pal[0] & 0xFFFFFF) == 0 && (pal[1] & 0xFFFFFF) == 0xFFFFFF;
    if (n >= 1 && !blackOnWhite) {
      const ULONG two[2] = {pal[0], n >= 2 ? pal[1] : pal[0]};
      HalftoneBrushPattern(rb, two, hatch ? kOtherPattern : patternClass);
    }
  }
  pbo->pvRbrush = rb;
  return TRUE;
}

ULONG APIENTRY DrvDitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return DCR_HALFTONE; }

BOOL TilePatternBrush(PDEV* pdev, const RECTL* rect, const RealizedBrush* rb, const POINTL* origin) {
  if (pdev == nullptr || rect == nullptr || rb == nullptr || pdev->pageBits == nullptr) return FALSE;
  if (rb->patternCx != 8 || rb->patternCy != 8 ||
      (rb->patternFormat != BMF_1BPP && rb->patternFormat != BMF_8BPP))
    return FALSE;
  const LONG tw = rb->realizedWidth, th = rb->realizedHeight;
  if (tw < 8 || th < 8 || tw % 8 != 0 || th % 8 != 0 || tw > 256 || th > 256) return FALSE;
  const LONG fx = tw / 8, fy = th / 8;
  LONG pw, ph;
  PageSize(pdev, &pw, &ph);
  // Within the page, whatever rectangle came.
  const LONG left = rect->left < 0 ? 0 : rect->left, top = rect->top < 0 ? 0 : rect->top;
  const LONG right = rect->right > pw ? pw : rect->right, bottom = rect->bottom > ph ? ph : rect->bottom;
  if (left >= right || top >= bottom) return TRUE;
  const LONG ox = origin ? origin->x : 0, oy = origin ? origin->y : 0;
  BYTE row[256 + 256];
  for (LONG y = top; y < bottom; ++y) {
    const LONG ty = Mod(y - oy, th);
    const BYTE* grays = rb->tileGrays + (ty / fy) * 8;
    // A prepared row of one tile and a half, so that every page row is block copies.
    for (LONG x = 0; x < 2 * tw; ++x) row[x] = grays[(x % tw) / fx];
    BYTE* dst = pdev->pageBits + static_cast<SIZE_T>(y) * static_cast<SIZE_T>(pw);
    LONG x = left;
    while (x < right) {
      const LONG tx = Mod(x - ox, tw);
      LONG n = tw - tx;
      if (n > right - x) n = right - x;
      std::memcpy(dst + x, row + tx, static_cast<SIZE_T>(n));
      x += n;
    }
  }
  return TRUE;
}

BOOL PatCopyFastPath(PDEV* pdev, SURFOBJ* psoSrc, CLIPOBJ* pco, RECTL* prclTrg, BRUSHOBJ* pbo,
                     POINTL* pptlBrush, ROP4 rop4) {
  if (psoSrc != nullptr || pbo == nullptr || pbo->iSolidColor != 0xFFFFFFFF) return FALSE;
  if ((rop4 & 0xF) == ((rop4 >> 4) & 0xF) || rop4 != PATCOPY_ROP4) return FALSE;
  if (pco == nullptr || prclTrg == nullptr || pco->iDComplexity != DC_TRIVIAL) return FALSE;
  if (std::memcmp(prclTrg, &pco->rclBounds, sizeof(RECTL)) != 0) return FALSE;
  const auto* rb = static_cast<const RealizedBrush*>(BRUSHOBJ_pvGetRbrush(pbo));
  if (rb == nullptr || rb->kind != REALIZED_BRUSH_KIND) return FALSE;
  return TilePatternBrush(pdev, prclTrg, rb, pptlBrush);
}

BOOL APIENTRY DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                        RECTL* prclBounds, MIX mix) {
  PDEV* pdev = ValidatePdev(pso);
  if (pdev == nullptr) return FALSE;
  return EngLineTo(pdev->pageSurface, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}

BOOL APIENTRY DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                            POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  PDEV* pdev = ValidatePdev(pso);
  if (pdev == nullptr) return FALSE;
  CLIPOBJ* wider = nullptr;
  if (pco != nullptr && ppo != nullptr && pco->iDComplexity == DC_RECT) {
    RECTFX b{};
    PATHOBJ_vGetBounds(ppo, &b);
    LONG left = b.xLeft >> 4, top = b.yTop >> 4;
    const LONG right = b.xRight >> 4, bottom = b.yBottom >> 4;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    const RECTL& c = pco->rclBounds;
    const bool rightEdge = right == c.right, bottomEdge = bottom == c.bottom;
    // A frame drawn exactly on a rectangular clip would lose its right and bottom lines.
    if (left == c.left && top == c.top && (rightEdge || bottomEdge)) {
      wider = EngCreateClip();
      if (wider != nullptr) {
        wider->iDComplexity = DC_RECT;
        wider->rclBounds = c;
        if (rightEdge) ++wider->rclBounds.right;
        if (bottomEdge) ++wider->rclBounds.bottom;
      }
    }
  }
  const BOOL ok = EngStrokePath(pdev->pageSurface, ppo, wider ? wider : pco, pxo, pbo, pptlBrushOrg,
                                plineattrs, mix);
  if (wider != nullptr) EngDeleteClip(wider);
  return ok;
}

BOOL APIENTRY DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                   BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                   POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions) {
  PDEV* pdev = ValidatePdev(pso);
  if (pdev == nullptr) return FALSE;
  return EngStrokeAndFillPath(pdev->pageSurface, ppo, pco, pxo, pboStroke, plineattrs, pboFill,
                              pptlBrushOrg, mixFill, flOptions);
}

BOOL APIENTRY DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                          MIX mix, FLONG flOptions) {
  PDEV* pdev = ValidatePdev(pso);
  if (pdev == nullptr) return FALSE;
  return EngFillPath(pdev->pageSurface, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
}

BOOL APIENTRY DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                        ROP4 rop4) {
  PDEV* pdev = ValidatePdev(psoTrg);
  if (pdev == nullptr) return FALSE;
  if (PatCopyFastPath(pdev, psoSrc, pco, prclTrg, pbo, pptlBrush, rop4)) return TRUE;
  return EngBitBlt(pdev->pageSurface, PageOf(psoSrc), psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo,
                   pptlBrush, rop4);
}

BOOL APIENTRY DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                            XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                            RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
  PDEV* pdev = ValidatePdev(psoDest);
  if (pdev == nullptr) return FALSE;
  return EngStretchBlt(pdev->pageSurface, PageOf(psoSrc), psoMask, pco, pxlo, pca, pptlHTOrg, prclDest,
                       prclSrc, pptlMask, iMode);
}

BOOL APIENTRY DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                          POINTL* pptlSrc) {
  if (psoDest != nullptr && psoDest->dhpdev == nullptr) {
    // A copy out of the page into an engine bitmap: the engine's answer is the answer.
    return EngCopyBits(psoDest, PageOf(psoSrc), pco, pxlo, prclDest, pptlSrc);
  }
  PDEV* pdev = ValidatePdev(psoDest);
  if (pdev == nullptr) return FALSE;
  return EngCopyBits(pdev->pageSurface, PageOf(psoSrc), pco, pxlo, prclDest, pptlSrc);
}

BOOL APIENTRY DrvPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl,
                        POINTL* pptl, ULONG iMode) {
  PDEV* pdev = ValidatePdev(psoTrg);
  if (pdev == nullptr) return FALSE;
  return EngPlgBlt(pdev->pageSurface, PageOf(psoSrc), psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl,
                   iMode);
}

BOOL APIENTRY DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            RECTL* prclDest, RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  PDEV* pdev = ValidatePdev(psoDest);
  if (pdev == nullptr) return FALSE;
  return EngAlphaBlend(pdev->pageSurface, PageOf(psoSrc), pco, pxlo, prclDest, prclSrc, pBlendObj);
}

BOOL APIENTRY DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                              ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                              POINTL* pptlDitherOrg, ULONG ulMode) {
  PDEV* pdev = ValidatePdev(psoDest);
  if (pdev == nullptr) return FALSE;
  return EngGradientFill(pdev->pageSurface, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents,
                         pptlDitherOrg, ulMode);
}

BOOL APIENTRY DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
  PDEV* pdev = ValidatePdev(psoDst);
  if (pdev == nullptr) return FALSE;
  return EngTransparentBlt(pdev->pageSurface, PageOf(psoSrc), pco, pxlo, prclDst, prclSrc, iTransColor,
                           ulReserved);
}

BOOL APIENTRY DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  PDEV* pdev = ValidatePdev(pso);
  if (pdev == nullptr) return FALSE;
  return EngPaint(pdev->pageSurface, pco, pbo, pptlBrushOrg, mix);
}

ULONG APIENTRY DrvGetGlyphMode(DHPDEV, FONTOBJ*) { return FO_GLYPHBITS; }

BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                         RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  // Glyph bits come as the face draws them, without a simulated bold.
  if (pfo != nullptr) pfo->flFontType &= ~static_cast<FLONG>(FO_SIM_BOLD | FO_DBCS_FONT);
  PDEV* pdev = ValidatePdev(pso);
  if (pdev == nullptr) return FALSE;
  return EngTextOut(pdev->pageSurface, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG, PVOID) {
  PDEV* pdev = ValidatePdev(pso);
  if (pdev == nullptr) return 0;
  switch (iEsc) {
    case QUERYESCSUPPORT: {
      if (cjIn != sizeof(DWORD) || pvIn == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      DWORD asked;
      std::memcpy(&asked, pvIn, sizeof(asked));
      return asked == QUERYESCSUPPORT || asked == SETCOPYCOUNT || asked == PASSTHROUGH ? 1 : 0;
    }
    case SETCOPYCOUNT:
      return 0;
    case PASSTHROUGH: {
      if (EngCheckAbort(pdev->lastSurface)) {
        pdev->aborted = 1;
        return 0;
      }
      if (pvIn == nullptr || cjIn <= 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      const BYTE* in = static_cast<const BYTE*>(pvIn);
      const DWORD count = static_cast<DWORD>(in[0]) | static_cast<DWORD>(in[1]) << 8;
      if (count == 0 || count > cjIn - 2) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
      }
      DWORD written = 0;
      if (!EngWritePrinter(pdev->hPrinter, const_cast<BYTE*>(in + 2), count, &written) || written != count)
        return 0;
      return count;
    }
    default:
      SetLastError(ERROR_INVALID_FUNCTION);
      return 0;
  }
}

namespace {

template <class F>
PFN Entry(F f) {
  return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(f));
}

const DRVFN kDriverFunctions[DDI_ENTRY_COUNT] = {
    {INDEX_DrvDisableDriver, Entry(DrvDisableDriver)},
    {INDEX_DrvEnablePDEV, Entry(DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, Entry(DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, Entry(DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Entry(DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Entry(DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Entry(DrvDisableSurface)},
    {INDEX_DrvLineTo, Entry(DrvLineTo)},
    {INDEX_DrvStrokePath, Entry(DrvStrokePath)},
    {INDEX_DrvStrokeAndFillPath, Entry(DrvStrokeAndFillPath)},
    {INDEX_DrvFillPath, Entry(DrvFillPath)},
    {INDEX_DrvRealizeBrush, Entry(DrvRealizeBrush)},
    {INDEX_DrvDitherColor, Entry(DrvDitherColor)},
    {INDEX_DrvBitBlt, Entry(DrvBitBlt)},
    {INDEX_DrvStretchBlt, Entry(DrvStretchBlt)},
    {INDEX_DrvCopyBits, Entry(DrvCopyBits)},
    {INDEX_DrvPlgBlt, Entry(DrvPlgBlt)},
    {INDEX_DrvAlphaBlend, Entry(DrvAlphaBlend)},
    {INDEX_DrvGradientFill, Entry(DrvGradientFill)},
    {INDEX_DrvTransparentBlt, Entry(DrvTransparentBlt)},
    {INDEX_DrvPaint, Entry(DrvPaint)},
    {INDEX_DrvGetGlyphMode, Entry(DrvGetGlyphMode)},
    {INDEX_DrvTextOut, Entry(DrvTextOut)},
    {INDEX_DrvSendPage, Entry(DrvSendPage)},
    {INDEX_DrvStartPage, Entry(DrvStartPage)},
    {INDEX_DrvStartDoc, Entry(DrvStartDoc)},
    {INDEX_DrvEndDoc, Entry(DrvEndDoc)},
    {INDEX_DrvStartBanding, Entry(DrvStartBanding)},
    {INDEX_DrvNextBand, Entry(DrvNextBand)},
    {INDEX_DrvQueryPerBandInfo, Entry(DrvQueryPerBandInfo)},
    {INDEX_DrvEscape, Entry(DrvEscape)},
};

}  // namespace

BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  if (!CreateRendererLocks()) return FALSE;
  if (iEngineVersion < DRIVER_DDI_VERSION) {
    SetLastError(ERROR_BAD_DRIVER_LEVEL);
    return FALSE;
  }
  if (cj < sizeof(DRVENABLEDATA) || pded == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pded->iDriverVersion = DRIVER_DDI_VERSION;
  pded->c = DDI_ENTRY_COUNT;
  pded->pdrvfn = const_cast<DRVFN*>(kDriverFunctions);
  return TRUE;
}

// The drawing hooks of the graphics DLL, its own brush realization, the escapes, and the table of
// entry points DrvEnableDriver hands to GDI.
#pragma once

#include "render/pdev.h"
#include "win/base.h"
#include "win/ddi.h"

#define DDI_ENTRY_COUNT 31
#define DRIVER_DDI_VERSION 0x20000u
#define REALIZED_BRUSH_KIND 2
#define REALIZED_SIZE 32
#define REALIZED_BITS_BYTES 8000
#define PATCOPY_ROP4 0xF0F0u
#define BRUSH_PALETTE_MAX 18

// The driver's realization of a hatch or pattern brush, in the block the engine allocates.
struct RealizedBrush {
  DWORD kind;
  LONG patternCx;
  LONG patternCy;
  DWORD patternFormat;
  DWORD patternFlags;
  LONG patternRowBytes;
  DWORD hatchStyle;
  LONG realizedWidth;
  LONG realizedHeight;
  BYTE realizedBits[REALIZED_BITS_BYTES];  // 1 bit per pixel, rows of 4 bytes, a set bit white
  // The 8 x 8 pattern as page grays (0 black .. 255 white), through the brush's colours, for the
  // fast PATCOPY fill; pattern brushes only.
  BYTE tileGrays[64];
  BYTE patternCopy[1];  // patternRowBytes x patternCy bytes, rows top-down
};

// The class of an 8 x 8 one-bit pattern from the first byte of each of its rows (rows repeat when
// the pattern has fewer than eight).
DWORD ClassifyPattern8x8(const BYTE* rows, LONG rowBytes, LONG rowCount);
// A 32 x 32 one-bit tile of a gray (a set bit white), 4 bytes per row.
void BrushGrayPattern600(BYTE gray, BYTE tile[128]);
void HalftoneBrushPattern(RealizedBrush* rb, const ULONG palette[2], DWORD patternClass);
BOOL PatCopyFastPath(PDEV* pdev, SURFOBJ* psoSrc, CLIPOBJ* pco, RECTL* prclTrg, BRUSHOBJ* pbo,
                     POINTL* pptlBrush, ROP4 rop4);
BOOL TilePatternBrush(PDEV* pdev, const RECTL* rect, const RealizedBrush* rb, const POINTL* origin);

// Exported.
VX_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);

BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                              XLATEOBJ* pxlo, ULONG iHatch);
ULONG APIENTRY DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
BOOL APIENTRY DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                        RECTL* prclBounds, MIX mix);
BOOL APIENTRY DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                            POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
BOOL APIENTRY DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                   BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                   POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
BOOL APIENTRY DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                          MIX mix, FLONG flOptions);
BOOL APIENTRY DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                        ROP4 rop4);
BOOL APIENTRY DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                            XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                            RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
BOOL APIENTRY DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                          POINTL* pptlSrc);
BOOL APIENTRY DrvPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl,
                        POINTL* pptl, ULONG iMode);
BOOL APIENTRY DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            RECTL* prclDest, RECTL* prclSrc, BLENDOBJ* pBlendObj);
BOOL APIENTRY DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                              ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                              POINTL* pptlDitherOrg, ULONG ulMode);
BOOL APIENTRY DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
BOOL APIENTRY DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
ULONG APIENTRY DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo);
BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                         RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

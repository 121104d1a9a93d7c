#include "render/emit.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "render/geometry.h"
#include "render/raster.h"
#include "render/screen.h"

DWORD ImageFlagsFromSettings(const PrivateDevmode* priv) {
  if (priv == nullptr) return 0;
  return (priv->Mirror == 1 ? IMAGE_MIRROR : 0) | (priv->Rotate180 == 1 ? IMAGE_ROTATE180 : 0) |
         (priv->Negative == 1 ? IMAGE_NEGATIVE : 0);
}

BYTE DensityFromSettings(const PrivateDevmode* priv) {
  if (priv == nullptr) return 1;
  if (priv->Thickness < 0 || priv->Thickness > 2) return 1;
  if (priv->TonerSavingMode == 1) return 0;
  return static_cast<BYTE>(2 * priv->Thickness);
}

namespace {

bool IsLandscape(const PageSetup* p) { return p->orientation == DMORIENT_LANDSCAPE; }

bool IsNup(SHORT multipleUp) { return multipleUp == 2 || multipleUp == 4 || multipleUp == 9; }

bool FitsWord(LONG v) { return v >= 0 && v <= 0xFFFF; }

}  // namespace

BOOL ApplyImageOptions(PageSetup* p) {
  if (p == nullptr || p->workBuffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const LONG w = p->workWidth, h = p->workHeight;
  const SIZE_T count = static_cast<SIZE_T>(w) * static_cast<SIZE_T>(h);
  if ((p->imageFlags & IMAGE_NEGATIVE) && !InvertPage(p->workBuffer, count)) return FALSE;
  if ((p->imageFlags & IMAGE_ROTATE180) && !RotatePage180(p->workBuffer, w, h)) return FALSE;
  if (p->imageFlags & IMAGE_MIRROR) {
    if (!MirrorPage(p->workBuffer, w, h)) return FALSE;
    // These rasters reach here turned by 90 degrees, so the page's mirror is the raster's flip.
    const bool twoUp = p->multipleUp == 2;
    if (IsLandscape(p) != twoUp && !RotatePage180(p->workBuffer, w, h)) return FALSE;
  }
  return TRUE;
}

BOOL ApplyDuplexRotation(PageSetup* p, LONG* w, LONG* h, LONG* paperW, LONG* paperH) {
  if (p == nullptr || w == nullptr || h == nullptr || paperW == nullptr || paperH == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD parity = p->pagesEmitted % 2;
  if (p->printerPaperCode == PRINTER_PAPER_A5_TURNED) {
    const bool landscape = IsLandscape(p);
    bool clockwise;
    if ((p->duplexMode == 1 || p->duplexMode == 2) && parity == 1)
      clockwise = (p->duplexMode == 1 && !landscape) || (p->duplexMode == 2 && landscape);
    else
      clockwise = (p->multipleUp == 2) != landscape;
    // A turn that did not happen must not swap the sizes either: the header would then disagree
    // with the image.
    if (!RotatePage90(p->workBuffer, *w, *h, clockwise ? TRUE : FALSE)) return FALSE;
    std::swap(*w, *h);
    std::swap(*paperW, *paperH);
    return TRUE;
  }
  if (p->duplexMode == 2 && parity == 1) return RotatePage180(p->workBuffer, *w, *h);
  return TRUE;
}

BOOL EmitPage(PageSetup* p, BOOL blank) {
  if (p == nullptr || p->workBuffer == nullptr || p->workWidth <= 0 || p->workHeight <= 0 ||
      static_cast<ULONGLONG>(p->workWidth) * static_cast<ULONGLONG>(p->workHeight) > p->workBufferSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LONG w = p->workWidth, h = p->workHeight;
  LONG paperW = p->paperWidthPx, paperH = p->paperHeightPx;
  if (!blank && p->imageFlags != 0 && !ApplyImageOptions(p)) return FALSE;
  if (!ApplyDuplexRotation(p, &w, &h, &paperW, &paperH)) return FALSE;
  if (IsLandscape(p)) std::swap(paperW, paperH);

  const bool reduced = !IsNup(p->multipleUp) && p->zoom < 100.0;
  LONG rw = w, rh = h;
  if (reduced) ReducedCanvasSize(paperW, paperH, &rw, &rh);

  // The header and the image come from one bits-per-pixel decision: a print quality between the
  // named ones is screened at 1 bit and announced so.
  const DWORD bpp = BitsPerPixelForQuality(p->printQuality);
  const bool ownPaper = p->printerPaperCode == 0;
  if (rw <= 0 || rh <= 0 || !FitsWord(rw) || !FitsWord(rh) || !FitsWord(rw * static_cast<LONG>(bpp)) ||
      (ownPaper && (!FitsWord(paperW) || !FitsWord(paperH)))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }

  PageParams pp{};
  pp.copies = p->collate ? 1 : p->copies;
  pp.mediaType = p->mediaType;
  pp.qualityDiv10 = bpp == 2 ? 120 : 60;
  pp.resolutionDiv10 = static_cast<BYTE>(p->resolutionY / 10 <= 255 ? p->resolutionY / 10 : 60);
  pp.paperItem = p->printerPaperCode == PRINTER_PAPER_A5_TURNED ? PAPER_ITEM_A5_TURNED
                 : ownPaper                                     ? 0
                                                                : static_cast<WORD>(p->paperSize);
  pp.paperWidth = ownPaper ? static_cast<WORD>(paperW) : 0;
  pp.paperHeight = ownPaper ? static_cast<WORD>(paperH) : 0;
  pp.rasterWidth = static_cast<WORD>(rw);
  pp.rasterHeight = static_cast<WORD>(rh);
  pp.sourceCode = static_cast<WORD>(p->sourceCode);
  pp.density = p->density;
  pp.writer = StreamWriter{p->printer, nullptr, 0,          p->copySpool,    p->spoolPageIndex,
                           0,          p->spoolEnabled,     p->alsoLive,     p->spoolPageSizes,
                           &p->streamBroken};
  if (!WritePageHeader(&pp)) return FALSE;

  const SIZE_T imageSize = static_cast<SIZE_T>(ScreenedSize(static_cast<DWORD>(rw), static_cast<DWORD>(rh),
                                                            p->printQuality));
  std::unique_ptr<BYTE[]> image(new (std::nothrow) BYTE[imageSize]());
  if (!image) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::unique_ptr<BYTE[]> canvas;
  const BYTE* source = p->workBuffer;
  if (reduced) {
    const SIZE_T canvasSize = static_cast<SIZE_T>(rw) * static_cast<SIZE_T>(rh);
    canvas.reset(new (std::nothrow) BYTE[canvasSize]);
    if (!canvas) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    std::memset(canvas.get(), 255, canvasSize);
    const bool a5Turned = p->printerPaperCode == PRINTER_PAPER_A5_TURNED;
    const bool right = a5Turned ? !IsLandscape(p) : IsLandscape(p);
    // A raster larger than its canvas keeps its top-left part rather than reaching past the canvas.
    const LONG copyW = w < rw ? w : rw, copyH = h < rh ? h : rh;
    const LONG column = right ? rw - copyW : 0;
    for (LONG y = 0; y < copyH; ++y)
      std::memcpy(canvas.get() + static_cast<SIZE_T>(y) * rw + column,
                  p->workBuffer + static_cast<SIZE_T>(y) * w, static_cast<SIZE_T>(copyW));
    source = canvas.get();
  }
  if (!blank) ScreenPage(source, static_cast<DWORD>(rw), static_cast<DWORD>(rh), image.get(), p->printQuality);
  canvas.reset();

  RasterParams rp{};
  rp.width = static_cast<WORD>(rw * static_cast<LONG>(bpp));
  rp.height = static_cast<WORD>(rh);
  rp.raster = image.get();
  rp.writer = pp.writer;
  if (!WriteRaster(&rp) || !WritePageEnd(&rp.writer)) return FALSE;
  ++p->pagesEmitted;
  if (p->spoolEnabled) ++p->spoolPageIndex;
  return TRUE;
}

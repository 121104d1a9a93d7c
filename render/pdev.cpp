#include "render/pdev.h"

#include <cstring>
#include <memory>
#include <new>

#include "render/geometry.h"
#include "render/job.h"
#include "render/locks.h"
#include "win/kernel.h"
#include "win/spooler.h"

namespace {

constexpr SHORT kWmCentred = 5;

// Copies at most dstChars - 1 code units of a text field of srcChars units, always terminated.
void CopyText(WCHAR* dst, size_t dstChars, const WCHAR* src, size_t srcChars) {
  size_t n = 0;
  for (; n + 1 < dstChars && n < srcChars && src[n] != 0; ++n) dst[n] = src[n];
  dst[n] = 0;
}

// A DEVMODE that carries our whole private part right after a public part of our size.
bool HasOwnPrivatePart(const DEVMODEW* pdm) {
  return pdm->dmSize == sizeof(DEVMODEW) && pdm->dmDriverExtra >= PRIVATE_DEVMODE_SIZE;
}

// The settings a DEVMODE of another layout leaves unsaid.
void DefaultSettings(DriverDevmode* dm) {
  std::memset(dm, 0, sizeof(*dm));
  DEVMODEW& p = dm->Public;
  p.dmSpecVersion = DM_SPECVERSION;
  p.dmDriverVersion = DRIVER_DM_VERSION;
  p.dmSize = sizeof(DEVMODEW);
  p.dmDriverExtra = PRIVATE_DEVMODE_SIZE;
  p.dmOrientation = DMORIENT_PORTRAIT;
  p.dmPaperSize = DMPAPER_A4;
  p.dmScale = 100;
  p.dmCopies = 1;
  p.dmDefaultSource = DMBIN_AUTO;
  p.dmPrintQuality = 600;
  p.dmColor = DMCOLOR_MONOCHROME;
  p.dmDuplex = DMDUP_SIMPLEX;
  p.dmYResolution = 600;
  p.dmCollate = DMCOLLATE_FALSE;
  p.dmMediaType = DMMEDIA_STANDARD;
  PrivateDevmode& v = dm->Private;
  v.PrivSignature = PRIV_SIGNATURE;
  v.ColorMode = 1;
  v.Duplex = 1;
  v.ScaleRadio = 100;
  v.MultipleUp = 1;
  v.FeedOrient = 1;
  v.Thickness = 1;
  v.ZoomPercent = 100;
}

}  // namespace

BOOL IsPdev(const PDEV* pdev) {
  // The size is checked before the end tag is read: a foreign block that happens to begin like
  // ours is not read past its size field.
  return pdev != nullptr && pdev->tagStart == PDEV_TAG_START && pdev->recordSize == sizeof(PDEV) &&
         pdev->tagEnd == PDEV_TAG_END;
}

BOOL RepairPrivateDevmode(DEVMODEW* pdm) {
  if (pdm == nullptr || !HasOwnPrivatePart(pdm)) return TRUE;  // nothing of ours to repair
  PrivateDevmode* v = &reinterpret_cast<DriverDevmode*>(pdm)->Private;
  v->PrivSignature = PRIV_SIGNATURE;
  v->ColorMode = 1;
  if (v->Duplex != 1 && v->Duplex != 5) v->Duplex = 1;
  if (v->ScaleRadio < 25 || v->ScaleRadio > 400) v->ScaleRadio = 100;
  const SHORT up = v->MultipleUp;
  if (up != 1 && up != 2 && up != 4 && up != 9 && up != 22) v->MultipleUp = 1;
  if (v->Thickness < 0 || v->Thickness > 4) v->Thickness = 2;
  if (v->ZoomPercent < PAGE_ZOOM_MIN || v->ZoomPercent > PAGE_ZOOM_MAX) v->ZoomPercent = 100;
  const int row = FindPrinterPaper(pdm->dmPaperSize, PrinterPaperTable);
  if (row >= 0 && PrinterPaperTable[row].manualFeed) pdm->dmDefaultSource = DMBIN_MANUAL;
  return TRUE;
}

BYTE* GetPrinterInfo2(HANDLE hPrinter) {
  DWORD needed = 0;
  GetPrinterW(hPrinter, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return nullptr;
  BYTE* block = new (std::nothrow) BYTE[needed]();
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (!GetPrinterW(hPrinter, 2, block, needed, &needed)) {
    delete[] block;
    return nullptr;
  }
  return block;
}

namespace {

// The printer's default DEVMODE from its interface DLL, in a zero-filled block of at least the
// driver's own size, so that reading it as ours never goes past its end.
std::unique_ptr<BYTE[]> PrinterDefaultDevmode(HANDLE hPrinter) {
  std::unique_ptr<BYTE[]> info(GetPrinterInfo2(hPrinter));
  if (!info) return nullptr;
  LPWSTR name = reinterpret_cast<PRINTER_INFO_2W*>(info.get())->pPrinterName;
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  const LONG size = DocumentPropertiesW(nullptr, hPrinter, name, nullptr, nullptr, 0);
  if (size <= 0) return nullptr;
  const size_t bytes = static_cast<size_t>(size) < DRIVER_DEVMODE_SIZE ? DRIVER_DEVMODE_SIZE : static_cast<size_t>(size);
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[bytes]());
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (DocumentPropertiesW(nullptr, hPrinter, name, reinterpret_cast<DEVMODEW*>(block.get()), nullptr,
                          DM_OUT_BUFFER) != IDOK)
    return nullptr;
  // A DEVMODE that claims more than the interface DLL said it holds is not read as ours.
  DEVMODEW* dm = reinterpret_cast<DEVMODEW*>(block.get());
  if (static_cast<size_t>(dm->dmSize) + dm->dmDriverExtra > static_cast<size_t>(size)) {
    dm->dmDriverExtra = 0;
    if (dm->dmSize > static_cast<size_t>(size)) dm->dmSize = static_cast<WORD>(size);
  }
  return block;
}

}  // namespace

BOOL InitPdevFromDevmode(PDEV* pdev, DEVMODEW* pdm) {
  if (pdev == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Without a DEVMODE from GDI the printer's default is used, as it comes.
  std::unique_ptr<BYTE[]> fetched;
  const bool fromGdi = pdm != nullptr;
  if (!fromGdi) {
    fetched = PrinterDefaultDevmode(pdev->hPrinter);
    if (!fetched) return FALSE;
    pdm = reinterpret_cast<DEVMODEW*>(fetched.get());
  }
  pdev->tagStart = PDEV_TAG_START;
  pdev->tagEnd = PDEV_TAG_END;
  pdev->recordSize = sizeof(PDEV);
  pdev->pageBits = nullptr;
  pdev->pageBitsSize = 0;
  pdev->pagesDrawn = 0;
  pdev->pagesEmitted = 0;

  // Work on a whole settings record: our own layout is repaired in GDI's copy and taken as it is;
  // any other layout gives only the public fields it really holds, the rest are the defaults.
  const bool own = HasOwnPrivatePart(pdm);
  DriverDevmode settings;
  DefaultSettings(&settings);
  if (own) {
    if (fromGdi) RepairPrivateDevmode(pdm);
    std::memcpy(&settings, pdm, sizeof(settings));
  } else {
    const size_t publicBytes = pdm->dmSize < sizeof(DEVMODEW) ? pdm->dmSize : sizeof(DEVMODEW);
    if (publicBytes > offsetof(DEVMODEW, dmFields))
      std::memcpy(&settings.Public, pdm, publicBytes);
    settings.Public.dmSize = sizeof(DEVMODEW);
  }
  const DEVMODEW& dm = settings.Public;
  const PrivateDevmode& v = settings.Private;

  pdev->resolutionX = pdev->resolutionY = PDEV_RESOLUTION;
  pdev->printQuality = dm.dmPrintQuality;
  pdev->orientation = dm.dmOrientation;
  pdev->posterMode = v.MultipleUp == 22 ? 2 : 1;
  pdev->scalePercent = (dm.dmScale >= 10 && dm.dmScale <= 400) ? dm.dmScale : 100;
  pdev->zoom = pdev->posterMode >= 2 ? pdev->posterMode * 100.0 : v.ZoomPercent;
  pdev->multipleUp = v.MultipleUp == 22 ? 1 : v.MultipleUp;
  pdev->pageOrder = (v.PageOrder >= 0 && v.PageOrder <= 5) ? static_cast<DWORD>(v.PageOrder + 1)
                    : v.MultipleUp == 2                      ? 1
                                                             : 3;
  pdev->pageBorder = v.PageBorder != 0 ? 1 : 0;
  // Orders 1 and 2 lay out two pages, 3 to 6 grids of four or nine: a pair that does not go
  // together would make sheet lines longer or shorter than the sheet, so it takes the fallback.
  if (pdev->multipleUp == 2 && pdev->pageOrder > 2) pdev->pageOrder = 1;
  if ((pdev->multipleUp == 4 || pdev->multipleUp == 9) && pdev->pageOrder < 3) pdev->pageOrder = 3;

  PageGeometry g{};
  g.resolutionX = pdev->resolutionX;
  g.resolutionY = pdev->resolutionY;
  g.orientation = pdev->orientation;
  g.multipleUp = pdev->multipleUp;
  g.posterMode = pdev->posterMode;
  g.zoom = pdev->zoom;
  if (!ComputePageGeometry(&g, &dm, v.FeedOrient)) return FALSE;
  pdev->multipleUp = g.multipleUp;
  pdev->zoom = g.zoom;
  pdev->paperSize = g.paperSize;
  pdev->paperWidthPx = g.paperWidthPx;
  pdev->paperHeightPx = g.paperHeightPx;
  pdev->printableWidthPx = g.printableWidthPx;
  pdev->printableHeightPx = g.printableHeightPx;
  pdev->printerPaperCode = g.printerPaperCode;
  pdev->surfaceWidth = g.surfaceWidth;
  pdev->surfaceHeight = g.surfaceHeight;
  pdev->workWidth = g.workWidth;
  pdev->workHeight = g.workHeight;
  pdev->twoUpFit = g.twoUpFit;
  pdev->banding = g.banding;

  pdev->mediaType = static_cast<WORD>(dm.dmMediaType & 0xFFFF);
  pdev->imageFlags = ImageFlagsFromSettings(&v);
  pdev->density = DensityFromSettings(&v);
  pdev->feedOrient = v.FeedOrient == 2 ? 2 : 1;
  pdev->copies = static_cast<WORD>(dm.dmCopies);
  pdev->collate = dm.dmCollate == DMCOLLATE_TRUE ? 1 : 0;
  pdev->reverseOrder = v.ReverseOrder;
  pdev->firstPageOnly = v.FirstPageOnly == 1 ? 1 : 0;

  const WatermarkRecord& wm = v.WatermarkData;
  pdev->wmKind = 0;
  if (wm.Kind == 1) {
    pdev->wmKind = 1;
    CopyText(pdev->wmText, 64, wm.Text, sizeof(wm.Text) / sizeof(WCHAR));
    CopyText(pdev->wmFontName, 32, wm.Typeface, sizeof(wm.Typeface) / sizeof(WCHAR));
    pdev->wmAngle = wm.Angle;
    pdev->wmSize = wm.Size;
    static const WORD kDensities[5] = {10, 30, 50, 70, 90};
    pdev->wmDensity = (wm.Density >= 0 && wm.Density <= 4) ? kDensities[wm.Density] : 50;
    pdev->wmStyle = static_cast<WORD>((wm.Bold == 1 ? 1 : 0) | (wm.Italic == 1 ? 2 : 0));
    pdev->wmPositioned = wm.Position == kWmCentred ? 0 : 1;
    pdev->wmPosX = wm.PositionX;
    pdev->wmPosY = wm.PositionY;
  } else if (wm.Kind == 2) {
    pdev->wmKind = 2;
    CopyText(pdev->wmBitmapPath, MAX_PATH, wm.FileName, sizeof(wm.FileName) / sizeof(WCHAR));
    pdev->wmBitmapBlend = wm.Transparent;
  }

  pdev->duplexMode = dm.dmDuplex == DMDUP_HORIZONTAL ? 1 : dm.dmDuplex == DMDUP_VERTICAL ? 2 : 0;
  pdev->sourceCode = dm.dmDefaultSource == DMBIN_UPPER ? 2 : dm.dmDefaultSource == DMBIN_MANUAL ? 1 : 0;
  pdev->bitmapFormat = BMF_8BPP;
  if (own)
    std::memcpy(pdev->devmodeCopy, pdm, DRIVER_DEVMODE_SIZE);
  else
    std::memset(pdev->devmodeCopy, 0, sizeof(pdev->devmodeCopy));
  pdev->stateFlags = 0;
  return TRUE;
}

BOOL FillGdiInfo(PDEV* pdev, ULONG cjCaps, ULONG* pdevcaps) {
  if (pdev == nullptr || (pdevcaps == nullptr && cjCaps != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  GDIINFO gi;
  std::memset(&gi, 0, sizeof(gi));
  gi.ulVersion = GDIINFO_VERSION;
  gi.ulTechnology = DT_RASPRINTER;
  const double zoom = pdev->zoom, scale = pdev->scalePercent;
  ULONG logX = static_cast<ULONG>(static_cast<LONG>(pdev->resolutionX * zoom / 100.0) * scale / 100.0);
  ULONG logY = static_cast<ULONG>(static_cast<LONG>(pdev->resolutionY * zoom / 100.0) * scale / 100.0);
  if (logX == 0) logX = 1;
  if (logY == 0) logY = 1;
  gi.ulDevicePelsDPI = logX;
  gi.ulAspectX = static_cast<ULONG>(pdev->resolutionX);
  gi.ulAspectY = static_cast<ULONG>(pdev->resolutionY);
  if (pdev->orientation == DMORIENT_LANDSCAPE) {
    ULONG t = logX;
    logX = logY;
    logY = t;
    t = gi.ulAspectX;
    gi.ulAspectX = gi.ulAspectY;
    gi.ulAspectY = t;
  }
  gi.ulLogPixelsX = logX;
  gi.ulLogPixelsY = logY;
  gi.ulAspectXY = gi.ulAspectX * 1414 / 1000;
  gi.ulHorzRes = static_cast<ULONG>(pdev->printableWidthPx);
  gi.ulVertRes = static_cast<ULONG>(pdev->printableHeightPx);
  gi.ulHorzSize = static_cast<ULONG>(gi.ulHorzRes * 25.4 / logX);
  gi.ulVertSize = static_cast<ULONG>(gi.ulVertRes * 25.4 / logY);
  gi.cBitsPixel = 8;
  gi.cPlanes = 1;
  gi.ulHTOutputFormat = HT_FORMAT_8BPP;
  gi.ulHTPatternSize = HT_PATSIZE_2x2;
  gi.xStyleStep = gi.yStyleStep = 1;
  gi.denStyleStep = static_cast<LONG>(logX / 25);
  LONG physX = pdev->paperWidthPx, physY = pdev->paperHeightPx;
  if (zoom != 100.0) {
    physX = static_cast<LONG>(physX * zoom / 100.0);
    physY = static_cast<LONG>(physY * zoom / 100.0);
  }
  gi.szlPhysSize = SIZEL{physX, physY};
  gi.ptlPhysOffset = POINTL{(physX - static_cast<LONG>(gi.ulHorzRes)) / 2, (physY - static_cast<LONG>(gi.ulVertRes)) / 2};
  std::memcpy(pdevcaps, &gi, cjCaps < sizeof(gi) ? cjCaps : sizeof(gi));
  return TRUE;
}

BOOL FillDevInfo(PDEV* pdev, ULONG cjDevInfo, DEVINFO* pdi) {
  if (pdev == nullptr || (pdi == nullptr && cjDevInfo != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (pdev->hPalette) {
    EngDeletePalette(pdev->hPalette);
    pdev->hPalette = nullptr;
  }
  DEVINFO di;
  std::memset(&di, 0, sizeof(di));
  di.flGraphicsCaps = PDEV_GRAPHICS_CAPS;
  di.iDitherFormat = BMF_8BPP;
  di.cxDither = di.cyDither = PDEV_DITHER_CELL;
  pdev->ditherCx = pdev->ditherCy = PDEV_DITHER_CELL;
  ULONG grays[256];
  for (ULONG i = 0; i < 256; ++i) grays[i] = i | i << 8 | i << 16;
  HPALETTE pal = EngCreatePalette(PAL_INDEXED, 256, grays, 0, 0, 0);
  if (pal == nullptr) return FALSE;
  pdev->hPalette = pal;
  di.hpalDefault = pal;
  std::memcpy(pdi, &di, cjDevInfo < sizeof(di) ? cjDevInfo : sizeof(di));
  return TRUE;
}

PDEV* ValidatePdev(SURFOBJ* pso) {
  PDEV* pdev = pso ? reinterpret_cast<PDEV*>(pso->dhpdev) : nullptr;
  if (!IsPdev(pdev)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  pdev->lastSurface = pso;
  if (EngCheckAbort(pso)) {
    pdev->aborted = 1;
    return nullptr;
  }
  return pdev;
}

void PageSetupFromPdev(const PDEV* pdev, StreamSink* printer, StreamSink* copySpool, PageSetup* page) {
  std::memset(page, 0, sizeof(*page));
  page->workBuffer = pdev->workBuffer;
  page->workBufferSize = static_cast<SIZE_T>(BytesPerRow(pdev->bitmapFormat, pdev->workWidth)) *
                         static_cast<SIZE_T>(pdev->workHeight > 0 ? pdev->workHeight : 0);
  if (pdev->workBuffer == pdev->pageBits && page->workBufferSize > pdev->pageBitsSize)
    page->workBufferSize = pdev->pageBitsSize;
  page->workWidth = pdev->workWidth;
  page->workHeight = pdev->workHeight;
  page->paperWidthPx = pdev->paperWidthPx;
  page->paperHeightPx = pdev->paperHeightPx;
  page->paperSize = pdev->paperSize;
  page->printerPaperCode = pdev->printerPaperCode;
  page->resolutionY = pdev->resolutionY;
  page->printQuality = pdev->printQuality;
  page->sourceCode = pdev->sourceCode;
  page->multipleUp = pdev->multipleUp;
  page->zoom = pdev->zoom;
  page->orientation = pdev->orientation;
  page->imageFlags = pdev->imageFlags;
  page->copies = pdev->copies;
  page->collate = pdev->collate;
  page->mediaType = pdev->mediaType;
  page->density = pdev->density;
  page->duplexMode = pdev->duplexMode;
  page->pagesEmitted = pdev->pagesEmitted;
  page->printer = printer;
  page->copySpool = copySpool;
  page->spoolPageIndex = pdev->spoolPageIndex;
  page->spoolPageSizes = const_cast<DWORD*>(pdev->spoolPageSizes);
  page->spoolEnabled = 0;
  page->alsoLive = 0;
  page->streamBroken = pdev->streamBroken;
}

void PageSetupToPdev(const PageSetup* page, PDEV* pdev) {
  pdev->pagesEmitted = page->pagesEmitted;
  pdev->spoolPageIndex = page->spoolPageIndex;
  pdev->streamBroken = page->streamBroken;
}

BOOL WINAPI DllEntryPoint(HINSTANCE, DWORD, LPVOID) { return TRUE; }

void APIENTRY DrvDisableDriver() { DeleteRendererLocks(); }

BOOL APIENTRY DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded) {
  if (dwMode != DRVQUERY_USERMODE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (pcbNeeded) *pcbNeeded = sizeof(DWORD);
  if (pBuffer == nullptr || cbBuf < sizeof(DWORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const DWORD userMode = 1;
  std::memcpy(pBuffer, &userMode, sizeof(userMode));
  return TRUE;
}

DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                              ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV, LPWSTR, HANDLE hDriver) {
  PDEV* pdev = new (std::nothrow) PDEV();
  if (pdev == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  pdev->hPrinter = hDriver;
  if (!InitPdevFromDevmode(pdev, pdm) || !FillGdiInfo(pdev, cjCaps, pdevcaps) ||
      !FillDevInfo(pdev, cjDevInfo, pdi)) {
    if (pdev->hPalette) EngDeletePalette(pdev->hPalette);
    delete pdev;
    return nullptr;
  }
  if (phsurfPatterns)
    for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;
  return reinterpret_cast<DHPDEV>(pdev);
}

void APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
  if (IsPdev(pdev)) pdev->hdev = hdev;
}

namespace {

void FreeBuffers(PDEV* pdev) {
  if (pdev->workBuffer && pdev->workBuffer != pdev->pageBits) delete[] pdev->workBuffer;
  delete[] pdev->pageBits;
  pdev->workBuffer = nullptr;
  pdev->pageBits = nullptr;
  pdev->pageBitsSize = 0;
}

BYTE* AllocSurfaceMemory(SIZE_T size) {
  for (int attempt = 0; attempt < SURFACE_ALLOC_ATTEMPTS; ++attempt) {
    BYTE* p = new (std::nothrow) BYTE[size]();
    if (p) return p;
    Sleep(SURFACE_ALLOC_PAUSE_MS);
  }
  return nullptr;
}

void ReleaseSurface(PDEV* pdev) {
  if (pdev->pageSurface) EngUnlockSurface(pdev->pageSurface);
  pdev->pageSurface = nullptr;
  if (pdev->hPageBitmap) EngDeleteSurface(reinterpret_cast<HSURF>(pdev->hPageBitmap));
  pdev->hPageBitmap = nullptr;
  if (pdev->hDeviceSurface) EngDeleteSurface(pdev->hDeviceSurface);
  pdev->hDeviceSurface = nullptr;
  FreeBuffers(pdev);
}

}  // namespace

void APIENTRY DrvDisablePDEV(DHPDEV dhpdev) {
  PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
  if (!IsPdev(pdev)) return;
  // A job that never reached its end (an aborted one) still has its temporary files.
  CloseJobFiles(pdev);
  if (pdev->hPalette) EngDeletePalette(pdev->hPalette);
  // A surface still enabled would keep an engine bitmap on the page memory freed here.
  ReleaseSurface(pdev);
  pdev->tagStart = pdev->tagEnd = 0;
  delete pdev;
}

HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev) {
  PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
  if (!IsPdev(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const LONG w = pdev->banding ? pdev->surfaceWidth : pdev->printableWidthPx;
  const LONG h = pdev->banding ? pdev->surfaceHeight : pdev->printableHeightPx;
  const ULONGLONG bytes = static_cast<ULONGLONG>(BytesPerRow(pdev->bitmapFormat, w)) * static_cast<ULONGLONG>(h);
  if (w <= 0 || h <= 0 || bytes > 0xFFFFFFFFull) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A surface enabled again gives up the one before: no engine bitmap is left on freed memory.
  ReleaseSurface(pdev);
  pdev->pageBitsSize = static_cast<DWORD>(bytes);
  pdev->pageBits = AllocSurfaceMemory(pdev->pageBitsSize);
  if (pdev->pageBits == nullptr) {
    pdev->pageBitsSize = 0;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const bool nup = pdev->multipleUp == 2 || pdev->multipleUp == 4 || pdev->multipleUp == 9;
  if (nup) {
    const SIZE_T workBytes = static_cast<SIZE_T>(BytesPerRow(pdev->bitmapFormat, pdev->workWidth)) *
                             static_cast<SIZE_T>(pdev->workHeight);
    pdev->workBuffer = AllocSurfaceMemory(workBytes);
    if (pdev->workBuffer == nullptr) {
      FreeBuffers(pdev);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    std::memset(pdev->workBuffer, 255, workBytes);
  } else {
    pdev->workBuffer = pdev->pageBits;
  }
  std::memset(pdev->pageBits, 255, pdev->pageBitsSize);

  const SIZEL size{w, h};
  pdev->hPageBitmap = EngCreateBitmap(size, BytesPerRow(pdev->bitmapFormat, w), BMF_8BPP, BMF_TOPDOWN, pdev->pageBits);
  if (pdev->hPageBitmap) pdev->pageSurface = EngLockSurface(reinterpret_cast<HSURF>(pdev->hPageBitmap));
  if (pdev->pageSurface == nullptr ||
      !EngAssociateSurface(reinterpret_cast<HSURF>(pdev->hPageBitmap), pdev->hdev, 0)) {
    ReleaseSurface(pdev);
    return nullptr;
  }
  pdev->hDeviceSurface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), size, BMF_8BPP);
  if (pdev->hDeviceSurface == nullptr || (pdev->banding && !EngMarkBandingSurface(pdev->hDeviceSurface)) ||
      !EngAssociateSurface(pdev->hDeviceSurface, pdev->hdev, PDEV_SURFACE_HOOKS)) {
    ReleaseSurface(pdev);
    return nullptr;
  }
  return pdev->hDeviceSurface;
}

void APIENTRY DrvDisableSurface(DHPDEV dhpdev) {
  PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
  if (!IsPdev(pdev)) return;
  ReleaseSurface(pdev);
}

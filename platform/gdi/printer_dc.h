// The printer DC host: printer and information DCs over a graphics DLL, the document and page
// flow into the spooler, and the dispatch of drawing to the driver's hooks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/app_objects.h"
#include "platform/gdi/engine.h"
#include "win/ddi.h"

namespace gdi {

// A graphics DLL loaded in this process: enabled once, shared by every DC of the printers that use
// it, disabled and freed when the last of them goes.
struct DriverModule {
  std::u16string path;
  HMODULE module = nullptr;
  std::vector<DRVFN> functions;
  int refs = 0;
  PFN Find(ULONG index) const;
  template <class F>
  F Entry(ULONG index) const {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(Find(index)));
  }
};

// What the engine's printer link knows of a printer handle: whether its job was cancelled.
struct JobLink {
  std::atomic<bool> aborted{false};
};

struct PrinterDc {
  std::shared_ptr<DriverModule> driver;
  HANDLE hPrinter = nullptr;
  std::u16string printerName;
  std::vector<std::uint8_t> devmode;  // the DEVMODE the PDEV was enabled with (empty: none)
  bool ic = false;
  HDEV hdev = nullptr;
  DHPDEV dhpdev = nullptr;
  HSURF hsurf = nullptr;
  SURFOBJ* surface = nullptr;  // the device surface, locked; null for an information DC
  SURFOBJ pdevOnly{};          // what an information DC hands to DrvEscape: its PDEV, no surface
  GDIINFO gdiInfo{};
  DEVINFO devInfo{};
  bool banding = false;
  std::shared_ptr<JobLink> link;
  // The document events the interface DLL asked for (DOCUMENTEVENT_QUERYFILTER); all when unfiltered.
  bool filtered = false;
  std::vector<DWORD> events;

  bool docStarted = false, pageStarted = false;
  DWORD jobId = 0;
  ABORTPROC abortProc = nullptr;
  // A banded page is drawn by the engine into this bitmap of the whole page; EndPage hands it to
  // the driver band by band.
  HBITMAP pageBitmap = nullptr;
  SURFOBJ* pageSurface = nullptr;

  // The thread inside the DC (guarded by ObjectsMutex).
  std::thread::id owner{};
  int depth = 0;
  bool BusyElsewhere() const { return depth > 0 && owner != std::this_thread::get_id(); }
  SURFOBJ* EscapeSurface() { return surface ? surface : &pdevOnly; }
};

// CreateDCW and CreateICW for a printer: device is the printer's name (driver "WINSPOOL"), or the
// driver argument is.
HDC CreatePrinterDc(LPCWSTR driver, LPCWSTR device, const DEVMODEW* pdm, bool ic);
// DeleteDC of a printer DC (looked up, not yet claimed).
BOOL DeletePrinterDc(HDC hdc, const std::shared_ptr<DcObj>& dc);
int PrinterDeviceCaps(const DcObj& dc, int index);

// A solid colour as the device asks for it (DrvDitherColor): a halftone or the driver's own
// dither; nullptr when the DC's device has no say, and the nearest colour is used.
std::unique_ptr<eng::Brush> DitherBrush(const DcObj& dc, COLORREF color);

// Drawing on a surface: the driver's hook when the surface's device hooks the call, else the
// engine. StretchBltROP without a hook on a device surface is a stretch into a bitmap and a
// BitBlt of it.
BOOL DevBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4);
BOOL DevLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix);
BOOL DevStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
BOOL DevFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 MIX mix, FLONG flOptions);
BOOL DevStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                   RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
BOOL DevStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                      XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                      RECTL* prclSrc, POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);
BOOL DevTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

}  // namespace gdi

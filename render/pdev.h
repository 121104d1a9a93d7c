// The per-device record of the graphics DLL and the entry points that create it and its surface.
#pragma once

#include "render/emit.h"
#include "render/stream.h"
#include "shared/devmode.h"
#include "win/base.h"
#include "win/ddi.h"
#include "win/gdi.h"

#define PDEV_TAG_START 0x73745044u  // "DPts"
#define PDEV_TAG_END 0x656E5044u    // "DPne"
#define PDEV_NUP_SLOTS 9
#define PDEV_DITHER_CELL 8
#define PDEV_RESOLUTION 600
#define SURFACE_ALLOC_ATTEMPTS 30
#define SURFACE_ALLOC_PAUSE_MS 100
#define PDEV_SURFACE_HOOKS 0x385FFu
#define PDEV_GRAPHICS_CAPS 0xF0008410u

// One logical page stored for the N-up sheet being composed.
struct NupSlot {
  DWORD rowBytes;  // 0 marks an empty slot
  DWORD rows;
  DWORD size;
  DWORD fileOffset;
  DWORD orientation;
};

struct PDEV {
  DWORD tagStart;
  DWORD recordSize;
  HANDLE hPrinter;
  DWORD jobId;
  HPALETTE hPalette;
  HDEV hdev;
  HBITMAP hPageBitmap;
  HSURF hDeviceSurface;
  SURFOBJ* pageSurface;
  DWORD pagesEmitted;
  DWORD pagesDrawn;
  DWORD ditherCx;
  DWORD ditherCy;
  SURFOBJ* lastSurface;
  DWORD bitmapFormat;
  BYTE* pageBits;
  DWORD pageBitsSize;
  BYTE* workBuffer;
  LONG surfaceWidth;
  LONG surfaceHeight;
  LONG workWidth;
  LONG workHeight;
  SHORT paperSize;
  LONG paperWidthPx;
  LONG paperHeightPx;
  LONG printableWidthPx;
  LONG printableHeightPx;
  SHORT printerPaperCode;
  LONG resolutionX;
  LONG resolutionY;
  SHORT printQuality;
  SHORT sourceCode;
  SHORT multipleUp;
  HANDLE hNupStore;
  WCHAR nupStoreName[MAX_PATH];  // wide, like copySpoolName
  DWORD twoUpFit;
  DWORD nupStoreOffset;
  DWORD pageOrder;
  DWORD pageBorder;
  DWORD nupPageCount;
  NupSlot nupSlots[PDEV_NUP_SLOTS];
  double zoom;
  double scalePercent;
  WORD wmDensity;
  WCHAR wmFontName[32];
  SHORT wmSize;
  WORD wmStyle;
  SHORT wmAngle;
  WCHAR wmText[64];
  DWORD wmPositioned;
  LONG wmPosX;
  LONG wmPosY;
  WCHAR wmBitmapPath[MAX_PATH];
  LONG wmBitmapBlend;
  SHORT wmKind;
  DWORD firstPageOnly;
  LONG orientation;
  DWORD imageFlags;
  WORD copies;
  DWORD collate;
  LONG reverseOrder;
  HANDLE hCopySpool;
  DWORD spoolPageIndex;
  DWORD spoolPageSizes[SPOOL_PAGE_SLOTS];
  // Wide, as GetTempFileNameW gives it: the user's temporary folder may have any name.
  WCHAR copySpoolName[MAX_PATH];
  DWORD headerSpooled;
  BYTE posterMode;
  BYTE bandIndex;
  BYTE density;
  WORD mediaType;
  BYTE feedOrient;
  BYTE duplexMode;
  DWORD banding;
  DWORD aborted;
  // 1 once a write of the job took only part of a chunk: the printer's stream is then out of
  // frame, so nothing more of the job is sent.
  DWORD streamBroken;
  DWORD stateFlags;
  BYTE devmodeCopy[DRIVER_DEVMODE_SIZE];
  DWORD tagEnd;
};

// Bytes of one row of a surface of the given format and width.
inline LONG BytesPerRow(DWORD format, LONG width) {
  return format == BMF_1BPP ? width / 8 : format == BMF_24BPP ? width * 3 : width;
}

BOOL RepairPrivateDevmode(DEVMODEW* pdm);
BOOL InitPdevFromDevmode(PDEV* pdev, DEVMODEW* pdm);
BOOL FillGdiInfo(PDEV* pdev, ULONG cjCaps, ULONG* pdevcaps);
BOOL FillDevInfo(PDEV* pdev, ULONG cjDevInfo, DEVINFO* pdi);
PDEV* ValidatePdev(SURFOBJ* pso);
// PRINTER_INFO_2W of a printer in a block of new[], or null.
BYTE* GetPrinterInfo2(HANDLE hPrinter);
// A record of ours with both tags in place.
BOOL IsPdev(const PDEV* pdev);
// The page state EmitPage works on, taken from the device and its printer. The job's spooling
// policy (spoolEnabled, alsoLive) is the caller's to set; what emission advances (pages emitted,
// spool index, a cut stream) goes back to the device with PageSetupToPdev.
void PageSetupFromPdev(const PDEV* pdev, StreamSink* printer, StreamSink* copySpool, PageSetup* page);
void PageSetupToPdev(const PageSetup* page, PDEV* pdev);

// Exports of the DLL.
VX_EXPORT BOOL WINAPI DllEntryPoint(HINSTANCE hinst, DWORD reason, LPVOID reserved);
VX_EXPORT BOOL APIENTRY DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded);
VX_EXPORT void APIENTRY DrvDisableDriver();

DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                              ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                              LPWSTR pwszDeviceName, HANDLE hDriver);
void APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
void APIENTRY DrvDisablePDEV(DHPDEV dhpdev);
HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev);
void APIENTRY DrvDisableSurface(DHPDEV dhpdev);

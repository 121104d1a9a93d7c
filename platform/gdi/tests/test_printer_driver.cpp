// A printer driver for the printer DC host's tests, graphics DLL and interface DLL in one file: it
// records every call GDI and the spooler make, draws on an 8-bit engine bitmap that hooks only
// BitBlt, TextOut and CopyBits (the rest is drawn by the engine), bands when its DEVMODE asks, and
// keeps the last page it was sent.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "win/ddi.h"
#include "win/spooler.h"

namespace {

// The driver's DEVMODE: the public part, then its own flags.
struct TestDevmode {
  DEVMODEW pub;
  DWORD flags;  // 1: band the page in two halves
};
constexpr DWORD kBanding = 1;

struct Pdev {
  LONG width = 0, height = 0;
  bool banding = false;
  HDEV hdev = nullptr;
  HANDLE printer = nullptr;
  HPALETTE palette = nullptr;
  HBITMAP bitmap = nullptr;
  SURFOBJ* so = nullptr;
  LONG bandTop = 0;
  std::vector<BYTE> page;  // the page being assembled from bands
};

std::mutex gMu;
std::vector<std::string> gLog;
std::vector<BYTE> gLastPage;
LONG gLastWidth = 0, gLastHeight = 0;
bool gHoldSend = false, gInSend = false;
std::vector<DWORD> gFilter;  // the events named at DOCUMENTEVENT_QUERYFILTER
bool gFiltering = false;
std::condition_variable gCv;

void Log(std::string s) {
  std::lock_guard<std::mutex> lock(gMu);
  gLog.push_back(std::move(s));
}

Pdev* Of(SURFOBJ* so) { return so ? reinterpret_cast<Pdev*>(so->dhpdev) : nullptr; }

void FillDefaults(TestDevmode* dm) {
  std::memset(dm, 0, sizeof(*dm));
  dm->pub.dmSpecVersion = DM_SPECVERSION;
  dm->pub.dmSize = sizeof(DEVMODEW);
  dm->pub.dmDriverExtra = sizeof(TestDevmode) - sizeof(DEVMODEW);
  dm->pub.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH | DM_COPIES;
  dm->pub.dmPaperWidth = 200;
  dm->pub.dmPaperLength = 100;
  dm->pub.dmCopies = 1;
}

DHPDEV APIENTRY EnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG, HSURF*, ULONG cjCaps, ULONG* caps, ULONG cjDevInfo,
                           DEVINFO* pdi, HDEV, LPWSTR, HANDLE hDriver) {
  TestDevmode dm;
  FillDefaults(&dm);
  if (pdm && pdm->dmSize + pdm->dmDriverExtra >= sizeof(TestDevmode)) std::memcpy(&dm, pdm, sizeof(dm));
  auto* p = new Pdev;
  p->width = dm.pub.dmPaperWidth > 0 ? dm.pub.dmPaperWidth : 200;
  p->height = dm.pub.dmPaperLength > 0 ? dm.pub.dmPaperLength : 100;
  p->banding = (dm.flags & kBanding) != 0;
  p->printer = hDriver;
  Log("EnablePDEV " + std::to_string(p->width) + "x" + std::to_string(p->height));
  GDIINFO gi{};
  gi.ulVersion = GDIINFO_VERSION;
  gi.ulTechnology = DT_RASPRINTER;
  gi.ulHorzRes = static_cast<ULONG>(p->width);
  gi.ulVertRes = static_cast<ULONG>(p->height);
  gi.ulHorzSize = static_cast<ULONG>(p->width * 254 / 1000);
  gi.ulVertSize = static_cast<ULONG>(p->height * 254 / 1000);
  gi.cBitsPixel = 8;
  gi.cPlanes = 1;
  gi.ulLogPixelsX = gi.ulLogPixelsY = 100;
  gi.ulAspectX = gi.ulAspectY = 100;
  gi.ulAspectXY = 141;
  gi.szlPhysSize = SIZEL{p->width + 20, p->height + 40};
  gi.ptlPhysOffset = POINTL{10, 20};
  std::memcpy(caps, &gi, std::min<ULONG>(cjCaps, sizeof(gi)));
  ULONG grays[256];
  for (ULONG i = 0; i < 256; ++i) grays[i] = i * 0x010101u;
  p->palette = EngCreatePalette(PAL_INDEXED, 256, grays, 0, 0, 0);
  DEVINFO di{};
  di.iDitherFormat = BMF_8BPP;
  di.cxDither = di.cyDither = 8;
  di.hpalDefault = p->palette;
  std::memcpy(pdi, &di, std::min<ULONG>(cjDevInfo, sizeof(di)));
  return reinterpret_cast<DHPDEV>(p);
}

void APIENTRY CompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  reinterpret_cast<Pdev*>(dhpdev)->hdev = hdev;
  Log("CompletePDEV");
}

void APIENTRY DisablePDEV(DHPDEV dhpdev) {
  auto* p = reinterpret_cast<Pdev*>(dhpdev);
  Log("DisablePDEV");
  EngDeletePalette(p->palette);
  delete p;
}

HSURF APIENTRY EnableSurface(DHPDEV dhpdev) {
  auto* p = reinterpret_cast<Pdev*>(dhpdev);
  LONG h = p->banding ? p->height / 2 : p->height;
  p->bitmap = EngCreateBitmap(SIZEL{p->width, h}, 0, BMF_8BPP, BMF_TOPDOWN, nullptr);
  HSURF hs = reinterpret_cast<HSURF>(p->bitmap);
  EngAssociateSurface(hs, p->hdev, HOOK_BITBLT | HOOK_TEXTOUT | HOOK_COPYBITS);
  if (p->banding) EngMarkBandingSurface(hs);
  p->so = EngLockSurface(hs);
  RECTL all{0, 0, p->width, h};
  EngEraseSurface(p->so, &all, 255);
  Log(p->banding ? "EnableSurface banding" : "EnableSurface");
  return hs;
}

void APIENTRY DisableSurface(DHPDEV dhpdev) {
  auto* p = reinterpret_cast<Pdev*>(dhpdev);
  Log("DisableSurface");
  EngUnlockSurface(p->so);
  EngDeleteSurface(reinterpret_cast<HSURF>(p->bitmap));
  p->so = nullptr;
  p->bitmap = nullptr;
}

BOOL APIENTRY ResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
  Log("ResetPDEV " + std::to_string(reinterpret_cast<Pdev*>(oldPdev)->width) + "->" +
      std::to_string(reinterpret_cast<Pdev*>(newPdev)->width));
  return TRUE;
}

BOOL APIENTRY StartDoc(SURFOBJ*, LPWSTR name, DWORD job) {
  std::string n;
  for (const WCHAR* c = name; c && *c; ++c) n.push_back(static_cast<char>(*c));
  Log("StartDoc " + n + (job ? " job" : " nojob"));
  return TRUE;
}

BOOL APIENTRY StartPage(SURFOBJ*) {
  Log("StartPage");
  return TRUE;
}

// The bits of the surface rows [0, rows) at page row top.
void Keep(Pdev* p, LONG top, LONG rows) {
  p->page.resize(static_cast<std::size_t>(p->width) * p->height, 255);
  for (LONG y = 0; y < rows && top + y < p->height; ++y)
    std::memcpy(&p->page[static_cast<std::size_t>(top + y) * p->width],
                static_cast<BYTE*>(p->so->pvScan0) + static_cast<std::ptrdiff_t>(y) * p->so->lDelta, p->width);
}

void Publish(Pdev* p) {
  std::unique_lock<std::mutex> lock(gMu);
  gLastPage = p->page;
  gLastWidth = p->width;
  gLastHeight = p->height;
  p->page.clear();
  gInSend = true;
  gCv.notify_all();
  gCv.wait(lock, [] { return !gHoldSend; });
  gInSend = false;
}

void Clear(Pdev* p) {
  RECTL all{0, 0, p->so->sizlBitmap.cx, p->so->sizlBitmap.cy};
  EngEraseSurface(p->so, &all, 255);
}

BOOL APIENTRY SendPage(SURFOBJ* so) {
  Pdev* p = Of(so);
  Log("SendPage");
  Keep(p, 0, p->height);
  Publish(p);
  Clear(p);
  // What the page writes goes to the job.
  char mark[] = "PAGE";
  DWORD written = 0;
  EngWritePrinter(p->printer, mark, 4, &written);
  return TRUE;
}

BOOL APIENTRY EndDoc(SURFOBJ*, FLONG fl) {
  Log("EndDoc " + std::to_string(fl));
  return TRUE;
}

BOOL APIENTRY StartBanding(SURFOBJ* so, POINTL* ptl) {
  Pdev* p = Of(so);
  Log("StartBanding");
  p->bandTop = 0;
  *ptl = POINTL{0, 0};
  return TRUE;
}

BOOL APIENTRY NextBand(SURFOBJ* so, POINTL* ptl) {
  Pdev* p = Of(so);
  Log("NextBand " + std::to_string(p->bandTop));
  Keep(p, p->bandTop, p->so->sizlBitmap.cy);
  Clear(p);
  p->bandTop += p->so->sizlBitmap.cy;
  if (p->bandTop >= p->height) {
    Publish(p);
    *ptl = POINTL{-1, -1};
  } else {
    *ptl = POINTL{0, p->bandTop};
  }
  return TRUE;
}

BOOL APIENTRY QueryPerBandInfo(SURFOBJ* so, PERBANDINFO* pbi) {
  Log("QueryPerBandInfo");
  pbi->bRepeatThisBand = FALSE;
  return TRUE;
}

BOOL APIENTRY BitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* xlo, RECTL* r, POINTL* ps,
                     POINTL* pm, BRUSHOBJ* pbo, POINTL* pb, ROP4 rop) {
  Log("BitBlt");
  return EngBitBlt(trg, src, mask, pco, xlo, r, ps, pm, pbo, pb, rop);
}

BOOL APIENTRY CopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* xlo, RECTL* r, POINTL* ps) {
  Log("CopyBits");
  return EngCopyBits(dst, src, pco, xlo, r, ps);
}

BOOL APIENTRY TextOut(SURFOBJ* so, STROBJ* str, FONTOBJ* fo, CLIPOBJ* pco, RECTL* extra, RECTL* opaque,
                      BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* org, MIX mix) {
  Log("TextOut " + std::to_string(str->cGlyphs));
  return EngTextOut(so, str, fo, pco, extra, opaque, fore, back, org, mix);
}

ULONG APIENTRY Escape(SURFOBJ* so, ULONG esc, ULONG cjIn, PVOID in, ULONG, PVOID) {
  Log("Escape " + std::to_string(esc));
  if (esc == QUERYESCSUPPORT && cjIn == 4) return *static_cast<DWORD*>(in) == PASSTHROUGH ? 1 : 0;
  if (esc == PASSTHROUGH && cjIn > 2) {
    WORD n;
    std::memcpy(&n, in, 2);
    if (n > cjIn - 2) return 0;
    DWORD written = 0;
    return EngWritePrinter(Of(so)->printer, static_cast<BYTE*>(in) + 2, n, &written) && written == n ? n : 0;
  }
  SetLastError(ERROR_INVALID_FUNCTION);
  return 0;
}

// Pure red is dithered by the driver itself, a checkerboard of black and white; other colours are
// left to GDI's nearest gray.
ULONG APIENTRY DitherColor(DHPDEV, ULONG, ULONG rgb, ULONG* cells) {
  if (rgb != 0x0000FF) return DCR_SOLID;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) cells[y * 8 + x] = (x + y) % 2 ? 255 : 0;
  return DCR_DRIVER;
}

template <class F>
DRVFN Fn(ULONG index, F f) {
  return DRVFN{index, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(f))};
}

DRVFN gTable[] = {
    Fn(INDEX_DrvEnablePDEV, EnablePDEV),       Fn(INDEX_DrvCompletePDEV, CompletePDEV),
    Fn(INDEX_DrvDisablePDEV, DisablePDEV),     Fn(INDEX_DrvEnableSurface, EnableSurface),
    Fn(INDEX_DrvDisableSurface, DisableSurface), Fn(INDEX_DrvResetPDEV, ResetPDEV),
    Fn(INDEX_DrvStartDoc, StartDoc),           Fn(INDEX_DrvStartPage, StartPage),
    Fn(INDEX_DrvSendPage, SendPage),           Fn(INDEX_DrvEndDoc, EndDoc),
    Fn(INDEX_DrvStartBanding, StartBanding),   Fn(INDEX_DrvNextBand, NextBand),
    Fn(INDEX_DrvQueryPerBandInfo, QueryPerBandInfo), Fn(INDEX_DrvBitBlt, BitBlt),
    Fn(INDEX_DrvCopyBits, CopyBits),           Fn(INDEX_DrvTextOut, TextOut),
    Fn(INDEX_DrvEscape, Escape),               Fn(INDEX_DrvDitherColor, DitherColor),
};

}  // namespace

// ---- The graphics DLL's exports ------------------------------------------------------------------------

VX_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG version, ULONG cj, DRVENABLEDATA* ded) {
  Log("EnableDriver");
  if (cj < sizeof(DRVENABLEDATA)) return FALSE;
  ded->iDriverVersion = DDI_DRIVER_VERSION_NT5;
  ded->c = sizeof(gTable) / sizeof(gTable[0]);
  ded->pdrvfn = gTable;
  return TRUE;
}

VX_EXPORT void APIENTRY DrvDisableDriver() { Log("DisableDriver"); }

// ---- The interface DLL's exports ----------------------------------------------------------------------

VX_EXPORT LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  auto* dph = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam);
  if (info || !dph) return -1;
  if (dph->fMode == 0 || !dph->pdmOut) return sizeof(TestDevmode);
  if (dph->cbOut < sizeof(TestDevmode)) return -1;
  TestDevmode dm;
  FillDefaults(&dm);
  if (const DEVMODEW* in = dph->pdmIn) {
    if (in->dmSize + in->dmDriverExtra >= sizeof(TestDevmode)) dm.flags = reinterpret_cast<const TestDevmode*>(in)->flags;
    if (in->dmFields & DM_PAPERWIDTH) dm.pub.dmPaperWidth = in->dmPaperWidth;
    if (in->dmFields & DM_PAPERLENGTH) dm.pub.dmPaperLength = in->dmPaperLength;
    if (in->dmFields & DM_COPIES) dm.pub.dmCopies = in->dmCopies;
  }
  std::memcpy(dph->pdmOut, &dm, sizeof(dm));
  return IDOK;
}

VX_EXPORT INT WINAPI DrvDocumentEvent(HANDLE, HDC, INT event, ULONG, PVOID, ULONG cbOut, PVOID pvOut) {
  if (event == DOCUMENTEVENT_QUERYFILTER) {
    std::lock_guard<std::mutex> lock(gMu);
    auto* f = static_cast<DOCEVENT_FILTER*>(pvOut);
    if (!gFiltering || !f || cbOut < sizeof(DOCEVENT_FILTER)) return DOCUMENTEVENT_UNSUPPORTED;
    f->cElementsNeeded = static_cast<UINT>(gFilter.size());
    f->cElementsReturned = static_cast<UINT>(std::min<std::size_t>(gFilter.size(), f->cElementsAllocated));
    for (UINT i = 0; i < f->cElementsReturned; ++i) f->aDocEventCall[i] = gFilter[i];
    return DOCUMENTEVENT_SUCCESS;
  }
  Log("Event " + std::to_string(event));
  return DOCUMENTEVENT_SUCCESS;
}

// The events the DLL names when asked for its filter; none asked: it answers that it has no filter.
VX_EXPORT void GdiTestSetFilter(const std::vector<DWORD>* events) {
  std::lock_guard<std::mutex> lock(gMu);
  gFiltering = events != nullptr;
  gFilter = events ? *events : std::vector<DWORD>{};
}

// ---- For the tests -----------------------------------------------------------------------------------------

VX_EXPORT void GdiTestTake(std::vector<std::string>* log) {
  std::lock_guard<std::mutex> lock(gMu);
  log->swap(gLog);
  gLog.clear();
}

VX_EXPORT void GdiTestLastPage(std::vector<BYTE>* page, LONG* width, LONG* height) {
  std::lock_guard<std::mutex> lock(gMu);
  *page = gLastPage;
  *width = gLastWidth;
  *height = gLastHeight;
}

// While held, a sent page waits inside DrvSendPage (or the last DrvNextBand) until released.
VX_EXPORT void GdiTestHoldSend(bool hold) {
  std::lock_guard<std::mutex> lock(gMu);
  gHoldSend = hold;
  gCv.notify_all();
}

VX_EXPORT void GdiTestWaitInSend() {
  std::unique_lock<std::mutex> lock(gMu);
  gCv.wait(lock, [] { return gInSend; });
}

// Surfaces, palettes, devices, engine memory and the printer calls of the engine.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>

#include "platform/gdi/engine.h"

namespace eng {
namespace {

std::mutex gHandleMutex;
std::map<const void*, std::shared_ptr<Palette>> gPalettes;
std::map<const void*, std::shared_ptr<Device>> gDevices;
// Surfaces by handle and by their SURFOBJ (the same object).
std::map<const void*, std::unique_ptr<Surface>> gSurfaces;
std::atomic<ULONG> gUniq{1};

// Set by the printer DC host while drivers of other DCs may be writing.
std::atomic<const PrinterLink*> gLink{nullptr};

// Handles are addresses of objects of ours; a number nobody else can have.
template <class H, class T>
H HandleOf(T* p) {
  return reinterpret_cast<H>(p);
}

}  // namespace

int BitsPerPixel(ULONG iFormat) {
  switch (iFormat) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

std::size_t AlignedStride(LONG cx, ULONG iFormat) {
  int bpp = BitsPerPixel(iFormat);
  if (cx <= 0 || bpp == 0) return 0;
  std::uint64_t bits = static_cast<std::uint64_t>(cx) * static_cast<std::uint64_t>(bpp);
  std::uint64_t bytes = ((bits + 31) / 32) * 4;
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<LONG>::max())) return 0;
  return static_cast<std::size_t>(bytes);
}

// ---- Palettes ------------------------------------------------------------------------------------

std::shared_ptr<Palette> Palette::Indexed(std::vector<ULONG> colors) {
  auto p = std::make_shared<Palette>();
  p->mode = PAL_INDEXED;
  p->entries = std::move(colors);
  p->Finish();
  return p;
}
std::shared_ptr<Palette> Palette::Rgb() {
  return Bitfields(0x0000FF, 0x00FF00, 0xFF0000);
}
std::shared_ptr<Palette> Palette::Bgr() {
  return Bitfields(0xFF0000, 0x00FF00, 0x0000FF);
}
std::shared_ptr<Palette> Palette::Bitfields(ULONG r, ULONG g, ULONG b) {
  auto p = std::make_shared<Palette>();
  p->mode = PAL_BITFIELDS;
  p->red = r;
  p->green = g;
  p->blue = b;
  p->Finish();
  return p;
}
std::shared_ptr<Palette> Palette::GrayRamp() {
  std::vector<ULONG> c(256);
  for (ULONG i = 0; i < 256; ++i) c[i] = i | (i << 8) | (i << 16);
  return Indexed(std::move(c));
}
std::shared_ptr<Palette> Palette::Mono() { return Indexed({0x000000, 0xFFFFFF}); }

std::shared_ptr<Palette> Palette::DefaultFor(ULONG iFormat) {
  switch (iFormat) {
    case BMF_1BPP: return Mono();
    case BMF_4BPP: {
      std::vector<ULONG> c(16);
      for (ULONG i = 0; i < 16; ++i) c[i] = (i * 17) * 0x010101u;
      return Indexed(std::move(c));
    }
    case BMF_8BPP: return GrayRamp();
    case BMF_16BPP: return Bitfields(0x7C00, 0x03E0, 0x001F);
    default: return Bgr();
  }
}

void Palette::Finish() {
  gray_ = false;
  if (mode == PAL_INDEXED && entries.size() == 256) {
    gray_ = true;
    for (ULONG i = 0; i < 256 && gray_; ++i) gray_ = (entries[i] & 0xFFFFFF) == (i * 0x010101u);
  }
  if (mode == PAL_BITFIELDS) {
    ULONG masks[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) {
      ULONG m = masks[c];
      int s = 0, n = 0;
      if (m) {
        while (!(m & 1)) { m >>= 1; ++s; }
        while (m & 1) { m >>= 1; ++n; }
      }
      shift_[c] = s;
      bits_[c] = n;
    }
  }
}

ULONG Palette::ToRgb(ULONG value) const {
  if (mode == PAL_INDEXED) {
    if (entries.empty()) return 0;
    return entries[value < entries.size() ? value : entries.size() - 1] & 0xFFFFFF;
  }
  ULONG masks[3] = {red, green, blue};
  ULONG out = 0;
  for (int c = 0; c < 3; ++c) {
    if (!bits_[c]) continue;
    ULONG v = (value & masks[c]) >> shift_[c];
    ULONG max = (bits_[c] >= 32) ? 0xFFFFFFFFu : ((1u << bits_[c]) - 1);
    ULONG v8 = bits_[c] >= 8 ? (v >> (bits_[c] - 8)) : (v * 255 + max / 2) / max;
    out |= (v8 & 0xFF) << (8 * c);
  }
  return out;
}

ULONG Palette::FromRgb(ULONG rgb) const {
  int r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  if (mode == PAL_INDEXED) {
    if (gray_) return static_cast<ULONG>((r + g + b + 1) / 3);
    ULONG best = 0;
    long bestD = std::numeric_limits<long>::max();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      int er = entries[i] & 0xFF, eg = (entries[i] >> 8) & 0xFF, eb = (entries[i] >> 16) & 0xFF;
      long d = long(r - er) * (r - er) + long(g - eg) * (g - eg) + long(b - eb) * (b - eb);
      if (d < bestD) {
        bestD = d;
        best = static_cast<ULONG>(i);
        if (d == 0) break;
      }
    }
    return best;
  }
  ULONG masks[3] = {red, green, blue};
  int ch[3] = {r, g, b};
  ULONG out = 0;
  for (int c = 0; c < 3; ++c) {
    if (!bits_[c]) continue;
    ULONG v = bits_[c] >= 8 ? (static_cast<ULONG>(ch[c]) << (bits_[c] - 8))
                            : (static_cast<ULONG>(ch[c]) >> (8 - bits_[c]));
    out |= (v << shift_[c]) & masks[c];
  }
  return out;
}

std::shared_ptr<Palette> PaletteFromHandle(HPALETTE hpal) {
  std::lock_guard<std::mutex> lock(gHandleMutex);
  auto it = gPalettes.find(hpal);
  return it == gPalettes.end() ? nullptr : it->second;
}

// ---- Devices ---------------------------------------------------------------------------------------

PFN Device::Find(ULONG index) const {
  for (const DRVFN& f : functions)
    if (f.iFunc == index) return f.pfn;
  return nullptr;
}

HDEV CreateDevice(const DRVENABLEDATA& table, HANDLE hPrinter) {
  auto dev = std::make_shared<Device>();
  if (table.pdrvfn && table.c) dev->functions.assign(table.pdrvfn, table.pdrvfn + table.c);
  dev->hPrinter = hPrinter;
  std::lock_guard<std::mutex> lock(gHandleMutex);
  HDEV h = HandleOf<HDEV>(dev.get());
  gDevices[h] = std::move(dev);
  return h;
}

std::shared_ptr<Device> FindDevice(HDEV hdev) {
  std::lock_guard<std::mutex> lock(gHandleMutex);
  auto it = gDevices.find(hdev);
  return it == gDevices.end() ? nullptr : it->second;
}

BOOL SetDevicePdev(HDEV hdev, DHPDEV dhpdev, HPALETTE hpalDefault) {
  auto dev = FindDevice(hdev);
  if (!dev) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  dev->dhpdev = dhpdev;
  if (hpalDefault) dev->palette = PaletteFromHandle(hpalDefault);
  return TRUE;
}

void SetDeviceAborted(HDEV hdev, bool aborted) {
  if (auto dev = FindDevice(hdev)) dev->aborted = aborted;
}

void DeleteDevice(HDEV hdev) {
  std::lock_guard<std::mutex> lock(gHandleMutex);
  gDevices.erase(hdev);
}

// ---- Surfaces --------------------------------------------------------------------------------------

Surface* SurfaceFromObj(const SURFOBJ* pso) {
  if (!pso) return nullptr;
  std::lock_guard<std::mutex> lock(gHandleMutex);
  auto it = gSurfaces.find(pso);
  return it == gSurfaces.end() ? nullptr : it->second.get();
}

Surface* SurfaceFromHandle(HSURF hsurf) { return SurfaceFromObj(reinterpret_cast<SURFOBJ*>(hsurf)); }

std::shared_ptr<Palette> SurfacePalette(const SURFOBJ* pso) {
  Surface* s = SurfaceFromObj(pso);
  if (s && s->palette) return s->palette;
  return Palette::DefaultFor(pso ? pso->iBitmapFormat : BMF_8BPP);
}

void SetSurfacePalette(HSURF hsurf, std::shared_ptr<Palette> palette) {
  if (Surface* s = SurfaceFromHandle(hsurf)) s->palette = std::move(palette);
}

void SetPrinterLink(const PrinterLink* link) { gLink.store(link); }

}  // namespace eng

using namespace eng;

extern "C" {

HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  int bpp = BitsPerPixel(iFormat);
  if (sizl.cx <= 0 || sizl.cy <= 0 || bpp == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::size_t minRow = (static_cast<std::uint64_t>(sizl.cx) * bpp + 7) / 8;
  std::size_t stride;
  if (pvBits) {
    // Caller's bits: its stride, which must hold a row.
    if (lWidth <= 0 || static_cast<std::size_t>(lWidth) < minRow) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    stride = static_cast<std::size_t>(lWidth);
  } else {
    stride = AlignedStride(sizl.cx, iFormat);
  }
  std::uint64_t total = static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(sizl.cy);
  if (stride == 0 || total > 0xFFFFFFFFull) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto s = std::make_unique<Surface>();
  std::uint8_t* bits = static_cast<std::uint8_t*>(pvBits);
  if (!bits) {
    s->owned.reset(new (std::nothrow) std::uint8_t[total]);
    if (!s->owned) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (!(fl & BMF_NOZEROINIT)) std::memset(s->owned.get(), 0, total);
    bits = s->owned.get();
  }
  SURFOBJ& so = s->so;
  so.sizlBitmap = sizl;
  so.cjBits = static_cast<ULONG>(total);
  so.pvBits = bits;
  if (fl & BMF_TOPDOWN) {
    so.pvScan0 = bits;
    so.lDelta = static_cast<LONG>(stride);
  } else {
    so.pvScan0 = bits + (static_cast<std::size_t>(sizl.cy) - 1) * stride;
    so.lDelta = -static_cast<LONG>(stride);
  }
  so.iUniq = gUniq++;
  so.iBitmapFormat = iFormat;
  so.iType = STYPE_BITMAP;
  so.fjBitmap = static_cast<USHORT>(fl & (BMF_TOPDOWN | BMF_DONTCACHE | BMF_USERMEM | BMF_NOTSYSMEM));
  std::lock_guard<std::mutex> lock(gHandleMutex);
  SURFOBJ* key = &s->so;
  so.hsurf = reinterpret_cast<HSURF>(key);
  s->original = so;
  gSurfaces[key] = std::move(s);
  return reinterpret_cast<HBITMAP>(key);
}

HSURF APIENTRY EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (sizl.cx <= 0 || sizl.cy <= 0 || BitsPerPixel(iFormatCompat) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto s = std::make_unique<Surface>();
  s->so.dhsurf = dhsurf;
  s->so.sizlBitmap = sizl;
  s->so.iBitmapFormat = iFormatCompat;
  s->so.iType = STYPE_DEVICE;
  s->so.iUniq = gUniq++;
  std::lock_guard<std::mutex> lock(gHandleMutex);
  SURFOBJ* key = &s->so;
  s->so.hsurf = reinterpret_cast<HSURF>(key);
  s->original = s->so;
  gSurfaces[key] = std::move(s);
  return reinterpret_cast<HSURF>(key);
}

BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  Surface* s = SurfaceFromHandle(hsurf);
  auto dev = FindDevice(hdev);
  if (!s || !dev) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (flHooks & ~static_cast<FLONG>(HOOK_FLAGS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  s->so.hdev = hdev;
  s->so.dhpdev = dev->dhpdev;
  s->hooks = flHooks;
  if (dev->palette) s->palette = dev->palette;
  return TRUE;
}

BOOL APIENTRY EngMarkBandingSurface(HSURF hsurf) {
  Surface* s = SurfaceFromHandle(hsurf);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  s->banding = true;
  return TRUE;
}

SURFOBJ* APIENTRY EngLockSurface(HSURF hsurf) {
  Surface* s = SurfaceFromHandle(hsurf);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++s->locks;
  return &s->so;
}

void APIENTRY EngUnlockSurface(SURFOBJ* pso) {
  if (Surface* s = SurfaceFromObj(pso))
    if (s->locks > 0) --s->locks;
}

BOOL APIENTRY EngDeleteSurface(HSURF hsurf) {
  std::lock_guard<std::mutex> lock(gHandleMutex);
  auto it = gSurfaces.find(hsurf);
  if (it == gSurfaces.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  gSurfaces.erase(it);
  return TRUE;
}

HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                                   FLONG flGreen, FLONG flBlue) {
  std::shared_ptr<Palette> p;
  switch (iMode) {
    case PAL_INDEXED:
      if (cColors == 0 || cColors > 65536 || !pulColors) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      p = Palette::Indexed(std::vector<ULONG>(pulColors, pulColors + cColors));
      break;
    case PAL_RGB: p = Palette::Rgb(); break;
    case PAL_BGR: p = Palette::Bgr(); break;
    case PAL_BITFIELDS:
      if (!flRed || !flGreen || !flBlue || (flRed & flGreen) || (flRed & flBlue) || (flGreen & flBlue)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      p = Palette::Bitfields(flRed, flGreen, flBlue);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  std::lock_guard<std::mutex> lock(gHandleMutex);
  HPALETTE h = reinterpret_cast<HPALETTE>(p.get());
  gPalettes[h] = std::move(p);
  return h;
}

BOOL APIENTRY EngDeletePalette(HPALETTE hpal) {
  std::lock_guard<std::mutex> lock(gHandleMutex);
  if (!gPalettes.erase(hpal)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

PVOID APIENTRY EngAllocMem(ULONG Flags, ULONG MemSize, ULONG Tag) {
  if (MemSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* p = (Flags & FL_ZERO_MEMORY) ? std::calloc(1, MemSize) : std::malloc(MemSize);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

void APIENTRY EngFreeMem(PVOID Mem) { std::free(Mem); }

BOOL APIENTRY EngCheckAbort(SURFOBJ* pso) {
  if (!pso) return FALSE;
  auto dev = FindDevice(pso->hdev);
  if (!dev) return FALSE;
  if (dev->aborted) return TRUE;
  const PrinterLink* link = gLink.load();
  if (link && link->aborted && link->aborted(dev->hPrinter)) {
    dev->aborted = true;
    return TRUE;
  }
  return FALSE;
}

BOOL APIENTRY EngWritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  if (pcWritten) *pcWritten = 0;
  const PrinterLink* link = gLink.load();
  if (!link || !link->write) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!pBuf && cbBuf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD written = 0;
  BOOL ok = link->write(hPrinter, pBuf, cbBuf, &written);
  if (pcWritten) *pcWritten = written;
  return ok;
}

DWORD APIENTRY EngGetPrinterData(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData,
                                 DWORD nSize, LPDWORD pcbNeeded) {
  const PrinterLink* link = gLink.load();
  if (!link || !link->getData) return ERROR_INVALID_HANDLE;
  return link->getData(hPrinter, pValueName, pType, pData, nSize, pcbNeeded);
}

DWORD APIENTRY EngSetPrinterData(HANDLE hPrinter, LPWSTR pType, DWORD dwType, LPBYTE lpbPrinterData,
                                 DWORD cjPrinterData) {
  const PrinterLink* link = gLink.load();
  if (!link || !link->setData) return ERROR_INVALID_HANDLE;
  return link->setData(hPrinter, pType, dwType, lpbPrinterData, cjPrinterData);
}

}  // extern "C"

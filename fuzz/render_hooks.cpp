// The renderer's entry points that take bytes from an application: DrvEscape with any escape and
// input, and pattern brushes of any size and format realized by the driver and used in its fast
// PATCOPY fill with any rectangle and brush origin. Nothing may read past the input or the
// pattern, write outside the page, crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gdi/engine.h"
#include "render/hooks.h"
#include "render/job.h"
#include "render/locks.h"
#include "render/pdev.h"
#include "shared/devmode.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

BOOL Discard(HANDLE, const void*, DWORD size, DWORD* written) {
  *written = size;
  return TRUE;
}
DWORD NoData(HANDLE, LPCWSTR, DWORD*, BYTE*, DWORD, DWORD*) { return ERROR_FILE_NOT_FOUND; }
DWORD NoSet(HANDLE, LPCWSTR, DWORD, const BYTE*, DWORD) { return ERROR_ACCESS_DENIED; }
BOOL NotAborted(HANDLE) { return FALSE; }
const eng::PrinterLink kLink{Discard, NoData, NoSet, NotAborted};

HANDLE const kPrinter = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7001));
SURFOBJ* gSurface = nullptr;
PDEV* gPdev = nullptr;

class Input {
 public:
  Input(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  uint8_t U8() { return i_ < n_ ? d_[i_++] : 0; }
  int16_t I16() { return static_cast<int16_t>(U8() | (U8() << 8)); }
  const uint8_t* Rest(size_t* n) {
    *n = n_ - (i_ < n_ ? i_ : n_);
    return d_ + (i_ < n_ ? i_ : n_);
  }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t i_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  eng::SetPrinterLink(&kLink);
  DRVENABLEDATA ded{};
  Check(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof(ded), &ded) == TRUE);
  HDEV hdev = eng::CreateDevice(ded, kPrinter);
  static DriverDevmode dm;
  std::memset(&dm, 0, sizeof(dm));
  dm.Public.dmSize = sizeof(DEVMODEW);
  dm.Public.dmDriverExtra = PRIVATE_DEVMODE_SIZE;
  dm.Public.dmOrientation = DMORIENT_PORTRAIT;
  dm.Public.dmPaperSize = 300;  // the smallest custom paper
  dm.Public.dmCopies = 1;
  dm.Public.dmPrintQuality = 600;
  dm.Private.MultipleUp = 1;
  dm.Private.ZoomPercent = 100;
  GDIINFO gi{};
  DEVINFO di{};
  DHPDEV dhpdev = DrvEnablePDEV(&dm.Public, nullptr, 0, nullptr, sizeof(gi), reinterpret_cast<ULONG*>(&gi),
                                sizeof(di), &di, hdev, nullptr, kPrinter);
  Check(dhpdev != nullptr);
  Check(eng::SetDevicePdev(hdev, dhpdev, di.hpalDefault) == TRUE);
  DrvCompletePDEV(dhpdev, hdev);
  HSURF hsurf = DrvEnableSurface(dhpdev);
  Check(hsurf != nullptr);
  gSurface = EngLockSurface(hsurf);
  gPdev = reinterpret_cast<PDEV*>(dhpdev);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t what = in.U8();
  if (what < 128) {
    static const ULONG kEscapes[] = {QUERYESCSUPPORT, SETCOPYCOUNT, PASSTHROUGH, POSTSCRIPT_PASSTHROUGH, 0};
    const ULONG escape = kEscapes[what % 5];
    size_t n = 0;
    const uint8_t* rest = in.Rest(&n);
    // The escape gets exactly the input's bytes, in a block of their own.
    std::vector<uint8_t> copy(rest, rest + n);
    const ULONG cj = static_cast<ULONG>(n);
    const ULONG r = DrvEscape(gSurface, escape, cj, copy.empty() ? nullptr : copy.data(), 0, nullptr);
    if (escape == PASSTHROUGH) Check(r <= (cj >= 2 ? cj - 2 : 0));
    return 0;
  }
  // A pattern brush: 8 pixels wide (other widths are refused), 1 to 64 rows, 1 or 8 bits.
  const bool eightBit = what & 1;
  const LONG width = (what & 2) ? 8 : 1 + in.U8() % 16;
  const LONG height = 1 + in.U8() % 64;
  const FLONG fl = (what & 4) ? BMF_TOPDOWN : 0;
  HBITMAP hbm = EngCreateBitmap(SIZEL{width, height}, 0, eightBit ? BMF_8BPP : BMF_1BPP, fl, nullptr);
  Check(hbm != nullptr);
  SURFOBJ* pat = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  const LONG rowBytes = pat->lDelta < 0 ? -pat->lDelta : pat->lDelta;
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < rowBytes; ++x)
      static_cast<uint8_t*>(pat->pvScan0)[static_cast<ptrdiff_t>(y) * pat->lDelta + x] = in.U8();
  std::vector<ULONG> colors;
  const int entries = eightBit ? 256 : 2;
  for (int i = 0; i < entries; ++i) colors.push_back(i < 4 ? static_cast<ULONG>(in.U8()) * 0x010101u : 0x808080u);
  auto brush = eng::Brush::Pattern(pat, eng::Palette::Indexed(colors), eng::Palette::GrayRamp());
  Check(brush != nullptr);
  brush->target = gSurface;
  LONG pw = gPdev->printableWidthPx, ph = gPdev->printableHeightPx;
  RECTL rect{in.I16() % (pw + 64), in.I16() % (ph + 64), 0, 0};
  rect.right = rect.left + in.U8() * 4;
  rect.bottom = rect.top + in.U8() * 4;
  POINTL origin{in.I16(), in.I16()};
  auto clip = std::make_unique<eng::Clip>();
  clip->SetTrivial(rect);
  DrvBitBlt(gSurface, nullptr, nullptr, clip.get(), nullptr, &rect, nullptr, nullptr, brush.get(), &origin, 0xF0F0);
  brush.reset();
  EngUnlockSurface(pat);
  EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
  return 0;
}

// One-page jobs of an A4 page at 600 dpi through the renderer's job entry points (DrvStartPage,
// DrvSendPage, DrvEndDoc), written to a spooler that discards the bytes: plain, three collated
// copies, reverse order and manual duplex. The spooled jobs show what the copy spool and its replay
// add to a page that is screened and encoded once, whatever the number of copies.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "platform/gdi/engine.h"
#include "render/hooks.h"
#include "render/job.h"
#include "render/pdev.h"
#include "shared/devmode.h"

namespace {

namespace fs = std::filesystem;

unsigned long long gBytes = 0;
BOOL Discard(HANDLE, const void*, DWORD size, DWORD* written) {
  gBytes += size;
  *written = size;
  return TRUE;
}
DWORD NoData(HANDLE, LPCWSTR, DWORD*, BYTE*, DWORD, DWORD*) { return ERROR_FILE_NOT_FOUND; }
DWORD NoSet(HANDLE, LPCWSTR, DWORD, const BYTE*, DWORD) { return ERROR_ACCESS_DENIED; }
BOOL NotAborted(HANDLE) { return FALSE; }
const eng::PrinterLink kLink{Discard, NoData, NoSet, NotAborted};
HANDLE const kPrinter = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7001));

// A machine of its own for the spool files, removed at the end of the program.
struct BenchMachine {
  BenchMachine() {
    std::random_device rd;
    root = fs::temp_directory_path() / ("vxbench-" + std::to_string(rd()));
    fs::create_directories(root);
    plat::CreateMachine(root);
    plat::UseMachine(root);
  }
  ~BenchMachine() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

// Lines of "text": dark strokes in short runs on white, like a printed page of words.
std::vector<BYTE> TextPage(LONG w, LONG h) {
  std::vector<BYTE> page(static_cast<size_t>(w) * h, 255);
  std::mt19937 rng(7);
  for (LONG line = 300; line + 60 < h - 300; line += 100)
    for (LONG x = 300; x < w - 300;) {
      const LONG word = 40 + static_cast<LONG>(rng() % 160);
      for (LONG y = line; y < line + 60; ++y)
        for (LONG i = x; i < x + word && i < w - 300; ++i)
          if ((rng() & 3) != 0) page[static_cast<size_t>(y) * w + i] = static_cast<BYTE>(rng() % 96);
      x += word + 30;
    }
  return page;
}

void BM_OnePageJob(benchmark::State& state) {
  static BenchMachine machine;
  eng::SetPrinterLink(&kLink);
  DRVENABLEDATA ded{};
  DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof(ded), &ded);
  HDEV hdev = eng::CreateDevice(ded, kPrinter);
  DriverDevmode dm;
  std::memset(&dm, 0, sizeof(dm));
  dm.Public.dmSize = sizeof(DEVMODEW);
  dm.Public.dmDriverExtra = PRIVATE_DEVMODE_SIZE;
  dm.Public.dmOrientation = DMORIENT_PORTRAIT;
  dm.Public.dmPaperSize = DMPAPER_A4;
  dm.Public.dmCopies = 1;
  dm.Public.dmPrintQuality = 600;
  dm.Public.dmDuplex = DMDUP_SIMPLEX;
  dm.Private.MultipleUp = 1;
  dm.Private.ZoomPercent = 100;
  dm.Private.Thickness = 1;
  switch (state.range(0)) {
    case 1: dm.Public.dmCopies = 3; dm.Public.dmCollate = DMCOLLATE_TRUE; break;
    case 2: dm.Private.ReverseOrder = 1; break;
    case 3: dm.Public.dmDuplex = DMDUP_HORIZONTAL; break;
    default: break;
  }
  GDIINFO gi{};
  DEVINFO di{};
  DHPDEV dhpdev = DrvEnablePDEV(&dm.Public, nullptr, 0, nullptr, sizeof(gi), reinterpret_cast<ULONG*>(&gi),
                                sizeof(di), &di, hdev, nullptr, kPrinter);
  eng::SetDevicePdev(hdev, dhpdev, di.hpalDefault);
  DrvCompletePDEV(dhpdev, hdev);
  HSURF hsurf = DrvEnableSurface(dhpdev);
  SURFOBJ* so = EngLockSurface(hsurf);
  PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
  const auto page = TextPage(pdev->printableWidthPx, pdev->printableHeightPx);
  gBytes = 0;
  for (auto _ : state) {
    std::memcpy(pdev->pageBits, page.data(), page.size());
    if (!DrvStartPage(so) || !DrvSendPage(so) || !DrvEndDoc(so, 0)) state.SkipWithError("the job failed");
  }
  state.counters["bytes_per_job"] = benchmark::Counter(static_cast<double>(gBytes) / state.iterations());
  EngUnlockSurface(so);
  DrvDisableSurface(dhpdev);
  DrvDisablePDEV(dhpdev);
  eng::DeleteDevice(hdev);
  eng::SetPrinterLink(nullptr);
}
// 0 plain, 1 three collated copies, 2 reverse order, 3 manual duplex (with its white filler page).
BENCHMARK(BM_OnePageJob)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

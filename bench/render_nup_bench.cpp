// N-up and watermark steps on A4 at 600 dpi: storing the four logical pages of a 4-up sheet in the
// store file, composing the sheet from the store, and blending a .bmp watermark into a page, each
// against a memcpy of the same bytes (the memory limit).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "render/job.h"
#include "render/nup.h"
#include "render/pdev.h"
#include "render/watermark.h"
#include "shared/devmode.h"
#include "win/kernel.h"

namespace {

namespace fs = std::filesystem;

struct BenchMachine {
  BenchMachine() {
    std::random_device rd;
    root = fs::temp_directory_path() / ("vxbench-nup-" + std::to_string(rd()));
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

BenchMachine& Machine() {
  static BenchMachine m;
  return m;
}

std::unique_ptr<DriverDevmode> A4(SHORT multipleUp) {
  auto dm = std::make_unique<DriverDevmode>();
  std::memset(dm.get(), 0, sizeof(*dm));
  DEVMODEW& p = dm->Public;
  p.dmSpecVersion = DM_SPECVERSION;
  p.dmDriverVersion = DRIVER_DM_VERSION;
  p.dmSize = sizeof(DEVMODEW);
  p.dmDriverExtra = PRIVATE_DEVMODE_SIZE;
  p.dmOrientation = DMORIENT_PORTRAIT;
  p.dmPaperSize = DMPAPER_A4;
  p.dmScale = 100;
  p.dmCopies = 1;
  p.dmPrintQuality = 600;
  p.dmYResolution = 600;
  dm->Private.MultipleUp = multipleUp;
  dm->Private.PageOrder = 2;
  dm->Private.ZoomPercent = 100;
  dm->Private.FeedOrient = 1;
  return dm;
}

// A device record with its page and sheet buffers, outside any GDI.
struct Device {
  explicit Device(DriverDevmode* dm) {
    pdev = std::make_unique<PDEV>();
    InitPdevFromDevmode(pdev.get(), &dm->Public);
    const size_t page = static_cast<size_t>(pdev->printableWidthPx) * pdev->printableHeightPx;
    pageBits.assign(page, 255);
    pdev->pageBits = pageBits.data();
    pdev->pageBitsSize = static_cast<DWORD>(page);
    sheet.assign(static_cast<size_t>(pdev->workWidth) * pdev->workHeight, 255);
    pdev->workBuffer = IsNupDevice(pdev.get()) ? sheet.data() : pageBits.data();
  }
  ~Device() { CloseJobFiles(pdev.get()); }
  std::unique_ptr<PDEV> pdev;
  std::vector<BYTE> pageBits, sheet;
};

void FillText(std::vector<BYTE>& page, LONG w, LONG h) {
  std::mt19937 rng(7);
  for (LONG line = 100; line + 30 < h - 100; line += 50)
    for (LONG x = 100; x < w - 100; x += 20)
      if (rng() % 3)
        for (LONG y = line; y < line + 30; ++y) std::memset(&page[static_cast<size_t>(y) * w + x], 0, 12);
}

void BM_Memcpy4UpSheet(benchmark::State& state) {
  Machine();
  auto dm = A4(4);
  Device dev(dm.get());
  std::vector<BYTE> copy(dev.sheet.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), dev.sheet.data(), dev.sheet.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(dev.sheet.size()));
}
BENCHMARK(BM_Memcpy4UpSheet)->Unit(benchmark::kMillisecond);

void BM_Store4UpPages(benchmark::State& state) {
  Machine();
  auto dm = A4(4);
  Device dev(dm.get());
  OpenNupStoreFile(dev.pdev.get());
  FillText(dev.pageBits, dev.pdev->printableWidthPx, dev.pdev->printableHeightPx);
  for (auto _ : state) {
    for (int k = 0; k < 4; ++k)
      if (!StoreNupPage(dev.pdev.get())) state.SkipWithError("store");
    EmptyNupStore(dev.pdev.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * dev.pdev->pageBitsSize);
}
BENCHMARK(BM_Store4UpPages)->Unit(benchmark::kMillisecond);

void BM_Compose4UpSheet(benchmark::State& state) {
  Machine();
  auto dm = A4(4);
  Device dev(dm.get());
  OpenNupStoreFile(dev.pdev.get());
  FillText(dev.pageBits, dev.pdev->printableWidthPx, dev.pdev->printableHeightPx);
  for (int k = 0; k < 4; ++k) StoreNupPage(dev.pdev.get());
  for (auto _ : state)
    if (!ComposeNupSheet(dev.pdev.get())) state.SkipWithError("compose");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(dev.sheet.size()));
}
BENCHMARK(BM_Compose4UpSheet)->Unit(benchmark::kMillisecond);

void BM_BlendBitmapWatermark(benchmark::State& state) {
  Machine();
  // A 600 x 400 picture stretched over the page.
  const LONG w = 600, h = 400, stride = w * 3;
  std::vector<BYTE> file(54 + static_cast<size_t>(stride) * h, 0);
  auto put32 = [&](size_t at, DWORD v) { std::memcpy(&file[at], &v, 4); };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<DWORD>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  file[26] = 1;
  file[28] = 24;
  for (size_t i = 54; i < file.size(); ++i) file[i] = static_cast<BYTE>(i * 7);
  HANDLE f = CreateFileW(u"C:\\mark.bmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD done = 0;
  WriteFile(f, file.data(), static_cast<DWORD>(file.size()), &done, nullptr);
  CloseHandle(f);
  auto dm = A4(1);
  dm->Private.WatermarkData.Kind = 2;
  std::memcpy(dm->Private.WatermarkData.FileName, u"C:\\mark.bmp", sizeof(u"C:\\mark.bmp"));
  dm->Private.WatermarkData.Transparent = static_cast<SHORT>(state.range(0));
  Device dev(dm.get());
  FillText(dev.pageBits, dev.pdev->printableWidthPx, dev.pdev->printableHeightPx);
  for (auto _ : state)
    if (!BlendWatermark(dev.pdev.get())) state.SkipWithError("blend");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * dev.pdev->pageBitsSize);
}
BENCHMARK(BM_BlendBitmapWatermark)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// StretchDIBits of a full 600 dpi A4 page of 8-bit gray into an 8-bit DIB section, beside a plain
// copy of the same bytes: the application call must reach the engine's row stretch.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "win/gdi.h"

namespace {

constexpr LONG kWidth = 4960, kHeight = 7016;  // A4 at 600 dpi (rows already DWORD multiples)

struct GrayInfo {
  BITMAPINFOHEADER h;
  RGBQUAD colors[256];
};

GrayInfo Gray(LONG w, LONG h) {
  GrayInfo info{};
  info.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, h, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
  for (int i = 0; i < 256; ++i) info.colors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  return info;
}

void StretchDib(benchmark::State& state, LONG srcW, LONG srcH) {
  GrayInfo page = Gray(kWidth, -kHeight);
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&page), DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bm);
  GrayInfo src = Gray(srcW, -srcH);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(srcW) * srcH);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  SetStretchBltMode(dc, COLORONCOLOR);
  for (auto _ : state) {
    StretchDIBits(dc, 0, 0, kWidth, kHeight, 0, 0, srcW, srcH, image.data(), reinterpret_cast<BITMAPINFO*>(&src),
                  DIB_RGB_COLORS, SRCCOPY);
    benchmark::DoNotOptimize(bits);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);
}

void BM_StretchDIBitsPage(benchmark::State& state) { StretchDib(state, kWidth, kHeight); }
void BM_StretchDIBitsPageFrom300Dpi(benchmark::State& state) { StretchDib(state, kWidth / 2, kHeight / 2); }

void BM_MemcpyPage(benchmark::State& state) {
  std::vector<std::uint8_t> a(static_cast<std::size_t>(kWidth) * kHeight, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}

BENCHMARK(BM_StretchDIBitsPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchDIBitsPageFrom300Dpi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The engine path under StretchDIBits: a full 600 dpi A4 page of 8-bit gray stretched into an
// 8-bit page surface, beside a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/gdi/engine.h"
#include "win/ddi.h"

namespace {

constexpr LONG kWidth = 4960, kHeight = 7016;  // A4 at 600 dpi

struct Page {
  std::vector<std::uint8_t> bits;
  HBITMAP hbm;
  SURFOBJ* so;
  Page(LONG cx, LONG cy) : bits(static_cast<std::size_t>(cx) * cy) {
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    hbm = EngCreateBitmap(SIZEL{cx, cy}, cx, BMF_8BPP, BMF_TOPDOWN, bits.data());
    so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  }
  ~Page() {
    EngUnlockSurface(so);
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
  }
};

void Stretch(benchmark::State& state, LONG srcW, LONG srcH, bool inverted) {
  Page dst(kWidth, kHeight), src(srcW, srcH);
  std::vector<ULONG> pal(256);
  for (ULONG i = 0; i < 256; ++i) pal[i] = (inverted ? 255 - i : i) * 0x010101u;
  eng::Xlate xlate(eng::Palette::Indexed(pal), eng::Palette::GrayRamp());
  RECTL d{0, 0, kWidth, kHeight}, s{0, 0, srcW, srcH};
  for (auto _ : state) {
    EngStretchBlt(dst.so, src.so, nullptr, nullptr, &xlate, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR);
    benchmark::DoNotOptimize(dst.bits.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}

void BM_StretchPageSameSize(benchmark::State& state) { Stretch(state, kWidth, kHeight, false); }
void BM_StretchPageSameSizeTable(benchmark::State& state) { Stretch(state, kWidth, kHeight, true); }
void BM_StretchPageFrom300Dpi(benchmark::State& state) { Stretch(state, kWidth / 2, kHeight / 2, false); }
void BM_StretchPageFrom300DpiTable(benchmark::State& state) { Stretch(state, kWidth / 2, kHeight / 2, true); }
void BM_StretchPageFrom450Dpi(benchmark::State& state) { Stretch(state, kWidth * 3 / 4, kHeight * 3 / 4, false); }

// The page copied into an engine bitmap, as a banding or N-up copy does.
void BM_CopyBitsPage(benchmark::State& state) {
  Page dst(kWidth, kHeight), src(kWidth, kHeight);
  RECTL d{0, 0, kWidth, kHeight};
  POINTL origin{0, 0};
  for (auto _ : state) {
    EngCopyBits(dst.so, src.so, nullptr, nullptr, &d, &origin);
    benchmark::DoNotOptimize(dst.bits.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}

void BM_MemcpyPage(benchmark::State& state) {
  std::vector<std::uint8_t> a(static_cast<std::size_t>(kWidth) * kHeight, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}

BENCHMARK(BM_MemcpyPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyBitsPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchPageSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchPageSameSizeTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchPageFrom300Dpi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchPageFrom300DpiTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchPageFrom450Dpi)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

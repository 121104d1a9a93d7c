// The renderer's page output on a text page of A4 at 600 dpi: screening beside a plain copy of the
// 8-bit page, the JBIG encoding alone, and the whole page out (header, screening, encoding, chunks)
// to a sink that drops the bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "render/emit.h"
#include "render/jbig.h"
#include "render/locks.h"
#include "render/screen.h"
#include "render/stream.h"

namespace {

constexpr LONG kWidth = 4736;   // A4 printable width at 600 dpi
constexpr LONG kHeight = 6784;

// A page of body text: 11-point lines of words made of glyph-like strokes, a heading, a rule and a
// gray photograph block, the usual mix of an office page.
std::vector<BYTE> TextPage() {
  std::vector<BYTE> page(static_cast<size_t>(kWidth) * kHeight, 255);
  std::mt19937 rng(7200);
  auto fill = [&](LONG x0, LONG y0, LONG x1, LONG y1, BYTE v) {
    for (LONG y = y0; y < y1 && y < kHeight; ++y)
      std::memset(page.data() + static_cast<size_t>(y) * kWidth + x0, v, static_cast<size_t>(x1 - x0));
  };
  const LONG margin = 500, lineHeight = 92, xHeight = 45, stem = 7;
  auto textLine = [&](LONG y, LONG glyphW, LONG height) {
    LONG x = margin;
    while (x < kWidth - margin - 6 * glyphW) {
      int letters = 2 + static_cast<int>(rng() % 9);
      for (int i = 0; i < letters; ++i) {
        const LONG top = (rng() % 3 == 0) ? y - height / 2 : y;  // ascenders
        const int shape = static_cast<int>(rng() % 4);
        fill(x, top, x + stem, y + height, 0);                           // left stem
        if (shape != 0) fill(x, y, x + glyphW - 4, y + stem, 0);         // top bar
        if (shape == 2 || shape == 3) fill(x + glyphW - 4 - stem, y, x + glyphW - 4, y + height, 0);
        if (shape == 3) fill(x, y + height - stem, x + glyphW - 4, y + height, 0);
        x += glyphW;
      }
      x += glyphW;  // word gap
    }
  };
  textLine(400, 60, 80);  // heading
  fill(margin, 560, kWidth - margin, 566, 0);
  LONG y = 700;
  for (int line = 0; line < 28; ++line, y += lineHeight) textLine(y, 34, xHeight);
  // A photograph: a smooth gray ramp with some texture.
  for (LONG py = y; py < y + 1400; ++py)
    for (LONG px = margin; px < kWidth - margin; ++px)
      page[static_cast<size_t>(py) * kWidth + px] =
          static_cast<BYTE>((px - margin) * 255 / (kWidth - 2 * margin) ^ ((py * 3 + px) & 15));
  y += 1500;
  for (int line = 0; line < 20 && y < kHeight - 400; ++line, y += lineHeight) textLine(y, 34, xHeight);
  return page;
}

const std::vector<BYTE>& Page() {
  static const std::vector<BYTE> page = TextPage();
  return page;
}

class DiscardSink : public StreamSink {
 public:
  BOOL Write(const BYTE* data, DWORD length, DWORD* written) override {
    bytes += length;
    *written = length;
    return TRUE;
  }
  void Pause(DWORD) override {}
  ULONGLONG bytes = 0;
};

void BM_CopyPage(benchmark::State& state) {
  const auto& page = Page();
  std::vector<BYTE> copy(page.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), page.data(), page.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_CopyPage)->Unit(benchmark::kMillisecond);

void BM_Screen(benchmark::State& state) {
  const LONG quality = static_cast<LONG>(state.range(0));
  const auto& page = Page();
  std::vector<BYTE> out(ScreenedSize(kWidth, kHeight, quality));
  for (auto _ : state) {
    std::memset(out.data(), 0, out.size());
    ScreenPage(page.data(), kWidth, kHeight, out.data(), quality);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_Screen)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state) {
  const LONG quality = static_cast<LONG>(state.range(0));
  const auto& page = Page();
  std::vector<BYTE> bits(ScreenedSize(kWidth, kHeight, quality), 0);
  ScreenPage(page.data(), kWidth, kHeight, bits.data(), quality);
  RasterParams rp{};
  rp.width = static_cast<WORD>(kWidth * BitsPerPixelForQuality(quality));
  rp.height = kHeight;
  rp.raster = bits.data();
  std::vector<BYTE> out(2 * bits.size());
  DWORD length = 0;
  for (auto _ : state) {
    length = EncodeBand(&rp, out.data(), out.size());
    benchmark::DoNotOptimize(length);
  }
  state.counters["encoded_bytes"] = length;
}
BENCHMARK(BM_Encode)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);

void BM_EmitPage(benchmark::State& state) {
  const LONG quality = static_cast<LONG>(state.range(0));
  std::vector<BYTE> work = Page();
  DiscardSink sink;
  PageSetup p{};
  p.workBuffer = work.data();
  p.workBufferSize = work.size();
  p.workWidth = kWidth;
  p.workHeight = kHeight;
  p.paperWidthPx = 4960;
  p.paperHeightPx = 7015;
  p.paperSize = 9;
  p.printerPaperCode = 1;
  p.resolutionY = 600;
  p.printQuality = static_cast<SHORT>(quality);
  p.multipleUp = 1;
  p.zoom = 100;
  p.orientation = 1;
  p.copies = 1;
  p.mediaType = 1;
  p.density = 2;
  p.printer = &sink;
  for (auto _ : state) {
    if (!EmitPage(&p, FALSE)) state.SkipWithError("EmitPage failed");
  }
  state.counters["stream_bytes_per_page"] =
      static_cast<double>(sink.bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EmitPage)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!CreateRendererLocks()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  DeleteRendererLocks();
  return 0;
}

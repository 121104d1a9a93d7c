#include "render/tests/sheet_reader.h"

#include <algorithm>

#include "platform/gdi/engine.h"
#include "tools/printersim/stream.h"

namespace sheettest {

bool Sheet::Black(long x, long y) const {
  if (x < 0 || y < 0 || x >= static_cast<long>(width) || y >= static_cast<long>(height)) return false;
  const size_t row = (width + 7) / 8;
  return (bitmap[static_cast<size_t>(y) * row + static_cast<size_t>(x) / 8] >> (7 - x % 8)) & 1;
}

long Sheet::CountBlack(long x0, long y0, long x1, long y1) const {
  long n = 0;
  for (long y = y0; y < y1; ++y)
    for (long x = x0; x < x1; ++x) n += Black(x, y) ? 1 : 0;
  return n;
}

std::vector<Sheet> DecodeSheets(const std::vector<uint8_t>& bytes, bool end) {
  std::vector<Sheet> sheets;
  printersim::StreamDecoder decoder([&](printersim::Page& p) {
    Sheet s;
    s.width = p.bih.xd;
    s.height = p.bih.yd;
    s.bitmap = p.bitmap;
    sheets.push_back(std::move(s));
  });
  decoder.parse(bytes.data(), bytes.size(), end);
  return sheets;
}

BOOL DrawBars(rendertest::Device& dev, int k) {
  const LONG cx = dev.so()->sizlBitmap.cx / 2, cy = dev.so()->sizlBitmap.cy / 2;
  auto black = eng::Brush::Solid(0, 0);
  for (int i = 0; i < k; ++i) {
    RECTL r{cx - 100, cy - 90 + 20 * i, cx + 100, cy - 80 + 20 * i};
    if (!DrvBitBlt(dev.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, black.get(), nullptr, 0xF0F0))
      return FALSE;
  }
  return TRUE;
}

namespace {

// Black runs along a line from (x0, y0), n steps of (dx, dy).
int Runs(const Sheet& s, long x0, long y0, long dx, long dy, long n) {
  int runs = 0;
  bool inside = false;
  for (long i = 0; i < n; ++i) {
    const bool b = s.Black(x0 + i * dx, y0 + i * dy);
    if (b && !inside) ++runs;
    inside = b;
  }
  return runs;
}

template <typename F>
std::vector<int> PerCell(const Sheet& s, int perRow, int rows, F f) {
  std::vector<int> out;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < perRow; ++c) {
      const long x0 = static_cast<long>(s.width) * c / perRow, x1 = static_cast<long>(s.width) * (c + 1) / perRow;
      const long y0 = static_cast<long>(s.height) * r / rows, y1 = static_cast<long>(s.height) * (r + 1) / rows;
      out.push_back(f(x0, y0, x1, y1));
    }
  return out;
}

}  // namespace

std::vector<int> CellMarks(const Sheet& s, int perRow, int rows) {
  return PerCell(s, perRow, rows, [&](long x0, long y0, long x1, long y1) {
    const long cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    return std::max(Runs(s, cx, cy - 150, 0, 1, 300), Runs(s, cx - 150, cy, 1, 0, 300));
  });
}

std::vector<int> FrameRuns(const Sheet& s, int perRow, int rows) {
  return PerCell(s, perRow, rows, [&](long x0, long y0, long x1, long y1) {
    const long cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const int across = Runs(s, x0, cy + 200, 1, 0, x1 - x0);
    const int down = Runs(s, cx + 200, y0, 0, 1, y1 - y0);
    return across == down ? across : -1;
  });
}

}  // namespace sheettest

// Reading printed sheets back for the N-up, poster and watermark tests: logical pages carry k
// short black bars stacked about their centre, which read the same way up or turned by 90 degrees.
#pragma once

#include <cstdint>
#include <vector>

#include "render/tests/host.h"

namespace sheettest {

struct Sheet {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bitmap;  // rows of (width + 7) / 8 bytes, 1 for black
  bool Black(long x, long y) const;
  // Black pixels in [x0, x1) x [y0, y1).
  long CountBlack(long x0, long y0, long x1, long y1) const;
};

// The sheets of a stream, decoded by the printer simulator; `end` says the stream is complete.
std::vector<Sheet> DecodeSheets(const std::vector<uint8_t>& bytes, bool end);

// k bars of 10 pixels, 10 apart, 200 pixels long, about the centre of the device's page.
BOOL DrawBars(rendertest::Device& dev, int k);

// Per cell of a grid of perRow x rows cells (top row first): the number of bars about the cell's
// centre (0 for a white cell).
std::vector<int> CellMarks(const Sheet& sheet, int perRow, int rows);
// Per cell: the black runs across the cell 200 pixels beside its centre, where only a page frame
// lies (2 for a framed page, 0 without); -1 when the two directions disagree.
std::vector<int> FrameRuns(const Sheet& sheet, int perRow, int rows);

}  // namespace sheettest

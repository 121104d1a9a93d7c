#include "render/screen.h"

#include <bit>
#include <cstring>

#include "render/stream.h"

namespace {

struct Cells {
  BYTE p[8][8];
  BYTE q[8][8];
};

// The two 8 x 8 cells of a matrix; the matrix is P Q over Q P.
constexpr Cells kCellsA = {
    {{6, 82, 233, 254, 251, 226, 70, 5},
     {55, 121, 165, 218, 211, 152, 114, 49},
     {199, 134, 105, 41, 27, 95, 126, 192},
     {243, 180, 18, 3, 1, 13, 172, 238},
     {248, 222, 65, 4, 10, 79, 232, 253},
     {208, 145, 109, 53, 62, 119, 162, 216},
     {22, 88, 131, 197, 206, 142, 102, 38},
     {2, 16, 177, 241, 247, 187, 21, 2}},
    {{7, 85, 235, 255, 252, 228, 73, 5},
     {57, 122, 167, 220, 213, 156, 115, 47},
     {202, 136, 107, 45, 31, 97, 123, 190},
     {244, 182, 19, 3, 1, 12, 170, 237},
     {250, 224, 67, 4, 9, 76, 230, 252},
     {210, 149, 112, 51, 59, 117, 159, 215},
     {24, 91, 128, 195, 204, 139, 100, 34},
     {1, 15, 175, 240, 245, 185, 20, 2}},
};

// Lighter in the darkest grays: a few thresholds below 60 are one lower.
constexpr Cells kCellsB = {
    {{5, 82, 233, 254, 251, 226, 70, 4},
     {53, 121, 165, 218, 211, 152, 114, 46},
     {199, 134, 105, 37, 22, 95, 126, 192},
     {243, 180, 14, 2, 1, 10, 172, 238},
     {248, 222, 65, 3, 8, 79, 232, 253},
     {208, 145, 109, 51, 62, 119, 162, 216},
     {17, 88, 131, 197, 206, 142, 102, 33},
     {2, 12, 177, 241, 247, 187, 17, 2}},
    {{5, 85, 235, 255, 252, 228, 73, 4},
     {56, 122, 167, 220, 213, 156, 115, 44},
     {202, 136, 107, 41, 26, 97, 123, 190},
     {244, 182, 15, 2, 1, 9, 170, 237},
     {250, 224, 67, 3, 7, 76, 230, 252},
     {210, 149, 112, 48, 58, 117, 159, 215},
     {19, 91, 128, 195, 204, 139, 100, 29},
     {1, 12, 175, 240, 245, 185, 16, 2}},
};

constexpr HalftoneMatrix Assemble(const Cells& c) {
  HalftoneMatrix r{};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      r.m[y][x] = c.p[y][x];
      r.m[y][x + 8] = c.q[y][x];
      r.m[y + 8][x] = c.q[y][x];
      r.m[y + 8][x + 8] = c.p[y][x];
    }
  }
  return r;
}

}  // namespace

constexpr HalftoneMatrix HalftoneMatrixA = Assemble(kCellsA);
constexpr HalftoneMatrix HalftoneMatrixB = Assemble(kCellsB);

namespace {

constexpr LevelMap BuildLevels() {
  LevelMap l{};
  for (int d = 0; d < 256; ++d) l.v[d] = d == 0 ? 0 : d < 24 ? 1 : d < 64 ? 2 : 3;
  return l;
}

}  // namespace

constexpr LevelMap LevelTable = BuildLevels();

namespace {

// The level of gray v under threshold t at 2 bits per pixel.
constexpr BYTE LevelOf(int v, int t) {
  int d = v == 0 ? 255 : (255 - v) - t;
  return LevelTable.v[d < 0 ? 0 : d];
}

// Per threshold, the level of every gray: one lookup per pixel while screening.
struct LevelLookup {
  BYTE v[256][256];  // [threshold][gray]
};

constexpr LevelLookup BuildLevelLookup() {
  LevelLookup l{};
  for (int t = 0; t < 256; ++t)
    for (int v = 0; v < 256; ++v) l.v[t][v] = LevelOf(v, t);
  return l;
}

constexpr LevelLookup kLevelLookup = BuildLevelLookup();

// Eight pixels against eight thresholds at once, one byte lane each: the lanes where the gray is
// below the threshold give the output byte, first pixel in the high bit.
inline BYTE Bits8(const BYTE* v, const BYTE* t) {
  static_assert(std::endian::native == std::endian::little, "lane 0 must be the first pixel");
  constexpr ULONGLONG kHigh = 0x8080808080808080ull;
  ULONGLONG a, b;
  std::memcpy(&a, v, 8);
  std::memcpy(&b, t, 8);
  // Per lane: high bit of d set when the low seven bits of a are at least those of b (no borrow
  // crosses lanes); combined with the lanes' own high bits this is the unsigned a < b.
  const ULONGLONG d = (a | kHigh) - (b & ~kHigh);
  const ULONGLONG less = ((~a & b) | (~(a ^ b) & ~d)) & kHigh;
  // Gather lane i's bit into bit 7 - i of the top byte.
  return static_cast<BYTE>(((less >> 7) * 0x8040201008040201ull) >> 56);
}

void Screen1(const BYTE* raster, DWORD width, DWORD height, BYTE* out, const HalftoneMatrix& mx) {
  if (width % 8 == 0) {
    // Rows end on byte boundaries: eight pixels at a time, the row's thresholds repeating every 16.
    for (DWORD y = 0; y < height; ++y) {
      const BYTE* t = mx.m[y % HALFTONE_SIZE];
      const BYTE* v = raster + static_cast<SIZE_T>(y) * width;
      for (DWORD x = 0; x < width; x += 8) *out++ = Bits8(v + x, t + (x & 8));
    }
    return;
  }
  unsigned acc = 0, n = 0;
  for (DWORD y = 0; y < height; ++y) {
    const BYTE* t = mx.m[y % HALFTONE_SIZE];
    const BYTE* v = raster + static_cast<SIZE_T>(y) * width;
    for (DWORD x = 0; x < width; ++x) {
      acc = (acc << 1) | (v[x] < t[x % HALFTONE_SIZE] ? 1u : 0u);
      if (++n == 8) {
        *out++ |= static_cast<BYTE>(acc);
        acc = n = 0;
      }
    }
  }
  if (n) *out |= static_cast<BYTE>(acc << (8 - n));
}

void Screen2(const BYTE* raster, DWORD width, DWORD height, BYTE* out) {
  const HalftoneMatrix& mx = HalftoneMatrixA;
  if (width % 4 == 0) {
    for (DWORD y = 0; y < height; ++y) {
      const BYTE* t = mx.m[y % HALFTONE_SIZE];
      const BYTE* v = raster + static_cast<SIZE_T>(y) * width;
      for (DWORD x = 0; x < width; x += 4) {
        const BYTE* tt = t + (x & 15);
        *out++ = static_cast<BYTE>(kLevelLookup.v[tt[0]][v[x]] << 6 | kLevelLookup.v[tt[1]][v[x + 1]] << 4 |
                                   kLevelLookup.v[tt[2]][v[x + 2]] << 2 | kLevelLookup.v[tt[3]][v[x + 3]]);
      }
    }
    return;
  }
  unsigned acc = 0, n = 0;
  for (DWORD y = 0; y < height; ++y) {
    const BYTE* t = mx.m[y % HALFTONE_SIZE];
    const BYTE* v = raster + static_cast<SIZE_T>(y) * width;
    for (DWORD x = 0; x < width; ++x) {
      acc = (acc << 2) | kLevelLookup.v[t[x % HALFTONE_SIZE]][v[x]];
      if (++n == 4) {
        *out++ |= static_cast<BYTE>(acc);
        acc = n = 0;
      }
    }
  }
  if (n) *out |= static_cast<BYTE>(acc << (8 - 2 * n));
}

}  // namespace

ULONGLONG ScreenedSize(DWORD width, DWORD height, LONG printQuality) {
  ULONGLONG bits = static_cast<ULONGLONG>(width) * height * BitsPerPixelForQuality(printQuality);
  return (bits + 7) / 8;
}

void ScreenPage(const BYTE* raster, DWORD width, DWORD height, BYTE* out, LONG printQuality) {
  if (raster == nullptr || out == nullptr) return;
  if (printQuality == 1200)
    Screen2(raster, width, height, out);
  else
    Screen1(raster, width, height, out, printQuality == 601 ? HalftoneMatrixB : HalftoneMatrixA);
}

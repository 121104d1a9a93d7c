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


constexpr ULONGLONG kHigh = 0x8080808080808080ull;

inline ULONGLONG Load8(const BYTE* p) {
  static_assert(std::endian::native == std::endian::little, "lane 0 must be the first pixel");
  ULONGLONG v;
  std::memcpy(&v, p, 8);
  return v;
}

// Per byte lane, the high bit set where a < b (unsigned). The low seven bits are compared by a
// subtraction that cannot borrow across lanes; the lanes' own high bits decide the rest.
inline ULONGLONG LanesLess(ULONGLONG a, ULONGLONG b) {
  const ULONGLONG d = (a | kHigh) - (b & ~kHigh);
  return ((~a & b) | (~(a ^ b) & ~d)) & kHigh;
}

// The lanes' high bits gathered into one byte, lane 0 (the first pixel) in bit 7.
inline BYTE Gather(ULONGLONG lanes) { return static_cast<BYTE>(((lanes >> 7) * 0x8040201008040201ull) >> 56); }

// Eight pixels against eight thresholds: black where the gray is below the threshold.
inline BYTE Bits8(const BYTE* v, const BYTE* t) { return Gather(LanesLess(Load8(v), Load8(t))); }

// The level thresholds of the four-level screen: with darkness k = 255 - v and threshold t, the
// level is 1 from k >= t + 1, 2 from k >= t + 24 and 3 from k >= t + 64 (the level table's steps);
// a sum beyond 255 stays 255, which only black (k = 255) reaches, and black is level 3 anyway.
struct LevelSteps {
  BYTE step[3][HALFTONE_SIZE][HALFTONE_SIZE];
};

constexpr LevelSteps BuildLevelSteps() {
  LevelSteps l{};
  const int add[3] = {1, 24, 64};
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < HALFTONE_SIZE; ++y)
      for (int x = 0; x < HALFTONE_SIZE; ++x) {
        const int t = HalftoneMatrixA.m[y][x] + add[k];
        l.step[k][y][x] = static_cast<BYTE>(t > 255 ? 255 : t);
      }
  return l;
}

constexpr LevelSteps kLevelSteps = BuildLevelSteps();

// Sixteen pixels at a time in one vector of byte lanes (the compiler's generic vectors).
typedef BYTE Lanes16 __attribute__((vector_size(16)));

inline Lanes16 Load16(const BYTE* p) {
  Lanes16 v;
  std::memcpy(&v, p, 16);
  return v;
}

// Four lanes holding levels 0..3 (lane 0 first) into one byte, lane 0 in the top two bits.
inline BYTE PackLevels4(DWORD lanes) { return static_cast<BYTE>((lanes * 0x40100401u) >> 24); }

// Sixteen four-level pixels into four output bytes.
inline void Levels16(const BYTE* v, const BYTE* s1, const BYTE* s24, const BYTE* s64, BYTE* out) {
  const Lanes16 dark = ~Load16(v);
  // A comparison gives -1 in a lane where it holds; the sum of the negated masks is the level.
  const Lanes16 level = static_cast<Lanes16>(-(dark >= Load16(s1))) + static_cast<Lanes16>(-(dark >= Load16(s24))) +
                        static_cast<Lanes16>(-(dark >= Load16(s64)));
  DWORD q[4];
  std::memcpy(q, &level, 16);
  for (int i = 0; i < 4; ++i) out[i] = PackLevels4(q[i]);
}

// Sixteen pixels against sixteen thresholds into two output bytes.
inline void Bits16(const BYTE* v, const BYTE* t, BYTE* out) {
  const Lanes16 black = static_cast<Lanes16>(Load16(v) < Load16(t));
  ULONGLONG half[2];
  std::memcpy(half, &black, 16);
  out[0] = Gather(half[0] & kHigh);
  out[1] = Gather(half[1] & kHigh);
}

void Screen1(const BYTE* raster, DWORD width, DWORD height, BYTE* out, const HalftoneMatrix& mx) {
  if (width % 16 == 0) {
    for (DWORD y = 0; y < height; ++y) {
      const BYTE* t = mx.m[y % HALFTONE_SIZE];
      const BYTE* v = raster + static_cast<SIZE_T>(y) * width;
      for (DWORD x = 0; x < width; x += 16, out += 2) Bits16(v + x, t, out);
    }
    return;
  }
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
  if (width % 16 == 0) {
    for (DWORD y = 0; y < height; ++y) {
      const DWORD row = y % HALFTONE_SIZE;
      const BYTE* s1 = kLevelSteps.step[0][row];
      const BYTE* s24 = kLevelSteps.step[1][row];
      const BYTE* s64 = kLevelSteps.step[2][row];
      const BYTE* v = raster + static_cast<SIZE_T>(y) * width;
      for (DWORD x = 0; x < width; x += 16, out += 4) Levels16(v + x, s1, s24, s64, out);
    }
    return;
  }
  unsigned acc = 0, n = 0;
  for (DWORD y = 0; y < height; ++y) {
    const BYTE* t = mx.m[y % HALFTONE_SIZE];
    const BYTE* v = raster + static_cast<SIZE_T>(y) * width;
    for (DWORD x = 0; x < width; ++x) {
      acc = (acc << 2) | LevelOf(v[x], t[x % HALFTONE_SIZE]);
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

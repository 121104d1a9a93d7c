#include "render/screen.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The bit of pixel i (row-major, bits running on across rows) of a 1-bit image.
int Bit(const std::vector<BYTE>& out, size_t i) { return (out[i / 8] >> (7 - i % 8)) & 1; }
int Level(const std::vector<BYTE>& out, size_t i) { return (out[i / 4] >> (6 - 2 * (i % 4))) & 3; }

std::vector<BYTE> Screen(const std::vector<BYTE>& raster, DWORD w, DWORD h, LONG quality) {
  std::vector<BYTE> out(ScreenedSize(w, h, quality), 0);
  ScreenPage(raster.data(), w, h, out.data(), quality);
  return out;
}

TEST(Screen, Sizes) {
  struct {
    DWORD w, h;
    LONG quality;
    ULONGLONG bytes;
  } cases[] = {{32, 2, 600, 8}, {32, 2, 1200, 16}, {32, 2, 601, 8}, {4736, 6784, 600, 4736ull * 6784 / 8},
               {4736, 6784, 1200, 4736ull * 6784 / 4}, {12, 2, 600, 3}, {6, 1, 1200, 2}};
  for (const auto& c : cases) EXPECT_EQ(ScreenedSize(c.w, c.h, c.quality), c.bytes) << c.w << " " << c.quality;
}

TEST(Screen, MatrixCornersAndTheLighterDarks) {
  struct {
    int x, y;
    BYTE a, b;
  } cases[] = {{0, 0, 6, 5}, {8, 0, 7, 5}, {0, 8, 7, 5}, {8, 8, 6, 5}, {4, 3, 1, 1}, {3, 0, 254, 254},
               {11, 0, 255, 255}, {2, 2, 105, 105}};
  for (const auto& c : cases) {
    EXPECT_EQ(HalftoneMatrixA.m[c.y][c.x], c.a) << c.x << "," << c.y;
    EXPECT_EQ(HalftoneMatrixB.m[c.y][c.x], c.b) << c.x << "," << c.y;
  }
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int a = HalftoneMatrixA.m[y][x], b = HalftoneMatrixB.m[y][x];
      EXPECT_GE(a, 1);
      EXPECT_TRUE(a == b || (a < 60 && b < a)) << x << "," << y;
    }
}

TEST(Screen, BlackBelowTheThreshold) {
  // A gray equal to the threshold is white, one below it black, at every position of the cell.
  for (LONG quality : {600, 601}) {
    const HalftoneMatrix& m = quality == 601 ? HalftoneMatrixB : HalftoneMatrixA;
    std::vector<BYTE> at(32 * 32), below(32 * 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        at[y * 32 + x] = m.m[y % 16][x % 16];
        below[y * 32 + x] = static_cast<BYTE>(m.m[y % 16][x % 16] - 1);
      }
    auto whiteOut = Screen(at, 32, 32, quality), blackOut = Screen(below, 32, 32, quality);
    for (size_t i = 0; i < 32 * 32; ++i) {
      ASSERT_EQ(Bit(whiteOut, i), 0) << quality << " " << i;
      ASSERT_EQ(Bit(blackOut, i), 1) << quality << " " << i;
    }
  }
}

TEST(Screen, WhiteAndBlackAreSolidInEveryMode) {
  struct {
    BYTE gray;
    LONG quality;
    BYTE expectByte;
  } cases[] = {{255, 600, 0x00}, {0, 600, 0xFF}, {255, 601, 0x00}, {0, 601, 0xFF},
               {255, 1200, 0x00}, {254, 1200, 0x00}, {0, 1200, 0xFF}};
  for (const auto& c : cases) {
    std::vector<BYTE> raster(64 * 16, c.gray);
    for (BYTE b : Screen(raster, 64, 16, c.quality)) ASSERT_EQ(b, c.expectByte) << int(c.gray) << " " << c.quality;
  }
}

TEST(Screen, LevelsAt1200) {
  struct {
    int d;
    BYTE level;
  } table[] = {{0, 0}, {1, 1}, {23, 1}, {24, 2}, {63, 2}, {64, 3}, {255, 3}};
  for (const auto& t : table) EXPECT_EQ(LevelTable.v[t.d], t.level) << t.d;

  // Gray 200 at the threshold 1 (pixel 4,3): d = 55 - 1 = 54, level 2; elsewhere in the row the
  // same gray is lighter than the thresholds.
  std::vector<BYTE> raster(16 * 4, 200);
  auto out = Screen(raster, 16, 4, 1200);
  EXPECT_EQ(Level(out, 3 * 16 + 4), 2);
  EXPECT_EQ(Level(out, 3 * 16 + 3), 2);  // threshold 3: d = 52
  EXPECT_EQ(Level(out, 3 * 16 + 0), 0);  // threshold 243
  // Gray 1 under threshold 255 (pixel 11,0): d = 254 - 255 < 0, level 0; gray 0 is always black.
  std::vector<BYTE> g(16, 1);
  g[12] = 0;
  auto row = Screen(g, 16, 1, 1200);
  EXPECT_EQ(Level(row, 11), 0);
  EXPECT_EQ(Level(row, 12), 3);
}

TEST(Screen, BitsRunOnAcrossRowEnds) {
  // 12 pixels a row: the second row starts in the middle of the second byte.
  std::vector<BYTE> raster(12 * 2, 255);
  raster[12] = 0;   // row 1, pixel 0
  raster[23] = 0;   // row 1, pixel 11
  auto out = Screen(raster, 12, 2, 600);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0x08);
  EXPECT_EQ(out[2], 0x01);
  // The same at two bits: 6 pixels a row.
  std::vector<BYTE> r2(6 * 2, 255);
  r2[6] = 0;
  auto out2 = Screen(r2, 6, 2, 1200);
  ASSERT_EQ(out2.size(), 3u);
  EXPECT_EQ(out2[1], 0x0C);
}

// Every pixel of a noisy page against the screen's definition, on widths that take whole bytes
// and widths whose bits run on across rows.
TEST(Screen, AgreesWithTheDefinitionOnNoise) {
  struct {
    DWORD w, h;
    LONG quality;
  } cases[] = {{64, 40, 600}, {64, 40, 601}, {64, 40, 1200}, {24, 20, 600}, {24, 20, 1200},
               {60, 37, 600}, {60, 37, 1200}, {4736, 3, 1200}, {4736, 3, 601}};
  uint32_t seed = 99;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.quality);
    std::vector<BYTE> raster(c.w * c.h);
    for (auto& v : raster) v = static_cast<BYTE>((seed = seed * 1664525 + 1013904223) >> 24);
    for (size_t i = 0; i < raster.size(); i += 17) raster[i] = 0;  // some pure black
    auto out = Screen(raster, c.w, c.h, c.quality);
    const HalftoneMatrix& m = c.quality == 601 ? HalftoneMatrixB : HalftoneMatrixA;
    for (DWORD y = 0; y < c.h; ++y)
      for (DWORD x = 0; x < c.w; ++x) {
        const size_t i = y * c.w + x;
        const int v = raster[i], t = m.m[y % 16][x % 16];
        if (c.quality == 1200) {
          int d = v == 0 ? 255 : (255 - v) - t;
          if (d < 0) d = 0;
          const int level = d == 0 ? 0 : d < 24 ? 1 : d < 64 ? 2 : 3;
          ASSERT_EQ(Level(out, i), level) << x << "," << y << " gray " << v << " threshold " << t;
        } else {
          ASSERT_EQ(Bit(out, i), v < t ? 1 : 0) << x << "," << y;
        }
      }
  }
}

TEST(Screen, NullBuffersDoNothing) {
  std::vector<BYTE> out(8, 0x5A);
  std::vector<BYTE> raster(64, 0);
  ScreenPage(nullptr, 32, 2, out.data(), 600);
  ScreenPage(raster.data(), 32, 2, nullptr, 600);
  for (BYTE b : out) EXPECT_EQ(b, 0x5A);
}

}  // namespace

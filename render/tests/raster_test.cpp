#include "render/raster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<BYTE> Bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }
std::string Text(const std::vector<BYTE>& v) { return std::string(v.begin(), v.end()); }

TEST(RasterOps, Turns) {
  struct {
    const char* name;
    int op;  // 0 clockwise, 1 counter-clockwise, 2 half turn, 3 mirror
    const char* expect;
  } cases[] = {
      {"clockwise", 0, "daebfc"}, {"counter-clockwise", 1, "cfbead"}, {"half turn", 2, "fedcba"}, {"mirror", 3, "cbafed"}};
  for (const auto& c : cases) {
    std::vector<BYTE> r = Bytes("abcdef");  // 3 x 2: abc / def
    BOOL ok = c.op == 0   ? RotatePage90(r.data(), 3, 2, TRUE)
              : c.op == 1 ? RotatePage90(r.data(), 3, 2, FALSE)
              : c.op == 2 ? RotatePage180(r.data(), 3, 2)
                          : MirrorPage(r.data(), 3, 2);
    ASSERT_TRUE(ok) << c.name;
    EXPECT_EQ(Text(r), c.expect) << c.name;
  }
}

TEST(RasterOps, QuarterTurnsOfALargeRasterUndoEachOther) {
  const LONG w = 131, h = 77;  // not a multiple of the copy's tiles
  std::vector<BYTE> r(w * h);
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<BYTE>(i * 31 + i / 7);
  std::vector<BYTE> orig = r;
  ASSERT_TRUE(RotatePage90(r.data(), w, h, TRUE));
  EXPECT_EQ(r[0], orig[(h - 1) * w]);  // the old bottom-left is the new top-left
  ASSERT_TRUE(RotatePage90(r.data(), h, w, FALSE));
  EXPECT_EQ(r, orig);
}

TEST(RasterOps, InvalidArgumentsLeaveTheRaster) {
  std::vector<BYTE> r = Bytes("abcdef");
  EXPECT_FALSE(RotatePage90(nullptr, 3, 2, TRUE));
  EXPECT_FALSE(RotatePage90(r.data(), 0, 2, TRUE));
  EXPECT_FALSE(RotatePage90(r.data(), 3, -2, FALSE));
  EXPECT_FALSE(RotatePage180(r.data(), -3, 2));
  EXPECT_FALSE(MirrorPage(r.data(), 3, 0));
  EXPECT_FALSE(InvertPage(nullptr, 6));
  EXPECT_EQ(Text(r), "abcdef");
}

TEST(RasterOps, Negative) {
  std::vector<BYTE> r = {0, 1, 128, 254, 255};
  ASSERT_TRUE(InvertPage(r.data(), r.size()));
  EXPECT_EQ(r, (std::vector<BYTE>{255, 254, 127, 1, 0}));
}

TEST(RasterOps, Centring) {
  std::vector<BYTE> src = Bytes("ab");  // 1 byte a row, 2 rows
  std::vector<BYTE> tv(5, 0);
  ASSERT_TRUE(CenterRowsVertically(src.data(), 1, 2, tv.data(), 5));
  EXPECT_EQ(tv, (std::vector<BYTE>{255, 'a', 'b', 255, 255}));
  std::vector<BYTE> th(8, 0);
  ASSERT_TRUE(CenterRowsHorizontally(src.data(), 1, 2, th.data(), 4));
  EXPECT_EQ(th, (std::vector<BYTE>{255, 'a', 255, 255, 255, 'b', 255, 255}));
  // A target smaller than the source is refused and not touched.
  std::vector<BYTE> small(1, 7);
  EXPECT_FALSE(CenterRowsVertically(src.data(), 1, 2, small.data(), 1));
  EXPECT_FALSE(CenterRowsHorizontally(src.data(), 2, 1, small.data(), 1));
  EXPECT_EQ(small[0], 7);
}

TEST(RasterOps, BorderIsAClosedFrame) {
  const LONG w = 40, h = 30, inset = 8, thick = 5;
  std::vector<BYTE> r(w * h, 255);
  ASSERT_TRUE(DrawPageBorder(r.data(), w, h, inset, thick, 0));
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      const bool inOuter = x >= inset && x < w - inset && y >= inset && y < h - inset;
      const bool inInner = x >= inset + thick && x < w - inset - thick && y >= inset + thick && y < h - inset - thick;
      ASSERT_EQ(r[y * w + x], (inOuter && !inInner) ? 0 : 255) << x << "," << y;
    }
}

TEST(RasterOps, BorderArgumentsAreChecked) {
  struct {
    LONG w, h, inset, thick;
  } cases[] = {{40, 30, 0, 5}, {40, 30, 101, 5}, {40, 30, 8, 0}, {40, 30, 8, 51}, {20, 30, 8, 5}, {40, 25, 8, 5}};
  for (const auto& c : cases) {
    std::vector<BYTE> r(c.w * c.h, 255);
    EXPECT_FALSE(DrawPageBorder(r.data(), c.w, c.h, c.inset, c.thick, 0)) << c.w << "x" << c.h;
    for (BYTE b : r) ASSERT_EQ(b, 255);
  }
}

}  // namespace

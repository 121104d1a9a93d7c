// Stretching with its modes, mirroring, clipping and translation; parallelogram, transparent and
// alpha blits; gradient fills.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/tests/gdi_testing.h"

namespace {

using gditest::Bitmap;
using gditest::Lines;

void Row(Bitmap& bm, LONG y, std::initializer_list<int> values) {
  LONG x = 0;
  for (int v : values) bm.Set(x++, y, static_cast<std::uint8_t>(v));
}

TEST(EngStretchBlt, EnlargesEveryPixelIntoABlock) {
  Bitmap src(2, 2), dst(5, 4);
  Row(src, 0, {0x10, 0x20});
  Row(src, 1, {0x30, 0x40});
  dst.Fill(0xF0);
  RECTL d{0, 0, 4, 4}, s{0, 0, 2, 2};
  ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR));
  EXPECT_EQ(dst.Nibbles(), Lines({"1122f", "1122f", "3344f", "3344f"}));
  // Three times across a non-integer ratio: 2 source pixels over 5.
  RECTL d5{0, 0, 5, 1}, top{0, 0, 2, 1};
  ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d5, &top, nullptr, COLORONCOLOR));
  EXPECT_EQ(dst.Nibbles()[0], "11222");
}

TEST(EngStretchBlt, ShrinkingFollowsTheMode) {
  struct Case {
    ULONG mode;
    std::uint8_t a, b;
  };
  // Source 20 F0 40 C0 onto two pixels.
  const Case cases[] = {{COLORONCOLOR, 0xF0, 0xC0}, {BLACKONWHITE, 0x20, 0x40}, {WHITEONBLACK, 0xF0, 0xC0},
                        {HALFTONE, 0x88, 0x80}};
  Bitmap src(4, 1), dst(2, 1);
  Row(src, 0, {0x20, 0xF0, 0x40, 0xC0});
  for (const auto& c : cases) {
    dst.Fill(0);
    RECTL d{0, 0, 2, 1}, s{0, 0, 4, 1};
    ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, c.mode));
    EXPECT_EQ(dst.At(0, 0), c.a) << c.mode;
    EXPECT_EQ(dst.At(1, 0), c.b) << c.mode;
  }
  RECTL d{0, 0, 2, 1}, s{0, 0, 4, 1};
  SetLastError(0);
  EXPECT_FALSE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(EngStretchBlt, MirroredRectanglesFlipThePicture) {
  Bitmap src(4, 2), dst(4, 2);
  Row(src, 0, {0x10, 0x20, 0x30, 0x40});
  Row(src, 1, {0x50, 0x60, 0x70, 0x80});
  struct Case {
    RECTL d, s;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {{0, 0, 4, 2}, {0, 0, 4, 2}, Lines({"1234", "5678"})},
      {{4, 0, 0, 2}, {0, 0, 4, 2}, Lines({"4321", "8765"})},
      {{0, 2, 4, 0}, {0, 0, 4, 2}, Lines({"5678", "1234"})},
      {{4, 2, 0, 0}, {0, 0, 4, 2}, Lines({"8765", "4321"})},
      {{4, 0, 0, 2}, {4, 0, 0, 2}, Lines({"1234", "5678"})},  // both flipped: upright
      {{0, 0, 4, 2}, {4, 0, 0, 2}, Lines({"4321", "8765"})},
  };
  for (const auto& c : cases) {
    RECTL d = c.d, s = c.s;
    ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR));
    EXPECT_EQ(dst.Nibbles(), c.rows) << c.d.left << "," << c.d.top << " " << c.s.left;
  }
  // Mirrored and shrunk with a combining mode.
  Bitmap small(2, 1);
  RECTL d{2, 0, 0, 1}, s{0, 0, 4, 1};
  ASSERT_TRUE(EngStretchBlt(small.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, WHITEONBLACK));
  EXPECT_EQ(small.At(0, 0), 0x30 | 0x40);
  EXPECT_EQ(small.At(1, 0), 0x10 | 0x20);
}

TEST(EngStretchBlt, ClippedTriviallyByRectangleAndByRegion) {
  Bitmap src(2, 2), dst(4, 4);
  src.Fill(0x00);
  RECTL d{-2, -2, 6, 6}, s{0, 0, 2, 2};
  CLIPOBJ* rect = EngCreateClip();
  rect->iDComplexity = DC_RECT;
  rect->rclBounds = RECTL{1, 1, 3, 3};
  eng::Clip region;
  region.SetRects({{0, 0, 1, 1}, {3, 3, 4, 4}, {1, 2, 3, 3}});
  struct Case {
    CLIPOBJ* clip;
    std::vector<std::string> rows;
  };
  const Case cases[] = {{nullptr, Lines({"####", "####", "####", "####"})},
                        {rect, Lines({"....", ".##.", ".##.", "...."})},
                        {&region, Lines({"#...", "....", ".##.", "...#"})}};
  for (const auto& c : cases) {
    dst.Fill(0xFF);
    ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, c.clip, nullptr, nullptr, nullptr, &d, &s, nullptr, HALFTONE));
    EXPECT_EQ(dst.Marks(0), c.rows);
  }
  EngDeleteClip(rect);
}

TEST(EngStretchBlt, FarAwayRectanglesDrawOnlyWhatIsVisible) {
  Bitmap src(3, 3), dst(4, 4);
  src.Fill(0x00);
  dst.Fill(0xFF);
  RECTL d{-2000000000, -2000000000, 2000000000, 2000000000}, s{0, 0, 3, 3};
  ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR));
  EXPECT_EQ(dst.Marks(0), Lines({"####", "####", "####", "####"}));
  // A source rectangle beyond its surface draws only where source pixels exist.
  dst.Fill(0xFF);
  RECTL d2{0, 0, 4, 4}, s2{1, 1, 5, 5};
  ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d2, &s2, nullptr, COLORONCOLOR));
  EXPECT_EQ(dst.Marks(0), Lines({"##..", "##..", "....", "...."}));
}

TEST(EngStretchBlt, TranslatesPaletteAndRgbSourcesToGray) {
  auto gray = eng::Palette::GrayRamp();
  Bitmap mono(2, 1, BMF_1BPP), rgb(2, 1, BMF_24BPP), dst(4, 1);
  mono.Row(0)[0] = 0x40;  // pixel 1 set
  const std::uint8_t px[6] = {0, 0, 255, 255, 255, 255};  // red, white
  std::memcpy(rgb.Row(0), px, 6);
  eng::Xlate monoX(eng::Palette::Indexed({0x202020, 0xE0E0E0}), gray);
  eng::Xlate rgbX(eng::Palette::Bgr(), gray);
  RECTL d{0, 0, 4, 1}, s{0, 0, 2, 1};
  ASSERT_TRUE(EngStretchBlt(dst.so(), mono.so(), nullptr, nullptr, &monoX, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR));
  EXPECT_EQ(dst.Nibbles()[0], "22ee");
  ASSERT_TRUE(EngStretchBlt(dst.so(), rgb.so(), nullptr, nullptr, &rgbX, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR));
  EXPECT_EQ(dst.At(0, 0), 85);
  EXPECT_EQ(dst.At(1, 0), 85);
  EXPECT_EQ(dst.At(2, 0), 255);
  // Halftone averages colours: red and white over one pixel.
  Bitmap one(1, 1);
  RECTL d1{0, 0, 1, 1};
  ASSERT_TRUE(EngStretchBlt(one.so(), rgb.so(), nullptr, nullptr, &rgbX, nullptr, nullptr, &d1, &s, nullptr, HALFTONE));
  EXPECT_EQ(one.At(0, 0), (255 + 128 + 128 + 1) / 3);
}

TEST(EngStretchBlt, MaskIsStretchedWithTheSource) {
  // The mask is indexed like the source rectangle; where it is 0 the destination stays.
  Bitmap src(4, 1), dst(4, 2);
  Bitmap mask(2, 1, BMF_1BPP);
  Row(src, 0, {0x10, 0x20, 0x30, 0x40});
  mask.Row(0)[0] = 0x40;  // second mask pixel set
  dst.Fill(0xF0);
  RECTL d{0, 0, 4, 2}, s{2, 0, 4, 1};
  POINTL m{0, 0};
  ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), mask.so(), nullptr, nullptr, nullptr, nullptr, &d, &s, &m, COLORONCOLOR));
  EXPECT_EQ(dst.Nibbles(), Lines({"ff44", "ff44"}));
}

TEST(EngStretchBltROP, BrushAndDestinationJoinTheStretchedSource) {
  Bitmap src(1, 1), dst(2, 1);
  src.Set(0, 0, 0xCC);
  dst.Fill(0xAA);
  BRUSHOBJ brush{0xF0, nullptr, 0};
  RECTL d{0, 0, 2, 1}, s{0, 0, 1, 1};
  ASSERT_TRUE(EngStretchBltROP(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr,
                               COLORONCOLOR, &brush, 0xE2E2));
  EXPECT_EQ(dst.At(0, 0), 0xE2);
  EXPECT_EQ(dst.At(1, 0), 0xE2);
}

TEST(EngTransparentBlt, SkipsTheTransparentSourceValue) {
  Bitmap src(3, 1), dst(6, 1);
  Row(src, 0, {0x10, 0x77, 0x30});
  dst.Fill(0xEE);
  RECTL d{0, 0, 6, 1}, s{0, 0, 3, 1};
  ASSERT_TRUE(EngTransparentBlt(dst.so(), src.so(), nullptr, nullptr, &d, &s, 0x77, 0));
  EXPECT_EQ(dst.Nibbles()[0], "11ee33");
}

TEST(EngPlgBlt, ParallelogramsPlaceAndTurnTheSource) {
  Bitmap src(3, 2), dst(3, 3);
  Row(src, 0, {0x10, 0x20, 0x30});
  Row(src, 1, {0x40, 0x50, 0x60});
  RECTL s{0, 0, 3, 2};
  dst.Fill(0xF0);
  POINTFIX same[3] = {{0, 0}, {3 * 16, 0}, {0, 2 * 16}};
  ASSERT_TRUE(EngPlgBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, same, &s, nullptr, COLORONCOLOR));
  EXPECT_EQ(dst.Nibbles(), Lines({"123", "456", "fff"}));
  // A quarter turn: the source's top row runs down the right-hand column.
  dst.Fill(0xF0);
  POINTFIX turned[3] = {{2 * 16, 0}, {2 * 16, 3 * 16}, {0, 0}};
  ASSERT_TRUE(EngPlgBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, turned, &s, nullptr, COLORONCOLOR));
  EXPECT_EQ(dst.Nibbles(), Lines({"41f", "52f", "63f"}));
}

TEST(EngAlphaBlend, ConstantAndPerPixelAlpha) {
  Bitmap src(1, 1), dst(1, 1);
  src.Set(0, 0, 200);
  dst.Set(0, 0, 100);
  RECTL r{0, 0, 1, 1};
  BLENDOBJ half{{AC_SRC_OVER, 0, 128, 0}};
  ASSERT_TRUE(EngAlphaBlend(dst.so(), src.so(), nullptr, nullptr, &r, &r, &half));
  EXPECT_EQ(dst.At(0, 0), (200 * 128 + 100 * 127 + 127) / 255);

  Bitmap argb(3, 1, BMF_32BPP);
  const std::uint8_t px[12] = {100, 100, 100, 128, 0, 0, 0, 0, 50, 50, 50, 255};  // premultiplied
  std::memcpy(argb.Row(0), px, 12);
  Bitmap out(3, 1);
  out.Fill(100);
  RECTL r3{0, 0, 3, 1};
  BLENDOBJ perPixel{{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}};
  ASSERT_TRUE(EngAlphaBlend(out.so(), argb.so(), nullptr, nullptr, &r3, &r3, &perPixel));
  EXPECT_EQ(out.At(0, 0), 100 + (100 * 127 + 127) / 255);
  EXPECT_EQ(out.At(1, 0), 100);
  EXPECT_EQ(out.At(2, 0), 50);

  SetLastError(0);
  EXPECT_FALSE(EngAlphaBlend(dst.so(), src.so(), nullptr, nullptr, &r, &r, &perPixel));  // no alpha in 8 bpp
  RECTL flipped{1, 0, 0, 1};
  EXPECT_FALSE(EngAlphaBlend(dst.so(), src.so(), nullptr, nullptr, &flipped, &r, &half));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(EngGradientFill, RectanglesRunAlongTheirAxis) {
  Bitmap dst(4, 4);
  TRIVERTEX v[2] = {{0, 0, 0, 0, 0, 0}, {4, 4, 0xFF00, 0xFF00, 0xFF00, 0}};
  GRADIENT_RECT gr{0, 1};
  ASSERT_TRUE(EngGradientFill(dst.so(), nullptr, nullptr, v, 2, &gr, 1, nullptr, nullptr, GRADIENT_FILL_RECT_H));
  for (LONG y = 0; y < 4; ++y) {
    EXPECT_EQ(dst.At(0, y), 0);
    EXPECT_EQ(dst.At(1, y), 63);
    EXPECT_EQ(dst.At(2, y), 127);
    EXPECT_EQ(dst.At(3, y), 191);
  }
  ASSERT_TRUE(EngGradientFill(dst.so(), nullptr, nullptr, v, 2, &gr, 1, nullptr, nullptr, GRADIENT_FILL_RECT_V));
  for (LONG x = 0; x < 4; ++x) EXPECT_EQ(dst.At(x, 2), 127);
  GRADIENT_RECT bad{0, 2};
  EXPECT_FALSE(EngGradientFill(dst.so(), nullptr, nullptr, v, 2, &bad, 1, nullptr, nullptr, GRADIENT_FILL_RECT_H));
}

TEST(EngGradientFill, TrianglesSharingAnEdgeCoverEachPixelOnce) {
  Bitmap dst(4, 4);
  dst.Fill(0xFF);
  TRIVERTEX v[4] = {{0, 0, 0x4000, 0x4000, 0x4000, 0}, {4, 0, 0x4000, 0x4000, 0x4000, 0},
                    {0, 4, 0x4000, 0x4000, 0x4000, 0}, {4, 4, 0x8000, 0x8000, 0x8000, 0}};
  // The second triangle repeats the shared corners with its own colour.
  TRIVERTEX w[3] = {{4, 0, 0x8000, 0x8000, 0x8000, 0}, {4, 4, 0x8000, 0x8000, 0x8000, 0},
                    {0, 4, 0x8000, 0x8000, 0x8000, 0}};
  GRADIENT_TRIANGLE first{0, 1, 2}, second{0, 1, 2};
  ASSERT_TRUE(EngGradientFill(dst.so(), nullptr, nullptr, v, 4, &first, 1, nullptr, nullptr, GRADIENT_FILL_TRIANGLE));
  int a = 0;
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 4; ++x) a += dst.At(x, y) == 0x40;
  ASSERT_TRUE(EngGradientFill(dst.so(), nullptr, nullptr, w, 3, &second, 1, nullptr, nullptr, GRADIENT_FILL_TRIANGLE));
  int b = 0, untouched = 0;
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 4; ++x) {
      b += dst.At(x, y) == 0x80;
      untouched += dst.At(x, y) == 0xFF;
    }
  EXPECT_EQ(untouched, 0);
  EXPECT_EQ(a + b, 16);  // no pixel drawn by both
  // A colour gradient over a triangle: the corner pixel nearest the dark vertex is darkest.
  TRIVERTEX g[3] = {{0, 0, 0, 0, 0, 0}, {8, 0, 0xFF00, 0xFF00, 0xFF00, 0}, {0, 8, 0xFF00, 0xFF00, 0xFF00, 0}};
  Bitmap tri(8, 8);
  tri.Fill(0x77);
  ASSERT_TRUE(EngGradientFill(tri.so(), nullptr, nullptr, g, 3, &first, 1, nullptr, nullptr, GRADIENT_FILL_TRIANGLE));
  EXPECT_EQ(tri.At(0, 0), static_cast<int>(255.0 * (0.5 / 8 + 0.5 / 8)));
  EXPECT_EQ(tri.At(7, 7), 0x77);  // outside
}

}  // namespace

// Block transfers: ROP3 and ROP4, brushes and their realization, colour translation, clipping.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/tests/gdi_testing.h"

namespace {

using gditest::Bitmap;
using gditest::Lines;

// With pattern F0, source CC and destination AA every ROP3 yields its own code.
TEST(EngBitBlt, EveryRop3OfTheCanonicalOperandsYieldsItsCode) {
  Bitmap src(1, 1), dst(1, 1);
  src.Set(0, 0, 0xCC);
  BRUSHOBJ brush{0xF0, nullptr, 0};
  for (ULONG rop = 0; rop < 256; ++rop) {
    dst.Set(0, 0, 0xAA);
    RECTL r{0, 0, 1, 1};
    POINTL p{0, 0};
    ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, &r, &p, nullptr, &brush, &p,
                          rop | (rop << 8)));
    EXPECT_EQ(dst.At(0, 0), rop) << std::hex << rop;
  }
}

TEST(EngBitBlt, NamedRopsOnOtherBytes) {
  // D = AC, S = CA, P = 0F.
  struct Case {
    DWORD rop;
    std::uint8_t expect;
  };
  const Case cases[] = {
      {SRCCOPY, 0xCA},    {SRCPAINT, 0xEE},  {SRCAND, 0x88},     {SRCINVERT, 0x66},
      {SRCERASE, 0x42},   {NOTSRCCOPY, 0x35}, {NOTSRCERASE, 0x11}, {MERGECOPY, 0x0A},
      {MERGEPAINT, 0xBD}, {PATCOPY, 0x0F},   {PATPAINT, 0xBF},   {PATINVERT, 0xA3},
      {DSTINVERT, 0x53},  {BLACKNESS, 0x00}, {WHITENESS, 0xFF},
  };
  Bitmap src(3, 1), dst(3, 1);
  BRUSHOBJ brush{0x0F, nullptr, 0};
  for (const auto& c : cases) {
    for (LONG x = 0; x < 3; ++x) {
      src.Set(x, 0, 0xCA);
      dst.Set(x, 0, 0xAC);
    }
    RECTL r{1, 0, 3, 1};
    POINTL p{1, 0};
    ULONG rop3 = (c.rop >> 16) & 0xFF;
    ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, &r, &p, nullptr, &brush, nullptr,
                          rop3 | (rop3 << 8)));
    EXPECT_EQ(dst.At(0, 0), 0xAC) << std::hex << c.rop;
    EXPECT_EQ(dst.At(1, 0), c.expect) << std::hex << c.rop;
    EXPECT_EQ(dst.At(2, 0), c.expect) << std::hex << c.rop;
  }
}

TEST(EngBitBlt, MaskChoosesForegroundOrBackgroundRop) {
  Bitmap dst(8, 1), src(8, 1);
  Bitmap mask(8, 1, BMF_1BPP);
  dst.Fill(0x11);
  src.Fill(0x99);
  mask.Row(0)[0] = 0xA5;  // 1010 0101
  RECTL r{0, 0, 8, 1};
  POINTL p{0, 0};
  // Copy where the mask is set, invert the destination where it is clear.
  ROP4 rop4 = 0xCC | (0x55 << 8);
  ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), mask.so(), nullptr, nullptr, &r, &p, &p, nullptr, nullptr, rop4));
  EXPECT_EQ(dst.Nibbles(), Lines({"9e9ee9e9"}));
  // Without a mask surface a mask ROP4 is refused.
  SetLastError(0);
  EXPECT_FALSE(EngBitBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, &r, &p, &p, nullptr, nullptr, rop4));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(EngBitBlt, ClippedToRectComplexClipAndTheSurface) {
  Bitmap dst(6, 4);
  dst.Fill(0xFF);
  BRUSHOBJ black{0, nullptr, 0};
  eng::Clip clip;
  clip.SetRects({{0, 0, 2, 2}, {4, 1, 9, 3}});
  RECTL r{-3, -3, 30, 30};
  ASSERT_TRUE(EngBitBlt(dst.so(), nullptr, nullptr, &clip, nullptr, &r, nullptr, nullptr, &black, nullptr, 0xF0F0));
  EXPECT_EQ(dst.Marks(), Lines({"##....", "##..##", "....##", "......"}));

  dst.Fill(0xFF);
  CLIPOBJ* rect = EngCreateClip();
  rect->iDComplexity = DC_RECT;
  rect->rclBounds = RECTL{1, 1, 3, 10};
  ASSERT_TRUE(EngBitBlt(dst.so(), nullptr, nullptr, rect, nullptr, &r, nullptr, nullptr, &black, nullptr, 0xF0F0));
  EXPECT_EQ(dst.Marks(), Lines({"......", ".##...", ".##...", ".##..."}));
  EngDeleteClip(rect);
}

TEST(EngBitBlt, SourceOutsideItsSurfaceIsNotRead) {
  Bitmap src(2, 2), dst(4, 4);
  src.Fill(0x00);
  dst.Fill(0xFF);
  RECTL r{0, 0, 4, 4};
  POINTL p{-1, -1};
  ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, &r, &p, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(dst.Marks(), Lines({"....", ".##.", ".##.", "...."}));
}

TEST(EngCopyBits, OverlappingCopyWithinOneSurface) {
  Bitmap bm(3, 4);
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 3; ++x) bm.Set(x, y, static_cast<std::uint8_t>(0x10 * (y * 3 + x)));
  RECTL down{1, 1, 3, 4};
  POINTL from{0, 0};
  ASSERT_TRUE(EngCopyBits(bm.so(), bm.so(), nullptr, nullptr, &down, &from));
  EXPECT_EQ(bm.Nibbles(), Lines({"012", "301", "634", "967"}));
  RECTL up{0, 0, 2, 3};
  POINTL from2{1, 1};
  ASSERT_TRUE(EngCopyBits(bm.so(), bm.so(), nullptr, nullptr, &up, &from2));
  EXPECT_EQ(bm.Nibbles(), Lines({"012", "341", "674", "967"}));
}

TEST(EngCopyBits, OverlappingCopyThroughSeveralClipRectangles) {
  // Shift a row right by two through a clip of three pieces: every piece must read the
  // original pixels, not ones another piece has written.
  Bitmap bm(8, 2);
  for (LONG y = 0; y < 2; ++y)
    for (LONG x = 0; x < 8; ++x) bm.Set(x, y, static_cast<std::uint8_t>(0x10 * (x + 1)));
  eng::Clip clip;
  clip.SetRects({{2, 0, 3, 2}, {4, 0, 5, 2}, {6, 0, 8, 2}});
  RECTL right{2, 0, 8, 2};
  POINTL from{0, 0};
  ASSERT_TRUE(EngCopyBits(bm.so(), bm.so(), &clip, nullptr, &right, &from));
  EXPECT_EQ(bm.Nibbles(), Lines({"12143656", "12143656"}));
  // Down by one through two bands.
  Bitmap col(1, 4);
  for (LONG y = 0; y < 4; ++y) col.Set(0, y, static_cast<std::uint8_t>(0x10 * (y + 1)));
  eng::Clip bands;
  bands.SetRects({{0, 1, 1, 2}, {0, 3, 1, 4}});
  RECTL down{0, 1, 1, 4};
  ASSERT_TRUE(EngCopyBits(col.so(), col.so(), &bands, nullptr, &down, &from));
  EXPECT_EQ(col.Nibbles(), Lines({"1", "1", "3", "3"}));
}

TEST(EngCopyBits, TranslatesPalettesAndRgbToGray) {
  auto gray = eng::Palette::GrayRamp();
  // 1 bpp through a two-colour palette.
  Bitmap mono(8, 1, BMF_1BPP);
  mono.Row(0)[0] = 0xF0;
  Bitmap dst(8, 1);
  eng::Xlate monoX(eng::Palette::Indexed({0x000000, 0xFFFFFF}), gray);
  RECTL r{0, 0, 8, 1};
  POINTL p{0, 0};
  ASSERT_TRUE(EngCopyBits(dst.so(), mono.so(), nullptr, &monoX, &r, &p));
  EXPECT_EQ(dst.Nibbles(), Lines({"ffff0000"}));
  // 4 bpp with a palette of colours.
  Bitmap four(4, 1, BMF_4BPP);
  four.Row(0)[0] = 0x01;
  four.Row(0)[1] = 0x23;
  eng::Xlate fourX(eng::Palette::Indexed({0x0000FF, 0x00FF00, 0xFF0000, 0x303030}), gray);
  RECTL r4{0, 0, 4, 1};
  ASSERT_TRUE(EngCopyBits(dst.so(), four.so(), nullptr, &fourX, &r4, &p));
  EXPECT_EQ(dst.At(0, 0), 85);
  EXPECT_EQ(dst.At(1, 0), 85);
  EXPECT_EQ(dst.At(2, 0), 85);
  EXPECT_EQ(dst.At(3, 0), 0x30);
  // 24 and 32 bpp, memory order blue, green, red.
  Bitmap rgb24(3, 1, BMF_24BPP), rgb32(3, 1, BMF_32BPP);
  const std::uint8_t px[3][3] = {{0, 0, 255}, {30, 60, 90}, {255, 255, 255}};
  for (int i = 0; i < 3; ++i) {
    std::memcpy(rgb24.Row(0) + 3 * i, px[i], 3);
    std::memcpy(rgb32.Row(0) + 4 * i, px[i], 3);
  }
  eng::Xlate bgrX(eng::Palette::Bgr(), gray);
  RECTL r3{0, 0, 3, 1};
  for (Bitmap* src : {&rgb24, &rgb32}) {
    dst.Fill(7);
    ASSERT_TRUE(EngCopyBits(dst.so(), src->so(), nullptr, &bgrX, &r3, &p));
    EXPECT_EQ(dst.At(0, 0), 85);
    EXPECT_EQ(dst.At(1, 0), 60);
    EXPECT_EQ(dst.At(2, 0), 255);
    EXPECT_EQ(dst.At(3, 0), 7);
  }
}

TEST(Brushes, HatchStylesWithBrushOrigins) {
  struct Case {
    ULONG style;
    POINTL origin;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {HS_HORIZONTAL, {0, 0}, Lines({"........", "........", "........", "........", "########", "........", "........", "........"})},
      {HS_HORIZONTAL, {0, 2}, Lines({"........", "........", "........", "........", "........", "........", "########", "........"})},
      {HS_VERTICAL, {3, 0}, Lines({".......#", ".......#", ".......#", ".......#", ".......#", ".......#", ".......#", ".......#"})},
      {HS_FDIAGONAL, {0, 0}, Lines({"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#..", "......#.", ".......#"})},
      {HS_BDIAGONAL, {1, 0}, Lines({"#.......", ".......#", "......#.", ".....#..", "....#...", "...#....", "..#.....", ".#......"})},
      {HS_CROSS, {-4, -4}, Lines({"########", "#.......", "#.......", "#.......", "#.......", "#.......", "#.......", "#......."})},
      {HS_DIAGCROSS, {0, 0}, Lines({"#......#", ".#....#.", "..#..#..", "...##...", "...##...", "..#..#..", ".#....#.", "#......#"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    auto brush = eng::Brush::Hatch(c.style, RGB(0, 0, 0), RGB(255, 255, 255), eng::Palette::GrayRamp());
    ASSERT_NE(brush, nullptr);
    Bitmap dst(8, 8);
    RECTL r{0, 0, 8, 8};
    POINTL org = c.origin;
    ASSERT_TRUE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush.get(), &org, 0xF0F0));
    EXPECT_EQ(dst.Marks(0), c.rows);
  }
  EXPECT_EQ(eng::Brush::Hatch(HS_DDI_MAX, 0, 0, eng::Palette::GrayRamp()), nullptr);
}

TEST(Brushes, PatternBrushTilesFromItsOrigin) {
  Bitmap pat(2, 2);
  pat.Set(0, 0, 0x10);
  pat.Set(1, 0, 0x20);
  pat.Set(0, 1, 0x30);
  pat.Set(1, 1, 0x40);
  auto brush = eng::Brush::Pattern(pat.so(), eng::Palette::GrayRamp(), eng::Palette::GrayRamp());
  ASSERT_NE(brush, nullptr);
  Bitmap dst(5, 3);
  dst.Fill(0);
  RECTL r{0, 0, 5, 3};
  POINTL org{1, 0};
  ASSERT_TRUE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush.get(), &org, 0xF0F0));
  EXPECT_EQ(dst.Nibbles(), Lines({"21212", "43434", "21212"}));
  // PATINVERT with the same brush: pattern XOR destination.
  dst.Fill(0xFF);
  ASSERT_TRUE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush.get(), &org, 0x5A5A));
  EXPECT_EQ(dst.Nibbles(), Lines({"deded", "bcbcb", "deded"}));
  EXPECT_EQ(dst.At(0, 0), 0xFF ^ 0x20);
  EXPECT_EQ(dst.At(1, 1), 0xFF ^ 0x30);
}

TEST(Brushes, HalftoneOfASolidColourAveragesToIt) {
  // On the gray ramp every gray exists: a uniform cell. On a black and white device the share of
  // white pixels follows the colour.
  auto gray = eng::Brush::Halftone(RGB(90, 90, 90), BMF_8BPP, 8, 8, eng::Palette::GrayRamp());
  ASSERT_NE(gray, nullptr);
  LONG w, h;
  const auto& tile = gray->Tile(&w, &h);
  ASSERT_EQ(w, 8);
  ASSERT_EQ(h, 8);
  for (std::uint32_t v : tile) EXPECT_EQ(v, 90u);
  struct Case {
    ULONG rgb;
    int white;
  };
  const Case cases[] = {{RGB(0, 0, 0), 0}, {RGB(255, 255, 255), 16}, {RGB(128, 128, 128), 8}, {RGB(64, 64, 64), 4}};
  for (const auto& c : cases) {
    auto mono = eng::Brush::Halftone(c.rgb, BMF_1BPP, 4, 4, eng::Palette::Mono());
    ASSERT_NE(mono, nullptr);
    const auto& t = mono->Tile(&w, &h);
    int white = 0;
    for (std::uint32_t v : t) white += v == 1;
    EXPECT_EQ(white, c.white) << std::hex << c.rgb;
  }
}

struct Realized {
  int calls = 0;
  ULONG hatch = 0;
  LONG patternCx = 0;
  ULONG patternFormat = 0;
  ULONG palette[2] = {};
  ULONG paletteCount = 0;
  bool succeed = true;
} gRealized;

BOOL APIENTRY FakeRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                               XLATEOBJ* pxlo, ULONG iHatch) {
  ++gRealized.calls;
  gRealized.hatch = iHatch;
  gRealized.patternCx = pattern ? pattern->sizlBitmap.cx : 0;
  gRealized.patternFormat = pattern ? pattern->iBitmapFormat : 0;
  gRealized.paletteCount = XLATEOBJ_cGetPalette(pxlo, XO_SRCPALETTE, 2, gRealized.palette);
  auto* rb = static_cast<std::uint8_t*>(BRUSHOBJ_pvAllocRbrush(pbo, 32));
  if (!rb) return FALSE;
  std::memset(rb, 0x5A, 32);
  return gRealized.succeed;
}

TEST(Brushes, RealizedThroughTheDriverOnceAndOnlyOnSuccess) {
  DRVFN fns[] = {{INDEX_DrvRealizeBrush,
                  reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&FakeRealizeBrush))}};
  DRVENABLEDATA table{DDI_DRIVER_VERSION_NT4, 1, fns};
  HDEV hdev = eng::CreateDevice(table, nullptr);
  Bitmap page(16, 16);
  ASSERT_TRUE(EngAssociateSurface(reinterpret_cast<HSURF>(page.handle()), hdev, 0));

  gRealized = Realized{};
  auto hatch = eng::Brush::Hatch(HS_DIAGCROSS, RGB(255, 0, 0), RGB(255, 255, 255), eng::Palette::GrayRamp());
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(hatch.get()), nullptr);  // no target yet
  hatch->target = page.so();
  auto* rb = static_cast<std::uint8_t*>(BRUSHOBJ_pvGetRbrush(hatch.get()));
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb[31], 0x5A);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(hatch.get()), rb);
  EXPECT_EQ(gRealized.calls, 1);
  EXPECT_EQ(gRealized.hatch, static_cast<ULONG>(HS_DIAGCROSS));
  EXPECT_EQ(gRealized.patternCx, 8);
  EXPECT_EQ(gRealized.patternFormat, static_cast<ULONG>(BMF_1BPP));
  ASSERT_EQ(gRealized.paletteCount, 2u);
  EXPECT_EQ(gRealized.palette[0], 0x0000FFu);  // the line colour first
  EXPECT_EQ(gRealized.palette[1], 0xFFFFFFu);
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(hatch.get()), 0xFFFFFFFFu);

  Bitmap pat(8, 8, BMF_1BPP);
  auto pattern = eng::Brush::Pattern(pat.so(), eng::Palette::Mono(), eng::Palette::GrayRamp());
  pattern->target = page.so();
  gRealized.succeed = false;
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(pattern.get()), nullptr);
  EXPECT_EQ(gRealized.hatch, static_cast<ULONG>(HS_DDI_MAX));
  gRealized.succeed = true;
  EXPECT_NE(BRUSHOBJ_pvGetRbrush(pattern.get()), nullptr);

  auto solid = eng::Brush::Solid(0x40, RGB(64, 64, 64));
  solid->target = page.so();
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(solid.get()), nullptr);
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(solid.get()), static_cast<ULONG>(RGB(64, 64, 64)));
  eng::DeleteDevice(hdev);
}

TEST(EngPaint, FillsTheClipRegionThroughTheMix) {
  Bitmap dst(4, 3);
  dst.Fill(0xF0);
  eng::Clip clip;
  clip.SetRects({{0, 0, 1, 3}, {2, 1, 4, 2}});
  BRUSHOBJ brush{0x0F, nullptr, 0};
  ASSERT_TRUE(EngPaint(dst.so(), &clip, &brush, nullptr, R2_XORPEN | (R2_XORPEN << 8)));
  EXPECT_EQ(dst.Marks(0xFF), Lines({"#...", "#.##", "#..."}));
  EXPECT_EQ(dst.At(0, 0), 0xFF);
  EXPECT_EQ(dst.At(1, 0), 0xF0);
  EXPECT_EQ(dst.At(2, 1), 0xFF);
  EXPECT_EQ(dst.At(3, 1), 0xFF);
  EXPECT_EQ(dst.At(3, 2), 0xF0);
}

TEST(MixToRop4, BinaryRopsBecomeTheirPatternRop3) {
  struct Case {
    MIX mix;
    ROP4 rop4;
  };
  const Case cases[] = {{R2_COPYPEN, 0xF0F0}, {R2_BLACK, 0x0000}, {R2_WHITE, 0xFFFF}, {R2_NOP, 0xAAAA},
                        {R2_NOT, 0x5555},     {R2_XORPEN, 0x5A5A}, {R2_MASKPEN, 0xA0A0}, {R2_MERGEPEN, 0xFAFA},
                        {R2_NOTCOPYPEN, 0x0F0F}, {R2_COPYPEN | (R2_NOP << 8), 0xAAF0}};
  for (const auto& c : cases) EXPECT_EQ(eng::MixToRop4(c.mix), c.rop4) << c.mix;
}

}  // namespace

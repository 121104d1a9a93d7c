// Faces, metrics that agree with drawing, glyph bits and EngTextOut.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/tests/gdi_testing.h"

namespace {

using gditest::Bitmap;

LOGFONTW Logical(const char16_t* face, LONG height, LONG weight = FW_NORMAL, BYTE italic = 0) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(Fonts, FaceNamesMapToMetricCompatibleFaces) {
  struct Case {
    const char16_t* face;
    bool bold, italic;
    const char* file;
  };
  const Case cases[] = {
      {u"Arial", false, false, "DejaVuSans.ttf"},
      {u"ARIAL", true, false, "DejaVuSans-Bold.ttf"},
      {u"Tahoma", false, true, "DejaVuSans-Oblique.ttf"},
      {u"Times New Roman", false, false, "DejaVuSerif.ttf"},
      {u"Times New Roman", true, true, "DejaVuSerif-BoldItalic.ttf"},
      {u"Courier New", false, true, "DejaVuSansMono-Oblique.ttf"},
      {u"Courier New", true, true, "DejaVuSansMono-BoldOblique.ttf"},
      {u"Arial Narrow", false, false, "DejaVuSansCondensed.ttf"},
      {u"Some Face Nobody Has", false, false, "DejaVuSans.ttf"},
      {u"", true, false, "DejaVuSans-Bold.ttf"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileName(eng::FontFileFor(c.face, c.bold, c.italic)), c.file);
  auto bold = eng::Font::Create(Logical(u"Arial", -20, FW_BOLD), 600, 600);
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(FileName(bold->FaceFile()), "DejaVuSans-Bold.ttf");
  EXPECT_EQ(bold->flFontType & FO_TYPE_TRUETYPE, static_cast<FLONG>(FO_TYPE_TRUETYPE));
  EXPECT_EQ(bold->sizLogResPpi.cx, 600);
}

TEST(Fonts, HeightIsTheEmOrTheCell) {
  auto em = eng::Font::Create(Logical(u"Arial", -40), 600, 600);
  ASSERT_NE(em, nullptr);
  EXPECT_EQ(em->EmPixels(), 40);
  auto cell = eng::Font::Create(Logical(u"Arial", 40), 600, 600);
  ASSERT_NE(cell, nullptr);
  EXPECT_LT(cell->EmPixels(), 40);
  EXPECT_NEAR(cell->Ascent() + cell->Descent(), 40, 1);
  auto byDefault = eng::Font::Create(Logical(u"Arial", 0), 600, 600);
  ASSERT_NE(byDefault, nullptr);
  EXPECT_EQ(byDefault->EmPixels(), 100);  // 12 points at 600 dpi
  auto huge = eng::Font::Create(Logical(u"Arial", -2000000000), 600, 600);
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(huge->EmPixels(), 8192);
}

TEST(Fonts, MeasuredWidthIsTheDrawnWidth) {
  auto font = eng::Font::Create(Logical(u"Times New Roman", -48), 600, 600);
  ASSERT_NE(font, nullptr);
  const WCHAR text[] = u"Hello, W\u00F6rld";
  int n = static_cast<int>(std::char_traits<char16_t>::length(text));
  SIZE ext = font->TextExtent(text, n);
  EXPECT_GT(ext.cx, 0);
  EXPECT_EQ(ext.cy, font->Ascent() + font->Descent());
  eng::TextRun run(*font, text, n, POINTL{100, 200});
  ASSERT_EQ(run.cGlyphs, static_cast<ULONG>(n));
  for (int i = 0; i + 1 < n; ++i)
    EXPECT_EQ(run.positions[i + 1].ptl.x - run.positions[i].ptl.x, font->Advance(run.positions[i].hg)) << i;
  EXPECT_EQ(run.positions[n - 1].ptl.x + font->Advance(run.positions[n - 1].hg) - 100, ext.cx);
  EXPECT_EQ(run.rclBkGround.left, 100);
  EXPECT_EQ(run.rclBkGround.right, 100 + ext.cx);
  EXPECT_EQ(run.rclBkGround.top, 200 - font->Ascent());
  EXPECT_EQ(run.rclBkGround.bottom, 200 + font->Descent());
  EXPECT_EQ(run.flAccel & SO_HORIZONTAL, static_cast<FLONG>(SO_HORIZONTAL));
  // Wider characters measure wider: a fixed face measures every character alike.
  auto mono = eng::Font::Create(Logical(u"Courier New", -48), 600, 600);
  EXPECT_EQ(mono->TextExtent(u"iiii", 4).cx, mono->TextExtent(u"WWWW", 4).cx);
  EXPECT_LT(font->TextExtent(u"iiii", 4).cx, font->TextExtent(u"WWWW", 4).cx);
  // Explicit spacing replaces the advances.
  INT dx[3] = {10, 20, 30};
  eng::TextRun spaced(*font, u"abc", 3, POINTL{0, 0}, dx);
  EXPECT_EQ(spaced.positions[1].ptl.x, 10);
  EXPECT_EQ(spaced.positions[2].ptl.x, 30);
  EXPECT_EQ(spaced.flAccel & SO_FLAG_DEFAULT_PLACEMENT, 0u);
}

TEST(Fonts, AWidthStretchesTheFaceAcross) {
  auto natural = eng::Font::Create(Logical(u"Arial", -40), 600, 600);
  LOGFONTW wide = Logical(u"Arial", -40);
  wide.lfWidth = natural->AverageWidth() * 2;
  auto stretched = eng::Font::Create(wide, 600, 600);
  ASSERT_NE(stretched, nullptr);
  EXPECT_NEAR(stretched->AverageWidth(), 2 * natural->AverageWidth(), 1);
  EXPECT_EQ(stretched->EmPixels(), 40);
  SIZE n = natural->TextExtent(u"Width", 5), w = stretched->TextExtent(u"Width", 5);
  EXPECT_NEAR(w.cx, 2 * n.cx, 6);
  EXPECT_EQ(w.cy, n.cy);
}

TEST(Fonts, GlyphsComeFromOneCache) {
  auto a = eng::Font::Create(Logical(u"Arial", -30), 600, 600);
  auto b = eng::Font::Create(Logical(u"Arial", -30), 600, 600);
  HGLYPH hg = a->GlyphIndex(U'A');
  ASSERT_NE(hg, 0u);
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(a.get(), FO_GLYPHBITS, 1, &hg, &first), 1u);
  ASSERT_EQ(FONTOBJ_cGetGlyphs(b.get(), FO_GLYPHBITS, 1, &hg, &second), 1u);
  EXPECT_EQ(first, second);
  b.reset();  // another font of the size keeps the glyphs
  EXPECT_EQ(a->Glyph(hg), first);
  auto* gd = static_cast<GLYPHDATA*>(first);
  EXPECT_EQ(gd->hg, hg);
  EXPECT_EQ(gd->fxD, a->Advance(hg) * 16);
  ASSERT_NE(gd->gdf.pgb, nullptr);
  EXPECT_GT(gd->gdf.pgb->sizlBitmap.cx, 0);
  EXPECT_LT(gd->gdf.pgb->ptlOrigin.y, 0);  // above the base line
  SetLastError(0);
  EXPECT_EQ(FONTOBJ_cGetGlyphs(a.get(), 7, 1, &hg, &first), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_NE(FONTOBJ_pxoGetXform(a.get()), nullptr);
  XFORML m;
  EXPECT_EQ(XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(a.get()), &m), static_cast<ULONG>(GX_SCALE));
  EXPECT_LT(m.eM22, 0);  // font units grow upwards, pixels downwards
}

TEST(Fonts, OutlineFilledCoversTheGlyphBits) {
  auto font = eng::Font::Create(Logical(u"Arial", -40), 600, 600);
  HGLYPH hg = font->GlyphIndex(U'O');
  void* pv = nullptr;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(font.get(), FO_PATHOBJ, 1, &hg, &pv), 1u);
  PATHOBJ* ppo = static_cast<GLYPHDATA*>(pv)->gdf.ppo;
  ASSERT_NE(ppo, nullptr);
  EXPECT_TRUE(ppo->fl & PO_BEZIERS);
  // "O" has two closed figures.
  int figures = 0;
  PATHDATA pd;
  PATHOBJ_vEnumStart(ppo);
  bool more;
  do {
    more = PATHOBJ_bEnum(ppo, &pd);
    figures += (pd.flags & PD_BEGINSUBPATH) != 0;
  } while (more);
  EXPECT_EQ(figures, 2);
  // Filled at the same origin, the outline and the bits mostly agree.
  const GLYPHBITS* gb = font->Glyph(hg)->gdf.pgb;
  RECTFX b;
  PATHOBJ_vGetBounds(ppo, &b);
  EXPECT_NEAR(b.xLeft / 16.0, gb->ptlOrigin.x, 1.5);
  EXPECT_NEAR(b.yTop / 16.0, gb->ptlOrigin.y, 1.5);
  EXPECT_NEAR((b.xRight - b.xLeft) / 16.0, gb->sizlBitmap.cx, 2);
}

TEST(EngTextOut, DrawsExactlyTheGlyphBits) {
  auto font = eng::Font::Create(Logical(u"Arial", -24), 600, 600);
  ASSERT_NE(font, nullptr);
  Bitmap page(64, 40);
  page.Fill(0xFF);
  POINTL origin{10, 30};
  eng::TextRun run(*font, u"Hg", 2, origin);
  BRUSHOBJ black{0, nullptr, 0};
  ASSERT_TRUE(EngTextOut(page.so(), &run, font.get(), nullptr, nullptr, nullptr, &black, nullptr, nullptr, R2_COPYPEN));
  // Rebuild the expected page from the glyph records.
  std::vector<std::string> expect(40, std::string(64, '.'));
  for (const GLYPHPOS& gp : run.positions) {
    const GLYPHBITS* gb = gp.pgdf->pgb;
    LONG rowBytes = (gb->sizlBitmap.cx + 7) / 8;
    for (LONG y = 0; y < gb->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < gb->sizlBitmap.cx; ++x)
        if ((gb->aj[y * rowBytes + x / 8] >> (7 - x % 8)) & 1)
          expect[gp.ptl.y + gb->ptlOrigin.y + y][gp.ptl.x + gb->ptlOrigin.x + x] = '#';
  }
  EXPECT_EQ(page.Marks(0), expect);
  int inked = 0;
  for (auto& row : expect)
    for (char c : row) inked += c == '#';
  EXPECT_GT(inked, 40);
}

TEST(EngTextOut, OpaqueRectangleClippingAndExtraRectangles) {
  auto font = eng::Font::Create(Logical(u"Courier New", -20), 600, 600);
  Bitmap page(40, 30);
  page.Fill(0x80);
  eng::TextRun run(*font, u"MM", 2, POINTL{2, 20});
  BRUSHOBJ black{0, nullptr, 0}, white{0xFF, nullptr, 0};
  RECTL opaque = run.rclBkGround;
  CLIPOBJ* clip = EngCreateClip();
  clip->iDComplexity = DC_RECT;
  clip->rclBounds = RECTL{0, 0, 12, 30};
  RECTL extra[2] = {{0, 24, 40, 26}, {0, 0, 0, 0}};  // an underline, then the end of the list
  ASSERT_TRUE(EngTextOut(page.so(), &run, font.get(), clip, extra, &opaque, &black, &white, nullptr, R2_COPYPEN));
  int inked = 0;
  for (LONG y = 0; y < 30; ++y)
    for (LONG x = 0; x < 40; ++x) {
      std::uint8_t v = page.At(x, y);
      bool inBox = x >= opaque.left && x < opaque.right && y >= opaque.top && y < opaque.bottom;
      if (x >= 12) EXPECT_EQ(v, 0x80) << x << "," << y;  // clipped away
      else if (y >= 24 && y < 26) EXPECT_EQ(v, 0) << x << "," << y;
      else if (!inBox) EXPECT_EQ(v, 0x80) << x << "," << y;
      else EXPECT_NE(v, 0x80) << x << "," << y;
      inked += x < 12 && inBox && v == 0 && !(y >= 24 && y < 26);
    }
  EXPECT_GT(inked, 10);
  EngDeleteClip(clip);
}

TEST(EngTextOut, TurnedTextRunsAlongItsEscapement) {
  LOGFONTW lf = Logical(u"Arial", -20);
  lf.lfEscapement = 900;  // straight up
  auto font = eng::Font::Create(lf, 600, 600);
  ASSERT_NE(font, nullptr);
  eng::TextRun run(*font, u"ll", 2, POINTL{20, 60});
  EXPECT_EQ(run.positions[1].ptl.x, 20);
  EXPECT_EQ(run.positions[1].ptl.y, 60 - font->Advance(run.positions[0].hg));
  EXPECT_EQ(run.flAccel & SO_HORIZONTAL, 0u);
  const GLYPHBITS* gb = run.positions[0].pgdf->pgb;
  EXPECT_GT(gb->sizlBitmap.cx, gb->sizlBitmap.cy);  // a tall thin "l" lies on its side
}

}  // namespace

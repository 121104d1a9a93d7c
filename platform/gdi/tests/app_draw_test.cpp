// Drawing through device contexts on small DIB sections, checked byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/gdi/app.h"
#include "platform/gdi/tests/app_testing.h"
#include "win/ddi.h"
#include "win/gdi.h"

namespace {

using apptest::Canvas;
using apptest::Lines;

TEST(AppBlits, RopsAgainstHandComputedBytes) {
  // Source row 0x0F 0xF0 0x33 0xCC, destination 0x55 everywhere, brush gray 0xA0.
  struct Case {
    const char* name;
    DWORD rop;
    std::uint8_t out[4];
  };
  const Case cases[] = {
      {"SRCCOPY", SRCCOPY, {0x0F, 0xF0, 0x33, 0xCC}},
      {"SRCINVERT", SRCINVERT, {0x5A, 0xA5, 0x66, 0x99}},
      {"SRCAND", SRCAND, {0x05, 0x50, 0x11, 0x44}},
      {"SRCPAINT", SRCPAINT, {0x5F, 0xF5, 0x77, 0xDD}},
      {"NOTSRCCOPY", NOTSRCCOPY, {0xF0, 0x0F, 0xCC, 0x33}},
      {"DSTINVERT", DSTINVERT, {0xAA, 0xAA, 0xAA, 0xAA}},
      {"MERGECOPY", MERGECOPY, {0x00, 0xA0, 0x20, 0x80}},
      {"PATINVERT", PATINVERT, {0xF5, 0xF5, 0xF5, 0xF5}},
      {"BLACKNESS", BLACKNESS, {0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    Canvas src(4, 1), dst(6, 3, 0x55);
    const std::uint8_t row[4] = {0x0F, 0xF0, 0x33, 0xCC};
    std::memcpy(src.Row(0), row, 4);
    HBRUSH br = CreateSolidBrush(RGB(0xA0, 0xA0, 0xA0));
    HGDIOBJ old = SelectObject(dst.dc(), br);
    ASSERT_TRUE(BitBlt(dst.dc(), 1, 1, 4, 1, src.dc(), 0, 0, c.rop)) << c.name;
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.Row(1)[1 + x], c.out[x]) << c.name << " " << x;
    // Nothing outside the target rectangle changed.
    EXPECT_EQ(dst.Row(1)[0], 0x55);
    EXPECT_EQ(dst.Row(1)[5], 0x55);
    EXPECT_EQ(dst.Row(0)[2], 0x55);
    EXPECT_EQ(dst.Row(2)[2], 0x55);
    SelectObject(dst.dc(), old);
    DeleteObject(br);
  }
}

TEST(AppBlits, MonochromeSourceTakesTextAndBackgroundColours) {
  HDC mono = CreateCompatibleDC(nullptr);
  const BYTE bits[2] = {0xA0, 0x00};  // 1 0 1 0 (WORD-aligned row)
  HBITMAP bm = CreateBitmap(4, 1, 1, 1, bits);
  HGDIOBJ old = SelectObject(mono, bm);
  Canvas dst(4, 1, 0x77);
  SetTextColor(dst.dc(), RGB(0x10, 0x10, 0x10));
  SetBkColor(dst.dc(), RGB(0xE0, 0xE0, 0xE0));
  ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 4, 1, mono, 0, 0, SRCCOPY));
  EXPECT_EQ(dst.Bytes(), (std::vector<std::uint8_t>{0xE0, 0x10, 0xE0, 0x10}));
  SelectObject(mono, old);
  DeleteObject(bm);
  DeleteDC(mono);
}

TEST(AppStretchDIBits, BottomUpSourceDoubledAndCut) {
  // A 2 x 2 bottom-up DIB: the first row in memory is the bottom one.
  apptest::Gray8Info info = apptest::GrayInfo(2, 2);
  const std::uint8_t bits[8] = {0x30, 0x40, 0, 0, 0x10, 0x20, 0, 0};
  struct Case {
    const char* name;
    int x, y, w, h, xs, ys, ws, hs;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"copy", 0, 0, 2, 2, 0, 0, 2, 2, Lines({"12ff", "34ff", "ffff"})},
      {"doubled", 0, 0, 4, 4, 0, 0, 2, 2, Lines({"1122", "1122", "3344", "3344"})},
      {"bottom row only (ySrc counts from the bottom)", 1, 1, 2, 1, 0, 0, 2, 1, Lines({"ffff", "f34f", "ffff"})},
      {"mirrored", 0, 0, -2, 2, 0, 0, 2, 2, Lines({"ffff", "ffff", "ffff"})},
      {"mirrored into place", 2, 0, -2, 2, 0, 0, 2, 2, Lines({"21ff", "43ff", "ffff"})},
  };
  for (const Case& c : cases) {
    Canvas dst(4, static_cast<LONG>(c.out.size()));
    int rows = StretchDIBits(dst.dc(), c.x, c.y, c.w, c.h, c.xs, c.ys, c.ws, c.hs, bits,
                             reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(rows, c.hs) << c.name;
    EXPECT_EQ(dst.Nibbles(), c.out) << c.name;
  }
}

TEST(AppDibs, GetAndSetDIBitsRoundTrip) {
  Canvas cv(3, 2, 0);
  apptest::Gray8Info info = apptest::GrayInfo(3, 2);  // bottom-up
  const std::uint8_t in[8] = {0x40, 0x50, 0x60, 0, 0x10, 0x20, 0x30, 0};
  ASSERT_EQ(SetDIBits(cv.dc(), cv.bitmap(), 0, 2, in, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 2);
  EXPECT_EQ(cv.Bytes(), (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
  std::uint8_t out[8] = {};
  ASSERT_EQ(GetDIBits(cv.dc(), cv.bitmap(), 0, 2, out, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 2);
  EXPECT_EQ(0, std::memcmp(out, in, 3));
  EXPECT_EQ(0, std::memcmp(out + 4, in + 4, 3));
  // SetDIBitsToDevice with a band: only image row 1 (from the bottom) is given.
  Canvas dev(3, 2);
  const std::uint8_t band[4] = {0x10, 0x20, 0x30, 0};
  EXPECT_EQ(SetDIBitsToDevice(dev.dc(), 0, 0, 3, 2, 0, 0, 1, 1, band, reinterpret_cast<BITMAPINFO*>(&info),
                              DIB_RGB_COLORS), 1);
  EXPECT_EQ(dev.Nibbles(), Lines({"123", "fff"}));
}

TEST(AppShapes, RectangleFillRectFrameRectPatBlt) {
  Canvas cv(7, 5);
  HBRUSH gray = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
  HGDIOBJ old = SelectObject(cv.dc(), gray);
  ASSERT_TRUE(Rectangle(cv.dc(), 1, 0, 6, 4));
  EXPECT_EQ(cv.Nibbles(), Lines({"f00000f", "f08880f", "f08880f", "f00000f", "fffffff"}));
  SelectObject(cv.dc(), GetStockObject(NULL_PEN));
  PatBlt(cv.dc(), 0, 0, 7, 5, WHITENESS);
  ASSERT_TRUE(Rectangle(cv.dc(), 1, 1, 4, 4));  // without a pen the fill stops a pixel short
  EXPECT_EQ(cv.Nibbles(), Lines({"fffffff", "f88ffff", "f88ffff", "fffffff", "fffffff"}));
  RECT r{2, 1, 6, 4};
  EXPECT_EQ(FrameRect(cv.dc(), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
  EXPECT_EQ(cv.Nibbles(), Lines({"fffffff", "f80000f", "f80ff0f", "ff0000f", "fffffff"}));
  RECT all{0, 0, 7, 5};
  EXPECT_EQ(FillRect(cv.dc(), &all, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)), 1);
  EXPECT_EQ(cv.Nibbles(), Lines({"fffffff", "fffffff", "fffffff", "fffffff", "fffffff"}));
  SelectObject(cv.dc(), old);
  DeleteObject(gray);
}

TEST(AppShapes, LinesExcludeTheirLastPixel) {
  Canvas cv(5, 3);
  MoveToEx(cv.dc(), 0, 1, nullptr);
  ASSERT_TRUE(LineTo(cv.dc(), 4, 1));
  EXPECT_EQ(cv.Ink(), Lines({".....", "####.", "....."}));
  SetROP2(cv.dc(), R2_NOT);
  MoveToEx(cv.dc(), 2, 0, nullptr);
  LineTo(cv.dc(), 2, 3);
  EXPECT_EQ(cv.Nibbles(), Lines({"ff0ff", "00f0f", "ff0ff"}));
}

TEST(AppClipping, RegionsAndClipRectangles) {
  Canvas cv(6, 4);
  HRGN a = CreateRectRgn(0, 0, 3, 2), b = CreateRectRgn(3, 2, 6, 4), both = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(both, a, b, RGN_OR);
  EXPECT_EQ(SelectClipRgn(cv.dc(), both), COMPLEXREGION);
  DeleteObject(both);  // the DC keeps its own copy
  PatBlt(cv.dc(), 0, 0, 6, 4, BLACKNESS);
  EXPECT_EQ(cv.Ink(), Lines({"###...", "###...", "...###", "...###"}));
  EXPECT_EQ(ExcludeClipRect(cv.dc(), 1, 0, 2, 4), COMPLEXREGION);
  PatBlt(cv.dc(), 0, 0, 6, 4, WHITENESS);
  EXPECT_EQ(cv.Ink(), Lines({".#....", ".#....", "......", "......"}));
  EXPECT_EQ(GetPixel(cv.dc(), 0, 0), RGB(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(GetPixel(cv.dc(), 1, 0), CLR_INVALID);  // outside the clip
  SelectClipRgn(cv.dc(), nullptr);
  EXPECT_EQ(IntersectClipRect(cv.dc(), 4, 1, 9, 3), SIMPLEREGION);
  RECT box{};
  EXPECT_EQ(GetClipBox(cv.dc(), &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 4);
  EXPECT_EQ(box.right, 6);  // cut to the surface
  EXPECT_EQ(SetPixel(cv.dc(), 5, 2, RGB(0x30, 0x30, 0x30)), RGB(0x30, 0x30, 0x30));
  EXPECT_EQ(SetPixel(cv.dc(), 0, 0, RGB(0x30, 0x30, 0x30)), CLR_INVALID);
  DeleteObject(a);
  DeleteObject(b);
}

HFONT Arial(int height, int escapement = 0) {
  return CreateFontW(height, 0, escapement, escapement, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
}

TEST(AppText, ExtentIsTheDrawnWidth) {
  for (const char16_t* pair : {u"HelloWorld", u"ViWAy.", u"fi  jg"}) {
    std::u16string s(pair);
    std::u16string head = s.substr(0, s.size() / 2), tail = s.substr(s.size() / 2);
    Canvas whole(160, 40), parts(160, 40);
    for (Canvas* c : {&whole, &parts}) {
      SelectObject(c->dc(), Arial(-24));
      SetBkMode(c->dc(), TRANSPARENT);
    }
    ASSERT_TRUE(TextOutW(whole.dc(), 5, 5, s.data(), static_cast<int>(s.size())));
    SIZE ext{};
    ASSERT_TRUE(GetTextExtentPoint32W(parts.dc(), head.data(), static_cast<int>(head.size()), &ext));
    EXPECT_GT(ext.cx, 0);
    TextOutW(parts.dc(), 5, 5, head.data(), static_cast<int>(head.size()));
    TextOutW(parts.dc(), 5 + ext.cx, 5, tail.data(), static_cast<int>(tail.size()));
    EXPECT_EQ(whole.Bytes(), parts.Bytes());
    // The current position moves by the same extent.
    Canvas cp(160, 40);
    SelectObject(cp.dc(), Arial(-24));
    SetBkMode(cp.dc(), TRANSPARENT);
    SetTextAlign(cp.dc(), TA_UPDATECP);
    MoveToEx(cp.dc(), 5, 5, nullptr);
    TextOutW(cp.dc(), 0, 0, head.data(), static_cast<int>(head.size()));
    POINT at{};
    MoveToEx(cp.dc(), 0, 0, &at);
    EXPECT_EQ(at.x, 5 + ext.cx);
    for (Canvas* c : {&whole, &parts, &cp}) DeleteObject(SelectObject(c->dc(), GetStockObject(SYSTEM_FONT)));
  }
}

TEST(AppText, OpaqueBackgroundClippingAndMetrics) {
  Canvas cv(60, 30);
  HFONT f = Arial(-16);
  SelectObject(cv.dc(), f);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(cv.dc(), &tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 16);
  SIZE ext{};
  GetTextExtentPoint32W(cv.dc(), u"ab", 2, &ext);
  EXPECT_EQ(ext.cy, tm.tmHeight);
  SetBkColor(cv.dc(), RGB(0x80, 0x80, 0x80));
  ASSERT_TRUE(TextOutW(cv.dc(), 2, 3, u"ab", 2));
  // The opaque cell: exactly the extent from the reference point.
  EXPECT_EQ(cv.Row(3)[2] != 0xFF, true);
  EXPECT_EQ(cv.Row(3)[1], 0xFF);
  EXPECT_NE(cv.Row(3 + tm.tmHeight - 1)[2 + ext.cx - 1], 0xFF);
  EXPECT_EQ(cv.Row(3 + tm.tmHeight - 1)[2 + ext.cx], 0xFF);
  EXPECT_EQ(cv.Row(3 + tm.tmHeight)[2], 0xFF);
  // ETO_CLIPPED keeps everything inside the rectangle; ETO_OPAQUE fills it.
  Canvas clipped(60, 30);
  SelectObject(clipped.dc(), f);
  SetBkMode(clipped.dc(), TRANSPARENT);
  SetBkColor(clipped.dc(), RGB(0xC0, 0xC0, 0xC0));
  RECT r{0, 0, 8, 30};
  ASSERT_TRUE(ExtTextOutW(clipped.dc(), 2, 3, ETO_CLIPPED | ETO_OPAQUE, &r, u"WWW", 3, nullptr));
  for (LONG y = 0; y < 30; ++y) {
    EXPECT_NE(clipped.Row(y)[0], 0xFF);
    for (LONG x = 8; x < 60; ++x) ASSERT_EQ(clipped.Row(y)[x], 0xFF) << x << "," << y;
  }
  SelectObject(cv.dc(), GetStockObject(SYSTEM_FONT));
  SelectObject(clipped.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST(AppText, EscapementTurnsTheBaseLine) {
  Canvas cv(60, 60);
  HFONT up = Arial(-16, 900);
  SelectObject(cv.dc(), up);
  SetBkMode(cv.dc(), TRANSPARENT);
  SetTextAlign(cv.dc(), TA_BASELINE);
  ASSERT_TRUE(TextOutW(cv.dc(), 30, 55, u"IIIIIIIIII", 10));
  // Written upwards: ink above the reference point in a narrow column, none to its right.
  LONG minY = 60, maxY = -1, minX = 60, maxX = -1;
  for (LONG y = 0; y < 60; ++y)
    for (LONG x = 0; x < 60; ++x)
      if (cv.Row(y)[x] != 0xFF) {
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
  ASSERT_GE(maxY, 0);
  EXPECT_LE(maxY, 55);
  EXPECT_GT(maxY - minY, 2 * (maxX - minX));
  EXPECT_LE(maxX, 30);
  SelectObject(cv.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(up);
}

TEST(AppDrawText, Rectangles) {
  Canvas cv(200, 100);
  HFONT f = Arial(-12);
  SelectObject(cv.dc(), f);
  TEXTMETRICW tm{};
  GetTextMetricsW(cv.dc(), &tm);
  SIZE one{}, two{};
  GetTextExtentPoint32W(cv.dc(), u"alpha beta", 10, &one);
  GetTextExtentPoint32W(cv.dc(), u"gamma", 5, &two);
  struct Case {
    const char* name;
    UINT format;
    LONG width;
    LONG right, bottom;
  };
  const Case cases[] = {
      {"single line", DT_SINGLELINE, 200, one.cx + two.cx, tm.tmHeight},
      {"word break into two lines", DT_WORDBREAK, one.cx + 2, one.cx, 2 * tm.tmHeight},
      {"hard line break", 0, 200, 0, 2 * tm.tmHeight},
  };
  for (const Case& c : cases) {
    RECT r{10, 20, 10 + c.width, 20};
    const char16_t* text = c.format == 0 ? u"alpha beta\r\ngamma" : u"alpha beta gamma";
    SIZE space{};
    GetTextExtentPoint32W(cv.dc(), u" ", 1, &space);
    int h = DrawTextW(cv.dc(), text, -1, &r, c.format | DT_CALCRECT);
    EXPECT_EQ(h, c.bottom) << c.name;
    EXPECT_EQ(r.bottom, 20 + c.bottom) << c.name;
    LONG expectRight = c.format == DT_SINGLELINE ? one.cx + space.cx + two.cx : one.cx;
    EXPECT_EQ(r.right, 10 + expectRight) << c.name;
  }
  // Centred both ways on a single line: the ink sits in the middle.
  PatBlt(cv.dc(), 0, 0, 200, 100, WHITENESS);
  SetBkMode(cv.dc(), TRANSPARENT);
  RECT box{0, 0, 200, 100};
  DrawTextW(cv.dc(), u"gamma", 5, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  Canvas ref(200, 100);
  SelectObject(ref.dc(), f);
  SetBkMode(ref.dc(), TRANSPARENT);
  TextOutW(ref.dc(), (200 - two.cx) / 2, (100 - tm.tmHeight) / 2, u"gamma", 5);
  EXPECT_EQ(cv.Bytes(), ref.Bytes());
  PatBlt(cv.dc(), 0, 0, 200, 100, WHITENESS);
  RECT right{0, 0, 200, 100};
  DrawTextW(cv.dc(), u"gamma", 5, &right, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM);
  PatBlt(ref.dc(), 0, 0, 200, 100, WHITENESS);
  TextOutW(ref.dc(), 200 - two.cx, 100 - tm.tmHeight, u"gamma", 5);
  EXPECT_EQ(cv.Bytes(), ref.Bytes());
  SelectObject(cv.dc(), GetStockObject(SYSTEM_FONT));
  SelectObject(ref.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST(AppBrushes, HatchAndPatternTiles) {
  Canvas cv(8, 2);
  const BYTE pat[4] = {0x80, 0, 0x40, 0};  // 2 x 2 monochrome: 1 0 / 0 1
  HBITMAP pb = CreateBitmap(2, 2, 1, 1, pat);
  HBRUSH brush = CreatePatternBrush(pb);
  DeleteObject(pb);  // the brush has its own copy
  SetTextColor(cv.dc(), RGB(0, 0, 0));
  SetBkColor(cv.dc(), RGB(0xFF, 0xFF, 0xFF));
  RECT r{0, 0, 8, 2};
  FillRect(cv.dc(), &r, brush);
  // 0 bits take the text colour, 1 bits the background.
  EXPECT_EQ(cv.Ink(), Lines({".#.#.#.#", "#.#.#.#."}));
  DeleteObject(brush);
  HBRUSH hatch = CreateHatchBrush(HS_VERTICAL, RGB(0, 0, 0));
  Canvas h(8, 8);
  FillRect(h.dc(), &r, hatch);
  int inked = 0;
  const std::string first = h.Ink()[0];
  for (char ch : first) inked += ch == '#';
  EXPECT_EQ(inked, 1);  // one line in each 8 pixels
  DeleteObject(hatch);
}

}  // namespace

namespace {

TEST(AppDrawText, EndEllipsisFitsTheRectangle) {
  apptest::Canvas cv(200, 40);
  HFONT f = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  SelectObject(cv.dc(), f);
  SIZE dots{}, full{};
  GetTextExtentPoint32W(cv.dc(), u"...", 3, &dots);
  GetTextExtentPoint32W(cv.dc(), u"a long caption", 14, &full);
  RECT r{0, 0, full.cx / 2, 40};
  SetBkMode(cv.dc(), TRANSPARENT);
  DrawTextW(cv.dc(), u"a long caption", 14, &r, DT_SINGLELINE | DT_END_ELLIPSIS);
  LONG right = -1;
  for (LONG y = 0; y < 40; ++y)
    for (LONG x = 0; x < 200; ++x)
      if (cv.Row(y)[x] != 0xFF) right = std::max(right, x);
  EXPECT_GE(right, full.cx / 2 - dots.cx);
  EXPECT_LT(right, full.cx / 2);
  SelectObject(cv.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

}  // namespace

namespace {

TEST(AppShapes, PolygonFillModes) {
  // An outer and an inner square traced the same way round, joined by a bridge walked both ways.
  const POINT pts[] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0}, {2, 2}, {6, 2}, {6, 6}, {2, 6}, {2, 2}};
  struct Case {
    int mode;
    bool innerFilled;
  };
  for (const Case& c : {Case{ALTERNATE, false}, Case{WINDING, true}}) {
    apptest::Canvas cv(10, 10);
    SelectObject(cv.dc(), GetStockObject(NULL_PEN));
    SelectObject(cv.dc(), GetStockObject(BLACK_BRUSH));
    EXPECT_EQ(SetPolyFillMode(cv.dc(), c.mode), ALTERNATE);
    ASSERT_TRUE(Polygon(cv.dc(), pts, 10));
    EXPECT_EQ(cv.Row(1)[1], 0x00) << c.mode;
    EXPECT_EQ(cv.Row(4)[4] == 0x00, c.innerFilled) << c.mode;
    EXPECT_EQ(cv.Row(9)[9], 0xFF) << c.mode;
  }
}

TEST(AppShapes, EllipseAndRoundRectStayInsideTheirBox) {
  struct Case {
    bool round;
  };
  for (const Case& c : {Case{false}, Case{true}}) {
    apptest::Canvas cv(12, 12);
    SelectObject(cv.dc(), GetStockObject(GRAY_BRUSH));
    ASSERT_TRUE(c.round ? RoundRect(cv.dc(), 1, 1, 11, 11, 6, 6) : Ellipse(cv.dc(), 1, 1, 11, 11));
    auto ink = cv.Ink();
    for (LONG i = 0; i < 12; ++i) {
      EXPECT_EQ(ink[0][i], '.');
      EXPECT_EQ(ink[11][i], '.');
      EXPECT_EQ(ink[i][0], '.');
      EXPECT_EQ(ink[i][11], '.');
    }
    EXPECT_EQ(ink[1][1], '.') << c.round;  // the corner is cut off
    EXPECT_EQ(cv.Row(5)[5], 0x80) << c.round;  // filled with the brush
    EXPECT_EQ(cv.Row(1)[5], 0x00) << c.round;  // outlined with the pen
    // Left and right halves mirror each other.
    for (LONG y = 0; y < 12; ++y)
      for (LONG x = 1; x < 6; ++x) EXPECT_EQ(ink[y][x], ink[y][11 - x]) << c.round << " " << x << "," << y;
  }
}

TEST(AppShapes, InvertRectAndWidePens) {
  apptest::Canvas cv(6, 6, 0x30);
  RECT r{1, 1, 3, 3};
  ASSERT_TRUE(InvertRect(cv.dc(), &r));
  EXPECT_EQ(cv.Row(1)[1], 0xCF);
  EXPECT_EQ(cv.Row(3)[3], 0x30);
  apptest::Canvas wide(9, 9);
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
  SelectObject(wide.dc(), pen);
  MoveToEx(wide.dc(), 1, 4, nullptr);
  LineTo(wide.dc(), 7, 4);
  EXPECT_EQ(wide.Row(4)[4], 0x00);
  EXPECT_EQ(wide.Row(3)[4], 0x00);
  EXPECT_EQ(wide.Row(5)[4], 0x00);
  EXPECT_EQ(wide.Row(1)[4], 0xFF);
  SelectObject(wide.dc(), GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}

}  // namespace

namespace {

TEST(AppLayout, RightToLeftMirrorsShapesAndBitmaps) {
  apptest::Canvas src(3, 1);
  const std::uint8_t row[3] = {0x10, 0x20, 0x30};
  std::memcpy(src.Row(0), row, 3);
  struct Case {
    DWORD layout;
    std::string fill, blit;
  };
  const Case cases[] = {
      {0, "00ffff", "123fff"},
      {LAYOUT_RTL, "ffff00", "fff321"},
      {LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED, "ffff00", "fff123"},
  };
  for (const Case& c : cases) {
    apptest::Canvas cv(6, 1);
    EXPECT_EQ(SetLayout(cv.dc(), c.layout), 0u);
    EXPECT_EQ(GetLayout(cv.dc()), c.layout);
    RECT r{0, 0, 2, 1};
    FillRect(cv.dc(), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(cv.Nibbles()[0], c.fill) << c.layout;
    PatBlt(cv.dc(), 0, 0, 6, 1, WHITENESS);
    ASSERT_TRUE(BitBlt(cv.dc(), 0, 0, 3, 1, src.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(cv.Nibbles()[0], c.blit) << c.layout;
    PatBlt(cv.dc(), 0, 0, 6, 1, WHITENESS);
    EXPECT_NE(SetPixel(cv.dc(), 0, 0, RGB(0, 0, 0)), CLR_INVALID);
    EXPECT_EQ(cv.Nibbles()[0][c.layout ? 5 : 0], '0') << c.layout;
  }
  apptest::Canvas cv(2, 1);
  EXPECT_EQ(SetLayout(cv.dc(), 0x100), GDI_ERROR);
}

}  // namespace

namespace {

TEST(AppStretchBlt, ShrinkModesKeepBlackOrWhite) {
  apptest::Canvas src(4, 1);
  const std::uint8_t row[4] = {0x00, 0xFF, 0xFF, 0x00};
  std::memcpy(src.Row(0), row, 4);
  struct Case {
    int mode;
    std::string out;
  };
  for (const Case& c : {Case{BLACKONWHITE, "00"}, Case{WHITEONBLACK, "ff"}}) {
    apptest::Canvas dst(2, 1, 0x80);
    EXPECT_NE(SetStretchBltMode(dst.dc(), c.mode), 0);
    ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, 2, 1, src.dc(), 0, 0, 4, 1, SRCCOPY));
    EXPECT_EQ(dst.Nibbles()[0], c.out) << c.mode;
  }
  apptest::Canvas dst(8, 1);
  ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, 8, 1, src.dc(), 0, 0, 4, 1, NOTSRCCOPY));
  EXPECT_EQ(dst.Nibbles()[0], "ff0000ff");
  EXPECT_EQ(SetStretchBltMode(dst.dc(), 9), 0);
}

TEST(AppSurfaceDc, DrawsOnTheCallersSurface) {
  std::vector<std::uint8_t> bits(8 * 2, 0xFF);
  HBITMAP hbm = EngCreateBitmap(SIZEL{8, 2}, 8, BMF_8BPP, BMF_TOPDOWN, bits.data());
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  HDC dc = gdi::CreateSurfaceDC(so, 300, 300);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 8);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 8);
  RECT r{2, 1, 5, 2};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  EXPECT_EQ(bits[8 + 1], 0xFF);
  EXPECT_EQ(bits[8 + 2], 0x80);
  EXPECT_EQ(bits[8 + 4], 0x80);
  EXPECT_EQ(bits[8 + 5], 0xFF);
  HBITMAP other = CreateBitmap(1, 1, 1, 1, nullptr);
  EXPECT_EQ(SelectObject(dc, other), nullptr);  // not a memory DC
  EXPECT_TRUE(DeleteObject(other));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(gdi::CreateSurfaceDC(nullptr, 96, 96), nullptr);
  EngUnlockSurface(so);
  EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
}

TEST(AppPalettes, CreateSelectAndRead) {
  struct {
    WORD version, count;
    PALETTEENTRY e[3];
  } lp{0x300, 3, {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}}};
  HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp));
  ASSERT_NE(pal, nullptr);
  EXPECT_EQ(GetObjectType(pal), static_cast<DWORD>(OBJ_PAL));
  PALETTEENTRY out[3] = {};
  EXPECT_EQ(GetPaletteEntries(pal, 1, 5, out), 2u);
  EXPECT_EQ(out[1].peBlue, 9);
  apptest::Canvas cv(2, 1);
  HPALETTE old = SelectPalette(cv.dc(), pal, FALSE);
  EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(RealizePalette(cv.dc()), 0u);
  EXPECT_TRUE(DeleteObject(pal));  // selected: goes when deselected
  EXPECT_EQ(SelectPalette(cv.dc(), old, FALSE), pal);
  EXPECT_EQ(GetObjectType(pal), 0u);
  lp.version = 0x200;
  EXPECT_EQ(CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp)), nullptr);
}

TEST(AppDibs, GetDIBitsDescribesTheBitmap) {
  apptest::Canvas cv(5, 3);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  EXPECT_EQ(GetDIBits(cv.dc(), cv.bitmap(), 0, 3, nullptr, &info, DIB_RGB_COLORS), 3);
  EXPECT_EQ(info.bmiHeader.biWidth, 5);
  EXPECT_EQ(info.bmiHeader.biHeight, -3);  // a top-down DIB section
  EXPECT_EQ(info.bmiHeader.biBitCount, 8);
  EXPECT_EQ(info.bmiHeader.biSizeImage, 24u);
}

}  // namespace

namespace {

TEST(AppPens, CosmeticStyles) {
  struct Case {
    int style;
    const char* ink;
  };
  const Case cases[] = {
      {PS_SOLID, "##############################"},
      {PS_DOT, "###...###...###...###...###..."},
      {PS_DASH, "##################......######"},
      {PS_DASHDOT, "#########......###......######"},
      {PS_DASHDOTDOT, "#########...###...###...######"},
  };
  for (const Case& c : cases) {
    apptest::Canvas cv(31, 1);
    HPEN pen = CreatePen(c.style, 1, RGB(0, 0, 0));
    SelectObject(cv.dc(), pen);
    SetBkMode(cv.dc(), TRANSPARENT);
    MoveToEx(cv.dc(), 0, 0, nullptr);
    ASSERT_TRUE(LineTo(cv.dc(), 30, 0));
    EXPECT_EQ(cv.Ink()[0].substr(0, 30), c.ink) << c.style;
    EXPECT_EQ(cv.Ink()[0][30], '.');  // the last pixel is left out
    // An opaque background fills the gaps with the background colour.
    SetBkMode(cv.dc(), OPAQUE);
    SetBkColor(cv.dc(), RGB(0x80, 0x80, 0x80));
    PatBlt(cv.dc(), 0, 0, 31, 1, WHITENESS);
    MoveToEx(cv.dc(), 0, 0, nullptr);
    LineTo(cv.dc(), 30, 0);
    std::string expect;
    for (const char* p = c.ink; *p; ++p) expect.push_back(*p == '#' ? '0' : '8');
    EXPECT_EQ(cv.Nibbles()[0], expect + "f") << c.style;
    SelectObject(cv.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
  }
}

}  // namespace

namespace {

TEST(AppBrushes, HatchOnATransparentBackgroundLeavesTheGaps) {
  for (int mode : {OPAQUE, TRANSPARENT}) {
    apptest::Canvas cv(8, 8, 0x40);
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 0, 0));
    SetBkMode(cv.dc(), mode);
    SetBkColor(cv.dc(), RGB(0xFF, 0xFF, 0xFF));
    RECT r{0, 0, 8, 8};
    FillRect(cv.dc(), &r, hatch);
    int lines = 0, back = 0, kept = 0;
    for (std::uint8_t v : cv.Bytes()) {
      lines += v == 0x00;
      back += v == 0xFF;
      kept += v == 0x40;
    }
    EXPECT_EQ(lines, 15) << mode;  // one row and one column of the 8 x 8 cell
    EXPECT_EQ(mode == OPAQUE ? back : kept, 64 - 15) << mode;
    DeleteObject(hatch);
  }
}

}  // namespace

namespace {

TEST(AppWorld, RectangleTurnsWithTheWorldTransform) {
  apptest::Canvas cv(12, 12);
  SelectObject(cv.dc(), GetStockObject(NULL_PEN));
  SelectObject(cv.dc(), GetStockObject(BLACK_BRUSH));
  SetGraphicsMode(cv.dc(), GM_ADVANCED);
  // A quarter turn about the origin, then moved right: x' = 10 - y, y' = x.
  XFORM turn{0, 1, -1, 0, 10, 0};
  ASSERT_TRUE(SetWorldTransform(cv.dc(), &turn));
  ASSERT_TRUE(Rectangle(cv.dc(), 1, 2, 9, 5));  // 8 wide, 3 high before the turn
  LONG minX = 12, maxX = -1, minY = 12, maxY = -1;
  for (LONG y = 0; y < 12; ++y)
    for (LONG x = 0; x < 12; ++x)
      if (cv.Row(y)[x] == 0) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  EXPECT_EQ(maxX - minX + 1, 3);  // now 3 wide and 8 high
  EXPECT_EQ(maxY - minY + 1, 8);
  EXPECT_EQ(minX, 5);
  EXPECT_EQ(minY, 1);
}

}  // namespace

namespace {

TEST(AppText, ExtTextOutSpacingArray) {
  apptest::Canvas spaced(80, 30), single(80, 30);
  HFONT f = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New");
  for (apptest::Canvas* c : {&spaced, &single}) {
    SelectObject(c->dc(), f);
    SetBkMode(c->dc(), TRANSPARENT);
  }
  const INT dx[3] = {20, 15, 0};
  ASSERT_TRUE(ExtTextOutW(spaced.dc(), 3, 2, 0, nullptr, u"abc", 3, dx));
  TextOutW(single.dc(), 3, 2, u"a", 1);
  TextOutW(single.dc(), 23, 2, u"b", 1);
  TextOutW(single.dc(), 38, 2, u"c", 1);
  EXPECT_EQ(spaced.Bytes(), single.Bytes());
  for (apptest::Canvas* c : {&spaced, &single}) SelectObject(c->dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

}  // namespace

namespace {

TEST(AppDibs, PaletteIndexColourTables) {
  struct {
    WORD version, count;
    PALETTEENTRY e[3];
  } lp{0x300, 3, {{0x20, 0x20, 0x20, 0}, {0x60, 0x60, 0x60, 0}, {0xA0, 0xA0, 0xA0, 0}}};
  HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp));
  apptest::Canvas cv(4, 1);
  HPALETTE old = SelectPalette(cv.dc(), pal, FALSE);
  struct {
    BITMAPINFOHEADER h;
    WORD index[256];
  } info{};
  info.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, -1, 1, 8, BI_RGB, 0, 0, 0, 4, 0};
  const WORD indices[4] = {2, 0, 1, 4};  // 4 wraps round to entry 1
  std::memcpy(info.index, indices, sizeof indices);
  const std::uint8_t bits[4] = {0, 1, 2, 3};
  EXPECT_EQ(StretchDIBits(cv.dc(), 0, 0, 4, 1, 0, 0, 4, 1, bits, reinterpret_cast<BITMAPINFO*>(&info),
                          DIB_PAL_COLORS, SRCCOPY), 1);
  EXPECT_EQ(cv.Nibbles()[0], "a266");
  // Without a DC there is no palette to index.
  EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_PAL_COLORS, nullptr, nullptr, 0),
            nullptr);
  SelectPalette(cv.dc(), old, FALSE);
  DeleteObject(pal);
}

}  // namespace

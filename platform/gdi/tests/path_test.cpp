// Path fills with both fill rules and Bezier curves, cosmetic and wide lines, lines at the edges.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/gdi/tests/gdi_testing.h"

namespace {

using gditest::Bitmap;
using gditest::Lines;

POINTFIX Fx(double x, double y) {
  return POINTFIX{static_cast<FIX>(std::lround(x * 16)), static_cast<FIX>(std::lround(y * 16))};
}

std::unique_ptr<eng::Path> Polygon(std::initializer_list<std::pair<double, double>> pts, bool close = true) {
  auto p = std::make_unique<eng::Path>();
  bool first = true;
  for (auto [x, y] : pts) {
    if (first) p->MoveTo(Fx(x, y));
    else p->LineTo(Fx(x, y));
    first = false;
  }
  if (close) p->CloseFigure();
  return p;
}

BRUSHOBJ gBlack{0, nullptr, 0};

TEST(EngFillPath, PixelsWhoseCentresAreInside) {
  Bitmap dst(6, 5);
  dst.Fill(0xFF);
  auto rect = Polygon({{1, 1}, {5, 1}, {5, 4}, {1, 4}});
  ASSERT_TRUE(EngFillPath(dst.so(), rect.get(), nullptr, &gBlack, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
  EXPECT_EQ(dst.Marks(), Lines({"......", ".####.", ".####.", ".####.", "......"}));
  dst.Fill(0xFF);
  auto half = Polygon({{0.5, 0.5}, {2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}});
  ASSERT_TRUE(EngFillPath(dst.so(), half.get(), nullptr, &gBlack, nullptr, R2_COPYPEN, FP_WINDINGMODE));
  EXPECT_EQ(dst.Marks(), Lines({"##....", "##....", "......", "......", "......"}));
}

TEST(EngFillPath, SelfIntersectingStarByRule) {
  // A five-pointed star drawn in one stroke: its centre pentagon winds twice.
  auto star = std::make_unique<eng::Path>();
  const double kPi = 3.14159265358979323846;
  for (int k = 0; k < 5; ++k) {
    double a = -kPi / 2 + k * 4 * kPi / 5;
    POINTFIX p = Fx(10.5 + 10 * std::cos(a), 10.5 + 10 * std::sin(a));
    if (k == 0) star->MoveTo(p);
    else star->LineTo(p);
  }
  star->CloseFigure();
  Bitmap alt(21, 21), wind(21, 21);
  alt.Fill(0xFF);
  wind.Fill(0xFF);
  ASSERT_TRUE(EngFillPath(alt.so(), star.get(), nullptr, &gBlack, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
  ASSERT_TRUE(EngFillPath(wind.so(), star.get(), nullptr, &gBlack, nullptr, R2_COPYPEN, FP_WINDINGMODE));
  EXPECT_EQ(alt.At(10, 10), 0xFF);  // the centre is left out by the alternate rule
  EXPECT_EQ(wind.At(10, 10), 0x00);
  EXPECT_EQ(alt.At(10, 3), 0x00);  // a point is in by both rules
  EXPECT_EQ(wind.At(10, 3), 0x00);
  EXPECT_EQ(alt.At(0, 0), 0xFF);
  int altCount = 0, windCount = 0, onlyWind = 0;
  for (LONG y = 0; y < 21; ++y)
    for (LONG x = 0; x < 21; ++x) {
      altCount += alt.At(x, y) == 0;
      windCount += wind.At(x, y) == 0;
      onlyWind += wind.At(x, y) == 0 && alt.At(x, y) != 0;
      EXPECT_FALSE(alt.At(x, y) == 0 && wind.At(x, y) != 0) << x << "," << y;
    }
  EXPECT_EQ(windCount - altCount, onlyWind);
  EXPECT_GT(onlyWind, 20);  // the inner pentagon
}

TEST(EngFillPath, BezierCircleIsRoundAndSymmetric) {
  const double k = 0.5522847498 * 8;
  auto circle = std::make_unique<eng::Path>();
  circle->MoveTo(Fx(16, 8));
  circle->BezierTo(Fx(16, 8 + k), Fx(8 + k, 16), Fx(8, 16));
  circle->BezierTo(Fx(8 - k, 16), Fx(0, 8 + k), Fx(0, 8));
  circle->BezierTo(Fx(0, 8 - k), Fx(8 - k, 0), Fx(8, 0));
  circle->BezierTo(Fx(8 + k, 0), Fx(16, 8 - k), Fx(16, 8));
  circle->CloseFigure();
  EXPECT_TRUE(circle->fl & PO_BEZIERS);
  Bitmap dst(16, 16);
  dst.Fill(0xFF);
  ASSERT_TRUE(EngFillPath(dst.so(), circle.get(), nullptr, &gBlack, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
  auto rows = dst.Marks();
  int count = 0;
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(rows[y], rows[15 - y]) << y;
    EXPECT_EQ(rows[y], std::string(rows[y].rbegin(), rows[y].rend())) << y;
    for (char c : rows[y]) count += c == '#';
  }
  EXPECT_NEAR(count, 3.14159 * 64, 8);
  EXPECT_EQ(rows[8], "################");
  EXPECT_EQ(rows[0].substr(0, 4), "....");
}

TEST(PathObj, EnumeratesRecordsWithSubpathFlagsAndBounds) {
  eng::Path p;
  p.MoveTo(Fx(1, 2));
  p.LineTo(Fx(3, 2));
  p.BezierTo(Fx(4, 2), Fx(5, 3), Fx(5, 4));
  p.CloseFigure();
  p.MoveTo(Fx(-1, 7));
  p.LineTo(Fx(0, 8));
  std::vector<std::pair<FLONG, ULONG>> recs;
  PATHOBJ_vEnumStart(&p);
  PATHDATA pd;
  bool more;
  do {
    more = PATHOBJ_bEnum(&p, &pd);
    recs.push_back({pd.flags, pd.count});
  } while (more);
  std::vector<std::pair<FLONG, ULONG>> expect = {{PD_BEGINSUBPATH, 2},
                                                 {PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE, 3},
                                                 {PD_BEGINSUBPATH | PD_ENDSUBPATH, 2}};
  EXPECT_EQ(recs, expect);
  EXPECT_EQ(p.cCurves, 3u);
  RECTFX b;
  PATHOBJ_vGetBounds(&p, &b);
  EXPECT_EQ(b.xLeft, -16);
  EXPECT_EQ(b.yTop, 32);
  EXPECT_EQ(b.xRight, 80);
  EXPECT_EQ(b.yBottom, 128);
  EXPECT_EQ(p.fl & PO_ALL_INTEGERS, static_cast<FLONG>(PO_ALL_INTEGERS));
}

TEST(EngLineTo, LinesAtAndBeyondTheSurfaceEdges) {
  struct Case {
    LONG x1, y1, x2, y2;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {-5, 0, 10, 0, Lines({"########", "........", "........", "........"})},
      {7, -3, 7, 10, Lines({".......#", ".......#", ".......#", ".......#"})},
      {0, 0, 4, 4, Lines({"#.......", ".#......", "..#.....", "...#...."})},  // the end point is not drawn
      {7, 3, 0, 3, Lines({"........", "........", "........", ".#######"})},
      {3, 3, 3, 3, Lines({"........", "........", "........", "........"})},
      {-10, -10, -1, -1, Lines({"........", "........", "........", "........"})},
      {-2000000000, 1, 2000000000, 1, Lines({"........", "########", "........", "........"})},
      {0, 3, 8, -1, Lines({".....##.", "...##...", ".##.....", "#......."})},
  };
  for (const auto& c : cases) {
    Bitmap dst(8, 4);
    dst.Fill(0xFF);
    ASSERT_TRUE(EngLineTo(dst.so(), nullptr, &gBlack, c.x1, c.y1, c.x2, c.y2, nullptr, R2_COPYPEN));
    EXPECT_EQ(dst.Marks(), c.rows) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
  Bitmap dst(8, 4);
  dst.Fill(0xFF);
  CLIPOBJ* clip = EngCreateClip();
  clip->iDComplexity = DC_RECT;
  clip->rclBounds = RECTL{2, 0, 5, 4};
  ASSERT_TRUE(EngLineTo(dst.so(), clip, &gBlack, 0, 2, 8, 2, nullptr, R2_COPYPEN));
  EXPECT_EQ(dst.Marks()[2], "..###...");
  EngDeleteClip(clip);
}

TEST(EngStrokePath, CosmeticFiguresAndStyles) {
  Bitmap dst(7, 5);
  dst.Fill(0xFF);
  auto rect = Polygon({{1, 1}, {5, 1}, {5, 3}, {1, 3}});
  LINEATTRS la{};
  la.elWidth.l = 1;
  ASSERT_TRUE(EngStrokePath(dst.so(), rect.get(), nullptr, nullptr, &gBlack, nullptr, &la, R2_COPYPEN));
  EXPECT_EQ(dst.Marks(), Lines({".......", ".#####.", ".#...#.", ".#####.", "......."}));

  struct Case {
    FLONG fl;
    std::vector<LONG> style;
    const char* row;
  };
  const Case cases[] = {{LA_ALTERNATE, {}, "#.#.#.#."},
                        {LA_STYLED, {2, 1}, "##.##.##"},
                        {LA_STYLED | LA_STARTGAP, {2, 1}, "..#..#.."},
                        {LA_STYLED, {1, 3}, "#...#..."}};
  for (const auto& c : cases) {
    Bitmap line(8, 1);
    line.Fill(0xFF);
    auto path = Polygon({{0, 0}, {8, 0}}, false);
    std::vector<FLOAT_LONG> style;
    for (LONG v : c.style) style.push_back(FLOAT_LONG{.l = v});
    LINEATTRS sl{};
    sl.fl = c.fl;
    sl.elWidth.l = 1;
    sl.cstyle = static_cast<ULONG>(style.size());
    sl.pstyle = style.empty() ? nullptr : style.data();
    ASSERT_TRUE(EngStrokePath(line.so(), path.get(), nullptr, nullptr, &gBlack, nullptr, &sl, R2_COPYPEN));
    EXPECT_EQ(line.Marks()[0], c.row) << c.fl;
  }
}

TEST(EngStrokePath, GeometricWideLinesWithCapsAndJoins) {
  auto line = Polygon({{2, 5}, {10, 5}}, false);
  struct Case {
    ULONG cap;
    const char* row3;
    const char* row5;
  };
  const Case cases[] = {{ENDCAP_BUTT, "..########..", "..########.."},
                        {ENDCAP_SQUARE, "############", "############"}};
  for (const auto& c : cases) {
    Bitmap dst(12, 10);
    dst.Fill(0xFF);
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC;
    la.iEndCap = c.cap;
    la.iJoin = JOIN_BEVEL;
    la.elWidth.e = 4;
    la.eMiterLimit = 10;
    ASSERT_TRUE(EngStrokePath(dst.so(), line.get(), nullptr, nullptr, &gBlack, nullptr, &la, R2_COPYPEN));
    auto rows = dst.Marks();
    EXPECT_EQ(rows[2], "............") << c.cap;
    EXPECT_EQ(rows[3], c.row3) << c.cap;
    EXPECT_EQ(rows[5], c.row5) << c.cap;
    EXPECT_EQ(rows[6], c.row3) << c.cap;
    EXPECT_EQ(rows[7], "............") << c.cap;
  }
  Bitmap round(12, 10);
  round.Fill(0xFF);
  LINEATTRS la{};
  la.fl = LA_GEOMETRIC;
  la.iEndCap = ENDCAP_ROUND;
  la.elWidth.e = 4;
  ASSERT_TRUE(EngStrokePath(round.so(), line.get(), nullptr, nullptr, &gBlack, nullptr, &la, R2_COPYPEN));
  EXPECT_EQ(round.At(1, 5), 0);
  EXPECT_EQ(round.At(0, 5), 0);
  EXPECT_EQ(round.At(0, 3), 0xFF);

  // The outer corner of a right angle: filled by a miter, cut off by a bevel.
  auto corner = Polygon({{2, 2}, {10, 2}, {10, 10}}, false);
  for (ULONG join : {JOIN_MITER, JOIN_BEVEL}) {
    Bitmap dst(13, 13);
    dst.Fill(0xFF);
    LINEATTRS j{};
    j.fl = LA_GEOMETRIC;
    j.iJoin = join;
    j.iEndCap = ENDCAP_BUTT;
    j.elWidth.e = 4;
    j.eMiterLimit = 10;
    ASSERT_TRUE(EngStrokePath(dst.so(), corner.get(), nullptr, nullptr, &gBlack, nullptr, &j, R2_COPYPEN));
    EXPECT_EQ(dst.At(11, 0), join == JOIN_MITER ? 0 : 0xFF) << join;
    EXPECT_EQ(dst.At(9, 1), 0) << join;
    EXPECT_EQ(dst.At(11, 9), 0) << join;
  }
}

TEST(EngStrokePath, StyledGeometricLinesAreDashes) {
  auto line = Polygon({{0, 2}, {16, 2}}, false);
  FLOAT_LONG style[2] = {{.e = 3}, {.e = 2}};
  LINEATTRS la{};
  la.fl = LA_GEOMETRIC | LA_STYLED;
  la.iEndCap = ENDCAP_BUTT;
  la.elWidth.e = 2;
  la.cstyle = 2;
  la.pstyle = style;
  Bitmap dst(16, 4);
  dst.Fill(0xFF);
  ASSERT_TRUE(EngStrokePath(dst.so(), line.get(), nullptr, nullptr, &gBlack, nullptr, &la, R2_COPYPEN));
  EXPECT_EQ(dst.Marks(), Lines({"................", "###..###..###..#", "###..###..###..#", "................"}));
}

TEST(EngStrokeAndFillPath, FillsThenStrokes) {
  Bitmap dst(7, 5);
  dst.Fill(0x80);
  auto rect = Polygon({{1, 1}, {6, 1}, {6, 4}, {1, 4}});
  BRUSHOBJ white{0xFF, nullptr, 0};
  LINEATTRS la{};
  la.elWidth.l = 1;
  ASSERT_TRUE(EngStrokeAndFillPath(dst.so(), rect.get(), nullptr, nullptr, &gBlack, &la, &white, nullptr,
                                   R2_COPYPEN, FP_ALTERNATEMODE));
  EXPECT_EQ(dst.Nibbles(), Lines({"8888888", "8000000", "80ffff0", "80ffff0", "8000000"}));
}

}  // namespace

/*
 * Checks watermarks at three depths: the pixel arithmetic alone, a page raster after
 * BlendWatermark, and whole jobs decoded back into sheets. The raster tests build a devmode, wrap
 * it in a Device, call BlendWatermark and measure what is no longer white; the job tests go
 * through PrintThroughDc and count black dots on the decoded sheets. Text needs the printer handle
 * that the fixture opens, because it is sized by the printer's resolution, while the bitmap tests
 * do without one. Glyph positions are compared within tolerances or against a second rendering,
 * since they depend on the font's outlines; blended grays are compared exactly.
 */
#include "render/watermark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plat/testing.h"
#include "render/job.h"
#include "render/tests/host.h"
#include "render/tests/printer_setup.h"
#include "render/tests/sheet_reader.h"
#include "win/kernel.h"
#include "win/spooler.h"

namespace {

using rendertest::Device;
using rendertest::SpoolerLink;
using sheettest::DecodeSheets;
using sheettest::Sheet;

// Gives a test an installed printer, an open handle to it and a spooler link. The handle serves
// tests that drive a Device directly; PrintThroughDc opens the same printer by name instead.
class Watermark : public plat::MachineTest {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(printertest::InstallRenderPrinter(&why)) << why;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printertest::kPrinter), &printer_, nullptr)) << GetLastError();
  }
  // Runs even when an ASSERT in SetUp stopped the test before the printer was opened, so the
  // handle may still be null here.
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
  }
  // The output of pages printed through a Device. It builds up over the life of the fixture, so a
  // test that prints several times must clear it before each run it wants to decode alone.
  std::vector<uint8_t>& bytes() { return link_.spooler.bytes; }
  // The sheets of a job printed through a printer context of the installed printer; draw paints
  // each page.
  std::vector<Sheet> PrintThroughDc(DriverDevmode* dm, int pages, const std::function<void(HDC)>& draw) {
    // The devmode travels with the context, so the watermark settings reach the driver the way an
    // application's would. The checks in this helper are EXPECTs because an ASSERT cannot be used
    // in a function that returns a value; a missing context therefore needs its own early return.
    HDC dc = CreateDCW(u"WINSPOOL", printertest::kPrinter, nullptr, &dm->Public);
    EXPECT_NE(dc, nullptr) << GetLastError();
    if (dc == nullptr) return {};
    DOCINFOW di{sizeof(DOCINFOW), u"watermark", nullptr, nullptr, 0};
    const int job = StartDocW(dc, &di);
    EXPECT_GT(job, 0) << GetLastError();
    for (int k = 0; k < pages; ++k) {
      EXPECT_GT(StartPage(dc), 0);
      // An empty draw, which is what passing nullptr gives, leaves the page blank, so that all the
      // black on the sheet comes from the watermark.
      if (draw) draw(dc);
      EXPECT_GT(EndPage(dc), 0) << GetLastError();
    }
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    // Read back only after EndDoc has closed the job, when its last page has been sent. The id
    // from StartDocW picks this job out, which matters when two threads print at the same time.
    return DecodeSheets(printertest::JobBytes(static_cast<DWORD>(job)), true);
  }
  SpoolerLink link_;
  HANDLE printer_ = nullptr;
};

// Clears the whole field first, so a shorter text leaves no tail of an earlier one and ends in
// zeros. The length is not checked: the text must fit in wm.Text with room for a terminator.
void SetText(WatermarkRecord& wm, const std::u16string& text) {
  std::memset(wm.Text, 0, sizeof(wm.Text));
  std::memcpy(wm.Text, text.data(), text.size() * sizeof(WCHAR));
}

// A small page with a text watermark centred on it. Position 5 is the centred setting, so
// PositionX and PositionY, both 50 percent, matter only to a test that changes Position
// afterwards.
std::unique_ptr<DriverDevmode> TextDevmode(const std::u16string& text, SHORT size, SHORT angle, SHORT density) {
  auto dm = rendertest::SmallPageDevmode();
  WatermarkRecord& wm = dm->Private.WatermarkData;
  wm.Kind = 1;
  SetText(wm, text);
  std::memcpy(wm.Typeface, u"Arial", sizeof(u"Arial"));
  wm.Size = size;
  wm.Angle = angle;
  wm.Density = density;
  wm.Position = 5;
  wm.PositionX = wm.PositionY = 50;
  return dm;
}

// A small page with a picture watermark read from path. With blend the picture is mixed into gray
// page pixels too; without it only white pixels take the picture. The copied length includes the
// terminator, and the path must fit in FileName.
std::unique_ptr<DriverDevmode> BitmapDevmode(const std::u16string& path, bool blend) {
  auto dm = rendertest::SmallPageDevmode();
  WatermarkRecord& wm = dm->Private.WatermarkData;
  wm.Kind = 2;
  std::memcpy(wm.FileName, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  wm.Transparent = blend ? 1 : 0;
  return dm;
}

// The non-white part of a page raster.
struct Box {
  LONG left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive; all 0 when empty
  long count = 0;
  LONG cx() const { return (left + right) / 2; }
  LONG cy() const { return (top + bottom) / 2; }
};

// Grows the box around the marked pixels of a raster whose rows are w bytes with no padding. It
// starts inside out, left at w and right at 0, so the first marked pixel sets all four sides: a
// single mark at (3, 5) gives left 3, right 4, top 5, bottom 6. With no mark that start would be a
// misleading box, so it is reset to zeros.
Box MarkedBox(const BYTE* raster, LONG w, LONG h, std::function<bool(BYTE)> marked) {
  Box b;
  b.left = w;
  b.top = h;
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x)
      if (marked(raster[static_cast<size_t>(y) * w + x])) {
        ++b.count;
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x + 1);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y + 1);
      }
  if (b.count == 0) b = Box{};
  return b;
}

// Anything but pure white counts, even 254, so the page must be white before the watermark is
// blended if the box is to show the watermark alone.
Box PageBox(const PDEV* p) {
  return MarkedBox(p->pageBits, p->printableWidthPx, p->printableHeightPx, [](BYTE v) { return v != 255; });
}

// ---- Merging ------------------------------------------------------------------------------------

TEST(WatermarkBlend, PixelRules) {
  struct Case {
    BYTE page, mark;
    LONG strength;
    BYTE expect;
  } cases[] = {
      {255, 127, 40, 127},  // white takes the watermark
      {0, 127, 40, 0},      // black never changes
      {200, 255, 40, 200},  // no watermark here
      {200, 127, 40, 226},  // 200 + 40 x 256 / 383
      {230, 127, 40, 230 + 25 * 256 / 383},  // above 255 - d the rest to white is blended
      {100, 0, 200, 255},  // above 255 - d a black mark takes the pixel to white
      {254, 0, 200, 255},
      {1, 254, 200, 1 + 200 * 129 / 383},
  };
  // The division truncates: 230 gains 25 x 256 / 383 = 16 and becomes 246, and 1 under a mark of
  // 254 gains 200 x 129 / 383 = 67 and becomes 68.
  for (const auto& c : cases)
    EXPECT_EQ(BlendPixel(c.page, c.mark, c.strength), c.expect) << int(c.page) << " " << int(c.mark);
  for (int p = 0; p < 256; ++p)
    for (int w = 0; w < 256; ++w) {
      const int r = BlendPixel(static_cast<BYTE>(p), static_cast<BYTE>(w), 200);
      // White is left out because it takes the mark's own value, which may be darker than 255.
      if (p != 255) {
        ASSERT_GE(r, p);  // a watermark only lightens what is drawn
      }
    }
}

TEST(WatermarkBlend, DensityGrays) {
  // The setting is an index that the devmode turns into a percentage, and DensityGray turns that
  // into a gray: setting 0 gives 229 = 90 x 255 / 100, so 10 percent, and setting 4 gives 25, so
  // 90 percent. Settings off the scale, 7 and -1 here, end at the 127 of setting 2.
  const std::pair<SHORT, BYTE> cases[] = {{0, 229}, {1, 178}, {2, 127}, {3, 76}, {4, 25}, {7, 127}, {-1, 127}};
  for (const auto& [density, gray] : cases) {
    auto dm = TextDevmode(u"X", 72, 0, density);
    PDEV pdev{};
    pdev.hPrinter = rendertest::TestPrinter();
    ASSERT_TRUE(InitPdevFromDevmode(&pdev, &dm->Public));
    EXPECT_EQ(DensityGray(pdev.wmDensity), gray) << density;
  }
}

// ---- Text ---------------------------------------------------------------------------------------

TEST_F(Watermark, TextDensityOverWhiteGrayAndBlack) {
  for (SHORT density : {0, 2, 4}) {
    SCOPED_TRACE(density);
    auto dm = TextDevmode(u"WWW", 120, 0, density);
    Device dev(dm.get(), printer_);
    PDEV* p = dev.pdev();
    const LONG w = p->printableWidthPx, h = p->printableHeightPx;
    // Left third black, middle third at 200, right third white.
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) p->pageBits[static_cast<size_t>(y) * w + x] = x < w / 3 ? 0 : x < 2 * w / 3 ? 200 : 255;
    // The page is painted before the blend, as if an application had drawn on it, so the one text
    // crosses all three grounds and a single call shows all three rules of BlendPixel.
    ASSERT_TRUE(BlendWatermark(p));
    const BYTE gray = DensityGray(p->wmDensity);
    long black = 0, mid = 0, white = 0, other = 0;
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) {
        const BYTE v = p->pageBits[static_cast<size_t>(y) * w + x];
        const BYTE was = x < w / 3 ? 0 : x < 2 * w / 3 ? 200 : 255;
        // Only changed pixels are sorted. A change on the black third, or a change to a value the
        // blending rule does not give, lands in black or other, and both must stay 0.
        if (v == was) continue;
        if (was == 0) ++black;
        else if (was == 200 && v == BlendPixel(200, gray, WM_TEXT_STRENGTH)) ++mid;
        else if (was == 255 && v == gray) ++white;
        else ++other;
      }
    EXPECT_EQ(black, 0);
    EXPECT_EQ(other, 0);
    EXPECT_GT(mid, 1000);
    EXPECT_GT(white, 1000);
  }
}

// The middle of the marked pixels must fall where the settings put the middle of the text box,
// whatever the angle. That fails if the start point is not turned along with the text.
TEST_F(Watermark, TextIsCentredOrPlacedAtEachAngle) {
  struct Case {
    SHORT angle;
    SHORT position;  // 5 centred, 10 at PositionX / PositionY
    SHORT px, py;
    bool wide;       // the text box runs across the page rather than up it
  } cases[] = {
      {0, 5, 0, 0, true},    {45, 5, 0, 0, false}, {90, 5, 0, 0, false}, {-45, 5, 0, 0, false},
      {-90, 5, 0, 0, false}, {0, 10, 25, 75, true}, {90, 10, 70, 30, false}, {0, 1, 40, 60, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("angle " + std::to_string(c.angle) + ", position " + std::to_string(c.position));
    auto dm = TextDevmode(u"HHHH", 40, c.angle, 4);
    dm->Private.WatermarkData.Position = c.position;
    dm->Private.WatermarkData.PositionX = c.px;
    dm->Private.WatermarkData.PositionY = c.py;
    Device dev(dm.get(), printer_);
    PDEV* p = dev.pdev();
    ASSERT_TRUE(BlendWatermark(p));
    const Box b = PageBox(p);
    ASSERT_GT(b.count, 0);
    const LONG w = p->printableWidthPx, h = p->printableHeightPx;
    // Any position but 5 reads the two percentages, which is why the last case uses position 1:
    // its text belongs at 40 percent across and 60 percent down.
    const LONG X = c.position == 5 ? w / 2 : w * c.px / 100, Y = c.position == 5 ? h / 2 : h * c.py / 100;
    // The glyphs sit inside their cell box, so their centre is near, not at, the box's centre.
    EXPECT_NEAR(b.cx(), X, 40);
    EXPECT_NEAR(b.cy(), Y, 60);
    const LONG across = b.right - b.left, down = b.bottom - b.top;
    // Four capitals in a row are much longer than they are high. Level text must therefore be over
    // twice as wide as high and upright text the reverse, while at 45 degrees both sides of the
    // box come out nearly equal.
    if (c.angle == 0) {
      EXPECT_GT(across, 2 * down);
    } else if (c.angle == 90 || c.angle == -90) {
      EXPECT_GT(down, 2 * across);
    } else {
      EXPECT_NEAR(across, down, across / 3);
    }
  }
}

TEST_F(Watermark, TextSizeFollowsThePrinterResolution) {
  // 9.6 units per point at 720 units per inch: a 60-point capital at 600 dpi is about 0.7 x 480.
  auto dm = TextDevmode(u"H", 60, 0, 4);
  Device dev(dm.get(), printer_);
  ASSERT_TRUE(BlendWatermark(dev.pdev()));
  const Box b = PageBox(dev.pdev());
  // The bounds lie around 0.7 x 480 = 336 dots. Sizing by a screen's resolution, such as 96 dots
  // per inch, would give about 54 and fail the lower one.
  EXPECT_GT(b.bottom - b.top, 300);
  EXPECT_LT(b.bottom - b.top, 420);
}

TEST_F(Watermark, SizeOutsideTheSettingsPrintsAtTheDefault) {
  // Renders one letter on a fresh page and returns its box. Sizes from 6 to 600 are used as given
  // and others become 72, so the same count and top edge as at 72 show that the default was taken.
  auto boxOf = [&](SHORT size) {
    auto dm = TextDevmode(u"H", size, 0, 4);
    Device dev(dm.get(), printer_);
    EXPECT_TRUE(BlendWatermark(dev.pdev()));
    return PageBox(dev.pdev());
  };
  const Box standard = boxOf(72);
  for (SHORT size : {0, 5, 601, 32000, -40}) {
    const Box b = boxOf(size);
    EXPECT_EQ(b.count, standard.count) << size;
    EXPECT_EQ(b.top, standard.top) << size;
  }
}

TEST_F(Watermark, FontTakesTheAngleAndStyle) {
  struct Case {
    LONG angle;
    WORD style;
    LONG weight;
    BYTE italic;
  } cases[] = {{0, 0, FW_DONTCARE, 0}, {900, 1, FW_BOLD, 0}, {400, 2, FW_DONTCARE, 1}, {3150, 3, FW_BOLD, 1}};
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  for (const auto& c : cases) {
    // The size is in 720ths of an inch and the angle in tenths of a degree. Bit 1 of the style
    // means bold and bit 2 italic, so style 3 must give both.
    HFONT f = CreateWatermarkFont(dc, u"Arial", 960, c.style, c.angle, 600.0);
    ASSERT_NE(f, nullptr);
    LOGFONTW lf{};
    ASSERT_EQ(GetObjectW(f, sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
    EXPECT_EQ(lf.lfEscapement, c.angle);
    EXPECT_EQ(lf.lfOrientation, c.angle);
    EXPECT_EQ(lf.lfWeight, c.weight);
    EXPECT_EQ(lf.lfItalic, c.italic);
    EXPECT_EQ(lf.lfHeight, -800);  // 960 x 600 / 72 / 10, rounded
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"Arial");
    DeleteObject(f);
  }
  // A resolution of 0 is refused before any font is made; it would otherwise ask for a font of
  // height 0, which GDI takes as a default size.
  EXPECT_EQ(CreateWatermarkFont(dc, u"Arial", 960, 0, 0, 0.0), nullptr);
  DeleteDC(dc);
}

TEST_F(Watermark, AngleIsReducedToAFullTurn) {
  auto dm = TextDevmode(u"HHHH", 40, 0, 4);
  Device dev(dm.get(), printer_);
  // Set straight in the device, past whatever the devmode conversion does, so the reduction in the
  // rendering itself is tested: 400 x 10 = 4000 tenths, and 4000 % 3600 = 400.
  dev.pdev()->wmAngle = 400;  // past a full turn: 40 degrees
  ASSERT_TRUE(BlendWatermark(dev.pdev()));
  const Box turned = PageBox(dev.pdev());
  // The first text must go before the second is blended, or the box and the count would cover
  // both.
  std::memset(dev.pdev()->pageBits, 255, dev.pdev()->pageBitsSize);
  dev.pdev()->wmAngle = 40;
  ASSERT_TRUE(BlendWatermark(dev.pdev()));
  const Box direct = PageBox(dev.pdev());
  EXPECT_EQ(turned.left, direct.left);
  EXPECT_EQ(turned.top, direct.top);
  EXPECT_EQ(turned.count, direct.count);
}

TEST_F(Watermark, EmptyTextLeavesThePage) {
  auto dm = TextDevmode(u"", 72, 45, 2);
  Device dev(dm.get(), printer_);
  // An empty text is a success with nothing painted, not an error.
  ASSERT_TRUE(BlendWatermark(dev.pdev()));
  EXPECT_EQ(PageBox(dev.pdev()).count, 0);
}

TEST_F(Watermark, FirstPageOnlyOrEveryPage) {
  for (bool firstOnly : {true, false}) {
    SCOPED_TRACE(firstOnly);
    auto dm = TextDevmode(u"HHH", 60, 0, 4);
    dm->Private.FirstPageOnly = firstOnly ? 1 : 0;
    // Nothing is drawn on the pages, so the black dots in the middle come from the watermark. On a
    // page that should have none, the count stays under the limit.
    const auto sheets = PrintThroughDc(dm.get(), 3, nullptr);
    ASSERT_EQ(sheets.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const Sheet& s = sheets[i];
      const long cx = s.width / 2, cy = s.height / 2;
      const long inText = s.CountBlack(cx - 300, cy - 150, cx + 300, cy + 150);
      EXPECT_EQ(inText > 1000, i == 0 || !firstOnly) << "page " << i + 1;
    }
  }
}

TEST_F(Watermark, APageDrawnUnderTheTextKeepsItsBlack) {
  // The information context the watermark opens is of this same driver, inside the page being
  // sent: the job goes on, page after page, and what the application drew stays.
  auto dm = TextDevmode(u"HHH", 60, 0, 2);
  // The square lies in the corner, well away from the centred text, so its 200 x 200 dots can be
  // checked for full black and the text's screened dots counted separately in the middle.
  const auto sheets = PrintThroughDc(dm.get(), 2, [](HDC dc) {
    RECT r{0, 0, 200, 200};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  });
  ASSERT_EQ(sheets.size(), 2u);
  for (const Sheet& s : sheets) {
    EXPECT_EQ(s.CountBlack(0, 0, 200, 200), 200 * 200);
    const long cx = s.width / 2, cy = s.height / 2;
    const long inText = s.CountBlack(cx - 300, cy - 150, cx + 300, cy + 150);
    EXPECT_GT(inText, 300);
    EXPECT_LT(inText, 600 * 300 * 3 / 4);  // density 50: screened gray, not solid black
  }
}

TEST_F(Watermark, TwoContextsPrintingAtOnce) {
  // Each page opens its information context while the other thread may hold the page lock: both
  // jobs finish, every page with its watermark.
  auto dm = TextDevmode(u"HHH", 60, 0, 4);
  std::vector<Sheet> sheets[2];
  // The two jobs share the devmode but write to different elements of sheets, and those are read
  // only after join.
  std::thread other([&] { sheets[1] = PrintThroughDc(dm.get(), 3, nullptr); });
  sheets[0] = PrintThroughDc(dm.get(), 3, nullptr);
  other.join();
  for (const auto& job : sheets) {
    ASSERT_EQ(job.size(), 3u);
    for (const Sheet& s : job) {
      const long cx = s.width / 2, cy = s.height / 2;
      EXPECT_GT(s.CountBlack(cx - 300, cy - 150, cx + 300, cy + 150), 1000);
    }
  }
}

TEST_F(Watermark, NupPagesEachCarryTheirOwn) {
  // The watermark is painted on each logical page at its reduced size, before the sheet is laid.
  auto dm = TextDevmode(u"HHH", 60, 0, 4);
  dm->Private.MultipleUp = 4;
  dm->Private.PageOrder = 2;
  // Four pages on one sheet, so a job of four pages must come back as a single sheet.
  const auto sheets = PrintThroughDc(dm.get(), 4, nullptr);
  ASSERT_EQ(sheets.size(), 1u);
  const Sheet& s = sheets[0];
  for (int cell = 0; cell < 4; ++cell) {
    // The middle of the cell: cell 3 is column 1 and row 1, which puts it at three quarters of the
    // width and of the height.
    const long cx = s.width / 4 + (cell % 2) * s.width / 2, cy = s.height / 4 + (cell / 2) * s.height / 2;
    EXPECT_GT(s.CountBlack(cx - 100, cy - 60, cx + 100, cy + 60), 500) << cell;
    // A band well above the text must be blank, which it would not be if a neighbour's watermark
    // strayed into this cell or the text were placed for the whole sheet.
    EXPECT_EQ(s.CountBlack(cx - 300, cy - 600, cx + 300, cy - 300), 0) << cell;
  }
}

// ---- Poster -------------------------------------------------------------------------------------

TEST_F(Watermark, PosterSheetsEachCarryTheirPartOfTheEnlargedPage) {
  // A centred text on the doubled page straddles the corner the four sheets share: each sheet
  // shows the quarter nearest that corner.
  auto dm = TextDevmode(u"HHHH", 20, 0, 4);
  dm->Private.MultipleUp = 22;
  // One page printed with MultipleUp 22 comes back as four sheets.
  const auto sheets = PrintThroughDc(dm.get(), 1, nullptr);
  ASSERT_EQ(sheets.size(), 4u);
  // The corner of each sheet that meets the page's centre: bottom-right, bottom-left, top-right,
  // top-left.
  const bool right[4] = {true, false, true, false}, bottom[4] = {true, true, false, false};
  for (int i = 0; i < 4; ++i) {
    const Sheet& s = sheets[i];
    const long w = s.width, h = s.height;
    const long x0 = right[i] ? w - 400 : 0, y0 = bottom[i] ? h - 200 : 0;
    EXPECT_GT(s.CountBlack(x0, y0, x0 + 400, y0 + 200), 1000) << "sheet " << i + 1;
    // Nothing far from that corner.
    const long fx = right[i] ? 0 : w / 2, fy = bottom[i] ? 0 : h / 2;
    EXPECT_EQ(s.CountBlack(fx, fy, fx + w / 2, fy + h / 2), 0) << "sheet " << i + 1;
  }
}

TEST_F(Watermark, PosterFirstPageOnlyMarksAllFourSheetsOfTheFirstPage) {
  auto dm = TextDevmode(u"HHHH", 20, 0, 4);
  dm->Private.MultipleUp = 22;
  dm->Private.FirstPageOnly = 1;
  const auto sheets = PrintThroughDc(dm.get(), 2, nullptr);
  ASSERT_EQ(sheets.size(), 8u);
  // Two pages give eight sheets, and the first-page rule must count pages, not sheets: sheets 1 to
  // 4 are marked and 5 to 8 are blank. The loop counts bytes that hold any black, which is enough
  // to tell the two apart.
  for (size_t i = 0; i < 8; ++i) {
    long black = 0;
    for (uint8_t b : sheets[i].bitmap) black += b != 0;
    EXPECT_EQ(black > 0, i < 4) << "sheet " << i + 1;
  }
}

TEST_F(Watermark, TextNeedsThePrinter) {
  // A device without a printer behind it cannot size the text: the page goes without watermark.
  auto dm = TextDevmode(u"HHH", 60, 0, 4);
  Device dev(dm.get());
  // The failure comes while the text is being rendered, before the page raster is touched, so the
  // page is still white and prints as usual with its mark of 2.
  EXPECT_FALSE(BlendWatermark(dev.pdev()));
  EXPECT_EQ(PageBox(dev.pdev()).count, 0);
  ASSERT_TRUE(dev.PrintPage(2));
  ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
  EXPECT_EQ(rendertest::ReadPrinted(bytes()).marks, std::vector<int>{2});
}

// ---- Bitmap -------------------------------------------------------------------------------------

// A 24-bit .bmp whose pixels come from f(x, y) as (blue, green, red), the top row first.
std::vector<uint8_t> MakeBmp(LONG w, LONG h, bool topDown, bool coreHeader,
                             std::function<std::array<uint8_t, 3>(LONG, LONG)> f) {
  // Rows are padded to a multiple of 4 bytes: 6 pixels take 18 bytes and are stored in 20. With
  // the 12-byte header the pixels start at 26, with the 40-byte one at 54.
  const LONG stride = (w * 3 + 3) & ~3;
  const DWORD header = coreHeader ? 12 : 40;
  const DWORD offset = 14 + header;
  const DWORD size = offset + static_cast<DWORD>(stride * h);
  std::vector<uint8_t> b(size, 0);
  auto put32 = [&](size_t at, DWORD v) { for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i)); };
  auto put16 = [&](size_t at, WORD v) { b[at] = static_cast<uint8_t>(v); b[at + 1] = static_cast<uint8_t>(v >> 8); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, offset);
  put32(14, header);
  if (coreHeader) {
    put16(18, static_cast<WORD>(w));
    put16(20, static_cast<WORD>(h));
    put16(22, 1);
    put16(24, 24);
  } else {
    put32(18, static_cast<DWORD>(w));
    // A negative height is how the format says that the top row comes first. The 12-byte header
    // has no such sign, so coreHeader goes with topDown false.
    put32(22, static_cast<DWORD>(topDown ? -h : h));
    put16(26, 1);
    put16(28, 24);
  }
  for (LONG y = 0; y < h; ++y) {
    // f counts y from the top, while a bottom-up file stores the last row first: with h = 5, y = 0
    // goes to stored row 4.
    const LONG row = topDown ? y : h - 1 - y;
    for (LONG x = 0; x < w; ++x) {
      const auto px = f(x, y);
      std::memcpy(&b[offset + static_cast<size_t>(row) * stride + x * 3], px.data(), 3);
    }
  }
  return b;
}

// Replaces a file already at path, so a loop can reuse one name. The handle is closed before
// returning, since it was opened without sharing and the driver has to read the file next.
std::u16string WriteMachineFile(const std::u16string& path, const std::vector<uint8_t>& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
  CloseHandle(h);
  return path;
}

// Left half black, right half white; the top quarter of the left half gray 128.
std::array<uint8_t, 3> HalfBlack(LONG x, LONG y) {
  if (x >= 4) return {255, 255, 255};
  if (y < 2) return {128, 128, 128};
  return {0, 0, 0};
}

TEST_F(Watermark, BitmapStretchedOverThePageBlendedOrNot) {
  const auto path = WriteMachineFile(u"C:\\mark.bmp", MakeBmp(8, 8, false, false, HalfBlack));
  struct Case {
    bool blend;
    BYTE page;
    BYTE underBlack, underGray, underWhite;
  } cases[] = {
      {false, 255, 0, 128, 255},  // only white page pixels take the picture
      {false, 200, 200, 200, 200},
      {false, 0, 0, 0, 0},
      {true, 255, 0, 128, 255},
      {true, 200, static_cast<BYTE>(200 + 55 * 383 / 383), static_cast<BYTE>(200 + 55 * 255 / 383), 200},
      {true, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.blend ? "blended" : "filled") + " over " + std::to_string(c.page));
    auto dm = BitmapDevmode(path, c.blend);
    Device dev(dm.get());
    PDEV* p = dev.pdev();
    const LONG w = p->printableWidthPx, h = p->printableHeightPx;
    std::memset(p->pageBits, c.page, p->pageBitsSize);
    ASSERT_TRUE(BlendWatermark(p));
    auto at = [&](LONG x, LONG y) { return p->pageBits[static_cast<size_t>(y) * w + x]; };
    // The three points lie well inside the black, gray and white areas of the stretched picture,
    // away from the seams: h / 8 is the middle of the gray quarter, which covers rows 0 and 1 of
    // 8.
    EXPECT_EQ(at(w / 4, h * 3 / 4), c.underBlack);
    EXPECT_EQ(at(w / 4, h / 8), c.underGray);
    EXPECT_EQ(at(w * 3 / 4, h / 2), c.underWhite);
  }
}

TEST_F(Watermark, BottomUpTopDownAndCoreBitmapsAgree) {
  // Each of the three colours varies in its own way over the picture, so a flipped or mirrored
  // image or swapped channels would change the grays. The largest value is 200, so nothing wraps
  // in a byte.
  auto pattern = [](LONG x, LONG y) -> std::array<uint8_t, 3> {
    return {static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 30), static_cast<uint8_t>((x + y) * 15)};
  };
  const std::u16string paths[] = {
      WriteMachineFile(u"C:\\up.bmp", MakeBmp(6, 5, false, false, pattern)),
      WriteMachineFile(u"C:\\down.bmp", MakeBmp(6, 5, true, false, pattern)),
      WriteMachineFile(u"C:\\core.bmp", MakeBmp(6, 5, false, true, pattern)),
  };
  std::vector<std::vector<uint8_t>> pages;
  for (const auto& path : paths) {
    auto dm = BitmapDevmode(path, false);
    Device dev(dm.get());
    ASSERT_TRUE(BlendWatermark(dev.pdev()));
    pages.emplace_back(dev.pdev()->pageBits, dev.pdev()->pageBits + dev.pdev()->pageBitsSize);
  }
  EXPECT_TRUE(pages[0] == pages[1]);
  EXPECT_TRUE(pages[0] == pages[2]);
  // The gray of the picture's first pixel, top left.
  EXPECT_EQ(pages[0][0], GrayOf(0, 0, 0));
  // The last pixel is x = 5, y = 4, hence blue 200, green 120 and red 135. Together with the first
  // pixel this shows that the picture spans the page from corner to corner.
  EXPECT_EQ(pages[0].back(), GrayOf(200, 120, 135));
}

TEST_F(Watermark, DamagedBitmapsPrintThePageWithoutWatermark) {
  const auto good = MakeBmp(8, 8, false, false, HalfBlack);
  // Each case changes a fresh copy of one valid 246-byte file, 54 bytes of headers and 192 of
  // pixels, so the named damage is the only reason to refuse it.
  auto damaged = [&](std::function<void(std::vector<uint8_t>&)> f) {
    auto b = good;
    f(b);
    return b;
  };
  auto set32 = [](std::vector<uint8_t>& b, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"not BM", damaged([](auto& b) { b[0] = 'X'; })},
      {"size field larger than the file", damaged([&](auto& b) { set32(b, 2, static_cast<DWORD>(b.size() + 1)); })},
      {"cut short", damaged([&](auto& b) { b.resize(b.size() - 5); set32(b, 2, static_cast<DWORD>(b.size())); })},
      {"unknown header size", damaged([&](auto& b) { set32(b, 14, 41); })},
      {"header past the end", damaged([&](auto& b) { set32(b, 14, 0x7FFFFFF0u); })},
      {"pixels offset past the end", damaged([&](auto& b) { set32(b, 10, static_cast<DWORD>(b.size())); })},
      {"pixels offset inside the header", damaged([&](auto& b) { set32(b, 10, 20); })},
      {"width zero", damaged([&](auto& b) { set32(b, 18, 0); })},
      {"width far too large", damaged([&](auto& b) { set32(b, 18, 0x40000000u); })},
      {"height the most negative", damaged([&](auto& b) { set32(b, 22, 0x80000000u); })},
      {"two planes", damaged([](auto& b) { b[26] = 2; })},
      {"run-length compression", damaged([&](auto& b) { set32(b, 30, BI_RLE8); })},
      {"depth 7", damaged([](auto& b) { b[28] = 7; })},
      {"more colours than the depth has", damaged([&](auto& b) { b[28] = 8; set32(b, 46, 300); })},
      {"colour table past the end", damaged([&](auto& b) { b[28] = 8; set32(b, 46, 256); })},
      {"empty file", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The link keeps the output of earlier cases; without this the marks read below would include
    // theirs.
    bytes().clear();
    const auto path = WriteMachineFile(u"C:\\bad.bmp", c.bytes);
    WatermarkBmp bmp{};
    // Checked directly as well as through the page, so a case cannot pass merely because reading
    // the file failed.
    EXPECT_FALSE(CheckWatermarkBmp(c.bytes.data(), c.bytes.size(), &bmp));
    auto dm = BitmapDevmode(path, true);
    Device dev(dm.get());
    EXPECT_FALSE(BlendWatermark(dev.pdev()));
    EXPECT_EQ(PageBox(dev.pdev()).count, 0);
    ASSERT_TRUE(dev.PrintPage(1));  // the page itself still prints
    ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
    auto printed = rendertest::ReadPrinted(bytes());
    EXPECT_EQ(printed.marks, std::vector<int>{1});
  }
  auto dm = BitmapDevmode(u"C:\\missing.bmp", true);
  Device dev(dm.get());
  EXPECT_FALSE(BlendWatermark(dev.pdev()));
  // The error of the failed open reaches the caller, since nothing on the way back sets another.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace

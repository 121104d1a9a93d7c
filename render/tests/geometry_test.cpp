#include "render/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct Case {
  const char* name;
  SHORT paper;
  SHORT paperWidth, paperLength;  // 0.1 mm, for papers outside the table
  LONG orientation;
  SHORT multipleUp;
  BYTE posterMode;
  double zoom;
  SHORT feedOrient;
  // Expected.
  LONG paperW, paperH, printW, printH, surfW, surfH;
  SHORT printerCode;
  DWORD banding;
  double zoomAfter;
};

const Case kCases[] = {
    {"A4 portrait", DMPAPER_A4, 0, 0, 1, 1, 1, 100, 1, 4960, 7015, 4736, 6784, 4736, 6784, 1, 0, 100},
    {"Letter portrait", DMPAPER_LETTER, 0, 0, 1, 1, 1, 100, 1, 5100, 6600, 4864, 6368, 4864, 6368, 2, 0, 100},
    {"Letter landscape", DMPAPER_LETTER, 0, 0, 2, 1, 1, 100, 1, 6600, 5100, 6368, 4864, 6368, 4864, 2, 0, 100},
    {"A5 fed turned", DMPAPER_A5, 0, 0, 1, 1, 1, 100, 2, 3496, 4960, 3264, 4736, 3264, 4736, 18, 0, 100},
    {"A5 fed upright", DMPAPER_A5, 0, 0, 1, 1, 1, 100, 1, 3496, 4960, 3264, 4736, 3264, 4736, 11, 0, 100},
    {"custom 100 x 150 mm", 300, 1000, 1500, 1, 1, 1, 100, 1, 2362, 3543, 2144, 3328, 2144, 3328, 0, 0, 100},
    {"A4 zoom 50", DMPAPER_A4, 0, 0, 1, 1, 1, 50, 1, 4960, 7015, 2368, 3392, 2368, 3392, 1, 0, 50},
    {"A4 zoom 150", DMPAPER_A4, 0, 0, 1, 1, 1, 150, 1, 4960, 7015, 7104, 10176, 4736, 6784, 1, 1, 150},
    {"A4 poster", DMPAPER_A4, 0, 0, 1, 1, 2, 100, 1, 4960, 7015, 9472, 13568, 4736, 6784, 1, 1, 200},
    {"A4 4-up", DMPAPER_A4, 0, 0, 1, 4, 1, 100, 1, 4960, 7015, 2360, 3384, 4736, 6784, 1, 0, 50},
    {"A4 9-up", DMPAPER_A4, 0, 0, 1, 9, 1, 100, 1, 4960, 7015, 1568, 2256, 4736, 6784, 1, 0, 33.3333},
    // Values the layout page never offers are repaired, not carried into the sizes.
    {"zoom 10 prints at 100", DMPAPER_A4, 0, 0, 1, 1, 1, 10, 1, 4960, 7015, 4736, 6784, 4736, 6784, 1, 0, 100},
    {"zoom 1000 prints at 100", DMPAPER_A4, 0, 0, 1, 1, 1, 1000, 1, 4960, 7015, 4736, 6784, 4736, 6784, 1, 0, 100},
    {"3-up prints one page", DMPAPER_A4, 0, 0, 1, 3, 1, 100, 1, 4960, 7015, 4736, 6784, 4736, 6784, 1, 0, 100},
    {"custom paper of zero size", 300, 0, 0, 1, 1, 1, 100, 1, 1800, 3000, 1568, 2784, 1568, 2784, 0, 0, 100},
    {"custom paper of negative size", 400, -5, -32768, 2, 1, 1, 100, 1, 3000, 1800, 2784, 1568, 2784, 1568, 0, 0, 100},
    {"custom paper too large", 300, 32767, 32767, 1, 1, 1, 100, 1, 5100, 8400, 4864, 8192, 4864, 8192, 0, 0, 100},
};

TEST(PageGeometry, Papers) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DEVMODEW dm{};
    dm.dmPaperSize = c.paper;
    dm.dmPaperWidth = c.paperWidth;
    dm.dmPaperLength = c.paperLength;
    PageGeometry g{};
    g.resolutionX = g.resolutionY = 600;
    g.orientation = c.orientation;
    g.multipleUp = c.multipleUp;
    g.posterMode = c.posterMode;
    g.zoom = c.zoom;
    ASSERT_TRUE(ComputePageGeometry(&g, &dm, c.feedOrient));
    EXPECT_EQ(g.paperWidthPx, c.paperW);
    EXPECT_EQ(g.paperHeightPx, c.paperH);
    EXPECT_EQ(g.printableWidthPx, c.printW);
    EXPECT_EQ(g.printableHeightPx, c.printH);
    EXPECT_EQ(g.surfaceWidth, c.surfW);
    EXPECT_EQ(g.surfaceHeight, c.surfH);
    EXPECT_EQ(g.workWidth, c.surfW);
    EXPECT_EQ(g.workHeight, c.surfH);
    EXPECT_EQ(g.printerPaperCode, c.printerCode);
    EXPECT_EQ(g.banding, c.banding);
    EXPECT_DOUBLE_EQ(g.zoom, c.zoomAfter);
    EXPECT_EQ(g.paperSize, c.paper);
  }
}

TEST(PageGeometry, TwoUpFitsBySideOrientation) {
  DEVMODEW dm{};
  dm.dmPaperSize = DMPAPER_A4;
  for (LONG orientation : {1, 2}) {
    PageGeometry g{};
    g.resolutionX = g.resolutionY = 600;
    g.orientation = orientation;
    g.multipleUp = 2;
    g.posterMode = 1;
    g.zoom = 100;
    ASSERT_TRUE(ComputePageGeometry(&g, &dm, 1));
    if (orientation == 1) {
      EXPECT_EQ(g.twoUpFit, 1u);
      EXPECT_DOUBLE_EQ(g.zoom, 3291.0 / 4724 * 100);
      EXPECT_EQ(g.printableWidthPx, 3288);  // 4724 x zoom, rounded down to 8
    } else {
      EXPECT_EQ(g.twoUpFit, 4u);
    }
    EXPECT_EQ(g.banding, 0u);
  }
}

TEST(PageGeometry, FitTwoUpModes) {
  struct {
    LONG a, b, p, q;
    DWORD mode;
  } cases[] = {
      {4724, 6779, 3291, 4724, 1},  // upright page turned on its side
      {1000, 1100, 550, 1100 * 1100 / 2000, 2},
      {6779, 4724, 4724, 4724 * 4724 / 6779, 4},
      {1000, 900, 1000 * 1000 / 1800, 500, 3},
  };
  for (const auto& c : cases) {
    LONG p = 0, q = 0;
    EXPECT_EQ(FitTwoUp(c.a, c.b, &p, &q), c.mode) << c.a << "x" << c.b;
    EXPECT_EQ(p, c.p);
    EXPECT_EQ(q, c.q);
  }
}

TEST(PageGeometry, ZoomThatIsNotANumberPrintsAt100) {
  DEVMODEW dm{};
  dm.dmPaperSize = DMPAPER_A4;
  for (double zoom : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -50.0}) {
    PageGeometry g{};
    g.resolutionX = g.resolutionY = 600;
    g.orientation = 1;
    g.multipleUp = 1;
    g.posterMode = 1;
    g.zoom = zoom;
    ASSERT_TRUE(ComputePageGeometry(&g, &dm, 1));
    EXPECT_EQ(g.zoom, 100.0);
    EXPECT_EQ(g.surfaceWidth, 4736);
  }
}

TEST(PageGeometry, MissingArgumentsFail) {
  DEVMODEW dm{};
  PageGeometry g{};
  g.resolutionX = g.resolutionY = 600;
  EXPECT_FALSE(ComputePageGeometry(nullptr, &dm, 1));
  EXPECT_FALSE(ComputePageGeometry(&g, nullptr, 1));
  g.resolutionX = 0;
  EXPECT_FALSE(ComputePageGeometry(&g, &dm, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(PageGeometry, ReducedCanvasOfA4) {
  LONG w = 0, h = 0;
  ReducedCanvasSize(4960, 7015, &w, &h);
  EXPECT_EQ(w, 4736);
  EXPECT_EQ(h, 6784);
  ReducedCanvasSize(236 + 64, 236 + 65, &w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 96);
}

TEST(PageGeometry, FindPrinterPaper) {
  EXPECT_EQ(FindPrinterPaper(DMPAPER_A4, PrinterPaperTable), 0);
  EXPECT_EQ(FindPrinterPaper(271, PrinterPaperTable), 25);
  EXPECT_EQ(FindPrinterPaper(DMPAPER_A3, PrinterPaperTable), -1);
  EXPECT_EQ(FindPrinterPaper(-1, PrinterPaperTable), -1);
}

}  // namespace

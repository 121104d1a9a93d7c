#include "render/geometry.h"

#include <cmath>

const PrinterPaper PrinterPaperTable[PRINTER_PAPER_ROWS + 1] = {
    {DMPAPER_A4, 2100, 2970, 5, 1, 0},
    {DMPAPER_LETTER, 2159, 2794, 5, 2, 0},
    {DMPAPER_FANFOLD_LGL_GERMAN, 2159, 3302, 5, 3, 0},
    {DMPAPER_LEGAL, 2159, 3556, 5, 4, 0},
    {DMPAPER_B5, 1820, 2570, 5, 5, 0},
    {DMPAPER_ENV_MONARCH, 984, 1905, 5, 6, 1},
    {DMPAPER_ENV_DL, 1100, 2200, 5, 7, 1},
    {DMPAPER_ENV_C5, 1620, 2290, 5, 8, 1},
    {DMPAPER_ENV_10, 1048, 2413, 5, 9, 1},
    {DMPAPER_JENV_YOU4, 1050, 2340, 5, 10, 0},
    {DMPAPER_A5, 1480, 2100, 5, 11, 0},
    {DMPAPER_JAPANESE_POSTCARD, 1000, 1480, 5, 12, 1},
    {DMPAPER_JENV_CHOU3, 1200, 2350, 5, 13, 0},
    {263, 1850, 2600, 5, 14, 0},
    {264, 1950, 2700, 5, 15, 0},
    {266, 1300, 1850, 5, 16, 0},
    {260, 1350, 1950, 5, 17, 0},
    {DMPAPER_A6, 1050, 1480, 5, 19, 0},
    {DMPAPER_ENV_B5, 1760, 2500, 5, 20, 0},
    {DMPAPER_EXECUTIVE, 1842, 2667, 5, 21, 0},
    {DMPAPER_FOLIO, 2159, 3302, 5, 22, 0},
    {269, 2160, 3430, 5, 23, 0},
    {DMPAPER_STATEMENT, 1397, 2159, 5, 24, 0},
    {DMPAPER_ENV_C6, 1140, 1620, 5, 25, 1},
    {270, 1200, 2300, 5, 26, 1},
    {271, 1250, 1760, 5, 28, 0},
    {-1, 0, 0, 0, 0, 0},
};

int FindPrinterPaper(SHORT dmPaperSize, const PrinterPaper* table) {
  if (table == nullptr) return -1;
  for (int i = 0; table[i].dmPaper != -1; ++i) {
    if (table[i].dmPaper == dmPaperSize) return i;
  }
  return -1;
}

DWORD FitTwoUp(LONG a, LONG b, LONG* p, LONG* q) {
  // Sizes here are bounded by the paper limits, so the products fit in 64 bits with room to spare.
  LONGLONG A = a > 0 ? a : 1;
  LONGLONG B = b > 0 ? b : 1;
  LONGLONG pp, qq;
  DWORD mode;
  if (A < B) {
    pp = A * A / B;
    qq = A;
    mode = 1;
    if (pp > B / 2) {
      pp = B / 2;
      qq = B * B / (2 * A);
      mode = 2;
    }
  } else {
    pp = B;
    qq = B * B / A;
    mode = 4;
    if (qq > A / 2) {
      qq = A / 2;
      pp = A * A / (2 * B);
      mode = 3;
    }
  }
  if (p) *p = static_cast<LONG>(pp);
  if (q) *q = static_cast<LONG>(qq);
  return mode;
}

double NupScale(PageGeometry* g) {
  switch (g->multipleUp) {
    case 2: {
      LONG p = 0, q = 0;
      LONG a = g->printableWidthPx > 0 ? g->printableWidthPx : 1;
      g->twoUpFit = FitTwoUp(a, g->printableHeightPx, &p, &q);
      return static_cast<double>(p) / a * 100.0;
    }
    case 4:
      return 50.0;
    case 9:
      return 33.3333;
    default:
      return 100.0;
  }
}

void ReducedCanvasSize(LONG paperW, LONG paperH, LONG* canvasW, LONG* canvasH) {
  LONG w = paperW - CANVAS_PAPER_INSET;
  LONG h = paperH - CANVAS_PAPER_INSET;
  if (canvasW) *canvasW = RoundUp32(w > 0 ? w : 0);
  if (canvasH) *canvasH = RoundUp32(h > 0 ? h : 0);
}

namespace {

LONG ToPixels(double millimetres, LONG dpi) { return static_cast<LONG>(millimetres / 25.4 * dpi); }

LONG Scaled(LONG v, double zoom) { return static_cast<LONG>(v * zoom / 100.0); }

bool IsNup(SHORT multipleUp) { return multipleUp == 2 || multipleUp == 4 || multipleUp == 9; }

SHORT Bounded(SHORT v, SHORT lo, SHORT hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

BOOL ComputePageGeometry(PageGeometry* g, const DEVMODEW* dm, SHORT feedOrient) {
  if (g == nullptr || dm == nullptr || g->resolutionX <= 0 || g->resolutionY <= 0 ||
      g->resolutionX > 1200 || g->resolutionY > 1200) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A count the N-up composition cannot lay out prints one page per sheet; a zoom outside what the
  // layout page offers (or not a number) prints at 100 %, so the surface and the printable area
  // always describe the same page.
  if (g->multipleUp != 1 && !IsNup(g->multipleUp)) g->multipleUp = 1;
  const bool poster = g->posterMode >= 2 && g->posterMode <= 4;
  if (!IsNup(g->multipleUp) && !poster &&
      !(std::isfinite(g->zoom) && g->zoom >= PAGE_ZOOM_MIN && g->zoom <= PAGE_ZOOM_MAX))
    g->zoom = 100.0;
  if (poster) g->zoom = g->posterMode * 100.0;

  const LONG xres = g->resolutionX, yres = g->resolutionY;
  int row = FindPrinterPaper(dm->dmPaperSize, PrinterPaperTable);
  if (row < 0) {
    // Custom paper: the DEVMODE's own size, kept within the sizes the printer can feed.
    double W = Bounded(dm->dmPaperWidth, CUSTOM_PAPER_MIN_WIDTH, CUSTOM_PAPER_MAX_WIDTH) / 10.0;
    double L = Bounded(dm->dmPaperLength, CUSTOM_PAPER_MIN_LENGTH, CUSTOM_PAPER_MAX_LENGTH) / 10.0;
    g->paperWidthPx = ToPixels(W, xres);
    g->paperHeightPx = ToPixels(L, yres);
    g->printableWidthPx = ToPixels(W - 10, xres);
    g->printableHeightPx = ToPixels(L - 10, yres);
    g->paperSize = dm->dmPaperSize;
    g->printerPaperCode = 0;
  } else {
    const PrinterPaper& p = PrinterPaperTable[row];
    double W = p.width / 10.0, L = p.height / 10.0, m = 2.0 * p.marginMm;
    g->paperWidthPx = ToPixels(W, xres);
    g->paperHeightPx = ToPixels(L, yres);
    g->printableWidthPx = ToPixels(W - m, xres);
    g->printableHeightPx = ToPixels(L - m, yres);
    g->paperSize = p.dmPaper;
    g->printerPaperCode =
        (feedOrient == 2 && p.dmPaper == DMPAPER_A5) ? PRINTER_PAPER_A5_TURNED : p.printerCode;
  }
  if (g->orientation == DMORIENT_LANDSCAPE) {
    LONG t = g->paperWidthPx;
    g->paperWidthPx = g->paperHeightPx;
    g->paperHeightPx = t;
    t = g->printableWidthPx;
    g->printableWidthPx = g->printableHeightPx;
    g->printableHeightPx = t;
  }
  g->surfaceWidth = g->printableWidthPx;
  g->surfaceHeight = g->printableHeightPx;
  const bool nup = IsNup(g->multipleUp);
  g->twoUpFit = 0;
  if (nup) g->zoom = NupScale(g);
  g->banding = (!nup && (g->zoom > 100.0 || poster)) ? 1 : 0;
  if (!nup && g->zoom >= 25.0 && g->zoom < 100.0) {
    g->surfaceWidth = Scaled(g->surfaceWidth, g->zoom);
    g->surfaceHeight = Scaled(g->surfaceHeight, g->zoom);
  }
  if (g->zoom != 100.0) {
    g->printableWidthPx = Scaled(g->printableWidthPx, g->zoom);
    g->printableHeightPx = Scaled(g->printableHeightPx, g->zoom);
  }
  if (nup) {
    g->printableWidthPx = RoundDown8(g->printableWidthPx);
    g->printableHeightPx = RoundDown8(g->printableHeightPx);
  } else {
    g->printableWidthPx = RoundUp32(g->printableWidthPx);
    g->printableHeightPx = RoundUp32(g->printableHeightPx);
  }
  g->surfaceWidth = RoundUp32(g->surfaceWidth);
  g->surfaceHeight = RoundUp32(g->surfaceHeight);
  g->workWidth = g->surfaceWidth;
  g->workHeight = g->surfaceHeight;
  return TRUE;
}

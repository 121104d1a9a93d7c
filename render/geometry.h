// Page geometry: the paper in device pixels, the printable area, the surface GDI draws on and the
// N-up zoom, decided once per device from the DEVMODE.
#pragma once

#include "win/base.h"
#include "win/gdi.h"

struct PrinterPaper {
  SHORT dmPaper;
  LONG width;   // 0.1 mm
  LONG height;  // 0.1 mm
  SHORT marginMm;
  SHORT printerCode;
  DWORD manualFeed;
};

#define PRINTER_PAPER_ROWS 26
#define PRINTER_PAPER_A5_TURNED 18
#define PAPER_ITEM_A5_TURNED 61
// 10 mm at 600 dpi: what the reduced page's canvas leaves off the paper.
#define CANVAS_PAPER_INSET 236

// The rows and the end row (code -1).
extern const PrinterPaper PrinterPaperTable[PRINTER_PAPER_ROWS + 1];

// Limits of a paper outside the table, in 0.1 mm: the custom paper sizes the driver offers
// (1800..5100 x 3000..8400 pixels at 600 dpi).
#define CUSTOM_PAPER_MIN_WIDTH 762
#define CUSTOM_PAPER_MAX_WIDTH 2159
#define CUSTOM_PAPER_MIN_LENGTH 1270
#define CUSTOM_PAPER_MAX_LENGTH 3556

// Page zoom limits of a single page (the layout page offers 25..400 %).
#define PAGE_ZOOM_MIN 25
#define PAGE_ZOOM_MAX 400

struct PageGeometry {
  // Inputs, set before ComputePageGeometry.
  LONG resolutionX;
  LONG resolutionY;
  LONG orientation;  // 1 portrait, 2 landscape
  SHORT multipleUp;  // 1, 2, 4 or 9
  BYTE posterMode;   // 2 for poster printing, else 1
  double zoom;       // percent; set to the N-up scale for N-up
  // Results.
  SHORT paperSize;
  LONG paperWidthPx;
  LONG paperHeightPx;
  LONG printableWidthPx;
  LONG printableHeightPx;
  SHORT printerPaperCode;
  LONG surfaceWidth;
  LONG surfaceHeight;
  LONG workWidth;
  LONG workHeight;
  DWORD twoUpFit;
  DWORD banding;
};

int FindPrinterPaper(SHORT dmPaperSize, const PrinterPaper* table);
// Fills the result fields from the DEVMODE's paper and the inputs. feedOrient is the private
// FeedOrient value. Out-of-range inputs are repaired (zoom, N-up count, custom paper size) so that
// every size stays positive and within what one page of the printer can hold. FALSE with
// ERROR_INVALID_PARAMETER only for a missing argument or a resolution outside 1..1200.
BOOL ComputePageGeometry(PageGeometry* geometry, const DEVMODEW* devmode, SHORT feedOrient);
// Fit of two pages a x b on one sheet; p and q are the size of each; the mode is 1..4.
DWORD FitTwoUp(LONG a, LONG b, LONG* p, LONG* q);
double NupScale(PageGeometry* geometry);
// The canvas of a reduced page for a paper of paperW x paperH pixels as fed.
void ReducedCanvasSize(LONG paperW, LONG paperH, LONG* canvasW, LONG* canvasH);

inline LONG RoundUp32(LONG v) { return (v + 31) & ~31; }
inline LONG RoundDown8(LONG v) { return v & ~7; }

// Watermarks: a text or a .bmp picture painted into a page-sized gray image, which is then merged
// into the drawn page before the page is finished, so that it follows the page through N-up,
// turns and screening.
#pragma once

#include "render/pdev.h"
#include "win/base.h"
#include "win/gdi.h"

#define WM_TEXT_STRENGTH 40
#define WM_BITMAP_STRENGTH 200
#define WM_TEXT_COLOR 0x00646464u  // RGB(100, 100, 100)
// The largest .bmp file read whole, and the largest picture in either direction.
#define WM_BMP_MAX_FILE (128u << 20)
#define WM_BMP_MAX_SIDE 32768
// Rows of the colour strip a picture is stretched into at a time.
#define WM_BITMAP_STRIP_BYTES (4u << 20)

// The page raster the watermark is painted for (the page bitmap), the page whose size places and
// sizes the watermark (enlarged with the zoom when it is above 100), and where the raster lies in
// that page (the band of a poster sheet).
struct WatermarkFrame {
  LONG canvasWidth, canvasHeight;
  LONG pageWidth, pageHeight;
  LONG originX, originY;
};
BOOL GetWatermarkFrame(const PDEV* pdev, WatermarkFrame* frame);

// Whether the page being finished gets the watermark: every page, or only the job's first (for a
// poster, every band of the first page).
BOOL WatermarkDue(const PDEV* pdev);

// Paints the watermark and merges it into the page bitmap; FALSE leaves the page as drawn.
BOOL BlendWatermark(PDEV* pdev);
// The merge of one watermark value w into one page value p with strength d; black never changes.
BYTE BlendPixel(BYTE p, BYTE w, LONG d);
// The gray of text pixels for a density in percent.
BYTE DensityGray(WORD densityPercent);

// Fill image (frame's canvas size, 255 = no watermark).
BOOL RenderTextWatermark(PDEV* pdev, BYTE* image, const WatermarkFrame& frame);
BOOL RenderBitmapWatermark(PDEV* pdev, BYTE* image, const WatermarkFrame& frame);

// A font of `size` (tenths of the size in points at 720 units per inch of dpiY) for the device
// context, turned by angleTenths; style bit 1 bold, bit 2 italic.
HFONT CreateWatermarkFont(HDC hdc, LPCWSTR faceName, LONG size, WORD style, LONG angleTenths, double dpiY);

// The printer's name (GetPrinterW level 2), cut to the buffer.
BOOL GetPrinterName(HANDLE hPrinter, WCHAR name[MAX_PATH]);

// A .bmp file checked field by field: the header and colour table lie inside the file and the pixel
// rows that the header announces are all there. The pointers point into the caller's bytes.
struct WatermarkBmp {
  const BITMAPINFO* info;
  const BYTE* bits;
  LONG width;
  LONG height;  // absolute
  WORD bitCount;
};
// FALSE with ERROR_BAD_FORMAT (not a .bmp, or a size that disagrees with the file) or
// ERROR_NOT_SUPPORTED (a compression or depth the picture cannot be drawn from).
BOOL CheckWatermarkBmp(const BYTE* data, SIZE_T size, WatermarkBmp* out);
// The gray of a colour pixel, as the watermark takes it.
inline BYTE GrayOf(BYTE blue, BYTE green, BYTE red) {
  return static_cast<BYTE>((117u * blue + 601u * green + 306u * red) >> 10);
}

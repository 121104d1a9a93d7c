/*
 * Paints a text or picture watermark into a page raster of one gray byte a pixel. BlendWatermark
 * gets the frame, that is the raster's size, the enlarged page's size and the raster's place on
 * it, has the text or picture drawn into a separate raster of the same size where 255 means no
 * mark, and then merges the two. The page is written only in that last step, so a failure leaves
 * it as it was. BlendWatermark does not ask WatermarkDue whether the page should have a watermark;
 * that is for its caller to do. Failures return FALSE or null, with the reason in the thread's
 * last error.
 */
#include "render/watermark.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "win/kernel.h"
#include "win/spooler.h"

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Reads byte by byte, so p needs no alignment. Each byte is widened before its shift, because a
// top byte of 0x80 or more shifted by 24 would not fit in an int.
DWORD Le32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// Only enlarges: at zoom 200 a length of 3000 becomes 6000, while at 100 or less it stays 3000.
LONG Zoomed(LONG v, double zoom) { return zoom > 100.0 ? static_cast<LONG>(v * zoom / 100.0) : v; }

bool IsPoster(const PDEV* pdev) { return pdev->banding && pdev->posterMode >= 2 && pdev->posterMode <= 4; }

// Widened before multiplying, so a large page does not overflow LONG. Neither argument may be
// negative.
SIZE_T Area(LONG a, LONG b) { return static_cast<SIZE_T>(a) * static_cast<SIZE_T>(b); }

// Deletes what a watermark painting made, in the order it must go.
struct PaintObjects {
  HDC memory = nullptr;
  HDC printer = nullptr;
  HBITMAP dib = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  HFONT font = nullptr;
  HGDIOBJ oldFont = nullptr;
  // GDI does not delete a font or bitmap properly while it is selected into a context, so the old
  // objects go back first and the contexts go last. Null members are skipped, which lets a painter
  // return at any step and free just what it had made.
  ~PaintObjects() {
    if (memory && oldFont) SelectObject(memory, oldFont);
    if (memory && oldBitmap) SelectObject(memory, oldBitmap);
    if (font) DeleteObject(font);
    if (dib) DeleteObject(dib);
    if (memory) DeleteDC(memory);
    if (printer) DeleteDC(printer);
  }
};

// Returning 1 keeps the enumeration going, so each face listed overwrites the one before. When
// nothing is listed, the caller's initial value stays.
int CALLBACK FontCharsetProc(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM lParam) {
  *reinterpret_cast<BYTE*>(lParam) = lf->lfCharSet;
  return 1;
}

// A device context of the printer itself, for the font's size at the resolution the page is drawn
// with. It is an information context of this same driver: GDI keeps the driver enabled while a
// device of it is printing, so opening and closing it here, inside the page, is safe.
HDC OpenPrinterContext(PDEV* pdev) {
  WCHAR name[MAX_PATH];
  if (!GetPrinterName(pdev->hPrinter, name)) return nullptr;
  // A DEVMODE GDI gave in another layout was not kept; the printer's own serves then.
  const auto* dm = reinterpret_cast<const DEVMODEW*>(pdev->devmodeCopy);
  return CreateICW(u"WINSPOOL", name, nullptr, dm->dmSize != 0 ? dm : nullptr);
}

}  // namespace

// Works out the raster's size, the enlarged page's size and where the raster lies on that page.
// Pages printed 2, 4 or 9 to a sheet use the printable size even when banding, as each logical
// page has the watermark of its own.
BOOL GetWatermarkFrame(const PDEV* pdev, WatermarkFrame* f) {
  if (pdev == nullptr || f == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const bool nup = pdev->multipleUp == 2 || pdev->multipleUp == 4 || pdev->multipleUp == 9;
  f->canvasWidth = nup || !pdev->banding ? pdev->printableWidthPx : pdev->surfaceWidth;
  f->canvasHeight = nup || !pdev->banding ? pdev->printableHeightPx : pdev->surfaceHeight;
  // The merge loops and renderers run over width x height pixels without further checks, so a
  // canvas larger than the page's buffer has to be refused here.
  if (f->canvasWidth <= 0 || f->canvasHeight <= 0 || Area(f->canvasWidth, f->canvasHeight) > pdev->pageBitsSize)
    return Fail(ERROR_INVALID_PARAMETER);
  f->pageWidth = Zoomed(f->canvasWidth, pdev->zoom);
  f->pageHeight = Zoomed(f->canvasHeight, pdev->zoom);
  f->originX = f->originY = 0;
  // Each sheet of a poster carries its own quarter of the enlarged page's watermark.
  if (IsPoster(pdev)) {
    const LONG halfW = pdev->printableWidthPx / 2, halfH = pdev->printableHeightPx / 2;
    // Bands 1 and 3 are the right half and bands 2 and 3 the lower half; band 0 starts at the
    // page's own corner.
    if (pdev->bandIndex == 1 || pdev->bandIndex == 3) f->originX = halfW;
    if (pdev->bandIndex == 2 || pdev->bandIndex == 3) f->originY = halfH;
  }
  return TRUE;
}

// With firstPageOnly the current page must already be counted in pagesDrawn: the value is 1 on the
// first page, or 1 to 4 on the bands of its poster, and 0 gives FALSE.
BOOL WatermarkDue(const PDEV* pdev) {
  if (pdev->wmKind != 1 && pdev->wmKind != 2) return FALSE;
  if (!pdev->firstPageOnly) return TRUE;
  // The four bands of a poster are one page.
  return IsPoster(pdev) ? pdev->pagesDrawn >= 1 && pdev->pagesDrawn <= 4 : pdev->pagesDrawn == 1;
}

// The denser the watermark, the darker the gray: 10 percent gives 90 x 255 / 100 = 229 and 50
// percent gives 127. Anything above 100 counts as 100, which is black.
BYTE DensityGray(WORD densityPercent) {
  const LONG d = densityPercent > 100 ? 100 : densityPercent;
  return static_cast<BYTE>((100 - d) * 255 / 100);
}

// Merges a mark w into a page pixel p with strength d. White paper takes the mark as it is, black
// and unmarked pixels stay, and a gray between is lightened, more so the darker the mark, so drawn
// content shows through. The order of the tests matters: white must be handled before the w == 255
// case.
BYTE BlendPixel(BYTE p, BYTE w, LONG d) {
  if (p == 255) return w;
  if (p == 0 || w == 255) return p;
  const LONG pv = p, wv = w;
  // Near white only the remaining distance to 255 is scaled, so the sum cannot pass 255. With d =
  // 40 the switch is above 215, where both forms agree: 215 under a black mark gives 255 either
  // way.
  const LONG r = pv > 255 - d ? pv + (255 - pv) * (383 - wv) / 383 : pv + d * (383 - wv) / 383;
  return static_cast<BYTE>(r < 0 ? 0 : r > 255 ? 255 : r);
}

BOOL BlendWatermark(PDEV* pdev) {
  if (pdev == nullptr || pdev->pageBits == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  WatermarkFrame frame;
  if (!GetWatermarkFrame(pdev, &frame)) return FALSE;
  const SIZE_T count = Area(frame.canvasWidth, frame.canvasHeight);
  std::unique_ptr<BYTE[]> image(new (std::nothrow) BYTE[count]);
  if (!image) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  std::memset(image.get(), 255, count);
  BYTE* page = pdev->pageBits;
  if (pdev->wmKind == 1) {
    if (!RenderTextWatermark(pdev, image.get(), frame)) return FALSE;
    const BYTE gray = DensityGray(pdev->wmDensity);
    // The rendered text serves only as a mask: a pixel the glyphs touched at all, even a soft
    // edge, gets the one gray of the density setting.
    for (SIZE_T i = 0; i < count; ++i)
      if (image[i] != 255) page[i] = BlendPixel(page[i], gray, WM_TEXT_STRENGTH);
  } else if (pdev->wmKind == 2) {
    if (!RenderBitmapWatermark(pdev, image.get(), frame)) return FALSE;
    if (pdev->wmBitmapBlend) {
      // No test for 255 is needed here, since BlendPixel leaves the page pixel unchanged under a
      // white mark.
      for (SIZE_T i = 0; i < count; ++i) page[i] = BlendPixel(page[i], image[i], WM_BITMAP_STRENGTH);
    } else {
      // Without blending the picture goes only where the paper is still white, so it lies behind
      // whatever the page holds.
      for (SIZE_T i = 0; i < count; ++i)
        if (image[i] != 255 && page[i] == 255) page[i] = image[i];
    }
  } else {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return TRUE;
}

BOOL GetPrinterName(HANDLE hPrinter, WCHAR name[MAX_PATH]) {
  if (name == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // Emptied first, so the caller holds a valid empty string if a later step fails.
  name[0] = 0;
  std::unique_ptr<BYTE[]> info(GetPrinterInfo2(hPrinter));
  if (!info) return FALSE;
  const WCHAR* src = reinterpret_cast<PRINTER_INFO_2W*>(info.get())->pPrinterName;
  if (src == nullptr) return Fail(ERROR_INVALID_PRINTER_NAME);
  // The name points into the info block, which is freed on return, so it is copied out. A longer
  // name is cut to MAX_PATH - 1 characters to leave room for the terminator.
  size_t n = 0;
  for (; n + 1 < MAX_PATH && src[n] != 0; ++n) name[n] = src[n];
  name[n] = 0;
  return TRUE;
}

// Makes a font whose height is size, in 720ths of an inch, at dpiY dots per inch. The caller owns
// the font and must delete it. hdc supplies the character set and the mapping and gets its own
// state back.
HFONT CreateWatermarkFont(HDC hdc, LPCWSTR faceName, LONG size, WORD style, LONG angleTenths, double dpiY) {
  // Written as !(dpiY > 0.0) so that a NaN is refused too.
  if (hdc == nullptr || faceName == nullptr || !(dpiY > 0.0) || !std::isfinite(dpiY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW lf;
  std::memset(&lf, 0, sizeof(lf));
  size_t n = 0;
  for (; n + 1 < LF_FACESIZE && faceName[n] != 0; ++n) lf.lfFaceName[n] = faceName[n];
  lf.lfFaceName[n] = 0;
  // The character set of the face as the device enumerates it (the last one listed).
  BYTE charset = 0;
  LOGFONTW query;
  std::memset(&query, 0, sizeof(query));
  query.lfCharSet = DEFAULT_CHARSET;
  std::memcpy(query.lfFaceName, lf.lfFaceName, sizeof(lf.lfFaceName));
  if (lf.lfFaceName[0]) EnumFontFamiliesExW(hdc, &query, FontCharsetProc, reinterpret_cast<LPARAM>(&charset), 0);

  // The transform and the origins are neutralized so that DPtoLP below sees a plain mapping, and
  // RestoreDC puts the context's own back. The advanced mode has to be set first, because a world
  // transform is not accepted without it.
  const int saved = SaveDC(hdc);
  if (saved == 0) return nullptr;
  SetGraphicsMode(hdc, GM_ADVANCED);
  ModifyWorldTransform(hdc, nullptr, MWT_IDENTITY);
  SetViewportOrgEx(hdc, 0, 0, nullptr);
  SetWindowOrgEx(hdc, 0, 0, nullptr);
  // Gives ten times the height in dots: 576 units, which is 60 points, at 600 dpi make 576 x 600 /
  // 72 = 4800, and the division by 10 below gives 480. The cap keeps the conversion to LONG in
  // range.
  const double units = static_cast<double>(size) * dpiY / 72.0;
  POINT pt{0, static_cast<LONG>(units > 2e9 ? 2e9 : units)};
  DPtoLP(hdc, &pt, 1);
  const double tenth = std::fabs(static_cast<double>(pt.y)) / 10.0 + 0.5;
  // A negative height asks for the height of the characters themselves, without the internal
  // leading that a positive cell height includes.
  lf.lfHeight = -static_cast<LONG>(tenth);
  lf.lfWidth = 0;
  // Both angles are the same, so the glyphs turn together with the line they stand on.
  lf.lfEscapement = angleTenths;
  lf.lfOrientation = angleTenths;
  lf.lfWeight = (style & 1) ? FW_BOLD : FW_DONTCARE;
  lf.lfItalic = (style & 2) ? 1 : 0;
  lf.lfCharSet = charset;
  HFONT font = CreateFontIndirectW(&lf);
  // Kept because RestoreDC may replace the error of a failed font creation.
  const DWORD error = GetLastError();
  RestoreDC(hdc, saved);
  if (font == nullptr) SetLastError(error);
  return font;
}

// Draws the text in a memory bitmap with GDI and copies it out as grays. The image is whitened
// before anything can fail or end early, so an empty text yields an image without marks.
BOOL RenderTextWatermark(PDEV* pdev, BYTE* image, const WatermarkFrame& f) {
  if (pdev == nullptr || image == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const LONG cw = f.canvasWidth, ch = f.canvasHeight;
  std::memset(image, 255, Area(cw, ch));
  // Reads at most 63 characters, so a text that fills its field without a terminator still ends.
  UINT length = 0;
  while (length < 63 && pdev->wmText[length] != 0) ++length;
  // An empty text paints nothing; there is nothing to measure or place.
  if (length == 0) return TRUE;

  PaintObjects o;
  o.memory = CreateCompatibleDC(nullptr);
  if (o.memory == nullptr) return FALSE;
  o.printer = OpenPrinterContext(pdev);
  if (o.printer == nullptr) return FALSE;
  // The text is sized for the resolution the page is drawn at: the printer's, not the screen's.
  const int vertRes = GetDeviceCaps(o.printer, VERTRES), vertSize = GetDeviceCaps(o.printer, VERTSIZE);
  if (vertRes <= 0 || vertSize <= 0) return Fail(ERROR_INVALID_PARAMETER);
  // VERTSIZE is in millimetres, hence the 25.4: 6000 rows over 254 mm are 600 dots per inch.
  const double dpiY = 25.4 * vertRes / vertSize;

  // A size outside what the watermark settings offer prints at their default.
  const SHORT points = pdev->wmSize >= 6 && pdev->wmSize <= 600 ? pdev->wmSize : 72;
  // Points become 720ths of an inch, truncated: 72 points give 691. A zoom from 25 up to 100 then
  // shrinks the text, 691 at zoom 50 becoming 345, although the frame's page size is not reduced
  // for such a zoom.
  LONG a = static_cast<LONG>(points * 9.6);
  if (pdev->zoom > 100.0 || (pdev->zoom >= 25.0 && pdev->zoom < 100.0)) a = static_cast<LONG>(a * pdev->zoom / 100.0);
  // Glyphs are rasterized whole: a text taller than twice the page shows nothing more and would
  // only cost memory.
  const double limit = 2.0 * (f.pageWidth > f.pageHeight ? f.pageWidth : f.pageHeight);
  // The inverse of the height in the condition: a limit of 13200 dots at 600 dpi allows 13200 x
  // 720 / 600 = 15840 units.
  if (a * dpiY / 720.0 > limit) a = static_cast<LONG>(limit * 720.0 / dpiY);
  // The remainder keeps the sign of the angle, so a negative one needs another turn added: -45
  // degrees give -450 and then 3150.
  LONG angle = (static_cast<LONG>(pdev->wmAngle) * 10) % 3600;
  if (angle < 0) angle += 3600;

  o.font = CreateWatermarkFont(o.printer, pdev->wmFontName, a, pdev->wmStyle, angle, dpiY);
  if (o.font == nullptr) return FALSE;
  o.oldFont = SelectObject(o.memory, o.font);
  if (o.oldFont == nullptr) return FALSE;

  std::vector<BYTE> header(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
  auto* bmi = reinterpret_cast<BITMAPINFO*>(header.data());
  bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi->bmiHeader.biWidth = cw;
  // A negative height puts the top row first in memory, in the same order as the page raster.
  bmi->bmiHeader.biHeight = -ch;
  bmi->bmiHeader.biPlanes = 1;
  bmi->bmiHeader.biBitCount = 8;
  bmi->bmiHeader.biCompression = BI_RGB;
  bmi->bmiHeader.biClrUsed = 256;
  auto* colors = reinterpret_cast<RGBQUAD*>(header.data() + sizeof(BITMAPINFOHEADER));
  // Entry i is gray i, so a byte of the bitmap is already the gray value and the rows can be
  // copied out unchanged.
  for (int i = 0; i < 256; ++i) colors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  void* bits = nullptr;
  o.dib = CreateDIBSection(o.memory, bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (o.dib == nullptr || bits == nullptr) return FALSE;
  o.oldBitmap = SelectObject(o.memory, o.dib);
  if (o.oldBitmap == nullptr) return FALSE;
  // A new DIB section is filled with zeros, which is black in this colour table and would mark the
  // whole page.
  if (!BitBlt(o.memory, 0, 0, cw, ch, nullptr, 0, 0, WHITENESS)) return FALSE;

  SIZE extent{};
  if (!GetTextExtentPoint32W(o.memory, pdev->wmText, static_cast<int>(length), &extent)) return FALSE;
  const double theta = angle * 3.14159 / 1800.0;
  LONG X, Y;
  if (pdev->wmPositioned) {
    // The positions are percentages of the enlarged page: 25 on a width of 4800 gives 1200. The
    // product is taken in 64 bits so that it does not overflow.
    X = static_cast<LONG>(static_cast<LONGLONG>(f.pageWidth) * 100 * pdev->wmPosX / 10000);
    Y = static_cast<LONG>(static_cast<LONGLONG>(f.pageHeight) * 100 * pdev->wmPosY / 10000);
  } else {
    X = f.pageWidth / 2;
    Y = f.pageHeight / 2;
  }
  // The start point that turns the text box about the centre.
  const double tx = extent.cx, ty = extent.cy;
  // GDI measures the text as if it were level, then turns it counter-clockwise about its start
  // point. At 0 degrees the start is half the width left of the centre and half the height above
  // it; at 90 degrees it is half the height left and half the width below, and the text runs
  // upwards.
  const LONG x = static_cast<LONG>(X - (tx * std::cos(theta) + ty * std::sin(theta)) / 2);
  const LONG y = static_cast<LONG>(Y + (tx * std::sin(theta) - ty * std::cos(theta)) / 2);

  SetTextColor(o.memory, WM_TEXT_COLOR);
  SetBkMode(o.memory, TRANSPARENT);
  // The point computed above is the top left corner of the text box, so the alignment must agree
  // with it.
  SetTextAlign(o.memory, TA_LEFT | TA_TOP);
  const RECT clip{0, 0, cw, ch};
  if (!ExtTextOutW(o.memory, x - f.originX, y - f.originY, ETO_CLIPPED, &clip, pdev->wmText, length, nullptr))
    return FALSE;
  // The bitmap's rows are padded to 4 bytes while the image's are not: a canvas 4958 wide has
  // bitmap rows of 4960.
  const LONG stride = (cw + 3) & ~3;
  const BYTE* src = static_cast<const BYTE*>(bits);
  for (LONG row = 0; row < ch; ++row)
    std::memcpy(image + Area(row, cw), src + Area(row, stride), static_cast<SIZE_T>(cw));
  return TRUE;
}

// Checks that everything the DIB functions will read lies inside the size bytes. On success out
// points into data, so data must outlive it; on failure out is not written. Malformed files give
// ERROR_BAD_FORMAT, depths and compressions that are not handled ERROR_NOT_SUPPORTED.
BOOL CheckWatermarkBmp(const BYTE* data, SIZE_T size, WatermarkBmp* out) {
  if (data == nullptr || out == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  constexpr SIZE_T kFileHeader = 14;
  if (size < kFileHeader + 12 || data[0] != 'B' || data[1] != 'M' || Le32(data + 2) != size)
    return Fail(ERROR_BAD_FORMAT);
  const DWORD bitsOffset = Le32(data + 10);
  const DWORD headerSize = Le32(data + 14);
  // Compared by subtraction, since adding 14 to a huge headerSize would wrap in 32 bits. Once this
  // holds, the fields of whichever header size is accepted below can be read.
  if (headerSize > size - kFileHeader) return Fail(ERROR_BAD_FORMAT);
  LONG width = 0, height = 0;
  WORD planes = 0, bpp = 0;
  DWORD compression = BI_RGB, colorsUsed = 0;
  SIZE_T tableBytes = 0;
  if (headerSize == 12) {
    width = Le16(data + 18);
    height = Le16(data + 20);
    planes = Le16(data + 22);
    bpp = Le16(data + 24);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return Fail(ERROR_NOT_SUPPORTED);
    // The colour table of this old header has 3 bytes an entry, that of the later ones 4.
    if (bpp <= 8) tableBytes = (SIZE_T{1} << bpp) * 3;
  } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
    width = static_cast<LONG>(Le32(data + 18));
    const LONG rawHeight = static_cast<LONG>(Le32(data + 22));
    // This value has no positive counterpart in a LONG, so it cannot be negated below.
    if (rawHeight == static_cast<LONG>(0x80000000u)) return Fail(ERROR_BAD_FORMAT);
    height = rawHeight < 0 ? -rawHeight : rawHeight;
    planes = Le16(data + 26);
    bpp = Le16(data + 28);
    compression = Le32(data + 30);
    colorsUsed = Le32(data + 46);
    if (compression == BI_RGB) {
      if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return Fail(ERROR_NOT_SUPPORTED);
      if (bpp <= 8) {
        if (colorsUsed > (1u << bpp)) return Fail(ERROR_BAD_FORMAT);
        tableBytes = static_cast<SIZE_T>(colorsUsed ? colorsUsed : (1u << bpp)) * 4;
      }
    } else if (compression == BI_BITFIELDS) {
      if (bpp != 16 && bpp != 32) return Fail(ERROR_NOT_SUPPORTED);
      // The masks follow a plain header; the larger headers hold them.
      if (headerSize == 40) tableBytes = 12;
      // The masks are at file offset 54 in both layouts, right after a 40-byte header or 40 bytes
      // into a larger one. The plain header's length check does not cover them, hence the test
      // that follows.
      const BYTE* masks = data + kFileHeader + 40;
      if (kFileHeader + 40 + 12 > size) return Fail(ERROR_BAD_FORMAT);
      if (Le32(masks) == 0 || Le32(masks + 4) == 0 || Le32(masks + 8) == 0) return Fail(ERROR_BAD_FORMAT);
    } else {
      return Fail(ERROR_NOT_SUPPORTED);  // run-length and embedded pictures
    }
  } else {
    return Fail(ERROR_BAD_FORMAT);
  }
  if (planes != 1 || width <= 0 || height <= 0 || width > WM_BMP_MAX_SIDE || height > WM_BMP_MAX_SIDE)
    return Fail(ERROR_BAD_FORMAT);
  const SIZE_T infoEnd = kFileHeader + headerSize + tableBytes;
  // Rows are rounded up to 32 bits: 6 pixels of 24 bits are 144 bits and take 20 bytes. The 64-bit
  // type keeps the product with the height from wrapping.
  const ULONGLONG stride = ((static_cast<ULONGLONG>(width) * bpp + 31) / 32) * 4;
  const ULONGLONG pixels = stride * static_cast<ULONGLONG>(height);
  // bitsOffset > size is tested before the subtraction, which would otherwise wrap and let any
  // pixel size through.
  if (infoEnd > size || bitsOffset < kFileHeader + headerSize || bitsOffset > size || pixels > size - bitsOffset)
    return Fail(ERROR_BAD_FORMAT);
  out->info = reinterpret_cast<const BITMAPINFO*>(data + kFileHeader);
  out->bits = data + bitsOffset;
  // Both sides are positive here. Whether the rows run up or down is still told by the sign of the
  // height in info.
  out->width = width;
  out->height = height;
  out->bitCount = bpp;
  return TRUE;
}

namespace {

// The .bmp file whole, placed so that its info header (at file offset 14) and its rows are
// aligned for the reads of the DIB functions.
struct BmpBytes {
  std::unique_ptr<DWORD[]> block;
  // Used only when the pixels start at an offset that leaves them unaligned in block; it then
  // holds an aligned copy of them.
  std::unique_ptr<DWORD[]> rows;
  // Points 2 bytes into block, so that file offset 14 falls on a multiple of 4. It is not owned.
  BYTE* data = nullptr;
  SIZE_T size = 0;
};

BOOL ReadBmpFile(LPCWSTR path, BmpBytes* b) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  LARGE_INTEGER size{};
  BOOL ok = GetFileSizeEx(h, &size);
  if (ok && (size.QuadPart <= 0 || static_cast<ULONGLONG>(size.QuadPart) > WM_BMP_MAX_FILE)) {
    SetLastError(size.QuadPart <= 0 ? ERROR_BAD_FORMAT : ERROR_FILE_TOO_LARGE);
    ok = FALSE;
  }
  if (ok) {
    b->size = static_cast<SIZE_T>(size.QuadPart);
    // Room for the 2 bytes of shift, rounded up to whole DWORDs: a file of 246 bytes takes 62 of
    // them, 248 bytes.
    b->block.reset(new (std::nothrow) DWORD[(b->size + 2 + 3) / 4]);
    if (!b->block) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      ok = FALSE;
    }
  }
  if (ok) {
    b->data = reinterpret_cast<BYTE*>(b->block.get()) + 2;
    SIZE_T got = 0;
    // A read may return fewer bytes than asked for, so it repeats until the size measured above is
    // reached.
    while (ok && got < b->size) {
      DWORD n = 0;
      ok = ReadFile(h, b->data + got, static_cast<DWORD>(b->size - got), &n, nullptr);
      if (ok && n == 0) {
        SetLastError(ERROR_HANDLE_EOF);  // the file shrank: it was not read completely
        ok = FALSE;
      }
      got += n;
    }
  }
  // CloseHandle may change the last error, which the caller relies on for the reason of a failure.
  const DWORD error = GetLastError();
  CloseHandle(h);
  SetLastError(error);
  return ok;
}

}  // namespace

BOOL RenderBitmapWatermark(PDEV* pdev, BYTE* image, const WatermarkFrame& f) {
  if (pdev == nullptr || image == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const LONG cw = f.canvasWidth, ch = f.canvasHeight;
  std::memset(image, 255, Area(cw, ch));
  BmpBytes file;
  if (!ReadBmpFile(pdev->wmBitmapPath, &file)) return FALSE;
  // bmp points into the buffers of file, so file has to live until the last strip is drawn.
  WatermarkBmp bmp;
  if (!CheckWatermarkBmp(file.data, file.size, &bmp)) return FALSE;
  if (reinterpret_cast<uintptr_t>(bmp.bits) % 4 != 0) {
    // Copies everything from the first pixel to the end of the file, which the check has shown to
    // hold all the rows.
    const SIZE_T rest = file.size - static_cast<SIZE_T>(bmp.bits - file.data);
    file.rows.reset(new (std::nothrow) DWORD[(rest + 3) / 4]);
    if (!file.rows) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(file.rows.get(), bmp.bits, rest);
    bmp.bits = reinterpret_cast<const BYTE*>(file.rows.get());
  }

  PaintObjects o;
  o.memory = CreateCompatibleDC(nullptr);
  if (o.memory == nullptr) return FALSE;
  // The picture is stretched over the whole (enlarged) page a strip of the canvas at a time, so
  // that the colour copy of a page never has to be held at once.
  // Four bytes a pixel: the engine stretches into 32-bit rows faster than into 24-bit ones.
  const LONG stride = cw * 4;
  LONG stripRows = static_cast<LONG>(WM_BITMAP_STRIP_BYTES / static_cast<DWORD>(stride));
  if (stripRows < 1) stripRows = 1;
  if (stripRows > ch) stripRows = ch;
  BITMAPINFO info;
  std::memset(&info, 0, sizeof(info));
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = cw;
  // The strip is stored top row first, so its row r is canvas row top + r.
  info.bmiHeader.biHeight = -stripRows;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  o.dib = CreateDIBSection(o.memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (o.dib == nullptr || bits == nullptr) return FALSE;
  o.oldBitmap = SelectObject(o.memory, o.dib);
  if (o.oldBitmap == nullptr) return FALSE;
  const LONG dw = f.pageWidth, dh = f.pageHeight;
  const BYTE* src = static_cast<const BYTE*>(bits);
  for (LONG top = 0; top < ch; top += stripRows) {
    const LONG rows = ch - top < stripRows ? ch - top : stripRows;
    // Clears the strip before it is reused, so that nothing of the previous one can show through
    // where the picture does not paint.
    if (!BitBlt(o.memory, 0, 0, cw, stripRows, nullptr, 0, 0, WHITENESS)) return FALSE;
    // Each strip stretches the whole picture to the full page size and lets the bitmap clip it,
    // moved up by top. The scale is therefore the same in all strips and they join without a seam;
    // for the strip at row 100 of band 0 the picture starts at -100.
    const int drawn = StretchDIBits(o.memory, -f.originX, -f.originY - top, dw, dh, 0, 0, bmp.width, bmp.height,
                                    bmp.bits, bmp.info, DIB_RGB_COLORS, SRCCOPY);
    if (drawn == 0 || static_cast<DWORD>(drawn) == GDI_ERROR) return FALSE;
    // The last strip may be shorter, and only its rows inside the canvas are copied: 250 rows in
    // strips of 100 end with 50.
    for (LONG r = 0; r < rows; ++r) {
      const BYTE* px = src + Area(r, stride);
      BYTE* dst = image + Area(top + r, cw);
      // The bytes of a 32-bit pixel are blue, green, red and one that is not used.
      for (LONG x = 0; x < cw; ++x, px += 4) dst[x] = GrayOf(px[0], px[1], px[2]);
    }
  }
  return TRUE;
}

// Application GDI's own side: the DC over a surface someone else owns (window DCs of the user
// interface build on it) and the BMP decoder that LoadImage and the renderer's watermark use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win/ddi.h"
#include "win/gdi.h"

namespace gdi {

// A DC that draws on a surface owned by the caller, who keeps it alive until DeleteDC.
HDC CreateSurfaceDC(SURFOBJ* surface, LONG dpiX, LONG dpiY);

// Window DCs, answered by the user interface (platform/user/paint.cpp) for GetDC and ReleaseDC.
// ReleaseWindowDc answers -1 for a DC that is not a window's.
HDC WindowDc(HWND hwnd);
int ReleaseWindowDc(HWND hwnd, HDC hdc);

// A decoded BMP file: a header of BITMAPINFOHEADER size with the colour table (or the three
// BI_BITFIELDS masks) behind it, and the pixel rows as the file stores them (DWORD aligned, bottom
// up unless the height is negative).
struct Dib {
  std::vector<std::uint8_t> info;  // BITMAPINFO: header, then colours or masks
  std::vector<std::uint8_t> bits;
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

// Decodes a whole .bmp file. On failure returns false with a sentence saying what is wrong; every
// field and size is checked against the bytes there before anything is read.
bool DecodeBmp(const std::uint8_t* data, std::size_t size, Dib* out, std::string* error);

}  // namespace gdi

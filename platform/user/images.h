// The icon and cursor readers behind LoadImage and LoadIcon: .ico/.cur files, ICON/CURSOR
// resources and the images in them, every size checked against the bytes there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win/base.h"

namespace plat::user {

// One decoded icon or cursor image: 32-bit pixels (blue, green, red, unused), rows top down, and
// the transparency mask (1 = the background shows; those pixels are 0 in pixels).
struct IconImage {
  LONG width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint8_t> mask;
  DWORD hotX = 0, hotY = 0;
};

// One image as an ICON resource or an .ico entry holds it: a BITMAPINFOHEADER of twice the
// image's height, its colours, the colour rows and the mask rows (or a PNG stream).
bool DecodeIconImage(const std::uint8_t* data, std::size_t size, IconImage* out, std::string* error);

// An .ico (cursor = false) or .cur file: the image of the directory closest to cx by cy (0 by 0:
// the first, largest image), decoded.
bool DecodeIconFile(const std::uint8_t* data, std::size_t size, bool cursor, int cx, int cy, IconImage* out,
                    std::string* error);

// The image scaled to cx by cy (nearest pixel), for icons asked at another size.
IconImage ScaleIcon(const IconImage& in, LONG cx, LONG cy);

}  // namespace plat::user

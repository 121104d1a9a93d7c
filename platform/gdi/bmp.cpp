// The BMP file decoder: every header field and size is checked against the bytes really there
// before anything is read, so a damaged or hostile file is refused with a reason.
#include <cstring>
#include <limits>

#include "platform/gdi/app.h"

namespace gdi {

namespace {

std::uint32_t U32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

bool Refuse(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool DecodeBmp(const std::uint8_t* data, std::size_t size, Dib* out, std::string* error) {
  if (!data || !out) return Refuse(error, "no file data");
  if (size < 14 + 12) return Refuse(error, "the file is too short for a bitmap header");
  if (data[0] != 'B' || data[1] != 'M') return Refuse(error, "the file does not start with \"BM\"");
  std::uint32_t offBits = U32(data + 10);
  const std::uint8_t* h = data + 14;
  std::uint32_t hsize = U32(h);
  if (hsize > size - 14) return Refuse(error, "the bitmap header runs past the end of the file");
  std::int64_t width, height;
  unsigned planes, bpp;
  std::uint32_t compression = BI_RGB, clrUsed = 0;
  std::uint32_t masks[3] = {0, 0, 0};
  bool core = false;
  if (hsize == 12) {
    core = true;
    width = U16(h + 4);
    height = U16(h + 6);
    planes = U16(h + 8);
    bpp = U16(h + 10);
  } else if (hsize == 40 || hsize == 52 || hsize == 56 || hsize == 64 || hsize == 108 || hsize == 124) {
    width = static_cast<std::int32_t>(U32(h + 4));
    height = static_cast<std::int32_t>(U32(h + 8));
    planes = U16(h + 12);
    bpp = U16(h + 14);
    compression = U32(h + 16);
    clrUsed = U32(h + 32);
    if (hsize >= 52) {
      masks[0] = U32(h + 40);
      masks[1] = U32(h + 44);
      masks[2] = U32(h + 48);
    }
  } else {
    return Refuse(error, "the bitmap header has an unknown size");
  }
  if (planes != 1) return Refuse(error, "the bitmap has more than one plane");
  if (width <= 0 || width > 65535) return Refuse(error, "the bitmap width is not between 1 and 65535");
  bool topDown = height < 0;
  std::int64_t rows = topDown ? -height : height;
  if (rows <= 0 || rows > 65535) return Refuse(error, "the bitmap height is not between 1 and 65535");
  if (topDown && compression != BI_RGB && compression != BI_BITFIELDS)
    return Refuse(error, "a top-down bitmap cannot be compressed");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return Refuse(error, "the bitmap has an unsupported number of bits per pixel");
  if (core && bpp == 16) return Refuse(error, "the bitmap has an unsupported number of bits per pixel");
  if (compression == BI_RLE4 || compression == BI_RLE8)
    return Refuse(error, "run-length encoded bitmaps are not supported");
  if (compression == BI_BITFIELDS) {
    if (bpp != 16 && bpp != 32) return Refuse(error, "bit-field masks need 16 or 32 bits per pixel");
  } else if (compression != BI_RGB) {
    return Refuse(error, "the bitmap's compression is not supported");
  }
  std::size_t afterHeader = 14 + hsize;
  std::size_t tableBytes = 0;
  std::uint32_t colors = 0;
  if (compression == BI_BITFIELDS && hsize == 40) {
    tableBytes = 12;  // the masks follow the plain header
    if (afterHeader + 12 > size) return Refuse(error, "the bit-field masks run past the end of the file");
    masks[0] = U32(data + afterHeader);
    masks[1] = U32(data + afterHeader + 4);
    masks[2] = U32(data + afterHeader + 8);
  }
  if (compression == BI_BITFIELDS) {
    for (std::uint32_t m : masks)
      if (!m) return Refuse(error, "a bit-field mask is empty");
    if ((masks[0] & masks[1]) || (masks[0] & masks[2]) || (masks[1] & masks[2]))
      return Refuse(error, "the bit-field masks overlap");
    if (bpp == 16 && ((masks[0] | masks[1] | masks[2]) >> 16))
      return Refuse(error, "a bit-field mask is wider than the pixel");
  }
  if (bpp <= 8) {
    std::uint32_t most = 1u << bpp;
    if (clrUsed > most) return Refuse(error, "the colour table is larger than the pixel depth allows");
    colors = core || clrUsed == 0 ? most : clrUsed;
    tableBytes = static_cast<std::size_t>(colors) * (core ? 3 : 4);
    if (tableBytes > size - afterHeader) return Refuse(error, "the colour table runs past the end of the file");
  }
  std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
  std::uint64_t image = stride * static_cast<std::uint64_t>(rows);
  if (offBits < afterHeader + tableBytes) return Refuse(error, "the pixel data starts inside the headers");
  if (offBits > size || image > size - offBits) return Refuse(error, "the pixel data runs past the end of the file");

  // The result always has a plain header with the colours or masks behind it.
  std::size_t infoSize = sizeof(BITMAPINFOHEADER) + (bpp <= 8 ? 4u * (1u << bpp) : compression == BI_BITFIELDS ? 12 : 0);
  out->info.assign(infoSize, 0);
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = static_cast<LONG>(width);
  bih.biHeight = static_cast<LONG>(topDown ? -rows : rows);
  bih.biPlanes = 1;
  bih.biBitCount = static_cast<WORD>(bpp);
  bih.biCompression = compression;
  bih.biSizeImage = static_cast<DWORD>(image);
  std::memcpy(out->info.data(), &bih, sizeof bih);
  std::uint8_t* table = out->info.data() + sizeof bih;
  if (bpp <= 8) {
    const std::uint8_t* src = data + afterHeader;
    for (std::uint32_t i = 0; i < colors; ++i) {
      const std::uint8_t* c = src + i * (core ? 3 : 4);
      table[i * 4] = c[0];
      table[i * 4 + 1] = c[1];
      table[i * 4 + 2] = c[2];
    }
  } else if (compression == BI_BITFIELDS) {
    std::memcpy(table, masks, 12);
  }
  out->bits.assign(data + offBits, data + offBits + image);
  return true;
}

}  // namespace gdi

// The icon and cursor readers: every count, offset and size is checked against the bytes there
// before anything is read, and a refusal says what is wrong.
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/user/images.h"

namespace plat::user {

namespace {

// Reading byte by byte works at any alignment. The top byte is widened to unsigned before its
// shift so that it can't reach an int's sign bit; bytes 28 00 00 00 give 40.
std::uint32_t U32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Returning false lets a caller leave with one return statement, and a null error just drops the
// text.
bool Refuse(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

// Icons bigger than this are refused rather than decoded (Windows' own limit is 256).
constexpr LONG kMaxSide = 1024;

bool DecodePng(const std::uint8_t* data, std::size_t size, IconImage* out, std::string* error) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data, size)) return Refuse(error, "the PNG image is damaged");
  // Only the header has been read so far, so a huge picture is turned away before its pixel buffer
  // is allocated.
  if (img.width == 0 || img.height == 0 || img.width > kMaxSide || img.height > kMaxSide) {
    png_image_free(&img);
    return Refuse(error, "the PNG image has an unusable size");
  }
  // The format has to be set before PNG_IMAGE_SIZE, which works out the buffer size from it.
  img.format = PNG_FORMAT_BGRA;
  std::vector<std::uint8_t> bgra(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, bgra.data(), 0, nullptr)) {
    png_image_free(&img);
    return Refuse(error, "the PNG image is damaged");
  }
  out->width = static_cast<LONG>(img.width);
  out->height = static_cast<LONG>(img.height);
  std::size_t n = static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height);
  out->pixels.assign(n, 0);
  // Each pixel starts transparent and black; the loop opens only those with alpha of 128 or more,
  // so 127 stays masked and 128 is drawn.
  out->mask.assign(n, 1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &bgra[i * 4];
    if (p[3] < 128) continue;
    out->pixels[i] = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
    out->mask[i] = 0;
  }
  return true;
}

}  // namespace

bool DecodeIconImage(const std::uint8_t* data, std::size_t size, IconImage* out, std::string* error) {
  if (!data || !out) return Refuse(error, "no image data");
  *out = IconImage{};
  if (size >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
    return DecodePng(data, size, out, error);
  if (size < 40) return Refuse(error, "the image is too short for its header");
  std::uint32_t hsize = U32(data);
  // With the header inside the data, the fixed fields below and the start of the colour table can
  // be read.
  if (hsize < 40 || hsize > size) return Refuse(error, "the image header has an unusable size");
  auto width = static_cast<std::int32_t>(U32(data + 4));
  // The stored height counts the colour rows and the mask rows together: a 32 by 32 image says 64,
  // and an odd value is refused.
  auto doubled = static_cast<std::int32_t>(U32(data + 8));
  unsigned planes = U16(data + 12), bpp = U16(data + 14);
  std::uint32_t compression = U32(data + 16), clrUsed = U32(data + 32);
  if (planes != 1) return Refuse(error, "the image has more than one plane");
  if (compression != 0) return Refuse(error, "compressed icon images are not read");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return Refuse(error, "the image has an unknown depth");
  if (width <= 0 || width > kMaxSide || doubled <= 0 || doubled % 2 || doubled / 2 > kMaxSide)
    return Refuse(error, "the image has an unusable size");
  LONG height = doubled / 2;
  // A count of zero means the full table, 16 entries at 4 bits; depths above 8 have no table to
  // skip.
  std::uint64_t colors = bpp <= 8 ? (clrUsed ? clrUsed : (1u << bpp)) : 0;
  if (bpp <= 8 && colors > (1u << bpp)) return Refuse(error, "the colour table is bigger than the depth allows");
  // Rows are padded to 32 bits: a width of 17 at 4 bits is 68 bits, so 12 bytes, and its mask row
  // takes 4.
  std::uint64_t xorStride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
  std::uint64_t andStride = (static_cast<std::uint64_t>(width) + 31) / 32 * 4;
  std::uint64_t at = hsize + colors * 4;
  // The sides are at most 1024 and the table at most 256 entries, so these 64-bit sums can't wrap.
  std::uint64_t need = at + xorStride * height + andStride * height;
  // Some writers leave the mask out of 32-bit images; their alpha is the mask then.
  bool hasMask = need <= size;
  if (!hasMask && (bpp != 32 || at + xorStride * height > size)) return Refuse(error, "the image runs past its data");
  const std::uint8_t* table = data + hsize;
  const std::uint8_t* xorBits = data + at;
  const std::uint8_t* andBits = xorBits + xorStride * height;
  out->width = width;
  out->height = height;
  std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  out->pixels.assign(n, 0);
  out->mask.assign(n, 0);
  bool anyAlpha = false;
  for (LONG y = 0; y < height; ++y) {
    // Rows are stored bottom up, so output row 0 of a 32-row image comes from stored row 31.
    const std::uint8_t* row = xorBits + xorStride * static_cast<std::uint64_t>(height - 1 - y);
    for (LONG x = 0; x < width; ++x) {
      std::uint32_t px = 0;
      if (bpp <= 8) {
        unsigned index;
        // Packed pixels run from the high bits down: at 4 bits x = 0 is the upper half of byte 0,
        // and at 1 bit x = 9 is bit 6 of byte 1.
        if (bpp == 8) index = row[x];
        else if (bpp == 4) index = (row[x / 2] >> ((x % 2) ? 0 : 4)) & 0x0F;
        else index = (row[x / 8] >> (7 - x % 8)) & 1;
        // A short table may not cover every index; those beyond it stay black instead of reading
        // into the pixel rows.
        if (index < colors) {
          const std::uint8_t* c = table + index * 4;
          px = c[0] | (c[1] << 8) | (static_cast<std::uint32_t>(c[2]) << 16);
        }
      } else if (bpp == 24) {
        const std::uint8_t* c = row + x * 3;
        px = c[0] | (c[1] << 8) | (static_cast<std::uint32_t>(c[2]) << 16);
      } else {
        px = U32(row + x * 4);
        if (px >> 24) anyAlpha = true;
      }
      out->pixels[static_cast<std::size_t>(y) * width + x] = px;
    }
  }
  // Transparency needs a second pass because one nonzero alpha anywhere changes how all the pixels
  // of a 32-bit image are judged.
  for (LONG y = 0; y < height; ++y) {
    const std::uint8_t* row = hasMask ? andBits + andStride * static_cast<std::uint64_t>(height - 1 - y) : nullptr;
    for (LONG x = 0; x < width; ++x) {
      std::size_t i = static_cast<std::size_t>(y) * width + x;
      bool clear = row ? ((row[x / 8] >> (7 - x % 8)) & 1) != 0 : false;
      // A 32-bit image with alpha is transparent where its alpha is low, whatever its mask says.
      if (bpp == 32 && (anyAlpha || !hasMask)) clear = (out->pixels[i] >> 24) < 128;
      out->mask[i] = clear ? 1 : 0;
      // Transparent pixels become 0 so that XOR drawing leaves the background alone, and the alpha
      // byte is dropped from the others.
      out->pixels[i] = clear ? 0 : (out->pixels[i] & 0x00FFFFFFu);
    }
  }
  return true;
}

bool DecodeIconFile(const std::uint8_t* data, std::size_t size, bool cursor, int cx, int cy, IconImage* out,
                    std::string* error) {
  if (!data || !out) return Refuse(error, "no file data");
  if (size < 6) return Refuse(error, "the file is too short for an icon directory");
  if (U16(data) != 0 || U16(data + 2) != (cursor ? 2 : 1))
    return Refuse(error, cursor ? "the file is not a cursor file" : "the file is not an icon file");
  unsigned count = U16(data + 4);
  if (count == 0) return Refuse(error, "the directory lists no images");
  // This covers the whole directory, so the loop can read any entry without a check of its own.
  if (6 + 16ull * count > size) return Refuse(error, "the directory runs past the end of the file");
  // The entry closest in size to the one asked for (0 by 0: the largest), deeper colours first.
  int best = -1;
  long bestScore = std::numeric_limits<long>::max();
  for (unsigned i = 0; i < count; ++i) {
    const std::uint8_t* e = data + 6 + 16 * i;
    // A side is one byte in the directory, with 0 standing for 256.
    long w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    // In a cursor entry these two bytes are the vertical hot spot, so depth plays no part there.
    long bits = cursor ? 0 : U16(e + 6);
    // The factor 64 puts size before depth. Asked for 32 by 32, a 32 by 32 entry scores -8 at 8
    // bits and -32 at 32 bits, while 48 by 48 at 32 bits scores 2016. An axis of 0 adds nothing
    // when the other is given.
    long score = (cx > 0 || cy > 0) ? (std::labs(w - (cx > 0 ? cx : w)) + std::labs(h - (cy > 0 ? cy : h))) * 64 - bits
                                    : -(w * h * 64) - bits;
    if (score < bestScore) {
      bestScore = score;
      best = static_cast<int>(i);
    }
  }
  const std::uint8_t* e = data + 6 + 16 * best;
  std::uint32_t bytes = U32(e + 8), offset = U32(e + 12);
  // Testing the offset first keeps the subtraction from wrapping: with 120 bytes and offset 100, a
  // length of 30 exceeds the 20 left.
  if (offset > size || bytes > size - offset) return Refuse(error, "an image lies outside the file");
  if (!DecodeIconImage(data + offset, bytes, out, error)) return false;
  if (cursor) {
    // The hot spot is set after decoding because DecodeIconImage resets the output, and a decoded
    // width of at least 1 keeps the subtraction from wrapping.
    out->hotX = std::min<DWORD>(U16(e + 4), static_cast<DWORD>(out->width - 1));
    out->hotY = std::min<DWORD>(U16(e + 6), static_cast<DWORD>(out->height - 1));
  }
  return true;
}

IconImage ScaleIcon(const IconImage& in, LONG cx, LONG cy) {
  if (cx <= 0 || cy <= 0 || (cx == in.width && cy == in.height) || in.width <= 0 || in.height <= 0) return in;
  IconImage out;
  out.width = cx;
  out.height = cy;
  // The hot spot moves with the picture: 31 in a width of 32 becomes 46 in a width of 48.
  out.hotX = static_cast<DWORD>(static_cast<std::uint64_t>(in.hotX) * cx / in.width);
  out.hotY = static_cast<DWORD>(static_cast<std::uint64_t>(in.hotY) * cy / in.height);
  out.pixels.resize(static_cast<std::size_t>(cx) * cy);
  out.mask.resize(out.pixels.size());
  for (LONG y = 0; y < cy; ++y)
    for (LONG x = 0; x < cx; ++x) {
      // Rounding down keeps the source inside the image: from 48 to 32 columns, the last column 31
      // reads column 46.
      std::size_t from = static_cast<std::size_t>(y * in.height / cy) * in.width + static_cast<std::size_t>(x * in.width / cx);
      out.pixels[static_cast<std::size_t>(y) * cx + x] = in.pixels[from];
      out.mask[static_cast<std::size_t>(y) * cx + x] = in.mask[from];
    }
  return out;
}

}  // namespace plat::user

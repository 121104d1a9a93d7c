// The BMP decoder: good files of each kind, and damaged ones refused without reading past the
// bytes there (each case is copied into a buffer of exactly its size for the sanitizer).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/app.h"

namespace {

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A 3 x 2 file with a 40-byte header (or `headerSize`), `colors` colour entries and bits after.
std::vector<std::uint8_t> File(int bpp, std::uint32_t headerSize = 40, std::uint32_t colors = 0,
                               std::uint32_t compression = BI_RGB, int height = 2) {
  std::uint32_t table = colors * 4 + (compression == BI_BITFIELDS && headerSize == 40 ? 12 : 0);
  std::uint32_t stride = (3 * bpp + 31) / 32 * 4;
  std::uint32_t off = 14 + headerSize + table;
  std::vector<std::uint8_t> b(off + stride * 2, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, 10, off);
  Put32(b, 14, headerSize);
  Put32(b, 18, 3);
  Put32(b, 22, static_cast<std::uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<std::uint16_t>(bpp));
  Put32(b, 30, compression);
  Put32(b, 46, colors);
  if (compression == BI_BITFIELDS) {
    std::size_t at = 14 + 40;
    Put32(b, at, 0x00FF0000);
    Put32(b, at + 4, 0x0000FF00);
    Put32(b, at + 8, 0x000000FF);
  }
  for (std::uint32_t i = 0; i < colors; ++i) b[14 + headerSize + 4 * i + 2] = static_cast<std::uint8_t>(i * 10);
  for (std::size_t i = off; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

bool Decode(const std::vector<std::uint8_t>& file, gdi::Dib* dib, std::string* error) {
  auto exact = std::make_unique<std::uint8_t[]>(file.size());
  if (!file.empty()) std::memcpy(exact.get(), file.data(), file.size());
  return gdi::DecodeBmp(exact.get(), file.size(), dib, error);
}

TEST(Bmp, DecodesEveryDepthAndHeader) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    int bpp;
    LONG height;
  };
  std::vector<std::uint8_t> core(14 + 12 + 2 * 3 + 8, 0);
  core[0] = 'B';
  core[1] = 'M';
  Put32(core, 10, 14 + 12 + 6);
  Put32(core, 14, 12);
  Put16(core, 18, 3);
  Put16(core, 20, 2);
  Put16(core, 22, 1);
  Put16(core, 24, 1);
  core[14 + 12 + 3] = 0xFF;  // second colour: blue 0xFF
  const Case cases[] = {
      {"1 bpp", File(1, 40, 2), 1, 2},
      {"4 bpp, table shorter than 16", File(4, 40, 5), 4, 2},
      {"8 bpp, full table", File(8, 40, 256), 8, 2},
      {"24 bpp top-down", File(24, 40, 0, BI_RGB, -2), 24, -2},
      {"32 bpp bit fields after the header", File(32, 40, 0, BI_BITFIELDS), 32, 2},
      {"V4 header", File(24, 108), 24, 2},
      {"V5 header with masks", File(32, 124, 0, BI_BITFIELDS), 32, 2},
      {"core header", core, 1, 2},
  };
  for (const Case& c : cases) {
    gdi::Dib dib;
    std::string error;
    ASSERT_TRUE(Decode(c.file, &dib, &error)) << c.name << ": " << error;
    const BITMAPINFOHEADER& h = dib.Info()->bmiHeader;
    EXPECT_EQ(h.biWidth, 3) << c.name;
    EXPECT_EQ(h.biHeight, c.height) << c.name;
    EXPECT_EQ(h.biBitCount, c.bpp) << c.name;
    EXPECT_EQ(dib.bits.size(), static_cast<std::size_t>((3 * c.bpp + 31) / 32 * 4 * 2)) << c.name;
  }
  gdi::Dib dib;
  std::string error;
  ASSERT_TRUE(Decode(File(4, 40, 5), &dib, &error));
  EXPECT_EQ(dib.Info()->bmiColors[3].rgbRed, 30);
  EXPECT_EQ(dib.Info()->bmiColors[7].rgbRed, 0);  // entries past the file's table are black
  ASSERT_TRUE(Decode(core, &dib, &error));
  EXPECT_EQ(dib.Info()->bmiColors[1].rgbBlue, 0xFF);
}

TEST(Bmp, RefusesDamagedFiles) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* reason;
  };
  auto with = [](std::vector<std::uint8_t> f, auto edit) {
    edit(f);
    return f;
  };
  const std::vector<std::uint8_t> good = File(8, 40, 4);
  const Case cases[] = {
      {"not BM", with(good, [](auto& f) { f[0] = 'X'; }), "does not start"},
      {"header size past the end", with(good, [](auto& f) { Put32(f, 14, 0x7FFFFFF0); }), "runs past the end"},
      {"unknown header size", with(good, [](auto& f) { Put32(f, 14, 44); }), "unknown size"},
      {"two planes", with(good, [](auto& f) { Put16(f, 26, 2); }), "plane"},
      {"zero width", with(good, [](auto& f) { Put32(f, 18, 0); }), "width"},
      {"negative width", with(good, [](auto& f) { Put32(f, 18, 0xFFFFFFFD); }), "width"},
      {"zero height", with(good, [](auto& f) { Put32(f, 22, 0); }), "height"},
      {"most negative height", with(good, [](auto& f) { Put32(f, 22, 0x80000000); }), "height"},
      {"7 bpp", with(good, [](auto& f) { Put16(f, 28, 7); }), "bits per pixel"},
      {"RLE", with(good, [](auto& f) { Put32(f, 30, BI_RLE8); }), "run-length"},
      {"JPEG", with(good, [](auto& f) { Put32(f, 30, BI_JPEG); }), "compression"},
      {"bit fields at 8 bpp", with(good, [](auto& f) { Put32(f, 30, BI_BITFIELDS); }), "16 or 32"},
      {"too many colours", with(good, [](auto& f) { Put32(f, 46, 257); }), "colour table is larger"},
      {"colour table past the end", with(File(8, 40, 0), [](auto& f) { f.resize(14 + 40 + 100); }), "colour table runs past"},
      {"bits inside the headers", with(good, [](auto& f) { Put32(f, 10, 20); }), "starts inside"},
      {"bits offset past the end", with(good, [](auto& f) { Put32(f, 10, 0xFFFFFFF0); }), "pixel data runs past"},
      {"huge width for the bytes", with(good, [](auto& f) { Put32(f, 18, 60000); }), "pixel data runs past"},
      {"empty mask", with(File(32, 40, 0, BI_BITFIELDS), [](auto& f) { Put32(f, 54, 0); }), "mask is empty"},
      {"overlapping masks", with(File(32, 40, 0, BI_BITFIELDS), [](auto& f) { Put32(f, 58, 0x00FF0000); }), "overlap"},
      {"short file", std::vector<std::uint8_t>{'B', 'M', 0, 0}, "too short"},
  };
  for (const Case& c : cases) {
    gdi::Dib dib;
    std::string error;
    EXPECT_FALSE(Decode(c.file, &dib, &error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
  // Every truncation of good files is refused without reading past the end.
  for (const auto& f : {good, File(24, 124), File(32, 40, 0, BI_BITFIELDS)})
    for (std::size_t n = 0; n < f.size(); ++n) {
      gdi::Dib dib;
      std::string error;
      EXPECT_FALSE(Decode(std::vector<std::uint8_t>(f.begin(), f.begin() + static_cast<long>(n)), &dib, &error)) << n;
    }
}

}  // namespace

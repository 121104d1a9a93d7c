// vxprintfile's image readers and command line.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/tools/printfile.h"
#include "win/gdi.h"

namespace {

using vxprintfile::Image;

std::vector<std::uint8_t> Bytes(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

TEST(PrintFileImages, PbmAndPgmDecodeToGray) {
  struct {
    const char* what;
    std::string file;
    std::uint32_t w, h;
    std::vector<std::uint8_t> gray;
  } const cases[] = {
      {"raw PGM", std::string("P5\n2 2\n255\n") + std::string("\x00\x80\xff\x10", 4), 2, 2, {0, 128, 255, 16}},
      {"plain PGM with comments and maxval 15", "P2 # a comment\n3 1\n# more\n15\n0 15 5\n", 3, 1, {0, 255, 85}},
      {"16-bit raw PGM", std::string("P5 1 2 65535\n") + std::string("\xff\xff\x80\x00", 4), 1, 2, {255, 128}},
      {"raw PBM with padded rows", std::string("P4\n10 2\n") + std::string("\x80\x40\x00\xc0", 4), 10, 2,
       {0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0}},
      {"plain PBM without spaces", "P1\n4 1\n0110", 4, 1, {255, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    Image img;
    std::string error;
    auto data = Bytes(c.file);
    ASSERT_TRUE(vxprintfile::ReadImage(data.data(), data.size(), &img, &error)) << c.what << ": " << error;
    EXPECT_EQ(img.width, c.w) << c.what;
    EXPECT_EQ(img.height, c.h) << c.what;
    EXPECT_EQ(img.channels, 1) << c.what;
    EXPECT_EQ(img.pixels, c.gray) << c.what;
  }
}

TEST(PrintFileImages, DamagedFilesAreRefusedWithAReason) {
  struct {
    std::string file;
    const char* reason;
  } const cases[] = {
      {"P5\n2 2\n255\n\x01\x02\x03", "ends before"},
      {"P4\n9 2\n\xff\xff\xff", "ends before"},
      {"P2\n2 1\n255\n1 300\n", "not a number up to"},
      {"P2\n2 1\n0\n0 0\n", "maximum value"},
      {"P5\n0 5\n255\n", "no pixels"},
      {"P5\n30001 2\n255\n", "too large"},
      {"P5\n20000 20000\n255\n", "too large"},
      {"P1\n3 1\n01", "before its last pixel"},
      {"P5 2", "width and height"},
      {"P5\n1 1\n255x", "whitespace"},
      {"GIF89a", "neither"},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\0", 12), "not a readable PNG"},
  };
  for (const auto& c : cases) {
    Image img;
    std::string error;
    auto data = Bytes(c.file);
    EXPECT_FALSE(vxprintfile::ReadImage(data.data(), data.size(), &img, &error)) << c.file;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << " -> " << error;
    EXPECT_TRUE(img.pixels.empty());
  }
}

std::vector<std::uint8_t> WritePng(png_uint_32 format, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& px) {
  png_image img;
  std::memset(&img, 0, sizeof(img));
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = format;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr));
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), 0, nullptr));
  out.resize(size);
  return out;
}

TEST(PrintFileImages, PngInGrayColourAndWithTransparencyOverWhite) {
  Image img;
  std::string error;
  auto gray = WritePng(PNG_FORMAT_GRAY, 2, 1, {0, 200});
  ASSERT_TRUE(vxprintfile::ReadImage(gray.data(), gray.size(), &img, &error)) << error;
  EXPECT_EQ(img.channels, 1);
  EXPECT_EQ(img.pixels, (std::vector<std::uint8_t>{0, 200}));
  auto rgb = WritePng(PNG_FORMAT_RGB, 1, 1, {255, 0, 10});
  ASSERT_TRUE(vxprintfile::ReadImage(rgb.data(), rgb.size(), &img, &error)) << error;
  EXPECT_EQ(img.channels, 3);
  EXPECT_EQ(img.pixels, (std::vector<std::uint8_t>{255, 0, 10}));
  // A transparent black pixel prints as the paper it lies on.
  auto alpha = WritePng(PNG_FORMAT_GA, 2, 1, {0, 0, 0, 255});
  ASSERT_TRUE(vxprintfile::ReadImage(alpha.data(), alpha.size(), &img, &error)) << error;
  EXPECT_EQ(img.pixels, (std::vector<std::uint8_t>{255, 0}));
  // Cut short: refused.
  rgb.resize(rgb.size() - 20);
  EXPECT_FALSE(vxprintfile::ReadImage(rgb.data(), rgb.size(), &img, &error));
}

TEST(PrintFileOptions, SettingsFromTheCommandLine) {
  vxprintfile::Options o;
  std::string error;
  ASSERT_TRUE(vxprintfile::ParseOptions({"--printer", "Office", "--copies", "3", "--collate", "on", "--paper", "letter",
                                         "--orientation", "landscape", "--duplex", "short", "--quality", "1200",
                                         "--set", "MultipleUp=4", "--set", "ZoomPercent=-1", "C:\\a.png"},
                                        &o, &error))
      << error;
  EXPECT_EQ(o.printer, "Office");
  EXPECT_EQ(o.copies, 3);
  EXPECT_EQ(o.collate, 1);
  EXPECT_EQ(o.paper, DMPAPER_LETTER);
  EXPECT_EQ(o.orientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(o.duplex, DMDUP_HORIZONTAL);
  EXPECT_EQ(o.quality, 1200);
  ASSERT_EQ(o.privateFields.size(), 2u);
  EXPECT_EQ(o.privateFields[1], (std::pair<std::string, long>{"ZoomPercent", -1}));
  EXPECT_EQ(o.file, "C:\\a.png");
  ASSERT_TRUE(vxprintfile::ParseOptions({"--paper", "263", "f.txt"}, &o, &error));
  EXPECT_EQ(o.paper, 263);

  struct {
    std::vector<std::string> args;
    const char* reason;
  } const bad[] = {
      {{}, "no file"},
      {{"a", "b"}, "more than one"},
      {{"--copies", "0", "f"}, "--copies"},
      {{"--copies"}, "needs a value"},
      {{"--paper", "Tabloidish", "f"}, "unknown paper"},
      {{"--duplex", "both", "f"}, "--duplex"},
      {{"--set", "MultipleUp", "f"}, "FIELD=NUMBER"},
      {{"--set", "=4", "f"}, "FIELD=NUMBER"},
      {{"--colour", "x", "f"}, "unknown option"},
  };
  for (const auto& b : bad) {
    EXPECT_FALSE(vxprintfile::ParseOptions(b.args, &o, &error));
    EXPECT_NE(error.find(b.reason), std::string::npos) << error;
  }
}

}  // namespace

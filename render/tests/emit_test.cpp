#include "render/emit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/geometry.h"
#include "render/screen.h"
#include "render/tests/stream_reader.h"

namespace {

using streamtest::CaptureSink;

struct TestPage {
  std::vector<BYTE> buffer;
  std::vector<DWORD> sizes = std::vector<DWORD>(SPOOL_PAGE_SLOTS, 0);
  CaptureSink sink, spool;
  PageSetup page{};

  TestPage(LONG w, LONG h, BYTE gray = 255) : buffer(static_cast<size_t>(w) * h, gray) {
    page.workBuffer = buffer.data();
    page.workBufferSize = buffer.size();
    page.workWidth = w;
    page.workHeight = h;
    page.paperWidthPx = w + 236;
    page.paperHeightPx = h + 236;
    page.paperSize = DMPAPER_A4;
    page.printerPaperCode = 1;
    page.resolutionY = 600;
    page.printQuality = 600;
    page.multipleUp = 1;
    page.zoom = 100;
    page.orientation = 1;
    page.copies = 3;
    page.mediaType = 1;
    page.density = 2;
    page.printer = &sink;
    page.copySpool = &spool;
    page.spoolPageSizes = sizes.data();
  }

  // The stream of the pages emitted so far, with a job header and an end so that it reads whole.
  streamtest::Stream Read() {
    CaptureSink whole;
    StreamWriter w{};
    w.printer = &whole;
    EXPECT_TRUE(WriteJobHeader(&w, nullptr));
    whole.bytes.insert(whole.bytes.end(), sink.bytes.begin(), sink.bytes.end());
    EXPECT_TRUE(WriteDocEnd(&w));
    return streamtest::ReadStream(whole.bytes);
  }
};

std::string Text(const BYTE* p, size_t n) { return std::string(p, p + n); }

TEST(ImageOptions, OrderAndTheMirrorOfTurnedPages) {
  struct {
    const char* name;
    DWORD flags;
    LONG orientation;
    SHORT multipleUp;
    const char* expect;  // from the 4 x 2 raster "abcd" / "efgh"
  } cases[] = {
      {"rotate 180", IMAGE_ROTATE180, 1, 1, "hgfedcba"},
      {"mirror portrait", IMAGE_MIRROR, 1, 1, "dcbahgfe"},
      {"mirror landscape", IMAGE_MIRROR, 2, 1, "efghabcd"},
      {"mirror portrait 2-up", IMAGE_MIRROR, 1, 2, "efghabcd"},
      {"mirror landscape 2-up", IMAGE_MIRROR, 2, 2, "dcbahgfe"},
      {"rotate and mirror", IMAGE_ROTATE180 | IMAGE_MIRROR, 1, 1, "efghabcd"},
  };
  for (const auto& c : cases) {
    TestPage t(4, 2);
    std::string s = "abcdefgh";
    std::copy(s.begin(), s.end(), t.buffer.begin());
    t.page.imageFlags = c.flags;
    t.page.orientation = c.orientation;
    t.page.multipleUp = c.multipleUp;
    ASSERT_TRUE(ApplyImageOptions(&t.page)) << c.name;
    EXPECT_EQ(Text(t.buffer.data(), 8), c.expect) << c.name;
  }
  // Negative, then the mirror of a portrait page: inverted and each row reversed, no half turn.
  TestPage t(4, 2);
  const BYTE src[8] = {0, 10, 20, 30, 40, 50, 60, 70};
  std::copy(src, src + 8, t.buffer.begin());
  t.page.imageFlags = IMAGE_NEGATIVE | IMAGE_MIRROR;
  ASSERT_TRUE(ApplyImageOptions(&t.page));
  EXPECT_EQ(t.buffer, (std::vector<BYTE>{225, 235, 245, 255, 185, 195, 205, 215}));
}

TEST(ImageOptions, FromSettings) {
  struct {
    SHORT mirror, rotate, negative;
    DWORD flags;
  } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 8}, {0, 1, 0, 4}, {0, 0, 1, 2}, {1, 1, 1, 14}, {2, 2, 2, 0}, {-1, 1, 5, 4}};
  for (const auto& c : cases) {
    PrivateDevmode p{};
    p.Mirror = c.mirror;
    p.Rotate180 = c.rotate;
    p.Negative = c.negative;
    EXPECT_EQ(ImageFlagsFromSettings(&p), c.flags);
  }
}

TEST(Density, FromThicknessAndTonerSaving) {
  struct {
    SHORT thickness, tonerSaving;
    BYTE density;
  } cases[] = {{0, 0, 0}, {1, 0, 2}, {2, 0, 4}, {2, 1, 0}, {3, 1, 1}, {-1, 0, 1}, {1, 2, 2}, {0, 1, 0}};
  for (const auto& c : cases) {
    PrivateDevmode p{};
    p.Thickness = c.thickness;
    p.TonerSavingMode = c.tonerSaving;
    EXPECT_EQ(DensityFromSettings(&p), c.density) << c.thickness << " " << c.tonerSaving;
  }
}

TEST(DuplexRotation, LongEdgeTurnsTheBacks) {
  for (BYTE mode : {0, 1, 2}) {
    for (DWORD emitted = 0; emitted < 4; ++emitted) {
      TestPage t(3, 2);
      std::string s = "abcdef";
      std::copy(s.begin(), s.end(), t.buffer.begin());
      t.page.duplexMode = mode;
      t.page.pagesEmitted = emitted;
      LONG w = 3, h = 2, pw = 10, ph = 20;
      ASSERT_TRUE(ApplyDuplexRotation(&t.page, &w, &h, &pw, &ph));
      const bool turned = mode == 2 && emitted % 2 == 1;
      EXPECT_EQ(Text(t.buffer.data(), 6), turned ? "fedcba" : "abcdef") << int(mode) << " " << emitted;
      EXPECT_EQ(w, 3);
      EXPECT_EQ(pw, 10);
    }
  }
}

TEST(DuplexRotation, A5FedTurnedIsTurnedAQuarter) {
  struct {
    BYTE duplexMode;
    DWORD emitted;
    LONG orientation;
    SHORT multipleUp;
    bool clockwise;
  } cases[] = {
      {0, 0, 1, 1, false}, {0, 0, 2, 1, true},  {0, 0, 1, 2, true}, {0, 0, 2, 2, false},
      {1, 1, 1, 1, true},  {1, 1, 2, 1, false}, {2, 1, 2, 1, true}, {2, 1, 1, 1, false},
      {1, 0, 1, 1, false}, {2, 2, 2, 1, true},
  };
  for (const auto& c : cases) {
    TestPage t(3, 2);
    std::string s = "abcdef";
    std::copy(s.begin(), s.end(), t.buffer.begin());
    t.page.printerPaperCode = PRINTER_PAPER_A5_TURNED;
    t.page.duplexMode = c.duplexMode;
    t.page.pagesEmitted = c.emitted;
    t.page.orientation = c.orientation;
    t.page.multipleUp = c.multipleUp;
    LONG w = 3, h = 2, pw = 10, ph = 20;
    ASSERT_TRUE(ApplyDuplexRotation(&t.page, &w, &h, &pw, &ph));
    EXPECT_EQ(Text(t.buffer.data(), 6), c.clockwise ? "daebfc" : "cfbead")
        << int(c.duplexMode) << " " << c.emitted << " " << c.orientation << " " << c.multipleUp;
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(pw, 20);
    EXPECT_EQ(ph, 10);
  }
}

// Pixel (x, y) of a decoded 1-bit image.
int Pixel(const streamtest::Page& p, uint32_t x, uint32_t y) {
  return (p.image[y * ((p.width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
}

TEST(EmitPage, PageMatchesTheScreenedRaster) {
  TestPage t(64, 48);
  for (size_t i = 0; i < t.buffer.size(); ++i) t.buffer[i] = static_cast<BYTE>((i * 37) % 256);
  std::vector<BYTE> expect(ScreenedSize(64, 48, 600), 0);
  ScreenPage(t.buffer.data(), 64, 48, expect.data(), 600);
  ASSERT_TRUE(EmitPage(&t.page, FALSE));
  EXPECT_EQ(t.page.pagesEmitted, 1u);
  auto s = t.Read();
  ASSERT_EQ(s.error, "");
  ASSERT_EQ(s.pages.size(), 1u);
  const auto& p = s.pages[0];
  EXPECT_EQ(p.items.at(ITEM_COPIES), 3u);
  EXPECT_EQ(p.items.at(ITEM_PAPER), static_cast<uint32_t>(DMPAPER_A4));
  EXPECT_EQ(p.items.at(ITEM_PIXEL_WIDTH), 64u);
  EXPECT_EQ(p.items.at(ITEM_PIXEL_HEIGHT), 48u);
  EXPECT_EQ(p.items.at(ITEM_DENSITY), 2u);
  EXPECT_EQ(p.startPageSize, 184u);
  EXPECT_EQ(p.image, std::vector<uint8_t>(expect.begin(), expect.end()));
}

TEST(EmitPage, HeaderAndImageAgreeOnBitsPerPixel) {
  struct {
    SHORT quality;
    uint32_t bpp;
  } cases[] = {{600, 1}, {601, 1}, {1200, 2}, {1205, 1}, {1199, 1}, {300, 1}, {-4, 1}, {32767, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    TestPage t(64, 16, 100);
    t.page.printQuality = c.quality;
    ASSERT_TRUE(EmitPage(&t.page, FALSE));
    auto s = t.Read();
    ASSERT_EQ(s.error, "");
    const auto& p = s.pages.at(0);
    EXPECT_EQ(p.items.at(ITEM_BITS_PER_PIXEL), c.bpp);
    EXPECT_EQ(p.items.at(ITEM_BITMAP_WIDTH), 64u * c.bpp);
    EXPECT_EQ(p.items.at(ITEM_PIXEL_WIDTH), 64u);
    EXPECT_EQ(p.width, 64u * c.bpp);
    EXPECT_EQ(p.height, 16u);
  }
}

TEST(EmitPage, ReducedPageSitsOnItsCanvas) {
  for (LONG orientation : {1, 2}) {
    SCOPED_TRACE(orientation);
    TestPage t(64, 32, 0);  // a black reduced raster
    t.page.zoom = 50;
    t.page.orientation = orientation;
    // The paper as fed is 364 x 300: a canvas of 128 x 64.
    t.page.paperWidthPx = orientation == 2 ? 300 : 364;
    t.page.paperHeightPx = orientation == 2 ? 364 : 300;
    ASSERT_TRUE(EmitPage(&t.page, FALSE));
    auto s = t.Read();
    ASSERT_EQ(s.error, "");
    const auto& p = s.pages.at(0);
    EXPECT_EQ(p.items.at(ITEM_PIXEL_WIDTH), 128u);
    EXPECT_EQ(p.items.at(ITEM_PIXEL_HEIGHT), 64u);
    ASSERT_EQ(p.width, 128u);
    const uint32_t left = orientation == 2 ? 64 : 0;
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 128; ++x)
        ASSERT_EQ(Pixel(p, x, y), (y < 32 && x >= left && x < left + 64) ? 1 : 0) << x << "," << y;
  }
}

TEST(EmitPage, A5FedTurnedAndCustomPaper) {
  TestPage a5(64, 32);
  a5.page.printerPaperCode = PRINTER_PAPER_A5_TURNED;
  a5.page.paperSize = DMPAPER_A5;
  ASSERT_TRUE(EmitPage(&a5.page, FALSE));
  auto s = a5.Read();
  ASSERT_EQ(s.error, "");
  EXPECT_EQ(s.pages.at(0).items.at(ITEM_PAPER), 61u);
  EXPECT_EQ(s.pages.at(0).items.at(ITEM_PIXEL_WIDTH), 32u);
  EXPECT_EQ(s.pages.at(0).items.at(ITEM_PIXEL_HEIGHT), 64u);

  TestPage custom(64, 32);
  custom.page.printerPaperCode = 0;
  custom.page.paperSize = 300;
  custom.page.paperWidthPx = 2362;
  custom.page.paperHeightPx = 3543;
  ASSERT_TRUE(EmitPage(&custom.page, FALSE));
  s = custom.Read();
  ASSERT_EQ(s.error, "");
  const auto& p = s.pages.at(0);
  EXPECT_EQ(p.startPageSize, 220u);
  EXPECT_EQ(p.items.at(ITEM_PAPER), 0u);
  EXPECT_EQ(p.items.at(ITEM_PAPER_WIDTH), 2362u);
  EXPECT_EQ(p.items.at(ITEM_PAPER_HEIGHT), 3543u);
}

TEST(EmitPage, BlankFillerIsWhiteAndLeavesTheRaster) {
  TestPage t(64, 32, 0);
  t.page.imageFlags = IMAGE_NEGATIVE;
  t.page.collate = 1;
  ASSERT_TRUE(EmitPage(&t.page, TRUE));
  for (BYTE b : t.buffer) ASSERT_EQ(b, 0);
  auto s = t.Read();
  ASSERT_EQ(s.error, "");
  const auto& p = s.pages.at(0);
  EXPECT_EQ(p.items.at(ITEM_COPIES), 1u);
  EXPECT_EQ(p.items.at(ITEM_PIXEL_WIDTH), 64u);
  for (uint8_t b : p.image) ASSERT_EQ(b, 0);
}

TEST(EmitPage, SpooledPagesAreCountedOnePerIndex) {
  TestPage t(64, 32);
  t.page.spoolEnabled = 1;
  ASSERT_TRUE(EmitPage(&t.page, FALSE));
  ASSERT_TRUE(EmitPage(&t.page, FALSE));
  EXPECT_EQ(t.page.spoolPageIndex, 2u);
  EXPECT_TRUE(t.sink.bytes.empty());
  EXPECT_EQ(t.sizes[0] + t.sizes[1], t.spool.bytes.size());
  EXPECT_EQ(t.sizes[0], t.sizes[1]);
}

TEST(EmitPage, CutWriteFailsThePageAndTheRestOfTheJob) {
  TestPage t(64, 32, 128);
  t.sink.partialAtCall = 10;  // one of the page's items
  EXPECT_FALSE(EmitPage(&t.page, FALSE));
  EXPECT_EQ(t.page.streamBroken, 1u);
  EXPECT_EQ(t.page.pagesEmitted, 0u);
  const size_t held = t.sink.bytes.size();
  EXPECT_FALSE(EmitPage(&t.page, FALSE));
  EXPECT_EQ(t.sink.bytes.size(), held);
}

TEST(EmitPage, RefusedPrinterFailsThePage) {
  TestPage t(64, 32, 128);
  t.sink.refuseAfterBytes = 200;  // the page header goes, the image does not
  EXPECT_FALSE(EmitPage(&t.page, FALSE));
  EXPECT_EQ(t.page.pagesEmitted, 0u);
  EXPECT_EQ(t.page.streamBroken, 0u);
}

TEST(EmitPage, SizesTheHeaderCannotCarryAreRefusedBeforeWriting) {
  struct {
    LONG w, h;
    SHORT quality;
  } cases[] = {{70000, 1, 600}, {40000, 1, 1200}, {32, 70000, 600}};
  for (const auto& c : cases) {
    TestPage t(c.w, c.h);
    t.page.printQuality = c.quality;
    EXPECT_FALSE(EmitPage(&t.page, FALSE)) << c.w;
    EXPECT_TRUE(t.sink.bytes.empty());
  }
  TestPage small(64, 32);
  small.page.workBufferSize = 64 * 31;  // a buffer shorter than the sizes claim
  EXPECT_FALSE(EmitPage(&small.page, FALSE));
  EXPECT_TRUE(small.sink.bytes.empty());
}

}  // namespace

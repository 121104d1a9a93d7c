#include "render/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "render/jbig.h"
#include "render/locks.h"
#include "render/pdev.h"
#include "render/tests/stream_reader.h"

namespace {

using streamtest::Be16;
using streamtest::Be32;
using streamtest::CaptureSink;

StreamWriter LiveWriter(StreamSink* printer, DWORD* broken = nullptr) {
  StreamWriter w{};
  w.printer = printer;
  w.streamBroken = broken;
  return w;
}

std::vector<uint8_t> Header(uint32_t size, uint32_t type, uint32_t items) {
  std::vector<uint8_t> h = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size),
                            uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type),
                            uint8_t(items >> 24), uint8_t(items >> 16), uint8_t(items >> 8), uint8_t(items),
                            uint8_t((items * 12) >> 8), uint8_t(items * 12), 0x5A, 0x5A};
  return h;
}

std::vector<uint8_t> Item(uint16_t id, uint32_t v) {
  return {0, 0, 0, 12, uint8_t(id >> 8), uint8_t(id), 1, 0, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

void Append(std::vector<uint8_t>* a, const std::vector<uint8_t>& b) { a->insert(a->end(), b.begin(), b.end()); }

TEST(JobHeader, IsTheFixed132Bytes) {
  CaptureSink sink;
  StreamWriter w = LiveWriter(&sink);
  DWORD spooled = 7;
  ASSERT_TRUE(WriteJobHeader(&w, &spooled));
  EXPECT_EQ(spooled, 0u);

  std::vector<uint8_t> expect = {'J', 'Z', 'J', 'Z'};
  Append(&expect, Header(88, 0x11, 0));
  const uint16_t params[36] = {0,   81,  115, 110, 150, 122, 100, 150, 200, 100, 81,  100,
                               100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100,
                               120, 135, 150, 180, 200, 120, 150, 190, 350, 400, 100, 100};
  for (uint16_t v : params) Append(&expect, {uint8_t(v >> 8), uint8_t(v)});
  Append(&expect, Header(40, 0, 2));
  Append(&expect, Item(1, 0));
  Append(&expect, Item(2, 1));
  ASSERT_EQ(expect.size(), 132u);
  EXPECT_EQ(sink.bytes, expect);
}

TEST(JobHeader, GoesToTheSpoolOnlyWhenPagesSpoolWithoutLiveCopy) {
  struct {
    DWORD spoolEnabled, alsoLive, spooled;
    size_t liveBytes, spoolBytes;
  } cases[] = {{0, 0, 0, 132, 0}, {1, 0, 1, 0, 132}, {1, 1, 0, 132, 0}};
  for (const auto& c : cases) {
    CaptureSink live, spool;
    DWORD sizes[SPOOL_PAGE_SLOTS] = {};
    StreamWriter w = LiveWriter(&live);
    w.spool = &spool;
    w.pageSizes = sizes;
    w.spoolEnabled = c.spoolEnabled;
    w.alsoLive = c.alsoLive;
    DWORD spooled = 9;
    ASSERT_TRUE(WriteJobHeader(&w, &spooled));
    EXPECT_EQ(spooled, c.spooled);
    EXPECT_EQ(live.bytes.size(), c.liveBytes);
    EXPECT_EQ(spool.bytes.size(), c.spoolBytes);
  }
}

PageParams Letter(StreamSink* sink) {
  PageParams p{};
  p.copies = 2;
  p.mediaType = 1;
  p.qualityDiv10 = 60;
  p.resolutionDiv10 = 60;
  p.paperItem = 1;
  p.rasterWidth = 4896;
  p.rasterHeight = 6336;
  p.sourceCode = 2;
  p.density = 4;
  p.writer = LiveWriter(sink);
  return p;
}

TEST(PageHeader, TablePaperHasFourteenItemsInOrder) {
  CaptureSink sink;
  PageParams p = Letter(&sink);
  ASSERT_TRUE(WritePageHeader(&p));
  std::vector<uint8_t> expect = Header(184, 2, 14);
  const std::pair<uint16_t, uint32_t> items[] = {{4, 2},    {6, 1},     {3, 1},     {7, 1},  {12, 4896},
                                                 {13, 6336}, {8, 600},  {9, 600},   {22, 1}, {5, 2},
                                                 {17, 4896}, {18, 6336}, {16, 1},   {0xFF00, 4}};
  for (auto& [id, v] : items) Append(&expect, Item(id, v));
  EXPECT_EQ(sink.bytes, expect);
}

TEST(PageHeader, OwnPaperAddsItsSizeAndAtQuality1200TheImageIsTwiceAsWide) {
  CaptureSink sink;
  PageParams p = Letter(&sink);
  p.paperItem = 0;
  p.paperWidth = 2362;
  p.paperHeight = 3543;
  p.qualityDiv10 = 120;
  p.rasterWidth = 4736;
  ASSERT_TRUE(WritePageHeader(&p));
  std::string error;
  auto chunks = streamtest::ReadChunks(sink.bytes, 0, &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].size, 220u);
  ASSERT_EQ(chunks[0].items.size(), 17u);
  const auto& it = chunks[0].items;
  EXPECT_EQ(it[4], (std::pair<uint16_t, uint32_t>{12, 9472}));
  EXPECT_EQ(it[10], (std::pair<uint16_t, uint32_t>{17, 4736}));
  EXPECT_EQ(it[12], (std::pair<uint16_t, uint32_t>{16, 2}));
  EXPECT_EQ(it[13], (std::pair<uint16_t, uint32_t>{24, 2362}));
  EXPECT_EQ(it[14], (std::pair<uint16_t, uint32_t>{25, 3543}));
  EXPECT_EQ(it[15], (std::pair<uint16_t, uint32_t>{26, 0}));
  EXPECT_EQ(it[16], (std::pair<uint16_t, uint32_t>{0xFF00, 4}));
}

TEST(JbigData, PiecesAndPadding) {
  struct {
    DWORD length;
    std::vector<uint32_t> chunkSizes;
  } cases[] = {
      {64, {112}},
      {65536, {65552}},
      {65537, {65552, 48}},
      {31, {48}},
      {2 * 65536 + 100, {65552, 65552, 144}},
      {0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<BYTE> data(c.length);
    for (DWORD i = 0; i < c.length; ++i) data[i] = static_cast<BYTE>(i * 7 + 1);
    CaptureSink sink;
    StreamWriter w = LiveWriter(&sink);
    ASSERT_TRUE(WriteJbigData(&w, data.data(), c.length));
    std::string error;
    auto chunks = streamtest::ReadChunks(sink.bytes, 0, &error);
    ASSERT_EQ(error, "");
    std::vector<uint32_t> sizes;
    std::vector<uint8_t> joined;
    for (auto& ch : chunks) {
      EXPECT_EQ(ch.type, 5u);
      sizes.push_back(ch.size);
      joined.insert(joined.end(), ch.payload.begin(), ch.payload.end());
    }
    EXPECT_EQ(sizes, c.chunkSizes);
    // Byte for byte: each header, its piece of the data, the zero padding of the last piece.
    std::vector<uint8_t> expect;
    size_t at = 0;
    for (uint32_t size : c.chunkSizes) {
      Append(&expect, Header(size, 5, 0));
      const size_t piece = std::min<size_t>(size - 16, data.size() - at);
      expect.insert(expect.end(), data.begin() + at, data.begin() + at + piece);
      expect.insert(expect.end(), size - 16 - piece, 0);
      at += piece;
    }
    EXPECT_EQ(sink.bytes, expect);
    ASSERT_GE(joined.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), joined.begin()));
    for (size_t i = data.size(); i < joined.size(); ++i) ASSERT_EQ(joined[i], 0) << i;
  }
}

// A one-page job through the writer: header, page, image, end chunks, read back and decoded.
TEST(Stream, OnePageJobReadsBackAndDecodes) {
  const WORD width = 256, height = 300;
  std::vector<BYTE> bits(width / 8 * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width / 8; ++x) bits[y * (width / 8) + x] = ((x + y / 8) % 5 == 0) ? 0xF0 : 0;

  CaptureSink sink;
  StreamWriter w = LiveWriter(&sink);
  ASSERT_TRUE(WriteJobHeader(&w, nullptr));
  PageParams p = Letter(&sink);
  p.rasterWidth = width;
  p.rasterHeight = height;
  ASSERT_TRUE(WritePageHeader(&p));
  RasterParams r{};
  r.width = width;
  r.height = height;
  r.raster = bits.data();
  r.writer = w;
  ASSERT_TRUE(WriteRaster(&r));
  EXPECT_GT(r.encodedLength, 0u);
  ASSERT_TRUE(WritePageEnd(&w));
  ASSERT_TRUE(WriteDocEnd(&w));

  streamtest::Stream s = streamtest::ReadStream(sink.bytes);
  ASSERT_EQ(s.error, "");
  ASSERT_TRUE(s.ended);
  ASSERT_EQ(s.pages.size(), 1u);
  const auto& page = s.pages[0];
  const std::vector<uint8_t> bih = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 44, 0, 0, 0, 128, 0, 0, 3, 0x5C};
  EXPECT_EQ(page.bih, bih);
  // The data pieces are exactly the encoded length, padded.
  ASSERT_EQ(page.pieceSizes.size(), 1u);
  EXPECT_EQ(page.pieceSizes[0], 16 + r.encodedLength - r.encodedLength % 32 + 32);
  EXPECT_EQ(page.width, width);
  EXPECT_EQ(page.height, height);
  EXPECT_EQ(page.image, std::vector<uint8_t>(bits.begin(), bits.end()));
  // The stream ends END_JBIG, END_PAGE, END_DOC.
  const size_t n = sink.bytes.size();
  std::vector<uint8_t> tail(sink.bytes.end() - 48, sink.bytes.end());
  std::vector<uint8_t> expect = Header(16, 6, 0);
  Append(&expect, Header(16, 3, 0));
  Append(&expect, Header(16, 1, 0));
  EXPECT_EQ(tail, expect);
  EXPECT_GT(n, 132u);
}

// The whole one-page job, byte for byte, for encoded sizes on both sides of a piece.
TEST(Stream, OnePageJobByteForByte) {
  struct {
    WORD width, height;
  } cases[] = {{64, 16}, {2048, 2048}, {4736, 600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const size_t raw = c.width / 8 * c.height;
    std::vector<BYTE> bits(raw);
    uint32_t x = 12345;
    for (auto& b : bits) b = static_cast<BYTE>((x = x * 1103515245 + 12345) >> 16);  // noise encodes long
    RasterParams r{};
    r.width = c.width;
    r.height = c.height;
    r.raster = bits.data();
    std::vector<BYTE> encoded(2 * raw);
    const DWORD length = EncodeBand(&r, encoded.data(), encoded.size());
    ASSERT_GT(length, 0u);
    encoded.resize(length);

    std::vector<uint8_t> expect = {'J', 'Z', 'J', 'Z'};
    Append(&expect, Header(88, 0x11, 0));
    std::vector<BYTE> params(72);
    BuildJobParams(params.data());
    Append(&expect, params);
    Append(&expect, Header(40, 0, 2));
    Append(&expect, Item(1, 0));
    Append(&expect, Item(2, 1));
    Append(&expect, Header(184, 2, 14));
    const std::pair<uint16_t, uint32_t> items[] = {{4, 1},  {6, 1},  {3, 9},       {7, 1},  {12, c.width},
                                                   {13, c.height}, {8, 600}, {9, 600}, {22, 1}, {5, 0},
                                                   {17, c.width}, {18, c.height}, {16, 1}, {0xFF00, 2}};
    for (auto& [id, v] : items) Append(&expect, Item(id, v));
    Append(&expect, Header(36, 4, 0));
    Append(&expect, {0, 0, 1, 0, uint8_t(c.width >> 24), uint8_t(c.width >> 16), uint8_t(c.width >> 8), uint8_t(c.width),
                     0, 0, uint8_t(c.height >> 8), uint8_t(c.height), 0, 0, 0, 128, 0, 0, 3, 0x5C});
    size_t off = 0;
    for (; length - off >= 65536; off += 65536) {
      Append(&expect, Header(65552, 5, 0));
      expect.insert(expect.end(), encoded.begin() + off, encoded.begin() + off + 65536);
    }
    if (length > off) {
      const size_t rest = length - off, padded = rest - rest % 32 + 32;
      Append(&expect, Header(static_cast<uint32_t>(16 + padded), 5, 0));
      expect.insert(expect.end(), encoded.begin() + off, encoded.end());
      expect.insert(expect.end(), padded - rest, 0);
    }
    Append(&expect, Header(16, 6, 0));
    Append(&expect, Header(16, 3, 0));
    Append(&expect, Header(16, 1, 0));

    CaptureSink sink;
    StreamWriter w = LiveWriter(&sink);
    ASSERT_TRUE(WriteJobHeader(&w, nullptr));
    PageParams p{};
    p.copies = 1;
    p.mediaType = 1;
    p.qualityDiv10 = 60;
    p.resolutionDiv10 = 60;
    p.paperItem = 9;
    p.rasterWidth = c.width;
    p.rasterHeight = c.height;
    p.density = 2;
    p.writer = w;
    ASSERT_TRUE(WritePageHeader(&p));
    r.writer = w;
    ASSERT_TRUE(WriteRaster(&r));
    ASSERT_TRUE(WritePageEnd(&w));
    ASSERT_TRUE(WriteDocEnd(&w));
    EXPECT_EQ(sink.bytes, expect);
    // Each chunk went out as its own writes, never more than one piece at a time.
    EXPECT_GE(sink.calls, 1 + 5 + 15 + 2 + 2 + 3);
  }
}

TEST(Encode, OutputThatDoesNotFitFailsInsteadOfOverrunning) {
  const WORD width = 64, height = 64;
  std::vector<BYTE> bits(width / 8 * height);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<BYTE>(i * 2654435761u >> 13);
  RasterParams r{};
  r.width = width;
  r.height = height;
  r.raster = bits.data();
  std::vector<BYTE> out(8 + 16, 0xEE);  // guard bytes behind a too-small buffer
  SetLastError(0);
  EXPECT_EQ(EncodeBand(&r, out.data(), 8), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  for (size_t i = 8; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
  std::vector<BYTE> big(2 * bits.size());
  EXPECT_GT(EncodeBand(&r, big.data(), big.size()), 0u);
  r.raster = nullptr;
  EXPECT_EQ(EncodeBand(&r, big.data(), big.size()), 0u);
}

TEST(Encode, NeedsTheDriversLocks) {
  std::vector<BYTE> bits(8 * 8, 0x81), out(256);
  RasterParams r{};
  r.width = 64;
  r.height = 8;
  r.raster = bits.data();
  DrvDisableDriver();  // GDI unloading the driver takes the locks away
  EXPECT_EQ(EncodeBand(&r, out.data(), out.size()), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Without an encoding the page is not written on.
  CaptureSink sink;
  r.writer = LiveWriter(&sink);
  EXPECT_FALSE(WriteRaster(&r));
  ASSERT_TRUE(CreateRendererLocks());
  EXPECT_GT(EncodeBand(&r, out.data(), out.size()), 0u);
}

TEST(Encode, DevicesEncodingTogetherGetTheirOwnResults) {
  // Two images on two threads at once: each result is what it is alone.
  auto image = [](int seed) {
    std::vector<BYTE> bits(512 / 8 * 256);
    uint32_t x = static_cast<uint32_t>(seed);
    for (auto& b : bits) b = static_cast<BYTE>((x = x * 1103515245 + 12345) >> 20) & 0x3C;
    return bits;
  };
  auto encode = [](const std::vector<BYTE>& bits) {
    RasterParams r{};
    r.width = 512;
    r.height = 256;
    r.raster = bits.data();
    std::vector<BYTE> out(2 * bits.size());
    out.resize(EncodeBand(&r, out.data(), out.size()));
    return out;
  };
  const auto a = image(1), b = image(2);
  const auto aloneA = encode(a), aloneB = encode(b);
  ASSERT_FALSE(aloneA.empty());
  std::vector<BYTE> resultA, resultB;
  std::thread t1([&] { for (int i = 0; i < 4; ++i) resultA = encode(a); });
  std::thread t2([&] { for (int i = 0; i < 4; ++i) resultB = encode(b); });
  t1.join();
  t2.join();
  EXPECT_EQ(resultA, aloneA);
  EXPECT_EQ(resultB, aloneB);
}

TEST(WriteRetry, RefusedWritesAreRepeatedThreeTimesAfterPauses) {
  struct {
    int refusals;
    BOOL ok;
    size_t pauses;
    int calls;
  } cases[] = {{0, TRUE, 0, 1}, {1, TRUE, 1, 2}, {3, TRUE, 3, 4}, {4, FALSE, 3, 4}};
  for (const auto& c : cases) {
    CaptureSink sink;
    sink.refuseNext = c.refusals;
    const BYTE data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    DWORD written = 99;
    EXPECT_EQ(WritePrinterRetry(&sink, data, sizeof(data), &written), c.ok) << c.refusals;
    EXPECT_EQ(sink.pauses, std::vector<DWORD>(c.pauses, 150u));
    EXPECT_EQ(sink.calls, c.calls);
    EXPECT_EQ(written, c.ok ? 10u : 0u);
  }
}

TEST(WriteRetry, PartialWriteIsNotRepeatedAndBreaksTheJob) {
  for (bool shortSuccess : {false, true}) {
    SCOPED_TRACE(shortSuccess);
    CaptureSink sink;
    sink.partialAtCall = 3;
    sink.shortSuccess = shortSuccess;
    DWORD broken = 0;
    StreamWriter w = LiveWriter(&sink, &broken);
    EXPECT_FALSE(WriteJobHeader(&w, nullptr));  // the third chunk (job parameters) is cut
    EXPECT_EQ(sink.calls, 3);
    EXPECT_TRUE(sink.pauses.empty());
    EXPECT_EQ(broken, 1u);
    const size_t held = sink.bytes.size();
    // Nothing more reaches the printer, not even the end of the document.
    EXPECT_FALSE(WriteDocEnd(&w));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
    EXPECT_EQ(sink.bytes.size(), held);
    EXPECT_EQ(sink.calls, 3);
  }
}

TEST(Spool, PageChunksAreCountedAndTheEndGoesLive) {
  CaptureSink live, spool;
  static DWORD sizes[SPOOL_PAGE_SLOTS];
  std::memset(sizes, 0, sizeof(sizes));
  StreamWriter w = LiveWriter(&live);
  w.spool = &spool;
  w.pageSizes = sizes;
  w.spoolEnabled = 1;
  w.spoolIndex = 5;
  ASSERT_TRUE(WritePageEnd(&w));
  EXPECT_EQ(sizes[5], 32u);
  EXPECT_EQ(spool.bytes.size(), 32u);
  EXPECT_TRUE(live.bytes.empty());
  ASSERT_TRUE(WriteDocEnd(&w));
  EXPECT_EQ(live.bytes, Header(16, 1, 0));
  EXPECT_EQ(spool.bytes.size(), 32u);

  // Also live: both get the page bytes.
  w.alsoLive = 1;
  ASSERT_TRUE(WritePageEnd(&w));
  EXPECT_EQ(sizes[5], 64u);
  EXPECT_EQ(live.bytes.size(), 16u + 32u);
}

TEST(Spool, RefusedWithoutFileOrBeyondTheLastSlot) {
  CaptureSink live, spool;
  static DWORD sizes[SPOOL_PAGE_SLOTS];
  StreamWriter w = LiveWriter(&live);
  w.spoolEnabled = 1;
  w.pageSizes = sizes;
  EXPECT_FALSE(WritePageEnd(&w));  // no spool file
  w.spool = &spool;
  w.spoolIndex = SPOOL_PAGE_SLOTS;
  EXPECT_FALSE(WritePageEnd(&w));
  w.spoolIndex = SPOOL_PAGE_SLOTS - 1;
  EXPECT_TRUE(WritePageEnd(&w));
  EXPECT_TRUE(live.bytes.empty());
}

TEST(Spool, ShortSpoolWriteFailsAndBreaksTheJob) {
  CaptureSink live, spool;
  spool.partialAtCall = 1;
  spool.shortSuccess = true;
  static DWORD sizes[SPOOL_PAGE_SLOTS];
  std::memset(sizes, 0, sizeof(sizes));
  DWORD broken = 0;
  StreamWriter w = LiveWriter(&live, &broken);
  w.spool = &spool;
  w.pageSizes = sizes;
  w.spoolEnabled = 1;
  EXPECT_FALSE(WritePageEnd(&w));
  EXPECT_EQ(sizes[0], 0u);
  EXPECT_EQ(broken, 1u);
}

}  // namespace

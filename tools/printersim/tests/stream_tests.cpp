#include <gtest/gtest.h>

#include "tools/printersim/stream.h"
#include "tools/printersim/tests/builder.h"

namespace printersim {
namespace {

using testing::Bytes;
using testing::EncodeBid;
using testing::Noise;
using testing::OnePageStream;
using testing::TestPage;
using testing::Pattern;
using testing::StreamBuilder;

struct Decoded {
  StreamDecoder::State state;
  std::optional<Fault> fault;
  std::vector<Page> pages;  // with their bitmaps
  std::vector<SideBreak> sides;
  size_t consumed;
};

// Feeds the stream in pieces of `step` bytes, as a socket would hand it over.
Decoded Decode(const std::vector<uint8_t>& s, size_t step = 0) {
  Decoded d;
  StreamDecoder decoder([&](Page& p) { d.pages.push_back(p); });
  if (step == 0) step = s.size() + 1;
  std::vector<uint8_t> pending;
  size_t fed = 0, consumed = 0;
  while (decoder.state() == StreamDecoder::State::Running) {
    size_t n = std::min(step, s.size() - fed);
    pending.insert(pending.end(), s.begin() + long(fed), s.begin() + long(fed + n));
    fed += n;
    size_t used = decoder.parse(pending.data(), pending.size(), fed == s.size());
    pending.erase(pending.begin(), pending.begin() + long(used));
    consumed += used;
    if (fed == s.size() && decoder.state() == StreamDecoder::State::Running) break;
  }
  d.state = decoder.state();
  d.fault = decoder.fault();
  d.sides = decoder.sideBreaks();
  d.consumed = consumed;
  for (size_t i = 0; i < d.pages.size(); ++i) d.pages[i].side = decoder.pages()[i].side;
  return d;
}

TEST(StreamDecoder, HandBuiltPageDecodesToItsBitmap) {
  TestPage page;
  page.width = 96;
  page.height = 300;  // three stripes of 128 lines
  page.bits = Pattern(96, 300, 3);
  auto stream = OnePageStream(page);
  for (size_t step : {size_t(0), size_t(1), size_t(7), size_t(100)}) {
    SCOPED_TRACE(step);
    Decoded d = Decode(stream, step);
    ASSERT_EQ(d.state, StreamDecoder::State::Done) << (d.fault ? d.fault->reason : "");
    EXPECT_EQ(d.consumed, stream.size());
    ASSERT_EQ(d.pages.size(), 1u);
    const Page& p = d.pages[0];
    EXPECT_EQ(p.bitmap, page.bits);
    EXPECT_EQ(p.bih.xd, 96u);
    EXPECT_EQ(p.bih.yd, 300u);
    EXPECT_EQ(p.item(ITEM_PAPER), 9u);
    EXPECT_EQ(p.items.size(), 14u);
    EXPECT_EQ(p.offset, 132u);  // right after the job header
    EXPECT_EQ(p.dataLength, EncodeBid(page.bits, 96, 300).size());
    EXPECT_EQ(p.paddedLength % 32, 0u);
    EXPECT_EQ(p.hash.size(), 64u);
  }
}

TEST(StreamDecoder, TwoBitCustomPaperAndLongData) {
  struct Case {
    TestPage page;
    uint32_t pieces;
  };
  TestPage twoBit;
  twoBit.width = 64;
  twoBit.height = 64;
  twoBit.bpp = 2;
  twoBit.paper = 0;
  twoBit.paperWidth = 3000;
  twoBit.paperHeight = 4000;
  twoBit.bits = Pattern(128, 64, 1);
  TestPage noisy;  // random bits do not compress: more than two pieces of data
  noisy.width = 1024;
  noisy.height = 1200;
  noisy.bits = Noise(1024, 1200, 5);
  for (const Case& c : {Case{twoBit, 1}, Case{noisy, 3}}) {
    Decoded d = Decode(OnePageStream(c.page));
    ASSERT_EQ(d.state, StreamDecoder::State::Done) << (d.fault ? d.fault->reason : "");
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.pages[0].bitmap, c.page.bits);
    EXPECT_EQ(d.pages[0].pieces, c.pieces);
    EXPECT_EQ(d.pages[0].bitsPerPixel, c.page.bpp);
    EXPECT_EQ(d.pages[0].items.size(), c.page.paper == 0 ? 17u : 14u);
  }
}

TEST(StreamDecoder, EmptyDocumentIsEndDocAlone) {
  StreamBuilder b;
  b.endDoc();
  Decoded d = Decode(b.bytes);
  EXPECT_EQ(d.state, StreamDecoder::State::Done);
  EXPECT_TRUE(d.pages.empty());
}

TEST(StreamDecoder, ManualDuplexSidesAndRepeatedPages) {
  TestPage p1, p2, p3, blank;
  p1.bits = Pattern(64, 40, 1);
  p2.bits = Pattern(64, 40, 2);
  p3.bits = Pattern(64, 40, 3);
  blank.bits.assign(8 * 40, 0);
  StreamBuilder b;
  b.jobHeader();
  b.page(p1);
  b.page(p3);
  const uint64_t breakAt = b.bytes.size();
  b.sideBreak();
  b.page(blank);
  b.page(p2);
  b.endDoc();
  Decoded d = Decode(b.bytes);
  ASSERT_EQ(d.state, StreamDecoder::State::Done) << d.fault->reason;
  ASSERT_EQ(d.pages.size(), 4u);
  ASSERT_EQ(d.sides.size(), 1u);
  EXPECT_EQ(d.sides[0].offset, breakAt);
  EXPECT_EQ(d.sides[0].afterPage, 2u);
  EXPECT_EQ(d.pages[0].side, 1u);
  EXPECT_EQ(d.pages[3].side, 2u);
  EXPECT_EQ(d.pages[2].bitmap, blank.bits);

  StreamBuilder same;
  same.jobHeader();
  same.page(p1);
  same.page(p1);
  same.endDoc();
  Decoded twice = Decode(same.bytes);
  ASSERT_EQ(twice.pages.size(), 2u);
  EXPECT_EQ(twice.pages[0].hash, twice.pages[1].hash);
  EXPECT_NE(twice.pages[0].hash, d.pages[1].hash);
}

// Each malformed form is reported at the offset of the byte that is wrong.
TEST(StreamDecoder, FaultsAreReportedAtTheirOffset) {
  TestPage page;
  StreamBuilder good;
  good.jobHeader();
  good.page(page);
  good.endDoc();
  const StreamBuilder g = good;
  const auto bid = EncodeBid(Pattern(64, 40), 64, 40);

  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    uint64_t offset;
    const char* reason;
  };
  std::vector<Case> cases;
  auto with = [&](const char* name, auto change, uint64_t offset, const char* reason) {
    std::vector<uint8_t> s = g.bytes;
    change(s);
    cases.push_back({name, s, offset, reason});
  };
  with("signature", [](auto& s) { s[3] = 'X'; }, 0, "wrong signature");
  with("job parameter", [](auto& s) { s[20 + 2 * 5 + 1] ^= 1; }, 30, "job parameter 5");
  with("START_DOC item", [](auto& s) { s[120 + 11] = 0; }, 128, "START_DOC item 2");
  with("item count", [&](auto& s) { s[g.startPage + 11] = 15; }, g.startPage + 8, "15 items");
  with("page size", [&](auto& s) { s[g.startPage + 3] = 200; }, g.startPage, "size 200");
  with("item order", [&](auto& s) { s[g.startPage + 16 + 12 * 2 + 5] = 4; }, g.startPage + 16 + 24 + 4, "has id");
  with("paper", [&](auto& s) { s[g.startPage + 16 + 24 + 11] = 8; }, g.startPage + 16 + 24 + 8, "ITEM_PAPER 8");
  with("bitmap width", [&](auto& s) { s[g.startPage + 16 + 48 + 11] = 65; }, g.startPage + 16 + 48 + 8, "ITEM_BITMAP_WIDTH");
  with("BIH L0", [&](auto& s) { s[g.bihAt + 16 + 15] = 64; }, g.bihAt + 16 + 12, "L0 64");
  with("BIH options", [&](auto& s) { s[g.bihAt + 16 + 19] = 0x5D; }, g.bihAt + 16 + 19, "options");
  with("BIH order", [&](auto& s) { s[g.bihAt + 16 + 18] = 0; }, g.bihAt + 16 + 18, "order 0");
  with("BIH XD", [&](auto& s) { s[g.bihAt + 16 + 7] = 32; }, g.bihAt + 16 + 4, "XD 32");
  with("chunk signature", [&](auto& s) { s[g.endJbig + 15] = 0x5B; }, g.endJbig + 14, "chunk signature");
  with("chunk order", [&](auto& s) { s[g.endJbig + 7] = 3; }, g.endJbig + 4, "expected JBIG_BID or END_JBIG");
  with("unknown type", [&](auto& s) { s[g.endPage + 7] = 9; }, g.endPage + 4, "unknown chunk type");
  with("missing END_DOC", [&](auto& s) { s.resize(s.size() - 16); }, g.bytes.size() - 16, "missing END_DOC");
  with("truncated chunk", [&](auto& s) { s.resize(g.bidAt[0] + 30); }, g.bidAt[0], "truncated chunk");
  with("truncated header", [&](auto& s) { s.resize(g.endPage + 5); }, g.endPage, "truncated chunk header");

  {  // the last piece sent as it came from the encoder, without its padding
    TestPage raw = page;
    raw.rawData = true;
    raw.data = bid;
    StreamBuilder b;
    b.jobHeader();
    b.page(raw);
    b.endDoc();
    cases.push_back({"unpadded last piece", b.bytes, b.bidAt[0], bid.size() % 32 ? "not padded" : "no padding"});
  }
  {  // padding that is not zero
    TestPage raw = page;
    raw.rawData = true;
    raw.data = bid;
    raw.data.resize(bid.size() - bid.size() % 32 + 32, 0);
    raw.data.back() = 7;
    StreamBuilder b;
    b.jobHeader();
    b.page(raw);
    b.endDoc();
    cases.push_back({"padding not zero", b.bytes, b.bidAt[0] + 16 + raw.data.size() - 1, "not zero padding"});
  }
  {  // a short piece before the last one
    TestPage raw = page;
    raw.rawData = true;
    raw.data = bid;
    StreamBuilder b;
    b.jobHeader();
    b.page(raw);
    // Split the single piece into two chunks of 32 and the rest.
    std::vector<uint8_t> s(b.bytes.begin(), b.bytes.begin() + long(b.bidAt[0]));
    StreamBuilder pieces;
    pieces.header(16 + 32, 5, 0);
    pieces.bytes.insert(pieces.bytes.end(), bid.begin(), bid.begin() + 32);
    pieces.header(uint32_t(16 + bid.size() - 32 + (32 - bid.size() % 32)), 5, 0);
    pieces.bytes.insert(pieces.bytes.end(), bid.begin() + 32, bid.end());
    pieces.bytes.resize(pieces.bytes.size() + (32 - bid.size() % 32), 0);
    s.insert(s.end(), pieces.bytes.begin(), pieces.bytes.end());
    s.insert(s.end(), b.bytes.begin() + long(b.endJbig), b.bytes.end());
    StreamBuilder end;
    end.endDoc();
    s.insert(s.end(), end.bytes.begin(), end.bytes.end());
    cases.push_back({"short piece before last", s, b.bidAt[0], "before the last piece"});
  }
  {  // damaged image data
    std::vector<uint8_t> s = g.bytes;
    for (size_t i = 0; i < 8; ++i) s[g.bidAt[0] + 16 + i] = 0xFF;
    Decoded d = Decode(s);
    EXPECT_EQ(d.state, StreamDecoder::State::Failed);
    ASSERT_TRUE(d.fault);
    EXPECT_GE(d.fault->offset, g.bidAt[0] + 16);
    EXPECT_LT(d.fault->offset, g.endJbig + 16);
  }
  {  // sides of different lengths
    StreamBuilder b;
    b.jobHeader();
    b.page(page);
    b.sideBreak();
    b.page(page);
    b.page(page);
    const uint64_t end = b.bytes.size();
    b.endDoc();
    cases.push_back({"unequal sides", b.bytes, end, "first side has 1 pages, second side 2"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t step : {size_t(0), size_t(3)}) {
      Decoded d = Decode(c.stream, step);
      EXPECT_EQ(d.state, StreamDecoder::State::Failed);
      ASSERT_TRUE(d.fault);
      EXPECT_EQ(d.fault->offset, c.offset) << d.fault->reason;
      EXPECT_NE(d.fault->reason.find(c.reason), std::string::npos) << d.fault->reason;
    }
  }
}

TEST(StreamDecoder, HostileLengthsNeverWaitOrReadPastTheData) {
  // A JBIG_BID that claims 4 GB, an image that claims to be huge, a START_PAGE that claims
  // millions of items: each is refused from its header alone.
  StreamBuilder g;
  g.jobHeader();
  g.page({});
  std::vector<uint8_t> huge = g.bytes;
  huge.resize(g.bidAt[0]);
  StreamBuilder h;
  h.header(0xFFFFFFF0u, 5, 0);
  huge.insert(huge.end(), h.bytes.begin(), h.bytes.end());
  StreamDecoder d;
  d.parse(huge.data(), huge.size(), false);
  EXPECT_EQ(d.state(), StreamDecoder::State::Failed);
  EXPECT_EQ(d.fault()->offset, g.bidAt[0]);

  g.put32(g.startPage + 16 + 12 * 10 + 8, 60000);  // pixel width
  g.put32(g.startPage + 16 + 12 * 4 + 8, 60000);   // bitmap width
  g.put32(g.startPage + 16 + 12 * 11 + 8, 60000);  // pixel height
  g.put32(g.startPage + 16 + 12 * 5 + 8, 60000);   // bitmap height
  StreamDecoder e;
  e.parse(g.bytes.data(), g.bytes.size(), true);
  EXPECT_EQ(e.state(), StreamDecoder::State::Failed);
  EXPECT_NE(e.fault()->reason.find("too large"), std::string::npos);
}

}  // namespace
}  // namespace printersim

#include "tools/printersim/stream.h"

extern "C" {
#include <jbig.h>
}

#include <cstring>

namespace printersim {
namespace {

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

std::string Hex(uint32_t v, int digits = 0) {
  char s[16];
  snprintf(s, sizeof s, "0x%0*X", digits, v);
  return s;
}

const uint8_t kEndDocHeader[16] = {0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x5A, 0x5A};

// The START_PAGE items in wire order; the three paper-size items come only with paper 0.
const uint16_t kPageItems[] = {ITEM_COPIES,       ITEM_MEDIA_TYPE,     ITEM_PAPER,
                               ITEM_7,            ITEM_BITMAP_WIDTH,   ITEM_BITMAP_HEIGHT,
                               ITEM_RES_X,        ITEM_RES_Y,          ITEM_22,
                               ITEM_SOURCE,       ITEM_PIXEL_WIDTH,    ITEM_PIXEL_HEIGHT,
                               ITEM_BITS_PER_PIXEL, ITEM_PAPER_WIDTH,  ITEM_PAPER_HEIGHT,
                               ITEM_26,           ITEM_DENSITY};

}  // namespace

const uint16_t kJobParams[36] = {0,   81,  115, 110, 150, 122, 100, 150, 200, 100, 81,  100,
                                 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100,
                                 120, 135, 150, 180, 200, 120, 150, 190, 350, 400, 100, 100};

bool IsKnownPaper(uint32_t value) {
  static const uint16_t papers[] = {9,  1,   41,  5,   13,  37, 27, 28, 20,  91,  11,  43,  73, 263,
                                    264, 266, 260, 70, 34, 7,  14, 269, 6, 31, 270, 271, 61};
  for (uint16_t p : papers)
    if (p == value) return true;
  return false;
}

const char* ChunkName(uint32_t type) {
  switch (type) {
    case START_DOC: return "START_DOC";
    case END_DOC: return "END_DOC";
    case START_PAGE: return "START_PAGE";
    case END_PAGE: return "END_PAGE";
    case JBIG_BIH: return "JBIG_BIH";
    case JBIG_BID: return "JBIG_BID";
    case END_JBIG: return "END_JBIG";
    case SIDE_BREAK: return "SIDE_BREAK";
    case JOB_PARAMS: return "JOB_PARAMS";
  }
  return nullptr;
}

const char* ItemName(uint16_t id) {
  switch (id) {
    case ITEM_COPIES: return "ITEM_COPIES";
    case ITEM_MEDIA_TYPE: return "ITEM_MEDIA_TYPE";
    case ITEM_PAPER: return "ITEM_PAPER";
    case ITEM_BITMAP_WIDTH: return "ITEM_BITMAP_WIDTH";
    case ITEM_BITMAP_HEIGHT: return "ITEM_BITMAP_HEIGHT";
    case ITEM_RES_X: return "ITEM_RES_X";
    case ITEM_RES_Y: return "ITEM_RES_Y";
    case ITEM_SOURCE: return "ITEM_SOURCE";
    case ITEM_PIXEL_WIDTH: return "ITEM_PIXEL_WIDTH";
    case ITEM_PIXEL_HEIGHT: return "ITEM_PIXEL_HEIGHT";
    case ITEM_BITS_PER_PIXEL: return "ITEM_BITS_PER_PIXEL";
    case ITEM_PAPER_WIDTH: return "ITEM_PAPER_WIDTH";
    case ITEM_PAPER_HEIGHT: return "ITEM_PAPER_HEIGHT";
    case ITEM_DENSITY: return "ITEM_DENSITY";
    case ITEM_7: return "item 7";
    case ITEM_22: return "item 22";
    case ITEM_26: return "item 26";
  }
  return "unknown item";
}

static std::string TypeText(uint32_t type) {
  const char* name = ChunkName(type);
  return name ? std::string(name) : "unknown chunk type " + Hex(type);
}

uint32_t Page::item(uint16_t id) const {
  for (const Item& i : items)
    if (i.id == id) return i.value;
  return 0;
}

bool StreamDecoder::fail(uint64_t offset, std::string reason) {
  if (!fault_) fault_ = Fault{offset, std::move(reason)};
  state_ = State::Failed;
  bie_.clear();
  return false;
}

size_t StreamDecoder::parse(const uint8_t* data, size_t length, bool end) {
  size_t pos = 0;
  while (state_ == State::Running) {
    size_t used = 0;
    if (!unit(data + pos, length - pos, end, used)) break;
    pos += used;
    offset_ += used;
  }
  return pos;
}

bool StreamDecoder::checkHeader(const uint8_t* p, uint32_t size, uint32_t items) {
  const uint64_t at = offset_;
  const char* name = ChunkName(Be32(p + 4));
  if (Be32(p + 8) != items)
    return fail(at + 8, std::string(name) + " with " + std::to_string(Be32(p + 8)) + " items, " +
                            std::to_string(items) + " expected");
  if (Be32(p) != size)
    return fail(at, std::string(name) + " of size " + std::to_string(Be32(p)) + ", " +
                        std::to_string(size) + " expected");
  if (Be16(p + 12) != items * kItemSize)
    return fail(at + 12, std::string(name) + " with " + std::to_string(Be16(p + 12)) +
                             " item bytes, " + std::to_string(items * kItemSize) + " expected");
  return true;
}

bool StreamDecoder::unit(const uint8_t* p, size_t avail, bool end, size_t& used) {
  const uint64_t at = offset_;
  if (expect_ == Expect::Signature) {
    if (avail >= 4 && std::memcmp(p, "JZJZ", 4) == 0) {
      used = 4;
      expect_ = Expect::JobParams;
      return true;
    }
    // A document without pages is END_DOC alone.
    size_t n = std::min(avail, sizeof kEndDocHeader);
    if (std::memcmp(p, kEndDocHeader, n) == 0) {
      if (n == sizeof kEndDocHeader) {
        used = n;
        emptyDocument_ = true;
        expect_ = Expect::Nothing;
        state_ = State::Done;
        return true;
      }
      if (!end) return false;
      return fail(at, avail == 0 ? "empty stream" : "stream ends inside END_DOC");
    }
    if (avail < 4 && std::memcmp(p, "JZJZ", avail) == 0) {
      if (!end) return false;
      return fail(at, "stream ends inside the signature");
    }
    return fail(at, "wrong signature: the stream begins with neither \"JZJZ\" nor END_DOC");
  }

  if (avail < kChunkHeaderSize) {
    if (!end) return false;
    if (avail > 0) return fail(at, "truncated chunk header");
    switch (expect_) {
      case Expect::JobParams: return fail(at, "stream ends before JOB_PARAMS");
      case Expect::StartDoc: return fail(at, "stream ends before START_DOC");
      case Expect::Page: return fail(at, "missing END_DOC: the stream ends after " +
                                             std::to_string(pages_.size()) + " pages");
      case Expect::Bih: return fail(at, "stream ends before JBIG_BIH");
      case Expect::Data: return fail(at, "stream ends before END_JBIG");
      case Expect::EndPage: return fail(at, "stream ends before END_PAGE");
      default: return fail(at, "stream ends");
    }
  }
  const uint32_t size = Be32(p), type = Be32(p + 4);
  if (Be16(p + 14) != kChunkSignature)
    return fail(at + 14, "chunk signature " + Hex(Be16(p + 14), 4) + ", 0x5A5A expected");
  if (!ChunkName(type)) return fail(at + 4, TypeText(type));

  // Decide the chunk's size from its type and position before waiting for its bytes, so a
  // hostile size field never makes the reader wait for data that is not part of the chunk.
  auto unexpected = [&](const char* wanted) {
    return fail(at + 4, std::string("expected ") + wanted + ", found " + TypeText(type));
  };
  auto whole = [&](uint32_t n) {
    if (avail >= n) return true;
    if (end) fail(at, "truncated chunk: " + TypeText(type) + " of " + std::to_string(n) +
                          " bytes, " + std::to_string(avail) + " present");
    return false;
  };

  switch (expect_) {
    case Expect::JobParams: {
      if (type != JOB_PARAMS) return unexpected("JOB_PARAMS");
      if (!checkHeader(p, 88, 0) || !whole(88)) return false;
      for (int i = 0; i < 36; ++i)
        if (Be16(p + 16 + 2 * i) != kJobParams[i])
          return fail(at + 16 + 2 * i, "job parameter " + std::to_string(i) + " is " +
                                           std::to_string(Be16(p + 16 + 2 * i)) + ", " +
                                           std::to_string(kJobParams[i]) + " expected");
      used = 88;
      expect_ = Expect::StartDoc;
      return true;
    }
    case Expect::StartDoc: {
      if (type != START_DOC) return unexpected("START_DOC");
      if (!checkHeader(p, 40, 2) || !whole(40)) return false;
      for (int i = 0; i < 2; ++i) {
        const uint8_t* item = p + 16 + 12 * i;
        const uint64_t io = at + 16 + 12 * i;
        if (Be32(item) != 12) return fail(io, "START_DOC item of size " + std::to_string(Be32(item)));
        if (Be16(item + 4) != i + 1)
          return fail(io + 4, "START_DOC item id " + std::to_string(Be16(item + 4)) + ", " +
                                  std::to_string(i + 1) + " expected");
        if (item[6] != 1 || item[7] != 0) return fail(io + 6, "START_DOC item of type " + std::to_string(item[6]));
        if (Be32(item + 8) != uint32_t(i))
          return fail(io + 8, "START_DOC item " + std::to_string(i + 1) + " has value " +
                                  std::to_string(Be32(item + 8)) + ", " + std::to_string(i) +
                                  " expected");
      }
      used = 40;
      expect_ = Expect::Page;
      return true;
    }
    case Expect::Page: {
      if (type == START_PAGE) {
        uint32_t items = Be32(p + 8);
        if (items != 14 && items != 17)
          return fail(at + 8, "START_PAGE with " + std::to_string(items) + " items, 14 or 17 expected");
        uint32_t n = items == 14 ? 184 : 220;
        if (!checkHeader(p, n, items) || !whole(n)) return false;
        if (!startPage(p, n)) return false;
        used = n;
        expect_ = Expect::Bih;
        return true;
      }
      if (type == SIDE_BREAK) {
        if (!checkHeader(p, 16, 0)) return false;
        if (!sideBreaks_.empty()) return fail(at, "a second SIDE_BREAK");
        if (pages_.empty()) return fail(at, "SIDE_BREAK before any page");
        sideBreaks_.push_back({at, uint32_t(pages_.size())});
        for (Page& page : pages_) page.side = 1;
        used = 16;
        return true;
      }
      if (type == END_DOC) {
        if (!checkHeader(p, 16, 0)) return false;
        if (!endDoc(p)) return false;
        used = 16;
        return true;
      }
      return unexpected("START_PAGE, SIDE_BREAK or END_DOC");
    }
    case Expect::Bih: {
      if (type != JBIG_BIH) return unexpected("JBIG_BIH");
      if (!checkHeader(p, 36, 0) || !whole(36)) return false;
      if (!bih(p)) return false;
      used = 36;
      expect_ = Expect::Data;
      return true;
    }
    case Expect::Data: {
      if (type == JBIG_BID) {
        if (Be32(p + 8) != 0) return fail(at + 8, "JBIG_BID with " + std::to_string(Be32(p + 8)) + " items, 0 expected");
        if (Be16(p + 12) != 0) return fail(at + 12, "JBIG_BID with item bytes");
        if (size <= kChunkHeaderSize || size > kChunkHeaderSize + kBidPiece)
          return fail(at, "JBIG_BID of size " + std::to_string(size) + " (17 to 65552)");
        if (!whole(size)) return false;
        if (!data(p, size)) return false;
        used = size;
        return true;
      }
      if (type == END_JBIG) {
        if (!checkHeader(p, 16, 0)) return false;
        if (!endJbig(p)) return false;
        used = 16;
        expect_ = Expect::EndPage;
        return true;
      }
      return unexpected("JBIG_BID or END_JBIG");
    }
    case Expect::EndPage: {
      if (type != END_PAGE) return unexpected("END_PAGE");
      if (!checkHeader(p, 16, 0)) return false;
      if (!endPage(p)) return false;
      used = 16;
      expect_ = Expect::Page;
      return true;
    }
    default:
      return fail(at, "bytes after END_DOC");
  }
}

bool StreamDecoder::startPage(const uint8_t* p, uint32_t size) {
  const uint64_t at = offset_;
  const uint32_t count = Be32(p + 8);
  page_ = Page{};
  page_.number = uint32_t(pages_.size() + 1);
  page_.offset = at;
  page_.side = sideBreaks_.empty() ? 0 : 2;
  pageHash_ = Sha256();
  bie_.clear();
  pieces_.clear();
  uint64_t valueAt[17] = {};
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* item = p + 16 + 12 * k;
    const uint64_t io = at + 16 + 12 * k;
    uint16_t want = count == 17 || k < 13 ? kPageItems[k] : kPageItems[16];
    if (Be32(item) != 12)
      return fail(io, "START_PAGE item " + std::to_string(k + 1) + " of size " + std::to_string(Be32(item)) + ", 12 expected");
    if (Be16(item + 4) != want)
      return fail(io + 4, "START_PAGE item " + std::to_string(k + 1) + " has id " +
                              Hex(Be16(item + 4)) + ", " + Hex(want) + " (" + ItemName(want) + ") expected");
    if (item[6] != 1 || item[7] != 0)
      return fail(io + 6, std::string(ItemName(want)) + " of value type " + std::to_string(item[6]) + ", 1 expected");
    page_.items.push_back({want, Be32(item + 8)});
    valueAt[k] = io + 8;
  }
  auto valueOffset = [&](uint16_t id) {
    for (size_t k = 0; k < page_.items.size(); ++k)
      if (page_.items[k].id == id) return valueAt[k];
    return at;
  };
  auto bad = [&](uint16_t id, const std::string& what) {
    return fail(valueOffset(id), std::string(ItemName(id)) + " " + std::to_string(page_.item(id)) + ": " + what);
  };
  const uint32_t paper = page_.item(ITEM_PAPER);
  if (page_.item(ITEM_COPIES) == 0) return bad(ITEM_COPIES, "no copies");
  if (count == 14 && !IsKnownPaper(paper)) return bad(ITEM_PAPER, "not a paper of the printer's table");
  if (count == 17 && paper != 0) return bad(ITEM_PAPER, "a page with a paper size must have paper 0");
  if (page_.item(ITEM_7) != 1) return bad(ITEM_7, "1 expected");
  if (page_.item(ITEM_22) != 1) return bad(ITEM_22, "1 expected");
  if (page_.item(ITEM_RES_X) != 600) return bad(ITEM_RES_X, "600 expected");
  if (page_.item(ITEM_RES_Y) != 600) return bad(ITEM_RES_Y, "600 expected");
  const uint32_t source = page_.item(ITEM_SOURCE);
  if (source > 2) return bad(ITEM_SOURCE, "0, 1 or 2 expected");
  const uint32_t bpp = page_.item(ITEM_BITS_PER_PIXEL);
  if (bpp != 1 && bpp != 2) return bad(ITEM_BITS_PER_PIXEL, "1 or 2 expected");
  const uint32_t density = page_.item(ITEM_DENSITY);
  if (density != 0 && density != 1 && density != 2 && density != 4) return bad(ITEM_DENSITY, "0, 1, 2 or 4 expected");
  if (count == 17) {
    if (page_.item(ITEM_PAPER_WIDTH) == 0) return bad(ITEM_PAPER_WIDTH, "no paper width");
    if (page_.item(ITEM_PAPER_HEIGHT) == 0) return bad(ITEM_PAPER_HEIGHT, "no paper height");
    if (page_.item(ITEM_26) != 0) return bad(ITEM_26, "0 expected");
  }
  const uint64_t pixelWidth = page_.item(ITEM_PIXEL_WIDTH), height = page_.item(ITEM_PIXEL_HEIGHT);
  if (uint64_t(page_.item(ITEM_BITMAP_WIDTH)) != pixelWidth * bpp)
    return bad(ITEM_BITMAP_WIDTH, "not ITEM_PIXEL_WIDTH " + std::to_string(pixelWidth) + " x " +
                                      std::to_string(bpp) + " bits per pixel");
  if (page_.item(ITEM_BITMAP_HEIGHT) != height)
    return bad(ITEM_BITMAP_HEIGHT, "not ITEM_PIXEL_HEIGHT " + std::to_string(height));
  if (pixelWidth * bpp * height > kMaxImagePixels) return bad(ITEM_BITMAP_WIDTH, "image too large for the printer");
  page_.bitsPerPixel = bpp;
  page_.pixelWidth = uint32_t(pixelWidth);
  page_.pixelHeight = uint32_t(height);
  page_.copies = page_.item(ITEM_COPIES);
  hashPage(p, size);
  return true;
}

bool StreamDecoder::bih(const uint8_t* p) {
  const uint64_t at = offset_ + 16;
  const uint8_t* b = p + 16;
  Bih& h = page_.bih;
  h.dl = b[0], h.d = b[1], h.planes = b[2], h.reserved = b[3];
  h.xd = Be32(b + 4), h.yd = Be32(b + 8), h.l0 = Be32(b + 12);
  h.mx = b[16], h.my = b[17], h.order = b[18], h.options = b[19];
  auto bad = [&](int field, const char* name, uint32_t value, uint32_t want) {
    return fail(at + field, std::string("JBIG header ") + name + " " + std::to_string(value) + ", " +
                                std::to_string(want) + " expected");
  };
  if (h.dl != 0) return bad(0, "DL", h.dl, 0);
  if (h.d != 0) return bad(1, "D", h.d, 0);
  if (h.planes != 1) return bad(2, "P", h.planes, 1);
  if (h.reserved != 0) return bad(3, "reserved byte", h.reserved, 0);
  if (h.xd != page_.item(ITEM_BITMAP_WIDTH)) return bad(4, "XD", h.xd, page_.item(ITEM_BITMAP_WIDTH));
  if (h.yd != page_.item(ITEM_BITMAP_HEIGHT)) return bad(8, "YD", h.yd, page_.item(ITEM_BITMAP_HEIGHT));
  if (h.l0 != 128) return bad(12, "L0", h.l0, 128);
  if (h.mx != 0) return bad(16, "MX", h.mx, 0);
  if (h.my != 0) return bad(17, "MY", h.my, 0);
  if (h.order != 3) return bad(18, "order", h.order, 3);
  if (h.options != 0x5C) return bad(19, "options", h.options, 0x5C);
  bie_.assign(b, b + kBihSize);
  hashPage(p, 36);
  return true;
}

bool StreamDecoder::data(const uint8_t* p, uint32_t size) {
  const uint64_t at = offset_;
  const uint32_t n = size - 16;
  const uint64_t pixels = uint64_t(page_.bih.xd) * page_.bih.yd;
  if (pixels == 0) return fail(at, "JBIG_BID for an empty image");
  if (!pieces_.empty() && pieces_.back().length != kBidPiece)
    return fail(pieces_.back().offset, "JBIG_BID piece of " + std::to_string(pieces_.back().length) +
                                           " bytes before the last piece (65536 expected)");
  // The writer's buffer holds twice the raw bitmap, and padding adds at most 32 bytes.
  const uint64_t raw = (uint64_t(page_.bih.xd) + 7) / 8 * page_.bih.yd;
  if (page_.paddedLength + n > 2 * raw + 32)
    return fail(at, "more JBIG data than the page can hold (" + std::to_string(page_.paddedLength + n) +
                        " bytes for a raw image of " + std::to_string(raw) + ")");
  pieces_.push_back({at, n});
  bie_.insert(bie_.end(), p + 16, p + size);
  page_.paddedLength += n;
  page_.pieces++;
  hashPage(p, size);
  return true;
}

bool StreamDecoder::endJbig(const uint8_t* p) {
  const uint64_t at = offset_;
  const uint64_t pixels = uint64_t(page_.bih.xd) * page_.bih.yd;
  if (pixels > 0) {
    if (pieces_.empty()) return fail(at, "END_JBIG without image data");
    const Piece last = pieces_.back();
    if (last.length != kBidPiece && last.length % 32 != 0)
      return fail(last.offset, "last JBIG_BID piece of " + std::to_string(last.length) +
                                   " bytes is not padded to a multiple of 32");
    if (!decodeImage(at)) return false;
  }
  hashPage(p, 16);
  return true;
}

bool StreamDecoder::decodeImage(uint64_t endJbigOffset) {
  const Bih& h = page_.bih;
  auto streamOffset = [&](size_t bieIndex) {
    uint64_t index = bieIndex < kBihSize ? 0 : bieIndex - kBihSize;
    for (const Piece& piece : pieces_) {
      if (index < piece.length) return piece.offset + 16 + index;
      index -= piece.length;
    }
    return endJbigOffset;
  };
  jbg_dec_state s;
  jbg_dec_init(&s);
  jbg_dec_maxsize(&s, h.xd, h.yd);
  size_t consumed = 0;
  int result = jbg_dec_in(&s, bie_.data(), bie_.size(), &consumed);
  if (result == JBG_EAGAIN) {
    jbg_dec_free(&s);
    return fail(endJbigOffset, "JBIG data ends before the image is complete");
  }
  if (result != JBG_EOK) {
    std::string why = jbg_strerror(result);
    jbg_dec_free(&s);
    return fail(streamOffset(consumed), "JBIG data is not a valid image: " + why);
  }
  if (jbg_dec_getwidth(&s) != h.xd || jbg_dec_getheight(&s) != h.yd || jbg_dec_getplanes(&s) != 1) {
    jbg_dec_free(&s);
    return fail(pieces_.front().offset, "JBIG image size differs from its header");
  }
  const unsigned char* image = jbg_dec_getimage(&s, 0);
  const size_t bytes = jbg_dec_getsize(&s);
  page_.bitmap.assign(image, image + bytes);
  jbg_dec_free(&s);

  const size_t trailing = bie_.size() - consumed;
  for (size_t i = consumed; i < bie_.size(); ++i)
    if (bie_[i] != 0) return fail(streamOffset(i), "bytes after the end of the JBIG image are not zero padding");
  const Piece last = pieces_.back();
  if (last.length < kBidPiece && trailing == 0)
    return fail(last.offset, "last JBIG_BID piece of " + std::to_string(last.length) +
                                 " bytes carries no padding");
  if (trailing > 32 || (last.length < kBidPiece && trailing >= last.length))
    return fail(streamOffset(consumed), std::to_string(trailing) + " bytes of padding (1 to 32 expected)");
  page_.dataLength = bie_.size() - kBihSize - trailing;
  return true;
}

bool StreamDecoder::endPage(const uint8_t* p) {
  hashPage(p, 16);
  page_.hash = pageHash_.hex();
  bie_.clear();
  bie_.shrink_to_fit();
  if (sink_) sink_(page_);
  page_.bitmap.clear();
  page_.bitmap.shrink_to_fit();
  pages_.push_back(std::move(page_));
  page_ = Page{};
  return true;
}

bool StreamDecoder::endDoc(const uint8_t* p) {
  if (!sideBreaks_.empty()) {
    uint32_t first = sideBreaks_[0].afterPage, second = uint32_t(pages_.size()) - first;
    if (first != second)
      return fail(offset_, "first side has " + std::to_string(first) + " pages, second side " +
                               std::to_string(second));
  }
  expect_ = Expect::Nothing;
  state_ = State::Done;
  return true;
}

}  // namespace printersim

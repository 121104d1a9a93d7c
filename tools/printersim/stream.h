// Reader of the printer's page stream: checks every chunk strictly and decodes each page's JBIG
// image, the way the printer's formatter takes it in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/printersim/sha256.h"

namespace printersim {

// Chunk types of the stream.
enum ChunkType : uint32_t {
  START_DOC = 0,
  END_DOC = 1,
  START_PAGE = 2,
  END_PAGE = 3,
  JBIG_BIH = 4,
  JBIG_BID = 5,
  END_JBIG = 6,
  SIDE_BREAK = 0x0B,
  JOB_PARAMS = 0x11,
};

// START_PAGE item ids.
enum ItemId : uint16_t {
  ITEM_COPIES = 4,
  ITEM_MEDIA_TYPE = 6,
  ITEM_PAPER = 3,
  ITEM_7 = 7,
  ITEM_BITMAP_WIDTH = 12,
  ITEM_BITMAP_HEIGHT = 13,
  ITEM_RES_X = 8,
  ITEM_RES_Y = 9,
  ITEM_22 = 22,
  ITEM_SOURCE = 5,
  ITEM_PIXEL_WIDTH = 17,
  ITEM_PIXEL_HEIGHT = 18,
  ITEM_BITS_PER_PIXEL = 16,
  ITEM_PAPER_WIDTH = 24,
  ITEM_PAPER_HEIGHT = 25,
  ITEM_26 = 26,
  ITEM_DENSITY = 0xFF00,
};

constexpr uint16_t kChunkSignature = 0x5A5A;
constexpr size_t kChunkHeaderSize = 16;
constexpr size_t kItemSize = 12;
constexpr size_t kJobParamsSize = 72;
constexpr size_t kBihSize = 20;
constexpr uint32_t kBidPiece = 65536;
// The largest page image the printer takes, in bi-level pixels (wider and longer than any paper
// it feeds at 2 bits per pixel).
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 28;

// The fixed 36 values of the job parameters.
extern const uint16_t kJobParams[36];
// The paper item values of the printer's paper table (61 is A5 fed turned).
bool IsKnownPaper(uint32_t value);
const char* ChunkName(uint32_t type);
const char* ItemName(uint16_t id);

struct Fault {
  uint64_t offset = 0;  // from the start of the stream
  std::string reason;
};

struct Item {
  uint16_t id = 0;
  uint32_t value = 0;
};

struct Bih {
  uint8_t dl = 0, d = 0, planes = 0, reserved = 0;
  uint32_t xd = 0, yd = 0, l0 = 0;
  uint8_t mx = 0, my = 0, order = 0, options = 0;
};

struct Page {
  uint32_t number = 0;  // 1-based, in stream order
  uint64_t offset = 0;  // of its START_PAGE chunk
  uint32_t side = 0;    // 0 simplex, 1 first side, 2 second side of a manual-duplex job
  std::vector<Item> items;
  Bih bih;
  uint32_t bitsPerPixel = 1;
  uint32_t pixelWidth = 0, pixelHeight = 0;  // of the raster, in pixels of bitsPerPixel bits
  uint32_t copies = 1;
  uint64_t dataLength = 0;    // JBIG data bytes, without the padding
  uint64_t paddedLength = 0;  // bytes of all JBIG_BID payloads
  uint32_t pieces = 0;        // JBIG_BID chunks
  std::string hash;           // SHA-256 of the bytes from START_PAGE through END_PAGE
  // Decoded bi-level image: bih.yd rows of (bih.xd + 7) / 8 bytes, most significant bit first,
  // 1 for black. Handed to the page sink and then released.
  std::vector<uint8_t> bitmap;
  uint32_t item(uint16_t id) const;
};

struct SideBreak {
  uint64_t offset = 0;
  uint32_t afterPage = 0;  // pages of the stream before it
};

// Takes the stream in pieces as they arrive. parse() is given the bytes not yet consumed (the
// caller keeps what was not taken) and consumes only whole units, so a hostile length can never
// make it read past what is there; `end` says no more bytes will follow.
class StreamDecoder {
 public:
  enum class State { Running, Done, Failed };
  using PageSink = std::function<void(Page&)>;

  explicit StreamDecoder(PageSink sink = nullptr) : sink_(std::move(sink)) {}

  // Returns the number of bytes consumed from the front of data.
  size_t parse(const uint8_t* data, size_t length, bool end);

  State state() const { return state_; }
  const std::optional<Fault>& fault() const { return fault_; }
  uint64_t offset() const { return offset_; }  // bytes consumed so far
  const std::vector<Page>& pages() const { return pages_; }
  const std::vector<SideBreak>& sideBreaks() const { return sideBreaks_; }
  bool emptyDocument() const { return emptyDocument_; }  // END_DOC alone, no job header

 private:
  enum class Expect { Signature, JobParams, StartDoc, Page, Bih, Data, EndPage, Nothing };
  bool fail(uint64_t offset, std::string reason);
  bool checkHeader(const uint8_t* p, uint32_t size, uint32_t items);
  bool unit(const uint8_t* p, size_t avail, bool end, size_t& used);
  bool startPage(const uint8_t* p, uint32_t size);
  bool bih(const uint8_t* p);
  bool data(const uint8_t* p, uint32_t size);
  bool endJbig(const uint8_t* p);
  bool endPage(const uint8_t* p);
  bool endDoc(const uint8_t* p);
  bool decodeImage(uint64_t endJbigOffset);
  void hashPage(const uint8_t* p, size_t n) { pageHash_.update(p, n); }

  PageSink sink_;
  State state_ = State::Running;
  Expect expect_ = Expect::Signature;
  std::optional<Fault> fault_;
  uint64_t offset_ = 0;
  std::vector<Page> pages_;
  std::vector<SideBreak> sideBreaks_;
  bool emptyDocument_ = false;
  // The page being read.
  Page page_;
  Sha256 pageHash_;
  std::vector<uint8_t> bie_;  // BIH and the data of all pieces
  struct Piece {
    uint64_t offset;  // of the JBIG_BID chunk
    uint32_t length;  // its data bytes
  };
  std::vector<Piece> pieces_;
};

}  // namespace printersim

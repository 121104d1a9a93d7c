// Builds printer streams byte by byte for the tests, from the wire tables, with libjbig's encoder
// for the image data. Deliberately knows nothing of the reader.
#pragma once

extern "C" {
#include <jbig.h>
}

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace printersim::testing {

struct TestPage {
  uint32_t width = 64;   // raster width in pixels
  uint32_t height = 40;  // lines
  uint32_t bpp = 1;
  uint32_t paper = 9;    // A4; 0 for a paper outside the table
  uint32_t paperWidth = 0, paperHeight = 0;
  uint32_t copies = 1, media = 0, source = 0, density = 0;
  std::vector<uint8_t> bits;  // the bi-level image: height rows of width*bpp/8 bytes, 1 black
  // Encoded data override, sent as it stands (no padding) when set.
  bool rawData = false;
  std::vector<uint8_t> data;
};

// A bi-level image with a recognisable pattern.
inline std::vector<uint8_t> Pattern(uint32_t bitWidth, uint32_t height, uint32_t seed = 0) {
  const uint32_t row = (bitWidth + 7) / 8;
  std::vector<uint8_t> bits(size_t(row) * height, 0);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < bitWidth; ++x)
      if ((x + y + seed) % 7 == 0 || (x / 8 == y / 8)) bits[y * row + x / 8] |= uint8_t(0x80 >> (x % 8));
  return bits;
}

inline std::vector<uint8_t> Noise(uint32_t bitWidth, uint32_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bits(size_t((bitWidth + 7) / 8) * height);
  for (auto& b : bits) b = uint8_t(rng());
  return bits;
}

// The BID of an image: the encoder's output without its 20-byte header.
inline std::vector<uint8_t> EncodeBid(std::vector<uint8_t> bits, uint32_t xd, uint32_t yd) {
  struct Out {
    std::vector<uint8_t> bytes;
  } out;
  unsigned char* planes[1] = {bits.data()};
  jbg_enc_state s;
  jbg_enc_init(&s, xd, yd, 1, planes,
               [](unsigned char* p, size_t n, void* file) {
                 auto* o = static_cast<Out*>(file);
                 o->bytes.insert(o->bytes.end(), p, p + n);
               },
               &out);
  jbg_enc_layers(&s, 0);
  jbg_enc_lrange(&s, 0, -1);
  jbg_enc_options(&s, 3, 0x5C, 128, 0, 0);
  jbg_enc_out(&s);
  jbg_enc_free(&s);
  return std::vector<uint8_t>(out.bytes.begin() + 20, out.bytes.end());
}

class StreamBuilder {
 public:
  std::vector<uint8_t> bytes;
  // Offsets of the chunks of the last page written.
  uint64_t startPage = 0, bihAt = 0, endJbig = 0, endPage = 0;
  std::vector<uint64_t> bidAt;

  void be32(uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(uint8_t(v >> s));
  }
  void be16(uint16_t v) {
    bytes.push_back(uint8_t(v >> 8));
    bytes.push_back(uint8_t(v));
  }
  void header(uint32_t size, uint32_t type, uint32_t items) {
    be32(size);
    be32(type);
    be32(items);
    be16(uint16_t(items * 12));
    be16(0x5A5A);
  }
  void item(uint16_t id, uint32_t value) {
    be32(12);
    be16(id);
    bytes.push_back(1);
    bytes.push_back(0);
    be32(value);
  }
  void jobHeader() {
    const uint16_t params[36] = {0,   81,  115, 110, 150, 122, 100, 150, 200, 100, 81,  100,
                                 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100,
                                 120, 135, 150, 180, 200, 120, 150, 190, 350, 400, 100, 100};
    bytes.insert(bytes.end(), {'J', 'Z', 'J', 'Z'});
    header(88, 0x11, 0);
    for (uint16_t p : params) be16(p);
    header(40, 0, 2);
    item(1, 0);
    item(2, 1);
  }
  void page(const TestPage& p) {
    const uint32_t xd = p.width * p.bpp, yd = p.height;
    startPage = bytes.size();
    const bool custom = p.paper == 0;
    header(custom ? 220 : 184, 2, custom ? 17 : 14);
    item(4, p.copies);
    item(6, p.media);
    item(3, p.paper);
    item(7, 1);
    item(12, xd);
    item(13, yd);
    item(8, 600);
    item(9, 600);
    item(22, 1);
    item(5, p.source);
    item(17, p.width);
    item(18, p.height);
    item(16, p.bpp);
    if (custom) {
      item(24, p.paperWidth);
      item(25, p.paperHeight);
      item(26, 0);
    }
    item(0xFF00, p.density);
    bihAt = bytes.size();
    header(36, 4, 0);
    bytes.insert(bytes.end(), {0, 0, 1, 0});
    be32(xd);
    be32(yd);
    be32(128);
    bytes.insert(bytes.end(), {0, 0, 3, 0x5C});
    bidAt.clear();
    std::vector<uint8_t> data = p.rawData ? p.data : EncodeBid(p.bits.empty() ? Pattern(xd, yd) : p.bits, xd, yd);
    size_t at = 0;
    while (at < data.size()) {
      size_t r = std::min<size_t>(65536, data.size() - at);
      size_t sent = r;
      if (r < 65536 && !p.rawData) sent = r - r % 32 + 32;
      bidAt.push_back(bytes.size());
      header(uint32_t(16 + sent), 5, 0);
      bytes.insert(bytes.end(), data.begin() + long(at), data.begin() + long(at + r));
      bytes.insert(bytes.end(), sent - r, 0);
      at += r;
    }
    endJbig = bytes.size();
    header(16, 6, 0);
    endPage = bytes.size();
    header(16, 3, 0);
  }
  void sideBreak() { header(16, 0x0B, 0); }
  void endDoc() { header(16, 1, 0); }
  void put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (24 - 8 * i));
  }
};

inline std::vector<uint8_t> OnePageStream(const TestPage& page = {}) {
  StreamBuilder b;
  b.jobHeader();
  b.page(page);
  b.endDoc();
  return b.bytes;
}

inline std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace printersim::testing

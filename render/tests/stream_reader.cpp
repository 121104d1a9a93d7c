#include "render/tests/stream_reader.h"

#include <cstring>

#include <gtest/gtest.h>

#include "render/locks.h"

extern "C" {
#include <jbig.h>
}

namespace streamtest {

namespace {

// The locks GDI's enabling of the driver creates, for the whole test program.
class RendererLocks : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(CreateRendererLocks()); }
  void TearDown() override { DeleteRendererLocks(); }
};

const auto* const kLocks = ::testing::AddGlobalTestEnvironment(new RendererLocks);

}  // namespace

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

std::vector<Chunk> ReadChunks(const std::vector<uint8_t>& b, size_t off, std::string* error) {
  std::vector<Chunk> out;
  while (off < b.size()) {
    if (b.size() - off < 16) {
      *error = "truncated chunk header at " + std::to_string(off);
      return out;
    }
    Chunk c;
    const uint8_t* h = b.data() + off;
    c.size = Be32(h);
    c.type = Be32(h + 4);
    c.itemCount = Be32(h + 8);
    c.itemBytes = Be16(h + 12);
    c.signature = Be16(h + 14);
    if (c.signature != 0x5A5A || c.size < 16 || c.size > b.size() - off ||
        uint32_t{c.itemBytes} != c.itemCount * 12 || 16u + c.itemBytes > c.size) {
      *error = "bad chunk header at " + std::to_string(off);
      return out;
    }
    for (uint32_t i = 0; i < c.itemCount; ++i) {
      const uint8_t* it = h + 16 + 12 * i;
      if (Be32(it) != 12 || it[6] != 1 || it[7] != 0) {
        *error = "bad item at " + std::to_string(off);
        return out;
      }
      c.items.emplace_back(Be16(it + 4), Be32(it + 8));
    }
    c.payload.assign(h + 16 + c.itemBytes, h + c.size);
    off += c.size;
    out.push_back(std::move(c));
  }
  return out;
}

bool DecodeJbig(const std::vector<uint8_t>& bih, const std::vector<uint8_t>& data, uint32_t* width,
                uint32_t* height, std::vector<uint8_t>* image) {
  std::vector<uint8_t> bie(bih);
  bie.insert(bie.end(), data.begin(), data.end());
  jbg_dec_state d;
  jbg_dec_init(&d);
  size_t used = 0;
  int r = jbg_dec_in(&d, bie.data(), bie.size(), &used);
  bool ok = r == JBG_EOK || r == JBG_EOK_INTR;
  if (ok) {
    *width = static_cast<uint32_t>(jbg_dec_getwidth(&d));
    *height = static_cast<uint32_t>(jbg_dec_getheight(&d));
    const unsigned char* img = jbg_dec_getimage(&d, 0);
    image->assign(img, img + jbg_dec_getsize(&d));
  }
  jbg_dec_free(&d);
  return ok;
}

Stream ReadStream(const std::vector<uint8_t>& b) {
  Stream s;
  if (b.size() < 4 || std::memcmp(b.data(), "JZJZ", 4) != 0) {
    s.error = "no JZJZ";
    return s;
  }
  s.chunks = ReadChunks(b, 4, &s.error);
  if (!s.error.empty()) return s;
  size_t i = 0;
  auto need = [&](uint32_t type) {
    if (i >= s.chunks.size() || s.chunks[i].type != type) {
      if (s.error.empty()) s.error = "expected chunk type " + std::to_string(type) + " at chunk " + std::to_string(i);
      return false;
    }
    ++i;
    return true;
  };
  if (!need(CHUNK_JOB_PARAMS)) return s;
  s.jobParams = s.chunks[0].payload;
  if (!need(CHUNK_START_DOC)) return s;
  while (i < s.chunks.size()) {
    const Chunk& c = s.chunks[i];
    if (c.type == CHUNK_END_DOC) {
      s.ended = true;
      if (++i != s.chunks.size()) s.error = "chunks after END_DOC";
      return s;
    }
    if (c.type == CHUNK_SIDE_BREAK) {
      ++s.sideBreaks;
      ++i;
      continue;
    }
    Page p;
    if (!need(CHUNK_START_PAGE)) return s;
    p.startPageSize = c.size;
    for (auto& [id, v] : c.items) {
      p.items[id] = v;
      p.itemOrder.push_back(id);
    }
    if (!need(CHUNK_JBIG_BIH)) return s;
    p.bih = s.chunks[i - 1].payload;
    while (i < s.chunks.size() && s.chunks[i].type == CHUNK_JBIG_BID) {
      p.pieceSizes.push_back(s.chunks[i].size);
      p.data.insert(p.data.end(), s.chunks[i].payload.begin(), s.chunks[i].payload.end());
      ++i;
    }
    if (!need(CHUNK_END_JBIG) || !need(CHUNK_END_PAGE)) return s;
    if (!p.data.empty() && !DecodeJbig(p.bih, p.data, &p.width, &p.height, &p.image)) {
      s.error = "page image does not decode";
      return s;
    }
    s.pages.push_back(std::move(p));
  }
  s.error = "no END_DOC";
  return s;
}

BOOL CaptureSink::Write(const BYTE* data, DWORD length, DWORD* written) {
  ++calls;
  *written = 0;
  if (refuseNext > 0) {
    --refuseNext;
    SetLastError(ERROR_PRINTQ_FULL);
    return FALSE;
  }
  if (refuseAfterBytes >= 0 && static_cast<long long>(bytes.size()) >= refuseAfterBytes) {
    SetLastError(ERROR_PRINT_CANCELLED);
    return FALSE;
  }
  if (calls == partialAtCall) {
    DWORD half = length / 2;
    bytes.insert(bytes.end(), data, data + half);
    *written = half;
    if (shortSuccess) return TRUE;
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  bytes.insert(bytes.end(), data, data + length);
  *written = length;
  return TRUE;
}

}  // namespace streamtest

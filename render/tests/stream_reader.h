// A reader of the printer stream written for the tests alone: it checks the framing and hands back
// the chunks, their items and the decoded page images.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "render/stream.h"

namespace streamtest {

struct Chunk {
  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t itemCount = 0;
  uint16_t itemBytes = 0;
  uint16_t signature = 0;
  std::vector<std::pair<uint16_t, uint32_t>> items;
  std::vector<uint8_t> payload;
};

struct Page {
  std::map<uint16_t, uint32_t> items;
  std::vector<uint16_t> itemOrder;
  uint32_t startPageSize = 0;
  std::vector<uint8_t> bih;
  std::vector<uint8_t> data;  // the BID pieces joined, padding included
  std::vector<uint32_t> pieceSizes;  // chunk sizes of the BID chunks
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> image;  // decoded bi-level image, rows of (width + 7) / 8 bytes
};

struct Stream {
  std::string error;  // empty when the stream is well formed
  std::vector<uint8_t> jobParams;
  std::vector<Chunk> chunks;
  std::vector<Page> pages;
  int sideBreaks = 0;
  bool ended = false;
};

uint32_t Be32(const uint8_t* p);
uint16_t Be16(const uint8_t* p);
// Parses chunks from offset on, without the job header.
std::vector<Chunk> ReadChunks(const std::vector<uint8_t>& bytes, size_t offset, std::string* error);
Stream ReadStream(const std::vector<uint8_t>& bytes);
// Decodes a bi-level image from its 20-byte header and data; false when the decoder refuses it.
bool DecodeJbig(const std::vector<uint8_t>& bih, const std::vector<uint8_t>& data, uint32_t* width,
                uint32_t* height, std::vector<uint8_t>* image);

// A sink that keeps every byte and can refuse or cut writes on cue.
class CaptureSink : public StreamSink {
 public:
  BOOL Write(const BYTE* data, DWORD length, DWORD* written) override;
  void Pause(DWORD milliseconds) override { pauses.push_back(milliseconds); }

  std::vector<uint8_t> bytes;
  std::vector<DWORD> pauses;
  int calls = 0;
  int refuseNext = 0;        // this many calls fail and take nothing
  int partialAtCall = -1;    // this call (counted from 1) takes half its bytes and fails
  bool shortSuccess = false; // the partial call answers TRUE instead
  long long refuseAfterBytes = -1;  // once this many bytes are held, every call fails
};

}  // namespace streamtest

// The printer simulator's stream reader on hostile bytes, fed whole and in small pieces.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/printersim/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    printersim::StreamDecoder d([](printersim::Page&) {});
    d.parse(data, size, true);
  }
  // The same bytes as a socket would deliver them, 7 at a time.
  printersim::StreamDecoder d;
  std::vector<uint8_t> pending;
  for (size_t at = 0; at < size && d.state() == printersim::StreamDecoder::State::Running; at += 7) {
    size_t n = size - at < 7 ? size - at : 7;
    pending.insert(pending.end(), data + at, data + at + n);
    size_t used = d.parse(pending.data(), pending.size(), at + n == size);
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
  }
  return 0;
}

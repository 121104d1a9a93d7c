// The printer simulator's other outside inputs: scenario lines and USB control requests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/printersim/scenario.h"
#include "tools/printersim/server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  printersim::Scenario scenario;
  std::string text(reinterpret_cast<const char*>(data), size), error;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    scenario.addLine(text.substr(start, nl - start), error);
    start = nl + 1;
  }
  printersim::PrinterConfig config;
  printersim::PrinterState printer(config);
  // Control requests back to back, each setup packet followed by its data when it has any.
  for (size_t at = 0; at + 8 <= size;) {
    std::vector<uint8_t> setup(data + at, data + at + 8);
    size_t length = (setup[0] & 0x80) ? 0 : size_t(setup[6] | setup[7] << 8);
    if (at + 8 + length > size) break;
    std::string reply = printersim::UsbControlReply(printer, setup.data(), data + at + 8);
    size_t replyLength = uint8_t(reply[2]) | uint8_t(reply[3]) << 8;
    if (reply.size() != 4 + replyLength) __builtin_trap();
    if (replyLength > size_t(setup[6] | setup[7] << 8)) __builtin_trap();
    at += 8 + length;
  }
  return 0;
}

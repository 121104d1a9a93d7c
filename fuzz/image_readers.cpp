// Feeds arbitrary bytes to vxprintfile's image readers (PNG, PBM, PGM) and its command line: nothing
// may read outside the input, crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/tools/printfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy so that any read past the end is caught.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  vxprintfile::Image img;
  std::string error;
  if (vxprintfile::ReadImage(copy.get(), size, &img, &error, 1u << 22) &&
      img.pixels.size() != static_cast<std::size_t>(img.width) * img.height * img.channels)
    __builtin_trap();
  // The same bytes as a command line, split at zero bytes.
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0) args.emplace_back();
    else args.back().push_back(static_cast<char>(data[i]));
  }
  vxprintfile::Options options;
  vxprintfile::ParseOptions(args, &options, &error);
  return 0;
}

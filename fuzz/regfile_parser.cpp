// The .reg text reader of the machine tool on arbitrary bytes.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/tools/regfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<vxmachine::RegFileKey> keys;
  vxmachine::RegFileError error;
  vxmachine::ParseRegFile(std::string_view(reinterpret_cast<const char*>(data), size), keys, error);
  return 0;
}

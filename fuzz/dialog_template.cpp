// Dialog templates from a loaded library are outside input: the reader must refuse any damage
// without reading past the bytes it was given, and a template it accepts must be one the dialog
// manager can build from.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/user/template.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so that any read past it is caught.
  std::vector<std::uint8_t> copy(data, data + size);
  auto t = plat::user::ReadDialogTemplate(copy.data(), copy.size());
  if (t) {
    for (const auto& item : t->items) {
      if (item.className.empty()) __builtin_trap();
      if (!item.creationData.empty() && item.creationData.size() < 2) __builtin_trap();
    }
  }
  return 0;
}

// The machine's group setting and SID texts of any content: parsing never fails hard, and a SID
// that parses prints back to a text that parses to the same SID.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/kernel/token_groups.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (auto groups = plat::kernel::ParseGroups(text)) {
    for (const auto& g : *groups) {
      if (g.name.empty()) std::abort();
      auto back = plat::kernel::SidFromText(plat::kernel::SidToText(g.sid));
      if (!back || !(*back == g.sid)) std::abort();
    }
  }
  if (auto sid = plat::kernel::SidFromText(text)) {
    auto back = plat::kernel::SidFromText(plat::kernel::SidToText(*sid));
    if (!back || !(*back == *sid)) std::abort();
  }
  return 0;
}

// A link control's text comes from a language library, outside input: the markup reader must
// take any text, and every link it finds must lie inside the text it shows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/user/comctl_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string markup(size / 2, u'\0');
  for (std::size_t i = 0; i < markup.size(); ++i)
    markup[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  std::u16string shown;
  std::vector<plat::user::Link> links;
  plat::user::ParseLinkMarkup(markup, shown, links);
  if (shown.size() > markup.size()) __builtin_trap();
  for (const auto& l : links)
    if (l.start > shown.size() || l.length > shown.size() - l.start) __builtin_trap();
  return 0;
}

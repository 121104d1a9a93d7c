// A page caption from a language library, any text, with any configured heading: each marker is
// replaced once, and a heading that holds the marker itself is not expanded again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/skin/PageRoutines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text, heading;
  bool second = false;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0 && !second) {
      second = true;
      continue;
    }
    (second ? heading : text) += c;
  }
  std::u16string out = ExpandHeading(text, heading);
  // Counting markers: each one of the text becomes one heading.
  auto count = [](const std::u16string& s, const std::u16string& what) {
    std::size_t n = 0;
    if (what.empty()) return n;
    for (std::size_t at = s.find(what); at != std::u16string::npos; at = s.find(what, at + what.size())) ++n;
    return n;
  };
  std::size_t markers = count(text, u"%Text%");
  if (out.size() != text.size() + markers * heading.size() - markers * 6) std::abort();
  return 0;
}

// The installer's command line, any text: it always splits, the key always fits its buffer, and
// only "-install" takes a key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/installer/InstoraStart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string line;
  for (std::size_t i = 0; i + 1 < size; i += 2) line += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  InstoraStart start;
  if (!ParseInstoraCommandLine(line.c_str(), &start)) return 0;
  std::size_t length = 0;
  while (length < kCommandLineKeyChars && start.languageKey[length]) ++length;
  if (length == kCommandLineKeyChars) std::abort();
  if (start.uninstall && (start.waitFirst || length)) std::abort();
  if (length && !start.waitFirst) std::abort();
  return 0;
}

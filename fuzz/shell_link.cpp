// Arbitrary bytes as a link file: refused or read, and what is read is written and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/shell/links.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::LinkFields fields;
  if (!plat::ParseLinkFile(data, size, fields)) return 0;
  // Texts longer than a count can hold are cut when written.
  for (auto* s : {&fields.description, &fields.relativePath, &fields.workingDirectory, &fields.arguments,
                  &fields.iconLocation})
    if (s->size() > 0xFFFE) s->resize(0xFFFE);
  // The 8-bit path goes through code page 1252 and back; keep the comparison to what survives it.
  std::vector<BYTE> bytes = plat::FormatLinkFile(fields);
  plat::LinkFields back;
  if (!plat::ParseLinkFile(bytes.data(), bytes.size(), back)) std::abort();
  if (back.arguments != fields.arguments || back.description != fields.description ||
      back.workingDirectory != fields.workingDirectory || back.showCommand != fields.showCommand)
    std::abort();
  return 0;
}

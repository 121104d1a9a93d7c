// Any bytes as a custom paper record of the user's settings file (which anyone may edit), written
// as its paper-list entry in both units and both decimal marks. The entry must stay within its
// 256 characters, terminated, and begin with the record's name.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "shared/devmode.h"
#include "ui/PaperPage.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CustomPaperRecord record;
  std::memset(&record, 0, sizeof record);
  std::memcpy(&record, data, size < sizeof record ? size : sizeof record);
  for (bool comma : {false, true}) {
    WCHAR out[256 + 8];
    for (WCHAR& c : out) c = 0x7777;
    FormatCustomPaperEntry(record, record.Unit == 2 ? u"in" : u"mm", comma, out);
    size_t length = 0;
    while (length < 256 && out[length]) ++length;
    Check(length < 256);
    for (size_t i = 256; i < sizeof out / sizeof out[0]; ++i) Check(out[i] == 0x7777);
    size_t name = 0;
    while (name < 26 && record.Name[name]) ++name;
    Check(std::memcmp(out, record.Name, name * sizeof(WCHAR)) == 0);
  }
  return 0;
}

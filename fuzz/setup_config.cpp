// Random bytes as the setup configuration: every query kind over them, with short buffers.
#include <cstddef>
#include <cstdint>

#include "setup/engine/SetupConfig.h"

namespace {
const char16_t* const kPaths[] = {
    u"/SERTUP_INFO/MODEL/Model_Info", u"SERTUP_INFO/USB/USB_Info", u"SERTUP_INFO", u"/a/b/c",
    u"/SERTUP_INFO/*", u"//*[@ID]", u"/SERTUP_INFO/[", u"", u"/SERTUP_INFO/COPYFILES/sourcefile",
};
const char16_t* const kKeys[] = {u"DRV", u"", u"English", u"1"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetupConfigDocument.reset();
  SetupConfigDocument.load_buffer(data, size, pugi::parse_default, pugi::encoding_auto);
  WCHAR small[4], large[1024];
  ConfigRowList rows;
  for (const char16_t* path : kPaths) {
    QueryConfigText(path, small, 4);
    QueryConfigText(path, large, 1024);
    QueryConfigRows(path, "ID", rows);
    QueryConfigRows(path, "", rows);
    QueryConfigAllRows(path, "type", rows);
    for (const char16_t* key : kKeys) {
      QueryConfigTextByKey(path, key, small, 4);
      QueryConfigRowsByKey(path, key, rows);
    }
  }
  return 0;
}

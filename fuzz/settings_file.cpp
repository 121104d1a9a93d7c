// Random bytes as the per-user settings file: parsed, searched and written back.
#include <cstddef>
#include <cstdint>

#include "ui/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto root = SettingsFile::Parse(data, size);
  if (!root) return 0;
  SettingsObject* ui = SettingsFile::FindChild(root.get(), u"UIParam");
  if (ui) {
    SettingsFile::FindChild(ui, u"savesetting");
    SettingsFile::RemoveChild(ui, "cursetting");
  }
  std::string bytes = SettingsFile::Serialize(*root);
  auto again = SettingsFile::Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  (void)again;
  return 0;
}

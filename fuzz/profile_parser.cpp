// Profile (INI) text of any bytes: parsing, lookups, edits and writing back never fail, and what is
// written reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/kernel/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  plat::Profile p = plat::ParseProfile(bytes);
  std::string once = plat::SerializeProfile(p);
  plat::Profile again = plat::ParseProfile(once);
  if (plat::SerializeProfile(again) != once) std::abort();

  auto names = p.SectionNames();
  for (const auto& name : names) {
    for (const auto& key : p.KeyNames(name)) (void)p.Value(name, key);
    (void)p.SectionLines(name);
  }
  std::u16string any = names.empty() ? u"S" : names.front();
  p.Set(any, u"k", u"v");
  if (p.Value(any, u"k") != std::u16string(u"v")) std::abort();
  p.DeleteKey(any, u"k");
  p.ReplaceSection(u"New", {u"a=1"});
  p.DeleteSection(any);
  (void)plat::SerializeProfile(p);
  return 0;
}

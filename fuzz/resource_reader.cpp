// Module files of any bytes: the resource reader refuses what is damaged, and what it accepts can
// be walked by every consumer (string blocks, version records) without reading outside it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/resources/reader.h"
#include "win/kernel/module.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plat::res::ResourceSet set;
  plat::res::ParseResult r = plat::res::ParseModuleBytes(data, size, set);
  if (r.error != ERROR_SUCCESS) return 0;
  volatile std::uint32_t sum = 0;
  for (const plat::res::Entry& e : set.entries) {
    for (DWORD i = 0; i < e.size; ++i) sum = sum + e.data[i];
    if (!e.type.isString && e.type.id == 16 && e.size >= 2) {
      WORD len;
      std::memcpy(&len, e.data, 2);
      if (len <= e.size) {
        LPVOID p;
        UINT n;
        VerQueryValueW(e.data, u"\\StringFileInfo\\040904b0\\FileVersion", &p, &n);
        VerQueryValueW(e.data, u"\\", &p, &n);
      }
    }
  }
  return 0;
}

// Resource scripts of any text: the compiler reports an error or writes resources, never more.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/resources/rc/rc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vxrc::Options options;
  options.allowFiles = false;
  vxrc::Result r = vxrc::CompileText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.rc", options);
  if (r.ok) vxrc::WriteBlob(std::move(r.resources));
  return 0;
}

// Any bytes as a licence file: the reader takes them as UTF-16 after FF FE or as ANSI text, and
// its text always ends inside the buffer, whatever the buffer's size.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "plat/machine.h"
#include "plat/paths.h"
#include "setup/installer/Agreement.h"

namespace {
std::filesystem::path g_machine;
void RemoveMachine() {
  std::error_code ec;
  std::filesystem::remove_all(g_machine, ec);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/vxfuzz-licence-XXXXXX";
  if (!mkdtemp(tmpl) || !plat::CreateMachine(tmpl)) abort();
  g_machine = tmpl;
  atexit(RemoveMachine);
  plat::UseMachine(tmpl);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto host = plat::HostPath(u"C:\\licence.txt");
  if (!host) abort();
  {
    std::ofstream out(*host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::size_t sizes[] = {1, 2, 7, static_cast<std::size_t>(size ? data[0] % 64 + 1 : 3), kLicenceChars};
  for (std::size_t cch : sizes) {
    std::vector<WCHAR> buffer(cch + 1, u'#');
    if (ReadTextFile(u"C:\\licence.txt", buffer.data(), cch) != 0) abort();
    std::size_t length = 0;
    while (length < cch && buffer[length]) ++length;
    if (length == cch || buffer[cch] != u'#') abort();  // no end inside, or a write past the buffer
  }
  return 0;
}

// Windows paths of any text: mapping never fails hard, and a mapped path never leaves the
// machine's drive (but for the null device).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "plat/machine.h"
#include "plat/paths.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (fs::temp_directory_path() / "vxfuzz-path-XXXXXX").string();
  if (!::mkdtemp(tmpl.data()) || !plat::CreateMachine(tmpl)) std::abort();
  plat::UseMachine(tmpl);
  static std::string root = tmpl;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(root, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string path(size / 2, u'\0');
  for (std::size_t i = 0; i + 1 < size; i += 2)
    path[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  static const fs::path machine = plat::MachineRoot().lexically_normal();
  if (auto host = plat::HostPath(path)) {
    fs::path normal = host->lexically_normal();
    auto rel = normal.lexically_relative(machine);
    bool inside = !rel.empty() && *rel.begin() != ".." && rel.string().starts_with("drive_");
    if (!inside && normal != "/dev/null") std::abort();
  }
  std::u16string z(path.c_str());  // the functions take zero-terminated names
  WCHAR buf[MAX_PATH];
  LPWSTR part = nullptr;
  (void)GetFullPathNameW(z.c_str(), MAX_PATH, buf, &part);
  (void)GetFileAttributesW(z.c_str());
  HANDLE h = CreateFileW(z.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW(z.c_str(), &fd);
  if (f != INVALID_HANDLE_VALUE) {
    while (FindNextFileW(f, &fd)) {
    }
    FindClose(f);
  }
  WCHAR out[64];
  (void)ExpandEnvironmentStringsW(z.c_str(), out, 64);
  if (plat::InstallEnvironment(path)) (void)plat::SerializeEnvironment();
  return 0;
}

#include "platform/machine/build_programs.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

namespace plat {

namespace fs = std::filesystem;

bool InstallBuildProgram(const char* program, const fs::path& target) {
  Dl_info info;
  if (!dladdr(reinterpret_cast<const void*>(&InstallBuildProgram), &info) || !info.dli_fname) return false;
  const fs::path built = fs::path(info.dli_fname).parent_path().parent_path() / "bin" / program;
  std::error_code ec;
  if (!fs::is_regular_file(built, ec)) return false;
  if (!fs::exists(target, ec) || fs::file_size(target, ec) != fs::file_size(built, ec)) {
    // A program of the machine may be running from target: it is replaced, never written over.
    fs::path tmp = target;
    tmp += ".new" + std::to_string(::getpid());
    fs::copy_file(built, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(tmp, target, ec);
  }
  return fs::is_regular_file(target, ec);
}

}  // namespace plat

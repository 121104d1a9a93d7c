#include "plat/testing.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "plat/machine.h"

namespace fs = std::filesystem;

namespace plat {

TempMachine::TempMachine() {
  std::string tmpl = (fs::temp_directory_path() / "vxmachine-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary machine");
  root_ = tmpl;
  if (!CreateMachine(root_)) throw std::runtime_error("cannot lay out a temporary machine");
  UseMachine(root_);
}

TempMachine::~TempMachine() {
  if (!std::getenv("VX_KEEP_MACHINES")) {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

fs::path BuildDir() {
  const char* dir = std::getenv("VX_BUILD_DIR");
  return dir ? fs::path(dir) : fs::current_path();
}

}  // namespace plat

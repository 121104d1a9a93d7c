// Runs the machine tool's registry commands with argument lists taken from the input (one argument
// a line) on a temporary machine.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "platform/tools/vxmachine.h"

namespace {
std::filesystem::path g_machine;
void RemoveMachine() {
  std::error_code ec;
  std::filesystem::remove_all(g_machine, ec);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/vxfuzz-vxmachine-XXXXXX";
  if (!mkdtemp(tmpl) || !plat::CreateMachine(tmpl)) abort();
  g_machine = tmpl;
  atexit(RemoveMachine);
  plat::UseMachine(tmpl);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"reg"};
  std::string cur;
  for (size_t i = 0; i < size && args.size() < 16; ++i) {
    if (data[i] == '\n') {
      args.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(cur);
  // Export and import use files wherever they are told; keep the run inside the machine.
  if (args.size() > 1) {
    std::string verb = args[1];
    for (char& c : verb) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (verb == "export" || verb == "import") return 0;
  }
  std::ostringstream out, err;
  vxmachine::Run(args, out, err);
  return 0;
}

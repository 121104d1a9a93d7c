// vxprintfile: a program of the machine that prints a file the way a Windows application does.
#include <iostream>
#include <string>
#include <vector>

#include "plat/text.h"
#include "platform/tools/printfile.h"
#include "win/base.h"

int wmain(int argc, WCHAR** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(plat::ToUtf8(argv[i]));
  vxprintfile::Options options;
  std::string error;
  if (!vxprintfile::ParseOptions(args, &options, &error)) {
    std::cerr << "ERROR: " << error << "\n" << vxprintfile::Usage();
    return 1;
  }
  return vxprintfile::Print(options, std::cerr);
}

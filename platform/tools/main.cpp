#include <iostream>
#include <string>
#include <vector>

#include "platform/tools/vxmachine.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vxmachine::Run(args, std::cout, std::cerr);
}

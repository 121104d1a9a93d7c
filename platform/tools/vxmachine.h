// The machine tool: looks at and changes a simulated machine from the host's command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vxmachine {

// Runs one command line (without the program name); returns the exit code. Output goes to out,
// messages about failures to err.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vxmachine

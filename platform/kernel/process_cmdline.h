// Splitting a Windows command line (CommandLineToArgvW's rules), shared with its fuzz target.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat::kernel {

// The arguments of a command line; the first is the program. An empty line gives one empty
// argument (CommandLineToArgvW puts the program's path there).
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

}  // namespace plat::kernel

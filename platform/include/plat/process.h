// The running simulated process: what its parent handed over, and how a test starts one.
#pragma once

#include <string>

namespace plat {

// The Windows path of the running program as CreateProcess started it ("C:\Program Files\...\x.exe").
// A process that was not started through the platform (a test program) gets the Windows path of its
// host file when that lies inside the machine, else "C:\Windows\System32\<file name>".
std::u16string ProcessImagePath();

}  // namespace plat

// Requests to end the session (ExitWindowsEx) on the simulated machine, for tests and tools.
#pragma once

namespace plat {

// Takes the machine's last request: true with its EWX_ flags when there was one (it is then gone).
bool TakeShutdownRequest(unsigned* flags);

}  // namespace plat

// The running simulated process: what its parent handed over, and how a test starts one.
#pragma once

#include <string>

namespace plat {

// The Windows path of the running program as CreateProcess started it ("C:\Program Files\...\x.exe").
// A process that was not started through the platform (a test program) gets the Windows path of its
// host file when that lies inside the machine, else "C:\Windows\System32\<file name>".
std::u16string ProcessImagePath();

// Program start-up, called by the main() of the vxplatform_main library before the program's entry
// point: installs the environment, current directory and inherited handles (under their values)
// that the parent passed, enters the process in the machine's process table and waits while the
// parent keeps the process suspended.
void StartProgram();

// Whether this process runs as the spooler's system account (session 0) rather than as the
// logged-on user (the user's session). A child started with CreateProcess runs as its parent;
// one started with CreateProcessAsUser as the token's user. A process not started through the
// platform reads the machine setting "account.system" once per machine it runs on: a
// ';'-separated list of program file names (case-insensitive, e.g.
// "spoolsv.exe;platform_process_tests") that run as the system account, or "*" for every
// program. SetRunsAsSystem changes it for this process (and its children).
bool RunsAsSystem();
void SetRunsAsSystem(bool system);

// The logged-on user's desktop shell (C:\Windows\explorer.exe with its taskbar window): services
// that start programs in the user's session take its token, as on Windows. Start waits until the
// taskbar exists (true at once when it runs already); End closes it and waits for the program.
bool StartDesktopShell();
bool EndDesktopShell();

}  // namespace plat

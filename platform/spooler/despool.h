// The machine's spooler process: it sends finished jobs to their ports (see README.md).
// Internal to platform/spooler.
#pragma once

#include "win/base.h"

namespace plat::spool {

// Sends the next job that is ready, if any; answers whether there was one.
bool DespoolOne();
// The spooler process's loop: one per machine (a second one ends at once); it ends after
// idleMilliseconds (simulated) without work.
int RunSpooler(DWORD idleMilliseconds);
// Tells the machine's spooler process that there is work, starting it when none runs. The machine
// setting "spooler.despool" = 0 leaves jobs in their queues.
void WakeSpooler();
// Starts the spooler process unless one runs; its process handle (the caller closes it), or NULL.
HANDLE StartSpoolerProcess();

}  // namespace plat::spool

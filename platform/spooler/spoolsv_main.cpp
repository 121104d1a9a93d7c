// The machine's spooler process, started on demand by the first finished job.
#include "platform/spooler/despool.h"
#include "win/base.h"

int wmain(int, WCHAR**) { return plat::spool::RunSpooler(2000); }

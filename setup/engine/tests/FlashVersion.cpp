// Registered Flash controls of the version tests: only their version records matter.
#include "win/base.h"

VX_EXPORT int FlashVersionLibrary() { return 1; }

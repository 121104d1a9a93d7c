// A resource-only library of the class library's tests: it has no code of its own.
#include "win/base.h"

VX_EXPORT int MfcTestResourceLibrary() { return 1; }

// A resource-only language library of the setup-engine tests.
#include "win/base.h"

VX_EXPORT int SetupStringsLanguageLibrary() { return 1; }

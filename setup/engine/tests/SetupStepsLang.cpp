// The language library of the install steps' tests (strings only).
#include "win/base.h"

VX_EXPORT int SetupStepsLanguageLibrary() { return 1; }

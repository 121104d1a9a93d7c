// Modules (LoadLibrary, GetProcAddress...), resources and version records.
#pragma once

#include "win/base.h"


// The process's table of modules, shared by the module, resource and version functions.
#pragma once

#include "platform/resources/reader.h"
#include "win/base.h"

namespace plat::mod {

// The resources of module h (NULL: the program), read on first use and kept while the module is
// loaded. nullptr with SetLastError: ERROR_MOD_NOT_FOUND for an unknown handle,
// ERROR_RESOURCE_DATA_NOT_FOUND when the module has no resources, ERROR_BAD_EXE_FORMAT when its
// resource section is damaged.
const res::ResourceSet* ResourcesOf(HMODULE h);

}  // namespace plat::mod

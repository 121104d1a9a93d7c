// What the base area knows of VirtualAlloc's regions, for VirtualQuery (which also knows views).
#pragma once

#include "win/base.h"

namespace plat::base {

// The run of pages from the address's page that share its state and protection; false when the
// address lies in no region.
bool QueryRegion(const void* address, MEMORY_BASIC_INFORMATION* info);

}  // namespace plat::base

// The kernel area: files and folders, profiles, time, processes, threads and synchronisation,
// pipes and mappings, modules and resources.
#pragma once

#include "win/base.h"
#include "win/kernel/files.h"
#include "win/kernel/process.h"
#include "win/kernel/module.h"
#include "win/kernel/sysinfo.h"

// What the module test libraries tell the module tests: each entry-point call, as "<lib>:<event>".
#pragma once

#include "win/base.h"

extern "C" __attribute__((visibility("default"))) void ModuleTestRecord(const char* lib, DWORD reason, HINSTANCE instance);

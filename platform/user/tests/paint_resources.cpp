// A resource-only library for the painting and resource tests: its resources come from
// paint_resources.rc.
#include "win/kernel/module.h"

VX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

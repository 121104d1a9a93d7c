// A resource-only library for the user-interface tests: its dialogs come from uitest_dialogs.rc.
#include "win/kernel/module.h"

VX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// A library whose entry point (under its other name) refuses to be loaded.
#include "platform/kernel/tests/moduletest_events.h"
#include "win/kernel/module.h"

VX_EXPORT BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID) {
  ModuleTestRecord("refuse", reason, instance);
  return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}

VX_EXPORT int NeverReached() { return 1; }

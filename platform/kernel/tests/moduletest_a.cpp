// A library whose entry point accepts every call and that exports two functions.
#include "platform/kernel/tests/moduletest_events.h"
#include "win/kernel/module.h"

namespace {
HINSTANCE g_instance = nullptr;
}

VX_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_instance = instance;
  ModuleTestRecord("a", reason, instance);
  return TRUE;
}

VX_EXPORT int AddNumbers(int x, int y) { return x + y; }

// The library's own view of itself: the instance its entry point was given, and its strings.
VX_EXPORT HINSTANCE OwnInstance() { return g_instance; }

VX_EXPORT int OwnString(UINT id, LPWSTR buffer, int size) { return LoadStringW(g_instance, id, buffer, size); }

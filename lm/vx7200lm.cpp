// The exports of vx7200lm.dll.
#include "lm/v7150lm.h"
#include "lm/zlms.h"

VX_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
VX_EXPORT LPMONITOREX WINAPI InitializePrintMonitor(LPWSTR pRegistryRoot);
VX_EXPORT BOOL WINAPI InitializeMonitorEx(LPWSTR pRegistryRoot, LPMONITOR pMonitor);

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // Without the spooler in the process there is nothing to monitor: the load fails.
  if (reason == DLL_PROCESS_ATTACH) return zlmDetectPlatform();
  return TRUE;
}

LPMONITOREX WINAPI InitializePrintMonitor(LPWSTR pRegistryRoot) {
  LPMONITOREX table = zlmInitializePrintMonitor(pRegistryRoot);
  if (table != nullptr) lmGetConfig(0, zlmsSetConfig);
  return table;
}

BOOL WINAPI InitializeMonitorEx(LPWSTR pRegistryRoot, LPMONITOR pMonitor) {
  // The caller's table has the Windows 9x layout, which is smaller than ours.
  if (!zlmInitializeMonitorEx(pRegistryRoot, reinterpret_cast<MONITOR9X*>(pMonitor))) return FALSE;
  lmGetConfig(0, zlmsSetConfig);
  return TRUE;
}

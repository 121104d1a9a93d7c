// vxtcpmon.dll: the maker's TCP/IP port monitor, loaded by the spooler.
#include "outside/vxtcpmon/TcpMon.h"

VX_EXPORT LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pMonitorInit, PHANDLE phMonitor) {
  if (!phMonitor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE monitor = vxtcpmon::CreateMonitor(pMonitorInit);
  if (!monitor) return nullptr;
  *phMonitor = monitor;
  return vxtcpmon::MonitorTable();
}

// The maker's TCP/IP port monitor "Varnex TCP MON": its port table in the monitor's registry key
// (Ports\<port>, one value per setting), the seven Xcv commands of the port wizard and the
// installer ("MonitorUI" names the wizard's library for the spooler), and raw TCP printing with
// Winsock. Only raw TCP ports print; an LPR port's StartDocPort fails with ERROR_NOT_SUPPORTED.
#pragma once

#include "win/base.h"
#include "win/spooler.h"

namespace vxtcpmon {

inline constexpr const WCHAR* kMonitorName = u"Varnex TCP MON";
// What ReadPort waits for an answer of the printer unless SetPortTimeOuts says otherwise.
inline constexpr DWORD kDefaultReadTimeoutMs = 5000;

// The monitor's table; InitializePrintMonitor2 hands it out with a monitor handle made of init.
LPMONITOR2 MonitorTable();
HANDLE CreateMonitor(PMONITORINIT init);

}  // namespace vxtcpmon

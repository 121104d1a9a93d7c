// The port monitors of the spooler: the built-in ones ("Local Port", "USB Monitor", "Standard
// TCP/IP Port") and the monitor libraries that AddMonitor installed, loaded once per process and
// kept. Internal to platform/spooler.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/base.h"
#include "win/spooler.h"

namespace plat::spool {

inline constexpr const char16_t* kLocalMonitorName = u"Local Port";
inline constexpr const char16_t* kUsbMonitorName = u"USB Monitor";
inline constexpr const char16_t* kTcpMonitorName = u"Standard TCP/IP Port";

// One monitor as this process holds it. A monitor of the newer kind answers through table with its
// hMonitor; one of the older kind (a language monitor, or a port monitor with InitializePrintMonitor)
// keeps its MONITOR in legacy, and table carries its port-level members only.
struct MonitorHost {
  std::u16string name;
  std::u16string dll;
  MONITOR2 table{};
  HANDLE hMonitor = nullptr;
  std::optional<MONITOR> legacy;
  bool builtIn = false;
};

// The monitor of that name (built in, or loaded from its library); nullptr with the last error.
std::shared_ptr<MonitorHost> FindMonitor(std::u16string_view name);
bool IsBuiltInMonitor(std::u16string_view name);
// Forgets (and shuts down) a loaded monitor of this process; DeleteMonitor's last step.
void UnloadMonitor(std::u16string_view name);

// A port as EnumPorts level 2 lists it, with the monitor that holds it.
struct PortEntry {
  std::u16string name, monitorName, description, owner;
  DWORD type = PORT_TYPE_WRITE;
};
// Every port of every port monitor (the monitors are asked outside any spooler lock).
std::vector<PortEntry> AllMonitorPorts();
// The ports of the monitors whose ports the database does not hold (USB endpoints present, the
// loaded monitors' own ports), for the port checks of AddPrinter and SetPrinter.
std::vector<std::u16string> ForeignPortNames();
// The monitor that holds the port; nullptr with ERROR_UNKNOWN_PORT.
std::shared_ptr<MonitorHost> MonitorForPort(std::u16string_view port);

// Port tables whose OpenPort opens any port of the machine through the monitor that holds it, with
// the faults a test set for the port applied. The despooler sends through them and hands them to
// a language monitor.
MONITOR PortRouter();
MONITOR2 PortRouter2();

// The built-in monitors' tables.
MONITOR2 LocalMonitor2();
MONITOR2 UsbMonitor2();
MONITOR2 TcpMonitor2();

// The Standard TCP/IP monitor's ports (rows of the database) and the USB endpoints present.
std::vector<PortEntry> UsbPorts();
bool UsbPortPresent(std::u16string_view name);

// Faults a test set for a port or a monitor's Xcv commands (testing.h).
struct PortFaults {
  DWORD refuseWrite = 0, shortWrite = 0, failRead = 0;
  bool stall = false;
};
PortFaults ReadPortFaults(std::u16string_view port);
// The status a test chose for the command on the monitor, 0 when none.
DWORD XcvFault(std::u16string_view monitor, std::u16string_view command);

}  // namespace plat::spool

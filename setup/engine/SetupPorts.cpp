// TCP/IP ports of the network queues: on the maker's monitor through its Xcv commands, or on the
// Standard TCP/IP Port monitor through that monitor's own.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupNetwork.h"
#include "setup/engine/SetupText.h"
#include "win/kernel.h"
#include "win/spooler.h"
#include "win/user.h"

namespace {

constexpr const char16_t* kStandardXcv = u",XcvMonitor Standard TCP/IP Port";
constexpr size_t kPortTableRows = 256;

std::u16string Narrowed(const char* text) { return std::u16string(text, text + std::strlen(text)); }

std::u16string Numbered(std::u16string_view base, int n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "_%d", n);
  std::u16string name = std::u16string(base) + Narrowed(digits);
  if (name.size() > MAX_PORTNAME_LEN - 1) name.resize(MAX_PORTNAME_LEN - 1);
  return name;
}

HANDLE OpenXcv(std::u16string name) {
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE xcv = nullptr;
  return OpenPrinterW(name.data(), &xcv, &defaults) ? xcv : nullptr;
}

// The record of a raw port on 9100 of address; the community, SNMP and device index as given.
PORT_DATA_1 PortRecord(std::u16string_view portName, LPCWSTR address, LPCWSTR community, DWORD snmp) {
  PORT_DATA_1 data{};
  CopyCut(portName, data.sztPortName, MAX_PORTNAME_LEN);
  data.dwVersion = 1;
  data.dwProtocol = PROTOCOL_RAWTCP_TYPE;
  data.cbSize = sizeof(PORT_DATA_1);
  CopyCut(address, data.sztHostAddress, MAX_NETWORKNAME_LEN);
  CopyCut(community, data.sztSNMPCommunity, MAX_SNMP_COMMUNITY_STR_LEN);
  CopyCut(address, data.sztIPAddress, MAX_IPADDR_STR_LEN);
  data.dwPortNumber = 9100;
  data.dwSNMPEnabled = snmp;
  data.dwSNMPDevIndex = snmp;
  return data;
}

DELETE_PORT_DATA_1 DeleteRecord(std::u16string_view portName) {
  DELETE_PORT_DATA_1 data{};
  CopyCut(portName, data.psztPortName, MAX_PORTNAME_LEN);
  data.dwVersion = 1;
  return data;
}

struct XcvAnswer {
  BOOL called;
  DWORD status;
};

XcvAnswer Xcv(HANDLE xcv, LPCWSTR command, void* in, DWORD cbIn, DWORD cbOut) {
  BYTE out[100] = {};
  DWORD needed = 0, status = 0;
  BOOL called = XcvDataW(xcv, command, static_cast<PBYTE>(in), cbIn, cbOut ? out : nullptr, cbOut, &needed, &status);
  return {called, status};
}

// "DeletePort" and then "AddPort" of the record's name on the Standard TCP/IP Port monitor.
XcvAnswer ReplaceStandardPort(HANDLE xcv, PORT_DATA_1& port, DELETE_PORT_DATA_1& remove) {
  Xcv(xcv, u"DeletePort", &remove, sizeof remove, 100);
  Sleep(200);
  return Xcv(xcv, u"AddPort", &port, sizeof port, 100);
}

}  // namespace

std::u16string NextPortName(LPCWSTR prefix) {
  std::u16string_view wanted = prefix ? prefix : u"";
  DWORD needed = 0, count = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  Sleep(200);
  std::vector<BYTE> buffer(needed ? needed : 1);
  if (!EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count)) return {};
  Sleep(200);
  std::vector<std::u16string> names;
  const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    if (!ports[i].pMonitorName || std::u16string_view(ports[i].pMonitorName) != u"TCPMON.DLL") continue;
    if (names.size() == kPortTableRows) {
      MessageBoxW(nullptr, u"Find Net Port Error", nullptr, MB_OK);
      return {};
    }
    std::u16string name = ports[i].pPortName ? ports[i].pPortName : u"";
    if (name.size() > 255) name.resize(255);
    names.push_back(std::move(name));
  }
  int n = 1;
  bool found = false;
  for (const std::u16string& name : names) {
    if (name.size() <= wanted.size() || name.find(wanted) == std::u16string::npos) continue;
    int number = 0;
    for (char16_t c : std::u16string_view(name).substr(name.size() >= 3 ? name.size() - 3 : 0)) {
      if (c < u'0' || c > u'9') break;
      number = number * 10 + (c - u'0');
    }
    if (number > n) n = number;
    found = true;
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%.3d", found ? n + 1 : 1);
  return std::u16string(wanted) + Narrowed(digits);
}

void AddChosenStandardPort(LPCWSTR portName, LPCWSTR address) {
  std::u16string_view name = portName ? portName : u"";
  DELETE_PORT_DATA_1 remove = DeleteRecord(name);
  PORT_DATA_1 port = PortRecord(name, address, u"", 0);
  HANDLE xcv = OpenXcv(kStandardXcv);
  if (!xcv) return;  // the queue is still added on the record's port name
  ReplaceStandardPort(xcv, port, remove);
  ClosePrinter(xcv);
}

BOOL XcvAddAndConfigurePort(LPCWSTR xcvName, PORT_DATA_1& portData, CONFIG_EX_DATA_1* configEx) {
  HANDLE xcv = OpenXcv(xcvName ? xcvName : u"");
  if (!xcv) return FALSE;
  const std::u16string base = portData.sztPortName;
  BOOL result = FALSE;
  for (int n = 1; n <= 99; ++n) {
    std::u16string candidate = Numbered(base, n);
    XcvAnswer added = Xcv(xcv, u"AddPort", candidate.data(), static_cast<DWORD>((candidate.size() + 1) * 2), 0);
    if (!added.called) break;
    if (added.status == ERROR_ALREADY_EXISTS) continue;
    if (added.status != ERROR_SUCCESS) {
      result = TRUE;
      break;
    }
    CopyCut(candidate, portData.sztPortName, MAX_PORTNAME_LEN);
    XcvAnswer configured = Xcv(xcv, u"ConfigurePort", &portData, sizeof portData, 4);
    if (configured.called && configEx) {
      CopyCut(candidate, configEx->sztPortName, CONFIG_EX_PORTNAME_LEN);
      Xcv(xcv, u"SetConfigExData", configEx, sizeof *configEx, 4);
    }
    break;
  }
  ClosePrinter(xcv);
  return result;
}

BOOL AddOwnMonitorPort(LPCWSTR address, LPCWSTR monitorName, LPCWSTR monitorDll, LPWSTR portName) {
  LPCWSTR host = address ? address : u"";
  WCHAR xcvName[100];
  CopyCut(u",XcvMonitor " + std::u16string(monitorName ? monitorName : u""), xcvName, 100);
  std::u16string name = monitorName ? monitorName : u"", dll = monitorDll ? monitorDll : u"";
  MONITOR_INFO_2W monitor{name.data(), nullptr, dll.data()};
  if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)) &&
      GetLastError() != ERROR_PRINT_MONITOR_ALREADY_INSTALLED)
    return FALSE;
  CopyCut(u"IPP_" + std::u16string(host), portName, 256);
  PORT_DATA_1 port = PortRecord(portName, host, u"mosaic", 1);
  CONFIG_EX_DATA_1 config{};
  CopyCut(port.sztPortName, config.sztPortName, CONFIG_EX_PORTNAME_LEN);
  config.dwVersion = CONFIG_EX_DATA_1_VERSION;
  config.cbSize = sizeof config;
  CopyCut(host, config.sztAddress, CONFIG_EX_ADDRESS_LEN);
  config.dwIPv6 = IsIPv6Address(port.sztHostAddress) ? 1 : 0;
  BOOL failed = XcvAddAndConfigurePort(xcvName, port, &config);
  CopyCut(port.sztPortName, portName, 256);
  return !failed;
}

void AddStandardTcpIpPort(LPCWSTR address, LPWSTR portName) {
  LPCWSTR host = address ? address : u"";
  PORT_DATA_1 port = PortRecord(u"", host, u"", 0);
  DELETE_PORT_DATA_1 remove = DeleteRecord(u"");
  for (int n = 1; n <= 99; ++n) {
    CopyCut(u"IPP_" + std::u16string(host), portName, 256);
    std::u16string numbered = Numbered(portName, n);
    CopyCut(numbered, port.sztPortName, MAX_PORTNAME_LEN);
    CopyCut(numbered, remove.psztPortName, MAX_PORTNAME_LEN);
    HANDLE xcv = OpenXcv(kStandardXcv);
    if (!xcv) continue;
    XcvAnswer added = ReplaceStandardPort(xcv, port, remove);
    ClosePrinter(xcv);
    if (!added.called) return;
    if (added.status == ERROR_SUCCESS) {
      CopyCut(numbered, portName, 256);
      return;
    }
    if (added.status != ERROR_ALREADY_EXISTS) return;
  }
}

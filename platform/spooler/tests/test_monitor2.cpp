// A port monitor of the newer kind for the tests: it keeps its ports as keys below the registry key
// the spooler gives it (through the MONITORREG functions only), writes each job of a port into
// C:\mon2\<port>.out, and answers "AddPort", "DeletePort" and "PortExists" on its Xcv channel.
#include <cstring>
#include <string>
#include <vector>

#include "win/kernel.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace {

struct Monitor {
  HANDLE root = nullptr;
  PMONITORREG reg = nullptr;
  HANDLE spooler = nullptr;
};
Monitor g_monitor;

struct Port {
  std::u16string name;
  HANDLE file = INVALID_HANDLE_VALUE;
};

struct Xcv {
  DWORD access = 0;
};

bool PortKnown(const std::u16string& name) {
  HANDLE key = nullptr;
  std::u16string path = u"Ports\\" + name;
  if (g_monitor.reg->fpOpenKey(g_monitor.root, path.c_str(), KEY_READ, &key, g_monitor.spooler) != ERROR_SUCCESS)
    return false;
  g_monitor.reg->fpCloseKey(key, g_monitor.spooler);
  return true;
}

std::u16string NameFrom(PBYTE in, DWORD cb) {
  if (!in || cb < 2) return {};
  std::u16string s(reinterpret_cast<const char16_t*>(in), cb / 2);
  return s.substr(0, s.find(u'\0'));
}

BOOL WINAPI EnumPorts(HANDLE hMonitor, LPWSTR, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                      LPDWORD pcReturned) {
  if (hMonitor != &g_monitor || (Level != 1 && Level != 2)) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  HANDLE ports = nullptr;
  std::vector<std::u16string> names;
  if (g_monitor.reg->fpOpenKey(g_monitor.root, u"Ports", KEY_READ, &ports, g_monitor.spooler) == ERROR_SUCCESS) {
    for (DWORD i = 0;; ++i) {
      WCHAR name[64];
      DWORD cch = 64;
      if (g_monitor.reg->fpEnumKey(ports, i, name, &cch, nullptr, g_monitor.spooler) != ERROR_SUCCESS) break;
      names.emplace_back(name, cch);
    }
    g_monitor.reg->fpCloseKey(ports, g_monitor.spooler);
  }
  const std::u16string monitorName = u"Test Monitor2", description = u"Test port";
  std::size_t fixed = Level == 2 ? sizeof(PORT_INFO_2W) : sizeof(PORT_INFO_1W);
  std::size_t need = fixed * names.size();
  for (const auto& n : names)
    need += (n.size() + 1) * 2 + (Level == 2 ? (monitorName.size() + description.size() + 2) * 2 : 0);
  *pcbNeeded = static_cast<DWORD>(need);
  *pcReturned = 0;
  if (cbBuf < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  BYTE* strings = pPorts + fixed * names.size();
  auto put = [&](const std::u16string& s) {
    auto* p = reinterpret_cast<LPWSTR>(strings);
    std::memcpy(p, s.c_str(), (s.size() + 1) * 2);
    strings += (s.size() + 1) * 2;
    return p;
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (Level == 2) {
      PORT_INFO_2W info{put(names[i]), put(monitorName), put(description), PORT_TYPE_WRITE, 0};
      std::memcpy(pPorts + i * fixed, &info, sizeof info);
    } else {
      PORT_INFO_1W info{put(names[i])};
      std::memcpy(pPorts + i * fixed, &info, sizeof info);
    }
  }
  *pcReturned = static_cast<DWORD>(names.size());
  return TRUE;
}

BOOL WINAPI OpenPort(HANDLE, LPWSTR pName, PHANDLE pHandle) {
  if (!pName || !PortKnown(pName)) {
    SetLastError(ERROR_UNKNOWN_PORT);
    return FALSE;
  }
  *pHandle = new Port{pName};
  return TRUE;
}

BOOL WINAPI StartDocPort(HANDLE hPort, LPWSTR, DWORD, DWORD, LPBYTE) {
  auto* port = static_cast<Port*>(hPort);
  CreateDirectoryW(u"C:\\mon2", nullptr);
  std::u16string path = u"C:\\mon2\\" + port->name + u".out";
  port->file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return port->file != INVALID_HANDLE_VALUE;
}

BOOL WINAPI WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  auto* port = static_cast<Port*>(hPort);
  return WriteFile(port->file, pBuffer, cbBuf, pcbWritten, nullptr);
}

BOOL WINAPI ReadPort(HANDLE, LPBYTE, DWORD, LPDWORD pcbRead) {
  *pcbRead = 0;
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL WINAPI EndDocPort(HANDLE hPort) {
  auto* port = static_cast<Port*>(hPort);
  if (port->file != INVALID_HANDLE_VALUE) CloseHandle(port->file);
  port->file = INVALID_HANDLE_VALUE;
  return TRUE;
}

BOOL WINAPI ClosePort(HANDLE hPort) {
  EndDocPort(hPort);
  delete static_cast<Port*>(hPort);
  return TRUE;
}

BOOL WINAPI XcvOpenPort(HANDLE hMonitor, LPCWSTR, DWORD GrantedAccess, PHANDLE phXcv) {
  if (hMonitor != &g_monitor) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *phXcv = new Xcv{GrantedAccess};
  return TRUE;
}

DWORD WINAPI XcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                         DWORD cbOutputData, PDWORD pcbOutputNeeded) {
  auto* xcv = static_cast<Xcv*>(hXcv);
  std::u16string command = pszDataName, name = NameFrom(pInputData, cbInputData);
  if (name.empty()) return ERROR_INVALID_PARAMETER;
  if (command == u"PortExists") {
    *pcbOutputNeeded = 4;
    if (cbOutputData < 4) return ERROR_INSUFFICIENT_BUFFER;
    DWORD exists = PortKnown(name) ? 1 : 0;
    std::memcpy(pOutputData, &exists, 4);
    return ERROR_SUCCESS;
  }
  if (!(xcv->access & SERVER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
  std::u16string path = u"Ports\\" + name;
  if (command == u"AddPort") {
    if (PortKnown(name)) return ERROR_ALREADY_EXISTS;
    HANDLE key = nullptr;
    LONG rc = g_monitor.reg->fpCreateKey(g_monitor.root, path.c_str(), 0, KEY_ALL_ACCESS, nullptr, &key, nullptr,
                                         g_monitor.spooler);
    if (rc == ERROR_SUCCESS) g_monitor.reg->fpCloseKey(key, g_monitor.spooler);
    return static_cast<DWORD>(rc);
  }
  if (command == u"DeletePort") {
    if (!PortKnown(name)) return ERROR_UNKNOWN_PORT;
    return static_cast<DWORD>(g_monitor.reg->fpDeleteKey(g_monitor.root, path.c_str(), g_monitor.spooler));
  }
  return ERROR_INVALID_FUNCTION;
}

BOOL WINAPI XcvClosePort(HANDLE hXcv) {
  delete static_cast<Xcv*>(hXcv);
  return TRUE;
}

void WINAPI Shutdown(HANDLE) {}

MONITOR2 g_table = [] {
  MONITOR2 m{};
  // A table of the Windows 2000 size: the members after pfnShutdown are not there.
  m.cbSize = MONITOR2_SIZE_WIN2K;
  m.pfnEnumPorts = EnumPorts;
  m.pfnOpenPort = OpenPort;
  m.pfnStartDocPort = StartDocPort;
  m.pfnWritePort = WritePort;
  m.pfnReadPort = ReadPort;
  m.pfnEndDocPort = EndDocPort;
  m.pfnClosePort = ClosePort;
  m.pfnXcvOpenPort = XcvOpenPort;
  m.pfnXcvDataPort = XcvDataPort;
  m.pfnXcvClosePort = XcvClosePort;
  m.pfnShutdown = Shutdown;
  return m;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pMonitorInit,
                                                                                          PHANDLE phMonitor) {
  if (!pMonitorInit || pMonitorInit->cbSize < sizeof(MONITORINIT) || !pMonitorInit->pMonitorReg || !phMonitor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  g_monitor.root = pMonitorInit->hckRegistryRoot;
  g_monitor.reg = pMonitorInit->pMonitorReg;
  g_monitor.spooler = pMonitorInit->hSpooler;
  *phMonitor = &g_monitor;
  return &g_table;
}

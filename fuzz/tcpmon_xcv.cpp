// Drives the maker's TCP/IP port monitor's configuration channel with command names, input
// buffers and output sizes from the input, on channels of the monitor and of its ports.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "outside/vxtcpmon/TcpMon.h"
#include "plat/machine.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace {

HKEY Key(HANDLE h) { return reinterpret_cast<HKEY>(h); }
LONG WINAPI Create(HANDLE k, LPCWSTR sub, DWORD opt, DWORD sam, PSECURITY_ATTRIBUTES sa, HANDLE* out, PDWORD disp,
                   HANDLE) {
  HKEY h = nullptr;
  LONG rc = RegCreateKeyExW(Key(k), sub, 0, nullptr, opt, sam, sa, &h, disp);
  *out = h;
  return rc;
}
LONG WINAPI Open(HANDLE k, LPCWSTR sub, DWORD sam, HANDLE* out, HANDLE) {
  HKEY h = nullptr;
  LONG rc = RegOpenKeyExW(Key(k), sub, 0, sam, &h);
  *out = h;
  return rc;
}
LONG WINAPI Close(HANDLE k, HANDLE) { return RegCloseKey(Key(k)); }
LONG WINAPI Delete(HANDLE k, LPCWSTR sub, HANDLE) { return RegDeleteKeyW(Key(k), sub); }
LONG WINAPI EnumKey(HANDLE k, DWORD i, LPWSTR name, PDWORD cch, PFILETIME t, HANDLE) {
  return RegEnumKeyExW(Key(k), i, name, cch, nullptr, nullptr, nullptr, t);
}
LONG WINAPI QueryInfo(HANDLE, PDWORD, PDWORD, PDWORD, PDWORD, PDWORD, PDWORD, PFILETIME, HANDLE) {
  return ERROR_NOT_SUPPORTED;
}
LONG WINAPI SetValue(HANDLE k, LPCWSTR v, DWORD type, const BYTE* data, DWORD cb, HANDLE) {
  return RegSetValueExW(Key(k), v, 0, type, data, cb);
}
LONG WINAPI DeleteValue(HANDLE k, LPCWSTR v, HANDLE) { return RegDeleteValueW(Key(k), v); }
LONG WINAPI EnumValue(HANDLE, DWORD, LPWSTR, PDWORD, PDWORD, PBYTE, PDWORD, HANDLE) { return ERROR_NO_MORE_ITEMS; }
LONG WINAPI QueryValue(HANDLE k, LPCWSTR v, PDWORD type, PBYTE data, PDWORD cb, HANDLE) {
  return RegQueryValueExW(Key(k), v, nullptr, type, data, cb);
}
MONITORREG g_reg = {sizeof(MONITORREG), Create, Open, Close, Delete, EnumKey, QueryInfo,
                    SetValue,           DeleteValue, EnumValue, QueryValue};

HANDLE g_monitor = nullptr;
LPMONITOR2 g_table = nullptr;

const char16_t* const kCommands[] = {u"PortExists",    u"AddPort",        u"DeletePort",     u"ConfigurePort",
                                     u"GetConfigInfo", u"GetConfigExData", u"SetConfigExData"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/vxfuzz-tcpmon-XXXXXX";
  if (!mkdtemp(tmpl) || !plat::CreateMachine(tmpl)) abort();
  plat::UseMachine(tmpl);
  HKEY root = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Varnex TCP MON", 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr) != ERROR_SUCCESS)
    abort();
  static char spooler;
  MONITORINIT init{sizeof(MONITORINIT), &spooler, root, &g_reg, TRUE, nullptr};
  g_monitor = vxtcpmon::CreateMonitor(&init);
  g_table = vxtcpmon::MonitorTable();
  if (!g_monitor) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint8_t which = data[0], object = data[1];
  DWORD cbOut = data[2] * 8u;
  DWORD access = (data[3] & 1) ? SERVER_ACCESS_ADMINISTER : 0;
  data += 4;
  size -= 4;
  std::u16string command;
  if (which < 7 * 32) {
    command = kCommands[which % 7];
  } else {
    size_t n = std::min<size_t>(size, which % 16);
    for (size_t i = 0; i < n; ++i) command.push_back(static_cast<char16_t>(data[i] ? data[i] : '_'));
    data += n;
    size -= n;
  }
  // A channel of the monitor, or of a port named by the input's first bytes.
  std::u16string port;
  if (object & 1) {
    size_t n = std::min<size_t>(size, object >> 3);
    for (size_t i = 0; i < n; ++i) port.push_back(static_cast<char16_t>(data[i] ? data[i] : 'P'));
  }
  HANDLE xcv = nullptr;
  if (!g_table->pfnXcvOpenPort(g_monitor, port.empty() ? nullptr : port.c_str(), access, &xcv)) return 0;
  std::vector<BYTE> in(data, data + size), out(cbOut);
  DWORD needed = 0;
  g_table->pfnXcvDataPort(xcv, command.c_str(), in.empty() ? nullptr : in.data(), static_cast<DWORD>(in.size()),
                          out.empty() ? nullptr : out.data(), cbOut, &needed);
  if (needed > cbOut && needed > 964) abort();  // no command asks for more than its record
  g_table->pfnXcvClosePort(xcv);
  return 0;
}

// The maker's TCP/IP port monitor.
#include "outside/vxtcpmon/TcpMon.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shared/PortRecords.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/winsock.h"

namespace vxtcpmon {
namespace {

constexpr const WCHAR* kPortsKey = u"Ports";
// The longest name without its terminator, which the record's array also has to hold.
constexpr DWORD kPortNameMax = MAX_PORTNAME_LEN - 1;

// One instance per CreateMonitor call, deleted by Shutdown. Ports and Xcv channels keep a plain
// pointer to it, so they must be closed first. The mutex guards openPorts and keeps each check of
// the port table together with the change that follows it.
struct Monitor {
  HANDLE spooler = nullptr;
  HANDLE root = nullptr;
  PMONITORREG reg = nullptr;
  bool winsock = false;
  std::mutex mutex;
  // DeletePort refuses a port while its count is above zero. Entries stay in the map at 0 after
  // the last close.
  std::map<std::u16string, int> openPorts;  // upper-case name -> open port handles
};

struct Xcv {
  Monitor* monitor;
  std::u16string port;  // empty: the monitor's own channel
  // The rights granted when the channel was opened; Administers tests them for every command that
  // changes a port.
  DWORD access;
};

// Created by OpenPort and deleted by ClosePort. The socket is connected only from a successful
// StartDocPort until the document ends, the port closes or another document starts.
struct Port {
  Monitor* monitor;
  std::u16string name;
  SOCKET socket = INVALID_SOCKET;
  DWORD readTimeout = kDefaultReadTimeoutMs;
};

// Folds only a to z, so "Lab_1" becomes "LAB_1" and an accented letter stays as it is. Each access
// to openPorts must go through this, or one port would be counted under two spellings.
std::u16string Upper(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return out;
}

// The path is relative to the monitor's root key: "Lab1" gives "Ports\Lab1".
std::u16string Sub(std::u16string_view port) { return std::u16string(kPortsKey) + u"\\" + std::u16string(port); }

// ---- The port table ----------------------------------------------------------------------------

struct PortSettings {
  PORT_DATA_1 data{};
  CONFIG_EX_DATA_1 ex{};
};

// Owns an open registry handle and closes it on destruction. All access goes through the spooler's
// MONITORREG functions with the spooler's handle, not the registry API directly. It refers to the
// monitor and must not outlive it.
class Key {
 public:
  Key(Monitor& m, HANDLE h) : m_(m), h_(h) {}
  ~Key() {
    if (h_) m_.reg->fpCloseKey(h_, m_.spooler);
  }
  // A copy would close the same handle a second time.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HANDLE get() const { return h_; }

  void SetText(const WCHAR* name, const WCHAR* text, size_t capacity) {
    // Counts no further than capacity, so a member without a terminator is not read past its end.
    // The stored size includes a terminator: "public" is written as 14 bytes.
    size_t n = 0;
    while (n < capacity && text[n]) ++n;
    std::u16string value(text, n);
    m_.reg->fpSetValue(h_, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)), m_.spooler);
  }
  void SetNumber(const WCHAR* name, DWORD v) {
    m_.reg->fpSetValue(h_, name, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v, m_.spooler);
  }
  // A text value cut at the record member (less its terminator); missing values stay empty.
  void GetText(const WCHAR* name, WCHAR* out, size_t capacity) {
    // The spare zeroed unit keeps the buffer terminated even when the stored text fills the whole
    // member.
    std::vector<WCHAR> buf(capacity + 1, 0);
    DWORD type = 0, size = static_cast<DWORD>(buf.size() * sizeof(WCHAR));
    // Cleared before the query, so the early return below leaves an empty text.
    std::memset(out, 0, capacity * sizeof(WCHAR));
    LONG rc = m_.reg->fpQueryValue(h_, name, &type, reinterpret_cast<PBYTE>(buf.data()), &size, m_.spooler);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return;
    size_t n = 0;
    // The loop stops one unit short of capacity, which keeps the zero set above as terminator. The
    // size test covers values that were stored without one.
    while (n + 1 < capacity && n < size / sizeof(WCHAR) && buf[n]) {
      out[n] = buf[n];
      ++n;
    }
  }
  DWORD GetNumber(const WCHAR* name, DWORD fallback) {
    DWORD v = 0, type = 0, size = sizeof v;
    LONG rc = m_.reg->fpQueryValue(h_, name, &type, reinterpret_cast<PBYTE>(&v), &size, m_.spooler);
    // A value of another type or length counts as missing, so callers get either a full DWORD or
    // their fallback.
    return rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof v ? v : fallback;
  }

 private:
  Monitor& m_;
  HANDLE h_;
};

// Null stands for any failure to open the key, not just for a missing one, and callers report it
// as an unknown port. Callers hold the monitor's mutex.
std::unique_ptr<Key> OpenPortKey(Monitor& m, std::u16string_view port) {
  HANDLE h = nullptr;
  std::u16string sub = Sub(port);
  if (m.reg->fpOpenKey(m.root, sub.c_str(), KEY_ALL_ACCESS, &h, m.spooler) != ERROR_SUCCESS) return nullptr;
  return std::make_unique<Key>(m, h);
}

std::vector<std::u16string> PortNames(Monitor& m) {
  std::vector<std::u16string> out;
  HANDLE ports = nullptr;
  // Without a Ports key there are no ports, which is an empty list and not an error.
  if (m.reg->fpOpenKey(m.root, kPortsKey, KEY_READ, &ports, m.spooler) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    WCHAR name[MAX_PATH];
    // Set anew on each turn, because the call replaces the capacity with the length of the name it
    // found.
    DWORD cch = MAX_PATH;
    // Any failure ends the list, the normal one being that no more keys are left.
    if (m.reg->fpEnumKey(ports, i, name, &cch, nullptr, m.spooler) != ERROR_SUCCESS) break;
    out.emplace_back(name, cch);
  }
  m.reg->fpCloseKey(ports, m.spooler);
  return out;
}

// The temporary Key closes its handle before this returns, so a later delete is not hindered by
// it.
bool PortExists(Monitor& m, std::u16string_view port) { return OpenPortKey(m, port) != nullptr; }

// The port's name is not among the values, since it is the name of the key. The version is written
// as this monitor's own whatever the caller sent. The values of WriteEx are left alone, so
// ConfigurePort keeps a port's IPv6 and MAC settings.
void WriteData(Key& k, const PORT_DATA_1& d) {
  k.SetNumber(u"Version", PORT_DATA_1_VERSION);
  k.SetNumber(u"Protocol", d.dwProtocol);
  k.SetText(u"HostName", d.sztHostAddress, MAX_NETWORKNAME_LEN);
  k.SetText(u"IPAddress", d.sztIPAddress, MAX_IPADDR_STR_LEN);
  k.SetNumber(u"PortNumber", d.dwPortNumber);
  k.SetText(u"SNMP Community", d.sztSNMPCommunity, MAX_SNMP_COMMUNITY_STR_LEN);
  k.SetNumber(u"SNMP Enabled", d.dwSNMPEnabled);
  k.SetNumber(u"SNMP Index", d.dwSNMPDevIndex);
  k.SetNumber(u"Double Spool", d.dwDoubleSpool);
  k.SetText(u"Queue", d.sztQueue, MAX_QUEUENAME_LEN);
}

void WriteEx(Key& k, const CONFIG_EX_DATA_1& e) {
  k.SetText(u"Address", e.sztAddress, CONFIG_EX_ADDRESS_LEN);
  // Any nonzero flag is stored as 1.
  k.SetNumber(u"IPv6", e.dwIPv6 ? 1 : 0);
  k.SetText(u"MacAddress", e.sztMacAddress, CONFIG_EX_MAC_LEN);
}

void CopyName(std::u16string_view name, WCHAR* out, size_t capacity) {
  // Cuts the name to leave room for the terminator; capacity must be at least 1.
  size_t n = std::min(name.size(), capacity - 1);
  std::memcpy(out, name.data(), n * sizeof(WCHAR));
  out[n] = 0;
}

// Fills both records from one key. Values that are missing get defaults, so a key with only some
// of them still yields complete records. The name is the one the caller used, not one read back
// from the registry.
PortSettings ReadSettings(Key& k, std::u16string_view name) {
  PortSettings s;
  PORT_DATA_1& d = s.data;
  CopyName(name, d.sztPortName, MAX_PORTNAME_LEN);
  d.dwVersion = PORT_DATA_1_VERSION;
  d.cbSize = sizeof(PORT_DATA_1);
  d.dwProtocol = k.GetNumber(u"Protocol", PROTOCOL_RAWTCP_TYPE);
  k.GetText(u"HostName", d.sztHostAddress, MAX_NETWORKNAME_LEN);
  k.GetText(u"IPAddress", d.sztIPAddress, MAX_IPADDR_STR_LEN);
  // The default depends on the protocol, which must therefore be read first: 515 for LPR, 9100 for
  // raw TCP.
  d.dwPortNumber = k.GetNumber(u"PortNumber", d.dwProtocol == PROTOCOL_LPR_TYPE ? 515 : 9100);
  k.GetText(u"SNMP Community", d.sztSNMPCommunity, MAX_SNMP_COMMUNITY_STR_LEN);
  d.dwSNMPEnabled = k.GetNumber(u"SNMP Enabled", 0);
  d.dwSNMPDevIndex = k.GetNumber(u"SNMP Index", 1);
  d.dwDoubleSpool = k.GetNumber(u"Double Spool", 0);
  k.GetText(u"Queue", d.sztQueue, MAX_QUEUENAME_LEN);
  CONFIG_EX_DATA_1& e = s.ex;
  CopyName(name, e.sztPortName, CONFIG_EX_PORTNAME_LEN);
  e.dwVersion = CONFIG_EX_DATA_1_VERSION;
  e.cbSize = sizeof(CONFIG_EX_DATA_1);
  k.GetText(u"Address", e.sztAddress, CONFIG_EX_ADDRESS_LEN);
  e.dwIPv6 = k.GetNumber(u"IPv6", 0);
  k.GetText(u"MacAddress", e.sztMacAddress, CONFIG_EX_MAC_LEN);
  return s;
}

// ---- Checks of what the caller sends -------------------------------------------------------------

// A port name sent as UTF-16 with its terminator inside the buffer.
std::optional<std::u16string> NameFrom(const BYTE* in, DWORD size) {
  if (!in || size < sizeof(WCHAR)) return std::nullopt;
  // An odd last byte is ignored: 7 bytes count as three units.
  size_t chars = size / sizeof(WCHAR);
  std::u16string text(chars, 0);
  // Copied out because a byte buffer need not be aligned for UTF-16.
  std::memcpy(text.data(), in, chars * sizeof(WCHAR));
  size_t end = text.find(u'\0');
  // Text without a terminator is refused, while a lone terminator gives an empty name. Callers
  // treat the two differently.
  if (end == std::u16string::npos) return std::nullopt;
  text.resize(end);
  return text;
}

// A text member that ends within its capacity.
bool Terminated(const WCHAR* text, size_t capacity) {
  // Looks at no more than capacity units, so it can be used on a member before anything treats it
  // as a string.
  for (size_t i = 0; i < capacity; ++i)
    if (!text[i]) return true;
  return false;
}

DWORD CheckNewName(std::u16string_view name) {
  if (name.empty() || name.size() > kPortNameMax) return ERROR_INVALID_PARAMETER;
  // A comma would make the port's Xcv name ambiguous; separators make it a path.
  if (name.find_first_of(u",\\/") != std::u16string_view::npos) return ERROR_INVALID_NAME;
  return ERROR_SUCCESS;
}

// The texts are checked first because callers then use the port name as an ordinary terminated
// string. Port number 0 passes; ConfigurePort turns it into the protocol's default.
DWORD CheckData(const PORT_DATA_1& d) {
  if (!Terminated(d.sztPortName, MAX_PORTNAME_LEN) || !Terminated(d.sztHostAddress, MAX_NETWORKNAME_LEN) ||
      !Terminated(d.sztSNMPCommunity, MAX_SNMP_COMMUNITY_STR_LEN) || !Terminated(d.sztQueue, MAX_QUEUENAME_LEN) ||
      !Terminated(d.sztIPAddress, MAX_IPADDR_STR_LEN))
    return ERROR_INVALID_PARAMETER;
  if (d.dwProtocol != PROTOCOL_RAWTCP_TYPE && d.dwProtocol != PROTOCOL_LPR_TYPE) return ERROR_INVALID_PARAMETER;
  if (d.dwPortNumber > 65535) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

DWORD CheckEx(const CONFIG_EX_DATA_1& e) {
  if (!Terminated(e.sztPortName, CONFIG_EX_PORTNAME_LEN) || !Terminated(e.sztAddress, CONFIG_EX_ADDRESS_LEN) ||
      !Terminated(e.sztMacAddress, CONFIG_EX_MAC_LEN))
    return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

// Tests the one bit, since the granted mask may carry others.
bool Administers(const Xcv& x) { return (x.access & SERVER_ACCESS_ADMINISTER) != 0; }

// The port a command works on: the channel's own port, else the one the input names.
std::optional<std::u16string> TargetPort(const Xcv& x, std::u16string_view named) {
  // The channel's port wins over the name in the input, so a channel opened for "Lab1" still works
  // on "Lab1" when the record names "Lab2".
  if (!x.port.empty()) return x.port;
  if (named.empty()) return std::nullopt;
  return std::u16string(named);
}

DWORD Output(const void* record, DWORD size, PBYTE out, DWORD cbOut, PDWORD needed) {
  *needed = size;
  // The needed size is already set, so the caller can come back with a larger buffer. Nothing is
  // copied in part.
  if (!out || cbOut < size) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(out, record, size);
  return ERROR_SUCCESS;
}

// ---- Xcv commands ------------------------------------------------------------------------------

// Whether another monitor of the machine has a port of that name (the spooler's list, which also
// asks this monitor, so the caller must not hold the monitor's lock).
bool MachineHasPort(std::u16string_view name) {
  // The size query below fails on purpose and changes the last error, so the caller's value is put
  // back at the end.
  DWORD saved = GetLastError();
  DWORD need = 0, count = 0;
  std::vector<BYTE> buf;
  bool found = false;
  // Asking with no buffer should fail and give the size; success here means there are no ports to
  // compare.
  if (!EnumPortsW(nullptr, 1, nullptr, 0, &need, &count) && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    buf.resize(need);
    if (EnumPortsW(nullptr, 1, buf.data(), need, &need, &count)) {
      // The names point into buf, which must stay unchanged while they are compared.
      auto* ports = reinterpret_cast<PORT_INFO_1W*>(buf.data());
      for (DWORD i = 0; i < count && !found; ++i) found = ports[i].pName && Upper(ports[i].pName) == Upper(name);
    }
  }
  SetLastError(saved);
  return found;
}

// Returns a Win32 error code and does not set the last error. The lock is held for the whole
// command, so a port cannot be added or deleted between its check and its change. For that reason
// the caller has to work out elsewhere beforehand, as that search comes back into this monitor.
// Command names are case-sensitive.
DWORD XcvCommand(Xcv& x, std::u16string_view command, PBYTE in, DWORD cbIn, PBYTE out, DWORD cbOut, PDWORD needed,
                 bool elsewhere) {
  Monitor& m = *x.monitor;
  std::lock_guard lock(m.mutex);
  *needed = 0;
  if (command == u"PortExists") {
    auto name = NameFrom(in, cbIn);
    if (!name) return ERROR_INVALID_PARAMETER;
    // An empty name is answered with 0, not with an error; only input without a terminated text
    // fails.
    DWORD exists = !name->empty() && (elsewhere || PortExists(m, *name)) ? 1 : 0;
    return Output(&exists, sizeof exists, out, cbOut, needed);
  }
  if (command == u"AddPort") {
    if (!Administers(x)) return ERROR_ACCESS_DENIED;
    auto name = NameFrom(in, cbIn);
    if (!name) return ERROR_INVALID_PARAMETER;
    if (DWORD e = CheckNewName(*name)) return e;
    // Must come before the key is created: creating a key that exists would open it, and the
    // defaults below would overwrite that port's settings.
    if (elsewhere || PortExists(m, *name)) return ERROR_ALREADY_EXISTS;
    HANDLE h = nullptr;
    std::u16string sub = Sub(*name);
    LONG rc = m.reg->fpCreateKey(m.root, sub.c_str(), 0, KEY_ALL_ACCESS, nullptr, &h, nullptr, m.spooler);
    if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
    // Takes over the handle, which is closed on return.
    Key k(m, h);
    // A new port starts as raw TCP on 9100 with SNMP off and no address, so StartDocPort fails on
    // it until ConfigurePort or SetConfigExData supplies one.
    PORT_DATA_1 empty{};
    empty.dwProtocol = PROTOCOL_RAWTCP_TYPE;
    empty.dwPortNumber = 9100;
    empty.dwSNMPDevIndex = 1;
    WriteData(k, empty);
    WriteEx(k, CONFIG_EX_DATA_1{});
    return ERROR_SUCCESS;
  }
  if (command == u"DeletePort") {
    if (!Administers(x)) return ERROR_ACCESS_DENIED;
    // A terminated name is required even on a port's own channel, where TargetPort then ignores
    // it; an empty one will do there.
    auto name = NameFrom(in, cbIn);
    if (!name) return ERROR_INVALID_PARAMETER;
    auto port = TargetPort(x, *name);
    if (!port || !PortExists(m, *port)) return ERROR_UNKNOWN_PORT;
    // A port that was never opened gets a new entry of 0 here and passes. The key must be folded
    // just as OpenPort does it.
    if (m.openPorts[Upper(*port)] > 0) return ERROR_BUSY;
    std::u16string sub = Sub(*port);
    return static_cast<DWORD>(m.reg->fpDeleteKey(m.root, sub.c_str(), m.spooler));
  }
  if (command == u"ConfigurePort") {
    if (!Administers(x)) return ERROR_ACCESS_DENIED;
    if (!in || cbIn < sizeof(PORT_DATA_1)) return ERROR_INVALID_PARAMETER;
    PORT_DATA_1 d;
    // The input is only bytes and may be unaligned, so the checks and the write both use this
    // copy.
    std::memcpy(&d, in, sizeof d);
    if (DWORD e = CheckData(d)) return e;
    // Reads the name up to its terminator, which CheckData has just confirmed to be there.
    auto port = TargetPort(x, d.sztPortName);
    if (!port) return ERROR_INVALID_PARAMETER;
    auto k = OpenPortKey(m, *port);
    if (!k) return ERROR_UNKNOWN_PORT;
    // A port number of 0 asks for the default, so LPR is stored with 515 and raw TCP with 9100.
    if (d.dwPortNumber == 0) d.dwPortNumber = d.dwProtocol == PROTOCOL_LPR_TYPE ? 515 : 9100;
    WriteData(*k, d);
    return ERROR_SUCCESS;
  }
  if (command == u"SetConfigExData") {
    if (!Administers(x)) return ERROR_ACCESS_DENIED;
    if (!in || cbIn < sizeof(CONFIG_EX_DATA_1)) return ERROR_INVALID_PARAMETER;
    CONFIG_EX_DATA_1 e;
    std::memcpy(&e, in, sizeof e);
    if (DWORD err = CheckEx(e)) return err;
    // As with ConfigurePort, the name in the record counts only on the monitor's own channel. The
    // key is opened, never created, so an unknown port is an error.
    auto port = TargetPort(x, e.sztPortName);
    if (!port) return ERROR_INVALID_PARAMETER;
    auto k = OpenPortKey(m, *port);
    if (!k) return ERROR_UNKNOWN_PORT;
    WriteEx(*k, e);
    return ERROR_SUCCESS;
  }
  if (command == u"GetConfigInfo" || command == u"GetConfigExData") {
    bool ex = command == u"GetConfigExData";
    std::u16string named;
    // The input is optional: a port's own channel need not name anything, while on the monitor's
    // channel a missing name ends in ERROR_INVALID_PARAMETER below.
    if (in && cbIn) {
      auto name = NameFrom(in, cbIn);
      if (!name) return ERROR_INVALID_PARAMETER;
      named = *name;
    }
    auto port = TargetPort(x, named);
    if (!port) return ERROR_INVALID_PARAMETER;
    auto k = OpenPortKey(m, *port);
    if (!k) return ERROR_UNKNOWN_PORT;
    // One read fills both records, and the command decides which of them is returned. Reading
    // needs no administrator right.
    PortSettings s = ReadSettings(*k, *port);
    return ex ? Output(&s.ex, sizeof s.ex, out, cbOut, needed) : Output(&s.data, sizeof s.data, out, cbOut, needed);
  }
  if (command == u"MonitorUI") {
    // The spooler's port dialogs load the monitor's user interface by this name.
    static const WCHAR kUi[] = u"vxtcpui.dll";
    // The size includes the terminator: 12 units, 24 bytes.
    return Output(kUi, sizeof kUi, out, cbOut, needed);
  }
  return ERROR_INVALID_PARAMETER;
}

// ---- The table's functions -----------------------------------------------------------------------

BOOL WINAPI EnumPorts(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                      LPDWORD pcReturned) {
  auto* m = static_cast<Monitor*>(hMonitor);
  if (!m || !pcbNeeded || !pcReturned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Level != 1 && Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  std::vector<std::u16string> names;
  {
    // Held only while the names are read; sizes and texts below work on the copy. MachineHasPort
    // reaches this function through the spooler, so its caller must have released the lock.
    std::lock_guard lock(m->mutex);
    names = PortNames(*m);
  }
  const std::u16string description = u"Varnex TCP/IP Port";
  // Each port takes one fixed record plus its own copies of the texts. With 8-byte pointers, level
  // 1 and the ports "A" and "B" need 2 * 8 + 2 * 4 = 24 bytes.
  size_t fixed = Level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
  size_t text = 0;
  for (const auto& n : names) {
    text += (n.size() + 1) * sizeof(WCHAR);
    if (Level == 2) text += (std::u16string_view(kMonitorName).size() + 1 + description.size() + 1) * sizeof(WCHAR);
  }
  DWORD need = static_cast<DWORD>(fixed * names.size() + text);
  *pcbNeeded = need;
  *pcReturned = 0;
  if (!pPorts || cbBuf < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Fixed records at the front, their texts packed from the end, as the spooler lays them out.
  LPBYTE end = pPorts + need;
  // Moves end down by the text and its terminator and returns the new start. In the 24-byte
  // example "A" goes to offset 20 and "B" to 16, just behind the two records. The size computed
  // above must count exactly the texts put here, or they would run into the records.
  auto put = [&](std::u16string_view s) {
    end -= (s.size() + 1) * sizeof(WCHAR);
    std::memcpy(end, s.data(), s.size() * sizeof(WCHAR));
    reinterpret_cast<WCHAR*>(end)[s.size()] = 0;
    return reinterpret_cast<LPWSTR>(end);
  };
  for (size_t i = 0; i < names.size(); ++i) {
    if (Level == 1) {
      reinterpret_cast<PORT_INFO_1W*>(pPorts)[i].pName = put(names[i]);
    } else {
      PORT_INFO_2W& p = reinterpret_cast<PORT_INFO_2W*>(pPorts)[i];
      p.pPortName = put(names[i]);
      p.pMonitorName = put(kMonitorName);
      p.pDescription = put(description);
      p.fPortType = PORT_TYPE_WRITE | PORT_TYPE_READ | PORT_TYPE_NET_ATTACHED;
      p.Reserved = 0;
    }
  }
  *pcReturned = static_cast<DWORD>(names.size());
  return TRUE;
}

BOOL WINAPI OpenPort(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle) {
  auto* m = static_cast<Monitor*>(hMonitor);
  if (!m || !pName || !pHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // One lock covers the check and the count, so DeletePort cannot remove the port in between.
  std::lock_guard lock(m->mutex);
  if (!PortExists(*m, pName)) {
    SetLastError(ERROR_UNKNOWN_PORT);
    return FALSE;
  }
  auto* p = new Port{m, pName};
  // ClosePort takes this back under the same folded name.
  ++m->openPorts[Upper(p->name)];
  *pHandle = p;
  return TRUE;
}

// Can be called when nothing is connected, so callers need not track whether a document is open.
// The sending side is shut down first to tell the printer that the data has ended.
void Disconnect(Port& p) {
  if (p.socket != INVALID_SOCKET) {
    shutdown(p.socket, SD_SEND);
    closesocket(p.socket);
    p.socket = INVALID_SOCKET;
  }
}

// Connects to the port's printer: its IPv6 address, else its IPv4 address, else its host name.
DWORD Connect(Port& p) {
  PortSettings s;
  {
    // Only the registry read is locked. Resolving the name and connecting can take long and would
    // hold up every other port. The settings are read for each document, so a change applies from
    // the next StartDocPort on.
    std::lock_guard lock(p.monitor->mutex);
    auto k = OpenPortKey(*p.monitor, p.name);
    if (!k) return ERROR_UNKNOWN_PORT;
    s = ReadSettings(*k, p.name);
  }
  // Byte counting for LPR queues is the maker's full monitor's; this one speaks raw TCP only.
  if (s.data.dwProtocol != PROTOCOL_RAWTCP_TYPE) return ERROR_NOT_SUPPORTED;
  // An IPv6 flag without an IPv6 address falls through to the IPv4 address, and an empty one of
  // those to the host name. The pointer refers into s.
  const WCHAR* address = s.ex.dwIPv6 && s.ex.sztAddress[0] ? s.ex.sztAddress
                         : s.data.sztIPAddress[0]          ? s.data.sztIPAddress
                                                           : s.data.sztHostAddress;
  if (!address[0]) return ERROR_INVALID_PARAMETER;
  WCHAR service[8];
  wsprintfW(service, u"%u", s.data.dwPortNumber);
  ADDRINFOW hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* found = nullptr;
  // The error is the function's return value, so WSAGetLastError is not asked.
  if (int e = GetAddrInfoW(address, service, &hints, &found)) return static_cast<DWORD>(e);
  // Stands if the list holds no address at all; otherwise the last failed attempt decides.
  DWORD error = WSAHOST_NOT_FOUND;
  // A name can resolve to several addresses. They are tried in order until one connects, and that
  // socket passes to the port.
  for (ADDRINFOW* a = found; a; a = a->ai_next) {
    SOCKET sock = socket(a->ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (sock == INVALID_SOCKET) {
      error = static_cast<DWORD>(WSAGetLastError());
      continue;
    }
    if (connect(sock, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) {
      p.socket = sock;
      error = ERROR_SUCCESS;
      break;
    }
    // Fetched before closesocket, which may change the last error.
    error = static_cast<DWORD>(WSAGetLastError());
    closesocket(sock);
  }
  FreeAddrInfoW(found);
  return error;
}

BOOL WINAPI StartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo) {
  auto* p = static_cast<Port*>(hPort);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A document started while another is still open would otherwise lose the earlier socket without
  // closing it.
  Disconnect(*p);
  // Connect takes the monitor's lock itself, and the mutex is not recursive, so it must not be
  // held here.
  if (DWORD e = Connect(*p)) {
    SetLastError(e);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  auto* p = static_cast<Port*>(hPort);
  if (!p || !pcbWritten || (!pBuffer && cbBuf)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcbWritten = 0;
  if (p->socket == INVALID_SOCKET) {
    SetLastError(static_cast<DWORD>(WSAENOTCONN));
    return FALSE;
  }
  // send may accept less than it is offered, so the loop goes on from the count so far. Pieces of
  // at most 1 MiB keep the length within an int. After a failure *pcbWritten still tells how much
  // was handed over, and an empty buffer succeeds at once.
  while (*pcbWritten < cbBuf) {
    int chunk = static_cast<int>(std::min<DWORD>(cbBuf - *pcbWritten, 1u << 20));
    int n = send(p->socket, reinterpret_cast<const char*>(pBuffer) + *pcbWritten, chunk, 0);
    if (n == SOCKET_ERROR) {
      SetLastError(static_cast<DWORD>(WSAGetLastError()));
      return FALSE;
    }
    *pcbWritten += static_cast<DWORD>(n);
  }
  return TRUE;
}

// The printer's answer within the read time-out; nothing within it reads 0 bytes.
BOOL WINAPI ReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  auto* p = static_cast<Port*>(hPort);
  if (!p || !pcbRead || (!pBuffer && cbBuffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcbRead = 0;
  if (p->socket == INVALID_SOCKET) {
    SetLastError(static_cast<DWORD>(WSAENOTCONN));
    return FALSE;
  }
  DWORD timeout = p->readTimeout ? p->readTimeout : 1;  // 0 would mean no time-out at all
  // Set before each read, so a change by SetPortTimeOuts applies to the next one. Winsock takes
  // the value as a DWORD of milliseconds.
  setsockopt(p->socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  // The cap keeps the length positive as an int. A result of 0 means that the printer closed the
  // connection, which the caller sees just like a time-out: success with no bytes.
  int n = recv(p->socket, reinterpret_cast<char*>(pBuffer), static_cast<int>(std::min<DWORD>(cbBuffer, 1u << 30)), 0);
  if (n == SOCKET_ERROR) {
    int e = WSAGetLastError();
    if (e == WSAETIMEDOUT) return TRUE;
    SetLastError(static_cast<DWORD>(e));
    return FALSE;
  }
  *pcbRead = static_cast<DWORD>(n);
  return TRUE;
}

BOOL WINAPI EndDocPort(HANDLE hPort) {
  auto* p = static_cast<Port*>(hPort);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Ends the connection but not the handle: the port still counts as open and can start another
  // document.
  Disconnect(*p);
  return TRUE;
}

BOOL WINAPI ClosePort(HANDLE hPort) {
  auto* p = static_cast<Port*>(hPort);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Disconnect(*p);
  {
    // Locked only for the count. The monitor is reached through the port, so the port is deleted
    // afterwards.
    std::lock_guard lock(p->monitor->mutex);
    --p->monitor->openPorts[Upper(p->name)];
  }
  delete p;
  return TRUE;
}

BOOL WINAPI SetPortTimeOuts(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD) {
  auto* p = static_cast<Port*>(hPort);
  if (!p || !lpCTO) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the constant part of the read time-out is used. Zero is kept as given and becomes 1 ms in
  // ReadPort.
  p->readTimeout = lpCTO->ReadTotalTimeoutConstant;
  return TRUE;
}

BOOL WINAPI XcvOpenPort(HANDLE hMonitor, LPCWSTR pszObject, DWORD GrantedAccess, PHANDLE phXcv) {
  auto* m = static_cast<Monitor*>(hMonitor);
  if (!m || !phXcv) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null or empty object opens the monitor's own channel, on which commands name their port in
  // the input.
  std::u16string object = pszObject ? pszObject : u"";
  if (!object.empty()) {
    // This only checks that the port exists at opening. It can be deleted while the channel is
    // open, so the commands look it up again.
    std::lock_guard lock(m->mutex);
    if (!PortExists(*m, object)) {
      SetLastError(ERROR_UNKNOWN_PORT);
      return FALSE;
    }
  }
  *phXcv = new Xcv{m, object, GrantedAccess};
  return TRUE;
}

DWORD WINAPI XcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                         DWORD cbOutputData, PDWORD pcbOutputNeeded) {
  auto* x = static_cast<Xcv*>(hXcv);
  if (!x || !pszDataName || !pcbOutputNeeded) return ERROR_INVALID_PARAMETER;
  std::u16string_view command = pszDataName;
  // A name is free only when no monitor of the machine uses it.
  bool elsewhere = false;
  // Only these two commands ask about names across the machine; the others skip the search.
  if (command == u"PortExists" || command == u"AddPort") {
    auto name = NameFrom(pInputData, cbInputData);
    bool own;
    {
      // Released before MachineHasPort, which leads back into EnumPorts and its lock; holding it
      // would deadlock. XcvCommand then locks again and repeats the check of its own ports, since
      // they may have changed in between.
      std::lock_guard lock(x->monitor->mutex);
      own = name && !name->empty() && PortExists(*x->monitor, *name);
    }
    // The spooler's list is searched only for a name this monitor does not have itself.
    elsewhere = name && !name->empty() && !own && MachineHasPort(*name);
  }
  return XcvCommand(*x, command, pInputData, cbInputData, pOutputData, cbOutputData, pcbOutputNeeded, elsewhere);
}

BOOL WINAPI XcvClosePort(HANDLE hXcv) {
  delete static_cast<Xcv*>(hXcv);
  return TRUE;
}

void WINAPI Shutdown(HANDLE hMonitor) {
  auto* m = static_cast<Monitor*>(hMonitor);
  if (!m) return;
  // Balances only a WSAStartup that succeeded.
  if (m->winsock) WSACleanup();
  delete m;
}

// One table serves every monitor instance; what belongs to one of them comes in through the
// handles. Entries not set here stay null.
MONITOR2 g_table = [] {
  MONITOR2 t{};
  t.cbSize = sizeof(MONITOR2);
  t.pfnEnumPorts = EnumPorts;
  t.pfnOpenPort = OpenPort;
  t.pfnStartDocPort = StartDocPort;
  t.pfnWritePort = WritePort;
  t.pfnReadPort = ReadPort;
  t.pfnEndDocPort = EndDocPort;
  t.pfnClosePort = ClosePort;
  t.pfnSetPortTimeOuts = SetPortTimeOuts;
  t.pfnXcvOpenPort = XcvOpenPort;
  t.pfnXcvDataPort = XcvDataPort;
  t.pfnXcvClosePort = XcvClosePort;
  t.pfnShutdown = Shutdown;
  return t;
}();

}  // namespace

LPMONITOR2 MonitorTable() { return &g_table; }

HANDLE CreateMonitor(PMONITORINIT init) {
  // The order matters: each size is checked before the members it vouches for are used, and
  // pMonitorReg is tested for null before its own size is read.
  if (!init || init->cbSize < sizeof(MONITORINIT) || !init->pMonitorReg || !init->hckRegistryRoot ||
      init->pMonitorReg->cbSize < sizeof(MONITORREG)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* m = new Monitor;
  m->spooler = init->hSpooler;
  m->root = init->hckRegistryRoot;
  // Kept as a pointer, so the spooler's function table must last as long as the monitor.
  m->reg = init->pMonitorReg;
  WSADATA data;
  // A failure here does not fail the monitor: its ports can still be listed and configured. The
  // result is kept for Shutdown.
  m->winsock = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  return m;
}

}  // namespace vxtcpmon

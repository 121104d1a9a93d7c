// The monitor host: the built-in port monitors and the monitor libraries that AddMonitor installed
// (InitializePrintMonitor2 with the registry functions of MONITORREG, or InitializePrintMonitor),
// the enumeration of every monitor's ports, the port router the despooler sends through, the Xcv
// channels and the client's port calls. A library is loaded once in each process that needs it
// (the spooler process for jobs, a client for its Xcv and port calls) and kept; a monitor keeps its
// state in its registry key or in files, as on Windows, so every process sees the same ports.
#include "platform/spooler/monitors.h"

#include <cstring>
#include <mutex>

#include "plat/paths.h"
#include "plat/text.h"
#include "platform/spooler/spooler_internal.h"
#include "platform/spooler/testing.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace plat::spool {
namespace {

// Resolves a monitor name to a MonitorHost from the built-in tables, the hosts already loaded, or
// the monitors table of the spooler database. A port name resolves through the ports table, the
// USB ports present and, last, the lists the installed monitors give themselves. On top of this
// sits the router: opening a port yields a RoutedPort that the later calls take as their handle,
// starting a document reads the fault settings into it, writes and reads obey them, and closing
// frees it. Older monitors get a MONITOR2 filled with their port calls, while open, enumeration
// and port dialogs still go through their legacy table.
constexpr const char16_t* kMonitorsKey = u"System\\CurrentControlSet\\Control\\Print\\Monitors\\";

// ---- The registry functions a monitor gets (its key is an HKEY of the registry) -------------------

HKEY Key(HANDLE h) { return reinterpret_cast<HKEY>(h); }

// The monitor reads the returned status, not the last error. The key starts null, so a failed call
// does not hand back a stale handle, and the trailing spooler handle is not needed.
LONG WINAPI RegCreate(HANDLE hcKey, LPCWSTR sub, DWORD options, DWORD sam, PSECURITY_ATTRIBUTES sa, HANDLE* out,
                      PDWORD disposition, HANDLE) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(Key(hcKey), sub, 0, nullptr, options, sam, sa, &key, disposition);
  if (out) *out = reinterpret_cast<HANDLE>(key);
  return rc;
}
LONG WINAPI RegOpen(HANDLE hcKey, LPCWSTR sub, DWORD sam, HANDLE* out, HANDLE) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(Key(hcKey), sub, 0, sam, &key);
  if (out) *out = reinterpret_cast<HANDLE>(key);
  return rc;
}
LONG WINAPI RegClose(HANDLE hcKey, HANDLE) { return RegCloseKey(Key(hcKey)); }
LONG WINAPI RegDelete(HANDLE hcKey, LPCWSTR sub, HANDLE) { return RegDeleteKeyW(Key(hcKey), sub); }
LONG WINAPI RegEnumKeyFn(HANDLE hcKey, DWORD index, LPWSTR name, PDWORD cch, PFILETIME time, HANDLE) {
  return RegEnumKeyExW(Key(hcKey), index, name, cch, nullptr, nullptr, nullptr, time);
}
// The nulls stand for the class name, its length, the reserved argument and the longest class
// length, which MONITORREG has no parameters for.
LONG WINAPI RegQueryInfo(HANDLE hcKey, PDWORD subKeys, PDWORD cbKey, PDWORD values, PDWORD cbValue, PDWORD cbData,
                         PDWORD cbSecurity, PFILETIME time, HANDLE) {
  return RegQueryInfoKeyW(Key(hcKey), nullptr, nullptr, nullptr, subKeys, cbKey, nullptr, values, cbValue, cbData,
                          cbSecurity, time);
}
LONG WINAPI RegSet(HANDLE hcKey, LPCWSTR value, DWORD type, const BYTE* data, DWORD cb, HANDLE) {
  return RegSetValueExW(Key(hcKey), value, 0, type, data, cb);
}
LONG WINAPI RegDeleteValueFn(HANDLE hcKey, LPCWSTR value, HANDLE) { return RegDeleteValueW(Key(hcKey), value); }
LONG WINAPI RegEnumValueFn(HANDLE hcKey, DWORD index, LPWSTR value, PDWORD cbValue, PDWORD type, PBYTE data,
                           PDWORD cbData, HANDLE) {
  // The monitor's size is in bytes; the registry counts characters.
  DWORD cch = cbValue ? *cbValue / sizeof(WCHAR) : 0;
  LONG rc = RegEnumValueW(Key(hcKey), index, value, &cch, nullptr, type, data, cbData);
  // Converted back to bytes: a 520-byte buffer is offered as 260 characters, and a name of 8
  // characters is reported as 16 bytes, terminator not counted.
  if (cbValue) *cbValue = cch * sizeof(WCHAR);
  return rc;
}
LONG WINAPI RegQuery(HANDLE hcKey, LPCWSTR value, PDWORD type, PBYTE data, PDWORD cbData, HANDLE) {
  return RegQueryValueExW(Key(hcKey), value, nullptr, type, data, cbData);
}

// The initialisers are positional, so they must follow the member order of MONITORREG. Monitors
// receive the address of this one table, so it has to outlive them.
MONITORREG g_monitorReg = {sizeof(MONITORREG), RegCreate,    RegOpen, RegClose,         RegDelete,      RegEnumKeyFn,
                           RegQueryInfo,       RegSet,       RegDeleteValueFn,          RegEnumValueFn, RegQuery};
// What a monitor gets as hSpooler: a token of the spooler's own that it hands back unchanged.
char g_spoolerToken;

// ---- Loaded monitors -----------------------------------------------------------------------------

std::mutex g_mutex;
// Callers hold g_mutex while they use the list. It is allocated once and not destroyed, so it
// stays usable while other statics are torn down at process exit.
std::vector<std::shared_ptr<MonitorHost>>& Loaded() {
  static auto* loaded = new std::vector<std::shared_ptr<MonitorHost>>;
  return *loaded;
}

// The hosts are made on the first call by a static initialiser, which the language runs once even
// with several threads. The vector is constant afterwards and is read without a lock.
std::shared_ptr<MonitorHost> BuiltIn(std::u16string_view name) {
  static const std::vector<std::shared_ptr<MonitorHost>> builtIns = [] {
    std::vector<std::shared_ptr<MonitorHost>> v;
    // The braces form an initializer_list, so the three tuples must deduce to the same type; a new
    // entry has to use the same kinds of values.
    for (auto [n, dll, table] : {std::tuple{kLocalMonitorName, u"localspl.dll", LocalMonitor2()},
                                 std::tuple{kUsbMonitorName, u"usbmon.dll", UsbMonitor2()},
                                 std::tuple{kTcpMonitorName, u"tcpmon.dll", TcpMonitor2()}}) {
      auto host = std::make_shared<MonitorHost>();
      host->name = n;
      host->dll = dll;
      host->table = table;
      host->builtIn = true;
      v.push_back(host);
    }
    return v;
  }();
  for (const auto& host : builtIns)
    if (NamesEqual(host->name, name)) return host;
  return nullptr;
}

// Called by FindMonitor under its load lock. A null result leaves the reason in the last error,
// and nothing is added to the loaded list here.
std::shared_ptr<MonitorHost> Load(const std::u16string& name, const std::u16string& dll) {
  HMODULE module = LoadLibraryW((u"C:\\Windows\\System32\\" + dll).c_str());
  if (!module) return nullptr;
  auto host = std::make_shared<MonitorHost>();
  host->name = name;
  host->dll = dll;
  // A newer monitor gets this path as an open key, an older one gets it as a string.
  std::u16string root = kMonitorsKey + name;
  // The newer entry point is tried first, so a library that exports both is used through MONITOR2.
  if (auto init2 = reinterpret_cast<PFN_InitializePrintMonitor2>(
          reinterpret_cast<void*>(GetProcAddress(module, "InitializePrintMonitor2")))) {
    HKEY key = nullptr;
    // Creates the key or opens an existing one, so a monitor with no settings yet starts with an
    // empty key. The function returns its status instead of setting the last error, hence the
    // SetLastError below.
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, root.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) {
      SetLastError(static_cast<DWORD>(rc));
      return nullptr;
    }
    // The key stays open for the monitor's life in this process.
    MONITORINIT init{sizeof(MONITORINIT), &g_spoolerToken, reinterpret_cast<HANDLE>(key), &g_monitorReg, TRUE, nullptr};
    HANDLE hMonitor = nullptr;
    LPMONITOR2 table = init2(&init, &hMonitor);
    if (!table) {
      // The monitor's own error is kept when it set one; the general code fills in only for zero.
      if (!GetLastError()) SetLastError(ERROR_INVALID_PRINT_MONITOR);
      RegCloseKey(key);
      return nullptr;
    }
    DWORD size = table->cbSize;
    // The table must reach at least through its first function pointer. With 8-byte pointers
    // pfnEnumPorts sits at offset 8, so anything under 16 bytes is refused.
    if (size < offsetof(MONITOR2, pfnEnumPorts) + sizeof(void*)) {
      SetLastError(ERROR_INVALID_PRINT_MONITOR);
      return nullptr;
    }
    // A table longer than ours is cut to the members known here, and a shorter one is copied as
    // far as it goes. The smaller size is then stored in cbSize, so that Member refuses what was
    // not copied.
    std::memcpy(&host->table, table, std::min<std::size_t>(size, sizeof(MONITOR2)));
    host->table.cbSize = static_cast<DWORD>(std::min<std::size_t>(size, sizeof(MONITOR2)));
    host->hMonitor = hMonitor;
    return host;
  }
  auto init = reinterpret_cast<PFN_InitializePrintMonitor>(
      reinterpret_cast<void*>(GetProcAddress(module, "InitializePrintMonitor")));
  if (!init) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  LPMONITOREX ex = init(root.data());
  if (!ex) {
    if (!GetLastError()) SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return nullptr;
  }
  MONITOR m{};
  // m starts zeroed, so members beyond the size the monitor declares stay null and count as not
  // provided.
  std::memcpy(&m, &ex->Monitor, std::min<std::size_t>(ex->dwMonitorSize, sizeof(MONITOR)));
  // A set legacy marks the host as the older kind. Its open, enumeration and dialog calls take no
  // monitor handle, so they cannot be put in the MONITOR2 and callers must look here for them.
  host->legacy = m;
  // The port calls have the same form in both tables.
  host->table.cbSize = sizeof(MONITOR2);
  host->table.pfnStartDocPort = m.pfnStartDocPort;
  host->table.pfnWritePort = m.pfnWritePort;
  host->table.pfnReadPort = m.pfnReadPort;
  host->table.pfnEndDocPort = m.pfnEndDocPort;
  host->table.pfnClosePort = m.pfnClosePort;
  host->table.pfnGetPrinterDataFromPort = m.pfnGetPrinterDataFromPort;
  host->table.pfnSetPortTimeOuts = m.pfnSetPortTimeOuts;
  return host;
}

// A member of a monitor's table that its cbSize covers.
template <class F>
F Member(const MonitorHost& host, F MONITOR2::*member) {
  // Works out the offset of the member as offsetof would, but from a pointer to member. A member
  // past cbSize gives null, just like one the monitor left null, so callers need a single test.
  std::size_t offset = reinterpret_cast<std::size_t>(&(static_cast<MONITOR2*>(nullptr)->*member));
  return offset + sizeof(void*) <= host.table.cbSize ? host.table.*member : nullptr;
}

// The pairs are copied out so that callers load and call monitors after the transaction has ended.
// The row order decides which installed monitor is asked first about a port.
std::vector<std::pair<std::u16string, std::u16string>> DatabaseMonitors() {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  Transact(false, [&](Db& db) -> DWORD {
    Query q(db, "SELECT name, dll FROM monitors ORDER BY rowid");
    while (q.Step()) out.emplace_back(q.Text(0), q.Text(1));
    return ERROR_SUCCESS;
  });
  return out;
}

// Whether the monitor's library is a language monitor's (the drivers name it): its ports are none.
bool NamedByDriver(std::u16string_view monitor) {
  bool named = false;
  Transact(false, [&](Db& db) -> DWORD {
    // Names are compared in code with NamesEqual, the same rule the monitor lookups use, rather
    // than in the query.
    Query q(db, "SELECT monitor FROM drivers");
    while (q.Step()) named = named || NamesEqual(q.Text(0), monitor);
    return ERROR_SUCCESS;
  });
  return named;
}

// The ports a loaded monitor lists itself (level 2, or level 1 when it has no level 2).
std::vector<PortEntry> OwnPorts(const MonitorHost& host) {
  std::vector<PortEntry> out;
  auto enumPorts = Member(host, &MONITOR2::pfnEnumPorts);
  auto legacyEnum = host.legacy ? host.legacy->pfnEnumPorts : nullptr;
  if (!enumPorts && !legacyEnum) return out;
  // Probing for a size makes calls fail on purpose, so the caller's last error is saved here and
  // put back at the end.
  DWORD lastError = GetLastError();
  for (DWORD level : {2u, 1u}) {
    DWORD need = 0, count = 0;
    auto call = [&](LPBYTE buffer, DWORD size) {
      return enumPorts ? enumPorts(host.hMonitor, nullptr, level, buffer, size, &need, &count)
                       : legacyEnum(nullptr, level, buffer, size, &need, &count);
    };
    std::vector<BYTE> buffer;
    // The first call has no buffer and asks for the size. A monitor that succeeds at once has
    // filled nothing, and the count check below then brings its count to 0.
    BOOL ok = call(nullptr, 0);
    // The list may grow between two calls, so the size is asked for again, up to 4 times. A needed
    // size of zero or of 64 MiB and more ends the attempts.
    for (int tries = 0; !ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER && need && need < (64u << 20) && tries < 4;
         ++tries) {
      buffer.assign(need, 0);
      ok = call(buffer.data(), need);
    }
    // Any failure at level 2 leads to level 1. A success ends the loop even when it lists no
    // ports.
    if (!ok) continue;
    // A monitor's count is checked against the bytes it said it filled.
    std::size_t fixed = level == 2 ? sizeof(PORT_INFO_2W) : sizeof(PORT_INFO_1W);
    // For example, PORT_INFO_2W takes 32 bytes with 8-byte pointers, so a 100-byte buffer holds at
    // most 3 entries whatever count was returned.
    if (count > buffer.size() / fixed) count = static_cast<DWORD>(buffer.size() / fixed);
    // The string pointers come from the monitor. One that is null or points outside the buffer
    // reads as empty, and the scan stops at the buffer's end if no terminator is found. The text
    // is copied because the buffer goes away with this call.
    auto inside = [&](LPCWSTR s) -> std::u16string {
      auto* p = reinterpret_cast<const BYTE*>(s);
      if (!s || p < buffer.data() || p >= buffer.data() + buffer.size()) return {};
      std::size_t max = (buffer.data() + buffer.size() - p) / sizeof(WCHAR);
      std::size_t n = 0;
      while (n < max && s[n]) ++n;
      return std::u16string(s, n);
    };
    for (DWORD i = 0; i < count; ++i) {
      PortEntry e;
      if (level == 2) {
        PORT_INFO_2W info;
        std::memcpy(&info, buffer.data() + i * fixed, sizeof info);
        e.name = inside(info.pPortName);
        e.monitorName = inside(info.pMonitorName);
        e.description = inside(info.pDescription);
        e.type = info.fPortType;
      } else {
        PORT_INFO_1W info;
        std::memcpy(&info, buffer.data() + i * fixed, sizeof info);
        e.name = inside(info.pName);
      }
      // Level 1 carries no monitor name, and a level 2 entry may leave it empty.
      if (e.monitorName.empty()) e.monitorName = host.name;
      // The owner is the name the monitor is registered under, whatever name it shows for itself
      // in monitorName.
      e.owner = host.name;
      // An entry without a name is dropped, since ports are found and opened by name.
      if (!e.name.empty()) out.push_back(std::move(e));
    }
    break;
  }
  SetLastError(lastError);
  return out;
}

}  // namespace

bool IsBuiltInMonitor(std::u16string_view name) { return BuiltIn(name) != nullptr; }

// A built-in name wins over an installed monitor of the same name. The result is shared, so a
// caller can go on using the host after UnloadMonitor has dropped it from the list. On null the
// last error gives the reason.
std::shared_ptr<MonitorHost> FindMonitor(std::u16string_view name) {
  if (auto host = BuiltIn(name)) return host;
  {
    std::lock_guard lock(g_mutex);
    for (const auto& host : Loaded())
      if (NamesEqual(host->name, name)) return host;
  }
  std::optional<std::pair<std::u16string, std::u16string>> row;
  for (auto& r : DatabaseMonitors())
    if (NamesEqual(r.first, name)) row = r;
  if (!row) {
    SetLastError(ERROR_UNKNOWN_PRINT_MONITOR);
    return nullptr;
  }
  // One thread loads at a time, so a library is initialised once per process. Its start-up may
  // call the spooler (which is why g_mutex is not held), but not ask for itself while it starts.
  static std::recursive_mutex loading;
  // Names this thread is starting, outermost first. The recursive lock lets a monitor's start-up
  // load a different monitor; this list stops a circle. If A starts B and B asks for A, the inner
  // request gets ERROR_BUSY instead of loading A again without end.
  static thread_local std::vector<std::u16string> starting;
  std::lock_guard loadLock(loading);
  {
    std::lock_guard lock(g_mutex);
    for (const auto& other : Loaded())
      if (NamesEqual(other->name, name)) return other;  // another thread loaded it meanwhile
  }
  for (const auto& s : starting)
    if (NamesEqual(s, name)) {
      SetLastError(ERROR_BUSY);
      return nullptr;
    }
  starting.push_back(row->first);
  auto host = Load(row->first, row->second);
  starting.pop_back();
  // A failure is not remembered, so the next request tries the library again.
  if (!host) return nullptr;
  // The host is published while the load lock is still held, so a thread waiting on that lock
  // finds it in its second look and does not load it again.
  std::lock_guard lock(g_mutex);
  Loaded().push_back(host);
  return host;
}

// Affects this process alone, and does nothing for a built-in monitor, which is not in the list.
// If the database still has the monitor's row, the next FindMonitor loads it again. The shutdown
// call runs after g_mutex is released, so the monitor may look up other monitors from it.
void UnloadMonitor(std::u16string_view name) {
  std::shared_ptr<MonitorHost> host;
  {
    std::lock_guard lock(g_mutex);
    auto& loaded = Loaded();
    for (auto it = loaded.begin(); it != loaded.end(); ++it)
      if (NamesEqual((*it)->name, name)) {
        host = *it;
        loaded.erase(it);
        break;
      }
  }
  // The library stays mapped: a thread may still be returning from one of its calls.
  if (host)
    if (auto shutdown = Member(*host, &MONITOR2::pfnShutdown)) shutdown(host->hMonitor);
}

namespace {

// A USB printer that was seen keeps its port when it is unplugged, as Windows keeps it: its printers
// stay valid, and their jobs fail as not connected until it is back.
void RememberUsbPorts() {
  auto present = UsbPorts();
  // Without a USB printer there is nothing to record, and the write transaction is avoided.
  if (present.empty()) return;
  DWORD lastError = GetLastError();
  Transact(true, [&](Db& db) -> DWORD {
    // OR IGNORE skips a row that would break a uniqueness rule of the table, so a port recorded
    // earlier keeps its stored description and type.
    for (const auto& p : present)
      Query(db, "INSERT OR IGNORE INTO ports(upper, name, monitor, description, type) VALUES(?1, ?2, ?3, ?4, ?5)")
          .Bind(1, Upper(p.name)).Bind(2, p.name).Bind(3, p.monitorName).Bind(4, p.description).Bind(5, p.type).Step();
    return ERROR_SUCCESS;
  });
  SetLastError(lastError);
}

}  // namespace

// The first entry with a given name wins: FILE:, then the ports table, then USB ports, then the
// installed monitors in database order.
std::vector<PortEntry> AllMonitorPorts() {
  RememberUsbPorts();
  std::vector<PortEntry> out;
  Transact(false, [&](Db& db) -> DWORD {
    // FILE: is supplied by the code rather than read from the table; MonitorForPort recognises it
    // by name in the same way.
    out.push_back({u"FILE:", kLocalMonitorName, u"Print to File", kLocalMonitorName, PORT_TYPE_WRITE});
    Query q(db, "SELECT name, monitor, description, type FROM ports ORDER BY rowid");
    while (q.Step()) {
      // The monitor column fills both monitorName and owner. They must stay separate, because the
      // TCP/IP case below changes the shown name and still needs the real owner kept.
      PortEntry e{q.Text(0), q.Text(1), q.Text(2), q.Text(1), static_cast<DWORD>(q.Int(3))};
      // The Standard TCP/IP monitor names its ports by its library, as Windows lists them.
      if (NamesEqual(e.owner, kTcpMonitorName)) e.monitorName = u"TCPMON.DLL";
      out.push_back(std::move(e));
    }
    return ERROR_SUCCESS;
  });
  // Ports present now were normally recorded above; this adds one whose recording did not succeed.
  for (auto& usb : UsbPorts()) {
    bool listed = false;
    for (const auto& e : out) listed = listed || NamesEqual(e.name, usb.name);
    if (!listed) out.push_back(std::move(usb));
  }
  for (auto& [name, dll] : DatabaseMonitors()) {
    if (NamedByDriver(name)) continue;  // a language monitor holds no ports
    // This may load the library into the calling process. A monitor that fails to load is passed
    // over, so the other monitors' ports are still listed.
    auto host = FindMonitor(name);
    if (!host) continue;
    for (auto& e : OwnPorts(*host)) {
      bool listed = false;
      for (const auto& o : out) listed = listed || NamesEqual(o.name, e.name);
      if (!listed) out.push_back(std::move(e));
    }
  }
  return out;
}

// Gives the names of the USB ports present and of the installed monitors' ports; FILE: and the
// ports table are not consulted. Duplicates are kept, so a name may occur twice.
std::vector<std::u16string> ForeignPortNames() {
  RememberUsbPorts();
  std::vector<std::u16string> out;
  for (const auto& usb : UsbPorts()) out.push_back(usb.name);
  for (auto& [name, dll] : DatabaseMonitors()) {
    if (NamedByDriver(name)) continue;
    if (auto host = FindMonitor(name))
      for (auto& e : OwnPorts(*host)) out.push_back(e.name);
  }
  return out;
}

// The cheap sources come first. Only when FILE:, the ports table and the present USB ports give no
// owner are the installed monitors loaded and enumerated, and the first one that lists the port is
// taken. That happens after the transaction has ended.
std::shared_ptr<MonitorHost> MonitorForPort(std::u16string_view port) {
  std::optional<std::u16string> owner;
  Transact(false, [&](Db& db) -> DWORD {
    if (NamesEqual(port, u"FILE:")) owner = kLocalMonitorName;
    // The upper column holds the name as Upper returns it, so the lookup has to convert the port
    // the same way.
    Query q(db, "SELECT monitor FROM ports WHERE upper = ?1");
    if (q.Bind(1, Upper(port)).Step()) owner = q.Text(0);
    return ERROR_SUCCESS;
  });
  if (!owner && UsbPortPresent(port)) owner = kUsbMonitorName;
  if (!owner) {
    for (auto& [name, dll] : DatabaseMonitors()) {
      if (NamedByDriver(name)) continue;
      auto host = FindMonitor(name);
      if (!host) continue;
      for (auto& e : OwnPorts(*host))
        if (NamesEqual(e.name, port)) return host;
    }
    SetLastError(ERROR_UNKNOWN_PORT);
    return nullptr;
  }
  auto host = FindMonitor(*owner);
  // Replaces whatever error FindMonitor left, so a library that failed to load is also reported as
  // an unknown monitor.
  if (!host) SetLastError(ERROR_UNKNOWN_PRINT_MONITOR);
  return host;
}

// ---- Faults ----------------------------------------------------------------------------------------

PortFaults ReadPortFaults(std::u16string_view port) {
  PortFaults f;
  Transact(false, [&](Db& db) -> DWORD {
    Query q(db, "SELECT kind, value FROM monitor_faults WHERE upper = ?1");
    q.Bind(1, Upper(port));
    // Each kind has its own row, so several faults can be set on one port at once. A kind without
    // a row keeps its default. The strings must match those SetPortFault writes.
    while (q.Step()) {
      std::u16string kind = q.Text(0);
      DWORD value = static_cast<DWORD>(q.Int(1));
      if (kind == u"write.refuse") f.refuseWrite = value;
      if (kind == u"write.short") f.shortWrite = value;
      if (kind == u"read.fail") f.failRead = value;
      if (kind == u"stall") f.stall = value != 0;
    }
    return ERROR_SUCCESS;
  });
  return f;
}

// Shares the table with the port faults. The monitor name goes in upper and the kind is the
// command with a prefix, such as xcv:AddPort. The command is not converted to upper case, unlike
// the monitor name. Zero means that no fault is set.
DWORD XcvFault(std::u16string_view monitor, std::u16string_view command) {
  DWORD status = 0;
  Transact(false, [&](Db& db) -> DWORD {
    Query q(db, "SELECT value FROM monitor_faults WHERE upper = ?1 AND kind = ?2");
    if (q.Bind(1, Upper(monitor)).Bind(2, u"xcv:" + std::u16string(command)).Step())
      status = static_cast<DWORD>(q.Int(0));
    return ERROR_SUCCESS;
  });
  return status;
}

namespace {

// Zero removes the row, so a cleared fault and one that was never set look the same to the
// readers.
bool SetFault(std::u16string_view object, const std::u16string& kind, DWORD value) {
  return Transact(true, [&](Db& db) -> DWORD {
    if (value == 0) {
      Query(db, "DELETE FROM monitor_faults WHERE upper = ?1 AND kind = ?2").Bind(1, Upper(object)).Bind(2, kind).Step();
    } else {
      Query(db, "INSERT OR REPLACE INTO monitor_faults(upper, kind, value) VALUES(?1, ?2, ?3)")
          .Bind(1, Upper(object)).Bind(2, kind).Bind(3, value).Step();
    }
    return ERROR_SUCCESS;
  });
}

// ---- The port router ---------------------------------------------------------------------------------

struct RoutedPort {
  // Keeps the host alive while the port is open, even if UnloadMonitor removes it from the list
  // meanwhile.
  std::shared_ptr<MonitorHost> host;
  // The monitor's own handle for the port, passed to its functions in place of the router's.
  HANDLE inner = nullptr;
  std::u16string name;
  // Default until a document starts, then read again at each start.
  PortFaults faults;
};

// The cast is unchecked: the handle must come from RouteOpenPort and must not have been closed.
RoutedPort* Routed(HANDLE h) { return static_cast<RoutedPort*>(h); }

// Finds the monitor by port name, opens the port there and wraps the result in a RoutedPort, which
// the caller owns until RouteClosePort. On failure the output handle is left untouched.
BOOL WINAPI RouteOpenPort(LPWSTR pName, PHANDLE pHandle) {
  if (!pName || !pHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto host = MonitorForPort(pName);
  if (!host) return FALSE;
  HANDLE inner = nullptr;
  // The monitor takes a writable string, so it gets this copy and not the caller's buffer.
  std::u16string name = pName;
  BOOL ok = FALSE;
  // Tested before the MONITOR2 table, because Load copies no open function there for an older
  // monitor.
  if (host->legacy) {
    if (host->legacy->pfnOpenPort) ok = host->legacy->pfnOpenPort(name.data(), &inner);
    else SetLastError(ERROR_INVALID_PRINT_MONITOR);
  } else if (auto open = Member(*host, &MONITOR2::pfnOpenPort)) {
    ok = open(host->hMonitor, name.data(), &inner);
  } else {
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
  }
  if (!ok) return FALSE;
  *pHandle = new RoutedPort{host, inner, name, {}};
  return TRUE;
}

// The monitor handle is ignored, since the router chooses the monitor by the port name.
BOOL WINAPI RouteOpenPort2(HANDLE, LPWSTR pName, PHANDLE pHandle) { return RouteOpenPort(pName, pHandle); }

BOOL WINAPI RouteStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo) {
  RoutedPort* port = Routed(hPort);
  if (!port || !port->host->table.pfnStartDocPort) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The faults a test set hold for the whole job.
  port->faults = ReadPortFaults(port->name);
  return port->host->table.pfnStartDocPort(port->inner, pPrinterName, JobId, Level, pDocInfo);
}

BOOL WINAPI RouteWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  RoutedPort* port = Routed(hPort);
  // Cleared first, so that the early returns below report no bytes written.
  if (pcbWritten) *pcbWritten = 0;
  if (!port || !port->host->table.pfnWritePort) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The faults are tried in a fixed order: a refusal hides a stall, and a stall hides a short
  // write.
  if (port->faults.refuseWrite) {
    SetLastError(port->faults.refuseWrite);
    return FALSE;
  }
  // A stall is reported as success with a count of 0, so the sender has to notice the lack of
  // progress itself. Without a count pointer that cannot be told, and the call fails.
  if (port->faults.stall) return pcbWritten ? TRUE : FALSE;  // takes nothing, ever
  // The limit holds for each call. With a short write of 100, a request for 4096 bytes passes on
  // 100, and the sender must offer the other 3996 again.
  DWORD size = port->faults.shortWrite ? std::min(cbBuf, port->faults.shortWrite) : cbBuf;
  return port->host->table.pfnWritePort(port->inner, pBuffer, size, pcbWritten);
}

BOOL WINAPI RouteReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  RoutedPort* port = Routed(hPort);
  if (pcbRead) *pcbRead = 0;
  if (!port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The faults come before the check for a read function, so they also take effect on a monitor
  // that has none.
  if (port->faults.failRead) {
    SetLastError(port->faults.failRead);
    return FALSE;
  }
  if (port->faults.stall) return pcbRead ? TRUE : FALSE;
  if (!port->host->table.pfnReadPort) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return port->host->table.pfnReadPort(port->inner, pBuffer, cbBuffer, pcbRead);
}

BOOL WINAPI RouteEndDocPort(HANDLE hPort) {
  RoutedPort* port = Routed(hPort);
  if (!port || !port->host->table.pfnEndDocPort) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return port->host->table.pfnEndDocPort(port->inner);
}

BOOL WINAPI RouteClosePort(HANDLE hPort) {
  RoutedPort* port = Routed(hPort);
  if (!port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A monitor without a close function counts as closed. The RoutedPort is freed even when the
  // monitor's close fails, so the handle must not be used again whatever the result.
  BOOL ok = port->host->table.pfnClosePort ? port->host->table.pfnClosePort(port->inner) : TRUE;
  delete port;
  return ok;
}

BOOL WINAPI RouteGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                        DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                        LPDWORD lpcbReturned) {
  RoutedPort* port = Routed(hPort);
  if (!port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Goes through Member because a short MONITOR2 may end before this optional call.
  auto fn = Member(*port->host, &MONITOR2::pfnGetPrinterDataFromPort);
  if (!fn) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return fn(port->inner, ControlID, pValueName, lpInBuffer, cbInBuffer, lpOutBuffer, cbOutBuffer, lpcbReturned);
}

BOOL WINAPI RouteSetPortTimeOuts(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved) {
  RoutedPort* port = Routed(hPort);
  if (!port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto fn = Member(*port->host, &MONITOR2::pfnSetPortTimeOuts);
  if (!fn) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return fn(port->inner, lpCTO, reserved);
}

// Asks the public EnumPortsW, so the answer is not limited to one monitor's ports.
BOOL WINAPI RouteEnumPorts(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                           LPDWORD pcReturned) {
  return EnumPortsW(pName, Level, pPorts, cbBuf, pcbNeeded, pcReturned);
}

BOOL WINAPI RouteEnumPorts2(HANDLE, LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                            LPDWORD pcReturned) {
  return EnumPortsW(pName, Level, pPorts, cbBuf, pcbNeeded, pcReturned);
}

}  // namespace

// The router in the older table form. Members not set here stay null, among them the calls that
// add, configure or delete a port.
MONITOR PortRouter() {
  MONITOR m{};
  m.pfnEnumPorts = RouteEnumPorts;
  m.pfnOpenPort = RouteOpenPort;
  m.pfnStartDocPort = RouteStartDocPort;
  m.pfnWritePort = RouteWritePort;
  m.pfnReadPort = RouteReadPort;
  m.pfnEndDocPort = RouteEndDocPort;
  m.pfnClosePort = RouteClosePort;
  m.pfnGetPrinterDataFromPort = RouteGetPrinterDataFromPort;
  m.pfnSetPortTimeOuts = RouteSetPortTimeOuts;
  return m;
}

// The same functions in the newer form. Just enumeration and open need their own wrappers, because
// MONITOR2 passes them a monitor handle first.
MONITOR2 PortRouter2() {
  MONITOR2 m{};
  m.cbSize = sizeof m;
  m.pfnEnumPorts = RouteEnumPorts2;
  m.pfnOpenPort = RouteOpenPort2;
  m.pfnStartDocPort = RouteStartDocPort;
  m.pfnWritePort = RouteWritePort;
  m.pfnReadPort = RouteReadPort;
  m.pfnEndDocPort = RouteEndDocPort;
  m.pfnClosePort = RouteClosePort;
  m.pfnGetPrinterDataFromPort = RouteGetPrinterDataFromPort;
  m.pfnSetPortTimeOuts = RouteSetPortTimeOuts;
  return m;
}

bool SetPortFault(std::u16string_view port, PortFault fault, DWORD value) {
  // Indexed by the PortFault value, so the order must follow that enumeration. The value is an
  // error code for the refused write and the failed read, a byte limit for the short write, and
  // any non-zero number for the stall.
  static const char16_t* const kinds[] = {u"write.refuse", u"write.short", u"read.fail", u"stall"};
  return SetFault(port, kinds[static_cast<int>(fault)], value);
}

bool SetXcvFault(std::u16string_view monitor, std::u16string_view command, DWORD status) {
  return SetFault(monitor, u"xcv:" + std::u16string(command), status);
}

}  // namespace plat::spool

using namespace plat::spool;
using plat::NamesEqual;

namespace {

// The monitor's user-interface library, when its Xcv channel names one ("MonitorUI").
struct MonitorUi {
  HMODULE module = nullptr;
  // Belongs to the library, so it is valid as long as the module stays mapped.
  PMONITORUI table = nullptr;
};

// Asks the monitor over its Xcv channel for the library's file name, then loads the library and
// gets its table. Every failure gives an empty result, and PortUiCall goes on with the monitor's
// own functions.
std::optional<MonitorUi> LoadMonitorUi(std::u16string_view monitor) {
  std::u16string name = u",XcvMonitor " + std::u16string(monitor);
  HANDLE xcv = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  if (!OpenPrinterW(name.data(), &xcv, &defaults)) return std::nullopt;
  WCHAR dll[MAX_PATH] = {};
  DWORD need = 0, status = 0;
  // The size passed is one character short of the zeroed array, 518 of 520 bytes for a MAX_PATH of
  // 260, so the name stays terminated even if the reply fills it.
  BOOL ok = XcvDataW(xcv, u"MonitorUI", nullptr, 0, reinterpret_cast<PBYTE>(dll), sizeof dll - sizeof(WCHAR), &need,
                     &status);
  ClosePrinter(xcv);
  // Two results count here: whether the call reached the channel, and the status the monitor gave
  // for the command.
  if (!ok || status != ERROR_SUCCESS || !dll[0]) return std::nullopt;
  HMODULE module = LoadLibraryW((u"C:\\Windows\\System32\\" + std::u16string(dll)).c_str());
  if (!module) return std::nullopt;
  auto init = reinterpret_cast<PFN_InitializePrintMonitorUI>(
      reinterpret_cast<void*>(GetProcAddress(module, "InitializePrintMonitorUI")));
  PMONITORUI table = init ? init() : nullptr;
  if (!table) return std::nullopt;
  return MonitorUi{module, table};
}

enum class PortCall { Add, Configure, Delete };

// After the server and rights checks the call is offered to the user-interface library, then to
// the monitor's own table, and for a delete at last to a built-in monitor's Xcv channel. The first
// that has the function decides the result. pPortName is null for Add.
BOOL PortUiCall(PortCall call, LPWSTR pName, HWND hWnd, std::u16string_view monitor, LPWSTR pPortName) {
  if (!IsLocalServer(pName)) return FALSE;
  if (!IsAdministrator()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto host = FindMonitor(monitor);
  if (!host) return FALSE;
  if (auto ui = LoadMonitorUi(monitor)) {
    const MONITORUI& t = *ui->table;
    std::u16string monitorName(monitor);
    switch (call) {
      case PortCall::Add:
        // The last argument would receive the new port's name, which AddPortW has no way to
        // return.
        if (t.pfnAddPortUI) return t.pfnAddPortUI(pName, hWnd, monitorName.data(), nullptr);
        break;
      case PortCall::Configure:
        if (t.pfnConfigurePortUI) return t.pfnConfigurePortUI(pName, hWnd, pPortName);
        break;
      case PortCall::Delete:
        if (t.pfnDeletePortUI) return t.pfnDeletePortUI(pName, hWnd, pPortName);
        break;
    }
  }
  std::u16string monitorName(monitor);
  switch (call) {
    case PortCall::Add:
      // An older monitor is kept away from the MONITOR2 member, whose form takes the monitor
      // handle first, and is called through legacy instead.
      if (auto fn = host->legacy ? nullptr : host->table.pfnAddPort) return fn(host->hMonitor, pName, hWnd, monitorName.data());
      if (host->legacy && host->legacy->pfnAddPort) return host->legacy->pfnAddPort(pName, hWnd, monitorName.data());
      break;
    case PortCall::Configure:
      if (auto fn = host->legacy ? nullptr : host->table.pfnConfigurePort) return fn(host->hMonitor, pName, hWnd, pPortName);
      if (host->legacy && host->legacy->pfnConfigurePort) return host->legacy->pfnConfigurePort(pName, hWnd, pPortName);
      break;
    case PortCall::Delete: {
      if (auto fn = host->legacy ? nullptr : host->table.pfnDeletePort) return fn(host->hMonitor, pName, hWnd, pPortName);
      if (host->legacy && host->legacy->pfnDeletePort) return host->legacy->pfnDeletePort(pName, hWnd, pPortName);
      // A built-in monitor deletes without asking: through its own channel.
      if (!host->builtIn || NamesEqual(host->name, kUsbMonitorName)) break;
      std::u16string xcvName = u",XcvMonitor " + host->name;
      HANDLE xcv = nullptr;
      PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
      if (!OpenPrinterW(xcvName.data(), &xcv, &defaults)) return FALSE;
      std::u16string port = Str(pPortName);
      DWORD need = 0, status = 0;
      BOOL ok;
      // The TCP/IP monitor expects a structure for DeletePort, where the other channel takes the
      // bare port name.
      if (NamesEqual(host->name, kTcpMonitorName)) {
        DELETE_PORT_DATA_1 del{};
        // The structure starts zeroed and at most MAX_PORTNAME_LEN - 1 characters are copied, so
        // the name is always terminated.
        std::size_t n = std::min<std::size_t>(port.size(), MAX_PORTNAME_LEN - 1);
        std::memcpy(del.psztPortName, port.data(), n * sizeof(WCHAR));
        del.dwVersion = 1;
        ok = XcvDataW(xcv, u"DeletePort", reinterpret_cast<PBYTE>(&del), sizeof del, nullptr, 0, &need, &status);
      } else {
        // The size includes the terminator: LPT1: has 5 characters and is sent as 12 bytes.
        ok = XcvDataW(xcv, u"DeletePort", reinterpret_cast<PBYTE>(port.data()),
                      static_cast<DWORD>((port.size() + 1) * sizeof(WCHAR)), nullptr, 0, &need, &status);
      }
      // Saved because ClosePrinter may change the last error before it is reported.
      DWORD lastError = GetLastError();
      ClosePrinter(xcv);
      if (!ok) {
        SetLastError(lastError);
        return FALSE;
      }
      // The channel worked but the monitor refused; its status becomes the caller's last error.
      if (status != ERROR_SUCCESS) {
        SetLastError(status);
        return FALSE;
      }
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
  }
  // No user interface asks for the port's settings here.
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

}  // namespace

extern "C" {

BOOL WINAPI AddPortW(LPWSTR pName, HWND hWnd, LPWSTR pMonitorName) {
  if (!pMonitorName || !*pMonitorName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return PortUiCall(PortCall::Add, pName, hWnd, pMonitorName, nullptr);
}

// The monitor is found from the port name before PortUiCall checks the server and the rights, so
// an unknown port is reported first.
BOOL WINAPI ConfigurePortW(LPWSTR pName, HWND hWnd, LPWSTR pPortName) {
  if (!pPortName || !*pPortName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto host = MonitorForPort(pPortName);
  if (!host) return FALSE;
  return PortUiCall(PortCall::Configure, pName, hWnd, host->name, pPortName);
}

// The host's registered name is passed on, and PortUiCall uses it to look up the same monitor
// again and to open its channel.
BOOL WINAPI DeletePortW(LPWSTR pName, HWND hWnd, LPWSTR pPortName) {
  if (!pPortName || !*pPortName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto host = MonitorForPort(pPortName);
  if (!host) return FALSE;
  return PortUiCall(PortCall::Delete, pName, hWnd, host->name, pPortName);
}

}  // extern "C"

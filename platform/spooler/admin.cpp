// Administration: directories, monitors, print processors, drivers, ports, printers, the default
// printer and printer data.
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "plat/paths.h"
#include "plat/text.h"
#include "platform/spooler/despool.h"
#include "platform/spooler/monitors.h"
#include "platform/spooler/spooler_internal.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace fs = std::filesystem;

namespace plat::spool {
namespace {

constexpr const char16_t* kLocalPortMonitor = u"Local Port";
constexpr const char16_t* kFilePort = u"FILE:";
constexpr const char16_t* kWinPrint = u"WinPrint";
constexpr const char16_t* kDataKey = u"PrinterDriverData";
const char16_t* const kDatatypes[] = {u"RAW", u"RAW [FF appended]", u"RAW [FF auto]", u"NT EMF 1.008", u"TEXT"};

bool NeedAdministrator() {
  if (IsAdministrator()) return true;
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

bool CheckLevel(DWORD level, std::initializer_list<DWORD> levels) {
  for (DWORD l : levels)
    if (l == level) return true;
  SetLastError(ERROR_INVALID_LEVEL);
  return false;
}

bool StartEnum(LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (!pcbNeeded || !pcReturned) {
    SetLastError(RPC_X_NULL_REF_POINTER);
    return false;
  }
  *pcbNeeded = 0;
  *pcReturned = 0;
  return true;
}

bool DatatypeSupported(std::u16string_view datatype) {
  for (const char16_t* d : kDatatypes)
    if (NamesEqual(datatype, d)) return true;
  return false;
}

std::u16string FileNameOf(std::u16string_view path) {
  std::size_t slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// Copies src over dst through a temporary file and a rename, so that a library still mapped from
// dst keeps its old contents.
bool ReplaceFile(const std::u16string& src, const std::u16string& dst) {
  auto from = HostPath(src);
  auto to = HostPath(dst);
  if (!from || !to) return false;
  std::error_code ec;
  if (fs::equivalent(*from, *to, ec)) return true;
  fs::path tmp = *to;
  tmp += ".new" + std::to_string(::getpid());
  fs::copy_file(*from, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    SetLastError(ERROR_CANTWRITE);
    return false;
  }
  fs::rename(tmp, *to, ec);
  if (ec) {
    fs::remove(tmp, ec);
    SetLastError(ERROR_CANTWRITE);
    return false;
  }
  return true;
}

void FillDriver(Packer& p, std::size_t i, DWORD level, const DriverRow& d) {
  std::u16string folder = d.env == kEnvironment ? u"x64" : u"w32x86";
  BYTE* rec = p.Record(i);
  if (level == 1) {
    LPWSTR name = p.String(d.name);
    if (rec) reinterpret_cast<DRIVER_INFO_1W*>(rec)->pName = name;
    return;
  }
  DRIVER_INFO_3W v{};
  v.cVersion = d.version;
  v.pName = p.String(d.name);
  v.pEnvironment = p.String(d.env);
  v.pDriverPath = p.String(DriverFilePath(folder, d.driver));
  v.pDataFile = p.String(DriverFilePath(folder, d.data));
  v.pConfigFile = p.String(DriverFilePath(folder, d.config));
  if (level == 3) {
    v.pHelpFile = d.help.empty() ? nullptr : p.String(DriverFilePath(folder, d.help));
    std::vector<std::u16string> deps;
    for (const auto& dep : d.deps) deps.push_back(DriverFilePath(folder, dep));
    v.pDependentFiles = deps.empty() ? nullptr : p.MultiString(deps);
    v.pMonitorName = d.monitor.empty() ? nullptr : p.String(d.monitor);
    v.pDefaultDataType = d.datatype.empty() ? nullptr : p.String(d.datatype);
  }
  if (rec) std::memcpy(rec, &v, level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W));
}

std::size_t DriverRecordSize(DWORD level) {
  return level == 1 ? sizeof(DRIVER_INFO_1W) : level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W);
}

std::vector<std::u16string> SplitMulti(LPCWSTR multi) {
  std::vector<std::u16string> out;
  if (!multi) return out;
  // Bounded: a list never runs past 64 K characters.
  for (std::size_t guard = 0; *multi && guard < 65536; ++guard) {
    std::u16string item(multi);
    multi += item.size() + 1;
    guard += item.size();
    out.push_back(std::move(item));
  }
  return out;
}

bool PortUsed(Db& db, std::u16string_view port) {
  for (std::int64_t id : AllPrinters(db)) {
    auto p = ReadPrinter(db, id);
    if (!p) continue;
    std::u16string ports = p->port;
    for (std::size_t start = 0; start <= ports.size();) {
      std::size_t end = ports.find(u',', start);
      if (end == std::u16string::npos) end = ports.size();
      if (NamesEqual(ports.substr(start, end - start), port)) return true;
      start = end + 1;
    }
  }
  return false;
}

bool ValidPrinterName(std::u16string_view name) {
  if (name.empty() || name.size() > 220) return false;
  for (char16_t c : name)
    if (c == u',' || c == u'\\' || c == u'!' || c < 0x20) return false;
  return true;
}

DWORD CheckPorts(Db& db, std::u16string_view ports, const std::vector<std::u16string>& foreign) {
  if (ports.empty()) return ERROR_UNKNOWN_PORT;
  for (std::size_t start = 0; start <= ports.size();) {
    std::size_t end = ports.find(u',', start);
    if (end == std::u16string_view::npos) end = ports.size();
    std::u16string_view one = ports.substr(start, end - start);
    while (!one.empty() && one.front() == u' ') one.remove_prefix(1);
    bool known = PortExists(db, one);
    for (const auto& f : foreign) known = known || NamesEqual(f, one);
    if (!one.empty() && !known) return ERROR_UNKNOWN_PORT;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

bool ProcessorExists(Db& db, std::u16string_view name, std::u16string_view env) {
  if (NamesEqual(name, kWinPrint)) return true;
  Query q(db, "SELECT 1 FROM processors WHERE upper = ?1 AND env = ?2");
  return q.Bind(1, Upper(name)).Bind(2, env).Step();
}

constexpr const char16_t* kWindowsKey = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";

}  // namespace

bool PortInUse(Db& db, std::u16string_view port) { return PortUsed(db, port); }

bool PortExists(Db& db, std::u16string_view name) {
  if (NamesEqual(name, kFilePort)) return true;
  Query q(db, "SELECT 1 FROM ports WHERE upper = ?1");
  return q.Bind(1, Upper(name)).Step();
}

std::u16string DefaultPrinterName() {
  WCHAR value[1024];
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, kWindowsKey, u"Device", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return {};
  std::u16string device(value);
  return device.substr(0, device.find(u','));
}

namespace {

bool WriteDefaultPrinter(std::u16string_view name) {
  if (name.empty()) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kWindowsKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, u"Device");
      RegCloseKey(key);
    }
    return true;
  }
  std::u16string device = std::u16string(name) + u",winspool,Ne00:";
  LSTATUS rc = RegSetKeyValueW(HKEY_CURRENT_USER, kWindowsKey, u"Device", REG_SZ, device.c_str(),
                               static_cast<DWORD>((device.size() + 1) * sizeof(WCHAR)));
  if (rc != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(rc));
  return rc == ERROR_SUCCESS;
}

}  // namespace

}  // namespace plat::spool

using namespace plat::spool;
using plat::NamesEqual;

extern "C" {

// ---- Directories ---------------------------------------------------------------------------------

static BOOL ReturnPath(const std::u16string& path, LPBYTE buffer, DWORD cbBuf, LPDWORD pcbNeeded) {
  DWORD need = static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR));
  if (pcbNeeded) *pcbNeeded = need;
  if (cbBuf < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (!buffer) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, path.c_str(), need);
  return TRUE;
}

BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded) {
  if (!IsLocalServer(pName) || !CheckLevel(Level, {1})) return FALSE;
  auto folder = EnvironmentFolder(pEnvironment);
  if (!folder) return FALSE;
  return ReturnPath(DriverDirectory(*folder), pDriverDirectory, cbBuf, pcbNeeded);
}

BOOL WINAPI GetPrintProcessorDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pPrintProcessorInfo,
                                        DWORD cbBuf, LPDWORD pcbNeeded) {
  if (!IsLocalServer(pName) || !CheckLevel(Level, {1})) return FALSE;
  auto folder = EnvironmentFolder(pEnvironment);
  if (!folder) return FALSE;
  return ReturnPath(u"C:\\Windows\\System32\\spool\\prtprocs\\" + *folder, pPrintProcessorInfo, cbBuf, pcbNeeded);
}

// ---- Monitors ------------------------------------------------------------------------------------

BOOL WINAPI AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors) {
  if (!IsLocalServer(pName) || !CheckLevel(Level, {2})) return FALSE;
  auto* info = reinterpret_cast<MONITOR_INFO_2W*>(pMonitors);
  if (!info || !info->pName || !*info->pName || !info->pDLLName || !*info->pDLLName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!EnvironmentFolder(info->pEnvironment) || !NeedAdministrator()) return FALSE;
  std::u16string name = info->pName, dll = info->pDLLName;
  if (dll.find_first_of(u"\\/:") != std::u16string::npos || !WindowsFileExists(u"C:\\Windows\\System32\\" + dll)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  std::u16string env = CanonicalEnvironment(info->pEnvironment);
  return Transact(true, [&](Db& db) -> DWORD {
    if (IsBuiltInMonitor(name)) return ERROR_PRINT_MONITOR_ALREADY_INSTALLED;
    Query(db, "INSERT OR IGNORE INTO monitors(upper, name, dll, env) VALUES(?1, ?2, ?3, ?4)")
        .Bind(1, Upper(name)).Bind(2, name).Bind(3, dll).Bind(4, env).Step();
    return db.Changes() == 1 ? ERROR_SUCCESS : ERROR_PRINT_MONITOR_ALREADY_INSTALLED;
  });
}

BOOL WINAPI DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName) {
  if (!IsLocalServer(pName) || !EnvironmentFolder(pEnvironment)) return FALSE;
  if (!pMonitorName || !*pMonitorName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!NeedAdministrator()) return FALSE;
  std::u16string name = pMonitorName;
  if (IsBuiltInMonitor(name)) {
    SetLastError(ERROR_PRINT_MONITOR_IN_USE);
    return FALSE;
  }
  // The ports a loaded monitor keeps itself, asked before the spooler's lock is taken.
  std::vector<std::u16string> ownPorts;
  for (const auto& e : AllMonitorPorts())
    if (NamesEqual(e.owner, name)) ownPorts.push_back(e.name);
  bool deleted = Transact(true, [&](Db& db) -> DWORD {
    for (const auto& port : ownPorts)
      if (PortUsed(db, port)) return ERROR_PRINT_MONITOR_IN_USE;
    if (!Query(db, "SELECT 1 FROM monitors WHERE upper = ?1").Bind(1, Upper(name)).Step())
      return ERROR_UNKNOWN_PRINT_MONITOR;
    {
      Query q(db, "SELECT name FROM ports WHERE monitor = ?1");
      q.Bind(1, name);
      std::vector<std::u16string> ports;
      while (q.Step()) ports.push_back(q.Text(0));
      for (const auto& port : ports)
        if (PortUsed(db, port)) return ERROR_PRINT_MONITOR_IN_USE;
    }
    {
      Query q(db, "SELECT monitor FROM drivers");
      while (q.Step())
        if (NamesEqual(q.Text(0), name)) return ERROR_PRINT_MONITOR_IN_USE;
    }
    Query(db, "DELETE FROM port_status WHERE upper IN (SELECT upper FROM ports WHERE monitor = ?1)").Bind(1, name).Step();
    Query(db, "DELETE FROM ports WHERE monitor = ?1").Bind(1, name).Step();
    Query(db, "DELETE FROM monitors WHERE upper = ?1").Bind(1, Upper(name)).Step();
    return ERROR_SUCCESS;
  });
  if (deleted) {
    UnloadMonitor(name);
    SetLastError(ERROR_SUCCESS);
  }
  return deleted;
}

BOOL WINAPI EnumMonitorsW(LPWSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned) {
  if (!IsLocalServer(pName) || !CheckLevel(Level, {1, 2}) || !StartEnum(pcbNeeded, pcReturned)) return FALSE;
  struct Row {
    std::u16string name, env, dll;
  };
  std::vector<Row> rows{{kLocalPortMonitor, kEnvironment, u"localspl.dll"},
                        {kUsbMonitorName, kEnvironment, u"usbmon.dll"},
                        {kTcpMonitorName, kEnvironment, u"tcpmon.dll"}};
  if (!Transact(false, [&](Db& db) -> DWORD {
        Query q(db, "SELECT name, env, dll FROM monitors ORDER BY rowid");
        while (q.Step()) rows.push_back({q.Text(0), q.Text(1), q.Text(2)});
        return ERROR_SUCCESS;
      }))
    return FALSE;
  std::size_t fixed = Level == 1 ? sizeof(MONITOR_INFO_1W) : sizeof(MONITOR_INFO_2W);
  return PackRecords(pMonitor, cbBuf, pcbNeeded, pcReturned, fixed, rows.size(), [&](Packer& p, std::size_t i) {
    MONITOR_INFO_2W v{};
    v.pName = p.String(rows[i].name);
    if (Level == 2) {
      v.pEnvironment = p.String(rows[i].env);
      v.pDLLName = p.String(rows[i].dll);
    }
    if (BYTE* rec = p.Record(i)) std::memcpy(rec, &v, fixed);
  });
}

// ---- Print processors ----------------------------------------------------------------------------

BOOL WINAPI AddPrintProcessorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pPathName, LPWSTR pPrintProcessorName) {
  if (!IsLocalServer(pName)) return FALSE;
  auto folder = EnvironmentFolder(pEnvironment);
  if (!folder) return FALSE;
  if (!pPathName || !*pPathName || !pPrintProcessorName || !*pPrintProcessorName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!NeedAdministrator()) return FALSE;
  std::u16string dll = FileNameOf(pPathName), name = pPrintProcessorName;
  if (!WindowsFileExists(u"C:\\Windows\\System32\\spool\\prtprocs\\" + *folder + u"\\" + dll)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  std::u16string env = CanonicalEnvironment(pEnvironment);
  return Transact(true, [&](Db& db) -> DWORD {
    if (ProcessorExists(db, name, env)) return ERROR_PRINT_PROCESSOR_ALREADY_INSTALLED;
    Query(db, "INSERT INTO processors(upper, env, name, dll) VALUES(?1, ?2, ?3, ?4)")
        .Bind(1, Upper(name)).Bind(2, env).Bind(3, name).Bind(4, dll).Step();
    return ERROR_SUCCESS;
  });
}

BOOL WINAPI DeletePrintProcessorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pPrintProcessorName) {
  if (!IsLocalServer(pName) || !EnvironmentFolder(pEnvironment)) return FALSE;
  if (!pPrintProcessorName || !*pPrintProcessorName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!NeedAdministrator()) return FALSE;
  std::u16string name = pPrintProcessorName, env = CanonicalEnvironment(pEnvironment);
  return Transact(true, [&](Db& db) -> DWORD {
    if (NamesEqual(name, kWinPrint)) return ERROR_ACCESS_DENIED;
    for (std::int64_t id : AllPrinters(db))
      if (auto p = ReadPrinter(db, id); p && NamesEqual(p->processor, name)) return ERROR_BUSY;
    Query(db, "DELETE FROM processors WHERE upper = ?1 AND env = ?2").Bind(1, Upper(name)).Bind(2, env).Step();
    return db.Changes() ? ERROR_SUCCESS : ERROR_UNKNOWN_PRINTPROCESSOR;
  });
}

BOOL WINAPI EnumPrintProcessorsW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pPrintProcessorInfo,
                                 DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (!IsLocalServer(pName) || !EnvironmentFolder(pEnvironment) || !CheckLevel(Level, {1}) ||
      !StartEnum(pcbNeeded, pcReturned))
    return FALSE;
  std::vector<std::u16string> names{kWinPrint};
  std::u16string env = CanonicalEnvironment(pEnvironment);
  if (!Transact(false, [&](Db& db) -> DWORD {
        Query q(db, "SELECT name FROM processors WHERE env = ?1 ORDER BY rowid");
        q.Bind(1, env);
        while (q.Step()) names.push_back(q.Text(0));
        return ERROR_SUCCESS;
      }))
    return FALSE;
  return PackRecords(pPrintProcessorInfo, cbBuf, pcbNeeded, pcReturned, sizeof(PRINTPROCESSOR_INFO_1W), names.size(),
                     [&](Packer& p, std::size_t i) {
                       LPWSTR s = p.String(names[i]);
                       if (BYTE* rec = p.Record(i)) reinterpret_cast<PRINTPROCESSOR_INFO_1W*>(rec)->pName = s;
                     });
}

BOOL WINAPI EnumPrintProcessorDatatypesW(LPWSTR pName, LPWSTR pPrintProcessorName, DWORD Level, LPBYTE pDatatypes,
                                         DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (!IsLocalServer(pName) || !CheckLevel(Level, {1}) || !StartEnum(pcbNeeded, pcReturned)) return FALSE;
  if (!pPrintProcessorName) {
    SetLastError(ERROR_UNKNOWN_PRINTPROCESSOR);
    return FALSE;
  }
  if (!NamesEqual(pPrintProcessorName, kWinPrint)) {
    // An added processor answers for itself, from its DLL in the print-processor directory.
    std::u16string dll;
    if (!Transact(false, [&](Db& db) -> DWORD {
          Query q(db, "SELECT dll FROM processors WHERE upper = ?1 AND env = ?2");
          q.Bind(1, Upper(pPrintProcessorName)).Bind(2, kEnvironment);
          if (!q.Step()) return ERROR_UNKNOWN_PRINTPROCESSOR;
          dll = q.Text(0);
          return ERROR_SUCCESS;
        }))
      return FALSE;
    HMODULE module = LoadLibraryW((u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\" + dll).c_str());
    if (!module) return FALSE;
    using Enum = BOOL(WINAPI*)(LPWSTR, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD);
    auto fn = reinterpret_cast<Enum>(reinterpret_cast<void*>(GetProcAddress(module, "EnumPrintProcessorDatatypesW")));
    BOOL ok = FALSE;
    DWORD error = ERROR_PROC_NOT_FOUND;
    if (fn) {
      ok = fn(pName, pPrintProcessorName, Level, pDatatypes, cbBuf, pcbNeeded, pcReturned);
      error = GetLastError();
    }
    FreeLibrary(module);
    if (!ok) SetLastError(error);
    return ok;
  }
  return PackRecords(pDatatypes, cbBuf, pcbNeeded, pcReturned, sizeof(DATATYPES_INFO_1W), std::size(kDatatypes),
                     [&](Packer& p, std::size_t i) {
                       LPWSTR s = p.String(kDatatypes[i]);
                       if (BYTE* rec = p.Record(i)) reinterpret_cast<DATATYPES_INFO_1W*>(rec)->pName = s;
                     });
}

// ---- Drivers -------------------------------------------------------------------------------------

BOOL WINAPI AddPrinterDriverExW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags) {
  if (!IsLocalServer(pName) || !CheckLevel(Level, {2, 3})) return FALSE;
  auto* info = reinterpret_cast<DRIVER_INFO_3W*>(pDriverInfo);
  if (!info || !info->pName || !*info->pName || !info->pDriverPath || !*info->pDriverPath || !info->pDataFile ||
      !*info->pDataFile || !info->pConfigFile || !*info->pConfigFile || info->cVersion != 3) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto folder = EnvironmentFolder(info->pEnvironment);
  if (!folder || !NeedAdministrator()) return FALSE;
  DriverRow d;
  d.name = info->pName;
  d.env = CanonicalEnvironment(info->pEnvironment);
  std::vector<std::u16string> sources{info->pDriverPath, info->pDataFile, info->pConfigFile};
  if (Level == 3) {
    if (info->pHelpFile && *info->pHelpFile) sources.push_back(info->pHelpFile);
    for (auto& dep : SplitMulti(info->pDependentFiles)) sources.push_back(dep);
    d.monitor = Str(info->pMonitorName);
    d.datatype = Str(info->pDefaultDataType);
  }
  // Bare names are found in the driver directory; every file must be there before anything changes.
  std::u16string directory = DriverDirectory(*folder);
  std::vector<std::u16string> resolved;
  for (const auto& src : sources) {
    std::u16string path = src.find_first_of(u"\\/") == std::u16string::npos ? directory + u"\\" + src : src;
    if (!WindowsFileExists(path) && !WindowsFileExists(DriverFilePath(*folder, FileNameOf(src)))) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    resolved.push_back(WindowsFileExists(path) ? path : DriverFilePath(*folder, FileNameOf(src)));
  }
  d.driver = FileNameOf(sources[0]);
  d.data = FileNameOf(sources[1]);
  d.config = FileNameOf(sources[2]);
  std::size_t next = 3;
  if (Level == 3 && info->pHelpFile && *info->pHelpFile) d.help = FileNameOf(sources[next++]);
  for (; next < sources.size(); ++next) d.deps.push_back(FileNameOf(sources[next]));
  if (!d.monitor.empty()) {
    bool known = false;
    if (!Transact(false, [&](Db& db) -> DWORD {
          known = Query(db, "SELECT 1 FROM monitors WHERE upper = ?1").Bind(1, Upper(d.monitor)).Step();
          return ERROR_SUCCESS;
        }))
      return FALSE;
    if (!known) {
      SetLastError(ERROR_UNKNOWN_PRINT_MONITOR);
      return FALSE;
    }
  }
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    std::u16string dst = DriverFilePath(*folder, FileNameOf(sources[i]));
    bool newer = true;
    if ((dwFileCopyFlags & APD_COPY_NEW_FILES) && WindowsFileExists(dst)) {
      auto a = plat::HostPath(resolved[i]);
      auto b = plat::HostPath(dst);
      std::error_code ec;
      newer = a && b && fs::last_write_time(*a, ec) > fs::last_write_time(*b, ec);
    }
    if (newer && !ReplaceFile(resolved[i], dst)) return FALSE;
  }
  std::u16string deps;
  for (const auto& dep : d.deps) deps += (deps.empty() ? u"" : u"|") + dep;
  if (!Transact(true, [&](Db& db) -> DWORD {
        Query(db,
              "INSERT OR REPLACE INTO drivers(upper, env, name, version, driver, data, config, help, deps, monitor, "
              "datatype) VALUES(?1, ?2, ?3, 3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
            .Bind(1, Upper(d.name)).Bind(2, d.env).Bind(3, d.name).Bind(4, d.driver).Bind(5, d.data)
            .Bind(6, d.config).Bind(7, d.help).Bind(8, deps).Bind(9, d.monitor).Bind(10, d.datatype).Step();
        return ERROR_SUCCESS;
      }))
    return FALSE;
  // The driver hears of its installation with its installed paths.
  std::vector<std::u16string> paths{DriverFilePath(*folder, d.driver), DriverFilePath(*folder, d.data),
                                    DriverFilePath(*folder, d.config)};
  DRIVER_INFO_3W installed{};
  installed.cVersion = 3;
  installed.pName = d.name.data();
  installed.pEnvironment = d.env.data();
  installed.pDriverPath = paths[0].data();
  installed.pDataFile = paths[1].data();
  installed.pConfigFile = paths[2].data();
  installed.pMonitorName = d.monitor.empty() ? nullptr : d.monitor.data();
  installed.pDefaultDataType = d.datatype.empty() ? nullptr : d.datatype.data();
  SendDriverEvent(paths[2], DRIVER_EVENT_INITIALIZE, &installed);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo) {
  return AddPrinterDriverExW(pName, Level, pDriverInfo, APD_COPY_NEW_FILES);
}

BOOL WINAPI DeletePrinterDriverExW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName, DWORD dwDeleteFlag,
                                   DWORD dwVersionFlag) {
  if (!IsLocalServer(pName)) return FALSE;
  auto folder = EnvironmentFolder(pEnvironment);
  if (!folder) return FALSE;
  if (!pDriverName || !*pDriverName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!NeedAdministrator()) return FALSE;
  std::u16string name = pDriverName, env = CanonicalEnvironment(pEnvironment);
  std::optional<DriverRow> driver;
  if (!Transact(false, [&](Db& db) -> DWORD {
        driver = ReadDriver(db, name, env);
        if (!driver || ((dwDeleteFlag & DPD_DELETE_SPECIFIC_VERSION) && dwVersionFlag != 3))
          return ERROR_UNKNOWN_PRINTER_DRIVER;
        for (std::int64_t id : AllPrinters(db))
          if (auto p = ReadPrinter(db, id); p && NamesEqual(p->driver, name)) return ERROR_PRINTER_DRIVER_IN_USE;
        return ERROR_SUCCESS;
      }))
    return FALSE;
  SendDriverEvent(DriverFilePath(*folder, driver->config), DRIVER_EVENT_DELETE, nullptr);
  std::vector<std::u16string> unused;
  if (!Transact(true, [&](Db& db) -> DWORD {
        for (std::int64_t id : AllPrinters(db))
          if (auto p = ReadPrinter(db, id); p && NamesEqual(p->driver, name)) return ERROR_PRINTER_DRIVER_IN_USE;
        Query(db, "DELETE FROM drivers WHERE upper = ?1 AND env = ?2").Bind(1, Upper(name)).Bind(2, env).Step();
        if (!db.Changes()) return ERROR_UNKNOWN_PRINTER_DRIVER;
        if (!(dwDeleteFlag & (DPD_DELETE_UNUSED_FILES | DPD_DELETE_ALL_FILES))) return ERROR_SUCCESS;
        std::vector<std::u16string> files{driver->driver, driver->data, driver->config};
        if (!driver->help.empty()) files.push_back(driver->help);
        files.insert(files.end(), driver->deps.begin(), driver->deps.end());
        // Files that another driver of the environment still names stay.
        std::vector<std::u16string> kept;
        Query q(db, "SELECT upper FROM drivers WHERE env = ?1");
        q.Bind(1, env);
        std::vector<std::u16string> others;
        while (q.Step()) others.push_back(q.Text(0));
        for (const auto& other : others) {
          auto o = ReadDriver(db, other, env);
          if (!o) continue;
          std::vector<std::u16string> theirs{o->driver, o->data, o->config, o->help};
          theirs.insert(theirs.end(), o->deps.begin(), o->deps.end());
          kept.insert(kept.end(), theirs.begin(), theirs.end());
        }
        for (const auto& f : files) {
          bool keep = false;
          for (const auto& k : kept) keep = keep || NamesEqual(k, f);
          if (!keep) unused.push_back(f);
        }
        return ERROR_SUCCESS;
      }))
    return FALSE;
  for (const auto& f : unused) {
    if (auto host = plat::HostPath(DriverFilePath(*folder, f))) {
      std::error_code ec;
      fs::remove(*host, ec);
    }
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName) {
  return DeletePrinterDriverExW(pName, pEnvironment, pDriverName, 0, 0);
}

BOOL WINAPI EnumPrinterDriversW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (!IsLocalServer(pName) || !CheckLevel(Level, {1, 2, 3}) || !StartEnum(pcbNeeded, pcReturned)) return FALSE;
  bool all = pEnvironment && NamesEqual(pEnvironment, u"all");
  if (!all && !EnvironmentFolder(pEnvironment)) return FALSE;
  std::u16string env = CanonicalEnvironment(pEnvironment);
  std::vector<DriverRow> rows;
  if (!Transact(false, [&](Db& db) -> DWORD {
        Query q(db, "SELECT upper, env FROM drivers ORDER BY rowid");
        std::vector<std::pair<std::u16string, std::u16string>> keys;
        while (q.Step()) keys.emplace_back(q.Text(0), q.Text(1));
        for (auto& [upper, e] : keys)
          if (all || e == env)
            if (auto d = ReadDriver(db, upper, e)) rows.push_back(*d);
        return ERROR_SUCCESS;
      }))
    return FALSE;
  return PackRecords(pDriverInfo, cbBuf, pcbNeeded, pcReturned, DriverRecordSize(Level), rows.size(),
                     [&](Packer& p, std::size_t i) { FillDriver(p, i, Level, rows[i]); });
}

BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                              LPDWORD pcbNeeded) {
  auto h = GetPrinterHandle(hPrinter, 0);
  if (!h || !CheckLevel(Level, {1, 2, 3}) || !EnvironmentFolder(pEnvironment)) return FALSE;
  if (!pcbNeeded) {
    SetLastError(RPC_X_NULL_REF_POINTER);
    return FALSE;
  }
  std::optional<DriverRow> driver;
  if (!Transact(false, [&](Db& db) -> DWORD {
        auto p = ReadPrinter(db, h->printer);
        if (!p) return ERROR_PRINTER_DELETED;
        driver = ReadDriver(db, p->driver, CanonicalEnvironment(pEnvironment));
        return driver ? ERROR_SUCCESS : ERROR_UNKNOWN_PRINTER_DRIVER;
      }))
    return FALSE;
  return PackRecords(pDriverInfo, cbBuf, pcbNeeded, nullptr, DriverRecordSize(Level), 1,
                     [&](Packer& p, std::size_t i) { FillDriver(p, i, Level, *driver); });
}

// ---- Ports ---------------------------------------------------------------------------------------

BOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                       LPDWORD pcReturned) {
  if (!IsLocalServer(pName) || !CheckLevel(Level, {1, 2}) || !StartEnum(pcbNeeded, pcReturned)) return FALSE;
  std::vector<PortEntry> ports = AllMonitorPorts();
  std::size_t fixed = Level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
  return PackRecords(pPorts, cbBuf, pcbNeeded, pcReturned, fixed, ports.size(), [&](Packer& p, std::size_t i) {
    PORT_INFO_2W v{};
    v.pPortName = p.String(ports[i].name);
    if (Level == 2) {
      v.pMonitorName = p.String(ports[i].monitorName);
      v.pDescription = p.String(ports[i].description);
      v.fPortType = ports[i].type;
    }
    if (BYTE* rec = p.Record(i)) std::memcpy(rec, &v, fixed);
  });
}

BOOL WINAPI SetPortW(LPWSTR pName, LPWSTR pPortName, DWORD dwLevel, LPBYTE pPortInfo) {
  if (!IsLocalServer(pName) || !CheckLevel(dwLevel, {3})) return FALSE;
  auto* info = reinterpret_cast<PORT_INFO_3W*>(pPortInfo);
  if (!pPortName || !*pPortName || !info || info->dwStatus > PORT_STATUS_POWER_SAVE ||
      (info->dwSeverity && (info->dwSeverity < PORT_STATUS_TYPE_ERROR || info->dwSeverity > PORT_STATUS_TYPE_INFO))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!NeedAdministrator()) return FALSE;
  std::u16string port = pPortName, text = Str(info->pszStatus);
  std::vector<std::u16string> foreign;
  if (!UsbPortPresent(port)) foreign = ForeignPortNames();
  else foreign.push_back(port);
  return Transact(true, [&](Db& db) -> DWORD {
    bool known = PortExists(db, port);
    for (const auto& f : foreign) known = known || NamesEqual(f, port);
    if (!known) return ERROR_UNKNOWN_PORT;
    if (info->dwStatus == 0 && text.empty()) {
      Query(db, "DELETE FROM port_status WHERE upper = ?1").Bind(1, Upper(port)).Step();
    } else {
      Query(db, "INSERT OR REPLACE INTO port_status(upper, status, text, severity) VALUES(?1, ?2, ?3, ?4)")
          .Bind(1, Upper(port)).Bind(2, info->dwStatus).Bind(3, text).Bind(4, info->dwSeverity).Step();
    }
    return ERROR_SUCCESS;
  });
}

}  // extern "C"

namespace plat::spool {

// The "Local Port" monitor's configuration commands.
DWORD LocalPortXcv(std::u16string_view command, PBYTE in, DWORD cbIn, PBYTE out, DWORD cbOut, PDWORD pcbNeeded) {
  if (pcbNeeded) *pcbNeeded = 0;
  auto portName = [&]() -> std::optional<std::u16string> {
    if (!in || cbIn < sizeof(WCHAR)) return std::nullopt;
    std::u16string s(reinterpret_cast<const char16_t*>(in), cbIn / sizeof(WCHAR));
    s = s.substr(0, s.find(u'\0'));
    if (s.empty() || s.size() > MAX_PATH) return std::nullopt;
    return s;
  };
  if (command == u"PortExists") {
    auto name = portName();
    if (!name) return ERROR_INVALID_PARAMETER;
    if (pcbNeeded) *pcbNeeded = sizeof(DWORD);
    if (!out || cbOut < sizeof(DWORD)) return ERROR_INSUFFICIENT_BUFFER;
    DWORD exists = 0;
    DWORD rc = TransactResult(false, [&](Db& db) {
      exists = PortExists(db, *name) ? 1 : 0;
      return DWORD{ERROR_SUCCESS};
    });
    if (rc == ERROR_SUCCESS) std::memcpy(out, &exists, sizeof(exists));
    return rc;
  }
  if (command == u"AddPort" || command == u"DeletePort") {
    auto name = portName();
    if (!name) return ERROR_INVALID_PARAMETER;
    if (!IsAdministrator()) return ERROR_ACCESS_DENIED;
    bool add = command == u"AddPort";
    return TransactResult(true, [&](Db& db) -> DWORD {
      if (add) {
        if (PortExists(db, *name)) return ERROR_ALREADY_EXISTS;
        Query(db, "INSERT INTO ports(upper, name, monitor, description, type) VALUES(?1, ?2, ?3, ?4, ?5)")
            .Bind(1, Upper(*name)).Bind(2, *name).Bind(3, std::u16string_view(kLocalPortMonitor))
            .Bind(4, std::u16string_view(u"Local Port")).Bind(5, PORT_TYPE_WRITE).Step();
        return ERROR_SUCCESS;
      }
      if (NamesEqual(*name, kFilePort)) return ERROR_ACCESS_DENIED;
      Query q(db, "SELECT monitor FROM ports WHERE upper = ?1");
      if (!q.Bind(1, Upper(*name)).Step() || q.Text(0) != kLocalPortMonitor) return ERROR_UNKNOWN_PORT;
      if (PortUsed(db, *name)) return ERROR_BUSY;
      Query(db, "DELETE FROM ports WHERE upper = ?1").Bind(1, Upper(*name)).Step();
      Query(db, "DELETE FROM port_status WHERE upper = ?1").Bind(1, Upper(*name)).Step();
      return ERROR_SUCCESS;
    });
  }
  return ERROR_INVALID_FUNCTION;
}

bool AddPortRecord(std::u16string_view name, std::u16string_view monitor, std::u16string_view description,
                   DWORD type) {
  return Transact(true, [&](Db& db) -> DWORD {
    if (PortExists(db, name)) return ERROR_ALREADY_EXISTS;
    Query(db, "INSERT INTO ports(upper, name, monitor, description, type) VALUES(?1, ?2, ?3, ?4, ?5)")
        .Bind(1, Upper(name)).Bind(2, name).Bind(3, monitor).Bind(4, description).Bind(5, type).Step();
    return ERROR_SUCCESS;
  });
}

}  // namespace plat::spool

extern "C" {

// ---- Printers ------------------------------------------------------------------------------------

HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter) {
  if (!IsLocalServer(pName) || !CheckLevel(Level, {2})) return nullptr;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter);
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!NeedAdministrator()) return nullptr;
  PrinterRow r;
  r.name = Str(info->pPrinterName);
  r.share = Str(info->pShareName);
  r.port = Str(info->pPortName);
  r.driver = Str(info->pDriverName);
  r.comment = Str(info->pComment);
  r.location = Str(info->pLocation);
  r.sepfile = Str(info->pSepFile);
  r.processor = Str(info->pPrintProcessor);
  r.datatype = info->pDatatype && *info->pDatatype ? std::u16string(info->pDatatype) : u"RAW";
  r.params = Str(info->pParameters);
  r.attributes = (info->Attributes & ~(PRINTER_ATTRIBUTE_DEFAULT | PRINTER_ATTRIBUTE_NETWORK)) |
                 PRINTER_ATTRIBUTE_LOCAL;
  r.priority = info->Priority ? info->Priority : 1;
  r.defaultPriority = info->DefaultPriority;
  r.start = info->StartTime;
  r.until = info->UntilTime;
  if (info->pDevMode && DevmodeSize(info->pDevMode) >= 68 && DevmodeSize(info->pDevMode) <= 65536)
    r.devmode.assign(reinterpret_cast<const char*>(info->pDevMode), DevmodeSize(info->pDevMode));
  if (!ValidPrinterName(r.name)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  if (r.priority > MAX_PRIORITY || r.defaultPriority > MAX_PRIORITY) {
    SetLastError(ERROR_INVALID_PRIORITY);
    return nullptr;
  }
  std::vector<std::u16string> foreign = ForeignPortNames();
  if (!Transact(true, [&](Db& db) -> DWORD {
        if (FindPrinter(db, r.name)) return ERROR_PRINTER_ALREADY_EXISTS;
        if (DWORD rc = CheckPorts(db, r.port, foreign)) return rc;
        if (r.driver.empty() || !ReadDriver(db, r.driver, kEnvironment)) return ERROR_UNKNOWN_PRINTER_DRIVER;
        if (r.processor.empty() || !ProcessorExists(db, r.processor, kEnvironment))
          return ERROR_UNKNOWN_PRINTPROCESSOR;
        if (!DatatypeSupported(r.datatype)) return ERROR_INVALID_DATATYPE;
        Query(db,
              "INSERT INTO printers(upper, name, share, port, driver, comment, location, sepfile, processor, "
              "datatype, params, attributes, priority, defpriority, start, until, status, devmode) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, 0, ?17)")
            .Bind(1, Upper(r.name)).Bind(2, r.name).Bind(3, r.share).Bind(4, r.port).Bind(5, r.driver)
            .Bind(6, r.comment).Bind(7, r.location).Bind(8, r.sepfile).Bind(9, r.processor).Bind(10, r.datatype)
            .Bind(11, r.params).Bind(12, r.attributes).Bind(13, r.priority).Bind(14, r.defaultPriority)
            .Bind(15, r.start).Bind(16, r.until).BindBlob(17, r.devmode).Step();
        return ERROR_SUCCESS;
      }))
    return nullptr;
  // The driver gives the printer its default DEVMODE, then prepares the new printer itself.
  if (r.devmode.empty()) {
    std::string dm = DriverDefaultDevmode(r.name);
    if (!dm.empty())
      Transact(true, [&](Db& db) -> DWORD {
        Query(db, "UPDATE printers SET devmode = ?1 WHERE upper = ?2 AND length(devmode) = 0")
            .BindBlob(1, dm).Bind(2, Upper(r.name)).Step();
        return ERROR_SUCCESS;
      });
  }
  SendPrinterEvent(r.name, PRINTER_EVENT_INITIALIZE, 0);
  // The first printer of a user without a default becomes the default.
  std::u16string current = DefaultPrinterName();
  bool hasDefault = false;
  if (!current.empty())
    Transact(false, [&](Db& db) -> DWORD {
      hasDefault = FindPrinter(db, current).has_value();
      return ERROR_SUCCESS;
    });
  if (!hasDefault) WriteDefaultPrinter(r.name);
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(r.name.data(), &h, &defaults)) return nullptr;
  SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL WINAPI DeletePrinter(HANDLE hPrinter) {
  auto h = GetPrinterHandle(hPrinter, PRINTER_ACCESS_ADMINISTER);
  if (!h) return FALSE;
  std::u16string name;
  if (!Transact(false, [&](Db& db) -> DWORD {
        auto p = ReadPrinter(db, h->printer);
        if (!p) return ERROR_PRINTER_DELETED;
        name = p->name;
        return ERROR_SUCCESS;
      }))
    return FALSE;
  SendPrinterEvent(name, PRINTER_EVENT_DELETE, 0);
  std::vector<DWORD> jobs;
  if (!Transact(true, [&](Db& db) -> DWORD {
        Query q(db, "SELECT id FROM jobs WHERE printer = ?1");
        q.Bind(1, h->printer);
        while (q.Step()) jobs.push_back(static_cast<DWORD>(q.Int(0)));
        for (const char* sql : {"DELETE FROM jobs WHERE printer = ?1", "DELETE FROM printer_data WHERE printer = ?1",
                                "DELETE FROM user_devmodes WHERE printer = ?1", "DELETE FROM faults WHERE printer = ?1",
                                "DELETE FROM printers WHERE id = ?1"})
          Query(db, sql).Bind(1, h->printer).Step();
        return ERROR_SUCCESS;
      }))
    return FALSE;
  for (DWORD job : jobs)
    if (auto host = plat::HostPath(SpoolFileName(job))) {
      std::error_code ec;
      fs::remove(*host, ec);
    }
  // The default moves to another printer, or there is none.
  if (NamesEqual(DefaultPrinterName(), name)) {
    std::u16string next;
    Transact(false, [&](Db& db) -> DWORD {
      auto ids = AllPrinters(db);
      if (!ids.empty())
        if (auto p = ReadPrinter(db, ids.front())) next = p->name;
      return ERROR_SUCCESS;
    });
    WriteDefaultPrinter(next);
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // extern "C"

namespace plat::spool {
namespace {

std::size_t PrinterRecordSize(DWORD level) {
  switch (level) {
    case 0: return sizeof(PRINTER_INFO_STRESS);
    case 1: return sizeof(PRINTER_INFO_1W);
    case 2: return sizeof(PRINTER_INFO_2W);
    case 4: return sizeof(PRINTER_INFO_4W);
    case 5: return sizeof(PRINTER_INFO_5W);
    default: return sizeof(PRINTER_INFO_8W);
  }
}

void FillPrinter(Packer& p, std::size_t i, DWORD level, const PrinterRow& r, const std::u16string& defaultName,
                 const std::string& userDevmode) {
  BYTE* rec = p.Record(i);
  DWORD attributes = r.attributes | (NamesEqual(r.name, defaultName) ? PRINTER_ATTRIBUTE_DEFAULT : 0);
  switch (level) {
    case 0: {
      PRINTER_INFO_STRESS v{};
      v.pPrinterName = p.String(r.name);
      v.cJobs = r.jobs;
      v.Status = r.status;
      v.dwGetVersion = 0x1DB10106;
      v.dwNumberOfProcessors = 1;
      v.dwProcessorType = 8664;
      v.wProcessorArchitecture = 9;
      if (rec) std::memcpy(rec, &v, sizeof(v));
      return;
    }
    case 1: {
      PRINTER_INFO_1W v{};
      v.Flags = PRINTER_ENUM_ICON8;
      v.pDescription = p.String(r.name + u"," + r.driver + u"," + r.location);
      v.pName = p.String(r.name);
      v.pComment = p.String(r.comment);
      if (rec) std::memcpy(rec, &v, sizeof(v));
      return;
    }
    case 2: {
      PRINTER_INFO_2W v{};
      v.pPrinterName = p.String(r.name);
      v.pShareName = p.String(r.share);
      v.pPortName = p.String(r.port);
      v.pDriverName = p.String(r.driver);
      v.pComment = p.String(r.comment);
      v.pLocation = p.String(r.location);
      v.pDevMode = p.Devmode(r.devmode);
      v.pSepFile = p.String(r.sepfile);
      v.pPrintProcessor = p.String(r.processor);
      v.pDatatype = p.String(r.datatype);
      v.pParameters = p.String(r.params);
      v.Attributes = attributes;
      v.Priority = r.priority;
      v.DefaultPriority = r.defaultPriority;
      v.StartTime = r.start;
      v.UntilTime = r.until;
      v.Status = r.status;
      v.cJobs = r.jobs;
      if (rec) std::memcpy(rec, &v, sizeof(v));
      return;
    }
    case 4: {
      PRINTER_INFO_4W v{};
      v.pPrinterName = p.String(r.name);
      v.Attributes = attributes;
      if (rec) std::memcpy(rec, &v, sizeof(v));
      return;
    }
    case 5: {
      PRINTER_INFO_5W v{};
      v.pPrinterName = p.String(r.name);
      v.pPortName = p.String(r.port);
      v.Attributes = attributes;
      v.DeviceNotSelectedTimeout = 15000;
      v.TransmissionRetryTimeout = 45000;
      if (rec) std::memcpy(rec, &v, sizeof(v));
      return;
    }
    case 8:
    case 9: {
      PRINTER_INFO_8W v{};
      v.pDevMode = p.Devmode(level == 8 ? r.devmode : userDevmode);
      if (rec) std::memcpy(rec, &v, sizeof(v));
      return;
    }
  }
}

}  // namespace
}  // namespace plat::spool

extern "C" {

BOOL WINAPI EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                          LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (!CheckLevel(Level, {1, 2, 4, 5}) || !StartEnum(pcbNeeded, pcReturned)) return FALSE;
  if ((Flags & PRINTER_ENUM_NAME) ? !IsLocalServer(Name) : (Name && *Name && !IsLocalServer(Name))) return FALSE;
  if (!(Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME | PRINTER_ENUM_DEFAULT | PRINTER_ENUM_CONNECTIONS |
                 PRINTER_ENUM_SHARED | PRINTER_ENUM_NETWORK | PRINTER_ENUM_REMOTE))) {
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  std::u16string defaultName = DefaultPrinterName();
  std::vector<PrinterRow> rows;
  bool local = Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME);
  bool shared = Flags & PRINTER_ENUM_SHARED;
  if (!Transact(false, [&](Db& db) -> DWORD {
        for (std::int64_t id : AllPrinters(db)) {
          auto r = ReadPrinter(db, id);
          if (!r) continue;
          bool take = (Flags & PRINTER_ENUM_DEFAULT) ? NamesEqual(r->name, defaultName) : local;
          if (shared && !(r->attributes & PRINTER_ATTRIBUTE_SHARED)) take = false;
          if (take) rows.push_back(std::move(*r));
        }
        return ERROR_SUCCESS;
      }))
    return FALSE;
  return PackRecords(pPrinterEnum, cbBuf, pcbNeeded, pcReturned, PrinterRecordSize(Level), rows.size(),
                     [&](Packer& p, std::size_t i) { FillPrinter(p, i, Level, rows[i], defaultName, {}); });
}

BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  auto h = GetPrinterHandle(hPrinter, 0);
  if (!h || !CheckLevel(Level, {0, 1, 2, 4, 5, 8, 9})) return FALSE;
  if (!pcbNeeded) {
    SetLastError(RPC_X_NULL_REF_POINTER);
    return FALSE;
  }
  std::optional<PrinterRow> row;
  std::string userDevmode;
  std::u16string user = UserName();
  if (!Transact(false, [&](Db& db) -> DWORD {
        row = ReadPrinter(db, h->printer);
        if (!row) return ERROR_PRINTER_DELETED;
        Query q(db, "SELECT devmode FROM user_devmodes WHERE printer = ?1 AND user = ?2");
        if (q.Bind(1, h->printer).Bind(2, Upper(user)).Step()) userDevmode = q.Blob(0);
        return ERROR_SUCCESS;
      }))
    return FALSE;
  std::u16string defaultName = DefaultPrinterName();
  return PackRecords(pPrinter, cbBuf, pcbNeeded, nullptr, PrinterRecordSize(Level), 1,
                     [&](Packer& p, std::size_t i) { FillPrinter(p, i, Level, *row, defaultName, userDevmode); });
}

static bool CopyDevmode(const DEVMODEW* dm, std::string& out) {
  std::size_t size = DevmodeSize(dm);
  if (!dm || dm->dmSize < 68 || size > 65536) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  out.assign(reinterpret_cast<const char*>(dm), size);
  return true;
}

BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  if (!CheckLevel(Level, {0, 2, 4, 8, 9})) return FALSE;
  auto h = GetPrinterHandle(hPrinter, Level == 9 ? PRINTER_ACCESS_USE : PRINTER_ACCESS_ADMINISTER);
  if (!h) return FALSE;
  if (Level == 0) {
    if (Command < PRINTER_CONTROL_PAUSE || Command > PRINTER_CONTROL_SET_STATUS) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The status a monitor reports sits beside the spooler's own pause and deletion bits.
    DWORD status = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pPrinter));
    std::vector<DWORD> purged;
    if (!Transact(true, [&](Db& db) -> DWORD {
          auto r = ReadPrinter(db, h->printer);
          if (!r) return ERROR_PRINTER_DELETED;
          DWORD stored = 0;
          {
            Query st(db, "SELECT status FROM printers WHERE id = ?1");
            if (st.Bind(1, h->printer).Step()) stored = static_cast<DWORD>(st.Int(0));
          }
          DWORD own = stored & (PRINTER_STATUS_PAUSED | PRINTER_STATUS_PENDING_DELETION);
          DWORD next = stored;
          if (Command == PRINTER_CONTROL_PAUSE) next |= PRINTER_STATUS_PAUSED;
          if (Command == PRINTER_CONTROL_RESUME) next &= ~PRINTER_STATUS_PAUSED;
          if (Command == PRINTER_CONTROL_SET_STATUS)
            next = own | (status & ~(PRINTER_STATUS_PAUSED | PRINTER_STATUS_PENDING_DELETION));
          if (Command == PRINTER_CONTROL_PURGE) {
            Query q(db, "SELECT id, status FROM jobs WHERE printer = ?1");
            q.Bind(1, h->printer);
            std::vector<std::pair<DWORD, DWORD>> jobs;
            while (q.Step()) jobs.emplace_back(static_cast<DWORD>(q.Int(0)), static_cast<DWORD>(q.Int(1)));
            for (auto [id, st] : jobs) {
              if (st & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING)) {
                Query(db, "UPDATE jobs SET status = status | ?1 WHERE id = ?2")
                    .Bind(1, JOB_STATUS_DELETING).Bind(2, id).Step();
              } else {
                Query(db, "DELETE FROM jobs WHERE id = ?1").Bind(1, id).Step();
                purged.push_back(id);
              }
            }
          }
          Query(db, "UPDATE printers SET status = ?1 WHERE id = ?2").Bind(1, next).Bind(2, h->printer).Step();
          return ERROR_SUCCESS;
        }))
      return FALSE;
    for (DWORD id : purged)
      if (auto host = plat::HostPath(SpoolFileName(id))) {
        std::error_code ec;
        fs::remove(*host, ec);
      }
    if (Command == PRINTER_CONTROL_RESUME) WakeSpooler();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  if (!pPrinter) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Command != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Level == 8 || Level == 9) {
    auto* info = reinterpret_cast<PRINTER_INFO_8W*>(pPrinter);
    std::string dm;
    if (info->pDevMode && !CopyDevmode(info->pDevMode, dm)) return FALSE;
    std::u16string user = Upper(UserName());
    return Transact(true, [&](Db& db) -> DWORD {
      if (Level == 8) {
        Query(db, "UPDATE printers SET devmode = ?1 WHERE id = ?2").BindBlob(1, dm).Bind(2, h->printer).Step();
      } else if (dm.empty()) {
        Query(db, "DELETE FROM user_devmodes WHERE printer = ?1 AND user = ?2").Bind(1, h->printer).Bind(2, user).Step();
      } else {
        Query(db, "INSERT OR REPLACE INTO user_devmodes(printer, user, devmode) VALUES(?1, ?2, ?3)")
            .Bind(1, h->printer).Bind(2, user).BindBlob(3, dm).Step();
      }
      return ERROR_SUCCESS;
    });
  }
  if (Level == 4) {
    DWORD attributes = reinterpret_cast<PRINTER_INFO_4W*>(pPrinter)->Attributes;
    return Transact(true, [&](Db& db) -> DWORD {
      Query(db, "UPDATE printers SET attributes = ?1 WHERE id = ?2")
          .Bind(1, (attributes & ~(PRINTER_ATTRIBUTE_DEFAULT | PRINTER_ATTRIBUTE_NETWORK)) | PRINTER_ATTRIBUTE_LOCAL)
          .Bind(2, h->printer).Step();
      return ERROR_SUCCESS;
    });
  }
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter);
  std::string dm;
  if (info->pDevMode && !CopyDevmode(info->pDevMode, dm)) return FALSE;
  if (info->Priority > MAX_PRIORITY || info->DefaultPriority > MAX_PRIORITY) {
    SetLastError(ERROR_INVALID_PRIORITY);
    return FALSE;
  }
  std::vector<std::u16string> foreign = info->pPortName ? ForeignPortNames() : std::vector<std::u16string>();
  return Transact(true, [&](Db& db) -> DWORD {
    auto r = ReadPrinter(db, h->printer);
    if (!r) return ERROR_PRINTER_DELETED;
    auto take = [](LPWSTR s, std::u16string& field) {
      if (s) field = s;
    };
    std::u16string oldName = r->name;
    take(info->pPrinterName, r->name);
    take(info->pShareName, r->share);
    take(info->pPortName, r->port);
    take(info->pDriverName, r->driver);
    take(info->pComment, r->comment);
    take(info->pLocation, r->location);
    take(info->pSepFile, r->sepfile);
    take(info->pPrintProcessor, r->processor);
    take(info->pDatatype, r->datatype);
    take(info->pParameters, r->params);
    if (!ValidPrinterName(r->name)) return ERROR_INVALID_PRINTER_NAME;
    if (!NamesEqual(oldName, r->name) && FindPrinter(db, r->name)) return ERROR_PRINTER_ALREADY_EXISTS;
    if (info->pPortName)
      if (DWORD rc = CheckPorts(db, r->port, foreign)) return rc;
    if (!ReadDriver(db, r->driver, kEnvironment)) return ERROR_UNKNOWN_PRINTER_DRIVER;
    if (!ProcessorExists(db, r->processor, kEnvironment)) return ERROR_UNKNOWN_PRINTPROCESSOR;
    if (!DatatypeSupported(r->datatype)) return ERROR_INVALID_DATATYPE;
    if (!dm.empty()) r->devmode = dm;
    Query(db,
          "UPDATE printers SET upper = ?1, name = ?2, share = ?3, port = ?4, driver = ?5, comment = ?6, "
          "location = ?7, sepfile = ?8, processor = ?9, datatype = ?10, params = ?11, attributes = ?12, "
          "priority = ?13, defpriority = ?14, start = ?15, until = ?16, devmode = ?17 WHERE id = ?18")
        .Bind(1, Upper(r->name)).Bind(2, r->name).Bind(3, r->share).Bind(4, r->port).Bind(5, r->driver)
        .Bind(6, r->comment).Bind(7, r->location).Bind(8, r->sepfile).Bind(9, r->processor).Bind(10, r->datatype)
        .Bind(11, r->params)
        .Bind(12, (info->Attributes & ~(PRINTER_ATTRIBUTE_DEFAULT | PRINTER_ATTRIBUTE_NETWORK)) |
                      PRINTER_ATTRIBUTE_LOCAL)
        .Bind(13, info->Priority ? info->Priority : r->priority).Bind(14, info->DefaultPriority)
        .Bind(15, info->StartTime).Bind(16, info->UntilTime).BindBlob(17, r->devmode).Bind(18, h->printer).Step();
    return ERROR_SUCCESS;
  });
}

BOOL WINAPI SetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  // Only the commands and the DEVMODE levels carry no text.
  if (Level != 0 && Level != 8 && Level != 9) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  return SetPrinterW(hPrinter, Level, pPrinter, Command);
}

// ---- Default printer -----------------------------------------------------------------------------

BOOL WINAPI GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer) {
  if (!pcchBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string name = DefaultPrinterName();
  bool exists = false;
  if (!name.empty() && !Transact(false, [&](Db& db) -> DWORD {
        exists = FindPrinter(db, name).has_value();
        return ERROR_SUCCESS;
      }))
    return FALSE;
  if (!exists) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  DWORD need = static_cast<DWORD>(name.size() + 1);
  if (!pszBuffer || *pcchBuffer < need) {
    *pcchBuffer = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(pszBuffer, name.c_str(), need * sizeof(WCHAR));
  *pcchBuffer = need;
  return TRUE;
}

BOOL WINAPI SetDefaultPrinterW(LPCWSTR pszPrinter) {
  std::u16string wanted = Str(pszPrinter);
  std::u16string chosen;
  std::u16string current = DefaultPrinterName();
  if (!Transact(false, [&](Db& db) -> DWORD {
        if (!wanted.empty()) {
          auto id = FindPrinter(db, wanted);
          if (!id) return ERROR_INVALID_PRINTER_NAME;
          chosen = ReadPrinter(db, *id)->name;
          return ERROR_SUCCESS;
        }
        if (!current.empty() && FindPrinter(db, current)) {
          chosen = current;
          return ERROR_SUCCESS;
        }
        auto ids = AllPrinters(db);
        if (ids.empty()) return ERROR_INVALID_PRINTER_NAME;
        chosen = ReadPrinter(db, ids.front())->name;
        return ERROR_SUCCESS;
      }))
    return FALSE;
  return WriteDefaultPrinter(chosen) ? TRUE : FALSE;
}

// ---- Printer data --------------------------------------------------------------------------------

DWORD WINAPI GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData,
                               DWORD nSize, LPDWORD pcbNeeded) {
  if (!pcbNeeded || !pKeyName) return ERROR_INVALID_PARAMETER;
  auto h = GetHandle(hPrinter);
  if (!h) return ERROR_INVALID_HANDLE;
  DWORD type = 0;
  std::string data;
  if (h->type == PrinterHandle::Type::Server) {
    std::u16string value = Str(pValueName);
    std::u16string text;
    if (NamesEqual(value, SPLREG_DEFAULT_SPOOL_DIRECTORY)) text = u"C:\\Windows\\System32\\spool\\PRINTERS";
    else if (NamesEqual(value, u"Architecture")) text = u"x64";
    else return ERROR_INVALID_PARAMETER;
    type = REG_SZ;
    data.assign(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(WCHAR));
  } else {
    if (h->type != PrinterHandle::Type::Printer) return ERROR_INVALID_HANDLE;
    std::u16string key = Upper(pKeyName), value = Upper(Str(pValueName));
    DWORD rc = TransactResult(false, [&](Db& db) -> DWORD {
      if (!ReadPrinter(db, h->printer)) return ERROR_PRINTER_DELETED;
      Query q(db, "SELECT type, data FROM printer_data WHERE printer = ?1 AND keyupper = ?2 AND upper = ?3");
      if (!q.Bind(1, h->printer).Bind(2, key).Bind(3, value).Step()) return ERROR_FILE_NOT_FOUND;
      type = static_cast<DWORD>(q.Int(0));
      data = q.Blob(1);
      return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
  }
  if (pType) *pType = type;
  *pcbNeeded = static_cast<DWORD>(data.size());
  if (nSize < data.size()) return ERROR_MORE_DATA;
  if (!data.empty()) {
    if (!pData) return ERROR_INVALID_USER_BUFFER;
    std::memcpy(pData, data.data(), data.size());
  }
  return ERROR_SUCCESS;
}

DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                             LPDWORD pcbNeeded) {
  return GetPrinterDataExW(hPrinter, kDataKey, pValueName, pType, pData, nSize, pcbNeeded);
}

DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, LPBYTE pData,
                               DWORD cbData) {
  if (!pKeyName || !*pKeyName || (cbData && !pData)) return ERROR_INVALID_PARAMETER;
  std::u16string value = Str(pValueName);
  if (value.size() > 255) return ERROR_INVALID_PARAMETER;
  auto h = GetHandle(hPrinter);
  if (!h || h->type != PrinterHandle::Type::Printer) return ERROR_INVALID_HANDLE;
  if (!(h->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
  std::string data(reinterpret_cast<const char*>(pData), cbData);
  std::u16string key = pKeyName;
  return TransactResult(true, [&](Db& db) -> DWORD {
    if (!ReadPrinter(db, h->printer)) return ERROR_PRINTER_DELETED;
    Query q(db, "UPDATE printer_data SET type = ?1, data = ?2, name = ?3 WHERE printer = ?4 AND keyupper = ?5 AND upper = ?6");
    q.Bind(1, Type).BindBlob(2, data).Bind(3, value).Bind(4, h->printer).Bind(5, Upper(key)).Bind(6, Upper(value)).Step();
    if (db.Changes() == 0)
      Query(db, "INSERT INTO printer_data(printer, keyupper, upper, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
          .Bind(1, h->printer).Bind(2, Upper(key)).Bind(3, Upper(value)).Bind(4, value).Bind(5, Type)
          .BindBlob(6, data).Step();
    return ERROR_SUCCESS;
  });
}

DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) {
  return SetPrinterDataExW(hPrinter, kDataKey, pValueName, Type, pData, cbData);
}

DWORD WINAPI DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName) {
  if (!pKeyName) return ERROR_INVALID_PARAMETER;
  auto h = GetHandle(hPrinter);
  if (!h || h->type != PrinterHandle::Type::Printer) return ERROR_INVALID_HANDLE;
  if (!(h->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
  std::u16string key = Upper(pKeyName), value = Upper(Str(pValueName));
  return TransactResult(true, [&](Db& db) -> DWORD {
    Query(db, "DELETE FROM printer_data WHERE printer = ?1 AND keyupper = ?2 AND upper = ?3")
        .Bind(1, h->printer).Bind(2, key).Bind(3, value).Step();
    return db.Changes() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName) {
  return DeletePrinterDataExW(hPrinter, kDataKey, pValueName);
}

DWORD WINAPI EnumPrinterDataW(HANDLE hPrinter, DWORD dwIndex, LPWSTR pValueName, DWORD cbValueName,
                              LPDWORD pcbValueName, LPDWORD pType, LPBYTE pData, DWORD cbData, LPDWORD pcbData) {
  if (!pcbValueName || !pcbData) return ERROR_INVALID_PARAMETER;
  auto h = GetHandle(hPrinter);
  if (!h || h->type != PrinterHandle::Type::Printer) return ERROR_INVALID_HANDLE;
  struct Value {
    std::u16string name;
    DWORD type;
    std::string data;
  };
  std::vector<Value> values;
  DWORD rc = TransactResult(false, [&](Db& db) -> DWORD {
    if (!ReadPrinter(db, h->printer)) return ERROR_PRINTER_DELETED;
    Query q(db, "SELECT name, type, data FROM printer_data WHERE printer = ?1 AND keyupper = ?2 ORDER BY seq");
    q.Bind(1, h->printer).Bind(2, Upper(kDataKey));
    while (q.Step()) values.push_back({q.Text(0), static_cast<DWORD>(q.Int(1)), q.Blob(2)});
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  if (cbValueName == 0 && cbData == 0) {
    DWORD name = 0, data = 0;
    for (const auto& v : values) {
      name = std::max<DWORD>(name, static_cast<DWORD>((v.name.size() + 1) * sizeof(WCHAR)));
      data = std::max<DWORD>(data, static_cast<DWORD>(v.data.size()));
    }
    *pcbValueName = name;
    *pcbData = data;
    return values.empty() ? ERROR_NO_MORE_ITEMS : ERROR_SUCCESS;
  }
  if (dwIndex >= values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = values[dwIndex];
  *pcbValueName = static_cast<DWORD>((v.name.size() + 1) * sizeof(WCHAR));
  *pcbData = static_cast<DWORD>(v.data.size());
  if (pType) *pType = v.type;
  if (cbValueName < *pcbValueName || cbData < *pcbData) return ERROR_MORE_DATA;
  if (!pValueName || (!v.data.empty() && !pData)) return ERROR_INVALID_USER_BUFFER;
  std::memcpy(pValueName, v.name.c_str(), *pcbValueName);
  if (!v.data.empty()) std::memcpy(pData, v.data.data(), v.data.size());
  return ERROR_SUCCESS;
}

}  // extern "C"

// The spooler's own state and helpers: one SQLite database per machine (spooler.db in the machine
// root) that every process of the machine shares, the printer handles, and the packing of records
// into callers' buffers. Internal to platform/spooler.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plat/handles.h"
#include "platform/machine/database.h"
#include "win/base.h"
#include "win/gdi.h"
#include "win/spooler.h"

namespace plat::spool {

// A failure of the database itself; callers see RPC_S_SERVER_UNAVAILABLE, as when the spooler
// cannot be reached.
using DbError = plat::db::Error;

// The spooler's database of the machine.
class Db : public plat::db::Connection {
 public:
  Db();
};

// A statement whose texts are the spooler's UTF-16 names.
class Query {
 public:
  Query(Db& db, const char* sql) : statement_(db, sql) {}
  Query& Bind(int index, std::int64_t value) {
    statement_.Bind(index, value);
    return *this;
  }
  Query& Bind(int index, std::u16string_view text);
  Query& BindBlob(int index, const std::string& bytes) {
    statement_.BindBlob(index, bytes.data(), bytes.size());
    return *this;
  }
  bool Step() { return statement_.Step(); }
  std::int64_t Int(int col) const { return statement_.Int(col); }
  std::u16string Text(int col) const;
  std::string Blob(int col) const { return statement_.Blob(col); }

 private:
  plat::db::Statement statement_;
};

// Runs body(Db&) -> DWORD (ERROR_SUCCESS or the error) as one transaction under the process's
// lock; keeps it only on success. Sets the last error on failure and answers whether it succeeded.
// Never call a driver or monitor from inside body: they call back into the spooler.
bool Transact(bool write, const std::function<DWORD(Db&)>& body);
// The same, answering the error instead (printer-data calls report through their result).
DWORD TransactResult(bool write, const std::function<DWORD(Db&)>& body);

// Upper-case form in which names are compared.
std::u16string Upper(std::u16string_view name);
std::u16string Str(LPCWSTR s);  // empty for NULL

// Whether the calling thread's user may administer the machine's printers.
bool IsAdministrator();
// NULL, "" or "\\<computer name>": this machine. Sets RPC_S_SERVER_UNAVAILABLE otherwise.
bool IsLocalServer(LPCWSTR name);
// The environment's folder name ("x64", "w32x86"), or nullopt with ERROR_INVALID_ENVIRONMENT.
std::optional<std::u16string> EnvironmentFolder(LPCWSTR environment);
inline constexpr const char16_t* kEnvironment = u"Windows x64";
std::u16string CanonicalEnvironment(LPCWSTR environment);  // NULL -> "Windows x64"

// Windows folders of the spooler.
std::u16string DriverDirectory(std::u16string_view folder);  // C:\Windows\System32\spool\drivers\<folder>
std::u16string DriverFilePath(std::u16string_view folder, std::u16string_view file);  // ...\<folder>\3\<file>
std::u16string SpoolFileName(DWORD jobId);  // C:\Windows\System32\spool\PRINTERS\<id>.SPL
bool WindowsFileExists(std::u16string_view path);

// ---- Packing -------------------------------------------------------------------------------------
// Fills records into a caller's buffer: the fixed records first, then their strings and DEVMODEs.
// A first pass measures; the second writes only when everything fits.
class Packer {
 public:
  Packer(LPBYTE buffer, DWORD size, std::size_t fixedSize, std::size_t count);
  bool measuring() const { return !write_; }
  BYTE* Record(std::size_t index);  // nullptr while measuring
  LPWSTR String(std::u16string_view s);  // NULL for an empty optional string is the caller's choice
  LPWSTR MultiString(const std::vector<std::u16string>& items);
  LPDEVMODEW Devmode(const std::string& bytes);  // NULL when empty
  std::size_t needed() const { return used_; }
  void StartWriting();

 private:
  std::size_t Reserve(std::size_t bytes, std::size_t align);
  LPBYTE buffer_;
  std::size_t fixed_;
  std::size_t count_;
  std::size_t used_;
  bool write_ = false;
};

// Runs fill(packer) once to measure and again to write. Answers the Win32 result of an Enum/Get
// call: FALSE with ERROR_INSUFFICIENT_BUFFER when cbBuf is too small (*pcbNeeded set either way).
BOOL PackRecords(LPBYTE buffer, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned, std::size_t fixedSize,
                 std::size_t count, const std::function<void(Packer&, std::size_t)>& fill);

// ---- Handles -------------------------------------------------------------------------------------

class PrinterHandle : public KernelObject {
 public:
  enum class Type { Server, Printer, Xcv };
  const char* Kind() const override { return "Printer"; }
  Type type = Type::Printer;
  std::int64_t printer = 0;  // the printer's row
  std::u16string name;       // as opened
  DWORD access = 0;
  std::u16string datatype;  // from the defaults
  std::string devmode;      // from the defaults
  std::u16string xcvMonitor, xcvPort;
  std::shared_ptr<struct MonitorHost> xcvHost;  // the monitor's channel, opened by pfnXcvOpenPort
  HANDLE xcv = nullptr;
  ~PrinterHandle() override;
  // The document in progress.
  std::mutex mutex;
  DWORD job = 0;
  int spoolFd = -1;
  bool inPage = false;
};

// The handle's object; ERROR_INVALID_HANDLE when h is not a printer handle.
std::shared_ptr<PrinterHandle> GetHandle(HANDLE h);
// The handle of a printer that still exists; ERROR_INVALID_HANDLE or ERROR_PRINTER_DELETED.
std::shared_ptr<PrinterHandle> GetPrinterHandle(HANDLE h, DWORD needAccess);
bool PrinterExists(std::int64_t id);

// ---- Rows ----------------------------------------------------------------------------------------

struct PrinterRow {
  std::int64_t id = 0;
  std::u16string name, share, port, driver, comment, location, sepfile, processor, datatype, params;
  DWORD attributes = 0, priority = 0, defaultPriority = 0, start = 0, until = 0, status = 0;
  std::string devmode;
  DWORD jobs = 0;
};
// ReadPrinter's status holds the status its port's monitor reported (SetPort level 3).
std::optional<PrinterRow> ReadPrinter(Db& db, std::int64_t id);
DWORD PortStatusBits(Db& db, std::u16string_view ports);
std::optional<std::int64_t> FindPrinter(Db& db, std::u16string_view name);
std::vector<std::int64_t> AllPrinters(Db& db);

struct DriverRow {
  std::u16string name, env, driver, data, config, help, monitor, datatype;
  std::vector<std::u16string> deps;
  DWORD version = 3;
};
std::optional<DriverRow> ReadDriver(Db& db, std::u16string_view name, std::u16string_view env);

// The driver's interface DLL (its configuration file) as a Windows path, for the printer's driver.
std::optional<std::u16string> InterfaceDllOf(HANDLE printer);
std::optional<std::u16string> InterfaceDllOfPrinter(std::u16string_view printerName);

// Whether a port exists (a local path port is any name the "Local Port" monitor holds).
bool PortExists(Db& db, std::u16string_view name);
// Whether a printer prints to the port.
bool PortInUse(Db& db, std::u16string_view port);
std::u16string UserName();
std::u16string DefaultPrinterName();  // empty when none

// Calls into the printer's interface DLL, outside any lock.
void SendPrinterEvent(std::u16string_view printerName, INT event, DWORD flags);
void SendDriverEvent(const std::u16string& configDll, DWORD event, DRIVER_INFO_3W* info);
// The driver's default DEVMODE from DrvConvertDevMode(CDM_DRIVER_DEFAULT), empty when it has none.
std::string DriverDefaultDevmode(std::u16string_view printerName);

// Faults a test asks for (see testing.h), read by WritePrinter.
struct WriteFaults {
  DWORD refuse = 0;  // error to fail with, 0: none
  DWORD shortBytes = 0;  // at most this many bytes per call, 0: no limit
};
WriteFaults ReadWriteFaults(Db& db, std::int64_t printer);

std::size_t DevmodeSize(const DEVMODEW* dm);  // dmSize + dmDriverExtra, 0 for NULL

}  // namespace plat::spool

/*
 * Keeps the spooler's state in one SQL database and gives spooler code its transactions, printer
 * handles, row readers and path helpers. Work on the database is a function passed to Transact or
 * TransactResult; both go through RunLocked, which takes the mutex, opens the connection on first
 * use and commits when the function returns ERROR_SUCCESS. The row readers take the Db of a
 * transaction that is already running, so several can be combined in one function. Variable-length
 * results are laid out by PackRecords, which runs its fill callback once to measure and again to
 * write.
 */
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/process.h"
#include "plat/text.h"
#include "platform/spooler/spooler_internal.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

namespace plat::spool {
namespace {

// The upper columns hold names passed through Upper, so lookups ignore case while name keeps its
// own spelling. AUTOINCREMENT stops SQLite from giving a deleted row's id to a new one, so a
// handle that still carries an old id cannot match a later printer. IF NOT EXISTS leaves an
// existing table as it is: a column added here does not reach a database that already has the
// table.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS monitors(upper TEXT PRIMARY KEY, name TEXT NOT NULL, dll TEXT NOT NULL,
  env TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS processors(upper TEXT NOT NULL, env TEXT NOT NULL, name TEXT NOT NULL,
  dll TEXT NOT NULL, PRIMARY KEY(upper, env));
CREATE TABLE IF NOT EXISTS drivers(upper TEXT NOT NULL, env TEXT NOT NULL, name TEXT NOT NULL,
  version INTEGER NOT NULL, driver TEXT NOT NULL, data TEXT NOT NULL, config TEXT NOT NULL,
  help TEXT NOT NULL, deps TEXT NOT NULL, monitor TEXT NOT NULL, datatype TEXT NOT NULL,
  PRIMARY KEY(upper, env));
CREATE TABLE IF NOT EXISTS ports(upper TEXT PRIMARY KEY, name TEXT NOT NULL, monitor TEXT NOT NULL,
  description TEXT NOT NULL, type INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS printers(id INTEGER PRIMARY KEY AUTOINCREMENT, upper TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL, share TEXT NOT NULL, port TEXT NOT NULL, driver TEXT NOT NULL,
  comment TEXT NOT NULL, location TEXT NOT NULL, sepfile TEXT NOT NULL, processor TEXT NOT NULL,
  datatype TEXT NOT NULL, params TEXT NOT NULL, attributes INTEGER NOT NULL, priority INTEGER NOT NULL,
  defpriority INTEGER NOT NULL, start INTEGER NOT NULL, until INTEGER NOT NULL,
  status INTEGER NOT NULL, devmode BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS printer_data(seq INTEGER PRIMARY KEY AUTOINCREMENT, printer INTEGER NOT NULL,
  keyupper TEXT NOT NULL, upper TEXT NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL,
  data BLOB NOT NULL, UNIQUE(printer, keyupper, upper));
CREATE TABLE IF NOT EXISTS user_devmodes(printer INTEGER NOT NULL, user TEXT NOT NULL,
  devmode BLOB NOT NULL, PRIMARY KEY(printer, user));
CREATE TABLE IF NOT EXISTS jobs(id INTEGER PRIMARY KEY AUTOINCREMENT, printer INTEGER NOT NULL,
  document TEXT NOT NULL, datatype TEXT NOT NULL, user TEXT NOT NULL, machine TEXT NOT NULL,
  status INTEGER NOT NULL, status_text TEXT NOT NULL, priority INTEGER NOT NULL,
  total_pages INTEGER NOT NULL, pages_printed INTEGER NOT NULL, size INTEGER NOT NULL,
  submitted INTEGER NOT NULL, devmode BLOB NOT NULL, output TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS job_writers(job INTEGER PRIMARY KEY, pid INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS port_status(upper TEXT PRIMARY KEY, status INTEGER NOT NULL,
  text TEXT NOT NULL, severity INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS faults(printer INTEGER NOT NULL, kind TEXT NOT NULL, value INTEGER NOT NULL,
  PRIMARY KEY(printer, kind));
CREATE TABLE IF NOT EXISTS tcp_ports(upper TEXT PRIMARY KEY, record BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS monitor_faults(upper TEXT NOT NULL, kind TEXT NOT NULL, value INTEGER NOT NULL,
  PRIMARY KEY(upper, kind));
)sql";

// Held for the whole of a transaction, not just while g_db is looked up. It is not recursive, so a
// body run by RunLocked must not call Transact, TransactResult or a helper built on them, such as
// PrinterExists; it hands its Db& on instead.
std::mutex g_mutex;
Db* g_db = nullptr;

// Taking the lock makes this wait for a running transaction to end before the connection is
// closed. The next TheDb call opens a new one.
void ResetDb() {
  std::lock_guard lock(g_mutex);
  delete g_db;
  g_db = nullptr;
}

// Must be called with g_mutex held, because it tests and replaces g_db without locking. The static
// initializer runs once, so ResetDb is registered a single time however often the connection is
// reopened.
Db& TheDb() {
  static bool registered = [] {
    OnMachineChange(ResetDb);
    return true;
  }();
  (void)registered;
  // A child made by fork() must not use its parent's connection; it is dropped unclosed.
  if (g_db && g_db->owner() != ::getpid()) g_db = nullptr;
  if (!g_db) g_db = new Db;
  return *g_db;
}

// Runs body in one transaction and turns the outcome into an error code. A body that has already
// written rows and then returns, say, ERROR_BUSY loses those writes, since anything but
// ERROR_SUCCESS rolls back.
DWORD RunLocked(bool write, const std::function<DWORD(Db&)>& body) {
  std::lock_guard lock(g_mutex);
  // Stays null if opening the connection throws, which tells the handlers below that there is
  // nothing to roll back.
  Db* db = nullptr;
  try {
    db = &TheDb();
    db->Begin(write);
    DWORD rc = body(*db);
    if (rc == ERROR_SUCCESS) db->Commit();
    else db->Rollback();
    return rc;
  } catch (const DbError&) {
    if (db) db->Rollback();
    return RPC_S_SERVER_UNAVAILABLE;
  } catch (const std::bad_alloc&) {
    if (db) db->Rollback();
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace

// ---- Query and Db --------------------------------------------------------------------------------

Query& Query::Bind(int index, std::u16string_view text) {
  statement_.Bind(index, std::string_view(ToUtf8(text)));
  return *this;
}

std::u16string Query::Text(int col) const { return FromUtf8(statement_.Text(col)); }

Db::Db() : Connection("spooler.db", kSchema) {}

// Suits functions that report through GetLastError: a failing code is stored there and the result
// is false.
bool Transact(bool write, const std::function<DWORD(Db&)>& body) {
  DWORD rc = RunLocked(write, body);
  if (rc != ERROR_SUCCESS) {
    SetLastError(rc);
    return false;
  }
  return true;
}

// Suits callers that want the code itself. The thread's last error is put back afterwards,
// whatever the body's own calls did to it.
DWORD TransactResult(bool write, const std::function<DWORD(Db&)>& body) {
  DWORD lastError = GetLastError();
  DWORD rc = RunLocked(write, body);
  SetLastError(lastError);
  return rc;
}

// ---- Helpers -------------------------------------------------------------------------------------

std::u16string Upper(std::u16string_view name) {
  std::u16string up(name);
  for (char16_t& c : up) c = UpperChar(c);
  return up;
}

std::u16string Str(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

bool IsAdministrator() {
  if (RunsAsSystem()) return true;
  DWORD lastError = GetLastError();
  HANDLE token = nullptr;
  bool admin = false;
  // The thread's token is tried first, so a thread that impersonates a client is judged as that
  // client; the process token is the fallback. TOKEN_DUPLICATE is asked for because DuplicateToken
  // below needs it.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_DUPLICATE, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token))
    token = nullptr;
  if (token) {
    HANDLE impersonation = nullptr;
    // CheckTokenMembership takes an impersonation token, and a process token is a primary one,
    // hence the copy. A failure at this or a later step leaves admin false.
    if (DuplicateToken(token, SecurityImpersonation, &impersonation)) {
      SID_IDENTIFIER_AUTHORITY nt = {SECURITY_NT_AUTHORITY};
      PSID sid = nullptr;
      if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                   &sid)) {
        BOOL member = FALSE;
        admin = CheckTokenMembership(impersonation, sid, &member) && member;
        FreeSid(sid);
      }
      CloseHandle(impersonation);
    }
    CloseHandle(token);
  }
  SetLastError(lastError);
  return admin;
}

bool IsLocalServer(LPCWSTR name) {
  if (!name || !*name) return true;
  std::u16string n(name);
  if (n.size() > 2 && n[0] == u'\\' && n[1] == u'\\') {
    WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(computer, &size) && NamesEqual(n.substr(2), computer)) return true;
  }
  SetLastError(RPC_S_SERVER_UNAVAILABLE);
  return false;
}

std::optional<std::u16string> EnvironmentFolder(LPCWSTR environment) {
  if (!environment || NamesEqual(environment, kEnvironment)) return u"x64";
  if (NamesEqual(environment, u"Windows NT x86")) return u"w32x86";
  SetLastError(ERROR_INVALID_ENVIRONMENT);
  return std::nullopt;
}

// An unknown name yields kEnvironment here without an error, so a caller that must refuse unknown
// names has to ask EnvironmentFolder first. The result has one fixed spelling, which matters
// because ReadDriver compares env exactly.
std::u16string CanonicalEnvironment(LPCWSTR environment) {
  if (environment && NamesEqual(environment, u"Windows NT x86")) return u"Windows NT x86";
  return kEnvironment;
}

std::u16string DriverDirectory(std::u16string_view folder) {
  return u"C:\\Windows\\System32\\spool\\drivers\\" + std::u16string(folder);
}

std::u16string DriverFilePath(std::u16string_view folder, std::u16string_view file) {
  return DriverDirectory(folder) + u"\\3\\" + std::u16string(file);
}

// Pads the id to at least five digits: job 7 gives 00007.SPL, and job 123456 stays 123456.SPL. A
// DWORD has at most ten digits, so the 16-character array is large enough.
std::u16string SpoolFileName(DWORD jobId) {
  char16_t digits[16];
  std::string text = std::to_string(jobId);
  while (text.size() < 5) text.insert(text.begin(), '0');
  std::size_t i = 0;
  for (char c : text) digits[i++] = static_cast<char16_t>(c);
  return u"C:\\Windows\\System32\\spool\\PRINTERS\\" + std::u16string(digits, i) + u".SPL";
}

bool WindowsFileExists(std::u16string_view path) {
  DWORD lastError = GetLastError();
  auto host = HostPath(path);
  SetLastError(lastError);
  // The error_code overload makes a failed lookup answer false instead of throwing. A directory
  // also answers false.
  std::error_code ec;
  return host && fs::is_regular_file(*host, ec);
}

// The driver's private bytes follow the public part, so both sizes count: dmSize 220 with
// dmDriverExtra 100 gives 320. A null pointer gives 0.
std::size_t DevmodeSize(const DEVMODEW* dm) {
  return dm ? static_cast<std::size_t>(dm->dmSize) + dm->dmDriverExtra : 0;
}

std::u16string UserName() {
  DWORD lastError = GetLastError();
  WCHAR name[UNLEN + 1];
  DWORD size = UNLEN + 1;
  std::u16string out = GetUserNameW(name, &size) ? std::u16string(name) : std::u16string();
  SetLastError(lastError);
  return out;
}

// ---- Packing -------------------------------------------------------------------------------------

Packer::Packer(LPBYTE buffer, DWORD size, std::size_t fixedSize, std::size_t count)
    : buffer_(buffer), fixed_(fixedSize), count_(count), used_(fixedSize * count) {}

// Starts the second pass. Resetting used_ to the end of the record array makes each Reserve return
// the same offset as in the measuring pass, and clearing the records leaves fields that fill does
// not set as zero.
void Packer::StartWriting() {
  write_ = true;
  used_ = fixed_ * count_;
  std::memset(buffer_, 0, used_);
}

// Null during the measuring pass, so a fill callback must test the result before storing into it,
// yet still make the same String and Devmode calls in both passes.
BYTE* Packer::Record(std::size_t index) { return write_ ? buffer_ + index * fixed_ : nullptr; }

// Rounds the offset up to a multiple of align, then claims the bytes. With used_ at 13 and align
// 8, (13 + 7) / 8 * 8 puts the block at 16. The rounding applies to the offset from the buffer's
// start, not to the address.
std::size_t Packer::Reserve(std::size_t bytes, std::size_t align) {
  used_ = (used_ + align - 1) / align * align;
  std::size_t at = used_;
  used_ += bytes;
  return at;
}

LPWSTR Packer::String(std::u16string_view s) {
  std::size_t at = Reserve((s.size() + 1) * sizeof(WCHAR), alignof(WCHAR));
  if (!write_) return nullptr;
  auto* p = reinterpret_cast<LPWSTR>(buffer_ + at);
  std::memcpy(p, s.data(), s.size() * sizeof(WCHAR));
  p[s.size()] = 0;
  return p;
}

// Joins the items with a 0 after each one: "a" and "b" become a, 0, b, 0, and String adds the last
// 0. An empty list gets one 0 of its own, so it still ends in the two zeros that a reader of such
// a list looks for.
LPWSTR Packer::MultiString(const std::vector<std::u16string>& items) {
  std::u16string joined;
  for (const auto& item : items) joined += item + u'\0';
  if (joined.empty()) joined.push_back(u'\0');
  return String(joined);  // adds the closing 0
}

// An empty blob takes no space and gives a null pointer in both passes.
LPDEVMODEW Packer::Devmode(const std::string& bytes) {
  if (bytes.empty()) return nullptr;
  std::size_t at = Reserve(bytes.size(), 8);
  if (!write_) return nullptr;
  std::memcpy(buffer_ + at, bytes.data(), bytes.size());
  return reinterpret_cast<LPDEVMODEW>(buffer_ + at);
}

// Both passes must reserve the same amounts, so fill may not depend on anything that changes
// between them. *pcbNeeded is set before the size test, so a caller whose buffer is too small
// learns how much to allocate, while *pcReturned stays 0 until the records have been written.
BOOL PackRecords(LPBYTE buffer, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned, std::size_t fixedSize,
                 std::size_t count, const std::function<void(Packer&, std::size_t)>& fill) {
  if (pcReturned) *pcReturned = 0;
  Packer packer(buffer, cbBuf, fixedSize, count);
  for (std::size_t i = 0; i < count; ++i) fill(packer, i);
  std::size_t need = packer.needed();
  if (need > 0xFFFFFFFFu) {
    SetLastError(ERROR_ARITHMETIC_OVERFLOW);
    return FALSE;
  }
  if (pcbNeeded) *pcbNeeded = static_cast<DWORD>(need);
  if (need > cbBuf) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Reached when the caller claims enough room but passes no buffer. With no records the need is
  // 0, and a null buffer then succeeds.
  if (!buffer && need > 0) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (need > 0) {
    packer.StartWriting();
    for (std::size_t i = 0; i < count; ++i) fill(packer, i);
  }
  if (pcReturned) *pcReturned = static_cast<DWORD>(count);
  return TRUE;
}

// ---- Handles -------------------------------------------------------------------------------------

std::shared_ptr<PrinterHandle> GetHandle(HANDLE h) {
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return ReferenceHandleAs<PrinterHandle>(h);
}

// A database failure also gives false. The answer holds only for the moment of the query, since
// its transaction is over on return; later code must still expect ReadPrinter to find no row.
bool PrinterExists(std::int64_t id) {
  bool exists = false;
  DWORD rc = TransactResult(false, [&](Db& db) {
    Query q(db, "SELECT 1 FROM printers WHERE id = ?1");
    exists = q.Bind(1, id).Step();
    return DWORD{ERROR_SUCCESS};
  });
  return rc == ERROR_SUCCESS && exists;
}

std::shared_ptr<PrinterHandle> GetPrinterHandle(HANDLE h, DWORD needAccess) {
  auto handle = GetHandle(h);
  if (!handle) return nullptr;
  if (handle->type != PrinterHandle::Type::Printer) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // All requested bits must be granted: with access 0x8 and needAccess 0xC the result is 0x8, so
  // the call is refused. A needAccess of 0 passes for any printer handle.
  if ((handle->access & needAccess) != needAccess) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (!PrinterExists(handle->printer)) {
    SetLastError(ERROR_PRINTER_DELETED);
    return nullptr;
  }
  return handle;
}

// ---- Rows ----------------------------------------------------------------------------------------

DWORD PortStatusBits(Db& db, std::u16string_view ports) {
  // What a monitor reports for a port, as the printer shows it.
  static const DWORD kBits[] = {0,
                                PRINTER_STATUS_OFFLINE,
                                PRINTER_STATUS_PAPER_JAM,
                                PRINTER_STATUS_PAPER_OUT,
                                PRINTER_STATUS_OUTPUT_BIN_FULL,
                                PRINTER_STATUS_PAPER_PROBLEM,
                                PRINTER_STATUS_NO_TONER,
                                PRINTER_STATUS_DOOR_OPEN,
                                PRINTER_STATUS_USER_INTERVENTION,
                                PRINTER_STATUS_OUT_OF_MEMORY,
                                PRINTER_STATUS_TONER_LOW,
                                PRINTER_STATUS_WARMING_UP,
                                PRINTER_STATUS_POWER_SAVE};
  DWORD bits = 0;
  // Walks a comma-separated port list and merges the bits of its ports: "LPT1:,LPT2:" is looked up
  // as two names. Ports without a status row add nothing.
  for (std::size_t start = 0; start <= ports.size();) {
    std::size_t end = ports.find(u',', start);
    if (end == std::u16string_view::npos) end = ports.size();
    Query q(db, "SELECT status, severity FROM port_status WHERE upper = ?1");
    if (q.Bind(1, Upper(ports.substr(start, end - start))).Step()) {
      auto status = static_cast<std::size_t>(q.Int(0));
      // The bound also catches a negative stored value, which becomes a huge number once cast to
      // size_t.
      if (status < std::size(kBits)) bits |= kBits[status];
      if (q.Int(1) == PORT_STATUS_TYPE_ERROR) bits |= PRINTER_STATUS_ERROR;
    }
    start = end + 1;
  }
  return bits;
}

std::optional<PrinterRow> ReadPrinter(Db& db, std::int64_t id) {
  Query q(db,
          "SELECT name, share, port, driver, comment, location, sepfile, processor, datatype, params, attributes, "
          "priority, defpriority, start, until, status, devmode, "
          "(SELECT COUNT(*) FROM jobs WHERE jobs.printer = printers.id) FROM printers WHERE id = ?1");
  q.Bind(1, id);
  if (!q.Step()) return std::nullopt;
  PrinterRow r;
  r.id = id;
  r.name = q.Text(0);
  r.share = q.Text(1);
  r.port = q.Text(2);
  r.driver = q.Text(3);
  r.comment = q.Text(4);
  r.location = q.Text(5);
  r.sepfile = q.Text(6);
  r.processor = q.Text(7);
  r.datatype = q.Text(8);
  r.params = q.Text(9);
  r.attributes = static_cast<DWORD>(q.Int(10));
  r.priority = static_cast<DWORD>(q.Int(11));
  r.defaultPriority = static_cast<DWORD>(q.Int(12));
  r.start = static_cast<DWORD>(q.Int(13));
  r.until = static_cast<DWORD>(q.Int(14));
  r.status = static_cast<DWORD>(q.Int(15));
  r.devmode = q.Blob(16);
  r.jobs = static_cast<DWORD>(q.Int(17));
  // The returned status mixes the stored bits with what the ports report now. Writing it back to
  // the printers table would make a passing condition such as an open door permanent.
  r.status |= PortStatusBits(db, r.port);
  return r;
}

std::optional<std::int64_t> FindPrinter(Db& db, std::u16string_view name) {
  Query q(db, "SELECT id FROM printers WHERE upper = ?1");
  q.Bind(1, Upper(name));
  if (!q.Step()) return std::nullopt;
  return q.Int(0);
}

std::vector<std::int64_t> AllPrinters(Db& db) {
  std::vector<std::int64_t> out;
  Query q(db, "SELECT id FROM printers ORDER BY upper");
  while (q.Step()) out.push_back(q.Int(0));
  return out;
}

std::optional<DriverRow> ReadDriver(Db& db, std::u16string_view name, std::u16string_view env) {
  Query q(db,
          "SELECT name, env, version, driver, data, config, help, deps, monitor, datatype FROM drivers "
          "WHERE upper = ?1 AND env = ?2");
  q.Bind(1, Upper(name)).Bind(2, env);
  if (!q.Step()) return std::nullopt;
  DriverRow d;
  d.name = q.Text(0);
  d.env = q.Text(1);
  d.version = static_cast<DWORD>(q.Int(2));
  d.driver = q.Text(3);
  d.data = q.Text(4);
  d.config = q.Text(5);
  d.help = q.Text(6);
  std::u16string deps = q.Text(7);
  // Splits on '|' and drops empty pieces: "a.dll||b.dll|" gives a.dll and b.dll.
  for (std::size_t start = 0; start < deps.size();) {
    std::size_t end = deps.find(u'|', start);
    if (end == std::u16string::npos) end = deps.size();
    if (end > start) d.deps.push_back(deps.substr(start, end - start));
    start = end + 1;
  }
  d.monitor = q.Text(8);
  d.datatype = q.Text(9);
  return d;
}

WriteFaults ReadWriteFaults(Db& db, std::int64_t printer) {
  WriteFaults f;
  Query q(db, "SELECT kind, value FROM faults WHERE printer = ?1");
  q.Bind(1, printer);
  // Kinds other than the two below are skipped, and a printer without rows keeps the defaults of
  // WriteFaults.
  while (q.Step()) {
    std::u16string kind = q.Text(0);
    if (kind == u"write.refuse") f.refuse = static_cast<DWORD>(q.Int(1));
    if (kind == u"write.short") f.shortBytes = static_cast<DWORD>(q.Int(1));
  }
  return f;
}

}  // namespace plat::spool

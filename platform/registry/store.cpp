#include "platform/registry/store.h"

#include <locale.h>
#include <unistd.h>
#include <wctype.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "plat/machine.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

namespace plat::reg {
namespace {

// Kept until the process ends: the registry is used from exit handlers too.
locale_t UnicodeLocale() {
  static locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!l) l = ::newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

std::string SidOfToken(HANDLE token) {
  DWORD need = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &need);
  if (!need) return {};
  std::vector<BYTE> buf(need);
  if (!GetTokenInformation(token, TokenUser, buf.data(), need, &need)) return {};
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text)) return {};
  std::string sid = ToUtf8(text);
  LocalFree(text);
  return sid;
}

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  upper TEXT NOT NULL,
  class TEXT NOT NULL DEFAULT '',
  written INTEGER NOT NULL DEFAULT 0,
  fixed INTEGER NOT NULL DEFAULT 0,
  volatile INTEGER NOT NULL DEFAULT 0,
  UNIQUE(parent, upper));
CREATE TABLE IF NOT EXISTS vals(
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  upper TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, upper));
-- A key's values in the order they were written (by rowid), for enumeration.
CREATE INDEX IF NOT EXISTS vals_by_key ON vals(key);
)sql";

}  // namespace

std::string UpperName(std::u16string_view name) {
  std::u16string up(name);
  locale_t loc = UnicodeLocale();
  for (char16_t& c : up) {
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    } else if (loc && (c < 0xD800 || c > 0xDFFF)) {
      wint_t u = ::towupper_l(static_cast<wint_t>(c), loc);
      if (u <= 0xFFFF && (u < 0xD800 || u > 0xDFFF)) c = static_cast<char16_t>(u);
    }
  }
  return ToUtf8(up);
}

std::int64_t FileTimeNow() {
  using namespace std::chrono;
  auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return since1970 / 100 + 116444736000000000LL;
}

std::string UserKeyName() {
  DWORD lastError = GetLastError();
  std::string sid;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    sid = SidOfToken(token);
    CloseHandle(token);
  }
  // The system account's current user is the logged-on user, if anyone is logged on.
  if (sid.empty() || sid == "S-1-5-18") {
    sid.clear();
    if (WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &token)) {
      sid = SidOfToken(token);
      CloseHandle(token);
    }
  }
  SetLastError(lastError);
  return sid.empty() ? ".DEFAULT" : sid;
}

// ---- Query ---------------------------------------------------------------------------------------

Query::Query(Store& store, const char* sql) : store_(store), stmt_(store.Prepare(sql)) {}

Query::~Query() {
  ::sqlite3_reset(stmt_);
  ::sqlite3_clear_bindings(stmt_);
}

Query& Query::Bind(int index, std::int64_t value) {
  if (int rc = ::sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) store_.Fail(rc);
  return *this;
}

Query& Query::Bind(int index, std::string_view text) {
  int rc = ::sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) store_.Fail(rc);
  return *this;
}

Query& Query::BindBlob(int index, const void* data, std::size_t size) {
  // A zero-length blob bound from a null pointer would be SQL NULL.
  int rc = size == 0 ? ::sqlite3_bind_zeroblob(stmt_, index, 0)
                     : ::sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) store_.Fail(rc);
  return *this;
}

bool Query::Step() {
  int rc = ::sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  store_.Fail(rc);
}

std::int64_t Query::Int(int col) const { return ::sqlite3_column_int64(stmt_, col); }

std::string Query::Text(int col) const {
  const unsigned char* p = ::sqlite3_column_text(stmt_, col);
  int n = ::sqlite3_column_bytes(stmt_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

std::string Query::Blob(int col) const {
  const void* p = ::sqlite3_column_blob(stmt_, col);
  int n = ::sqlite3_column_bytes(stmt_, col);
  return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

// ---- Store ---------------------------------------------------------------------------------------

Store::Store(const std::string& userKey) : owner_(::getpid()) {
  fs::path root = MachineRoot();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) throw StoreError{SQLITE_CANTOPEN};
  fs::path file = root / "registry.db";
  int rc = ::sqlite3_open_v2(file.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    ::sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError{rc};
  }
  try {
    // Every process of the machine shares the file: readers never block the writer, and a writer
    // waits for another instead of failing.
    ::sqlite3_busy_timeout(db_, 30000);
    // Processes that open a new machine's registry at the same moment race to switch it to WAL and
    // to lay out its tables; the switch does not wait on the busy handler, so the loser tries again.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      try {
        Setup(userKey);
        break;
      } catch (const StoreError& e) {
        Rollback();
        if ((e.code & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() > deadline) throw;
        ::sqlite3_sleep(5);
      }
    }
  } catch (...) {
    for (auto& [sql, stmt] : stmts_) ::sqlite3_finalize(stmt);
    stmts_.clear();
    ::sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Store::~Store() {
  for (auto& [sql, stmt] : stmts_) ::sqlite3_finalize(stmt);
  if (db_) ::sqlite3_close(db_);
}

void Store::Setup(const std::string& userKey) {
  // The mode cannot change while a statement of this connection is still running.
  auto journalMode = [this](const char* sql) {
    Query q(*this, sql);
    return q.Step() ? q.Text(0) : std::string();
  };
  if (journalMode("PRAGMA journal_mode") != "wal" && journalMode("PRAGMA journal_mode=WAL") != "wal")
    Fail(SQLITE_BUSY);
  Exec("PRAGMA synchronous=NORMAL");
  Begin(true);
  Exec(kSchema);
  // The layout's version, for a later change of the tables.
  Exec("PRAGMA user_version = 1");
  machine = Ensure(0, "MACHINE", true);
  users = Ensure(0, "USERS", true);
  for (const char* hive : {"HARDWARE", "SAM", "SECURITY"}) Ensure(machine, hive, true);
  software = Ensure(machine, "SOFTWARE", true);
  classes = Ensure(software, "Classes", true);
  Ensure(software, "Microsoft", false);
  wow = Ensure(software, "Wow6432Node", true);
  wowClasses = Ensure(wow, "Classes", true);
  std::int64_t system = Ensure(machine, "SYSTEM", true);
  std::int64_t ccs = Ensure(system, "CurrentControlSet", true);
  Ensure(ccs, "Control", false);
  Ensure(ccs, "Services", false);
  config = Ensure(Ensure(ccs, "Hardware Profiles", true), "Current", true);
  Ensure(users, ".DEFAULT", true);
  user = Ensure(users, userKey, true);
  Ensure(user, "Software", false);
  Commit();
}

std::int64_t Store::Ensure(std::int64_t parent, std::string_view name, bool fixed) {
  std::string upper = UpperName(FromUtf8(name));
  Query(*this, "INSERT OR IGNORE INTO keys(parent, name, upper, written, fixed) VALUES(?1, ?2, ?3, ?4, ?5)")
      .Bind(1, parent).Bind(2, name).Bind(3, upper).Bind(4, FileTimeNow()).Bind(5, fixed ? 1 : 0)
      .Step();
  Query q(*this, "SELECT id FROM keys WHERE parent = ?1 AND upper = ?2");
  q.Bind(1, parent).Bind(2, upper);
  if (!q.Step()) Fail(SQLITE_CORRUPT);
  std::int64_t id = q.Int(0);
  if (fixed) Query(*this, "UPDATE keys SET fixed = 1 WHERE id = ?1 AND fixed = 0").Bind(1, id).Step();
  return id;
}

void Store::Exec(const char* sql) {
  char* message = nullptr;
  int rc = ::sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  ::sqlite3_free(message);
  if (rc != SQLITE_OK) Fail(rc);
}

void Store::Begin(bool write) { Exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
void Store::Commit() { Exec("COMMIT"); }
void Store::Rollback() {
  if (!::sqlite3_get_autocommit(db_)) ::sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::int64_t Store::Changes() const { return ::sqlite3_changes64(db_); }
std::int64_t Store::LastId() const { return ::sqlite3_last_insert_rowid(db_); }

void Store::Checkpoint() {
  int rc = ::sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  if (rc != SQLITE_OK && rc != SQLITE_BUSY) Fail(rc);
}

sqlite3_stmt* Store::Prepare(const char* sql) {
  auto it = stmts_.find(sql);
  if (it != stmts_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  int rc = ::sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  stmts_.emplace(sql, stmt);
  return stmt;
}

void Store::Fail(int code) const { throw StoreError{code}; }

}  // namespace plat::reg

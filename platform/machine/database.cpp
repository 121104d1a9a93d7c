#include "platform/machine/database.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "plat/machine.h"

namespace fs = std::filesystem;

namespace plat::db {

Statement::Statement(Connection& connection, const char* sql)
    : connection_(connection), stmt_(connection.Prepare(sql)) {}

Statement::~Statement() {
  ::sqlite3_reset(stmt_);
  ::sqlite3_clear_bindings(stmt_);
}

Statement& Statement::Bind(int index, std::int64_t value) {
  if (int rc = ::sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) connection_.Fail(rc);
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  int rc = ::sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) connection_.Fail(rc);
  return *this;
}

Statement& Statement::BindBlob(int index, const void* data, std::size_t size) {
  // A zero-length blob bound from a null pointer would be SQL NULL.
  int rc = size == 0 ? ::sqlite3_bind_zeroblob(stmt_, index, 0)
                     : ::sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) connection_.Fail(rc);
  return *this;
}

bool Statement::Step() {
  int rc = ::sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  connection_.Fail(rc);
}

std::int64_t Statement::Int(int col) const { return ::sqlite3_column_int64(stmt_, col); }

std::string Statement::Text(int col) const {
  const unsigned char* p = ::sqlite3_column_text(stmt_, col);
  int n = ::sqlite3_column_bytes(stmt_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

std::string Statement::Blob(int col) const {
  const void* p = ::sqlite3_column_blob(stmt_, col);
  int n = ::sqlite3_column_bytes(stmt_, col);
  return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

Connection::Connection(const char* file, const char* schema) : owner_(::getpid()) {
  fs::path root = MachineRoot();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) throw Error{SQLITE_CANTOPEN};
  int rc = ::sqlite3_open_v2((root / file).c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Close();
    throw Error{rc};
  }
  try {
    // Readers never block the writer, and a writer waits for another instead of failing.
    ::sqlite3_busy_timeout(db_, 30000);
    WhileBusy([&] {
      // The mode cannot change while a statement of this connection is still running, and the
      // switch does not wait on the busy handler.
      auto journalMode = [this](const char* sql) {
        Statement q(*this, sql);
        return q.Step() ? q.Text(0) : std::string();
      };
      if (journalMode("PRAGMA journal_mode") != "wal" && journalMode("PRAGMA journal_mode=WAL") != "wal")
        Fail(SQLITE_BUSY);
      Exec("PRAGMA synchronous=NORMAL");
      Begin(true);
      Exec(schema);
      Commit();
    });
  } catch (...) {
    Close();
    throw;
  }
}

Connection::~Connection() { Close(); }

void Connection::Close() {
  for (auto& [sql, stmt] : stmts_) ::sqlite3_finalize(stmt);
  stmts_.clear();
  if (db_) ::sqlite3_close(db_);
  db_ = nullptr;
}

void Connection::WhileBusy(const std::function<void()>& body) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    try {
      body();
      return;
    } catch (const Error& e) {
      Rollback();
      if ((e.code & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() > deadline) throw;
      ::sqlite3_sleep(5);
    }
  }
}

void Connection::Exec(const char* sql) {
  char* message = nullptr;
  int rc = ::sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  ::sqlite3_free(message);
  if (rc != SQLITE_OK) Fail(rc);
}

void Connection::Begin(bool write) { Exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
void Connection::Commit() { Exec("COMMIT"); }
void Connection::Rollback() {
  if (db_ && !::sqlite3_get_autocommit(db_)) ::sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::int64_t Connection::Changes() const { return ::sqlite3_changes64(db_); }
std::int64_t Connection::LastId() const { return ::sqlite3_last_insert_rowid(db_); }

void Connection::Checkpoint() {
  int rc = ::sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  if (rc != SQLITE_OK && rc != SQLITE_BUSY) Fail(rc);
}

sqlite3_stmt* Connection::Prepare(const char* sql) {
  auto it = stmts_.find(sql);
  if (it != stmts_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  int rc = ::sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  stmts_.emplace(sql, stmt);
  return stmt;
}

void Connection::Fail(int code) const { throw Error{code}; }

}  // namespace plat::db

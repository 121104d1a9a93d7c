// The machine's SQLite databases (the registry's, the spooler's): one file each in the machine
// root, shared by every process of the machine, one connection per process. Internal to the
// platform.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace plat::db {

// A failure of the database itself (I/O, a lock held past the busy time-out); each area reports it
// to its callers as the error Windows would give.
struct Error {
  int code;
};

class Connection;

// One statement of the connection's cache, reset when it goes out of scope. Texts are UTF-8.
class Statement {
 public:
  Statement(Connection& connection, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, std::string_view text);
  Statement& BindBlob(int index, const void* data, std::size_t size);
  // True while there is a row.
  bool Step();
  std::int64_t Int(int col) const;
  std::string Text(int col) const;
  std::string Blob(int col) const;

 private:
  Connection& connection_;
  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  // Opens (creating when missing) the file of that name in the current machine's root, in WAL mode,
  // and lays out its tables with `schema` in one transaction.
  Connection(const char* file, const char* schema);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Exec(const char* sql);
  void Begin(bool write);
  void Commit();
  void Rollback();
  std::int64_t Changes() const;
  std::int64_t LastId() const;
  // Writes the log into the database file.
  void Checkpoint();
  // Runs body, again after a rollback while another process of the machine holds the database
  // past the busy time-out (at most 30 s), as when several processes open a new machine at once.
  void WhileBusy(const std::function<void()>& body);

  sqlite3_stmt* Prepare(const char* sql);
  [[noreturn]] void Fail(int code) const;
  pid_t owner() const { return owner_; }

 private:
  void Close();

  sqlite3* db_ = nullptr;
  pid_t owner_;
  std::unordered_map<const char*, sqlite3_stmt*> stmts_;
};

}  // namespace plat::db

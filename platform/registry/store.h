// The registry's store: one SQLite database in the machine root shared by every process of the
// machine. Internal to platform/registry.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "win/base.h"

namespace plat::reg {

// A failure of the database itself (I/O, a lock held past the busy time-out); reported to callers
// as ERROR_REGISTRY_IO_FAILED.
struct StoreError {
  int code;
};

class Store;

// One statement of the cache, reset when the query goes out of scope.
class Query {
 public:
  Query(Store& store, const char* sql);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& Bind(int index, std::int64_t value);
  Query& Bind(int index, std::string_view text);
  Query& BindBlob(int index, const void* data, std::size_t size);
  // True while there is a row.
  bool Step();
  std::int64_t Int(int col) const;
  std::string Text(int col) const;
  std::string Blob(int col) const;

 private:
  Store& store_;
  sqlite3_stmt* stmt_;
};

class Store {
 public:
  // Opens (creating when missing) the database of the current machine; userKey names the key
  // under HKEY_USERS that HKEY_CURRENT_USER stands for (see UserKeyName).
  explicit Store(const std::string& userKey);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  void Exec(const char* sql);
  void Begin(bool write);
  void Commit();
  void Rollback();
  std::int64_t Changes() const;
  std::int64_t LastId() const;
  // Writes the log into the database file (RegFlushKey).
  void Checkpoint();

  sqlite3_stmt* Prepare(const char* sql);
  [[noreturn]] void Fail(int code) const;

  pid_t owner() const { return owner_; }

  // Keys every machine has: the hive roots and the keys the predefined handles stand for.
  std::int64_t machine = 0, users = 0, software = 0, wow = 0, classes = 0, wowClasses = 0,
               user = 0, config = 0;

 private:
  void Setup(const std::string& userKey);
  std::int64_t Ensure(std::int64_t parent, std::string_view name, bool fixed);

  sqlite3* db_ = nullptr;
  pid_t owner_;
  std::unordered_map<const char*, sqlite3_stmt*> stmts_;
};

// Runs body as one transaction of this process's store of the current machine (the one the
// registry functions use), for platform areas that keep their own tables in the same database.
// The transaction is kept when body returns ERROR_SUCCESS and rolled back otherwise; a failure of
// the database gives ERROR_REGISTRY_IO_FAILED. Calls are serialised within the process; body must
// not call the registry functions.
LONG WithStore(bool write, const std::function<LONG(Store&)>& body);

// Upper-case form of a name, the form names are compared and sorted in.
std::string UpperName(std::u16string_view name);

// The current time as a FILETIME count (100 ns since 1601).
std::int64_t FileTimeNow();

// The key under HKEY_USERS of the machine's user: the SID string of the process's user or, in a
// process of the system account, of the logged-on user; ".DEFAULT" when nobody is logged on.
std::string UserKeyName();

}  // namespace plat::reg

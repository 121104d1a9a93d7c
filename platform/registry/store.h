// The registry's store: one SQLite database in the machine root shared by every process of the
// machine. Internal to platform/registry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/machine/database.h"
#include "win/base.h"

namespace plat::reg {

// A failure of the database itself (I/O, a lock held past the busy time-out); reported to callers
// as ERROR_REGISTRY_IO_FAILED.
using StoreError = plat::db::Error;
using Query = plat::db::Statement;

class Store : public plat::db::Connection {
 public:
  // Opens (creating when missing) the database of the current machine; userKey names the key
  // under HKEY_USERS that HKEY_CURRENT_USER stands for (see UserKeyName).
  explicit Store(const std::string& userKey);

  // Keys every machine has: the hive roots and the keys the predefined handles stand for.
  std::int64_t machine = 0, users = 0, software = 0, wow = 0, classes = 0, wowClasses = 0,
               user = 0, config = 0;

 private:
  void Setup(const std::string& userKey);
  std::int64_t Ensure(std::int64_t parent, std::string_view name, bool fixed);
  // A REG_SZ value that a new machine starts with.
  void EnsureText(std::int64_t key, std::string_view name, std::u16string_view text);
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

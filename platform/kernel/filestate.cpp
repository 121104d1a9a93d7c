#include "platform/kernel/filestate.h"

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "plat/machine.h"
#include "win/kernel/files.h"

namespace plat {
namespace {

constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// One connection per process to the machine's file table.
class Store {
 public:
  static Store& Get() {
    static Store* store = new Store;  // never destroyed: handles may be closed during exit
    return *store;
  }

  // Runs fn(db) with the connection open, under the process's lock; false if the store is unusable.
  template <class Fn>
  bool With(Fn&& fn) {
    std::lock_guard lock(mutex_);
    if (!Open()) return false;
    return fn(db_);
  }

 private:
  Store() {
    OnMachineChange([this] {
      std::lock_guard lock(mutex_);
      Close();
    });
  }

  void Close() {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }

  bool Open() {
    if (db_ && pid_ == ::getpid()) return true;
    if (db_ && pid_ != ::getpid()) db_ = nullptr;  // a connection never crosses a fork
    std::string file = (MachineRoot() / "files.db").string();
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      Close();
      return false;
    }
    sqlite3_busy_timeout(db_, 30000);
    const char* schema =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS attrs(dev INTEGER, ino INTEGER, attr INTEGER, created INTEGER,"
        " PRIMARY KEY(dev, ino));"
        "CREATE TABLE IF NOT EXISTS opens(id INTEGER PRIMARY KEY, dev INTEGER, ino INTEGER,"
        " pid INTEGER, access INTEGER, share INTEGER);"
        "CREATE INDEX IF NOT EXISTS opens_file ON opens(dev, ino);";
    if (sqlite3_exec(db_, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
      Close();
      return false;
    }
    pid_ = ::getpid();
    return true;
  }

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  pid_t pid_ = 0;
};

class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& Bind(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  int Step() { return s_ ? sqlite3_step(s_) : SQLITE_ERROR; }
  std::int64_t Col(int i) { return sqlite3_column_int64(s_, i); }
  bool IsNull(int i) { return sqlite3_column_type(s_, i) == SQLITE_NULL; }

 private:
  sqlite3_stmt* s_ = nullptr;
};

std::int64_t I(std::uint64_t v) { return static_cast<std::int64_t>(v); }

// A process that has ended (a zombie not yet reaped included) holds no handles.
bool Alive(std::int64_t pid) {
  if (pid == ::getpid()) return true;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return true;
  char buf[512];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // "pid (name) S ...": the state follows the last ')'.
  const char* close = std::strrchr(buf, ')');
  return !(close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X'));
}

struct AccessKinds {
  bool read, write, del;
};
AccessKinds KindsOf(DWORD access) {
  return {(access & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA | FILE_EXECUTE)) != 0,
          (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0,
          (access & (DELETE | GENERIC_ALL)) != 0};
}

bool Conflicts(DWORD accessA, DWORD shareA, DWORD accessB, DWORD shareB) {
  AccessKinds a = KindsOf(accessA), b = KindsOf(accessB);
  // An open for attributes only neither checks nor claims sharing.
  if (!(a.read || a.write || a.del) || !(b.read || b.write || b.del)) return false;
  return (a.read && !(shareB & FILE_SHARE_READ)) || (a.write && !(shareB & FILE_SHARE_WRITE)) ||
         (a.del && !(shareB & FILE_SHARE_DELETE)) || (b.read && !(shareA & FILE_SHARE_READ)) ||
         (b.write && !(shareA & FILE_SHARE_WRITE)) || (b.del && !(shareA & FILE_SHARE_DELETE));
}

}  // namespace

DWORD AttributesOf(const struct stat& st) {
  DWORD attr = S_ISDIR(st.st_mode) ? 0 : FILE_ATTRIBUTE_ARCHIVE;
  Store::Get().With([&](sqlite3* db) {
    Stmt q(db, "SELECT attr FROM attrs WHERE dev=? AND ino=?");
    q.Bind(1, I(st.st_dev)).Bind(2, I(st.st_ino));
    if (q.Step() == SQLITE_ROW && !q.IsNull(0)) attr = static_cast<DWORD>(q.Col(0));
    return true;
  });
  if (S_ISDIR(st.st_mode)) attr |= FILE_ATTRIBUTE_DIRECTORY;
  if (attr == 0) attr = FILE_ATTRIBUTE_NORMAL;
  return attr;
}

bool StoreAttributes(const struct stat& st, DWORD attributes) {
  std::int64_t value = attributes & kSettable;
  return Store::Get().With([&](sqlite3* db) {
    Stmt q(db,
           "INSERT INTO attrs(dev, ino, attr) VALUES(?,?,?)"
           " ON CONFLICT(dev, ino) DO UPDATE SET attr=excluded.attr");
    q.Bind(1, I(st.st_dev)).Bind(2, I(st.st_ino)).Bind(3, value);
    return q.Step() == SQLITE_DONE;
  });
}

std::optional<std::uint64_t> StoredCreationTime(const struct stat& st) {
  std::optional<std::uint64_t> out;
  Store::Get().With([&](sqlite3* db) {
    Stmt q(db, "SELECT created FROM attrs WHERE dev=? AND ino=?");
    q.Bind(1, I(st.st_dev)).Bind(2, I(st.st_ino));
    if (q.Step() == SQLITE_ROW && !q.IsNull(0)) out = static_cast<std::uint64_t>(q.Col(0));
    return true;
  });
  return out;
}

bool StoreCreationTime(const struct stat& st, std::uint64_t fileTime) {
  return Store::Get().With([&](sqlite3* db) {
    Stmt q(db,
           "INSERT INTO attrs(dev, ino, attr, created) VALUES(?,?,NULL,?)"
           " ON CONFLICT(dev, ino) DO UPDATE SET created=excluded.created");
    q.Bind(1, I(st.st_dev)).Bind(2, I(st.st_ino)).Bind(3, I(fileTime));
    return q.Step() == SQLITE_DONE;
  });
}

void ForgetFile(const struct stat& st) {
  Store::Get().With([&](sqlite3* db) {
    Stmt q(db, "DELETE FROM attrs WHERE dev=? AND ino=?");
    q.Bind(1, I(st.st_dev)).Bind(2, I(st.st_ino));
    return q.Step() == SQLITE_DONE;
  });
}

std::optional<std::int64_t> RegisterOpen(FileId id, DWORD access, DWORD share) {
  std::optional<std::int64_t> out;
  bool conflict = false;
  bool ok = Store::Get().With([&](sqlite3* db) {
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    {
      Stmt q(db, "SELECT id, pid, access, share FROM opens WHERE dev=? AND ino=?");
      q.Bind(1, I(id.dev)).Bind(2, I(id.ino));
      std::vector<std::int64_t> dead;
      while (q.Step() == SQLITE_ROW) {
        if (!Alive(q.Col(1))) {
          dead.push_back(q.Col(0));
          continue;
        }
        if (Conflicts(access, share, static_cast<DWORD>(q.Col(2)), static_cast<DWORD>(q.Col(3)))) conflict = true;
      }
      for (std::int64_t d : dead) Stmt(db, "DELETE FROM opens WHERE id=?").Bind(1, d).Step();
    }
    if (!conflict) {
      Stmt ins(db, "INSERT INTO opens(dev, ino, pid, access, share) VALUES(?,?,?,?,?)");
      ins.Bind(1, I(id.dev)).Bind(2, I(id.ino)).Bind(3, ::getpid()).Bind(4, access).Bind(5, share);
      if (ins.Step() == SQLITE_DONE) out = sqlite3_last_insert_rowid(db);
    }
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  });
  if (conflict) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return std::nullopt;
  }
  if (!ok || !out) {
    SetLastError(ERROR_OPEN_FAILED);
    return std::nullopt;
  }
  return out;
}

void UnregisterOpen(std::int64_t openId) {
  Store::Get().With([&](sqlite3* db) {
    Stmt q(db, "DELETE FROM opens WHERE id=?");
    q.Bind(1, openId);
    return q.Step() == SQLITE_DONE;
  });
}

bool OpensAllowDelete(FileId id) {
  bool allowed = true;
  Store::Get().With([&](sqlite3* db) {
    Stmt q(db, "SELECT pid, share FROM opens WHERE dev=? AND ino=?");
    q.Bind(1, I(id.dev)).Bind(2, I(id.ino));
    while (q.Step() == SQLITE_ROW)
      if (Alive(q.Col(0)) && !(q.Col(1) & FILE_SHARE_DELETE)) allowed = false;
    return true;
  });
  return allowed;
}

std::uint64_t FileTimeOf(const struct timespec& ts) {
  constexpr std::int64_t kEpoch = 116444736000000000LL;  // 1970 in 100 ns units since 1601
  std::int64_t t = static_cast<std::int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + kEpoch;
  return t < 0 ? 0 : static_cast<std::uint64_t>(t);
}

struct timespec TimespecOf(std::uint64_t fileTime) {
  constexpr std::int64_t kEpoch = 116444736000000000LL;
  std::int64_t t = static_cast<std::int64_t>(fileTime) - kEpoch;
  struct timespec ts;
  ts.tv_sec = t / 10000000;
  ts.tv_nsec = (t % 10000000) * 100;
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += 1000000000;
    ts.tv_sec -= 1;
  }
  return ts;
}

}  // namespace plat

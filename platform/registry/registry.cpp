// The registry functions over the machine's store. Every call is one transaction of the store, so a
// process killed in the middle of a call leaves the registry as it was before the call or after it.

#include "win/registry.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "plat/handles.h"
#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/text.h"
#include "platform/registry/store.h"

namespace plat::reg {
namespace {

// ---- The process's store -------------------------------------------------------------------------

class KeyObject;
std::vector<std::pair<HKEY, std::shared_ptr<KeyObject>>>& Overrides();

std::mutex g_mutex;
Store* g_store = nullptr;
std::uint64_t g_generation = 1;  // changes with the machine; handles of another machine are stale

void ResetStore() {
  std::lock_guard lock(g_mutex);
  delete g_store;
  g_store = nullptr;
  ++g_generation;
  Overrides().clear();
}

// Whether this process has no usable store yet (called under g_mutex).
bool StoreMissing() {
  // A child made by fork() must not use its parent's connection; it is dropped unclosed because
  // closing it would release the parent's locks.
  if (g_store && g_store->owner() != ::getpid()) g_store = nullptr;
  return g_store == nullptr;
}

// Called under g_mutex. userKey is the current user's key name when the caller found the store
// missing before it took the lock (empty otherwise).
Store& TheStore(const std::string& userKey = {}) {
  static bool registered = [] {
    OnMachineChange(ResetStore);
    return true;
  }();
  (void)registered;
  if (StoreMissing()) g_store = new Store(userKey.empty() ? UserKeyName() : userKey);
  return *g_store;
}

// The user's key name is looked up through the kernel's token functions, outside the registry's
// lock, so that no other area is ever called with the lock held.
std::string UserKeyIfStoreMissing() {
  {
    std::lock_guard lock(g_mutex);
    if (!StoreMissing()) return {};
  }
  return UserKeyName();
}

// Runs one call as one transaction of the store; the transaction is kept only when the call succeeds.
template <class F>
LONG InTransaction(bool write, F&& body) {
  DWORD lastError = GetLastError();  // registry functions report through their result only
  LONG result;
  std::string userKey = UserKeyIfStoreMissing();
  std::lock_guard lock(g_mutex);
  Store* store = nullptr;
  try {
    store = &TheStore(userKey);
    store->Begin(write);
    result = body(*store);
    if (result == ERROR_SUCCESS) store->Commit();
    else store->Rollback();
  } catch (const StoreError&) {
    if (store) store->Rollback();
    result = ERROR_REGISTRY_IO_FAILED;
  } catch (const std::bad_alloc&) {
    if (store) store->Rollback();
    result = ERROR_OUTOFMEMORY;
  }
  SetLastError(lastError);
  return result;
}

// ---- Key handles ---------------------------------------------------------------------------------

class KeyObject : public KernelObject {
 public:
  KeyObject(std::int64_t id, REGSAM access, std::uint64_t generation)
      : id(id), access(access), generation(generation) {}
  const char* Kind() const override { return "Key"; }
  const std::int64_t id;
  const REGSAM access;
  const std::uint64_t generation;
};

constexpr REGSAM kAllRights = 0xFFFFFFFFu;

bool IsPredefined(HKEY h) {
  auto v = reinterpret_cast<ULONG_PTR>(h);
  return v >= reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT) &&
         v <= reinterpret_cast<ULONG_PTR>(HKEY_CURRENT_CONFIG);
}

struct Target {
  std::int64_t id = 0;
  REGSAM access = 0;
};

bool KeyExists(Store& s, std::int64_t id) {
  Query q(s, "SELECT 1 FROM keys WHERE id = ?1");
  q.Bind(1, id);
  return q.Step();
}

// Predefined keys that RegOverridePredefKey sent to another key (guarded by g_mutex).
std::vector<std::pair<HKEY, std::shared_ptr<KeyObject>>>& Overrides() {
  static auto* overrides = new std::vector<std::pair<HKEY, std::shared_ptr<KeyObject>>>;
  return *overrides;
}

// The key behind a handle. wow32 chooses the view of HKEY_CLASSES_ROOT.
LONG Resolve(Store& s, HKEY h, bool wow32, Target& out) {
  std::shared_ptr<KeyObject> obj;
  for (auto& [key, target] : Overrides())
    if (key == h) obj = target;
  if (IsPredefined(h) && !obj) {
    out.access = kAllRights;
    if (h == HKEY_LOCAL_MACHINE) out.id = s.machine;
    else if (h == HKEY_USERS) out.id = s.users;
    else if (h == HKEY_CURRENT_USER) out.id = s.user;
    else if (h == HKEY_CLASSES_ROOT) out.id = wow32 ? s.wowClasses : s.classes;
    else if (h == HKEY_CURRENT_CONFIG) out.id = s.config;
    else return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
  }
  if (!h) return ERROR_INVALID_HANDLE;
  if (!obj) obj = std::dynamic_pointer_cast<KeyObject>(ReferenceHandle(h));
  if (!obj || obj->generation != g_generation) return ERROR_INVALID_HANDLE;
  if (!KeyExists(s, obj->id)) return ERROR_KEY_DELETED;
  out.id = obj->id;
  out.access = obj->access;
  return ERROR_SUCCESS;
}

LONG CheckView(REGSAM sam) {
  return (sam & KEY_WOW64_RES) == KEY_WOW64_RES ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

REGSAM GrantedAccess(REGSAM sam) {
  REGSAM a = sam & ~(KEY_WOW64_RES | MAXIMUM_ALLOWED | GENERIC_ALL | GENERIC_READ | GENERIC_WRITE |
                     GENERIC_EXECUTE);
  if (sam & (MAXIMUM_ALLOWED | GENERIC_ALL)) a |= KEY_ALL_ACCESS;
  if (sam & GENERIC_READ) a |= KEY_READ;
  if (sam & GENERIC_WRITE) a |= KEY_WRITE;
  if (sam & GENERIC_EXECUTE) a |= KEY_EXECUTE;
  return a;
}

HKEY NewHandle(std::int64_t id, REGSAM access, std::uint64_t generation) {
  return reinterpret_cast<HKEY>(InsertHandle(std::make_shared<KeyObject>(id, access, generation)));
}

// ---- Names and paths -----------------------------------------------------------------------------

std::u16string_view Str(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

bool NameEquals(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && UpperName(a) == UpperName(b);
}

// Splits a key path into its names. A path may end in a backslash but not begin with one.
LONG SplitPath(std::u16string_view path, std::vector<std::u16string_view>& out) {
  if (!path.empty() && path.front() == u'\\') return ERROR_BAD_PATHNAME;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) {
      if (end - start > VX_MAX_KEY_NAME) return ERROR_INVALID_PARAMETER;
      out.push_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

std::optional<std::int64_t> FindChild(Store& s, std::int64_t parent, std::u16string_view name) {
  Query q(s, "SELECT id FROM keys WHERE parent = ?1 AND upper = ?2");
  q.Bind(1, parent).Bind(2, UpperName(name));
  if (!q.Step()) return std::nullopt;
  return q.Int(0);
}

void Touch(Store& s, std::int64_t id) {
  Query(s, "UPDATE keys SET written = ?2 WHERE id = ?1").Bind(1, id).Bind(2, FileTimeNow()).Step();
}

struct CreateArgs {
  std::u16string_view cls;
  bool isVolatile = false;
};

// How far below its root a key lies (a root key is at depth 0).
std::int64_t Depth(Store& s, std::int64_t id) {
  Query q(s,
          "WITH RECURSIVE up(id, d) AS (SELECT ?1, 0 UNION ALL SELECT k.parent, up.d + 1 FROM keys k "
          "JOIN up ON k.id = up.id WHERE k.parent != 0) SELECT max(d) FROM up");
  q.Bind(1, id);
  return q.Step() ? q.Int(0) : 0;
}

// Windows's limits on trees: 512 levels deep, and at most 32 new levels made by one call.
constexpr std::int64_t kMaxDepth = 512;
constexpr int kMaxNewLevels = 32;

// Follows path from start. With the 32-bit view the walk turns into Wow6432Node whenever it reaches
// HKLM\SOFTWARE, unless the path names Wow6432Node itself. With create, missing keys are made.
LONG Walk(Store& s, std::int64_t start, std::u16string_view path, REGSAM sam, const CreateArgs* create,
          std::int64_t& out, DWORD* disposition) {
  std::vector<std::u16string_view> names;
  if (LONG rc = SplitPath(path, names); rc != ERROR_SUCCESS) return rc;
  bool wow32 = (sam & KEY_WOW64_32KEY) != 0;
  std::int64_t cur = start;
  bool created = false;
  int newLevels = 0;
  std::int64_t depth = -1;  // of cur, once something is to be made
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (wow32 && cur == s.software && !NameEquals(names[i], u"Wow6432Node")) cur = s.wow;
    auto child = FindChild(s, cur, names[i]);
    created = false;
    if (!child) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      if (depth < 0) depth = Depth(s, cur);
      if (++newLevels > kMaxNewLevels || depth + 1 > kMaxDepth) return ERROR_INVALID_PARAMETER;
      Query pq(s, "SELECT volatile FROM keys WHERE id = ?1");
      pq.Bind(1, cur);
      if (pq.Step() && pq.Int(0) && !create->isVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
      bool last = i + 1 == names.size();
      Query(s, "INSERT INTO keys(parent, name, upper, class, written, volatile) VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
          .Bind(1, cur)
          .Bind(2, ToUtf8(names[i]))
          .Bind(3, UpperName(names[i]))
          .Bind(4, last ? ToUtf8(create->cls) : std::string())
          .Bind(5, FileTimeNow())
          .Bind(6, create->isVolatile ? 1 : 0)
          .Step();
      child = s.LastId();
      Touch(s, cur);
      created = true;
    }
    cur = *child;
    if (depth >= 0) ++depth;
  }
  if (wow32 && cur == s.software) cur = s.wow;
  out = cur;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// ---- Values --------------------------------------------------------------------------------------

struct Value {
  std::string name;  // UTF-8
  DWORD type = REG_NONE;
  std::string data;
};

std::optional<Value> ReadValue(Store& s, std::int64_t key, std::u16string_view name) {
  Query q(s, "SELECT name, type, data FROM vals WHERE key = ?1 AND upper = ?2");
  q.Bind(1, key).Bind(2, UpperName(name));
  if (!q.Step()) return std::nullopt;
  return Value{q.Text(0), static_cast<DWORD>(q.Int(1)), q.Blob(2)};
}

void WriteValue(Store& s, std::int64_t key, std::u16string_view name, DWORD type, const void* data,
                DWORD size) {
  std::string upper = UpperName(name);
  Query(s, "UPDATE vals SET type = ?3, data = ?4 WHERE key = ?1 AND upper = ?2")
      .Bind(1, key).Bind(2, upper).Bind(3, static_cast<std::int64_t>(type)).BindBlob(4, data, size)
      .Step();
  if (s.Changes() == 0) {
    // A new value goes to the end of the key's list; a rewritten one keeps its place and name.
    Query(s, "INSERT INTO vals(key, name, upper, type, data) VALUES(?1, ?2, ?3, ?4, ?5)")
        .Bind(1, key).Bind(2, ToUtf8(name)).Bind(3, upper).Bind(4, static_cast<std::int64_t>(type))
        .BindBlob(5, data, size)
        .Step();
  }
  Touch(s, key);
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Copies data into a caller's buffer under the registry's size protocol.
LONG CopyOut(const std::string& data, LPBYTE buffer, LPDWORD size) {
  if (!buffer) {
    if (size) *size = static_cast<DWORD>(data.size());
    return ERROR_SUCCESS;
  }
  if (*size < data.size()) {
    *size = static_cast<DWORD>(data.size());
    return ERROR_MORE_DATA;
  }
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  *size = static_cast<DWORD>(data.size());
  return ERROR_SUCCESS;
}

// Copies a name into a character buffer of *count characters; on success *count is the length
// without the terminator. A buffer without room for the terminator gets ERROR_MORE_DATA.
LONG CopyName(std::u16string_view name, LPWSTR buffer, LPDWORD count) {
  if (*count <= name.size()) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = 0;
  *count = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// ---- The ANSI code page for the ANSI functions -------------------------------------------------------

std::u16string Widen(std::string_view s) {
  if (s.empty()) return {};
  int len = static_cast<int>(std::min<std::size_t>(s.size(), 0x7FFFFFFF));
  int n = MultiByteToWideChar(CP_ACP, 0, s.data(), len, nullptr, 0);
  std::u16string out(static_cast<std::size_t>(std::max(n, 0)), u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.data(), len, out.data(), n);
  return out;
}

std::string Narrow(std::u16string_view s) {
  if (s.empty()) return {};
  int len = static_cast<int>(std::min<std::size_t>(s.size(), 0x7FFFFFFF));
  int n = WideCharToMultiByte(CP_ACP, 0, s.data(), len, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, s.data(), len, out.data(), n, nullptr, nullptr);
  return out;
}

std::optional<std::u16string> WidenArg(LPCSTR s) {
  if (!s) return std::nullopt;
  return Widen(s);
}

// String data as bytes of UTF-16 code units, converted to code page 1252 (an odd last byte dropped).
std::string NarrowData(const std::string& data) {
  std::u16string units(data.size() / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * 2);
  return Narrow(units);
}

std::u16string ToUnits(const std::string& utf8) { return FromUtf8(utf8); }

// ---- Environment strings for RegGetValue -----------------------------------------------------------

std::u16string Expand(std::u16string_view text) {
  std::u16string block = SerializeEnvironment();
  auto lookup = [&](std::u16string_view name) -> std::optional<std::u16string> {
    std::size_t pos = 0;
    while (pos < block.size() && block[pos] != 0) {
      std::size_t end = block.find(u'\0', pos);
      if (end == std::u16string::npos) end = block.size();
      std::u16string_view entry(block.data() + pos, end - pos);
      std::size_t eq = entry.find(u'=', 1);  // names of hidden entries begin with '='
      if (eq != std::u16string_view::npos && NameEquals(entry.substr(0, eq), name))
        return std::u16string(entry.substr(eq + 1));
      pos = end + 1;
    }
    return std::nullopt;
  };
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = text.find(u'%', i);
    if (open == std::u16string_view::npos) break;
    std::size_t close = text.find(u'%', open + 1);
    if (close == std::u16string_view::npos) break;
    out.append(text.substr(i, open - i));
    auto value = close > open + 1 ? lookup(text.substr(open + 1, close - open - 1)) : std::nullopt;
    if (value) {
      out += *value;
      i = close + 1;
    } else {
      // An unknown name stays as written; its closing '%' may open the next name.
      out.append(text.substr(open, close - open));
      i = close;
    }
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

}  // namespace

LONG WithStore(bool write, const std::function<LONG(Store&)>& body) {
  return InTransaction(write, [&](Store& s) { return body(s); });
}

// ---- Functions that the entry points share -----------------------------------------------------------

LONG OpenKey(HKEY hKey, std::u16string_view sub, REGSAM sam, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  if (LONG rc = CheckView(sam); rc != ERROR_SUCCESS) return rc;
  std::int64_t id = 0;
  std::uint64_t generation = 0;
  LONG rc = InTransaction(false, [&](Store& s) {
    Target t;
    if (LONG r = Resolve(s, hKey, sam & KEY_WOW64_32KEY, t); r != ERROR_SUCCESS) return r;
    generation = g_generation;
    return Walk(s, t.id, sub, sam, nullptr, id, nullptr);
  });
  if (rc == ERROR_SUCCESS) *result = NewHandle(id, GrantedAccess(sam), generation);
  return rc;
}

LONG CreateKey(HKEY hKey, std::u16string_view sub, std::u16string_view cls, DWORD options, REGSAM sam,
               PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  if (LONG rc = CheckView(sam); rc != ERROR_SUCCESS) return rc;
  if (options & ~(REG_OPTION_VOLATILE | REG_OPTION_BACKUP_RESTORE | REG_OPTION_OPEN_LINK |
                  REG_OPTION_CREATE_LINK))
    return ERROR_INVALID_PARAMETER;
  // Symbolic links between keys are not part of this registry.
  if (options & REG_OPTION_CREATE_LINK) return ERROR_NOT_SUPPORTED;
  std::int64_t id = 0;
  std::uint64_t generation = 0;
  DWORD disp = 0;
  CreateArgs args{cls, (options & REG_OPTION_VOLATILE) != 0};
  LONG rc = InTransaction(true, [&](Store& s) {
    Target t;
    if (LONG r = Resolve(s, hKey, sam & KEY_WOW64_32KEY, t); r != ERROR_SUCCESS) return r;
    generation = g_generation;
    return Walk(s, t.id, sub, sam, &args, id, &disp);
  });
  if (rc == ERROR_SUCCESS) {
    *result = NewHandle(id, GrantedAccess(sam), generation);
    if (disposition) *disposition = disp;
  }
  return rc;
}

// Reads a value of hKey (or of its subkey sub).
LONG GetValue(HKEY hKey, std::u16string_view sub, REGSAM view, std::u16string_view name, Value& out) {
  if (name.size() > VX_MAX_VALUE_NAME) return ERROR_FILE_NOT_FOUND;
  return InTransaction(false, [&](Store& s) {
    Target t;
    if (LONG r = Resolve(s, hKey, view & KEY_WOW64_32KEY, t); r != ERROR_SUCCESS) return r;
    std::int64_t key = t.id;
    if (!sub.empty()) {
      if (LONG r = Walk(s, t.id, sub, view, nullptr, key, nullptr); r != ERROR_SUCCESS) return r;
    } else if (!(t.access & KEY_QUERY_VALUE)) {
      return static_cast<LONG>(ERROR_ACCESS_DENIED);
    }
    auto v = ReadValue(s, key, name);
    if (!v) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    out = std::move(*v);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG SetValue(HKEY hKey, std::u16string_view sub, std::u16string_view name, DWORD type,
              const void* data, DWORD size) {
  if (name.size() > VX_MAX_VALUE_NAME) return ERROR_INVALID_PARAMETER;
  if (!data && size) return ERROR_NOACCESS;
  return InTransaction(true, [&](Store& s) {
    Target t;
    if (LONG r = Resolve(s, hKey, false, t); r != ERROR_SUCCESS) return r;
    std::int64_t key = t.id;
    if (!sub.empty()) {
      CreateArgs args;
      if (LONG r = Walk(s, t.id, sub, 0, &args, key, nullptr); r != ERROR_SUCCESS) return r;
    } else if (!(t.access & KEY_SET_VALUE)) {
      return static_cast<LONG>(ERROR_ACCESS_DENIED);
    }
    WriteValue(s, key, name, type, data, size);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG DeleteValue(HKEY hKey, std::u16string_view name) {
  if (name.size() > VX_MAX_VALUE_NAME) return ERROR_FILE_NOT_FOUND;
  return InTransaction(true, [&](Store& s) {
    Target t;
    if (LONG r = Resolve(s, hKey, false, t); r != ERROR_SUCCESS) return r;
    if (!(t.access & KEY_SET_VALUE)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    Query(s, "DELETE FROM vals WHERE key = ?1 AND upper = ?2").Bind(1, t.id).Bind(2, UpperName(name)).Step();
    if (s.Changes() == 0) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    Touch(s, t.id);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

struct SubkeyEntry {
  std::u16string name, cls;
  std::int64_t written = 0;
};

LONG EnumKey(HKEY hKey, DWORD index, SubkeyEntry& out) {
  return InTransaction(false, [&](Store& s) {
    Target t;
    if (LONG r = Resolve(s, hKey, false, t); r != ERROR_SUCCESS) return r;
    if (!(t.access & KEY_ENUMERATE_SUB_KEYS)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    Query q(s, "SELECT name, class, written FROM keys WHERE parent = ?1 ORDER BY upper LIMIT 1 OFFSET ?2");
    q.Bind(1, t.id).Bind(2, static_cast<std::int64_t>(index));
    if (!q.Step()) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
    out = SubkeyEntry{ToUnits(q.Text(0)), ToUnits(q.Text(1)), q.Int(2)};
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG EnumValue(HKEY hKey, DWORD index, Value& out) {
  return InTransaction(false, [&](Store& s) {
    Target t;
    if (LONG r = Resolve(s, hKey, false, t); r != ERROR_SUCCESS) return r;
    if (!(t.access & KEY_QUERY_VALUE)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    Query q(s, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2");
    q.Bind(1, t.id).Bind(2, static_cast<std::int64_t>(index));
    if (!q.Step()) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
    out = Value{q.Text(0), static_cast<DWORD>(q.Int(1)), q.Blob(2)};
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

// The key itself and every key below it, the key first, with whether each may be deleted.
struct TreeKey {
  std::int64_t id;
  bool fixed;
};

std::vector<TreeKey> Subtree(Store& s, std::int64_t id) {
  Query q(s,
          "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id) "
          "SELECT keys.id, keys.fixed FROM t JOIN keys ON keys.id = t.id");
  q.Bind(1, id);
  std::vector<TreeKey> keys;
  while (q.Step()) keys.push_back(TreeKey{q.Int(0), q.Int(1) != 0});
  return keys;
}

void DropKeys(Store& s, const std::vector<TreeKey>& keys) {
  for (const TreeKey& k : keys) {
    std::int64_t id = k.id;
    Query(s, "DELETE FROM vals WHERE key = ?1").Bind(1, id).Step();
    Query(s, "DELETE FROM keys WHERE id = ?1").Bind(1, id).Step();
  }
}

std::int64_t ParentOf(Store& s, std::int64_t id) {
  Query q(s, "SELECT parent FROM keys WHERE id = ?1");
  q.Bind(1, id);
  return q.Step() ? q.Int(0) : 0;
}

LONG DeleteKey(HKEY hKey, LPCWSTR sub, REGSAM sam) {
  if (!sub) return ERROR_INVALID_PARAMETER;
  if (LONG rc = CheckView(sam); rc != ERROR_SUCCESS) return rc;
  return InTransaction(true, [&](Store& s) {
    Target t;
    if (LONG r = Resolve(s, hKey, sam & KEY_WOW64_32KEY, t); r != ERROR_SUCCESS) return r;
    std::int64_t key = 0;
    if (LONG r = Walk(s, t.id, sub, sam, nullptr, key, nullptr); r != ERROR_SUCCESS) return r;
    Query f(s, "SELECT fixed FROM keys WHERE id = ?1");
    f.Bind(1, key);
    if (!f.Step() || f.Int(0)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    Query c(s, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    c.Bind(1, key);
    if (c.Step()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    std::int64_t parent = ParentOf(s, key);
    DropKeys(s, {TreeKey{key, false}});
    Touch(s, parent);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG DeleteTree(HKEY hKey, std::u16string_view sub) {
  return InTransaction(true, [&](Store& s) {
    Target t;
    if (LONG r = Resolve(s, hKey, false, t); r != ERROR_SUCCESS) return r;
    std::int64_t key = t.id;
    bool self = sub.empty();
    if (!self) {
      if (LONG r = Walk(s, t.id, sub, 0, nullptr, key, nullptr); r != ERROR_SUCCESS) return r;
    } else if (!(t.access & KEY_SET_VALUE)) {
      return static_cast<LONG>(ERROR_ACCESS_DENIED);
    }
    std::vector<TreeKey> keys = Subtree(s, key);
    // With no subkey named the key itself stays; only what is below it must be deletable.
    if (self) keys.erase(keys.begin());
    if (std::any_of(keys.begin(), keys.end(), [](const TreeKey& k) { return k.fixed; }))
      return static_cast<LONG>(ERROR_ACCESS_DENIED);
    std::int64_t touched = self ? key : ParentOf(s, key);
    DropKeys(s, keys);
    if (self) Query(s, "DELETE FROM vals WHERE key = ?1").Bind(1, key).Step();
    Touch(s, touched);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

struct KeyInfo {
  std::u16string cls;
  DWORD subkeys = 0, maxSubkeyLen = 0, maxClassLen = 0, values = 0, maxValueNameLen = 0, maxValueLen = 0;
  std::int64_t written = 0;
};

LONG QueryInfo(HKEY hKey, KeyInfo& info) {
  return InTransaction(false, [&](Store& s) {
    Target t;
    if (LONG r = Resolve(s, hKey, false, t); r != ERROR_SUCCESS) return r;
    if (!(t.access & KEY_QUERY_VALUE)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    Query k(s, "SELECT class, written FROM keys WHERE id = ?1");
    k.Bind(1, t.id);
    if (k.Step()) {
      info.cls = ToUnits(k.Text(0));
      info.written = k.Int(1);
    }
    Query sk(s, "SELECT name, class FROM keys WHERE parent = ?1");
    sk.Bind(1, t.id);
    while (sk.Step()) {
      ++info.subkeys;
      info.maxSubkeyLen = std::max<DWORD>(info.maxSubkeyLen, static_cast<DWORD>(ToUnits(sk.Text(0)).size()));
      info.maxClassLen = std::max<DWORD>(info.maxClassLen, static_cast<DWORD>(ToUnits(sk.Text(1)).size()));
    }
    Query v(s, "SELECT name, length(data) FROM vals WHERE key = ?1");
    v.Bind(1, t.id);
    while (v.Step()) {
      ++info.values;
      info.maxValueNameLen = std::max<DWORD>(info.maxValueNameLen, static_cast<DWORD>(ToUnits(v.Text(0)).size()));
      info.maxValueLen = std::max<DWORD>(info.maxValueLen, static_cast<DWORD>(v.Int(1)));
    }
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG Flush(HKEY hKey) {
  LONG rc = InTransaction(false, [&](Store& s) {
    Target t;
    return Resolve(s, hKey, false, t);
  });
  if (rc != ERROR_SUCCESS) return rc;
  std::lock_guard lock(g_mutex);
  try {
    TheStore().Checkpoint();
  } catch (const StoreError&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
  return ERROR_SUCCESS;
}

LONG OverridePredefined(HKEY hKey, HKEY hNewHKey) {
  if (!IsPredefined(hKey)) return ERROR_INVALID_HANDLE;
  DWORD lastError = GetLastError();
  std::shared_ptr<KeyObject> target;
  if (hNewHKey && !IsPredefined(hNewHKey)) {
    target = std::dynamic_pointer_cast<KeyObject>(ReferenceHandle(hNewHKey));
    SetLastError(lastError);
    if (!target) return ERROR_INVALID_HANDLE;
  }
  std::string userKey = UserKeyIfStoreMissing();
  std::lock_guard lock(g_mutex);
  auto& overrides = Overrides();
  overrides.erase(std::remove_if(overrides.begin(), overrides.end(), [&](const auto& o) { return o.first == hKey; }),
                  overrides.end());
  // A predefined key as the new one means that key's own default.
  if (hNewHKey && IsPredefined(hNewHKey) && hNewHKey != hKey) {
    for (auto& [key, t] : overrides)
      if (key == hNewHKey) target = t;
    if (!target) {
      // Resolved now, so that the override stays when the other key is overridden later.
      std::int64_t id = 0;
      std::uint64_t generation = g_generation;
      try {
        Store& s = TheStore(userKey);
        Target t;
        if (LONG rc = Resolve(s, hNewHKey, false, t); rc != ERROR_SUCCESS) return rc;
        id = t.id;
      } catch (const StoreError&) {
        return ERROR_REGISTRY_IO_FAILED;
      }
      target = std::make_shared<KeyObject>(id, KEY_ALL_ACCESS, generation);
    }
  }
  if (target) overrides.emplace_back(hKey, std::move(target));
  return ERROR_SUCCESS;
}

LONG CloseKey(HKEY hKey) {
  if (IsPredefined(hKey)) return ERROR_SUCCESS;
  DWORD lastError = GetLastError();
  LONG rc = ERROR_SUCCESS;
  if (!std::dynamic_pointer_cast<KeyObject>(ReferenceHandle(hKey)) || !RemoveHandle(hKey))
    rc = ERROR_INVALID_HANDLE;
  SetLastError(lastError);
  return rc;
}

void SetFileTime(std::int64_t t, PFILETIME ft) {
  if (!ft) return;
  ft->dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFF);
  ft->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) >> 32);
}

DWORD TypeBit(DWORD type) {
  switch (type) {
    case REG_NONE: return RRF_RT_REG_NONE;
    case REG_SZ: return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY: return RRF_RT_REG_BINARY;
    case REG_DWORD: return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD: return RRF_RT_REG_QWORD;
    default: return 0;
  }
}

// RegGetValue without its RRF_ZEROONFAILURE handling.
LONG GetValueFiltered(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD flags, LPDWORD pdwType,
                      PVOID pvData, LPDWORD pcbData) {
  DWORD filter = flags & RRF_RT_ANY;
  if (!filter) return ERROR_INVALID_PARAMETER;
  if (pvData && !pcbData) return ERROR_INVALID_PARAMETER;
  if (filter == RRF_RT_REG_EXPAND_SZ && !(flags & RRF_NOEXPAND)) return ERROR_INVALID_PARAMETER;
  if ((flags & (RRF_SUBKEY_WOW6464KEY | RRF_SUBKEY_WOW6432KEY)) ==
      (RRF_SUBKEY_WOW6464KEY | RRF_SUBKEY_WOW6432KEY))
    return ERROR_INVALID_PARAMETER;
  REGSAM view = (flags & RRF_SUBKEY_WOW6432KEY) ? KEY_WOW64_32KEY
                : (flags & RRF_SUBKEY_WOW6464KEY) ? KEY_WOW64_64KEY
                                                  : 0;
  Value v;
  if (LONG rc = GetValue(hkey, Str(lpSubKey), view, Str(lpValue), v); rc != ERROR_SUCCESS) return rc;
  DWORD type = v.type;
  std::string data = std::move(v.data);
  auto units = [&] {
    std::u16string u(data.size() / 2, u'\0');
    if (!u.empty()) std::memcpy(u.data(), data.data(), u.size() * 2);
    return u;
  };
  if (type == REG_EXPAND_SZ && !(flags & RRF_NOEXPAND)) {
    std::u16string text = units();
    if (auto nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
    std::u16string expanded = Expand(text);
    expanded.push_back(u'\0');
    data.assign(reinterpret_cast<const char*>(expanded.data()), expanded.size() * 2);
    type = REG_SZ;
  }
  if (filter != RRF_RT_ANY) {
    if (!(TypeBit(type) & filter)) return ERROR_UNSUPPORTED_TYPE;
    // A binary value passes a number filter only with the number's size.
    bool wantsDword = filter & RRF_RT_REG_DWORD, wantsQword = filter & RRF_RT_REG_QWORD;
    std::size_t n = data.size();
    if (type == REG_BINARY && (wantsDword || wantsQword) &&
        !((wantsDword && n == 4) || (wantsQword && n == 8)))
      return ERROR_DATATYPE_MISMATCH;
    if ((type == REG_DWORD && n != 4) || (type == REG_QWORD && n != 8)) return ERROR_DATATYPE_MISMATCH;
  }
  if (IsStringType(type)) {
    // The caller always gets terminated text: a missing terminator (or the second one of a list)
    // is added.
    if (data.size() % 2) data.push_back('\0');
    auto endsWithNul = [&](std::size_t at) {
      return data.size() >= at && data[data.size() - at] == 0 && data[data.size() - at + 1] == 0;
    };
    if (!endsWithNul(2)) data.append(2, '\0');
    if (type == REG_MULTI_SZ && data.size() > 2 && !endsWithNul(4)) data.append(2, '\0');
  }
  if (pdwType) *pdwType = type;
  return CopyOut(data, static_cast<LPBYTE>(pvData), pcbData);
}

}  // namespace plat::reg

using namespace plat::reg;

extern "C" {

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes,
                               PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return CreateKey(hKey, lpSubKey, Str(lpClass), dwOptions, samDesired, phkResult, lpdwDisposition);
}

LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes,
                               PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  auto cls = WidenArg(lpClass);
  return CreateKey(hKey, Widen(lpSubKey), cls ? std::u16string_view(*cls) : std::u16string_view(), dwOptions,
                   samDesired, phkResult, lpdwDisposition);
}

LSTATUS WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (!lpSubKey || !*lpSubKey) {
    // As on Windows, no new handle for the key itself: the caller gets back the one it passed.
    LONG rc = InTransaction(false, [&](Store& s) {
      Target t;
      return Resolve(s, hKey, false, t);
    });
    if (rc == ERROR_SUCCESS) *phkResult = hKey;
    return rc;
  }
  return CreateKey(hKey, lpSubKey, {}, 0, MAXIMUM_ALLOWED, phkResult, nullptr);
}

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  return OpenKey(hKey, Str(lpSubKey), samDesired, phkResult);
}

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  return OpenKey(hKey, lpSubKey ? Widen(lpSubKey) : std::u16string(), samDesired, phkResult);
}

LSTATUS WINAPI RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (!lpSubKey || !*lpSubKey) {
    LONG rc = InTransaction(false, [&](Store& s) {
      Target t;
      return Resolve(s, hKey, false, t);
    });
    if (rc == ERROR_SUCCESS) *phkResult = hKey;
    return rc;
  }
  return OpenKey(hKey, lpSubKey, MAXIMUM_ALLOWED, phkResult);
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) { return CloseKey(hKey); }

LSTATUS WINAPI RegFlushKey(HKEY hKey) { return Flush(hKey); }

LSTATUS WINAPI RegOverridePredefKey(HKEY hKey, HKEY hNewHKey) { return OverridePredefined(hKey, hNewHKey); }

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  Value v;
  if (LONG rc = GetValue(hKey, {}, 0, Str(lpValueName), v); rc != ERROR_SUCCESS) return rc;
  if (lpType) *lpType = v.type;
  return CopyOut(v.data, lpData, lpcbData);
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  Value v;
  std::u16string name = lpValueName ? Widen(lpValueName) : std::u16string();
  if (LONG rc = GetValue(hKey, {}, 0, name, v); rc != ERROR_SUCCESS) return rc;
  if (lpType) *lpType = v.type;
  return CopyOut(IsStringType(v.type) ? NarrowData(v.data) : v.data, lpData, lpcbData);
}

LSTATUS WINAPI RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                            PVOID pvData, LPDWORD pcbData) {
  DWORD capacity = pcbData ? *pcbData : 0;
  LONG rc = GetValueFiltered(hkey, lpSubKey, lpValue, dwFlags, pdwType, pvData, pcbData);
  if (rc != ERROR_SUCCESS && (dwFlags & RRF_ZEROONFAILURE) && pvData && capacity)
    std::memset(pvData, 0, capacity);
  return rc;
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
  return SetValue(hKey, {}, Str(lpValueName), dwType, lpData, cbData);
}

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
  if (!lpData && cbData) return ERROR_NOACCESS;
  std::u16string name = lpValueName ? Widen(lpValueName) : std::u16string();
  if (IsStringType(dwType)) {
    // Each character of the caller's text, its terminators included, becomes one UTF-16 unit.
    std::u16string text = Widen(std::string_view(reinterpret_cast<const char*>(lpData), cbData));
    return SetValue(hKey, {}, name, dwType, text.data(), static_cast<DWORD>(text.size() * 2));
  }
  return SetValue(hKey, {}, name, dwType, lpData, cbData);
}

LSTATUS WINAPI RegSetKeyValueW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName, DWORD dwType, LPCVOID lpData,
                               DWORD cbData) {
  return SetValue(hKey, Str(lpSubKey), Str(lpValueName), dwType, lpData, cbData);
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) { return DeleteValue(hKey, Str(lpValueName)); }

LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  return DeleteValue(hKey, lpValueName ? Widen(lpValueName) : std::u16string());
}

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  SubkeyEntry e;
  if (LONG rc = EnumKey(hKey, dwIndex, e); rc != ERROR_SUCCESS) return rc;
  if (LONG rc = CopyName(e.name, lpName, lpcchName); rc != ERROR_SUCCESS) return rc;
  if (lpClass) {
    if (LONG rc = CopyName(e.cls, lpClass, lpcchClass); rc != ERROR_SUCCESS) return rc;
  } else if (lpcchClass) {
    *lpcchClass = static_cast<DWORD>(e.cls.size());
  }
  SetFileTime(e.written, lpftLastWriteTime);
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  SubkeyEntry e;
  if (LONG rc = EnumKey(hKey, dwIndex, e); rc != ERROR_SUCCESS) return rc;
  std::string name = Narrow(e.name), cls = Narrow(e.cls);
  if (*lpcchName <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(lpName, name.c_str(), name.size() + 1);
  *lpcchName = static_cast<DWORD>(name.size());
  if (lpClass) {
    if (*lpcchClass <= cls.size()) return ERROR_MORE_DATA;
    std::memcpy(lpClass, cls.c_str(), cls.size() + 1);
    *lpcchClass = static_cast<DWORD>(cls.size());
  } else if (lpcchClass) {
    *lpcchClass = static_cast<DWORD>(cls.size());
  }
  SetFileTime(e.written, lpftLastWriteTime);
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
  DWORD count = cchName;
  return RegEnumKeyExW(hKey, dwIndex, lpName, &count, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  Value v;
  if (LONG rc = EnumValue(hKey, dwIndex, v); rc != ERROR_SUCCESS) return rc;
  if (LONG rc = CopyName(ToUnits(v.name), lpValueName, lpcchValueName); rc != ERROR_SUCCESS) return rc;
  if (lpType) *lpType = v.type;
  return CopyOut(v.data, lpData, lpcbData);
}

LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  Value v;
  if (LONG rc = EnumValue(hKey, dwIndex, v); rc != ERROR_SUCCESS) return rc;
  std::string name = Narrow(ToUnits(v.name));
  if (*lpcchValueName <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(lpValueName, name.c_str(), name.size() + 1);
  *lpcchValueName = static_cast<DWORD>(name.size());
  if (lpType) *lpType = v.type;
  return CopyOut(IsStringType(v.type) ? NarrowData(v.data) : v.data, lpData, lpcbData);
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  if (lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  KeyInfo info;
  if (LONG rc = QueryInfo(hKey, info); rc != ERROR_SUCCESS) return rc;
  if (lpClass) {
    if (*lpcchClass <= info.cls.size()) {
      *lpcchClass = static_cast<DWORD>(info.cls.size());
      return ERROR_MORE_DATA;
    }
    CopyName(info.cls, lpClass, lpcchClass);
  } else if (lpcchClass) {
    *lpcchClass = static_cast<DWORD>(info.cls.size());
  }
  if (lpcSubKeys) *lpcSubKeys = info.subkeys;
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = info.maxSubkeyLen;
  if (lpcbMaxClassLen) *lpcbMaxClassLen = info.maxClassLen;
  if (lpcValues) *lpcValues = info.values;
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = info.maxValueNameLen;
  if (lpcbMaxValueLen) *lpcbMaxValueLen = info.maxValueLen;
  // Keys carry no security descriptors here.
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  SetFileTime(info.written, lpftLastWriteTime);
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) { return DeleteKey(hKey, lpSubKey, 0); }

LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  std::u16string sub = Widen(lpSubKey);
  return DeleteKey(hKey, sub.c_str(), 0);
}

LSTATUS WINAPI RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
  return DeleteKey(hKey, lpSubKey, samDesired & KEY_WOW64_RES);
}

LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) { return DeleteTree(hKey, Str(lpSubKey)); }

}  // extern "C"

#include "plat/handles.h"

#include <mutex>
#include <unordered_map>

namespace plat {
namespace {

struct Entry {
  std::shared_ptr<KernelObject> object;
  bool inheritable = false;
  bool protect = false;
};

struct Table {
  std::mutex mutex;
  std::unordered_map<ULONG_PTR, Entry> entries;
  ULONG_PTR next = 0x100;  // Windows hands out small multiples of four; so do we
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: handles may be closed during exit
  return *table;
}

ULONG_PTR Key(HANDLE h) { return reinterpret_cast<ULONG_PTR>(h); }

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> obj, bool inheritable) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  while (t.entries.count(t.next)) t.next += 4;
  ULONG_PTR value = t.next;
  t.next += 4;
  t.entries.emplace(value, Entry{std::move(obj), inheritable});
  return reinterpret_cast<HANDLE>(value);
}

bool InsertHandleAt(HANDLE value, std::shared_ptr<KernelObject> obj, bool inheritable) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  return t.entries.emplace(Key(value), Entry{std::move(obj), inheritable}).second;
}

std::shared_ptr<KernelObject> ReferenceHandle(HANDLE h) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.entries.find(Key(h));
  if (it == t.entries.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second.object;
}

bool RemoveHandle(HANDLE h) {
  std::shared_ptr<KernelObject> last;  // released outside the lock: a destructor may close handles
  Table& t = TheTable();
  {
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(Key(h));
    if (it == t.entries.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    last = std::move(it->second.object);
    t.entries.erase(it);
  }
  return true;
}

bool IsHandleInheritable(HANDLE h) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.entries.find(Key(h));
  return it != t.entries.end() && it->second.inheritable;
}

bool SetHandleInheritable(HANDLE h, bool inheritable) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.entries.find(Key(h));
  if (it == t.entries.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  it->second.inheritable = inheritable;
  return true;
}

bool IsHandleProtected(HANDLE h) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.entries.find(Key(h));
  return it != t.entries.end() && it->second.protect;
}

bool SetHandleProtected(HANDLE h, bool protect) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.entries.find(Key(h));
  if (it == t.entries.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  it->second.protect = protect;
  return true;
}

std::vector<std::pair<HANDLE, std::shared_ptr<KernelObject>>> InheritableHandles() {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  std::vector<std::pair<HANDLE, std::shared_ptr<KernelObject>>> out;
  for (auto& [key, entry] : t.entries)
    if (entry.inheritable) out.emplace_back(reinterpret_cast<HANDLE>(key), entry.object);
  return out;
}

}  // namespace plat

namespace plat {
namespace {
std::mutex g_factoryMutex;
std::vector<std::pair<std::string, InheritedFactory>>& Factories() {
  static auto* factories = new std::vector<std::pair<std::string, InheritedFactory>>;
  return *factories;
}
}  // namespace

void RegisterInheritedKind(const char* kind, InheritedFactory factory) {
  std::lock_guard lock(g_factoryMutex);
  for (auto& [name, f] : Factories())
    if (name == kind) {
      f = factory;
      return;
    }
  Factories().emplace_back(kind, factory);
}

InheritedFactory FindInheritedKind(std::string_view kind) {
  std::lock_guard lock(g_factoryMutex);
  for (auto& [name, f] : Factories())
    if (name == kind) return f;
  return nullptr;
}

}  // namespace plat

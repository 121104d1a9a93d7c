// Events, mutexes and semaphores in the machine's object store, and the waits on every waitable
// object (those and processes and threads).
#include <algorithm>
#include <chrono>
#include <string>

#include "kernel_internal.h"
#include "plat/clock.h"
#include "plat/objects.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace plat::kernel {

namespace {

// How long a waiter sleeps at most before it looks again at owners in other processes: a process
// that dies without a word (killed from outside) wakes nobody.
constexpr std::int64_t kLivenessSliceNs = 50'000'000;

bool IsSelfThread(const Slot& s) { return s.ownerPid == Self().pid && s.ownerTid == CurrentTid(); }

// Drops the ownership of a mutex whose owning process has ended.
void CheckMutexOwner(Slot& s, Locked& l) {
  if (s.ownerPid == 0 || s.ownerPid == Self().pid) return;
  if (Alive(ProcessId{s.ownerPid, s.ownerStart})) return;
  s.ownerPid = s.ownerTid = 0;
  s.ownerStart = 0;
  s.recursion = 0;
  s.abandoned = 1;
  l.Changed();
}

bool ProcessEnded(Slot& s, Locked& l) {
  if (s.exited) return true;
  if (s.pid == 0) return false;  // not started yet
  // Our own children are reaped by their watcher, which knows the real exit status.
  if (s.parentPid == Self().pid && s.pid != Self().pid) return false;
  if (Alive(ProcessId{s.pid, s.start})) return false;
  s.exited = 1;
  l.Changed();
  return true;
}

bool Signaled(Slot& s, Locked& l) {
  switch (s.kind) {
    case Kind::Event: return s.signaled != 0;
    case Kind::Semaphore: return s.count > 0;
    case Kind::Mutex:
      CheckMutexOwner(s, l);
      return s.ownerPid == 0 || IsSelfThread(s);
    case Kind::Process: return ProcessEnded(s, l);
    case Kind::Thread:
      if (s.exited) return true;
      if (s.pid != Self().pid && !Alive(ProcessId{s.pid, s.start})) {
        s.exited = 1;
        return true;
      }
      return false;
    default: return false;
  }
}

// Takes what a satisfied wait takes; true when the object was an abandoned mutex.
bool Acquire(Slot& s) {
  switch (s.kind) {
    case Kind::Event:
      if (!s.manualReset) s.signaled = 0;
      return false;
    case Kind::Semaphore: --s.count; return false;
    case Kind::Mutex: {
      s.ownerPid = Self().pid;
      s.ownerStart = Self().start;
      s.ownerTid = CurrentTid();
      ++s.recursion;
      bool abandoned = s.abandoned != 0;
      s.abandoned = 0;
      NoteMutexOwner();
      return abandoned;
    }
    default: return false;
  }
}

bool Waitable(Kind k) {
  return k == Kind::Event || k == Kind::Mutex || k == Kind::Semaphore || k == Kind::Process ||
         k == Kind::Thread;
}

}  // namespace

DWORD WaitSlots(const std::vector<std::shared_ptr<SlotObject>>& objects, bool all, DWORD milliseconds) {
  auto deadline = RealDeadline(milliseconds);
  if (objects.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  Store* store = objects[0]->store();
  for (auto& o : objects) {
    if (!Waitable(o->kind()) || o->store() != store) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  if (all) {
    for (std::size_t i = 0; i < objects.size(); ++i)
      for (std::size_t j = i + 1; j < objects.size(); ++j)
        if (objects[i]->index() == objects[j]->index()) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
  }
  Locked l(store);
  if (!l.ok()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return WAIT_FAILED;
  }
  for (auto& o : objects)
    if (!Current(l, *o)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  for (;;) {
    if (all) {
      bool every = true;
      for (auto& o : objects) every = Signaled(l[o->index()], l) && every;
      if (every) {
        DWORD result = WAIT_OBJECT_0;
        for (std::size_t i = 0; i < objects.size(); ++i)
          if (Acquire(l[objects[i]->index()]) && result == WAIT_OBJECT_0)
            result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
        return result;
      }
    } else {
      for (std::size_t i = 0; i < objects.size(); ++i) {
        Slot& s = l[objects[i]->index()];
        if (Signaled(s, l))
          return (Acquire(s) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(i);
      }
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return WAIT_TIMEOUT;
    std::int64_t left = kLivenessSliceNs;
    if (deadline != std::chrono::steady_clock::time_point::max())
      left = std::min<std::int64_t>(left, std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count());
    l.WaitForChange(left);
  }
}

void AbandonMutexesOf(Locked& l, std::int32_t pid, std::int32_t tid) {
  for (int i = 0; i < kSlots; ++i) {
    if (!l.Tag(i)) continue;  // a free slot
    Slot& s = l[i];
    if (s.kind != Kind::Mutex || s.ownerPid != pid || (tid != 0 && s.ownerTid != tid)) continue;
    s.ownerPid = s.ownerTid = 0;
    s.ownerStart = 0;
    s.recursion = 0;
    s.abandoned = 1;
    l.Changed();
  }
}

namespace {

struct MutexOwnerGuard {
  bool armed = false;
  ~MutexOwnerGuard() {
    if (!armed) return;
    Locked l;
    if (l.ok()) AbandonMutexesOf(l, Self().pid, CurrentTid());
  }
};
thread_local MutexOwnerGuard t_mutexGuard;

}  // namespace

void NoteMutexOwner() { t_mutexGuard.armed = true; }

std::u16string ObjectKey(const char16_t* name) {
  std::u16string_view n(name);
  std::u16string prefix;
  auto starts = [&](std::u16string_view p) {
    return n.size() >= p.size() && std::equal(p.begin(), p.end(), n.begin(), [](char16_t a, char16_t b) {
             auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
             return up(a) == up(b);
           });
  };
  bool global = false;
  if (starts(u"Global\\")) {
    global = true;
    n.remove_prefix(7);
  } else if (starts(u"Local\\")) {
    n.remove_prefix(6);
  }
  std::uint32_t session = CurrentSession();
  if (global || session == 0)
    prefix = u"G\\";
  else
    prefix = u"S" + FromUtf8(std::to_string(session)) + u"\\";
  // A name in an object directory: the directory must be there.
  if (std::size_t slash = n.rfind(u'\\'); slash != std::u16string_view::npos) {
    std::u16string_view dir = n.substr(0, slash);
    bool found = false;
    if (!dir.empty() && slash + 1 < n.size()) {
      Locked l;
      int index = l.ok() ? FindNamed(l, prefix + std::u16string(dir)) : -1;
      found = index >= 0 && l[index].kind == Kind::Directory;
    }
    if (!found) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return {};
    }
  }
  // Object names are case-sensitive on Windows; only the namespace prefix is not.
  return prefix + std::u16string(n);
}

std::shared_ptr<SlotObject> SlotOf(HANDLE h) {
  if (h == GetCurrentProcess()) return CurrentProcessObject();
  if (h == GetCurrentThread()) return CurrentThreadObject();
  return ReferenceHandleAs<SlotObject>(h);
}

}  // namespace plat::kernel

using namespace plat::kernel;

namespace {

bool Inherit(LPSECURITY_ATTRIBUTES sa) { return sa && sa->bInheritHandle; }

std::u16string WideName(LPCSTR name) { return name ? plat::FromAnsi(name) : std::u16string(); }

// Creates a named or unnamed object or opens the existing one of that name. `init` sets up a new
// slot. Sets ERROR_ALREADY_EXISTS when the name was taken by the same kind.
template <class Init>
HANDLE CreateObject(Kind kind, LPCWSTR name, bool inherit, Init init, bool* existed = nullptr) {
  std::u16string key;
  if (name && *name) {
    key = ObjectKey(name);
    if (key.empty()) return nullptr;
  }
  std::shared_ptr<SlotObject> obj;
  bool found = false;
  {
    Locked l;
    if (!l.ok()) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    int index = FindNamed(l, key);
    if (index >= 0) {
      if (l[index].kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      if (!AddHolder(l, index, Self())) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      found = true;
    } else {
      index = AllocateSlot(l, kind, key);
      if (index < 0) return nullptr;
      init(l[index]);
      l.Changed();
    }
    obj = AdoptSlot(l, index);
  }
  if (existed) *existed = found;
  HANDLE h = plat::InsertHandle(obj, inherit);
  SetLastError(found ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE OpenObject(Kind kind, LPCWSTR name, bool inherit) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string key = ObjectKey(name);
  if (key.empty()) return nullptr;
  std::shared_ptr<SlotObject> obj;
  {
    Locked l;
    int index = l.ok() ? FindNamed(l, key) : -1;
    if (index < 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    if (l[index].kind != kind) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (!AddHolder(l, index, Self())) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    obj = AdoptSlot(l, index);
  }
  return plat::InsertHandle(obj, inherit);
}

// Runs fn on the slot of a handle of `kind` under the lock.
template <class Fn>
BOOL WithSlot(HANDLE h, Kind kind, Fn fn) {
  auto obj = plat::ReferenceHandleAs<SlotObject>(h);
  if (!obj || obj->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Locked l(obj->store());
  if (!l.ok() || !Current(l, *obj)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return fn(l[obj->index()], l) ? TRUE : FALSE;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  return CreateObject(Kind::Event, lpName, Inherit(sa), [&](Slot& s) {
    s.manualReset = bManualReset != FALSE;
    s.signaled = bInitialState != FALSE;
  });
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  std::u16string name = WideName(lpName);
  return CreateEventW(sa, bManualReset, bInitialState, lpName ? name.c_str() : nullptr);
}

HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES sa, LPCWSTR lpName, DWORD dwFlags, DWORD) {
  return CreateEventW(sa, (dwFlags & CREATE_EVENT_MANUAL_RESET) != 0, (dwFlags & CREATE_EVENT_INITIAL_SET) != 0,
                      lpName);
}

HANDLE WINAPI OpenEventW(DWORD, BOOL bInheritHandle, LPCWSTR lpName) {
  return OpenObject(Kind::Event, lpName, bInheritHandle != FALSE);
}

HANDLE WINAPI OpenEventA(DWORD access, BOOL bInheritHandle, LPCSTR lpName) {
  std::u16string name = WideName(lpName);
  return OpenEventW(access, bInheritHandle, lpName ? name.c_str() : nullptr);
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
  return WithSlot(hEvent, Kind::Event, [](Slot& s, Locked& l) {
    s.signaled = 1;
    l.Changed();
    return true;
  });
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
  return WithSlot(hEvent, Kind::Event, [](Slot& s, Locked&) {
    s.signaled = 0;
    return true;
  });
}

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCWSTR lpName) {
  return CreateObject(Kind::Mutex, lpName, Inherit(sa), [&](Slot& s) {
    if (bInitialOwner) {
      s.ownerPid = Self().pid;
      s.ownerStart = Self().start;
      s.ownerTid = CurrentTid();
      s.recursion = 1;
      NoteMutexOwner();
    }
  });
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCSTR lpName) {
  std::u16string name = WideName(lpName);
  return CreateMutexW(sa, bInitialOwner, lpName ? name.c_str() : nullptr);
}

HANDLE WINAPI OpenMutexW(DWORD, BOOL bInheritHandle, LPCWSTR lpName) {
  return OpenObject(Kind::Mutex, lpName, bInheritHandle != FALSE);
}

HANDLE WINAPI OpenMutexA(DWORD access, BOOL bInheritHandle, LPCSTR lpName) {
  std::u16string name = WideName(lpName);
  return OpenMutexW(access, bInheritHandle, lpName ? name.c_str() : nullptr);
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  return WithSlot(hMutex, Kind::Mutex, [](Slot& s, Locked& l) {
    if (!IsSelfThread(s) || s.recursion == 0) {
      SetLastError(ERROR_NOT_OWNER);
      return false;
    }
    if (--s.recursion == 0) {
      s.ownerPid = s.ownerTid = 0;
      s.ownerStart = 0;
      l.Changed();
    }
    return true;
  });
}

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES sa, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateObject(Kind::Semaphore, lpName, Inherit(sa), [&](Slot& s) {
    s.count = lInitialCount;
    s.maxCount = lMaximumCount;
  });
}

HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName) {
  std::u16string name = WideName(lpName);
  return CreateSemaphoreW(sa, lInitialCount, lMaximumCount, lpName ? name.c_str() : nullptr);
}

HANDLE WINAPI OpenSemaphoreW(DWORD, BOOL bInheritHandle, LPCWSTR lpName) {
  return OpenObject(Kind::Semaphore, lpName, bInheritHandle != FALSE);
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  if (lReleaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return WithSlot(hSemaphore, Kind::Semaphore, [&](Slot& s, Locked& l) {
    if (lReleaseCount > s.maxCount - s.count) {
      SetLastError(ERROR_TOO_MANY_POSTS);
      return false;
    }
    if (lpPreviousCount) *lpPreviousCount = s.count;
    s.count += lReleaseCount;
    l.Changed();
    return true;
  });
}

DWORD WINAPI WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds,
                                      BOOL) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<SlotObject>> objects;
  for (DWORD i = 0; i < nCount; ++i) {
    auto obj = SlotOf(lpHandles[i]);
    if (!obj) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(obj));
  }
  return WaitSlots(objects, bWaitAll != FALSE, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  return WaitForMultipleObjectsEx(nCount, lpHandles, bWaitAll, dwMilliseconds, FALSE);
}

DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable) {
  return WaitForMultipleObjectsEx(1, &hHandle, FALSE, dwMilliseconds, bAlertable);
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjectsEx(1, &hHandle, FALSE, dwMilliseconds, FALSE);
}

}  // extern "C"

namespace plat {

HANDLE CreateObjectDirectory(const char16_t* name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateObject(Kind::Directory, name, false, [](Slot&) {});
}

}  // namespace plat

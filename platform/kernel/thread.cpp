// Threads (host threads with a slot in the machine's object store, so that they can be waited on
// like any object), critical sections and thread-local storage.
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "kernel_internal.h"
#include "plat/modules.h"
#include "win/kernel.h"

namespace plat::kernel {
namespace {

// The calling thread's own reference to its slot; its end marks the thread ended.
struct ThreadSelf {
  std::shared_ptr<SlotObject> object;
  DWORD exitCode = 0;
  bool ended = false;
  void End() {
    if (!object || ended) return;
    ended = true;
    Locked l(object->store());
    if (!l.ok()) return;
    Slot& s = l[object->index()];
    if (s.serial == object->serial()) {
      s.exitCode = exitCode;
      s.exited = 1;
    }
    AbandonMutexesOf(l, Self().pid, CurrentTid());
    l.Changed();
  }
  ~ThreadSelf() {
    End();
    object.reset();
  }
};
thread_local ThreadSelf t_self;

struct StartData {
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
  std::shared_ptr<SlotObject> object;
};

void* Trampoline(void* arg) {
  std::unique_ptr<StartData> data(static_cast<StartData*>(arg));
  t_self.object = data->object;
  {
    Locked l(data->object->store());
    Slot& s = l[data->object->index()];
    s.tid = CurrentTid();
    l.Changed();
    // A suspended thread waits here for ResumeThread.
    while (s.suspended > 0) l.WaitForChange(50'000'000);
  }
  plat::ThreadAttachModules();
  DWORD code = data->routine(data->parameter);
  plat::ThreadDetachModules();
  t_self.exitCode = code;
  t_self.End();
  return nullptr;
}

}  // namespace

std::shared_ptr<SlotObject> CurrentThreadObject() {
  if (t_self.object && t_self.object->store() == CurrentStore()) return t_self.object;
  t_self.object.reset();  // a slot of a machine this process has left
  Locked l;
  if (!l.ok()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  int index = -1;
  // The first thread of a process started through the platform has a slot its parent made.
  if (CurrentTid() == Self().pid && Start().threadSlot >= 0 && l[Start().threadSlot].kind == Kind::Thread &&
      l[Start().threadSlot].pid == Self().pid) {
    index = Start().threadSlot;
    AddHolder(l, index, Self());
  } else {
    index = AllocateSlot(l, Kind::Thread, {});
    if (index < 0) return nullptr;
    Slot& s = l[index];
    s.pid = Self().pid;
    s.start = Self().start;
    s.tid = CurrentTid();
  }
  t_self.object = AdoptSlot(l, index);
  return t_self.object;
}

void EndCurrentThread(DWORD code) {
  t_self.exitCode = code;
  t_self.End();
}

}  // namespace plat::kernel

using namespace plat::kernel;

extern "C" {

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<SlotObject> handleObject, threadObject;
  {
    Locked l;
    int index = l.ok() ? AllocateSlot(l, Kind::Thread, {}) : -1;
    if (index < 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    Slot& s = l[index];
    s.pid = Self().pid;
    s.start = Self().start;
    s.suspended = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;
    AddHolder(l, index, Self());  // the thread's own reference
    handleObject = AdoptSlot(l, index);
    threadObject = AdoptSlot(l, index);
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  size_t defaultSize = 0;
  pthread_attr_getstacksize(&attr, &defaultSize);
  if (dwStackSize > defaultSize) pthread_attr_setstacksize(&attr, dwStackSize);
  auto* data = new StartData{lpStartAddress, lpParameter, threadObject};
  threadObject.reset();
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, Trampoline, data);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete data;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The id is the host's thread id, known once the thread runs.
  DWORD tid = 0;
  {
    Locked l(handleObject->store());
    Slot& s = l[handleObject->index()];
    while (s.tid == 0) l.WaitForChange(50'000'000);
    tid = static_cast<DWORD>(s.tid);
  }
  if (lpThreadId) *lpThreadId = tid;
  return plat::InsertHandle(handleObject, sa && sa->bInheritHandle);
}

void WINAPI ExitThread(DWORD dwExitCode) {
  plat::ThreadDetachModules();
  EndCurrentThread(dwExitCode);
  pthread_exit(nullptr);
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto obj = SlotOf(hThread);
  if (!obj || obj->kind() != Kind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpExitCode) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  Locked l(obj->store());
  Slot& s = l[obj->index()];
  bool ended = s.exited || (s.pid != Self().pid && !Alive(ProcessId{s.pid, s.start}));
  *lpExitCode = ended ? s.exitCode : STILL_ACTIVE;
  return TRUE;
}

DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(CurrentTid()); }

HANDLE WINAPI GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

DWORD WINAPI GetThreadId(HANDLE Thread) {
  auto obj = SlotOf(Thread);
  if (!obj || obj->kind() != Kind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  Locked l(obj->store());
  return static_cast<DWORD>(l[obj->index()].tid);
}

DWORD WINAPI ResumeThread(HANDLE hThread) {
  auto obj = SlotOf(hThread);
  if (!obj || obj->kind() != Kind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  Locked l(obj->store());
  Slot& s = l[obj->index()];
  DWORD previous = static_cast<DWORD>(s.suspended);
  if (s.suspended > 0) {
    --s.suspended;
    l.Changed();
  }
  return previous;
}

namespace {
std::mutex g_priorityMutex;
std::vector<std::pair<int, int>> g_priorities;  // slot, priority
}  // namespace

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  auto obj = SlotOf(hThread);
  if (!obj || obj->kind() != Kind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (nPriority < -15 || nPriority > 15) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(g_priorityMutex);
  for (auto& [slot, priority] : g_priorities)
    if (slot == obj->index()) {
      priority = nPriority;
      return TRUE;
    }
  g_priorities.emplace_back(obj->index(), nPriority);
  return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread) {
  auto obj = SlotOf(hThread);
  if (!obj || obj->kind() != Kind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0x7FFFFFFF;  // THREAD_PRIORITY_ERROR_RETURN
  }
  std::lock_guard lock(g_priorityMutex);
  for (auto& [slot, priority] : g_priorities)
    if (slot == obj->index()) return priority;
  return THREAD_PRIORITY_NORMAL;
}

}  // extern "C"

// ---- Critical sections ---------------------------------------------------------------------------

namespace {

struct SectionLock {
  std::recursive_mutex mutex;
};

SectionLock* LockOf(LPCRITICAL_SECTION cs) { return static_cast<SectionLock*>(cs->DebugInfo); }

HANDLE ThreadValue() { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId())); }

}  // namespace

extern "C" {

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) { InitializeCriticalSectionAndSpinCount(cs, 0); }

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD dwSpinCount) {
  cs->DebugInfo = new SectionLock;
  cs->LockCount = -1;
  cs->RecursionCount = 0;
  cs->OwningThread = nullptr;
  cs->LockSemaphore = nullptr;
  cs->SpinCount = dwSpinCount;
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
  LockOf(cs)->mutex.lock();
  if (cs->RecursionCount++ == 0) cs->OwningThread = ThreadValue();
  ++cs->LockCount;
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (!LockOf(cs)->mutex.try_lock()) return FALSE;
  if (cs->RecursionCount++ == 0) cs->OwningThread = ThreadValue();
  ++cs->LockCount;
  return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  // The fields are only written by the owner, so reading them here is safe for the owner; any other
  // thread sees a value that is not its own id and leaves the lock alone.
  if (!cs->DebugInfo) return;
  SectionLock* lock = LockOf(cs);
  if (!lock->mutex.try_lock()) return;  // owned by another thread
  bool mine = cs->RecursionCount > 0 && cs->OwningThread == ThreadValue();
  lock->mutex.unlock();
  if (!mine) return;
  --cs->LockCount;
  if (--cs->RecursionCount == 0) cs->OwningThread = nullptr;
  lock->mutex.unlock();
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  delete LockOf(cs);
  cs->DebugInfo = nullptr;
  cs->LockCount = -1;
  cs->RecursionCount = 0;
  cs->OwningThread = nullptr;
}

}  // extern "C"

// ---- Thread-local storage ------------------------------------------------------------------------

namespace {

constexpr DWORD kTlsSlots = 1088;  // 64 + 1024, as Windows offers

struct TlsTable {
  std::mutex mutex;
  bool used[kTlsSlots] = {};
  std::atomic<std::uint32_t> generation[kTlsSlots] = {};
};
TlsTable& Tls() {
  static TlsTable* table = new TlsTable;
  return *table;
}

struct TlsValue {
  LPVOID value = nullptr;
  std::uint32_t generation = 0;
};
thread_local std::vector<TlsValue> t_tls;

bool ValidIndex(DWORD index) {
  if (index >= kTlsSlots) return false;
  std::lock_guard lock(Tls().mutex);
  return Tls().used[index];
}

}  // namespace

extern "C" {

DWORD WINAPI TlsAlloc() {
  TlsTable& t = Tls();
  std::lock_guard lock(t.mutex);
  for (DWORD i = 0; i < kTlsSlots; ++i) {
    if (t.used[i]) continue;
    t.used[i] = true;
    // A new generation makes the values other threads stored under a freed index read as zero.
    t.generation[i].fetch_add(1);
    return i;
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

BOOL WINAPI TlsFree(DWORD dwTlsIndex) {
  TlsTable& t = Tls();
  std::lock_guard lock(t.mutex);
  if (dwTlsIndex >= kTlsSlots || !t.used[dwTlsIndex]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t.used[dwTlsIndex] = false;
  t.generation[dwTlsIndex].fetch_add(1);
  return TRUE;
}

LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex) {
  if (!ValidIndex(dwTlsIndex)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  if (dwTlsIndex >= t_tls.size()) return nullptr;
  const TlsValue& v = t_tls[dwTlsIndex];
  return v.generation == Tls().generation[dwTlsIndex].load() ? v.value : nullptr;
}

BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue) {
  if (!ValidIndex(dwTlsIndex)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwTlsIndex >= t_tls.size()) t_tls.resize(dwTlsIndex + 1);
  t_tls[dwTlsIndex] = TlsValue{lpTlsValue, Tls().generation[dwTlsIndex].load()};
  return TRUE;
}

}  // extern "C"

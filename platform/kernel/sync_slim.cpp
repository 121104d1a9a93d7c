// Slim reader/writer locks and condition variables of one process, kept in their own pointer-sized
// word with futex waits, so they need no allocation and nothing to free.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>

#include "plat/clock.h"
#include "win/kernel.h"

namespace {

// The low 32 bits of the word: bit 31 is the writer, bits 0-30 count readers. The futex waits on
// that half (x86-64 is little-endian).
constexpr std::uint32_t kWriter = 0x80000000u;

std::atomic<std::uint32_t>& Word(PVOID* p) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == 4 && sizeof(PVOID) == 8);
  return *reinterpret_cast<std::atomic<std::uint32_t>*>(p);
}

long Futex(std::atomic<std::uint32_t>& w, int op, std::uint32_t value, const timespec* timeout) {
  return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&w), op, value, timeout, nullptr, 0);
}

void Wait(std::atomic<std::uint32_t>& w, std::uint32_t seen) { Futex(w, FUTEX_WAIT_PRIVATE, seen, nullptr); }
void WakeAll(std::atomic<std::uint32_t>& w) { Futex(w, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr); }

bool TryExclusive(std::atomic<std::uint32_t>& w) {
  std::uint32_t expected = 0;
  return w.compare_exchange_strong(expected, kWriter, std::memory_order_acquire, std::memory_order_relaxed);
}

bool TryShared(std::atomic<std::uint32_t>& w) {
  std::uint32_t s = w.load(std::memory_order_relaxed);
  while (!(s & kWriter) && (s & ~kWriter) < kWriter - 1)
    if (w.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
  return false;
}

}  // namespace

extern "C" {

void WINAPI InitializeSRWLock(PSRWLOCK SRWLock) { SRWLock->Ptr = nullptr; }

void WINAPI AcquireSRWLockExclusive(PSRWLOCK SRWLock) {
  auto& w = Word(&SRWLock->Ptr);
  while (!TryExclusive(w)) {
    std::uint32_t s = w.load(std::memory_order_relaxed);
    if (s != 0) Wait(w, s);
  }
}

void WINAPI AcquireSRWLockShared(PSRWLOCK SRWLock) {
  auto& w = Word(&SRWLock->Ptr);
  while (!TryShared(w)) {
    std::uint32_t s = w.load(std::memory_order_relaxed);
    if (s & kWriter) Wait(w, s);
  }
}

BOOLEAN WINAPI TryAcquireSRWLockExclusive(PSRWLOCK SRWLock) { return TryExclusive(Word(&SRWLock->Ptr)) ? 1 : 0; }

BOOLEAN WINAPI TryAcquireSRWLockShared(PSRWLOCK SRWLock) { return TryShared(Word(&SRWLock->Ptr)) ? 1 : 0; }

void WINAPI ReleaseSRWLockExclusive(PSRWLOCK SRWLock) {
  auto& w = Word(&SRWLock->Ptr);
  w.store(0, std::memory_order_release);
  WakeAll(w);
}

void WINAPI ReleaseSRWLockShared(PSRWLOCK SRWLock) {
  auto& w = Word(&SRWLock->Ptr);
  if (w.fetch_sub(1, std::memory_order_release) == 1) WakeAll(w);
}

void WINAPI InitializeConditionVariable(PCONDITION_VARIABLE ConditionVariable) { ConditionVariable->Ptr = nullptr; }

}  // extern "C"

namespace {

// The condition's word counts wakes; a sleeper waits for it to change from what it saw while it
// still held the lock, so a wake between the unlock and the wait is not lost.
template <class Unlock, class Lock>
BOOL SleepOn(PCONDITION_VARIABLE cv, DWORD ms, Unlock unlock, Lock lock) {
  auto& w = Word(&cv->Ptr);
  std::uint32_t seen = w.load(std::memory_order_acquire);
  auto deadline = plat::RealDeadline(ms);
  unlock();
  bool timedOut = false;
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    Futex(w, FUTEX_WAIT_PRIVATE, seen, nullptr);
  } else {
    auto left = deadline - std::chrono::steady_clock::now();
    std::int64_t ns = left.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() : 0;
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    long rc = Futex(w, FUTEX_WAIT_PRIVATE, seen, &ts);
    timedOut = rc != 0 && errno == ETIMEDOUT;
  }
  lock();
  if (timedOut) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

extern "C" {

BOOL WINAPI SleepConditionVariableCS(PCONDITION_VARIABLE ConditionVariable, PCRITICAL_SECTION CriticalSection,
                                     DWORD dwMilliseconds) {
  // A recursively entered section is left and entered again as many times as it was held.
  LONG depth = CriticalSection->RecursionCount;
  return SleepOn(
      ConditionVariable, dwMilliseconds,
      [&] {
        for (LONG i = 0; i < depth; ++i) LeaveCriticalSection(CriticalSection);
      },
      [&] {
        for (LONG i = 0; i < depth; ++i) EnterCriticalSection(CriticalSection);
      });
}

BOOL WINAPI SleepConditionVariableSRW(PCONDITION_VARIABLE ConditionVariable, PSRWLOCK SRWLock, DWORD dwMilliseconds,
                                      ULONG Flags) {
  bool shared = (Flags & CONDITION_VARIABLE_LOCKMODE_SHARED) != 0;
  return SleepOn(
      ConditionVariable, dwMilliseconds,
      [&] { shared ? ReleaseSRWLockShared(SRWLock) : ReleaseSRWLockExclusive(SRWLock); },
      [&] { shared ? AcquireSRWLockShared(SRWLock) : AcquireSRWLockExclusive(SRWLock); });
}

void WINAPI WakeConditionVariable(PCONDITION_VARIABLE ConditionVariable) {
  auto& w = Word(&ConditionVariable->Ptr);
  w.fetch_add(1, std::memory_order_acq_rel);
  Futex(w, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

void WINAPI WakeAllConditionVariable(PCONDITION_VARIABLE ConditionVariable) {
  auto& w = Word(&ConditionVariable->Ptr);
  w.fetch_add(1, std::memory_order_acq_rel);
  WakeAll(w);
}

}  // extern "C"

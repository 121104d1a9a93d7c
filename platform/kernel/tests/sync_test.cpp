#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/objects.h"
#include "plat/process.h"
#include "plat/testing.h"
#include "platform/kernel/kernel_internal.h"
#include "win/kernel.h"

namespace {

class Sync : public plat::MachineTest {
 protected:
  void SetUp() override { plat::SetClockSpeed(1000); }  // time-outs of seconds pass in milliseconds
};

TEST_F(Sync, AutoResetEventReleasesOneWaitManualResetReleasesAll) {
  HANDLE autoEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(autoEvent && manual);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(autoEvent);
  CloseHandle(manual);
}

TEST_F(Sync, WaitAnyReportsTheLowestSignalledIndex) {
  HANDLE e[3];
  for (auto& h : e) h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 2000), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(e[2]);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 2000), WAIT_OBJECT_0 + 2);
  SetEvent(e[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 2000), WAIT_OBJECT_0 + 1);
  for (auto h : e) CloseHandle(h);
}

TEST_F(Sync, WaitAllNeedsEveryObjectAtOnceAndTakesNothingOtherwise) {
  HANDLE e = CreateEventW(nullptr, FALSE, TRUE, nullptr);  // auto-reset, set
  HANDLE s = CreateSemaphoreW(nullptr, 0, 2, nullptr);
  HANDLE both[2] = {e, s};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 3000), static_cast<DWORD>(WAIT_TIMEOUT));
  // The event must still be set: a wait-all that fails takes nothing.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  SetEvent(e);
  std::thread releaser([&] {
    Sleep(500);
    ReleaseSemaphore(s, 1, nullptr);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 60000), WAIT_OBJECT_0);
  releaser.join();
  EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(s, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  HANDLE twice[2] = {e, e};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(e);
  CloseHandle(s);
}

TEST_F(Sync, BadWaitsFail) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7777770));
  struct Case {
    DWORD count;
    HANDLE handles[2];
    DWORD error;
  } cases[] = {
      {1, {bogus, nullptr}, ERROR_INVALID_HANDLE},
      {2, {e, bogus}, ERROR_INVALID_HANDLE},
      {0, {e, nullptr}, ERROR_INVALID_PARAMETER},
      {MAXIMUM_WAIT_OBJECTS + 1, {e, e}, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A pipe end is not a waitable object here.
  HANDLE r, w;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  EXPECT_EQ(WaitForSingleObject(r, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(r);
  CloseHandle(w);
  CloseHandle(e);
}

TEST_F(Sync, MutexIsRecursiveAndOnlyItsOwnerReleasesIt) {
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_TRUE(m);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // second level
  std::thread other([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  });
  other.join();
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  CloseHandle(m);
}

TEST_F(Sync, MutexOfAnEndedThreadIsAbandoned) {
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE t = CreateThread(
      nullptr, 0, [](LPVOID p) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(p), 0); }, m, 0, nullptr);
  ASSERT_TRUE(t);
  EXPECT_EQ(WaitForSingleObject(t, 60000), WAIT_OBJECT_0);
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED_0);
  // The new owner holds it normally after the abandoned wait.
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  ReleaseMutex(m);
  CloseHandle(t);
  CloseHandle(m);
}

TEST_F(Sync, SemaphoreCountsAndRefusesTooManyReleases) {
  EXPECT_FALSE(CreateSemaphoreW(nullptr, 3, 2, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HANDLE s = CreateSemaphoreW(nullptr, 1, 2, nullptr);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(s);
}

TEST_F(Sync, NamedObjectsShareOneNamespacePerSession) {
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, u"VxShared");
  ASSERT_TRUE(a);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE b = CreateEventW(nullptr, FALSE, TRUE, u"VxShared");  // the existing event, unchanged
  ASSERT_TRUE(b);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  // "Local\" is the session's namespace, the same as no prefix; names are case-sensitive.
  HANDLE local = OpenEventW(SYNCHRONIZE, FALSE, u"Local\\VxShared");
  EXPECT_TRUE(local);
  EXPECT_FALSE(OpenEventW(SYNCHRONIZE, FALSE, u"vxshared"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A user's session is not the global namespace.
  EXPECT_FALSE(OpenEventW(SYNCHRONIZE, FALSE, u"Global\\VxShared"));
  // Another kind cannot take the name.
  EXPECT_FALSE(CreateMutexW(nullptr, FALSE, u"VxShared"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"VxShared"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(OpenMutexW(SYNCHRONIZE, FALSE, u"VxShared"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CreateEventW(nullptr, TRUE, FALSE, u"bad\\name"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // The name goes with its last handle.
  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(local);
  EXPECT_FALSE(OpenEventW(SYNCHRONIZE, FALSE, u"VxShared"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Sync, AnotherMachineNeverSeesTheNames) {
  HANDLE here = CreateMutexW(nullptr, FALSE, u"Global\\VxOnlyHere");
  ASSERT_TRUE(here);
  {
    plat::TempMachine other;
    EXPECT_FALSE(OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\VxOnlyHere"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HANDLE there = CreateMutexW(nullptr, FALSE, u"Global\\VxOnlyHere");
    EXPECT_TRUE(there);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(there);
  }
  CloseHandle(here);  // an object of the first machine closes cleanly after the switch
}

TEST_F(Sync, ChoosingTheSameMachineAgainKeepsItsObjects) {
  HANDLE e = CreateEventW(nullptr, TRUE, TRUE, u"VxStays");
  HANDLE self = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  plat::UseMachine(machine_.root());
  HANDLE again = OpenEventW(SYNCHRONIZE, FALSE, u"VxStays");
  ASSERT_TRUE(again);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
  EXPECT_EQ(GetProcessId(GetCurrentProcess()), GetCurrentProcessId());
  EXPECT_EQ(GetProcessId(self), GetCurrentProcessId());
  for (HANDLE h : {e, self, again}) CloseHandle(h);
}

TEST_F(Sync, SystemAccountNamesAreGlobal) {
  plat::SetRunsAsSystem(true);
  HANDLE g = CreateEventW(nullptr, TRUE, FALSE, u"Global\\VxSpool");
  ASSERT_TRUE(g);
  HANDLE plain = OpenEventW(SYNCHRONIZE, FALSE, u"VxSpool");  // session 0 is the global namespace
  EXPECT_TRUE(plain);
  plat::SetRunsAsSystem(false);
  HANDLE fromUser = OpenEventW(SYNCHRONIZE, FALSE, u"Global\\VxSpool");
  EXPECT_TRUE(fromUser);
  EXPECT_FALSE(OpenEventW(SYNCHRONIZE, FALSE, u"VxSpool"));
  for (HANDLE h : {g, plain, fromUser}) CloseHandle(h);
}

TEST_F(Sync, NamesInAnObjectDirectoryNeedTheDirectory) {
  EXPECT_FALSE(CreateEventW(nullptr, TRUE, FALSE, u"Vx\\Ready"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A user's program makes the directory in the global namespace; the system account's plain name
  // finds what is in it.
  HANDLE dir = plat::CreateObjectDirectory(u"Global\\Vx");
  ASSERT_TRUE(dir) << GetLastError();
  EXPECT_FALSE(CreateEventW(nullptr, TRUE, FALSE, u"Vx\\Ready"));  // not in the user's session
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"Global\\Vx\\Ready");
  ASSERT_TRUE(e) << GetLastError();
  for (const char16_t* bad : {u"Global\\Vx\\", u"Global\\\\Ready", u"Global\\Vx\\Deeper\\Ready"}) {
    EXPECT_FALSE(CreateEventW(nullptr, TRUE, FALSE, bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  }
  plat::SetRunsAsSystem(true);
  HANDLE seen = OpenEventW(SYNCHRONIZE, FALSE, u"Vx\\Ready");
  EXPECT_TRUE(seen);
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Vx\\Data");
  EXPECT_TRUE(section) << GetLastError();
  plat::SetRunsAsSystem(false);
  // The directory goes with its last handle, and with it the names in it.
  for (HANDLE h : {dir, e, seen, section}) CloseHandle(h);
  EXPECT_FALSE(CreateEventW(nullptr, TRUE, FALSE, u"Global\\Vx\\Ready"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Sync, ClosingAHandleAnotherThreadWaitsOnKeepsTheObject) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  std::atomic<DWORD> result{0xFFFF};
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread waiter([&] {
    SetEvent(started);
    result = WaitForSingleObject(e, 600000);
  });
  ASSERT_EQ(WaitForSingleObject(started, 60000), WAIT_OBJECT_0);
  // Close only once the waiter is asleep inside its wait.
  while (plat::kernel::Sleepers() == 0) std::this_thread::yield();
  EXPECT_TRUE(CloseHandle(e));  // the waiter's wait goes on over the object
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetEvent(copy);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(copy);
  CloseHandle(started);
}

TEST_F(Sync, HandleFlagsAndDuplicates) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE e = CreateEventW(&sa, TRUE, FALSE, nullptr);
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(e, &flags));
  EXPECT_EQ(flags, static_cast<DWORD>(HANDLE_FLAG_INHERIT));
  ASSERT_TRUE(SetHandleInformation(e, HANDLE_FLAG_INHERIT | HANDLE_FLAG_PROTECT_FROM_CLOSE, HANDLE_FLAG_PROTECT_FROM_CLOSE));
  GetHandleInformation(e, &flags);
  EXPECT_EQ(flags, static_cast<DWORD>(HANDLE_FLAG_PROTECT_FROM_CLOSE));
  EXPECT_FALSE(CloseHandle(e));
  SetHandleInformation(e, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
  HANDLE dup = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &dup, 0, TRUE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  EXPECT_NE(dup, e);
  EXPECT_FALSE(GetHandleInformation(e, &flags));  // the source went
  GetHandleInformation(dup, &flags);
  EXPECT_EQ(flags, static_cast<DWORD>(HANDLE_FLAG_INHERIT));
  // The pseudo handles duplicate into real handles of this process and thread.
  HANDLE self = nullptr, thread = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(GetProcessId(self), GetCurrentProcessId());
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(GetThreadId(thread), GetCurrentThreadId());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_TRUE(CloseHandle(GetCurrentProcess()));  // closing a pseudo handle does nothing
  for (HANDLE h : {dup, self, thread}) CloseHandle(h);
}

TEST_F(Sync, ThreadsRunSuspendedUntilResumedAndReportTheirExitCode) {
  std::atomic<int> ran{0};
  DWORD id = 0;
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        static_cast<std::atomic<int>*>(p)->store(1);
        ExitThread(42);
      },
      &ran, CREATE_SUSPENDED, &id);
  ASSERT_TRUE(t);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(GetThreadId(t), id);
  EXPECT_EQ(WaitForSingleObject(t, 1000), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(ran.load(), 0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(ran.load(), 1);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(t);
}

TEST_F(Sync, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  EXPECT_EQ(cs.RecursionCount, 2);
  std::thread other([&] {
    EXPECT_FALSE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);  // not the owner: nothing happens
  });
  other.join();
  EXPECT_EQ(cs.RecursionCount, 2);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  int counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 1000; ++j) {
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 4000);
  DeleteCriticalSection(&cs);
}

TEST_F(Sync, TlsValuesArePerThreadAndClearedByFree) {
  DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  int mine = 1, theirs = 2;
  ASSERT_TRUE(TlsSetValue(index, &mine));
  std::thread other([&] {
    EXPECT_EQ(TlsGetValue(index), nullptr);
    TlsSetValue(index, &theirs);
    EXPECT_EQ(TlsGetValue(index), &theirs);
  });
  other.join();
  EXPECT_EQ(TlsGetValue(index), &mine);
  ASSERT_TRUE(TlsFree(index));
  EXPECT_EQ(TlsGetValue(index), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DWORD again = TlsAlloc();
  if (again == index) {
    EXPECT_EQ(TlsGetValue(again), nullptr);  // an old value never shows through
  }
  EXPECT_FALSE(TlsFree(TLS_OUT_OF_INDEXES - 1));
  TlsFree(again);
}

TEST_F(Sync, SlimLocksShareReadersAndExcludeWriters) {
  SRWLOCK lock = SRWLOCK_INIT;
  AcquireSRWLockShared(&lock);
  EXPECT_TRUE(TryAcquireSRWLockShared(&lock));
  EXPECT_FALSE(TryAcquireSRWLockExclusive(&lock));
  ReleaseSRWLockShared(&lock);
  ReleaseSRWLockShared(&lock);
  EXPECT_TRUE(TryAcquireSRWLockExclusive(&lock));
  EXPECT_FALSE(TryAcquireSRWLockShared(&lock));
  ReleaseSRWLockExclusive(&lock);
  long counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 1000; ++j) {
        AcquireSRWLockExclusive(&lock);
        ++counter;
        ReleaseSRWLockExclusive(&lock);
        AcquireSRWLockShared(&lock);
        EXPECT_GT(counter, 0);
        ReleaseSRWLockShared(&lock);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 4000);
}

TEST_F(Sync, ConditionVariablesWakeSleepersAndTimeOut) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  CONDITION_VARIABLE cv = CONDITION_VARIABLE_INIT;
  EnterCriticalSection(&cs);
  EXPECT_FALSE(SleepConditionVariableCS(&cv, &cs, 2000));  // two simulated seconds, nobody wakes
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(cs.RecursionCount, 1);  // held again after the sleep
  LeaveCriticalSection(&cs);

  int items = 0, taken = 0;
  std::thread consumer([&] {
    EnterCriticalSection(&cs);
    while (taken < 100) {
      while (items == 0) SleepConditionVariableCS(&cv, &cs, INFINITE);
      --items;
      ++taken;
    }
    LeaveCriticalSection(&cs);
  });
  for (int i = 0; i < 100; ++i) {
    EnterCriticalSection(&cs);
    ++items;
    LeaveCriticalSection(&cs);
    WakeConditionVariable(&cv);
  }
  consumer.join();
  EXPECT_EQ(taken, 100);
  DeleteCriticalSection(&cs);

  SRWLOCK lock = SRWLOCK_INIT;
  bool ready = false;
  std::thread waker([&] {
    AcquireSRWLockExclusive(&lock);
    ready = true;
    ReleaseSRWLockExclusive(&lock);
    WakeAllConditionVariable(&cv);
  });
  AcquireSRWLockShared(&lock);
  while (!ready) SleepConditionVariableSRW(&cv, &lock, INFINITE, CONDITION_VARIABLE_LOCKMODE_SHARED);
  ReleaseSRWLockShared(&lock);
  waker.join();
}

}  // namespace

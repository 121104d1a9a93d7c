#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "win/base.h"

namespace {

bool AllZero(const void* p, size_t n) {
  const auto* b = static_cast<const BYTE*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

TEST(LocalMemory, FixedBlocksAreTheirOwnAddress) {
  HLOCAL h = LocalAlloc(LPTR, 100);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(AllZero(h, 100));
  EXPECT_EQ(LocalLock(h), h);
  EXPECT_EQ(LocalSize(h), 100u);
  EXPECT_EQ(LocalHandle(h), h);
  std::memset(h, 0x5A, 100);
  // Growing a fixed block moves it only when allowed, and keeps the contents.
  EXPECT_EQ(LocalReAlloc(h, 1 << 20, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  HLOCAL grown = LocalReAlloc(h, 1 << 20, LMEM_MOVEABLE | LMEM_ZEROINIT);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(static_cast<BYTE*>(grown)[99], 0x5A);
  EXPECT_TRUE(AllZero(static_cast<BYTE*>(grown) + 100, (1 << 20) - 100));
  EXPECT_EQ(LocalSize(grown), size_t{1} << 20);
  EXPECT_EQ(LocalFree(grown), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(GlobalMemory, MoveableHandlesLockToAddresses) {
  HGLOBAL h = GlobalAlloc(GHND, 64);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void*>(p), h);
  EXPECT_TRUE(AllZero(p, 64));
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
  EXPECT_EQ(GlobalLock(h), p);  // a second lock
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_TRUE(GlobalUnlock(h));   // still locked once
  EXPECT_FALSE(GlobalUnlock(h));  // now unlocked
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  p[0] = 7;
  // Reallocating keeps the handle and the contents.
  EXPECT_EQ(GlobalReAlloc(h, 100000, GMEM_MOVEABLE), h);
  EXPECT_EQ(GlobalSize(h), 100000u);
  auto* q = static_cast<BYTE*>(GlobalLock(h));
  EXPECT_EQ(q[0], 7);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);
  // A zero-size moveable block exists but is discarded until reallocated.
  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GlobalLock(empty), nullptr);
  EXPECT_TRUE(GlobalFlags(empty) & GMEM_DISCARDED);
  EXPECT_EQ(GlobalReAlloc(empty, 10, GMEM_MOVEABLE), empty);
  EXPECT_NE(GlobalLock(empty), nullptr);
  GlobalUnlock(empty);
  EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST(LocalMemory, WrongHandlesFailWithoutHarm) {
  int onStack = 0;
  HLOCAL h = LocalAlloc(LMEM_FIXED, 8);
  ASSERT_EQ(LocalFree(h), nullptr);
  struct Case {
    HLOCAL handle;
  } cases[] = {{&onStack}, {h}, {reinterpret_cast<HLOCAL>(0x1234)}};
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LocalFree(c.handle), c.handle);  // freeing twice or a foreign address
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(LocalSize(c.handle), 0u);
    EXPECT_EQ(LocalLock(c.handle), nullptr);
    EXPECT_EQ(LocalReAlloc(c.handle, 4, LMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GlobalFlags(c.handle), static_cast<UINT>(GMEM_INVALID_HANDLE));
  }
  EXPECT_EQ(LocalAlloc(0x10000, 8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(HeapMemory, ProcessAndPrivateHeaps) {
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(GetProcessHeap(), heap);
  auto* p = static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 32));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(AllZero(p, 32));
  EXPECT_EQ(HeapSize(heap, 0, p), 32u);
  p[31] = 9;
  auto* q = static_cast<BYTE*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 4096));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[31], 9);
  EXPECT_TRUE(AllZero(q + 32, 4096 - 32));
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, q, 1 << 24), nullptr);
  EXPECT_EQ(HeapSize(heap, 0, q), 4096u);
  EXPECT_TRUE(HeapFree(heap, 0, q));
  EXPECT_FALSE(HeapFree(heap, 0, q));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(HeapSize(heap, 0, q), static_cast<SIZE_T>(-1));
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));

  HANDLE own = HeapCreate(0, 0, 0);
  ASSERT_NE(own, nullptr);
  void* a = HeapAlloc(own, 0, 10);
  EXPECT_FALSE(HeapFree(heap, 0, a));  // not the process heap's block
  HeapAlloc(own, 0, 20);                // left for HeapDestroy to release
  EXPECT_TRUE(HeapDestroy(own));
  EXPECT_FALSE(HeapDestroy(own));
  EXPECT_FALSE(HeapDestroy(heap));

  // A heap with a maximum refuses what would go over it, and takes it again after a free.
  HANDLE bounded = HeapCreate(0, 0, 1000);
  ASSERT_NE(bounded, nullptr);
  void* x = HeapAlloc(bounded, 0, 600);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(HeapAlloc(bounded, 0, 600), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(HeapReAlloc(bounded, 0, x, 1001), nullptr);
  x = HeapReAlloc(bounded, 0, x, 100);
  ASSERT_NE(x, nullptr);
  void* y = HeapAlloc(bounded, 0, 900);
  EXPECT_NE(y, nullptr);
  EXPECT_TRUE(HeapFree(bounded, 0, y));
  EXPECT_NE(HeapAlloc(bounded, 0, 900), nullptr);
  EXPECT_TRUE(HeapDestroy(bounded));
  EXPECT_EQ(HeapCreate(0, 2000, 1000), nullptr);
}

TEST(VirtualMemory, ReserveCommitProtectRelease) {
  const SIZE_T size = 1 << 20;
  auto* p = static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(AllZero(p, size));
  p[size - 1] = 1;
  DWORD old = 0;
  EXPECT_TRUE(VirtualProtect(p, 4096, PAGE_READONLY, &old));
  EXPECT_EQ(old, PAGE_READWRITE);
  EXPECT_TRUE(VirtualProtect(p, 4096, PAGE_READWRITE, &old));
  EXPECT_EQ(old, PAGE_READONLY);
  EXPECT_FALSE(VirtualFree(p, size, MEM_RELEASE));  // release takes size 0
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(VirtualFree(p + 4096, 0, MEM_RELEASE));
  EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));

  auto* r = static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(VirtualProtect(r, 4096, PAGE_READONLY, &old));  // reserved, not committed
  auto* c = static_cast<BYTE*>(VirtualAlloc(r + 8192, 100, MEM_COMMIT, PAGE_READWRITE));
  EXPECT_EQ(c, r + 8192);
  struct Case {
    BYTE* address;
    BYTE* base;
    SIZE_T size;
    DWORD state, protect;
  } cases[] = {
      {r + 10, r, 8192, MEM_RESERVE, 0},
      {c + 50, c, 4096, MEM_COMMIT, PAGE_READWRITE},
      {c + 4096, c + 4096, size - 12288, MEM_RESERVE, 0},
  };
  for (const Case& k : cases) {
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(VirtualQuery(k.address, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.BaseAddress, k.base);
    EXPECT_EQ(info.AllocationBase, r);
    EXPECT_EQ(info.RegionSize, k.size);
    EXPECT_EQ(info.State, k.state);
    EXPECT_EQ(info.Protect, k.protect);
    EXPECT_EQ(info.Type, MEM_PRIVATE);
  }
  c[99] = 5;
  EXPECT_TRUE(VirtualFree(c, 4096, MEM_DECOMMIT));
  EXPECT_EQ(VirtualAlloc(r + 8192, 4096, MEM_COMMIT, PAGE_READWRITE), r + 8192);
  EXPECT_EQ(c[99], 0);  // committed again, zero-filled
  c[0] = 9;
  EXPECT_EQ(VirtualAlloc(c, 4096, MEM_RESET, PAGE_READWRITE), c);
  c[1] = 1;  // still committed and writable
  EXPECT_TRUE(VirtualFree(r, 0, MEM_RELEASE));

  int local;
  EXPECT_EQ(VirtualAlloc(&local, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  EXPECT_EQ(VirtualAlloc(&local, 4096, MEM_RESET, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_COMMIT, 0x1234), nullptr);
}

TEST(MemoryHelpers, FillCopyMoveZero) {
  BYTE b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  MoveMemory(b + 1, b, 6);
  EXPECT_EQ(std::vector<BYTE>(b, b + 8), (std::vector<BYTE>{1, 1, 2, 3, 4, 5, 6, 8}));
  FillMemory(b, 3, 0xEE);
  EXPECT_EQ(b[2], 0xEE);
  EXPECT_EQ(b[3], 3);
  BYTE c[8];
  CopyMemory(c, b, 8);
  EXPECT_EQ(std::memcmp(b, c, 8), 0);
  ZeroMemory(c, 4);
  EXPECT_EQ(c[3], 0);
  EXPECT_EQ(c[4], 4);
  EXPECT_EQ(SecureZeroMemory(b, 8), b);
  EXPECT_TRUE(AllZero(b, 8));
}

TEST(Interlocked, ResultsAndWidths) {
  LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 10), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 10);
  EXPECT_EQ(v, 13);
  EXPECT_EQ(InterlockedCompareExchange(&v, 99, 12), 13);  // no swap
  EXPECT_EQ(v, 13);
  EXPECT_EQ(InterlockedCompareExchange(&v, 99, 13), 13);
  EXPECT_EQ(v, 99);
  LONG max = 0x7FFFFFFF;
  EXPECT_EQ(InterlockedIncrement(&max), static_cast<LONG>(0x80000000u));  // 32-bit wrap, as LONG is
  LONGLONG w = 0xFFFFFFFFLL;
  EXPECT_EQ(InterlockedIncrement64(&w), 0x100000000LL);
  EXPECT_EQ(InterlockedCompareExchange64(&w, 1, 0x100000000LL), 0x100000000LL);
  EXPECT_EQ(w, 1);
  int a = 0, b = 0;
  PVOID ptr = &a;
  EXPECT_EQ(InterlockedExchangePointer(&ptr, &b), &a);
  EXPECT_EQ(InterlockedCompareExchangePointer(&ptr, &a, &a), &b);
  EXPECT_EQ(ptr, &b);
  MemoryBarrier();
}

TEST(Interlocked, CountsExactlyAcrossThreads) {
  LONG counter = 0;
  LONGLONG total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        InterlockedIncrement(&counter);
        InterlockedExchangeAdd64(&total, 2);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 160000);
  EXPECT_EQ(total, 320000);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "plat/testing.h"
#include "win/kernel.h"

namespace {

class Pipes : public plat::MachineTest {};

TEST_F(Pipes, BytesFlowAndPeekSeesThemWithoutTakingThem) {
  HANDLE r, w;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  DWORD n = 0, avail = 99;
  ASSERT_TRUE(PeekNamedPipe(r, nullptr, 0, nullptr, &avail, nullptr));
  EXPECT_EQ(avail, 0u);
  ASSERT_TRUE(WriteFile(w, "hello", 5, &n, nullptr));
  EXPECT_EQ(n, 5u);
  char peek[3] = {};
  ASSERT_TRUE(PeekNamedPipe(r, peek, 3, &n, &avail, nullptr));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(avail, 5u);
  EXPECT_EQ(std::string(peek, 3), "hel");
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));
  std::string got(buf, n);
  if (n < 5) {  // the peeked bytes come first, the rest on the next read
    ASSERT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));
    got.append(buf, n);
  }
  EXPECT_EQ(got, "hello");
  // Each end works one way only.
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(ReadFile(w, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(r);
  CloseHandle(w);
}

TEST_F(Pipes, ClosedEndsBreakThePipe) {
  HANDLE r, w;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  DWORD n = 0;
  WriteFile(w, "ab", 2, &n, nullptr);
  CloseHandle(w);
  char buf[8];
  ASSERT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));  // what was written is still read
  EXPECT_EQ(n, 2u);
  EXPECT_FALSE(ReadFile(r, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_EQ(n, 0u);
  DWORD avail;
  EXPECT_FALSE(PeekNamedPipe(r, nullptr, 0, nullptr, &avail, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  CloseHandle(r);

  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  CloseHandle(r);
  // Without readers a write fails (and the process lives on: no SIGPIPE).
  EXPECT_FALSE(WriteFile(w, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
  CloseHandle(w);
}

TEST_F(Pipes, AWriterBlocksWhileTheBufferIsFull) {
  HANDLE r, w;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  std::string big(64 * 1024, 'z');
  std::thread writer([&] {
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(w, big.data(), static_cast<DWORD>(big.size()), &n, nullptr));
    EXPECT_EQ(n, big.size());
    CloseHandle(w);
  });
  std::string got;
  char buf[1000];
  DWORD n = 0;
  while (ReadFile(r, buf, sizeof buf, &n, nullptr)) {
    EXPECT_LE(n, sizeof buf);
    got.append(buf, n);
  }
  writer.join();
  EXPECT_EQ(got, big);
  CloseHandle(r);
}

class Mappings : public plat::MachineTest {};

TEST_F(Mappings, NamedMemoryIsSharedBetweenViews) {
  HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 200000, u"VxMap");
  ASSERT_TRUE(m);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"VxMap");
  ASSERT_TRUE(again);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE opened = OpenFileMappingW(FILE_MAP_READ, FALSE, u"VxMap");
  ASSERT_TRUE(opened);
  auto* a = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  auto* b = static_cast<char*>(MapViewOfFile(opened, FILE_MAP_READ, 0, 65536, 100));
  ASSERT_TRUE(a && b);
  std::strcpy(a + 65536, "shared");
  EXPECT_STREQ(b, "shared");
  EXPECT_TRUE(FlushViewOfFile(a + 70000, 10));
  // What a view's pages are: from the address's page to the view's end.
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(a + 70000, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.BaseAddress, a + 69632);
  EXPECT_EQ(info.AllocationBase, a);
  EXPECT_EQ(info.RegionSize, 200704u - 69632u);
  EXPECT_EQ(info.Type, MEM_MAPPED);
  EXPECT_EQ(info.Protect, PAGE_READWRITE);
  ASSERT_EQ(VirtualQuery(b + 99, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.RegionSize, 4096u);
  EXPECT_EQ(info.Protect, PAGE_READONLY);
  EXPECT_TRUE(UnmapViewOfFile(a));
  EXPECT_TRUE(UnmapViewOfFile(b));
  EXPECT_FALSE(UnmapViewOfFile(b));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  EXPECT_EQ(VirtualQuery(b, &info, sizeof info), 0u);
  for (HANDLE h : {m, again, opened}) CloseHandle(h);
  EXPECT_FALSE(OpenFileMappingW(FILE_MAP_READ, FALSE, u"VxMap"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Mappings, BadRequestsFail) {
  HANDLE ro = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096, nullptr);
  ASSERT_TRUE(ro);
  struct Case {
    HANDLE mapping;
    DWORD access, offset;
    SIZE_T size;
    DWORD error;
  } cases[] = {
      {ro, FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},        // writing a read-only mapping
      {ro, FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},   // not on a 64 KiB boundary
      {ro, FILE_MAP_READ, 0, 8192, ERROR_ACCESS_DENIED},      // past the end
      {nullptr, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(MapViewOfFile(c.mapping, c.access, 0, c.offset, c.size), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_FALSE(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, 0x1234, 0, 10, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(ro);
}

TEST_F(Mappings, AFileMappingShowsAndChangesTheFile) {
  HANDLE f = CreateFileW(u"C:\\map.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // An empty file has nothing to map.
  EXPECT_FALSE(CreateFileMappingW(f, nullptr, PAGE_READWRITE, 0, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
  DWORD n;
  ASSERT_TRUE(WriteFile(f, "abcdef", 6, &n, nullptr));
  HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  ASSERT_TRUE(m);
  auto* v = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_TRUE(v);
  EXPECT_EQ(std::string(v, 6), "abcdef");
  v[0] = 'X';
  UnmapViewOfFile(v);
  CloseHandle(m);
  SetFilePointer(f, 0, nullptr, FILE_BEGIN);
  char buf[6];
  ASSERT_TRUE(ReadFile(f, buf, 6, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "Xbcdef");
  CloseHandle(f);
}

}  // namespace

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "plat/handles.h"
#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

namespace {

class Files : public plat::MachineTest {
 protected:
  static HANDLE Open(const char16_t* name, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
    return CreateFileW(name, access, share, nullptr, disposition, flags, nullptr);
  }
  static void Put(const char16_t* name, std::string_view text) {
    HANDLE h = Open(name, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
    CloseHandle(h);
  }
  static std::string Get(const char16_t* name) {
    HANDLE h = Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string out(4096, '\0');
    DWORD n = 0;
    ReadFile(h, out.data(), 4096, &n, nullptr);
    CloseHandle(h);
    out.resize(n);
    return out;
  }
};

TEST_F(Files, DispositionsOnMissingAndExistingFiles) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool ok;
    DWORD error;       // last error after the call
    std::string after;  // contents afterwards
  };
  const Case cases[] = {
      {CREATE_NEW, false, true, 0, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, 0, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
      {OPEN_EXISTING, true, true, 0, "old"},
      {OPEN_ALWAYS, false, true, 0, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
      {TRUNCATE_EXISTING, true, true, 0, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << k.disposition << " exists " << k.exists);
    DeleteFileW(u"C:\\d.txt");
    if (k.exists) Put(u"C:\\d.txt", "old");
    SetLastError(12345);
    HANDLE h = Open(u"c:\\D.TXT", GENERIC_READ | GENERIC_WRITE, 0, k.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, k.ok);
    EXPECT_EQ(GetLastError(), k.error);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    EXPECT_EQ(Get(u"C:\\d.txt"), k.after);
  }
  // A new name keeps the case it was given; an existing one is found whatever the case.
  EXPECT_TRUE(fs::exists(plat::DriveRoot() / "d.txt"));
  EXPECT_FALSE(fs::exists(plat::DriveRoot() / "D.TXT"));
  HANDLE h = Open(u"C:\\NoSuchFolder\\x.txt", GENERIC_WRITE, 0, CREATE_ALWAYS);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Files, ShareModesDecideASecondOpen) {
  struct Case {
    DWORD access1, share1, access2, share2;
    bool second;
  };
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
  const Case cases[] = {
      {R, SR, R, SR, true},
      {R, 0, R, SR, false},
      {R, SR, W, SR | SW, false},  // the first handle does not share writing
      {W, SR, R, SR, false},       // the second does not let the writer on
      {W, SR, R, SR | SW, true},
      {R | W, SR | SW, R | W, SR | SW, true},
      {0, 0, R | W, 0, true},  // an open for attributes only takes no share
      {R, SR | SW, DELETE, SR | SW, false},
  };
  Put(u"C:\\s.txt", "x");
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.access1 << " " << k.share1 << " / " << k.access2 << " " << k.share2);
    HANDLE a = Open(u"C:\\s.txt", k.access1, k.share1, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    HANDLE b = Open(u"C:\\S.TXT", k.access2, k.share2, OPEN_EXISTING);
    EXPECT_EQ(b != INVALID_HANDLE_VALUE, k.second) << GetLastError();
    if (b == INVALID_HANDLE_VALUE) EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    else CloseHandle(b);
    CloseHandle(a);
  }
  // Closing the last handle frees the file again.
  HANDLE c = Open(u"C:\\s.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_NE(c, INVALID_HANDLE_VALUE);
  CloseHandle(c);
}

TEST_F(Files, ShareModesHoldBetweenProcesses) {
  Put(u"C:\\p.txt", "x");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE h = Open(u"C:\\p.txt", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    char c = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(Open(u"C:\\p.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(DeleteFileW(u"C:\\p.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  HANDLE reader = Open(u"C:\\p.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  (void)!write(done[1], "x", 1);
  int status = 0;
  waitpid(child, &status, 0);
  // The child has gone: its handle no longer counts.
  HANDLE h = Open(u"C:\\p.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(Files, AProcessEndReleasesItsFiles) {
  Put(u"C:\\kept.txt", "x");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE h = Open(u"C:\\kept.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
    HANDLE t = Open(u"C:\\scratch.tmp", GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    bool ok = h != INVALID_HANDLE_VALUE && t != INVALID_HANDLE_VALUE;
    plat::ReleaseProcessFiles();
    // Still running, but ended as far as the machine's other processes can tell.
    HANDLE again = Open(u"C:\\kept.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
    ok = ok && again != INVALID_HANDLE_VALUE && GetFileAttributesW(u"C:\\scratch.tmp") == INVALID_FILE_ATTRIBUTES;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Files, ReadOnlyFilesRefuseChanges) {
  Put(u"C:\\ro.txt", "keep");
  Put(u"C:\\other.txt", "other");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\ro.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(u"C:\\RO.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  struct Case {
    const char* what;
    bool ok;
  };
  const Case cases[] = {
      {"open for writing", Open(u"C:\\ro.txt", GENERIC_WRITE, 0, OPEN_EXISTING) != INVALID_HANDLE_VALUE},
      {"create always", Open(u"C:\\ro.txt", GENERIC_WRITE, 0, CREATE_ALWAYS) != INVALID_HANDLE_VALUE},
      {"delete", DeleteFileW(u"C:\\ro.txt") != FALSE},
      {"copy over", CopyFileW(u"C:\\other.txt", u"C:\\ro.txt", FALSE) != FALSE},
      {"move over", MoveFileExW(u"C:\\other.txt", u"C:\\ro.txt", MOVEFILE_REPLACE_EXISTING) != FALSE},
  };
  for (const auto& k : cases) {
    EXPECT_FALSE(k.ok) << k.what;
  }
  EXPECT_EQ(Get(u"C:\\ro.txt"), "keep");
  // Reading is fine, and so is renaming the file itself, as on Windows.
  HANDLE h = Open(u"C:\\ro.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ASSERT_TRUE(MoveFileW(u"C:\\ro.txt", u"C:\\ro2.txt"));
  EXPECT_EQ(GetFileAttributesW(u"C:\\ro2.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(u"C:\\ro2.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"C:\\ro2.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(u"C:\\ro2.txt"));
  // The host's modes are not where the machine keeps attributes.
  EXPECT_EQ(fs::status(plat::DriveRoot() / "other.txt").permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

TEST_F(Files, AttributesGivenAtCreation) {
  HANDLE h = Open(u"C:\\h.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesW(u"C:\\h.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_ARCHIVE);
  // Overwriting a hidden file needs the caller to ask for hidden again.
  EXPECT_EQ(Open(u"C:\\h.txt", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  h = Open(u"C:\\h.txt", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesW(u"C:\\h.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributesW(u"C:\\Windows"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(u"C:\\nothing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"C:\\nothing\\deeper"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Files, DeletionWaitsForHandlesThatDoNotShareIt) {
  Put(u"C:\\shared.txt", "x");
  HANDLE h = Open(u"C:\\shared.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(MoveFileW(u"C:\\shared.txt", u"C:\\renamed.txt"));
  EXPECT_TRUE(DeleteFileW(u"C:\\renamed.txt"));
  CloseHandle(h);
  Put(u"C:\\held.txt", "x");
  h = Open(u"C:\\held.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(MoveFileW(u"C:\\held.txt", u"C:\\other.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(DeleteFileW(u"C:\\held.txt"));
  CloseHandle(h);
  EXPECT_TRUE(DeleteFileW(u"C:\\held.txt"));
}

TEST_F(Files, FoldersOpenOnlyWithBackupSemantics) {
  EXPECT_EQ(Open(u"C:\\Windows", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE h = Open(u"C:\\Windows", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info;
  ASSERT_TRUE(GetFileInformationByHandle(h, &info));
  EXPECT_EQ(info.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  CloseHandle(h);
}

TEST_F(Files, DeleteOnCloseRemovesTheFile) {
  HANDLE h = Open(u"C:\\gone.tmp", GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_NE(GetFileAttributesW(u"C:\\gone.tmp"), INVALID_FILE_ATTRIBUTES);
  // Another open must share deletion with it.
  EXPECT_EQ(Open(u"C:\\gone.tmp", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesW(u"C:\\gone.tmp"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Files, PointerSizeAndEnd) {
  HANDLE h = Open(u"C:\\f.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(GetFileSize(h, nullptr), 10u);
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  char buf[8] = {};
  ASSERT_TRUE(ReadFile(h, buf, 3, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "456");
  EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_END), 8u);
  ASSERT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 8);
  EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  // Reading at the end gives zero bytes and success, as Windows does for synchronous handles.
  SetFilePointer(h, 0, nullptr, FILE_END);
  ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
  EXPECT_EQ(n, 0u);
  OVERLAPPED ov{};
  ov.u.s.Offset = 2;
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(ReadFile(h, buf, 2, &n, &ov));
  EXPECT_EQ(std::string(buf, n), "23");
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);  // the waiter is not left hanging
  DWORD moved = 0;
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &moved, TRUE));
  EXPECT_EQ(moved, 2u);
  ov.u.s.Offset = 100;
  EXPECT_FALSE(ReadFile(h, buf, 2, &n, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &moved, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
  CloseHandle(ov.hEvent);
  // Without a high part the position must fit in 32 bits; the pointer then stays.
  SetFilePointer(h, 3, nullptr, FILE_BEGIN);
  LARGE_INTEGER far;
  far.QuadPart = 0x100000005LL;
  ASSERT_TRUE(SetFilePointerEx(h, far, nullptr, FILE_BEGIN));
  SetFilePointer(h, 3, nullptr, FILE_BEGIN);
  EXPECT_EQ(SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_CURRENT), 0x80000002u);
  EXPECT_EQ(SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 0x80000002u);
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_BEGIN), 0u);  // 4 GiB: beyond the end is allowed
  EXPECT_EQ(high, 1);
  EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_DISK));
  BY_HANDLE_FILE_INFORMATION info;
  ASSERT_TRUE(GetFileInformationByHandle(h, &info));
  EXPECT_EQ(info.nFileSizeLow, 8u);
  EXPECT_EQ(info.nNumberOfLinks, 1u);
  CloseHandle(h);
  // A handle opened for reading only cannot write.
  h = Open(u"C:\\f.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(SetEndOfFile(h));
  CloseHandle(h);
  EXPECT_FALSE(ReadFile(reinterpret_cast<HANDLE>(0x7777), buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Files, TimesFollowTheMachineClockAndCanBeSet) {
  HANDLE h = Open(u"C:\\t.txt", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  FILETIME c, a, w;
  ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
  auto v = [](FILETIME t) { return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  EXPECT_LE(v(c), v(now));
  EXPECT_GT(v(c), v(now) - 10'000'000ull * 60);
  FILETIME set{0x12345600u, 0x01D00000u};
  ASSERT_TRUE(SetFileTime(h, &set, nullptr, &set));
  ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
  EXPECT_EQ(v(c), v(set));
  EXPECT_EQ(v(w), v(set));
  CloseHandle(h);
}

TEST_F(Files, LocksConflictBetweenHandles) {
  HANDLE a = Open(u"C:\\l.bin", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW);
  HANDLE b = Open(u"C:\\l.bin", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(LockFile(a, 0, 0, 10, 0));
  EXPECT_FALSE(LockFile(b, 5, 0, 10, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  EXPECT_TRUE(LockFile(b, 10, 0, 10, 0));
  // Locked bytes are the holder's alone.
  DWORD n = 0;
  char buf[4] = {};
  EXPECT_TRUE(WriteFile(a, "abcd", 4, &n, nullptr));
  SetFilePointer(b, 0, nullptr, FILE_BEGIN);
  EXPECT_FALSE(ReadFile(b, buf, 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  EXPECT_FALSE(WriteFile(b, "xy", 2, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  EXPECT_FALSE(UnlockFile(a, 0, 0, 5, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  EXPECT_TRUE(UnlockFile(a, 0, 0, 10, 0));
  SetFilePointer(b, 0, nullptr, FILE_BEGIN);
  EXPECT_TRUE(ReadFile(b, buf, 4, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "abcd");
  EXPECT_TRUE(LockFile(b, 0, 0, 10, 0));
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(Files, TheNullDeviceSwallowsWrites) {
  HANDLE h = Open(u"NUL", GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_CHAR));
  CloseHandle(h);
  EXPECT_EQ(Open(u"C:\\COM1", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Files, CopyMoveDelete) {
  Put(u"C:\\a.txt", "alpha");
  Put(u"C:\\b.txt", "beta");
  EXPECT_FALSE(CopyFileW(u"C:\\a.txt", u"C:\\b.txt", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_TRUE(CopyFileW(u"C:\\a.txt", u"C:\\B.TXT", FALSE));
  EXPECT_EQ(Get(u"C:\\b.txt"), "alpha");
  EXPECT_FALSE(CopyFileW(u"C:\\missing.txt", u"C:\\c.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(CopyFileW(u"C:\\a.txt", u"C:\\a.txt", FALSE));

  EXPECT_FALSE(MoveFileW(u"C:\\a.txt", u"C:\\b.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExW(u"C:\\a.txt", u"C:\\b.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetFileAttributesW(u"C:\\a.txt"), INVALID_FILE_ATTRIBUTES);
  // A change of case only renames.
  EXPECT_TRUE(MoveFileW(u"C:\\b.txt", u"C:\\Beta.TXT"));
  EXPECT_TRUE(MoveFileW(u"C:\\beta.txt", u"C:\\BETA.txt"));
  EXPECT_TRUE(fs::exists(plat::DriveRoot() / "BETA.txt"));
  EXPECT_EQ(Get(u"C:\\beta.txt"), "alpha");

  ASSERT_TRUE(CreateDirectoryW(u"C:\\Dir", nullptr));
  EXPECT_TRUE(MoveFileW(u"C:\\beta.txt", u"C:\\dir\\moved.txt"));
  EXPECT_EQ(Get(u"C:\\DIR\\MOVED.TXT"), "alpha");
  EXPECT_FALSE(MoveFileW(u"C:\\Dir", u"C:\\Dir\\Sub"));
  EXPECT_FALSE(DeleteFileW(u"C:\\Dir"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(u"C:\\Dir\\nope.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(DeleteFileW(u"C:\\dir\\moved.txt"));
}

TEST_F(Files, Folders) {
  struct Case {
    const char16_t* path;
    bool ok;
    DWORD error;
  };
  const Case creates[] = {
      {u"C:\\One", true, 0},
      {u"C:\\one", false, ERROR_ALREADY_EXISTS},
      {u"C:\\One\\Two\\", true, 0},
      {u"C:\\Missing\\Two", false, ERROR_PATH_NOT_FOUND},
      {u"C:\\", false, ERROR_ACCESS_DENIED},
      {u"C:\\bad|name", false, ERROR_INVALID_NAME},
  };
  for (const auto& k : creates) {
    SetLastError(0);
    EXPECT_EQ(CreateDirectoryW(k.path, nullptr) != FALSE, k.ok) << plat::ToUtf8(k.path);
    if (!k.ok) {
      EXPECT_EQ(GetLastError(), k.error) << plat::ToUtf8(k.path);
    }
  }
  std::u16string deep = u"C:\\" + std::u16string(246, u'd');
  EXPECT_FALSE(CreateDirectoryW(deep.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));

  EXPECT_FALSE(RemoveDirectoryW(u"C:\\one"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\One\\Two"));
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\one\\two"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\"));
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\one\\two"));
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\ONE"));
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\one"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  Put(u"C:\\plain.txt", "");
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\plain.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));

  ASSERT_TRUE(CreateDirectoryW(u"C:\\Tpl", nullptr));
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Tpl", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(CreateDirectoryExW(u"C:\\Tpl", u"C:\\FromTpl", nullptr));
  EXPECT_EQ(GetFileAttributesW(u"C:\\FromTpl"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
}

class Find : public Files {
 protected:
  void SetUp() override {
    CreateDirectoryW(u"C:\\F", nullptr);
    for (const char16_t* name : {u"C:\\F\\readme.txt", u"C:\\F\\Setup.EXE", u"C:\\F\\setup.ini", u"C:\\F\\noext",
                                 u"C:\\F\\a.b.c", u"C:\\F\\x1.txt", u"C:\\F\\x22.txt"})
      Put(name, "data");
    CreateDirectoryW(u"C:\\F\\Sub", nullptr);
  }
  static std::vector<std::string> List(const char16_t* pattern) {
    std::vector<std::string> out;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return {"<error " + std::to_string(GetLastError()) + ">"};
    do out.push_back(plat::ToUtf8(fd.cFileName));
    while (FindNextFileW(h, &fd));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return out;
  }
};

TEST_F(Find, WildcardsAsWindowsMatchesThem) {
  using V = std::vector<std::string>;
  struct Case {
    const char16_t* pattern;
    V names;
  };
  const V all = {".", "..", "a.b.c", "noext", "readme.txt", "Setup.EXE", "setup.ini", "Sub", "x1.txt", "x22.txt"};
  const Case cases[] = {
      {u"C:\\F\\*", all},
      {u"C:\\F\\*.*", all},
      {u"c:/f/*.TXT", {"readme.txt", "x1.txt", "x22.txt"}},
      {u"C:\\F\\setup.*", {"Setup.EXE", "setup.ini"}},
      {u"C:\\F\\x?.txt", {"x1.txt"}},
      {u"C:\\F\\x*.txt", {"x1.txt", "x22.txt"}},
      {u"C:\\F\\*.", {".", "..", "noext", "Sub"}},
      {u"C:\\F\\noext.*", {"noext"}},
      {u"C:\\F\\SETUP.EXE", {"Setup.EXE"}},
      {u"C:\\F\\*.b.*", {"a.b.c"}},
      {u"C:\\F\\*.zip", {"<error 2>"}},
      {u"C:\\Nope\\*", {"<error 3>"}},
      {u"C:\\F\\", {"<error 2>"}},
  };
  for (const auto& k : cases) EXPECT_EQ(List(k.pattern), k.names) << plat::ToUtf8(k.pattern);
}

TEST_F(Find, DataIsLaidOutAndFilled) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(u"C:\\F\\Sub", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fd.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  FindClose(h);
  WIN32_FIND_DATAA fa;
  h = FindFirstFileA("C:\\F\\readme.*", &fa);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(fa.cFileName, "readme.txt");
  EXPECT_EQ(fa.nFileSizeLow, 4u);
  EXPECT_EQ(fa.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_FALSE(FindNextFileA(h, &fa));
  FindClose(h);
  // The root of a drive has no "." or "..".
  auto root = List(u"C:\\*");
  EXPECT_EQ(std::count(root.begin(), root.end(), "."), 0);
  EXPECT_NE(std::find(root.begin(), root.end(), "Windows"), root.end());
  h = FindFirstFileExW(u"C:\\F\\*", FindExInfoBasic, &fd, FindExSearchLimitToDirectories, nullptr, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::string> dirs;
  do dirs.push_back(plat::ToUtf8(fd.cFileName));
  while (FindNextFileW(h, &fd));
  FindClose(h);
  EXPECT_EQ(dirs, (std::vector<std::string>{".", "..", "Sub"}));
}

TEST_F(Files, TempNames) {
  WCHAR dir[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, dir);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::u16string(dir), u"C:\\Users\\User\\AppData\\Local\\Temp\\");
  EXPECT_EQ(GetTempPathW(3, dir), n + 1);

  WCHAR a[MAX_PATH], b[MAX_PATH];
  UINT ua = GetTempFileNameW(u"C:\\Windows\\Temp", u"vxtool", 0, a);
  UINT ub = GetTempFileNameW(u"C:\\Windows\\Temp\\", u"vx", 0, b);
  ASSERT_NE(ua, 0u);
  ASSERT_NE(ub, 0u);
  EXPECT_NE(std::u16string(a), std::u16string(b));
  EXPECT_TRUE(std::u16string(a).starts_with(u"C:\\Windows\\Temp\\vxt"));
  EXPECT_NE(GetFileAttributesW(a), INVALID_FILE_ATTRIBUTES);  // created
  // With a number of its own the name is only made.
  EXPECT_EQ(GetTempFileNameW(u"C:\\Windows\\Temp", u"abc", 0x1A2B, a), 0x1A2Bu);
  EXPECT_EQ(std::u16string(a), u"C:\\Windows\\Temp\\abc1A2B.TMP");
  EXPECT_EQ(GetFileAttributesW(a), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetTempFileNameW(u"C:\\NoSuchFolder", u"x", 0, a), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  std::u16string longDir = u"C:\\" + std::u16string(250, u'l');
  EXPECT_EQ(GetTempFileNameW(longDir.c_str(), u"x", 0, a), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  // Names already taken are skipped.
  std::vector<std::u16string> names;
  for (int i = 0; i < 20; ++i) {
    ASSERT_NE(GetTempFileNameW(u"C:\\Windows\\Temp", u"r", 0, a), 0u);
    names.emplace_back(a);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

TEST_F(Files, MachineFolders) {
  WCHAR buf[MAX_PATH];
  struct Case {
    UINT (*fn)(LPWSTR, UINT);
    std::u16string_view want;
  };
  const Case cases[] = {
      {GetWindowsDirectoryW, u"C:\\Windows"},
      {GetSystemWindowsDirectoryW, u"C:\\Windows"},
      {GetSystemDirectoryW, u"C:\\Windows\\system32"},
      {GetSystemWow64DirectoryW, u"C:\\Windows\\SysWOW64"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(k.fn(buf, MAX_PATH), k.want.size());
    EXPECT_EQ(std::u16string_view(buf), k.want);
    EXPECT_EQ(k.fn(buf, 4), k.want.size() + 1);  // too small: the size needed
  }
  EXPECT_EQ(GetDriveTypeW(u"C:\\"), static_cast<UINT>(DRIVE_FIXED));
  EXPECT_EQ(GetDriveTypeW(u"Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  ULARGE_INTEGER freeBytes, total;
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\", &freeBytes, &total, nullptr));
  EXPECT_GT(total.QuadPart, 0u);
  plat::SetMachineSetting("disk.c.free", "104857600");
  ULARGE_INTEGER allFree;
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\Windows", &freeBytes, &total, &allFree));
  EXPECT_EQ(allFree.QuadPart, 104857600u);
  EXPECT_EQ(freeBytes.QuadPart, 104857600u);
  EXPECT_FALSE(GetDiskFreeSpaceExW(u"C:\\NoFolder", &freeBytes, &total, &allFree));
  WCHAR longName[MAX_PATH];
  EXPECT_EQ(GetLongPathNameW(u"C:\\windows\\fonts", longName, MAX_PATH), 16u);
  EXPECT_EQ(GetShortPathNameW(u"C:\\nothing", longName, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace

// A child started through the platform gets an inherited file handle, the environment block and the
// current directory of its parent.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "platform/kernel/tests/process_test_util.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace {

class Inherit : public plat::MachineTest {};

TEST_F(Inherit, ChildWritesToTheParentsFileAndSeesItsEnvironment) {
  std::u16string child = vxtest::InstallChild();
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileW(u"C:\\report.txt", GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_NEW, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetEnvironmentVariableW(u"VX_TEST_VAR", u"from the parent"));
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Windows\\Fonts"));
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(vxtest::StartChild(child + u" report out=" + vxtest::Hex(out), &pi, TRUE));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(vxtest::ExitCodeOf(pi.hProcess), 0u);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(out);

  HANDLE in = CreateFileW(u"C:\\REPORT.TXT", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(in, INVALID_HANDLE_VALUE) << GetLastError();
  char buf[1024];
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(in, buf, sizeof buf, &n, nullptr));
  CloseHandle(in);
  std::string text(buf, n);
  EXPECT_NE(text.find("\nC:\\Windows\\Fonts\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nfrom the parent\n"), std::string::npos) << text;
}

TEST_F(Inherit, RenamesAtTheNextStartAreRecordedForTheSessionManager) {
  HANDLE h = CreateFileW(u"C:\\old.dll", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ASSERT_TRUE(MoveFileExW(u"C:\\old.dll", u"c:/Windows/new.dll", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  ASSERT_TRUE(MoveFileExW(u"C:\\gone.tmp", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExW(u"\\\\?\\C:\\a", u"C:\\b", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_FALSE(MoveFileExW(u"C:\\a", u"C:\\b", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Nothing moves now.
  EXPECT_NE(GetFileAttributesW(u"C:\\old.dll"), INVALID_FILE_ATTRIBUTES);

  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                          &key),
            ERROR_SUCCESS);
  WCHAR data[512];
  DWORD type = 0, bytes = sizeof data;
  ASSERT_EQ(RegQueryValueExW(key, u"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  std::u16string want =
      std::u16string(u"\\??\\C:\\old.dll\0!\\??\\C:\\Windows\\new.dll\0", 39) +
      std::u16string(u"\\??\\C:\\gone.tmp\0\0", 17) + std::u16string(u"\\??\\C:\\a\0\\??\\C:\\b\0\0", 19);
  EXPECT_EQ(std::u16string(data, bytes / sizeof(WCHAR)), want);
}

TEST_F(Inherit, RenamesRecordedByTwoProcessesAtOnceAreAllKept) {
  constexpr int kEach = 15;
  auto record = [](char16_t who) {
    for (int i = 0; i < kEach; ++i) {
      std::u16string from = u"C:\\" + std::u16string(1, who) + plat::FromUtf8(std::to_string(i));
      if (!MoveFileExW(from.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return false;
    }
    return true;
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(record(u'c') ? 0 : 1);
  EXPECT_TRUE(record(u'p'));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                          &key),
            ERROR_SUCCESS);
  std::vector<WCHAR> data(8192);
  DWORD type = 0, bytes = static_cast<DWORD>(data.size() * sizeof(WCHAR));
  ASSERT_EQ(RegQueryValueExW(key, u"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                             &bytes),
            ERROR_SUCCESS);
  RegCloseKey(key);
  std::u16string all(data.data(), bytes / sizeof(WCHAR));
  size_t sources = 0;
  for (size_t at = all.find(u"\\??\\"); at != std::u16string::npos; at = all.find(u"\\??\\", at + 1)) ++sources;
  EXPECT_EQ(sources, 2u * kEach);
}

}  // namespace

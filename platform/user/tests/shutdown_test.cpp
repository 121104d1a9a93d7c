#include <gtest/gtest.h>

#include "plat/shutdown.h"
#include "plat/testing.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

class Shutdown : public plat::MachineTest {
 protected:
  static void SetShutdownPrivilege(bool enable) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES p{};
    p.PrivilegeCount = 1;
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &p.Privileges[0].Luid));
    p.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr));
    CloseHandle(token);
  }
};

TEST_F(Shutdown, RestartNeedsTheEnabledPrivilegeAndIsKeptForTheMachine) {
  unsigned flags = 0;
  SetShutdownPrivilege(false);
  EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
  EXPECT_FALSE(plat::TakeShutdownRequest(&flags));

  SetShutdownPrivilege(true);
  EXPECT_FALSE(ExitWindowsEx(0x100, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
  ASSERT_TRUE(plat::TakeShutdownRequest(&flags));
  EXPECT_EQ(flags, EWX_REBOOT | EWX_FORCE);
  EXPECT_FALSE(plat::TakeShutdownRequest(&flags));

  // Logging off needs no privilege.
  SetShutdownPrivilege(false);
  EXPECT_TRUE(ExitWindowsEx(EWX_LOGOFF, 0));
  EXPECT_TRUE(plat::TakeShutdownRequest(&flags));
  EXPECT_EQ(flags, EWX_LOGOFF);
}

}  // namespace

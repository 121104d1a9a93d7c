// The wireless set-up tool started as the installer starts it: its window shows the mode and
// language, and the process ends when the window is closed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

namespace fs = std::filesystem;

class VxWlan : public plat::MachineTest {};

TEST_F(VxWlan, RunsUntilItsWindowIsClosed) {
  fs::create_directories(plat::DriveRoot() / "Setup/x64");
  fs::copy_file(plat::BuildDir() / "package/x64/vxwlan.exe", plat::DriveRoot() / "Setup/x64/vxwlan.exe");
  struct Case {
    std::u16string arguments, title;
  } cases[] = {{u" \"-setup\" \"English\" ", u"Varnex Wireless Setup -setup English"},
               {u"", u"Varnex Wireless Setup"}};
  for (Case& c : cases) {
    std::u16string command = u"C:\\Setup\\x64\\vxwlan.exe" + c.arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    // Ended with the test, whatever it finds.
    struct Guard {
      HANDLE process;
      ~Guard() {
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 99);
      }
    } guard{process.hProcess};
    // Another process's window: looked for until it is there or the process has ended.
    HWND window = nullptr;
    for (ULONGLONG deadline = GetTickCount64() + 30000; !window && GetTickCount64() < deadline;) {
      window = FindWindowW(u"VxWlanSetup", nullptr);
      if (!window && WaitForSingleObject(process.hProcess, 0) != WAIT_TIMEOUT) break;
      std::this_thread::yield();
    }
    DWORD early = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &early);
    ASSERT_NE(window, nullptr) << "exit code " << early;
    EXPECT_EQ(FindWindowW(u"VxWlanSetup", c.title.c_str()), window) << plat::ToUtf8(c.title);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

}  // namespace

// Instora.exe itself, started on a machine from a copy of the install media: the single instance it
// shares with the stand-alone uninstaller, its command-line modes and the frame it shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "setup/installer/InstoraStart.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

namespace fs = std::filesystem;

constexpr DWORD kWait = 30000;
constexpr const char16_t* kHeading = u"Varnex V7200-V7300 Series";

class InstoraProgram : public plat::MachineTest {
 protected:
  void SetUp() override {
    fs::path media = plat::BuildDir() / "package";
    fs::path setup = plat::DriveRoot() / "setup";
    fs::create_directories(setup / "x64");
    for (const char* file : {"Instora.exe", "SetupCFG.xml", "vx7200.inf", "vx7200.cat", "artpack64.dll"})
      fs::copy_file(media / file, setup / file);
    fs::copy_file(media / "x64" / "Instoraenus.dll", setup / "x64" / "Instoraenus.dll");
  }
  void TearDown() override {
    for (PROCESS_INFORMATION& pi : started_) {
      if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 1);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
  // Starts the installer of the media with arguments; its process handle.
  HANDLE Start(const std::u16string& arguments) {
    std::u16string line = u"\"C:\\setup\\Instora.exe\"" + (arguments.empty() ? u"" : u" " + arguments);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    started_.push_back(pi);
    return pi.hProcess;
  }
  // The exit code once the process ends; -1 when it does not end in time.
  static long ExitCode(HANDLE process) {
    if (WaitForSingleObject(process, kWait) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<long>(code);
  }

  // A window of another process, once it is there (another process's windows are seen through
  // FindWindow); null when it does not come in time.
  static HWND WindowOf(const char16_t* className, const char16_t* title) {
    ULONGLONG deadline = GetTickCount64() + kWait;
    for (;;) {
      if (HWND found = FindWindowW(className, title)) return found;
      if (GetTickCount64() > deadline) return nullptr;
      std::this_thread::yield();
    }
  }

  std::vector<PROCESS_INFORMATION> started_;
};

TEST_F(InstoraProgram, EndsWithoutAWindowWhileTheStandAloneUninstallerHoldsTheMutex) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kInstoraMutexName);
  ASSERT_NE(mutex, nullptr);
  for (const char16_t* arguments : {u"", u"-install", u"-install -Languange English"}) {
    EXPECT_EQ(ExitCode(Start(arguments)), 0) << plat::ToUtf8(arguments);
    EXPECT_EQ(FindWindowW(kInstoraWindowClass, nullptr), nullptr);
  }
  CloseHandle(mutex);
}

TEST_F(InstoraProgram, UninstallModeFromTheMediaEndsAtOnce) {
  EXPECT_EQ(ExitCode(Start(u"-UNINSTALL")), 0);
  EXPECT_EQ(FindWindowW(kInstoraWindowClass, nullptr), nullptr);
  // It did not leave the single-instance mutex taken.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kInstoraMutexName);
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(mutex);
}

TEST_F(InstoraProgram, ShowsTheWizardOnceAndASecondStartEndsWhileItRuns) {
  HANDLE first = Start(u"");
  HWND wizard = WindowOf(kInstoraWindowClass, kHeading);
  ASSERT_NE(wizard, nullptr);
  // The wizard holds the mutex the stand-alone uninstaller takes as well.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kInstoraMutexName);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(mutex);

  EXPECT_EQ(ExitCode(Start(u"-install")), 0);
  EXPECT_TRUE(IsWindow(wizard));
  EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // Closing asks first; the question's default answer (OK) ends the wizard.
  ASSERT_TRUE(PostMessageW(wizard, WM_CLOSE, 0, 0));
  EXPECT_EQ(ExitCode(first), 0);
  EXPECT_FALSE(IsWindow(wizard));
}

TEST_F(InstoraProgram, UninstallModeThreeFoldersBelowTheSystemDirectoryShowsTheUninstallFrame) {
  fs::path media = plat::BuildDir() / "package";
  fs::path folder = plat::DriveRoot() / "Windows" / "System32" / "Varnex" / "vx7200" / "Uninstall";
  fs::create_directories(folder);
  for (const char* file : {"Instora.exe", "SetupCFG.xml", "artpack64.dll"}) fs::copy_file(media / file, folder / file);
  fs::copy_file(media / "x64" / "Instoraenus.dll", folder / "Instoraenus.dll");
  std::u16string line = u"\"C:\\Windows\\System32\\Varnex\\vx7200\\Uninstall\\Instora.exe\" -uninstall";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  started_.push_back(pi);
  ASSERT_NE(WindowOf(u"TALVOR SFP WNDCLASS_UNI", kHeading), nullptr);
  // The install wizard does not start beside it, nor does it find a wizard to raise.
  EXPECT_EQ(ExitCode(Start(u"")), 0);
  EXPECT_EQ(FindWindowW(kInstoraWindowClass, nullptr), nullptr);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

}  // namespace

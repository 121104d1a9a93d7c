// vx7200uis.exe started on a machine from the media's files laid out as the installer leaves them:
// the frame it shows only from three folders below the system directory, the mutex it shares with
// the installer, and its end without a language library.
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
constexpr const char16_t* kFrameClass = u"TALVOR SFP WNDCLASS_UNI";
constexpr const char16_t* kInstalled = u"C:\\Windows\\System32\\Varnex V7200-V7300 Series\\Uninstall\\x64";

class UisProgram : public plat::MachineTest {
 protected:
  void TearDown() override {
    for (PROCESS_INFORMATION& pi : started_) {
      if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 1);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
  // The uninstaller with the configuration, the bitmap library and (unless told) the English
  // language library beside it, in a Windows folder; the program's path.
  static std::u16string Place(const std::u16string& folder, bool language = true) {
    fs::path media = plat::BuildDir() / "package";
    fs::path host = plat::DriveRoot();
    std::string relative = plat::ToUtf8(folder.substr(3));
    for (char& c : relative)
      if (c == '\\') c = '/';
    fs::path dir = host / relative;
    fs::create_directories(dir);
    fs::copy_file(media / "x64" / "vx7200uis.exe", dir / "vx7200uis.exe", fs::copy_options::overwrite_existing);
    fs::copy_file(media / "SetupCFG.xml", dir / "SetupCFG.xml", fs::copy_options::overwrite_existing);
    fs::copy_file(media / "artpack64.dll", dir / "artpack64.dll", fs::copy_options::overwrite_existing);
    if (language) fs::copy_file(media / "x64" / "Instoraenus.dll", dir / "Instoraenus.dll", fs::copy_options::overwrite_existing);
    return folder + u"\\vx7200uis.exe";
  }
  HANDLE Start(const std::u16string& program, const std::u16string& arguments = u"") {
    std::u16string line = u"\"" + program + u"\"" + (arguments.empty() ? u"" : u" " + arguments);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    started_.push_back(pi);
    return pi.hProcess;
  }
  static long ExitCode(HANDLE process) {
    if (WaitForSingleObject(process, kWait) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<long>(code);
  }
  // A window of another process, once it is there; null when it does not come in time.
  static HWND WindowOf(const char16_t* className, const char16_t* title) {
    ULONGLONG deadline = GetTickCount64() + kWait;
    for (;;) {
      if (HWND found = FindWindowW(className, title)) return found;
      if (GetTickCount64() > deadline) return nullptr;
      std::this_thread::yield();
    }
  }
  static bool MutexHeld() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstoraMutexName);
    bool held = GetLastError() == ERROR_ALREADY_EXISTS;
    CloseHandle(mutex);
    return held;
  }

  std::vector<PROCESS_INFORMATION> started_;
};

TEST_F(UisProgram, ShowsTheUninstallFrameHoldingTheInstallersMutex) {
  std::u16string program = Place(kInstalled);
  // The installer's switches change nothing but a short wait.
  HANDLE first = Start(program, u"-install -Languange German");
  HWND frame = WindowOf(kFrameClass, kHeading);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(MutexHeld());

  // A second start ends at once and leaves the first running.
  EXPECT_EQ(ExitCode(Start(program, u"-uninstall")), 0);
  EXPECT_TRUE(IsWindow(frame));
  EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // Closing from the printer list asks; the question's default answer (OK) ends the program.
  ASSERT_TRUE(PostMessageW(frame, WM_CLOSE, 0, 0));
  EXPECT_EQ(ExitCode(first), 0);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_FALSE(MutexHeld());
}

TEST_F(UisProgram, EndsSilentlyAnywhereButThreeFoldersBelowTheSystemDirectory) {
  for (const char16_t* folder : {u"C:\\Windows\\System32\\Varnex", u"C:\\Windows\\System32\\a\\b\\c\\d",
                                 u"C:\\Tools\\a\\b\\c", u"C:\\Windows\\a\\b\\c"}) {
    SCOPED_TRACE(plat::ToUtf8(folder));
    EXPECT_EQ(ExitCode(Start(Place(folder))), 0);
    EXPECT_EQ(FindWindowW(kFrameClass, nullptr), nullptr);
  }
}

TEST_F(UisProgram, EndsWithoutAWindowWhileAnInstallerHoldsTheMutex) {
  std::u16string program = Place(kInstalled);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kInstoraMutexName);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(ExitCode(Start(program)), 0);
  EXPECT_EQ(FindWindowW(kFrameClass, nullptr), nullptr);
  CloseHandle(mutex);
}

TEST_F(UisProgram, EndsWhileTheInstallWizardRunsAndLeavesItRunning) {
  fs::path media = plat::BuildDir() / "package", setup = plat::DriveRoot() / "setup";
  fs::create_directories(setup / "x64");
  for (const char* file : {"Instora.exe", "SetupCFG.xml", "vx7200.inf", "vx7200.cat", "artpack64.dll"})
    fs::copy_file(media / file, setup / file);
  fs::copy_file(media / "x64" / "Instoraenus.dll", setup / "x64" / "Instoraenus.dll");
  HANDLE installer = Start(u"C:\\setup\\Instora.exe");
  HWND wizard = WindowOf(kInstoraWindowClass, kHeading);
  ASSERT_NE(wizard, nullptr);

  EXPECT_EQ(ExitCode(Start(Place(kInstalled))), 0);
  EXPECT_EQ(FindWindowW(kFrameClass, nullptr), nullptr);
  EXPECT_TRUE(IsWindow(wizard));
  EXPECT_EQ(WaitForSingleObject(installer, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  ASSERT_TRUE(PostMessageW(wizard, WM_CLOSE, 0, 0));
  EXPECT_EQ(ExitCode(installer), 0);
}

TEST_F(UisProgram, WithoutItsLanguageLibraryTheFrameCannotBeMade) {
  std::u16string program = Place(kInstalled, false);
  EXPECT_EQ(ExitCode(Start(program)), 0);
  EXPECT_EQ(FindWindowW(kFrameClass, nullptr), nullptr);
  EXPECT_FALSE(MutexHeld());
}

}  // namespace

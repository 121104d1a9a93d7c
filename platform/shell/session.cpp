// The logged-on user's desktop shell: started from the build's bin/explorer.exe, copied into the
// machine's Windows folder, and ended by closing its taskbar window.
#include <string>

#include "plat/machine.h"
#include "plat/process.h"
#include "platform/machine/build_programs.h"
#include "win/kernel.h"
#include "win/user.h"

namespace plat {
namespace {

bool EnsureShellProgram() { return InstallBuildProgram("explorer.exe", DriveRoot() / "Windows/explorer.exe"); }

}  // namespace

bool StartDesktopShell() {
  if (FindWindowW(u"Shell_TrayWnd", nullptr)) return true;
  if (RunsAsSystem() || !EnsureShellProgram()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::u16string command = u"C:\\Windows\\explorer.exe";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  // Ready once its taskbar window exists; failed once the program ended or after a minute.
  bool ready = false;
  for (const DWORD start = GetTickCount(); GetTickCount() - start < 60000;) {
    if (FindWindowW(u"Shell_TrayWnd", nullptr)) {
      ready = true;
      break;
    }
    if (WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0) break;
  }
  CloseHandle(pi.hProcess);
  return ready;
}

bool EndDesktopShell() {
  HWND taskbar = FindWindowW(u"Shell_TrayWnd", nullptr);
  if (!taskbar) return false;
  DWORD processId = 0;
  GetWindowThreadProcessId(taskbar, &processId);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  PostMessageW(taskbar, WM_CLOSE, 0, 0);
  bool ended = !process || WaitForSingleObject(process, 60000) == WAIT_OBJECT_0;
  if (process) CloseHandle(process);
  return ended;
}

}  // namespace plat

// The logged-on user's desktop shell: started from the build's bin/explorer.exe, copied into the
// machine's Windows folder, and ended by closing its taskbar window.
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "plat/machine.h"
#include "plat/process.h"
#include "win/kernel.h"
#include "win/user.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

bool EnsureShellProgram() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<const void*>(&EnsureShellProgram), &info) || !info.dli_fname) return false;
  fs::path program = fs::path(info.dli_fname).parent_path().parent_path() / "bin" / "explorer.exe";
  fs::path target = DriveRoot() / "Windows/explorer.exe";
  std::error_code ec;
  if (!fs::is_regular_file(program, ec)) return false;
  if (!fs::exists(target, ec) || fs::file_size(target, ec) != fs::file_size(program, ec)) {
    fs::path tmp = target;
    tmp += ".new" + std::to_string(GetCurrentProcessId());
    fs::copy_file(program, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(tmp, target, ec);
  }
  return fs::is_regular_file(target, ec);
}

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

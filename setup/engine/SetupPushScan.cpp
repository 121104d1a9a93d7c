// The push-scan component: its registration library's DllRegisterServer, and its monitor program
// entered in the machine's Run key and started hidden.
#include <string>

#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupText.h"
#include "setup/engine/SetupUtil.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/shell.h"

namespace {

using RegisterFn = HRESULT(WINAPI*)();

std::u16string Cut(const std::u16string& s, size_t cch) { return s.size() < cch ? s : s.substr(0, cch - 1); }

std::u16string Config(LPCWSTR path, bool fileName) {
  WCHAR text[260] = {};
  if (SetupConfigDocument.first_child()) QueryConfigText(path, text, 260);
  if (fileName) ReplaceSystembit(text, 260);
  return text;
}

}  // namespace

void RegisterPushScan(const InstallChoices& choices) {
  const std::u16string monitor = Config(u"/SERTUP_INFO/CreateFolder/pushmonitor", true);
  const std::u16string valueName = Config(u"/SERTUP_INFO/CreateFolder/monitorkey", false);
  const std::u16string library = Config(u"/SERTUP_INFO/CreateFolder/apregdll", true);
  const std::u16string monitorPath = Cut(std::u16string(choices.programFilesFolder) + monitor, 1024);

  WCHAR system[MAX_PATH + 1] = {};
  UINT n = GetSystemDirectoryW(system, 260);
  if (n && n < 260) {
    PathAddBackslashW(system);
    const std::u16string path = Cut(std::u16string(system) + library, 260);
    HMODULE registration = library.empty() ? nullptr : LoadLibraryW(path.c_str());
    OutputDebugStringW(u"dll here");
    OutputDebugStringW(path.c_str());
    if (registration) {
      auto reg = reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(registration, "DllRegisterServer")));
      if (reg) {
        OutputDebugStringW(u"pPushScanRegister in");
        reg();
      }
      FreeLibrary(registration);
    }
  }
  if (monitor.empty()) return;
  int code = 0;
  GetWindowsVersionCode(&code);
  // Windows XP and the Server 2003 family get the registration only.
  const int started[] = {9, 10, 11, 13, 15, 16, 17, 18};
  bool known = false;
  for (int c : started) known = known || c == code;
  if (!known || valueName.empty()) return;

  HKEY run = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ | KEY_WRITE,
                    &run) == ERROR_SUCCESS) {
    RegSetValueExW(run, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(monitorPath.c_str()),
                   static_cast<DWORD>((monitorPath.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(run);
  }
  ShellExecuteW(nullptr, nullptr, monitorPath.c_str(), nullptr, nullptr, SW_HIDE);
}

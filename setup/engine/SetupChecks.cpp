#include "setup/engine/SetupChecks.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupRegistry.h"
#include "setup/engine/SetupText.h"
#include "win/kernel.h"
#include "win/services.h"
#include "win/shell.h"

namespace {

bool Loaded() { return SetupConfigDocument.first_child(); }

std::u16string PrinterInfName() {
  WCHAR name[1024] = {};
  if (Loaded()) QueryConfigTextByKey(u"/SERTUP_INFO/INF/Infinpackage", u"PRINTER", name, 1024);
  return name;
}

bool InSetupFolder(const std::u16string& name) {
  WCHAR folder[1024];
  GetSetupFolder(folder, 1024);
  if (!folder[0]) return false;
  WCHAR path[1024];
  CopyCut(std::u16string(folder) + u"\\" + name, path, 1024);
  return PathFileExistsW(path) != FALSE;
}

// The version text of a DriverVer value: what follows its first ",", at most 63 characters.
std::u16string VersionText(std::u16string_view driverVer) {
  size_t comma = driverVer.find(u',');
  if (comma == std::u16string_view::npos) return {};
  return std::u16string(driverVer.substr(comma + 1, 63));
}

std::u16string DriverVerOf(const std::u16string& infPath) {
  WCHAR value[128] = {};
  GetPrivateProfileStringW(u"Version", u"DriverVer", u"", value, 128, infPath.c_str());
  return value;
}

char16_t FoldAsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool EqualFolded(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAsciiUpper(a[i]) != FoldAsciiUpper(b[i])) return false;
  return true;
}

}  // namespace

DWORD DriverVersionNumber(LPCWSTR driverVer) {
  if (!driverVer) return 0;
  std::u16string version = VersionText(driverVer);
  size_t dot = version.find(u'.');
  if (dot == std::u16string::npos) return 0;
  uint64_t number = 0;
  for (char16_t c : std::u16string_view(version).substr(dot + 1)) {
    if (c == u'.') continue;
    if (c < u'0' || c > u'9') break;
    number = number * 10 + static_cast<uint64_t>(c - u'0');
    if (number > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<DWORD>(number);
}

BOOL IsPrinterInfPresent() {
  if (!GetModuleHandleW(nullptr)) return FALSE;
  return InSetupFolder(PrinterInfName()) ? TRUE : FALSE;
}

BOOL IsScannerInfPresent(LPCWSTR modelName) {
  WCHAR name[1024] = {};
  if (Loaded() && modelName) QueryConfigTextByKey(u"/SERTUP_INFO/SCINF/InfPath", modelName, name, 1024);
  if (!name[0]) return TRUE;
  return InSetupFolder(name) ? TRUE : FALSE;
}

BOOL CheckInstalledDriverVersion() {
  WCHAR modelKey[1024] = {}, infData[1024] = {};
  if (Loaded()) {
    QueryConfigText(u"/SERTUP_INFO/MODEL/Model_Info", modelKey, 1024);
    QueryConfigText(u"/SERTUP_INFO/InfInfo/Inf_Data", infData, 1024);
  }
  WCHAR folder[1024];
  GetSetupFolder(folder, 1024);
  const DWORD package = DriverVersionNumber(DriverVerOf(std::u16string(folder) + PrinterInfName()).c_str());

  WCHAR windows[1024] = {};
  UINT n = GetWindowsDirectoryW(windows, 1024);
  if (n == 0 || n >= 1024) windows[0] = 0;
  const std::u16string infFolder = std::u16string(windows) + u"\\inf";
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((infFolder + u"\\oem*.inf").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return TRUE;
  std::u16string installed;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::u16string path = infFolder + u"\\" + found.cFileName;
    WCHAR entry[512] = {};
    GetPrivateProfileStringW(u"Helvard", modelKey, u"", entry, 512, path.c_str());
    if (EqualFolded(entry, infData)) {
      installed = DriverVerOf(path);
      break;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return package >= DriverVersionNumber(installed.c_str()) ? TRUE : FALSE;
}

BOOL EnsureWiaService() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE);
  if (!manager) return TRUE;
  SC_HANDLE service = OpenServiceW(manager, u"stisvc", SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS);
  if (!service) {
    BOOL exists = GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST;
    CloseServiceHandle(manager);
    return exists;
  }
  BOOL usable = TRUE;
  SERVICE_STATUS status{};
  if (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED) {
    if (!StartServiceW(service, 0, nullptr)) {
      usable = GetLastError() != ERROR_SERVICE_DISABLED;
    } else {
      // A service that never reports running is given up after a bounded wait.
      const DWORD started = GetTickCount();
      while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_RUNNING &&
             GetTickCount() - started < 30000)
        Sleep(status.dwWaitHint);
    }
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return usable;
}

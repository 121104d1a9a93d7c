// The scanner parts of a multifunction package: driver packages by DIFx, or a connected scanner's
// driver and the scanner INFs by SetupAPI, then the scan application's desktop shortcut.
#include <string>
#include <vector>

#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupText.h"
#include "setup/engine/SetupUsb.h"
#include "setup/engine/SetupUtil.h"
#include "win/kernel.h"
#include "win/setupapi.h"
#include "win/shell.h"

#ifndef SP_COPY_NEWER
#define SP_COPY_NEWER 0x0000004u
#endif

namespace {

constexpr DWORD kDriverPackageForce = 0x00000004u;

using PreinstallFn = DWORD(WINAPI*)(LPCWSTR, DWORD);
using InstallFn = DWORD(WINAPI*)(LPCWSTR, DWORD, const void*, BOOL*);

bool Loaded() { return SetupConfigDocument.first_child() != nullptr; }

std::u16string Cut(const std::u16string& s, size_t cch) { return s.size() < cch ? s : s.substr(0, cch - 1); }

std::u16string Config(LPCWSTR path, size_t cch) {
  WCHAR text[1024] = {};
  if (Loaded()) QueryConfigText(path, text, cch < 1024 ? cch : 1024);
  return text;
}

std::u16string ConfigByKey(LPCWSTR path, LPCWSTR key, size_t cch = 1024) {
  WCHAR text[1024] = {};
  if (Loaded()) QueryConfigTextByKey(path, key, text, cch < 1024 ? cch : 1024);
  return text;
}

std::u16string WithSystembit(std::u16string text) {
  WCHAR buffer[1024];
  CopyCut(text, buffer, 1024);
  ReplaceSystembit(buffer, 1024);
  return buffer;
}

// Program Files, a backslash, then every Dir text followed by a backslash, within cch characters.
std::u16string ProductFolderText(const InstallChoices& choices, size_t cch) {
  std::u16string folder = Cut(std::u16string(choices.programFilesFolder) + u"\\", cch);
  ConfigRowList dirs;
  if (Loaded()) QueryConfigRows(u"/SERTUP_INFO/CreateFolder/Folder/Dir", nullptr, dirs);
  for (const ConfigRow& dir : dirs) folder = Cut(folder + dir.text + u"\\", cch);
  return folder;
}

// The scanner INFs of every model, each text once, in the order of its first row.
std::vector<std::u16string> ScannerInfList() {
  ConfigRowList rows;
  if (Loaded()) QueryConfigRows(u"/SERTUP_INFO/SCINF/InfPath", "ID", rows);
  std::vector<std::u16string> list;
  for (const ConfigRow& row : rows) {
    std::u16string text = row.text;
    bool seen = false;
    for (const std::u16string& earlier : list) seen = seen || earlier == text;
    if (!seen) list.push_back(text);
  }
  return list;
}

// The scan application's own folder: the appexe text "\folder\file" gives "folder".
std::u16string ApplicationFolderName() {
  std::u16string app = Config(u"/SERTUP_INFO/CreateFolder/appexe", 1024);
  size_t start = 0;
  while (start < app.size() && app[start] == app[0]) ++start;
  size_t slash = app.find(u'\\', start);
  return slash == std::u16string::npos ? std::u16string() : app.substr(start, slash - start);
}

void CreateScanShortcut(const InstallChoices& choices, const std::u16string& folder) {
  WCHAR name[1024] = {};
  LoadResString(243, name);
  name[255] = 0;  // the name's buffer holds 256 characters
  const std::u16string applicationFolder = folder + ApplicationFolderName() + u"\\";
  CreateDesktopShortcut(name, applicationFolder.c_str(), choices.chosenModel);
}

bool IsMultifunction() { return std::u16string(MultiFuncFlag) == u"1"; }

}  // namespace

void InstallScannerParts(const InstallChoices& choices) {
  int code = 0;
  GetWindowsVersionCode(&code);
  if (code == 11 || (code >= 15 && code <= 18)) InstallScannerByDifx(choices);
  else InstallScannerWithoutDifx(choices);
  RegisterPushScan(choices);
}

void InstallScannerByDifx(const InstallChoices& choices) {
  if (!IsMultifunction()) return;
  const std::u16string folder = ProductFolderText(choices, 130);
  const std::u16string shortcutFolder = ProductFolderText(choices, 512);
  const std::u16string library =
      Cut(folder + WithSystembit(ConfigByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"DIFX")), 130);
  HMODULE difx = LoadLibraryW(library.c_str());
  if (!difx) return;
  auto preinstall = reinterpret_cast<PreinstallFn>(reinterpret_cast<void*>(GetProcAddress(difx, "DriverPackagePreinstallW")));
  auto install = reinterpret_cast<InstallFn>(reinterpret_cast<void*>(GetProcAddress(difx, "DriverPackageInstallW")));
  if (!preinstall || !install) {
    FreeLibrary(difx);
    return;
  }
  for (const std::u16string& inf : ScannerInfList()) {
    const std::u16string path = Cut(folder + WithSystembit(inf), 512);
    if (!PathFileExistsW(path.c_str())) continue;
    preinstall(path.c_str(), kDriverPackageForce);
    Sleep(100);
    BOOL reboot = FALSE;
    install(path.c_str(), kDriverPackageForce, nullptr, &reboot);
    OutputDebugStringW((u"\u6b63\u5728\u6267\u884cm_pfnInstallPrinterByDifx ====  INF:" + path).c_str());
  }
  FreeLibrary(difx);
  CreateScanShortcut(choices, shortcutFolder);
}

void InstallScannerWithoutDifx(const InstallChoices& choices) {
  if (!IsMultifunction()) return;
  UsbDeviceRowList printers;
  FaxPortRowList faxes;
  EnumUsbPrinterPorts(printers, faxes);
  const std::u16string folder = ProductFolderText(choices, 1024);
  const std::u16string modelInf = WithSystembit(ConfigByKey(u"/SERTUP_INFO/SCINF/InfPath", choices.chosenModel));
  const std::u16string hardwareId = ConfigByKey(u"/SERTUP_INFO/ScannerHID/ScannerInfo", choices.chosenModel);
  if (!printers.empty() && !modelInf.empty()) {
    BOOL reboot = FALSE;
    UpdateDriverForPlugAndPlayDevicesW(nullptr, hardwareId.c_str(), Cut(folder + modelInf, 1024).c_str(),
                                       INSTALLFLAG_FORCE, &reboot);
  }
  for (const std::u16string& inf : ScannerInfList()) {
    const std::u16string source = Cut(folder + WithSystembit(inf), 1024);
    OutputDebugStringW(source.c_str());
    WCHAR destination[1024] = {};
    SetupCopyOEMInfW(source.c_str(), nullptr, SPOST_PATH, SP_COPY_NEWER, destination, 1024, nullptr, nullptr);
    OutputDebugStringW(destination);
    Sleep(500);
  }
  CreateScanShortcut(choices, folder);
}

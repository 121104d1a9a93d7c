// The uninstaller's own steps on what the install left: the Start-menu group and the empty product
// folders, the driver packages installed through DIFx, the settings files, the program files and
// the reinstall marks of the models' USB devices.
#include <string>
#include <vector>

#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupUtil.h"
#include "setup/uninstall/Uninstall.h"
#include "setup/uninstall/UninstallCommon.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/shell.h"

using namespace uninstall;

namespace {

constexpr DWORD DRIVER_PACKAGE_FORCE = 0x00000004;
using GetPackagePath = DWORD(WINAPI*)(LPCWSTR infPath, LPWSTR storePath, DWORD* chars);
using UninstallPackage = DWORD(WINAPI*)(LPCWSTR storePath, DWORD flags, const void* installerInfo, BOOL* needReboot);

// The DIFx library's two entry points while a package step runs.
struct Difx {
  HMODULE library = nullptr;
  GetPackagePath getPath = nullptr;
  UninstallPackage uninstall = nullptr;

  // Loading can end in three states: no library, a library without one of its entry points, or
  // both pointers set. Nothing is reported here, so callers test library or usable() before they
  // use a pointer.
  explicit Difx(const std::u16string& path) {
    library = LoadLibraryW(path.c_str());
    if (!library) return;
    getPath = ProcOf<GetPackagePath>(library, "DriverPackageGetPathW");
    uninstall = ProcOf<UninstallPackage>(library, "DriverPackageUninstallW");
  }
  ~Difx() {
    if (library) FreeLibrary(library);
  }
  // Each object owns one LoadLibraryW reference; a copy would release it a second time and could
  // unload the code while the other object still calls it.
  Difx(const Difx&) = delete;
  Difx& operator=(const Difx&) = delete;
  bool usable() const { return getPath && uninstall; }
};

// The trace lines of one package kind. An empty storePath leaves out the line before the store
// path, as the scanner step does, but the pointer itself must not be null because UninstallInf
// reads its first character.
struct PackageTexts {
  const char16_t* getPathFailed;
  const char16_t* storePath;
  const char16_t* uninstallFailed;
};

// Program Files, a backslash, then every Dir text followed by a backslash (512 characters).
std::u16string ProductFolder() {
  // Dir rows "A" and "B" give "C:\Program Files\A\B\" when Program Files is on C:. The closing
  // backslash lets callers append an INF or library name directly.
  std::u16string folder = ShellFolder(CSIDL_PROGRAM_FILES) + u"\\";
  for (const auto& row : ConfigRows(u"/SERTUP_INFO/CreateFolder/Folder/Dir", nullptr))
    folder += std::u16string(row.text) + u"\\";
  return Cut(folder, 512);
}

std::u16string DifxLibraryPath(const std::u16string& productFolder) {
  std::u16string name = ConfigTextByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"DIFX", 260);
  WCHAR path[1024] = {};
  // ReplaceSystembit rewrites the path in place, so the joined text first goes into a writable
  // array whose size it is told.
  lstrcpynW(path, (productFolder + name).c_str(), 1024);
  ReplaceSystembit(path, 1024);
  return path;
}

// Needs a Difx whose usable() is true, since both pointers are called unchecked. Failures are
// traced and not returned, so the removal goes on with its next step either way.
void UninstallInf(const Difx& difx, const std::u16string& infPath, const PackageTexts& texts) {
  DWORD chars = 0;
  // The first call passes no buffer and only asks for the length. The extra element below keeps
  // the buffer valid and terminated even if chars stays 0.
  difx.getPath(infPath.c_str(), nullptr, &chars);
  std::vector<WCHAR> store(chars + 1, 0);
  if (difx.getPath(infPath.c_str(), store.data(), &chars) != ERROR_SUCCESS) Trace(texts.getPathFailed);
  if (*texts.storePath) Trace(texts.storePath);
  Trace(store.data());
  BOOL reboot = FALSE;
  if (difx.uninstall(store.data(), DRIVER_PACKAGE_FORCE, nullptr, &reboot) != ERROR_SUCCESS) Trace(texts.uninstallFailed);
}

// Both the INF and the DIFx library are looked for below the product folder, so this has to run
// before that folder is deleted; RemovePrintersAndDrivers keeps that order. A kind with no
// configured INF ends here before the library is loaded.
void UninstallPackageOf(const char16_t* kind, const char16_t* inTempText, const PackageTexts& texts) {
  std::u16string inf = ConfigTextByKey(u"/SERTUP_INFO/INF/Infinpackage", kind, 260);
  if (inf.empty()) return;
  std::u16string folder = ProductFolder();
  std::u16string infPath = Cut(folder + inf, 512);
  Trace(inTempText);
  Trace(infPath);
  Difx difx(DifxLibraryPath(folder));
  if (!difx.usable()) return;
  UninstallInf(difx, infPath, texts);
}

void DeleteSettingsFile(const char16_t* configPath) {
  std::u16string name = ConfigText(configPath, 1024);
  if (name.empty()) return;
  WCHAR appData[MAX_PATH] = {};
  // FALSE means that a missing application data folder is not created just to look for a file in
  // it.
  if (!SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, FALSE)) return;
  std::u16string file = Cut(std::u16string(appData) + u"\\" + name, 1024);
  if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  // DeleteFileW refuses a read-only file, so the attributes are reset first.
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(file.c_str());
}

}  // namespace

// Works out the all-users Programs folder, hands it back through programGroupBase and deletes the
// model's group below it. The buffer must hold 1024 characters. RemoveEmptyInstallFolders later
// relies on that text; if the registry value cannot be read, the buffer keeps what it had.
void RemoveProgramGroup(LPCWSTR modelName, LPWSTR programGroupBase) {
  std::u16string windows = WindowsDir();
  std::u16string first = FirstDirText();
  HKEY folders = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                    KEY_QUERY_VALUE, &folders) != ERROR_SUCCESS)
    return;
  WCHAR common[128] = {};
  DWORD type = 0, bytes = sizeof common;
  LSTATUS status = RegQueryValueExW(folders, u"Common Programs", nullptr, &type, reinterpret_cast<LPBYTE>(common), &bytes);
  RegCloseKey(folders);
  // A registry string need not be stored with its terminator. One that fills all 256 bytes without
  // a final zero is refused, since forcing the terminator below would cut off its last character.
  if (status != ERROR_SUCCESS || (bytes == sizeof common && common[127] != 0)) return;
  common[127] = 0;
  std::u16string stored = common;
  std::u16string base;
  // The stored path is used as it stands when Windows sits directly below C:\. Otherwise it gets
  // the drive of Windows: with "D:\Windows", a stored "C:\ProgramData\Menu" becomes
  // "D:\ProgramData\Menu".
  std::u16string underC = u"C:\\" + FileNameOf(windows);
  if (lstrcmpiW(windows.c_str(), underC.c_str()) == 0) {
    base = stored;
  } else {
    size_t driveColon = windows.find(u':');
    size_t storedColon = stored.rfind(u':');
    base = windows.substr(0, driveColon == std::u16string::npos ? 0 : driveColon) +
           (storedColon == std::u16string::npos ? stored : stored.substr(storedColon));
  }
  lstrcpynW(programGroupBase, base.c_str(), 1024);
  // Without a first Dir text there is no product level to go below, so no tree is deleted, but the
  // caller already has the base folder.
  if (first.empty()) return;
  // Only the model's own folder goes here. The product folder above it may hold groups of other
  // models and is left to RemoveEmptyInstallFolders.
  std::u16string group = Cut(base + u"\\" + first + u"\\" + modelName, 512);
  DeleteDirectoryTree(group.c_str());
}

void RemoveEmptyInstallFolders(LPCWSTR programGroupBase) {
  std::u16string first = FirstDirText();
  std::u16string bases[] = {programGroupBase ? programGroupBase : u"", WindowsDir(), SystemDir()};
  for (const auto& base : bases) {
    // An empty base would turn the path into one that starts at the root of the current drive.
    if (base.empty()) continue;
    std::u16string folder = Cut(base + u"\\" + first, 512);
    // The product folder goes only when nothing is left in it, so content that other steps did not
    // remove keeps it in place.
    if (PathIsDirectoryEmptyW(folder.c_str())) RemoveDirectoryW(folder.c_str());
  }
}

void UninstallPrinterPackage() {
  UninstallPackageOf(u"PRINTER", u"Is V7200.inf file in TempDirectory path",
                     {u"DriverPackageGetPath step 2 fail !!!", u"DriverStoreInfPath's inf path!!",
                      u"DriverPackageUninstall fail !!!"});
}

void UninstallFaxPackage() {
  UninstallPackageOf(u"FAX", u"Is inf file in TempDirectory path",
                     {u"Fax DriverPackageGetPath step 2 fail !!!", u"Fax DriverStoreInfPath's inf path!!",
                      u"Fax DriverPackageUninstall fail !!!"});
}

void UninstallScannerPackages() {
  if (!IsMultifunction()) return;
  std::u16string folder = ProductFolder();
  Trace(u"Is inf file in TempDirectory path");
  Trace(folder);
  ConfigRowList rows = ConfigRows(u"/SERTUP_INFO/SCINF/InfPath", "ID");
  Difx difx(DifxLibraryPath(folder));
  // Tests the library alone, so with a missing entry point the rows are still walked but usable()
  // below keeps UninstallInf from being called.
  if (!difx.library) return;
  std::vector<std::u16string> seen;
  for (const auto& row : rows) {
    std::u16string text = row.text;
    bool repeated = false;
    // The same INF may be listed under several IDs and is uninstalled once. The comparison is
    // exact, so two spellings that differ in case count as two packages.
    for (const auto& earlier : seen) repeated |= earlier == text;
    if (repeated) continue;
    seen.push_back(text);
    WCHAR path[512] = {};
    lstrcpynW(path, (folder + text).c_str(), 512);
    ReplaceSystembit(path, 512);
    if (difx.usable() && Found(path))
      UninstallInf(difx, path, {u"DriverPackageGetPath step 2 fail !!!", u"", u"DriverPackageUninstall fail !!!"});
    Sleep(200);
  }
}

void DeleteUiSettingsFile() { DeleteSettingsFile(u"/SERTUP_INFO/CreateFolder/uidat"); }

void DeleteFaxSettingsFile() { DeleteSettingsFile(u"/SERTUP_INFO/CreateFolder/faxdat"); }

// Joins two configuration lists: the ID of each destination row selects the source rows with that
// key. It deletes single files only; the folders are left to RemoveFolderUnder.
void DeleteProgramFiles() {
  std::u16string programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
  for (const auto& destination : ConfigAllRows(u"/SERTUP_INFO/Program/Dst/x64", "ID")) {
    // No backslash is added between the two parts, so the destination text has to begin with one.
    std::u16string folder = Cut(programFiles + destination.text, 512);
    for (const auto& source : ConfigRowsByKey(u"/SERTUP_INFO/Program/sourcefile", destination.value)) {
      // Only the file name of the source counts: "bin\a.exe" for destination "\Dir" is looked for
      // as "\Dir\a.exe" below Program Files.
      std::u16string file = folder + u"\\" + FileNameOf(source.text);
      Trace(u"files to delete is checking...");
      Trace(folder);
      if (!Found(file)) continue;
      Trace(u"files is Deleting...");
      DeleteFileW(file.c_str());
      Sleep(100);
    }
  }
}

// Takes the word between the first and second space of the model name: "Varnex M10 Series" gives
// "USBPRINT\VarnexM10_series". With fewer than two spaces the word stays empty and the result is
// "USBPRINT\Varnex_series". The id buffer must hold 260 characters.
void FormatUsbPrinterId(LPCWSTR modelName, LPWSTR id) {
  std::u16string_view name(modelName);
  std::u16string word;
  size_t first = name.find(u' ');
  size_t second = first == std::u16string_view::npos ? first : name.find(u' ', first + 1);
  if (second != std::u16string_view::npos) word = std::u16string(name.substr(first + 1, second - first - 1));
  lstrcpynW(id, (u"USBPRINT\\Varnex" + word + u"_series").c_str(), 260);
}

void MarkModelsForReinstall(const std::vector<ModelRecord>& models, UninstallProgram program) {
  // Only the installer stops the spooler around the marking and starts it again afterwards; the
  // other program leaves the service as it is.
  const bool aroundSpooler = program == UninstallProgram::Installer;
  if (aroundSpooler) StopServiceAndDependents(u"spooler");
  for (const auto& model : models) {
    WCHAR id[260];
    FormatUsbPrinterId(model.name, id);
    Trace(std::u16string(u"--- my Uninstall model :") + id);
    MarkDevicesForReinstall(id);
    // The fax function has a device ID of its own, the printer's with "_Fax" added, and is marked
    // separately.
    std::u16string fax = Cut(std::u16string(id) + u"_Fax", 260);
    MarkDevicesForReinstall(fax.c_str());
  }
  if (!aroundSpooler) return;
  Sleep(1000);
  StartServiceAndWait(u"spooler");
}

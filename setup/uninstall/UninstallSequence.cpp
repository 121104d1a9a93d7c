// The uninstall worker: the order of the removal steps, their conditions, pauses and progress.
#include <cstring>
#include <string>
#include <vector>

#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupUtil.h"
#include "setup/uninstall/Uninstall.h"
#include "setup/uninstall/UninstallCommon.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/setupapi.h"
#include "win/shell.h"
#include "win/spooler.h"

using namespace uninstall;

namespace {

constexpr const char16_t* kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The %s is not a printf format: RemoveModelRemnants replaces it with the name of a control set.
constexpr const char16_t* kImageClass = u"SYSTEM\\%s\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
// The print UI's removal has no end of its own; the worker waits this long at most.
constexpr DWORD kPrintUiWait = 60000;

// Without a page the worker runs silently. The message is posted, not sent, so the worker never
// waits for the window's thread.
void Progress(const UninstallChoices& choices, int percent) {
  if (choices.page) PostMessageW(choices.page, WM_UNINSTALL_PROGRESS, UNINSTALL_PROGRESS_STEP, percent);
}

// The base folder followed by the product folder suffix: its tree, then its empty parents.
void RemoveFolderUnder(const std::u16string& base, const std::u16string& suffix) {
  // With an empty suffix the path would be the base folder itself, and the tree deletion would
  // then run on the Windows, system or Program Files folder.
  if (suffix.empty()) return;
  std::u16string folder = UnderBase(base, suffix, 1024);
  DeleteDirectoryTree(folder.c_str());
  RemoveEmptyFolders(folder.c_str());
}

// Rebuilds the link name from string resource 243, a space and the given name, on the desktop of
// the current user. The shortcut is found only if it was created with that same text.
void DeleteDesktopScanShortcut(LPCWSTR name) {
  WCHAR desktop[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop))) return;
  WCHAR tool[1024] = {};
  LoadResString(243, tool);
  std::u16string link = Cut(std::u16string(desktop) + u"\\" + tool + u" " + name + u".lnk", 1024);
  DeleteFileW(link.c_str());
}

// Runs the print UI in its own rundll32 process and returns no result. A name that
// FormatPrintUiRemoval refuses starts no process; callers follow up with DeleteQueue, which does
// not depend on the outcome here.
void RemoveQueueThroughPrintUi(LPCWSTR printerName) {
  // CreateProcessW may write into its command line, so this has to be a writable array and not a
  // literal.
  WCHAR commandLine[1024];
  if (!FormatPrintUiRemoval(printerName, commandLine, 1024)) return;
  std::u16string program = SystemDir() + u"\\rundll32.exe";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return;
  // After the time limit the process is not ended; it may still be at work while the worker goes
  // on.
  WaitForSingleObject(process.hProcess, kPrintUiWait);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// OpenPrinterW takes a non-const name, hence the copy. If the print UI has already removed the
// queue, opening it fails and nothing more is done. Deleting needs a handle opened with
// administrative rights, which the defaults ask for.
void DeleteQueue(LPCWSTR printerName, bool traced) {
  std::u16string name(printerName);
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, &all)) return;
  if (traced) Trace(u" ====  DeletePrinter..... ==== ");
  DeletePrinter(printer);
  ClosePrinter(printer);
}

void DeleteUninstallEntry(LPCWSTR modelName) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &key) !=
      ERROR_SUCCESS)
    return;
  RegDeleteKeyW(key, modelName);
  RegCloseKey(key);
}

// Windows 7 is 6.1 and Windows 8 is 6.2, so 6.1 gives false while 6.2 and 10.0 give true. A
// process without a matching manifest is told 6.2 on later systems, which still passes. A failed
// query counts as an older Windows.
bool VersionLaterThanWindows7() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version)) return false;
  return version.dwMajorVersion > 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion >= 2);
}

// GetNativeSystemInfo reports the real processor even to a 32-bit process, where GetSystemInfo
// would describe the emulated one. It is looked up at run time, and a missing function gives
// false.
bool NativeArchitectureIs64Bit() {
  HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
  auto getInfo = kernel ? ProcOf<void(WINAPI*)(LPSYSTEM_INFO)>(kernel, "GetNativeSystemInfo")
                        : nullptr;
  if (!getInfo) return false;
  SYSTEM_INFO info{};
  getInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

// The family's drivers: every model's name and the fax model configured for it.
bool IsFamilyDriver(std::u16string_view driver, const std::vector<ModelRecord>& models) {
  // Names must match whole and in case: with a model "M10", a driver "M10 PS" is not taken for one
  // of the family.
  for (const auto& model : models) {
    if (driver == model.name) return true;
    std::u16string fax = ConfigTextByKey(u"/SERTUP_INFO/FaxName/FaxModel", model.name, 260);
    if (!fax.empty() && driver == fax) return true;
  }
  return false;
}

// The stand-alone uninstaller's loop runs without traces.
void RemoveFamilyPrinters(const std::vector<ModelRecord>& models, bool traced) {
  DWORD needed = 0, count = 0;
  // This call only asks for the size, so its failure is expected and ignored; a size of 0 means
  // there are no local printers.
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  if (needed == 0) return;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return;
  // The string pointers in these records point into the same buffer, so it has to stay alive and
  // unchanged for the whole loop.
  auto* printers = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    const PRINTER_INFO_2W& p = printers[i];
    if (!p.pDriverName || !IsFamilyDriver(p.pDriverName, models)) continue;
    if (traced) Trace(std::u16string(u"uninstall printer of driver : ") + p.pDriverName);
    // A queue on a WSD port goes through the print UI first. DeleteQueue then runs for every
    // matching queue and also covers the case where the print UI could not be started.
    if (p.pPortName && std::u16string_view(p.pPortName).find(u"WSD") != std::u16string_view::npos)
      RemoveQueueThroughPrintUi(p.pPrinterName);
    DeleteQueue(p.pPrinterName, traced);
    if (traced) Trace(std::u16string(u"delete printer driver : ") + p.pDriverName);
    std::u16string driver(p.pDriverName);
    // A driver still used by another queue cannot be deleted. With two queues on one driver, the
    // call fails in the first round and can succeed in the second, once the last queue is gone.
    DeletePrinterDriverExW(nullptr, nullptr, driver.data(), DPD_DELETE_UNUSED_FILES, 0);
  }
}

}  // namespace

std::vector<ModelRecord> LoadUninstallModels() {
  std::vector<ModelRecord> models;
  for (const auto& row : ConfigRows(u"/SERTUP_INFO/MODEL/Model_Info", "type")) {
    // A row without a type is not taken as a model, so the steps that walk this list pass it over.
    if (!row.value[0]) continue;
    ModelRecord model{};
    // Longer texts are cut to 127 characters and a terminator. Later steps compare with the cut
    // name.
    lstrcpynW(model.type, row.value, 128);
    lstrcpynW(model.name, row.text, 128);
    models.push_back(model);
  }
  return models;
}

// Builds the command line that deletes a local queue by name; a printer "Office" ends it with /dl
// /n "Office". A null name is treated as empty.
BOOL FormatPrintUiRemoval(LPCWSTR printerName, LPWSTR commandLine, size_t cchCommandLine) {
  std::u16string_view name(printerName ? printerName : u"");
  // A quotation mark would end the quoted name early and turn the rest into further print UI
  // arguments. FALSE leaves the caller's buffer unwritten.
  if (name.find(u'"') != std::u16string_view::npos) return FALSE;
  std::u16string program = SystemDir() + u"\\rundll32.exe";
  std::u16string arguments = Cut(u"printui.dll,PrintUIEntry /dl /n \"" + std::u16string(name) + u"\"", 260);
  lstrcpynW(commandLine, (u"\"" + program + u"\" " + arguments).c_str(), static_cast<int>(cchCommandLine));
  return TRUE;
}

// Thread entry. The parameter is a pointer to UninstallChoices that is used until the last
// message, so the owner must keep it alive until the thread has ended. The done message is posted
// after all steps, whichever branch ran.
DWORD WINAPI UninstallThreadProc(LPVOID parameter) {
  auto& choices = *static_cast<UninstallChoices*>(parameter);
  if (choices.uninstallAll) {
    UninstallAll(choices);
  } else {
    WCHAR printer[260], driver[256];
    lstrcpynW(printer, choices.selectedPrinter, 260);
    lstrcpynW(driver, choices.selectedDriver, 256);
    UninstallOnePrinter(choices, printer, choices.printersWithSameDriver, driver);
  }
  if (choices.page) PostMessageW(choices.page, WM_UNINSTALL_PROGRESS, UNINSTALL_PROGRESS_DONE, 0);
  return 0;
}

// The remnants step comes second because it builds on the first: keys and folders can go only
// after queues, drivers and files have let go of them. Both parts post their progress to the same
// page, which is why their percentages must keep rising across the functions.
void UninstallAll(UninstallChoices& choices) {
  const bool installer = choices.program == UninstallProgram::Installer;
  Progress(choices, 5);
  RemovePrintersAndDrivers(choices);
  Progress(choices, 80);
  RemoveModelRemnants(choices);
  Sleep(2000);
  DeleteUiSettingsFile();
  if (installer) DeleteFaxSettingsFile();
  Sleep(2000);
  MarkModelsForReinstall(choices.models, choices.program);
  Progress(choices, 100);
  Sleep(200);
}

// The order matters. Processes end first so that their files can be deleted, the DIFx packages go
// while the product folder still holds their INFs, queues go before the spooler's registry keys,
// and the Program Files tree comes last.
void RemovePrintersAndDrivers(UninstallChoices& choices) {
  std::u16string windows = WindowsDir();
  WCHAR driverDir[1024] = {};
  DWORD needed = 0;
  GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(driverDir), sizeof driverDir, &needed);
  std::u16string suffix = JoinedDirText(512);
  const bool multifunction = IsMultifunction();
  const bool installer = choices.program == UninstallProgram::Installer;

  for (const auto& row : ConfigRows(u"/SERTUP_INFO/STOPPROCESS/files", nullptr)) {
    TerminateProcessByName(row.text);
    Sleep(50);
  }
  // A code outside the list below, including the starting 0, skips the three DIFx package steps;
  // the INF removal further down still runs.
  int os = 0;
  GetWindowsVersionCode(&os);
  if (os == 11 || os == 15 || os == 16 || os == 17 || os == 18) {
    UninstallPrinterPackage();
    UninstallFaxPackage();
    UninstallScannerPackages();
  }
  Progress(choices, 20);

  RemoveFamilyPrinters(choices.models, installer);
  if (VersionLaterThanWindows7()) UninstallUsbDevices(choices.program);
  Progress(choices, 30);

  if (installer) {
    std::u16string firstModel = ConfigText(u"/SERTUP_INFO/MODEL/Model_Info", 260);
    std::u16string infData = ConfigText(u"/SERTUP_INFO/InfInfo/Inf_Data", 260);
    UninstallOemInfs(firstModel.c_str(), infData.c_str());
    Sleep(200);
    std::u16string faxModel = ConfigText(u"/SERTUP_INFO/FaxName/FaxModel", 260);
    std::u16string faxInfData = ConfigText(u"/SERTUP_INFO/FaxInfData/Inf_Data", 260);
    // The fax INF is removed only when both its model and its INF data are configured.
    if (!faxModel.empty() && !faxInfData.empty()) UninstallOemInfs(faxModel.c_str(), faxInfData.c_str());
  } else {
    UninstallOemInfs();
    Sleep(200);
  }

  if (multifunction) {
    RemoveDevicesByHardwareId(u"");
    RemoveFlaggedDevices();
    for (const auto& model : choices.models) {
      DeleteDesktopScanShortcut(model.name);
      Sleep(10);
    }
    // The imaging service keeps its driver files loaded, and loaded files cannot be deleted. It
    // therefore stays stopped until the file deletions are over and is started again under the
    // same multifunction condition.
    StopServiceAndDependents(u"stisvc");
    Trace(u"pause stisvc sucess");
    Sleep(1000);
    DeleteWiaFiles();
    DeleteTwainFiles();
  }
  Progress(choices, 40);

  Trace(u"delete PRT files start!");
  DeleteDriverFiles();
  Trace(u"delete PRT files over!");
  DeleteProgramFiles();
  RemoveFolderUnder(ShellFolder(CSIDL_APPDATA), suffix);
  DeleteAppDataOfAllProfiles();
  // An empty row would name the printer driver directory itself, which other printers' drivers
  // share, so it is skipped.
  for (const auto& row : ConfigRows(u"/SERTUP_INFO/STOREXP/Store_Info", "ID"))
    if (row.text[0]) DeleteDirectoryTree(UnderBase(driverDir, row.text, 1024).c_str());
  Progress(choices, 50);

  if (multifunction) StartServiceAndWait(u"stisvc");
  RemoveFolderUnder(windows, suffix);
  DeleteDriverKeys(choices.models);
  DeletePrinterKeys(choices.models);
  DeleteUserSoftwareKey();
  DeleteMonitorRunValue();
  if (NativeArchitectureIs64Bit() && multifunction) DeleteWow64ProductKey();
  Progress(choices, 60);

  for (const auto& row : ConfigRows(u"/SERTUP_INFO/DEVICEFLAG/Flag", "ID")) MarkFlaggedDevicesForReinstall(row.text);
  DeletePrinterClassEntries();
  RemoveFolderUnder(ShellFolder(CSIDL_PROGRAM_FILES), suffix);
  Progress(choices, 75);
}

// Clears what remains for each model after the drivers are gone, then has Windows look for devices
// again. It fills programGroupBase on the way, which the folder cleanup at the end needs.
void RemoveModelRemnants(UninstallChoices& choices) {
  RemoveFolderUnder(SystemDir(), JoinedDirText(512));
  for (const auto& model : choices.models) {
    // This has to come before DeleteModelSoftwareKey, which leaves the model's key alone as long
    // as it finds a Printer key below it.
    DeleteModelProductKeys(model.name);
    RemoveProgramGroup(model.name, choices.programGroupBase);
    DeleteModelSoftwareKey(model.name);
    DeleteUninstallEntry(model.name);
    if (IsMultifunction())
      for (const char16_t* set : {u"ControlSet001", u"ControlSet002", u"CurrentControlSet"}) {
        // A fresh copy for each control set, because the replacement uses up the %s.
        std::u16string classKey = kImageClass;
        classKey.replace(classKey.find(u"%s"), 2, set);
        DeleteImageClassEntries(classKey.c_str(), model.name);
      }
  }
  DEVINST root = 0;
  if (CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS) CM_Reenumerate_DevNode(root, 0);
  Sleep(3000);
  // Runs after the loop, when the groups of all models are gone and the shared product folder can
  // be empty.
  RemoveEmptyInstallFolders(choices.programGroupBase);
  DeleteUserSoftwareKey();
}

// Removes one queue and leaves the driver, the program files and the product's other registry keys
// in place. The reinstall marks are set for every model of the family, not just for the one behind
// this printer.
void UninstallOnePrinter(UninstallChoices& choices, LPCWSTR printerName, int printersWithSameDriver,
                         LPCWSTR driverName) {
  Progress(choices, 5);
  Trace(u"The Prt Name : " + Cut(printerName, 256));
  Trace(u"The Drv Name : " + Cut(driverName, 256));
  RemoveQueueThroughPrintUi(printerName);
  Progress(choices, 20);
  // Deletes the queue directly if the print UI refused the name, failed or ran out of time.
  DeleteQueue(printerName, true);
  Progress(choices, 50);
  Sleep(200);
  for (const auto& model : choices.models) {
    WCHAR id[260];
    FormatUsbPrinterId(model.name, id);
    Trace(std::u16string(u"--- my Uninstall model :") + id);
    MarkDevicesForReinstall(id);
    MarkDevicesForReinstall(Cut(std::u16string(id) + u"_Fax", 260).c_str());
    Sleep(80);
  }
  // The count includes the printer being removed, so 1 means that no other queue uses the driver.
  // With 2, the scan devices and the shortcut stay for the remaining one.
  if (printersWithSameDriver == 1 && IsMultifunction()) {
    RemoveDevicesByHardwareId(driverName);
    DeleteDesktopScanShortcut(driverName);
    // The stand-alone uninstaller leaves the group, which holds its shortcut, and the entry, which
    // names it: they are how it is started again.
    if (choices.program == UninstallProgram::Installer) {
      RemoveProgramGroup(driverName, choices.programGroupBase);
      DeleteUninstallEntry(driverName);
    }
  }
  Progress(choices, 80);
  Sleep(200);
  Progress(choices, 100);
  Sleep(200);
}

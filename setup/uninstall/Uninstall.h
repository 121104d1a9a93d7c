// The uninstall worker and its steps. The progress page starts UninstallThreadProc with an
// UninstallChoices it owns (copies of the frame's models and selection); the worker reports only by
// posting WM_UNINSTALL_PROGRESS to the page. The steps take what they need as arguments, so that
// they run (and are tested) without the uninstaller's windows.
#pragma once

#include <string>
#include <vector>

#include "setup/engine/SetupConfig.h"
#include "win/base.h"
#include "win/registry.h"
#include "win/user.h"

inline constexpr UINT WM_UNINSTALL_PROGRESS = WM_USER + 1095;  // 2119
inline constexpr WPARAM UNINSTALL_PROGRESS_STEP = 289;         // lParam the percent, 0-100
inline constexpr WPARAM UNINSTALL_PROGRESS_DONE = 530;         // lParam 0; the worker has finished

// The program that runs the uninstall. The stand-alone uninstaller keeps the program group and the
// uninstall entry when a single printer goes, leaves the fax's driver package and settings file,
// looks for scanner INFs under [Helvard.NTx86], marks the models' devices with the spooler left
// running and knows the first 15 USB identifier rows only; everything else is the same.
enum class UninstallProgram { Installer, Standalone };

// What the worker reads from the frame, and the one value the steps keep for later steps.
struct UninstallChoices {
  HWND page = nullptr;                  // receiver of the progress messages
  UninstallProgram program = UninstallProgram::Installer;
  std::vector<ModelRecord> models;      // each name is a printer-driver name
  BOOL uninstallAll = TRUE;
  WCHAR selectedPrinter[260] = {};      // single-printer uninstall
  WCHAR selectedDriver[256] = {};
  int printersWithSameDriver = 0;       // listed printers of selectedDriver
  WCHAR programGroupBase[1024] = {};    // the Start-menu folder RemoveProgramGroup last found
};

// The models of the configuration ("/SERTUP_INFO/MODEL/Model_Info" with a "type"), each cut to
// 127 characters.
std::vector<ModelRecord> LoadUninstallModels();

// ---- Sequence --------------------------------------------------------------------------------

// Thread routine; the argument is the page's UninstallChoices. Runs the chosen sequence, then posts
// UNINSTALL_PROGRESS_DONE.
DWORD WINAPI UninstallThreadProc(LPVOID choices);
void UninstallAll(UninstallChoices& choices);
void RemovePrintersAndDrivers(UninstallChoices& choices);
void RemoveModelRemnants(UninstallChoices& choices);
void UninstallOnePrinter(UninstallChoices& choices, LPCWSTR printerName, int printersWithSameDriver,
                         LPCWSTR driverName);
// The command line of the print UI's queue removal ("printui.dll,PrintUIEntry /dl /n "P"" after
// rundll32's path); FALSE when the name holds a double quotation mark and must not be passed.
BOOL FormatPrintUiRemoval(LPCWSTR printerName, LPWSTR commandLine, size_t cchCommandLine);

// ---- Program folder, self-deletion batch, restart ----------------------------------------------

// The program folder under the system directory: its tree, then its empty parents. Files in use
// (the running program) stay.
void RemoveProgramFolderTree();
// The batch's bytes for the program file and the batch's own path (ANSI, "\n" line ends, no final
// line break); empty when a path cannot be converted.
std::string FormatSelfDeleteBatch(LPCWSTR programPath, LPCWSTR batchPath);
// Writes %TEMP%\DelSelf.bat and starts it hidden, without waiting.
void WriteSelfDeleteBatch();
// Enables the shutdown privilege and restarts Windows, closing applications by force.
void RestartWindows();

// ---- Registry, file and driver-package steps -----------------------------------------------------

void DeleteDriverKeys(const std::vector<ModelRecord>& models);
void DeletePrinterKeys(const std::vector<ModelRecord>& models);
void DeleteUserSoftwareKey();
void DeleteMonitorRunValue();
void DeleteModelProductKeys(LPCWSTR modelName);
void DeleteModelSoftwareKey(LPCWSTR modelName);
// Stores the Start-menu base in programGroupBase (1024 characters) and deletes the model's group.
void RemoveProgramGroup(LPCWSTR modelName, LPWSTR programGroupBase);
void RemoveEmptyInstallFolders(LPCWSTR programGroupBase);
void UninstallPrinterPackage();
void UninstallFaxPackage();
void UninstallScannerPackages();
void DeleteUiSettingsFile();
void DeleteFaxSettingsFile();
void DeleteProgramFiles();
// The installer's form stops the spooler around the marking and starts it again afterwards.
void MarkModelsForReinstall(const std::vector<ModelRecord>& models, UninstallProgram program);
// "USBPRINT\Varnex%s_series" with the text between the model name's first and second blank
// (nothing when it has fewer than two), into id (260 characters).
void FormatUsbPrinterId(LPCWSTR modelName, LPWSTR id);

// ---- Driver files, monitors, processes and services ----------------------------------------------

// Ends the first process whose program's base name equals name (without case).
void TerminateProcessByName(LPCWSTR name);
// 0 when such a process runs, 3 when none does or the list cannot be read.
int FindProcessByName(LPCWSTR name);
// Stops the service after its active dependents, all within 3000 ms of the call. Always FALSE.
BOOL StopServiceAndDependents(LPCWSTR serviceName);
BOOL StartServiceAndWait(LPCWSTR serviceName);
// With the spooler stopped: the family's fax and printer drivers, the copy group's driver files and
// the two port monitors; then the spooler runs again.
void DeleteDriverFiles();

// ---- Devices and driver packages ---------------------------------------------------------------

// 3 when the INF folder holds no oem*.inf, else 0. The installer's form, with its scanner INFs
// under [Varnex.NTx86].
int UninstallOemInfs(LPCWSTR modelName, LPCWSTR expectedInfData);
// The stand-alone uninstaller's form: the first model's name and the printer's INF data from the
// configuration, its scanner INFs under [Helvard.NTx86].
int UninstallOemInfs();
// The rows of the USB identifier table each program knows; rows after them are left out.
inline constexpr size_t kStandaloneUsbTableEntries = 15;
// 1 when it ran, 0 when newdev's uninstall is not available.
int UninstallUsbDevices(UninstallProgram program);
// 0, or 2 when there is nothing to look for or no device list.
int RemoveDevicesByHardwareId(LPCWSTR key);
int RemoveFlaggedDevices();
BOOL MarkFlaggedDevicesForReinstall(LPCWSTR enumerator);

// ---- Registry cleanup ----------------------------------------------------------------------------

void DeleteRegistrySubkeys(LPCWSTR path);
int DeletePrinterClassEntries();
void DeleteImageClassEntries(LPCWSTR classKeyPath, LPCWSTR modelDriverName);
void DeleteKeyIfDriverDescMatches(LPCWSTR keyPath, LPCWSTR text);
bool DeleteRegistryKeyTree(HKEY root, LPCWSTR path);
int DeleteWow64ProductKey();

// ---- Folders and files ---------------------------------------------------------------------------

// 2 when the path does not exist, else 0.
int DeleteDirectoryTree(LPCWSTR folder);
// 3 for an empty path, else 0.
int RemoveEmptyFolders(LPCWSTR folder);
void DeleteAppDataOfAllProfiles();
void DeleteTwainFiles();
void DeleteWiaFiles();

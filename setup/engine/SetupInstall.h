// The install worker's steps. Each step takes the wizard's choices it needs as an InstallChoices,
// which the install page fills from its frame, so that the steps run (and are tested) without the
// wizard's windows.
#pragma once

#include <string>
#include <vector>

#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupNetwork.h"
#include "win/base.h"
#include "win/user.h"

// Progress of the install worker, always posted: wParam one of the three below.
inline constexpr UINT WM_SETUP_PROGRESS = WM_USER + 515;  // 1539
inline constexpr WPARAM SETUP_PROGRESS_SEARCH_DONE = 0;   // lParam 0
inline constexpr WPARAM SETUP_PROGRESS_STEP = 1;          // lParam the percent, 0-100
inline constexpr WPARAM SETUP_PROGRESS_DONE = 2;          // lParam 0

// ConnectionKind.
inline constexpr int kConnectionUsb = 1;
inline constexpr int kConnectionNetwork = 2;

// The wizard frame's choices that the steps read (copies of its fields while it installs).
struct InstallChoices {
  HWND page = nullptr;                  // owner of the steps' message boxes, receiver of progress
  WCHAR chosenModel[260] = {};          // the model's printer-driver name
  WCHAR usbPort[260] = {};              // "USB%03d" of the attached printer
  WCHAR faxPort[260] = {};              // the attached printer's fax interface port
  WCHAR languageKey[256] = {};          // for example "English"
  WCHAR suffix[256] = {};               // for example "enus"
  WCHAR programFilesFolder[260] = {};   // the Program Files folder, no trailing backslash
  int connection = kConnectionUsb;      // kConnectionUsb or kConnectionNetwork
  BOOL usbDeviceFound = FALSE;
  std::vector<ModelRecord> models;      // the configuration's models, in its order
  std::vector<NetPrinterRecord> chosenPrinters;
};

// Posts SETUP_PROGRESS_STEP with percent to the page (nothing when there is no page).
void PostInstallProgress(const InstallChoices& choices, int percent);

// ---- File copies --------------------------------------------------------------------------------

// The package's files from the setup folder to where the system, the spooler, the driver and the
// stand-alone uninstaller expect them, posting 5, 10, 15 and 25. 1 when done; 0 only when the
// program's own module cannot be named (nothing copied). A missing printer INF or an unlistable
// package folder ends the process with exit code 1 after a message box.
int CopyInstallFiles(const InstallChoices& choices);
// The uninstaller's folder (icon, language library, stand-alone uninstaller), the general file
// groups of the configuration and the driver's help file. 0; 3 when the module cannot be named.
int CopyProgramFolderFiles(LPCWSTR languageKey);
void CopyTwainFiles(const InstallChoices& choices);
void CopyProgramFiles(const InstallChoices& choices);
// Installs the packaged Flash control when none of version 9 or later is registered.
void EnsureFlashPlayer(HWND page);
BOOL IsFlashControlRegistered();
// 0 when the registered control is recent enough, 2 when its version block cannot be read, 3 when
// it must be replaced (outPath, 130 characters: the registered server's path, perhaps empty).
int CheckFlashControlVersion(LPWSTR outPath);
// The print processor DLL from the driver directory into the print processor directory.
void CopyPrintProcessorFile();
// Program Files folder, a backslash, then each Dir row of the configuration joined by backslashes.
void BuildProductFolder(const InstallChoices& choices, LPWSTR folder, size_t cchFolder);

// ---- Product settings, default printer, saved language ------------------------------------------

// Writes the product key for the chosen model and then for every model of the list.
void SaveProductSettings(const InstallChoices& choices);
// Makes the printer the install created the default printer; puts the previous one back when that
// fails.
void SetDefaultToNewPrinter(const InstallChoices& choices);
// The language of an earlier install: 0 when a product key of a configured model exists (key,
// 128 characters, gets its "Language" when it has one), 3 when none does.
int ReadSavedLanguage(LPWSTR languageKey);

// ---- Shortcuts ----------------------------------------------------------------------------------

// The program group in the Start menu for all users and its shortcuts. 0 when the scan
// application's shortcut was saved, 3 when it stopped before.
int CreateProgramShortcuts(LPCWSTR modelName, LPCWSTR programFilesFolder, LPCWSTR languageKey);
// The program groups' base: the "Common Programs" folder the shell recorded, moved to the drive of
// windowsDirectory when Windows does not lie directly below "C:\".
std::u16string ProgramGroupBase(const std::u16string& commonPrograms, const std::u16string& windowsDirectory);
// A link on the desktop named "<shortcut name> <model name>.lnk" to the scan application in
// applicationFolder (ending with a backslash). TRUE when it was saved.
BOOL CreateDesktopShortcut(LPCWSTR shortcutName, LPCWSTR applicationFolder, LPCWSTR modelName);

// ---- Scanner parts and push-scan ----------------------------------------------------------------

// The scanner step of the worker: by DIFx on OS codes 11 and 15 to 18, else without; then the
// push-scan registration.
void InstallScannerParts(const InstallChoices& choices);
void InstallScannerByDifx(const InstallChoices& choices);
void InstallScannerWithoutDifx(const InstallChoices& choices);
void RegisterPushScan(const InstallChoices& choices);

// ---- Printer driver, monitors, print processor and queues ---------------------------------------

#include <string>

#include "shared/PortRecords.h"

// The spooler's part of the install: language monitor, printer driver, print processor, one queue
// per chosen network printer (its port made first) or one queue on the found USB printer's port,
// the USB devices bound to the printer INF, and the INF copied into the system's INF store (it
// leaves the product folder). Posts 40, and 50 on the USB route. On the USB route a port that does
// not begin with "USB" becomes "USB001" in choices.usbPort.
void InstallComponents(InstallChoices& choices);
// base + " " + a four-digit number above every number that a local printer whose name contains
// base ends in; counter, which the caller owns and increments after each use, is raised to it.
std::u16string NextPrinterName(LPCWSTR base, int& counter);
// Sets CONFIGFLAG_REINSTALL on every device, present or not, that the enumerator or instance id
// selects, so that Plug and Play installs the new driver when it is next connected; for an id of
// the form "<enumerator>\<device>" also on the devices whose device id is it followed by a USB
// printer's four-digit checksum. TRUE also when no device matches; FALSE when a set cannot be
// built or a device's flags cannot be read or written.
BOOL MarkDevicesForReinstall(LPCWSTR id);
// The text between the first and the second blank of a model name (empty with fewer than two).
std::u16string ModelWord(LPCWSTR modelName);

// ---- TCP/IP ports of network queues -------------------------------------------------------------

// The next free name prefix + "%.3d" among the Standard TCP/IP ports; empty when the ports cannot
// be listed or there are more than 256 of them ("Find Net Port Error" is shown then).
std::u16string NextPortName(LPCWSTR prefix);
// Adds the maker's monitor when needed and a port "IPP_<address>_<n>" on it; portName (256
// characters) gets the name to use. FALSE when the monitor could not be added (portName as it was).
BOOL AddOwnMonitorPort(LPCWSTR address, LPCWSTR monitorName, LPCWSTR monitorDll, LPWSTR portName);
// "AddPort" of "<port>_<n>" for n = 1..99 on the Xcv channel until one is added, then
// "ConfigurePort" (and "SetConfigExData" when configEx is given) with it; portData's name becomes
// the added name. TRUE only when "AddPort" failed with an error other than ERROR_ALREADY_EXISTS.
BOOL XcvAddAndConfigurePort(LPCWSTR xcvName, PORT_DATA_1& portData, CONFIG_EX_DATA_1* configEx);
// A port "IPP_<address>_<n>" of the Standard TCP/IP Port monitor; portName (256 characters) gets
// the name to use ("IPP_<address>" when no number could be added).
void AddStandardTcpIpPort(LPCWSTR address, LPWSTR portName);
// The record's own port (chosen on the list page) on the Standard TCP/IP Port monitor, made anew
// with the record's address when no queue uses it.
void AddChosenStandardPort(LPCWSTR portName, LPCWSTR address);

// ---- Driver packages through DIFx ---------------------------------------------------------------

// The USB printer driver as a driver package of the product folder's printer INF; marks the
// model's devices for reinstall when no device is present.
void InstallPrinterByDifx(const InstallChoices& choices);

// ---- Fax ----------------------------------------------------------------------------------------

// The fax driver and its queue on the USB printer's fax port; FALSE when a fax entry of the
// configuration is empty. Writes choices.faxPort.
BOOL InstallUsbFax(InstallChoices& choices);
// The fax driver package through DIFx.
void InstallFaxByDifx(const InstallChoices& choices);
// The fax driver and one fax queue beside each chosen network printer's queue.
void InstallNetworkFax(const InstallChoices& choices);

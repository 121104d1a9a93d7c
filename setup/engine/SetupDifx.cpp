// Driver packages through the DIFx library the product folder carries: the USB printer driver and
// the USB fax driver.
#include <string>

#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupDifx.h"
#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupInstallSteps.h"
#include "setup/engine/SetupText.h"
#include "setup/engine/SetupUtil.h"
#include "win/kernel.h"
#include "win/setupapi.h"

using namespace setup_steps;

// Installs the configured printer driver package through a DIFx library loaded at run time from
// the product folder. InstallPrinterByDifx builds the INF path, then calls Load, InstallPackage
// and Free in that order. InstallPackage calls the two function pointers that Load resolves
// without testing them, so it may run only after Load has returned TRUE.
BOOL DifxLibrary::Load(LPCWSTR programFilesFolder) {
  WCHAR file[1024];
  CopyCut(ConfigTextByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"DIFX", 1024), file, 1024);
  ReplaceSystembit(file, 1024);
  std::u16string path = Cut(ProductFolderText(programFilesFolder, kDifxPathChars) + file, kDifxPathChars);
  module = LoadLibraryW(path.c_str());
  if (!module) return FALSE;
  preinstall = reinterpret_cast<PreinstallFn>(reinterpret_cast<void*>(GetProcAddress(module, "DriverPackagePreinstallW")));
  install = reinterpret_cast<InstallFn>(reinterpret_cast<void*>(GetProcAddress(module, "DriverPackageInstallW")));
  if (preinstall && install) return TRUE;
  // A library with only one of the entry points is unloaded again, which leaves all three members
  // null.
  Free();
  return FALSE;
}

void DifxLibrary::Free() {
  if (module) FreeLibrary(module);
  module = nullptr;
  preinstall = nullptr;
  install = nullptr;
}

DWORD DifxLibrary::InstallPackage(LPCWSTR infPath) {
  preinstall(infPath, DRIVER_PACKAGE_FORCE);
  Sleep(300);
  BOOL reboot = FALSE;
  return install(infPath, DRIVER_PACKAGE_FORCE, nullptr, &reboot);
}

void InstallPrinterByDifx(const InstallChoices& choices) {
  std::u16string inf = Cut(ProductFolderText(choices.programFilesFolder, kDifxPathChars) +
                               ConfigTextByKey(u"/SERTUP_INFO/INF/Infinpackage", u"PRINTER", 1024),
                           kDifxPathChars);
  DifxLibrary difx;
  if (!difx.Load(choices.programFilesFolder)) return;
  // If no device matches, the id to mark is built from the model's second word: "Varnex V7200
  // series" gives "USBPRINT\VarnexV7200_series".
  DWORD result = difx.InstallPackage(inf.c_str());
  OutputDebugStringW(u"\u6b63\u5728\u6267\u884c m_pfnInstallPrinterByDifx ====  INF:");
  OutputDebugStringW(inf.c_str());
  // The package is in the store but no printer is connected: an earlier one gets it when it is.
  if (result == ERROR_NO_SUCH_DEVINST)
    MarkDevicesForReinstall((u"USBPRINT\\Varnex" + ModelWord(choices.chosenModel) + u"_series").c_str());
  // The struct has no destructor, so the library stays loaded until Free is called.
  difx.Free();
}

// What the driver, port, DIFx and fax steps share: configuration texts read only while a
// configuration is loaded, cut copies, the x64 driver directory and the product folder.
#pragma once

#include <string>

#include "setup/engine/SetupNetwork.h"
#include "win/base.h"

namespace setup_steps {

inline constexpr const char16_t* kEnvironmentX64 = u"Windows x64";

bool ConfigLoaded();
// The first text of the path (or of the element with an attribute equal to key), cut to cch - 1;
// empty when nothing is loaded.
std::u16string ConfigText(LPCWSTR path, size_t cch);
std::u16string ConfigTextByKey(LPCWSTR path, LPCWSTR key, size_t cch);
std::u16string Cut(std::u16string text, size_t cch);
// The spooler's printer driver directory of "Windows x64"; empty when it cannot be had.
std::u16string DriverDirectory();
// programFilesFolder + "\" + every Dir row + "\", cut to cch - 1.
std::u16string ProductFolderText(LPCWSTR programFilesFolder, size_t cch);
// A '#'-separated list (cut to 1023 characters) as a NUL-separated list ending in two NULs.
std::u16string DependentList(std::u16string text);
// The INF into the system's store, deleted from where it lies.
void CopyInfToStore(const std::u16string& infPath);
// AddPrinterW of a RAW queue; the handle or null.
HANDLE AddQueue(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR processor);

}  // namespace setup_steps

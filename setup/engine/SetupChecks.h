// Checks made before anything is copied: the package's INFs are on the media, and no installed
// INF of the family carries a newer driver version.
#pragma once

#include "win/base.h"

BOOL IsPrinterInfPresent();
// TRUE when the model has no scanner INF or when it lies in the setup folder.
BOOL IsScannerInfPresent(LPCWSTR modelName);
// FALSE when an installed OEM INF of the model carries a higher version than the package's.
BOOL CheckInstalledDriverVersion();

// The comparable number of a DriverVer value ("date,version"): the version's components after
// the first, run together as one decimal number ("3.1.2.15" gives 1215). A value without ","
// or a version without "." gives 0; a number too large for 32 bits stays at the largest.
DWORD DriverVersionNumber(LPCWSTR driverVer);

// FALSE only when the image acquisition service ("stisvc") does not exist or is disabled;
// otherwise TRUE, the service started when it was stopped.
BOOL EnsureWiaService();

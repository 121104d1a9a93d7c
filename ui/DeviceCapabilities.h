// What the printer can do, as DeviceCapabilities asks it of the driver.
#pragma once

#include "win/base.h"
#include "win/gdi.h"

constexpr int kBinNameChars = 24;
constexpr int kPaperNameChars = 64;

// The answer for one capability index (GDI_ERROR for an index the driver doesn't support); output,
// when given, receives the list the index asks for. devmode, when given, is merged into the driver
// defaults first; devmodeBytes are the bytes it really has.
DWORD DeviceCapabilitiesFor(LPCWSTR deviceName, WORD index, void* output, const DEVMODEW* devmode,
                            size_t devmodeBytes);

// The export: the DEVMODE comes from the spooler or GDI, which have checked its size.
VX_EXPORT DWORD WINAPI DrvDeviceCapabilities(HANDLE printer, PWSTR deviceName, WORD index, void* output,
                                             PDEVMODEW devmode);

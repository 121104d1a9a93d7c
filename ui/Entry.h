// The interface DLL's exports other than the property sheets and the capabilities.
#pragma once

#include "win/base.h"
#include "win/spooler.h"

VX_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
VX_EXPORT HRESULT WINAPI DllCanUnloadNow();
VX_EXPORT BOOL WINAPI DrvConvertDevMode(LPWSTR printerName, PDEVMODEW in, PDEVMODEW out, PLONG bytesNeeded,
                                        DWORD mode);
VX_EXPORT BOOL WINAPI DevQueryPrintEx(PDEVQUERYPRINT_INFO info);
VX_EXPORT BOOL WINAPI DrvDriverEvent(DWORD event, DWORD level, LPBYTE driverInfo, LPARAM parameter);
VX_EXPORT BOOL WINAPI DrvUpgradePrinter(DWORD level, LPBYTE upgradeInfo);
// Adjusts the XPS document writer's page description: the imageable area of the paper, no image
// compression, and 600 dpi when the DEVMODE names no positive quality. devmodeBytes are the bytes
// the DEVMODE really has.
VX_EXPORT HRESULT WINAPI MxdcGetPDEVAdjustment(HANDLE printer, DWORD devmodeBytes, PDEVMODEW devmode,
                                              PVOID privateData, PrintPropertiesCollection* adjustments);

// The interface DLL's exports other than the capabilities.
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
// The printing-preferences sheet; with no property-sheet information, DocumentProperties without
// a sheet.
VX_EXPORT LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam);
// The printer-properties sheet.
VX_EXPORT LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam);
VX_EXPORT BOOL WINAPI DrvPrinterEvent(LPWSTR printerName, INT event, DWORD flags, LPARAM parameter);
VX_EXPORT INT WINAPI DrvDocumentEvent(HANDLE printer, HDC dc, INT event, ULONG inBytes, PVOID in, ULONG outBytes,
                                      PVOID out);

// Sets the reinstall flag of every device the hardware id selects; FALSE when there is none or a
// flag can't be read or written.
BOOL MarkUsbDevicesForReinstall(LPCWSTR hardwareId);
// Starts the manual-duplex program from the driver's "3" folder with the parameters; waits for nothing.
void StartDuplexProgram(LPCWSTR fileName, LPCWSTR parameters);
// Adjusts the XPS document writer's page description: the imageable area of the paper, no image
// compression, and 600 dpi when the DEVMODE names no positive quality. devmodeBytes are the bytes
// the DEVMODE really has.
VX_EXPORT HRESULT WINAPI MxdcGetPDEVAdjustment(HANDLE printer, DWORD devmodeBytes, PDEVMODEW devmode,
                                              PVOID privateData, PrintPropertiesCollection* adjustments);

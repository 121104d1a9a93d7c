// The family's USB printers: the configuration's table from device instance identifiers to
// model names, and the small model and printer tests that go with it.
#pragma once

#include <vector>

#include "setup/engine/SetupConfig.h"
#include "win/base.h"

struct UsbDeviceRow {
  WCHAR model[260];  // model name from the USB table
  WCHAR port[256];   // "USB" and three digits; empty when the port number could not be read
};
struct FaxPortRow {
  WCHAR port[256];   // the port of the device's printing interface
  WCHAR model[260];  // model name from the USB table
};
using UsbDeviceRowList = std::vector<UsbDeviceRow>;
using FaxPortRowList = std::vector<FaxPortRow>;

// One entry of the USB table: the beginning of a device instance identifier and its model.
struct UsbInfoEntry {
  WCHAR id[130];
  WCHAR model[130];
};
constexpr size_t kUsbTableEntries = 30;

// The table from "/SERTUP_INFO/USB/USB_Info" rows in document order, each text cut to 129
// characters; rows after the thirtieth are left out. Empty when no configuration is loaded.
std::vector<UsbInfoEntry> BuildUsbModelTable();

// TRUE when an entry matches the beginning of instanceId (letters A to Z compared without case);
// model (260 characters) gets the model of the last matching entry.
BOOL FindUsbInfoValue(LPCWSTR instanceId, LPWSTR model);

// TRUE when a record of exactly that name has type "1".
BOOL IsUsbOnlyModel(LPCWSTR modelName, const std::vector<ModelRecord>& models);

// The first local printer of the driver on a port whose name contains "USB": its name goes to
// printerName (512 characters); the buffer is untouched when there is none. Always 1.
int FindUsbPrinterOfDriver(LPWSTR printerName, LPCWSTR driverName);

// The class of USB printing interfaces.
inline constexpr const char16_t* kUsbPrintInterfaceClass = u"{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}";

// Appends a row for every present device of the USB printing interface class that the USB table
// recognises (the first six devices are examined), and a fax row for each composite device's fax
// interface. A device whose interface can't be read ends the enumeration; the rows so far stay.
void EnumUsbPrinterPorts(UsbDeviceRowList& rows, FaxPortRowList& faxRows);

// One recognised device of the enumeration: reads its printer port number from the interface's
// "Device Parameters" key (not on a DOT4 path) and appends its row, plus a fax row when the
// identifier is a composite device's fax interface and the port is known. devicePath is the
// interface's device path (cut to 259 characters), model its model from the USB table.
void AddUsbDeviceRow(LPCWSTR instanceId, LPCWSTR devicePath, LPCWSTR model, UsbDeviceRowList& rows,
                     FaxPortRowList& faxRows);

// "USB%03d" of a port number into port (256 characters).
void FormatUsbPortName(DWORD portNumber, LPWSTR port);
// TRUE when the instance identifier is the fax interface of a composite device ("&MI_02").
BOOL IsFaxInterfaceId(LPCWSTR instanceId);
// TRUE when the device path is a DOT4 path, whose port number is not read.
BOOL IsDot4DevicePath(LPCWSTR devicePath);

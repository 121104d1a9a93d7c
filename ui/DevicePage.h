// The device page of the printer's properties (dialog 651): the driver's name and installed
// version, the maker's web link, and the printer's sleep time, asked of and sent to a printer on
// a USB port through a short PJL and ACL exchange and kept as the printer data "SleepTime".
#pragma once

#include "win/base.h"
#include "win/user.h"

struct SleepTimeRow {
  UINT StringId;
  SHORT Minutes;
};
inline constexpr SleepTimeRow SleepTimeList[5] = {{4081, 1}, {4083, 5}, {4084, 15}, {4085, 30}, {5026, 60}};

// The 16 bytes of the ACL command: get (FF 83) or set (FF 82) with the minutes big-endian.
void BuildAclCommandBlock(bool set, int minutes, BYTE out[16]);
// One exchange with the printer's USB device; with set false the printer's value into minutes.
bool SetSleepTimeOverUsb(LPCWSTR printerName, int* minutes, bool set);
// The printer's port and driver names (130 characters each, cut to 129); false when the printer
// can't be opened.
bool GetPrinterPortAndDriver(LPCWSTR printerName, LPWSTR port, LPWSTR driver);
// The device path (260 characters) of the USB printing interface on that port, or empty.
void FindUsbDevicePath(LPCWSTR portName, LPWSTR out);
// False only when the printer's queue is known to hold jobs.
bool PrinterHasNoJobs(LPCWSTR printerName);
bool IsNetworkPortOf(LPCWSTR printerName);
bool CurrentUserIsAdmin();
// The version text of the installed driver package (128 characters), empty when none is found.
void GetInstalledDriverVersion(LPWSTR out);

INT_PTR CALLBACK DevicePageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void InitDevicePage(HWND page);
void OnDevicePageCommand(HWND page, int id, int code);
void ApplySleepTime(HWND page);

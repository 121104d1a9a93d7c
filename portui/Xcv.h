// The port wizard's road to the TCP/IP port monitor: Xcv names, the XcvData commands with their
// buffers, and the two routines that test for and create a port. Every call goes through an
// XcvApi, which is the spooler's OpenPrinter/XcvData/ClosePrinter unless a caller gives another.
#pragma once

#include "shared/PortRecords.h"
#include "win/base.h"

// One Xcv channel: opened with administrator access, one or more commands, closed.
class XcvApi {
 public:
  virtual ~XcvApi() = default;
  // FALSE with the last error set when the name does not open.
  virtual BOOL Open(LPCWSTR xcvName, HANDLE* handle) = 0;
  // The BOOL says whether the command reached the monitor; *status is the monitor's answer.
  virtual BOOL Data(HANDLE handle, LPCWSTR command, const BYTE* input, DWORD cbInput, BYTE* output,
                    DWORD cbOutput, DWORD* cbNeeded, DWORD* status) = 0;
  virtual BOOL Close(HANDLE handle) = 0;
};

// The spooler's channel (OpenPrinterW with PRINTER_DEFAULTS {no data type, no DEVMODE,
// SERVER_ACCESS_ADMINISTER}, XcvDataW, ClosePrinter).
XcvApi& SpoolerXcv();

// GlobalAlloc copies that the caller frees with GlobalFree: fixed memory filled with zeros, and a
// wide string (none in, none out).
LPVOID GlobalAllocZero(SIZE_T bytes);
LPWSTR GlobalStrDup(LPCWSTR text);

// The Xcv printer name: "<server>\,<kind> <name>" or ",<kind> <name>" (kind XCV_KIND_MONITOR or
// XCV_KIND_PORT; no name leaves the trailing blank). GlobalAlloc memory, or none when memory runs
// out (last error set).
LPWSTR BuildXcvName(LPCWSTR server, LPCWSTR name, LPCWSTR kind);

// One command whose input is a port name (its characters and the terminating zero). A name longer
// than a port name can be is refused before it is sent (ERROR_INVALID_PARAMETER).
BOOL XcvSendPortName(XcvApi& xcv, HANDLE handle, LPCWSTR command, LPCWSTR portName, BYTE* output, DWORD cbOutput,
                     DWORD* status);
// One command whose input is a whole record and whose output is the 4-byte word.
BOOL XcvSendRecord(XcvApi& xcv, HANDLE handle, LPCWSTR command, const void* record, DWORD cbRecord, DWORD* status);
// "GetConfigInfo" and "GetConfigExData" for a port: the record as the monitor wrote it.
BOOL XcvGetConfigInfo(XcvApi& xcv, HANDLE handle, LPCWSTR portName, PORT_DATA_1* record, DWORD* status);
BOOL XcvGetConfigExData(XcvApi& xcv, HANDLE handle, LPCWSTR portName, CONFIG_EX_DATA_1* record, DWORD* status);

// 0 when the name is free; ERROR_ALREADY_EXISTS when a port of that name exists; otherwise the
// non-zero status of "PortExists", or the last error of a failing open or call.
DWORD XcvPortExists(LPCWSTR xcvMonitorName, LPCWSTR portName, XcvApi& xcv = SpoolerXcv());

// Adds the port named in portData's sztPortName, configures it and, when given, sets its extension
// record. 0 once "AddPort" succeeded, whatever the configuration commands answered.
DWORD VXT_CreateNetworkPort(LPCWSTR xcvMonitorName, const PORT_DATA_1* portData, const CONFIG_EX_DATA_1* configEx,
                            XcvApi& xcv = SpoolerXcv());

// ---- Filling the records --------------------------------------------------------------------------

// Copies text into a fixed member of cch characters, cut at cch - 1, always terminated.
void CopyRecordText(WCHAR* member, size_t cch, LPCWSTR text);
#define COPY_RECORD_TEXT(member, text) CopyRecordText((member), sizeof(member) / sizeof(WCHAR), (text))

// A zero-filled PORT_DATA_1 with the package's defaults: version 1, RAW, size 964, community
// "mosaic", port 9100, SNMP on with device index 1, and the port name.
void InitPortData(PORT_DATA_1* record, LPCWSTR portName);
// A zero-filled CONFIG_EX_DATA_1: version 1, size 424 and the port name.
void InitConfigExData(CONFIG_EX_DATA_1* record, LPCWSTR portName);

// The port deletion of the port UI: "DeletePort" with the port name on the port's Xcv name, no
// output. FALSE with the last error: the open's error; ERROR_CANCELLED when the monitor refused a
// busy port (a failed call with status ERROR_BUSY); the monitor's non-zero status; or the call's
// own error.
BOOL DeletePortThroughXcv(LPCWSTR server, LPCWSTR portName, XcvApi& xcv = SpoolerXcv());

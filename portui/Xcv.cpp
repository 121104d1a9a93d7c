#include "portui/Xcv.h"

#include "win/spooler.h"

namespace {

class SpoolerChannel : public XcvApi {
 public:
  BOOL Open(LPCWSTR xcvName, HANDLE* handle) override {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    return OpenPrinterW(const_cast<LPWSTR>(xcvName), handle, &defaults);
  }
  BOOL Data(HANDLE handle, LPCWSTR command, const BYTE* input, DWORD cbInput, BYTE* output, DWORD cbOutput,
            DWORD* cbNeeded, DWORD* status) override {
    return XcvDataW(handle, command, const_cast<BYTE*>(input), cbInput, output, cbOutput, cbNeeded, status);
  }
  BOOL Close(HANDLE handle) override { return ClosePrinter(handle); }
};

// The debugger lines of port creation: at most 200 characters.
void Trace(LPCWSTR format, DWORD value) {
  WCHAR line[200];
  StringCchPrintfW(line, 200, format, value);
  OutputDebugStringW(line);
}

}  // namespace

XcvApi& SpoolerXcv() {
  static SpoolerChannel channel;
  return channel;
}

LPVOID GlobalAllocZero(SIZE_T bytes) { return GlobalAlloc(GPTR, bytes); }

LPWSTR GlobalStrDup(LPCWSTR text) {
  if (!text) return nullptr;
  SIZE_T cch = static_cast<SIZE_T>(lstrlenW(text)) + 1;
  auto copy = static_cast<LPWSTR>(GlobalAllocZero(cch * sizeof(WCHAR)));
  if (copy) CopyMemory(copy, text, cch * sizeof(WCHAR));
  return copy;
}

LPWSTR BuildXcvName(LPCWSTR server, LPCWSTR name, LPCWSTR kind) {
  SIZE_T cch = (server ? static_cast<SIZE_T>(lstrlenW(server)) + 2 : 1) + static_cast<SIZE_T>(lstrlenW(kind)) +
               (name ? static_cast<SIZE_T>(lstrlenW(name)) : 0) + 2;
  auto text = static_cast<LPWSTR>(GlobalAllocZero(cch * sizeof(WCHAR)));
  if (!text) return nullptr;
  if (server) {
    StringCchCopyW(text, cch, server);
    StringCchCatW(text, cch, u"\\,");
  } else {
    StringCchCopyW(text, cch, u",");
  }
  StringCchCatW(text, cch, kind);
  StringCchCatW(text, cch, u" ");
  if (name) StringCchCatW(text, cch, name);
  return text;
}

BOOL XcvSendPortName(XcvApi& xcv, HANDLE handle, LPCWSTR command, LPCWSTR portName, BYTE* output, DWORD cbOutput,
                     DWORD* status) {
  // A port name longer than any record can hold is no name the monitor knows; refusing it here
  // also keeps the byte count inside a DWORD.
  size_t cch = 0;
  if (!portName || FAILED(StringCchLengthW(portName, 32768, &cch))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD needed = 0;
  return xcv.Data(handle, command, reinterpret_cast<const BYTE*>(portName), static_cast<DWORD>((cch + 1) * sizeof(WCHAR)),
                  output, cbOutput, &needed, status);
}

BOOL XcvSendRecord(XcvApi& xcv, HANDLE handle, LPCWSTR command, const void* record, DWORD cbRecord, DWORD* status) {
  BYTE word[XCV_STATUS_WORD_SIZE] = {};
  DWORD needed = 0;
  return xcv.Data(handle, command, static_cast<const BYTE*>(record), cbRecord, word, sizeof(word), &needed, status);
}

BOOL XcvGetConfigInfo(XcvApi& xcv, HANDLE handle, LPCWSTR portName, PORT_DATA_1* record, DWORD* status) {
  return XcvSendPortName(xcv, handle, XCV_GET_CONFIG_INFO, portName, reinterpret_cast<BYTE*>(record),
                         sizeof(PORT_DATA_1), status);
}

BOOL XcvGetConfigExData(XcvApi& xcv, HANDLE handle, LPCWSTR portName, CONFIG_EX_DATA_1* record, DWORD* status) {
  return XcvSendPortName(xcv, handle, XCV_GET_CONFIG_EX_DATA, portName, reinterpret_cast<BYTE*>(record),
                         sizeof(CONFIG_EX_DATA_1), status);
}

DWORD XcvPortExists(LPCWSTR xcvMonitorName, LPCWSTR portName, XcvApi& xcv) {
  HANDLE handle = nullptr;
  if (!xcv.Open(xcvMonitorName, &handle)) return GetLastError();
  BYTE answer[XCV_STATUS_WORD_SIZE] = {};
  DWORD status = 0;
  DWORD result;
  if (!XcvSendPortName(xcv, handle, XCV_PORT_EXISTS, portName, answer, sizeof(answer), &status)) {
    result = GetLastError();
  } else {
    DWORD exists = 0;
    CopyMemory(&exists, answer, sizeof(exists));
    result = exists ? static_cast<DWORD>(ERROR_ALREADY_EXISTS) : status;
  }
  xcv.Close(handle);
  return result;
}

DWORD VXT_CreateNetworkPort(LPCWSTR xcvMonitorName, const PORT_DATA_1* portData, const CONFIG_EX_DATA_1* configEx,
                            XcvApi& xcv) {
  if (!portData) return ERROR_INVALID_PARAMETER;
  HANDLE handle = nullptr;
  if (!xcv.Open(xcvMonitorName, &handle)) {
    DWORD error = GetLastError();
    Trace(u"VXT_CreateNetworkPort: Couldn't Open Printer %d", error);
    return error;
  }
  // The record may come from the monitor: its name is read only within its member.
  WCHAR portName[MAX_PORTNAME_LEN];
  COPY_RECORD_TEXT(portName, portData->sztPortName);
  DWORD result = 0;
  DWORD status = 0;
  BYTE answer[XCV_STATUS_WORD_SIZE] = {};
  if (!XcvSendPortName(xcv, handle, XCV_PORT_EXISTS, portName, answer, sizeof(answer), &status)) {
    result = GetLastError();
    Trace(u"VXT_CreateNetworkPort: Error with Exists call %d", result);
  } else if (status != 0) {
    result = status;
    OutputDebugStringW(u"VXT_CreateNetworkPort: Port already exists");
  } else if (!XcvSendPortName(xcv, handle, XCV_ADD_PORT, portName, answer, sizeof(answer), &status)) {
    result = GetLastError();
    OutputDebugStringW(u"VXT_CreateNetworkPort: Error adding port");
  } else if (status != 0) {
    result = status;
    OutputDebugStringW(u"VXT_CreateNetworkPort: Error adding port");
  } else if (XcvSendRecord(xcv, handle, XCV_CONFIGURE_PORT, portData, sizeof(PORT_DATA_1), &status) && configEx) {
    XcvSendRecord(xcv, handle, XCV_SET_CONFIG_EX_DATA, configEx, sizeof(CONFIG_EX_DATA_1), &status);
  }
  xcv.Close(handle);
  return result;
}

void CopyRecordText(WCHAR* member, size_t cch, LPCWSTR text) {
  if (cch == 0) return;
  size_t i = 0;
  if (text) {
    for (; i + 1 < cch && text[i]; ++i) member[i] = text[i];
  }
  member[i] = 0;
}

void InitPortData(PORT_DATA_1* record, LPCWSTR portName) {
  ZeroMemory(record, sizeof(*record));
  COPY_RECORD_TEXT(record->sztPortName, portName);
  record->dwVersion = PORT_DATA_1_VERSION;
  record->dwProtocol = PROTOCOL_RAWTCP_TYPE;
  record->cbSize = sizeof(PORT_DATA_1);
  COPY_RECORD_TEXT(record->sztSNMPCommunity, u"mosaic");
  record->dwPortNumber = 9100;
  record->dwSNMPEnabled = 1;
  record->dwSNMPDevIndex = 1;
}

void InitConfigExData(CONFIG_EX_DATA_1* record, LPCWSTR portName) {
  ZeroMemory(record, sizeof(*record));
  COPY_RECORD_TEXT(record->sztPortName, portName);
  record->dwVersion = CONFIG_EX_DATA_1_VERSION;
  record->cbSize = sizeof(CONFIG_EX_DATA_1);
}

BOOL DeletePortThroughXcv(LPCWSTR server, LPCWSTR portName, XcvApi& xcv) {
  LPWSTR xcvName = BuildXcvName(server, portName, XCV_KIND_PORT);
  if (!xcvName) return FALSE;
  HANDLE handle = nullptr;
  BOOL ok = FALSE;
  DWORD error = 0;
  if (!xcv.Open(xcvName, &handle)) {
    error = GetLastError();
  } else {
    DWORD status = 0;
    BOOL reached = XcvSendPortName(xcv, handle, XCV_DELETE_PORT, portName, nullptr, 0, &status);
    if (!reached) {
      error = status == ERROR_BUSY ? static_cast<DWORD>(ERROR_CANCELLED) : GetLastError();
    } else if (status != 0) {
      error = status;
    } else {
      ok = TRUE;
    }
    xcv.Close(handle);
  }
  GlobalFree(xcvName);
  SetLastError(error);
  return ok;
}

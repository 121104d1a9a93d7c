// A small printer interface DLL for the spooler's tests. Its DEVMODE is the public 220 bytes and 8
// private bytes ("TEST" and the number of merges). It reports what the spooler asks of it through
// the debugger output, "testui: <what>", and prepares a new printer by writing printer data, which
// calls back into the spooler while the spooler waits for it.
#include <cstdio>
#include <cstring>

#include "win/base.h"
#include "win/gdi.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace {

constexpr WORD kExtra = 8;
constexpr LONG kTotal = sizeof(DEVMODEW) + kExtra;

void Report(const char* what, LPCWSTR name = nullptr, long number = 0) {
  char line[256];
  char narrow[64] = "";
  for (int i = 0; name && name[i] && i < 63; ++i) {
    narrow[i] = static_cast<char>(name[i] < 0x80 ? name[i] : '?');
    narrow[i + 1] = 0;
  }
  std::snprintf(line, sizeof line, "testui: %s %s %ld", what, narrow, number);
  OutputDebugStringA(line);
}

void Defaults(DEVMODEW* dm, LPCWSTR name) {
  std::memset(dm, 0, kTotal);
  if (name) lstrcpynW(dm->dmDeviceName, name, CCHDEVICENAME);
  dm->dmSpecVersion = DM_SPECVERSION;
  dm->dmDriverVersion = 0x100;
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = kExtra;
  dm->dmFields = DM_ORIENTATION | DM_COPIES;
  dm->dmOrientation = 1;
  dm->dmCopies = 1;
  std::memcpy(reinterpret_cast<BYTE*>(dm) + sizeof(DEVMODEW), "TEST", 4);
}

}  // namespace

VX_EXPORT LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  auto* dph = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam);
  if (info || !dph || dph->cbSize < sizeof(DOCUMENTPROPERTYHEADER)) return -1;
  if (dph->fMode == 0 || !dph->pdmOut) return kTotal;
  if (dph->cbOut < static_cast<DWORD>(kTotal)) return -1;
  Defaults(dph->pdmOut, dph->pszPrinterName);
  if (dph->pdmIn && dph->pdmIn->dmSize >= 68) {
    if (dph->pdmIn->dmFields & DM_ORIENTATION) dph->pdmOut->dmOrientation = dph->pdmIn->dmOrientation;
    if (dph->pdmIn->dmFields & DM_COPIES) dph->pdmOut->dmCopies = dph->pdmIn->dmCopies;
    DWORD merges = 1;
    std::memcpy(reinterpret_cast<BYTE*>(dph->pdmOut) + sizeof(DEVMODEW) + 4, &merges, 4);
  }
  Report("DocumentProperties", dph->pszPrinterName, static_cast<long>(dph->fMode));
  return IDOK;
}

VX_EXPORT BOOL WINAPI DrvConvertDevMode(LPWSTR name, PDEVMODEW in, PDEVMODEW out, PLONG needed, DWORD mode) {
  if (!needed || mode != CDM_DRIVER_DEFAULT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!out || *needed < kTotal) {
    *needed = kTotal;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  Defaults(out, name);
  *needed = kTotal;
  return TRUE;
}

VX_EXPORT DWORD WINAPI DrvDeviceCapabilities(HANDLE printer, PWSTR device, WORD cap, void* out, PDEVMODEW dm) {
  Report("DeviceCapabilities", device, cap);
  switch (cap) {
    case DC_COPIES: return 99;
    case DC_SIZE: return dm ? dm->dmSize : sizeof(DEVMODEW);
    case DC_PAPERS:
      if (out) {
        const WORD papers[] = {1, 9};
        std::memcpy(out, papers, sizeof papers);
      }
      return 2;
    case DC_DUPLEX: {
      // The printer this handle stands for answers through the spooler while the call is in the DLL.
      DWORD type = 0, value = 0, need = 0;
      if (GetPrinterDataW(printer, const_cast<LPWSTR>(u"Duplex"), &type, reinterpret_cast<LPBYTE>(&value),
                          sizeof value, &need) != ERROR_SUCCESS)
        return 0;
      return value;
    }
    default: return GDI_ERROR;
  }
}

VX_EXPORT BOOL WINAPI DrvPrinterEvent(LPWSTR name, INT event, DWORD flags, LPARAM lParam) {
  Report("PrinterEvent", name, event);
  if (event != PRINTER_EVENT_INITIALIZE) return TRUE;
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(name, &h, &defaults)) return FALSE;
  DWORD one = 1;
  DWORD rc = SetPrinterDataW(h, const_cast<LPWSTR>(u"Initialized"), REG_DWORD, reinterpret_cast<LPBYTE>(&one),
                             sizeof one);
  ClosePrinter(h);
  return rc == ERROR_SUCCESS;
}

VX_EXPORT BOOL WINAPI DrvDriverEvent(DWORD event, DWORD level, LPBYTE info, LPARAM lParam) {
  LPCWSTR name = level == 3 && info ? reinterpret_cast<DRIVER_INFO_3W*>(info)->pName : nullptr;
  Report("DriverEvent", name, static_cast<long>(event));
  return FALSE;
}

VX_EXPORT INT WINAPI DrvDocumentEvent(HANDLE printer, HDC hdc, INT event, ULONG cbIn, PVOID in, ULONG cbOut,
                                      PVOID out) {
  long job = 0;
  if (event == DOCUMENTEVENT_STARTDOCPOST && in && cbIn >= sizeof(DWORD)) job = static_cast<long>(*static_cast<DWORD*>(in));
  Report("DocumentEvent", nullptr, event * 1000 + job);
  return event == DOCUMENTEVENT_ENDPAGE ? DOCUMENTEVENT_UNSUPPORTED : DOCUMENTEVENT_SUCCESS;
}

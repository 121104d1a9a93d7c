// Calls that reach the printer's interface DLL (the driver's configuration file): document
// properties, capabilities, and the printer, driver and document events. The DLL is loaded for
// each call and freed after it; no lock of the spooler is held while it runs, since it calls back.
#include <cstring>
#include <vector>

#include "plat/text.h"
#include "platform/spooler/spooler_internal.h"
#include "win/compstui.h"
#include "win/kernel.h"

namespace plat::spool {
namespace {

// A loaded interface DLL for the length of one call.
class InterfaceDll {
 public:
  explicit InterfaceDll(const std::u16string& path) : module_(LoadLibraryW(path.c_str())) {}
  ~InterfaceDll() {
    if (module_) {
      DWORD lastError = GetLastError();
      FreeLibrary(module_);
      SetLastError(lastError);
    }
  }
  InterfaceDll(const InterfaceDll&) = delete;
  InterfaceDll& operator=(const InterfaceDll&) = delete;
  explicit operator bool() const { return module_ != nullptr; }
  template <class F>
  F Get(const char* name) const {
    return module_ ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
  }

 private:
  HMODULE module_;
};

std::optional<std::u16string> ConfigFileOf(std::int64_t printer) {
  std::optional<std::u16string> path;
  if (!Transact(false, [&](Db& db) -> DWORD {
        auto p = ReadPrinter(db, printer);
        if (!p) return ERROR_PRINTER_DELETED;
        auto d = ReadDriver(db, p->driver, kEnvironment);
        if (!d) return ERROR_UNKNOWN_PRINTER_DRIVER;
        path = DriverFilePath(u"x64", d->config);
        return ERROR_SUCCESS;
      }))
    return std::nullopt;
  return path;
}

// The spooler's own group of the common property sheet: it adds the driver's sheet function as a
// group of its own and keeps the result the driver sets.
struct SheetCall {
  PFNPROPSHEETUI driver = nullptr;
  void* header = nullptr;  // the DOCUMENTPROPERTYHEADER or DEVICEPROPERTYHEADER the driver gets
};

LONG CALLBACK SpoolerSheet(PPROPSHEETUI_INFO info, LPARAM lParam) {
  auto* call = reinterpret_cast<SheetCall*>(info->lParamInit);
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
      info->Result = CPSUI_CANCEL;
      return info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW,
                                   reinterpret_cast<LPARAM>(call->driver), reinterpret_cast<LPARAM>(call->header)) > 0
                 ? 1
                 : -1;
    case PROPSHEETUI_REASON_SET_RESULT:
      info->Result = static_cast<ULONG_PTR>(reinterpret_cast<SETRESULT_INFO*>(lParam)->Result);
      return 1;
    case PROPSHEETUI_REASON_DESTROY: return 1;
    default: return -1;  // the driver gives the sheet its title
  }
}

// Runs the driver's sheet; CPSUI_OK when the user saved changes or the driver set that result.
LONG RunDriverSheet(HWND owner, PFNPROPSHEETUI driver, void* header) {
  SheetCall call{driver, header};
  DWORD result = CPSUI_CANCEL;
  LONG shown = CommonPropertySheetUIW(owner, SpoolerSheet, reinterpret_cast<LPARAM>(&call), &result);
  if (shown < 0) return shown;
  return shown == CPSUI_OK || result == CPSUI_OK ? CPSUI_OK : CPSUI_CANCEL;
}

}  // namespace

std::optional<std::u16string> InterfaceDllOf(HANDLE printer) {
  auto h = GetPrinterHandle(printer, 0);
  if (!h) return std::nullopt;
  return ConfigFileOf(h->printer);
}

std::optional<std::u16string> InterfaceDllOfPrinter(std::u16string_view printerName) {
  std::optional<std::int64_t> id;
  if (!Transact(false, [&](Db& db) -> DWORD {
        id = FindPrinter(db, printerName);
        return id ? ERROR_SUCCESS : ERROR_INVALID_PRINTER_NAME;
      }))
    return std::nullopt;
  return ConfigFileOf(*id);
}

void SendPrinterEvent(std::u16string_view printerName, INT event, DWORD flags) {
  DWORD lastError = GetLastError();
  if (auto path = InterfaceDllOfPrinter(printerName)) {
    InterfaceDll dll(*path);
    if (auto fn = dll.Get<PFN_DrvPrinterEvent>("DrvPrinterEvent")) {
      std::u16string name(printerName);
      fn(name.data(), event, flags, 0);
    }
  }
  SetLastError(lastError);
}

void SendDriverEvent(const std::u16string& configDll, DWORD event, DRIVER_INFO_3W* info) {
  DWORD lastError = GetLastError();
  InterfaceDll dll(configDll);
  if (auto fn = dll.Get<PFN_DrvDriverEvent>("DrvDriverEvent"))
    fn(event, info ? 3 : 0, reinterpret_cast<LPBYTE>(info), 0);
  SetLastError(lastError);
}

std::string DriverDefaultDevmode(std::u16string_view printerName) {
  DWORD lastError = GetLastError();
  std::string out;
  if (auto path = InterfaceDllOfPrinter(printerName)) {
    InterfaceDll dll(*path);
    if (auto fn = dll.Get<PFN_DrvConvertDevMode>("DrvConvertDevMode")) {
      std::u16string name(printerName);
      LONG need = 0;
      fn(name.data(), nullptr, nullptr, &need, CDM_DRIVER_DEFAULT);
      if (need >= 68 && need <= 65536) {
        std::vector<BYTE> buffer(static_cast<std::size_t>(need));
        LONG size = need;
        if (fn(name.data(), nullptr, reinterpret_cast<PDEVMODEW>(buffer.data()), &size, CDM_DRIVER_DEFAULT)) {
          std::size_t actual = DevmodeSize(reinterpret_cast<PDEVMODEW>(buffer.data()));
          if (actual >= 68 && actual <= buffer.size()) out.assign(reinterpret_cast<char*>(buffer.data()), actual);
        }
      }
    }
  }
  SetLastError(lastError);
  return out;
}

}  // namespace plat::spool

using namespace plat::spool;

extern "C" {

LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                PDEVMODEW pDevModeInput, DWORD fMode) {
  HANDLE own = nullptr;
  if (!hPrinter) {
    if (!pDeviceName || !OpenPrinterW(pDeviceName, &own, nullptr)) {
      if (!pDeviceName) SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    hPrinter = own;
  }
  LONG result = -1;
  auto h = GetPrinterHandle(hPrinter, 0);
  auto path = h ? InterfaceDllOf(hPrinter) : std::nullopt;
  if (path) {
    InterfaceDll dll(*path);
    auto fn = dll.Get<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
    if (!dll) {
      // LoadLibrary's error stands.
    } else if (!fn) {
      SetLastError(ERROR_PROC_NOT_FOUND);
    } else {
      std::u16string name = h->name;
      DOCUMENTPROPERTYHEADER dph{};
      dph.cbSize = sizeof(dph);
      dph.hPrinter = hPrinter;
      dph.pszPrinterName = name.data();
      // First the size, which also bounds what the driver may write.
      LONG size = fn(nullptr, reinterpret_cast<LPARAM>(&dph));
      if (fMode == 0 || size <= 0) {
        result = size;
      } else if ((fMode & DM_IN_PROMPT) && (fMode & DM_OUT_BUFFER) && !pDevModeOutput) {
        SetLastError(ERROR_INVALID_PARAMETER);
      } else if (fMode & DM_IN_PROMPT) {
        // The user edits the settings in the driver's sheet; its apply hands them back.
        dph.pdmIn = (fMode & DM_IN_BUFFER) ? pDevModeInput : nullptr;
        dph.pdmOut = (fMode & DM_OUT_BUFFER) ? pDevModeOutput : nullptr;
        dph.cbOut = static_cast<DWORD>(size);
        dph.fMode = fMode;
        LONG shown = RunDriverSheet(hWnd, reinterpret_cast<PFNPROPSHEETUI>(fn), &dph);
        if (shown >= 0) result = shown == CPSUI_OK ? IDOK : IDCANCEL;
      } else if (!(fMode & DM_OUT_BUFFER)) {
        result = IDOK;  // nothing to hand back
      } else if (!pDevModeOutput) {
        SetLastError(ERROR_INVALID_PARAMETER);
      } else {
        dph.pdmIn = (fMode & DM_IN_BUFFER) ? pDevModeInput : nullptr;
        dph.pdmOut = pDevModeOutput;
        dph.cbOut = static_cast<DWORD>(size);
        dph.fMode = fMode;
        result = fn(nullptr, reinterpret_cast<LPARAM>(&dph));
      }
    }
  }
  if (own) {
    DWORD lastError = GetLastError();
    ClosePrinter(own);
    SetLastError(lastError);
  }
  return result;
}

LONG WINAPI AdvancedDocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                        PDEVMODEW pDevModeInput) {
  LONG r = DocumentPropertiesW(hWnd, hPrinter, pDeviceName, pDevModeOutput, pDevModeInput,
                               DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
  return r > 0 ? 1 : 0;
}

BOOL WINAPI PrinterPropertiesW(HWND hWnd, HANDLE hPrinter) {
  auto h = GetPrinterHandle(hPrinter, 0);
  if (!h) return FALSE;
  auto path = InterfaceDllOf(hPrinter);
  if (!path) return FALSE;
  InterfaceDll dll(*path);
  if (!dll) return FALSE;
  auto fn = dll.Get<PFN_DrvDevicePropertySheets>("DrvDevicePropertySheets");
  if (!fn) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  std::u16string name = h->name;
  DEVICEPROPERTYHEADER dph{};
  dph.cbSize = sizeof(dph);
  // A user who may not change the printer sees its pages read-only.
  dph.Flags = (h->access & PRINTER_ACCESS_ADMINISTER) ? 0 : DPS_NOPERMISSION;
  dph.hPrinter = hPrinter;
  dph.pszPrinterName = name.data();
  return RunDriverSheet(hWnd, reinterpret_cast<PFNPROPSHEETUI>(fn), &dph) >= 0 ? TRUE : FALSE;
}

int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR pPort, WORD fwCapability, LPWSTR pOutput,
                               const DEVMODEW* pDevMode) {
  if (!pDevice) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::u16string device(pDevice);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(device.data(), &printer, nullptr)) return -1;
  int result = -1;
  if (auto path = InterfaceDllOf(printer)) {
    InterfaceDll dll(*path);
    auto fn = dll.Get<PFN_DrvDeviceCapabilities>("DrvDeviceCapabilities");
    if (dll && !fn) SetLastError(ERROR_PROC_NOT_FOUND);
    if (fn) {
      // The driver may not change the caller's DEVMODE.
      std::vector<BYTE> copy;
      if (pDevMode && DevmodeSize(pDevMode) >= 68 && DevmodeSize(pDevMode) <= 65536)
        copy.assign(reinterpret_cast<const BYTE*>(pDevMode), reinterpret_cast<const BYTE*>(pDevMode) + DevmodeSize(pDevMode));
      DWORD answer = fn(printer, device.data(), fwCapability, pOutput,
                        copy.empty() ? nullptr : reinterpret_cast<PDEVMODEW>(copy.data()));
      result = static_cast<int>(answer);
    }
  }
  DWORD lastError = GetLastError();
  ClosePrinter(printer);
  SetLastError(lastError);
  return result;
}

HANDLE WINAPI RevertToPrinterSelf() {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE | TOKEN_QUERY | TOKEN_DUPLICATE, TRUE, &token))
    return nullptr;
  if (!RevertToSelf()) {
    CloseHandle(token);
    return nullptr;
  }
  return token;
}

BOOL WINAPI ImpersonatePrinterClient(HANDLE hToken) {
  if (!hToken) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  BOOL ok = ImpersonateLoggedOnUser(hToken);
  DWORD lastError = GetLastError();
  CloseHandle(hToken);
  SetLastError(lastError);
  return ok;
}

INT WINAPI DocumentEvent(HANDLE hPrinter, HDC hdc, INT iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut, PVOID pvOut) {
  auto path = InterfaceDllOf(hPrinter);
  if (!path) return DOCUMENTEVENT_FAILURE;
  InterfaceDll dll(*path);
  auto fn = dll.Get<PFN_DrvDocumentEvent>("DrvDocumentEvent");
  if (!fn) return DOCUMENTEVENT_UNSUPPORTED;
  return fn(hPrinter, hdc, iEsc, cbIn, pvIn, cbOut, pvOut);
}

}  // extern "C"

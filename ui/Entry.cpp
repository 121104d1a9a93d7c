#include "ui/Entry.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <new>

#include "ui/DevmodeDefaults.h"
#include "ui/DllModule.h"
#include "ui/PaperTables.h"
#include "ui/PrinterData.h"
#include "ui/SheetContext.h"
#include "win/kernel.h"
#include "win/setupapi.h"
#include "win/shell.h"
#include "win/user.h"

namespace {

constexpr LONG kConvert351Bytes = 192 + 112;
constexpr UINT kForeignSettingsString = 207;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

HANDLE OpenForDriver(LPWSTR name) {
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  return OpenPrinterW(name, &printer, &defaults) ? printer : nullptr;
}

// The driver name of an open printer into out (256 characters).
bool PrinterDriverName(HANDLE printer, LPWSTR out) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[needed]);
  if (!buffer || !GetPrinterDriverW(printer, nullptr, 2, buffer.get(), needed, &needed)) return false;
  const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.get());
  if (!info->pName) return false;
  lstrcpynW(out, info->pName, 256);
  return true;
}

// The defaults of a new printer: the working DEVMODE of a context without caller DEVMODE becomes
// the user's stored copy and the printer's global DEVMODE.
BOOL StorePrinterDefaults(LPWSTR printerName) {
  HANDLE printer = OpenForDriver(printerName);
  if (!printer) return FALSE;
  if (SheetContext* context = CreateSheetContext(printer, nullptr, 0)) {
    SavePrinterDataBlob(printer, &context->Devmode, DRIVER_DEVMODE_SIZE, kPrinterDataUserDevmode);
    DWORD needed = 0;
    GetPrinterW(printer, 8, nullptr, 0, &needed);
    std::unique_ptr<BYTE[]> buffer(needed >= sizeof(PRINTER_INFO_8W) ? new (std::nothrow) BYTE[needed] : nullptr);
    if (buffer && GetPrinterW(printer, 8, buffer.get(), needed, &needed)) {
      auto* info = reinterpret_cast<PRINTER_INFO_8W*>(buffer.get());
      info->pDevMode = &context->Devmode.Public;
      SetPrinterW(printer, 8, buffer.get(), 0);
    }
    ReleaseSheetContext(context);
  }
  ClosePrinter(printer);
  return TRUE;
}

constexpr const WCHAR* kUsbHardwareId = u"USBPRINT\\VarnexV7200_series36E2";
constexpr const WCHAR* kDuplexProgram = u"vx7200DuplexDlg.exe";

}  // namespace

BOOL MarkUsbDevicesForReinstall(LPCWSTR hardwareId) {
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PRINTER, hardwareId, nullptr, DIGCF_ALLCLASSES);
  if (set == INVALID_HANDLE_VALUE) return FALSE;
  BOOL marked = TRUE;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  DWORD index = 0;
  for (; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    DWORD needed = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, nullptr, nullptr, 0, &needed);
    std::unique_ptr<BYTE[]> value(needed ? new (std::nothrow) BYTE[needed]() : nullptr);
    if (!value || needed < sizeof(DWORD) ||
        !SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, nullptr, value.get(), needed, nullptr)) {
      marked = FALSE;
      break;
    }
    DWORD flags;
    std::memcpy(&flags, value.get(), sizeof flags);
    flags |= CONFIGFLAG_REINSTALL;
    std::memcpy(value.get(), &flags, sizeof flags);
    if (!SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, value.get(), needed)) {
      marked = FALSE;
      break;
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return marked && index > 0;
}

void StartDuplexProgram(LPCWSTR fileName, LPCWSTR parameters) {
  WCHAR path[MAX_PATH] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(path), sizeof path, &needed)) return;
  StringCchCatW(path, MAX_PATH, u"\\3\\");
  StringCchCatW(path, MAX_PATH, fileName);
  ShellExecuteW(nullptr, nullptr, path, parameters, nullptr, SW_SHOWNORMAL);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DllModuleHandle = instance;
  } else if (reason == DLL_PROCESS_DETACH && ProcessLanguageLibrary) {
    FreeLibrary(ProcessLanguageLibrary);
    ProcessLanguageLibrary = nullptr;
  }
  return TRUE;
}

HRESULT WINAPI DllCanUnloadNow() { return S_OK; }

BOOL WINAPI DrvConvertDevMode(LPWSTR printerName, PDEVMODEW in, PDEVMODEW out, PLONG bytesNeeded, DWORD mode) {
  if (!bytesNeeded) return Fail(ERROR_INVALID_PARAMETER);
  switch (mode) {
    case CDM_CONVERT: {
      // *bytesNeeded is what the output buffer holds; nothing is written past it.
      if (!out || *bytesNeeded < static_cast<LONG>(kDevmodeHeaderBytes) ||
          *bytesNeeded < static_cast<LONG>(DevmodeClaimedBytes(out)))
        return Fail(ERROR_INVALID_PARAMETER);
      if (ConvertDevmode(out, static_cast<size_t>(*bytesNeeded), in, DevmodeClaimedBytes(in)) == 0)
        return Fail(ERROR_INVALID_PARAMETER);
      *bytesNeeded = static_cast<LONG>(DevmodeClaimedBytes(out));
      return TRUE;
    }
    case CDM_CONVERT351: {
      if (!out || *bytesNeeded < kConvert351Bytes) {
        *bytesNeeded = kConvert351Bytes;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
      }
      out->dmSpecVersion = 0x320;
      out->dmSize = 192;
      out->dmDriverVersion = 0x350;
      out->dmDriverExtra = 112;
      if (ConvertDevmode(out, kConvert351Bytes, in, DevmodeClaimedBytes(in)) == 0) return Fail(ERROR_INVALID_PARAMETER);
      *bytesNeeded = kConvert351Bytes;
      return TRUE;
    }
    case CDM_DRIVER_DEFAULT: {
      if (!out || *bytesNeeded < static_cast<LONG>(DRIVER_DEVMODE_SIZE)) {
        *bytesNeeded = DRIVER_DEVMODE_SIZE;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
      }
      *bytesNeeded = DRIVER_DEVMODE_SIZE;
      HANDLE printer = OpenForDriver(printerName);
      if (!printer) return FALSE;
      WCHAR driver[256];
      bool named = PrinterDriverName(printer, driver);
      DWORD error = GetLastError();
      if (named) BuildDefaultDevmode(reinterpret_cast<DriverDevmode*>(out), driver);
      ClosePrinter(printer);
      if (!named) return Fail(error);
      return TRUE;
    }
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
}

BOOL WINAPI DevQueryPrintEx(PDEVQUERYPRINT_INFO info) {
  if (!info || info->Level < 1) return FALSE;
  if (!info->pDevMode) return TRUE;
  std::unique_ptr<DriverDevmode> working(new (std::nothrow) DriverDevmode);
  if (!working) return TRUE;
  WCHAR device[CCHDEVICENAME];
  lstrcpynW(device, info->pDevMode->dmDeviceName, CCHDEVICENAME);
  if (BuildDefaultDevmode(working.get(), device) &&
      MergeDevmode(working.get(), info->pDevMode, DevmodeClaimedBytes(info->pDevMode)))
    return TRUE;
  WCHAR text[1024] = {};
  int length = ProcessLanguageLibrary ? LoadStringW(ProcessLanguageLibrary, kForeignSettingsString, text, 1024) : 0;
  if (length < 0) length = 0;
  // The message is cut to the caller's buffer, terminator included.
  if (info->pszErrorStr && info->cchErrorStr > 0) lstrcpynW(info->pszErrorStr, text, static_cast<int>(info->cchErrorStr));
  info->cchNeeded = static_cast<DWORD>(length) + 1;
  return FALSE;
}

BOOL WINAPI DrvDriverEvent(DWORD, DWORD, LPBYTE, LPARAM) { return FALSE; }

BOOL WINAPI DrvUpgradePrinter(DWORD level, LPBYTE upgradeInfo) {
  if (level != 1 || !upgradeInfo) return Fail(ERROR_INVALID_PARAMETER);
  const auto* info = reinterpret_cast<const DRIVER_UPGRADE_INFO_1W*>(upgradeInfo);
  HANDLE printer = OpenForDriver(info->pPrinterName);
  if (!printer) return Fail(ERROR_INVALID_PARAMETER);
  BOOL upgraded = UpgradePrinterData(printer);
  DWORD error = GetLastError();
  ClosePrinter(printer);
  SetLastError(error);
  return upgraded;
}

HRESULT WINAPI MxdcGetPDEVAdjustment(HANDLE, DWORD devmodeBytes, PDEVMODEW devmode, PVOID,
                                     PrintPropertiesCollection* adjustments) {
  HRESULT answer = E_NOTIMPL;
  if (!adjustments || !adjustments->propertiesCollection || adjustments->numberOfProperties == 0) return answer;
  // Only a DEVMODE that really holds the paper and quality fields counts as given.
  const DEVMODEW* dm = devmode && devmodeBytes >= offsetof(DEVMODEW, dmPrintQuality) + sizeof(SHORT) ? devmode : nullptr;
  for (ULONG i = 0; i < adjustments->numberOfProperties; ++i) {
    PrintNamedProperty& entry = adjustments->propertiesCollection[i];
    if (!entry.propertyName) continue;
    std::u16string_view name(entry.propertyName);
    PrintPropertyValue& value = entry.propertyValue;
    if (name == u"MxdcImageableArea") {
      if (value.ePropertyType != kPropertyTypeBuffer || value.value.propertyBlob.cbBuf != 16 ||
          !value.value.propertyBlob.pBuf || !dm)
        return answer;
      const LONG id = dm->dmPaperSize;
      const bool withPrivate = dm->dmDriverExtra == PRIVATE_DEVMODE_SIZE &&
                               static_cast<size_t>(dm->dmSize) + PRIVATE_DEVMODE_SIZE <= devmodeBytes;
      PaperSizeRecord size{};
      if (FindPaperRow(id)) {
        LookupPaperPixels(nullptr, id, dm->dmOrientation, &size);
      } else if (id >= CUSTOM_PAPER_FIRST_ID && id <= kLastCustomPaperId && withPrivate) {
        LookupPaperPixels(reinterpret_cast<const PrivateDevmode*>(reinterpret_cast<const BYTE*>(dm) + dm->dmSize), id,
                          dm->dmOrientation, &size);
      } else if (IsMetricLocale()) {
        size.Width = 4960;
        size.Height = 7015;
      } else {
        size.Width = 5100;
        size.Height = 6600;
      }
      // Micrometres: a 4 mm margin on each side.
      const LONG area[4] = {4000, 4000, (PixelsToTenthMm(size.Width) - 40) * 100,
                            (PixelsToTenthMm(size.Height) - 40) * 100};
      std::memcpy(value.value.propertyBlob.pBuf, area, sizeof area);
      answer = S_OK;
    } else if (name == u"MxdcImageCompressionType") {
      if (value.ePropertyType != kPropertyTypeInt32) return answer;
      value.value.propertyInt32 = 0;
      answer = S_OK;
    } else if (name == u"MxdcDotsPerInch") {
      if (value.ePropertyType != kPropertyTypeInt32) return answer;
      if (dm && dm->dmPrintQuality <= 0) {
        value.value.propertyInt32 = 600;
        answer = S_OK;
      }
    }
  }
  return answer;
}

BOOL WINAPI DrvPrinterEvent(LPWSTR printerName, INT event, DWORD, LPARAM) {
  switch (event) {
    case PRINTER_EVENT_INITIALIZE:
      return StorePrinterDefaults(printerName);
    case PRINTER_EVENT_CACHE_REFRESH: {
      HMODULE spooler = LoadLibraryW(u"spoolss.dll");
      if (!spooler) return FALSE;
      auto revert = reinterpret_cast<HANDLE(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(spooler, "RevertToPrinterSelf")));
      auto impersonate = reinterpret_cast<BOOL(WINAPI*)(HANDLE)>(
          reinterpret_cast<void*>(GetProcAddress(spooler, "ImpersonatePrinterClient")));
      if (!revert || !impersonate) {
        FreeLibrary(spooler);
        return FALSE;
      }
      HANDLE client = revert();
      BOOL stored = StorePrinterDefaults(printerName);
      if (client) impersonate(client);
      FreeLibrary(spooler);
      return stored;
    }
    case PRINTER_EVENT_DELETE:
      MarkUsbDevicesForReinstall(kUsbHardwareId);
      return TRUE;
    default:
      return TRUE;
  }
}

INT WINAPI DrvDocumentEvent(HANDLE printer, HDC, INT event, ULONG inBytes, PVOID in, ULONG, PVOID) {
  switch (event) {
    case DOCUMENTEVENT_CREATEDCPRE:
    case DOCUMENTEVENT_STARTDOC:
    case DOCUMENTEVENT_STARTPAGE:
    case DOCUMENTEVENT_DELETEDC:
    case DOCUMENTEVENT_ENDDOCPOST:
      return DOCUMENTEVENT_SUCCESS;
    case DOCUMENTEVENT_STARTDOCPOST: {
      // The job id comes as the input; without one there is no job to look at.
      if (!in || inBytes < sizeof(DWORD)) return DOCUMENTEVENT_SUCCESS;
      DWORD jobId;
      std::memcpy(&jobId, in, sizeof jobId);
      DWORD needed = 0;
      GetJobW(printer, jobId, 2, nullptr, 0, &needed);
      if (needed < sizeof(JOB_INFO_2W)) return DOCUMENTEVENT_SUCCESS;
      BYTE* buffer = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, needed));
      if (!buffer) return DOCUMENTEVENT_SUCCESS;
      if (GetJobW(printer, jobId, 2, buffer, needed, &needed)) {
        const auto* job = reinterpret_cast<const JOB_INFO_2W*>(buffer);
        const DEVMODEW* dm = job->pDevMode;
        if (dm && DevmodeClaimedBytes(dm) >= DRIVER_DEVMODE_SIZE && dm->dmDuplex != DMDUP_SIMPLEX)
          StartDuplexProgram(kDuplexProgram, job->pDriverName);
      }
      HeapFree(GetProcessHeap(), 0, buffer);
      return DOCUMENTEVENT_SUCCESS;
    }
    default:
      return DOCUMENTEVENT_UNSUPPORTED;
  }
}

LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  return DocumentPropertySheets(info, lParam);
}

LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  return DevicePropertySheets(info, lParam);
}

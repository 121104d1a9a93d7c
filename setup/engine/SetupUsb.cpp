#include "setup/engine/SetupUsb.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "setup/engine/SetupText.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/setupapi.h"
#include "win/spooler.h"

namespace {

char16_t FoldAsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool StartsWithFolded(std::u16string_view text, std::u16string_view start) {
  if (start.size() > text.size()) return false;
  for (size_t i = 0; i < start.size(); ++i)
    if (FoldAsciiUpper(text[i]) != FoldAsciiUpper(start[i])) return false;
  return true;
}

}  // namespace

std::vector<UsbInfoEntry> BuildUsbModelTable() {
  std::vector<UsbInfoEntry> table;
  ConfigRowList rows;
  if (!SetupConfigDocument.first_child() || !QueryConfigRows(u"/SERTUP_INFO/USB/USB_Info", "ID", rows)) return table;
  for (const ConfigRow& row : rows) {
    if (table.size() == kUsbTableEntries) break;
    UsbInfoEntry entry{};
    CopyCut(row.text, entry.id, 130);
    CopyCut(row.value, entry.model, 130);
    table.push_back(entry);
  }
  return table;
}

BOOL FindUsbInfoValue(LPCWSTR instanceId, LPWSTR model) {
  if (!instanceId) return FALSE;
  BOOL found = FALSE;
  for (const UsbInfoEntry& entry : BuildUsbModelTable()) {
    // An empty row is a prefix of every id: it names no device.
    if (entry.id[0] == 0) continue;
    if (StartsWithFolded(instanceId, entry.id)) {
      CopyCut(entry.model, model, 260);
      found = TRUE;
    }
  }
  return found;
}

BOOL IsUsbOnlyModel(LPCWSTR modelName, const std::vector<ModelRecord>& models) {
  if (!modelName) return FALSE;
  std::u16string_view name = modelName;
  for (const ModelRecord& record : models)
    if (name == record.name && std::u16string_view(record.type) == u"1") return TRUE;
  return FALSE;
}

int FindUsbPrinterOfDriver(LPWSTR printerName, LPCWSTR driverName) {
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  if (needed == 0) return 1;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return 1;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  std::u16string_view driver = driverName ? driverName : u"";
  for (DWORD i = 0; i < count; ++i) {
    const PRINTER_INFO_2W& p = printers[i];
    if (!p.pDriverName || !p.pPortName || !p.pPrinterName) continue;
    if (driver != p.pDriverName) continue;
    if (std::u16string_view(p.pPortName).find(u"USB") == std::u16string_view::npos) continue;
    CopyCut(p.pPrinterName, printerName, 512);
    OutputDebugStringW(p.pPortName);
    OutputDebugStringW((u"USB printer " + std::u16string(p.pPrinterName) + u" on " + p.pPortName).c_str());
    break;
  }
  return 1;
}

void FormatUsbPortName(DWORD portNumber, LPWSTR port) {
  char text[32];
  std::snprintf(text, sizeof text, "USB%03u", static_cast<unsigned>(portNumber));
  std::u16string wide(text, text + std::char_traits<char>::length(text));
  CopyCut(wide, port, 256);
}

BOOL IsFaxInterfaceId(LPCWSTR instanceId) {
  return instanceId && std::u16string_view(instanceId).find(u"&MI_02") != std::u16string_view::npos;
}

BOOL IsDot4DevicePath(LPCWSTR devicePath) {
  return devicePath && std::u16string_view(devicePath).find(u"#dot4#") != std::u16string_view::npos;
}

void AddUsbDeviceRow(LPCWSTR instanceId, LPCWSTR devicePath, LPCWSTR model, UsbDeviceRowList& rows,
                     FaxPortRowList& faxRows) {
  UsbDeviceRow row{};
  FaxPortRow fax{};
  CopyCut(model ? model : u"", row.model, 260);
  WCHAR pathText[260];
  CopyCut(devicePath ? devicePath : u"", pathText, 260);
  std::u16string keyText = pathText;
  for (char16_t& c : keyText)
    if (c == u'\\') c = u'#';
  WCHAR keyPath[1024];
  CopyCut(u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" + std::u16string(kUsbPrintInterfaceClass) + u"\\" +
              keyText + u"\\#\\Device Parameters",
          keyPath, 1024);
  // Read-only: looking for the port must not leave keys behind for devices that have none.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    if (!IsDot4DevicePath(pathText)) {
      DWORD number = 0, type = 0, size = sizeof number;
      if (RegQueryValueExW(key, u"Port Number", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) ==
              ERROR_SUCCESS &&
          type == REG_DWORD && size == sizeof number) {
        FormatUsbPortName(number, row.port);
        OutputDebugStringW(instanceId ? instanceId : u"");
        // A composite device's fax function prints through the same port.
        if (IsFaxInterfaceId(instanceId)) {
          CopyCut(row.port, fax.port, 256);
          CopyCut(row.model, fax.model, 260);
          faxRows.push_back(fax);
          OutputDebugStringW(fax.port);
        }
      }
    }
    RegCloseKey(key);
  }
  rows.push_back(row);
}

void EnumUsbPrinterPorts(UsbDeviceRowList& rows, FaxPortRowList& faxRows) {
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                      DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return;
  for (DWORD index = 0; index <= 5; ++index) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(set, index, &device)) break;
    WCHAR instanceId[1024] = {};
    if (!SetupDiGetDeviceInstanceIdW(set, &device, instanceId, 1024, nullptr)) continue;
    WCHAR model[260] = {};
    if (!FindUsbInfoValue(instanceId, model)) continue;

    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!SetupDiEnumDeviceInterfaces(set, &device, &GUID_DEVINTERFACE_USBPRINT, 0, &iface)) break;
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) break;
    std::vector<BYTE> buffer(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, needed, nullptr, nullptr)) break;
    AddUsbDeviceRow(instanceId, detail->DevicePath, model, rows, faxRows);
  }
  SetupDiDestroyDeviceInfoList(set);
}

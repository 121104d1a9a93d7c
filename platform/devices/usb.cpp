// Plugging simulated USB printers into a machine's device tree.
#include <cstdio>

#include "plat/devices.h"
#include "platform/devices/device_tree.h"
#include "plat/text.h"
#include "win/registry.h"
#include "win/setupapi.h"

namespace plat::devices {
namespace {

// Keeps the low 16 bits and pads to four upper-case digits: 0x7300 gives 7300, 0x1234A gives 234A.
std::u16string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return plat::FromUtf8(text);
}

// Three digits are the minimum, not a limit: 2 gives USB002 and 1000 gives USB1000.
std::u16string PortName(unsigned number) {
  char text[16];
  std::snprintf(text, sizeof text, "USB%03u", number);
  return plat::FromUtf8(text);
}

// The registry wants the terminator counted in the byte size, and a string_view may not have one,
// so the text is copied and ended here. A REG_MULTI_SZ list needs a second null after its last
// entry: AB takes 6 bytes as REG_SZ and 8 as REG_MULTI_SZ.
bool SetText(HKEY key, const char16_t* name, std::u16string_view text, DWORD type = REG_SZ) {
  std::u16string data(text);
  data.push_back(0);
  if (type == REG_MULTI_SZ) data.push_back(0);
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size() * sizeof(char16_t))) == ERROR_SUCCESS;
}

bool SetDword(HKEY key, const char16_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

// Opens the key if it already exists. Returns null on failure; otherwise the caller closes the
// key.
HKEY Create(std::u16string_view path) {
  std::u16string p(path);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, p.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return nullptr;
  return key;
}

// Writes the values of one device under the Enum key, stopping at the first that fails. Plugging
// the same device in again overwrites them all except ConfigFlags, which keeps what is there.
bool WriteInstance(const std::u16string& instanceId, const GUID& classGuid, const char16_t* className,
                   std::u16string_view hardwareId, std::u16string_view description, std::u16string_view port) {
  HKEY key = Create(std::u16string(::devices::kEnumKey) + u"\\" + instanceId);
  if (!key) return false;
  bool ok = SetText(key, u"ClassGUID", ::devices::GuidText(classGuid)) && SetText(key, u"Class", className) &&
            SetText(key, u"HardwareID", hardwareId, REG_MULTI_SZ) && SetText(key, u"DeviceDesc", description) &&
            SetText(key, u"Mfg", u"Varnex") && SetText(key, ::devices::kUsbPortValue, port);
  // A device plugged in for the first time has no configuration flags yet.
  DWORD type = 0, bytes = 0;
  if (ok && RegQueryValueExW(key, u"ConfigFlags", nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
    ok = SetDword(key, u"ConfigFlags", 0);
  RegCloseKey(key);
  return ok;
}

std::u16string InterfaceKeyPath(const UsbPrinter& printer) {
  std::u16string keyName = UsbInterfacePath(printer);
  for (char16_t& c : keyName)
    if (c == u'\\') c = u'#';
  return std::u16string(::devices::kDeviceClassesKey) + u"\\" + ::devices::GuidText(GUID_DEVINTERFACE_USBPRINT) +
         u"\\" + keyName;
}

}  // namespace

std::u16string UsbInstanceId(const UsbPrinter& printer) {
  return u"USB\\VID_" + Hex4(printer.vendorId) + u"&PID_" + Hex4(printer.productId) + u"\\" + printer.serial;
}

std::u16string PrinterInstanceId(const UsbPrinter& printer) { return printer.printerId + u"\\" + printer.serial; }

// The whole path is lowered, serial and GUID included, so VX0002 appears as vx0002 here but keeps
// its case in the instance ids.
std::u16string UsbInterfacePath(const UsbPrinter& printer) {
  std::u16string path = u"\\\\?\\usb#vid_" + Hex4(printer.vendorId) + u"&pid_" + Hex4(printer.productId) + u"#" +
                        printer.serial + u"#" + ::devices::GuidText(GUID_DEVINTERFACE_USBPRINT);
  for (char16_t& c : path) c = plat::LowerChar(c);
  return path;
}

// Writes the USB device, then its printer child, then the interface with its reference and
// parameters. The first failure returns false, and keys already written stay. Adding the same
// printer again is allowed.
bool AddUsbPrinter(const UsbPrinter& printer) {
  std::u16string port = PortName(printer.portNumber);
  std::u16string usbHardware = u"USB\\VID_" + Hex4(printer.vendorId) + u"&PID_" + Hex4(printer.productId);
  // The USB printing class gives its printer two hardware ids, the one below its own enumerator
  // and the same without it, so that one INF line serves every bus the printer may be on.
  std::u16string printerIds = printer.printerId;
  // USBPRINT\VarnexV7300_series5A11 is followed by a null and VarnexV7300_series5A11, two entries
  // for the REG_MULTI_SZ. An id with no backslash, or with nothing after it, stays single.
  if (std::size_t slash = printerIds.find(u'\\'); slash != std::u16string::npos && slash + 1 < printerIds.size())
    printerIds += u'\0' + printerIds.substr(slash + 1);
  if (!WriteInstance(UsbInstanceId(printer), GUID_DEVCLASS_USB, u"USB", usbHardware, u"USB Printing Support", port) ||
      !WriteInstance(PrinterInstanceId(printer), GUID_DEVCLASS_PRINTER, u"Printer", printerIds, printer.description,
                     port))
    return false;
  std::u16string interfacePath = InterfaceKeyPath(printer);
  HKEY key = Create(interfacePath);
  if (!key) return false;
  bool ok = SetText(key, u"DeviceInstance", UsbInstanceId(printer));
  RegCloseKey(key);
  // A null key stands for either failure, the value before it or the creation itself, so one check
  // covers both.
  HKEY reference = ok ? Create(interfacePath + u"\\#") : nullptr;
  if (!reference) return false;
  ok = SetText(reference, u"SymbolicLink", UsbInterfacePath(printer));
  RegCloseKey(reference);
  HKEY parameters = ok ? Create(interfacePath + u"\\#\\Device Parameters") : nullptr;
  if (!parameters) return false;
  ok = SetDword(parameters, u"Port Number", printer.portNumber) && SetText(parameters, u"Base Name", u"USB") &&
       SetText(parameters, u"Port Description", printer.description);
  RegCloseKey(parameters);
  return ok;
}

// Each removal runs before the results are combined, so a missing key doesn't keep the others from
// being deleted. The result is true only if all three were there, which is not so once the device
// was removed through SetupAPI. The reference and parameters go with the interface key.
bool RemoveUsbPrinter(const UsbPrinter& printer) {
  auto remove = [](const std::u16string& path) {
    return RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str()) == ERROR_SUCCESS;
  };
  bool a = remove(std::u16string(::devices::kEnumKey) + u"\\" + UsbInstanceId(printer));
  bool b = remove(std::u16string(::devices::kEnumKey) + u"\\" + PrinterInstanceId(printer));
  bool c = remove(InterfaceKeyPath(printer));
  return a && b && c;
}

}  // namespace plat::devices

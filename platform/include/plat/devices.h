// Simulated devices of a machine, for tests and tools: what plugging a device in leaves in the
// machine's device tree. The package never calls this; it sees the devices through SetupAPI.
#pragma once

#include <string>

namespace plat::devices {

// A USB printer: the USB device (instance "USB\VID_vvvv&PID_pppp\<serial>", class USB) with the
// USB printing interface, whose "Port Number" n names the port "USBnnn", and its printer child
// (instance "<printerId>\<serial>", class Printer, hardware ids printerId and printerId without its
// "USBPRINT\"; a real printer's id ends in the four hexadecimal digits of its 1284 id's checksum,
// as the default does). The device is present while the printer's data
// socket <root>/usb/USBnnn.sock exists (docs/usb-endpoint.md), that is while a simulated printer
// serves it; otherwise it is an installed device that is unplugged.
struct UsbPrinter {
  unsigned vendorId = 0x2E7A;
  unsigned productId = 0x7200;
  std::u16string serial = u"VX0001";
  unsigned portNumber = 1;                              // USB001
  std::u16string printerId = u"USBPRINT\\VarnexV7200_series36E2";
  std::u16string description = u"Varnex V7200 series";
};

// Writes the device's keys into the machine's registry (creating or replacing them); false when
// the registry cannot be written.
bool AddUsbPrinter(const UsbPrinter& printer);
// Removes both device nodes and the interface; false when they were not there.
bool RemoveUsbPrinter(const UsbPrinter& printer);

// The instance ids and device path AddUsbPrinter makes.
std::u16string UsbInstanceId(const UsbPrinter& printer);
std::u16string PrinterInstanceId(const UsbPrinter& printer);
std::u16string UsbInterfacePath(const UsbPrinter& printer);

}  // namespace plat::devices

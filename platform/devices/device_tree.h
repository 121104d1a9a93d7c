// The machine's device tree as the registry holds it: instance keys under Enum, interface keys
// under DeviceClasses. Read afresh for every device information set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win/base.h"

namespace devices {

inline constexpr const char16_t* kEnumKey = u"SYSTEM\\CurrentControlSet\\Enum";
inline constexpr const char16_t* kDeviceClassesKey = u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";
// Instance value naming the USB port whose data socket makes the device present.
inline constexpr const char16_t* kUsbPortValue = u"VxUsbPort";

struct Interface {
  GUID classGuid{};
  std::u16string path;     // "\\?\usb#vid_...#{guid}"
  std::u16string keyName;  // the path with '\' as '#', the key under the class
};

struct Device {
  std::u16string instanceId;  // "USB\VID_2E7A&PID_7200\VX0001", as stored (its case kept)
  std::optional<GUID> classGuid;
  bool present = false;
  std::vector<Interface> interfaces;
};

std::vector<Device> ReadDevices();

bool ParseGuid(std::u16string_view text, GUID* out);
std::u16string GuidText(const GUID& guid);
bool SameGuid(const GUID& a, const GUID& b);
bool SameText(std::u16string_view a, std::u16string_view b);  // case-insensitive

}  // namespace devices

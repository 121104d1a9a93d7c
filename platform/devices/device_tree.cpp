/*
 * Walks the machine's registry twice and joins the results. The first pass goes from enumerator to
 * device id to instance and makes a Device of each instance key it can open; the second goes
 * through the interface classes and hangs each usable interface on the device whose instance id it
 * names. That order matters, since an interface is attached only to devices already in the list.
 * Key closes its handle on destruction and treats a key that failed to open as one without subkeys
 * or values, so missing branches give fewer results, not errors.
 */
#include "platform/devices/device_tree.h"

#include <filesystem>

#include "plat/machine.h"
#include "plat/text.h"
#include "win/com.h"
#include "win/registry.h"

namespace devices {
namespace {

class Key {
 public:
  Key(HKEY parent, std::u16string_view path) {
    std::u16string p(path);
    if (RegOpenKeyExW(parent, p.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

  std::vector<std::u16string> Subkeys() const {
    std::vector<std::u16string> names;
    // Registry key names have at most 255 characters, so 256 with the terminator is enough. A key
    // that is not open gives an empty list.
    for (DWORD i = 0; key_; ++i) {
      WCHAR name[256];
      DWORD length = 256;
      LSTATUS status = RegEnumKeyExW(key_, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status == ERROR_SUCCESS) names.emplace_back(name, length);
    }
    return names;
  }

  std::optional<std::u16string> Text(LPCWSTR name) const {
    if (!key_) return std::nullopt;
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
      return std::nullopt;
    // A stored string need not end in a null, so there is room for one more unit, and trailing
    // nulls are trimmed afterwards: "AB" stored in 6 bytes gives 3 units, then 2.
    std::u16string text(bytes / 2 + 1, u'\0');
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &bytes) != ERROR_SUCCESS)
      return std::nullopt;
    text.resize(bytes / 2);
    while (!text.empty() && text.back() == 0) text.pop_back();
    return text;
  }

 private:
  HKEY key_ = nullptr;
};

// The error_code overload keeps exists from throwing for a path it cannot check; such a port
// counts as absent.
bool UsbPortPresent(std::u16string_view port) {
  std::error_code error;
  return std::filesystem::exists(plat::MachineRoot() / "usb" / (plat::ToUtf8(port) + ".sock"), error);
}

}  // namespace

bool ParseGuid(std::u16string_view text, GUID* out) {
  std::u16string copy(text);
  return CLSIDFromString(copy.c_str(), out) == S_OK;
}

std::u16string GuidText(const GUID& guid) {
  WCHAR text[40];
  StringFromGUID2(guid, text, 40);
  return text;
}

bool SameGuid(const GUID& a, const GUID& b) { return IsEqualGUID(a, b) != FALSE; }

bool SameText(std::u16string_view a, std::u16string_view b) { return plat::CompareOrdinal(a, b, true) == 0; }

std::vector<Device> ReadDevices() {
  std::vector<Device> devices;
  Key enumKey(HKEY_LOCAL_MACHINE, kEnumKey);
  for (const auto& enumerator : enumKey.Subkeys()) {
    Key enumeratorKey(enumKey.get(), enumerator);
    for (const auto& deviceId : enumeratorKey.Subkeys()) {
      Key deviceKey(enumeratorKey.get(), deviceId);
      for (const auto& instance : deviceKey.Subkeys()) {
        Key instanceKey(deviceKey.get(), instance);
        if (!instanceKey) continue;
        Device device;
        device.instanceId = enumerator + u"\\" + deviceId + u"\\" + instance;
        GUID guid;
        if (auto text = instanceKey.Text(u"ClassGUID"); text && ParseGuid(*text, &guid)) device.classGuid = guid;
        // A port value settles presence by its socket alone, even when a Control subkey exists;
        // other devices are present when they have Control.
        if (auto port = instanceKey.Text(kUsbPortValue))
          device.present = UsbPortPresent(*port);
        else
          device.present = static_cast<bool>(Key(instanceKey.get(), u"Control"));
        devices.push_back(std::move(device));
      }
    }
  }

  Key classes(HKEY_LOCAL_MACHINE, kDeviceClassesKey);
  for (const auto& classText : classes.Subkeys()) {
    GUID classGuid;
    if (!ParseGuid(classText, &classGuid)) continue;
    Key classKey(classes.get(), classText);
    for (const auto& keyName : classKey.Subkeys()) {
      Key interfaceKey(classKey.get(), keyName);
      auto owner = interfaceKey.Text(u"DeviceInstance");
      if (!owner) continue;
      Interface entry{classGuid, {}, keyName};
      if (auto link = Key(interfaceKey.get(), u"#").Text(u"SymbolicLink"))
        entry.path = *link;
      else if (keyName.rfind(u"##?#", 0) == 0)
        entry.path = u"\\\\?\\" + keyName.substr(4);
      else
        continue;
      for (auto& device : devices)
        if (SameText(device.instanceId, *owner)) device.interfaces.push_back(entry);
    }
  }
  return devices;
}

}  // namespace devices

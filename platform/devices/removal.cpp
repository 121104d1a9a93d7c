// Removal from the device side of the machine: devices out of the tree (DIF_REMOVE, newdev's
// uninstall) and OEM INFs out of the INF folder.
#include <cstring>
#include <string>

#include "platform/devices/device_tree.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/setupapi.h"

namespace plat::spool {
bool IsAdministrator();
}

namespace {

// The instance id of a member, through the set's own calls (which also check the handle).
bool MemberId(HDEVINFO set, PSP_DEVINFO_DATA data, std::u16string* id) {
  WCHAR text[512];
  DWORD need = 0;
  if (!SetupDiGetDeviceInstanceIdW(set, data, text, 512, &need)) return false;
  *id = text;
  return true;
}

// Deletes the device's instance key and the keys of its interfaces. False (ERROR_NO_SUCH_DEVINST)
// when the device is no longer in the tree.
bool RemoveFromTree(const std::u16string& instanceId) {
  for (const auto& device : devices::ReadDevices()) {
    if (!devices::SameText(device.instanceId, instanceId)) continue;
    for (const auto& entry : device.interfaces) {
      std::u16string key = std::u16string(devices::kDeviceClassesKey) + u"\\" + devices::GuidText(entry.classGuid) +
                           u"\\" + entry.keyName;
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    }
    std::u16string key = std::u16string(devices::kEnumKey) + u"\\" + device.instanceId;
    LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    if (status != ERROR_SUCCESS) {
      SetLastError(static_cast<DWORD>(status));
      return false;
    }
    // A device key left without instances goes too, as Windows leaves none behind.
    std::u16string parent = key.substr(0, key.rfind(u'\\'));
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, parent.c_str());
    return true;
  }
  SetLastError(ERROR_NO_SUCH_DEVINST);
  return false;
}

std::u16string InfFolder() {
  WCHAR windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  return std::u16string(windows) + u"\\inf";
}

std::u16string ReadText(HKEY key, LPCWSTR name) {
  WCHAR text[512] = {};
  DWORD type = 0, bytes = sizeof(text) - sizeof(WCHAR);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &bytes) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  return text;
}

// Whether a device's driver was installed from the INF: its "Driver" names a key of the class
// tree whose "InfPath" is the INF's file name.
bool InfUsedByDevice(std::u16string_view infName) {
  for (const auto& device : devices::ReadDevices()) {
    HKEY key = nullptr;
    std::u16string path = std::u16string(devices::kEnumKey) + u"\\" + device.instanceId;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    std::u16string driver = ReadText(key, u"Driver");
    RegCloseKey(key);
    if (driver.empty()) continue;
    std::u16string classKey = u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, classKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    std::u16string inf = ReadText(key, u"InfPath");
    RegCloseKey(key);
    if (devices::SameText(inf, infName)) return true;
  }
  return false;
}

// "oem<digits>.inf", without regard to case.
bool IsOemInfName(std::u16string_view name) {
  if (name.size() < 8 || !devices::SameText(name.substr(0, 3), u"oem") ||
      !devices::SameText(name.substr(name.size() - 4), u".inf"))
    return false;
  for (char16_t c : name.substr(3, name.size() - 7))
    if (c < u'0' || c > u'9') return false;
  return true;
}

}  // namespace

extern "C" {

BOOL WINAPI SetupDiGetDeviceInfoListDetailW(HDEVINFO set, PSP_DEVINFO_LIST_DETAIL_DATA_W detail) {
  // An index no set reaches tells a valid handle (no more items) from an unknown one.
  SP_DEVINFO_DATA probe{sizeof(SP_DEVINFO_DATA)};
  if (!SetupDiEnumDeviceInfo(set, 0xFFFFFFFFu, &probe) && GetLastError() == ERROR_INVALID_HANDLE) return FALSE;
  if (!detail || detail->cbSize != sizeof(SP_DEVINFO_LIST_DETAIL_DATA_W)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  detail->ClassGuid = GUID{};
  detail->RemoteMachineHandle = nullptr;
  detail->RemoteMachineName[0] = 0;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI SetupDiRemoveDevice(HDEVINFO set, PSP_DEVINFO_DATA data) {
  std::u16string id;
  if (!MemberId(set, data, &id)) return FALSE;
  if (!plat::spool::IsAdministrator()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!RemoveFromTree(id)) return FALSE;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data) {
  if (function == DIF_REMOVE) return SetupDiRemoveDevice(set, data);
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL WINAPI DiUninstallDevice(HWND, HDEVINFO set, PSP_DEVINFO_DATA data, DWORD flags, PBOOL needReboot) {
  if (flags != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  if (!SetupDiRemoveDevice(set, data)) return FALSE;
  if (needReboot) *needReboot = FALSE;
  return TRUE;
}

CONFIGRET WINAPI CM_Get_Device_ID_ExW(DEVINST devInst, LPWSTR buffer, ULONG length, ULONG flags, HMACHINE machine) {
  if (!buffer) return CR_INVALID_POINTER;
  if (flags != 0) return CR_INVALID_FLAG;
  if (machine) return CR_INVALID_POINTER;
  for (const auto& device : devices::ReadDevices()) {
    DEVINST found = 0;
    if (CM_Locate_DevNodeW(&found, device.instanceId.c_str(), CM_LOCATE_DEVNODE_PHANTOM) != CR_SUCCESS ||
        found != devInst)
      continue;
    size_t n = device.instanceId.size();
    if (length < n) {
      std::memcpy(buffer, device.instanceId.data(), length * sizeof(WCHAR));
      return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, device.instanceId.data(), n * sizeof(WCHAR));
    if (length > n) buffer[n] = 0;
    return CR_SUCCESS;
  }
  return CR_NO_SUCH_DEVNODE;
}

BOOL WINAPI SetupUninstallOEMInfW(LPCWSTR infFileName, DWORD flags, PVOID reserved) {
  if (!infFileName || reserved || (flags & ~SUOI_FORCEDELETE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string_view name(infFileName);
  if (name.find_first_of(u"\\/:") != std::u16string_view::npos || !IsOemInfName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!plat::spool::IsAdministrator()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::u16string path = InfFolder() + u"\\" + std::u16string(name);
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (!(flags & SUOI_FORCEDELETE) && InfUsedByDevice(name)) {
    SetLastError(ERROR_INF_IN_USE_BY_DEVICES);
    return FALSE;
  }
  if (!DeleteFileW(path.c_str())) return FALSE;
  std::u16string pnf = path.substr(0, path.size() - 3) + u"pnf";
  DeleteFileW(pnf.c_str());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // extern "C"

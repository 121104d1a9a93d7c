// Device information sets over the machine's device tree, and the configuration manager's calls.
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/devices/device_tree.h"
#include "win/registry.h"
#include "win/setupapi.h"

namespace plat::spool {
bool IsAdministrator();  // the spooler's rule: the thread's token holds an enabled Administrators
}

namespace {

using devices::Device;

// A snapshot taken by SetupDiGetClassDevsW. Its members are not reordered or removed afterwards,
// so the indexes handed out in Reserved stay good for the life of the set.
struct DeviceSet {
  std::vector<Device> members;
};

// Guards the three tables below. It is not recursive, and SetOf and DevInstOf take it themselves,
// so neither may be called while it is held.
std::mutex g_lock;
// The sets whose handles are open. A handle is the set's address and must be found here before it
// is dereferenced.
std::unordered_set<DeviceSet*> g_sets;
// DEVINST numbers: 1 is the root; a device keeps its number for the life of the process.
std::unordered_map<std::u16string, DEVINST> g_devinst;
// DEVINST n has its id at index n - 1. The empty entry stands for the root, so the first device
// gets 2. Entries are not removed, which keeps the numbers stable.
std::vector<std::u16string> g_devinstIds = {u""};

// Folds ASCII letters only, to make one map key of ids that differ in case.
std::u16string Folded(std::u16string_view text) {
  std::u16string folded(text);
  for (char16_t& c : folded)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return folded;
}

DEVINST DevInstOf(const std::u16string& instanceId) {
  std::lock_guard lock(g_lock);
  // emplace leaves an existing entry alone, so a known id keeps its number and the computed one is
  // dropped. The map and the vector grow under one lock; otherwise two new devices could get the
  // same number.
  auto [it, added] = g_devinst.emplace(Folded(instanceId), static_cast<DEVINST>(g_devinstIds.size() + 1));
  if (added) g_devinstIds.push_back(instanceId);
  return it->second;
}

DeviceSet* SetOf(HDEVINFO handle) {
  std::lock_guard lock(g_lock);
  auto* set = static_cast<DeviceSet*>(handle);
  if (!g_sets.count(set)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return set;
}

// The member a SP_DEVINFO_DATA names, by the index kept in Reserved and checked against DevInst.
const Device* MemberOf(DeviceSet* set, const SP_DEVINFO_DATA* data) {
  if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return nullptr;
  }
  // Reserved holds the index plus one, so a zeroed structure is told from member 0. The wrapped
  // index that 0 gives is rejected before it is used. The DevInst comparison catches data filled
  // from another set, where the same index may be another device.
  size_t index = data->Reserved - 1;
  if (data->Reserved == 0 || index >= set->members.size() ||
      DevInstOf(set->members[index].instanceId) != data->DevInst) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &set->members[index];
}

// Callers check cbSize first; it is not written here. A device without a setup class gets the zero
// GUID.
void FillDevInfo(const Device& device, size_t index, SP_DEVINFO_DATA* data) {
  data->ClassGuid = device.classGuid.value_or(GUID{});
  data->DevInst = DevInstOf(device.instanceId);
  data->Reserved = index + 1;
}

bool Selected(std::u16string_view instanceId, LPCWSTR enumerator) {
  if (!enumerator || !*enumerator) return true;
  std::u16string_view wanted(enumerator);
  // The enumerator must match whole path parts: "USB" selects "USB\A\1" but not "USBSTOR\A\1". A
  // full instance id selects just that device, and a null or empty enumerator selects all.
  if (instanceId.size() < wanted.size() || !devices::SameText(instanceId.substr(0, wanted.size()), wanted))
    return false;
  return instanceId.size() == wanted.size() || instanceId[wanted.size()] == u'\\';
}

// `value` is the name under the device's instance key. `type` is what a write stores; a read
// reports the type found in the registry.
struct PropertyInfo {
  DWORD property;
  const char16_t* value;
  DWORD type;
  bool settable;
};

// A property marked false can be read, but setting it fails with the same error as one that is not
// in the table.
constexpr PropertyInfo kProperties[] = {
    {SPDRP_DEVICEDESC, u"DeviceDesc", REG_SZ, false},
    {SPDRP_HARDWAREID, u"HardwareID", REG_MULTI_SZ, true},
    {SPDRP_COMPATIBLEIDS, u"CompatibleIDs", REG_MULTI_SZ, true},
    {SPDRP_SERVICE, u"Service", REG_SZ, false},
    {SPDRP_CLASS, u"Class", REG_SZ, false},
    {SPDRP_CLASSGUID, u"ClassGUID", REG_SZ, false},
    {SPDRP_DRIVER, u"Driver", REG_SZ, false},
    {SPDRP_CONFIGFLAGS, u"ConfigFlags", REG_DWORD, true},
    {SPDRP_MFG, u"Mfg", REG_SZ, false},
    {SPDRP_FRIENDLYNAME, u"FriendlyName", REG_SZ, true},
    {SPDRP_LOCATION_INFORMATION, u"LocationInformation", REG_SZ, true},
};

const PropertyInfo* FindProperty(DWORD property) {
  for (const auto& info : kProperties)
    if (info.property == property) return &info;
  SetLastError(ERROR_INVALID_REG_PROPERTY);
  return nullptr;
}

std::u16string InstanceKeyPath(const Device& device) {
  return std::u16string(devices::kEnumKey) + u"\\" + device.instanceId;
}

}  // namespace

extern "C" {

HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND, DWORD flags) {
  // The filters below dereference classGuid whenever DIGCF_ALLCLASSES is absent, so this check has
  // to come first.
  if (!classGuid && !(flags & DIGCF_ALLCLASSES)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto set = std::make_unique<DeviceSet>();
  for (auto& device : devices::ReadDevices()) {
    if (!Selected(device.instanceId, enumerator)) continue;
    if ((flags & DIGCF_PRESENT) && !device.present) continue;
    // With this flag classGuid names an interface class, without it a setup class. A device with
    // no interfaces is dropped here even when all classes are wanted.
    if (flags & DIGCF_DEVICEINTERFACE) {
      bool exposes = false;
      for (const auto& entry : device.interfaces)
        exposes |= (flags & DIGCF_ALLCLASSES) || devices::SameGuid(entry.classGuid, *classGuid);
      if (!exposes) continue;
    } else if (!(flags & DIGCF_ALLCLASSES)) {
      // A device that has no setup class can't match one, so it appears only under
      // DIGCF_ALLCLASSES.
      if (!device.classGuid || !devices::SameGuid(*device.classGuid, *classGuid)) continue;
    }
    set->members.push_back(std::move(device));
  }
  std::lock_guard lock(g_lock);
  // Inserted while the unique_ptr still owns the set, so a throwing insert doesn't leak it. A set
  // with no members is still a valid handle.
  g_sets.insert(set.get());
  SetLastError(ERROR_SUCCESS);
  return set.release();
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  std::lock_guard lock(g_lock);
  auto* set = static_cast<DeviceSet*>(handle);
  // erase both tests the handle and retires it, so closing twice gives ERROR_INVALID_HANDLE and
  // not a second delete.
  if (!g_sets.erase(set)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete set;
  return TRUE;
}

BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA data) {
  // The handle is judged before the index. SetupDiGetDeviceInfoListDetailW depends on this order:
  // it asks for an index out of reach and looks only for ERROR_INVALID_HANDLE.
  DeviceSet* set = SetOf(handle);
  if (!set) return FALSE;
  if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (index >= set->members.size()) {
    // The normal end of a caller's loop over index 0, 1, 2 and so on.
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  FillDevInfo(set->members[index], index, data);
  return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO handle, PSP_DEVINFO_DATA data, LPWSTR out, DWORD capacity,
                                        PDWORD required) {
  DeviceSet* set = SetOf(handle);
  // A null set skips MemberOf, so the error SetOf recorded is the one the caller sees.
  const Device* device = set ? MemberOf(set, data) : nullptr;
  if (!device) return FALSE;
  DWORD needed = static_cast<DWORD>(device->instanceId.size() + 1);
  // Counted in characters with the terminator and written before the buffer is judged. A size
  // query with a null `out` therefore gets its answer along with FALSE and
  // ERROR_INSUFFICIENT_BUFFER.
  if (required) *required = needed;
  if (!out || capacity < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(out, device->instanceId.c_str(), needed * sizeof(WCHAR));
  return TRUE;
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA data, const GUID* interfaceClass,
                                        DWORD index, PSP_DEVICE_INTERFACE_DATA out) {
  DeviceSet* set = SetOf(handle);
  if (!set) return FALSE;
  if (!interfaceClass) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!out || out->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  const Device* only = nullptr;
  // Given a device, the index counts that device's interfaces alone; otherwise it runs on across
  // the whole set.
  if (data && !(only = MemberOf(set, data))) return FALSE;
  DWORD seen = 0;
  for (size_t m = 0; m < set->members.size(); ++m) {
    const Device& device = set->members[m];
    if (only && only != &device) continue;
    for (size_t i = 0; i < device.interfaces.size(); ++i) {
      // `seen` grows only on a class match, as || stops at the first true part. If member 0 has
      // one interface of the class and member 1 has two, index 1 is member 1's first.
      if (!devices::SameGuid(device.interfaces[i].classGuid, *interfaceClass) || seen++ != index) continue;
      out->InterfaceClassGuid = *interfaceClass;
      out->Flags = device.present ? SPINT_ACTIVE : 0;
      // Member index plus one in the high part, interface index in the low 16 bits: member 1,
      // interface 0 is 0x20000. SetupDiGetDeviceInterfaceDetailW takes it apart again.
      out->Reserved = ((m + 1) << 16) | i;
      return TRUE;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return FALSE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailBytes,
                                             PDWORD required, PSP_DEVINFO_DATA deviceData) {
  DeviceSet* set = SetOf(handle);
  if (!set) return FALSE;
  if (!interfaceData || interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  size_t member = (interfaceData->Reserved >> 16) - 1, which = interfaceData->Reserved & 0xFFFF;
  // A zero high part means the structure was not filled by the enumeration. It must be tested, as
  // the subtraction above has wrapped `member` around.
  if ((interfaceData->Reserved >> 16) == 0 || member >= set->members.size() ||
      which >= set->members[member].interfaces.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Device& device = set->members[member];
  const std::u16string& path = device.interfaces[which].path;
  // In bytes, from the start of the structure to the end of the path's terminator. A path of 10
  // characters takes 22 bytes after the DevicePath offset.
  DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                    (path.size() + 1) * sizeof(WCHAR));
  if (required) *required = needed;
  // cbSize is the fixed size of the structure; the room for the path is given by detailBytes.
  if (detail && detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (!detail || detailBytes < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Checked before the path is copied, so a wrong cbSize here leaves DevicePath untouched.
  if (deviceData) {
    if (deviceData->cbSize != sizeof(SP_DEVINFO_DATA)) {
      SetLastError(ERROR_INVALID_USER_BUFFER);
      return FALSE;
    }
    FillDevInfo(device, member, deviceData);
  }
  std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return TRUE;
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD property,
                                              PDWORD type, PBYTE buffer, DWORD bufferBytes, PDWORD required) {
  DeviceSet* set = SetOf(handle);
  const Device* device = set ? MemberOf(set, data) : nullptr;
  const PropertyInfo* info = device ? FindProperty(property) : nullptr;
  if (!info) return FALSE;
  std::u16string path = InstanceKeyPath(*device);
  HKEY key = nullptr;
  // The value is read from the registry at each call, not from the set's snapshot, so a device
  // removed since then gives ERROR_NO_SUCH_DEVINST.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return FALSE;
  }
  DWORD valueType = 0, bytes = 0;
  // Asks for type and size first; the data is fetched by a second query only when the buffer can
  // hold it.
  LSTATUS status = RegQueryValueExW(key, info->value, nullptr, &valueType, nullptr, &bytes);
  if (status == ERROR_SUCCESS && buffer && bufferBytes >= bytes)
    status = RegQueryValueExW(key, info->value, nullptr, &valueType, buffer, &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    // A property the device doesn't have ends here too, as its value is missing.
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // Filled in even when the buffer is too small, so one failed call tells the caller both type and
  // size.
  if (type) *type = valueType;
  if (required) *required = bytes;
  if (!buffer || bufferBytes < bytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI SetupDiSetDeviceRegistryPropertyW(HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD property,
                                              const BYTE* buffer, DWORD bufferBytes) {
  DeviceSet* set = SetOf(handle);
  const Device* device = set ? MemberOf(set, data) : nullptr;
  const PropertyInfo* info = device ? FindProperty(property) : nullptr;
  if (!info) return FALSE;
  if (!info->settable) {
    SetLastError(ERROR_INVALID_REG_PROPERTY);
    return FALSE;
  }
  // A REG_DWORD property takes exactly four bytes, and a byte count without a buffer is refused.
  if ((info->type == REG_DWORD && bufferBytes != sizeof(DWORD)) || (bufferBytes && !buffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Comes after the argument checks, so a malformed request reports its own error whoever makes
  // it.
  if (!plat::spool::IsAdministrator()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::u16string path = InstanceKeyPath(*device);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return FALSE;
  }
  // No buffer removes the property, as Windows does.
  LSTATUS status = buffer ? RegSetValueExW(key, info->value, 0, info->type, buffer, bufferBytes)
                          : RegDeleteValueW(key, info->value);
  RegCloseKey(key);
  // Removing a value that is already absent counts as done; the same status from a write is a
  // failure.
  if (status != ERROR_SUCCESS && !(status == ERROR_FILE_NOT_FOUND && !buffer)) {
    SetLastError(static_cast<DWORD>(status));
    return FALSE;
  }
  return TRUE;
}

CONFIGRET WINAPI CM_Locate_DevNodeW(DEVINST* out, LPCWSTR deviceId, ULONG flags) {
  if (!out) return CR_INVALID_POINTER;
  if (flags & ~CM_LOCATE_DEVNODE_PHANTOM) return CR_INVALID_FLAG;
  // No id, or an empty one, names the root, which is DEVINST 1.
  if (!deviceId || !*deviceId) {
    *out = 1;
    return CR_SUCCESS;
  }
  for (const auto& device : devices::ReadDevices()) {
    if (!devices::SameText(device.instanceId, deviceId)) continue;
    // The id is found but its device is absent, so the search ends in CR_NO_SUCH_DEVNODE unless
    // the caller asked for phantoms too.
    if (!device.present && !(flags & CM_LOCATE_DEVNODE_PHANTOM)) break;
    *out = DevInstOf(device.instanceId);
    return CR_SUCCESS;
  }
  return CR_NO_SUCH_DEVNODE;
}

// Rescans nothing: lookups such as CM_Locate_DevNodeW call ReadDevices afresh. Numbers run from 1
// without gaps, so a range check is enough to recognise one that was handed out.
CONFIGRET WINAPI CM_Reenumerate_DevNode(DEVINST devInst, ULONG) {
  std::lock_guard lock(g_lock);
  return devInst >= 1 && devInst <= g_devinstIds.size() ? CR_SUCCESS : CR_INVALID_DEVNODE;
}

}  // extern "C"

// The device side: the family's oem*.inf packages, its USB printer and scanner devices, and the
// reinstall marks of flagged devices.
#include <cstdio>
#include <string>
#include <vector>

#include "setup/engine/SetupUsb.h"
#include "setup/uninstall/Uninstall.h"
#include "setup/uninstall/UninstallCommon.h"
#include "win/kernel.h"
#include "win/setupapi.h"
#include "win/user.h"

using namespace uninstall;

namespace {

using UninstallOemInf = BOOL(WINAPI*)(LPCWSTR, DWORD, PVOID);
using UninstallDevice = BOOL(WINAPI*)(HWND, HDEVINFO, PSP_DEVINFO_DATA, DWORD, PBOOL);

// Device identifiers are read into buffers of 200 characters, the platform's limit for them.
constexpr DWORD kDeviceIdChars = 200;

// A missing file, section or key gives an empty string through the empty default, so callers must
// rule out empty expected values before they compare.
std::u16string ProfileString(LPCWSTR section, LPCWSTR key, const std::u16string& file) {
  WCHAR value[260] = {};
  GetPrivateProfileStringW(section, key, u"", value, 260, file.c_str());
  return value;
}

// The beginning of id equals prefix without regard to case; an empty prefix matches nothing.
bool BeginsWith(std::u16string_view id, std::u16string_view prefix) {
  if (prefix.empty() || id.size() < prefix.size()) return false;
  std::u16string head(id.substr(0, prefix.size())), want(prefix);
  return lstrcmpiW(head.c_str(), want.c_str()) == 0;
}

bool IsWindows2000() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExW(&version) && version.dwMajorVersion == 5 && version.dwMinorVersion == 0;
}

std::u16string DeviceId(HDEVINFO set, SP_DEVINFO_DATA* data) {
  WCHAR id[kDeviceIdChars] = {};
  // An identifier that cannot be read becomes an empty string, which the matchers below reject, so
  // such a device is left alone.
  if (!SetupDiGetDeviceInstanceIdW(set, data, id, kDeviceIdChars, nullptr)) return {};
  return id;
}

// The class installer's removal of a device, after its identifier is read once more for the
// machine of the list.
void RemoveDevice(HDEVINFO set, SP_DEVINFO_DATA* data, const std::u16string& id) {
  SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
  detail.cbSize = sizeof detail;
  if (!SetupDiGetDeviceInfoListDetailW(set, &detail)) return;
  WCHAR again[kDeviceIdChars] = {};
  // The identifier read here is not compared with id; the call only has to succeed, and a failure
  // leaves the device installed.
  if (CM_Get_Device_ID_ExW(data->DevInst, again, kDeviceIdChars, 0, detail.RemoteMachineHandle) != CR_SUCCESS) return;
  SetupDiCallClassInstaller(DIF_REMOVE, set, data);
  Trace(u"DeleteDevices: deleted successfully : " + id);
}

// Removes the devices of the enumerator that match.
template <typename Match>
int RemoveMatchingDevices(LPCWSTR enumerator, Match match) {
  // Without DIGCF_PRESENT the list also holds devices that were installed once but are not plugged
  // in now, so they can be removed too. The result is 2 when no list can be had and 0 otherwise,
  // even if nothing matched.
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, enumerator, nullptr, DIGCF_ALLCLASSES);
  if (set == INVALID_HANDLE_VALUE) return 2;
  SP_DEVINFO_DATA data{sizeof(SP_DEVINFO_DATA)};
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    std::u16string id = DeviceId(set, &data);
    Trace(id + u"\n");
    if (match(id)) RemoveDevice(set, &data, id);
  }
  SetupDiDestroyDeviceInfoList(set);
  return 0;
}

// The family's oem*.inf packages by the model's value in [Helvard] or a scanner entry's value in
// the scanner section.
int UninstallFamilyInfs(LPCWSTR modelName, LPCWSTR expectedInfData, LPCWSTR scannerSection) {
  ConfigRowList scannerEntries = ConfigRows(u"/SERTUP_INFO/ScannerOem/oem_data", "ID");
  std::u16string folder = Cut(WindowsDir() + u"\\inf", 260);
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + u"\\oem*.inf").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 3;
  std::u16string expected = expectedInfData ? expectedInfData : u"";
  // Scanner values are looked at only for a multifunction configuration that lists scanner
  // entries; otherwise the model value alone decides.
  const bool scanner = IsMultifunction() && !scannerEntries.empty();
  do {
    std::u16string name = data.cFileName;
    std::u16string path = folder + u"\\" + name;
    std::u16string value = ProfileString(u"Helvard", modelName, path);
    // An empty expected value must not match: a foreign package has no such section, reads as
    // empty too, and would be removed as one of the family's.
    bool modelMatches = !expected.empty() && value == expected;
    bool scannerMatches = false;
    if (scanner)
      for (const auto& entry : scannerEntries) {
        std::u16string text = entry.text;
        if (!text.empty() && ProfileString(scannerSection, entry.value, path) == text) {
          scannerMatches = true;
          break;
        }
      }
    Trace(u"oem inf value : " + value + u" expected : " + expected);
    Trace(std::u16string(u"model match : ") + (modelMatches ? u"1" : u"0") + u" scanner match : " +
          (scannerMatches ? u"1" : u"0"));
    if (!modelMatches && !scannerMatches) continue;
    // Windows 2000 does not offer SetupUninstallOEMInfW, so there the package is deleted by hand
    // together with its precompiled copy: oem5.inf goes and then oem5.PNF.
    if (IsWindows2000()) {
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
      size_t dot = path.rfind(u'.');
      DeleteFileW((path.substr(0, dot + 1) + u"PNF").c_str());
    } else if (HMODULE setupapi = LoadLibraryW(u"setupapi.dll")) {
      // The function wants the bare file name, not the path, and finds it in the Windows INF
      // folder itself. SUOI_FORCEDELETE removes the package even while a device still uses it.
      if (auto uninstallInf = ProcOf<UninstallOemInf>(setupapi, "SetupUninstallOEMInfW"))
        uninstallInf(name.c_str(), SUOI_FORCEDELETE, nullptr);
      FreeLibrary(setupapi);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return 0;
}

}  // namespace

int UninstallOemInfs(LPCWSTR modelName, LPCWSTR expectedInfData) {
  return UninstallFamilyInfs(modelName, expectedInfData, u"Varnex.NTx86");
}

int UninstallOemInfs() {
  std::u16string model = ConfigText(u"/SERTUP_INFO/MODEL/Model_Info", 260);
  std::u16string infData = ConfigText(u"/SERTUP_INFO/InfInfo/Inf_Data", 260);
  return UninstallFamilyInfs(model.c_str(), infData.c_str(), u"Helvard.NTx86");
}

// Gives 0 only when newdev.dll or its entry point is unavailable; 1 means the device list was
// worked through or given up, not that a device was removed.
int UninstallUsbDevices(UninstallProgram program) {
  HMODULE newdev = LoadLibraryW(u"newdev.dll");
  if (!newdev) {
    MessageBoxW(nullptr, u"LoadLibrary fail", nullptr, MB_OK);
    return 0;
  }
  auto uninstallDevice = ProcOf<UninstallDevice>(newdev, "DiUninstallDevice");
  if (!uninstallDevice) {
    Trace(u"GetProcAddress fail");
    FreeLibrary(newdev);
    return 0;
  }
  // The USB table as this program knows it (the installer's lookup knows the thirty rows the
  // installer does). A row with an empty text would begin every identifier: only rows with text
  // name the family's devices.
  std::vector<UsbInfoEntry> table = BuildUsbModelTable();
  size_t known = program == UninstallProgram::Standalone ? kStandaloneUsbTableEntries : kUsbTableEntries;
  // The table is only shortened here: rows past this program's count are dropped so they cannot
  // claim a device.
  if (table.size() > known) table.resize(known);
  auto family = [&](const std::u16string& id) {
    for (const auto& entry : table)
      if (BeginsWith(id, entry.id)) return true;
    return false;
  };
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
  if (set != INVALID_HANDLE_VALUE) {
    SP_DEVINFO_DATA data{sizeof(SP_DEVINFO_DATA)};
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
      std::u16string id = DeviceId(set, &data);
      WCHAR model[260] = {};
      // A device has to pass both the installer's lookup and the table kept here, since the two
      // may know different rows.
      if (id.empty() || !FindUsbInfoValue(id.c_str(), model) || !family(id)) continue;
      if (!uninstallDevice(nullptr, set, &data, 0, nullptr)) {
        char text[64];
        std::snprintf(text, sizeof text, "faile error %lu", static_cast<unsigned long>(GetLastError()));
        Trace(std::u16string(text, text + std::char_traits<char>::length(text)));
        // The first failed removal ends the pass; devices removed before it stay removed.
        break;
      }
    }
    SetupDiDestroyDeviceInfoList(set);
  }
  FreeLibrary(newdev);
  return 1;
}

int RemoveDevicesByHardwareId(LPCWSTR key) {
  std::u16string driver = key ? key : u"";
  Trace(u"Uninstall DeleteDevices : " + driver);
  // Without a key the configuration's USB rows are compared with the beginning of each identifier;
  // with one, the single scanner identifier found under that key may stand anywhere in it, and
  // case counts.
  if (driver.empty()) {
    ConfigRowList ids = ConfigRows(u"/SERTUP_INFO/USB/USB_Info", "ID");
    return RemoveMatchingDevices(u"USB", [&](const std::u16string& id) {
      for (const auto& row : ids)
        if (BeginsWith(id, row.text)) return true;
      return false;
    });
  }
  std::u16string hardwareId = ConfigTextByKey(u"/SERTUP_INFO/ScannerHID/ScannerInfo", driver.c_str(), 1024);
  // An empty text would be found in every identifier and so select all USB devices for removal, so
  // the search ends here with 2.
  if (hardwareId.empty()) {
    Trace(u"atchDrvHID is NULL_CONTEXT");
    return 2;
  }
  return RemoveMatchingDevices(u"USB", [&](const std::u16string& id) { return id.find(hardwareId) != std::u16string::npos; });
}

int RemoveFlaggedDevices() {
  ConfigRowList flags = ConfigRows(u"/SERTUP_INFO/DEVICEFLAG/Flag", "ID");
  // The rows' texts are identifier prefixes, compared without regard to case; with no rows nothing
  // is removed, and the result is still 0 if the device list opens.
  return RemoveMatchingDevices(u"USBPRINT", [&](const std::u16string& id) {
    for (const auto& row : flags)
      if (BeginsWith(id, row.text)) return true;
    return false;
  });
}

// The enumerator alone selects the devices, which are marked in turn until a step fails. TRUE
// needs at least one mark and no failure, so an empty list gives FALSE, and marks set before a
// failure stay.
BOOL MarkFlaggedDevicesForReinstall(LPCWSTR enumerator) {
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, enumerator, nullptr, DIGCF_ALLCLASSES);
  if (set == INVALID_HANDLE_VALUE) return FALSE;
  SP_DEVINFO_DATA data{sizeof(SP_DEVINFO_DATA)};
  bool marked = false, failed = false;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    DWORD type = 0, size = 0;
    // This call passes no buffer and only learns the size: a device without the property leaves it
    // at 0, which ends the loop as a failure.
    SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_CONFIGFLAGS, &type, nullptr, 0, &size);
    DWORD flags = 0;
    if (size != sizeof flags ||
        !SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_CONFIGFLAGS, &type, reinterpret_cast<PBYTE>(&flags),
                                           sizeof flags, nullptr)) {
      failed = true;
      break;
    }
    // The bit is added to the flags just read so that the others survive: 0x1 becomes 0x21.
    flags |= CONFIGFLAG_REINSTALL;
    if (!SetupDiSetDeviceRegistryPropertyW(set, &data, SPDRP_CONFIGFLAGS, reinterpret_cast<const BYTE*>(&flags),
                                           sizeof flags)) {
      failed = true;
      break;
    }
    marked = true;
  }
  SetupDiDestroyDeviceInfoList(set);
  return marked && !failed;
}

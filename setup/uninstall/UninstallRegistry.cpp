// Registry steps: the spooler's driver and printer keys, the product's keys and Run value, the
// device class keys of the family, and the general tree deletions.
#include <map>
#include <string>
#include <vector>

#include "setup/engine/SetupUtil.h"
#include "setup/uninstall/Uninstall.h"
#include "setup/uninstall/UninstallCommon.h"
#include "win/kernel.h"
#include "win/registry.h"

using namespace uninstall;

namespace {

constexpr REGSAM kRights = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr const char16_t* kDriverKeys =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3";
constexpr const char16_t* kPrinterKeys = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
constexpr const char16_t* kRunKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char16_t* kPrinterClass = u"System\\CurrentControlSet\\Control\\Class\\{4D36E979-E325-11CE-BFC1-08002BE10318}";
// A walk that finds the same undeletable child again and again ends after this many rounds.
constexpr int kMaxSubkeyRounds = 4096;

HKEY Open(HKEY root, const std::u16string& path, REGSAM rights = kRights) {
  HKEY key = nullptr;
  return RegOpenKeyExW(root, path.c_str(), 0, rights, &key) == ERROR_SUCCESS ? key : nullptr;
}

bool HasSubkey(HKEY key) {
  WCHAR name[261];
  return RegEnumKeyW(key, 0, name, 261) != ERROR_NO_MORE_ITEMS;
}

// The first model whose name occurs in the key name, case counting.
bool NamesAModel(std::u16string_view keyName, const std::vector<ModelRecord>& models) {
  for (const auto& model : models) {
    std::u16string_view name(model.name);
    if (keyName.find(name) != std::u16string_view::npos) return true;
  }
  return false;
}

// The DriverDesc of an open key read into a buffer of bytes; nullopt-like empty flag on failure.
bool ReadDriverDesc(HKEY key, size_t bufferBytes, std::u16string* text) {
  std::vector<WCHAR> buffer(bufferBytes / sizeof(WCHAR) + 1, 0);
  DWORD type = 0, bytes = static_cast<DWORD>(bufferBytes);
  if (RegQueryValueExW(key, u"DriverDesc", nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &bytes) !=
      ERROR_SUCCESS)
    return false;
  *text = buffer.data();
  return true;
}

}  // namespace

// ---- Spooler and product keys ----

void DeleteDriverKeys(const std::vector<ModelRecord>& models) {
  HKEY drivers = Open(HKEY_LOCAL_MACHINE, kDriverKeys);
  if (!drivers) return;
  WCHAR name[261];
  for (DWORD i = 0; RegEnumKeyW(drivers, i, name, 261) != ERROR_NO_MORE_ITEMS;) {
    if (!NamesAModel(name, models)) {
      ++i;
      continue;
    }
    HKEY child = Open(drivers, name);
    bool deleted = false;
    if (child) {
      bool leaf = !HasSubkey(child);
      RegCloseKey(child);
      deleted = leaf && RegDeleteKeyW(drivers, name) == ERROR_SUCCESS;
    }
    i = deleted ? 0 : i + 1;
  }
  RegCloseKey(drivers);
}

void DeletePrinterKeys(const std::vector<ModelRecord>& models) {
  HKEY printers = Open(HKEY_LOCAL_MACHINE, kPrinterKeys);
  if (!printers) return;
  WCHAR name[261];
  for (DWORD i = 0; RegEnumKeyW(printers, i, name, 261) != ERROR_NO_MORE_ITEMS;) {
    if (!NamesAModel(name, models)) {
      ++i;
      continue;
    }
    std::u16string path = Cut(std::u16string(kPrinterKeys) + u"\\" + name, 260);
    DeleteRegistrySubkeys(path.c_str());
    // The following key moves into this index once this one is gone.
    if (RegDeleteKeyW(printers, name) != ERROR_SUCCESS) ++i;
  }
  RegCloseKey(printers);
}

void DeleteUserSoftwareKey() {
  HKEY software = Open(HKEY_CURRENT_USER, u"Software");
  if (!software) return;
  std::u16string first = FirstDirText();
  if (!first.empty()) RegDeleteKeyW(software, first.c_str());
  RegCloseKey(software);
}

void DeleteMonitorRunValue() {
  std::u16string name = ConfigText(u"/SERTUP_INFO/CreateFolder/monitorkey", 260);
  if (name.empty()) return;
  HKEY run = Open(HKEY_LOCAL_MACHINE, kRunKey);
  if (!run) return;
  RegDeleteValueW(run, name.c_str());
  RegCloseKey(run);
}

void DeleteModelProductKeys(LPCWSTR modelName) {
  // The install writes the model's key below the redirection key on every 64-bit Windows, so it
  // goes on every one, not only for packages with a scanner.
  if (Is64BitWindows()) {
    if (HKEY wow = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node")) {
      RegDeleteKeyW(wow, modelName);
      RegCloseKey(wow);
    }
  }
  HKEY product = Open(HKEY_LOCAL_MACHINE, Cut(std::u16string(u"Software\\") + modelName, 128));
  if (!product) return;
  for (const char16_t* part : {u"Printer", u"Scanner", u"Scantool"}) {
    RegDeleteKeyW(product, part);
    RegDeleteValueW(product, part);
  }
  RegCloseKey(product);
}

void DeleteModelSoftwareKey(LPCWSTR modelName) {
  if (!modelName || !*modelName) return;
  if (HKEY printer = Open(HKEY_LOCAL_MACHINE, Cut(std::u16string(u"Software\\") + modelName + u"\\Printer", 128))) {
    RegCloseKey(printer);
    return;
  }
  HKEY software = Open(HKEY_LOCAL_MACHINE, u"Software");
  if (!software) return;
  RegDeleteKeyW(software, modelName);
  RegCloseKey(software);
}

// ---- Registry cleanup ----

void DeleteRegistrySubkeys(LPCWSTR path) {
  std::u16string parent = Cut(path, 260);
  HKEY key = Open(HKEY_LOCAL_MACHINE, parent);
  if (!key) return;
  WCHAR name[261];
  DWORD position = 0;
  // A child is emptied on one pass and deleted on the next; one still there after that cannot be
  // deleted and is passed over like one that does not open.
  std::map<std::u16string, int> attempts;
  for (int round = 0; round < kMaxSubkeyRounds && RegEnumKeyW(key, position, name, 261) == ERROR_SUCCESS; ++round) {
    std::u16string childPath = parent + u"\\" + name;
    // A path cut at the buffer would name another key, perhaps this one: such a child is passed over.
    HKEY child = childPath.size() < 260 && ++attempts[name] <= 2 ? Open(HKEY_LOCAL_MACHINE, childPath) : nullptr;
    if (!child) {
      ++position;
      continue;
    }
    if (HasSubkey(child))
      DeleteRegistrySubkeys(childPath.c_str());
    else
      RegDeleteKeyW(key, name);
    RegCloseKey(child);
    position = 0;
  }
  RegCloseKey(key);
}

int DeletePrinterClassEntries() {
  HKEY classKey = Open(HKEY_LOCAL_MACHINE, kPrinterClass);
  if (!classKey) return 3;
  DWORD count = 0;
  if (RegQueryInfoKeyW(classKey, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS ||
      count == 0) {
    RegCloseKey(classKey);
    return 0;
  }
  ConfigRowList models = ConfigRows(u"/SERTUP_INFO/MODEL/Model_Info", "type");
  std::vector<std::u16string> matches;
  for (DWORD i = 0; i < count; ++i) {
    WCHAR name[261] = {};
    if (RegEnumKeyW(classKey, i, name, 261) != ERROR_SUCCESS) continue;
    HKEY sub = Open(HKEY_LOCAL_MACHINE, Cut(std::u16string(kPrinterClass) + u"\\" + name, 130));
    if (!sub) continue;
    std::u16string desc;
    bool read = ReadDriverDesc(sub, 256, &desc);
    RegCloseKey(sub);
    if (!read) continue;
    for (const auto& model : models)
      // Every name found is kept, however many: none of the family's keys is left behind.
      if (desc == model.text) matches.push_back(name);
  }
  RegCloseKey(classKey);
  if (HKEY again = Open(HKEY_LOCAL_MACHINE, kPrinterClass)) {
    for (const auto& name : matches) RegDeleteKeyW(again, name.c_str());
    RegCloseKey(again);
  }
  return 0;
}

void DeleteImageClassEntries(LPCWSTR classKeyPath, LPCWSTR modelDriverName) {
  std::u16string description = ConfigTextByKey(u"/SERTUP_INFO/SCANNERMENT/Element", modelDriverName, 260);
  if (description.empty()) return;
  HKEY classKey = Open(HKEY_LOCAL_MACHINE, classKeyPath, KEY_ALL_ACCESS);
  if (!classKey) return;
  // The names are taken first, so that a deletion does not move the next subkey past the walk.
  std::vector<std::u16string> names;
  WCHAR name[255];
  for (DWORD i = 0; RegEnumKeyW(classKey, i, name, 255) != ERROR_NO_MORE_ITEMS; ++i) names.emplace_back(name);
  RegCloseKey(classKey);
  for (const auto& sub : names) {
    std::u16string path = std::u16string(classKeyPath) + u"\\" + sub;
    DeleteKeyIfDriverDescMatches(path.c_str(), description.c_str());
  }
}

void DeleteKeyIfDriverDescMatches(LPCWSTR keyPath, LPCWSTR text) {
  HKEY key = Open(HKEY_LOCAL_MACHINE, keyPath, KEY_ALL_ACCESS);
  if (!key) return;
  std::u16string desc;
  bool matches = ReadDriverDesc(key, 512, &desc) && desc == text;
  RegCloseKey(key);
  if (matches) DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, keyPath);
}

bool DeleteRegistryKeyTree(HKEY root, LPCWSTR path) {
  // A path cut at the buffer would name another key, perhaps one of its parents: it is left alone.
  std::u16string keyPath = path ? path : u"";
  if (keyPath.size() >= 520) return false;
  if (RegDeleteKeyW(root, keyPath.c_str()) == ERROR_SUCCESS) return true;
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return status == ERROR_FILE_NOT_FOUND;
  std::u16string prefix = keyPath;
  if (prefix.empty() || prefix.back() != u'\\') prefix += u'\\';
  WCHAR name[261];
  for (int round = 0; round < kMaxSubkeyRounds && RegEnumKeyW(key, 0, name, 261) == ERROR_SUCCESS; ++round) {
    std::u16string child = prefix + name;
    // A child whose path does not fit the buffer cannot be named, so the walk cannot get past it.
    if (child.size() >= 520 || !DeleteRegistryKeyTree(root, child.c_str())) break;
  }
  RegCloseKey(key);
  return RegDeleteKeyW(root, keyPath.c_str()) == ERROR_SUCCESS;
}

int DeleteWow64ProductKey() {
  ConfigRowList dirs = ConfigRows(u"/SERTUP_INFO/CreateFolder/Folder/Dir", nullptr);
  if (dirs.size() < 2) return 3;
  std::u16string first = dirs[0].text;
  if (first.empty()) return 3;
  // The product's folder is a key below the redirection key, as on the 32-bit side.
  std::u16string path = Cut(u"SOFTWARE\\Wow6432Node\\" + first, 128);
  HKEY key = Open(HKEY_LOCAL_MACHINE, path);
  if (!key) return 3;
  RegDeleteKeyW(key, dirs[1].text);
  RegCloseKey(key);
  if (HKEY again = Open(HKEY_LOCAL_MACHINE, path)) {
    RegCloseKey(again);
    return 0;
  }
  return 0;
}

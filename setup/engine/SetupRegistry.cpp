#include "setup/engine/SetupRegistry.h"

#include <string>

#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupMaker.h"
#include "setup/engine/SetupText.h"
#include "setup/engine/SetupUtil.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/shell.h"

namespace {

std::u16string Text(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// REG_SZ data as the readers expect it: the text and its terminator.
LSTATUS SetText(HKEY key, LPCWSTR name, const std::u16string& data) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(WCHAR)));
}

// One step of the product key: the key is opened for that step alone and closed again, so a
// failing step leaves the earlier ones in place.
bool OpenAndDo(LPCWSTR path, bool subkey, LPCWSTR name, const std::u16string& data) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &key) !=
      ERROR_SUCCESS)
    return false;
  LSTATUS status;
  if (subkey) {
    HKEY child = nullptr;
    status = RegCreateKeyExW(key, name, 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr);
    if (status == ERROR_SUCCESS) RegCloseKey(child);
  } else {
    status = SetText(key, name, data);
  }
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

bool CreateOnly(LPCWSTR path) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

std::u16string ConfigText(LPCWSTR path) {
  WCHAR text[1024] = {};
  if (SetupConfigDocument.first_child()) QueryConfigText(path, text, 1024);
  return text;
}

}  // namespace

void GetSetupFolder(LPWSTR folder, size_t cchFolder) {
  if (cchFolder) folder[0] = 0;
  WCHAR module[1024] = {};
  DWORD n = GetModuleFileNameW(nullptr, module, 1024);
  if (n == 0 || n >= 1024) return;
  std::u16string path(module, n);
  size_t slash = path.find_last_of(u'\\');
  if (slash == std::u16string::npos) return;
  CopyCut(std::u16string_view(path).substr(0, slash + 1), folder, cchFolder);
}

std::u16string ProductSettingsKey(LPCWSTR modelName) {
  WCHAR path[512];
  CopyCut(u"Software\\" + Text(modelName), path, 512);
  return path;
}

int WriteProductKey(LPCWSTR modelName, LPCWSTR languageKey, LPCWSTR languageSuffix, LPCWSTR ipText,
                    LPCWSTR ipTimeText) {
  WCHAR type[260] = {};
  if (SetupConfigDocument.first_child()) QueryConfigTextByKey(u"/SERTUP_INFO/KEYTYPE/Typename", modelName, type, 260);

  const std::u16string key = ProductSettingsKey(modelName);
  LPCWSTR path = key.c_str();
  if (!CreateOnly(path)) return 3;

  WCHAR programFiles[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles)))
    programFiles[0] = 0;
  const std::u16string language = Text(languageKey), suffix = Text(languageSuffix), folder = programFiles;

  struct Step {
    bool subkey;
    LPCWSTR name;
    std::u16string data;
  };
  const Step before[] = {
      {false, u"Language", language}, {false, u"Suffix", suffix},  {false, u"IP", Text(ipText)},
      {false, u"IP TIME", Text(ipTimeText)}, {true, u"Printer", {}}, {false, u"Printer", folder},
      {true, u"Scanner", {}},         {false, u"Scanner", folder},
  };
  for (const Step& step : before)
    if (!OpenAndDo(path, step.subkey, step.name, step.data)) return 3;

  // 32-bit readers of the package look for the language under the 32-bit view.
  if (Is64BitWindows()) {
    WCHAR wow[1024];
    CopyCut(u"SOFTWARE\\Wow6432Node\\" + Text(modelName), wow, 1024);
    if (!CreateOnly(wow)) return 3;
    if (!OpenAndDo(wow, false, u"Language", language)) return 3;
    if (!OpenAndDo(wow, false, u"Suffix", suffix)) return 3;
  }

  const Step after[] = {
      {true, u"Scantool", {}}, {false, u"Scantool", folder}, {false, u"Type", type}};
  for (const Step& step : after)
    if (!OpenAndDo(path, step.subkey, step.name, step.data)) return 3;
  return 0;
}

int WriteUninstallEntry(LPCWSTR modelName) {
  WCHAR uiLanguage[128] = {};
  GetUILanguageKey(uiLanguage);
  WCHAR system[1024] = {};
  UINT n = GetSystemDirectoryW(system, 1024);
  if (n >= 1024) system[0] = 0;

  WCHAR uisexe[1024] = {};
  if (SetupConfigDocument.first_child()) {
    QueryConfigText(u"SERTUP_INFO/CreateFolder/uisexe", uisexe, 1024);
    ReplaceSystembit(uisexe, 1024);
  }
  const std::u16string iconName = ConfigText(u"SERTUP_INFO/CreateFolder/iconname");
  const std::u16string uisName = ConfigText(u"SERTUP_INFO/CreateFolder/uisname");
  WCHAR setupFolder[1024];
  GetSetupFolder(setupFolder, 1024);

  WCHAR source[1024];
  CopyCut(std::u16string(setupFolder) + u"\\" + uisexe, source, 1024);

  std::u16string command = system;
  ConfigRowList folders;
  if (SetupConfigDocument.first_child() && QueryConfigRows(u"/SERTUP_INFO/CreateFolder/Folder/Dir", nullptr, folders))
    for (const ConfigRow& row : folders) command += u"\\" + std::u16string(row.text);
  command += u"\\" + uisName;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(source, &found);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    command += u"\\" + std::u16string(found.cFileName);
  }
  WCHAR uninstall[1024];
  CopyCut(command, uninstall, 1024);
  WCHAR icon[1024];
  CopyCut(std::u16string(system) + iconName, icon, 1024);

  WCHAR path[1024];
  CopyCut(u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + Text(modelName), path, 1024);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    if (key) RegCloseKey(key);
    return 3;
  }
  const bool chinese = std::u16string(uiLanguage) == u"Simplified_Chinese";
  const struct {
    LPCWSTR name;
    std::u16string data;
  } values[] = {
      {u"DisplayName", Text(modelName)},
      {u"DisplayIcon", icon},
      {u"URLInfoAbout", kMakerWebAddress},
      {u"DisplayVersion", kPackageDisplayVersion},
      {u"Publisher", chinese ? kMakerNameSimplifiedChinese : kMakerNameEnglish},
      {u"UninstallString", uninstall},
  };
  for (const auto& value : values) {
    if (SetText(key, value.name, value.data) != ERROR_SUCCESS) {
      RegCloseKey(key);
      return 3;
    }
  }
  RegCloseKey(key);
  return 0;
}

// The program group of the Start menu for all users with its shortcuts, and the scan
// application's shortcut on the desktop: shell links made through the shell's link object.
#include <string>
#include <vector>

#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupRegistry.h"
#include "setup/engine/SetupText.h"
#include "setup/engine/SetupUtil.h"
#include "win/com.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/shell.h"
#include "win/spooler.h"

namespace {

bool Loaded() { return SetupConfigDocument.first_child() != nullptr; }

std::u16string Config(LPCWSTR path, size_t cch = 1024) {
  WCHAR text[1024] = {};
  if (Loaded()) QueryConfigText(path, text, cch < 1024 ? cch : 1024);
  ReplaceSystembit(text, 1024);
  return text;
}

std::u16string ResString(UINT id) {
  WCHAR text[1024] = {};
  LoadResString(id, text);
  return text;
}

std::u16string Cut(const std::u16string& s, size_t cch) { return s.size() < cch ? s : s.substr(0, cch - 1); }

struct Link {
  std::u16string file, target, arguments, description, workingDirectory;
  int show = -1;  // none set
};

// Makes and saves one link; false when the link object or its file interface is unavailable (the
// caller stops then). A failed save is not reported.
bool SaveLink(const Link& link, bool* saved = nullptr) {
  IShellLinkW* shell = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell))))
    return false;
  shell->SetPath(link.target.c_str());
  if (!link.arguments.empty()) shell->SetArguments(link.arguments.c_str());
  if (!link.description.empty()) shell->SetDescription(link.description.c_str());
  if (!link.workingDirectory.empty()) shell->SetWorkingDirectory(link.workingDirectory.c_str());
  if (link.show >= 0) shell->SetShowCmd(link.show);
  IPersistFile* file = nullptr;
  if (FAILED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    shell->Release();
    return false;
  }
  HRESULT hr = file->Save(link.file.c_str(), TRUE);
  if (saved) *saved = SUCCEEDED(hr);
  file->Release();
  shell->Release();
  return true;
}

// folder (ending with a backslash) and a configured program path that may begin with one.
std::u16string InFolder(const std::u16string& folder, const std::u16string& program) {
  return !program.empty() && program.front() == u'\\' ? folder + program.substr(1) : folder + program;
}

void MakeFolder(const std::u16string& path) {
  if (!PathFileExistsW(path.c_str())) CreateDirectoryW(path.c_str(), nullptr);
}

// The "Common Programs" folder as the shell records it, on the Windows drive; false without the
// Shell Folders key, and without a value that fits, which would put the group nowhere sensible.
bool CommonProgramsFolder(std::u16string& folder) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  WCHAR value[129] = {};  // 256 bytes and a terminator
  DWORD type = 0, bytes = 256;
  LSTATUS read = RegQueryValueExW(key, u"Common Programs", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  value[128] = 0;
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || !value[0]) return false;
  WCHAR windows[MAX_PATH] = {};
  UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  folder = ProgramGroupBase(value, std::u16string(windows, n < MAX_PATH ? n : 0));
  return true;
}

}  // namespace

std::u16string ProgramGroupBase(const std::u16string& commonPrograms, const std::u16string& windowsDirectory) {
  size_t slash = windowsDirectory.find_last_of(u'\\');
  const std::u16string last = slash == std::u16string::npos ? windowsDirectory : windowsDirectory.substr(slash + 1);
  size_t colon = commonPrograms.find_last_of(u':');
  if (windowsDirectory.empty() || colon == std::u16string::npos ||
      lstrcmpiW(windowsDirectory.c_str(), (u"C:\\" + last).c_str()) == 0)
    return commonPrograms;
  return windowsDirectory.substr(0, 1) + commonPrograms.substr(colon);
}

int CreateProgramShortcuts(LPCWSTR modelName, LPCWSTR programFilesFolder, LPCWSTR languageKey) {
  const std::u16string model = modelName ? modelName : u"";
  const std::u16string firstDir = Config(u"/SERTUP_INFO/CreateFolder/Folder/Dir", 260);
  ConfigRowList dirs, models;
  if (Loaded()) {
    QueryConfigRows(u"/SERTUP_INFO/CreateFolder/Folder/Dir", nullptr, dirs);
    QueryConfigRows(u"/SERTUP_INFO/MODEL/Model_Info", "type", models);
  }
  const std::u16string uisName = Config(u"/SERTUP_INFO/CreateFolder/uisname");
  const std::u16string uisExe = Config(u"/SERTUP_INFO/CreateFolder/uisexe");
  const std::u16string wifiExe = Config(u"/SERTUP_INFO/CreateFolder/wifiexe");
  const std::u16string callInfo = Config(u"/SERTUP_INFO/CALLWIFI/CallInfo");
  const std::u16string pushExe = Config(u"/SERTUP_INFO/CreateFolder/pushexe");
  const std::u16string appExe = Config(u"/SERTUP_INFO/CreateFolder/appexe");
  WCHAR help[1024] = {};
  if (Loaded()) QueryConfigTextByKey(u"/SERTUP_INFO/PRTCHMFILE/source_chm", languageKey, help, 1024);
  ReplaceSystembit(help, 1024);

  WCHAR driverDir[130] = {};  // 260 bytes
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(driverDir), sizeof driverDir, &needed))
    driverDir[0] = 0;
  WCHAR setupBuffer[1024];
  GetSetupFolder(setupBuffer, 1024);
  const std::u16string setup = setupBuffer;
  const std::u16string uninstallerSource = Cut(setup + u"\\" + uisExe, 260);

  HRESULT com = CoInitialize(nullptr);
  auto finish = [&](int result) {
    if (SUCCEEDED(com)) CoUninitialize();
    return result;
  };
  WCHAR systemBuffer[MAX_PATH] = {};
  GetSystemDirectoryW(systemBuffer, MAX_PATH);
  const std::u16string system = systemBuffer;

  std::u16string common;
  if (!CommonProgramsFolder(common)) return finish(3);
  const std::u16string groupParent = common + u"\\" + firstDir;
  const std::u16string group = groupParent + u"\\" + model;
  auto makeGroup = [&] {
    MakeFolder(groupParent);
    MakeFolder(group);
  };

  // The driver's help file, which the install copies beside the driver's files.
  makeGroup();
  Link helpLink{group + ResString(209), driverDir, {}, ResString(210), {}, SW_SHOW};
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((setup + u"\\" + help).c_str(), &found);
  if (help[0] && search != INVALID_HANDLE_VALUE) helpLink.target = std::u16string(driverDir) + u"\\3\\" + found.cFileName;
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  if (!SaveLink(helpLink)) return finish(3);

  // The stand-alone uninstaller in its folder below the system directory.
  makeGroup();
  std::u16string uninstaller = system;
  for (const ConfigRow& dir : dirs) uninstaller += u"\\" + std::u16string(dir.text);
  uninstaller += u"\\" + uisName + u"\\";
  search = FindFirstFileW(uninstallerSource.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    uninstaller += found.cFileName;
    FindClose(search);
  }
  if (!SaveLink({group + ResString(211), uninstaller, {}, ResString(212), {}, SW_SHOW})) return finish(3);

  // The programs' folder below Program Files, made level by level.
  std::u16string application = programFilesFolder ? programFilesFolder : u"";
  application += u"\\";
  for (const ConfigRow& dir : dirs) {
    application += std::u16string(dir.text) + u"\\";
    MakeFolder(application);
    SetFileAttributesW(application.c_str(), FILE_ATTRIBUTE_NORMAL);
  }

  // The wireless set-up tool, for the wireless models.
  for (const ConfigRow& row : models) {
    const std::u16string type = row.value;
    if (model != row.text || (type != u"3" && type != u"4")) continue;
    makeGroup();
    Link wifi{group + ResString(173), InFolder(Cut(application, 260), wifiExe), {}, {}, {}, SW_SHOW};
    if (!callInfo.empty()) wifi.arguments = u" \"" + callInfo + u"\"";
    if (!SaveLink(wifi)) return finish(3);
  }

  // A package without a push-scan manager has no scan application either.
  if (pushExe.empty()) return finish(3);
  if (!SaveLink({group + ResString(240), InFolder(application, pushExe), {}, ResString(241), {}, -1})) return finish(3);

  if (appExe.empty()) return finish(3);
  if (!SaveLink({group + u"\\" + ResString(243) + u".lnk", InFolder(application, appExe), u"\"" + model + u"\"",
                 ResString(242), {}, -1}))
    return finish(3);
  return finish(0);
}

BOOL CreateDesktopShortcut(LPCWSTR shortcutName, LPCWSTR applicationFolder, LPCWSTR modelName) {
  if (FAILED(CoInitialize(nullptr))) return FALSE;
  const std::u16string appExe = Config(u"/SERTUP_INFO/CreateFolder/appexe");
  const std::u16string fileName = appExe.substr(appExe.find_last_of(u'\\') + 1);
  const std::u16string folder = applicationFolder ? applicationFolder : u"";
  const std::u16string model = modelName ? modelName : u"";
  BOOL result = FALSE;
  LPITEMIDLIST list = nullptr;
  WCHAR desktop[MAX_PATH] = {};
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &list)) && list &&
      SHGetPathFromIDListW(list, desktop)) {
    Link link{std::u16string(desktop) + u"\\" + (shortcutName ? shortcutName : u"") + u" " + model + u".lnk",
              folder + fileName, u"\"" + model + u"\"", {}, folder, -1};
    bool saved = false;
    if (SaveLink(link, &saved) && saved) result = TRUE;
  }
  if (list) ILFree(list);
  CoUninitialize();
  return result;
}

// Folders and files: folder trees, empty parents, the product's application data of every profile,
// the scanner's TWAIN and WIA files; the program folder at the end, the self-deletion batch and the
// restart.
#include <string>

#include "setup/engine/SetupUtil.h"
#include "setup/uninstall/Uninstall.h"
#include "setup/uninstall/UninstallCommon.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/shell.h"

using namespace uninstall;

namespace {

constexpr const char16_t* kProfileList = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

bool IsEmptyDirectory(const std::u16string& path) { return PathIsDirectoryEmptyW(path.c_str()) != FALSE; }

// The copy group's shared ("/Common") or processor ("/x64") folder rows.
ConfigRowList CopyGroupFolders(const char16_t* kind) {
  WCHAR style[32] = {};
  GetCopyStyleFolder(style, 32);
  std::u16string path = std::u16string(u"SERTUP_INFO/COPYFILES") + style + kind;
  return ConfigAllRows(path.c_str(), "ID");
}

ConfigRowList CopyGroupFiles(const ConfigRow& folder) {
  return ConfigRowsByKey(u"SERTUP_INFO/COPYFILES/sourcefile", folder.value);
}

}  // namespace

// Works depth first, since Windows removes only empty folders. The result is 2 for a null, empty
// or missing path and 0 otherwise, even when locked entries stayed behind.
int DeleteDirectoryTree(LPCWSTR folder) {
  std::u16string root = Cut(folder ? folder : u"", 1024);
  if (root.empty() || GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) return 2;
  WIN32_FIND_DATAW data;
  std::u16string pattern = Cut(root + u"\\*.*", 1024);
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::u16string name = data.cFileName;
      if (name == u"." || name == u"..") continue;
      std::u16string path = root + u"\\" + name;
      // A path cut at the buffer would name another entry (perhaps this folder again): leave it.
      if (path.size() >= 1024) continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteDirectoryTree(path.c_str());
      } else if (!DeleteFileW(path.c_str())) {
        // A read-only file refuses deletion; clearing its attributes and trying once more deals
        // with that.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &data));
    // The search handle must be closed before the folder is removed, as an open one keeps the
    // folder in use.
    FindClose(find);
  }
  if (!RemoveDirectoryW(root.c_str())) {
    SetFileAttributesW(root.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A root that is a file rather than a folder ends up here and is deleted as one.
    if (!RemoveDirectoryW(root.c_str())) DeleteFileW(root.c_str());
  }
  return 0;
}

int RemoveEmptyFolders(LPCWSTR folder) {
  std::u16string copy = Cut(folder ? folder : u"", 512);
  if (copy.empty()) return 3;
  // A path without a drive has no root to stop at: nothing is removed.
  for (;;) {
    size_t colon = copy.rfind(u':');
    // The colon has to be followed by something: "C:\A\B" is shortened to "C:\A" and then "C:",
    // where the walk ends. A folder that still has content is kept and the walk goes on, but its
    // parents hold it and so are kept too.
    if (colon == std::u16string::npos || colon + 1 >= copy.size()) break;
    if (IsEmptyDirectory(copy)) RemoveDirectoryW(copy.c_str());
    size_t slash = copy.rfind(u'\\');
    if (slash == std::u16string::npos) break;
    copy.resize(slash);
  }
  return 0;
}

void DeleteAppDataOfAllProfiles() {
  std::u16string suffix = JoinedDirText(1024);
  // With an empty suffix the target would be a profile's whole application data folder, and all of
  // it would be up for deletion.
  if (suffix.empty()) return;

  HKEY list = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileList, 0, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &list) !=
      ERROR_SUCCESS)
    return;
  DWORD count = 0;
  if (RegQueryInfoKeyW(list, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS ||
      count == 0) {
    RegCloseKey(list);
    return;
  }
  std::u16string appData = ShellFolder(CSIDL_APPDATA);
  size_t first = appData.find(u'\\');
  size_t second = first == std::u16string::npos ? first : appData.find(u'\\', first + 1);
  // Keeps the text up to the second backslash: "C:\Users\me\AppData\Roaming" has the first two at
  // 2 and 8 and gives "C:\Users\". The other profiles are looked for beside this one.
  std::u16string profilesRoot = second == std::u16string::npos ? appData : appData.substr(0, second + 1);
  bool roaming = FileNameOf(appData) == u"Roaming";

  for (DWORD i = 0; i < count; ++i) {
    WCHAR name[261] = {};
    if (RegEnumKeyW(list, i, name, 261) != ERROR_SUCCESS) continue;
    std::u16string_view sid(name);
    // These are the built-in LocalSystem, LocalService and NetworkService accounts, not users.
    if (sid == u"S-1-5-18" || sid == u"S-1-5-19" || sid == u"S-1-5-20") continue;
    HKEY profile = nullptr;
    if (RegOpenKeyExW(list, name, 0, KEY_READ, &profile) != ERROR_SUCCESS) continue;
    WCHAR image[128] = {};
    // One character is held back so that a value stored without a terminator still ends in the
    // zeroed array. A path that does not fit fails the query, and its profile is skipped.
    DWORD type = 0, bytes = sizeof(image) - sizeof(WCHAR);
    LSTATUS status = RegQueryValueExW(profile, u"ProfileImagePath", nullptr, &type, reinterpret_cast<LPBYTE>(image), &bytes);
    RegCloseKey(profile);
    if (status != ERROR_SUCCESS) continue;
    // Only the last part of the profile path is used, so an unexpanded variable in front does not
    // matter: "%SystemDrive%\Users\guest" leads to "C:\Users\guest\AppData\Roaming" plus the
    // suffix.
    std::u16string target = UnderBase(profilesRoot + FileNameOf(image) + (roaming ? u"\\AppData\\Roaming" : u"\\Application Data"),
                                      suffix, 1024);
    DeleteDirectoryTree(target.c_str());
    RemoveEmptyFolders(target.c_str());
  }
  RegCloseKey(list);
}

void DeleteTwainFiles() {
  ConfigRowList destinations = ConfigAllRows(u"SERTUP_INFO/TwainFile/DstName", nullptr);
  ConfigRowList files = ConfigAllRows(u"SERTUP_INFO/TwainFile/sourcefile", nullptr);
  std::u16string parent = WindowsParent();
  for (const auto& destination : destinations)
    for (const auto& file : files) {
      // No backslash is added between folder and file here, unlike for the WIA files, so the
      // configured destination has to end with one.
      std::u16string path = Cut(parent + destination.text + FileNameOf(file.text), 512);
      if (!Found(path)) continue;
      DeleteFileW(path.c_str());
      Trace(path);
    }
}

void DeleteWiaFiles() {
  std::u16string parent = WindowsParent();
  for (const auto& folder : CopyGroupFolders(u"/Common"))
    for (const auto& file : CopyGroupFiles(folder)) {
      std::u16string path = Cut(parent + folder.text + u"\\" + FileNameOf(file.text), 1024);
      DeleteFileW(path.c_str());
      Trace(u"pause wia services for delete" + path);
    }
}

// ---- The program folder, the batch, the restart ----

void RemoveProgramFolderTree() {
  std::u16string dirs = JoinedDirText(1024);
  // Without a Dir text the folder would be the Windows system directory itself, so nothing may be
  // deleted.
  if (dirs.empty()) return;
  std::u16string folder = UnderBase(SystemDir(), dirs, 1024);
  DeleteDirectoryTree(folder.c_str());
  RemoveEmptyFolders(folder.c_str());
}

std::string FormatSelfDeleteBatch(LPCWSTR programPath, LPCWSTR batchPath) {
  std::u16string program(programPath), batch(batchPath);
  // A running program cannot be deleted, so the batch repeats del until the file is gone, then
  // deletes itself. The quotes keep paths with spaces whole.
  std::u16string text = u":pepeat \n del \"" + program + u"\" \n if exist \"" + program + u"\" goto pepeat \n del \"" +
                        batch + u"\"";
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string bytes(static_cast<size_t>(n), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr) != n)
    return {};
  return bytes;
}

void WriteSelfDeleteBatch() {
  WCHAR program[260] = {};
  GetModuleFileNameW(nullptr, program, 260);
  WCHAR temp[260] = {};
  DWORD n = GetTempPathW(260, temp);
  // A return of 260 or more is the size needed, and 0 is a failure; leaving here also keeps back()
  // below from an empty string.
  if (n == 0 || n >= 260) return;
  std::u16string batch = temp;
  if (batch.back() != u'\\') batch += u'\\';
  batch = Cut(batch + u"DelSelf.bat", 260);
  std::string bytes = FormatSelfDeleteBatch(program, batch.c_str());
  if (bytes.empty()) return;
  HANDLE file = CreateFileW(batch.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // The file was opened without sharing, so it must be closed before the shell can run it. The
  // batch then loops until this process ends.
  CloseHandle(file);
  if (GetFileAttributesW(batch.c_str()) != INVALID_FILE_ATTRIBUTES)
    ShellExecuteW(nullptr, u"open", batch.c_str(), nullptr, nullptr, SW_HIDE);
}

void RestartWindows() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version)) return;
  // On NT systems a restart needs the shutdown privilege, which a token normally holds disabled
  // until it is enabled as here.
  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    TOKEN_PRIVILEGES privileges{};
    LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
  }
  // EWX_FORCE closes programs without letting them object, so unsaved work in them is lost.
  ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0);
}

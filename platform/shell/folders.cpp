// Known folders of the simulated machine's user and of all users.
#include <cstring>
#include <string>

#include "plat/machine.h"
#include "plat/text.h"
#include "win/kernel.h"
#include "win/shell.h"

namespace {

// The Windows path of a known folder, or empty for an unknown CSIDL. token -1 is the default user.
std::u16string KnownFolder(int csidl, HANDLE token) {
  std::u16string user = token == INVALID_HANDLE_VALUE ? u"Default" : plat::FromUtf8(plat::MachineSetting("user.name"));
  std::u16string profile = u"C:\\Users\\" + user;
  std::u16string roaming = profile + u"\\AppData\\Roaming";
  const std::u16string common = u"C:\\ProgramData";
  switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return profile + u"\\Desktop";
    case CSIDL_PROGRAMS: return roaming + u"\\Microsoft\\Windows\\Start Menu\\Programs";
    case CSIDL_PERSONAL: return profile + u"\\Documents";
    case CSIDL_STARTMENU: return roaming + u"\\Microsoft\\Windows\\Start Menu";
    case CSIDL_FONTS: return u"C:\\Windows\\Fonts";
    case CSIDL_COMMON_STARTMENU: return common + u"\\Microsoft\\Windows\\Start Menu";
    case CSIDL_COMMON_PROGRAMS: return common + u"\\Microsoft\\Windows\\Start Menu\\Programs";
    case CSIDL_COMMON_DESKTOPDIRECTORY: return u"C:\\Users\\Public\\Desktop";
    case CSIDL_APPDATA: return roaming;
    case CSIDL_LOCAL_APPDATA: return profile + u"\\AppData\\Local";
    case CSIDL_COMMON_APPDATA: return common;
    case CSIDL_WINDOWS: return u"C:\\Windows";
    case CSIDL_SYSTEM: return u"C:\\Windows\\System32";
    case CSIDL_PROGRAM_FILES: return u"C:\\Program Files";
    case CSIDL_PROFILE: return profile;
    case CSIDL_SYSTEMX86: return u"C:\\Windows\\SysWOW64";
    case CSIDL_PROGRAM_FILESX86: return u"C:\\Program Files (x86)";
    case CSIDL_PROGRAM_FILES_COMMON: return u"C:\\Program Files\\Common Files";
    case CSIDL_COMMON_DOCUMENTS: return u"C:\\Users\\Public\\Documents";
    default: return {};
  }
}

bool CreateTree(const std::u16string& path) {
  for (size_t at = path.find(u'\\', 3);; at = path.find(u'\\', at + 1)) {
    std::u16string prefix = path.substr(0, at);
    if (!PathIsDirectoryW(prefix.c_str()) && !CreateDirectoryW(prefix.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
    if (at == std::u16string::npos) return true;
  }
}

}  // namespace

extern "C" {

HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE token, DWORD, LPWSTR pszPath) {
  if (!pszPath) return E_INVALIDARG;
  pszPath[0] = 0;
  std::u16string folder = KnownFolder(csidl & ~CSIDL_FLAG_MASK, token);
  if (folder.empty()) return E_INVALIDARG;
  if (folder.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  if (!(csidl & CSIDL_FLAG_DONT_VERIFY) && !PathIsDirectoryW(folder.c_str())) {
    if (!(csidl & CSIDL_FLAG_CREATE)) return E_FAIL;
    if (!CreateTree(folder)) return HRESULT_FROM_WIN32(GetLastError());
  }
  std::memcpy(pszPath, folder.c_str(), (folder.size() + 1) * sizeof(WCHAR));
  return S_OK;
}

BOOL WINAPI SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate) {
  return SHGetFolderPathW(hwnd, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, SHGFP_TYPE_CURRENT, pszPath) ==
                 S_OK
             ? TRUE
             : FALSE;
}

}  // extern "C"

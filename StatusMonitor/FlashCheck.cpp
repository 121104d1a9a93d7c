#include "StatusMonitor/FlashCheck.h"

#include <vector>

#include "win/crt.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/shell.h"

namespace {

// The major product version of a file's version record; -1 when it cannot be read.
int MajorProductVersion(LPCWSTR file) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(file, &handle);
  if (size == 0) return -1;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(file, 0, size, block.data())) return -1;
  WORD* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation),
                      &length) ||
      length < 2 * sizeof(WORD))
    return -1;
  WCHAR query[64];
  StringCchPrintfW(query, 64, u"\\StringFileInfo\\%04x%04x\\ProductVersion", translation[0], translation[1]);
  WCHAR* text = nullptr;
  if (!VerQueryValueW(block.data(), query, reinterpret_cast<LPVOID*>(&text), &length) || length == 0) return -1;
  // The text before the first comma, e.g. "10" of "10,3,181,14"; the whole text without one.
  WCHAR major[32] = {};
  UINT n = 0;
  while (n < length && n + 1 < 32 && text[n] && text[n] != u',') {
    major[n] = text[n];
    ++n;
  }
  return _wtoi(major);
}

}  // namespace

int CheckFlashPlayer(LPCWSTR classId) {
  WCHAR path[MAX_PATH] = {};
  StringCchCopyW(path, MAX_PATH, u"CLSID\\");
  StringCchCatW(path, MAX_PATH, classId);
  HKEY classKey = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &classKey) != ERROR_SUCCESS) return FLASH_NOT_INSTALLED;

  int result = FLASH_USABLE;
  HKEY serverKey = nullptr;
  // One character beyond the 260 bytes the query may fill, so the text always ends.
  WCHAR server[131] = {};
  DWORD bytes = 260;
  if (RegOpenKeyExW(classKey, u"InprocServer32", 0, KEY_READ, &serverKey) == ERROR_SUCCESS &&
      RegQueryValueExW(serverKey, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(server), &bytes) ==
          ERROR_SUCCESS) {
    server[bytes / sizeof(WCHAR) < 130 ? bytes / sizeof(WCHAR) : 130] = 0;
    if (!PathFileExistsW(server)) {
      result = FLASH_NOT_INSTALLED;
    } else {
      int major = MajorProductVersion(server);
      result = major >= 9 ? FLASH_USABLE : FLASH_TOO_OLD;
    }
  }
  if (serverKey) RegCloseKey(serverKey);
  RegCloseKey(classKey);
  return result;
}

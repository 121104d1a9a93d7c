/*
 * Keeps the full path of a shared profile file in one global and sends each key write through a
 * single retrying routine. InitDataFilePath has to succeed first, because WriteDataKey, both
 * readers and EmptyPrinterKeys work on that global. WriteDataKeyAt and WriteShowDlgAgain take the
 * path from their caller instead.
 */
#include "shared/status/DataFile.h"

#include "win/kernel.h"
#include "win/shell.h"

WCHAR DataFilePath[MAX_PATH];

namespace {

constexpr int kTries = 5;

// Gives the API call the exact type of DataFileWriter, so that it can take the place of a null
// writer.
BOOL WINAPI ProfileWriter(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR path) {
  return WritePrivateProfileStringW(section, key, value, path);
}

// Creates a folder of the path when it is missing and leaves it with plain attributes.
void EnsureFolder(LPCWSTR folder) {
  if (GetFileAttributesW(folder) != INVALID_FILE_ATTRIBUTES) return;
  CreateDirectoryW(folder, nullptr);
  SetFileAttributesW(folder, FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

BOOL InitDataFilePath(BOOL createFolders) {
  // Emptied first and filled only at the end, so a failure leaves no half-built path.
  DataFilePath[0] = 0;
  WCHAR path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | (createFolders ? CSIDL_FLAG_CREATE : 0), nullptr,
                              SHGFP_TYPE_CURRENT, path)))
    return FALSE;
  // CreateDirectoryW makes one level at a time, so each parent must exist before the next name is
  // appended.
  if (createFolders) {
    if (FAILED(StringCchCatW(path, MAX_PATH, u"\\Varnex"))) return FALSE;
    EnsureFolder(path);
    if (FAILED(StringCchCatW(path, MAX_PATH, u"\\vx7200"))) return FALSE;
    EnsureFolder(path);
    if (FAILED(StringCchCatW(path, MAX_PATH, u"\\vx7200sm.dat"))) return FALSE;
  } else if (FAILED(StringCchCatW(path, MAX_PATH, u"\\Varnex\\vx7200\\vx7200sm.dat"))) {
    return FALSE;
  }
  StringCchCopyW(DataFilePath, MAX_PATH, path);
  return TRUE;
}

void WriteDataKeyAt(LPCWSTR path, LPCWSTR section, LPCWSTR key, LPCWSTR value, DataFileWriter writer) {
  if (!writer) writer = ProfileWriter;
  for (int i = 0; i < kTries; ++i)
    if (writer(section, key, value, path)) return;
  // A read-only file is the failure that can be mended here. Deleting the file would mend more
  // but lose every other printer's section, which the other monitors and pop-ups still need.
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  writer(section, key, value, path);
}

void WriteDataKey(LPCWSTR section, LPCWSTR key, LPCWSTR value) { WriteDataKeyAt(DataFilePath, section, key, value); }

void WriteDataNumber(LPCWSTR section, LPCWSTR key, int value) {
  // The longest int, -2147483648, takes 11 characters and a terminator, so 16 are enough.
  WCHAR text[16];
  StringCchPrintfW(text, 16, u"%d", value);
  WriteDataKey(section, key, text);
}

UINT ReadDataNumber(LPCWSTR section, LPCWSTR key) { return GetPrivateProfileIntW(section, key, 0, DataFilePath); }

DWORD ReadDataText(LPCWSTR section, LPCWSTR key, LPWSTR text, DWORD cch) {
  return GetPrivateProfileStringW(section, key, u"", text, cch, DataFilePath);
}

void WriteShowDlgAgain(LPCWSTR section, LPCWSTR path) { WriteDataKeyAt(path, section, u"ShowDlgAgain", u"1"); }

void EmptyPrinterKeys(LPCWSTR section) {
  static const WCHAR* const kKeys[] = {u"TonerLow",          u"TonerRemain", u"Status",  u"ValueCode",
                                       u"ShowDlgAgain",      u"TonerStatusChange", u"PortName", u"RunMode"};
  // An empty value keeps the key in its section; a null one would remove it.
  for (const WCHAR* key : kKeys) WriteDataKey(section, key, u"");
}

// PathIsDirectoryEmptyW: a folder without entries but "." and "..".
#include <string>

#include "win/kernel.h"
#include "win/shell.h"

extern "C" BOOL WINAPI PathIsDirectoryEmptyW(LPCWSTR path) {
  if (!path || !*path) return FALSE;
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
  std::u16string pattern(path);
  if (pattern.back() != u'\\' && pattern.back() != u'/') pattern += u'\\';
  pattern += u'*';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return TRUE;
  BOOL empty = TRUE;
  do {
    std::u16string_view name(data.cFileName);
    if (name != u"." && name != u"..") empty = FALSE;
  } while (empty && FindNextFileW(find, &data));
  FindClose(find);
  return empty;
}

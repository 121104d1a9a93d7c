// The shell's path helpers work on text only, except the two existence tests.
#include <cstring>
#include <string>

#include "win/kernel.h"
#include "win/shell.h"

namespace {
size_t Length(LPCWSTR s) { return std::char_traits<char16_t>::length(s); }
}  // namespace

extern "C" {

BOOL WINAPI PathFileExistsW(LPCWSTR path) {
  if (!path) return FALSE;
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
}

BOOL WINAPI PathIsDirectoryW(LPCWSTR path) {
  if (!path) return FALSE;
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}

LPWSTR WINAPI PathFindFileNameW(LPCWSTR path) {
  if (!path) return nullptr;
  LPCWSTR name = path;
  for (LPCWSTR p = path; *p; ++p)
    if ((*p == u'\\' || *p == u'/' || *p == u':') && p[1] && p[1] != u'\\' && p[1] != u'/') name = p + 1;
  return const_cast<LPWSTR>(name);
}

BOOL WINAPI PathRemoveFileSpecW(LPWSTR path) {
  if (!path || !*path) return FALSE;
  size_t n = Length(path);
  size_t cut = std::u16string::npos;
  for (size_t i = 0; i < n; ++i)
    if (path[i] == u'\\') cut = i;
  if (cut == std::u16string::npos) {
    // "C:name" keeps its drive; a bare name becomes empty.
    if (n >= 2 && path[1] == u':') {
      bool changed = path[2] != 0;
      path[2] = 0;
      return changed ? TRUE : FALSE;
    }
    path[0] = 0;
    return TRUE;
  }
  // The root's backslash stays ("C:\", "\").
  size_t keep = (cut == 2 && path[1] == u':') || cut == 0 ? cut + 1 : cut;
  bool changed = keep < n;
  path[keep] = 0;
  return changed ? TRUE : FALSE;
}

LPWSTR WINAPI PathAddBackslashW(LPWSTR path) {
  if (!path) return nullptr;
  size_t n = Length(path);
  if (n > 0 && path[n - 1] == u'\\') return path + n;
  if (n + 1 >= MAX_PATH) return nullptr;
  path[n] = u'\\';
  path[n + 1] = 0;
  return path + n + 1;
}

BOOL WINAPI PathAppendW(LPWSTR path, LPCWSTR more) {
  if (!path || !more) return FALSE;
  while (*more == u'\\') ++more;  // the appended part never restarts at a root
  std::u16string result = path;
  if (!result.empty() && *more && result.back() != u'\\') result += u'\\';
  result += more;
  if (result.size() >= MAX_PATH) return FALSE;
  std::memcpy(path, result.c_str(), (result.size() + 1) * sizeof(WCHAR));
  return TRUE;
}

}  // extern "C"

#include "ui/DllModule.h"

#include <cstdarg>
#include <algorithm>
#include <cstring>
#include <vector>

#include "ui/LanguageSelect.h"
#include "win/kernel.h"

HMODULE DllModuleHandle = nullptr;

namespace {

// The file-name part of a path: after its last "\", ":" or "/".
LPCWSTR FilePart(LPCWSTR path) {
  LPCWSTR part = path;
  for (LPCWSTR p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/' || *p == u':') part = p + 1;
  return part;
}

}  // namespace

void GetDllFolder(LPWSTR out) {
  out[0] = 0;
  HMODULE module = DllModuleHandle;
  if (!module &&
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&GetDllFolder), &module))
    return;
  WCHAR path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  // Keep everything up to the last separator, the separator included.
  int keep = 0;
  for (DWORD i = 0; i < n; ++i)
    if (path[i] == u'\\' || path[i] == u'/') keep = static_cast<int>(i) + 1;
  path[keep] = 0;
  std::memcpy(out, path, (keep + 1) * sizeof(WCHAR));
}

HMODULE LoadLanguageLibrary() {
  WCHAR folder[MAX_PATH];
  GetDllFolder(folder);
  if (!folder[0]) return nullptr;
  WCHAR name[130] = {};
  GetLanguageDllName(name);
  WCHAR path[MAX_PATH];
  if (StringCchCopyW(path, MAX_PATH, folder) != S_OK || StringCchCatW(path, MAX_PATH, name) != S_OK) return nullptr;
  return LoadLibraryW(path);
}

int LoadUiString(HMODULE library, UINT id, LPWSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  std::memset(buffer, 0, capacity * sizeof(WCHAR));
  int length = library ? LoadStringW(library, id, buffer, capacity) : 0;
  if (length > 0) return length;
  WCHAR fallback[100];
  StringCchPrintfW(fallback, 100, u"id:%d missing!", static_cast<int>(id));
  int fallbackLength = lstrlenW(fallback);
  if (fallbackLength >= capacity) {
    buffer[0] = 0;
    return 0;
  }
  std::memcpy(buffer, fallback, (fallbackLength + 1) * sizeof(WCHAR));
  return fallbackLength;
}

BOOL IsHostProcess(LPCWSTR name) {
  if (!name) return FALSE;
  WCHAR path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return FALSE;
  return lstrcmpiW(FilePart(path), name) == 0 ? TRUE : FALSE;
}

HMODULE ProcessLanguageLibrary = nullptr;

int DebugTrace(const char* format, ...) {
  if (!format) return 0;
  std::vector<char> text;
  size_t chars = 1024;
  HRESULT hr = E_FAIL;
  for (int attempt = 0; attempt < 10; ++attempt, chars *= 2) {
    text.assign(chars, 0);
    va_list args;
    va_start(args, format);
    hr = StringCchVPrintfA(text.data(), chars, format, args);
    va_end(args);
    if (hr != STRSAFE_E_INSUFFICIENT_BUFFER) break;
  }
  OutputDebugStringA(text.data());
  return hr == S_OK ? 1 : 0;
}

int GetOsGeneration() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version) || version.dwMajorVersion != 6) return 0;
  return version.dwMinorVersion == 0 ? 1 : 2;
}

void RemoveFileName(LPWSTR path) {
  if (!path) return;
  int keep = 0;
  for (int i = 0; path[i]; ++i)
    if (path[i] == u'\\' || path[i] == u'/') keep = i + 1;
  path[keep] = 0;
}

BOOL WideToOemString(LPSTR output, size_t outputBytes, LPCWSTR input) {
  if (!output || outputBytes == 0) return FALSE;
  output[0] = 0;
  if (!input) return TRUE;
  const int room = static_cast<int>(std::min<size_t>(outputBytes - 1, 0x7FFFFFFF));
  int chars = lstrlenW(input);
  // The longest start of the text whose conversion fits, ending on a whole character.
  for (int n = chars; n >= 0; --n) {
    if (n > 0 && n < chars && input[n] >= 0xDC00 && input[n] <= 0xDFFF) continue;  // inside a surrogate pair
    int bytes = n == 0 ? 0 : WideCharToMultiByte(CP_OEMCP, 0, input, n, nullptr, 0, nullptr, nullptr);
    if (bytes < 0 || bytes > room) continue;
    if (bytes > 0) WideCharToMultiByte(CP_OEMCP, 0, input, n, output, bytes, nullptr, nullptr);
    output[bytes] = 0;
    return n == chars ? TRUE : FALSE;
  }
  return FALSE;
}

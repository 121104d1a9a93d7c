/*
 * Builds the paths and reads the configuration texts that the uninstall steps work on. Folder
 * queries give an empty string on failure, so emptiness is the only sign of it. Joined paths are
 * cut as a character buffer of the stated size would hold them, terminator included. The
 * configuration wrappers turn the engine's calls that fill a buffer or a list into returned
 * values, and JoinedDirText and UnderBase combine such texts into the product's folder path.
 */
#include "setup/uninstall/UninstallCommon.h"

#include "setup/engine/SetupUtil.h"
#include "win/kernel.h"
#include "win/shell.h"

namespace uninstall {

std::u16string Cut(std::u16string_view text, size_t cch) {
  // Zero is handled apart because 0 - 1 would wrap to the largest size_t and keep the whole text;
  // a cch of 4 keeps "abc" of "abcdef".
  if (cch == 0) return {};
  return std::u16string(text.substr(0, cch - 1));
}

std::u16string FileNameOf(std::u16string_view text) {
  size_t slash = text.rfind(u'\\');
  return std::u16string(slash == std::u16string_view::npos ? text : text.substr(slash + 1));
}

std::u16string WindowsDir() {
  WCHAR dir[1024] = {};
  UINT n = GetWindowsDirectoryW(dir, 1024);
  // A buffer that is too small makes the call return the size it needs, so n of 1024 or more means
  // dir holds no path; a failure returns 0 and leaves dir empty.
  return n < 1024 ? std::u16string(dir) : std::u16string();
}

std::u16string SystemDir() {
  WCHAR dir[1024] = {};
  UINT n = GetSystemDirectoryW(dir, 1024);
  return n < 1024 ? std::u16string(dir) : std::u16string();
}

std::u16string WindowsParent() {
  WCHAR dir[256] = {};
  UINT n = GetWindowsDirectoryW(dir, 256);
  if (n == 0 || n >= 256) return {};
  std::u16string text(dir);
  size_t slash = text.rfind(u'\\');
  // "C:\Windows" gives "C:" with no trailing backslash, so text appended to it has to begin with
  // one.
  return slash == std::u16string::npos ? text : text.substr(0, slash);
}

std::u16string ShellFolder(int csidl) {
  WCHAR path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path))) return {};
  return path;
}

std::u16string ConfigText(LPCWSTR path, size_t cch) {
  std::u16string text(cch, u'\0');
  if (!QueryConfigText(path, text.data(), cch)) return {};
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

std::u16string ConfigTextByKey(LPCWSTR path, LPCWSTR key, size_t cch) {
  std::u16string text(cch, u'\0');
  if (!QueryConfigTextByKey(path, key, text.data(), cch)) return {};
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

ConfigRowList ConfigRows(LPCWSTR path, const char* attribute) {
  ConfigRowList rows;
  QueryConfigRows(path, attribute, rows);
  return rows;
}

ConfigRowList ConfigAllRows(LPCWSTR path, const char* attribute) {
  ConfigRowList rows;
  QueryConfigAllRows(path, attribute, rows);
  return rows;
}

ConfigRowList ConfigRowsByKey(LPCWSTR path, LPCWSTR key) {
  ConfigRowList rows;
  QueryConfigRowsByKey(path, key, rows);
  return rows;
}

std::u16string JoinedDirText(size_t cch) {
  std::u16string joined;
  for (const auto& row : ConfigRows(u"/SERTUP_INFO/CreateFolder/Folder/Dir", nullptr)) {
    if (row.text[0] && row.text[0] != u'\\') joined += u'\\';
    joined += row.text;
  }
  return Cut(joined, cch);
}

std::u16string UnderBase(std::u16string_view base, std::u16string_view suffix, size_t cch) {
  std::u16string path(base);
  while (!path.empty() && path.back() == u'\\') path.pop_back();
  // An empty suffix leaves the base itself, so callers that delete the resulting folder check the
  // suffix first.
  if (!suffix.empty() && suffix.front() != u'\\') path += u'\\';
  path += suffix;
  return Cut(path, cch);
}

std::u16string FirstDirText() { return ConfigText(u"/SERTUP_INFO/CreateFolder/Folder/Dir", 260); }

bool IsMultifunction() { return std::u16string_view(MultiFuncFlag) == u"1"; }

void Trace(std::u16string_view text) {
  std::u16string line(text);
  OutputDebugStringW(line.c_str());
}

bool Found(const std::u16string& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

}  // namespace uninstall

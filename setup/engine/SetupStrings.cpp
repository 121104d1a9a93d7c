// Setup strings from the current resource module, and the folder-tree copy that reports with one.
#include <cstring>
#include <string>

#include "setup/engine/SetupUtil.h"
#include "setup/engine/SetupText.h"
#include "win/kernel.h"
#include "mfc/app.h"
#include "win/user.h"

namespace {

// The recursive part of CopyFolderTree: 2 when the source cannot be listed, else 0.
int CopyTree(const std::u16string& top, const std::u16string& source, const std::u16string& destination,
             size_t relativeStart) {
  std::u16string pattern = source + u"\\*";
  if (pattern.size() >= 512) pattern.resize(511);  // the listing pattern's buffer
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 2;
  do {
    std::u16string name = found.cFileName;
    if (name == u"." || name == u"..") continue;
    std::u16string from = source + u"\\" + name;
    std::u16string to = destination + u"\\" + (from.size() > relativeStart ? from.substr(relativeStart) : u"");
    if (from.size() >= 1024 || to.size() >= 1024) continue;  // beyond the working buffers
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (GetFileAttributesW(to.c_str()) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(to.c_str(), nullptr);
      SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
      CopyTree(top, from, destination, relativeStart);
    } else {
      CopyFileW(from.c_str(), to.c_str(), FALSE);
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return 0;
}

}  // namespace

void LoadResString(UINT id, LPWSTR text) {
  const WCHAR* resource = nullptr;
  int length = LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&resource), 0);
  if (length <= 0 || !resource) return;
  std::u16string s(resource, static_cast<size_t>(length));
  ReplaceAll(s, u"\\n", u"\n");
  ReplaceAll(s, u"%Text%", HeadingText);
  CopyCut(s, text, 1024);
}

int CopyFolderTree(HWND owner, LPCWSTR source, LPCWSTR destination, int sourceLength, LPCWSTR languageKey) {
  std::u16string top = source;
  size_t relativeStart = sourceLength > 0 ? static_cast<size_t>((sourceLength + 1) / 2) : 0;
  if (CopyTree(top, top, destination, relativeStart) != 2) return 0;
  WCHAR text[1024] = {}, caption[1024] = {};
  LoadResString(203, text);
  LoadResString(156, caption);
  UINT style = std::u16string(languageKey ? languageKey : u"") == u"Arabic" ? MB_RTLREADING | MB_RIGHT : MB_OK;
  if (MessageBoxW(owner, text, caption, style) == IDOK) ExitProcess(1);
  return 3;
}


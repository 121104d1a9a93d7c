// What the uninstall steps share: paths cut to their buffers, the configuration's texts and rows,
// the product folder texts, and the debugger trace.
#pragma once

#include <string>
#include <string_view>

#include "setup/engine/SetupConfig.h"
#include "win/base.h"
#include "win/kernel.h"

namespace uninstall {

// The text as a buffer of cch characters holds it (cch - 1 characters at most).
std::u16string Cut(std::u16string_view text, size_t cch);
// The part after the last backslash (the whole text when it has none).
std::u16string FileNameOf(std::u16string_view text);

std::u16string WindowsDir();                 // 1024 characters
std::u16string SystemDir();                  // 1024 characters
// The Windows directory (read into 256 characters) cut before its last backslash.
std::u16string WindowsParent();
// SHGetFolderPathW of the folder; empty when it is unknown.
std::u16string ShellFolder(int csidl);

std::u16string ConfigText(LPCWSTR path, size_t cch);
std::u16string ConfigTextByKey(LPCWSTR path, LPCWSTR key, size_t cch);
ConfigRowList ConfigRows(LPCWSTR path, const char* attribute);
ConfigRowList ConfigAllRows(LPCWSTR path, const char* attribute);
ConfigRowList ConfigRowsByKey(LPCWSTR path, LPCWSTR key);

// All "/SERTUP_INFO/CreateFolder/Folder/Dir" texts joined as the path below a base folder (cch):
// each text that does not begin with a backslash gets one, so that the install's folders are named
// whichever way the configuration writes them.
std::u16string JoinedDirText(size_t cch);
// The base folder and a joined Dir text, with one backslash between them.
std::u16string UnderBase(std::u16string_view base, std::u16string_view suffix, size_t cch);
// The first of them (260 characters).
std::u16string FirstDirText();
// The multifunction flag read from the configuration is "1".
bool IsMultifunction();

void Trace(std::u16string_view text);
// FindFirstFileW finds an entry for the path.
bool Found(const std::u16string& path);

// An entry point of a loaded library as the function type it has.
template <typename Function>
Function ProcOf(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace uninstall

// Internal to the kernel area: parsed Windows paths, shared by the file, find and profile code.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/text.h"
#include "win/base.h"

namespace plat {

struct ParsedPath {
  char drive = 'C';
  std::vector<std::u16string> components;  // below the drive's root, "." and ".." resolved
  std::u16string device;                   // set for a device ("NUL", "COM1", "pipe\name"...)
  bool literal = false;                    // came with the "\\?\" prefix
  bool trailing = false;                   // the path ended with a separator
  std::u16string Text() const;             // "C:\a\b", or "\\.\NUL" for a device
};

// Parses and normalises a Windows path against the current directory. With forFiles, names are
// checked as a file system checks them (characters, lengths, MAX_PATH). nullopt with SetLastError.
std::optional<ParsedPath> ParseWindowsPath(std::u16string_view path, bool forFiles);
// The host path of a parsed path (case-insensitive lookup of each existing component).
std::optional<std::filesystem::path> MapParsed(const ParsedPath& p);

std::u16string CurrentDirectory();
void SetCurrentDirectoryValue(std::u16string dir);
char16_t UpcaseChar(char16_t c);

}  // namespace plat

namespace plat {

// Copies text with its terminating zero into buf when it fits (returns its length), else returns
// the size the caller needs including the zero: the size protocol of most kernel functions.
template <class Ch>
DWORD CopyOut(std::basic_string_view<Ch> text, Ch* buf, DWORD size) {
  if (!buf || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  text.copy(buf, text.size());
  buf[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

// The text of a possibly null "W" or "A" argument.
inline std::u16string Arg(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }
inline std::u16string Arg(LPCSTR s) { return s ? FromAnsi(s) : std::u16string(); }

}  // namespace plat

namespace plat {

// A variable of the process's environment block, or nullopt.
std::optional<std::u16string> EnvironmentValue(std::u16string_view name);

}  // namespace plat

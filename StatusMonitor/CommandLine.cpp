#include "StatusMonitor/CommandLine.h"

#include "win/crt.h"
#include "win/kernel.h"

namespace {

bool Blank(WCHAR c) { return c == u' ' || c == u'\t'; }

// What follows the program name, as a program's entry point receives it.
const WCHAR* Arguments(const WCHAR* line) {
  if (*line == u'"') {
    ++line;
    while (*line && *line != u'"') ++line;
    if (*line) ++line;
  } else {
    while (*line && !Blank(*line)) ++line;
  }
  while (Blank(*line)) ++line;
  return line;
}

}  // namespace

HANDLE HandleFromArgument(LPCWSTR argument) {
  if (!argument) return nullptr;
  size_t length = wcslen(argument);
  const WCHAR* prefix = wcsstr(argument, u"0x");
  size_t start = prefix ? static_cast<size_t>(prefix - argument) + 2 : 1;
  if (start >= length) return nullptr;
  // Handles are 32-bit values on the command line; wcstol stops at the first non-hex character.
  LONG value = wcstol(argument + start, nullptr, 16);
  return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(value));
}

BOOL ParseMonitorCommandLine(LPCWSTR commandLine, HANDLE* statusInput, HANDLE* requestOutput) {
  *statusInput = nullptr;
  *requestOutput = nullptr;
  if (!commandLine || !*Arguments(commandLine)) return FALSE;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(commandLine, &count);
  if (!argv) return FALSE;
  if (count > 1) *statusInput = HandleFromArgument(argv[1]);
  if (count > 2) *requestOutput = HandleFromArgument(argv[2]);
  LocalFree(argv);
  return TRUE;
}

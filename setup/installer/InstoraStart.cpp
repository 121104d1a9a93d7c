#include "setup/installer/InstoraStart.h"

#include "win/crt.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

// The switches are told apart without regard to the case of ASCII letters only.
bool EqualsAsciiNoCase(LPCWSTR a, LPCWSTR b) {
  for (;; ++a, ++b) {
    WCHAR x = *a, y = *b;
    if (x >= u'A' && x <= u'Z') x = static_cast<WCHAR>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<WCHAR>(y - u'A' + u'a');
    if (x != y) return false;
    if (!x) return true;
  }
}

// Keeps what stands before the last backslash; a text without one becomes empty.
void CutAtLastBackslash(LPWSTR text) {
  WCHAR* last = wcsrchr(text, u'\\');
  if (last)
    *last = 0;
  else
    text[0] = 0;
}

}  // namespace

BOOL ParseInstoraCommandLine(LPCWSTR commandLine, InstoraStart* start) {
  *start = InstoraStart{};
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(commandLine, &count);
  if (!args) return FALSE;
  if (count >= 2) {
    if (EqualsAsciiNoCase(args[1], u"-uninstall")) {
      start->uninstall = TRUE;
    } else if (EqualsAsciiNoCase(args[1], u"-install")) {
      // A key of 200 characters or more is cut to what the buffer holds.
      if (count >= 4 && EqualsAsciiNoCase(args[2], u"-Languange"))
        StringCchCopyW(start->languageKey, kCommandLineKeyChars, args[3]);
      start->waitFirst = TRUE;
    }
  }
  LocalFree(args);
  return TRUE;
}

BOOL IsUninstallLocation(LPCWSTR modulePath, LPCWSTR systemDirectory) {
  WCHAR folder[1024] = {};
  StringCchCopyW(folder, 1024, modulePath);
  for (int i = 0; i < 4; ++i) CutAtLastBackslash(folder);
  return _wcsicmp(folder, systemDirectory) == 0;
}

BOOL RaiseRunningInstaller() {
  HWND wizard = FindWindowW(kInstoraWindowClass, nullptr);
  if (!wizard) return FALSE;
  HWND popup = GetLastActivePopup(wizard);
  if (IsIconic(wizard)) ShowWindow(wizard, SW_RESTORE);
  SetForegroundWindow(popup);
  return TRUE;
}

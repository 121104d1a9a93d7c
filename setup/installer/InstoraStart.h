// What the installer decides before its frame runs: the mode and language key of its command line,
// where the uninstall mode may run, and the single instance shared with the stand-alone
// uninstaller.
#pragma once

#include "win/base.h"

// The one installer or uninstaller of the machine's session holds this mutex while its frame runs.
inline constexpr const WCHAR* kInstoraMutexName = u"Local\\SFP_TALVOR_FLAG_INS";
// Window class of the install wizard's frame.
inline constexpr const WCHAR* kInstoraWindowClass = u"TALVOR SFP WNDCLASS_INS";

// Capacity of the language key of the command line (199 characters and the terminator).
inline constexpr size_t kCommandLineKeyChars = 200;

struct InstoraStart {
  BOOL uninstall = FALSE;
  BOOL waitFirst = FALSE;  // "-install": wait 200 ms for an installer that restarts us to close
  WCHAR languageKey[kCommandLineKeyChars] = {};  // after "-install -Languange"; cut to 199
};

// Reads a whole command line (argument 0 the program). FALSE when it cannot be split.
BOOL ParseInstoraCommandLine(LPCWSTR commandLine, InstoraStart* start);

// TRUE when the program's path lies exactly three folders below the system directory, the only
// place the uninstall mode runs from.
BOOL IsUninstallLocation(LPCWSTR modulePath, LPCWSTR systemDirectory);

// Another installer holds the mutex: its install wizard, when there is one, is restored and its
// last active pop-up brought to the front. TRUE when a wizard was found.
BOOL RaiseRunningInstaller();

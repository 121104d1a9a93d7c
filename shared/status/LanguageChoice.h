// The language library of the status programs (vx7200sm<suffix>.dll beside the program): the
// language the installer recorded for the first series key present, else the system's.
#pragma once

#include "win/base.h"

inline constexpr int kLanguageKeyChars = 64;

// key (64 characters): the "Language" value of the first series key that opens, or left as it was
// (empty) when none opens or its value cannot be read.
void ReadModelLanguage(LPWSTR key);
// key (64 characters): the key of the system default language.
void SystemLanguageName(LPWSTR key);
// path (MAX_PATH characters): the full path of the language library beside the program. When
// rightToLeft is given it tells whether the chosen language reads right to left (Arabic, Hebrew).
LPWSTR SelectLanguageDll(LPWSTR path, BOOL* rightToLeft = nullptr);

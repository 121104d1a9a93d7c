// The port wizard's language library vx7200pm<suffix>.dll in the system folder: the language the
// installer recorded for the first series key present, else the one the system's language id maps
// to exactly.
#pragma once

#include "win/base.h"

#define WIZARD_LANGUAGE_CCH 64

// Set when the chosen library is the Arabic or the Hebrew one; message boxes then read right to left.
extern BOOL RightToLeftUi;

// language (64 characters): the REG_SZ "Language" of the first series key that opens; empty when
// none opens or that key has no such value.
void ReadModelLanguage(LPWSTR language);
// language (64 characters): the language of the system default language id.
void SystemLanguageName(LPWSTR language);
// libraryName (MAX_PATH characters): the file name of the language library. Sets RightToLeftUi.
void SelectLanguageDll(LPWSTR libraryName);

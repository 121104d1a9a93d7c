// Which of the fourteen languages the driver UI shows, and the file names of its language library
// and help file.
#pragma once

#include "win/base.h"

// Driver name of the printer whose sheet context was built last (the product key's name).
extern WCHAR LastDriverName[256];
// Set once a right-to-left (Arabic, Hebrew) or decimal-comma language was chosen; never cleared.
extern int RightToLeftUi;
extern int DecimalCommaUi;

// out (128 characters): the recorded language key, or unchanged when there is none.
void ReadLanguageSetting(LPWSTR out);
// out (128 characters): the key of the system's default language.
void LanguageFromSystem(LPWSTR out);
// buf (130 characters, empty on entry) becomes "vx7200<suffix>.dll"; sets the flags.
LPWSTR GetLanguageDllName(LPWSTR buf);
// buf (130 characters, empty on entry) becomes "\3\vx7200<suffix>.chm".
LPWSTR GetHelpFileName(LPWSTR buf);

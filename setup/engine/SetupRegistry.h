// The registry records the install worker leaves behind: the per-model product key that tells
// the package's other programs the chosen language and where they lie, and the entry in the
// system's list of installed programs.
#pragma once

#include <string>

#include "win/base.h"

// The path below HKEY_LOCAL_MACHINE of a model's product settings key: "Software\<model>", within
// 511 characters.
std::u16string ProductSettingsKey(LPCWSTR modelName);

// Writes HKLM\Software\<model> (and, on 64-bit Windows, the language pair under
// SOFTWARE\Wow6432Node\<model>). 0 when everything was written, 3 when a step failed; what was
// written before the failing step stays.
int WriteProductKey(LPCWSTR modelName, LPCWSTR languageKey, LPCWSTR languageSuffix, LPCWSTR ipText,
                    LPCWSTR ipTimeText);

// Writes the uninstall entry of the model: 0 when all six values were written, 3 otherwise.
int WriteUninstallEntry(LPCWSTR modelName);

// The running program's folder with its trailing backslash (empty when the path is unavailable).
void GetSetupFolder(LPWSTR folder, size_t cchFolder);

// The interface DLL's own module, the language library beside it, and the small lookups that the
// settings core shares: texts with their fallback and the name of the host program.
#pragma once

#include "win/base.h"

// The DLL's module handle, remembered at process attach. While it is unset (the sources linked
// into a program), the module that holds this code stands in for it.
extern HMODULE DllModuleHandle;

// out (260 characters): the folder of the DLL, with its closing separator; empty when unknown.
void GetDllFolder(LPWSTR out);
// Loads the language library (the name GetLanguageDllName gives) from the DLL's folder; nullptr
// when it can't be loaded. The caller frees it.
HMODULE LoadLanguageLibrary();

// A text of the language library: LoadStringW into buffer; when the library or the string is
// missing, "id:%d missing!" with the id when it fits (else an empty buffer and 0). Returns the
// length of what buffer holds.
int LoadUiString(HMODULE library, UINT id, LPWSTR buffer, int capacity);

// TRUE when the file-name part of the host program's path equals name, compared without case.
BOOL IsHostProcess(LPCWSTR name);

// A trace line for the debugger, printf-style; 1 when the whole text fitted its buffer (grown up
// to 512K characters), else 0 with the text cut.
int DebugTrace(const char* format, ...);

// The language library the property-sheet entry points share for the process, or nullptr; freed
// at process detach.
extern HMODULE ProcessLanguageLibrary;

// 0 unless Windows is of major version 6; then 1 for minor version 0 (Vista), 2 otherwise.
int GetOsGeneration();
// Cuts path after its last "\" or "/", keeping the separator; a path without one becomes empty.
void RemoveFileName(LPWSTR path);
// The whole of input in the OEM code page, terminated, into output of outputBytes bytes. A text
// that does not fit is cut at a whole character and FALSE answered; nothing is written past the
// output.
BOOL WideToOemString(LPSTR output, size_t outputBytes, LPCWSTR input);

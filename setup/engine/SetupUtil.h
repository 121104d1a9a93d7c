// Services the installer's and uninstaller's pages and workers share: setup strings, the heading
// and multifunction texts, the operating-system code, language keys, rights and folder helpers.
#pragma once

#include "win/base.h"

// Caption of the frames' message boxes; replaces "%Text%" in setup strings.
extern WCHAR HeadingText[1024];
// "1" when the package installs scanner parts.
extern WCHAR MultiFuncFlag[256];

// Fills text (1024 characters) with setup string id from the current resource module; leaves it
// unchanged when the string is missing.
void LoadResString(UINT id, LPWSTR text);
void ReadHeadingLine();
void ReadMultiFuncType();

// 0 when the version was read (the code may still be 0 = not recognised), 2 when it is unavailable.
int GetWindowsVersionCode(int* code);
// "/XPSTYLE" or "/W7STYLE": the COPYFILES sub-folder whose lists apply (at least 16 characters).
void GetCopyStyleFolder(LPWSTR text, size_t cchText);
// The language key of the user's UI language (buffer of 128 characters).
void GetUILanguageKey(LPWSTR key);
// path (MAX_PATH or more characters) becomes the installer's language library for the key.
void GetLanguageDllPath(LPWSTR path, size_t cchPath, LPCWSTR languageKey);

BOOL IsUserAdmin();
BOOL Is64BitWindows();
// Creates every missing folder of path (a drive-rooted Windows path).
void CreateFolderPath(LPCWSTR path);
// Copies a folder tree; when the source cannot be listed, shows string 203 and ends the process.
int CopyFolderTree(HWND owner, LPCWSTR source, LPCWSTR destination, int sourceLength, LPCWSTR languageKey);
// TRUE when a local printer uses a driver of the family.
BOOL IsFamilyDriverInstalled();

// Replaces every "%Systembit%" in text by "x64", the architecture of this build (cut to cchText).
void ReplaceSystembit(LPWSTR text, size_t cchText);

// The installer's languages: the catalogue of the languages whose library lies beside the program,
// the names it shows for them, the built-in file suffixes and the choice of the language at start.
// The frame's own steps (catalogue, libraries, suffix, restart) are CDlg_MainManage members.
#pragma once

#include <string>

#include "win/base.h"

class CDlg_MainManage;

// The running program's folder with its trailing backslash (cch characters); false when the
// program's module is unknown.
bool GetProgramFolder(LPWSTR folder, DWORD cch);

// The fourteen keys, in catalogue order.
inline constexpr int kLanguageCount = 14;
extern const char16_t* const kLanguageKeys[kLanguageCount];

// The name the catalogue shows for a language key on a user interface of uiKey; empty for a key
// that is not one of the fourteen.
std::u16string LanguageDisplayName(LPCWSTR uiKey, LPCWSTR key);

// The file suffix of a key when the configuration names none ("enus" for any key it does not know).
LPCWSTR BuiltInLanguageSuffix(LPCWSTR key);

// Sets the frame's languageKey and languageFixed: the command line's key, else the language of an
// earlier install (fixed), else the user interface's language when the catalogue has it, else the
// catalogue's first, else "English"; an installed driver of the family fixes it too.
void ChooseInstallLanguage(CDlg_MainManage& frame, LPCWSTR commandLineKey);

// While it lives, bitmaps load from the bitmap library when the frame's pages take theirs from it;
// at its end the language library is the resource module again (none loaded: the program itself).
class PageBitmapScope {
 public:
  explicit PageBitmapScope(const CDlg_MainManage& frame);
  ~PageBitmapScope();
  PageBitmapScope(const PageBitmapScope&) = delete;
  PageBitmapScope& operator=(const PageBitmapScope&) = delete;

 private:
  const CDlg_MainManage& frame_;
};

// Message-box flags of the wizard's language: right-to-left reading only for "Arabic".
UINT ArabicReadingFlags(LPCWSTR languageKey);

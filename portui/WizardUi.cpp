#include "portui/WizardUi.h"

#include "mfc/app.h"
#include "portui/Language.h"
#include "win/kernel.h"

namespace {

HMODULE g_languageLibrary = nullptr;

#define WIZARD_STRING_CCH 8192

}  // namespace

HMODULE WizardLanguageLibrary() { return g_languageLibrary; }
void SetWizardLanguageLibrary(HMODULE library) { g_languageLibrary = library; }

CString LoadWizardString(UINT id) {
  static thread_local WCHAR text[WIZARD_STRING_CCH];
  text[0] = 0;
  if (g_languageLibrary && LoadStringW(g_languageLibrary, id, text, WIZARD_STRING_CCH) > 0) return CString(text);
  if (LoadStringW(AfxGetResourceHandle(), id, text, WIZARD_STRING_CCH) > 0) return CString(text);
  if (LoadStringW(AfxGetInstanceHandle(), id, text, WIZARD_STRING_CCH) > 0) return CString(text);
  return CString();
}

int ShowMessage(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
  if (RightToLeftUi) style |= MB_RTLREADING | MB_RIGHT;
  return MessageBoxW(owner, text, caption, style);
}

int ShowWizardMessage(HWND owner, UINT textId, UINT captionId, UINT style) {
  CString text = LoadWizardString(textId);
  CString caption = LoadWizardString(captionId);
  return ShowMessage(owner, text.GetString(), caption.GetString(), style);
}

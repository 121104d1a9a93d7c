// The licence dialog and the page links: the licence file of the language shown modally, the user
// guide opened by the shell.
#include "setup/installer/Agreement.h"

#include <vector>

#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupText.h"
#include "setup/engine/SetupUtil.h"
#include "setup/installer/LanguageCatalogue.h"
#include "setup/installer/MainManage.h"
#include "setup/skin/PageRoutines.h"
#include "win/kernel.h"
#include "win/shell.h"

namespace {

void Append(LPWSTR to, size_t cch, std::u16string_view what) {
  size_t used = std::u16string_view(to).size();
  if (used + 1 < cch) CopyCut(what, to + used, cch - used);
}

}  // namespace

int ReadTextFile(LPCWSTR path, LPWSTR buffer, size_t cchBuffer) {
  if (!buffer || cchBuffer == 0) return 2;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  std::vector<char> bytes;
  char chunk[4096];
  DWORD got = 0;
  // The text can hold at most cchBuffer - 1 characters, and an ANSI character takes at least a byte.
  const size_t limit = (cchBuffer - 1) * 2 + 2;
  while (bytes.size() < limit && ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  CloseHandle(file);
  buffer[0] = 0;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    size_t count = (bytes.size() - 2) / 2;
    if (count > cchBuffer - 1) count = cchBuffer - 1;
    for (size_t i = 0; i < count; ++i)
      buffer[i] = static_cast<WCHAR>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                     (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
    buffer[count] = 0;
    return 0;
  }
  if (bytes.empty()) return 0;
  int size = bytes.size() > 0x7FFFFFF ? 0x7FFFFFF : static_cast<int>(bytes.size());
  int needed = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  std::vector<WCHAR> wide(static_cast<size_t>(needed > 0 ? needed : 0) + 1, 0);
  if (needed > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), needed);
  CopyCut(std::u16string_view(wide.data(), static_cast<size_t>(needed > 0 ? needed : 0)), buffer, cchBuffer);
  return 0;
}

IMPLEMENT_DYNAMIC(CDlg_Agreement, CDialog)

BEGIN_MESSAGE_MAP(CDlg_Agreement, CDialog)
  ON_BN_CLICKED(1016, &CDlg_Agreement::OnBnClickedBack)
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CDlg_Agreement::CDlg_Agreement(CDlg_MainManage* frame) : CDialog(IDD_LICENCE, frame), frame_(frame) {}

void CDlg_Agreement::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1016, back_);
  DDX_Control(dx, 1014, notice_);
}

BOOL CDlg_Agreement::PreTranslateMessage(MSG* msg) { return PageKeyFilter(this, msg); }

void CDlg_Agreement::LoadPageBitmaps() {
  PageBitmapScope scope(*frame_);
  back_.LoadSkin();
  if (!background_.m_hObject) background_.LoadBitmap(153);
}

BOOL CDlg_Agreement::OnInitDialog() {
  CDialog::OnInitDialog();
  LoadPageBitmaps();
  DialogTextItem texts[] = {{this, 156}, {&back_, 237}, {&notice_, 178}};
  SetDialogTexts(texts, 3);
  SetDlgItemText(1015, text.c_str());
  return TRUE;
}

void CDlg_Agreement::OnBnClickedBack() { OnOK(); }

BOOL CDlg_Agreement::OnEraseBkgnd(CDC* dc) { return PaintPageBackground(this, dc, background_); }

void CDlg_MainManage::ShowLicence() {
  WCHAR folder[1024] = {};
  if (!GetProgramFolder(folder, 1024)) return;
  WCHAR name[1024] = {};
  if (!QueryConfigTextByKey(u"/SERTUP_INFO/LICENCE/source_txt", languageKey, name, 1024)) return;
  WCHAR path[1024] = {};
  CopyCut(folder, path, 1024);
  Append(path, 1024, name);
  std::vector<WCHAR> buffer(kLicenceChars, 0);
  if (ReadTextFile(path, buffer.data(), buffer.size()) != 0) return;
  if (!licenceDialog) licenceDialog = new CDlg_Agreement(this);
  licenceDialog->text = buffer.data();
  licenceDialog->DoModal();
}

void CDlg_MainManage::ShowUserGuide() {
  WCHAR folder[1024] = {};
  if (!GetProgramFolder(folder, 1024)) return;
  WCHAR caption[1024] = {};
  LoadResString(156, caption);
  WCHAR name[1024] = {};
  // An English wizard on a Hebrew user interface opens the guide of Israel.
  LPCWSTR key = lstrcmpW(languageKey, u"English") == 0 && GetUserDefaultUILanguage() == 1037 ? u"Israel" : languageKey;
  QueryConfigTextByKey(u"/SERTUP_INFO/MANUAL/source_doc", key, name, 1024);
  WCHAR path[512] = {};
  CopyCut(folder, path, 512);
  Append(path, 512, name);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(path, &found);
  WCHAR text[1024] = {};
  if (find == INVALID_HANDLE_VALUE) {
    LoadResString(174, text);
    ::MessageBoxW(m_hWnd, text, caption, MB_OK | MB_ICONWARNING | ArabicReadingFlags(languageKey));
    return;
  }
  HINSTANCE result = ShellExecuteW(nullptr, u"open", path, nullptr, nullptr, SW_SHOWMAXIMIZED);
  if (reinterpret_cast<INT_PTR>(result) <= 32) {
    LoadResString(175, text);
    ::MessageBoxW(m_hWnd, text, caption, MB_OK | ArabicReadingFlags(languageKey));
  }
  FindClose(find);
}

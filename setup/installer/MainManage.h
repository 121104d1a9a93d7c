// The install wizard's frame: a modal dialog that owns the pages and every choice the pages and the
// install worker share. The pages and the worker read and write its fields directly; the worker
// only while the state is kWizardInstalling, when nothing else changes them.
#pragma once

#include <string>
#include <vector>

#include "mfc/dialog.h"
#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupInstall.h"
#include "setup/engine/SetupNetwork.h"
#include "win/base.h"

class COnlyUsbInsatllDlg;
class CDlg_InstallForAll;
class CDlg_SearchNetPrint;
class CDlg_NetPrintInfo;
class CDlg_InstallComplete;
class CDlg_Install;
class CDlg_Agreement;

// WizardState: which page is current and what closing the window may do.
inline constexpr int kWizardUsbOnly = 0;      // USB-only page; closing asks first
inline constexpr int kWizardConnection = 1;   // connection page; closing asks first
inline constexpr int kWizardSearching = 2;    // network search; closing refused
inline constexpr int kWizardNetList = 3;      // network printer list; closing asks first
inline constexpr int kWizardInstalling = 4;   // install page; closing refused
inline constexpr int kWizardComplete = 5;     // completion page; closes at once

// Starts the network search from any page while the connection page exists.
inline constexpr UINT WM_START_NET_SEARCH = WM_USER + 27;  // 1051

// Dialog templates of the wizard.
inline constexpr UINT IDD_USB_ONLY_PAGE = 102;
inline constexpr UINT IDD_CONNECTION_PAGE = 129;
inline constexpr UINT IDD_LICENCE = 130;
inline constexpr UINT IDD_SEARCH_PAGE = 131;
inline constexpr UINT IDD_NET_LIST_PAGE = 132;
inline constexpr UINT IDD_INSTALL_PAGE = 133;
inline constexpr UINT IDD_COMPLETE_PAGE = 134;
inline constexpr UINT IDD_INSTALL_FRAME = 138;
// The program's icon, in its own resources.
inline constexpr UINT IDI_INSTORA = 128;

// A language of the catalogue: its key and the name shown for it.
struct LanguageItem {
  std::u16string key;
  std::u16string name;
};

class CDlg_MainManage : public CDialog {
  DECLARE_DYNAMIC(CDlg_MainManage)

 public:
  // Loads the setup configuration (the process ends when it cannot), the heading and multifunction
  // texts, then the language catalogue, the language and the resource libraries.
  CDlg_MainManage(CWnd* parent, LPCWSTR languageKeyFromCommandLine);
  ~CDlg_MainManage() override;

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;

  // ---- Page switching (the caller hides the page that was current) ----
  void ShowSearchPage();
  void ShowNetListPage();
  void ShowInstallPage();
  void ShowCompletePage();

  // Install preconditions: TRUE to go on, FALSE to stay (too little disk space); a missing INF or
  // a newer installed driver ends the process with exit code 1.
  BOOL CheckBeforeInstall();
  BOOL CheckDiskSpace();
  BOOL CheckAdminAndOs();
  void ShowFirstPage();

  // On a search worker's thread: fills searchResults.
  void SearchNetworkPrinters();

  // ---- Language catalogue and resource libraries ----
  void BuildLanguageCatalogue();
  BOOL LoadLanguageResources();
  BOOL LoadBitmapLibrary();
  void LoadLanguageSuffix();
  // 1 when it ended the wizard after starting (or trying to start) the installer in that language.
  int RestartWithLanguage(LPCWSTR key);

  // ---- Page links ----
  void ShowUserGuide();
  void ShowLicence();

  // The wizard's choices of the install run, as the install steps take them.
  InstallChoices MakeInstallChoices(HWND page) const;

  // Ends the wizard's modal loop as OK does (the completion page and a language change use it).
  void EndWizard() { OnOK(); }

  HICON icon = nullptr;
  COnlyUsbInsatllDlg* usbOnlyPage = nullptr;
  CDlg_InstallForAll* connectionPage = nullptr;
  CDlg_SearchNetPrint* searchPage = nullptr;
  CDlg_NetPrintInfo* netListPage = nullptr;
  CDlg_InstallComplete* completePage = nullptr;
  CDlg_Install* installPage = nullptr;
  CDlg_Agreement* licenceDialog = nullptr;

  std::vector<ModelRecord> models;
  int state = kWizardConnection;
  WCHAR languageKey[256] = {};
  WCHAR suffix[256] = {};
  WCHAR programFilesFolder[260] = {};
  WCHAR chosenModel[260] = {};  // copies bounded to 200 characters
  WCHAR usbPort[260] = {};      // copies bounded to 200 characters
  WCHAR faxPort[260] = {};
  int connection = kConnectionUsb;
  BOOL usbDeviceFound = FALSE;
  std::vector<NetPrinterRecord> searchResults;
  std::vector<NetPrinterRecord> chosenPrinters;

  HMODULE languageDll = nullptr;
  HMODULE bitmapDll = nullptr;
  BOOL bitmapsFromBitmapDll = FALSE;
  std::vector<LanguageItem> languages;
  BYTE languageFixed = 0;

 protected:
  void OnClose();
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  BOOL OnDeviceChange(UINT eventType, DWORD_PTR data);
  void OnExitSizeMove();

  DECLARE_MESSAGE_MAP()

 private:
  // Enables or greys the Close item of the system menu.
  void EnableClose(BOOL enable);
  // The frame's message boxes: caption string 156, right-to-left reading for Arabic.
  int FrameMessageBox(LPCWSTR text, UINT type);
  UINT ArabicFlags() const;
};

// Copies a text into a field, cut at limit characters (and at the field's width less one).
void CopyBounded(LPWSTR to, size_t cchTo, LPCWSTR from, size_t limit);

// 0 when the drive of path has at least 200 MiB free (counted in whole MiB) or its free space
// cannot be read; 3 when it has less or the path is empty. drive (512 characters) gets the path's
// drive part.
int CheckDriveFreeSpace(LPCWSTR path, LPWSTR drive);

// The address's first two numbers ("169.254" of "169.254.3.4"); empty without a second dot.
std::u16string AddressPrefix(std::u16string_view address);

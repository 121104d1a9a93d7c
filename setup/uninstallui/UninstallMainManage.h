// The uninstaller's frame: a modal dialog that reads the setup configuration, loads the uninstall
// language library and the bitmap library, checks the user's rights and then hosts its three pages
// in turn (printer list, progress, finish). Its modal loop is the program's only message loop.
#pragma once

#include <vector>

#include "mfc/dialog.h"
#include "setup/engine/SetupConfig.h"
#include "setup/uninstall/Uninstall.h"
#include "win/base.h"

class CDlg_Unistall;
class CDlg_UinstallDoing;
class Cdlg_UnistallComplete;

// Templates and the program's icon.
inline constexpr UINT IDD_UNINSTALL_FRAME = 141;
inline constexpr UINT IDD_UNINSTALL_LIST = 135;
inline constexpr UINT IDD_UNINSTALL_DOING = 136;
inline constexpr UINT IDD_UNINSTALL_COMPLETE = 137;
inline constexpr UINT IDI_UNINSTALL = 128;
// The frame's window class, which only a language library registers (for its own module).
inline constexpr const WCHAR* kUninstallWindowClass = u"TALVOR SFP WNDCLASS_UNI";

// UninstallFrameState: which page shows and what closing the frame does.
inline constexpr int kUninstallListing = 0;    // printer list; closing asks first
inline constexpr int kUninstallRunning = 1;    // progress; closing is refused
inline constexpr int kUninstallComplete = 2;   // finish; closes at once

class CDlg_UnistallMainManage : public CDialog {
  DECLARE_DYNAMIC(CDlg_UnistallMainManage)

 public:
  // Loads the configuration (the process ends when it cannot), the heading, the multifunction
  // flag, the models and the libraries.
  explicit CDlg_UnistallMainManage(CWnd* parent = nullptr);
  ~CDlg_UnistallMainManage() override;

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;

  void LoadModels();
  void LoadUninstallLanguageDll();
  void LoadBitmapLibrary();
  // FALSE (after its message box) when the user may not uninstall here.
  BOOL CheckUninstallRights();

  // ---- Page switching (the caller hides the page that was current) ----
  void ShowUninstallingPage();
  void ShowCompletePage();

  // After a full uninstall: frees the language library and removes the program folder as far as
  // the files in use allow.
  void RemoveProgramFolder();

  // Around each page's bitmap loads: the bitmap library (when the frame takes bitmaps from it)
  // becomes the resource module, then the language library (or the program's own resources).
  // FALSE when the bitmaps are to come from a bitmap library that did not load.
  BOOL BeginPageBitmaps();
  void EndPageBitmaps();

  // A message box of the uninstaller: caption string 156, text string textId; right to left for
  // "Arabic" unless leftToRightOnly.
  int UninstallMessageBox(CWnd* owner, UINT textId, UINT type, bool leftToRightOnly = false) const;

  HICON icon = nullptr;
  std::vector<ModelRecord> models;
  BOOL bitmapsFromBitmapDll = FALSE;
  WCHAR languageKey[256] = {};
  int state = kUninstallListing;
  CDlg_Unistall* listPage = nullptr;
  CDlg_UinstallDoing* doingPage = nullptr;
  Cdlg_UnistallComplete* completePage = nullptr;
  BOOL selfDeleteOnClose = FALSE;
  HMODULE languageDll = nullptr;
  HMODULE bitmapDll = nullptr;
  BOOL uninstallAll = TRUE;
  WCHAR selectedPrinter[260] = {};
  int printersWithSameDriver = 0;
  WCHAR selectedDriver[256] = {};
  // The program that shows the frame; its worker runs that program's uninstall.
  UninstallProgram program = UninstallProgram::Installer;

 protected:
  void OnClose();
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  DECLARE_MESSAGE_MAP()

 private:
  void EnableClose(BOOL enable);
  HINSTANCE OwnResources() const;
};

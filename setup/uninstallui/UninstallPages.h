// The three pages of the uninstall frame: the list of the family's printers (remove one or all),
// the progress page that runs the uninstall worker, and the finish page.
#pragma once

#include <vector>

#include "mfc/commctl.h"
#include "mfc/dialog.h"
#include "mfc/gdi.h"
#include "setup/engine/SetupConfig.h"
#include "setup/skin/SkinButton.h"
#include "setup/skin/StaticTrans.h"
#include "setup/uninstall/Uninstall.h"
#include "win/base.h"
#include "win/spooler.h"

class CDlg_UnistallMainManage;

// Controls of the pages.
inline constexpr int IDC_UNINSTALL_ONE = 1051;
inline constexpr int IDC_UNINSTALL_WELCOME = 1046;
inline constexpr int IDC_PRINTER_LIST = 1052;
inline constexpr int IDC_UNINSTALL_PROGRESS = 1027;
inline constexpr int IDC_UNINSTALL_STATUS = 1047;
inline constexpr int IDC_UNINSTALL_DONE_TEXT = 1048;
// Page pictures.
inline constexpr UINT IDB_LIST_PAGE = 153;
inline constexpr UINT IDB_PROGRESS_PAGE = 147;

// One listed printer of the family.
struct InstalledPrinterRow {
  WCHAR printerName[260];
  WCHAR portName[256];
  WCHAR driverName[256];
};

// The rows of the family among the machine's printers: one for every printer and every model whose
// name begins the printer's driver name (an empty model name begins none), when canOpen grants
// the printer full access. Texts are cut to the rows' widths.
std::vector<InstalledPrinterRow> FamilyPrinterRows(const PRINTER_INFO_2W* printers, DWORD count,
                                                   const std::vector<ModelRecord>& models,
                                                   BOOL (*canOpen)(LPWSTR printerName));

// The number of jobs queued on the printer; 0 on any failure and for an empty name.
int GetPrinterJobCount(LPCWSTR printerName);
// 3 when the scanner's mutex (the configured TwainMutex) exists already, else 0.
int IsScannerBusy();

class CDlg_Unistall : public CDialog {
  DECLARE_DYNAMIC(CDlg_Unistall)

 public:
  explicit CDlg_Unistall(CDlg_UnistallMainManage* frame);
  ~CDlg_Unistall() override = default;

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;

  void LoadPageBitmaps();
  void InitPrinterList();
  void CollectInstalledPrinters();
  void FillPrinterList();
  BOOL AnyPrinterBusy() const;
  void StartUninstall();

  CDlg_UnistallMainManage* frame;
  CBitmap background;
  CxSkinButton uninstallAllButton, exitButton, uninstallOneButton;
  CStaticTrans welcome;
  CListCtrl list;
  std::vector<InstalledPrinterRow> rows;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnBnClickedUninstallAll();
  void OnBnClickedExit();
  void OnBnClickedUninstallOne();
  void OnNMClickPrinterList(NMHDR* header, LRESULT* result);
  BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()
};

class CDlg_UinstallDoing : public CDialog {
  DECLARE_DYNAMIC(CDlg_UinstallDoing)

 public:
  explicit CDlg_UinstallDoing(CDlg_UnistallMainManage* frame);
  // Waits for a worker that is still running: it reads choices, which go with the page.
  ~CDlg_UinstallDoing() override;

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;
  void LoadPageBitmap();

  HANDLE workerThread = nullptr;
  CDlg_UnistallMainManage* frame;
  CProgressCtrl progress;
  CStaticTrans status;
  CBitmap background;
  // The worker's copy of the frame's models and selection; the steps keep the program-group base
  // in it.
  UninstallChoices choices;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT OnUninstallProgress(WPARAM wParam, LPARAM lParam);
  BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()
};

class Cdlg_UnistallComplete : public CDialog {
  DECLARE_DYNAMIC(Cdlg_UnistallComplete)

 public:
  explicit Cdlg_UnistallComplete(CDlg_UnistallMainManage* frame);
  ~Cdlg_UnistallComplete() override = default;

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;
  void LoadPageBitmaps();

  CDlg_UnistallMainManage* frame;
  CBitmap background;
  CStaticTrans text;
  CxSkinButton finishButton;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnBnClickedFinish();
  BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()
};

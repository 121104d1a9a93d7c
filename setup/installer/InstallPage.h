// The install page: shown while the package installs, it owns the run. Its worker thread runs the
// install sequence and reports only by posting WM_SETUP_PROGRESS; a second thread closes the
// system's new-hardware wizard that a multifunction printer brings up.
#pragma once

#include <string>
#include <vector>

#include "mfc/all.h"
#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupInstall.h"
#include "setup/skin/StaticTrans.h"
#include "win/base.h"

class CDlg_MainManage;

// The worker's copy step failed: the run stops there (the page tells the user and ends the wizard).
inline constexpr WPARAM SETUP_PROGRESS_FAILED = 3;

// The creeping timer of the progress bar.
inline constexpr UINT_PTR kInstallTimerId = 1;
inline constexpr UINT kInstallTimerMs = 4500;

class CDlg_Install : public CDialog {
  DECLARE_DYNAMIC(CDlg_Install)

 public:
  explicit CDlg_Install(CDlg_MainManage* frame);
  ~CDlg_Install() override;

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;

  // The install sequence, on the worker thread: 1 when it reached the end, 0 when the copy step
  // failed. A failed precondition ends the process and never returns.
  int doInstall();
  void LoadPageBitmap();

  // The bar's position (it never moves back).
  int Position() const { return position_; }

  CDlg_MainManage* frame = nullptr;
  HANDLE installThread = nullptr;
  HANDLE closerThread = nullptr;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT OnSetupProgress(WPARAM wParam, LPARAM lParam);
  void OnTimer(UINT_PTR id);
  BOOL OnEraseBkgnd(CDC* dc);
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor);

  DECLARE_MESSAGE_MAP()

 private:
  // Joins both threads and leaves the page; the completion page follows a finished run.
  void FinishRun();

  CProgressCtrl progress_;
  CStatic groupBox_;
  CStaticTrans notice_;
  CBitmap background_;
  UINT_PTR timerId_ = 0;
  int position_ = 0;
};

// Thread routines, given the page: 1 without a page, else 0.
DWORD WINAPI InstallThreadProc(LPVOID page);
DWORD WINAPI HardwareWizardCloserProc(LPVOID page);

// TRUE on the systems that take a USB install's printer and fax drivers as driver packages.
BOOL IsDifxWindows();

// The creeping timer's next position.
int NextCreepPosition(int position);

// The title of the system's new-hardware wizard in the UI language.
std::u16string HardwareWizardTitle(std::u16string_view uiLanguageKey);

// The hardware ids whose devices are marked for a driver reinstall after the drivers are in:
// for each marked model, "USBPRINT\Varnex<second word>_series" and the same with "_Fax". A network
// install on a DIFx system marks every model, every other install the models but the chosen one.
std::vector<std::u16string> ReinstallHardwareIds(const std::vector<ModelRecord>& models, LPCWSTR chosenModel,
                                                 BOOL difxWindows, int connection);

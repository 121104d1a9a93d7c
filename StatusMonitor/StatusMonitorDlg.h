// The status monitor's main window (dialog 102): hidden and zero-sized, it lives in the
// notification area, takes each printer status from the reader thread, keeps the printer's keys of
// the data file and starts, refreshes or closes the printer's pop-up.
#pragma once

#include <memory>

#include "StatusMonitor/InfoDialogs.h"
#include "StatusMonitor/ListCtrlLink.h"
#include "StatusMonitor/StatusReader.h"
#include "StatusMonitor/SystemTray.h"
#include "mfc/app.h"
#include "mfc/dialog.h"
#include "shared/status/PictureButton.h"

// The reader thread: a user-interface thread whose message WM_SM_QUERYSTATUS runs the status pipe
// loop; it posts what it reads to the main window.
class CQueryStatusThread : public CWinThread, public StatusPoster {
 public:
  CQueryStatusThread(HANDLE statusInput, HWND mainWindow);
  ~CQueryStatusThread() override;
  BOOL InitInstance() override;
  // Waits until the thread can take thread messages.
  bool WaitUntilReady();

  BOOL PostToMonitor(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PostToDuplexWindow(UINT message, WPARAM wParam, LPARAM lParam) override;

  CThreadQueryStatus reader;

 protected:
  void OnQueryStatus(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  HWND main_;
  HANDLE ready_;
};

// The decisions of one status, apart from the window (for tests and the handler alike).
struct StatusActions {
  bool changed = false;      // Status or ValueCode differs from the data file's previous pair
  bool closePopup = false;   // post WM_SD_CLOSE (wParam 0): back to normal
  bool refreshPopup = false; // post WM_SD_REFRESH
  WPARAM refreshTonerOnly = 0;
  bool writeRunMode = false; // "RunMode" = "0"
  bool startPopup = false;
  bool errorIcon = false;    // the tray shows icon 155 from now on
};
// popupPresent: the printer's pop-up window exists; tonerLow, showDlgAgain, tonerStatusChange: the
// data file's keys; previous*: the pair the file held before this status.
StatusActions DecideStatusActions(BYTE status, BYTE valueCode, bool alert, BYTE previousStatus,
                                  BYTE previousValueCode, bool popupPresent, bool tonerLow, bool showDlgAgain,
                                  bool tonerStatusChange);

class CStatusMonitorDlg : public CDialog {
 public:
  CStatusMonitorDlg(HANDLE statusInput, HMODULE language, CWnd* parent = nullptr);
  ~CStatusMonitorDlg() override;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  CSystemTray& Tray() { return tray_; }
  // The title of a printer's pop-up: the name and string 1014.
  static void PopupTitle(LPCWSTR printer, LPWSTR title);

 protected:
  int OnCreate(LPCREATESTRUCTW cs);
  void OnDestroy();
  LRESULT OnStatusRecord(WPARAM wParam, LPARAM lParam);
  LRESULT OnOpenPopup(WPARAM wParam, LPARAM lParam);
  void HideToTray();
  void ShowAbout();
  void ShowMonitorWindow();
  void OpenLinkTarget();
  void OnExit();
  void ShowPrinterInfo();
  void ShowPopupForCurrentRow();
  BOOL OnEraseBkgnd(CDC* dc);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  LRESULT OnNcHitTest(CPoint point);
  void OnPaint();
  BOOL OnHelpInfo(struct HELPINFO* info);
  void OnOK() override {}
  void OnCancel() override { HideToTray(); }
  DECLARE_MESSAGE_MAP()

 private:
  void ShowPopupForPrinter(int row);
  void StartPopup(LPCWSTR printer);
  void AnimateToTray();
  void AnimateFromTray();
  void ClearPrinterKeys();

  HANDLE statusInput_;
  HMODULE language_;
  CSystemTray tray_;
  CListCtrlLink list_;
  CPictureButton hide_, about_, close_;
  CQueryStatusThread* reader_ = nullptr;
  CAboutDlg* aboutBox_ = nullptr;
  CMsgDlg* infoBox_ = nullptr;
  WCHAR printerInfoText_[256] = {};
  bool shown_ = false;
  HICON icon_ = nullptr;
};

// The tray's rectangle, where the window's caption animates to and from.
void GetTrayRect(RECT* rect);

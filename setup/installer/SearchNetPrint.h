// The network search: the progress page that searches once each time it is shown, and the small
// wait dialog that runs the repeated search behind the printer list's Refresh. Both run the frame's
// search on a worker thread and hear of its end by a posted message.
#pragma once

#include "mfc/all.h"
#include "setup/skin/StaticTrans.h"

class CDlg_MainManage;

inline constexpr UINT WM_REFRESH_DONE = 2881;  // to CDlg_Fresh, wParam and lParam 0
inline constexpr UINT IDD_REFRESH_WAIT = 143;
inline constexpr DWORD kSearchStartDelay = 6000;  // ms between showing the page and the search

class CDlg_SearchNetPrint : public CDialog {
  DECLARE_DYNAMIC(CDlg_SearchNetPrint)

 public:
  explicit CDlg_SearchNetPrint(CDlg_MainManage* frame);
  ~CDlg_SearchNetPrint() override;

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;

  int counter = 0;          // the progress bar's clock
  HANDLE thread = nullptr;  // the search worker

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnShowWindow(BOOL show, UINT status);
  void OnTimer(UINT_PTR id);
  LRESULT OnSearchDone(WPARAM wParam, LPARAM lParam);
  BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()

 private:
  static DWORD WINAPI SearchThreadProc(LPVOID page);
  CDlg_MainManage* frame_;
  CProgressCtrl progress_;
  CStaticTrans text_;
  CBitmap background_;
};

class CDlg_Fresh : public CDialog {
  DECLARE_DYNAMIC(CDlg_Fresh)

 public:
  explicit CDlg_Fresh(CDlg_MainManage* frame);
  ~CDlg_Fresh() override;

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;

  HANDLE thread = nullptr;  // the refresh worker

 protected:
  LRESULT OnRefreshDone(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  static DWORD WINAPI RefreshThreadProc(LPVOID dialog);
  CDlg_MainManage* frame_;
};

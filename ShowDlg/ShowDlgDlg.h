// The pop-up of one printer (dialog 103): its status texts, toner level, name and animation, read
// from the printer's section of the status data file at start and whenever the status monitor
// asks (WM_SD_REFRESH), closed by the user or by the monitor (WM_SD_CLOSE).
#pragma once

#include "ShowDlg/HyperlinkStatic.h"
#include "ShowDlg/Statusswitch.h"
#include "mfc/dialog.h"
#include "mfc/msgmap.h"
#include "shared/status/PictureButton.h"

class CShowDlgDlg : public CDialog {
 public:
  explicit CShowDlgDlg(LPCWSTR printerName, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // The texts shown now, and the animations asked of the movie, oldest first.
  LPCWSTR TitleShown() const { return lastTitle_; }
  LPCWSTR DetailShown() const { return lastDetail_; }
  LPCWSTR TonerShown() const { return lastToner_; }
  LPCWSTR MovieLoaded() const { return movie_; }
  int AnimationRequests() const { return animationRequests_; }
  LPCWSTR LastAnimation() const { return lastAnimation_; }

  // Set when the language library is the Turkish one, which writes the percent sign first.
  static bool percentSignFirst;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT OnSdRefresh(WPARAM wParam, LPARAM lParam);
  LRESULT OnSdClose(WPARAM wParam, LPARAM lParam);
  void OnCloseButton();
  void OnMinimizeButton();
  void OnNothing() {}
  BOOL OnEraseBkgnd(CDC* dc);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  LRESULT OnNcHitTest(CPoint point);
  BOOL OnHelpInfo(struct HELPINFO* info);
  void OnOK() override {}
  void OnCancel() override {}
  DECLARE_MESSAGE_MAP()

 private:
  void RefreshPopup(bool play);
  void SetIfChanged(int id, LPCWSTR text, LPWSTR last, size_t cch);

  WCHAR printer_[260] = {};
  WCHAR dataFile_[MAX_PATH] = {};
  WCHAR title_[256] = {}, detail_[1024] = {}, toner_[128] = {};
  WCHAR lastTitle_[256] = {}, lastDetail_[1024] = {}, lastToner_[128] = {}, lastPrinter_[128] = {};
  WCHAR movie_[MAX_PATH] = {};
  WCHAR lastAnimation_[32] = {};
  int animationRequests_ = 0;
  CStatusswitch animation_;
  CHyperlinkStatic link_;
  CPictureButton none_, close_, minimize_, closeBottom_;
};

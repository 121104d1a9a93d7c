// The install wizard's last page: the installation is complete; three seconds later the wizard
// ends by itself.
#pragma once

#include "mfc/all.h"
#include "setup/skin/StaticTrans.h"

class CDlg_MainManage;

inline constexpr UINT_PTR kCompleteTimerId = 1;
inline constexpr UINT kCompleteTimerMs = 3000;

class CDlg_InstallComplete : public CDialog {
  DECLARE_DYNAMIC(CDlg_InstallComplete)

 public:
  explicit CDlg_InstallComplete(CDlg_MainManage* frame);
  ~CDlg_InstallComplete() override;

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;
  void LoadPageBitmap();

  CDlg_MainManage* frame = nullptr;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnTimer(UINT_PTR id);
  BOOL OnEraseBkgnd(CDC* dc);

  DECLARE_MESSAGE_MAP()

 private:
  UINT_PTR timerId_ = 0;
  CStaticTrans text_;
  CBitmap background_;
};

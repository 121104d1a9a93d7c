// The USB-only page: shown instead of the connection page when exactly one USB printer of a
// USB-only model is attached; it offers the language, the links, the agreement box and Install.
#pragma once

#include "mfc/all.h"
#include "setup/skin/SkinButton.h"
#include "setup/skin/StaticTrans.h"

class CDlg_MainManage;

class COnlyUsbInsatllDlg : public CDialog {
  DECLARE_DYNAMIC(COnlyUsbInsatllDlg)

 public:
  explicit COnlyUsbInsatllDlg(CDlg_MainManage* frame);

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;

  int selectedLanguage = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void LoadPageBitmaps();
  void FillLanguageList();

  void OnBnClickedInstall();
  void OnAgreeClicked();
  void OnLanguageChanged();
  void OnGuideLinkClick(NMHDR* header, LRESULT* result);
  void OnLicenceLinkClick(NMHDR* header, LRESULT* result);
  BOOL OnEraseBkgnd(CDC* dc);
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

 private:
  CDlg_MainManage* frame_;
  CComboBox languageList_;
  CStaticTrans languageLabel_;
  CxSkinButton install_;
  CBitmap background_;
};

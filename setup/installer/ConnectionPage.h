// The connection page (the wizard's first page): language, model, the way the printer is
// connected (USB, already on the network, or a new wireless network set up by the wireless tool),
// the user-guide and licence links and the agreement box that Install needs.
#pragma once

#include "mfc/all.h"
#include "setup/skin/SkinButton.h"
#include "setup/skin/StaticTrans.h"

class CDlg_MainManage;

// connectionChoice: the radio buttons' index.
inline constexpr int kChoiceUsb = 0;
inline constexpr int kChoiceNetwork = 1;
inline constexpr int kChoiceWireless = 2;

class CDlg_InstallForAll : public CDialog {
  DECLARE_DYNAMIC(CDlg_InstallForAll)

 public:
  explicit CDlg_InstallForAll(CDlg_MainManage* frame);

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;

  // Selects the first model whose name begins with name (any case); no selection when none does.
  void SelectModel(LPCWSTR name);
  // 1 when the wireless set-up tool ran (the frame hidden meanwhile), 0 when it did not start.
  int LaunchWirelessTool();

  int connectionChoice = kChoiceUsb;
  int selectedLanguage = 0;
  int selectedModel = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void LoadPageBitmaps();
  void FillLists();
  void FillLanguageList();
  void SetPageTexts();
  void UpdateOptionsForModel();

  void OnBnClickedInstall();
  void OnModelChanged();
  void OnLanguageChanged();
  void OnAgreeClicked();
  void OnGuideLinkClick(NMHDR* header, LRESULT* result);
  void OnLicenceLinkClick(NMHDR* header, LRESULT* result);
  BOOL OnEraseBkgnd(CDC* dc);
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

 private:
  CDlg_MainManage* frame_;
  CComboBox languageList_;
  CComboBox modelList_;
  CStaticTrans languageLabel_, modelLabel_, methodLabel_, usbText_, networkText_, wirelessText_;
  CxSkinButton install_;
  CBitmap background_, networkIcon_, usbIcon_, wirelessIcon_;
};

// Install with a USB connection, shared with the USB-only page: the first attached printer of the
// frame's chosen model goes to the install page; without one the user is asked whether to go on.
void InstallOverUsb(CDlg_MainManage& frame, CDialog& page);

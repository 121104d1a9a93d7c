// The network printer list page: the printers the search found, ticked for installation, or a
// typed address or host name; Refresh searches again, Next turns the choice into the frame's list
// of chosen printers and starts the installation.
#pragma once

#include <span>

#include "mfc/all.h"
#include "setup/installer/SearchNetPrint.h"
#include "setup/skin/ListCtrlLink.h"
#include "setup/skin/SkinButton.h"

class CDlg_MainManage;

// The radio choice of the page.
inline constexpr int kModeList = 0;
inline constexpr int kModeAddress = 1;
inline constexpr int kTypedAddressChars = 48;

// TRUE when the page swallows the key-down: Enter, Escape, Space, Cancel, the arrows, F4, or a
// key-down whose lParam is exactly 0x2000 (Insert and the numeric-pad minus go through).
BOOL IsNetListFilteredKey(const MSG& msg);

// The port of the i-th ticked row's printer (index i of the list) when the configuration asks for
// named ports: "VNET" and three digits, counted on from the next free port name.
std::u16string NetListPortName(int rowIndex, const std::u16string& nextFreePort);

class CDlg_NetPrintInfo : public CDialog {
  DECLARE_DYNAMIC(CDlg_NetPrintInfo)

 public:
  explicit CDlg_NetPrintInfo(CDlg_MainManage* frame);

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;

  int mode = kModeList;
  int byHostName = FALSE;  // check box 1053
  bool initialised = false;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void LoadPageBitmaps();
  void FillList();
  void UpdateMode();
  void CheckTypedAddress();
  bool AnyRowTicked();
  bool RowTicked(int row);

  void OnShowWindow(BOOL show, UINT status);
  void OnModeClicked();
  void OnBnClickedRefresh();
  void OnBnClickedBack();
  void OnBnClickedNext();
  void OnBnClickedExit();
  void OnAddressChanged();
  void OnListCustomDraw(NMHDR* header, LRESULT* result);
  BOOL OnEraseBkgnd(CDC* dc);
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

 private:
  CDlg_MainManage* frame_;
  CListCtrlLink list_;
  CxSkinButton refresh_, back_, next_, exit_;
  CBitmap background_;
  CDlg_Fresh fresh_;
};

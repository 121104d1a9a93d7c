// The licence dialog, the reading of the licence file, and the page links' two frame operations
// (CDlg_MainManage::ShowLicence and ShowUserGuide, defined with it).
#pragma once

#include <string>

#include "mfc/all.h"
#include "setup/skin/SkinButton.h"
#include "setup/skin/StaticTrans.h"

class CDlg_MainManage;

inline constexpr int kLicenceChars = 20000;  // the licence text's buffer, terminator included

// Reads a licence file: UTF-16 little-endian after the byte-order mark FF FE, otherwise text of the
// ANSI code page. buffer (cchBuffer characters) gets the text, cut to fit. 0 when read; 2 when there
// is no buffer or the file cannot be opened.
int ReadTextFile(LPCWSTR path, LPWSTR buffer, size_t cchBuffer);

class CDlg_Agreement : public CDialog {
  DECLARE_DYNAMIC(CDlg_Agreement)

 public:
  explicit CDlg_Agreement(CDlg_MainManage* frame);

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;

  std::u16string text;  // the licence text shown in 1015

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void LoadPageBitmaps();
  void OnBnClickedBack();
  BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()

 private:
  CDlg_MainManage* frame_;
  CxSkinButton back_;
  CStaticTrans notice_;
  CBitmap background_;
};

// Property sheets and wizards over the platform's sheets. DoModal runs the sheet modeless inside
// the library's own modal loop, so that PreTranslateMessage sees its messages; the pages are
// dialogs of the current resource module, bound to their objects when the sheet makes them.
#pragma once

#include <vector>

#include "mfc/dialog.h"
#include "win/prsht.h"

#ifndef ID_WIZFINISH
#define ID_WIZBACK 0x3023
#define ID_WIZNEXT 0x3024
#define ID_WIZFINISH 0x3025
#endif

class CPropertySheet;

class CPropertyPage : public CDialog {
  DECLARE_DYNAMIC(CPropertyPage)
 public:
  explicit CPropertyPage(UINT templateId, UINT captionId = 0);
  CPropertyPage(LPCWSTR templateName, UINT captionId = 0);

  // Marks the page changed (the sheet's Apply button) or unchanged.
  void SetModified(BOOL changed = TRUE);

  // The sheet's notifications. OnSetActive refreshes the controls from the members (after the
  // first time) and answers FALSE to refuse the page; OnKillActive reads and validates them and
  // FALSE keeps the page; the wizard moves answer 0 (the next page), -1 (stay) or a page's
  // template id; OnWizardFinish FALSE refuses to finish.
  virtual BOOL OnSetActive();
  virtual BOOL OnKillActive();
  virtual BOOL OnApply();
  virtual void OnReset();
  virtual BOOL OnQueryCancel();
  virtual LRESULT OnWizardBack();
  virtual LRESULT OnWizardNext();
  virtual BOOL OnWizardFinish();
  void OnOK() override {}
  void OnCancel() override {}

  PROPSHEETPAGEW m_psp{};

 protected:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  CPropertySheet* GetSheet() const;

 private:
  static UINT CALLBACK PageCallback(HWND hWnd, UINT message, PROPSHEETPAGEW* psp);
  void BindPendingSheet() const;
  void Init(LPCWSTR templateName, UINT captionId);
  CString caption_;
  bool firstSetActive_ = true;
};

class CPropertySheet : public CWnd {
  DECLARE_DYNAMIC(CPropertySheet)
 public:
  explicit CPropertySheet(UINT captionId = 0, CWnd* parent = nullptr, UINT selectPage = 0);
  explicit CPropertySheet(LPCWSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);

  void AddPage(CPropertyPage* page);
  void RemovePage(CPropertyPage* page);
  void RemovePage(int index);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  CPropertyPage* GetPage(int index) const;
  int GetPageIndex(const CPropertyPage* page) const;
  // The page shown, or null before the sheet runs.
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const;
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page);
  void SetTitle(LPCWSTR title, UINT style = 0);
  void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
  // PSWIZB_BACK | PSWIZB_NEXT | PSWIZB_FINISH | PSWIZB_DISABLEDFINISH.
  void SetWizardButtons(DWORD flags);
  void SetFinishText(LPCWSTR text) { SendMessage(PSM_SETFINISHTEXTW, 0, reinterpret_cast<LPARAM>(text)); }
  BOOL PressButton(int button) { return static_cast<BOOL>(SendMessage(PSM_PRESSBUTTON, static_cast<WPARAM>(button))); }

  // IDOK (ID_WIZFINISH for a wizard) when the user saved or finished, IDCANCEL when not, -1 when
  // the sheet cannot be made.
  virtual INT_PTR DoModal();
  // A modeless sheet.
  virtual BOOL Create(CWnd* parent = nullptr, DWORD style = static_cast<DWORD>(-1), DWORD exStyle = 0);
  // Runs once the sheet's window exists with its first page.
  virtual BOOL OnInitDialog() { return TRUE; }
  BOOL PreTranslateMessage(MSG* msg) override;

  PROPSHEETHEADERW m_psh{};
  CWnd* m_pParentWnd = nullptr;

 protected:
  HWND Build(HWND owner, bool modeless);

 private:
  static int CALLBACK SheetCallback(HWND hWnd, UINT message, LPARAM lParam);
  void Init(UINT selectPage);
  std::vector<CPropertyPage*> pages_;
  std::vector<PROPSHEETPAGEW> headers_;
  CString caption_;
};

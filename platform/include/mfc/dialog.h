// CDialog: a dialog from a template of the current resource module, modal (DoModal runs the
// library's own modal loop, so that PreTranslateMessage sees every message of the dialog and its
// children) or modeless (Create).
#pragma once

#include <atomic>

#include "mfc/wnd.h"

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  explicit CDialog(LPCWSTR templateName, CWnd* parent = nullptr);

  // IDOK, IDCANCEL or EndDialog's value; -1 when the dialog cannot be made (missing template, or
  // a WM_CREATE handler that answered -1).
  virtual INT_PTR DoModal();
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  BOOL Create(LPCWSTR templateName, CWnd* parent = nullptr);
  // Ends a modal run with result (also from another thread); hides a modeless dialog.
  void EndDialog(int result);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  // Keyboard messages of the dialog and its controls go to the dialog manager.
  BOOL PreTranslateMessage(MSG* msg) override;

  void NextDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
  void PrevDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
  void GotoDlgCtrl(CWnd* control) { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), 1); }
  void SetDefID(UINT id) { ::SendMessageW(m_hWnd, DM_SETDEFID, id, 0); }
  DWORD GetDefID() const { return static_cast<DWORD>(::SendMessageW(m_hWnd, DM_GETDEFID, 0, 0)); }
  void MapDialogRect(LPRECT rect) const { ::MapDialogRect(m_hWnd, rect); }

  LPCWSTR m_lpszTemplateName = nullptr;
  UINT m_nIDHelp = 0;
  CWnd* m_pParentWnd = nullptr;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override {}
  // The template's bytes in the current resource module, or null with the last error set.
  const DLGTEMPLATE* FindTemplate(HINSTANCE* instance) const;
  HWND CreateFromTemplate(HWND parent);

  DECLARE_MESSAGE_MAP()

 private:
  std::atomic<bool> continueModal_{false};
  std::atomic<INT_PTR> modalResult_{-1};
  bool createFailed_ = false;
  friend INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
};

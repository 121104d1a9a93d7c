// CDialog: dialogs from templates of the current resource module, bound to their objects from
// their first message, with the library's own modal loop.
#include "mfc/all.h"
#include "platform/mfc/internal.h"

namespace vxmfc {
BOOL PreTranslateForLoop(MSG* msg);
}

namespace {

// Answers a dialog procedure returns itself rather than through DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) {
  switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG: return true;
    default: return false;
  }
}

}  // namespace

// A dialog's procedure: it binds the dialog being created to its object at the first message
// and subclasses the window, so that from then on every message goes through AfxWndProc and the
// dialog manager (DefDlgProc) only sees what the object leaves to it.
INT_PTR CALLBACK AfxDlgProc(HWND h, UINT message, WPARAM wp, LPARAM lp) {
  if (vxmfc::LookupWindow(h)) return FALSE;
  vxmfc::ThreadState& t = vxmfc::Thread();
  auto* dlg = dynamic_cast<CDialog*>(t.pendingWnd);
  if (!dlg || dlg->m_hWnd) return FALSE;
  t.pendingWnd = nullptr;
  dlg->AttachPermanent(h);
  auto old = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  dlg->m_pfnSuper = old;
  vxmfc::RememberSuper(h, old);
  // The window already exists with its controls; a creation handler of the class runs now,
  // before anything else reaches the object, and can still refuse the dialog.
  if (vxmfc::FindEntry(dlg->GetMessageMap(), WM_CREATE, 0, 0)) {
    RECT r;
    ::GetWindowRect(h, &r);
    WCHAR title[256] = {};
    ::GetWindowTextW(h, title, 256);
    CREATESTRUCTW cs{nullptr, reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(h, GWLP_HINSTANCE)), nullptr,
                     ::GetParent(h), r.bottom - r.top, r.right - r.left, r.top, r.left,
                     static_cast<LONG>(::GetWindowLongPtrW(h, GWL_STYLE)), title, nullptr,
                     static_cast<DWORD>(::GetWindowLongPtrW(h, GWL_EXSTYLE))};
    if (AfxWndProc(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
      dlg->createFailed_ = true;
      ::DestroyWindow(h);
      return FALSE;
    }
  }
  LRESULT r = AfxWndProc(h, message, wp, lp);
  if (AnswersDirectly(message)) return static_cast<INT_PTR>(r);
  ::SetWindowLongPtrW(h, DWLP_MSGRESULT, r);
  return TRUE;
}

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCEW(templateId)), m_nIDHelp(templateId), m_pParentWnd(parent) {}

CDialog::CDialog(LPCWSTR templateName, CWnd* parent) : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

const DLGTEMPLATE* CDialog::FindTemplate(HINSTANCE* instance) const {
  HINSTANCE inst = AfxGetResourceHandle();
  *instance = inst;
  if (!m_lpszTemplateName) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  HRSRC found = ::FindResourceW(inst, m_lpszTemplateName, RT_DIALOG);
  if (!found) return nullptr;
  HGLOBAL loaded = ::LoadResource(inst, found);
  return loaded ? static_cast<const DLGTEMPLATE*>(::LockResource(loaded)) : nullptr;
}

HWND CDialog::CreateFromTemplate(HWND parent) {
  HINSTANCE inst = nullptr;
  const DLGTEMPLATE* t = FindTemplate(&inst);
  if (!t || m_hWnd) return nullptr;
  createFailed_ = false;
  vxmfc::ThreadState& ts = vxmfc::Thread();
  CWnd* outer = ts.pendingWnd;
  ts.pendingWnd = this;
  HWND h = ::CreateDialogIndirectParamW(inst, t, parent, &AfxDlgProc, reinterpret_cast<LPARAM>(this));
  if (ts.pendingWnd == this) ts.pendingWnd = outer;
  if (!h || createFailed_) return nullptr;
  return h;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) { return Create(MAKEINTRESOURCEW(templateId), parent); }

BOOL CDialog::Create(LPCWSTR templateName, CWnd* parent) {
  m_lpszTemplateName = templateName;
  if (IS_INTRESOURCE(templateName)) m_nIDHelp = LOWORD(reinterpret_cast<ULONG_PTR>(templateName));
  m_pParentWnd = parent;
  return CreateFromTemplate(parent ? parent->m_hWnd : nullptr) ? TRUE : FALSE;
}

INT_PTR CDialog::DoModal() {
  HINSTANCE inst = nullptr;
  const DLGTEMPLATE* t = FindTemplate(&inst);
  if (!t || m_hWnd) return -1;
  // The owner: the parent given, else the thread's main window (unless that is this dialog).
  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  if (!owner) {
    CWnd* main = AfxGetMainWnd();
    if (main && main != this) owner = main->m_hWnd;
  }
  if (owner && ::IsWindow(owner)) owner = ::GetAncestor(owner, GA_ROOT);
  else owner = nullptr;
  bool disabled = false;
  if (owner && ::IsWindowEnabled(owner)) {
    ::EnableWindow(owner, FALSE);
    disabled = true;
  }
  modalResult_ = -1;
  continueModal_ = true;
  HWND h = CreateFromTemplate(owner);
  if (!h) continueModal_ = false;
  if (h && continueModal_) {
    if (!::IsWindowVisible(h)) ::ShowWindow(h, SW_SHOWNORMAL);
    while (continueModal_) {
      MSG msg;
      if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        CWinThread* thread = AfxGetThread();
        if (thread) thread->OnIdle(0);
        else vxmfc::DeleteTempMaps();
        if (!continueModal_) break;
      }
      BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0) {
        // WM_QUIT ends the modal run and stays for the loop outside it.
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      if (got < 0) break;
      if (!vxmfc::PreTranslateForLoop(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
      if (!m_hWnd) break;  // the dialog went away under the loop
    }
  }
  continueModal_ = false;
  if (disabled) ::EnableWindow(owner, TRUE);
  if (m_hWnd) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (owner && ::IsWindow(owner)) ::SetActiveWindow(owner);
  if (m_hWnd) DestroyWindow();
  return modalResult_;
}

namespace {

// Ends a dialog on its own thread when another thread asked.
UINT EndOnOwnThreadMessage() {
  static const UINT id = ::RegisterWindowMessageW(u"VxMfc EndDialog");
  return id;
}

}  // namespace

void CDialog::EndDialog(int result) {
  modalResult_ = result;
  bool wasModal = continueModal_.exchange(false);
  HWND h = m_hWnd;
  if (!h) return;
  if (::GetWindowThreadProcessId(h, nullptr) != ::GetCurrentThreadId()) {
    // Only the dialog's thread touches its window: this one would wait for it, and it may be
    // waiting for this one. The posted message also wakes its modal loop.
    ::PostMessageW(h, EndOnOwnThreadMessage(), static_cast<WPARAM>(result), 0);
    return;
  }
  if (wasModal) ::PostMessageW(h, WM_NULL, 0, 0);
  ::EndDialog(h, result);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) return ::IsDialogMessageW(m_hWnd, msg);
  return FALSE;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
  if (message == EndOnOwnThreadMessage() && message != 0) {
    ::EndDialog(m_hWnd, static_cast<INT_PTR>(wp));
    return 0;
  }
  if (message == WM_INITDIALOG) {
    LRESULT r = 0;
    if (OnWndMsg(message, wp, lp, &r)) return r;
    return OnInitDialog();
  }
  return CWnd::WindowProc(message, wp, lp);
}

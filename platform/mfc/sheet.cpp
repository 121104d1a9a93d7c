// Property sheets and pages.
#include "mfc/sheet.h"

#include <algorithm>

#include "mfc/all.h"
#include "platform/mfc/internal.h"

namespace vxmfc {
// True means the message was used up and must not be dispatched again.
BOOL PreTranslateForLoop(MSG* msg);
}

namespace {

// The sheet whose window the platform is making on this thread.
thread_local CPropertySheet* t_pendingSheet = nullptr;

}  // namespace

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

// ---- Pages ----

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId) {
  Init(MAKEINTRESOURCEW(templateId), captionId);
}

CPropertyPage::CPropertyPage(LPCWSTR templateName, UINT captionId) : CDialog(templateName) {
  Init(templateName, captionId);
}

void CPropertyPage::Init(LPCWSTR templateName, UINT captionId) {
  m_psp.dwSize = sizeof m_psp;
  // This flag makes the platform call PageCallback, which hands over the object before the page's
  // dialog exists.
  m_psp.dwFlags = PSP_USECALLBACK;
  m_psp.hInstance = AfxGetResourceHandle();
  m_psp.pszTemplate = templateName;
  m_psp.pfnDlgProc = &AfxDlgProc;
  // Build passes copies of this header, but the copies still point to this object, so the page
  // must outlive the sheet's window.
  m_psp.lParam = reinterpret_cast<LPARAM>(this);
  m_psp.pfnCallback = &PageCallback;
  // If the string cannot be loaded, the tab shows the caption in the dialog template. Otherwise
  // pszTitle points into caption_, which must not change while the header is in use.
  if (captionId && caption_.LoadString(captionId)) {
    m_psp.dwFlags |= PSP_USETITLE;
    m_psp.pszTitle = caption_.GetString();
  }
}

UINT CALLBACK CPropertyPage::PageCallback(HWND, UINT message, PROPSHEETPAGEW* psp) {
  // The page's dialog is made next: its object takes it from the first message on.
  if (message == PSPCB_CREATE && psp) vxmfc::Thread().pendingWnd = reinterpret_cast<CPropertyPage*>(psp->lParam);
  // For PSPCB_CREATE a zero would stop the page from being created.
  return 1;
}

CPropertySheet* CPropertyPage::GetSheet() const {
  HWND parent = ::GetParent(m_hWnd);
  // Once the sheet is bound to its window, the permanent map finds it; the rest serves only the
  // time before that.
  if (auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(parent))) return sheet;
  // The sheet shows its first page before it reports itself initialised: the sheet being made
  // takes its window now.
  CPropertySheet* pending = t_pendingSheet;
  if (!pending || !parent || !pending->SubclassWindow(parent)) return nullptr;
  return pending;
}

void CPropertyPage::BindPendingSheet() const {
  // The sheet shows its first page before it reports itself initialised: a page's sheet object
  // (however the page reaches it) has its window from the first activation on.
  CPropertySheet* pending = t_pendingSheet;
  HWND parent = ::GetParent(m_hWnd);
  // Binds only a sheet that has no window yet and that holds this page, so a page of some other
  // sheet cannot give the pending one a wrong window.
  if (pending && !pending->m_hWnd && parent && pending->GetPageIndex(this) >= 0) pending->SubclassWindow(parent);
}

void CPropertyPage::SetModified(BOOL changed) {
  // PSM_CHANGED marks the page as modified and enables the Apply button. A page without a window
  // has no parent, so nothing is sent.
  HWND sheet = ::GetParent(m_hWnd);
  if (sheet) ::SendMessageW(sheet, changed ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

BOOL CPropertyPage::OnSetActive() {
  // The first activation leaves the controls alone; each later one fills them again from the
  // page's data.
  if (firstSetActive_) firstSetActive_ = false;
  else UpdateData(FALSE);
  return TRUE;
}

// Moves the controls' contents into the page's data. FALSE, as when validation fails, keeps the
// user on this page.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }
BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}
void CPropertyPage::OnReset() { OnCancel(); }
BOOL CPropertyPage::OnQueryCancel() { return TRUE; }
LRESULT CPropertyPage::OnWizardBack() { return 0; }
LRESULT CPropertyPage::OnWizardNext() { return 0; }
BOOL CPropertyPage::OnWizardFinish() { return TRUE; }

BOOL CPropertyPage::OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lp);
  if (!header) return FALSE;
  LRESULT r;
  switch (header->code) {
    case PSN_SETACTIVE:
      // Comes before OnSetActive so that an override can already use the sheet's window, for
      // instance to set the wizard buttons.
      BindPendingSheet();
      // Zero accepts the activation; -1 refuses it and the sheet moves on to another page.
      r = OnSetActive() ? 0 : -1;
      break;
    // The sense is reversed: the handler returns TRUE to allow the change, but the sheet reads
    // TRUE as a refusal. PSN_QUERYCANCEL and PSN_WIZFINISH are turned round in the same way.
    case PSN_KILLACTIVE: r = OnKillActive() ? FALSE : TRUE; break;
    // The refusal keeps the sheet open with this page showing.
    case PSN_APPLY: r = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE; break;
    case PSN_RESET:
      OnReset();
      r = 0;
      break;
    case PSN_QUERYCANCEL: r = OnQueryCancel() ? FALSE : TRUE; break;
    case PSN_WIZBACK: r = OnWizardBack(); break;
    case PSN_WIZNEXT: r = OnWizardNext(); break;
    case PSN_WIZFINISH: r = OnWizardFinish() ? FALSE : TRUE; break;
    default: return CDialog::OnNotify(wp, lp, result);
  }
  // The answer is the message's result and, as a dialog answers, DWLP_MSGRESULT.
  if (m_hWnd) ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, r);
  *result = r;
  return TRUE;
}

// ---- Sheets ----

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent, UINT selectPage) : m_pParentWnd(parent) {
  if (captionId) caption_.LoadString(captionId);
  Init(selectPage);
}

CPropertySheet::CPropertySheet(LPCWSTR caption, CWnd* parent, UINT selectPage) : m_pParentWnd(parent), caption_(caption) {
  Init(selectPage);
}

void CPropertySheet::Init(UINT selectPage) {
  m_psh.dwSize = sizeof m_psh;
  m_psh.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK;
  m_psh.nStartPage = selectPage;
  m_psh.pfnCallback = &SheetCallback;
}

void CPropertySheet::AddPage(CPropertyPage* page) {
  // A page is listed once, so the index found for it is the only one.
  if (!page || std::find(pages_.begin(), pages_.end(), page) != pages_.end()) return;
  pages_.push_back(page);
  if (m_hWnd) {
    HPROPSHEETPAGE h = CreatePropertySheetPageW(&page->m_psp);
    // A sheet that accepts the page takes over its handle; a refused handle still belongs to this
    // code and is destroyed.
    if (h && !SendMessage(PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(h))) DestroyPropertySheetPage(h);
  }
}

// A page that is not in the sheet has index -1, which the other overload ignores.
void CPropertySheet::RemovePage(CPropertyPage* page) { RemovePage(GetPageIndex(page)); }

void CPropertySheet::RemovePage(int index) {
  if (index < 0 || index >= GetPageCount()) return;
  // The window is told while both lists still have the same order. The page object itself is not
  // deleted.
  if (m_hWnd) SendMessage(PSM_REMOVEPAGE, static_cast<WPARAM>(index), 0);
  pages_.erase(pages_.begin() + index);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

// Before the window exists the start page counts as active. Later the sheet is asked for the
// current page's window, which is turned into an index; -1 means there is none, and GetPage
// answers that with null.
int CPropertySheet::GetActiveIndex() const {
  if (!m_hWnd) return static_cast<int>(m_psh.nStartPage);
  auto page = reinterpret_cast<HWND>(SendMessage(PSM_GETCURRENTPAGEHWND));
  return page ? static_cast<int>(SendMessage(PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page))) : -1;
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(GetActiveIndex()); }

BOOL CPropertySheet::SetActivePage(int index) {
  if (!m_hWnd) {
    // Without a window the choice is only stored as the start page. A negative index, also that of
    // a page not found, becomes 0.
    m_psh.nStartPage = static_cast<UINT>(std::max(index, 0));
    return TRUE;
  }
  return static_cast<BOOL>(SendMessage(PSM_SETCURSEL, static_cast<WPARAM>(index), 0));
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

void CPropertySheet::SetTitle(LPCWSTR title, UINT style) {
  caption_ = title;
  if (m_hWnd) SendMessage(PSM_SETTITLEW, style, reinterpret_cast<LPARAM>(caption_.GetString()));
}

void CPropertySheet::SetWizardButtons(DWORD flags) {
  if (m_hWnd) SendMessage(PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
}

int CALLBACK CPropertySheet::SheetCallback(HWND h, UINT message, LPARAM) {
  if (message != PSCB_INITIALIZED || !t_pendingSheet) return 0;
  CPropertySheet* sheet = t_pendingSheet;
  // Cleared before OnInitDialog, so that code run from there no longer finds this sheet pending.
  t_pendingSheet = nullptr;
  // A page may have bound the window already during its first activation; then only OnInitDialog
  // is left to run.
  if (sheet->m_hWnd == h || sheet->SubclassWindow(h)) sheet->OnInitDialog();
  return 0;
}

HWND CPropertySheet::Build(HWND owner, bool modeless) {
  // One object runs one window at a time; a second Build is refused.
  if (m_hWnd) return nullptr;
  headers_.clear();
  // The platform wants the page headers as one continuous array, so they are copied from the page
  // objects. Pages must be added before this point or through AddPage on the live window.
  for (CPropertyPage* p : pages_) headers_.push_back(p->m_psp);
  m_psh.dwSize = sizeof m_psh;
  // The platform's sheet is made modeless even for DoModal, which runs its own message loop.
  m_psh.dwFlags |= PSH_PROPSHEETPAGE | PSH_USECALLBACK | PSH_MODELESS;
  m_psh.hwndParent = owner;
  if (!m_psh.hInstance) m_psh.hInstance = AfxGetResourceHandle();
  m_psh.pszCaption = caption_.GetString();
  m_psh.nPages = static_cast<UINT>(headers_.size());
  m_psh.ppsp = headers_.data();
  m_psh.pfnCallback = &SheetCallback;
  // A sheet can be built while another is still pending. The outer one is kept and put back if
  // this sheet is still pending after the call, as when creation fails early.
  CPropertySheet* outer = t_pendingSheet;
  t_pendingSheet = this;
  INT_PTR made = PropertySheetW(&m_psh);
  if (t_pendingSheet == this) t_pendingSheet = outer;
  vxmfc::Thread().pendingWnd = nullptr;  // a page whose dialog could not be made
  if (!modeless) m_psh.dwFlags &= ~static_cast<DWORD>(PSH_MODELESS);
  auto h = made == -1 || made == 0 ? nullptr : reinterpret_cast<HWND>(made);
  // Binds the window here if neither a page nor the callback did.
  if (h && !m_hWnd) SubclassWindow(h);
  return h;
}

BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD exStyle) {
  m_pParentWnd = parent;
  HWND h = Build(parent ? parent->m_hWnd : nullptr, true);
  if (!h) return FALSE;
  // A style of -1 keeps the one the platform chose, as does an exStyle of 0.
  if (style != static_cast<DWORD>(-1)) ::SetWindowLongPtrW(h, GWL_STYLE, static_cast<LONG_PTR>(style));
  if (exStyle) ::SetWindowLongPtrW(h, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyle));
  return TRUE;
}

INT_PTR CPropertySheet::DoModal() {
  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  if (!owner) {
    CWnd* main = AfxGetMainWnd();
    if (main && main != this) owner = main->m_hWnd;
  }
  // The top-level ancestor is what must be disabled, since the given parent may be a child window.
  owner = owner && ::IsWindow(owner) ? ::GetAncestor(owner, GA_ROOT) : nullptr;
  bool disabled = false;
  // Only an owner that was enabled is disabled and later enabled again, so a sheet inside another
  // modal state does not end that state early.
  if (owner && ::IsWindowEnabled(owner)) {
    ::EnableWindow(owner, FALSE);
    disabled = true;
  }
  HWND h = Build(owner, false);
  INT_PTR result = -1;
  if (h) {
    // After OK or Cancel a modeless sheet keeps its window but reports no current page, which is
    // the sign to leave the loop.
    while (::IsWindow(h) && SendMessage(PSM_GETCURRENTPAGEHWND)) {
      MSG msg;
      // With an empty queue the idle work runs once before GetMessageW blocks. PM_NOREMOVE leaves
      // a waiting message for that call to fetch.
      if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        CWinThread* thread = AfxGetThread();
        if (thread) thread->OnIdle(0);
        else vxmfc::DeleteTempMaps();
      }
      BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
      // WM_QUIT is posted again after being taken here, so that the outer loop ends as well.
      if (got == 0) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      if (got < 0) break;
      if (!vxmfc::PreTranslateForLoop(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
    }
    // The result has to be read before the window is destroyed. Zero or less counts as cancelled;
    // -1 is returned only when no sheet could be made.
    LRESULT r = ::IsWindow(h) ? SendMessage(PSM_GETRESULT) : -1;
    result = r > 0 ? ((m_psh.dwFlags & PSH_WIZARD) ? ID_WIZFINISH : IDOK) : IDCANCEL;
  }
  // The owner is enabled before the sheet goes away; otherwise the system would pass activation to
  // some other window.
  if (disabled) ::EnableWindow(owner, TRUE);
  if (owner && ::IsWindow(owner)) ::SetActiveWindow(owner);
  if (m_hWnd) DestroyWindow();
  else if (h && ::IsWindow(h)) ::DestroyWindow(h);
  return result;
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
  // Lets the sheet handle keys such as Tab, Enter and Escape. Other messages take the normal path.
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST)
    return static_cast<BOOL>(SendMessage(PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(msg)));
  return FALSE;
}

// Property sheets and wizards: the sheet is a dialog of its own made from a template built here
// (a tab strip around the page area, buttons below it; a wizard has no tabs); each page is a child
// dialog made from its own template the first time it is shown.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "plat/resources.h"
#include "plat/ui_test.h"
#include "platform/user/propsheet_template.h"
#include "platform/user/template.h"
#include "platform/user/user_internal.h"
#include "win/commctrl.h"
#include "win/kernel.h"
#include "win/prsht.h"

namespace plat::user {
namespace {

// A caller may append its own data to a page description; more than this is taken for garbage.
constexpr DWORD kMaxPageSize = 1u << 20;

// The address of a Page is the HPROPSHEETPAGE callers hold. It must not be copied or moved: the
// description in bytes points into title and templateName. CreatePropertySheetPageW makes it and
// ReleasePage frees it.
struct Page {
  std::vector<BYTE> bytes;  // the page description as given (dwSize bytes, at least a whole PROPSHEETPAGEW)
  std::u16string title;     // copies of the strings the description points at
  std::u16string templateName;
  // Null until CreatePage succeeds. The window can be destroyed behind the sheet's back, so users
  // also ask IsWindow.
  HWND hwnd = nullptr;
  bool refused = false;  // its callback refused PSPCB_CREATE
  // Set by AddPage and never cleared: a page belongs to one sheet for life, and
  // DestroyPropertySheetPage refuses it from then on.
  bool inSheet = false;
  PROPSHEETPAGEW* psp() { return reinterpret_cast<PROPSHEETPAGEW*>(bytes.data()); }
};

// Guards the set of live pages, not what the pages contain.
std::mutex& PagesMutex() {
  static std::mutex m;
  return m;
}
std::set<Page*>& LivePages() {
  static std::set<Page*> pages;
  return pages;
}

// Looks the handle up in the set before anything reads through it, so a stale or foreign handle
// gives nullptr. The lock ends with the call and does not keep the page alive afterwards.
Page* PageOf(HPROPSHEETPAGE h) {
  std::lock_guard lock(PagesMutex());
  auto* p = reinterpret_cast<Page*>(h);
  return LivePages().count(p) ? p : nullptr;
}

void ReleasePage(Page* p) {
  {
    std::lock_guard lock(PagesMutex());
    // Whoever takes the page out of the set frees it; a second release finds nothing and returns
    // without touching p.
    if (!LivePages().erase(p)) return;
  }
  PROPSHEETPAGEW* psp = p->psp();
  // Runs outside the lock, since the callback may call back into functions that take the same
  // non-recursive mutex, and before the delete, since psp lies inside the page.
  if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback) psp->pfnCallback(nullptr, PSPCB_RELEASE, psp);
  // The caller's reference count is not taken below zero.
  if ((psp->dwFlags & PSP_USEREFPARENT) && psp->pcRefParent && *psp->pcRefParent) --*psp->pcRefParent;
  delete p;
}

// Takes a string or a string resource id. Null or a missing resource gives an empty text, and a
// resource text is cut to what fits the 512-character buffer with its terminator.
std::u16string LoadText(HINSTANCE inst, LPCWSTR textOrId) {
  if (!textOrId) return {};
  if (!IS_INTRESOURCE(textOrId)) return std::u16string(textOrId);
  WCHAR buffer[512];
  int n = LoadStringW(inst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(textOrId)), buffer, 512);
  return std::u16string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

// ---- Templates ----------------------------------------------------------------------------------

std::optional<DialogTemplate> PageTemplate(Page* p) {
  // Reads the template anew at each call: first for the page's size and title, later for its
  // window. A template that cannot be parsed leaves ERROR_INVALID_DATA, which PropertySheetW hands
  // on to its caller.
  PROPSHEETPAGEW* psp = p->psp();
  if (psp->dwFlags & PSP_DLGINDIRECT) {
    // A template in memory carries no size; it is read as far as its own fields reach.
    auto t = ReadDialogTemplate(psp->pResource, SIZE_MAX / 2);
    if (!t) SetLastError(ERROR_INVALID_DATA);
    return t;
  }
  auto bytes = plat::FindResourceBytes(psp->hInstance, RT_DIALOG, psp->pszTemplate);
  if (!bytes) return std::nullopt;
  auto t = ReadDialogTemplate(bytes->data, bytes->size);
  if (!t) SetLastError(ERROR_INVALID_DATA);
  return t;
}

// Leaves WS_VISIBLE to the caller, which is how Finish starts hidden. The width of 50 goes with
// the 54-unit step in SheetTemplate, a gap of 4.
DialogItem Button(int id, const char16_t* text, short x, short y, DWORD style) {
  DialogItem b;
  b.style = WS_CHILD | WS_TABSTOP | style;
  b.x = x;
  b.y = y;
  b.cx = 50;
  b.cy = 14;
  b.id = static_cast<DWORD>(id);
  b.className = u"Button";
  b.text.text = text;
  return b;
}

// ---- The sheet -----------------------------------------------------------------------------------

constexpr short kMargin = 7;
constexpr short kTabHeight = 14;  // the strip above the page where Windows shows the tabs

// The state behind one sheet window. pages, titles and templateIds run in parallel, one entry per
// page, so they must grow and shrink together as AddPage and RemovePage do. The map and the
// PropertySheetW call share ownership, so a modal call can still read the result after the window
// is gone.
struct Sheet {
  HWND hwnd = nullptr;
  DWORD flags = 0;
  HINSTANCE instance = nullptr;
  std::u16string caption;
  PFNPROPSHEETCALLBACK callback = nullptr;
  std::vector<Page*> pages;
  std::vector<std::u16string> titles;
  std::vector<WORD> templateIds;  // 0 for a template named by text or given in memory
  UINT startPage = 0;
  // -1 while no page is active. Activate sets it before the page is asked and puts it back if the
  // page declines.
  int current = -1;
  // Windows of the pages with unsaved changes; the Apply button goes grey again when the last one
  // leaves.
  std::set<HWND> changed;
  // The sheet is finished though its window may still exist; a modeless one waits in this state
  // for its owner.
  bool ended = false;
  bool saved = false;
  int restart = 0;
  DWORD wizardButtons = PSWIZB_BACK | PSWIZB_NEXT;
  RECT pageRect{};  // dialog units until the sheet exists
  bool wizard() const { return (flags & (PSH_WIZARD | PSH_WIZARD97 | PSH_WIZARD_LITE | PSH_AEROWIZARD)) != 0; }
  // A restart or reboot request outranks the saved flag, and it counts even when the sheet is
  // cancelled.
  INT_PTR Result() const { return restart ? restart : (saved ? 1 : 0); }
};

std::mutex& SheetsMutex() {
  static std::mutex m;
  return m;
}
std::map<HWND, std::shared_ptr<Sheet>>& Sheets() {
  static std::map<HWND, std::shared_ptr<Sheet>> sheets;
  return sheets;
}

// Returns shared ownership, so a handler can finish with the sheet even if a message it sends
// destroys the window and empties the map entry.
std::shared_ptr<Sheet> SheetOf(HWND h) {
  std::lock_guard lock(SheetsMutex());
  auto it = Sheets().find(h);
  return it == Sheets().end() ? nullptr : it->second;
}

// Tests the window's own styles, not its ancestors', so it gives the right answer before the sheet
// itself is shown.
bool Shown(HWND h) { return h && (StyleOf(h) & WS_VISIBLE) && !(StyleOf(h) & WS_DISABLED); }

HWND TabOf(const Sheet& s) { return s.wizard() ? nullptr : GetDlgItem(s.hwnd, IDC_TABCONTROL); }

void InsertTab(const Sheet& s, int index) {
  HWND tab = TabOf(s);
  if (!tab) return;
  std::u16string text = s.titles[static_cast<std::size_t>(index)];
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text.data();
  SendMessageW(tab, TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

// The page's answer to the notification. A page without a window gives 0, which callers read as no
// objection, so pages never visited cannot block anything.
LRESULT Notify(Sheet& s, int index, UINT code, LPARAM lp = 0) {
  if (index < 0 || index >= static_cast<int>(s.pages.size())) return 0;
  HWND page = s.pages[static_cast<std::size_t>(index)]->hwnd;
  if (!page || !IsWindow(page)) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = s.hwnd;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lp;
  return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// A null window matches nothing; otherwise it would match the first page not made yet.
int IndexOfWindow(const Sheet& s, HWND page) {
  for (std::size_t i = 0; i < s.pages.size(); ++i)
    if (page && s.pages[i]->hwnd == page) return static_cast<int>(i);
  return -1;
}

int IndexOfPage(const Sheet& s, HPROPSHEETPAGE h) {
  for (std::size_t i = 0; i < s.pages.size(); ++i)
    if (reinterpret_cast<HPROPSHEETPAGE>(s.pages[i]) == h) return static_cast<int>(i);
  return -1;
}

int IndexOfId(const Sheet& s, LONG_PTR id) {
  // Entries of 0 stand for templates without a number and are passed over, so an id of 0 finds no
  // page.
  for (std::size_t i = 0; i < s.templateIds.size(); ++i)
    if (s.templateIds[i] && s.templateIds[i] == id) return static_cast<int>(i);
  return -1;
}

// Makes the page's window on first need and is harmless to repeat. A refused PSPCB_CREATE is
// remembered and not asked again, while a failed template or window is tried anew next time.
bool CreatePage(Sheet& s, int index) {
  Page* p = s.pages[static_cast<std::size_t>(index)];
  if (p->hwnd && IsWindow(p->hwnd)) return true;
  if (p->refused) return false;
  PROPSHEETPAGEW* psp = p->psp();
  if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback && !psp->pfnCallback(nullptr, PSPCB_CREATE, psp)) {
    p->refused = true;
    return false;
  }
  auto t = PageTemplate(p);
  if (!t) return false;
  // A page is a control of the sheet whatever its template says.
  t->style &= ~static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE |
                                  WS_DISABLED | DS_CENTER | DS_CENTERMOUSE | DS_ABSALIGN | DS_SYSMODAL);
  t->style |= WS_CHILD | DS_CONTROL | DS_3DLOOK;
  t->exStyle |= WS_EX_CONTROLPARENT;
  t->exStyle &= ~static_cast<DWORD>(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE);
  t->x = 0;
  t->y = 0;
  std::vector<BYTE> bytes = WriteTemplate(*t);
  // The page's dialog procedure gets psp in WM_INITDIALOG. It points at the page's own copy, which
  // stays until ReleasePage, so the page may keep it.
  HWND h = CreateDialogIndirectParamW(psp->hInstance, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), s.hwnd,
                                      psp->pfnDlgProc, reinterpret_cast<LPARAM>(psp));
  if (!h) return false;
  // Known only once creation returns: while the page's WM_INITDIALOG runs, IndexOfWindow does not
  // find it yet.
  p->hwnd = h;
  // The size in the page's own template is overridden; every page fills the common area. pageRect
  // must be in pixels by now, which SheetProc sees to in WM_INITDIALOG.
  SetWindowPos(h, nullptr, s.pageRect.left, s.pageRect.top, s.pageRect.right - s.pageRect.left,
               s.pageRect.bottom - s.pageRect.top, SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

void ShowWizardButtons(Sheet& s) {
  if (!s.wizard()) return;
  DWORD b = s.wizardButtons;
  // Finish counts as wanted even when it is to be shown disabled. With PSWIZB_BACK and
  // PSWIZB_FINISH, Back is enabled, Next is hidden, and Finish is shown, enabled and made the
  // default button.
  bool finish = (b & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
  EnableWindow(GetDlgItem(s.hwnd, IDC_BACK), (b & PSWIZB_BACK) ? TRUE : FALSE);
  EnableWindow(GetDlgItem(s.hwnd, IDC_NEXT), (b & PSWIZB_NEXT) ? TRUE : FALSE);
  bool alwaysFinish = (s.flags & PSH_WIZARDHASFINISH) != 0;
  ShowWindow(GetDlgItem(s.hwnd, IDC_NEXT), finish && !alwaysFinish ? SW_HIDE : SW_SHOW);
  ShowWindow(GetDlgItem(s.hwnd, IDC_FINISH), finish || alwaysFinish ? SW_SHOW : SW_HIDE);
  EnableWindow(GetDlgItem(s.hwnd, IDC_FINISH), (b & PSWIZB_FINISH) || (alwaysFinish && !(b & PSWIZB_DISABLEDFINISH)));
  SendMessageW(s.hwnd, DM_SETDEFID, finish ? IDC_FINISH : IDC_NEXT, 0);
}

void FocusFirst(HWND page) {
  if (HWND first = GetNextDlgTabItem(page, nullptr, FALSE)) {
    // Text fields get all their text selected, as when the user tabs into them, so typing replaces
    // it.
    if (SendMessageW(first, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(first, EM_SETSEL, 0, -1);
    SetFocus(first);
  }
}

// Shows page index after the old one let go: PSN_SETACTIVE may answer -1 (go on in the direction
// of travel) or a template id (go there instead).
bool Activate(Sheet& s, int index, int direction) {
  int n = static_cast<int>(s.pages.size());
  // Pages can send the sheet to one another in a circle; at most n + 1 attempts are made before it
  // gives up.
  for (int tries = 0; tries <= n && index >= 0 && index < n; ++tries) {
    if (!CreatePage(s, index)) {
      // A direction of 0 skips forward. Going back from page 2, a page 1 that cannot be made leads
      // to page 0, and a further failure runs off the start and ends the loop.
      index += direction ? direction : 1;
      continue;
    }
    int old = s.current;
    // Set before the notification so that a page asking for the current page during PSN_SETACTIVE
    // finds itself.
    s.current = index;
    LRESULT answer = Notify(s, index, PSN_SETACTIVE);
    if (answer == -1) {
      s.current = old;
      index += direction ? direction : 1;
      continue;
    }
    if (answer != 0) {
      // An id that no page has, or the page's own, is ignored and the page is shown.
      int to = IndexOfId(s, answer);
      if (to >= 0 && to != index) {
        s.current = old;
        index = to;
        continue;
      }
    }
    for (std::size_t i = 0; i < s.pages.size(); ++i)
      if (static_cast<int>(i) != index && s.pages[i]->hwnd && IsWindow(s.pages[i]->hwnd))
        ShowWindow(s.pages[i]->hwnd, SW_HIDE);
    HWND page = s.pages[static_cast<std::size_t>(index)]->hwnd;
    ShowWindow(page, SW_SHOW);
    // Page skips and redirects may end somewhere other than the tab that was clicked, so the strip
    // is told which page really shows.
    if (HWND tab = TabOf(s)) SendMessageW(tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    if (HWND help = GetDlgItem(s.hwnd, IDHELP))
      EnableWindow(help, (s.pages[static_cast<std::size_t>(index)]->psp()->dwFlags & PSP_HASHELP) ? TRUE : FALSE);
    FocusFirst(page);
    return true;
  }
  return false;
}

// What a click on a tab or PSM_SETCURSEL does: the current page may refuse to go (PSN_KILLACTIVE).
bool Select(Sheet& s, int index, int direction) {
  if (index < 0 || index >= static_cast<int>(s.pages.size())) return false;
  if (index == s.current) return true;
  int old = s.current;
  // Any answer but 0 keeps the current page, and nothing has changed by then.
  if (old >= 0 && Notify(s, old, PSN_KILLACTIVE)) return false;
  if (Activate(s, index, direction)) return true;
  // Nothing could be shown there: the old page comes back.
  if (old >= 0) {
    // The old page has already let go. Clearing current first means that, if it cannot be shown
    // again either, the sheet ends up with no active page rather than with one that has left.
    s.current = -1;
    Activate(s, old, 0);
  }
  return false;
}

void End(Sheet& s, int button) {
  // Set before the callback, so a button press that arrives from inside it is dropped by Command.
  s.ended = true;
  if (s.callback && (s.flags & PSH_USECALLBACK)) s.callback(s.hwnd, PSCB_BUTTONPRESSED, button);
  if (s.flags & PSH_MODELESS) {
    // The owner destroys a modeless sheet; meanwhile it shows no page.
    for (Page* p : s.pages)
      if (p->hwnd && IsWindow(p->hwnd)) ShowWindow(p->hwnd, SW_HIDE);
  }
  PostMessageW(s.hwnd, WM_NULL, 0, 0);  // wakes the modal loop
}

// PSN_KILLACTIVE to the current page, then PSN_APPLY to every page made so far in order.
bool Apply(Sheet& s, bool ok) {
  if (s.current >= 0 && Notify(s, s.current, PSN_KILLACTIVE)) return false;
  for (std::size_t i = 0; i < s.pages.size(); ++i) {
    // A page that was never made has nothing to save. With pages 0 and 2 made, 0 is asked and then
    // 2; if 2 answers PSNRET_INVALID the sheet turns to it, though 0 has already applied.
    if (!s.pages[i]->hwnd || !IsWindow(s.pages[i]->hwnd)) continue;
    LRESULT answer = Notify(s, static_cast<int>(i), PSN_APPLY, ok ? TRUE : FALSE);
    if (answer == PSNRET_INVALID) {
      if (static_cast<int>(i) != s.current) {
        s.current = -1;  // the current page already let go
        Activate(s, static_cast<int>(i), 0);
      }
      return false;
    }
    if (answer == PSNRET_INVALID_NOCHANGEPAGE) return false;
    // A page's handler may have ended the sheet, for instance by cancelling it. The rest are not
    // asked, and saved stays as it was.
    if (s.ended) return true;
  }
  s.changed.clear();
  s.saved = true;
  if (HWND apply = GetDlgItem(s.hwnd, ID_APPLY_NOW)) EnableWindow(apply, FALSE);
  return true;
}

void Cancel(Sheet& s, bool byClose) {
  // Only the current page can veto. After that each page with a window hears PSN_RESET, whose
  // lParam tells the close box from the Cancel button.
  if (s.current >= 0 && Notify(s, s.current, PSN_QUERYCANCEL)) return;
  for (std::size_t i = 0; i < s.pages.size(); ++i) Notify(s, static_cast<int>(i), PSN_RESET, byClose ? TRUE : FALSE);
  End(s, PSBTN_CANCEL);
}

void Command(Sheet& s, int id) {
  if (s.ended) return;
  switch (id) {
    case IDOK:
      // Apply also returns true when a page ended the sheet on the way; the second test keeps End
      // from running twice.
      if (Apply(s, true) && !s.ended) End(s, PSBTN_OK);
      break;
    case IDCANCEL:
      // Escape arrives as IDCANCEL too, so a Cancel button disabled by PSM_CANCELTOCLOSE must stop
      // it here.
      if (HWND cancel = GetDlgItem(s.hwnd, IDCANCEL); cancel && !IsWindowEnabled(cancel)) break;
      Cancel(s, false);
      break;
    case ID_APPLY_NOW:
      Apply(s, false);
      break;
    case IDHELP:
      Notify(s, s.current, PSN_HELP);
      break;
    case IDC_BACK:
    case IDC_NEXT: {
      bool next = id == IDC_NEXT;
      LRESULT answer = Notify(s, s.current, next ? PSN_WIZNEXT : PSN_WIZBACK);
      if (answer == -1) break;
      // An answer of 0 means the neighbour: Next on page 2 leads to 3. Another answer is a
      // template id to jump to. Past either end, or with an unknown id, the index is out of range
      // and Select leaves the page as it is.
      int to = answer == 0 ? s.current + (next ? 1 : -1) : IndexOfId(s, answer);
      Select(s, to, next ? 1 : -1);
      break;
    }
    case IDC_FINISH:
      if (Notify(s, s.current, PSN_WIZFINISH)) break;
      s.saved = true;
      End(s, PSBTN_FINISH);
      break;
    default: break;
  }
}

int ButtonId(const Sheet& s, WPARAM psbtn) {
  switch (psbtn) {
    case PSBTN_BACK: return IDC_BACK;
    case PSBTN_NEXT: return IDC_NEXT;
    case PSBTN_FINISH: return IDC_FINISH;
    case PSBTN_OK: return IDOK;
    case PSBTN_APPLYNOW: return ID_APPLY_NOW;
    case PSBTN_CANCEL: return IDCANCEL;
    case PSBTN_HELP: return IDHELP;
    default: return 0;
  }
}

// text may be a resource id of the sheet's instance. With PSH_PROPTITLE "Printer" becomes "Printer
// Properties".
void SetTitle(Sheet& s, DWORD style, LPCWSTR text) {
  std::u16string t = LoadText(s.instance, text);
  if (style & PSH_PROPTITLE) t += u" Properties";
  SetWindowTextW(s.hwnd, t.c_str());
}

void RemovePage(Sheet& s, int index) {
  if (index < 0 || index >= static_cast<int>(s.pages.size())) return;
  Page* p = s.pages[static_cast<std::size_t>(index)];
  bool wasCurrent = index == s.current;
  // The window goes before the page, because its dialog procedure may still use the description
  // during its own destruction.
  if (p->hwnd && IsWindow(p->hwnd)) DestroyWindow(p->hwnd);
  s.changed.erase(p->hwnd);
  if (HWND tab = TabOf(s)) SendMessageW(tab, TCM_DELETEITEM, static_cast<WPARAM>(index), 0);
  // All three lists lose the same entry before ReleasePage runs the page's callback, so they match
  // if it asks the sheet something.
  s.pages.erase(s.pages.begin() + index);
  s.titles.erase(s.titles.begin() + index);
  s.templateIds.erase(s.templateIds.begin() + index);
  ReleasePage(p);
  if (wasCurrent) {
    s.current = -1;
    // The page before takes over, or the new first one when page 0 was removed.
    if (!s.pages.empty()) Activate(s, std::max(0, index - 1), 0);
  } else if (index < s.current) {
    // The pages behind the gap move down: with page 3 current, removing page 1 makes it page 2.
    --s.current;
  }
}

bool AddPage(Sheet& s, Page* p);

// The next control in the tab order: the tab strip, the current page's controls, the buttons.
HWND NextTabItem(Sheet& s, HWND from, bool back) {
  std::vector<HWND> order;
  auto usable = [](HWND c) { return Shown(c) && (StyleOf(c) & WS_TABSTOP); };
  HWND tab = TabOf(s);
  if (tab && usable(tab)) order.push_back(tab);
  if (s.current >= 0 && s.pages[static_cast<std::size_t>(s.current)]->hwnd)
    for (HWND c : ChildrenOf(s.pages[static_cast<std::size_t>(s.current)]->hwnd))
      if (usable(c)) order.push_back(c);
  // The page windows are children of the sheet too; they are left out, as the current one has
  // contributed its controls and the others are hidden.
  for (HWND c : ChildrenOf(s.hwnd))
    if (c != tab && IndexOfWindow(s, c) < 0 && usable(c)) order.push_back(c);
  if (order.empty()) return nullptr;
  auto it = std::find(order.begin(), order.end(), from);
  // When the focus is on nothing in the list, the walk starts at the first control, or at the last
  // one going back.
  if (it == order.end()) return back ? order.back() : order.front();
  std::size_t i = static_cast<std::size_t>(it - order.begin());
  // Wraps around at both ends. Adding the size first keeps the unsigned index from going below
  // zero: from 0 of 5 going back, (0 + 5 - 1) % 5 = 4.
  return back ? order[(i + order.size() - 1) % order.size()] : order[(i + 1) % order.size()];
}

INT_PTR CALLBACK SheetProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    // lp points at the shared_ptr on PropertySheetW's stack, so it is copied now and never kept.
    auto* init = reinterpret_cast<std::shared_ptr<Sheet>*>(lp);
    std::shared_ptr<Sheet> s = *init;
    s->hwnd = h;
    {
      std::lock_guard lock(SheetsMutex());
      // Must come before the pages are made: they may send PSM_* messages from their first moment,
      // and those find the sheet only through the map.
      Sheets()[h] = s;
    }
    // From dialog units to pixels, once and before Activate, since CreatePage places the windows
    // with it.
    MapDialogRect(h, &s->pageRect);
    for (std::size_t i = 0; i < s->pages.size(); ++i) InsertTab(*s, static_cast<int>(i));
    SetTitle(*s, s->flags & PSH_PROPTITLE, s->caption.c_str());
    ShowWizardButtons(*s);
    int start = static_cast<int>(s->startPage);
    if (start < 0 || start >= static_cast<int>(s->pages.size())) start = 0;
    // If neither the start page nor any after it will show, the search begins again at the first
    // page.
    if (!s->pages.empty() && !Activate(*s, start, 0)) Activate(*s, 0, 1);
    if (s->callback && (s->flags & PSH_USECALLBACK)) s->callback(h, PSCB_INITIALIZED, 0);
    return FALSE;  // the page's first control has the focus
  }
  auto s = SheetOf(h);
  // Messages before WM_INITDIALOG and after WM_DESTROY find no sheet and get the default handling.
  if (!s) return FALSE;
  // A dialog procedure only returns whether it handled the message; the value for the sender
  // travels in DWLP_MSGRESULT. It is set last, because messages sent meanwhile to the same dialog
  // may change it.
  auto answer = [&](LRESULT r) {
    SetWindowLongPtrW(h, DWLP_MSGRESULT, r);
    return TRUE;
  };
  switch (msg) {
    case WM_COMMAND: {
      HWND from = reinterpret_cast<HWND>(lp);
      // A page's own push button that the dialog manager pressed for the sheet (Enter on it).
      if (from && ParentOf(from) != h && IndexOfWindow(*s, ParentOf(from)) >= 0) {
        SendMessageW(ParentOf(from), WM_COMMAND, wp, lp);
        return TRUE;
      }
      Command(*s, LOWORD(wp));
      return TRUE;
    }
    case WM_CLOSE:
      if (HWND cancel = GetDlgItem(h, IDCANCEL); !cancel || IsWindowEnabled(cancel)) Cancel(*s, true);
      return TRUE;
    case WM_NOTIFY: {
      // The user picks a tab: the current page may refuse to let go, then the new one shows.
      auto* n = reinterpret_cast<NMHDR*>(lp);
      HWND tab = TabOf(*s);
      if (!n || !tab || n->hwndFrom != tab) return FALSE;
      // TRUE makes the tab control keep its old tab.
      if (n->code == TCN_SELCHANGING) return answer(s->current >= 0 && Notify(*s, s->current, PSN_KILLACTIVE) ? TRUE : FALSE);
      if (n->code == TCN_SELCHANGE) {
        int old = s->current;
        int index = static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0));
        // Activate is called directly, not through Select: the old page already got PSN_KILLACTIVE
        // at TCN_SELCHANGING and must not get it twice.
        if (!Activate(*s, index, 0) && old >= 0) {
          s->current = -1;
          Activate(*s, old, 0);
        }
        return answer(0);
      }
      return FALSE;
    }
    case WM_NEXTDLGCTL: {
      // A nonzero low word of lp says wp is the window to focus; otherwise wp only tells the
      // direction, nonzero for back.
      HWND target = LOWORD(lp) ? reinterpret_cast<HWND>(wp) : NextTabItem(*s, GetFocus(), wp != 0);
      if (target) {
        if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(target, EM_SETSEL, 0, -1);
        SetFocus(target);
      }
      return TRUE;
    }
    case PSM_SETCURSEL: {
      // A page handle in lp takes precedence over the index in wp. An unknown handle becomes -1,
      // which Select refuses.
      int index = lp ? IndexOfPage(*s, reinterpret_cast<HPROPSHEETPAGE>(lp)) : static_cast<int>(wp);
      return answer(Select(*s, index, 0) ? TRUE : FALSE);
    }
    case PSM_SETCURSELID: return answer(Select(*s, IndexOfId(*s, lp), 0) ? TRUE : FALSE);
    case PSM_CHANGED:
      // Only windows of this sheet's pages count; any other would stay in changed and keep Apply
      // enabled.
      if (IndexOfWindow(*s, reinterpret_cast<HWND>(wp)) >= 0) {
        s->changed.insert(reinterpret_cast<HWND>(wp));
        if (HWND apply = GetDlgItem(h, ID_APPLY_NOW)) EnableWindow(apply, TRUE);
      }
      return answer(0);
    case PSM_UNCHANGED:
      s->changed.erase(reinterpret_cast<HWND>(wp));
      if (s->changed.empty())
        if (HWND apply = GetDlgItem(h, ID_APPLY_NOW)) EnableWindow(apply, FALSE);
      return answer(0);
    case PSM_RESTARTWINDOWS:
      // Does not weaken an earlier reboot request, whereas PSM_REBOOTSYSTEM below replaces a
      // restart.
      if (!s->restart) s->restart = ID_PSRESTARTWINDOWS;
      return answer(0);
    case PSM_REBOOTSYSTEM:
      s->restart = ID_PSREBOOTSYSTEM;
      return answer(0);
    case PSM_CANCELTOCLOSE:
      if (HWND cancel = GetDlgItem(h, IDCANCEL)) EnableWindow(cancel, FALSE);
      if (HWND ok = GetDlgItem(h, IDOK)) SetWindowTextW(ok, u"Close");
      return answer(0);
    case PSM_QUERYSIBLINGS:
      // Asks the pages in order and stops at the first answer that is not 0; pages without a
      // window are left out.
      for (Page* p : s->pages)
        if (p->hwnd && IsWindow(p->hwnd))
          if (LRESULT r = SendMessageW(p->hwnd, PSM_QUERYSIBLINGS, wp, lp)) return answer(r);
      return answer(0);
    case PSM_APPLY: return answer(Apply(*s, false) ? TRUE : FALSE);
    case PSM_SETWIZBUTTONS:
      s->wizardButtons = static_cast<DWORD>(lp);
      ShowWizardButtons(*s);
      return answer(0);
    case PSM_SETFINISHTEXTW:
      if (HWND finish = GetDlgItem(h, IDC_FINISH)) {
        SetWindowTextW(finish, reinterpret_cast<LPCWSTR>(lp));
        ShowWindow(GetDlgItem(h, IDC_BACK), SW_HIDE);
        ShowWindow(GetDlgItem(h, IDC_NEXT), SW_HIDE);
        ShowWindow(finish, SW_SHOW);
        EnableWindow(finish, TRUE);
        SendMessageW(h, DM_SETDEFID, IDC_FINISH, 0);
      }
      return answer(0);
    case PSM_PRESSBUTTON: {
      HWND b = GetDlgItem(h, ButtonId(*s, wp));
      // A button that is hidden or disabled does nothing here, just as for the user.
      if (b && Shown(b)) Command(*s, GetDlgCtrlID(b));
      return answer(0);
    }
    case PSM_GETCURRENTPAGEHWND:
      // An owner of a modeless sheet watches for this 0 to know when to destroy it.
      if (s->ended || s->current < 0) return answer(0);
      return answer(reinterpret_cast<LRESULT>(s->pages[static_cast<std::size_t>(s->current)]->hwnd));
    case PSM_GETTABCONTROL: return answer(reinterpret_cast<LRESULT>(TabOf(*s)));
    case PSM_ISDIALOGMESSAGE: {
      auto* m = reinterpret_cast<MSG*>(lp);
      return answer(m && IsDialogMessageW(h, m) ? TRUE : FALSE);
    }
    case PSM_SETTITLEW: SetTitle(*s, static_cast<DWORD>(wp), reinterpret_cast<LPCWSTR>(lp)); return answer(0);
    case PSM_ADDPAGE: {
      Page* p = PageOf(reinterpret_cast<HPROPSHEETPAGE>(lp));
      // A page already in a sheet, or a full sheet, is refused before anything changes, and the
      // page stays with the caller.
      if (!p || p->inSheet || s->pages.size() >= MAXPROPPAGES || !AddPage(*s, p)) return answer(FALSE);
      InsertTab(*s, static_cast<int>(s->pages.size()) - 1);
      return answer(TRUE);
    }
    case PSM_REMOVEPAGE: {
      int index = lp ? IndexOfPage(*s, reinterpret_cast<HPROPSHEETPAGE>(lp)) : static_cast<int>(wp);
      RemovePage(*s, index);
      return answer(0);
    }
    case PSM_HWNDTOINDEX: return answer(IndexOfWindow(*s, reinterpret_cast<HWND>(wp)));
    case PSM_INDEXTOHWND:
      return answer(wp < s->pages.size() ? reinterpret_cast<LRESULT>(s->pages[wp]->hwnd) : 0);
    case PSM_PAGETOINDEX: return answer(IndexOfPage(*s, reinterpret_cast<HPROPSHEETPAGE>(lp)));
    case PSM_INDEXTOPAGE: return answer(wp < s->pages.size() ? reinterpret_cast<LRESULT>(s->pages[wp]) : 0);
    case PSM_IDTOINDEX: return answer(IndexOfId(*s, lp));
    case PSM_INDEXTOID: return answer(wp < s->templateIds.size() ? s->templateIds[wp] : 0);
    // -1 says the sheet is still open.
    case PSM_GETRESULT: return answer(s->ended ? s->Result() : -1);
    case WM_DESTROY: {
      // All page windows go while their descriptions still exist; only then are the pages
      // released.
      for (Page* p : s->pages) {
        if (p->hwnd && IsWindow(p->hwnd)) DestroyWindow(p->hwnd);
        p->hwnd = nullptr;
      }
      std::vector<Page*> pages;
      // Emptied before the releases, so a page callback that asks the sheet for its pages finds
      // none instead of freed ones.
      pages.swap(s->pages);
      for (Page* p : pages) ReleasePage(p);
      // Taken only now, so that the page callbacks above run without the lock. The local s keeps
      // the sheet alive beyond the erase.
      std::lock_guard lock(SheetsMutex());
      Sheets().erase(h);
      return TRUE;
    }
    default: return FALSE;
  }
}

bool AddPage(Sheet& s, Page* p) {
  // Read before anything is changed: on failure neither the sheet nor the page is touched.
  auto t = PageTemplate(p);
  if (!t) return false;
  PROPSHEETPAGEW* psp = p->psp();
  p->inSheet = true;
  s.pages.push_back(p);
  // Without PSP_USETITLE the tab shows the caption of the page's own template.
  std::u16string title = (psp->dwFlags & PSP_USETITLE) ? LoadText(psp->hInstance, psp->pszTitle) : t->title;
  s.titles.push_back(title);
  bool byId = !(psp->dwFlags & PSP_DLGINDIRECT) && IS_INTRESOURCE(psp->pszTemplate);
  s.templateIds.push_back(byId ? static_cast<WORD>(reinterpret_cast<ULONG_PTR>(psp->pszTemplate)) : 0);
  return true;
}

// The sheet's own template: the page area as large as the largest page, the buttons below it.
DialogTemplate SheetTemplate(Sheet& s, short pageCx, short pageCy) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_CENTER | WS_CLIPCHILDREN;
  if (!s.wizard() && !(s.flags & PSH_NOCONTEXTHELP)) t.style |= DS_CONTEXTHELP;
  t.exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  short top = s.wizard() ? 0 : static_cast<short>(kMargin + kTabHeight);
  short left = s.wizard() ? 0 : kMargin;
  // Stored in dialog units here. A tabbed sheet with pages 212 by 188 has its page area at 7, 21,
  // the buttons at y = 21 + 188 + 7 = 216 and a height of 216 + 14 + 7 = 237.
  s.pageRect = RECT{left, top, left + pageCx, top + pageCy};
  // At least 4 * 54 + 7 = 223 wide, so that four buttons fit however small the pages are.
  short width = static_cast<short>(std::max<int>(left * 2 + pageCx, 4 * 54 + kMargin));
  short buttonsY = static_cast<short>(top + pageCy + kMargin);
  t.cx = width;
  t.cy = static_cast<short>(buttonsY + 14 + kMargin);
  if (!s.wizard()) {
    DialogItem tab;
    tab.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS;
    tab.x = static_cast<short>(left - 3);
    tab.y = kMargin;
    tab.cx = static_cast<short>(pageCx + 6);
    tab.cy = static_cast<short>(kTabHeight + pageCy + 3);
    tab.id = IDC_TABCONTROL;
    tab.className = WC_TABCONTROLW;
    t.items.push_back(tab);
  }
  std::vector<std::pair<int, const char16_t*>> row;
  if (s.wizard()) {
    row = {{IDC_BACK, u"< &Back"}, {IDC_NEXT, u"&Next >"}, {IDCANCEL, u"Cancel"}};
  } else {
    row = {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    if (!(s.flags & PSH_NOAPPLYNOW)) row.push_back({ID_APPLY_NOW, u"&Apply"});
  }
  if (s.flags & PSH_HASHELP) row.push_back({IDHELP, u"Help"});
  // Lines the row up on the right. Three buttons in a width of 223 start at 223 - 7 - 162 + 4 =
  // 58, then 112 and 166, and the last ends at 216, the margin from the edge. The 4 takes back the
  // gap after the last button.
  short x = static_cast<short>(width - kMargin - 54 * static_cast<int>(row.size()) + 4);
  for (auto& [id, text] : row) {
    DWORD style = WS_VISIBLE | ((id == IDOK || id == IDC_NEXT) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    // Apply waits for PSM_CHANGED; Help waits for a page with PSP_HASHELP.
    if (id == ID_APPLY_NOW || id == IDHELP) style |= WS_DISABLED;
    t.items.push_back(Button(id, text, x, buttonsY, style));
    // Finish shares the place of Next and starts hidden; ShowWizardButtons decides which of them
    // shows.
    if (id == IDC_NEXT) t.items.push_back(Button(IDC_FINISH, u"Finish", x, buttonsY, BS_PUSHBUTTON));
    x = static_cast<short>(x + 54);
  }
  return t;
}

void ReleaseAll(std::vector<Page*>& pages) {
  for (Page* p : pages) ReleasePage(p);
  pages.clear();
}

// A sheet can end in three ways: through End, by its window being destroyed, or by a page or
// callback ending the dialog itself, which only the window's dialog record shows.
bool Ended(HWND h, const Sheet& s) {
  if (s.ended || !IsWindow(h)) return true;
  auto w = Peek(h);
  std::lock_guard lock(Global().mutex);
  return w && w->dialog && w->dialog->ended;
}

bool IsSheet(HWND h) { return SheetOf(h) != nullptr; }

std::optional<plat::ui::SheetState> Inspect(HWND h) {
  auto s = SheetOf(h);
  if (!s) return std::nullopt;
  plat::ui::SheetState st;
  st.hwnd = h;
  st.caption = TextOf(h);
  st.wizard = s->wizard();
  // Like PSM_GETCURRENTPAGEHWND, an ended sheet reports no current page.
  st.current = s->ended ? -1 : s->current;
  st.titles = s->titles;
  for (Page* p : s->pages) st.pages.push_back(p->hwnd);
  HWND apply = GetDlgItem(h, ID_APPLY_NOW);
  st.applyEnabled = apply && IsWindowEnabled(apply);
  auto usable = [&](int id) {
    HWND b = GetDlgItem(h, id);
    return b && Shown(b);
  };
  // Taken from the buttons as they stand, not from the wizardButtons field, so it tells what a
  // user could press.
  if (usable(IDC_BACK)) st.wizardButtons |= PSWIZB_BACK;
  if (usable(IDC_NEXT)) st.wizardButtons |= PSWIZB_NEXT;
  if (usable(IDC_FINISH)) st.wizardButtons |= PSWIZB_FINISH;
  st.ended = s->ended;
  return st;
}

}  // namespace
}  // namespace plat::user

using namespace plat::user;

extern "C" {

HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW psp) {
  // dwSize decides how much is read from the caller's memory, so it is held between the oldest
  // layout and kMaxPageSize.
  if (!psp || psp->dwSize < PROPSHEETPAGEW_V1_SIZE || psp->dwSize > kMaxPageSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* p = new Page;
  // Zero-filled to at least a whole PROPSHEETPAGEW, while only dwSize bytes are copied in; a
  // larger size keeps the caller's extra data behind the structure.
  p->bytes.assign(std::max<std::size_t>(psp->dwSize, sizeof(PROPSHEETPAGEW)), 0);
  std::memcpy(p->bytes.data(), psp, psp->dwSize);
  PROPSHEETPAGEW* copy = p->psp();
  // Fields past an older, shorter description read as absent.
  if (copy->dwFlags & PSP_USETITLE && copy->pszTitle && !IS_INTRESOURCE(copy->pszTitle)) {
    // The caller may free its strings after this call, so the copy is pointed at the page's own.
    // Resource ids are not pointers and stay as they are.
    p->title = copy->pszTitle;
    copy->pszTitle = p->title.c_str();
  }
  if (!(copy->dwFlags & PSP_DLGINDIRECT) && copy->pszTemplate && !IS_INTRESOURCE(copy->pszTemplate)) {
    p->templateName = copy->pszTemplate;
    copy->pszTemplate = p->templateName.c_str();
  }
  {
    std::lock_guard lock(PagesMutex());
    LivePages().insert(p);
  }
  // The count and the callback come once the page is registered and the lock is free; ReleasePage
  // undoes them with its decrement and PSPCB_RELEASE.
  if ((copy->dwFlags & PSP_USEREFPARENT) && copy->pcRefParent) ++*copy->pcRefParent;
  if ((copy->dwFlags & PSP_USECALLBACK) && copy->pfnCallback) copy->pfnCallback(nullptr, PSPCB_ADDREF, copy);
  return reinterpret_cast<HPROPSHEETPAGE>(p);
}

BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE h) {
  Page* p = PageOf(h);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (p->inSheet) {
    // The sheet that holds it destroys it.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ReleasePage(p);
  return TRUE;
}

INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW h) {
  if (!h || h->dwSize < PROPSHEETHEADERW_V1_SIZE || h->nPages > MAXPROPPAGES ||
      (h->nPages && !((h->dwFlags & PSH_PROPSHEETPAGE) ? static_cast<const void*>(h->ppsp)
                                                       : static_cast<const void*>(h->phpage)))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto s = std::make_shared<Sheet>();
  s->flags = h->dwFlags;
  s->instance = h->hInstance;
  s->caption = LoadText(h->hInstance, h->pszCaption);
  s->callback = h->pfnCallback;
  // The sheet owns every page from here on, also when it cannot be made.
  std::vector<Page*> given;
  const BYTE* next = reinterpret_cast<const BYTE*>(h->ppsp);
  for (UINT i = 0; i < h->nPages; ++i) {
    Page* p = nullptr;
    if (h->dwFlags & PSH_PROPSHEETPAGE) {
      auto* psp = reinterpret_cast<LPCPROPSHEETPAGEW>(next);
      p = reinterpret_cast<Page*>(CreatePropertySheetPageW(psp));
      if (!p) {
        ReleaseAll(given);
        return -1;
      }
      // Descriptions lie one after the other, each as long as its own dwSize, so the step is not
      // sizeof(PROPSHEETPAGEW) when callers append data.
      next += psp->dwSize;
    } else {
      p = PageOf(h->phpage[i]);
      // The same handle given twice is refused as well; inSheet would not catch it, since it is
      // set only later, by AddPage.
      if (!p || p->inSheet || std::find(given.begin(), given.end(), p) != given.end()) {
        ReleaseAll(given);
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
      }
    }
    given.push_back(p);
  }
  short cx = 0, cy = 0;
  for (Page* p : given) {
    auto t = PageTemplate(p);
    if (!t || !AddPage(*s, p)) {
      // The release callbacks may change the last error, so it is kept across them.
      DWORD e = GetLastError();
      s->pages.clear();
      ReleaseAll(given);
      SetLastError(e);
      return -1;
    }
    // The page area takes the largest width and height separately: pages of 200 by 100 and 180 by
    // 140 give 200 by 140.
    cx = std::max(cx, t->cx);
    cy = std::max(cy, t->cy);
  }
  if (h->dwFlags & PSH_USEPSTARTPAGE) {
    // The start page is found by its title; when none matches, startPage stays 0.
    std::u16string wanted = LoadText(h->hInstance, h->pStartPage);
    for (std::size_t i = 0; i < s->titles.size(); ++i)
      if (s->titles[i] == wanted) s->startPage = static_cast<UINT>(i);
  } else {
    s->startPage = h->nStartPage;
  }
  std::vector<BYTE> tmpl = WriteTemplate(SheetTemplate(*s, cx, cy));
  // The callback gets the very bytes the dialog is made from, so what it changes in place takes
  // effect.
  if (s->callback && (s->flags & PSH_USECALLBACK)) s->callback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(tmpl.data()));
  bool modeless = (h->dwFlags & PSH_MODELESS) != 0;
  HWND owner = h->hwndParent && IsWindow(h->hwndParent) ? GetAncestor(h->hwndParent, GA_ROOT) : nullptr;
  bool disabled = false;
  // Only an owner that was enabled is disabled, and only then enabled again, so a window some
  // other modal dialog had disabled stays that way.
  if (!modeless && owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    disabled = true;
  }
  HWND sheet = CreateDialogIndirectParamW(h->hInstance, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()), h->hwndParent,
                                          SheetProc, reinterpret_cast<LPARAM>(&s));
  if (!sheet) {
    DWORD e = GetLastError();
    if (disabled) EnableWindow(owner, TRUE);
    // A sheet destroyed during its creation has released its pages already.
    std::vector<Page*> left = s->pages;
    s->pages.clear();
    ReleaseAll(left);
    SetLastError(e);
    return -1;
  }
  ShowWindow(sheet, SW_SHOWNORMAL);
  // From here the map alone keeps the sheet, until WM_DESTROY removes it.
  if (modeless) return reinterpret_cast<INT_PTR>(sheet);
  while (!Ended(sheet, *s)) {
    MSG m;
    // The same test goes along with the wait, since a sheet can end through sent messages that
    // this loop never gets to see.
    if (!NextMessage(&m, nullptr, 0, 0, PM_REMOVE, true, [&] { return Ended(sheet, *s); })) break;
    if (m.message == WM_QUIT) {
      // The quit message was meant for the outer loop and is posted again so that it arrives
      // there.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (!IsDialogMessageW(sheet, &m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  // The owner is enabled before the sheet is destroyed. A disabled window cannot be activated, so
  // in the other order another program's window might come to the front.
  if (disabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  INT_PTR result = s->Result();
  // When the dialog was ended directly rather than through End, the value given there is the
  // result.
  if (!s->ended && IsWindow(sheet))
    if (auto w = Peek(sheet)) {
      std::lock_guard lock(Global().mutex);
      if (w->dialog && w->dialog->ended) result = w->dialog->result;
    }
  if (IsWindow(sheet)) DestroyWindow(sheet);
  if (owner && IsWindow(owner) && GetActiveWindow() == nullptr) SetActiveWindow(owner);
  return result;
}

}  // extern "C"

// ---- The test API --------------------------------------------------------------------------------

namespace plat::ui {

SheetState InspectSheet(HWND sheet) {
  SheetState st;
  if (!IsWindow(sheet)) return st;
  // Sheet fields are not locked, so they are read on the thread that changes them. For a window
  // that is no sheet, st stays at its defaults.
  OnWindowThread(sheet, [&]() -> LRESULT {
    if (auto got = plat::user::Inspect(sheet)) st = *got;
    return 0;
  });
  return st;
}

bool PressSheetButton(HWND sheet, int button) {
  int id = 0;
  switch (button) {
    case PSBTN_BACK: id = IDC_BACK; break;
    case PSBTN_NEXT: id = IDC_NEXT; break;
    case PSBTN_FINISH: id = IDC_FINISH; break;
    case PSBTN_OK: id = IDOK; break;
    case PSBTN_APPLYNOW: id = ID_APPLY_NOW; break;
    case PSBTN_CANCEL: id = IDCANCEL; break;
    case PSBTN_HELP: id = IDHELP; break;
    default: return false;
  }
  if (!IsWindow(sheet)) return false;
  HWND b = nullptr;
  OnWindowThread(sheet, [&]() -> LRESULT {
    // Nothing in a disabled sheet takes a click (a dialog of a page is running).
    if (plat::user::IsSheet(sheet) && IsWindowEnabled(sheet)) b = GetDlgItem(sheet, id);
    return 0;
  });
  // The click happens outside the call above, which only looks the button up. A sheet without that
  // button gives false.
  return b && Click(b);
}

bool ChoosePage(HWND sheet, int index) {
  if (!IsWindow(sheet)) return false;
  return OnWindowThread(sheet, [&]() -> LRESULT {
           if (!plat::user::IsSheet(sheet) || !IsWindowVisible(sheet) || !IsWindowEnabled(sheet)) return 0;
           // Goes the same way as a program's PSM_SETCURSEL, so the current page may refuse, and
           // the result is then false.
           return SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
         }) != 0;
}

}  // namespace plat::ui

// The common property-sheet host (compstui.dll): groups of pages, each run by a caller's function,
// nested as the callers add further functions; one modal property sheet over all their pages.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win/compstui.h"
#include "win/kernel.h"

namespace {

// Builds one modal property sheet from pages that callbacks contribute. CommonPropertySheetUIW
// makes a top group and calls its function to initialise; that function calls back through
// ComPropSheet with its group handle to add pages or child groups, which are initialised the same
// way. Pages go both into their group, for counting and cleanup, and into the host's flat list,
// which fixes their order in the sheet. Once the sheet is shown that list is frozen. At the end
// the groups are told to destroy, children first, and their handles are forgotten before the host
// leaves the stack.
struct Host;

// The group's own address is its handle, and info is handed to fn on each call, so a Group must
// not move. Host holds it by unique_ptr, while parent and children only point.
struct Group {
  Host* host = nullptr;
  Group* parent = nullptr;
  PFNPROPSHEETUI fn = nullptr;
  PROPSHEETUI_INFO info{};
  std::vector<Group*> children;
  std::vector<HPROPSHEETPAGE> pages;
};

struct Host {
  std::vector<std::unique_ptr<Group>> groups;
  std::vector<HPROPSHEETPAGE> pages;  // every group's, in the order they were added
  HPROPSHEETPAGE start = nullptr;
  bool shown = false;  // the sheet has taken the pages
};

std::mutex& GroupsMutex() {
  static std::mutex m;
  return m;
}
std::map<HANDLE, Group*>& LiveGroups() {
  static std::map<HANDLE, Group*> groups;
  return groups;
}

// Looks the handle up without dereferencing it, so a stale or made-up value gives null. The lock
// ends before the caller runs a callback, which may come back in here on the same thread.
Group* GroupOf(HANDLE h) {
  std::lock_guard lock(GroupsMutex());
  auto it = LiveGroups().find(h);
  return it == LiveGroups().end() ? nullptr : it->second;
}

LONG_PTR CALLBACK ComPropSheet(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2);

Group* NewGroup(Host& host, Group* parent, PFNPROPSHEETUI fn, LPARAM lParamInit) {
  host.groups.push_back(std::make_unique<Group>());
  Group* g = host.groups.back().get();
  g->host = &host;
  g->parent = parent;
  g->fn = fn;
  g->info.cbSize = sizeof(PROPSHEETUI_INFO);
  g->info.Version = PROPSHEETUI_INFO_VERSION;
  g->info.Flags = PSUIINFO_UNICODE;
  g->info.hComPropSheet = reinterpret_cast<HANDLE>(g);
  g->info.pfnComPropSheet = ComPropSheet;
  g->info.lParamInit = lParamInit;
  if (parent) parent->children.push_back(g);
  std::lock_guard lock(GroupsMutex());
  LiveGroups()[g->info.hComPropSheet] = g;
  return g;
}

LONG Call(Group* g, WORD reason, LPARAM lp) {
  g->info.Reason = reason;
  return g->fn(&g->info, lp);
}

// Forgets a group and its children: their handles stop working and their pages are destroyed
// (only while no sheet holds them).
void DropGroup(Group* g) {
  // Children go first and without the lock, since the mutex is not recursive and each level takes
  // it below.
  for (Group* c : g->children) DropGroup(c);
  Host& host = *g->host;
  if (!host.shown)
    for (HPROPSHEETPAGE p : g->pages) {
      std::erase(host.pages, p);
      DestroyPropertySheetPage(p);
    }
  std::lock_guard lock(GroupsMutex());
  LiveGroups().erase(g->info.hComPropSheet);
}

LONG_PTR PageCount(const Group* g) {
  LONG_PTR n = static_cast<LONG_PTR>(g->pages.size());
  for (const Group* c : g->children) n += PageCount(c);
  return n;
}

bool AddPage(Group* g, HPROPSHEETPAGE page) {
  Host& host = *g->host;
  if (host.shown || host.pages.size() >= MAXPROPPAGES) return false;
  host.pages.push_back(page);
  g->pages.push_back(page);
  return true;
}

LONG_PTR CALLBACK ComPropSheet(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
  Group* g = GroupOf(hComPropSheet);
  if (!g) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (function) {
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
      // AddPage makes the same test; doing it first avoids creating a page that could not be
      // recorded, so its result can be ignored below.
      if (g->host->shown || g->host->pages.size() >= MAXPROPPAGES) return 0;
      HPROPSHEETPAGE page = CreatePropertySheetPageW(reinterpret_cast<LPCPROPSHEETPAGEW>(lParam1));
      if (!page) return 0;
      AddPage(g, page);
      return reinterpret_cast<LONG_PTR>(page);
    }
    case CPSFUNC_ADD_HPROPSHEETPAGE: {
      auto page = reinterpret_cast<HPROPSHEETPAGE>(lParam1);
      return page && AddPage(g, page) ? lParam1 : 0;
    }
    case CPSFUNC_ADD_PFNPROPSHEETUIW: {
      auto fn = reinterpret_cast<PFNPROPSHEETUI>(lParam1);
      if (!fn || g->host->shown) return 0;
      Group* child = NewGroup(*g->host, g, fn, lParam2);
      // The child's function may add pages and groups of its own during this call. Zero or less
      // refuses, and those pages and groups are dropped again.
      if (Call(child, PROPSHEETUI_REASON_INIT, lParam2) <= 0) {
        DropGroup(child);
        std::erase(g->children, child);
        return 0;
      }
      return reinterpret_cast<LONG_PTR>(child->info.hComPropSheet);
    }
    case CPSFUNC_SET_HSTARTPAGE: {
      auto page = reinterpret_cast<HPROPSHEETPAGE>(lParam1);
      for (HPROPSHEETPAGE p : g->host->pages)
        if (p == page) {
          g->host->start = page;
          return 1;
        }
      return 0;
    }
    case CPSFUNC_GET_PAGECOUNT: return PageCount(g);
    case CPSFUNC_GET_HPSUIPAGES: {
      auto* out = reinterpret_cast<HPROPSHEETPAGE*>(lParam1);
      LONG_PTR n = 0;
      // Gives the group's own pages, cut to the caller's capacity: with five pages and lParam2 of
      // 3, three are copied and 3 is returned. A null buffer gives 0.
      for (HPROPSHEETPAGE p : g->pages)
        if (out && n < lParam2) out[n++] = p;
      return n;
    }
    case CPSFUNC_SET_RESULT: {
      Group* target = lParam1 ? GroupOf(reinterpret_cast<HANDLE>(lParam1)) : g;
      if (!target) return 0;
      if (!target->parent) {
        // The caller of CommonPropertySheetUI reads its own group's result at the end.
        target->info.Result = static_cast<ULONG_PTR>(lParam2);
        return 1;
      }
      // A nested group's result is passed to its parent's function, which decides what to do with
      // it; nothing is stored here.
      SETRESULT_INFO result{sizeof(SETRESULT_INFO), 0, target->info.hComPropSheet, lParam2};
      Call(target->parent, PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&result));
      return 1;
    }
    default:
      // Deleting groups and compstui's own option pages are not offered here.
      SetLastError(ERROR_NOT_SUPPORTED);
      return 0;
  }
}

// The title of the sheet: the caller's group is asked first, then the groups it added in order.
bool AskHeader(Group* g, PROPSHEETUI_INFO_HEADER& header) {
  if (Call(g, PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header)) > 0) return true;
  for (Group* c : g->children)
    if (AskHeader(c, header)) return true;
  return false;
}

void Destroy(Group* g, LPARAM closedWithOk) {
  for (Group* c : g->children) Destroy(c, closedWithOk);
  Call(g, PROPSHEETUI_REASON_DESTROY, closedWithOk);
}

}  // namespace

extern "C" {

LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam, LPDWORD pResult) {
  if (pResult) *pResult = 0;
  if (!pfnPropSheetUI) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERR_CPSUI_GETLASTERROR;
  }
  Host host;
  Group* top = NewGroup(host, nullptr, pfnPropSheetUI, lParam);
  // Host is a local, so its groups must be out of the map before the function returns. Handles
  // dropped earlier are simply absent.
  auto forget = [&] {
    std::lock_guard lock(GroupsMutex());
    for (auto& g : host.groups) LiveGroups().erase(g->info.hComPropSheet);
  };
  // Cleared so that an error set by the callback can be told from none at all.
  SetLastError(ERROR_SUCCESS);
  if (Call(top, PROPSHEETUI_REASON_INIT, lParam) <= 0) {
    DropGroup(top);
    // A group that refused without saying why: the sheet was not shown.
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_CANCELLED);
    return ERR_CPSUI_GETLASTERROR;
  }
  if (host.pages.empty()) {
    Destroy(top, 0);
    forget();
    return ERR_CPSUI_NO_PROPSHEETPAGE;
  }
  PROPSHEETUI_INFO_HEADER header{};
  header.cbSize = sizeof header;
  header.hWndParent = hWndOwner;
  // Declared out here because pszCaption points into it until the sheet closes.
  std::u16string title;
  DWORD flags = 0;
  if (AskHeader(top, header)) {
    if (header.pTitle) title = header.pTitle;
    if ((header.Flags & PSUIHDRF_PROPTITLE) && !(header.Flags & PSUIHDRF_EXACT_PTITLE)) flags |= PSH_PROPTITLE;
    if (header.Flags & PSUIHDRF_NOAPPLYNOW) flags |= PSH_NOAPPLYNOW;
  }
  PROPSHEETHEADERW sheet{};
  sheet.dwSize = sizeof sheet;
  sheet.dwFlags = flags;
  sheet.hwndParent = header.hWndParent;
  sheet.hInstance = header.hInst;
  sheet.pszCaption = title.c_str();
  sheet.nPages = static_cast<UINT>(host.pages.size());
  // The start page is kept as a handle and becomes an index here: the third page gives 2, no match
  // leaves 0.
  for (std::size_t i = 0; i < host.pages.size(); ++i)
    if (host.pages[i] == host.start) sheet.nStartPage = static_cast<UINT>(i);
  sheet.phpage = host.pages.data();
  host.shown = true;  // from here on the sheet owns the pages
  INT_PTR shown = PropertySheetW(&sheet);
  // Saved before the destroy callbacks can overwrite it.
  DWORD error = GetLastError();
  if (pResult) *pResult = static_cast<DWORD>(top->info.Result);
  Destroy(top, shown > 0 ? 1 : 0);
  forget();
  if (shown < 0) {
    SetLastError(error);
    return ERR_CPSUI_GETLASTERROR;
  }
  // These two are positive as well, so they are tested before the plain OK.
  if (shown == ID_PSREBOOTSYSTEM) return CPSUI_REBOOTSYSTEM;
  if (shown == ID_PSRESTARTWINDOWS) return CPSUI_RESTARTWINDOWS;
  return shown > 0 ? CPSUI_OK : CPSUI_CANCEL;
}

}  // extern "C"

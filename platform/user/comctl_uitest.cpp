// The test API's side of the common controls: the user's actions, carried out on the control's
// thread, and the controls' state.
#include <algorithm>

#include "platform/user/comctl_internal.h"
#include "plat/text.h"
#include "plat/ui_test.h"

using namespace plat::user;

namespace plat::ui {

namespace {

bool Usable(HWND h) { return IsWindow(h) && IsWindowVisible(h) && IsWindowEnabled(h); }

// The class check keeps the CommonData calls below from reading one control's state as another's
// type, so it has to come before them.
bool IsClass(HWND h, std::u16string_view name) { return plat::CompareOrdinal(ClassNameOf(h), name, true) == 0; }

// Runs fn on the control's thread when it is a usable control of the class.
bool Act(HWND h, std::u16string_view cls, const std::function<bool()>& fn) {
  // A handle that is no window has no thread to run on, so it is turned away here. Usable asks
  // again on the control's thread, because the window can be destroyed before the call gets there.
  if (!IsWindow(h)) return false;
  // The && chain runs fn last, after the state and class checks. The caller gets one false for a
  // control that cannot be used, a wrong class and an action that fn itself turned down.
  return OnWindowThread(h, [&]() -> LRESULT { return Usable(h) && IsClass(h, cls) && fn() ? 1 : 0; }) != 0;
}

// Reads state on the control's thread. Unlike Act it does not ask for a visible or enabled window,
// so hidden and disabled controls can be inspected. A dead handle or a wrong class yields a
// value-initialised T, with no other sign of failure.
template <class T>
T OnThreadOf(HWND h, std::u16string_view cls, const std::function<T()>& fn) {
  T out{};
  if (!IsWindow(h)) return out;
  // The result travels through out, captured by reference, and the LRESULT is ignored. This relies
  // on OnWindowThread returning only after the lambda has run.
  OnWindowThread(h, [&]() -> LRESULT {
    if (IsClass(h, cls)) out = fn();
    return 0;
  });
  return out;
}

// sub is a subitem number, not a column's place on screen. The length the message returns is
// clamped to 0..1023, so a negative answer becomes an empty text and the copy stays inside the
// buffer.
std::u16string ItemText(HWND list, int item, int sub) {
  WCHAR buffer[1024] = {};
  LVITEMW it{};
  it.iSubItem = sub;
  it.pszText = buffer;
  it.cchTextMax = 1024;
  auto n = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
  return std::u16string(buffer, static_cast<std::size_t>(std::clamp<LRESULT>(n, 0, 1023)));
}

}  // namespace

// The two booleans choose the kind of click: both are false here, the first is true in
// DoubleClickListItem and the second in RightClickListItem.
bool ClickListItem(HWND list, int item, int subItem, bool control) {
  return Act(list, WC_LISTVIEWW, [=] { return ListViewUserClick(list, item, subItem, false, false, control ? 0x0008 : 0); });
}

bool DoubleClickListItem(HWND list, int item, int subItem) {
  return Act(list, WC_LISTVIEWW, [=] { return ListViewUserClick(list, item, subItem, true, false); });
}

bool RightClickListItem(HWND list, int item) {
  return Act(list, WC_LISTVIEWW, [=] { return ListViewUserClick(list, item, 0, false, true); });
}

// Returns false when the item already has the wanted state, so false does not have to mean that
// the control was unusable.
bool CheckListItem(HWND list, int item, bool checked) {
  return Act(list, WC_LISTVIEWW, [=] {
    auto state = SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_STATEIMAGEMASK);
    // The state image index sits in bits 12 to 15, and 2 is the checked box: a state of 0x2000
    // shifted by 12 gives 2. An item with no state image gives 0 and counts as unchecked.
    bool now = ((static_cast<UINT>(state) & LVIS_STATEIMAGEMASK) >> 12) == 2;
    if (now == checked) return false;
    return ListViewUserToggleCheck(list, item);
  });
}

ListViewInfo InspectListView(HWND list) {
  return OnThreadOf<ListViewInfo>(list, WC_LISTVIEWW, [list] {
    ListViewInfo info;
    info.hwnd = list;
    info.view = StyleOf(list) & LVS_TYPEMASK;
    info.exStyle = static_cast<DWORD>(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    auto& s = CommonData<ListViewState>(list);
    std::vector<int> subs;
    // Texts are later fetched in this column order through each column's subItem, so texts[k] of
    // an item belongs to columns[k] even when the subitem numbers are not in sequence.
    for (const auto& c : s.columns) {
      info.columns.push_back(c.text);
      info.widths.push_back(c.cx);
      subs.push_back(c.subItem);
    }
    // A list with no columns still has item labels; subitem 0 fetches them, so each item gets one
    // text.
    if (subs.empty()) subs.push_back(0);
    int n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      ListViewItemInfo item;
      for (int sub : subs) item.texts.push_back(ItemText(list, i, sub));
      LVITEMW it{};
      it.mask = LVIF_STATE | LVIF_PARAM | LVIF_IMAGE;
      it.iItem = i;
      // LVM_GETITEMW returns only the state bits named in stateMask. With a zero mask the
      // selection, focus and check state would all be lost.
      it.stateMask = 0xFFFFFFFFu;
      SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
      item.state = it.state;
      item.checked = ((it.state & LVIS_STATEIMAGEMASK) >> 12) == 2;
      item.param = it.lParam;
      item.image = it.iImage;
      if (it.state & LVIS_SELECTED) info.selected.push_back(i);
      if (it.state & LVIS_FOCUSED) info.focused = i;
      info.items.push_back(std::move(item));
    }
    info.hot = static_cast<int>(SendMessageW(list, LVM_GETHOTITEM, 0, 0));
    info.top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    return info;
  });
}

std::vector<CustomDrawRecord> PaintListView(HWND list) {
  return OnThreadOf<std::vector<CustomDrawRecord>>(list, WC_LISTVIEWW, [list] {
    InvalidateRect(list, nullptr, TRUE);
    // UpdateWindow sends WM_PAINT at once instead of leaving it for the message loop, so the
    // invalidated list is painted before drawn is read.
    UpdateWindow(list);
    std::vector<CustomDrawRecord> out;
    for (const ListViewDrawn& d : CommonData<ListViewState>(list).drawn)
      out.push_back({d.item, d.subItem, d.stage, d.text, d.textBk, d.answer});
    return out;
  });
}

// True means that the press was delivered, not that the position moved: UpDownUserPress also
// returns true at the end of the range and when the parent refuses UDN_DELTAPOS.
bool Spin(HWND updown, bool up) {
  return Act(updown, UPDOWN_CLASSW, [=] { return UpDownUserPress(updown, up); });
}

UpDownInfo InspectUpDown(HWND updown) {
  return OnThreadOf<UpDownInfo>(updown, UPDOWN_CLASSW, [updown] {
    UpDownInfo info;
    // With UDS_SETBUDDYINT this reads the buddy's text first and stores it when it is a number in
    // range, so inspecting can update the position: "1,250" in a range up to 2000 gives 1250. Any
    // other text leaves the last position, and the zero lParam means that the error is not
    // reported.
    info.pos = static_cast<int>(SendMessageW(updown, UDM_GETPOS32, 0, 0));
    // The limits come back as they were set, not sorted, so lower can be greater than upper, as in
    // the control's initial 100 down to 0.
    SendMessageW(updown, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&info.lower), reinterpret_cast<LPARAM>(&info.upper));
    info.buddy = reinterpret_cast<HWND>(SendMessageW(updown, UDM_GETBUDDY, 0, 0));
    info.base = static_cast<int>(SendMessageW(updown, UDM_GETBASE, 0, 0));
    return info;
  });
}

bool MoveTrackbar(HWND trackbar, int code, int position) {
  return Act(trackbar, TRACKBAR_CLASSW, [=] { return TrackbarUserMove(trackbar, code, position); });
}

TrackbarInfo InspectTrackbar(HWND trackbar) {
  return OnThreadOf<TrackbarInfo>(trackbar, TRACKBAR_CLASSW, [trackbar] {
    TrackbarInfo info;
    info.pos = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    info.min = static_cast<int>(SendMessageW(trackbar, TBM_GETRANGEMIN, 0, 0));
    info.max = static_cast<int>(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0));
    info.line = static_cast<int>(SendMessageW(trackbar, TBM_GETLINESIZE, 0, 0));
    info.page = static_cast<int>(SendMessageW(trackbar, TBM_GETPAGESIZE, 0, 0));
    return info;
  });
}

ProgressInfo InspectProgress(HWND progress) {
  return OnThreadOf<ProgressInfo>(progress, PROGRESS_CLASSW, [progress] {
    ProgressInfo info;
    PBRANGE r{};
    // Both limits are taken from the PBRANGE; the message's return value carries just one of them
    // and is ignored.
    SendMessageW(progress, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r));
    info.low = r.iLow;
    info.high = r.iHigh;
    info.pos = static_cast<int>(SendMessageW(progress, PBM_GETPOS, 0, 0));
    info.step = static_cast<int>(SendMessageW(progress, PBM_GETSTEP, 0, 0));
    return info;
  });
}

bool ChooseTab(HWND tab, int index) {
  return Act(tab, WC_TABCONTROLW, [=] { return TabUserChoose(tab, index); });
}

TabInfo InspectTab(HWND tab) {
  return OnThreadOf<TabInfo>(tab, WC_TABCONTROLW, [tab] {
    TabInfo info;
    info.current = static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0));
    int n = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      // A new zeroed buffer for each tab keeps one tab's text from showing up under the next when
      // a call writes nothing.
      WCHAR buffer[256] = {};
      TCITEMW it{};
      it.mask = TCIF_TEXT;
      it.pszText = buffer;
      it.cchTextMax = 256;
      SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
      info.texts.emplace_back(buffer);
    }
    return info;
  });
}

// Does not go through Act, whose Usable check would reject a tooltip window that is still hidden.
// The tool is the window that must be visible; it may be disabled. Nothing is returned when a
// handle is dead, the class is wrong or the tool is hidden.
std::optional<std::u16string> HoverTool(HWND tooltip, HWND tool, UINT_PTR id) {
  std::optional<std::u16string> shown;
  if (!IsWindow(tooltip) || !IsWindow(tool)) return shown;
  OnWindowThread(tooltip, [&]() -> LRESULT {
    // The pointer can rest only on what the user sees.
    if (IsClass(tooltip, TOOLTIPS_CLASSW) && IsWindowVisible(tool)) shown = TooltipUserHover(tooltip, tool, id);
    return 0;
  });
  return shown;
}

TooltipInfo InspectTooltip(HWND tooltip) {
  return OnThreadOf<TooltipInfo>(tooltip, TOOLTIPS_CLASSW, [tooltip] {
    TooltipInfo info;
    auto& s = CommonData<TooltipState>(tooltip);
    info.active = s.active;
    info.tools = static_cast<int>(s.tools.size());
    info.background = s.bk;
    info.maxWidth = s.maxWidth;
    // shown is negative while no tool's text is up. The text below is copied either way, so read
    // showing before relying on it.
    info.showing = s.shown >= 0;
    info.text = s.shownText;
    return info;
  });
}

bool ClickLink(HWND link, int index) {
  return Act(link, WC_LINK, [=] { return LinkUserClick(link, index); });
}

LinkInfo InspectLink(HWND link) {
  return OnThreadOf<LinkInfo>(link, WC_LINK, [link] {
    LinkInfo info;
    auto& s = CommonData<LinkState>(link);
    info.text = s.shown;
    // start and length count characters of shown, so each caption is cut from that text: in "See
    // help now", start 4 and length 4 give "help".
    for (const Link& l : s.links)
      info.links.push_back({l.id, l.url, s.shown.substr(l.start, l.length), l.state});
    return info;
  });
}

}  // namespace plat::ui

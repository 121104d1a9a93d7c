// The tab control: a row of tabs, one of them current. The user's choice asks the parent first
// (TCN_SELCHANGING, which may refuse) and reports the change after it (TCN_SELCHANGE); the
// messages that set the selection notify nobody.
#include <algorithm>

#include "platform/user/comctl_internal.h"

namespace plat::user {

namespace {

// Keeps a list of tabs with one current index, lays the tabs out from left to right and answers
// the tab messages. Nothing of the layout is stored: TabRect works it out from the items, font and
// item size each time, so painting, mouse hits and rectangle queries agree. Clicks, arrow keys
// and, without TCS_BUTTONS, a focus message go through Choose, which asks the parent and then
// reports. Since the parent may send messages back while it is being asked, the state is fetched
// again after such a call. An index of -1 means no tab.
constexpr int kTabHeight = 20;
// Added once to the text width, so it covers both sides together.
constexpr int kTabPadding = 12;
// Used as the margin left of and above the row of tabs, and as the border around the display area.
constexpr int kFrame = 2;

TabState& Data(HWND h) { return CommonData<TabState>(h); }
int Count(const TabState& s) { return static_cast<int>(s.items.size()); }

// A fixed width counts only if one was set; otherwise the text is measured. A 40 pixel text gives
// 40 + 12 = 52, or 68 with an image, and itemSize.cx is then the minimum. The index must be valid,
// as it isn't checked here.
int TabWidth(HWND h, const TabState& s, int i) {
  if ((StyleOf(h) & TCS_FIXEDWIDTH) && s.itemSize.cx > 0) return s.itemSize.cx;
  int w = TextWidth(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), s.items[static_cast<std::size_t>(i)].text) +
          kTabPadding;
  if (s.images && s.items[static_cast<std::size_t>(i)].image >= 0) w += 16;
  return std::max<int>(w, s.itemSize.cx);
}

int TabHeight(const TabState& s) { return s.itemSize.cy > 0 ? s.itemSize.cy : kTabHeight; }

// Adds up the widths of the tabs before i. With widths 52 and 60 and the default height, tab 1 is
// left 54, top 2, right 114, bottom 22.
RECT TabRect(HWND h, const TabState& s, int i) {
  int x = kFrame;
  for (int k = 0; k < i; ++k) x += TabWidth(h, s, k);
  return RECT{x, kFrame, x + TabWidth(h, s, i), kFrame + TabHeight(s)};
}

// Fills only the fields the caller's mask asks for. State bits outside dwStateMask come back as
// zero.
void CopyItem(const TabItem& it, TCITEMW* out) {
  if (out->mask & TCIF_TEXT) CopyText(it.text, out->pszText, out->cchTextMax);
  if (out->mask & TCIF_IMAGE) out->iImage = it.image;
  if (out->mask & TCIF_PARAM) out->lParam = it.param;
  if (out->mask & TCIF_STATE) out->dwState = it.state & out->dwStateMask;
}

void ApplyItem(TabItem& it, const TCITEMW* in) {
  // A null pointer or the callback marker leaves the old text in place; the marker must not be
  // read as a string.
  if ((in->mask & TCIF_TEXT) && in->pszText && in->pszText != LPSTR_TEXTCALLBACKW) it.text = in->pszText;
  if (in->mask & TCIF_IMAGE) it.image = in->iImage;
  if (in->mask & TCIF_PARAM) it.param = in->lParam;
  // Only bits in the state mask change: state 0101 with mask 0011 and new bits 0010 becomes 0110.
  if (in->mask & TCIF_STATE) it.state = (it.state & ~in->dwStateMask) | (in->dwState & in->dwStateMask);
}

// The path for a user's choice. It returns true if the tab is current at the end, and choosing the
// current tab again succeeds without any notification.
bool Choose(HWND h, int index) {
  auto& s = Data(h);
  if (index < 0 || index >= Count(s)) return false;
  if (index == s.cur) return true;
  NMHDR nm{};
  // A nonzero answer from the parent refuses the change, and nothing has been altered yet.
  if (SendNotify(h, TCN_SELCHANGING, &nm)) return false;
  // The parent may have deleted tabs while it was asked, so the state is fetched and the index
  // checked a second time.
  auto& now = Data(h);
  if (index >= Count(now)) return false;
  now.cur = now.focus = index;
  InvalidateRect(h, nullptr, TRUE);
  NMHDR changed{};
  // Sent after the new index is stored, so a parent that asks for the selection in its handler
  // gets the new tab.
  SendNotify(h, TCN_SELCHANGE, &changed);
  return true;
}

}  // namespace

LRESULT CALLBACK TabProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: Data(h); return DefWindowProcW(h, msg, wp, lp);
    case WM_PAINT: {
      auto& s = Data(h);
      std::vector<RECT> tabs;
      for (int i = 0; i < Count(s); ++i) tabs.push_back(TabRect(h, s, i));
      // The body starts right below the row: 2 + 20 = 22 with the default height.
      PaintTab(h, tabs, kFrame + TabHeight(s));
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    // Focus and the enabled state both show in the painting, as the focus rectangle and the grey
    // text.
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    // Without this a dialog would use the arrow keys to move between controls, and WM_KEYDOWN
    // below would not see them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN: {
      // The casts through SHORT keep the sign, since client coordinates can be negative.
      POINT p{static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp))};
      auto& s = Data(h);
      int hit = -1;
      for (int i = 0; i < Count(s); ++i) {
        RECT r = TabRect(h, s, i);
        if (PtInRect(&r, p)) hit = i;
      }
      if (hit < 0) return 0;
      if (!(StyleOf(h) & TCS_FOCUSNEVER)) SetFocus(h);
      Choose(h, hit);
      NMHDR nm{};
      // Sent for every click on a tab, even if the parent refused the change or the tab was
      // already current.
      SendNotify(h, NM_CLICK, &nm);
      return 0;
    }
    case WM_KEYDOWN: {
      NMTCKEYDOWN kd{};
      kd.wVKey = static_cast<WORD>(wp);
      kd.flags = static_cast<UINT>(HIWORD(lp));
      SendNotify(h, TCN_KEYDOWN, &kd.hdr);
      // Fetched after TCN_KEYDOWN, whose handler may have changed the tabs. The arrows stop at the
      // first and last tab.
      auto& s = Data(h);
      if (wp == VK_LEFT && s.cur > 0) Choose(h, s.cur - 1);
      else if (wp == VK_RIGHT && s.cur + 1 < Count(s)) Choose(h, s.cur + 1);
      return 0;
    }
    case TCM_GETITEMCOUNT: return Count(Data(h));
    case TCM_INSERTITEMW: {
      auto* in = reinterpret_cast<const TCITEMW*>(lp);
      if (!in) return -1;
      auto& s = Data(h);
      // An index beyond the end appends. A negative one is rejected by the next check before
      // anything is inserted.
      int at = std::clamp(static_cast<int>(wp), 0, Count(s));
      if (static_cast<int>(wp) < 0) return -1;
      TabItem it;
      ApplyItem(it, in);
      s.items.insert(s.items.begin() + at, std::move(it));
      // The first tab becomes the current one.
      if (s.cur < 0) s.cur = 0;
      else if (at <= s.cur) s.cur++;
      // Like the current index, the focus follows its tab: focus 1 becomes 2 after an insertion at
      // 0 or 1. An unset focus of -1 stays, as at is never negative.
      if (s.focus >= at) s.focus++;
      InvalidateRect(h, nullptr, TRUE);
      return at;
    }
    case TCM_DELETEITEM: {
      auto& s = Data(h);
      int i = static_cast<int>(wp);
      if (i < 0 || i >= Count(s)) return FALSE;
      s.items.erase(s.items.begin() + i);
      // Deleting the current tab leaves none current, and nobody is notified. Deleting an earlier
      // tab moves the index down with its tab: current 2 becomes 1 when tab 0 goes.
      if (s.cur == i) s.cur = -1;
      else if (s.cur > i) s.cur--;
      if (s.focus == i) s.focus = -1;
      else if (s.focus > i) s.focus--;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TCM_DELETEALLITEMS: {
      auto& s = Data(h);
      s.items.clear();
      s.cur = s.focus = -1;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TCM_GETITEMW: {
      auto* out = reinterpret_cast<TCITEMW*>(lp);
      auto& s = Data(h);
      if (!out || static_cast<int>(wp) < 0 || static_cast<int>(wp) >= Count(s)) return FALSE;
      CopyItem(s.items[wp], out);
      return TRUE;
    }
    case TCM_SETITEMW: {
      auto* in = reinterpret_cast<const TCITEMW*>(lp);
      auto& s = Data(h);
      if (!in || static_cast<int>(wp) < 0 || static_cast<int>(wp) >= Count(s)) return FALSE;
      ApplyItem(s.items[wp], in);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TCM_GETCURSEL: return Data(h).cur;
    case TCM_SETCURSEL: {
      auto& s = Data(h);
      int i = static_cast<int>(wp);
      if (i < 0 || i >= Count(s)) return -1;
      // The return value is the previous selection, which is -1 both if there was none and if the
      // index is out of range.
      int old = s.cur;
      s.cur = i;
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case TCM_GETCURFOCUS: {
      auto& s = Data(h);
      // Without a focus of its own the current tab counts as focused.
      return s.focus >= 0 ? s.focus : s.cur;
    }
    case TCM_SETCURFOCUS: {
      // Without TCS_BUTTONS the focus moves the selection too, as the user's choice does.
      auto& s = Data(h);
      int i = static_cast<int>(wp);
      if (i < 0 || i >= Count(s)) return 0;
      // With buttons only the focus index moves; the selection stays and no notification is sent.
      if (StyleOf(h) & TCS_BUTTONS) s.focus = i;
      else Choose(h, i);
      return 0;
    }
    case TCM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      auto& s = Data(h);
      if (!r || static_cast<int>(wp) < 0 || static_cast<int>(wp) >= Count(s)) return FALSE;
      *r = TabRect(h, s, static_cast<int>(wp));
      return TRUE;
    }
    case TCM_HITTEST: {
      auto* info = reinterpret_cast<TCHITTESTINFO*>(lp);
      if (!info) return -1;
      auto& s = Data(h);
      info->flags = TCHT_NOWHERE;
      for (int i = 0; i < Count(s); ++i) {
        RECT r = TabRect(h, s, i);
        if (PtInRect(&r, info->pt)) {
          info->flags = TCHT_ONITEMLABEL;
          return i;
        }
      }
      return -1;
    }
    case TCM_ADJUSTRECT: {
      // The display area lies inside the frame, below the row of tabs.
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return 0;
      // Frame, tabs and frame again: 2 + 20 + 2 = 24 by default.
      int top = kFrame + TabHeight(Data(h)) + kFrame;
      // Nonzero wp turns a display area into the window rectangle around it, and zero does the
      // reverse. By default a window of 0,0,200,100 gives the display area 2,24,198,98, and the
      // other direction restores it.
      if (wp) {
        r->left -= kFrame, r->right += kFrame, r->bottom += kFrame, r->top -= top;
      } else {
        r->left += kFrame, r->right -= kFrame, r->bottom -= kFrame, r->top += top;
      }
      return 0;
    }
    case TCM_SETITEMSIZE: {
      auto& s = Data(h);
      // The old height is reported as the one in effect, so 20 if none was set, while an unset
      // width is reported as 0.
      LRESULT old = MAKELRESULT(static_cast<WORD>(s.itemSize.cx), static_cast<WORD>(TabHeight(s)));
      s.itemSize = SIZE{LOWORD(lp), HIWORD(lp)};
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case TCM_GETROWCOUNT: {
      auto& s = Data(h);
      if (!(StyleOf(h) & TCS_MULTILINE) || s.items.empty()) return 1;
      RECT c{};
      GetClientRect(h, &c);
      int rows = 1, x = kFrame;
      for (int i = 0; i < Count(s); ++i) {
        int w = TabWidth(h, s, i);
        // A tab that would pass the right margin starts a new row, unless it is the first in its
        // row; a tab wider than the control thus takes one row. With a client width of 200 and
        // tabs of 80, the third would end at 242, past 198, and makes two rows.
        if (x + w > c.right - kFrame && x > kFrame) ++rows, x = kFrame;
        x += w;
      }
      return rows;
    }
    case TCM_GETIMAGELIST: return reinterpret_cast<LRESULT>(Data(h).images);
    case TCM_SETIMAGELIST: {
      auto& s = Data(h);
      // The previous list is handed back to the caller; nothing here destroys either one.
      HIMAGELIST old = s.images;
      s.images = reinterpret_cast<HIMAGELIST>(lp);
      return reinterpret_cast<LRESULT>(old);
    }
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

// Chooses a tab by sending the control a button press and release at the tab's centre, so the
// focus, the parent's veto and the notifications behave as for a real click.
bool TabUserChoose(HWND h, int index) {
  auto& s = Data(h);
  if (index < 0 || index >= Count(s)) return false;
  RECT r = TabRect(h, s, index);
  int before = s.cur;
  LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  PointerTo(h, at);
  SendMessageW(h, WM_LBUTTONDOWN, 0x0001, at);
  SendMessageW(h, WM_LBUTTONUP, 0, at);
  // True if the tab was current already or is now. A refusal by the parent gives false.
  return before == index || Data(h).cur == index;
}

}  // namespace plat::user

// Tooltips: a list of tools (a window, or an id and a rectangle of a window), each with its text,
// a resource string or a callback that asks the tool's window (TTN_GETDISPINFOW) each time the
// tip shows.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/user/comctl_internal.h"
#include "win/kernel.h"

namespace plat::user {

namespace {

// Keeps the list of tools and shows one tip at a time. Mouse messages arrive through
// TTM_RELAYEVENT, sent by the application or by RelayProc, which is put in front of a tool
// window's own procedure. A move over a tool sets pending and starts a timer; when it fires,
// TooltipUserHover fetches the text, places the window and sets shown. Pop undoes this. Both
// pending and shown are indexes into the tool list, or -1, and must be adjusted when a tool is
// deleted. Tool windows are notified by sent messages that can change this state, so it is often
// fetched again afterwards.
TooltipState& Data(HWND h) { return CommonData<TooltipState>(h); }

bool Matches(const Tool& t, HWND hwnd, UINT_PTR id) { return t.hwnd == hwnd && t.id == id; }

// Returns the first tool with the same window and id, or -1 if there is none or the pointer is
// null.
int FindTool(const TooltipState& s, const TTTOOLINFOW* ti) {
  if (!ti) return -1;
  for (std::size_t i = 0; i < s.tools.size(); ++i)
    if (Matches(s.tools[i], ti->hwnd, ti->uId)) return static_cast<int>(i);
  return -1;
}

// Accepts callers built with a shorter structure. Such a structure may end before lParam, so that
// field is touched only when cbSize covers it.
bool SizeOk(const TTTOOLINFOW* ti) { return ti && ti->cbSize >= TTTOOLINFOW_V1_SIZE && ti->cbSize <= sizeof(TTTOOLINFOW); }

void SetText(Tool& t, HINSTANCE instance, LPWSTR text) {
  t.instance = instance;
  t.text.clear();
  t.textSource = nullptr;
  // The callback marker is tested first because it is no resource id and would otherwise be read
  // as a string. At most one of textSource and text is set afterwards; a null pointer leaves both
  // empty.
  if (text == LPSTR_TEXTCALLBACKW) t.textSource = text;
  else if (text && IS_INTRESOURCE(text)) t.textSource = text;
  else if (text) t.text = text;
}

// A resource string of the tool's module.
std::u16string LoadText(HINSTANCE instance, LPCWSTR id) {
  WCHAR buffer[1024] = {};
  // A failed load returns 0 and gives an empty text; a longer string is cut to the buffer.
  int n = LoadStringW(instance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(id)), buffer, 1024);
  return std::u16string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

// What the tip of a tool shows now: for a callback tool the tool's window is asked.
std::u16string ToolText(HWND h, int index) {
  // A copy, because the tool's window may change the list while it is being asked.
  Tool t = Data(h).tools[static_cast<std::size_t>(index)];
  if (t.textSource == LPSTR_TEXTCALLBACKW) {
    NMTTDISPINFOW di{};
    // The handler can write into szText, point lpszText at its own string, or put a resource id
    // there. If it does nothing, the text is empty.
    di.lpszText = di.szText;
    di.uFlags = t.flags;
    di.lParam = t.param;
    di.hdr.hwndFrom = h;
    di.hdr.idFrom = t.id;
    di.hdr.code = TTN_GETDISPINFOW;
    if (t.hwnd && IsWindow(t.hwnd)) SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&di));
    // Ends the 80 character buffer in case the handler filled it completely.
    di.szText[79] = 0;
    std::u16string text;
    if (di.lpszText && di.lpszText != LPSTR_TEXTCALLBACKW) {
      if (IS_INTRESOURCE(di.lpszText)) text = di.hinst ? LoadText(di.hinst, di.lpszText) : std::u16string();
      else text = di.lpszText;
    }
    // The handler asks for its answer to be kept, so the tool becomes a plain text tool and is not
    // asked again. The index is checked first because tools may have gone meanwhile.
    if (di.uFlags & TTF_DI_SETITEM) {
      auto& s = Data(h);
      if (static_cast<std::size_t>(index) < s.tools.size()) {
        s.tools[static_cast<std::size_t>(index)].textSource = nullptr;
        s.tools[static_cast<std::size_t>(index)].text = text;
      }
    }
    return text;
  }
  if (t.textSource) return LoadText(t.instance, t.textSource);
  return t.text;
}

// Without TTS_NOPREFIX the tip drops ampersands ("&&" shows one) and ends at a tab.
std::u16string Shown(HWND h, std::u16string text) {
  if (StyleOf(h) & TTS_NOPREFIX) return text;
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\t') break;
    if (text[i] == u'&') {
      // "&Save && Exit", a tab and "Ctrl+S" shows as "Save & Exit". A single ampersand at the end
      // is dropped as well.
      if (i + 1 < text.size() && text[i + 1] == u'&') out.push_back(u'&'), ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// The notification goes to the tool's window, not the tooltip's parent, and is skipped if that
// window no longer exists.
void NotifyTool(HWND h, const Tool& t, UINT code) {
  NMHDR nm{h, t.id, code};
  if (t.hwnd && IsWindow(t.hwnd)) SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&nm));
}

void Pop(HWND h) {
  auto& s = Data(h);
  if (s.shown < 0) return;
  // The tool is copied and shown is cleared before anything is sent. A handler that pops the tip
  // again then finds nothing to do, and one that deletes the tool can't invalidate the copy.
  Tool t = s.tools[static_cast<std::size_t>(s.shown)];
  s.shown = -1;
  s.shownText.clear();
  ShowWindow(h, SW_HIDE);
  NotifyTool(h, t, TTN_POP);
}

void FillInfo(const Tool& t, TTTOOLINFOW* out) {
  out->uFlags = t.flags;
  out->hwnd = t.hwnd;
  out->uId = t.id;
  out->rect = t.rect;
  out->hinst = t.instance;
  // A marker or resource id is returned as it is. Text is copied only if the caller passed a real
  // buffer rather than null, the marker or an id.
  if (t.textSource) out->lpszText = t.textSource;
  else if (out->lpszText && out->lpszText != LPSTR_TEXTCALLBACKW && !IS_INTRESOURCE(out->lpszText))
    CopyText(t.text, out->lpszText, 80);  // the caller's buffer is as long as a tip's text may be
  if (out->cbSize >= TTTOOLINFOW_V2_SIZE) out->lParam = t.param;
}

// Timer ids of the tooltip window: one for the delay before a tip appears, the other for how long
// it stays. WM_TIMER stops either as soon as it fires.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;

// TTF_SUBCLASS: the tool's window hands its mouse messages to the tooltip (TTM_RELAYEVENT) before
// its own procedure gets them.
struct Relay {
  WNDPROC original = nullptr;
  HWND tooltip = nullptr;  // nullptr once the tooltip is gone and the chain could not be undone
};

// Created once and never deleted, so windows that are destroyed late, during process exit, can
// still lock it. The map below is kept the same way.
std::mutex& RelayMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// Keyed by tool window, so several tools of one window share an entry. The caller must hold
// RelayMutex.
std::map<HWND, Relay>& Relays() {
  static auto* m = new std::map<HWND, Relay>;
  return *m;
}
// Hands out a copy, so no lock is held while messages are sent. It takes the mutex itself, which
// isn't recursive, so it must be called before locking.
std::optional<Relay> RelayOf(HWND h) {
  std::lock_guard lock(RelayMutex());
  auto it = Relays().find(h);
  if (it == Relays().end()) return std::nullopt;
  return it->second;
}

LRESULT CALLBACK RelayProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto r = RelayOf(h);
  if (!r) return DefWindowProcW(h, msg, wp, lp);
  // WM_MOUSELEAVE lies outside the range of the mouse messages and is added by name.
  bool mouse = (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_MOUSELEAVE;
  if (mouse && r->tooltip && IsWindow(r->tooltip)) {
    if (msg == WM_MOUSEMOVE) {
      // A leave request is used up once it has been reported, so it is renewed on each move. The
      // resulting WM_MOUSELEAVE is relayed too and takes the tip away.
      TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, h, 0};
      TrackMouseEvent(&t);
    }
    MSG m{h, msg, wp, lp, 0, {0, 0}};
    SendMessageW(r->tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
  }
  // The last message a window gets. The entry goes so that a later window with the same handle
  // doesn't inherit it; r is a copy, so the original procedure can still be called below.
  if (msg == WM_NCDESTROY) {
    {
      std::lock_guard lock(RelayMutex());
      Relays().erase(h);
    }
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(r->original));
  }
  return CallWindowProcW(r->original, h, msg, wp, lp);
}

// With TTF_IDISHWND the tool is a whole window and its id is the handle; otherwise the tool is an
// area of hwnd.
HWND ToolWindow(const Tool& t) { return (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd; }

void StartRelay(HWND tooltip, const Tool& t) {
  HWND w = ToolWindow(t);
  if (!(t.flags & TTF_SUBCLASS) || !w || !IsWindow(w)) return;
  // A window already relayed is only pointed at the new tooltip. Subclassing it twice would store
  // RelayProc as its own original, and it would call itself without end.
  if (auto r = RelayOf(w)) {
    std::lock_guard lock(RelayMutex());
    Relays()[w].tooltip = tooltip;
    return;
  }
  auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(w, GWLP_WNDPROC));
  if (!original) return;
  {
    std::lock_guard lock(RelayMutex());
    // Stored before the procedure is switched, because RelayProc needs the entry from its first
    // message on.
    Relays()[w] = Relay{original, tooltip};
  }
  SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RelayProc));
}

// Does nothing unless the window still relays to this tooltip, so one tooltip can't end another's
// relay and a repeated call is harmless.
void StopRelay(HWND tooltip, HWND w) {
  auto r = RelayOf(w);
  if (!r || r->tooltip != tooltip) return;
  std::lock_guard lock(RelayMutex());
  // The procedure can be put back only while RelayProc is the outermost one. It is restored before
  // the entry is erased, so RelayProc is not left in place without its original.
  if (IsWindow(w) && GetWindowLongPtrW(w, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&RelayProc)) {
    SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(r->original));
    Relays().erase(w);
  } else {
    Relays()[w].tooltip = nullptr;  // subclassed again after us: stay in the chain, passing on
  }
}

// The tool under a relayed mouse message; -1 for none.
int ToolUnder(const TooltipState& s, const MSG& m) {
  POINT p{static_cast<SHORT>(LOWORD(m.lParam)), static_cast<SHORT>(HIWORD(m.lParam))};
  for (std::size_t i = 0; i < s.tools.size(); ++i) {
    const Tool& t = s.tools[i];
    // A window tool matches anywhere in its window, while an area tool needs the point inside its
    // client rectangle. The first match in list order wins.
    if (t.flags & TTF_IDISHWND) {
      if (reinterpret_cast<HWND>(t.id) == m.hwnd) return static_cast<int>(i);
    } else if (t.hwnd == m.hwnd && PtInRect(&t.rect, p)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

LRESULT CALLBACK TooltipProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: Data(h); return DefWindowProcW(h, msg, wp, lp);
    case WM_NCHITTEST: return -1;  // HTTRANSPARENT: the pointer reaches the tool under the tip
    case WM_PAINT: PaintTooltip(h); return 0;
    case TTM_ADDTOOLW: {
      auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
      if (!SizeOk(ti)) return FALSE;
      Tool t;
      t.flags = ti->uFlags;
      t.hwnd = ti->hwnd;
      t.id = ti->uId;
      t.rect = ti->rect;
      SetText(t, ti->hinst, ti->lpszText);
      // Only the longer structure has lParam; for a shorter one the tool keeps its initial value.
      if (ti->cbSize >= TTTOOLINFOW_V2_SIZE) t.param = ti->lParam;
      StartRelay(h, t);
      Data(h).tools.push_back(std::move(t));
      return TRUE;
    }
    case TTM_DELTOOLW: {
      auto& s = Data(h);
      int i = FindTool(s, reinterpret_cast<const TTTOOLINFOW*>(lp));
      if (i < 0) return 0;
      // Popped while the tool is still in the list, since Pop reads it there to send TTN_POP.
      if (s.shown == i) Pop(h);
      auto& now = Data(h);
      StopRelay(h, ToolWindow(now.tools[static_cast<std::size_t>(i)]));
      now.tools.erase(now.tools.begin() + i);
      // Deleting tool 1 turns shown 3 into 2. A pending index at or after the deleted one is
      // dropped instead of shifted, and its timer then finds nothing to show.
      if (now.shown > i) now.shown--;
      if (now.pending >= i) now.pending = -1;
      return 0;
    }
    case TTM_UPDATETIPTEXTW: {
      auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
      auto& s = Data(h);
      int i = FindTool(s, ti);
      if (i < 0) return 0;
      SetText(s.tools[static_cast<std::size_t>(i)], ti->hinst, ti->lpszText);
      // The visible tip takes the new text at once, which for a callback tool means asking its
      // window again.
      if (s.shown == i) Data(h).shownText = Shown(h, ToolText(h, i));
      return 0;
    }
    case TTM_NEWTOOLRECTW: {
      auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
      auto& s = Data(h);
      int i = FindTool(s, ti);
      if (i >= 0) s.tools[static_cast<std::size_t>(i)].rect = ti->rect;
      return 0;
    }
    case TTM_GETTOOLINFOW: {
      auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
      auto& s = Data(h);
      // The size is checked first, as FillInfo relies on cbSize to know how much of the structure
      // it may write.
      int i = SizeOk(ti) ? FindTool(s, ti) : -1;
      if (i < 0) return FALSE;
      FillInfo(s.tools[static_cast<std::size_t>(i)], ti);
      return TRUE;
    }
    case TTM_SETTOOLINFOW: {
      auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
      auto& s = Data(h);
      int i = SizeOk(ti) ? FindTool(s, ti) : -1;
      if (i < 0) return 0;
      Tool& t = s.tools[static_cast<std::size_t>(i)];
      t.flags = ti->uFlags;
      t.rect = ti->rect;
      SetText(t, ti->hinst, ti->lpszText);
      if (ti->cbSize >= TTTOOLINFOW_V2_SIZE) t.param = ti->lParam;
      return 0;
    }
    case TTM_ENUMTOOLSW: {
      auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
      auto& s = Data(h);
      // wp is the position in the list, so a caller can count up from 0 until it gets FALSE.
      if (!SizeOk(ti) || wp >= s.tools.size()) return FALSE;
      FillInfo(s.tools[wp], ti);
      return TRUE;
    }
    case TTM_GETCURRENTTOOLW: {
      auto& s = Data(h);
      if (s.shown < 0) return FALSE;
      auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
      // Null is allowed here and just asks whether a tip is showing.
      if (ti && SizeOk(ti)) FillInfo(s.tools[static_cast<std::size_t>(s.shown)], ti);
      return TRUE;
    }
    case TTM_GETTEXTW: {
      auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
      auto& s = Data(h);
      int i = FindTool(s, ti);
      if (i < 0 || !ti->lpszText) return 0;
      // wp is the buffer's length in characters, with 0 meaning 80. The text is returned with its
      // ampersands and tabs, unlike what the tip displays.
      int cch = wp ? static_cast<int>(std::min<WPARAM>(wp, 0x7FFFFFFF)) : 80;
      CopyText(ToolText(h, i), ti->lpszText, cch);
      return 0;
    }
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(Data(h).tools.size());
    case TTM_ACTIVATE:
      Data(h).active = wp != 0;
      // Switching off hides a visible tip. Switching on shows nothing until the pointer next moves
      // over a tool.
      if (!wp) Pop(h);
      return 0;
    case TTM_POP: Pop(h); return 0;
    case TTM_UPDATE: {
      auto& s = Data(h);
      if (s.shown >= 0) Data(h).shownText = Shown(h, ToolText(h, s.shown));
      return 0;
    }
    case TTM_RELAYEVENT: {
      // The pointer resting on a tool shows its tip after the initial delay; leaving the tool or
      // pressing a button takes the tip away.
      auto* m = reinterpret_cast<const MSG*>(lp);
      if (!m) return 0;
      auto& s = Data(h);
      // Only a move can find a tool. A button, the wheel or a leave gives -1 and ends in the
      // hiding code below.
      int tool = m->message == WM_MOUSEMOVE ? ToolUnder(s, *m) : -1;
      if (tool >= 0 && s.active) {
        // The delay starts when the pointer enters a tool, and further moves over it don't restart
        // it. Going straight from one tool to another leaves the old tip up until the new delay
        // has passed.
        if (tool != s.shown && tool != s.pending) {
          s.pending = tool;
          SetTimer(h, kShowTimer, static_cast<UINT>(std::max(s.delays[TTDT_INITIAL], 0)), nullptr);
        }
        return 0;
      }
      // Both the waiting tip and the visible one are cancelled, so no tip appears after the
      // pointer has left.
      s.pending = -1;
      KillTimer(h, kShowTimer);
      Pop(h);
      return 0;
    }
    case WM_TIMER: {
      // Windows timers repeat until killed, but both of these should act once.
      KillTimer(h, static_cast<UINT_PTR>(wp));
      auto& s = Data(h);
      if (wp == kShowTimer && s.pending >= 0 && static_cast<std::size_t>(s.pending) < s.tools.size()) {
        const Tool& t = s.tools[static_cast<std::size_t>(s.pending)];
        HWND window = ToolWindow(t);
        // Window and id are copied because the hover below may change the list that t refers to.
        // pending is cleared first, so the tool isn't waiting any longer.
        UINT_PTR id = t.id;
        Data(h).pending = -1;
        // The hide timer starts only if a tip was really shown and its time is positive; otherwise
        // the tip stays until the pointer leaves or something pops it.
        if (TooltipUserHover(h, window, id) && Data(h).delays[TTDT_AUTOPOP] > 0)
          SetTimer(h, kPopTimer, static_cast<UINT>(Data(h).delays[TTDT_AUTOPOP]), nullptr);
      } else if (wp == kPopTimer) {
        Pop(h);
      }
      return 0;
    }
    case WM_DESTROY: {
      auto& s = Data(h);
      std::vector<HWND> windows;
      // A window may appear here several times. The first StopRelay detaches it, and the later
      // ones find nothing that points to this tooltip.
      for (const Tool& t : s.tools) windows.push_back(ToolWindow(t));
      for (HWND w : windows) StopRelay(h, w);
      return 0;
    }
    case TTM_SETTIPBKCOLOR: Data(h).bk = static_cast<COLORREF>(wp); return 0;
    case TTM_GETTIPBKCOLOR: return Data(h).bk;
    case TTM_SETTIPTEXTCOLOR: Data(h).textColor = static_cast<COLORREF>(wp); return 0;
    case TTM_GETTIPTEXTCOLOR: return Data(h).textColor;
    case TTM_SETMAXTIPWIDTH: {
      auto& s = Data(h);
      int old = s.maxWidth;
      s.maxWidth = static_cast<int>(lp);
      return old;
    }
    case TTM_GETMAXTIPWIDTH: return Data(h).maxWidth;
    case TTM_SETDELAYTIME: {
      auto& s = Data(h);
      // Read as a signed 16-bit value, so that a negative time can ask for the defaults.
      int ms = static_cast<SHORT>(LOWORD(lp));
      if (wp == TTDT_AUTOMATIC) {
        int initial = ms < 0 ? 500 : ms;
        // The other two times follow from the initial one: 400 ms gives 80 for reshowing and 4000
        // for staying up. A negative value gives 500, 100 and 5000.
        s.delays[TTDT_INITIAL] = initial;
        s.delays[TTDT_RESHOW] = initial / 5;
        s.delays[TTDT_AUTOPOP] = initial * 10;
      } else if (wp <= TTDT_INITIAL) {
        // Indexed by the TTDT_ constants. Entry 0 belongs to TTDT_AUTOMATIC, which the branch
        // above handles, so it is not read.
        static const int defaults[4] = {500, 100, 5000, 500};
        s.delays[wp] = ms < 0 ? defaults[wp] : ms;
      }
      return 0;
    }
    case TTM_GETDELAYTIME: return wp <= TTDT_INITIAL ? Data(h).delays[wp] : 0;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

// Shows the tip of a tool at once, without the initial delay, and returns the text shown. It
// returns nothing if the tool is unknown, the tooltip is inactive, the tool's window is not in the
// active one, or the text is empty.
std::optional<std::u16string> TooltipUserHover(HWND h, HWND toolWindow, UINT_PTR id) {
  auto& s = Data(h);
  int index = -1;
  for (std::size_t i = 0; i < s.tools.size(); ++i) {
    const Tool& t = s.tools[i];
    bool isWindowTool = t.flags & TTF_IDISHWND;
    if (isWindowTool ? reinterpret_cast<HWND>(t.id) == toolWindow : (t.hwnd == toolWindow && t.id == id)) {
      index = static_cast<int>(i);
      break;
    }
  }
  if (index < 0 || !s.active) return std::nullopt;
  HWND owner = s.tools[static_cast<std::size_t>(index)].hwnd;
  // Only the active window's tools show tips, unless the tooltip always shows them.
  if (!(StyleOf(h) & TTS_ALWAYSTIP) && owner && GetAncestor(owner, GA_ROOT) != GetActiveWindow()) return std::nullopt;
  // Another tool's tip is hidden first, so its window gets TTN_POP before the new one is asked for
  // text or gets TTN_SHOW.
  if (s.shown != index) Pop(h);
  std::u16string text = Shown(h, ToolText(h, index));
  auto& now = Data(h);
  // Asking for the text may have removed tools, so the index is checked against the current list.
  if (text.empty() || static_cast<std::size_t>(index) >= now.tools.size()) return std::nullopt;
  // Hovering again over the tool already shown only renews the text and repaints; there is no
  // second TTN_SHOW and the window stays where it is.
  bool fresh = now.shown != index;
  now.shown = index;
  now.shownText = text;
  if (fresh) {
    const Tool& t = now.tools[static_cast<std::size_t>(index)];
    NotifyTool(h, t, TTN_SHOW);
    // The tip sits below the tool, as wide as its text (within the maximum width).
    RECT r{};
    // A window's rectangle is already in screen coordinates. An area tool's is relative to its
    // window and is converted as two points, its corners.
    if (t.flags & TTF_IDISHWND) GetWindowRect(reinterpret_cast<HWND>(t.id), &r);
    else if (t.hwnd) {
      r = t.rect;
      MapWindowPoints(t.hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    }
    // A text of 60 pixels gives a width of 68, or 50 if the maximum is 50. The tip is always 18
    // high and 2 pixels below the tool.
    int width = TextWidth(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), text) + 8;
    if (now.maxWidth > 0) width = std::min(width, now.maxWidth);
    SetWindowPos(h, nullptr, r.left, r.bottom + 2, width, 18, SWP_NOZORDER | SWP_NOACTIVATE);
    // Shown without activation, so the keyboard focus stays where the user is working.
    ShowWindow(h, SW_SHOWNOACTIVATE);
  }
  InvalidateRect(h, nullptr, TRUE);
  return Data(h).shownText;
}

}  // namespace plat::user

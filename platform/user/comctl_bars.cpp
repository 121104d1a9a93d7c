// Trackbars (a position the user moves with keys and mouse, reported to the parent as
// WM_HSCROLL or WM_VSCROLL with the TB_* codes) and progress bars (a position in a range).
#include <algorithm>

#include "platform/user/comctl_internal.h"

namespace plat::user {

namespace {

TrackbarState& Track(HWND h) { return CommonData<TrackbarState>(h); }
ProgressState& Progress(HWND h) { return CommonData<ProgressState>(h); }

int ClampTrack(const TrackbarState& s, long long v) {
  return static_cast<int>(std::clamp<long long>(v, s.min, std::max(s.min, s.max)));
}

void TrackScroll(HWND h, WORD code, int pos) {
  HWND parent = ParentOf(h);
  if (!parent) return;
  UINT msg = (StyleOf(h) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  WORD carried = (code == TB_THUMBPOSITION || code == TB_THUMBTRACK) ? static_cast<WORD>(pos) : 0;
  SendMessageW(parent, msg, MAKEWPARAM(code, carried), reinterpret_cast<LPARAM>(h));
}

// A move by one of the codes the keys and the channel give; the parent hears of it after the
// position changed.
void TrackMove(HWND h, int code) {
  auto& s = Track(h);
  long long pos = s.pos;
  switch (code) {
    case TB_LINEUP: pos -= s.line; break;
    case TB_LINEDOWN: pos += s.line; break;
    case TB_PAGEUP: pos -= s.page; break;
    case TB_PAGEDOWN: pos += s.page; break;
    case TB_TOP: pos = s.min; break;
    case TB_BOTTOM: pos = s.max; break;
    default: return;
  }
  int next = ClampTrack(s, pos);
  if (next != s.pos) {
    s.pos = next;
    InvalidateRect(h, nullptr, FALSE);
  }
  TrackScroll(h, static_cast<WORD>(code), s.pos);
}

int KeyCode(WPARAM key) {
  switch (key) {
    case VK_LEFT:
    case VK_UP: return TB_LINEUP;
    case VK_RIGHT:
    case VK_DOWN: return TB_LINEDOWN;
    case VK_PRIOR: return TB_PAGEUP;
    case VK_NEXT: return TB_PAGEDOWN;
    case VK_HOME: return TB_TOP;
    case VK_END: return TB_BOTTOM;
    default: return -1;
  }
}

WPARAM CodeKey(int code) {
  switch (code) {
    case TB_LINEUP: return VK_LEFT;
    case TB_LINEDOWN: return VK_RIGHT;
    case TB_PAGEUP: return VK_PRIOR;
    case TB_PAGEDOWN: return VK_NEXT;
    case TB_TOP: return VK_HOME;
    case TB_BOTTOM: return VK_END;
    default: return 0;
  }
}

// The thumb moves along a channel inset by kChannelInset at both ends of the long side.
constexpr int kChannelInset = 8;
constexpr int kThumbHalf = 5;

bool Vertical(HWND h) { return (StyleOf(h) & TBS_VERT) != 0; }

int Length(HWND h) {
  RECT c{};
  GetClientRect(h, &c);
  return Vertical(h) ? c.bottom - c.top : c.right - c.left;
}

int Along(HWND h, LPARAM lp) { return Vertical(h) ? static_cast<SHORT>(HIWORD(lp)) : static_cast<SHORT>(LOWORD(lp)); }

// Where on the long side a position lies, and the position at a point of it.
int CoordOf(HWND h, const TrackbarState& s, int pos) {
  int span = std::max(1, Length(h) - 2 * kChannelInset);
  if (s.max <= s.min) return kChannelInset;
  return kChannelInset + static_cast<int>((static_cast<long long>(pos - s.min) * span + (s.max - s.min) / 2) / (s.max - s.min));
}
int PosAt(HWND h, const TrackbarState& s, int coord) {
  int span = std::max(1, Length(h) - 2 * kChannelInset);
  long long v = s.min + ((static_cast<long long>(coord - kChannelInset) * (s.max - s.min)) + span / 2) / span;
  return ClampTrack(s, v);
}

LPARAM PointAt(HWND h, int coord) {
  RECT c{};
  GetClientRect(h, &c);
  return Vertical(h) ? MAKELPARAM((c.right - c.left) / 2, coord) : MAKELPARAM(coord, (c.bottom - c.top) / 2);
}

int AutoTicks(const TrackbarState& s) {
  if (s.ticFreq <= 0 || s.max <= s.min) return 0;
  return (s.max - s.min - 1) / s.ticFreq;
}

}  // namespace

LRESULT CALLBACK TrackbarProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: Track(h); return DefWindowProcW(h, msg, wp, lp);
    case WM_PAINT: PaintTrackbar(h, CoordOf(h, Track(h), Track(h).pos), kChannelInset); return 0;
    case WM_SETFOCUS:
    case WM_ENABLE: InvalidateRect(h, nullptr, FALSE); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
      // On the thumb the drag begins; elsewhere in the channel the thumb moves by a page.
      SetFocus(h);
      auto& s = Track(h);
      int at = Along(h, lp), thumb = CoordOf(h, s, s.pos);
      if (at >= thumb - kThumbHalf && at <= thumb + kThumbHalf) {
        s.dragging = true;
        return 0;
      }
      TrackMove(h, at < thumb ? TB_PAGEUP : TB_PAGEDOWN);
      return 0;
    }
    case WM_MOUSEMOVE: {
      auto& s = Track(h);
      if (!s.dragging || !(wp & 0x0001)) return 0;
      int next = PosAt(h, s, Along(h, lp));
      if (next == s.pos) return 0;
      s.pos = next;
      InvalidateRect(h, nullptr, FALSE);
      TrackScroll(h, TB_THUMBTRACK, s.pos);
      return 0;
    }
    case WM_LBUTTONUP: {
      auto& s = Track(h);
      if (s.dragging) {
        s.dragging = false;
        TrackScroll(h, TB_THUMBPOSITION, s.pos);
      }
      TrackScroll(h, TB_ENDTRACK, Track(h).pos);
      return 0;
    }
    case WM_KILLFOCUS: Track(h).dragging = false; return 0;
    case WM_KEYDOWN: {
      int code = KeyCode(wp);
      if (code >= 0 && IsWindowEnabled(h)) TrackMove(h, code);
      return 0;
    }
    case WM_KEYUP:
      if (KeyCode(wp) >= 0) TrackScroll(h, TB_ENDTRACK, Track(h).pos);
      return 0;
    case TBM_GETPOS: return Track(h).pos;
    case TBM_GETRANGEMIN: return Track(h).min;
    case TBM_GETRANGEMAX: return Track(h).max;
    case TBM_SETPOS: {
      auto& s = Track(h);
      s.pos = ClampTrack(s, static_cast<LONG>(lp));
      if (wp) InvalidateRect(h, nullptr, FALSE);
      return 0;
    }
    case TBM_SETRANGE:
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX: {
      auto& s = Track(h);
      if (msg == TBM_SETRANGE) {
        s.min = static_cast<SHORT>(LOWORD(lp));
        s.max = static_cast<SHORT>(HIWORD(lp));
      } else if (msg == TBM_SETRANGEMIN) {
        s.min = static_cast<LONG>(lp);
      } else {
        s.max = static_cast<LONG>(lp);
      }
      // The page size follows the range (a fifth of it) until it is set.
      if (!s.pageSet) s.page = std::max(1, (s.max - s.min) / 5);
      s.pos = ClampTrack(s, s.pos);
      if (wp) InvalidateRect(h, nullptr, FALSE);
      return 0;
    }
    case TBM_SETPAGESIZE: {
      auto& s = Track(h);
      int old = s.page;
      s.page = static_cast<LONG>(lp);
      s.pageSet = true;
      return old;
    }
    case TBM_GETPAGESIZE: return Track(h).page;
    case TBM_SETLINESIZE: {
      auto& s = Track(h);
      int old = s.line;
      s.line = static_cast<LONG>(lp);
      return old;
    }
    case TBM_GETLINESIZE: return Track(h).line;
    case TBM_SETTICFREQ: Track(h).ticFreq = static_cast<int>(wp); return 0;
    case TBM_SETTIC: {
      auto& s = Track(h);
      int v = static_cast<LONG>(lp);
      if (v < s.min || v > s.max) return FALSE;
      s.tics.insert(std::upper_bound(s.tics.begin(), s.tics.end(), v), v);
      return TRUE;
    }
    case TBM_GETTIC: {
      auto& s = Track(h);
      return wp < s.tics.size() ? s.tics[wp] : -1;
    }
    case TBM_CLEARTICS: Track(h).tics.clear(); return 0;
    case TBM_GETNUMTICS: {
      auto& s = Track(h);
      if (StyleOf(h) & TBS_NOTICKS) return 0;
      return 2 + static_cast<LRESULT>(s.tics.size()) + ((StyleOf(h) & TBS_AUTOTICKS) ? AutoTicks(s) : 0);
    }
    case TBM_SETSEL: {
      auto& s = Track(h);
      s.selStart = static_cast<SHORT>(LOWORD(lp));
      s.selEnd = static_cast<SHORT>(HIWORD(lp));
      return 0;
    }
    case TBM_SETSELSTART: Track(h).selStart = static_cast<LONG>(lp); return 0;
    case TBM_SETSELEND: Track(h).selEnd = static_cast<LONG>(lp); return 0;
    case TBM_GETSELSTART: return Track(h).selStart;
    case TBM_GETSELEND: return Track(h).selEnd;
    case TBM_CLEARSEL: Track(h).selStart = Track(h).selEnd = 0; return 0;
    case TBM_SETBUDDY: {
      auto& s = Track(h);
      HWND& slot = s.buddies[wp ? 0 : 1];
      HWND old = slot;
      slot = reinterpret_cast<HWND>(lp);
      return reinterpret_cast<LRESULT>(old);
    }
    case TBM_GETBUDDY: return reinterpret_cast<LRESULT>(Track(h).buddies[wp ? 0 : 1]);
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

bool TrackbarUserMove(HWND h, int code, int position) {
  if (!IsWindowEnabled(h)) return false;
  if (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) {
    // The thumb dragged to a position and let go: tracking reports, the final position, the end.
    // The mouse does it where the channel has a point for the position.
    auto& s = Track(h);
    int target = ClampTrack(s, position);
    int from = CoordOf(h, s, s.pos), to = CoordOf(h, s, target);
    if (Length(h) > 2 * kChannelInset && PosAt(h, s, to) == target && target != s.pos) {
      PointerTo(h, PointAt(h, from));
      SendMessageW(h, WM_LBUTTONDOWN, 0x0001, PointAt(h, from));
      PointerTo(h, PointAt(h, to));
      SendMessageW(h, WM_MOUSEMOVE, 0x0001, PointAt(h, to));
      SendMessageW(h, WM_LBUTTONUP, 0, PointAt(h, to));
      return true;
    }
    SetFocus(h);
    s.pos = target;
    InvalidateRect(h, nullptr, FALSE);
    TrackScroll(h, TB_THUMBTRACK, s.pos);
    TrackScroll(h, TB_THUMBPOSITION, Track(h).pos);
    TrackScroll(h, TB_ENDTRACK, Track(h).pos);
    return true;
  }
  WPARAM key = CodeKey(code);
  if (!key) return false;
  SetFocus(h);
  SendMessageW(h, WM_KEYDOWN, key, 1);
  SendMessageW(h, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
  return true;
}

// ---- Progress bars ----

namespace {

int ClampProgress(const ProgressState& s, long long v) {
  return static_cast<int>(std::clamp<long long>(v, s.low, std::max(s.low, s.high)));
}

LRESULT OldRange(const ProgressState& s) { return MAKELRESULT(static_cast<WORD>(s.low), static_cast<WORD>(s.high)); }

}  // namespace

LRESULT CALLBACK ProgressProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: Progress(h); return DefWindowProcW(h, msg, wp, lp);
    case WM_PAINT: PaintProgress(h); return 0;
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
      auto& s = Progress(h);
      LRESULT old = OldRange(s);
      if (msg == PBM_SETRANGE) {
        s.low = static_cast<SHORT>(LOWORD(lp));
        s.high = static_cast<SHORT>(HIWORD(lp));
      } else {
        s.low = static_cast<int>(wp);
        s.high = static_cast<int>(lp);
      }
      s.pos = ClampProgress(s, s.pos);
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case PBM_GETRANGE: {
      auto& s = Progress(h);
      if (lp) *reinterpret_cast<PBRANGE*>(lp) = PBRANGE{s.low, s.high};
      return wp ? s.low : s.high;
    }
    case PBM_SETPOS:
    case PBM_DELTAPOS: {
      auto& s = Progress(h);
      int old = s.pos;
      long long next = msg == PBM_SETPOS ? static_cast<int>(wp) : static_cast<long long>(s.pos) + static_cast<int>(wp);
      s.pos = ClampProgress(s, next);
      if (s.pos != old) InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case PBM_GETPOS: return Progress(h).pos;
    case PBM_SETSTEP: {
      auto& s = Progress(h);
      int old = s.step;
      s.step = static_cast<int>(wp);
      return old;
    }
    case PBM_GETSTEP: return Progress(h).step;
    case PBM_STEPIT: {
      // Past the end the bar starts again from the beginning.
      auto& s = Progress(h);
      int old = s.pos;
      long long next = static_cast<long long>(s.pos) + s.step;
      long long range = static_cast<long long>(s.high) - s.low;
      if (range > 0) {
        if (next > s.high) next = s.low + (next - s.high) % range;
        else if (next < s.low) next = s.high - (s.low - next) % range;
      }
      s.pos = ClampProgress(s, next);
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case PBM_SETBARCOLOR: {
      auto& s = Progress(h);
      COLORREF old = s.bar;
      s.bar = static_cast<COLORREF>(lp);
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case PBM_GETBARCOLOR: return Progress(h).bar;
    case PBM_SETBKCOLOR: {
      auto& s = Progress(h);
      COLORREF old = s.bk;
      s.bk = static_cast<COLORREF>(lp);
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case PBM_GETBKCOLOR: return Progress(h).bk;
    case PBM_SETMARQUEE:
      if (!(StyleOf(h) & PBS_MARQUEE)) return FALSE;
      Progress(h).marquee = wp != 0;
      return TRUE;
    case PBM_SETSTATE: {
      if (wp < PBST_NORMAL || wp > PBST_PAUSED) return 0;
      auto& s = Progress(h);
      int old = s.state;
      s.state = static_cast<int>(wp);
      return old;
    }
    case PBM_GETSTATE: return Progress(h).state;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace plat::user

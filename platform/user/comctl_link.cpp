// The link control: text whose <a> elements are links. The window text keeps the markup; the
// control shows the text without it, and a click or Enter on a link tells the parent (NM_CLICK,
// NM_RETURN) with the link's index, id and address.
#include <algorithm>
#include <memory>

#include "platform/user/comctl_internal.h"
#include "plat/text.h"

namespace plat::user {

namespace {

// The height stays 13 pixels whatever the font. Hit testing accepts y from 0 to 12, and the ideal
// height and simulated clicks use the same number, so they stay in step.
constexpr int kLineHeight = 13;

LinkState& Data(HWND h) { return CommonData<LinkState>(h); }

// The caller must pass at <= text.size(): the subtraction is unsigned and would wrap to a huge
// length.
bool StartsNoCase(std::u16string_view text, std::size_t at, std::u16string_view word) {
  return text.size() - at >= word.size() && plat::CompareOrdinal(text.substr(at, word.size()), word, true) == 0;
}

// Reads name="value" pairs (quotes single, double or none) up to the closing '>'; false when the
// tag has no end.
bool ReadAttributes(std::u16string_view m, std::size_t& i, std::u16string& href, std::u16string& id) {
  // On success i stands just past the '>'. For ` href="a b" id=x>` this yields the address `a b`
  // and the id `x`; inside quotes, blanks and '>' belong to the value.
  while (i < m.size()) {
    while (i < m.size() && (m[i] == u' ' || m[i] == u'\t' || m[i] == u'\r' || m[i] == u'\n')) ++i;
    if (i >= m.size()) return false;
    if (m[i] == u'>') {
      ++i;
      return true;
    }
    std::size_t nameStart = i;
    while (i < m.size() && m[i] != u'=' && m[i] != u'>' && m[i] != u' ') ++i;
    std::u16string name(m.substr(nameStart, i - nameStart));
    std::u16string value;
    if (i < m.size() && m[i] == u'=') {
      ++i;
      if (i < m.size() && (m[i] == u'"' || m[i] == u'\'')) {
        char16_t q = m[i++];
        std::size_t end = m.find(q, i);
        // A quote that is not closed fails the whole tag, and ParseLinkMarkup then shows its text
        // as it stands.
        if (end == std::u16string_view::npos) return false;
        value = m.substr(i, end - i);
        i = end + 1;
      } else {
        std::size_t start = i;
        while (i < m.size() && m[i] != u' ' && m[i] != u'>') ++i;
        value = m.substr(start, i - start);
      }
    }
    // Other names are read past and dropped. A repeated name overwrites the value read before it.
    if (plat::CompareOrdinal(name, u"href", true) == 0) href = value;
    else if (plat::CompareOrdinal(name, u"id", true) == 0) id = value;
  }
  return false;
}

HFONT FontOf(HWND h) { return reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)); }

// The link under a point of the one line of text; -1 when none.
int LinkAt(HWND h, POINT p) {
  auto& s = Data(h);
  if (p.y < 0 || p.y >= kLineHeight) return -1;
  HFONT font = FontOf(h);
  for (std::size_t i = 0; i < s.links.size(); ++i) {
    const Link& l = s.links[i];
    // Both edges are measured through the shown text from its start, and the right edge is
    // exclusive, so links that touch do not both claim a pixel.
    int x0 = TextWidth(font, std::u16string_view(s.shown).substr(0, l.start));
    int x1 = x0 + TextWidth(font, std::u16string_view(s.shown).substr(l.start, l.length));
    if (p.x >= x0 && p.x < x1) return static_cast<int>(i);
  }
  return -1;
}

// This must run after DefWindowProcW has stored the new text, because it parses what TextOf
// returns. The links are built afresh, so states, ids and addresses set through LM_SETITEM are
// lost.
void Reparse(HWND h) {
  auto& s = Data(h);
  ParseLinkMarkup(TextOf(h), s.shown, s.links);
  s.focus = s.links.empty() ? -1 : 0;
  InvalidateRect(h, nullptr, TRUE);
}

void FillItem(const Link& l, int index, LITEM& item) {
  item.iLink = index;
  item.state = l.state;
  CopyText(l.id, item.szID, MAX_LINKID_TEXT);
  CopyText(l.url, item.szUrl, L_MAX_URL_LENGTH);
}

void NotifyLink(HWND h, UINT code, int index) {
  auto& s = Data(h);
  if (index < 0 || static_cast<std::size_t>(index) >= s.links.size()) return;
  // NMLINK carries the id and the address as inline arrays, several kilobytes in all, so it lives
  // on the heap rather than on the stack of nested window procedures.
  auto nm = std::make_unique<NMLINK>();
  *nm = NMLINK{};
  nm->item.mask = LIF_ITEMINDEX | LIF_STATE | LIF_ITEMID | LIF_URL;
  FillItem(s.links[static_cast<std::size_t>(index)], index, nm->item);
  // Nothing is read from the link after this call, so the parent may replace the window text while
  // it handles the notice.
  SendNotify(h, code, &nm->hdr);
}

}  // namespace

// `Go <a id="x">here</a>.` becomes the text `Go here.` with one link of start 3 and length 4.
// Offsets count characters of the shown text, not of the markup.
void ParseLinkMarkup(std::u16string_view m, std::u16string& shown, std::vector<Link>& links) {
  shown.clear();
  links.clear();
  std::size_t i = 0;
  std::optional<Link> open;
  while (i < m.size()) {
    // The character after `<a` must be '>' or a blank, which leaves a tag like `<abbr>` as plain
    // text. Links do not nest: a second `<a>` before the closing tag is shown as text.
    if (m[i] == u'<' && !open && StartsNoCase(m, i, u"<a") && i + 2 < m.size() &&
        (m[i + 2] == u'>' || m[i + 2] == u' ' || m[i + 2] == u'\t')) {
      std::size_t j = i + 2;
      Link l;
      // The attributes are read with a copy of the position. If the tag has no end, i has not
      // moved and the '<' falls through to be shown.
      if (ReadAttributes(m, j, l.url, l.id)) {
        l.start = shown.size();
        open = std::move(l);
        i = j;
        continue;
      }
    }
    if (m[i] == u'<' && open && StartsNoCase(m, i, u"</a>")) {
      open->length = shown.size() - open->start;
      links.push_back(std::move(*open));
      open.reset();
      i += 4;
      continue;
    }
    shown.push_back(m[i++]);
  }
  // A link left open runs to the end of the text.
  if (open) {
    open->length = shown.size() - open->start;
    links.push_back(std::move(*open));
  }
}

LRESULT CALLBACK LinkProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: {
      Data(h);
      LRESULT r = DefWindowProcW(h, msg, wp, lp);
      // The text passed at creation is stored by DefWindowProcW, so the markup can be parsed only
      // after it.
      Reparse(h);
      return r;
    }
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(h, msg, wp, lp);
      Reparse(h);
      return r;
    }
    case WM_SETFONT:
      Data(h).font = reinterpret_cast<HFONT>(wp);
      if (lp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_PAINT: PaintLink(h, Data(h).font); return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(Data(h).font);
    case WM_GETDLGCODE: {
      if (Data(h).links.empty()) return DLGC_STATIC;
      // Enter on a focused link is the link's, not the default button's.
      auto* m = reinterpret_cast<const MSG*>(lp);
      // The dialog manager passes the pending message in lp, which is null for a general query.
      // DLGC_WANTMESSAGE claims just this Enter key.
      if (m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN && !(StyleOf(h) & LWS_IGNORERETURN))
        return DLGC_WANTCHARS | DLGC_WANTMESSAGE;
      return DLGC_WANTCHARS;
    }
    case WM_LBUTTONDOWN: {
      // The halves are signed 16-bit numbers: 0xFFFF means -1, a point left of or above the client
      // area.
      int i = LinkAt(h, POINT{static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp))});
      auto& s = Data(h);
      s.pressed = i;
      if (i >= 0) {
        // SetFocus runs WM_SETFOCUS before it returns, and that marks the previously focused link.
        // The loop must come after it to move the mark to the clicked one.
        SetFocus(h);
        for (std::size_t k = 0; k < s.links.size(); ++k)
          s.links[k].state = (s.links[k].state & ~LIS_FOCUSED) | (static_cast<int>(k) == i ? LIS_FOCUSED : 0);
        s.focus = i;
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      auto& s = Data(h);
      int i = LinkAt(h, POINT{static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp))});
      int pressed = s.pressed;
      s.pressed = -1;
      // A click counts when button down and button up hit the same enabled link; releasing
      // elsewhere cancels it.
      if (i >= 0 && i == pressed && (s.links[static_cast<std::size_t>(i)].state & LIS_ENABLED)) NotifyLink(h, NM_CLICK, i);
      return 0;
    }
    case WM_KEYDOWN: {
      auto& s = Data(h);
      if (wp == VK_RETURN && !(StyleOf(h) & LWS_IGNORERETURN) && s.focus >= 0) NotifyLink(h, NM_RETURN, s.focus);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      // The focused link shows it while the control has the focus.
      auto& s = Data(h);
      if (s.focus < 0 && !s.links.empty()) s.focus = 0;
      for (std::size_t k = 0; k < s.links.size(); ++k) {
        bool on = msg == WM_SETFOCUS && static_cast<int>(k) == s.focus;
        s.links[k].state = (s.links[k].state & ~LIS_FOCUSED) | (on ? LIS_FOCUSED : 0);
      }
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case LM_GETITEM:
    case LM_SETITEM: {
      auto* item = reinterpret_cast<LITEM*>(lp);
      auto& s = Data(h);
      if (!item || !(item->mask & LIF_ITEMINDEX) || item->iLink < 0 ||
          static_cast<std::size_t>(item->iLink) >= s.links.size())
        return FALSE;
      Link& l = s.links[static_cast<std::size_t>(item->iLink)];
      if (msg == LM_GETITEM) {
        if (item->mask & LIF_STATE) item->state = l.state & item->stateMask;
        if (item->mask & LIF_ITEMID) CopyText(l.id, item->szID, MAX_LINKID_TEXT);
        if (item->mask & LIF_URL) CopyText(l.url, item->szUrl, L_MAX_URL_LENGTH);
        return TRUE;
      }
      // Only bits named in stateMask change: LIS_ENABLED in the mask with a state of 0 disables
      // the link and leaves its focus bit alone.
      if (item->mask & LIF_STATE) l.state = (l.state & ~item->stateMask) | (item->state & item->stateMask);
      InvalidateRect(h, nullptr, TRUE);
      // The id and address are fixed arrays that may be full without a terminator, so the search
      // for the end stops at the array's size.
      auto bounded = [](const WCHAR* text, std::size_t max) {
        return std::u16string(text, std::find(text, text + max, u'\0'));
      };
      if (item->mask & LIF_ITEMID) l.id = bounded(item->szID, MAX_LINKID_TEXT);
      if (item->mask & LIF_URL) l.url = bounded(item->szUrl, L_MAX_URL_LENGTH);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LM_HITTEST: {
      auto* info = reinterpret_cast<LHITTESTINFO*>(lp);
      if (!info) return FALSE;
      int i = LinkAt(h, info->pt);
      if (i < 0) return FALSE;
      info->item.mask = LIF_ITEMINDEX | LIF_STATE | LIF_ITEMID | LIF_URL;
      FillItem(Data(h).links[static_cast<std::size_t>(i)], i, info->item);
      return TRUE;
    }
    case LM_GETIDEALHEIGHT: {
      if (lp) {
        auto* size = reinterpret_cast<SIZE*>(lp);
        size->cx = TextWidth(FontOf(h), Data(h).shown);
        size->cy = kLineHeight;
      }
      // The text is one line that does not wrap, so the height is the same for whatever width the
      // caller offers.
      return kLineHeight;
    }
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

bool LinkUserClick(HWND h, int index) {
  auto& s = Data(h);
  if (index < 0 || static_cast<std::size_t>(index) >= s.links.size()) return false;
  const Link& l = s.links[static_cast<std::size_t>(index)];
  HFONT font = FontOf(h);
  int x0 = TextWidth(font, std::u16string_view(s.shown).substr(0, l.start));
  int w = TextWidth(font, std::u16string_view(s.shown).substr(l.start, l.length));
  // An empty link such as `<a></a>` has no width and so no point to click.
  if (w <= 0) return false;
  // The middle of the link is used: one starting at 20 and 30 wide is clicked at x 35, y 6.
  LPARAM at = MAKELPARAM(x0 + w / 2, kLineHeight / 2);
  PointerTo(h, at);
  SendMessageW(h, WM_LBUTTONDOWN, 0x0001, at);
  SendMessageW(h, WM_LBUTTONUP, 0, at);
  // True means that the click was sent. A disabled link also gets here, though its parent hears
  // nothing.
  return true;
}

}  // namespace plat::user

// How the standard controls look: a plain, fixed look (frames, 3-D edges, check marks, text in
// the control's font), the colours their parents choose with WM_CTLCOLOR*, and WM_DRAWITEM for
// the owner-drawn ones.
#include <algorithm>

#include "platform/user/controls.h"
#include "platform/user/paint.h"

namespace plat::user {

namespace {

// BeginPaint to EndPaint, with the control's font selected.
class Painting {
 public:
  // The client rectangle is read even when BeginPaint gives no DC; callers must test dc() for null
  // before they draw.
  explicit Painting(HWND h) : h_(h) {
    dc_ = BeginPaint(h, &ps_);
    GetClientRect(h, &rc_);
    if (dc_) oldFont_ = SelectObject(dc_, ControlFont(h));
  }
  // Runs on every return path of the painters. The old font goes back in before EndPaint ends the
  // DC's use; without a DC there is nothing to undo.
  ~Painting() {
    if (!dc_) return;
    SelectObject(dc_, oldFont_);
    EndPaint(h_, &ps_);
  }
  // A copy would restore the font and call EndPaint a second time for the same paint.
  Painting(const Painting&) = delete;
  Painting& operator=(const Painting&) = delete;
  HDC dc() const { return dc_; }
  const RECT& rc() const { return rc_; }

 private:
  HWND h_;
  PAINTSTRUCT ps_{};
  HDC dc_ = nullptr;
  RECT rc_{};
  HGDIOBJ oldFont_ = nullptr;
};

// Reads the control's own style bit only; a disabled ancestor does not make its children look
// grey.
bool Enabled(HWND h) { return !(StyleOf(h) & WS_DISABLED); }
bool Focused(HWND h) { return GetFocus() == h; }

// Drops the single ampersands that mark access keys and turns each pair into one: "Save && E&xit"
// becomes "Save & Exit", and a lone one at the end vanishes.
std::u16string WithoutPrefix(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') out.push_back(u'&'), ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// Text in the DC's colours (as the parent's WM_CTLCOLOR* left them), grey when disabled.
void Label(HDC dc, std::u16string_view text, RECT r, UINT format, bool enabled) {
  COLORREF old = 0;
  // Grey replaces the current text colour for this one draw and is taken back afterwards, so the
  // colour the parent or a highlighted row set is still there for the next text.
  if (!enabled) old = SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r, format);
  if (!enabled) SetTextColor(dc, old);
}

// A null brush or an empty rectangle draws nothing, so callers can pass ControlColor's answer and
// computed rectangles straight in.
void Fill(HDC dc, RECT r, HBRUSH b) {
  if (b && r.left < r.right && r.top < r.bottom) FillRect(dc, &r, b);
}

void DrawBitmapAt(HDC dc, HBITMAP bm, int x, int y) {
  BITMAP info{};
  if (!bm || !GetObjectW(bm, sizeof info, &info)) return;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bm);
  // GDI lets a bitmap be selected into one DC at a time. If it is in use elsewhere SelectObject
  // gives null and the picture is skipped; otherwise it is selected out again before the memory DC
  // goes.
  if (old) {
    BitBlt(dc, x, y, info.bmWidth, info.bmHeight, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
  }
  DeleteDC(mem);
}

}  // namespace

SIZE ImageSizeOf(HANDLE image, UINT type) {
  if (type == IMAGE_BITMAP) {
    BITMAP info{};
    if (GetObjectW(image, sizeof info, &info)) return SIZE{info.bmWidth, info.bmHeight};
    return SIZE{0, 0};
  }
  ICONINFO ii{};
  SIZE s{0, 0};
  if (GetIconInfo(static_cast<HICON>(image), &ii)) {
    BITMAP info{};
    // An icon without a colour bitmap keeps its two masks stacked in one bitmap, so only half the
    // height counts: a 32 by 64 mask means a 32 by 32 icon.
    if (GetObjectW(ii.hbmMask, sizeof info, &info)) s = SIZE{info.bmWidth, ii.hbmColor ? info.bmHeight : info.bmHeight / 2};
    // GetIconInfo hands out new bitmaps that belong to the caller; left alone they would leak on
    // each call.
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
  }
  return s;
}

namespace {

void DrawImage(HDC dc, HANDLE image, UINT type, RECT r, bool center) {
  if (!image) return;
  SIZE s = ImageSizeOf(image, type);
  int x = r.left, y = r.top;
  if (center) {
    // Images keep their own size. A 16-pixel image in an area from 10 to 50 starts at 10 + (40 -
    // 16) / 2 = 22; one larger than the area starts before its left or top edge.
    x = r.left + (r.right - r.left - s.cx) / 2;
    y = r.top + (r.bottom - r.top - s.cy) / 2;
  }
  if (type == IMAGE_BITMAP) DrawBitmapAt(dc, static_cast<HBITMAP>(image), x, y);
  else DrawIconTo(dc, x, y, static_cast<HICON>(image), s.cx, s.cy);
}

// Sent, not posted: d lives on the caller's stack and its DC is valid only until the caller
// returns, so the parent must be done drawing by then. A control without a parent stays undrawn.
void SendDrawItem(HWND h, DRAWITEMSTRUCT& d) {
  HWND parent = ParentOf(h);
  if (parent) SendMessageW(parent, WM_DRAWITEM, static_cast<WPARAM>(d.CtlID), reinterpret_cast<LPARAM>(&d));
}

UINT BaseState(HWND h) { return Enabled(h) ? 0 : ODS_DISABLED; }

// A 13-pixel check box or radio circle.
void CheckMark(HDC dc, RECT box, DWORD type, UINT check, bool pushed, bool enabled) {
  bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  HBRUSH face = GetSysColorBrush(pushed || !enabled ? COLOR_BTNFACE : COLOR_WINDOW);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, face);
  if (radio) {
    Ellipse(dc, box.left, box.top, box.right, box.bottom);
    if (check & BST_CHECKED) {
      SelectObject(dc, GetStockObject(BLACK_BRUSH));
      // Four pixels off each side of the 13-pixel circle leave a dot 5 pixels across.
      Ellipse(dc, box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
    }
  } else {
    Rectangle(dc, box.left, box.top, box.right, box.bottom);
    // Any state but unchecked gets the tick; the indeterminate one differs only by its shadow
    // colour.
    if (check) {
      HPEN pen = CreatePen(PS_SOLID, 1, check == BST_INDETERMINATE ? GetSysColor(COLOR_BTNSHADOW) : RGB(0, 0, 0));
      HGDIOBJ prev = SelectObject(dc, pen);
      // Three rows of the tick, from the left arm down and up to the right.
      for (int dy = 0; dy < 3; ++dy) {
        // With the box at 0,0 the first row runs from (3,5) to (5,7) and up to (10,2), and the
        // next two lie one pixel lower each. LineTo leaves out its end point, so the tick stops at
        // x = 9.
        MoveToEx(dc, box.left + 3, box.top + 5 + dy, nullptr);
        LineTo(dc, box.left + 5, box.top + 7 + dy);
        LineTo(dc, box.left + 10, box.top + 2 + dy);
      }
      // A pen must not be deleted while a DC still holds it, so the previous one is selected
      // first.
      SelectObject(dc, prev);
      DeleteObject(pen);
    }
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

}  // namespace

void RedrawButtonState(HWND h) {
  if ((StyleOf(h) & BS_TYPEMASK) != BS_OWNERDRAW) {
    // UpdateWindow sends WM_PAINT before it returns, so the new look is on the surface when the
    // caller goes on.
    InvalidateRect(h, nullptr, TRUE);
    UpdateWindow(h);
    return;
  }
  // The owner hears at once that only the selection changed.
  HDC dc = GetDC(h);
  if (!dc) return;
  RECT rc;
  GetClientRect(h, &rc);
  // The state may be missing; the button then counts as not pushed.
  auto* s = ControlOf<ButtonState>(h);
  DRAWITEMSTRUCT d{ODT_BUTTON, static_cast<UINT>(IdOf(h)), 0, ODA_SELECT,
                   BaseState(h) | (s && s->pushed ? ODS_SELECTED : 0) | (Focused(h) ? ODS_FOCUS : 0), h, dc, rc, 0};
  SendDrawItem(h, d);
  ReleaseDC(h, dc);
}

void PaintButton(HWND h) {
  Painting p(h);
  HDC dc = p.dc();
  if (!dc) return;
  RECT rc = p.rc();
  DWORD style = StyleOf(h);
  DWORD type = style & BS_TYPEMASK;
  auto* s = ControlOf<ButtonState>(h);
  bool pushed = s && s->pushed;
  UINT check = s ? s->check : 0;
  bool enabled = Enabled(h), focused = Focused(h);
  UINT id = static_cast<UINT>(IdOf(h));
  // The owner gets the DC with no background filled and no WM_CTLCOLOR* asked; the whole rectangle
  // is its to draw.
  if (type == BS_OWNERDRAW) {
    DRAWITEMSTRUCT d{ODT_BUTTON, id, 0, ODA_DRAWENTIRE,
                     BaseState(h) | (pushed ? ODS_SELECTED : 0) | (focused ? ODS_FOCUS : 0), h, dc, rc, 0};
    SendDrawItem(h, d);
    return;
  }
  std::u16string text = WithoutPrefix(TextOf(h));
  bool checkable = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                   type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE;
  if (type == BS_GROUPBOX) {
    HBRUSH b = ControlColor(h, dc, WM_CTLCOLORSTATIC);
    Fill(dc, rc, b);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // The frame's top edge runs through the middle of the title: with a text height of 16 it lies
    // 8 pixels down.
    RECT frame{rc.left, rc.top + tm.tmHeight / 2, rc.right, rc.bottom};
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    if (!text.empty()) {
      SIZE ext{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &ext);
      // A strip for the title is wiped out of the edge drawn just before, so this must come after
      // DrawEdge. A title 50 wide in a box starting at 0 clears 8 to 62 and is drawn from 10, a
      // 2-pixel gap on either side.
      RECT t{rc.left + 8, rc.top, std::min<LONG>(rc.right - 8, rc.left + 8 + ext.cx + 4), rc.top + tm.tmHeight};
      Fill(dc, t, b);
      t.left += 2;
      Label(dc, text, t, DT_SINGLELINE | DT_LEFT, enabled);
    }
    return;
  }
  if (checkable && !(style & BS_PUSHLIKE)) {
    Fill(dc, rc, ControlColor(h, dc, WM_CTLCOLORSTATIC));
    bool leftText = (style & BS_LEFTTEXT) != 0;
    // Centres the 13-pixel box: in a control 20 high it spans 3 to 16.
    int top = rc.top + (rc.bottom - rc.top - 13) / 2;
    RECT box{leftText ? rc.right - 13 : rc.left, top, leftText ? rc.right : rc.left + 13, top + 13};
    CheckMark(dc, box, type, check, pushed, enabled);
    // The text takes what the box leaves, 4 pixels away from it, on whichever side BS_LEFTTEXT
    // puts it.
    RECT t{leftText ? rc.left : box.right + 4, rc.top, leftText ? box.left - 4 : rc.right, rc.bottom};
    UINT format = (style & BS_MULTILINE) ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER);
    Label(dc, text, t, format, enabled);
    if (focused && !text.empty()) {
      SIZE ext{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &ext);
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      int ty = rc.top + (rc.bottom - rc.top - tm.tmHeight) / 2;
      // Hugs the text instead of the whole control, measured as one line: text from x = 17 that is
      // 40 wide gets a rectangle from 16 to 58, cut at the text area's right end.
      RECT f{t.left - 1, ty - 1, std::min<LONG>(t.right, t.left + ext.cx + 1), ty + tm.tmHeight + 1};
      DrawFocusRect(dc, &f);
    }
    return;
  }
  // Push buttons (and push-like check boxes).
  Fill(dc, rc, ControlColor(h, dc, WM_CTLCOLORBTN));
  RECT face = rc;
  // The black default frame uses up the outermost pixel, so face shrinks by one and the edge,
  // content and focus rectangle all move in with it.
  if (type == BS_DEFPUSHBUTTON) {
    FrameRect(dc, &face, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&face, -1, -1);
  }
  Fill(dc, face, GetSysColorBrush(COLOR_BTNFACE));
  // A push-like check box stays down while it is checked, also when the mouse is not on it.
  bool down = pushed || (checkable && (check & BST_CHECKED));
  DrawEdge(dc, &face, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  RECT content = face;
  InflateRect(&content, -2, -2);
  // Moving the content one pixel right and down makes the button look pressed in.
  if (down) OffsetRect(&content, 1, 1);
  HANDLE image = s ? s->image : nullptr;
  // The style bit alone is not enough: until an image has been set the button shows its text.
  if ((style & (BS_BITMAP | BS_ICON)) && image) {
    DrawImage(dc, image, (style & BS_ICON) ? IMAGE_ICON : IMAGE_BITMAP, content, true);
  } else {
    // The text lies on the button face, not on the parent's brush, so its background must not be
    // painted.
    int bk = SetBkMode(dc, TRANSPARENT);
    UINT format = DT_CENTER | ((style & BS_MULTILINE) ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER));
    Label(dc, text, content, format, enabled);
    SetBkMode(dc, bk);
  }
  if (focused) {
    RECT f = face;
    InflateRect(&f, -3, -3);
    DrawFocusRect(dc, &f);
  }
}

void PaintStatic(HWND h) {
  Painting p(h);
  HDC dc = p.dc();
  if (!dc) return;
  RECT rc = p.rc();
  DWORD style = StyleOf(h);
  DWORD type = style & SS_TYPEMASK;
  bool enabled = Enabled(h);
  if (type == SS_OWNERDRAW) {
    DRAWITEMSTRUCT d{ODT_STATIC, static_cast<UINT>(IdOf(h)), 0, ODA_DRAWENTIRE, BaseState(h), h, dc, rc, 0};
    SendDrawItem(h, d);
    return;
  }
  HBRUSH b = ControlColor(h, dc, WM_CTLCOLORSTATIC);
  switch (type) {
    case SS_BLACKRECT: Fill(dc, rc, GetSysColorBrush(COLOR_3DDKSHADOW)); return;
    case SS_GRAYRECT: Fill(dc, rc, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITERECT: Fill(dc, rc, GetSysColorBrush(COLOR_BTNHIGHLIGHT)); return;
    case SS_BLACKFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_3DDKSHADOW)); return;
    case SS_GRAYFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITEFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNHIGHLIGHT)); return;
    case SS_ETCHEDHORZ: DrawEdge(dc, &rc, EDGE_ETCHED, BF_TOP); return;
    case SS_ETCHEDVERT: DrawEdge(dc, &rc, EDGE_ETCHED, BF_LEFT); return;
    case SS_ETCHEDFRAME: DrawEdge(dc, &rc, EDGE_ETCHED, BF_RECT); return;
    default: break;
  }
  Fill(dc, rc, b);
  if (type == SS_BITMAP || type == SS_ICON) {
    auto* s = ControlOf<StaticState>(h);
    if (s) DrawImage(dc, s->image, s->imageType, rc, (style & SS_CENTERIMAGE) != 0);
    return;
  }
  std::u16string text = TextOf(h);
  if (!(style & SS_NOPREFIX)) text = WithoutPrefix(text);
  UINT format = DT_WORDBREAK;
  if (type == SS_CENTER) format |= DT_CENTER;
  else if (type == SS_RIGHT) format |= DT_RIGHT;
  else if (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) format = DT_SINGLELINE;
  // For text SS_CENTERIMAGE means vertical centring, which DrawText does only for a single line;
  // word breaking therefore has to go.
  if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  // SS_WORDELLIPSIS has both bits of the ellipsis field set and serves as its mask here; only the
  // end-ellipsis value of that field adds dots.
  if ((style & SS_WORDELLIPSIS) == SS_ENDELLIPSIS) format |= DT_END_ELLIPSIS;
  Label(dc, text, rc, format, enabled);
}

void PaintEdit(HWND h) {
  Painting p(h);
  HDC dc = p.dc();
  if (!dc) return;
  RECT rc = p.rc();
  DWORD style = StyleOf(h);
  bool enabled = Enabled(h);
  // Read-only and disabled edits take the static colours, as on Windows.
  UINT msg = (style & ES_READONLY) || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
  Fill(dc, rc, ControlColor(h, dc, msg));
  std::u16string text = TextOf(h);
  auto* s = ControlOf<EditState>(h);
  // One mask character per real character, so the length still shows but the text never reaches
  // the DC.
  if (s && s->password) text.assign(text.size(), s->password);
  RECT t = rc;
  InflateRect(&t, -1, 0);
  UINT format = (style & ES_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
  if (style & ES_CENTER) format |= DT_CENTER;
  else if (style & ES_RIGHT) format |= DT_RIGHT;
  Label(dc, text, t, format, enabled);
}

namespace {

UINT ItemState(HWND h, const ListState& l, int i, bool multi) {
  // With multiple selection each item carries its own flag and cur is just the focused one;
  // otherwise cur is the selection itself.
  bool selected = multi ? l.items[static_cast<std::size_t>(i)].selected : l.cur == i;
  return BaseState(h) | (selected ? ODS_SELECTED : 0) | (Focused(h) && l.cur == i ? ODS_FOCUS : 0);
}

// The items of a list from its top item down, into rows that start at y.
void PaintItems(HWND h, HDC dc, const ListState& l, RECT area, bool ownerDrawn, bool multi, UINT ctlType) {
  LONG y = area.top;
  UINT id = static_cast<UINT>(IdOf(h));
  // Rows are drawn while they start inside the area, so the last may reach past it: rows 16 high
  // in an area of 40 start at 0, 16 and 32, and the third ends at 48.
  for (std::size_t i = static_cast<std::size_t>(std::max(l.top, 0)); i < l.items.size() && y < area.bottom; ++i) {
    const ListItem& it = l.items[i];
    RECT row{area.left, y, area.right, y + static_cast<LONG>(it.height)};
    UINT state = ItemState(h, l, static_cast<int>(i), multi);
    if (ownerDrawn) {
      DRAWITEMSTRUCT d{ctlType, id, static_cast<UINT>(i), ODA_DRAWENTIRE, state, h, dc, row, it.data};
      SendDrawItem(h, d);
    } else {
      COLORREF oldText = 0;
      int oldMode = 0;
      if (state & ODS_SELECTED) {
        Fill(dc, row, GetSysColorBrush(COLOR_HIGHLIGHT));
        oldText = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        oldMode = SetBkMode(dc, TRANSPARENT);
      }
      RECT t{row.left + 2, row.top, row.right, row.bottom};
      Label(dc, it.text, t, DT_SINGLELINE | DT_VCENTER, Enabled(h));
      // The parent's colours must be back before the next row, which may not be selected.
      if (state & ODS_SELECTED) {
        SetTextColor(dc, oldText);
        SetBkMode(dc, oldMode);
      }
      if (state & ODS_FOCUS) DrawFocusRect(dc, &row);
    }
    y = row.bottom;
  }
}

}  // namespace

void PaintListBox(HWND h) {
  Painting p(h);
  HDC dc = p.dc();
  if (!dc) return;
  RECT rc = p.rc();
  DWORD style = StyleOf(h);
  Fill(dc, rc, ControlColor(h, dc, WM_CTLCOLORLISTBOX));
  auto* l = ControlOf<ListState>(h);
  if (!l) return;
  bool owner = (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
  bool multi = (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
  if (owner && l->items.empty() && Focused(h)) {
    // An empty owner-drawn list with the focus shows only its focus rectangle.
    DRAWITEMSTRUCT d{ODT_LISTBOX, static_cast<UINT>(IdOf(h)), static_cast<UINT>(-1), ODA_FOCUS, ODS_FOCUS | BaseState(h), h,
                     dc, RECT{rc.left, rc.top, rc.right, rc.top + static_cast<LONG>(l->itemHeight)}, 0};
    SendDrawItem(h, d);
    return;
  }
  PaintItems(h, dc, *l, rc, owner, multi, ODT_LISTBOX);
}

void PaintComboBox(HWND h) {
  Painting p(h);
  HDC dc = p.dc();
  if (!dc) return;
  RECT rc = p.rc();
  DWORD style = StyleOf(h);
  DWORD kind = style & 3;
  auto* s = ControlOf<ComboState>(h);
  if (!s) return;
  bool enabled = Enabled(h), focused = Focused(h);
  // The 6 extra pixels are 3 above and 3 below the item, matching the inset of item below: a field
  // height of 16 gives a field of 22 with the item from 3 to 19. ComboVisibleHeight uses the same
  // sum, so change both together.
  LONG fieldBottom = std::min<LONG>(rc.bottom, static_cast<LONG>(s->list.fieldHeight) + 6);
  RECT field{rc.left, rc.top, rc.right, fieldBottom};
  UINT msg = kind == CBS_DROPDOWNLIST ? WM_CTLCOLORLISTBOX : WM_CTLCOLOREDIT;
  if (!enabled) msg = WM_CTLCOLORSTATIC;
  HBRUSH b = ControlColor(h, dc, msg);
  Fill(dc, field, b);
  DrawEdge(dc, &field, EDGE_SUNKEN, BF_RECT);
  LONG arrowWidth = kind == CBS_SIMPLE ? 0 : 17;
  RECT item{field.left + 3, field.top + 3, field.right - 3 - arrowWidth, field.bottom - 3};
  if (arrowWidth) {
    // In a field from 0 to 100 the button spans 81 to 98 and the item ends at 80, so they never
    // overlap.
    RECT button{field.right - 2 - arrowWidth, field.top + 2, field.right - 2, field.bottom - 2};
    DrawEdge(dc, &button, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    LONG cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
    POINT arrow[3] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(enabled ? BLACK_BRUSH : GRAY_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, arrow, 3);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
  }
  bool owner = (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
  int cur = s->list.cur;
  // While the list is dropped down the highlight is on the row in the list, not on the field.
  bool highlight = focused && kind == CBS_DROPDOWNLIST && !s->dropped;
  if (owner) {
    // With nothing selected cur is negative: the owner gets item number -1 and zero data, and
    // items is not indexed.
    ULONG_PTR data = cur >= 0 ? s->list.items[static_cast<std::size_t>(cur)].data : 0;
    UINT state = ODS_COMBOBOXEDIT | BaseState(h) | (highlight ? ODS_SELECTED | ODS_FOCUS : 0);
    DRAWITEMSTRUCT d{ODT_COMBOBOX, static_cast<UINT>(IdOf(h)), static_cast<UINT>(cur), ODA_DRAWENTIRE, state, h, dc,
                     item, data};
    SendDrawItem(h, d);
  } else {
    COLORREF oldText = 0;
    int oldMode = 0;
    if (highlight) {
      Fill(dc, item, GetSysColorBrush(COLOR_HIGHLIGHT));
      oldText = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      oldMode = SetBkMode(dc, TRANSPARENT);
    }
    RECT t{item.left + 1, item.top, item.right, item.bottom};
    Label(dc, TextOf(h), t, DT_SINGLELINE | DT_VCENTER, enabled);
    if (highlight) {
      SetTextColor(dc, oldText);
      SetBkMode(dc, oldMode);
      DrawFocusRect(dc, &item);
    }
  }
  // The list: always under a simple combo box, under the others while it is dropped down.
  if ((kind == CBS_SIMPLE || s->dropped) && fieldBottom < rc.bottom) {
    RECT list{rc.left, fieldBottom, rc.right, rc.bottom};
    Fill(dc, list, ControlColor(h, dc, WM_CTLCOLORLISTBOX));
    FrameRect(dc, &list, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // Rows start inside the one-pixel frame, so they do not paint over it.
    InflateRect(&list, -1, -1);
    PaintItems(h, dc, s->list, list, owner, false, ODT_COMBOBOX);
  }
}

// Picture composing cuts a closed combo box to this height, because the window's rectangle also
// covers the room for the dropped list.
LONG ComboVisibleHeight(HWND h) {
  auto* s = ControlOf<ComboState>(h);
  if (!s || (StyleOf(h) & 3) == CBS_SIMPLE || s->dropped) return -1;
  return static_cast<LONG>(s->list.fieldHeight) + 6;
}

}  // namespace plat::user

/*
 * Gives wizard pages common message handling, captions, placement and background painting as free
 * functions that keep no state of their own. A page calls them from its own handlers and passes
 * itself in. PageKeyFilter decides through IsPageFilteredKey whether a message goes on to the
 * dialog, and SetDialogTexts runs each loaded string through ExpandHeading before it reaches a
 * window.
 */
#include "setup/skin/PageRoutines.h"

#include <algorithm>
#include <string>

#include "mfc/app.h"
#include "setup/engine/SetupUtil.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

// Enter, Escape, Space, Cancel (Ctrl+Break), Insert, the numeric-pad minus, F4.
constexpr UINT kFilteredKeys[] = {0x0D, 0x1B, 0x20, 0x03, 0x2D, 0x6D, 0x73};

// The base window's colour handling, which a free routine reaches only through a derived class.
struct BaseColours : CWnd {
  static HBRUSH Run(CWnd* page, CDC* dc, CWnd* control, UINT ctlColor) {
    // Naming the protected handler through the derived class yields a pointer to a CWnd member, so
    // it can be called on a page that is no BaseColours.
    return (page->*(&BaseColours::OnCtlColor))(dc, control, ctlColor);
  }
};

}  // namespace

BOOL IsPageFilteredKey(const MSG& msg, std::span<const UINT> extraKeys) {
  if (msg.message != WM_KEYDOWN) return FALSE;
  if (msg.lParam == 0x2000) return TRUE;
  auto key = static_cast<UINT>(msg.wParam);
  return std::find(std::begin(kFilteredKeys), std::end(kFilteredKeys), key) != std::end(kFilteredKeys) ||
         std::find(extraKeys.begin(), extraKeys.end(), key) != extraKeys.end();
}

BOOL PageKeyFilter(CDialog* page, MSG* msg) { return PageKeyFilter(page, msg, {}); }

BOOL PageKeyFilter(CDialog* page, MSG* msg, std::span<const UINT> extraKeys) {
  if (IsPageFilteredKey(*msg, extraKeys)) return TRUE;
  // The qualified call bypasses virtual dispatch; a plain call would re-enter a page override that
  // itself calls this filter, without end.
  return page->CDialog::PreTranslateMessage(msg);
}

HBRUSH PageOnCtlColor(CWnd* page, CDC* dc, CWnd* control, UINT ctlColor) {
  // The base runs for static controls too, although its brush is then dropped, because it reflects
  // the message to the control. The colours are set afterwards so that they win.
  HBRUSH brush = BaseColours::Run(page, dc, control, ctlColor);
  if (ctlColor != CTLCOLOR_STATIC) return brush;
  dc->SetTextColor(RGB(0, 0, 0));
  dc->SetBkColor(RGB(0xFF, 0xFF, 0xFF));
  return nullptr;
}

std::u16string ExpandHeading(std::u16string_view text, std::u16string_view heading) {
  constexpr std::u16string_view marker = u"%Text%";
  std::u16string out(text);
  // The search resumes behind the inserted heading, or a heading containing the marker would be
  // expanded forever. In "Install %Text%" with heading "A %Text%" the match is at 8 and the search
  // goes on at 16, the end.
  for (size_t at = out.find(marker); at != std::u16string::npos; at = out.find(marker, at + heading.size()))
    out.replace(at, marker.size(), heading);
  return out;
}

void SetDialogTexts(const DialogTextItem* items, int count) {
  for (int i = 0; i < count; ++i) {
    // Holds 1023 characters and the terminator; a longer string is cut.
    WCHAR loaded[1024] = {};
    std::u16string text = LoadStringW(AfxGetResourceHandle(), items[i].stringId, loaded, 1024) > 0
                              ? ExpandHeading(loaded, HeadingText)
                              : std::u16string(u"Load String Error!");
    if (items[i].window && items[i].window->GetSafeHwnd()) items[i].window->SetWindowText(text.c_str());
  }
}

void ShowChildPage(CWnd* frame, CWnd* page) {
  RECT pageClient, frameClient;
  page->GetClientRect(&pageClient);
  frame->GetClientRect(&frameClient);
  // Client rectangles start at 0,0, so this compares sizes only. The page's size is grown by the
  // frame's borders and caption to get the outer size, with FALSE meaning that no menu bar is
  // counted.
  if (!EqualRect(&pageClient, &frameClient)) {
    RECT outer = pageClient;
    AdjustWindowRectEx(&outer, frame->GetStyle(), FALSE, frame->GetExStyle());
    frame->SetWindowPos(nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top, SWP_NOZORDER | SWP_NOMOVE);
  }
  page->MoveWindow(0, 0, pageClient.right - pageClient.left, pageClient.bottom - pageClient.top, TRUE);
  page->ShowWindow(SW_SHOW);
  page->SetFocus();
}

BOOL PaintPageBackground(CWnd* page, CDC* dc, const CBitmap& picture) {
  BITMAP info{};
  if (!picture.GetSafeHandle() || !picture.GetObject(sizeof info, &info)) return FALSE;
  RECT client;
  page->GetClientRect(&client);
  HDC source = CreateCompatibleDC(dc->m_hDC);
  HGDIOBJ old = SelectObject(source, picture.GetSafeHandle());
  StretchBlt(dc->m_hDC, 0, 0, client.right - client.left, client.bottom - client.top, source, 0, 0, info.bmWidth,
             info.bmHeight, SRCCOPY);
  // The picture must leave the memory context before that is deleted: it belongs to the caller and
  // is selected again at the next erase.
  SelectObject(source, old);
  DeleteDC(source);
  return TRUE;
}

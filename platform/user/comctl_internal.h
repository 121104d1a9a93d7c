// Internal side of the common controls: their state beside the windows, the procedures, and the
// user's actions that the test API carries out on the control's thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/user/user_internal.h"
#include "win/commctrl.h"

namespace plat::user {

// The classes of the common controls, added with the system classes at the process's start.
void RegisterCommonControlClasses(const std::function<void(LPCWSTR name, WNDPROC proc, UINT style)>& add);

LRESULT CALLBACK ListViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK UpDownProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK TrackbarProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK ProgressProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK TabProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK TooltipProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK LinkProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

// The control's state object, made on first use (a window being freed answers from a blank one).
template <class T>
T& CommonData(HWND h) {
  T* s = EnsureControl<T>(h);
  static thread_local T scratch;
  return s ? *s : scratch;
}

// WM_NOTIFY from a control to its parent (or to another window): fills the header and sends it.
LRESULT SendNotify(HWND from, UINT code, NMHDR* hdr, HWND to = nullptr);

// The user's pointer comes to a point of the control's client area (GetCursorPos sees it there).
void PointerTo(HWND h, LPARAM clientPoint);

// The width of text in the control's font (the dialog font's average width when no font metrics
// are to be had).
int TextWidth(HFONT font, std::u16string_view text);

// ---- Painting ----

// BeginPaint to EndPaint with the control's font (the given one, else the dialog font) selected.
class CommonPainting {
 public:
  explicit CommonPainting(HWND h, HFONT font = nullptr);
  ~CommonPainting();
  CommonPainting(const CommonPainting&) = delete;
  CommonPainting& operator=(const CommonPainting&) = delete;
  HDC dc() const { return dc_; }
  const RECT& rc() const { return rc_; }

 private:
  HWND h_;
  PAINTSTRUCT ps_{};
  HDC dc_ = nullptr;
  RECT rc_{};
  HGDIOBJ oldFont_ = nullptr;
};

void FillColor(HDC dc, RECT r, COLORREF c);
void DrawCheckBox(HDC dc, RECT box, bool checked);
void PaintProgress(HWND h);
// thumbCoord: the thumb's centre along the channel, which is inset at both ends.
void PaintTrackbar(HWND h, int thumbCoord, int inset);
void PaintUpDown(HWND h);
void PaintTab(HWND h, const std::vector<RECT>& tabs, int bodyTop);
void PaintLink(HWND h, HFONT font);
void PaintTooltip(HWND h);

// ---- List views ----

struct ListViewCell {
  std::u16string text;
  bool textCallback = false;
  int image = 0;
};

struct ListViewItem {
  std::vector<ListViewCell> cells;  // by subitem number; cell 0 is the item's own
  UINT state = 0;
  LPARAM param = 0;
  int indent = 0;
  POINT position{};  // icon views
};

struct ListViewColumn {
  int fmt = LVCFMT_LEFT;
  int cx = 0;
  std::u16string text;
  int subItem = 0;
  int image = 0;
  int order = 0;
};

// What the last painting asked the parent for and was told, per item and subitem (custom draw).
struct ListViewDrawn {
  int item = -1;
  int subItem = -1;
  DWORD stage = 0;
  COLORREF text = 0;
  COLORREF textBk = 0;
  LRESULT answer = 0;
};

struct ListViewState : ControlState {
  std::vector<ListViewItem> items;
  std::vector<ListViewColumn> columns;
  DWORD exStyle = 0;
  HIMAGELIST images[3] = {nullptr, nullptr, nullptr};
  UINT callbackMask = 0;
  int hot = -1;
  int selectionMark = -1;
  int top = 0;
  int scrollX = 0;
  COLORREF bk = 0x00FFFFFF;
  COLORREF text = 0x00000000;
  COLORREF textBk = 0x00FFFFFF;
  HFONT font = nullptr;
  bool deletingAll = false;
  std::u16string search;  // what the user typed to find an item
  ULONGLONG searchTime = 0;
  std::vector<ListViewDrawn> drawn;
};

// The user's mouse on an item (subitem -1: the check box). False when there is no such item.
bool ListViewUserClick(HWND h, int item, int subItem, bool doubleClick, bool right, WPARAM keys = 0);
bool ListViewUserToggleCheck(HWND h, int item);

// ---- Up-downs ----

struct UpDownState : ControlState {
  int lower = 100;  // the "minimum" that the down arrow moves to
  int upper = 0;
  int pos = 0;
  int base = 10;
  HWND buddy = nullptr;
  std::vector<UDACCEL> accel{{0, 1}, {2, 5}, {5, 20}};
};
bool UpDownUserPress(HWND h, bool up);

// ---- Trackbars ----

struct TrackbarState : ControlState {
  int min = 0;
  int max = 100;
  int pos = 0;
  int line = 1;
  int page = 20;
  bool pageSet = false;
  bool dragging = false;
  int selStart = 0;
  int selEnd = 0;
  int ticFreq = 1;
  std::vector<int> tics;
  HWND buddies[2] = {nullptr, nullptr};
};
// As the user's keys and mouse do: one code (TB_*), with a position for the thumb's codes.
bool TrackbarUserMove(HWND h, int code, int position);

// ---- Progress bars ----

struct ProgressState : ControlState {
  int low = 0;
  int high = 100;
  int pos = 0;
  int step = 10;
  COLORREF bar = CLR_DEFAULT;
  COLORREF bk = CLR_DEFAULT;
  int state = PBST_NORMAL;
  bool marquee = false;
};

// ---- Tab controls ----

struct TabItem {
  std::u16string text;
  int image = -1;
  LPARAM param = 0;
  DWORD state = 0;
};

struct TabState : ControlState {
  std::vector<TabItem> items;
  int cur = -1;
  int focus = -1;
  HIMAGELIST images = nullptr;
  SIZE itemSize{0, 0};
};
bool TabUserChoose(HWND h, int index);

// ---- Tooltips ----

struct Tool {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  HINSTANCE instance = nullptr;
  LPWSTR textSource = nullptr;  // LPSTR_TEXTCALLBACKW or a resource id, else the text below
  std::u16string text;
  LPARAM param = 0;
};

struct TooltipState : ControlState {
  std::vector<Tool> tools;
  bool active = true;
  COLORREF bk = 0x00E1FFFF;
  COLORREF textColor = 0x00000000;
  int maxWidth = -1;
  int delays[4] = {500, 500, 5000, 500};
  int shown = -1;  // the tool whose tip shows
  int pending = -1;  // the tool the pointer rests on, until the initial delay is over
  std::u16string shownText;
};
// The pointer rests on a tool: asks for the text as the tip is shown. Empty when no tip shows.
std::optional<std::u16string> TooltipUserHover(HWND h, HWND toolWindow, UINT_PTR id);

// ---- Link controls ----

struct Link {
  std::u16string id;
  std::u16string url;
  std::size_t start = 0;  // in the shown text
  std::size_t length = 0;
  UINT state = LIS_ENABLED;
};

struct LinkState : ControlState {
  std::u16string shown;
  std::vector<Link> links;
  int focus = -1;
  int pressed = -1;  // the link the button went down on
  HFONT font = nullptr;
};
// Splits marked-up text into the shown text and its links.
void ParseLinkMarkup(std::u16string_view markup, std::u16string& shown, std::vector<Link>& links);
bool LinkUserClick(HWND h, int index);

// ---- Image lists ----

// The number of images and their size, or false for a handle that is no live image list.
bool ImageListInfo(HIMAGELIST himl, int* count, SIZE* size);

}  // namespace plat::user

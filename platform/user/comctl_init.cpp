// The common controls' start: their classes, InitCommonControlsEx, notifications, text widths and
// image lists.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/user/comctl_internal.h"
#include "win/gdi.h"

namespace plat::user {

void RegisterCommonControlClasses(const std::function<void(LPCWSTR, WNDPROC, UINT)>& add) {
  add(WC_LISTVIEWW, ListViewProc, CS_DBLCLKS | CS_GLOBALCLASS);
  add(UPDOWN_CLASSW, UpDownProc, CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS);
  add(TRACKBAR_CLASSW, TrackbarProc, CS_GLOBALCLASS);
  add(PROGRESS_CLASSW, ProgressProc, CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS);
  add(WC_TABCONTROLW, TabProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS);
  add(TOOLTIPS_CLASSW, TooltipProc, CS_DBLCLKS | CS_SAVEBITS | CS_GLOBALCLASS);
  add(WC_LINK, LinkProc, CS_GLOBALCLASS);
}

LRESULT SendNotify(HWND from, UINT code, NMHDR* hdr, HWND to) {
  hdr->hwndFrom = from;
  hdr->idFrom = static_cast<UINT_PTR>(IdOf(from));
  hdr->code = code;
  if (!to) to = ParentOf(from);
  if (!to || !IsWindow(to)) return 0;
  return SendMessageW(to, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

void PointerTo(HWND h, LPARAM clientPoint) {
  POINT p{static_cast<SHORT>(LOWORD(clientPoint)), static_cast<SHORT>(HIWORD(clientPoint))};
  if (ClientToScreen(h, &p)) SetCursorPos(p.x, p.y);
}

int TextWidth(HFONT font, std::u16string_view text) {
  if (text.empty()) return 0;
  int width = -1;
  if (HDC dc = CreateCompatibleDC(nullptr)) {
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    std::u16string copy(text);
    if (GetTextExtentPoint32W(dc, copy.c_str(), static_cast<int>(copy.size()), &size)) width = size.cx;
    if (old) SelectObject(dc, old);
    DeleteDC(dc);
  }
  return width >= 0 ? width : 6 * static_cast<int>(text.size());
}

// ---- Image lists ----

namespace {

struct ImageList {
  int cx = 0;
  int cy = 0;
  UINT flags = 0;
  COLORREF bk = CLR_NONE;
  // Each image's pixels (top-down, 32 bits per pixel, 0x00RRGGBB) and its mask (1 = transparent).
  struct Image {
    std::vector<DWORD> pixels;
    std::vector<BYTE> mask;
    HICON icon = nullptr;
  };
  std::vector<Image> images;
};

struct ImageLists {
  std::mutex mutex;
  std::unordered_map<HIMAGELIST, std::shared_ptr<ImageList>> lists;
  std::uintptr_t next = 0x7A0010;
};

ImageLists& Lists() {
  static auto* lists = new ImageLists;
  return *lists;
}

std::shared_ptr<ImageList> FindList(HIMAGELIST himl) {
  ImageLists& l = Lists();
  std::lock_guard lock(l.mutex);
  auto it = l.lists.find(himl);
  if (it == l.lists.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

// The whole bitmap as top-down 32-bit pixels; false for a handle that is no bitmap.
bool ReadBitmap(HBITMAP hbm, int& width, int& height, std::vector<DWORD>& pixels) {
  BITMAP bm{};
  if (!hbm || GetObjectW(hbm, sizeof bm, &bm) != static_cast<int>(sizeof bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0)
    return false;
  width = bm.bmWidth;
  height = bm.bmHeight;
  pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
  bmi.bmiHeader.biWidth = width;
  bmi.bmiHeader.biHeight = -height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return false;
  int lines = GetDIBits(dc, hbm, 0, static_cast<UINT>(height), pixels.data(), &bmi, DIB_RGB_COLORS);
  DeleteDC(dc);
  if (lines != height) return false;
  for (DWORD& p : pixels) p &= 0x00FFFFFFu;
  return true;
}

// Cuts a strip of images out of a bitmap; mask pixels that are not black are transparent.
int AddStrip(ImageList& list, HBITMAP image, const std::vector<DWORD>* maskPixels, std::optional<COLORREF> key) {
  int width = 0, height = 0;
  std::vector<DWORD> pixels;
  if (!ReadBitmap(image, width, height, pixels) || width % list.cx != 0 || height < list.cy) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // A COLORREF is 0x00BBGGRR; the pixels read are 0x00RRGGBB.
  DWORD keyPixel = key ? (((*key & 0xFF) << 16) | (*key & 0xFF00) | ((*key >> 16) & 0xFF)) : 0;
  int first = static_cast<int>(list.images.size());
  for (int x0 = 0; x0 < width; x0 += list.cx) {
    ImageList::Image img;
    img.pixels.resize(static_cast<std::size_t>(list.cx) * static_cast<std::size_t>(list.cy));
    img.mask.assign(img.pixels.size(), 0);
    for (int y = 0; y < list.cy; ++y)
      for (int x = 0; x < list.cx; ++x) {
        std::size_t from = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x0 + x);
        std::size_t to = static_cast<std::size_t>(y) * static_cast<std::size_t>(list.cx) + static_cast<std::size_t>(x);
        img.pixels[to] = pixels[from];
        if (maskPixels) img.mask[to] = (*maskPixels)[from] != 0;
        else if (key) img.mask[to] = pixels[from] == keyPixel;
      }
    list.images.push_back(std::move(img));
  }
  return first;
}

}  // namespace

bool ImageListInfo(HIMAGELIST himl, int* count, SIZE* size) {
  auto list = FindList(himl);
  if (!list) return false;
  ImageLists& l = Lists();
  std::lock_guard lock(l.mutex);
  if (count) *count = static_cast<int>(list->images.size());
  if (size) *size = SIZE{list->cx, list->cy};
  return true;
}

}  // namespace plat::user

using namespace plat::user;

extern "C" {

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  // The classes exist from the process's start; the call checks what it is given.
  if (!picce || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

void WINAPI InitCommonControls() {}

HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow) {
  if (cx <= 0 || cy <= 0 || cInitial < 0 || cGrow < 0 || cx > 0x4000 || cy > 0x4000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto list = std::make_shared<ImageList>();
  list->cx = cx;
  list->cy = cy;
  list->flags = flags;
  list->images.reserve(static_cast<std::size_t>(std::min(cInitial, 1024)));
  ImageLists& l = Lists();
  std::lock_guard lock(l.mutex);
  auto h = reinterpret_cast<HIMAGELIST>(l.next);
  l.next += 0x10;
  l.lists[h] = std::move(list);
  return h;
}

BOOL WINAPI ImageList_Destroy(HIMAGELIST himl) {
  ImageLists& l = Lists();
  std::lock_guard lock(l.mutex);
  if (!l.lists.erase(himl)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask) {
  auto list = FindList(himl);
  if (!list) return -1;
  std::vector<DWORD> mask;
  if (hbmMask && (list->flags & ILC_MASK)) {
    int w = 0, h = 0;
    if (!ReadBitmap(hbmMask, w, h, mask)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    BITMAP bm{};
    GetObjectW(hbmImage, sizeof bm, &bm);
    if (w != bm.bmWidth || h != bm.bmHeight) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
  }
  std::lock_guard lock(Lists().mutex);
  return AddStrip(*list, hbmImage, mask.empty() ? nullptr : &mask, std::nullopt);
}

int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask) {
  auto list = FindList(himl);
  if (!list) return -1;
  std::lock_guard lock(Lists().mutex);
  return AddStrip(*list, hbmImage, nullptr, (list->flags & ILC_MASK) ? std::optional<COLORREF>(crMask) : std::nullopt);
}

int WINAPI ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon) {
  auto list = FindList(himl);
  if (!list) return -1;
  if (!hicon) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // The icon's pixels, fitted to the list's size; a handle that is no icon is refused.
  ICONINFO ii{};
  if (!GetIconInfo(hicon, &ii)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  int mw = 0, mh = 0, cw = 0, ch = 0;
  std::vector<DWORD> mask, color;
  bool haveMask = ii.hbmMask && ReadBitmap(ii.hbmMask, mw, mh, mask);
  bool haveColor = ii.hbmColor && ReadBitmap(ii.hbmColor, cw, ch, color);
  if (ii.hbmMask) DeleteObject(ii.hbmMask);
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  // A monochrome icon keeps its AND mask above its XOR image in one bitmap twice as high.
  if (haveMask && !haveColor && mh >= 2) {
    color.assign(mask.begin() + static_cast<std::ptrdiff_t>(mask.size() / 2), mask.end());
    mask.resize(mask.size() / 2);
    mh /= 2;
    cw = mw, ch = mh, haveColor = true;
  }
  if (!haveMask || !haveColor || cw <= 0 || ch <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::lock_guard lock(Lists().mutex);
  ImageList::Image img;
  img.pixels.assign(static_cast<std::size_t>(list->cx) * static_cast<std::size_t>(list->cy), 0);
  img.mask.assign(img.pixels.size(), 1);
  for (int y = 0; y < list->cy; ++y)
    for (int x = 0; x < list->cx; ++x) {
      int sx = x * cw / list->cx, sy = y * ch / list->cy;
      int mx = x * mw / list->cx, my = y * mh / list->cy;
      std::size_t to = static_cast<std::size_t>(y) * static_cast<std::size_t>(list->cx) + static_cast<std::size_t>(x);
      img.pixels[to] = color[static_cast<std::size_t>(sy) * static_cast<std::size_t>(cw) + static_cast<std::size_t>(sx)];
      img.mask[to] = mask[static_cast<std::size_t>(my) * static_cast<std::size_t>(mw) + static_cast<std::size_t>(mx)] != 0;
    }
  img.icon = hicon;
  if (i == -1) {
    list->images.push_back(std::move(img));
    return static_cast<int>(list->images.size()) - 1;
  }
  if (i < 0 || static_cast<std::size_t>(i) >= list->images.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  list->images[static_cast<std::size_t>(i)] = std::move(img);
  return i;
}

BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i) {
  auto list = FindList(himl);
  if (!list) return FALSE;
  std::lock_guard lock(Lists().mutex);
  if (i == -1) {
    list->images.clear();
    return TRUE;
  }
  if (i < 0 || static_cast<std::size_t>(i) >= list->images.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  list->images.erase(list->images.begin() + i);
  return TRUE;
}

int WINAPI ImageList_GetImageCount(HIMAGELIST himl) {
  int n = 0;
  return ImageListInfo(himl, &n, nullptr) ? n : 0;
}

BOOL WINAPI ImageList_SetImageCount(HIMAGELIST himl, UINT uNewCount) {
  auto list = FindList(himl);
  if (!list) return FALSE;
  if (uNewCount > 0x100000) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::lock_guard lock(Lists().mutex);
  ImageList::Image blank;
  blank.pixels.assign(static_cast<std::size_t>(list->cx) * static_cast<std::size_t>(list->cy), 0);
  blank.mask.assign(blank.pixels.size(), 0);
  list->images.resize(uNewCount, blank);
  return TRUE;
}

BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy) {
  SIZE s{};
  if (!cx || !cy) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ImageListInfo(himl, nullptr, &s)) return FALSE;
  *cx = s.cx;
  *cy = s.cy;
  return TRUE;
}

COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk) {
  auto list = FindList(himl);
  if (!list) return CLR_NONE;
  std::lock_guard lock(Lists().mutex);
  COLORREF old = list->bk;
  list->bk = clrBk;
  return old;
}

BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle) {
  auto list = FindList(himl);
  if (!list) return FALSE;
  ImageList::Image img;
  COLORREF bk;
  bool masked;
  {
    std::lock_guard lock(Lists().mutex);
    if (i < 0 || static_cast<std::size_t>(i) >= list->images.size() || !hdcDst) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    img = list->images[static_cast<std::size_t>(i)];
    bk = list->bk;
    masked = (list->flags & ILC_MASK) != 0;
  }
  bool transparent = (fStyle & ILD_TRANSPARENT) || bk == CLR_NONE;
  // 0x00RRGGBB pixels; ILD_MASK draws the mask itself (black where the image shows).
  std::vector<DWORD> row(static_cast<std::size_t>(list->cx));
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
  bmi.bmiHeader.biHeight = -1;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  DWORD bkPixel = ((bk & 0xFF) << 16) | (bk & 0xFF00) | ((bk >> 16) & 0xFF);
  for (int yy = 0; yy < list->cy; ++yy) {
    int runStart = -1;
    auto flush = [&](int end) {
      if (runStart < 0) return;
      bmi.bmiHeader.biWidth = end - runStart;
      SetDIBitsToDevice(hdcDst, x + runStart, y + yy, static_cast<DWORD>(end - runStart), 1, 0, 0, 0, 1,
                        row.data() + runStart, &bmi, DIB_RGB_COLORS);
      runStart = -1;
    };
    for (int xx = 0; xx < list->cx; ++xx) {
      std::size_t at = static_cast<std::size_t>(yy) * static_cast<std::size_t>(list->cx) + static_cast<std::size_t>(xx);
      bool hole = masked && img.mask[at];
      if (fStyle & ILD_MASK) {
        row[static_cast<std::size_t>(xx)] = hole ? 0x00FFFFFFu : 0;
      } else if (hole) {
        if (transparent) {
          flush(xx);
          continue;
        }
        row[static_cast<std::size_t>(xx)] = bkPixel;
      } else {
        row[static_cast<std::size_t>(xx)] = img.pixels[at];
      }
      if (runStart < 0) runStart = xx;
    }
    flush(list->cx);
  }
  return TRUE;
}

COLORREF WINAPI ImageList_GetBkColor(HIMAGELIST himl) {
  auto list = FindList(himl);
  if (!list) return CLR_NONE;
  std::lock_guard lock(Lists().mutex);
  return list->bk;
}

}  // extern "C"

// Pictures of windows for tests: a window's pixels with its children composed on top, and PNG
// files of them.
#include <png.h>

#include <algorithm>

#include "plat/ui_test.h"
#include "platform/user/paint.h"

using namespace plat::user;

namespace plat::ui {

namespace {

struct Placed {
  HWND hwnd;
  POINT at;   // the window's top-left corner in the picture
  RECT clip;  // where it may show, in the picture
};

// Copies h's pixels and then its visible children's (bottom of the Z order first).
void Compose(const Placed& p, Image& img) {
  auto w = Peek(p.hwnd);
  auto s = SurfaceOf(p.hwnd);
  if (!w || !s) return;
  DWORD style, ex;
  HRGN region;
  std::vector<HWND> children;
  {
    std::lock_guard lock(Global().mutex);
    style = w->style;
    ex = w->exStyle;
    region = w->region;
    children = w->children;
  }
  LONG height = s->height;
  if (ClassNameOf(p.hwnd) == u"ComboBox")
    if (LONG shown = ComboVisibleHeight(p.hwnd); shown >= 0) height = std::min(height, shown + Insets(style, ex).top + Insets(style, ex).bottom);
  RECT area{p.at.x, p.at.y, p.at.x + s->width, p.at.y + height};
  RECT vis;
  if (!IntersectRect(&vis, &area, &p.clip)) return;
  for (LONG y = vis.top; y < vis.bottom; ++y)
    for (LONG x = vis.left; x < vis.right; ++x) {
      LONG sx = x - p.at.x, sy = y - p.at.y;
      if (region && !PtInRegion(region, sx, sy)) continue;
      std::uint32_t px = s->pixels[static_cast<std::size_t>(sy) * s->width + sx];
      img.pixels[static_cast<std::size_t>(y) * img.width + x] = RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
    }
  RECT in = Insets(style, ex);
  RECT client{p.at.x + in.left, p.at.y + in.top, p.at.x + s->width - in.right, p.at.y + s->height - in.bottom};
  RECT childClip;
  if (!IntersectRect(&childClip, &client, &vis)) return;
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto c = Peek(*it);
    if (!c) continue;
    RECT r;
    {
      std::lock_guard lock(Global().mutex);
      if (!(c->style & WS_VISIBLE)) continue;
      r = c->rect;
    }
    Compose(Placed{*it, POINT{client.left + r.left, client.top + r.top}, childClip}, img);
  }
}

}  // namespace

Image Picture(HWND hwnd) {
  Image img;
  if (!IsWindow(hwnd) || !Peek(hwnd)) return img;
  // What the user would see: everything painted that is waiting to be, also in a window that is
  // not shown yet. The pixels are read on the window's thread, which is the one that draws them.
  OnWindowThread(hwnd, [hwnd, &img]() -> LRESULT {
    PaintPending(hwnd);
    auto s = SurfaceOf(hwnd);
    if (!s) return 0;
    img.width = s->width;
    img.height = s->height;
    img.pixels.assign(static_cast<std::size_t>(img.width) * img.height, RGB(255, 255, 255));
    Compose(Placed{hwnd, POINT{0, 0}, RECT{0, 0, img.width, img.height}}, img);
    return 0;
  });
  return img;
}

bool SavePng(HWND hwnd, const std::string& path) {
  Image img = Picture(hwnd);
  if (img.width <= 0 || img.height <= 0) return false;
  std::vector<std::uint8_t> rgb(img.pixels.size() * 3);
  for (std::size_t i = 0; i < img.pixels.size(); ++i) {
    rgb[i * 3] = GetRValue(img.pixels[i]);
    rgb[i * 3 + 1] = GetGValue(img.pixels[i]);
    rgb[i * 3 + 2] = GetBValue(img.pixels[i]);
  }
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = static_cast<png_uint_32>(img.width);
  out.height = static_cast<png_uint_32>(img.height);
  out.format = PNG_FORMAT_RGB;
  bool ok = png_image_write_to_file(&out, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&out);
  return ok;
}

}  // namespace plat::ui

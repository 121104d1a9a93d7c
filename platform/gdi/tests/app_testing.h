// A memory DC over a small DIB section for byte-exact tests of application GDI.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "win/gdi.h"

namespace apptest {

struct Gray8Info {
  BITMAPINFOHEADER h;
  RGBQUAD colors[256];
};

// A gray colour table: value i is the gray (i, i, i), so pixel bytes read as gray levels.
inline Gray8Info GrayInfo(LONG w, LONG h) {
  Gray8Info info{};
  info.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, h, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
  for (int i = 0; i < 256; ++i)
    info.colors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  return info;
}

class Canvas {
 public:
  // An 8 bpp gray, top-down surface, filled with `fill`.
  Canvas(LONG w, LONG h, BYTE fill = 0xFF) : w_(w), h_(h) {
    dc_ = CreateCompatibleDC(nullptr);
    Gray8Info info = GrayInfo(w, -h);
    void* bits = nullptr;
    bm_ = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<std::uint8_t*>(bits);
    old_ = SelectObject(dc_, bm_);
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) Row(y)[x] = fill;
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bm_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bm_; }
  std::uint8_t* Row(LONG y) const { return bits_ + y * ((w_ + 3) / 4 * 4); }
  // One hex digit per pixel (the high nibble).
  std::vector<std::string> Nibbles() const {
    std::vector<std::string> out;
    for (LONG y = 0; y < h_; ++y) {
      std::string l;
      for (LONG x = 0; x < w_; ++x) l.push_back("0123456789abcdef"[Row(y)[x] >> 4]);
      out.push_back(l);
    }
    return out;
  }
  // '#' where the pixel is not white.
  std::vector<std::string> Ink() const {
    std::vector<std::string> out;
    for (LONG y = 0; y < h_; ++y) {
      std::string l;
      for (LONG x = 0; x < w_; ++x) l.push_back(Row(y)[x] != 0xFF ? '#' : '.');
      out.push_back(l);
    }
    return out;
  }
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> b;
    for (LONG y = 0; y < h_; ++y) b.insert(b.end(), Row(y), Row(y) + w_);
    return b;
  }

 private:
  LONG w_, h_;
  HDC dc_ = nullptr;
  HBITMAP bm_ = nullptr;
  HGDIOBJ old_ = nullptr;
  std::uint8_t* bits_ = nullptr;
};

inline std::vector<std::string> Lines(std::initializer_list<const char*> l) {
  return std::vector<std::string>(l.begin(), l.end());
}

}  // namespace apptest

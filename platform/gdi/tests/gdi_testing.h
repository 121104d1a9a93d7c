// Small surfaces for byte-exact engine tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/engine.h"
#include "win/ddi.h"

namespace gditest {

// An engine bitmap deleted at the end of its scope.
class Bitmap {
 public:
  Bitmap(LONG cx, LONG cy, ULONG format = BMF_8BPP, FLONG fl = BMF_TOPDOWN, void* bits = nullptr,
         LONG stride = 0) {
    hbm_ = EngCreateBitmap(SIZEL{cx, cy}, stride, format, fl, bits);
    if (hbm_) so_ = EngLockSurface(reinterpret_cast<HSURF>(hbm_));
  }
  ~Bitmap() {
    if (so_) EngUnlockSurface(so_);
    if (hbm_) EngDeleteSurface(reinterpret_cast<HSURF>(hbm_));
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  SURFOBJ* so() const { return so_; }
  HBITMAP handle() const { return hbm_; }
  std::uint8_t* Row(LONG y) const { return static_cast<std::uint8_t*>(so_->pvScan0) + so_->lDelta * y; }
  // 8 bpp only.
  std::uint8_t At(LONG x, LONG y) const { return Row(y)[x]; }
  void Set(LONG x, LONG y, std::uint8_t v) { Row(y)[x] = v; }
  void Fill(std::uint8_t v) {
    for (LONG y = 0; y < so_->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < so_->sizlBitmap.cx; ++x) Row(y)[x] = v;
  }
  // Rows of an 8 bpp bitmap, every pixel one hex digit of v >> 4 ("0".."f").
  std::vector<std::string> Nibbles() const {
    std::vector<std::string> out;
    for (LONG y = 0; y < so_->sizlBitmap.cy; ++y) {
      std::string line;
      for (LONG x = 0; x < so_->sizlBitmap.cx; ++x) line.push_back("0123456789abcdef"[At(x, y) >> 4]);
      out.push_back(line);
    }
    return out;
  }
  // '#' where the 8 bpp pixel equals on, '.' elsewhere.
  std::vector<std::string> Marks(std::uint8_t on = 0) const {
    std::vector<std::string> out;
    for (LONG y = 0; y < so_->sizlBitmap.cy; ++y) {
      std::string line;
      for (LONG x = 0; x < so_->sizlBitmap.cx; ++x) line.push_back(At(x, y) == on ? '#' : '.');
      out.push_back(line);
    }
    return out;
  }

 private:
  HBITMAP hbm_ = nullptr;
  SURFOBJ* so_ = nullptr;
};

inline std::vector<std::string> Lines(std::initializer_list<const char*> l) {
  return std::vector<std::string>(l.begin(), l.end());
}

}  // namespace gditest

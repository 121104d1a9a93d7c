// Row-level pixel access and raster operations shared by the drawing functions of the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gdi/engine.h"

namespace eng {

// A drawable bitmap: where its rows are and how pixels are packed.
struct View {
  std::uint8_t* scan0 = nullptr;
  std::ptrdiff_t delta = 0;
  LONG width = 0, height = 0;
  ULONG format = 0;
  int bpp = 0;
  std::uint8_t* Row(LONG y) const { return scan0 + delta * y; }
};

// The view of an engine bitmap; false (with ERROR_INVALID_PARAMETER) for anything the engine
// cannot draw on: unknown objects, device surfaces without bits, unsupported formats.
bool MakeView(const SURFOBJ* pso, View* view);

// n pixel values of row y from x (all inside the bitmap).
void ReadPixels(const View& v, LONG x, LONG y, LONG n, std::uint32_t* out);
void WritePixels(const View& v, LONG x, LONG y, LONG n, const std::uint32_t* in);

// Source values to destination values, one whole row at a time.
class RowXlate {
 public:
  RowXlate(const XLATEOBJ* pxlo, const SURFOBJ* src, const SURFOBJ* dst);
  void Apply(std::uint32_t* v, LONG n) const;
  ULONG One(ULONG v) const;
  bool Identity() const { return mode_ == Mode::Identity; }
  // For 8-bit destinations from sources of at most 8 bits: the byte each value becomes.
  bool ByteTable(std::uint8_t table[256]) const;

 private:
  enum class Mode { Identity, Table, RgbToGray, Generic };
  Mode mode_ = Mode::Identity;
  std::vector<std::uint32_t> table_;
  const Xlate* xlate_ = nullptr;
  std::uint32_t dstMask_ = 0xFFFFFFFF;
  int shift_[3] = {0, 0, 0};
  std::uint32_t mask_[3] = {0, 0, 0};
};

bool RopUsesSource(std::uint8_t rop3);
bool RopUsesPattern(std::uint8_t rop3);
bool RopUsesDest(std::uint8_t rop3);
// d = rop3(p, s, d) over n values.
void ApplyRop(std::uint8_t rop3, std::uint32_t* d, const std::uint32_t* s, const std::uint32_t* p,
              LONG n);

// Brush values of one destination row from x to x + n.
class PatternRow {
 public:
  PatternRow(const BRUSHOBJ* pbo, const POINTL* origin);
  bool Valid() const { return valid_; }
  void Get(LONG x, LONG y, LONG n, std::uint32_t* out) const;
  bool Solid() const { return solid_; }
  std::uint32_t Color() const { return color_; }

 private:
  bool valid_ = false, solid_ = true;
  std::uint32_t color_ = 0;
  const std::vector<std::uint32_t>* tile_ = nullptr;
  LONG tw_ = 0, th_ = 0, ox_ = 0, oy_ = 0;
};

// Rectangle helpers.
RECTL Normalized(const RECTL& r);
bool Intersect(const RECTL& a, const RECTL& b, RECTL* out);
inline bool IsEmpty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

// Source values of dest row y for dest x0..x0+n, already in destination format.
using SourceFn = std::function<void(LONG y, LONG x0, LONG n, std::uint32_t* out)>;
// Mask bits (0 or 1) for dest row y, x0..x0+n.
using MaskFn = std::function<void(LONG y, LONG x0, LONG n, std::uint8_t* out)>;

// The common raster loop: every rectangle of rects (already clipped to the surface), row by row,
// with the ROP4 over the source, the brush and the mask. bottomUp walks rows and rectangles from
// the bottom (for overlapping copies within one surface).
bool RasterRects(const View& dst, const std::vector<RECTL>& rects, ROP4 rop4, const SourceFn& src,
                 const PatternRow* pat, const MaskFn& mask, bool bottomUp, bool rightToLeft);

// Fills one span of row y, x0..x1, with the brush through a ROP3 (clipping done by the caller).
void FillSpan(const View& dst, LONG y, LONG x0, LONG x1, const PatternRow& pat, std::uint8_t rop3);

// The clipped rectangles of target on surface dst through pco.
std::vector<RECTL> TargetRects(const View& dst, const CLIPOBJ* pco, const RECTL& target);

}  // namespace eng

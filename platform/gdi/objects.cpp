// Clip objects, colour translation, brushes, paths and transforms, with their DDI services.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <new>

#include "platform/gdi/engine.h"
#include "platform/gdi/raster.h"

namespace eng {
namespace {

Registry<Clip> gClips;
Registry<Clip> gCreatedClips;  // those of EngCreateClip, the only ones EngDeleteClip frees
Registry<Xlate> gXlates;
Registry<Brush> gBrushes;
Registry<Path> gPaths;
Registry<Xform> gXforms;
std::atomic<ULONG> gClipUniq{1};
std::atomic<ULONG> gXlateUniq{1};

// 8 x 8 hatch tiles, one byte a row, most significant bit leftmost: 0 is the line, 1 the gap.
const std::uint8_t kHatch[6][8] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF},  // horizontal: row 4
    {0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7},  // vertical: column 4
    {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE},  // forward diagonal: column = row
    {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F},  // backward diagonal: column = 7 - row
    {0xF7, 0xF7, 0xF7, 0xF7, 0x00, 0xF7, 0xF7, 0xF7},  // cross
    {0x7E, 0xBD, 0xDB, 0xE7, 0xE7, 0xDB, 0xBD, 0x7E},  // diagonal cross
};

}  // namespace

// ---- Rectangles ------------------------------------------------------------------------------------

RECTL Normalized(const RECTL& r) {
  RECTL n = r;
  if (n.left > n.right) std::swap(n.left, n.right);
  if (n.top > n.bottom) std::swap(n.top, n.bottom);
  return n;
}

bool Intersect(const RECTL& a, const RECTL& b, RECTL* out) {
  RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
  if (IsEmpty(r)) return false;
  *out = r;
  return true;
}

// ---- Clip objects ---------------------------------------------------------------------------------

Clip::Clip() {
  iUniq = gClipUniq++;
  rclBounds = RECTL{0, 0, 0, 0};
  iDComplexity = DC_TRIVIAL;
  iFComplexity = FC_RECT;
  iMode = TC_RECTANGLES;
  fjOptions = 0;
  gClips.Add(static_cast<CLIPOBJ*>(this));
}
Clip::~Clip() { gClips.Remove(static_cast<CLIPOBJ*>(this)); }

void Clip::SetTrivial(const RECTL& bounds) {
  rects_.assign(1, Normalized(bounds));
  rclBounds = rects_[0];
  iDComplexity = DC_TRIVIAL;
  iFComplexity = FC_RECT;
  iUniq = gClipUniq++;
}

void Clip::SetRect(const RECTL& r) {
  RECTL n = Normalized(r);
  rects_.clear();
  if (!IsEmpty(n)) rects_.push_back(n);
  rclBounds = n;
  iDComplexity = DC_RECT;
  iFComplexity = FC_RECT;
  iUniq = gClipUniq++;
}

void Clip::SetRects(const std::vector<RECTL>& input) {
  std::vector<RECTL> in;
  for (const RECTL& r : input) {
    RECTL n = Normalized(r);
    if (!IsEmpty(n)) in.push_back(n);
  }
  std::vector<LONG> ys;
  for (const RECTL& r : in) {
    ys.push_back(r.top);
    ys.push_back(r.bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  struct Band {
    LONG top, bottom;
    std::vector<std::pair<LONG, LONG>> spans;
  };
  std::vector<Band> bands;
  for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
    LONG y0 = ys[i], y1 = ys[i + 1];
    std::vector<std::pair<LONG, LONG>> spans;
    for (const RECTL& r : in)
      if (r.top <= y0 && r.bottom >= y1) spans.push_back({r.left, r.right});
    if (spans.empty()) continue;
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<LONG, LONG>> merged;
    for (auto& s : spans) {
      if (!merged.empty() && s.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, s.second);
      else
        merged.push_back(s);
    }
    if (!bands.empty() && bands.back().bottom == y0 && bands.back().spans == merged)
      bands.back().bottom = y1;
    else
      bands.push_back({y0, y1, std::move(merged)});
  }
  rects_.clear();
  RECTL bounds{0, 0, 0, 0};
  for (const Band& b : bands)
    for (auto& s : b.spans) {
      RECTL r{s.first, b.top, s.second, b.bottom};
      if (rects_.empty()) {
        bounds = r;
      } else {
        bounds.left = std::min(bounds.left, r.left);
        bounds.top = std::min(bounds.top, r.top);
        bounds.right = std::max(bounds.right, r.right);
        bounds.bottom = std::max(bounds.bottom, r.bottom);
      }
      rects_.push_back(r);
    }
  rclBounds = bounds;
  iDComplexity = rects_.size() > 1 ? DC_COMPLEX : DC_RECT;
  iFComplexity = rects_.size() > 1 ? FC_COMPLEX : FC_RECT;
  iUniq = gClipUniq++;
}

Clip* ClipFromObj(const CLIPOBJ* pco) { return gClips.Find(pco); }

std::vector<RECTL> ClipRects(const CLIPOBJ* pco, const RECTL& areaIn) {
  std::vector<RECTL> out;
  RECTL area = Normalized(areaIn);
  if (IsEmpty(area)) return out;
  if (!pco || pco->iDComplexity == DC_TRIVIAL) {
    out.push_back(area);
    return out;
  }
  RECTL r;
  if (pco->iDComplexity == DC_COMPLEX) {
    if (Clip* c = ClipFromObj(pco)) {
      RECTL bounded;
      if (!Intersect(area, pco->rclBounds, &bounded)) return out;
      for (const RECTL& cr : c->Rects())
        if (Intersect(cr, bounded, &r)) out.push_back(r);
      return out;
    }
  }
  if (Intersect(area, pco->rclBounds, &r)) out.push_back(r);
  return out;
}

// ---- Colour translation ---------------------------------------------------------------------------

Xlate::Xlate(std::shared_ptr<Palette> src, std::shared_ptr<Palette> dst)
    : source(std::move(src)), destination(std::move(dst)) {
  Build();
}

std::unique_ptr<Xlate> Xlate::ToMono(std::shared_ptr<Palette> src, ULONG backgroundRgb) {
  std::unique_ptr<Xlate> x(new Xlate());
  x->source = std::move(src);
  x->destination = Palette::Mono();
  x->toMono = true;
  x->monoBackground = backgroundRgb & 0xFFFFFF;
  x->Build();
  return x;
}

void Xlate::Build() {
  iUniq = gXlateUniq++;
  flXlate = 0;
  iSrcType = static_cast<USHORT>(source ? source->mode : PAL_INDEXED);
  iDstType = static_cast<USHORT>(destination ? destination->mode : PAL_INDEXED);
  cEntries = 0;
  pulXlate = nullptr;
  table_.clear();
  if (toMono) flXlate |= XO_TO_MONO;
  if (source && source->mode == PAL_INDEXED && destination) {
    table_.resize(source->entries.size());
    bool identity = !toMono && destination->mode == PAL_INDEXED;
    for (std::size_t i = 0; i < table_.size(); ++i) {
      ULONG rgb = source->entries[i] & 0xFFFFFF;
      table_[i] = toMono ? (rgb == monoBackground ? 1u : 0u) : destination->FromRgb(rgb);
      if (table_[i] != i) identity = false;
    }
    if (identity && !table_.empty()) {
      flXlate |= XO_TRIVIAL;
    } else {
      flXlate |= XO_TABLE;
      cEntries = static_cast<ULONG>(table_.size());
      pulXlate = table_.data();
    }
  } else if (source && destination && source->mode == PAL_BITFIELDS &&
             destination->mode == PAL_BITFIELDS && source->red == destination->red &&
             source->green == destination->green && source->blue == destination->blue && !toMono) {
    flXlate |= XO_TRIVIAL;
  }
  gXlates.Add(static_cast<XLATEOBJ*>(this));
}

Xlate::~Xlate() { gXlates.Remove(static_cast<XLATEOBJ*>(this)); }

ULONG Xlate::Translate(ULONG value) const {
  if (flXlate & XO_TRIVIAL) return value;
  if (!table_.empty()) return table_[value < table_.size() ? value : table_.size() - 1];
  ULONG rgb = source ? source->ToRgb(value) : value;
  if (toMono) return (rgb & 0xFFFFFF) == monoBackground ? 1u : 0u;
  return destination ? destination->FromRgb(rgb) : rgb;
}

Xlate* XlateFromObj(const XLATEOBJ* pxlo) { return gXlates.Find(pxlo); }

// ---- Brushes ---------------------------------------------------------------------------------------

std::unique_ptr<Brush> Brush::Solid(ULONG iSolidColor, ULONG rgb) {
  std::unique_ptr<Brush> b(new Brush());
  b->kind_ = Kind::Solid;
  b->iSolidColor = iSolidColor;
  b->pvRbrush = nullptr;
  b->flColorType = 0;
  b->rgb_ = rgb & 0xFFFFFF;
  gBrushes.Add(static_cast<BRUSHOBJ*>(b.get()));
  return b;
}

std::unique_ptr<Brush> Brush::Hatch(ULONG style, ULONG fore, ULONG back,
                                    std::shared_ptr<Palette> destination) {
  if (style >= HS_DDI_MAX) return nullptr;
  HBITMAP bm = EngCreateBitmap(SIZEL{8, 8}, 4, BMF_1BPP, BMF_TOPDOWN, nullptr);
  if (!bm) return nullptr;
  SURFOBJ* so = reinterpret_cast<SURFOBJ*>(bm);
  for (int y = 0; y < 8; ++y) static_cast<std::uint8_t*>(so->pvScan0)[y * 4] = kHatch[style][y];
  std::unique_ptr<Brush> b(new Brush());
  b->kind_ = Kind::Hatch;
  b->iSolidColor = 0xFFFFFFFF;
  b->pvRbrush = nullptr;
  b->flColorType = 0;
  b->hatch_ = style;
  b->rgb_ = fore & 0xFFFFFF;
  b->pattern_ = bm;
  b->xlate_ = std::make_unique<Xlate>(Palette::Indexed({fore & 0xFFFFFF, back & 0xFFFFFF}),
                                      std::move(destination));
  gBrushes.Add(static_cast<BRUSHOBJ*>(b.get()));
  return b;
}

std::unique_ptr<Brush> Brush::Halftone(ULONG rgb, ULONG iDitherFormat, LONG cx, LONG cy,
                                       std::shared_ptr<Palette> destination) {
  if (!destination) destination = Palette::DefaultFor(iDitherFormat);
  if (cx <= 0 || cy <= 0 || cx > 256 || cy > 256) return nullptr;
  HBITMAP bm = EngCreateBitmap(SIZEL{cx, cy}, 0, iDitherFormat, BMF_TOPDOWN, nullptr);
  if (!bm) return nullptr;
  View v;
  MakeView(reinterpret_cast<SURFOBJ*>(bm), &v);
  // Each channel lies between two neighbouring device colours; an ordered threshold picks the
  // upper one for the share of the cell the colour's position between them asks for.
  ULONG lo = destination->FromRgb(rgb), loRgb = destination->ToRgb(lo);
  int r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  int lr = loRgb & 0xFF, lg = (loRgb >> 8) & 0xFF, lb = (loRgb >> 16) & 0xFF;
  int step = (r - lr) + (g - lg) + (b - lb);  // > 0: the colour is lighter than its nearest
  ULONG hi = lo;
  double share = 0;
  if (step != 0) {
    int dir = step > 0 ? 1 : -1;
    for (int d = 1; d < 256 && hi == lo; ++d) {
      int cr = std::clamp(r + dir * d, 0, 255), cg = std::clamp(g + dir * d, 0, 255), cb = std::clamp(b + dir * d, 0, 255);
      hi = destination->FromRgb(static_cast<ULONG>(cr | (cg << 8) | (cb << 16)));
      if (cr == 0 || cr == 255) break;
    }
    ULONG hiRgb = destination->ToRgb(hi);
    int span = std::abs(static_cast<int>(hiRgb & 0xFF) - lr) + std::abs(static_cast<int>((hiRgb >> 8) & 0xFF) - lg) +
               std::abs(static_cast<int>((hiRgb >> 16) & 0xFF) - lb);
    share = span ? std::abs(step) / static_cast<double>(span) : 0;
  }
  std::vector<std::uint32_t> row(static_cast<std::size_t>(cx));
  for (LONG y = 0; y < cy; ++y) {
    for (LONG x = 0; x < cx; ++x) {
      // A 4 x 4 Bayer cell gives 16 evenly spread thresholds.
      static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
      double t = (kBayer[y & 3][x & 3] + 0.5) / 16.0;
      row[static_cast<std::size_t>(x)] = share > t ? hi : lo;
    }
    WritePixels(v, 0, y, cx, row.data());
  }
  std::unique_ptr<Brush> br(new Brush());
  br->kind_ = Kind::Pattern;
  br->iSolidColor = 0xFFFFFFFF;
  br->pvRbrush = nullptr;
  br->flColorType = 0;
  br->rgb_ = rgb & 0xFFFFFF;
  br->pattern_ = bm;
  br->xlate_ = std::make_unique<Xlate>(destination, destination);
  gBrushes.Add(static_cast<BRUSHOBJ*>(br.get()));
  return br;
}

std::unique_ptr<Brush> Brush::Pattern(const SURFOBJ* pattern, std::shared_ptr<Palette> patPalette,
                                      std::shared_ptr<Palette> destination) {
  View src;
  if (!MakeView(pattern, &src)) return nullptr;
  HBITMAP bm = EngCreateBitmap(pattern->sizlBitmap, 0, pattern->iBitmapFormat, BMF_TOPDOWN, nullptr);
  if (!bm) return nullptr;
  SURFOBJ* so = reinterpret_cast<SURFOBJ*>(bm);
  std::size_t rowBytes = (static_cast<std::size_t>(src.width) * src.bpp + 7) / 8;
  for (LONG y = 0; y < src.height; ++y)
    std::memcpy(static_cast<std::uint8_t*>(so->pvScan0) + so->lDelta * y, src.Row(y), rowBytes);
  std::unique_ptr<Brush> b(new Brush());
  b->kind_ = Kind::Pattern;
  b->iSolidColor = 0xFFFFFFFF;
  b->pvRbrush = nullptr;
  b->flColorType = 0;
  b->pattern_ = bm;
  if (!patPalette) patPalette = Palette::DefaultFor(pattern->iBitmapFormat);
  b->xlate_ = std::make_unique<Xlate>(std::move(patPalette), std::move(destination));
  gBrushes.Add(static_cast<BRUSHOBJ*>(b.get()));
  return b;
}

Brush::~Brush() {
  gBrushes.Remove(static_cast<BRUSHOBJ*>(this));
  if (pattern_) EngDeleteSurface(reinterpret_cast<HSURF>(pattern_));
}

SURFOBJ* Brush::PatternSurface() const { return reinterpret_cast<SURFOBJ*>(pattern_); }

const std::vector<std::uint32_t>& Brush::Tile(LONG* width, LONG* height) const {
  Brush* self = const_cast<Brush*>(this);
  if (tile_.empty() && pattern_) {
    View v;
    if (MakeView(PatternSurface(), &v)) {
      self->tile_.resize(static_cast<std::size_t>(v.width) * v.height);
      for (LONG y = 0; y < v.height; ++y) {
        std::uint32_t* row = self->tile_.data() + static_cast<std::size_t>(y) * v.width;
        ReadPixels(v, 0, y, v.width, row);
        for (LONG x = 0; x < v.width; ++x) row[x] = xlate_->Translate(row[x]);
      }
      self->tileW_ = v.width;
      self->tileH_ = v.height;
    }
  }
  *width = tileW_;
  *height = tileH_;
  return tile_;
}

void* Brush::AllocRealization(ULONG cj) {
  realization_.reset(new (std::nothrow) std::uint8_t[cj ? cj : 1]());
  return realization_.get();
}

Brush* BrushFromObj(const BRUSHOBJ* pbo) { return gBrushes.Find(pbo); }

// ---- Paths ------------------------------------------------------------------------------------------

Path::Path() {
  fl = 0;
  cCurves = 0;
  gPaths.Add(static_cast<PATHOBJ*>(this));
}
Path::~Path() { gPaths.Remove(static_cast<PATHOBJ*>(this)); }

static void NotePoint(Path* p, POINTFIX pt) {
  if ((pt.x & 15) || (pt.y & 15)) p->fl &= ~static_cast<FLONG>(PO_ALL_INTEGERS);
}

void Path::MoveTo(POINTFIX p) {
  if (records_.empty()) fl |= PO_ALL_INTEGERS;
  records_.push_back({PD_BEGINSUBPATH | PD_ENDSUBPATH, {p}});
  open_ = true;
  last_ = p;
  NotePoint(this, p);
}

void Path::LineTo(POINTFIX p) {
  if (!open_) MoveTo(last_);
  Record& cur = records_.back();
  if (cur.flags & PD_BEZIERS) {
    cur.flags &= ~static_cast<FLONG>(PD_ENDSUBPATH);
    records_.push_back({PD_ENDSUBPATH, {p}});
  } else {
    cur.points.push_back(p);
  }
  ++cCurves;
  last_ = p;
  NotePoint(this, p);
}

void Path::BezierTo(POINTFIX c1, POINTFIX c2, POINTFIX end) {
  if (!open_) MoveTo(last_);
  Record& cur = records_.back();
  if (cur.flags & PD_BEZIERS) {
    cur.points.insert(cur.points.end(), {c1, c2, end});
  } else if ((cur.flags & PD_BEGINSUBPATH) && cur.points.size() == 1) {
    cur.flags |= PD_BEZIERS;
    cur.points.insert(cur.points.end(), {c1, c2, end});
  } else {
    cur.flags &= ~static_cast<FLONG>(PD_ENDSUBPATH);
    records_.push_back({PD_BEZIERS | PD_ENDSUBPATH, {c1, c2, end}});
  }
  fl |= PO_BEZIERS;
  ++cCurves;
  last_ = end;
  NotePoint(this, c1);
  NotePoint(this, c2);
  NotePoint(this, end);
}

void Path::CloseFigure() {
  if (!open_) return;
  records_.back().flags |= PD_ENDSUBPATH | PD_CLOSEFIGURE;
  // The figure's start is where the next one begins unless moved.
  for (auto it = records_.rbegin(); it != records_.rend(); ++it)
    if (it->flags & PD_BEGINSUBPATH) {
      last_ = it->points.front();
      break;
    }
  open_ = false;
}

Path* PathFromObj(const PATHOBJ* ppo) { return gPaths.Find(ppo); }

namespace {

void FlattenBezier(POINTFIX p0, POINTFIX p1, POINTFIX p2, POINTFIX p3, std::vector<POINTFIX>* out) {
  // Enough steps that each chord is about two pixels at most, never a runaway count.
  auto dist = [](POINTFIX a, POINTFIX b) {
    return std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y);
  };
  double len = dist(p0, p1) + dist(p1, p2) + dist(p2, p3);
  int steps = static_cast<int>(std::clamp(len / 32.0, 1.0, 512.0));
  for (int i = 1; i <= steps; ++i) {
    double t = static_cast<double>(i) / steps, u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    out->push_back(POINTFIX{static_cast<FIX>(std::lround(a * p0.x + b * p1.x + c * p2.x + d * p3.x)),
                            static_cast<FIX>(std::lround(a * p0.y + b * p1.y + c * p2.y + d * p3.y))});
  }
}

}  // namespace

std::vector<Polyline> FlattenPath(const Path& path) {
  std::vector<Polyline> out;
  for (const Path::Record& rec : path.Records()) {
    std::size_t i = 0;
    if ((rec.flags & PD_BEGINSUBPATH) || out.empty()) {
      out.push_back({});
      if (!rec.points.empty()) out.back().points.push_back(rec.points[0]);
      i = 1;
    }
    Polyline& pl = out.back();
    if (rec.flags & PD_BEZIERS) {
      for (; i + 3 <= rec.points.size(); i += 3) {
        POINTFIX p0 = pl.points.empty() ? rec.points[i] : pl.points.back();
        FlattenBezier(p0, rec.points[i], rec.points[i + 1], rec.points[i + 2], &pl.points);
      }
    } else {
      for (; i < rec.points.size(); ++i) pl.points.push_back(rec.points[i]);
    }
    if ((rec.flags & PD_ENDSUBPATH) && (rec.flags & PD_CLOSEFIGURE)) pl.closed = true;
  }
  return out;
}

// ---- Transforms ---------------------------------------------------------------------------------

Xform::Xform(const XFORML& m) : matrix(m) {
  ulReserved = 0;
  gXforms.Add(static_cast<XFORMOBJ*>(this));
}
Xform::~Xform() { gXforms.Remove(static_cast<XFORMOBJ*>(this)); }
Xform* XformFromObj(const XFORMOBJ* pxo) { return gXforms.Find(pxo); }

}  // namespace eng

using namespace eng;

extern "C" {

CLIPOBJ* APIENTRY EngCreateClip() {
  Clip* c = new (std::nothrow) Clip();
  if (!c) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  gCreatedClips.Add(static_cast<CLIPOBJ*>(c));
  return c;
}

void APIENTRY EngDeleteClip(CLIPOBJ* pco) {
  Clip* c = gCreatedClips.Find(pco);
  if (!c) return;
  gCreatedClips.Remove(static_cast<CLIPOBJ*>(c));
  delete c;
}

ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection,
                                  ULONG cLimit) {
  Clip* c = ClipFromObj(pco);
  if (!c || iType != CT_RECTANGLES) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<RECTL> list;
  if (pco->iDComplexity == DC_COMPLEX) {
    for (const RECTL& r : c->Rects()) {
      RECTL x;
      if (Intersect(r, pco->rclBounds, &x)) list.push_back(x);
    }
  } else if (!IsEmpty(pco->rclBounds)) {
    list.push_back(pco->rclBounds);
  }
  // The list is in bands top to bottom, left to right within a band; the other directions
  // reverse the bands, the rectangles within each band, or both.
  bool leftwards = iDirection == CD_LEFTDOWN || iDirection == CD_LEFTUP;
  bool upwards = iDirection == CD_RIGHTUP || iDirection == CD_LEFTUP;
  std::vector<std::vector<RECTL>> bands;
  for (const RECTL& r : list) {
    if (bands.empty() || bands.back().front().top != r.top || bands.back().front().bottom != r.bottom)
      bands.push_back({});
    bands.back().push_back(r);
  }
  if (upwards) std::reverse(bands.begin(), bands.end());
  c->enumList.clear();
  for (auto& b : bands) {
    if (leftwards) std::reverse(b.begin(), b.end());
    c->enumList.insert(c->enumList.end(), b.begin(), b.end());
  }
  c->enumNext = 0;
  if (cLimit == 0 || c->enumList.size() > cLimit) return 0xFFFFFFFF;
  return static_cast<ULONG>(c->enumList.size());
}

BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  Clip* c = ClipFromObj(pco);
  if (!c || !pul || cj < sizeof(ULONG)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ENUMRECTS* er = reinterpret_cast<ENUMRECTS*>(pul);
  std::size_t room = (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
  if (room == 0) {
    // A buffer that cannot take one rectangle would make the caller loop for ever.
    er->c = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::size_t left = c->enumList.size() - std::min(c->enumNext, c->enumList.size());
  std::size_t n = std::min(room, left);
  for (std::size_t i = 0; i < n; ++i) er->arcl[i] = c->enumList[c->enumNext + i];
  er->c = static_cast<ULONG>(n);
  c->enumNext += n;
  return c->enumNext < c->enumList.size();
}

void APIENTRY PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  if (Path* p = PathFromObj(ppo)) p->enumNext = 0;
}

BOOL APIENTRY PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  Path* p = PathFromObj(ppo);
  if (!p || !ppd) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto& recs = p->Records();
  if (p->enumNext >= recs.size()) {
    ppd->flags = 0;
    ppd->count = 0;
    ppd->pptfx = nullptr;
    return FALSE;
  }
  const Path::Record& r = recs[p->enumNext++];
  ppd->flags = r.flags;
  ppd->count = static_cast<ULONG>(r.points.size());
  ppd->pptfx = const_cast<POINTFIX*>(r.points.data());
  return p->enumNext < recs.size();
}

void APIENTRY PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx) {
  if (!prectfx) return;
  *prectfx = RECTFX{0, 0, 0, 0};
  Path* p = PathFromObj(ppo);
  if (!p) return;
  bool first = true;
  for (const auto& r : p->Records())
    for (const POINTFIX& pt : r.points) {
      if (first) {
        *prectfx = RECTFX{pt.x, pt.y, pt.x, pt.y};
        first = false;
      }
      prectfx->xLeft = std::min(prectfx->xLeft, pt.x);
      prectfx->yTop = std::min(prectfx->yTop, pt.y);
      prectfx->xRight = std::max(prectfx->xRight, pt.x);
      prectfx->yBottom = std::max(prectfx->yBottom, pt.y);
    }
}

PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  Brush* b = BrushFromObj(pbo);
  if (!b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* p = b->AllocRealization(cj);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

using PfnRealizeBrush = BOOL(APIENTRY*)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);

PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  if (!pbo) return nullptr;
  if (pbo->pvRbrush) return pbo->pvRbrush;
  Brush* b = BrushFromObj(pbo);
  if (!b || b->IsSolid() || !b->target) return nullptr;
  auto dev = FindDevice(b->target->hdev);
  if (!dev) return nullptr;
  auto realize = reinterpret_cast<PfnRealizeBrush>(reinterpret_cast<void (*)()>(dev->Find(INDEX_DrvRealizeBrush)));
  if (!realize) return nullptr;
  b->DropRealization();
  if (!realize(pbo, b->target, b->PatternSurface(), nullptr, b->PatternXlate(), b->HatchStyle())) {
    pbo->pvRbrush = nullptr;
    b->DropRealization();
    return nullptr;
  }
  // The block the driver allocated during the call is the realization.
  if (!pbo->pvRbrush) pbo->pvRbrush = b->Realization();
  return pbo->pvRbrush;
}

ULONG APIENTRY BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) {
  Brush* b = BrushFromObj(pbo);
  if (!b || !b->IsSolid()) return 0xFFFFFFFF;
  return b->Rgb();
}

ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return iColor;
  Xlate* x = XlateFromObj(pxlo);
  if (!x) {
    if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate && pxlo->cEntries)
      return pxlo->pulXlate[iColor < pxlo->cEntries ? iColor : pxlo->cEntries - 1];
    return iColor;
  }
  return x->Translate(iColor);
}

ULONG APIENTRY XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) {
  Xlate* x = XlateFromObj(pxlo);
  if (!x) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::shared_ptr<Palette> p;
  if (iPal == XO_SRCPALETTE) p = x->source;
  else if (iPal == XO_DESTPALETTE || iPal == XO_DESTDCPALETTE) p = x->destination;
  else if (iPal == XO_SRCBITFIELDS || iPal == XO_DESTBITFIELDS) {
    p = iPal == XO_SRCBITFIELDS ? x->source : x->destination;
    if (!p || p->mode != PAL_BITFIELDS) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    ULONG masks[3] = {p->red, p->green, p->blue};
    if (!pPal) return 3;
    ULONG n = std::min<ULONG>(cPal, 3);
    for (ULONG i = 0; i < n; ++i) pPal[i] = masks[i];
    return n;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!p || p->mode != PAL_INDEXED) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ULONG count = static_cast<ULONG>(p->entries.size());
  if (!pPal) return count;
  ULONG n = std::min(cPal, count);
  for (ULONG i = 0; i < n; ++i) pPal[i] = p->entries[i];
  return n;
}

ULONG APIENTRY XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  Xform* x = XformFromObj(pxo);
  if (!x) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return DDI_ERROR;
  }
  if (pxform) *pxform = x->matrix;
  const XFORML& m = x->matrix;
  if (m.eM12 != 0 || m.eM21 != 0) return GX_GENERAL;
  if (m.eM11 != 1 || m.eM22 != 1) return GX_SCALE;
  if (m.eDx != 0 || m.eDy != 0) return GX_OFFSET;
  return GX_IDENTITY;
}

BOOL APIENTRY XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn,
                                   PVOID pvOut) {
  Xform* x = XformFromObj(pxo);
  if (!x || !pvIn || !pvOut || iMode > XF_INV_FXTOL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const XFORML& m = x->matrix;
  double a = m.eM11, b = m.eM12, c = m.eM21, d = m.eM22, e = m.eDx, f = m.eDy;
  bool inverse = iMode == XF_INV_LTOL || iMode == XF_INV_FXTOL;
  if (inverse) {
    double det = a * d - b * c;
    if (det == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    double ie = -(e * ia + f * ic), iff = -(e * ib + f * id);
    a = ia, b = ib, c = ic, d = id, e = ie, f = iff;
  }
  const POINTL* in = static_cast<const POINTL*>(pvIn);
  POINTL* out = static_cast<POINTL*>(pvOut);
  double inScale = iMode == XF_INV_FXTOL ? 1.0 / 16 : 1.0;
  double outScale = iMode == XF_LTOFX ? 16.0 : 1.0;
  for (ULONG i = 0; i < cPoints; ++i) {
    double px = in[i].x * inScale, py = in[i].y * inScale;
    double ox = (px * a + py * c + e) * outScale, oy = (px * b + py * d + f) * outScale;
    out[i].x = static_cast<LONG>(std::lround(ox));
    out[i].y = static_cast<LONG>(std::lround(oy));
  }
  return TRUE;
}

}  // extern "C"

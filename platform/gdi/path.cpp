// Lines and paths: cosmetic lines, geometric wide lines and path fills (alternate and winding).
#include <algorithm>
#include <cmath>

#include "platform/gdi/raster.h"

namespace eng {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Clip rectangles of a drawing, and the ones that cross each row.
class RowClip {
 public:
  RowClip(const View& dst, const CLIPOBJ* pco, const RECTL& area) : rects_(TargetRects(dst, pco, area)) {
    for (const RECTL& r : rects_) {
      if (bounds_.right <= bounds_.left) bounds_ = r;
      bounds_.left = std::min(bounds_.left, r.left);
      bounds_.top = std::min(bounds_.top, r.top);
      bounds_.right = std::max(bounds_.right, r.right);
      bounds_.bottom = std::max(bounds_.bottom, r.bottom);
    }
  }
  bool Empty() const { return rects_.empty(); }
  const RECTL& Bounds() const { return bounds_; }
  // Calls f(x0, x1) for each part of span [x0, x1) of row y inside the clip.
  template <class F>
  void Span(LONG y, LONG x0, LONG x1, F&& f) const {
    for (const RECTL& r : rects_) {
      if (y < r.top || y >= r.bottom) continue;
      LONG a = std::max(x0, r.left), b = std::min(x1, r.right);
      if (a < b) f(a, b);
    }
  }
  bool Contains(LONG x, LONG y) const {
    for (const RECTL& r : rects_)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  }

 private:
  std::vector<RECTL> rects_;
  RECTL bounds_{0, 0, 0, 0};
};

struct Edge {
  double x0, y0, x1, y1;  // pixels, y0 < y1
  int dir;
};

// Fills polygons (closed, in pixels) by the fill rule; a pixel is inside when its centre is.
void FillPolygons(const View& dst, const RowClip& clip, const std::vector<std::vector<POINTE>>& polys,
                  bool winding, const PatternRow& pat, std::uint8_t rop3) {
  std::vector<Edge> edges;
  double minY = 1e300, maxY = -1e300;
  const RECTL& cb0 = clip.Bounds();
  for (const auto& poly : polys) {
    std::size_t n = poly.size();
    // A closed polygon wholly outside the clip (the dashes of a long styled line, say) changes no
    // pixel inside it: to its right it adds an even number of crossings and no winding.
    double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
    for (const POINTE& p : poly) {
      l = std::min<double>(l, p.x), t = std::min<double>(t, p.y);
      r = std::max<double>(r, p.x), b = std::max<double>(b, p.y);
    }
    if (b < cb0.top || t > cb0.bottom || l > cb0.right || r < cb0.left) continue;
    for (std::size_t i = 0; i < n; ++i) {
      POINTE a = poly[i], b = poly[(i + 1) % n];
      if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
      if (a.y == b.y) continue;
      Edge e = a.y < b.y ? Edge{a.x, a.y, b.x, b.y, 1} : Edge{b.x, b.y, a.x, a.y, -1};
      edges.push_back(e);
      minY = std::min(minY, e.y0);
      maxY = std::max(maxY, e.y1);
    }
  }
  if (edges.empty() || clip.Empty()) return;
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  const RECTL& cb = clip.Bounds();
  LONG yStart = std::max<LONG>(cb.top, static_cast<LONG>(std::max(std::floor(minY - 0.5), -1e9)));
  LONG yEnd = std::min<LONG>(cb.bottom, static_cast<LONG>(std::min(std::ceil(maxY), 1e9)) + 1);
  std::vector<const Edge*> active;
  std::vector<std::pair<double, int>> xs;
  std::size_t next = 0;
  for (LONG y = yStart; y < yEnd; ++y) {
    double yc = y + 0.5;
    while (next < edges.size() && edges[next].y0 <= yc) active.push_back(&edges[next++]);
    active.erase(std::remove_if(active.begin(), active.end(), [yc](const Edge* e) { return e->y1 <= yc; }),
                 active.end());
    xs.clear();
    for (const Edge* e : active) {
      if (e->y0 > yc) continue;
      double x = e->x0 + (yc - e->y0) * (e->x1 - e->x0) / (e->y1 - e->y0);
      xs.push_back({x, e->dir});
    }
    if (xs.empty()) continue;
    std::sort(xs.begin(), xs.end());
    int wind = 0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      wind += winding ? xs[i].second : 1;
      bool inside = winding ? wind != 0 : (wind & 1) != 0;
      if (!inside) continue;
      // Pixels whose centres lie in [xa, xb).
      double xa = xs[i].first, xb = xs[i + 1].first;
      double fa = std::ceil(xa - 0.5), fb = std::ceil(xb - 0.5);
      LONG a = static_cast<LONG>(std::clamp(fa, static_cast<double>(cb.left), static_cast<double>(cb.right)));
      LONG b = static_cast<LONG>(std::clamp(fb, static_cast<double>(cb.left), static_cast<double>(cb.right)));
      if (a < b) clip.Span(y, a, b, [&](LONG s, LONG t) { FillSpan(dst, y, s, t, pat, rop3); });
    }
  }
}

// One pixel through a ROP3 with the brush's value there.
void Plot(const View& dst, LONG x, LONG y, const PatternRow& pat, std::uint8_t rop3) {
  FillSpan(dst, y, x, x + 1, pat, rop3);
}

// A one-pixel line from (x0, y0) up to but not including (x1, y1); the style decides pixel by
// pixel. Only the steps whose major coordinate lies in the clip bounds are walked, so a line with
// far-away ends costs no more than one across the surface.
template <class Style>
void CosmeticLine(const View& dst, const RowClip& clip, LONG x0, LONG y0, LONG x1, LONG y1,
                  const PatternRow& pat, std::uint8_t rop3, Style& style) {
  std::int64_t dx = std::llabs(static_cast<std::int64_t>(x1) - x0);
  std::int64_t dy = std::llabs(static_cast<std::int64_t>(y1) - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  bool xMajor = dx >= dy;
  std::int64_t steps = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  if (steps == 0) return;
  const RECTL& cb = clip.Bounds();
  std::int64_t m0 = xMajor ? x0 : y0, n0 = xMajor ? y0 : x0;
  int ms = xMajor ? sx : sy, ns = xMajor ? sy : sx;
  std::int64_t lo = xMajor ? cb.left : cb.top, hi = xMajor ? cb.right : cb.bottom;
  std::int64_t first, last;  // steps [first, last) fall inside [lo, hi) on the major axis
  if (ms > 0) {
    first = std::max<std::int64_t>(0, lo - m0);
    last = std::min<std::int64_t>(steps, hi - m0);
  } else {
    first = std::max<std::int64_t>(0, m0 - hi + 1);
    last = std::min<std::int64_t>(steps, m0 - lo + 1);
  }
  if (first >= last) {
    style.Skip(static_cast<std::uint64_t>(steps));
    return;
  }
  style.Skip(static_cast<std::uint64_t>(first));
  for (std::int64_t i = first; i < last; ++i) {
    bool draw = style();
    if (!draw) continue;
    // The minor coordinate rounds to the nearest pixel, halves away from the start.
    std::int64_t m = m0 + ms * i;
    std::int64_t n = n0 + ns * ((2 * i * minor + steps) / (2 * steps));
    std::int64_t x = xMajor ? m : n, y = xMajor ? n : m;
    if (x >= cb.left && x < cb.right && y >= cb.top && y < cb.bottom &&
        clip.Contains(static_cast<LONG>(x), static_cast<LONG>(y)))
      Plot(dst, static_cast<LONG>(x), static_cast<LONG>(y), pat, rop3);
  }
  style.Skip(static_cast<std::uint64_t>(steps - last));
}

struct Solid {
  bool operator()() { return true; }
  void Skip(std::uint64_t) {}
};

RECTL PolylineBounds(const std::vector<Polyline>& lines, LONG grow) {
  LONG l = 0, t = 0, r = 0, b = 0;
  bool first = true;
  for (const Polyline& pl : lines)
    for (const POINTFIX& p : pl.points) {
      LONG x0 = FXTOLFLOOR(p.x), y0 = FXTOLFLOOR(p.y);
      if (first) {
        l = r = x0;
        t = b = y0;
        first = false;
      }
      l = std::min(l, x0);
      t = std::min(t, y0);
      r = std::max(r, x0 + 1);
      b = std::max(b, y0 + 1);
    }
  auto sat = [](std::int64_t v) {
    return static_cast<LONG>(std::clamp<std::int64_t>(v, -0x7FFFFFF, 0x7FFFFFF));
  };
  return RECTL{sat(std::int64_t{l} - grow), sat(std::int64_t{t} - grow), sat(std::int64_t{r} + grow),
               sat(std::int64_t{b} + grow)};
}

// The styling of a cosmetic line: which pixels along the line are drawn.
class Styler {
 public:
  explicit Styler(const LINEATTRS* la) {
    if (!la) return;
    alternate_ = (la->fl & LA_ALTERNATE) != 0;
    if ((la->fl & LA_STYLED) && la->pstyle && la->cstyle) {
      for (ULONG i = 0; i < la->cstyle && i < 64; ++i) {
        LONG v = (la->fl & LA_GEOMETRIC) ? static_cast<LONG>(la->pstyle[i].e) : la->pstyle[i].l;
        style_.push_back(std::max<LONG>(v, 1));
      }
      gapFirst_ = (la->fl & LA_STARTGAP) != 0;
      for (LONG v : style_) period_ += v;
    }
  }
  void Skip(std::uint64_t n) { pos_ += n; }
  bool operator()() {
    std::uint64_t k = pos_++;
    if (alternate_) return (k & 1) == 0;
    if (style_.empty()) return true;
    std::uint64_t at = k % static_cast<std::uint64_t>(period_);
    for (std::size_t i = 0; i < style_.size(); ++i) {
      if (at < static_cast<std::uint64_t>(style_[i])) return ((i & 1) == 0) != gapFirst_;
      at -= static_cast<std::uint64_t>(style_[i]);
    }
    return true;
  }

 private:
  bool alternate_ = false, gapFirst_ = false;
  std::vector<LONG> style_;
  LONG period_ = 0;
  std::uint64_t pos_ = 0;
};

void AddCircle(std::vector<std::vector<POINTE>>* polys, double cx, double cy, double r) {
  int n = static_cast<int>(std::clamp(r * 2, 8.0, 128.0));
  std::vector<POINTE> c;
  for (int i = 0; i < n; ++i) {
    double a = -2 * kPi * i / n;  // same turning sense as the segment bodies
    c.push_back(POINTE{static_cast<FLOATL>(cx + r * std::cos(a)), static_cast<FLOATL>(cy + r * std::sin(a))});
  }
  polys->push_back(std::move(c));
}

// Gives a polygon the orientation of the segment bodies, so that the winding fill unites them.
void Orient(std::vector<POINTE>* p) {
  double area = 0;
  for (std::size_t i = 0; i < p->size(); ++i) {
    const POINTE& a = (*p)[i];
    const POINTE& b = (*p)[(i + 1) % p->size()];
    area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  if (area > 0) std::reverse(p->begin(), p->end());
}

// The outline of a geometric wide line as polygons to be filled by the winding rule.
std::vector<std::vector<POINTE>> WidenLines(const std::vector<Polyline>& lines, double width,
                                            ULONG join, ULONG cap, double miterLimit) {
  std::vector<std::vector<POINTE>> polys;
  double h = width / 2;
  auto pe = [](double x, double y) { return POINTE{static_cast<FLOATL>(x), static_cast<FLOATL>(y)}; };
  for (const Polyline& pl : lines) {
    std::vector<std::pair<double, double>> pts;
    for (const POINTFIX& p : pl.points) {
      std::pair<double, double> q{p.x / 16.0, p.y / 16.0};
      if (pts.empty() || pts.back() != q) pts.push_back(q);
    }
    if (pl.closed && pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
    if (pts.size() == 1) {
      if (cap == ENDCAP_ROUND) AddCircle(&polys, pts[0].first, pts[0].second, h);
      else if (cap == ENDCAP_SQUARE) {
        double x = pts[0].first, y = pts[0].second;
        std::vector<POINTE> sq{pe(x - h, y - h), pe(x + h, y - h), pe(x + h, y + h), pe(x - h, y + h)};
        Orient(&sq);
        polys.push_back(std::move(sq));
      }
      continue;
    }
    std::size_t nseg = pl.closed ? pts.size() : pts.size() - 1;
    for (std::size_t i = 0; i < nseg; ++i) {
      auto [ax, ay] = pts[i];
      auto [bx, by] = pts[(i + 1) % pts.size()];
      double len = std::hypot(bx - ax, by - ay);
      double ux = (bx - ax) / len, uy = (by - ay) / len;
      if (!pl.closed && cap == ENDCAP_SQUARE) {
        if (i == 0) ax -= ux * h, ay -= uy * h;
        if (i == nseg - 1) bx += ux * h, by += uy * h;
      }
      double nx = -uy * h, ny = ux * h;
      std::vector<POINTE> q{pe(ax + nx, ay + ny), pe(bx + nx, by + ny), pe(bx - nx, by - ny), pe(ax - nx, ay - ny)};
      Orient(&q);
      polys.push_back(std::move(q));
    }
    // Joins at every inner vertex, and at all vertices of a closed figure.
    std::size_t first = pl.closed ? 0 : 1, last = pl.closed ? pts.size() : pts.size() - 1;
    for (std::size_t i = first; i < last; ++i) {
      auto [px, py] = pts[(i + pts.size() - 1) % pts.size()];
      auto [jx, jy] = pts[i];
      auto [qx, qy] = pts[(i + 1) % pts.size()];
      if (join == JOIN_ROUND) {
        AddCircle(&polys, jx, jy, h);
        continue;
      }
      double l1 = std::hypot(jx - px, jy - py), l2 = std::hypot(qx - jx, qy - jy);
      double d1x = (jx - px) / l1, d1y = (jy - py) / l1, d2x = (qx - jx) / l2, d2y = (qy - jy) / l2;
      for (int s = -1; s <= 1; s += 2) {
        double n1x = -d1y * h * s, n1y = d1x * h * s, n2x = -d2y * h * s, n2y = d2x * h * s;
        std::vector<POINTE> t{pe(jx, jy), pe(jx + n1x, jy + n1y), pe(jx + n2x, jy + n2y)};
        if (join == JOIN_MITER) {
          // The offset lines meet at the miter point unless they are parallel.
          double cross = d1x * d2y - d1y * d2x;
          if (std::fabs(cross) > 1e-9) {
            double ex = (jx + n2x) - (jx + n1x), ey = (jy + n2y) - (jy + n1y);
            double tt = (ex * d2y - ey * d2x) / cross;
            double mx = jx + n1x + d1x * tt, my = jy + n1y + d1y * tt;
            if (std::hypot(mx - jx, my - jy) <= miterLimit * h)
              t = {pe(jx, jy), pe(jx + n1x, jy + n1y), pe(mx, my), pe(jx + n2x, jy + n2y)};
          }
        }
        Orient(&t);
        polys.push_back(std::move(t));
      }
    }
    if (!pl.closed && cap == ENDCAP_ROUND) {
      AddCircle(&polys, pts.front().first, pts.front().second, h);
      AddCircle(&polys, pts.back().first, pts.back().second, h);
    }
  }
  return polys;
}

// A styled geometric line as its dashes: open polylines along the figures, the style array giving
// dash and gap lengths in device units (gap first with LA_STARTGAP).
std::vector<Polyline> Dashes(const std::vector<Polyline>& lines, const LINEATTRS* la, double scale,
                             const RECTL& keep) {
  // Dashes outside keep (the clip, grown by the line's reach) are dropped as they end.
  auto outside = [&keep](const Polyline& d) {
    LONG l = 0x7FFFFFFF, t = 0x7FFFFFFF, r = -0x7FFFFFFF, b = -0x7FFFFFFF;
    for (const POINTFIX& p : d.points) {
      l = std::min(l, FXTOLFLOOR(p.x)), t = std::min(t, FXTOLFLOOR(p.y));
      r = std::max(r, FXTOLFLOOR(p.x)), b = std::max(b, FXTOLFLOOR(p.y));
    }
    return r < keep.left || l >= keep.right || b < keep.top || t >= keep.bottom;
  };
  std::vector<double> style;
  for (ULONG i = 0; i < la->cstyle && i < 64; ++i) {
    double v = la->pstyle[i].e * scale;
    style.push_back(std::isfinite(v) && v > 0.5 ? std::min(v, 1e7) : 0.5);
  }
  std::vector<Polyline> out;
  std::size_t idx = 0;
  double left = style[0];
  bool on = (la->fl & LA_STARTGAP) == 0;
  auto fx = [](double v) { return static_cast<FIX>(std::clamp(std::round(v * 16), -2147483647.0, 2147483647.0)); };
  int switches = 0;
  for (const Polyline& pl : lines) {
    std::vector<POINTFIX> pts = pl.points;
    if (pl.closed && !pts.empty()) pts.push_back(pts.front());
    if (on && !pts.empty()) out.push_back({{pts.front()}, false});
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      double ax = pts[i].x / 16.0, ay = pts[i].y / 16.0, bx = pts[i + 1].x / 16.0, by = pts[i + 1].y / 16.0;
      double len = std::hypot(bx - ax, by - ay), at = 0;
      // Bounded: a stroke has at most this many style switches.
      for (; len - at > left && switches < 20000; ++switches) {
        at += left;
        double t = at / len;
        POINTFIX p{fx(ax + (bx - ax) * t), fx(ay + (by - ay) * t)};
        if (on) {
          out.back().points.push_back(p);
          if (outside(out.back())) out.pop_back();
        }
        on = !on;
        if (on) out.push_back({{p}, false});
        idx = (idx + 1) % style.size();
        left = style[idx];
      }
      left -= len - at;
      if (on) out.back().points.push_back(pts[i + 1]);
    }
    // A dash still on ends with its figure.
    if (on && !out.empty() && outside(out.back())) out.pop_back();
  }
  return out;
}

double GeometricWidth(const LINEATTRS* la, const XFORMOBJ* pxo) {
  double w = la->elWidth.e;
  if (Xform* x = XformFromObj(pxo)) {
    const XFORML& m = x->matrix;
    w *= std::sqrt(std::fabs(static_cast<double>(m.eM11) * m.eM22 - static_cast<double>(m.eM12) * m.eM21));
  }
  return std::isfinite(w) ? std::clamp(w, 0.0, 1e6) : 0.0;
}

bool Stroke(SURFOBJ* pso, Path* path, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org,
            LINEATTRS* la, MIX mix) {
  View dst;
  if (!MakeView(pso, &dst)) return false;
  PatternRow pat(pbo, org);
  std::uint8_t rop3 = MixToRop4(mix) & 0xFF;
  if (!path || !la || (RopUsesPattern(rop3) && !pat.Valid())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::vector<Polyline> lines = FlattenPath(*path);
  bool geometric = (la->fl & LA_GEOMETRIC) != 0;
  double width = geometric ? GeometricWidth(la, pxo) : 1;
  LONG grow = static_cast<LONG>(std::ceil(width * std::max<double>(1, la->eMiterLimit))) + 2;
  RowClip clip(dst, pco, PolylineBounds(lines, grow));
  if (clip.Empty()) return true;
  if (geometric && width > 1) {
    double limit = std::isfinite(la->eMiterLimit) && la->eMiterLimit >= 1 ? la->eMiterLimit : 10;
    if ((la->fl & LA_STYLED) && la->pstyle && la->cstyle) {
      RECTL keep = clip.Bounds();
      LONG reach = grow;
      keep = RECTL{keep.left - reach, keep.top - reach, keep.right + reach, keep.bottom + reach};
      lines = Dashes(lines, la, width / std::max<double>(la->elWidth.e, 1e-6), keep);
    }
    FillPolygons(dst, clip, WidenLines(lines, width, la->iJoin, la->iEndCap, limit), true, pat, rop3);
    return true;
  }
  Styler style(la);
  for (const Polyline& pl : lines) {
    std::size_t n = pl.points.size();
    if (n == 0) continue;
    for (std::size_t i = 0; i + 1 < n; ++i)
      CosmeticLine(dst, clip, FXTOLROUND(pl.points[i].x), FXTOLROUND(pl.points[i].y),
                   FXTOLROUND(pl.points[i + 1].x), FXTOLROUND(pl.points[i + 1].y), pat, rop3, style);
    if (pl.closed && n > 1)
      CosmeticLine(dst, clip, FXTOLROUND(pl.points[n - 1].x), FXTOLROUND(pl.points[n - 1].y),
                   FXTOLROUND(pl.points[0].x), FXTOLROUND(pl.points[0].y), pat, rop3, style);
  }
  return true;
}

bool Fill(SURFOBJ* pso, Path* path, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix, FLONG fl) {
  View dst;
  if (!MakeView(pso, &dst)) return false;
  PatternRow pat(pbo, org);
  std::uint8_t rop3 = MixToRop4(mix) & 0xFF;
  if (!path || (RopUsesPattern(rop3) && !pat.Valid())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::vector<Polyline> lines = FlattenPath(*path);
  RowClip clip(dst, pco, PolylineBounds(lines, 1));
  std::vector<std::vector<POINTE>> polys;
  for (const Polyline& pl : lines) {
    std::vector<POINTE> poly;
    for (const POINTFIX& p : pl.points) poly.push_back(POINTE{p.x / 16.0f, p.y / 16.0f});
    if (poly.size() > 2) polys.push_back(std::move(poly));
  }
  FillPolygons(dst, clip, polys, (fl & FP_WINDINGMODE) != 0, pat, rop3);
  return true;
}

}  // namespace
}  // namespace eng

using namespace eng;

extern "C" {

BOOL APIENTRY EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2,
                        LONG y2, RECTL* prclBounds, MIX mix) {
  View dst;
  if (!MakeView(pso, &dst)) return FALSE;
  PatternRow pat(pbo, nullptr);
  std::uint8_t rop3 = MixToRop4(mix) & 0xFF;
  if (RopUsesPattern(rop3) && !pat.Valid()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECTL box = Normalized(RECTL{x1, y1, x2, y2});
  box.right += 1;
  box.bottom += 1;
  RowClip clip(dst, pco, box);
  if (clip.Empty()) return TRUE;
  Solid solid;
  CosmeticLine(dst, clip, x1, y1, x2, y2, pat, rop3, solid);
  return TRUE;
}

BOOL APIENTRY EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                            BRUSHOBJ* pbo, POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  return Stroke(pso, PathFromObj(ppo), pco, pxo, pbo, pptlBrushOrg, plineattrs, mix) ? TRUE : FALSE;
}

BOOL APIENTRY EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo,
                          POINTL* pptlBrushOrg, MIX mix, FLONG flOptions) {
  return Fill(pso, PathFromObj(ppo), pco, pbo, pptlBrushOrg, mix, flOptions) ? TRUE : FALSE;
}

BOOL APIENTRY EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                   BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                   POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions) {
  Path* path = PathFromObj(ppo);
  if (!Fill(pso, path, pco, pboFill, pptlBrushOrg, mixFill, flOptions)) return FALSE;
  return Stroke(pso, path, pco, pxo, pboStroke, pptlBrushOrg, plineattrs, mixFill) ? TRUE : FALSE;
}

}  // extern "C"

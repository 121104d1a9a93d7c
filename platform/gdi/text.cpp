// Fonts and text: installed faces through FreeType, one glyph cache for the process, glyph runs
// and EngTextOut.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>

#include "platform/gdi/raster.h"

namespace eng {

struct FaceInfo {
  FT_Face face = nullptr;
  std::string file;
  int unitsPerEm = 2048;
  int winAscent = 0, winDescent = 0;
  int avgWidth = 0;
};

namespace {

constexpr double kPi = 3.14159265358979323846;

// FreeType objects are not thread-safe; every use goes through this lock.
std::mutex gFtMutex;
FT_Library gLibrary = nullptr;
std::map<std::string, std::unique_ptr<FaceInfo>> gFaces;

struct GlyphKey {
  const FaceInfo* face;
  LONG emX, emY;
  LONG angle;  // tenths of a degree
  bool oblique, bold;
  HGLYPH glyph;
  bool operator<(const GlyphKey& o) const {
    return std::tie(face, emX, emY, angle, oblique, bold, glyph) <
           std::tie(o.face, o.emX, o.emY, o.angle, o.oblique, o.bold, o.glyph);
  }
};
struct CachedGlyph {
  GLYPHDATA data{};
  std::vector<std::uint8_t> bits;  // a GLYPHBITS record
  LONG advance = 0;
  std::unique_ptr<Path> outline;  // made when first asked for
  GLYPHDATA outlineData{};
};
// One cache for every font of the process. The glyphs of a size stay while a font of that size
// lives, since drivers and glyph runs keep the pointers FONTOBJ_cGetGlyphs gives.
std::map<GlyphKey, std::unique_ptr<CachedGlyph>> gGlyphs;
std::map<GlyphKey, int> gSizeUsers;  // by the key of the size with glyph 0

GlyphKey SizeKey(const FaceInfo* face, LONG emX, LONG em, LONG angle) {
  return GlyphKey{face, emX, em, angle, false, false, 0};
}
void AcquireSize(const GlyphKey& k) { ++gSizeUsers[k]; }
void ReleaseSize(const GlyphKey& k) {
  auto it = gSizeUsers.find(k);
  if (it == gSizeUsers.end() || --it->second > 0) return;
  gSizeUsers.erase(it);
  GlyphKey last = k;
  last.glyph = ~HGLYPH{0};
  gGlyphs.erase(gGlyphs.lower_bound(k), gGlyphs.upper_bound(last));
}
Registry<Font> gFonts;
Registry<TextRun> gRuns;
std::atomic<ULONG> gFontUniq{1};

std::string FontDir() {
  if (const char* d = std::getenv("VX_FONT_DIR")) return d;
  return "/usr/share/fonts/truetype/dejavu";
}

FaceInfo* LoadFace(const std::string& file) {
  auto it = gFaces.find(file);
  if (it != gFaces.end()) return it->second.get();
  if (!gLibrary && FT_Init_FreeType(&gLibrary) != 0) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(gLibrary, file.c_str(), 0, &face) != 0) return nullptr;
  auto info = std::make_unique<FaceInfo>();
  info->face = face;
  info->file = file;
  info->unitsPerEm = face->units_per_EM ? face->units_per_EM : 2048;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    info->winAscent = os2->usWinAscent;
    info->winDescent = os2->usWinDescent;
    info->avgWidth = os2->xAvgCharWidth;
  } else {
    info->winAscent = face->ascender;
    info->winDescent = -face->descender;
  }
  FaceInfo* raw = info.get();
  gFaces[file] = std::move(info);
  return raw;
}

std::u16string Lower(const WCHAR* s) {
  std::u16string out;
  for (; s && *s; ++s) out.push_back(*s >= u'A' && *s <= u'Z' ? static_cast<char16_t>(*s + 32) : *s);
  return out;
}

}  // namespace

std::string FontFileFor(const WCHAR* faceName, bool bold, bool italic) {
  static const char16_t* kSerif[] = {u"times new roman", u"times", u"georgia", u"cambria", u"book antiqua",
                                     u"garamond", u"ms serif", u"dejavu serif", u"serif", u"palatino linotype"};
  static const char16_t* kMono[] = {u"courier new", u"courier", u"consolas", u"lucida console",
                                    u"dejavu sans mono", u"fixedsys", u"terminal", u"monospace"};
  static const char16_t* kNarrow[] = {u"arial narrow", u"dejavu sans condensed"};
  std::u16string name = Lower(faceName);
  enum { Sans, Serif, Mono, Narrow } family = Sans;
  for (auto* n : kSerif) if (name == n) family = Serif;
  for (auto* n : kMono) if (name == n) family = Mono;
  for (auto* n : kNarrow) if (name == n) family = Narrow;
  std::string base;
  switch (family) {
    case Serif: base = "DejaVuSerif"; break;
    case Mono: base = "DejaVuSansMono"; break;
    case Narrow: base = "DejaVuSansCondensed"; break;
    default: base = "DejaVuSans"; break;
  }
  const char* slant = family == Serif ? "Italic" : "Oblique";
  std::string style;
  if (bold && italic) style = std::string("-Bold") + slant;
  else if (bold) style = "-Bold";
  else if (italic) style = std::string("-") + slant;
  return FontDir() + "/" + base + style + ".ttf";
}

std::unique_ptr<Font> Font::Create(const LOGFONTW& lf, LONG dpiX, LONG dpiY) {
  bool bold = lf.lfWeight >= FW_SEMIBOLD, italic = lf.lfItalic != 0;
  std::string file = FontFileFor(lf.lfFaceName, bold, italic);
  std::lock_guard<std::mutex> lock(gFtMutex);
  FaceInfo* face = LoadFace(file);
  if (!face) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (dpiY <= 0) dpiY = 96;
  if (dpiX <= 0) dpiX = dpiY;
  std::unique_ptr<Font> f(new Font());
  f->face_ = face;
  f->file_ = file;
  LONG cell = face->winAscent + face->winDescent;
  if (cell <= 0) cell = face->unitsPerEm;
  LONG height = lf.lfHeight;
  if (height == 0) height = -static_cast<LONG>(std::lround(12.0 * dpiY / 72.0));
  // Glyph bitmaps grow with the square of the size and stay cached: sizes are held to a page's
  // worth (kMaxEm pixels, over 13 inches at 600 dpi).
  constexpr std::int64_t kMaxEm = 8192;
  std::int64_t h64 = height;
  if (h64 < 0) {
    f->em_ = static_cast<LONG>(std::min<std::int64_t>(-h64, kMaxEm));
  } else {
    f->em_ = static_cast<LONG>(std::min<std::int64_t>(
        std::llround(static_cast<double>(std::min<std::int64_t>(h64, 4 * kMaxEm)) * face->unitsPerEm / cell), kMaxEm));
  }
  f->em_ = std::max<LONG>(f->em_, 1);
  f->ascent_ = static_cast<LONG>(std::lround(static_cast<double>(face->winAscent) * f->em_ / face->unitsPerEm));
  f->descent_ = static_cast<LONG>(std::lround(static_cast<double>(face->winDescent) * f->em_ / face->unitsPerEm));
  // A width asks for the average character width; the face is stretched across to give it.
  double naturalAvg = static_cast<double>(face->avgWidth) * f->em_ / face->unitsPerEm;
  f->emX_ = f->em_;
  if (lf.lfWidth > 0 && naturalAvg > 0)
    f->emX_ = static_cast<LONG>(std::clamp<double>(std::round(f->em_ * std::min<double>(lf.lfWidth, 4 * 8192) / naturalAvg), 1, 8192));
  f->avgWidth_ = static_cast<LONG>(std::lround(naturalAvg * f->emX_ / f->em_));
  f->angle_ = (lf.lfEscapement % 3600) * kPi / 1800.0;
  f->angleTenths_ = static_cast<LONG>(std::lround(f->angle_ * 1800.0 / kPi));
  AcquireSize(SizeKey(face, f->emX_, f->em_, f->angleTenths_));
  AcquireSize(SizeKey(face, f->emX_, f->em_, 0));
  f->iUniq = gFontUniq++;
  f->iFace = static_cast<ULONG>(std::hash<std::string>()(file));
  f->flFontType = FO_TYPE_TRUETYPE;
  f->iTTUniq = reinterpret_cast<ULONG_PTR>(face);
  f->iFile = reinterpret_cast<ULONG_PTR>(face);
  f->sizLogResPpi = SIZE{dpiX, dpiY};
  f->ulStyleSize = 0;
  f->pvConsumer = nullptr;
  f->pvProducer = nullptr;
  double sy = static_cast<double>(f->em_) / face->unitsPerEm, sx = static_cast<double>(f->emX_) / face->unitsPerEm;
  double c = std::cos(f->angle_), s = std::sin(f->angle_);
  // Notional (font units, y up) to device (pixels, y down), stretched across and turned by the
  // escapement.
  auto fl = [](double v) { return static_cast<FLOATL>(v); };
  f->xform_ = std::make_unique<Xform>(XFORML{fl(sx * c), fl(-sx * s), fl(-sy * s), fl(-sy * c), 0, 0});
  f->cxMax = static_cast<ULONG>(std::lround(static_cast<double>(face->face->max_advance_width) * sx));
  gFonts.Add(static_cast<FONTOBJ*>(f.get()));
  return f;
}

Font::~Font() {
  gFonts.Remove(static_cast<FONTOBJ*>(this));
  std::lock_guard<std::mutex> lock(gFtMutex);
  ReleaseSize(SizeKey(face_, emX_, em_, angleTenths_));
  ReleaseSize(SizeKey(face_, emX_, em_, 0));
}

Font* FontFromObj(const FONTOBJ* pfo) { return gFonts.Find(pfo); }

HGLYPH Font::GlyphIndex(char32_t ch) const {
  std::lock_guard<std::mutex> lock(gFtMutex);
  return FT_Get_Char_Index(face_->face, ch);
}

namespace {

CachedGlyph* Render(FaceInfo* face, LONG emX, LONG em, LONG angleTenths, HGLYPH hg) {
  GlyphKey key{face, emX, em, angleTenths, false, false, hg};
  auto it = gGlyphs.find(key);
  if (it != gGlyphs.end()) return it->second.get();
  auto g = std::make_unique<CachedGlyph>();
  FT_Face f = face->face;
  FT_Set_Pixel_Sizes(f, static_cast<FT_UInt>(emX), static_cast<FT_UInt>(em));
  // The advance is always the upright one, so that measured and drawn widths agree.
  FT_Set_Transform(f, nullptr, nullptr);
  if (FT_Load_Glyph(f, static_cast<FT_UInt>(hg), FT_LOAD_TARGET_MONO) == 0)
    g->advance = static_cast<LONG>((f->glyph->advance.x + 32) >> 6);
  int width = 0, rows = 0, left = 0, top = 0;
  std::vector<std::uint8_t> bits;
  if (angleTenths) {
    double a = angleTenths * kPi / 1800.0;
    FT_Matrix m;
    m.xx = static_cast<FT_Fixed>(std::lround(std::cos(a) * 65536));
    m.xy = static_cast<FT_Fixed>(std::lround(-std::sin(a) * 65536));
    m.yx = static_cast<FT_Fixed>(std::lround(std::sin(a) * 65536));
    m.yy = static_cast<FT_Fixed>(std::lround(std::cos(a) * 65536));
    FT_Set_Transform(f, &m, nullptr);
  }
  if (FT_Load_Glyph(f, static_cast<FT_UInt>(hg), FT_LOAD_TARGET_MONO) == 0 &&
      FT_Render_Glyph(f->glyph, FT_RENDER_MODE_MONO) == 0) {
    const FT_Bitmap& bm = f->glyph->bitmap;
    width = static_cast<int>(bm.width);
    rows = static_cast<int>(bm.rows);
    left = f->glyph->bitmap_left;
    top = f->glyph->bitmap_top;
    int rowBytes = (width + 7) / 8;
    bits.assign(static_cast<std::size_t>(rowBytes) * rows, 0);
    for (int y = 0; y < rows; ++y) {
      const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(bm.pitch) * y;
      std::memcpy(bits.data() + static_cast<std::size_t>(y) * rowBytes, src, static_cast<std::size_t>(rowBytes));
    }
  }
  FT_Set_Transform(f, nullptr, nullptr);
  g->bits.assign(offsetof(GLYPHBITS, aj) + std::max<std::size_t>(bits.size(), 1), 0);
  GLYPHBITS* gb = reinterpret_cast<GLYPHBITS*>(g->bits.data());
  gb->ptlOrigin = POINTL{left, -top};
  gb->sizlBitmap = SIZEL{width, rows};
  if (!bits.empty()) std::memcpy(gb->aj, bits.data(), bits.size());
  GLYPHDATA& d = g->data;
  d.gdf.pgb = gb;
  d.hg = hg;
  d.fxD = g->advance * 16;
  d.fxA = left * 16;
  d.fxAB = (left + width) * 16;
  d.fxInkTop = top * 16;
  d.fxInkBottom = (top - rows) * 16;
  d.rclInk = RECTL{left, -top, left + width, -top + rows};
  d.ptqD.x.QuadPart = static_cast<LONGLONG>(g->advance) << 32;
  d.ptqD.y.QuadPart = 0;
  CachedGlyph* raw = g.get();
  gGlyphs[key] = std::move(g);
  return raw;
}

// FreeType outline callbacks: 26.6 pixels with y up to 28.4 pixels with y down.
struct OutlineSink {
  Path* path;
  FT_Vector last{0, 0};
  bool open = false;
};
POINTFIX ToFix(const FT_Vector* v) {
  return POINTFIX{static_cast<FIX>(v->x / 4), static_cast<FIX>(-v->y / 4)};
}
int OutlineMove(const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  if (s->open) s->path->CloseFigure();
  s->path->MoveTo(ToFix(to));
  s->last = *to;
  s->open = true;
  return 0;
}
int OutlineLine(const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  s->path->LineTo(ToFix(to));
  s->last = *to;
  return 0;
}
int OutlineConic(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  // The quadratic as the cubic it equals.
  FT_Vector c1{s->last.x + 2 * (c->x - s->last.x) / 3, s->last.y + 2 * (c->y - s->last.y) / 3};
  FT_Vector c2{to->x + 2 * (c->x - to->x) / 3, to->y + 2 * (c->y - to->y) / 3};
  s->path->BezierTo(ToFix(&c1), ToFix(&c2), ToFix(to));
  s->last = *to;
  return 0;
}
int OutlineCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  s->path->BezierTo(ToFix(c1), ToFix(c2), ToFix(to));
  s->last = *to;
  return 0;
}

GLYPHDATA* Outline(FaceInfo* face, LONG emX, LONG em, LONG angleTenths, HGLYPH hg) {
  CachedGlyph* g = Render(face, emX, em, angleTenths, hg);
  if (g->outline) return &g->outlineData;
  g->outline = std::make_unique<Path>();
  FT_Face f = face->face;
  FT_Set_Pixel_Sizes(f, static_cast<FT_UInt>(emX), static_cast<FT_UInt>(em));
  if (angleTenths) {
    double a = angleTenths * kPi / 1800.0;
    FT_Matrix m;
    m.xx = static_cast<FT_Fixed>(std::lround(std::cos(a) * 65536));
    m.xy = static_cast<FT_Fixed>(std::lround(-std::sin(a) * 65536));
    m.yx = static_cast<FT_Fixed>(std::lround(std::sin(a) * 65536));
    m.yy = static_cast<FT_Fixed>(std::lround(std::cos(a) * 65536));
    FT_Set_Transform(f, &m, nullptr);
  }
  if (FT_Load_Glyph(f, static_cast<FT_UInt>(hg), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) == 0 &&
      f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_Funcs funcs{OutlineMove, OutlineLine, OutlineConic, OutlineCubic, 0, 0};
    OutlineSink sink{g->outline.get()};
    FT_Outline_Decompose(&f->glyph->outline, &funcs, &sink);
    if (sink.open) g->outline->CloseFigure();
  }
  FT_Set_Transform(f, nullptr, nullptr);
  g->outlineData = g->data;
  g->outlineData.gdf.ppo = g->outline.get();
  return &g->outlineData;
}

}  // namespace

GLYPHDATA* Font::GlyphOutline(HGLYPH hg) const {
  std::lock_guard<std::mutex> lock(gFtMutex);
  return Outline(face_, emX_, em_, angleTenths_, hg);
}

GLYPHDATA* Font::Glyph(HGLYPH hg) const {
  std::lock_guard<std::mutex> lock(gFtMutex);
  return &Render(face_, emX_, em_, angleTenths_, hg)->data;
}

LONG Font::Advance(HGLYPH hg) const {
  std::lock_guard<std::mutex> lock(gFtMutex);
  return Render(face_, emX_, em_, 0, hg)->advance;
}

namespace {

// Code points of UTF-16 text; a lone surrogate stands for itself.
std::vector<char32_t> CodePoints(const WCHAR* text, int count) {
  std::vector<char32_t> out;
  for (int i = 0; i < count; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

SIZE Font::TextExtent(const WCHAR* text, int count) const {
  LONG width = 0;
  if (text && count > 0)
    for (char32_t c : CodePoints(text, count)) width += Advance(GlyphIndex(c));
  return SIZE{width, ascent_ + descent_};
}

TextRun::TextRun(Font& f, const WCHAR* s, int count, POINTL origin, const INT* dx) : font(f) {
  if (!s || count < 0) count = 0;
  text.assign(s ? s : u"", static_cast<std::size_t>(count));
  std::vector<char32_t> cps = CodePoints(s, count);
  positions.resize(cps.size());
  defs.resize(cps.size());
  double c = std::cos(f.Angle()), sn = std::sin(f.Angle());
  std::int64_t along = 0;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    HGLYPH hg = f.GlyphIndex(cps[i]);
    positions[i].hg = hg;
    auto fit = [](double v) { return static_cast<LONG>(std::clamp(v, -2147483648.0, 2147483647.0)); };
    positions[i].ptl = POINTL{fit(origin.x + std::round(static_cast<double>(along) * c)),
                              fit(origin.y - std::round(static_cast<double>(along) * sn))};
    defs[i].pgb = f.Glyph(hg)->gdf.pgb;
    positions[i].pgdf = &defs[i];
    along += dx ? static_cast<std::int64_t>(dx[i]) : f.Advance(hg);
  }
  cGlyphs = static_cast<ULONG>(positions.size());
  flAccel = (f.Angle() == 0 ? SO_HORIZONTAL : 0) | (dx ? 0 : SO_FLAG_DEFAULT_PLACEMENT);
  ulCharInc = 0;
  // The background box: the run's cell, turned with the text.
  double pts[4][2] = {{0, -static_cast<double>(f.Ascent())}, {static_cast<double>(along), -static_cast<double>(f.Ascent())},
                      {0, static_cast<double>(f.Descent())}, {static_cast<double>(along), static_cast<double>(f.Descent())}};
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (auto& p : pts) {
    double x = origin.x + p[0] * c + p[1] * sn, y = origin.y - p[0] * sn + p[1] * c;
    minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
  }
  auto fitL = [](double v) { return static_cast<LONG>(std::clamp(v, -2147483648.0, 2147483647.0)); };
  rclBkGround = RECTL{fitL(std::floor(minX)), fitL(std::floor(minY)), fitL(std::ceil(maxX)), fitL(std::ceil(maxY))};
  pgp = positions.empty() ? nullptr : positions.data();
  pwszOrg = text.empty() ? nullptr : text.data();
  gRuns.Add(static_cast<STROBJ*>(this));
}

TextRun::~TextRun() { gRuns.Remove(static_cast<STROBJ*>(this)); }

TextRun* TextRunFromObj(const STROBJ* pstro) { return gRuns.Find(pstro); }

}  // namespace eng

using namespace eng;

extern "C" {

void APIENTRY STROBJ_vEnumStart(STROBJ* pstro) {
  if (TextRun* r = TextRunFromObj(pstro)) r->enumNext = 0;
}

BOOL APIENTRY STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos) {
  TextRun* r = TextRunFromObj(pstro);
  if (!r || !pc || !ppgpos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // One batch: every glyph not yet enumerated.
  std::size_t from = std::min(r->enumNext, r->positions.size());
  *pc = static_cast<ULONG>(r->positions.size() - from);
  *ppgpos = r->positions.empty() ? nullptr : r->positions.data() + from;
  r->enumNext = r->positions.size();
  return FALSE;
}

ULONG APIENTRY FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg,
                                  PVOID* ppvGlyph) {
  Font* f = FontFromObj(pfo);
  if (!f || !phg || !ppvGlyph || cGlyph == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (iMode == FO_GLYPHBITS) *ppvGlyph = f->Glyph(*phg);
  else if (iMode == FO_PATHOBJ) *ppvGlyph = f->GlyphOutline(*phg);
  else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return 1;
}

XFORMOBJ* APIENTRY FONTOBJ_pxoGetXform(FONTOBJ* pfo) {
  Font* f = FontFromObj(pfo);
  if (!f) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &f->Transform();
}

BOOL APIENTRY EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                         RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                         BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  View dst;
  if (!MakeView(pso, &dst)) return FALSE;
  TextRun* run = TextRunFromObj(pstro);
  PatternRow fore(pboFore, pptlOrg);
  if (!run || !fore.Valid()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::uint8_t rop3 = MixToRop4(mix) & 0xFF;
  if (prclOpaque) {
    PatternRow opaque(pboOpaque, pptlOrg);
    if (!opaque.Valid()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    for (const RECTL& r : TargetRects(dst, pco, *prclOpaque))
      for (LONG y = r.top; y < r.bottom; ++y) FillSpan(dst, y, r.left, r.right, opaque, 0xF0);
  }
  Font* font = FontFromObj(pfo);
  std::vector<RECTL> rowRects;
  for (const GLYPHPOS& gp : run->positions) {
    const GLYPHBITS* gb = gp.pgdf ? gp.pgdf->pgb : nullptr;
    if (!gb && font) gb = font->Glyph(gp.hg)->gdf.pgb;
    if (!gb || gb->sizlBitmap.cx <= 0 || gb->sizlBitmap.cy <= 0) continue;
    auto fit = [](std::int64_t v) { return static_cast<LONG>(std::clamp<std::int64_t>(v, -0x40000000, 0x40000000)); };
    LONG gx = fit(std::int64_t{gp.ptl.x} + gb->ptlOrigin.x), gy = fit(std::int64_t{gp.ptl.y} + gb->ptlOrigin.y);
    LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy, rowBytes = (w + 7) / 8;
    RECTL box{gx, gy, gx + w, gy + h};
    for (const RECTL& r : TargetRects(dst, pco, box)) {
      for (LONG y = r.top; y < r.bottom; ++y) {
        const BYTE* bits = gb->aj + static_cast<std::size_t>(y - gy) * rowBytes;
        // Runs of set bits become spans.
        LONG x = r.left;
        while (x < r.right) {
          auto on = [&](LONG px) { LONG b = px - gx; return (bits[b >> 3] >> (7 - (b & 7))) & 1; };
          while (x < r.right && !on(x)) ++x;
          LONG start = x;
          while (x < r.right && on(x)) ++x;
          if (start < x) FillSpan(dst, y, start, x, fore, rop3);
        }
      }
    }
  }
  if (prclExtra) {
    for (const RECTL* e = prclExtra; e->left || e->top || e->right || e->bottom; ++e)
      for (const RECTL& r : TargetRects(dst, pco, *e))
        for (LONG y = r.top; y < r.bottom; ++y) FillSpan(dst, y, r.left, r.right, fore, rop3);
  }
  return TRUE;
}

}  // extern "C"

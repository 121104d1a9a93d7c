// The engine's own side of its objects: what the public DDI records (SURFOBJ, CLIPOBJ, BRUSHOBJ,
// XLATEOBJ, PATHOBJ, STROBJ, FONTOBJ) carry behind them, and how the part of GDI that drives a
// graphics DLL (device contexts, the printer DC host) creates them. Each object derives from its
// public record, so the pointer a driver gets is the object itself; the engine checks every pointer
// it is handed against the live objects of its kind before it looks behind the record.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "win/ddi.h"

namespace eng {

// Live objects of one kind, so that a pointer from a caller can be checked before use.
template <class T>
class Registry {
 public:
  void Add(const void* p) {
    std::lock_guard<std::mutex> lock(mu_);
    live_.insert(p);
  }
  void Remove(const void* p) {
    std::lock_guard<std::mutex> lock(mu_);
    live_.erase(p);
  }
  T* Find(const void* p) {
    if (!p) return nullptr;
    std::lock_guard<std::mutex> lock(mu_);
    return live_.count(p) ? static_cast<T*>(const_cast<void*>(p)) : nullptr;
  }

 private:
  std::mutex mu_;
  std::unordered_set<const void*> live_;
};

// Bits per pixel of a BMF_ format, 0 for formats the engine does not draw.
int BitsPerPixel(ULONG iFormat);
// Bytes of one engine-allocated row (DWORD aligned), or 0 on overflow.
std::size_t AlignedStride(LONG cx, ULONG iFormat);

// ---- Palettes ----------------------------------------------------------------------------------

class Palette {
 public:
  ULONG mode = PAL_INDEXED;
  std::vector<ULONG> entries;  // PAL_INDEXED: red in the lowest byte
  ULONG red = 0, green = 0, blue = 0;  // PAL_BITFIELDS masks

  static std::shared_ptr<Palette> Indexed(std::vector<ULONG> colors);
  static std::shared_ptr<Palette> Rgb();  // red lowest byte
  static std::shared_ptr<Palette> Bgr();  // blue lowest byte (DIB memory order)
  static std::shared_ptr<Palette> Bitfields(ULONG r, ULONG g, ULONG b);
  static std::shared_ptr<Palette> GrayRamp();  // 256 grays, entry i = (i, i, i)
  static std::shared_ptr<Palette> Mono();      // black, white
  // The palette a surface of this format has when nobody gave it one.
  static std::shared_ptr<Palette> DefaultFor(ULONG iFormat);

  // The colour (red lowest byte) of a pixel value.
  ULONG ToRgb(ULONG value) const;
  // The pixel value nearest to a colour.
  ULONG FromRgb(ULONG rgb) const;
  bool IsGrayRamp() const { return gray_; }
  void Finish();  // recomputes derived facts after entries change

 private:
  bool gray_ = false;
  int shift_[3] = {0, 0, 0};
  int bits_[3] = {0, 0, 0};
};

// The palette behind an HPALETTE of EngCreatePalette, or nullptr.
std::shared_ptr<Palette> PaletteFromHandle(HPALETTE hpal);

// ---- Devices -------------------------------------------------------------------------------------

// One enabled graphics driver instance as the engine knows it: its function table, its PDEV and the
// printer it draws for.
struct Device {
  std::vector<DRVFN> functions;
  DHPDEV dhpdev = nullptr;
  HANDLE hPrinter = nullptr;
  std::shared_ptr<Palette> palette;
  bool aborted = false;
  PFN Find(ULONG index) const;
};

HDEV CreateDevice(const DRVENABLEDATA& table, HANDLE hPrinter);
// Called once the driver's DrvEnablePDEV gave its PDEV and DEVINFO's default palette.
BOOL SetDevicePdev(HDEV hdev, DHPDEV dhpdev, HPALETTE hpalDefault);
void SetDeviceAborted(HDEV hdev, bool aborted);
void DeleteDevice(HDEV hdev);
std::shared_ptr<Device> FindDevice(HDEV hdev);

// ---- Surfaces -----------------------------------------------------------------------------------

struct Surface {
  SURFOBJ so{};
  SURFOBJ original{};  // the geometry as created; drawing never trusts fields a driver can change
  std::unique_ptr<std::uint8_t[]> owned;
  FLONG hooks = 0;
  bool banding = false;
  int locks = 0;
  std::shared_ptr<Palette> palette;  // the colours its pixel values stand for
};

// The surface behind a SURFOBJ the engine handed out (locked or not), or nullptr.
Surface* SurfaceFromObj(const SURFOBJ* pso);
Surface* SurfaceFromHandle(HSURF hsurf);
std::shared_ptr<Palette> SurfacePalette(const SURFOBJ* pso);
void SetSurfacePalette(HSURF hsurf, std::shared_ptr<Palette> palette);

// ---- Clip objects ---------------------------------------------------------------------------------

class Clip : public CLIPOBJ {
 public:
  Clip();
  ~Clip();
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;
  // No clipping beyond the surface; bounds are what enumeration reports.
  void SetTrivial(const RECTL& bounds);
  void SetRect(const RECTL& r);
  // Any set of rectangles (overlaps allowed); kept as bands of disjoint rectangles, top to bottom
  // and left to right within a band.
  void SetRects(const std::vector<RECTL>& rects);
  const std::vector<RECTL>& Rects() const { return rects_; }

  // Enumeration state of CLIPOBJ_cEnumStart / CLIPOBJ_bEnum.
  std::vector<RECTL> enumList;
  std::size_t enumNext = 0;

 private:
  std::vector<RECTL> rects_;
};
Clip* ClipFromObj(const CLIPOBJ* pco);

// The rectangles of area that a clip lets through, in band order (top to bottom, left to right).
// A null clip is trivial.
std::vector<RECTL> ClipRects(const CLIPOBJ* pco, const RECTL& area);

// ---- Colour translation ---------------------------------------------------------------------------

class Xlate : public XLATEOBJ {
 public:
  // Source pixel values to destination values through the two palettes.
  Xlate(std::shared_ptr<Palette> src, std::shared_ptr<Palette> dst);
  ~Xlate();
  Xlate(const Xlate&) = delete;
  Xlate& operator=(const Xlate&) = delete;
  // Colour to a monochrome destination: the background colour becomes 1 (white), all else 0.
  static std::unique_ptr<Xlate> ToMono(std::shared_ptr<Palette> src, ULONG backgroundRgb);

  ULONG Translate(ULONG value) const;
  std::shared_ptr<Palette> source, destination;
  bool toMono = false;
  ULONG monoBackground = 0;

 private:
  Xlate() = default;
  void Build();
  std::vector<ULONG> table_;
};
Xlate* XlateFromObj(const XLATEOBJ* pxlo);

// ---- Brushes ---------------------------------------------------------------------------------------

class Brush : public BRUSHOBJ {
 public:
  ~Brush();
  Brush(const Brush&) = delete;
  Brush& operator=(const Brush&) = delete;

  // iSolidColor is already a destination pixel value; rgb is the colour it was made from.
  static std::unique_ptr<Brush> Solid(ULONG iSolidColor, ULONG rgb);
  // A hatch of style HS_*: lines in fore, the rest in back (colours, red lowest byte), drawn on
  // surfaces with the destination palette.
  static std::unique_ptr<Brush> Hatch(ULONG style, ULONG fore, ULONG back,
                                      std::shared_ptr<Palette> destination);
  // The engine's halftone of a solid colour for a device that asks for it (DCR_HALFTONE): a
  // cx x cy pattern in the device's dither format whose pixels average to the colour.
  static std::unique_ptr<Brush> Halftone(ULONG rgb, ULONG iDitherFormat, LONG cx, LONG cy,
                                         std::shared_ptr<Palette> destination);
  // A pattern brush from a bitmap of any format (copied) whose values mean colours of patPalette.
  static std::unique_ptr<Brush> Pattern(const SURFOBJ* pattern, std::shared_ptr<Palette> patPalette,
                                        std::shared_ptr<Palette> destination);

  // The surface the brush is about to be used on; BRUSHOBJ_pvGetRbrush realizes it for that
  // surface's driver.
  SURFOBJ* target = nullptr;

  bool IsSolid() const { return kind_ == Kind::Solid; }
  ULONG Rgb() const { return rgb_; }
  ULONG HatchStyle() const { return hatch_; }
  SURFOBJ* PatternSurface() const;
  Xlate* PatternXlate() const { return xlate_.get(); }
  // The pattern as destination values, width x height, rows top-down.
  const std::vector<std::uint32_t>& Tile(LONG* width, LONG* height) const;

  void* AllocRealization(ULONG cj);
  void* Realization() const { return realization_.get(); }
  void DropRealization() { realization_.reset(); }

 private:
  enum class Kind { Solid, Hatch, Pattern };
  Brush() = default;
  Kind kind_ = Kind::Solid;
  ULONG rgb_ = 0;
  ULONG hatch_ = HS_DDI_MAX;
  HBITMAP pattern_ = nullptr;
  std::unique_ptr<Xlate> xlate_;
  std::vector<std::uint32_t> tile_;
  LONG tileW_ = 0, tileH_ = 0;
  std::unique_ptr<std::uint8_t[]> realization_;
};
Brush* BrushFromObj(const BRUSHOBJ* pbo);

// ---- Paths ------------------------------------------------------------------------------------------

class Path : public PATHOBJ {
 public:
  Path();
  ~Path();
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;
  void MoveTo(POINTFIX p);
  void LineTo(POINTFIX p);
  void BezierTo(POINTFIX c1, POINTFIX c2, POINTFIX end);
  void CloseFigure();

  struct Record {
    FLONG flags;
    std::vector<POINTFIX> points;
  };
  const std::vector<Record>& Records() const { return records_; }
  std::size_t enumNext = 0;

 private:
  std::vector<Record> records_;
  bool open_ = false;
  POINTFIX last_{0, 0};
};
Path* PathFromObj(const PATHOBJ* ppo);

// One flattened figure: device points in 1/16 pixel and whether it is closed.
struct Polyline {
  std::vector<POINTFIX> points;
  bool closed = false;
};
std::vector<Polyline> FlattenPath(const Path& path);

// ---- Transforms ---------------------------------------------------------------------------------

class Xform : public XFORMOBJ {
 public:
  explicit Xform(const XFORML& m);
  ~Xform();
  Xform(const Xform&) = delete;
  Xform& operator=(const Xform&) = delete;
  XFORML matrix;
};
Xform* XformFromObj(const XFORMOBJ* pxo);

// ---- Fonts and text ------------------------------------------------------------------------------

struct FaceInfo;  // a loaded font file (text.cpp)

class Font : public FONTOBJ {
 public:
  // Realizes a logical font for a device of the given resolution (pixels per inch). The face name
  // picks the nearest installed face ("Arial" and the other sans faces, "Times New Roman" and the
  // serif faces, "Courier New" and the fixed faces).
  static std::unique_ptr<Font> Create(const LOGFONTW& lf, LONG dpiX, LONG dpiY);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Advance widths in whole pixels, the same ones text output places glyphs with.
  LONG Advance(HGLYPH hg) const;
  HGLYPH GlyphIndex(char32_t ch) const;
  // Width of the text (sum of advances) and height (ascent + descent); the same numbers that text
  // output uses, so a measured string is drawn exactly that wide.
  SIZE TextExtent(const WCHAR* text, int count) const;
  LONG Ascent() const { return ascent_; }
  LONG Descent() const { return descent_; }
  LONG EmPixels() const { return em_; }
  LONG AverageWidth() const { return avgWidth_; }
  const std::string& FaceFile() const { return file_; }
  double Angle() const { return angle_; }  // counter-clockwise, radians
  // The cached glyph (bits and metrics) of a glyph index; never null.
  GLYPHDATA* Glyph(HGLYPH hg) const;
  // The same glyph as an outline path (device pixels, relative to the glyph origin).
  GLYPHDATA* GlyphOutline(HGLYPH hg) const;
  Xform& Transform() { return *xform_; }

 private:
  Font() = default;
  FaceInfo* face_ = nullptr;
  std::string file_;
  LONG em_ = 0, emX_ = 0, ascent_ = 0, descent_ = 0, avgWidth_ = 0;
  double angle_ = 0;
  LONG angleTenths_ = 0;
  std::unique_ptr<Xform> xform_;
};
Font* FontFromObj(const FONTOBJ* pfo);

// The path of the font file a face name and style map to.
std::string FontFileFor(const WCHAR* faceName, bool bold, bool italic);

// A string placed with a font: the glyph positions GDI hands to DrvTextOut.
class TextRun : public STROBJ {
 public:
  // The reference point is the left end of the base line. dx, when given, are the distances
  // between successive origins (count entries).
  TextRun(Font& font, const WCHAR* text, int count, POINTL origin, const INT* dx = nullptr);
  ~TextRun();
  TextRun(const TextRun&) = delete;
  TextRun& operator=(const TextRun&) = delete;
  Font& font;
  std::vector<GLYPHPOS> positions;
  std::vector<GLYPHDEF> defs;
  std::u16string text;
  std::size_t enumNext = 0;
};
TextRun* TextRunFromObj(const STROBJ* pstro);

// ---- The printer behind a device ------------------------------------------------------------------

// The spooler connects here; until it does, the printer calls fail as on a machine without one.
struct PrinterLink {
  BOOL (*write)(HANDLE hPrinter, const void* data, DWORD size, DWORD* written);
  DWORD (*getData)(HANDLE hPrinter, LPCWSTR name, DWORD* type, BYTE* data, DWORD size,
                   DWORD* needed);
  DWORD (*setData)(HANDLE hPrinter, LPCWSTR name, DWORD type, const BYTE* data, DWORD size);
  // TRUE when the printer's current job was cancelled.
  BOOL (*aborted)(HANDLE hPrinter);
};
void SetPrinterLink(const PrinterLink* link);

// ---- Shared drawing helpers (raster.cpp) -------------------------------------------------------------

// MIX (R2 codes in its low and high bytes) to the ROP4 that draws a brush the same way.
ROP4 MixToRop4(MIX mix);

}  // namespace eng

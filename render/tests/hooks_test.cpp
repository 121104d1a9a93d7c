#include "render/hooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "plat/testing.h"
#include "render/tests/host.h"
#include "tools/printersim/stream.h"

namespace {

using rendertest::Device;
using rendertest::ReadPrinted;
using rendertest::SpoolerLink;

class Hooks : public plat::MachineTest {
 protected:
  Hooks() : dm_(rendertest::SmallPageDevmode()), dev_(dm_.get()) {}
  BYTE At(LONG x, LONG y) const { return dev_.pdev()->pageBits[y * Width() + x]; }
  LONG Width() const { return dev_.pdev()->printableWidthPx; }
  LONG Height() const { return dev_.pdev()->printableHeightPx; }
  bool AllWhite() const {
    const PDEV* p = dev_.pdev();
    for (DWORD i = 0; i < p->pageBitsSize; ++i)
      if (p->pageBits[i] != 255) return false;
    return true;
  }

  SpoolerLink link_;
  std::unique_ptr<DriverDevmode> dm_;
  Device dev_;
};

// A one-bit 8 x 8 pattern surface with the given rows.
struct Pattern8 {
  explicit Pattern8(const BYTE (&rows)[8], FLONG fl = BMF_TOPDOWN) {
    hbm = EngCreateBitmap(SIZEL{8, 8}, 4, BMF_1BPP, fl, nullptr);
    so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    for (int y = 0; y < 8; ++y) static_cast<BYTE*>(so->pvScan0)[y * so->lDelta] = rows[y];
  }
  ~Pattern8() {
    EngUnlockSurface(so);
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
  }
  HBITMAP hbm;
  SURFOBJ* so;
};

bool RealizedWhite(const RealizedBrush* rb, int x, int y) {
  return (rb->realizedBits[y * 4 + x / 8] >> (7 - x % 8)) & 1;
}

std::shared_ptr<eng::Palette> Gray() { return eng::Palette::GrayRamp(); }

TEST_F(Hooks, EnableDriverHandsOutTheTable) {
  struct {
    ULONG version, cj;
    BOOL ok;
    DWORD error;
  } cases[] = {
      {0x1FFFF, sizeof(DRVENABLEDATA), FALSE, ERROR_BAD_DRIVER_LEVEL},
      {0x20000, sizeof(DRVENABLEDATA) - 1, FALSE, ERROR_INVALID_PARAMETER},
      {0x20000, sizeof(DRVENABLEDATA), TRUE, 0},
      {DDI_DRIVER_VERSION_NT5_01, 64, TRUE, 0},
  };
  for (const auto& c : cases) {
    DRVENABLEDATA ded{};
    SetLastError(0);
    EXPECT_EQ(DrvEnableDriver(c.version, c.cj, &ded), c.ok) << c.version;
    EXPECT_EQ(GetLastError(), c.error);
    if (!c.ok) continue;
    EXPECT_EQ(ded.iDriverVersion, 0x20000u);
    ASSERT_EQ(ded.c, 31u);
    std::set<ULONG> indices;
    for (ULONG i = 0; i < ded.c; ++i) indices.insert(ded.pdrvfn[i].iFunc);
    EXPECT_EQ(indices, (std::set<ULONG>{8, 0, 7, 1, 2, 3, 4, 31, 14, 16, 15, 12, 13, 18, 20, 19,
                                        70, 71, 68, 74, 17, 37, 23, 32, 33, 35, 34, 57, 58, 75, 24}));
    // The engine finds the entries by index.
    auto dev = eng::CreateDevice(ded, rendertest::TestPrinter());
    auto found = eng::FindDevice(dev);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(found->Find(INDEX_DrvSendPage)), reinterpret_cast<void*>(&DrvSendPage));
    EXPECT_EQ(reinterpret_cast<void*>(found->Find(INDEX_DrvRealizeBrush)),
              reinterpret_cast<void*>(&DrvRealizeBrush));
    EXPECT_EQ(reinterpret_cast<void*>(found->Find(INDEX_DrvEnablePDEV)), reinterpret_cast<void*>(&DrvEnablePDEV));
    eng::DeleteDevice(dev);
  }
}

TEST_F(Hooks, HatchBrushesRealizeAsTheirLinesTwiceOver) {
  struct {
    ULONG style;
    bool (*line)(int x, int y);
  } cases[] = {
      {HS_HORIZONTAL, [](int, int y) { return y == 8; }},
      {HS_VERTICAL, [](int x, int) { return x == 8; }},
      {HS_FDIAGONAL, [](int x, int y) { return x == y; }},
      {HS_BDIAGONAL, [](int x, int y) { return x == 15 - y; }},
      {HS_CROSS, [](int x, int y) { return x == 8 || y == 8; }},
      {HS_DIAGCROSS, [](int x, int y) { return x == y || x == 15 - y; }},
  };
  for (const auto& c : cases) {
    auto brush = eng::Brush::Hatch(c.style, 0x000000, 0xFFFFFF, Gray());
    brush->target = dev_.so();
    auto* rb = static_cast<RealizedBrush*>(BRUSHOBJ_pvGetRbrush(brush.get()));
    ASSERT_NE(rb, nullptr) << c.style;
    EXPECT_EQ(rb->kind, 2u);
    EXPECT_EQ(rb->hatchStyle, c.style);
    EXPECT_EQ(rb->realizedWidth, 32);
    EXPECT_EQ(rb->patternCx, 0);  // so that the PATCOPY path never takes a hatch
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        ASSERT_EQ(RealizedWhite(rb, x, y), !c.line(x % 16, y % 16)) << c.style << " at " << x << "," << y;
  }
}

TEST_F(Hooks, PatternBrushesRealizeEnlargedAndHalftonedByTheirColours) {
  const BYTE diagonal[8] = {0x77, 0xbb, 0xdd, 0xee, 0x77, 0xbb, 0xdd, 0xee};
  const BYTE checker[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  struct {
    const char* name;
    const BYTE* rows;
    ULONG ink, paper;   // palette entries 0 and 1
    FLONG fl;
    double inkWhite;    // share of white realized bits where the pattern has ink
  } cases[] = {
      {"black on white, top-down", diagonal, 0x000000, 0xFFFFFF, BMF_TOPDOWN, 0.0},
      {"black on white, bottom-up", diagonal, 0x000000, 0xFFFFFF, 0, 0.0},
      // Red has a luma of 76: about 76 of every 256 ink bits come out white.
      {"red on white", checker, 0x0000FF, 0xFFFFFF, BMF_TOPDOWN, 76.0 / 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BYTE rows[8];
    std::memcpy(rows, c.rows, 8);
    Pattern8 pat(rows, c.fl);
    auto brush = eng::Brush::Pattern(pat.so, eng::Palette::Indexed({c.ink, c.paper}), Gray());
    brush->target = dev_.so();
    auto* rb = static_cast<RealizedBrush*>(BRUSHOBJ_pvGetRbrush(brush.get()));
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->patternCx, 8);
    EXPECT_EQ(rb->patternCy, 8);
    EXPECT_EQ(rb->patternCopy[0], c.rows[0]);
    EXPECT_EQ(rb->patternCopy[7 * rb->patternRowBytes], c.rows[7]);
    int ink = 0, inkWhite = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const bool paper = (c.rows[(y / 2) % 8] >> (7 - (x / 2) % 8)) & 1;
        if (paper) {
          ASSERT_TRUE(RealizedWhite(rb, x, y)) << x << "," << y;
        } else {
          ++ink;
          inkWhite += RealizedWhite(rb, x, y);
        }
      }
    EXPECT_NEAR(static_cast<double>(inkWhite) / ink, c.inkWhite, 0.03);
  }
}

TEST_F(Hooks, RealizationRefusesWhatItCannotTake) {
  auto brush = eng::Brush::Hatch(HS_CROSS, 0, 0xFFFFFF, Gray());
  HBITMAP wide = EngCreateBitmap(SIZEL{16, 8}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(wide));
  EXPECT_FALSE(DrvRealizeBrush(brush.get(), dev_.so(), so, nullptr, nullptr, 6));  // not 8 wide
  EXPECT_FALSE(DrvRealizeBrush(brush.get(), dev_.so(), nullptr, nullptr, nullptr, HS_CROSS));
  EXPECT_FALSE(DrvRealizeBrush(brush.get(), dev_.so(), brush->PatternSurface(), so, nullptr, HS_CROSS));
  EngUnlockSurface(so);
  EngDeleteSurface(reinterpret_cast<HSURF>(wide));
  // A pattern of two rows is repeated down the 8 x 8 cell, never read past.
  HBITMAP shortOne = EngCreateBitmap(SIZEL{8, 2}, 1, BMF_1BPP, BMF_TOPDOWN, nullptr);
  so = EngLockSurface(reinterpret_cast<HSURF>(shortOne));
  static_cast<BYTE*>(so->pvScan0)[0] = 0x0F;
  static_cast<BYTE*>(so->pvScan0)[so->lDelta] = 0xF0;
  auto pat = eng::Brush::Pattern(so, eng::Palette::Mono(), Gray());
  ASSERT_TRUE(DrvRealizeBrush(pat.get(), dev_.so(), so, nullptr, nullptr, HS_DDI_MAX));
  auto* rb = static_cast<RealizedBrush*>(pat->pvRbrush);
  ASSERT_NE(rb, nullptr);
  for (int y = 0; y < 32; ++y) EXPECT_EQ(RealizedWhite(rb, 0, y), ((y / 2) % 2) == 1) << y;
  EngUnlockSurface(so);
  EngDeleteSurface(reinterpret_cast<HSURF>(shortOne));
}

TEST_F(Hooks, PatCopyTilesThePatternFourTimesLargerFromTheBrushOrigin) {
  const BYTE checker[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  Pattern8 pat(checker);
  // Ink a dark gray, paper a light one: the fill uses the brush's own colours.
  auto brush = eng::Brush::Pattern(pat.so, eng::Palette::Indexed({0x404040, 0xC0C0C0}), Gray());
  brush->target = dev_.so();
  struct {
    RECTL rect;
    POINTL origin;
  } cases[] = {
      {{40, 30, 140, 95}, {0, 0}},
      {{40, 30, 140, 95}, {3, 5}},
      {{Width() - 20, Height() - 7, Width() + 50, Height() + 40}, {-2, 9}},  // past the page edge
  };
  for (const auto& c : cases) {
    std::memset(dev_.pdev()->pageBits, 255, dev_.pdev()->pageBitsSize);
    RECTL rect = c.rect;
    POINTL origin = c.origin;
    auto clip = std::make_unique<eng::Clip>();
    clip->SetTrivial(rect);
    ASSERT_TRUE(DrvBitBlt(dev_.so(), nullptr, nullptr, clip.get(), nullptr, &rect, nullptr, nullptr, brush.get(),
                          &origin, 0xF0F0));
    for (LONG y = c.rect.top - 2; y < c.rect.bottom + 2; ++y)
      for (LONG x = c.rect.left - 2; x < c.rect.right + 2; ++x) {
        if (x < 0 || y < 0 || x >= Width() || y >= Height()) continue;
        const bool inside = x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom;
        BYTE expect = 255;
        if (inside) {
          const LONG px = (((x - c.origin.x) % 32 + 32) % 32) / 4, py = (((y - c.origin.y) % 32 + 32) % 32) / 4;
          expect = (checker[py] >> (7 - px)) & 1 ? 0xC0 : 0x40;
        }
        ASSERT_EQ(At(x, y), expect) << x << "," << y;
      }
  }
}

TEST_F(Hooks, PatCopyCutByTheClipGoesThroughTheEngine) {
  const BYTE diagonal[8] = {0x7f, 0xbf, 0xdf, 0xef, 0xf7, 0xfb, 0xfd, 0xfe};
  Pattern8 pat(diagonal);
  auto brush = eng::Brush::Pattern(pat.so, eng::Palette::Mono(), Gray());
  brush->target = dev_.so();
  RECTL rect{10, 10, 60, 60};
  auto clip = std::make_unique<eng::Clip>();
  clip->SetRect(RECTL{20, 20, 40, 40});
  ASSERT_TRUE(DrvBitBlt(dev_.so(), nullptr, nullptr, clip.get(), nullptr, &rect, nullptr, nullptr, brush.get(),
                        nullptr, 0xF0F0));
  int black = 0;
  for (LONG y = 0; y < 80; ++y)
    for (LONG x = 0; x < 80; ++x) {
      const bool inClip = x >= 20 && x < 40 && y >= 20 && y < 40;
      if (!inClip) ASSERT_EQ(At(x, y), 255) << x << "," << y;
      else black += At(x, y) == 0;
    }
  EXPECT_GT(black, 0);
}

std::unique_ptr<eng::Path> Rectangle(LONG l, LONG t, LONG r, LONG b) {
  auto p = std::make_unique<eng::Path>();
  p->MoveTo(POINTFIX{LTOFX(l), LTOFX(t)});
  p->LineTo(POINTFIX{LTOFX(r), LTOFX(t)});
  p->LineTo(POINTFIX{LTOFX(r), LTOFX(b)});
  p->LineTo(POINTFIX{LTOFX(l), LTOFX(b)});
  p->CloseFigure();
  return p;
}

TEST_F(Hooks, ARectangleStrokedOnItsClipKeepsItsRightAndBottomEdges) {
  struct {
    RECTL clip;
    bool rightKept, bottomKept;
  } cases[] = {
      {{10, 10, 20, 20}, true, true},
      {{10, 10, 20, 30}, true, true},   // only the right edge lies on the clip; the bottom is inside
      {{5, 5, 20, 20}, false, false},   // the path does not start at the clip's corner
  };
  for (const auto& c : cases) {
    std::memset(dev_.pdev()->pageBits, 255, dev_.pdev()->pageBitsSize);
    auto path = Rectangle(10, 10, 20, 20);
    auto clip = std::make_unique<eng::Clip>();
    clip->SetRect(c.clip);
    auto black = eng::Brush::Solid(0, 0);
    LINEATTRS la{};
    la.elWidth.l = 1;
    ASSERT_TRUE(DrvStrokePath(dev_.so(), path.get(), clip.get(), nullptr, black.get(), nullptr, &la, R2_COPYPEN));
    EXPECT_EQ(At(10, 15), 0);
    EXPECT_EQ(At(15, 10), 0);
    EXPECT_EQ(At(20, 15) == 0, c.rightKept) << c.clip.left << "," << c.clip.bottom;
    EXPECT_EQ(At(15, 20) == 0, c.bottomKept) << c.clip.left << "," << c.clip.bottom;
    EXPECT_EQ(At(21, 15), 255);
    EXPECT_EQ(At(15, 21), 255);
  }
}

TEST_F(Hooks, Escapes) {
  struct {
    const char* name;
    ULONG escape;
    std::vector<BYTE> in;
    ULONG result;
    DWORD error;  // when the result is 0
    std::string sent;
  } cases[] = {
      {"passthrough of one byte", PASSTHROUGH, {0x01, 0x00, 0x41}, 1, 0, "A"},
      {"passthrough with a count past the input", PASSTHROUGH, {0x05, 0x00, 0x41}, 0, ERROR_INVALID_DATA, ""},
      {"passthrough of nothing", PASSTHROUGH, {0x00, 0x00, 0x41}, 0, ERROR_INVALID_DATA, ""},
      {"passthrough without data", PASSTHROUGH, {0x01, 0x00}, 0, ERROR_INVALID_PARAMETER, ""},
      {"passthrough, count in little-endian order", PASSTHROUGH, {0x02, 0x00, 'h', 'i', '!'}, 2, 0, "hi"},
      {"query passthrough", QUERYESCSUPPORT, {19, 0, 0, 0}, 1, 0, ""},
      {"query setcopycount", QUERYESCSUPPORT, {17, 0, 0, 0}, 1, 0, ""},
      {"query queryescsupport", QUERYESCSUPPORT, {8, 0, 0, 0}, 1, 0, ""},
      {"query another escape", QUERYESCSUPPORT, {20, 0, 0, 0}, 0, 0, ""},
      {"query with a short input", QUERYESCSUPPORT, {19, 0}, 0, ERROR_INVALID_PARAMETER, ""},
      {"setcopycount does nothing", SETCOPYCOUNT, {3, 0, 0, 0}, 0, 0, ""},
      {"another escape", POSTSCRIPT_PASSTHROUGH, {1, 0, 'x'}, 0, ERROR_INVALID_FUNCTION, ""},
  };
  for (const auto& c : cases) {
    link_.spooler.bytes.clear();
    SetLastError(0);
    std::vector<BYTE> in = c.in;
    EXPECT_EQ(DrvEscape(dev_.so(), c.escape, static_cast<ULONG>(in.size()), in.data(), 0, nullptr), c.result)
        << c.name;
    if (c.result == 0) {
      EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    EXPECT_EQ(std::string(link_.spooler.bytes.begin(), link_.spooler.bytes.end()), c.sent) << c.name;
  }
}

TEST_F(Hooks, PassthroughBytesGoBetweenChunks) {
  const char raw[] = "\x05\x00@PJL\r";
  ASSERT_EQ(DrvEscape(dev_.so(), PASSTHROUGH, 7, const_cast<char*>(raw), 0, nullptr), 5u);
  ASSERT_TRUE(dev_.PrintPage(1));
  const size_t afterPage = link_.spooler.bytes.size();
  ASSERT_EQ(DrvEscape(dev_.so(), PASSTHROUGH, 7, const_cast<char*>(raw), 0, nullptr), 5u);
  ASSERT_TRUE(DrvEndDoc(dev_.so(), 0));
  const auto& b = link_.spooler.bytes;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 5), "@PJL\r");
  EXPECT_EQ(std::string(b.begin() + 5, b.begin() + 9), "JZJZ");
  EXPECT_EQ(std::string(b.begin() + afterPage, b.begin() + afterPage + 5), "@PJL\r");
  // Take the raw bytes out again: what remains is a sound stream of the page.
  std::vector<uint8_t> stream(b.begin() + 5, b.begin() + afterPage);
  stream.insert(stream.end(), b.begin() + afterPage + 5, b.end());
  auto printed = ReadPrinted(stream);
  ASSERT_TRUE(printed.sound) << printed.fault;
  EXPECT_EQ(printed.marks, std::vector<int>{1});
}

TEST_F(Hooks, AfterAnAbortEveryHookFails) {
  auto black = eng::Brush::Solid(0, 0);
  auto path = Rectangle(5, 5, 50, 50);
  LINEATTRS la{};
  la.elWidth.l = 1;
  RECTL rect{0, 0, 100, 100};
  POINTL origin{0, 0};
  HBITMAP gray = EngCreateBitmap(SIZEL{4, 4}, 4, BMF_8BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* src = EngLockSurface(reinterpret_cast<HSURF>(gray));
  RECTL srcRect{0, 0, 4, 4};
  TRIVERTEX v[2] = {{0, 0, 0, 0, 0, 0}, {100, 100, 0, 0, 0, 0}};
  GRADIENT_RECT mesh{0, 1};
  BLENDOBJ blend{{AC_SRC_OVER, 0, 255, 0}};
  POINTFIX plg[3] = {{0, 0}, {LTOFX(50), 0}, {0, LTOFX(50)}};
  BYTE pass[3] = {1, 0, 'A'};
  PERBANDINFO band{};
  SURFOBJ* so = dev_.so();
  const std::vector<std::pair<const char*, std::function<ULONG()>>> hooks = {
      {"DrvLineTo", [&] { return DrvLineTo(so, nullptr, black.get(), 0, 0, 99, 99, nullptr, R2_COPYPEN); }},
      {"DrvStrokePath", [&] { return DrvStrokePath(so, path.get(), nullptr, nullptr, black.get(), nullptr, &la, R2_COPYPEN); }},
      {"DrvFillPath", [&] { return DrvFillPath(so, path.get(), nullptr, black.get(), nullptr, R2_COPYPEN, FP_ALTERNATEMODE); }},
      {"DrvStrokeAndFillPath", [&] { return DrvStrokeAndFillPath(so, path.get(), nullptr, nullptr, black.get(), &la, black.get(), nullptr, R2_COPYPEN, FP_ALTERNATEMODE); }},
      {"DrvBitBlt", [&] { return DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr, black.get(), nullptr, 0xF0F0); }},
      {"DrvStretchBlt", [&] { return DrvStretchBlt(so, src, nullptr, nullptr, nullptr, nullptr, nullptr, &rect, &srcRect, nullptr, COLORONCOLOR); }},
      {"DrvCopyBits", [&] { return DrvCopyBits(so, src, nullptr, nullptr, &srcRect, &origin); }},
      {"DrvPlgBlt", [&] { return DrvPlgBlt(so, src, nullptr, nullptr, nullptr, nullptr, nullptr, plg, &srcRect, nullptr, COLORONCOLOR); }},
      {"DrvAlphaBlend", [&] { return DrvAlphaBlend(so, src, nullptr, nullptr, &rect, &srcRect, &blend); }},
      {"DrvGradientFill", [&] { return DrvGradientFill(so, nullptr, nullptr, v, 2, &mesh, 1, &rect, nullptr, GRADIENT_FILL_RECT_H); }},
      {"DrvTransparentBlt", [&] { return DrvTransparentBlt(so, src, nullptr, nullptr, &rect, &srcRect, 0xFF, 0); }},
      {"DrvPaint", [&] { return DrvPaint(so, nullptr, black.get(), nullptr, R2_COPYPEN); }},
      {"DrvTextOut", [&] { return DrvTextOut(so, nullptr, nullptr, nullptr, nullptr, &rect, nullptr, black.get(), nullptr, R2_COPYPEN); }},
      {"DrvRealizeBrush", [&] { auto h = eng::Brush::Hatch(HS_CROSS, 0, 0xFFFFFF, Gray()); return DrvRealizeBrush(h.get(), so, h->PatternSurface(), nullptr, nullptr, HS_CROSS); }},
      {"DrvEscape", [&] { return DrvEscape(so, PASSTHROUGH, 3, pass, 0, nullptr); }},
      {"DrvStartDoc", [&] { return DrvStartDoc(so, nullptr, 3); }},
      {"DrvStartPage", [&] { return DrvStartPage(so); }},
      {"DrvSendPage", [&] { return DrvSendPage(so); }},
      {"DrvStartBanding", [&] { return DrvStartBanding(so, &origin); }},
      {"DrvNextBand", [&] { return DrvNextBand(so, &origin); }},
      {"DrvQueryPerBandInfo", [&] { return DrvQueryPerBandInfo(so, &band); }},
      {"DrvEndDoc", [&] { return DrvEndDoc(so, 0); }},
  };
  link_.spooler.aborted = true;
  for (const auto& [name, call] : hooks) {
    EXPECT_EQ(call(), 0u) << name;
    EXPECT_TRUE(AllWhite()) << name;
  }
  EXPECT_EQ(dev_.pdev()->aborted, 1u);
  EXPECT_TRUE(link_.spooler.bytes.empty());
  // A foreign record is refused as an invalid handle.
  struct {
    DWORD tag = PDEV_TAG_START;
    DWORD size = 12;
  } foreign;
  SURFOBJ other = *so;
  other.dhpdev = reinterpret_cast<DHPDEV>(&foreign);
  SetLastError(0);
  EXPECT_FALSE(DrvPaint(&other, nullptr, black.get(), nullptr, R2_COPYPEN));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EngUnlockSurface(src);
  EngDeleteSurface(reinterpret_cast<HSURF>(gray));
}

TEST_F(Hooks, TextOutDropsSimulatedBoldEvenWhenRefused) {
  FONTOBJ fo{};
  fo.flFontType = FO_TYPE_TRUETYPE | FO_SIM_BOLD | FO_DBCS_FONT | FO_SIM_ITALIC;
  SURFOBJ none{};
  EXPECT_FALSE(DrvTextOut(&none, nullptr, &fo, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, R2_COPYPEN));
  EXPECT_EQ(fo.flFontType, static_cast<FLONG>(FO_TYPE_TRUETYPE | FO_SIM_ITALIC));
  EXPECT_EQ(DrvGetGlyphMode(dev_.dhpdev(), &fo), static_cast<ULONG>(FO_GLYPHBITS));
  EXPECT_EQ(DrvDitherColor(dev_.dhpdev(), 0, 0x123456, nullptr), static_cast<ULONG>(DCR_HALFTONE));
}

TEST_F(Hooks, CopyBitsOutOfThePageReportsTheEngine) {
  auto black = eng::Brush::Solid(0, 0);
  RECTL mark{2, 1, 4, 3};
  ASSERT_TRUE(DrvBitBlt(dev_.so(), nullptr, nullptr, nullptr, nullptr, &mark, nullptr, nullptr, black.get(),
                        nullptr, 0xF0F0));
  HBITMAP out = EngCreateBitmap(SIZEL{5, 4}, 8, BMF_8BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(out));
  RECTL dst{0, 0, 5, 4};
  POINTL from{0, 0};
  ASSERT_TRUE(DrvCopyBits(so, dev_.so(), nullptr, nullptr, &dst, &from));
  const BYTE* bits = static_cast<const BYTE*>(so->pvScan0);
  std::string rows;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) rows += bits[y * so->lDelta + x] == 0 ? '#' : '.';
    rows += '/';
  }
  EXPECT_EQ(rows, "...../..##./..##./...../");
  // A copy the engine refuses (no source) is reported as refused.
  EXPECT_FALSE(DrvCopyBits(so, nullptr, nullptr, nullptr, &dst, &from));
  EngUnlockSurface(so);
  EngDeleteSurface(reinterpret_cast<HSURF>(out));
}

// A page of everything the hooks draw, through the whole page path and the printer simulator's
// decoder, checked by regions.
TEST_F(Hooks, ADrawnPageReachesThePrinter) {
  SURFOBJ* so = dev_.so();
  auto black = eng::Brush::Solid(0, 0);
  ASSERT_TRUE(DrvStartPage(so));
  // A line.
  ASSERT_TRUE(DrvLineTo(so, nullptr, black.get(), 100, 100, 700, 100, nullptr, R2_COPYPEN));
  // A filled shape.
  auto shape = Rectangle(100, 200, 300, 400);
  ASSERT_TRUE(DrvFillPath(so, shape.get(), nullptr, black.get(), nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
  // A hatched rectangle.
  auto hatch = eng::Brush::Hatch(HS_CROSS, 0x000000, 0xFFFFFF, Gray());
  hatch->target = so;
  RECTL hatchRect{400, 200, 600, 400};
  auto clip = std::make_unique<eng::Clip>();
  clip->SetTrivial(hatchRect);
  ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, clip.get(), nullptr, &hatchRect, nullptr, nullptr, hatch.get(), nullptr,
                        0xF0F0));
  // A pattern fill.
  const BYTE checker[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  Pattern8 pat(checker);
  auto pattern = eng::Brush::Pattern(pat.so, eng::Palette::Mono(), Gray());
  pattern->target = so;
  RECTL patRect{700, 200, 900, 400};
  clip->SetTrivial(patRect);
  ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, clip.get(), nullptr, &patRect, nullptr, nullptr, pattern.get(),
                        nullptr, 0xF0F0));
  // A middle-gray photograph stretched 25 times.
  HBITMAP photo = EngCreateBitmap(SIZEL{16, 16}, 16, BMF_8BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* src = EngLockSurface(reinterpret_cast<HSURF>(photo));
  for (int y = 0; y < 16; ++y) std::memset(static_cast<BYTE*>(src->pvScan0) + y * src->lDelta, 128, 16);
  RECTL from{0, 0, 16, 16}, to{100, 500, 500, 900};
  ASSERT_TRUE(DrvStretchBlt(so, src, nullptr, nullptr, nullptr, nullptr, nullptr, &to, &from, nullptr, COLORONCOLOR));
  // Text.
  LOGFONTW lf{};
  lf.lfHeight = -120;
  lf.lfWeight = FW_NORMAL;
  std::u16string face = u"Arial";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  auto font = eng::Font::Create(lf, 600, 600);
  ASSERT_NE(font, nullptr);
  eng::TextRun run(*font, u"Varnex", 6, POINTL{100, 1200});
  ASSERT_TRUE(DrvTextOut(so, &run, font.get(), nullptr, nullptr, nullptr, black.get(), nullptr, nullptr, R2_COPYPEN));
  ASSERT_TRUE(DrvSendPage(so));
  ASSERT_TRUE(DrvEndDoc(so, 0));
  EngUnlockSurface(src);
  EngDeleteSurface(reinterpret_cast<HSURF>(photo));

  std::vector<uint8_t> bitmap;
  uint32_t width = 0, height = 0;
  printersim::StreamDecoder decoder([&](printersim::Page& p) {
    bitmap = p.bitmap;
    width = p.bih.xd;
    height = p.bih.yd;
  });
  decoder.parse(link_.spooler.bytes.data(), link_.spooler.bytes.size(), true);
  ASSERT_EQ(decoder.state(), printersim::StreamDecoder::State::Done);
  ASSERT_EQ(width, static_cast<uint32_t>(Width()));
  ASSERT_EQ(height, static_cast<uint32_t>(Height()));
  auto share = [&](LONG l, LONG t, LONG r, LONG b) {
    uint64_t on = 0;
    for (LONG y = t; y < b; ++y)
      for (LONG x = l; x < r; ++x) on += (bitmap[y * ((width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
    return static_cast<double>(on) / ((r - l) * (b - t));
  };
  EXPECT_EQ(share(100, 100, 700, 101), 1.0);    // the line
  EXPECT_EQ(share(100, 99, 700, 100), 0.0);
  EXPECT_EQ(share(101, 201, 299, 399), 1.0);    // the filled shape
  const double hatched = share(400, 200, 600, 400);
  EXPECT_GT(hatched, 0.03);                     // one-pixel lines on white
  EXPECT_LT(hatched, 0.3);
  EXPECT_NEAR(share(700, 200, 900, 400), 0.5, 0.02);  // the checker, half ink
  EXPECT_NEAR(share(100, 500, 500, 900), 0.5, 0.1);   // middle gray, within the screen's levels
  const double text = share(100, 1080, 700, 1210);
  EXPECT_GT(text, 0.05);
  EXPECT_LT(text, 0.6);
  EXPECT_EQ(share(1000, 1500, 1500, 2500), 0.0);      // nothing drawn here
}

}  // namespace

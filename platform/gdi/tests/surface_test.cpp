// Surfaces, palettes, devices, clip objects and the printer calls of the engine.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/tests/gdi_testing.h"

namespace {

using gditest::Bitmap;

struct StrideCase {
  ULONG format;
  LONG cx;
  LONG stride;
};

TEST(EngCreateBitmap, EngineBitsHaveDwordAlignedRowsBothWays) {
  const StrideCase cases[] = {
      {BMF_1BPP, 1, 4},  {BMF_1BPP, 32, 4},  {BMF_1BPP, 33, 8}, {BMF_4BPP, 8, 4},  {BMF_4BPP, 9, 8},
      {BMF_8BPP, 5, 8},  {BMF_8BPP, 8, 8},   {BMF_24BPP, 3, 12}, {BMF_24BPP, 5, 16}, {BMF_32BPP, 3, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " cx " << c.cx);
    Bitmap top(c.cx, 3, c.format, BMF_TOPDOWN);
    ASSERT_NE(top.so(), nullptr);
    EXPECT_EQ(top.so()->lDelta, c.stride);
    EXPECT_EQ(top.so()->pvScan0, top.so()->pvBits);
    EXPECT_EQ(top.so()->cjBits, static_cast<ULONG>(3 * c.stride));
    EXPECT_EQ(top.so()->iType, STYPE_BITMAP);
    EXPECT_EQ(top.so()->fjBitmap & BMF_TOPDOWN, BMF_TOPDOWN);
    Bitmap bottom(c.cx, 3, c.format, 0);
    ASSERT_NE(bottom.so(), nullptr);
    EXPECT_EQ(bottom.so()->lDelta, -c.stride);
    EXPECT_EQ(static_cast<std::uint8_t*>(bottom.so()->pvScan0),
              static_cast<std::uint8_t*>(bottom.so()->pvBits) + 2 * c.stride);
  }
}

TEST(EngCreateBitmap, BottomUpRowsLieInMemoryFromTheLastRowOn) {
  // Copy a top-down bitmap into a bottom-up one of the same format: the memory of the
  // bottom-up one holds the rows in reverse order, each row's bytes unchanged.
  for (ULONG format : {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP}) {
    SCOPED_TRACE(format);
    Bitmap top(16, 3, format, BMF_TOPDOWN), bottom(16, 3, format, 0);
    LONG stride = top.so()->lDelta;
    auto* t = static_cast<std::uint8_t*>(top.so()->pvBits);
    std::size_t rowBytes = (16 * eng::BitsPerPixel(format) + 7) / 8;
    for (LONG y = 0; y < 3; ++y)
      for (std::size_t i = 0; i < rowBytes; ++i) t[y * stride + i] = static_cast<std::uint8_t>(0x11 * (y + 1) + i);
    RECTL r{0, 0, 16, 3};
    POINTL p{0, 0};
    ASSERT_TRUE(EngCopyBits(bottom.so(), top.so(), nullptr, nullptr, &r, &p));
    auto* b = static_cast<std::uint8_t*>(bottom.so()->pvBits);
    for (LONG y = 0; y < 3; ++y)
      EXPECT_EQ(std::memcmp(b + (2 - y) * stride, t + y * stride, rowBytes), 0) << y;
  }
}

TEST(EngCreateBitmap, CallerBitsKeepTheCallersStride) {
  std::vector<std::uint8_t> bits(5 * 4, 0x11);
  Bitmap bm(5, 4, BMF_8BPP, BMF_TOPDOWN, bits.data(), 5);
  ASSERT_NE(bm.so(), nullptr);
  EXPECT_EQ(bm.so()->pvBits, bits.data());
  EXPECT_EQ(bm.so()->lDelta, 5);
  EXPECT_EQ(bm.so()->cjBits, 20u);
  EXPECT_EQ(bm.At(4, 3), 0x11);  // caller's bits are not cleared

  SetLastError(0);
  EXPECT_EQ(EngCreateBitmap(SIZEL{5, 4}, 4, BMF_8BPP, BMF_TOPDOWN, bits.data()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(EngCreateBitmap(SIZEL{0, 4}, 0, BMF_8BPP, 0, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{4, 4}, 0, BMF_JPEG, 0, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{0x7FFFFFFF, 0x7FFFFFFF}, 0, BMF_32BPP, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST(EngSurfaces, DeviceSurfaceTakesThePdevAndHooksOfItsDevice) {
  DRVFN fns[] = {{INDEX_DrvBitBlt, nullptr}};
  DRVENABLEDATA table{DDI_DRIVER_VERSION_NT4, 1, fns};
  HDEV hdev = eng::CreateDevice(table, nullptr);
  int pdev = 0;
  ASSERT_TRUE(eng::SetDevicePdev(hdev, reinterpret_cast<DHPDEV>(&pdev), nullptr));
  HSURF hs = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(&pdev), SIZEL{100, 50}, BMF_8BPP);
  ASSERT_NE(hs, nullptr);
  ASSERT_TRUE(EngAssociateSurface(hs, hdev, 0x385FF));
  ASSERT_TRUE(EngMarkBandingSurface(hs));
  SURFOBJ* so = EngLockSurface(hs);
  ASSERT_NE(so, nullptr);
  EXPECT_EQ(so->iType, STYPE_DEVICE);
  EXPECT_EQ(so->dhpdev, reinterpret_cast<DHPDEV>(&pdev));
  EXPECT_EQ(so->hdev, hdev);
  EXPECT_EQ(so->dhsurf, reinterpret_cast<DHSURF>(&pdev));
  EXPECT_EQ(so->pvBits, nullptr);
  EXPECT_EQ(eng::SurfaceFromObj(so)->hooks, 0x385FFu);
  EXPECT_TRUE(eng::SurfaceFromObj(so)->banding);
  // The engine cannot draw on what has no bits.
  RECTL r{0, 0, 10, 10};
  SetLastError(0);
  EXPECT_FALSE(EngEraseSurface(so, &r, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EngUnlockSurface(so);

  SetLastError(0);
  EXPECT_FALSE(EngAssociateSurface(hs, reinterpret_cast<HDEV>(&pdev), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(EngDeleteSurface(hs));
  EXPECT_FALSE(EngDeleteSurface(hs));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(EngLockSurface(hs), nullptr);
  eng::DeleteDevice(hdev);
}

TEST(EngCreatePalette, IndexedBitfieldsAndTheirTranslation) {
  ULONG grays[256];
  for (ULONG i = 0; i < 256; ++i) grays[i] = i * 0x010101u;
  HPALETTE gray = EngCreatePalette(PAL_INDEXED, 256, grays, 0, 0, 0);
  ASSERT_NE(gray, nullptr);
  EXPECT_TRUE(eng::PaletteFromHandle(gray)->IsGrayRamp());
  HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  HPALETTE fields = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0x7C00, 0x03E0, 0x001F);
  ASSERT_NE(bgr, nullptr);
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xFF, 0xFF, 0xFF00), nullptr);
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, grays, 0, 0, 0), nullptr);
  EXPECT_EQ(EngCreatePalette(0x40, 0, nullptr, 0, 0, 0), nullptr);

  struct Case {
    HPALETTE src;
    ULONG value;
    ULONG gray;
  };
  const Case cases[] = {
      {bgr, 0xFF0000, 85},     // red (BGR memory: red is the high byte)
      {bgr, 0x0000FF, 85},     // blue
      {bgr, 0xFFFFFF, 255},    // white
      {bgr, 0x808080, 128},    // mid gray stays itself
      {bgr, 0x010000, 0},      // (1+0+0+1)/3 rounds down
      {bgr, 0x010100, 1},      // (1+1+0+1)/3 rounds up
      {fields, 0x7FFF, 255},   // 5-5-5 white
      {fields, 0x001F, 85},    // 5-5-5 blue
  };
  auto dst = eng::PaletteFromHandle(gray);
  for (const auto& c : cases) {
    eng::Xlate x(eng::PaletteFromHandle(c.src), dst);
    EXPECT_EQ(XLATEOBJ_iXlate(&x, c.value), c.gray) << std::hex << c.value;
  }
  // An indexed source gets a table.
  eng::Xlate mono(eng::Palette::Indexed({0x0000FF, 0xFFFFFF}), dst);
  EXPECT_EQ(mono.flXlate & XO_TABLE, static_cast<FLONG>(XO_TABLE));
  ASSERT_EQ(mono.cEntries, 2u);
  EXPECT_EQ(mono.pulXlate[0], 85u);
  EXPECT_EQ(mono.pulXlate[1], 255u);
  ULONG pal[4] = {};
  EXPECT_EQ(XLATEOBJ_cGetPalette(&mono, XO_SRCPALETTE, 0, nullptr), 2u);
  EXPECT_EQ(XLATEOBJ_cGetPalette(&mono, XO_SRCPALETTE, 4, pal), 2u);
  EXPECT_EQ(pal[0], 0x0000FFu);
  EXPECT_EQ(pal[1], 0xFFFFFFu);
  EXPECT_EQ(XLATEOBJ_cGetPalette(&mono, XO_DESTPALETTE, 1, pal), 1u);
  EXPECT_EQ(pal[0], 0u);
  // Colour to monochrome: the background colour is white, every other colour black.
  auto toMono = eng::Xlate::ToMono(eng::Palette::Bgr(), RGB(255, 0, 0));
  EXPECT_EQ(toMono->flXlate & XO_TO_MONO, static_cast<FLONG>(XO_TO_MONO));
  EXPECT_EQ(XLATEOBJ_iXlate(toMono.get(), 0xFF0000), 1u);  // BGR memory: red is the high byte
  EXPECT_EQ(XLATEOBJ_iXlate(toMono.get(), 0xFFFFFF), 0u);
  auto indexedMono = eng::Xlate::ToMono(eng::Palette::Indexed({0x00FF00, 0x123456}), 0x123456);
  ASSERT_EQ(indexedMono->cEntries, 2u);
  EXPECT_EQ(indexedMono->pulXlate[0], 0u);
  EXPECT_EQ(indexedMono->pulXlate[1], 1u);
  // Same palette both sides: trivial.
  eng::Xlate same(dst, dst);
  EXPECT_EQ(same.flXlate & XO_TRIVIAL, static_cast<FLONG>(XO_TRIVIAL));
  EXPECT_TRUE(EngDeletePalette(gray));
  EXPECT_FALSE(EngDeletePalette(gray));
  EngDeletePalette(bgr);
  EngDeletePalette(fields);
}

// ---- Clip objects ----------------------------------------------------------------------------------

std::vector<RECTL> EnumAll(CLIPOBJ* pco, ULONG dir, ULONG perCall) {
  std::vector<RECTL> out;
  CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, dir, 0);
  std::vector<std::uint8_t> buf(sizeof(ULONG) + perCall * sizeof(RECTL));
  ENUMRECTS* er = reinterpret_cast<ENUMRECTS*>(buf.data());
  bool more;
  do {
    more = CLIPOBJ_bEnum(pco, static_cast<ULONG>(buf.size()), reinterpret_cast<ULONG*>(buf.data()));
    for (ULONG i = 0; i < er->c; ++i) out.push_back(er->arcl[i]);
  } while (more);
  return out;
}

std::string Names(const std::vector<RECTL>& rs) {
  // Rectangles of the fixture by their left/top corner.
  std::string s;
  for (const RECTL& r : rs) {
    char n = r.top == 0 ? (r.left == 0 ? 'A' : 'B') : (r.left == 0 ? 'C' : 'D');
    s.push_back(n);
  }
  return s;
}

TEST(ClipEnumeration, DirectionsOrderBandsAndRectangles) {
  CLIPOBJ* pco = EngCreateClip();
  ASSERT_NE(pco, nullptr);
  EXPECT_EQ(pco->iDComplexity, DC_TRIVIAL);
  auto* clip = eng::ClipFromObj(pco);
  // Two bands of two rectangles:  A B / C D.
  clip->SetRects({{20, 10, 30, 20}, {0, 0, 10, 10}, {0, 10, 10, 20}, {20, 0, 30, 10}});
  EXPECT_EQ(pco->iDComplexity, DC_COMPLEX);
  EXPECT_EQ(pco->rclBounds.right, 30);
  EXPECT_EQ(pco->rclBounds.bottom, 20);
  // The two bands have the same spans, so they merge into one band of two tall rectangles.
  ASSERT_EQ(clip->Rects().size(), 2u);
  clip->SetRects({{0, 0, 10, 10}, {20, 0, 30, 10}, {0, 10, 10, 20}, {25, 10, 30, 20}});
  ASSERT_EQ(clip->Rects().size(), 4u);
  struct Case {
    ULONG dir;
    const char* order;
  };
  const Case cases[] = {{CD_RIGHTDOWN, "ABCD"}, {CD_LEFTDOWN, "BADC"}, {CD_RIGHTUP, "CDAB"},
                        {CD_LEFTUP, "DCBA"}, {CD_ANY, "ABCD"}};
  for (const auto& c : cases)
    for (ULONG per : {1u, 3u, 50u}) EXPECT_EQ(Names(EnumAll(pco, c.dir, per)), c.order) << c.dir << " " << per;
  EXPECT_EQ(CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 10), 4u);
  EXPECT_EQ(CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 3), 0xFFFFFFFFu);
  // A buffer that holds no rectangle ends the enumeration instead of looping for ever.
  ULONG tiny[2] = {99, 0};
  EXPECT_FALSE(CLIPOBJ_bEnum(pco, sizeof tiny, tiny));
  EXPECT_EQ(tiny[0], 0u);
  EngDeleteClip(pco);
}

TEST(ClipEnumeration, RectClipSetByTheDriverEnumeratesItsBounds) {
  CLIPOBJ* pco = EngCreateClip();
  pco->iDComplexity = DC_RECT;
  pco->rclBounds = RECTL{3, 4, 9, 7};
  std::vector<RECTL> rs = EnumAll(pco, CD_ANY, 4);
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0].left, 3);
  EXPECT_EQ(rs[0].bottom, 7);
  EngDeleteClip(pco);
}

TEST(ClipEnumeration, OnlyClipsOfEngCreateClipAreDeleted) {
  eng::Clip mine;  // a clip of the caller's own, e.g. on its stack
  mine.SetRect(RECTL{0, 0, 4, 4});
  EngDeleteClip(&mine);
  EXPECT_EQ(eng::ClipFromObj(&mine), &mine);
  CLIPOBJ* made = EngCreateClip();
  EXPECT_NE(eng::ClipFromObj(made), nullptr);
  EngDeleteClip(made);
  EXPECT_EQ(eng::ClipFromObj(made), nullptr);
  EngDeleteClip(made);  // twice, or a pointer nobody made: nothing happens
  EngDeleteClip(nullptr);
}

TEST(ClipEnumeration, OverlappingRectanglesBecomeDisjointBands) {
  eng::Clip clip;
  clip.SetRects({{0, 0, 4, 4}, {2, 2, 6, 6}});
  std::vector<RECTL> expect = {{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}};
  ASSERT_EQ(clip.Rects().size(), expect.size());
  for (std::size_t i = 0; i < expect.size(); ++i) {
    EXPECT_EQ(clip.Rects()[i].left, expect[i].left) << i;
    EXPECT_EQ(clip.Rects()[i].top, expect[i].top) << i;
    EXPECT_EQ(clip.Rects()[i].right, expect[i].right) << i;
    EXPECT_EQ(clip.Rects()[i].bottom, expect[i].bottom) << i;
  }
}

// ---- The printer behind a device ---------------------------------------------------------------

std::vector<std::uint8_t> gWritten;
HANDLE gWrittenTo = nullptr;
bool gAbort = false;

BOOL LinkWrite(HANDLE h, const void* data, DWORD size, DWORD* written) {
  gWrittenTo = h;
  gWritten.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  *written = size;
  return TRUE;
}
DWORD LinkGet(HANDLE, LPCWSTR, DWORD* type, BYTE*, DWORD, DWORD* needed) {
  if (type) *type = 4;
  if (needed) *needed = 4;
  return ERROR_MORE_DATA;
}
DWORD LinkSet(HANDLE, LPCWSTR, DWORD, const BYTE*, DWORD) { return ERROR_SUCCESS; }
BOOL LinkAborted(HANDLE) { return gAbort; }

TEST(EngPrinter, WithoutASpoolerThePrinterCallsFail) {
  eng::SetPrinterLink(nullptr);
  DWORD written = 7;
  char byte = 'A';
  SetLastError(0);
  EXPECT_FALSE(EngWritePrinter(reinterpret_cast<HANDLE>(1), &byte, 1, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(written, 0u);
  DWORD type = 0, needed = 0;
  EXPECT_EQ(EngGetPrinterData(reinterpret_cast<HANDLE>(1), nullptr, &type, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(EngSetPrinterData(reinterpret_cast<HANDLE>(1), nullptr, 0, nullptr, 0),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(EngPrinter, TheSpoolersLinkCarriesWritesDataAndAborts) {
  static const eng::PrinterLink link{LinkWrite, LinkGet, LinkSet, LinkAborted};
  eng::SetPrinterLink(&link);
  HANDLE printer = reinterpret_cast<HANDLE>(0x1234);
  DWORD written = 0;
  char data[] = "JZJZ";
  EXPECT_TRUE(EngWritePrinter(printer, data, 4, &written));
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(gWrittenTo, printer);
  EXPECT_EQ(std::string(gWritten.begin(), gWritten.end()), "JZJZ");
  DWORD type = 0, needed = 0;
  EXPECT_EQ(EngGetPrinterData(printer, nullptr, &type, nullptr, 0, &needed), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(needed, 4u);

  DRVENABLEDATA table{DDI_DRIVER_VERSION_NT4, 0, nullptr};
  HDEV hdev = eng::CreateDevice(table, printer);
  Bitmap page(4, 4);
  ASSERT_TRUE(EngAssociateSurface(reinterpret_cast<HSURF>(page.handle()), hdev, 0));
  gAbort = false;
  EXPECT_FALSE(EngCheckAbort(page.so()));
  gAbort = true;
  EXPECT_TRUE(EngCheckAbort(page.so()));
  gAbort = false;
  EXPECT_TRUE(EngCheckAbort(page.so()));  // an aborted job stays aborted
  eng::SetPrinterLink(nullptr);
  eng::DeleteDevice(hdev);
}

TEST(EngAllocMem, ZeroedWhenAskedAndRefusesNothing) {
  auto* p = static_cast<std::uint8_t*>(EngAllocMem(FL_ZERO_MEMORY, 64, 0x31305876));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  EngFreeMem(p);
  EXPECT_EQ(EngAllocMem(0, 0, 0), nullptr);
  EngFreeMem(nullptr);
}

}  // namespace

#include "render/pdev.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "render/geometry.h"

namespace {

// A DEVMODE of the driver's own layout with the settings the renderer reads.
std::unique_ptr<DriverDevmode> OwnDevmode() {
  auto dm = std::make_unique<DriverDevmode>();
  std::memset(dm.get(), 0, sizeof(*dm));
  DEVMODEW& p = dm->Public;
  p.dmSpecVersion = DM_SPECVERSION;
  p.dmSize = sizeof(DEVMODEW);
  p.dmDriverExtra = PRIVATE_DEVMODE_SIZE;
  p.dmOrientation = 1;
  p.dmPaperSize = DMPAPER_A4;
  p.dmScale = 100;
  p.dmCopies = 1;
  p.dmDefaultSource = DMBIN_AUTO;
  p.dmPrintQuality = 600;
  p.dmDuplex = 1;
  p.dmYResolution = 600;
  p.dmMediaType = 1;
  dm->Private.MultipleUp = 1;
  dm->Private.ZoomPercent = 100;
  dm->Private.Thickness = 1;
  dm->Private.FeedOrient = 1;
  return dm;
}

std::unique_ptr<PDEV> Init(DriverDevmode* dm) {
  auto pdev = std::make_unique<PDEV>();
  EXPECT_TRUE(InitPdevFromDevmode(pdev.get(), &dm->Public));
  return pdev;
}

TEST(Pdev, A4PortraitDefaults) {
  auto dm = OwnDevmode();
  auto pdev = Init(dm.get());
  EXPECT_TRUE(IsPdev(pdev.get()));
  EXPECT_EQ(pdev->printableWidthPx, 4736);
  EXPECT_EQ(pdev->printableHeightPx, 6784);
  EXPECT_EQ(pdev->printerPaperCode, 1);
  EXPECT_EQ(pdev->zoom, 100.0);
  EXPECT_EQ(pdev->density, 2);
  EXPECT_EQ(pdev->sourceCode, 0);
  EXPECT_EQ(pdev->pageOrder, 1u);
  EXPECT_EQ(pdev->bitmapFormat, static_cast<DWORD>(BMF_8BPP));
  EXPECT_EQ(std::memcmp(pdev->devmodeCopy, dm.get(), DRIVER_DEVMODE_SIZE), 0);
  EXPECT_EQ(dm->Private.PrivSignature, PRIV_SIGNATURE);  // stamped in GDI's copy
}

TEST(Pdev, SettingsFromTheDevmode) {
  struct {
    const char* name;
    void (*set)(DriverDevmode*);
    void (*check)(const PDEV*, const DriverDevmode*);
  } cases[] = {
      {"poster", [](DriverDevmode* d) { d->Private.MultipleUp = 22; d->Private.ZoomPercent = 50; },
       [](const PDEV* p, const DriverDevmode*) {
         EXPECT_EQ(p->posterMode, 2);
         EXPECT_EQ(p->multipleUp, 1);
         EXPECT_EQ(p->zoom, 200.0);
         EXPECT_EQ(p->banding, 1u);
       }},
      {"page order 7 with 4-up", [](DriverDevmode* d) { d->Private.MultipleUp = 4; d->Private.PageOrder = 7; },
       [](const PDEV* p, const DriverDevmode*) { EXPECT_EQ(p->pageOrder, 3u); }},
      {"page order 7 with 2-up", [](DriverDevmode* d) { d->Private.MultipleUp = 2; d->Private.PageOrder = 7; },
       [](const PDEV* p, const DriverDevmode*) { EXPECT_EQ(p->pageOrder, 1u); }},
      {"thickness 3 with toner saving", [](DriverDevmode* d) { d->Private.Thickness = 3; d->Private.TonerSavingMode = 1; },
       [](const PDEV* p, const DriverDevmode*) { EXPECT_EQ(p->density, 1); }},
      {"thickness 2 with toner saving", [](DriverDevmode* d) { d->Private.Thickness = 2; d->Private.TonerSavingMode = 1; },
       [](const PDEV* p, const DriverDevmode*) { EXPECT_EQ(p->density, 0); }},
      {"thickness 9 is repaired to 2", [](DriverDevmode* d) { d->Private.Thickness = 9; },
       [](const PDEV* p, const DriverDevmode* d) {
         EXPECT_EQ(p->density, 4);
         EXPECT_EQ(d->Private.Thickness, 2);
       }},
      {"envelope bin", [](DriverDevmode* d) { d->Public.dmDefaultSource = DMBIN_ENVELOPE; },
       [](const PDEV* p, const DriverDevmode*) { EXPECT_EQ(p->sourceCode, 0); }},
      {"C5 envelope feeds by hand", [](DriverDevmode* d) { d->Public.dmPaperSize = DMPAPER_ENV_C5; },
       [](const PDEV* p, const DriverDevmode* d) {
         EXPECT_EQ(p->sourceCode, 1);
         EXPECT_EQ(d->Public.dmDefaultSource, DMBIN_MANUAL);
       }},
      {"upper tray", [](DriverDevmode* d) { d->Public.dmDefaultSource = DMBIN_UPPER; },
       [](const PDEV* p, const DriverDevmode*) { EXPECT_EQ(p->sourceCode, 2); }},
      {"zoom out of range", [](DriverDevmode* d) { d->Private.ZoomPercent = 1000; },
       [](const PDEV* p, const DriverDevmode* d) {
         EXPECT_EQ(p->zoom, 100.0);
         EXPECT_EQ(d->Private.ZoomPercent, 100);
       }},
      {"long-edge duplex", [](DriverDevmode* d) { d->Public.dmDuplex = DMDUP_VERTICAL; },
       [](const PDEV* p, const DriverDevmode*) { EXPECT_EQ(p->duplexMode, 2); }},
      {"collate", [](DriverDevmode* d) { d->Public.dmCollate = DMCOLLATE_TRUE; d->Public.dmCopies = 3; },
       [](const PDEV* p, const DriverDevmode*) {
         EXPECT_EQ(p->collate, 1u);
         EXPECT_EQ(p->copies, 3);
       }},
      {"image options", [](DriverDevmode* d) { d->Private.Mirror = 1; d->Private.Negative = 1; },
       [](const PDEV* p, const DriverDevmode*) { EXPECT_EQ(p->imageFlags, 10u); }},
      {"scale out of range", [](DriverDevmode* d) { d->Public.dmScale = 5; },
       [](const PDEV* p, const DriverDevmode*) { EXPECT_EQ(p->scalePercent, 100.0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dm = OwnDevmode();
    c.set(dm.get());
    auto pdev = Init(dm.get());
    c.check(pdev.get(), dm.get());
  }
}

TEST(Pdev, PageOrderGoesWithThePagesPerSheet) {
  struct {
    SHORT multipleUp, pageOrder;
    DWORD expect;
  } cases[] = {{2, 0, 1}, {2, 1, 2}, {2, 2, 1}, {2, 5, 1}, {2, -1, 1}, {4, 0, 3}, {4, 1, 3}, {4, 2, 3},
               {4, 5, 6}, {9, 3, 4}, {9, 0, 3}, {9, 99, 3}, {1, 4, 5}, {22, 4, 5}};
  for (const auto& c : cases) {
    auto dm = OwnDevmode();
    dm->Private.MultipleUp = c.multipleUp;
    dm->Private.PageOrder = c.pageOrder;
    auto pdev = Init(dm.get());
    EXPECT_EQ(pdev->pageOrder, c.expect) << c.multipleUp << " " << c.pageOrder;
  }
}

TEST(Pdev, TextWatermark) {
  auto dm = OwnDevmode();
  WatermarkRecord& wm = dm->Private.WatermarkData;
  wm.Kind = 1;
  const char16_t text[] = u"DRAFT";
  std::memcpy(wm.Text, text, sizeof(text));
  wm.Size = 72;
  wm.Bold = 1;
  wm.Italic = 1;
  wm.Angle = 45;
  wm.Position = 5;
  wm.PositionX = 80;
  wm.PositionY = 20;
  wm.Density = 3;
  auto pdev = Init(dm.get());
  EXPECT_EQ(pdev->wmKind, 1);
  EXPECT_EQ(std::u16string(pdev->wmText), u"DRAFT");
  EXPECT_EQ(pdev->wmSize, 72);
  EXPECT_EQ(pdev->wmStyle, 3);
  EXPECT_EQ(pdev->wmAngle, 45);
  EXPECT_EQ(pdev->wmPositioned, 0u);  // centred whatever the percentages say
  EXPECT_EQ(pdev->wmDensity, 70);

  // A text filling its whole field and a bitmap path are cut to the device's buffers, terminated.
  for (auto& c : wm.Text) c = u'W';
  auto full = Init(dm.get());
  EXPECT_EQ(std::u16string(full->wmText), std::u16string(63, u'W'));
  wm.Kind = 2;
  for (auto& c : wm.FileName) c = u'p';
  wm.Transparent = 1;
  auto bitmap = Init(dm.get());
  EXPECT_EQ(bitmap->wmKind, 2);
  EXPECT_EQ(std::u16string(bitmap->wmBitmapPath), std::u16string(259, u'p'));
  EXPECT_EQ(bitmap->wmBitmapBlend, 1);
}

TEST(Pdev, ForeignOrShortDevmodeIsNeverWrittenNorReadPastItsEnd) {
  struct {
    WORD size, extra;
  } cases[] = {{156, 0}, {220, 0}, {220, 100}, {156, 4908}, {300, 4764}, {0, 0}, {40, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << "+" << c.extra);
    const size_t total = static_cast<size_t>(c.size) + c.extra;
    // Exactly the bytes the DEVMODE claims, so the sanitizer sees any read beyond them.
    std::vector<BYTE> block(total < 76 ? 76 : total, 0);
    auto* dm = reinterpret_cast<DEVMODEW*>(block.data());
    dm->dmSize = c.size;
    dm->dmDriverExtra = c.extra;
    if (total >= 92) {
      dm->dmPaperSize = DMPAPER_LETTER;
      dm->dmOrientation = 2;
      dm->dmPrintQuality = 1200;
    }
    const std::vector<BYTE> before = block;
    PDEV pdev{};
    ASSERT_TRUE(InitPdevFromDevmode(&pdev, dm));
    EXPECT_EQ(block, before);
    for (BYTE b : pdev.devmodeCopy) ASSERT_EQ(b, 0);
    EXPECT_GT(pdev.printableWidthPx, 0);
    EXPECT_GT(pdev.printableHeightPx, 0);
    EXPECT_EQ(pdev.zoom, 100.0);
    EXPECT_EQ(pdev.density, 2);
  }
}

TEST(Pdev, NoDevmodeFails) {
  PDEV pdev{};
  EXPECT_FALSE(InitPdevFromDevmode(&pdev, nullptr));
}

TEST(GdiInfo, AnswerForA4AndACutCopy) {
  auto dm = OwnDevmode();
  auto pdev = Init(dm.get());
  GDIINFO gi;
  std::memset(&gi, 0xCC, sizeof(gi));
  ASSERT_TRUE(FillGdiInfo(pdev.get(), sizeof(gi), reinterpret_cast<ULONG*>(&gi)));
  EXPECT_EQ(gi.ulVersion, 0x500u);
  EXPECT_EQ(gi.ulTechnology, static_cast<ULONG>(DT_RASPRINTER));
  EXPECT_EQ(gi.ulLogPixelsX, 600u);
  EXPECT_EQ(gi.ulHorzRes, 4736u);
  EXPECT_EQ(gi.ulVertRes, 6784u);
  EXPECT_EQ(gi.ulHorzSize, static_cast<ULONG>(4736 * 25.4 / 600));
  EXPECT_EQ(gi.ulAspectXY, 848u);
  EXPECT_EQ(gi.denStyleStep, 24);
  EXPECT_EQ(gi.szlPhysSize.cx, 4960);
  EXPECT_EQ(gi.ptlPhysOffset.x, (4960 - 4736) / 2);
  EXPECT_EQ(gi.ulHTOutputFormat, static_cast<ULONG>(HT_FORMAT_8BPP));
  EXPECT_EQ(gi.ulDevicePelsDPI, 600u);

  std::vector<BYTE> small(sizeof(GDIINFO), 0xEE);
  ASSERT_TRUE(FillGdiInfo(pdev.get(), 100, reinterpret_cast<ULONG*>(small.data())));
  EXPECT_EQ(std::memcmp(small.data(), &gi, 100), 0);
  for (size_t i = 100; i < small.size(); ++i) ASSERT_EQ(small[i], 0xEE);
}

TEST(GdiInfo, ZoomShrinksTheLogicalResolution) {
  auto dm = OwnDevmode();
  dm->Private.ZoomPercent = 50;
  dm->Public.dmScale = 80;
  auto pdev = Init(dm.get());
  GDIINFO gi{};
  ASSERT_TRUE(FillGdiInfo(pdev.get(), sizeof(gi), reinterpret_cast<ULONG*>(&gi)));
  EXPECT_EQ(gi.ulLogPixelsX, 240u);  // 600 x 50 % x 80 %
  EXPECT_EQ(gi.szlPhysSize.cx, 2480);
}

TEST(DevInfo, GrayPaletteAndCaps) {
  auto dm = OwnDevmode();
  auto pdev = Init(dm.get());
  struct Padded {
    DEVINFO di;
    BYTE guard[16];
  } out;
  std::memset(&out, 0xEE, sizeof(out));
  ASSERT_TRUE(FillDevInfo(pdev.get(), sizeof(out), &out.di));
  EXPECT_EQ(out.di.flGraphicsCaps, 0xF0008410u);
  EXPECT_EQ(out.di.cxDither, 8);
  EXPECT_EQ(out.di.iDitherFormat, static_cast<ULONG>(BMF_8BPP));
  EXPECT_NE(out.di.hpalDefault, nullptr);
  EXPECT_EQ(out.di.hpalDefault, pdev->hPalette);
  for (BYTE b : out.guard) EXPECT_EQ(b, 0xEE);
  EXPECT_TRUE(EngDeletePalette(pdev->hPalette));
}

TEST(DriverInfo, UserModeOnly) {
  DWORD value = 0, needed = 0;
  EXPECT_TRUE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 4, &needed));
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(needed, 4u);
  needed = 0;
  EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 3, &needed));
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(DrvQueryDriverInfo(2, &value, 4, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Surface, ForeignRecordsAreRefused) {
  PDEV bogus{};
  SetLastError(0);
  EXPECT_EQ(DrvEnableSurface(reinterpret_cast<DHPDEV>(&bogus)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(&bogus);
  EXPECT_EQ(ValidatePdev(&so), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(ValidatePdev(nullptr), nullptr);
}

TEST(Surface, WithoutAnEngineDeviceNothingIsKept) {
  auto dm = OwnDevmode();
  auto pdev = Init(dm.get());
  EXPECT_EQ(DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev.get())), nullptr);
  EXPECT_EQ(pdev->pageBits, nullptr);
  EXPECT_EQ(pdev->workBuffer, nullptr);
  EXPECT_EQ(pdev->hPageBitmap, nullptr);
  EXPECT_EQ(pdev->pageSurface, nullptr);
}

}  // namespace

#include "render/job.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "plat/clock.h"
#include "plat/testing.h"
#include "render/tests/host.h"
#include "render/tests/stream_reader.h"
#include "tools/printersim/stream.h"

namespace {

using rendertest::Device;
using rendertest::ReadPrinted;
using rendertest::SpoolerLink;
using rendertest::TempFiles;

class JobFlow : public plat::MachineTest {
 protected:
  SpoolerLink link_;
  std::vector<uint8_t>& bytes() { return link_.spooler.bytes; }
};

struct Settings {
  short copies = 1;
  bool collate = false;
  int reverse = 0;
  short duplex = DMDUP_SIMPLEX;
};

std::unique_ptr<DriverDevmode> Devmode(const Settings& s) {
  auto dm = rendertest::SmallPageDevmode();
  dm->Public.dmCopies = s.copies;
  dm->Public.dmCollate = s.collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
  dm->Public.dmDuplex = s.duplex;
  dm->Private.ReverseOrder = s.reverse;
  return dm;
}

TEST_F(JobFlow, ScenarioTable) {
  struct Case {
    const char* name;
    Settings settings;
    int pages;
    std::vector<int> marks;          // pages as printed; 0 a white filler, -k turned by 180 degrees
    std::vector<uint32_t> breaks;    // SIDE_BREAK after this many pages
    uint32_t copiesItem;
    bool spools;
  } cases[] = {
      {"plain", {}, 2, {1, 2}, {}, 1, false},
      {"3 uncollated copies", {3, false, 0, DMDUP_SIMPLEX}, 2, {1, 2}, {}, 3, false},
      {"3 collated copies", {3, true, 0, DMDUP_SIMPLEX}, 2, {1, 2, 1, 2, 1, 2}, {}, 1, true},
      {"reverse order", {1, false, 1, DMDUP_SIMPLEX}, 3, {3, 2, 1}, {}, 1, true},
      {"reverse, 2 collated copies", {2, true, 1, DMDUP_SIMPLEX}, 2, {2, 1, 2, 1}, {}, 1, true},
      {"reverse, 2 uncollated copies", {2, false, 1, DMDUP_SIMPLEX}, 2, {2, 1}, {}, 2, true},
      {"manual duplex, odd count", {1, false, 0, DMDUP_HORIZONTAL}, 3, {1, 3, 0, 2}, {2}, 1, true},
      {"manual duplex, even count", {1, false, 0, DMDUP_HORIZONTAL}, 4, {1, 3, 4, 2}, {2}, 1, true},
      {"manual duplex, one page", {1, false, 0, DMDUP_HORIZONTAL}, 1, {1, 0}, {1}, 1, true},
      {"duplex reverse", {1, false, 1, DMDUP_HORIZONTAL}, 4, {4, 2, 1, 3}, {2}, 1, true},
      {"duplex reverse, odd count", {1, false, 1, DMDUP_HORIZONTAL}, 3, {0, 2, 1, 3}, {2}, 1, true},
      {"duplex, 2 collated copies", {2, true, 0, DMDUP_HORIZONTAL}, 2, {1, 1, 2, 2}, {2}, 1, true},
      {"duplex reverse, 2 collated copies", {2, true, 1, DMDUP_HORIZONTAL}, 4,
       {4, 2, 4, 2, 1, 3, 1, 3}, {4}, 1, true},
      // Long-edge binding turns every back page (the 2nd, 4th ... emitted) by 180 degrees.
      {"long-edge duplex", {1, false, 0, DMDUP_VERTICAL}, 4, {1, 3, -4, -2}, {2}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes().clear();
    auto dm = Devmode(c.settings);
    Device dev(dm.get());
    ASSERT_TRUE(DrvStartDoc(dev.so(), nullptr, 41));
    for (int k = 1; k <= c.pages; ++k) {
      ASSERT_TRUE(dev.PrintPage(k));
      const auto files = TempFiles();
      ASSERT_EQ(files.size(), c.spools ? 1u : 0u);
      if (c.spools) {
        EXPECT_EQ(files[0].rfind(u"ps", 0), 0u);
      }
    }
    ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_EQ(dev.pdev()->jobId, 41u);

    auto printed = ReadPrinted(bytes());
    ASSERT_TRUE(printed.sound) << printed.fault;
    EXPECT_EQ(printed.marks, c.marks);
    EXPECT_EQ(printed.sideBreaksAfter, c.breaks);
    for (uint32_t copies : printed.copies) EXPECT_EQ(copies, c.copiesItem);
    // The renderer's own reader agrees on the frame.
    auto s = streamtest::ReadStream(bytes());
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.pages.size(), c.marks.size());
  }
}

TEST_F(JobFlow, ReverseOrderSendsTheHeaderOnceAndFirst) {
  // The header was spooled in front of page 1; page 1 goes out last, without it.
  auto dm = Devmode({1, false, 1, DMDUP_SIMPLEX});
  Device dev(dm.get());
  ASSERT_TRUE(DrvStartPage(dev.so()));
  EXPECT_TRUE(bytes().empty());  // nothing live yet
  ASSERT_TRUE(dev.DrawMark(1) && DrvSendPage(dev.so()));
  ASSERT_TRUE(dev.PrintPage(2));
  EXPECT_TRUE(bytes().empty());
  ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
  ASSERT_GE(bytes().size(), 4u);
  EXPECT_EQ(std::string(bytes().begin(), bytes().begin() + 4), "JZJZ");
  size_t headers = 0;
  for (size_t i = 0; i + 4 <= bytes().size(); ++i)
    if (std::string(bytes().begin() + i, bytes().begin() + i + 4) == "JZJZ") ++headers;
  EXPECT_EQ(headers, 1u);
  EXPECT_EQ(ReadPrinted(bytes()).marks, (std::vector<int>{2, 1}));
}

TEST_F(JobFlow, AJobWithoutPagesIsEndDocAlone) {
  for (Settings s : {Settings{}, Settings{1, false, 1, DMDUP_SIMPLEX}, Settings{1, false, 0, DMDUP_VERTICAL}}) {
    bytes().clear();
    auto dm = Devmode(s);
    Device dev(dm.get());
    ASSERT_TRUE(DrvStartDoc(dev.so(), nullptr, 5));
    ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
    EXPECT_EQ(bytes().size(), 16u);
    auto printed = ReadPrinted(bytes());
    EXPECT_TRUE(printed.sound && printed.emptyDocument) << printed.fault;
    EXPECT_TRUE(TempFiles().empty());
  }
}

TEST_F(JobFlow, TwoJobsOnOneDevice) {
  auto dm = Devmode({2, true, 0, DMDUP_SIMPLEX});
  Device dev(dm.get());
  for (int job = 0; job < 2; ++job) {
    bytes().clear();
    ASSERT_TRUE(DrvStartDoc(dev.so(), nullptr, 10 + job));
    ASSERT_TRUE(dev.PrintPage(job + 1));
    ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
    auto printed = ReadPrinted(bytes());
    ASSERT_TRUE(printed.sound) << printed.fault;
    EXPECT_EQ(printed.marks, (std::vector<int>{job + 1, job + 1}));
  }
}

TEST_F(JobFlow, SendPageWithoutStartPageSendsNothing) {
  auto dm = Devmode({});
  Device dev(dm.get());
  ASSERT_TRUE(dev.DrawMark(1));
  EXPECT_FALSE(DrvSendPage(dev.so()));
  EXPECT_TRUE(bytes().empty());
  // The drawn page was cleared all the same.
  for (DWORD i = 0; i < dev.pdev()->pageBitsSize; ++i) ASSERT_EQ(dev.pdev()->pageBits[i], 255);
}

TEST_F(JobFlow, LandscapePagesLeaveTurnedCounterClockwise) {
  auto dm = Devmode({});
  dm->Public.dmOrientation = DMORIENT_LANDSCAPE;
  Device dev(dm.get());
  const LONG w = dev.pdev()->printableWidthPx, h = dev.pdev()->printableHeightPx;
  ASSERT_GT(w, h);
  ASSERT_TRUE(dev.PrintPage(1));  // a bar at rows 50..69, columns 100..299
  ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
  std::vector<uint8_t> bitmap;
  uint32_t xd = 0, yd = 0, pixelWidth = 0;
  printersim::StreamDecoder decoder([&](printersim::Page& p) {
    bitmap = p.bitmap;
    xd = p.bih.xd;
    yd = p.bih.yd;
    pixelWidth = p.item(printersim::ITEM_PIXEL_WIDTH);
  });
  decoder.parse(bytes().data(), bytes().size(), true);
  ASSERT_EQ(decoder.state(), printersim::StreamDecoder::State::Done);
  EXPECT_EQ(static_cast<LONG>(pixelWidth), h);
  ASSERT_EQ(static_cast<LONG>(xd), h);
  ASSERT_EQ(static_cast<LONG>(yd), w);
  auto black = [&](LONG x, LONG y) { return (bitmap[y * ((xd + 7) / 8) + x / 8] >> (7 - x % 8)) & 1; };
  // Drawn (x, y) lands at column y, row w - 1 - x.
  EXPECT_TRUE(black(60, w - 1 - 200));
  EXPECT_FALSE(black(60, w - 1 - 400));
  EXPECT_FALSE(black(200, 60));
}

// ---- WritePrinter ---------------------------------------------------------------------------------

class JobWriteRetry : public JobFlow {
 protected:
  void SetUp() override { ASSERT_TRUE(plat::SetClockSpeed(1000)); }  // the 150 ms pauses pass quickly
  void TearDown() override { plat::SetClockSpeed(1); }
};

// The job header is six writes; the first page's START_PAGE header is the seventh.
constexpr int kFirstPageCall = 7;

TEST_F(JobWriteRetry, RefusalsAndCuts) {
  struct Case {
    const char* name;
    int refuseFrom, refuseCount, cutAt;
    bool cutSucceeds;
    bool page1, page2, endDoc;
    std::vector<int> marks;  // what a sound stream shows; empty when the stream must be cut short
  } cases[] = {
      {"refused three times, then taken", kFirstPageCall, 3, -1, false, true, true, true, {1, 2}},
      {"refused four times at a page's first chunk", kFirstPageCall, 4, -1, false, false, true, true, {2}},
      {"refused four times inside a page", kFirstPageCall + 3, 4, -1, false, false, false, false, {}},
      {"half taken and refused", -1, 0, kFirstPageCall + 2, false, false, false, false, {}},
      {"half taken and reported done", -1, 0, kFirstPageCall + 2, true, false, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link_.spooler = rendertest::FakeSpooler{};
    link_.spooler.refuseFrom = c.refuseFrom;
    link_.spooler.refuseCount = c.refuseCount;
    link_.spooler.cutAt = c.cutAt;
    link_.spooler.cutSucceeds = c.cutSucceeds;
    auto dm = Devmode({});
    Device dev(dm.get());
    EXPECT_EQ(dev.PrintPage(1), c.page1);
    const size_t afterPage1 = bytes().size();
    const int callsAfterPage1 = link_.spooler.calls;
    EXPECT_EQ(dev.PrintPage(2), c.page2);
    EXPECT_EQ(DrvEndDoc(dev.so(), 0), c.endDoc);
    if (c.cutAt > 0) {
      // The cut chunk is not sent again, and nothing follows a stream out of frame.
      EXPECT_EQ(callsAfterPage1, c.cutAt);
      EXPECT_EQ(bytes().size(), afterPage1);
      EXPECT_EQ(link_.spooler.calls, c.cutAt);
    }
    auto printed = ReadPrinted(bytes());
    if (c.marks.empty()) {
      EXPECT_FALSE(printed.sound);
    } else {
      ASSERT_TRUE(printed.sound) << printed.fault;
      EXPECT_EQ(printed.marks, c.marks);
    }
    // The device's next job starts afresh, whatever became of this one.
    link_.spooler = rendertest::FakeSpooler{};
    ASSERT_TRUE(dev.PrintPage(3));
    ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
    auto next = ReadPrinted(bytes());
    ASSERT_TRUE(next.sound) << next.fault;
    EXPECT_EQ(next.marks, std::vector<int>{3});
  }
}

TEST_F(JobWriteRetry, RefusedReplayStillEndsTheJob) {
  // Reverse order: everything waits for DrvEndDoc. The header is refused for good (all four
  // attempts); the pages cannot follow a missing header, yet END_DOC is still attempted.
  link_.spooler.refuseFrom = 1;
  link_.spooler.refuseCount = 4;
  auto dm = Devmode({1, false, 1, DMDUP_SIMPLEX});
  Device dev(dm.get());
  ASSERT_TRUE(dev.PrintPage(1));
  EXPECT_FALSE(DrvEndDoc(dev.so(), 0));  // the page was lost
  EXPECT_EQ(bytes().size(), 16u);        // END_DOC alone
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(JobWriteRetry, APageRefusedLiveIsTakenBackOutOfTheSpool) {
  // Collated copies write each chunk to the spool first and then live. A page whose first live
  // chunk is refused for good must not stay half in the spool, where the replay would send it.
  link_.spooler.refuseFrom = kFirstPageCall;
  link_.spooler.refuseCount = 4;
  auto dm = Devmode({2, true, 0, DMDUP_SIMPLEX});
  Device dev(dm.get());
  EXPECT_FALSE(dev.PrintPage(1));
  ASSERT_TRUE(dev.PrintPage(2));
  ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
  auto printed = ReadPrinted(bytes());
  ASSERT_TRUE(printed.sound) << printed.fault;
  EXPECT_EQ(printed.marks, (std::vector<int>{2, 2}));
}

// ---- Abort ----------------------------------------------------------------------------------------

TEST_F(JobFlow, AbortedJobLeavesNoFiles) {
  struct Case {
    const char* name;
    bool endDoc;  // GDI still ends the document, or disables the device straight away
    Settings settings;
  } cases[] = {
      {"reverse order, then DrvEndDoc", true, {1, false, 1, DMDUP_SIMPLEX}},
      {"manual duplex, then DrvDisablePDEV", false, {1, false, 0, DMDUP_HORIZONTAL}},
      {"collated copies, then DrvEndDoc", true, {3, true, 0, DMDUP_SIMPLEX}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link_.spooler = rendertest::FakeSpooler{};
    auto dm = Devmode(c.settings);
    Device dev(dm.get());
    ASSERT_TRUE(dev.PrintPage(1));
    ASSERT_EQ(TempFiles().size(), 1u);
    link_.spooler.aborted = true;
    const size_t held = bytes().size();
    EXPECT_FALSE(dev.PrintPage(2));
    if (c.endDoc) {
      EXPECT_FALSE(DrvEndDoc(dev.so(), 0));
      EXPECT_TRUE(TempFiles().empty());
    } else {
      dev.Disable();
      EXPECT_TRUE(TempFiles().empty());
    }
    EXPECT_EQ(bytes().size(), held);  // no END_DOC, no replay
  }
}

TEST_F(JobFlow, DisablingTheDeviceMidJobRemovesItsSpool) {
  auto dm = Devmode({1, false, 1, DMDUP_SIMPLEX});
  Device dev(dm.get());
  ASSERT_TRUE(dev.PrintPage(1));
  ASSERT_EQ(TempFiles().size(), 1u);
  dev.Disable();
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(JobFlow, DisablingThePdevReleasesASurfaceStillEnabled) {
  auto dm = Devmode({});
  DRVENABLEDATA ded{};
  ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof(ded), &ded));
  HDEV hdev = eng::CreateDevice(ded, rendertest::TestPrinter());
  GDIINFO gi{};
  DEVINFO di{};
  DHPDEV dhpdev = DrvEnablePDEV(&dm->Public, nullptr, 0, nullptr, sizeof(gi), reinterpret_cast<ULONG*>(&gi),
                                sizeof(di), &di, hdev, nullptr, rendertest::TestPrinter());
  ASSERT_NE(dhpdev, nullptr);
  ASSERT_TRUE(eng::SetDevicePdev(hdev, dhpdev, di.hpalDefault));
  DrvCompletePDEV(dhpdev, hdev);
  HSURF hsurf = DrvEnableSurface(dhpdev);
  ASSERT_NE(hsurf, nullptr);
  HSURF page = reinterpret_cast<HSURF>(reinterpret_cast<PDEV*>(dhpdev)->hPageBitmap);
  // Enabled a second time, the surface replaces the first.
  HSURF again = DrvEnableSurface(dhpdev);
  ASSERT_NE(again, nullptr);
  HSURF pageAgain = reinterpret_cast<HSURF>(reinterpret_cast<PDEV*>(dhpdev)->hPageBitmap);
  // Handles are addresses: the new surfaces may take the old ones' places, but nothing else may.
  const std::set<HSURF> live{again, pageAgain};
  EXPECT_TRUE(eng::SurfaceFromHandle(hsurf) == nullptr || live.count(hsurf));
  EXPECT_TRUE(eng::SurfaceFromHandle(page) == nullptr || live.count(page));
  page = pageAgain;
  DrvDisablePDEV(dhpdev);  // GDI skipped DrvDisableSurface
  EXPECT_EQ(eng::SurfaceFromHandle(again), nullptr);
  EXPECT_EQ(eng::SurfaceFromHandle(page), nullptr);
  eng::DeleteDevice(hdev);
}

// ---- Banding --------------------------------------------------------------------------------------

TEST_F(JobFlow, PosterBandsBecomeFourSheets) {
  auto dm = Devmode({});
  dm->Private.MultipleUp = 22;
  Device dev(dm.get());
  const PDEV* p = dev.pdev();
  ASSERT_EQ(p->banding, 1u);
  PERBANDINFO info{};
  ASSERT_TRUE(DrvQueryPerBandInfo(dev.so(), &info));
  EXPECT_FALSE(info.bRepeatThisBand);
  EXPECT_EQ(info.szlBand.cx, p->surfaceWidth);
  EXPECT_EQ(info.szlBand.cy, p->surfaceHeight);
  EXPECT_EQ(static_cast<LONG>(info.ulHorzRes), p->printableWidthPx);
  EXPECT_EQ(static_cast<LONG>(info.ulVertRes), p->printableHeightPx);

  POINTL origin{7, 7};
  ASSERT_TRUE(DrvStartBanding(dev.so(), &origin));
  std::vector<POINTL> origins{origin};
  int band = 1;
  while (origin.x != -1) {
    ASSERT_LE(band, 4);
    ASSERT_TRUE(dev.DrawMark(band++));
    ASSERT_TRUE(DrvNextBand(dev.so(), &origin));
    origins.push_back(origin);
  }
  const LONG hw = p->printableWidthPx / 2, hh = p->printableHeightPx / 2;
  const std::vector<std::pair<LONG, LONG>> expect{{0, 0}, {hw, 0}, {0, hh}, {hw, hh}, {-1, -1}};
  ASSERT_EQ(origins.size(), expect.size());
  for (size_t i = 0; i < expect.size(); ++i) {
    EXPECT_EQ(origins[i].x, expect[i].first);
    EXPECT_EQ(origins[i].y, expect[i].second);
  }
  ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
  auto printed = ReadPrinted(bytes());
  ASSERT_TRUE(printed.sound) << printed.fault;
  EXPECT_EQ(printed.marks, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(JobFlow, EnlargedPagePrintsItsFirstBand) {
  auto dm = Devmode({});
  dm->Private.ZoomPercent = 150;
  Device dev(dm.get());
  ASSERT_EQ(dev.pdev()->banding, 1u);
  POINTL origin{};
  ASSERT_TRUE(DrvStartBanding(dev.so(), &origin));
  ASSERT_TRUE(dev.DrawMark(3));
  ASSERT_TRUE(DrvNextBand(dev.so(), &origin));
  EXPECT_EQ(origin.x, -1);
  EXPECT_EQ(origin.y, -1);
  ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
  auto printed = ReadPrinted(bytes());
  ASSERT_TRUE(printed.sound) << printed.fault;
  EXPECT_EQ(printed.marks, (std::vector<int>{3}));
}

// ---- DrvResetPDEV ---------------------------------------------------------------------------------

TEST_F(JobFlow, ResetCarriesTheJob) {
  struct Case {
    const char* name;
    Settings before, after;
    std::vector<int> marks;
  } cases[] = {
      // The spool moves as it is: all four pages reversed together.
      {"reverse stays reverse", {1, false, 1, DMDUP_SIMPLEX}, {1, false, 1, DMDUP_SIMPLEX}, {4, 3, 2, 1}},
      // The reversed pages go out at the reset; the later pages start a spool without a header.
      {"reverse, then collated copies", {1, false, 1, DMDUP_SIMPLEX}, {2, true, 0, DMDUP_SIMPLEX},
       {2, 1, 3, 4, 3, 4}},
      {"reverse, then reverse with collated copies", {1, false, 1, DMDUP_SIMPLEX}, {2, true, 1, DMDUP_SIMPLEX},
       {2, 1, 4, 3, 4, 3}},
      {"reverse, then plain", {1, false, 1, DMDUP_SIMPLEX}, {}, {2, 1, 3, 4}},
      {"plain, then reverse", {}, {1, false, 1, DMDUP_SIMPLEX}, {1, 2, 4, 3}},
      {"collated copies, then plain", {2, true, 0, DMDUP_SIMPLEX}, {}, {1, 2, 1, 2, 3, 4}},
      {"manual duplex stays manual duplex", {1, false, 0, DMDUP_HORIZONTAL}, {1, false, 0, DMDUP_HORIZONTAL},
       {1, 3, 4, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes().clear();
    auto dmOld = Devmode(c.before);
    auto dmNew = Devmode(c.after);
    auto oldDev = std::make_unique<Device>(dmOld.get());
    Device newDev(dmNew.get());
    ASSERT_TRUE(DrvStartDoc(oldDev->so(), nullptr, 77));
    const int before = c.before.duplex != DMDUP_SIMPLEX ? 3 : 2;
    for (int k = 1; k <= before; ++k) ASSERT_TRUE(oldDev->PrintPage(k));
    ASSERT_TRUE(DrvResetPDEV(oldDev->dhpdev(), newDev.dhpdev()));
    EXPECT_EQ(newDev.pdev()->jobId, 77u);
    oldDev.reset();  // GDI disables the old device; the job's files are the new device's now
    for (int k = before + 1; k <= 4; ++k) ASSERT_TRUE(newDev.PrintPage(k));
    ASSERT_TRUE(DrvEndDoc(newDev.so(), 0));
    EXPECT_TRUE(TempFiles().empty());
    auto printed = ReadPrinted(bytes());
    ASSERT_TRUE(printed.sound) << printed.fault;
    EXPECT_EQ(printed.marks, c.marks);
  }
}

TEST_F(JobFlow, ResetBeforeTheFirstPageMovesOnlyTheJobId) {
  auto dmOld = Devmode({1, false, 1, DMDUP_SIMPLEX});
  auto dmNew = Devmode({});
  Device oldDev(dmOld.get());
  Device newDev(dmNew.get());
  ASSERT_TRUE(DrvStartDoc(oldDev.so(), nullptr, 9));
  ASSERT_TRUE(DrvResetPDEV(oldDev.dhpdev(), newDev.dhpdev()));
  EXPECT_EQ(newDev.pdev()->jobId, 9u);
  EXPECT_EQ(newDev.pdev()->stateFlags, 0u);
  EXPECT_TRUE(TempFiles().empty());
  int foreign = 0;
  EXPECT_FALSE(DrvResetPDEV(reinterpret_cast<DHPDEV>(&foreign), newDev.dhpdev()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace

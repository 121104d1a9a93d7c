#include "render/nup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/testing.h"
#include "render/job.h"
#include "render/tests/host.h"
#include "render/tests/sheet_reader.h"
#include "win/kernel.h"

namespace {

using rendertest::Device;
using rendertest::SpoolerLink;
using rendertest::TempFiles;
using sheettest::CellMarks;
using sheettest::DecodeSheets;
using sheettest::DrawBars;
using sheettest::FrameRuns;
using sheettest::Sheet;

class Nup : public plat::MachineTest {
 protected:
  SpoolerLink link_;
  std::vector<uint8_t>& bytes() { return link_.spooler.bytes; }
};

std::unique_ptr<DriverDevmode> NupDevmode(SHORT up, SHORT order, bool landscape, bool border) {
  auto dm = rendertest::SmallPageDevmode();
  dm->Private.MultipleUp = up;
  dm->Private.PageOrder = static_cast<SHORT>(order - 1);
  dm->Private.PageBorder = border ? 1 : 0;
  dm->Public.dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  return dm;
}

BOOL PrintBars(Device& dev, int k) {
  if (!DrvStartPage(dev.so())) return FALSE;
  if (!DrawBars(dev, k)) return FALSE;
  return DrvSendPage(dev.so());
}

// Cells of a sheet from the top row down, left to right; "." is a white cell.
std::string Layout(const std::vector<int>& cells, int perRow) {
  std::string s;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i && i % perRow == 0) s += " / ";
    else if (i) s += " ";
    s += cells[i] ? std::to_string(cells[i]) : ".";
  }
  return s;
}

TEST_F(Nup, EveryCountOrderAndOrientation) {
  struct Case {
    SHORT up;
    SHORT order;
    bool landscape;
    const char* first;   // the full first sheet
    const char* second;  // the sheet of the one page left over, emitted at the end of the job
  } cases[] = {
      {2, 1, false, "2 / 1", ". / 3"},
      {2, 1, true, "1 / 2", "3 / ."},
      {2, 2, false, "1 / 2", "3 / ."},
      {2, 2, true, "2 / 1", ". / 3"},
      {4, 3, false, "1 2 / 3 4", "5 . / . ."},
      {4, 3, true, "2 4 / 1 3", ". . / 5 ."},
      {4, 4, false, "1 3 / 2 4", "5 . / . ."},
      {4, 4, true, "3 4 / 1 2", ". . / 5 ."},
      {4, 5, false, "2 1 / 4 3", ". 5 / . ."},
      {4, 5, true, "1 3 / 2 4", "5 . / . ."},
      {4, 6, false, "3 1 / 4 2", ". 5 / . ."},
      {4, 6, true, "1 2 / 3 4", "5 . / . ."},
      {9, 3, false, "1 2 3 / 4 5 6 / 7 8 9", "10 . . / . . . / . . ."},
      {9, 3, true, "3 6 9 / 2 5 8 / 1 4 7", ". . . / . . . / 10 . ."},
      {9, 4, false, "1 4 7 / 2 5 8 / 3 6 9", "10 . . / . . . / . . ."},
      {9, 4, true, "7 8 9 / 4 5 6 / 1 2 3", ". . . / . . . / 10 . ."},
      {9, 5, false, "3 2 1 / 6 5 4 / 9 8 7", ". . 10 / . . . / . . ."},
      {9, 5, true, "1 4 7 / 2 5 8 / 3 6 9", "10 . . / . . . / . . ."},
      {9, 6, false, "7 4 1 / 8 5 2 / 9 6 3", ". . 10 / . . . / . . ."},
      {9, 6, true, "1 2 3 / 4 5 6 / 7 8 9", "10 . . / . . . / . . ."},
  };
  for (const auto& c : cases) {
    for (bool border : {false, true}) {
      SCOPED_TRACE(std::to_string(c.up) + "-up, order " + std::to_string(c.order) +
                   (c.landscape ? ", landscape" : ", portrait") + (border ? ", framed" : ""));
      bytes().clear();
      auto dm = NupDevmode(c.up, c.order, c.landscape, border);
      Device dev(dm.get());
      ASSERT_EQ(dev.pdev()->multipleUp, c.up);
      ASSERT_EQ(dev.pdev()->pageOrder, static_cast<DWORD>(c.order));
      for (int k = 1; k <= c.up + 1; ++k) {
        ASSERT_TRUE(PrintBars(dev, k));
        // A sheet goes out as soon as its last page is sent.
        EXPECT_EQ(DecodeSheets(bytes(), false).size(), k >= c.up ? 1u : 0u) << "after page " << k;
      }
      ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
      EXPECT_TRUE(TempFiles().empty());
      const std::vector<Sheet> sheets = DecodeSheets(bytes(), true);
      ASSERT_EQ(sheets.size(), 2u);
      const int perRow = c.up == 9 ? 3 : c.up == 4 ? 2 : 1;
      const int rows = c.up == 9 ? 3 : 2;
      for (size_t s = 0; s < 2; ++s) {
        // Sheets come out as fed: portrait, whatever the pages' orientation.
        EXPECT_EQ(static_cast<LONG>(sheets[s].width), dev.pdev()->workWidth);
        EXPECT_LT(sheets[s].width, sheets[s].height);
        const std::vector<int> cells = CellMarks(sheets[s], perRow, rows);
        EXPECT_EQ(Layout(cells, perRow), s == 0 ? c.first : c.second);
        const std::vector<int> frames = FrameRuns(sheets[s], perRow, rows);
        for (size_t i = 0; i < cells.size(); ++i)
          EXPECT_EQ(frames[i], cells[i] && border ? 2 : 0) << "cell " << i;
      }
    }
  }
}

TEST_F(Nup, TwoUpOnPapersOfEveryFit) {
  // A paper squarer than 1 : 1.41 fits two turned pages by its height (fit 2) rather than its width
  // (fit 1); in landscape the same paper gives fit 3, a narrow one fit 4.
  struct Case {
    SHORT width, length;  // 0.1 mm
    bool landscape;
    DWORD fit;
    SHORT order;
    const char* sheet;
  } cases[] = {
      {762, 1270, false, 1, 1, "2 / 1"},  {1200, 1500, false, 2, 1, "2 / 1"}, {1200, 1500, false, 2, 2, "1 / 2"},
      {1200, 1500, true, 3, 1, "1 / 2"},  {1200, 1500, true, 3, 2, "2 / 1"},  {762, 1270, true, 4, 2, "2 / 1"},
  };
  for (const auto& c : cases) {
    for (bool border : {false, true}) {
      SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.length) + (c.landscape ? " landscape" : "") +
                   ", order " + std::to_string(c.order) + (border ? ", framed" : ""));
      bytes().clear();
      auto dm = NupDevmode(2, c.order, c.landscape, border);
      dm->Public.dmPaperWidth = c.width;
      dm->Public.dmPaperLength = c.length;
      Device dev(dm.get());
      ASSERT_EQ(dev.pdev()->twoUpFit, c.fit);
      for (int k = 1; k <= 2; ++k) ASSERT_TRUE(PrintBars(dev, k));
      ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
      const auto sheets = DecodeSheets(bytes(), true);
      ASSERT_EQ(sheets.size(), 1u);
      EXPECT_LT(sheets[0].width, sheets[0].height);
      const auto cells = CellMarks(sheets[0], 1, 2);
      EXPECT_EQ(Layout(cells, 1), c.sheet);
      EXPECT_EQ(FrameRuns(sheets[0], 1, 2), std::vector<int>(2, border ? 2 : 0));
    }
  }
}

TEST_F(Nup, FrameLiesEightPixelsInsideEachReducedPage) {
  for (SHORT up : {4, 9}) {
    SCOPED_TRACE(up);
    bytes().clear();
    auto dm = NupDevmode(up, 3, false, true);
    Device dev(dm.get());
    const LONG w = dev.pdev()->printableWidthPx, h = dev.pdev()->printableHeightPx;
    ASSERT_TRUE(PrintBars(dev, 1));
    ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
    const auto sheets = DecodeSheets(bytes(), true);
    ASSERT_EQ(sheets.size(), 1u);
    const Sheet& s = sheets[0];
    const LONG per = up == 4 ? 2 : 3;
    const LONG left = (static_cast<LONG>(s.width) - per * w) / 2;
    const LONG top = (static_cast<LONG>(s.height) - per * h) / 2;
    const LONG y = top + h / 2 + 200;  // below the marks
    for (LONG x = 0; x < 8; ++x) EXPECT_FALSE(s.Black(left + x, y)) << x;
    for (LONG x = 8; x < 13; ++x) EXPECT_TRUE(s.Black(left + x, y)) << x;
    EXPECT_FALSE(s.Black(left + 13, y));
    for (LONG x = w - 13; x < w - 8; ++x) EXPECT_TRUE(s.Black(left + x, y)) << x;
    EXPECT_FALSE(s.Black(left + w - 8, y));
    const LONG x = left + w / 2 + 200;
    for (LONG yy = 8; yy < 13; ++yy) EXPECT_TRUE(s.Black(x, top + yy)) << yy;
    EXPECT_FALSE(s.Black(x, top + 7));
    // The next cell is white.
    EXPECT_FALSE(s.Black(left + w + 10, y));
  }
}

TEST_F(Nup, EightPagesFourUpAreTwoSheets) {
  auto dm = NupDevmode(4, 3, false, false);
  Device dev(dm.get());
  for (int k = 1; k <= 8; ++k) ASSERT_TRUE(PrintBars(dev, k));
  EXPECT_EQ(DecodeSheets(bytes(), false).size(), 2u);
  ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
  const auto sheets = DecodeSheets(bytes(), true);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(Layout(CellMarks(sheets[1], 2, 2), 2), "5 6 / 7 8");
}

TEST_F(Nup, SheetsFollowTheSpoolPolicy) {
  // Reverse order spools the composed sheets, not the logical pages.
  auto dm = NupDevmode(4, 3, false, false);
  dm->Private.ReverseOrder = 1;
  Device dev(dm.get());
  for (int k = 1; k <= 5; ++k) ASSERT_TRUE(PrintBars(dev, k));
  EXPECT_TRUE(bytes().empty());
  ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
  const auto sheets = DecodeSheets(bytes(), true);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(Layout(CellMarks(sheets[0], 2, 2), 2), "5 . / . .");
  EXPECT_EQ(Layout(CellMarks(sheets[1], 2, 2), 2), "1 2 / 3 4");
}

TEST_F(Nup, APairingThatDoesNotFitTheCountIsRepaired) {
  struct Case {
    SHORT up;
    DWORD order;  // set on the device after its settings were read
    const char* sheet;
  } cases[] = {
      {4, 1, "1 2 / 3 4"},  // two-page orders on a grid take order 3
      {4, 2, "1 2 / 3 4"},
      {9, 2, "1 2 3 / 4 . . / . . ."},
      {2, 5, "2 / 1"},  // grid orders on two pages take order 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.up) + "-up with order " + std::to_string(c.order));
    bytes().clear();
    auto dm = NupDevmode(c.up, c.up == 2 ? 1 : 3, false, false);
    Device dev(dm.get());
    dev.pdev()->pageOrder = c.order;
    for (int k = 1; k <= (c.up == 9 ? 4 : c.up); ++k) ASSERT_TRUE(PrintBars(dev, k));
    ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
    const auto sheets = DecodeSheets(bytes(), true);
    ASSERT_EQ(sheets.size(), 1u);
    const int perRow = c.up == 9 ? 3 : c.up == 4 ? 2 : 1;
    EXPECT_EQ(Layout(CellMarks(sheets[0], perRow, c.up == 9 ? 3 : 2), perRow), c.sheet);
  }
}

TEST_F(Nup, UnknownPageOrderFailsTheSheetAndFreesTheStore) {
  auto dm = NupDevmode(4, 3, false, false);
  Device dev(dm.get());
  dev.pdev()->pageOrder = 7;
  for (int k = 1; k <= 3; ++k) ASSERT_TRUE(PrintBars(dev, k));
  EXPECT_FALSE(PrintBars(dev, 4));  // the page that completed the sheet reports its loss
  EXPECT_EQ(dev.pdev()->nupPageCount, 0u);
  dev.pdev()->pageOrder = 3;
  for (int k = 5; k <= 8; ++k) ASSERT_TRUE(PrintBars(dev, k));
  ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
  const auto sheets = DecodeSheets(bytes(), true);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(Layout(CellMarks(sheets[0], 2, 2), 2), "5 6 / 7 8");
}

TEST_F(Nup, SlotsThatDoNotDescribeTheStoreAreRefused) {
  struct Case {
    const char* name;
    void (*damage)(PDEV*);
  } cases[] = {
      {"offset past the data", [](PDEV* p) { p->nupSlots[1].fileOffset = p->nupStoreOffset; }},
      {"size not rows x row bytes", [](PDEV* p) { p->nupSlots[0].size += 1; }},
      {"rows wider than the sheet", [](PDEV* p) {
         p->nupSlots[0].rowBytes *= 4;
         p->nupSlots[0].rows /= 4;
       }},
      {"a row taller than the sheet", [](PDEV* p) {
         p->nupSlots[0].rows *= 4;
         p->nupSlots[0].rowBytes /= 4;
         p->nupSlots[0].size = p->nupSlots[0].rows * p->nupSlots[0].rowBytes;
       }},
      {"more pages than slots", [](PDEV* p) { p->nupPageCount = 40; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes().clear();
    auto dm = NupDevmode(4, 3, false, false);
    Device dev(dm.get());
    for (int k = 1; k <= 2; ++k) ASSERT_TRUE(PrintBars(dev, k));
    c.damage(dev.pdev());
    EXPECT_EQ(FlushNupSheet(dev.pdev(), EMIT_END_OF_DOCUMENT), static_cast<DWORD>(NUP_SHEET_FAILED));
    EXPECT_EQ(dev.pdev()->nupPageCount, 0u);
    // The sheet buffer was left white, not half composed.
    const PDEV* p = dev.pdev();
    for (LONG i = 0; i < p->workWidth * p->workHeight; ++i) ASSERT_EQ(p->workBuffer[i], 255) << i;
    ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
    EXPECT_TRUE(DecodeSheets(bytes(), true).empty());
  }
}

TEST_F(Nup, ALastSheetThatCannotBeComposedStillEndsTheJob) {
  for (int reverse : {0, 1}) {
    SCOPED_TRACE(reverse ? "reverse order" : "in order");
    bytes().clear();
    auto dm = NupDevmode(4, 3, false, false);
    dm->Private.ReverseOrder = reverse;
    Device dev(dm.get());
    for (int k = 1; k <= 6; ++k) ASSERT_TRUE(PrintBars(dev, k));
    dev.pdev()->nupSlots[1].fileOffset = dev.pdev()->nupStoreOffset;  // the second sheet's store is damaged
    EXPECT_FALSE(DrvEndDoc(dev.so(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    auto printed = rendertest::ReadPrinted(bytes());
    EXPECT_TRUE(printed.sound) << printed.fault;
    const auto sheets = DecodeSheets(bytes(), true);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(Layout(CellMarks(sheets[0], 2, 2), 2), "1 2 / 3 4");
    EXPECT_TRUE(TempFiles().empty());
  }
}

TEST_F(Nup, TheStoreGoesWithAJobThatNeverEnds) {
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "aborted, then DrvEndDoc" : "device disabled mid-job");
    link_.spooler = rendertest::FakeSpooler{};
    auto dm = NupDevmode(9, 3, false, false);
    Device dev(dm.get());
    ASSERT_TRUE(PrintBars(dev, 1));
    ASSERT_EQ(TempFiles().size(), 1u);
    EXPECT_EQ(TempFiles()[0].rfind(u"pn", 0), 0u);
    if (abort) {
      link_.spooler.aborted = true;
      EXPECT_FALSE(DrvEndDoc(dev.so(), 0));
    } else {
      dev.Disable();
    }
    EXPECT_TRUE(TempFiles().empty());
  }
}

TEST_F(Nup, AStoreThatCannotBeMadeFailsTheJob) {
  WCHAR saved[MAX_PATH] = {};
  const DWORD had = GetEnvironmentVariableW(u"TMP", saved, MAX_PATH);
  ASSERT_LT(had, static_cast<DWORD>(MAX_PATH));
  ASSERT_TRUE(SetEnvironmentVariableW(u"TMP", u"C:\\No such folder"));
  auto dm = NupDevmode(4, 3, false, false);
  {
    Device dev(dm.get());
    EXPECT_FALSE(DrvStartPage(dev.so()));
    EXPECT_FALSE(DrvSendPage(dev.so()));
    EXPECT_TRUE(bytes().empty());
  }
  ASSERT_TRUE(SetEnvironmentVariableW(u"TMP", had ? saved : nullptr));
}

TEST_F(Nup, AStoreThatCannotBeWrittenFailsThePage) {
  auto dm = NupDevmode(4, 3, false, false);
  Device dev(dm.get());
  ASSERT_TRUE(PrintBars(dev, 1));
  // The store behind the device becomes a file opened for reading only.
  PDEV* p = dev.pdev();
  HANDLE writable = p->hNupStore;
  HANDLE readOnly = CreateFileW(p->nupStoreName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
  p->hNupStore = readOnly;
  EXPECT_FALSE(PrintBars(dev, 2));
  EXPECT_EQ(p->nupPageCount, 1u);  // nothing recorded for the page that was not stored
  p->hNupStore = writable;
  CloseHandle(readOnly);
  ASSERT_TRUE(PrintBars(dev, 3));
  ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
  const auto sheets = DecodeSheets(bytes(), true);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(Layout(CellMarks(sheets[0], 2, 2), 2), "1 3 / . .");
}

TEST_F(Nup, ResetThatChangesThePageOrderEmitsThePendingSheet) {
  auto dmOld = NupDevmode(4, 3, false, false);
  auto dmNew = NupDevmode(4, 4, false, false);
  auto oldDev = std::make_unique<Device>(dmOld.get());
  Device newDev(dmNew.get());
  for (int k = 1; k <= 3; ++k) ASSERT_TRUE(PrintBars(*oldDev, k));
  ASSERT_TRUE(DrvResetPDEV(oldDev->dhpdev(), newDev.dhpdev()));
  EXPECT_EQ(DecodeSheets(bytes(), false).size(), 1u);
  oldDev.reset();
  for (int k = 4; k <= 6; ++k) ASSERT_TRUE(PrintBars(newDev, k));
  ASSERT_TRUE(DrvEndDoc(newDev.so(), 0));
  EXPECT_TRUE(TempFiles().empty());
  const auto sheets = DecodeSheets(bytes(), true);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(Layout(CellMarks(sheets[0], 2, 2), 2), "1 2 / 3 .");
  EXPECT_EQ(Layout(CellMarks(sheets[1], 2, 2), 2), "4 6 / 5 .");
}

TEST_F(Nup, ResetIntoNupOpensTheStore) {
  auto dmOld = rendertest::SmallPageDevmode();
  auto dmNew = NupDevmode(2, 1, false, false);
  auto oldDev = std::make_unique<Device>(dmOld.get());
  Device newDev(dmNew.get());
  ASSERT_TRUE(PrintBars(*oldDev, 1));
  ASSERT_TRUE(DrvResetPDEV(oldDev->dhpdev(), newDev.dhpdev()));
  oldDev.reset();
  for (int k = 2; k <= 3; ++k) ASSERT_TRUE(PrintBars(newDev, k));
  ASSERT_TRUE(DrvEndDoc(newDev.so(), 0));
  EXPECT_TRUE(TempFiles().empty());
  const auto sheets = DecodeSheets(bytes(), true);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(Layout(CellMarks(sheets[1], 1, 2), 1), "3 / 2");
}

TEST_F(Nup, TheStoreHoldsOneSheetAtMost) {
  auto dm = NupDevmode(9, 3, false, false);
  Device dev(dm.get());
  for (int k = 1; k <= 9; ++k) ASSERT_TRUE(PrintBars(dev, k));
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(dev.pdev()->hNupStore, &size));
  const LONGLONG page = static_cast<LONGLONG>(dev.pdev()->printableWidthPx) * dev.pdev()->printableHeightPx;
  EXPECT_EQ(size.QuadPart, 9 * page);
  for (int k = 10; k <= 18; ++k) ASSERT_TRUE(PrintBars(dev, k));
  ASSERT_TRUE(GetFileSizeEx(dev.pdev()->hNupStore, &size));
  EXPECT_EQ(size.QuadPart, 9 * page);
  ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
}

TEST_F(Nup, TwoUpPagesAreTurnedCounterClockwise) {
  auto dm = NupDevmode(2, 1, false, false);
  Device dev(dm.get());
  const LONG w = dev.pdev()->printableWidthPx;
  ASSERT_TRUE(dev.PrintPage(1));  // a bar at rows 50..69, columns 100..299 of the page
  ASSERT_TRUE(DrvEndDoc(dev.so(), 0));
  const auto sheets = DecodeSheets(bytes(), true);
  ASSERT_EQ(sheets.size(), 1u);
  const Sheet& s = sheets[0];
  const LONG R = static_cast<LONG>(s.width), S = static_cast<LONG>(s.height), h = dev.pdev()->printableHeightPx;
  // The first page's cell is the bottom half; the turned page (h wide, w high) is centred in it.
  const LONG left = (R - h) / 2, top = S / 2 + (S / 2 - w) / 2;
  // Page (x, y) lands at column y, row w - 1 - x of the turned page.
  EXPECT_TRUE(s.Black(left + 60, top + w - 1 - 200));
  EXPECT_FALSE(s.Black(left + 60, top + w - 1 - 400));
  EXPECT_EQ(s.CountBlack(0, 0, R, S / 2), 0);  // the second cell is white
  EXPECT_EQ(s.CountBlack(0, S / 2, R, S), 200 * 20);
}

TEST_F(Nup, TheFirstPageChoosesTheTableForTheSheet) {
  // Two portrait pages, then the job turns to landscape in the middle of the sheet: the sheet keeps
  // the portrait table, the landscape pages lie turned in their cells.
  auto dmOld = NupDevmode(4, 3, false, false);
  auto dmNew = NupDevmode(4, 3, true, false);
  auto oldDev = std::make_unique<Device>(dmOld.get());
  Device newDev(dmNew.get());
  for (int k = 1; k <= 2; ++k) ASSERT_TRUE(PrintBars(*oldDev, k));
  ASSERT_TRUE(DrvResetPDEV(oldDev->dhpdev(), newDev.dhpdev()));
  EXPECT_TRUE(DecodeSheets(bytes(), false).empty());  // nothing flushed: the layout is the same
  oldDev.reset();
  for (int k = 3; k <= 4; ++k) ASSERT_TRUE(PrintBars(newDev, k));
  ASSERT_TRUE(DrvEndDoc(newDev.so(), 0));
  const auto sheets = DecodeSheets(bytes(), true);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(Layout(CellMarks(sheets[0], 2, 2), 2), "1 2 / 3 4");
}

TEST(NupOrderTables, EveryOrderPlacesEachSlotOnce) {
  for (DWORD order = 1; order <= 6; ++order)
    for (BOOL landscape : {FALSE, TRUE})
      for (BOOL fourUp : {FALSE, TRUE}) {
        const NupLayout* t = NupOrderTable(order, landscape, fourUp);
        ASSERT_NE(t, nullptr);
        const int cells = order <= 2 ? 2 : fourUp ? 4 : 9;
        std::vector<int> seen(cells, 0);
        for (const auto& row : t->rows)
          for (SHORT slot : row)
            if (slot >= 0) {
              ASSERT_LT(slot, cells);
              ++seen[slot];
            }
        EXPECT_EQ(seen, std::vector<int>(cells, 1)) << order << landscape << fourUp;
      }
  EXPECT_EQ(NupOrderTable(0, FALSE, FALSE), nullptr);
  EXPECT_EQ(NupOrderTable(7, TRUE, TRUE), nullptr);
}

}  // namespace

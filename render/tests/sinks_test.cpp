#include "render/sinks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "plat/clock.h"
#include "plat/testing.h"
#include "render/emit.h"
#include "render/pdev.h"
#include "render/screen.h"
#include "render/tests/stream_reader.h"
#include "win/kernel.h"

namespace {

class Sinks : public plat::MachineTest {};

std::vector<uint8_t> ReadAll(HANDLE file) {
  std::vector<uint8_t> bytes;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  BYTE buf[65536];
  DWORD got = 0;
  while (ReadFile(file, buf, sizeof(buf), &got, nullptr) && got > 0) bytes.insert(bytes.end(), buf, buf + got);
  return bytes;
}

// A DEVMODE through the device record to one emitted A4 page in a file, read back whole.
TEST_F(Sinks, A4PageFromTheDevmodeToAFile) {
  auto dm = std::make_unique<DriverDevmode>();
  std::memset(dm.get(), 0, sizeof(*dm));
  dm->Public.dmSize = sizeof(DEVMODEW);
  dm->Public.dmDriverExtra = PRIVATE_DEVMODE_SIZE;
  dm->Public.dmOrientation = 1;
  dm->Public.dmPaperSize = DMPAPER_A4;
  dm->Public.dmCopies = 2;
  dm->Public.dmPrintQuality = 600;
  dm->Public.dmDefaultSource = DMBIN_AUTO;
  dm->Public.dmMediaType = 1;
  dm->Private.MultipleUp = 1;
  dm->Private.ZoomPercent = 100;
  dm->Private.Thickness = 2;
  auto pdev = std::make_unique<PDEV>();
  ASSERT_TRUE(InitPdevFromDevmode(pdev.get(), &dm->Public));
  std::vector<BYTE> page(static_cast<size_t>(pdev->workWidth) * pdev->workHeight, 255);
  for (LONG y = 1000; y < 1100; ++y)
    for (LONG x = 500; x < 4000; ++x) page[static_cast<size_t>(y) * pdev->workWidth + x] = static_cast<BYTE>(x % 256);
  pdev->pageBits = pdev->workBuffer = page.data();
  pdev->pageBitsSize = static_cast<DWORD>(page.size());
  std::vector<BYTE> expect(ScreenedSize(4736, 6784, 600), 0);
  ScreenPage(page.data(), 4736, 6784, expect.data(), 600);

  HANDLE file = CreateFileW(u"C:\\job.prn", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FileSink sink(file);
  StreamWriter w{};
  w.printer = &sink;
  ASSERT_TRUE(WriteJobHeader(&w, nullptr));
  PageSetup setup;
  PageSetupFromPdev(pdev.get(), &sink, nullptr, &setup);
  ASSERT_TRUE(EmitPage(&setup, FALSE));
  PageSetupToPdev(&setup, pdev.get());
  EXPECT_EQ(pdev->pagesEmitted, 1u);
  ASSERT_TRUE(WriteDocEnd(&w));
  const auto bytes = ReadAll(file);
  CloseHandle(file);
  pdev->pageBits = pdev->workBuffer = nullptr;

  auto s = streamtest::ReadStream(bytes);
  ASSERT_EQ(s.error, "");
  ASSERT_EQ(s.pages.size(), 1u);
  const auto& p = s.pages[0];
  EXPECT_EQ(p.items.at(ITEM_PIXEL_WIDTH), 4736u);
  EXPECT_EQ(p.items.at(ITEM_PIXEL_HEIGHT), 6784u);
  EXPECT_EQ(p.items.at(ITEM_PAPER), 9u);
  EXPECT_EQ(p.items.at(ITEM_COPIES), 2u);
  EXPECT_EQ(p.items.at(ITEM_DENSITY), 4u);
  EXPECT_EQ(p.image, std::vector<uint8_t>(expect.begin(), expect.end()));
}

TEST(PdevStream, ACutWriteStaysWithTheDevice) {
  // Page state is taken from the device for every page; the broken stream must survive that.
  auto pdev = std::make_unique<PDEV>();
  pdev->workWidth = 64;
  pdev->workHeight = 32;
  pdev->bitmapFormat = BMF_8BPP;
  pdev->printQuality = 600;
  pdev->printerPaperCode = 1;
  pdev->paperSize = DMPAPER_A4;
  pdev->paperWidthPx = 300;
  pdev->paperHeightPx = 300;
  pdev->resolutionY = 600;
  pdev->zoom = 100;
  pdev->multipleUp = 1;
  pdev->orientation = 1;
  std::vector<BYTE> page(64 * 32, 128);
  pdev->pageBits = pdev->workBuffer = page.data();
  pdev->pageBitsSize = static_cast<DWORD>(page.size());
  streamtest::CaptureSink sink;
  sink.partialAtCall = 5;
  PageSetup setup;
  PageSetupFromPdev(pdev.get(), &sink, nullptr, &setup);
  EXPECT_FALSE(EmitPage(&setup, FALSE));
  PageSetupToPdev(&setup, pdev.get());
  EXPECT_EQ(pdev->streamBroken, 1u);
  const size_t held = sink.bytes.size();
  PageSetupFromPdev(pdev.get(), &sink, nullptr, &setup);
  EXPECT_FALSE(EmitPage(&setup, FALSE));
  EXPECT_EQ(sink.bytes.size(), held);
  pdev->pageBits = pdev->workBuffer = nullptr;
}

TEST_F(Sinks, RefusingPrinterIsTriedFourTimes) {
  ASSERT_TRUE(plat::SetClockSpeed(1000));  // the three pauses pass in simulated time
  int dummy = 0;
  PrinterSink sink(&dummy);  // not a printer handle
  const BYTE data[16] = {};
  DWORD written = 7;
  const auto before = plat::ClockMilliseconds();
  EXPECT_FALSE(WritePrinterRetry(&sink, data, sizeof(data), &written));
  EXPECT_EQ(written, 0u);
  EXPECT_GE(plat::ClockMilliseconds() - before, 3u * WRITE_RETRY_PAUSE_MS);
  plat::SetClockSpeed(1);
}

}  // namespace

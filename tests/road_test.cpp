// One print job per option of the main job, through the whole road: the application's printer DC,
// vx7200ui.dll's settings, vx7200dr.dll, the spooler, vx7200lm.dll and the port, to the printer
// simulator, whose decoding of the job is checked.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "plat/testing.h"
#include "plat/ui_test.h"
#include "tools/printersim/server.h"
#include "tools/road/road.h"
#include "win/kernel.h"

namespace {

struct Printed {
  printersim::JobRecord record;
  std::vector<std::string> hashes;  // of the pages in stream order
};

class Road : public ::testing::Test {
 protected:
  // Sets a fresh machine up with a port to a fresh simulated printer and prints the document on it.
  static Printed PrintJob(const road::PrintOptions& settings, bool usb = false) {
    plat::TempMachine machine;
    printersim::ServerOptions options;
    options.tcp = !usb;
    options.tcpPort = 0;
    if (usb) options.usbRoot = machine.root();
    options.jobs = 1;
    options.log = nullptr;
    printersim::Server server(options);
    std::string error;
    EXPECT_TRUE(server.open(error)) << error;
    std::thread serving([&] { server.run(); });

    road::SetupOptions setup;
    setup.package = (plat::BuildDir() / "package").string();
    if (usb) setup.usb = 1;
    else setup.tcp = "127.0.0.1:" + std::to_string(server.tcpPort());
    EXPECT_EQ(road::Setup(setup), 0);
    road::PrintOptions print = settings;
    print.data = VX_ROAD_DATA;
    EXPECT_EQ(road::Print(print), 0);

    auto records = server.waitForJobs(1, std::chrono::minutes(3));
    server.stop();
    serving.join();
    EXPECT_EQ(road::WaitUntilIdle(120000), 0);
    EndUserPrograms();
    EXPECT_EQ(road::LogOff(), 0);
    Printed printed;
    if (records.size() != 1) {
      ADD_FAILURE() << "the printer received " << records.size() << " jobs";
      return printed;
    }
    printed.record = records[0];
    for (const auto& stream : printed.record.streams)
      for (const auto& page : stream.pages) printed.hashes.push_back(page.hash);
    EXPECT_TRUE(printed.record.ok()) << printed.record.summary();
    EXPECT_EQ(printed.record.streams.size(), 1u);
    return printed;
  }
  // What stays open on the user's desktop after a job (the manual-duplex program, a status pop-up)
  // the user closes here.
  static void EndUserPrograms() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      if (lstrcmpiW(entry.szExeFile, u"vx7200DuplexDlg.exe") != 0 && lstrcmpiW(entry.szExeFile, u"vx7200sd.exe") != 0)
        continue;
      if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
        TerminateProcess(process, 0);
        WaitForSingleObject(process, 60000);
        CloseHandle(process);
      }
    }
    CloseHandle(snapshot);
  }
  static std::vector<uint32_t> Bits(const Printed& printed) {
    std::vector<uint32_t> bits;
    for (const auto& stream : printed.record.streams)
      for (const auto& page : stream.pages) bits.push_back(page.bitsPerPixel);
    return bits;
  }
};

TEST_F(Road, TheSampleDocumentAndEachOptionOfTheMainJob) {
  const Printed plain = PrintJob({});
  ASSERT_EQ(plain.hashes.size(), 3u);
  EXPECT_EQ(plain.record.pagesPrinted, 3u);
  EXPECT_EQ(plain.record.via, "tcp");
  EXPECT_EQ(Bits(plain), (std::vector<uint32_t>{1, 1, 1}));
  EXPECT_TRUE(plain.record.endReported);  // the language monitor asked for the job's end

  struct Case {
    const char* what;
    road::PrintOptions settings;
    size_t pages;        // in the stream
    uint32_t sheets;     // printed, with copies
    std::vector<std::string> order;  // the stream's pages by the plain job's, when known
    size_t sideBreaks;
    uint32_t bits;
  };
  const auto& h = plain.hashes;
  road::PrintOptions copies, collated, reverse, duplex, fine, twoUp, fourUp, nineUp, poster, watermark;
  copies.copies = 2;
  collated.copies = 2;
  collated.collate = true;
  reverse.reverse = true;
  duplex.manualDuplex = true;
  fine.quality = 1200;
  twoUp.pagesPerSheet = 2;
  fourUp.pagesPerSheet = 4;
  nineUp.pagesPerSheet = 9;
  poster.poster = true;
  watermark.watermark = true;
  const Case cases[] = {
      {"two copies, not collated", copies, 3, 6, {}, 0, 1},
      {"two copies, collated", collated, 6, 6, {h[0], h[1], h[2], h[0], h[1], h[2]}, 0, 1},
      {"reverse order", reverse, 3, 3, {h[2], h[1], h[0]}, 0, 1},
      {"manual duplex", duplex, 4, 4, {}, 1, 1},
      {"print quality 1200", fine, 3, 3, {}, 0, 2},
      {"two pages per sheet", twoUp, 2, 2, {}, 0, 1},
      {"four pages per sheet", fourUp, 1, 1, {}, 0, 1},
      {"nine pages per sheet", nineUp, 1, 1, {}, 0, 1},
      {"poster", poster, 12, 12, {}, 0, 1},
      {"watermark", watermark, 3, 3, {}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Printed printed = PrintJob(c.settings);
    EXPECT_EQ(printed.hashes.size(), c.pages);
    EXPECT_EQ(printed.record.pagesPrinted, c.sheets);
    if (!c.order.empty()) {
      EXPECT_EQ(printed.hashes, c.order);
    }
    size_t breaks = printed.record.streams.empty() ? 0 : printed.record.streams[0].sideBreaks.size();
    EXPECT_EQ(breaks, c.sideBreaks);
    for (uint32_t bits : Bits(printed)) EXPECT_EQ(bits, c.bits);
    if (c.settings.copies > 1 && !c.settings.collate) {
      for (const auto& page : printed.record.streams[0].pages) EXPECT_EQ(page.copies, 2u);
    }
    if (std::string(c.what) == "watermark") {
      for (size_t i = 0; i < printed.hashes.size() && i < h.size(); ++i) EXPECT_NE(printed.hashes[i], h[i]);
    }
  }
}

// A second job on the same printer while the first one's status monitor may still run: both print
// whole, in order.
TEST_F(Road, TwoJobsOneAfterTheOther) {
  plat::TempMachine machine;
  printersim::ServerOptions options;
  options.tcpPort = 0;
  options.jobs = 2;
  options.log = nullptr;
  printersim::Server server(options);
  std::string error;
  ASSERT_TRUE(server.open(error)) << error;
  std::thread serving([&] { server.run(); });
  road::SetupOptions setup;
  setup.package = (plat::BuildDir() / "package").string();
  setup.tcp = "127.0.0.1:" + std::to_string(server.tcpPort());
  EXPECT_EQ(road::Setup(setup), 0);
  road::PrintOptions print;
  print.data = VX_ROAD_DATA;
  EXPECT_EQ(road::Print(print), 0);
  print.copies = 2;
  EXPECT_EQ(road::Print(print), 0);
  auto records = server.waitForJobs(2, std::chrono::minutes(3));
  server.stop();
  serving.join();
  EXPECT_EQ(road::WaitUntilIdle(120000), 0);
  EndUserPrograms();
  EXPECT_EQ(road::LogOff(), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].ok() && records[1].ok());
  EXPECT_EQ(records[0].pagesPrinted, 3u);
  EXPECT_EQ(records[1].pagesPrinted, 6u);
}

// A job cancelled at the printer while it prints: the sheets after it are not printed, the language
// monitor ends the job and the queue empties.
TEST_F(Road, AJobCancelledWhilePrinting) {
  plat::TempMachine machine;
  printersim::ServerOptions options;
  options.tcpPort = 0;
  options.jobs = 1;
  options.log = nullptr;
  std::string error;
  ASSERT_TRUE(options.printer.scenario.addLine("page 1 cancel", error)) << error;
  printersim::Server server(options);
  ASSERT_TRUE(server.open(error)) << error;
  std::thread serving([&] { server.run(); });
  road::SetupOptions setup;
  setup.package = (plat::BuildDir() / "package").string();
  setup.tcp = "127.0.0.1:" + std::to_string(server.tcpPort());
  EXPECT_EQ(road::Setup(setup), 0);
  road::PrintOptions print;
  print.data = VX_ROAD_DATA;
  // The application may already be told the job was cancelled (EndPage fails) or finish first.
  int printed = road::Print(print);
  EXPECT_TRUE(printed == 0 || printed == 3) << printed;
  auto records = server.waitForJobs(1, std::chrono::minutes(3));
  server.stop();
  serving.join();
  EXPECT_EQ(road::WaitUntilIdle(120000), 0);  // the job is gone from the queue
  EndUserPrograms();
  EXPECT_EQ(road::LogOff(), 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].cancelled);
  EXPECT_EQ(records[0].pagesPrinted, 1u);
}

// The status path: the printer runs out of paper after the first page and is ready after the
// second; the language monitor's status records reach the job's status monitor, which starts the
// alert pop-up for the printer and keeps the printer's section of the status data file.
TEST_F(Road, PaperOutShowsTheAlertPopUp) {
  plat::TempMachine machine;
  printersim::ServerOptions options;
  options.tcpPort = 0;
  options.jobs = 1;
  options.log = nullptr;
  std::string error;
  ASSERT_TRUE(options.printer.scenario.addLine("page 1 paper-out", error)) << error;
  ASSERT_TRUE(options.printer.scenario.addLine("page 2 ready", error)) << error;
  printersim::Server server(options);
  ASSERT_TRUE(server.open(error)) << error;
  std::thread serving([&] { server.run(); });
  road::SetupOptions setup;
  setup.package = (plat::BuildDir() / "package").string();
  setup.tcp = "127.0.0.1:" + std::to_string(server.tcpPort());
  EXPECT_EQ(road::Setup(setup), 0);
  road::PrintOptions print;
  print.data = VX_ROAD_DATA;
  EXPECT_EQ(road::Print(print), 0);
  auto records = server.waitForJobs(1, std::chrono::minutes(3));
  server.stop();
  serving.join();
  EXPECT_EQ(road::WaitUntilIdle(120000), 0);
  EndUserPrograms();
  EXPECT_EQ(road::LogOff(), 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].ok());

  bool popUp = false;
  for (const auto& call : plat::ui::ShellExecutes()) {
    std::u16string file = call.target.empty() ? call.file : call.target;
    if (file.size() >= 12 && file.compare(file.size() - 12, 12, u"vx7200sd.exe") == 0) {
      popUp = call.started;
      EXPECT_EQ(call.parameters, road::kPrinterName);
    }
  }
  EXPECT_TRUE(popUp);
  bool section = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(machine.root())) {
    if (entry.path().filename() != "vx7200sm.dat") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) section |= line.rfind("[Varnex V7200 Series]", 0) == 0;
  }
  EXPECT_TRUE(section);
}

TEST_F(Road, OverTheUsbPort) {
  const Printed printed = PrintJob({}, true);
  EXPECT_EQ(printed.record.via, "usb");
  EXPECT_EQ(printed.hashes.size(), 3u);
}

}  // namespace

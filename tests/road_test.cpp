// One print job per option of the main job, through the whole road: the application's printer DC,
// vx7200ui.dll's settings, vx7200dr.dll, the spooler, vx7200lm.dll and the port, to the printer
// simulator, whose decoding of the job is checked.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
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

// A fresh machine set up as the installer leaves it, with a port to a fresh simulated printer
// that plays the scenario lines; each Print prints the sample document on it.
class Session {
 public:
  explicit Session(std::vector<std::string> scenario = {}, bool usb = false, uint32_t jobs = 1) {
    printersim::ServerOptions options;
    options.tcp = !usb;
    options.tcpPort = 0;
    if (usb) options.usbRoot = machine_.root();
    options.jobs = jobs;
    options.log = nullptr;
    std::string error;
    for (const auto& line : scenario) EXPECT_TRUE(options.printer.scenario.addLine(line, error)) << error;
    server_ = std::make_unique<printersim::Server>(options);
    EXPECT_TRUE(server_->open(error)) << error;
    serving_ = std::thread([this] { server_->run(); });
    road::SetupOptions setup;
    setup.package = (plat::BuildDir() / "package").string();
    if (usb) setup.usb = 1;
    else setup.tcp = "127.0.0.1:" + std::to_string(server_->tcpPort());
    EXPECT_EQ(road::Setup(setup), 0);
  }
  // A test that stopped early still ends the printer and the user's session.
  ~Session() {
    if (!serving_.joinable()) return;
    server_->stop();
    serving_.join();
    EndUserPrograms();
    road::LogOff();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  int Print(road::PrintOptions settings = {}) {
    settings.data = VX_ROAD_DATA;
    return road::Print(settings);
  }
  // The printer's records of the jobs; the machine is idle and the user logged off after it.
  std::vector<printersim::JobRecord> Finish(size_t jobs = 1) {
    auto records = server_->waitForJobs(jobs, std::chrono::minutes(3));
    server_->stop();
    serving_.join();
    EXPECT_EQ(road::WaitUntilIdle(120000), 0);
    EndUserPrograms();
    EXPECT_EQ(road::LogOff(), 0);
    EXPECT_EQ(records.size(), jobs);
    return records;
  }
  const std::filesystem::path& root() const { return machine_.root(); }

 private:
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

  plat::TempMachine machine_;
  std::unique_ptr<printersim::Server> server_;
  std::thread serving_;
};

class Road : public ::testing::Test {
 protected:
  // One job with the settings, checked to be read whole.
  static Printed PrintJob(const road::PrintOptions& settings, bool usb = false) {
    Session session({}, usb);
    EXPECT_EQ(session.Print(settings), 0);
    auto records = session.Finish();
    Printed printed;
    if (records.size() != 1) return printed;
    printed.record = records[0];
    for (const auto& stream : printed.record.streams)
      for (const auto& page : stream.pages) printed.hashes.push_back(page.hash);
    EXPECT_TRUE(printed.record.ok()) << printed.record.summary();
    EXPECT_EQ(printed.record.streams.size(), 1u);
    return printed;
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
  Session session({}, false, 2);
  road::PrintOptions twoCopies;
  twoCopies.copies = 2;
  EXPECT_EQ(session.Print(), 0);
  EXPECT_EQ(session.Print(twoCopies), 0);
  auto records = session.Finish(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].ok() && records[1].ok());
  EXPECT_EQ(records[0].pagesPrinted, 3u);
  EXPECT_EQ(records[1].pagesPrinted, 6u);
}

// A job cancelled at the printer while it prints: the sheets after it are not printed, the language
// monitor ends the job and the queue empties.
TEST_F(Road, AJobCancelledWhilePrinting) {
  Session session({"page 1 cancel"});
  // The application may already be told the job was cancelled (EndPage fails) or finish first.
  int printed = session.Print();
  EXPECT_TRUE(printed == 0 || printed == 3) << printed;
  auto records = session.Finish();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].cancelled);
  EXPECT_EQ(records[0].pagesPrinted, 1u);
}

// The status path: the printer runs out of paper after the first page and is ready after the
// second; the language monitor's status records reach the job's status monitor, which starts the
// alert pop-up for the printer and keeps the printer's section of the status data file.
TEST_F(Road, PaperOutShowsTheAlertPopUp) {
  Session session({"page 1 paper-out", "page 2 ready"});
  EXPECT_EQ(session.Print(), 0);
  auto records = session.Finish();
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
  for (const auto& entry : std::filesystem::recursive_directory_iterator(session.root())) {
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

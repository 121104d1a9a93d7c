// Whole jobs through the machine's spooler and the built vx7200lm.dll to the printer simulator, over
// a Standard TCP/IP port (raw TCP on loopback) and over the USB port: what the printer receives, what
// its replies leave in the printer's data and in the status monitor's records, and a job cancelled
// while it prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "lm/tests/sim_port.h"
#include "lm/zlms.h"
#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "platform/spooler/despool.h"
#include "platform/spooler/monitors.h"
#include "platform/spooler/testing.h"
#include "tools/printersim/server.h"
#include "win/kernel.h"
#include "win/spooler.h"

namespace {

namespace fs = std::filesystem;

class PortJob : public plat::MachineTest {
 protected:
  void SetUp() override {
    plat::SetMachineSetting("spooler.despool", "0");  // the test sends each job itself
    fs::copy_file(plat::BuildDir() / "bin" / "lmtest_status_reader.exe", plat::DriveRoot() / "Windows/System32/vx7200sm.exe",
                  fs::copy_options::overwrite_existing);
    ASSERT_TRUE(plat::AddTestMonitor(u"Varnex Language Monitor", "vx7200lm.dll")) << GetLastError();
    ASSERT_TRUE(plat::AddTestDriver(
        {.name = driver_, .driver = u"lmjobdrv.dll", .config = u"lmjobui.dll", .monitor = u"Varnex Language Monitor"}))
        << GetLastError();
  }

  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  // The printer simulator on a loopback TCP port and on the machine's USB001.
  void StartPrinter(printersim::PrinterConfig config) {
    printersim::ServerOptions options;
    options.tcpPort = 0;
    options.usbRoot = plat::MachineRoot();
    options.usbPort = "USB001";
    options.log = nullptr;
    options.printer = config;
    server_ = std::make_unique<printersim::Server>(options);
    std::string error;
    ASSERT_TRUE(server_->open(error)) << error;
    thread_ = std::thread([this] { server_->run(); });
  }

  // A printer on a new Standard TCP/IP port to the simulator, or on USB001.
  void AddPrinter(std::u16string printer, bool usb) {
    std::u16string port = u"USB001";
    if (!usb) {
      port = u"IP_127.0.0.1";
      PORT_DATA_1 r{};
      std::memcpy(r.sztPortName, port.data(), port.size() * 2);
      std::u16string host = u"127.0.0.1";
      std::memcpy(r.sztHostAddress, host.data(), host.size() * 2);
      r.dwVersion = 1;
      r.dwProtocol = PROTOCOL_RAWTCP_TYPE;
      r.cbSize = sizeof r;
      r.dwPortNumber = server_->tcpPort();
      std::u16string xcvName = u",XcvMonitor Standard TCP/IP Port";
      PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
      HANDLE xcv = nullptr;
      ASSERT_TRUE(OpenPrinterW(xcvName.data(), &xcv, &admin));
      BYTE out[100];
      DWORD need = 0, status = 0;
      ASSERT_TRUE(XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(&r), sizeof r, out, sizeof out, &need, &status));
      EXPECT_EQ(status, 0u);
      ClosePrinter(xcv);
    }
    ASSERT_TRUE(plat::AddTestPrinter(printer, driver_, port)) << GetLastError();
  }

  // Writes the job; the caller sends it.
  DWORD WriteJob(std::u16string printer, const std::string& data) {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(printer.data(), &h, nullptr));
    std::u16string doc = u"Report";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(job, 0u) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>(data.data()), static_cast<DWORD>(data.size()), &written));
    EXPECT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    return job;
  }

  DWORD PrinterDword(std::u16string printer, std::u16string value) {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(printer.data(), &h, nullptr));
    DWORD type = 0, v = 0, need = 0;
    EXPECT_EQ(GetPrinterDataW(h, value.data(), &type, reinterpret_cast<LPBYTE>(&v), sizeof v, &need), 0u);
    ClosePrinter(h);
    return v;
  }

  bool JobQueued(std::u16string printer, DWORD job, DWORD* status = nullptr) {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(printer.data(), &h, nullptr));
    BYTE buf[2048];
    DWORD need = 0;
    bool queued = GetJobW(h, job, 1, buf, sizeof buf, &need);
    if (queued && status) *status = reinterpret_cast<JOB_INFO_1W*>(buf)->Status;
    ClosePrinter(h);
    return queued;
  }

  // The status monitor stand-in's records: category, subtype and the first u32 of device records.
  std::vector<std::string> DeviceRecords() {
    std::ifstream in(plat::DriveRoot() / "Windows/System32/vx7200sm.exe.txt");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      unsigned category = 0, subtype = 0, length = 0;
      if (!(fields >> category >> subtype >> length) || category != STATUS_CAT_DEVICE) continue;
      unsigned b[4] = {0, 0, 0, 0};
      for (unsigned& x : b) fields >> std::hex >> x;
      out.push_back(std::to_string(subtype) + " " + std::to_string(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24));
    }
    return out;
  }

  std::u16string driver_ = u"LM Port Driver";
  std::unique_ptr<printersim::Server> server_;
  std::thread thread_;
};

class PortJobVia : public PortJob, public ::testing::WithParamInterface<bool> {};

TEST_P(PortJobVia, AWholeJobReachesThePrinterWrappedInPjlAndItsRepliesComeBack) {
  bool usb = GetParam();
  printersim::PrinterConfig config;
  config.pageCount = 100;
  config.toner = 80;
  StartPrinter(config);
  AddPrinter(u"Office", usb);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, u"lmtest-status-reader-done");
  std::string stream = lmtest::TwoPageStream();
  DWORD job = WriteJob(u"Office", stream);
  // The language monitor's end of job waits for the printer's replies (ReadPort on its reader
  // thread) while the spooler's thread is in EndDocPort.
  ASSERT_TRUE(plat::spool::DespoolOne());
  auto records = server_->waitForJobs(1, std::chrono::seconds(60));
  ASSERT_EQ(records.size(), 1u);
  const printersim::JobRecord& r = records[0];
  EXPECT_EQ(r.via, usb ? "usb" : "tcp");
  EXPECT_TRUE(r.ok()) << r.summary();
  EXPECT_EQ(r.pagesPrinted, 2u);
  EXPECT_EQ(r.name, std::to_string(job));
  std::vector<std::string> pjl;
  for (const auto& [offset, line] : r.pjl) pjl.push_back(line);
  ASSERT_GE(pjl.size(), 9u);
  EXPECT_EQ(pjl[0], "@PJL INFO STATUS");
  EXPECT_EQ(pjl[5], "@PJL JOB NAME = \"" + std::to_string(job) + "\" START = 1");
  EXPECT_EQ(pjl[6], "@PJL INFO PAGECOUNT");
  EXPECT_EQ(pjl[7], "@PJL USTATUSOFF");
  EXPECT_EQ(pjl[8].substr(0, 14), "@PJL ECHO SYNC");
  // The page stream went through unchanged: one stream of the job's length, read to its end.
  ASSERT_EQ(r.streams.size(), 1u);
  EXPECT_EQ(r.streams[0].length, stream.size());
  EXPECT_TRUE(r.streams[0].complete);
  EXPECT_GE(r.uels.size(), 4u);

  EXPECT_EQ(PrinterDword(u"Office", u"PageCount"), 102u);
  EXPECT_FALSE(JobQueued(u"Office", job)) << "a printed job leaves the queue";
  ASSERT_EQ(WaitForSingleObject(done, 60000), WAIT_OBJECT_0);
  CloseHandle(done);
  std::string j = std::to_string(job);
  EXPECT_EQ(DeviceRecords(), (std::vector<std::string>{"3 10001", "4 101", "0 " + j, "3 10001", "4 80", "2 1",
                                                       "2 2", "1 " + j}));
}

INSTANTIATE_TEST_SUITE_P(Ports, PortJobVia, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Usb" : "Tcp"; });

TEST_F(PortJob, APortWhoseReadsFailIsWriteOnlyUnlessItLacksResources) {
  // The language monitor's probe read decides whether the port reports status.
  struct Case {
    DWORD error;
    const char* jobLine;
  } cases[] = {
      {ERROR_NOT_SUPPORTED, "@PJL USTATUS JOB = OFF"},
      {ERROR_NO_SYSTEM_RESOURCES, "@PJL USTATUS JOB = ON"},
  };
  StartPrinter({});
  AddPrinter(u"Office", false);
  std::size_t done = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ASSERT_TRUE(plat::spool::SetPortFault(u"IP_127.0.0.1", plat::spool::PortFault::FailRead, c.error));
    WriteJob(u"Office", lmtest::TwoPageStream());
    ASSERT_TRUE(plat::spool::DespoolOne());
    auto records = server_->waitForJobs(++done, std::chrono::seconds(60));
    ASSERT_EQ(records.size(), done);
    std::vector<std::string> pjl;
    for (const auto& [offset, line] : records.back().pjl) pjl.push_back(line);
    ASSERT_GE(pjl.size(), 2u);
    EXPECT_EQ(pjl[1], c.jobLine);
    EXPECT_EQ(records.back().pagesPrinted, 2u);
  }
}

TEST_F(PortJob, TheMachinesSpoolerProcessSendsTheJobThroughTheLanguageMonitor) {
  printersim::PrinterConfig config;
  config.pageCount = 7;
  StartPrinter(config);
  AddPrinter(u"Office", false);
  DWORD job = WriteJob(u"Office", lmtest::TwoPageStream());
  plat::SetClockSpeed(50);  // the spooler's idle time-out passes in a few real milliseconds
  HANDLE process = plat::spool::StartSpoolerProcess();
  ASSERT_NE(process, nullptr) << GetLastError();
  ASSERT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
  CloseHandle(process);
  plat::SetClockSpeed(1);
  auto records = server_->waitForJobs(1, std::chrono::seconds(60));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, std::to_string(job));
  EXPECT_EQ(records[0].pagesPrinted, 2u);
  EXPECT_EQ(PrinterDword(u"Office", u"PageCount"), 9u);
  EXPECT_FALSE(JobQueued(u"Office", job));
}

TEST_F(PortJob, TheUsbPortAnswersTheDeviceIdThroughTheMonitorTable) {
  StartPrinter({});
  HANDLE port = nullptr;
  std::u16string name = u"USB001";
  // The table the language monitor gets: GetPrinterDataFromPort with the parallel device-id IOCTL.
  MONITOR m = plat::spool::PortRouter();
  ASSERT_TRUE(m.pfnOpenPort(name.data(), &port));
  char id[512] = {};
  DWORD got = 0;
  ASSERT_TRUE(m.pfnGetPrinterDataFromPort(port, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, nullptr, 0,
                                          reinterpret_cast<LPWSTR>(id), sizeof id, &got))
      << GetLastError();
  EXPECT_EQ(std::string(id), "MFG:Varnex;MDL:V7200 series;CMD:PJL,ACL;CLS:PRINTER;DES:Varnex V7200 series;");
  EXPECT_EQ(got, std::string(id).size() + 1);
  EXPECT_FALSE(m.pfnGetPrinterDataFromPort(port, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, nullptr, 0,
                                           reinterpret_cast<LPWSTR>(id), 10, &got));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(m.pfnClosePort(port));
}

TEST_F(PortJob, AJobCancelledWhileItPrintsStopsAndLeavesTheQueue) {
  printersim::PrinterConfig config;
  std::string error;
  // The printer stops reading for a while early in the job, which holds the sender in the middle.
  ASSERT_TRUE(config.scenario.addLine("byte 2000 stall 1000", error)) << error;
  StartPrinter(config);
  AddPrinter(u"Office", false);
  // Large enough that what the printer has not read cannot all wait in the sockets' buffers.
  std::string two = lmtest::TwoPageStream(), stream;
  while (stream.size() < 24u * 1024 * 1024) stream += two;
  DWORD job = WriteJob(u"Office", stream);
  std::thread sender([] { plat::spool::DespoolOne(); });
  // The job is being sent (its sender is held by the stalled printer) before it is cancelled.
  DWORD status = 0;
  while (JobQueued(u"Office", job, &status) && !(status & JOB_STATUS_PRINTING)) std::this_thread::yield();
  ASSERT_TRUE(plat::spool::CancelJob(u"Office", job));
  sender.join();
  EXPECT_FALSE(JobQueued(u"Office", job));
  auto records = server_->waitForJobs(1, std::chrono::seconds(60));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_LT(records[0].bytes, stream.size()) << "the rest of the job was not sent";
}

}  // namespace

#include <gtest/gtest.h>

#include <thread>

#include "plat/testing.h"
#include "tools/printersim/output.h"
#include "tools/printersim/server.h"
#include "tools/printersim/tests/builder.h"
#include "tools/printersim/tests/client.h"

namespace printersim {
namespace {

using testing::Client;
using testing::TestPage;
using testing::StreamBuilder;

const std::string UEL = "\x1b%-12345X";
const std::string kHeader = UEL +
    "@PJL INFO STATUS\n@PJL USTATUS JOB = ON\n@PJL USTATUS PAGE = ON\n@PJL USTATUS DEVICE = ON\n"
    "@PJL USTATUS TIMED = 30\n@PJL JOB NAME = \"57\" START = 1\n" + UEL;

// A printer serving in a thread of the test, stopped and joined at the end.
class Printer {
 public:
  explicit Printer(ServerOptions o) : server_(std::move(o)) {
    std::string error;
    ok_ = server_.open(error);
    EXPECT_TRUE(ok_) << error;
    if (ok_) thread_ = std::thread([this] { server_.run(); });
  }
  ~Printer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  Server& server() { return server_; }

 private:
  Server server_;
  bool ok_ = false;
  std::thread thread_;
};

ServerOptions Options(const std::filesystem::path& root) {
  ServerOptions o;
  o.tcpPort = 0;
  o.usbRoot = root;
  o.outDir = root / "printed";
  o.log = nullptr;
  return o;
}

std::string TwoPages(std::vector<uint8_t>& first) {
  StreamBuilder b;
  b.jobHeader();
  TestPage p;
  p.width = 128;
  p.height = 100;
  p.bits = testing::Pattern(128, 100, 4);
  first = p.bits;
  b.page(p);
  b.page({});
  b.endDoc();
  return testing::Text(b.bytes);
}

// The language monitor's side of one job, step by step, waiting for each answer it needs.
void PlayJob(Client& c, int pageCount) {
  std::vector<uint8_t> unused;
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c.send(kHeader));
  EXPECT_NE(c.until("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"57\"\r\n\f"), "");
  ASSERT_TRUE(c.send(TwoPages(unused) + UEL));
  EXPECT_NE(c.until("@PJL USTATUS PAGE\r\n2\r\n\f"), "");
  ASSERT_TRUE(c.send(UEL + "@PJL INFO PAGECOUNT\n" + UEL));
  std::string end = c.until("PAGES=2\r\n\f");
  EXPECT_NE(end.find("@PJL INFO PAGECOUNT\r\n" + std::to_string(pageCount) + "\r\n\f@PJL USTATUS JOB\r\nEND\r\nNAME=\"57\"\r\n"), std::string::npos) << end;
  ASSERT_TRUE(c.send(UEL + "@PJL USTATUSOFF\n@PJL ECHO SYNC7FFF\r\n" + UEL));
  EXPECT_NE(c.until("@PJL ECHO SYNC7FFF\r\n\f"), "");
  c.close();
}

class PrinterSimServer : public plat::MachineTest {};

TEST_F(PrinterSimServer, OneJobOverTcpThenOneOverUsb) {
  Printer printer(Options(machine_.root()));
  Client tcp = Client::Tcp(printer.server().tcpPort());
  PlayJob(tcp, 2);
  Client usb = Client::Unix(machine_.root() / "usb" / "USB001.sock");
  PlayJob(usb, 4);
  auto records = printer.server().waitForJobs(2, std::chrono::seconds(20));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].via, "tcp");
  EXPECT_EQ(records[1].via, "usb");
  for (const JobRecord& r : records) {
    EXPECT_TRUE(r.ok()) << r.summary();
    EXPECT_EQ(r.name, "57");
    ASSERT_EQ(r.pjl.size(), 9u);
    EXPECT_EQ(r.pjl.back().second, "@PJL ECHO SYNC7FFF");
  }
  // The second job's counter carries on from the first's.
  EXPECT_NE(records[1].replies[records[1].replies.size() - 3].find("PAGECOUNT\r\n4"), std::string::npos);

  // What was printed: a PNG per page and the record.
  std::vector<uint8_t> first;
  TwoPages(first);
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> gray;
  std::string error;
  ASSERT_TRUE(ReadPng(machine_.root() / "printed" / "job-0001" / "page-0001.png", w, h, gray, error)) << error;
  ASSERT_EQ(w, 128u);
  ASSERT_EQ(h, 100u);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      bool black = first[y * 16 + x / 8] & (0x80 >> (x % 8));
      ASSERT_EQ(gray[y * w + x], black ? 0 : 255) << x << "," << y;
    }
  EXPECT_TRUE(std::filesystem::exists(machine_.root() / "printed" / "job-0002" / "job.json"));
}

TEST_F(PrinterSimServer, OneConnectionAtATime) {
  Printer printer(Options(machine_.root()));
  Client a = Client::Tcp(printer.server().tcpPort());
  ASSERT_TRUE(a.send(UEL + "@PJL ECHO A1\n"));
  EXPECT_NE(a.until("@PJL ECHO A1\r\n\f"), "");
  Client b = Client::Unix(machine_.root() / "usb" / "USB001.sock");
  ASSERT_TRUE(b.ok());
  ASSERT_TRUE(b.send(UEL + "@PJL ECHO B\n" + UEL));
  // The printer is still on the first job: it answers A, and B only once A has gone.
  ASSERT_TRUE(a.send("@PJL ECHO A2\n" + UEL));
  EXPECT_NE(a.until("@PJL ECHO A2\r\n\f"), "");
  a.close();
  EXPECT_EQ(b.until("@PJL ECHO B\r\n\f"), "@PJL ECHO B\r\n\f");
  b.close();
  auto records = printer.server().waitForJobs(2, std::chrono::seconds(20));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].via, "tcp");
  EXPECT_EQ(records[0].pjl.size(), 2u);
  EXPECT_EQ(records[1].via, "usb");
  EXPECT_EQ(records[1].pjl.size(), 1u);
}

TEST_F(PrinterSimServer, AFaultyJobFailsAloneAndTheNextJobPrints) {
  Printer printer(Options(machine_.root()));
  {
    Client bad = Client::Tcp(printer.server().tcpPort());
    // A stream whose first page claims an enormous JBIG piece, then the host goes away.
    std::string s = testing::Text(testing::OnePageStream());
    StreamBuilder b;
    b.jobHeader();
    b.page({});
    const std::string stream = s.substr(0, b.bidAt[0]) + std::string("\xFF\xFF\xFF\xF0\0\0\0\x05\0\0\0\0\0\0\x5A\x5A", 16);
    ASSERT_TRUE(bad.send(kHeader + stream));
    bad.shutdownWrite();
    EXPECT_NE(bad.until("NAME=\"57\"\r\n\f"), "");
  }
  Client good = Client::Unix(machine_.root() / "usb" / "USB001.sock");
  PlayJob(good, 2);
  auto records = printer.server().waitForJobs(2, std::chrono::seconds(20));
  ASSERT_EQ(records.size(), 2u);
  ASSERT_FALSE(records[0].ok());
  EXPECT_EQ(records[0].faults[0].streamOffset, uint64_t(132 + 184 + 36));
  EXPECT_NE(records[0].faults[0].reason.find("JBIG_BID of size"), std::string::npos);
  EXPECT_TRUE(records[1].ok()) << records[1].summary();
}

TEST_F(PrinterSimServer, JobsLimitEndsTheServer) {
  ServerOptions o = Options(machine_.root());
  o.jobs = 1;
  o.usbRoot.clear();
  Server server(o);
  std::string error;
  ASSERT_TRUE(server.open(error)) << error;
  std::thread t([&] { server.run(); });
  {
    Client c = Client::Tcp(server.tcpPort());
    ASSERT_TRUE(c.send(UEL + "@PJL ECHO HI\n" + UEL));
    EXPECT_NE(c.until("@PJL ECHO HI\r\n\f"), "");
  }
  t.join();  // returns by itself once the job has ended
  EXPECT_EQ(server.records().size(), 1u);
}

TEST_F(PrinterSimServer, UsbControlRequests) {
  ServerOptions o = Options(machine_.root());
  o.printer.firmware[0] = 2, o.printer.firmware[1] = 0, o.printer.firmware[2] = 1, o.printer.firmware[3] = 7;
  o.printer.code = 41004;
  Printer printer(o);
  Client c = Client::Unix(machine_.root() / "usb" / "USB001.ctl");
  ASSERT_TRUE(c.ok());
  struct Case {
    std::string setup;
    uint8_t status;
    size_t length;
  };
  const Case cases[] = {
      {std::string("\xA1\x00\x00\x00\x00\x00\xFF\x03", 8), 0, 0},  // device id
      {std::string("\xC1\x01\x00\x00\x00\x00\xFF\x00", 8), 0, 255}, // firmware
      {std::string("\xA1\x01\x00\x00\x00\x00\x01\x00", 8), 0, 1},   // port status
      {std::string("\xC1\x07\x00\x00\x00\x00\x10\x00", 8), 1, 0},   // unknown: stall
  };
  std::string id = "MFG:Varnex;MDL:V7200 series;CMD:PJL,ACL;CLS:PRINTER;DES:Varnex V7200 series;";
  for (const Case& k : cases) {
    ASSERT_TRUE(c.send(k.setup));
    std::string head = c.read(4);
    ASSERT_EQ(head.size(), 4u);
    EXPECT_EQ(uint8_t(head[0]), k.status);
    size_t length = uint8_t(head[2]) | uint8_t(head[3]) << 8;
    std::string body = c.read(length);
    if (k.setup[0] == '\xA1' && k.setup[1] == 0) {
      ASSERT_EQ(body.size(), id.size() + 2);
      EXPECT_EQ(body.substr(2), id);
      EXPECT_EQ(size_t(uint8_t(body[0]) << 8 | uint8_t(body[1])), id.size() + 2);
    } else {
      EXPECT_EQ(length, k.length);
    }
    if (k.length == 255) {
      EXPECT_EQ(body.substr(152, 4), std::string("\x02\x00\x01\x07", 4));
    }
    if (k.length == 1) {
      EXPECT_EQ(uint8_t(body[0]), 0x30);  // paper empty, selected, error
    }
  }
}

TEST_F(PrinterSimServer, SleepTimeOverTheUsbSocket) {
  Printer printer(Options(machine_.root()));
  Client c = Client::Unix(machine_.root() / "usb" / "USB001.sock");
  const std::string set = std::string("\x00\xAC\xFF\x82\x00\x0F", 6) + std::string(10, 0);
  ASSERT_TRUE(c.send(UEL + "@PJL ENTER LANGUAGE=ACL\r\n" + set + UEL));
  EXPECT_EQ(c.read(16), std::string("\x00\xAC\xFF\x82\x00\x01\x00\x0F", 8) + std::string(8, '\0'));
}

TEST_F(PrinterSimServer, StalledReaderResumesOnAStep) {
  const std::string on = UEL + "@PJL USTATUS DEVICE = ON\n";
  ServerOptions o = Options(machine_.root());
  std::string e;
  for (std::string line : {"byte " + std::to_string(on.size()) + " cover-open",
                           "byte " + std::to_string(on.size()) + " stall", std::string("step 1 paper-out")})
    ASSERT_TRUE(o.printer.scenario.addLine(line, e)) << e;
  o.readChunk = on.size();
  Printer printer(o);
  Client c = Client::Tcp(printer.server().tcpPort());
  ASSERT_TRUE(c.send(on));
  // The cover-open report comes with the stall: from now on the printer reads nothing.
  EXPECT_EQ(c.until("\f"), "@PJL USTATUS DEVICE\r\nCODE=40021\r\nTONER=100\r\n\f");
  ASSERT_TRUE(c.send("@PJL ECHO A\n" + UEL));
  printer.server().step();
  // The step's report is sent before the echo, which could only be read after the step.
  EXPECT_EQ(c.until("@PJL ECHO A\r\n\f"), "@PJL USTATUS DEVICE\r\nCODE=41004\r\nTONER=100\r\n\f@PJL ECHO A\r\n\f");
}

TEST_F(PrinterSimServer, RefusesAnAddressOffTheLoopback) {
  ServerOptions o = Options(machine_.root());
  o.tcpHost = "10.1.2.3";
  Server server(o);
  std::string error;
  EXPECT_FALSE(server.open(error));
  EXPECT_NE(error.find("loopback"), std::string::npos);
}

}  // namespace
}  // namespace printersim

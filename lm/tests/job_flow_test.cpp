#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lm/tests/lm_fixture.h"
#include "lm/tests/sim_port.h"

namespace {

using lmtest::Dev;
using lmtest::SimPort;
using lmtest::TwoPageStream;
using lmtest::FakePort;
using lmtest::FakeSpooler;
using lmtest::Port;
using lmtest::Record;

const std::string UEL = "\x1b%-12345X";
const std::string kHeaderOn57 =
    "@PJL INFO STATUS\n@PJL USTATUS JOB = ON\n@PJL USTATUS PAGE = ON\n@PJL USTATUS DEVICE = ON\n"
    "@PJL USTATUS TIMED = 30\n@PJL JOB NAME = \"57\" START = 1\n";
const std::string kHeaderOff57 =
    "@PJL INFO STATUS\n@PJL USTATUS JOB = OFF\n@PJL USTATUS PAGE = OFF\n@PJL USTATUS DEVICE = OFF\n"
    "@PJL USTATUS TIMED = 0\n@PJL JOB NAME = \"57\" START = 1\n";

TEST(PjlTexts, HeaderAndSyncMarkerBytes) {
  char out[512];
  DWORD n = zlmpFormatHeader(out, sizeof out, TRUE, 60, 57, 0);
  EXPECT_EQ(std::string(out, n), kHeaderOn57);
  n = zlmpFormatHeader(out, sizeof out, FALSE, 60, 57, 0);
  EXPECT_EQ(std::string(out, n), kHeaderOff57);
  n = zlmpFormatHeader(out, sizeof out, FALSE, 60, 9, 4);
  EXPECT_EQ(std::string(out, n).substr(n - 30), "@PJL JOB NAME = \"9\" START = 4\n");
  n = zlmpFormatSyncMarker(out, sizeof out, 0x1a2b);
  EXPECT_EQ(std::string(out, n), "@PJL ECHO SYNC1A2B\r\n");
  n = zlmpFormatHeader(out, 8, TRUE, 60, 57, 0);  // cut at the buffer
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(std::string(ZLMP_UEL, ZLMP_UEL_SIZE), UEL);
}

// A port on job 57 with the product's configuration and status object.
class JobFlow : public plat::MachineTest {
 protected:
  void Open(FakePort* below, DWORD portType) {
    spooler.Install();
    lmtest::ConfigureProduct();
    port = std::make_unique<Port>(below, portType);
    port->get()->zlms.jobId = 57;
    ASSERT_TRUE(lmPortCreate(port->get()));
    ASSERT_TRUE(lmJobReset(port->get()));
  }
  void TearDown() override {
    if (port) lmPortDestroy(port->get());
    port.reset();
  }
  // The spooler's WritePort calls for one buffer: it calls again while bytes remain.
  DWORD WriteAll(const std::string& data, int* calls = nullptr) {
    DWORD total = 0;
    int n = 0;
    while (total < data.size()) {
      DWORD written = 0;
      if (!zlmsWritePort(port->get(), reinterpret_cast<LPBYTE>(const_cast<char*>(data.data() + total)),
                         static_cast<DWORD>(data.size() - total), &written))
        break;
      total += written;
      if (++n > 100000) break;
    }
    if (calls != nullptr) *calls = n;
    return total;
  }

  FakeSpooler spooler;
  std::unique_ptr<Port> port;
};

TEST_F(JobFlow, TheFirstThreeWritesCarryNoDataAndTheSecondSendsTheHeader) {
  FakePort below;
  Open(&below, ZLMS_PORT_WRITE_ONLY);
  std::string data = "JZJZ-data";
  LPBYTE p = reinterpret_cast<LPBYTE>(data.data());
  struct Step {
    std::string sentAfter;
    DWORD written;
  } steps[] = {
      {"", 0},
      {UEL + kHeaderOff57 + UEL, 0},
      {UEL + kHeaderOff57 + UEL, 0},
      {UEL + kHeaderOff57 + UEL + data, 9},
  };
  for (const Step& s : steps) {
    DWORD written = 99;
    EXPECT_TRUE(zlmsWritePort(port->get(), p, 9, &written));
    EXPECT_EQ(written, s.written);
    EXPECT_EQ(below.Sent(), s.sentAfter);
  }
  // No status reader on a write-only port; its end of job is the query alone.
  EXPECT_EQ(lmPortStatus(port->get())->reader, nullptr);
  EXPECT_TRUE(lmJobEnd(port->get()));
  EXPECT_EQ(below.Sent(), UEL + kHeaderOff57 + UEL + data + UEL + "@PJL INFO PAGECOUNT\n" + UEL);
}

TEST_F(JobFlow, AFailedHeaderFailsTheWriteAndIsTriedAgain) {
  FakePort below;
  Open(&below, ZLMS_PORT_WRITE_ONLY);
  BYTE byte = 0;
  DWORD written = 0;
  EXPECT_TRUE(zlmsWritePort(port->get(), &byte, 1, &written));
  below.failWrites = true;
  EXPECT_FALSE(zlmsWritePort(port->get(), &byte, 1, &written));
  EXPECT_EQ(port->get()->zlms.writeState, 1u);
  below.failWrites = false;
  EXPECT_TRUE(zlmsWritePort(port->get(), &byte, 1, &written));
  EXPECT_EQ(below.Sent(), UEL + kHeaderOff57 + UEL);
}

TEST_F(JobFlow, WritesArePiecesThatEndOnPageBoundaries) {
  FakePort below;
  Open(&below, ZLMS_PORT_WRITE_ONLY);
  std::vector<BYTE> memory(5 * 4096);
  ULONG_PTR base = reinterpret_cast<ULONG_PTR>(memory.data());
  BYTE* start = memory.data() + (4096 - base % 4096) + 4096 - 10;  // 10 bytes before a boundary
  DWORD written = 0;
  EXPECT_TRUE(zlmsWriteToPort(port->get(), start, 10 + 4096 + 100, &written));
  EXPECT_EQ(written, 10u + 4096 + 100);
  EXPECT_EQ(below.pieces, (std::vector<DWORD>{10, 4096, 100}));

  // A port that takes 3 bytes at a time: each piece is offered again from where it stopped.
  below.pieces.clear();
  below.maxWrite = 3;
  EXPECT_TRUE(zlmsWriteToPort(port->get(), start, 8, &written));
  EXPECT_EQ(written, 8u);
  EXPECT_EQ(below.pieces, (std::vector<DWORD>{3, 3, 2}));
}

TEST_F(JobFlow, AWriteThatFailsAfterThePrinterEndedTheJobDeletesIt) {
  FakePort below;
  Open(&below, ZLMS_PORT_STATUS);
  port->get()->zlms.printerEndedJob = 1;
  below.failWrites = true;
  BYTE b[4] = {};
  DWORD written = 0;
  EXPECT_FALSE(zlmsWriteToPort(port->get(), b, 4, &written));
  EXPECT_EQ(spooler.Commands(), (std::vector<std::pair<DWORD, DWORD>>{{57, JOB_CONTROL_DELETE}}));
}

TEST_F(JobFlow, ADeletedJobIsFlushedBeforeThePageCountQuery) {
  FakePort below;
  Open(&below, ZLMS_PORT_WRITE_ONLY);
  spooler.jobStatus[57] = JOB_STATUS_DELETING;
  port->get()->zlms.notDeletingAtEnd = FALSE;  // already being deleted when EndDocPort began
  EXPECT_TRUE(lmJobEnd(port->get()));
  std::string sent = below.Sent();
  ASSERT_EQ(sent.size(), ZLMP_FLUSH_BYTES + 3 * UEL.size() + 20);
  EXPECT_EQ(sent.substr(0, ZLMP_FLUSH_BYTES), std::string(ZLMP_FLUSH_BYTES, '\0'));
  EXPECT_EQ(sent.substr(ZLMP_FLUSH_BYTES), UEL + UEL + "@PJL INFO PAGECOUNT\n" + UEL);
}

TEST_F(JobFlow, TheEndOfAJobTheSpoolerRestartedStopsAfterTheQuery) {
  FakePort below;
  Open(&below, ZLMS_PORT_WRITE_ONLY);
  port->get()->zlms.jobRestarted = TRUE;
  EXPECT_FALSE(lmJobEnd(port->get()));
  EXPECT_EQ(below.Sent(), UEL + "@PJL INFO PAGECOUNT\n" + UEL);
}

TEST_F(JobFlow, AWholeJobWithThePrinterOnAStatusPort) {
  printersim::PrinterConfig config;
  config.pageCount = 100;
  config.toner = 80;
  SimPort below(config);
  Open(&below, ZLMS_PORT_STATUS);
  std::srand(7);
  std::string stream = TwoPageStream();
  EXPECT_EQ(WriteAll(stream), stream.size());
  ZlmpStatus* status = lmPortStatus(port->get());
  EXPECT_NE(status->reader, nullptr);
  EXPECT_TRUE(lmJobEnd(port->get()));
  EXPECT_EQ(status->reader, nullptr);
  EXPECT_EQ(status->syncMarker, nullptr);

  std::vector<std::string> pjl = below.Pjl();
  ASSERT_EQ(pjl.size(), 9u);
  EXPECT_EQ(pjl[0], "@PJL INFO STATUS");
  EXPECT_EQ(pjl[5], "@PJL JOB NAME = \"57\" START = 1");
  EXPECT_EQ(pjl[6], "@PJL INFO PAGECOUNT");
  EXPECT_EQ(pjl[7], "@PJL USTATUSOFF");
  EXPECT_EQ(pjl[8].substr(0, 14), "@PJL ECHO SYNC");
  EXPECT_TRUE(below.record.ok());
  EXPECT_EQ(below.record.pagesPrinted, 2u);
  // The stream went through unchanged between the PJL blocks.
  std::string sent = below.Sent();
  EXPECT_NE(sent.find(UEL + kHeaderOn57 + UEL + stream + UEL + "@PJL INFO PAGECOUNT\n" + UEL + UEL +
                      "@PJL USTATUSOFF\n@PJL ECHO SYNC"),
            std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - UEL.size()), UEL);

  EXPECT_EQ(port->Records(), (std::vector<Record>{
                                 Dev(DEV_CODE, 10001), Dev(DEV_TONER, 101),  // INFO STATUS
                                 Dev(DEV_JOB_START, 57),
                                 Dev(DEV_CODE, 10001), Dev(DEV_TONER, 80),
                                 Dev(DEV_PAGE, 1), Dev(DEV_PAGE, 2),
                                 Dev(DEV_JOB_END, 57),
                             }));
  EXPECT_EQ(spooler.data, (std::map<std::string, DWORD>{{"PageCount", 102}}));
  EXPECT_EQ(port->get()->zlms.printerEndedJob, 1);
}

TEST_F(JobFlow, APrinterThatGoesSilentEndsTheWaitWhenTheReaderTimesOut) {
  ASSERT_TRUE(plat::SetClockSpeed(200));
  printersim::PrinterConfig config;
  std::string error;
  ASSERT_TRUE(config.scenario.addLine("end never-end", error)) << error;
  ASSERT_TRUE(config.scenario.addLine("end silent", error)) << error;
  SimPort below(config);
  Open(&below, ZLMS_PORT_STATUS);
  std::string stream = TwoPageStream();
  EXPECT_EQ(WriteAll(stream), stream.size());
  // The end of job waits for the printer's end, which never comes; the reader's silence limit
  // ends it, and the job is still finished.
  EXPECT_TRUE(lmJobEnd(port->get()));
  EXPECT_EQ(lmPortStatus(port->get())->reader, nullptr);
  EXPECT_EQ(port->get()->zlms.printerEndedJob, 0);
  plat::SetClockSpeed(1);
}

TEST_F(JobFlow, AFailedQueryStopsTheReaderAndStillLetsTheJobFinish) {
  SimPort below;
  Open(&below, ZLMS_PORT_STATUS);
  std::string stream = TwoPageStream();
  EXPECT_EQ(WriteAll(stream), stream.size());
  below.failWrites = true;
  SetLastError(0);
  EXPECT_TRUE(lmJobEnd(port->get()));
  EXPECT_EQ(lmPortStatus(port->get())->reader, nullptr);
}

TEST_F(JobFlow, AGonePortWritesNothingAtTheEnd) {
  for (DWORD error : {ERROR_DEVICE_NOT_CONNECTED, ERROR_CANCELLED, ERROR_CONNECTION_ABORTED}) {
    FakePort below;
    Open(&below, ZLMS_PORT_WRITE_ONLY);
    SetLastError(error);
    EXPECT_TRUE(lmJobEnd(port->get()));
    EXPECT_EQ(below.Sent(), "");
    TearDown();
  }
}

}  // namespace

namespace {

// A printer that answers every read with a timed report and never ends the job.
class ChattyPort : public FakePort {
 public:
  BOOL Read(BYTE* buffer, DWORD size, DWORD* read) override {
    static const char kReport[] = "@PJL USTATUS TIMED\r\nCODE=10001\r\nTONER=80\r\n\f";
    DWORD n = static_cast<DWORD>(sizeof kReport - 1);
    if (n > size) n = size;
    std::memcpy(buffer, kReport, n);
    *read = n;
    return TRUE;
  }
};

TEST_F(JobFlow, APrinterThatTalksButNeverEndsTheJobIsLeftAfterTheOverallLimit) {
  ASSERT_TRUE(plat::SetClockSpeed(2000));
  ChattyPort below;
  Open(&below, ZLMS_PORT_STATUS);
  EXPECT_EQ(WriteAll("DATA"), 4u);
  ULONGLONG began = GetTickCount64();
  EXPECT_TRUE(lmJobEnd(port->get()));
  ULONGLONG waited = GetTickCount64() - began;
  EXPECT_GE(waited, static_cast<ULONGLONG>(ZLMP_END_WAIT_LIMIT));  // simulated milliseconds
  EXPECT_EQ(lmPortStatus(port->get())->reader, nullptr);
  EXPECT_NE(below.Sent().find("@PJL USTATUSOFF\n@PJL ECHO SYNC"), std::string::npos);
  plat::SetClockSpeed(1);
}

TEST_F(JobFlow, AJobDeletedWhileTheEndWaitsEndsTheWait) {
  ASSERT_TRUE(plat::SetClockSpeed(2000));
  ChattyPort below;
  Open(&below, ZLMS_PORT_STATUS);
  EXPECT_EQ(WriteAll("DATA"), 4u);
  port->get()->zlms.notDeletingAtEnd = TRUE;  // deleted after EndDocPort began: no flush
  {
    std::lock_guard<std::mutex> lock(spooler.mutex);
    spooler.jobStatus[57] = JOB_STATUS_DELETING;
  }
  ULONGLONG began = GetTickCount64();
  EXPECT_TRUE(lmJobEnd(port->get()));
  EXPECT_LT(GetTickCount64() - began, static_cast<ULONGLONG>(ZLMP_END_WAIT_LIMIT));
  EXPECT_EQ(lmPortStatus(port->get())->reader, nullptr);
  EXPECT_EQ(below.Sent().find(std::string(ZLMP_FLUSH_BYTES, '\0')), std::string::npos);
  plat::SetClockSpeed(1);
}

}  // namespace

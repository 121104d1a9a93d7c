#include <fstream>
#include <iterator>

#include "plat/clock.h"
#include "platform/spooler/despool.h"
#include "platform/spooler/testing.h"
#include "platform/spooler/tests/fixture.h"

namespace spooltest {
namespace {

class Despool : public Spooler {
 protected:
  void SetUp() override {
    Spooler::SetUp();
    // The engine runs in the test's own process here, one job per call.
    std::filesystem::copy_file(std::filesystem::path(VX_SPOOLER_TEST_DIR) / "testlm.dll",
                               plat::DriveRoot() / "Windows/System32/testlm.dll",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(AddMonitor()) << GetLastError();
    ASSERT_TRUE(AddDriver()) << GetLastError();
    HANDLE xcv = Open(u",XcvMonitor Local Port", SERVER_ACCESS_ADMINISTER);
    DWORD need = 0, status = 0;
    ASSERT_TRUE(XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(port_.data()),
                         static_cast<DWORD>((port_.size() + 1) * 2), nullptr, 0, &need, &status));
    ClosePrinter(xcv);
    HANDLE h = AddPrinter(u"Office", port_);
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
  }

  DWORD Print(const std::string& data, std::u16string doc = u"Report", LPWSTR output = nullptr) {
    HANDLE h = Open(u"Office", PRINTER_ACCESS_USE);
    DOC_INFO_1W info{doc.data(), output, nullptr};
    DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>(data.data()), static_cast<DWORD>(data.size()), &written));
    EXPECT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    return job;
  }

  DWORD JobStatus(DWORD job) {
    HANDLE h = Open(u"Office", PRINTER_ACCESS_USE);
    DWORD need = 0, status = 0xFFFFFFFF;
    std::vector<BYTE> buf(512);
    if (GetJobW(h, job, 1, buf.data(), static_cast<DWORD>(buf.size()), &need))
      status = reinterpret_cast<JOB_INFO_1W*>(buf.data())->Status;
    ClosePrinter(h);
    return status;
  }

  static std::string Contents(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::u16string port_ = u"C:\\out.prn";
};

TEST_F(Despool, AJobGoesThroughTheLanguageMonitorToItsPortByteForByte) {
  std::string data;
  for (int i = 0; i < 70000; ++i) data.push_back(static_cast<char>(i * 7));
  DWORD job = Print(data);
  ASSERT_TRUE(plat::spool::DespoolOne());
  EXPECT_EQ(Contents(plat::DriveRoot() / "out.prn"), "<LM>" + data);
  EXPECT_EQ(JobStatus(job), 0xFFFFFFFFu) << "a printed job leaves the queue";
  EXPECT_FALSE(std::filesystem::exists(plat::spool::SpoolFilePath(job)));
  EXPECT_FALSE(plat::spool::DespoolOne()) << "nothing else waits";
  // The monitor read the job from inside WritePort, while it was being sent.
  HANDLE h = Open(u"Office");
  DWORD status = 0, type = 0, need = 0;
  ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"StatusWhileSent"), &type, reinterpret_cast<LPBYTE>(&status), 4, &need), 0u);
  EXPECT_TRUE(status & JOB_STATUS_PRINTING);
  // And from a thread of its own while EndDocPort waited for that thread.
  DWORD thread = 0;
  ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"EndedOnThread"), &type, reinterpret_cast<LPBYTE>(&thread), 4, &need), 0u);
  EXPECT_NE(thread, GetCurrentThreadId());
  ClosePrinter(h);
}

TEST_F(Despool, WithoutALanguageMonitorThePortMonitorGetsTheJob) {
  HANDLE h = Open(u"Office");
  ASSERT_TRUE(DeletePrinter(h));
  ClosePrinter(h);
  DRIVER_INFO_3W d = Driver();
  d.pMonitorName = nullptr;
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d)));
  ClosePrinter(AddPrinter(u"Office", port_));
  Print("plain");
  ASSERT_TRUE(plat::spool::DespoolOne());
  EXPECT_EQ(Contents(plat::DriveRoot() / "out.prn"), "plain");
}

TEST_F(Despool, JobsThatCannotBeSentOrThatAreHeld) {
  // FILE: with an output file prints into it; without one it cannot ask the user and the job stays
  // with its error.
  HANDLE h = Open(u"Office");
  DWORD need = 0;
  GetPrinterW(h, 2, nullptr, 0, &need);
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), need, &need));
  reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pPortName = const_cast<LPWSTR>(u"FILE:");
  ASSERT_TRUE(SetPrinterW(h, 2, buf.data(), 0));
  std::u16string file = u"C:\\given.prn";
  Print("to the file", u"Report", file.data());
  ASSERT_TRUE(plat::spool::DespoolOne());
  EXPECT_EQ(Contents(plat::DriveRoot() / "given.prn"), "<LM>to the file");
  DWORD job = Print("nowhere");
  ASSERT_TRUE(plat::spool::DespoolOne());
  EXPECT_TRUE(JobStatus(job) & JOB_STATUS_ERROR);
  EXPECT_FALSE(plat::spool::DespoolOne()) << "a failed job is not tried again by itself";
  // A paused printer or job holds its jobs until resumed.
  ASSERT_TRUE(SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE));
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  Print("held", u"Report", file.data());
  EXPECT_FALSE(plat::spool::DespoolOne());
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME));
  EXPECT_TRUE(plat::spool::DespoolOne());
  ClosePrinter(h);
}

TEST_F(Despool, AJobCancelledWhileItPrintsStopsAndGoes) {
  std::string data(200000, 'x');
  DWORD job = Print(data, u"cancel-me");
  ASSERT_TRUE(plat::spool::DespoolOne());
  std::string out = Contents(plat::DriveRoot() / "out.prn");
  EXPECT_LT(out.size(), data.size()) << "the rest of the job was not sent";
  EXPECT_EQ(JobStatus(job), 0xFFFFFFFFu);
}

TEST_F(Despool, AJobIsSentWhileItIsWrittenUnlessThePrinterQueuesItFirst) {
  HANDLE sending = CreateEventW(nullptr, TRUE, FALSE, u"VxTestLmSending");
  HANDLE h = Open(u"Office", PRINTER_ACCESS_USE);
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"Stream"), nullptr, nullptr};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, const_cast<char*>("part one,"), 9, &written));
  HANDLE despooler = CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD { return plat::spool::DespoolOne() ? 0 : 1; }, nullptr, 0, nullptr);
  HANDLE either[] = {sending, despooler};
  ASSERT_EQ(WaitForMultipleObjects(2, either, FALSE, INFINITE), WAIT_OBJECT_0) << "the job is on its way";
  ASSERT_TRUE(WritePrinter(h, const_cast<char*>("part two"), 8, &written));
  ASSERT_TRUE(EndDocPrinter(h));
  ASSERT_EQ(WaitForSingleObject(despooler, INFINITE), WAIT_OBJECT_0);
  DWORD took = 1;
  GetExitCodeThread(despooler, &took);
  EXPECT_EQ(took, 0u);
  CloseHandle(despooler);
  EXPECT_EQ(Contents(plat::DriveRoot() / "out.prn"), "<LM>part one,part two");
  EXPECT_EQ(JobStatus(job), 0xFFFFFFFFu);
  HANDLE admin = Open(u"Office");
  DWORD status = 0, type = 0, need = 0;
  ASSERT_EQ(GetPrinterDataW(admin, const_cast<LPWSTR>(u"StatusWhileSent"), &type, reinterpret_cast<LPBYTE>(&status), 4, &need), 0u);
  EXPECT_EQ(status & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING), JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING);
  // With PRINTER_ATTRIBUTE_QUEUED the job waits for its end.
  PRINTER_INFO_4W p4{nullptr, nullptr, PRINTER_ATTRIBUTE_QUEUED};
  ASSERT_TRUE(SetPrinterW(admin, 4, reinterpret_cast<LPBYTE>(&p4), 0));
  job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_TRUE(WritePrinter(h, const_cast<char*>("whole"), 5, &written));
  EXPECT_FALSE(plat::spool::DespoolOne());
  ASSERT_TRUE(EndDocPrinter(h));
  EXPECT_TRUE(plat::spool::DespoolOne());
  EXPECT_EQ(Contents(plat::DriveRoot() / "out.prn"), "<LM>whole");
  ClosePrinter(admin);
  ClosePrinter(h);
  CloseHandle(sending);
}

TEST_F(Despool, AJobWhoseWriterEndedInTheMiddleIsDropped) {
  std::filesystem::create_directories(plat::DriveRoot() / "Tools");
  std::filesystem::copy_file(std::filesystem::path(VX_SPOOLER_TEST_DIR) / "spoolchild.exe",
                             plat::DriveRoot() / "Tools/spoolchild.exe");
  std::u16string cmd = u"C:\\Tools\\spoolchild.exe Office abandon HALF";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD job = 0;
  GetExitCodeProcess(pi.hProcess, &job);
  CloseHandle(pi.hThread);
  ASSERT_NE(job, 0u);
  EXPECT_TRUE(JobStatus(job) & JOB_STATUS_SPOOLING);
  // The machine knows the process ended while a handle to it is open (its host process may still be
  // finishing its exit).
  // A job that this process is still writing is left alone (the printer sends jobs once written).
  HANDLE admin = Open(u"Office");
  PRINTER_INFO_4W p4{nullptr, nullptr, PRINTER_ATTRIBUTE_QUEUED};
  ASSERT_TRUE(SetPrinterW(admin, 4, reinterpret_cast<LPBYTE>(&p4), 0));
  ClosePrinter(admin);
  HANDLE h = Open(u"Office", PRINTER_ACCESS_USE);
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"mine"), nullptr, nullptr};
  DWORD mine = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  EXPECT_FALSE(plat::spool::DespoolOne());
  EXPECT_EQ(JobStatus(job), 0xFFFFFFFFu);
  EXPECT_FALSE(std::filesystem::exists(plat::spool::SpoolFilePath(job)));
  EXPECT_TRUE(JobStatus(mine) & JOB_STATUS_SPOOLING);
  ClosePrinter(h);
  CloseHandle(pi.hProcess);
}

TEST_F(Despool, TheMachinesSpoolerProcessSendsJobsAfterTheApplicationIsDone) {
  DWORD job = Print("from the spooler process");
  plat::SetClockSpeed(50);  // the process's idle time-out passes in a few real milliseconds
  HANDLE process = plat::spool::StartSpoolerProcess();
  ASSERT_NE(process, nullptr) << GetLastError();
  // The spooler ends once the queue is empty and it has idled; its end is the event to wait for.
  ASSERT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
  CloseHandle(process);
  plat::SetClockSpeed(1);
  EXPECT_EQ(Contents(plat::DriveRoot() / "out.prn"), "<LM>from the spooler process");
  EXPECT_EQ(JobStatus(job), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace spooltest

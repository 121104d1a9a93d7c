#include <fstream>
#include <iterator>

#include "platform/spooler/testing.h"
#include "platform/spooler/tests/fixture.h"

namespace spooltest {
namespace {

class Jobs : public Spooler {
 protected:
  void SetUp() override {
    Spooler::SetUp();
    Install();
    h_ = Open(u"Office", PRINTER_ACCESS_USE);
  }
  void TearDown() override { ClosePrinter(h_); }

  DWORD Start(std::u16string doc = u"Report") {
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    return StartDocPrinterW(h_, 1, reinterpret_cast<LPBYTE>(&info));
  }

  JOB_INFO_2W* Job(DWORD id) {
    DWORD need = 0;
    if (GetJobW(h_, id, 2, nullptr, 0, &need) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return nullptr;
    job_.assign(need, 0);
    if (!GetJobW(h_, id, 2, job_.data(), need, &need)) return nullptr;
    return reinterpret_cast<JOB_INFO_2W*>(job_.data());
  }

  static std::string Contents(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  HANDLE h_ = nullptr;
  std::vector<BYTE> job_;
};

TEST_F(Jobs, AJobWrittenByAnotherProcessIsReadBackWithItsState) {
  std::filesystem::create_directories(plat::DriveRoot() / "Tools");
  std::filesystem::copy_file(std::filesystem::path(VX_SPOOLER_TEST_DIR) / "spoolchild.exe",
                             plat::DriveRoot() / "Tools/spoolchild.exe");
  std::u16string cmd = u"C:\\Tools\\spoolchild.exe Office \"Quarterly report\" PAGE-DATA";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      << GetLastError();
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD job = 0;
  GetExitCodeProcess(pi.hProcess, &job);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  ASSERT_NE(job, 0u);
  JOB_INFO_2W* j = Job(job);
  ASSERT_NE(j, nullptr) << GetLastError();
  EXPECT_EQ(std::u16string(j->pDocument), u"Quarterly report");
  EXPECT_EQ(std::u16string(j->pPrinterName), u"Office");
  EXPECT_EQ(std::u16string(j->pDriverName), driverName_);
  EXPECT_EQ(std::u16string(j->pDatatype), u"RAW");
  EXPECT_EQ(j->Status & JOB_STATUS_SPOOLING, 0u) << "the document ended";
  EXPECT_EQ(j->Size, 9u);
  EXPECT_EQ(j->TotalPages, 1u);
  ASSERT_NE(j->pDevMode, nullptr) << "the printer's DEVMODE goes with the job";
  EXPECT_EQ(Contents(plat::spool::SpoolFilePath(job)), "PAGE-DATA");
}

TEST_F(Jobs, AJobCancelledWhileWrittenStopsTakingDataAndGoesAtItsEnd) {
  DWORD job = Start();
  ASSERT_NE(job, 0u) << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h_, const_cast<char*>("abc"), 3, &written));
  ASSERT_TRUE(plat::spool::CancelJob(u"Office", job)) << GetLastError();
  JOB_INFO_2W* j = Job(job);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->Status & (JOB_STATUS_DELETING | JOB_STATUS_SPOOLING), JOB_STATUS_DELETING | JOB_STATUS_SPOOLING);
  EXPECT_FALSE(WritePrinter(h_, const_cast<char*>("def"), 3, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_CANCELLED));
  EXPECT_EQ(written, 0u);
  ASSERT_TRUE(EndDocPrinter(h_));
  EXPECT_EQ(Job(job), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(std::filesystem::exists(plat::spool::SpoolFilePath(job)));
}

TEST_F(Jobs, WriteFaultsAskedForByATest) {
  struct Case {
    plat::spool::WriteFault fault;
    DWORD value;
    BOOL ok;
    DWORD written, error;
  } cases[] = {
      {plat::spool::WriteFault::Refuse, ERROR_NOT_READY, FALSE, 0, ERROR_NOT_READY},
      {plat::spool::WriteFault::Short, 3, TRUE, 3, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(plat::spool::SetWriteFault(u"Office", c.fault, c.value));
    DWORD job = Start();
    DWORD written = 99;
    SetLastError(0);
    EXPECT_EQ(WritePrinter(h_, const_cast<char*>("0123456789"), 10, &written), c.ok);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_TRUE(AbortPrinter(h_));
    EXPECT_EQ(Job(job), nullptr) << "an aborted job is gone";
    ASSERT_TRUE(plat::spool::SetWriteFault(u"Office", c.fault, 0));
  }
}

TEST_F(Jobs, JobControlCommandsAndTheirStatusBits) {
  DWORD job = Start();
  ASSERT_TRUE(EndDocPrinter(h_));
  struct Case {
    DWORD command;
    DWORD set, cleared;
  } cases[] = {
      {JOB_CONTROL_PAUSE, JOB_STATUS_PAUSED, 0},
      {JOB_CONTROL_RESUME, 0, JOB_STATUS_PAUSED},
      {JOB_CONTROL_SENT_TO_PRINTER, JOB_STATUS_COMPLETE, 0},
      {JOB_CONTROL_LAST_PAGE_EJECTED, JOB_STATUS_PRINTED, 0},
      {JOB_CONTROL_RESTART, 0, JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE | JOB_STATUS_RESTART},
      {JOB_CONTROL_RETAIN, JOB_STATUS_RETAINED, 0},
      {JOB_CONTROL_RELEASE, 0, JOB_STATUS_RETAINED},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetJobW(h_, job, 0, nullptr, c.command)) << c.command;
    JOB_INFO_2W* j = Job(job);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->Status & (c.set | c.cleared), c.set) << c.command;
  }
  // A monitor's status bits and text through level 1.
  JOB_INFO_1W one{};
  std::u16string text = u"Paper jam";
  one.pStatus = text.data();
  one.Status = JOB_STATUS_PAPEROUT | JOB_STATUS_DELETING;  // only the device bits are taken
  ASSERT_TRUE(SetJobW(h_, job, 1, reinterpret_cast<LPBYTE>(&one), 0));
  JOB_INFO_2W* j = Job(job);
  EXPECT_EQ(std::u16string(j->pStatus), text);
  EXPECT_EQ(j->Status & (JOB_STATUS_PAPEROUT | JOB_STATUS_DELETING), JOB_STATUS_PAPEROUT);
  EXPECT_FALSE(SetJobW(h_, job + 100, 0, nullptr, JOB_CONTROL_PAUSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A job that waits in the queue goes at once.
  ASSERT_TRUE(SetJobW(h_, job, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_EQ(Job(job), nullptr);
  EXPECT_FALSE(std::filesystem::exists(plat::spool::SpoolFilePath(job)));
}

TEST_F(Jobs, TheQueueInOrderWithTheSizeProtocol) {
  std::vector<DWORD> ids;
  for (auto doc : {u"one", u"two", u"three"}) {
    ids.push_back(Start(doc));
    ASSERT_TRUE(EndDocPrinter(h_));
  }
  for (DWORD level : {1u, 2u}) {
    DWORD count = 0;
    auto buf = EnumTwice(
        [&](LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumJobsW(h_, 1, 10, level, b, c, n, r); }, &count);
    ASSERT_EQ(count, 2u) << "from the second job on";
    DWORD first = level == 1 ? reinterpret_cast<JOB_INFO_1W*>(buf.data())[1].JobId
                             : reinterpret_cast<JOB_INFO_2W*>(buf.data())[1].JobId;
    DWORD position = level == 1 ? reinterpret_cast<JOB_INFO_1W*>(buf.data())[1].Position
                                : reinterpret_cast<JOB_INFO_2W*>(buf.data())[1].Position;
    EXPECT_EQ(first, ids[2]);
    EXPECT_EQ(position, 3u);
  }
}

TEST_F(Jobs, CallsOutOfOrderFail) {
  DWORD written = 0;
  EXPECT_FALSE(WritePrinter(h_, const_cast<char*>("x"), 1, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
  EXPECT_FALSE(StartPagePrinter(h_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
  EXPECT_FALSE(EndDocPrinter(h_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
  ASSERT_NE(Start(), 0u);
  EXPECT_EQ(Start(), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_STATE));
  // The printer goes while the document is open.
  HANDLE admin = Open(u"Office");
  ASSERT_TRUE(DeletePrinter(admin));
  EXPECT_FALSE(WritePrinter(h_, const_cast<char*>("x"), 1, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DELETED));
  ClosePrinter(admin);
}

TEST_F(Jobs, TheAnsiFormsALanguageMonitorUses) {
  DWORD job = Start(u"R\u00e9sum\u00e9");
  ASSERT_TRUE(EndDocPrinter(h_));
  char name[] = "Office";
  PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE a = nullptr;
  ASSERT_TRUE(OpenPrinterA(name, &a, &all));
  ASSERT_TRUE(SetJobA(a, job, 0, nullptr, JOB_CONTROL_PAUSE));
  DWORD need = 0;
  EXPECT_FALSE(GetJobA(a, job, 1, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(GetJobA(a, job, 1, buf.data(), need, &need));
  auto* j = reinterpret_cast<JOB_INFO_1W*>(buf.data());
  EXPECT_STREQ(reinterpret_cast<const char*>(j->pDocument), "R\xe9sum\xe9") << "code page 1252";
  EXPECT_STREQ(reinterpret_cast<const char*>(j->pPrinterName), "Office");
  EXPECT_TRUE(j->Status & JOB_STATUS_PAUSED);
  auto inside = [&](const void* p) { return p >= buf.data() + sizeof(JOB_INFO_1W) && p < buf.data() + buf.size(); };
  EXPECT_TRUE(inside(j->pDocument) && inside(j->pUserName) && inside(j->pDatatype));
  ClosePrinter(a);
}

}  // namespace
}  // namespace spooltest

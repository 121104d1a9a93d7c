#include "StatusMonitor/StatusReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shared/status/DataFile.h"
#include "shared/status/Messages.h"
#include "StatusMonitor/tests/Records.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace {

using namespace smtest;

struct Posted {
  UINT message;
  bool toDuplexWindow;
  LPARAM lParam;
  StatusRecord record;  // for WM_SM_STATUS
};

// Records what the reader posts; owns the record copies as the window would.
class RecordingPoster : public StatusPoster {
 public:
  bool duplexWindow = false;
  bool failStatusPosts = false;
  std::vector<Posted> posted;

  BOOL PostToMonitor(UINT message, WPARAM wParam, LPARAM lParam) override {
    Posted p{message, false, lParam, {}};
    if (message == WM_SM_STATUS) {
      std::unique_ptr<StatusRecord> copy(reinterpret_cast<StatusRecord*>(wParam));
      p.record = *copy;
      if (failStatusPosts) {
        copy.release();  // the reader keeps it: the sanitizer sees a leak if it does not free it
        return FALSE;
      }
    }
    posted.push_back(p);
    return TRUE;
  }
  BOOL PostToDuplexWindow(UINT message, WPARAM, LPARAM lParam) override {
    if (!duplexWindow) return FALSE;
    posted.push_back({message, true, lParam, {}});
    return TRUE;
  }
  std::vector<Posted> Statuses() const {
    std::vector<Posted> out;
    for (const Posted& p : posted)
      if (p.message == WM_SM_STATUS) out.push_back(p);
    return out;
  }
};

class StatusReaderTest : public plat::MachineTest {
 protected:
  void SetUp() override { ASSERT_TRUE(InitDataFilePath(TRUE)); }
  // Writes the records into a fresh pipe, closes the writer's end and runs the loop to its end.
  ReaderEnd Run(const Bytes& records) {
    HANDLE r = nullptr, w = nullptr;
    EXPECT_TRUE(CreatePipe(&r, &w, nullptr, 4096));
    WriteAll(w, records);
    CloseHandle(w);
    CThreadQueryStatus reader(r, &poster_);
    ReaderEnd end = reader.ReadStatusPipe();
    CloseHandle(r);
    return end;
  }
  static std::u16string Key(const char16_t* section, const char16_t* key) {
    WCHAR text[128] = {};
    GetPrivateProfileStringW(section, key, u"<absent>", text, 128, DataFilePath);
    return text;
  }
  static Bytes Start(const std::u16string& printer) {
    return PortName(u"USB001") + PrinterName(printer) + JobDoc(7, u"Report") + Device(DEV_JOB_START, 7);
  }

  RecordingPoster poster_;
};

TEST_F(StatusReaderTest, AJobPostsItsStatusThenTellsTheDuplexProgramAndEnds) {
  for (bool duplexWindow : {true, false}) {
    SCOPED_TRACE(duplexWindow);
    poster_ = RecordingPoster();
    poster_.duplexWindow = duplexWindow;
    WritePrivateProfileStringW(u"Varnex V7200", nullptr, nullptr, DataFilePath);
    // A document name longer than the reader's payload buffer is consumed all the same.
    Bytes job = PortName(u"USB001") + PrinterName(u"Varnex V7200") + JobDoc(7, std::u16string(900, u'd')) +
                Device(DEV_JOB_START, 7) + CodeAndToner(40021, 55) + Device(DEV_JOB_END, 0) + JobEnd(7);
    EXPECT_EQ(Run(job), ReaderEnd::JobEnd);

    ASSERT_EQ(poster_.posted.size(), duplexWindow ? 3u : 2u);
    const Posted& status = poster_.posted[0];
    EXPECT_EQ(status.message, WM_SM_STATUS);
    EXPECT_EQ(status.record.Status, 2);
    EXPECT_EQ(status.record.ValueCode, 1);
    EXPECT_EQ(status.lParam, 1);
    EXPECT_EQ(std::u16string(status.record.printerName), u"Varnex V7200");
    EXPECT_EQ(std::u16string(status.record.portName), u"USB001");
    if (duplexWindow) {
      EXPECT_TRUE(poster_.posted[1].toDuplexWindow);
      EXPECT_EQ(poster_.posted[1].message, WM_DUPLEX_JOBEND);
    }
    EXPECT_EQ(poster_.posted.back().message, WM_SM_EXIT);
    EXPECT_FALSE(poster_.posted.back().toDuplexWindow);
    EXPECT_EQ(Key(u"Varnex V7200", u"TonerStatusChange"), u"1");
    EXPECT_EQ(Key(u"Varnex V7200", u"TonerRemain"), u"55");
  }
}

TEST_F(StatusReaderTest, TonerValuesUpdateTheDataFileByTheTonerRule) {
  struct Case {
    const char16_t* stored;  // "TonerRemain" before, nullptr for none
    DWORD toner;
    const char16_t* change;  // "TonerStatusChange" after
    const char16_t* remain;  // "TonerRemain" after
  } cases[] = {
      {nullptr, 101, u"<absent>", u"<absent>"},  // not reported
      {u"40", 0xFFFFFFFF, u"<absent>", u"40"},
      {nullptr, 55, u"1", u"55"},
      {u"55", 55, u"0", u"55"},
      {u"55", 54, u"1", u"54"},
      {u"0", 0, u"1", u"0"},  // 0 counts as a change every time
      {nullptr, 0, u"1", u"0"},
      {u"", 100, u"1", u"100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toner);
    WritePrivateProfileStringW(u"P", nullptr, nullptr, DataFilePath);
    if (c.stored) WritePrivateProfileStringW(u"P", u"TonerRemain", c.stored, DataFilePath);
    poster_ = RecordingPoster();
    EXPECT_EQ(Run(PrinterName(u"P") + Device(DEV_TONER, c.toner) + JobEnd(1)), ReaderEnd::JobEnd);
    EXPECT_EQ(Key(u"P", u"TonerStatusChange"), c.change);
    EXPECT_EQ(Key(u"P", u"TonerRemain"), c.remain);
  }
}

TEST_F(StatusReaderTest, ASequenceOfCodesAndTonerValuesLeavesExactlyTheseKeys) {
  WriteDataKey(u"Other", u"TonerRemain", u"9");
  EXPECT_EQ(Run(Start(u"P") + CodeAndToner(10002, 55) + CodeAndToner(10002, 55) + CodeAndToner(30120, 40) +
                CodeAndToner(40021, 101) + Device(DEV_PAGE, 1) + CodeAndToner(42001, 40) + Device(DEV_JOB_END, 0) +
                JobEnd(7)),
            ReaderEnd::JobEnd);
  WCHAR section[512] = {};
  DWORD n = GetPrivateProfileSectionW(u"P", section, 512, DataFilePath);
  std::vector<std::u16string> lines;
  for (DWORD i = 0; i < n; i += static_cast<DWORD>(lines.back().size()) + 1) lines.emplace_back(section + i);
  // The reader writes only toner keys and, at 30120, the toner-low mark with the ready class; the
  // window writes the rest.
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"TonerStatusChange=0", u"TonerRemain=40", u"TonerLow=1",
                                                u"Status=128"}));
  EXPECT_EQ(Key(u"Other", u"TonerRemain"), u"9");
  std::vector<std::pair<int, LPARAM>> posted;
  for (const Posted& p : poster_.Statuses()) posted.emplace_back(p.record.Status, p.lParam);
  EXPECT_EQ(posted, (std::vector<std::pair<int, LPARAM>>{{128, 0}, {128, 0}, {128, 1}, {2, 1}, {16, 1}}));
}

TEST_F(StatusReaderTest, EveryListedDeviceCodeMapsToItsClassAndDetail) {
  struct Case {
    DWORD code;
    int status, value;
  } listed[] = {
      {10001, 128, 132}, {10002, 128, 132}, {10004, 128, 132}, {10005, 128, 132}, {30120, 128, 132},
      {40021, 2, 1},     {40600, 4, 1},     {40601, 4, 2},     {40602, 4, 3},     {41004, 8, 1},
      {42000, 16, 1},    {42001, 16, 3},    {42002, 16, 4},    {50100, 1, 0},     {50101, 1, 1},
      {50102, 1, 2},     {50104, 1, 4},     {50105, 1, 5},     {50107, 1, 7},     {50108, 1, 8},
      {50110, 1, 10},    {50111, 1, 11},    {50112, 1, 12},    {50113, 1, 13},    {50203, 1, 3},
      {50209, 1, 9},
  };
  for (const Case& c : listed) {
    StatusRecord record{};
    record.Status = 77;
    record.ValueCode = 77;
    EXPECT_NE(MapDeviceCode(c.code, &record), nullptr) << c.code;
    EXPECT_EQ(record.Status, c.status) << c.code;
    EXPECT_EQ(record.ValueCode, c.value) << c.code;
  }
  // Codes in the gaps and beside the table leave the previous pair.
  for (DWORD code : {0u, 10000u, 10003u, 10006u, 30119u, 30121u, 40022u, 40603u, 41005u, 42003u, 50103u, 50106u,
                     50109u, 50114u, 50200u, 50204u, 50208u, 50210u, 0xFFFFFFFFu}) {
    StatusRecord record{};
    record.Status = 8;
    record.ValueCode = 2;
    EXPECT_EQ(MapDeviceCode(code, &record), nullptr) << code;
    EXPECT_EQ(record.Status, 8) << code;
    EXPECT_EQ(record.ValueCode, 2) << code;
  }
}

TEST_F(StatusReaderTest, TheAlertFlagFollowsTheClassAndTheTonerLowKey) {
  struct Case {
    const char16_t* tonerLowBefore;
    DWORD code;
    int status, value;
    LPARAM alert;
  } cases[] = {
      {nullptr, 10002, 128, 132, 0}, {u"1", 10002, 128, 132, 1}, {u"0", 10001, 128, 132, 0},
      {nullptr, 30120, 128, 132, 1},  // marks the toner low before it posts
      {nullptr, 41004, 8, 1, 1},      {nullptr, 12345, 0, 0, 1},  // an unknown first code: class 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    WritePrivateProfileStringW(u"P", nullptr, nullptr, DataFilePath);
    if (c.tonerLowBefore) WritePrivateProfileStringW(u"P", u"TonerLow", c.tonerLowBefore, DataFilePath);
    poster_ = RecordingPoster();
    Run(Start(u"P") + CodeAndToner(c.code, 101) + JobEnd(7));
    auto statuses = poster_.Statuses();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].record.Status, c.status);
    EXPECT_EQ(statuses[0].record.ValueCode, c.value);
    EXPECT_EQ(statuses[0].lParam, c.alert);
    if (c.code == 30120) {
      EXPECT_EQ(Key(u"P", u"TonerLow"), u"1");
      EXPECT_EQ(Key(u"P", u"Status"), u"128");
    } else {
      EXPECT_EQ(Key(u"P", u"Status"), u"<absent>");  // the window writes it, not the reader
    }
  }
}

TEST_F(StatusReaderTest, CodesBetweenThePrintersJobEndAndJobStartAreNotHandedOn) {
  Bytes records = PortName(u"USB001") + PrinterName(u"P") +
                  CodeAndToner(42000, 101) +                           // before any job start: posted
                  Device(DEV_JOB_START, 7) + CodeAndToner(10002, 101) +  // posted
                  Device(DEV_JOB_END, 0) + CodeAndToner(40600, 101) +    // kept, not posted
                  Record(STATUS_CAT_DEVICE, DEV_JOB_START, "") +          // a start without a job id
                  CodeAndToner(99999, 101) +                             // unknown: the kept pair again
                  Record(STATUS_CAT_DEVICE, DEV_CODE, "") +               // no payload: ignored
                  CodeAndToner(40021, 101) + JobEnd(7);
  EXPECT_EQ(Run(records), ReaderEnd::JobEnd);
  auto statuses = poster_.Statuses();
  ASSERT_EQ(statuses.size(), 4u);
  int expected[][2] = {{16, 1}, {128, 132}, {4, 1}, {2, 1}};
  for (size_t i = 0; i < statuses.size(); ++i) {
    EXPECT_EQ(statuses[i].record.Status, expected[i][0]) << i;
    EXPECT_EQ(statuses[i].record.ValueCode, expected[i][1]) << i;
  }
}

TEST_F(StatusReaderTest, CodesBeforeAnyPrinterNameGoToTheSectionWithoutAName) {
  EXPECT_EQ(Run(CodeAndToner(30120, 12) + PrinterName(u"P") + CodeAndToner(10001, 101) + JobEnd(7)),
            ReaderEnd::JobEnd);
  EXPECT_EQ(Key(u"", u"TonerLow"), u"1");
  EXPECT_EQ(Key(u"", u"TonerRemain"), u"12");
  EXPECT_EQ(Key(u"P", u"TonerLow"), u"<absent>");
  auto statuses = poster_.Statuses();
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].record.printerName[0], 0);
  EXPECT_EQ(statuses[0].lParam, 1);  // the toner low key of the unnamed section
  EXPECT_EQ(statuses[1].lParam, 0);
}

TEST_F(StatusReaderTest, AStatusThatCannotBePostedIsFreedByTheReader) {
  poster_.failStatusPosts = true;
  EXPECT_EQ(Run(Start(u"P") + CodeAndToner(40021, 101) + JobEnd(7)), ReaderEnd::JobEnd);
  // Only the exit went through; the copy that did not is freed (the leak checker watches).
  ASSERT_EQ(poster_.posted.size(), 1u);
  EXPECT_EQ(poster_.posted[0].message, WM_SM_EXIT);
}

TEST_F(StatusReaderTest, MalformedOrCutRecordsEndTheReaderAndTheMonitor) {
  struct Case {
    const char* what;
    Bytes bytes;
    ReaderEnd end;
  } cases[] = {
      {"foreign tag", Record(STATUS_CAT_DEVICE, DEV_CODE, U32(40021), 0x4B4C4D5A), ReaderEnd::Malformed},
      {"huge length", HeaderOnly(STATUS_CAT_JOB, JOB_DOC_W, 0xFFFFFFFFu), ReaderEnd::Malformed},
      {"length beyond any record", HeaderOnly(STATUS_CAT_JOB, JOB_PRINTER_NAME_W, STATUS_PIPE_MAX_PAYLOAD + 1),
       ReaderEnd::Malformed},
      {"code shorter than its value", Record(STATUS_CAT_DEVICE, DEV_CODE, "\x35\x9c"), ReaderEnd::Malformed},
      {"job end shorter than its id", Record(STATUS_CAT_JOB, JOB_END, "\x07\0\0", 0x534D4C5Au),
       ReaderEnd::Malformed},
      {"toner of one byte", Record(STATUS_CAT_DEVICE, DEV_TONER, "7"), ReaderEnd::Malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    poster_ = RecordingPoster();
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 4096));
    // The writer stays open: the reader must stop at the bad header, not wait for more.
    WriteAll(w, PrinterName(u"P") + c.bytes + CodeAndToner(40021, 55));
    CThreadQueryStatus reader(r, &poster_);
    EXPECT_EQ(reader.ReadStatusPipe(), c.end);
    ASSERT_EQ(poster_.posted.size(), 1u);
    EXPECT_EQ(poster_.posted[0].message, WM_SM_EXIT);
    EXPECT_EQ(Key(u"P", u"TonerRemain"), u"<absent>");
    CloseHandle(w);
    CloseHandle(r);
  }
}

TEST_F(StatusReaderTest, APipeThatEndsMidRecordOrWithoutJobEndEndsTheMonitor) {
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"no job end", Start(u"P") + CodeAndToner(40021, 55)},
      {"cut header", Start(u"P") + Device(DEV_CODE, 40021).substr(0, 10)},
      {"cut payload", Start(u"P") + HeaderOnly(STATUS_CAT_JOB, JOB_DOC_W, 40) + "abc"},
      {"nothing at all", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    poster_ = RecordingPoster();
    poster_.duplexWindow = true;
    EXPECT_EQ(Run(c.bytes), ReaderEnd::PipeEnded);
    ASSERT_FALSE(poster_.posted.empty());
    EXPECT_EQ(poster_.posted.back().message, WM_SM_EXIT);
    for (const Posted& p : poster_.posted) EXPECT_FALSE(p.toDuplexWindow);  // the job did not end
  }
}

TEST_F(StatusReaderTest, WithoutAPipeNothingIsReadAndTheMonitorStays) {
  CThreadQueryStatus reader(nullptr, &poster_);
  EXPECT_EQ(reader.ReadStatusPipe(), ReaderEnd::NoPipe);
  EXPECT_TRUE(poster_.posted.empty());
}

TEST_F(StatusReaderTest, NamesAreCutAtTheirFieldsAndAtTheirRecords) {
  struct Case {
    const char* what;
    Bytes printerPayload;
    std::u16string printer;
    Bytes portPayload;
    std::u16string port;
  } cases[] = {
      {"long names", Wide(std::u16string(300, u'p')), std::u16string(256, u'p'), Wide(std::u16string(100, u'o')),
       std::u16string(63, u'o')},
      {"no terminators", Wide(u"Varnex", false), u"Varnex", Wide(u"USB1", false), u"USB1"},
      {"odd lengths", Wide(u"Varnex", false) + "V", u"Varnex", "U", u""},
      {"longest record without a terminator", Bytes(STATUS_PIPE_MAX_PAYLOAD, 'A'), std::u16string(256, u'\x4141'),
       Bytes(), u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    poster_ = RecordingPoster();
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 4096));
    Bytes records = Record(STATUS_CAT_JOB, JOB_PORT_NAME_W, c.portPayload) +
                    Record(STATUS_CAT_JOB, JOB_PRINTER_NAME_W, c.printerPayload) + CodeAndToner(41004, 101) +
                    JobEnd(7);
    // More than the pipe holds: the writer runs beside the reader.
    std::thread writer([&] {
      WriteAll(w, records);
      CloseHandle(w);
    });
    CThreadQueryStatus reader(r, &poster_);
    EXPECT_EQ(reader.ReadStatusPipe(), ReaderEnd::JobEnd);
    writer.join();
    CloseHandle(r);
    auto statuses = poster_.Statuses();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(std::u16string(statuses[0].record.printerName), c.printer);
    EXPECT_EQ(std::u16string(statuses[0].record.portName), c.port);
    EXPECT_EQ(statuses[0].record.Status, 8);  // the stream stayed in step
    WCHAR current[260] = {};
    reader.CopyCurrentPrinterName(current, 260);
    EXPECT_EQ(std::u16string(current), c.printer);
  }
}

TEST_F(StatusReaderTest, TwoJobsAtOnceKeepTheirOwnPrintersSections) {
  struct Job {
    std::u16string printer;
    DWORD toner;
    HANDLE r, w;
    RecordingPoster poster;
  } jobs[2] = {{u"Varnex V7100", 20, nullptr, nullptr, {}}, {u"Varnex V7300 NW", 80, nullptr, nullptr, {}}};
  std::vector<std::thread> threads;
  for (Job& job : jobs) {
    ASSERT_TRUE(CreatePipe(&job.r, &job.w, nullptr, 4096));
    threads.emplace_back([&job] {
      CThreadQueryStatus reader(job.r, &job.poster);
      reader.ReadStatusPipe();
    });
  }
  // Interleaved: each job's toner changes forty times; the last value must stand in each section.
  for (int i = 0; i < 40; ++i)
    for (Job& job : jobs) {
      if (i == 0) WriteAll(job.w, Start(job.printer));
      WriteAll(job.w, CodeAndToner(10002, i == 39 ? job.toner : static_cast<DWORD>(i)));
    }
  for (Job& job : jobs) {
    WriteAll(job.w, JobEnd(7));
    CloseHandle(job.w);
  }
  for (std::thread& t : threads) t.join();
  for (Job& job : jobs) {
    CloseHandle(job.r);
    EXPECT_EQ(job.poster.Statuses().size(), 40u);
    EXPECT_EQ(Key(job.printer.c_str(), u"TonerRemain"), plat::FromUtf8(std::to_string(job.toner)));
    EXPECT_EQ(Key(job.printer.c_str(), u"TonerStatusChange"), u"1");
  }
}

}  // namespace

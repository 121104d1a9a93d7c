#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lm/tests/lm_fixture.h"

namespace {

using lmtest::Dev;
using lmtest::FakePort;
using lmtest::FakeSpooler;
using lmtest::Port;
using lmtest::Record;

// A port on job 57 with the product's status object, and a spooler that records.
class Parser : public plat::MachineTest {
 protected:
  Parser() : port(&below) {
    spooler.Install();
    lmtest::ConfigureProduct();
    port.get()->zlms.jobId = 57;
    EXPECT_TRUE(lmPortCreate(port.get()));
    status = lmPortStatus(port.get());
  }
  ~Parser() override { lmPortDestroy(port.get()); }

  int Parse(const std::string& reply) {
    std::vector<char> text(reply.begin(), reply.end());
    text.push_back(0);
    return zlmpParseStatus(status, text.data());
  }
  bool EndOfJobSignalled() { return WaitForSingleObject(status->hEoj, 0) == WAIT_OBJECT_0; }

  FakeSpooler spooler;
  FakePort below;
  Port port;
  ZlmpStatus* status = nullptr;
};

TEST_F(Parser, RepliesBecomeRecordsAndPrinterData) {
  struct Case {
    const char* name;
    std::string reply;
    std::vector<Record> records;
    std::map<std::string, DWORD> data;
    bool ended;  // the printer-ended-job flag and hEoj
  } cases[] = {
      {"job start", "@PJL USTATUS JOB\r\nSTART\r\nNAME=\"57\"\r\n", {Dev(DEV_JOB_START, 57)}, {}, false},
      {"job start, LF only", "@PJL USTATUS JOB\nSTART\nNAME=\"57\"\n", {Dev(DEV_JOB_START, 57)}, {}, false},
      {"job start without a name", "@PJL USTATUS JOB\r\nSTART\r\n", {Dev(DEV_JOB_START, std::nullopt)}, {}, false},
      {"job end of this job", "@PJL USTATUS JOB\r\nEND\r\nNAME=\"57\"\r\nPAGES=2\r\n", {Dev(DEV_JOB_END, 57)}, {},
       true},
      {"job end, LF only", "@PJL USTATUS JOB\nEND\nNAME=\"57\"\nPAGES=2\n", {Dev(DEV_JOB_END, 57)}, {}, true},
      {"job end of another job", "@PJL USTATUS JOB\r\nEND\r\nNAME=\"12\"\r\n", {Dev(DEV_JOB_END, 12)}, {}, false},
      {"page", "@PJL USTATUS PAGE\r\n3\r\n", {Dev(DEV_PAGE, 3)}, {}, false},
      {"page, LF only", "@PJL USTATUS PAGE\n4\n", {Dev(DEV_PAGE, 4)}, {}, false},
      {"device code and toner", "@PJL USTATUS DEVICE\r\nCODE=10001\r\nTONER=40\r\n",
       {Dev(DEV_CODE, 10001), Dev(DEV_TONER, 40)}, {}, false},
      {"device code without toner", "@PJL USTATUS DEVICE\r\nCODE=41004\r\n",
       {Dev(DEV_CODE, 41004), Dev(DEV_TONER, 101)}, {}, false},
      {"info status", "@PJL INFO STATUS\r\nCODE=40021\r\nDISPLAY=\"COVER OPEN\"\r\nONLINE=FALSE\r\n",
       {Dev(DEV_CODE, 40021), Dev(DEV_TONER, 101)}, {}, false},
      {"page count alone", "@PJL INFO PAGECOUNT\r\n102\r\n", {}, {{"PageCount", 102}}, false},
      {"page count named", "@PJL INFO PAGECOUNT\r\nPAGECOUNT=7\r\n", {}, {{"PageCount", 7}}, false},
      {"page count named with blanks", "@PJL INFO PAGECOUNT\nPAGECOUNT = 8\n", {}, {{"PageCount", 8}}, false},
      {"memory", "@PJL INFO MEMORY\r\nTOTAL=67108864\r\nLARGEST=60000000\r\n", {}, {{"Memory", 67108864}}, false},
      {"echo of another text", "@PJL ECHO HELLO\r\n", {}, {}, false},
      {"timed report", "@PJL USTATUS TIMED\r\nCODE=10001\r\nTONER=80\r\n", {}, {}, false},
      {"page without a number", "@PJL USTATUS PAGE\r\nabc\r\n", {}, {}, false},
      {"code beyond 32 bits", "@PJL USTATUS DEVICE\r\nCODE=99999999999\r\n", {}, {}, false},
      {"page count that is a sign", "@PJL INFO PAGECOUNT\r\n-\r\n", {}, {}, false},
      {"empty", "", {}, {}, false},
      {"noise", "\x01\x02garbage!!", {}, {}, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Port p(&below);
    p.get()->zlms.jobId = 57;
    status->context = p.get();
    ResetEvent(status->hEoj);
    spooler.data.clear();
    EXPECT_EQ(Parse(t.reply), 0);
    EXPECT_EQ(p.Records(), t.records);
    EXPECT_EQ(spooler.data, t.data);
    EXPECT_EQ(p.get()->zlms.printerEndedJob != 0, t.ended);
    EXPECT_EQ(EndOfJobSignalled(), t.ended);
  }
  status->context = port.get();
}

TEST_F(Parser, AJobEndThatNamesNoJobEndsTheWaitAndClearsTheStatusOnly) {
  EXPECT_EQ(Parse("@PJL USTATUS JOB\r\nEND\r\nRESULT=OK\r\n"), 0);
  EXPECT_TRUE(EndOfJobSignalled());
  EXPECT_EQ(port.get()->zlms.printerEndedJob, 0);
  EXPECT_EQ(port.Records(), std::vector<Record>{Dev(DEV_JOB_END, 0)});
  ResetEvent(status->hEoj);
  // A failed result naming no job is no end of this job.
  EXPECT_EQ(Parse("@PJL USTATUS JOB\r\nEND\r\nRESULT=ERROR\r\n"), 0);
  EXPECT_FALSE(EndOfJobSignalled());
}

TEST_F(Parser, CancelledRepliesDeleteOnlyTheJobTheyName) {
  struct Case {
    const char* name;
    std::string reply;
    std::map<DWORD, DWORD> deleting;
    std::vector<std::pair<DWORD, DWORD>> commands;
    bool resourceCancelled;
    LONG pages;
  } cases[] = {
      {"resource cancel of this job", "@PJL USTATUS JOB\r\nCANCELLED\r\nNAME=\"57\"\r\nRESULT=RESOURCE_CANCELED\r\nPAGES=3\r\n",
       {}, {}, true, 3},
      {"resource cancel, bare name, LF", "@PJL USTATUS JOB\nCANCELLED\nNAME=57\nRESULT=RESOURCE_CANCELED\nPAGES=1\n",
       {}, {}, true, 1},
      {"resource cancel of another job", "@PJL USTATUS JOB\r\nCANCELLED\r\nNAME=\"12\"\r\nRESULT=RESOURCE_CANCELED\r\nPAGES=3\r\n",
       {}, {}, false, 0},
      {"cancel of this job", "@PJL USTATUS JOB\r\nCANCELLED\r\nNAME=\"57\"\r\nRESULT=JOB_CANCELED\r\n",
       {}, {{57, JOB_CONTROL_DELETE}}, false, 0},
      {"cancel of another job", "@PJL USTATUS JOB\r\nCANCELLED\r\nNAME=\"56\"\r\nRESULT=JOB_CANCELED\r\n",
       {}, {{56, JOB_CONTROL_DELETE}}, false, 0},
      {"cancel naming no job", "@PJL USTATUS JOB\r\nCANCELLED\r\n", {}, {{57, JOB_CONTROL_DELETE}}, false, 0},
      {"cancel of a job being deleted", "@PJL USTATUS JOB\r\nCANCELLED\r\nNAME=\"57\"\r\n",
       {{57, JOB_STATUS_DELETING}}, {}, false, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    spooler.commands.clear();
    spooler.jobStatus = t.deleting;
    port.get()->zlms.resourceCancelled = 0;
    port.get()->zlms.pagesPrinted = 0;
    EXPECT_EQ(Parse(t.reply), 0);
    EXPECT_EQ(spooler.Commands(), t.commands);
    EXPECT_EQ(port.get()->zlms.resourceCancelled != 0, t.resourceCancelled);
    EXPECT_EQ(port.get()->zlms.pagesPrinted, t.pages);
  }
  EXPECT_TRUE(port.Records().empty());
}

TEST_F(Parser, ThePendingSyncMarkerStopsTheReader) {
  struct Case {
    const char* marker;
    std::string reply;
    int result;
  } cases[] = {
      {"@PJL ECHO SYNC1A2B\r\n", "@PJL ECHO SYNC1A2B\r\n", 1},
      {"@PJL ECHO SYNC1A2B\r\n", "@PJL ECHO SYNC1A2B\n", 1},
      {"@PJL ECHO SYNC1A2B\r\n", "@PJL ECHO SYNC1A2B3\r\n", 0},
      {"@PJL ECHO SYNC1A2B\r\n", "@PJL ECHO SYNC1A2\r\n", 0},
      {nullptr, "@PJL ECHO SYNC1A2B\r\n", 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.reply);
    status->syncMarker = t.marker;
    EXPECT_EQ(Parse(t.reply), t.result);
  }
  status->syncMarker = nullptr;
}

// A printer whose replies arrive in the pieces given, one piece per read.
struct Pieces {
  std::vector<std::string> pieces;
  size_t next = 0;
  static Pieces*& Current() {
    static Pieces* p = nullptr;
    return p;
  }
  static BOOL Read(ZlmPortContext*, BYTE* buffer, DWORD size, DWORD* read) {
    Pieces* p = Current();
    *read = 0;
    if (p->next == p->pieces.size()) {
      SetLastError(ERROR_BROKEN_PIPE);  // the port is gone
      return FALSE;
    }
    std::string& s = p->pieces[p->next];
    DWORD n = static_cast<DWORD>(s.size() < size ? s.size() : size);
    std::memcpy(buffer, s.data(), n);
    s.erase(0, n);
    if (s.empty()) ++p->next;
    *read = n;
    return TRUE;
  }
};

// What the reader loop hands the parser, reading the pieces until the port fails.
std::vector<std::string> Replies(ZlmpStatus* status, ZlmPortContext* context, std::vector<std::string> pieces) {
  static std::vector<std::string>* out;
  std::vector<std::string> replies;
  out = &replies;
  Pieces source{std::move(pieces)};
  Pieces::Current() = &source;
  status->fill = 0;
  status->skipping = FALSE;
  int reads = 0;
  while (zlmpReadLoop(status, Pieces::Read, context, 1, 1)) {
    BOOL stop = FALSE;
    while (zlmpSplitReply(status, [](ZlmpStatus*, char* reply) { out->push_back(reply); return 0; }, &stop)) {
    }
    zlmpDropOverlong(status);
    EXPECT_LT(++reads, 100) << "the reader makes no progress";
    if (reads >= 100) break;
  }
  return replies;
}

TEST_F(Parser, TheReaderCutsRepliesAtFormFeedsWhateverTheReadsAre) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> replies;
  } cases[] = {
      {"two in one read", {"A\r\n\fB\r\n\f"}, {"A\r\n", "B\r\n"}},
      {"one over two reads", {"@PJL USTATUS", " PAGE\r\n2\r\n\f"}, {"@PJL USTATUS PAGE\r\n2\r\n"}},
      {"a NUL byte", {std::string("A\0B\f", 4)}, {"A!B"}},
      {"nothing whole", {"partial"}, {}},
      {"longer than the buffer", {std::string(5000, 'x'), "yyy\fnext\f"}, {"next"}},
      {"exactly the buffer's room", {std::string(4095, 'x'), "\fafter\f"}, {"after"}},
      {"one byte short of it", {std::string(4094, 'x') + "\f", "after\f"}, {std::string(4094, 'x'), "after"}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(Replies(status, port.get(), t.pieces), t.replies);
  }
}

TEST_F(Parser, ASilentPrinterEndsTheReadAfterTheTimeOut) {
  // An empty piece reads 0 bytes for ever: with a time-out the loop gives up, without it it polls.
  ASSERT_TRUE(plat::SetClockSpeed(1000));
  Pieces source{{}};
  Pieces::Current() = &source;
  ZlmpReadFunction silent = [](ZlmPortContext*, BYTE*, DWORD, DWORD* read) -> BOOL {
    *read = 0;
    return TRUE;
  };
  EXPECT_FALSE(zlmpReadLoop(status, silent, port.get(), 2, 50));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  plat::SetClockSpeed(1);
}

TEST(PjlMatch, ScanAndContainTable) {
  struct Case {
    const char* text;
    const char* pattern;
    int numbers;
    DWORD first, second;
  } cases[] = {
      {"PAGES=12\r\n", "PAGES=%lu\n", 1, 12, 0},
      {"PAGES= 12", "PAGES=%lu", 1, 12, 0},
      {"PAGES=x", "PAGES=%lu", 0, 0, 0},
      {"CODE=1\r\nTONER=2", "CODE=%u\r\nTONER=%u", 2, 1, 2},
      {"CODE=1\r\nTONNER=2", "CODE=%u\r\nTONER=%u", 1, 1, 0},
      {"N=-5", "N=%d", 1, static_cast<DWORD>(-5), 0},
      {"N=-5", "N=%u", 0, 0, 0},
      {"N=4294967295", "N=%u", 1, 4294967295u, 0},
      {"N=4294967296", "N=%u", 0, 0, 0},
      {"N=2147483648", "N=%d", 0, 0, 0},
      {"ab", "a b", 0, 0, 0},
      {"", "%u", 0, 0, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(std::string(t.text) + " ~ " + t.pattern);
    DWORD v[2] = {0, 0};
    EXPECT_EQ(zlmpScan(t.text, t.pattern, v, 2), t.numbers);
    EXPECT_EQ(v[0], t.first);
    EXPECT_EQ(v[1], t.second);
  }
  EXPECT_TRUE(zlmpContains("x USTATUS JOB\r\nEND", "USTATUS JOB\r\nEND"));
  EXPECT_TRUE(zlmpContains("x USTATUS JOB\nEND", "USTATUS JOB\r\nEND"));
  EXPECT_FALSE(zlmpContains("x USTATUS JOB\rEND", "USTATUS JOB\r\nEND"));
  EXPECT_FALSE(zlmpContains("USTATUS JOB\r\n", "USTATUS JOB\r\nEND"));
}

}  // namespace

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tools/printersim/job.h"
#include "tools/printersim/printer.h"
#include "tools/printersim/tests/builder.h"

namespace printersim {
namespace {

using testing::Bytes;
using testing::OnePageStream;
using testing::TestPage;
using testing::StreamBuilder;

const std::string UEL = "\x1b%-12345X";

// What the language monitor sends before the data, with status on or off.
std::string Header(bool on, int job) {
  const char* v = on ? "ON" : "OFF";
  return UEL + "@PJL INFO STATUS\n@PJL USTATUS JOB = " + v + "\n@PJL USTATUS PAGE = " + v +
         "\n@PJL USTATUS DEVICE = " + v + "\n@PJL USTATUS TIMED = " + (on ? "30" : "0") +
         "\n@PJL JOB NAME = \"" + std::to_string(job) + "\" START = 1\n" + UEL;
}
const std::string kPageCount = UEL + "@PJL INFO PAGECOUNT\n" + UEL;
const std::string kStatusOff = UEL + "@PJL USTATUSOFF\n@PJL ECHO SYNC1A2B\r\n" + UEL;

struct Played {
  JobRecord record;
  std::string replies;  // all bytes sent back, in order
  std::vector<std::string> parts;  // replies after each part was fed
};

// Feeds the parts one after another, collecting what the printer answers to each.
Played Play(const std::vector<std::string>& parts, PrinterConfig config = {}) {
  Played r;
  PrinterState printer(config);
  Session session(printer, r.record);
  JobReader reader(&session);
  for (const std::string& part : parts) {
    reader.feed(reinterpret_cast<const uint8_t*>(part.data()), part.size());
    session.onBytes(reader.received());
    r.parts.push_back(session.output());
    r.replies += session.output();
    session.output().clear();
  }
  reader.finish();
  r.record.faults.insert(r.record.faults.end(), reader.faults().begin(), reader.faults().end());
  return r;
}

std::string Stream(int pages, uint32_t copies = 1) {
  StreamBuilder b;
  b.jobHeader();
  TestPage p;
  p.copies = copies;
  for (int i = 0; i < pages; ++i) b.page(p);
  b.endDoc();
  return testing::Text(b.bytes);
}

TEST(Session, ConversationOfOneJobInOrder) {
  Played r = Play({Header(true, 57), Stream(2) + UEL, kPageCount, kStatusOff}, [] {
    PrinterConfig c;
    c.pageCount = 100;
    c.toner = 80;
    return c;
  }());
  ASSERT_TRUE(r.record.ok()) << r.record.faults[0].reason;
  EXPECT_EQ(r.parts[0],
            "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f"
            "@PJL USTATUS JOB\r\nSTART\r\nNAME=\"57\"\r\n\f"
            "@PJL USTATUS DEVICE\r\nCODE=10001\r\nTONER=80\r\n\f");
  EXPECT_EQ(r.parts[1], "@PJL USTATUS PAGE\r\n1\r\n\f@PJL USTATUS PAGE\r\n2\r\n\f");
  EXPECT_EQ(r.parts[2],
            "@PJL INFO PAGECOUNT\r\n102\r\n\f"
            "@PJL USTATUS JOB\r\nEND\r\nNAME=\"57\"\r\nPAGES=2\r\n\f");
  EXPECT_EQ(r.parts[3], "@PJL ECHO SYNC1A2B\r\n\f");
  EXPECT_EQ(r.record.name, "57");
  ASSERT_EQ(r.record.pjl.size(), 9u);
  EXPECT_EQ(r.record.pjl[5].second, "@PJL JOB NAME = \"57\" START = 1");
  EXPECT_EQ(r.record.pjl[8].second, "@PJL ECHO SYNC1A2B");
  EXPECT_EQ(r.record.uels.size(), 7u);
}

TEST(Session, StatusOffHeaderAndUstatusOffSilenceUnsolicitedReplies) {
  Played off = Play({Header(false, 9), Stream(1) + UEL, kPageCount});
  EXPECT_EQ(off.replies,
            "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f"
            "@PJL INFO PAGECOUNT\r\n1\r\n\f");

  PrinterConfig c;
  ASSERT_TRUE([&] {
    std::string e;
    return c.scenario.addLine("byte 1 paper-out", e);
  }());
  // USTATUSOFF arrives before the scenario's change: only the echo answers.
  Played r = Play({UEL + "@PJL USTATUS DEVICE = ON\n@PJL USTATUSOFF\n@PJL ECHO X\n"}, c);
  EXPECT_EQ(r.replies, "@PJL ECHO X\r\n\f");
}

TEST(Session, ScenarioCodesAndTonerAppearInTheReplies) {
  PrinterConfig c;
  std::string e;
  for (const char* line : {"page 1 paper-out", "page 2 toner 40", "end code 10001"})
    ASSERT_TRUE(c.scenario.addLine(line, e)) << e;
  Played r = Play({Header(true, 3), Stream(2) + UEL}, c);
  EXPECT_EQ(r.parts[1],
            "@PJL USTATUS PAGE\r\n1\r\n\f"
            "@PJL USTATUS DEVICE\r\nCODE=41004\r\nTONER=100\r\n\f"
            "@PJL USTATUS PAGE\r\n2\r\n\f"
            "@PJL USTATUS DEVICE\r\nCODE=41004\r\nTONER=40\r\n\f"
            "@PJL USTATUS DEVICE\r\nCODE=10001\r\nTONER=40\r\n\f");
}

TEST(Session, JobEndsOnlyAfterThePageCountQuery) {
  struct Case {
    const char* line;  // scenario
    const char* endText;
  };
  const Case cases[] = {
      {nullptr, "END\r\nNAME=\"5\"\r\nPAGES=3\r\n"},
      {"start never-end", nullptr},
      {"page 1 cancel-resource", "END\r\nNAME=\"5\"\r\nPAGES=1\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line ? k.line : "plain");
    PrinterConfig c;
    std::string e;
    if (k.line) {
      ASSERT_TRUE(c.scenario.addLine(k.line, e));
    }
    Played r = Play({Header(true, 5), Stream(3) + UEL, kPageCount}, c);
    EXPECT_EQ(r.parts[1].find("USTATUS JOB\r\nEND"), std::string::npos);
    bool ended = r.parts[2].find("@PJL USTATUS JOB\r\nEND") != std::string::npos;
    EXPECT_EQ(ended, k.endText != nullptr);
    if (k.endText) {
      EXPECT_NE(r.parts[2].find(k.endText), std::string::npos) << r.parts[2];
    }
  }
  PrinterConfig c;
  std::string e;
  ASSERT_TRUE(c.scenario.addLine("page 1 cancel-resource", e));
  Played r = Play({Header(true, 5), Stream(3) + UEL}, c);
  EXPECT_NE(r.parts[1].find("@PJL USTATUS JOB\r\nCANCELLED\r\nNAME=\"5\"\r\nRESULT=RESOURCE_CANCELED\r\nPAGES=1\r\n\f"),
            std::string::npos);
  EXPECT_TRUE(r.record.cancelled);
}

TEST(Session, RestartedJobSkipsThePagesBeforeStart) {
  std::string header = Header(true, 8);
  header.replace(header.find("START = 1"), 9, "START = 3");
  Played r = Play({header, Stream(4) + UEL, kPageCount});
  EXPECT_EQ(r.parts[1], "@PJL USTATUS PAGE\r\n1\r\n\f@PJL USTATUS PAGE\r\n2\r\n\f");
  EXPECT_NE(r.parts[2].find("PAGES=2\r\n"), std::string::npos);
  EXPECT_EQ(r.record.pagePrinted, (std::vector<bool>{false, false, true, true}));
}

TEST(Session, SilentPrinterSendsNothing) {
  PrinterConfig c;
  std::string e;
  ASSERT_TRUE(c.scenario.addLine("start silent", e));
  Played r = Play({Header(true, 1), Stream(1) + UEL, kPageCount, kStatusOff}, c);
  // Only the INFO STATUS before the job line got out.
  EXPECT_EQ(r.replies, "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f");
}

TEST(Session, PageCountFormsAndCopies) {
  PrinterConfig c;
  c.pageCountWithName = true;
  Played r = Play({Header(true, 1), Stream(1, 3) + UEL, kPageCount}, c);
  EXPECT_NE(r.parts[2].find("@PJL INFO PAGECOUNT\r\nPAGECOUNT=3\r\n\f"), std::string::npos);
  EXPECT_EQ(r.record.pagesPrinted, 3u);
  EXPECT_NE(r.parts[1].find("@PJL USTATUS PAGE\r\n3\r\n\f"), std::string::npos);
}

TEST(Session, SleepTimeExchangeOverAcl) {
  const std::string enter = UEL + "@PJL ENTER LANGUAGE=ACL\r\n";
  const std::string get = std::string("\x00\xAC\xFF\x83\x00\x00", 6) + std::string(10, 0);
  const std::string set = std::string("\x00\xAC\xFF\x82\x00\x0F", 6) + std::string(10, 0);
  PrinterConfig c;
  c.sleepTime = 5;
  Played r = Play({enter + get + UEL, enter + set + UEL, enter + get + UEL}, c);
  ASSERT_TRUE(r.record.ok());
  EXPECT_EQ(r.parts[0], std::string("\x00\xAC\xFF\x83\x00\x01\x00\x05", 8) + std::string(8, '\0'));
  EXPECT_EQ(r.parts[1], std::string("\x00\xAC\xFF\x82\x00\x01\x00\x0F", 8) + std::string(8, '\0'));
  EXPECT_EQ(r.parts[2], std::string("\x00\xAC\xFF\x83\x00\x01\x00\x0F", 8) + std::string(8, '\0'));
  ASSERT_EQ(r.record.acl.size(), 3u);

  Played bad = Play({enter + std::string("\x00\xAC\xFF\x99", 4) + std::string(12, '\0') + UEL});
  EXPECT_FALSE(bad.record.ok());
  EXPECT_EQ(bad.replies.substr(4, 2), std::string("\x00\x00", 2));  // failure status
}

TEST(JobReader, FaultsInTheJobAndWhatComesAfterThem) {
  const std::string stream = Stream(1);
  struct Case {
    const char* name;
    std::string job;
    uint64_t jobOffset;
    const char* reason;
    bool pageCountAnswered;  // the PJL after the fault is still read
  };
  const uint64_t start = Header(true, 1).size();
  StreamBuilder b;
  b.jobHeader();
  b.page({});
  const std::string cut = testing::Text(b.bytes).substr(0, b.bidAt[0] + 20);
  const Case cases[] = {
      {"chunk cut short by a UEL", Header(true, 1) + cut + UEL + "@PJL INFO PAGECOUNT\n" + UEL,
       start + b.bidAt[0], "truncated chunk", true},
      {"flush of a cancelled job", Header(true, 1) + cut + std::string(300, '\0') + UEL + "@PJL INFO PAGECOUNT\n",
       start + b.endJbig + 14, "chunk signature", true},
      {"no END_DOC before the UEL", Header(true, 1) + stream.substr(0, stream.size() - 16) + UEL + "@PJL INFO PAGECOUNT\n",
       start + stream.size() - 16, "missing END_DOC", true},
      {"data after END_DOC", Header(true, 1) + stream + "xyz" + UEL + "@PJL INFO PAGECOUNT\n",
       start + stream.size(), "data after END_DOC", true},
      {"unsupported language", UEL + "@PJL ENTER LANGUAGE=PCL\r\nE..." + UEL + "@PJL INFO PAGECOUNT\n",
       9, "unsupported printer language", true},
      {"PJL line too long", UEL + "@PJL COMMENT " + std::string(5000, 'a') + "\n" + UEL + "@PJL INFO PAGECOUNT\n",
       9, "longer than", true},
      {"job ends inside a chunk", Header(true, 1) + cut, start + b.bidAt[0], "truncated chunk", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t step : {c.job.size(), size_t(1), size_t(500)}) {
      std::vector<std::string> parts;
      for (size_t at = 0; at < c.job.size(); at += step) parts.push_back(c.job.substr(at, step));
      Played r = Play(parts);
      ASSERT_FALSE(r.record.faults.empty());
      EXPECT_EQ(r.record.faults[0].jobOffset, c.jobOffset) << r.record.faults[0].reason;
      EXPECT_NE(r.record.faults[0].reason.find(c.reason), std::string::npos) << r.record.faults[0].reason;
      EXPECT_EQ(r.replies.find("@PJL INFO PAGECOUNT\r\n") != std::string::npos, c.pageCountAnswered);
      if (r.record.faults[0].inStream) {
        EXPECT_EQ(r.record.faults[0].streamOffset, c.jobOffset - start);
      }
    }
  }
}

TEST(Scenario, Lines) {
  struct Case {
    const char* line;
    bool ok;
    Trigger trigger;
    uint64_t at;
    Action action;
    uint32_t value;
    uint32_t job;
  };
  const Case cases[] = {
      {"page 2 paper-out", true, Trigger::Page, 2, Action::Code, 41004, 0},
      {"job 3 byte 5000 stall 250", true, Trigger::Byte, 5000, Action::Stall, 250, 3},
      {"step 1 code 40021  # cover", true, Trigger::Step, 1, Action::Code, 40021, 0},
      {"start toner 12", true, Trigger::Start, 0, Action::Toner, 12, 0},
      {"end cancel", true, Trigger::End, 0, Action::Cancel, 0, 0},
      {"start toner 101", false, {}, 0, {}, 0, 0},
      {"page paper-out", false, {}, 0, {}, 0, 0},
      {"sometime ready", false, {}, 0, {}, 0, 0},
      {"start explode", false, {}, 0, {}, 0, 0},
      {"job 0 start ready", false, {}, 0, {}, 0, 0},
      {"start ready now", false, {}, 0, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Scenario s;
    std::string error;
    EXPECT_EQ(s.addLine(c.line, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].trigger, c.trigger);
    EXPECT_EQ(s.events[0].at, c.at);
    EXPECT_EQ(s.events[0].action, c.action);
    EXPECT_EQ(s.events[0].value, c.value);
    EXPECT_EQ(s.events[0].job, c.job);
  }
}

TEST(Scenario, FileOfLines) {
  const auto dir = std::filesystem::temp_directory_path() / ("printersim-scenario-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream(dir / "good.txt") << "# paper runs out on the second page\r\npage 2 paper-out\r\n\r\nstep 1 ready\n";
    std::ofstream(dir / "bad.txt") << "page 2 paper-out\npage two jam\n";
  }
  Scenario good, bad;
  std::string error;
  EXPECT_TRUE(good.addFile((dir / "good.txt").string(), error)) << error;
  ASSERT_EQ(good.events.size(), 2u);
  EXPECT_EQ(good.events[1].value, 10001u);
  EXPECT_FALSE(bad.addFile((dir / "bad.txt").string(), error));
  EXPECT_NE(error.find("page two jam"), std::string::npos) << error;
  EXPECT_FALSE(bad.addFile((dir / "missing.txt").string(), error));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace printersim

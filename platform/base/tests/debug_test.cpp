#include "plat/debug.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "plat/testing.h"
#include "win/base.h"

namespace {

std::vector<std::string> LogLines() {
  std::ifstream in(plat::DebugLogPath());
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class DebugOutput : public plat::MachineTest {};

TEST_F(DebugOutput, CaptureSeesTextsAsWrittenAndLogGetsOneLineEach) {
  plat::DebugCapture capture;
  SetLastError(1234);
  OutputDebugStringW(u"=== AddPrinterDriver error : 5  ===");
  OutputDebugStringA("Registry_GetHL fail, level:2, error code is 5\n");
  OutputDebugStringA("caf\xe9");  // 1252 text
  OutputDebugStringW(u"two\r\nlines");
  OutputDebugStringW(nullptr);
  EXPECT_EQ(GetLastError(), 1234u);
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"=== AddPrinterDriver error : 5  ===",
                                                       "Registry_GetHL fail, level:2, error code is 5\n",
                                                       "caf\u00e9", "two\r\nlines"}));
  EXPECT_TRUE(capture.Contains("level:2"));
  EXPECT_FALSE(capture.Contains("level:3"));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"=== AddPrinterDriver error : 5  ===",
                                                  "Registry_GetHL fail, level:2, error code is 5", "caf\u00e9",
                                                  "two  lines"}));
}

TEST_F(DebugOutput, CapturesNestAndEndWithTheirScope) {
  plat::DebugCapture outer;
  OutputDebugStringW(u"first");
  {
    plat::DebugCapture inner;
    OutputDebugStringW(u"second");
    EXPECT_EQ(inner.Lines(), std::vector<std::string>{"second"});
  }
  OutputDebugStringW(u"third");
  EXPECT_EQ(outer.Lines(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(DebugOutput, ThreadsWriteWhileCapturesComeAndGo) {
  plat::DebugCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) {
        plat::DebugCapture own;  // short-lived captures on every thread
        OutputDebugStringW((u"thread " + std::u16string(1, static_cast<char16_t>(u'0' + t))).c_str());
        EXPECT_GE(own.Lines().size(), 1u);
      }
    });
  for (std::thread& t : threads) t.join();
  std::map<std::string, int> seen;
  for (const std::string& l : capture.Lines()) ++seen[l];
  EXPECT_EQ(seen, (std::map<std::string, int>{{"thread 0", 100}, {"thread 1", 100}, {"thread 2", 100}, {"thread 3", 100}}));
  EXPECT_EQ(LogLines().size(), 400u);
}

TEST_F(DebugOutput, LinesOfSeveralProcessesNeverInterleave) {
  constexpr int kProcesses = 4, kLines = 200, kLength = 3000;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::u16string line(kLength, static_cast<char16_t>(u'a' + p));
      for (int i = 0; i < kLines; ++i) OutputDebugStringW(line.c_str());
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::map<char, int> perProcess;
  for (const std::string& l : LogLines()) {
    ASSERT_EQ(l.size(), static_cast<size_t>(kLength));
    ASSERT_EQ(l.find_first_not_of(l[0]), std::string::npos) << "a line mixes two writers";
    ++perProcess[l[0]];
  }
  EXPECT_EQ(perProcess, (std::map<char, int>{{'a', kLines}, {'b', kLines}, {'c', kLines}, {'d', kLines}}));
}

}  // namespace

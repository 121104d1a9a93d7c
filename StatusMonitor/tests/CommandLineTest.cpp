#include "StatusMonitor/CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "shared/status/DataFile.h"
#include "StatusMonitor/tests/Records.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace {

using namespace smtest;

ULONG_PTR Value(HANDLE h) { return reinterpret_cast<ULONG_PTR>(h); }

TEST(MonitorCommandLine, EachArgumentGivesTheNumberAfterItsHexPrefix) {
  struct Case {
    const char16_t* argument;
    ULONG_PTR handle;
  } cases[] = {
      {u"input=0x1a4", 0x1a4},        {u"output=0x1b0", 0x1b0},   {u"input=0x1A4", 0x1a4},
      {u"input=420", 0},              // read from its second character: "nput=420"
      {u"a420", 0x420},               {u"input=0x", 0},           {u"", 0},
      {u"input=0xfg", 0xf},           {u"input=0xzz", 0},         {u"=0x7fffffff", 0x7fffffff},
      {u"x=0x123456789", 0x7fffffff},  // a 32-bit number, clamped as wcstol does
      {u"key=0x10 0x20", 0x10},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(HandleFromArgument(c.argument)), c.handle) << plat::ToUtf8(c.argument);
}

TEST(MonitorCommandLine, TheWholeLineGivesBothHandles) {
  struct Case {
    const char16_t* line;
    BOOL result;
    ULONG_PTR input, output;
  } cases[] = {
      {u"\"C:\\Windows\\System32\\vx7200sm.exe\" input=0x1a4 output=0x1b0", TRUE, 0x1a4, 0x1b0},
      {u"C:\\Windows\\System32\\vx7200sm.exe input=0x8 output=0xc", TRUE, 0x8, 0xc},
      {u"\"C:\\Program Files\\x\\vx7200sm.exe\" output=0x1b0 input=0x1a4", TRUE, 0x1b0, 0x1a4},  // by place
      {u"\"C:\\Windows\\System32\\vx7200sm.exe\" input=0x1a4", TRUE, 0x1a4, 0},
      {u"\"C:\\Windows\\System32\\vx7200sm.exe\" input=420 output=0x1b0", TRUE, 0, 0x1b0},
      {u"\"C:\\Windows\\System32\\vx7200sm.exe\"", FALSE, 0, 0},
      {u"\"C:\\Windows\\System32\\vx7200sm.exe\"   \t", FALSE, 0, 0},
      {u"", FALSE, 0, 0},
  };
  for (const Case& c : cases) {
    HANDLE in = reinterpret_cast<HANDLE>(1), out = reinterpret_cast<HANDLE>(1);
    EXPECT_EQ(ParseMonitorCommandLine(c.line, &in, &out), c.result) << plat::ToUtf8(c.line);
    EXPECT_EQ(Value(in), c.input) << plat::ToUtf8(c.line);
    EXPECT_EQ(Value(out), c.output) << plat::ToUtf8(c.line);
  }
}

// Plays the language monitor: starts the test monitor with its pipe ends inherited, as vx7200lm
// starts vx7200sm.exe, and reads back what the monitor's reader posted.
class MonitorProcess : public plat::MachineTest {
 protected:
  struct Started {
    HANDLE statusWrite = nullptr;  // ours: the records go here
    HANDLE requestRead = nullptr;  // ours: the child's reports come here
    PROCESS_INFORMATION pi{};
  };

  void SetUp() override {
    namespace fs = std::filesystem;
    fs::path dir = plat::DriveRoot('C') / "Windows" / "System32";
    fs::copy_file(plat::BuildDir() / "bin" / "smtestmonitor.exe", dir / "smtestmonitor.exe",
                  fs::copy_options::overwrite_existing);
    ASSERT_TRUE(InitDataFilePath(FALSE));
  }

  static Started Start() {
    Started s;
    HANDLE statusRead = nullptr, requestWrite = nullptr;
    EXPECT_TRUE(CreatePipe(&statusRead, &s.statusWrite, nullptr, 4096));
    EXPECT_TRUE(CreatePipe(&s.requestRead, &requestWrite, nullptr, 4096));
    EXPECT_TRUE(SetHandleInformation(statusRead, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
    EXPECT_TRUE(SetHandleInformation(requestWrite, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
    WCHAR line[512];
    StringCchPrintfW(line, 512, u"\"%s\" input=0x%x output=0x%x", u"C:\\Windows\\System32\\smtestmonitor.exe",
                     static_cast<unsigned>(Value(statusRead)), static_cast<unsigned>(Value(requestWrite)));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    EXPECT_TRUE(CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 16, nullptr, nullptr, &si, &s.pi))
        << GetLastError();
    // The child holds its own ends now.
    CloseHandle(statusRead);
    CloseHandle(requestWrite);
    return s;
  }

  // Closes our status end and collects the child's report and exit code.
  static std::pair<std::string, DWORD> Finish(Started& s) {
    CloseHandle(s.statusWrite);
    std::string report;
    char buf[256];
    DWORD got = 0;
    while (ReadFile(s.requestRead, buf, sizeof buf, &got, nullptr) && got) report.append(buf, got);
    CloseHandle(s.requestRead);
    EXPECT_EQ(WaitForSingleObject(s.pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(s.pi.hProcess, &code);
    CloseHandle(s.pi.hProcess);
    CloseHandle(s.pi.hThread);
    return {report, code};
  }

  static std::u16string Key(const char16_t* section, const char16_t* key) {
    WCHAR text[64] = {};
    GetPrivateProfileStringW(section, key, u"<absent>", text, 64, DataFilePath);
    return text;
  }
};

TEST_F(MonitorProcess, AMonitorReadsItsJobThroughTheInheritedPipe) {
  Started s = Start();
  WriteAll(s.statusWrite, PortName(u"USB001") + PrinterName(u"Varnex V7200") + JobDoc(3, u"Letter") +
                              Device(DEV_JOB_START, 3) + CodeAndToner(41004, 30) + CodeAndToner(10002, 30) +
                              Device(DEV_JOB_END, 0) + JobEnd(3));
  auto [report, code] = Finish(s);
  EXPECT_EQ(report, "1029 8 1 1 Varnex V7200\n1029 128 132 0 Varnex V7200\n1034\n");
  EXPECT_EQ(code, 11u);  // ended by JOB_END
  EXPECT_EQ(Key(u"Varnex V7200", u"TonerRemain"), u"30");
  EXPECT_EQ(Key(u"Varnex V7200", u"TonerStatusChange"), u"0");  // the second toner value was the same
}

TEST_F(MonitorProcess, TwoMonitorsAtOnceWriteTheirOwnSections) {
  Started a = Start();
  Started b = Start();
  WriteAll(a.statusWrite, PrinterName(u"First") + Device(DEV_JOB_START, 1));
  WriteAll(b.statusWrite, PrinterName(u"Second") + Device(DEV_JOB_START, 2));
  for (DWORD i = 1; i <= 30; ++i) {
    WriteAll(a.statusWrite, CodeAndToner(30120, i));
    WriteAll(b.statusWrite, CodeAndToner(40600, 100 - i));
  }
  WriteAll(a.statusWrite, JobEnd(1));
  // The second monitor's language monitor dies mid-job: its pipe just closes.
  auto [reportA, codeA] = Finish(a);
  auto [reportB, codeB] = Finish(b);
  EXPECT_EQ(codeA, 11u);
  EXPECT_EQ(codeB, 12u);  // ended by the closed pipe, and told its window to end
  EXPECT_EQ(reportB.substr(reportB.size() - 5), "1034\n");
  EXPECT_EQ(Key(u"First", u"TonerRemain"), u"30");
  EXPECT_EQ(Key(u"First", u"TonerLow"), u"1");
  EXPECT_EQ(Key(u"First", u"Status"), u"128");
  EXPECT_EQ(Key(u"Second", u"TonerRemain"), u"70");
  EXPECT_EQ(Key(u"Second", u"TonerLow"), u"<absent>");
}

}  // namespace

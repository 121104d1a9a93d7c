#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/shell/batch.h"
#include "plat/paths.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "win/kernel.h"
#include "win/shell.h"

namespace {

// Files as a set of names; a file named "busy" resists the first deletes, as a running program does.
class FakeHost : public plat::shell::BatchHost {
 public:
  bool Exists(const std::u16string& path) override { return files.count(path) != 0; }
  void Delete(const std::u16string& path) override {
    deletes.push_back(plat::ToUtf8(path));
    if (path == u"busy" && busyFor > 0) {
      --busyFor;
      return;
    }
    files.erase(path);
  }
  bool BatchStillThere() override { return Exists(u"self.bat"); }
  std::set<std::u16string> files{u"self.bat", u"a.txt", u"busy"};
  std::vector<std::string> deletes;
  int busyFor = 0;
};

TEST(Batch, StatementsOfTheInterpreter) {
  struct Case {
    const char* what;
    const char* text;
    int exitCode;
    std::vector<std::string> deletes;
  } cases[] = {
      {"del with switches and quotes", "@echo off\r\ndel /f /q \"a.txt\"\r\n", 0, {"a.txt"}},
      {"if exist", "if exist \"a.txt\" del a.txt\nif exist \"none\" del none\n", 0, {"a.txt"}},
      {"if not exist", "if not exist none del a.txt\nif not exist busy del none\n", 0, {"a.txt"}},
      {"goto skips", "goto :end\ndel a.txt\n:end\nrem done\n", 0, {}},
      {"labels ignore case and blanks", "GOTO  Later \ndel a.txt\n:later \ndel busy\n", 0, {"busy"}},
      {"a missing label ends the batch", "goto nowhere\ndel a.txt\n", 1, {}},
      {"exit with a code", "exit /b 3\ndel a.txt\n", 3, {}},
      {"an unknown command goes on", "format c:\ndel a.txt\n", 0, {"a.txt"}},
      {"an unknown command last", "del a.txt\nfrobnicate\n", 9009, {"a.txt"}},
      {"the batch deletes itself and stops", "del self.bat\ndel a.txt\n", 0, {"self.bat"}},
  };
  for (const auto& c : cases) {
    FakeHost host;
    auto r = plat::shell::RunBatch(c.text, host, 1000);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(host.deletes, c.deletes) << c.what;
    EXPECT_FALSE(r.stoppedAtLimit) << c.what;
  }
}

// The uninstaller's self-deleting batch: it retries until the program file can go, then goes.
TEST(Batch, TheSelfDeletingLoopRetriesUntilTheFileIsFree) {
  const char* text = ":pepeat \n del \"busy\" \n if exist \"busy\" goto pepeat \n del \"self.bat\"";
  FakeHost host;
  host.busyFor = 3;
  auto r = plat::shell::RunBatch(text, host, 1000);
  EXPECT_EQ(host.deletes, (std::vector<std::string>{"busy", "busy", "busy", "busy", "self.bat"}));
  EXPECT_FALSE(host.Exists(u"busy"));
  EXPECT_FALSE(host.Exists(u"self.bat"));
  EXPECT_FALSE(r.stoppedAtLimit);

  FakeHost stuck;
  stuck.busyFor = 1 << 30;
  r = plat::shell::RunBatch(text, stuck, 500);
  EXPECT_TRUE(r.stoppedAtLimit);
  EXPECT_EQ(r.steps, 500u);
}

class BatchOnMachine : public plat::MachineTest {};

TEST_F(BatchOnMachine, ShellExecuteRunsABatchInTheMachinesInterpreter) {
  auto dir = plat::HostPath(u"C:\\Temp");
  std::filesystem::create_directories(*dir);
  std::ofstream(*dir / "old.txt") << "x";
  std::ofstream(*dir / "DelSelf.bat")
      << ":pepeat \n del \"C:\\Temp\\old.txt\" \n if exist \"C:\\Temp\\old.txt\" goto pepeat \n del \"C:\\Temp\\DelSelf.bat\"";
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = u"open";
  info.lpFile = u"C:\\Temp\\DelSelf.bat";
  info.nShow = SW_HIDE;
  ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
  ASSERT_NE(info.hProcess, nullptr);
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(std::filesystem::exists(*dir / "old.txt"));
  EXPECT_FALSE(std::filesystem::exists(*dir / "DelSelf.bat"));
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"print", u"C:\\Windows\\System32\\cmd.exe", nullptr,
                                                    nullptr, SW_HIDE)),
            SE_ERR_NOASSOC);
}

}  // namespace

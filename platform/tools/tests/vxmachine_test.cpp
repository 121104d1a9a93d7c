// A short run of the machine tool on a temporary machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plat/machine.h"
#include "plat/testing.h"
#include "platform/tools/vxmachine.h"
#include "win/kernel/process.h"
#include "win/registry.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int code;
  std::string out, err;
};

Result Tool(std::vector<std::string> args) {
  std::ostringstream out, err;
  int code = vxmachine::Run(args, out, err);
  return {code, out.str(), err.str()};
}

using MachineTool = plat::MachineTest;

TEST_F(MachineTool, AddQueryExportDelete) {
  std::string m = machine_.root().string();
  struct Step {
    std::vector<std::string> args;
    int code;
  };
  const Step steps[] = {
      {{"--machine", m, "reg", "add", "HKLM\\SOFTWARE\\Varnex\\V7200"}, 0},
      {{"--machine", m, "reg", "add", "HKLM\\SOFTWARE\\Varnex\\V7200", "/v", "Language", "/d", "English"}, 0},
      {{"--machine", m, "reg", "add", "hklm\\software\\varnex\\v7200", "/v", "Copies", "/t", "REG_DWORD", "/d", "0x10"}, 0},
      {{"--machine", m, "reg", "add", "HKLM\\SOFTWARE\\Varnex", "/v", "List", "/t", "REG_MULTI_SZ", "/d", "a\\0b"}, 0},
      {{"--machine", m, "reg", "add", "HKLM\\SOFTWARE\\Varnex", "/ve", "/t", "REG_BINARY", "/d", "00FF10"}, 0},
      {{"--machine", m, "reg", "add", "HKLM\\SOFTWARE\\Varnex", "/v", "Bad", "/t", "REG_DWORD", "/d", "ten"}, 1},
      {{"--machine", m, "reg", "add", "HKXX\\SOFTWARE"}, 1},
      {{"--machine", m, "reg", "add", "HKLM\\SOFTWARE\\Varnex", "/v", "x", "/t", "REG_WRONG"}, 1},
      {{"--machine", m, "reg", "query", "HKLM\\SOFTWARE\\Missing"}, 1},
      {{"--machine", m, "frobnicate"}, 2},
  };
  for (const Step& s : steps) EXPECT_EQ(Tool(s.args).code, s.code) << s.args[3] << " " << s.args.back();

  // What the tool wrote is what the registry functions read.
  DWORD copies = 0, cb = 4;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Varnex\\V7200", u"Copies", RRF_RT_DWORD, nullptr, &copies,
                         &cb),
            ERROR_SUCCESS);
  EXPECT_EQ(copies, 16u);

  Result q = Tool({"--machine", m, "reg", "query", "HKLM\\SOFTWARE\\Varnex", "/s"});
  EXPECT_EQ(q.code, 0);
  EXPECT_EQ(q.out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Varnex\n"
            "    List    REG_MULTI_SZ    a\\0b\n"
            "    (Default)    REG_BINARY    00FF10\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnex\\V7200\n"
            "    Language    REG_SZ    English\n"
            "    Copies    REG_DWORD    0x10\n"
            "\n");

  fs::path file = machine_.root() / "varnex.reg";
  ASSERT_EQ(Tool({"--machine", m, "reg", "export", "HKLM\\SOFTWARE\\Varnex", file.string()}).code, 0);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnex]\n"
            "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
            "@=hex:00,ff,10\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnex\\V7200]\n"
            "\"Language\"=\"English\"\n"
            "\"Copies\"=dword:00000010\n\n");

  EXPECT_EQ(Tool({"--machine", m, "reg", "delete", "HKLM\\SOFTWARE\\Varnex\\V7200", "/v", "Language"}).code, 0);
  EXPECT_EQ(Tool({"--machine", m, "reg", "query", "HKLM\\SOFTWARE\\Varnex\\V7200", "/v", "Language"}).code, 1);
  EXPECT_EQ(Tool({"--machine", m, "reg", "delete", "HKLM\\SOFTWARE\\Varnex", "/f"}).code, 0);
  EXPECT_EQ(Tool({"--machine", m, "reg", "query", "HKLM\\SOFTWARE\\Varnex"}).code, 1);
  EXPECT_EQ(Tool({"--machine", m, "reg", "delete", "HKLM\\SOFTWARE"}).code, 1);
}

TEST_F(MachineTool, CreateMakesAWholeMachineAndRefusesAFullFolder) {
  fs::path fresh = machine_.root() / "fresh";
  Result r = Tool({"create", fresh.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(fresh / "registry.db"));
  EXPECT_TRUE(fs::is_directory(fresh / "drive_c" / "Windows" / "System32"));
  EXPECT_EQ(Tool({"create", fresh.string()}).code, 1);
  Result q = Tool({"--machine", fresh.string(), "reg", "query", "HKLM"});
  EXPECT_EQ(q.code, 0);
  EXPECT_NE(q.out.find("HKEY_LOCAL_MACHINE\\SOFTWARE\n"), std::string::npos);
  fs::path none = machine_.root() / "none";
  Result missing = Tool({"--machine", none.string(), "reg", "query", "HKLM"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("there is no machine"), std::string::npos);
}

TEST_F(MachineTool, ListsFilesOfTheMachine) {
  std::string m = machine_.root().string();
  std::ofstream(plat::DriveRoot() / "Windows" / "Temp" / "job.spl") << "12345";
  Result r = Tool({"--machine", m, "ls", "C:\\WINDOWS\\temp"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "             5  job.spl\n");
  EXPECT_EQ(Tool({"--machine", m, "ls", "C:\\Nowhere"}).code, 1);
  Result help = Tool({"help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("reg export KEY FILE"), std::string::npos);
}

TEST_F(MachineTool, RunsAProgramOfTheMachineAndListsProcesses) {
  std::string m = machine_.root().string();
  fs::path target = plat::DriveRoot() / "Program Files" / "Exit Code" / "exitcode.exe";
  fs::create_directories(target.parent_path());
  fs::copy_file(VX_TOOL_TEST_PROGRAM, target);
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"--machine", m, "run", "C:\\Program Files\\Exit Code\\exitcode.exe", "7"}, 7},
      {{"--machine", m, "run", "C:\\Program Files\\Exit Code\\exitcode.exe"}, 0},
      {{"--machine", m, "run", "C:\\Program Files\\Exit Code\\missing.exe"}, 1},
      {{"--machine", m, "run"}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Tool(c.args).code, c.code) << c.args.back();
  Result ps = Tool({"--machine", m, "ps"});
  EXPECT_EQ(ps.code, 0) << ps.err;
  EXPECT_EQ(ps.out.rfind("    PID   PPID  PROGRAM\n", 0), 0u);
  // This test program is a process of the machine too.
  EXPECT_NE(ps.out.find(" " + std::to_string(GetCurrentProcessId()) + " "), std::string::npos) << ps.out;
}

}  // namespace

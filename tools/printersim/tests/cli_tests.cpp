#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "plat/testing.h"
#include "tools/printersim/cli.h"
#include "tools/printersim/output.h"
#include "tools/printersim/tests/builder.h"
#include "tools/printersim/tests/client.h"

namespace printersim {
namespace {

using testing::TestPage;
using testing::StreamBuilder;

const std::string UEL = "\x1b%-12345X";

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const std::filesystem::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

class DecodeCommand : public plat::MachineTest {};

TEST_F(DecodeCommand, CapturedJobAndBareStreamGivePagesAndRecord) {
  TestPage gray;  // a 2-bit page: each pixel two bits, its level's high bit first
  gray.width = 32;
  gray.height = 4;
  gray.bpp = 2;
  gray.bits.assign(8 * 4, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 32; ++x) {
      int level = (x / 8 + y) % 4;
      gray.bits[y * 8 + x / 4] |= uint8_t(level << (6 - 2 * (x % 4)));
    }
  StreamBuilder b;
  b.jobHeader();
  b.page(gray);
  b.page({});
  b.endDoc();
  const std::string stream = testing::Text(b.bytes);
  const auto root = machine_.root();
  Write(root / "job.prn", UEL + "@PJL JOB NAME = \"12\"\r\n" + UEL + stream + UEL);
  Write(root / "bare.prn", stream);
  {  // collated copies of two pages: the order names each page by its first appearance
    StreamBuilder c;
    c.jobHeader();
    TestPage p1, p2;
    p2.bits = testing::Pattern(64, 40, 5);
    for (int pass = 0; pass < 2; ++pass) {
      c.page(p1);
      c.page(p2);
    }
    c.endDoc();
    Write(root / "copies.prn", testing::Text(c.bytes));
    std::string error;
    JobRecord r = DecodeFile(root / "copies.prn", root / "copies", error);
    EXPECT_TRUE(r.ok());
    EXPECT_NE(Slurp(root / "copies" / "job-0001" / "job.json").find("\"page_order\": [1, 2, 1, 2]"), std::string::npos);
  }

  for (const char* file : {"job.prn", "bare.prn"}) {
    SCOPED_TRACE(file);
    std::string error;
    const auto out = root / (std::string(file) + ".out");
    JobRecord r = DecodeFile(root / file, out, error);
    ASSERT_EQ(error, "");
    ASSERT_TRUE(r.ok()) << r.summary();
    ASSERT_EQ(r.streams.size(), 1u);
    ASSERT_EQ(r.streams[0].pages.size(), 2u);
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPng(out / "job-0001" / "page-0001.png", w, h, pixels, error)) << error;
    ASSERT_EQ(w, 32u);
    ASSERT_EQ(h, 4u);
    const uint8_t levels[4] = {255, 170, 85, 0};  // level 0 white .. 3 black
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(pixels[y * 32 + x], levels[(x / 8 + y) % 4]) << x << "," << y;
    const std::string json = Slurp(out / "job-0001" / "job.json");
    EXPECT_NE(json.find("\"ITEM_BITS_PER_PIXEL\": 2"), std::string::npos);
    EXPECT_NE(json.find("\"XD\": 64"), std::string::npos);
    EXPECT_NE(json.find("\"page_order\": [1, 2]"), std::string::npos);
    EXPECT_NE(json.find("\"ok\": true"), std::string::npos);
  }
}

// The built program, run as a child with a bounded life.
TEST_F(DecodeCommand, ProgramReportsAFaultWithItsOffset) {
  const auto root = machine_.root();
  std::string stream = testing::Text(testing::OnePageStream());
  stream[2] = 'X';
  Write(root / "bad.prn", stream);
  const auto program = plat::BuildDir() / "bin" / "printersim";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  std::string command = "ASAN_OPTIONS=detect_leaks=0 timeout -k 5 60 '" + program.string() + "' decode '" + (root / "bad.prn").string() + "' '" +
                        (root / "out").string() + "' 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  int status = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(output.find("FAILED at stream offset 0: wrong signature"), std::string::npos) << output;
  const std::string json = Slurp(root / "out" / "job-0001" / "job.json");
  EXPECT_NE(json.find("\"offset\": 0, \"reason\": \"wrong signature"), std::string::npos) << json;
}

// The program as a child process whose standard output the test reads.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // A bounded life: whatever happens to the test, the child ends within a minute.
    std::vector<std::string> all = {"timeout", "-k", "5", "60", (plat::BuildDir() / "bin" / "printersim").string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The leak check at the child's exit is left to the in-process tests of the same code: under
    // heavy parallel load its stop-the-world step has been seen to hang the child's exit.
    std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0"};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, "timeout", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (out_ >= 0) ::close(out_);
  }
  // The next line of its output (empty when it ends or 20 s pass without one).
  std::string line() {
    for (;;) {
      size_t nl = got_.find('\n');
      if (nl != std::string::npos) {
        std::string l = got_.substr(0, nl);
        got_.erase(0, nl + 1);
        return l;
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return "";
      char buf[256];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return "";
      got_.append(buf, size_t(n));
    }
  }
  void signal(int sig) { ::kill(pid_, sig); }
  int wait() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string got_;
};

uint16_t PortOf(const std::string& listening) {
  size_t colon = listening.rfind(':');
  return colon == std::string::npos ? 0 : uint16_t(std::stoi(listening.substr(colon + 1)));
}

TEST_F(DecodeCommand, ServerEndsAfterItsJobsOrOnASignal) {
  Child limited({"--tcp", "0", "--jobs", "1", "--out", (machine_.root() / "out").string()});
  std::string listening = limited.line();
  ASSERT_EQ(listening.rfind("listening tcp 127.0.0.1:", 0), 0u) << listening;
  std::string job;
  {
    auto c = testing::Client::Tcp(PortOf(listening));
    job = UEL + "@PJL JOB NAME = \"3\"\n" + UEL + testing::Text(testing::OnePageStream()) + UEL + "@PJL ECHO DONE\n" + UEL;
    ASSERT_TRUE(c.send(job));
    EXPECT_EQ(c.until("@PJL ECHO DONE\r\n\f"), "@PJL ECHO DONE\r\n\f");
  }
  EXPECT_EQ(limited.line(), "job 1 via tcp name \"3\": 1 pages, 1 sheets, " + std::to_string(job.size()) + " bytes, ok");
  EXPECT_EQ(limited.wait(), 0);
  EXPECT_TRUE(std::filesystem::exists(machine_.root() / "out" / "job-0001" / "page-0001.png"));

  Child stopped({"--tcp", "0"});
  ASSERT_EQ(stopped.line().rfind("listening tcp", 0), 0u);
  stopped.signal(SIGTERM);
  EXPECT_EQ(stopped.wait(), 0);
}

TEST_F(DecodeCommand, OnTheMachinesNetworkUntilItStops) {
  std::string root = machine_.root().string();
  Child printer({"--machine", root, "--no-usb", "--no-tcp", "--net-address", "192.168.1.50", "--snmp", "--slp"});
  std::string line = printer.line();
  ASSERT_EQ(line, "on the network " + root + "/net/devices/192.168.1.50.device");
  EXPECT_TRUE(std::filesystem::exists(machine_.root() / "net/devices/192.168.1.50.device"));
  EXPECT_FALSE(std::filesystem::exists(machine_.root() / "usb"));
  printer.signal(SIGTERM);
  EXPECT_EQ(printer.wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(machine_.root() / "net/devices/192.168.1.50.device"));

  Child unanchored({"--no-tcp", "--net-address", "192.168.1.50"});
  EXPECT_EQ(unanchored.wait(), 1);  // the network needs a machine
  Child service({"--snmp", "--tcp", "0"});
  EXPECT_EQ(service.wait(), 2);  // a service needs an address
}

}  // namespace
}  // namespace printersim

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lm/tests/lm_fixture.h"
#include "plat/process.h"

namespace {

using lmtest::FakePort;
using lmtest::Port;

// The stand-in status monitor installed where the product's configuration looks for it.
class Channel : public plat::MachineTest {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::path system = plat::DriveRoot() / "Windows/System32";
    fs::copy_file(plat::BuildDir() / "bin" / "lmtest_status_reader.exe", system / "vx7200sm.exe",
                  fs::copy_options::overwrite_existing);
    output_ = system / "vx7200sm.exe.txt";
    lmtest::ConfigureProduct();
  }
  std::string Output() {
    std::ifstream in(output_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path output_;
};

TEST_F(Channel, TheStatusMonitorReadsTheJobsRecordsAndSeesThePipeEndAfterJobEnd) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, u"lmtest-status-reader-done");
  ASSERT_NE(done, nullptr);
  FakePort below;
  Port port(&below, ZLMS_PORT_STATUS, u"USB001", u"P1");
  ZlmPortContext* c = port.get();
  zlmsClosePipes(c);
  c->zlms.jobId = 57;
  ASSERT_TRUE(zlmsStartStatusChannel(c)) << GetLastError();
  ASSERT_NE(c->zlms.statusPipe, nullptr);
  ASSERT_NE(c->zlms.requestReader, INVALID_HANDLE_VALUE);
  // Neither of the monitor's own ends reaches the child.
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(c->zlms.statusPipe, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  ASSERT_TRUE(GetHandleInformation(c->zlms.requestPipe, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);

  EXPECT_TRUE(zlmsSendJobNames(c));
  EXPECT_TRUE(zlmsSendJobDoc(c, 57, u"A"));
  StatusPipeValue code{40021};
  EXPECT_TRUE(zlmsSendStatusRecord(c, STATUS_CAT_DEVICE, DEV_CODE, &code, sizeof code));
  zlmsSendEndOfJob(c);
  ASSERT_EQ(WaitForSingleObject(done, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(Output(),
            "0 1 14 55 00 53 00 42 00 30 00 30 00 31 00 00 00\n"
            "0 8 6 50 00 31 00 00 00\n"
            "0 3 8 39 00 00 00 41 00 00 00\n"
            "2 3 4 55 9c 00 00\n"
            "0 4 4 39 00 00 00\n"
            "pipe ended\n");
  // The status monitor has ended, and with it its end of RequestPipe: the reader ends too.
  EXPECT_EQ(WaitForSingleObject(c->zlms.requestReader, 60000), WAIT_OBJECT_0);
  CloseHandle(done);
}

TEST_F(Channel, NoStatusMonitorIsStartedUnderTheSystemAccount) {
  plat::SetRunsAsSystem(true);
  FakePort below;
  Port port(&below);
  ZlmPortContext* c = port.get();
  zlmsClosePipes(c);
  EXPECT_FALSE(zlmsStartStatusChannel(c));
  EXPECT_EQ(c->zlms.statusPipe, nullptr);
  EXPECT_EQ(c->zlms.requestPipe, nullptr);
  EXPECT_EQ(c->zlms.requestReader, INVALID_HANDLE_VALUE);
  // Records of the job then go nowhere; the job itself goes on.
  EXPECT_FALSE(zlmsSendJobNames(c));
  plat::SetRunsAsSystem(false);
}

TEST_F(Channel, AMissingProgramLeavesNoChannel) {
  std::filesystem::remove(plat::DriveRoot() / "Windows/System32/vx7200sm.exe");
  FakePort below;
  Port port(&below);
  ZlmPortContext* c = port.get();
  zlmsClosePipes(c);
  EXPECT_FALSE(zlmsStartStatusChannel(c));
  EXPECT_EQ(c->zlms.statusPipe, nullptr);
  EXPECT_EQ(c->zlms.requestPipe, nullptr);
}

}  // namespace

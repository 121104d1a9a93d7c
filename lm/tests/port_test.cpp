#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lm/tests/lm_fixture.h"

namespace {

using lmtest::FakePort;
using lmtest::Port;

class PortType : public plat::MachineTest {};

TEST_F(PortType, TheZeroByteReadAndTheListedBitsDecide) {
  struct Case {
    const char16_t* name;
    DWORD readError;  // 0: the read succeeds
    DWORD bits;
    DWORD type;
  } cases[] = {
      {u"USB001", 0, PORT_TYPE_WRITE | PORT_TYPE_READ, ZLMS_PORT_STATUS},
      {u"USB001", 0, 0, ZLMS_PORT_STATUS},
      {u"USB001", 0, PORT_TYPE_WRITE, ZLMS_PORT_WRITE_ONLY},
      {u"USB001", ERROR_OPERATION_ABORTED, PORT_TYPE_WRITE | PORT_TYPE_READ, ZLMS_PORT_STATUS},
      {u"IP_10.0.0.5", ERROR_NO_SYSTEM_RESOURCES, PORT_TYPE_WRITE, ZLMS_PORT_STATUS},
      {u"IP_10.0.0.5", ERROR_NOT_SUPPORTED, PORT_TYPE_WRITE | PORT_TYPE_READ, ZLMS_PORT_WRITE_ONLY},
      {u"IP_10.0.0.5", ERROR_INVALID_HANDLE, 0, ZLMS_PORT_WRITE_ONLY},
      {u"NulPort1", ERROR_NOT_SUPPORTED, 0, ZLMS_PORT_NULL},
      {u"NulPort1", 0, PORT_TYPE_WRITE, ZLMS_PORT_NULL},
      {u"NulPort1", 0, PORT_TYPE_READ, ZLMS_PORT_STATUS},
      {u"NulPo", ERROR_NOT_SUPPORTED, 0, ZLMS_PORT_WRITE_ONLY},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(plat::ToUtf8(t.name) + " " + std::to_string(t.readError) + " " + std::to_string(t.bits));
    FakePort below;
    below.readError = t.readError;
    Port port(&below, 0, t.name);
    port.get()->portTypeBits = t.bits;
    EXPECT_EQ(zlmsGetPortType(port.get()), t.type);
  }
}

TEST(PortTypeBits, ListedPortsThatStartTheNameSetTheBitsAndTheLastWins) {
  std::u16string a = u"USB001", b = u"USB0", c = u"LPT1", d = u"USB0011", e = u"";
  PORT_INFO_2W list[] = {
      {a.data(), nullptr, nullptr, PORT_TYPE_WRITE | PORT_TYPE_READ, 0},
      {c.data(), nullptr, nullptr, PORT_TYPE_WRITE | PORT_TYPE_REDIRECTED, 0},
      {b.data(), nullptr, nullptr, PORT_TYPE_WRITE, 0},
      {d.data(), nullptr, nullptr, PORT_TYPE_READ, 0},
      {e.data(), nullptr, nullptr, PORT_TYPE_NET_ATTACHED, 0},
  };
  EXPECT_EQ(zlmPortTypeBits(u"USB001", list, 5), PORT_TYPE_WRITE);     // USB0 comes last
  EXPECT_EQ(zlmPortTypeBits(u"USB001", list, 1), PORT_TYPE_WRITE | PORT_TYPE_READ);
  EXPECT_EQ(zlmPortTypeBits(u"LPT1:", list, 5), PORT_TYPE_WRITE | PORT_TYPE_REDIRECTED);
  EXPECT_EQ(zlmPortTypeBits(u"COM1", list, 5), 0u);
  EXPECT_EQ(zlmPortTypeBits(u"USB001", list, 0), 0u);
}

class Config : public plat::MachineTest {};

TEST_F(Config, TheProductRecordReachesTheCoreWithItsOwnCopiesOfTheTexts) {
  lmtest::ConfigureProduct();
  const MonitorConfig& c = zlmsConfig();
  char system[MAX_PATH];
  ASSERT_NE(GetSystemDirectoryA(system, MAX_PATH), 0u);
  ASSERT_NE(c.statusMonitorPath, nullptr);
  EXPECT_EQ(std::string(c.statusMonitorPath), std::string(system) + "\\vx7200sm.exe");
  EXPECT_EQ(c.size, sizeof(MonitorConfig));
  EXPECT_EQ(c.creationFlags, static_cast<DWORD>(CREATE_NEW_CONSOLE));
  EXPECT_EQ(c.pipeBaseName, nullptr);
  EXPECT_EQ(c.portDataSize, sizeof(void*));
  EXPECT_EQ(c.portCreate, lmPortCreate);
  EXPECT_EQ(c.portDestroy, lmPortDestroy);
  EXPECT_EQ(c.jobOpen, nullptr);
  EXPECT_EQ(c.jobClose, nullptr);
  EXPECT_EQ(c.jobStart, lmJobReset);
  EXPECT_EQ(c.jobEnd, lmJobEnd);
  EXPECT_EQ(c.jobHeader, lmJobHeader);
  EXPECT_EQ(c.getPrinterDataHook, nullptr);
  EXPECT_EQ(c.reuseOpenJob, 0u);
  EXPECT_EQ(c.deferJobEnd, 0u);
}

TEST_F(Config, ALongerRecordIsCutAndAShorterOneLeavesTheRest) {
  lmtest::ConfigureProduct();
  // Larger than the core's record: only the core's fields are taken.
  struct Larger {
    MonitorConfig config;
    BYTE more[64];
  } larger{};
  char path[] = "C:\\Other\\sm.exe";
  larger.config = zlmsConfig();
  larger.config.size = sizeof larger;
  larger.config.statusMonitorPath = path;
  larger.config.deferJobEnd = 0;
  std::memset(larger.more, 0xAB, sizeof larger.more);
  EXPECT_EQ(zlmsSetConfig(0, &larger.config), 1);
  path[0] = 'D';  // the core keeps its own copy
  EXPECT_EQ(std::string(zlmsConfig().statusMonitorPath), "C:\\Other\\sm.exe");

  // Shorter: fields past its size stay as they were.
  MonitorConfig shorter{};
  shorter.size = offsetof(MonitorConfig, portDataSize);
  shorter.creationFlags = 0;
  EXPECT_EQ(zlmsSetConfig(0, &shorter), 1);
  const MonitorConfig& c = zlmsConfig();
  EXPECT_EQ(c.statusMonitorPath, nullptr);
  EXPECT_EQ(c.creationFlags, 0u);
  EXPECT_EQ(c.portCreate, lmPortCreate);
  EXPECT_EQ(c.jobHeader, lmJobHeader);

  MonitorConfig tiny{};
  tiny.size = 4;
  EXPECT_EQ(zlmsSetConfig(0, &tiny), 1);
  EXPECT_EQ(zlmsConfig().size, 4u);
  EXPECT_EQ(zlmsConfig().jobEnd, lmJobEnd);
  lmtest::ConfigureProduct();
}

}  // namespace

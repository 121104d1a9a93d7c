#include "plat/machine.h"

#include <gtest/gtest.h>

#include "plat/testing.h"

namespace fs = std::filesystem;

TEST(Machine, FreshMachineHasDriveAndDefaults) {
  plat::TempMachine m;
  EXPECT_EQ(plat::MachineRoot(), m.root());
  EXPECT_TRUE(fs::is_directory(plat::DriveRoot() / "Windows/System32/spool/drivers/x64/3"));
  EXPECT_EQ(plat::MachineSetting("lang.system"), "1033");
  EXPECT_EQ(plat::MachineSetting("no.such.key", "dflt"), "dflt");
}

TEST(Machine, SettingsPersistAndRejectLineBreaks) {
  plat::TempMachine m;
  EXPECT_TRUE(plat::SetMachineSetting("user.name", "Anna"));
  EXPECT_EQ(plat::MachineSetting("user.name"), "Anna");
  EXPECT_FALSE(plat::SetMachineSetting("a=b", "x"));
  EXPECT_FALSE(plat::SetMachineSetting("k", "two\nlines"));
  EXPECT_EQ(plat::MachineSetting("lang.system"), "1033");
}

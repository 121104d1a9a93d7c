#include <gtest/gtest.h>

#include "plat/machine.h"
#include "plat/testing.h"
#include "win/user.h"

namespace {

class Metrics : public plat::MachineTest {};

TEST_F(Metrics, ScreenAndServerR2FollowTheMachine) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  plat::SetMachineSetting("screen.width", "1024");
  plat::SetMachineSetting("screen.height", "768");
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  EXPECT_LT(GetSystemMetrics(SM_CYFULLSCREEN), 768);
  EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 0);
  plat::SetMachineSetting("os.serverr2", "1");
  EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 1);
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
  EXPECT_EQ(GetSystemMetrics(-5), 0);
}

}  // namespace

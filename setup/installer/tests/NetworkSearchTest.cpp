// The frame's network search over printer simulators on the machine's simulated network: one
// result per address, names made distinct, and the link-local rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/text.h"
#include "setup/installer/tests/InstallerFixture.h"
#include "tools/printersim/netagent.h"

namespace installertest {
namespace {

class FrameSearch : public InstallerFixture {
 protected:
  void SetUp() override {
    InstallerFixture::SetUp();
    plat::SetClockSpeed(20);  // the receive windows of the searches, still long enough on a loaded machine
  }
  void TearDown() override {
    agents_.clear();
    InstallerFixture::TearDown();
    plat::SetClockSpeed(1);
  }
  void Printer(const std::string& address, const std::string& mac, const std::string& name) {
    printersim::NetOptions o;
    o.machineRoot = plat::MachineRoot();
    o.address = address;
    o.mac = mac;
    o.model = "V7200N";
    o.name = name;
    o.snmp = o.slp = true;
    auto agent = std::make_unique<printersim::NetAgent>(o);
    std::string error;
    ASSERT_TRUE(agent->open(error)) << error;
    agents_.push_back(std::move(agent));
  }
  std::vector<std::u16string> Search() {
    TestFrame& frame = MakeFrame(u"English");
    CopyBounded(frame.chosenModel, 260, u"Varnex V7200N Series", 200);
    frame.SearchNetworkPrinters();
    std::vector<std::u16string> found;
    for (const NetPrinterRecord& r : frame.searchResults) found.push_back(std::u16string(r.address) + u" " + r.name);
    return found;
  }
  std::vector<std::unique_ptr<printersim::NetAgent>> agents_;
};

TEST_F(FrameSearch, TwoPrintersOfTheModelEndWithDifferentNumbers) {
  ASSERT_TRUE(plat::SetMachineSetting("net.ipv4", "127.0.0.2/8"));
  Printer("192.168.1.50", "00-1B-2C-3D-4E-5F", "Office");
  Printer("192.168.1.51", "00-1B-2C-3D-4E-60", "Office");
  // Which printer answers first and takes the first number is the network's choice.
  std::set<std::u16string> addresses, names;
  for (const std::u16string& f : Search()) {
    addresses.insert(f.substr(0, f.find(u' ')));
    names.insert(f.substr(f.find(u' ') + 1));
  }
  EXPECT_EQ(addresses, (std::set<std::u16string>{u"192.168.1.50", u"192.168.1.51"}));
  EXPECT_EQ(names, (std::set<std::u16string>{u"Varnex V7200N Series 0000", u"Varnex V7200N Series 0001"}));
}

TEST_F(FrameSearch, ALinkLocalPrinterThatAnswersThePingStays) {
  ASSERT_TRUE(plat::SetMachineSetting("net.ipv4", "127.0.0.2/8"));
  EXPECT_TRUE(Search().empty());
  Printer("169.254.3.4", "00-1B-2C-3D-4E-61", "Lab");
  Printer("192.168.1.50", "00-1B-2C-3D-4E-5F", "Office");
  std::set<std::u16string> addresses;
  for (const std::u16string& f : Search()) addresses.insert(f.substr(0, f.find(u' ')));
  EXPECT_EQ(addresses, (std::set<std::u16string>{u"169.254.3.4", u"192.168.1.50"}));
}

}  // namespace
}  // namespace installertest

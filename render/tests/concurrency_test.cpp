// Two devices of one process printing at the same time on two threads: the process-wide locks
// serialise their pages and job ends, and each job's replay uses only its own device's spool.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "plat/testing.h"
#include "render/tests/host.h"

namespace {

using rendertest::Device;
using rendertest::ReadPrinted;

class Concurrency : public plat::MachineTest {
 protected:
  rendertest::SpoolerLink link_;
};

std::unique_ptr<DriverDevmode> Devmode(short copies, bool collate, int reverse) {
  auto dm = rendertest::SmallPageDevmode();
  dm->Public.dmCopies = copies;
  dm->Public.dmCollate = collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
  dm->Private.ReverseOrder = reverse;
  return dm;
}

TEST_F(Concurrency, TwoDevicesPrintAtOnce) {
  auto reverse = Devmode(1, false, 1);
  auto copies = Devmode(2, true, 0);
  Device a(reverse.get());
  Device b(copies.get(), rendertest::TestPrinter(2));
  auto job = [](Device* dev, BOOL* ok) {
    *ok = TRUE;
    for (int k = 1; k <= 3; ++k) *ok = *ok && dev->PrintPage(k);
    *ok = *ok && DrvEndDoc(dev->so(), 0);
  };
  BOOL okA = FALSE, okB = FALSE;
  std::thread ta(job, &a, &okA), tb(job, &b, &okB);
  ta.join();
  tb.join();
  EXPECT_TRUE(okA && okB);
  auto printedA = ReadPrinted(link_.spooler.bytes), printedB = ReadPrinted(link_.second.bytes);
  ASSERT_TRUE(printedA.sound) << printedA.fault;
  ASSERT_TRUE(printedB.sound) << printedB.fault;
  EXPECT_EQ(printedA.marks, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(printedB.marks, (std::vector<int>{1, 2, 3, 1, 2, 3}));
  EXPECT_TRUE(rendertest::TempFiles().empty());
}

}  // namespace

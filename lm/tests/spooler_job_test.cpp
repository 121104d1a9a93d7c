// A job through the machine's spooler and the built vx7200lm.dll to a file port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lm/zlmpstat.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "platform/spooler/despool.h"
#include "win/kernel.h"
#include "win/spooler.h"

namespace {

class SpoolerJob : public plat::MachineTest {
 protected:
  void SetUp() override {
    plat::SetMachineSetting("spooler.despool", "0");  // this test sends the job itself
    ASSERT_TRUE(plat::AddTestMonitor(u"Varnex Language Monitor", "vx7200lm.dll")) << GetLastError();
    ASSERT_TRUE(plat::AddTestDriver({.name = u"LM Job Driver",
                                     .driver = u"lmjobdrv.dll",
                                     .config = u"lmjobui.dll",
                                     .monitor = u"Varnex Language Monitor"}))
        << GetLastError();
    ASSERT_TRUE(plat::AddTestLocalPort(port_)) << GetLastError();
    ASSERT_TRUE(plat::AddTestPrinter(u"Office", u"LM Job Driver", port_)) << GetLastError();
  }
  std::u16string port_ = u"C:\\out.prn";
};

TEST_F(SpoolerJob, TheFilePortReceivesTheStreamWrappedInPjl) {
  std::u16string printer = u"Office", doc = u"Report";
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(printer.data(), &h, nullptr));
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(job, 0u) << GetLastError();
  std::string data;
  for (int i = 0; i < 20000; ++i) data.push_back(static_cast<char>(i * 13));
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, data.data(), static_cast<DWORD>(data.size()), &written));
  ASSERT_TRUE(EndDocPrinter(h));
  ASSERT_TRUE(plat::spool::DespoolOne());

  std::ifstream in(plat::DriveRoot() / "out.prn", std::ios::binary);
  std::string got(std::istreambuf_iterator<char>(in), {});
  char header[512];
  DWORD n = zlmpFormatHeader(header, sizeof header, FALSE, 60, job, 0);
  const std::string uel = ZLMP_UEL;
  EXPECT_EQ(got, uel + std::string(header, n) + uel + data + uel + "@PJL INFO PAGECOUNT\n" + uel);
  // The job was sent and has left the queue.
  DWORD needed = 0;
  EXPECT_FALSE(GetJobW(h, job, 1, nullptr, 0, &needed));
  ClosePrinter(h);
}

}  // namespace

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
    namespace fs = std::filesystem;
    plat::SetMachineSetting("spooler.despool", "0");  // this test sends the job itself
    fs::path system = plat::DriveRoot() / "Windows/System32";
    fs::copy_file(plat::BuildDir() / "package/x64/vx7200lm.dll", system / "vx7200lm.dll",
                  fs::copy_options::overwrite_existing);
    fs::path drivers = system / "spool/drivers/x64";
    fs::create_directories(drivers);
    for (const char* f : {"lmjobdrv.dll", "lmjobui.dll"}) std::ofstream(drivers / f) << "file";
    std::u16string monitor = u"Varnex Language Monitor", env = u"Windows x64", dll = u"vx7200lm.dll";
    MONITOR_INFO_2W m{monitor.data(), env.data(), dll.data()};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m))) << GetLastError();
    std::u16string name = u"LM Job Driver", drv = u"lmjobdrv.dll", ui = u"lmjobui.dll", raw = u"RAW";
    DRIVER_INFO_3W d{};
    d.cVersion = 3;
    d.pName = name.data();
    d.pEnvironment = env.data();
    d.pDriverPath = drv.data();
    d.pDataFile = ui.data();
    d.pConfigFile = ui.data();
    d.pMonitorName = monitor.data();
    d.pDefaultDataType = raw.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
    std::u16string xcvName = u",XcvMonitor Local Port";
    PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    HANDLE xcv = nullptr;
    ASSERT_TRUE(OpenPrinterW(xcvName.data(), &xcv, &admin));
    DWORD need = 0, status = 0;
    ASSERT_TRUE(XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(port_.data()),
                         static_cast<DWORD>((port_.size() + 1) * 2), nullptr, 0, &need, &status));
    ClosePrinter(xcv);
    std::u16string printer = u"Office", winprint = u"WinPrint";
    PRINTER_INFO_2W p{};
    p.pPrinterName = printer.data();
    p.pPortName = port_.data();
    p.pDriverName = name.data();
    p.pPrintProcessor = winprint.data();
    p.pDatatype = raw.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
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

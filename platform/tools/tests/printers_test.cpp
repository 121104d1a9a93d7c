// The machine tool lists what an installation put into the spooler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plat/machine.h"
#include "plat/testing.h"
#include "platform/tools/vxmachine.h"
#include "win/spooler.h"

namespace {

using PrintersCommand = plat::MachineTest;

TEST_F(PrintersCommand, ListsPrintersJobsDriversMonitorsAndPorts) {
  plat::SetMachineSetting("spooler.despool", "0");
  auto dir = plat::DriveRoot() / "Windows/System32/spool/drivers/x64";
  for (const char* f : {"vxdrv.dll", "vxui.dll"}) std::ofstream(dir / f) << "file";
  std::ofstream(plat::DriveRoot() / "Windows/System32/vxlm.dll") << "file";
  MONITOR_INFO_2W m{const_cast<LPWSTR>(u"Vx Monitor"), nullptr, const_cast<LPWSTR>(u"vxlm.dll")};
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m)));
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = const_cast<LPWSTR>(u"Vx Driver");
  d.pDriverPath = const_cast<LPWSTR>(u"vxdrv.dll");
  d.pDataFile = d.pConfigFile = const_cast<LPWSTR>(u"vxui.dll");
  d.pMonitorName = m.pName;
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d)));
  PRINTER_INFO_2W p{};
  p.pPrinterName = const_cast<LPWSTR>(u"Office");
  p.pPortName = const_cast<LPWSTR>(u"FILE:");
  p.pDriverName = d.pName;
  p.pPrintProcessor = const_cast<LPWSTR>(u"WinPrint");
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(SetDefaultPrinterW(u"Office"));
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"Report"), nullptr, nullptr};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(job, 0u);

  std::ostringstream out, err;
  ASSERT_EQ(vxmachine::Run({"--machine", machine_.root().string(), "printers"}, out, err), 0) << err.str();
  std::string text = out.str();
  for (std::string part : {std::string("  Office (default)\n    driver Vx Driver, port FILE:, processor WinPrint"),
                           "    job " + std::to_string(job) + " \"Report\" by User, status 0x00000008",
                           std::string("  Vx Driver (Windows x64, version 3)"),
                           std::string("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\vxui.dll"),
                           std::string("language monitor Vx Monitor"), std::string("  Vx Monitor (vxlm.dll)"),
                           std::string("  Local Port (localspl.dll)"), std::string("  FILE: (Local Port: Print to File)")})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\nin:\n" << text;
  EndDocPrinter(h);
  ClosePrinter(h);
}

}  // namespace

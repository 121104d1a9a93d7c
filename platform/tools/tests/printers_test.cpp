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
  // A Standard TCP/IP port: listed with where it prints.
  PORT_DATA_1 r{};
  std::u16string port = u"IP_127.0.0.1", host = u"127.0.0.1";
  std::copy(port.begin(), port.end(), r.sztPortName);
  std::copy(host.begin(), host.end(), r.sztHostAddress);
  r.dwVersion = 1;
  r.dwProtocol = PROTOCOL_RAWTCP_TYPE;
  r.cbSize = sizeof r;
  r.dwPortNumber = 9100;
  HANDLE xcv = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u",XcvMonitor Standard TCP/IP Port"), &xcv, &admin));
  DWORD need = 0, status = 0;
  ASSERT_TRUE(XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(&r), sizeof r, nullptr, 0, &need, &status));
  ASSERT_EQ(status, 0u);
  ClosePrinter(xcv);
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
                           std::string("  Local Port (localspl.dll)"), std::string("  FILE: (Local Port: Print to File)\n"),
                           std::string("  IP_127.0.0.1 (TCPMON.DLL: Standard TCP/IP Port), reads back, raw 127.0.0.1:9100\n"),
                           std::string("  Standard TCP/IP Port (tcpmon.dll)")})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\nin:\n" << text;
  EndDocPrinter(h);
  ClosePrinter(h);
}

}  // namespace

// A machine with the test driver installed: its files in the driver directory, a language monitor
// file in System32, and helpers that make the usual printer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/testing.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace spooltest {

inline void PutFile(const std::filesystem::path& host, const std::string& bytes = "file") {
  std::filesystem::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary) << bytes;
}

inline std::filesystem::path DriverDir() {
  return plat::DriveRoot() / "Windows/System32/spool/drivers/x64";
}

class Spooler : public plat::MachineTest {
 protected:
  void SetUp() override {
    // Jobs stay in their queues unless a test sends them.
    plat::SetMachineSetting("spooler.despool", "0");
    std::filesystem::copy_file(std::filesystem::path(VX_SPOOLER_TEST_DIR) / "testui.dll", DriverDir() / "testui.dll");
    PutFile(DriverDir() / "testdrv.dll");
    PutFile(DriverDir() / "testdep.dat");
    PutFile(plat::DriveRoot() / "Windows/System32/testlm.dll");
  }

  DRIVER_INFO_3W Driver() {
    DRIVER_INFO_3W d{};
    d.cVersion = 3;
    d.pName = driverName_.data();
    d.pEnvironment = env_.data();
    d.pDriverPath = driverPath_.data();
    d.pDataFile = ui_.data();
    d.pConfigFile = ui_.data();
    d.pDependentFiles = deps_.data();
    d.pMonitorName = monitor_.data();
    d.pDefaultDataType = raw_.data();
    return d;
  }

  bool AddMonitor() {
    MONITOR_INFO_2W m{monitor_.data(), env_.data(), lmDll_.data()};
    return AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m));
  }

  bool AddDriver() {
    DRIVER_INFO_3W d = Driver();
    return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d));
  }

  HANDLE AddPrinter(std::u16string name, std::u16string port = u"FILE:") {
    PRINTER_INFO_2W p{};
    p.pPrinterName = name.data();
    p.pPortName = port.data();
    p.pDriverName = driverName_.data();
    p.pPrintProcessor = winprint_.data();
    p.pDatatype = raw_.data();
    return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  }

  // Monitor, driver and one printer "Office" on FILE:.
  void Install() {
    ASSERT_TRUE(AddMonitor()) << GetLastError();
    ASSERT_TRUE(AddDriver()) << GetLastError();
    HANDLE h = AddPrinter(u"Office");
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
  }

  HANDLE Open(std::u16string name, DWORD access = PRINTER_ALL_ACCESS) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW d{nullptr, nullptr, access};
    EXPECT_TRUE(OpenPrinterW(name.data(), &h, &d)) << GetLastError();
    return h;
  }

  std::u16string driverName_ = u"Test Printer";
  std::u16string env_ = u"Windows x64";
  std::u16string driverPath_ = u"C:\\Windows\\System32\\spool\\drivers\\x64\\testdrv.dll";
  std::u16string ui_ = u"C:\\Windows\\System32\\spool\\drivers\\x64\\testui.dll";
  std::u16string deps_ = std::u16string(u"testdep.dat") + u'\0' + u'\0';
  std::u16string monitor_ = u"Test Language Monitor";
  std::u16string lmDll_ = u"testlm.dll";
  std::u16string raw_ = u"RAW";
  std::u16string winprint_ = u"WinPrint";
};

// Runs an Enum call twice, as callers do: the size, then the records.
template <class F>
std::vector<BYTE> EnumTwice(F call, DWORD* count) {
  DWORD need = 0, n = 0;
  EXPECT_FALSE(call(nullptr, 0, &need, &n));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_GT(need, 0u);
  std::vector<BYTE> buf(need);
  DWORD need2 = 0;
  EXPECT_FALSE(call(buf.data(), need - 1, &need2, &n)) << "one byte short";
  EXPECT_EQ(need2, need);
  EXPECT_TRUE(call(buf.data(), need, &need2, &n)) << GetLastError();
  *count = n;
  return buf;
}

}  // namespace spooltest

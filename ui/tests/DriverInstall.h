// A machine with this driver installed through the spooler: vx7200ui.dll, its language and bitmap
// libraries and the manual-duplex program in the driver directory, one printer "Office" on FILE:.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "ui/tests/UiTestSupport.h"
#include "win/spooler.h"

namespace uitest {

class InstalledDriver : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    std::filesystem::path drivers = plat::DriveRoot() / "Windows/System32/spool/drivers/x64";
    std::filesystem::create_directories(drivers);
    for (const char* file : {"vx7200ui.dll", "vx7200enus.dll", "vx7200ResBmp.dll", "vx7200DuplexDlg.exe"})
      std::filesystem::copy_file(plat::BuildDir() / "package" / "x64" / file, drivers / file,
                                 std::filesystem::copy_options::overwrite_existing);
    std::ofstream(drivers / "vx7200dr.dll", std::ios::binary) << "graphics DLL";
    DRIVER_INFO_3W d{};
    d.cVersion = 3;
    d.pName = driverName_.data();
    d.pEnvironment = env_.data();
    d.pDriverPath = driverPath_.data();
    d.pDataFile = ui_.data();
    d.pConfigFile = ui_.data();
    d.pDependentFiles = deps_.data();
    d.pDefaultDataType = raw_.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
    PRINTER_INFO_2W p{};
    p.pPrinterName = printer_.data();
    p.pPortName = port_.data();
    p.pDriverName = driverName_.data();
    p.pPrintProcessor = winprint_.data();
    p.pDatatype = raw_.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
  }
  HANDLE Open(DWORD access = PRINTER_ALL_ACCESS) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW d{nullptr, nullptr, access};
    EXPECT_TRUE(OpenPrinterW(printer_.data(), &h, &d)) << GetLastError();
    return h;
  }

  std::u16string driverName_ = u"Varnex V7200 Series";
  std::u16string printer_ = u"Office";
  std::u16string port_ = u"FILE:";
  std::u16string env_ = u"Windows x64";
  std::u16string driverPath_ = u"C:\\Windows\\System32\\spool\\drivers\\x64\\vx7200dr.dll";
  std::u16string ui_ = u"C:\\Windows\\System32\\spool\\drivers\\x64\\vx7200ui.dll";
  std::u16string deps_ = std::u16string(u"vx7200enus.dll") + u'\0' + u"vx7200ResBmp.dll" + u'\0' +
                         u"vx7200DuplexDlg.exe" + u'\0' + u'\0';
  std::u16string raw_ = u"RAW";
  std::u16string winprint_ = u"WinPrint";
};

}  // namespace uitest

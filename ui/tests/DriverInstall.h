// A machine with this driver installed through the spooler: vx7200ui.dll, its language and bitmap
// libraries and the manual-duplex program in the driver directory, one printer "Office" on FILE:.
#pragma once

#include <string>

#include "plat/testing.h"
#include "ui/tests/UiTestSupport.h"
#include "win/spooler.h"

namespace uitest {

class InstalledDriver : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The graphics DLL is a placeholder: these tests never draw.
    ASSERT_TRUE(plat::AddTestDriver({.name = driverName_,
                                     .driver = u"vx7200dr.dll",
                                     .config = u"vx7200ui.dll",
                                     .dependents = {u"vx7200enus.dll", u"vx7200ResBmp.dll", u"vx7200DuplexDlg.exe"},
                                     .copies = {plat::PackageFile("vx7200ui.dll"), plat::PackageFile("vx7200enus.dll"),
                                                plat::PackageFile("vx7200ResBmp.dll"),
                                                plat::PackageFile("vx7200DuplexDlg.exe")}}))
        << GetLastError();
    ASSERT_TRUE(plat::AddTestPrinter(printer_, driverName_, port_)) << GetLastError();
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
};

}  // namespace uitest

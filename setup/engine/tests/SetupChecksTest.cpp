#include "setup/engine/SetupChecks.h"

#include <gtest/gtest.h>

#include "plat/machine.h"
#include "setup/engine/tests/SetupTestSupport.h"
#include "win/registry.h"
#include "win/services.h"

namespace {

using setup_test::SetupFolderOnDrive;
using setup_test::WriteDriveFile;

const char kConfig[] = R"(<SERTUP_INFO>
  <MODEL><Model_Info type="2">Varnex V7200 Series</Model_Info></MODEL>
  <INF><Infinpackage ID="PRINTER">vx7200.inf</Infinpackage></INF>
  <InfInfo><Inf_Data>VX7200_INSTALL,USBPRINT\VarnexV7200_series</Inf_Data></InfInfo>
  <SCINF><InfPath ID="Varnex V7200NW Series">vx7200sc.inf</InfPath></SCINF>
</SERTUP_INFO>)";

std::string Inf(const std::string& driverVer, const std::string& entry) {
  return "[Version]\r\nSignature=\"$Windows NT$\"\r\nDriverVer=" + driverVer +
         "\r\n\r\n[Helvard]\r\nVarnex V7200 Series = " + entry + "\r\n";
}
const std::string kOurs = "VX7200_INSTALL,USBPRINT\\VarnexV7200_series";

class InfChecks : public setup_test::EngineTest {
 protected:
  void SetUp() override { Load(kConfig); }
  void Package(const std::string& driverVer) { WriteDriveFile(SetupFolderOnDrive() + "vx7200.inf", Inf(driverVer, kOurs)); }
};

TEST_F(InfChecks, PrinterAndScannerInfsOnTheMedia) {
  EXPECT_FALSE(IsPrinterInfPresent());
  EXPECT_FALSE(IsScannerInfPresent(u"Varnex V7200NW Series"));
  // A model without a scanner INF passes.
  EXPECT_TRUE(IsScannerInfPresent(u"Varnex V7200 Series"));
  Package("12/01/2026,5.1.1.23");
  WriteDriveFile(SetupFolderOnDrive() + "vx7200sc.inf", "[Version]\r\n");
  EXPECT_TRUE(IsPrinterInfPresent());
  EXPECT_TRUE(IsScannerInfPresent(u"Varnex V7200NW Series"));
}

TEST_F(InfChecks, EmptyPrinterInfNameNamesTheSetupFolderItself) {
  Load("<SERTUP_INFO/>");
  EXPECT_TRUE(IsPrinterInfPresent());
  SetupConfigDocument.reset();
  EXPECT_TRUE(IsPrinterInfPresent());
  EXPECT_TRUE(IsScannerInfPresent(u"Varnex V7200NW Series"));
}

TEST_F(InfChecks, PackageAgainstInstalledVersion) {
  struct Case {
    const char* package;
    const char* installed;
    BOOL goOn;
  } cases[] = {
      {"1/1/2020,1.2.3.4", "1/1/2020,5.2.3.4", TRUE},   // the first component is not compared
      {"1/1/2020,1.2.3.4", "1/1/2020,1.2.3.5", FALSE},  // 234 against 235
      {"1/1/2020,1.2.10.0", "1/1/2020,1.3.0.0", TRUE},  // 2100 against 300
      {"1/1/2020,5.1.1.23", "1/1/2020,5.1.1.23", TRUE},
      {"1/1/2020,5.1.1.23", "1/1/2020,5.1.1.24", FALSE},
      {"1/1/2020,5.1.1.23", "1/1/2020", TRUE},          // no version: 0
      {"1/1/2020", "1/1/2020,5.1.1.24", FALSE},
      {"1/1/2020,5.1.1.23", "1/1/2020,99999999999999999999", TRUE},  // no '.' gives 0
      {"1/1/2020,1.99999999999", "1/1/2020,1.9.9.9", TRUE},          // held at the largest number
  };
  for (const Case& c : cases) {
    Package(c.package);
    WriteDriveFile("Windows/inf/oem3.inf", Inf(c.installed, kOurs));
    EXPECT_EQ(CheckInstalledDriverVersion(), c.goOn) << c.package << " against " << c.installed;
  }
}

TEST_F(InfChecks, OnlyTheFirstInstalledInfOfTheModelCounts) {
  Package("1/1/2020,5.1.1.23");
  EXPECT_TRUE(CheckInstalledDriverVersion());  // no OEM INF at all
  // Another family's newer INF does not count; the model's entry compares without case.
  WriteDriveFile("Windows/inf/oem1.inf", Inf("1/1/2030,9.9.9.9", "OTHER_INSTALL,USBPRINT\\Other"));
  WriteDriveFile("Windows/inf/oem2.inf", Inf("1/1/2020,5.1.1.22", "vx7200_install,usbprint\\varnexv7200_SERIES"));
  WriteDriveFile("Windows/inf/oem5.inf", Inf("1/1/2030,5.1.1.99", kOurs));
  WriteDriveFile("Windows/inf/mdmgen.inf", Inf("1/1/2030,5.9.9.99", kOurs));
  EXPECT_TRUE(CheckInstalledDriverVersion());
  WriteDriveFile("Windows/inf/oem2.inf", Inf("1/1/2020,5.1.1.24", kOurs));
  EXPECT_FALSE(CheckInstalledDriverVersion());
}

TEST(DriverVersion, Numbers) {
  struct Case {
    const char16_t* driverVer;
    DWORD number;
  } cases[] = {
      {u"12/01/2026,3.1.2.15", 1215}, {u"12/01/2026,5.1.1.23", 1123}, {u"1/1/2020,1.2", 2},
      {u"1/1/2020,7", 0},             {u"5.1.1.23", 0},             {u"", 0},
      {u"1/1/2020,1.", 0},            {u"1/1/2020,1.2.3x4", 23},    {u"a,b,1.2.3", 23},
      {u"1/1/2020,1.4294967295", 4294967295u}, {u"1/1/2020,1.4294967296", 4294967295u},
  };
  for (const Case& c : cases) EXPECT_EQ(DriverVersionNumber(c.driverVer), c.number) << std::u16string(c.driverVer).size();
}

}  // namespace

namespace {

class WiaService : public plat::MachineTest {
 protected:
  static DWORD WiaState() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, u"stisvc", SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    QueryServiceStatus(service, &status);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return status.dwCurrentState;
  }
};

TEST_F(WiaService, StartedWhenStoppedRefusedWhenMissingOrDisabled) {
  EXPECT_TRUE(EnsureWiaService());
  EXPECT_EQ(WiaState(), SERVICE_RUNNING);
  EXPECT_TRUE(EnsureWiaService());  // already running

  DWORD disabled = SERVICE_DISABLED, type = SERVICE_WIN32_SHARE_PROCESS;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\stisvc", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, u"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), 4);
  RegSetValueExW(key, u"Start", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&disabled), 4);
  RegCloseKey(key);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceW(manager, u"stisvc", SERVICE_STOP);
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  EXPECT_FALSE(EnsureWiaService());

  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\stisvc"), ERROR_SUCCESS);
  ASSERT_TRUE(plat::SetMachineSetting("services.absent", "stisvc"));
  EXPECT_FALSE(EnsureWiaService());
}

}  // namespace

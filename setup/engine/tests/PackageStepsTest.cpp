// The install steps on the package's own media: its SetupCFG.xml and printer INF.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "setup/engine/SetupChecks.h"
#include "setup/engine/SetupRegistry.h"
#include "setup/engine/SetupUsb.h"
#include "setup/engine/tests/SetupTestSupport.h"

namespace {

std::string MediaFile(const char* name) {
  std::ifstream in(std::filesystem::path(VX_SETUP_DATA) / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class PackageSteps : public setup_test::EngineTest {
 protected:
  void SetUp() override {
    Load(MediaFile("SetupCFG.xml"));
    setup_test::WriteDriveFile(setup_test::SetupFolderOnDrive() + "vx7200.inf", MediaFile("vx7200.inf"));
  }
};

TEST_F(PackageSteps, InfOnTheMediaAndTheSameDriverInstalledAgain) {
  EXPECT_TRUE(IsPrinterInfPresent());
  EXPECT_TRUE(IsScannerInfPresent(u"Varnex V7200NW Series"));
  EXPECT_TRUE(CheckInstalledDriverVersion());
  // The package's own INF, installed earlier as an OEM INF, is recognised as the family's.
  setup_test::WriteDriveFile("Windows/inf/oem7.inf", MediaFile("vx7200.inf"));
  EXPECT_TRUE(CheckInstalledDriverVersion());
  std::string newer = MediaFile("vx7200.inf");
  newer.replace(newer.find("5.1.1.23"), 8, "5.1.1.24");
  setup_test::WriteDriveFile("Windows/inf/oem7.inf", newer);
  EXPECT_FALSE(CheckInstalledDriverVersion());
}

TEST_F(PackageSteps, UninstallEntryOfTheInstalledProgramFolder) {
  setup_test::WriteDriveFile(setup_test::SetupFolderOnDrive() + "x64/vx7200uis.exe", "MZ");
  ASSERT_EQ(WriteUninstallEntry(u"Varnex V7300N Series"), 0);
  const std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnex V7300N Series";
  EXPECT_EQ(setup_test::TextValue(key, u"UninstallString"),
            u"C:\\Windows\\system32\\Varnex V7200-V7300 Series\\Uninstall\\vx7200uis.exe");
  EXPECT_EQ(setup_test::TextValue(key, u"DisplayIcon"),
            u"C:\\Windows\\system32\\Varnex V7200-V7300 Series\\Uninstall\\vx7200uis.ico");
  ASSERT_EQ(WriteProductKey(u"Varnex V7300N Series", u"English", u"enus", u"", u""), 0);
  EXPECT_EQ(setup_test::TextValue(u"Software\\Varnex V7300N Series", u"Type"), u"Printer");
}

TEST_F(PackageSteps, UsbIdentifiersOfTheFamily) {
  struct Case {
    const char16_t* id;
    const char16_t* model;
  } cases[] = {
      {u"USB\\VID_2E7A&PID_7100\\8&2F0C&0&1", u"Varnex V7100 Series"},
      {u"USB\\VID_2E7A&PID_7203&MI_02\\6&1&0&0002", u"Varnex V7200NW Series"},
      {u"usb\\vid_2e7a&pid_7302\\1", u"Varnex V7300W Series"},
      {u"USB\\VID_2E7A&PID_7400\\1", u""},
  };
  for (const Case& c : cases) {
    WCHAR model[260] = {};
    EXPECT_EQ(FindUsbInfoValue(c.id, model), c.model[0] ? TRUE : FALSE);
    EXPECT_EQ(std::u16string(model), c.model);
  }
}

}  // namespace

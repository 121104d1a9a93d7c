// The DIFx printer step and the fax steps: driver packages from the product folder, reinstall marks
// when no device is connected, and the fax driver with its queues on the USB and network routes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "setup/engine/tests/InstallStepsSupport.h"
#include "win/setupapi.h"

namespace {

using namespace install_test;

// Fax entries a package with a fax function carries; the fax driver reuses the printer's files.
const char* kFaxConfig = R"(
  <FaxName>
    <FaxModel ID="Varnex V7200NW Series">Varnex V7200NW Fax</FaxModel>
    <FaxModel ID="Varnex V7300NW Series">Varnex V7300NW Fax</FaxModel>
  </FaxName>
  <FaxHID><FaxInfo ID="Varnex V7200NW Series">USBPRINT\VarnexV7200NW_series_FaxA1B2</FaxInfo></FaxHID>
  <INF><Infinpackage ID="FAX">vxfax.inf</Infinpackage></INF>
  <DLL_NORMAL>
    <source_dll ID="FaxDR">vx7200dr.dll</source_dll>
    <source_dll ID="FaxUI">vx7200ui.dll</source_dll>
  </DLL_NORMAL>
  <PONEMENT><faxdepfile>vx7200enus.dll#vx7200ResBmp.dll</faxdepfile></PONEMENT>
)";

const char* kFaxInf =
    "[Version]\nSignature=\"$Windows NT$\"\nClass=Printer\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\n"
    "Provider=Varnex\nCatalogFile=vxfax.cat\nDriverVer=12/01/2026,5.1.1.23\n"
    "[Manufacturer]\nVarnex=Fax,NTamd64\n[Fax.NTamd64]\n"
    "\"Varnex V7200NW Fax\" = FAX_INSTALL,USBPRINT\\VarnexV7200NW_series_FaxA1B2\n"
    "\"Varnex V7300NW Fax\" = FAX_INSTALL,USBPRINT\\VarnexV7300NW_series_Fax\n"
    "[FAX_INSTALL]\nCopyFiles=FAX_FILES\nDriverFile=vx7200dr.dll\nDataFile=vx7200ui.dll\nConfigFile=vx7200ui.dll\n"
    "[FAX_FILES]\nvx7200dr.dll\nvx7200ui.dll\nvx7200enus.dll\nvx7200ResBmp.dll\n"
    "[SourceDisksNames.amd64]\n1=disk,,,\\x64\n"
    "[SourceDisksFiles.amd64]\nvx7200dr.dll=1\nvx7200ui.dll=1\nvx7200enus.dll=1\nvx7200ResBmp.dll=1\n";

// The file copies leave the package's x64 folder, with its DIFx library, in the product folder.
class DifxStep : public InstallMachine {};

TEST_F(DifxStep, ConnectedPrinterGetsTheDriverAndQueue) {
  Plug(u"USBPRINT\\VarnexV7200_series36E2", u"VX0001", 1, true);
  auto earlier = Plug(u"USBPRINT\\VarnexV7200_series", u"OLD1", 2, false);
  InstallPrinterByDifx(choices_);
  auto queues = Queues();
  ASSERT_EQ(queues.size(), 1u);
  EXPECT_EQ(queues[0].name, u"Varnex V7200 Series");
  EXPECT_EQ(queues[0].port, u"USB001");
  EXPECT_EQ(StoreInfs().size(), 1u);
  EXPECT_TRUE(fs::exists(product_ / "vx7200.inf"));  // a package stays where it was installed from
  EXPECT_EQ(DeviceFlags(plat::devices::PrinterInstanceId(earlier)), 0u);  // installed: nothing marked
}

TEST_F(DifxStep, UnpluggedPrintersOfTheModelAreMarked) {
  auto earlier = Plug(u"USBPRINT\\VarnexV7200_series", u"OLD1", 1, false);
  auto other = Plug(u"USBPRINT\\VarnexV7300_series", u"OLD2", 2, false, 0x7300);
  InstallPrinterByDifx(choices_);
  EXPECT_TRUE(Queues().empty());
  EXPECT_EQ(StoreInfs().size(), 1u);  // preinstalled into the store
  EXPECT_EQ(DeviceFlags(plat::devices::PrinterInstanceId(earlier)), CONFIGFLAG_REINSTALL);
  EXPECT_EQ(DeviceFlags(plat::devices::PrinterInstanceId(other)), 0u);
}

TEST_F(DifxStep, ModelNameWithOneBlankMarksTheIdOfAnEmptyWord) {
  auto empty = Plug(u"USBPRINT\\Varnex_series", u"OLD1", 1, false);
  CopyCut(u"Varnex V7200", choices_.chosenModel, 260);
  InstallPrinterByDifx(choices_);
  EXPECT_EQ(DeviceFlags(plat::devices::PrinterInstanceId(empty)), CONFIGFLAG_REINSTALL);
}

TEST_F(DifxStep, WithoutTheLibraryNothingIsInstalled) {
  struct Case {
    const char* what;
    std::string config;
  } cases[] = {
      {"no DIFX entry", [] {
         std::string c = MediaFile("SetupCFG.xml");
         const std::string row = "<source_dll ID=\"DIFX\">%Systembit%\\DIFxAPI.dll</source_dll>";
         c.erase(c.find(row), row.size());
         return c;
       }()},
      {"a library without the entry points", [] {
         std::string c = MediaFile("SetupCFG.xml");
         c.replace(c.find("%Systembit%\\DIFxAPI.dll"), 23, "%Systembit%\\vxprint.dll");
         return c;
       }()},
  };
  auto earlier = Plug(u"USBPRINT\\VarnexV7200_series", u"OLD1", 1, false);
  for (const Case& c : cases) {
    Load(c.config);
    InstallPrinterByDifx(choices_);
    EXPECT_TRUE(StoreInfs().empty()) << c.what;
    EXPECT_EQ(DeviceFlags(plat::devices::PrinterInstanceId(earlier)), 0u) << c.what;
  }
  // A product folder whose library path is longer than 129 characters: the cut path loads nothing.
  Load(MediaFile("SetupCFG.xml"));
  const std::string longFolder = "Program Files " + std::string(100, 'x');
  fs::create_directories(plat::DriveRoot() / longFolder);
  fs::copy(product_, plat::DriveRoot() / longFolder / "Varnex V7200-V7300 Series", fs::copy_options::recursive);
  CopyCut(u"C:\\" + std::u16string(longFolder.begin(), longFolder.end()), choices_.programFilesFolder, 260);
  InstallPrinterByDifx(choices_);
  EXPECT_TRUE(StoreInfs().empty());
  EXPECT_EQ(DeviceFlags(plat::devices::PrinterInstanceId(earlier)), 0u);
}

// A composite printer's fax interface (as the USB printing class lists the "&MI_02" function),
// written into the device tree the way the machine keeps it, present on the port.
void PlugFaxInterface(fs::path machineRoot, unsigned port) {
  const std::u16string instance = u"USB\\VID_2E7A&PID_7203&MI_02\\6&2B&0&0002";
  const std::u16string path = u"\\\\?\\usb#vid_2e7a&pid_7203&mi_02#6&2b&0&0002#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
  std::u16string keyName = path;
  for (char16_t& c : keyName)
    if (c == u'\\') c = u'#';
  char portText[16];
  std::snprintf(portText, sizeof portText, "USB%03u", port);
  const std::u16string portName(portText, portText + std::strlen(portText));
  auto set = [](const std::u16string& key, const char16_t* name, DWORD type, const void* data, DWORD size) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(h, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(h);
  };
  auto text = [&](const std::u16string& key, const char16_t* name, const std::u16string& value) {
    set(key, name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * 2));
  };
  const std::u16string enumKey = u"SYSTEM\\CurrentControlSet\\Enum\\" + instance;
  text(enumKey, u"ClassGUID", u"{36FC9E60-C465-11CF-8056-444553540000}");
  text(enumKey, u"VxUsbPort", portName);
  const std::u16string iface =
      u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}\\" + keyName;
  text(iface, u"DeviceInstance", instance);
  text(iface + u"\\#", u"SymbolicLink", path);
  DWORD number = port;
  set(iface + u"\\#\\Device Parameters", u"Port Number", REG_DWORD, &number, sizeof number);
  fs::create_directories(machineRoot / "usb");
  std::ofstream(machineRoot / "usb" / (std::string(portText) + ".sock")).put('\0');
}

class FaxStep : public DifxStep {
 protected:
  void SetUp() override {
    DifxStep::SetUp();
    std::string cfg = MediaFile("SetupCFG.xml");
    cfg.insert(cfg.rfind("</SERTUP_INFO>"), kFaxConfig);
    config_ = cfg;
    Load(cfg);
    setup_test::WriteDriveFile(std::string(kProduct) + "/vxfax.inf", kFaxInf);
    setup_test::WriteDriveFile(std::string(kProduct) + "/vxfax.cat", "catalog");
    CopyCut(u"Varnex V7200NW Series", choices_.chosenModel, 260);
  }
  std::string config_;
};

TEST_F(FaxStep, UsbFaxQueueOnTheFirstUsbPortAndTheFaxDeviceBound) {
  auto fax = Plug(u"USBPRINT\\VarnexV7200NW_series_FaxA1B2", u"VXF001", 1, true, 0x7203);
  choices_.usbDeviceFound = TRUE;
  EXPECT_TRUE(InstallUsbFax(choices_));
  // No composite fax interface was found, so the port is the first USB port.
  EXPECT_EQ(std::u16string(choices_.faxPort), u"USB001");
  auto drivers = Drivers();
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].name, u"Varnex V7200NW Fax");
  EXPECT_EQ(drivers[0].monitor, u"<null>");
  EXPECT_EQ(drivers[0].dependents, (std::vector<std::u16string>{u"vx7200enus.dll", u"vx7200ResBmp.dll"}));
  auto queues = Queues();
  ASSERT_EQ(queues.size(), 1u);
  EXPECT_EQ(queues[0].name, u"Varnex V7200NW Fax");
  EXPECT_EQ(queues[0].port, u"USB001");
  EXPECT_EQ(queues[0].processor, u"WinPrint");
  EXPECT_EQ(setup_test::TextValue(u"SYSTEM\\CurrentControlSet\\Enum\\" + plat::devices::PrinterInstanceId(fax),
                                  u"FriendlyName"),
            u"Varnex V7200NW Fax");
  EXPECT_FALSE(fs::exists(product_ / "vxfax.inf"));
  EXPECT_EQ(StoreInfs().size(), 1u);
}

TEST_F(FaxStep, UsbFaxQueueOnTheCompositePrintersFaxPort) {
  PlugFaxInterface(machine_.root(), 3);
  choices_.usbDeviceFound = TRUE;
  CopyCut(u"USB001", choices_.faxPort, 260);
  EXPECT_TRUE(InstallUsbFax(choices_));
  EXPECT_EQ(std::u16string(choices_.faxPort), u"USB003");
  auto queues = Queues();
  ASSERT_EQ(queues.size(), 1u);
  EXPECT_EQ(queues[0].name, u"Varnex V7200NW Fax");
  EXPECT_EQ(queues[0].port, u"USB003");
}

TEST_F(FaxStep, UsbFaxStepsThatAddNothing) {
  // A model without a fax entry, or no device found: no driver or queue, but the INF is copied.
  struct Case {
    const char16_t* model;
    BOOL found;
  } cases[] = {{u"Varnex V7200 Series", TRUE}, {u"Varnex V7200NW Series", FALSE}};
  for (const Case& c : cases) {
    setup_test::WriteDriveFile(std::string(kProduct) + "/vxfax.inf", kFaxInf);
    CopyCut(c.model, choices_.chosenModel, 260);
    choices_.usbDeviceFound = c.found;
    EXPECT_TRUE(InstallUsbFax(choices_));
    EXPECT_TRUE(Drivers().empty());
    EXPECT_TRUE(Queues().empty());
    EXPECT_FALSE(fs::exists(product_ / "vxfax.inf"));
  }
  // An empty fax entry ends the step before the copy.
  std::string cfg = config_;
  cfg.replace(cfg.find("vx7200enus.dll#vx7200ResBmp.dll"), 31, "");
  Load(cfg);
  setup_test::WriteDriveFile(std::string(kProduct) + "/vxfax.inf", kFaxInf);
  EXPECT_FALSE(InstallUsbFax(choices_));
  EXPECT_TRUE(fs::exists(product_ / "vxfax.inf"));
}

TEST_F(FaxStep, NetworkFaxQueuesBesideEachPrinterQueue) {
  choices_.connection = kConnectionNetwork;
  choices_.chosenPrinters = {Record(u"Varnex V7200NW Series 0004", u"127.0.0.1"),
                             Record(u"Varnex V7200NW Series 0005", u"127.0.0.2")};
  InstallComponents(choices_);
  fs::copy_file(plat::BuildDir() / "package/vx7200.inf", product_ / "vx7200.inf");
  InstallNetworkFax(choices_);
  std::vector<std::pair<std::u16string, std::u16string>> got;
  for (const Queue& q : Queues()) got.emplace_back(q.name, q.port);
  std::sort(got.begin(), got.end());  // the spooler lists its printers by name
  EXPECT_EQ(got, (std::vector<std::pair<std::u16string, std::u16string>>{
                     {u"Varnex V7200NW Fax 0004", u"IPP_127.0.0.1_2"},
                     {u"Varnex V7200NW Fax 0005", u"IPP_127.0.0.2_2"},
                     {u"Varnex V7200NW Series 0004", u"IPP_127.0.0.1_1"},
                     {u"Varnex V7200NW Series 0005", u"IPP_127.0.0.2_1"}}));
  bool seen = false;
  for (const Driver& d : Drivers())
    if (d.name == u"Varnex V7200NW Fax") {
      seen = true;
      EXPECT_EQ(d.monitor, u"Varnex V7200 Language Monitor");
    }
  EXPECT_TRUE(seen);
  EXPECT_FALSE(fs::exists(product_ / "vxfax.inf"));
}

TEST_F(FaxStep, NetworkFaxWithoutTheModelsEntryDoesNothing) {
  CopyCut(u"Varnex V7200N Series", choices_.chosenModel, 260);
  choices_.connection = kConnectionNetwork;
  choices_.chosenPrinters = {Record(u"Varnex V7200N Series 0001", u"127.0.0.1")};
  InstallNetworkFax(choices_);
  EXPECT_TRUE(Drivers().empty());
  EXPECT_TRUE(Queues().empty());
  EXPECT_TRUE(fs::exists(product_ / "vxfax.inf"));
}

TEST_F(FaxStep, DifxFaxMarksEveryFaxModelWhenNoneIsConnected) {
  auto a = Plug(u"USBPRINT\\VarnexV7200NW_series_Fax", u"F1", 1, false, 0x7203);
  auto b = Plug(u"USBPRINT\\VarnexV7300NW_series_Fax", u"F2", 2, false, 0x7303);
  auto printer = Plug(u"USBPRINT\\VarnexV7200NW_series", u"P1", 3, false, 0x7203);
  InstallFaxByDifx(choices_);
  EXPECT_EQ(DeviceFlags(plat::devices::PrinterInstanceId(a)), CONFIGFLAG_REINSTALL);
  EXPECT_EQ(DeviceFlags(plat::devices::PrinterInstanceId(b)), CONFIGFLAG_REINSTALL);
  EXPECT_EQ(DeviceFlags(plat::devices::PrinterInstanceId(printer)), 0u);
  EXPECT_EQ(StoreInfs().size(), 1u);
}

}  // namespace

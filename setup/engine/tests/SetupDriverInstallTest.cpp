// The printer step on the package's own media: the USB route onto a connected printer, the network
// route for chosen printers, an install over an earlier one, and the routes that add nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "plat/text.h"
#include "setup/engine/tests/InstallStepsSupport.h"
#include "win/setupapi.h"
#include "win/user.h"

namespace {

using namespace install_test;

class DriverStep : public InstallMachine {};

const std::vector<std::u16string> kMediaDependents = {
    u"vx7200zhcn.dll", u"vx7200enus.dll", u"vx7200ru.dll",   u"vx7200ja.dll",   u"vx7200ar.dll",
    u"vx7200fr.dll",   u"vx7200it.dll",   u"vx7200esmx.dll", u"vx7200sv.dll",   u"vx7200no.dll",
    u"vx7200he.dll",   u"vx7200de.dll",   u"vx7200zhtw.dll", u"vx7200tr.dll",   u"vx7200ResBmp.dll",
    u"vx7200DuplexDlg.exe", u"vx7200zhcn.chm", u"vx7200enus.chm", u"vx7200ru.chm", u"vx7200ja.chm",
    u"vx7200ar.chm",   u"vx7200fr.chm",   u"vx7200it.chm",   u"vx7200esmx.chm", u"vx7200sv.chm",
    u"vx7200no.chm",   u"vx7200he.chm",   u"vx7200de.chm",   u"vx7200zhtw.chm", u"vx7200tr.chm"};

TEST_F(DriverStep, UsbInstallOnTheConnectedPrinter) {
  auto printer = Plug(u"USBPRINT\\VarnexV7200_series36E2", u"VX0001", 1, true);
  const std::u16string instance = plat::devices::PrinterInstanceId(printer);
  SetDeviceFlags(instance, CONFIGFLAG_REINSTALL);
  HWND page = CreateWindowExW(0, u"STATIC", u"page", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  choices_.page = page;
  choices_.usbDeviceFound = TRUE;
  CopyCut(u"LPT1", choices_.usbPort, 260);
  const std::string inf = MediaFile("vx7200.inf");

  InstallComponents(choices_);

  EXPECT_EQ(std::u16string(choices_.usbPort), u"USB001");  // the frame sees the port the queue took
  auto monitors = Monitors();
  EXPECT_NE(std::find(monitors.begin(), monitors.end(), u"Varnex V7200 Language Monitor"), monitors.end());
  auto drivers = Drivers();
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].name, u"Varnex V7200 Series");
  EXPECT_EQ(drivers[0].monitor, u"Varnex V7200 Language Monitor");
  EXPECT_EQ(drivers[0].datatype, u"RAW");
  EXPECT_EQ(drivers[0].driverPath, u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\vx7200dr.dll");
  // The device's install from the INF adds the driver again with the INF's files, the same ones.
  auto dependents = drivers[0].dependents, expected = kMediaDependents;
  std::sort(dependents.begin(), dependents.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dependents, expected);
  auto queues = Queues();
  ASSERT_EQ(queues.size(), 1u);  // the class adds none: the port has its queue
  EXPECT_EQ(queues[0].name, u"Varnex V7200 Series");
  EXPECT_EQ(queues[0].port, u"USB001");
  EXPECT_EQ(queues[0].processor, u"WinPrint");
  EXPECT_EQ(queues[0].datatype, u"RAW");
  // The device is bound to the INF, which moved from the product folder into the store.
  EXPECT_EQ(DeviceFlags(instance) & CONFIGFLAG_REINSTALL, 0u);
  EXPECT_EQ(setup_test::TextValue(u"SYSTEM\\CurrentControlSet\\Enum\\" + instance, u"FriendlyName"),
            u"Varnex V7200 Series");
  EXPECT_FALSE(fs::exists(product_ / "vx7200.inf"));
  ASSERT_EQ(StoreInfs(), std::vector<std::string>{"oem0.inf"});
  EXPECT_EQ(DriveFile("Windows/inf/oem0.inf"), inf);

  std::vector<LPARAM> progress;
  MSG msg;
  while (PeekMessageW(&msg, page, WM_SETUP_PROGRESS, WM_SETUP_PROGRESS, PM_REMOVE))
    if (msg.wParam == SETUP_PROGRESS_STEP) progress.push_back(msg.lParam);
  EXPECT_EQ(progress, (std::vector<LPARAM>{40, 50}));
  DestroyWindow(page);
}

TEST_F(DriverStep, UsbPortsThatDoNotBeginWithUsbBecomeUsb001) {
  Plug(u"USBPRINT\\VarnexV7200_series36E2", u"VX0001", 1, true);
  Plug(u"USBPRINT\\VarnexV7200_series36E2", u"VX0002", 2, true);
  struct Case {
    const char16_t* stored;
    const char16_t* used;
  } cases[] = {{u"LPT1", u"USB001"}, {u"", u"USB001"}, {u"usb002", u"USB001"}, {u"USB002", u"USB002"}};
  choices_.usbDeviceFound = TRUE;
  for (const Case& c : cases) {
    CopyCut(c.stored, choices_.usbPort, 260);
    InstallComponents(choices_);
    EXPECT_EQ(std::u16string(choices_.usbPort), c.used) << plat::ToUtf8(c.stored);
  }
}

TEST_F(DriverStep, UsbInstallWithoutAFoundDeviceOnlyCopiesTheInf) {
  choices_.usbDeviceFound = FALSE;
  InstallComponents(choices_);
  EXPECT_TRUE(Drivers().empty());
  EXPECT_TRUE(Queues().empty());
  EXPECT_FALSE(fs::exists(product_ / "vx7200.inf"));
  EXPECT_EQ(StoreInfs(), std::vector<std::string>{"oem0.inf"});
  EXPECT_EQ(std::u16string(choices_.usbPort), u"");
}

TEST_F(DriverStep, NetworkInstallOfTwoPrintersThroughTheMakersMonitor) {
  choices_.connection = kConnectionNetwork;
  CopyCut(u"Varnex V7200N Series", choices_.chosenModel, 260);
  choices_.chosenPrinters = {Record(u"Varnex V7200N Series 0004", u"127.0.0.1"),
                             Record(u"Varnex V7200N Series 0005", u"::1")};
  InstallComponents(choices_);

  auto drivers = Drivers();
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].name, u"Varnex V7200N Series");
  auto queues = Queues();
  ASSERT_EQ(queues.size(), 2u);
  EXPECT_EQ(queues[0].name, u"Varnex V7200N Series 0004");
  EXPECT_EQ(queues[0].port, u"IPP_127.0.0.1_1");
  EXPECT_EQ(queues[1].name, u"Varnex V7200N Series 0005");
  EXPECT_EQ(queues[1].port, u"IPP_::1_1");
  for (const Queue& q : queues) EXPECT_EQ(q.processor, u"Varnex Print Processor");
  auto monitors = Monitors();
  EXPECT_NE(std::find(monitors.begin(), monitors.end(), u"Varnex TCP MON"), monitors.end());
  EXPECT_TRUE(fs::exists(plat::DriveRoot() / "Windows/System32/spool/prtprocs/x64/vxprint.dll"));
  EXPECT_EQ(StoreInfs(), std::vector<std::string>{"oem0.inf"});
}

TEST_F(DriverStep, AnInstallOverAnEarlierOneGetsTheNextNumberedPort) {
  choices_.connection = kConnectionNetwork;
  CopyCut(u"Varnex V7200N Series", choices_.chosenModel, 260);
  choices_.chosenPrinters = {Record(u"Varnex V7200N Series 0000", u"127.0.0.1")};
  InstallComponents(choices_);
  ASSERT_EQ(Queues().size(), 1u);
  // The second run: the media's INF is back in the product folder, the same address chosen again.
  fs::copy_file(plat::BuildDir() / "package/vx7200.inf", product_ / "vx7200.inf");
  choices_.chosenPrinters = {Record(u"Varnex V7200N Series 0001", u"127.0.0.1")};
  InstallComponents(choices_);

  auto queues = Queues();
  ASSERT_EQ(queues.size(), 2u);
  EXPECT_EQ(queues[0].port, u"IPP_127.0.0.1_1");
  EXPECT_EQ(queues[1].port, u"IPP_127.0.0.1_2");
  EXPECT_EQ(Drivers().size(), 1u);
  // The same INF is the store's copy already.
  EXPECT_EQ(StoreInfs(), std::vector<std::string>{"oem0.inf"});
  EXPECT_FALSE(fs::exists(product_ / "vx7200.inf"));
}

TEST_F(DriverStep, NettypeOneUsesTheChosenPortOnTheStandardMonitor) {
  std::string cfg = MediaFile("SetupCFG.xml");
  cfg.replace(cfg.find("<Nettype>2</Nettype>"), 20, "<Nettype>1</Nettype>");
  Load(cfg);
  choices_.connection = kConnectionNetwork;
  choices_.chosenPrinters = {Record(u"Office 0001", u"127.0.0.1", u"VNET001"),
                             Record(u"Office 0002", u"127.0.0.1", u"VNET001")};
  InstallComponents(choices_);
  auto queues = Queues();
  ASSERT_EQ(queues.size(), 2u);
  // The port in use by the first queue is neither deleted nor added again: both share it.
  EXPECT_EQ(queues[0].port, u"VNET001");
  EXPECT_EQ(queues[1].port, u"VNET001");
}

TEST_F(DriverStep, NoPrintersChosenAddsNoDriverOrQueue) {
  choices_.connection = kConnectionNetwork;
  InstallComponents(choices_);
  EXPECT_TRUE(Drivers().empty());
  EXPECT_TRUE(Queues().empty());
  EXPECT_EQ(StoreInfs(), std::vector<std::string>{"oem0.inf"});
}

TEST_F(DriverStep, HardwareIdsAreTriedUntilOneBinds) {
  // Three ids for the model, of which only the second names a device that is connected.
  std::string cfg = MediaFile("SetupCFG.xml");
  const std::string row = "<Hardware_Info ID=\"Varnex V7200 Series\">USBPRINT\\VarnexV7200_series36E2</Hardware_Info>";
  ASSERT_NE(cfg.find(row), std::string::npos);
  cfg.replace(cfg.find(row), row.size(),
              "<Hardware_Info ID=\"Varnex V7200 Series\">USBPRINT\\VarnexV7300_series</Hardware_Info>"
              "<Hardware_Info ID=\"Varnex V7200 Series\">USBPRINT\\VarnexV7200_series36E2</Hardware_Info>"
              "<Hardware_Info ID=\"Varnex V7200 Series\">USBPRINT\\VarnexV7200N_series</Hardware_Info>");
  Load(cfg);
  auto first = Plug(u"USBPRINT\\VarnexV7200_series36E2", u"VX0001", 1, true);
  auto third = Plug(u"USBPRINT\\VarnexV7200N_series1111", u"VX0002", 2, true, 0x7201);
  choices_.usbDeviceFound = TRUE;
  CopyCut(u"USB001", choices_.usbPort, 260);
  InstallComponents(choices_);
  EXPECT_EQ(setup_test::TextValue(u"SYSTEM\\CurrentControlSet\\Enum\\" + plat::devices::PrinterInstanceId(first),
                                  u"FriendlyName"),
            u"Varnex V7200 Series");
  // The third id is never tried once the second bound.
  EXPECT_EQ(setup_test::TextValue(u"SYSTEM\\CurrentControlSet\\Enum\\" + plat::devices::PrinterInstanceId(third),
                                  u"Driver"),
            u"<missing>");
}

TEST_F(DriverStep, DependentFilesOfTheConfiguration) {
  struct Case {
    const char* depfiles;
    std::vector<std::u16string> list;
  } cases[] = {
      {"vx7200enus.dll#vx7200ResBmp.dll#vx7200DuplexDlg.exe",
       {u"vx7200enus.dll", u"vx7200ResBmp.dll", u"vx7200DuplexDlg.exe"}},
      {"", {}},
  };
  const std::string media = MediaFile("SetupCFG.xml");
  for (const Case& c : cases) {
    std::string cfg = media;
    size_t from = cfg.find("<depfiles>") + 10, to = cfg.find("</depfiles>");
    cfg.replace(from, to - from, c.depfiles);
    Load(cfg);
    std::u16string name = u"Varnex V7200N Series " + std::u16string(c.list.empty() ? u"A" : u"B");
    CopyCut(name, choices_.chosenModel, 260);
    choices_.connection = kConnectionNetwork;
    choices_.chosenPrinters = {Record(name.c_str(), u"127.0.0.1")};
    InstallComponents(choices_);
    bool seen = false;
    for (const Driver& d : Drivers())
      if (d.name == name) {
        seen = true;
        EXPECT_EQ(d.dependents, c.list) << c.depfiles;
      }
    EXPECT_TRUE(seen) << c.depfiles;
  }
}

}  // namespace

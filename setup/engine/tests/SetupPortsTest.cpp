// InstallNames of new queues and ports, the records the ports are made with, and the reinstall marks.
#include <gtest/gtest.h>

#include <cstring>

#include "plat/text.h"
#include "plat/ui_test.h"
#include "setup/engine/tests/InstallStepsSupport.h"
#include "win/setupapi.h"

namespace {

using namespace install_test;

std::u16string Wide(int n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

class InstallNames : public InstallMachine {
 protected:
  void SetUp() override {
    InstallMachine::SetUp();
    std::u16string name = u"Varnex V7200 Series", env = u"Windows x64", dr = u"vx7200dr.dll", ui = u"vx7200ui.dll";
    DRIVER_INFO_3W d{};
    d.cVersion = 3;
    d.pName = name.data();
    d.pEnvironment = env.data();
    d.pDriverPath = dr.data();
    d.pDataFile = ui.data();
    d.pConfigFile = ui.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
  }
  static void AddPrinterNamed(const char16_t* name) {
    HANDLE h = setup_steps::AddQueue(name, u"Varnex V7200 Series", u"FILE:", u"WinPrint");
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
  }
  // A port of the Standard TCP/IP Port monitor, or of another monitor's Xcv channel (a name text).
  static DWORD AddTcpPort(const std::u16string& name, const char16_t* xcvName = u",XcvMonitor Standard TCP/IP Port") {
    std::u16string channel = xcvName;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    HANDLE xcv = nullptr;
    EXPECT_TRUE(OpenPrinterW(channel.data(), &xcv, &defaults)) << GetLastError();
    DWORD needed = 0, status = 0;
    if (channel.find(u"Standard") != std::u16string::npos) {
      PORT_DATA_1 port{};
      CopyCut(name, port.sztPortName, MAX_PORTNAME_LEN);
      port.dwVersion = 1;
      port.dwProtocol = PROTOCOL_RAWTCP_TYPE;
      port.cbSize = sizeof port;
      CopyCut(u"127.0.0.1", port.sztHostAddress, MAX_NETWORKNAME_LEN);
      port.dwPortNumber = 9100;
      EXPECT_TRUE(XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(&port), sizeof port, nullptr, 0, &needed, &status));
    } else {
      std::u16string text = name;
      EXPECT_TRUE(XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(text.data()),
                           static_cast<DWORD>((text.size() + 1) * 2), nullptr, 0, &needed, &status));
    }
    ClosePrinter(xcv);
    return status;
  }
  template <typename Record>
  static Record Config(const std::u16string& channel, const char16_t* command, const std::u16string& port) {
    std::u16string name = channel;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    HANDLE xcv = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.data(), &xcv, &defaults)) << GetLastError();
    Record out{};
    DWORD needed = 0, status = 0;
    std::u16string in = port;
    CONFIG_INFO_DATA_1 info{};
    info.dwVersion = 1;
    bool standard = channel.find(u"XcvPort") != std::u16string::npos;
    EXPECT_TRUE(XcvDataW(xcv, command,
                         standard ? reinterpret_cast<PBYTE>(&info) : reinterpret_cast<PBYTE>(in.data()),
                         standard ? sizeof info : static_cast<DWORD>((in.size() + 1) * 2),
                         reinterpret_cast<PBYTE>(&out), sizeof out, &needed, &status));
    EXPECT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS)) << std::u16string(command).size();
    ClosePrinter(xcv);
    return out;
  }
  static PORT_DATA_1 Expected(const char16_t* name, const char16_t* host, const char16_t* community, DWORD snmp) {
    PORT_DATA_1 p{};
    CopyCut(name, p.sztPortName, MAX_PORTNAME_LEN);
    p.dwVersion = 1;
    p.dwProtocol = 1;
    p.cbSize = 964;
    CopyCut(host, p.sztHostAddress, MAX_NETWORKNAME_LEN);
    CopyCut(community, p.sztSNMPCommunity, MAX_SNMP_COMMUNITY_STR_LEN);
    CopyCut(host, p.sztIPAddress, MAX_IPADDR_STR_LEN);
    p.dwPortNumber = 9100;
    p.dwSNMPEnabled = snmp;
    p.dwSNMPDevIndex = snmp;
    return p;
  }
};

TEST_F(InstallNames, NextPrinterNameNumbersAboveEveryNumberInUse) {
  int counter = 0;
  EXPECT_EQ(NextPrinterName(u"Office", counter), u"Office 0000");
  EXPECT_EQ(counter, 0);
  struct Case {
    const char16_t* added;  // a printer added before the call, or none
    int counter;
    const char16_t* name;
    int after;
  } cases[] = {
      {u"Office 0003", 0, u"Office 0004", 4},
      {u"Office 0012", 0, u"Office 0013", 13},
      {u"My Office copy", 0, u"Office 0013", 13},   // "copy" reads as 0 and raises nothing here
      {nullptr, 20, u"Office 0020", 20},             // a counter above every number stays
      {u"office 0099", 0, u"Office 0013", 13},       // names are compared with case
      {u"Office", 0, u"Office 0013", 13},            // a name no longer than the base counts not
  };
  for (const Case& c : cases) {
    if (c.added) AddPrinterNamed(c.added);
    int n = c.counter;
    EXPECT_EQ(NextPrinterName(u"Office", n), c.name) << plat::ToUtf8(c.added ? c.added : u"");
    EXPECT_EQ(n, c.after);
  }
  // InstallNames shorter than four characters are read whole.
  AddPrinterNamed(u"7");
  int n = 0;
  EXPECT_EQ(NextPrinterName(u"", n), u" 0100");
}

TEST_F(InstallNames, NextPortNameCountsStandardPortsOnly) {
  EXPECT_EQ(NextPortName(u"VNET"), u"VNET001");
  ASSERT_EQ(AddTcpPort(u"VNET000"), 0u);
  EXPECT_EQ(NextPortName(u"VNET"), u"VNET002");  // n starts at 1
  ASSERT_EQ(AddTcpPort(u"VNET001"), 0u);
  ASSERT_EQ(AddTcpPort(u"VNET007"), 0u);
  EXPECT_EQ(NextPortName(u"VNET"), u"VNET008");
  ASSERT_TRUE(plat::AddTestMonitor(u"Varnex TCP MON", "vxtcpmon.dll")) << GetLastError();
  ASSERT_EQ(AddTcpPort(u"VNET050", u",XcvMonitor Varnex TCP MON"), 0u);
  EXPECT_EQ(NextPortName(u"VNET"), u"VNET008");
  ASSERT_EQ(AddTcpPort(u"vnet020"), 0u);  // the prefix is looked for with case
  EXPECT_EQ(NextPortName(u"VNET"), u"VNET008");
}

TEST_F(InstallNames, MoreThan256StandardPortsCannotBeNumbered) {
  for (int i = 0; i < 257; ++i) ASSERT_EQ(AddTcpPort(u"P" + Wide(i)), 0u);
  plat::ui::ClearMessageBoxes();
  EXPECT_EQ(NextPortName(u"VNET"), u"");
  auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Find Net Port Error");
  EXPECT_EQ(boxes[0].style & 0xF, static_cast<UINT>(MB_OK));
}

TEST_F(InstallNames, MakersMonitorPortRecords) {
  struct Case {
    const char16_t* address;
    const char16_t* port;
    DWORD ipv6;
  } cases[] = {
      {u"127.0.0.1", u"IPP_127.0.0.1_1", 0},
      {u"2001:0db8:0000:0000:0000:ff00:0042:8329", u"IPP_2001:0db8:0000:0000:0000:ff00:0042:8329_1", 1},
  };
  for (const Case& c : cases) {
    WCHAR port[256] = u"before";
    EXPECT_TRUE(AddOwnMonitorPort(c.address, u"Varnex TCP MON", u"vxtcpmon.dll", port));
    EXPECT_EQ(std::u16string(port), c.port);
    PORT_DATA_1 expected = Expected(c.port, c.address, u"mosaic", 1);
    PORT_DATA_1 got = Config<PORT_DATA_1>(u",XcvMonitor Varnex TCP MON", u"GetConfigInfo", c.port);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << plat::ToUtf8(c.address);
    EXPECT_EQ(std::u16string(got.sztIPAddress), std::u16string(c.address).substr(0, 15));
    CONFIG_EX_DATA_1 ex{};
    CopyCut(c.port, ex.sztPortName, CONFIG_EX_PORTNAME_LEN);
    ex.dwVersion = 1;
    ex.cbSize = 424;
    CopyCut(c.address, ex.sztAddress, CONFIG_EX_ADDRESS_LEN);
    ex.dwIPv6 = c.ipv6;
    CONFIG_EX_DATA_1 gotEx = Config<CONFIG_EX_DATA_1>(u",XcvMonitor Varnex TCP MON", u"GetConfigExData", c.port);
    EXPECT_EQ(std::memcmp(&gotEx, &ex, sizeof ex), 0) << plat::ToUtf8(c.address);
  }
}

TEST_F(InstallNames, MakersMonitorWithEveryNumberTakenOrNoMonitor) {
  ASSERT_TRUE(plat::AddTestMonitor(u"Varnex TCP MON", "vxtcpmon.dll")) << GetLastError();
  for (int n = 1; n <= 99; ++n) ASSERT_EQ(AddTcpPort(u"IPP_10.0.0.1_" + Wide(n), u",XcvMonitor Varnex TCP MON"), 0u);
  WCHAR port[256] = {};
  EXPECT_TRUE(AddOwnMonitorPort(u"10.0.0.1", u"Varnex TCP MON", u"vxtcpmon.dll", port));
  EXPECT_EQ(std::u16string(port), u"IPP_10.0.0.1");
  // A monitor whose library is not in System32 cannot be added: no port, the buffer as it was.
  WCHAR kept[256] = u"kept";
  EXPECT_FALSE(AddOwnMonitorPort(u"10.0.0.2", u"Other TCP MON", u"missing.dll", kept));
  EXPECT_EQ(std::u16string(kept), u"kept");
}

TEST_F(InstallNames, StandardPortsReplaceUnusedOnesAndSkipUsedOnes) {
  WCHAR port[256] = {};
  AddStandardTcpIpPort(u"127.0.0.1", port);
  EXPECT_EQ(std::u16string(port), u"IPP_127.0.0.1_1");
  PORT_DATA_1 expected = Expected(u"IPP_127.0.0.1_1", u"127.0.0.1", u"", 0);
  PORT_DATA_1 got = Config<PORT_DATA_1>(u",XcvPort IPP_127.0.0.1_1", u"GetConfigInfo", u"");
  EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
  // Not in use, the port is made again under its own name; in use, the next number is taken.
  AddStandardTcpIpPort(u"127.0.0.1", port);
  EXPECT_EQ(std::u16string(port), u"IPP_127.0.0.1_1");
  HANDLE queue = setup_steps::AddQueue(u"Office", u"Varnex V7200 Series", port, u"WinPrint");
  ASSERT_NE(queue, nullptr) << GetLastError();
  ClosePrinter(queue);
  AddStandardTcpIpPort(u"127.0.0.1", port);
  EXPECT_EQ(std::u16string(port), u"IPP_127.0.0.1_2");
}

TEST_F(InstallNames, ChosenPortIsMadeAgainWithTheAddressUnlessAQueueUsesIt) {
  auto record = [&] { return Config<PORT_DATA_1>(u",XcvPort VNET001", u"GetConfigInfo", u""); };
  AddChosenStandardPort(u"VNET001", u"127.0.0.1");
  PORT_DATA_1 expected = Expected(u"VNET001", u"127.0.0.1", u"", 0);
  PORT_DATA_1 got = record();
  EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
  AddChosenStandardPort(u"VNET001", u"127.0.0.2");
  EXPECT_EQ(std::u16string(record().sztHostAddress), u"127.0.0.2");
  HANDLE queue = setup_steps::AddQueue(u"Office", u"Varnex V7200 Series", u"VNET001", u"WinPrint");
  ASSERT_NE(queue, nullptr) << GetLastError();
  ClosePrinter(queue);
  AddChosenStandardPort(u"VNET001", u"127.0.0.3");
  EXPECT_EQ(std::u16string(record().sztHostAddress), u"127.0.0.2");
}

class ReinstallMarks : public InstallMachine {};

TEST_F(ReinstallMarks, MarksEveryDeviceOfTheIdPresentOrNot) {
  auto a = Plug(u"USBPRINT\\VarnexV7200_series", u"A1", 1, true);
  auto b = Plug(u"USBPRINT\\VarnexV7200_series", u"B2", 2, false);
  auto c = Plug(u"USBPRINT\\VarnexV7200N_series", u"C3", 3, true, 0x7201);
  SetDeviceFlags(plat::devices::PrinterInstanceId(a), CONFIGFLAG_DISABLED);
  EXPECT_TRUE(MarkDevicesForReinstall(u"USBPRINT\\VarnexV7200_series"));
  EXPECT_EQ(DeviceFlags(plat::devices::PrinterInstanceId(a)), CONFIGFLAG_DISABLED | CONFIGFLAG_REINSTALL);
  EXPECT_EQ(DeviceFlags(plat::devices::PrinterInstanceId(b)), CONFIGFLAG_REINSTALL);
  EXPECT_EQ(DeviceFlags(plat::devices::PrinterInstanceId(c)), 0u);
  EXPECT_TRUE(MarkDevicesForReinstall(u"USBPRINT\\Varnex_series"));  // matches nothing
  // A device without its flags stops the marks.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (u"SYSTEM\\CurrentControlSet\\Enum\\" + plat::devices::PrinterInstanceId(c)).c_str(),
                          0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  RegDeleteValueW(key, u"ConfigFlags");
  RegCloseKey(key);
  EXPECT_FALSE(MarkDevicesForReinstall(u"USBPRINT\\VarnexV7200N_series"));
}

// The default simulated printer presents the V7200's id with its checksum, as a real one does. The
// ids the installer and the uninstaller build from the model's name reach it, other models' and
// the fax id do not; and one of the configuration's flagged-device rows, taken as the enumerator
// of a device set as the uninstaller takes it, selects it.
TEST_F(ReinstallMarks, TheModelsIdsAndTheFlaggedRowsReachTheDefaultSimulatedPrinter) {
  plat::devices::UsbPrinter printer;
  ASSERT_TRUE(plat::devices::AddUsbPrinter(printer));
  const std::u16string instance = plat::devices::PrinterInstanceId(printer);
  struct Case {
    std::u16string id;
    DWORD flags;
  } cases[] = {
      {u"USBPRINT\\Varnex" + ModelWord(u"Varnex V7200 Series") + u"_series", CONFIGFLAG_REINSTALL},
      {u"USBPRINT\\Varnex" + ModelWord(u"Varnex V7200N Series") + u"_series", 0},
      {u"USBPRINT\\VarnexV7200_series_Fax", 0},
      {u"USBPRINT\\VarnexV7200_seri", 0},  // what follows is no checksum
      {u"USBPRINT\\VarnexV7200_series36E2", CONFIGFLAG_REINSTALL},
  };
  for (const Case& c : cases) {
    SetDeviceFlags(instance, 0);
    EXPECT_TRUE(MarkDevicesForReinstall(c.id.c_str())) << plat::ToUtf8(c.id);
    EXPECT_EQ(DeviceFlags(instance), c.flags) << plat::ToUtf8(c.id);
  }

  ConfigRowList rows;
  ASSERT_TRUE(QueryConfigRows(u"/SERTUP_INFO/DEVICEFLAG/Flag", "ID", rows));
  bool selected = false;
  for (const ConfigRow& row : rows) {
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, row.text, nullptr, DIGCF_ALLCLASSES);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
      WCHAR id[512] = {};
      selected = selected || (SetupDiGetDeviceInstanceIdW(set, &device, id, 512, nullptr) && id == instance);
    }
    SetupDiDestroyDeviceInfoList(set);
  }
  EXPECT_TRUE(selected);
}

TEST(ModelWords, BetweenTheFirstAndSecondBlank) {
  struct Case {
    const char16_t* model;
    const char16_t* word;
  } cases[] = {{u"Varnex V7200 Series", u"V7200"}, {u"Varnex V7300NW Series", u"V7300NW"},
               {u"Varnex V7200", u""},            {u"Varnex  Series", u""},
               {u"", u""}};
  for (const Case& c : cases) EXPECT_EQ(ModelWord(c.model), c.word) << std::u16string(c.model).size();
}

}  // namespace

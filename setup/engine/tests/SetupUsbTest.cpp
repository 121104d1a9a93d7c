#include "setup/engine/SetupUsb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "plat/devices.h"
#include "setup/engine/tests/SetupTestSupport.h"
#include "win/spooler.h"

namespace {

class UsbTable : public setup_test::EngineTest {};

TEST_F(UsbTable, PackageTableRecognisesTheFamily) {
  Load(R"(<SERTUP_INFO><USB>
    <USB_Info ID="Varnex V7100 Series">USB\VID_2E7A&amp;PID_7100</USB_Info>
    <USB_Info ID="Varnex V7200 Series">USB\VID_2E7A&amp;PID_7200</USB_Info>
    <USB_Info ID="Varnex V7200 Fax">USB\VID_2E7A&amp;PID_7200&amp;MI_02</USB_Info>
    <USB_Info ID="Lower">usb\vid_2e7a&amp;pid_7300</USB_Info>
  </USB></SERTUP_INFO>)");
  struct Case {
    const char16_t* id;
    BOOL found;
    const char16_t* model;
  } cases[] = {
      {u"USB\\VID_2E7A&PID_7100\\5&1A2B3C&0&1", TRUE, u"Varnex V7100 Series"},
      // The later of two matching entries wins.
      {u"USB\\VID_2E7A&PID_7200&MI_02\\6&22&0&0002", TRUE, u"Varnex V7200 Fax"},
      {u"USB\\VID_2E7A&PID_7200&MI_00\\6&22&0&0000", TRUE, u"Varnex V7200 Series"},
      // Letters A to Z compare without case.
      {u"USB\\VID_2E7A&PID_7300\\1", TRUE, u"Lower"},
      {u"usb\\vid_2e7a&pid_7100", TRUE, u"Varnex V7100 Series"},
      {u"USB\\VID_2E7A&PID_710", FALSE, u"unchanged"},
      {u"USB\\VID_2E7B&PID_7100", FALSE, u"unchanged"},
      {u"", FALSE, u"unchanged"},
  };
  for (const Case& c : cases) {
    WCHAR model[260] = u"unchanged";
    EXPECT_EQ(FindUsbInfoValue(c.id, model), c.found) << std::u16string(c.id).size();
    EXPECT_EQ(std::u16string(model), c.model);
  }
}

TEST_F(UsbTable, CaseFoldingIsForAsciiLettersOnly) {
  // Configuration texts come through the ANSI code page: 0xE9 is U+00E9.
  Load("<SERTUP_INFO><USB><USB_Info ID=\"M\">USB\\\xE9</USB_Info></USB></SERTUP_INFO>");
  WCHAR model[260] = {};
  EXPECT_TRUE(FindUsbInfoValue(u"USB\\\u00e9", model));
  EXPECT_FALSE(FindUsbInfoValue(u"USB\\\u00c9", model));  // its capital is another character here
}

TEST_F(UsbTable, EmptyEntryMatchesNothing) {
  Load(R"(<SERTUP_INFO><USB>
    <USB_Info ID="Varnex V7200 Series">USB\VID_2E7A&amp;PID_7200</USB_Info>
    <USB_Info ID="Any"></USB_Info>
  </USB></SERTUP_INFO>)");
  struct Case {
    const char16_t* id;
    BOOL found;
    const char16_t* model;
  } cases[] = {
      {u"PCI\\VEN_8086", FALSE, u"unchanged"},
      {u"", FALSE, u"unchanged"},
      // The later empty row does not take the device from the row that names it.
      {u"USB\\VID_2E7A&PID_7200\\1", TRUE, u"Varnex V7200 Series"},
  };
  for (const Case& c : cases) {
    WCHAR model[260] = u"unchanged";
    EXPECT_EQ(FindUsbInfoValue(c.id, model), c.found);
    EXPECT_EQ(std::u16string(model), c.model);
  }
}

TEST_F(UsbTable, ThirtyEntriesAndTextsCutAt129) {
  std::string xml = "<SERTUP_INFO><USB>";
  for (int i = 0; i < 32; ++i)
    xml += "<USB_Info ID=\"Model " + std::to_string(i) + "\">USB\\PID_" + std::to_string(100 + i) + "</USB_Info>";
  xml += "<USB_Info ID=\"" + std::string(200, 'L') + "\">" + std::string(200, 'X') + "</USB_Info>";
  xml += "</USB></SERTUP_INFO>";
  Load(xml);
  auto table = BuildUsbModelTable();
  ASSERT_EQ(table.size(), 30u);
  EXPECT_EQ(std::u16string(table[29].model), u"Model 29");
  WCHAR model[260] = u"unchanged";
  EXPECT_TRUE(FindUsbInfoValue(u"USB\\PID_129\\1", model));
  EXPECT_EQ(std::u16string(model), u"Model 29");
  EXPECT_FALSE(FindUsbInfoValue(u"USB\\PID_130\\1", model));  // the thirty-first row is left out

  Load("<?xml version=\"1.0\" encoding=\"utf-8\"?><SERTUP_INFO><USB><USB_Info ID=\"" + std::string(200, 'L') + "\">" + std::string(200, 'X') +
       "</USB_Info></USB></SERTUP_INFO>");
  table = BuildUsbModelTable();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(std::u16string(table[0].id), std::u16string(129, u'X'));
  EXPECT_EQ(std::u16string(table[0].model), std::u16string(129, u'L'));
  // The cut entry is a prefix of the longer identifier.
  EXPECT_TRUE(FindUsbInfoValue(std::u16string(150, u'x').c_str(), model));
}

TEST_F(UsbTable, NothingRecognisedWithoutConfiguration) {
  WCHAR model[260] = u"unchanged";
  EXPECT_TRUE(BuildUsbModelTable().empty());
  EXPECT_FALSE(FindUsbInfoValue(u"USB\\VID_2E7A&PID_7100", model));
  EXPECT_EQ(std::u16string(model), u"unchanged");
}

TEST(UsbOnlyModel, NameExactAndTypeOne) {
  std::vector<ModelRecord> models(3);
  auto set = [](ModelRecord& r, const char16_t* type, const char16_t* name) {
    std::u16string(type).copy(r.type, 255);
    std::u16string(name).copy(r.name, 255);
  };
  set(models[0], u"2", u"Varnex V7200 Series");
  set(models[1], u"1", u"Varnex V7100 Series");
  set(models[2], u"10", u"Varnex V7100W Series");
  struct Case {
    const char16_t* name;
    BOOL usbOnly;
  } cases[] = {{u"Varnex V7100 Series", TRUE},
               {u"Varnex V7200 Series", FALSE},
               {u"varnex v7100 series", FALSE},
               {u"Varnex V7100W Series", FALSE},
               {u"Varnex V7100", FALSE}};
  for (const Case& c : cases) EXPECT_EQ(IsUsbOnlyModel(c.name, models), c.usbOnly);
  EXPECT_FALSE(IsUsbOnlyModel(u"Varnex V7100 Series", {}));
}

TEST(UsbPort, NamesAndInterfaceMarks) {
  struct Case {
    DWORD number;
    const char16_t* name;
  } cases[] = {{1, u"USB001"}, {42, u"USB042"}, {999, u"USB999"}, {1000, u"USB1000"}};
  for (const Case& c : cases) {
    WCHAR port[256];
    FormatUsbPortName(c.number, port);
    EXPECT_EQ(std::u16string(port), c.name);
  }
  EXPECT_TRUE(IsFaxInterfaceId(u"USB\\VID_2E7A&PID_7203&MI_02\\6&1&0&0002"));
  EXPECT_FALSE(IsFaxInterfaceId(u"USB\\VID_2E7A&PID_7203&MI_00\\6&1&0&0000"));
  EXPECT_TRUE(IsDot4DevicePath(u"\\\\?\\dot4#vid_2e7a#dot4#1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"));
  EXPECT_FALSE(IsDot4DevicePath(u"\\\\?\\usb#vid_2e7a&pid_7100#5&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"));
}

}  // namespace

namespace {

class UsbPrinterOfDriver : public plat::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::AddTestDriver({.name = u"Varnex V7200 Series", .driver = u"vxdrv.dll", .config = u"vxui.dll"}));
    ASSERT_TRUE(plat::AddTestDriver({.name = u"Other Printer", .driver = u"otherdrv.dll", .config = u"vxui.dll"}));
    for (const char16_t* port : {u"USB001", u"USB002", u"IP_10.0.0.5"})
      ASSERT_TRUE(plat::AddTestLocalPort(port)) << GetLastError();
  }
  static void AddPrinter(std::u16string name, std::u16string port, std::u16string driver) {
    ASSERT_TRUE(plat::AddTestPrinter(name, driver, port)) << GetLastError();
  }
};

TEST_F(UsbPrinterOfDriver, FirstPrinterOfTheDriverOnAUsbPort) {
  WCHAR name[512] = u"unchanged";
  EXPECT_EQ(FindUsbPrinterOfDriver(name, u"Varnex V7200 Series"), 1);  // no printers at all
  EXPECT_EQ(std::u16string(name), u"unchanged");

  AddPrinter(u"A Network", u"IP_10.0.0.5", u"Varnex V7200 Series");
  AddPrinter(u"B Other", u"USB002", u"Other Printer");
  EXPECT_EQ(FindUsbPrinterOfDriver(name, u"Varnex V7200 Series"), 1);
  EXPECT_EQ(std::u16string(name), u"unchanged");

  AddPrinter(u"C Varnex", u"USB001", u"Varnex V7200 Series");
  struct Case {
    const char16_t* driver;
    const char16_t* printer;
  } cases[] = {{u"Varnex V7200 Series", u"C Varnex"},
               {u"varnex v7200 series", u"unchanged"},  // the driver name compares exactly
               {u"Other Printer", u"B Other"}};
  for (const Case& c : cases) {
    std::u16string(u"unchanged").copy(name, 10);
    name[9] = 0;
    EXPECT_EQ(FindUsbPrinterOfDriver(name, c.driver), 1);
    EXPECT_EQ(std::u16string(name), c.printer);
  }
}

}  // namespace

namespace {

class UsbDeviceRows : public plat::MachineTest {
 protected:
  static std::u16string KeyOf(const std::u16string& devicePath) {
    std::u16string text = devicePath;
    for (char16_t& c : text)
      if (c == u'\\') c = u'#';
    return u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}\\" + text +
           u"\\#\\Device Parameters";
  }
  static void Parameters(const std::u16string& devicePath, DWORD type, DWORD number) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyOf(devicePath).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    std::u16string text = u"7";
    if (type == REG_DWORD)
      RegSetValueExW(key, u"Port Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    else
      RegSetValueExW(key, u"Port Number", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), 4);
    RegCloseKey(key);
  }
};

TEST_F(UsbDeviceRows, PortNumberFaxInterfaceAndDot4Path) {
  const std::u16string guid = u"#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
  const std::u16string plain = u"\\\\?\\usb#vid_2e7a&pid_7200#5&1a&0&1" + guid;
  const std::u16string fax = u"\\\\?\\usb#vid_2e7a&pid_7203&mi_02#6&2b&0&0002" + guid;
  const std::u16string faxNoPort = u"\\\\?\\usb#vid_2e7a&pid_7203&mi_02#6&2c&0&0002" + guid;
  const std::u16string dot4 = u"\\\\?\\dot4#vid_2e7a&pid_7203&mi_02#dot4#7&3d&0" + guid;
  const std::u16string wrongType = u"\\\\?\\usb#vid_2e7a&pid_7300#5&4e&0&1" + guid;
  const std::u16string absent = u"\\\\?\\usb#vid_2e7a&pid_7301#5&5f&0&1" + guid;
  Parameters(plain, REG_DWORD, 1);
  Parameters(fax, REG_DWORD, 3);
  HKEY empty = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyOf(faxNoPort).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &empty,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(empty);
  Parameters(dot4, REG_DWORD, 4);
  Parameters(wrongType, REG_SZ, 0);

  struct Case {
    const char16_t* instanceId;
    std::u16string path;
    const char16_t* port;
    bool faxRow;
  } cases[] = {
      {u"USB\\VID_2E7A&PID_7200\\5&1A&0&1", plain, u"USB001", false},
      {u"USB\\VID_2E7A&PID_7203&MI_02\\6&2B&0&0002", fax, u"USB003", true},
      {u"USB\\VID_2E7A&PID_7203&MI_02\\6&2C&0&0002", faxNoPort, u"", false},
      {u"USB\\VID_2E7A&PID_7203&MI_02\\7&3D&0", dot4, u"", false},
      {u"USB\\VID_2E7A&PID_7300\\5&4E&0&1", wrongType, u"", false},
      {u"USB\\VID_2E7A&PID_7301\\5&5F&0&1", absent, u"", false},
  };
  for (const Case& c : cases) {
    UsbDeviceRowList rows;
    FaxPortRowList faxRows;
    AddUsbDeviceRow(c.instanceId, c.path.c_str(), u"Varnex V7200NW Series", rows, faxRows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::u16string(rows[0].model), u"Varnex V7200NW Series");
    EXPECT_EQ(std::u16string(rows[0].port), c.port) << c.path.size();
    ASSERT_EQ(faxRows.size(), c.faxRow ? 1u : 0u);
    if (c.faxRow) {
      EXPECT_EQ(std::u16string(faxRows[0].port), c.port);
      EXPECT_EQ(std::u16string(faxRows[0].model), u"Varnex V7200NW Series");
    }
  }
  // Looking for a device's port leaves no key behind.
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyOf(absent).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
}

}  // namespace

namespace {

class UsbEnumeration : public setup_test::EngineTest {
 protected:
  void Plug(const plat::devices::UsbPrinter& printer, bool present) {
    ASSERT_TRUE(plat::devices::AddUsbPrinter(printer));
    if (!present) return;
    std::filesystem::create_directories(machine_.root() / "usb");
    char name[32];
    std::snprintf(name, sizeof name, "USB%03u.sock", printer.portNumber);
    std::ofstream(machine_.root() / "usb" / name).put('\0');
  }
};

// Only present devices of the family count, each with the port its interface names.
TEST_F(UsbEnumeration, PresentFamilyPrintersWithTheirPorts) {
  Load(R"(<SERTUP_INFO><USB>
    <USB_Info ID="Varnex V7200 Series">USB\VID_2E7A&amp;PID_7200</USB_Info>
    <USB_Info ID="Varnex V7300 Series">USB\VID_2E7A&amp;PID_7300</USB_Info>
  </USB></SERTUP_INFO>)");
  plat::devices::UsbPrinter v7200, v7300, unplugged, foreign;
  v7200.serial = u"A1";
  v7300 = {0x2E7A, 0x7300, u"B2", 4, u"USBPRINT\\VarnexV7300_series1111", u"Varnex V7300 series"};
  unplugged = {0x2E7A, 0x7200, u"C3", 5, u"USBPRINT\\VarnexV7200_series36E2", u"Varnex V7200 series"};
  foreign = {0x1234, 0x0001, u"D4", 6, u"USBPRINT\\Other_series0000", u"Other"};
  Plug(v7200, true);
  Plug(v7300, true);
  Plug(unplugged, false);
  Plug(foreign, true);

  UsbDeviceRowList rows;
  FaxPortRowList faxRows;
  EnumUsbPrinterPorts(rows, faxRows);
  std::vector<std::pair<std::u16string, std::u16string>> found;
  for (const auto& row : rows) found.emplace_back(row.model, row.port);
  std::sort(found.begin(), found.end());
  std::vector<std::pair<std::u16string, std::u16string>> expected = {{u"Varnex V7200 Series", u"USB001"},
                                                                     {u"Varnex V7300 Series", u"USB004"}};
  EXPECT_EQ(found, expected);
  EXPECT_TRUE(faxRows.empty());
}

}  // namespace

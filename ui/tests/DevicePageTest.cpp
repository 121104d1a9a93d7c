// The device page on a machine with the driver installed: the driver's version from its INF, and
// the sleep time asked of and sent to the printer simulator on USB001, byte for byte.
#include "ui/DevicePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "plat/devices.h"
#include "plat/paths.h"
#include "plat/ui_test.h"
#include "tools/printersim/server.h"
#include "ui/SheetContext.h"
#include "ui/tests/DriverInstall.h"
#include "win/prsht.h"
#include "win/registry.h"

namespace {

namespace pui = plat::ui;

TEST(AclBlock, GetAndSet) {
  struct Case {
    bool set;
    int minutes;
    BYTE bytes[16];
  } cases[] = {
      {false, 15, {0x00, 0xAC, 0xFF, 0x83}},
      {true, 15, {0x00, 0xAC, 0xFF, 0x82, 0x00, 0x0F}},
      {true, 60, {0x00, 0xAC, 0xFF, 0x82, 0x00, 0x3C}},
      {true, 300, {0x00, 0xAC, 0xFF, 0x82, 0x01, 0x2C}},
  };
  for (const Case& c : cases) {
    BYTE block[16];
    std::memset(block, 0x55, sizeof block);
    BuildAclCommandBlock(c.set, c.minutes, block);
    EXPECT_EQ(std::memcmp(block, c.bytes, 16), 0) << c.minutes;
  }
}

class DevicePageTest : public uitest::InstalledDriver {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::devices::AddUsbPrinter({}));
    // The USB port is there while its printer is.
    StartPrinter(30);
    port_ = u"USB001";
    InstalledDriver::SetUp();
  }
  void TearDown() override {
    ClosePage();
    StopPrinter();
  }
  void StopPrinter() {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
  }
  void ClosePage() {
    if (sheet_) DestroyWindow(sheet_);
    if (printer_handle_) ClosePrinter(printer_handle_);
    if (library_) FreeLibrary(library_);
    sheet_ = nullptr;
    printer_handle_ = nullptr;
    library_ = nullptr;
  }
  void StartPrinter(uint16_t sleepTime) {
    printersim::ServerOptions options;
    options.tcp = false;
    options.usbRoot = plat::MachineRoot();
    options.usbPort = "USB001";
    options.log = nullptr;
    options.printer.sleepTime = sleepTime;
    server_ = std::make_unique<printersim::Server>(options);
    std::string error;
    ASSERT_TRUE(server_->open(error)) << error;
    thread_ = std::thread([this] { server_->run(); });
  }
  // The exchange needs the USB printing interface opened as a file by its device path.
  bool DevicePathOpens() {
    WCHAR path[260];
    FindUsbDevicePath(u"USB001", path);
    HANDLE device = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return false;
    CloseHandle(device);
    server_->waitForJobs(1, std::chrono::seconds(20));
    jobsBefore_ = 1;
    return true;
  }
  std::vector<printersim::JobRecord> Jobs(size_t n) { return server_->waitForJobs(n, std::chrono::seconds(20)); }

  HWND OpenPage(DWORD access = PRINTER_ALL_ACCESS) {
    WCHAR folder[MAX_PATH];
    GetDllFolder(folder);
    library_ = LoadLibraryW((std::u16string(folder) + u"vx7200enus.dll").c_str());
    context_ = std::make_unique<SheetContext>();
    printer_handle_ = Open(access);
    context_->Printer = printer_handle_;
    context_->LanguageLibrary = library_;
    lstrcpynW(context_->DriverName, driverName_.c_str(), 260);
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.hInstance = library_;
    page.pszTemplate = MAKEINTRESOURCEW(651);
    page.pfnDlgProc = DevicePageProc;
    page.lParam = reinterpret_cast<LPARAM>(context_.get());
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS;
    header.pszCaption = u"Office Properties";
    header.nPages = 1;
    header.ppsp = &page;
    sheet_ = reinterpret_cast<HWND>(PropertySheetW(&header));
    EXPECT_NE(sheet_, nullptr);
    page_ = PropSheet_GetCurrentPageHwnd(sheet_);
    return page_;
  }
  pui::ControlState Item(int id) { return pui::Inspect(GetDlgItem(page_, id)); }
  std::u16string StoredSleepTime() {
    WCHAR text[64] = {};
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(printer_handle_, const_cast<LPWSTR>(u"SleepTime"), &type, reinterpret_cast<LPBYTE>(text),
                        sizeof text, &needed) != ERROR_SUCCESS)
      return u"<none>";
    return text;
  }
  static std::string Bytes(const uint8_t* b, size_t n) { return std::string(reinterpret_cast<const char*>(b), n); }

  std::unique_ptr<printersim::Server> server_;
  size_t jobsBefore_ = 0;
  std::thread thread_;
  std::unique_ptr<SheetContext> context_;
  HANDLE printer_handle_ = nullptr;
  HMODULE library_ = nullptr;
  HWND sheet_ = nullptr;
  HWND page_ = nullptr;
};

TEST_F(DevicePageTest, ThePrintersUsbDevice) {
  WCHAR port[130], driver[130], path[260];
  ASSERT_TRUE(GetPrinterPortAndDriver(printer_.c_str(), port, driver));
  EXPECT_EQ(std::u16string(port), u"USB001");
  EXPECT_EQ(std::u16string(driver), driverName_);
  FindUsbDevicePath(port, path);
  EXPECT_EQ(std::u16string(path), plat::devices::UsbInterfacePath({}));
  FindUsbDevicePath(u"USB002", path);
  EXPECT_EQ(std::u16string(path), u"");
  EXPECT_FALSE(IsNetworkPortOf(printer_.c_str()));
  EXPECT_TRUE(PrinterHasNoJobs(printer_.c_str()));
  EXPECT_FALSE(GetPrinterPortAndDriver(u"Nobody", port, driver));
}

TEST_F(DevicePageTest, OpeningAsksThePrinterOverUsb) {
  if (!DevicePathOpens()) GTEST_SKIP() << "the platform does not open USB printing interfaces by device path";
  struct Case {
    int printerValue;
    int selected;
  } cases[] = {{30, 3}, {10, 0}};  // a value the list lacks selects its first item
  size_t jobsSoFar = 0;
  for (const Case& c : cases) {
    if (c.printerValue != 30) {
      int minutes = c.printerValue;
      ASSERT_TRUE(SetSleepTimeOverUsb(printer_.c_str(), &minutes, true));
      ++jobsSoFar;
    }
    OpenPage();
    EXPECT_EQ(Item(1393).selection, c.selected);
    EXPECT_TRUE(Item(1393).enabled);
    EXPECT_EQ(Item(1393).items.size(), 5u);
    EXPECT_EQ(Item(1248).text, u"Varnex V7200 Series");
    auto jobs = Jobs(jobsSoFar + 1);
    ASSERT_EQ(jobs.size(), jobsSoFar + 1);
    const printersim::JobRecord& job = jobs.back();
    EXPECT_EQ(job.via, "usb");
    ASSERT_EQ(job.acl.size(), 1u);
    const uint8_t get[16] = {0x00, 0xAC, 0xFF, 0x83};
    EXPECT_EQ(Bytes(job.acl[0].request, 16), Bytes(get, 16));
    EXPECT_EQ(job.uels.size(), 2u);
    ASSERT_FALSE(job.pjl.empty());
    EXPECT_EQ(job.pjl[0].second, "@PJL ENTER LANGUAGE=ACL");
    ++jobsSoFar;
    ClosePage();
  }
}

TEST_F(DevicePageTest, ApplySendsTheChosenTimeAndStoresIt) {
  if (!DevicePathOpens()) GTEST_SKIP() << "the platform does not open USB printing interfaces by device path";
  OpenPage();
  ASSERT_TRUE(pui::Select(GetDlgItem(page_, 1393), 2));  // 15 minutes
  ASSERT_TRUE(pui::ClickId(sheet_, ID_APPLY_NOW));
  auto jobs = Jobs(3);  // asked at opening and at the change, then set
  ASSERT_EQ(jobs.size(), 3u);
  ASSERT_EQ(jobs[2].acl.size(), 1u);
  const uint8_t set[16] = {0x00, 0xAC, 0xFF, 0x82, 0x00, 0x0F};
  EXPECT_EQ(Bytes(jobs[2].acl[0].request, 16), Bytes(set, 16));
  EXPECT_EQ(jobs[2].acl[0].reply[5], 0x01);
  EXPECT_EQ(StoredSleepTime(), u"15");
}

TEST_F(DevicePageTest, AUserWhoIsNoAdministratorCannotChoose) {
  ASSERT_TRUE(plat::SetMachineSetting("user.groups", "Users:enabled;Everyone:enabled"));
  EXPECT_FALSE(CurrentUserIsAdmin());
  OpenPage(PRINTER_ACCESS_USE);
  EXPECT_FALSE(Item(1393).enabled);
  ASSERT_TRUE(plat::SetMachineSetting("user.groups", "Administrators:deny-only;Users:enabled"));
  EXPECT_TRUE(CurrentUserIsAdmin());  // whatever the group's attributes
}

TEST_F(DevicePageTest, WithoutThePrinterTheStoredValueShows) {
  // The simulator gone: the device is unplugged and the exchange fails.
  StopPrinter();
  HANDLE h = Open();
  const char16_t thirty[] = u"30";
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"SleepTime"), REG_SZ, reinterpret_cast<LPBYTE>(const_cast<char16_t*>(thirty)),
                            sizeof thirty),
            static_cast<DWORD>(ERROR_SUCCESS));
  ClosePrinter(h);
  int minutes = 0;
  EXPECT_FALSE(SetSleepTimeOverUsb(printer_.c_str(), &minutes, false));
  OpenPage();
  EXPECT_EQ(Item(1393).selection, 3);
  // Apply writes the chosen minutes though the printer can't be reached.
  ASSERT_TRUE(pui::Select(GetDlgItem(page_, 1393), 4));
  ASSERT_TRUE(pui::ClickId(sheet_, ID_APPLY_NOW));
  EXPECT_EQ(StoredSleepTime(), u"60");
}

TEST_F(DevicePageTest, TheInstalledVersionComesFromTheDriversInf) {
  struct Case {
    const char* inf;
    const char16_t* version;
  } cases[] = {
      {"[Version]\r\nDriverVer=06/01/2026,3.1.0.7\r\n[Helvard]\r\nVarnex V7200 Series=VX7200,USBPRINT\\VarnexV7200_series36E2\r\n",
       u"3.1.0.7"},
      {"[Version]\r\nDriverVer=06/01/2026,3.1.0.7\r\n[Helvard]\r\nVarnex V7200 Series=VX7300,USBPRINT\\Other\r\n", u""},
      {"[Version]\r\nDriverVer=06/01/2026,3.1.0.7\r\n[Helvard]\r\nVarnex V7200 Series=VX7200,USBPRINT\\VarnexV7200_series36E2X\r\n", u""},
      {"[Version]\r\nDriverVer=06/01/2026,3.1.0.7\r\n[Helvard]\r\nVarnex V7200 Series=VX7200,USBPRINT\\VarnexV7200_series36E2\r\n", u"3.1.0.7"},
      {"[Version]\r\nDriverVer=06/01/2026\r\n[Helvard]\r\nVarnex V7200 Series=VX7200,USBPRINT\\VarnexV7200_series36E2\r\n",
       u""},
  };
  auto folder = plat::DriveRoot() / "Windows" / "inf";
  std::filesystem::create_directories(folder);
  for (const Case& c : cases) {
    for (auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename().string().rfind("oem", 0) == 0) std::filesystem::remove(entry.path());
    std::ofstream(folder / "oem3.inf", std::ios::binary) << c.inf;
    WCHAR version[128];
    GetInstalledDriverVersion(version);
    EXPECT_EQ(std::u16string(version), c.version) << c.inf;
  }
  // The package's own INF, as the driver package leaves it in the inf folder.
  std::filesystem::remove(folder / "oem3.inf");
  std::filesystem::copy_file(std::filesystem::path(VX_SOURCE_DIR) / "data/setup/vx7200.inf", folder / "oem12.inf");
  WCHAR version[128];
  GetInstalledDriverVersion(version);
  EXPECT_EQ(std::u16string(version), u"5.1.1.23");
}

TEST_F(DevicePageTest, ANetworkPortShowsNoSleepTime) {
  // A Standard TCP/IP port, as the port wizard makes it.
  PORT_DATA_1 r{};
  std::u16string port = u"IP_127.0.0.1", host = u"127.0.0.1";
  std::memcpy(r.sztPortName, port.data(), port.size() * 2);
  std::memcpy(r.sztHostAddress, host.data(), host.size() * 2);
  r.dwVersion = 1;
  r.dwProtocol = PROTOCOL_RAWTCP_TYPE;
  r.cbSize = sizeof r;
  r.dwPortNumber = 9100;
  std::u16string xcvName = u",XcvMonitor Standard TCP/IP Port";
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE xcv = nullptr;
  ASSERT_TRUE(OpenPrinterW(xcvName.data(), &xcv, &admin));
  BYTE out[100];
  DWORD need = 0, status = 0;
  ASSERT_TRUE(XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(&r), sizeof r, out, sizeof out, &need, &status));
  ClosePrinter(xcv);
  printer_ = u"Upstairs";
  ASSERT_TRUE(plat::AddTestPrinter(printer_, driverName_, port)) << GetLastError();
  EXPECT_TRUE(IsNetworkPortOf(printer_.c_str()));
  EXPECT_FALSE(IsNetworkPortOf(u"Office"));
  OpenPage();
  EXPECT_FALSE(Item(1393).visible);
  EXPECT_FALSE(Item(1447).visible);
  EXPECT_TRUE(Item(1248).visible);
  ApplySleepTime(page_);  // nothing to send, nothing stored
  EXPECT_EQ(StoredSleepTime(), u"<none>");
}

}  // namespace

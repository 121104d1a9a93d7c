#include <cstring>
#include <functional>

#include "plat/text.h"

#include "plat/machine.h"
#include "platform/spooler/tests/fixture.h"

namespace spooltest {
namespace {

using Admin = Spooler;

std::u16string DriverDirectoryOf(LPCWSTR env) {
  WCHAR dir[MAX_PATH];
  DWORD need = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, const_cast<LPWSTR>(env), 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &need))
    return u"error " + std::u16string(1, static_cast<char16_t>(u'0' + GetLastError() % 10));
  return dir;
}

TEST_F(Admin, DirectoriesOfTheEnvironments) {
  EXPECT_EQ(DriverDirectoryOf(nullptr), u"C:\\Windows\\System32\\spool\\drivers\\x64");
  EXPECT_EQ(DriverDirectoryOf(u"Windows x64"), u"C:\\Windows\\System32\\spool\\drivers\\x64");
  EXPECT_EQ(DriverDirectoryOf(u"Windows NT x86"), u"C:\\Windows\\System32\\spool\\drivers\\w32x86");
  WCHAR dir[MAX_PATH];
  DWORD need = 0;
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, const_cast<LPWSTR>(u"Windows IA64"), 1,
                                          reinterpret_cast<LPBYTE>(dir), sizeof dir, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), 10, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(need, sizeof(u"C:\\Windows\\System32\\spool\\drivers\\x64"));
  ASSERT_TRUE(GetPrintProcessorDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &need));
  EXPECT_EQ(std::u16string(dir), u"C:\\Windows\\System32\\spool\\prtprocs\\x64");
  EXPECT_FALSE(GetPrinterDriverDirectoryW(const_cast<LPWSTR>(u"\\\\OTHERPC"), nullptr, 1,
                                          reinterpret_cast<LPBYTE>(dir), sizeof dir, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
}

TEST_F(Admin, TheInstallationSequenceAndItsRemoval) {
  // Monitor: the DLL must be in System32, and only once.
  ASSERT_TRUE(AddMonitor()) << GetLastError();
  EXPECT_FALSE(AddMonitor());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_ALREADY_INSTALLED));
  MONITOR_INFO_2W missing{const_cast<LPWSTR>(u"Other"), nullptr, const_cast<LPWSTR>(u"nosuch.dll")};
  EXPECT_FALSE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&missing)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  // Driver: every file is copied into "3"; a missing one adds nothing.
  DRIVER_INFO_3W d = Driver();
  std::u16string absent = std::u16string(u"testdep.dat") + u'\0' + u"absent.dat" + u'\0' + u'\0';
  d.pDependentFiles = absent.data();
  EXPECT_FALSE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(std::filesystem::exists(DriverDir() / "3/testdrv.dll"));
  ASSERT_TRUE(AddDriver()) << GetLastError();
  for (const char* f : {"testdrv.dll", "testui.dll", "testdep.dat"})
    EXPECT_TRUE(std::filesystem::exists(DriverDir() / "3" / f)) << f;

  // Processor: WinPrint is built in; another one needs its DLL in the processor directory.
  std::u16string proc = u"VxProc", procDll = u"vxproc.dll";
  EXPECT_FALSE(AddPrintProcessorW(nullptr, env_.data(), procDll.data(), proc.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  PutFile(plat::DriveRoot() / "Windows/System32/spool/prtprocs/x64/vxproc.dll");
  ASSERT_TRUE(AddPrintProcessorW(nullptr, env_.data(), procDll.data(), proc.data())) << GetLastError();
  EXPECT_FALSE(AddPrintProcessorW(nullptr, env_.data(), procDll.data(), proc.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_PROCESSOR_ALREADY_INSTALLED));

  // Port, through the local monitor's configuration channel.
  HANDLE xcv = Open(u",XcvMonitor Local Port", SERVER_ACCESS_ADMINISTER);
  std::u16string port = u"C:\\out.prn";
  DWORD status = 0, need = 0;
  ASSERT_TRUE(XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(port.data()),
                       static_cast<DWORD>((port.size() + 1) * 2), nullptr, 0, &need, &status));
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(port.data()),
                       static_cast<DWORD>((port.size() + 1) * 2), nullptr, 0, &need, &status));
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  // Printer: each wrong part gets its own error.
  struct Case {
    std::u16string name, port, driver, processor;
    DWORD error;
  } cases[] = {
      {u"Office", u"NOPORT:", driverName_, winprint_, ERROR_UNKNOWN_PORT},
      {u"Office", port, u"No Such Driver", winprint_, ERROR_UNKNOWN_PRINTER_DRIVER},
      {u"Office", port, driverName_, u"NoProc", ERROR_UNKNOWN_PRINTPROCESSOR},
      {u"Bad,Name", port, driverName_, winprint_, ERROR_INVALID_PRINTER_NAME},
  };
  for (auto& c : cases) {
    PRINTER_INFO_2W p{};
    p.pPrinterName = c.name.data();
    p.pPortName = c.port.data();
    p.pDriverName = c.driver.data();
    p.pPrintProcessor = c.processor.data();
    EXPECT_EQ(AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p)), nullptr);
    EXPECT_EQ(GetLastError(), c.error) << plat::ToUtf8(c.name + u" " + c.port + u" " + c.driver);
  }
  HANDLE printer = AddPrinter(u"Office", port);
  ASSERT_NE(printer, nullptr) << GetLastError();
  WCHAR first[64];
  DWORD firstSize = 64;
  ASSERT_TRUE(GetDefaultPrinterW(first, &firstSize)) << "the first printer becomes the default";
  EXPECT_EQ(std::u16string(first), u"Office");
  EXPECT_EQ(AddPrinter(u"OFFICE", port), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));

  // Default printer and printer data.
  ASSERT_TRUE(SetDefaultPrinterW(u"office"));
  WCHAR name[64];
  DWORD cch = 3;
  EXPECT_FALSE(GetDefaultPrinterW(name, &cch));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(cch, 7u);
  ASSERT_TRUE(GetDefaultPrinterW(name, &cch));
  EXPECT_EQ(std::u16string(name), u"Office");
  BYTE blob[] = {1, 2, 3};
  EXPECT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"Blob"), REG_BINARY, blob, 3), static_cast<DWORD>(ERROR_SUCCESS));

  // Removal in the uninstaller's order: the driver and monitor are in use until the printer goes.
  EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, driverName_.data(), DPD_DELETE_UNUSED_FILES, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));
  ASSERT_TRUE(XcvDataW(xcv, u"DeletePort", reinterpret_cast<PBYTE>(port.data()),
                       static_cast<DWORD>((port.size() + 1) * 2), nullptr, 0, &need, &status));
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_BUSY));
  ASSERT_TRUE(DeletePrinter(printer)) << GetLastError();
  DWORD type = 0;
  EXPECT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"Blob"), &type, blob, 3, &need),
            static_cast<DWORD>(ERROR_PRINTER_DELETED));
  ClosePrinter(printer);
  cch = 64;
  EXPECT_FALSE(GetDefaultPrinterW(name, &cch));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, monitor_.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_IN_USE)) << "the driver still names it";
  ASSERT_TRUE(DeletePrinterDriverExW(nullptr, nullptr, driverName_.data(), DPD_DELETE_UNUSED_FILES, 0))
      << GetLastError();
  EXPECT_FALSE(std::filesystem::exists(DriverDir() / "3/testdrv.dll"));
  EXPECT_FALSE(DeletePrinterDriverExW(nullptr, nullptr, driverName_.data(), DPD_DELETE_UNUSED_FILES, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
  ASSERT_TRUE(DeleteMonitorW(nullptr, nullptr, monitor_.data())) << GetLastError();
  EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, monitor_.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINT_MONITOR));
  ClosePrinter(xcv);
}

TEST_F(Admin, EveryEnumCallFollowsTheSizeProtocol) {
  Install();
  HANDLE h = AddPrinter(u"Second");
  ClosePrinter(h);
  struct Case {
    const char* what;
    std::function<BOOL(LPBYTE, DWORD, LPDWORD, LPDWORD)> call;
    DWORD count;
  } cases[] = {
      {"printers 1", [](LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, b, c, n, r); }, 2},
      {"printers 2", [](LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, b, c, n, r); }, 2},
      {"printers 4", [](LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, b, c, n, r); }, 2},
      {"printers 5", [](LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, b, c, n, r); }, 2},
      {"drivers 3", [](LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumPrinterDriversW(nullptr, nullptr, 3, b, c, n, r); }, 1},
      {"monitors 2", [](LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumMonitorsW(nullptr, 2, b, c, n, r); }, 4},  // with USB and Standard TCP/IP
      {"processors 1", [](LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumPrintProcessorsW(nullptr, nullptr, 1, b, c, n, r); }, 1},
      {"ports 1", [](LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumPortsW(nullptr, 1, b, c, n, r); }, 1},
      {"ports 2", [](LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumPortsW(nullptr, 2, b, c, n, r); }, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD count = 0;
    std::vector<BYTE> buf = EnumTwice(c.call, &count);
    EXPECT_EQ(count, c.count);
  }
  DWORD count = 0;
  auto buf = EnumTwice([](LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumPortsW(nullptr, 2, b, c, n, r); }, &count);
  auto* port = reinterpret_cast<PORT_INFO_2W*>(buf.data());
  EXPECT_EQ(std::u16string(port->pPortName), u"FILE:");
  EXPECT_EQ(std::u16string(port->pMonitorName), u"Local Port");
  EXPECT_EQ(port->fPortType, PORT_TYPE_WRITE);
  buf = EnumTwice([](LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, b, c, n, r); }, &count);
  auto* p1 = reinterpret_cast<PRINTER_INFO_1W*>(buf.data());
  EXPECT_EQ(std::u16string(p1[0].pDescription), u"Office,Test Printer,");
  EXPECT_EQ(p1[0].Flags, PRINTER_ENUM_ICON8);
  buf = EnumTwice([](LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumPrinterDriversW(nullptr, nullptr, 3, b, c, n, r); }, &count);
  auto* d = reinterpret_cast<DRIVER_INFO_3W*>(buf.data());
  EXPECT_EQ(std::u16string(d->pConfigFile), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\testui.dll");
  EXPECT_EQ(std::u16string(d->pDependentFiles), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\testdep.dat");
  EXPECT_EQ(d->pDependentFiles[std::u16string(d->pDependentFiles).size() + 1], u'\0');
  EXPECT_EQ(std::u16string(d->pMonitorName), monitor_);
  // Every string lies inside the buffer, after the records.
  auto inside = [&](const void* s) { return s >= buf.data() + sizeof(DRIVER_INFO_3W) && s < buf.data() + buf.size(); };
  EXPECT_TRUE(inside(d->pName) && inside(d->pEnvironment) && inside(d->pDriverPath) && inside(d->pDefaultDataType));
}

TEST_F(Admin, PrinterLevelsReadAndWrite) {
  Install();
  HANDLE h = Open(u"Office");
  DWORD need = 0;
  EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &need));
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), need, &need));
  auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  EXPECT_EQ(std::u16string(p2->pPortName), u"FILE:");
  EXPECT_EQ(std::u16string(p2->pPrintProcessor), u"WinPrint");
  EXPECT_TRUE(p2->Attributes & PRINTER_ATTRIBUTE_LOCAL);
  ASSERT_NE(p2->pDevMode, nullptr) << "the driver's default DEVMODE";
  EXPECT_EQ(p2->pDevMode->dmDriverExtra, 8);
  std::u16string comment = u"second floor";
  p2->pComment = comment.data();
  ASSERT_TRUE(SetPrinterW(h, 2, buf.data(), 0)) << GetLastError();

  // The status a monitor sets, beside the pause of the queue.
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  ASSERT_TRUE(SetPrinterW(h, 0, reinterpret_cast<LPBYTE>(static_cast<ULONG_PTR>(PRINTER_STATUS_PAPER_OUT)),
                          PRINTER_CONTROL_SET_STATUS));
  need = 0;
  GetPrinterW(h, 2, nullptr, 0, &need);
  buf.assign(need, 0);
  ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), need, &need));
  p2 = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  EXPECT_EQ(std::u16string(p2->pComment), comment);
  EXPECT_EQ(p2->Status, PRINTER_STATUS_PAUSED | PRINTER_STATUS_PAPER_OUT);

  // Level 9 is the user's own DEVMODE, separate from the printer's (level 8).
  std::vector<BYTE> dm(p2->pDevMode->dmSize + p2->pDevMode->dmDriverExtra);
  std::memcpy(dm.data(), p2->pDevMode, dm.size());
  reinterpret_cast<DEVMODEW*>(dm.data())->dmCopies = 7;
  PRINTER_INFO_9W p9{reinterpret_cast<DEVMODEW*>(dm.data())};
  HANDLE user = Open(u"Office", PRINTER_ACCESS_USE);
  ASSERT_TRUE(SetPrinterW(user, 9, reinterpret_cast<LPBYTE>(&p9), 0)) << GetLastError();
  EXPECT_FALSE(SetPrinterW(user, 8, reinterpret_cast<LPBYTE>(&p9), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  for (DWORD level : {8u, 9u}) {
    need = 0;
    GetPrinterW(h, level, nullptr, 0, &need);
    std::vector<BYTE> out(need);
    ASSERT_TRUE(GetPrinterW(h, level, out.data(), need, &need));
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_8W*>(out.data())->pDevMode->dmCopies, level == 9 ? 7 : 1);
  }
  ClosePrinter(user);
  ClosePrinter(h);
}

TEST_F(Admin, ThePortStatusAMonitorReportsShowsOnItsPrinters) {
  Install();
  HANDLE h = Open(u"Office", PRINTER_ACCESS_USE);
  auto status = [&] {
    DWORD need = 0;
    GetPrinterW(h, 2, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    return GetPrinterW(h, 2, buf.data(), need, &need) ? reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->Status : ~0u;
  };
  struct Case {
    DWORD port, severity, printer;
  } cases[] = {
      {PORT_STATUS_PAPER_OUT, PORT_STATUS_TYPE_ERROR, PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_ERROR},
      {PORT_STATUS_TONER_LOW, PORT_STATUS_TYPE_WARNING, PRINTER_STATUS_TONER_LOW},
      {PORT_STATUS_OFFLINE, PORT_STATUS_TYPE_ERROR, PRINTER_STATUS_OFFLINE | PRINTER_STATUS_ERROR},
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    PORT_INFO_3W info{c.port, nullptr, c.severity};
    ASSERT_TRUE(SetPortW(nullptr, const_cast<LPWSTR>(u"FILE:"), 3, reinterpret_cast<LPBYTE>(&info))) << c.port;
    EXPECT_EQ(status(), c.printer) << c.port;
  }
  PORT_INFO_3W info{PORT_STATUS_PAPER_OUT, nullptr, PORT_STATUS_TYPE_ERROR};
  EXPECT_FALSE(SetPortW(nullptr, const_cast<LPWSTR>(u"USB009"), 3, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
  info.dwStatus = 13;
  EXPECT_FALSE(SetPortW(nullptr, const_cast<LPWSTR>(u"FILE:"), 3, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ClosePrinter(h);
}

TEST_F(Admin, PrinterDataOfEveryShape) {
  Install();
  HANDLE h = Open(u"Office");
  DWORD value = 0x600, type = 0, need = 0;
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"PrinterDataSize"), REG_DWORD, reinterpret_cast<LPBYTE>(&value), 4), 0u);
  ASSERT_EQ(SetPrinterDataExW(h, u"PrinterDriverData", u"Name", REG_SZ, reinterpret_cast<LPBYTE>(const_cast<char16_t*>(u"ab")), 6), 0u);
  DWORD out = 0;
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"printerdatasize"), &type, reinterpret_cast<LPBYTE>(&out), 4, &need), 0u);
  EXPECT_EQ(out, 0x600u);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Name"), &type, reinterpret_cast<LPBYTE>(&out), 4, &need),
            static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(need, 6u);
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Missing"), &type, nullptr, 0, &need),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Enumeration in the order written; the data the driver wrote at its initialisation comes first.
  DWORD nameSize = 0, dataSize = 0;
  ASSERT_EQ(EnumPrinterDataW(h, 0, nullptr, 0, &nameSize, &type, nullptr, 0, &dataSize), 0u);
  EXPECT_EQ(nameSize, sizeof(u"PrinterDataSize"));
  EXPECT_EQ(dataSize, 6u);
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    BYTE data[16];
    DWORD rc = EnumPrinterDataW(h, i, name, sizeof name, &nameSize, &type, data, sizeof data, &dataSize);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, 0u);
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Initialized", u"PrinterDataSize", u"Name"}));
  HANDLE user = Open(u"Office", PRINTER_ACCESS_USE);
  EXPECT_EQ(SetPrinterDataW(user, const_cast<LPWSTR>(u"X"), REG_DWORD, reinterpret_cast<LPBYTE>(&value), 4),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ClosePrinter(user);
  ClosePrinter(h);
}

TEST_F(Admin, AUserWithoutAdministratorsMayPrintButNotAdminister) {
  Install();
  ASSERT_TRUE(plat::SetMachineSetting("user.groups", "Users:enabled"));
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &h, &all));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &h, &use));
  ClosePrinter(h);
  EXPECT_EQ(AddPrinter(u"Mine"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"Nobody"), &h, &use));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

}  // namespace
}  // namespace spooltest

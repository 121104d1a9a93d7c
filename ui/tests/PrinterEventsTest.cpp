// The interface DLL as the spooler and GDI drive it: DocumentProperties without a sheet, the
// events of a new and of a deleted printer, and the start of the manual-duplex program.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "plat/devices.h"
#include "shared/devmode.h"
#include "ui/Entry.h"
#include "ui/tests/DriverInstall.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/setupapi.h"
#include "win/spooler.h"
#include "win/user.h"

namespace {

using uitest::InstalledDriver;

class PrinterEvents : public InstalledDriver {
 protected:
  std::vector<BYTE> Properties(HANDLE printer, const DEVMODEW* in, DWORD mode) {
    LONG size = DocumentPropertiesW(nullptr, printer, printer_.data(), nullptr, nullptr, 0);
    EXPECT_EQ(size, DRIVER_DEVMODE_SIZE);
    std::vector<BYTE> out(size > 0 ? size : 0);
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer, printer_.data(), reinterpret_cast<DEVMODEW*>(out.data()),
                                  const_cast<DEVMODEW*>(in), mode),
              IDOK);
    return out;
  }
  static const DriverDevmode& Dm(const std::vector<BYTE>& bytes) {
    return *reinterpret_cast<const DriverDevmode*>(bytes.data());
  }
  // The DLL as GDI loads it from the driver's folder.
  HMODULE LoadInterfaceDll() {
    HMODULE dll = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\vx7200ui.dll");
    EXPECT_NE(dll, nullptr) << GetLastError();
    return dll;
  }
  static std::vector<DWORD> ProcessesOf(const char16_t* image) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    std::vector<DWORD> found;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
      if (lstrcmpiW(entry.szExeFile, image) == 0) found.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return found;
  }
};

// The working DEVMODE: defaults, then the printer's global DEVMODE, then the caller's.
TEST_F(PrinterEvents, DocumentPropertiesMergeTheCallerLastAndClearCustomPapers) {
  HANDLE printer = Open();
  std::vector<BYTE> global = Properties(printer, nullptr, DM_OUT_BUFFER);
  auto* globalDm = reinterpret_cast<DriverDevmode*>(global.data());
  globalDm->Public.dmCopies = 3;
  globalDm->Public.dmOrientation = DMORIENT_LANDSCAPE;
  PRINTER_INFO_2W* info2 = nullptr;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterW(printer, 2, buffer.data(), needed, &needed));
  info2 = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  info2->pDevMode = &globalDm->Public;
  info2->pSecurityDescriptor = nullptr;
  ASSERT_TRUE(SetPrinterW(printer, 2, buffer.data(), 0)) << GetLastError();

  DriverDevmode caller = Dm(global);
  caller.Public.dmCopies = 5;
  caller.Public.dmFields = DM_COPIES;
  caller.Private.CustomPaperSize[0].Width = 1234;
  std::vector<BYTE> out = Properties(printer, &caller.Public, DM_IN_BUFFER | DM_OUT_BUFFER);
  EXPECT_EQ(Dm(out).Public.dmCopies, 5);
  EXPECT_EQ(Dm(out).Public.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(Dm(out).Private.PrivSignature, PRIV_SIGNATURE);
  std::vector<BYTE> zeros(sizeof caller.Private.CustomPaperSize, 0);
  EXPECT_EQ(std::memcmp(Dm(out).Private.CustomPaperSize, zeros.data(), zeros.size()), 0);
  EXPECT_EQ(std::u16string(Dm(out).Private.FavoriteName), u"Default Settings");
  ClosePrinter(printer);
}

TEST_F(PrinterEvents, DocumentPropertiesWithoutTheBitmapLibraryFail) {
  HANDLE printer = Open();
  std::filesystem::remove(plat::DriveRoot() / "Windows/System32/spool/drivers/x64/3/vx7200ResBmp.dll");
  std::vector<BYTE> out(DRIVER_DEVMODE_SIZE);
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer, printer_.data(), reinterpret_cast<DEVMODEW*>(out.data()), nullptr,
                                DM_OUT_BUFFER),
            -1);
  // The size needs no context.
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer, printer_.data(), nullptr, nullptr, 0), DRIVER_DEVMODE_SIZE);
  ClosePrinter(printer);
}

// AddPrinter's initialize event stored the working DEVMODE for the user and as the printer's own.
TEST_F(PrinterEvents, ANewPrinterStoresItsDefaultsForTheUserAndThePrinter) {
  HANDLE printer = Open();
  DWORD needed = 0;
  GetPrinterW(printer, 8, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterW(printer, 8, buffer.data(), needed, &needed));
  const DEVMODEW* global = reinterpret_cast<PRINTER_INFO_8W*>(buffer.data())->pDevMode;
  ASSERT_NE(global, nullptr);
  ASSERT_EQ(global->dmDriverExtra, PRIVATE_DEVMODE_SIZE);
  EXPECT_EQ(reinterpret_cast<const DriverDevmode*>(global)->Private.PrivSignature, PRIV_SIGNATURE);

  WCHAR user[64] = {};
  DWORD userChars = 64;
  ASSERT_TRUE(GetUserNameW(user, &userChars));
  std::u16string sizeName = u"PrivateDevmodeDataSize" + std::u16string(user);
  DWORD type = 0, size = 0;
  ASSERT_EQ(GetPrinterDataW(printer, sizeName.data(), &type, reinterpret_cast<BYTE*>(&size), sizeof size, &needed),
            ERROR_SUCCESS);
  EXPECT_EQ(size, static_cast<DWORD>(DRIVER_DEVMODE_SIZE));
  ClosePrinter(printer);
}

TEST_F(PrinterEvents, DeletingThePrinterMarksTheFamilysUsbDevicesForReinstall) {
  plat::devices::UsbPrinter own, other;
  other.serial = u"OTHER1";
  other.printerId = u"USBPRINT\\SomebodyElse_series0001";
  ASSERT_TRUE(plat::devices::AddUsbPrinter(own));
  ASSERT_TRUE(plat::devices::AddUsbPrinter(other));
  HANDLE printer = Open();
  ASSERT_TRUE(DeletePrinter(printer));
  ClosePrinter(printer);

  auto flagsOf = [](const plat::devices::UsbPrinter& device) {
    std::u16string key =
        u"SYSTEM\\CurrentControlSet\\Enum\\" + plat::devices::PrinterInstanceId(device);
    DWORD flags = 0, bytes = sizeof flags;
    RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"ConfigFlags", RRF_RT_REG_DWORD, nullptr, &flags, &bytes);
    return flags;
  };
  EXPECT_EQ(flagsOf(own), CONFIGFLAG_REINSTALL);
  EXPECT_EQ(flagsOf(other), 0u);
}

// The program is started from the driver's folder with the job's driver name, for a duplex job
// only; a probe program in its place records each start.
TEST_F(PrinterEvents, DocumentEventsStartTheDuplexProgramForADuplexJobOnly) {
  std::filesystem::copy_file(plat::BuildDir() / "bin" / "ui_duplex_probe",
                             plat::DriveRoot() / "Windows/System32/spool/drivers/x64/3/vx7200DuplexDlg.exe",
                             std::filesystem::copy_options::overwrite_existing);
  HMODULE dll = LoadInterfaceDll();
  auto event = reinterpret_cast<PFN_DrvDocumentEvent>(reinterpret_cast<void*>(GetProcAddress(dll, "DrvDocumentEvent")));
  ASSERT_NE(event, nullptr);

  for (SHORT duplex : {DMDUP_SIMPLEX, DMDUP_VERTICAL}) {
    HANDLE probe = Open();
    std::vector<BYTE> dm = Properties(probe, nullptr, DM_OUT_BUFFER);
    ClosePrinter(probe);
    reinterpret_cast<DEVMODEW*>(dm.data())->dmDuplex = duplex;
    PRINTER_DEFAULTSW defaults{nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), PRINTER_ACCESS_USE};
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(printer_.data(), &printer, &defaults));
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"duplex test"), nullptr, nullptr};
    DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job, 0u);
    EXPECT_EQ(event(printer, nullptr, DOCUMENTEVENT_STARTDOCPOST, sizeof job, &job, 0, nullptr),
              DOCUMENTEVENT_SUCCESS);
    AbortPrinter(printer);
    ClosePrinter(printer);
  }
  // Nothing waits for the program; the test waits for it to end before reading what it wrote.
  for (DWORD pid : ProcessesOf(u"vx7200DuplexDlg.exe")) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process) {
      EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
      CloseHandle(process);
    }
  }
  std::ifstream starts(plat::DriveRoot() / "duplex_probe.txt");
  std::string all((std::istreambuf_iterator<char>(starts)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "Varnex V7200 Series\n");

  struct Answer {
    INT event;
    INT answer;
  } answers[] = {{DOCUMENTEVENT_CREATEDCPRE, DOCUMENTEVENT_SUCCESS}, {DOCUMENTEVENT_STARTDOC, DOCUMENTEVENT_SUCCESS},
                 {DOCUMENTEVENT_STARTPAGE, DOCUMENTEVENT_SUCCESS},   {DOCUMENTEVENT_ENDPAGE, DOCUMENTEVENT_UNSUPPORTED},
                 {DOCUMENTEVENT_DELETEDC, DOCUMENTEVENT_SUCCESS},    {DOCUMENTEVENT_ENDDOCPOST, DOCUMENTEVENT_SUCCESS},
                 {DOCUMENTEVENT_STARTDOCPOST, DOCUMENTEVENT_SUCCESS},  // no job id given
                 {DOCUMENTEVENT_ESCAPE, DOCUMENTEVENT_UNSUPPORTED}};
  for (const auto& a : answers)
    EXPECT_EQ(event(nullptr, nullptr, a.event, 0, nullptr, 0, nullptr), a.answer) << a.event;
  FreeLibrary(dll);
}

TEST_F(PrinterEvents, MarkingWithoutADeviceAnswersFalse) {
  HMODULE dll = LoadInterfaceDll();
  auto printerEvent =
      reinterpret_cast<PFN_DrvPrinterEvent>(reinterpret_cast<void*>(GetProcAddress(dll, "DrvPrinterEvent")));
  ASSERT_NE(printerEvent, nullptr);
  // The delete event answers TRUE whatever the marking found; other events too.
  EXPECT_TRUE(printerEvent(printer_.data(), PRINTER_EVENT_DELETE, 0, 0));
  EXPECT_TRUE(printerEvent(printer_.data(), 99, 0, 0));
  EXPECT_TRUE(printerEvent(printer_.data(), PRINTER_EVENT_CACHE_REFRESH, 0, 0));
  EXPECT_FALSE(MarkUsbDevicesForReinstall(u"USBPRINT\\VarnexV7200_series36E2"));
  std::u16string missing = u"NoSuchPrinter";
  EXPECT_FALSE(printerEvent(missing.data(), PRINTER_EVENT_INITIALIZE, 0, 0));
  FreeLibrary(dll);
}

}  // namespace

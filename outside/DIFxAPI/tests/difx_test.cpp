// The DIFx library on a machine: preinstall into the INF folder, install onto present matching
// devices (driver, monitor, queue on the device's port) or ERROR_NO_SUCH_DEVINST, the store path
// and uninstall.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plat/devices.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/setupapi.h"
#include "win/spooler.h"

namespace {

namespace fs = std::filesystem;

// These tests load the built DLL on a simulated machine and call its exports through function
// pointers, as an installer would. The fixture lays out a small package in C:\Pkg, and helpers
// plug in a USB printer, list the stored INFs and ask for a store path. Each test then checks the
// returned code together with what is left on the machine: files, registry flags, printers and
// drivers. Because the store numbers its files from the first free one, the expected names depend
// on starting with an empty INF folder.
constexpr DWORD kForce = 4, kOnlyIfPresent = 8, kLegacy = 0x10;
// Repeated as plain numbers because the library defines these codes in its own source file; the
// two must stay equal.
constexpr DWORD kNotInStore = 0xE0000302u, kNoSignature = 0x800B0100u;

using Preinstall = DWORD(WINAPI*)(LPCWSTR, DWORD);
using Install = DWORD(WINAPI*)(LPCWSTR, DWORD, const void*, BOOL*);
using GetPath = DWORD(WINAPI*)(LPCWSTR, LPWSTR, DWORD*);

// A package of the tests' own: the spooler tests' interface DLL and language monitor as driver.
const std::string kInf =
    "[Version]\nSignature=\"$Windows NT$\"\nClass=Printer\nCatalogFile=test.cat\n"
    "[Manufacturer]\n%Maker%=Models,NTamd64\n"
    "[Models.NTamd64]\n\"Varnex V7200 Series\" = TEST_INSTALL,USBPRINT\\VarnexV7200_series36E2\n"
    "[TEST_INSTALL]\nCopyFiles=TEST_FILES\nDriverFile=testui.dll\nDataFile=testui.dll\nConfigFile=testui.dll\n"
    "LanguageMonitor=%Monitor%,testlm.dll\nDefaultDataType=RAW\n"
    "[TEST_FILES]\ntestui.dll\nextra.dat\n"
    "[SourceDisksNames.amd64]\n1=%Disk%,,,\\x64\n"
    "[SourceDisksFiles.amd64]\ntestui.dll=1\nextra.dat=1\ntestlm.dll=1\n"
    "[Strings]\nMaker=Varnex\nMonitor=\"Test Language Monitor\"\nDisk=disk\n";

// The package's INF sits at the top and its binaries in x64, matching the folder that kInf gives
// in its disk line. Tests that need a different package change these files before calling the
// library.
class Difx : public plat::MachineTest {
 protected:
  void SetUp() override {
    fs::path system = plat::DriveRoot() / "Windows/System32";
    // copy_file throws if the target exists, so the setup relies on a drive that does not hold the
    // DLL yet.
    fs::copy_file(plat::BuildDir() / "package/x64/DIFxAPI.dll", system / "DIFxAPI.dll");
    module_ = LoadLibraryW(u"C:\\Windows\\System32\\DIFxAPI.dll");
    ASSERT_NE(module_, nullptr);
    preinstall_ = Fn<Preinstall>("DriverPackagePreinstallW");
    install_ = Fn<Install>("DriverPackageInstallW");
    uninstall_ = Fn<Install>("DriverPackageUninstallW");
    getPath_ = Fn<GetPath>("DriverPackageGetPathW");
    // A missing export stops the test here rather than in a call through a null pointer.
    ASSERT_TRUE(preinstall_ && install_ && uninstall_ && getPath_);
    fs::path pkg = plat::DriveRoot() / "Pkg";
    fs::create_directories(pkg / "x64");
    Write(pkg / "test.inf", kInf);
    // The catalog's content plays no part in these tests, but the file must exist, or a preinstall
    // without the legacy flag is refused.
    Write(pkg / "test.cat", "catalog");
    fs::path built = plat::BuildDir() / "spoolertest";
    fs::copy_file(built / "testui.dll", pkg / "x64/testui.dll");
    fs::copy_file(built / "testlm.dll", pkg / "x64/testlm.dll");
    Write(pkg / "x64/extra.dat", "data");
  }
  void TearDown() override {
    // TearDown runs even when an assertion in SetUp failed, so the module may be null.
    if (module_) FreeLibrary(module_);
  }
  template <typename F>
  F Fn(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next call reads it. Binary mode keeps the bytes as given, which matters because the store
  // compares bytes.
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::vector<fs::path> StoreInfs() {
    std::vector<fs::path> out;
    // With an error code, a missing INF folder gives an empty list instead of an exception; that
    // is the state before the first preinstall.
    std::error_code ec;
    for (auto& e : fs::directory_iterator(plat::DriveRoot() / "Windows/inf", ec))
      if (e.path().filename().string().rfind("oem", 0) == 0) out.push_back(e.path());
    return out;
  }
  // Makes the usual two calls: one with no buffer to learn the size, one to fetch the text. If the
  // first returns anything but ERROR_INSUFFICIENT_BUFFER, that code is left in status and the
  // result is empty.
  std::u16string StorePath(LPCWSTR inf, DWORD* status) {
    DWORD chars = 0;
    *status = getPath_(inf, nullptr, &chars);
    if (*status != ERROR_INSUFFICIENT_BUFFER) return {};
    std::vector<WCHAR> buffer(chars);
    *status = getPath_(inf, buffer.data(), &chars);
    return buffer.data();
  }
  // A USB printer of the machine; present while its port's data socket is there.
  static plat::devices::UsbPrinter Plug(bool present, std::u16string printerId = u"USBPRINT\\VarnexV7200_series36E2") {
    plat::devices::UsbPrinter p;
    p.printerId = printerId;
    // The printer is registered in both cases; the socket file decides whether it counts as
    // present. Leaving it out gives a device that is known but unplugged.
    EXPECT_TRUE(plat::devices::AddUsbPrinter(p));
    if (present) {
      fs::create_directories(plat::MachineRoot() / "usb");
      Write(plat::MachineRoot() / "usb/USB001.sock", "");
    }
    return p;
  }
  static DWORD ConfigFlags(const plat::devices::UsbPrinter& p) {
    std::u16string key = u"SYSTEM\\CurrentControlSet\\Enum\\" + plat::devices::PrinterInstanceId(p);
    // Stays 0 when the value cannot be read, so a test that expects a cleared bit should set it
    // first.
    DWORD value = 0, size = sizeof value;
    RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"ConfigFlags", RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
  }
  HMODULE module_ = nullptr;
  Preinstall preinstall_ = nullptr;
  Install install_ = nullptr, uninstall_ = nullptr;
  GetPath getPath_ = nullptr;
};

TEST_F(Difx, PreinstallCopiesTheInfIntoTheStoreOnce) {
  EXPECT_EQ(preinstall_(u"C:\\Pkg\\test.inf", kForce), static_cast<DWORD>(ERROR_SUCCESS));
  // The second call finds a file with the same bytes and adds nothing, so the store still holds
  // one INF.
  EXPECT_EQ(preinstall_(u"C:\\Pkg\\test.inf", kForce), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(StoreInfs().size(), 1u);
  EXPECT_EQ(StoreInfs()[0].filename(), "oem0.inf");

  DWORD status = 0;
  EXPECT_EQ(StorePath(u"C:\\Pkg\\test.inf", &status), u"C:\\Windows\\inf\\oem0.inf");
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS));
  // A path inside the INF folder is answered with itself, without a search by content.
  EXPECT_EQ(StorePath(u"C:\\Windows\\inf\\oem0.inf", &status), u"C:\\Windows\\inf\\oem0.inf");
  WCHAR small[4];
  DWORD chars = 4;
  // Four characters are too few, so the call fails but still reports the size: 23 characters of
  // C:\Windows\inf\oem0.inf plus the terminator make 24.
  EXPECT_EQ(getPath_(u"C:\\Pkg\\test.inf", small, &chars), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(chars, 24u);

  // Starts as TRUE so that the check below shows the library wrote FALSE.
  BOOL reboot = TRUE;
  EXPECT_EQ(uninstall_(u"C:\\Windows\\inf\\oem0.inf", kForce, nullptr, &reboot), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(reboot);
  EXPECT_TRUE(StoreInfs().empty());
  StorePath(u"C:\\Pkg\\test.inf", &status);
  EXPECT_EQ(status, kNotInStore);
  // The original package still exists in C:\Pkg, but its store copy is gone, so there is nothing
  // to remove.
  EXPECT_EQ(uninstall_(u"C:\\Pkg\\test.inf", kForce, nullptr, &reboot), kNotInStore);
}

TEST_F(Difx, PreinstallRefusals) {
  Write(plat::DriveRoot() / "Pkg/plain.txt", "not an inf");
  fs::create_directories(plat::DriveRoot() / "Windows/inf");
  // The same INF text that is accepted from C:\Pkg is refused here because of where it lies. The
  // legacy flag in its case rules out the absent catalog as the cause.
  Write(plat::DriveRoot() / "Windows/inf/own.inf", kInf);
  fs::remove(plat::DriveRoot() / "Pkg/test.cat");
  struct Case {
    LPCWSTR path;
    DWORD flags;
    DWORD status;
  } cases[] = {
      {nullptr, kForce, ERROR_INVALID_PARAMETER},
      {u"C:\\Pkg\\missing.inf", kForce, ERROR_FILE_NOT_FOUND},
      {u"C:\\Nowhere\\test.inf", kForce, ERROR_FILE_NOT_FOUND},
      {u"C:\\Pkg\\plain.txt", kForce, ERROR_WRONG_INF_STYLE},
      {u"C:\\Windows\\inf\\own.inf", kLegacy, ERROR_INVALID_PARAMETER},
      {u"C:\\Pkg\\test.inf", kForce, kNoSignature},  // its catalog is gone
      {u"C:\\Pkg\\test.inf", kLegacy, ERROR_SUCCESS},
  };
  // The order of the cases matters. The last one stores test.inf, and a later preinstall of the
  // same bytes would return ERROR_ALREADY_EXISTS instead of the code under test.
  for (const Case& c : cases) EXPECT_EQ(preinstall_(c.path, c.flags), c.status) << (c.path ? "path" : "null");
}

// Every case returns the same code, so the stored column tells them apart: the package goes into
// the store even without a device, except when the only-if-present flag stops the install first.
TEST_F(Difx, InstallWithoutAPresentMatchingDeviceAnswersNoSuchDevinst) {
  struct Case {
    bool plugged, present;
    std::u16string printerId;
    DWORD flags;
    bool stored;
  } cases[] = {
      {false, false, u"", kForce, true},
      {true, false, u"USBPRINT\\VarnexV7200_series36E2", kForce, true},  // unplugged
      {true, true, u"USBPRINT\\VarnexV7300_series1234", kForce, true},   // another model
      {true, true, u"USBPRINT\\VarnexV7200_seriesXYZW", kForce, true},   // not a checksum
      {false, false, u"", kForce | kOnlyIfPresent, false},
  };
  for (const Case& c : cases) {
    plat::devices::UsbPrinter plugged;
    if (c.plugged) plugged = Plug(c.present, c.printerId);
    BOOL reboot = TRUE;
    EXPECT_EQ(install_(u"C:\\Pkg\\test.inf", c.flags, nullptr, &reboot), ERROR_NO_SUCH_DEVINST);
    EXPECT_EQ(StoreInfs().size(), c.stored ? 1u : 0u);
    DWORD needed = 0, count = 0;
    // With no printers to list, the needed size stays 0, which shows that no queue was made.
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    EXPECT_EQ(needed, 0u);
    // Back to a machine without devices or stored packages for the next case.
    if (c.plugged) plat::devices::RemoveUsbPrinter(plugged);
    std::error_code ec;
    fs::remove(plat::MachineRoot() / "usb/USB001.sock", ec);
    // Without this, an INF left by an earlier case would make the last case's expected count of 0
    // fail.
    for (const fs::path& inf : StoreInfs()) fs::remove(inf);
  }
}

TEST_F(Difx, InstallOnAPresentDeviceAddsDriverMonitorAndQueueOnItsPort) {
  auto printer = Plug(true);
  std::u16string key = u"SYSTEM\\CurrentControlSet\\Enum\\" + plat::devices::PrinterInstanceId(printer);
  // Set beforehand so that the later check proves the install cleared the bit, rather than finding
  // it was not there.
  DWORD reinstall = CONFIGFLAG_REINSTALL;
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"ConfigFlags", REG_DWORD, &reinstall, sizeof reinstall),
            ERROR_SUCCESS);
  BOOL reboot = TRUE;
  ASSERT_EQ(install_(u"C:\\Pkg\\test.inf", kForce, nullptr, &reboot), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(reboot);
  EXPECT_EQ(StoreInfs().size(), 1u);
  EXPECT_EQ(ConfigFlags(printer) & CONFIGFLAG_REINSTALL, 0u);

  std::u16string name = u"Varnex V7200 Series";
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  DWORD needed = 0;
  // Called without a buffer to get the size; the second call fills info, and the strings p2 points
  // to lie inside that vector.
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  ASSERT_TRUE(GetPrinterW(h, 2, info.data(), needed, &needed));
  auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
  EXPECT_EQ(std::u16string(p2->pPortName), u"USB001");
  EXPECT_EQ(std::u16string(p2->pDriverName), name);
  GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> driver(needed);
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 3, driver.data(), needed, &needed));
  auto* d3 = reinterpret_cast<DRIVER_INFO_3W*>(driver.data());
  EXPECT_EQ(std::u16string(d3->pMonitorName), u"Test Language Monitor");
  ASSERT_NE(d3->pDependentFiles, nullptr);
  // Building a string from the list stops at its first zero, so this looks at the first dependent
  // file. That is extra.dat, as testui.dll is already the driver, data and config file and is left
  // out of the list.
  EXPECT_NE(std::u16string(d3->pDependentFiles).find(u"extra.dat"), std::u16string::npos);
  ClosePrinter(h);
  EXPECT_TRUE(fs::exists(plat::DriveRoot() / "Windows/System32/testlm.dll"));

  // Once more, as a repeated installation does: the queue and the monitor are already there.
  EXPECT_EQ(install_(u"C:\\Pkg\\test.inf", kForce, nullptr, &reboot), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(StoreInfs().size(), 1u);
}

// The media's own package, laid out as the installer leaves it in the product folder (the INF and
// catalog at the top, the x64 folder below), installed for a connected V7200.
TEST_F(Difx, TheMediaPackageInstallsTheDriverAndQueueForAConnectedPrinter) {
  const fs::path media = plat::BuildDir() / "package";
  const fs::path product = plat::DriveRoot() / "Program Files/Varnex V7200-V7300 Series";
  fs::create_directories(product / "x64");
  for (const char* f : {"vx7200.inf", "vx7200.cat"}) fs::copy_file(media / f, product / f);
  DWORD status = 0;
  HINF media_inf = SetupOpenInfFileW(u"C:\\Program Files\\Varnex V7200-V7300 Series\\vx7200.inf", nullptr,
                                     INF_STYLE_WIN4, nullptr);
  ASSERT_NE(media_inf, INVALID_HANDLE_VALUE) << std::hex << GetLastError();
  INFCONTEXT line{};
  // A null key starts at the section's first line. Each line's key, field 0, is a file name, so
  // the loop copies exactly the files the INF lists and fails if one is absent from the built
  // package.
  ASSERT_TRUE(SetupFindFirstLineW(media_inf, u"SourceDisksFiles.amd64", nullptr, &line));
  do {
    WCHAR key[MAX_PATH] = {};
    ASSERT_TRUE(SetupGetStringFieldW(&line, 0, key, MAX_PATH, nullptr));
    std::string name = plat::ToUtf8(key);
    ASSERT_TRUE(fs::exists(media / "x64" / name)) << name;
    fs::copy_file(media / "x64" / name, product / "x64" / name);
  } while (SetupFindNextLine(&line, &line));
  // The test's own handle is closed before the library opens the same INF.
  SetupCloseInfFile(media_inf);
  Plug(true);
  BOOL reboot = TRUE;
  LPCWSTR path = u"C:\\Program Files\\Varnex V7200-V7300 Series\\vx7200.inf";
  ASSERT_EQ(install_(path, kForce, nullptr, &reboot), static_cast<DWORD>(ERROR_SUCCESS));

  std::u16string name = u"Varnex V7200 Series";
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  DWORD needed = 0;
  GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> driver(needed);
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 3, driver.data(), needed, &needed));
  auto* d3 = reinterpret_cast<DRIVER_INFO_3W*>(driver.data());
  EXPECT_EQ(std::u16string(d3->pMonitorName), u"Varnex V7200 Language Monitor");
  // The files were copied to the x64 driver directory, and the spooler moved them into its version
  // subfolder, 3.
  EXPECT_EQ(std::u16string(d3->pDriverPath), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\vx7200dr.dll");
  EXPECT_EQ(std::u16string(d3->pDefaultDataType), u"RAW");
  ClosePrinter(h);
  EXPECT_TRUE(fs::exists(plat::DriveRoot() / "Windows/System32/vx7200lm.dll"));
  // The first 15 characters are the folder with its trailing backslash, so the number the file
  // received is left open.
  EXPECT_EQ(StorePath(path, &status).substr(0, 15), u"C:\\Windows\\inf\\");
}

// Reads the DLL's version resource. The block name 040904B0 joins language 0409, US English, with
// code page 04B0, Unicode, and must match the resource exactly. The text pointer leads into block,
// so it is valid only while that vector lives.
TEST_F(Difx, VersionRecord) {
  LPCWSTR path = u"C:\\Windows\\System32\\DIFxAPI.dll";
  DWORD size = GetFileVersionInfoSizeW(path, nullptr);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
  void* text = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\OriginalFilename", &text, &length));
  EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(text)), u"DIFxAPI.dll");
}

}  // namespace

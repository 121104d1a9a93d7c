// INFs as device installation reads them, OEM INFs into the INF folder, and an INF's driver onto
// the present devices that have its hardware id.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plat/devices.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "platform/devices/inf_file.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/setupapi.h"
#include "win/spooler.h"

namespace {

namespace fs = std::filesystem;

// Parses text and checks the resulting error without stopping the test. After an expected error
// the returned object is whatever ParseInf left, so callers with an error code ignore it.
devices::InfFile Parsed(const std::string& text, DWORD expect = ERROR_SUCCESS) {
  devices::InfFile inf;
  EXPECT_EQ(devices::ParseInf(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), &inf), expect) << text;
  return inf;
}

TEST(InfFile, LinesValuesAndStrings) {
  devices::InfFile inf = Parsed(
      "; a comment\n[Version]\r\nSignature=\"$Windows NT$\" ; trailing\r\nProvider=%Maker%\n"
      "[Section]\nKey = \"a, b\" , c,,\"say \"\"hi\"\"\"\nLong=one,\\\ntwo\nbare line\n"
      "[Strings]\nMaker=\"Varnex\"\nPct=100%%\n");
  // Section and key names match without regard to case. Provider stands before [Strings] in the
  // text, so %Maker% must be resolved whatever the order of the sections.
  EXPECT_EQ(inf.Value(u"version", u"PROVIDER"), u"Varnex");
  const devices::InfSection* s = inf.Find(u"section");
  ASSERT_NE(s, nullptr);
  // The backslash at the end of the Long line joins the next line to it, so the four physical
  // lines that follow the section name count as three.
  ASSERT_EQ(s->lines.size(), 3u);
  EXPECT_EQ(s->lines[0].key, u"Key");
  // A comma inside quotes doesn't split, blanks around an unquoted value are dropped, two commas
  // in a row keep an empty value, and a doubled quote inside quotes stands for one.
  EXPECT_EQ(s->lines[0].values, (std::vector<std::u16string>{u"a, b", u"c", u"", u"say \"hi\""}));
  EXPECT_EQ(s->lines[1].values, (std::vector<std::u16string>{u"one", u"two"}));
  // A line without an equals sign has an empty key, and its text becomes the value.
  EXPECT_EQ(s->lines[2].key, u"");
  EXPECT_EQ(s->lines[2].values, std::vector<std::u16string>{u"bare line"});
  // A name that [Strings] doesn't define stays as written, percent signs included, while a doubled
  // percent sign becomes a single one.
  EXPECT_EQ(inf.Expand(u"%Maker% %Unknown% 5%%"), u"Varnex %Unknown% 5%");
}

TEST(InfFile, Utf16AndRejectedFiles) {
  std::u16string text = u"[Version]\nSignature=$Chicago$\n[S]\nK=\u00e9\n";
  // FF FE is the byte order mark of little-endian UTF-16.
  std::string bytes = "\xFF\xFE";
  // The low byte goes first: U+00E9 is written as E9 00. The value has to come back as that one
  // character.
  for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  EXPECT_EQ(Parsed(bytes).Value(u"S", u"K"), u"\u00e9");
  // A section name without its closing bracket is an error of the line itself. The other texts
  // fail as a whole, for an unaccepted signature or for having no [Version] section.
  struct Case {
    const char* text;
    DWORD error;
  } cases[] = {
      {"[Version]\nSignature=\"$Windows 95$\"\n", ERROR_WRONG_INF_STYLE},
      {"no sections at all", ERROR_WRONG_INF_STYLE},
      {"[Version\nSignature=\"$Windows NT$\"\n", ERROR_BAD_SECTION_NAME_LINE},
      {"", ERROR_WRONG_INF_STYLE},
  };
  for (const Case& c : cases) Parsed(c.text, c.error);
}

TEST(InfFile, ModelsPreferTheX64Section) {
  // The first manufacturer lists NTamd64, so its models come from [Models.NTamd64] and the plain
  // [Models] with the Old entry is passed over. The second line has no value, so Other is both the
  // manufacturer's name and the name of its section.
  devices::InfFile inf = Parsed(
      "[Version]\nSignature=\"$Windows NT$\"\n[Manufacturer]\n%M%=Models,NTx86,NTamd64\nOther\n"
      "[Models]\nOld = OLD,ID\\OLD\n[Models.NTamd64]\n\"A Printer\" = A_INSTALL, USBPRINT\\A, COMPAT\\A\n"
      "[Other]\nB = B_INSTALL,ID\\B\n[Strings]\nM=Maker\n");
  auto models = inf.Models();
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].manufacturer, u"Maker");
  EXPECT_EQ(models[0].description, u"A Printer");
  EXPECT_EQ(models[0].installSection, u"A_INSTALL");
  // The first value of a model line is the install section; the values after it are the ids, kept
  // in the order written.
  EXPECT_EQ(models[0].ids, (std::vector<std::u16string>{u"USBPRINT\\A", u"COMPAT\\A"}));
  EXPECT_EQ(models[1].manufacturer, u"Other");
  EXPECT_EQ(models[1].ids, std::vector<std::u16string>{u"ID\\B"});
}

// A printer package of the tests' own: the spooler tests' interface DLL and language monitor.
const std::string kInf =
    "[Version]\nSignature=\"$Windows NT$\"\nClass=Printer\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\n"
    "Provider=%Maker%\nDriverVer=12/01/2026,5.1.1.23\n"
    "[Manufacturer]\n%Maker%=Models,NTamd64\n"
    "[Models.NTamd64]\n\"Varnex V7200 Series\" = VX_INSTALL,USBPRINT\\VarnexV7200_series36E2,VarnexV7200_series36E2\n"
    "[VX_INSTALL]\nCopyFiles=VX_FILES\nDriverFile=testui.dll\nDataFile=testui.dll\nConfigFile=testui.dll\n"
    "LanguageMonitor=%Monitor%,testlm.dll\nDefaultDataType=RAW\n"
    "[VX_FILES]\ntestui.dll\nextra.dat\n"
    "[SourceDisksNames.amd64]\n1=%Disk%,,,\\x64\n"
    "[SourceDisksFiles.amd64]\ntestui.dll=1\nextra.dat=1\ntestlm.dll=1\n"
    "[Strings]\nMaker=Varnex\nMonitor=\"Test Language Monitor\"\nDisk=disk\n";

// Puts a complete printer package under C:\Media before each test, with the INF at the top and its
// files in x64, the folder that the SourceDisksNames line of kInf gives. Tests reach it by Windows
// path through the API and by DriveRoot when they check files directly.
class DriverInstall : public plat::MachineTest {
 protected:
  void SetUp() override {
    Write("Media/vx.inf", kInf);
    // Writing this file also creates Media/x64, which copy_file below needs, since it doesn't
    // create directories.
    Write("Media/x64/extra.dat", "data");
    // The two DLLs come from the build output of the spooler tests, so that target has to be built
    // before these tests run.
    const fs::path built = plat::BuildDir() / "spoolertest";
    for (const char* f : {"testui.dll", "testlm.dll"}) fs::copy_file(built / f, plat::DriveRoot() / "Media/x64" / f);
  }
  // Holds copies of the strings, so a list of queues outlives the spooler buffer it was read from.
  struct Queue {
    std::u16string name, driver, port;
  };
  // The first EnumPrintersW call only learns the size, and the second fills the buffer. A failed
  // second call gives an empty list, which the caller can't tell from having no queues.
  static std::vector<Queue> Queues() {
    std::vector<Queue> out;
    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    // At least one byte, so that data() is a real pointer even when there are no printers.
    std::vector<BYTE> buffer(needed ? needed : 1);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return out;
    auto* p = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    // The string pointers in PRINTER_INFO_2W lead into buffer, so the text must be copied before
    // the function returns.
    for (DWORD i = 0; i < count; ++i) out.push_back({p[i].pPrinterName, p[i].pDriverName, p[i].pPortName});
    return out;
  }
  // Binary mode keeps the bytes as given, which matters where a copied INF is compared with kInf.
  // The temporary stream closes at the end of its statement, so the file is complete when the next
  // call reads it.
  static void Write(const std::string& relative, const std::string& text) {
    fs::path p = plat::DriveRoot() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // A file that can't be opened reads as an empty string, so comparing with non-empty text also
  // proves that the file exists.
  static std::string Read(const std::string& relative) {
    std::ifstream in(plat::DriveRoot() / relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Registers the printer in either case; present decides only whether the socket file is made.
  // That file is always the one for USB001, so the record has to keep port 1. The returned record
  // is what instance ids are built from.
  plat::devices::UsbPrinter Plug(bool present, std::u16string printerId = u"USBPRINT\\VarnexV7200_series36E2") {
    plat::devices::UsbPrinter p;
    p.printerId = printerId;
    EXPECT_TRUE(plat::devices::AddUsbPrinter(p));
    if (present) {
      fs::create_directories(machine_.root() / "usb");
      std::ofstream(machine_.root() / "usb" / "USB001.sock").put('\0');
    }
    return p;
  }
  // Gives a value under HKEY_LOCAL_MACHINE as text, with markers in place of errors so that an
  // EXPECT_EQ shows what went wrong: <no key> if the key doesn't open, <missing> if the value
  // can't be read.
  static std::u16string Value(const std::u16string& key, const char16_t* name) {
    WCHAR text[512] = {};
    DWORD size = sizeof text, type = 0;
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return u"<no key>";
    LSTATUS s = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(h);
    if (s != ERROR_SUCCESS) return u"<missing>";
    if (type == REG_DWORD) {
      DWORD v = 0;
      std::memcpy(&v, text, sizeof v);
      // A DWORD is shown as a single digit, the last one of its low seven bits: 3 gives "3" and 12
      // gives "2". Use Flags where the whole number matters.
      return std::u16string(1, static_cast<char16_t>(u'0' + (v & 0x7F) % 10));
    }
    return text;
  }
  // Reads ConfigFlags straight from the device's Enum key, past SetupAPI. Errors aren't reported,
  // so a missing value and a value of 0 look the same to the caller.
  static DWORD Flags(const std::u16string& instance) {
    DWORD flags = 0, size = sizeof flags;
    HKEY h = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, (u"SYSTEM\\CurrentControlSet\\Enum\\" + instance).c_str(), 0, KEY_READ, &h);
    RegQueryValueExW(h, u"ConfigFlags", nullptr, nullptr, reinterpret_cast<BYTE*>(&flags), &size);
    RegCloseKey(h);
    return flags;
  }
  // Opens the key and doesn't create it, so the device has to be registered with Plug first.
  static void SetFlags(const std::u16string& instance, DWORD flags) {
    HKEY h = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, (u"SYSTEM\\CurrentControlSet\\Enum\\" + instance).c_str(), 0, KEY_SET_VALUE, &h);
    RegSetValueExW(h, u"ConfigFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof flags);
    RegCloseKey(h);
  }
  // Fixes the source type to SPOST_PATH and makes no call after the API, so the caller can still
  // read the last error of the copy.
  static BOOL Copy(LPCWSTR source, DWORD style, WCHAR* dest, DWORD cch, DWORD* required = nullptr,
                   PWSTR* component = nullptr) {
    return SetupCopyOEMInfW(source, nullptr, SPOST_PATH, style, dest, cch, required, component);
  }
};

TEST_F(DriverInstall, CopiesIntoTheInfFolderOncePerContent) {
  WCHAR dest[MAX_PATH] = {};
  PWSTR component = nullptr;
  DWORD required = 0;
  ASSERT_TRUE(Copy(u"C:\\Media\\vx.inf", 0, dest, MAX_PATH, &required, &component)) << GetLastError();
  EXPECT_EQ(std::u16string(dest), u"C:\\Windows\\inf\\oem0.inf");
  // component points at the file name inside dest, so it has to be checked before dest is filled
  // again.
  EXPECT_EQ(std::u16string(component), u"oem0.inf");
  // C:\Windows\inf\oem0.inf has 23 characters, and the terminator makes 24.
  EXPECT_EQ(required, 24u);
  EXPECT_EQ(Read("Windows/inf/oem0.inf"), kInf);
  EXPECT_TRUE(fs::exists(plat::DriveRoot() / "Windows/inf/oem0.pnf"));
  // The same bytes again are the same INF; other bytes get the next name.
  ASSERT_TRUE(Copy(u"C:\\Media\\vx.inf", 0, dest, MAX_PATH));
  EXPECT_EQ(std::u16string(dest), u"C:\\Windows\\inf\\oem0.inf");
  // The added line is only an INF comment, so the two files mean the same but differ in bytes.
  // Getting oem1.inf shows that the bytes decide.
  Write("Media/other.inf", kInf + "; another\n");
  ASSERT_TRUE(Copy(u"C:\\Media\\other.inf", SP_COPY_DELETESOURCE, dest, MAX_PATH));
  EXPECT_EQ(std::u16string(dest), u"C:\\Windows\\inf\\oem1.inf");
  EXPECT_FALSE(fs::exists(plat::DriveRoot() / "Media/other.inf"));
}

TEST_F(DriverInstall, CopyStylesAndFailures) {
  WCHAR dest[MAX_PATH] = {};
  // This style only replaces an INF that is already in the folder, and nothing has been copied
  // yet.
  ASSERT_FALSE(Copy(u"C:\\Media\\vx.inf", SP_COPY_REPLACEONLY, dest, MAX_PATH));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_TRUE(Copy(u"C:\\Media\\vx.inf", 0, dest, MAX_PATH));
  // A separate, empty buffer, so the name found in it must have been written by the failing call:
  // even when refused, the copy tells where the existing INF is.
  WCHAR again[MAX_PATH] = {};
  EXPECT_FALSE(Copy(u"C:\\Media\\vx.inf", SP_COPY_NOOVERWRITE | SP_COPY_DELETESOURCE, again, MAX_PATH));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(std::u16string(again), u"C:\\Windows\\inf\\oem0.inf");
  EXPECT_TRUE(fs::exists(plat::DriveRoot() / "Media/vx.inf"));  // a failed copy keeps its source

  // A buffer too small: nothing is copied, the size needed is told.
  Write("Media/new.inf", kInf + ";x\n");
  // Ten units can't hold the path of oem1.inf, which needs 24 just like oem0.inf.
  WCHAR small[10] = {};
  DWORD required = 0;
  EXPECT_FALSE(Copy(u"C:\\Media\\new.inf", SP_COPY_DELETESOURCE, small, 10, &required));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(required, 24u);
  EXPECT_FALSE(fs::exists(plat::DriveRoot() / "Windows/inf/oem1.inf"));
  EXPECT_TRUE(fs::exists(plat::DriveRoot() / "Media/new.inf"));

  Write("Media/text.inf", "not an inf\n");
  // The fourth row has an empty source and the last one a source type that isn't valid; both are
  // parameter errors, although the last names an INF that exists.
  struct Case {
    LPCWSTR source;
    DWORD type;
    DWORD error;
  } cases[] = {{u"C:\\Media\\missing.inf", SPOST_PATH, ERROR_FILE_NOT_FOUND},
               {u"C:\\Nowhere\\missing.inf", SPOST_PATH, ERROR_FILE_NOT_FOUND},
               {u"C:\\Media\\text.inf", SPOST_PATH, ERROR_WRONG_INF_STYLE},
               {u"", SPOST_PATH, ERROR_INVALID_PARAMETER},
               {u"C:\\Media\\vx.inf", 7, ERROR_INVALID_PARAMETER}};
  for (const Case& c : cases) {
    EXPECT_FALSE(SetupCopyOEMInfW(c.source, nullptr, c.type, 0, dest, MAX_PATH, nullptr, nullptr));
    // The length of the path marks the failing row, since the five lengths differ: 20, 22, 17, 0
    // and 15.
    EXPECT_EQ(GetLastError(), c.error) << std::u16string(c.source).size();
  }
}

TEST_F(DriverInstall, BindsThePresentDeviceOfTheId) {
  auto printer = Plug(true);
  const std::u16string instance = plat::devices::PrinterInstanceId(printer);
  // Needs the key that Plug made. An install is expected to clear the reinstall and failed bits
  // but to leave the user's choice to disable the device, so all three are set beforehand.
  SetFlags(instance, CONFIGFLAG_REINSTALL | CONFIGFLAG_FAILEDINSTALL | CONFIGFLAG_DISABLED);
  // Starts as TRUE, so the FALSE checked below must have been written by the call.
  BOOL reboot = TRUE;
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USBPRINT\\VarnexV7200_series36E2", u"C:\\Media\\vx.inf",
                                                 INSTALLFLAG_FORCE, &reboot))
      << std::hex << GetLastError();
  EXPECT_FALSE(reboot);
  EXPECT_EQ(Flags(instance), CONFIGFLAG_DISABLED);
  const std::u16string key = u"SYSTEM\\CurrentControlSet\\Enum\\" + instance;
  EXPECT_EQ(Value(key, u"FriendlyName"), u"Varnex V7200 Series");
  EXPECT_EQ(Value(key, u"Mfg"), u"Varnex");
  // The Driver value is the class GUID and a four-digit number, 0000 for the first driver of the
  // class. Appended to Control\Class, it names the key with the driver's own values.
  const std::u16string driver = Value(key, u"Driver");
  EXPECT_EQ(driver, u"{4D36E979-E325-11CE-BFC1-08002BE10318}\\0000");
  const std::u16string driverKey = u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver;
  EXPECT_EQ(Value(driverKey, u"InfPath"), u"oem0.inf");
  EXPECT_EQ(Value(driverKey, u"InfSection"), u"VX_INSTALL");
  EXPECT_EQ(Value(driverKey, u"MatchingDeviceId"), u"USBPRINT\\VarnexV7200_series36E2");
  // The version is the part of DriverVer after the comma; the date before it isn't included.
  EXPECT_EQ(Value(driverKey, u"DriverVersion"), u"5.1.1.23");
  EXPECT_EQ(Read("Windows/inf/oem0.inf"), kInf);
  EXPECT_TRUE(fs::exists(plat::DriveRoot() / "Media/vx.inf"));  // the source stays
  // The printer class's part: files, monitor, driver, and a queue on the printer's port.
  EXPECT_EQ(Read("Windows/System32/spool/drivers/x64/extra.dat"), "data");
  // The monitor DLL isn't in the CopyFiles list. It is named by the LanguageMonitor line and goes
  // to System32 itself, not to the printer driver folder.
  EXPECT_TRUE(fs::exists(plat::DriveRoot() / "Windows/System32/testlm.dll"));
  auto queues = Queues();
  ASSERT_EQ(queues.size(), 1u);
  EXPECT_EQ(queues[0].name, u"Varnex V7200 Series");
  EXPECT_EQ(queues[0].driver, u"Varnex V7200 Series");
  EXPECT_EQ(queues[0].port, u"USB001");

  // Without force the same version is no better driver; with force it is installed again.
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USBPRINT\\VarnexV7200_series36E2", u"C:\\Media\\vx.inf", 0,
                                                  nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  EXPECT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USBPRINT\\VarnexV7200_series36E2", u"C:\\Media\\vx.inf",
                                                 INSTALLFLAG_FORCE, nullptr));
  // Installing again keeps the driver key numbered 0000 and doesn't take the next number.
  EXPECT_EQ(Value(key, u"Driver"), driver);
  EXPECT_EQ(Queues().size(), 1u);  // the port has its printer already
}

TEST_F(DriverInstall, AQueueOfTheNameElsewhereGivesACopy) {
  Plug(true);
  std::u16string name = u"Varnex V7200 Series", env = u"Windows x64", ui = u"testui.dll";
  fs::create_directories(plat::DriveRoot() / "Windows/System32/spool/drivers/x64");
  // AddPrinterDriverW is given bare file names below and looks for them in the driver folder, so
  // the DLL has to be there first.
  fs::copy_file(plat::BuildDir() / "spoolertest/testui.dll", plat::DriveRoot() / "Windows/System32/spool/drivers/x64/testui.dll");
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  // The structures hold pointers into the local strings, so those must stay alive and unchanged
  // until the calls return. One DLL serves as driver, data and configuration file.
  d.pName = name.data();
  d.pEnvironment = env.data();
  d.pDriverPath = ui.data();
  d.pDataFile = ui.data();
  d.pConfigFile = ui.data();
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
  // The queue takes the name that the install would use, but on FILE:, so the printer's own port
  // is still without a queue.
  std::u16string port = u"FILE:", processor = u"WinPrint", type = u"RAW";
  PRINTER_INFO_2W p{};
  p.pPrinterName = name.data();
  p.pDriverName = name.data();
  p.pPortName = port.data();
  p.pPrintProcessor = processor.data();
  p.pDatatype = type.data();
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  ASSERT_NE(h, nullptr) << GetLastError();
  // Closing the handle doesn't delete the queue; it still holds the name when the install runs.
  ClosePrinter(h);
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USBPRINT\\VarnexV7200_series36E2", u"C:\\Media\\vx.inf",
                                                 INSTALLFLAG_FORCE, nullptr))
      << std::hex << GetLastError();
  auto queues = Queues();
  ASSERT_EQ(queues.size(), 2u);
  // The new queue is expected second, so this relies on queues being listed in the order they were
  // added.
  EXPECT_EQ(queues[1].name, u"Varnex V7200 Series (Copy 1)");
  EXPECT_EQ(queues[1].port, u"USB001");
}

TEST_F(DriverInstall, AMissingFileOfThePackageFailsTheInstall) {
  auto printer = Plug(true);
  // The INF still lists extra.dat under CopyFiles, so the install finds a matching model and fails
  // only when it needs the file.
  fs::remove(plat::DriveRoot() / "Media/x64/extra.dat");
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USBPRINT\\VarnexV7200_series36E2", u"C:\\Media\\vx.inf",
                                                  INSTALLFLAG_FORCE, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(Queues().empty());
  // <missing> and not <no key>: the device is still registered, but the failed install must not
  // leave it bound to a driver.
  EXPECT_EQ(Value(u"SYSTEM\\CurrentControlSet\\Enum\\" + plat::devices::PrinterInstanceId(printer), u"Driver"),
            u"<missing>");
}

TEST_F(DriverInstall, UpdateFailures) {
  Plug(false);
  // A valid INF whose only model is for another id, used further down once the printer is present.
  Write("Media/none.inf", "[Version]\nSignature=\"$Windows NT$\"\n[Manufacturer]\nM=Models\n[Models]\nX=X,USBPRINT\\Other\n");
  // The printer is unplugged for all four rows, yet the last three give their own errors. So the
  // arguments and the INF's existence are checked before a missing device is reported.
  struct Case {
    LPCWSTR id;
    LPCWSTR inf;
    DWORD flags;
    DWORD error;
  } cases[] = {
      // The only device with the id is unplugged.
      {u"USBPRINT\\VarnexV7200_series36E2", u"C:\\Media\\vx.inf", INSTALLFLAG_FORCE, ERROR_NO_SUCH_DEVINST},
      {u"USBPRINT\\VarnexV7200_series36E2", u"C:\\Media\\missing.inf", INSTALLFLAG_FORCE, ERROR_FILE_NOT_FOUND},
      {u"USBPRINT\\VarnexV7200_series36E2", u"C:\\Media\\vx.inf", 0x10, ERROR_INVALID_FLAGS},
      {u"", u"C:\\Media\\vx.inf", INSTALLFLAG_FORCE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, c.id, c.inf, c.flags, nullptr));
    EXPECT_EQ(GetLastError(), c.error) << std::hex << c.error;
  }
  // Present, but the INF has no driver for it.
  Plug(true);
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USBPRINT\\VarnexV7200_series36E2", u"C:\\Media\\none.inf",
                                                  INSTALLFLAG_FORCE, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  // An INF with no driver for the device must not be left behind in the INF folder.
  EXPECT_FALSE(fs::exists(plat::DriveRoot() / "Windows/inf/oem0.inf"));
  // Ids match whole: neither a shorter prefix nor the id without the printer's checksum is its id.
  for (LPCWSTR id : {u"USBPRINT\\VarnexV720", u"USBPRINT\\VarnexV7200_series"}) {
    // The error is the one for no such device, not the one for no better driver, because these ids
    // match no device and the INF's models never come into it.
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, id, u"C:\\Media\\vx.inf", INSTALLFLAG_FORCE, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_DEVINST));
  }
  // The second hardware id, without the enumerator, is the printer's too.
  EXPECT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"VarnexV7200_series36E2", u"C:\\Media\\vx.inf",
                                                 INSTALLFLAG_FORCE, nullptr))
      << std::hex << GetLastError();
}

}  // namespace

namespace {

TEST_F(DriverInstall, BothNeedAnAdministrator) {
  Plug(true);
  // Set only after the printer is plugged in. The device is present and the package complete, so
  // the missing administrator group is the one reason left for both calls to fail.
  plat::SetMachineSetting("user.groups", "Users:enabled");
  WCHAR dest[MAX_PATH] = {};
  EXPECT_FALSE(SetupCopyOEMInfW(u"C:\\Media\\vx.inf", nullptr, SPOST_PATH, 0, dest, MAX_PATH, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USBPRINT\\VarnexV7200_series36E2", u"C:\\Media\\vx.inf",
                                                  INSTALLFLAG_FORCE, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The update copies the INF as part of its work, so this shows that neither call got as far as
  // changing the folder.
  EXPECT_FALSE(fs::exists(plat::DriveRoot() / "Windows/inf/oem0.inf"));
}

}  // namespace

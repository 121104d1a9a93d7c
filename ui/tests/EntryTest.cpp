#include "ui/Entry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/DevmodeDefaults.h"
#include "ui/PrinterData.h"
#include "ui/SettingsStore.h"
#include "ui/tests/DriverInstall.h"

namespace {

using uitest::ReadAt;

constexpr const char16_t* kDevice = u"Varnex V7200 Series";

std::vector<BYTE> DefaultBytes(SHORT copies) {
  std::vector<BYTE> bytes(DRIVER_DEVMODE_SIZE);
  auto* dm = reinterpret_cast<DriverDevmode*>(bytes.data());
  BuildDefaultDevmode(dm, kDevice);
  dm->Public.dmCopies = copies;
  return bytes;
}

std::vector<BYTE> Header(size_t bytes, WORD specVersion, WORD driver, WORD size, WORD extra) {
  std::vector<BYTE> out(bytes, 0xEE);
  DEVMODEW h{};
  h.dmSpecVersion = specVersion;
  h.dmDriverVersion = driver;
  h.dmSize = size;
  h.dmDriverExtra = extra;
  std::memcpy(out.data(), &h, std::min(bytes, sizeof h));
  return out;
}

using Convert = uitest::UiTest;

TEST_F(Convert, ModesAndShortBuffers) {
  std::vector<BYTE> source = DefaultBytes(3);
  auto* in = reinterpret_cast<DEVMODEW*>(source.data());
  struct Case {
    const char* name;
    DWORD mode;
    bool withOutput;
    size_t bufferBytes;  // what the output buffer really holds, and what *bytesNeeded says
    WORD specVersion, driver, size, extra;
    BOOL result;
    DWORD error;
    LONG needed;
  } cases[] = {
      {"convert, one byte short", CDM_CONVERT, true, 5063, 0x401, 0x600, 220, 4844, FALSE, ERROR_INVALID_PARAMETER, 5063},
      {"convert, whole", CDM_CONVERT, true, 5064, 0x401, 0x600, 220, 4844, TRUE, 0, 5064},
      {"convert without output", CDM_CONVERT, false, 5064, 0, 0, 0, 0, FALSE, ERROR_INVALID_PARAMETER, 5064},
      // The output has no driver version, so it would take the full layout; it gets what fits.
      {"convert into a public-only buffer", CDM_CONVERT, true, 220, 0x401, 0, 220, 0, TRUE, 0, 220},
      {"convert into less than a header", CDM_CONVERT, true, 40, 0, 0, 0, 0, FALSE, ERROR_INVALID_PARAMETER, 40},
      {"3.51 without output", CDM_CONVERT351, false, 304, 0, 0, 0, 0, FALSE, ERROR_INSUFFICIENT_BUFFER, 304},
      {"3.51, one byte short", CDM_CONVERT351, true, 303, 0, 0, 0, 0, FALSE, ERROR_INSUFFICIENT_BUFFER, 304},
      {"3.51", CDM_CONVERT351, true, 304, 0, 0, 0, 0, TRUE, 0, 304},
      {"driver default, one byte short", CDM_DRIVER_DEFAULT, true, 5063, 0, 0, 0, 0, FALSE,
       ERROR_INSUFFICIENT_BUFFER, 5064},
      {"another mode", 8, true, 5064, 0, 0, 0, 0, FALSE, ERROR_INVALID_PARAMETER, 5064},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> out = Header(c.bufferBytes, c.specVersion, c.driver, c.size, c.extra);
    LONG needed = static_cast<LONG>(c.bufferBytes);
    SetLastError(0);
    BOOL result = DrvConvertDevMode(const_cast<LPWSTR>(u"Office"), in,
                                    c.withOutput ? reinterpret_cast<DEVMODEW*>(out.data()) : nullptr, &needed, c.mode);
    EXPECT_EQ(result, c.result);
    if (!c.result) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(needed, c.needed);
  }
  EXPECT_FALSE(DrvConvertDevMode(nullptr, in, in, nullptr, CDM_CONVERT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Convert, ThreeFiftyOneLayoutKeepsThePublicStartAndClearsThePrivateBytes) {
  std::vector<BYTE> source = DefaultBytes(3);
  std::vector<BYTE> out(304, 0xEE);
  LONG needed = 304;
  ASSERT_TRUE(DrvConvertDevMode(nullptr, reinterpret_cast<DEVMODEW*>(source.data()),
                                reinterpret_cast<DEVMODEW*>(out.data()), &needed, CDM_CONVERT351));
  auto* dm = reinterpret_cast<const DEVMODEW*>(out.data());
  EXPECT_EQ(dm->dmSpecVersion, 0x320);
  EXPECT_EQ(dm->dmDriverVersion, 0x350);
  EXPECT_EQ(dm->dmSize, 192);
  EXPECT_EQ(dm->dmDriverExtra, 112);
  EXPECT_EQ(dm->dmCopies, 3);
  EXPECT_EQ(std::memcmp(out.data(), source.data(), 64), 0);
  EXPECT_EQ(std::memcmp(out.data() + 72, source.data() + 72, 192 - 72), 0);
  EXPECT_EQ(std::vector<BYTE>(out.begin() + 192, out.end()), std::vector<BYTE>(112, 0));
}

TEST_F(Convert, JobCheck) {
  EXPECT_FALSE(DevQueryPrintEx(nullptr));
  DEVQUERYPRINT_INFO info{};
  info.cbSize = sizeof info;
  EXPECT_FALSE(DevQueryPrintEx(&info));  // level 0
  info.Level = 1;
  EXPECT_TRUE(DevQueryPrintEx(&info));   // no DEVMODE
  std::vector<BYTE> job = DefaultBytes(2);
  info.pDevMode = reinterpret_cast<DEVMODEW*>(job.data());
  EXPECT_TRUE(DevQueryPrintEx(&info));
  std::vector<BYTE> before = job;

  // A DEVMODE of another size is refused, with string 207 cut to the caller's buffer.
  info.pDevMode->dmSize = 156;
  before = job;
  WCHAR text[10];
  info.pszErrorStr = text;
  info.cchErrorStr = 10;
  EXPECT_FALSE(DevQueryPrintEx(&info));
  EXPECT_EQ(std::u16string(text), u"") << "no process-wide library is loaded yet";
  EXPECT_EQ(info.cchNeeded, 1u);
  ProcessLanguageLibrary = LoadLanguageLibrary();
  ASSERT_NE(ProcessLanguageLibrary, nullptr);
  EXPECT_FALSE(DevQueryPrintEx(&info));
  EXPECT_EQ(std::u16string(text), u"The docum");
  EXPECT_EQ(info.cchNeeded, 108u);
  EXPECT_EQ(job, before);  // the job's DEVMODE is never changed
  FreeLibrary(ProcessLanguageLibrary);
  ProcessLanguageLibrary = nullptr;
  EXPECT_TRUE(DllCanUnloadNow() == S_OK);
  EXPECT_FALSE(DrvDriverEvent(1, 3, nullptr, 0));
}

struct Adjustment {
  std::u16string name;
  PrintNamedProperty entry{};
  LONG area[4] = {-1, -1, -1, -1};
};

// A collection of the given names; "MxdcImageableArea" entries get a 16-byte buffer (bytes given),
// the others a 32-bit integer of 1200.
std::vector<Adjustment> Collection(std::initializer_list<std::pair<const char16_t*, DWORD>> names) {
  std::vector<Adjustment> all(names.size());
  size_t i = 0;
  for (auto [name, bytes] : names) {
    Adjustment& a = all[i++];
    a.name = name;
    if (a.name == u"MxdcImageableArea") {
      a.entry.propertyValue.ePropertyType = kPropertyTypeBuffer;
      a.entry.propertyValue.value.propertyBlob.cbBuf = bytes;
      a.entry.propertyValue.value.propertyBlob.pBuf = a.area;
    } else {
      a.entry.propertyValue.ePropertyType = kPropertyTypeInt32;
      a.entry.propertyValue.value.propertyInt32 = 1200;
    }
  }
  for (Adjustment& a : all) a.entry.propertyName = a.name.data();
  return all;
}

HRESULT Adjust(std::vector<Adjustment>& all, DEVMODEW* dm, DWORD bytes) {
  std::vector<PrintNamedProperty> entries;
  for (Adjustment& a : all) entries.push_back(a.entry);
  PrintPropertiesCollection collection{static_cast<ULONG>(entries.size()), entries.data()};
  HRESULT hr = MxdcGetPDEVAdjustment(nullptr, bytes, dm, nullptr, &collection);
  for (size_t i = 0; i < all.size(); ++i) all[i].entry = entries[i];
  return hr;
}

TEST_F(Convert, XpsAdjustments) {
  CustomPaperStore store;
  ASSERT_EQ(store.InitFile(), 1);
  CustomPaperRecord paper{};
  paper.Width = 4960;
  paper.Height = 3500;
  paper.PaperId = 289;
  ASSERT_EQ(store.Write(u"Half", &paper, sizeof paper), 1);

  std::vector<BYTE> bytes = DefaultBytes(1);  // Letter: the locale is the United States
  auto* dm = reinterpret_cast<DEVMODEW*>(bytes.data());
  struct Case {
    const char* name;
    SHORT paperSize;
    WORD extra;
    LONG width, height;  // micrometres of the imageable area
  } cases[] = {
      {"A4", 9, 4844, 206000, 293000},
      {"custom with the private part", 289, 4844, 206000, 144200},
      {"custom without it", 289, 0, 211900, 275400},
      {"A3, not in the table", 8, 4844, 211900, 275400},
  };
  for (const Case& c : cases) {
    dm->dmPaperSize = c.paperSize;
    dm->dmDriverExtra = c.extra;
    auto all = Collection({{u"MxdcImageableArea", 16}});
    EXPECT_EQ(Adjust(all, dm, static_cast<DWORD>(bytes.size())), S_OK) << c.name;
    EXPECT_EQ(all[0].area[0], 4000) << c.name;
    EXPECT_EQ(all[0].area[1], 4000) << c.name;
    EXPECT_EQ(all[0].area[2], c.width) << c.name;
    EXPECT_EQ(all[0].area[3], c.height) << c.name;
  }
  dm->dmDriverExtra = 4844;
  dm->dmPaperSize = 9;

  auto shortArea = Collection({{u"MxdcImageableArea", 12}, {u"MxdcImageCompressionType", 0}});
  EXPECT_EQ(Adjust(shortArea, dm, 5064), E_NOTIMPL);
  EXPECT_EQ(shortArea[1].entry.propertyValue.value.propertyInt32, 1200) << "the walk ended before it";

  auto others = Collection({{u"Unknown", 0}, {u"MxdcImageCompressionType", 0}, {u"MxdcDotsPerInch", 0}});
  dm->dmPrintQuality = 1200;
  EXPECT_EQ(Adjust(others, dm, 5064), S_OK);
  EXPECT_EQ(others[0].entry.propertyValue.value.propertyInt32, 1200);
  EXPECT_EQ(others[1].entry.propertyValue.value.propertyInt32, 0);
  EXPECT_EQ(others[2].entry.propertyValue.value.propertyInt32, 1200);
  dm->dmPrintQuality = -1;
  auto dpi = Collection({{u"MxdcDotsPerInch", 0}});
  EXPECT_EQ(Adjust(dpi, dm, 5064), S_OK);
  EXPECT_EQ(dpi[0].entry.propertyValue.value.propertyInt32, 600);

  std::vector<Adjustment> none;
  EXPECT_EQ(Adjust(none, dm, 5064), E_NOTIMPL);
  // A DEVMODE too short to hold its paper fields counts as none.
  auto area = Collection({{u"MxdcImageableArea", 16}});
  EXPECT_EQ(Adjust(area, dm, 40), E_NOTIMPL);
}

using ThroughTheSpooler = uitest::InstalledDriver;

TEST_F(ThroughTheSpooler, DeviceCapabilitiesAnswerFromTheDriver) {
  CustomPaperStore store;
  ASSERT_EQ(store.InitFile(), 1);
  CustomPaperRecord paper{};
  paper.Width = 4960;
  paper.Height = 7015;
  lstrcpyW(paper.Name, u"Mine");
  paper.PaperId = 288;
  ASSERT_EQ(store.Write(u"Mine", &paper, sizeof paper), 1);

  EXPECT_EQ(DeviceCapabilitiesW(u"Office", u"FILE:", DC_SIZE, nullptr, nullptr), 220);
  EXPECT_EQ(DeviceCapabilitiesW(u"Office", u"FILE:", DC_EXTRA, nullptr, nullptr), 4844);
  EXPECT_EQ(DeviceCapabilitiesW(u"Office", u"FILE:", DC_COPIES, nullptr, nullptr), 999);
  EXPECT_EQ(DeviceCapabilitiesW(u"Office", u"FILE:", DC_NUP, nullptr, nullptr), -1);
  int count = DeviceCapabilitiesW(u"Office", u"FILE:", DC_PAPERNAMES, nullptr, nullptr);
  ASSERT_EQ(count, 29);
  std::vector<WCHAR> names(count * 64);
  ASSERT_EQ(DeviceCapabilitiesW(u"Office", u"FILE:", DC_PAPERNAMES, names.data(), nullptr), 29);
  EXPECT_EQ(std::u16string(names.data() + 28 * 64), u"Mine (210 x 297mm)");
  EXPECT_EQ(std::u16string(names.data() + 1 * 64), u"A4 (210 x 297 mm)");
}

TEST_F(ThroughTheSpooler, TheDriverDefaultCarriesThePrivatePart) {
  std::vector<BYTE> out(5064, 0xEE);
  LONG needed = 5064;
  ASSERT_TRUE(DrvConvertDevMode(printer_.data(), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &needed,
                                CDM_DRIVER_DEFAULT))
      << GetLastError();
  EXPECT_EQ(needed, 5064);
  const auto* dm = reinterpret_cast<const DriverDevmode*>(out.data());
  EXPECT_EQ(dm->Public.dmDriverExtra, PRIVATE_DEVMODE_SIZE);
  EXPECT_EQ(dm->Private.PrivSignature, PRIV_SIGNATURE);
  EXPECT_EQ(std::u16string(dm->Public.dmDeviceName), driverName_);
  needed = 5064;
  EXPECT_FALSE(DrvConvertDevMode(const_cast<LPWSTR>(u"Nobody"), nullptr, reinterpret_cast<DEVMODEW*>(out.data()),
                                 &needed, CDM_DRIVER_DEFAULT));
}

TEST_F(ThroughTheSpooler, ANewPrinterGetsTheDriverDefaultAndCapabilitiesFollowTheCallersDevmode) {
  HANDLE h = Open();
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterW(h, 2, buffer.data(), needed, &needed)) << GetLastError();
  ClosePrinter(h);
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  ASSERT_NE(info->pDevMode, nullptr);
  EXPECT_EQ(info->pDevMode->dmSize, 220);
  EXPECT_EQ(info->pDevMode->dmDriverExtra, PRIVATE_DEVMODE_SIZE);
  EXPECT_EQ(ReadAt<DWORD>(info->pDevMode, 220), PRIV_SIGNATURE);

  std::vector<BYTE> landscape = DefaultBytes(1);
  reinterpret_cast<DEVMODEW*>(landscape.data())->dmOrientation = DMORIENT_LANDSCAPE;
  EXPECT_EQ(DeviceCapabilitiesW(u"Office", u"FILE:", DC_MAXEXTENT, nullptr,
                                reinterpret_cast<const DEVMODEW*>(landscape.data())),
            MAKELONG(3556, 2159));
}

TEST_F(ThroughTheSpooler, UpgradeWritesTheVersionRecord) {
  DRIVER_UPGRADE_INFO_1W info{printer_.data(), nullptr};
  EXPECT_FALSE(DrvUpgradePrinter(2, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DRIVER_UPGRADE_INFO_1W nobody{const_cast<LPWSTR>(u"Nobody"), nullptr};
  EXPECT_FALSE(DrvUpgradePrinter(1, reinterpret_cast<LPBYTE>(&nobody)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(DrvUpgradePrinter(1, reinterpret_cast<LPBYTE>(&info)));
  HANDLE h = Open();
  DWORD size = 0;
  BYTE* record = LoadPrinterDataBlob(h, &size, kPrinterDataVersion);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(ReadAt<WORD>(record, 0), 0x600);
  EXPECT_EQ(ReadAt<WORD>(record, 2), 8);
  EXPECT_EQ(ReadAt<DWORD>(record, 4), 0u);
  FreePrinterDataBlob(record);
  ClosePrinter(h);
}

}  // namespace

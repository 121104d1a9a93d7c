#include "ui/DevmodeDefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ui/SettingsStore.h"
#include "ui/Watermarks.h"
#include "ui/tests/UiTestSupport.h"

namespace {

using uitest::ReadAt;
using uitest::TextAt;

constexpr const char16_t* kDevice = u"Varnex V7200 Series";

class Devmodes : public uitest::UiTest {
 protected:
  static std::unique_ptr<DriverDevmode> Defaults() {
    auto dm = std::make_unique<DriverDevmode>();
    std::memset(dm.get(), 0xCC, sizeof *dm);
    EXPECT_TRUE(BuildDefaultDevmode(dm.get(), kDevice));
    return dm;
  }
  static std::vector<BYTE> Bytes(const DriverDevmode& dm) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&dm);
    return {p, p + sizeof dm};
  }
  static void StoreCustomPaper(LPCWSTR name, LONG id, SHORT width, SHORT height) {
    CustomPaperStore store;
    ASSERT_EQ(store.InitFile(), 1);
    CustomPaperRecord record{};
    record.Width = width;
    record.Height = height;
    lstrcpynW(record.Name, name, 25);
    record.PaperId = id;
    record.Unit = 1;
    ASSERT_EQ(store.Write(name, &record, sizeof record), 1);
  }
};

std::vector<BYTE> ReadGolden(const std::string& name) {
  std::ifstream in(std::string(VX_UI_TEST_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The defaults byte for byte. VX_WRITE_GOLDEN=1 writes the records anew (to be checked by eye and
// by the offset table below before they are committed).
TEST_F(Devmodes, DefaultsMatchTheGoldenRecords) {
  struct Case {
    unsigned lcid;
    const char* file;
  } cases[] = {{0x0809, "default_metric.bin"}, {0x0409, "default_letter.bin"}, {0x080A, "default_letter.bin"}};
  for (const Case& c : cases) {
    uitest::SetLocale(c.lcid);
    auto dm = Defaults();
    std::vector<BYTE> bytes = Bytes(*dm);
    if (std::getenv("VX_WRITE_GOLDEN"))
      std::ofstream(std::string(VX_UI_TEST_DATA) + "/" + c.file, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::vector<BYTE> golden = ReadGolden(c.file);
    ASSERT_EQ(golden.size(), static_cast<size_t>(DRIVER_DEVMODE_SIZE)) << c.file;
    for (size_t i = 0; i < golden.size(); ++i) ASSERT_EQ(bytes[i], golden[i]) << c.file << " byte " << i;
  }
}

// The stored format of the metric default, read by offset.
TEST_F(Devmodes, DefaultFieldsSitAtTheirOffsets) {
  uitest::SetLocale(0x0809);
  auto dm = Defaults();
  const void* p = dm.get();
  struct Number {
    size_t offset;
    int size;
    long long value;
  } numbers[] = {
      {64, 2, 0x401}, {66, 2, 0x600}, {68, 2, 220}, {70, 2, 4844}, {72, 4, 0xBF1F}, {76, 2, 1}, {78, 2, 9},
      {80, 2, 2970}, {82, 2, 2100}, {84, 2, 100}, {86, 2, 1}, {88, 2, 7}, {90, 2, 600}, {92, 2, 1}, {94, 2, 1},
      {96, 2, 600}, {98, 2, 1}, {100, 2, 0}, {196, 4, 1},
      // The private part, from byte 220.
      {220 + 0, 4, 0x56495250}, {220 + 4, 2, 1}, {220 + 6, 2, 1}, {220 + 276, 4, 100}, {220 + 280, 2, 1},
      {220 + 300, 2, 1}, {220 + 322, 2, 1}, {220 + 848, 2, 26}, {220 + 914, 2, 1}, {220 + 916, 2, 3},
      {220 + 1952, 2, 1}, {220 + 1956, 2, 100}, {220 + 1960, 2, 0}, {220 + 1960 + 784, 2, 54},
      {220 + 1960 + 798, 2, 5}, {220 + 3366, 2, 9}, {220 + 3368, 2, 1}, {220 + 3404, 2, 4960},
      {220 + 3406, 2, 7015}, {220 + 3404 + 19 * 72, 2, 4960},
  };
  for (const Number& n : numbers) {
    long long got = n.size == 2 ? ReadAt<uint16_t>(p, n.offset) : ReadAt<uint32_t>(p, n.offset);
    EXPECT_EQ(got, n.value) << "offset " << n.offset;
  }
  struct Text {
    size_t offset;
    size_t units;
    std::u16string value;
  } texts[] = {
      {0, 32, kDevice},
      {102, 32, u"A4"},
      {220 + 336, 256, u"Default Settings"},        // string 202
      {220 + 1960 + 4, 33, u"None"},                // string 146 in place of "[No Watermark]"
      {220 + 1960 + 200, 32, u"Times New Roman"},
      {220 + 3302, 32, u"Times New Roman"},
      {220 + 3404 + 4, 26, u"Custom 1"},
      {220 + 3404 + 19 * 72 + 4, 26, u"Custom 20"},
  };
  for (const Text& t : texts) EXPECT_EQ(TextAt(p, t.offset, t.units), t.value) << "offset " << t.offset;
  EXPECT_EQ(std::u16string(BuiltinWatermarkTable[0].Name), u"None");
}

TEST_F(Devmodes, DefaultsWithoutTheLanguageLibrary) {
  WCHAR folder[MAX_PATH];
  GetDllFolder(folder);
  ASSERT_TRUE(DeleteFileW((std::u16string(folder) + u"vx7200enus.dll").c_str()));
  auto dm = Defaults();
  EXPECT_EQ(dm->Private.FavoriteName[0], 0);
  EXPECT_EQ(std::u16string(dm->Private.WatermarkData.Name), u"id:146 missing!");
  // A long device name is cut to 31 characters.
  DEVMODEW pub;
  ASSERT_EQ(WriteDefaultStandardDevmode(&pub, u"Varnex V7200 Series with a name far too long"), S_OK);
  EXPECT_EQ(std::u16string(pub.dmDeviceName), u"Varnex V7200 Series with a name");
  EXPECT_EQ(WriteDefaultStandardDevmode(nullptr, kDevice), E_FAIL);
  EXPECT_EQ(WriteDefaultPrivateDevmode(nullptr), E_PENDING);
  EXPECT_EQ(ValidatePrivateDevmode(nullptr), E_PENDING);
}

TEST_F(Devmodes, MetricLocalesByCountryCode) {
  struct Case {
    unsigned lcid;
    BOOL metric;
  } cases[] = {{0x0409, FALSE}, {0x1009, FALSE}, {0x080A, FALSE}, {0x0809, TRUE}, {0x0407, TRUE}, {0x0411, TRUE}};
  for (const Case& c : cases) {
    uitest::SetLocale(c.lcid);
    EXPECT_EQ(IsMetricLocale(), c.metric) << std::hex << c.lcid;
  }
}

TEST_F(Devmodes, SpecVersionBySize) {
  DEVMODEW dm{};
  dm.dmSpecVersion = 0x123;
  struct Case {
    WORD size;
    WORD version;
  } cases[] = {{192, 0x320}, {216, 0x400}, {224, 0x401}, {220, 0x123}, {156, 0x123}};
  for (const Case& c : cases) {
    dm.dmSize = c.size;
    EXPECT_EQ(SpecVersionFromSize(&dm), c.version) << c.size;
  }
  EXPECT_EQ(SpecVersionFromSize(nullptr), 0);
}

void FillText(WCHAR* text, size_t units, WCHAR c) {
  for (size_t i = 0; i < units; ++i) text[i] = c;
}

TEST_F(Devmodes, RepairTable) {
  struct Case {
    const char* name;
    std::function<void(PrivateDevmode&)> spoil;
    std::function<void(const PrivateDevmode&)> check;
  } cases[] = {
      {"MultipleUp 30", [](auto& p) { p.MultipleUp = 30; }, [](auto& p) { EXPECT_EQ(p.MultipleUp, 1); }},
      {"MultipleUp 23 stays", [](auto& p) { p.MultipleUp = 23; }, [](auto& p) { EXPECT_EQ(p.MultipleUp, 23); }},
      {"FavoriteIndex -1", [](auto& p) { p.FavoriteIndex = -1; }, [](auto& p) { EXPECT_EQ(p.FavoriteIndex, 26); }},
      {"FavoriteIndex 40", [](auto& p) { p.FavoriteIndex = 40; }, [](auto& p) { EXPECT_EQ(p.FavoriteIndex, 26); }},
      {"ScaleRadio 24 and 401",
       [](auto& p) { p.ScaleRadio = 24; },
       [](auto& p) { EXPECT_EQ(p.ScaleRadio, 100); }},
      {"ScaleRadio 25 stays", [](auto& p) { p.ScaleRadio = 25; }, [](auto& p) { EXPECT_EQ(p.ScaleRadio, 25); }},
      {"Duplex 6, 5 stays elsewhere", [](auto& p) { p.Duplex = 6; }, [](auto& p) { EXPECT_EQ(p.Duplex, 1); }},
      {"LeftRight -1182, UpDown -1181",
       [](auto& p) { p.LeftRight = -1182; p.UpDown = -1181; },
       [](auto& p) { EXPECT_EQ(p.LeftRight, 0); EXPECT_EQ(p.UpDown, -1181); }},
      {"Side 1182, Side2 -1", [](auto& p) { p.Side = 1182; p.Side2 = -1; },
       [](auto& p) { EXPECT_EQ(p.Side, 0); EXPECT_EQ(p.Side2, 0); }},
      {"MarginsAutoFit 2", [](auto& p) { p.MarginsAutoFit = 2; }, [](auto& p) { EXPECT_EQ(p.MarginsAutoFit, 1); }},
      {"GammaCorrection 5, ColorTemperature 3",
       [](auto& p) { p.GammaCorrection = 5; p.ColorTemperature = 3; },
       [](auto& p) { EXPECT_EQ(p.GammaCorrection, 3); EXPECT_EQ(p.ColorTemperature, 1); }},
      {"Thickness 3", [](auto& p) { p.Thickness = 3; }, [](auto& p) { EXPECT_EQ(p.Thickness, 1); }},
      {"ImageType second 4, first 2 stays",
       [](auto& p) { p.ImageType[0] = 2; p.ImageType[1] = 4; },
       [](auto& p) { EXPECT_EQ(p.ImageType[0], 2); EXPECT_EQ(p.ImageType[1], 0); }},
      {"Brightness and Highlights each",
       [](auto& p) { p.Brightness[3] = 101; p.Brightness[0] = -100; p.Highlights[1] = -4; },
       [](auto& p) { EXPECT_EQ(p.Brightness[3], 0); EXPECT_EQ(p.Brightness[0], -100); EXPECT_EQ(p.Highlights[1], 0); }},
      {"Header font size, colour and list position",
       [](auto& p) { p.HeaderFontSize = 4; p.HeaderColor = 0x1000000; p.HeaderColorIndex = 7; p.HeaderBold = 2; },
       [](auto& p) {
         EXPECT_EQ(p.HeaderFontSize, 9);
         EXPECT_EQ(p.HeaderColor, 0u);
         EXPECT_EQ(p.HeaderColorIndex, 0);
         EXPECT_EQ(p.HeaderBold, 1);
       }},
      {"PrintItems pairs",
       [](auto& p) { p.PrintItems[5] = {2, 6}; p.PrintItems[0] = {1, 5}; },
       [](auto& p) {
         EXPECT_EQ(p.PrintItems[5].Print, 0);
         EXPECT_EQ(p.PrintItems[5].Position, 0);
         EXPECT_EQ(p.PrintItems[0].Print, 1);
         EXPECT_EQ(p.PrintItems[0].Position, 5);
       }},
      {"Custom paper sizes and name",
       [](auto& p) {
         p.CustomPaperSize[7].Height = 2999;
         p.CustomPaperSize[7].Width = 5101;
         FillText(p.CustomPaperSize[7].Name, 26, u'n');
         p.CustomPaperSize[8].Height = 8400;
         p.CustomPaperSize[8].Width = 1800;
       },
       [](auto& p) {
         EXPECT_EQ(p.CustomPaperSize[7].Height, 7015);
         EXPECT_EQ(p.CustomPaperSize[7].Width, 4960);
         EXPECT_EQ(p.CustomPaperSize[7].Name[24], 0);
         EXPECT_EQ(p.CustomPaperSize[7].Name[23], u'n');
         EXPECT_EQ(p.CustomPaperSize[8].Height, 8400);
         EXPECT_EQ(p.CustomPaperSize[8].Width, 1800);
       }},
      {"ColorMode and signature always set",
       [](auto& p) { p.ColorMode = 0; p.PrivSignature = 0x12345678; },
       [](auto& p) { EXPECT_EQ(p.ColorMode, 1); EXPECT_EQ(p.PrivSignature, PRIV_SIGNATURE); }},
      {"Texts without an end",
       [](auto& p) {
         FillText(p.Monitor, 256, u'm');
         FillText(p.InputImage, 255, u'i');
         FillText(p.HeaderFontName, 32, u'h');
       },
       [](auto& p) {
         EXPECT_EQ(p.Monitor[0], 0);
         EXPECT_EQ(std::u16string(p.InputImage).size(), 255u);
         EXPECT_EQ(std::u16string(p.HeaderFontName).size(), 31u);
       }},
      {"FavoriteName over 32 characters becomes string 202",
       [](auto& p) { FillText(p.FavoriteName, 256, u'f'); },
       [](auto& p) { EXPECT_EQ(std::u16string(p.FavoriteName), u"Default Settings"); }},
      {"FavoriteName of 32 characters stays",
       [](auto& p) { FillText(p.FavoriteName, 32, u'f'); p.FavoriteName[32] = 0; },
       [](auto& p) { EXPECT_EQ(std::u16string(p.FavoriteName), std::u16string(32, u'f')); }},
      {"Watermark numbers",
       [](auto& p) {
         auto& w = p.WatermarkData;
         w.Index = 33; w.Kind = 3; w.Size = 601; w.Angle = -91; w.Position = 11; w.Color = 0x01000000;
         w.Scale = 1001; w.Border = 3; w.Reserved = 8; w.FontPicked = 4; w.Density = 7; w.PositionX = 300;
       },
       [](auto& p) {
         auto& w = p.WatermarkData;
         EXPECT_EQ(w.Index, 0);
         EXPECT_EQ(std::u16string(w.Name), u"None");  // the name stays
         EXPECT_EQ(w.Kind, 0);
         EXPECT_EQ(w.Size, 72);
         EXPECT_EQ(w.Angle, 0);
         EXPECT_EQ(w.Position, 0);
         EXPECT_EQ(w.Color, 0x000033FFu);
         EXPECT_EQ(w.Scale, 0);
         EXPECT_EQ(w.Border, 0);
         EXPECT_EQ(w.Reserved, 0);
         EXPECT_EQ(w.FontPicked, 0);
         EXPECT_EQ(w.Density, 7);      // not repaired
         EXPECT_EQ(w.PositionX, 300);  // not repaired
       }},
      {"Watermark Size 5, Angle 90 stays",
       [](auto& p) { p.WatermarkData.Size = 5; p.WatermarkData.Angle = 90; },
       [](auto& p) { EXPECT_EQ(p.WatermarkData.Size, 72); EXPECT_EQ(p.WatermarkData.Angle, 90); }},
      {"Watermark texts cut",
       [](auto& p) {
         auto& w = p.WatermarkData;
         FillText(w.Name, 33, u'n'); FillText(w.Text, 65, u't'); FillText(w.Typeface, 32, u'y');
         FillText(w.FileName, 260, u'f');
       },
       [](auto& p) {
         auto& w = p.WatermarkData;
         EXPECT_EQ(std::u16string(w.Name).size(), 32u);
         EXPECT_EQ(std::u16string(w.Text).size(), 64u);
         EXPECT_EQ(std::u16string(w.Typeface).size(), 31u);
         EXPECT_EQ(std::u16string(w.FileName).size(), 259u);
       }},
      {"Fields the repair leaves alone",
       [](auto& p) {
         p.ReverseOrder = -5; p.ZoomPercent = 0; p.WatermarkSuppress = -3; p.WatermarkCustomColor = 0xFFFFFFFF;
         p.OverlayFlag = 9; p.BookletPrint = 7; p.BoookletMargins = -2; p.Mismatch = 3; p.Reserved2 = 5;
         p.Reserved1[10] = 0xAB;
       },
       [](auto& p) {
         EXPECT_EQ(p.ReverseOrder, -5);
         EXPECT_EQ(p.ZoomPercent, 0);
         EXPECT_EQ(p.WatermarkSuppress, -3);
         EXPECT_EQ(p.WatermarkCustomColor, 0xFFFFFFFFu);
         EXPECT_EQ(p.OverlayFlag, 9);
         EXPECT_EQ(p.BookletPrint, 7);
         EXPECT_EQ(p.BoookletMargins, -2);
         EXPECT_EQ(p.Mismatch, 3);
         EXPECT_EQ(p.Reserved2, 5);
         EXPECT_EQ(p.Reserved1[10], 0xAB);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dm = Defaults();
    c.spoil(dm->Private);
    ASSERT_EQ(ValidatePrivateDevmode(&dm->Private), S_OK);
    c.check(dm->Private);
  }
  // The defaults need no repair.
  auto dm = Defaults();
  auto before = Bytes(*dm);
  ValidatePrivateDevmode(&dm->Private);
  EXPECT_EQ(Bytes(*dm), before);
}

TEST_F(Devmodes, LongFavoriteNameStaysWhenTheLibraryIsMissing) {
  auto dm = Defaults();
  WCHAR folder[MAX_PATH];
  GetDllFolder(folder);
  ASSERT_TRUE(DeleteFileW((std::u16string(folder) + u"vx7200enus.dll").c_str()));
  FillText(dm->Private.FavoriteName, 40, u'f');
  ValidatePrivateDevmode(&dm->Private);
  EXPECT_EQ(std::u16string(dm->Private.FavoriteName), std::u16string(40, u'f'));
}

// ---- Merging ----

// An application's 220-byte DEVMODE of this device, public part only.
std::vector<BYTE> PublicOnly(const std::function<void(DEVMODEW&)>& change) {
  std::vector<BYTE> bytes(sizeof(DEVMODEW));
  auto* dm = reinterpret_cast<DEVMODEW*>(bytes.data());
  WriteDefaultStandardDevmode(dm, kDevice);
  dm->dmDriverExtra = 0;
  change(*dm);
  return bytes;
}

// A whole DriverDevmode of this driver, changed.
std::vector<BYTE> Whole(const std::function<void(DriverDevmode&)>& change) {
  std::vector<BYTE> bytes(sizeof(DriverDevmode));
  auto* dm = reinterpret_cast<DriverDevmode*>(bytes.data());
  BuildDefaultDevmode(dm, kDevice);
  change(*dm);
  return bytes;
}

const DEVMODEW* AsDevmode(const std::vector<BYTE>& bytes) { return reinterpret_cast<const DEVMODEW*>(bytes.data()); }

TEST_F(Devmodes, RefusedDevmodesLeaveTheWorkingCopyAlone) {
  struct Case {
    const char* name;
    std::vector<BYTE> incoming;
    size_t bytes;
  } cases[] = {
      {"dmSize 188", PublicOnly([](DEVMODEW& d) { d.dmSize = 188; d.dmCopies = 9; }), 220},
      {"dmSize 156", PublicOnly([](DEVMODEW& d) { d.dmSize = 156; d.dmCopies = 9; }), 220},
      {"dmFields 0", PublicOnly([](DEVMODEW& d) { d.dmFields = 0; d.dmCopies = 9; }), 220},
      {"no device name", PublicOnly([](DEVMODEW& d) { d.dmDeviceName[0] = 0; d.dmCopies = 9; }), 220},
      {"no dmSpecVersion", PublicOnly([](DEVMODEW& d) { d.dmSize = 220; d.dmSpecVersion = 0; d.dmCopies = 9; }), 220},
      {"buffer shorter than its public part", PublicOnly([](DEVMODEW& d) { d.dmCopies = 9; }), 200},
  };
  for (const Case& c : cases) {
    auto working = Defaults();
    auto before = Bytes(*working);
    EXPECT_FALSE(MergeDevmode(working.get(), AsDevmode(c.incoming), c.bytes)) << c.name;
    EXPECT_EQ(Bytes(*working), before) << c.name;
  }
  auto working = Defaults();
  EXPECT_TRUE(MergeDevmode(working.get(), nullptr, 0));
}

TEST_F(Devmodes, PublicFieldRules) {
  uitest::SetLocale(0x0809);
  StoreCustomPaper(u"Short", 289, 4960, 3500);
  struct Case {
    const char* name;
    std::function<void(DEVMODEW&)> working;  // prepares the working copy
    std::function<void(DEVMODEW&)> incoming;
    std::function<void(const DEVMODEW&)> check;
  } cases[] = {
      {"orientation 2 taken, 3 not", {}, [](auto& d) { d.dmOrientation = 2; },
       [](auto& w) { EXPECT_EQ(w.dmOrientation, 2); }},
      {"orientation 3 ignored", {}, [](auto& d) { d.dmOrientation = 3; },
       [](auto& w) { EXPECT_EQ(w.dmOrientation, 1); }},
      {"copies 999 taken", {}, [](auto& d) { d.dmCopies = 999; }, [](auto& w) { EXPECT_EQ(w.dmCopies, 999); }},
      {"copies 1000 ignored", {}, [](auto& d) { d.dmCopies = 1000; }, [](auto& w) { EXPECT_EQ(w.dmCopies, 1); }},
      {"copies without the bit in working", [](auto& w) { w.dmFields &= ~DM_COPIES; },
       [](auto& d) { d.dmCopies = 5; }, [](auto& w) { EXPECT_EQ(w.dmCopies, 1); }},
      {"resolution 1200 gives 600", [](auto& w) { w.dmYResolution = 300; },
       [](auto& d) { d.dmYResolution = 1200; }, [](auto& w) { EXPECT_EQ(w.dmYResolution, 600); }},
      {"resolution 300 leaves working", [](auto& w) { w.dmYResolution = 1200; },
       [](auto& d) { d.dmYResolution = 300; }, [](auto& w) { EXPECT_EQ(w.dmYResolution, 1200); }},
      {"quality taken as it is", {}, [](auto& d) { d.dmPrintQuality = -3; },
       [](auto& w) { EXPECT_EQ(w.dmPrintQuality, -3); }},
      {"duplex 3 taken", {}, [](auto& d) { d.dmDuplex = 3; }, [](auto& w) { EXPECT_EQ(w.dmDuplex, 3); }},
      {"duplex 4 ignored", {}, [](auto& d) { d.dmDuplex = 4; }, [](auto& w) { EXPECT_EQ(w.dmDuplex, 1); }},
      {"duplex 5 taken", {}, [](auto& d) { d.dmDuplex = 5; }, [](auto& w) { EXPECT_EQ(w.dmDuplex, 5); }},
      {"media type 0 ignored, no bit needed", {}, [](auto& d) { d.dmMediaType = 0; d.dmFields &= ~DM_MEDIATYPE; },
       [](auto& w) { EXPECT_EQ(w.dmMediaType, 1u); }},
      {"media type 300 taken", {}, [](auto& d) { d.dmMediaType = 300; },
       [](auto& w) { EXPECT_EQ(w.dmMediaType, 300u); }},
      {"Legal from the table", {}, [](auto& d) { d.dmPaperSize = 5; d.dmPaperWidth = 1; d.dmPaperLength = 1; },
       [](auto& w) {
         EXPECT_EQ(w.dmPaperSize, 5);
         EXPECT_EQ(w.dmPaperWidth, 2159);
         EXPECT_EQ(w.dmPaperLength, 3556);
       }},
      {"A3 is not in the table: the locale's paper, form name kept",
       [](auto& w) { w.dmPaperSize = 5; lstrcpyW(w.dmFormName, u"Legal"); }, [](auto& d) { d.dmPaperSize = 8; },
       [](auto& w) {
         EXPECT_EQ(w.dmPaperSize, 9);
         EXPECT_EQ(w.dmPaperWidth, 2100);
         EXPECT_EQ(w.dmPaperLength, 2970);
         EXPECT_EQ(std::u16string(w.dmFormName), u"Legal");
       }},
      {"custom 288 without a record", {}, [](auto& d) { d.dmPaperSize = 288; },
       [](auto& w) {
         EXPECT_EQ(w.dmPaperSize, 288);
         EXPECT_EQ(w.dmPaperWidth, 2100);
         EXPECT_EQ(w.dmPaperLength, 2970);
       }},
      {"custom 289 from its record", {}, [](auto& d) { d.dmPaperSize = 289; },
       [](auto& w) {
         EXPECT_EQ(w.dmPaperSize, 289);
         EXPECT_EQ(w.dmPaperWidth, 2100);
         EXPECT_EQ(w.dmPaperLength, 1482);
       }},
      {"custom 320 is out of range", {}, [](auto& d) { d.dmPaperSize = 320; },
       [](auto& w) { EXPECT_EQ(w.dmPaperSize, 9); }},
      {"paper only with a paper bit in both", [](auto& w) { w.dmFields &= ~(DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH); },
       [](auto& d) { d.dmPaperSize = 5; }, [](auto& w) { EXPECT_EQ(w.dmPaperSize, 9); }},
      {"source 0 ignored", {}, [](auto& d) { d.dmDefaultSource = 0; },
       [](auto& w) { EXPECT_EQ(w.dmDefaultSource, 7); }},
      {"source 4 taken", {}, [](auto& d) { d.dmDefaultSource = 4; }, [](auto& w) { EXPECT_EQ(w.dmDefaultSource, 4); }},
      {"scale 0 taken", {}, [](auto& d) { d.dmScale = 0; }, [](auto& w) { EXPECT_EQ(w.dmScale, 0); }},
      {"collate 2 ignored", [](auto& w) { w.dmCollate = 1; }, [](auto& d) { d.dmCollate = 2; },
       [](auto& w) { EXPECT_EQ(w.dmCollate, 1); }},
      {"colour 2 gives 1", [](auto& w) { w.dmColor = 2; }, [](auto& d) { d.dmColor = 2; },
       [](auto& w) { EXPECT_EQ(w.dmColor, 1); }},
      {"fields, form, TrueType option and name never change", {},
       [](auto& d) {
         d.dmFields |= DM_FORMNAME | DM_TTOPTION;
         lstrcpyW(d.dmFormName, u"Legal");
         d.dmTTOption = 3;
         lstrcpyW(d.dmDeviceName, u"Other printer");
       },
       [](auto& w) {
         EXPECT_EQ(w.dmFields, DRIVER_DM_FIELDS);
         EXPECT_EQ(std::u16string(w.dmFormName), u"A4");
         EXPECT_EQ(w.dmTTOption, 1);
         EXPECT_EQ(std::u16string(w.dmDeviceName), kDevice);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto working = Defaults();
    if (c.working) c.working(working->Public);
    auto privateBefore = working->Private;
    std::vector<BYTE> incoming = PublicOnly(c.incoming);
    std::vector<BYTE> incomingBefore = incoming;
    ASSERT_TRUE(MergeDevmode(working.get(), AsDevmode(incoming), incoming.size()));
    c.check(working->Public);
    EXPECT_EQ(std::memcmp(&working->Private, &privateBefore, sizeof privateBefore), 0);
    EXPECT_EQ(incoming, incomingBefore);
    // The header stays the driver's.
    EXPECT_EQ(working->Public.dmSize, 220);
    EXPECT_EQ(working->Public.dmDriverExtra, PRIVATE_DEVMODE_SIZE);
  }
}

TEST_F(Devmodes, PrivatePartsOnlyFromThisDriver) {
  struct Case {
    const char* name;
    std::vector<BYTE> incoming;
    size_t bytes;
    bool privateTaken;
  } cases[] = {
      {"this driver's", Whole([](DriverDevmode& d) { d.Private.Thickness = 2; d.Public.dmCopies = 3; }), 5064, true},
      {"older private version",
       Whole([](DriverDevmode& d) { d.Private.Thickness = 2; d.Public.dmDriverVersion = 0x500; d.Public.dmCopies = 3; }),
       5064, false},
      {"foreign signature", Whole([](DriverDevmode& d) { d.Private.Thickness = 2; d.Private.PrivSignature = 0x4F4F4F4F;
                                                          d.Public.dmCopies = 3; }),
       5064, false},
      {"foreign driver's size with PRIV",
       Whole([](DriverDevmode& d) { d.Private.Thickness = 2; d.Public.dmDriverExtra = 4000; d.Public.dmCopies = 3; }),
       4220, false},
      {"claims a private part it doesn't have",
       Whole([](DriverDevmode& d) { d.Private.Thickness = 2; d.Public.dmCopies = 3; }), 220, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto working = Defaults();
    std::vector<BYTE> incoming(c.incoming.begin(), c.incoming.begin() + c.bytes);
    ASSERT_TRUE(MergeDevmode(working.get(), AsDevmode(incoming), incoming.size()));
    EXPECT_EQ(working->Public.dmCopies, 3);
    EXPECT_EQ(working->Private.Thickness, c.privateTaken ? 2 : 1);
    EXPECT_EQ(working->Public.dmDriverVersion, DRIVER_DM_VERSION);
    EXPECT_EQ(working->Public.dmDriverExtra, PRIVATE_DEVMODE_SIZE);
  }
}

TEST_F(Devmodes, ATakenPrivatePartIsRepaired) {
  auto working = Defaults();
  auto incoming = Whole([](DriverDevmode& d) {
    d.Private.MultipleUp = 30;
    d.Private.PageOrder = 3;
    d.Private.Duplex = 5;
    d.Public.dmDuplex = 5;
  });
  ASSERT_TRUE(MergeDevmode(working.get(), AsDevmode(incoming), incoming.size()));
  EXPECT_EQ(working->Private.MultipleUp, 1);
  EXPECT_EQ(working->Private.PageOrder, 3);
  EXPECT_EQ(working->Private.Duplex, 5);
  EXPECT_EQ(working->Public.dmDuplex, 5);
}

TEST_F(Devmodes, AWorkingCopyWithoutDriverVersionTakesTheIncomingHeader) {
  auto working = Defaults();
  working->Public.dmDriverVersion = 0;
  auto incoming = PublicOnly([](DEVMODEW& d) { d.dmDriverVersion = 0x123; d.dmSpecVersion = 0x400; d.dmDriverExtra = 8; });
  ASSERT_TRUE(MergeDevmode(working.get(), AsDevmode(incoming), incoming.size()));
  EXPECT_EQ(working->Public.dmDriverVersion, 0x123);
  EXPECT_EQ(working->Public.dmSpecVersion, 0x400);
  EXPECT_EQ(working->Public.dmSize, 220);
  EXPECT_EQ(working->Public.dmDriverExtra, 8);
}

// ---- Conversion and hand-back ----

// A caller's buffer of exactly size bytes, starting with the given header.
std::vector<BYTE> CallerBuffer(size_t size, WORD specVersion, WORD driver, WORD dmSize, WORD extra) {
  std::vector<BYTE> bytes(size, 0xEE);
  DEVMODEW header{};
  header.dmSpecVersion = specVersion;
  header.dmDriverVersion = driver;
  header.dmSize = dmSize;
  header.dmDriverExtra = extra;
  std::memcpy(bytes.data(), &header, std::min(size, sizeof header));
  return bytes;
}

TEST_F(Devmodes, CopyOutTakesTheSmallerLayoutWithinTheCallersBuffer) {
  auto working = Defaults();
  working->Public.dmCopies = 4;
  working->Private.Thickness = 2;
  const BYTE* w = reinterpret_cast<const BYTE*>(working.get());
  struct Case {
    const char* name;
    size_t callerBytes;
    WORD specVersion, driver, size, extra;  // the caller's header
    size_t outputBytes;
    WORD outSize, outExtra;
    bool privateCopied;
  } cases[] = {
      {"the driver's layout", 5064, 0x401, 0x600, 220, 4844, 5064, 220, 4844, true},
      {"public part only", 220, 0x401, 0x600, 220, 0, 220, 220, 0, false},
      {"a shorter public part", 5000, 0x400, 0x600, 156, 4844, 5000, 156, 4844, true},
      {"another private size", 320, 0x401, 0x600, 220, 100, 320, 220, 100, false},
      // The caller's own DEVMODE has no driver version: the output takes the driver's layout, but
      // only as far as the caller's buffer goes.
      {"no driver version, a 220-byte buffer", 220, 0x401, 0, 220, 0, 220, 220, 0, false},
      {"no driver version, a full buffer", 220, 0x401, 0, 220, 0, 5064, 220, 4844, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> caller = CallerBuffer(c.callerBytes, c.specVersion, c.driver, c.size, c.extra);
    std::vector<BYTE> output(c.outputBytes, 0xDD);
    ASSERT_TRUE(CopyDevmodeOut(working.get(), AsDevmode(caller), caller.size(),
                               reinterpret_cast<DEVMODEW*>(output.data()), output.size()));
    auto* out = reinterpret_cast<const DEVMODEW*>(output.data());
    EXPECT_EQ(out->dmSize, c.outSize);
    EXPECT_EQ(out->dmDriverExtra, c.outExtra);
    EXPECT_EQ(ReadAt<SHORT>(output.data(), offsetof(DEVMODEW, dmCopies)), 4);
    if (c.outSize == 220) {
      EXPECT_EQ(std::memcmp(output.data() + 72, w + 72, 220 - 72), 0);
    }
    size_t privateEnd = std::min<size_t>(c.outSize + c.outExtra, output.size());
    std::vector<BYTE> privateOut(output.begin() + c.outSize, output.begin() + privateEnd);
    if (c.privateCopied) {
      EXPECT_EQ(std::memcmp(privateOut.data(), &working->Private, PRIVATE_DEVMODE_SIZE), 0);
    } else {
      EXPECT_EQ(privateOut, std::vector<BYTE>(privateOut.size(), 0));
    }
  }
}

TEST_F(Devmodes, CopyOutWithoutACallerDevmodeAndInPlace) {
  auto working = Defaults();
  working->Public.dmCopies = 4;
  std::vector<BYTE> output(5064, 0xDD);
  ASSERT_TRUE(CopyDevmodeOut(working.get(), nullptr, 0, reinterpret_cast<DEVMODEW*>(output.data()), output.size()));
  EXPECT_EQ(output, Bytes(*working));
  // The caller's DEVMODE and the output are one buffer, as DocumentProperties callers often pass them.
  std::vector<BYTE> same = CallerBuffer(5064, 0x401, 0x600, 220, 4844);
  auto* dm = reinterpret_cast<DEVMODEW*>(same.data());
  ASSERT_TRUE(CopyDevmodeOut(working.get(), dm, same.size(), dm, same.size()));
  EXPECT_EQ(same, Bytes(*working));
  // Too small for even the header: nothing.
  std::vector<BYTE> tiny(40, 0xDD);
  EXPECT_FALSE(CopyDevmodeOut(working.get(), nullptr, 0, reinterpret_cast<DEVMODEW*>(tiny.data()), tiny.size()));
  EXPECT_EQ(tiny, std::vector<BYTE>(40, 0xDD));
  EXPECT_FALSE(CopyDevmodeOut(working.get(), nullptr, 0, nullptr, 5064));
}

TEST_F(Devmodes, ConversionStaysInsideBothBuffers) {
  std::vector<BYTE> source = Whole([](DriverDevmode& d) { d.Public.dmCopies = 6; });
  struct Case {
    const char* name;
    size_t targetBytes;
    WORD specVersion, driver, size, extra;
    size_t sourceBytes;
    int copied;
    WORD outSize, outExtra;
  } cases[] = {
      {"same layout", 5064, 0x401, 0x600, 220, 4844, 5064, 5064, 220, 4844},
      {"the old layout: 192 public bytes, private cleared", 304, 0x320, 0x350, 192, 112, 5064, 192, 192, 112},
      {"a buffer that holds only the public part", 220, 0x401, 0x600, 220, 4844, 5064, 220, 220, 0},
      {"no driver version takes the source layout", 5064, 0x401, 0, 0, 0, 5064, 5064, 220, 4844},
      {"a source without the private part it claims", 5064, 0x401, 0x600, 220, 4844, 220, 220, 220, 4844},
      {"a public part larger than the buffer", 200, 0x401, 0x600, 220, 0, 5064, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> target = CallerBuffer(c.targetBytes, c.specVersion, c.driver, c.size, c.extra);
    std::vector<BYTE> before = target;
    int copied = ConvertDevmode(reinterpret_cast<DEVMODEW*>(target.data()), target.size(), AsDevmode(source),
                                c.sourceBytes);
    EXPECT_EQ(copied, c.copied);
    if (copied == 0) {
      EXPECT_EQ(target, before);
      continue;
    }
    auto* out = reinterpret_cast<const DEVMODEW*>(target.data());
    EXPECT_EQ(out->dmSize, c.outSize);
    EXPECT_EQ(out->dmDriverExtra, c.outExtra);
    EXPECT_EQ(out->dmCopies, 6);
    if (c.copied < c.outSize + c.outExtra) {
      std::vector<BYTE> privateOut(target.begin() + c.outSize, target.begin() + c.outSize + c.outExtra);
      EXPECT_EQ(privateOut, std::vector<BYTE>(c.outExtra, 0));
    }
  }
  DEVMODEW zero{};
  EXPECT_EQ(ConvertDevmode(&zero, sizeof zero, AsDevmode(source), source.size()), 0);  // no dmSpecVersion
}

}  // namespace

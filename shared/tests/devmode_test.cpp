#include "shared/devmode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(DriverDevmode, PrivatePartFollowsThePublicPart) {
  DriverDevmode dm{};
  const BYTE* base = reinterpret_cast<const BYTE*>(&dm);
  EXPECT_EQ(reinterpret_cast<const BYTE*>(&dm.Private) - base, 220);
  EXPECT_EQ(reinterpret_cast<const BYTE*>(&dm.Private.ZoomPercent) - base, 220 + 1956);
  EXPECT_EQ(reinterpret_cast<const BYTE*>(&dm.Private.CustomPaperSize[19]) - base + 72, 5064);
}

struct SlotCase {
  int slot;
  const char* name;
  DWORD size;
  DWORD offset;
};

// A sample across the table, read back through the name lookup the pages use.
const SlotCase kSlots[] = {
    {0, "OutputSize", 4, 268},        {2, "ScaleRadio", 4, 276},       {4, "FeedOrient", 2, 300},
    {18, "BoookletMargins", 2, 318},  {24, "AdjustPrintPosition", 2, 330},
    {29, "FavoriteName", 512, 336},   {32, "WatermarkData", 816, 1960},
    {34, "OverlayFileName", 520, 2782}, {38, "HeaderFontName", 64, 3302},
    {39, "PrintItems", 24, 3378},     {40, "CustomPaperSize", 1440, 3404},
    {45, "DuplexIndex", 2, 8},        {52, "ColorMode", 2, 4},         {55, "ImageType", 4, 852},
    {68, "Monitor", 512, 920},        {70, "Saturation", 8, 876},      {72, "Mismatch", 2, 304},
    {76, "Negative", 2, 1954},
};

TEST(FeatureTable, NamedSlotsHoldTheirPlaces) {
  FeatureTable table;
  std::memset(&table, 0xAB, sizeof(table));
  EXPECT_EQ(BuildFeatureTable(&table), 0);
  for (const SlotCase& c : kSlots) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindFeatureSlot(&table, c.name, FEATURE_NAME_CHARS), c.slot);
    EXPECT_EQ(table.Slots[c.slot].Size, c.size);
    EXPECT_EQ(table.Slots[c.slot].Offset, c.offset);
  }
}

TEST(FeatureTable, FreeSlotsAreClearedAndNamesAreUnique) {
  FeatureTable table;
  std::memset(&table, 0xAB, sizeof(table));
  BuildFeatureTable(&table);
  int named = 0;
  for (int i = 0; i < FEATURE_SLOTS; ++i) {
    const FeatureEntry& e = table.Slots[i];
    if (e.Name[0] == '\0') {
      EXPECT_EQ(e.Size, 0u) << i;
      EXPECT_EQ(e.Offset, 0u) << i;
      for (char ch : e.Name) EXPECT_EQ(ch, '\0') << i;
      continue;
    }
    ++named;
    EXPECT_EQ(FindFeatureSlot(&table, e.Name, FEATURE_NAME_CHARS), i) << e.Name;
  }
  EXPECT_EQ(named, 71);
  // The empty name finds the first free slot.
  EXPECT_EQ(FindFeatureSlot(&table, "", FEATURE_NAME_CHARS), 3);
}

TEST(FeatureTable, LookupIsExactAndCaseSensitive) {
  FeatureTable table;
  BuildFeatureTable(&table);
  struct {
    const char* name;
    int slot;
  } cases[] = {{"PageSize", -1}, {"negative", -1}, {"Negativ", -1}, {"NegativeX", -1},
               {"Rotate", 19},   {"Rotate180", 73}};
  for (const auto& c : cases) EXPECT_EQ(FindFeatureSlot(&table, c.name, FEATURE_NAME_CHARS), c.slot) << c.name;
  EXPECT_EQ(FindFeatureSlot(nullptr, "Rotate", FEATURE_NAME_CHARS), -1);
  EXPECT_EQ(FindFeatureSlot(&table, nullptr, FEATURE_NAME_CHARS), -1);
}

TEST(FeatureTable, WritingBySlotLandsOnTheNamedField) {
  // A slot's offset and size address exactly the field of the same name.
  FeatureTable table;
  BuildFeatureTable(&table);
  PrivateDevmode priv{};
  const SHORT pair[2] = {2, 3};
  const FeatureEntry& e = table.Slots[FindFeatureSlot(&table, "ImageType", FEATURE_NAME_CHARS)];
  ASSERT_EQ(e.Size, sizeof(pair));
  std::memcpy(reinterpret_cast<BYTE*>(&priv) + e.Offset, pair, e.Size);
  EXPECT_EQ(priv.ImageType[0], 2);
  EXPECT_EQ(priv.ImageType[1], 3);
  EXPECT_EQ(priv.DocumentElement, 0);
  EXPECT_EQ(priv.ApplyElements, 0);
}

struct Settings {
  DriverDevmode dm{};
  FeatureTable table{};
  DevmodeParts parts{};
  Settings() {
    BuildFeatureTable(&table);
    parts = {&dm.Public, &dm.Private, &table};
  }
};

TEST(FeatureAccess, GetAndSetByName) {
  Settings s;
  s.dm.Private.ImageType[0] = 2;
  s.dm.Private.ImageType[1] = 3;
  SHORT pair[2] = {};
  EXPECT_EQ(GetFeature(&s.parts, "ImageType", pair, 4), S_OK);
  EXPECT_EQ(pair[0], 2);
  EXPECT_EQ(pair[1], 3);
  SHORT one = 7;
  EXPECT_EQ(GetFeature(&s.parts, "ImageType", &one, 2), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(one, 7);
  EXPECT_EQ(GetFeature(&s.parts, "", nullptr, 0), S_OK);  // the first free slot, of size 0
  EXPECT_EQ(GetFeature(nullptr, "ImageType", pair, 4), E_PENDING);

  const SHORT zoom = 1;
  EXPECT_EQ(SetFeature(&s.parts, "PageSize", &zoom, 2), E_INVALIDARG);
  const DriverDevmode before = s.dm;
  EXPECT_EQ(std::memcmp(&before, &s.dm, sizeof(s.dm)), 0);
  EXPECT_EQ(SetFeature(&s.parts, "Negative", &zoom, 2), S_OK);
  EXPECT_EQ(s.dm.Private.Negative, 1);
  const SHORT wide[2] = {1, 1};  // a size the slot does not have, with bytes behind it
  EXPECT_EQ(SetFeature(&s.parts, "Negative", wide, 4), STRSAFE_E_INSUFFICIENT_BUFFER);
  DevmodeParts noPrivate = {&s.dm.Public, nullptr, &s.table};
  EXPECT_EQ(SetFeature(&noPrivate, "Negative", &zoom, 2), E_FAIL);
  EXPECT_EQ(SetFeature(nullptr, "Negative", &zoom, 2), E_PENDING);
}

TEST(FeatureAccess, SetMatchesALongNameByItsHead) {
  Settings s;
  const char* longName = "AdjustPrintPositionXYZWV";  // 24 characters
  const SHORT on = 1;
  EXPECT_EQ(SetFeature(&s.parts, longName, &on, 2), S_OK);
  EXPECT_EQ(s.dm.Private.AdjustPrintPosition, 1);
  SHORT out = 0;
  EXPECT_EQ(GetFeature(&s.parts, longName, &out, 2), E_INVALIDARG);
}

TEST(FeatureAccess, DevmodeFieldsAreRepairedOnRead) {
  struct {
    DWORD bit;
    SHORT stored;
    SHORT read;
  } cases[] = {
      {DM_COPIES, 0, 1},      {DM_COPIES, 999, 999}, {DM_COPIES, 1000, 1},   {DM_ORIENTATION, 0, 0},
      {DM_ORIENTATION, 3, 1}, {DM_ORIENTATION, -1, 1}, {DM_DUPLEX, 5, 5},    {DM_DUPLEX, 6, 1},
      {DM_COLLATE, -2, 0},    {DM_COLLATE, 4, 4},    {DM_MEDIATYPE, 0, 1},  {DM_MEDIATYPE, 289, 289},
      {DM_MEDIATYPE, 290, 1}, {DM_PAPERSIZE, -7, -7}, {DEVMODE_BIT_REVERSE_ORDER, -1, 0},
  };
  for (const auto& c : cases) {
    Settings s;
    s.dm.Public.dmCopies = s.dm.Public.dmOrientation = s.dm.Public.dmDuplex = s.dm.Public.dmCollate =
        s.dm.Public.dmPaperSize = c.stored;
    s.dm.Public.dmMediaType = static_cast<DWORD>(c.stored);
    s.dm.Private.ReverseOrder = c.stored;
    SHORT out = 12345;
    EXPECT_EQ(GetDevmodeField(&s.parts, c.bit, &out), S_OK);
    EXPECT_EQ(out, c.read) << std::hex << c.bit << std::dec << " " << c.stored;
    SHORT again = 12345;
    GetDevmodeField(&s.parts, c.bit, &again);
    EXPECT_EQ(again, c.read);  // the repair was written back
  }
  Settings s;
  SHORT out = 77;
  EXPECT_EQ(GetDevmodeField(&s.parts, DM_FORMNAME, &out), S_OK);
  EXPECT_EQ(out, 77);
}

TEST(FeatureAccess, DevmodeFieldsAreWrittenAsTheyCome) {
  Settings s;
  const SHORT fifty = 50, minus = -3;
  EXPECT_EQ(SetDevmodeField(&s.parts, DM_SCALE, &fifty), S_OK);
  EXPECT_EQ(s.dm.Public.dmScale, 50);
  EXPECT_EQ(s.dm.Private.ZoomPercent, 50);
  EXPECT_EQ(SetDevmodeField(&s.parts, DM_MEDIATYPE, &minus), S_OK);
  EXPECT_EQ(s.dm.Public.dmMediaType, 0xFFFFFFFDu);
  EXPECT_EQ(SetDevmodeField(&s.parts, DM_COPIES, &minus), S_OK);
  EXPECT_EQ(s.dm.Public.dmCopies, -3);
  EXPECT_EQ(SetDevmodeField(&s.parts, DEVMODE_BIT_REVERSE_ORDER, &fifty), S_OK);
  EXPECT_EQ(s.dm.Private.ReverseOrder, 50);
  EXPECT_EQ(SetDevmodeField(&s.parts, DEVMODE_MARK_FORM_FIELDS, nullptr), S_OK);
  EXPECT_EQ(s.dm.Public.dmFields, 0x1000Cu);
  const DriverDevmode before = s.dm;
  EXPECT_EQ(SetDevmodeField(&s.parts, DM_FORMNAME, &fifty), E_FAIL);
  EXPECT_EQ(SetDevmodeField(&s.parts, DM_TTOPTION, &fifty), E_FAIL);
  EXPECT_EQ(std::memcmp(&before, &s.dm, sizeof(s.dm)), 0);
}

}  // namespace

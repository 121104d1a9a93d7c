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

}  // namespace

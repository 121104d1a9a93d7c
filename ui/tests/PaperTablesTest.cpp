#include "ui/PaperTables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ui/SettingsFile.h"
#include "ui/SettingsStore.h"
#include "ui/tests/UiTestSupport.h"

namespace {

class Papers : public uitest::UiTest {
 protected:
  static void Store(LPCWSTR name, LONG id, SHORT width, SHORT height) {
    CustomPaperStore store;
    ASSERT_EQ(store.InitFile(), 1);
    CustomPaperRecord record{};
    record.Width = width;
    record.Height = height;
    lstrcpynW(record.Name, name, 25);
    record.PaperId = id;
    ASSERT_EQ(store.Write(name, &record, sizeof record), 1);
  }
  static std::filesystem::path SettingsHostPath() {
    WCHAR path[MAX_PATH];
    GetSettingsFilePath(path);
    return *plat::HostPath(path);
  }
};

// The sizes the driver reports, in tenths of a millimetre, row by row.
TEST_F(Papers, TableRowsReportTheirSizes) {
  const LONG expected[kPaperCount][3] = {
      {1, 2159, 2794},   {9, 2100, 2970},   {5, 2159, 3556},   {13, 1820, 2570},  {37, 984, 1905},
      {27, 1100, 2200},  {28, 1620, 2290},  {20, 1048, 2413},  {11, 1480, 2100},  {43, 1000, 1480},
      {264, 1950, 2700}, {263, 1850, 2600}, {260, 1350, 1950}, {266, 1300, 1850}, {70, 1050, 1480},
      {34, 1760, 2500},  {7, 1842, 2667},   {14, 2159, 3302},  {269, 2160, 3430}, {6, 1397, 2159},
      {31, 1140, 1620},  {270, 1200, 2300}, {271, 1250, 1760}, {276, 1050, 2350}, {277, 1480, 2000},
      {278, 1200, 2350}, {279, 1200, 2350}, {280, 1140, 1620},
  };
  for (int i = 0; i < kPaperCount; ++i) {
    const PaperPixelRow& row = PaperPixelTable[i];
    EXPECT_EQ(row.PaperId, expected[i][0]) << i;
    EXPECT_EQ(PaperNameIds[i].PaperId, row.PaperId) << i;
    EXPECT_EQ(PixelsToTenthMm(row.Width), expected[i][1]) << i;
    EXPECT_EQ(PixelsToTenthMm(row.Height), expected[i][2]) << i;
    EXPECT_EQ(row.LandscapeWidth, row.Height);
    EXPECT_EQ(row.LandscapeHeight, row.Width);
    for (int m = 0; m < 4; ++m) EXPECT_EQ(row.Margins[m], 95);
  }
}

TEST_F(Papers, LookupByIdFromTableRecordOrDefault) {
  Store(u"Half", 290, 4960, 3500);
  const PrivateDevmode* privatePart = reinterpret_cast<const PrivateDevmode*>(this);  // never read
  struct Case {
    const PrivateDevmode* privatePart;
    LONG id;
    SHORT width, height, margin;
  } cases[] = {
      {nullptr, 9, 4960, 7015, 95},
      {nullptr, 43, 2362, 3496, 95},
      {nullptr, 8, -1, -1, -1},  // not in the table: the record stays as it was
      {privatePart, 290, 4960, 3500, 95},
      {nullptr, 290, 4960, 7015, 95},  // no private part: the record is not looked up
      {privatePart, 300, 4960, 7015, 95},
  };
  for (const Case& c : cases) {
    PaperSizeRecord record{-1, -1, {-1, -1, -1, -1}};
    EXPECT_EQ(LookupPaperPixels(c.privatePart, c.id, DMORIENT_LANDSCAPE, &record), 0);
    EXPECT_EQ(record.Width, c.width) << c.id;
    EXPECT_EQ(record.Height, c.height) << c.id;
    for (SHORT margin : record.Margins) EXPECT_EQ(margin, c.margin) << c.id;
  }
}

TEST_F(Papers, LookupsReadTheSettingsFileWithoutWritingIt) {
  // No file: nothing found, and none made.
  CustomPaperRecord record{};
  EXPECT_FALSE(LookupCustomPaper(288, &record));
  EXPECT_FALSE(std::filesystem::exists(SettingsHostPath()));

  Store(u"First", 288, 3000, 4000);
  Store(u"Second", 289, 3100, 4100);
  auto path = SettingsHostPath();
  auto stamp = std::filesystem::last_write_time(path);
  std::ifstream in(path, std::ios::binary);
  std::string before{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  ASSERT_TRUE(LookupCustomPaper(289, &record));
  EXPECT_EQ(std::u16string(record.Name), u"Second");
  EXPECT_EQ(record.Width, 3100);
  EXPECT_FALSE(LookupCustomPaper(290, &record));
  CustomPaperRecord all[4];
  EXPECT_EQ(ReadStoredCustomPapers(all, 4), 2);
  EXPECT_EQ(ReadStoredCustomPapers(all, 1), 1);
  EXPECT_EQ(all[0].PaperId, 288);

  std::ifstream again(path, std::ios::binary);
  std::string after{std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()};
  EXPECT_EQ(after, before);
  EXPECT_EQ(std::filesystem::last_write_time(path), stamp);
}

TEST_F(Papers, EntriesOfAnotherSizeAreSkipped) {
  Store(u"Good", 288, 3000, 4000);
  // A damaged entry among the papers: a payload of the wrong size.
  WCHAR path[MAX_PATH];
  GetSettingsFilePath(path);
  SettingsFile* file = SettingsFile::Load(path);
  ASSERT_NE(file, nullptr);
  SettingsObject* group = SettingsFile::FindChild(SettingsFile::FindChild(file->root.get(), u"UIParam"),
                                                  u"cuspapersetting");
  ASSERT_NE(group, nullptr);
  BYTE shortRecord[10] = {};
  SettingsFile::AddChild(group, u"Short", "binary", shortRecord, sizeof shortRecord);
  ASSERT_TRUE(SettingsFile::Save(file));
  SettingsFile::Free(file);
  Store(u"Also good", 289, 3000, 4000);
  CustomPaperRecord all[4];
  ASSERT_EQ(ReadStoredCustomPapers(all, 4), 2);
  EXPECT_EQ(all[1].PaperId, 289);
}

}  // namespace

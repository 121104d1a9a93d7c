#include "ui/SettingsStore.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/testing.h"
#include "ui/SettingsFile.h"
#include "ui/Watermarks.h"
#include "win/kernel.h"

namespace {

class Stores : public plat::MachineTest {
 protected:
  void SetUp() override {
    context_ = std::make_unique<SheetContext>();
    context_->PrivatePart = &context_->Devmode.Private;
    context_->StandardPart = &context_->Devmode.Public;
    std::memset(&context_->Devmode, 0x5A, sizeof context_->Devmode);
  }
  static std::u16string Path() {
    WCHAR path[260];
    GetSettingsFilePath(path);
    return path;
  }
  static std::u16string Names(SettingsStore& store) {
    NameList list;
    int n = store.List(list.buffers, NameList::kCount);
    std::u16string all;
    for (int i = 0; i < n; ++i) all += std::u16string(list.names[i]) + u";";
    return all;
  }
  std::unique_ptr<SheetContext> context_;
};

TEST_F(Stores, CountOnAMissingFileCreatesItAndFindsNoGroup) {
  FavoriteStore favorites;
  EXPECT_EQ(favorites.Count(), 0);
  EXPECT_NE(GetFileAttributesW(Path().c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(favorites.Write(u"a", context_.get(), 0), 0);  // no "UIParam" before InitFile
  EXPECT_EQ(favorites.InitFile(), 1);
  EXPECT_EQ(favorites.Write(u"a", context_.get(), 0), 1);
  WatermarkStore watermarks;  // the favorites' InitFile leaves the watermark group out
  EXPECT_EQ(watermarks.Write(u"w", &BuiltinWatermarkTable[1], sizeof(WatermarkRecord)), 0);
}

TEST_F(Stores, FavoritesReplaceByNameMovingTheEntryLast) {
  FavoriteStore favorites;
  ASSERT_EQ(favorites.InitFile(), 1);
  for (LPCWSTR name : {u"one", u"two", u"three"}) ASSERT_EQ(favorites.Write(name, context_.get(), 0), 1);
  context_->Devmode.Public.dmCopies = 7;
  ASSERT_EQ(favorites.Write(u"one", context_.get(), 0), 1);
  EXPECT_EQ(Names(favorites), u"two;three;one;");
  EXPECT_EQ(favorites.Count(), 3);

  auto loaded = std::make_unique<SheetContext>();
  ASSERT_EQ(favorites.Read(u"one", loaded.get(), 0), 1);
  EXPECT_EQ(loaded->Devmode.Public.dmCopies, 7);
  EXPECT_EQ(loaded->PrivatePart, &loaded->Devmode.Private);
  EXPECT_EQ(std::memcmp(&loaded->Devmode, &context_->Devmode, sizeof loaded->Devmode), 0);
  EXPECT_EQ(favorites.Read(u"two", nullptr, 0), 1);
  EXPECT_EQ(favorites.Read(u"none", nullptr, 0), 0);

  FavoriteRecord record;
  PackFavoriteRecord(context_.get(), &record);
  for (BYTE b : record.Zero) ASSERT_EQ(b, 0);

  EXPECT_EQ(favorites.Delete(u"two"), 1);
  EXPECT_EQ(favorites.Delete(u"two"), 0);
  EXPECT_EQ(Names(favorites), u"three;one;");
}

TEST_F(Stores, NamesOfThirtyTwoCharactersWorkAndLongerOnesFailEverywhere) {
  CustomPaperStore papers;
  ASSERT_EQ(papers.InitFile(), 1);
  CustomPaperRecord paper{};
  paper.PaperId = 288;
  std::u16string name32(32, u'p'), name33(33, u'p');
  EXPECT_EQ(papers.Write(name32.c_str(), &paper, 0), 1);
  CustomPaperRecord back{};
  EXPECT_EQ(papers.Read(name32.c_str(), &back, 0), 1);
  EXPECT_EQ(back.PaperId, 288);
  EXPECT_EQ(Names(papers), name32 + u";");
  EXPECT_EQ(papers.Write(name33.c_str(), &paper, 0), 0);
  EXPECT_EQ(papers.Read(name33.c_str(), &back, 0), 0);
  EXPECT_EQ(papers.Delete(name33.c_str()), 0);
  EXPECT_EQ(papers.Delete(name32.c_str()), 1);
}

TEST_F(Stores, ListFillsOnlyAsManyBuffersAsThereAreEntries) {
  WatermarkStore watermarks;
  ASSERT_EQ(watermarks.InitFile(), 1);
  for (int i = 0; i < 3; ++i) {
    WatermarkRecord record = BuiltinWatermarkTable[1];
    record.Name[0] = static_cast<WCHAR>(u'A' + i);
    ASSERT_EQ(watermarks.Write(record.Name, &record, sizeof record), 1);
  }
  NameList list;
  EXPECT_EQ(watermarks.List(list.buffers, 5), 3);
  EXPECT_TRUE(list.Contains(u""));  // an unfilled buffer
  EXPECT_TRUE(list.Contains(u"Bonfidential"));
  WatermarkRecord record{};
  EXPECT_EQ(watermarks.Read(u"Aonfidential", &record, 100), 0);  // another size
}

TEST_F(Stores, CurrentSettingsKeepOneEntry) {
  FavoriteStore favorites;
  ASSERT_EQ(favorites.InitFile(), 1);
  EXPECT_EQ(favorites.WriteCurrent(u"now", context_.get()), 1);
  EXPECT_EQ(favorites.WriteCurrent(u"later", context_.get()), 1);
  SettingsFile* file = SettingsFile::Load(Path().c_str());
  SettingsObject* current =
      SettingsFile::FindChild(SettingsFile::FindChild(file->root.get(), u"UIParam"), u"cursetting");
  ASSERT_EQ(current->children.size(), 1u);
  EXPECT_EQ(current->children[0]->name, "later");
  SettingsFile::Free(file);

  CustomPaperStore papers;
  EXPECT_EQ(papers.WriteCurrent(u"x", context_.get()), 0);
}

TEST_F(Stores, AnotherProcessOfTheUserSeesTheEntries) {
  FavoriteStore favorites;
  ASSERT_EQ(favorites.InitFile(), 1);
  pid_t child = fork();
  if (child == 0) {
    FavoriteStore store;
    SheetContext* context = new SheetContext();
    context->PrivatePart = &context->Devmode.Private;
    context->StandardPart = &context->Devmode.Public;
    int ok = store.Write(u"from child", context, 0) + store.Delete(u"parent's");
    delete context;
    _exit(ok == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Names(favorites), u"from child;");
}

TEST_F(Stores, WatermarkListIsSeededAndIndexed) {
  WatermarkStore watermarks;
  ASSERT_EQ(watermarks.InitFile(), 1);
  std::vector<WatermarkRecord> all = ReadAllWatermarks();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(std::u16string(all[0].Name), u"[No Watermark]");
  EXPECT_EQ(std::u16string(all[2].Name), u"Watermark");
  EXPECT_EQ(NextWatermarkIndex(), 3);

  WatermarkRecord mine = BuiltinWatermarkTable[3];
  mine.Index = NextWatermarkIndex();
  std::char_traits<char16_t>::copy(mine.Name, u"Draft", 6);
  ASSERT_TRUE(StoreWatermark(mine));
  EXPECT_EQ(NextWatermarkIndex(), 4);

  std::char_traits<char16_t>::copy(mine.Name, u"Final", 6);  // a rename keeps the Index
  EXPECT_TRUE(ReplaceWatermark(mine));
  all = ReadAllWatermarks();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(std::u16string(all[3].Name), u"Final");

  mine.Index = 30;
  EXPECT_FALSE(ReplaceWatermark(mine));
  EXPECT_EQ(ReadAllWatermarks().size(), 4u);
}

TEST(BuiltinWatermarks, TableRows) {
  const WatermarkRecord* t = BuiltinWatermarkTable;
  EXPECT_EQ(t[0].Size, 54);
  EXPECT_EQ(t[0].Scale, 100);
  EXPECT_EQ(t[1].Angle, 45);
  EXPECT_EQ(t[1].Size, 114);
  EXPECT_EQ(std::u16string(t[1].Typeface), u"Arial");
  EXPECT_EQ(t[4].Kind, 2);
  EXPECT_EQ(t[4].PositionX, 0);
  EXPECT_EQ(t[3].PositionY, 50);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t[i].Density, 1);
}

}  // namespace

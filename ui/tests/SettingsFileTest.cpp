#include "ui/SettingsFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/testing.h"
#include "win/kernel.h"

namespace {

class SettingsFileTest : public plat::MachineTest {
 protected:
  static std::string HostBytes(LPCWSTR path) {
    std::ifstream in(*plat::HostPath(path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void WriteHost(LPCWSTR path, const std::string& bytes) {
    std::ofstream(*plat::HostPath(path), std::ios::binary) << bytes;
  }
  std::u16string Path() {
    WCHAR path[260];
    GetSettingsFilePath(path);
    return path;
  }
};

const char kNewFile[] =
    "<object:cfgobj,type:null,len:0,childobjs:1>\n"
    "<object:version,type:string,len:6,childobjs:0>1.001\0<endobj>\n"
    "<endobj>\n";

TEST_F(SettingsFileTest, PathLiesInTheUsersApplicationData) {
  EXPECT_EQ(Path(), u"C:\\Users\\User\\AppData\\Roaming\\Varnex\\vx7200\\vx7200settings.dat");
  EXPECT_TRUE(GetFileAttributesW(u"C:\\Users\\User\\AppData\\Roaming\\Varnex\\vx7200") & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(SettingsFileTest, ANewFileIsExactlyCfgobjWithItsVersion) {
  std::u16string path = Path();
  ASSERT_TRUE(CreateSettingsFile(path.c_str()));
  EXPECT_EQ(HostBytes(path.c_str()), std::string(kNewFile, sizeof kNewFile - 1));
}

TEST_F(SettingsFileTest, InitLaysOutTheFourStoreGroupsInOrder) {
  ASSERT_TRUE(InitSettingsFile());
  std::u16string path = Path();
  SettingsFile* file = SettingsFile::Load(path.c_str());
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->root->children.size(), 2u);
  EXPECT_EQ(file->root->children[0]->name, "version");
  SettingsObject* ui = SettingsFile::FindChild(file->root.get(), u"UIParam");
  ASSERT_NE(ui, nullptr);
  const char* groups[] = {"savesetting", "cursetting", "cuspapersetting", "watermarksetting"};
  ASSERT_EQ(ui->children.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ui->children[i]->name, groups[i]);
    EXPECT_EQ(ui->children[i]->childCount, 0);
    EXPECT_EQ(ui->children[i]->payloadLength, 0);
  }
  EXPECT_NE(HostBytes(path.c_str()).find("<object:watermarksetting,type:null,len:0,childobjs:0>\n<endobj>\n"),
            std::string::npos);
  SettingsFile::Free(file);
}

TEST_F(SettingsFileTest, PayloadsAndNamesWithSeparatorsReadBack) {
  ASSERT_TRUE(InitSettingsFile());
  std::u16string path = Path();
  SettingsFile* file = SettingsFile::Load(path.c_str());
  SettingsObject* save = SettingsFile::FindChild(SettingsFile::FindChild(file->root.get(), u"UIParam"), u"savesetting");
  const char payload[] = "<object:x,type:binary,len:9,childobjs:0>\0\0<endobj>>";
  ASSERT_NE(SettingsFile::AddChild(save, u"My, fav:orite \u00E9", "binary", payload, sizeof payload), nullptr);
  ASSERT_TRUE(SettingsFile::Save(file));
  SettingsFile::Free(file);

  file = SettingsFile::Load(path.c_str());
  save = SettingsFile::FindChild(SettingsFile::FindChild(file->root.get(), u"UIParam"), u"savesetting");
  SettingsObject* entry = SettingsFile::FindChild(save, u"My, fav:orite \u00E9");
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->payloadLength, static_cast<LONG>(sizeof payload));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(entry->payload.data()), sizeof payload),
            std::string(payload, sizeof payload));
  EXPECT_TRUE(SettingsFile::RemoveChild(save, u"My, fav:orite \u00E9"));
  EXPECT_FALSE(SettingsFile::RemoveChild(save, u"My, fav:orite \u00E9"));
  SettingsFile::Free(file);
}

TEST_F(SettingsFileTest, ReaderSkipsBytesBetweenObjectsAndHonoursZeroChildCounts) {
  const std::string text =
      "junk\r\n <object:cfgobj,type:null,len:0,childobjs:1>\r\n"
      "<object:g,type:null,len:0,childobjs:0>\n<object:c,type:string,len:1,childobjs:0>x<endobj>\n<endobj>\n"
      "<endobj>\n";
  auto root = SettingsFile::Parse(reinterpret_cast<const BYTE*>(text.data()), text.size());
  ASSERT_TRUE(root);
  SettingsObject* group = SettingsFile::FindChild(root.get(), u"g");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->children.size(), 1u);                   // the child is read...
  EXPECT_EQ(SettingsFile::FindChild(group, u"c"), nullptr);  // ...but the header says it has none
}

TEST_F(SettingsFileTest, DamagedFilesGiveWhatWasReadBeforeTheDamage) {
  const std::string good(kNewFile, sizeof kNewFile - 1);
  struct Case {
    const char* what;
    std::string bytes;
    size_t objects;  // objects read: 0 none, 1 the root alone, 2 root and version
  } cases[] = {
      {"truncated in a header", good.substr(0, 70), 1},
      {"truncated in a payload", good.substr(0, 95), 1},
      {"payload longer than the file", "<object:a,type:binary,len:2147483647,childobjs:0>abc", 0},
      {"negative length", "<object:a,type:binary,len:-5,childobjs:0>\n<endobj>\n", 1},
      {"over-long header", "<object:" + std::string(400, 'n') + ",type:null,len:0,childobjs:0>\n", 0},
      {"header that does not parse", "<object:cfgobj,type:null,len:0,childobjs:1>\n<objection>\n", 1},
      {"end marker before any object", "<endobj>\n" + good, 2},
      {"empty file", "", 0},
  };
  for (const Case& c : cases) {
    auto root = SettingsFile::Parse(reinterpret_cast<const BYTE*>(c.bytes.data()), c.bytes.size());
    size_t objects = root ? 1 + root->children.size() : 0;
    EXPECT_EQ(objects, c.objects) << c.what;
  }

  std::string deep = "<object:r,type:null,len:0,childobjs:1>\n";
  for (int i = 0; i < 10000; ++i) deep += "<object:d,type:null,len:0,childobjs:1>\n";
  auto root = SettingsFile::Parse(reinterpret_cast<const BYTE*>(deep.data()), deep.size());
  ASSERT_TRUE(root);
  EXPECT_LT(SettingsFile::Serialize(*root).size(), 64u * 1024);  // bounded nesting

  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string mutated = good;
    for (int k = 0; k < 4; ++k) mutated[random() % mutated.size()] = static_cast<char>(random());
    auto tree = SettingsFile::Parse(reinterpret_cast<const BYTE*>(mutated.data()), mutated.size());
    if (tree) SettingsFile::Serialize(*tree);
  }
}

TEST_F(SettingsFileTest, AFileWithoutVersionIsReplacedAtInit) {
  std::u16string path = Path();
  WriteHost(path.c_str(), "<object:cfgobj,type:null,len:0,childobjs:0>\n<endobj>\n");
  ASSERT_TRUE(InitSettingsFile());
  SettingsFile* file = SettingsFile::Load(path.c_str());
  EXPECT_NE(SettingsFile::FindChild(file->root.get(), u"version"), nullptr);
  SettingsFile::Free(file);
  EXPECT_EQ(HostBytes((path + u".bak").c_str()), "<object:cfgobj,type:null,len:0,childobjs:0>\n<endobj>\n");
}

TEST_F(SettingsFileTest, AReadOnlyFileFailsAndAFailedSaveKeepsTheOldFile) {
  ASSERT_TRUE(InitSettingsFile());
  std::u16string path = Path();
  std::string before = HostBytes(path.c_str());
  SettingsFile* file = SettingsFile::Load(path.c_str());
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(SettingsFile::Load(path.c_str()), nullptr);
  EXPECT_FALSE(InitSettingsFile());
  SettingsFile::AddChild(file->root.get(), u"extra", "null", nullptr, 0);
  EXPECT_FALSE(SettingsFile::Save(file));
  EXPECT_EQ(HostBytes(path.c_str()), before);
  SettingsFile::Free(file);
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
}

}  // namespace

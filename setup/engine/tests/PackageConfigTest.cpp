// The package's own SetupCFG.xml answers every query its readers make.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <string>

#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupText.h"
#include "setup/engine/SetupUtil.h"
#include "win/kernel.h"

namespace {

class PackageConfig : public plat::MachineTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(plat::DriveRoot() / "setup");
    std::filesystem::copy_file(std::filesystem::path(VX_SETUP_DATA) / "SetupCFG.xml",
                               plat::DriveRoot() / "setup/SetupCFG.xml");
    ASSERT_TRUE(LoadSetupConfigFile(u"C:\\setup\\SetupCFG.xml"));
  }
  void TearDown() override { SetupConfigDocument.reset(); }
  static std::u16string Text(LPCWSTR path) {
    WCHAR text[1024] = {};
    EXPECT_TRUE(QueryConfigText(path, text, 1024)) << plat::ToUtf8(path);
    return text;
  }
  static std::u16string ByKey(LPCWSTR path, LPCWSTR key) {
    WCHAR text[1024] = {};
    EXPECT_TRUE(QueryConfigTextByKey(path, key, text, 1024));
    return text;
  }
};

TEST_F(PackageConfig, ModelsOfTheThreeSeries) {
  ConfigRowList models;
  ASSERT_TRUE(QueryConfigRows(u"/SERTUP_INFO/MODEL/Model_Info", "type", models));
  ASSERT_EQ(models.size(), 10u);
  EXPECT_EQ(std::u16string(models[0].text), u"Varnex V7100 Series");
  EXPECT_EQ(std::u16string(models[0].value), u"1");  // USB only
  for (const ConfigRow& model : models) {
    std::u16string name = model.text;
    EXPECT_FALSE(ByKey(u"/SERTUP_INFO/KEYTYPE/Typename", name.c_str()).empty()) << plat::ToUtf8(name);
    ConfigRowList ids;
    QueryConfigRowsByKey(u"/SERTUP_INFO/Hardware/Hardware_Info", name.c_str(), ids);
    EXPECT_EQ(ids.size(), 1u);
  }
  ConfigRowList usb;
  QueryConfigRows(u"/SERTUP_INFO/USB/USB_Info", "ID", usb);
  EXPECT_EQ(usb.size(), 10u);
  EXPECT_LE(usb.size(), 30u);  // the USB model table holds 30 entries
}

TEST_F(PackageConfig, DriverFilesMonitorsAndFolders) {
  EXPECT_EQ(ByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"DRV"), u"vx7200dr.dll");
  EXPECT_EQ(ByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"UI"), u"vx7200ui.dll");
  EXPECT_EQ(ByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"LM"), u"vx7200lm.dll");
  EXPECT_EQ(ByKey(u"/SERTUP_INFO/INF/Infinpackage", u"PRINTER"), u"vx7200.inf");
  EXPECT_EQ(Text(u"/SERTUP_INFO/PONEMENT/tcpmonitor"), u"Varnex TCP MON");
  EXPECT_FALSE(Text(u"/SERTUP_INFO/PONEMENT/lmmonitor").empty());
  EXPECT_EQ(Text(u"/SERTUP_INFO/MultiFunc/Type"), u"0");

  WCHAR uis[1024] = {};
  QueryConfigText(u"/SERTUP_INFO/CreateFolder/uisexe", uis, 1024);
  ReplaceSystembit(uis, 1024);
  EXPECT_EQ(std::u16string(uis), u"x64\\vx7200uis.exe");

  // Every destination group of both copy styles has files, and each file lies below the setup folder.
  for (LPCWSTR style : {u"/SERTUP_INFO/COPYFILES/XPSTYLE", u"/SERTUP_INFO/COPYFILES/W7STYLE"}) {
    for (LPCWSTR part : {u"/Common", u"/x64"}) {
      ConfigRowList groups;
      QueryConfigAllRows((std::u16string(style) + part).c_str(), "ID", groups);
      ASSERT_FALSE(groups.empty());
      for (const ConfigRow& group : groups) {
        ConfigRowList files;
        QueryConfigRowsByKey(u"/SERTUP_INFO/COPYFILES/sourcefile", group.value, files);
        EXPECT_FALSE(files.empty());
        EXPECT_EQ(group.text[0], u'\\');  // joined to the Windows drive part
      }
    }
  }
}

TEST_F(PackageConfig, EveryLanguageHasItsLibrariesAndSuffix) {
  for (LPCWSTR key : {u"Simplified_Chinese", u"English", u"Russian", u"Japanese", u"Arabic", u"French", u"Italian",
                      u"Spanish", u"Swedish", u"Norwegian", u"Hebrew", u"German", u"Traditional_Chinese",
                      u"Turkish"}) {
    std::u16string suffix = ByKey(u"/SERTUP_INFO/SUFFIX/suffixName", key);
    EXPECT_FALSE(suffix.empty());
    EXPECT_EQ(ByKey(u"/SERTUP_INFO/DLL_SETUP/source_dll", key), u"%Systembit%\\Instora" + suffix + u".dll");
    EXPECT_FALSE(ByKey(u"/SERTUP_INFO/LICENCE/source_txt", key).empty());
  }
}

TEST_F(PackageConfig, InfVersionAndModelEntryAgreeWithTheConfiguration) {
  std::filesystem::copy_file(std::filesystem::path(VX_SETUP_DATA) / "vx7200.inf", plat::DriveRoot() / "setup/vx7200.inf");
  WCHAR version[128] = {}, entry[512] = {};
  GetPrivateProfileStringW(u"Version", u"DriverVer", u"", version, 128, u"C:\\setup\\vx7200.inf");
  EXPECT_EQ(std::u16string(version), u"12/01/2026,5.1.1.23");
  GetPrivateProfileStringW(u"Helvard", Text(u"/SERTUP_INFO/MODEL/Model_Info").c_str(), u"", entry, 512,
                           u"C:\\setup\\vx7200.inf");
  EXPECT_EQ(std::u16string(entry), Text(u"/SERTUP_INFO/InfInfo/Inf_Data"));
}

// Every file the configuration names, as a path below the media's top: "%Systembit%" is the x64
// folder, and the bare names of the driver's files (DLL_NORMAL, depfiles) are those the copy groups
// take from it.
std::vector<std::u16string> NamedMediaFiles() {
  std::vector<std::u16string> files;
  auto add = [&](std::u16string name, bool bareIsX64) {
    WCHAR text[1024] = {};
    CopyCut(name.c_str(), text, 1024);
    ReplaceSystembit(text, 1024);
    name = text;
    if (bareIsX64 && name.find(u'\\') == std::u16string::npos) name = u"x64\\" + name;
    if (!name.empty()) files.push_back(name);
  };
  struct List {
    LPCWSTR path;
    const char* attribute;
    bool bareIsX64;
  } lists[] = {
      {u"/SERTUP_INFO/DLL_NORMAL/source_dll", "ID", true},  {u"/SERTUP_INFO/DLL_SETUP/source_dll", "ID", false},
      {u"/SERTUP_INFO/DLL_UNSETUP/source_dll", "ID", false}, {u"/SERTUP_INFO/LICENCE/source_txt", "ID", false},
      {u"/SERTUP_INFO/PRTCHMFILE/source_chm", "ID", false},  {u"/SERTUP_INFO/CAT/catfile", "", false},
      {u"/SERTUP_INFO/INF/Infinpackage", "ID", false},       {u"/SERTUP_INFO/ICON/iconfile", "", false},
      {u"/SERTUP_INFO/COPYFILES/sourcefile", "ID", false},   {u"/SERTUP_INFO/MANUAL/source_doc", "ID", false},
  };
  for (const List& l : lists) {
    ConfigRowList rows;
    QueryConfigRows(l.path, l.attribute, rows);
    EXPECT_FALSE(rows.empty()) << plat::ToUtf8(l.path);
    for (const ConfigRow& row : rows) add(row.text, l.bareIsX64);
  }
  for (LPCWSTR single : {u"/SERTUP_INFO/CreateFolder/uisexe", u"/SERTUP_INFO/CreateFolder/wifiexe"}) {
    WCHAR text[1024] = {};
    EXPECT_TRUE(QueryConfigText(single, text, 1024)) << plat::ToUtf8(single);
    add(text, false);
  }
  WCHAR deps[1024] = {};
  QueryConfigText(u"/SERTUP_INFO/PONEMENT/depfiles", deps, 1024);
  std::u16string list = deps;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t hash = std::min(list.find(u'#', at), list.size());
    add(list.substr(at, hash - at), true);
    at = hash + 1;
  }
  return files;
}

TEST_F(PackageConfig, MediaHoldEveryFileTheConfigurationNames) {
  const std::filesystem::path media = plat::BuildDir() / "package";
  auto onMedia = [&](std::u16string relative) {
    for (char16_t& c : relative)
      if (c == u'\\') c = u'/';
    return media / plat::ToUtf8(relative);
  };
  EXPECT_TRUE(std::filesystem::is_regular_file(onMedia(u"SetupCFG.xml")));
  ConfigRowList folders;
  QueryConfigRows(u"/SERTUP_INFO/FOLDER/sourcefolder2temp", "", folders);
  for (const ConfigRow& row : folders) {
    WCHAR text[1024] = {};
    CopyCut(row.text, text, 1024);
    ReplaceSystembit(text, 1024);
    EXPECT_TRUE(std::filesystem::is_directory(onMedia(text))) << plat::ToUtf8(text);
  }
  std::vector<std::u16string> files = NamedMediaFiles();
  EXPECT_GT(files.size(), 150u);
  for (const std::u16string& file : files)
    EXPECT_TRUE(std::filesystem::is_regular_file(onMedia(file))) << plat::ToUtf8(file) << " is not on the media";
}

}  // namespace

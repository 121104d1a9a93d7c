#include "setup/engine/SetupConfig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "plat/machine.h"
#include "plat/testing.h"

namespace {

const char kFixture[] = R"(<?xml version="1.0" encoding="utf-8"?>
<SERTUP_INFO>
  <Headingline><Content>Varnex V7200 Series</Content></Headingline>
  <MODEL>
    <Model_Info type="2">Varnex V7200 Series</Model_Info>
    <Model_Info type="1">Varnex V7100 Series</Model_Info>
    <Other type="9">tail</Other>
  </MODEL>
  <MODEL>
    <Model_Info type="3">Varnex V7300 Series</Model_Info>
  </MODEL>
  <DLL_NORMAL>
    <source_dll ID="DRV">%Systembit%\vx7200dr.dll</source_dll>
    <source_dll ID="UI" alt="UI">vx7200ui.dll</source_dll>
  </DLL_NORMAL>
  <SUFFIX>
    <suffixName ID="English">enus</suffixName>
    <suffixName ID="German">de</suffixName>
  </SUFFIX>
  <Nested><Item><b>deep</b></Item></Nested>
  <Long>@LONG@</Long>
</SERTUP_INFO>
)";

class SetupConfig : public plat::MachineTest {
 protected:
  void Write(const std::string& xml) {
    std::filesystem::create_directories(plat::DriveRoot() / "setup");
    std::ofstream(plat::DriveRoot() / "setup/SetupCFG.xml", std::ios::binary) << xml;
  }
  void Load(const std::string& xml) {
    Write(xml);
    ASSERT_TRUE(LoadSetupConfigFile(u"C:\\setup\\SetupCFG.xml"));
  }
  void SetUp() override {
    std::string xml = kFixture;
    xml.replace(xml.find("@LONG@"), 6, std::string(1023, 'x'));
    Load(xml);
  }
  void TearDown() override { SetupConfigDocument.reset(); }
};

std::u16string Text(const WCHAR* s) { return s; }

TEST_F(SetupConfig, TextWithAndWithoutLeadingSlash) {
  WCHAR a[128] = {}, b[128] = {};
  EXPECT_TRUE(QueryConfigText(u"/SERTUP_INFO/MODEL/Model_Info", a, 128));
  EXPECT_TRUE(QueryConfigText(u"SERTUP_INFO/MODEL/Model_Info", b, 128));
  EXPECT_EQ(Text(a), u"Varnex V7200 Series");
  EXPECT_EQ(Text(b), Text(a));
  EXPECT_FALSE(QueryConfigText(u"SERTUP_INFO", a, 128));
  WCHAR missing[8] = u"old";
  EXPECT_TRUE(QueryConfigText(u"/SERTUP_INFO/NoSuch/Thing", missing, 8));
  EXPECT_EQ(Text(missing), u"");
  WCHAR nested[8] = u"old";
  EXPECT_TRUE(QueryConfigText(u"/SERTUP_INFO/Nested/Item", nested, 8));  // text lies in a child
  EXPECT_EQ(Text(nested), u"");
}

TEST_F(SetupConfig, TextIsCutToTheBuffer) {
  WCHAR small[8];
  EXPECT_TRUE(QueryConfigText(u"/SERTUP_INFO/Headingline/Content", small, 8));
  EXPECT_EQ(Text(small), u"Varnex ");
  ConfigRowList rows;
  EXPECT_TRUE(QueryConfigAllRows(u"/SERTUP_INFO/Long", "", rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Text(rows[0].text).size(), 1023u);  // exactly fits a row field
}

TEST_F(SetupConfig, ByKeyMatchesAnyAttributeExactly) {
  WCHAR text[64] = u"untouched";
  EXPECT_TRUE(QueryConfigTextByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"DRV", text, 64));
  EXPECT_EQ(Text(text), u"%Systembit%\\vx7200dr.dll");  // the placeholder is the reader's business
  EXPECT_TRUE(QueryConfigTextByKey(u"/SERTUP_INFO/MODEL/Model_Info", u"3", text, 64));
  EXPECT_EQ(Text(text), u"Varnex V7300 Series");
  WCHAR keep[64] = u"untouched";
  EXPECT_FALSE(QueryConfigTextByKey(u"/SERTUP_INFO/SUFFIX/suffixName", u"english", keep, 64));
  EXPECT_EQ(Text(keep), u"untouched");
}

TEST_F(SetupConfig, RowsTakeLaterSiblingsAllRowsTakeEveryMatch) {
  ConfigRowList rows;
  ASSERT_TRUE(QueryConfigRows(u"/SERTUP_INFO/MODEL/Model_Info", "type", rows));
  ASSERT_EQ(rows.size(), 3u);  // the first group only, with its sibling of another name
  EXPECT_EQ(Text(rows[0].value), u"2");
  EXPECT_EQ(Text(rows[1].text), u"Varnex V7100 Series");
  EXPECT_EQ(Text(rows[2].text), u"tail");

  ASSERT_TRUE(QueryConfigAllRows(u"/SERTUP_INFO/MODEL/Model_Info", "type", rows));
  ASSERT_EQ(rows.size(), 3u);  // both groups, matching elements only
  EXPECT_EQ(Text(rows[2].value), u"3");

  ASSERT_TRUE(QueryConfigAllRows(u"/SERTUP_INFO/MODEL/Model_Info", "", rows));
  EXPECT_EQ(Text(rows[0].value), u"");  // an empty attribute name matches nothing

  ASSERT_TRUE(QueryConfigRows(u"/SERTUP_INFO/NoSuch", "ID", rows));
  EXPECT_TRUE(rows.empty());
}

TEST_F(SetupConfig, RowsByKeyGiveOneRowPerMatchingAttribute) {
  ConfigRowList rows;
  ASSERT_TRUE(QueryConfigRowsByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"UI", rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Text(rows[0].value), u"UI");
  EXPECT_EQ(Text(rows[1].text), u"vx7200ui.dll");
}

TEST_F(SetupConfig, NothingLoadedLeavesOutputsAlone) {
  SetupConfigDocument.reset();
  WCHAR text[16] = u"keep";
  EXPECT_FALSE(QueryConfigText(u"/SERTUP_INFO/MODEL/Model_Info", text, 16));
  ConfigRowList rows(2);
  EXPECT_FALSE(QueryConfigRows(u"/SERTUP_INFO/MODEL/Model_Info", "type", rows));
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(Text(text), u"keep");
}

TEST_F(SetupConfig, MalformedOrMissingFileLoadsNothing) {
  Write("<SERTUP_INFO><MODEL></SERTUP_INFO>");
  EXPECT_FALSE(LoadSetupConfigFile(u"C:\\setup\\SetupCFG.xml"));
  EXPECT_FALSE(SetupConfigDocument.first_child());
  EXPECT_FALSE(LoadSetupConfigFile(u"C:\\setup\\NoSuch.xml"));
}

TEST_F(SetupConfig, AnsiBytesBecomeUtf16ThroughTheAnsiCodePage) {
  Load("<SERTUP_INFO><Headingline><Content>Caf\xE9</Content></Headingline></SERTUP_INFO>");
  WCHAR text[16];
  EXPECT_TRUE(QueryConfigText(u"/SERTUP_INFO/Headingline/Content", text, 16));
  EXPECT_EQ(Text(text), u"Caf\u00E9");
}

}  // namespace

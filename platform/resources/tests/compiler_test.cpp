// The resource compiler on scripts given as text: its binary forms, its preprocessor and its errors.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/resources/rc/rc.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian builders for the expected bytes.
struct B {
  Bytes b;
  B& w(std::uint32_t v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); return *this; }
  B& d(std::uint32_t v) { w(v & 0xFFFF); w(v >> 16); return *this; }
  B& s(const char16_t* t) { while (*t) w(*t++); w(0); return *this; }
  B& raw(std::initializer_list<int> v) { for (int x : v) b.push_back(static_cast<std::uint8_t>(x)); return *this; }
  B& align() { while (b.size() % 4) b.push_back(0); return *this; }
};

vxrc::Result Compile(const std::string& text) {
  vxrc::Options o;
  o.allowFiles = false;
  return vxrc::CompileText(text, "t.rc", o);
}

const vxrc::Resource* Find(const vxrc::Result& r, std::uint16_t type, std::uint16_t name) {
  for (const auto& res : r.resources)
    if (!res.type.isString && res.type.id == type && !res.name.isString && res.name.id == name) return &res;
  return nullptr;
}

TEST(ResourceCompiler, DialogDefaultsAndStyleArithmetic) {
  auto r = Compile(
      "1 DIALOG 1, 2, 30, 40\n"
      "BEGIN\n"
      "  LTEXT \"a\", 10, 1, 2, 3, 4\n"
      "  CHECKBOX \"b\", 11, 1, 2, 3, 4, NOT WS_TABSTOP | BS_LEFTTEXT\n"
      "  LISTBOX 12, 1, 2, 3, 4\n"
      "END\n");
  ASSERT_TRUE(r.ok) << r.error;
  const auto* d = Find(r, 5, 1);
  ASSERT_NE(d, nullptr);
  B e;
  // No STYLE: WS_POPUP | WS_BORDER | WS_SYSMENU; no FONT, so no font fields.
  e.d(0x80880000).d(0).w(3).w(1).w(2).w(30).w(40).w(0).w(0).w(0);
  e.align().d(0x50020000).d(0).w(1).w(2).w(3).w(4).w(10).w(0xFFFF).w(0x82).s(u"a").w(0);
  e.align().d(0x50000022).d(0).w(1).w(2).w(3).w(4).w(11).w(0xFFFF).w(0x80).s(u"b").w(0);
  e.align().d(0x50800001).d(0).w(1).w(2).w(3).w(4).w(12).w(0xFFFF).w(0x83).w(0).w(0);
  EXPECT_EQ(d->data, e.b);
}

TEST(ResourceCompiler, DialogHeaderCarriesMenuClassAndHelpIds) {
  auto r = Compile(
      "#define IDR_M 300\n"
      "7 DIALOGEX 0, 0, 10, 10, 55\n"
      "STYLE WS_CHILD\n"
      "MENU IDR_M\n"
      "CLASS \"MyClass\"\n"
      "BEGIN\n"
      "  PUSHBUTTON \"p\", 70000, 1, 2, 3, 4, 0, WS_EX_STATICEDGE, 99\n"
      "  ICON 5, -1, 1, 2\n"
      "END\n");
  ASSERT_TRUE(r.ok) << r.error;
  const auto* d = Find(r, 5, 7);
  ASSERT_NE(d, nullptr);
  B e;
  e.w(1).w(0xFFFF).d(55).d(0).d(0x40000000).w(2).w(0).w(0).w(10).w(10);
  e.w(0xFFFF).w(300).s(u"MyClass").w(0);
  // DIALOGEX ids are 32-bit; the help id follows the extended style.
  e.align().d(99).d(0x20000).d(0x50010000).w(1).w(2).w(3).w(4).d(70000).w(0xFFFF).w(0x80).s(u"p").w(0);
  e.align().d(0).d(0).d(0x50000003).w(1).w(2).w(0).w(0).d(0xFFFFFFFF).w(0xFFFF).w(0x82).w(0xFFFF).w(5).w(0);
  EXPECT_EQ(d->data, e.b);
}

TEST(ResourceCompiler, AcceleratorTableEndsWithTheLastFlag) {
  auto r = Compile(
      "3 ACCELERATORS BEGIN\n"
      "  \"^C\", 100\n"
      "  VK_F5, 101, VIRTKEY, CONTROL, SHIFT\n"
      "  \"a\", 102, ASCII, ALT, NOINVERT\n"
      "END\n");
  ASSERT_TRUE(r.ok) << r.error;
  const auto* a = Find(r, 9, 3);
  ASSERT_NE(a, nullptr);
  B e;
  e.w(0).w(3).w(100).w(0);
  e.w(0x0D).w(0x74).w(101).w(0);
  e.w(0x92).w('a').w(102).w(0);
  EXPECT_EQ(a->data, e.b);
}

TEST(ResourceCompiler, StringTablesGoInBlocksOfSixteen) {
  auto r = Compile(
      "STRINGTABLE BEGIN 17 \"x\" 31, \"yz\" 0 \"first\" END\n"
      "LANGUAGE LANG_FRENCH, SUBLANG_FRENCH\n"
      "STRINGTABLE BEGIN 17 \"fr\" END\n");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.resources.size(), 3u);
  const auto* block1 = Find(r, 6, 1);
  ASSERT_NE(block1, nullptr);
  B e1;
  e1.w(5).raw({'f', 0, 'i', 0, 'r', 0, 's', 0, 't', 0});
  for (int i = 1; i < 16; ++i) e1.w(0);
  EXPECT_EQ(block1->data, e1.b);
  EXPECT_EQ(block1->language, 0x409);
  int french = 0;
  for (const auto& res : r.resources) {
    if (res.type.id != 6 || res.name.id != 2) continue;
    B e2;
    e2.w(0).w(res.language == 0x40C ? 2 : 1);
    if (res.language == 0x40C) { e2.w('f').w('r'); ++french; } else e2.w('x');
    for (int i = 2; i < 15; ++i) e2.w(0);
    if (res.language == 0x40C) e2.w(0); else e2.w(2).w('y').w('z');
    EXPECT_EQ(res.data, e2.b) << "language " << res.language;
  }
  EXPECT_EQ(french, 1);
}

TEST(ResourceCompiler, MenuexItemsCarryTypeStateAndAlignment) {
  auto r = Compile(
      "5 MENUEX BEGIN\n"
      "  POPUP \"&A\", 7, MFT_STRING, MFS_GRAYED, 99 BEGIN MENUITEM \"b\", 8 MENUITEM \"\", , MFT_SEPARATOR END\n"
      "END\n");
  ASSERT_TRUE(r.ok) << r.error;
  const auto* m = Find(r, 4, 5);
  ASSERT_NE(m, nullptr);
  B e;
  e.w(1).w(4).d(0);
  e.d(0).d(3).d(7).w(0x81).s(u"&A").align().d(99);
  e.d(0).d(0).d(8).w(0).s(u"b").align();
  e.d(0x800).d(0).d(0).w(0x80).s(u"").align();
  EXPECT_EQ(m->data, e.b);
}

TEST(ResourceCompiler, PreprocessorChoosesBranchesAndExpandsMacros) {
  auto r = Compile(
      "#define BASE 100\n"
      "#define NEXT (BASE + \\\n 1)\n"
      "#if defined(BASE) && BASE > 50\n"
      "#define PICK NEXT\n"
      "#elif 1\n"
      "#define PICK 7\n"
      "#else\n"
      "#error never\n"
      "#endif\n"
      "#define GONE 1\n"
      "#undef GONE\n"
      "#ifdef GONE\n"
      "STRINGTABLE BEGIN 1 \"wrong\" END\n"
      "#endif\n"
      "PICK RCDATA BEGIN NEXT, RC_INVOKED END  // a comment\n");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.resources.size(), 1u);
  EXPECT_EQ(r.resources[0].name, vxrc::ResId::Id(101));
  EXPECT_EQ(r.resources[0].data, (Bytes{101, 0, 1, 0}));
}

TEST(ResourceCompiler, ExpressionsWrapAt32Bits) {
  auto r = Compile("1 RCDATA BEGIN 0xFFFFFFFFL * 0xFFFFFFFF, -1L, ~0 & 0x1234, 7 / 2, 7 % 4, 1 + 2 * 3 END\n");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.resources[0].data, (Bytes{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 3, 0, 3, 0, 7, 0}));
}

struct ErrorCase {
  const char* script;
  const char* expected;  // a part of the message, with file and line
};

class ResourceCompilerErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ResourceCompilerErrors, ReportFileAndLine) {
  auto r = Compile(GetParam().script);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find(GetParam().expected), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResourceCompilerErrors,
    ::testing::Values(
        ErrorCase{"1 DIALOG 0,0,1,1\nBEGIN\n  FANCYBUTTON \"x\", 1, 0,0,1,1\nEND\n", "t.rc:3: error: unknown keyword 'FANCYBUTTON'"},
        ErrorCase{"\n1 DIALOGX 0, 0, 1, 1\n", "t.rc:2: error: unknown keyword 'DIALOGX'"},
        ErrorCase{"1 DIALOG 0,0,1,1\nSTYLE WS_CHILD | WS_NOSUCH\nBEGIN\nEND\n", "t.rc:2: error: bad expression: undefined symbol 'WS_NOSUCH'"},
        ErrorCase{"1 RCDATA BEGIN (1 + END\n", "t.rc:1: error: bad expression"},
        ErrorCase{"STRINGTABLE BEGIN\n1 \"a\"\n\n1 \"b\"\nEND\n", "t.rc:4: error: duplicate string id 1"},
        ErrorCase{"\n#if 1\n1 RCDATA BEGIN 1 END\n", "t.rc:2: error: #if without #endif"},
        ErrorCase{"#endif\n", "t.rc:1: error: #endif without #if"},
        ErrorCase{"#define F(x) x\n1 RCDATA BEGIN F(1) END\n", "t.rc:2: error: function-like macro 'F'"},
        ErrorCase{"1 RCDATA BEGIN 1 END\n1 RCDATA BEGIN 2 END\n", "t.rc:2: error: duplicate resource"},
        ErrorCase{"1 RCDATA BEGIN \"open\nEND\n", "t.rc:1: error: unterminated string"},
        ErrorCase{"/* never closed\n\n", "t.rc:1: error: unterminated comment"},
        ErrorCase{"1 DIALOG 0,0,1,1\nBEGIN\n", "t.rc:1: error: dialog without END"},
        ErrorCase{"1 RCDATA BEGIN 1 / 0 END\n", "t.rc:1: error: bad expression: division by zero"},
        ErrorCase{"1 BITMAP \"x.bmp\"\n", "t.rc:1: error: files are not allowed here"},
        ErrorCase{"#include \"x.h\"\n", "t.rc:1: error: #include is not allowed here"},
        ErrorCase{"\n1 RCDATA BEGIN ((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((1 END\n",
                  "t.rc:2: error: nested too deeply"},
        ErrorCase{"#if ---------------------------------------------------------------------------------------------------------1\n#endif\n",
                  "t.rc:1: error: bad expression: nested too deeply"},
        ErrorCase{"1 DIALOG 0,0,1,1 BEGIN LTEXT \"a\", 1, 0, 0, 99999, 1 END\n", "t.rc:1: error: coordinate 99999 out of range"}));

TEST(ResourceCompiler, ErrorsInHeadersNameTheHeader) {
  auto dir = std::filesystem::temp_directory_path() / ("vxrc_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::FILE* f = std::fopen((dir / "ids.h").c_str(), "w");
    std::fputs("#define A 1\n\n#if\n#endif\n", f);
    std::fclose(f);
  }
  vxrc::Options o;
  auto r = vxrc::CompileText("#include \"ids.h\"\n", dir / "main.rc", o);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find((dir / "ids.h").string() + ":3: error:"), std::string::npos) << r.error;
  std::filesystem::remove_all(dir);
}

TEST(ResourceCompiler, BlobIsSortedAlignedAndSelfDescribing) {
  auto r = Compile("\"ZED\" RCDATA BEGIN \"abc\" END\n2 RCDATA BEGIN 1 END\nzed 7 BEGIN 1L END\n");
  ASSERT_TRUE(r.ok) << r.error;
  Bytes blob = vxrc::WriteBlob(r.resources);
  ASSERT_GE(blob.size(), 16u);
  EXPECT_EQ(std::memcmp(blob.data(), "VXRS", 4), 0);
  auto u32 = [&](size_t at) { return blob[at] | blob[at + 1] << 8 | blob[at + 2] << 16 | static_cast<std::uint32_t>(blob[at + 3]) << 24; };
  EXPECT_EQ(u32(8), blob.size());
  EXPECT_EQ(blob.size() % 8, 0u);
  ASSERT_EQ(u32(12), 3u);
  // Type 7 "ZED", then type 10 with id 2 before the name "ZED".
  EXPECT_EQ(u32(16), 7u);
  EXPECT_EQ(u32(16 + 24), 10u);
  EXPECT_EQ(u32(16 + 24 + 4), 2u);
  EXPECT_NE(u32(16 + 48 + 4) & 0x80000000u, 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(u32(16 + 24 * i + 12) % 8, 0u);
}

}  // namespace

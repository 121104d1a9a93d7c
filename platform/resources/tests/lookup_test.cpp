// Resources of this test program (compiled from tests/data/test.rc) read back through FindResource,
// LoadString and the platform's raw access, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "plat/machine.h"
#include "plat/resources.h"
#include "plat/testing.h"
#include "platform/resources/tests/data/test_ids.h"
#include "win/kernel.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct B {
  Bytes b;
  B& u8(std::uint32_t v) { b.push_back(v & 0xFF); return *this; }
  B& w(std::uint32_t v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); return *this; }
  B& d(std::uint32_t v) { w(v & 0xFFFF); w(v >> 16); return *this; }
  B& s(const char16_t* t) { while (*t) w(*t++); w(0); return *this; }
  B& align() { while (b.size() % 4) b.push_back(0); return *this; }
};

Bytes Resource(LPCWSTR type, LPCWSTR name) {
  HRSRC r = FindResourceW(nullptr, name, type);
  if (!r) return {};
  HGLOBAL g = LoadResource(nullptr, r);
  auto* p = static_cast<const std::uint8_t*>(LockResource(g));
  return Bytes(p, p + SizeofResource(nullptr, r));
}

Bytes FileBytes(const char* name) {
  std::ifstream f(std::string(VX_RESOURCE_TEST_DATA) + "/" + name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(ResourceLookup, DialogTemplateExIsByteExact) {
  B e;
  e.w(1).w(0xFFFF).d(0).d(0x80).d(0x80C800C0).w(4).w(10).w(20).w(200).w(100);
  e.w(0).w(0).s(u"Small").w(8).w(400).u8(0).u8(1).s(u"MS Shell Dlg");
  e.align().d(0).d(0).d(0x50020000).w(7).w(9).w(40).w(8).d(IDC_LABEL).w(0xFFFF).w(0x82).s(u"&Name:").w(0);
  e.align().d(0).d(0).d(0x50010080).w(50).w(7).w(100).w(14).d(IDC_NAME).w(0xFFFF).w(0x81).s(u"").w(0);
  e.align().d(0).d(0x200).d(0x50010001).w(7).w(30).w(186).w(40).d(IDC_LIST).s(u"SysListView32").s(u"").w(0);
  e.align().d(0).d(0).d(0x50010001).w(143).w(79).w(50).w(14).d(1 /* IDOK */).w(0xFFFF).w(0x80).s(u"OK").w(0);
  EXPECT_EQ(Resource(RT_DIALOG, MAKEINTRESOURCEW(IDD_SMALL)), e.b);
}

TEST(ResourceLookup, OldDialogTemplateIsByteExact) {
  B e;
  // CAPTION adds WS_CAPTION, FONT adds DS_SETFONT to the default popup style.
  e.d(0x80C80040).d(0).w(1).w(0).w(0).w(100).w(50).w(0).w(0).s(u"Old").w(8).s(u"Tahoma");
  e.align().d(0x50010000).d(0).w(5).w(5).w(40).w(14).w(100).w(0xFFFF).w(0x80).s(u"Go").w(0);
  EXPECT_EQ(Resource(RT_DIALOG, MAKEINTRESOURCEW(IDD_OLD)), e.b);
}

TEST(ResourceLookup, MenuTemplateIsByteExact) {
  B e;
  e.w(0).w(0);
  e.w(0x10).s(u"&File");
  e.w(0).w(ID_OPEN).s(u"&Open...");
  e.w(0).w(0).s(u"");
  e.w(0x81).w(ID_EXIT).s(u"E&xit");
  e.w(0x4080).w(ID_HELP).s(u"&Help");
  EXPECT_EQ(Resource(RT_MENU, MAKEINTRESOURCEW(IDR_MENU)), e.b);

  B x;
  x.w(1).w(4).d(0);
  x.d(0).d(0).d(200).w(0x81).s(u"&View").align().d(0);
  x.d(0x200).d(0x8).d(201).w(0).s(u"&Big").align();
  x.d(0x800).d(0).d(0).w(0x80).s(u"").align();
  EXPECT_EQ(Resource(RT_MENU, MAKEINTRESOURCEW(IDR_MENUEX)), x.b);
}

TEST(ResourceLookup, BitmapIconAndDataComeFromTheirFiles) {
  Bytes bmp = FileBytes("tiny.bmp");
  ASSERT_GT(bmp.size(), 14u);
  EXPECT_EQ(Resource(RT_BITMAP, MAKEINTRESOURCEW(IDB_TINY)), Bytes(bmp.begin() + 14, bmp.end()));

  Bytes ico = FileBytes("tiny.ico");
  ASSERT_GT(ico.size(), 22u);
  B group;
  group.w(0).w(1).w(1).u8(2).u8(2).u8(0).u8(0).w(1).w(32).d(static_cast<std::uint32_t>(ico.size() - 22)).w(1);
  EXPECT_EQ(Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(IDI_TINY)), group.b);
  EXPECT_EQ(Resource(RT_ICON, MAKEINTRESOURCEW(1)), Bytes(ico.begin() + 22, ico.end()));

  // A cursor image starts with its hot spot (1, 1); its group entry gives the doubled height.
  Bytes cur = FileBytes("tiny.cur");
  ASSERT_GT(cur.size(), 22u);
  B cgroup;
  cgroup.w(0).w(2).w(1).w(2).w(4).w(1).w(32).d(static_cast<std::uint32_t>(cur.size() - 22 + 4)).w(2);
  EXPECT_EQ(Resource(RT_GROUP_CURSOR, MAKEINTRESOURCEW(IDC_TINY)), cgroup.b);
  B cimage;
  cimage.w(1).w(1);
  cimage.b.insert(cimage.b.end(), cur.begin() + 22, cur.end());
  EXPECT_EQ(Resource(RT_CURSOR, MAKEINTRESOURCEW(2)), cimage.b);

  EXPECT_EQ(Resource(RT_RCDATA, MAKEINTRESOURCEW(IDR_DATA)),
            (Bytes{0x34, 0x12, 0xBC, 0x9A, 0x78, 0x56, 'a', 'b', 'c', 0, 0, 0}));
  EXPECT_EQ(Resource(RT_RCDATA, u"#302"), Resource(RT_RCDATA, MAKEINTRESOURCEW(IDR_DATA)));
  EXPECT_EQ(Resource(u"mytype", u"NAMED"), FileBytes("blob.bin"));
  EXPECT_EQ(Resource(u"MyType", u"ñAME"), FileBytes("blob.bin"));  // names beyond ASCII, without case
  HRSRC a = FindResourceA(nullptr, "named", "MyType");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, a), 6u);
}

TEST(ResourceLookup, ResourcesOfSeveralCompilationsShareTheModule) {
  Bytes second = Resource(RT_RCDATA, MAKEINTRESOURCEW(999));
  EXPECT_EQ(second, (Bytes{'s', 'e', 'c', 'o', 'n', 'd', 0}));
  EXPECT_FALSE(Resource(RT_DIALOG, MAKEINTRESOURCEW(IDD_SMALL)).empty());
}

TEST(ResourceLookup, MissingResourcesNameWhatIsMissing) {
  struct Case {
    HMODULE module;
    LPCWSTR type;
    LPCWSTR name;
    DWORD error;
  } cases[] = {
      {nullptr, RT_DIALOG, MAKEINTRESOURCEW(9999), ERROR_RESOURCE_NAME_NOT_FOUND},
      {nullptr, RT_ACCELERATOR, MAKEINTRESOURCEW(1), ERROR_RESOURCE_TYPE_NOT_FOUND},
      {nullptr, u"NOTYPE", u"NAMED", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {reinterpret_cast<HMODULE>(0x1230), RT_DIALOG, MAKEINTRESOURCEW(IDD_SMALL), ERROR_MOD_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(FindResourceW(c.module, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A handle from elsewhere is not one of the module's resources.
  int notAResource = 0;
  EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(&notAResource)), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, reinterpret_cast<HRSRC>(&notAResource)), 0u);
}

TEST(ResourceLookup, LoadStringAcrossBlocks) {
  struct Case {
    UINT id;
    const char16_t* text;  // nullptr: not there
  } cases[] = {
      {IDS_HELLO, u"Hello"},
      {IDS_FIFTEEN, u"Fifteen"},
      {IDS_SIXTEEN, u"Sixteen"},
      {IDS_FAR, u"Far \"quoted\"\tand joined"},
      {500, u"Chosen"},  // the header's #if chose this id
      {501, nullptr},
      {IDS_EMPTY_NEIGHBOUR, nullptr},  // a free slot of a block that exists
      {4000, nullptr},                 // a block that does not exist
  };
  for (const Case& c : cases) {
    WCHAR buf[64];
    SetLastError(0);
    int n = LoadStringW(nullptr, c.id, buf, 64);
    if (c.text) {
      EXPECT_EQ(std::u16string(buf), c.text) << c.id;
      EXPECT_EQ(n, static_cast<int>(std::u16string(c.text).size()));
    } else {
      EXPECT_EQ(n, 0) << c.id;
      EXPECT_EQ(buf[0], 0);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND)) << c.id;
    }
  }
}

TEST(ResourceLookup, LoadStringTruncatesAndLendsItsText) {
  WCHAR buf[3] = {u'#', u'#', u'#'};
  EXPECT_EQ(LoadStringW(nullptr, IDS_HELLO, buf, 3), 2);
  EXPECT_EQ(std::u16string(buf), u"He");
  EXPECT_EQ(LoadStringW(nullptr, IDS_HELLO, buf, 1), 0);
  EXPECT_EQ(buf[0], 0);

  const WCHAR* lent = nullptr;
  EXPECT_EQ(LoadStringW(nullptr, IDS_SIXTEEN, reinterpret_cast<LPWSTR>(&lent), 0), 7);
  ASSERT_NE(lent, nullptr);
  EXPECT_EQ(std::u16string(lent, 7), u"Sixteen");

  char a[6];
  EXPECT_EQ(LoadStringA(nullptr, IDS_FIFTEEN, a, sizeof a), 5);
  EXPECT_STREQ(a, "Fifte");
}

class ResourceLanguages : public plat::MachineTest {};

TEST_F(ResourceLanguages, LanguageStatementsAndNeutralFallback) {
  const WORD german = MAKELANGID(0x07, 0x01), french = MAKELANGID(0x0C, 0x01);
  auto text = [](HRSRC r) {
    if (!r) return std::u16string();
    auto* p = static_cast<const WCHAR*>(LockResource(LoadResource(nullptr, r)));
    return std::u16string(p + 2, p[1]);  // slot 1 of block 1
  };
  EXPECT_EQ(text(FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(1), german)), u"Hallo");
  EXPECT_EQ(text(FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(1), 0x409)), u"Hello");
  SetLastError(0);
  EXPECT_EQ(FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(1), french), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));

  // The neutral request follows the user's UI language, else falls back to English.
  struct Case {
    const char* userLanguage;
    const char16_t* hello;
  } cases[] = {{"0x0407", u"Hallo"}, {"0x0409", u"Hello"}, {"0x040C", u"Hello"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(plat::SetMachineSetting("lang.user", c.userLanguage));
    WCHAR buf[16];
    LoadStringW(nullptr, IDS_HELLO, buf, 16);
    EXPECT_EQ(std::u16string(buf), c.hello) << c.userLanguage;
    auto raw = plat::FindResourceBytes(nullptr, RT_STRING, MAKEINTRESOURCEW(1));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->language, std::u16string(c.hello) == u"Hallo" ? german : 0x409);
  }
}

TEST(ResourceLookup, EnumerationListsTypesNamesAndLanguages) {
  std::vector<std::u16string> types;
  ASSERT_TRUE(EnumResourceTypesW(nullptr, [](HMODULE, LPWSTR t, LONG_PTR p) -> BOOL {
    auto* v = reinterpret_cast<std::vector<std::u16string>*>(p);
    v->push_back(IS_INTRESOURCE(t) ? u"#" : std::u16string(t));
    return TRUE;
  }, reinterpret_cast<LONG_PTR>(&types)));
  EXPECT_NE(std::find(types.begin(), types.end(), u"MYTYPE"), types.end());
  // cursor, bitmap, icon, menu, dialog, string, rcdata, group cursor, group icon, version and MYTYPE
  EXPECT_EQ(types.size(), 11u);

  std::vector<WORD> languages;
  ASSERT_TRUE(EnumResourceLanguagesW(nullptr, RT_STRING, MAKEINTRESOURCEW(1), [](HMODULE, LPCWSTR, LPCWSTR, WORD l, LONG_PTR p) -> BOOL {
    reinterpret_cast<std::vector<WORD>*>(p)->push_back(l);
    return TRUE;
  }, reinterpret_cast<LONG_PTR>(&languages)));
  EXPECT_EQ(languages, (std::vector<WORD>{0x407, 0x409}));

  int dialogs = 0;
  ASSERT_TRUE(EnumResourceNamesW(nullptr, RT_DIALOG, [](HMODULE, LPCWSTR, LPWSTR n, LONG_PTR p) -> BOOL {
    *reinterpret_cast<int*>(p) += IS_INTRESOURCE(n) ? 1 : 100;
    return TRUE;
  }, reinterpret_cast<LONG_PTR>(&dialogs)));
  EXPECT_EQ(dialogs, 2);
}

}  // namespace

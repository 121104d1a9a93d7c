#include "win/shell.h"

#include <gtest/gtest.h>

#include <string>

#include "plat/machine.h"
#include "plat/testing.h"
#include "win/kernel.h"

namespace {

class Shell : public plat::MachineTest {};

TEST_F(Shell, KnownFoldersOfTheMachinesUser) {
  WCHAR path[MAX_PATH];
  struct Case {
    int csidl;
    const char16_t* expect;
  } cases[] = {
      {CSIDL_APPDATA, u"C:\\Users\\User\\AppData\\Roaming"},
      {CSIDL_LOCAL_APPDATA, u"C:\\Users\\User\\AppData\\Local"},
      {CSIDL_PROGRAM_FILES, u"C:\\Program Files"},
      {CSIDL_COMMON_PROGRAMS, u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
      {CSIDL_SYSTEM, u"C:\\Windows\\System32"},
      {CSIDL_DESKTOPDIRECTORY, u"C:\\Users\\User\\Desktop"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK) << c.csidl;
    EXPECT_EQ(std::u16string(path), c.expect);
  }
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7e, nullptr, 0, path), E_INVALIDARG);
}

TEST_F(Shell, MissingFolderFailsUnlessCreated) {
  plat::SetMachineSetting("user.name", "Anna");
  WCHAR path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path), E_FAIL);
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE));
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, TRUE));
  EXPECT_EQ(std::u16string(path), u"C:\\Users\\Anna\\AppData\\Roaming");
  EXPECT_TRUE(PathIsDirectoryW(path));
}

TEST_F(Shell, PathHelpers) {
  EXPECT_TRUE(PathFileExistsW(u"C:\\Windows"));
  EXPECT_FALSE(PathFileExistsW(u"C:\\Windows\\nothing.txt"));
  EXPECT_EQ(std::u16string(PathFindFileNameW(u"C:\\a\\b.txt")), u"b.txt");
  EXPECT_EQ(std::u16string(PathFindFileNameW(u"C:\\a\\dir\\")), u"dir\\");
  EXPECT_EQ(std::u16string(PathFindFileNameW(u"name")), u"name");

  struct Case {
    const char16_t* in;
    const char16_t* out;
    BOOL changed;
  } removes[] = {
      {u"C:\\a\\b.txt", u"C:\\a", TRUE}, {u"C:\\a", u"C:\\", TRUE}, {u"C:\\", u"C:\\", FALSE},
      {u"\\a", u"\\", TRUE},             {u"name", u"", TRUE},
  };
  for (const Case& c : removes) {
    WCHAR buf[MAX_PATH];
    std::char_traits<char16_t>::copy(buf, c.in, std::char_traits<char16_t>::length(c.in) + 1);
    EXPECT_EQ(PathRemoveFileSpecW(buf), c.changed) << plat::MachineRoot();
    EXPECT_EQ(std::u16string(buf), c.out);
  }

  WCHAR buf[MAX_PATH] = u"C:\\a";
  EXPECT_TRUE(PathAppendW(buf, u"\\b\\c.txt"));
  EXPECT_EQ(std::u16string(buf), u"C:\\a\\b\\c.txt");
  WCHAR dir[MAX_PATH] = u"C:\\a";
  PathAddBackslashW(dir);
  PathAddBackslashW(dir);
  EXPECT_EQ(std::u16string(dir), u"C:\\a\\");
  std::u16string longPart(MAX_PATH, u'x');
  EXPECT_FALSE(PathAppendW(buf, longPart.c_str()));
  EXPECT_EQ(std::u16string(buf), u"C:\\a\\b\\c.txt");
}

}  // namespace

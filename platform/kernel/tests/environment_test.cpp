#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace {

class Environment : public plat::MachineTest {
 protected:
  static std::u16string Var(const char16_t* name) {
    WCHAR buf[512];
    DWORD n = GetEnvironmentVariableW(name, buf, 512);
    return n ? std::u16string(buf, n) : u"<unset>";
  }
  static std::u16string Expand(const char16_t* in) {
    WCHAR buf[512];
    DWORD n = ExpandEnvironmentStringsW(in, buf, 512);
    return n ? std::u16string(buf, n - 1) : u"<error>";
  }
};

TEST_F(Environment, ComesFromTheMachineNotTheHost) {
  struct Case {
    const char16_t* name;
    std::u16string_view value;
  };
  const Case cases[] = {
      {u"SystemRoot", u"C:\\Windows"},
      {u"windir", u"C:\\Windows"},
      {u"SystemDrive", u"C:"},
      {u"TEMP", u"C:\\Users\\User\\AppData\\Local\\Temp"},
      {u"TMP", u"C:\\Users\\User\\AppData\\Local\\Temp"},
      {u"USERPROFILE", u"C:\\Users\\User"},
      {u"USERNAME", u"User"},
      {u"COMPUTERNAME", u"VXPC"},
      {u"APPDATA", u"C:\\Users\\User\\AppData\\Roaming"},
      {u"LOCALAPPDATA", u"C:\\Users\\User\\AppData\\Local"},
      {u"ProgramFiles", u"C:\\Program Files"},
      {u"ProgramFiles(x86)", u"C:\\Program Files (x86)"},
      {u"ProgramW6432", u"C:\\Program Files"},
      {u"CommonProgramFiles", u"C:\\Program Files\\Common Files"},
      {u"ProgramData", u"C:\\ProgramData"},
      {u"ALLUSERSPROFILE", u"C:\\ProgramData"},
      {u"PUBLIC", u"C:\\Users\\Public"},
      {u"PATH", u"C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem"},
      {u"processor_architecture", u"AMD64"},
      {u"HOME", u"<unset>"},
  };
  for (const auto& k : cases) EXPECT_EQ(Var(k.name), k.value) << plat::ToUtf8(k.name);
  EXPECT_EQ(GetEnvironmentVariableW(u"HOME", nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

TEST_F(Environment, SizeProtocol) {
  WCHAR buf[16];
  EXPECT_EQ(GetEnvironmentVariableW(u"SystemRoot", nullptr, 0), 11u);  // with the zero
  EXPECT_EQ(GetEnvironmentVariableW(u"SystemRoot", buf, 10), 11u);
  EXPECT_EQ(GetEnvironmentVariableW(u"SystemRoot", buf, 11), 10u);  // without it
  EXPECT_EQ(std::u16string(buf), u"C:\\Windows");
  char abuf[16];
  EXPECT_EQ(GetEnvironmentVariableA("SYSTEMROOT", abuf, 16), 10u);
  EXPECT_STREQ(abuf, "C:\\Windows");
  EXPECT_EQ(ExpandEnvironmentStringsW(u"%windir%", buf, 4), 11u);
  EXPECT_EQ(ExpandEnvironmentStringsW(u"%windir%", buf, 11), 11u);
  EXPECT_EQ(std::u16string(buf), u"C:\\Windows");
  EXPECT_EQ(ExpandEnvironmentStringsA("%windir%\\inf", abuf, 16), 15u);
  EXPECT_STREQ(abuf, "C:\\Windows\\inf");
}

TEST_F(Environment, SetAndDelete) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"VxSetting", u"one"));
  EXPECT_EQ(Var(u"VXSETTING"), u"one");
  ASSERT_TRUE(SetEnvironmentVariableW(u"vxsetting", u"two"));
  EXPECT_EQ(Var(u"VxSetting"), u"two");
  ASSERT_TRUE(SetEnvironmentVariableW(u"VxSetting", nullptr));
  EXPECT_EQ(Var(u"VxSetting"), u"<unset>");
  EXPECT_TRUE(SetEnvironmentVariableW(u"NeverSet", nullptr));
  EXPECT_FALSE(SetEnvironmentVariableW(u"a=b", u"c"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetEnvironmentVariableW(u"", u"c"));
  ASSERT_TRUE(SetEnvironmentVariableA("Ansi", "\xE9t\xE9"));
  EXPECT_EQ(Var(u"Ansi"), u"\u00E9t\u00E9");
  // The host's environment is left alone.
  EXPECT_EQ(std::getenv("Ansi"), nullptr);
  ASSERT_TRUE(SetEnvironmentVariableW(u"Empty", u""));
  WCHAR buf[4] = {u'x'};
  SetLastError(77);
  EXPECT_EQ(GetEnvironmentVariableW(u"Empty", buf, 4), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(Environment, Expansion) {
  SetEnvironmentVariableW(u"Pct", u"%SystemRoot%");
  struct Case {
    const char16_t* in;
    std::u16string_view out;
  };
  const Case cases[] = {
      {u"%SystemRoot%\\System32", u"C:\\Windows\\System32"},
      {u"%systemroot%%SystemDrive%", u"C:\\WindowsC:"},
      {u"%Unknown%\\x", u"%Unknown%\\x"},
      {u"%Unknown%SystemDrive%", u"%UnknownC:"},
      {u"100%", u"100%"},
      {u"%%", u"%%"},
      {u"%SystemDrive", u"%SystemDrive"},
      {u"%Pct%", u"%SystemRoot%"},  // one pass only
      {u"", u""},
  };
  for (const auto& k : cases) EXPECT_EQ(Expand(k.in), k.out) << plat::ToUtf8(k.in);
}

TEST_F(Environment, BlockForAChild) {
  SetEnvironmentVariableW(u"Passed", u"50% of\nit");
  LPWSTR block = GetEnvironmentStringsW();
  ASSERT_NE(block, nullptr);
  bool sawRoot = false;
  for (LPWSTR p = block; *p; p += std::char_traits<char16_t>::length(p) + 1)
    sawRoot |= std::u16string(p) == u"SystemRoot=C:\\Windows";
  EXPECT_TRUE(sawRoot);
  EXPECT_TRUE(FreeEnvironmentStringsW(block));
  WCHAR other[4] = {};
  EXPECT_FALSE(FreeEnvironmentStringsW(other));

  std::u16string serialised = plat::SerializeEnvironment();
  ASSERT_GE(serialised.size(), 2u);
  EXPECT_EQ(serialised.substr(serialised.size() - 2), std::u16string(u"\0\0", 2));
  // Through the host variable as a child receives it.
  setenv(plat::kEnvironmentVariable, plat::EncodeEnvironmentForHost(serialised).c_str(), 1);
  setenv(plat::kCurrentDirectoryVariable, "C:\\Windows\\Fonts", 1);
  ASSERT_TRUE(SetEnvironmentVariableW(u"Passed", nullptr));
  ASSERT_TRUE(plat::InstallEnvironmentFromHost());
  EXPECT_EQ(Var(u"Passed"), u"50% of\nit");
  EXPECT_EQ(std::getenv(plat::kEnvironmentVariable), nullptr);
  WCHAR cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  EXPECT_EQ(std::u16string(cwd), u"C:\\Windows\\Fonts");

  EXPECT_FALSE(plat::InstallEnvironment(std::u16string(u"A=1\0B", 5)));
  EXPECT_FALSE(plat::InstallEnvironment(std::u16string(u"novalue\0\0", 9)));
  EXPECT_EQ(Var(u"Passed"), u"50% of\nit");
  ASSERT_TRUE(plat::InstallEnvironment(std::u16string(u"Only=1\0\0", 8)));
  EXPECT_EQ(Var(u"Only"), u"1");
  EXPECT_EQ(Var(u"SystemRoot"), u"<unset>");
}

}  // namespace

#include "win/kernel/sysinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/machine.h"
#include "plat/testing.h"

namespace {

class SysInfo : public plat::MachineTest {};

TEST_F(SysInfo, VersionFollowsTheMachine) {
  plat::SetMachineSetting("os.major", "5");
  plat::SetMachineSetting("os.minor", "2");
  plat::SetMachineSetting("os.sp", "2");
  plat::SetMachineSetting("os.product", "3");
  OSVERSIONINFOEXW ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExW(&ex));
  EXPECT_EQ(ex.dwMajorVersion, 5u);
  EXPECT_EQ(ex.dwMinorVersion, 2u);
  EXPECT_EQ(ex.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(ex.wServicePackMajor, 2);
  EXPECT_EQ(ex.wProductType, VER_NT_SERVER);
  EXPECT_EQ(std::u16string(ex.szCSDVersion), u"Service Pack 2");

  OSVERSIONINFOA a{};
  a.dwOSVersionInfoSize = sizeof a;
  ASSERT_TRUE(GetVersionExA(&a));
  EXPECT_STREQ(a.szCSDVersion, "Service Pack 2");

  OSVERSIONINFOW wrongSize{};
  wrongSize.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExW(&wrongSize));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(SysInfo, VerifyVersionComparesMajorMinorAndServicePackAsOneVersion) {
  plat::SetMachineSetting("os.major", "5");
  plat::SetMachineSetting("os.minor", "1");
  plat::SetMachineSetting("os.sp", "3");
  struct Case {
    DWORD major, minor;
    WORD sp;
    BYTE cond;
    bool expect;
  } cases[] = {
      {5, 1, 2, VER_GREATER_EQUAL, true},  {5, 1, 3, VER_GREATER_EQUAL, true},
      {5, 1, 4, VER_GREATER_EQUAL, false}, {5, 0, 9, VER_GREATER_EQUAL, true},
      {6, 0, 0, VER_GREATER_EQUAL, false}, {5, 1, 3, VER_EQUAL, true},
      {5, 0, 0, VER_EQUAL, false},         {6, 0, 0, VER_LESS, true},
  };
  for (const Case& c : cases) {
    OSVERSIONINFOEXW want{};
    want.dwOSVersionInfoSize = sizeof want;
    want.dwMajorVersion = c.major;
    want.dwMinorVersion = c.minor;
    want.wServicePackMajor = c.sp;
    DWORD types = VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_SERVICEPACKMINOR;
    ULONGLONG mask = VerSetConditionMask(0, types, c.cond);
    EXPECT_EQ(VerifyVersionInfoW(&want, types, mask) != FALSE, c.expect)
        << c.major << "." << c.minor << " sp" << c.sp << " cond " << int(c.cond);
  }
}

TEST_F(SysInfo, LanguagesAndLocaleComeFromTheMachine) {
  plat::SetMachineSetting("lang.user", "0x041F");
  plat::SetMachineSetting("lang.system", "0x0407");
  plat::SetMachineSetting("locale", "0x0809");
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x041F);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0407);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0809u);

  WCHAR buf[16];
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0), 3);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 16), 3);
  EXPECT_EQ(std::u16string(buf), u"44");
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  DWORD number = 0;
  EXPECT_EQ(GetLocaleInfoW(0x0407, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<LPWSTR>(&number), sizeof number / sizeof(WCHAR)), 2);
  EXPECT_EQ(number, 49u);
  EXPECT_EQ(GetLocaleInfoW(0x0407, LOCALE_SDECIMAL, buf, 16), 2);
  EXPECT_EQ(buf[0], u',');

  char narrow[8];
  EXPECT_EQ(GetLocaleInfoA(0x0409, LOCALE_IMEASURE, narrow, 8), 2);
  EXPECT_STREQ(narrow, "1");
  EXPECT_EQ(GetLocaleInfoW(0x7777, LOCALE_ICOUNTRY, buf, 16), 0);  // no such language
}

TEST_F(SysInfo, ProcessorIsX64) {
  SYSTEM_INFO si;
  GetNativeSystemInfo(&si);
  EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_GE(si.dwNumberOfProcessors, 1u);
  BOOL wow = TRUE;
  EXPECT_TRUE(IsWow64Process(nullptr, &wow));
  EXPECT_FALSE(wow);
}

}  // namespace

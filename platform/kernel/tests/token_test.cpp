#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/process.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "platform/kernel/process_cmdline.h"
#include "platform/kernel/token_groups.h"
#include "win/kernel.h"

namespace {

class Tokens : public plat::MachineTest {
 protected:
  void TearDown() override {
    RevertToSelf();
    plat::SetRunsAsSystem(false);
  }
};

PSID AdminsSid() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  EXPECT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &sid));
  return sid;
}

std::vector<BYTE> Info(HANDLE token, TOKEN_INFORMATION_CLASS cls) {
  DWORD need = 0;
  EXPECT_FALSE(GetTokenInformation(token, cls, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buf(need);
  EXPECT_TRUE(GetTokenInformation(token, cls, buf.data(), need, &need));
  return buf;
}

TEST_F(Tokens, AdministratorsEnabledOrDenyOnly) {
  struct Case {
    const char* groups;
    BOOL member;
    DWORD elevated;
    DWORD attributes;
  } cases[] = {
      {"Administrators:enabled;Users:enabled", TRUE, 1, SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT},
      {"Administrators:deny-only,mandatory;Users:enabled", FALSE, 0, SE_GROUP_USE_FOR_DENY_ONLY | SE_GROUP_MANDATORY},
      {"Users:enabled", FALSE, 0, 0},
  };
  PSID admins = AdminsSid();
  for (const auto& c : cases) {
    plat::SetMachineSetting("user.groups", c.groups);
    HANDLE process = nullptr, imp = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process));
    // Membership is asked of an impersonation token; a primary one is refused, as on Windows.
    BOOL member = 2;
    EXPECT_FALSE(CheckTokenMembership(process, admins, &member));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_IMPERSONATION_TOKEN));
    ASSERT_TRUE(DuplicateTokenEx(process, TOKEN_QUERY, nullptr, SecurityIdentification, TokenImpersonation, &imp));
    ASSERT_TRUE(CheckTokenMembership(imp, admins, &member));
    EXPECT_EQ(member, c.member) << c.groups;
    ASSERT_TRUE(CheckTokenMembership(nullptr, admins, &member));
    EXPECT_EQ(member, c.member) << c.groups;

    auto groups = Info(process, TokenGroups);
    auto* tg = reinterpret_cast<TOKEN_GROUPS*>(groups.data());
    DWORD found = 0xFFFFFFFF;
    for (DWORD i = 0; i < tg->GroupCount; ++i)
      if (EqualSid(tg->Groups[i].Sid, admins)) found = tg->Groups[i].Attributes;
    if (c.attributes)
      EXPECT_EQ(found, c.attributes) << c.groups;
    else
      EXPECT_EQ(found, 0xFFFFFFFF) << c.groups;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(process, TokenElevation, &elevation, sizeof elevation, &size));
    EXPECT_EQ(elevation.TokenIsElevated, c.elevated) << c.groups;
    CloseHandle(process);
    CloseHandle(imp);
  }
  FreeSid(admins);
}

DWORD PrivilegeState(HANDLE token, DWORD value) {
  auto buf = Info(token, TokenPrivileges);
  auto* tp = reinterpret_cast<TOKEN_PRIVILEGES*>(buf.data());
  for (DWORD i = 0; i < tp->PrivilegeCount; ++i)
    if (tp->Privileges[i].Luid.LowPart == value) return tp->Privileges[i].Attributes;
  return 0xFFFFFFFF;  // not held
}

TEST_F(Tokens, PrivilegesAreEnabledForTheWholeProcess) {
  plat::SetMachineSetting("user.groups", "Users:enabled");
  LUID shutdown{}, tcb{}, bogus{};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &shutdown));
  EXPECT_EQ(shutdown.LowPart, 19u);
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, u"setcbprivilege", &tcb));  // names ignore case
  EXPECT_FALSE(LookupPrivilegeValueW(nullptr, u"SeMadeUpPrivilege", &bogus));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  EXPECT_EQ(PrivilegeState(token, 19), 0u);  // held, not enabled
  TOKEN_PRIVILEGES tp{1, {{shutdown, SE_PRIVILEGE_ENABLED}}};
  TOKEN_PRIVILEGES previous{};
  DWORD size = 0;
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, sizeof previous, &previous, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(previous.PrivilegeCount, 1u);
  EXPECT_EQ(previous.Privileges[0].Attributes, 0u);
  // Another handle of the process's token sees it.
  HANDLE again = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &again));
  EXPECT_EQ(PrivilegeState(again, 19), static_cast<DWORD>(SE_PRIVILEGE_ENABLED));
  // A user does not hold the TCB privilege: the call succeeds but says not all were assigned.
  TOKEN_PRIVILEGES tcbOn{1, {{tcb, SE_PRIVILEGE_ENABLED}}};
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &tcbOn, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
  EXPECT_EQ(PrivilegeState(token, 7), 0xFFFFFFFFu);
  ASSERT_TRUE(AdjustTokenPrivileges(token, TRUE, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(PrivilegeState(again, 19), 0u);
  CloseHandle(token);
  CloseHandle(again);
}

TEST_F(Tokens, MalformedGroupsSettingIsAnError) {
  plat::SetMachineSetting("user.groups", "Administrators:superuser");
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(Tokens, UserAndSystemAccounts) {
  plat::SetMachineSetting("user.name", "Alice");
  WCHAR name[64];
  DWORD size = 64;
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(std::u16string(name), u"Alice");
  EXPECT_EQ(size, 6u);
  size = 3;
  EXPECT_FALSE(GetUserNameW(name, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 6u);
  // The user cannot ask for the console user's token; the system account can.
  HANDLE user = nullptr;
  EXPECT_FALSE(WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &user));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
  plat::SetRunsAsSystem(true);
  DWORD session = 99;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  EXPECT_EQ(session, 0u);
  size = 64;
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(std::u16string(name), u"SYSTEM");
  ASSERT_TRUE(WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &user));
  auto info = Info(user, TokenSessionId);
  EXPECT_EQ(*reinterpret_cast<DWORD*>(info.data()), 1u);
  // Impersonating the user: the thread has a token and the user's name.
  HANDLE threadToken = nullptr;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &threadToken));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN)) << "before impersonating";
  ASSERT_TRUE(ImpersonateLoggedOnUser(user));
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &threadToken));
  size = 64;
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(std::u16string(name), u"Alice");
  ASSERT_TRUE(RevertToSelf());
  size = 64;
  GetUserNameW(name, &size);
  EXPECT_EQ(std::u16string(name), u"SYSTEM");
  // Nobody logged on: no token.
  plat::SetMachineSetting("user.loggedon", "0");
  HANDLE none = nullptr;
  EXPECT_FALSE(WTSQueryUserToken(1, &none));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 0xFFFFFFFFu);
  CloseHandle(user);
  CloseHandle(threadToken);
}

TEST_F(Tokens, ComputerNameIsUpperCaseAndSizeChecked) {
  plat::SetMachineSetting("computer.name", "printhost");
  WCHAR name[16];
  DWORD size = 16;
  ASSERT_TRUE(GetComputerNameW(name, &size));
  EXPECT_EQ(std::u16string(name), u"PRINTHOST");
  EXPECT_EQ(size, 9u);
  size = 4;
  EXPECT_FALSE(GetComputerNameW(name, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(size, 10u);
}

TEST(Sids, CompareAndCopy) {
  PSID a = AdminsSid(), b = AdminsSid(), users = nullptr;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &users));
  EXPECT_TRUE(EqualSid(a, b));
  EXPECT_FALSE(EqualSid(a, users));
  EXPECT_EQ(GetLengthSid(a), 16u);
  BYTE copy[SECURITY_MAX_SID_SIZE];
  EXPECT_FALSE(CopySid(8, copy, a));
  ASSERT_TRUE(CopySid(sizeof copy, copy, a));
  EXPECT_TRUE(EqualSid(copy, a));
  PSID tooMany = nullptr;
  EXPECT_FALSE(AllocateAndInitializeSid(&nt, 9, 0, 0, 0, 0, 0, 0, 0, 0, &tooMany));
  for (PSID s : {a, b, users}) FreeSid(s);
}

TEST(GroupSetting, ParsesNamesSidsAndAttributes) {
  auto groups = plat::kernel::ParseGroups("Administrators:enabled,owner; Print Operators=S-1-5-32-550:mandatory;Users");
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 3u);
  EXPECT_EQ(plat::kernel::SidToText((*groups)[0].sid), "S-1-5-32-544");
  EXPECT_EQ((*groups)[0].attributes, static_cast<DWORD>(SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_OWNER));
  EXPECT_EQ((*groups)[1].name, "Print Operators");
  EXPECT_EQ(plat::kernel::SidToText((*groups)[1].sid), "S-1-5-32-550");
  EXPECT_EQ((*groups)[2].attributes, 0u);
  // deny-only wins over enabled
  auto deny = plat::kernel::ParseGroups("Administrators:enabled,deny-only");
  ASSERT_TRUE(deny);
  EXPECT_EQ((*deny)[0].attributes, static_cast<DWORD>(SE_GROUP_USE_FOR_DENY_ONLY));
  for (const char* bad : {":enabled", "Admins:root", "X=S-1-5-abc:enabled", "X=S-2-5:enabled",
                          "X=S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"})
    EXPECT_FALSE(plat::kernel::ParseGroups(bad)) << bad;
}

TEST(CommandLines, SplitTheWindowsWay) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> args;
  } cases[] = {
      {u"prog.exe a b", {u"prog.exe", u"a", u"b"}},
      {u"\"C:\\Program Files\\x.exe\" \"two words\" last", {u"C:\\Program Files\\x.exe", u"two words", u"last"}},
      {u"C:\\dir\\p.exe a\\\\\\\"b \"c\\\\\" d", {u"C:\\dir\\p.exe", u"a\\\"b", u"c\\", u"d"}},
      {u"p a\\\\b \"x\"\"y\"", {u"p", u"a\\\\b", u"x\"y"}},
      {u"p   \t spaced\t  ", {u"p", u"spaced"}},
      {u"p \"\"", {u"p", u""}},
      {u"p \"unterminated arg", {u"p", u"unterminated arg"}},
      {u"\"C:\\a\\\" b", {u"C:\\a\\", u"b"}},  // the program takes its backslashes literally
  };
  for (const auto& c : cases) EXPECT_EQ(plat::kernel::SplitCommandLine(c.line), c.args);
}

}  // namespace

namespace {

TEST(Sids, TextFormsRoundTrip) {
  PSID admins = AdminsSid();
  LPWSTR text = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(admins, &text));
  EXPECT_EQ(std::u16string(text), u"S-1-5-32-544");
  PSID back = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(text, &back));
  EXPECT_TRUE(EqualSid(back, admins));
  LocalFree(text);
  LocalFree(back);
  for (const char16_t* bad : {u"", u"S-1", u"S-1-5-x", u"X-1-5-32", u"S-1-281474976710656"}) {
    PSID sid = nullptr;
    EXPECT_FALSE(ConvertStringSidToSidW(bad, &sid)) << plat::ToUtf8(bad);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
  }
  FreeSid(admins);
}

TEST(Sids, WellKnownOnesMatchTheirTexts) {
  struct Case {
    WELL_KNOWN_SID_TYPE type;
    const char16_t* text;
  } cases[] = {
      {WinBuiltinAdministratorsSid, u"S-1-5-32-544"}, {WinBuiltinUsersSid, u"S-1-5-32-545"},
      {WinLocalSystemSid, u"S-1-5-18"},               {WinWorldSid, u"S-1-1-0"},
      {WinAuthenticatedUserSid, u"S-1-5-11"},
  };
  for (const auto& c : cases) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = 4;
    EXPECT_FALSE(CreateWellKnownSid(c.type, nullptr, sid, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(CreateWellKnownSid(c.type, nullptr, sid, &size));
    EXPECT_EQ(size, GetLengthSid(sid));
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(sid, &text));
    EXPECT_EQ(std::u16string(text), c.text);
    LocalFree(text);
  }
}

TEST(CommandLines, ArgvIsOneBlock) {
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(u"p.exe \"a b\" c", &n);
  ASSERT_TRUE(argv);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(std::u16string(argv[1]), u"a b");
  EXPECT_EQ(argv[3], nullptr);
  LocalFree(argv);
  argv = CommandLineToArgvW(u"", &n);
  ASSERT_TRUE(argv);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(std::u16string(argv[0]), plat::ProcessImagePath());
  LocalFree(argv);
}

}  // namespace

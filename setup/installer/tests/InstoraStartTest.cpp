// The installer's start-up decisions: the command line's modes and language key, where the
// uninstall mode may run, and the raising of a running wizard.
#include "setup/installer/InstoraStart.h"

#include <gtest/gtest.h>

#include <string>

#include "plat/testing.h"
#include "plat/text.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

TEST(InstoraCommandLine, ModesAndLanguageKey) {
  const std::u16string key199(199, u'k');
  struct Case {
    std::u16string line;
    BOOL uninstall;
    BOOL wait;
    std::u16string key;
  } cases[] = {
      {u"Instora.exe", FALSE, FALSE, u""},
      {u"Instora.exe -uninstall", TRUE, FALSE, u""},
      {u"Instora.exe -UNINSTALL", TRUE, FALSE, u""},
      {u"Instora.exe -Install", FALSE, TRUE, u""},
      {u"\"C:\\setup\\Instora.exe\" -install -Languange German", FALSE, TRUE, u"German"},
      {u"Instora.exe -INSTALL -LANGUANGE German ", FALSE, TRUE, u"German"},
      // The key follows only the misspelt switch, and only as the third argument.
      {u"Instora.exe -install German", FALSE, TRUE, u""},
      {u"Instora.exe -install -Language German", FALSE, TRUE, u""},
      {u"Instora.exe -install -Languange", FALSE, TRUE, u""},
      {u"Instora.exe -install -Languange Arabic -uninstall more", FALSE, TRUE, u"Arabic"},
      {u"Instora.exe -install -Languange \"Simplified_Chinese\"", FALSE, TRUE, u"Simplified_Chinese"},
      {u"Instora.exe -install -Languange " + key199, FALSE, TRUE, key199},
      // A key too long for its buffer is cut to what it holds.
      {u"Instora.exe -install -Languange " + key199 + u"xyz", FALSE, TRUE, key199},
      // Only the first argument switches: anything else installs without waiting.
      {u"Instora.exe /install", FALSE, FALSE, u""},
      {u"Instora.exe -languange German -install", FALSE, FALSE, u""},
      {u"Instora.exe -uninstallx", FALSE, FALSE, u""},
      // Letters other than ASCII ones are compared exactly.
      {u"Instora.exe -\u0130nstall", FALSE, FALSE, u""},
      {u"", FALSE, FALSE, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.line));
    InstoraStart start;
    ASSERT_TRUE(ParseInstoraCommandLine(c.line.c_str(), &start));
    EXPECT_EQ(start.uninstall, c.uninstall);
    EXPECT_EQ(start.waitFirst, c.wait);
    EXPECT_EQ(std::u16string(start.languageKey), c.key);
  }
}

TEST(InstoraCommandLine, UninstallRunsOnlyThreeFoldersBelowTheSystemDirectory) {
  struct Case {
    const char16_t* module;
    BOOL allowed;
  } cases[] = {
      {u"C:\\Windows\\System32\\Varnex\\vx7200\\Uninstall\\Instora.exe", TRUE},
      {u"c:\\windows\\SYSTEM32\\a\\b\\c\\Instora.exe", TRUE},
      {u"C:\\Windows\\System32\\a\\b\\Instora.exe", FALSE},
      {u"C:\\Windows\\System32\\a\\b\\c\\d\\Instora.exe", FALSE},
      {u"C:\\Users\\me\\Downloads\\Instora.exe", FALSE},
      {u"C:\\Windows\\SysWOW64\\a\\b\\c\\Instora.exe", FALSE},
      {u"Instora.exe", FALSE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsUninstallLocation(c.module, u"C:\\Windows\\System32"), c.allowed) << plat::ToUtf8(c.module);
  // A path without backslashes leaves nothing, which matches only an empty system directory.
  EXPECT_TRUE(IsUninstallLocation(u"Instora.exe", u""));
}

class RunningInstaller : public plat::MachineTest {};

TEST_F(RunningInstaller, AMinimisedWizardIsRestoredAndItsPopupBroughtForward) {
  EXPECT_FALSE(RaiseRunningInstaller());  // nothing to raise

  WNDCLASSW frameClass{};
  ASSERT_TRUE(GetClassInfoW(nullptr, u"#32770", &frameClass));
  frameClass.lpszClassName = kInstoraWindowClass;
  RegisterClassW(&frameClass);
  HWND wizard = CreateWindowExW(0, kInstoraWindowClass, u"Varnex", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(wizard, nullptr);
  HWND box = CreateWindowExW(0, u"#32770", u"Question", WS_POPUP | WS_VISIBLE, 0, 0, 100, 50, wizard, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(box, nullptr);
  SetActiveWindow(box);
  HWND other = CreateWindowExW(0, u"#32770", u"Other", WS_POPUP | WS_VISIBLE, 0, 0, 100, 50, nullptr, nullptr,
                               nullptr, nullptr);
  SetForegroundWindow(other);
  ShowWindow(wizard, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(wizard));

  EXPECT_TRUE(RaiseRunningInstaller());
  EXPECT_FALSE(IsIconic(wizard));
  EXPECT_EQ(GetForegroundWindow(), box);
  DestroyWindow(other);
  DestroyWindow(wizard);
}

}  // namespace

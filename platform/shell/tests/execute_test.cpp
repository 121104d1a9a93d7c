#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "plat/ui_test.h"
#include "win/kernel.h"
#include "win/shell.h"

namespace {

namespace fs = std::filesystem;

class Execute : public plat::MachineTest {
 protected:
  void SetUp() override {
    plat::ui::ClearShellExecutes();
    plat::ui::ClearHtmlHelpCalls();
    auto dir = plat::HostPath(u"C:\\Program Files\\Vx");
    fs::create_directories(*dir);
    fs::copy_file(fs::path(VX_SHELL_TEST_DIR) / "shellchild.exe", *dir / "shellchild.exe",
                  fs::copy_options::overwrite_existing);
    std::ofstream(*dir / "readme.txt") << "read me";
    std::ofstream(*dir / "data.xyz") << "?";
    std::ofstream(*dir / "guide.chm") << "help";
  }
  static DWORD Finish(HANDLE process) {
    EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    CloseHandle(process);
    return code;
  }
};

TEST_F(Execute, AProgramOfTheMachineStartsWithItsParametersAndShowState) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = u"open";
  info.lpFile = u"shellchild.exe";
  info.lpParameters = u"Office";
  info.lpDirectory = u"C:\\Program Files\\Vx";
  info.nShow = SW_SHOWMAXIMIZED;
  ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
  EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
  ASSERT_NE(info.hProcess, nullptr);
  DWORD pid = GetProcessId(info.hProcess);
  EXPECT_EQ(Finish(info.hProcess), static_cast<DWORD>(SW_SHOWMAXIMIZED * 1000 + 6));
  auto records = plat::ui::ShellExecutes();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].started);
  EXPECT_EQ(records[0].caller, GetCurrentProcessId());
  EXPECT_EQ(records[0].processId, pid);
  EXPECT_EQ(records[0].target, u"C:\\Program Files\\Vx\\shellchild.exe");
  EXPECT_EQ(records[0].parameters, u"Office");

  // The plain call: no handle comes back, the program runs all the same.
  HINSTANCE r = ShellExecuteW(nullptr, nullptr, u"C:\\Program Files\\Vx\\shellchild.exe", u"x", nullptr, SW_HIDE);
  EXPECT_GT(reinterpret_cast<INT_PTR>(r), 32);
  records = plat::ui::ShellExecutes();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[1].started);
  // The program of the machine's own process list, waited for by its id.
  HANDLE started = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, records[1].processId);
  ASSERT_NE(started, nullptr) << GetLastError();
  EXPECT_EQ(Finish(started), 1u);  // SW_HIDE (0) and one character
}

TEST_F(Execute, WebPagesHelpFilesAndDocumentsAreRecordedOrRefused) {
  struct Case {
    const char16_t* verb;
    const char16_t* file;
    INT_PTR answer;  // 42 for any success
    DWORD error;
  } cases[] = {
      {u"open", u"https://www.example.com/support", 42, 0},
      {nullptr, u"mailto:help@example.com", 42, 0},
      {u"edit", u"https://www.example.com/", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {u"open", u"C:\\Program Files\\Vx\\readme.txt", 42, 0},
      {u"print", u"C:\\Program Files\\Vx\\readme.txt", 42, 0},
      {u"open", u"C:\\Program Files\\Vx\\guide.chm", 42, 0},
      {u"open", u"C:\\Program Files\\Vx", 42, 0},
      {u"open", u"C:\\Program Files\\Vx\\missing.txt", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {u"open", u"C:\\Nowhere\\missing.txt", SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
      {u"open", u"C:\\Program Files\\Vx\\data.xyz", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {u"print", u"C:\\Program Files\\Vx\\shellchild.exe", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {u"open", u"C:\\Program Files\\Vx\\missing.exe", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {u"open", u"", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    plat::ui::ClearShellExecutes();
    SetLastError(0);
    auto answer = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, c.verb, c.file, nullptr, nullptr, SW_SHOWNORMAL));
    std::string what(plat::ToUtf8(c.file));
    if (c.answer == 42) {
      EXPECT_GT(answer, 32) << what;
    } else {
      EXPECT_EQ(answer, c.answer) << what;
      EXPECT_EQ(GetLastError(), c.error) << what;
    }
    auto records = plat::ui::ShellExecutes();
    ASSERT_EQ(records.size(), 1u) << what;
    EXPECT_FALSE(records[0].started) << what;
    EXPECT_EQ(records[0].result, answer) << what;
    EXPECT_EQ(records[0].file, c.file) << what;
  }
  SHELLEXECUTEINFOW wrong{};
  wrong.cbSize = sizeof wrong - 8;
  EXPECT_FALSE(ShellExecuteExW(&wrong));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Execute, HtmlHelpIsRecordedAndShowsItsWindow) {
  HWND help = HtmlHelpW(nullptr, u"C:\\Program Files\\Vx\\guide.chm::/basic.htm", HH_HELP_CONTEXT, 500);
  ASSERT_NE(help, nullptr);
  WCHAR title[64];
  GetWindowTextW(help, title, 64);
  EXPECT_EQ(std::u16string(title), u"guide.chm");
  EXPECT_EQ(HtmlHelpW(nullptr, u"C:\\Program Files\\Vx\\guide.chm", HH_DISPLAY_TOPIC, 0), help);  // one per thread
  EXPECT_EQ(HtmlHelpW(nullptr, u"C:\\Program Files\\Vx\\none.chm", HH_HELP_CONTEXT, 7), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(HtmlHelpW(nullptr, nullptr, HH_CLOSE_ALL, 0), nullptr);
  EXPECT_FALSE(IsWindow(help));
  auto calls = plat::ui::HtmlHelpCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].command, static_cast<UINT>(HH_HELP_CONTEXT));
  EXPECT_EQ(calls[0].data, 500u);
  EXPECT_TRUE(calls[0].found);
  EXPECT_FALSE(calls[2].found);
  EXPECT_EQ(calls[2].file, u"C:\\Program Files\\Vx\\none.chm");
}

// Programs look some of these up by name, as the status monitor does for the message filter.
TEST_F(Execute, TheFunctionsAreFoundInTheirLibraries) {
  struct Case {
    const char16_t* library;
    const char* function;
  } cases[] = {{u"user32.dll", "ChangeWindowMessageFilter"}, {u"shell32.dll", "Shell_NotifyIconW"},
               {u"shell32.dll", "SHAppBarMessage"},         {u"shell32.dll", "ShellExecuteExW"},
               {u"hhctrl.ocx", "HtmlHelpW"},                {u"compstui.dll", "CommonPropertySheetUIW"},
               {u"comctl32.dll", "PropertySheetW"},         {u"comctl32.dll", "CreatePropertySheetPageW"}};
  for (const auto& c : cases) {
    HMODULE m = LoadLibraryW(c.library);
    ASSERT_NE(m, nullptr) << c.function;
    EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(m, c.function)), nullptr) << c.function;
    FreeLibrary(m);
  }
}

}  // namespace

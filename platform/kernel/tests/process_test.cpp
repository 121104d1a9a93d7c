#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "process_test_util.h"
#include "win/kernel.h"

namespace {

using vxtest::ExitCodeOf;
using vxtest::Hex;
using vxtest::StartChild;

class Processes : public plat::MachineTest {
 protected:
  void SetUp() override {
    plat::SetClockSpeed(100);
    child_ = vxtest::InstallChild();
  }
  std::u16string child_;
};

TEST_F(Processes, ExitCodesComeBackWhole) {
  struct Case {
    std::u16string args;
    DWORD code;
  } cases[] = {
      {u"exit 0", 0}, {u"exit 7", 7}, {u"exit-process", 0xC0DE}, {u"crash", 0xC0000409u},
  };
  for (const auto& c : cases) {
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(StartChild(child_ + u" " + c.args, &pi)) << GetLastError();
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 600000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(pi.hProcess), c.code) << plat::ToUtf8(c.args);
    EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_OBJECT_0);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
}

TEST_F(Processes, AnInheritedPipeIsReadUnderTheSameHandleValue) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE toChildR, toChildW, fromChildR, fromChildW;
  ASSERT_TRUE(CreatePipe(&toChildR, &toChildW, &sa, 0));
  ASSERT_TRUE(CreatePipe(&fromChildR, &fromChildW, &sa, 0));
  // Our own ends stay here.
  SetHandleInformation(toChildW, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(fromChildR, HANDLE_FLAG_INHERIT, 0);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(StartChild(child_ + u" echo in=" + Hex(toChildR) + u" out=" + Hex(fromChildW), &pi, TRUE));
  CloseHandle(toChildR);
  CloseHandle(fromChildW);
  DWORD n;
  ASSERT_TRUE(WriteFile(toChildW, "print me", 8, &n, nullptr));
  CloseHandle(toChildW);  // the child's read ends with ERROR_BROKEN_PIPE
  EXPECT_EQ(vxtest::ReadToEnd(fromChildR), "echo:print me");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 600000), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(pi.hProcess), 0u);
  CloseHandle(fromChildR);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
}

TEST_F(Processes, WithoutInheritanceTheChildHasNoHandles) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r, w;
  ASSERT_TRUE(CreatePipe(&r, &w, &sa, 0));
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(StartChild(child_ + u" echo in=" + Hex(r) + u" out=" + Hex(w), &pi, FALSE));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 600000), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(pi.hProcess), 2u);  // its read failed on an unknown handle
  for (HANDLE h : {r, w, pi.hProcess, pi.hThread}) CloseHandle(h);
}

TEST_F(Processes, TheChildGetsItsCommandLineDirectoryAndEnvironment) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r, w;
  ASSERT_TRUE(CreatePipe(&r, &w, &sa, 0));
  SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  std::u16string env = std::u16string(u"VX_TEST_VAR=hello there") + u'\0' + u"SystemRoot=C:\\Windows" + u'\0' + u'\0';
  // Found by its bare name on the PATH-less search: the current directory is C:\Tools.
  std::u16string cmd = u"vxtestchild report out=" + Hex(w) + u" \"two words\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Tools"));
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                             env.data(), u"C:\\Windows", &si, &pi))
      << GetLastError();
  CloseHandle(w);
  std::string report = vxtest::ReadToEnd(r);
  EXPECT_EQ(report, plat::ToUtf8(cmd) + "\nC:\\Windows\nhello there\n4\nC:\\Tools\\vxtestchild.exe\n");
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 600000), WAIT_OBJECT_0);
  for (HANDLE h : {r, pi.hProcess, pi.hThread}) CloseHandle(h);
}

TEST_F(Processes, AWinMainProgramGetsItsArgumentsAndShowState) {
  std::u16string program = vxtest::InstallProgram("vxtestwinmain.exe");
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  struct Case {
    DWORD flags;
    WORD show;
    const char* expected;
  } cases[] = {
      {0, 0, "10"},                     // SW_SHOWDEFAULT when the parent says nothing
      {STARTF_USESHOWWINDOW, 0, "0"},   // SW_HIDE as the parent asked
  };
  for (const auto& c : cases) {
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, &sa, 0));
    SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
    std::u16string cmd = u"\"" + program + u"\"   out=" + Hex(w) + u" a \"b c\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = c.flags;
    si.wShowWindow = c.show;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(w);
    std::string text = vxtest::ReadToEnd(r);
    // The arguments after the program, with the blanks before them dropped.
    EXPECT_EQ(text, "out=" + plat::ToUtf8(Hex(w)) + " a \"b c\"\n" + c.expected + "\nnone\n");
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 600000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(pi.hProcess), 21u);
    for (HANDLE h : {r, pi.hProcess, pi.hThread}) CloseHandle(h);
  }
}

TEST_F(Processes, StartFailuresHaveWindowsErrors) {
  std::filesystem::create_directories(plat::DriveRoot('C') / "Tools" / "dir.exe");
  {
    std::ofstream(plat::DriveRoot('C') / "Tools" / "text.exe") << "not a program";
  }
  struct Case {
    const char16_t* app;
    std::u16string cmd;
    const char16_t* cwd;
    DWORD error;
  } cases[] = {
      {nullptr, u"C:\\Tools\\missing.exe", nullptr, ERROR_FILE_NOT_FOUND},
      {u"C:\\Tools\\text.exe", u"text", nullptr, ERROR_BAD_EXE_FORMAT},
      {u"C:\\Tools\\dir.exe", u"dir", nullptr, ERROR_ACCESS_DENIED},
      {nullptr, child_ + u" exit 0", u"C:\\NoSuchFolder", ERROR_DIRECTORY},
      {nullptr, child_ + u" " + std::u16string(40000, u'a'), nullptr, ERROR_FILENAME_EXCED_RANGE},
  };
  for (auto& c : cases) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    SetLastError(0);
    EXPECT_FALSE(CreateProcessW(c.app, c.cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, c.cwd, &si, &pi));
    EXPECT_EQ(GetLastError(), c.error) << plat::ToUtf8(c.cmd);
  }
}

TEST_F(Processes, EveryProcessOfTheMachineSeesOneClock) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r, w;
  ASSERT_TRUE(CreatePipe(&r, &w, &sa, 0));
  SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  ULONGLONG before = GetTickCount64();
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(StartChild(child_ + u" ticks out=" + Hex(w), &pi, TRUE));
  CloseHandle(w);
  std::string text = vxtest::ReadToEnd(r);
  ULONGLONG after = GetTickCount64();
  ULONGLONG theirs = std::stoull(text);
  EXPECT_GE(theirs, before);
  EXPECT_LE(theirs, after);
  WaitForSingleObject(pi.hProcess, 600000);
  for (HANDLE h : {r, pi.hProcess, pi.hThread}) CloseHandle(h);
}

TEST_F(Processes, AnEventSetByAnotherProcess) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"VxFromChild");
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(StartChild(child_ + u" set-event VxFromChild", &pi));
  EXPECT_EQ(WaitForSingleObject(e, 600000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 600000), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(pi.hProcess), 0u);
  for (HANDLE h : {e, pi.hProcess, pi.hThread}) CloseHandle(h);
}

TEST_F(Processes, AnInheritedUnnamedEventIsTheSameObject) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE e = CreateEventW(&sa, TRUE, FALSE, nullptr);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(StartChild(child_ + u" set-handle event=" + Hex(e), &pi, TRUE));
  EXPECT_EQ(WaitForSingleObject(e, 600000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 600000), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(pi.hProcess), 0u);
  for (HANDLE h : {e, pi.hProcess, pi.hThread}) CloseHandle(h);
}

TEST_F(Processes, AMutexOfAProcessThatDiesIsAbandoned) {
  for (const char16_t* how : {u"kill", u"exit"}) {
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, u"VxReady");
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(StartChild(child_ + u" hold-mutex VxHeld VxReady " + how, &pi));
    ASSERT_EQ(WaitForSingleObject(ready, 600000), WAIT_OBJECT_0);
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, u"VxHeld");
    ASSERT_TRUE(m);
    if (std::u16string(how) == u"kill") {
      EXPECT_EQ(WaitForSingleObject(m, 1000), static_cast<DWORD>(WAIT_TIMEOUT));  // owned by the child
      EXPECT_TRUE(TerminateProcess(pi.hProcess, 9));
    }
    HANDLE both[2] = {pi.hProcess, m};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 600000), WAIT_ABANDONED_0 + 1);
    EXPECT_EQ(ExitCodeOf(pi.hProcess), std::u16string(how) == u"kill" ? 9u : 0u);
    EXPECT_TRUE(ReleaseMutex(m));
    for (HANDLE h : {ready, m, pi.hProcess, pi.hThread}) CloseHandle(h);
  }
}

TEST_F(Processes, ANamedMappingWrittenByAnotherProcess) {
  HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"Local\\VxShm");
  ASSERT_TRUE(m);
  auto* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
  ASSERT_TRUE(view);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(StartChild(child_ + u" write-mapping VxShm from-the-child", &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 600000), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(pi.hProcess), 0u);
  EXPECT_STREQ(view, "from-the-child");
  UnmapViewOfFile(view);
  for (HANDLE h : {m, pi.hProcess, pi.hThread}) CloseHandle(h);
}

TEST_F(Processes, EnumerationListsRunningProcessesOnly) {
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(StartChild(child_ + u" sleep", &pi, FALSE, CREATE_SUSPENDED));
  DWORD ids[512], bytes = 0;
  ASSERT_TRUE(EnumProcesses(ids, sizeof ids, &bytes));
  std::vector<DWORD> list(ids, ids + bytes / sizeof(DWORD));
  EXPECT_NE(std::find(list.begin(), list.end(), pi.dwProcessId), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), GetCurrentProcessId()), list.end());

  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snap, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  bool found = false;
  for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
    if (pe.th32ProcessID == pi.dwProcessId) {
      found = true;
      EXPECT_EQ(std::u16string(pe.szExeFile), u"vxtestchild.exe");
      EXPECT_EQ(pe.th32ParentProcessID, GetCurrentProcessId());
    }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(found);
  CloseHandle(snap);

  HANDLE opened = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pi.dwProcessId);
  ASSERT_TRUE(opened);
  WCHAR name[MAX_PATH];
  HMODULE module;
  DWORD needed;
  ASSERT_TRUE(EnumProcessModules(opened, &module, sizeof module, &needed));
  EXPECT_EQ(GetModuleBaseNameW(opened, module, name, MAX_PATH), 15u);
  EXPECT_EQ(std::u16string(name), u"vxtestchild.exe");
  GetModuleFileNameExW(opened, nullptr, name, MAX_PATH);
  EXPECT_EQ(std::u16string(name), child_);
  WCHAR small[5];
  EXPECT_EQ(GetModuleBaseNameW(opened, module, small, 5), 4u);  // cut to fit, terminated
  EXPECT_EQ(std::u16string(small), u"vxte");

  // A suspended child runs once resumed; terminated, it leaves the list.
  EXPECT_EQ(ExitCodeOf(opened), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(ResumeThread(pi.hThread), 1u);
  EXPECT_TRUE(TerminateProcess(pi.hProcess, 3));
  EXPECT_EQ(WaitForSingleObject(opened, 600000), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(opened), 3u);
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 4));
  ASSERT_TRUE(EnumProcesses(ids, sizeof ids, &bytes));
  list.assign(ids, ids + bytes / sizeof(DWORD));
  EXPECT_EQ(std::find(list.begin(), list.end(), pi.dwProcessId), list.end());
  EXPECT_FALSE(OpenProcess(SYNCHRONIZE, FALSE, pi.dwProcessId));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  for (HANDLE h : {opened, pi.hProcess, pi.hThread}) CloseHandle(h);
}

}  // namespace

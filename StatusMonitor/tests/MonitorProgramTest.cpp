// vx7200sm.exe itself, started as the language monitor starts it, with the pop-up vx7200sd.exe,
// the Flash stand-in and the manual-duplex stand-in beside it on the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "StatusMonitor/tests/Records.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "plat/text.h"
#include "plat/ui_test.h"
#include "shared/status/DataFile.h"
#include "shared/status/Messages.h"
#include "win/com.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

namespace fs = std::filesystem;
namespace ui = plat::ui;
using namespace smtest;

constexpr const char16_t* kPrinter = u"Varnex V7200";
constexpr const char16_t* kPopupTitle = u"Varnex V7200 - Printer Status";
constexpr DWORD kWait = 30000;

// Waits for a condition that another process brings about; false when it never comes.
bool Eventually(const std::function<bool()>& condition);
// The window another process makes, once it is there.
HWND WindowOf(const char16_t* className, const char16_t* title) {
  HWND found = nullptr;
  Eventually([&] { return (found = FindWindowW(className, title)) != nullptr; });
  return found;
}

bool Eventually(const std::function<bool()>& condition) {
  ULONGLONG deadline = GetTickCount64() + kWait;
  while (!condition()) {
    if (GetTickCount64() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class MonitorProgram : public plat::MachineTest {
 protected:
  struct Started {
    HANDLE statusWrite = nullptr;
    PROCESS_INFORMATION pi{};
  };

  void SetUp() override {
    fs::path system = plat::DriveRoot() / "Windows" / "System32";
    fs::path package = plat::BuildDir() / "package" / "x64";
    for (const char* file : {"vx7200sm.exe", "vx7200sd.exe", "vx7200smenus.dll", "Flash.ocx", "vx7200sm.swf",
                             "vx7200DuplexDlg.exe"})
      fs::copy_file(package / file, system / file, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(InitDataFilePath(TRUE));
  }
  static void RegisterFlash() {
    HMODULE flash = LoadLibraryW(u"C:\\Windows\\System32\\Flash.ocx");
    ASSERT_NE(flash, nullptr);
    auto reg = reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(flash, "DllRegisterServer")));
    ASSERT_EQ(reg ? reg() : E_FAIL, S_OK);
    FreeLibrary(flash);
  }
  static Started Start() {
    Started s;
    HANDLE statusRead = nullptr, requestRead = nullptr, requestWrite = nullptr;
    EXPECT_TRUE(CreatePipe(&statusRead, &s.statusWrite, nullptr, 4096));
    EXPECT_TRUE(CreatePipe(&requestRead, &requestWrite, nullptr, 4096));
    SetHandleInformation(statusRead, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(requestWrite, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    WCHAR line[512];
    StringCchPrintfW(line, 512, u"\"%s\" input=0x%x output=0x%x", u"C:\\Windows\\System32\\vx7200sm.exe",
                     static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(statusRead)),
                     static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(requestWrite)));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    EXPECT_TRUE(CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 16, nullptr, nullptr, &si, &s.pi))
        << GetLastError();
    CloseHandle(statusRead);
    CloseHandle(requestWrite);
    CloseHandle(requestRead);
    return s;
  }
  static DWORD Finish(Started& s) {
    if (s.statusWrite) CloseHandle(s.statusWrite);
    EXPECT_EQ(WaitForSingleObject(s.pi.hProcess, kWait), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(s.pi.hProcess, &code);
    CloseHandle(s.pi.hProcess);
    CloseHandle(s.pi.hThread);
    return code;
  }
  static std::u16string Key(const char16_t* key) {
    WCHAR text[64] = {};
    GetPrivateProfileStringW(kPrinter, key, u"<absent>", text, 64, DataFilePath);
    return text;
  }
  static int PopupsStarted() {
    int n = 0;
    for (const auto& r : ui::ShellExecutes())
      if (r.file == u"C:\\Windows\\System32\\vx7200sd.exe" && r.parameters == kPrinter && r.started) ++n;
    return n;
  }
  static std::vector<ui::TrayIcon> IconsOf(DWORD process) {
    std::vector<ui::TrayIcon> icons;
    for (const auto& icon : ui::TrayIcons())
      if (icon.processId == process) icons.push_back(icon);
    return icons;
  }
};

TEST_F(MonitorProgram, AJobWithAnErrorStartsRefreshesAndClosesThePopupAndEndsAtJobEnd) {
  RegisterFlash();
  WCHAR duplexLine[] = u"\"C:\\Windows\\System32\\vx7200DuplexDlg.exe\" Varnex V7200";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION duplex{};
  ASSERT_TRUE(CreateProcessW(nullptr, duplexLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &duplex));
  // Whatever fails below, the duplex program does not outlive the test.
  struct Reaper {
    PROCESS_INFORMATION& pi;
    ~Reaper() {
      if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 1);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  } reaper{duplex};
  ASSERT_NE(WindowOf(DUPLEX_WINDOW_CLASS, nullptr), nullptr);

  Started s = Start();
  WriteAll(s.statusWrite, PortName(u"USB001") + PrinterName(kPrinter) + JobDoc(7, u"Report") +
                              Device(DEV_JOB_START, 7) + CodeAndToner(40021, 55));
  HWND popup = WindowOf(SHOWDLG_WINDOW_CLASS, kPopupTitle);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(PopupsStarted(), 1);
  EXPECT_EQ(Key(u"Status"), u"2");
  EXPECT_EQ(Key(u"PortName"), u"USB001");
  EXPECT_EQ(Key(u"RunMode"), u"0");
  // The tray icon: the product title as its tip.
  auto icons = IconsOf(s.pi.dwProcessId);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].id, 129u);
  EXPECT_EQ(icons[0].callbackMessage, WM_SM_TRAYNOTIFY);
  EXPECT_EQ(icons[0].tip, u"Varnex V7200 Status Monitor");

  // A new error: the pop-up showing is refreshed (1031; what it then shows is the pop-up's own
  // test, a window's texts do not cross processes), not started again.
  WriteAll(s.statusWrite, CodeAndToner(42001, 54));
  // The keys are written one by one: wait for the last of them.
  EXPECT_TRUE(Eventually([&] { return Key(u"ValueCode") == u"3" && Key(u"TonerRemain") == u"54"; }));
  EXPECT_EQ(Key(u"TonerStatusChange"), u"1");

  // Back to normal: the pop-up the monitor started closes (1030).
  WriteAll(s.statusWrite, CodeAndToner(10002, 54));
  EXPECT_TRUE(Eventually([&] { return !IsWindow(popup); }));
  EXPECT_EQ(PopupsStarted(), 1);

  // Another error starts it again.
  WriteAll(s.statusWrite, CodeAndToner(41004, 54));
  popup = WindowOf(SHOWDLG_WINDOW_CLASS, kPopupTitle);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(PopupsStarted(), 2);
  EXPECT_EQ(Key(u"Status"), u"8");

  // The end of the job: the duplex program is told, the pop-up closed, the keys emptied.
  WriteAll(s.statusWrite, Device(DEV_JOB_END, 0) + JobEnd(7));
  EXPECT_EQ(WaitForSingleObject(duplex.hProcess, kWait), WAIT_OBJECT_0);
  EXPECT_EQ(Finish(s), 0u);
  EXPECT_TRUE(Eventually([&] { return !IsWindow(popup); }));
  for (const char16_t* key : {u"Status", u"ValueCode", u"TonerRemain", u"PortName", u"RunMode", u"ShowDlgAgain"})
    EXPECT_EQ(Key(key), u"") << plat::ToUtf8(key);
  EXPECT_TRUE(IconsOf(s.pi.dwProcessId).empty());
}

TEST_F(MonitorProgram, EndsWhenThePipeClosesOrCarriesARecordNoLanguageMonitorWrites) {
  RegisterFlash();
  struct Case {
    const char* what;
    Bytes tail;
  };
  StatusPipeHeader huge = zlmsMakeStatusHeader(STATUS_CAT_JOB, JOB_DOC_W, 0x7FFFFFFF);
  const Case cases[] = {
      {"pipe closed mid-job", Bytes()},
      {"foreign tag", Record(STATUS_CAT_DEVICE, DEV_CODE, U32(40021), 0x41414141)},
      {"impossible length", Bytes(reinterpret_cast<const char*>(&huge), sizeof huge)},
      {"short value", Record(STATUS_CAT_DEVICE, DEV_CODE, Bytes("\x01\x02", 2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Started s = Start();
    WriteAll(s.statusWrite, PortName(u"USB001") + PrinterName(kPrinter) + Device(DEV_JOB_START, 1) +
                                CodeAndToner(10002, 40) + c.tail);
    EXPECT_EQ(Finish(s), 0u);
    EXPECT_EQ(Key(u"Status"), u"");
    EXPECT_EQ(PopupsStarted(), 0);
  }
}

TEST_F(MonitorProgram, WithoutTheFlashControlItEndsBeforeReadingAnything) {
  Started s = Start();
  WriteAll(s.statusWrite, PrinterName(kPrinter) + Device(DEV_JOB_START, 1) + CodeAndToner(40021, 50));
  EXPECT_EQ(Finish(s), 0u);
  EXPECT_EQ(Key(u"Status"), u"<absent>");
  EXPECT_EQ(PopupsStarted(), 0);
}

}  // namespace

namespace {

TEST_F(MonitorProgram, OnePopupPerPrinter) {
  RegisterFlash();
  WriteDataKey(kPrinter, u"Status", u"16");
  WriteDataKey(kPrinter, u"ValueCode", u"1");
  auto start = [](PROCESS_INFORMATION* pi) {
    WCHAR line[] = u"\"C:\\Windows\\System32\\vx7200sd.exe\" Varnex V7200";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    return CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, pi);
  };
  PROCESS_INFORMATION first{}, second{};
  ASSERT_TRUE(start(&first));
  HWND popup = WindowOf(SHOWDLG_WINDOW_CLASS, kPopupTitle);
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(start(&second));
  // The second finds the printer's mutex and ends; the first stays.
  EXPECT_EQ(WaitForSingleObject(second.hProcess, kWait), WAIT_OBJECT_0);
  EXPECT_TRUE(IsWindow(popup));
  PostMessageW(popup, WM_SD_CLOSE, 1, 0);
  EXPECT_EQ(WaitForSingleObject(first.hProcess, kWait), WAIT_OBJECT_0);
  for (PROCESS_INFORMATION* pi : {&first, &second}) {
    CloseHandle(pi->hProcess);
    CloseHandle(pi->hThread);
  }
}

}  // namespace

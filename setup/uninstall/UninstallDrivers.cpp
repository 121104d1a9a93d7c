// Running programs of the package, services, and the printer drivers with their files and the two
// port monitors.
#include <algorithm>
#include <string>
#include <vector>

#include "setup/uninstall/Uninstall.h"
#include "setup/uninstall/UninstallCommon.h"
#include "setup/engine/SetupUtil.h"
#include "win/kernel.h"
#include "win/services.h"
#include "win/spooler.h"

using namespace uninstall;

namespace {

// One budget in milliseconds for the whole stop: the service and its dependents draw on the same
// deadline.
constexpr DWORD kServiceDeadline = 3000;
// The spooler's own waits have no deadline of their own; these bound them.
constexpr ULONGLONG kSpoolerWaitLimit = 30000;
// A wait hint of 0 would turn the spooler polling into a busy loop; the floor keeps 50 ms between
// queries.
constexpr DWORD kSpoolerPauseFloor = 50;

// Base name of the first module of the process, or empty.
std::u16string ProcessBaseName(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return {};
  HMODULE module = nullptr;
  DWORD needed = 0;
  std::u16string name;
  if (EnumProcessModules(process, &module, sizeof module, &needed)) {
    WCHAR text[1024] = {};
    if (GetModuleBaseNameW(process, module, text, 1024)) name = text;
  }
  CloseHandle(process);
  return name;
}

// The first of at most 256 processes whose program is called name; 0 when none is.
DWORD FindProcessId(LPCWSTR name, bool* listed) {
  DWORD ids[256] = {};
  DWORD bytes = 0;
  *listed = EnumProcesses(ids, sizeof ids, &bytes) != FALSE;
  if (!*listed || !name || !*name) return 0;
  DWORD count = std::min<DWORD>(bytes / sizeof(DWORD), 256);
  for (DWORD i = 0; i < count; ++i) {
    // Id 0 is the idle process, which cannot be opened, and 0 is also this function's answer for
    // not found.
    if (ids[i] == 0) continue;
    std::u16string base = ProcessBaseName(ids[i]);
    if (!base.empty() && lstrcmpiW(base.c_str(), name) == 0) return ids[i];
  }
  return 0;
}

bool QueryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS* status) {
  DWORD needed = 0;
  return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(status), sizeof *status,
                              &needed) != FALSE;
}

bool PastDeadline(ULONGLONG deadline) { return GetTickCount64() > deadline; }

// Waits while the service is not yet stopped; false at a failed query or past the deadline.
bool WaitStopped(SC_HANDLE service, SERVICE_STATUS_PROCESS* status, ULONGLONG deadline) {
  while (status->dwCurrentState != SERVICE_STOPPED) {
    // The caller fills status first, since its hint sets the first sleep. The deadline is tested
    // after a sleep, so the wait can overrun: with 3000 ms left and a steady hint of 2000 it gives
    // up at about 4000.
    Sleep(std::max<DWORD>(status->dwWaitHint, 10));
    if (!QueryStatus(service, status)) return false;
    if (status->dwCurrentState == SERVICE_STOPPED) return true;
    if (PastDeadline(deadline)) return false;
  }
  return true;
}

void DeleteDriver(LPCWSTR name) {
  // The spooler call takes a writable string, hence the copy. DPD_DELETE_UNUSED_FILES removes the
  // driver's files as far as no other installed driver uses them.
  std::u16string driver(name);
  DeletePrinterDriverExW(nullptr, nullptr, driver.data(), DPD_DELETE_UNUSED_FILES, 0);
}

void DeleteMonitorNamed(const std::u16string& name) {
  if (name.empty()) return;
  std::u16string monitor(name);
  // The settings are deleted only after the spooler has given the monitor up; a monitor that stays
  // keeps its ports.
  if (!DeleteMonitorW(nullptr, nullptr, monitor.data())) return;
  // The monitor's own settings (its ports) below its key go with it.
  std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\" + name;
  DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, key.c_str());
}

// The print processor and, once it is unknown to the spooler, its library in the processor folder.
// The name of the library is the configuration's; empty when the processor stays.
std::u16string DeleteProcessorNamed(const std::u16string& name) {
  if (name.empty()) return {};
  std::u16string processor(name);
  if (!DeletePrintProcessorW(nullptr, nullptr, processor.data())) return {};
  WCHAR folder[MAX_PATH] = {};
  DWORD needed = 0;
  std::u16string dll = FileNameOf(ConfigTextByKey(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"Pro", 260));
  if (dll.empty() || !GetPrintProcessorDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed))
    return {};
  // Only the path is returned: the caller deletes the library after stopping the spooler, which
  // may still have it loaded.
  return Cut(std::u16string(folder) + u"\\" + dll, 1024);
}

// Each file of every folder row of the copy group's kind, below the parent of the Windows folder.
void DeleteCopyGroupFiles(const char16_t* kind, DWORD pauseAfterFile, DWORD pauseAfterFolder) {
  WCHAR style[32] = {};
  GetCopyStyleFolder(style, 32);
  std::u16string rowsPath = std::u16string(u"SERTUP_INFO/COPYFILES") + style + kind;
  std::u16string parent = WindowsParent();
  // A folder row's text is the target below the parent, and its value is the key of its files.
  // With parent "C:", text "\Windows\System32" and file "drv\a.dll" the path is
  // "C:\Windows\System32\a.dll".
  for (const auto& folder : ConfigAllRows(rowsPath.c_str(), "ID")) {
    for (const auto& file : ConfigRowsByKey(u"SERTUP_INFO/COPYFILES/sourcefile", folder.value)) {
      std::u16string path = Cut(parent + folder.text + u"\\" + FileNameOf(file.text), 1024);
      DeleteFileW(path.c_str());
      if (pauseAfterFile) Sleep(pauseAfterFile);
    }
    Sleep(pauseAfterFolder);
  }
}

}  // namespace

void TerminateProcessByName(LPCWSTR name) {
  bool listed = false;
  // One call ends one process: further processes of the same name keep running.
  DWORD pid = FindProcessId(name, &listed);
  if (!pid) return;
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (!process) return;
  TerminateProcess(process, 0);
  CloseHandle(process);
}

// 0 means found; 3 covers both a name that is not running and a process list that could not be
// read.
int FindProcessByName(LPCWSTR name) {
  bool listed = false;
  return FindProcessId(name, &listed) ? 0 : 3;
}

BOOL StopServiceAndDependents(LPCWSTR serviceName) {
  const ULONGLONG deadline = GetTickCount64() + kServiceDeadline;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return FALSE;
  SC_HANDLE service = OpenServiceW(manager, serviceName, SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS);
  SERVICE_STATUS_PROCESS status{};
  auto done = [&] {
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return FALSE;
  };
  if (!service || !QueryStatus(service, &status)) return done();
  if (status.dwCurrentState == SERVICE_STOPPED) return done();
  // A stop that is already under way is waited out; once it completes there is nothing left to do
  // and the dependents are not touched.
  while (status.dwCurrentState == SERVICE_STOP_PENDING) {
    Sleep(std::max<DWORD>(status.dwWaitHint, 10));
    if (!QueryStatus(service, &status) || status.dwCurrentState == SERVICE_STOPPED || PastDeadline(deadline))
      return done();
  }

  DWORD needed = 0, count = 0;
  // Success without a buffer means no dependent is active. Otherwise ERROR_MORE_DATA is the
  // expected answer, and needed holds the bytes for the second call.
  if (!EnumDependentServicesW(service, SERVICE_ACTIVE, nullptr, 0, &needed, &count)) {
    if (GetLastError() != ERROR_MORE_DATA) return done();
    std::vector<BYTE> buffer(needed);
    auto* dependents = reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.data());
    if (!EnumDependentServicesW(service, SERVICE_ACTIVE, dependents, needed, &needed, &count)) return done();
    // Dependents go first because Windows refuses to stop a service while others that depend on it
    // run. One that cannot be opened or stopped in time ends the attempt, and those already
    // stopped are not started again.
    for (DWORD i = 0; i < count; ++i) {
      SC_HANDLE dependent = OpenServiceW(manager, dependents[i].lpServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS);
      if (!dependent) return done();
      SERVICE_STATUS plain{};
      bool stopped = ControlService(dependent, SERVICE_CONTROL_STOP, &plain) != FALSE;
      SERVICE_STATUS_PROCESS depStatus{};
      // ControlService fills the older structure, so the two fields that WaitStopped reads are
      // carried over.
      depStatus.dwCurrentState = plain.dwCurrentState;
      depStatus.dwWaitHint = plain.dwWaitHint;
      stopped = stopped && WaitStopped(dependent, &depStatus, deadline);
      CloseServiceHandle(dependent);
      if (!stopped) return done();
    }
  }

  SERVICE_STATUS plain{};
  if (!ControlService(service, SERVICE_CONTROL_STOP, &plain)) return done();
  status.dwCurrentState = plain.dwCurrentState;
  status.dwWaitHint = plain.dwWaitHint;
  WaitStopped(service, &status, deadline);
  return done();
}

BOOL StartServiceAndWait(LPCWSTR serviceName) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return FALSE;
  SC_HANDLE service = OpenServiceW(manager, serviceName, SERVICE_ALL_ACCESS);
  BOOL running = FALSE;
  SERVICE_STATUS_PROCESS status{};
  // A service that already runs counts as started, so the result can be TRUE for it as well.
  if (service && (StartServiceW(service, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING) &&
      QueryStatus(service, &status)) {
    ULONGLONG lastProgress = GetTickCount64();
    DWORD checkPoint = status.dwCheckPoint;
    while (status.dwCurrentState == SERVICE_START_PENDING) {
      // A tenth of the hint, held between 1 and 10 seconds: a hint of 30000 sleeps 3000, while one
      // of 2000 would give 200 and sleeps 1000.
      Sleep(std::clamp<DWORD>(status.dwWaitHint / 10, 1000, 10000));
      if (!QueryStatus(service, &status)) break;
      // A rising check point shows progress and restarts the clock; without one for longer than
      // the hint the wait is given up.
      if (status.dwCheckPoint > checkPoint) {
        checkPoint = status.dwCheckPoint;
        lastProgress = GetTickCount64();
      } else if (GetTickCount64() - lastProgress > status.dwWaitHint) {
        break;
      }
    }
    running = status.dwCurrentState == SERVICE_RUNNING;
  }
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return running;
}

// Runs in three stages: unregister through the running spooler, delete files once it has stopped,
// then start it again. Two variables link the stages: stopped decides whether files are deleted,
// and the last queried status decides on the restart.
void DeleteDriverFiles() {
  ConfigRowList models = ConfigRows(u"/SERTUP_INFO/MODEL/Model_Info", "type");
  std::u16string lm = ConfigText(u"/SERTUP_INFO/PONEMENT/lmmonitor", 260);
  std::u16string tcp = ConfigText(u"/SERTUP_INFO/PONEMENT/tcpmonitor", 260);
  std::u16string processor = ConfigText(u"/SERTUP_INFO/PONEMENT/processor", 260);

  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE);
  if (!manager) return;
  SC_HANDLE spooler = OpenServiceW(manager, u"spooler", SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS);
  SERVICE_STATUS_PROCESS status{};
  if (!spooler || !QueryStatus(spooler, &status)) {
    if (spooler) CloseServiceHandle(spooler);
    CloseServiceHandle(manager);
    return;
  }

  // The spooler's own records go through its calls, which answer only while it runs; the files
  // it may hold open go once it is stopped.
  bool stopped = false;
  std::u16string processorFile;
  if (status.dwCurrentState == SERVICE_RUNNING) {
    for (const auto& model : models) {
      Sleep(300);
      // The fax driver that belongs to a model is looked up under the model's own text; a model
      // without one yields an empty string and is skipped.
      std::u16string fax = ConfigTextByKey(u"/SERTUP_INFO/FaxName/FaxModel", model.text, 260);
      if (!fax.empty()) DeleteDriver(fax.c_str());
      Sleep(300);
      DeleteDriver(model.text);
    }
    DeleteMonitorNamed(tcp);
    DeleteMonitorNamed(lm);
    processorFile = DeleteProcessorNamed(processor);

    SERVICE_STATUS plain{};
    // When the stop is refused the files are left in place, and the function leaves without the
    // restart stage.
    if (!ControlService(spooler, SERVICE_CONTROL_STOP, &plain)) {
      CloseServiceHandle(spooler);
      CloseServiceHandle(manager);
      return;
    }
    const ULONGLONG limit = GetTickCount64() + kSpoolerWaitLimit;
    bool queried = QueryStatus(spooler, &status);
    while (queried) {
      if (status.dwCurrentState == SERVICE_STOPPED) {
        stopped = true;
        break;
      }
      if (PastDeadline(limit)) break;
      Sleep(std::max(status.dwWaitHint, kSpoolerPauseFloor));
      queried = QueryStatus(spooler, &status);
    }
  }

  // stopped is true only when this call itself saw the spooler stop. With a spooler found stopped
  // at the start, the driver records were not deleted, so their files stay as well.
  if (stopped) {
    DeleteCopyGroupFiles(u"/x64", 100, 70);
    DeleteCopyGroupFiles(u"/Common", 0, 50);
    if (!processorFile.empty()) DeleteFileW(processorFile.c_str());
  }

  Sleep(500);
  // Also starts a spooler that was already stopped on entry; one not seen to reach the stopped
  // state within the 30 second limit is not started.
  if (status.dwCurrentState == SERVICE_STOPPED && StartServiceW(spooler, 0, nullptr) && QueryStatus(spooler, &status)) {
    const ULONGLONG limit = GetTickCount64() + kSpoolerWaitLimit;
    while (status.dwCurrentState != SERVICE_RUNNING && !PastDeadline(limit)) {
      Sleep(std::max(status.dwWaitHint, kSpoolerPauseFloor));
      if (!QueryStatus(spooler, &status)) break;
    }
  }
  CloseServiceHandle(spooler);
  CloseServiceHandle(manager);
}

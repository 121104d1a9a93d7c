// A small language monitor for the spooler's tests. Like a real one it answers its first WritePort
// of a job with 0 bytes, then writes a header of its own ("<LM>") through the port monitor below,
// then passes the job through. From inside WritePort and EndDocPort it calls back into the spooler
// (OpenPrinter, GetJob, SetPrinterData, SetJob) while the spooler waits for it. A document named
// "cancel-me" is cancelled by the monitor itself after its first data.
#include <cstring>
#include <string>
#include <vector>

#include "win/base.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace {

struct Port {
  MONITOR lower;
  HANDLE lowerPort = nullptr;
  std::u16string printer;
  DWORD job = 0;
  int calls = 0;
  bool cancel = false;
};

HANDLE OpenOwnPrinter(Port* p) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  return OpenPrinterW(p->printer.data(), &h, &all) ? h : nullptr;
}

BOOL WINAPI LmOpenPortEx(LPWSTR port, LPWSTR printer, PHANDLE handle, MONITOR* lower) {
  if (!lower || !lower->pfnOpenPort) return FALSE;
  auto* p = new Port{*lower};
  p->printer = printer ? printer : u"";
  if (!lower->pfnOpenPort(port, &p->lowerPort)) {
    delete p;
    return FALSE;
  }
  *handle = p;
  return TRUE;
}

BOOL WINAPI LmStartDocPort(HANDLE h, LPWSTR printer, DWORD job, DWORD level, LPBYTE info) {
  auto* p = static_cast<Port*>(h);
  p->job = job;
  p->calls = 0;
  auto* doc = reinterpret_cast<DOC_INFO_1W*>(info);
  p->cancel = doc && doc->pDocName && std::u16string(doc->pDocName) == u"cancel-me";
  return p->lower.pfnStartDocPort(p->lowerPort, printer, job, level, info);
}

BOOL WINAPI LmWritePort(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD written) {
  auto* p = static_cast<Port*>(h);
  *written = 0;
  if (p->calls++ == 0) return TRUE;
  if (p->calls == 2) {
    DWORD n = 0;
    if (!p->lower.pfnWritePort(p->lowerPort, reinterpret_cast<LPBYTE>(const_cast<char*>("<LM>")), 4, &n)) return FALSE;
    // The spooler answers for the job while it waits for this call.
    if (HANDLE printer = OpenOwnPrinter(p)) {
      DWORD need = 0;
      GetJobW(printer, p->job, 1, nullptr, 0, &need);
      std::vector<BYTE> job(need);
      if (need && GetJobW(printer, p->job, 1, job.data(), need, &need)) {
        DWORD status = reinterpret_cast<JOB_INFO_1W*>(job.data())->Status;
        SetPrinterDataW(printer, const_cast<LPWSTR>(u"StatusWhileSent"), REG_DWORD, reinterpret_cast<LPBYTE>(&status), 4);
      }
      ClosePrinter(printer);
    }
    // A test may wait for the job to be on its way.
    if (HANDLE sending = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"VxTestLmSending")) {
      SetEvent(sending);
      CloseHandle(sending);
    }
    return TRUE;
  }
  BOOL ok = p->lower.pfnWritePort(p->lowerPort, buffer, size, written);
  if (ok && p->cancel) {
    if (HANDLE printer = OpenOwnPrinter(p)) {
      SetJobW(printer, p->job, 0, nullptr, JOB_CONTROL_CANCEL);
      ClosePrinter(printer);
    }
  }
  return ok;
}

BOOL WINAPI LmReadPort(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD read) {
  auto* p = static_cast<Port*>(h);
  return p->lower.pfnReadPort ? p->lower.pfnReadPort(p->lowerPort, buffer, size, read) : FALSE;
}

// The end of a job is told from a thread of the monitor's own while EndDocPort waits for it, as a
// monitor does when the printer's reply arrives on its reader thread.
DWORD WINAPI EndOfJobThread(LPVOID param) {
  auto* p = static_cast<Port*>(param);
  HANDLE printer = OpenOwnPrinter(p);
  if (!printer) return 1;
  DWORD thread = GetCurrentThreadId();
  SetPrinterDataW(printer, const_cast<LPWSTR>(u"EndedOnThread"), REG_DWORD, reinterpret_cast<LPBYTE>(&thread), 4);
  BOOL ok = SetJobW(printer, p->job, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
  ClosePrinter(printer);
  return ok ? 0 : 1;
}

BOOL WINAPI LmEndDocPort(HANDLE h) {
  auto* p = static_cast<Port*>(h);
  p->lower.pfnEndDocPort(p->lowerPort);
  if (HANDLE thread = CreateThread(nullptr, 0, EndOfJobThread, p, 0, nullptr)) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  return TRUE;
}

BOOL WINAPI LmClosePort(HANDLE h) {
  auto* p = static_cast<Port*>(h);
  p->lower.pfnClosePort(p->lowerPort);
  delete p;
  return TRUE;
}

MONITOREX g_monitor;

}  // namespace

VX_EXPORT LPMONITOREX WINAPI InitializePrintMonitor(LPWSTR registryRoot) {
  if (!registryRoot || !*registryRoot) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  g_monitor = {};
  g_monitor.dwMonitorSize = sizeof(MONITOR);
  g_monitor.Monitor.pfnOpenPortEx = LmOpenPortEx;
  g_monitor.Monitor.pfnStartDocPort = LmStartDocPort;
  g_monitor.Monitor.pfnWritePort = LmWritePort;
  g_monitor.Monitor.pfnReadPort = LmReadPort;
  g_monitor.Monitor.pfnEndDocPort = LmEndDocPort;
  g_monitor.Monitor.pfnClosePort = LmClosePort;
  return &g_monitor;
}

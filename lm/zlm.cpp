// The lower layer of the language monitor: the port context over the port monitor below, one
// document at a time, and the tables the two exports hand the spooler.
#include <cstring>

#include "lm/zlms.h"

namespace {

ZlmPlatform g_platform;

template <class F>
F Spooler(LPCSTR name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(zlmSpoolerProc(name)));
}

ZlmPortContext* Context(HANDLE hPort) {
  auto* context = static_cast<ZlmPortContext*>(hPort);
  if (context == nullptr || context->Signature != ZLM_SIGNATURE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return context;
}

void PrinterNameA(ZlmPortContext* context, LPCWSTR name) {
  context->printerNameA[0] = 0;
  if (name != nullptr &&
      WideCharToMultiByte(CP_ACP, 0, name, -1, context->printerNameA, sizeof context->printerNameA, nullptr, nullptr) == 0)
    context->printerNameA[sizeof context->printerNameA - 1] = 0;
}

void ClosePrinterOf(ZlmPortContext* context) {
  if (context->printer == nullptr) return;
  if (auto close = Spooler<BOOL(WINAPI*)(HANDLE)>("ClosePrinter")) close(context->printer);
  context->printer = nullptr;
}


MONITOR MakeTemplate() {
  MONITOR m{};
  m.pfnOpenPortEx = zlmLowerOpenPortEx;
  m.pfnStartDocPort = zlmLowerStartDocPort;
  m.pfnWritePort = zlmLowerWritePort;
  m.pfnReadPort = zlmLowerReadPort;
  m.pfnEndDocPort = zlmLowerEndDocPort;
  m.pfnClosePort = zlmLowerClosePort;
  m.pfnGetPrinterDataFromPort = zlmLowerGetPrinterDataFromPort;
  return m;
}

// The only place that names the core's entries: (kind, function), ending with kind 0.
struct Slot {
  int kind;
  void* function;
};
const Slot kCoreSlots[] = {
    {3, reinterpret_cast<void*>(zlmsOpenPortEx)},   {8, reinterpret_cast<void*>(zlmsClosePort)},
    {4, reinterpret_cast<void*>(zlmsStartDocPort)}, {7, reinterpret_cast<void*>(zlmsEndDocPort)},
    {13, reinterpret_cast<void*>(zlmsGetPrinterDataFromPort)}, {5, reinterpret_cast<void*>(zlmsWritePort)},
    {6, reinterpret_cast<void*>(zlmsReadPort)},     {0, nullptr},
};

template <class T>
void Put(T& member, void* function) {
  member = reinterpret_cast<T>(function);
}

MONITOREX g_monitorEx;

}  // namespace

// ---- Platform ---------------------------------------------------------------------------------------

BOOL zlmDetectPlatform() {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (GetVersionExA(&v)) {
    g_platform.nt = v.dwPlatformId == VER_PLATFORM_WIN32_NT;
    g_platform.win9x = v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
    g_platform.win32s = v.dwPlatformId == VER_PLATFORM_WIN32s;
    g_platform.major = v.dwMajorVersion;
    g_platform.minor = v.dwMinorVersion;
  } else {
    DWORD version = GetVersion();
    g_platform.win32s = (version & 0x80000000u) != 0 && (version & 0xFF) < 4;
    g_platform.nt = (version & 0x80000000u) == 0;
    g_platform.major = version & 0xFF;
    g_platform.minor = (version >> 8) & 0xFF;
  }
  return zlmBindSpooler() != nullptr;
}

const ZlmPlatform& zlmPlatform() { return g_platform; }

const MONITOR& zlmLowerTemplate() {
  static const MONITOR m = MakeTemplate();
  return m;
}

// ---- Tables ------------------------------------------------------------------------------------------

LPMONITOREX zlmInitializePrintMonitor(LPWSTR pRegistryRoot) {
  if (pRegistryRoot == nullptr || *pRegistryRoot == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  g_monitorEx.dwMonitorSize = sizeof(MONITOR);
  g_monitorEx.Monitor = zlmLowerTemplate();
  MONITOR& m = g_monitorEx.Monitor;
  for (const Slot* s = kCoreSlots; s->kind != 0; ++s) {
    switch (s->kind) {
      case 1: Put(m.pfnEnumPorts, s->function); break;
      case 2: Put(m.pfnOpenPort, s->function); break;
      case 3: Put(m.pfnOpenPortEx, s->function); break;
      case 4: Put(m.pfnStartDocPort, s->function); break;
      case 5: Put(m.pfnWritePort, s->function); break;
      case 6: Put(m.pfnReadPort, s->function); break;
      case 7: Put(m.pfnEndDocPort, s->function); break;
      case 8: Put(m.pfnClosePort, s->function); break;
      case 9: Put(m.pfnAddPort, s->function); break;
      case 11: Put(m.pfnConfigurePort, s->function); break;
      case 12: Put(m.pfnDeletePort, s->function); break;
      case 13: Put(m.pfnGetPrinterDataFromPort, s->function); break;
      case 14: Put(m.pfnSetPortTimeOuts, s->function); break;
      default: break;  // 10, pfnAddPortEx, is not the monitor's to fill
    }
  }
  return &g_monitorEx;
}

BOOL zlmInitializeMonitorEx(LPWSTR pRegistryRoot, MONITOR9X* pMonitor) {
  if (pMonitor == nullptr) return FALSE;
  const MONITOR& t = zlmLowerTemplate();
  MONITOR9X m{};
  m.pfnOpenPortEx = reinterpret_cast<void*>(t.pfnOpenPortEx);
  m.pfnStartDocPort = reinterpret_cast<void*>(t.pfnStartDocPort);
  m.pfnWritePort = reinterpret_cast<void*>(t.pfnWritePort);
  m.pfnReadPort = reinterpret_cast<void*>(t.pfnReadPort);
  m.pfnEndDocPort = reinterpret_cast<void*>(t.pfnEndDocPort);
  m.pfnClosePort = reinterpret_cast<void*>(t.pfnClosePort);
  m.pfnGetPrinterDataFromPort = reinterpret_cast<void*>(t.pfnGetPrinterDataFromPort);
  for (const Slot* s = kCoreSlots; s->kind != 0; ++s) {
    switch (s->kind) {
      case 1: m.pfnEnumPorts = s->function; break;
      case 2: m.pfnOpenPort = s->function; break;
      case 3: m.pfnOpenPortEx = s->function; break;
      case 4: m.pfnStartDocPort = s->function; break;
      case 5: m.pfnWritePort = s->function; break;
      case 6: m.pfnReadPort = s->function; break;
      case 7: m.pfnEndDocPort = s->function; break;
      case 8: m.pfnClosePort = s->function; break;
      case 9: m.pfnAddPort = s->function; break;
      case 11: m.pfnConfigurePort = s->function; break;
      case 12: m.pfnDeletePort = s->function; break;
      case 13: m.pfnGetPrinterDataFromPort = s->function; break;
      case 14: m.pfnSetPortTimeOuts = s->function; break;
      default: break;
    }
  }
  *pMonitor = m;
  return TRUE;
}

// ---- Lower layer -------------------------------------------------------------------------------------

BOOL WINAPI zlmLowerOpenPortEx(LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle, MONITOR* pMonitor) {
  if (pHandle == nullptr || pMonitor == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* context = static_cast<ZlmPortContext*>(LocalAlloc(LPTR, sizeof(ZlmPortContext)));
  if (context == nullptr) return FALSE;
  context->Signature = ZLM_SIGNATURE;
  context->nt = g_platform.nt;
  context->win9x = g_platform.win9x;
  context->majorVersion = g_platform.major;
  PrinterNameA(context, pPrinterName);
  context->portMonitorTable = *pMonitor;
  context->portMonitorTable.pfnSetPortTimeOuts = nullptr;
  context->lowerTable = zlmLowerTemplate();
  if (pMonitor->pfnOpenPort == nullptr || !pMonitor->pfnOpenPort(pPortName, &context->portBelow)) {
    DWORD error = GetLastError();
    LocalFree(context);
    SetLastError(error != 0 ? error : ERROR_OPEN_FAILED);
    return FALSE;
  }
  context->clearToWrite = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  if (context->clearToWrite == nullptr) {
    if (pMonitor->pfnClosePort != nullptr) pMonitor->pfnClosePort(context->portBelow);
    LocalFree(context);
    return FALSE;
  }
  // What the spooler knows of the port: whether it reads back.
  auto enumPorts = Spooler<BOOL(WINAPI*)(LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD)>("EnumPortsW");
  DWORD needed = 0, count = 0;
  if (enumPorts != nullptr && pPortName != nullptr) {
    enumPorts(nullptr, 2, nullptr, 0, &needed, &count);
    if (needed != 0) {
      LPBYTE list = static_cast<LPBYTE>(LocalAlloc(LPTR, needed));
      if (list != nullptr && enumPorts(nullptr, 2, list, needed, &needed, &count))
        context->portTypeBits = zlmPortTypeBits(pPortName, reinterpret_cast<PORT_INFO_2W*>(list), count);
      if (list != nullptr) LocalFree(list);
    }
  }
  *pHandle = context;
  return TRUE;
}

BOOL WINAPI zlmLowerStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo) {
  ZlmPortContext* context = Context(hPort);
  if (context == nullptr) return FALSE;
  if (pDocInfo == nullptr || pPrinterName == nullptr || *pPrinterName == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* doc = reinterpret_cast<DOC_INFO_1W*>(pDocInfo);
  DWORD mode = Level == 2 ? reinterpret_cast<DOC_INFO_2W*>(pDocInfo)->dwMode : 0;
  bool outputFile = doc->pOutputFile != nullptr && *doc->pOutputFile != 0;
  // The port monitor writes to its port, never to a file the document names.
  DOC_INFO_1W copy{};
  if (Level == 1) {
    copy = *doc;
    copy.pOutputFile = nullptr;
    pDocInfo = reinterpret_cast<LPBYTE>(&copy);
  }
  if (context->printer != nullptr) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  context->channelModeThread = mode == DI_CHANNEL && !outputFile ? GetCurrentThreadId() : 0;
  WaitForSingleObject(context->clearToWrite, INFINITE);
  auto open = Spooler<BOOL(WINAPI*)(LPWSTR, LPHANDLE, LPPRINTER_DEFAULTSW)>("OpenPrinterW");
  BOOL ok = open != nullptr && open(pPrinterName, &context->printer, nullptr);
  if (ok) {
    context->documentThread = GetCurrentThreadId();
    context->jobId = JobId;
    PrinterNameA(context, pPrinterName);
    ok = context->portMonitorTable.pfnStartDocPort != nullptr &&
         context->portMonitorTable.pfnStartDocPort(context->portBelow, pPrinterName, JobId, Level, pDocInfo);
  } else {
    context->printer = nullptr;
  }
  if (!ok) {
    DWORD error = GetLastError();
    ClosePrinterOf(context);
    context->channelModeThread = 0;
    SetEvent(context->clearToWrite);
    SetLastError(error);
  }
  return ok;
}

BOOL WINAPI zlmLowerEndDocPort(HANDLE hPort) {
  ZlmPortContext* context = Context(hPort);
  if (context == nullptr) return FALSE;
  if (context->channelModeThread != 0 && context->documentThread == GetCurrentThreadId())
    context->channelModeThread = 0;
  if (context->portMonitorTable.pfnEndDocPort != nullptr) context->portMonitorTable.pfnEndDocPort(context->portBelow);
  if (auto setJob = Spooler<BOOL(WINAPI*)(HANDLE, DWORD, DWORD, LPBYTE, DWORD)>("SetJobW"))
    if (context->printer != nullptr) setJob(context->printer, context->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
  SetEvent(context->clearToWrite);
  context->jobId = 0;
  context->documentThread = 0;
  ClosePrinterOf(context);
  return TRUE;
}

BOOL WINAPI zlmLowerClosePort(HANDLE hPort) {
  ZlmPortContext* context = Context(hPort);
  if (context == nullptr) return FALSE;
  while (WaitForSingleObject(context->clearToWrite, 100) == WAIT_TIMEOUT) Sleep(1000);
  CloseHandle(context->clearToWrite);
  BOOL result = context->portMonitorTable.pfnClosePort != nullptr
                    ? context->portMonitorTable.pfnClosePort(context->portBelow)
                    : TRUE;
  context->Signature = 0;
  LocalFree(context);
  return result;
}

// The core's port and document entries: the port's state around the lower layer, the job's
// classification, status channel and job information, and how far each job got.
#include <cstring>

#include "lm/zlms.h"

namespace {

ZlmPortContext* Context(HANDLE hPort) {
  auto* context = static_cast<ZlmPortContext*>(hPort);
  if (context == nullptr || context->Signature != ZLM_SIGNATURE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return context;
}

bool StartsWith(LPCWSTR text, const char16_t* prefix) {
  if (text == nullptr) return false;
  for (; *prefix != 0; ++prefix, ++text)
    if (*text != *prefix) return false;
  return true;
}

bool SameText(LPCWSTR a, LPCWSTR b) {
  if (a == nullptr || b == nullptr) return a == b;
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

void EndJobCount(ZlmsPortState& s) {
  if (InterlockedDecrement(&s.activeJobs) == 0) SetEvent(s.noJobsEvent);
}

// Ends a job refused at its start: the document below, the status monitor's JOB_END.
void Refuse(ZlmPortContext* context) {
  DWORD error = GetLastError();
  zlmLowerEndDocPort(context);
  zlmsSendEndOfJob(context);
  SetLastError(error);
}

BOOL JobOpen(ZlmPortContext* context) {
  const MonitorConfig& config = zlmsConfig();
  if (config.jobOpen != nullptr && !config.jobOpen(context)) return FALSE;
  context->zlms.jobOpenToken = context;
  context->zlms.jobOpened = TRUE;
  return TRUE;
}

void JobClose(ZlmPortContext* context) {
  const MonitorConfig& config = zlmsConfig();
  if (context->zlms.jobOpenToken != nullptr && config.jobClose != nullptr) config.jobClose(context);
  context->zlms.jobOpenToken = nullptr;
  context->zlms.jobOpened = FALSE;
}

BOOL SendJobInfo(ZlmPortContext* context, LPCWSTR documentName, DWORD jobId, bool sideChannel) {
  if (sideChannel) {
    context->zlms.sideChannel = openBackdoor(context, DIRECT_IO_SECTION_NAME, documentName);
    if (context->zlms.sideChannel != nullptr) return TRUE;
    DWORD error = GetLastError();
    if (context->zlms.jobOpened) JobClose(context);
    SetLastError(error);
    Refuse(context);
    return FALSE;
  }
  context->zlms.sideChannel = nullptr;
  const MonitorConfig& config = zlmsConfig();
  if (config.jobStart != nullptr && !config.jobStart(context)) {
    DWORD error = GetLastError();
    if (context->zlms.jobOpened) JobClose(context);
    SetLastError(error);
    Refuse(context);
    return FALSE;
  }
  zlmsSendJobDoc(context, jobId, documentName != nullptr ? documentName : u"");
  return TRUE;
}

BOOL ReplacePrinterName(ZlmPortContext* context, LPCWSTR name) {
  ZlmsPortState& s = context->zlms;
  if (name == nullptr || SameText(s.printerName, name)) return TRUE;
  size_t n = 0;
  while (name[n] != 0) ++n;
  auto* wide = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (n + 1) * sizeof(WCHAR)));
  int bytes = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
  auto* narrow = static_cast<LPSTR>(LocalAlloc(LMEM_FIXED, bytes > 0 ? bytes : 1));
  if (wide == nullptr || narrow == nullptr) {
    if (wide != nullptr) LocalFree(wide);
    if (narrow != nullptr) LocalFree(narrow);
    return FALSE;
  }
  std::memcpy(wide, name, (n + 1) * sizeof(WCHAR));
  narrow[0] = 0;
  if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, bytes, nullptr, nullptr);
  LocalFree(s.printerName);
  LocalFree(s.printerNameA);
  s.printerName = wide;
  s.printerNameA = narrow;
  return TRUE;
}

}  // namespace

BOOL WINAPI zlmsOpenPortEx(LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle, MONITOR* pMonitor) {
  const MonitorConfig& config = zlmsConfig();
  void* productData = LocalAlloc(LPTR, config.portDataSize != 0 ? config.portDataSize : 1);
  if (productData == nullptr) return FALSE;
  HANDLE handle = nullptr;
  if (!zlmLowerOpenPortEx(pPortName, pPrinterName, &handle, pMonitor)) {
    DWORD error = GetLastError();
    LocalFree(productData);
    SetLastError(error);
    return FALSE;
  }
  auto* context = static_cast<ZlmPortContext*>(handle);
  if (!zlmsInitState(context, pPortName, pPrinterName)) {
    zlmLowerClosePort(context);
    LocalFree(productData);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  context->zlms.productData = productData;
  context->zlms.portTimeouts = reinterpret_cast<PVOID>(pMonitor->pfnSetPortTimeOuts);
  if (config.portCreate != nullptr && !config.portCreate(context)) {
    DWORD error = GetLastError();
    zlmsFreeState(context);
    LocalFree(productData);
    zlmLowerClosePort(context);
    SetLastError(error);
    return FALSE;
  }
  *pHandle = context;
  return TRUE;
}

BOOL WINAPI zlmsClosePort(HANDLE hPort) {
  ZlmPortContext* context = Context(hPort);
  if (context == nullptr) return FALSE;
  ZlmsPortState& s = context->zlms;
  ResetEvent(s.noJobsEvent);
  EnterCriticalSection(&s.endDocLock);
  while (InterlockedCompareExchange(&s.activeJobs, 0, 0) != 0) {
    LeaveCriticalSection(&s.endDocLock);
    DWORD result = WaitForSingleObject(s.noJobsEvent, 30000);
    EnterCriticalSection(&s.endDocLock);
    if (result == WAIT_OBJECT_0) break;
  }
  LeaveCriticalSection(&s.endDocLock);
  const MonitorConfig& config = zlmsConfig();
  if (config.portDestroy != nullptr) config.portDestroy(context);
  void* productData = s.productData;
  zlmsFreeState(context);
  if (productData != nullptr) LocalFree(productData);
  return zlmLowerClosePort(context);
}

BOOL WINAPI zlmsStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo) {
  ZlmPortContext* context = Context(hPort);
  if (context == nullptr) return FALSE;
  ZlmsPortState& s = context->zlms;
  // A second document while one is open is refused before anything of the open job changes.
  if (context->printer != nullptr) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  s.jobRestarted = FALSE;
  InterlockedIncrement(&s.activeJobs);
  LPCWSTR documentName = pDocInfo != nullptr ? reinterpret_cast<DOC_INFO_1W*>(pDocInfo)->pDocName : nullptr;
  bool sideChannel = StartsWith(documentName, u"ZlmsHttpServer");
  bool appRequest = StartsWith(documentName, u"ZlmsAppRequest");
  ReplacePrinterName(context, pPrinterName);
  InterlockedExchange(&s.printerEndedJob, 0);
  s.notDeletingAtEnd = FALSE;
  s.startPage = s.resourceCancelled ? static_cast<DWORD>(s.pagesPrinted) + 1 : 0;
  InterlockedExchange(&s.resourceCancelled, 0);
  InterlockedExchange(&s.pagesPrinted, 0);
  s.writeState = 0;
  s.jobId = JobId;
  BOOL result = zlmLowerStartDocPort(context, pPrinterName, JobId, Level, pDocInfo);
  if (result) {
    s.portType = appRequest ? ZLMS_PORT_APP_REQUEST : zlmsGetPortType(context);
    s.statusTimeout = ZLMS_STATUS_TIMEOUT;
    s.writeTimeout = ZLMS_WRITE_TIMEOUT;
    if (context->channelModeThread == 0) {
      if (s.portType == ZLMS_PORT_STATUS && zlmsStartStatusChannel(context)) zlmsSendJobNames(context);
      if (!JobOpen(context)) {
        Refuse(context);
        result = FALSE;
      } else {
        result = SendJobInfo(context, documentName, JobId, sideChannel);
      }
    }
  }
  if (!result) {
    DWORD error = GetLastError();
    EndJobCount(s);
    SetLastError(error);
  }
  return result;
}

BOOL WINAPI zlmsEndDocPort(HANDLE hPort) {
  ZlmPortContext* context = Context(hPort);
  if (context == nullptr) return FALSE;
  ZlmsPortState& s = context->zlms;
  EnterCriticalSection(&s.endDocLock);
  DWORD job = s.jobId;
  s.notDeletingAtEnd = !zlmsIsJobDeleting(context, job);
  DWORD status = 0;
  if (zlmsJobStatus(context, job, &status) && (status & JOB_STATUS_RESTART)) s.jobRestarted = TRUE;
  if (context->channelModeThread != 0) {
    zlmLowerEndDocPort(context);
  } else {
    zlmsSetJobCommand(context, job, JOB_CONTROL_SENT_TO_PRINTER);
    const MonitorConfig& config = zlmsConfig();
    BOOL result = TRUE;
    bool resource = s.resourceCancelled != 0;
    if (s.sideChannel != nullptr) {
      // The side channel's job has no PJL end of job.
      result = closeBackdoor(static_cast<DirectIoInfo*>(s.sideChannel));
      s.sideChannel = nullptr;
    } else {
      if (resource) zlmsFinishJob(context, job, JOB_CONTROL_RESTART);
      result = config.jobEnd != nullptr ? config.jobEnd(context) : TRUE;
      if (!resource && s.resourceCancelled) {
        resource = true;
        zlmsFinishJob(context, job, JOB_CONTROL_RESTART);
      }
    }
    // Every job ends here, a resource-cancelled one too: the port stays usable for the restarted
    // job and the status monitor gets its JOB_END.
    if (s.jobOpened) JobClose(context);
    zlmsSendEndOfJob(context);
    zlmLowerEndDocPort(context);
    if (!resource && result) zlmsFinishJob(context, job, JOB_CONTROL_LAST_PAGE_EJECTED);
  }
  EndJobCount(s);
  LeaveCriticalSection(&s.endDocLock);
  return TRUE;
}

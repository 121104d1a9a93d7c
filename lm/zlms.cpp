#include "lm/zlms.h"

#include <cassert>
#include <cstring>
#include <initializer_list>

namespace {

MonitorConfig g_config;       // written once at start-up, read afterwards
HMODULE g_spoolerModule;

// A function of the spooler module, looked up on every call: the module may come later.
template <class F>
F SpoolerFunction(LPCSTR name) {
  HMODULE module = zlmBindSpooler();
  return module != nullptr ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

BOOL OpenPrinterByName(LPCSTR printerName, DWORD access, HANDLE* printer) {
  auto open = SpoolerFunction<BOOL(WINAPI*)(LPSTR, LPHANDLE, LPPRINTER_DEFAULTSA)>("OpenPrinterA");
  if (open == nullptr || printerName == nullptr) return FALSE;
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, access};
  return open(const_cast<LPSTR>(printerName), printer, access != 0 ? &defaults : nullptr);
}

void ClosePrinterHandle(HANDLE printer) {
  if (auto close = SpoolerFunction<BOOL(WINAPI*)(HANDLE)>("ClosePrinter")) close(printer);
}

BOOL SystemSetJob(LPCSTR printerName, DWORD jobId, DWORD command) {
  auto setJob = SpoolerFunction<BOOL(WINAPI*)(HANDLE, DWORD, DWORD, LPBYTE, DWORD)>("SetJobA");
  HANDLE printer = nullptr;
  if (setJob == nullptr || !OpenPrinterByName(printerName, PRINTER_ALL_ACCESS, &printer)) return FALSE;
  BOOL ok = setJob(printer, jobId, 0, nullptr, command);
  DWORD error = GetLastError();
  ClosePrinterHandle(printer);
  SetLastError(error);
  return ok;
}

BOOL SystemJobStatus(LPCSTR printerName, DWORD jobId, DWORD* status) {
  auto getJob = SpoolerFunction<BOOL(WINAPI*)(HANDLE, DWORD, DWORD, LPBYTE, DWORD, LPDWORD)>("GetJobA");
  HANDLE printer = nullptr;
  if (getJob == nullptr || !OpenPrinterByName(printerName, 0, &printer)) return FALSE;
  DWORD needed = 0;
  getJob(printer, jobId, 1, nullptr, 0, &needed);
  BOOL ok = FALSE;
  // The 8-bit record has the wide one's layout: Status lies at the same offset.
  if (needed >= sizeof(JOB_INFO_1W)) {
    LPBYTE record = static_cast<LPBYTE>(LocalAlloc(LPTR, needed));
    if (record != nullptr && getJob(printer, jobId, 1, record, needed, &needed)) {
      std::memcpy(status, record + offsetof(JOB_INFO_1W, Status), sizeof *status);
      ok = TRUE;
    }
    if (record != nullptr) LocalFree(record);
  }
  ClosePrinterHandle(printer);
  return ok;
}

DWORD SystemSetPrinterData(LPCSTR printerName, LPCSTR valueName, DWORD type, const BYTE* data, DWORD size) {
  // The spooler here offers the wide form of SetPrinterData only.
  auto setData = SpoolerFunction<DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, LPBYTE, DWORD)>("SetPrinterDataW");
  HANDLE printer = nullptr;
  if (setData == nullptr) return ERROR_PROC_NOT_FOUND;
  if (!OpenPrinterByName(printerName, PRINTER_ALL_ACCESS, &printer)) return GetLastError();
  WCHAR name[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, valueName, -1, name, MAX_PATH) == 0) name[0] = 0;
  DWORD error = setData(printer, name, type, const_cast<LPBYTE>(data), size);
  ClosePrinterHandle(printer);
  return error;
}

BOOL SystemSetPortStatus(LPCWSTR portName, DWORD severity, DWORD status, LPCWSTR text) {
  // May be missing from the spooler module: the port's status is then not shown.
  auto setPort = SpoolerFunction<BOOL(WINAPI*)(LPWSTR, LPWSTR, DWORD, LPBYTE)>("SetPortW");
  if (setPort == nullptr || portName == nullptr) return FALSE;
  PORT_INFO_3W info{status, const_cast<LPWSTR>(text), severity};
  return setPort(nullptr, const_cast<LPWSTR>(portName), 3, reinterpret_cast<LPBYTE>(&info));
}

BOOL SystemSetPrinterStatus(LPCSTR printerName, DWORD status) {
  auto setPrinter = SpoolerFunction<BOOL(WINAPI*)(HANDLE, DWORD, LPBYTE, DWORD)>("SetPrinterA");
  HANDLE printer = nullptr;
  if (setPrinter == nullptr || !OpenPrinterByName(printerName, PRINTER_ALL_ACCESS, &printer)) return FALSE;
  // Level 0 with SET_STATUS carries the status value in place of the record.
  BOOL ok = setPrinter(printer, 0, reinterpret_cast<LPBYTE>(static_cast<ULONG_PTR>(status)),
                       PRINTER_CONTROL_SET_STATUS);
  ClosePrinterHandle(printer);
  return ok;
}

ZlmSpoolerCalls g_spooler = zlmsSystemSpoolerCalls();

LPSTR CopyText(LPCSTR text) {
  if (text == nullptr || *text == 0) return nullptr;
  size_t n = std::strlen(text) + 1;
  LPSTR copy = static_cast<LPSTR>(LocalAlloc(LMEM_FIXED, n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

LPWSTR CopyTextW(LPCWSTR text) {
  if (text == nullptr) text = u"";
  size_t n = 0;
  while (text[n] != 0) ++n;
  LPWSTR copy = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (n + 1) * sizeof(WCHAR)));
  if (copy != nullptr) std::memcpy(copy, text, (n + 1) * sizeof(WCHAR));
  return copy;
}

DWORD LengthW(LPCWSTR text) {
  DWORD n = 0;
  if (text != nullptr)
    while (text[n] != 0) ++n;
  return n;
}

bool Valid(HANDLE hPort) {
  auto* context = static_cast<ZlmPortContext*>(hPort);
  if (context == nullptr || context->Signature != ZLM_SIGNATURE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Closes and clears one of the context's handles.
void CloseField(HANDLE* handle) {
  if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
  *handle = nullptr;
}

}  // namespace

// ---- Configuration -----------------------------------------------------------------------------------

BOOL zlmsSetConfig(ULONG_PTR argument, const MonitorConfig* config) {
  if (config == nullptr) return 1;
  // Texts of an earlier configuration are ours; the record copied over them brings the caller's.
  LPSTR old[4] = {g_config.statusMonitorPath, g_config.text1, g_config.text2, g_config.text3};
  size_t n = config->size < sizeof g_config ? config->size : sizeof g_config;
  std::memcpy(&g_config, config, n);
  // A record too short to hold a text field leaves our earlier copy in place.
  auto own = [&](LPSTR* field, LPSTR previous) {
    if (reinterpret_cast<BYTE*>(field) + sizeof(LPSTR) <= reinterpret_cast<BYTE*>(&g_config) + n)
      *field = CopyText(*field);
    else
      *field = CopyText(previous);
  };
  own(&g_config.statusMonitorPath, old[0]);
  own(&g_config.text1, old[1]);
  own(&g_config.text2, old[2]);
  own(&g_config.text3, old[3]);
  for (LPSTR p : old)
    if (p != nullptr) LocalFree(p);
  return 1;
}

const MonitorConfig& zlmsConfig() { return g_config; }

void zlmsSetSpoolerCalls(const ZlmSpoolerCalls& calls) { g_spooler = calls; }

ZlmSpoolerCalls zlmsSystemSpoolerCalls() {
  return ZlmSpoolerCalls{SystemSetJob, SystemJobStatus, SystemSetPrinterData, SystemSetPortStatus,
                         SystemSetPrinterStatus};
}

FARPROC zlmSpoolerProc(LPCSTR name) {
  HMODULE module = zlmBindSpooler();
  return module != nullptr ? GetProcAddress(module, name) : nullptr;
}

HMODULE zlmBindSpooler() {
  HMODULE module = __atomic_load_n(&g_spoolerModule, __ATOMIC_ACQUIRE);
  if (module == nullptr) {
    module = GetModuleHandleA("SPOOLSS");
    if (module == nullptr) module = GetModuleHandleA("WINSPOOL.DRV");
    if (module != nullptr) __atomic_store_n(&g_spoolerModule, module, __ATOMIC_RELEASE);
  }
  return module;
}

// ---- Context -----------------------------------------------------------------------------------------

BOOL zlmsInitState(ZlmPortContext* context, LPCWSTR portName, LPCWSTR printerName) {
  ZlmsPortState& s = context->zlms;
  s.portName = CopyTextW(portName);
  s.printerName = CopyTextW(printerName);
  s.noJobsEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (s.portName == nullptr || s.printerName == nullptr || s.noJobsEvent == nullptr) {
    zlmsFreeState(context);
    return FALSE;
  }
  int n = WideCharToMultiByte(CP_ACP, 0, s.printerName, -1, nullptr, 0, nullptr, nullptr);
  s.printerNameA = static_cast<LPSTR>(LocalAlloc(LMEM_FIXED, n > 0 ? n : 1));
  if (s.printerNameA == nullptr) {
    zlmsFreeState(context);
    return FALSE;
  }
  s.printerNameA[0] = 0;
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, s.printerName, -1, s.printerNameA, n, nullptr, nullptr);
  InitializeCriticalSection(&s.endDocLock);
  InitializeCriticalSection(&s.pipeLock);
  InitializeCriticalSection(&s.writeLock);
  InitializeCriticalSection(&s.jobEndLock);
  s.requestReader = INVALID_HANDLE_VALUE;
  s.statusTimeout = ZLMS_STATUS_TIMEOUT;
  s.writeTimeout = ZLMS_WRITE_TIMEOUT;
  return TRUE;
}

void zlmsFreeState(ZlmPortContext* context) {
  ZlmsPortState& s = context->zlms;
  zlmsClosePipes(context);
  // The request reader ends when the status monitor's end of RequestPipe closes, which it does
  // when it ends after JOB_END.
  if (s.requestReader != INVALID_HANDLE_VALUE && s.requestReader != nullptr) {
    WaitForSingleObject(s.requestReader, 10000);
    CloseField(&s.requestReader);
  }
  if (s.noJobsEvent != nullptr) {
    CloseHandle(s.noJobsEvent);
    // The locks were made together with the event's success.
    if (s.printerNameA != nullptr) {
      DeleteCriticalSection(&s.endDocLock);
      DeleteCriticalSection(&s.pipeLock);
      DeleteCriticalSection(&s.writeLock);
      DeleteCriticalSection(&s.jobEndLock);
    }
  }
  for (void* p : {static_cast<void*>(s.portName), static_cast<void*>(s.printerName),
                  static_cast<void*>(s.printerNameA)})
    if (p != nullptr) LocalFree(p);
  s.portName = s.printerName = nullptr;
  s.printerNameA = nullptr;
  s.noJobsEvent = nullptr;
}

// ---- Lower layer ---------------------------------------------------------------------------------------

BOOL WINAPI zlmLowerWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  if (!Valid(hPort)) return FALSE;
  auto* context = static_cast<ZlmPortContext*>(hPort);
  if (context->portMonitorTable.pfnWritePort == nullptr) return FALSE;
  return context->portMonitorTable.pfnWritePort(context->portBelow, pBuffer, cbBuf, pcbWritten);
}

BOOL WINAPI zlmLowerReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  if (!Valid(hPort)) return FALSE;
  auto* context = static_cast<ZlmPortContext*>(hPort);
  if (context->portMonitorTable.pfnReadPort == nullptr) return FALSE;
  return context->portMonitorTable.pfnReadPort(context->portBelow, pBuffer, cbBuffer, pcbRead);
}

// ---- Port type -----------------------------------------------------------------------------------------

DWORD zlmPortTypeBits(LPCWSTR portName, const PORT_INFO_2W* ports, DWORD count) {
  DWORD bits = 0;
  DWORD length = LengthW(portName);
  for (DWORD i = 0; i < count; ++i) {
    LPCWSTR listed = ports[i].pPortName;
    DWORD n = LengthW(listed);
    // An unnamed entry is the start of every name; it names no port.
    if (n == 0 || n > length || std::memcmp(listed, portName, n * sizeof(WCHAR)) != 0) continue;
    bits = ports[i].fPortType;
  }
  return bits;
}

DWORD zlmsGetPortType(ZlmPortContext* context) {
  DWORD read = 0;
  DWORD type;
  if (zlmsReadPort(context, nullptr, 0, &read))
    type = (context->portTypeBits & PORT_TYPE_WRITE) && !(context->portTypeBits & PORT_TYPE_READ)
               ? ZLMS_PORT_WRITE_ONLY
               : ZLMS_PORT_STATUS;
  else
    type = GetLastError() == ERROR_NO_SYSTEM_RESOURCES ? ZLMS_PORT_STATUS : ZLMS_PORT_WRITE_ONLY;
  static const WCHAR kNulPort[] = u"NulPort";
  LPCWSTR name = context->zlms.portName != nullptr ? context->zlms.portName : u"";
  if (type == ZLMS_PORT_WRITE_ONLY && LengthW(name) >= 7 && std::memcmp(name, kNulPort, 7 * sizeof(WCHAR)) == 0)
    type = ZLMS_PORT_NULL;
  return type;
}

// ---- Writes and reads ----------------------------------------------------------------------------------

BOOL zlmsWriteToPort(ZlmPortContext* context, const BYTE* buffer, DWORD length, DWORD* written) {
  assert(context->Signature == ZLM_SIGNATURE);
  ZlmsPortState& s = context->zlms;
  EnterCriticalSection(&s.writeLock);
  DWORD total = 0;
  BOOL result = TRUE;
  while (total < length && result) {
    // A piece never crosses a 4096-byte address boundary: some ports move whole pages only.
    ULONG_PTR address = reinterpret_cast<ULONG_PTR>(buffer + total);
    DWORD piece = 4096 - static_cast<DWORD>(address % 4096);
    if (piece > length - total) piece = length - total;
    DWORD moved = 0;
    result = context->lowerTable.pfnWritePort != nullptr
                 ? context->lowerTable.pfnWritePort(context, const_cast<LPBYTE>(buffer + total), piece, &moved)
                 : FALSE;
    if ((!result || moved == 0) && zlmsPrinterEndedJob(s)) zlmsDeleteJob(context, 0);
    if (moved == 0) break;
    total += moved > piece ? piece : moved;
  }
  LeaveCriticalSection(&s.writeLock);
  if (written != nullptr) *written = total;
  return total != 0 ? TRUE : result;
}

BOOL WINAPI zlmsWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  if (!Valid(hPort)) return FALSE;
  auto* context = static_cast<ZlmPortContext*>(hPort);
  ZlmsPortState& s = context->zlms;
  EnterCriticalSection(&s.writeLock);
  DWORD dummy = 0;
  if (pcbWritten == nullptr) pcbWritten = &dummy;
  if (s.sideChannel != nullptr) {
    // The spooler's data of a side-channel job is dropped; the exchange runs in its first call.
    LeaveCriticalSection(&s.writeLock);
    zlmsRunBackdoor(static_cast<DirectIoInfo*>(s.sideChannel), context);
    *pcbWritten = cbBuf;
    return TRUE;
  }
  *pcbWritten = 0;
  BOOL result = TRUE;
  switch (s.writeState) {
    case 0:
      s.writeState = 1;
      break;
    case 1:
      if (g_config.jobHeader == nullptr) {
        s.writeState = 2;
        break;
      }
      switch (g_config.jobHeader(context)) {
        case 0:
          s.writeState = 2;
          break;
        case 1:
          break;
        default:
          result = FALSE;
          break;
      }
      break;
    case 2:
      s.writeState = 3;
      break;
    default:
      result = zlmsWriteToPort(context, pBuffer, cbBuf, pcbWritten);
      break;
  }
  LeaveCriticalSection(&s.writeLock);
  return result;
}

BOOL WINAPI zlmsReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  if (!Valid(hPort)) return FALSE;
  auto* context = static_cast<ZlmPortContext*>(hPort);
  if (context->lowerTable.pfnReadPort == nullptr) return FALSE;
  BOOL ok = context->lowerTable.pfnReadPort(context, pBuffer, cbBuffer, pcbRead);
  if (!ok && GetLastError() == ERROR_OPERATION_ABORTED) {
    if (pcbRead != nullptr) *pcbRead = 0;
    return TRUE;
  }
  return ok;
}

// ---- Spooler commands ------------------------------------------------------------------------------------

BOOL zlmsSetJobCommand(ZlmPortContext* context, DWORD jobId, DWORD command) {
  if (g_spooler.SetJobCommand == nullptr) return FALSE;
  return g_spooler.SetJobCommand(context->zlms.printerNameA, jobId, command);
}

BOOL zlmsDeleteJob(ZlmPortContext* context, DWORD jobId) {
  return zlmsSetJobCommand(context, jobId != 0 ? jobId : context->zlms.jobId, JOB_CONTROL_DELETE);
}

BOOL zlmsJobStatus(ZlmPortContext* context, DWORD jobId, DWORD* status) {
  *status = 0;
  return g_spooler.GetJobStatus != nullptr && g_spooler.GetJobStatus(context->zlms.printerNameA, jobId, status);
}

BOOL zlmsIsJobDeleting(ZlmPortContext* context, DWORD jobId) {
  DWORD status = 0;
  if (!zlmsJobStatus(context, jobId, &status)) return FALSE;
  return (status & JOB_STATUS_DELETING) != 0;
}

BOOL zlmsSetPortStatusInfo(ZlmPortContext* context, DWORD severity, DWORD status, LPCWSTR text) {
  if (g_spooler.SetPortStatus == nullptr) return FALSE;
  return g_spooler.SetPortStatus(context->zlms.portName, severity, status, text);
}

BOOL zlmsSetPrinterStatus(ZlmPortContext* context, DWORD status) {
  if (g_spooler.SetPrinterStatus == nullptr) return FALSE;
  return g_spooler.SetPrinterStatus(context->zlms.printerNameA, status);
}

BOOL zlmsFinishJob(ZlmPortContext* context, DWORD jobId, DWORD command) {
  if (command != 0) zlmsSetJobCommand(context, jobId, command);
  zlmsSetPortStatusInfo(context, 0, 0, nullptr);
  zlmsSetPrinterStatus(context, 0);
  if (command == JOB_CONTROL_LAST_PAGE_EJECTED && context->zlms.portType == ZLMS_PORT_STATUS) {
    if (context->majorVersion >= 6) zlmsSetJobCommand(context, jobId, JOB_CONTROL_RELEASE);
    zlmsSetJobCommand(context, jobId, JOB_CONTROL_DELETE);
  }
  zlmsSetPortStatusInfo(context, 0, 0, nullptr);
  return TRUE;
}

BOOL zlmsSetPrinterData(ZlmPortContext* context, LPCSTR valueName, DWORD type, const BYTE* data, DWORD size) {
  if (g_spooler.SetPrinterData == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  DWORD error = g_spooler.SetPrinterData(context->zlms.printerNameA, valueName, type, data, size);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

// ---- Status pipe -----------------------------------------------------------------------------------------

void zlmsClosePipes(ZlmPortContext* context) {
  CloseField(&context->zlms.statusPipe);
  CloseField(&context->zlms.requestPipe);
}

BOOL zlmsWritePipe(ZlmPortContext* context, const void* data, DWORD length) {
  if (g_config.writePipeHook != nullptr && g_config.writePipeHook(context, data, length)) return TRUE;
  ZlmsPortState& s = context->zlms;
  if (s.statusPipe == nullptr) return FALSE;
  if (!zlmsWriteAll(s.statusPipe, data, length)) {
    // The status monitor is gone: the rest of the job's records go nowhere.
    zlmsClosePipes(context);
    return FALSE;
  }
  return TRUE;
}

namespace {

// Header and payload under the pipe lock, which the caller holds.
BOOL SendLocked(ZlmPortContext* context, DWORD category, DWORD subtype, const void* payload, DWORD length) {
  StatusPipeHeader h = zlmsMakeStatusHeader(category, subtype, length);
  if (!zlmsWritePipe(context, &h, sizeof h)) return FALSE;
  return length == 0 || zlmsWritePipe(context, payload, length);
}

// The bytes of a UTF-16 name with its terminator, cut so that a record's payload stays within
// what a reader keeps.
DWORD NameBytes(LPCWSTR name, DWORD room) {
  DWORD chars = LengthW(name);
  DWORD most = room / sizeof(WCHAR) - 1;
  if (chars > most) chars = most;
  return (chars + 1) * sizeof(WCHAR);
}

// A UTF-16 name, cut to bytes - 2 bytes, and a terminator.
void PutName(BYTE* out, LPCWSTR name, DWORD bytes) {
  if (bytes > sizeof(WCHAR) && name != nullptr) std::memcpy(out, name, bytes - sizeof(WCHAR));
  out[bytes - 2] = 0;
  out[bytes - 1] = 0;
}

}  // namespace

BOOL zlmsSendStatusRecord(ZlmPortContext* context, DWORD category, DWORD subtype, const void* payload,
                          DWORD length) {
  EnterCriticalSection(&context->zlms.pipeLock);
  BOOL ok = SendLocked(context, category, subtype, payload, length);
  LeaveCriticalSection(&context->zlms.pipeLock);
  return ok;
}

BOOL zlmsSendJobNames(ZlmPortContext* context) {
  ZlmsPortState& s = context->zlms;
  BYTE buffer[STATUS_PIPE_MAX_PAYLOAD];
  EnterCriticalSection(&s.pipeLock);
  DWORD n = NameBytes(s.portName, sizeof buffer);
  PutName(buffer, s.portName, n);
  BOOL ok = SendLocked(context, STATUS_CAT_JOB, JOB_PORT_NAME_W, buffer, n);
  if (ok) {
    n = NameBytes(s.printerName, sizeof buffer);
    PutName(buffer, s.printerName, n);
    ok = SendLocked(context, STATUS_CAT_JOB, JOB_PRINTER_NAME_W, buffer, n);
  }
  LeaveCriticalSection(&s.pipeLock);
  return ok;
}

BOOL zlmsSendJobDoc(ZlmPortContext* context, DWORD jobId, LPCWSTR documentName) {
  BYTE buffer[STATUS_PIPE_MAX_PAYLOAD];
  StatusPipeJobDoc fixed{jobId};
  std::memcpy(buffer, &fixed, sizeof fixed);
  DWORD n = NameBytes(documentName, sizeof buffer - sizeof fixed);
  PutName(buffer + sizeof fixed, documentName, n);
  return zlmsSendStatusRecord(context, STATUS_CAT_JOB, JOB_DOC_W, buffer, sizeof fixed + n);
}

void zlmsSendEndOfJob(ZlmPortContext* context) {
  ZlmsPortState& s = context->zlms;
  EnterCriticalSection(&s.pipeLock);
  StatusPipeValue id{s.jobId};
  SendLocked(context, STATUS_CAT_JOB, JOB_END, &id, sizeof id);
  if (s.statusPipe != nullptr) {
    FlushFileBuffers(s.statusPipe);
    CloseField(&s.statusPipe);
  }
  LeaveCriticalSection(&s.pipeLock);
}

// ---- Printer data from the port and the RequestPipe reader -----------------------------------------

BOOL WINAPI zlmLowerGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                           DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                           LPDWORD lpcbReturned) {
  if (!Valid(hPort)) return FALSE;
  auto* context = static_cast<ZlmPortContext*>(hPort);
  if (ControlID != 0 && context->portMonitorTable.pfnGetPrinterDataFromPort != nullptr &&
      context->portMonitorTable.pfnGetPrinterDataFromPort(context->portBelow, ControlID, pValueName, lpInBuffer,
                                                          cbInBuffer, lpOutBuffer, cbOutBuffer, lpcbReturned))
    return TRUE;
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL WINAPI zlmsGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                       DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                       LPDWORD lpcbReturned) {
  if (!Valid(hPort)) return FALSE;
  auto* context = static_cast<ZlmPortContext*>(hPort);
  if (g_config.getPrinterDataHook != nullptr) {
    CHAR name[MAX_PATH] = "";
    if (pValueName != nullptr && WideCharToMultiByte(CP_ACP, 0, pValueName, -1, name, MAX_PATH, nullptr, nullptr) == 0)
      name[0] = 0;
    if (g_config.getPrinterDataHook(context, ControlID, pValueName != nullptr ? name : nullptr, lpInBuffer, cbInBuffer,
                                    lpOutBuffer, cbOutBuffer, lpcbReturned))
      return TRUE;
  }
  if (context->lowerTable.pfnGetPrinterDataFromPort == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return context->lowerTable.pfnGetPrinterDataFromPort(context, ControlID, pValueName, lpInBuffer, cbInBuffer,
                                                       lpOutBuffer, cbOutBuffer, lpcbReturned);
}

BOOL zlmsQueryDeviceId(ZlmPortContext* context, BYTE* buffer, DWORD size) {
  DWORD returned = 0;
  LPWSTR out = reinterpret_cast<LPWSTR>(buffer);
  return zlmsGetPrinterDataFromPort(context, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, nullptr, 0, out, size, &returned) ||
         zlmsGetPrinterDataFromPort(context, 17, nullptr, nullptr, 0, out, size, &returned);
}

DWORD zlmsReadRequests(ZlmPortContext* context, HANDLE handle) {
  DWORD handled = 0;
  StatusPipeHeader header;
  // Requests are the status monitor's, outside input: a payload longer than this is read and cut.
  BYTE payload[STATUS_PIPE_MAX_PAYLOAD];
  DWORD got = 0;
  while (zlmsReadStatusRecord(handle, &header, payload, sizeof payload, &got)) {
    if (header.Tag != ZLMS) break;
    ++handled;
    if (g_config.requestHook != nullptr && g_config.requestHook(context, &header, payload, got)) continue;
    if (header.Subtype == ZLMS_REQ_DEVICE_ID) {
      // Read for the printer's sake; the id goes nowhere.
      BYTE id[256];
      zlmsQueryDeviceId(context, id, sizeof id);
    }
  }
  return handled;
}

DWORD WINAPI zlmsRequestThread(LPVOID parameter) {
  auto* context = static_cast<ZlmPortContext*>(parameter);
  zlmsReadRequests(context, context->zlms.requestPipe);
  return 0;
}

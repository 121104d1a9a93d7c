#include "lm/zlmpstat.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win/registry.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

DWORD Elapsed(ULONGLONG since) { return static_cast<DWORD>(GetTickCount64() - since); }

BOOL WriteText(ZlmPortContext* context, LPCSTR text) {
  return zlmpWritePrinter(context, text, static_cast<DWORD>(std::strlen(text)));
}

BOOL ReadFromPort(ZlmPortContext* context, BYTE* buffer, DWORD size, DWORD* read) {
  return zlmsReadPort(context, buffer, size, read);
}

void SendValue(ZlmPortContext* context, DWORD subtype, DWORD value) {
  StatusPipeValue v{value};
  zlmsSendStatusRecord(context, STATUS_CAT_DEVICE, subtype, &v, sizeof v);
}

// The job id of a reply, from its "NAME=" on: NAME="57" (or NAME=57 where allowed).
BOOL ReplyJobName(LPCSTR reply, BOOL bareAllowed, DWORD* id) {
  LPCSTR at = std::strstr(reply, "NAME=");
  if (at == nullptr) return FALSE;
  if (zlmpScan(at, "NAME=\"%lu\"\n", id, 1) == 1) return TRUE;
  return bareAllowed && zlmpScan(at, "NAME=%lu\n", id, 1) == 1;
}

void StoreDword(ZlmPortContext* context, LPCSTR name, DWORD value) {
  BYTE data[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
  zlmsSetPrinterData(context, name, REG_DWORD, data, sizeof data);
}

// Asks a running reader to stop and waits until it has; its handle is closed.
void StopReaderByForce(ZlmpStatus* status) {
  if (status->reader == nullptr) return;
  InterlockedExchange(&status->stopReader, 1);
  WaitForSingleObject(status->reader, INFINITE);
  CloseHandle(status->reader);
  status->reader = nullptr;
  __atomic_store_n(&status->syncMarker, nullptr, __ATOMIC_RELEASE);
}

}  // namespace

// ---- Texts ---------------------------------------------------------------------------------------------

DWORD zlmpFormatHeader(char* out, DWORD size, BOOL statusOn, DWORD statusTimeout, DWORD jobId, DWORD startPage) {
  if (size == 0) return 0;
  int n = std::snprintf(out, size, statusOn ? ZLMP_HEADER_ON : ZLMP_HEADER_OFF,
                        statusOn ? static_cast<int>(statusTimeout / 2) : 0, static_cast<int>(jobId),
                        static_cast<int>(startPage != 0 ? startPage : 1));
  if (n < 0) return 0;
  return static_cast<DWORD>(n) < size ? static_cast<DWORD>(n) : size - 1;
}

DWORD zlmpFormatSyncMarker(char* out, DWORD size, DWORD number) {
  if (size == 0) return 0;
  int n = std::snprintf(out, size, ZLMP_SYNC_MARKER, number);
  if (n < 0) return 0;
  return static_cast<DWORD>(n) < size ? static_cast<DWORD>(n) : size - 1;
}

// ---- Status object ----------------------------------------------------------------------------------

ZlmpStatus* zlmpCreate(ZlmPortContext* context, const ZlmpStatusConfig* config) {
  auto* status = static_cast<ZlmpStatus*>(LocalAlloc(LPTR, sizeof(ZlmpStatus)));
  if (status == nullptr) return nullptr;
  if (config != nullptr) status->config = *config;
  status->hEoj = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (status->hEoj == nullptr) {
    LocalFree(status);
    return nullptr;
  }
  status->context = context;
  return status;
}

void zlmpDestroy(ZlmpStatus* status) {
  if (status == nullptr) return;
  StopReaderByForce(status);
  if (status->extra != nullptr) LocalFree(status->extra);
  CloseHandle(status->hEoj);
  LocalFree(status);
}

void zlmpResetJob(ZlmpStatus* status, LPCSTR extra) {
  if (status->extra != nullptr) LocalFree(status->extra);
  status->extra = nullptr;
  // A reader of an earlier job still running here is a reader nobody stopped: stop it now.
  StopReaderByForce(status);
  __atomic_store_n(&status->syncMarker, nullptr, __ATOMIC_RELEASE);
  if (extra != nullptr && *extra != 0) {
    size_t n = std::strlen(extra) + 1;
    status->extra = static_cast<LPSTR>(LocalAlloc(LMEM_FIXED, n));
    if (status->extra != nullptr) std::memcpy(status->extra, extra, n);
  }
  status->fill = 0;
  status->buffer[0] = 0;
  status->skipping = FALSE;
}

BOOL zlmpReaderRuns(const ZlmpStatus* status) {
  return status->reader != nullptr && __atomic_load_n(&status->readerRunning, __ATOMIC_ACQUIRE) != 0;
}

// ---- Writes ----------------------------------------------------------------------------------------------

BOOL zlmpWritePrinter(ZlmPortContext* context, const void* text, DWORD length) {
  DWORD limit = (context != nullptr ? context->zlms.writeTimeout : ZLMS_WRITE_TIMEOUT) * 1000;
  const BYTE* p = static_cast<const BYTE*>(text);
  ULONGLONG progress = GetTickCount64();
  while (length != 0) {
    DWORD moved = 0;
    if (!zlmsWriteToPort(context, p, length, &moved)) return FALSE;
    if (moved != 0) {
      p += moved;
      length -= moved;
      progress = GetTickCount64();
      continue;
    }
    if (Elapsed(progress) > limit) {
      SetLastError(ERROR_TIMEOUT);
      return FALSE;
    }
    Sleep(10);
  }
  return TRUE;
}

BOOL zlmpWritePrefix(ZlmpStatus* status, ZlmPortContext* context) {
  return WriteText(context, status->config.prefix != nullptr ? status->config.prefix : ZLMP_UEL);
}

BOOL zlmpWriteSuffix(ZlmpStatus* status, ZlmPortContext* context, int kind) {
  LPCSTR text = kind == 0 ? status->config.suffix0 : status->config.suffix1;
  return WriteText(context, text != nullptr ? text : ZLMP_UEL);
}

namespace {

// A document started in channel mode gets no end of job at EndDocPort, so nothing would stop a
// reader of it: it is written to as a port that does not report status.
bool ReportsStatus(const ZlmPortContext* context) {
  return context->zlms.portType == ZLMS_PORT_STATUS && context->channelModeThread == 0;
}

}  // namespace

BOOL zlmpStartStatusReader(ZlmpStatus* status, ZlmPortContext* context) {
  if (!ReportsStatus(context)) return zlmpWritePrefix(status, context);
  if (!zlmpWritePrefix(status, context)) return FALSE;
  if (zlmpReaderRuns(status)) return TRUE;
  // A reader that ended by itself leaves its handle to us.
  if (status->reader != nullptr) StopReaderByForce(status);
  ResetEvent(status->hEoj);
  status->context = context;
  InterlockedExchange(&status->stopReader, 0);
  __atomic_store_n(&status->readerRunning, 1, __ATOMIC_RELEASE);
  status->reader = CreateThread(nullptr, 0, zlmpStatusThread, status, 0, nullptr);
  if (status->reader == nullptr) {
    __atomic_store_n(&status->readerRunning, 0, __ATOMIC_RELEASE);
    return FALSE;
  }
  return TRUE;
}

DWORD zlmpWriteJobHeader(ZlmPortContext* context, ZlmpStatus* status, LPCSTR extra) {
  char header[512];
  ZlmsPortState& s = context->zlms;
  BOOL on = ReportsStatus(context);
  DWORD n = zlmpFormatHeader(header, sizeof header, on, s.statusTimeout, s.jobId, s.startPage);
  BOOL ok = zlmpStartStatusReader(status, context) && zlmpWritePrinter(context, header, n);
  if (ok && extra != nullptr && *extra != 0) ok = WriteText(context, extra);
  if (ok) ok = zlmpWriteSuffix(status, context, 1);
  return ok ? 0 : 2;
}

DWORD zlmpWaitJobEvent(ZlmpStatus* status, HANDLE object, DWORD step) {
  DWORD limit = status->config.endWaitLimit != 0 ? status->config.endWaitLimit : ZLMP_END_WAIT_LIMIT;
  ULONGLONG begun = GetTickCount64();
  for (;;) {
    DWORD result = WaitForSingleObject(object, step);
    if (result != WAIT_TIMEOUT) return result;
    ZlmPortContext* context = status->context;
    if (context != nullptr && zlmsIsJobDeleting(context, context->zlms.jobId)) return 128;
    // A printer that keeps talking but never ends the job must not hold the port for ever.
    if (Elapsed(begun) >= limit) return WAIT_TIMEOUT;
  }
}

void zlmpStopStatus(ZlmpStatus* status, ZlmPortContext* context) {
  if (status->reader == nullptr) return;
  if (zlmpWritePrefix(status, context) && WriteText(context, ZLMP_STATUS_OFF)) zlmpWriteSuffix(status, context, 0);
  StopReaderByForce(status);
}

DWORD zlmpSync(ZlmpStatus* status, ZlmPortContext* context) {
  if (!zlmpReaderRuns(status)) {
    zlmpWriteSuffix(status, context, 0);
    if (status->reader != nullptr) StopReaderByForce(status);
    return 1;
  }
  DWORD n = zlmpFormatSyncMarker(status->markerText, sizeof status->markerText,
                                 static_cast<DWORD>(std::rand()));
  // Recorded before the printer can echo it.
  __atomic_store_n(&status->syncMarker, static_cast<const char*>(status->markerText), __ATOMIC_RELEASE);
  BOOL written = zlmpWritePrinter(context, status->markerText, n) && zlmpWriteSuffix(status, context, 0);
  DWORD result = written ? zlmpWaitJobEvent(status, status->reader, ZLMP_WAIT_STEP) : WAIT_FAILED;
  (void)result;
  StopReaderByForce(status);
  return 1;
}

DWORD zlmpEndJob(ZlmPortContext* context, ZlmpStatus* status, LPCSTR query, BOOL stop) {
  DWORD entryError = GetLastError();
  ZlmsPortState& s = context->zlms;
  auto giveUp = [&](DWORD value) -> DWORD {
    if (stop) zlmpStopStatus(status, context);
    ResetEvent(status->hEoj);
    return value;
  };
  if (entryError == ERROR_DEVICE_NOT_CONNECTED || entryError == ERROR_CANCELLED ||
      entryError == ERROR_CONNECTION_ABORTED)
    return giveUp(1);
  bool flushed = false;
  if (status->config.flush != nullptr && zlmsIsJobDeleting(context, s.jobId) && !s.notDeletingAtEnd) {
    if (!status->config.flush(context)) return giveUp(0);
    flushed = true;
  }
  if (!flushed && zlmsPrinterEndedJob(s)) return giveUp(0);
  if (query != nullptr && *query != 0) {
    if (!(zlmpWritePrefix(status, context) && WriteText(context, query) && zlmpWriteSuffix(status, context, 0)))
      return giveUp(1);
  }
  if (s.jobRestarted) return giveUp(0);
  if (status->reader != nullptr) {
    if (!zlmsPrinterEndedJob(s)) zlmpWaitJobEvent(status, status->hEoj, ZLMP_WAIT_STEP);
    ResetEvent(status->hEoj);
    if (stop) {
      if (zlmpWritePrefix(status, context) && WriteText(context, ZLMP_STATUS_OFF)) zlmpSync(status, context);
      zlmpStopStatus(status, context);
    }
  }
  return 1;
}

// ---- The status reader -----------------------------------------------------------------------------

DWORD WINAPI zlmpStatusThread(LPVOID parameter) {
  auto* status = static_cast<ZlmpStatus*>(parameter);
  ZlmPortContext* context = status->context;
  DWORD poll = status->config.pollInterval != 0 ? status->config.pollInterval : ZLMP_POLL_INTERVAL;
  DWORD timeout = 0;  // the first reply may take as long as the printer needs
  DWORD exitCode = 0;
  BOOL stop = FALSE;
  while (!stop) {
    if (!zlmpReadLoop(status, ReadFromPort, context, timeout, poll)) {
      exitCode = GetLastError();
      SetEvent(status->hEoj);
      break;
    }
    while (!stop && zlmpSplitReply(status, zlmpParseStatus, &stop)) {
    }
    zlmpDropOverlong(status);
    timeout = context->zlms.statusTimeout;
  }
  __atomic_store_n(&status->syncMarker, nullptr, __ATOMIC_RELEASE);
  __atomic_store_n(&status->readerRunning, 0, __ATOMIC_RELEASE);
  return exitCode;
}

BOOL zlmpReadLoop(ZlmpStatus* status, ZlmpReadFunction read, ZlmPortContext* context, DWORD timeout,
                  DWORD pollInterval) {
  ULONGLONG progress = GetTickCount64();
  ULONGLONG limit = static_cast<ULONGLONG>(timeout) * 1000;
  for (;;) {
    if (InterlockedCompareExchange(&status->stopReader, 0, 0) != 0) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return FALSE;
    }
    zlmpDropOverlong(status);
    ULONGLONG began = GetTickCount64();
    DWORD room = ZLMP_READ_BUFFER - status->fill - 1;
    if (room == 0) return TRUE;  // a full buffer holds a whole reply: parse before reading on
    DWORD got = 0;
    if (!read(context, reinterpret_cast<BYTE*>(status->buffer + status->fill), room, &got)) return FALSE;
    if (got > room) got = room;
    if (got != 0) {
      char* p = status->buffer + status->fill;
      for (DWORD i = 0; i < got; ++i)
        if (p[i] == 0) p[i] = '!';
      status->fill += got;
      status->buffer[status->fill] = 0;
      progress = GetTickCount64();
      // The rest of an over-long reply is dropped as it comes; only what follows it counts.
      zlmpDropOverlong(status);
      if (status->fill != 0) return TRUE;
      continue;
    }
    if (limit != 0 && GetTickCount64() - progress > limit) {
      SetLastError(ERROR_TIMEOUT);
      return FALSE;
    }
    DWORD spent = Elapsed(began);
    if (spent < pollInterval) Sleep(pollInterval - spent);
  }
}

BOOL zlmpSplitReply(ZlmpStatus* status, ZlmpParseFunction parse, BOOL* stop) {
  char* ff = static_cast<char*>(std::memchr(status->buffer, '\f', status->fill));
  if (ff == nullptr) return FALSE;
  *ff = 0;
  DWORD used = static_cast<DWORD>(ff - status->buffer) + 1;
  // The rest moves to the front first: the parse works on a copy of the reply.
  char reply[ZLMP_READ_BUFFER];
  std::memcpy(reply, status->buffer, used);
  std::memmove(status->buffer, status->buffer + used, status->fill - used);
  status->fill -= used;
  status->buffer[status->fill] = 0;
  if (parse(status, reply) != 0) *stop = TRUE;
  return TRUE;
}

void zlmpDropOverlong(ZlmpStatus* status) {
  if (status->skipping) {
    char* ff = static_cast<char*>(std::memchr(status->buffer, '\f', status->fill));
    if (ff == nullptr) {
      status->fill = 0;
    } else {
      // The over-long reply ends here; what follows is the next reply.
      DWORD used = static_cast<DWORD>(ff - status->buffer) + 1;
      std::memmove(status->buffer, status->buffer + used, status->fill - used);
      status->fill -= used;
      status->skipping = FALSE;
    }
    status->buffer[status->fill] = 0;
  }
  if (status->fill >= ZLMP_READ_BUFFER - 1 && std::memchr(status->buffer, '\f', status->fill) == nullptr) {
    status->fill = 0;
    status->buffer[0] = 0;
    status->skipping = TRUE;
  }
}

int zlmpParseStatus(ZlmpStatus* status, char* reply) {
  ZlmPortContext* context = status->context;
  assert(context != nullptr && context->Signature == ZLM_SIGNATURE);
  ZlmsPortState& s = context->zlms;
  if (status->config.replyHook != nullptr && status->config.replyHook(context, reply)) return 0;

  if (zlmpContains(reply, "USTATUS JOB\r\nSTART")) {
    DWORD id = 0;
    if (ReplyJobName(reply, FALSE, &id))
      SendValue(context, DEV_JOB_START, id);
    else
      zlmsSendStatusRecord(context, STATUS_CAT_DEVICE, DEV_JOB_START, nullptr, 0);
    return 0;
  }

  if (zlmpContains(reply, "USTATUS JOB\r\nEND")) {
    BOOL ok = !(std::strstr(reply, "RESULT") != nullptr && std::strstr(reply, "RESULT=OK") == nullptr);
    DWORD id = 0;
    if (!ReplyJobName(reply, FALSE, &id)) id = 0;
    BOOL matched = FALSE;
    if (id == 0) {
      if (ok) {
        zlmsFinishJob(context, 0, JOB_CONTROL_LAST_PAGE_EJECTED);
        matched = TRUE;
      }
    } else if (id == s.jobId) {
      InterlockedExchange(&s.printerEndedJob, 1);
      matched = TRUE;
    }
    SendValue(context, DEV_JOB_END, id);
    if (matched) SetEvent(status->hEoj);
    return 0;
  }

  if (zlmpContains(reply, "USTATUS JOB\r\nCANCELLED")) {
    BOOL resource = std::strstr(reply, "RESULT") != nullptr && std::strstr(reply, "RESULT=RESOURCE_CANCELED") != nullptr;
    DWORD id = 0;
    if (!ReplyJobName(reply, TRUE, &id)) id = 0;
    if (resource) {
      if (id == s.jobId) {
        InterlockedExchange(&s.resourceCancelled, 1);
        LPCSTR at = std::strstr(reply, "PAGES=");
        DWORD pages = 0;
        if (at != nullptr && zlmpScan(at, "PAGES=%lu\n", &pages, 1) == 1)
          InterlockedExchange(&s.pagesPrinted, static_cast<LONG>(pages));
      }
    } else {
      // Only the job the printer names is deleted; a reply that names none means the current one.
      DWORD target = id != 0 ? id : s.jobId;
      if (!zlmsIsJobDeleting(context, target)) zlmsDeleteJob(context, target);
    }
    return 0;
  }

  const char* marker = __atomic_load_n(&status->syncMarker, __ATOMIC_ACQUIRE);
  if (marker != nullptr && zlmpContains(reply, marker)) return 1;

  DWORD v[2] = {0, 0};
  if (zlmpScan(reply, "@PJL USTATUS PAGE\r\n%u", v, 1) == 1) {
    SendValue(context, DEV_PAGE, v[0]);
    return 0;
  }
  if (zlmpScan(reply, "@PJL INFO MEMORY\r\nTOTAL=%u", v, 1) == 1) {
    StoreDword(context, "Memory", v[0]);
    return 0;
  }
  if (zlmpScan(reply, "@PJL INFO PAGECOUNT\n%d\n", v, 1) == 1 ||
      zlmpScan(reply, "@PJL INFO PAGECOUNT\nPAGECOUNT = %d\n", v, 1) == 1) {
    StoreDword(context, "PageCount", v[0]);
    return 0;
  }
  if (zlmpScan(reply, "@PJL INFO STATUS\r\nCODE=%u", v, 1) == 1 ||
      zlmpScan(reply, "@PJL USTATUS DEVICE\r\nCODE=%u", v, 1) == 1) {
    DWORD code = v[0];
    if (status->config.codeHook != nullptr && !status->config.codeHook(context, code)) return 0;
    DWORD toner = DEV_TONER_NOT_REPORTED;
    DWORD w[2] = {0, 0};
    int n = zlmpScan(reply, "@PJL USTATUS DEVICE\r\nCODE=%u\r\nTONER=%u", w, 2);
    if (n >= 1) code = w[0];
    if (n == 2) toner = w[1];
    // The pair stays together on the pipe, whoever else writes records meanwhile.
    EnterCriticalSection(&s.pipeLock);
    SendValue(context, DEV_CODE, code);
    SendValue(context, DEV_TONER, toner);
    LeaveCriticalSection(&s.pipeLock);
    return 0;
  }
  return 0;
}

// ---- Matching -----------------------------------------------------------------------------------------

BOOL zlmpContains(LPCSTR text, LPCSTR pattern) {
  if (*pattern == 0) return TRUE;
  for (LPCSTR start = text; *start != 0; ++start) {
    LPCSTR t = start;
    LPCSTR p = pattern;
    while (*p != 0) {
      if (p[0] == '\r' && p[1] == '\n') {
        if (t[0] == '\r' && t[1] == '\n')
          t += 2;
        else if (t[0] == '\n')
          t += 1;
        else
          break;
        p += 2;
        continue;
      }
      if (*t != *p) break;
      ++t;
      ++p;
    }
    if (*p == 0) return TRUE;
  }
  return FALSE;
}

int zlmpScan(LPCSTR text, LPCSTR pattern, DWORD* values, int count) {
  int n = 0;
  LPCSTR s = text;
  LPCSTR p = pattern;
  while (*p != 0) {
    if (IsBlank(*p)) {
      while (IsBlank(*p)) ++p;
      while (IsBlank(*s)) ++s;
      continue;
    }
    if (*p == '%') {
      ++p;
      if (*p == 'l') ++p;
      char conversion = *p;
      if (conversion != 'u' && conversion != 'd') return n;
      ++p;
      while (IsBlank(*s)) ++s;
      bool negative = false;
      if (conversion == 'd' && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        ++s;
      }
      if (!IsDigit(*s)) return n;
      ULONGLONG value = 0;
      while (IsDigit(*s)) {
        value = value * 10 + static_cast<ULONGLONG>(*s - '0');
        if (value > 0xFFFFFFFFull) return n;
        ++s;
      }
      if (conversion == 'd' && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return n;
      if (n >= count) return n;
      values[n++] = negative ? static_cast<DWORD>(0u - static_cast<DWORD>(value)) : static_cast<DWORD>(value);
      continue;
    }
    if (*s != *p) return n;
    ++s;
    ++p;
  }
  return n;
}

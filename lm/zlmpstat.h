// The PJL engine of the product layer: the texts that wrap each job, the end-of-job exchange with
// its sync echo, and the status reader that parses the printer's replies into status records,
// printer data and job commands. It writes to the port only through zlmsWriteToPort.
#pragma once

#include "lm/zlms.h"

// ---- PJL texts ---------------------------------------------------------------------------------------

#define ZLMP_UEL "\x1b%-12345X"
#define ZLMP_UEL_SIZE 9
#define ZLMP_HEADER_ON                                                                          \
  "@PJL INFO STATUS\n@PJL USTATUS JOB = ON\n@PJL USTATUS PAGE = ON\n@PJL USTATUS DEVICE = ON\n" \
  "@PJL USTATUS TIMED = %d\n@PJL JOB NAME = \"%d\" START = %d\n"
#define ZLMP_HEADER_OFF                                                                            \
  "@PJL INFO STATUS\n@PJL USTATUS JOB = OFF\n@PJL USTATUS PAGE = OFF\n@PJL USTATUS DEVICE = OFF\n" \
  "@PJL USTATUS TIMED = %d\n@PJL JOB NAME = \"%d\" START = %d\n"
#define ZLMP_PAGECOUNT_QUERY "@PJL INFO PAGECOUNT\n"
#define ZLMP_STATUS_OFF "@PJL USTATUSOFF\n"
#define ZLMP_SYNC_MARKER "@PJL ECHO SYNC%X\r\n"

// The job header: status on (TIMED half the status time-out) on a status port, else status off
// (TIMED 0); NAME the job id; START the start page, 1 for 0. Returns the length written into out
// (cut at size - 1).
DWORD zlmpFormatHeader(char* out, DWORD size, BOOL statusOn, DWORD statusTimeout, DWORD jobId, DWORD startPage);
// The sync marker with the given number.
DWORD zlmpFormatSyncMarker(char* out, DWORD size, DWORD number);

// ---- The status object of a port -------------------------------------------------------------------

#define ZLMP_READ_BUFFER 4096
#define ZLMP_POLL_INTERVAL 50       // ms, when the configuration gives 0
#define ZLMP_WAIT_STEP 5000         // ms between looks at the spooler while the end of job waits
#define ZLMP_END_WAIT_LIMIT 600000  // ms, when the configuration gives 0: no end of job waits longer
#define ZLMP_FLUSH_BYTES 262160     // zeros that end a partial job in the printer

struct ZlmpStatusConfig {
  BOOL (*codeHook)(ZlmPortContext* context, DWORD code);       // 0 skips the report
  BOOL (*replyHook)(ZlmPortContext* context, LPCSTR reply);    // non-zero: handled
  BOOL (*flush)(ZlmPortContext* context);
  const void* codeTable;
  LPCSTR prefix;    // NULL: the UEL
  LPCSTR suffix0;   // NULL: the UEL
  LPCSTR suffix1;   // NULL: the UEL
  DWORD pollInterval;  // ms; 0: ZLMP_POLL_INTERVAL
  DWORD endWaitLimit;  // ms; 0: ZLMP_END_WAIT_LIMIT
};

struct ZlmpStatus {
  LPSTR extra;                 // written after the header, then freed
  HANDLE reader;               // the status reader thread of the job, else NULL
  ZlmPortContext* context;
  const char* volatile syncMarker;  // the pending sync marker, else NULL (read by the reader)
  ZlmpStatusConfig config;
  char buffer[ZLMP_READ_BUFFER];    // NUL-terminated text of the replies not yet parsed
  DWORD fill;
  BOOL skipping;               // dropping an over-long reply up to its form feed
  HANDLE hEoj;                 // manual reset: the printer ended the job, or the reader ended
  LONG volatile readerRunning;
  LONG volatile stopReader;
  char markerText[32];
};

ZlmpStatus* zlmpCreate(ZlmPortContext* context, const ZlmpStatusConfig* config);
void zlmpDestroy(ZlmpStatus* status);
// Clears the per-job part; keeps a copy of extra when given.
void zlmpResetJob(ZlmpStatus* status, LPCSTR extra);

// ---- Writes ------------------------------------------------------------------------------------------

// All bytes through zlmsWriteToPort; fails when the port moves nothing for the write time-out.
BOOL zlmpWritePrinter(ZlmPortContext* context, const void* text, DWORD length);
BOOL zlmpWritePrefix(ZlmpStatus* status, ZlmPortContext* context);
BOOL zlmpWriteSuffix(ZlmpStatus* status, ZlmPortContext* context, int kind);
// 0 when the reader (on a status port), the header, the extra text and the suffix were all
// written, else 2.
DWORD zlmpWriteJobHeader(ZlmPortContext* context, ZlmpStatus* status, LPCSTR extra);
BOOL zlmpStartStatusReader(ZlmpStatus* status, ZlmPortContext* context);
// The end of a job: the query, the wait for the printer's end of job, status off and the sync;
// 1 lets EndDocPort finish the job, 0 does not.
DWORD zlmpEndJob(ZlmPortContext* context, ZlmpStatus* status, LPCSTR query, BOOL stop);
DWORD zlmpSync(ZlmpStatus* status, ZlmPortContext* context);
void zlmpStopStatus(ZlmpStatus* status, ZlmPortContext* context);
// Waits on object in steps; 128 when the job is found being deleted between two steps, and
// WAIT_TIMEOUT once the configuration's overall limit has passed.
DWORD zlmpWaitJobEvent(ZlmpStatus* status, HANDLE object, DWORD step);
BOOL zlmpReaderRuns(const ZlmpStatus* status);

// ---- The status reader --------------------------------------------------------------------------------

using ZlmpReadFunction = BOOL (*)(ZlmPortContext* context, BYTE* buffer, DWORD size, DWORD* read);
using ZlmpParseFunction = int (*)(ZlmpStatus* status, char* reply);

DWORD WINAPI zlmpStatusThread(LPVOID status);
// Reads into the free part of the buffer until bytes arrive (TRUE), the read fails, the time-out
// (seconds, 0: none) passes without a byte, or the reader is asked to stop (FALSE).
BOOL zlmpReadLoop(ZlmpStatus* status, ZlmpReadFunction read, ZlmPortContext* context, DWORD timeout,
                  DWORD pollInterval);
// Cuts the first reply (the text before a form feed) off the buffer and parses it; *stop is set
// when the parse asks the reader to stop. FALSE when no whole reply waits.
BOOL zlmpSplitReply(ZlmpStatus* status, ZlmpParseFunction parse, BOOL* stop);
// Drops the buffer's text when it is full without a form feed, and the rest of that reply as it
// arrives, so a reply longer than the buffer never stalls the reader.
void zlmpDropOverlong(ZlmpStatus* status);
// One reply: 1 stops the reader, else 0.
int zlmpParseStatus(ZlmpStatus* status, char* reply);

// ---- Matching --------------------------------------------------------------------------------------
// Plain search, except that a CR LF of the pattern also matches a lone LF.
BOOL zlmpContains(LPCSTR text, LPCSTR pattern);
// The text against a scanf-like pattern from its first byte: white space of the pattern matches
// any run of white space (also none); %u and %lu read a decimal number, %d one with an optional
// sign, each after optional white space; a number that does not fit 32 bits is no number. Returns
// how many numbers were read before the first mismatch.
int zlmpScan(LPCSTR text, LPCSTR pattern, DWORD* values, int count);

// The core of the language monitor: the port context, the product layer's configuration
// (MonitorConfig), the status-pipe records and the job's writes to the port. The core reaches the
// port monitor below only through the lower layer's table in each context, and the product layer
// only through the callbacks of MonitorConfig.
#pragma once

#include "shared/StatusPipe.h"
#include "win/base.h"
#include "win/kernel.h"
#include "win/spooler.h"

struct ZlmPortContext;

// ---- The product layer's configuration -------------------------------------------------------------

using ZlmPortCallback = BOOL (*)(ZlmPortContext* context);
// WritePort's PJL header: 0 done, 1 call again, anything else a failure.
using ZlmHeaderCallback = DWORD (*)(ZlmPortContext* context);
using ZlmPrinterDataHook = BOOL (*)(ZlmPortContext* context, DWORD controlId, LPCSTR valueName, LPWSTR inBuffer,
                                    DWORD cbIn, LPWSTR outBuffer, DWORD cbOut, LPDWORD cbReturned);
using ZlmWritePipeHook = BOOL (*)(ZlmPortContext* context, const void* data, DWORD length);
using ZlmRequestHook = BOOL (*)(ZlmPortContext* context, const StatusPipeHeader* header, const BYTE* payload,
                                DWORD length);

// Fields in the order the product layer fills them; an empty callback selects the core's default.
struct MonitorConfig {
  DWORD size;                 // bytes of the record as the product layer built it
  LPSTR statusMonitorPath;    // started per job on a status port; empty: no status channel
  DWORD creationFlags;        // for that program
  LPSTR pipeBaseName;         // named status pipes; empty: anonymous ones
  LPSTR text1;                // copied, not used
  LPSTR text2;
  LPSTR text3;
  DWORD portDataSize;         // bytes of per-port product data, zeroed at open
  ZlmPortCallback portCreate;   // end of OpenPortEx; 0 fails the open
  ZlmPortCallback portDestroy;  // ClosePort
  ULONG_PTR unused;
  ZlmPortCallback jobOpen;    // StartDocPort after the status channel; 0 fails the job
  ZlmPortCallback jobClose;   // EndDocPort of a job jobOpen accepted
  ZlmPortCallback jobStart;   // before the job information; 0 fails the job
  ZlmPortCallback jobEnd;     // EndDocPort; non-zero lets the job be finished
  ZlmHeaderCallback jobHeader;  // WritePort before the first data
  ZlmPrinterDataHook getPrinterDataHook;
  ZlmPortCallback startChannelHook;
  ZlmWritePipeHook writePipeHook;
  ZlmRequestHook requestHook;
  DWORD reuseOpenJob;
  DWORD deferJobEnd;
};
static_assert(sizeof(MonitorConfig) == 168 && offsetof(MonitorConfig, portDataSize) == 56 &&
              offsetof(MonitorConfig, jobHeader) == 120 && offsetof(MonitorConfig, deferJobEnd) == 164);

// The configuration entry of the product layer hands its record to this.
using ZlmSetConfig = BOOL (*)(ULONG_PTR argument, const MonitorConfig* config);
// Copies the first config->size bytes (at most the whole record) over the core's copy and keeps
// private copies of its texts. Returns 1.
BOOL zlmsSetConfig(ULONG_PTR argument, const MonitorConfig* config);
// The core's copy (read-only after start-up).
const MonitorConfig& zlmsConfig();

// ---- What the core asks of the spooler ---------------------------------------------------------------
// The spooler's job and printer-data calls, by 8-bit printer name. An empty entry makes the call
// fail (result 0), as a function missing from the spooler module does.
struct ZlmSpoolerCalls {
  BOOL (*SetJobCommand)(LPCSTR printerName, DWORD jobId, DWORD command);
  BOOL (*GetJobStatus)(LPCSTR printerName, DWORD jobId, DWORD* status);
  DWORD (*SetPrinterData)(LPCSTR printerName, LPCSTR valueName, DWORD type, const BYTE* data, DWORD size);
  // SetPortW level 3 on the port, and SetPrinter's PRINTER_CONTROL_SET_STATUS on the printer.
  BOOL (*SetPortStatus)(LPCWSTR portName, DWORD severity, DWORD status, LPCWSTR text);
  BOOL (*SetPrinterStatus)(LPCSTR printerName, DWORD status);
};
void zlmsSetSpoolerCalls(const ZlmSpoolerCalls& calls);
// The calls of the spooler module: OpenPrinterA, SetJobA, GetJobA and SetPrinterData through
// GetProcAddress on every call. They are the calls in use until zlmsSetSpoolerCalls.
ZlmSpoolerCalls zlmsSystemSpoolerCalls();
// The spooler module: "SPOOLSS", else "WINSPOOL.DRV", looked up again while neither is loaded.
HMODULE zlmBindSpooler();

// A function of the spooler module by name, looked up on this call; NULL when there is none.
FARPROC zlmSpoolerProc(LPCSTR name);

// ---- Platform ---------------------------------------------------------------------------------------

struct ZlmPlatform {
  BOOL nt;
  BOOL win9x;
  BOOL win32s;
  DWORD major;
  DWORD minor;
};
// Sets the platform flags and binds the spooler module; TRUE when one was found.
BOOL zlmDetectPlatform();
const ZlmPlatform& zlmPlatform();

// ---- Port context ------------------------------------------------------------------------------------

#define ZLMS_PORT_STATUS 1      // status reporting: status channel, status reader, PJL status on
#define ZLMS_PORT_WRITE_ONLY 2
#define ZLMS_PORT_NULL 3
#define ZLMS_PORT_APP_REQUEST 4

#define ZLMS_STATUS_TIMEOUT 60  // seconds, per job
#define ZLMS_WRITE_TIMEOUT 60

// The core's part of a port.
struct ZlmsPortState {
  CRITICAL_SECTION endDocLock;
  CRITICAL_SECTION pipeLock;   // every StatusPipe record is written whole under it
  CRITICAL_SECTION writeLock;  // WriteState and every write to the port
  CRITICAL_SECTION jobEndLock;
  void* productData;           // portDataSize bytes
  LPWSTR portName;
  LPWSTR printerName;
  DWORD writeState;            // 0..3
  HANDLE statusPipe;           // write end
  HANDLE requestPipe;          // read end
  DWORD jobId;
  PVOID portTimeouts;
  DWORD portType;              // ZLMS_PORT_*
  PVOID jobOpenToken;
  LONG volatile activeJobs;
  HANDLE noJobsEvent;
  LPSTR printerNameA;
  PVOID sideChannel;
  LONG volatile printerEndedJob;  // set by the status reader; read with zlmsPrinterEndedJob()
  BOOL notDeletingAtEnd;
  HANDLE requestReader;
  DWORD statusTimeout;         // seconds
  DWORD writeTimeout;          // seconds
  BOOL jobOpened;
  DWORD deferredJobId;
  LONG volatile resourceCancelled;
  DWORD startPage;
  LONG volatile pagesPrinted;
  BOOL jobRestarted;
};

struct ZlmPortContext {
  DWORD Signature;             // ZLM_SIGNATURE
  BOOL nt;
  BOOL win9x;
  DWORD majorVersion;
  DWORD documentThread;
  DWORD channelModeThread;
  HANDLE portBelow;
  HANDLE printer;
  DWORD jobId;
  HANDLE openTimePrinter;
  HANDLE clearToWrite;
  CHAR printerNameA[260];
  MONITOR lowerTable;          // the lower layer's own functions; the core calls through it
  MONITOR portMonitorTable;    // the port monitor's functions
  DWORD portTypeBits;
  ZlmsPortState zlms;
};

// Sets up the core's locks and fields of a context whose lower part is already filled (the
// pipes closed, no job); zlmsFreeState undoes it.
BOOL zlmsInitState(ZlmPortContext* context, LPCWSTR portName, LPCWSTR printerName);
void zlmsFreeState(ZlmPortContext* context);

// The lower layer: one context per port over the port monitor's table; one document at a time.
BOOL WINAPI zlmLowerOpenPortEx(LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle, MONITOR* pMonitor);
BOOL WINAPI zlmLowerStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
BOOL WINAPI zlmLowerEndDocPort(HANDLE hPort);
BOOL WINAPI zlmLowerClosePort(HANDLE hPort);
// The lower layer's table (the NT layout), which every context copies.
const MONITOR& zlmLowerTemplate();

// The core's entries that the spooler calls.
BOOL WINAPI zlmsOpenPortEx(LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle, MONITOR* pMonitor);
BOOL WINAPI zlmsClosePort(HANDLE hPort);
BOOL WINAPI zlmsStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
BOOL WINAPI zlmsEndDocPort(HANDLE hPort);

// The tables of the two exports: the lower layer's template with the core's entries in the members
// of their kinds. NULL with ERROR_INVALID_PARAMETER for a NULL or empty registry root.
LPMONITOREX zlmInitializePrintMonitor(LPWSTR pRegistryRoot);
// The Windows 9x table, 13 members: no pfnAddPortEx; pfnConfigurePort, pfnDeletePort,
// pfnGetPrinterDataFromPort and pfnSetPortTimeOuts follow pfnAddPort.
struct MONITOR9X {
  void* pfnEnumPorts;
  void* pfnOpenPort;
  void* pfnOpenPortEx;
  void* pfnStartDocPort;
  void* pfnWritePort;
  void* pfnReadPort;
  void* pfnEndDocPort;
  void* pfnClosePort;
  void* pfnAddPort;
  void* pfnConfigurePort;
  void* pfnDeletePort;
  void* pfnGetPrinterDataFromPort;
  void* pfnSetPortTimeOuts;
};
BOOL zlmInitializeMonitorEx(LPWSTR pRegistryRoot, MONITOR9X* pMonitor);

// The lower layer's WritePort and ReadPort: the port monitor's, on the port below.
BOOL WINAPI zlmLowerWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
BOOL WINAPI zlmLowerReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);

// The port-type bits of a port from the ports the spooler lists: every listed port whose name is
// the start of portName (compared over the listed name's length) sets them; the last one wins.
DWORD zlmPortTypeBits(LPCWSTR portName, const PORT_INFO_2W* ports, DWORD count);
// The port's type for a job: ZLMS_PORT_STATUS when a read of 0 bytes shows that the port reads
// back, else ZLMS_PORT_WRITE_ONLY, or ZLMS_PORT_NULL for a "NulPort" port that does not.
DWORD zlmsGetPortType(ZlmPortContext* context);

// ---- The job's writes and reads ------------------------------------------------------------------------

// The core's WritePort: the WriteState machine (three calls that write nothing, the PJL header on
// the second), then the data.
BOOL WINAPI zlmsWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
// The core's ReadPort: an aborted read (ERROR_OPERATION_ABORTED) is a read of 0 bytes.
BOOL WINAPI zlmsReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
// The one way to the port for job data and PJL texts, in pieces that end on 4096-byte address
// boundaries, under the write lock.
BOOL zlmsWriteToPort(ZlmPortContext* context, const BYTE* buffer, DWORD length, DWORD* written);

// ---- Spooler commands --------------------------------------------------------------------------------

BOOL zlmsSetJobCommand(ZlmPortContext* context, DWORD jobId, DWORD command);
// JOB_CONTROL_DELETE for jobId, or for the current job when 0.
BOOL zlmsDeleteJob(ZlmPortContext* context, DWORD jobId);
BOOL zlmsIsJobDeleting(ZlmPortContext* context, DWORD jobId);
// The job's status bits; FALSE when the job cannot be read.
BOOL zlmsJobStatus(ZlmPortContext* context, DWORD jobId, DWORD* status);
// The spooler told how the job ended (command 0: nothing), the port's and the printer's status
// cleared; a job sent to a status port is then released (Windows 6 on) and deleted.
BOOL zlmsFinishJob(ZlmPortContext* context, DWORD jobId, DWORD command);
BOOL zlmsSetPortStatusInfo(ZlmPortContext* context, DWORD severity, DWORD status, LPCWSTR text);
BOOL zlmsSetPrinterStatus(ZlmPortContext* context, DWORD status);
BOOL zlmsSetPrinterData(ZlmPortContext* context, LPCSTR valueName, DWORD type, const BYTE* data, DWORD size);

// ---- Status pipe -------------------------------------------------------------------------------------

// All bytes to StatusPipe; a failed write closes both of the monitor's pipe ends.
BOOL zlmsWritePipe(ZlmPortContext* context, const void* data, DWORD length);
// One record, header and payload, under the pipe lock.
BOOL zlmsSendStatusRecord(ZlmPortContext* context, DWORD category, DWORD subtype, const void* payload,
                          DWORD length);
// JOB_PORT_NAME_W and JOB_PRINTER_NAME_W under one hold of the pipe lock.
BOOL zlmsSendJobNames(ZlmPortContext* context);
// JOB_DOC_W with the job id and the document name (empty when NULL).
BOOL zlmsSendJobDoc(ZlmPortContext* context, DWORD jobId, LPCWSTR documentName);
// JOB_END, then the write end flushed and closed.
void zlmsSendEndOfJob(ZlmPortContext* context);
// Closes and clears both of the monitor's pipe ends.
void zlmsClosePipes(ZlmPortContext* context);

// ---- Printer data from the port and the RequestPipe reader ------------------------------------------

// The lower layer's: the port monitor's, for a ControlID other than 0; ERROR_INVALID_PARAMETER
// for 0 and when the port monitor fails or has none.
BOOL WINAPI zlmLowerGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                           DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                           LPDWORD lpcbReturned);
// The core's: the product's hook first, then the lower layer.
BOOL WINAPI zlmsGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                       DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                       LPDWORD lpcbReturned);
#define IOCTL_PAR_QUERY_DEVICE_ID 0x16000Cu
// The printer's device id: IOCTL_PAR_QUERY_DEVICE_ID, else control 17.
BOOL zlmsQueryDeviceId(ZlmPortContext* context, BYTE* buffer, DWORD size);
// Reads RequestPipe records from handle until a read fails or a record carries another tag;
// returns how many it handled. The thread form reads the context's requestPipe.
DWORD zlmsReadRequests(ZlmPortContext* context, HANDLE handle);
DWORD WINAPI zlmsRequestThread(LPVOID context);

// ---- Status channel and status monitor -------------------------------------------------------------

// Creates StatusPipe and RequestPipe, starts the configured status monitor with its ends on the
// command line and the RequestPipe reader. Only the status monitor's ends are inheritable, so its
// reads fail once the monitor has closed StatusPipe.
BOOL zlmsStartStatusChannel(ZlmPortContext* context);
// Starts the program as the logged-on user (the first explorer's token) on "Winsta0\Default",
// else with the calling thread's token, else plainly; never under the system account.
BOOL zlmsLaunchInUserSession(LPCSTR commandLine, LPCSTR programPath, DWORD creationFlags);
BOOL zlmsGetConsoleUserToken(HANDLE* token);

// The product data of a context (portDataSize bytes).
inline void* zlmsProductData(ZlmPortContext* context) { return context->zlms.productData; }

// Whether the printer reported the end of the job: the status reader's thread sets the flag.
inline bool zlmsPrinterEndedJob(ZlmsPortState& s) { return InterlockedCompareExchange(&s.printerEndedJob, 0, 0) != 0; }

// ---- Direct-I/O side channel -------------------------------------------------------------------------
// A job whose document name begins with "ZlmsHttpServer" lends its port to an application outside
// the package: the application lays out a shared section and drives read and write requests by
// named events until it signals its abort event; the monitor performs them on the port.

#define DIRECT_IO_INFO_SIG 0xB8E9BAD2u
#define DIRECT_IO_BUFFER_SIG 0x3A9EEF78u
#define DIRECT_IO_SECTION_NAME "Qiijrk\\bohhiihebhvi"

// One request block of the shared section: the application fills the first two members, the
// monitor the others.
struct DirectIoRequest {
  DWORD offset;  // of the data area from the start of the section
  DWORD length;
  DWORD result;
  DWORD lastError;
  DWORD transferred;
};
static_assert(sizeof(DirectIoRequest) == 20);

// The shared section as the application lays it out; the job name runs on to the section's end.
struct DirectIoSharedBuffer {
  DWORD signature;  // DIRECT_IO_BUFFER_SIG
  DWORD processId;
  DirectIoRequest readRequest;
  CHAR readRequestEvent[260];
  CHAR readDoneEvent[260];
  DirectIoRequest writeRequest;
  CHAR writeRequestEvent[260];
  CHAR writeDoneEvent[260];
  CHAR abortEvent[260];
  CHAR jobName[1];
};
static_assert(offsetof(DirectIoSharedBuffer, readRequest) == 8 && offsetof(DirectIoSharedBuffer, writeRequest) == 548 &&
              offsetof(DirectIoSharedBuffer, abortEvent) == 1088 && offsetof(DirectIoSharedBuffer, jobName) == 1348);

using DirectIoFunction = BOOL (*)(ZlmPortContext* context, BYTE* data, DWORD length, DWORD* transferred);

// A job's attachment to the shared section.
struct DirectIoInfo {
  DWORD sig;  // DIRECT_IO_INFO_SIG
  HANDLE mapping;
  BYTE* view;
  HANDLE process;
  HANDLE abortEvent;
  HANDLE readRequestEvent;
  HANDLE readDoneEvent;
  DirectIoRequest* readRequest;
  HANDLE writeRequestEvent;
  HANDLE writeDoneEvent;
  DirectIoRequest* writeRequest;
  BOOL ran;
  DirectIoFunction read;   // the port's ReadPort
  DirectIoFunction write;  // zlmsWriteToPort
  SIZE_T viewSize;         // requests outside the view are refused
};

// Attaches the job to the section: it must exist and carry the signature, its application must
// still run, its five events must open and its job name must equal the document name. NULL when
// any of that fails, with what was made released.
DirectIoInfo* openBackdoor(ZlmPortContext* context, LPCSTR mappingName, LPCWSTR documentName);
// Releases an attachment; 1.
BOOL closeBackdoor(DirectIoInfo* info);
// Serves the application's requests until its abort event: reads on a thread of their own, writes
// on the calling thread. Once per attachment; 1.
BOOL zlmsRunBackdoor(DirectIoInfo* info, ZlmPortContext* context);

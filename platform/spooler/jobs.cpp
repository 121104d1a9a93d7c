// Printer handles, documents and jobs.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "plat/clock.h"
#include "plat/paths.h"
#include "plat/text.h"
#include "platform/spooler/despool.h"
#include "platform/spooler/monitors.h"
#include "platform/spooler/spooler_internal.h"
#include "platform/spooler/testing.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

namespace plat::spool {


namespace {

constexpr DWORD kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericExecute = 0x20000000u,
                kGenericAll = 0x10000000u;

// What a non-administrator may hold on a printer or the server.
constexpr DWORD kUserPrinterRights = PRINTER_ACCESS_USE | JOB_ACCESS_READ | 0x00020000u /* READ_CONTROL */ |
                                     0x00100000u /* SYNCHRONIZE */;
constexpr DWORD kUserServerRights = SERVER_ACCESS_ENUMERATE | 0x00020000u | 0x00100000u;

DWORD MapAccess(DWORD access, bool server) {
  DWORD all = server ? SERVER_ALL_ACCESS : PRINTER_ALL_ACCESS;
  DWORD read = server ? 0x00020002u : PRINTER_READ;
  DWORD out = access & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll | MAXIMUM_ALLOWED);
  if (access & kGenericAll) out |= all;
  if (access & (kGenericRead | kGenericWrite | kGenericExecute)) out |= read;
  return out;
}

void RemoveSpoolFile(DWORD job) {
  if (auto host = HostPath(SpoolFileName(job))) {
    std::error_code ec;
    fs::remove(*host, ec);
  }
}

// The job's row and file go; its status says whether it is still being written.
DWORD CancelOrDelete(Db& db, DWORD job, bool& removed) {
  removed = false;
  Query q(db, "SELECT status FROM jobs WHERE id = ?1");
  if (!q.Bind(1, job).Step()) return ERROR_INVALID_PARAMETER;
  DWORD status = static_cast<DWORD>(q.Int(0));
  if (status & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING)) {
    Query(db, "UPDATE jobs SET status = ?1 WHERE id = ?2").Bind(1, status | JOB_STATUS_DELETING).Bind(2, job).Step();
    return ERROR_SUCCESS;
  }
  Query(db, "DELETE FROM jobs WHERE id = ?1").Bind(1, job).Step();
  removed = true;
  return ERROR_SUCCESS;
}

struct JobRow {
  DWORD id = 0;
  std::u16string printer, driver, processor, document, datatype, user, machine, statusText;
  DWORD status = 0, priority = 0, totalPages = 0, pagesPrinted = 0, size = 0, position = 0;
  std::int64_t submitted = 0;
  std::string devmode;
};

std::vector<JobRow> ReadJobs(Db& db, std::int64_t printer, std::optional<DWORD> only) {
  std::vector<JobRow> out;
  auto p = ReadPrinter(db, printer);
  if (!p) return out;
  Query q(db,
          "SELECT id, document, datatype, user, machine, status, status_text, priority, total_pages, "
          "pages_printed, size, submitted, devmode FROM jobs WHERE printer = ?1 ORDER BY id");
  q.Bind(1, printer);
  DWORD position = 0;
  while (q.Step()) {
    ++position;
    DWORD id = static_cast<DWORD>(q.Int(0));
    if (only && *only != id) continue;
    JobRow j;
    j.id = id;
    j.printer = p->name;
    j.driver = p->driver;
    j.processor = p->processor;
    j.document = q.Text(1);
    j.datatype = q.Text(2);
    j.user = q.Text(3);
    j.machine = q.Text(4);
    j.status = static_cast<DWORD>(q.Int(5));
    j.statusText = q.Text(6);
    j.priority = static_cast<DWORD>(q.Int(7));
    j.totalPages = static_cast<DWORD>(q.Int(8));
    j.pagesPrinted = static_cast<DWORD>(q.Int(9));
    j.size = static_cast<DWORD>(q.Int(10));
    j.submitted = q.Int(11);
    j.devmode = q.Blob(12);
    j.position = position;
    out.push_back(std::move(j));
  }
  return out;
}

SYSTEMTIME Submitted(std::int64_t fileTime) {
  FILETIME ft{static_cast<DWORD>(fileTime & 0xFFFFFFFF), static_cast<DWORD>(static_cast<std::uint64_t>(fileTime) >> 32)};
  SYSTEMTIME st{};
  FileTimeToSystemTime(&ft, &st);
  return st;
}

void FillJob(Packer& p, std::size_t i, DWORD level, const JobRow& j) {
  BYTE* rec = p.Record(i);
  if (level == 1) {
    JOB_INFO_1W v{};
    v.JobId = j.id;
    v.pPrinterName = p.String(j.printer);
    v.pMachineName = p.String(j.machine);
    v.pUserName = p.String(j.user);
    v.pDocument = p.String(j.document);
    v.pDatatype = p.String(j.datatype);
    v.pStatus = j.statusText.empty() ? nullptr : p.String(j.statusText);
    v.Status = j.status;
    v.Priority = j.priority;
    v.Position = j.position;
    v.TotalPages = j.totalPages;
    v.PagesPrinted = j.pagesPrinted;
    v.Submitted = Submitted(j.submitted);
    if (rec) std::memcpy(rec, &v, sizeof(v));
    return;
  }
  JOB_INFO_2W v{};
  v.JobId = j.id;
  v.pPrinterName = p.String(j.printer);
  v.pMachineName = p.String(j.machine);
  v.pUserName = p.String(j.user);
  v.pDocument = p.String(j.document);
  v.pNotifyName = p.String(j.user);
  v.pDatatype = p.String(j.datatype);
  v.pPrintProcessor = p.String(j.processor);
  v.pParameters = p.String(u"");
  v.pDriverName = p.String(j.driver);
  v.pDevMode = p.Devmode(j.devmode);
  v.pStatus = j.statusText.empty() ? nullptr : p.String(j.statusText);
  v.Status = j.status;
  v.Priority = j.priority;
  v.Position = j.position;
  v.TotalPages = j.totalPages;
  v.Size = j.size;
  v.Submitted = Submitted(j.submitted);
  v.PagesPrinted = j.pagesPrinted;
  if (rec) std::memcpy(rec, &v, sizeof(v));
}

// Ends the handle's document: the file closes; a cancelled job goes, another waits in the queue.
void FinishDocument(PrinterHandle& h, bool abort) {
  if (h.spoolFd >= 0) ::close(h.spoolFd);
  h.spoolFd = -1;
  DWORD job = h.job;
  h.job = 0;
  h.inPage = false;
  bool remove = abort;
  Transact(true, [&](Db& db) -> DWORD {
    Query q(db, "SELECT status FROM jobs WHERE id = ?1");
    if (!q.Bind(1, job).Step()) {
      remove = true;
      return ERROR_SUCCESS;
    }
    DWORD status = static_cast<DWORD>(q.Int(0));
    Query(db, "DELETE FROM job_writers WHERE job = ?1").Bind(1, job).Step();
    if (remove || (status & JOB_STATUS_DELETING)) {
      remove = true;
      Query(db, "DELETE FROM jobs WHERE id = ?1").Bind(1, job).Step();
    } else {
      Query(db, "UPDATE jobs SET status = ?1 WHERE id = ?2").Bind(1, status & ~JOB_STATUS_SPOOLING).Bind(2, job).Step();
    }
    return ERROR_SUCCESS;
  });
  if (remove) RemoveSpoolFile(job);
}

}  // namespace

// ---- Test-facing ---------------------------------------------------------------------------------

bool SetWriteFault(std::u16string_view printer, WriteFault fault, DWORD value) {
  const char16_t* kind = fault == WriteFault::Refuse ? u"write.refuse" : u"write.short";
  return Transact(true, [&](Db& db) -> DWORD {
    auto id = FindPrinter(db, printer);
    if (!id) return ERROR_INVALID_PRINTER_NAME;
    if (value == 0) {
      Query(db, "DELETE FROM faults WHERE printer = ?1 AND kind = ?2").Bind(1, *id).Bind(2, std::u16string_view(kind)).Step();
    } else {
      Query(db, "INSERT OR REPLACE INTO faults(printer, kind, value) VALUES(?1, ?2, ?3)")
          .Bind(1, *id).Bind(2, std::u16string_view(kind)).Bind(3, value).Step();
    }
    return ERROR_SUCCESS;
  });
}

bool CancelJob(std::u16string_view printer, DWORD job) {
  bool removed = false;
  bool ok = Transact(true, [&](Db& db) -> DWORD {
    auto id = FindPrinter(db, printer);
    if (!id) return ERROR_INVALID_PRINTER_NAME;
    Query q(db, "SELECT 1 FROM jobs WHERE id = ?1 AND printer = ?2");
    if (!q.Bind(1, job).Bind(2, *id).Step()) return ERROR_INVALID_PARAMETER;
    return CancelOrDelete(db, job, removed);
  });
  if (ok && removed) RemoveSpoolFile(job);
  return ok;
}

std::filesystem::path SpoolFilePath(DWORD job) {
  auto host = HostPath(SpoolFileName(job));
  return host ? *host : std::filesystem::path();
}

}  // namespace plat::spool

using namespace plat::spool;
using plat::NamesEqual;

extern "C" {

// ---- Handles -------------------------------------------------------------------------------------

BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
  if (!phPrinter) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phPrinter = nullptr;
  auto h = std::make_shared<PrinterHandle>();
  std::u16string name = Str(pPrinterName);
  // "\\<this machine>\printer" is the local printer.
  if (name.size() > 2 && name[0] == u'\\' && name[1] == u'\\') {
    std::size_t slash = name.find(u'\\', 2);
    std::u16string server = name.substr(0, slash);
    if (!IsLocalServer(server.c_str())) return FALSE;
    name = slash == std::u16string::npos ? std::u16string() : name.substr(slash + 1);
  }
  h->name = name;
  DWORD wanted = pDefault && pDefault->DesiredAccess ? pDefault->DesiredAccess : 0;
  bool admin = IsAdministrator();
  if (name.empty()) {
    h->type = PrinterHandle::Type::Server;
    h->access = wanted ? MapAccess(wanted, true) : SERVER_ACCESS_ENUMERATE;
    if (!admin && (h->access & ~kUserServerRights)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  } else if (name.front() == u',') {
    // ",XcvMonitor <monitor>" and ",XcvPort <port>": a monitor's configuration channel.
    h->type = PrinterHandle::Type::Xcv;
    h->access = wanted ? MapAccess(wanted, true) : SERVER_ACCESS_ENUMERATE;
    if (!admin && (h->access & ~kUserServerRights)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (name.rfind(u",XcvMonitor ", 0) == 0) {
      h->xcvMonitor = name.substr(12);
      h->xcvHost = FindMonitor(h->xcvMonitor);
    } else if (name.rfind(u",XcvPort ", 0) == 0) {
      h->xcvPort = name.substr(9);
      h->xcvHost = h->xcvPort.empty() ? nullptr : MonitorForPort(h->xcvPort);
    }
    if (!h->xcvHost) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return FALSE;
    }
    h->xcvMonitor = h->xcvHost->name;
    auto open = h->xcvHost->legacy ? nullptr : h->xcvHost->table.pfnXcvOpenPort;
    if (open && h->xcvHost->table.cbSize >= offsetof(MONITOR2, pfnXcvClosePort) + sizeof(void*)) {
      std::u16string object = h->xcvPort;
      HANDLE xcv = nullptr;
      if (!open(h->xcvHost->hMonitor, object.empty() ? nullptr : object.c_str(), h->access, &xcv)) {
        if (!GetLastError()) SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
      }
      h->xcv = xcv;
    }
  } else {
    h->type = PrinterHandle::Type::Printer;
    h->access = wanted ? MapAccess(wanted, false) : PRINTER_ACCESS_USE;
    if (!admin && (h->access & ~kUserPrinterRights)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    std::optional<PrinterRow> row;
    if (!Transact(false, [&](Db& db) -> DWORD {
          auto id = FindPrinter(db, name);
          if (!id) return ERROR_INVALID_PRINTER_NAME;
          row = ReadPrinter(db, *id);
          return ERROR_SUCCESS;
        }))
      return FALSE;
    h->printer = row->id;
    h->name = row->name;
    if (pDefault && pDefault->pDatatype) h->datatype = pDefault->pDatatype;
    if (pDefault && pDefault->pDevMode) {
      std::size_t size = DevmodeSize(pDefault->pDevMode);
      if (pDefault->pDevMode->dmSize < 68 || size > 65536) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      h->devmode.assign(reinterpret_cast<const char*>(pDefault->pDevMode), size);
    }
  }
  *phPrinter = plat::InsertHandle(h);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA pDefault) {
  std::u16string name = pPrinterName ? plat::FromAnsi(pPrinterName) : std::u16string();
  std::u16string datatype = pDefault && pDefault->pDatatype ? plat::FromAnsi(pDefault->pDatatype) : std::u16string();
  PRINTER_DEFAULTSW w{};
  if (pDefault) {
    w.pDatatype = pDefault->pDatatype ? datatype.data() : nullptr;
    w.pDevMode = pDefault->pDevMode;
    w.DesiredAccess = pDefault->DesiredAccess;
  }
  return OpenPrinterW(pPrinterName ? name.data() : nullptr, phPrinter, pDefault ? &w : nullptr);
}

BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
  auto h = GetHandle(hPrinter);
  if (!h) return FALSE;
  bool ended = false;
  {
    std::lock_guard lock(h->mutex);
    if (h->job) {
      FinishDocument(*h, false);
      ended = true;
    }
  }
  plat::RemoveHandle(hPrinter);
  if (ended) WakeSpooler();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI XcvDataW(HANDLE hXcv, PCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                     DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus) {
  auto h = GetHandle(hXcv);
  if (!h) return FALSE;
  if (h->type != PrinterHandle::Type::Xcv) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!pszDataName || !pdwStatus) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!h->xcvHost || !h->xcv || !h->xcvHost->table.pfnXcvDataPort) {
    // A monitor of the older kind has no configuration channel.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (pcbOutputNeeded) *pcbOutputNeeded = 0;
  if (DWORD fault = XcvFault(h->xcvMonitor, pszDataName)) {
    *pdwStatus = fault;
    return TRUE;
  }
  DWORD need = 0;
  *pdwStatus = h->xcvHost->table.pfnXcvDataPort(h->xcv, pszDataName, pInputData, cbInputData, pOutputData,
                                                cbOutputData, &need);
  if (pcbOutputNeeded) *pcbOutputNeeded = need;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // extern "C"

namespace plat::spool {

PrinterHandle::~PrinterHandle() {
  if (xcv && xcvHost && xcvHost->table.pfnXcvClosePort) {
    DWORD lastError = GetLastError();
    xcvHost->table.pfnXcvClosePort(xcv);
    SetLastError(lastError);
  }
}

}  // namespace plat::spool

extern "C" {

// ---- Documents -----------------------------------------------------------------------------------

DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  auto h = GetPrinterHandle(hPrinter, PRINTER_ACCESS_USE);
  if (!h) return 0;
  if (Level != 1 && Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  auto* info = reinterpret_cast<DOC_INFO_1W*>(pDocInfo);
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(h->mutex);
  if (h->job) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return 0;
  }
  std::u16string document = Str(info->pDocName), output = Str(info->pOutputFile);
  std::u16string datatype = info->pDatatype && *info->pDatatype ? std::u16string(info->pDatatype) : h->datatype;
  std::u16string user = plat::spool::UserName();
  WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  std::u16string machine = GetComputerNameW(computer, &size) ? u"\\\\" + std::u16string(computer) : u"";
  DWORD job = 0;
  bool sendWhileWritten = false;
  // The writer is entered in the machine's process table, where the spooler looks for it later.
  if (HANDLE self = OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId())) CloseHandle(self);
  if (!Transact(true, [&](Db& db) -> DWORD {
        auto p = ReadPrinter(db, h->printer);
        if (!p) return ERROR_PRINTER_DELETED;
        if (p->status & PRINTER_STATUS_PENDING_DELETION) return ERROR_PRINTER_DELETED;
        if (datatype.empty()) datatype = p->datatype;
        sendWhileWritten = !(p->attributes & PRINTER_ATTRIBUTE_QUEUED);
        if (!NamesEqual(datatype, u"RAW") && !NamesEqual(datatype, u"RAW [FF appended]") &&
            !NamesEqual(datatype, u"RAW [FF auto]") && !NamesEqual(datatype, u"NT EMF 1.008") &&
            !NamesEqual(datatype, u"TEXT"))
          return ERROR_INVALID_DATATYPE;
        std::string devmode = h->devmode.empty() ? p->devmode : h->devmode;
        Query(db,
              "INSERT INTO jobs(printer, document, datatype, user, machine, status, status_text, priority, "
              "total_pages, pages_printed, size, submitted, devmode, output) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, '', ?7, 0, 0, 0, ?8, ?9, ?10)")
            .Bind(1, h->printer).Bind(2, document).Bind(3, datatype).Bind(4, user).Bind(5, machine)
            .Bind(6, JOB_STATUS_SPOOLING).Bind(7, p->defaultPriority ? p->defaultPriority : DEF_PRIORITY)
            .Bind(8, static_cast<std::int64_t>(plat::ClockFileTime())).BindBlob(9, devmode).Bind(10, output).Step();
        job = static_cast<DWORD>(db.LastId());
        // The process that writes it: a job whose writer ended without EndDocPrinter is dropped.
        Query(db, "INSERT OR REPLACE INTO job_writers(job, pid) VALUES(?1, ?2)").Bind(1, job).Bind(2, GetCurrentProcessId()).Step();
        return ERROR_SUCCESS;
      }))
    return 0;
  auto host = plat::HostPath(SpoolFileName(job));
  int fd = -1;
  if (host) {
    std::error_code ec;
    fs::create_directories(host->parent_path(), ec);
    fd = ::open(host->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  if (fd < 0) {
    Transact(true, [&](Db& db) -> DWORD {
      Query(db, "DELETE FROM jobs WHERE id = ?1").Bind(1, job).Step();
      return ERROR_SUCCESS;
    });
    SetLastError(ERROR_NO_SPOOL_SPACE);
    return 0;
  }
  h->job = job;
  h->spoolFd = fd;
  if (sendWhileWritten) WakeSpooler();
  SetLastError(ERROR_SUCCESS);
  return job;
}

DWORD WINAPI StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  if (Level != 1 && Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  auto* info = reinterpret_cast<DOC_INFO_1A*>(pDocInfo);
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string doc = info->pDocName ? plat::FromAnsi(info->pDocName) : u"";
  std::u16string out = info->pOutputFile ? plat::FromAnsi(info->pOutputFile) : u"";
  std::u16string type = info->pDatatype ? plat::FromAnsi(info->pDatatype) : u"";
  DOC_INFO_1W w{info->pDocName ? doc.data() : nullptr, info->pOutputFile ? out.data() : nullptr,
                info->pDatatype ? type.data() : nullptr};
  return StartDocPrinterW(hPrinter, 1, reinterpret_cast<LPBYTE>(&w));
}

static std::shared_ptr<PrinterHandle> DocumentHandle(HANDLE hPrinter) {
  auto h = GetHandle(hPrinter);
  if (!h) return nullptr;
  if (h->type != PrinterHandle::Type::Printer) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return h;
}

BOOL WINAPI StartPagePrinter(HANDLE hPrinter) {
  auto h = DocumentHandle(hPrinter);
  if (!h) return FALSE;
  std::lock_guard lock(h->mutex);
  if (!h->job) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  h->inPage = true;
  DWORD job = h->job;
  return Transact(true, [&](Db& db) -> DWORD {
    Query(db, "UPDATE jobs SET total_pages = total_pages + 1 WHERE id = ?1").Bind(1, job).Step();
    return ERROR_SUCCESS;
  });
}

BOOL WINAPI EndPagePrinter(HANDLE hPrinter) {
  auto h = DocumentHandle(hPrinter);
  if (!h) return FALSE;
  std::lock_guard lock(h->mutex);
  if (!h->job) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  h->inPage = false;
  return TRUE;
}

BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  if (pcWritten) *pcWritten = 0;
  auto h = DocumentHandle(hPrinter);
  if (!h) return FALSE;
  if (!pcWritten || (cbBuf && !pBuf)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(h->mutex);
  if (!h->job) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  WriteFaults faults;
  DWORD job = h->job;
  if (!Transact(false, [&](Db& db) -> DWORD {
        if (!ReadPrinter(db, h->printer)) return ERROR_PRINTER_DELETED;
        Query q(db, "SELECT status FROM jobs WHERE id = ?1");
        if (!q.Bind(1, job).Step() || (q.Int(0) & JOB_STATUS_DELETING)) return ERROR_PRINT_CANCELLED;
        faults = ReadWriteFaults(db, h->printer);
        return ERROR_SUCCESS;
      }))
    return FALSE;
  if (faults.refuse) {
    SetLastError(faults.refuse);
    return FALSE;
  }
  DWORD toWrite = faults.shortBytes ? std::min(cbBuf, faults.shortBytes) : cbBuf;
  DWORD written = 0;
  while (written < toWrite) {
    ssize_t n = ::write(h->spoolFd, static_cast<const BYTE*>(pBuf) + written, toWrite - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *pcWritten = written;
      SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
      return FALSE;
    }
    written += static_cast<DWORD>(n);
  }
  *pcWritten = written;
  Transact(true, [&](Db& db) -> DWORD {
    Query(db, "UPDATE jobs SET size = size + ?1 WHERE id = ?2").Bind(1, written).Bind(2, job).Step();
    return ERROR_SUCCESS;
  });
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI EndDocPrinter(HANDLE hPrinter) {
  auto h = DocumentHandle(hPrinter);
  if (!h) return FALSE;
  std::lock_guard lock(h->mutex);
  if (!h->job) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  FinishDocument(*h, false);
  WakeSpooler();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI AbortPrinter(HANDLE hPrinter) {
  auto h = DocumentHandle(hPrinter);
  if (!h) return FALSE;
  std::lock_guard lock(h->mutex);
  if (!h->job) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  FinishDocument(*h, true);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// ---- Jobs ----------------------------------------------------------------------------------------

BOOL WINAPI EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                      LPDWORD pcbNeeded, LPDWORD pcReturned) {
  auto h = GetPrinterHandle(hPrinter, 0);
  if (!h) return FALSE;
  if (Level != 1 && Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (!pcbNeeded || !pcReturned) {
    SetLastError(RPC_X_NULL_REF_POINTER);
    return FALSE;
  }
  std::vector<JobRow> jobs;
  if (!Transact(false, [&](Db& db) -> DWORD {
        jobs = ReadJobs(db, h->printer, std::nullopt);
        return ERROR_SUCCESS;
      }))
    return FALSE;
  std::vector<JobRow> chosen;
  for (std::size_t i = FirstJob; i < jobs.size() && chosen.size() < NoJobs; ++i) chosen.push_back(jobs[i]);
  return PackRecords(pJob, cbBuf, pcbNeeded, pcReturned, Level == 1 ? sizeof(JOB_INFO_1W) : sizeof(JOB_INFO_2W),
                     chosen.size(), [&](Packer& p, std::size_t i) { FillJob(p, i, Level, chosen[i]); });
}

BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) {
  auto h = GetPrinterHandle(hPrinter, 0);
  if (!h) return FALSE;
  if (Level != 1 && Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (!pcbNeeded) {
    SetLastError(RPC_X_NULL_REF_POINTER);
    return FALSE;
  }
  std::vector<JobRow> jobs;
  if (!Transact(false, [&](Db& db) -> DWORD {
        jobs = ReadJobs(db, h->printer, JobId);
        return jobs.empty() ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
      }))
    return FALSE;
  return PackRecords(pJob, cbBuf, pcbNeeded, nullptr, Level == 1 ? sizeof(JOB_INFO_1W) : sizeof(JOB_INFO_2W), 1,
                     [&](Packer& p, std::size_t i) { FillJob(p, i, Level, jobs[0]); });
}

BOOL WINAPI GetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) {
  // The ANSI records have the same layout; their texts are converted in place of the wide ones.
  std::vector<BYTE> wide;
  DWORD need = 0;
  if (!GetJobW(hPrinter, JobId, Level, nullptr, 0, &need) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return FALSE;
  wide.resize(need);
  if (!GetJobW(hPrinter, JobId, Level, wide.data(), need, &need)) return FALSE;
  auto text = [](LPWSTR s) { return s ? plat::ToAnsi(s) : std::string(); };
  std::vector<std::string> strings;
  std::vector<LPWSTR*> slots;
  std::string devmode;
  if (Level == 1) {
    auto* j = reinterpret_cast<JOB_INFO_1W*>(wide.data());
    slots = {&j->pPrinterName, &j->pMachineName, &j->pUserName, &j->pDocument, &j->pDatatype, &j->pStatus};
  } else {
    auto* j = reinterpret_cast<JOB_INFO_2W*>(wide.data());
    slots = {&j->pPrinterName, &j->pMachineName, &j->pUserName, &j->pDocument, &j->pNotifyName,
             &j->pDatatype, &j->pPrintProcessor, &j->pParameters, &j->pDriverName, &j->pStatus};
    if (j->pDevMode) devmode.assign(reinterpret_cast<const char*>(j->pDevMode), DevmodeSize(j->pDevMode));
  }
  std::size_t fixed = Level == 1 ? sizeof(JOB_INFO_1W) : sizeof(JOB_INFO_2W);
  std::size_t total = fixed + (devmode.size() + 7) / 8 * 8;
  for (LPWSTR* slot : slots) {
    strings.push_back(*slot ? text(*slot) : std::string());
    if (*slot) total += strings.back().size() + 1;
  }
  if (pcbNeeded) *pcbNeeded = static_cast<DWORD>(total);
  if (cbBuf < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (!pJob) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  std::memcpy(pJob, wide.data(), fixed);
  std::size_t at = fixed;
  if (!devmode.empty()) {
    std::memcpy(pJob + at, devmode.data(), devmode.size());
    reinterpret_cast<JOB_INFO_2W*>(pJob)->pDevMode = reinterpret_cast<LPDEVMODEW>(pJob + at);
    at += (devmode.size() + 7) / 8 * 8;
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    auto offset = reinterpret_cast<BYTE*>(slots[i]) - wide.data();
    auto* target = reinterpret_cast<char**>(pJob + offset);
    if (!*slots[i]) {
      *target = nullptr;
      continue;
    }
    std::memcpy(pJob + at, strings[i].c_str(), strings[i].size() + 1);
    *target = reinterpret_cast<char*>(pJob + at);
    at += strings[i].size() + 1;
  }
  return TRUE;
}

BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
  auto h = GetPrinterHandle(hPrinter, 0);
  if (!h) return FALSE;
  if (Level > 2 || (Level == 0 && Command == 0) || (Level != 0 && !pJob)) {
    SetLastError(Level > 2 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Command > JOB_CONTROL_RELEASE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::optional<std::u16string> document, statusText;
  DWORD priority = 0, statusBits = 0;
  constexpr DWORD kSettable = JOB_STATUS_ERROR | JOB_STATUS_OFFLINE | JOB_STATUS_PAPEROUT |
                              JOB_STATUS_USER_INTERVENTION | JOB_STATUS_BLOCKED_DEVQ;
  if (Level == 1) {
    auto* j = reinterpret_cast<JOB_INFO_1W*>(pJob);
    if (j->pDocument) document = j->pDocument;
    if (j->pStatus) statusText = j->pStatus;
    priority = j->Priority;
    statusBits = j->Status;
  } else if (Level == 2) {
    auto* j = reinterpret_cast<JOB_INFO_2W*>(pJob);
    if (j->pDocument) document = j->pDocument;
    if (j->pStatus) statusText = j->pStatus;
    priority = j->Priority;
    statusBits = j->Status;
  }
  if (Level != 0 && priority != 0 && priority > MAX_PRIORITY) {
    SetLastError(ERROR_INVALID_PRIORITY);
    return FALSE;
  }
  bool removed = false;
  if (!Transact(true, [&](Db& db) -> DWORD {
        Query q(db, "SELECT status FROM jobs WHERE id = ?1 AND printer = ?2");
        if (!q.Bind(1, JobId).Bind(2, h->printer).Step()) return ERROR_INVALID_PARAMETER;
        DWORD status = static_cast<DWORD>(q.Int(0));
        if (Level != 0) {
          status = (status & ~kSettable) | (statusBits & kSettable);
          if (document) Query(db, "UPDATE jobs SET document = ?1 WHERE id = ?2").Bind(1, *document).Bind(2, JobId).Step();
          if (statusText)
            Query(db, "UPDATE jobs SET status_text = ?1 WHERE id = ?2").Bind(1, *statusText).Bind(2, JobId).Step();
          if (priority) Query(db, "UPDATE jobs SET priority = ?1 WHERE id = ?2").Bind(1, priority).Bind(2, JobId).Step();
        }
        switch (Command) {
          case 0: break;
          case JOB_CONTROL_PAUSE: status |= JOB_STATUS_PAUSED; break;
          case JOB_CONTROL_RESUME: status &= ~JOB_STATUS_PAUSED; break;
          case JOB_CONTROL_RESTART:
            status = (status | JOB_STATUS_RESTART) & ~(JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE | JOB_STATUS_ERROR);
            // A job that is not being sent waits in the queue again.
            if (!(status & JOB_STATUS_PRINTING)) status &= ~JOB_STATUS_RESTART;
            break;
          case JOB_CONTROL_SENT_TO_PRINTER: status |= JOB_STATUS_COMPLETE; break;
          case JOB_CONTROL_LAST_PAGE_EJECTED: status |= JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE; break;
          case JOB_CONTROL_RETAIN: status |= JOB_STATUS_RETAINED; break;
          case JOB_CONTROL_RELEASE: status &= ~JOB_STATUS_RETAINED; break;
          case JOB_CONTROL_CANCEL:
          case JOB_CONTROL_DELETE:
            Query(db, "UPDATE jobs SET status = ?1 WHERE id = ?2").Bind(1, status).Bind(2, JobId).Step();
            return CancelOrDelete(db, JobId, removed);
        }
        Query(db, "UPDATE jobs SET status = ?1 WHERE id = ?2").Bind(1, status).Bind(2, JobId).Step();
        return ERROR_SUCCESS;
      }))
    return FALSE;
  if (removed) RemoveSpoolFile(JobId);
  if (Command == JOB_CONTROL_RESUME || Command == JOB_CONTROL_RESTART || Command == JOB_CONTROL_RELEASE) WakeSpooler();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI SetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
  // Commands carry no text; records with texts come only through the wide form.
  if (Level != 0) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  return SetJobW(hPrinter, JobId, 0, pJob, Command);
}

}  // extern "C"

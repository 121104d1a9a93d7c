// Despooling: the machine's spooler process (spoolsv.exe) takes each finished job from the queue
// and sends its spool file to the printer's port, through the language monitor that the driver
// names when there is one, else straight to the port monitor. No lock of the spooler is held while
// a monitor runs: monitors call OpenPrinter, SetJob, GetJob and SetPrinterData from their threads.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "plat/machine.h"
#include "plat/process.h"
#include "plat/paths.h"
#include "plat/text.h"
#include "platform/spooler/despool.h"

#include "platform/machine/build_programs.h"
#include "platform/spooler/monitors.h"
#include "platform/spooler/spooler_internal.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

namespace plat::spool {

DWORD LocalPortXcv(std::u16string_view command, PBYTE in, DWORD cbIn, PBYTE out, DWORD cbOut, PDWORD pcbNeeded);

namespace {

constexpr const char16_t* kProcessMutex = u"Global\\VxSpoolerProcess";
constexpr const char16_t* kWorkEvent = u"Global\\VxSpoolerWork";
// Zero-byte writes in a row after which a port counts as stalled (a language monitor answers its
// first calls of a job with 0 bytes on purpose).
constexpr int kMaxEmptyWrites = 64;
// How often a job that is sent while it is written looks for more data (simulated milliseconds).
constexpr DWORD kSpoolPollMilliseconds = 10;

// ---- The "Local Port" monitor: FILE: (the job's output file) and ports that are file paths ------

struct LocalPort {
  std::u16string name;
  int fd = -1;
  DWORD job = 0;
  std::u16string printer;
};

BOOL WINAPI LocalOpenPort(HANDLE, LPWSTR pName, PHANDLE pHandle) {
  if (!pName || !pHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pHandle = new LocalPort{pName};
  return TRUE;
}

BOOL WINAPI LocalStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo) {
  auto* port = static_cast<LocalPort*>(hPort);
  if (!port || !pDocInfo || (Level != 1 && Level != 2)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (port->fd >= 0) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  auto* doc = reinterpret_cast<DOC_INFO_1W*>(pDocInfo);
  std::u16string target = NamesEqual(port->name, u"FILE:") ? Str(doc->pOutputFile) : port->name;
  if (target.empty() || target.find_first_of(u":\\") == std::u16string::npos) {
    // FILE: without a file would ask the user for one; no window asks here.
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  auto host = HostPath(target);
  if (!host) return FALSE;
  int fd = ::open(host->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  port->fd = fd;
  port->job = JobId;
  port->printer = Str(pPrinterName);
  return TRUE;
}

BOOL WINAPI LocalWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  auto* port = static_cast<LocalPort*>(hPort);
  if (pcbWritten) *pcbWritten = 0;
  if (!port || port->fd < 0 || !pcbWritten || (cbBuf && !pBuffer)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ssize_t n;
  do n = ::write(port->fd, pBuffer, cbBuf);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
    return FALSE;
  }
  *pcbWritten = static_cast<DWORD>(n);
  return TRUE;
}

BOOL WINAPI LocalReadPort(HANDLE, LPBYTE, DWORD, LPDWORD pcbRead) {
  if (pcbRead) *pcbRead = 0;
  SetLastError(ERROR_NOT_SUPPORTED);  // a file answers nothing
  return FALSE;
}

BOOL WINAPI LocalEndDocPort(HANDLE hPort) {
  auto* port = static_cast<LocalPort*>(hPort);
  if (!port || port->fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ::close(port->fd);
  port->fd = -1;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE};
  if (OpenPrinterW(port->printer.data(), &printer, &defaults)) {
    SetJobW(printer, port->job, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER);
    ClosePrinter(printer);
  }
  return TRUE;
}

BOOL WINAPI LocalClosePort(HANDLE hPort) {
  auto* port = static_cast<LocalPort*>(hPort);
  if (!port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (port->fd >= 0) ::close(port->fd);
  delete port;
  return TRUE;
}

BOOL WINAPI LocalGetPrinterDataFromPort(HANDLE, DWORD, LPWSTR, LPWSTR, DWORD, LPWSTR, DWORD, LPDWORD) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

// The channel of ",XcvMonitor Local Port" and ",XcvPort <local port>".
struct LocalXcv {
  DWORD access = 0;
};

BOOL WINAPI LocalXcvOpenPort(HANDLE, LPCWSTR, DWORD GrantedAccess, PHANDLE phXcv) {
  if (!phXcv) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phXcv = new LocalXcv{GrantedAccess};
  return TRUE;
}

DWORD WINAPI LocalXcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                              DWORD cbOutputData, PDWORD pcbOutputNeeded) {
  if (!hXcv || !pszDataName) return ERROR_INVALID_PARAMETER;
  return LocalPortXcv(pszDataName, pInputData, cbInputData, pOutputData, cbOutputData, pcbOutputNeeded);
}

BOOL WINAPI LocalXcvClosePort(HANDLE hXcv) {
  delete static_cast<LocalXcv*>(hXcv);
  return TRUE;
}

}  // namespace

MONITOR2 LocalMonitor2() {
  MONITOR2 m{};
  m.cbSize = sizeof m;
  m.pfnOpenPort = LocalOpenPort;
  m.pfnStartDocPort = LocalStartDocPort;
  m.pfnWritePort = LocalWritePort;
  m.pfnReadPort = LocalReadPort;
  m.pfnEndDocPort = LocalEndDocPort;
  m.pfnClosePort = LocalClosePort;
  m.pfnGetPrinterDataFromPort = LocalGetPrinterDataFromPort;
  m.pfnXcvOpenPort = LocalXcvOpenPort;
  m.pfnXcvDataPort = LocalXcvDataPort;
  m.pfnXcvClosePort = LocalXcvClosePort;
  return m;
}

namespace {

// ---- One job -------------------------------------------------------------------------------------

struct Work {
  DWORD job = 0;
  std::u16string printer, port, document, output, datatype, languageMonitor;
  DWORD attributes = 0;
};

constexpr DWORD kNotReady = JOB_STATUS_SPOOLING | JOB_STATUS_PAUSED | JOB_STATUS_DELETING | JOB_STATUS_PRINTING |
                            JOB_STATUS_ERROR | JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED | JOB_STATUS_RETAINED;

// Whether the machine counts the process as running (its host process may still be finishing its
// exit after the machine marked it ended).
bool ProcessAlive(pid_t pid) {
  if (pid <= 0) return false;
  DWORD lastError = GetLastError();
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  bool alive = process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  if (process) CloseHandle(process);
  SetLastError(lastError);
  return alive;
}

// Jobs still being spooled by a process that has ended: their documents will never end.
void DropAbandonedJobs() {
  std::vector<DWORD> dropped;
  Transact(true, [&](Db& db) -> DWORD {
    Query q(db, "SELECT job, pid FROM job_writers");
    std::vector<std::pair<DWORD, pid_t>> writers;
    while (q.Step()) writers.emplace_back(static_cast<DWORD>(q.Int(0)), static_cast<pid_t>(q.Int(1)));
    for (auto [job, pid] : writers) {
      if (ProcessAlive(pid)) continue;
      Query(db, "DELETE FROM jobs WHERE id = ?1 AND (status & ?2) != 0").Bind(1, job).Bind(2, JOB_STATUS_SPOOLING).Step();
      Query(db, "DELETE FROM job_writers WHERE job = ?1").Bind(1, job).Step();
      dropped.push_back(job);
    }
    return ERROR_SUCCESS;
  });
  for (DWORD job : dropped)
    if (auto host = HostPath(SpoolFileName(job))) {
      std::error_code ec;
      fs::remove(*host, ec);
    }
}

// The next ready job, marked as being sent unless only asked whether there is one.
std::optional<Work> TakeJob(bool mark = true) {
  if (mark) DropAbandonedJobs();
  std::optional<Work> work;
  Transact(mark, [&](Db& db) -> DWORD {
    Query q(db,
            "SELECT jobs.id, jobs.printer, jobs.document, jobs.output, jobs.datatype FROM jobs JOIN printers "
            "ON printers.id = jobs.printer WHERE ((jobs.status & ?1) = 0 OR ((jobs.status & ?1) = ?3 AND "
            "(printers.attributes & ?4) = 0)) AND (printers.status & ?2) = 0 AND NOT EXISTS (SELECT 1 FROM jobs "
            "AS sending WHERE sending.printer = jobs.printer AND (sending.status & ?5) != 0) "
            "ORDER BY jobs.priority DESC, jobs.id LIMIT 1");
    // A printer without PRINTER_ATTRIBUTE_QUEUED starts a job while it is still being written; a
    // printer sends one job at a time.
    q.Bind(1, kNotReady).Bind(2, PRINTER_STATUS_PAUSED | PRINTER_STATUS_PENDING_DELETION)
        .Bind(3, JOB_STATUS_SPOOLING).Bind(4, PRINTER_ATTRIBUTE_QUEUED).Bind(5, JOB_STATUS_PRINTING);
    if (!q.Step()) return ERROR_SUCCESS;
    Work w;
    w.job = static_cast<DWORD>(q.Int(0));
    std::int64_t printer = q.Int(1);
    w.document = q.Text(2);
    w.output = q.Text(3);
    w.datatype = q.Text(4);
    auto p = ReadPrinter(db, printer);
    if (!p) return ERROR_SUCCESS;
    w.printer = p->name;
    w.port = p->port.substr(0, p->port.find(u','));
    w.attributes = p->attributes;
    if (auto d = ReadDriver(db, p->driver, kEnvironment)) w.languageMonitor = d->monitor;
    if (mark)
      Query(db, "UPDATE jobs SET status = status | ?1 WHERE id = ?2").Bind(1, JOB_STATUS_PRINTING).Bind(2, w.job).Step();
    work = std::move(w);
    return ERROR_SUCCESS;
  });
  return work;
}

bool JobCancelled(DWORD job) {
  bool cancelled = true;
  Transact(false, [&](Db& db) -> DWORD {
    Query q(db, "SELECT status FROM jobs WHERE id = ?1");
    cancelled = !q.Bind(1, job).Step() || (q.Int(0) & JOB_STATUS_DELETING);
    return ERROR_SUCCESS;
  });
  return cancelled;
}

enum class SpoolState { Writing, Ended, Cancelled };

// Whether the job's document is still being written by a live process.
SpoolState StateOf(DWORD job) {
  SpoolState state = SpoolState::Cancelled;
  pid_t writer = 0;
  Transact(false, [&](Db& db) -> DWORD {
    Query q(db, "SELECT status FROM jobs WHERE id = ?1");
    if (!q.Bind(1, job).Step()) return ERROR_SUCCESS;
    DWORD status = static_cast<DWORD>(q.Int(0));
    if (status & JOB_STATUS_DELETING) return ERROR_SUCCESS;
    state = (status & JOB_STATUS_SPOOLING) ? SpoolState::Writing : SpoolState::Ended;
    Query w(db, "SELECT pid FROM job_writers WHERE job = ?1");
    if (w.Bind(1, job).Step()) writer = static_cast<pid_t>(w.Int(0));
    return ERROR_SUCCESS;
  });
  if (state == SpoolState::Writing && !ProcessAlive(writer)) state = SpoolState::Cancelled;
  return state;
}

void SetJobText(DWORD job, std::u16string_view text, DWORD addStatus) {
  Transact(true, [&](Db& db) -> DWORD {
    Query(db, "UPDATE jobs SET status_text = ?1, status = (status & ~?2) | ?3 WHERE id = ?4")
        .Bind(1, text).Bind(2, JOB_STATUS_PRINTING).Bind(3, addStatus).Bind(4, job).Step();
    return ERROR_SUCCESS;
  });
}

// Sends the spool file; answers ERROR_SUCCESS or why it could not.
DWORD SendJob(const Work& w) {
  // The port's monitor below (reached through the router, which finds it by the port's name and
  // applies the faults a test set), and the language monitor above it when the driver names one.
  if (!MonitorForPort(w.port)) return GetLastError() ? GetLastError() : ERROR_UNKNOWN_PORT;
  MONITOR portMonitor = PortRouter();
  MONITOR2 portMonitor2 = PortRouter2();
  std::shared_ptr<MonitorHost> languageHost;
  std::optional<MONITOR> language;
  if (!w.languageMonitor.empty()) {
    languageHost = FindMonitor(w.languageMonitor);
    if (!languageHost) return GetLastError() ? GetLastError() : ERROR_UNKNOWN_PRINT_MONITOR;
    if (languageHost->legacy) {
      language = *languageHost->legacy;
    } else {
      // A language monitor of the newer kind: its table's port calls, its OpenPortEx below.
      MONITOR m{};
      m.pfnStartDocPort = languageHost->table.pfnStartDocPort;
      m.pfnWritePort = languageHost->table.pfnWritePort;
      m.pfnReadPort = languageHost->table.pfnReadPort;
      m.pfnEndDocPort = languageHost->table.pfnEndDocPort;
      m.pfnClosePort = languageHost->table.pfnClosePort;
      language = m;
    }
  }
  MONITOR& top = language ? *language : portMonitor;
  if (!top.pfnStartDocPort || !top.pfnWritePort || !top.pfnEndDocPort || !top.pfnClosePort)
    return ERROR_INVALID_PRINT_MONITOR;
  std::u16string port = w.port, printer = w.printer;
  HANDLE hPort = nullptr;
  BOOL opened;
  if (languageHost && !languageHost->legacy)
    opened = languageHost->table.pfnOpenPortEx &&
             languageHost->table.pfnOpenPortEx(languageHost->hMonitor, nullptr, port.data(), printer.data(), &hPort,
                                               &portMonitor2);
  else if (language)
    opened = language->pfnOpenPortEx && language->pfnOpenPortEx(port.data(), printer.data(), &hPort, &portMonitor);
  else
    opened = portMonitor.pfnOpenPort(port.data(), &hPort);
  if (!opened) return GetLastError() ? GetLastError() : ERROR_OPEN_FAILED;
  std::u16string document = w.document, output = w.output, datatype = w.datatype;
  DOC_INFO_1W doc{document.data(), output.empty() ? nullptr : output.data(), datatype.data()};
  DWORD result = ERROR_SUCCESS;
  if (!top.pfnStartDocPort(hPort, printer.data(), w.job, 1, reinterpret_cast<LPBYTE>(&doc))) {
    result = GetLastError() ? GetLastError() : ERROR_OPEN_FAILED;
    top.pfnClosePort(hPort);
    return result;
  }
  int fd = -1;
  if (auto host = HostPath(SpoolFileName(w.job))) fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) result = ERROR_SPOOL_FILE_NOT_FOUND;
  std::vector<BYTE> buffer(65536);
  bool ended = false;
  while (result == ERROR_SUCCESS) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = ERROR_READ_FAULT;
    if (n == 0) {
      // The end of the file is the end of the job once its document has ended and what was written
      // before its end has been read.
      if (ended) break;
      SpoolState state = StateOf(w.job);
      if (state == SpoolState::Cancelled) {
        result = ERROR_PRINT_CANCELLED;
        break;
      }
      if (state == SpoolState::Ended) ended = true;
      else Sleep(kSpoolPollMilliseconds);
      continue;
    }
    if (n < 0) break;
    DWORD done = 0;
    int empty = 0;
    while (done < static_cast<DWORD>(n)) {
      if (JobCancelled(w.job)) {
        result = ERROR_PRINT_CANCELLED;
        break;
      }
      DWORD written = 0;
      if (!top.pfnWritePort(hPort, buffer.data() + done, static_cast<DWORD>(n) - done, &written)) {
        result = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        break;
      }
      if (written > static_cast<DWORD>(n) - done) written = static_cast<DWORD>(n) - done;
      empty = written ? 0 : empty + 1;
      if (empty > kMaxEmptyWrites) {
        result = ERROR_TIMEOUT;
        break;
      }
      done += written;
    }
  }
  if (fd >= 0) ::close(fd);
  top.pfnEndDocPort(hPort);
  top.pfnClosePort(hPort);
  return result;
}

// After the port: a restarted job waits again, a cancelled or sent one goes (unless printed jobs
// are kept), a failed one stays with its error.
void FinishJob(const Work& w, DWORD result) {
  bool remove = false;
  Transact(true, [&](Db& db) -> DWORD {
    Query q(db, "SELECT status FROM jobs WHERE id = ?1");
    if (!q.Bind(1, w.job).Step()) {
      remove = true;
      return ERROR_SUCCESS;
    }
    DWORD status = static_cast<DWORD>(q.Int(0)) & ~JOB_STATUS_PRINTING;
    if (status & JOB_STATUS_RESTART) {
      status &= ~(JOB_STATUS_RESTART | JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED | JOB_STATUS_ERROR);
    } else if ((status & JOB_STATUS_DELETING) || result == ERROR_PRINT_CANCELLED ||
               (result == ERROR_SUCCESS && !(w.attributes & PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS))) {
      Query(db, "DELETE FROM jobs WHERE id = ?1").Bind(1, w.job).Step();
      remove = true;
      return ERROR_SUCCESS;
    } else if (result == ERROR_SUCCESS) {
      status |= JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED;
    } else {
      status |= JOB_STATUS_ERROR;
    }
    Query(db, "UPDATE jobs SET status = ?1 WHERE id = ?2").Bind(1, status).Bind(2, w.job).Step();
    return ERROR_SUCCESS;
  });
  if (remove) {
    if (auto host = HostPath(SpoolFileName(w.job))) {
      std::error_code ec;
      fs::remove(*host, ec);
    }
  } else if (result != ERROR_SUCCESS) {
    SetJobText(w.job, u"Error " + FromUtf8(std::to_string(result)), JOB_STATUS_ERROR);
  }
}

}  // namespace

bool DespoolOne() {
  auto work = TakeJob();
  if (!work) return false;
  DWORD result = SendJob(*work);
  FinishJob(*work, result);
  return true;
}

namespace {

// One job on a thread of its own, so that a printer that takes its time holds up no other.
DWORD WINAPI JobThread(LPVOID param) {
  std::unique_ptr<Work> work(static_cast<Work*>(param));
  DWORD result = SendJob(*work);
  FinishJob(*work, result);
  if (HANDLE wake = OpenEventW(EVENT_MODIFY_STATE, FALSE, kWorkEvent)) {
    SetEvent(wake);  // the printer may have more jobs waiting
    CloseHandle(wake);
  }
  return 0;
}

// Jobs a spooler process that ended abruptly left marked as being sent are sent again.
void RequeueInterruptedJobs() {
  Transact(true, [&](Db& db) -> DWORD {
    Query(db, "UPDATE jobs SET status = status & ~?1 WHERE (status & ?1) != 0").Bind(1, JOB_STATUS_PRINTING).Step();
    return ERROR_SUCCESS;
  });
}

}  // namespace

int RunSpooler(DWORD idleMilliseconds) {
  SetRunsAsSystem(true);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kProcessMutex);
  if (!mutex) return 1;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return 0;  // another spooler serves the machine
  }
  RequeueInterruptedJobs();
  HANDLE work = CreateEventW(nullptr, FALSE, FALSE, kWorkEvent);
  std::vector<HANDLE> threads;
  for (;;) {
    while (auto next = TakeJob()) {
      auto* job = new Work(std::move(*next));
      HANDLE thread = CreateThread(nullptr, 0, JobThread, job, 0, nullptr);
      if (!thread) {
        JobThread(job);
        continue;
      }
      threads.push_back(thread);
    }
    // Threads that are done are let go; the process ends only when none runs and no work came.
    for (auto it = threads.begin(); it != threads.end();) {
      if (WaitForSingleObject(*it, 0) == WAIT_OBJECT_0) {
        CloseHandle(*it);
        it = threads.erase(it);
      } else {
        ++it;
      }
    }
    if (work && (WaitForSingleObject(work, idleMilliseconds) == WAIT_OBJECT_0 || !threads.empty())) continue;
    for (HANDLE thread : threads) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    threads.clear();
    // A client that found this process still running did not start another, so a job it queued
    // while this one was ending is looked for once the name is free, and served again unless a new
    // spooler took over.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    mutex = nullptr;
    if (!TakeJob(false)) break;
    mutex = CreateMutexW(nullptr, TRUE, kProcessMutex);
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) {
      if (mutex) CloseHandle(mutex);
      mutex = nullptr;
      break;  // the spooler that took over serves it
    }
  }
  if (work) CloseHandle(work);
  if (mutex) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  return 0;
}

HANDLE StartSpoolerProcess() {
  HANDLE running = OpenMutexW(SYNCHRONIZE, FALSE, kProcessMutex);
  if (running) {
    CloseHandle(running);
    return nullptr;
  }
  // The program is the machine's own System32\spoolsv.exe, copied there from the build.
  if (!InstallBuildProgram("spoolsv.exe", DriveRoot() / "Windows/System32/spoolsv.exe")) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::u16string cmd = u"C:\\Windows\\System32\\spoolsv.exe";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

void WakeSpooler() {
  if (MachineSetting("spooler.despool", "1") == "0") return;
  DWORD lastError = GetLastError();
  if (HANDLE work = OpenEventW(EVENT_MODIFY_STATE, FALSE, kWorkEvent)) {
    SetEvent(work);
    CloseHandle(work);
  }
  if (HANDLE process = StartSpoolerProcess()) CloseHandle(process);
  SetLastError(lastError);
}

}  // namespace plat::spool

// Processes: the machine's process table (process slots of the object store), CreateProcess over
// posix_spawn of a built program inside the machine, exit codes, termination and the account and
// session a process runs in.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kernel_internal.h"
#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/modules.h"
#include "plat/process.h"
#include "plat/text.h"
#include "win/kernel.h"

extern char** environ;

namespace fs = std::filesystem;

namespace plat {
namespace {
std::atomic<int> g_systemOverride{-1};

std::u16string BaseName(std::u16string_view path) {
  auto cut = path.find_last_of(u"\\/");
  return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}
}  // namespace

// A process's account is fixed when it starts; this one is read once per machine and kept.
std::atomic<int> g_accountCache{-1};
std::atomic<long long> g_sessionCache{-1};

void WatchMachineChanges() {
  static std::once_flag once;
  std::call_once(once, [] {
    OnMachineChange([] {
      g_accountCache.store(-1);
      g_sessionCache.store(-1);
    });
  });
}

bool AccountFromSettings() {
  std::string list = MachineSetting("account.system", "");
  if (list == "*") return true;
  std::u16string self = BaseName(ProcessImagePath());
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t end = list.find(';', pos);
    if (end == std::string::npos) end = list.size();
    std::u16string name = FromUtf8(list.substr(pos, end - pos));
    if (!name.empty() && NamesEqual(name, self)) return true;
    pos = end + 1;
  }
  return false;
}

bool RunsAsSystem() {
  if (int o = g_systemOverride.load(); o >= 0) return o != 0;
  if (kernel::Start().system >= 0) return kernel::Start().system != 0;
  WatchMachineChanges();
  int cached = g_accountCache.load();
  if (cached < 0) {
    cached = AccountFromSettings() ? 1 : 0;
    g_accountCache.store(cached);
  }
  return cached != 0;
}

void SetRunsAsSystem(bool system) {
  g_systemOverride.store(system ? 1 : 0);
  g_sessionCache.store(-1);
  int slot = kernel::CurrentProcessSlot();
  kernel::Locked l;
  if (l.ok() && slot >= 0) {
    l[slot].system = system;
    l[slot].session = kernel::CurrentSession();
  }
}

}  // namespace plat

namespace plat::kernel {

std::uint32_t UserSession() {
  std::string text = MachineSetting("user.session", "1");
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  return end == text.c_str() || v == 0 ? 1 : static_cast<std::uint32_t>(v);
}

std::uint32_t CurrentSession() {
  if (RunsAsSystem()) return 0;
  if (g_systemOverride.load() < 0 && Start().session >= 0) return static_cast<std::uint32_t>(Start().session);
  WatchMachineChanges();
  long long cached = g_sessionCache.load();
  if (cached < 0) {
    cached = UserSession();
    g_sessionCache.store(cached);
  }
  return static_cast<std::uint32_t>(cached);
}

namespace {

std::mutex g_selfMutex;
int g_selfSlot = -1;
Store* g_selfStore = nullptr;
std::shared_ptr<SlotObject> g_selfObject;

}  // namespace

int CurrentProcessSlot() {
  std::lock_guard lock(g_selfMutex);
  Store* store = CurrentStore();
  if (g_selfSlot >= 0 && g_selfStore == store) return g_selfSlot;
  // The reference to the previous machine's slot is dropped after the lock below is released:
  // dropping takes a store's lock itself.
  std::shared_ptr<SlotObject> previous = std::move(g_selfObject);
  Locked l(store);
  if (!l.ok()) return -1;
  ProcessId self = Self();
  int index = -1;
  const StartInfo& info = Start();
  if (info.processSlot >= 0 && l[info.processSlot].kind == Kind::Process &&
      (l[info.processSlot].pid == 0 || l[info.processSlot].pid == self.pid)) {
    index = info.processSlot;
    AddHolder(l, index, self);
    if (info.threadSlot >= 0 && l[info.threadSlot].kind == Kind::Thread) AddHolder(l, info.threadSlot, self);
  } else {
    index = AllocateSlot(l, Kind::Process, {});
    if (index < 0) return -1;
    l[index].parentPid = static_cast<std::int32_t>(::getppid());
    std::u16string image = ProcessImagePath();
    image.resize(std::min<std::size_t>(image.size(), kPathChars - 1));
    image.copy(l[index].image, image.size());
  }
  Slot& s = l[index];
  s.pid = self.pid;
  s.start = self.start;
  s.system = RunsAsSystem();
  s.session = CurrentSession();
  l.Changed();
  g_selfSlot = index;
  g_selfStore = store;
  // The process's own reference: it never drops while the process runs.
  g_selfObject = AdoptSlot(l, index);
  AddHolder(l, index, self);
  return index;
}

std::shared_ptr<SlotObject> CurrentProcessObject() {
  if (CurrentProcessSlot() < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard lock(g_selfMutex);
  return g_selfObject;
}

bool HandleIsCurrentProcess(HANDLE h) {
  auto obj = ReferenceHandleAs<SlotObject>(h);
  if (!obj || obj->kind() != Kind::Process) return false;
  return obj->index() == CurrentProcessSlot() && obj->store() == CurrentStore();
}

void MarkProcessEnded(DWORD code) {
  int slot = CurrentProcessSlot();
  Locked l;
  if (!l.ok()) return;
  if (slot >= 0) {
    l[slot].exitCode = code;
    l[slot].exited = 2;
  }
  for (int i = 0; i < kSlots; ++i) {
    if (!l.Tag(i)) continue;  // a free slot
    Slot& t = l[i];
    if (t.kind == Kind::Thread && t.pid == Self().pid && !t.exited) {
      t.exited = 1;
      t.exitCode = code;
    }
  }
  AbandonMutexesOf(l, Self().pid, 0);
  l.Changed();
}

}  // namespace plat::kernel

using namespace plat::kernel;

namespace {

// ---- Finding the program ---------------------------------------------------------------------------

bool HasExtension(std::u16string_view name) {
  auto slash = name.find_last_of(u"\\/");
  auto dot = name.rfind(u'.');
  return dot != std::u16string_view::npos && (slash == std::u16string_view::npos || dot > slash);
}

bool HasSeparator(std::u16string_view name) { return name.find_first_of(u"\\/:") != std::u16string_view::npos; }

std::u16string FolderOf(std::u16string_view path) {
  auto cut = path.find_last_of(u"\\/");
  return cut == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, cut));
}

std::u16string Join(std::u16string dir, std::u16string_view name) {
  if (!dir.empty() && dir.back() != u'\\' && dir.back() != u'/') dir += u'\\';
  return dir + std::u16string(name);
}

// The Windows path of an existing file, or nullopt.
std::optional<std::u16string> ExistingFile(std::u16string_view windowsPath) {
  auto full = plat::FullWindowsPath(windowsPath);
  if (!full) return std::nullopt;
  auto host = plat::HostPath(*full);
  std::error_code ec;
  if (!host || !fs::exists(*host, ec)) return std::nullopt;
  return full;
}

std::u16string CurrentDirectory() {
  WCHAR buf[MAX_PATH + 1];
  DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, buf);
  return n && n <= MAX_PATH ? std::u16string(buf, n) : std::u16string(u"C:\\");
}

std::vector<std::u16string> SearchFolders() {
  std::vector<std::u16string> dirs;
  dirs.push_back(FolderOf(plat::ProcessImagePath()));
  dirs.push_back(CurrentDirectory());
  dirs.push_back(u"C:\\Windows\\System32");
  dirs.push_back(u"C:\\Windows\\System");
  dirs.push_back(u"C:\\Windows");
  WCHAR path[4096];
  DWORD n = GetEnvironmentVariableW(u"PATH", path, 4096);
  if (n > 0 && n < 4096) {
    std::u16string_view rest(path, n);
    while (!rest.empty()) {
      auto semi = rest.find(u';');
      std::u16string_view dir = rest.substr(0, semi);
      if (!dir.empty()) dirs.emplace_back(dir);
      if (semi == std::u16string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
  }
  return dirs;
}

std::optional<std::u16string> FindProgram(std::u16string name, bool search) {
  if (!HasExtension(name)) name += u".exe";
  if (!search || HasSeparator(name)) return ExistingFile(name);
  for (const auto& dir : SearchFolders())
    if (auto found = ExistingFile(Join(dir, name))) return found;
  return std::nullopt;
}

// The program a command line names: a quoted first token, or else the shortest blank-separated
// prefix that names a file (as Windows tries "C:\Program", then "C:\Program Files\x.exe").
std::optional<std::u16string> ProgramOfCommandLine(std::u16string_view cmd) {
  std::size_t i = 0;
  while (i < cmd.size() && (cmd[i] == u' ' || cmd[i] == u'\t')) ++i;
  cmd.remove_prefix(i);
  if (cmd.empty()) return std::nullopt;
  if (cmd[0] == u'"') {
    auto close = cmd.find(u'"', 1);
    return FindProgram(std::u16string(cmd.substr(1, close == std::u16string_view::npos ? cmd.npos : close - 1)), true);
  }
  std::size_t pos = 0;
  for (;;) {
    std::size_t blank = cmd.find_first_of(u" \t", pos);
    std::u16string candidate(cmd.substr(0, blank));
    if (auto found = FindProgram(candidate, true)) return found;
    if (blank == std::u16string_view::npos) return std::nullopt;
    pos = blank + 1;
  }
}

// ---- Starting -------------------------------------------------------------------------------------

DWORD SignalExitCode(int sig) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS: return 0xC0000005u;  // access violation
    case SIGFPE: return 0xC0000094u;  // integer division by zero
    case SIGILL: return 0xC000001Du;  // illegal instruction
    case SIGABRT: return 0xC0000409u; // what abort() reports on Windows
    default: return 1;
  }
}

// Waits for a child in the background and records how it ended, unless it said so itself.
void WatchChild(Store* store, int slot, std::uint32_t serial, pid_t pid) {
  std::thread([store, slot, serial, pid] {
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    Locked l(store);
    if (!l.ok()) return;
    Slot& s = l[slot];
    if (s.kind == Kind::Process && s.serial == serial && s.exited != 2) {
      if (!s.terminated)
        s.exitCode = r < 0 ? 1 : WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                                                   : SignalExitCode(WTERMSIG(status));
      s.exited = 2;
    }
    if (s.kind == Kind::Process && s.serial == serial) AbandonMutexesOf(l, pid, 0);
    for (int i = 0; i < kSlots; ++i) {
      if (!l.Tag(i)) continue;  // a free slot
      Slot& t = l[i];
      if (t.kind == Kind::Thread && t.pid == pid && !t.exited) {
        t.exited = 1;
        t.exitCode = s.exitCode;
      }
    }
    l.Changed();
  }).detach();
}

bool IsExecutable(const fs::path& host) {
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4] = {};
  ssize_t n = ::read(fd, magic, 4);
  ::close(fd);
  return n == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
}

struct Account {
  bool system;
  std::uint32_t session;
};

std::u16string AnsiEnvironmentToWide(const char* block) {
  std::u16string out;
  const char* p = block;
  while (*p) {
    std::size_t n = std::strlen(p);
    out += plat::FromAnsi(std::string_view(p, n));
    out += u'\0';
    p += n + 1;
  }
  out += u'\0';
  if (out.size() == 1) out += u'\0';
  return out;
}

std::u16string WideEnvironment(const char16_t* block) {
  const char16_t* p = block;
  while (p[0] || p[1]) ++p;
  return std::u16string(block, p + 2);
}

BOOL Spawn(LPCWSTR applicationName, LPCWSTR commandLine, BOOL inheritHandles, DWORD flags,
           LPVOID environment, LPCWSTR currentDirectory, const STARTUPINFOW* startup,
           LPPROCESS_INFORMATION info, Account account, bool threadInherit, bool processInherit) {
  if (!info || (!applicationName && !commandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  CurrentProcessSlot();  // a parent is in the machine's process table before its child
  // The program.
  std::optional<std::u16string> program;
  if (applicationName && *applicationName) {
    program = ExistingFile(applicationName);
  } else if (commandLine) {
    program = ProgramOfCommandLine(commandLine);
  }
  if (!program) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  auto host = plat::HostPath(*program);
  std::error_code ec;
  if (!host || fs::is_directory(*host, ec)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!IsExecutable(*host)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return FALSE;
  }
  std::u16string cmd = commandLine ? std::u16string(commandLine) : std::u16string(applicationName);
  if (cmd.size() > 32767) {  // Windows's limit on a command line
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  // The current directory.
  std::u16string cwd;
  if (currentDirectory && *currentDirectory) {
    auto full = plat::FullWindowsPath(currentDirectory);
    auto dirHost = full ? plat::HostPath(*full) : std::nullopt;
    if (!dirHost || !fs::is_directory(*dirHost, ec)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    cwd = *full;
  } else {
    cwd = CurrentDirectory();
  }
  // The environment block.
  std::u16string block;
  if (environment) {
    block = (flags & CREATE_UNICODE_ENVIRONMENT) ? WideEnvironment(static_cast<const char16_t*>(environment))
                                                 : AnsiEnvironmentToWide(static_cast<const char*>(environment));
  } else {
    block = plat::SerializeEnvironment();
  }

  // The child's process and first-thread slots.
  std::shared_ptr<SlotObject> processObject, threadObject;
  {
    Locked l;
    int p = l.ok() ? AllocateSlot(l, Kind::Process, {}) : -1;
    int t = p >= 0 ? AllocateSlot(l, Kind::Thread, {}) : -1;
    if (t < 0) {
      if (p >= 0) DropHolder(l, p, Self());
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    Slot& ps = l[p];
    ps.parentPid = Self().pid;
    ps.system = account.system;
    ps.session = account.session;
    std::u16string image = program->substr(0, kPathChars - 1);
    image.copy(ps.image, image.size());
    l[t].suspended = (flags & CREATE_SUSPENDED) ? 1 : 0;
    processObject = AdoptSlot(l, p);
    threadObject = AdoptSlot(l, t);
  }

  // The inherited handles, and the standard handles as the host's descriptors 0 to 2.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string inherited;
  std::vector<std::shared_ptr<SlotObject>> inheritedSlots;
  std::vector<std::shared_ptr<plat::KernelObject>> keep;
  if (inheritHandles) {
    for (auto& [value, obj] : plat::InheritableHandles()) {
      int fd = obj->Descriptor();
      std::string state = obj->InheritState();
      char entry[400];
      std::snprintf(entry, sizeof entry, "%llx,%s,%d,%s;", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(value)),
                    obj->Kind(), fd, state.c_str());
      inherited += entry;
      if (fd >= 0) posix_spawn_file_actions_adddup2(&actions, fd, fd);  // clears close-on-exec in the child
      if (auto slot = std::dynamic_pointer_cast<SlotObject>(obj)) inheritedSlots.push_back(slot);
      keep.push_back(obj);
    }
  }
  if (startup && (startup->dwFlags & STARTF_USESTDHANDLES)) {
    HANDLE std[3] = {startup->hStdInput, startup->hStdOutput, startup->hStdError};
    for (int i = 0; i < 3; ++i) {
      auto obj = std[i] ? plat::ReferenceHandle(std[i]) : nullptr;
      if (obj && obj->Descriptor() >= 0) {
        posix_spawn_file_actions_adddup2(&actions, obj->Descriptor(), i);
        keep.push_back(obj);
      }
    }
  }

  // The child's host environment: ours without the platform's variables, then what it is to get.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "VX_PROCESS_SLOT=", 16) != 0 && std::strncmp(*e, "VX_THREAD_SLOT=", 15) != 0)
      env.emplace_back(*e);
  auto set = [&](const char* name, const std::string& value) {
    std::string prefix = std::string(name) + "=";
    env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }),
              env.end());
    env.push_back(prefix + value);
  };
  set("VX_MACHINE_ROOT", plat::MachineRoot().string());
  set(plat::kEnvironmentVariable, plat::EncodeEnvironmentForHost(block));
  set(plat::kCurrentDirectoryVariable, plat::ToUtf8(cwd));
  set(kProcessSlotVariable, std::to_string(processObject->index()));
  set(kThreadSlotVariable, std::to_string(threadObject->index()));
  set(kCommandLineVariable, plat::ToUtf8(cmd));
  set(kImagePathVariable, plat::ToUtf8(*program));
  set(kInheritVariable, inherited);
  set(kSessionVariable, std::to_string(account.session));
  set(kSystemVariable, account.system ? "1" : "0");
  set(kSuspendedVariable, (flags & CREATE_SUSPENDED) ? "1" : "0");
  if (startup) {
    set(kStartFlagsVariable, std::to_string(startup->dwFlags));
    if (startup->dwFlags & STARTF_USESHOWWINDOW) set(kShowWindowVariable, std::to_string(startup->wShowWindow));
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string hostPath = host->string();
  char* argv[] = {hostPath.data(), nullptr};

  pid_t pid = 0;
  int rc = posix_spawn(&pid, hostPath.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    SetLastError(rc == ENOEXEC   ? ERROR_BAD_EXE_FORMAT
                 : rc == EACCES  ? ERROR_ACCESS_DENIED
                 : rc == E2BIG   ? ERROR_BAD_ENVIRONMENT  // the environment block is too large to hand over
                 : rc == ENOMEM || rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY
                                                : ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  ProcessId child{pid, StartTimeOf(pid)};
  {
    Locked l(processObject->store());
    Slot& ps = l[processObject->index()];
    ps.pid = pid;
    ps.start = child.start;
    Slot& ts = l[threadObject->index()];
    ts.pid = pid;
    ts.start = child.start;
    ts.tid = pid;  // a host process's first thread has the process's id
    // The child holds what it inherited from the moment it runs.
    AddHolder(l, processObject->index(), child);
    AddHolder(l, threadObject->index(), child);
    for (auto& slot : inheritedSlots) AddHolder(l, slot->index(), child);
    l.Changed();
  }
  WatchChild(processObject->store(), processObject->index(), processObject->serial(), pid);
  info->dwProcessId = static_cast<DWORD>(pid);
  info->dwThreadId = static_cast<DWORD>(pid);
  info->hProcess = plat::InsertHandle(processObject, processInherit);
  info->hThread = plat::InsertHandle(threadObject, threadInherit);
  return TRUE;
}

STARTUPINFOW WideStartup(const STARTUPINFOA* a) {
  STARTUPINFOW w{};
  if (!a) return w;
  w.cb = sizeof w;
  w.dwX = a->dwX;
  w.dwY = a->dwY;
  w.dwXSize = a->dwXSize;
  w.dwYSize = a->dwYSize;
  w.dwFlags = a->dwFlags;
  w.wShowWindow = a->wShowWindow;
  w.hStdInput = a->hStdInput;
  w.hStdOutput = a->hStdOutput;
  w.hStdError = a->hStdError;
  return w;
}

Account CallerAccount() { return Account{plat::RunsAsSystem(), CurrentSession()}; }

}  // namespace

// The account a token stands for (token.cpp).
namespace plat::kernel {
bool TokenAccount(HANDLE token, bool* system, std::uint32_t* session);
}

extern "C" {

BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                           LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                           LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation) {
  return Spawn(lpApplicationName, lpCommandLine, bInheritHandles, dwCreationFlags, lpEnvironment, lpCurrentDirectory,
               lpStartupInfo, lpProcessInformation, CallerAccount(),
               lpThreadAttributes && lpThreadAttributes->bInheritHandle,
               lpProcessAttributes && lpProcessAttributes->bInheritHandle);
}

BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                           LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                           LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation) {
  std::u16string app = lpApplicationName ? plat::FromAnsi(lpApplicationName) : u"";
  std::u16string cmd = lpCommandLine ? plat::FromAnsi(lpCommandLine) : u"";
  std::u16string dir = lpCurrentDirectory ? plat::FromAnsi(lpCurrentDirectory) : u"";
  STARTUPINFOW si = WideStartup(lpStartupInfo);
  return Spawn(lpApplicationName ? app.c_str() : nullptr, lpCommandLine ? cmd.c_str() : nullptr, bInheritHandles,
               dwCreationFlags, lpEnvironment, lpCurrentDirectory ? dir.c_str() : nullptr, lpStartupInfo ? &si : nullptr,
               lpProcessInformation, CallerAccount(), lpThreadAttributes && lpThreadAttributes->bInheritHandle,
               lpProcessAttributes && lpProcessAttributes->bInheritHandle);
}

BOOL WINAPI CreateProcessAsUserW(HANDLE hToken, LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                 LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                                 BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                                 LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                                 LPPROCESS_INFORMATION lpProcessInformation) {
  Account account{};
  if (!TokenAccount(hToken, &account.system, &account.session)) return FALSE;
  return Spawn(lpApplicationName, lpCommandLine, bInheritHandles, dwCreationFlags, lpEnvironment, lpCurrentDirectory,
               lpStartupInfo, lpProcessInformation, account, lpThreadAttributes && lpThreadAttributes->bInheritHandle,
               lpProcessAttributes && lpProcessAttributes->bInheritHandle);
}

BOOL WINAPI CreateProcessAsUserA(HANDLE hToken, LPCSTR lpApplicationName, LPSTR lpCommandLine,
                                 LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                                 BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                                 LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                                 LPPROCESS_INFORMATION lpProcessInformation) {
  Account account{};
  if (!TokenAccount(hToken, &account.system, &account.session)) return FALSE;
  std::u16string app = lpApplicationName ? plat::FromAnsi(lpApplicationName) : u"";
  std::u16string cmd = lpCommandLine ? plat::FromAnsi(lpCommandLine) : u"";
  std::u16string dir = lpCurrentDirectory ? plat::FromAnsi(lpCurrentDirectory) : u"";
  STARTUPINFOW si = WideStartup(lpStartupInfo);
  return Spawn(lpApplicationName ? app.c_str() : nullptr, lpCommandLine ? cmd.c_str() : nullptr, bInheritHandles,
               dwCreationFlags, lpEnvironment, lpCurrentDirectory ? dir.c_str() : nullptr, lpStartupInfo ? &si : nullptr,
               lpProcessInformation, account, lpThreadAttributes && lpThreadAttributes->bInheritHandle,
               lpProcessAttributes && lpProcessAttributes->bInheritHandle);
}

void WINAPI ExitProcess(UINT uExitCode) {
  plat::DetachModulesAtExit();
  // The process's files stop holding their share modes before its end is visible to a waiting
  // parent, which may open them at once.
  plat::ReleaseProcessFiles();
  MarkProcessEnded(uExitCode);
  std::fflush(nullptr);
  ::_exit(static_cast<int>(uExitCode & 0xFF));
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  auto obj = SlotOf(hProcess);
  if (!obj || obj->kind() != Kind::Process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (obj->index() == CurrentProcessSlot() && obj->store() == CurrentStore()) ExitProcess(uExitCode);
  Locked l(obj->store());
  Slot& s = l[obj->index()];
  if (s.exited || s.pid == 0 || !Alive(ProcessId{s.pid, s.start})) {
    SetLastError(ERROR_ACCESS_DENIED);  // Windows refuses to end a process that has ended
    return FALSE;
  }
  if (::kill(s.pid, SIGKILL) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  s.terminated = 1;
  s.exitCode = uExitCode;
  s.exited = 2;
  AbandonMutexesOf(l, s.pid, 0);
  l.Changed();
  return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  auto obj = SlotOf(hProcess);
  if (!obj || obj->kind() != Kind::Process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpExitCode) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  Locked l(obj->store());
  Slot& s = l[obj->index()];
  bool ended = s.exited != 0;
  // A process that is not our child and vanished without a word: its end is all we know.
  if (!ended && s.pid != 0 && s.parentPid != Self().pid && !Alive(ProcessId{s.pid, s.start})) {
    s.exited = 1;
    ended = true;
  }
  *lpExitCode = ended ? s.exitCode : STILL_ACTIVE;
  return TRUE;
}

HANDLE WINAPI GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD WINAPI GetProcessId(HANDLE Process) {
  auto obj = SlotOf(Process);
  if (!obj || obj->kind() != Kind::Process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  Locked l(obj->store());
  return static_cast<DWORD>(l[obj->index()].pid);
}

HANDLE WINAPI OpenProcess(DWORD, BOOL bInheritHandle, DWORD dwProcessId) {
  if (dwProcessId == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  CurrentProcessSlot();
  std::shared_ptr<SlotObject> obj;
  {
    Locked l;
    if (!l.ok()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    for (int i = 0; i < kSlots && !obj; ++i) {
      if (!l.Tag(i)) continue;  // a free slot
      Slot& s = l[i];
      if (s.kind != Kind::Process || s.pid != static_cast<std::int32_t>(dwProcessId) || s.exited) continue;
      if (!Alive(ProcessId{s.pid, s.start})) continue;
      if (!AddHolder(l, i, Self())) break;
      obj = AdoptSlot(l, i);
    }
  }
  if (!obj) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return plat::InsertHandle(obj, bInheritHandle != FALSE);
}

BOOL WINAPI ProcessIdToSessionId(DWORD dwProcessId, DWORD* pSessionId) {
  if (!pSessionId) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwProcessId == GetCurrentProcessId()) {
    *pSessionId = CurrentSession();
    return TRUE;
  }
  Locked l;
  for (int i = 0; l.ok() && i < kSlots; ++i) {
    if (!l.Tag(i)) continue;  // a free slot
    Slot& s = l[i];
    if (s.kind == Kind::Process && s.pid == static_cast<std::int32_t>(dwProcessId) && !s.exited &&
        Alive(ProcessId{s.pid, s.start})) {
      *pSessionId = s.session;
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

void WINAPI GetStartupInfoW(LPSTARTUPINFOW lpStartupInfo) {
  if (!lpStartupInfo) return;
  *lpStartupInfo = STARTUPINFOW{};
  lpStartupInfo->cb = sizeof(STARTUPINFOW);
  lpStartupInfo->dwFlags = Start().startFlags & ~static_cast<DWORD>(STARTF_USESTDHANDLES);
  if (Start().showWindow >= 0) lpStartupInfo->wShowWindow = static_cast<WORD>(Start().showWindow);
}

void WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo) {
  if (!lpStartupInfo) return;
  STARTUPINFOW w;
  GetStartupInfoW(&w);
  *lpStartupInfo = STARTUPINFOA{};
  lpStartupInfo->cb = sizeof(STARTUPINFOA);
  lpStartupInfo->dwFlags = w.dwFlags;
  lpStartupInfo->wShowWindow = w.wShowWindow;
}

}  // extern "C"

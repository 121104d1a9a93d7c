// Enumeration of the machine's running processes (psapi and toolhelp), and the command line.
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "kernel_internal.h"
#include "plat/process.h"
#include "plat/text.h"
#include "win/kernel.h"

using namespace plat::kernel;

namespace {

// The one module of another process that the simulation can name: its program.
const HMODULE kProgramModule = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x140000000ULL));

struct ProcessRow {
  DWORD pid;
  DWORD parent;
  DWORD threads;
  std::u16string image;
};

std::vector<ProcessRow> RunningProcesses() {
  CurrentProcessSlot();
  std::vector<ProcessRow> rows;
  Locked l;
  if (!l.ok()) return rows;
  for (int i = 0; i < kSlots; ++i) {
    if (!l.Tag(i)) continue;  // a free slot
    Slot& s = l[i];
    if (s.kind != Kind::Process || s.exited || s.pid == 0 || !Alive(ProcessId{s.pid, s.start})) continue;
    bool seen = false;
    for (auto& r : rows) seen = seen || r.pid == static_cast<DWORD>(s.pid);
    if (seen) continue;
    rows.push_back(ProcessRow{static_cast<DWORD>(s.pid), static_cast<DWORD>(s.parentPid), 0, std::u16string(s.image)});
  }
  for (int i = 0; i < kSlots; ++i) {
    if (!l.Tag(i)) continue;  // a free slot
    Slot& t = l[i];
    if (t.kind != Kind::Thread || t.exited) continue;
    for (auto& r : rows)
      if (r.pid == static_cast<DWORD>(t.pid)) ++r.threads;
  }
  for (auto& r : rows)
    if (r.threads == 0) r.threads = 1;  // every running process has its first thread
  return rows;
}

// The program path of the process behind a handle.
bool ImageOf(HANDLE process, std::u16string* image) {
  auto obj = SlotOf(process);
  if (!obj || obj->kind() != Kind::Process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  Locked l(obj->store());
  *image = l[obj->index()].image;
  if (image->empty() && l[obj->index()].pid == Self().pid) *image = plat::ProcessImagePath();
  return true;
}

// Copies with Windows's truncation for these functions: as much as fits, terminated; the return
// is the characters copied without the terminator.
DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  DWORD n = static_cast<DWORD>(std::min<std::size_t>(text.size(), size - 1));
  text.copy(buffer, n);
  buffer[n] = 0;
  if (n < text.size()) SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return n;
}

class Snapshot : public plat::KernelObject {
 public:
  explicit Snapshot(std::vector<ProcessRow> rows) : rows(std::move(rows)) {}
  const char* Kind() const override { return "Snapshot"; }
  std::mutex mutex;
  std::vector<ProcessRow> rows;
  std::size_t next = 0;
};

BOOL FillEntry(HANDLE hSnapshot, LPPROCESSENTRY32W lppe, bool first) {
  auto snap = plat::ReferenceHandleAs<Snapshot>(hSnapshot);
  if (!snap) return FALSE;
  if (!lppe || lppe->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  std::lock_guard lock(snap->mutex);
  if (first) snap->next = 0;
  if (snap->next >= snap->rows.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  const ProcessRow& r = snap->rows[snap->next++];
  DWORD size = lppe->dwSize;
  *lppe = PROCESSENTRY32W{};
  lppe->dwSize = size;
  lppe->th32ProcessID = r.pid;
  lppe->th32ParentProcessID = r.parent;
  lppe->cntThreads = r.threads;
  lppe->pcPriClassBase = 8;  // normal priority class
  auto cut = r.image.find_last_of(u"\\/");
  std::u16string base = cut == std::u16string::npos ? r.image : r.image.substr(cut + 1);
  CopyOut(base, lppe->szExeFile, MAX_PATH);
  return TRUE;
}

std::u16string HostCommandLine() {
  // A program not started through the platform: its host arguments, quoted the Windows way.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string out;
  bool firstArg = true;
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    std::u16string arg = firstArg ? plat::ProcessImagePath() : plat::FromUtf8(all.substr(pos, end - pos));
    if (!out.empty()) out += u' ';
    if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos) {
      out += arg;
    } else {
      out += u'"';
      std::size_t slashes = 0;
      for (char16_t c : arg) {
        if (c == u'\\') {
          ++slashes;
          continue;
        }
        out.append(c == u'"' ? slashes * 2 + 1 : slashes, u'\\');
        slashes = 0;
        out += c;
      }
      out.append(slashes * 2, u'\\');
      out += u'"';
    }
    firstArg = false;
    pos = end + 1;
  }
  return out;
}

}  // namespace

extern "C" {

BOOL WINAPI EnumProcesses(DWORD* lpidProcess, DWORD cb, LPDWORD lpcbNeeded) {
  if (!lpcbNeeded || (!lpidProcess && cb)) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  auto rows = RunningProcesses();
  DWORD fit = cb / sizeof(DWORD);
  DWORD n = static_cast<DWORD>(std::min<std::size_t>(fit, rows.size()));
  for (DWORD i = 0; i < n; ++i) lpidProcess[i] = rows[i].pid;
  *lpcbNeeded = n * sizeof(DWORD);
  return TRUE;
}

BOOL WINAPI EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb, LPDWORD lpcbNeeded) {
  std::u16string image;
  if (!ImageOf(hProcess, &image)) return FALSE;
  if (!lpcbNeeded) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  *lpcbNeeded = sizeof(HMODULE);
  if (cb >= sizeof(HMODULE) && lphModule) lphModule[0] = kProgramModule;
  return TRUE;
}

DWORD WINAPI GetModuleFileNameExW(HANDLE hProcess, HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::u16string image;
  if (!ImageOf(hProcess, &image)) return 0;
  if (hModule && hModule != kProgramModule) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return CopyOut(image, lpFilename, nSize);
}

DWORD WINAPI GetModuleBaseNameW(HANDLE hProcess, HMODULE hModule, LPWSTR lpBaseName, DWORD nSize) {
  std::u16string image;
  if (!ImageOf(hProcess, &image)) return 0;
  if (hModule && hModule != kProgramModule) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  auto cut = image.find_last_of(u"\\/");
  return CopyOut(cut == std::u16string::npos ? image : image.substr(cut + 1), lpBaseName, nSize);
}

DWORD WINAPI GetProcessImageFileNameW(HANDLE hProcess, LPWSTR lpImageFileName, DWORD nSize) {
  std::u16string image;
  if (!ImageOf(hProcess, &image)) return 0;
  // The device form Windows reports: \Device\HarddiskVolume1\... for drive C:.
  if (image.size() >= 2 && image[1] == u':') image = u"\\Device\\HarddiskVolume1" + image.substr(2);
  return CopyOut(image, lpImageFileName, nSize);
}

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD) {
  if (!(dwFlags & TH32CS_SNAPPROCESS)) {
    // Only the process list is kept here.
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  return plat::InsertHandle(std::make_shared<Snapshot>(RunningProcesses()));
}

BOOL WINAPI Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) { return FillEntry(hSnapshot, lppe, true); }

BOOL WINAPI Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) { return FillEntry(hSnapshot, lppe, false); }

LPWSTR WINAPI GetCommandLineW() {
  static std::once_flag once;
  static std::u16string line;
  std::call_once(once, [] { line = Start().commandLine.empty() ? HostCommandLine() : Start().commandLine; });
  return line.data();
}

LPSTR WINAPI GetCommandLineA() {
  static std::once_flag once;
  static std::string line;
  std::call_once(once, [] { line = plat::ToAnsi(GetCommandLineW()); });
  return line.data();
}

}  // extern "C"

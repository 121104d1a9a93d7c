// The status channel of a job: the two pipes, the status monitor started for the logged-on user,
// and the reader of its requests.
#include <cstdio>
#include <cstring>

#include "lm/zlms.h"

// ShowWindow's "show without activating", for the program's first window.
#define ZLMS_SW_SHOWNA 8

namespace {

void CloseIf(HANDLE* handle) {
  if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
  *handle = nullptr;
}

bool WindowsAtLeast(DWORD major, DWORD minor) {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExA(&v)) return false;
  return v.dwMajorVersion > major || (v.dwMajorVersion == major && v.dwMinorVersion >= minor);
}

// Whether this process runs as the system account: a program started from there would run as the
// spooler, with the spooler's rights, on no user's desktop.
bool RunsAsSystemAccount() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  BYTE buffer[256];
  DWORD needed = 0;
  bool system = false;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &needed)) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    if (CreateWellKnownSid(WinLocalSystemSid, nullptr, sid, &size))
      system = EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, sid) != FALSE;
  }
  CloseHandle(token);
  return system;
}

bool ContainsExplorer(const WCHAR* name) {
  static const char kExplorer[] = "EXPLORER.EXE";
  for (size_t at = 0; name[at] != 0; ++at) {
    size_t i = 0;
    for (; kExplorer[i] != 0; ++i) {
      WCHAR c = name[at + i];
      if (c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - u'a' + u'A');
      if (c != static_cast<WCHAR>(kExplorer[i])) break;
    }
    if (kExplorer[i] == 0) return true;
  }
  return false;
}

BOOL StartAs(HANDLE token, LPCSTR programPath, LPCSTR commandLine, DWORD flags, LPCSTR desktop) {
  char command[MAX_PATH];
  std::snprintf(command, sizeof command, "%s", commandLine);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.lpDesktop = const_cast<LPSTR>(desktop);
  PROCESS_INFORMATION pi{};
  BOOL ok = token != nullptr
                ? CreateProcessAsUserA(token, programPath, command, nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si,
                                       &pi)
                : FALSE;
  if (token == nullptr) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = ZLMS_SW_SHOWNA;
    ok = CreateProcessA(programPath, command, nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si, &pi);
  }
  if (ok) {
    // The monitor does not wait for it: it ends by itself after JOB_END.
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  return ok;
}

}  // namespace

BOOL zlmsGetConsoleUserToken(HANDLE* token) {
  *token = nullptr;
  DWORD ids[1024];
  DWORD needed = 0;
  if (!EnumProcesses(ids, sizeof ids, &needed)) return FALSE;
  for (DWORD i = 0; i < needed / sizeof(DWORD); ++i) {
    if (ids[i] == 0) continue;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
    if (process == nullptr) continue;
    HMODULE module = nullptr;
    DWORD bytes = 0;
    WCHAR name[MAX_PATH];
    bool found = false;
    if (EnumProcessModules(process, &module, sizeof module, &bytes) &&
        GetModuleBaseNameW(process, module, name, MAX_PATH) != 0 && ContainsExplorer(name)) {
      HANDLE own = nullptr;
      if (OpenProcessToken(process, TOKEN_ALL_ACCESS, &own)) {
        found = DuplicateTokenEx(own, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, token) != FALSE;
        CloseHandle(own);
      }
    }
    CloseHandle(process);
    if (found) return TRUE;
  }
  *token = nullptr;
  return FALSE;
}

BOOL zlmsLaunchInUserSession(LPCSTR commandLine, LPCSTR programPath, DWORD creationFlags) {
  if (WindowsAtLeast(5, 2)) {
    HANDLE token = nullptr;
    for (int attempt = 0; attempt < 5 && token == nullptr; ++attempt) zlmsGetConsoleUserToken(&token);
    if (token != nullptr) {
      BOOL ok = StartAs(token, programPath, commandLine, creationFlags, "Winsta0\\Default");
      CloseHandle(token);
      if (ok) return TRUE;
    }
  }
  HANDLE thread = nullptr, primary = nullptr;
  if (OpenThreadToken(GetCurrentThread(), TOKEN_ALL_ACCESS, TRUE, &thread))
    DuplicateTokenEx(thread, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &primary);
  BOOL ok = FALSE;
  if (primary != nullptr) {
    ok = StartAs(primary, programPath, commandLine, creationFlags, nullptr);
  } else if (RunsAsSystemAccount()) {
    // No user's token: the status monitor is not started as the spooler.
    SetLastError(ERROR_NO_TOKEN);
  } else {
    ok = StartAs(nullptr, programPath, commandLine, creationFlags, nullptr);
  }
  CloseIf(&primary);
  CloseIf(&thread);
  return ok;
}

BOOL zlmsStartStatusChannel(ZlmPortContext* context) {
  const MonitorConfig& config = zlmsConfig();
  if (config.startChannelHook != nullptr) return config.startChannelHook(context);
  if (config.pipeBaseName != nullptr && *config.pipeBaseName != 0) {
    // Named status pipes are a variant this product does not configure.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (config.statusMonitorPath == nullptr || *config.statusMonitorPath == 0) return FALSE;
  ZlmsPortState& s = context->zlms;
  if (s.requestReader != INVALID_HANDLE_VALUE && s.requestReader != nullptr) {
    WaitForSingleObject(s.requestReader, 10000);
    CloseHandle(s.requestReader);
    s.requestReader = INVALID_HANDLE_VALUE;
  }
  zlmsClosePipes(context);

  // The monitor's own ends are not inheritable; the status monitor's are, with one access each.
  HANDLE statusRead = nullptr, statusWrite = nullptr, requestRead = nullptr, requestWrite = nullptr;
  HANDLE childRead = nullptr, childWrite = nullptr;
  HANDLE self = GetCurrentProcess();
  BOOL ok = CreatePipe(&statusRead, &statusWrite, nullptr, STATUS_PIPE_BUFFER_SIZE) &&
            DuplicateHandle(self, statusRead, self, &childRead, GENERIC_READ, TRUE, DUPLICATE_CLOSE_SOURCE);
  if (ok) statusRead = nullptr;
  ok = ok && CreatePipe(&requestRead, &requestWrite, nullptr, STATUS_PIPE_BUFFER_SIZE) &&
       DuplicateHandle(self, requestWrite, self, &childWrite, GENERIC_WRITE, TRUE, DUPLICATE_CLOSE_SOURCE);
  if (ok) requestWrite = nullptr;
  if (ok) {
    char command[MAX_PATH];
    int n = std::snprintf(command, sizeof command, "\"%s\" input=0x%x output=0x%x", config.statusMonitorPath,
                          static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(childRead)),
                          static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(childWrite)));
    if (n < 0 || n >= static_cast<int>(sizeof command)) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      ok = FALSE;
    } else {
      ok = zlmsLaunchInUserSession(command, config.statusMonitorPath, config.creationFlags);
    }
  }
  DWORD error = GetLastError();
  CloseIf(&statusRead);
  CloseIf(&requestWrite);
  CloseIf(&childRead);
  CloseIf(&childWrite);
  if (!ok) {
    CloseIf(&statusWrite);
    CloseIf(&requestRead);
    SetLastError(error);
    return FALSE;
  }
  s.statusPipe = statusWrite;
  s.requestPipe = requestRead;
  HANDLE reader = CreateThread(nullptr, 0, zlmsRequestThread, context, 0, nullptr);
  s.requestReader = reader != nullptr ? reader : INVALID_HANDLE_VALUE;
  return TRUE;
}

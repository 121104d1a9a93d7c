// ShellExecute and HTML Help. Programs of the machine really start; what Windows would hand to a
// browser, a viewer or the help viewer is recorded, since the machine has none of them. The records
// are the machine's (a table of its store), so a test reads what the programs it started asked for.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/machine/build_programs.h"
#include "platform/registry/store.h"
#include "plat/machine.h"
#include "plat/text.h"
#include "plat/ui_test.h"
#include "win/kernel.h"
#include "win/shell.h"

namespace {

constexpr std::int64_t kExecute = 1, kHelp = 2;

LONG WithCalls(bool write, const std::function<LONG(plat::reg::Store&)>& body) {
  return plat::reg::WithStore(write, [&](plat::reg::Store& s) {
    s.Exec("CREATE TABLE IF NOT EXISTS shell_calls(seq INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL, "
           "pid INTEGER, owner INTEGER, verb TEXT, file TEXT, parameters TEXT, directory TEXT, show INTEGER, "
           "target TEXT, started INTEGER, process INTEGER, result INTEGER, command INTEGER, data INTEGER, "
           "found INTEGER)");
    return body(s);
  });
}

std::int64_t Int(const void* p) { return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p)); }
HWND Window(std::int64_t v) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(v)); }

void Record(const plat::ui::ShellExecuteRecord& r) {
  WithCalls(true, [&](plat::reg::Store& s) -> LONG {
    plat::reg::Query(s,
                     "INSERT INTO shell_calls(kind, pid, owner, verb, file, parameters, directory, show, target, "
                     "started, process, result) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")
        .Bind(1, kExecute)
        .Bind(2, static_cast<std::int64_t>(r.caller))
        .Bind(3, Int(r.owner))
        .Bind(4, std::string_view(plat::ToUtf8(r.verb)))
        .Bind(5, std::string_view(plat::ToUtf8(r.file)))
        .Bind(6, std::string_view(plat::ToUtf8(r.parameters)))
        .Bind(7, std::string_view(plat::ToUtf8(r.directory)))
        .Bind(8, r.show)
        .Bind(9, std::string_view(plat::ToUtf8(r.target)))
        .Bind(10, r.started ? 1 : 0)
        .Bind(11, static_cast<std::int64_t>(r.processId))
        .Bind(12, static_cast<std::int64_t>(r.result))
        .Step();
    return ERROR_SUCCESS;
  });
}

void Record(const plat::ui::HtmlHelpRecord& r) {
  WithCalls(true, [&](plat::reg::Store& s) -> LONG {
    plat::reg::Query(s, "INSERT INTO shell_calls(kind, pid, owner, file, command, data, found) "
                        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .Bind(1, kHelp)
        .Bind(2, static_cast<std::int64_t>(GetCurrentProcessId()))
        .Bind(3, Int(r.caller))
        .Bind(4, std::string_view(plat::ToUtf8(r.file)))
        .Bind(5, static_cast<std::int64_t>(r.command))
        .Bind(6, static_cast<std::int64_t>(r.data))
        .Bind(7, r.found ? 1 : 0)
        .Step();
    return ERROR_SUCCESS;
  });
}

std::u16string Text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

std::u16string Lower(std::u16string s) {
  for (char16_t& c : s) c = plat::LowerChar(c);
  return s;
}

std::u16string Extension(const std::u16string& path) {
  std::size_t slash = path.find_last_of(u"\\/");
  std::size_t dot = path.rfind(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  return Lower(path.substr(dot));
}

// "http://...", "mailto:..." but not "C:\...".
bool IsAddress(const std::u16string& file) {
  std::size_t colon = file.find(u':');
  if (colon == std::u16string::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    char16_t c = file[i];
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' ||
                                                                                 c == u'-' || c == u'.'));
    if (!ok) return false;
  }
  return true;
}

bool IsProgram(const std::u16string& ext) { return ext == u".exe" || ext == u".com"; }
bool IsBatch(const std::u16string& ext) { return ext == u".bat" || ext == u".cmd"; }

// The machine's command interpreter, System32\cmd.exe, copied there from the build.
bool EnsureInterpreter() {
  return plat::InstallBuildProgram("cmd.exe", plat::DriveRoot() / "Windows/System32/cmd.exe");
}

bool Start(std::u16string command, const std::u16string& folder, int show, plat::ui::ShellExecuteRecord& r,
           HANDLE* process) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &si, &pi))
    return false;
  r.started = true;
  r.processId = pi.dwProcessId;
  CloseHandle(pi.hThread);
  if (process) *process = pi.hProcess;
  else CloseHandle(pi.hProcess);
  return true;
}

bool HasViewer(const std::u16string& ext) {
  static const char16_t* const kViewed[] = {u".txt", u".log", u".ini", u".htm", u".html", u".url",
                                            u".chm", u".hlp", u".pdf", u".rtf"};
  for (const char16_t* v : kViewed)
    if (ext == v) return true;
  return false;
}

std::u16string FullPath(const std::u16string& file, const std::u16string& directory) {
  std::u16string path = file;
  bool relative = !(path.size() >= 2 && path[1] == u':') && !(path.size() >= 1 && (path[0] == u'\\' || path[0] == u'/'));
  if (relative && !directory.empty()) {
    path = directory;
    if (path.back() != u'\\' && path.back() != u'/') path += u'\\';
    path += file;
  }
  WCHAR full[MAX_PATH * 2];
  DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
  return n && n < MAX_PATH * 2 ? std::u16string(full, n) : path;
}

INT_PTR ErrorAnswer(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED: return SE_ERR_ACCESSDENIED;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_BAD_FORMAT: return ERROR_BAD_FORMAT;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return SE_ERR_OOM;
    default: return SE_ERR_NOASSOC;
  }
}

// One call of ShellExecute(Ex): the answer (above 32 on success) with the last error set on failure.
INT_PTR Execute(HWND owner, LPCWSTR verbText, LPCWSTR fileText, LPCWSTR parameters, LPCWSTR directory, int show,
                HANDLE* process) {
  plat::ui::ShellExecuteRecord r;
  r.owner = owner;
  r.verb = Text(verbText);
  r.file = Text(fileText);
  r.parameters = Text(parameters);
  r.directory = Text(directory);
  r.show = show;
  std::u16string verb = Lower(r.verb);
  bool open = verb.empty() || verb == u"open";
  DWORD error = ERROR_SUCCESS;
  INT_PTR answer = 42;
  auto fail = [&](DWORD e) {
    error = e;
    answer = e == ERROR_NO_ASSOCIATION ? SE_ERR_NOASSOC : ErrorAnswer(e);
  };
  if (r.file.empty()) {
    fail(ERROR_FILE_NOT_FOUND);
  } else if (IsAddress(r.file)) {
    r.target = r.file;
    if (!open) fail(ERROR_NO_ASSOCIATION);
  } else {
    std::u16string path = FullPath(r.file, r.directory);
    std::u16string ext = Extension(path);
    DWORD attributes = GetFileAttributesW(path.c_str());
    // A bare program name is looked for as CreateProcess looks for it.
    bool searchable = r.file.find_first_of(u"\\/:") == std::u16string::npos && (ext.empty() || IsProgram(ext));
    r.target = path;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (!open && verb != u"explore") fail(ERROR_NO_ASSOCIATION);
    } else if (IsProgram(ext) || (ext.empty() && searchable) || (ext.empty() && attributes == INVALID_FILE_ATTRIBUTES)) {
      if (!open && verb != u"runas") {
        fail(ERROR_NO_ASSOCIATION);
      } else {
        std::u16string program = attributes != INVALID_FILE_ATTRIBUTES || !searchable ? path : r.file;
        std::u16string command = u"\"" + program + u"\"";
        if (!r.parameters.empty()) command += u" " + r.parameters;
        if (!Start(command, r.directory, show, r, process)) fail(GetLastError());
      }
    } else if (IsBatch(ext) && attributes != INVALID_FILE_ATTRIBUTES) {
      // A batch file runs in the machine's command interpreter.
      if (!open && verb != u"runas") {
        fail(ERROR_NO_ASSOCIATION);
      } else if (!EnsureInterpreter()) {
        fail(ERROR_NO_ASSOCIATION);
      } else {
        std::u16string command = u"\"C:\\Windows\\System32\\cmd.exe\" /c \"" + path + u"\"";
        if (!r.parameters.empty()) command += u" " + r.parameters;
        if (!Start(command, r.directory, show, r, process)) fail(GetLastError());
      }
    } else if (attributes == INVALID_FILE_ATTRIBUTES) {
      fail(GetLastError() == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    } else if (!HasViewer(ext) || !(open || verb == u"print")) {
      fail(ERROR_NO_ASSOCIATION);
    }
  }
  r.result = answer;
  r.caller = GetCurrentProcessId();
  Record(r);
  if (error != ERROR_SUCCESS) SetLastError(error);
  return answer;
}

bool ShowsHelp(UINT command) {
  switch (command) {
    case HH_DISPLAY_TOPIC:
    case HH_DISPLAY_TOC:
    case HH_DISPLAY_INDEX:
    case HH_DISPLAY_SEARCH:
    case HH_KEYWORD_LOOKUP:
    case HH_HELP_CONTEXT:
    case HH_TP_HELP_CONTEXTMENU:
    case HH_TP_HELP_WM_HELP:
    case HH_ALINK_LOOKUP: return true;
    default: return false;
  }
}

// The calling thread's help window, if it has one.
HWND ThreadHelpWindow() {
  HWND h = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM out) -> BOOL {
        WCHAR cls[32];
        if (GetClassNameW(w, cls, 32) && plat::CompareOrdinal(cls, u"HH Parent", true) == 0) {
          *reinterpret_cast<HWND*>(out) = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&h));
  return h;
}

HWND HelpWindow(const std::u16string& title) {
  static std::once_flag registered;
  std::call_once(registered, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"HH Parent";
    RegisterClassExW(&wc);
  });
  if (HWND h = ThreadHelpWindow()) {
    SetWindowTextW(h, title.c_str());
    return h;
  }
  return CreateWindowExW(0, u"HH Parent", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                         CW_USEDEFAULT, 640, 480, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" {

HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                               INT show) {
  return reinterpret_cast<HINSTANCE>(Execute(hwnd, operation, file, parameters, directory, show, nullptr));
}

BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->hProcess = nullptr;
  HANDLE process = nullptr;
  INT_PTR answer = Execute(info->hwnd, info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory,
                           info->nShow, (info->fMask & SEE_MASK_NOCLOSEPROCESS) ? &process : nullptr);
  info->hInstApp = reinterpret_cast<HINSTANCE>(answer);
  info->hProcess = process;
  return answer > 32 ? TRUE : FALSE;
}

HWND WINAPI HtmlHelpW(HWND caller, LPCWSTR fileText, UINT command, DWORD_PTR data) {
  plat::ui::HtmlHelpRecord r;
  r.caller = caller;
  r.file = Text(fileText);
  r.command = command;
  r.data = data;
  std::u16string path = r.file.substr(0, std::min(r.file.find(u"::"), r.file.find(u'>')));
  DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
  r.found = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  Record(r);
  if (command == HH_CLOSE_ALL) {
    if (HWND h = ThreadHelpWindow()) DestroyWindow(h);
    return nullptr;
  }
  if (!ShowsHelp(command)) return nullptr;
  if (!r.found) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::u16string name = path.substr(path.find_last_of(u"\\/") == std::u16string::npos ? 0 : path.find_last_of(u"\\/") + 1);
  return HelpWindow(name);
}

}  // extern "C"

namespace plat::ui {

std::vector<ShellExecuteRecord> ShellExecutes() {
  std::vector<ShellExecuteRecord> out;
  WithCalls(false, [&](plat::reg::Store& s) -> LONG {
    plat::reg::Query q(s, "SELECT pid, owner, verb, file, parameters, directory, show, target, started, process, "
                          "result FROM shell_calls WHERE kind = ?1 ORDER BY seq");
    q.Bind(1, kExecute);
    while (q.Step()) {
      ShellExecuteRecord r;
      r.caller = static_cast<DWORD>(q.Int(0));
      r.owner = Window(q.Int(1));
      r.verb = plat::FromUtf8(q.Text(2));
      r.file = plat::FromUtf8(q.Text(3));
      r.parameters = plat::FromUtf8(q.Text(4));
      r.directory = plat::FromUtf8(q.Text(5));
      r.show = static_cast<int>(q.Int(6));
      r.target = plat::FromUtf8(q.Text(7));
      r.started = q.Int(8) != 0;
      r.processId = static_cast<DWORD>(q.Int(9));
      r.result = static_cast<INT_PTR>(q.Int(10));
      out.push_back(std::move(r));
    }
    return ERROR_SUCCESS;
  });
  return out;
}

void ClearShellExecutes() {
  WithCalls(true, [](plat::reg::Store& s) -> LONG {
    plat::reg::Query(s, "DELETE FROM shell_calls WHERE kind = ?1").Bind(1, kExecute).Step();
    return ERROR_SUCCESS;
  });
}

std::vector<HtmlHelpRecord> HtmlHelpCalls() {
  std::vector<HtmlHelpRecord> out;
  WithCalls(false, [&](plat::reg::Store& s) -> LONG {
    plat::reg::Query q(s, "SELECT pid, owner, file, command, data, found FROM shell_calls WHERE kind = ?1 ORDER BY seq");
    q.Bind(1, kHelp);
    while (q.Step()) {
      HtmlHelpRecord r;
      r.callerProcess = static_cast<DWORD>(q.Int(0));
      r.caller = Window(q.Int(1));
      r.file = plat::FromUtf8(q.Text(2));
      r.command = static_cast<UINT>(q.Int(3));
      r.data = static_cast<DWORD_PTR>(q.Int(4));
      r.found = q.Int(5) != 0;
      out.push_back(std::move(r));
    }
    return ERROR_SUCCESS;
  });
  return out;
}

void ClearHtmlHelpCalls() {
  WithCalls(true, [](plat::reg::Store& s) -> LONG {
    plat::reg::Query(s, "DELETE FROM shell_calls WHERE kind = ?1").Bind(1, kHelp).Step();
    return ERROR_SUCCESS;
  });
}

}  // namespace plat::ui

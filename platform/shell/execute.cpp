// ShellExecute and HTML Help. Programs of the machine really start; what Windows would hand to a
// browser, a viewer or the help viewer is recorded, since the machine has none of them.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "plat/text.h"
#include "plat/ui_test.h"
#include "win/kernel.h"
#include "win/shell.h"

namespace {

struct Records {
  std::mutex mutex;
  std::vector<plat::ui::ShellExecuteRecord> executes;
  std::vector<plat::ui::HtmlHelpRecord> help;
};

Records& TheRecords() {
  static Records r;
  return r;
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
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = static_cast<WORD>(show);
        PROCESS_INFORMATION pi{};
        std::u16string folder = r.directory;
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
          r.started = true;
          r.processId = pi.dwProcessId;
          CloseHandle(pi.hThread);
          if (process) *process = pi.hProcess;
          else CloseHandle(pi.hProcess);
        } else {
          fail(GetLastError());
        }
      }
    } else if (attributes == INVALID_FILE_ATTRIBUTES) {
      fail(GetLastError() == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    } else if (!HasViewer(ext) || !(open || verb == u"print")) {
      fail(ERROR_NO_ASSOCIATION);
    }
  }
  r.result = answer;
  {
    Records& rec = TheRecords();
    std::lock_guard lock(rec.mutex);
    rec.executes.push_back(r);
  }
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
  {
    Records& rec = TheRecords();
    std::lock_guard lock(rec.mutex);
    rec.help.push_back(r);
  }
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
  Records& r = TheRecords();
  std::lock_guard lock(r.mutex);
  return r.executes;
}

void ClearShellExecutes() {
  Records& r = TheRecords();
  std::lock_guard lock(r.mutex);
  r.executes.clear();
}

std::vector<HtmlHelpRecord> HtmlHelpCalls() {
  Records& r = TheRecords();
  std::lock_guard lock(r.mutex);
  return r.help;
}

void ClearHtmlHelpCalls() {
  Records& r = TheRecords();
  std::lock_guard lock(r.mutex);
  r.help.clear();
}

}  // namespace plat::ui

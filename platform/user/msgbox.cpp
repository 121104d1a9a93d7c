// Message boxes without a display: recorded and answered from the test's script.
#include <deque>
#include <mutex>

#include "platform/user/user_internal.h"
#include "plat/ui_test.h"
#include "win/kernel.h"

namespace plat::ui {
namespace {

struct Log {
  std::mutex mutex;
  std::vector<MessageBoxRecord> records;
  std::deque<std::function<int(const MessageBoxRecord&)>> answers;
};
Log& TheLog() {
  static auto* log = new Log;
  return *log;
}

std::vector<int> Buttons(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OK: return {IDOK};
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {};
  }
}

int Run(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style, WORD language) {
  std::vector<int> buttons = Buttons(style);
  if (buttons.empty() || (owner && !IsWindow(owner))) {
    SetLastError(buttons.empty() ? ERROR_INVALID_MSGBOX_STYLE : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  MessageBoxRecord r;
  r.owner = owner;
  r.text = text ? text : u"";
  r.caption = caption ? caption : u"Error";
  r.style = style;
  r.language = language;
  // The box is modal to its owner's top-level window, or with MB_TASKMODAL to every top-level
  // window of the thread.
  std::vector<HWND> disabled;
  auto disable = [&](HWND w) {
    if (w && IsWindowEnabled(w)) {
      EnableWindow(w, FALSE);
      disabled.push_back(w);
    }
  };
  if (owner) disable(GetAncestor(owner, GA_ROOT));
  else if ((style & MB_MODEMASK) == MB_TASKMODAL) {
    std::function<void(HWND)> each = disable;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM lp) {
          (*reinterpret_cast<std::function<void(HWND)>*>(lp))(w);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&each));
  }
  r.ownerDisabled = owner && !IsWindowEnabled(GetAncestor(owner, GA_ROOT));
  std::function<int(const MessageBoxRecord&)> answer;
  {
    Log& log = TheLog();
    std::lock_guard lock(log.mutex);
    if (!log.answers.empty()) {
      answer = std::move(log.answers.front());
      log.answers.pop_front();
    }
  }
  std::size_t def = (style & MB_DEFMASK) >> 8;
  r.answer = answer ? answer(r) : buttons[def < buttons.size() ? def : 0];
  for (HWND w : disabled)
    if (IsWindow(w)) EnableWindow(w, TRUE);
  {
    Log& log = TheLog();
    std::lock_guard lock(log.mutex);
    log.records.push_back(r);
  }
  return r.answer;
}

}  // namespace

std::vector<MessageBoxRecord> MessageBoxes() {
  Log& log = TheLog();
  std::lock_guard lock(log.mutex);
  return log.records;
}

void ClearMessageBoxes() {
  Log& log = TheLog();
  std::lock_guard lock(log.mutex);
  log.records.clear();
}

void AnswerMessageBox(int id) {
  AnswerMessageBox([id](const MessageBoxRecord&) { return id; });
}

void AnswerMessageBox(std::function<int(const MessageBoxRecord&)> answer) {
  Log& log = TheLog();
  std::lock_guard lock(log.mutex);
  log.answers.push_back(std::move(answer));
}

void ClearMessageBoxAnswers() {
  Log& log = TheLog();
  std::lock_guard lock(log.mutex);
  log.answers.clear();
}

}  // namespace plat::ui

extern "C" {

int WINAPI MessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style, WORD language) {
  return plat::ui::Run(owner, text, caption, style, language);
}

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
  return plat::ui::Run(owner, text, caption, style, 0);
}

int WINAPI MessageBoxIndirectW(const MSGBOXPARAMSW* p) {
  if (!p || p->cbSize != sizeof(MSGBOXPARAMSW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return plat::ui::Run(p->hwndOwner, p->lpszText, p->lpszCaption, p->dwStyle, static_cast<WORD>(p->dwLanguageId));
}

BOOL WINAPI MessageBeep(UINT) { return TRUE; }

}  // extern "C"

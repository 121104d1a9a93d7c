// Internal state of the user-interface area: classes, windows and the threads' message queues.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "win/user.h"

namespace plat::user {

struct Class {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSmall = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::u16string menuName;
  bool system = false;
  int windows = 0;
  std::vector<BYTE> extra;
};

// What a control keeps beside the window (check state, items, selection...).
struct ControlState {
  virtual ~ControlState() = default;
};

struct DialogState;

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<Class> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // children only
  HWND owner = nullptr;   // top-level windows only
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  HMENU menu = nullptr;
  std::u16string text;
  RECT rect{};  // in the parent's client coordinates (the screen's for top-level windows)
  LONG_PTR userData = 0;
  std::vector<BYTE> extra;
  DWORD thread = 0;
  std::vector<HWND> children;  // in Z order, first on top
  bool messageOnly = false;
  bool destroying = false;
  bool hasUpdate = false;
  bool erase = false;
  RECT update{};
  std::unique_ptr<ControlState> control;
  std::shared_ptr<DialogState> dialog;
  HWND savedFocus = nullptr;  // a dialog's control that had the focus when it was deactivated
  // Painting: the window's pixels (its whole rectangle), the font WM_SETFONT gave a control, the
  // window region of SetWindowRgn (owned), and a frame that WM_NCPAINT has still to draw.
  std::shared_ptr<struct Surface> surface;
  HFONT font = nullptr;
  HRGN region = nullptr;
  bool frameDirty = false;
  // The icons WM_SETICON gave (not owned: the application destroys them).
  HICON iconBig = nullptr;
  HICON iconSmall = nullptr;
};

// The process's windows and classes, under one lock that is never held while a window procedure
// runs.
struct State {
  std::recursive_mutex mutex;
  std::unordered_map<HWND, std::shared_ptr<Window>> windows;
  std::vector<HWND> topLevel;  // Z order, first on top
  std::map<std::u16string, std::shared_ptr<Class>> classes;  // by upper-case name
  ATOM nextAtom = 0xC000;
  std::uintptr_t nextHandle = 0x20000;
  HWND foreground = nullptr;
  // Top-level windows made so far, for tests that wait for one (plat::ui::WaitForWindow).
  std::mutex creationMutex;
  std::condition_variable creationCv;
  std::uint64_t created = 0;
};
State& Global();
std::shared_ptr<Window> Find(HWND h);  // nullptr with ERROR_INVALID_WINDOW_HANDLE
std::shared_ptr<Window> Peek(HWND h);  // nullptr, last error untouched
std::u16string Upper(std::u16string_view s);
HWND Desktop();

// ---- Queues ----

struct Queue;

struct Sent {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wp = 0;
  LPARAM lp = 0;
  std::function<LRESULT()> call;  // run instead of a message (the test API acting on the thread)
  LRESULT result = 0;
  bool done = false;
  bool replied = false;
  bool notify = false;  // SendNotifyMessage: nobody waits
  std::shared_ptr<Queue> sender;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT interval = 0;
  std::uint64_t due = 0;
  TIMERPROC proc = nullptr;
};

struct Queue {
  DWORD thread = 0;
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t wakes = 0;
  bool alive = true;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<Sent>> sent;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  UINT_PTR nextTimerId = 1;
  std::deque<std::function<void()>> idle;
  // Owned by the thread itself (no lock).
  HWND focus = nullptr;
  HWND active = nullptr;
  DWORD lastTime = 0;
  std::vector<std::shared_ptr<Sent>> inSend;  // the sent messages now running, innermost last
  std::map<int, bool> keys;
  void Wake();  // call with mutex held
};

std::shared_ptr<Queue> CurrentQueue();
std::shared_ptr<Queue> QueueOf(DWORD thread);  // nullptr when the thread has none
std::shared_ptr<Queue> QueueOfWindow(HWND h);

// Runs a window's procedure on the calling thread.
LRESULT CallProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// SendMessage without the broadcast; runs fn on the window's thread when given.
LRESULT SendTo(HWND h, UINT msg, WPARAM wp, LPARAM lp, const std::function<LRESULT()>& fn, DWORD timeout,
               bool* timedOut);
// Runs fn on the thread of h (directly when it is the caller's).
LRESULT OnWindowThread(HWND h, const std::function<LRESULT()>& fn);
// One round of the thread's queue: runs the sent messages and takes the next message that passes
// the filter; waits when wait is set. False when nothing came (only without wait).
bool NextMessage(MSG* msg, HWND filter, UINT first, UINT last, UINT remove, bool wait,
                 const std::function<bool()>& stop = {});

// ---- Windows ----

// DefWindowProc's painting messages (paint.cpp); false for the others.
bool PaintDefault(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
// A menu from the bytes of a MENU or MENUEX resource; nullptr with ERROR_INVALID_DATA when they
// are damaged (menu.cpp).
HMENU MenuFromTemplate(const BYTE* data, std::size_t size);
// The mouse is put over a point of h's client area, as for a click (misc.cpp).
void PlaceMouse(HWND h, POINT client);
// Records the window its owners' GetLastActivePopup answers with (misc.cpp).
void NoteActivated(HWND h);
// Sends WM_NCPAINT when the window's frame waits for it.
void PaintFrameIfDirty(HWND h);
RECT Insets(DWORD style, DWORD exStyle);
void NotifyParent(HWND control, UINT code);  // WM_COMMAND(id, code) to the parent
bool IsDescendant(HWND ancestor, HWND h);
std::u16string TextOf(HWND h);  // the stored text, without messages
DWORD StyleOf(HWND h);
LONG_PTR IdOf(HWND h);
HWND ParentOf(HWND h);
std::vector<HWND> ChildrenOf(HWND h);
std::u16string ClassNameOf(HWND h);
void SetStoredText(HWND h, std::u16string text);
void SetStyleBits(HWND h, DWORD set, DWORD clear);
void DropThreadWindows(DWORD thread);
// Wakes the tests waiting for a top-level window to appear.
void NoteTopLevelChange();

// ---- Windows of other processes ----

// A handle carries the process that made it in its upper half.
bool IsForeignHandle(HWND h);
void PublishWindow(HWND h);  // lists (or updates) a top-level window for the machine's other processes
void WithdrawWindow(HWND h);
HWND FindRemote(LPCWSTR cls, LPCWSTR title, bool messageOnly);
bool IsRemoteWindow(HWND h);
// The top-level windows of the machine's other processes (not the message-only ones).
std::vector<HWND> RemoteTopLevel();
BOOL PostRemote(HWND h, UINT msg, WPARAM wp, LPARAM lp);
std::optional<LRESULT> SendRemote(HWND h, UINT msg, WPARAM wp, LPARAM lp, DWORD timeout);
// A shown top-level window of another process by class and title (an empty one matches any).
HWND FindRemoteShown(std::u16string_view cls, std::u16string_view title);
// Wakes every WindowChangeWaiter of the machine: a top-level window was made, shown or retitled.
void NotifyWindowWaiters();
// Listens, from its making on, for changes to the machine's top-level windows in any process.
class WindowChangeWaiter {
 public:
  WindowChangeWaiter();
  ~WindowChangeWaiter();
  WindowChangeWaiter(const WindowChangeWaiter&) = delete;
  WindowChangeWaiter& operator=(const WindowChangeWaiter&) = delete;
  bool Listening() const { return fd_ >= 0; }
  // True when a change came before the deadline.
  bool Wait(std::chrono::steady_clock::time_point deadline);

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// ---- Controls ----

void RegisterSystemClasses(State& s);
LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK ListBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK ComboBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

template <class T>
T* ControlOf(HWND h) {
  auto w = Peek(h);
  if (!w) return nullptr;
  std::lock_guard lock(Global().mutex);
  return dynamic_cast<T*>(w->control.get());
}
template <class T>
T* EnsureControl(HWND h) {
  auto w = Peek(h);
  if (!w) return nullptr;
  std::lock_guard lock(Global().mutex);
  if (!w->control) w->control = std::make_unique<T>();
  return dynamic_cast<T*>(w->control.get());
}

// Text copies into a caller's buffer of cch characters; returns the characters copied.
int CopyText(std::u16string_view text, LPWSTR buffer, int cch);

// ---- Dialogs ----

struct DialogState {
  DLGPROC proc = nullptr;
  bool modal = false;
  // EndDialog may come from another thread than the modal loop's.
  std::atomic<bool> ended{false};
  std::atomic<INT_PTR> result{0};
  int defId = IDOK;
  bool hasDefId = false;
  HFONT font = nullptr;  // the template's font, deleted with the dialog
  ~DialogState();
};

}  // namespace plat::user

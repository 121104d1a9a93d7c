// The threads' message queues: posted and sent messages, WM_QUIT, WM_PAINT and WM_TIMER
// generation, the message loop functions, DefWindowProc and registered messages.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/registry/store.h"
#include "platform/user/user_internal.h"
#include "plat/clock.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace plat::user {

// Callers hold the queue's mutex. NextMessage and SendTo remember the count they last saw and
// sleep until it differs, so a wake that comes between their checks and their wait is not lost.
void Queue::Wake() {
  ++wakes;
  cv.notify_all();
}

namespace {

// Guards both maps below. It is not held together with a queue's own mutex anywhere here, which
// leaves no lock order to keep between them.
std::mutex g_queuesMutex;
std::unordered_map<DWORD, std::shared_ptr<Queue>>& Queues() {
  // Allocated once and never freed, so a thread that ends during process shutdown can still erase
  // its entry after static destructors have run.
  static auto* q = new std::unordered_map<DWORD, std::shared_ptr<Queue>>;
  return *q;
}
// Threads whose queue has ended; the host may still list such a thread for a moment.
std::unordered_map<DWORD, bool>& Ended() {
  static auto* e = new std::unordered_map<DWORD, bool>;
  return *e;
}

// Ends the thread's queue with the thread: its windows go and whoever waits on a message sent to
// it gets 0.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    if (!queue) return;
    DropThreadWindows(queue->thread);
    {
      // The queue leaves the map before it is marked dead, so later lookups find nothing, and a
      // SendTo that fetched the pointer earlier sees alive as false under the queue's mutex.
      std::lock_guard lock(g_queuesMutex);
      Queues().erase(queue->thread);
      Ended()[queue->thread] = true;
    }
    std::deque<std::shared_ptr<Sent>> pending;
    {
      std::lock_guard lock(queue->mutex);
      queue->alive = false;
      pending.swap(queue->sent);
    }
    for (auto& s : pending) {
      if (!s->sender) continue;
      std::lock_guard lock(s->sender->mutex);
      s->done = true;
      s->sender->Wake();
    }
  }
};
thread_local QueueHolder t_queue;

std::uint64_t Now() { return plat::ClockMilliseconds(); }

// Zero for both bounds means no filter. A reversed pair such as first 0x200 and last 0x100 accepts
// 0x250 and 0x50 but rejects 0x150.
bool InRange(UINT msg, UINT first, UINT last) {
  if (first == 0 && last == 0) return true;
  if (first <= last) return msg >= first && msg <= last;
  return msg >= first || msg <= last;  // a reversed range keeps what lies outside it
}

bool PassesWindow(HWND msgHwnd, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return msgHwnd == nullptr;
  return msgHwnd == filter || IsDescendant(filter, msgHwnd);
}

// Hands the answer to the waiting SendTo, under the sender's mutex because SendTo reads done and
// result while holding it. When ReplyMessage has answered already, its result stays and r is
// dropped.
void Complete(const std::shared_ptr<Sent>& s, LRESULT r) {
  if (s->notify || !s->sender) return;
  std::lock_guard lock(s->sender->mutex);
  if (!s->replied) s->result = r;
  s->done = true;
  s->sender->Wake();
}

// Runs the messages other threads sent to this one. True when any ran.
bool RunSent(const std::shared_ptr<Queue>& q) {
  bool any = false;
  for (;;) {
    std::shared_ptr<Sent> s;
    {
      std::lock_guard lock(q->mutex);
      if (q->sent.empty()) return any;
      s = q->sent.front();
      q->sent.pop_front();
    }
    any = true;
    // inSend is a stack, because a procedure that itself calls SendTo runs further sent messages
    // while it waits. Its back is the message being handled now, the one ReplyMessage answers.
    q->inSend.push_back(s);
    LRESULT r = s->call ? s->call() : CallProc(s->hwnd, s->msg, s->wp, s->lp);
    q->inSend.pop_back();
    Complete(s, r);
  }
}

// A window of this thread (within the filter) that needs painting.
HWND PaintCandidate(DWORD thread, HWND filter) {
  State& st = Global();
  std::lock_guard lock(st.mutex);
  for (auto& [h, w] : st.windows)
    // Only windows that show get painted: a child of a hidden window waits until it is shown. A
    // parent that waits as well goes first, so that its children paint over it.
    if (w->thread == thread && w->hasUpdate && PassesWindow(h, filter) && IsWindowVisible(h)) {
      // The walk goes on past clean ancestors, so pick ends as the topmost one that needs
      // painting: with a dirty child, a clean parent and a dirty grandparent, the grandparent
      // comes first and the child waits for a later call.
      HWND pick = h;
      for (auto up = w; up->parent;) {
        auto p = Peek(up->parent);
        if (!p) break;
        if (p->hasUpdate && p->thread == thread && PassesWindow(up->parent, filter)) pick = up->parent;
        up = p;
      }
      return pick;
    }
  return nullptr;
}

}  // namespace

std::shared_ptr<Queue> CurrentQueue() {
  if (!t_queue.queue) {
    DWORD self = GetCurrentThreadId();
    std::lock_guard lock(g_queuesMutex);
    Ended().erase(self);  // a new thread that got an old thread's id
    auto& slot = Queues()[self];
    // A message posted to this thread before it used the queue made the queue already.
    if (!slot) {
      slot = std::make_shared<Queue>();
      slot->thread = self;
    }
    t_queue.queue = slot;
  }
  return t_queue.queue;
}

namespace {

// Every thread of the process has a queue from its start, as on Windows: one that has not used it
// yet gets it made when something is posted to it.
std::shared_ptr<Queue> QueueForPosting(DWORD thread) {
  if (auto q = QueueOf(thread)) return q;
  std::error_code ec;
  // A thread of another process has no entry under /proc/self/task, so its id gets no queue. The
  // error_code overload reports a failed check as false instead of throwing.
  if (!thread || !std::filesystem::exists("/proc/self/task/" + std::to_string(thread), ec)) return nullptr;
  std::lock_guard lock(g_queuesMutex);
  // A queue made for an ended thread would have no holder left to take it down again.
  if (Ended().count(thread)) return nullptr;
  auto& slot = Queues()[thread];
  if (!slot) {
    slot = std::make_shared<Queue>();
    slot->thread = thread;
  }
  return slot;
}

}  // namespace

std::shared_ptr<Queue> QueueOf(DWORD thread) {
  if (thread == GetCurrentThreadId()) return CurrentQueue();
  std::lock_guard lock(g_queuesMutex);
  auto it = Queues().find(thread);
  return it == Queues().end() ? nullptr : it->second;
}

std::shared_ptr<Queue> QueueOfWindow(HWND h) {
  auto w = Peek(h);
  return w ? QueueOf(w->thread) : nullptr;
}

LRESULT CallProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC proc;
  // The window's state stays alive while its procedure runs, even if it destroys the window.
  auto w = Peek(h);
  if (!w) return 0;
  {
    // Only the pointer is read under the lock. The procedure runs after its release, as it can
    // take long and call back into this module.
    std::lock_guard lock(Global().mutex);
    proc = w->proc;
  }
  return proc ? proc(h, msg, wp, lp) : 0;
}

// Runs fn, or the window procedure when fn is empty, on the thread that owns h and returns the
// answer. The owner's own calls go straight through; from another thread a Sent is queued and the
// caller blocks until it is done. Failures and timeouts also return 0, so a caller that must tell
// a timeout from a real 0 passes timedOut.
LRESULT SendTo(HWND h, UINT msg, WPARAM wp, LPARAM lp, const std::function<LRESULT()>& fn, DWORD timeout,
               bool* timedOut) {
  if (timedOut) *timedOut = false;
  if (!fn && IsForeignHandle(h) && !Peek(h)) {
    auto r = SendRemote(h, msg, wp, lp, timeout);
    if (!r && timedOut && GetLastError() == ERROR_TIMEOUT) *timedOut = true;
    return r.value_or(0);
  }
  auto w = Find(h);
  if (!w) return 0;
  DWORD thread;
  {
    std::lock_guard lock(Global().mutex);
    thread = w->thread;
  }
  if (thread == GetCurrentThreadId()) return fn ? fn() : CallProc(h, msg, wp, lp);
  auto target = QueueOf(thread);
  if (!target) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto self = CurrentQueue();
  auto s = std::make_shared<Sent>();
  s->hwnd = h;
  s->msg = msg;
  s->wp = wp;
  s->lp = lp;
  s->call = fn;
  s->sender = self;
  {
    std::lock_guard lock(target->mutex);
    // Checked under the same lock as the push: once the owner's QueueHolder has cleared alive and
    // taken the list, nothing would complete this message and the caller would hang.
    if (!target->alive) return 0;
    target->sent.push_back(s);
    target->Wake();
  }
  auto deadline = timeout == INFINITE ? std::chrono::steady_clock::time_point::max() : plat::RealDeadline(timeout);
  for (;;) {
    // Serving its own sent messages while it waits keeps two threads that send to each other from
    // blocking forever.
    RunSent(self);
    std::unique_lock lock(self->mutex);
    if (s->done) return s->result;
    if (!self->sent.empty()) continue;
    // done, sent and wakes are read under the mutex that each Wake of this queue holds, so a
    // completion either shows in the tests above or changes the count and ends the wait.
    std::uint64_t seen = self->wakes;
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      self->cv.wait(lock, [&] { return self->wakes != seen; });
    } else if (!self->cv.wait_until(lock, deadline, [&] { return self->wakes != seen; })) {
      if (s->done) return s->result;
      // The receiver may still run it; its answer then goes nowhere.
      lock.unlock();
      // The caller's own mutex is released first, because two threads timing out on each other
      // could otherwise each hold one mutex and wait for the other. Erasing s keeps a message not
      // yet picked up from running later.
      std::lock_guard tl(target->mutex);
      std::erase(target->sent, s);
      if (timedOut) *timedOut = true;
      SetLastError(ERROR_TIMEOUT);
      return 0;
    }
  }
}

LRESULT OnWindowThread(HWND h, const std::function<LRESULT()>& fn) { return SendTo(h, 0, 0, 0, fn, INFINITE, nullptr); }

// Looks in a fixed order: messages sent by other threads are run, then come posted messages, quit,
// paint and due timers. After that stop is asked, one idle task runs if wait is set, and at last
// the thread sleeps before the next round. False means that nothing was found without wait, or
// that stop ended the search; out is then untouched.
bool NextMessage(MSG* out, HWND filter, UINT first, UINT last, UINT remove, bool wait,
                 const std::function<bool()>& stop) {
  auto q = CurrentQueue();
  for (;;) {
    RunSent(q);
    std::uint64_t seen;
    std::uint64_t nextDue = UINT64_MAX;
    {
      std::lock_guard lock(q->mutex);
      // Taken before the scan, so whatever arrives during it makes the wait at the end return at
      // once.
      seen = q->wakes;
      if (!q->sent.empty()) continue;
      // The oldest message that passes both filters is returned; those skipped keep their place
      // for a later call.
      for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
        if (!InRange(it->message, first, last) || !PassesWindow(it->hwnd, filter)) continue;
        *out = *it;
        if (remove & PM_REMOVE) q->posted.erase(it);
        q->lastTime = out->time;
        return true;
      }
      // Quit is a flag rather than a queue entry, so it shows up only when no posted message
      // passes the filters.
      if (q->quit && InRange(WM_QUIT, first, last)) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, static_cast<DWORD>(Now()), {0, 0}};
        if (remove & PM_REMOVE) q->quit = false;
        return true;
      }
    }
    // Made up from the windows' state on each call. PM_REMOVE changes nothing here: a window is
    // reported again until its update is cleared, which is why DispatchMessageW validates it.
    if (InRange(WM_PAINT, first, last)) {
      if (HWND p = PaintCandidate(q->thread, filter)) {
        *out = MSG{p, WM_PAINT, 0, 0, static_cast<DWORD>(Now()), {0, 0}};
        return true;
      }
    }
    {
      std::lock_guard lock(q->mutex);
      std::uint64_t now = Now();
      if (InRange(WM_TIMER, first, last)) {
        for (Timer& t : q->timers) {
          if (!PassesWindow(t.hwnd, filter)) continue;
          if (t.due <= now) {
            *out = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), static_cast<DWORD>(now), {0, 0}};
            // Counted from now, not from the old due time, so missed ticks do not pile up: a 10 ms
            // timer due at 100 but fetched at 137 is next due at 147. Without PM_REMOVE it stays
            // due and is found again.
            if (remove & PM_REMOVE) t.due = now + std::max<UINT>(t.interval, 1);
            q->lastTime = out->time;
            return true;
          }
          nextDue = std::min(nextDue, t.due);
        }
      }
    }
    if (stop && stop()) return false;
    std::function<void()> idle;
    {
      std::lock_guard lock(q->mutex);
      // Idle tasks run only for a caller willing to wait, one per round, so that a message
      // arriving meanwhile is handled before the next task.
      if (!q->idle.empty() && wait) {
        idle = std::move(q->idle.front());
        q->idle.pop_front();
      }
    }
    if (idle) {
      idle();
      continue;
    }
    if (!wait) return false;
    std::unique_lock lock(q->mutex);
    auto woken = [&] { return q->wakes != seen; };
    if (nextDue == UINT64_MAX) {
      q->cv.wait(lock, woken);
    } else {
      std::uint64_t now = Now();
      q->cv.wait_until(lock, plat::RealDeadline64(nextDue > now ? nextDue - now : 0), woken);
    }
  }
}

}  // namespace plat::user

using namespace plat::user;

extern "C" {

BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last) {
  if (!msg) {
    SetLastError(ERROR_NOACCESS);
    return -1;
  }
  if (hwnd && hwnd != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) && !Find(hwnd)) return -1;
  NextMessage(msg, hwnd, first, last, PM_REMOVE, true);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove) {
  if (!msg) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  return NextMessage(msg, hwnd, first, last, remove, false) ? TRUE : FALSE;
}

BOOL WINAPI WaitMessage() {
  auto q = CurrentQueue();
  MSG m;
  if (NextMessage(&m, nullptr, 0, 0, PM_NOREMOVE, false)) return TRUE;
  std::unique_lock lock(q->mutex);
  std::uint64_t seen = q->wakes;
  std::uint64_t nextDue = UINT64_MAX;
  for (const Timer& t : q->timers) nextDue = std::min(nextDue, t.due);
  auto woken = [&] { return q->wakes != seen; };
  if (nextDue == UINT64_MAX) q->cv.wait(lock, woken);
  else {
    std::uint64_t now = plat::ClockMilliseconds();
    q->cv.wait_until(lock, plat::RealDeadline64(nextDue > now ? nextDue - now : 0), woken);
  }
  return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  WPARAM ch = 0;
  WPARAM vk = msg->wParam;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  // Letter key codes equal the codes of the capital letters, so adding 32 gives the small one: 65
  // for A becomes 97 for a.
  if (vk >= 'A' && vk <= 'Z') ch = shift ? vk : vk + 32;
  else if (vk >= '0' && vk <= '9') ch = vk;
  else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB || vk == VK_ESCAPE) ch = vk;
  else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) ch = u'0' + (vk - VK_NUMPAD0);
  else {
    // The US layout's punctuation keys, plain and shifted, and the numeric pad's operators.
    struct Key {
      WPARAM vk;
      char16_t plain, shifted;
    };
    static constexpr Key kKeys[] = {
        {VK_OEM_MINUS, u'-', u'_'}, {VK_OEM_PLUS, u'=', u'+'}, {VK_OEM_COMMA, u',', u'<'},
        {VK_OEM_PERIOD, u'.', u'>'}, {VK_DECIMAL, u'.', u'.'},  {VK_SUBTRACT, u'-', u'-'},
        {VK_ADD, u'+', u'+'},        {VK_MULTIPLY, u'*', u'*'}, {VK_DIVIDE, u'/', u'/'},
    };
    for (const Key& k : kKeys)
      if (k.vk == vk) ch = shift ? k.shifted : k.plain;
  }
  if (!ch) return FALSE;
  PostMessageW(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, msg->lParam);
  return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  // A timer with a callback bypasses the window procedure. This comes before the hwnd test because
  // a thread timer has no window.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  auto w = Find(msg->hwnd);
  if (!w) return 0;
  if (w->thread != GetCurrentThreadId()) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return 0;
  }
  LRESULT r = CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  // A procedure that did not paint would be asked again at once.
  if (msg->message == WM_PAINT) ValidateRect(msg->hwnd, nullptr);
  return r;
}

LRESULT WINAPI SendMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (h == HWND_BROADCAST) {
    // A window that does not answer within the bound does not hold up the others.
    for (HWND t : ChildrenOf(nullptr))
      if (auto w = Peek(t); w && !w->messageOnly) SendMessageTimeoutW(t, msg, wp, lp, SMTO_NORMAL, 5000, nullptr);
    for (HWND t : RemoteTopLevel()) SendMessageTimeoutW(t, msg, wp, lp, SMTO_NORMAL, 5000, nullptr);
    return 1;
  }
  return SendTo(h, msg, wp, lp, {}, INFINITE, nullptr);
}

// The answer goes to result, which is left alone on a timeout; the return value of 1 is what tells
// a caller that an answer of 0 was not a timeout. The flags argument is not looked at.
LRESULT WINAPI SendMessageTimeoutW(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT, UINT timeout, PDWORD_PTR result) {
  if (h == HWND_BROADCAST) {
    for (HWND t : ChildrenOf(nullptr))
      if (auto w = Peek(t); w && !w->messageOnly) SendMessageTimeoutW(t, msg, wp, lp, SMTO_NORMAL, timeout, nullptr);
    for (HWND t : RemoteTopLevel()) SendMessageTimeoutW(t, msg, wp, lp, SMTO_NORMAL, timeout, nullptr);
    if (result) *result = 0;
    return 1;
  }
  if (!IsForeignHandle(h) && !Find(h)) return 0;
  bool timedOut = false;
  LRESULT r = SendTo(h, msg, wp, lp, {}, timeout, &timedOut);
  if (timedOut) return 0;
  if (result) *result = static_cast<DWORD_PTR>(r);
  return 1;
}

BOOL WINAPI SendNotifyMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = Find(h);
  if (!w) return FALSE;
  if (w->thread == GetCurrentThreadId()) {
    CallProc(h, msg, wp, lp);
    return TRUE;
  }
  auto q = QueueOf(w->thread);
  if (!q) return FALSE;
  auto s = std::make_shared<Sent>();
  s->hwnd = h;
  s->msg = msg;
  s->wp = wp;
  s->lp = lp;
  // With notify set and no sender, Complete returns at once and ReplyMessage refuses, so nobody
  // waits or is woken.
  s->notify = true;
  std::lock_guard lock(q->mutex);
  q->sent.push_back(s);
  q->Wake();
  return TRUE;
}

BOOL WINAPI PostMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (h == HWND_BROADCAST) {
    // Every top-level window of the machine, those of the other processes too.
    for (HWND t : ChildrenOf(nullptr))
      if (auto w = Peek(t); w && !w->messageOnly) PostMessageW(t, msg, wp, lp);
    for (HWND t : RemoteTopLevel()) PostRemote(t, msg, wp, lp);
    return TRUE;
  }
  if (!h) return PostThreadMessageW(GetCurrentThreadId(), msg, wp, lp);
  if (IsForeignHandle(h) && !Peek(h)) return PostRemote(h, msg, wp, lp);
  auto w = Find(h);
  if (!w) return FALSE;
  auto q = QueueOf(w->thread);
  if (!q) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(q->mutex);
  q->posted.push_back(MSG{h, msg, wp, lp, static_cast<DWORD>(plat::ClockMilliseconds()), {0, 0}});
  q->Wake();
  return TRUE;
}

BOOL WINAPI PostThreadMessageW(DWORD thread, UINT msg, WPARAM wp, LPARAM lp) {
  // QueueForPosting can make the queue, so a message for a thread that has not used its queue yet
  // is kept until it does.
  auto q = QueueForPosting(thread);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  std::lock_guard lock(q->mutex);
  q->posted.push_back(MSG{nullptr, msg, wp, lp, static_cast<DWORD>(plat::ClockMilliseconds()), {0, 0}});
  q->Wake();
  return TRUE;
}

void WINAPI PostQuitMessage(int code) {
  auto q = CurrentQueue();
  std::lock_guard lock(q->mutex);
  // NextMessage turns this flag into WM_QUIT. A second call before that replaces the exit code and
  // does not add a second quit.
  q->quit = true;
  q->quitCode = code;
  q->Wake();
}

BOOL WINAPI InSendMessage() { return CurrentQueue()->inSend.empty() ? FALSE : TRUE; }

// Releases the sender while the procedure goes on running. Setting replied makes the later
// Complete keep this result and a second reply fail.
BOOL WINAPI ReplyMessage(LRESULT r) {
  auto q = CurrentQueue();
  if (q->inSend.empty()) return FALSE;
  auto s = q->inSend.back();
  if (s->replied || s->notify || !s->sender) return FALSE;
  std::lock_guard lock(s->sender->mutex);
  s->result = r;
  s->replied = true;
  s->done = true;
  s->sender->Wake();
  return TRUE;
}

DWORD WINAPI GetMessageTime() { return CurrentQueue()->lastTime; }
LPARAM WINAPI GetMessageExtraInfo() { return 0; }

DWORD WINAPI GetQueueStatus(UINT) {
  auto q = CurrentQueue();
  std::lock_guard lock(q->mutex);
  constexpr DWORD kPosted = 0x0008, kSent = 0x0040, kTimer = 0x0010;
  DWORD s = 0;
  if (!q->posted.empty()) s |= kPosted;
  if (!q->sent.empty()) s |= kSent;
  std::uint64_t now = plat::ClockMilliseconds();
  for (const Timer& t : q->timers)
    if (t.due <= now) s |= kTimer;
  // Both halves carry the same bits: a posted message and a due timer give 0x18, returned as
  // 0x00180018.
  return s | (s << 16);
}

UINT_PTR WINAPI SetTimer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::shared_ptr<Queue> q;
  if (h) {
    auto w = Find(h);
    if (!w) return 0;
    // Timers live in the owning thread's queue and this function reaches only the caller's, so
    // another thread's window is refused.
    if (w->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  q = CurrentQueue();
  // Windows keeps intervals between USER_TIMER_MINIMUM (10) and USER_TIMER_MAXIMUM (0x7FFFFFFF).
  elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
  std::lock_guard lock(q->mutex);
  if (!h) {
    // A thread timer gets a fresh id every time.
    id = q->nextTimerId++;
    while (std::any_of(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return !t.hwnd && t.id == id; }))
      id = q->nextTimerId++;
  }
  std::uint64_t due = plat::ClockMilliseconds() + elapse;
  // Setting a window's timer again under the same id restarts its countdown with the new values
  // instead of adding a second one. A thread timer never matches here, as its id is fresh.
  for (Timer& t : q->timers)
    if (t.hwnd == h && t.id == id) {
      t.interval = elapse;
      t.due = due;
      t.proc = proc;
      q->Wake();
      return h ? 1 : id;
    }
  q->timers.push_back(Timer{h, id, elapse, due, proc});
  // Changes the wake count, so that a NextMessage whose stop callback set this timer does not
  // sleep on a deadline worked out before.
  q->Wake();
  // 0 means failure, so a window timer with id 0 reports 1. It is still stored under 0, and
  // KillTimer needs 0 to find it.
  return h ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND h, UINT_PTR id) {
  if (h && !Find(h)) return FALSE;
  auto q = CurrentQueue();
  std::lock_guard lock(q->mutex);
  auto it = std::find_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == h && t.id == id; });
  if (it == q->timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  q->timers.erase(it);
  // A WM_TIMER already in the queue goes too.
  std::erase_if(q->posted, [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == h && m.wParam == id; });
  return TRUE;
}

UINT WINAPI RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string key = plat::ToUtf8(Upper(name));
  UINT id = 0;
  LONG rc = plat::reg::WithStore(true, [&](plat::reg::Store& s) {
    s.Exec("CREATE TABLE IF NOT EXISTS user_messages(id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL)");
    {
      plat::reg::Query q(s, "SELECT id FROM user_messages WHERE name = ?1");
      q.Bind(1, std::string_view(key));
      if (q.Step()) {
        id = static_cast<UINT>(q.Int(0));
        return static_cast<LONG>(ERROR_SUCCESS);
      }
    }
    // Ids run from 0xC000 to 0xFFFF, room for 16384 names. An empty table has no maximum, so the
    // first name gets 0xC000 and the second 0xC001; past 0xFFFF registration fails.
    std::int64_t next = 0xC000;
    {
      plat::reg::Query q(s, "SELECT max(id) FROM user_messages");
      if (q.Step() && q.Int(0) >= 0xC000) next = q.Int(0) + 1;
    }
    if (next > 0xFFFF) return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
    plat::reg::Query(s, "INSERT INTO user_messages(id, name) VALUES(?1, ?2)").Bind(1, next).Bind(2, std::string_view(key)).Step();
    id = static_cast<UINT>(next);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
  if (rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return 0;
  }
  return id;
}

LRESULT WINAPI DefWindowProcW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (LRESULT painted; PaintDefault(h, msg, wp, lp, &painted)) return painted;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      // A name that starts with 0xFFFF is a resource ordinal (an icon of a static), not text.
      if (cs && cs->lpszName && cs->lpszName[0] != 0xFFFF) SetStoredText(h, cs->lpszName);
      // FALSE here would cancel the creation of the window.
      return TRUE;
    }
    case WM_SETTEXT:
      SetStoredText(h, lp ? std::u16string(reinterpret_cast<LPCWSTR>(lp)) : std::u16string());
      if (!ParentOf(h)) PublishWindow(h);  // other processes find it by its new title
      // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so a plain nonzero test would
      // also hit windows that just have a border.
      if ((StyleOf(h) & WS_CAPTION) == WS_CAPTION) RedrawWindow(h, nullptr, nullptr, RDW_FRAME);
      return TRUE;
    case WM_GETTEXT: return CopyText(TextOf(h), reinterpret_cast<LPWSTR>(lp), static_cast<int>(wp));
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(TextOf(h).size());
    case WM_SETICON: {
      if (wp != ICON_SMALL && wp != ICON_BIG) return 0;
      auto w = Peek(h);
      if (!w) return 0;
      std::lock_guard lock(Global().mutex);
      HICON& slot = wp == ICON_BIG ? w->iconBig : w->iconSmall;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lp);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
      auto w = Peek(h);
      if (!w) return 0;
      std::lock_guard lock(Global().mutex);
      switch (wp) {
        case ICON_BIG: return reinterpret_cast<LRESULT>(w->iconBig);
        case ICON_SMALL: return reinterpret_cast<LRESULT>(w->iconSmall);
        // The small one to show: the window's own, else one made from its big icon (here the big
        // icon itself, drawn smaller).
        case ICON_SMALL2: return reinterpret_cast<LRESULT>(w->iconSmall ? w->iconSmall : w->iconBig);
        default: return 0;
      }
    }
    case WM_CLOSE: DestroyWindow(h); return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are for the system's own use and are masked off: 0xF063
      // still counts as SC_CLOSE, 0xF060. Going through WM_CLOSE lets the window's procedure
      // refuse.
      if ((wp & 0xFFF0) == SC_CLOSE) SendMessageW(h, WM_CLOSE, 0, 0);
      return 0;
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
      RECT rc;
      GetClientRect(h, &rc);
      if (pos && !(pos->flags & 0x1000)) SendMessageW(h, WM_MOVE, 0, MAKELPARAM(pos->x, pos->y));
      // The size is that of the client area, not the window size in pos: 300 by 200 is packed as
      // 0x00C8012C. A procedure that handles WM_WINDOWPOSCHANGED without passing it on gets
      // neither message from here.
      if (pos && !(pos->flags & 0x0800)) SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE && !(StyleOf(h) & WS_MINIMIZE)) SetFocus(h);
      return 0;
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN: return TRUE;
    case WM_NCHITTEST: return 1;  // HTCLIENT
    case WM_MOUSEACTIVATE: return 1;  // MA_ACTIVATE
    case WM_GETDLGCODE:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    default: return 0;
  }
}

}  // extern "C"

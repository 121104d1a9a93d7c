/*
 * Checks message queues: the order and filtering of posted messages, quit, paint and timer
 * messages, idle actions, sends between threads and processes, key characters and window icons.
 * Tests on one thread fill the queue and then take messages out in the order they expect. Tests
 * with a second thread or a forked process wait on an event until the other side is ready, send to
 * it, and afterwards join the thread or collect the exit code. Windows of the class Recorder
 * report to one shared Recorder, whose answer function can reply in place of the default handling.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/user/tests/recorder.h"
#include "plat/clock.h"
#include "plat/ui_test.h"

namespace {

using usertest::Recorder;

// Fixture that speeds up the machine clock; the tests that wait for another process set it back to
// real speed.
class Queues : public usertest::UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    plat::SetClockSpeed(1000);  // timers of seconds run in milliseconds
  }
};

TEST_F(Queues, PostedMessagesComeInOrderThroughTheFilters) {
  HWND a = TopLevel(u"a", WS_POPUP);
  HWND b = TopLevel(u"b", WS_POPUP);
  PostMessageW(a, WM_USER + 1, 1, 0);
  PostMessageW(b, WM_USER + 2, 2, 0);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 3, 0);
  PostMessageW(a, WM_USER + 4, 4, 0);
  MSG m;
  // The rows share one queue and depend on their order. It starts with +1 for a, +2 for b, +3 for
  // the thread and +4 for a. Peeking without removal leaves +2 for the second row; the range takes
  // +3 ahead of the older +1. The filter -1 then finds nothing, as the thread message is gone, and
  // the last rows empty the queue.
  struct Case {
    HWND filter;
    UINT first, last, remove;
    bool found;
    UINT msg;
  } cases[] = {
      {b, 0, 0, PM_NOREMOVE, true, WM_USER + 2},
      {b, 0, 0, PM_REMOVE, true, WM_USER + 2},
      {b, 0, 0, PM_REMOVE, false, 0},
      {nullptr, WM_USER + 3, WM_USER + 4, PM_REMOVE, true, WM_USER + 3},
      {reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)), 0, 0, PM_REMOVE, false, 0},  // thread messages only
      {nullptr, 0, 0, PM_REMOVE, true, WM_USER + 1},
      {nullptr, 0, 0, PM_REMOVE, true, WM_USER + 4},
      {nullptr, 0, 0, PM_REMOVE, false, 0},
  };
  for (const Case& c : cases) {
    BOOL got = PeekMessageW(&m, c.filter, c.first, c.last, c.remove);
    // A wrong row stops the test, since the rows after it would see a different queue.
    ASSERT_EQ(got != 0, c.found);
    if (c.found) {
      EXPECT_EQ(m.message, c.msg);
    }
  }
}

TEST_F(Queues, QuitComesAfterPostedMessagesAndEndsGetMessage) {
  HWND a = TopLevel(u"a", WS_POPUP);
  // Quit is requested first but is not queued like a posted message: it is delivered once no
  // posted message is left.
  PostQuitMessage(3);
  PostMessageW(a, WM_USER, 0, 0);
  MSG m;
  EXPECT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  // GetMessage returns 0 for WM_QUIT, which ends a message loop; the exit code 3 arrives in
  // wParam.
  EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(Queues, PaintIsGeneratedWhenNothingElseWaitsAndEndsWhenValidated) {
  HWND a = TopLevel(u"a", WS_POPUP | WS_VISIBLE);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);  // the first paint
  // The window has nothing left to paint, so the paint message expected below can come only from
  // the rectangle invalidated next.
  EXPECT_FALSE(GetUpdateRect(a, nullptr, FALSE));
  RECT part{1, 2, 3, 4};
  InvalidateRect(a, &part, TRUE);
  // Posted after the invalidation, yet delivered before WM_PAINT.
  PostMessageW(a, WM_USER, 0, 0);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  RECT r;
  // Taking WM_PAINT from the queue does not clear the update region; that happens when the message
  // is dispatched and the window is painted, after which no further paint message comes.
  EXPECT_TRUE(GetUpdateRect(a, &r, FALSE));
  EXPECT_TRUE(EqualRect(&r, &part));
  DispatchMessageW(&m);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

std::atomic<int> g_timerCalls{0};
void CALLBACK CountTimer(HWND, UINT, UINT_PTR, DWORD) { ++g_timerCalls; }

// At clock speed 1000 the 2000 ms of the timer are about 2 ms of real time; the elapsed time is
// read from the same clock.
TEST_F(Queues, TimersFireOnTheMachineClockAndStopWhenKilled) {
  HWND a = TopLevel(u"a", WS_POPUP);
  std::uint64_t start = plat::ClockMilliseconds();
  ASSERT_EQ(SetTimer(a, 7, 2000, nullptr), 7u);
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, WM_TIMER, WM_TIMER));
  EXPECT_EQ(m.hwnd, a);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_GE(plat::ClockMilliseconds() - start, 2000u);
  EXPECT_TRUE(KillTimer(a, 7));
  // The timer is already gone, so the second call reports failure.
  EXPECT_FALSE(KillTimer(a, 7));
  // A thread timer with a procedure: DispatchMessage calls it.
  g_timerCalls = 0;
  // Without a window the given id is ignored and the system chooses one; it must be kept for
  // KillTimer.
  UINT_PTR id = SetTimer(nullptr, 0, 1000, CountTimer);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  DispatchMessageW(&m);
  EXPECT_EQ(g_timerCalls, 1);
  KillTimer(nullptr, id);
}

// Sends 4 to a window of another thread, which sends it on to ours: 4 * 10 is 40, plus 1 gives 41.
// This works only if our thread serves incoming sends while it waits for its own send; otherwise
// both threads would wait for ever.
TEST_F(Queues, SendMessageRunsOnTheWindowsThreadAndMayCallBack) {
  HWND mine = TopLevel(u"mine", WS_POPUP);
  std::atomic<HWND> theirs{nullptr};
  std::atomic<DWORD> theirThread{0};
  // The other thread's window calls back into ours while our send waits.
  Recorder::Get().answer = [&](HWND h, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_USER && h == theirs.load()) {
      EXPECT_EQ(GetCurrentThreadId(), theirThread.load());
      EXPECT_TRUE(InSendMessage());
      return SendMessageW(mine, WM_USER + 1, wp, 0) + 1;
    }
    if (msg == WM_USER + 1 && h == mine) return static_cast<LRESULT>(wp) * 10;
    return std::nullopt;
  };
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread other([&] {
    theirThread = GetCurrentThreadId();
    theirs = CreateWindowExW(0, u"Recorder", u"theirs", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    SetEvent(ready);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
    // A window can be destroyed only by the thread that made it.
    DestroyWindow(theirs);
  });
  WaitForSingleObject(ready, INFINITE);
  EXPECT_EQ(SendMessageW(theirs, WM_USER, 4, 0), 41);
  // A posted message goes to the other thread's queue.
  PostThreadMessageW(theirThread, WM_QUIT, 0, 0);
  other.join();
  CloseHandle(ready);
  // After the join the thread id no longer names a thread with a queue.
  EXPECT_FALSE(PostThreadMessageW(theirThread, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

// The worker calls no message function before the post, so its queue has to exist without one. The
// two events force the order: the thread starts, the message is posted, and then the worker looks.
TEST_F(Queues, AThreadHasItsQueueBeforeItLooksAtIt) {
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE posted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> id{0};
  UINT got = 0;
  std::thread worker([&] {
    id = GetCurrentThreadId();
    SetEvent(started);
    WaitForSingleObject(posted, INFINITE);
    MSG m;
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) got = m.message;
  });
  WaitForSingleObject(started, INFINITE);
  EXPECT_TRUE(PostThreadMessageW(id, WM_APP + 1, 0, 0));
  SetEvent(posted);
  worker.join();
  // Written by the worker and read after the join, so it needs no atomic.
  EXPECT_EQ(got, static_cast<UINT>(WM_APP + 1));
  CloseHandle(started);
  CloseHandle(posted);
}

TEST_F(Queues, SendMessageTimeoutGivesUpOnAThreadThatDoesNotAnswer) {
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<HWND> theirs{nullptr};
  std::thread other([&] {
    theirs = CreateWindowExW(0, u"Recorder", u"busy", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    SetEvent(made);
    WaitForSingleObject(release, INFINITE);  // busy: never looks at its queue
    DestroyWindow(theirs);
  });
  WaitForSingleObject(made, INFINITE);
  // A value that the call would not produce, to show that a timeout leaves the result untouched.
  DWORD_PTR result = 99;
  EXPECT_EQ(SendMessageTimeoutW(theirs, WM_USER, 0, 0, SMTO_NORMAL, 3000, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(result, 99u);
  // Lets the busy thread go on; without it the join would not return.
  SetEvent(release);
  other.join();
  CloseHandle(made);
  CloseHandle(release);
}

TEST_F(Queues, RegisteredMessagesAreOneIdPerNameOnTheMachine) {
  UINT a = RegisterWindowMessageW(u"TaskbarCreated");
  // Registered messages have ids from 0xC000 up, above those that applications choose for
  // themselves.
  EXPECT_GE(a, 0xC000u);
  // Names are compared without regard to case.
  EXPECT_EQ(RegisterWindowMessageW(u"taskbarcreated"), a);
  UINT b = RegisterWindowMessageW(u"Another");
  EXPECT_NE(b, a);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
  // Another process of the machine gets the same ids.
  fflush(nullptr);
  pid_t child = fork();
  // The child reports through its exit code: 0 if the known name keeps its id and a new name gets
  // the next one. _exit leaves without running the test program's own cleanup.
  if (child == 0) _exit(RegisterWindowMessageW(u"Another") == b && RegisterWindowMessageW(u"Third") == b + 1 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The name that the child registered is still known after the child has ended.
  EXPECT_EQ(RegisterWindowMessageW(u"THIRD"), b + 1);
}

TEST_F(Queues, IdleActionsRunWhenTheLoopHasNothingToDo) {
  HWND a = TopLevel(u"a", WS_POPUP);
  std::vector<int> order;
  // Queued before WM_USER is posted but run after it. The second GetMessage finds an empty queue,
  // runs the action, and returns the WM_CLOSE that the action posts; without that post it would go
  // on waiting.
  plat::ui::WhenIdle([&] {
    order.push_back(2);
    PostMessageW(a, WM_CLOSE, 0, 0);
  });
  PostMessageW(a, WM_USER, 0, 0);
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  order.push_back(1);
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_CLOSE));
  order.push_back(3);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace

namespace {

// Window procedure of the forked children. It answers WM_USER + 8 with the product of its
// arguments and ends the child's message loop at WM_USER + 7.
LRESULT CALLBACK ChildProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 8) return static_cast<LRESULT>(wp) * lp;
  // Kept between messages: the broadcast and the request to quit arrive separately.
  static bool broadcastSeen = false;
  if (msg == RegisterWindowMessageW(u"TaskbarCreated")) broadcastSeen = true;
  // The exit code tells the test what came: the sum of the arguments, plus 100 after the broadcast.
  if (msg == WM_USER + 7) PostQuitMessage(static_cast<int>(wp + static_cast<WPARAM>(lp)) + (broadcastSeen ? 100 : 0));
  return DefWindowProcW(h, msg, wp, lp);
}

TEST_F(Queues, WindowsOfAnotherProcessAreFoundAndTakeIntegerMessages) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer cannot start threads in a forked child (its listener)";
#endif
  plat::SetClockSpeed(1);  // the child's start-up takes real time on a loaded machine
  // The event has a name so that the child can open it by that name after the fork.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"UserTestChildReady");
  ASSERT_NE(ready, nullptr);
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ChildProc;
    wc.lpszClassName = u"ChildOnly";
    RegisterClassExW(&wc);
    CreateWindowExW(0, u"ChildOnly", u"Child Window", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HANDLE e = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"UserTestChildReady");
    SetEvent(e);
    MSG m{};
    while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
    // The child must not return into the test framework; its exit code is what PostQuitMessage was
    // given.
    _exit(static_cast<int>(m.wParam));
  }
  // Whatever fails below, the child does not outlive the test.
  struct Reaper {
    // Zero means that the child has already been collected and there is nothing to kill.
    pid_t pid;
    ~Reaper() {
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reaper{child};
  // Goes on once the child has made its window. The limit keeps a failed child from blocking the
  // test.
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
  HWND h = FindWindowW(u"ChildOnly", u"child window");  // a class this process never registered
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(FindWindowW(nullptr, u"Child Window"), h);
  // The arguments cross the process boundary as plain integers: 6 * 7 comes back as 42.
  EXPECT_EQ(SendMessageW(h, WM_USER + 8, 6, 7), 42);
  DWORD_PTR r = 0;
  EXPECT_EQ(SendMessageTimeoutW(h, WM_USER + 8, 5, 5, SMTO_NORMAL, 60000, &r), 1);
  EXPECT_EQ(r, 25u);
  // A broadcast reaches the other process's windows too.
  UINT created = RegisterWindowMessageW(u"TaskbarCreated");
  // Posted before the request to quit, so the child has seen the broadcast when it computes its
  // exit code.
  EXPECT_TRUE(PostMessageW(HWND_BROADCAST, created, 0, 0));
  EXPECT_TRUE(PostMessageW(h, WM_USER + 7, 20, 3));
  int status = 0;
  waitpid(child, &status, 0);
  // The child is collected, and its process id may be used again by another process; the
  // destructor must not signal it.
  reaper.pid = 0;
  EXPECT_TRUE(WIFEXITED(status));
  // 20 + 3 from the arguments plus 100 for the broadcast.
  EXPECT_EQ(WEXITSTATUS(status), 123);
  // The process is gone and its windows with it.
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  CloseHandle(ready);
}

// A test waits for another process's window as for its own: hidden, it is not there yet; the wait
// ends when the other process shows it.
TEST_F(Queues, WaitForWindowSeesAnotherProcessShowItsWindow) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer cannot start threads in a forked child (its listener)";
#endif
  plat::SetClockSpeed(1);  // the child's start-up takes real time on a loaded machine
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"UserTestWaitedReady");
  HANDLE show = CreateEventW(nullptr, TRUE, FALSE, u"UserTestWaitedShow");
  ASSERT_NE(ready, nullptr);
  ASSERT_NE(show, nullptr);
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ChildProc;
    wc.lpszClassName = u"WaitedOnly";
    RegisterClassExW(&wc);
    HWND h = CreateWindowExW(0, u"WaitedOnly", u"Waited", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetEvent(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"UserTestWaitedReady"));
    // Keeps the window hidden until the parent has checked that it is not yet found.
    WaitForSingleObject(OpenEventW(SYNCHRONIZE, FALSE, u"UserTestWaitedShow"), INFINITE);
    ShowWindow(h, SW_SHOW);
    MSG m{};
    while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
    _exit(static_cast<int>(m.wParam));
  }
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reaper{child};
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
  // FindWindowW also finds hidden windows, which gives the handle to compare with later.
  HWND hidden = FindWindowW(u"WaitedOnly", nullptr);
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(plat::ui::WaitForWindow(u"WaitedOnly", u"", 0), nullptr);
  SetEvent(show);
  // The rows match by class and title with different case, by title alone, and by class alone; an
  // empty string accepts anything.
  struct Case {
    const char16_t* cls;
    const char16_t* title;
  } cases[] = {{u"WaitedOnly", u"waited"}, {u"", u"Waited"}, {u"waitedonly", u""}};
  for (const Case& c : cases) EXPECT_EQ(plat::ui::WaitForWindow(c.cls, c.title, 60000), hidden);
  EXPECT_EQ(plat::ui::WaitForWindow(u"WaitedOnly", u"Other", 0), nullptr);
  EXPECT_TRUE(PostMessageW(hidden, WM_USER + 7, 1, 2));
  int status = 0;
  waitpid(child, &status, 0);
  reaper.pid = 0;
  EXPECT_TRUE(WIFEXITED(status));
  // 1 + 2, with nothing added because no broadcast was sent.
  EXPECT_EQ(WEXITSTATUS(status), 3);
  CloseHandle(ready);
  CloseHandle(show);
}

// The characters the US keyboard gives for its punctuation and numeric pad keys.
TEST_F(Queues, KeysMakeTheirCharacters) {
  HWND a = TopLevel(u"keys");
  // chars lists the WM_CHAR messages that one key press must give, in order. The number pad digit
  // stays a digit with Shift, and F1 gives none.
  struct Case {
    UINT vk;
    bool shift;
    std::vector<WPARAM> chars;
  } cases[] = {
      {VK_OEM_MINUS, false, {u'-'}},  {VK_OEM_MINUS, true, {u'_'}},   {VK_OEM_PERIOD, false, {u'.'}},
      {VK_OEM_PERIOD, true, {u'>'}},  {VK_OEM_PLUS, false, {u'='}},   {VK_OEM_PLUS, true, {u'+'}},
      {VK_OEM_COMMA, false, {u','}},  {VK_OEM_COMMA, true, {u'<'}},   {VK_NUMPAD0, false, {u'0'}},
      {VK_NUMPAD0 + 5, false, {u'5'}}, {VK_NUMPAD9, true, {u'9'}},   {VK_DECIMAL, false, {u'.'}},
      {VK_SUBTRACT, false, {u'-'}},   {VK_ADD, false, {u'+'}},        {VK_MULTIPLY, false, {u'*'}},
      {VK_DIVIDE, false, {u'/'}},     {'Q', true, {u'Q'}},            {VK_F1, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vk << (c.shift ? " shifted" : ""));
    // Empties the recorder, so that just the messages of this key are compared.
    Recorder::Get().Take();
    ASSERT_TRUE(plat::ui::PressKey(a, c.vk, c.shift));
    std::vector<WPARAM> chars;
    for (const usertest::Seen& seen : Recorder::Get().Only({WM_CHAR})) chars.push_back(seen.wp);
    EXPECT_EQ(chars, c.chars);
  }
}

// DefWindowProc keeps a window's big and small icons, each set returning the one it replaces.
TEST_F(Queues, WindowKeepsItsIcons) {
  HWND a = TopLevel(u"icons");
  HWND b = TopLevel(u"other");
  // Made-up handle values. They are stored and handed back here, so no real icons are needed.
  const auto big = reinterpret_cast<HICON>(0x5100), small = reinterpret_cast<HICON>(0x5200),
             big2 = reinterpret_cast<HICON>(0x5300);
  auto icon = [](HWND h, WPARAM which) { return reinterpret_cast<HICON>(SendMessageW(h, WM_GETICON, which, 0)); };
  auto set = [](HWND h, WPARAM which, HICON i) {
    return reinterpret_cast<HICON>(SendMessageW(h, WM_SETICON, which, reinterpret_cast<LPARAM>(i)));
  };
  EXPECT_EQ(icon(a, ICON_BIG), nullptr);
  EXPECT_EQ(icon(a, ICON_SMALL), nullptr);
  EXPECT_EQ(icon(a, ICON_SMALL2), nullptr);
  // Each step sets one icon and then reads all three kinds. ICON_SMALL2 gives the small icon if
  // there is one and otherwise the big one: after the last step the small icon is cleared, and
  // ICON_SMALL2 falls back to big2.
  struct Step {
    WPARAM which;
    HICON set, previous, bigAfter, smallAfter, small2After;
  } steps[] = {
      {ICON_BIG, big, nullptr, big, nullptr, big},
      {ICON_SMALL, small, nullptr, big, small, small},
      {ICON_BIG, big2, big, big2, small, small},
      {ICON_SMALL, nullptr, small, big2, nullptr, big2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(s.set));
    EXPECT_EQ(set(a, s.which, s.set), s.previous);
    EXPECT_EQ(icon(a, ICON_BIG), s.bigAfter);
    EXPECT_EQ(icon(a, ICON_SMALL), s.smallAfter);
    EXPECT_EQ(icon(a, ICON_SMALL2), s.small2After);
  }
  // Besides returning null, an unknown kind must store nothing, which the next line confirms for
  // the small icon.
  EXPECT_EQ(set(a, 7, small), nullptr);  // no such kind of icon
  EXPECT_EQ(icon(a, ICON_SMALL), nullptr);
  EXPECT_EQ(icon(b, ICON_BIG), nullptr);  // each window has its own
}

}  // namespace

// Windows of the other processes of the machine. Each process that has top-level windows lists
// them in a table of the machine's store (class, title, visibility) and listens on a Unix datagram
// socket of its own (<root>/user/<pid>.sock) for messages that other processes post or send to
// them. Only integer arguments cross: a pointer means nothing in another process.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/registry/store.h"
#include "platform/user/user_internal.h"
#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace plat::user {
namespace {

namespace fs = std::filesystem;

// One fixed-size datagram carries a request and its answer. PostRemote and SendRemote fill it and
// write it to the socket of the process that Rows lists for the handle; Serve there hands the
// message to the local window. For a send, Serve turns the same packet round as kind 3 and writes
// it to the socket path in reply, where SendRemote waits and compares serial.
struct Packet {
  std::uint32_t kind;  // 1 post, 2 send, 3 reply
  std::uint32_t msg;
  std::uint64_t hwnd;
  std::uint64_t wp;
  std::int64_t lp;
  std::int64_t result;
  std::uint64_t serial;
  char reply[108];
};

fs::path SocketPath(std::int64_t pid) { return plat::MachineRoot() / "user" / (std::to_string(pid) + ".sock"); }

// A path must fit with its terminating zero, so where sun_path has 108 bytes a path of 107 is the
// longest accepted. Callers must stop on false, as the address is then not filled in.
bool Address(const fs::path& p, sockaddr_un& a) {
  std::string s = p.string();
  if (s.size() >= sizeof a.sun_path) return false;
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// The table is created on the way in, so a body can count on it even when this is the first
// process of the machine.
LONG Store(bool write, const std::function<void(plat::reg::Store&)>& body) {
  return plat::reg::WithStore(write, [&](plat::reg::Store& s) {
    // An INTEGER PRIMARY KEY is the rowid itself, so ORDER BY rowid DESC in Rows sorts by handle
    // value, not by time of publishing.
    s.Exec("CREATE TABLE IF NOT EXISTS user_windows(hwnd INTEGER PRIMARY KEY, pid INTEGER NOT NULL, class TEXT, "
           "title TEXT, visible INTEGER, message_only INTEGER)");
    body(s);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

// The listener of this process: started with the first published window (again after a fork).
std::mutex g_listenMutex;
pid_t g_listenPid = 0;
fs::path g_listenRoot;
int g_listenFd = -1;
// Each Serve thread holds its own share of its flag, so EnsureListening can put a new one here
// while the old thread still reads the old.
std::shared_ptr<std::atomic<bool>> g_listenStop;

void Serve(int fd, std::shared_ptr<std::atomic<bool>> stop) {
  for (;;) {
    Packet p;
    sockaddr_un from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(fd, &p, sizeof p, 0, reinterpret_cast<sockaddr*>(&from), &len);
    // This comes before the look at n because shutdown wakes recvfrom without a packet. The thread
    // closes the descriptor itself, so the number can't be reused while it still reads from it.
    if (stop->load()) {
      ::close(fd);
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Datagrams keep their boundaries, so the rest of a short one would never follow; it is
    // dropped.
    if (n != static_cast<ssize_t>(sizeof p)) continue;
    HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(p.hwnd));
    if (p.kind == 1) {
      PostMessageW(h, p.msg, static_cast<WPARAM>(p.wp), static_cast<LPARAM>(p.lp));
    } else if (p.kind == 2) {
      // A handle that is no longer known is answered with 0, which spares the sender from waiting
      // for its timeout. The next packet is read only after SendTo returns.
      std::shared_ptr<Window> w = Peek(h);
      p.result = w ? SendTo(h, p.msg, static_cast<WPARAM>(p.wp), static_cast<LPARAM>(p.lp), {}, INFINITE, nullptr) : 0;
      p.kind = 3;
      // The path came from another process, so it is terminated here before Address reads it as a
      // string.
      p.reply[sizeof p.reply - 1] = 0;
      sockaddr_un to{};
      if (Address(p.reply, to)) ::sendto(fd, &p, sizeof p, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  }
}

// Makes sure this process can be reached under the current machine root before PublishWindow lists
// a window. After a fork the child still has the parent's pid in g_listenPid but not its thread,
// so the comparison fails and it starts its own listener.
bool EnsureListening() {
  std::lock_guard lock(g_listenMutex);
  fs::path root = plat::MachineRoot();
  if (g_listenPid == ::getpid() && g_listenRoot == root) return true;
  // Only the process that started the listener may stop it: a forked child shares the socket, and
  // a shutdown there would also end the parent's listening.
  if (g_listenPid == ::getpid() && g_listenStop) {
    // The process moved to another machine: the old listener goes.
    g_listenStop->store(true);
    ::shutdown(g_listenFd, SHUT_RDWR);
  }
  fs::path path = SocketPath(::getpid());
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // A socket file left by an earlier process with the same pid would make bind fail.
  fs::remove(path, ec);
  sockaddr_un a;
  if (!Address(path, a)) return false;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return false;
  }
  // Recorded only once bind has succeeded, so after a failure the next PublishWindow tries again.
  g_listenFd = fd;
  g_listenPid = ::getpid();
  g_listenRoot = root;
  g_listenStop = std::make_shared<std::atomic<bool>>(false);
  std::thread(Serve, fd, g_listenStop).detach();
  return true;
}

// Signal 0 only tests for existence, and EPERM means that the process exists but belongs to
// another user. Zero and negative pids are kept out because kill takes them as process groups.
bool Alive(std::int64_t pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

struct Row {
  std::int64_t hwnd;
  std::int64_t pid;
  // Class and title are upper-case UTF-8, as PublishWindow writes them, so searches must convert
  // their arguments the same way.
  std::string cls;
  std::string title;
  bool visible;
  bool messageOnly;
};

// Lists the windows of other living processes, highest handle first, and clears out rows of
// processes that ended without withdrawing them. The caller's own windows are left out, so the
// lookups built on this never find them.
std::vector<Row> Rows() {
  std::vector<Row> rows;
  Store(false, [&](plat::reg::Store& s) {
    plat::reg::Query q(s, "SELECT hwnd, pid, class, title, visible, message_only FROM user_windows ORDER BY rowid DESC");
    while (q.Step()) rows.push_back({q.Int(0), q.Int(1), q.Text(2), q.Text(3), q.Int(4) != 0, q.Int(5) != 0});
  });
  std::vector<Row> live;
  std::vector<std::int64_t> dead;
  for (Row& r : rows) {
    if (r.pid == ::getpid()) continue;
    if (Alive(r.pid)) live.push_back(std::move(r));
    else dead.push_back(r.pid);
  }
  // Deleting needs a second, writing pass. A dead process with three windows is in the list three
  // times; the first DELETE takes all its rows and the others match nothing.
  if (!dead.empty())
    Store(true, [&](plat::reg::Store& s) {
      for (std::int64_t pid : dead) plat::reg::Query(s, "DELETE FROM user_windows WHERE pid = ?1").Bind(1, pid).Step();
    });
  return live;
}

std::optional<std::int64_t> OwnerPid(HWND h) {
  auto v = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(h));
  for (const Row& r : Rows())
    if (r.hwnd == v) return r.pid;
  return std::nullopt;
}

std::atomic<std::uint64_t> g_serial{0};

// Those waiting for a window listen on sockets of their own beside the processes' ones, named
// "w<pid>_<n>.sock"; any change to a top-level window wakes them all.
constexpr std::string_view kWaiterPrefix = "w";

std::atomic<std::uint64_t> g_waiterSerial{0};

}  // namespace

// Sends one byte to each waiter's socket. The byte doesn't say what changed, so a woken waiter has
// to look at the windows again.
void NotifyWindowWaiters() {
  std::error_code ec;
  fs::path dir = plat::MachineRoot() / "user";
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Sockets of processes and reply sockets start with the digits of a pid, so the prefix alone
    // tells waiters apart from them.
    if (name.rfind(kWaiterPrefix, 0) != 0 || it->path().extension() != ".sock") continue;
    sockaddr_un to;
    if (!Address(it->path(), to)) continue;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    char wake = 1;
    // A waiter with a full queue must not hold up the caller, and it has wakes pending anyway.
    // Only a refused or missing socket leads to removal of the file.
    if (::sendto(fd, &wake, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0 &&
        (errno == ECONNREFUSED || errno == ENOENT)) {
      std::error_code removeError;
      fs::remove(it->path(), removeError);  // its waiter is gone
    }
    ::close(fd);
  }
}

// Wakes queue up from the bind on, so create the waiter before looking for the window; a change
// between the look and Wait is then not lost.
WindowChangeWaiter::WindowChangeWaiter() {
  std::error_code ec;
  fs::path dir = plat::MachineRoot() / "user";
  fs::create_directories(dir, ec);
  path_ = dir / (std::string(kWaiterPrefix) + std::to_string(::getpid()) + "_" + std::to_string(++g_waiterSerial) +
                 ".sock");
  fs::remove(path_, ec);
  sockaddr_un a;
  if (!Address(path_, a)) return;
  // Non-blocking, because Wait reads until the queue is empty and would otherwise hang on the last
  // recv.
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

WindowChangeWaiter::~WindowChangeWaiter() {
  if (fd_ < 0) return;
  ::close(fd_);
  std::error_code ec;
  fs::remove(path_, ec);
}

// True means that something changed, not that the window sought is there. False means the deadline
// passed or the socket can't be used.
bool WindowChangeWaiter::Wait(std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0) return false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // The cast above drops fractions, so one is added: with 0.4 ms left, poll waits 1 ms instead
    // of spinning at 0. The cap keeps the value within an int.
    int timeout = static_cast<int>(std::min<std::int64_t>(left.count() + 1, 1 << 30));
    int n = ::poll(&p, 1, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char buffer[64];
    // Takes all queued wakes at once, so three changes in a row give one return.
    while (::recv(fd_, buffer, sizeof buffer, 0) > 0) {
    }
    return true;
  }
}

// An empty class or title matches anything here, unlike in FindRemote, where only a null pointer
// does.
HWND FindRemoteShown(std::u16string_view cls, std::u16string_view title) {
  std::string c = plat::ToUtf8(Upper(cls)), t = plat::ToUtf8(Upper(title));
  for (const Row& r : Rows()) {
    if (r.messageOnly || !r.visible) continue;
    if (!c.empty() && r.cls != c) continue;
    if (!t.empty() && r.title != t) continue;
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(r.hwnd));
  }
  return nullptr;
}

// Adds or refreshes the row of a top-level window; child windows are not listed. Names are copied
// under the lock, and the store is written after it is released.
void PublishWindow(HWND h) {
  auto w = Peek(h);
  if (!w) return;
  std::string cls, title;
  bool visible, messageOnly;
  {
    std::lock_guard lock(Global().mutex);
    if (w->parent) return;
    cls = plat::ToUtf8(Upper(w->cls->name));
    title = plat::ToUtf8(Upper(w->text));
    visible = (w->style & WS_VISIBLE) != 0;
    messageOnly = w->messageOnly;
  }
  // Listening comes first, so no process finds a row whose owner has no socket yet. Without a
  // socket no row is written, but waiters are still woken.
  if (!EnsureListening()) {
    NotifyWindowWaiters();
    return;
  }
  Store(true, [&](plat::reg::Store& s) {
    // For a handle already listed, class, title and visibility are replaced, while pid and
    // message_only keep their first values.
    plat::reg::Query(s,
                     "INSERT INTO user_windows(hwnd, pid, class, title, visible, message_only) VALUES(?1, ?2, ?3, ?4, "
                     "?5, ?6) ON CONFLICT(hwnd) DO UPDATE SET class = ?3, title = ?4, visible = ?5")
        .Bind(1, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(h)))
        .Bind(2, static_cast<std::int64_t>(::getpid()))
        .Bind(3, std::string_view(cls))
        .Bind(4, std::string_view(title))
        .Bind(5, visible ? 1 : 0)
        .Bind(6, messageOnly ? 1 : 0)
        .Step();
  });
  NotifyWindowWaiters();
}

void WithdrawWindow(HWND h) {
  Store(true, [&](plat::reg::Store& s) {
    plat::reg::Query(s, "DELETE FROM user_windows WHERE hwnd = ?1")
        .Bind(1, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(h)))
        .Step();
  });
}

HWND FindRemote(LPCWSTR cls, LPCWSTR title, bool messageOnly) {
  // The IS_INTRESOURCE test keeps an atom from being read as a pointer to a string.
  std::string c = cls && !IS_INTRESOURCE(cls) ? plat::ToUtf8(Upper(cls)) : std::string();
  std::string t = title ? plat::ToUtf8(Upper(title)) : std::string();
  for (const Row& r : Rows()) {
    if (r.messageOnly != messageOnly) continue;
    if (cls && r.cls != c) continue;
    // An empty but non-null title is compared too, and finds only windows without a title.
    if (title && r.title != t) continue;
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(r.hwnd));
  }
  return nullptr;
}

bool IsRemoteWindow(HWND h) { return OwnerPid(h).has_value(); }

std::vector<HWND> RemoteTopLevel() {
  std::vector<HWND> all;
  for (const Row& r : Rows())
    if (!r.messageOnly) all.push_back(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(r.hwnd)));
  return all;
}

// TRUE means that the packet reached the other process's socket, not that the window has handled
// it.
BOOL PostRemote(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto pid = OwnerPid(h);
  if (!pid) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  sockaddr_un to;
  if (!Address(SocketPath(*pid), to)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Packet p{};
  p.kind = 1;
  p.msg = msg;
  p.hwnd = reinterpret_cast<std::uintptr_t>(h);
  p.wp = wp;
  p.lp = lp;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  bool ok = ::sendto(fd, &p, sizeof p, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == sizeof p;
  ::close(fd);
  if (!ok) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return ok ? TRUE : FALSE;
}

// An empty optional means failure, with the last error set, so a genuine result of 0 stays
// distinct.
std::optional<LRESULT> SendRemote(HWND h, UINT msg, WPARAM wp, LPARAM lp, DWORD timeout) {
  auto pid = OwnerPid(h);
  if (!pid) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return std::nullopt;
  }
  sockaddr_un to, me;
  fs::path reply = plat::MachineRoot() / "user" /
                   (std::to_string(::getpid()) + "-" + std::to_string(++g_serial) + ".reply");
  if (!Address(SocketPath(*pid), to) || !Address(reply, me)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return std::nullopt;
  }
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The reply socket is bound before the request leaves, so even an immediate answer finds it.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) {
    if (fd >= 0) ::close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return std::nullopt;
  }
  Packet p{};
  p.kind = 2;
  p.msg = msg;
  p.hwnd = reinterpret_cast<std::uintptr_t>(h);
  p.wp = wp;
  p.lp = lp;
  p.serial = g_serial;
  std::string r = reply.string();
  // Fits because Address has already accepted this same path for the reply socket.
  std::memcpy(p.reply, r.c_str(), r.size() + 1);
  std::optional<LRESULT> result;
  if (::sendto(fd, &p, sizeof p, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == sizeof p) {
    auto deadline = timeout == INFINITE ? std::chrono::steady_clock::time_point::max() : plat::RealDeadline(timeout);
    for (;;) {
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        SetLastError(ERROR_TIMEOUT);
        break;
      }
      // Checks now and then that the other process still lives.
      auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(200));
      pollfd pf{fd, POLLIN, 0};
      // With 500 ms left, the waits are about 201, 201 and 98 ms.
      int n = ::poll(&pf, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()) + 1);
      // The other process is checked only when no packet came, so an answer it queued before
      // exiting is still taken.
      if (n > 0) {
        Packet answer;
        if (::recv(fd, &answer, sizeof answer, 0) == sizeof answer && answer.kind == 3 && answer.serial == p.serial) {
          result = static_cast<LRESULT>(answer.result);
          break;
        }
      } else if (!Alive(*pid)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        break;
      }
    }
  } else {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  }
  ::close(fd);
  std::error_code ec;
  // Closing a Unix socket leaves its file behind. A late answer then fails in Serve's sendto,
  // which ignores it.
  fs::remove(reply, ec);
  return result;
}

}  // namespace plat::user

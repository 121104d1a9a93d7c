// The machine's simulated clock, kept in a small shared file under the machine root so that every
// process of the machine reads the same time. Time is a line: sim = baseSim + (real - baseReal) *
// speed, where real is the host's monotonic clock (the same in every process). Changing the speed
// starts a new segment of the line at the present instant, so time never jumps.
#include "plat/clock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/machine.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

namespace plat {
namespace {

constexpr std::uint32_t kMagic = 0x4B4C4356;  // "VCLK"
constexpr std::int64_t kEpochDifference100ns = 116444736000000000LL;  // 1601 to 1970

struct SharedClock {
  std::atomic<std::uint32_t> magic;
  std::atomic<std::uint32_t> seq;  // odd while a writer changes the segment
  std::atomic<std::int64_t> baseReal;
  std::atomic<std::int64_t> baseSim;
  std::atomic<std::uint64_t> speedBits;
  std::atomic<std::int64_t> wallOffset;  // wall ns since 1970 = sim ns + wallOffset
};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

std::int64_t RealNow() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

double InitialSpeed() {
  std::string text;
  if (const char* env = std::getenv("VX_CLOCK_SPEED"); env && *env)
    text = env;
  else
    text = MachineSetting("clock.speed", "1");
  char* end = nullptr;
  double speed = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(speed) || speed <= 0) speed = 1;
  return speed;
}

// A process-local clock for when the machine root cannot hold the shared file (read-only or
// missing root): time still runs, just not shared.
SharedClock g_fallback;

SharedClock* MapClock() {
  fs::path dir = MachineRoot() / "kernel";
  std::error_code ec;
  fs::create_directories(dir, ec);
  int fd = ::open((dir / "clock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  void* mem = MAP_FAILED;
  if (::flock(fd, LOCK_EX) == 0) {
    struct stat st;
    if (::fstat(fd, &st) == 0 &&
        (st.st_size >= static_cast<off_t>(sizeof(SharedClock)) ||
         ::ftruncate(fd, sizeof(SharedClock)) == 0))
      mem = ::mmap(nullptr, sizeof(SharedClock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mem != MAP_FAILED) {
      auto* c = static_cast<SharedClock*>(mem);
      if (c->magic.load() != kMagic) {
        timespec wall;
        ::clock_gettime(CLOCK_REALTIME, &wall);
        std::int64_t now = RealNow();
        c->seq.store(0);
        c->baseReal.store(now);
        c->baseSim.store(now);  // tick counts start like an uptime
        c->speedBits.store(std::bit_cast<std::uint64_t>(InitialSpeed()));
        c->wallOffset.store(static_cast<std::int64_t>(wall.tv_sec) * 1000000000LL + wall.tv_nsec - now);
        c->magic.store(kMagic);
      }
    }
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return mem == MAP_FAILED ? nullptr : static_cast<SharedClock*>(mem);
}

std::mutex g_mapMutex;
std::atomic<SharedClock*> g_clock{nullptr};

// Where a machine's clock file is, and which file it is (a later machine may reuse the folder
// name of a removed one).
struct ClockFile {
  fs::path root;
  dev_t dev;
  ino_t ino;
  SharedClock* clock;
};

bool Identify(const fs::path& root, dev_t* dev, ino_t* ino) {
  struct stat st;
  if (::stat((root / "kernel" / "clock").c_str(), &st) != 0) return false;
  *dev = st.st_dev;
  *ino = st.st_ino;
  return true;
}

SharedClock* FallbackClock() {
  SharedClock* c = &g_fallback;
  if (c->magic.load() != kMagic) {
    std::int64_t now = RealNow();
    c->baseReal.store(now);
    c->baseSim.store(now);
    c->speedBits.store(std::bit_cast<std::uint64_t>(InitialSpeed()));
    timespec wall;
    ::clock_gettime(CLOCK_REALTIME, &wall);
    c->wallOffset.store(static_cast<std::int64_t>(wall.tv_sec) * 1000000000LL + wall.tv_nsec - now);
    c->magic.store(kMagic);
  }
  return c;
}

SharedClock& Clock() {
  SharedClock* c = g_clock.load(std::memory_order_acquire);
  if (c) return *c;
  std::lock_guard lock(g_mapMutex);
  static bool registered = false;
  if (!registered) {
    registered = true;
    OnMachineChange([] { g_clock.store(nullptr, std::memory_order_release); });
  }
  c = g_clock.load(std::memory_order_acquire);
  if (c) return *c;
  // Mappings stay mapped (another thread may still read one), and a machine chosen again gets its
  // first mapping back.
  static auto* mapped = new std::vector<ClockFile>;
  fs::path root = MachineRoot();
  dev_t dev;
  ino_t ino;
  if (Identify(root, &dev, &ino))
    for (auto& f : *mapped)
      if (f.root == root && f.dev == dev && f.ino == ino) c = f.clock;
  if (!c) {
    c = MapClock();
    if (c && Identify(root, &dev, &ino)) mapped->push_back(ClockFile{root, dev, ino, c});
  }
  if (!c) c = FallbackClock();
  g_clock.store(c, std::memory_order_release);
  return *c;
}

struct Segment {
  std::int64_t baseReal, baseSim, wallOffset;
  double speed;
};

Segment ReadSegment() {
  SharedClock& c = Clock();
  for (;;) {
    std::uint32_t before = c.seq.load(std::memory_order_acquire);
    if (before & 1) {
      std::this_thread::yield();
      continue;
    }
    // Acquire loads keep the second read of the sequence after the fields (no fence: the thread
    // sanitizer does not model fences).
    Segment s{c.baseReal.load(std::memory_order_acquire), c.baseSim.load(std::memory_order_acquire),
              c.wallOffset.load(std::memory_order_acquire),
              std::bit_cast<double>(c.speedBits.load(std::memory_order_acquire))};
    if (c.seq.load(std::memory_order_acquire) == before) return s;
  }
}

std::int64_t SimAt(const Segment& s, std::int64_t real) {
  return s.baseSim + static_cast<std::int64_t>(static_cast<double>(real - s.baseReal) * s.speed);
}

}  // namespace

std::int64_t ClockNanoseconds() { return SimAt(ReadSegment(), RealNow()); }

std::uint64_t ClockMilliseconds() { return static_cast<std::uint64_t>(ClockNanoseconds() / 1000000); }

std::uint64_t ClockFileTime() {
  Segment s = ReadSegment();
  std::int64_t wall = SimAt(s, RealNow()) + s.wallOffset;
  return static_cast<std::uint64_t>(wall / 100 + kEpochDifference100ns);
}

double ClockSpeed() { return ReadSegment().speed; }

bool SetClockSpeed(double speed) {
  if (!std::isfinite(speed) || speed <= 0) return false;
  SharedClock& c = Clock();
  // Writers of every process take the file lock; readers only watch the sequence number.
  int fd = -1;
  if (&c != &g_fallback) {
    fd = ::open((MachineRoot() / "kernel" / "clock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) ::flock(fd, LOCK_EX);
  }
  static std::mutex local;
  {
    std::lock_guard lock(local);
    Segment s = ReadSegment();
    std::int64_t now = RealNow();
    std::int64_t sim = SimAt(s, now);
    c.seq.fetch_add(1, std::memory_order_acq_rel);
    c.baseReal.store(now, std::memory_order_relaxed);
    c.baseSim.store(sim, std::memory_order_relaxed);
    c.speedBits.store(std::bit_cast<std::uint64_t>(speed), std::memory_order_relaxed);
    c.seq.fetch_add(1, std::memory_order_release);
  }
  if (fd >= 0) ::close(fd);
  SetMachineSetting("clock.speed", std::to_string(speed));
  return true;
}

std::chrono::steady_clock::time_point RealDeadline64(std::uint64_t milliseconds) {
  double realNs = static_cast<double>(milliseconds) * 1e6 / ClockSpeed();
  auto now = std::chrono::steady_clock::now();
  // Beyond a century the deadline is as good as never.
  if (realNs > 3.2e18) return std::chrono::steady_clock::time_point::max();
  return now + std::chrono::nanoseconds(static_cast<std::int64_t>(realNs));
}

std::chrono::steady_clock::time_point RealDeadline(std::uint32_t milliseconds) {
  if (milliseconds == INFINITE) return std::chrono::steady_clock::time_point::max();
  return RealDeadline64(milliseconds);
}

}  // namespace plat

// The machine's object store: one shared file under the machine root, mapped by every process of
// the machine, holding the state of events, mutexes, semaphores, processes, threads and the names of
// mappings. One robust process-shared mutex guards it; a futex word counts changes so that waiters
// in any process wake when something changes.
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "kernel_internal.h"
#include "plat/machine.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

namespace plat::kernel {

constexpr std::uint32_t kStoreMagic = 0x53584B56;  // "VKXS"
constexpr std::uint32_t kStoreVersion = 3;

struct Store {
  std::uint32_t magic;
  std::uint32_t version;
  pthread_mutex_t mutex;
  std::atomic<std::uint32_t> changes;  // the futex word
  std::atomic<std::int32_t> sleepers;  // threads of the machine waiting for a change
  std::uint32_t nextSerial;
  // One word per slot, so that finding a free slot or a name reads 16 KiB rather than every slot:
  // 0 free, 1 unnamed, else a hash of the name with bit 1 set.
  std::uint32_t tags[kSlots];
  Slot slots[kSlots];
};

namespace {

Store* MapStore() {
  fs::path dir = MachineRoot() / "kernel";
  std::error_code ec;
  fs::create_directories(dir, ec);
  int fd = ::open((dir / "objects").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  Store* store = nullptr;
  if (::flock(fd, LOCK_EX) == 0) {
    struct stat st;
    if (::fstat(fd, &st) == 0 &&
        (st.st_size >= static_cast<off_t>(sizeof(Store)) || ::ftruncate(fd, sizeof(Store)) == 0)) {
      void* mem = ::mmap(nullptr, sizeof(Store), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (mem != MAP_FAILED) store = static_cast<Store*>(mem);
    }
    if (store && (store->magic != kStoreMagic || store->version != kStoreVersion)) {
      // A new file (or one of another layout, made anew) is all zeroes: every slot is free. Only
      // the lock needs making.
      std::memset(static_cast<void*>(store), 0, sizeof(Store));
      pthread_mutexattr_t attr;
      pthread_mutexattr_init(&attr);
      pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
      pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
      pthread_mutex_init(&store->mutex, &attr);
      pthread_mutexattr_destroy(&attr);
      store->nextSerial = 1;
      store->version = kStoreVersion;
      store->magic = kStoreMagic;
    }
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return store;
}

std::mutex g_storeMutex;
std::atomic<Store*> g_store{nullptr};
// Every store this process has mapped, by machine root and file. Mappings stay (objects of a
// machine the process has left may still be closed), and a machine chosen again gets its first
// mapping back: two mappings of one file would be two addresses of one lock.
struct StoreFile {
  fs::path root;
  dev_t dev;
  ino_t ino;
  Store* store;
};
std::vector<StoreFile>& Mapped() {
  static auto* mapped = new std::vector<StoreFile>;
  return *mapped;
}

bool Identify(const fs::path& root, dev_t* dev, ino_t* ino) {
  struct stat st;
  if (::stat((root / "kernel" / "objects").c_str(), &st) != 0) return false;
  *dev = st.st_dev;
  *ino = st.st_ino;
  return true;
}

Store* TheStore() {
  Store* s = g_store.load(std::memory_order_acquire);
  if (s) return s;
  std::lock_guard lock(g_storeMutex);
  static bool registered = false;
  if (!registered) {
    registered = true;
    OnMachineChange([] { g_store.store(nullptr, std::memory_order_release); });
  }
  s = g_store.load(std::memory_order_acquire);
  if (s) return s;
  fs::path root = MachineRoot();
  dev_t dev;
  ino_t ino;
  if (Identify(root, &dev, &ino))
    for (auto& f : Mapped())
      if (f.root == root && f.dev == dev && f.ino == ino) s = f.store;
  if (!s) {
    s = MapStore();
    if (s && Identify(root, &dev, &ino)) Mapped().push_back(StoreFile{root, dev, ino, s});
  }
  g_store.store(s, std::memory_order_release);
  return s;
}

long Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout) {
  return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr, 0);
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Event: return "Event";
    case Kind::Mutex: return "Mutex";
    case Kind::Semaphore: return "Semaphore";
    case Kind::Process: return "Process";
    case Kind::Thread: return "Thread";
    case Kind::Mapping: return "Section";
    case Kind::Directory: return "Directory";
    case Kind::Free: break;
  }
  return "Free";
}

std::uint64_t StartTimeOf(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  // Plain reads: the process may end while we read, and its file then fails with ESRCH.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[1024];
  ssize_t n;
  do n = ::read(fd, buf, sizeof buf - 1);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return 0;
  std::string text(buf, static_cast<std::size_t>(n));
  auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return 0;
  const char* p = text.c_str() + close + 2;
  if (*p == 'Z' || *p == 'X') return 0;  // a zombie has ended; only its exit status is left
  // Fields after the name: state is field 3, starttime field 22.
  int field = 3;
  while (*p && field < 22) {
    if (*p == ' ') ++field;
    ++p;
  }
  std::uint64_t start = std::strtoull(p, nullptr, 10);
  return start ? start : 1;
}

ProcessId Self() {
  static const ProcessId self{::getpid(), StartTimeOf(::getpid())};
  return self;
}

bool Alive(const ProcessId& p) {
  if (p.pid <= 0) return false;
  if (p.pid == ::getpid()) return true;
  return StartTimeOf(p.pid) == p.start;
}

std::int32_t CurrentTid() {
  static thread_local std::int32_t tid = static_cast<std::int32_t>(::syscall(SYS_gettid));
  return tid;
}

Store* CurrentStore() { return TheStore(); }

int Sleepers() {
  Store* s = TheStore();
  return s ? s->sleepers.load(std::memory_order_acquire) : 0;
}

Locked::Locked() : Locked(TheStore()) {}

Locked::Locked(Store* store) : store_(store) {
  if (!store_) return;
  int rc = pthread_mutex_lock(&store_->mutex);
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(&store_->mutex);
    rc = 0;
  }
  ok_ = rc == 0;
}

Locked::~Locked() {
  if (!ok_) return;
  if (changed_) store_->changes.fetch_add(1, std::memory_order_acq_rel);
  pthread_mutex_unlock(&store_->mutex);
  if (changed_) Futex(&store_->changes, FUTEX_WAKE, 0x7FFFFFFF, nullptr);
}

Slot& Locked::operator[](int index) { return store_->slots[index]; }

std::uint32_t& Locked::Tag(int index) { return store_->tags[index]; }

void Locked::WaitForChange(std::int64_t realNs) {
  if (!ok_) return;
  if (changed_) {
    store_->changes.fetch_add(1, std::memory_order_acq_rel);
    changed_ = false;
  }
  // Read under the lock: whoever changes a slot after this point increments the count before
  // waking, so the futex call returns at once instead of missing the change.
  std::uint32_t seen = store_->changes.load(std::memory_order_acquire);
  pthread_mutex_unlock(&store_->mutex);
  Futex(&store_->changes, FUTEX_WAKE, 0x7FFFFFFF, nullptr);
  if (realNs < 0) realNs = 0;
  timespec ts{static_cast<time_t>(realNs / 1000000000), static_cast<long>(realNs % 1000000000)};
  store_->sleepers.fetch_add(1, std::memory_order_acq_rel);
  Futex(&store_->changes, FUTEX_WAIT, seen, &ts);
  store_->sleepers.fetch_sub(1, std::memory_order_acq_rel);
  int rc = pthread_mutex_lock(&store_->mutex);
  if (rc == EOWNERDEAD) pthread_mutex_consistent(&store_->mutex);
}

namespace {

std::uint32_t TagOf(std::u16string_view name) {
  if (name.empty()) return 1;
  std::uint32_t h = 2166136261u;
  for (char16_t c : name) h = (h ^ c) * 16777619u;
  return h | 2;
}

void FreeSlot(Locked& l, int index) {
  Slot& s = l[index];
  if (s.kind == Kind::Mapping && s.ownsFile && s.hostPath[0]) ::unlink(s.hostPath);
  std::uint32_t serial = s.serial;
  std::memset(static_cast<void*>(&s), 0, sizeof s);
  s.serial = serial;
  l.Tag(index) = 0;
}

bool SlotHeld(Slot& s) {
  for (Holder& h : s.holders) {
    if (h.count <= 0) continue;
    if (Alive(ProcessId{h.pid, h.start})) return true;
    h = Holder{};  // a dead process's references went with it
  }
  return false;
}

}  // namespace

bool HasLiveHolder(Locked& l, int index) { return SlotHeld(l[index]); }

int FindNamed(Locked& l, std::u16string_view name) {
  if (name.empty()) return -1;
  std::uint32_t tag = TagOf(name);
  for (int i = 0; i < kSlots; ++i) {
    if (l.Tag(i) != tag) continue;
    Slot& s = l[i];
    if (s.kind == Kind::Free || std::u16string_view(s.name) != name) continue;
    if (SlotHeld(s)) return i;
    FreeSlot(l, i);
  }
  return -1;
}

int AllocateSlot(Locked& l, Kind kind, std::u16string_view name) {
  if (!l.ok() || name.size() >= static_cast<std::size_t>(kNameChars)) {
    SetLastError(l.ok() ? ERROR_FILENAME_EXCED_RANGE : ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < kSlots; ++i) {
      if (l.Tag(i) != 0) {
        // Second pass: reclaim slots whose every holder has died.
        if (pass == 0 || SlotHeld(l[i])) continue;
        FreeSlot(l, i);
      }
      Slot& s = l[i];
      std::uint32_t serial = s.serial + 1;
      std::memset(static_cast<void*>(&s), 0, sizeof s);
      s.serial = serial;
      s.kind = kind;
      name.copy(s.name, name.size());
      ProcessId self = Self();
      s.holders[0] = Holder{self.pid, 1, self.start};
      l.Tag(i) = TagOf(name);
      return i;
    }
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return -1;
}

bool AddHolder(Locked& l, int index, const ProcessId& who, int count) {
  Slot& s = l[index];
  Holder* empty = nullptr;
  for (Holder& h : s.holders) {
    if (h.count > 0 && h.pid == who.pid && h.start == who.start) {
      h.count += count;
      return true;
    }
    if (h.count <= 0 && !empty) empty = &h;
  }
  if (!empty) {
    SlotHeld(s);  // clears the entries of dead processes
    for (Holder& h : s.holders)
      if (h.count <= 0) {
        empty = &h;
        break;
      }
  }
  if (!empty) return false;
  *empty = Holder{who.pid, count, who.start};
  return true;
}

bool Current(Locked& l, const SlotObject& o) {
  return l.store() == o.store() && l[o.index()].kind == o.kind() && l[o.index()].serial == o.serial();
}

void DropHolder(Locked& l, int index, const ProcessId& who) {
  Slot& s = l[index];
  for (Holder& h : s.holders) {
    if (h.count > 0 && h.pid == who.pid && h.start == who.start) {
      if (--h.count == 0) h = Holder{};
      break;
    }
  }
  if (!SlotHeld(s)) {
    FreeSlot(l, index);
    l.Changed();
  }
}

SlotObject::~SlotObject() {
  Locked l(store_);
  if (l.ok() && l[index_].serial == serial_ && l[index_].kind == kind_) DropHolder(l, index_, Self());
}

std::string SlotObject::InheritState() const {
  return std::to_string(index_) + ":" + std::to_string(serial_);
}

std::shared_ptr<SlotObject> AdoptSlot(Locked& l, int index) {
  return std::make_shared<SlotObject>(l.store(), index, l[index].kind, l[index].serial);
}

namespace {

// A child rebuilds an inherited object from the slot number its parent passed; the parent made it
// a holder already when it started the child.
std::shared_ptr<KernelObject> ReviveSlot(int, const std::string& state) {
  int index = -1;
  unsigned serial = 0;
  if (std::sscanf(state.c_str(), "%d:%u", &index, &serial) != 2 || index < 0 || index >= kSlots)
    return nullptr;
  Locked l;
  if (!l.ok() || l[index].kind == Kind::Free || l[index].serial != serial) return nullptr;
  return AdoptSlot(l, index);
}

[[maybe_unused]] const bool g_registered = [] {
  for (Kind k : {Kind::Event, Kind::Mutex, Kind::Semaphore, Kind::Process, Kind::Thread, Kind::Mapping, Kind::Directory})
    RegisterInheritedKind(KindName(k), ReviveSlot);
  return true;
}();

}  // namespace

}  // namespace plat::kernel

// Inside the kernel area: the machine-wide store of waitable and named objects that every process
// of a machine maps, and the handle objects that refer to its slots.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/handles.h"
#include "win/base.h"

namespace plat::kernel {

enum class Kind : std::uint32_t { Free = 0, Event, Mutex, Semaphore, Process, Thread, Mapping, Directory };
const char* KindName(Kind kind);

// A process as the store knows it: its host pid and the start time that tells it from a later
// process with the same pid.
struct ProcessId {
  std::int32_t pid = 0;
  std::uint64_t start = 0;
};
ProcessId Self();
// The start time of a living, non-zombie pid; 0 when it is gone.
std::uint64_t StartTimeOf(pid_t pid);
bool Alive(const ProcessId& p);

constexpr int kMaxHolders = 24;
constexpr int kNameChars = 300;
constexpr int kPathChars = 264;

struct Holder {
  std::int32_t pid;
  std::int32_t count;
  std::uint64_t start;
};

// One object of the machine. Fields are read and written only under the store's lock.
struct Slot {
  Kind kind;
  std::uint32_t serial;  // counts reuses of the slot
  Holder holders[kMaxHolders];
  char16_t name[kNameChars];  // namespaced name, empty when unnamed
  // Events, mutexes, semaphores.
  std::int32_t signaled;
  std::int32_t manualReset;
  std::int32_t count;
  std::int32_t maxCount;
  std::int32_t ownerPid;
  std::int32_t ownerTid;
  std::uint64_t ownerStart;
  std::uint32_t recursion;
  std::int32_t abandoned;
  // Processes and threads.
  std::int32_t pid;
  std::int32_t tid;
  std::uint64_t start;
  std::int32_t parentPid;
  std::uint32_t exitCode;
  std::int32_t exited;
  std::int32_t suspended;
  std::int32_t terminated;  // TerminateProcess chose the exit code
  std::uint32_t session;
  std::int32_t system;      // runs as the spooler's system account
  char16_t image[kPathChars];  // Windows path of a process's program
  // Mappings: the host file behind the view, its size and protection.
  char hostPath[512];
  std::uint64_t size;
  std::uint32_t protect;
  std::int32_t ownsFile;  // the backing file is the store's and goes with the slot
};

constexpr int kSlots = 4096;

// Holds the store's lock for the machine (a robust, process-shared mutex): recovers when a process
// died holding it. Changed() asks the waiters of every process to look again when the lock drops.
struct Store;
Store* CurrentStore();
// Threads of the machine now asleep in a wait (for tests that must act while one waits).
int Sleepers();

class Locked {
 public:
  Locked();
  explicit Locked(Store* store);
  ~Locked();
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  Slot& operator[](int index);
  std::uint32_t& Tag(int index);  // the store's index word of a slot
  void Changed() { changed_ = true; }
  // Sleeps until another process signals a change or until `realNs` real nanoseconds pass; the
  // lock is released meanwhile and held again on return.
  void WaitForChange(std::int64_t realNs);
  bool ok() const { return ok_; }
  Store* store() const { return store_; }

 private:
  Store* store_;
  bool changed_ = false;
  bool ok_ = false;
};

// The slot of a live object with this namespaced name, or -1. Locked.
int FindNamed(Locked& l, std::u16string_view name);
// A fresh slot of `kind` held once by this process, or -1 with ERROR_NOT_ENOUGH_MEMORY. Locked.
int AllocateSlot(Locked& l, Kind kind, std::u16string_view name);
// False when every holder entry is taken by a live process (the object is shared by too many).
bool AddHolder(Locked& l, int index, const ProcessId& who, int count = 1);
// Drops one reference of this process; frees the slot when no live process holds it.
void DropHolder(Locked& l, int index, const ProcessId& who);
bool HasLiveHolder(Locked& l, int index);

// A handle's object: one reference of this process to a slot.
class SlotObject : public KernelObject {
 public:
  SlotObject(Store* store, int index, kernel::Kind kind, std::uint32_t serial)
      : store_(store), index_(index), kind_(kind), serial_(serial) {}
  ~SlotObject() override;
  const char* Kind() const override { return KindName(kind_); }
  std::string InheritState() const override;
  int index() const { return index_; }
  kernel::Kind kind() const { return kind_; }
  std::uint32_t serial() const { return serial_; }
  Store* store() const { return store_; }

 private:
  Store* store_;
  int index_;
  kernel::Kind kind_;
  std::uint32_t serial_;
};

// Whether the slot still holds the object of this handle object. Locked.
bool Current(Locked& l, const SlotObject& o);
// Wraps a slot that this process already holds once (as AllocateSlot leaves it).
std::shared_ptr<SlotObject> AdoptSlot(Locked& l, int index);
// The slot behind a handle (pseudo handles included), or nullptr with ERROR_INVALID_HANDLE.
std::shared_ptr<SlotObject> SlotOf(HANDLE h);

// This process's and this thread's own objects (what the pseudo handles stand for).
std::shared_ptr<SlotObject> CurrentProcessObject();
std::shared_ptr<SlotObject> CurrentThreadObject();
bool HandleIsCurrentProcess(HANDLE h);
// Slot of this process in the store, registering it on first use.
int CurrentProcessSlot();

// Waits on slots as WaitForMultipleObjects does; returns WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i,
// WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitSlots(const std::vector<std::shared_ptr<SlotObject>>& objects, bool all, DWORD milliseconds);

// Marks the mutexes that a finished thread (tid 0: every thread of this process) still owns as
// abandoned. Locked.
void AbandonMutexesOf(Locked& l, std::int32_t pid, std::int32_t tid);
// Registers that the calling thread owns a mutex, so that its end abandons it.
void NoteMutexOwner();

// The namespaced key of an object name ("Global\x", "Local\x", "x"), or an empty string with the
// last error set. sessionOf: the session of the calling process.
std::u16string ObjectKey(const char16_t* name);

// Thread ids of this host: the kernel's tid.
std::int32_t CurrentTid();

// What a program's start-up received from its parent (see startup.cpp).
// The host environment variables a parent sets for a child.
inline constexpr const char* kProcessSlotVariable = "VX_PROCESS_SLOT";
inline constexpr const char* kThreadSlotVariable = "VX_THREAD_SLOT";
inline constexpr const char* kCommandLineVariable = "VX_COMMAND_LINE";
inline constexpr const char* kImagePathVariable = "VX_IMAGE_PATH";
inline constexpr const char* kInheritVariable = "VX_INHERITED_HANDLES";
inline constexpr const char* kSuspendedVariable = "VX_SUSPENDED";
inline constexpr const char* kSessionVariable = "VX_SESSION";
inline constexpr const char* kSystemVariable = "VX_SYSTEM_ACCOUNT";
inline constexpr const char* kShowWindowVariable = "VX_SHOW_WINDOW";
inline constexpr const char* kStartFlagsVariable = "VX_START_FLAGS";

struct StartInfo {
  bool fromParent = false;
  int processSlot = -1;
  int threadSlot = -1;
  std::u16string commandLine;
  std::u16string imagePath;
  std::string inherited;
  bool suspended = false;
  int session = -1;  // -1: from the machine's settings
  int system = -1;
  int showWindow = -1;
  DWORD startFlags = 0;
};
StartInfo& Start();

// The session of this process: 0 for the system account, else the user's ("user.session", 1).
std::uint32_t CurrentSession();
std::uint32_t UserSession();
// Marks this process's slot ended with `code` (declared: no watcher overrides it) and abandons its
// mutexes.
void MarkProcessEnded(DWORD code);
void EndCurrentThread(DWORD code);

}  // namespace plat::kernel

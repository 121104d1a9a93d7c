// Local, global, heap and virtual memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/base/regions.h"
#include "win/base.h"

namespace {

struct Block {
  size_t size;
  size_t capacity;
};

struct Moveable {
  void* data;  // nullptr when discarded (a zero-size block)
  size_t size;
  size_t capacity;
  UINT locks;
  UINT flags;
};

struct Heap {
  std::mutex mutex;
  std::unordered_map<void*, Block> fixed;          // by address
  std::unordered_map<void*, Moveable> moveable;    // by handle
  std::unordered_map<void*, void*> moveableData;   // address -> handle
};

Heap& TheHeap() {
  static Heap* h = new Heap;  // never destroyed: blocks may be freed during exit
  return *h;
}

// Every block has room for at least one byte so that each has its own address.
void* Raw(size_t bytes, bool zero) {
  size_t n = bytes ? bytes : 1;
  return zero ? std::calloc(1, n) : std::malloc(n);
}

constexpr UINT kKnownFlags = LMEM_MOVEABLE | LMEM_NOCOMPACT | LMEM_NODISCARD | LMEM_ZEROINIT | LMEM_MODIFY |
                             LMEM_DISCARDABLE | GMEM_DISCARDABLE | GMEM_NOT_BANKED | GMEM_SHARE;

HLOCAL Alloc(UINT flags, SIZE_T bytes) {
  if (flags & ~kKnownFlags) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Heap& h = TheHeap();
  bool zero = (flags & LMEM_ZEROINIT) != 0;
  if (flags & LMEM_MOVEABLE) {
    void* data = nullptr;
    if (bytes) {
      data = Raw(bytes, zero);
      if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
    }
    // The handle is an address of its own that nobody writes through.
    void* handle = std::malloc(1);
    if (!handle) {
      std::free(data);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    std::lock_guard lock(h.mutex);
    h.moveable[handle] = Moveable{data, bytes, bytes, 0, flags};
    if (data) h.moveableData[data] = handle;
    return handle;
  }
  void* p = Raw(bytes, zero);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard lock(h.mutex);
  h.fixed[p] = Block{bytes, bytes ? bytes : 1};
  return p;
}

HLOCAL Free(HLOCAL mem) {
  if (!mem) return nullptr;
  Heap& h = TheHeap();
  std::unique_lock lock(h.mutex);
  if (auto it = h.fixed.find(mem); it != h.fixed.end()) {
    h.fixed.erase(it);
    lock.unlock();
    std::free(mem);
    return nullptr;
  }
  if (auto it = h.moveable.find(mem); it != h.moveable.end()) {
    void* data = it->second.data;
    if (data) h.moveableData.erase(data);
    h.moveable.erase(it);
    lock.unlock();
    std::free(data);
    std::free(mem);
    return nullptr;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return mem;
}

// Grows or shrinks a buffer of capacity `capacity` to `bytes`; in place only when not movable.
// Returns the (possibly new) address or nullptr.
void* Resize(void* data, size_t oldSize, size_t& capacity, size_t bytes, bool movable, bool zero) {
  if (bytes <= capacity) {
    if (zero && bytes > oldSize) std::memset(static_cast<char*>(data) + oldSize, 0, bytes - oldSize);
    return data;
  }
  if (!movable) return nullptr;
  void* p = std::realloc(data, bytes);
  if (!p) return nullptr;
  if (zero) std::memset(static_cast<char*>(p) + oldSize, 0, bytes - oldSize);
  capacity = bytes;
  return p;
}

HLOCAL ReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) {
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  bool zero = (flags & LMEM_ZEROINIT) != 0;
  if (auto it = h.fixed.find(mem); it != h.fixed.end()) {
    if (flags & LMEM_MODIFY) return mem;  // a fixed block keeps its kind
    Block b = it->second;
    void* p = Resize(mem, b.size, b.capacity, bytes, (flags & LMEM_MOVEABLE) != 0, zero);
    if (!p) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    b.size = bytes;
    h.fixed.erase(it);
    h.fixed[p] = b;
    return p;
  }
  if (auto it = h.moveable.find(mem); it != h.moveable.end()) {
    Moveable& m = it->second;
    if (flags & LMEM_MODIFY) {
      m.flags = (m.flags & ~static_cast<UINT>(LMEM_DISCARDABLE)) | (flags & LMEM_DISCARDABLE);
      return mem;
    }
    if (!m.data) {
      m.data = bytes ? Raw(bytes, zero) : nullptr;
      if (bytes && !m.data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      m.size = m.capacity = bytes;
      if (m.data) h.moveableData[m.data] = mem;
      return mem;
    }
    // A locked block stays where its callers see it unless the caller allows the move.
    bool movable = m.locks == 0 || (flags & LMEM_MOVEABLE);
    void* p = Resize(m.data, m.size, m.capacity, bytes ? bytes : 1, movable, zero);
    if (!p) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (p != m.data) {
      h.moveableData.erase(m.data);
      h.moveableData[p] = mem;
      m.data = p;
    }
    m.size = bytes;
    return mem;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

SIZE_T Size(HLOCAL mem) {
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  if (auto it = h.fixed.find(mem); it != h.fixed.end()) return it->second.size;
  if (auto it = h.moveable.find(mem); it != h.moveable.end()) return it->second.data ? it->second.size : 0;
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

UINT Flags(HLOCAL mem) {
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  if (h.fixed.count(mem)) return 0;
  if (auto it = h.moveable.find(mem); it != h.moveable.end()) {
    UINT f = it->second.locks & LMEM_LOCKCOUNT;
    if (!it->second.data) f |= LMEM_DISCARDED;
    if (it->second.flags & LMEM_DISCARDABLE) f |= LMEM_DISCARDABLE;
    return f;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return LMEM_INVALID_HANDLE;
}

LPVOID Lock(HLOCAL mem) {
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  if (h.fixed.count(mem)) return mem;
  if (auto it = h.moveable.find(mem); it != h.moveable.end()) {
    if (!it->second.data) {
      SetLastError(ERROR_DISCARDED);
      return nullptr;
    }
    if (it->second.locks < LMEM_LOCKCOUNT) ++it->second.locks;
    return it->second.data;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

BOOL Unlock(HLOCAL mem) {
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  if (h.fixed.count(mem)) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (auto it = h.moveable.find(mem); it != h.moveable.end()) {
    if (it->second.locks == 0) {
      SetLastError(ERROR_NOT_LOCKED);
      return FALSE;
    }
    if (--it->second.locks > 0) return TRUE;
    SetLastError(NO_ERROR);
    return FALSE;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

HLOCAL HandleOf(LPCVOID p) {
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  void* key = const_cast<void*>(p);
  if (h.fixed.count(key)) return key;
  if (auto it = h.moveableData.find(key); it != h.moveableData.end()) return it->second;
  if (h.moveable.count(key)) return key;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// The process heap and the heaps HeapCreate makes: each knows its own blocks.
struct PrivateHeap {
  std::mutex mutex;
  std::unordered_map<void*, Block> blocks;
  size_t maximum = 0;  // 0: grows as needed
  size_t used = 0;
  // Whether bytes more fit under the heap's maximum.
  bool Fits(size_t more) const { return maximum == 0 || (more <= maximum && used <= maximum - more); }
};

PrivateHeap* ProcessHeap() {
  static PrivateHeap* heap = new PrivateHeap;
  return heap;
}

struct Heaps {
  std::mutex mutex;
  std::unordered_map<void*, PrivateHeap*> live;
};

Heaps& TheHeaps() {
  static Heaps* h = new Heaps;
  return *h;
}

PrivateHeap* FindHeap(HANDLE heap) {
  if (heap == ProcessHeap()) return ProcessHeap();
  Heaps& hs = TheHeaps();
  std::lock_guard lock(hs.mutex);
  auto it = hs.live.find(heap);
  return it == hs.live.end() ? nullptr : it->second;
}

struct Region {
  size_t size;
  std::vector<DWORD> protect;  // per page; 0 while only reserved
};

struct Regions {
  std::mutex mutex;
  std::map<char*, Region> reserved;  // by base address
};

Regions& TheRegions() {
  static Regions* r = new Regions;
  return *r;
}

int Protection(DWORD protect) {
  switch (protect) {
    case PAGE_NOACCESS: return PROT_NONE;
    case PAGE_READONLY: return PROT_READ;
    case PAGE_READWRITE: case PAGE_WRITECOPY: return PROT_READ | PROT_WRITE;
    case PAGE_EXECUTE: return PROT_EXEC;
    case PAGE_EXECUTE_READ: return PROT_READ | PROT_EXEC;
    case PAGE_EXECUTE_READWRITE: return PROT_READ | PROT_WRITE | PROT_EXEC;
    default: return -1;
  }
}

size_t PageSize() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// The reserved region holding [p, p + size), or reserved.end().
std::map<char*, Region>::iterator RegionOf(Regions& r, char* p, size_t size) {
  auto it = r.reserved.upper_bound(p);
  if (it == r.reserved.begin()) return r.reserved.end();
  --it;
  if (p + size > it->first + it->second.size) return r.reserved.end();
  return it;
}

void SetPages(std::map<char*, Region>::iterator region, char* start, size_t length, DWORD protect) {
  size_t page = PageSize();
  size_t first = static_cast<size_t>(start - region->first) / page;
  for (size_t i = first; i < first + length / page; ++i) region->second.protect[i] = protect;
}

}  // namespace

namespace plat::base {

bool QueryRegion(const void* address, MEMORY_BASIC_INFORMATION* info) {
  size_t page = PageSize();
  char* p = reinterpret_cast<char*>(reinterpret_cast<ULONG_PTR>(address) & ~(page - 1));
  Regions& r = TheRegions();
  std::lock_guard lock(r.mutex);
  auto region = RegionOf(r, p, 1);
  if (region == r.reserved.end()) return false;
  size_t first = static_cast<size_t>(p - region->first) / page, last = first;
  const std::vector<DWORD>& protect = region->second.protect;
  while (last + 1 < protect.size() && protect[last + 1] == protect[first]) ++last;
  *info = MEMORY_BASIC_INFORMATION{};
  info->BaseAddress = p;
  info->AllocationBase = region->first;
  info->AllocationProtect = PAGE_READWRITE;
  info->RegionSize = (last - first + 1) * page;
  info->State = protect[first] ? MEM_COMMIT : MEM_RESERVE;
  info->Protect = protect[first];
  info->Type = MEM_PRIVATE;
  return true;
}

}  // namespace plat::base

extern "C" {

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) { return Alloc(flags, bytes); }
HLOCAL WINAPI LocalFree(HLOCAL mem) { return Free(mem); }
HLOCAL WINAPI LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) { return ReAlloc(mem, bytes, flags); }
SIZE_T WINAPI LocalSize(HLOCAL mem) { return Size(mem); }
UINT WINAPI LocalFlags(HLOCAL mem) { return Flags(mem); }
LPVOID WINAPI LocalLock(HLOCAL mem) { return Lock(mem); }
BOOL WINAPI LocalUnlock(HLOCAL mem) { return Unlock(mem); }
HLOCAL WINAPI LocalHandle(LPCVOID p) { return HandleOf(p); }

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) { return Alloc(flags, bytes); }
HGLOBAL WINAPI GlobalFree(HGLOBAL mem) { return Free(mem); }
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) { return ReAlloc(mem, bytes, flags); }
SIZE_T WINAPI GlobalSize(HGLOBAL mem) { return Size(mem); }
UINT WINAPI GlobalFlags(HGLOBAL mem) { return Flags(mem); }
LPVOID WINAPI GlobalLock(HGLOBAL mem) { return Lock(mem); }
BOOL WINAPI GlobalUnlock(HGLOBAL mem) { return Unlock(mem); }
HGLOBAL WINAPI GlobalHandle(LPCVOID p) { return HandleOf(p); }

HANDLE WINAPI GetProcessHeap() { return ProcessHeap(); }

HANDLE WINAPI HeapCreate(DWORD, SIZE_T initialSize, SIZE_T maximumSize) {
  if (maximumSize && initialSize > maximumSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* heap = new PrivateHeap;
  heap->maximum = maximumSize;
  Heaps& hs = TheHeaps();
  std::lock_guard lock(hs.mutex);
  hs.live[heap] = heap;
  return heap;
}

BOOL WINAPI HeapDestroy(HANDLE heap) {
  PrivateHeap* ph = nullptr;
  {
    Heaps& hs = TheHeaps();
    std::lock_guard lock(hs.mutex);
    auto it = hs.live.find(heap);
    if (it != hs.live.end()) {
      ph = it->second;
      hs.live.erase(it);
    }
  }
  if (!ph) {
    SetLastError(ERROR_INVALID_HANDLE);  // also the process heap, which cannot be destroyed
    return FALSE;
  }
  for (auto& [p, b] : ph->blocks) std::free(p);
  delete ph;
  return TRUE;
}

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  PrivateHeap* ph = FindHeap(heap);
  if (!ph) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard lock(ph->mutex);
  void* p = ph->Fits(bytes) ? Raw(bytes, (flags & HEAP_ZERO_MEMORY) != 0) : nullptr;
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  ph->blocks[p] = Block{bytes, bytes ? bytes : 1};
  ph->used += bytes;
  return p;
}

LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes) {
  PrivateHeap* ph = FindHeap(heap);
  if (!ph) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard lock(ph->mutex);
  auto it = ph->blocks.find(mem);
  if (it == ph->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Block b = it->second;
  bool fits = bytes <= b.size || ph->Fits(bytes - b.size);
  void* p = fits ? Resize(mem, b.size, b.capacity, bytes ? bytes : 1, (flags & HEAP_REALLOC_IN_PLACE_ONLY) == 0,
                          (flags & HEAP_ZERO_MEMORY) != 0)
                 : nullptr;
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  ph->used = ph->used - b.size + bytes;
  b.size = bytes;
  ph->blocks.erase(it);
  ph->blocks[p] = b;
  return p;
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD, LPVOID mem) {
  PrivateHeap* ph = FindHeap(heap);
  if (!ph) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!mem) return TRUE;
  std::unique_lock lock(ph->mutex);
  auto it = ph->blocks.find(mem);
  if (it == ph->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ph->used -= it->second.size;
  ph->blocks.erase(it);
  lock.unlock();
  std::free(mem);
  return TRUE;
}

SIZE_T WINAPI HeapSize(HANDLE heap, DWORD, LPCVOID mem) {
  PrivateHeap* ph = FindHeap(heap);
  if (ph) {
    std::lock_guard lock(ph->mutex);
    auto it = ph->blocks.find(const_cast<void*>(mem));
    if (it != ph->blocks.end()) return it->second.size;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return static_cast<SIZE_T>(-1);
}

LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
  if (type == MEM_RESET) {
    // The caller no longer needs the contents: the pages stay committed and may read back as zeros.
    size_t page = PageSize();
    char* start = reinterpret_cast<char*>(reinterpret_cast<ULONG_PTR>(address) & ~(page - 1));
    size_t length = ((static_cast<char*>(address) + size - start) + page - 1) & ~(page - 1);
    Regions& r = TheRegions();
    std::lock_guard lock(r.mutex);
    auto region = address && size ? RegionOf(r, start, length) : r.reserved.end();
    if (region == r.reserved.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return nullptr;
    }
    ::madvise(start, length, MADV_DONTNEED);
    return address;
  }
  int prot = Protection(protect);
  bool reserve = (type & MEM_RESERVE) != 0, commit = (type & MEM_COMMIT) != 0;
  if (size == 0 || prot < 0 || (!reserve && !commit) ||
      (type & ~(MEM_COMMIT | MEM_RESERVE | MEM_TOP_DOWN)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  size_t page = PageSize();
  Regions& r = TheRegions();
  std::lock_guard lock(r.mutex);
  if (!reserve && address) {
    // Committing pages of a region reserved before.
    char* start = reinterpret_cast<char*>(reinterpret_cast<ULONG_PTR>(address) & ~(page - 1));
    size_t length = ((static_cast<char*>(address) + size - start) + page - 1) & ~(page - 1);
    auto region = RegionOf(r, start, length);
    if (region == r.reserved.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return nullptr;
    }
    if (::mprotect(start, length, prot) != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    SetPages(region, start, length, protect);
    return start;
  }
  size_t length = (size + page - 1) & ~(page - 1);
  if (length < size) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* p = ::mmap(address, length, commit ? prot : PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (address && p != address) {
    ::munmap(p, length);  // the asked-for range is taken
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  r.reserved[static_cast<char*>(p)] = Region{length, std::vector<DWORD>(length / page, commit ? protect : 0)};
  return p;
}

BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
  Regions& r = TheRegions();
  std::lock_guard lock(r.mutex);
  if (type == MEM_RELEASE) {
    auto it = r.reserved.find(static_cast<char*>(address));
    if (size != 0 || it == r.reserved.end()) {
      SetLastError(size != 0 ? ERROR_INVALID_PARAMETER : ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    ::munmap(it->first, it->second.size);
    r.reserved.erase(it);
    return TRUE;
  }
  if (type == MEM_DECOMMIT) {
    size_t page = PageSize();
    char* start = reinterpret_cast<char*>(reinterpret_cast<ULONG_PTR>(address) & ~(page - 1));
    auto region = r.reserved.end();
    size_t length = 0;
    if (size == 0) {
      region = r.reserved.find(start);
      if (region != r.reserved.end()) length = region->second.size;
    } else {
      length = ((static_cast<char*>(address) + size - start) + page - 1) & ~(page - 1);
      region = RegionOf(r, start, length);
    }
    if (region == r.reserved.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    // Decommitted pages read back as zeros when committed again.
    ::mmap(start, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    SetPages(region, start, length, 0);
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T size, DWORD protect, PDWORD oldProtect) {
  int prot = Protection(protect);
  if (prot < 0 || !oldProtect || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size_t page = PageSize();
  char* start = reinterpret_cast<char*>(reinterpret_cast<ULONG_PTR>(address) & ~(page - 1));
  size_t length = ((static_cast<char*>(address) + size - start) + page - 1) & ~(page - 1);
  Regions& r = TheRegions();
  std::lock_guard lock(r.mutex);
  auto region = RegionOf(r, start, length);
  if (region == r.reserved.end()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  size_t first = static_cast<size_t>(start - region->first) / page;
  for (size_t i = first; i < first + length / page; ++i) {
    if (region->second.protect[i] == 0) {  // only committed pages have a protection
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
  }
  if (::mprotect(start, length, prot) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *oldProtect = region->second.protect[first];
  SetPages(region, start, length, protect);
  return TRUE;
}

}  // extern "C"

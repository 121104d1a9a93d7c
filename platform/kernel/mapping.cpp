// File mappings: sections of the machine's object store backed by a host file (a file of the
// caller's, or one of the store's for memory mappings), and views mapped from it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "kernel_internal.h"
#include "platform/base/regions.h"
#include "plat/machine.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace fs = std::filesystem;
using namespace plat::kernel;

namespace {

constexpr std::uint64_t kGranularity = 65536;  // where views may start, as on Windows

struct View {
  std::size_t length;
  DWORD protect;  // PAGE_READONLY, PAGE_READWRITE or PAGE_WRITECOPY
};
std::mutex g_viewMutex;
std::map<const char*, View>& Views() {
  static auto* views = new std::map<const char*, View>;
  return *views;
}

bool Writable(DWORD protect) { return protect == PAGE_READWRITE || protect == PAGE_EXECUTE_READWRITE; }

HANDLE Create(HANDLE hFile, LPSECURITY_ATTRIBUTES sa, DWORD flProtect, std::uint64_t size, LPCWSTR lpName) {
  DWORD protect = flProtect & 0xFFu;
  if (protect != PAGE_READONLY && protect != PAGE_READWRITE && protect != PAGE_WRITECOPY &&
      protect != PAGE_EXECUTE_READ && protect != PAGE_EXECUTE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string hostPath;
  bool ownsFile = false;
  std::shared_ptr<plat::KernelObject> file;
  if (hFile == INVALID_HANDLE_VALUE) {
    if (size == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  } else {
    file = plat::ReferenceHandle(hFile);
    if (!file || file->Descriptor() < 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    int fd = file->Descriptor();
    int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
    if (Writable(protect) && mode != O_RDWR) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    if (size == 0) size = fileSize;
    if (size == 0) {
      SetLastError(ERROR_FILE_INVALID);  // an empty file cannot be mapped
      return nullptr;
    }
    if (size > fileSize) {
      // A mapping larger than its file grows the file, which needs a writable mapping.
      if (!Writable(protect) || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::error_code ec;
    hostPath = fs::read_symlink(link, ec).string();
    if (ec || hostPath.empty()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
  }

  std::u16string key;
  if (lpName && *lpName) {
    key = ObjectKey(lpName);
    if (key.empty()) return nullptr;
  }
  std::shared_ptr<SlotObject> obj;
  bool existed = false;
  {
    Locked l;
    if (!l.ok()) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    int index = FindNamed(l, key);
    if (index >= 0) {
      if (l[index].kind != Kind::Mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      if (!AddHolder(l, index, Self())) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      existed = true;
    } else {
      index = AllocateSlot(l, Kind::Mapping, key);
      if (index < 0) return nullptr;
      Slot& s = l[index];
      if (hostPath.empty()) {
        // Memory of the machine: a file of the store, so that other processes map the same pages.
        fs::path dir = plat::MachineRoot() / "kernel" / "sections";
        std::error_code ec;
        fs::create_directories(dir, ec);
        fs::path backing = dir / ("section-" + std::to_string(index) + "-" + std::to_string(s.serial));
        int fd = ::open(backing.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
          if (fd >= 0) ::close(fd);
          DropHolder(l, index, Self());
          SetLastError(ERROR_NOT_ENOUGH_MEMORY);
          return nullptr;
        }
        ::close(fd);
        hostPath = backing.string();
        ownsFile = true;
      }
      if (hostPath.size() >= sizeof s.hostPath) {
        DropHolder(l, index, Self());
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
      }
      hostPath.copy(s.hostPath, hostPath.size());
      s.size = size;
      s.protect = protect;
      s.ownsFile = ownsFile;
    }
    obj = AdoptSlot(l, index);
  }
  HANDLE h = plat::InsertHandle(obj, sa && sa->bInheritHandle);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES sa, DWORD flProtect, DWORD dwMaximumSizeHigh,
                                 DWORD dwMaximumSizeLow, LPCWSTR lpName) {
  return Create(hFile, sa, flProtect, (static_cast<std::uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow, lpName);
}

HANDLE WINAPI CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES sa, DWORD flProtect, DWORD dwMaximumSizeHigh,
                                 DWORD dwMaximumSizeLow, LPCSTR lpName) {
  std::u16string name = lpName ? plat::FromAnsi(lpName) : u"";
  return CreateFileMappingW(hFile, sa, flProtect, dwMaximumSizeHigh, dwMaximumSizeLow, lpName ? name.c_str() : nullptr);
}

HANDLE WINAPI OpenFileMappingW(DWORD, BOOL bInheritHandle, LPCWSTR lpName) {
  if (!lpName || !*lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string key = ObjectKey(lpName);
  if (key.empty()) return nullptr;
  std::shared_ptr<SlotObject> obj;
  {
    Locked l;
    int index = l.ok() ? FindNamed(l, key) : -1;
    if (index < 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    if (l[index].kind != Kind::Mapping) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (!AddHolder(l, index, Self())) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    obj = AdoptSlot(l, index);
  }
  return plat::InsertHandle(obj, bInheritHandle != FALSE);
}

HANDLE WINAPI OpenFileMappingA(DWORD access, BOOL bInheritHandle, LPCSTR lpName) {
  std::u16string name = lpName ? plat::FromAnsi(lpName) : u"";
  return OpenFileMappingW(access, bInheritHandle, lpName ? name.c_str() : nullptr);
}

LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                            DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
  auto obj = plat::ReferenceHandleAs<SlotObject>(hFileMappingObject);
  if (!obj || obj->kind() != Kind::Mapping) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::string hostPath;
  std::uint64_t size = 0;
  DWORD protect = 0;
  {
    Locked l(obj->store());
    if (!Current(l, *obj)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    Slot& s = l[obj->index()];
    hostPath = s.hostPath;
    size = s.size;
    protect = s.protect;
  }
  std::uint64_t offset = (static_cast<std::uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  if (offset % kGranularity) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  bool write = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
  bool copy = (dwDesiredAccess & FILE_MAP_COPY) != 0 && !write;
  if (write && !Writable(protect)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (offset >= size || dwNumberOfBytesToMap > size - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  std::size_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : static_cast<std::size_t>(size - offset);
  int fd = ::open(hostPath.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  int prot = PROT_READ | (write || copy ? PROT_WRITE : 0);
  void* mem = ::mmap(nullptr, length, prot, copy ? MAP_PRIVATE : MAP_SHARED, fd, static_cast<off_t>(offset));
  ::close(fd);
  if (mem == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard lock(g_viewMutex);
  Views()[static_cast<const char*>(mem)] =
      View{length, static_cast<DWORD>(write ? PAGE_READWRITE : copy ? PAGE_WRITECOPY : PAGE_READONLY)};
  return mem;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress) {
  std::size_t length = 0;
  {
    std::lock_guard lock(g_viewMutex);
    auto it = Views().find(static_cast<const char*>(lpBaseAddress));
    if (it == Views().end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    length = it->second.length;
    Views().erase(it);
  }
  ::munmap(const_cast<void*>(lpBaseAddress), length);
  return TRUE;
}

SIZE_T WINAPI VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer, SIZE_T dwLength) {
  if (!lpBuffer || dwLength < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_BAD_LENGTH);
    return 0;
  }
  const char* p = static_cast<const char*>(lpAddress);
  std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  {
    std::lock_guard lock(g_viewMutex);
    auto it = Views().upper_bound(p);
    if (it != Views().begin()) {
      --it;
      std::size_t mapped = (it->second.length + page - 1) / page * page;
      if (p >= it->first && p < it->first + mapped) {
        const char* start = it->first + (p - it->first) / page * page;
        *lpBuffer = MEMORY_BASIC_INFORMATION{};
        lpBuffer->BaseAddress = const_cast<char*>(start);
        lpBuffer->AllocationBase = const_cast<char*>(it->first);
        lpBuffer->AllocationProtect = it->second.protect;
        lpBuffer->RegionSize = mapped - static_cast<std::size_t>(start - it->first);
        lpBuffer->State = MEM_COMMIT;
        lpBuffer->Protect = it->second.protect;
        lpBuffer->Type = MEM_MAPPED;
        return sizeof(MEMORY_BASIC_INFORMATION);
      }
    }
  }
  if (plat::base::QueryRegion(lpAddress, lpBuffer)) return sizeof(MEMORY_BASIC_INFORMATION);
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

BOOL WINAPI FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush) {
  const char* p = static_cast<const char*>(lpBaseAddress);
  const char* base = nullptr;
  std::size_t length = 0;
  {
    std::lock_guard lock(g_viewMutex);
    auto it = Views().upper_bound(p);
    if (it != Views().begin()) {
      --it;
      if (p >= it->first && p < it->first + it->second.length) {
        base = it->first;
        length = it->second.length;
      }
    }
  }
  if (!base) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const char* start = base + ((p - base) / page) * page;
  std::size_t end = dwNumberOfBytesToFlush ? std::min<std::size_t>(length, (p - base) + dwNumberOfBytesToFlush) : length;
  if (::msync(const_cast<char*>(start), end - (start - base), MS_SYNC) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"

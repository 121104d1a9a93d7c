// File handles: CreateFile and the I/O functions on every object of the handle table.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>

#include "platform/kernel/fileobject.h"
#include "platform/kernel/filestate.h"
#include "platform/kernel/pathparse.h"
#include "plat/clock.h"
#include "plat/handles.h"
#include "plat/paths.h"
#include "win/kernel/files.h"
#include "win/kernel/process.h"

namespace plat {

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY: return ERROR_BUSY;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    default: return ERROR_GEN_FAILURE;
  }
}

bool ResolveParent(const std::filesystem::path& host) {
  struct stat st;
  std::filesystem::path parent = host.parent_path();
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

namespace {

// Every file object alive in the process, for its end.
std::mutex g_liveMutex;
std::set<FileObject*>& Live() {
  static auto* live = new std::set<FileObject*>;
  return *live;
}

}  // namespace

FileObject::FileObject(int fd, DWORD access, DWORD flags, std::filesystem::path host, std::int64_t openId,
                       DWORD share)
    : fd_(fd), access_(access), flags_(flags), host_(std::move(host)), openId_(openId), share_(share) {
  std::lock_guard lock(g_liveMutex);
  Live().insert(this);
}

void FileObject::ReleaseAtExit() {
  std::lock_guard lock(mutex_);
  if (flags_ & FILE_FLAG_DELETE_ON_CLOSE) {
    struct stat st;
    if (::fstat(fd_, &st) == 0 && st.st_nlink > 0 && ::unlink(host_.c_str()) == 0) ForgetFile(st);
    flags_ &= ~FILE_FLAG_DELETE_ON_CLOSE;
  }
  if (openId_ >= 0) UnregisterOpen(openId_);
  openId_ = -1;
}

void ReleaseProcessFiles() {
  std::lock_guard lock(g_liveMutex);
  for (FileObject* file : Live()) file->ReleaseAtExit();
}

std::string FileObject::InheritState() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%x,%x,%d", access_, share_, device_ ? 1 : 0);
  return buf;
}

FileObject::~FileObject() {
  {
    std::lock_guard lock(g_liveMutex);
    Live().erase(this);
  }
  if (flags_ & FILE_FLAG_DELETE_ON_CLOSE) {
    struct stat st;
    if (::fstat(fd_, &st) == 0 && st.st_nlink > 0 && ::unlink(host_.c_str()) == 0) ForgetFile(st);
  }
  if (openId_ >= 0) UnregisterOpen(openId_);
  if (fd_ >= 0) ::close(fd_);
}

bool FileObject::CanRead() const {
  return (access_ & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
}
bool FileObject::CanWrite() const {
  return (access_ & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
}

BOOL FileObject::Read(void* buffer, DWORD toRead, DWORD* read) {
  return ReadAt(buffer, toRead, read, -1);
}

BOOL FileObject::Write(const void* buffer, DWORD toWrite, DWORD* written) {
  return WriteAt(buffer, toWrite, written, -1);
}

// Whether another handle (of any process) holds a LockFile range over the bytes: Windows locks
// keep every other handle from reading and writing them.
bool FileObject::LockedByOthers(std::int64_t offset, DWORD length) const {
  if (length == 0 || device_) return false;
  if (offset < 0) offset = ::lseek(fd_, 0, SEEK_CUR);
  if (offset < 0) return false;
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = static_cast<off_t>(offset);
  probe.l_len = static_cast<off_t>(length);
  return ::fcntl(fd_, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

BOOL FileObject::ReadAt(void* buffer, DWORD toRead, DWORD* read, std::int64_t offset) {
  *read = 0;
  if (!CanRead()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (LockedByOthers(offset, toRead)) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
  }
  auto* p = static_cast<char*>(buffer);
  DWORD done = 0;
  while (done < toRead) {
    ssize_t n = offset < 0 ? ::read(fd_, p + done, toRead - done) : ::pread(fd_, p + done, toRead - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *read = done;
      SetLastError(ErrorFromErrno(errno));
      return FALSE;
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  *read = done;
  return TRUE;
}

BOOL FileObject::WriteAt(const void* buffer, DWORD toWrite, DWORD* written, std::int64_t offset) {
  *written = 0;
  if (!CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  bool appendOnly = (access_ & FILE_APPEND_DATA) && !(access_ & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
  if (appendOnly && offset < 0) ::lseek(fd_, 0, SEEK_END);
  if (LockedByOthers(offset, toWrite)) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
  }
  const auto* p = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < toWrite) {
    ssize_t n = offset < 0 ? ::write(fd_, p + done, toWrite - done) : ::pwrite(fd_, p + done, toWrite - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *written = done;
      SetLastError(n < 0 ? ErrorFromErrno(errno) : ERROR_DISK_FULL);
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  *written = done;
  if (toWrite && !device_) {
    // Modification times follow the machine's clock, which tests may run fast.
    struct timespec times[2] = {{0, UTIME_OMIT}, TimespecOf(ClockFileTime())};
    ::futimens(fd_, times);
  }
  return TRUE;
}

BOOL FileObject::Flush() {
  if (!CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!device_ && ::fsync(fd_) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

std::shared_ptr<KernelObject> AdoptFileDescriptor(int fd, DWORD access) {
  return AdoptInherited(fd, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

std::shared_ptr<KernelObject> AdoptInherited(int fd, DWORD access, DWORD share) {
  // The inherited handle is the parent's open of the file, whose entry among the machine's opens
  // already holds the sharing; the child adds none of its own, so that nothing it leaves behind at
  // its end can hold the file after the parent has seen it end.
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  auto file = std::make_shared<FileObject>(fd, access, 0, std::filesystem::path(), -1, share);
  if (ok && S_ISCHR(st.st_mode)) file->SetDevice();
  return file;
}

namespace {

std::shared_ptr<KernelObject> ReviveFile(int fd, const std::string& state) {
  unsigned access = 0, share = 0;
  int device = 0;
  if (std::sscanf(state.c_str(), "%x,%x,%d", &access, &share, &device) < 2) access = GENERIC_READ | GENERIC_WRITE;
  auto file = std::static_pointer_cast<FileObject>(AdoptInherited(fd, access, share));
  if (device) file->SetDevice();
  return file;
}

const bool kRegistered = (RegisterInheritedKind("File", ReviveFile), true);

}  // namespace

}  // namespace plat

// ---- Win32 -----------------------------------------------------------------------------------------

using plat::FileObject;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// An overlapped request served at once: its result where GetOverlappedResult finds it, its event set.
void Complete(LPOVERLAPPED overlapped, BOOL ok, DWORD transferred) {
  DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  overlapped->Internal = error;
  overlapped->InternalHigh = transferred;
  if (overlapped->hEvent) SetEvent(overlapped->hEvent);
  SetLastError(error);
}

HANDLE OpenDevice(const plat::ParsedPath& p, DWORD access, bool inherit) {
  if (!plat::NamesEqual(p.device, u"NUL")) return Fail(ERROR_FILE_NOT_FOUND);
  int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return Fail(plat::ErrorFromErrno(errno));
  auto file = std::make_shared<FileObject>(fd, access, 0, "/dev/null", -1);
  file->SetDevice();
  return plat::InsertHandle(std::move(file), inherit);
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  if (!fileName) return Fail(ERROR_INVALID_PARAMETER);
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING || (share & ~kShareAll))
    return Fail(ERROR_INVALID_PARAMETER);
  bool inherit = security && security->bInheritHandle;
  auto parsed = plat::ParseWindowsPath(fileName, true);
  if (!parsed) return INVALID_HANDLE_VALUE;
  if (!parsed->device.empty()) return OpenDevice(*parsed, access, inherit);
  auto host = plat::MapParsed(*parsed);
  if (!host) return INVALID_HANDLE_VALUE;
  if (parsed->components.empty() || parsed->trailing) {
    // The drive's root or a name ending in a separator names a folder.
    if (!(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) return Fail(parsed->components.empty() ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME);
  }
  bool wantWrite = (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
  if (disposition == TRUNCATE_EXISTING && !wantWrite) return Fail(ERROR_INVALID_PARAMETER);

  struct stat st;
  bool exists = ::stat(host->c_str(), &st) == 0;
  if (!exists && !plat::ResolveParent(*host)) return INVALID_HANDLE_VALUE;
  if (exists && S_ISDIR(st.st_mode)) {
    if (!(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || wantWrite) return Fail(ERROR_ACCESS_DENIED);
    if (disposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
    if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) return Fail(ERROR_ACCESS_DENIED);
    int fd = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(plat::ErrorFromErrno(errno));
    auto id = plat::RegisterOpen(plat::IdOf(st), access, share);
    if (!id) {
      ::close(fd);
      return INVALID_HANDLE_VALUE;
    }
    auto dir = std::make_shared<FileObject>(fd, access & ~(GENERIC_READ | FILE_READ_DATA), 0, *host, *id, share);
    SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return plat::InsertHandle(std::move(dir), inherit);
  }
  if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) return Fail(ERROR_FILE_NOT_FOUND);
  if (exists && disposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
  if (exists) {
    DWORD attrs = plat::AttributesOf(st);
    bool replacing = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    if ((attrs & FILE_ATTRIBUTE_READONLY) && (wantWrite || replacing || (access & DELETE) ||
                                              (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE)))
      return Fail(ERROR_ACCESS_DENIED);
    // Windows refuses to overwrite a hidden or system file unless the caller asks for the same.
    if (disposition == CREATE_ALWAYS &&
        (((attrs & FILE_ATTRIBUTE_HIDDEN) && !(flagsAndAttributes & FILE_ATTRIBUTE_HIDDEN)) ||
         ((attrs & FILE_ATTRIBUTE_SYSTEM) && !(flagsAndAttributes & FILE_ATTRIBUTE_SYSTEM))))
      return Fail(ERROR_ACCESS_DENIED);
  }
  int flags = O_CLOEXEC;
  if (wantWrite) flags |= (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) ? O_RDWR : O_WRONLY;
  else flags |= O_RDONLY;
  bool created = false;
  int fd = -1;
  if (!exists) {
    // O_EXCL decides races between processes creating the same file at once.
    fd = ::open(host->c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
      if (disposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
      fd = ::open(host->c_str(), flags);
    } else {
      created = fd >= 0;
    }
  } else {
    fd = ::open(host->c_str(), flags);
  }
  if (fd < 0) return Fail(plat::ErrorFromErrno(errno));
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return Fail(plat::ErrorFromErrno(err));
  }
  auto id = plat::RegisterOpen(plat::IdOf(st), access | ((flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) ? DELETE : 0), share);
  if (!id) {
    ::close(fd);
    if (created) ::unlink(host->c_str());
    return INVALID_HANDLE_VALUE;
  }
  // Only now, with the open registered, may the file's contents go.
  if (!created && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
    if (::ftruncate(fd, 0) != 0) {
      int err = errno;
      plat::UnregisterOpen(*id);
      ::close(fd);
      return Fail(plat::ErrorFromErrno(err));
    }
  }
  if (created || disposition == CREATE_ALWAYS) {
    DWORD attrs = flagsAndAttributes & 0xFFFF & ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL);
    plat::StoreAttributes(st, attrs | FILE_ATTRIBUTE_ARCHIVE);
    if (created) {
      std::uint64_t now = plat::ClockFileTime();
      plat::StoreCreationTime(st, now);
      struct timespec times[2] = {plat::TimespecOf(now), plat::TimespecOf(now)};
      ::futimens(fd, times);
    }
  }
  auto file = std::make_shared<FileObject>(fd, access, flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE, *host, *id, share);
  HANDLE h = plat::InsertHandle(std::move(file), inherit);
  bool openedExisting = !created && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS);
  SetLastError(openedExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  if (!fileName) return Fail(ERROR_INVALID_PARAMETER);
  return CreateFileW(plat::Arg(fileName).c_str(), access, share, security, disposition, flagsAndAttributes,
                     templateFile);
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  DWORD local = 0;
  if (!read) read = &local;
  *read = 0;
  auto obj = plat::ReferenceHandleAs<plat::IoObject>(file);
  if (!obj) return FALSE;
  if (!buffer && toRead) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (overlapped) {
    // A file at an offset is served at once; other objects have no overlapped I/O here.
    auto f = std::dynamic_pointer_cast<FileObject>(obj);
    if (!f) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::int64_t off = (static_cast<std::int64_t>(overlapped->u.s.OffsetHigh) << 32) | overlapped->u.s.Offset;
    BOOL ok = f->ReadAt(buffer, toRead, read, off);
    if (ok && *read == 0 && toRead) {
      SetLastError(ERROR_HANDLE_EOF);
      ok = FALSE;
    }
    Complete(overlapped, ok, *read);
    return ok;
  }
  return obj->Read(buffer, toRead, read);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
  DWORD local = 0;
  if (!written) written = &local;
  *written = 0;
  auto obj = plat::ReferenceHandleAs<plat::IoObject>(file);
  if (!obj) return FALSE;
  if (!buffer && toWrite) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (overlapped) {
    auto f = std::dynamic_pointer_cast<FileObject>(obj);
    if (!f) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::int64_t off = (static_cast<std::int64_t>(overlapped->u.s.OffsetHigh) << 32) | overlapped->u.s.Offset;
    if (overlapped->u.s.Offset == 0xFFFFFFFFu && overlapped->u.s.OffsetHigh == 0xFFFFFFFFu) off = -1;  // append
    if (off < 0) ::lseek(f->Fd(), 0, SEEK_END);
    BOOL ok = f->WriteAt(buffer, toWrite, written, off);
    Complete(overlapped, ok, *written);
    return ok;
  }
  return obj->Write(buffer, toWrite, written);
}

BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
  if (!overlapped || !transferred) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!plat::ReferenceHandleAs<FileObject>(file)) return FALSE;
  *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  if (overlapped->Internal != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(overlapped->Internal));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE file) {
  auto obj = plat::ReferenceHandleAs<plat::IoObject>(file);
  return obj ? obj->Flush() : FALSE;
}

BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPointer, DWORD moveMethod) {
  auto f = plat::ReferenceHandleAs<FileObject>(file);
  if (!f) return FALSE;
  if (moveMethod > FILE_END) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  off_t base = 0;
  if (moveMethod == FILE_CURRENT) base = ::lseek(f->Fd(), 0, SEEK_CUR);
  else if (moveMethod == FILE_END) base = ::lseek(f->Fd(), 0, SEEK_END);
  if (base < 0) {
    SetLastError(plat::ErrorFromErrno(errno));
    return FALSE;
  }
  std::int64_t target;
  if (__builtin_add_overflow(static_cast<std::int64_t>(base), distance.QuadPart, &target) || target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return FALSE;
  }
  if (!f->IsDevice() && ::lseek(f->Fd(), target, SEEK_SET) < 0) {
    SetLastError(plat::ErrorFromErrno(errno));
    return FALSE;
  }
  if (newPointer) newPointer->QuadPart = f->IsDevice() ? 0 : target;
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
  LARGE_INTEGER d, now, zero, before;
  d.QuadPart = distanceHigh ? static_cast<LONGLONG>((static_cast<std::uint64_t>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                    static_cast<DWORD>(distance))
                            : static_cast<LONGLONG>(distance);
  zero.QuadPart = 0;
  if (!SetFilePointerEx(file, zero, &before, FILE_CURRENT)) return INVALID_SET_FILE_POINTER;
  if (!SetFilePointerEx(file, d, &now, moveMethod)) return INVALID_SET_FILE_POINTER;
  if (!distanceHigh && now.QuadPart > 0xFFFFFFFELL) {
    // Without the high part the position must fit in the result; the pointer stays where it was.
    SetFilePointerEx(file, before, nullptr, FILE_BEGIN);
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = now.u.HighPart;
  SetLastError(ERROR_SUCCESS);  // a low part of 0xFFFFFFFF is then told from a failure
  return now.u.LowPart;
}

BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  auto f = plat::ReferenceHandleAs<FileObject>(file);
  if (!f) return FALSE;
  struct stat st;
  if (::fstat(f->Fd(), &st) != 0) {
    SetLastError(plat::ErrorFromErrno(errno));
    return FALSE;
  }
  if (size) size->QuadPart = S_ISREG(st.st_mode) ? st.st_size : 0;
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size.u.HighPart);
  SetLastError(ERROR_SUCCESS);
  return size.u.LowPart;
}

BOOL WINAPI SetEndOfFile(HANDLE file) {
  auto f = plat::ReferenceHandleAs<FileObject>(file);
  if (!f) return FALSE;
  if (!f->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  off_t pos = ::lseek(f->Fd(), 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(f->Fd(), pos) != 0) {
    SetLastError(plat::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetFileType(HANDLE file) {
  auto obj = plat::ReferenceHandle(file);
  if (!obj) return FILE_TYPE_UNKNOWN;
  int fd = obj->Descriptor();
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0) {
    SetLastError(ERROR_SUCCESS);
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
    if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
    return FILE_TYPE_DISK;
  }
  SetLastError(ERROR_SUCCESS);
  return FILE_TYPE_UNKNOWN;
}

BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  auto f = plat::ReferenceHandleAs<FileObject>(file);
  if (!f) return FALSE;
  struct stat st;
  if (::fstat(f->Fd(), &st) != 0) {
    SetLastError(plat::ErrorFromErrno(errno));
    return FALSE;
  }
  auto put = [](LPFILETIME out, std::uint64_t t) {
    if (!out) return;
    out->dwLowDateTime = static_cast<DWORD>(t);
    out->dwHighDateTime = static_cast<DWORD>(t >> 32);
  };
  std::uint64_t mtime = plat::FileTimeOf(st.st_mtim);
  put(creation, plat::StoredCreationTime(st).value_or(mtime));
  put(lastAccess, plat::FileTimeOf(st.st_atim));
  put(lastWrite, mtime);
  return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  auto f = plat::ReferenceHandleAs<FileObject>(file);
  if (!f) return FALSE;
  if (!(f->Access() & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_ATTRIBUTES))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto value = [](const FILETIME* t) { return (static_cast<std::uint64_t>(t->dwHighDateTime) << 32) | t->dwLowDateTime; };
  // Zero, or 0xFFFFFFFF'FFFFFFFF, leaves a time as it is.
  auto keep = [&](const FILETIME* t) { return !t || value(t) == 0 || value(t) == ~0ull; };
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (!keep(lastAccess)) times[0] = plat::TimespecOf(value(lastAccess));
  if (!keep(lastWrite)) times[1] = plat::TimespecOf(value(lastWrite));
  if (::futimens(f->Fd(), times) != 0) {
    SetLastError(plat::ErrorFromErrno(errno));
    return FALSE;
  }
  if (!keep(creation)) {
    struct stat st;
    if (::fstat(f->Fd(), &st) == 0) plat::StoreCreationTime(st, value(creation));
  }
  return TRUE;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
  auto f = plat::ReferenceHandleAs<FileObject>(file);
  if (!f) return FALSE;
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat st;
  if (::fstat(f->Fd(), &st) != 0) {
    SetLastError(plat::ErrorFromErrno(errno));
    return FALSE;
  }
  FILETIME c, a, w;
  GetFileTime(file, &c, &a, &w);
  *info = {};
  info->dwFileAttributes = plat::AttributesOf(st);
  info->ftCreationTime = c;
  info->ftLastAccessTime = a;
  info->ftLastWriteTime = w;
  info->dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
  std::uint64_t size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  info->nFileSizeLow = static_cast<DWORD>(size);
  info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  info->nFileIndexHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_ino) >> 32);
  info->nFileIndexLow = static_cast<DWORD>(st.st_ino);
  return TRUE;
}

static BOOL LockRange(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh, bool lock) {
  auto f = plat::ReferenceHandleAs<FileObject>(file);
  if (!f) return FALSE;
  std::uint64_t off = (static_cast<std::uint64_t>(offsetHigh) << 32) | offsetLow;
  std::uint64_t len = (static_cast<std::uint64_t>(bytesHigh) << 32) | bytesLow;
  if (len == 0 || off > static_cast<std::uint64_t>(INT64_MAX) || len > static_cast<std::uint64_t>(INT64_MAX) - off) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Open-file-description locks: they conflict between handles, not only between processes.
  struct flock fl {};
  fl.l_type = lock ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(off);
  fl.l_len = static_cast<off_t>(len);
  // Windows unlocks only a range exactly as it was locked through this handle.
  if (!lock && !f->HoldsLock(off, len)) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (lock && f->Overlaps(off, len)) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
  }
  if (::fcntl(f->Fd(), F_OFD_SETLK, &fl) != 0) {
    SetLastError(errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION : plat::ErrorFromErrno(errno));
    return FALSE;
  }
  f->NoteLock(off, len, lock);
  return TRUE;
}

BOOL WINAPI LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh) {
  return LockRange(file, offsetLow, offsetHigh, bytesLow, bytesHigh, true);
}

BOOL WINAPI UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh) {
  return LockRange(file, offsetLow, offsetHigh, bytesLow, bytesHigh, false);
}

}  // extern "C"

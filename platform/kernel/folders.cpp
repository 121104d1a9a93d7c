// Names and folders: delete, copy, move, folders, attributes, temporary names, drives.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel/fileobject.h"
#include "platform/kernel/filestate.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/pathparse.h"
#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/text.h"
#include "win/kernel/files.h"
#include "win/registry.h"

namespace fs = std::filesystem;

namespace plat {

std::optional<Target> Resolve(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  auto parsed = ParseWindowsPath(name, true);
  if (!parsed) return std::nullopt;
  if (!parsed->device.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  auto host = MapParsed(*parsed);
  if (!host) return std::nullopt;
  Target t{*parsed, *host, {}, false};
  // Links (a tool may link a built file into the machine) count as what they point to.
  t.exists = ::stat(host->c_str(), &t.st) == 0 || ::lstat(host->c_str(), &t.st) == 0;
  return t;
}

DWORD MissingError(const Target& t) {
  struct stat st;
  fs::path parent = t.host.parent_path();
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Copies the contents of an open file into a new host file, keeping its last write time.
bool CopyContents(int in, const fs::path& to, bool exclusive, const struct stat& srcSt) {
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0666);
  if (out < 0) {
    SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno));
    return false;
  }
  char buf[65536];
  bool ok = true;
  ::lseek(in, 0, SEEK_SET);
  while (ok) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) ok = false;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
  }
  int err = errno;
  if (ok) {
    struct timespec times[2] = {TimespecOf(ClockFileTime()), srcSt.st_mtim};
    ::futimens(out, times);
    struct stat outSt;
    if (::fstat(out, &outSt) == 0) {
      StoreAttributes(outSt, AttributesOf(srcSt) | FILE_ATTRIBUTE_ARCHIVE);
      StoreCreationTime(outSt, ClockFileTime());
    }
  }
  ::close(out);
  if (!ok) {
    ::unlink(to.c_str());
    SetLastError(err == ENOSPC ? ERROR_DISK_FULL : ErrorFromErrno(err));
  }
  return ok;
}

}  // namespace plat

using plat::Resolve;
using plat::Target;

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The host path a new name should take: the existing entry when it is the same file as `self`
// (a change of case only), else the name with the case given.
fs::path GivenCase(const Target& t) {
  if (t.parsed.components.empty()) return t.host;
  return t.host.parent_path() / plat::ToUtf8(t.parsed.components.back());
}

bool CurrentDirectoryWithin(const Target& dir) {
  std::u16string cwd = plat::CurrentDirectory();
  std::u16string text = dir.parsed.Text();
  if (!text.empty() && text.back() == u'\\') text.pop_back();
  if (cwd.size() < text.size() || !plat::NamesEqual(std::u16string_view(cwd).substr(0, text.size()), text)) return false;
  return cwd.size() == text.size() || cwd[text.size()] == u'\\';
}

BOOL CopyOne(LPCWSTR existing, LPCWSTR newName, bool failIfExists) {
  auto src = Resolve(existing);
  if (!src) return FALSE;
  auto dst = Resolve(newName);
  if (!dst) return FALSE;
  if (!src->exists) return Fail(plat::MissingError(*src));
  if (S_ISDIR(src->st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (dst->exists) {
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(dst->st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (plat::IdOf(dst->st).ino == plat::IdOf(src->st).ino && dst->st.st_dev == src->st.st_dev)
      return Fail(ERROR_SHARING_VIOLATION);
    DWORD attrs = plat::AttributesOf(dst->st);
    DWORD srcAttrs = plat::AttributesOf(src->st);
    if ((attrs & FILE_ATTRIBUTE_READONLY) ||
        ((attrs & FILE_ATTRIBUTE_HIDDEN) && !(srcAttrs & FILE_ATTRIBUTE_HIDDEN)) ||
        ((attrs & FILE_ATTRIBUTE_SYSTEM) && !(srcAttrs & FILE_ATTRIBUTE_SYSTEM)))
      return Fail(ERROR_ACCESS_DENIED);
  } else if (!plat::ResolveParent(dst->host)) {
    return FALSE;
  }
  int in = ::open(src->host.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(plat::ErrorFromErrno(errno));
  auto srcOpen = plat::RegisterOpen(plat::IdOf(src->st), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
  if (!srcOpen) {
    ::close(in);
    return FALSE;
  }
  std::optional<std::int64_t> dstOpen;
  if (dst->exists) {
    dstOpen = plat::RegisterOpen(plat::IdOf(dst->st), GENERIC_WRITE, 0);
    if (!dstOpen) {
      plat::UnregisterOpen(*srcOpen);
      ::close(in);
      return FALSE;
    }
  }
  bool ok = plat::CopyContents(in, dst->exists ? dst->host : GivenCase(*dst), failIfExists, src->st);
  if (dstOpen) plat::UnregisterOpen(*dstOpen);
  plat::UnregisterOpen(*srcOpen);
  ::close(in);
  return ok ? TRUE : FALSE;
}

BOOL DeleteOne(LPCWSTR fileName) {
  auto t = Resolve(fileName);
  if (!t) return FALSE;
  if (!t->exists) return Fail(plat::MissingError(*t));
  if (S_ISDIR(t->st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (plat::AttributesOf(t->st) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
  if (!plat::OpensAllowDelete(plat::IdOf(t->st))) return Fail(ERROR_SHARING_VIOLATION);
  if (::unlink(t->host.c_str()) != 0) return Fail(plat::ErrorFromErrno(errno));
  if (t->st.st_nlink <= 1) plat::ForgetFile(t->st);
  return TRUE;
}

}  // namespace

extern "C" {

BOOL WINAPI DeleteFileW(LPCWSTR fileName) { return DeleteOne(fileName); }
BOOL WINAPI DeleteFileA(LPCSTR fileName) {
  if (!fileName) return Fail(ERROR_INVALID_PARAMETER);
  return DeleteOne(plat::Arg(fileName).c_str());
}

BOOL WINAPI CopyFileW(LPCWSTR existing, LPCWSTR newName, BOOL failIfExists) {
  return CopyOne(existing, newName, failIfExists != FALSE);
}

BOOL WINAPI CopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists) {
  if (!existing || !newName) return Fail(ERROR_INVALID_PARAMETER);
  return CopyOne(plat::Arg(existing).c_str(), plat::Arg(newName).c_str(), failIfExists != FALSE);
}

BOOL WINAPI CopyFileExW(LPCWSTR existing, LPCWSTR newName, LPPROGRESS_ROUTINE progress, LPVOID data,
                        LPBOOL cancel, DWORD copyFlags) {
  if (cancel && *cancel) return Fail(ERROR_REQUEST_ABORTED);
  return CopyOne(existing, newName, (copyFlags & COPY_FILE_FAIL_IF_EXISTS) != 0);
}

BOOL WINAPI MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags) {
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return plat::RecordPendingMove(existing, newName, flags);
  if (!newName) return Fail(ERROR_INVALID_PARAMETER);
  auto src = Resolve(existing);
  if (!src) return FALSE;
  auto dst = Resolve(newName);
  if (!dst) return FALSE;
  if (!src->exists) return Fail(plat::MissingError(*src));
  if (src->parsed.components.empty()) return Fail(ERROR_ACCESS_DENIED);
  bool isDir = S_ISDIR(src->st.st_mode);
  bool sameFile = dst->exists && dst->st.st_dev == src->st.st_dev && dst->st.st_ino == src->st.st_ino;
  if (isDir && CurrentDirectoryWithin(*src)) return Fail(ERROR_SHARING_VIOLATION);
  if (src->parsed.drive != dst->parsed.drive && (isDir || !(flags & MOVEFILE_COPY_ALLOWED)))
    return Fail(ERROR_NOT_SAME_DEVICE);
  if (dst->exists && !sameFile) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING) || isDir) return Fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(dst->st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (plat::AttributesOf(dst->st) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
    if (!plat::OpensAllowDelete(plat::IdOf(dst->st))) return Fail(ERROR_SHARING_VIOLATION);
  } else if (!dst->exists && !plat::ResolveParent(dst->host)) {
    return FALSE;
  }
  if (!plat::OpensAllowDelete(plat::IdOf(src->st))) return Fail(ERROR_SHARING_VIOLATION);
  if (isDir) {
    // A folder may not move into itself.
    std::u16string from = src->parsed.Text(), to = dst->parsed.Text();
    if (to.size() > from.size() && to[from.size()] == u'\\' &&
        plat::NamesEqual(std::u16string_view(to).substr(0, from.size()), from))
      return Fail(ERROR_SHARING_VIOLATION);
  }
  fs::path target = GivenCase(*dst);
  // Replace the existing name in one step, then give it the caller's case.
  fs::path first = dst->exists && !sameFile ? dst->host : target;
  if (::rename(src->host.c_str(), first.c_str()) == 0) {
    if (first != target) ::rename(first.c_str(), target.c_str());
  } else {
    if (errno != EXDEV || isDir) return Fail(errno == EXDEV ? ERROR_NOT_SAME_DEVICE : plat::ErrorFromErrno(errno));
    int in = ::open(src->host.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail(plat::ErrorFromErrno(errno));
    bool ok = plat::CopyContents(in, first, false, src->st);
    ::close(in);
    if (!ok) return FALSE;
    if (first != target) ::rename(first.c_str(), target.c_str());
    ::unlink(src->host.c_str());
    plat::ForgetFile(src->st);
  }
  if (dst->exists && !sameFile && dst->st.st_nlink <= 1) plat::ForgetFile(dst->st);
  return TRUE;
}

BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags) {
  if (!existing) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string to = plat::Arg(newName);
  return MoveFileExW(plat::Arg(existing).c_str(), newName ? to.c_str() : nullptr, flags);
}

BOOL WINAPI MoveFileW(LPCWSTR existing, LPCWSTR newName) {
  return MoveFileExW(existing, newName, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI MoveFileA(LPCSTR existing, LPCSTR newName) {
  return MoveFileExA(existing, newName, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security) {
  auto t = Resolve(pathName);
  if (!t) return FALSE;
  std::u16string text = t->parsed.Text();
  if (text.size() > MAX_PATH - 12 && !t->parsed.literal) return Fail(ERROR_FILENAME_EXCED_RANGE);
  if (t->parsed.components.empty()) return Fail(ERROR_ACCESS_DENIED);
  if (t->exists) return Fail(ERROR_ALREADY_EXISTS);
  if (!plat::ResolveParent(t->host)) return FALSE;
  fs::path target = GivenCase(*t);
  if (::mkdir(target.c_str(), 0777) != 0)
    return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : plat::ErrorFromErrno(errno));
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    plat::StoreAttributes(st, 0);
    plat::StoreCreationTime(st, plat::ClockFileTime());
  }
  return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security) {
  if (!pathName) return Fail(ERROR_INVALID_PARAMETER);
  return CreateDirectoryW(plat::Arg(pathName).c_str(), security);
}

BOOL WINAPI CreateDirectoryExW(LPCWSTR templateDirectory, LPCWSTR newDirectory, LPSECURITY_ATTRIBUTES security) {
  auto tpl = Resolve(templateDirectory);
  if (!tpl) return FALSE;
  if (!tpl->exists) return Fail(plat::MissingError(*tpl));
  if (!S_ISDIR(tpl->st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (!CreateDirectoryW(newDirectory, security)) return FALSE;
  DWORD attrs = plat::AttributesOf(tpl->st) & ~FILE_ATTRIBUTE_DIRECTORY;
  if (attrs != FILE_ATTRIBUTE_NORMAL) SetFileAttributesW(newDirectory, attrs);
  return TRUE;
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR pathName) {
  auto t = Resolve(pathName);
  if (!t) return FALSE;
  if (!t->exists) return Fail(plat::MissingError(*t));
  if (!S_ISDIR(t->st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (t->parsed.components.empty()) return Fail(ERROR_ACCESS_DENIED);
  if (plat::AttributesOf(t->st) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
  // The process's current directory is held open, as on Windows.
  if (CurrentDirectoryWithin(*t)) return Fail(ERROR_SHARING_VIOLATION);
  if (!plat::OpensAllowDelete(plat::IdOf(t->st))) return Fail(ERROR_SHARING_VIOLATION);
  if (::rmdir(t->host.c_str()) != 0) return Fail(plat::ErrorFromErrno(errno));
  plat::ForgetFile(t->st);
  return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR pathName) {
  if (!pathName) return Fail(ERROR_INVALID_PARAMETER);
  return RemoveDirectoryW(plat::Arg(pathName).c_str());
}

DWORD WINAPI GetFileAttributesW(LPCWSTR fileName) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  auto parsed = plat::ParseWindowsPath(fileName, true);
  if (!parsed) return INVALID_FILE_ATTRIBUTES;
  if (!parsed->device.empty()) {
    if (plat::NamesEqual(parsed->device, u"NUL")) return FILE_ATTRIBUTE_ARCHIVE;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  auto t = Resolve(fileName);
  if (!t) return INVALID_FILE_ATTRIBUTES;
  if (!t->exists) {
    SetLastError(plat::MissingError(*t));
    return INVALID_FILE_ATTRIBUTES;
  }
  if (t->parsed.trailing && !S_ISDIR(t->st.st_mode)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_FILE_ATTRIBUTES;
  }
  return plat::AttributesOf(t->st);
}

DWORD WINAPI GetFileAttributesA(LPCSTR fileName) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesW(plat::Arg(fileName).c_str());
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  if (level != GetFileExInfoStandard || !info) return Fail(ERROR_INVALID_PARAMETER);
  DWORD attrs = GetFileAttributesW(fileName);
  if (attrs == INVALID_FILE_ATTRIBUTES) return FALSE;
  auto t = Resolve(fileName);
  if (!t) return FALSE;
  auto* out = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
  *out = {};
  out->dwFileAttributes = attrs;
  if (t->exists) {
    plat::FillTimes(t->st, &out->ftCreationTime, &out->ftLastAccessTime, &out->ftLastWriteTime);
    std::uint64_t size = S_ISREG(t->st.st_mode) ? static_cast<std::uint64_t>(t->st.st_size) : 0;
    out->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    out->nFileSizeLow = static_cast<DWORD>(size);
  }
  return TRUE;
}

BOOL WINAPI SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
  auto t = Resolve(fileName);
  if (!t) return FALSE;
  if (!t->exists) return Fail(plat::MissingError(*t));
  if (attributes & (FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_SPARSE_FILE |
                    FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED | 0xFFFF8000u))
    return Fail(ERROR_INVALID_PARAMETER);
  if (!plat::StoreAttributes(t->st, attributes & ~(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY)))
    return Fail(ERROR_WRITE_FAULT);
  return TRUE;
}

BOOL WINAPI SetFileAttributesA(LPCSTR fileName, DWORD attributes) {
  if (!fileName) return Fail(ERROR_INVALID_PARAMETER);
  return SetFileAttributesW(plat::Arg(fileName).c_str(), attributes);
}

UINT WINAPI GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  if (!pathName || !tempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string dir(pathName);
  if (dir.size() > MAX_PATH - 14) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  if (!dir.empty() && dir.back() != u'\\' && dir.back() != u'/') dir += u'\\';
  std::u16string pre = prefix ? std::u16string(prefix).substr(0, 3) : std::u16string();
  auto nameFor = [&](UINT n) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", n & 0xFFFFu);
    return dir + pre + plat::FromUtf8(hex) + u".TMP";
  };
  auto write = [&](const std::u16string& name) {
    size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
    name.copy(tempFileName, n);
    tempFileName[n] = 0;
  };
  if (unique) {
    // The caller picks the number: the name is only made, not created.
    write(nameFor(unique));
    return unique & 0xFFFFu;
  }
  auto folder = Resolve(dir.c_str());
  if (!folder) return 0;
  if (!folder->exists || !S_ISDIR(folder->st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  UINT start = static_cast<UINT>((plat::ClockFileTime() / 10000) ^ static_cast<UINT>(::getpid())) & 0xFFFFu;
  for (UINT i = 0; i < 0x10000; ++i) {
    UINT n = (start + i) & 0xFFFFu;
    if (n == 0) continue;
    std::u16string name = nameFor(n);
    auto t = Resolve(name.c_str());
    if (!t) return 0;
    if (t->exists) continue;
    // O_EXCL makes the name this caller's even when another process races for it.
    int fd = ::open(GivenCase(*t).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      SetLastError(plat::ErrorFromErrno(errno));
      return 0;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0) {
      plat::StoreAttributes(st, FILE_ATTRIBUTE_ARCHIVE);
      plat::StoreCreationTime(st, plat::ClockFileTime());
    }
    ::close(fd);
    write(name);
    return n;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

UINT WINAPI GetTempFileNameA(LPCSTR pathName, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
  if (!pathName || !tempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string pre = plat::Arg(prefix);
  WCHAR wide[MAX_PATH];
  UINT n = GetTempFileNameW(plat::Arg(pathName).c_str(), prefix ? pre.c_str() : nullptr, unique, wide);
  if (n) {
    std::string text = plat::ToAnsi(wide);
    text.copy(tempFileName, text.size());
    tempFileName[text.size()] = 0;
  }
  return n;
}

BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailable,
                                PULARGE_INTEGER totalBytes, PULARGE_INTEGER totalFreeBytes) {
  std::u16string dir = directoryName ? std::u16string(directoryName) : plat::CurrentDirectory();
  auto t = Resolve(dir.c_str());
  if (!t) return FALSE;
  if (!t->exists) return Fail(ERROR_PATH_NOT_FOUND);
  if (!S_ISDIR(t->st.st_mode)) return Fail(ERROR_DIRECTORY);
  struct statvfs vfs;
  if (::statvfs(t->host.c_str(), &vfs) != 0) return Fail(plat::ErrorFromErrno(errno));
  ULONGLONG avail = static_cast<ULONGLONG>(vfs.f_bavail) * vfs.f_frsize;
  ULONGLONG total = static_cast<ULONGLONG>(vfs.f_blocks) * vfs.f_frsize;
  ULONGLONG freeAll = static_cast<ULONGLONG>(vfs.f_bfree) * vfs.f_frsize;
  // The machine may say how full its drive is, for tests of low disk space.
  std::string drive(1, static_cast<char>(t->parsed.drive - 'A' + 'a'));
  auto setting = [&](const char* what, ULONGLONG& value) {
    std::string text = plat::MachineSetting("disk." + drive + "." + what);
    if (text.empty()) return;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (end && *end == 0) value = v;
  };
  setting("total", total);
  if (plat::MachineSetting("disk." + drive + ".free").size()) {
    setting("free", freeAll);
    avail = freeAll;
  }
  if (freeBytesAvailable) freeBytesAvailable->QuadPart = avail;
  if (totalBytes) totalBytes->QuadPart = total;
  if (totalFreeBytes) totalFreeBytes->QuadPart = freeAll;
  return TRUE;
}

UINT WINAPI GetDriveTypeW(LPCWSTR rootPathName) {
  std::u16string root = rootPathName ? std::u16string(rootPathName) : plat::CurrentDirectory().substr(0, 3);
  if (root.size() == 2) root += u'\\';
  bool isRoot = root.size() == 3 && root[1] == u':' && (root[2] == u'\\' || root[2] == u'/');
  char16_t letter = isRoot ? plat::UpcaseChar(root[0]) : 0;
  if (letter < u'A' || letter > u'Z') return DRIVE_NO_ROOT_DIR;
  struct stat st;
  fs::path host = plat::DriveRoot(static_cast<char>(letter));
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

}  // extern "C"

// ---- Renames at the next start ------------------------------------------------------------------

namespace plat {

void FillTimes(const struct stat& st, FILETIME* creation, FILETIME* access, FILETIME* write) {
  auto put = [](FILETIME* out, std::uint64_t t) {
    if (!out) return;
    out->dwLowDateTime = static_cast<DWORD>(t);
    out->dwHighDateTime = static_cast<DWORD>(t >> 32);
  };
  std::uint64_t mtime = FileTimeOf(st.st_mtim);
  put(creation, StoredCreationTime(st).value_or(mtime));
  put(access, FileTimeOf(st.st_atim));
  put(write, mtime);
}

BOOL RecordPendingMove(LPCWSTR existing, LPCWSTR newName, DWORD flags) {
  if (!existing || (flags & MOVEFILE_COPY_ALLOWED)) return Fail(ERROR_INVALID_PARAMETER);
  // The session manager takes NT names: "\??\C:\..."; a "!" in front of the target lets it replace.
  auto nt = [](LPCWSTR name) -> std::optional<std::u16string> {
    auto full = FullWindowsPath(name);
    if (full && full->starts_with(u"\\\\?\\")) full = full->substr(4);
    return full;
  };
  auto from = nt(existing);
  if (!from) return FALSE;
  std::u16string to;
  if (newName) {
    auto full = nt(newName);
    if (!full) return FALSE;
    to = ((flags & MOVEFILE_REPLACE_EXISTING) ? u"!\\??\\" : u"\\??\\") + *full;
  }
  // The list is read, extended and written back: one process of the machine at a time.
  fs::path lockDir = MachineRoot() / "locks";
  std::error_code ec;
  fs::create_directories(lockDir, ec);
  int lockFd = ::open((lockDir / "pending-renames.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd < 0) return Fail(ERROR_LOCK_VIOLATION);
  while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }
  } unlock{lockFd};
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                               nullptr, REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                               nullptr);
  if (rc != ERROR_SUCCESS) return Fail(static_cast<DWORD>(rc));
  std::u16string list;
  DWORD type = 0, bytes = 0;
  rc = RegQueryValueExW(key, u"PendingFileRenameOperations", nullptr, &type, nullptr, &bytes);
  if (rc == ERROR_SUCCESS && type == REG_MULTI_SZ && bytes >= sizeof(WCHAR)) {
    std::u16string old(bytes / sizeof(WCHAR), u'\0');
    rc = RegQueryValueExW(key, u"PendingFileRenameOperations", nullptr, &type,
                          reinterpret_cast<BYTE*>(old.data()), &bytes);
    if (rc != ERROR_SUCCESS) {
      RegCloseKey(key);
      return Fail(static_cast<DWORD>(rc));
    }
    old.resize(bytes / sizeof(WCHAR));
    // Pairs of source and target; an empty target (a deletion) is an entry too, so the list ends
    // only at an empty source.
    size_t i = 0;
    while (i < old.size()) {
      size_t end = old.find(u'\0', i);
      if (end == std::u16string::npos || end == i) break;
      size_t end2 = old.find(u'\0', end + 1);
      if (end2 == std::u16string::npos) end2 = old.size();
      list.append(old, i, end2 - i);
      list += u'\0';
      i = end2 + 1;
    }
  }
  list += u"\\??\\" + *from;
  list += u'\0';
  list += to;
  list += u'\0';
  list += u'\0';
  rc = RegSetValueExW(key, u"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                      reinterpret_cast<const BYTE*>(list.data()), static_cast<DWORD>(list.size() * sizeof(WCHAR)));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return Fail(static_cast<DWORD>(rc));
  return TRUE;
}

}  // namespace plat

// Internal to the kernel area: what the machine keeps about files beyond the host's file system —
// Windows attributes and creation times (by file identity, so they follow renames), and the open
// handles of every process of the machine with their access and share modes.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

#include "win/base.h"

namespace plat {

struct FileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
};
inline FileId IdOf(const struct stat& st) { return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}; }

// The Windows attributes of a file: those stored, else FILE_ATTRIBUTE_ARCHIVE for a file; always
// with FILE_ATTRIBUTE_DIRECTORY for a folder. Never FILE_ATTRIBUTE_NORMAL together with others.
DWORD AttributesOf(const struct stat& st);
// Stores attributes (the settable ones; NORMAL alone means none). False on a store failure.
bool StoreAttributes(const struct stat& st, DWORD attributes);
// The creation time stored for the file, if any.
std::optional<std::uint64_t> StoredCreationTime(const struct stat& st);
bool StoreCreationTime(const struct stat& st, std::uint64_t fileTime);
// Drops what is kept about a file that has gone.
void ForgetFile(const struct stat& st);

// Registers an open of the file with its access and share mode; nullopt with
// ERROR_SHARING_VIOLATION when it conflicts with an open handle of any process of the machine.
std::optional<std::int64_t> RegisterOpen(FileId id, DWORD access, DWORD share);
void UnregisterOpen(std::int64_t openId);
// Whether the file can be deleted or renamed now: every open handle shares delete access.
bool OpensAllowDelete(FileId id);

// Seconds since 1601 in 100 ns units, from a host time.
std::uint64_t FileTimeOf(const struct timespec& ts);
struct timespec TimespecOf(std::uint64_t fileTime);

}  // namespace plat

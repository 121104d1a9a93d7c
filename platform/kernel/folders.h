// Internal to the kernel area: resolved names shared by the folder, find and profile code.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "platform/kernel/pathparse.h"

namespace plat {

struct Target {
  ParsedPath parsed;
  std::filesystem::path host;
  struct stat st;
  bool exists;
};

// A file or folder named by a Windows path (devices refused with ERROR_INVALID_NAME).
std::optional<Target> Resolve(LPCWSTR name);
// ERROR_FILE_NOT_FOUND when the folder of a missing name exists, else ERROR_PATH_NOT_FOUND.
DWORD MissingError(const Target& t);
// Creation, last access and last write times of a file as Windows reports them.
void FillTimes(const struct stat& st, FILETIME* creation, FILETIME* access, FILETIME* write);
// MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT: appended to the session manager's pending renames.
BOOL RecordPendingMove(LPCWSTR existing, LPCWSTR newName, DWORD flags);

}  // namespace plat

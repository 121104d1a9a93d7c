// Internal to the kernel area: the object behind a file handle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plat/handles.h"

namespace plat {

DWORD ErrorFromErrno(int err);
// False with ERROR_PATH_NOT_FOUND when the folder that would hold host does not exist.
bool ResolveParent(const std::filesystem::path& host);

std::shared_ptr<KernelObject> AdoptInherited(int fd, DWORD access, DWORD share);

class FileObject : public IoObject {
 public:
  // Takes fd; openId is the file's entry among the machine's open handles (-1: none).
  FileObject(int fd, DWORD access, DWORD flags, std::filesystem::path host, std::int64_t openId, DWORD share = 0);
  ~FileObject() override;
  const char* Kind() const override { return "File"; }
  int Descriptor() const override { return fd_; }
  // "access,share,device" in hexadecimal, for the child that inherits the handle.
  std::string InheritState() const override;
  BOOL Read(void* buffer, DWORD toRead, DWORD* read) override;
  BOOL Write(const void* buffer, DWORD toWrite, DWORD* written) override;
  BOOL Flush() override;

  // At an offset (-1: the file pointer).
  BOOL ReadAt(void* buffer, DWORD toRead, DWORD* read, std::int64_t offset);
  BOOL WriteAt(const void* buffer, DWORD toWrite, DWORD* written, std::int64_t offset);

  int Fd() const { return fd_; }
  DWORD Access() const { return access_; }
  bool CanRead() const;
  bool CanWrite() const;
  void SetDevice() { device_ = true; }
  bool IsDevice() const { return device_; }

  bool LockedByOthers(std::int64_t offset, DWORD length) const;
  // What the process's end does to the open: delete-on-close, and its entry among the opens.
  void ReleaseAtExit();
  bool HoldsLock(std::uint64_t off, std::uint64_t len) {
    std::lock_guard lock(mutex_);
    for (auto& l : locks_)
      if (l.first == off && l.second == len) return true;
    return false;
  }
  bool Overlaps(std::uint64_t off, std::uint64_t len) {
    std::lock_guard lock(mutex_);
    for (auto& l : locks_)
      if (off < l.first + l.second && l.first < off + len) return true;
    return false;
  }
  void NoteLock(std::uint64_t off, std::uint64_t len, bool locked) {
    std::lock_guard lock(mutex_);
    if (locked) {
      locks_.emplace_back(off, len);
      return;
    }
    for (auto it = locks_.begin(); it != locks_.end(); ++it)
      if (it->first == off && it->second == len) {
        locks_.erase(it);
        return;
      }
  }

 private:
  int fd_;
  DWORD access_;
  DWORD flags_;
  std::filesystem::path host_;
  std::int64_t openId_;
  DWORD share_;
  bool device_ = false;
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> locks_;
};

}  // namespace plat

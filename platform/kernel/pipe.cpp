// Anonymous pipes over host pipes. Each end is a descriptor that a child inherits under the same
// handle value; the host tells us when every copy of the other end has closed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "plat/handles.h"
#include "win/kernel.h"

namespace {

void IgnoreBrokenPipeSignal() {
  // A write to a pipe without readers must fail with an error, not end the process.
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

class PipeEnd : public plat::IoObject {
 public:
  PipeEnd(int fd, bool readEnd) : fd_(fd), readEnd_(readEnd) { IgnoreBrokenPipeSignal(); }
  ~PipeEnd() override { ::close(fd_); }
  const char* Kind() const override { return "Pipe"; }
  int Descriptor() const override { return fd_; }
  std::string InheritState() const override { return readEnd_ ? "r" : "w"; }

  BOOL Read(void* buffer, DWORD toRead, DWORD* read) override {
    if (read) *read = 0;
    if (!readEnd_) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (toRead == 0) return TRUE;
    {
      std::lock_guard lock(mutex_);
      if (!pending_.empty()) {
        DWORD n = static_cast<DWORD>(std::min<std::size_t>(toRead, pending_.size()));
        std::memcpy(buffer, pending_.data(), n);
        pending_.erase(0, n);
        if (read) *read = n;
        return TRUE;
      }
    }
    ssize_t n;
    do n = ::read(fd_, buffer, toRead);
    while (n < 0 && errno == EINTR);
    if (n == 0) {
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
    if (n < 0) {
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
    if (read) *read = static_cast<DWORD>(n);
    return TRUE;
  }

  BOOL Write(const void* buffer, DWORD toWrite, DWORD* written) override {
    if (written) *written = 0;
    if (readEnd_) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    DWORD done = 0;
    while (done < toWrite) {
      ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, toWrite - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (written) *written = done;
        SetLastError(errno == EPIPE ? ERROR_NO_DATA : ERROR_WRITE_FAULT);
        return FALSE;
      }
      done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
  }

  // Bytes waiting, topping up the peeked bytes to `want`; false when the pipe is broken and empty.
  bool Peek(DWORD want, std::string* peeked, DWORD* available) {
    std::lock_guard lock(mutex_);
    int waiting = 0;
    if (::ioctl(fd_, FIONREAD, &waiting) != 0) waiting = 0;
    while (pending_.size() < want && waiting > 0) {
      char chunk[4096];
      std::size_t take = std::min<std::size_t>({sizeof chunk, want - pending_.size(), static_cast<std::size_t>(waiting)});
      ssize_t n = ::read(fd_, chunk, take);  // never blocks: the bytes are there
      if (n <= 0) break;
      pending_.append(chunk, static_cast<std::size_t>(n));
      waiting -= static_cast<int>(n);
    }
    *available = static_cast<DWORD>(pending_.size()) + static_cast<DWORD>(waiting > 0 ? waiting : 0);
    *peeked = pending_.substr(0, want);
    if (*available == 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP)) return false;
    }
    return true;
  }

  bool readEnd() const { return readEnd_; }

 private:
  int fd_;
  bool readEnd_;
  std::mutex mutex_;
  std::string pending_;  // bytes taken from the host pipe by a peek, handed out first by Read
};

std::shared_ptr<plat::KernelObject> RevivePipe(int fd, const std::string& state) {
  if (fd < 0 || (state != "r" && state != "w")) return nullptr;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return std::make_shared<PipeEnd>(fd, state == "r");
}

[[maybe_unused]] const bool g_registered = [] {
  plat::RegisterInheritedKind("Pipe", RevivePipe);
  return true;
}();

}  // namespace

extern "C" {

BOOL WINAPI CreatePipe(PHANDLE hReadPipe, PHANDLE hWritePipe, LPSECURITY_ATTRIBUTES lpPipeAttributes, DWORD nSize) {
  if (!hReadPipe || !hWritePipe) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    SetLastError(errno == EMFILE || errno == ENFILE ? ERROR_TOO_MANY_OPEN_FILES : ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // The host rounds the size up to whole pages; 4096 is one page.
  ::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(nSize == 0 ? 4096 : std::min<DWORD>(nSize, 1u << 20)));
  bool inherit = lpPipeAttributes && lpPipeAttributes->bInheritHandle;
  *hReadPipe = plat::InsertHandle(std::make_shared<PipeEnd>(fds[0], true), inherit);
  *hWritePipe = plat::InsertHandle(std::make_shared<PipeEnd>(fds[1], false), inherit);
  return TRUE;
}

BOOL WINAPI PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                          LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage) {
  auto obj = plat::ReferenceHandle(hNamedPipe);
  if (!obj) return FALSE;
  auto pipe = std::dynamic_pointer_cast<PipeEnd>(obj);
  if (!pipe) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (!pipe->readEnd()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::string peeked;
  DWORD available = 0;
  if (!pipe->Peek(lpBuffer ? nBufferSize : 0, &peeked, &available)) {
    SetLastError(ERROR_BROKEN_PIPE);
    return FALSE;
  }
  if (lpBuffer && !peeked.empty()) std::memcpy(lpBuffer, peeked.data(), peeked.size());
  if (lpBytesRead) *lpBytesRead = static_cast<DWORD>(peeked.size());
  if (lpTotalBytesAvail) *lpTotalBytesAvail = available;
  if (lpBytesLeftThisMessage) *lpBytesLeftThisMessage = 0;  // a byte pipe has no messages
  return TRUE;
}

}  // extern "C"

// OutputDebugString: the debugger log of the machine and the process's captures.
#include "plat/debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "plat/machine.h"
#include "plat/text.h"
#include "win/base.h"

namespace plat {
namespace {

struct Captures {
  std::mutex mutex;
  std::vector<DebugCapture*> active;
};

Captures& TheCaptures() {
  static Captures* c = new Captures;  // never destroyed: output may come during exit
  return *c;
}

void Emit(const std::string& text) {
  {
    Captures& c = TheCaptures();
    std::lock_guard lock(c.mutex);
    for (DebugCapture* capture : c.active) capture->Add(text);
  }
  // One line per call in the file: trailing line breaks go, inner ones become spaces.
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  line += '\n';
  int fd = ::open(DebugLogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;  // no machine folder: the text has no debugger to go to, as on Windows
  const char* p = line.data();
  size_t left = line.size();
  // O_APPEND makes the one write atomic with respect to other writers of the file.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

DebugCapture::DebugCapture() {
  Captures& c = TheCaptures();
  std::lock_guard lock(c.mutex);
  c.active.push_back(this);
}

DebugCapture::~DebugCapture() {
  Captures& c = TheCaptures();
  std::lock_guard lock(c.mutex);
  c.active.erase(std::remove(c.active.begin(), c.active.end(), this), c.active.end());
}

std::vector<std::string> DebugCapture::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool DebugCapture::Contains(const std::string& part) const {
  std::lock_guard lock(mutex_);
  for (const std::string& l : lines_)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

void DebugCapture::Add(std::string text) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(text));
}

std::string DebugLogPath() { return (MachineRoot() / "debug.log").string(); }

}  // namespace plat

extern "C" {

void WINAPI OutputDebugStringW(LPCWSTR text) {
  if (!text) return;
  DWORD saved = GetLastError();  // the call must not disturb the caller's error
  plat::Emit(plat::ToUtf8(text));
  SetLastError(saved);
}

void WINAPI OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  DWORD saved = GetLastError();
  plat::Emit(plat::ToUtf8(plat::FromAnsi(text)));
  SetLastError(saved);
}

}  // extern "C"

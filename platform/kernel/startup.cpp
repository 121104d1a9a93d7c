// What a program receives from the parent that started it through the platform, read from the
// host environment before anything else runs and then removed from it, so that host programs this
// process starts do not mistake it for their own.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "kernel_internal.h"
#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/process.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

namespace plat::kernel {

StartInfo& Start() {
  static StartInfo info;
  return info;
}

namespace {

std::string TakeVariable(const char* name) {
  const char* value = std::getenv(name);
  std::string out = value ? value : "";
  if (value) ::unsetenv(name);
  return out;
}

int ParseInt(const std::string& s, int fallback) {
  if (s.empty()) return fallback;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  return *end ? fallback : static_cast<int>(v);
}

[[maybe_unused]] const bool g_parsed = [] {
  StartInfo& info = Start();
  info.processSlot = ParseInt(TakeVariable(kProcessSlotVariable), -1);
  info.threadSlot = ParseInt(TakeVariable(kThreadSlotVariable), -1);
  if (info.processSlot < 0 || info.processSlot >= kSlots) info.processSlot = -1;
  if (info.threadSlot < 0 || info.threadSlot >= kSlots) info.threadSlot = -1;
  info.commandLine = FromUtf8(TakeVariable(kCommandLineVariable));
  info.imagePath = FromUtf8(TakeVariable(kImagePathVariable));
  info.inherited = TakeVariable(kInheritVariable);
  info.suspended = TakeVariable(kSuspendedVariable) == "1";
  info.session = ParseInt(TakeVariable(kSessionVariable), -1);
  info.system = ParseInt(TakeVariable(kSystemVariable), -1);
  info.showWindow = ParseInt(TakeVariable(kShowWindowVariable), -1);
  info.startFlags = static_cast<DWORD>(ParseInt(TakeVariable(kStartFlagsVariable), 0));
  info.fromParent = info.processSlot >= 0;
  return true;
}();

// A descriptor inherited from a parent whose object kind has no factory here: plain reads and
// writes of the descriptor.
class DescriptorObject : public IoObject {
 public:
  DescriptorObject(int fd, std::string kind) : fd_(fd), kind_(std::move(kind)) {}
  ~DescriptorObject() override { ::close(fd_); }
  const char* Kind() const override { return kind_.c_str(); }
  int Descriptor() const override { return fd_; }
  BOOL Read(void* buffer, DWORD toRead, DWORD* read) override {
    ssize_t n;
    do n = ::read(fd_, buffer, toRead);
    while (n < 0 && errno == EINTR);
    if (read) *read = n > 0 ? static_cast<DWORD>(n) : 0;
    if (n < 0) {
      SetLastError(ERROR_READ_FAULT);
      return FALSE;
    }
    return TRUE;
  }
  BOOL Write(const void* buffer, DWORD toWrite, DWORD* written) override {
    DWORD done = 0;
    while (done < toWrite) {
      ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, toWrite - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    if (done < toWrite) {
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
    return TRUE;
  }

 private:
  int fd_;
  std::string kind_;
};

// Each entry: value,kind,descriptor,state separated by ';'.
void ReviveInherited(const std::string& list) {
  std::size_t pos = 0;
  while (pos < list.size()) {
    std::size_t end = list.find(';', pos);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(pos, end - pos);
    pos = end + 1;
    unsigned long long value = 0;
    char kind[64] = {};
    int fd = -1;
    char state[256] = {};
    int fields = std::sscanf(entry.c_str(), "%llx,%63[^,],%d,%255s", &value, kind, &fd, state);
    if (fields < 3 || value == 0) continue;
    std::shared_ptr<KernelObject> obj;
    if (InheritedFactory factory = FindInheritedKind(kind)) obj = factory(fd, fields == 4 ? state : "");
    if (!obj && fd >= 0) obj = std::make_shared<DescriptorObject>(fd, kind);
    if (obj) InsertHandleAt(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value)), std::move(obj), true);
  }
}

}  // namespace

}  // namespace plat::kernel

namespace plat {

std::u16string ProcessImagePath() {
  const kernel::StartInfo& info = kernel::Start();
  if (!info.imagePath.empty()) return info.imagePath;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return u"C:\\Windows\\System32\\unknown.exe";
  std::u16string win = WindowsPath(self);
  if (!win.empty()) return win;
  return u"C:\\Windows\\System32\\" + FromUtf8(self.filename().string());
}

void StartProgram() {
  kernel::StartInfo& info = kernel::Start();
  InstallEnvironmentFromHost();
  kernel::ReviveInherited(info.inherited);
  info.inherited.clear();
  kernel::CurrentProcessSlot();
  // The first thread waits while its parent keeps it suspended.
  if (info.fromParent && info.threadSlot >= 0) {
    kernel::Locked l;
    if (l.ok()) {
      kernel::Slot& s = l[info.threadSlot];
      while (s.kind == kernel::Kind::Thread && s.suspended > 0) l.WaitForChange(50'000'000);
    }
  }
}

}  // namespace plat

#include "plat/machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace plat {
namespace {

std::mutex g_mutex;
fs::path g_root;  // empty: not chosen yet
std::vector<std::function<void()>>& Resets() {
  static std::vector<std::function<void()>> resets;
  return resets;
}

fs::path DefaultRoot() {
  if (const char* env = std::getenv("VX_MACHINE_ROOT"); env && *env) return env;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
    return fs::path(state) / "varnex-machine";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local/state/varnex-machine";
}

// Settings of a machine that has none written yet: a 64-bit Windows 7 SP1 in US English.
const std::map<std::string, std::string, std::less<>> kDefaults = {
    {"os.major", "6"},           {"os.minor", "1"},           {"os.build", "7601"},
    {"os.sp", "1"},              {"os.product", "1"},         {"os.arch", "x64"},
    {"os.serverr2", "0"},        {"lang.system", "1033"},     {"lang.user", "1033"},
    {"locale", "1033"},          {"user.name", "User"},       {"computer.name", "VXPC"},
    {"user.groups", "Administrators:enabled;Users:enabled"},  {"screen.width", "1920"},
    {"screen.height", "1080"},   {"screen.dpi", "96"},
};

fs::path SettingsFile() { return MachineRoot() / "machine.cfg"; }

// One advisory lock for the settings file, so that a read never sees half a write of another process.
class SettingsLock {
 public:
  explicit SettingsLock(int op) {
    fd_ = ::open((MachineRoot() / "machine.cfg.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) ::flock(fd_, op);
  }
  ~SettingsLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

 private:
  int fd_ = -1;
};

std::map<std::string, std::string, std::less<>> ReadSettings() {
  std::map<std::string, std::string, std::less<>> out;
  std::ifstream in(SettingsFile());
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos || line.empty() || line[0] == '#') continue;
    out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

}  // namespace

fs::path MachineRoot() {
  std::lock_guard lock(g_mutex);
  if (g_root.empty()) g_root = DefaultRoot();
  return g_root;
}

void UseMachine(const fs::path& root) {
  std::vector<std::function<void()>> resets;
  {
    std::lock_guard lock(g_mutex);
    g_root = fs::absolute(root);
    ::setenv("VX_MACHINE_ROOT", g_root.c_str(), 1);
    resets = Resets();
  }
  for (auto& reset : resets) reset();
}

void OnMachineChange(std::function<void()> reset) {
  std::lock_guard lock(g_mutex);
  Resets().push_back(std::move(reset));
}

fs::path DriveRoot(char letter) {
  char lower = static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter);
  return MachineRoot() / (std::string("drive_") + lower);
}

bool CreateMachine(const fs::path& root) {
  static const char* const kFolders[] = {
      "Windows/System32/spool/drivers/x64/3",
      "Windows/System32/spool/drivers/w32x86/3",
      "Windows/System32/spool/prtprocs/x64",
      "Windows/System32/spool/PRINTERS",
      "Windows/SysWOW64",
      "Windows/inf",
      "Windows/Fonts",
      "Windows/Temp",
      "Program Files",
      "Program Files (x86)",
      "ProgramData/Microsoft/Windows/Start Menu/Programs",
      "Users/Public/Documents",
      "Users/Public/Desktop",
      "Users/User/AppData/Roaming/Microsoft/Windows/Start Menu/Programs",
      "Users/User/AppData/Local/Temp",
      "Users/User/Desktop",
      "Users/User/Documents",
  };
  std::error_code ec;
  fs::create_directories(root / "drive_c", ec);
  if (ec) return false;
  for (const char* folder : kFolders) {
    fs::create_directories(root / "drive_c" / folder, ec);
    if (ec) return false;
  }
  std::ofstream out(root / "machine.cfg", std::ios::trunc);
  for (const auto& [key, value] : kDefaults) out << key << '=' << value << '\n';
  return static_cast<bool>(out.flush());
}

std::string MachineSetting(std::string_view key, std::string_view fallback) {
  {
    SettingsLock lock(LOCK_SH);
    auto settings = ReadSettings();
    if (auto it = settings.find(key); it != settings.end()) return it->second;
  }
  if (auto it = kDefaults.find(key); it != kDefaults.end() && fallback.empty()) return it->second;
  return std::string(fallback);
}

bool SetMachineSetting(std::string_view key, std::string_view value) {
  if (key.empty() || key.find_first_of("=\n") != std::string_view::npos ||
      value.find('\n') != std::string_view::npos)
    return false;
  SettingsLock lock(LOCK_EX);
  auto settings = ReadSettings();
  settings[std::string(key)] = std::string(value);
  fs::path tmp = SettingsFile();
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& [k, v] : settings) out << k << '=' << v << '\n';
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, SettingsFile(), ec);
  return !ec;
}

}  // namespace plat

// Windows paths onto the machine's drive folders, and the process's current directory.
#include "plat/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/kernel/pathparse.h"
#include "plat/machine.h"
#include "plat/text.h"
#include "win/kernel/files.h"

namespace fs = std::filesystem;

namespace plat {
namespace {

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

// The file system's case folding is the platform's simple one-to-one upper case.
char16_t Upcase(char16_t c) { return UpperChar(c); }

std::mutex g_cwdMutex;
std::u16string g_cwd;  // empty: not chosen yet

std::u16string DefaultCurrentDirectory() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    std::u16string win = WindowsPath(exe.parent_path());
    if (!win.empty()) return win;
  }
  return u"C:\\Windows\\System32";
}

void ResetCurrentDirectory() {
  std::lock_guard lock(g_cwdMutex);
  g_cwd.clear();
}

bool IsDeviceName(std::u16string_view seg) {
  // The base name before any extension, without trailing spaces, names the device.
  size_t dot = seg.find(u'.');
  std::u16string_view base = seg.substr(0, dot);
  if (!base.empty() && base.back() == u':') base.remove_suffix(1);  // "COM1:" names the port too
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  std::u16string up;
  for (char16_t c : base) up += Upcase(c);
  if (up == u"CON" || up == u"PRN" || up == u"AUX" || up == u"NUL") return true;
  if (up.size() == 4 && (up.starts_with(u"COM") || up.starts_with(u"LPT")) && up[3] >= u'1' && up[3] <= u'9')
    return true;
  return false;
}

bool IsNul(std::u16string_view seg) {
  size_t dot = seg.find(u'.');
  std::u16string_view base = seg.substr(0, dot);
  if (!base.empty() && base.back() == u':') base.remove_suffix(1);
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  return base.size() == 3 && Upcase(base[0]) == u'N' && Upcase(base[1]) == u'U' && Upcase(base[2]) == u'L';
}

bool ValidChar(char16_t c) {
  if (c < 32) return false;
  switch (c) {
    case u'<': case u'>': case u':': case u'"': case u'|': case u'?': case u'*':
      return false;
    default:
      return true;
  }
}

// Splits rest (after the drive) into components and resolves "." and "..", appending to out.
void AddComponents(std::u16string_view rest, std::vector<std::u16string>& out) {
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSep(rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && !IsSep(rest[j])) ++j;
    if (j > i) {
      std::u16string seg(rest.substr(i, j - i));
      bool last = j >= rest.size();
      if (seg == u".") {
      } else if (seg == u"..") {
        if (!out.empty()) out.pop_back();
      } else {
        if (last) {
          while (!seg.empty() && (seg.back() == u'.' || seg.back() == u' ')) seg.pop_back();
        } else if (seg.size() >= 2 && seg.back() == u'.' && seg[seg.size() - 2] != u'.') {
          seg.pop_back();
        }
        if (!seg.empty()) out.push_back(std::move(seg));
      }
    }
    i = j;
  }
}

}  // namespace

bool NamesEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && Upcase(a[i]) != Upcase(b[i])) return false;
  return true;
}

char16_t UpcaseChar(char16_t c) { return Upcase(c); }

std::u16string CurrentDirectory() {
  std::lock_guard lock(g_cwdMutex);
  if (g_cwd.empty()) {
    static bool registered = false;
    if (!registered) {
      registered = true;
      OnMachineChange(ResetCurrentDirectory);
    }
    g_cwd = DefaultCurrentDirectory();
  }
  return g_cwd;
}

void SetCurrentDirectoryValue(std::u16string dir) {
  std::lock_guard lock(g_cwdMutex);
  g_cwd = std::move(dir);
}

std::optional<ParsedPath> ParseWindowsPath(std::u16string_view path, bool forFiles) {
  if (size_t nul = path.find(u'\0'); nul != std::u16string_view::npos) path = path.substr(0, nul);
  ParsedPath p;
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  // "\\?\X:\..." is taken literally: no "." or ".." processing, only backslashes separate.
  if (path.size() >= 4 && path[0] == u'\\' && path[1] == u'\\' && path[2] == u'?' && path[3] == u'\\') {
    std::u16string_view rest = path.substr(4);
    p.literal = true;
    if (rest.size() >= 4 && NamesEqual(rest.substr(0, 4), u"UNC\\")) {
      SetLastError(ERROR_BAD_NETPATH);
      return std::nullopt;
    }
    if (rest.size() < 2 || rest[1] != u':' || Upcase(rest[0]) < u'A' || Upcase(rest[0]) > u'Z') {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return std::nullopt;
    }
    if (path.size() > 32767) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return std::nullopt;
    }
    p.drive = static_cast<char>(Upcase(rest[0]));
    rest = rest.substr(2);
    size_t i = 0;
    while (i < rest.size()) {
      if (rest[i] == u'\\') {
        ++i;
        continue;
      }
      size_t j = rest.find(u'\\', i);
      if (j == std::u16string_view::npos) j = rest.size();
      std::u16string seg(rest.substr(i, j - i));
      if (seg == u"." || seg == u"..") {
        // A literal "." or ".." cannot name anything on the drive; refusing it keeps ".." from
        // reaching above the drive's folder.
        SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
      }
      p.components.push_back(std::move(seg));
      i = j;
    }
  } else if (path.size() >= 4 && IsSep(path[0]) && IsSep(path[1]) && path[2] == u'.' && IsSep(path[3])) {
    // The device namespace: "\\.\C:\..." is a drive path, anything else a device.
    std::u16string_view rest = path.substr(4);
    if (rest.size() >= 2 && rest[1] == u':' && Upcase(rest[0]) >= u'A' && Upcase(rest[0]) <= u'Z') {
      p.drive = static_cast<char>(Upcase(rest[0]));
      AddComponents(rest.substr(2), p.components);
    } else {
      p.device = std::u16string(rest);
      return p;
    }
  } else if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) {
    SetLastError(ERROR_BAD_NETPATH);
    return std::nullopt;
  } else if (path.size() >= 2 && path[1] == u':' && Upcase(path[0]) >= u'A' && Upcase(path[0]) <= u'Z') {
    p.drive = static_cast<char>(Upcase(path[0]));
    std::u16string_view rest = path.substr(2);
    if (rest.empty() || !IsSep(rest[0])) {
      // "X:name" is relative to the current directory when X is its drive, else to X's root.
      std::u16string cwd = CurrentDirectory();
      if (Upcase(cwd[0]) == p.drive) AddComponents(std::u16string_view(cwd).substr(2), p.components);
    }
    AddComponents(rest, p.components);
  } else {
    std::u16string cwd = CurrentDirectory();
    p.drive = static_cast<char>(Upcase(cwd[0]));
    if (!IsSep(path[0])) AddComponents(std::u16string_view(cwd).substr(2), p.components);
    AddComponents(path, p.components);
  }
  if (!p.literal) p.trailing = IsSep(path.back());
  if (!p.components.empty() && !p.trailing && IsDeviceName(p.components.back()) && !p.literal) {
    p.device = IsNul(p.components.back()) ? u"NUL" : p.components.back();
    return p;
  }
  if (forFiles) {
    for (const auto& seg : p.components) {
      for (char16_t c : seg) {
        if (!ValidChar(c)) {
          SetLastError(ERROR_INVALID_NAME);
          return std::nullopt;
        }
      }
      if (seg.size() > 255) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return std::nullopt;
      }
    }
    if (!p.literal && p.Text().size() >= MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return std::nullopt;
    }
  }
  return p;
}

std::u16string ParsedPath::Text() const {
  if (!device.empty()) return u"\\\\.\\" + device;
  std::u16string out;
  out += static_cast<char16_t>(drive);
  out += u":\\";
  for (size_t i = 0; i < components.size(); ++i) {
    if (i) out += u'\\';
    out += components[i];
  }
  if (trailing && !components.empty()) out += u'\\';
  return out;
}

std::optional<fs::path> MapParsed(const ParsedPath& p) {
  if (!p.device.empty()) {
    if (NamesEqual(p.device, u"NUL")) return fs::path("/dev/null");
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  fs::path host = DriveRoot(p.drive);
  std::error_code ec;
  if (!fs::is_directory(host, ec)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  bool searching = true;
  for (const auto& seg : p.components) {
    std::string name = ToUtf8(seg);
    if (name.size() > 255) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return std::nullopt;
    }
    if (searching) {
      struct stat st;
      fs::path exact = host / name;
      if (::lstat(exact.c_str(), &st) == 0) {
        host = std::move(exact);
        continue;
      }
      bool found = false;
      fs::directory_iterator it(host, ec), end;
      for (; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (NamesEqual(FromUtf8(entry), seg)) {
          host /= entry;
          found = true;
          break;
        }
      }
      if (found) continue;
      searching = false;  // nothing below a missing component exists either
    }
    host /= name;
  }
  return host;
}

std::optional<fs::path> HostPath(std::u16string_view windowsPath) {
  auto parsed = ParseWindowsPath(windowsPath, true);
  if (!parsed) return std::nullopt;
  return MapParsed(*parsed);
}

std::optional<std::u16string> FullWindowsPath(std::u16string_view windowsPath) {
  // A "\\?\" path is already as full as it gets: Windows hands it back untouched.
  if (windowsPath.size() >= 4 && windowsPath.substr(0, 4) == u"\\\\?\\") return std::u16string(windowsPath);
  auto parsed = ParseWindowsPath(windowsPath, false);
  if (!parsed) return std::nullopt;
  return parsed->Text();
}

namespace {

std::optional<std::u16string> Under(const fs::path& abs, const fs::path& root) {
  auto rel = abs.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  auto it = rel.begin();
  std::string drive = it->string();
  if (drive.size() != 7 || !drive.starts_with("drive_") || drive[6] < 'a' || drive[6] > 'z') return std::nullopt;
  std::u16string out;
  out += static_cast<char16_t>(drive[6] - 'a' + 'A');
  out += u":\\";
  bool first = true;
  for (++it; it != rel.end(); ++it) {
    std::string part = it->string();
    if (part.empty() || part == ".") continue;
    if (!first) out += u'\\';
    out += FromUtf8(part);
    first = false;
  }
  return out;
}

}  // namespace

std::u16string WindowsPath(const fs::path& hostPath) {
  std::error_code ec;
  fs::path abs = fs::absolute(hostPath, ec).lexically_normal();
  fs::path root = MachineRoot().lexically_normal();
  if (!ec) {
    if (auto win = Under(abs, root)) return *win;
    // The same folders reached through links (a temporary folder that is itself a link...).
    fs::path realAbs = fs::weakly_canonical(abs, ec);
    fs::path realRoot = ec ? fs::path() : fs::weakly_canonical(root, ec);
    if (!ec)
      if (auto win = Under(realAbs, realRoot)) return *win;
  }
  SetLastError(ERROR_PATH_NOT_FOUND);
  return {};
}

}  // namespace plat

// ---- Win32: current directory, full names, the machine's folders ----------------------------------

using plat::CopyOut;

namespace {

template <class Ch>
std::basic_string<Ch> Narrow(const std::u16string& s);
template <>
std::u16string Narrow<char16_t>(const std::u16string& s) { return s; }
template <>
std::string Narrow<char>(const std::u16string& s) { return plat::ToAnsi(s); }

template <class Ch>
UINT FolderOut(std::u16string_view folder, Ch* buf, UINT size) {
  return CopyOut<Ch>(Narrow<Ch>(std::u16string(folder)), buf, size);
}

}  // namespace

extern "C" {

DWORD WINAPI GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
  return CopyOut<char16_t>(plat::CurrentDirectory(), buffer, bufferLength);
}

DWORD WINAPI GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
  return CopyOut<char>(plat::ToAnsi(plat::CurrentDirectory()), buffer, bufferLength);
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR pathName) {
  if (!pathName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto parsed = plat::ParseWindowsPath(pathName, true);
  if (!parsed) return FALSE;
  if (!parsed->device.empty()) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  parsed->trailing = false;
  std::u16string text = parsed->Text();
  if (text.size() + 1 >= MAX_PATH) {  // the stored name keeps room for a closing backslash
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  auto host = plat::MapParsed(*parsed);
  if (!host) return FALSE;
  struct stat st;
  if (::stat(host->c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  plat::SetCurrentDirectoryValue(std::move(text));
  return TRUE;
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR pathName) {
  if (!pathName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return SetCurrentDirectoryW(plat::FromAnsi(pathName).c_str());
}

DWORD WINAPI GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
  if (filePart) *filePart = nullptr;
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto full = plat::FullWindowsPath(fileName);
  if (!full) return 0;
  DWORD n = CopyOut<char16_t>(*full, buffer, bufferLength);
  if (n == full->size() && filePart && full->back() != u'\\') {
    size_t slash = full->rfind(u'\\');
    *filePart = buffer + slash + 1;
  }
  return n;
}

DWORD WINAPI GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) {
  if (filePart) *filePart = nullptr;
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto full = plat::FullWindowsPath(plat::FromAnsi(fileName));
  if (!full) return 0;
  std::string text = plat::ToAnsi(*full);
  DWORD n = CopyOut<char>(text, buffer, bufferLength);
  if (n == text.size() && filePart && text.back() != '\\') *filePart = buffer + text.rfind('\\') + 1;
  return n;
}

// There are no 8.3 names on the machine: both directions give the name as it stands, once it exists.
static DWORD SameName(LPCWSTR in, LPWSTR out, DWORD size) {
  if (!in) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto host = plat::HostPath(in);
  if (!host) return 0;
  struct stat st;
  if (::stat(host->c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  std::u16string text(in);
  return CopyOut<char16_t>(text, out, size);
}

DWORD WINAPI GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength) {
  return SameName(shortPath, longPath, bufferLength);
}

DWORD WINAPI GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD bufferLength) {
  return SameName(longPath, shortPath, bufferLength);
}

UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return FolderOut<char16_t>(u"C:\\Windows", buffer, size); }
UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) { return FolderOut<char>(u"C:\\Windows", buffer, size); }
UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR buffer, UINT size) {
  return FolderOut<char16_t>(u"C:\\Windows", buffer, size);
}
UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  return FolderOut<char16_t>(u"C:\\Windows\\system32", buffer, size);
}
UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
  return FolderOut<char>(u"C:\\Windows\\system32", buffer, size);
}

UINT WINAPI GetSystemWow64DirectoryW(LPWSTR buffer, UINT size) {
  if (plat::MachineSetting("os.arch") != "x64") {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);  // what a 32-bit Windows answers
    return 0;
  }
  return FolderOut<char16_t>(u"C:\\Windows\\SysWOW64", buffer, size);
}

DWORD WINAPI GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  std::u16string dir;
  for (const char16_t* name : {u"TMP", u"TEMP", u"USERPROFILE"}) {
    if (auto v = plat::EnvironmentValue(name); v && !v->empty()) {
      dir = *v;
      break;
    }
  }
  if (dir.empty()) dir = u"C:\\Windows";
  auto full = plat::FullWindowsPath(dir);
  std::u16string text = full ? *full : dir;
  if (text.back() != u'\\') text += u'\\';
  return CopyOut<char16_t>(text, buffer, bufferLength);
}

DWORD WINAPI GetTempPathA(DWORD bufferLength, LPSTR buffer) {
  WCHAR wide[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, wide);
  if (n == 0 || n > MAX_PATH) return n;
  return CopyOut<char>(plat::ToAnsi(std::u16string_view(wide, n)), buffer, bufferLength);
}

}  // extern "C"

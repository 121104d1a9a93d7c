// Profile (INI) files: GetPrivateProfileString and its family.
#include "platform/kernel/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/kernel/fileobject.h"
#include "platform/kernel/filestate.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/pathparse.h"
#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/text.h"
#include "win/kernel/files.h"

namespace fs = std::filesystem;

namespace plat {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == u'\r')) s.remove_suffix(1);
  return s;
}

bool IsComment(std::u16string_view trimmed) { return !trimmed.empty() && trimmed[0] == u';'; }

// A key line: the trimmed name before '=' (or the whole line without one) and the value after.
struct KeyLine {
  std::u16string_view key;
  std::optional<std::u16string_view> value;
};
std::optional<KeyLine> AsKey(std::u16string_view line) {
  std::u16string_view t = Trim(line);
  if (t.empty() || IsComment(t)) return std::nullopt;
  size_t eq = t.find(u'=');
  if (eq == std::u16string_view::npos) return KeyLine{t, std::nullopt};
  return KeyLine{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

std::u16string Unquote(std::u16string_view v) {
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::u16string(v);
}

}  // namespace

void Profile::SeparateNewSection() {
  if (sections.empty()) return;
  auto& last = sections.back().lines;
  if (last.empty() || !Trim(last.back()).empty()) last.emplace_back();
}

ProfileSection* Profile::Find(std::u16string_view section) {
  std::u16string_view want = Trim(section);
  for (auto& s : sections)
    if (NamesEqual(s.name, want)) return &s;
  return nullptr;
}

std::optional<std::u16string> Profile::Value(std::u16string_view section, std::u16string_view key) {
  ProfileSection* s = Find(section);
  if (!s) return std::nullopt;
  std::u16string_view want = Trim(key);
  for (const auto& line : s->lines) {
    auto k = AsKey(line);
    if (k && NamesEqual(k->key, want)) return k->value ? Unquote(*k->value) : std::u16string();
  }
  return std::nullopt;
}

std::vector<std::u16string> Profile::SectionNames() const {
  std::vector<std::u16string> out;
  for (const auto& s : sections) out.push_back(s.name);
  return out;
}

std::vector<std::u16string> Profile::KeyNames(std::u16string_view section) {
  std::vector<std::u16string> out;
  if (ProfileSection* s = Find(section))
    for (const auto& line : s->lines)
      if (auto k = AsKey(line); k && !k->key.empty()) out.emplace_back(k->key);
  return out;
}

std::vector<std::u16string> Profile::SectionLines(std::u16string_view section) {
  std::vector<std::u16string> out;
  if (ProfileSection* s = Find(section))
    for (const auto& line : s->lines)
      if (auto t = Trim(line); !t.empty() && !IsComment(t)) out.emplace_back(t);
  return out;
}

void Profile::Set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  std::u16string line = std::u16string(Trim(key)) + u"=" + std::u16string(value);
  ProfileSection* s = Find(section);
  if (!s) {
    // A new section goes after a blank line, as Windows writes it.
    SeparateNewSection();
    sections.push_back({std::u16string(Trim(section)), {line}});
    return;
  }
  size_t lastContent = 0;
  bool any = false;
  for (size_t i = 0; i < s->lines.size(); ++i) {
    auto k = AsKey(s->lines[i]);
    if (k && NamesEqual(k->key, Trim(key))) {
      s->lines[i] = line;
      return;
    }
    if (!Trim(s->lines[i]).empty()) {
      lastContent = i;
      any = true;
    }
  }
  s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(any ? lastContent + 1 : 0), line);
}

void Profile::DeleteKey(std::u16string_view section, std::u16string_view key) {
  ProfileSection* s = Find(section);
  if (!s) return;
  for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
    auto k = AsKey(*it);
    if (k && NamesEqual(k->key, Trim(key))) {
      s->lines.erase(it);
      return;
    }
  }
}

void Profile::DeleteSection(std::u16string_view section) {
  std::u16string_view want = Trim(section);
  for (auto it = sections.begin(); it != sections.end();) {
    if (NamesEqual(it->name, want)) it = sections.erase(it);
    else ++it;
  }
}

void Profile::ReplaceSection(std::u16string_view section, const std::vector<std::u16string>& lines) {
  ProfileSection* s = Find(section);
  if (!s) {
    SeparateNewSection();
    sections.push_back({std::u16string(Trim(section)), lines});
    return;
  }
  // Keep the blank line that separates it from the next section.
  bool blankAfter = !s->lines.empty() && Trim(s->lines.back()).empty();
  s->lines = lines;
  if (blankAfter) s->lines.emplace_back();
}

Profile ParseProfile(std::string_view bytes) {
  Profile p;
  std::u16string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    p.encoding = ProfileEncoding::Utf16;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    p.encoding = ProfileEncoding::Utf8;
    text = FromUtf8(bytes.substr(3));
  } else {
    text = FromAnsi(bytes);
  }
  ProfileSection* current = nullptr;
  auto take = [&](std::u16string line) {
    std::u16string_view t = Trim(line);
    if (!t.empty() && t[0] == u'[') {
      size_t close = t.find(u']');
      std::u16string_view name = t.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1);
      p.sections.push_back({std::u16string(Trim(name)), {}});
      current = &p.sections.back();
    } else if (current) {
      current->lines.push_back(std::move(line));
    } else {
      p.preamble.push_back(std::move(line));
    }
  };
  // Lines end in CR LF, LF or CR alone.
  std::u16string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      take(std::move(line));
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) take(std::move(line));
  return p;
}

std::string SerializeProfile(const Profile& p) {
  std::u16string text;
  for (const auto& line : p.preamble) text += line + u"\r\n";
  for (const auto& s : p.sections) {
    text += u"[" + s.name + u"]\r\n";
    for (const auto& line : s.lines) text += line + u"\r\n";
  }
  switch (p.encoding) {
    case ProfileEncoding::Utf16: {
      std::string out = "\xFF\xFE";
      for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
      }
      return out;
    }
    case ProfileEncoding::Utf8:
      return "\xEF\xBB\xBF" + ToUtf8(text);
    case ProfileEncoding::Ansi:
    default:
      return ToAnsi(text);
  }
}

namespace {

// The Windows name of a profile: a bare file name lives in the Windows folder.
std::u16string ProfilePath(LPCWSTR fileName) {
  std::u16string name = fileName ? std::u16string(fileName) : u"win.ini";
  if (name.find_first_of(u"\\/") == std::u16string::npos && !(name.size() >= 2 && name[1] == u':'))
    return u"C:\\Windows\\" + name;
  return name;
}

bool ReadAll(const fs::path& host, std::string& out) {
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return n == 0;
}

// The profile as it stands on disk; an empty one (with ERROR_FILE_NOT_FOUND set) when missing.
Profile Load(LPCWSTR fileName) {
  std::u16string path = ProfilePath(fileName);
  auto t = Resolve(path.c_str());
  std::string bytes;
  if (!t || !t->exists || S_ISDIR(t->st.st_mode) || !ReadAll(t->host, bytes)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return Profile{};
  }
  return ParseProfile(bytes);
}

// Serialises writers of one profile across the machine's processes: an advisory lock on a file
// of the machine named after the profile's host path (the profile itself is replaced by rename).
class WriterLock {
 public:
  explicit WriterLock(const fs::path& host) {
    fs::path dir = MachineRoot() / "locks";
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::size_t h = std::hash<std::string>{}(host.string());
    fd_ = ::open((dir / ("profile-" + std::to_string(h) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

BOOL Modify(LPCWSTR fileName, const std::function<void(Profile&)>& change) {
  std::u16string path = ProfilePath(fileName);
  auto t = Resolve(path.c_str());
  if (!t) return FALSE;
  if (t->exists && S_ISDIR(t->st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!t->exists && !ResolveParent(t->host)) return FALSE;
  fs::path host = t->exists ? t->host : t->host.parent_path() / ToUtf8(t->parsed.components.back());
  WriterLock lock(host);
  if (!lock.ok()) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
  }
  // Read again under the lock: another process may have written since.
  struct stat st;
  bool exists = ::stat(host.c_str(), &st) == 0;
  Profile profile;
  DWORD attrs = FILE_ATTRIBUTE_ARCHIVE;
  std::optional<std::uint64_t> created;
  if (exists) {
    attrs = AttributesOf(st);
    if (attrs & FILE_ATTRIBUTE_READONLY) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (!OpensAllowDelete(IdOf(st))) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
    std::string bytes;
    if (!ReadAll(host, bytes)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    profile = ParseProfile(bytes);
    created = StoredCreationTime(st);
  }
  change(profile);
  std::string out = SerializeProfile(profile);
  fs::path tmp = host.parent_path() / ("." + host.filename().string() + ".vx" + std::to_string(::getpid()));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == out.size();
  struct stat newSt;
  if (ok && ::fstat(fd, &newSt) == 0) {
    // The new file takes over what the machine keeps about the old one.
    StoreAttributes(newSt, attrs & ~(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY));
    if (created) StoreCreationTime(newSt, *created);
  }
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), host.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    SetLastError(ok ? ErrorFromErrno(err) : ERROR_DISK_FULL);
    return FALSE;
  }
  if (exists) ForgetFile(st);
  return TRUE;
}

// Copies a list of strings as "a\0b\0\0"; when it does not fit, the last string is cut and
// closed with two zeros and the result is size - 2.
template <class Ch>
DWORD CopyList(const std::vector<std::basic_string<Ch>>& items, Ch* out, DWORD size) {
  if (!out || size == 0) return 0;
  if (size == 1) {
    out[0] = 0;
    return 0;
  }
  std::basic_string<Ch> flat;
  for (const auto& item : items) {
    flat += item;
    flat += Ch(0);
  }
  if (flat.size() + 1 <= size) {
    flat.copy(out, flat.size());
    out[flat.size()] = 0;
    if (flat.empty()) out[1] = 0;
    return static_cast<DWORD>(flat.size());
  }
  flat.copy(out, size - 2);
  out[size - 2] = 0;
  out[size - 1] = 0;
  return size - 2;
}

template <class Ch>
DWORD CopyValue(std::basic_string_view<Ch> value, Ch* out, DWORD size) {
  if (!out || size == 0) return 0;
  size_t n = std::min<size_t>(value.size(), size - 1);
  value.copy(out, n);
  out[n] = 0;
  return static_cast<DWORD>(n);
}

// What GetPrivateProfileString answers: a list (section or key names) or one value.
struct Answer {
  bool isList = false;
  std::vector<std::u16string> list;
  std::u16string value;
};

Answer Lookup(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultValue, LPCWSTR fileName) {
  Profile profile = Load(fileName);
  Answer a;
  if (!appName || !keyName) {
    a.isList = true;
    a.list = appName ? profile.KeyNames(appName) : profile.SectionNames();
    return a;
  }
  if (auto value = profile.Value(appName, keyName)) {
    a.value = *value;
    return a;
  }
  std::u16string_view def = defaultValue ? std::u16string_view(defaultValue) : std::u16string_view();
  while (!def.empty() && def.back() == u' ') def.remove_suffix(1);  // Windows drops a default's trailing blanks
  a.value = def;
  return a;
}

}  // namespace
}  // namespace plat

using plat::Arg;

extern "C" {

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultValue,
                                      LPWSTR returned, DWORD size, LPCWSTR fileName) {
  if (!returned || size == 0) return 0;
  plat::Answer a = plat::Lookup(appName, keyName, defaultValue, fileName);
  if (a.isList) return plat::CopyList(a.list, returned, size);
  return plat::CopyValue<char16_t>(a.value, returned, size);
}

DWORD WINAPI GetPrivateProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR defaultValue, LPSTR returned,
                                      DWORD size, LPCSTR fileName) {
  if (!returned || size == 0) return 0;
  std::u16string app = Arg(appName), key = Arg(keyName), def = Arg(defaultValue), file = Arg(fileName);
  plat::Answer a = plat::Lookup(appName ? app.c_str() : nullptr, keyName ? key.c_str() : nullptr,
                                defaultValue ? def.c_str() : nullptr, fileName ? file.c_str() : nullptr);
  if (a.isList) {
    std::vector<std::string> list;
    for (const auto& item : a.list) list.push_back(plat::ToAnsi(item));
    return plat::CopyList(list, returned, size);
  }
  return plat::CopyValue<char>(plat::ToAnsi(a.value), returned, size);
}

UINT WINAPI GetPrivateProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue, LPCWSTR fileName) {
  if (!appName || !keyName) return static_cast<UINT>(defaultValue);
  plat::Profile profile = plat::Load(fileName);
  auto value = profile.Value(appName, keyName);
  if (!value || value->empty()) return static_cast<UINT>(defaultValue);
  // The leading digits, with a sign; anything else reads as 0.
  size_t i = 0;
  bool negative = false;
  if (i < value->size() && ((*value)[i] == u'-' || (*value)[i] == u'+')) negative = (*value)[i++] == u'-';
  std::uint32_t n = 0;
  for (; i < value->size() && (*value)[i] >= u'0' && (*value)[i] <= u'9'; ++i)
    n = n * 10 + static_cast<std::uint32_t>((*value)[i] - u'0');  // wraps as the 32-bit result does
  return negative ? static_cast<UINT>(0u - n) : n;
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR appName, LPCSTR keyName, INT defaultValue, LPCSTR fileName) {
  std::u16string app = Arg(appName), key = Arg(keyName), file = Arg(fileName);
  return GetPrivateProfileIntW(appName ? app.c_str() : nullptr, keyName ? key.c_str() : nullptr, defaultValue,
                               fileName ? file.c_str() : nullptr);
}

DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR appName, LPWSTR returned, DWORD size, LPCWSTR fileName) {
  if (!returned || size == 0) return 0;
  if (!appName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    returned[0] = 0;
    return 0;
  }
  plat::Profile profile = plat::Load(fileName);
  return plat::CopyList(profile.SectionLines(appName), returned, size);
}

DWORD WINAPI GetPrivateProfileSectionA(LPCSTR appName, LPSTR returned, DWORD size, LPCSTR fileName) {
  if (!returned || size == 0) return 0;
  if (!appName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    returned[0] = 0;
    return 0;
  }
  std::u16string file = Arg(fileName);
  plat::Profile profile = plat::Load(fileName ? file.c_str() : nullptr);
  std::vector<std::string> lines;
  for (const auto& line : profile.SectionLines(Arg(appName))) lines.push_back(plat::ToAnsi(line));
  return plat::CopyList(lines, returned, size);
}

DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR returned, DWORD size, LPCSTR fileName) {
  return GetPrivateProfileStringA(nullptr, nullptr, nullptr, returned, size, fileName);
}

DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR returned, DWORD size, LPCWSTR fileName) {
  if (!returned || size == 0) return 0;
  plat::Profile profile = plat::Load(fileName);
  return plat::CopyList(profile.SectionNames(), returned, size);
}

BOOL WINAPI WritePrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR value, LPCWSTR fileName) {
  if (!appName) {
    // With everything null Windows flushes its cache; nothing is cached here.
    if (!keyName && !value) return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string app(appName), key = keyName ? keyName : u"", val = value ? value : u"";
  return plat::Modify(fileName, [&](plat::Profile& p) {
    if (!keyName) p.DeleteSection(app);
    else if (!value) p.DeleteKey(app, key);
    else p.Set(app, key, val);
  });
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR value, LPCSTR fileName) {
  std::u16string app = Arg(appName), key = Arg(keyName), val = Arg(value), file = Arg(fileName);
  return WritePrivateProfileStringW(appName ? app.c_str() : nullptr, keyName ? key.c_str() : nullptr,
                                    value ? val.c_str() : nullptr, fileName ? file.c_str() : nullptr);
}

BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR appName, LPCWSTR keyValues, LPCWSTR fileName) {
  if (!appName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::u16string> lines;
  if (keyValues)
    for (const WCHAR* p = keyValues; *p; p += std::char_traits<char16_t>::length(p) + 1) lines.emplace_back(p);
  std::u16string app(appName);
  return plat::Modify(fileName, [&](plat::Profile& p) {
    if (!keyValues) p.DeleteSection(app);
    else p.ReplaceSection(app, lines);
  });
}

BOOL WINAPI WritePrivateProfileSectionA(LPCSTR appName, LPCSTR keyValues, LPCSTR fileName) {
  if (!appName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string wide;
  if (keyValues) {
    for (const CHAR* p = keyValues; *p; p += std::strlen(p) + 1) {
      wide += plat::FromAnsi(p);
      wide += u'\0';
    }
    wide += u'\0';
  }
  std::u16string app = Arg(appName), file = Arg(fileName);
  return WritePrivateProfileSectionW(app.c_str(), keyValues ? wide.c_str() : nullptr, fileName ? file.c_str() : nullptr);
}

DWORD WINAPI GetProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultValue, LPWSTR returned, DWORD size) {
  return GetPrivateProfileStringW(appName, keyName, defaultValue, returned, size, u"win.ini");
}

DWORD WINAPI GetProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR defaultValue, LPSTR returned, DWORD size) {
  return GetPrivateProfileStringA(appName, keyName, defaultValue, returned, size, "win.ini");
}

UINT WINAPI GetProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue) {
  return GetPrivateProfileIntW(appName, keyName, defaultValue, u"win.ini");
}

BOOL WINAPI WriteProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR value) {
  return WritePrivateProfileStringW(appName, keyName, value, u"win.ini");
}

BOOL WINAPI WriteProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR value) {
  return WritePrivateProfileStringA(appName, keyName, value, "win.ini");
}

}  // extern "C"

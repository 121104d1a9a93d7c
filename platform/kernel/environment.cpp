// The environment block of the simulated Windows process: its own, made from the machine or
// handed over by the parent, never the host's.
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/kernel/pathparse.h"
#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/text.h"
#include "win/kernel/files.h"

namespace plat {
namespace {

using Block = std::vector<std::pair<std::u16string, std::u16string>>;

std::mutex g_mutex;
bool g_ready = false;
Block g_block;
std::set<const WCHAR*> g_handedOut;  // blocks of GetEnvironmentStringsW not yet freed

bool NameLess(std::u16string_view a, std::u16string_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    char16_t x = UpcaseChar(a[i]), y = UpcaseChar(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

Block::iterator Find(Block& block, std::u16string_view name) {
  for (auto it = block.begin(); it != block.end(); ++it)
    if (NamesEqual(it->first, name)) return it;
  return block.end();
}

void Put(Block& block, std::u16string name, std::u16string value) {
  auto it = Find(block, name);
  if (it != block.end()) {
    it->second = std::move(value);
    return;
  }
  auto pos = block.begin();
  while (pos != block.end() && NameLess(pos->first, name)) ++pos;
  block.emplace(pos, std::move(name), std::move(value));
}

Block MachineBlock() {
  std::u16string user = FromUtf8(MachineSetting("user.name"));
  std::u16string profile = u"C:\\Users\\" + user;
  bool x64 = MachineSetting("os.arch") == "x64";
  Block b;
  auto put = [&](std::u16string n, std::u16string v) { Put(b, std::move(n), std::move(v)); };
  put(u"ALLUSERSPROFILE", u"C:\\ProgramData");
  put(u"APPDATA", profile + u"\\AppData\\Roaming");
  put(u"CommonProgramFiles", u"C:\\Program Files\\Common Files");
  if (x64) {
    put(u"CommonProgramFiles(x86)", u"C:\\Program Files (x86)\\Common Files");
    put(u"CommonProgramW6432", u"C:\\Program Files\\Common Files");
    put(u"ProgramFiles(x86)", u"C:\\Program Files (x86)");
    put(u"ProgramW6432", u"C:\\Program Files");
  }
  put(u"COMPUTERNAME", FromUtf8(MachineSetting("computer.name")));
  put(u"ComSpec", u"C:\\Windows\\system32\\cmd.exe");
  put(u"HOMEDRIVE", u"C:");
  put(u"HOMEPATH", u"\\Users\\" + user);
  put(u"LOCALAPPDATA", profile + u"\\AppData\\Local");
  put(u"OS", u"Windows_NT");
  put(u"Path", u"C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem");
  put(u"PATHEXT", u".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC");
  put(u"PROCESSOR_ARCHITECTURE", x64 ? u"AMD64" : u"x86");
  put(u"ProgramData", u"C:\\ProgramData");
  put(u"ProgramFiles", u"C:\\Program Files");
  put(u"PUBLIC", u"C:\\Users\\Public");
  put(u"SystemDrive", u"C:");
  put(u"SystemRoot", u"C:\\Windows");
  put(u"TEMP", profile + u"\\AppData\\Local\\Temp");
  put(u"TMP", profile + u"\\AppData\\Local\\Temp");
  put(u"USERDOMAIN", FromUtf8(MachineSetting("computer.name")));
  put(u"USERNAME", user);
  put(u"USERPROFILE", profile);
  put(u"windir", u"C:\\Windows");
  return b;
}

std::optional<Block> Parse(std::u16string_view text) {
  Block b;
  size_t i = 0;
  while (true) {
    size_t end = text.find(u'\0', i);
    if (end == std::u16string_view::npos) return std::nullopt;
    if (end == i) break;  // the empty entry closes the block
    std::u16string_view entry = text.substr(i, end - i);
    size_t eq = entry.find(u'=', 1);  // names such as "=C:" start with '='
    if (eq == std::u16string_view::npos) return std::nullopt;
    Put(b, std::u16string(entry.substr(0, eq)), std::u16string(entry.substr(eq + 1)));
    i = end + 1;
    if (i >= text.size()) return std::nullopt;
  }
  return b;
}

std::u16string DecodeHost(std::string_view text) {
  std::string raw;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') raw += '\0';
    else if (text.substr(i, 3) == "%25") raw += '%', i += 2;
    else if (text.substr(i, 3) == "%0A") raw += '\n', i += 2;
    else raw += c;
  }
  return FromUtf8(raw);
}

void Reset() {
  std::lock_guard lock(g_mutex);
  g_ready = false;
  g_block.clear();
}

// With g_mutex held.
Block& TheBlock() {
  if (!g_ready) {
    static bool registered = false;
    if (!registered) {
      registered = true;
      OnMachineChange(Reset);
    }
    std::optional<Block> inherited;
    if (const char* host = std::getenv(kEnvironmentVariable)) inherited = Parse(DecodeHost(host));
    g_block = inherited ? std::move(*inherited) : MachineBlock();
    g_ready = true;
  }
  return g_block;
}

std::u16string Serialize(const Block& b) {
  std::u16string out;
  for (const auto& [name, value] : b) {
    out += name;
    out += u'=';
    out += value;
    out += u'\0';
  }
  if (out.empty()) out += u'\0';
  out += u'\0';
  return out;
}

}  // namespace

std::optional<std::u16string> EnvironmentValue(std::u16string_view name) {
  std::lock_guard lock(g_mutex);
  Block& b = TheBlock();
  auto it = Find(b, name);
  if (it == b.end()) return std::nullopt;
  return it->second;
}

std::u16string SerializeEnvironment() {
  std::lock_guard lock(g_mutex);
  return Serialize(TheBlock());
}

bool InstallEnvironment(std::u16string_view block) {
  auto parsed = Parse(block);
  if (!parsed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::lock_guard lock(g_mutex);
  TheBlock();  // registers the machine reset
  g_block = std::move(*parsed);
  return true;
}

std::string EncodeEnvironmentForHost(std::u16string_view block) {
  std::string utf8 = ToUtf8(block), out;
  for (char c : utf8) {
    if (c == '\0') out += '\n';
    else if (c == '%') out += "%25";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

bool InstallEnvironmentFromHost() {
  bool ok = true;
  if (const char* host = std::getenv(kEnvironmentVariable)) {
    ok = InstallEnvironment(DecodeHost(host));
    ::unsetenv(kEnvironmentVariable);
  }
  if (const char* dir = std::getenv(kCurrentDirectoryVariable)) {
    std::u16string win = FromUtf8(dir);
    ::unsetenv(kCurrentDirectoryVariable);
    if (!SetCurrentDirectoryW(win.c_str())) ok = false;
  }
  return ok;
}

}  // namespace plat

// ---- Win32 -----------------------------------------------------------------------------------------

namespace {

bool ValidName(std::u16string_view name) {
  return !name.empty() && name.find(u'=', 1) == std::u16string_view::npos;
}

std::u16string Expand(std::u16string_view src) {
  std::u16string out;
  size_t i = 0;
  while (i < src.size()) {
    if (src[i] != u'%') {
      out += src[i++];
      continue;
    }
    size_t close = src.find(u'%', i + 1);
    if (close == std::u16string_view::npos) {
      out += src.substr(i);
      break;
    }
    std::u16string_view name = src.substr(i + 1, close - i - 1);
    auto value = name.empty() ? std::nullopt : plat::EnvironmentValue(name);
    if (value) {
      out += *value;
      i = close + 1;
    } else {
      // An unknown name stays as written; its closing '%' may open the next name.
      out += u'%';
      out += name;
      i = close;
    }
  }
  return out;
}

}  // namespace

extern "C" {

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto value = plat::EnvironmentValue(name);
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  if (value->empty()) {
    if (buffer && size) buffer[0] = 0;
    SetLastError(ERROR_SUCCESS);
    return 0;
  }
  return plat::CopyOut<char16_t>(*value, buffer, size);
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto value = plat::EnvironmentValue(plat::FromAnsi(name));
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  if (value->empty()) {
    if (buffer && size) buffer[0] = 0;
    SetLastError(ERROR_SUCCESS);
    return 0;
  }
  return plat::CopyOut<char>(plat::ToAnsi(*value), buffer, size);
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  if (!name || !ValidName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(plat::g_mutex);
  auto& block = plat::TheBlock();
  if (value) {
    plat::Put(block, name, value);
  } else if (auto it = plat::Find(block, name); it != block.end()) {
    block.erase(it);
  }
  return TRUE;
}

BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string v = value ? plat::FromAnsi(value) : std::u16string();
  return SetEnvironmentVariableW(plat::FromAnsi(name).c_str(), value ? v.c_str() : nullptr);
}

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR src, LPWSTR dst, DWORD size) {
  if (!src) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string out = Expand(src);
  DWORD need = static_cast<DWORD>(out.size() + 1);
  if (dst && size >= need) {
    out.copy(dst, out.size());
    dst[out.size()] = 0;
  } else if (dst && size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
  }
  return need;
}

DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR src, LPSTR dst, DWORD size) {
  if (!src) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string out = plat::ToAnsi(Expand(plat::FromAnsi(src)));
  DWORD need = static_cast<DWORD>(out.size() + 1);
  if (dst && size >= need) {
    out.copy(dst, out.size());
    dst[out.size()] = 0;
  } else if (dst && size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
  }
  return need;
}

LPWSTR WINAPI GetEnvironmentStringsW() {
  std::lock_guard lock(plat::g_mutex);
  std::u16string text = plat::Serialize(plat::TheBlock());
  auto* copy = new WCHAR[text.size()];
  text.copy(copy, text.size());
  plat::g_handedOut.insert(copy);
  return copy;
}

BOOL WINAPI FreeEnvironmentStringsW(LPWSTR block) {
  {
    std::lock_guard lock(plat::g_mutex);
    if (!plat::g_handedOut.erase(block)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  delete[] block;
  return TRUE;
}

}  // extern "C"

/*
 * Carries out a vxmachine command line. Run reads the leading options, finds the command in
 * kCommands, selects the machine through plat::UseMachine, checks that it is there if the command
 * needs one, and hands the remaining words and both streams to the handler in a Context. Handlers
 * work on the machine through Windows-style registry, spooler and process calls that take no
 * machine argument, so the selection has to come first. The reg command dispatches once more
 * through kRegCommands, whose handlers share one option parser and one key-path parser. Results go
 * to out, messages to err, and the handler's return value becomes the exit status.
 */
#include "platform/tools/vxmachine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "plat/machine.h"
#include "plat/paths.h"
#include "plat/text.h"
#include "platform/tools/regfile.h"
#include "win/kernel/process.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace fs = std::filesystem;

namespace vxmachine {
namespace {

// What a handler gets to work with. The streams are references, so they must outlive the Context;
// Reg passes the same two on to its subcommands.
struct Context {
  std::vector<std::string> args;  // the command's own arguments
  std::ostream& out;
  std::ostream& err;
};

using Handler = int (*)(Context&);

struct Command {
  const char* name;
  const char* usage;
  const char* summary;
  Handler run;
  // When true, Run refuses the command unless the selected folder holds a machine.cfg.
  bool needsMachine;
};

std::u16string U16(std::string_view s) { return plat::FromUtf8(s); }
std::string U8(std::u16string_view s) { return plat::ToUtf8(s); }

// Folds only the letters A to Z, so bytes of other UTF-8 characters must match exactly. The sizes
// are compared first because std::equal is given no end for b.
bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Codes without a text of their own come out as a number, for example "error 234".
std::string ErrorText(LONG rc) {
  switch (rc) {
    case ERROR_FILE_NOT_FOUND: return "the system was unable to find the specified registry key or value";
    case ERROR_ACCESS_DENIED: return "access is denied";
    case ERROR_INVALID_PARAMETER: return "the parameter is incorrect";
    case ERROR_BAD_PATHNAME: return "the key path is not valid";
    case ERROR_KEY_DELETED: return "the key has been deleted";
    case ERROR_REGISTRY_IO_FAILED: return "the registry of the machine cannot be read or written";
    default: return "error " + std::to_string(rc);
  }
}

// ---- Registry ------------------------------------------------------------------------------------

struct RootName {
  const char* shortName;
  const char* longName;
  HKEY key;
};
const RootName kRoots[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKU", "HKEY_USERS", HKEY_USERS},
    {"HKCC", "HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

// Filled by ParseKey and left untouched when it fails. The root and sub pair goes to the registry
// calls; display is for output and messages.
struct KeyPath {
  HKEY root = nullptr;
  std::string display;  // the long root name and the path as given
  // The part below the root in UTF-16, without trailing backslashes; empty when the root itself is
  // meant.
  std::u16string sub;
};

// Splits at the first backslash and looks the front part up in kRoots by short or long name,
// ignoring case. For example "hklm\Software\" gives HKEY_LOCAL_MACHINE, sub "Software" and display
// "HKEY_LOCAL_MACHINE\Software". Without a backslash the whole text is the root and sub stays
// empty. Nothing checks here that the key exists.
bool ParseKey(std::string_view text, KeyPath& out) {
  std::size_t slash = text.find('\\');
  std::string_view root = text.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
  while (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  for (const RootName& r : kRoots) {
    if (IEquals(root, r.shortName) || IEquals(root, r.longName)) {
      out.root = r.key;
      out.sub = U16(rest);
      out.display = std::string(r.longName) + (rest.empty() ? "" : "\\" + std::string(rest));
      return true;
    }
  }
  return false;
}

struct RegType {
  const char* name;
  DWORD type;
};
// Read in both directions: TypeName goes from number to name, and RegAdd finds the number for a /t
// argument.
const RegType kTypes[] = {
    {"REG_NONE", REG_NONE},           {"REG_SZ", REG_SZ},
    {"REG_EXPAND_SZ", REG_EXPAND_SZ}, {"REG_BINARY", REG_BINARY},
    {"REG_DWORD", REG_DWORD},         {"REG_DWORD_BIG_ENDIAN", REG_DWORD_BIG_ENDIAN},
    {"REG_MULTI_SZ", REG_MULTI_SZ},   {"REG_QWORD", REG_QWORD},
};

std::string TypeName(DWORD type) {
  for (const RegType& t : kTypes)
    if (t.type == type) return t.name;
  // A type outside the table still gets a printable name: 11 in hex is b, so type 11, if it were
  // not listed, would read REG_0xb.
  return "REG_0x" + [&] {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%x", type);
    return std::string(buf);
  }();
}

// Copies the bytes instead of casting the pointer, which avoids alignment trouble. An odd last
// byte is dropped, so 5 bytes give 2 units; a caller that cares about that has to test the size
// itself.
std::u16string Units(const std::vector<BYTE>& data) {
  std::u16string u(data.size() / 2, u'\0');
  if (!u.empty()) std::memcpy(u.data(), data.data(), u.size() * 2);
  return u;
}

// The separator goes between bytes only: 0A FF with "," in lower case gives "0a,ff". An empty
// separator joins the digits, and empty data gives an empty text.
std::string Hex(const std::vector<BYTE>& data, const char* separator, bool upper) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i && *separator) out += separator;
    std::snprintf(buf, sizeof(buf), upper ? "%02X" : "%02x", data[i]);
    out += buf;
  }
  return out;
}

// Renders data for reading on screen, not for reading back: a string is cut at its first
// terminator. Numbers are decoded only when the size fits the type; a REG_DWORD of 3 bytes leaves
// the switch and is shown as hex digits, as is any type without a case.
std::string FormatData(DWORD type, const std::vector<BYTE>& data) {
  char buf[32];
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      std::u16string text = Units(data);
      text = text.substr(0, text.find(u'\0'));
      return U8(text);
    }
    // Trailing terminators are dropped and the inner ones are written as a backslash and a zero,
    // the separator ParseData splits at. The units a, NUL, b, NUL, NUL print as a\0b.
    case REG_MULTI_SZ: {
      std::u16string text = Units(data);
      while (!text.empty() && text.back() == 0) text.pop_back();
      std::string out;
      for (char16_t ch : text) out += ch ? U8(std::u16string(1, ch)) : std::string("\\0");
      return out;
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
      // The bytes are combined by hand so that the result does not depend on the host's byte
      // order. The bytes 34 12 00 00 are 0x1234 as REG_DWORD and 0x34120000 as
      // REG_DWORD_BIG_ENDIAN.
      if (data.size() == 4) {
        DWORD v = type == REG_DWORD
                      ? DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24
                      : DWORD(data[3]) | DWORD(data[2]) << 8 | DWORD(data[1]) << 16 | DWORD(data[0]) << 24;
        std::snprintf(buf, sizeof(buf), "0x%x", v);
        return buf;
      }
      break;
    case REG_QWORD:
      if (data.size() == 8) {
        ULONGLONG v = 0;
        // Starts at the last byte because the data is little-endian: each step shifts what is
        // there up by 8 bits and puts the next lower byte beneath it.
        for (int i = 7; i >= 0; --i) v = v << 8 | data[static_cast<std::size_t>(i)];
        std::snprintf(buf, sizeof(buf), "0x%llx", static_cast<unsigned long long>(v));
        return buf;
      }
      break;
    default:
      break;
  }
  return Hex(data, "", true);
}

struct ValueEntry {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// Reads all values into memory, so callers may change the key while walking the result. The
// buffers are sized by the longest name and the largest data that the key reports. If the key
// cannot be queried the list is empty, which looks the same as a key without values.
std::vector<ValueEntry> Values(HKEY h) {
  std::vector<ValueEntry> out;
  DWORD maxName = 0, maxData = 0;
  if (RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName, &maxData,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return out;
  // There is no count to run to: the first call that does not succeed ends the list, which is
  // normally the one past the last value.
  for (DWORD i = 0;; ++i) {
    std::u16string name(maxName + 1, u'\0');
    std::vector<BYTE> data(maxData);
    // Both sizes are in-out: they carry the capacity in and the used length out, so they are set
    // again for each value. The reported longest name leaves out the terminator, hence the extra
    // unit.
    DWORD n = maxName + 1, cb = maxData, type = 0;
    LONG rc = RegEnumValueW(h, i, name.data(), &n, nullptr, &type, data.data(), &cb);
    if (rc != ERROR_SUCCESS) break;
    name.resize(n);
    data.resize(cb);
    out.push_back(ValueEntry{name, type, data});
  }
  return out;
}

// Collects the names before returning, so the recursive callers open subkeys after the enumeration
// has finished. Only the names are kept, and a subkey may be gone by the time it is opened.
std::vector<std::u16string> SubkeyNames(HKEY h) {
  std::vector<std::u16string> out;
  for (DWORD i = 0;; ++i) {
    WCHAR name[VX_MAX_KEY_NAME + 1];
    // Capacity on the way in, length without the terminator on the way out, so it is set anew in
    // each round.
    DWORD n = VX_MAX_KEY_NAME + 1;
    if (RegEnumKeyExW(h, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, n);
  }
  return out;
}

// The options that every reg command shares.
struct RegOptions {
  std::vector<std::string> positional;
  // Three states matter: unset means the key as a whole, an empty text means the default value,
  // and other text names a value.
  std::optional<std::string> value;  // /v NAME, or "" for /ve
  bool all = false;                  // /va
  bool recurse = false;              // /s
  std::optional<std::string> type, data;
  // Either zero or one of the two KEY_WOW64 flags. It is OR-ed into the access mask on opening and
  // given to RegDeleteKeyExW, so that both act on the same view.
  REGSAM view = 0;
};

// Sorts the words from index from onwards into options and positionals, accepting options before,
// between and after the positionals. When an option is repeated the last one counts. It knows
// nothing of the single commands: each handler checks the number of positionals and the
// combinations it cares about. "/x" is refused as unknown, while "/tmp/a.reg" has a second slash
// and becomes a positional. False means a message has been written.
bool ParseRegOptions(Context& c, std::size_t from, RegOptions& o) {
  auto& a = c.args;
  for (std::size_t i = from; i < a.size(); ++i) {
    // Takes the following word whatever it looks like, so "/d /s" stores "/s" as the data.
    // Advancing i keeps the loop from reading that word again as an option.
    auto next = [&](std::optional<std::string>& into) {
      if (i + 1 >= a.size()) {
        c.err << "ERROR: " << a[i] << " needs an argument\n";
        return false;
      }
      into = a[++i];
      return true;
    };
    if (IEquals(a[i], "/v")) {
      if (!next(o.value)) return false;
    } else if (IEquals(a[i], "/ve")) {
      o.value = "";
    } else if (IEquals(a[i], "/va")) {
      o.all = true;
    } else if (IEquals(a[i], "/s")) {
      o.recurse = true;
    } else if (IEquals(a[i], "/t")) {
      if (!next(o.type)) return false;
    } else if (IEquals(a[i], "/d")) {
      if (!next(o.data)) return false;
    } else if (IEquals(a[i], "/f")) {
      // Never asks: nothing to force.
    } else if (IEquals(a[i], "/reg:32")) {
      o.view = KEY_WOW64_32KEY;
    } else if (IEquals(a[i], "/reg:64")) {
      o.view = KEY_WOW64_64KEY;
    } else if (a[i].size() > 1 && a[i][0] == '/' && a[i].find('/', 1) == std::string::npos) {
      // Host paths begin with a slash too; an option is one word.
      c.err << "ERROR: unknown option " << a[i] << "\n";
      return false;
    } else {
      o.positional.push_back(a[i]);
    }
  }
  return true;
}

// Parses and opens a key that must exist. After true the caller owns h and has to close it; after
// false the message is written and there is nothing to close.
bool OpenPath(Context& c, const std::string& text, REGSAM access, KeyPath& path, HKEY& h) {
  if (!ParseKey(text, path)) {
    c.err << "ERROR: invalid key name " << text << " (it begins with HKLM, HKCU, HKCR, HKU or HKCC)\n";
    return false;
  }
  LONG rc = RegOpenKeyExW(path.root, path.sub.c_str(), 0, access, &h);
  if (rc != ERROR_SUCCESS) {
    c.err << "ERROR: " << path.display << ": " << ErrorText(rc) << "\n";
    return false;
  }
  return true;
}

void PrintValue(Context& c, const ValueEntry& v) {
  c.out << "    " << (v.name.empty() ? "(Default)" : U8(v.name)) << "    " << TypeName(v.type) << "    "
        << FormatData(v.type, v.data) << "\n";
}

// Writes one block per key: its path, its values, a blank line. Without recurse the direct subkeys
// follow as bare paths; with it each one gets its own block through another call, so nesting depth
// is call depth.
void PrintKey(Context& c, HKEY h, const std::string& display, bool recurse) {
  c.out << display << "\n";
  for (const ValueEntry& v : Values(h)) PrintValue(c, v);
  c.out << "\n";
  for (const std::u16string& name : SubkeyNames(h)) {
    std::string child = display + "\\" + U8(name);
    if (!recurse) {
      c.out << child << "\n";
      continue;
    }
    HKEY sub = nullptr;
    // A subkey that cannot be opened is left out and the listing goes on with the next one.
    if (RegOpenKeyExW(h, name.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    PrintKey(c, sub, child, true);
    RegCloseKey(sub);
  }
}

int RegQuery(Context& c) {
  RegOptions o;
  if (!ParseRegOptions(c, 0, o)) return 1;
  if (o.positional.size() != 1) {
    c.err << "usage: reg query KEY [/v NAME | /ve] [/s] [/reg:32 | /reg:64]\n";
    return 1;
  }
  KeyPath path;
  HKEY h = nullptr;
  if (!OpenPath(c, o.positional[0], KEY_READ | o.view, path, h)) return 1;
  int rc = 0;
  // With /v or /ve only that value is shown and a missing one is an error. Otherwise the key is
  // printed, and /s decides how deep.
  if (o.value) {
    std::u16string name = U16(*o.value);
    DWORD type = 0, cb = 0;
    // The first call passes no buffer and only asks for the size; the second reads the data. Both
    // results go through r, so one error path below serves them.
    LONG r = RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &cb);
    std::vector<BYTE> data(cb);
    if (r == ERROR_SUCCESS) r = RegQueryValueExW(h, name.c_str(), nullptr, &type, data.data(), &cb);
    if (r == ERROR_SUCCESS) {
      // The second call reports the size it really wrote, which may be less than the first one
      // announced.
      data.resize(cb);
      c.out << "\n" << path.display << "\n";
      PrintValue(c, ValueEntry{name, type, data});
      c.out << "\n";
    } else {
      c.err << "ERROR: " << path.display << " " << *o.value << ": " << ErrorText(r) << "\n";
      rc = 1;
    }
  } else {
    c.out << "\n";
    PrintKey(c, h, path.display, o.recurse);
  }
  RegCloseKey(h);
  return rc;
}

// Turns the text of /d into the bytes stored for the type. Strings become UTF-16 with a
// terminator, numbers are read as text, and whatever has no case of its own is taken as hex
// digits. On bad input it writes the message and returns nullopt, which differs from an empty
// vector: empty text is valid hex data of length zero.
std::optional<std::vector<BYTE>> ParseData(Context& c, DWORD type, const std::string& text) {
  std::vector<BYTE> out;
  auto putUnits = [&](const std::u16string& u) {
    const BYTE* p = reinterpret_cast<const BYTE*>(u.data());
    out.insert(out.end(), p, p + u.size() * 2);
  };
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      // The terminator is part of the stored data, so empty text gives 2 bytes, not 0.
      putUnits(U16(text) + u'\0');
      return out;
    case REG_MULTI_SZ: {
      // Splits at a backslash followed by a zero, two characters as typed. For a\0b the first
      // separator is at 1, giving "a"; start moves to 3, no further separator is found, and "b" is
      // the last part. With the terminator of each part and the closing one below, that is a, NUL,
      // b, NUL, NUL: 10 bytes.
      std::size_t start = 0;
      while (start <= text.size() && !text.empty()) {
        std::size_t sep = text.find("\\0", start);
        std::string part = text.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        putUnits(U16(part) + u'\0');
        if (sep == std::string::npos) break;
        start = sep + 2;
      }
      // The list ends with one more terminator. Empty text skips the loop, so this single unit is
      // all that is stored.
      putUnits(std::u16string(1, u'\0'));
      return out;
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
    case REG_QWORD: {
      errno = 0;
      char* end = nullptr;
      // Base 0 picks the notation from the prefix: "0x10" is 16, "16" is 16, and a leading zero
      // means octal, so "010" is 8.
      unsigned long long v = std::strtoull(text.c_str(), &end, 0);
      bool dword = type != REG_QWORD;
      // strtoull would accept "-1" and wrap it to a huge number, hence the test for the sign. *end
      // catches trailing characters such as in "12z", errno catches values beyond 64 bits, and the
      // last test those beyond 32. errno was cleared above because strtoull sets it only on
      // failure.
      if (text.empty() || text[0] == '-' || *end || errno || (dword && v > 0xFFFFFFFFull)) {
        c.err << "ERROR: " << text << " is not a number for " << TypeName(type) << "\n";
        return std::nullopt;
      }
      int bytes = dword ? 4 : 8;
      // Writes the lowest byte first, so 0x1234 as a REG_DWORD is 34 12 00 00. The big-endian type
      // is the same bytes reversed: 00 00 12 34.
      for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
      if (type == REG_DWORD_BIG_ENDIAN) std::reverse(out.begin(), out.end());
      return out;
    }
    default: {
      auto digit = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
      };
      if (text.size() % 2) {
        c.err << "ERROR: binary data needs an even number of hex digits\n";
        return std::nullopt;
      }
      for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) {
          c.err << "ERROR: " << text << " is not hex data\n";
          return std::nullopt;
        }
        // Two digits make one byte, the first being the high half: "fF" gives 15 << 4 | 15, which
        // is 255.
        out.push_back(static_cast<BYTE>(hi << 4 | lo));
      }
      return out;
    }
  }
}

// Creates the key, or opens it if it exists, and sets at most one value. /t or /d without /v or
// /ve is refused, since there would be no value to apply them to. With no /d the value gets what
// ParseData makes of empty text, which for the number types is an error.
int RegAdd(Context& c) {
  RegOptions o;
  if (!ParseRegOptions(c, 0, o)) return 1;
  if (o.positional.size() != 1 || ((o.type || o.data) && !o.value)) {
    c.err << "usage: reg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f] [/reg:32 | /reg:64]\n";
    return 1;
  }
  KeyPath path;
  if (!ParseKey(o.positional[0], path)) {
    c.err << "ERROR: invalid key name " << o.positional[0] << "\n";
    return 1;
  }
  DWORD type = REG_SZ;
  if (o.type) {
    auto it = std::find_if(std::begin(kTypes), std::end(kTypes), [&](const RegType& t) { return IEquals(t.name, *o.type); });
    if (it == std::end(kTypes)) {
      c.err << "ERROR: unknown type " << *o.type << "\n";
      return 1;
    }
    type = it->type;
  }
  std::vector<BYTE> data;
  // The data is parsed before the key is created, so a mistake in /d leaves the registry
  // unchanged.
  if (o.value) {
    auto parsed = ParseData(c, type, o.data.value_or(""));
    if (!parsed) return 1;
    data = std::move(*parsed);
  }
  HKEY h = nullptr;
  LONG rc = RegCreateKeyExW(path.root, path.sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | o.view, nullptr, &h, nullptr);
  if (rc == ERROR_SUCCESS && o.value) {
    std::u16string name = U16(*o.value);
    rc = RegSetValueExW(h, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
  }
  // The create call can succeed and setting the value still fail, so closing depends on the handle
  // and not on rc. The key then remains, without the value.
  if (h) RegCloseKey(h);
  if (rc != ERROR_SUCCESS) {
    c.err << "ERROR: " << path.display << ": " << ErrorText(rc) << "\n";
    return 1;
  }
  c.out << "The operation completed successfully.\n";
  return 0;
}

// Removes one value (/v, /ve), all values but no subkeys (/va), or without any of these the key
// with everything below it. It never asks for confirmation. The key must exist, unlike in an
// import, where removing an absent key counts as done.
int RegDelete(Context& c) {
  RegOptions o;
  if (!ParseRegOptions(c, 0, o)) return 1;
  if (o.positional.size() != 1 || (o.value && o.all)) {
    c.err << "usage: reg delete KEY [/v NAME | /ve | /va] [/f] [/reg:32 | /reg:64]\n";
    return 1;
  }
  KeyPath path;
  HKEY h = nullptr;
  if (!OpenPath(c, o.positional[0], KEY_ALL_ACCESS | o.view, path, h)) return 1;
  LONG rc = ERROR_SUCCESS;
  if (o.value) {
    rc = RegDeleteValueW(h, U16(*o.value).c_str());
  } else if (o.all) {
    // Values returns a copy, so deleting does not shift the entries being walked. After the first
    // failure the rest are left alone, and rc keeps that error for the message.
    for (const ValueEntry& v : Values(h))
      if (rc == ERROR_SUCCESS) rc = RegDeleteValueW(h, v.name.c_str());
  } else {
    // With a null subkey this empties the key but leaves the key itself, which the next call
    // removes by its path. The view has to be passed again there, because that call starts from
    // the root and not from h.
    rc = RegDeleteTreeW(h, nullptr);
    if (rc == ERROR_SUCCESS) rc = RegDeleteKeyExW(path.root, path.sub.c_str(), o.view, 0);
  }
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS) {
    c.err << "ERROR: " << path.display << ": " << ErrorText(rc) << "\n";
    return 1;
  }
  c.out << "The operation completed successfully.\n";
  return 0;
}

// Puts a backslash before each backslash and quote, so C:\a becomes "C:\\a". Going byte by byte is
// fine for UTF-8: bytes of multi-byte characters are all 0x80 or above and cannot be mistaken for
// either.
std::string Quoted(std::u16string_view s) {
  std::string out = "\"";
  for (char ch : U8(s)) {
    if (ch == '\\' || ch == '"') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// A text that reads back as the same bytes from a "quoted" line: one terminator, at the end, and
// no line breaks.
bool IsPlainString(const std::vector<BYTE>& data) {
  std::u16string u = Units(data);
  return data.size() % 2 == 0 && !u.empty() && u.back() == 0 && u.find(u'\0') == u.size() - 1 &&
         u.find_first_of(u"\r\n") == std::u16string::npos;
}

// Writes a key and then its subkeys, parents first, in the text form that RegImport applies.
// Readable notations are used only where they keep the exact bytes; other data goes out as hex
// with its type number.
void ExportKey(std::ostream& f, HKEY h, const std::string& display) {
  f << "[" << display << "]\n";
  for (const ValueEntry& v : Values(h)) {
    // The default value has an empty name and is written as a bare @. A quoted name is never empty
    // here, so the two cannot be confused.
    f << (v.name.empty() ? std::string("@") : Quoted(v.name)) << "=";
    if (v.type == REG_SZ && IsPlainString(v.data)) {
      std::u16string u = Units(v.data);
      // Drops the terminator; IsPlainString has made sure that there is exactly one and that it is
      // last.
      u.pop_back();
      f << Quoted(u);
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
      char buf[16];
      // Always 8 digits, so the bytes 34 12 00 00 are written as dword:00001234.
      std::snprintf(buf, sizeof(buf), "dword:%08x",
                    DWORD(v.data[0]) | DWORD(v.data[1]) << 8 | DWORD(v.data[2]) << 16 | DWORD(v.data[3]) << 24);
      f << buf;
    } else if (v.type == REG_BINARY) {
      f << "hex:" << Hex(v.data, ",", false);
    } else {
      char buf[16];
      // Also takes the strings and numbers that were turned down above: a REG_SZ without
      // terminator becomes hex(1): and a REG_DWORD of the wrong size hex(4):, so neither type nor
      // bytes are lost.
      std::snprintf(buf, sizeof(buf), "hex(%x):", v.type);
      f << buf << Hex(v.data, ",", false);
    }
    f << "\n";
  }
  f << "\n";
  for (const std::u16string& name : SubkeyNames(h)) {
    HKEY sub = nullptr;
    if (RegOpenKeyExW(h, name.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    ExportKey(f, sub, display + "\\" + U8(name));
    RegCloseKey(sub);
  }
}

int RegExport(Context& c) {
  RegOptions o;
  if (!ParseRegOptions(c, 0, o)) return 1;
  if (o.positional.size() != 2) {
    c.err << "usage: reg export KEY FILE [/reg:32 | /reg:64]\n";
    return 1;
  }
  KeyPath path;
  HKEY h = nullptr;
  if (!OpenPath(c, o.positional[0], KEY_READ | o.view, path, h)) return 1;
  // Opened after the key, so a mistyped key name does not truncate an existing file.
  std::ofstream f(o.positional[1], std::ios::binary | std::ios::trunc);
  if (f) {
    f << "Windows Registry Editor Version 5.00\n\n";
    ExportKey(f, h, path.display);
  }
  RegCloseKey(h);
  // One test covers a file that could not be opened, a failed write and a failed flush, because
  // the stream keeps its error state.
  if (!f.flush()) {
    c.err << "ERROR: cannot write " << o.positional[1] << "\n";
    return 1;
  }
  c.out << "The operation completed successfully.\n";
  return 0;
}

// Deletes the tree of a key in a view; a key that is not there is no failure.
LONG DeleteTreeInView(const KeyPath& path, REGSAM view) {
  HKEY h = nullptr;
  LONG rc = RegOpenKeyExW(path.root, path.sub.c_str(), 0, KEY_ALL_ACCESS | view, &h);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegDeleteTreeW(h, nullptr);
  RegCloseKey(h);
  // RegDeleteTreeW has only emptied the key; the key goes in a second step, and only if the first
  // one worked.
  return rc == ERROR_SUCCESS ? RegDeleteKeyExW(path.root, path.sub.c_str(), view, 0) : rc;
}

// Reads the whole file, parses all of it, and only then changes the registry, so a syntax error
// changes nothing. Applying is not undone: when a key fails, the ones before it in the file stay
// applied. Entries are handled in file order, so a removal followed by the same key starts that
// key afresh.
int RegImport(Context& c) {
  RegOptions o;
  if (!ParseRegOptions(c, 0, o)) return 1;
  if (o.positional.size() != 1) {
    c.err << "usage: reg import FILE [/reg:32 | /reg:64]\n";
    return 1;
  }
  const std::string& file = o.positional[0];
  constexpr std::uintmax_t kMaxFile = 64u << 20;
  std::error_code ec;
  // The size is needed to allocate the text in one go, and the limit is tested before that
  // allocation. If it cannot be found, ec stays set and the read test below reports the file.
  std::uintmax_t size = fs::file_size(file, ec);
  if (!ec && size > kMaxFile) {
    c.err << "ERROR: " << file << " is larger than 64 MB\n";
    return 1;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text(ec ? 0 : static_cast<std::size_t>(size), '\0');
  // read fails when fewer bytes arrive than asked for, for instance if the file shrank in the
  // meantime. An empty file asks for 0 bytes, passes, and is left to ParseRegFile to judge.
  if (ec || !in || !in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    c.err << "ERROR: cannot read " << file << "\n";
    return 1;
  }
  std::vector<RegFileKey> keys;
  RegFileError error;
  if (!ParseRegFile(text, keys, error)) {
    // The line number is put in only when it is not zero.
    c.err << "ERROR: " << file << (error.line ? ":" + std::to_string(error.line) : std::string()) << ": "
          << error.message << "\n";
    return 1;
  }
  for (const RegFileKey& k : keys) {
    KeyPath path;
    // Points at the line of the key, also when one of its values caused the error.
    auto fail = [&](LONG rc) {
      c.err << "ERROR: " << file << ":" << k.line << ": " << k.path << ": " << ErrorText(rc) << "\n";
      return 1;
    };
    if (!ParseKey(k.path, path)) return fail(ERROR_BAD_PATHNAME);
    if (k.remove) {
      if (LONG rc = DeleteTreeInView(path, o.view); rc != ERROR_SUCCESS) return fail(rc);
      continue;
    }
    HKEY h = nullptr;
    LONG rc = RegCreateKeyExW(path.root, path.sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | o.view, nullptr, &h,
                              nullptr);
    // The create result is part of the loop condition, so no value is touched without an open key,
    // and the first failing value ends the loop.
    for (std::size_t i = 0; rc == ERROR_SUCCESS && i < k.values.size(); ++i) {
      const RegFileValue& v = k.values[i];
      if (v.remove) {
        rc = RegDeleteValueW(h, v.name.c_str());
        // Removing a value that is not there counts as done, the same rule DeleteTreeInView
        // follows for keys.
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
      } else {
        rc = RegSetValueExW(h, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
      }
    }
    if (h) RegCloseKey(h);
    if (rc != ERROR_SUCCESS) return fail(rc);
  }
  c.out << "The operation completed successfully.\n";
  return 0;
}

// Reg searches this table by name and Help prints its usage and summary texts, in this order. Run
// has already checked for a machine on behalf of reg as a whole before a subcommand is looked up.
const Command kRegCommands[] = {
    {"query", "reg query KEY [/v NAME | /ve] [/s]", "show a key's values and subkeys", RegQuery, true},
    {"add", "reg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA]", "create a key, set a value", RegAdd, true},
    {"delete", "reg delete KEY [/v NAME | /ve | /va]", "delete a key's tree or its values", RegDelete, true},
    {"export", "reg export KEY FILE", "write a key's tree as .reg text", RegExport, true},
    {"import", "reg import FILE", "apply .reg text (as export writes it)", RegImport, true},
};

// ---- Files ---------------------------------------------------------------------------------------

int List(Context& c) {
  if (c.args.size() != 1) {
    c.err << "usage: ls WINDOWSPATH\n";
    return 1;
  }
  auto host = plat::HostPath(U16(c.args[0]));
  std::error_code ec;
  // host is empty when the path does not map to the host, so it has to be tested before it is
  // dereferenced.
  if (!host || !fs::exists(*host, ec)) {
    c.err << "ERROR: " << c.args[0] << ": no such file or folder\n";
    return 1;
  }
  std::vector<fs::directory_entry> entries;
  if (fs::is_directory(*host, ec)) {
    for (const auto& e : fs::directory_iterator(*host, ec)) entries.push_back(e);
  } else {
    // A path to a file goes through the same sorting and printing as a folder with one entry.
    entries.emplace_back(*host);
  }
  // Orders by name regardless of ASCII case, so "b.txt" comes between "A.txt" and "C.txt" as it
  // would not in plain byte order. Folding to upper case puts "_" after the letters.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    auto upper = [](std::string t) {
      for (char& ch : t)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      return t;
    };
    return upper(a.path().filename().string()) < upper(b.path().filename().string());
  });
  for (const auto& e : entries) {
    char size[32];
    if (e.is_directory(ec)) std::snprintf(size, sizeof(size), "%14s", "<DIR>");
    else std::snprintf(size, sizeof(size), "%14llu", static_cast<unsigned long long>(e.file_size(ec)));
    c.out << size << "  " << e.path().filename().string() << "\n";
  }
  return 0;
}

// ---- Printers ------------------------------------------------------------------------------------

// Records of one Enum call (the size, then the records); empty with a message on failure.
template <class Call>
std::vector<BYTE> EnumRecords(Context& c, const char* what, Call call, DWORD* count) {
  DWORD need = 0;
  *count = 0;
  // Success without a buffer means there is nothing to list. Otherwise the call is expected to
  // fail with ERROR_INSUFFICIENT_BUFFER and to leave the needed size in need; any other error is
  // reported.
  if (call(nullptr, 0, &need, count)) return {};
  std::vector<BYTE> buf(need);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || !call(buf.data(), need, &need, count)) {
    c.err << "ERROR: cannot list the " << what << " (error " << GetLastError() << ")\n";
    *count = 0;
    return {};
  }
  // The records lie at the front as an array and their string pointers point into this same
  // buffer, so the caller must keep the vector for as long as it uses a record or its texts.
  return buf;
}

// Optional fields of the spooler records may be null; those print as nothing.
std::string Text(LPCWSTR s) { return s ? U8(s) : std::string(); }

// Where a Standard TCP/IP port prints, from its channel ("GetConfigInfo"); empty for other ports.
std::string PortTarget(LPWSTR port) {
  std::u16string name = std::u16string(u",XcvPort ") + port;
  HANDLE xcv = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ENUMERATE};
  // Ports that offer no such channel fail here or in the query below. That is an expected case and
  // not an error, so nothing is printed for them.
  if (!OpenPrinterW(name.data(), &xcv, &defaults)) return {};
  CONFIG_INFO_DATA_1 info{};
  info.dwVersion = 1;
  PORT_DATA_1 record{};
  DWORD need = 0, status = 0;
  BOOL ok = XcvDataW(xcv, u"GetConfigInfo", reinterpret_cast<PBYTE>(&info), sizeof info,
                     reinterpret_cast<PBYTE>(&record), sizeof record, &need, &status);
  ClosePrinter(xcv);
  // There are two results: the return value tells whether the request got through, and status is
  // the answer of the port monitor. The record is meaningful only if both are good.
  if (!ok || status != ERROR_SUCCESS) return {};
  // Forces a terminator, so that Text cannot run past the array if the name fills it.
  record.sztHostAddress[MAX_NETWORKNAME_LEN - 1] = 0;
  return std::string(record.dwProtocol == PROTOCOL_LPR_TYPE ? ", lpr " : ", raw ") + Text(record.sztHostAddress) +
         ":" + std::to_string(record.dwPortNumber);
}

// Prints four lists in turn: printers with their jobs, drivers, monitors, ports. n is shared by
// all of them; EnumRecords sets it to 0 on failure, so a list that fails writes its message,
// prints no entries, and the next one still runs.
int Printers(Context& c) {
  if (!c.args.empty()) {
    c.err << "usage: printers\n";
    return 1;
  }
  DWORD n = 0;
  int rc = 0;
  c.out << "Printers:\n";
  auto printers = EnumRecords(c, "printers", [](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD count) {
    return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, b, cb, need, count);
  }, &n);
  for (DWORD i = 0; i < n; ++i) {
    const auto& p = reinterpret_cast<PRINTER_INFO_2W*>(printers.data())[i];
    char status[16];
    std::snprintf(status, sizeof status, "0x%08x", p.Status);
    c.out << "  " << Text(p.pPrinterName) << ((p.Attributes & PRINTER_ATTRIBUTE_DEFAULT) ? " (default)" : "")
          << "\n    driver " << Text(p.pDriverName) << ", port " << Text(p.pPortName) << ", processor "
          << Text(p.pPrintProcessor) << ", status " << status << ", " << p.cJobs << " job(s)\n";
    HANDLE h = nullptr;
    // A printer that cannot be opened has its own lines printed already; only its jobs are left
    // out.
    if (!OpenPrinterW(p.pPrinterName, &h, nullptr)) continue;
    DWORD jobs = 0;
    auto records = EnumRecords(c, "jobs", [h](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD count) {
      // The count 0xFFFFFFFF asks for all jobs from position 0.
      return EnumJobsW(h, 0, 0xFFFFFFFFu, 1, b, cb, need, count);
    }, &jobs);
    for (DWORD j = 0; j < jobs; ++j) {
      const auto& job = reinterpret_cast<JOB_INFO_1W*>(records.data())[j];
      // Reuses the printer's buffer, whose text has been written out by now. "0x", 8 digits and
      // the terminator take 11 of its 16 bytes.
      std::snprintf(status, sizeof status, "0x%08x", job.Status);
      c.out << "    job " << job.JobId << " \"" << Text(job.pDocument) << "\" by " << Text(job.pUserName)
            << ", status " << status << (job.pStatus ? " " + Text(job.pStatus) : std::string()) << ", "
            << job.TotalPages << " page(s)\n";
    }
    ClosePrinter(h);
  }
  c.out << "Drivers:\n";
  auto drivers = EnumRecords(c, "drivers", [](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD count) {
    return EnumPrinterDriversW(nullptr, nullptr, 3, b, cb, need, count);
  }, &n);
  for (DWORD i = 0; i < n; ++i) {
    const auto& d = reinterpret_cast<DRIVER_INFO_3W*>(drivers.data())[i];
    c.out << "  " << Text(d.pName) << " (" << Text(d.pEnvironment) << ", version " << d.cVersion << ")\n    "
          << Text(d.pDriverPath) << "\n    " << Text(d.pConfigFile)
          << (d.pMonitorName ? "\n    language monitor " + Text(d.pMonitorName) : std::string()) << "\n";
  }
  c.out << "Monitors:\n";
  auto monitors = EnumRecords(c, "monitors", [](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD count) {
    return EnumMonitorsW(nullptr, 2, b, cb, need, count);
  }, &n);
  for (DWORD i = 0; i < n; ++i) {
    const auto& m = reinterpret_cast<MONITOR_INFO_2W*>(monitors.data())[i];
    c.out << "  " << Text(m.pName) << " (" << Text(m.pDLLName) << ")\n";
  }
  c.out << "Ports:\n";
  auto ports = EnumRecords(c, "ports", [](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD count) {
    return EnumPortsW(nullptr, 2, b, cb, need, count);
  }, &n);
  for (DWORD i = 0; i < n; ++i) {
    const auto& p = reinterpret_cast<PORT_INFO_2W*>(ports.data())[i];
    c.out << "  " << Text(p.pPortName) << " (" << Text(p.pMonitorName) << ": " << Text(p.pDescription) << ")"
          << ((p.fPortType & PORT_TYPE_READ) ? ", reads back" : "") << PortTarget(p.pPortName) << "\n";
  }
  return rc;
}

// ---- Processes -----------------------------------------------------------------------------------

int Processes(Context& c) {
  if (!c.args.empty()) {
    c.err << "usage: ps\n";
    return 1;
  }
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) {
    c.err << "ERROR: cannot list the processes (error " << GetLastError() << ")\n";
    return 1;
  }
  c.out << "    PID   PPID  PROGRAM\n";
  PROCESSENTRY32W e{};
  // The structure has to state its own size before the first call, otherwise Process32FirstW
  // fails.
  e.dwSize = sizeof(e);
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    char line[32];
    // Two numbers of up to 10 digits, two spaces and the terminator need at most 23 bytes.
    std::snprintf(line, sizeof(line), "%7u%7u  ", e.th32ProcessID, e.th32ParentProcessID);
    c.out << line << U8(e.szExeFile) << "\n";
    e.dwSize = sizeof(e);
  }
  CloseHandle(snap);
  return 0;
}

// One argument of a Windows command line, quoted so that the program's argument splitting gives it
// back unchanged.
std::u16string QuoteArgument(std::u16string_view arg) {
  // Text without blanks, tabs or quotes needs no quoting, even with backslashes in it, as in
  // C:\dir. An empty argument is quoted, because it would otherwise vanish from the command line.
  if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string_view::npos) return std::u16string(arg);
  std::u16string out = u"\"";
  // Backslashes are held back until the next character is known, since they are special only in
  // front of a quote.
  std::size_t backslashes = 0;
  for (char16_t ch : arg) {
    if (ch == u'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, each backslash is doubled and one more escapes the quote itself: one
    // backslash and a quote become 1 * 2 + 1 = 3 backslashes and the quote. Before any other
    // character they are written as they came.
    out.append(ch == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out.push_back(ch);
  }
  out.append(backslashes * 2, u'\\');
  return out + u"\"";
}

// Starts the program, waits without a time limit and returns its exit code as the command's own. A
// result of 1 can therefore come from the program or from a failure to start it.
int RunProgram(Context& c) {
  if (c.args.empty()) {
    c.err << "usage: run WINDOWSPATH [ARGS]\n";
    return 1;
  }
  std::u16string program = U16(c.args[0]);
  // The program's own name ends at the closing quote and keeps its backslashes as they are.
  std::u16string commandLine = u"\"" + program + u"\"";
  for (std::size_t i = 1; i < c.args.size(); ++i) commandLine += u" " + QuoteArgument(U16(c.args[i]));
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // The path is given separately as well, so the program is not guessed from the command line.
  // That line must be writable memory, because CreateProcessW may modify it.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    c.err << "ERROR: cannot start " << c.args[0] << " (error " << GetLastError() << ")\n";
    return 1;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  // Stays 1, a failure, if the exit code cannot be fetched.
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

// ---- The tool ------------------------------------------------------------------------------------

int Help(Context& c);

// Matches the subcommand without regard to case, whereas Run wants the exact spelling of the
// command itself. The subcommand gets a Context of its own, without its name in the arguments, so
// its options start at index 0.
int Reg(Context& c) {
  if (c.args.empty()) {
    c.err << "usage: reg query|add|delete|export|import ...\n";
    return 1;
  }
  for (const Command& cmd : kRegCommands) {
    if (IEquals(c.args[0], cmd.name)) {
      Context sub{std::vector<std::string>(c.args.begin() + 1, c.args.end()), c.out, c.err};
      return cmd.run(sub);
    }
  }
  c.err << "ERROR: unknown reg command " << c.args[0] << "\n";
  return 1;
}

int Create(Context& c) {
  if (c.args.size() != 1) {
    c.err << "usage: create DIR\n";
    return 1;
  }
  fs::path root = c.args[0];
  std::error_code ec;
  // A folder that is missing or empty is accepted. If the check for emptiness itself fails,
  // is_empty returns false, and the folder is refused like a full one.
  if (fs::exists(root, ec) && !fs::is_empty(root, ec)) {
    c.err << "ERROR: " << root.string() << " is not empty\n";
    return 1;
  }
  if (!plat::CreateMachine(root)) {
    c.err << "ERROR: cannot lay out a machine at " << root.string() << "\n";
    return 1;
  }
  // Has to come before the registry call below, which would otherwise work on whatever machine was
  // selected until now.
  plat::UseMachine(root);
  // The registry's store is made on first use; make it now so the machine is whole.
  HKEY h = nullptr;
  LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &h);
  if (rc != ERROR_SUCCESS) {
    c.err << "ERROR: the registry of " << root.string() << ": " << ErrorText(rc) << "\n";
    return 1;
  }
  RegCloseKey(h);
  c.out << "Created a machine at " << fs::absolute(root).string() << "\n";
  return 0;
}

// Searched by Run and printed by Help in this order. Only create and help can do without an
// existing machine.
const Command kCommands[] = {
    {"create", "create DIR", "lay out a fresh machine in DIR", Create, false},
    {"reg", "reg query|add|delete|export|import ...", "the machine's registry (see below)", Reg, true},
    {"ls", "ls WINDOWSPATH", "list a folder (or a file) of the machine", List, true},
    {"ps", "ps", "list the machine's running processes", Processes, true},
    {"printers", "printers", "list the printers with their jobs, drivers, monitors and ports", Printers, true},
    {"run", "run WINDOWSPATH [ARGS]", "start a program of the machine and wait for its exit code", RunProgram, true},
    {"help", "help", "show this text", Help, false},
};

int Help(Context& c) {
  c.out << "usage: vxmachine [--machine DIR] COMMAND [ARGS]\n\n"
           "The machine is DIR, else $VX_MACHINE_ROOT, else the user's state folder.\n\nCommands:\n";
  auto line = [&](const Command& cmd) {
    // Pads the usage to 52 columns so that the summaries line up: "ps" gets 50 blanks. A usage of
    // 52 or more characters gets one blank.
    std::string u = cmd.usage;
    c.out << "  " << u << std::string(u.size() < 52 ? 52 - u.size() : 1, ' ') << cmd.summary << "\n";
  };
  for (const Command& cmd : kCommands) line(cmd);
  c.out << "\nRegistry commands (KEY begins with HKLM, HKCU, HKCR, HKU or HKCC; /reg:32 or /reg:64 picks a view):\n";
  for (const Command& cmd : kRegCommands) line(cmd);
  c.out << "\nTypes: REG_SZ (the default), REG_EXPAND_SZ, REG_MULTI_SZ (strings separated by \\0), REG_DWORD,\n"
           "REG_DWORD_BIG_ENDIAN, REG_QWORD (decimal or 0x hex), REG_BINARY, REG_NONE (hex digits).\n";
  return 0;
}

}  // namespace

// Returns 2 when the command line cannot be understood at this level, 1 when there is no machine,
// and otherwise what the handler returns. Options of the tool must stand before the command; from
// the command on, all words belong to the handler, so arguments of a started program are not
// mistaken for them.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::size_t i = 0;
  std::optional<std::string> machine;
  while (i < args.size() && args[i].rfind("--", 0) == 0) {
    // A --machine with nothing after it fails this test and ends up as an unknown option. If given
    // more than once, the last one counts.
    if (args[i] == "--machine" && i + 1 < args.size()) {
      machine = args[i + 1];
      i += 2;
    } else if (args[i].rfind("--machine=", 0) == 0) {
      // Skips the 10 characters of "--machine=".
      machine = args[i].substr(10);
      ++i;
    } else if (args[i] == "--help") {
      break;
    } else {
      err << "ERROR: unknown option " << args[i] << "\n";
      return 2;
    }
  }
  Context help{{}, out, err};
  // An empty command line shows the help text but still counts as misuse, unlike --help, which
  // returns 0.
  if (i == args.size()) {
    Help(help);
    return 2;
  }
  if (args[i] == "--help") return Help(help);
  const Command* cmd = nullptr;
  for (const Command& c : kCommands)
    if (args[i] == c.name) cmd = &c;
  if (!cmd) {
    err << "ERROR: unknown command " << args[i] << " (see vxmachine help)\n";
    return 2;
  }
  if (machine) {
    std::error_code ec;
    // equivalent returns false on an error too, so a folder that does not exist is still selected
    // and then named in the message below. A folder that already is the current machine is not
    // selected again.
    if (!fs::equivalent(*machine, plat::MachineRoot(), ec)) plat::UseMachine(*machine);
  }
  if (cmd->needsMachine) {
    std::error_code ec;
    // Read after the selection above, so it reflects --machine.
    fs::path root = plat::MachineRoot();
    if (!fs::exists(root / "machine.cfg", ec)) {
      err << "ERROR: there is no machine at " << root.string() << " (make one with: vxmachine create DIR)\n";
      return 1;
    }
  }
  // i is the index of the command and less than args.size(), so the range after it is valid, and
  // empty if nothing follows.
  Context c{std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end()), out, err};
  return cmd->run(c);
}

}  // namespace vxmachine

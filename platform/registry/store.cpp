#include "platform/registry/store.h"

#include <locale.h>
#include <unistd.h>
#include <wctype.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "plat/machine.h"
#include "plat/text.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace fs = std::filesystem;

namespace plat::reg {
namespace {

// Kept until the process ends: the registry is used from exit handlers too.
locale_t UnicodeLocale() {
  static locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!l) l = ::newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

std::string SidOfToken(HANDLE token) {
  DWORD need = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &need);
  if (!need) return {};
  std::vector<BYTE> buf(need);
  if (!GetTokenInformation(token, TokenUser, buf.data(), need, &need)) return {};
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text)) return {};
  std::string sid = ToUtf8(text);
  LocalFree(text);
  return sid;
}

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  upper TEXT NOT NULL,
  class TEXT NOT NULL DEFAULT '',
  written INTEGER NOT NULL DEFAULT 0,
  fixed INTEGER NOT NULL DEFAULT 0,
  volatile INTEGER NOT NULL DEFAULT 0,
  UNIQUE(parent, upper));
CREATE TABLE IF NOT EXISTS vals(
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  upper TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, upper));
-- A key's values in the order they were written (by rowid), for enumeration.
CREATE INDEX IF NOT EXISTS vals_by_key ON vals(key);
-- The layout's version, for a later change of the tables.
PRAGMA user_version = 1;
)sql";

constexpr std::pair<const char*, const char16_t*> kCommonFolders[] = {
    {"Common AppData", u"C:\\ProgramData"},
    {"Common Desktop", u"C:\\Users\\Public\\Desktop"},
    {"Common Documents", u"C:\\Users\\Public\\Documents"},
    {"Common Programs", u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
    {"Common Start Menu", u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu"},
};

}  // namespace

std::string UpperName(std::u16string_view name) {
  std::u16string up(name);
  locale_t loc = UnicodeLocale();
  for (char16_t& c : up) {
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    } else if (loc && (c < 0xD800 || c > 0xDFFF)) {
      wint_t u = ::towupper_l(static_cast<wint_t>(c), loc);
      if (u <= 0xFFFF && (u < 0xD800 || u > 0xDFFF)) c = static_cast<char16_t>(u);
    }
  }
  return ToUtf8(up);
}

std::int64_t FileTimeNow() {
  using namespace std::chrono;
  auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return since1970 / 100 + 116444736000000000LL;
}

std::string UserKeyName() {
  DWORD lastError = GetLastError();
  std::string sid;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    sid = SidOfToken(token);
    CloseHandle(token);
  }
  // The system account's current user is the logged-on user, if anyone is logged on.
  if (sid.empty() || sid == "S-1-5-18") {
    sid.clear();
    if (WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &token)) {
      sid = SidOfToken(token);
      CloseHandle(token);
    }
  }
  SetLastError(lastError);
  return sid.empty() ? ".DEFAULT" : sid;
}

// ---- Store ---------------------------------------------------------------------------------------

Store::Store(const std::string& userKey) : Connection("registry.db", kSchema) {
  WhileBusy([&] { Setup(userKey); });
}

void Store::Setup(const std::string& userKey) {
  Begin(true);
  bool fresh = [this] {
    Query q(*this, "SELECT COUNT(*) FROM keys");
    return q.Step() && q.Int(0) == 0;
  }();
  machine = Ensure(0, "MACHINE", true);
  users = Ensure(0, "USERS", true);
  for (const char* hive : {"HARDWARE", "SAM", "SECURITY"}) Ensure(machine, hive, true);
  software = Ensure(machine, "SOFTWARE", true);
  classes = Ensure(software, "Classes", true);
  std::int64_t microsoft = Ensure(software, "Microsoft", false);
  if (fresh) {
    // What the shell keeps on every machine it is installed on: the programs started at log-on and
    // the folders common to all users. Laid out once: a later deletion stands.
    std::int64_t currentVersion = Ensure(Ensure(microsoft, "Windows", false), "CurrentVersion", false);
    Ensure(currentVersion, "Run", false);
    std::int64_t folders = Ensure(Ensure(currentVersion, "Explorer", false), "Shell Folders", false);
    for (auto [name, path] : kCommonFolders) EnsureText(folders, name, path);
  }
  wow = Ensure(software, "Wow6432Node", true);
  wowClasses = Ensure(wow, "Classes", true);
  std::int64_t system = Ensure(machine, "SYSTEM", true);
  std::int64_t ccs = Ensure(system, "CurrentControlSet", true);
  Ensure(ccs, "Control", false);
  Ensure(ccs, "Services", false);
  config = Ensure(Ensure(ccs, "Hardware Profiles", true), "Current", true);
  Ensure(users, ".DEFAULT", true);
  user = Ensure(users, userKey, true);
  Ensure(user, "Software", false);
  Commit();
}

void Store::EnsureText(std::int64_t key, std::string_view name, std::u16string_view text) {
  std::u16string data(text);
  data.push_back(u'\0');
  Query(*this, "INSERT OR IGNORE INTO vals(key, name, upper, type, data) VALUES(?1, ?2, ?3, ?4, ?5)")
      .Bind(1, key).Bind(2, name).Bind(3, UpperName(FromUtf8(name))).Bind(4, static_cast<std::int64_t>(REG_SZ))
      .BindBlob(5, data.data(), data.size() * sizeof(char16_t))
      .Step();
}

std::int64_t Store::Ensure(std::int64_t parent, std::string_view name, bool fixed) {
  std::string upper = UpperName(FromUtf8(name));
  Query(*this, "INSERT OR IGNORE INTO keys(parent, name, upper, written, fixed) VALUES(?1, ?2, ?3, ?4, ?5)")
      .Bind(1, parent).Bind(2, name).Bind(3, upper).Bind(4, FileTimeNow()).Bind(5, fixed ? 1 : 0)
      .Step();
  Query q(*this, "SELECT id FROM keys WHERE parent = ?1 AND upper = ?2");
  q.Bind(1, parent).Bind(2, upper);
  if (!q.Step()) Fail(SQLITE_CORRUPT);
  std::int64_t id = q.Int(0);
  if (fixed) Query(*this, "UPDATE keys SET fixed = 1 WHERE id = ?1 AND fixed = 0").Bind(1, id).Step();
  return id;
}

}  // namespace plat::reg

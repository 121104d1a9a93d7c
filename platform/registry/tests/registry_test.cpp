// Keys: opening and creating, paths and names, the root keys and views, enumeration, deletion.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/process.h"
#include "plat/testing.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace {

class Key {
 public:
  Key() = default;
  explicit Key(HKEY h) : h_(h) {}
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &h_; }
  operator HKEY() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

LONG Create(HKEY root, const char16_t* path, Key& key, DWORD* disp = nullptr, REGSAM sam = KEY_ALL_ACCESS) {
  return RegCreateKeyExW(root, path, 0, nullptr, 0, sam, nullptr, key.out(), disp);
}

bool Exists(HKEY root, const char16_t* path, REGSAM sam = KEY_READ) {
  Key k;
  return RegOpenKeyExW(root, path, 0, sam, k.out()) == ERROR_SUCCESS;
}

std::vector<std::u16string> Subkeys(HKEY h) {
  std::vector<std::u16string> out;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD n = 256;
    LONG rc = RegEnumKeyExW(h, i, name, &n, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    if (rc != ERROR_SUCCESS) break;
    out.emplace_back(name, n);
  }
  return out;
}

void SetString(HKEY h, const char16_t* name, std::u16string_view text) {
  ASSERT_EQ(RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                           static_cast<DWORD>((text.size() + 1) * 2)),
            ERROR_SUCCESS);
}

std::u16string GetString(HKEY h, const char16_t* name) {
  WCHAR buf[512] = {};
  DWORD cb = sizeof(buf);
  DWORD type = 0;
  if (RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb) != ERROR_SUCCESS)
    return u"<missing>";
  return std::u16string(buf);
}

using RegistryKeys = plat::MachineTest;

TEST_F(RegistryKeys, CreateReportsDispositionAndMakesEveryLevel) {
  Key a, b;
  DWORD disp = 0;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Varnex\\Deep\\Level", a, &disp), ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"software\\VARNEX\\deep\\level\\", b, &disp), ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Varnex\\Deep"));
  // The case first written is the one kept.
  Key v;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, v.out()), ERROR_SUCCESS);
  auto names = Subkeys(v);
  EXPECT_NE(std::find(names.begin(), names.end(), u"Varnex"), names.end());
}

TEST_F(RegistryKeys, OpenErrors) {
  Key k;
  struct Case {
    HKEY root;
    const char16_t* path;
    LONG expected;
  };
  std::u16string longName(256, u'x');
  std::u16string okName(255, u'y');
  const Case cases[] = {
      {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Missing", ERROR_FILE_NOT_FOUND},
      {HKEY_LOCAL_MACHINE, u"\\SOFTWARE", ERROR_BAD_PATHNAME},
      {HKEY_LOCAL_MACHINE, longName.c_str(), ERROR_INVALID_PARAMETER},
      {HKEY_LOCAL_MACHINE, okName.c_str(), ERROR_FILE_NOT_FOUND},
      {reinterpret_cast<HKEY>(0x1234), u"SOFTWARE", ERROR_INVALID_HANDLE},
      {nullptr, u"SOFTWARE", ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    Key out;
    EXPECT_EQ(RegOpenKeyExW(c.root, c.path, 0, KEY_READ, out.out()), c.expected)
        << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)).substr(0, 40);
  }
  Key created;
  EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, longName.c_str(), created), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, okName.c_str(), created), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY,
                          k.out()),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryKeys, VolatileKeysHoldOnlyVolatileSubkeys) {
  HKEY v = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Run", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &v, nullptr),
            ERROR_SUCCESS);
  Key stable, fleeting;
  EXPECT_EQ(Create(v, u"Stable", stable), ERROR_CHILD_MUST_BE_VOLATILE);
  EXPECT_EQ(RegCreateKeyExW(v, u"Fleeting", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            fleeting.out(), nullptr),
            ERROR_SUCCESS);
  RegCloseKey(v);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Link", 0, nullptr, REG_OPTION_CREATE_LINK,
                            KEY_ALL_ACCESS, nullptr, stable.out(), nullptr),
            ERROR_NOT_SUPPORTED);
}

TEST_F(RegistryKeys, TreesAreAtMost512LevelsMadeAtMost32AtATime) {
  auto levels = [](int n) {
    std::u16string path;
    for (int i = 0; i < n; ++i) path += i ? u"\\k" : u"k";
    return path;
  };
  Key k;
  EXPECT_EQ(Create(HKEY_CURRENT_USER, levels(33).c_str(), k), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, u"k"));  // nothing of the refused call stays
  // HKCU (the SID key) is one level below USERS; go down 32 levels at a time to the limit.
  Key cur;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_ALL_ACCESS, cur.out()), ERROR_SUCCESS);
  int depth = 1;
  std::vector<std::unique_ptr<Key>> chain;
  HKEY at = cur;
  while (depth + 32 <= 512) {
    chain.push_back(std::make_unique<Key>());
    ASSERT_EQ(Create(at, levels(32).c_str(), *chain.back()), ERROR_SUCCESS) << depth;
    at = *chain.back();
    depth += 32;
  }
  Key last, over;
  ASSERT_EQ(Create(at, levels(512 - depth).c_str(), last), ERROR_SUCCESS);
  EXPECT_EQ(Create(last, u"one-too-deep", over), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"k"), ERROR_SUCCESS);
}

TEST_F(RegistryKeys, HandlesAreProcessHandlesAndPredefinedOnesNeedNoClosing) {
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(HKEY_LOCAL_MACHINE), static_cast<ULONG_PTR>(0xFFFFFFFF80000002ull));
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_LT(reinterpret_cast<ULONG_PTR>(h), 0x80000000ull);
  EXPECT_EQ(RegFlushKey(h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegFlushKey(h), ERROR_INVALID_HANDLE);
  // The legacy open of nothing hands back the handle it was given.
  HKEY same = nullptr;
  EXPECT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, nullptr, &same), ERROR_SUCCESS);
  EXPECT_EQ(same, HKEY_CURRENT_USER);
}

std::u16string ProcessUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return u"<no token>";
  BYTE buf[256];
  DWORD need = 0;
  std::u16string out = u"<no user>";
  LPWSTR text = nullptr;
  if (GetTokenInformation(token, TokenUser, buf, sizeof(buf), &need) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text)) {
    out = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return out;
}

// The subkey of HKEY_USERS that holds what is written through HKEY_CURRENT_USER.
std::u16string CurrentUserKey() {
  Key k;
  EXPECT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Varnex", k), ERROR_SUCCESS);
  SetString(k, u"Marker", u"here");
  Key users;
  EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, nullptr, 0, KEY_READ, users.out()), ERROR_SUCCESS);
  for (const std::u16string& name : Subkeys(users)) {
    Key viaUsers;
    if (RegOpenKeyExW(users, (name + u"\\Software\\Varnex").c_str(), 0, KEY_READ, viaUsers.out()) ==
            ERROR_SUCCESS &&
        GetString(viaUsers, u"Marker") == u"here")
      return name;
  }
  return u"<none>";
}

TEST_F(RegistryKeys, CurrentUserIsTheUsersKeyUnderUsers) {
  std::u16string sid = ProcessUserSid();
  EXPECT_EQ(sid.substr(0, 9), u"S-1-5-21-");
  struct Case {
    bool system;
    const char* loggedOn;
    bool userKey;  // else .DEFAULT
  };
  const Case cases[] = {{false, "1", true}, {true, "1", true}, {true, "0", false}};
  for (const Case& c : cases) {
    plat::TempMachine machine;
    plat::SetMachineSetting("user.loggedon", c.loggedOn);
    plat::SetRunsAsSystem(c.system);
    EXPECT_EQ(CurrentUserKey(), c.userKey ? sid : u".DEFAULT") << c.system << c.loggedOn;
    plat::SetRunsAsSystem(false);
  }
}

TEST_F(RegistryKeys, ClassesRootIsMachineClasses) {
  Key k;
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u".vxd", k), ERROR_SUCCESS);
  SetString(k, nullptr, u"Varnex.Document");
  Key m;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.VXD", 0, KEY_READ, m.out()), ERROR_SUCCESS);
  EXPECT_EQ(GetString(m, u""), u"Varnex.Document");
}

TEST_F(RegistryKeys, ThirtyTwoBitViewGoesThroughWow6432Node) {
  struct Case {
    HKEY root;
    const char16_t* path;
    REGSAM view;
    const char16_t* nativePath;  // where it lands, seen from HKLM in the native view
  };
  const Case cases[] = {
      {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Varnex", KEY_WOW64_32KEY, u"SOFTWARE\\Wow6432Node\\Varnex"},
      {HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\Named", KEY_WOW64_32KEY, u"SOFTWARE\\Wow6432Node\\Named"},
      {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Native", KEY_WOW64_64KEY, u"SOFTWARE\\Native"},
      {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Plain", 0, u"SOFTWARE\\Plain"},
      {HKEY_LOCAL_MACHINE, u"SYSTEM\\NotRedirected", KEY_WOW64_32KEY, u"SYSTEM\\NotRedirected"},
      {HKEY_CLASSES_ROOT, u"CLSID\\{x}", KEY_WOW64_32KEY, u"SOFTWARE\\Wow6432Node\\Classes\\CLSID\\{x}"},
      {HKEY_CLASSES_ROOT, u"CLSID\\{y}", 0, u"SOFTWARE\\Classes\\CLSID\\{y}"},
  };
  for (const Case& c : cases) {
    Key k;
    ASSERT_EQ(Create(c.root, c.path, k, nullptr, KEY_ALL_ACCESS | c.view), ERROR_SUCCESS);
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, c.nativePath, KEY_READ | KEY_WOW64_64KEY));
    EXPECT_TRUE(Exists(c.root, c.path, KEY_READ | c.view));
  }
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Varnex"));
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Native", KEY_READ | KEY_WOW64_32KEY));
  // A handle of the 32-bit SOFTWARE key reaches the 32-bit keys by plain relative names.
  Key sw32;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ | KEY_WOW64_32KEY, sw32.out()),
            ERROR_SUCCESS);
  EXPECT_TRUE(Exists(sw32, u"Varnex"));
  // Deleting through the view removes the 32-bit key only.
  Key both;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Varnex", both), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Varnex", KEY_WOW64_32KEY, 0), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Varnex", KEY_READ | KEY_WOW64_32KEY));
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Varnex"));
}

TEST_F(RegistryKeys, SubkeysEnumerateInNameOrderWithoutRegardToCase) {
  Key k;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Order", k), ERROR_SUCCESS);
  for (const char16_t* name : {u"delta", u"Bravo", u"alpha", u"Charlie", u"_under", u"10"}) {
    Key sub;
    ASSERT_EQ(Create(k, name, sub), ERROR_SUCCESS);
  }
  EXPECT_EQ(Subkeys(k), (std::vector<std::u16string>{u"10", u"alpha", u"Bravo", u"Charlie", u"delta", u"_under"}));
  WCHAR name[8];
  DWORD n = 5;  // "alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyExW(k, 1, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(RegEnumKeyW(k, 6, name, 8), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumKeyW(k, 2, name, 8), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Bravo");
  Key noEnum;
  ASSERT_EQ(RegOpenKeyExW(k, nullptr, 0, KEY_QUERY_VALUE, noEnum.out()), ERROR_SUCCESS);
  n = 8;
  EXPECT_EQ(RegEnumKeyExW(noEnum, 0, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryKeys, DeleteKeyRules) {
  Key k;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Del\\Child", k), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Del"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Del\\Nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\del\\CHILD"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Del"), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Del"));
}

TEST_F(RegistryKeys, OpenHandleOfADeletedKeyReportsKeyDeleted) {
  Key k, parent;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Gone", k), ERROR_SUCCESS);
  SetString(k, u"v", u"x");
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Gone"), ERROR_SUCCESS);
  DWORD cb = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, nullptr, nullptr, &cb), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExW(k, u"v", 0, REG_NONE, nullptr, 0), ERROR_KEY_DELETED);
  Key sub;
  EXPECT_EQ(Create(k, u"Sub", sub), ERROR_KEY_DELETED);
  WCHAR name[8];
  EXPECT_EQ(RegEnumKeyW(k, 0, name, 8), ERROR_KEY_DELETED);
  // A key of the same name made again is another key: the old handle stays dead.
  Key again;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Gone", again), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_KEY_DELETED);
}

TEST_F(RegistryKeys, DeleteTreeWithAndWithoutSubkey) {
  Key k;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Tree\\A\\B", k), ERROR_SUCCESS);
  SetString(k, u"deep", u"1");
  Key top;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tree", 0, KEY_ALL_ACCESS, top.out()), ERROR_SUCCESS);
  SetString(top, u"own", u"2");
  Key other;
  ASSERT_EQ(Create(top, u"C", other), ERROR_SUCCESS);

  // Without a subkey: everything below and the key's values go; the key stays.
  ASSERT_EQ(RegDeleteTreeW(top, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(Exists(HKEY_CURRENT_USER, u"Software\\Tree"));
  EXPECT_TRUE(Subkeys(top).empty());
  EXPECT_EQ(GetString(top, u"own"), u"<missing>");

  ASSERT_EQ(Create(top, u"X\\Y", other), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Tree"), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, u"Software\\Tree"));
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Tree"), ERROR_FILE_NOT_FOUND);
  // A tree that holds a hive's root is not deleted, not even in part.
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Keep", other), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Keep"));
}

TEST_F(RegistryKeys, ReadOnlyHandleRefusesWrites) {
  Key w;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\RO", w), ERROR_SUCCESS);
  SetString(w, u"a", u"b");
  Key r;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\RO", 0, KEY_READ, r.out()), ERROR_SUCCESS);
  DWORD one = 1;
  EXPECT_EQ(RegSetValueExW(r, u"a", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(r, u"a"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(r, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetString(r, u"a"), u"b");
  Key q;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\RO", 0, KEY_SET_VALUE, q.out()), ERROR_SUCCESS);
  DWORD cb = 0;
  EXPECT_EQ(RegQueryValueExW(q, u"a", nullptr, nullptr, nullptr, &cb), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryKeys, QueryInfoCountsAndLongestNames) {
  Key k;
  WCHAR cls[] = u"VarnexClass";
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Info", 0, cls, 0, KEY_ALL_ACCESS, nullptr, k.out(),
                            nullptr),
            ERROR_SUCCESS);
  Key s1, s2;
  ASSERT_EQ(Create(k, u"short", s1), ERROR_SUCCESS);
  ASSERT_EQ(Create(k, u"a-longer-name", s2), ERROR_SUCCESS);
  SetString(k, u"n", u"0123456789");  // 22 bytes
  DWORD four = 4;
  ASSERT_EQ(RegSetValueExW(k, u"longest value name", 0, REG_DWORD, reinterpret_cast<BYTE*>(&four), 4),
            ERROR_SUCCESS);
  DWORD subkeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0, clsLen = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, &clsLen, nullptr, &subkeys, &maxSub, nullptr, &values, &maxName,
                             &maxData, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(clsLen, 11u);
  EXPECT_EQ(subkeys, 2u);
  EXPECT_EQ(maxSub, 13u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 18u);
  EXPECT_EQ(maxData, 22u);
  WCHAR small[4];
  DWORD n = 4;
  EXPECT_EQ(RegQueryInfoKeyW(k, small, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_MORE_DATA);
}

TEST_F(RegistryKeys, OverriddenPredefinedKeyLeadsElsewhereUntilRestored) {
  HKEY sandbox = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Sandbox", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &sandbox, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, sandbox), ERROR_SUCCESS);
  RegCloseKey(sandbox);  // the override keeps the key
  Key k;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Varnex", k), ERROR_SUCCESS);
  EXPECT_TRUE(Exists(HKEY_CURRENT_USER, u"Software\\Sandbox\\SOFTWARE\\Varnex"));
  ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Varnex"));
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"SYSTEM"));
  EXPECT_EQ(RegOverridePredefKey(k, nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryKeys, ANewMachineHasTheShellsKeysOnceAndTheirDeletionStands) {
  const char16_t* folders = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  WCHAR path[MAX_PATH] = {};
  DWORD size = sizeof path;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, folders, u"Common Programs", RRF_RT_REG_SZ, nullptr, path, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(path), u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"));
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, folders), ERROR_SUCCESS);
  // The registry opened again, as by the next process of the machine.
  plat::UseMachine(machine_.root());
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"));
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, folders));
}

TEST_F(RegistryKeys, EachMachineHasItsOwnRegistry) {
  Key k;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\First", k), ERROR_SUCCESS);
  {
    plat::TempMachine second;
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\First"));
    // A handle of the other machine is no handle here.
    DWORD cb = 0;
    EXPECT_EQ(RegQueryValueExW(k, u"x", nullptr, nullptr, nullptr, &cb), ERROR_INVALID_HANDLE);
  }
}

}  // namespace

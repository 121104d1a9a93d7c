// Tokens: the account of a process or of an impersonating thread, made from the machine's settings.
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel_internal.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/text.h"
#include "token_groups.h"
#include "win/kernel.h"

using namespace plat::kernel;

namespace {

struct TokenData {
  bool system = false;
  std::uint32_t session = 0;
  std::string userName;
  SidValue user;
  std::vector<GroupEntry> groups;
  TOKEN_TYPE type = TokenPrimary;
  SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
};

// A token's privileges and their attributes, shared by every token of one process account.
struct Privileges {
  std::mutex mutex;
  std::vector<std::pair<DWORD, DWORD>> held;  // privilege value, SE_PRIVILEGE_* attributes
};

class Token : public plat::KernelObject {
 public:
  Token(TokenData d, std::shared_ptr<Privileges> p) : data(std::move(d)), privileges(std::move(p)) {}
  const char* Kind() const override { return "Token"; }
  const TokenData data;
  const std::shared_ptr<Privileges> privileges;
};

struct PrivilegeName {
  const char16_t* name;
  DWORD value;
};
// Windows's privilege values.
constexpr PrivilegeName kPrivileges[] = {
    {u"SeCreateTokenPrivilege", 2},     {u"SeAssignPrimaryTokenPrivilege", 3}, {u"SeLockMemoryPrivilege", 4},
    {u"SeIncreaseQuotaPrivilege", 5},   {u"SeTcbPrivilege", 7},                {u"SeSecurityPrivilege", 8},
    {u"SeTakeOwnershipPrivilege", 9},   {u"SeLoadDriverPrivilege", 10},        {u"SeSystemProfilePrivilege", 11},
    {u"SeSystemtimePrivilege", 12},     {u"SeProfileSingleProcessPrivilege", 13},
    {u"SeIncreaseBasePriorityPrivilege", 14}, {u"SeCreatePagefilePrivilege", 15},
    {u"SeCreatePermanentPrivilege", 16}, {u"SeBackupPrivilege", 17},          {u"SeRestorePrivilege", 18},
    {u"SeShutdownPrivilege", 19},       {u"SeDebugPrivilege", 20},             {u"SeAuditPrivilege", 21},
    {u"SeSystemEnvironmentPrivilege", 22}, {u"SeChangeNotifyPrivilege", 23},  {u"SeRemoteShutdownPrivilege", 24},
    {u"SeUndockPrivilege", 25},         {u"SeManageVolumePrivilege", 28},      {u"SeImpersonatePrivilege", 29},
    {u"SeCreateGlobalPrivilege", 30},   {u"SeIncreaseWorkingSetPrivilege", 33}, {u"SeTimeZonePrivilege", 34},
    {u"SeCreateSymbolicLinkPrivilege", 35},
};

std::shared_ptr<Privileges> PrivilegesFor(const TokenData& d, bool admin) {
  auto p = std::make_shared<Privileges>();
  auto add = [&](DWORD v, DWORD attrs = 0) { p->held.emplace_back(v, attrs); };
  constexpr DWORD kOn = SE_PRIVILEGE_ENABLED | SE_PRIVILEGE_ENABLED_BY_DEFAULT;
  add(19);       // shut down
  add(23, kOn);  // bypass traverse checking
  add(25);
  add(33);
  add(34);
  if (admin || d.system)
    for (DWORD v : {8u, 9u, 10u, 12u, 17u, 18u, 20u}) add(v);
  if (admin || d.system) add(30, kOn);
  if (d.system)
    for (DWORD v : {3u, 7u}) add(v);
  if (d.system) add(29, kOn);
  return p;
}

thread_local std::shared_ptr<Token> t_impersonation;

constexpr std::uint32_t kAlwaysOn = SE_GROUP_MANDATORY | SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT;

// nullptr with ERROR_INVALID_DATA when the machine's "user.groups" setting is malformed.
std::shared_ptr<Token> MakeToken(bool system, std::uint32_t session) {
  TokenData d;
  d.system = system;
  d.session = session;
  if (system) {
    d.userName = "SYSTEM";
    d.user = SidValue{5, {18}};
    d.groups = {GroupEntry{"Administrators", SidValue{5, {32, 544}}, SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_OWNER},
                GroupEntry{"Everyone", SidValue{1, {0}}, kAlwaysOn},
                GroupEntry{"Authenticated Users", SidValue{5, {11}}, kAlwaysOn}};
  } else {
    d.userName = plat::MachineSetting("user.name");
    d.user = MachineDomainSid();
    d.user.subs.push_back(1000);
    auto groups = ParseGroups(plat::MachineSetting("user.groups"));
    if (!groups) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    d.groups = std::move(*groups);
    for (const char* name : {"Everyone", "Authenticated Users"}) {
      bool present = false;
      for (auto& g : d.groups) present = present || g.name == name;
      if (!present)
        d.groups.push_back(GroupEntry{name, name[0] == 'E' ? SidValue{1, {0}} : SidValue{5, {11}}, kAlwaysOn});
    }
  }
  bool admin = false;
  for (auto& g : d.groups)
    admin = admin || (g.sid == SidValue{5, {32, 544}} && (g.attributes & SE_GROUP_ENABLED));
  auto privileges = PrivilegesFor(d, admin);
  return std::make_shared<Token>(std::move(d), std::move(privileges));
}

std::shared_ptr<Token> ProcessToken() {
  auto fresh = MakeToken(plat::RunsAsSystem(), CurrentSession());
  if (!fresh) return nullptr;
  // Every handle of the process's token sees the privileges the process adjusted, as long as the
  // account stays what it was.
  static std::mutex mutex;
  static std::shared_ptr<Token> last;
  static std::once_flag once;
  std::call_once(once, [] {
    plat::OnMachineChange([] {
      std::lock_guard lock(mutex);
      last.reset();  // another machine, another process token
    });
  });
  std::lock_guard lock(mutex);
  if (last && last->data.system == fresh->data.system && last->data.session == fresh->data.session &&
      last->data.userName == fresh->data.userName && last->privileges->held.size() == fresh->privileges->held.size())
    return std::make_shared<Token>(fresh->data, last->privileges);
  last = fresh;
  return fresh;
}

std::shared_ptr<Token> Copy(const Token& t, TOKEN_TYPE type, SECURITY_IMPERSONATION_LEVEL level) {
  TokenData d = t.data;
  d.type = type;
  d.level = type == TokenPrimary ? SecurityAnonymous : level;
  auto privileges = std::make_shared<Privileges>();
  {
    std::lock_guard lock(t.privileges->mutex);
    privileges->held = t.privileges->held;
  }
  return std::make_shared<Token>(std::move(d), std::move(privileges));
}

std::shared_ptr<Token> TokenOf(HANDLE h) {
  auto t = plat::ReferenceHandleAs<Token>(h);
  return t;
}

bool IsSelfThread(HANDLE h) {
  if (h == GetCurrentThread()) return true;
  auto obj = SlotOf(h);
  return obj && obj->kind() == Kind::Thread && GetThreadId(h) == GetCurrentThreadId();
}

// ---- SIDs in memory --------------------------------------------------------------------------------

DWORD SidBytes(const SidValue& v) { return static_cast<DWORD>(8 + 4 * v.subs.size()); }

void WriteSid(const SidValue& v, BYTE* out) {
  out[0] = 1;
  out[1] = static_cast<BYTE>(v.subs.size());
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<BYTE>(v.authority >> (8 * (5 - i)));
  for (std::size_t i = 0; i < v.subs.size(); ++i) std::memcpy(out + 8 + 4 * i, &v.subs[i], 4);
}

bool ReadSid(PSID p, SidValue* v) {
  if (!p) return false;
  const BYTE* b = static_cast<const BYTE*>(p);
  if (b[0] != 1 || b[1] > SID_MAX_SUB_AUTHORITIES) return false;
  v->authority = 0;
  for (int i = 0; i < 6; ++i) v->authority = (v->authority << 8) | b[2 + i];
  v->subs.resize(b[1]);
  for (std::size_t i = 0; i < v->subs.size(); ++i) std::memcpy(&v->subs[i], b + 8 + 4 * i, 4);
  return true;
}

bool Elevated(const TokenData& d) {
  for (auto& g : d.groups)
    if (g.sid == SidValue{5, {32, 544}} && (g.attributes & SE_GROUP_ENABLED)) return true;
  return false;
}

BOOL Fixed(const void* value, DWORD size, LPVOID out, DWORD outSize, PDWORD needed) {
  if (needed) *needed = size;
  if (!out || outSize < size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(out, value, size);
  return TRUE;
}

template <class Ch>
BOOL NameOut(const std::u16string& name, Ch* buffer, LPDWORD size, DWORD tooSmallError, bool countTerminator) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::basic_string<Ch> text;
  if constexpr (sizeof(Ch) == 1)
    text = plat::ToAnsi(name);
  else
    text = name;
  DWORD need = static_cast<DWORD>(text.size() + 1);
  if (!buffer || *size < need) {
    *size = need;
    SetLastError(tooSmallError);
    return FALSE;
  }
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  *size = countTerminator ? need : need - 1;
  return TRUE;
}

std::shared_ptr<Token> EffectiveToken() { return t_impersonation ? t_impersonation : ProcessToken(); }

}  // namespace

namespace plat::kernel {
bool TokenAccount(HANDLE token, bool* system, std::uint32_t* session) {
  auto t = TokenOf(token);
  if (!t) return false;
  *system = t->data.system;
  *session = t->data.session;
  return true;
}
}  // namespace plat::kernel

extern "C" {

BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD, PHANDLE TokenHandle) {
  if (!TokenHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto obj = SlotOf(ProcessHandle);
  if (!obj || obj->kind() != Kind::Process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::shared_ptr<Token> token;
  if (HandleIsCurrentProcess(ProcessHandle) || ProcessHandle == GetCurrentProcess()) {
    token = ProcessToken();
  } else {
    bool system;
    std::uint32_t session;
    {
      Locked l(obj->store());
      system = l[obj->index()].system != 0;
      session = l[obj->index()].session;
    }
    token = MakeToken(system, session);
  }
  if (!token) return FALSE;
  *TokenHandle = plat::InsertHandle(token);
  return TRUE;
}

BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD, BOOL, PHANDLE TokenHandle) {
  if (!TokenHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (ThreadHandle != GetCurrentThread() && !SlotOf(ThreadHandle)) return FALSE;
  if (!IsSelfThread(ThreadHandle) || !t_impersonation) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  *TokenHandle = plat::InsertHandle(t_impersonation);
  return TRUE;
}

BOOL WINAPI DuplicateTokenEx(HANDLE hExistingToken, DWORD, LPSECURITY_ATTRIBUTES sa,
                             SECURITY_IMPERSONATION_LEVEL ImpersonationLevel, TOKEN_TYPE TokenType, PHANDLE phNewToken) {
  auto t = TokenOf(hExistingToken);
  if (!t) return FALSE;
  if (!phNewToken || (TokenType != TokenPrimary && TokenType != TokenImpersonation) ||
      ImpersonationLevel < SecurityAnonymous || ImpersonationLevel > SecurityDelegation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // An impersonation token cannot be raised above its own level.
  if (t->data.type == TokenImpersonation && ImpersonationLevel > t->data.level) {
    SetLastError(ERROR_BAD_IMPERSONATION_LEVEL);
    return FALSE;
  }
  *phNewToken = plat::InsertHandle(Copy(*t, TokenType, ImpersonationLevel), sa && sa->bInheritHandle);
  return TRUE;
}

BOOL WINAPI DuplicateToken(HANDLE ExistingTokenHandle, SECURITY_IMPERSONATION_LEVEL ImpersonationLevel,
                           PHANDLE DuplicateTokenHandle) {
  return DuplicateTokenEx(ExistingTokenHandle, 0, nullptr, ImpersonationLevel, TokenImpersonation, DuplicateTokenHandle);
}

BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS cls, LPVOID out, DWORD outSize,
                                PDWORD ReturnLength) {
  auto t = TokenOf(TokenHandle);
  if (!t) return FALSE;
  const TokenData& d = t->data;
  auto* bytes = static_cast<BYTE*>(out);
  switch (cls) {
    case TokenUser:
    case TokenOwner:
    case TokenPrimaryGroup: {
      SidValue sid = d.user;
      if (cls == TokenOwner && d.system) sid = SidValue{5, {32, 544}};
      if (cls == TokenPrimaryGroup) {
        sid = d.system ? SidValue{5, {18}} : MachineDomainSid();
        if (!d.system) sid.subs.push_back(513);  // the domain's users
      }
      DWORD head = cls == TokenUser ? sizeof(TOKEN_USER) : sizeof(PSID);
      DWORD need = head + SidBytes(sid);
      if (ReturnLength) *ReturnLength = need;
      if (!out || outSize < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      std::memset(out, 0, head);
      WriteSid(sid, bytes + head);
      PSID where = bytes + head;
      std::memcpy(out, &where, sizeof where);  // the first field of each of these structures
      return TRUE;
    }
    case TokenGroups: {
      DWORD head = offsetof(TOKEN_GROUPS, Groups) + static_cast<DWORD>(d.groups.size() * sizeof(SID_AND_ATTRIBUTES));
      DWORD need = head;
      for (auto& g : d.groups) need += SidBytes(g.sid);
      if (ReturnLength) *ReturnLength = need;
      if (!out || outSize < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      std::memset(out, 0, head);
      auto* groups = static_cast<TOKEN_GROUPS*>(out);
      groups->GroupCount = static_cast<DWORD>(d.groups.size());
      SID_AND_ATTRIBUTES* entries = groups->Groups;
      DWORD at = head;
      for (std::size_t i = 0; i < d.groups.size(); ++i) {
        WriteSid(d.groups[i].sid, bytes + at);
        entries[i].Sid = bytes + at;
        entries[i].Attributes = d.groups[i].attributes;
        at += SidBytes(d.groups[i].sid);
      }
      return TRUE;
    }
    case TokenPrivileges: {
      std::lock_guard lock(t->privileges->mutex);
      const auto& held = t->privileges->held;
      DWORD need = static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) + held.size() * sizeof(LUID_AND_ATTRIBUTES));
      if (ReturnLength) *ReturnLength = need;
      if (!out || outSize < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      auto* tp = static_cast<TOKEN_PRIVILEGES*>(out);
      tp->PrivilegeCount = static_cast<DWORD>(held.size());
      for (std::size_t i = 0; i < held.size(); ++i)
        tp->Privileges[i] = LUID_AND_ATTRIBUTES{LUID{held[i].first, 0}, held[i].second};
      return TRUE;
    }
    case TokenType: {
      DWORD v = static_cast<DWORD>(d.type);
      return Fixed(&v, sizeof v, out, outSize, ReturnLength);
    }
    case TokenImpersonationLevel: {
      if (d.type != TokenImpersonation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      DWORD v = static_cast<DWORD>(d.level);
      return Fixed(&v, sizeof v, out, outSize, ReturnLength);
    }
    case TokenSessionId: {
      DWORD v = d.session;
      return Fixed(&v, sizeof v, out, outSize, ReturnLength);
    }
    case TokenElevation: {
      TOKEN_ELEVATION v{Elevated(d) ? 1u : 0u};
      return Fixed(&v, sizeof v, out, outSize, ReturnLength);
    }
    case TokenElevationType: {
      // A member of Administrators for deny only is the filtered half of a split admin token.
      bool adminDenyOnly = false;
      for (auto& g : d.groups)
        adminDenyOnly = adminDenyOnly || (g.sid == SidValue{5, {32, 544}} && (g.attributes & SE_GROUP_USE_FOR_DENY_ONLY));
      DWORD v = adminDenyOnly ? TokenElevationTypeLimited : Elevated(d) && !d.system ? TokenElevationTypeFull
                                                                                     : TokenElevationTypeDefault;
      return Fixed(&v, sizeof v, out, outSize, ReturnLength);
    }
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
  }
}

BOOL WINAPI CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember) {
  SidValue wanted;
  if (!IsMember || !ReadSid(SidToCheck, &wanted)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<Token> t;
  if (TokenHandle) {
    t = TokenOf(TokenHandle);
    if (!t) return FALSE;
    if (t->data.type != TokenImpersonation) {
      SetLastError(ERROR_NO_IMPERSONATION_TOKEN);
      return FALSE;
    }
  } else {
    t = EffectiveToken();
    if (!t) return FALSE;
  }
  bool member = t->data.user == wanted;
  for (auto& g : t->data.groups)
    member = member || (g.sid == wanted && (g.attributes & SE_GROUP_ENABLED) && !(g.attributes & SE_GROUP_USE_FOR_DENY_ONLY));
  *IsMember = member ? TRUE : FALSE;
  return TRUE;
}

BOOL WINAPI LookupPrivilegeValueW(LPCWSTR lpSystemName, LPCWSTR lpName, PLUID lpLuid) {
  if (!lpName || !lpLuid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (lpSystemName && *lpSystemName) {
    // Only this machine is known.
    SetLastError(ERROR_BAD_NETPATH);
    return FALSE;
  }
  for (const auto& p : kPrivileges)
    if (CompareStringOrdinal(p.name, -1, lpName, -1, TRUE) == CSTR_EQUAL) {
      *lpLuid = LUID{p.value, 0};
      return TRUE;
    }
  SetLastError(ERROR_NO_SUCH_PRIVILEGE);
  return FALSE;
}

BOOL WINAPI LookupPrivilegeValueA(LPCSTR lpSystemName, LPCSTR lpName, PLUID lpLuid) {
  std::u16string system = lpSystemName ? plat::FromAnsi(lpSystemName) : u"";
  std::u16string name = lpName ? plat::FromAnsi(lpName) : u"";
  return LookupPrivilegeValueW(lpSystemName ? system.c_str() : nullptr, lpName ? name.c_str() : nullptr, lpLuid);
}

BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState,
                                  DWORD BufferLength, PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength) {
  auto t = TokenOf(TokenHandle);
  if (!t) return FALSE;
  if (!DisableAllPrivileges && !NewState) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(t->privileges->mutex);
  auto& held = t->privileges->held;
  // Which privileges change, so that their earlier state can be reported first.
  std::vector<std::size_t> changing;
  bool missing = false;
  if (DisableAllPrivileges) {
    for (std::size_t i = 0; i < held.size(); ++i)
      if (held[i].second & SE_PRIVILEGE_ENABLED) changing.push_back(i);
  } else {
    for (DWORD k = 0; k < NewState->PrivilegeCount; ++k) {
      bool found = false;
      for (std::size_t i = 0; i < held.size(); ++i)
        if (held[i].first == NewState->Privileges[k].Luid.LowPart && NewState->Privileges[k].Luid.HighPart == 0) {
          found = true;
          changing.push_back(i);
        }
      missing = missing || !found;
    }
  }
  if (PreviousState) {
    DWORD need = static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) + changing.size() * sizeof(LUID_AND_ATTRIBUTES));
    if (ReturnLength) *ReturnLength = need;
    if (BufferLength < need) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    PreviousState->PrivilegeCount = static_cast<DWORD>(changing.size());
    for (std::size_t i = 0; i < changing.size(); ++i)
      PreviousState->Privileges[i] = LUID_AND_ATTRIBUTES{LUID{held[changing[i]].first, 0}, held[changing[i]].second};
  }
  if (DisableAllPrivileges) {
    for (auto& h : held) h.second &= ~static_cast<DWORD>(SE_PRIVILEGE_ENABLED);
  } else {
    for (DWORD k = 0; k < NewState->PrivilegeCount; ++k)
      for (auto& h : held)
        if (h.first == NewState->Privileges[k].Luid.LowPart && NewState->Privileges[k].Luid.HighPart == 0) {
          if (NewState->Privileges[k].Attributes & SE_PRIVILEGE_ENABLED)
            h.second |= SE_PRIVILEGE_ENABLED;
          else
            h.second &= ~static_cast<DWORD>(SE_PRIVILEGE_ENABLED);
        }
  }
  SetLastError(missing ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI ImpersonateLoggedOnUser(HANDLE hToken) {
  auto t = TokenOf(hToken);
  if (!t) return FALSE;
  t_impersonation = Copy(*t, TokenImpersonation, t->data.type == TokenImpersonation ? t->data.level : SecurityImpersonation);
  return TRUE;
}

BOOL WINAPI RevertToSelf() {
  t_impersonation.reset();
  return TRUE;
}

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY auth, BYTE count, DWORD s0, DWORD s1, DWORD s2, DWORD s3,
                                     DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* pSid) {
  if (!auth || !pSid || count > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SidValue v;
  for (int i = 0; i < 6; ++i) v.authority = (v.authority << 8) | auth->Value[i];
  const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  v.subs.assign(subs, subs + count);
  auto* mem = new BYTE[SidBytes(v) < sizeof(SID) ? sizeof(SID) : SidBytes(v)]();
  WriteSid(v, mem);
  *pSid = mem;
  return TRUE;
}

PVOID WINAPI FreeSid(PSID pSid) {
  delete[] static_cast<BYTE*>(pSid);
  return nullptr;
}

BOOL WINAPI IsValidSid(PSID pSid) {
  SidValue v;
  return ReadSid(pSid, &v) ? TRUE : FALSE;
}

DWORD WINAPI GetLengthSid(PSID pSid) {
  SidValue v;
  return ReadSid(pSid, &v) ? SidBytes(v) : 0;
}

BOOL WINAPI CopySid(DWORD nDestinationSidLength, PSID pDestinationSid, PSID pSourceSid) {
  SidValue v;
  if (!ReadSid(pSourceSid, &v) || !pDestinationSid) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  if (nDestinationSidLength < SidBytes(v)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  WriteSid(v, static_cast<BYTE*>(pDestinationSid));
  return TRUE;
}

BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2) {
  SidValue a, b;
  if (!ReadSid(pSid1, &a) || !ReadSid(pSid2, &b)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return a == b ? TRUE : FALSE;
}

BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID, PSID pSid, DWORD* cbSid) {
  SidValue v;
  switch (type) {
    case WinNullSid: v = SidValue{0, {0}}; break;
    case WinWorldSid: v = SidValue{1, {0}}; break;
    case WinInteractiveSid: v = SidValue{5, {4}}; break;
    case WinAuthenticatedUserSid: v = SidValue{5, {11}}; break;
    case WinLocalSystemSid: v = SidValue{5, {18}}; break;
    case WinBuiltinDomainSid: v = SidValue{5, {32}}; break;
    case WinBuiltinAdministratorsSid: v = SidValue{5, {32, 544}}; break;
    case WinBuiltinUsersSid: v = SidValue{5, {32, 545}}; break;
    case WinBuiltinGuestsSid: v = SidValue{5, {32, 546}}; break;
    case WinBuiltinPowerUsersSid: v = SidValue{5, {32, 547}}; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  if (!cbSid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD need = SidBytes(v);
  if (!pSid || *cbSid < need) {
    *cbSid = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  WriteSid(v, static_cast<BYTE*>(pSid));
  *cbSid = need;
  return TRUE;
}

BOOL WINAPI ConvertSidToStringSidW(PSID Sid, LPWSTR* StringSid) {
  SidValue v;
  if (!ReadSid(Sid, &v) || !StringSid) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  std::u16string text = plat::FromUtf8(SidToText(v));
  auto* out = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(WCHAR)));
  if (!out) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  *StringSid = out;
  return TRUE;
}

BOOL WINAPI ConvertStringSidToSidW(LPCWSTR StringSid, PSID* Sid) {
  if (!StringSid || !Sid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto v = SidFromText(plat::ToUtf8(StringSid));
  if (!v) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  auto* out = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, SidBytes(*v)));
  if (!out) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  WriteSid(*v, out);
  *Sid = out;
  return TRUE;
}

DWORD WINAPI WTSGetActiveConsoleSessionId() {
  if (plat::MachineSetting("user.loggedon", "1") == "0") return 0xFFFFFFFFu;  // nobody at the console
  return UserSession();
}

BOOL WINAPI WTSQueryUserToken(ULONG SessionId, PHANDLE phToken) {
  if (!phToken) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!plat::RunsAsSystem()) {
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
  }
  if (plat::MachineSetting("user.loggedon", "1") == "0" || SessionId != UserSession()) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  auto token = MakeToken(false, SessionId);
  if (!token) return FALSE;
  *phToken = plat::InsertHandle(token);
  return TRUE;
}

BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) {
  auto t = EffectiveToken();
  if (!t) return FALSE;
  return NameOut(plat::FromUtf8(t->data.userName), lpBuffer, pcbBuffer, ERROR_INSUFFICIENT_BUFFER, true);
}

BOOL WINAPI GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer) {
  auto t = EffectiveToken();
  if (!t) return FALSE;
  return NameOut(plat::FromUtf8(t->data.userName), lpBuffer, pcbBuffer, ERROR_INSUFFICIENT_BUFFER, true);
}

extern "C++" {  // a C++ helper amid the C entry points
namespace {
std::u16string ComputerName() {
  std::u16string name = plat::FromUtf8(plat::MachineSetting("computer.name"));
  for (auto& c : name)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
  return name;
}
}  // namespace
}  // extern "C++"

BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
  return NameOut(ComputerName(), lpBuffer, nSize, ERROR_BUFFER_OVERFLOW, false);
}

BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize) {
  return NameOut(ComputerName(), lpBuffer, nSize, ERROR_BUFFER_OVERFLOW, false);
}

}  // extern "C"

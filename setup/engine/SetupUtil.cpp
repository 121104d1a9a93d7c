#include "setup/engine/SetupUtil.h"

#include <cstring>
#include <string>
#include <vector>

#include "setup/engine/SetupConfig.h"
#include "setup/engine/SetupText.h"
#include "win/kernel.h"
#include "win/shell.h"
#include "win/user.h"

WCHAR HeadingText[1024];
WCHAR MultiFuncFlag[256];

namespace {

struct LanguageIds {
  const char16_t* key;
  std::vector<LANGID> ids;
};

// The UI language of the installer: LANGIDs to language keys; any other LANGID is English.
const LanguageIds kUiLanguages[] = {
    {u"Arabic", {0x0401, 0x0801, 0x0C01, 0x1001, 0x1401, 0x1801, 0x1C01, 0x2001, 0x2401, 0x2801, 0x2C01,
                 0x3001, 0x3401, 0x3801, 0x3C01, 0x4001}},
    {u"Simplified_Chinese", {0x0804}},
    {u"Traditional_Chinese", {0x0404, 0x0C04, 0x1004, 0x1404}},
    {u"English", {0x0409, 0x0809, 0x0C09, 0x1009, 0x1409, 0x1809, 0x1C09, 0x2009, 0x2409, 0x2809, 0x2C09,
                  0x3009, 0x3409, 0x4009, 0x4409, 0x4809}},
    {u"French", {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C, 0x180C}},
    {u"Italian", {0x0410, 0x0810}},
    {u"Japanese", {0x0411}},
    {u"Russian", {0x0419}},
    {u"Hebrew", {0x040D}},
    {u"German", {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407}},
    {u"Swedish", {0x041D, 0x081D}},
    {u"Norwegian", {0x0414, 0x0814}},
    {u"Spanish", {0x080A, 0x0C0A, 0x100A, 0x140A, 0x180A, 0x1C0A, 0x200A, 0x240A, 0x280A, 0x2C0A, 0x300A,
                  0x340A, 0x380A, 0x3C0A, 0x400A, 0x440A, 0x480A, 0x4C0A, 0x500A}},
    {u"Turkish", {0x041F}},
};

}  // namespace

void ReplaceSystembit(LPWSTR text, size_t cchText) {
  std::u16string s = text;
  ReplaceAll(s, u"%Systembit%", u"x64");
  CopyCut(s, text, cchText);
}

void ReadHeadingLine() {
  WCHAR text[1024] = {};
  if (SetupConfigDocument.first_child()) QueryConfigText(u"/SERTUP_INFO/Headingline/Content", text, 1024);
  CopyCut(text, HeadingText, 1024);
}

void ReadMultiFuncType() {
  WCHAR text[256] = {};
  if (SetupConfigDocument.first_child()) QueryConfigText(u"/SERTUP_INFO/MultiFunc/Type", text, 256);
  CopyCut(text, MultiFuncFlag, 256);
}

int GetWindowsVersionCode(int* code) {
  *code = 0;
  OSVERSIONINFOEXW ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  bool extended = GetVersionExW(&ex) != FALSE;
  if (!extended) {
    ex = OSVERSIONINFOEXW{};
    ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    if (!GetVersionExW(&ex)) return 2;
  }
  if (ex.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
  bool workstation = extended && ex.wProductType == VER_NT_WORKSTATION;
  DWORD major = ex.dwMajorVersion, minor = ex.dwMinorVersion;
  if (major == 5 && minor == 1) {
    *code = 7;
  } else if (major == 5 && minor == 2) {
    if (!extended) *code = 8;
    else if (workstation) *code = 14;
    else *code = GetSystemMetrics(SM_SERVERR2) ? 12 : 8;
  } else if (major == 6 && extended) {
    switch (minor) {
      case 0: *code = workstation ? 9 : 10; break;
      case 1: *code = workstation ? 11 : 13; break;
      case 2: *code = workstation ? 15 : 16; break;
      case 3: *code = workstation ? 17 : 18; break;
      default: break;
    }
  }
  return 0;
}

void GetCopyStyleFolder(LPWSTR text, size_t cchText) {
  int code = 0;
  GetWindowsVersionCode(&code);
  bool xp = code == 7 || code == 8 || code == 12 || code == 14;
  CopyCut(xp ? u"/XPSTYLE" : u"/W7STYLE", text, cchText);
}

void GetUILanguageKey(LPWSTR key) {
  LANGID id = GetUserDefaultUILanguage();
  const char16_t* chosen = u"English";
  for (const LanguageIds& language : kUiLanguages)
    for (LANGID candidate : language.ids)
      if (candidate == id) chosen = language.key;
  CopyCut(chosen, key, 128);
}

void GetLanguageDllPath(LPWSTR path, size_t cchPath, LPCWSTR languageKey) {
  WCHAR library[1024] = {};
  if (SetupConfigDocument.first_child()) {
    QueryConfigTextByKey(u"/SERTUP_INFO/DLL_SETUP/source_dll", languageKey, library, 1024);
    ReplaceSystembit(library, 1024);
  }
  WCHAR module[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  std::u16string program(module, n);
  size_t slash = program.find_last_of(u'\\');
  if (slash == std::u16string::npos) return;
  CopyCut(program.substr(0, slash + 1) + library, path, cchPath);
}

BOOL IsUserAdmin() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
  alignas(TOKEN_GROUPS) BYTE buffer[1024];
  DWORD needed = 0;
  BOOL read = GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &needed);
  CloseHandle(token);
  if (!read) return FALSE;
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                0, 0, 0, 0, &administrators))
    return FALSE;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer);
  BOOL admin = FALSE;
  for (DWORD i = 0; i < groups->GroupCount && !admin; ++i) {
    // A deny-only group is there only to refuse access; it gives no rights.
    DWORD attributes = groups->Groups[i].Attributes;
    if ((attributes & SE_GROUP_ENABLED) && !(attributes & SE_GROUP_USE_FOR_DENY_ONLY) &&
        EqualSid(groups->Groups[i].Sid, administrators))
      admin = TRUE;
  }
  FreeSid(administrators);
  return admin;
}

BOOL Is64BitWindows() {
  HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
  using NativeInfo = void(WINAPI*)(LPSYSTEM_INFO);
  auto native = kernel ? reinterpret_cast<NativeInfo>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo"))) : nullptr;
  if (!native) return FALSE;
  SYSTEM_INFO info{};
  native(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                 info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64
             ? TRUE
             : FALSE;
}

void CreateFolderPath(LPCWSTR path) {
  if (!path || PathFileExistsW(path)) return;
  std::u16string full = path;
  if (full.size() < 3) return;
  std::u16string built = full.substr(0, 3);  // the drive root, "C:\"
  size_t start = 3;
  while (start < full.size()) {
    size_t end = full.find(u'\\', start);
    if (end == std::u16string::npos) end = full.size();
    if (end > start) {
      if (built.back() != u'\\') built += u'\\';
      built += full.substr(start, end - start);
      if (!PathFileExistsW(built.c_str())) CreateDirectoryW(built.c_str(), nullptr);
    }
    start = end + 1;
  }
}


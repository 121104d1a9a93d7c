#include "setup/engine/SetupUtil.h"

#include <cstring>
#include <string>
#include <vector>

#include "setup/engine/SetupConfig.h"
#include "win/kernel.h"
#include "win/mfc.h"
#include "win/security.h"
#include "win/spooler.h"
#include "win/user.h"

WCHAR HeadingText[1024];
WCHAR MultiFuncFlag[256];

namespace {

void CopyCut(const std::u16string& from, LPWSTR to, size_t cch) {
  if (cch == 0) return;
  size_t n = from.size() < cch - 1 ? from.size() : cch - 1;
  std::memcpy(to, from.data(), n * sizeof(WCHAR));
  to[n] = 0;
}

void ReplaceAll(std::u16string& text, std::u16string_view what, std::u16string_view with) {
  for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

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

// The recursive part of CopyFolderTree: 2 when the source cannot be listed, else 0.
int CopyTree(const std::u16string& top, const std::u16string& source, const std::u16string& destination,
             size_t relativeStart) {
  std::u16string pattern = source + u"\\*";
  if (pattern.size() >= 512) pattern.resize(511);  // the listing pattern's buffer
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 2;
  do {
    std::u16string name = found.cFileName;
    if (name == u"." || name == u"..") continue;
    std::u16string from = source + u"\\" + name;
    std::u16string to = destination + u"\\" + (from.size() > relativeStart ? from.substr(relativeStart) : u"");
    if (from.size() >= 1024 || to.size() >= 1024) continue;  // beyond the working buffers
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (GetFileAttributesW(to.c_str()) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(to.c_str(), nullptr);
      SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
      CopyTree(top, from, destination, relativeStart);
    } else {
      CopyFileW(from.c_str(), to.c_str(), FALSE);
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return 0;
}

}  // namespace

void ReplaceSystembit(LPWSTR text, size_t cchText) {
  std::u16string s = text;
  ReplaceAll(s, u"%Systembit%", u"x64");
  CopyCut(s, text, cchText);
}

void LoadResString(UINT id, LPWSTR text) {
  const WCHAR* resource = nullptr;
  int length = LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&resource), 0);
  if (length <= 0 || !resource) return;
  std::u16string s(resource, static_cast<size_t>(length));
  ReplaceAll(s, u"\\n", u"\n");
  ReplaceAll(s, u"%Text%", HeadingText);
  CopyCut(s, text, 1024);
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
  auto native = kernel ? reinterpret_cast<NativeInfo>(GetProcAddress(kernel, "GetNativeSystemInfo")) : nullptr;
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

int CopyFolderTree(HWND owner, LPCWSTR source, LPCWSTR destination, int sourceLength, LPCWSTR languageKey) {
  std::u16string top = source;
  size_t relativeStart = sourceLength > 0 ? static_cast<size_t>((sourceLength + 1) / 2) : 0;
  if (CopyTree(top, top, destination, relativeStart) != 2) return 0;
  WCHAR text[1024] = {}, caption[1024] = {};
  LoadResString(203, text);
  LoadResString(156, caption);
  UINT style = std::u16string(languageKey ? languageKey : u"") == u"Arabic" ? MB_RTLREADING | MB_RIGHT : MB_OK;
  if (MessageBoxW(owner, text, caption, style) == IDOK) ExitProcess(1);
  return 3;
}

BOOL IsFamilyDriverInstalled() {
  ConfigRowList models;
  QueryConfigRows(u"/SERTUP_INFO/MODEL/Model_Info", "type", models);
  DWORD needed = 0, count = 0;
  if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return FALSE;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return FALSE;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    if (!printers[i].pDriverName) continue;
    for (const ConfigRow& model : models)
      if (std::u16string(printers[i].pDriverName) == model.text) return TRUE;
  }
  return FALSE;
}

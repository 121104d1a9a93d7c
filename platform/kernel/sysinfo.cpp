// Version, processor, language and locale answers, read from the machine's settings on every call
// so that a test can change the simulated Windows under a running process.
#include "win/kernel/sysinfo.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/machine.h"
#include "plat/text.h"

namespace {

DWORD SettingNumber(const char* key) {
  std::string text = plat::MachineSetting(key);
  return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 0));
}

struct LocaleData {
  LCID lcid;
  int country;
  const char* iso639;
  const char* iso3166;
  const char* englishLanguage;
  const char* englishCountry;
  const char16_t* nativeLanguage;
  int ansiCodePage;
  int oemCodePage;
  const char16_t* decimal;
  const char16_t* thousand;
  const char16_t* list;
};

// The locales of the package's fourteen languages and their usual variants.
constexpr LocaleData kLocales[] = {
    {0x0409, 1, "en", "US", "English", "United States", u"English", 1252, 437, u".", u",", u","},
    {0x0809, 44, "en", "GB", "English", "United Kingdom", u"English", 1252, 850, u".", u",", u","},
    {0x0C09, 61, "en", "AU", "English", "Australia", u"English", 1252, 850, u".", u",", u","},
    {0x1009, 2, "en", "CA", "English", "Canada", u"English", 1252, 850, u".", u",", u","},
    {0x0407, 49, "de", "DE", "German", "Germany", u"Deutsch", 1252, 850, u",", u".", u";"},
    {0x0807, 41, "de", "CH", "German", "Switzerland", u"Deutsch", 1252, 850, u".", u"'", u";"},
    {0x0C07, 43, "de", "AT", "German", "Austria", u"Deutsch", 1252, 850, u",", u".", u";"},
    {0x040C, 33, "fr", "FR", "French", "France", u"fran\u00E7ais", 1252, 850, u",", u"\u00A0", u";"},
    {0x0410, 39, "it", "IT", "Italian", "Italy", u"italiano", 1252, 850, u",", u".", u";"},
    {0x0C0A, 34, "es", "ES", "Spanish", "Spain", u"espa\u00F1ol", 1252, 850, u",", u".", u";"},
    {0x040A, 34, "es", "ES", "Spanish", "Spain", u"espa\u00F1ol", 1252, 850, u",", u".", u";"},
    {0x080A, 52, "es", "MX", "Spanish", "Mexico", u"espa\u00F1ol", 1252, 850, u".", u",", u","},
    {0x0411, 81, "ja", "JP", "Japanese", "Japan", u"\u65E5\u672C\u8A9E", 932, 932, u".", u",", u","},
    {0x0804, 86, "zh", "CN", "Chinese (Simplified)", "People's Republic of China", u"\u4E2D\u6587", 936, 936, u".", u",", u","},
    {0x0404, 886, "zh", "TW", "Chinese (Traditional)", "Taiwan", u"\u4E2D\u6587", 950, 950, u".", u",", u","},
    {0x0C04, 852, "zh", "HK", "Chinese (Traditional)", "Hong Kong S.A.R.", u"\u4E2D\u6587", 950, 950, u".", u",", u","},
    {0x1004, 65, "zh", "SG", "Chinese (Simplified)", "Singapore", u"\u4E2D\u6587", 936, 936, u".", u",", u","},
    {0x0419, 7, "ru", "RU", "Russian", "Russia", u"\u0440\u0443\u0441\u0441\u043A\u0438\u0439", 1251, 866, u",", u"\u00A0", u";"},
    {0x040D, 972, "he", "IL", "Hebrew", "Israel", u"\u05E2\u05D1\u05E8\u05D9\u05EA", 1255, 862, u".", u",", u","},
    {0x0401, 966, "ar", "SA", "Arabic", "Saudi Arabia", u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629", 1256, 720, u".", u",", u";"},
    {0x041D, 46, "sv", "SE", "Swedish", "Sweden", u"svenska", 1252, 850, u",", u"\u00A0", u";"},
    {0x0414, 47, "nb", "NO", "Norwegian (Bokm\u00E5l)", "Norway", u"norsk (bokm\u00E5l)", 1252, 850, u",", u"\u00A0", u";"},
    {0x041F, 90, "tr", "TR", "Turkish", "Turkey", u"T\u00FCrk\u00E7e", 1254, 857, u",", u".", u";"},
};

LCID ResolveLcid(LCID lcid) {
  switch (lcid) {
    case LOCALE_USER_DEFAULT:
    case LOCALE_NEUTRAL:
      return GetUserDefaultLCID();
    case LOCALE_SYSTEM_DEFAULT:
      return GetSystemDefaultLCID();
    default:
      return lcid & 0xFFFF;
  }
}

const LocaleData* FindLocale(LCID lcid) {
  for (const auto& l : kLocales)
    if (l.lcid == lcid) return &l;
  for (const auto& l : kLocales)  // another sublanguage of a known language
    if (PRIMARYLANGID(l.lcid) == PRIMARYLANGID(lcid)) return &l;
  return nullptr;
}

// The locale value as text; numeric types also as a number for LOCALE_RETURN_NUMBER.
bool LocaleValue(const LocaleData& l, DWORD type, std::u16string& text, bool& numeric, DWORD& number) {
  auto num = [&](DWORD n) {
    numeric = true;
    number = n;
    text = plat::FromUtf8(std::to_string(n));
    return true;
  };
  auto ascii = [&](const char* s) {
    text = plat::FromUtf8(s);
    return true;
  };
  numeric = false;
  switch (type) {
    case LOCALE_ILANGUAGE: {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(l.lcid));
      numeric = true;
      number = l.lcid;
      text = plat::FromUtf8(hex);
      return true;
    }
    case LOCALE_SLANGUAGE:
    case LOCALE_SENGLANGUAGE: return ascii(l.englishLanguage);
    case LOCALE_SNATIVELANGNAME: text = l.nativeLanguage; return true;
    case LOCALE_ICOUNTRY: return num(static_cast<DWORD>(l.country));
    case LOCALE_SCOUNTRY:
    case LOCALE_SENGCOUNTRY: return ascii(l.englishCountry);
    case LOCALE_IDEFAULTANSICODEPAGE: return num(static_cast<DWORD>(l.ansiCodePage));
    case LOCALE_IDEFAULTCODEPAGE: return num(static_cast<DWORD>(l.oemCodePage));
    case LOCALE_SLIST: text = l.list; return true;
    case LOCALE_IMEASURE: return num(l.country == 1 ? 1 : 0);
    case LOCALE_SDECIMAL: text = l.decimal; return true;
    case LOCALE_STHOUSAND: text = l.thousand; return true;
    case LOCALE_SISO639LANGNAME: return ascii(l.iso639);
    case LOCALE_SISO3166CTRYNAME: return ascii(l.iso3166);
    default: return false;
  }
}

void FillSystemInfo(LPSYSTEM_INFO info) {
  std::memset(info, 0, sizeof *info);
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  info->dwPageSize = 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFull);
  long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  info->dwNumberOfProcessors = static_cast<DWORD>(cpus > 0 ? cpus : 1);
  info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR{0}
                                                                  : (DWORD_PTR{1} << info->dwNumberOfProcessors) - 1;
  info->dwProcessorType = PROCESSOR_AMD_X8664;
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
}

}  // namespace

extern "C" {

DWORD WINAPI GetVersion() {
  DWORD major = SettingNumber("os.major"), minor = SettingNumber("os.minor");
  DWORD build = SettingNumber("os.build");
  return (major & 0xFF) | ((minor & 0xFF) << 8) | ((build & 0x7FFF) << 16);
}

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
      info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = SettingNumber("os.major");
  info->dwMinorVersion = SettingNumber("os.minor");
  info->dwBuildNumber = SettingNumber("os.build");
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  DWORD sp = SettingNumber("os.sp");
  std::u16string csd = sp ? plat::FromUtf8("Service Pack " + std::to_string(sp)) : std::u16string();
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  std::memcpy(info->szCSDVersion, csd.data(), std::min<size_t>(csd.size(), 127) * sizeof(WCHAR));
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = static_cast<OSVERSIONINFOEXW*>(info);
    ex->wServicePackMajor = static_cast<WORD>(sp);
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0;
    ex->wProductType = static_cast<BYTE>(SettingNumber("os.product"));
    ex->wReserved = 0;
  }
  return TRUE;
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  bool ex = info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA);
  if (!ex && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  OSVERSIONINFOEXW wide{};
  wide.dwOSVersionInfoSize = sizeof wide;
  GetVersionExW(&wide);
  info->dwMajorVersion = wide.dwMajorVersion;
  info->dwMinorVersion = wide.dwMinorVersion;
  info->dwBuildNumber = wide.dwBuildNumber;
  info->dwPlatformId = wide.dwPlatformId;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  for (int i = 0; i < 127 && wide.szCSDVersion[i]; ++i)  // the text is ASCII
    info->szCSDVersion[i] = static_cast<CHAR>(wide.szCSDVersion[i]);
  if (ex) {
    auto* exa = static_cast<OSVERSIONINFOEXA*>(info);
    exa->wServicePackMajor = wide.wServicePackMajor;
    exa->wServicePackMinor = wide.wServicePackMinor;
    exa->wSuiteMask = wide.wSuiteMask;
    exa->wProductType = wide.wProductType;
    exa->wReserved = 0;
  }
  return TRUE;
}

ULONGLONG WINAPI VerSetConditionMask(ULONGLONG mask, DWORD typeMask, BYTE condition) {
  for (int bit = 0; bit < 8; ++bit) {
    if (!(typeMask & (1u << bit))) continue;
    ULONGLONG shift = static_cast<ULONGLONG>(bit) * 3;
    mask = (mask & ~(ULONGLONG{7} << shift)) | (ULONGLONG{condition & 7u} << shift);
  }
  return mask;
}

BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW want, DWORD typeMask, DWORDLONG mask) {
  if (!want || typeMask == 0 || mask == 0) {
    SetLastError(ERROR_BAD_ARGUMENTS);
    return FALSE;
  }
  OSVERSIONINFOEXW have{};
  have.dwOSVersionInfoSize = sizeof have;
  GetVersionExW(&have);
  auto condition = [&](DWORD type) {
    int bit = __builtin_ctz(type);
    return static_cast<int>((mask >> (bit * 3)) & 7);
  };
  auto compare = [](int cond, ULONGLONG a, ULONGLONG b) {
    switch (cond) {
      case VER_EQUAL: return a == b;
      case VER_GREATER: return a > b;
      case VER_GREATER_EQUAL: return a >= b;
      case VER_LESS: return a < b;
      case VER_LESS_EQUAL: return a <= b;
      default: return false;
    }
  };
  // Major, minor and the service pack numbers compare as one version, in that order of weight,
  // under the condition of the most significant field asked for.
  static const DWORD kVersionFields[] = {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR,
                                         VER_SERVICEPACKMINOR};
  const ULONGLONG haveFields[] = {have.dwMajorVersion, have.dwMinorVersion, have.wServicePackMajor,
                                  have.wServicePackMinor};
  const ULONGLONG wantFields[] = {want->dwMajorVersion, want->dwMinorVersion, want->wServicePackMajor,
                                  want->wServicePackMinor};
  bool ok = true;
  int versionCondition = 0;
  ULONGLONG haveVersion = 0, wantVersion = 0;
  for (int i = 0; i < 4; ++i) {
    haveVersion <<= 16;
    wantVersion <<= 16;
    if (!(typeMask & kVersionFields[i])) continue;
    if (!versionCondition) versionCondition = condition(kVersionFields[i]);
    haveVersion |= haveFields[i] & 0xFFFF;
    wantVersion |= wantFields[i] & 0xFFFF;
  }
  if (versionCondition) ok = compare(versionCondition, haveVersion, wantVersion);
  if (ok && (typeMask & VER_BUILDNUMBER))
    ok = compare(condition(VER_BUILDNUMBER), have.dwBuildNumber, want->dwBuildNumber);
  if (ok && (typeMask & VER_PLATFORMID))
    ok = compare(condition(VER_PLATFORMID), have.dwPlatformId, want->dwPlatformId);
  if (ok && (typeMask & VER_PRODUCT_TYPE))
    ok = compare(condition(VER_PRODUCT_TYPE), have.wProductType, want->wProductType);
  if (ok && (typeMask & VER_SUITENAME)) {
    int cond = condition(VER_SUITENAME);
    ok = cond == VER_AND ? (have.wSuiteMask & want->wSuiteMask) == want->wSuiteMask
                         : (have.wSuiteMask & want->wSuiteMask) != 0;
  }
  if (!ok) SetLastError(ERROR_OLD_WIN_VERSION);
  return ok ? TRUE : FALSE;
}

void WINAPI GetSystemInfo(LPSYSTEM_INFO info) {
  if (info) FillSystemInfo(info);
}

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO info) {
  if (info) FillSystemInfo(info);
}

BOOL WINAPI IsWow64Process(HANDLE, PBOOL wow64) {
  if (!wow64) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *wow64 = FALSE;  // every program here is a 64-bit build
  return TRUE;
}

LANGID WINAPI GetUserDefaultUILanguage() { return static_cast<LANGID>(SettingNumber("lang.user")); }
LANGID WINAPI GetSystemDefaultUILanguage() { return static_cast<LANGID>(SettingNumber("lang.system")); }
LANGID WINAPI GetUserDefaultLangID() { return static_cast<LANGID>(SettingNumber("locale")); }
LANGID WINAPI GetSystemDefaultLangID() { return static_cast<LANGID>(SettingNumber("lang.system")); }
LCID WINAPI GetUserDefaultLCID() { return SettingNumber("locale") & 0xFFFF; }
LCID WINAPI GetSystemDefaultLCID() { return SettingNumber("lang.system") & 0xFFFF; }
LCID WINAPI GetThreadLocale() { return GetUserDefaultLCID(); }

int WINAPI GetLocaleInfoW(LCID locale, DWORD type, LPWSTR data, int cchData) {
  if (cchData < 0 || (cchData > 0 && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const LocaleData* l = FindLocale(ResolveLcid(locale));
  if (!l) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool returnNumber = (type & LOCALE_RETURN_NUMBER) != 0;
  std::u16string text;
  bool numeric;
  DWORD number;
  if (!LocaleValue(*l, type & ~(LOCALE_RETURN_NUMBER | LOCALE_NOUSEROVERRIDE), text, numeric, number) ||
      (returnNumber && !numeric)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (returnNumber) {
    constexpr int kChars = sizeof(DWORD) / sizeof(WCHAR);
    if (cchData == 0) return kChars;
    if (cchData < kChars) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(data, &number, sizeof number);
    return kChars;
  }
  int needed = static_cast<int>(text.size()) + 1;
  if (cchData == 0) return needed;
  if (cchData < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(data, text.c_str(), needed * sizeof(WCHAR));
  return needed;
}

int WINAPI GetLocaleInfoA(LCID locale, DWORD type, LPSTR data, int cchData) {
  WCHAR wide[128];
  int n = GetLocaleInfoW(locale, type, wide, 128);
  if (n == 0) return 0;
  if (type & LOCALE_RETURN_NUMBER) {
    if (cchData == 0) return static_cast<int>(sizeof(DWORD));
    if (cchData < static_cast<int>(sizeof(DWORD))) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(data, wide, sizeof(DWORD));
    return static_cast<int>(sizeof(DWORD));
  }
  // Locale texts outside ASCII are not representable in every ANSI code page; they become '?'.
  std::string narrow;
  for (int i = 0; i < n - 1; ++i) narrow += wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?';
  int needed = static_cast<int>(narrow.size()) + 1;
  if (cchData == 0) return needed;
  if (cchData < needed || !data) {
    SetLastError(cchData < needed ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::memcpy(data, narrow.c_str(), needed);
  return needed;
}

}  // extern "C"

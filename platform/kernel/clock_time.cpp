// Sleep, tick counts, the performance counter, system and local time, and FILETIME/SYSTEMTIME
// conversion, all on the machine's simulated clock.
#include <cstdlib>
#include <string>
#include <thread>

#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/text.h"
#include "win/kernel.h"

namespace {

constexpr ULONGLONG k100nsPerMs = 10000;
constexpr ULONGLONG k100nsPerDay = 864000000000ULL;
// FILETIMEs at or over this cannot be converted to a SYSTEMTIME (Windows's limit).
constexpr ULONGLONG kMaxFileTime = 0x8000000000000000ULL;

ULONGLONG FromFileTime(const FILETIME& ft) {
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME ToFileTime(ULONGLONG v) {
  return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

// Days since 1 January 1601 of a proleptic Gregorian date (1601 starts a 400-year cycle).
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
  y -= m <= 2;
  LONGLONG era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  LONGLONG since0 = era * 146097 + static_cast<LONGLONG>(doe);  // days since 1 March of year 0
  return since0 - 584694;  // 1 January 1601 is day 584694 of that count
}

void CivilFromDays(LONGLONG days, LONGLONG& y, unsigned& m, unsigned& d) {
  LONGLONG z = days + 584694;
  LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<LONGLONG>(yoe) + era * 400 + (m <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

LONG TimeZoneBiasMinutes() {
  std::string text = plat::MachineSetting("timezone.bias", "0");
  char* end = nullptr;
  long bias = std::strtol(text.c_str(), &end, 10);
  // A bias beyond a day is not a time zone; treat the setting as absent.
  if (end == text.c_str() || bias < -24 * 60 || bias > 24 * 60) return 0;
  return static_cast<LONG>(bias);
}

void SleepFor(DWORD ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  auto deadline = plat::RealDeadline(ms);
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_until(deadline);
}

}  // namespace

extern "C" {

void WINAPI Sleep(DWORD dwMilliseconds) { SleepFor(dwMilliseconds); }

DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL) {
  SleepFor(dwMilliseconds);
  return 0;
}

DWORD WINAPI GetTickCount() { return static_cast<DWORD>(plat::ClockMilliseconds()); }

ULONGLONG WINAPI GetTickCount64() { return plat::ClockMilliseconds(); }

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  lpPerformanceCount->QuadPart = plat::ClockNanoseconds() / 100;
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  lpFrequency->QuadPart = 10000000;  // the counter counts 100 ns units
  return TRUE;
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  if (lpSystemTimeAsFileTime) *lpSystemTimeAsFileTime = ToFileTime(plat::ClockFileTime());
}

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  FILETIME ft = ToFileTime(plat::ClockFileTime());
  FileTimeToSystemTime(&ft, lpSystemTime);
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  FILETIME utc = ToFileTime(plat::ClockFileTime()), local;
  FileTimeToLocalFileTime(&utc, &local);
  FileTimeToSystemTime(&local, lpSystemTime);
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (!lpFileTime || !lpSystemTime) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  ULONGLONG v = FromFileTime(*lpFileTime);
  if (v >= kMaxFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LONGLONG days = static_cast<LONGLONG>(v / k100nsPerDay);
  ULONGLONG rest = v % k100nsPerDay;
  LONGLONG y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  lpSystemTime->wYear = static_cast<WORD>(y);
  lpSystemTime->wMonth = static_cast<WORD>(m);
  lpSystemTime->wDay = static_cast<WORD>(d);
  lpSystemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1 January 1601 was a Monday
  ULONGLONG ms = rest / k100nsPerMs;
  lpSystemTime->wMilliseconds = static_cast<WORD>(ms % 1000);
  lpSystemTime->wSecond = static_cast<WORD>(ms / 1000 % 60);
  lpSystemTime->wMinute = static_cast<WORD>(ms / 60000 % 60);
  lpSystemTime->wHour = static_cast<WORD>(ms / 3600000);
  return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (!lpSystemTime || !lpFileTime) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  const SYSTEMTIME& st = *lpSystemTime;
  // wDayOfWeek is ignored, as Windows does.
  if (st.wYear < 1601 || st.wYear > 30828 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 ||
      st.wSecond > 59 || st.wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG days = static_cast<ULONGLONG>(DaysFromCivil(st.wYear, st.wMonth, st.wDay));
  ULONGLONG ms = ((st.wHour * 60ULL + st.wMinute) * 60ULL + st.wSecond) * 1000ULL + st.wMilliseconds;
  ULONGLONG value = days * k100nsPerDay + ms * k100nsPerMs;
  // The last representable time is in September 30828, the bound of FileTimeToSystemTime too.
  if (value >= kMaxFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpFileTime = ToFileTime(value);
  return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  if (!lpFileTime || !lpLocalFileTime) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  LONGLONG shift = static_cast<LONGLONG>(TimeZoneBiasMinutes()) * 60 * 10000000LL;
  *lpLocalFileTime = ToFileTime(FromFileTime(*lpFileTime) - static_cast<ULONGLONG>(shift));
  return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  if (!lpLocalFileTime || !lpFileTime) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  LONGLONG shift = static_cast<LONGLONG>(TimeZoneBiasMinutes()) * 60 * 10000000LL;
  *lpFileTime = ToFileTime(FromFileTime(*lpLocalFileTime) + static_cast<ULONGLONG>(shift));
  return TRUE;
}

LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2) {
  ULONGLONG a = FromFileTime(*lpFileTime1), b = FromFileTime(*lpFileTime2);
  return a < b ? -1 : a > b ? 1 : 0;
}

DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tz) {
  if (!tz) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  *tz = TIME_ZONE_INFORMATION{};
  tz->Bias = TimeZoneBiasMinutes();
  std::u16string name = plat::FromUtf8(plat::MachineSetting("timezone.name", "Coordinated Universal Time"));
  std::size_t n = name.size() < 31 ? name.size() : 31;
  name.copy(tz->StandardName, n);
  name.copy(tz->DaylightName, n);
  return TIME_ZONE_ID_UNKNOWN;
}

}  // extern "C"

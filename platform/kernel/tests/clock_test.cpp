#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "plat/clock.h"
#include "plat/machine.h"
#include "plat/testing.h"
#include "win/kernel.h"

namespace {

class Clock : public plat::MachineTest {};

TEST_F(Clock, FastClockShortensSleepsAndAdvancesTicks) {
  ASSERT_TRUE(plat::SetClockSpeed(1000));
  EXPECT_DOUBLE_EQ(plat::ClockSpeed(), 1000);
  ULONGLONG before = GetTickCount64();
  auto realStart = std::chrono::steady_clock::now();
  Sleep(5000);  // five simulated seconds
  auto real = std::chrono::steady_clock::now() - realStart;
  ULONGLONG elapsed = GetTickCount64() - before;
  EXPECT_GE(elapsed, 5000u);
  EXPECT_LT(real, std::chrono::seconds(2));
  // Changing the speed continues the same line: no jump backwards.
  ULONGLONG at = GetTickCount64();
  ASSERT_TRUE(plat::SetClockSpeed(1));
  EXPECT_GE(GetTickCount64(), at);
  EXPECT_FALSE(plat::SetClockSpeed(0));
  EXPECT_FALSE(plat::SetClockSpeed(-2));
}

TEST_F(Clock, DeadlinesScaleWithSpeed) {
  ASSERT_TRUE(plat::SetClockSpeed(100));
  auto now = std::chrono::steady_clock::now();
  auto deadline = plat::RealDeadline(10000);  // 10 simulated seconds = 100 real ms
  EXPECT_GE(deadline - now, std::chrono::milliseconds(95));
  EXPECT_LT(deadline - now, std::chrono::milliseconds(1000));
  EXPECT_EQ(plat::RealDeadline(INFINITE), std::chrono::steady_clock::time_point::max());
}

TEST_F(Clock, PerformanceCounterCountsTenMegahertz) {
  LARGE_INTEGER f, a, b;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_EQ(f.QuadPart, 10000000);
  ASSERT_TRUE(QueryPerformanceCounter(&a));
  Sleep(20);
  ASSERT_TRUE(QueryPerformanceCounter(&b));
  EXPECT_GE(b.QuadPart - a.QuadPart, 20 * 10000);
}

struct DateCase {
  ULONGLONG fileTime;
  SYSTEMTIME st;
};

TEST(FileTimes, ConvertBothWays) {
  const DateCase cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},                             // the epoch, a Monday
      {116444736000000000ULL, {1970, 1, 4, 1, 0, 0, 0, 0}},         // Thursday 1 January 1970
      {125962560000000000ULL, {2000, 2, 2, 29, 0, 0, 0, 0}},        // a leap day, Tuesday
      {132223104000000000ULL, {2020, 1, 3, 1, 0, 0, 0, 0}},         // Wednesday 1 January 2020
      {132223104000000000ULL + 863999990000ULL, {2020, 1, 3, 1, 23, 59, 59, 999}},
      {0x7FFFFFFFFFFFFFFFULL - 5807, {30828, 9, 4, 14, 2, 48, 5, 477}},  // the last millisecond there is
  };
  for (const auto& c : cases) {
    FILETIME ft{static_cast<DWORD>(c.fileTime), static_cast<DWORD>(c.fileTime >> 32)};
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, c.st.wYear);
    EXPECT_EQ(st.wMonth, c.st.wMonth);
    EXPECT_EQ(st.wDayOfWeek, c.st.wDayOfWeek) << c.st.wYear;
    EXPECT_EQ(st.wDay, c.st.wDay);
    EXPECT_EQ(st.wHour, c.st.wHour);
    EXPECT_EQ(st.wMinute, c.st.wMinute);
    EXPECT_EQ(st.wSecond, c.st.wSecond);
    EXPECT_EQ(st.wMilliseconds, c.st.wMilliseconds);
    FILETIME back{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &back));
    EXPECT_EQ(CompareFileTime(&back, &ft), 0);
  }
}

TEST(FileTimes, RejectBadValues) {
  const SYSTEMTIME bad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {2021, 2, 0, 29, 0, 0, 0, 0}, {2020, 13, 0, 1, 0, 0, 0, 0},
      {2020, 1, 0, 0, 0, 0, 0, 0},   {2020, 1, 0, 1, 24, 0, 0, 0}, {2020, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const auto& st : bad) {
    FILETIME ft;
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  FILETIME huge{0, 0x80000000u};
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&huge, &st));
  FILETIME a{1, 0}, b{0, 1};
  EXPECT_EQ(CompareFileTime(&a, &b), -1);
  EXPECT_EQ(CompareFileTime(&b, &a), 1);
}

TEST_F(Clock, LocalTimeFollowsTheMachinesTimeZone) {
  TIME_ZONE_INFORMATION tz;
  EXPECT_EQ(GetTimeZoneInformation(&tz), static_cast<DWORD>(TIME_ZONE_ID_UNKNOWN));
  EXPECT_EQ(tz.Bias, 0);
  EXPECT_EQ(std::u16string(tz.StandardName), u"Coordinated Universal Time");
  plat::SetMachineSetting("timezone.bias", "-120");  // two hours east of UTC
  plat::SetMachineSetting("timezone.name", "Test Standard Time");
  GetTimeZoneInformation(&tz);
  EXPECT_EQ(tz.Bias, -120);
  EXPECT_EQ(std::u16string(tz.StandardName), u"Test Standard Time");
  FILETIME utc{0, 0x01D00000u}, local, back;
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  ULONGLONG u = (static_cast<ULONGLONG>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
  ULONGLONG l = (static_cast<ULONGLONG>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
  EXPECT_EQ(l - u, 2ULL * 3600 * 10000000);
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(CompareFileTime(&back, &utc), 0);
  SYSTEMTIME sys, loc;
  GetSystemTime(&sys);
  GetLocalTime(&loc);
  EXPECT_EQ((loc.wHour + 24 - sys.wHour) % 24, 2);
}

TEST_F(Clock, EveryProcessOfTheMachineSharesTheSpeed) {
  // The speed lives in the machine; another machine starts at its own setting.
  ASSERT_TRUE(plat::SetClockSpeed(50));
  EXPECT_EQ(plat::MachineSetting("clock.speed"), "50.000000");
  if (std::getenv("VX_CLOCK_SPEED")) return;
  plat::TempMachine other;
  EXPECT_DOUBLE_EQ(plat::ClockSpeed(), 1);
}

}  // namespace

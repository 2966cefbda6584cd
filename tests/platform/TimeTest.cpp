// Clocks and calendar conversions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "Win32.h"

namespace MD_FILE_LOCAL {

FILETIME MakeFileTime(ULONGLONG value) {
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

ULONGLONG FileTimeValue(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Expected dates worked out by hand from the day counts between the epochs
// (1601-01-01 is 134774 days before 1970-01-01; 1900 was not a leap year).
struct DateCase {
  ULONGLONG fileTime;
  WORD year, month, day, hour, minute, second, milliseconds;
  int dayOfWeek;   // -1: not checked
};

TEST(TimeTest, FileTimeToSystemTimeConvertsKnownInstants) {
  const DateCase cases[] = {
      {0ull, 1601, 1, 1, 0, 0, 0, 0, 1},                                  // a Monday
      {116444736000000000ull, 1970, 1, 1, 0, 0, 0, 0, 4},                 // a Thursday
      {125963012967890000ull, 2000, 2, 29, 12, 34, 56, 789, 2},           // leap day, a Tuesday
      {94405824000000000ull, 1900, 3, 1, 0, 0, 0, 0, 4},
      {94405823999990000ull, 1900, 2, 28, 23, 59, 59, 999, 3},            // 1 ms earlier
      {0x7FFFFFFFFFFFFFFFull, 30828, 9, 14, 2, 48, 5, 477, 4},            // the largest valid value
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.fileTime);
    const FILETIME fileTime = MakeFileTime(c.fileTime);
    SYSTEMTIME out{};
    ASSERT_TRUE(FileTimeToSystemTime(&fileTime, &out));
    EXPECT_EQ(out.wYear, c.year);
    EXPECT_EQ(out.wMonth, c.month);
    EXPECT_EQ(out.wDay, c.day);
    EXPECT_EQ(out.wHour, c.hour);
    EXPECT_EQ(out.wMinute, c.minute);
    EXPECT_EQ(out.wSecond, c.second);
    EXPECT_EQ(out.wMilliseconds, c.milliseconds);
    if (c.dayOfWeek >= 0) {
      EXPECT_EQ(out.wDayOfWeek, c.dayOfWeek);
    }
  }
}

TEST(TimeTest, FileTimeBeyondTheValidRangeIsRefused) {
  const FILETIME tooLarge = MakeFileTime(0x8000000000000000ull);
  SYSTEMTIME out{};
  SetLastError(0);
  EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(FileTimeToSystemTime(nullptr, &out));
  EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, nullptr));
}

// Runs a check with the process time zone set to `zone`, then restores it.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (hadOld_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

TEST(TimeTest, FileTimeToLocalFileTimeShiftsByTheZoneOffset) {
  const ULONGLONG hour = 36'000'000'000ull;
  const FILETIME utc = MakeFileTime(125963012967890000ull);
  FILETIME local{};
  {
    TimeZone japan("JST-9");   // POSIX writes the offset west of UTC
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(FileTimeValue(local), FileTimeValue(utc) + 9 * hour);
  }
  {
    TimeZone west("XST+5");
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(FileTimeValue(local), FileTimeValue(utc) - 5 * hour);
    // Before 1601 there is no FILETIME.
    const FILETIME early = MakeFileTime(hour);
    EXPECT_FALSE(FileTimeToLocalFileTime(&early, &local));
  }
}

TEST(TimeTest, SystemTimeAgreesWithTheCalendarClock) {
  const std::time_t before = std::time(nullptr);
  SYSTEMTIME now{};
  GetSystemTime(&now);
  const std::time_t after = std::time(nullptr);
  std::tm parts{};
  parts.tm_year = now.wYear - 1900;
  parts.tm_mon = now.wMonth - 1;
  parts.tm_mday = now.wDay;
  parts.tm_hour = now.wHour;
  parts.tm_min = now.wMinute;
  parts.tm_sec = now.wSecond;
  const std::time_t seconds = timegm(&parts);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_EQ(now.wDayOfWeek, parts.tm_wday);
  EXPECT_LT(now.wMilliseconds, 1000);

  TimeZone japan("JST-9");
  SYSTEMTIME local{};
  GetLocalTime(&local);
  // 9 hours ahead of UTC, whatever the day boundary.
  const int utcMinutes = now.wHour * 60 + now.wMinute;
  const int localMinutes = local.wHour * 60 + local.wMinute;
  const int difference = ((localMinutes - utcMinutes) % 1440 + 1440) % 1440;
  EXPECT_TRUE(difference == 540 || difference == 541) << difference;
}

TEST(TimeTest, CountersRunOnOneMonotonicClock) {
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_GT(frequency.QuadPart, 0);
  LARGE_INTEGER again{};
  QueryPerformanceFrequency(&again);
  EXPECT_EQ(again.QuadPart, frequency.QuadPart);

  // The counter, in milliseconds, lies between two readings of the tick count.
  const ULONGLONG ticksBefore = GetTickCount64();
  LARGE_INTEGER counter{};
  ASSERT_TRUE(QueryPerformanceCounter(&counter));
  const ULONGLONG ticksAfter = GetTickCount64();
  const ULONGLONG counterMs = static_cast<ULONGLONG>(counter.QuadPart) / (static_cast<ULONGLONG>(frequency.QuadPart) / 1000);
  EXPECT_GE(counterMs, ticksBefore);
  EXPECT_LE(counterMs, ticksAfter);

  LARGE_INTEGER later{};
  for (int i = 0; i < 1000; ++i) {
    QueryPerformanceCounter(&later);
    ASSERT_GE(later.QuadPart, counter.QuadPart);
    counter = later;
  }
  // The 32-bit count is the 64-bit one truncated.
  const ULONGLONG wide = GetTickCount64();
  const DWORD narrow = GetTickCount();
  EXPECT_LE(static_cast<DWORD>(narrow - static_cast<DWORD>(wide)), static_cast<DWORD>(GetTickCount64() - wide));
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(TimeTest, SleepWaitsAtLeastTheTimeAsked) {
  const ULONGLONG start = GetTickCount64();
  Sleep(30);
  EXPECT_GE(GetTickCount64() - start, 29u);   // tick counts are truncated to whole ms
  Sleep(0);   // only yields
}

}  // namespace

// Clocks and calendar times. The tick counts and the performance counter run
// on CLOCK_MONOTONIC; calendar times on CLOCK_REALTIME. A FILETIME counts
// 100-nanosecond intervals since 1601-01-01 00:00 UTC.
#include <time.h>

#include <cstdint>

#include "Win32Kernel.h"

namespace {

// 100 ns units: the counter's frequency is 10 MHz.
constexpr LONGLONG kPerformanceFrequency = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochInFileTimeSeconds = 11'644'473'600;
constexpr std::int64_t kFileTimeUnitsPerSecond = 10'000'000;

// Both the monotonic and the real-time readings go through this helper.
timespec Now(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return now;
}

// The nanoseconds are truncated: 5 s plus 999999999 ns gives 5999 ms.
ULONGLONG MonotonicMilliseconds() {
  const timespec now = Now(CLOCK_MONOTONIC);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1'000'000u;
}

// Days since 1970-01-01 to a proleptic Gregorian date (valid far beyond the
// FILETIME range), computed with 400-year eras.
void CivilFromDays(std::int64_t days, int* year, int* month, int* day) {
  days += 719468;   // shift the epoch to 0000-03-01
  // This rounds the era toward negative infinity for days before 0000-03-01, since / truncates
  // toward zero.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  // Traced for days = 0: the shifted value is 719468, era 4, dayOfEra 135080, yearOfEra (135080 -
  // 92 + 3 - 0) / 365 = 369, dayOfYear 306, monthIndex 10, giving day 1, month 1 and year 369 +
  // 1600 + 1 = 1970.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Years here start in March, so a leap day falls at the end of the year. That is why January and
  // February add 1 to the year.
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;   // 0 = March
  *day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  *month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

// For example, FloorDiv(-1, 86400) gives -1 where plain division gives 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

void FillSystemTime(const tm& parts, long nanoseconds, LPSYSTEMTIME out) {
  out->wYear = static_cast<WORD>(parts.tm_year + 1900);
  out->wMonth = static_cast<WORD>(parts.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  out->wDay = static_cast<WORD>(parts.tm_mday);
  out->wHour = static_cast<WORD>(parts.tm_hour);
  out->wMinute = static_cast<WORD>(parts.tm_min);
  // tm_sec can be 60 during a leap second, and it is held at 59.
  out->wSecond = static_cast<WORD>(parts.tm_sec > 59 ? 59 : parts.tm_sec);   // no leap second in a SYSTEMTIME
  // The milliseconds are truncated, not rounded.
  out->wMilliseconds = static_cast<WORD>(nanoseconds / 1'000'000);
}

ULONGLONG FileTimeValue(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

// Truncating to 32 bits makes this count wrap to 0 every 2^32 ms, about 49.7 days; GetTickCount64
// keeps the full value.
DWORD GetTickCount() { return static_cast<DWORD>(MonotonicMilliseconds()); }

ULONGLONG GetTickCount64() { return MonotonicMilliseconds(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const timespec now = Now(CLOCK_MONOTONIC);
  // Nanoseconds are truncated to 100 ns units: 1 s plus 250 ns gives 10000002.
  count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * kPerformanceFrequency + now.tv_nsec / 100;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  frequency->QuadPart = kPerformanceFrequency;
  return TRUE;
}

void GetLocalTime(LPSYSTEMTIME time) {
  if (time == nullptr) return;
  const timespec now = Now(CLOCK_REALTIME);
  tm parts{};
  // localtime_r applies the process's time zone and daylight-saving rules.
  localtime_r(&now.tv_sec, &parts);
  FillSystemTime(parts, now.tv_nsec, time);
}

void GetSystemTime(LPSYSTEMTIME time) {
  if (time == nullptr) return;
  const timespec now = Now(CLOCK_REALTIME);
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  FillSystemTime(parts, now.tv_nsec, time);
}

// Shifts by the local zone's current offset from UTC (daylight saving as it
// is now, not as it was at that time, which is what Windows does too).
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  if (fileTime == nullptr || localFileTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const timespec now = Now(CLOCK_REALTIME);
  tm parts{};
  localtime_r(&now.tv_sec, &parts);
  // tm_gmtoff holds seconds east of UTC: a zone at UTC+2 gives 7200 s, that is 72000000000 units,
  // and zones west of UTC give a negative shift.
  const std::int64_t shift = static_cast<std::int64_t>(parts.tm_gmtoff) * kFileTimeUnitsPerSecond;
  const ULONGLONG value = FileTimeValue(*fileTime);
  // The call is refused when the shift would take the value below 0 or past the largest 64-bit
  // count.
  if ((shift < 0 && value < static_cast<ULONGLONG>(-shift)) ||
      (shift > 0 && value > ~0ull - static_cast<ULONGLONG>(shift))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ULONGLONG local = value + static_cast<ULONGLONG>(shift);
  localFileTime->dwLowDateTime = static_cast<DWORD>(local);
  localFileTime->dwHighDateTime = static_cast<DWORD>(local >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (fileTime == nullptr || systemTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ULONGLONG value = FileTimeValue(*fileTime);
  if (value > 0x7FFFFFFFFFFFFFFFull) {   // beyond what a FILETIME may hold
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Whole seconds are split off here; the fraction left over gives the milliseconds further down.
  const std::int64_t totalSeconds = static_cast<std::int64_t>(value / kFileTimeUnitsPerSecond);
  // The result is negative for dates before 1970, which is why floor division follows.
  const std::int64_t unixSeconds = totalSeconds - kUnixEpochInFileTimeSeconds;
  // For example, one second before 1970 gives unixSeconds -1, then days -1 and secondOfDay 86399,
  // which is 1969-12-31 23:59:59. Truncating division would have given a negative second of the
  // day.
  const std::int64_t days = FloorDiv(unixSeconds, 86400);
  const std::int64_t secondOfDay = unixSeconds - days * 86400;
  int year = 0;
  int month = 0;
  int day = 0;
  // The largest accepted value, 2^63 - 1 units, is about 922337203685 seconds, which lands in
  // about year 30828, so the year fits a WORD.
  CivilFromDays(days, &year, &month, &day);
  systemTime->wYear = static_cast<WORD>(year);
  systemTime->wMonth = static_cast<WORD>(month);
  systemTime->wDay = static_cast<WORD>(day);
  // 1970-01-01 was a Thursday (4).
  systemTime->wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 4) % 7);
  systemTime->wHour = static_cast<WORD>(secondOfDay / 3600);
  systemTime->wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
  systemTime->wSecond = static_cast<WORD>(secondOfDay % 60);
  // The remainder in 100 ns units divided by 10000 gives whole milliseconds.
  systemTime->wMilliseconds = static_cast<WORD>(value % kFileTimeUnitsPerSecond / 10'000);
  return TRUE;
}

// Clocks, the frame wait, the local date, the text clipboard and the fatal
// exit, over the Windows function table.
//
// The raw clock is the performance counter; where it is missing, the
// millisecond count of winmm stands in, in its own unit. Conversions between
// counts and time multiply before they divide, and switch to 128-bit
// arithmetic only where the 64-bit product could overflow.
#include "MdSystemWin.h"

#include <cstdarg>
#include <cstring>

#include "MdBase.h"
#include "MdChar.h"
#include "MdLibraryLock.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdPrintf.h"
#include "MdSystem.h"
#include "MdThreadWin.h"
#include "MdWinAPI.h"
#include "MdWindow.h"

namespace MdLib {

namespace {

constexpr UINT kClipboardUnicodeText = 13;   // CF_UNICODETEXT

bool HasMillisecondClock() {
  return WinAPIData.WinmmDLL != nullptr && WinAPIData.timeGetTimeFunc != nullptr;
}

bool HasPerformanceCounter() {
  return LibrarySystem.performanceCounterAvailable && WinAPIData.QueryPerformanceCounterFunc != nullptr;
}

std::uint64_t ReadPerformanceCounter() {
  LARGE_INTEGER count{};
  WinAPIData.QueryPerformanceCounterFunc(&count);
  return static_cast<std::uint64_t>(count.QuadPart);
}

// value x multiplier / divisor; the 128-bit product is used from `threshold`
// on (the 64-bit one is exact below it). 0 for a zero divisor.
std::uint64_t ScaleCount(std::uint64_t value, std::uint64_t multiplier, std::uint64_t divisor,
                         std::uint64_t threshold) {
  if (divisor == 0) return 0;
  if (value < threshold) return value * multiplier / divisor;
  std::uint32_t product[4];
  Multiply128(value, multiplier, product);
  std::uint64_t quotient = 0;
  Divide128(product, divisor, &quotient);
  return quotient;
}

int WideLength(const WCHAR* text) {
  int length = 0;
  while (text[length] != 0) ++length;
  return length;
}

}  // namespace

// ---- system readings for start-up ----

std::uint64_t ReadPerformanceFrequency() {
  MakeWinApiTablePresent();
  if (WinAPIData.QueryPerformanceFrequencyFunc == nullptr) return 0;
  LARGE_INTEGER frequency{};
  if (!WinAPIData.QueryPerformanceFrequencyFunc(&frequency)) return 0;
  return static_cast<std::uint64_t>(frequency.QuadPart);
}

int GetDesktopBitsPerPixel() {
  MakeWinApiTablePresent();
  if (WinAPIData.GetDCFunc == nullptr || WinAPIData.ReleaseDCFunc == nullptr ||
      WinAPIData.GetDeviceCapsFunc == nullptr) {
    return 0;
  }
  const HDC screen = WinAPIData.GetDCFunc(nullptr);
  if (screen == nullptr) return 0;
  const int bits = WinAPIData.GetDeviceCapsFunc(screen, PLANES) * WinAPIData.GetDeviceCapsFunc(screen, BITSPIXEL);
  WinAPIData.ReleaseDCFunc(nullptr, screen);
  return bits;
}

// ---- clocks ----

int GetMillisecondCount() {
  MakeWinApiTablePresent();
  if (!HasMillisecondClock()) return -1;
  return static_cast<int>(WinAPIData.timeGetTimeFunc() & 0x7FFFFFFFu);
}

std::uint64_t GetMicrosecondCount() {
  MakeWinApiTablePresent();
  if (HasPerformanceCounter()) {
    // Always in 128 bits: the counter itself is already large.
    return ScaleCount(ReadPerformanceCounter(), 1000000, LibrarySystem.performanceFrequency, 0);
  }
  if (!HasMillisecondClock()) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(WinAPIData.timeGetTimeFunc()) * 1000;
}

std::uint64_t GetPerfCount() {
  // Made present here too: a wait before start-up or after shut-down would
  // otherwise read a clock that never moves and spin for ever.
  MakeWinApiTablePresent();
  if (HasPerformanceCounter()) return ReadPerformanceCounter();
  if (!HasMillisecondClock()) return 0;
  return WinAPIData.timeGetTimeFunc();
}

std::uint64_t MillisecondsToPerfCount(std::int64_t milliseconds) {
  const std::uint64_t frequency = LibrarySystem.performanceFrequency;
  if (frequency == 0 || milliseconds <= 0) return 0;
  std::uint32_t product[4];
  Multiply128(frequency, static_cast<std::uint64_t>(milliseconds), product);
  if (product[2] == 0 && product[3] == 0) {
    const std::uint64_t low = (static_cast<std::uint64_t>(product[1]) << 32) | product[0];
    return low / 1000;
  }
  std::uint64_t quotient = 0;
  Divide128(product, 1000, &quotient);
  return quotient;
}

std::uint64_t PerfCountToMicroseconds(std::uint64_t counts) {
  return ScaleCount(counts, 1000000, LibrarySystem.performanceFrequency, std::uint64_t{1} << 40);
}

std::uint64_t PerfCountToNanoseconds(std::uint64_t counts) {
  return ScaleCount(counts, 1000000000, LibrarySystem.performanceFrequency, std::uint64_t{1} << 32);
}

// ---- the frame wait ----

int WaitMilliseconds(int milliseconds) { return WaitWithSpinMargin(milliseconds, kWaitSpinMarginMicroseconds); }

int SleepMicroseconds(int microseconds) {
  MakeWinApiTablePresent();
  if (microseconds <= 0) return 0;
  const WinApiTable& api = WinAPIData;
  if (api.CreateWaitableTimerExWFunc == nullptr || api.SetWaitableTimerFunc == nullptr ||
      api.WaitForSingleObjectFunc == nullptr || api.CloseHandleFunc == nullptr) {
    return -1;
  }
  // A timer of its own for each rest: any thread may rest, and a rest is
  // rare next to what it waits for.
  const HANDLE timer = api.CreateWaitableTimerExWFunc(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                                      TIMER_ALL_ACCESS);
  if (timer == nullptr) return -1;
  LARGE_INTEGER due{};
  due.QuadPart = -10 * static_cast<LONGLONG>(microseconds);   // relative, in 100 ns
  int result = -1;
  if (api.SetWaitableTimerFunc(timer, &due, 0, nullptr, nullptr, FALSE) &&
      api.WaitForSingleObjectFunc(timer, INFINITE) == WAIT_OBJECT_0) {
    result = 0;
  }
  api.CloseHandleFunc(timer);
  return result;
}

int WaitWithSpinMargin(int milliseconds, int spinMarginMicroseconds) {
  if (milliseconds < 0) return 0;
  MakeWinApiTablePresent();
  const bool counter = HasPerformanceCounter();
  // Without any clock there is nothing to wait by.
  if (!counter && !HasMillisecondClock()) return 0;

  // Elapsed counts since the start, in the raw clock's unit. The millisecond
  // fallback is a 32-bit clock: its difference is taken in 32 bits, so a
  // wait across its wrap still ends.
  const std::uint64_t start = GetPerfCount();
  auto elapsed = [&]() -> std::uint64_t {
    const std::uint64_t now = GetPerfCount();
    return counter ? now - start : static_cast<std::uint32_t>(now - start);
  };
  const std::uint64_t whole =
      counter ? MillisecondsToPerfCount(milliseconds) : static_cast<std::uint64_t>(milliseconds);
  const std::uint64_t oneMillisecond = counter ? MillisecondsToPerfCount(1) : 1;
  // The margin in the clock's unit; the millisecond clock rounds it up.
  const int margin = spinMarginMicroseconds > 0 ? spinMarginMicroseconds : 0;
  const std::uint64_t marginCounts =
      counter ? ScaleCount(static_cast<std::uint64_t>(margin), LibrarySystem.performanceFrequency, 1000000,
                           std::uint64_t{1} << 40)
              : static_cast<std::uint64_t>((margin + 999) / 1000);

  // Up to the margin: a pump, then a rest of at most 1 ms, again and again.
  // The rests are taken on the high-resolution timer, so the last one ends
  // where the margin begins and the margin only has to hold how late a rest
  // wakes. Without that timer they are sleeps of 1 ms, which end later than
  // asked for; the part under a millisecond is then spun instead of slept.
  bool restsOnTimer = counter;
  if (whole > marginCounts) {
    const std::uint64_t pumpPart = whole - marginCounts;
    for (;;) {
      if (elapsed() >= pumpPart) break;
      if (PumpWindowMessagesCore() != 0) return 0;
      const std::uint64_t done = elapsed();
      if (done >= pumpPart) break;
      const std::uint64_t left = pumpPart - done;
      if (restsOnTimer) {
        const std::uint64_t step = left < oneMillisecond ? left : oneMillisecond;
        // Rounded up: a rest a microsecond too short would cost another pump.
        const std::uint64_t microseconds = PerfCountToMicroseconds(step) + 1;
        if (SleepMicroseconds(static_cast<int>(microseconds)) == 0) continue;
        restsOnTimer = false;
      }
      if (counter && left < oneMillisecond) break;
      SleepMilliseconds(1);
    }
  }
  // The rest is spun, which keeps the frame period exact.
  while (elapsed() < whole) {
  }
  return 0;
}

int GetLocalDateTime(LocalDateTime* dateTime) {
  if (dateTime == nullptr) return -1;
  MakeWinApiTablePresent();
  SYSTEMTIME time{};
  if (WinAPIData.GetLocalTimeFunc != nullptr) WinAPIData.GetLocalTimeFunc(&time);
  dateTime->Year = time.wYear;
  dateTime->Month = time.wMonth;
  dateTime->Day = time.wDay;
  dateTime->Hour = time.wHour;
  dateTime->Minute = time.wMinute;
  dateTime->Second = time.wSecond;
  return 0;
}

// ---- clipboard ----

int ReadClipboardTextCore(WCHAR* bufferOrNull) {
  MakeWinApiTablePresent();
  const WinApiTable& api = WinAPIData;
  if (api.OpenClipboardFunc == nullptr || api.CloseClipboardFunc == nullptr ||
      api.IsClipboardFormatAvailableFunc == nullptr || api.GetClipboardDataFunc == nullptr ||
      api.GlobalSizeFunc == nullptr || api.GlobalLockFunc == nullptr || api.GlobalUnlockFunc == nullptr) {
    return -1;
  }
  if (!api.OpenClipboardFunc(MainWindow.mainWindow)) return -1;
  const HANDLE data = api.IsClipboardFormatAvailableFunc(kClipboardUnicodeText)
                          ? api.GetClipboardDataFunc(kClipboardUnicodeText)
                          : nullptr;
  if (data == nullptr) {
    api.CloseClipboardFunc();
    return -1;
  }

  const SIZE_T blockSize = api.GlobalSizeFunc(data);
  if (bufferOrNull == nullptr) {
    api.CloseClipboardFunc();
    return static_cast<int>(blockSize) + 1;
  }

  // The copy stays inside the block even when its text has no terminator:
  // the last unit of the block then becomes one, so a caller that sized its
  // buffer by the size query is never overrun.
  const WCHAR* text = static_cast<const WCHAR*>(api.GlobalLockFunc(data));
  const SIZE_T units = blockSize / sizeof(WCHAR);
  if (text != nullptr && units > 0) {
    SIZE_T i = 0;
    for (; i + 1 < units && text[i] != 0; ++i) bufferOrNull[i] = text[i];
    bufferOrNull[i] = 0;
  } else {
    bufferOrNull[0] = 0;
  }
  if (text != nullptr) api.GlobalUnlockFunc(data);
  api.CloseClipboardFunc();
  return 0;
}

int WriteClipboardTextCore(const WCHAR* text) {
  MakeWinApiTablePresent();
  const WinApiTable& api = WinAPIData;
  if (text == nullptr || api.GlobalAllocFunc == nullptr || api.GlobalFreeFunc == nullptr) return -1;
  const std::size_t bytes = (static_cast<std::size_t>(WideLength(text)) + 1) * sizeof(WCHAR);
  const HGLOBAL block = api.GlobalAllocFunc(GMEM_FIXED, bytes);
  if (block == nullptr) return -1;
  // A fixed block's handle is its address.
  std::memcpy(block, text, bytes);

  if (api.OpenClipboardFunc == nullptr || api.CloseClipboardFunc == nullptr || api.EmptyClipboardFunc == nullptr ||
      api.SetClipboardDataFunc == nullptr || !api.OpenClipboardFunc(MainWindow.mainWindow)) {
    api.GlobalFreeFunc(block);
    return 0;
  }
  api.EmptyClipboardFunc();
  // The clipboard owns the block once it took it; a refused block is ours to free.
  if (api.SetClipboardDataFunc(kClipboardUnicodeText, block) == nullptr) api.GlobalFreeFunc(block);
  api.CloseClipboardFunc();
  return 0;
}

int ReadClipboardText(WCHAR* bufferOrNull) {
  return ReadClipboardTextCore(bufferOrNull);
}

int WriteClipboardText(const WCHAR* text) {
  return WriteClipboardTextCore(text);
}

// ---- fatal exit ----

void FatalErrorExit(const WCHAR* text) {
  // Logged first, so the message is kept even when a component's end fails.
  AddLogTextW(text != nullptr ? text : u"");
  AddLogTextW(u"\n");
  ShutdownLibraryCore();
  MakeWinApiTablePresent();
  ReleaseLibraryLockResources();
  if (WinAPIData.ExitProcessFunc != nullptr) WinAPIData.ExitProcessFunc(static_cast<UINT>(-1));
  ::ExitProcess(static_cast<UINT>(-1));
}

int FatalErrorExitText(const char16_t* text) {
  if (text == nullptr) text = u"";
  const int wideCode = GetWideCharCode();
  if (wideCode == MD_CHARCODE_UTF16LE) FatalErrorExit(text);

  // Room for the text in the wide code's own units (two or four bytes).
  const int length = WideLength(text);
  int unitSize = GetCharCodeUnitSize(wideCode);
  if (unitSize != 2 && unitSize != 4) unitSize = 2;
  const std::size_t bytes = (static_cast<std::size_t>(length) + 16) * static_cast<std::size_t>(unitSize);
  WCHAR stackBuffer[512];
  WCHAR* buffer = stackBuffer;
  if (bytes > sizeof(stackBuffer)) {
    buffer = static_cast<WCHAR*>(AllocMemoryBlock(bytes, __FILE__, __LINE__));
    if (buffer == nullptr) return -1;
  }
  buffer[0] = 0;
  TranscodeString(text, -1, MD_CHARCODE_UTF16LE, buffer, static_cast<int>(bytes), wideCode);
  FatalErrorExit(buffer);
}

int FatalErrorExitFormat(const char16_t* format, ...) {
  char16_t text[1024];
  text[0] = 0;
  va_list args;
  va_start(args, format);
  FormatStringVByCode(MD_CHARCODE_UTF16LE, 1, GetLibraryCharCode(), GetWideCharCode(), text, 1024, format, args);
  va_end(args);
  return FatalErrorExitText(text);
}

}  // namespace MdLib

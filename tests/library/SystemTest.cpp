// The library's life cycle, its message pump, the clocks and their
// conversions, the frame wait, the clipboard and the fatal exit. Runs
// headless: SDL's dummy video driver gives one 1024 x 768 display.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "MdASyncLoad.h"
#include "MdFile.h"
#include "MdHandle.h"
#include "MdLog.h"
#include "MdSystem.h"
#include "MdSystemWin.h"
#include "MdWinAPI.h"
#include "MdWindow.h"
#include "MemoryTestSupport.h"
#include "Win32Platform.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// Runs headless, in a fresh folder that receives "Log.txt"; every test ends
// with the library shut down and the component hooks as the test found them
// (the library's own text input among them, which later tests start).
class SystemTest : public memory_test::WindowFolderTest {
 protected:
  void SetUp() override {
    WindowFolderTest::SetUp();
    savedComponents_ = LibraryComponents;
    savedTextInputFrame_ = ProcessTextInputFrameHook;
  }
  void TearDown() override {
    ShutdownLibrary();
    LibraryComponents = savedComponents_;
    ProcessTextInputFrameHook = savedTextInputFrame_;
    WindowFolderTest::TearDown();
  }

 private:
  LibraryComponentHooks savedComponents_{};
  int (*savedTextInputFrame_)() = nullptr;
};

// The pump's services, recorded in the order they run.
std::vector<std::string> g_calls;
int RecordStreaming() { g_calls.push_back("streaming"); return 0; }
int RecordOneShot() { g_calls.push_back("one-shot"); return 0; }
int RecordD3D9() { g_calls.push_back("d3d9"); return 0; }
int RecordMidi() { g_calls.push_back("midi"); return 0; }
int RecordNetwork(int flag) { g_calls.push_back("network " + std::to_string(flag)); return 0; }
int RecordAudioDevice() { g_calls.push_back("audio device"); return 0; }
int RecordTextInput() {
  g_calls.push_back("text input");
  // The frame may pump; that pump must not run the frame again.
  g_calls.push_back("nested pump " + std::to_string(PumpWindowMessagesCore()));
  return 0;
}

void InstallRecorders() {
  g_calls.clear();
  LibraryComponents.runStreamingSoundSteps = RecordStreaming;
  LibraryComponents.deleteFinishedOneShotSounds = RecordOneShot;
  LibraryComponents.releaseD3D9AuxObjects = RecordD3D9;
  LibraryComponents.updateMidiPlayStates = RecordMidi;
  LibraryComponents.pumpNetworkMessages = RecordNetwork;
  LibraryComponents.handleAudioDeviceChange = RecordAudioDevice;
  ProcessTextInputFrameHook = RecordTextInput;
}

int CountOf(const std::string& name) {
  int count = 0;
  for (const std::string& call : g_calls) count += call == name ? 1 : 0;
  return count;
}

// ---- life cycle ----

TEST_F(SystemTest, StartAndEndTwiceEachGiveZero) {
  EXPECT_EQ(ShutdownLibrary(), 0);   // before any start

  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(LibrarySystem.initialised, 1);
  EXPECT_EQ(LibrarySystem.startingUp, 0);
  const HWND window = MainWindow.mainWindow;
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(InitializeLibrary(), 0);   // already started: nothing changes
  EXPECT_EQ(MainWindow.mainWindow, window);

  EXPECT_EQ(ShutdownLibrary(), 0);
  EXPECT_EQ(LibrarySystem.initialised, 0);
  EXPECT_EQ(ShutdownLibrary(), 0);

  // The start folder is the working folder again, and the log holds the
  // start's frame and the end's memory dump.
  WCHAR folder[1024] = {};
  WinGetCurrentDirectory(1024, folder);
  EXPECT_EQ(std::u16string(folder), std::u16string(LibrarySystem.startFolder));
  const std::vector<std::string> lines = LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "ZEdirirの初期化処理開始");
  bool ended = false;
  for (const std::string& line : lines) ended = ended || line == "ZEdirirの初期化処理終了";
  EXPECT_TRUE(ended);
  EXPECT_TRUE(LogContains("Alloc memory dump"));

  // A second life after the first.
  EXPECT_EQ(InitializeLibrary(), 0);
  EXPECT_NE(MainWindow.mainWindow, nullptr);
  EXPECT_EQ(ShutdownLibrary(), 0);
}

TEST_F(SystemTest, StartClearsTheEndRequestAndRecordsTheCounterFrequency) {
  SetLibraryEndRequest();
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(GetLibraryEndRequest(), 0);
  EXPECT_NE(LibrarySystem.performanceFrequency, 0u);
  EXPECT_EQ(LibrarySystem.performanceCounterAvailable, 1);
}

TEST_F(SystemTest, FileLayerAsksTheAsyncLoadSwitch) {
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(IsAsyncLoadEnabled(), 0);
  // Opened at once, a missing file gives no handle...
  EXPECT_EQ(OpenFileForReadW(u"missing.bin", 0), 0);

  // ...queued, the open gives a handle at once and fails later.
  SetAsyncLoadEnabled(5);
  EXPECT_EQ(IsAsyncLoadEnabled(), 1);
  const int handle = OpenFileForReadW(u"missing.bin", 0);
  EXPECT_GT(handle, 0);
  WaitHandleAsyncLoad(handle);
  DestroyHandle(handle);
  SetAsyncLoadEnabled(0);
}

// A graphics start-up that fails ends the start with -1 and the failure line.
int FailingGraphics() { return -1; }

TEST_F(SystemTest, FailedGraphicsStartFailsTheStart) {
  LibraryComponents.startGraphicsSystem = FailingGraphics;
  EXPECT_EQ(InitializeLibrary(), -1);
  EXPECT_EQ(LibrarySystem.initialised, 0);
  EXPECT_EQ(LibrarySystem.startingUp, 0);
  EXPECT_EQ(LogLines().back(), "ZEdirirの初期化処理失敗");
  // The window layer stays as it was (the caller ends the process); end it here.
  ShutdownMainWindow();
  ShutdownCom();
}

int Requests24Bits() { return 24; }

TEST_F(SystemTest, RequestedDepthOf24IsRefused) {
  WindowGraphics.queryScreenBitDepth = Requests24Bits;
  EXPECT_EQ(InitializeLibrary(), -1);
  WindowGraphics.queryScreenBitDepth = nullptr;
  EXPECT_EQ(LibrarySystem.initialised, 0);
  EXPECT_EQ(LibrarySystem.startingUp, 0);
  EXPECT_EQ(GetLibraryLastErrorCode(), 0x01010001);
  EXPECT_EQ(std::u16string(GetLibraryLastErrorText()), u"ZEdirirの初期化処理失敗\n");
  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "\tZEdirirは２４ビットカラーモードに対応していません");
  EXPECT_EQ(lines.back(), "ZEdirirの初期化処理失敗");
  EXPECT_EQ(MainWindow.mainWindow, nullptr);   // refused before the window
}

// ---- the pump ----

TEST_F(SystemTest, WithoutMainWindowThePumpReturnsAtOnce) {
  MainWindow.windowEnd = 0;   // a library that an earlier test shut down leaves its end mark
  InstallRecorders();
  MakeWinApiTablePresent();
  ASSERT_NE(WinAPIData.PostThreadMessageWFunc, nullptr);
  const DWORD thread = WinAPIData.GetCurrentThreadIdFunc();
  ASSERT_TRUE(WinAPIData.PostThreadMessageWFunc(thread, WM_USER + 7, 1, 2));

  const unsigned int before = LibrarySystem.pumpCount;
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(LibrarySystem.pumpCount, before + 1);
  EXPECT_TRUE(g_calls.empty());   // no service ran

  // The message was not taken.
  MSG message{};
  ASSERT_TRUE(WinPeekMessage(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_USER + 7));
}

TEST_F(SystemTest, PerCallServicesRunInTheirOrder) {
  ASSERT_EQ(InitializeLibrary(), 0);
  InstallRecorders();
  const int processors = MainWindow.processorCount;

  MainWindow.processorCount = 4;
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"one-shot", "d3d9", "midi", "network 1", "audio device",
                                                "text input", "nested pump 0"}));
  EXPECT_EQ(LibrarySystem.textInputGuard, 0);

  // A single processor also streams sound first.
  g_calls.clear();
  MainWindow.processorCount = 1;
  EXPECT_EQ(PumpWindowMessages(), 0);
  ASSERT_FALSE(g_calls.empty());
  EXPECT_EQ(g_calls.front(), "streaming");
  MainWindow.processorCount = processors;
}

TEST_F(SystemTest, InactiveWindowHoldsThePumpUntilTenPassesOfAClose) {
  ASSERT_EQ(InitializeLibrary(), 0);
  // Start-up's own window events are taken first.
  for (int i = 0; i < 3; ++i) PumpWindowMessages();
  InstallRecorders();
  ProcessTextInputFrameHook = nullptr;

  // Inactive with a close request: ten passes, each with the idle services,
  // then the per-call services once.
  MainWindow.active = 0;
  MainWindow.closeState = 4;
  MainWindow.paused = 0;
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(CountOf("d3d9"), 10 + 1);
  EXPECT_EQ(CountOf("network 1"), 10 + 1);
  EXPECT_EQ(MainWindow.paused, 1);

  // Running while inactive: one pass, no idle services.
  g_calls.clear();
  MainWindow.runWhileInactive = 1;
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(CountOf("d3d9"), 1);
  MainWindow.runWhileInactive = 0;
  MainWindow.active = 1;
  MainWindow.closeState = 0;
}

TEST_F(SystemTest, TakenQuitMessageEndsThePump) {
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(PumpWindowMessages(), 0);
  ASSERT_NE(WinAPIData.PostQuitMessageFunc, nullptr);
  WinAPIData.PostQuitMessageFunc(0);
  EXPECT_EQ(PumpWindowMessages(), -1);
  EXPECT_EQ(MainWindow.windowEnd, 1);
  EXPECT_EQ(GetLibraryEndRequest(), 1);
  EXPECT_EQ(PumpWindowMessages(), -1);
}

TEST_F(SystemTest, SdlQuitIsACloseRequestAndTheNextPumpEnds) {
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(TakeWindowCloseRequest(0), 0);

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  PumpWindowMessages();
  EXPECT_EQ(TakeWindowCloseRequest(0), 1);
  EXPECT_EQ(PumpWindowMessages(), -1);
  EXPECT_EQ(ShutdownLibrary(), 0);
}

// ---- clocks ----

// Sets the counter frequency for one conversion check and puts it back.
class FrequencyScope {
 public:
  explicit FrequencyScope(std::uint64_t frequency) : saved_(LibrarySystem.performanceFrequency) {
    LibrarySystem.performanceFrequency = frequency;
  }
  ~FrequencyScope() { LibrarySystem.performanceFrequency = saved_; }

 private:
  std::uint64_t saved_;
};

TEST(SystemClockTest, MillisecondsToCounts) {
  struct Case {
    std::uint64_t frequency;
    std::int64_t milliseconds;
    std::uint64_t counts;
  };
  const Case cases[] = {
      {10000000, 16, 160000},
      {3579545, 1000, 3579545},
      {3579545, 1, 3579},   // 3579.545 rounded down
      // 10^7 x 2 x 10^12 = 2 x 10^19 is above 2^64 (about 1.8447 x 10^19).
      {10000000, 2000000000000, 20000000000000000},
      {10000000, -5, 0},
      {0, 1000, 0},
  };
  for (const Case& c : cases) {
    FrequencyScope scope(c.frequency);
    EXPECT_EQ(MillisecondsToPerfCount(c.milliseconds), c.counts) << c.frequency << " " << c.milliseconds;
  }
}

TEST(SystemClockTest, CountsToMicrosecondsAndNanoseconds) {
  struct Case {
    std::uint64_t frequency;
    std::uint64_t counts;
    std::uint64_t microseconds;
    std::uint64_t nanoseconds;
  };
  const std::uint64_t two40 = std::uint64_t{1} << 40;   // 1,099,511,627,776
  const Case cases[] = {
      // Just below and at 2^40, where the 128-bit path begins.
      {10000000, two40 - 1, 109951162777, 109951162777500},
      {10000000, two40, 109951162777, 109951162777600},
      {3000000, two40, 366503875925, 366503875925333},
      // 2^50 and 2^45 counts: the 64-bit products would overflow.
      {10000000, std::uint64_t{1} << 50, 112589990684262, 112589990684262400},
      {10000000, std::uint64_t{1} << 45, 3518437208883, 3518437208883200},
      // 2^32, where the nanosecond 128-bit path begins.
      {10000000, std::uint64_t{1} << 32, 429496729, 429496729600},
      {0, two40, 0, 0},
  };
  for (const Case& c : cases) {
    FrequencyScope scope(c.frequency);
    EXPECT_EQ(PerfCountToMicroseconds(c.counts), c.microseconds) << c.frequency << " " << c.counts;
    EXPECT_EQ(PerfCountToNanoseconds(c.counts), c.nanoseconds) << c.frequency << " " << c.counts;
  }
}

TEST_F(SystemTest, ClocksMoveForward) {
  ASSERT_EQ(InitializeLibrary(), 0);
  const std::uint64_t count = GetPerfCount();
  const std::uint64_t micro = GetMicrosecondCount();
  const int milli = GetMillisecondCount();
  WaitMilliseconds(3);
  EXPECT_GE(GetMillisecondCount(), milli);
  EXPECT_GE(GetPerfCount() - count, MillisecondsToPerfCount(3));
  EXPECT_GE(GetMicrosecondCount() - micro, 3000u);
}

TEST_F(SystemTest, ShortWaitsSpinAndLongerWaitsPump) {
  ASSERT_EQ(InitializeLibrary(), 0);
  unsigned int before = LibrarySystem.pumpCount;
  EXPECT_EQ(WaitMilliseconds(0), 0);
  EXPECT_EQ(WaitMilliseconds(-20), 0);
  EXPECT_EQ(LibrarySystem.pumpCount, before);

  before = LibrarySystem.pumpCount;
  EXPECT_EQ(WaitMilliseconds(20), 0);
  EXPECT_GE(LibrarySystem.pumpCount, before + 1);

  // Once the program has to end, a wait returns at its first pump.
  WinAPIData.PostQuitMessageFunc(0);
  before = LibrarySystem.pumpCount;
  EXPECT_EQ(WaitMilliseconds(5000), 0);
  EXPECT_EQ(LibrarySystem.pumpCount, before + 1);
}

// The performance counter, Sleep and the waitable timer of the function
// table, driven by the test at 10 MHz: a reading moves the counter by one
// count (0.1 us, which is also the timer's unit); a sleep or a timer's rest
// moves it by its whole time and 60 us more, as a real one wakes late. A
// wait's course then follows from its arguments alone.
constexpr std::uint64_t kLateWake = 600;
std::uint64_t g_fakeCount = 0;
int g_fakeSleeps = 0;
int g_fakeRests = 0;
std::uint64_t g_restEnd = 0;      // the counter where the last sleep or rest ended
std::uint64_t g_timerDue = 0;
bool g_timerRefused = false;
int g_fakeTimerObject = 0;
const HANDLE kFakeTimer = &g_fakeTimerObject;

BOOL FakeQueryPerformanceCounter(LARGE_INTEGER* count) {
  count->QuadPart = static_cast<LONGLONG>(g_fakeCount++);
  return TRUE;
}

void FakeSleep(DWORD milliseconds) {
  ++g_fakeSleeps;
  g_fakeCount += std::uint64_t{milliseconds} * 10000 + kLateWake;
  g_restEnd = g_fakeCount;
}

HANDLE FakeCreateTimer(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD) {
  return g_timerRefused ? nullptr : kFakeTimer;
}

BOOL FakeSetTimer(HANDLE, const LARGE_INTEGER* due, LONG, PTIMERAPCROUTINE, LPVOID, BOOL) {
  g_timerDue = static_cast<std::uint64_t>(-due->QuadPart);
  return TRUE;
}

decltype(WinAPIData.WaitForSingleObjectFunc) g_realWait = nullptr;
decltype(WinAPIData.CloseHandleFunc) g_realClose = nullptr;

DWORD FakeWaitForSingleObject(HANDLE object, DWORD milliseconds) {
  if (object != kFakeTimer) return g_realWait(object, milliseconds);
  ++g_fakeRests;
  g_fakeCount += g_timerDue + kLateWake;
  g_restEnd = g_fakeCount;
  return WAIT_OBJECT_0;
}

BOOL FakeCloseHandle(HANDLE object) { return object == kFakeTimer ? TRUE : g_realClose(object); }

enum class Timer { Offered, Missing, Refused };

class FakeClockScope {
 public:
  explicit FakeClockScope(Timer timer = Timer::Offered) : saved_(WinAPIData), frequency_(10000000) {
    g_fakeCount = 1000000;
    g_fakeSleeps = 0;
    g_fakeRests = 0;
    g_restEnd = g_fakeCount;
    g_timerRefused = timer == Timer::Refused;
    g_realWait = WinAPIData.WaitForSingleObjectFunc;
    g_realClose = WinAPIData.CloseHandleFunc;
    WinAPIData.QueryPerformanceCounterFunc = FakeQueryPerformanceCounter;
    WinAPIData.SleepFunc = FakeSleep;
    WinAPIData.CreateWaitableTimerExWFunc = timer == Timer::Missing ? nullptr : FakeCreateTimer;
    WinAPIData.SetWaitableTimerFunc = FakeSetTimer;
    WinAPIData.WaitForSingleObjectFunc = FakeWaitForSingleObject;
    WinAPIData.CloseHandleFunc = FakeCloseHandle;
  }
  ~FakeClockScope() {
    WinAPIData.QueryPerformanceCounterFunc = saved_.QueryPerformanceCounterFunc;
    WinAPIData.SleepFunc = saved_.SleepFunc;
    WinAPIData.CreateWaitableTimerExWFunc = saved_.CreateWaitableTimerExWFunc;
    WinAPIData.SetWaitableTimerFunc = saved_.SetWaitableTimerFunc;
    WinAPIData.WaitForSingleObjectFunc = saved_.WaitForSingleObjectFunc;
    WinAPIData.CloseHandleFunc = saved_.CloseHandleFunc;
  }

 private:
  WinApiTable saved_;
  FrequencyScope frequency_;
};

// Up to the margin the wait pumps and rests at most 1 ms at a time, on the
// timer when there is one, so that its last rest ends where the margin
// begins; the margin is spun. Worked at 10,000 counts a millisecond, a rest
// of r counts lasting r + 600 and each step costing a few readings:
// - 20 ms, margin 200 us, with the timer: rests must reach 198,000. Rests of
//   1 ms (1,001 us asked, 10,610 counts) start at 0, 10,610, ..., 180,370
//   (18 of them); at 190,980 the last rest is the 7,020 counts left. It ends
//   600 counts into the margin: about 1,400 counts are spun.
// - The same without a timer, or with one that cannot be made: sleeps of
//   1 ms (10,600 counts) while 1 ms or more is left before 198,000, so 18;
//   at 190,800 the 7,200 counts left and the margin, 9,200, are spun.
// - 20 ms without a margin: the last rest (9,020 counts) ends 600 counts
//   after the deadline, the one case that ends late.
// - 2 ms, margin 200 us: rests at 0 (1 ms) and at 10,610 (the 7,390 left).
// - A wait within the margin is spun whole and never pumps.
TEST_F(SystemTest, WaitRestsUntilTheMarginAndSpinsTheRest) {
  ASSERT_EQ(InitializeLibrary(), 0);
  struct Case {
    int milliseconds;
    int marginMicroseconds;
    Timer timer;
    int rests;
    int sleeps;
    std::uint64_t spunAtMost;   // counts from the end of the last rest to the end
  };
  const Case cases[] = {
      {20, 200, Timer::Offered, 19, 0, 2000},
      {20, 200, Timer::Missing, 0, 18, 9300},
      {20, 200, Timer::Refused, 0, 18, 9300},
      {20, 0, Timer::Offered, 19, 0, 10},
      {2, 200, Timer::Offered, 2, 0, 2000},
      {3, 4000, Timer::Offered, 0, 0, 30010},
      {0, 200, Timer::Offered, 0, 0, 10},
  };
  for (const Case& c : cases) {
    FakeClockScope clock(c.timer);
    const unsigned int pumps = LibrarySystem.pumpCount;
    const std::uint64_t start = g_fakeCount;
    EXPECT_EQ(WaitWithSpinMargin(c.milliseconds, c.marginMicroseconds), 0);
    const std::uint64_t whole = static_cast<std::uint64_t>(c.milliseconds) * 10000;
    const std::string name = std::to_string(c.milliseconds) + " ms, margin " + std::to_string(c.marginMicroseconds) +
                             ", timer " + std::to_string(static_cast<int>(c.timer));
    EXPECT_EQ(g_fakeRests, c.rests) << name;
    EXPECT_EQ(g_fakeSleeps, c.sleeps) << name;
    // One pump before each rest or sleep, and before the spin when a sleep
    // would pass the margin.
    const unsigned int steps = static_cast<unsigned int>(c.rests + c.sleeps);
    EXPECT_EQ(LibrarySystem.pumpCount - pumps, c.sleeps > 0 ? steps + 1 : steps) << name;
    EXPECT_LE(g_fakeCount - g_restEnd, c.spunAtMost) << name;
    // Never early, and late by no more than a rest's late waking or a few
    // readings.
    EXPECT_GE(g_fakeCount - start, whole) << name;
    EXPECT_LT(g_fakeCount - start, whole + kLateWake + 100) << name;
  }

  // The frame wait itself spins no more than 0.3 ms of a 20 ms wait.
  {
    FakeClockScope clock;
    const std::uint64_t start = g_fakeCount;
    EXPECT_EQ(WaitMilliseconds(20), 0);
    EXPECT_LE(g_fakeCount - g_restEnd, 3000u);
    EXPECT_GE(g_fakeCount - start, 200000u);
    EXPECT_LT(g_fakeCount - start, 200100u);
  }

  // Once the program has to end, the wait returns at its first pump without
  // resting or spinning.
  FakeClockScope clock;
  WinAPIData.PostQuitMessageFunc(0);
  const std::uint64_t start = g_fakeCount;
  EXPECT_EQ(WaitWithSpinMargin(5000, 1200), 0);
  EXPECT_EQ(g_fakeSleeps + g_fakeRests, 0);
  EXPECT_LT(g_fakeCount - start, 1000u);
}

TEST_F(SystemTest, SleepMicrosecondsRestsOnAHighResolutionTimer) {
  ASSERT_EQ(InitializeLibrary(), 0);
  // The real timer: never shorter than asked.
  for (int microseconds : {50, 400, 1500}) {
    const std::uint64_t start = GetMicrosecondCount();
    EXPECT_EQ(SleepMicroseconds(microseconds), 0);
    EXPECT_GE(GetMicrosecondCount() - start, static_cast<std::uint64_t>(microseconds)) << microseconds;
  }
  EXPECT_EQ(SleepMicroseconds(0), 0);
  EXPECT_EQ(SleepMicroseconds(-5), 0);
  {
    FakeClockScope clock;
    EXPECT_EQ(SleepMicroseconds(250), 0);
    EXPECT_EQ(g_timerDue, 2500u);   // relative, in 100 ns
    EXPECT_EQ(g_fakeRests, 1);
  }
  for (Timer timer : {Timer::Missing, Timer::Refused}) {
    FakeClockScope clock(timer);
    EXPECT_EQ(SleepMicroseconds(250), -1);
    EXPECT_EQ(g_fakeRests, 0);
  }
}

TEST(SystemDateTest, LocalDateTimeIsTheLocalClock) {
  // Bracketed by the clock the layer reads (time() may read a coarser clock that
  // lags it by a tick, so a second boundary could fall between the two).
  const auto realSeconds = [] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t now = realSeconds();
    std::tm local{};
    localtime_r(&now, &local);
    LocalDateTime date{};
    EXPECT_EQ(GetLocalDateTime(&date), 0);
    if (realSeconds() != now) continue;   // a second passed in between
    EXPECT_EQ(date.Year, local.tm_year + 1900);
    EXPECT_EQ(date.Month, local.tm_mon + 1);
    EXPECT_EQ(date.Day, local.tm_mday);
    EXPECT_EQ(date.Hour, local.tm_hour);
    EXPECT_EQ(date.Minute, local.tm_min);
    EXPECT_EQ(date.Second, local.tm_sec);
    return;
  }
  EXPECT_EQ(GetLocalDateTime(nullptr), -1);
}

// ---- clipboard ----

TEST_F(SystemTest, ClipboardTextRoundTrip) {
  ASSERT_EQ(InitializeLibrary(), 0);
  const std::u16string text = u"漢字\r\nabc";
  ASSERT_EQ(WriteClipboardTextCore(text.c_str()), 0);

  // Seven units and a terminator: a block of 16 bytes, plus 1.
  const int size = ReadClipboardTextCore(nullptr);
  ASSERT_EQ(size, 17);
  // The caller allocates what the size query gave.
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size), 0xCC);
  EXPECT_EQ(ReadClipboardText(reinterpret_cast<WCHAR*>(bytes.data())), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data())), text);
  EXPECT_EQ(bytes[16], 0xCC);   // nothing past the text and its terminator

  EXPECT_EQ(WriteClipboardTextCore(nullptr), -1);
}

TEST_F(SystemTest, ClipboardWithoutTextReadsAsMinusOne) {
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_NE(WinAPIData.OpenClipboardFunc, nullptr);
  ASSERT_TRUE(WinAPIData.OpenClipboardFunc(MainWindow.mainWindow));
  WinAPIData.EmptyClipboardFunc();
  WinAPIData.CloseClipboardFunc();
  EXPECT_EQ(ReadClipboardTextCore(nullptr), -1);
  WCHAR buffer[4] = {u'x', 0, 0, 0};
  EXPECT_EQ(ReadClipboardTextCore(buffer), -1);
}

// ---- CoCreateInstance from a loading thread ----

struct CoCreateCall {
  DWORD threadId = 0;
  CLSID classId{};
  IID iid{};
  DWORD context = 0;
};
CoCreateCall g_coCreate;
int g_coCreateObject = 0;   // its address is the object handed out

HRESULT FakeCoCreateInstance(REFCLSID classId, IUnknown*, DWORD context, REFIID iid, LPVOID* object) {
  g_coCreate.threadId = WinAPIData.GetCurrentThreadIdFunc();
  g_coCreate.classId = classId;
  g_coCreate.iid = iid;
  g_coCreate.context = context;
  *object = &g_coCreateObject;
  return S_FALSE;
}

std::atomic<int> g_jobDone{0};
HRESULT g_jobResult = 0;
LPVOID g_jobObject = nullptr;

void CreateOnTheMainThreadJob(AsyncLoadJob*) {
  // The ids live on this worker's stack; the request carries copies.
  const CLSID classId = {0x25E609E4, 0xB259, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
  const IID iid = {0xBF798031, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
  g_jobResult = WinCoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, iid, &g_jobObject, 1);
  g_jobDone = 1;
}

TEST_F(SystemTest, CoCreateInstanceOfALoadingThreadRunsOnTheMainThread) {
  ASSERT_EQ(InitializeLibrary(), 0);
  const auto saved = WinAPIData.CoCreateInstanceFunc;
  WinAPIData.CoCreateInstanceFunc = FakeCoCreateInstance;
  g_coCreate = CoCreateCall{};
  g_jobDone = 0;

  AsyncLoadJob* job = AllocateAsyncLoadJob(0);
  ASSERT_NE(job, nullptr);
  job->Function = CreateOnTheMainThreadJob;
  ASSERT_GE(QueueAsyncLoadJob(job), 0);
  // The main thread serves the request in its pump.
  for (int i = 0; i < 5000 && !g_jobDone; ++i) {
    PumpWindowMessages();
    WinAPIData.SleepFunc(1);
  }
  WinAPIData.CoCreateInstanceFunc = saved;
  ASSERT_EQ(g_jobDone, 1);

  EXPECT_EQ(g_jobResult, S_FALSE);
  EXPECT_EQ(g_jobObject, &g_coCreateObject);
  EXPECT_EQ(g_coCreate.threadId, MainWindow.mainThreadId);
  EXPECT_EQ(g_coCreate.classId.Data1, 0x25E609E4u);
  EXPECT_EQ(g_coCreate.classId.Data4[5], 0x54);
  EXPECT_EQ(g_coCreate.iid.Data1, 0xBF798031u);
  EXPECT_EQ(g_coCreate.iid.Data4[7], 0x00);
  EXPECT_EQ(g_coCreate.iid.Data4[6], 0x97);
  EXPECT_EQ(g_coCreate.context, CLSCTX_INPROC_SERVER);

  // The main thread itself calls at once.
  g_coCreate = CoCreateCall{};
  WinAPIData.CoCreateInstanceFunc = FakeCoCreateInstance;
  LPVOID object = nullptr;
  EXPECT_EQ(WinCoCreateInstance(GUID{1, 2, 3, {4}}, nullptr, CLSCTX_ALL, GUID{5, 6, 7, {8}}, &object, 1), S_FALSE);
  WinAPIData.CoCreateInstanceFunc = saved;
  EXPECT_EQ(g_coCreate.threadId, MainWindow.mainThreadId);
  EXPECT_EQ(g_coCreate.classId.Data1, 1u);
  EXPECT_EQ(object, &g_coCreateObject);
}

// ---- fatal exit ----

TEST_F(SystemTest, FatalExitLogsItsTextAndExitsWithMinusOne) {
  // Forked at the statement, so the child writes its log into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::u16string folder = memory_test::WindowsPath(folder_);
  EXPECT_EXIT(
      {
        // The child writes its log where this test reads it.
        WinSetCurrentDirectory(folder.c_str());
        CloseLogFile();
        ClearLogFolder();
        InitializeLibrary();
        FatalErrorExit(u"描画に失敗しました");
      },
      testing::ExitedWithCode(255), "");
  EXPECT_TRUE(LogContains("描画に失敗しました\r\n"));
  // The library was ended before the exit: its memory dump follows the text.
  const std::string log = ReadLog();
  EXPECT_NE(log.find("Alloc memory dump", log.find("描画に失敗しました")), std::string::npos);

  EXPECT_EXIT(
      {
        WinSetCurrentDirectory(folder.c_str());
        CloseLogFile();
        ClearLogFolder();
        FatalErrorExitFormat(u"ハンドル%dが不正です", 42);
      },
      testing::ExitedWithCode(255), "");
  EXPECT_TRUE(LogContains("ハンドル42が不正です\r\n"));
}

}  // namespace

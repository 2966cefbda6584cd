// Events, semaphores, waitable timers, waits with time-outs and critical sections.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Win32.h"

namespace MD_FILE_LOCAL {

using Clock = std::chrono::steady_clock;

// Closes the handles of a test whatever way it ends.
struct Handles {
  // Every handle that Add receives is kept here until the test's scope ends, so an early ASSERT
  // return still closes them.
  std::vector<HANDLE> list;
  // A null handle fails the test through EXPECT_NE but is still stored and returned, so the test
  // keeps running and reports every later expectation too.
  HANDLE Add(HANDLE handle) {
    EXPECT_NE(handle, nullptr);
    list.push_back(handle);
    return handle;
  }
  ~Handles() {
    for (HANDLE handle : list) CloseHandle(handle);
  }
};

HANDLE NewEvent(Handles& handles, bool manual, bool initial) {
  // Events are always made unnamed, because named objects are refused (see
  // BadCreationArgumentsAreRefused).
  return handles.Add(CreateEventA(nullptr, manual ? TRUE : FALSE, initial ? TRUE : FALSE, nullptr));
}

TEST(SyncTest, AutoResetEventWakesExactlyOneWaiterPerSet) {
  Handles handles;
  HANDLE event = NewEvent(handles, false, false);
  // The semaphore counts wake-ups back to the main thread: each waiter releases one unit, and its
  // maximum of 16 is well above the four waiters.
  HANDLE woken = handles.Add(CreateSemaphoreA(nullptr, 0, 16, nullptr));
  std::atomic<int> wakeups{0};
  constexpr int kWaiters = 4;
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
      ++wakeups;
      ReleaseSemaphore(woken, 1, nullptr);
    });
  }
  // Each round sets the event once and waits until exactly one more waiter has woken; after the
  // fourth round all four threads have returned, so the joins below cannot hang.
  for (int round = 1; round <= kWaiters; ++round) {
    Sleep(10);   // let the waiters block first; the count below holds either way
    ASSERT_TRUE(SetEvent(event));
    ASSERT_EQ(WaitForSingleObject(woken, INFINITE), WAIT_OBJECT_0);
    Sleep(20);   // room for a wrongly woken second waiter to show up
    // The count equals the round number, so one set released one waiter, never two.
    EXPECT_EQ(wakeups, round);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the wake-up must consume the signal";
  }
  for (auto& waiter : waiters) waiter.join();
}

TEST(SyncTest, ManualResetEventReleasesEveryWaiterAndStaysSet) {
  Handles handles;
  HANDLE event = NewEvent(handles, true, false);
  std::atomic<int> wakeups{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
      ++wakeups;
    });
  }
  // A waiter that starts late still passes, because a manual-reset event stays set; the count of
  // three holds either way.
  Sleep(10);
  EXPECT_TRUE(SetEvent(event));
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(wakeups, 3);
  // Two zero-time waits in a row both succeed, so a wait on a manual-reset event never clears it;
  // only ResetEvent does.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST(SyncTest, InitialStateIsHonoured) {
  Handles handles;
  HANDLE set = NewEvent(handles, false, true);
  EXPECT_EQ(WaitForSingleObject(set, 0), WAIT_OBJECT_0);
  // An auto-reset event created set is cleared by the first wait, so the second wait finds it
  // unset.
  EXPECT_EQ(WaitForSingleObject(set, 0), WAIT_TIMEOUT);
  HANDLE wide = handles.Add(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(wide, 0), WAIT_OBJECT_0);
}

TEST(SyncTest, TimedWaitOnAnUnsetEventTimesOutNoEarlierThanAsked) {
  Handles handles;
  HANDLE event = NewEvent(handles, false, false);
  // At 0 ms the lower bound below is negative and always holds; at 40 ms the wait must last at
  // least 39 500 µs, which allows 0.5 ms of clock slack.
  for (DWORD milliseconds : {0u, 1u, 15u, 40u}) {
    const auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(event, milliseconds), WAIT_TIMEOUT);
    const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    EXPECT_GE(waited.count(), static_cast<long long>(milliseconds) * 1000 - 500) << milliseconds << " ms";
  }
  const auto start = Clock::now();
  HANDLE pair[2] = {event, NewEvent(handles, true, false)};
  EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 30), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(2, pair, TRUE, 30), WAIT_TIMEOUT);
  // Two waits of 30 ms each make 60 000 µs; subtracting 500 µs of slack gives 59 500.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count(), 59'500);
}

TEST(SyncTest, WaitEndsWhenSignalledFromAnotherThread) {
  Handles handles;
  HANDLE event = NewEvent(handles, false, false);
  std::thread setter([&] {
    Sleep(20);
    SetEvent(event);
  });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  setter.join();
}

TEST(SyncTest, WaitForAnyReturnsTheLowestSignalledIndexAndConsumesOnlyIt) {
  Handles handles;
  HANDLE a = NewEvent(handles, false, false);
  HANDLE b = NewEvent(handles, false, true);
  HANDLE c = NewEvent(handles, false, true);
  HANDLE list[3] = {a, b, c};
  // b and c start set, and a never is; the any-wait returns b, the lowest set index (1), and
  // consumes only b, so the next wait returns c (2) and the third finds nothing.
  EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_TIMEOUT);
  std::thread setter([&] {
    Sleep(10);
    SetEvent(c);
  });
  EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, INFINITE), WAIT_OBJECT_0 + 2);
  setter.join();
}

TEST(SyncTest, WaitForAllTakesEveryObjectAtOnceOrNone) {
  Handles handles;
  HANDLE a = NewEvent(handles, false, true);
  HANDLE b = NewEvent(handles, false, false);
  HANDLE semaphore = handles.Add(CreateSemaphoreA(nullptr, 1, 5, nullptr));
  HANDLE list[3] = {a, b, semaphore};
  // a and the semaphore are ready but b is not, so the wait-for-all must time out without taking a
  // or the unit.
  EXPECT_EQ(WaitForMultipleObjects(3, list, TRUE, 10), WAIT_TIMEOUT);
  // The failed wait consumed nothing.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  // The check above consumed a's signal, so a is set again before the full wait.
  SetEvent(a);
  LONG previous = -1;
  // A previous count of 1 shows the failed wait left the semaphore untouched; after this release
  // it holds 2.
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 1);

  std::thread setter([&] {
    Sleep(10);
    SetEvent(b);
  });
  EXPECT_EQ(WaitForMultipleObjects(3, list, TRUE, INFINITE), WAIT_OBJECT_0);
  setter.join();
  // The wait-for-all consumed both auto-reset events together with one semaphore unit.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 1);   // two units, one taken by the wait
}

TEST(SyncTest, WaitOnAThreadHandleEndsWithTheThread) {
  Handles handles;
  HANDLE gate = NewEvent(handles, true, false);
  // The thread blocks on the gate until it is set, and the thread handle is signalled once the
  // thread has returned.
  HANDLE thread = handles.Add(CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        WaitForSingleObject(static_cast<HANDLE>(parameter), INFINITE);
        return 0;
      },
      gate, 0, nullptr));
  HANDLE list[2] = {gate, thread};
  // The gate is unset and the thread is still running, so neither object is ready.
  EXPECT_EQ(WaitForMultipleObjects(2, list, TRUE, 10), WAIT_TIMEOUT);
  SetEvent(gate);
  // The gate is manual-reset and stays set after waking the thread, so both objects are signalled
  // when the thread ends.
  EXPECT_EQ(WaitForMultipleObjects(2, list, TRUE, INFINITE), WAIT_OBJECT_0);
}

TEST(SyncTest, SemaphoreCountsDownAndRefusesToPassItsMaximum) {
  Handles handles;
  // Trace: start 2 of 3; two takes leave 0; release 2 leaves 2; a further 2 would make 4 > 3 and
  // fails; release 1 leaves 3; three takes empty it.
  HANDLE semaphore = handles.Add(CreateSemaphoreA(nullptr, 2, 3, nullptr));
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 5), WAIT_TIMEOUT);

  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 0);
  // Clearing the last error first proves the failing release sets ERROR_TOO_MANY_POSTS itself.
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 2, &previous));   // 2 + 2 > 3
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
}

TEST(SyncTest, SemaphoreReleaseWakesAsManyWaitersAsUnits) {
  Handles handles;
  HANDLE semaphore = handles.Add(CreateSemaphoreA(nullptr, 0, 10, nullptr));
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(semaphore, INFINITE) == WAIT_OBJECT_0) ++passed;
    });
  }
  // Three units are released even if some waiters have not blocked yet; late ones find the count,
  // so each of the three passes exactly once.
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 3, nullptr));
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(passed, 3);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
}

TEST(SyncTest, BadCreationArgumentsAreRefused) {
  struct Case {
    LONG initial;
    LONG maximum;
  };
  // The cases are a negative initial count, an initial count above the maximum, a zero maximum and
  // a negative maximum.
  for (const Case& c : {Case{-1, 5}, Case{6, 5}, Case{0, 0}, Case{0, -3}}) {
    SetLastError(0);
    EXPECT_EQ(CreateSemaphoreA(nullptr, c.initial, c.maximum, nullptr), nullptr) << c.initial << "/" << c.maximum;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // Named objects are not offered; they are refused rather than made unnamed.
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "Shared"), nullptr);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Shared"), nullptr);
}

TEST(SyncTest, BadHandlesAndArgumentsFailTheWait) {
  Handles handles;
  HANDLE event = NewEvent(handles, true, true);
  SetLastError(0);
  // A null handle, the invalid handle value, and a pointer that was never returned by a create
  // call all fail the wait.
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
  int local = 0;
  EXPECT_EQ(WaitForSingleObject(&local, 0), WAIT_FAILED);

  // This handle is closed by hand and is never added to the Handles list, which would close it a
  // second time.
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  HANDLE twice[2] = {event, event};
  // The same handle twice is refused in a wait-for-all, but accepted in a wait-for-any, which
  // returns index 0.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
  // The event is manual-reset and set, so the full list of MAXIMUM_WAIT_OBJECTS entries succeeds
  // at index 0, while one more entry makes the wait fail.
  std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, event);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, tooMany.data(), FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, tooMany.data(), FALSE, 0), WAIT_OBJECT_0);

  // A semaphore is not an event.
  HANDLE semaphore = handles.Add(CreateSemaphoreA(nullptr, 0, 1, nullptr));
  // Each object accepts only its own kind of call: setting a semaphore and releasing an event both
  // fail.
  EXPECT_FALSE(SetEvent(semaphore));
  EXPECT_FALSE(ReleaseSemaphore(event, 1, nullptr));
}

// ---- waitable timers ----

// Waits for a timer are bounded so that a fault fails instead of hanging the run;
// a wait that the timer ended returns long before half the bound.
constexpr DWORD kTimerBound = 20000;
// Ten seconds in microseconds, half of the 20 000 ms bound.
constexpr long long kEndedByTheTimerUs = 10'000'000;

HANDLE NewTimer(Handles& handles, bool manual) {
  // High resolution is asked for so that due times under a millisecond are kept; the manual flag
  // chooses between the two kinds of timer.
  const DWORD flags = CREATE_WAITABLE_TIMER_HIGH_RESOLUTION | (manual ? CREATE_WAITABLE_TIMER_MANUAL_RESET : 0);
  return handles.Add(CreateWaitableTimerExW(nullptr, nullptr, flags, TIMER_ALL_ACCESS));
}

BOOL SetRelative(HANDLE timer, long long microseconds, LONG periodMs = 0) {
  LARGE_INTEGER due{};
  // A negative due time counts from now, in 100 ns units; 300 µs becomes -3000.
  due.QuadPart = -10 * microseconds;
  return SetWaitableTimer(timer, &due, periodMs, nullptr, nullptr, FALSE);
}

long long MicrosecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// A timer is signalled from its due time on, never before, also for due times
// under a millisecond: a synchronisation timer until one wait takes the
// signal, a manual-reset one until it is set again.
TEST(SyncTest, WaitableTimerSignalsFromItsDueTime) {
  for (bool manual : {false, true}) {
    // 300 µs lies under one millisecond and 2500 µs lies over it, so sub-millisecond rounding is
    // tested on both kinds.
    for (long long dueUs : {300LL, 2500LL}) {
      Handles handles;
      HANDLE timer = NewTimer(handles, manual);
      EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_TIMEOUT) << "a new timer is not armed";
      const auto start = Clock::now();
      ASSERT_TRUE(SetRelative(timer, dueUs));
      EXPECT_EQ(WaitForSingleObject(timer, kTimerBound), WAIT_OBJECT_0);
      const long long waited = MicrosecondsSince(start);
      EXPECT_GE(waited, dueUs) << (manual ? "manual " : "") << dueUs;
      EXPECT_LT(waited, kEndedByTheTimerUs) << (manual ? "manual " : "") << dueUs;
      // The manual-reset timer is still signalled after the wait; the synchronisation timer was
      // consumed by it.
      EXPECT_EQ(WaitForSingleObject(timer, 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT) << manual;
      // Set again, far off: unsignalled until then.
      ASSERT_TRUE(SetRelative(timer, 60'000'000));
      EXPECT_EQ(WaitForSingleObject(timer, 5), WAIT_TIMEOUT) << manual;
    }
  }
}

TEST(SyncTest, WaitableTimerKindsOfDueTime) {
  Handles handles;
  HANDLE timer = NewTimer(handles, false);
  // A period brings a synchronisation timer back one period after each due time.
  const auto start = Clock::now();
  // The timer is due after 1 ms and then every 2 ms, so three expiries take at least 1000 + 2 ×
  // 2000 = 5000 µs.
  ASSERT_TRUE(SetRelative(timer, 1000, 2));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(timer, kTimerBound), WAIT_OBJECT_0) << i;
  EXPECT_GE(MicrosecondsSince(start), 1000 + 2 * 2000);

  // An absolute time (a file time, 100 ns since 1601) that has passed signals at
  // once; one an hour ahead does not.
  // 1601 to 1970 is 11,644,473,600 seconds.
  timespec real{};
  clock_gettime(CLOCK_REALTIME, &real);
  LARGE_INTEGER due{};
  due.QuadPart = (11'644'473'600LL + real.tv_sec) * 10'000'000 + real.tv_nsec / 100;
  LARGE_INTEGER past = due;
  // 10 000 000 units of 100 ns make one second, so this due time is one second in the past.
  past.QuadPart -= 10'000'000;
  ASSERT_TRUE(SetWaitableTimer(timer, &past, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_OBJECT_0);
  LARGE_INTEGER ahead = due;
  // 36 000 000 000 units of 100 ns make 3600 s, one hour ahead.
  ahead.QuadPart += 36'000'000'000;
  ASSERT_TRUE(SetWaitableTimer(timer, &ahead, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(WaitForSingleObject(timer, 5), WAIT_TIMEOUT);
}

// A wait on several objects wakes at a timer's due time by itself, and a wait
// on a timer that is not armed yet sees it armed by another thread.
TEST(SyncTest, WaitWakesForATimerAmongOtherObjects) {
  Handles handles;
  HANDLE event = NewEvent(handles, false, false);
  HANDLE timer = NewTimer(handles, false);
  const auto start = Clock::now();
  ASSERT_TRUE(SetRelative(timer, 3000));
  HANDLE pair[2] = {event, timer};
  // The event is never set, so only the timer, at index 1, can end the wait.
  EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, kTimerBound), WAIT_OBJECT_0 + 1);
  EXPECT_LT(MicrosecondsSince(start), kEndedByTheTimerUs);
  // The expiry was consumed and no period was given, so nothing becomes signalled again.
  EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 10), WAIT_TIMEOUT);

  HANDLE unarmed = NewTimer(handles, false);
  const auto waitStart = Clock::now();
  std::thread setter([&] {
    Sleep(10);
    // The timer is armed at 500 µs after the main thread has likely begun waiting on it.
    SetRelative(unarmed, 500);
  });
  EXPECT_EQ(WaitForSingleObject(unarmed, kTimerBound), WAIT_OBJECT_0);
  EXPECT_LT(MicrosecondsSince(waitStart), kEndedByTheTimerUs);
  setter.join();
}

TEST(SyncTest, BadTimerArgumentsAreRefused) {
  SetLastError(0);
  EXPECT_EQ(CreateWaitableTimerExW(nullptr, u"Shared", 0, TIMER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // This flags value is refused at creation too; only the result is checked here.
  EXPECT_EQ(CreateWaitableTimerExW(nullptr, nullptr, 0x4, TIMER_ALL_ACCESS), nullptr);

  Handles handles;
  HANDLE timer = NewTimer(handles, false);
  HANDLE event = NewEvent(handles, true, false);
  LARGE_INTEGER due{};
  due.QuadPart = -10000;
  // The lambda captures nothing, so it converts to the function pointer type that the case table
  // holds.
  const auto completion = [](LPVOID, DWORD, DWORD) {};
  struct Case {
    HANDLE handle;
    const LARGE_INTEGER* due;
    LONG period;
    PTIMERAPCROUTINE completion;
    DWORD error;
  };
  // The cases are: an event, which is not a timer; a null handle; a missing due time; a negative
  // period; and a completion routine.
  const Case cases[] = {
      {event, &due, 0, nullptr, ERROR_INVALID_HANDLE},
      {nullptr, &due, 0, nullptr, ERROR_INVALID_HANDLE},
      {timer, nullptr, 0, nullptr, ERROR_INVALID_PARAMETER},
      {timer, &due, -1, nullptr, ERROR_INVALID_PARAMETER},
      // Completion routines would need alertable waits.
      {timer, &due, 0, completion, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(SetWaitableTimer(c.handle, c.due, c.period, c.completion, nullptr, FALSE)) << c.error;
    EXPECT_EQ(GetLastError(), c.error);
  }
  // None of the refused calls armed the timer.
  EXPECT_EQ(WaitForSingleObject(timer, 20), WAIT_TIMEOUT);
}

// The waiter holds its own reference: closing the handle under it is safe.
TEST(SyncTest, ClosingAHandleWhileAnotherThreadWaitsOnIt) {
  // Both handles are closed by hand because the test closes one of them while another thread is
  // still waiting on it.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD result = 0;
  // The waiter signals started before it begins waiting, so the close may land before or during
  // the wait; that is why either result is accepted below.
  std::thread waiter([&] {
    SetEvent(started);
    result = WaitForSingleObject(event, 60);
  });
  WaitForSingleObject(started, INFINITE);
  EXPECT_TRUE(CloseHandle(event));
  waiter.join();
  EXPECT_TRUE(result == WAIT_TIMEOUT || result == WAIT_FAILED) << result;
  CloseHandle(started);
}

TEST(SyncTest, CriticalSectionIsReentrantAndKeepsItsOwner) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  const DWORD self = GetCurrentThreadId();
  EXPECT_EQ(section.RecursionCount, 0);
  EXPECT_EQ(section.OwningThread, 0u);

  EnterCriticalSection(&section);
  EnterCriticalSection(&section);
  // TryEnter by the owner succeeds and adds a third level of recursion.
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  EXPECT_EQ(section.RecursionCount, 3);
  EXPECT_EQ(section.OwningThread, self);

  // The helper tries from a fresh thread and leaves at once if it got in, so the section is
  // unchanged when the helper returns.
  auto otherCanEnter = [&] {
    BOOL entered = FALSE;
    std::thread other([&] {
      entered = TryEnterCriticalSection(&section);
      if (entered) LeaveCriticalSection(&section);
    });
    other.join();
    return entered != FALSE;
  };
  EXPECT_FALSE(otherCanEnter());
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  // Two leaves out of three keep the section owned with one level left.
  EXPECT_EQ(section.RecursionCount, 1);
  EXPECT_EQ(section.OwningThread, self);
  EXPECT_FALSE(otherCanEnter());
  LeaveCriticalSection(&section);
  EXPECT_EQ(section.RecursionCount, 0);
  EXPECT_EQ(section.OwningThread, 0u);
  EXPECT_TRUE(otherCanEnter());

  // A leave by a thread that does not hold it changes nothing.
  EnterCriticalSection(&section);
  // The stranger thread never entered the section, so its leave must not lower the count or clear
  // the owner.
  std::thread stranger([&] { LeaveCriticalSection(&section); });
  stranger.join();
  EXPECT_EQ(section.RecursionCount, 1);
  EXPECT_EQ(section.OwningThread, self);
  LeaveCriticalSection(&section);
  DeleteCriticalSection(&section);
}

TEST(SyncTest, CriticalSectionExcludesOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  // The counter is not atomic, so any overlap between threads would lose increments and leave the
  // total short.
  long counter = 0;   // deliberately not atomic
  constexpr int kThreads = 4;
  constexpr int kIncrements = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIncrements; ++i) {
        EnterCriticalSection(&section);
        // The nested enter tests reentrance while other threads contend for the section.
        EnterCriticalSection(&section);
        ++counter;
        LeaveCriticalSection(&section);
        LeaveCriticalSection(&section);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The expected total is 4 × 20 000 = 80 000.
  EXPECT_EQ(counter, kThreads * kIncrements);
  DeleteCriticalSection(&section);
}

}  // namespace

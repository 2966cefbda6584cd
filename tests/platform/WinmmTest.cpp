// winmm: the multimedia clock and the timer thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "Win32.h"

namespace MD_FILE_LOCAL {

// timeGetDevCaps refuses a size smaller than TIMECAPS and a null pointer. Period requests are
// counted: two begins need two ends, and a third end finds none. A period of 0 is refused.
TEST(WinmmTest, DevCapsAndPeriods) {
  TIMECAPS caps{};
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), TIMERR_NOERROR);
  EXPECT_GE(caps.wPeriodMin, 1u);
  EXPECT_GE(caps.wPeriodMax, caps.wPeriodMin);
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof(caps) - 1), TIMERR_NOCANDO);
  EXPECT_EQ(timeGetDevCaps(nullptr, sizeof(caps)), TIMERR_NOCANDO);

  EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), TIMERR_NOERROR);
  EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), TIMERR_NOCANDO);   // no begin left to end
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

TEST(WinmmTest, TimeGetTimeIsTheMonotonicMillisecondCount) {
  const ULONGLONG before = GetTickCount64();
  const DWORD now = timeGetTime();
  const ULONGLONG after = GetTickCount64();
  // timeGetTime is read between two GetTickCount64 reads. Subtracting in DWORD keeps the check
  // right across a 32-bit wrap. A value behind the first read would wrap to a huge difference and
  // fail.
  EXPECT_LE(static_cast<DWORD>(now - static_cast<DWORD>(before)), static_cast<DWORD>(after - before));
}

// Written by the timer thread and read by the test thread, hence the atomics.
struct Firing {
  std::atomic<int> count{0};
  std::atomic<UINT> seenId{0};
  std::atomic<DWORD_PTR> seenUser{0};
  HANDLE fired = nullptr;   // a semaphore released per call
};

// The user value carries the Firing pointer back. Each call records what it was given, counts
// itself, and releases one semaphore count, so the test can wait for single firings.
void CountFiring(UINT timerId, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* firing = reinterpret_cast<Firing*>(user);
  firing->seenId = timerId;
  firing->seenUser = user;
  ++firing->count;
  ReleaseSemaphore(firing->fired, 1, nullptr);
}

TEST(WinmmTest, PeriodicTimerFiresUntilKilled) {
  Firing firing;
  firing.fired = CreateSemaphoreA(nullptr, 0, 1000, nullptr);
  // A 5 ms period at 1 ms resolution. The count may pass 5, because the timer can fire again
  // between the fifth wait and the kill.
  const UINT id = timeSetEvent(5, 1, CountFiring, reinterpret_cast<DWORD_PTR>(&firing), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(WaitForSingleObject(firing.fired, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  EXPECT_EQ(firing.seenId, id);
  EXPECT_EQ(firing.seenUser, reinterpret_cast<DWORD_PTR>(&firing));
  const int atKill = firing.count;
  EXPECT_GE(atKill, 5);
  // 30 ms is six 5 ms periods.
  Sleep(30);   // six more periods: a live timer would have fired
  EXPECT_EQ(firing.count, atKill);
  // A killed timer's id is no longer known, so a second kill fails with MMSYSERR_INVALPARAM.
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
  CloseHandle(firing.fired);
}

TEST(WinmmTest, OneShotTimerFiresOnce) {
  Firing firing;
  firing.fired = CreateSemaphoreA(nullptr, 0, 1000, nullptr);
  const UINT id = timeSetEvent(3, 1, CountFiring, reinterpret_cast<DWORD_PTR>(&firing), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(WaitForSingleObject(firing.fired, INFINITE), WAIT_OBJECT_0);
  // 20 ms gives a wrongly repeating timer several chances to fire again.
  Sleep(20);
  EXPECT_EQ(firing.count, 1);
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);   // it is over
  CloseHandle(firing.fired);
}

TEST(WinmmTest, EventTimerSetsTheEvent) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // With TIME_CALLBACK_EVENT_SET the callback argument is the event handle itself, which the timer
  // sets each period. The auto-reset event lets each wait take one setting.
  const UINT id = timeSetEvent(4, 1, reinterpret_cast<LPTIMECALLBACK>(event), 0, TIME_PERIODIC | TIME_CALLBACK_EVENT_SET);
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  CloseHandle(event);
}

// The firings of two timers in the order they came, 'f' for the fast one and 's' for the
// slow one; the slow one's semaphore is released per firing.
struct FiringLog {
  std::mutex lock;
  std::string order;
  UINT fastId = 0;
  UINT slowId = 0;
  HANDLE slowFired = nullptr;
};

// The timer is classed and logged under the lock, and the semaphore is released after the lock is
// dropped.
void LogFiring(UINT timerId, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* log = reinterpret_cast<FiringLog*>(user);
  bool slow = false;
  {
    std::lock_guard<std::mutex> guard(log->lock);
    slow = timerId == log->slowId;
    log->order += slow ? 's' : 'f';
  }
  if (slow) ReleaseSemaphore(log->slowFired, 1, nullptr);
}

// One thread fires the timers earliest due first, and a period missed is not made up
// in a burst: the 2 ms timer's next due always comes before the 20 ms timer's, so
// every firing of the slow one follows at least one of the fast one since the last,
// however late the thread runs.
TEST(WinmmTest, TimersWithDifferentPeriodsRunSideBySide) {
  FiringLog log;
  log.slowFired = CreateSemaphoreA(nullptr, 0, 100000, nullptr);
  {
    // No firing before both ids are known.
    std::lock_guard<std::mutex> guard(log.lock);
    log.fastId = timeSetEvent(2, 1, LogFiring, reinterpret_cast<DWORD_PTR>(&log), TIME_PERIODIC);
    log.slowId = timeSetEvent(20, 1, LogFiring, reinterpret_cast<DWORD_PTR>(&log), TIME_PERIODIC);
  }
  ASSERT_NE(log.fastId, 0u);
  ASSERT_NE(log.slowId, 0u);
  EXPECT_NE(log.fastId, log.slowId);
  // Three slow firings, about 60 ms of running.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WaitForSingleObject(log.slowFired, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(timeKillEvent(log.slowId), TIMERR_NOERROR);
  EXPECT_EQ(timeKillEvent(log.fastId), TIMERR_NOERROR);
  std::string order;
  {
    std::lock_guard<std::mutex> guard(log.lock);
    order = log.order;
  }
  // Three 's' entries, each after at least one 'f', give at least 6 entries. The order must start
  // with 'f' and never hold two 's' in a row.
  ASSERT_GE(order.size(), 6u) << order;
  EXPECT_EQ(order.front(), 'f') << order;
  EXPECT_EQ(order.find("ss"), std::string::npos) << order;
  CloseHandle(log.slowFired);
}

struct Blocking {
  HANDLE entered = nullptr;
  HANDLE release = nullptr;
  std::atomic<bool> finished{false};
};

// Signals entry, then blocks until released. finished is set last, so it is true only once the
// callback has ended.
void BlockInCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* blocking = reinterpret_cast<Blocking*>(user);
  SetEvent(blocking->entered);
  WaitForSingleObject(blocking->release, INFINITE);
  blocking->finished = true;
}

TEST(WinmmTest, KillWaitsForARunningCallback) {
  Blocking blocking;
  blocking.entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  blocking.release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Both events are manual-reset, so each stays set once signalled.
  const UINT id = timeSetEvent(2, 1, BlockInCallback, reinterpret_cast<DWORD_PTR>(&blocking), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(WaitForSingleObject(blocking.entered, INFINITE), WAIT_OBJECT_0);

  std::atomic<bool> finishedWhenKillReturned{false};
  std::thread killer([&] {
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    finishedWhenKillReturned = blocking.finished.load();
  });
  // If timeKillEvent did not wait for the running callback, the killer would return during this
  // sleep and read finished as false.
  Sleep(30);   // the killer is now waiting for the callback
  SetEvent(blocking.release);
  killer.join();
  EXPECT_TRUE(finishedWhenKillReturned);
  CloseHandle(blocking.entered);
  CloseHandle(blocking.release);
}

struct SelfKill {
  std::atomic<UINT> id{0};
  // Starts at a value other than TIMERR_NOERROR, so a kill that never ran cannot pass the check.
  std::atomic<MMRESULT> result{0xFFFF};
  std::atomic<int> calls{0};
  HANDLE done = nullptr;
};

// Kills its own timer from inside the callback; the kill must return there, since waiting for the
// running callback would wait on itself.
void KillSelf(UINT timerId, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* self = reinterpret_cast<SelfKill*>(user);
  ++self->calls;
  self->result = timeKillEvent(timerId);
  SetEvent(self->done);
}

TEST(WinmmTest, ACallbackCanKillItsOwnTimer) {
  SelfKill self;
  self.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const UINT id = timeSetEvent(2, 1, KillSelf, reinterpret_cast<DWORD_PTR>(&self), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(WaitForSingleObject(self.done, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(self.result, TIMERR_NOERROR);
  Sleep(20);
  // 20 ms is ten 2 ms periods, yet there was only the one call that killed the timer.
  EXPECT_EQ(self.calls, 1);
  CloseHandle(self.done);
}

TEST(WinmmTest, BadTimerRequestsFail) {
  // A zero delay or a null callback gets no timer (id 0). Id 0 and an id never handed out cannot
  // be killed.
  EXPECT_EQ(timeSetEvent(0, 1, CountFiring, 0, TIME_ONESHOT), 0u);
  EXPECT_EQ(timeSetEvent(10, 1, nullptr, 0, TIME_ONESHOT), 0u);
  EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(timeKillEvent(0xFFFFFFF0u), MMSYSERR_INVALPARAM);
}

}  // namespace

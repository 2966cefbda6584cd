// winmm: the multimedia clock and the timer thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Win32.h"

namespace MD_FILE_LOCAL {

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
  EXPECT_LE(static_cast<DWORD>(now - static_cast<DWORD>(before)), static_cast<DWORD>(after - before));
}

struct Firing {
  std::atomic<int> count{0};
  std::atomic<UINT> seenId{0};
  std::atomic<DWORD_PTR> seenUser{0};
  HANDLE fired = nullptr;   // a semaphore released per call
};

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
  const UINT id = timeSetEvent(5, 1, CountFiring, reinterpret_cast<DWORD_PTR>(&firing), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(WaitForSingleObject(firing.fired, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  EXPECT_EQ(firing.seenId, id);
  EXPECT_EQ(firing.seenUser, reinterpret_cast<DWORD_PTR>(&firing));
  const int atKill = firing.count;
  EXPECT_GE(atKill, 5);
  Sleep(30);   // six more periods: a live timer would have fired
  EXPECT_EQ(firing.count, atKill);
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
  CloseHandle(firing.fired);
}

TEST(WinmmTest, OneShotTimerFiresOnce) {
  Firing firing;
  firing.fired = CreateSemaphoreA(nullptr, 0, 1000, nullptr);
  const UINT id = timeSetEvent(3, 1, CountFiring, reinterpret_cast<DWORD_PTR>(&firing), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(WaitForSingleObject(firing.fired, INFINITE), WAIT_OBJECT_0);
  Sleep(20);
  EXPECT_EQ(firing.count, 1);
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);   // it is over
  CloseHandle(firing.fired);
}

TEST(WinmmTest, EventTimerSetsTheEvent) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const UINT id = timeSetEvent(4, 1, reinterpret_cast<LPTIMECALLBACK>(event), 0, TIME_PERIODIC | TIME_CALLBACK_EVENT_SET);
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  CloseHandle(event);
}

TEST(WinmmTest, TimersWithDifferentPeriodsRunSideBySide) {
  Firing fast;
  Firing slow;
  fast.fired = CreateSemaphoreA(nullptr, 0, 100000, nullptr);
  slow.fired = CreateSemaphoreA(nullptr, 0, 100000, nullptr);
  const UINT fastId = timeSetEvent(2, 1, CountFiring, reinterpret_cast<DWORD_PTR>(&fast), TIME_PERIODIC);
  const UINT slowId = timeSetEvent(20, 1, CountFiring, reinterpret_cast<DWORD_PTR>(&slow), TIME_PERIODIC);
  ASSERT_NE(fastId, 0u);
  ASSERT_NE(slowId, 0u);
  EXPECT_NE(fastId, slowId);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WaitForSingleObject(slow.fired, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(timeKillEvent(slowId), TIMERR_NOERROR);
  EXPECT_EQ(timeKillEvent(fastId), TIMERR_NOERROR);
  // Three slow periods hold many fast ones.
  EXPECT_GT(fast.count, slow.count);
  EXPECT_EQ(fast.seenId, fastId);
  EXPECT_EQ(slow.seenId, slowId);
  CloseHandle(fast.fired);
  CloseHandle(slow.fired);
}

struct Blocking {
  HANDLE entered = nullptr;
  HANDLE release = nullptr;
  std::atomic<bool> finished{false};
};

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
  const UINT id = timeSetEvent(2, 1, BlockInCallback, reinterpret_cast<DWORD_PTR>(&blocking), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(WaitForSingleObject(blocking.entered, INFINITE), WAIT_OBJECT_0);

  std::atomic<bool> finishedWhenKillReturned{false};
  std::thread killer([&] {
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    finishedWhenKillReturned = blocking.finished.load();
  });
  Sleep(30);   // the killer is now waiting for the callback
  SetEvent(blocking.release);
  killer.join();
  EXPECT_TRUE(finishedWhenKillReturned);
  CloseHandle(blocking.entered);
  CloseHandle(blocking.release);
}

struct SelfKill {
  std::atomic<UINT> id{0};
  std::atomic<MMRESULT> result{0xFFFF};
  std::atomic<int> calls{0};
  HANDLE done = nullptr;
};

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
  EXPECT_EQ(self.calls, 1);
  CloseHandle(self.done);
}

TEST(WinmmTest, BadTimerRequestsFail) {
  EXPECT_EQ(timeSetEvent(0, 1, CountFiring, 0, TIME_ONESHOT), 0u);
  EXPECT_EQ(timeSetEvent(10, 1, nullptr, 0, TIME_ONESHOT), 0u);
  EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(timeKillEvent(0xFFFFFFF0u), MMSYSERR_INVALPARAM);
}

}  // namespace

// Threads of the platform layer: suspended starts, self-suspension racing
// with ResumeThread, exit codes, ids and handle lifetime.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Win32.h"

namespace MD_FILE_LOCAL {

// Flags is shared between the test and the started thread, so its fields are atomics that one
// thread writes and the other reads. suspendResult starts away from 0, so the later check for 0
// passes only once SuspendThread has really returned 0.
struct Flags {
  std::atomic<bool> ran{false};
  std::atomic<DWORD> id{0};
  std::atomic<DWORD> suspendResult{0xDEADBEEF};
  HANDLE event = nullptr;
};

// Records its thread id before setting ran, then returns 42, an exit code no other routine here
// uses.
DWORD MarkRan(LPVOID parameter) {
  auto* flags = static_cast<Flags*>(parameter);
  flags->id = GetCurrentThreadId();
  flags->ran = true;
  return 42;
}

// The start routine of the library's worker threads: it suspends itself
// first and only runs once the creator resumes it.
DWORD SuspendSelfThenRun(LPVOID parameter) {
  auto* flags = static_cast<Flags*>(parameter);
  flags->suspendResult = SuspendThread(GetCurrentThread());
  flags->ran = true;
  return 7;
}

// Keeps the thread running but blocked until the test sets the event, so the test can act on a
// live thread that is not suspended.
DWORD WaitForEvent(LPVOID parameter) {
  auto* flags = static_cast<Flags*>(parameter);
  WaitForSingleObject(flags->event, INFINITE);
  flags->ran = true;
  return 3;
}

// ExitThread ends the thread with 99 at once, so ran stays false and the return value 0 never
// becomes the exit code.
DWORD ExitEarly(LPVOID parameter) {
  ExitThread(99);
  static_cast<Flags*>(parameter)->ran = true;   // never reached
  return 0;
}

// While the thread runs this gives STILL_ACTIVE. EXPECT rather than ASSERT lets the caller's test
// go on if the call fails, with code left at 0.
DWORD ExitCodeOf(HANDLE thread) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  return code;
}

TEST(ThreadTest, CreatedSuspendedRunsOnlyAfterResume) {
  Flags flags;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, MarkRan, &flags, CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  // Gives a thread that wrongly started time to run, so ran being false shows it really waits.
  Sleep(20);
  EXPECT_FALSE(flags.ran);
  EXPECT_EQ(ExitCodeOf(thread), STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

  // ResumeThread returns the count before the call: 1 from CREATE_SUSPENDED, and dropping it to 0
  // lets the thread start.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(flags.ran);
  EXPECT_EQ(flags.id, id);
  EXPECT_EQ(ExitCodeOf(thread), 42u);
  // The handle stays valid, and signalled, until it is closed.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  // A thread that has ended has count 0, so resuming it reports 0.
  EXPECT_EQ(ResumeThread(thread), 0u);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST(ThreadTest, SuspendCountsNestOnASuspendedThread) {
  Flags flags;
  HANDLE thread = CreateThread(nullptr, 0, MarkRan, &flags, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  // Counts stack: creation leaves 1, so the two suspends return 1 and 2 and leave 3. The resumes
  // then return 3 and 2. With the count still 1 the thread has not run, and the last resume
  // (returning 1) starts it.
  EXPECT_EQ(SuspendThread(thread), 1u);
  EXPECT_EQ(SuspendThread(thread), 2u);
  EXPECT_EQ(ResumeThread(thread), 3u);
  EXPECT_EQ(ResumeThread(thread), 2u);
  Sleep(10);
  EXPECT_FALSE(flags.ran);
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(flags.ran);
  CloseHandle(thread);
}

// The creator resumes until ResumeThread reports that the thread really was
// suspended; a resume that comes before the self-suspension does nothing.
// Whatever the interleaving, the thread must get to run.
TEST(ThreadTest, ResumeRacingSelfSuspendAlwaysLetsTheThreadRun) {
  for (int iteration = 0; iteration < 2000; ++iteration) {
    Flags flags;
    HANDLE thread = CreateThread(nullptr, 0, SuspendSelfThenRun, &flags, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    for (;;) {
      // A result of 0 means the thread has not suspended itself yet, so this resume did nothing. A
      // result of 1 means it was suspended and is now released. Any other value would mean
      // suspensions had stacked.
      const DWORD previous = ResumeThread(thread);
      ASSERT_TRUE(previous == 0 || previous == 1) << previous;
      if (previous == 1) break;
      // Not suspended yet: the thread must not have got past its suspension.
      ASSERT_FALSE(flags.ran) << "iteration " << iteration;
      ASSERT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
      // Yields only on even iterations, so both tight and yielding interleavings get tried.
      if (iteration % 2 == 0) Sleep(0);
    }
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0) << "iteration " << iteration;
    EXPECT_TRUE(flags.ran);
    // The thread's own suspension saw a previous count of 0.
    EXPECT_EQ(flags.suspendResult, 0u);
    EXPECT_EQ(ExitCodeOf(thread), 7u);
    EXPECT_EQ(ResumeThread(thread), 0u);
    CloseHandle(thread);
  }
}

// A worker that idles by suspending itself again and again, woken each time.
TEST(ThreadTest, WorkerSuspendsItselfRepeatedly) {
  struct Worker {
    std::atomic<int> rounds{0};
  } worker;
  // constexpr lets the captureless lambda read kRounds without capturing it. A lambda without
  // captures converts to the plain function pointer CreateThread takes.
  constexpr int kRounds = 200;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        auto* w = static_cast<Worker*>(parameter);
        for (int i = 0; i < kRounds; ++i) {
          SuspendThread(GetCurrentThread());
          ++w->rounds;
        }
        return 0;
      },
      &worker, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  for (int i = 0; i < kRounds; ++i) {
    // For round i, resumes that return 0 come before the worker's i-th self-suspension and do
    // nothing. Only a return of 1 releases it, so each round consumes exactly one suspension.
    while (ResumeThread(thread) != 1) {
      ASSERT_LE(worker.rounds, i);   // never ahead of the resumes
      ASSERT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
      Sleep(0);
    }
  }
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  // Each of the 200 releases matched one self-suspension, so the worker finished every round.
  EXPECT_EQ(worker.rounds, kRounds);
  CloseHandle(thread);
}

TEST(ThreadTest, ResumeOnARunningThreadReturnsZeroAndSuspendingItFails) {
  Flags flags;
  flags.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitForEvent, &flags, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The thread is running, not suspended, so the count before the call was 0.
  EXPECT_EQ(ResumeThread(thread), 0u);
  // Stopping another thread at an arbitrary point is not offered.
  SetLastError(0);
  // Suspending another running thread is refused with -1 and ERROR_INVALID_PARAMETER.
  EXPECT_EQ(SuspendThread(thread), static_cast<DWORD>(-1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetEvent(flags.event);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(thread), 3u);
  SetLastError(0);
  EXPECT_EQ(SuspendThread(thread), static_cast<DWORD>(-1));   // it has ended
  EXPECT_NE(GetLastError(), 0u);
  CloseHandle(thread);
  CloseHandle(flags.event);
}

TEST(ThreadTest, SelfSuspensionOfAThreadWithoutHandleFails) {
  // Nobody holds a handle to the main thread, so it could never be resumed.
  EXPECT_EQ(SuspendThread(GetCurrentThread()), static_cast<DWORD>(-1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The main thread was never suspended, so resuming it reports a previous count of 0.
  EXPECT_EQ(ResumeThread(GetCurrentThread()), 0u);
}

TEST(ThreadTest, ExitThreadEndsTheThreadWithItsCode) {
  Flags flags;
  HANDLE thread = CreateThread(nullptr, 0, ExitEarly, &flags, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(thread), 99u);
  EXPECT_FALSE(flags.ran);
  CloseHandle(thread);
}

TEST(ThreadTest, ClosingTheHandleOfARunningThreadLetsItFinish) {
  Flags flags;
  flags.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // One pointer carries both events to the thread. flags and shared live on this test's stack, so
  // the test must wait for done before returning.
  struct Shared {
    Flags* flags;
    HANDLE done;
  } shared{&flags, done};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        auto* s = static_cast<Shared*>(parameter);
        WaitForSingleObject(s->flags->event, INFINITE);
        SetEvent(s->done);
        return 0;
      },
      &shared, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(CloseHandle(thread));
  SetLastError(0);
  // A second close of the same handle fails with ERROR_INVALID_HANDLE. Waiting on the closed
  // handle gives WAIT_FAILED, so the thread's end can only be seen through done.
  EXPECT_FALSE(CloseHandle(thread));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
  SetEvent(flags.event);
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  CloseHandle(done);
  CloseHandle(flags.event);
}

TEST(ThreadTest, ThreadIdsAreStablePerThreadAndDistinct) {
  const DWORD mainId = GetCurrentThreadId();
  EXPECT_NE(mainId, 0u);
  EXPECT_EQ(GetCurrentThreadId(), mainId);
  DWORD foreignFirst = 0;
  DWORD foreignSecond = 0;
  // A thread made by std::thread rather than CreateThread also gets an id. It is nonzero, the same
  // on each call and different from the main thread's.
  std::thread foreign([&] {
    foreignFirst = GetCurrentThreadId();
    foreignSecond = GetCurrentThreadId();
  });
  foreign.join();
  EXPECT_NE(foreignFirst, 0u);
  EXPECT_EQ(foreignFirst, foreignSecond);
  EXPECT_NE(foreignFirst, mainId);

  Flags flags;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, MarkRan, &flags, 0, &id);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  EXPECT_EQ(flags.id, id);
  EXPECT_NE(id, mainId);
  EXPECT_NE(id, foreignFirst);
  CloseHandle(thread);
}

TEST(ThreadTest, PriorityIsKeptAndBadValuesRefused) {
  Flags flags;
  HANDLE thread = CreateThread(nullptr, 0, MarkRan, &flags, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  // Held suspended so the handle names a live thread during all the priority checks.
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  for (int priority : {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_HIGHEST,
                       THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_IDLE}) {
    EXPECT_TRUE(SetThreadPriority(thread, priority));
    EXPECT_EQ(GetThreadPriority(thread), priority);
  }
  // A value outside the listed levels is refused, and the last accepted level, IDLE, stays.
  EXPECT_FALSE(SetThreadPriority(thread, 4));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_IDLE);
  ResumeThread(thread);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);

  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
  // A handle value that no call here returned gives THREAD_PRIORITY_ERROR_RETURN.
  EXPECT_EQ(GetThreadPriority(reinterpret_cast<HANDLE>(0x1234)), THREAD_PRIORITY_ERROR_RETURN);
}

TEST(ThreadTest, CreateThreadWithoutStartRoutineFails) {
  // Without a start routine no thread is made, and the error is ERROR_INVALID_PARAMETER.
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(ThreadTest, LastErrorIsPerThread) {
  SetLastError(1234);
  DWORD seenInThread = 0xFFFF;
  std::thread other([&] {
    seenInThread = GetLastError();
    SetLastError(5678);
  });
  other.join();
  // A new thread starts with last error 0. Its SetLastError leaves the main thread's value, 1234,
  // unchanged.
  EXPECT_EQ(seenInThread, 0u);
  EXPECT_EQ(GetLastError(), 1234u);
}

}  // namespace

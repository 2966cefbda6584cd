// Critical locks recording their owner, and worker threads that start suspended.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "MdThreadWin.h"
#include "MdWinAPI.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

TEST(CriticalLockTest, RecordsOwnerFileLineAndThread) {
  CriticalLock lock;
  ASSERT_EQ(InitializeCriticalLock(&lock), 0);
  EXPECT_STREQ(lock.OwnerFile, "");

  const int line = __LINE__ + 1;
  ASSERT_EQ(EnterCriticalLock(&lock, __FILE__, __LINE__), 0);
  EXPECT_STREQ(lock.OwnerFile, "tests/library/CriticalLockTest.cpp");
  EXPECT_EQ(lock.OwnerLine, line);
  EXPECT_EQ(lock.OwnerThreadId, GetCallingThreadId());
  ASSERT_EQ(LeaveCriticalLock(&lock), 0);
  // Leaving keeps the last owner for a later look.
  EXPECT_EQ(lock.OwnerLine, line);

  // Another thread that takes the lock becomes its recorded owner.
  DWORD otherId = 0;
  std::thread other([&] {
    otherId = GetCallingThreadId();
    EnterCriticalLock(&lock, "Source/Other.cpp", 77);
    LeaveCriticalLock(&lock);
  });
  other.join();
  EXPECT_STREQ(lock.OwnerFile, "Source/Other.cpp");
  EXPECT_EQ(lock.OwnerLine, 77);
  EXPECT_EQ(lock.OwnerThreadId, otherId);
  EXPECT_NE(otherId, GetCallingThreadId());

  ASSERT_EQ(DeleteCriticalLock(&lock), 0);
}

TEST(CriticalLockTest, LongOwnerFileIsCutTo511Bytes) {
  CriticalLock lock;
  InitializeCriticalLock(&lock);
  std::string name(600, 'x');
  for (std::size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char>('a' + i % 26);
  EnterCriticalLock(&lock, name.c_str(), 5);
  EXPECT_EQ(std::strlen(lock.OwnerFile), 511u);
  EXPECT_EQ(std::string(lock.OwnerFile), name.substr(0, 511));
  LeaveCriticalLock(&lock);
  DeleteCriticalLock(&lock);
}

TEST(CriticalLockTest, IsReentrantOnItsOwner) {
  CriticalLock lock;
  InitializeCriticalLock(&lock);
  EnterCriticalLock(&lock, "outer.cpp", 1);
  EnterCriticalLock(&lock, "inner.cpp", 2);
  EXPECT_STREQ(lock.OwnerFile, "inner.cpp");
  LeaveCriticalLock(&lock);
  LeaveCriticalLock(&lock);

  // Fully released: another thread can take it.
  std::atomic<bool> entered{false};
  std::thread other([&] {
    EnterCriticalLock(&lock, "other.cpp", 3);
    entered = true;
    LeaveCriticalLock(&lock);
  });
  other.join();
  EXPECT_TRUE(entered);
  DeleteCriticalLock(&lock);
}

struct WorkerState {
  std::atomic<int> runs{0};
  std::atomic<bool> release{false};
  WorkerThread* seenThread = nullptr;
  void* seenUserValue = nullptr;
  DWORD seenThreadId = 0;
};

void WorkerEntry(WorkerThread* thread, void* userValue) {
  WorkerState* state = static_cast<WorkerState*>(userValue);
  state->seenThread = thread;
  state->seenUserValue = userValue;
  state->seenThreadId = GetCallingThreadId();
  state->runs.fetch_add(1);
  while (!state->release.load()) std::this_thread::yield();
}

void WaitForThreadEnd(WorkerThread* thread) {
  ASSERT_EQ(WinAPIData.WaitForSingleObjectFunc(thread->Thread, INFINITE), WAIT_OBJECT_0);
}

TEST(WorkerThreadTest, StartsSuspendedAndRunsOnlyAfterResume) {
  WorkerState state;
  WorkerThread thread{};
  ASSERT_EQ(StartWorkerThread(&thread, WorkerEntry, &state), 0);
  ASSERT_EQ(IsWorkerThreadValid(&thread), 1);
  EXPECT_NE(thread.ThreadId, 0u);

  // Give the new thread every chance to run on its own: it must not.
  for (int i = 0; i < 200; ++i) {
    std::this_thread::yield();
    SleepMilliseconds(0);
  }
  EXPECT_EQ(state.runs.load(), 0);

  // A resume that comes before the thread suspended itself does nothing, so
  // the creator repeats it until the thread reports it had been suspended.
  while (ResumeWorkerThread(&thread) == 0) {
    EXPECT_EQ(state.runs.load(), 0);
    std::this_thread::yield();
  }
  while (state.runs.load() == 0) std::this_thread::yield();
  EXPECT_EQ(state.runs.load(), 1);
  EXPECT_EQ(state.seenThread, &thread);
  EXPECT_EQ(state.seenUserValue, &state);
  EXPECT_EQ(state.seenThreadId, thread.ThreadId);

  // A thread that is running (not suspended) is not resumed again.
  EXPECT_EQ(ResumeWorkerThread(&thread), 0);

  state.release = true;
  WaitForThreadEnd(&thread);
  EXPECT_EQ(state.runs.load(), 1);
  EXPECT_NE(CloseWorkerThread(&thread), 0);
  EXPECT_EQ(thread.Thread, nullptr);
  EXPECT_EQ(IsWorkerThreadValid(&thread), 0);
}

void IdlingWorkerEntry(WorkerThread*, void* userValue) {
  WorkerState* state = static_cast<WorkerState*>(userValue);
  state->runs.fetch_add(1);
  SuspendCallingThread();   // idles until woken
  state->runs.fetch_add(1);
}

TEST(WorkerThreadTest, IdlingWorkerIsWokenByResume) {
  WorkerState state;
  WorkerThread thread{};
  ASSERT_EQ(StartWorkerThread(&thread, IdlingWorkerEntry, &state), 0);
  while (ResumeWorkerThread(&thread) == 0) std::this_thread::yield();
  while (state.runs.load() == 0) std::this_thread::yield();
  while (ResumeWorkerThread(&thread) == 0) std::this_thread::yield();
  WaitForThreadEnd(&thread);
  EXPECT_EQ(state.runs.load(), 2);
  CloseWorkerThread(&thread);
}

TEST(WorkerThreadTest, PriorityLevels) {
  WorkerState state;
  state.release = true;
  WorkerThread thread{};
  ASSERT_EQ(StartWorkerThread(&thread, WorkerEntry, &state), 0);

  struct Case {
    int level;
    int expected;   // the thread's priority afterwards
  };
  const Case cases[] = {
      {0, -2}, {3, 2}, {1, -1},
      {4, -1},    // not a level: unchanged
      {-1, -1},   // not a level: unchanged
      {2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(SetWorkerThreadPriority(&thread, c.level), 0);
    EXPECT_EQ(WinAPIData.GetThreadPriorityFunc(thread.Thread), c.expected);
  }

  while (ResumeWorkerThread(&thread) == 0) std::this_thread::yield();
  WaitForThreadEnd(&thread);
  CloseWorkerThread(&thread);
}

}  // namespace

// The library call lock: re-entrant for its owner, and strictly first come,
// first served for the threads that wait for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MdLibraryLock.h"
#include "MdWinAPI.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

class LibraryLockTest : public testing::Test {
 protected:
  void TearDown() override { ReleaseLibraryLockResources(); }

  // Waits (in real time, bounded) until `count` threads wait for the lock.
  static bool WaitForWaiters(int count) {
    for (int i = 0; i < 5000; ++i) {
      if (GetLibraryLockWaitingCount() == count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // A thread that takes the lock, writes its name into the order and leaves.
  std::thread Arrive(const std::string& name) {
    return std::thread([this, name] {
      EnterLibraryLock();
      {
        std::lock_guard<std::mutex> guard(orderMutex_);
        order_.push_back(name);
      }
      LeaveLibraryLock();
    });
  }

  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> guard(orderMutex_);
    return order_;
  }

  std::mutex orderMutex_;
  std::vector<std::string> order_;
};

TEST_F(LibraryLockTest, OwnerEnteringThreeTimesFreesItAtTheThirdLeave) {
  EnterLibraryLock();
  EnterLibraryLock();
  EnterLibraryLock();
  EXPECT_EQ(LibraryLock.RecursionCount, 3);

  std::thread other = Arrive("other");
  ASSERT_TRUE(WaitForWaiters(1));

  LeaveLibraryLock();
  LeaveLibraryLock();
  // Still owned: the other thread cannot have it yet.
  EXPECT_EQ(LibraryLock.Locked, 1);
  EXPECT_EQ(LibraryLock.RecursionCount, 1);
  EXPECT_TRUE(Order().empty());
  EXPECT_EQ(GetLibraryLockWaitingCount(), 1);

  LeaveLibraryLock();
  other.join();
  EXPECT_EQ(Order(), std::vector<std::string>{"other"});
  EXPECT_EQ(LibraryLock.Locked, 0);
  EXPECT_EQ(LibraryLock.RecursionCount, 0);
  EXPECT_EQ(GetLibraryLockWaitingCount(), 0);
}

TEST_F(LibraryLockTest, WaitingThreadsGetTheLockInTheOrderTheyArrived) {
  EnterLibraryLock();   // this thread is A
  std::vector<std::thread> threads;
  const char* names[] = {"B", "C", "D"};
  for (int i = 0; i < 3; ++i) {
    threads.push_back(Arrive(names[i]));
    ASSERT_TRUE(WaitForWaiters(i + 1));
  }
  LeaveLibraryLock();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Order(), (std::vector<std::string>{"B", "C", "D"}));
}

TEST_F(LibraryLockTest, NewcomerFindingTheLockFreeQueuesBehindAWaitingThread) {
  EnterLibraryLock();
  std::thread b = Arrive("B");
  ASSERT_TRUE(WaitForWaiters(1));

  // The moment after a release, before B has woken: the lock is free and B
  // still waits. (The release is made here without waking B.)
  EnterCriticalLock(&LibraryLock.Guard, __FILE__, __LINE__);
  LibraryLock.Locked = 0;
  LibraryLock.OwnerThreadId = 0xFFFFFFFFu;
  LibraryLock.RecursionCount = 0;
  const HANDLE headEvent = LibraryLock.Waiters[0].Event;
  LeaveCriticalLock(&LibraryLock.Guard);

  std::thread c = Arrive("C");
  ASSERT_TRUE(WaitForWaiters(2));   // C queued behind B instead of taking the free lock
  EXPECT_TRUE(Order().empty());

  // Now B is woken, as the release would have done.
  WinAPIData.SetEventFunc(headEvent);
  b.join();
  c.join();
  EXPECT_EQ(Order(), (std::vector<std::string>{"B", "C"}));
}

TEST_F(LibraryLockTest, ManyThreadsTakeTurnsWithoutLosingACount) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  int counter = 0;   // guarded by the library lock alone
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&counter] {
      for (int i = 0; i < kRounds; ++i) {
        EnterLibraryLock();
        EnterLibraryLock();
        const int seen = counter;
        std::this_thread::yield();
        counter = seen + 1;
        LeaveLibraryLock();
        LeaveLibraryLock();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_EQ(LibraryLock.Locked, 0);
  EXPECT_EQ(GetLibraryLockWaitingCount(), 0);
}

TEST_F(LibraryLockTest, LeaveByAThreadThatDoesNotOwnItChangesNothing) {
  EnterLibraryLock();
  std::thread stranger([] { LeaveLibraryLock(); });
  stranger.join();
  EXPECT_EQ(LibraryLock.Locked, 1);
  EXPECT_EQ(LibraryLock.RecursionCount, 1);
  LeaveLibraryLock();
  EXPECT_EQ(LibraryLock.Locked, 0);
}

}  // namespace

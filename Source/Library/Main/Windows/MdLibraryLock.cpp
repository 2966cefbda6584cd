// The library call lock: one owner at a time, re-entrant, first come first
// served through a queue of waiting threads that each sleep on an event.
#include "MdLibraryLock.h"

#include <mutex>

#include "MdWinAPI.h"

namespace MdLib {

LibraryLockState LibraryLock;

namespace {

constexpr DWORD kNoOwner = 0xFFFFFFFFu;

// Set-up and release happen on the main thread in the library's own life
// cycle, but a first Enter from two threads at once must not create the
// events twice.
std::mutex SetUpMutex;

void SetUpLibraryLock() {
  MakeWinApiTablePresent();
  std::lock_guard<std::mutex> guard(SetUpMutex);
  LibraryLockState& s = LibraryLock;
  if (s.SetUp) return;
  s.SetUp = 1;
  s.Locked = 0;
  s.OwnerThreadId = kNoOwner;
  s.RecursionCount = 0;
  s.WaitingCount = 0;
  for (LibraryLockWaiter& waiter : s.Waiters) {
    waiter.ThreadId = 0;
    waiter.Event = WinAPIData.CreateEventAFunc != nullptr ? WinAPIData.CreateEventAFunc(nullptr, TRUE, FALSE, nullptr)
                                                          : nullptr;
  }
  InitializeCriticalLock(&s.Guard);
}

// The head takes the lock: the threads behind it move up one slot with their
// events, and the head's event goes to the slot that became free, so every
// slot keeps an event of its own.
void RemoveQueueHead() {
  LibraryLockState& s = LibraryLock;
  const HANDLE headEvent = s.Waiters[0].Event;
  for (int i = 0; i + 1 < s.WaitingCount; ++i) s.Waiters[i] = s.Waiters[i + 1];
  s.Waiters[s.WaitingCount - 1].ThreadId = 0;
  s.Waiters[s.WaitingCount - 1].Event = headEvent;
  s.WaitingCount -= 1;
}

void WaitForEvent(HANDLE event) {
  if (event != nullptr && WinAPIData.WaitForSingleObjectFunc != nullptr) {
    WinAPIData.WaitForSingleObjectFunc(event, INFINITE);
    if (WinAPIData.ResetEventFunc != nullptr) WinAPIData.ResetEventFunc(event);
  } else {
    // Without events the waiter polls; the order is kept all the same.
    SleepMilliseconds(1);
  }
}

}  // namespace

void EnterLibraryLock() {
  SetUpLibraryLock();
  LibraryLockState& s = LibraryLock;
  const DWORD self = GetCallingThreadId();
  // Once queued, this thread keeps its event wherever its entry moves.
  HANDLE queuedEvent = nullptr;
  bool queued = false;

  for (;;) {
    EnterCriticalLock(&s.Guard, __FILE__, __LINE__);
    bool take = false;
    if (!s.Locked) {
      if (s.WaitingCount == 0) {
        take = true;
      } else if (s.Waiters[0].ThreadId == self) {
        RemoveQueueHead();
        take = true;
      }
    } else if (s.OwnerThreadId == self) {
      take = true;
    }

    if (take) {
      s.RecursionCount += 1;
      s.Locked = 1;
      s.OwnerThreadId = self;
      LeaveCriticalLock(&s.Guard);
      return;
    }

    if (!queued) {
      if (s.WaitingCount >= LIBRARY_LOCK_WAIT_MAX) {
        LeaveCriticalLock(&s.Guard);
        SleepMilliseconds(1);
        continue;
      }
      LibraryLockWaiter& slot = s.Waiters[s.WaitingCount];
      slot.ThreadId = self;
      queuedEvent = slot.Event;
      s.WaitingCount += 1;
      queued = true;
    }
    LeaveCriticalLock(&s.Guard);
    // A waiter woken while it cannot take the lock yet (it is not the head,
    // or the wake was spurious) waits again in its place instead of queueing
    // a second time.
    WaitForEvent(queuedEvent);
  }
}

void LeaveLibraryLock() {
  MakeWinApiTablePresent();
  LibraryLockState& s = LibraryLock;
  if (!s.SetUp) return;
  const DWORD self = GetCallingThreadId();

  EnterCriticalLock(&s.Guard, __FILE__, __LINE__);
  // Only the owner gives a level back: a stray leave must not free the lock
  // under its owner or drive the count below zero.
  if (!s.Locked || s.OwnerThreadId != self || s.RecursionCount <= 0) {
    LeaveCriticalLock(&s.Guard);
    return;
  }
  HANDLE wake = nullptr;
  if (s.RecursionCount == 1) {
    s.Locked = 0;
    s.OwnerThreadId = kNoOwner;
    if (s.WaitingCount > 0) wake = s.Waiters[0].Event;
  }
  s.RecursionCount -= 1;
  LeaveCriticalLock(&s.Guard);

  if (wake != nullptr) {
    if (WinAPIData.SetEventFunc != nullptr) WinAPIData.SetEventFunc(wake);
    // Let the woken head run before this thread can come back for the lock.
    SleepMilliseconds(0);
  }
}

void ReleaseLibraryLockResources() {
  MakeWinApiTablePresent();
  std::lock_guard<std::mutex> guard(SetUpMutex);
  LibraryLockState& s = LibraryLock;
  if (!s.SetUp) return;
  s.SetUp = 0;
  for (LibraryLockWaiter& waiter : s.Waiters) {
    if (waiter.Event != nullptr && WinAPIData.CloseHandleFunc != nullptr) WinAPIData.CloseHandleFunc(waiter.Event);
    waiter.Event = nullptr;
    waiter.ThreadId = 0;
  }
  DeleteCriticalLock(&s.Guard);
  s.Locked = 0;
  s.OwnerThreadId = kNoOwner;
  s.RecursionCount = 0;
  s.WaitingCount = 0;
}

int GetLibraryLockWaitingCount() {
  SetUpLibraryLock();
  LibraryLockState& s = LibraryLock;
  EnterCriticalLock(&s.Guard, __FILE__, __LINE__);
  const int count = s.WaitingCount;
  LeaveCriticalLock(&s.Guard);
  return count;
}

}  // namespace MdLib

// The library call lock: the public start, end and pump entry points run
// under it. It admits one thread at a time, lets its owner enter again, and
// hands itself to waiting threads strictly in the order they arrived.
//
// Waiting threads queue in a table of 4096 slots, each with an event of its
// own; a release wakes only the head of the queue, and the head removes
// itself when it takes the lock. A newcomer that finds the lock free but
// threads waiting queues behind them, which keeps the order first come, first
// served without any thread being woken for nothing.
#pragma once

#include "Win32.h"
#include "MdThreadWin.h"

namespace MdLib {

constexpr int LIBRARY_LOCK_WAIT_MAX = 4096;

struct LibraryLockWaiter {
  DWORD ThreadId;
  HANDLE Event;   // manual reset; moves with its thread when the queue moves up
};

struct LibraryLockState {
  int SetUp;                  // the events and the critical lock exist
  int Locked;
  DWORD OwnerThreadId;        // 0xFFFFFFFF when free
  int RecursionCount;
  int WaitingCount;           // slots 0 .. WaitingCount-1 hold waiting threads, slot 0 the head
  LibraryLockWaiter Waiters[LIBRARY_LOCK_WAIT_MAX];
  CriticalLock Guard;         // guards everything above for the length of each step
};

extern LibraryLockState LibraryLock;

// Returns when the calling thread owns the lock.
void EnterLibraryLock();
// Gives back one level; the caller must be the owner.
void LeaveLibraryLock();

// Closes the 4096 events and deletes the guard (library shut-down and the
// fatal exit); the next EnterLibraryLock sets everything up again.
void ReleaseLibraryLockResources();

// Threads waiting for the lock now (taken under the guard).
int GetLibraryLockWaitingCount();

}  // namespace MdLib

// Critical locks that remember their owner, and worker threads that start suspended.
#pragma once

#include "Win32.h"

namespace MdLib {

// A critical section that records where it was last entered, so a dump or a
// debugger shows who holds it.
struct CriticalLock {
  CRITICAL_SECTION Section;
  char OwnerFile[512];
  int OwnerLine;
  DWORD OwnerThreadId;
};

int InitializeCriticalLock(CriticalLock* lock);
int DeleteCriticalLock(CriticalLock* lock);
int EnterCriticalLock(CriticalLock* lock, const char* fileName, int line);
int LeaveCriticalLock(CriticalLock* lock);

struct WorkerThread;
using WorkerThreadEntry = void (*)(WorkerThread* thread, void* userValue);

struct WorkerThread {
  WorkerThreadEntry Entry;
  void* UserValue;
  HANDLE Thread;
  DWORD ThreadId;
};

int StartWorkerThread(WorkerThread* thread, WorkerThreadEntry entry, void* userValue);
DWORD RunThreadEntry(void* thread);
int ResumeWorkerThread(WorkerThread* thread);
int SuspendCallingThread();
int SetWorkerThreadPriority(WorkerThread* thread, int level);
int CloseWorkerThread(WorkerThread* thread);
int IsWorkerThreadValid(const WorkerThread* thread);
DWORD GetCallingThreadId();
int SleepMilliseconds(int milliseconds);

}  // namespace MdLib

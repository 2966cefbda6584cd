// Critical locks that remember their owner, and worker threads that start suspended.
#include "MdThreadWin.h"

#include <cstring>

#include "MdWinAPI.h"

namespace MdLib {

int InitializeCriticalLock(CriticalLock* lock) {
  MakeWinApiTablePresent();
  if (WinAPIData.InitializeCriticalSectionFunc != nullptr) WinAPIData.InitializeCriticalSectionFunc(&lock->Section);
  lock->OwnerFile[0] = '\0';
  lock->OwnerLine = 0;
  lock->OwnerThreadId = 0;
  return 0;
}

int DeleteCriticalLock(CriticalLock* lock) {
  MakeWinApiTablePresent();
  if (WinAPIData.DeleteCriticalSectionFunc != nullptr) WinAPIData.DeleteCriticalSectionFunc(&lock->Section);
  return 0;
}

int EnterCriticalLock(CriticalLock* lock, const char* fileName, int line) {
  MakeWinApiTablePresent();
  const DWORD threadId = WinAPIData.GetCurrentThreadIdFunc != nullptr ? WinAPIData.GetCurrentThreadIdFunc() : 0;
  if (WinAPIData.EnterCriticalSectionFunc != nullptr) WinAPIData.EnterCriticalSectionFunc(&lock->Section);

  // The owner is recorded only once the lock is held, so while it is held
  // these fields always name the current owner.
  std::size_t length = 0;
  if (fileName != nullptr) {
    length = strnlen(fileName, sizeof(lock->OwnerFile) - 1);
    std::memcpy(lock->OwnerFile, fileName, length);
  }
  lock->OwnerFile[length] = '\0';
  lock->OwnerLine = line;
  lock->OwnerThreadId = threadId;
  return 0;
}

int LeaveCriticalLock(CriticalLock* lock) {
  MakeWinApiTablePresent();
  if (WinAPIData.LeaveCriticalSectionFunc != nullptr) WinAPIData.LeaveCriticalSectionFunc(&lock->Section);
  return 0;
}

int StartWorkerThread(WorkerThread* thread, WorkerThreadEntry entry, void* userValue) {
  MakeWinApiTablePresent();
  thread->Entry = entry;
  thread->UserValue = userValue;
  thread->Thread = nullptr;
  thread->ThreadId = 0;
  if (WinAPIData.CreateThreadFunc == nullptr) return -1;

  DWORD threadId = 0;
  HANDLE handle = WinAPIData.CreateThreadFunc(nullptr, 0, RunThreadEntry, thread, 0, &threadId);
  if (handle == nullptr) return -1;
  thread->Thread = handle;
  thread->ThreadId = threadId;
  return 0;
}

DWORD RunThreadEntry(void* parameter) {
  MakeWinApiTablePresent();
  if (!WinAPIData.LoadedFlag) MakeWinApiTablePresent();

  // Nothing runs until the creator resumes this thread, so that it can finish
  // filling shared state after creation.
  if (WinAPIData.SuspendThreadFunc != nullptr && WinAPIData.GetCurrentThreadFunc != nullptr) {
    WinAPIData.SuspendThreadFunc(WinAPIData.GetCurrentThreadFunc());
  }

  WorkerThread* thread = static_cast<WorkerThread*>(parameter);
  thread->Entry(thread, thread->UserValue);

  if (WinAPIData.ExitThreadFunc != nullptr) WinAPIData.ExitThreadFunc(0);
  return 0;
}

int ResumeWorkerThread(WorkerThread* thread) {
  MakeWinApiTablePresent();
  if (WinAPIData.ResumeThreadFunc == nullptr) return 0;
  // A resume that comes before the thread has suspended itself does nothing
  // (previous count 0); callers that must wake the thread repeat until 1.
  const DWORD previousCount = WinAPIData.ResumeThreadFunc(thread->Thread);
  return previousCount != 0 ? 1 : 0;
}

int SuspendCallingThread() {
  MakeWinApiTablePresent();
  if (WinAPIData.SuspendThreadFunc != nullptr && WinAPIData.GetCurrentThreadFunc != nullptr) {
    WinAPIData.SuspendThreadFunc(WinAPIData.GetCurrentThreadFunc());
  }
  return 0;
}

int SetWorkerThreadPriority(WorkerThread* thread, int level) {
  MakeWinApiTablePresent();
  int priority;
  switch (level) {
    case 0: priority = THREAD_PRIORITY_LOWEST; break;
    case 1: priority = THREAD_PRIORITY_BELOW_NORMAL; break;
    case 2: priority = THREAD_PRIORITY_NORMAL; break;
    case 3: priority = THREAD_PRIORITY_HIGHEST; break;
    default: return 0;   // any other level leaves the priority as it is
  }
  if (WinAPIData.SetThreadPriorityFunc != nullptr) WinAPIData.SetThreadPriorityFunc(thread->Thread, priority);
  return 0;
}

int CloseWorkerThread(WorkerThread* thread) {
  MakeWinApiTablePresent();
  BOOL result = FALSE;
  if (WinAPIData.CloseHandleFunc != nullptr) result = WinAPIData.CloseHandleFunc(thread->Thread);
  thread->Thread = nullptr;
  return result;
}

int IsWorkerThreadValid(const WorkerThread* thread) {
  return thread->Thread != nullptr ? 1 : 0;
}

DWORD GetCallingThreadId() {
  MakeWinApiTablePresent();
  return WinAPIData.GetCurrentThreadIdFunc != nullptr ? WinAPIData.GetCurrentThreadIdFunc() : 0;
}

int SleepMilliseconds(int milliseconds) {
  MakeWinApiTablePresent();
  // A negative time would become INFINITE; it means "no wait".
  if (WinAPIData.SleepFunc != nullptr) WinAPIData.SleepFunc(milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0);
  return 0;
}

}  // namespace MdLib

// Threads over pthreads, with Windows suspend counting.
//
// A thread can only be stopped safely at a point where it waits for it, so
// suspension is cooperative: a thread that suspends itself blocks until its
// count returns to 0, a thread created suspended waits before its start
// routine, and the count of a thread that is already suspended may be raised
// further. Suspending another thread while it runs would need to interrupt it
// at an arbitrary point, which cannot be done safely over pthreads; that
// request fails with ERROR_INVALID_PARAMETER (the library only suspends the
// calling thread).
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "KernelObject.h"

namespace {

struct ThreadObject final : PlatformObject {
  ThreadObject() : PlatformObject(PlatformObjectKind::Thread) {}
  bool IsWaitable() const override { return true; }
  bool IsSignalledLocked() const override { return ended; }

  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  DWORD id = 0;
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  // Guarded by WaitLock().
  DWORD suspendCount = 0;
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
  std::condition_variable resumed;
};

std::atomic<DWORD> g_nextThreadId{1};
thread_local ThreadObject* t_self = nullptr;   // null for threads the layer did not create
thread_local DWORD t_threadId = 0;
thread_local int t_foreignPriority = THREAD_PRIORITY_NORMAL;

DWORD NewThreadId() {
  DWORD id;
  do {
    id = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
  } while (id == 0);   // 0 means "no thread" (a free critical section's owner)
  return id;
}

// Blocks the calling thread while its suspend count is above 0.
void WaitWhileSuspendedLocked(ThreadObject& self, std::unique_lock<std::mutex>& lock) {
  while (self.suspendCount > 0) self.resumed.wait(lock);
}

// Marks the calling thread ended (its handle becomes signalled) and drops the
// reference that the running thread held on its object.
void FinishCurrentThread(DWORD exitCode) {
  ThreadObject* self = t_self;
  if (self == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(Platform::WaitLock());
    self->ended = true;
    self->exitCode = exitCode;
    Platform::NotifyWaitersLocked(self);
  }
  t_self = nullptr;
  Platform::ReleaseObject(self);
}

void* ThreadMain(void* argument) {
  auto* self = static_cast<ThreadObject*>(argument);
  t_self = self;
  t_threadId = self->id;
  {
    std::unique_lock<std::mutex> lock(Platform::WaitLock());
    WaitWhileSuspendedLocked(*self, lock);
  }
  const DWORD exitCode = self->start(self->parameter);
  FinishCurrentThread(exitCode);
  return nullptr;
}

// The thread object of a handle (the pseudo handle included); empty with
// ERROR_INVALID_HANDLE set when there is none.
Platform::ObjectRef<ThreadObject> LookupThread(HANDLE handle) {
  Platform::ObjectRef<PlatformObject> object = Platform::LookupWaitableOrThread(handle);
  if (!object || object->kind != PlatformObjectKind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return {};
  }
  Platform::AddObjectReference(object.get());
  return Platform::ObjectRef<ThreadObject>(static_cast<ThreadObject*>(object.get()));
}

bool IsValidPriority(int priority) {
  return (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
         priority == THREAD_PRIORITY_TIME_CRITICAL || priority == THREAD_PRIORITY_IDLE;
}

}  // namespace

namespace Platform {

ObjectRef<PlatformObject> CurrentThreadObject() {
  if (t_self == nullptr) return {};
  AddObjectReference(t_self);
  return ObjectRef<PlatformObject>(t_self);
}

}  // namespace Platform

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* thread = new ThreadObject;
  thread->start = start;
  thread->parameter = parameter;
  thread->id = NewThreadId();
  thread->suspendCount = (creationFlags & CREATE_SUSPENDED) != 0 ? 1 : 0;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // A Windows stack size is a wish for the committed part; the reserve is at
  // least the default. So only a request above our default makes it larger.
  size_t defaultStack = 0;
  pthread_attr_getstacksize(&attributes, &defaultStack);
  if (stackSize > defaultStack) pthread_attr_setstacksize(&attributes, stackSize);

  HANDLE handle = Platform::RegisterObject(thread);
  Platform::AddObjectReference(thread);   // the running thread's own reference
  pthread_t native;
  const int failed = pthread_create(&native, &attributes, ThreadMain, thread);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    Platform::ReleaseObject(thread);
    Platform::CloseObject(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId != nullptr) *threadId = thread->id;
  return handle;
}

void ExitThread(DWORD exitCode) {
  FinishCurrentThread(exitCode);
  pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (thread == Platform::kCurrentThreadPseudoHandle && t_self == nullptr) {
    *exitCode = STILL_ACTIVE;   // a thread of its own asking: it obviously runs
    return TRUE;
  }
  auto object = LookupThread(thread);
  if (!object) return FALSE;
  std::lock_guard<std::mutex> guard(Platform::WaitLock());
  *exitCode = object->ended ? object->exitCode : STILL_ACTIVE;
  return TRUE;
}

HANDLE GetCurrentThread() { return Platform::kCurrentThreadPseudoHandle; }

DWORD GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = NewThreadId();
  return t_threadId;
}

DWORD SuspendThread(HANDLE thread) {
  if (thread == Platform::kCurrentThreadPseudoHandle && t_self == nullptr) {
    // No handle to this thread exists, so nobody could ever resume it.
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<DWORD>(-1);
  }
  auto object = LookupThread(thread);
  if (!object) return static_cast<DWORD>(-1);
  std::unique_lock<std::mutex> lock(Platform::WaitLock());
  if (object->ended) {
    SetLastError(ERROR_ACCESS_DENIED);
    return static_cast<DWORD>(-1);
  }
  const DWORD previous = object->suspendCount;
  if (previous >= MAXIMUM_SUSPEND_COUNT) {
    SetLastError(ERROR_SIGNAL_REFCOUNT_EXCEEDED);
    return static_cast<DWORD>(-1);
  }
  if (object.get() == t_self) {
    object->suspendCount = previous + 1;
    WaitWhileSuspendedLocked(*object, lock);
    return previous;
  }
  if (previous == 0) {
    // Another thread that is running: see the note at the top of the file.
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<DWORD>(-1);
  }
  object->suspendCount = previous + 1;   // it already waits; it just waits longer
  return previous;
}

DWORD ResumeThread(HANDLE thread) {
  if (thread == Platform::kCurrentThreadPseudoHandle && t_self == nullptr) return 0;   // it runs
  auto object = LookupThread(thread);
  if (!object) return static_cast<DWORD>(-1);
  std::lock_guard<std::mutex> guard(Platform::WaitLock());
  const DWORD previous = object->suspendCount;
  if (previous > 0) {
    object->suspendCount = previous - 1;
    if (previous == 1) object->resumed.notify_all();
  }
  return previous;
}

// The value is kept and reported back; it is not applied to the system
// thread, since an unprivileged process could lower a Linux thread's
// priority but never raise it again.
BOOL SetThreadPriority(HANDLE thread, int priority) {
  if (!IsValidPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (thread == Platform::kCurrentThreadPseudoHandle && t_self == nullptr) {
    t_foreignPriority = priority;
    return TRUE;
  }
  auto object = LookupThread(thread);
  if (!object) return FALSE;
  object->priority.store(priority, std::memory_order_relaxed);
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  if (thread == Platform::kCurrentThreadPseudoHandle && t_self == nullptr) return t_foreignPriority;
  auto object = LookupThread(thread);
  if (!object) return THREAD_PRIORITY_ERROR_RETURN;
  return object->priority.load(std::memory_order_relaxed);
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

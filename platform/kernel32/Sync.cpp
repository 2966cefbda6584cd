// Events, semaphores, waitable timers, waits, critical sections and CloseHandle.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <ratio>

#include "KernelObject.h"

namespace {

// A thread blocked in a wait, linked into the list of waiters while it sleeps
// so that a signal wakes only the threads that wait on that object.
struct Waiter {
  PlatformObject* const* objects = nullptr;
  DWORD count = 0;
  std::condition_variable wake;
  Waiter* prev = nullptr;
  Waiter* next = nullptr;
};

struct WaitState {
  std::mutex lock;
  Waiter* waiters = nullptr;
};

WaitState& Waits() {
  // Never destroyed: detached threads may still signal while the process exits.
  static WaitState* state = new WaitState;
  return *state;
}

// Links a waiter into the list for as long as it exists; WaitLock() held.
class WaiterLink {
 public:
  explicit WaiterLink(Waiter& waiter) : waiter_(waiter) {
    WaitState& state = Waits();
    waiter_.next = state.waiters;
    if (state.waiters != nullptr) state.waiters->prev = &waiter_;
    state.waiters = &waiter_;
  }
  ~WaiterLink() {
    WaitState& state = Waits();
    if (waiter_.prev != nullptr) waiter_.prev->next = waiter_.next;
    else state.waiters = waiter_.next;
    if (waiter_.next != nullptr) waiter_.next->prev = waiter_.prev;
  }
  WaiterLink(const WaiterLink&) = delete;
  WaiterLink& operator=(const WaiterLink&) = delete;

 private:
  Waiter& waiter_;
};

struct EventObject final : PlatformObject {
  EventObject(bool manual, bool initial) : PlatformObject(PlatformObjectKind::Event), manualReset(manual), signalled(initial) {}
  bool IsWaitable() const override { return true; }
  bool IsSignalledLocked() const override { return signalled; }
  void ConsumeSignalLocked() override {
    if (!manualReset) signalled = false;
  }
  const bool manualReset;
  bool signalled;   // WaitLock()
};

struct SemaphoreObject final : PlatformObject {
  SemaphoreObject(LONG initial, LONG maximum)
      : PlatformObject(PlatformObjectKind::Semaphore), count(initial), maximumCount(maximum) {}
  bool IsWaitable() const override { return true; }
  bool IsSignalledLocked() const override { return count > 0; }
  void ConsumeSignalLocked() override { --count; }
  LONG count;   // WaitLock()
  const LONG maximumCount;
};

// A waitable timer on the monotonic clock. It is signalled from its due time
// on: a synchronisation timer until a wait takes the signal (then, periodic, it
// is due again one period later), a manual-reset one until it is set again.
struct TimerObject final : PlatformObject {
  explicit TimerObject(bool manual) : PlatformObject(PlatformObjectKind::Timer), manualReset(manual) {}
  bool IsWaitable() const override { return true; }
  bool IsSignalledLocked() const override { return armed && std::chrono::steady_clock::now() >= due; }
  void ConsumeSignalLocked() override {
    if (manualReset) return;
    if (period.count() > 0) due += period;
    else armed = false;
  }
  bool SignalTimeLocked(std::chrono::steady_clock::time_point& when) const override {
    if (!armed) return false;
    when = due;
    return true;
  }
  const bool manualReset;
  bool armed = false;                                  // WaitLock()
  std::chrono::steady_clock::time_point due;           // WaitLock()
  std::chrono::milliseconds period{0};                 // WaitLock()
};

// Named objects would need several handles per object, which the layer does
// not have; nothing calls for them, so a name is refused instead of being
// silently ignored (two "opens" of one name would get two unrelated objects).
template <typename Char>
bool HasName(const Char* name) {
  return name != nullptr && name[0] != 0;
}

HANDLE CreateEventObject(BOOL manualReset, BOOL initialState) {
  return Platform::RegisterObject(new EventObject(manualReset != FALSE, initialState != FALSE));
}

template <typename F>
BOOL WithEvent(HANDLE handle, F change) {
  auto event = Platform::LookupObject<EventObject>(handle, PlatformObjectKind::Event);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(Platform::WaitLock());
  change(*event);
  return TRUE;
}

}  // namespace

namespace Platform {

std::mutex& WaitLock() { return Waits().lock; }

void NotifyWaitersLocked(PlatformObject* object) {
  for (Waiter* waiter = Waits().waiters; waiter != nullptr; waiter = waiter->next) {
    for (DWORD i = 0; i < waiter->count; ++i) {
      if (waiter->objects[i] == object) {
        waiter->wake.notify_one();
        break;
      }
    }
  }
}

}  // namespace Platform

BOOL CloseHandle(HANDLE object) {
  // Closing the pseudo handle of the current thread has no effect, as on Windows.
  if (object == Platform::kCurrentThreadPseudoHandle) return TRUE;
  return Platform::CloseObject(object) ? TRUE : FALSE;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (HasName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateEventObject(manualReset, initialState);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (HasName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateEventObject(manualReset, initialState);
}

BOOL SetEvent(HANDLE event) {
  return WithEvent(event, [](EventObject& e) {
    e.signalled = true;
    Platform::NotifyWaitersLocked(&e);
  });
}

BOOL ResetEvent(HANDLE event) {
  return WithEvent(event, [](EventObject& e) { e.signalled = false; });
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name) {
  if (HasName(name) || maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Platform::RegisterObject(new SemaphoreObject(initialCount, maximumCount));
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
  auto object = Platform::LookupObject<SemaphoreObject>(semaphore, PlatformObjectKind::Semaphore);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(Platform::WaitLock());
  // Compared without overflow: count <= maximum, both non-negative.
  if (releaseCount > object->maximumCount - object->count) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  if (previousCount != nullptr) *previousCount = object->count;
  object->count += releaseCount;
  Platform::NotifyWaitersLocked(object.get());
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || objects == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::array<Platform::ObjectRef<PlatformObject>, MAXIMUM_WAIT_OBJECTS> refs;
  std::array<PlatformObject*, MAXIMUM_WAIT_OBJECTS> waitables{};
  for (DWORD i = 0; i < count; ++i) {
    refs[i] = Platform::LookupWaitableOrThread(objects[i]);
    if (!refs[i] || !refs[i]->IsWaitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    waitables[i] = refs[i].get();
    // Waiting for all of a list that names an object twice is refused: the
    // object would have to be consumed twice at once.
    if (waitAll) {
      for (DWORD j = 0; j < i; ++j) {
        if (waitables[j] == waitables[i]) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
  }

  using Clock = std::chrono::steady_clock;
  const bool forever = milliseconds == INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);

  // Decided under the lock, so that an auto-reset event wakes exactly one
  // waiter and "all" takes every object at once or none of them.
  auto tryAcquireLocked = [&]() -> DWORD {
    if (waitAll) {
      for (DWORD i = 0; i < count; ++i) {
        if (!waitables[i]->IsSignalledLocked()) return WAIT_TIMEOUT;
      }
      for (DWORD i = 0; i < count; ++i) waitables[i]->ConsumeSignalLocked();
      return WAIT_OBJECT_0;
    }
    for (DWORD i = 0; i < count; ++i) {
      if (waitables[i]->IsSignalledLocked()) {
        waitables[i]->ConsumeSignalLocked();
        return WAIT_OBJECT_0 + i;
      }
    }
    return WAIT_TIMEOUT;
  };

  std::unique_lock<std::mutex> lock(Platform::WaitLock());
  Waiter waiter;
  waiter.objects = waitables.data();
  waiter.count = count;
  WaiterLink link(waiter);
  for (;;) {
    const DWORD result = tryAcquireLocked();
    if (result != WAIT_TIMEOUT) return result;
    if (!forever && Clock::now() >= deadline) return WAIT_TIMEOUT;
    // A timer among the objects wakes the wait at its due time.
    bool timed = !forever;
    Clock::time_point wakeAt = deadline;
    for (DWORD i = 0; i < count; ++i) {
      Clock::time_point due;
      if (!waitables[i]->SignalTimeLocked(due)) continue;
      if (!timed || due < wakeAt) wakeAt = due;
      timed = true;
    }
    if (timed) {
      waiter.wake.wait_until(lock, wakeAt);
    } else {
      waiter.wake.wait(lock);
    }
  }
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

// ---- waitable timers ----

HANDLE CreateWaitableTimerExW(LPSECURITY_ATTRIBUTES, LPCWSTR name, DWORD flags, DWORD) {
  constexpr DWORD known = CREATE_WAITABLE_TIMER_MANUAL_RESET | CREATE_WAITABLE_TIMER_HIGH_RESOLUTION;
  if (HasName(name) || (flags & ~known) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Every timer of the layer is a high-resolution one: it runs on the
  // monotonic clock and wakes its waiters at the due time itself.
  return Platform::RegisterObject(new TimerObject((flags & CREATE_WAITABLE_TIMER_MANUAL_RESET) != 0));
}

BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period, PTIMERAPCROUTINE completion,
                      LPVOID, BOOL) {
  auto object = Platform::LookupObject<TimerObject>(timer, PlatformObjectKind::Timer);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Completion routines run as APCs in an alertable wait, which the layer has not.
  if (dueTime == nullptr || period < 0 || completion != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  using Clock = std::chrono::steady_clock;
  using Units = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;   // 100 ns
  const Clock::time_point now = Clock::now();
  Clock::time_point due;
  if (dueTime->QuadPart < 0) {
    // Relative, in 100-ns units.
    due = now + std::chrono::duration_cast<Clock::duration>(Units(-dueTime->QuadPart));
  } else {
    // Absolute, as a system file time (100-ns units since 1601, UTC).
    constexpr std::int64_t unixEpochInFileTime = 116444736000000000;
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    const std::int64_t nowFileTime =
        unixEpochInFileTime + static_cast<std::int64_t>(real.tv_sec) * 10000000 + real.tv_nsec / 100;
    const std::int64_t ahead = dueTime->QuadPart - nowFileTime;
    due = now + std::chrono::duration_cast<Clock::duration>(Units(ahead > 0 ? ahead : 0));
  }
  std::lock_guard<std::mutex> guard(Platform::WaitLock());
  object->armed = true;
  object->due = due;
  object->period = std::chrono::milliseconds(period);
  // Waiters look at the new due time.
  Platform::NotifyWaitersLocked(object.get());
  return TRUE;
}

// ---- critical sections ----
// The owner is kept in the section itself so that a debugger or a dump shows
// who holds it; only the owning thread writes its own id there, so a plain
// relaxed atomic access is enough for "is it me?".

namespace {

std::mutex* SectionMutex(LPCRITICAL_SECTION section) {
  std::atomic_ref<void*> impl(section->Impl);
  void* current = impl.load(std::memory_order_acquire);
  if (current != nullptr) return static_cast<std::mutex*>(current);
  // A zero-filled section that was never initialised gets its lock on first use.
  auto* fresh = new std::mutex;
  void* expected = nullptr;
  if (impl.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return fresh;
  delete fresh;
  return static_cast<std::mutex*>(expected);
}

void TakeOwnership(LPCRITICAL_SECTION section, DWORD self) {
  section->RecursionCount = 1;
  std::atomic_ref<DWORD>(section->OwningThread).store(self, std::memory_order_relaxed);
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  if (section == nullptr) return;
  section->Impl = new std::mutex;
  section->RecursionCount = 0;
  section->OwningThread = 0;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  if (section == nullptr) return;
  delete static_cast<std::mutex*>(section->Impl);
  section->Impl = nullptr;
  section->RecursionCount = 0;
  section->OwningThread = 0;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  if (section == nullptr) return;
  const DWORD self = GetCurrentThreadId();
  if (std::atomic_ref<DWORD>(section->OwningThread).load(std::memory_order_relaxed) == self) {
    ++section->RecursionCount;
    return;
  }
  SectionMutex(section)->lock();
  TakeOwnership(section, self);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  if (section == nullptr) return FALSE;
  const DWORD self = GetCurrentThreadId();
  if (std::atomic_ref<DWORD>(section->OwningThread).load(std::memory_order_relaxed) == self) {
    ++section->RecursionCount;
    return TRUE;
  }
  if (!SectionMutex(section)->try_lock()) return FALSE;
  TakeOwnership(section, self);
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  if (section == nullptr) return;
  // Leaving a section that the caller does not hold is ignored rather than
  // releasing another thread's lock.
  std::atomic_ref<DWORD> owner(section->OwningThread);
  if (owner.load(std::memory_order_relaxed) != GetCurrentThreadId() || section->RecursionCount <= 0) return;
  if (--section->RecursionCount > 0) return;
  owner.store(0, std::memory_order_relaxed);
  static_cast<std::mutex*>(section->Impl)->unlock();
}

// The layer's kernel objects: everything a HANDLE of ours stands for (threads,
// events, semaphores, files, find searches...). Each object derives from
// PlatformObject; the handle value is the object's address, registered in a
// table of live handles so that a stale or foreign handle is refused with
// ERROR_INVALID_HANDLE instead of being followed.
//
// Lifetime: an object is reference-counted. The handle holds one reference
// from creation until CloseHandle (or FindClose); every user that looks a
// handle up holds another for as long as it works with the object (an
// ObjectRef), and a running thread holds one on its own object. So closing a
// handle while another thread waits on it, or while the thread still runs,
// never frees the object under anyone's feet.
//
// Waiting: the state of every waitable object (signalled or not) is guarded by
// one lock, WaitLock(). Whoever changes that state does it under the lock and
// then calls NotifyWaitersLocked(object); a waiter checks and consumes the state
// under the same lock, so "auto-reset wakes exactly one waiter" and
// "wait for all" are decided atomically. A waitable timer has no one to
// signal it: it is signalled once its due time has passed, and a wait on it
// sleeps until that time (SignalTimeLocked).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>

#include "Win32Kernel.h"

enum class PlatformObjectKind {
  Thread,
  Event,
  Semaphore,
  Timer,
  File,
  Find,
};

struct PlatformObject {
  explicit PlatformObject(PlatformObjectKind objectKind) : kind(objectKind) {}
  PlatformObject(const PlatformObject&) = delete;
  PlatformObject& operator=(const PlatformObject&) = delete;
  // Releases what the object owns (a file descriptor, a directory listing...).
  // Runs when the last reference goes, which is CloseHandle for most objects.
  virtual ~PlatformObject() = default;

  // Called once by CloseHandle/FindClose when the handle itself is closed,
  // before the handle's reference is dropped; other references may still be
  // held for a moment. Most objects need nothing here.
  virtual void OnHandleClosed() {}

  // Waitable objects override these three. Both calls are made with WaitLock()
  // held. IsSignalledLocked tells whether a wait would be satisfied now;
  // ConsumeSignalLocked is called when a wait is satisfied by this object (an
  // auto-reset event resets, a semaphore counts down).
  virtual bool IsWaitable() const { return false; }
  virtual bool IsSignalledLocked() const { return false; }
  virtual void ConsumeSignalLocked() {}
  // An object that becomes signalled by the clock alone (a waitable timer) says
  // when, so that a wait wakes then to look again; false for the rest. Called
  // with WaitLock() held.
  virtual bool SignalTimeLocked(std::chrono::steady_clock::time_point& /*when*/) const { return false; }

  const PlatformObjectKind kind;
  std::atomic<long> references{1};   // the creator's (the handle's) reference
};

namespace Platform {

// Publishes a freshly created object (holding its one creation reference) as a
// handle. The handle owns that reference until it is closed.
HANDLE RegisterObject(PlatformObject* object);

// Adds a reference to the object behind a live handle; null when the handle is
// not a live handle of ours (no error is set: the caller decides).
PlatformObject* AddObjectReference(HANDLE handle);
void AddObjectReference(PlatformObject* object);
// Drops a reference; the last one deletes the object.
void ReleaseObject(PlatformObject* object);

// Closes a handle: unregisters it, calls OnHandleClosed and drops the handle's
// reference. When `requiredKind` is given, a handle of another kind is refused.
// False (with ERROR_INVALID_HANDLE set) for anything that is not a live handle.
bool CloseObject(HANDLE handle);
bool CloseObject(HANDLE handle, PlatformObjectKind requiredKind);

// The lock that guards every waitable object's signal state.
std::mutex& WaitLock();
// Wakes the threads that wait on `object` so that they re-check it. Call with
// WaitLock() held right after making the object signalled.
void NotifyWaitersLocked(PlatformObject* object);

// A counted reference to the object of a handle, of the wanted type. Empty when
// the handle is not a live handle of that kind.
//
//   auto file = Platform::LookupObject<FileObject>(handle, PlatformObjectKind::File);
//   if (!file) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
//   file->Read(...);
template <typename T>
class ObjectRef {
 public:
  ObjectRef() = default;
  explicit ObjectRef(T* object) : object_(object) {}   // adopts one reference
  ObjectRef(const ObjectRef& other) : object_(other.object_) {
    if (object_ != nullptr) AddObjectReference(object_);
  }
  ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ObjectRef& operator=(ObjectRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ObjectRef() {
    if (object_ != nullptr) ReleaseObject(object_);
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

template <typename T>
ObjectRef<T> LookupObject(HANDLE handle, PlatformObjectKind kind) {
  PlatformObject* object = AddObjectReference(handle);
  if (object == nullptr) return {};
  if (object->kind != kind) {
    ReleaseObject(object);
    return {};
  }
  return ObjectRef<T>(static_cast<T*>(object));
}

// Any live object, whatever its kind.
inline ObjectRef<PlatformObject> LookupAnyObject(HANDLE handle) {
  return ObjectRef<PlatformObject>(AddObjectReference(handle));
}

// The pseudo handle that GetCurrentThread() returns: it stands for whichever
// thread uses it and is never in the handle table.
inline const HANDLE kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// The calling thread's object; empty for a thread that the layer did not
// create (the main thread, threads of other libraries).
ObjectRef<PlatformObject> CurrentThreadObject();

// The object behind a handle for a wait or a thread function: the pseudo handle
// is resolved to the calling thread's object.
inline ObjectRef<PlatformObject> LookupWaitableOrThread(HANDLE handle) {
  if (handle == kCurrentThreadPseudoHandle) return CurrentThreadObject();
  return LookupAnyObject(handle);
}

}  // namespace Platform

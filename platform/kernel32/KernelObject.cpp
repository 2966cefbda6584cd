// The table of live handles and the lock of the waitable objects.
#include "KernelObject.h"

#include <condition_variable>
#include <unordered_set>

namespace {

// The handle value is the object's own address, and live holds every address that is currently a
// valid handle.
struct HandleTable {
  std::mutex lock;
  std::unordered_set<PlatformObject*> live;
};

HandleTable& Handles() {
  // Never destroyed: threads may still close handles while the process exits.
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace

namespace Platform {

// No reference is added here, so the reference the caller holds becomes the handle's own. Closing
// the handle releases it.
HANDLE RegisterObject(PlatformObject* object) {
  if (object == nullptr) return nullptr;
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  table.live.insert(object);
  return object;
}

PlatformObject* AddObjectReference(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  // The count is raised while the table lock is held. A concurrent close erases the entry under
  // the same lock before releasing, so the object cannot be freed between the lookup and the
  // increment.
  auto found = table.live.find(static_cast<PlatformObject*>(handle));
  if (found == table.live.end()) return nullptr;
  (*found)->references.fetch_add(1, std::memory_order_relaxed);
  return *found;
}

void AddObjectReference(PlatformObject* object) {
  object->references.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseObject(PlatformObject* object) {
  if (object == nullptr) return;
  // Only the release that takes the count from 1 to 0 deletes the object. acq_rel makes earlier
  // writes by other holders visible before the delete.
  if (object->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

static bool CloseObjectOfKind(HANDLE handle, const PlatformObjectKind* requiredKind) {
  PlatformObject* object = nullptr;
  {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.live.find(static_cast<PlatformObject*>(handle));
    // A handle of the wrong kind is treated as invalid and stays registered.
    if (found != table.live.end() && (requiredKind == nullptr || (*found)->kind == *requiredKind)) {
      object = *found;
      table.live.erase(found);
    }
  }
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Both calls run outside the table lock. The object lives on while other references remain.
  object->OnHandleClosed();
  ReleaseObject(object);
  return true;
}

bool CloseObject(HANDLE handle) { return CloseObjectOfKind(handle, nullptr); }

bool CloseObject(HANDLE handle, PlatformObjectKind requiredKind) { return CloseObjectOfKind(handle, &requiredKind); }

}  // namespace Platform

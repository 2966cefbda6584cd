// The handle manager: creation, validation and deletion of the handles of
// every registered type, and its coordination with asynchronous loads.
#include "MdHandle.h"

#include <cstring>

#include "MdASyncLoad.h"
#include "MdBase.h"
#include "MdChar.h"
#include "MdLog.h"
#include "MdMemory.h"

namespace MdLib {

// Indexed by type number. Entry 0 is never registered, because every type check refuses 0. An
// unregistered entry keeps only its NextCheckNumber.
HandleTypeInfo HandleTypeTable[HANDLETYPE_MAXNUM];

namespace {

// Null for a type outside 1 to HANDLETYPE_MAXNUM - 1 or for one not registered, so callers need no
// range check of their own.
HandleTypeInfo* GetRegisteredType(int type) {
  if (type <= 0 || type >= HANDLETYPE_MAXNUM) return nullptr;
  HandleTypeInfo* info = &HandleTypeTable[type];
  return info->Initialized ? info : nullptr;
}

// The validation every handle operation runs first. It takes no lock: by
// convention a handle is used by one thread at a time.
HandleHeader* ValidateHandle(int handle, HandleTypeInfo** typeOut) {
  // Type numbers stay below 32 and sit in bits 26-30, so bit 31 is never set in a handle. Any
  // negative value, -1 included, is therefore refused at once.
  if (handle < 0) return nullptr;
  HandleTypeInfo* info = GetRegisteredType((handle & HANDLE_TYPE_MASK) >> HANDLE_TYPE_SHIFT);
  if (info == nullptr || info->Slots == nullptr) return nullptr;
  if ((handle & HANDLE_TYPE_MASK) != info->TypeBits) return nullptr;
  const int slot = handle & HANDLE_INDEX_MASK;
  // An 18-bit index can exceed MaxCount, but no Slots entry exists past MaxCount.
  if (slot >= info->MaxCount) return nullptr;
  HandleHeader* record = info->Slots[slot];
  if (record == nullptr) return nullptr;
  // Worked case: type 3, check number 5 and slot 7 give (5 << 18) | (3 << 26) | 7. Once slot 7 is
  // freed and reused with check number 6, the old value still reaches slot 7 but fails this
  // comparison.
  if ((record->CheckNumber << HANDLE_CHECK_SHIFT) != (handle & HANDLE_CHECK_MASK)) return nullptr;
  if (typeOut != nullptr) *typeOut = info;
  return record;
}

// EnterCriticalLock receives this file and the caller's line along with the type's lock.
void LockType(HandleTypeInfo* info, int line) { EnterCriticalLock(&info->Lock, __FILE__, line); }
void UnlockType(HandleTypeInfo* info) { LeaveCriticalLock(&info->Lock); }

}  // namespace

// Links the two sentinels to each other. Value -1 and null data mark them, and real nodes are only
// ever linked between them. Always returns 0.
int InitializeHandleList(HandleListNode* head, HandleListNode* tail) {
  head->Value = -1;
  head->Data = nullptr;
  head->Previous = nullptr;
  head->Next = tail;
  tail->Value = -1;
  tail->Data = nullptr;
  tail->Previous = head;
  tail->Next = nullptr;
  return 0;
}

// Appends just before the tail sentinel, so the list keeps creation order. The node's earlier
// links are overwritten, so it must not still be in another list.
int AddHandleListNode(HandleListNode* tail, HandleListNode* node, int value, void* data) {
  node->Value = value;
  node->Data = data;
  node->Next = tail;
  node->Previous = tail->Previous;
  if (tail->Previous != nullptr) tail->Previous->Next = node;
  tail->Previous = node;
  return 0;
}

// Clearing the node's own links makes a second removal of the same node change nothing.
int RemoveHandleListNode(HandleListNode* node) {
  if (node->Previous != nullptr) node->Previous->Next = node->Next;
  if (node->Next != nullptr) node->Next->Previous = node->Previous;
  node->Next = nullptr;
  node->Previous = nullptr;
  return 0;
}

int InitializePointerList(PointerListNode* head, PointerListNode* tail) {
  head->Data = nullptr;
  head->Previous = nullptr;
  head->Next = tail;
  tail->Data = nullptr;
  tail->Previous = head;
  tail->Next = nullptr;
  return 0;
}

// Unlike AddHandleListNode, this inserts right after the anchor; passing the head sentinel puts
// the node at the front.
int AddPointerListNode(PointerListNode* anchor, PointerListNode* node, void* data) {
  node->Data = data;
  node->Previous = anchor;
  node->Next = anchor->Next;
  if (anchor->Next != nullptr) anchor->Next->Previous = node;
  anchor->Next = node;
  return 0;
}

int RemovePointerListNode(PointerListNode* node) {
  if (node->Previous != nullptr) node->Previous->Next = node->Next;
  if (node->Next != nullptr) node->Next->Previous = node->Previous;
  node->Next = nullptr;
  node->Previous = nullptr;
  return 0;
}

// Each refusal returns -1 and changes nothing: a type out of range, a record too small for
// HandleHeader, more slots than the index bits can address, or a type already registered.
int RegisterHandleType(int type, int recordSize, int maxCount, HandleCreateCallback createCallback,
                       HandleDeleteCallback deleteCallback, HandleDumpCallback dumpCallback,
                       const WCHAR* name) {
  if (type <= 0 || type >= HANDLETYPE_MAXNUM) return -1;
  if (recordSize < static_cast<int>(sizeof(HandleHeader))) return -1;
  // HANDLE_INDEX_MASK + 1 is the number of distinct slot indices, so every slot below maxCount can
  // be encoded in a handle.
  if (maxCount <= 0 || maxCount > HANDLE_INDEX_MASK + 1) return -1;
  HandleTypeInfo* info = &HandleTypeTable[type];
  if (info->Initialized) return -1;

  // The check number carries on across registrations, so a handle kept from
  // an earlier life of the type is still refused.
  const int nextCheckNumber = info->NextCheckNumber;
  std::memset(info, 0, sizeof(*info));
  info->NextCheckNumber = nextCheckNumber;

  // With type 3 this is 3 << 26. ValidateHandle and CreateHandle compare the masked handle bits
  // against it directly.
  info->TypeBits = type << HANDLE_TYPE_SHIFT;
  info->RecordSize = recordSize;
  info->MaxCount = maxCount;
  info->CreateCallback = createCallback;
  info->DeleteCallback = deleteCallback;
  info->DumpCallback = dumpCallback;
  info->Name = name;
  // NameUTF16 is what the log messages print. With a null name it stays zeroed from the memset.
  if (name != nullptr) {
    TranscodeString(name, -1, GetWideCharCode(), info->NameUTF16, static_cast<int>(sizeof(info->NameUTF16)),
                    MD_CHARCODE_UTF16LE);
  }

  info->Slots = static_cast<HandleHeader**>(
      AllocMemoryBlockZeroed(sizeof(HandleHeader*) * static_cast<std::size_t>(maxCount), __FILE__, __LINE__));
  // On this failure Initialized is still 0 and Slots is null, so the type reads as unregistered
  // and may be registered again.
  if (info->Slots == nullptr) return -1;

  InitializeHandleList(&info->ListHead, &info->ListTail);
  InitializeCriticalLock(&info->Lock);
  // Set last: GetRegisteredType ignores the entry until its slots, list and lock all exist.
  info->Initialized = 1;
  return 0;
}

int UnregisterHandleType(int type) {
  HandleTypeInfo* info = GetRegisteredType(type);
  if (info == nullptr) return -1;

  // Every record goes through DestroyHandle, so pending loads are cancelled or waited for and
  // delete callbacks run before the slot table goes.
  DeleteAllHandlesOfType(type, nullptr);

  // A record its delete callback kept is left allocated (its owner may still
  // use it); the bulk deletion has logged it.
  LockType(info, __LINE__);
  FreeMemoryBlock(info->Slots);
  info->Slots = nullptr;
  UnlockType(info);
  // The lock is destroyed only after it has been released; the memset below then clears it along
  // with the rest of the entry.
  DeleteCriticalLock(&info->Lock);

  const int nextCheckNumber = info->NextCheckNumber;
  std::memset(info, 0, sizeof(*info));
  info->NextCheckNumber = nextCheckNumber;
  return 0;
}

// A nonzero asyncFlag starts the record as loading. A handleValue naming a free slot of this type
// fixes both the slot and the check number; any other value, such as -1, lets the manager choose.
// Returns the handle or -1.
int CreateHandle(int type, int asyncFlag, int handleValue) {
  HandleTypeInfo* info = GetRegisteredType(type);
  if (info == nullptr) return -1;

  LockType(info, __LINE__);

  // LiveCount below MaxCount guarantees a free slot exists, which the fallback scan relies on to
  // stop.
  if (info->LiveCount >= info->MaxCount) {
    UnlockType(info);
    AddLogFormatUTF16(u"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません", info->NameUTF16,
                      info->MaxCount);
    return -1;
  }

  // A given handle value is recreated exactly when its slot is free.
  int slot = -1;
  int givenCheckNumber = -1;
  // A handleValue whose slot is taken, out of range or of another type is not an error. It is
  // ignored, and a fresh slot and check number are chosen.
  if (handleValue >= 0 && (handleValue & HANDLE_TYPE_MASK) == info->TypeBits) {
    const int givenSlot = handleValue & HANDLE_INDEX_MASK;
    const int checkNumber = (handleValue & HANDLE_CHECK_MASK) >> HANDLE_CHECK_SHIFT;
    if (givenSlot < info->MaxCount && info->Slots[givenSlot] == nullptr && checkNumber <= HANDLE_CHECK_MAX) {
      slot = givenSlot;
      givenCheckNumber = checkNumber;
    }
  }
  if (slot < 0) {
    // Slot choice, cheapest first: slot 0 when the type is empty, then the slot above the highest
    // live one, then the one below the lowest (this branch never yields slot 0), else a scan from
    // 0. Worked case: MaxCount 4 with slots 1..3 live. 3+1 is not below 4 and 1-1 is not at least
    // 1, so the scan stops at slot 0.
    if (info->LiveCount == 0) {
      slot = 0;
    } else if (info->HighestSlot + 1 < info->MaxCount) {
      slot = info->HighestSlot + 1;
    } else if (info->LowestSlot - 1 >= 1) {
      slot = info->LowestSlot - 1;
    } else {
      for (slot = 0; slot < info->MaxCount && info->Slots[slot] != nullptr; ++slot) {
      }
    }
  }

  // The record is zeroed, so every field past the header starts at 0, as do AsyncResult and
  // DeleteWatch.
  HandleHeader* record = static_cast<HandleHeader*>(
      AllocMemoryBlockZeroed(static_cast<std::size_t>(info->RecordSize), __FILE__, __LINE__));
  if (record == nullptr) {
    UnlockType(info);
    AddLogFormatUTF16(u"%sハンドルのデータを格納するメモリ領域の確保に失敗しました", info->NameUTF16);
    return -1;
  }

  int checkNumber;
  if (givenCheckNumber >= 0) {
    checkNumber = givenCheckNumber;
  } else {
    // Counts 1..254 and then wraps: from 254, the next value 255 is replaced by 0. Reusing a given
    // handle value does not advance NextCheckNumber.
    checkNumber = info->NextCheckNumber + 1;
    if (checkNumber > HANDLE_CHECK_MAX) checkNumber = 0;
    info->NextCheckNumber = checkNumber;
  }

  record->CheckNumber = checkNumber;
  record->RecordSize = info->RecordSize;
  record->DeleteWhenLoaded = 0;
  record->LoadEndCallback = nullptr;
  record->LoadEndUserValue = nullptr;
  record->AsyncJobIndex = -1;
  // The count starts at 1, so IsHandleAsyncLoading reports loading and DestroyHandle waits until a
  // matching EndHandleAsyncLoad.
  if (asyncFlag) record->AsyncLoadCount = 1;

  const int handle = (checkNumber << HANDLE_CHECK_SHIFT) | info->TypeBits | slot;
  record->Handle = handle;
  info->Slots[slot] = record;

  info->LiveCount++;
  // The first live record sets both bounds. Otherwise the bounds only widen here, and they narrow
  // only in DestroyHandle.
  if (info->LiveCount == 1) {
    info->LowestSlot = slot;
    info->HighestSlot = slot;
  } else {
    if (slot < info->LowestSlot) info->LowestSlot = slot;
    if (slot > info->HighestSlot) info->HighestSlot = slot;
  }

  // The record joins the live list only after its slot holds it. The create callback runs last,
  // still under the type's lock, with Handle already set.
  AddHandleListNode(&info->ListTail, &record->ListNode, handle, record);
  if (info->CreateCallback != nullptr) info->CreateCallback(record);

  UnlockType(info);
  return handle;
}

int DestroyHandle(int handle) {
  // This unlocked validation only finds the type's lock; everything that matters is checked again
  // under it.
  HandleTypeInfo* info = nullptr;
  if (ValidateHandle(handle, &info) == nullptr) return -1;

  LockType(info, __LINE__);
  HandleHeader* record;
  for (;;) {
    // Revalidated on every round: the handle may have gone while the lock
    // was left for the wait.
    record = ValidateHandle(handle, nullptr);
    if (record == nullptr) {
      UnlockType(info);
      return -1;
    }
    // No load is pending, so the record may be deleted now.
    if (record->AsyncLoadCount <= 0) break;

    // A job that has not started is simply taken off the queue.
    if (record->AsyncJobIndex >= 0 && DeleteAsyncLoadJob(record->AsyncJobIndex, 1) == 0) {
      record->AsyncLoadCount--;
      record->AsyncJobIndex = -1;
      continue;
    }

    // A running job (or one we cannot name) is waited for with the type's
    // lock left, so that the worker can end the load.
    UnlockType(info);
    // ServeMainThreadRequests runs while the lock is released, and SleepMilliseconds(0) then
    // yields before the lock is taken again.
    ServeMainThreadRequests();
    SleepMilliseconds(0);
    LockType(info, __LINE__);
  }

  // A delete callback returning 1 keeps the record, its slot and its live-list entry as they are,
  // and the call still reports success with 0.
  if (info->DeleteCallback != nullptr && info->DeleteCallback(record) == 1) {
    UnlockType(info);
    return 0;
  }

  // The watch receives -1 while the record still exists. The record is freed only after it leaves
  // the live list and its slot.
  if (record->DeleteWatch != nullptr) *record->DeleteWatch = -1;
  RemoveHandleListNode(&record->ListNode);
  const int slot = handle & HANDLE_INDEX_MASK;
  info->Slots[slot] = nullptr;
  FreeMemoryBlock(record);
  info->LiveCount--;

  // A bound moves only when the freed slot was that bound, walking to the nearest live slot.
  // Worked case: with slots 2, 5 and 9 live and 9 deleted, HighestSlot walks from 9 down to 5, and
  // LowestSlot stays 2.
  if (info->LiveCount == 0) {
    info->LowestSlot = 0;
    info->HighestSlot = 0;
  } else {
    if (slot == info->HighestSlot) {
      while (info->HighestSlot > 0 && info->Slots[info->HighestSlot] == nullptr) info->HighestSlot--;
    }
    if (slot == info->LowestSlot) {
      while (info->LowestSlot < info->MaxCount - 1 && info->Slots[info->LowestSlot] == nullptr) info->LowestSlot++;
    }
  }

  UnlockType(info);
  return 0;
}

// With filter null, every handle is deleted. Otherwise a handle is deleted when filter returns 0
// for its record.
int DeleteAllHandlesOfType(int type, HandleFilterCallback filter) {
  HandleTypeInfo* info = GetRegisteredType(type);
  if (info == nullptr) return -1;

  // One pass over the slots: a handle whose delete callback keeps it is not
  // visited again, so a callback that always keeps cannot hold us here.
  int kept = 0;
  int next = 0;
  LockType(info, __LINE__);
  for (;;) {
    if (info->LiveCount == 0 || info->Slots == nullptr) break;
    int found = -1;
    // The scan starts past the last visited slot, so each slot is considered at most once, even
    // when DestroyHandle leaves it live.
    for (int slot = next > info->LowestSlot ? next : info->LowestSlot; slot <= info->HighestSlot; ++slot) {
      HandleHeader* record = info->Slots[slot];
      if (record != nullptr && (filter == nullptr || filter(record) == 0)) {
        found = slot;
        break;
      }
    }
    if (found < 0) break;

    // The handle is read under the lock. The lock is then left while DestroyHandle runs, because
    // DestroyHandle takes and releases the lock itself and may wait on a load in between.
    const int handle = info->Slots[found]->Handle;
    UnlockType(info);
    DestroyHandle(handle);
    LockType(info, __LINE__);
    // A handle still valid after DestroyHandle was kept by the type's delete callback.
    if (ValidateHandle(handle, nullptr) != nullptr) kept++;
    next = found + 1;
  }
  UnlockType(info);

  if (kept > 0) {
    AddLogFormatUTF16(u"%sハンドルの一括削除で削除処理に削除を拒否されたハンドルが %d 個残っています",
                      info->NameUTF16, kept);
  }
  return 0;
}

// Takes no lock: the pointer stays usable only as long as the caller keeps the handle from being
// deleted.
HandleHeader* GetHandleRecord(int handle) { return ValidateHandle(handle, nullptr); }

int ResizeHandleRecord(int handle, int newSize) {
  HandleTypeInfo* info = nullptr;
  HandleHeader* record = ValidateHandle(handle, &info);
  if (record == nullptr) return -1;
  if (newSize == record->RecordSize) return 0;
  if (newSize < static_cast<int>(sizeof(HandleHeader))) return -1;

  LockType(info, __LINE__);
  record = ValidateHandle(handle, nullptr);
  if (record == nullptr) {
    UnlockType(info);
    return -1;
  }
  // A failed reallocation returns -1 and leaves the record where it was.
  HandleHeader* moved = static_cast<HandleHeader*>(
      ReallocMemoryBlock(record, static_cast<std::size_t>(newSize), __FILE__, __LINE__));
  if (moved == nullptr) {
    UnlockType(info);
    return -1;
  }
  if (moved != record) {
    // The live-list node moved with the record: point the slot and the
    // neighbours at its new place.
    info->Slots[handle & HANDLE_INDEX_MASK] = moved;
    // The live list's Data is the record pointer, so it must follow the move too.
    moved->ListNode.Data = moved;
    if (moved->ListNode.Previous != nullptr) moved->ListNode.Previous->Next = &moved->ListNode;
    if (moved->ListNode.Next != nullptr) moved->ListNode.Next->Previous = &moved->ListNode;
  }
  UnlockType(info);
  return 0;
}

// A null watch stops the notice. A non-null watch must stay valid until the handle is deleted or
// the watch is replaced.
int SetHandleDeleteWatch(int handle, int* watch) {
  HandleTypeInfo* info = nullptr;
  if (ValidateHandle(handle, &info) == nullptr) return -1;
  LockType(info, __LINE__);
  HandleHeader* record = ValidateHandle(handle, nullptr);
  if (record != nullptr) record->DeleteWatch = watch;
  UnlockType(info);
  return record != nullptr ? 0 : -1;
}

// Each call adds one pending load. jobIndex replaces the previous index, so the record names only
// the most recent job, or -1.
int BeginHandleAsyncLoad(int handle, int jobIndex) {
  HandleTypeInfo* info = nullptr;
  if (ValidateHandle(handle, &info) == nullptr) return -1;
  LockType(info, __LINE__);
  HandleHeader* record = ValidateHandle(handle, nullptr);
  if (record != nullptr) {
    record->AsyncLoadCount++;
    record->AsyncJobIndex = jobIndex;
  }
  UnlockType(info);
  return record != nullptr ? 0 : -1;
}

int QueueHandleAsyncLoadJob(AsyncLoadJob* job, const int* handles, int handleCount) {
  // Loads are counted before the job is queued, so the job's own EndHandleAsyncLoad always finds a
  // load to end. Handles that fail validation are skipped, since BeginHandleAsyncLoad's -1 does
  // not stop the loop.
  for (int i = 0; i < handleCount; ++i) BeginHandleAsyncLoad(handles[i], -1);
  const int index = QueueAsyncLoadJob(job);
  if (index < 0) {
    FreeMemoryBlock(job);
    for (int i = 0; i < handleCount; ++i) EndHandleAsyncLoad(handles[i]);
    return -1;
  }
  for (int i = 0; i < handleCount; ++i) {
    HandleHeader* header = GetHandleRecord(handles[i]);
    // Only a handle still loading gets the index. A count of 0 means the job may already have
    // ended the load, so the index could name nothing.
    if (header != nullptr && header->AsyncLoadCount > 0) header->AsyncJobIndex = index;
  }
  return index;
}

// Ends one pending load; returns -1 for an invalid handle.
int EndHandleAsyncLoad(int handle) {
  HandleTypeInfo* info = nullptr;
  if (ValidateHandle(handle, &info) == nullptr) return -1;
  LockType(info, __LINE__);
  HandleHeader* record = ValidateHandle(handle, nullptr);
  if (record == nullptr) {
    UnlockType(info);
    return -1;
  }
  record->AsyncLoadCount--;
  // The job the index named may be the one ending now; once any load ends
  // the index no longer safely names a queued job of this handle, so a
  // deletion waits for the loads instead of cancelling by it.
  record->AsyncJobIndex = -1;

  // If the owner marked the record for deletion during the load, the last load to end deletes it
  // instead of calling back.
  if (record->AsyncLoadCount <= 0 && record->DeleteWhenLoaded) {
    DestroyHandle(handle);
    UnlockType(info);
    return 0;
  }
  // The callback and its value are copied under the lock, since the record may be deleted as soon
  // as the lock is released.
  const HandleLoadEndCallback callback = record->LoadEndCallback;
  void* const userValue = record->LoadEndUserValue;
  UnlockType(info);

  // Run outside the type's lock: the callback may wait for the main thread,
  // which may itself be waiting for this lock.
  if (callback != nullptr) callback(handle, userValue);
  return 0;
}

// Returns -1 for an invalid handle, 1 while at least one load is pending and 0 otherwise. The
// answer can change as soon as the lock is released.
int IsHandleAsyncLoading(int handle) {
  HandleTypeInfo* info = nullptr;
  if (ValidateHandle(handle, &info) == nullptr) return -1;
  LockType(info, __LINE__);
  HandleHeader* record = ValidateHandle(handle, nullptr);
  const int result = record == nullptr ? -1 : (record->AsyncLoadCount > 0 ? 1 : 0);
  UnlockType(info);
  return result;
}

// Blocks until no load is pending, polling about every millisecond and serving main-thread
// requests in between, as DestroyHandle does. Returns 0, or -1 when the handle is or becomes
// invalid.
int WaitHandleAsyncLoad(int handle) {
  HandleTypeInfo* info = nullptr;
  if (ValidateHandle(handle, &info) == nullptr) return -1;
  LockType(info, __LINE__);
  for (;;) {
    HandleHeader* record = ValidateHandle(handle, nullptr);
    if (record == nullptr) {
      // Deleted while we waited (a delete that came during the load).
      UnlockType(info);
      return -1;
    }
    if (record->AsyncLoadCount <= 0) break;
    UnlockType(info);
    ServeMainThreadRequests();
    SleepMilliseconds(1);
    LockType(info, __LINE__);
  }
  UnlockType(info);
  return 0;
}

}  // namespace MdLib

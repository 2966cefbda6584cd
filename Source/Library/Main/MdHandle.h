// The handle manager: every library resource that a caller names by an
// integer lives in a record owned by this manager. A handle value packs the
// type (bits 26-30), a check number (bits 18-25, 1..254 then 0, never 255)
// and the slot index (bits 0-17), so a handle whose slot has been reused by a
// later resource is refused.
#pragma once

#include "Win32Types.h"
#include "MdThreadWin.h"

namespace MdLib {

// Handle types registered by the library's subsystems.
enum : int {
  HANDLETYPE_GRAPH = 1,
  HANDLETYPE_SOFTIMAGE = 2,
  HANDLETYPE_SOUND = 3,
  HANDLETYPE_SOFTSOUND = 4,
  HANDLETYPE_MUSIC = 5,
  HANDLETYPE_MOVIE = 6,
  HANDLETYPE_MASK = 7,
  HANDLETYPE_FONT = 8,
  HANDLETYPE_KEYINPUT = 9,
  HANDLETYPE_NETWORK = 10,
  HANDLETYPE_SHADER = 12,
  HANDLETYPE_MODELBASE = 13,
  HANDLETYPE_MODEL = 14,
  HANDLETYPE_VERTEX_BUFFER = 15,
  HANDLETYPE_INDEX_BUFFER = 16,
  HANDLETYPE_FILE = 17,
  HANDLETYPE_SHADOWMAP = 18,
  HANDLETYPE_SHADER_CONSTANT_BUFFER = 19,
  HANDLETYPE_LIVE2D_MODEL = 20,
  HANDLETYPE_MAXNUM = 32,
};

// Bit layout of a handle value.
constexpr int HANDLE_TYPE_SHIFT = 26;
constexpr int HANDLE_TYPE_MASK = 0x7C000000;
constexpr int HANDLE_CHECK_SHIFT = 18;
constexpr int HANDLE_CHECK_MASK = 0x03FC0000;
constexpr int HANDLE_INDEX_MASK = 0x0003FFFF;
constexpr int HANDLE_CHECK_MAX = 254;   // 255 never occurs

struct HandleListNode {
  int Value;                  // the handle; -1 in the sentinels
  void* Data;                 // the record; NULL in the sentinels
  HandleListNode* Next;
  HandleListNode* Previous;
};

struct PointerListNode {
  void* Data;
  PointerListNode* Previous;
  PointerListNode* Next;
};

using HandleLoadEndCallback = void (*)(int handle, void* userValue);

// The first fields of every handle record.
struct HandleHeader {
  int CheckNumber;
  int Handle;
  int RecordSize;                 // as registered (or as created)
  int* DeleteWatch;               // receives -1 when the handle is deleted
  int AsyncLoadCount;             // pending asynchronous loads
  int AsyncResult;                // stored by the last asynchronous job of the handle
  int AsyncJobIndex;              // the queue slot of the job that loads the handle, or -1
  int DeleteWhenLoaded;           // set by the owner when a delete arrived during a load
  HandleLoadEndCallback LoadEndCallback;
  void* LoadEndUserValue;
  HandleListNode ListNode;
};

using HandleCreateCallback = int (*)(HandleHeader* record);
using HandleDeleteCallback = int (*)(HandleHeader* record);   // 1 keeps the handle
using HandleDumpCallback = int (*)(HandleHeader* record);
using HandleFilterCallback = int (*)(HandleHeader* record);   // 0 has the handle deleted

struct HandleTypeInfo {
  int Initialized;
  HandleHeader** Slots;           // MaxCount record pointers
  HandleListNode ListTail;        // live list sentinels
  HandleListNode ListHead;
  int TypeBits;                   // the type number << 26
  int RecordSize;
  int MaxCount;
  int LiveCount;
  int LowestSlot;
  int HighestSlot;
  int NextCheckNumber;            // survives unregistration
  CriticalLock Lock;
  HandleCreateCallback CreateCallback;
  HandleDeleteCallback DeleteCallback;
  HandleDumpCallback DumpCallback;
  const WCHAR* Name;              // as registered, in the wide character code
  char16_t NameUTF16[64];         // the same in UTF-16LE, for messages
};

// One per type number, process-wide.
extern HandleTypeInfo HandleTypeTable[HANDLETYPE_MAXNUM];

int RegisterHandleType(int type, int recordSize, int maxCount, HandleCreateCallback createCallback,
                       HandleDeleteCallback deleteCallback, HandleDumpCallback dumpCallback,
                       const WCHAR* name);
int UnregisterHandleType(int type);
int CreateHandle(int type, int asyncFlag, int handleValue);
int DestroyHandle(int handle);
int DeleteAllHandlesOfType(int type, HandleFilterCallback filter);
HandleHeader* GetHandleRecord(int handle);
int ResizeHandleRecord(int handle, int newSize);
int SetHandleDeleteWatch(int handle, int* watch);
int BeginHandleAsyncLoad(int handle, int jobIndex);
int EndHandleAsyncLoad(int handle);
// Queues a loading job for the handles: each counts the load before the job
// can run, so no caller sees a handle unfinished without waiting, and learns
// the job's index. When the job cannot be queued it is freed, the loads are
// ended again and the result is -1; else the job's index.
struct AsyncLoadJob;
int QueueHandleAsyncLoadJob(AsyncLoadJob* job, const int* handles, int handleCount);
int IsHandleAsyncLoading(int handle);
int WaitHandleAsyncLoad(int handle);

// Calls fn with every live record of the type, in slot order.
template <typename Fn>
void ForEachHandleRecord(int type, Fn fn) {
  HandleTypeInfo& info = HandleTypeTable[type];
  if (!info.Initialized || info.Slots == nullptr) return;
  for (int index = info.LowestSlot < 0 ? 0 : info.LowestSlot; index <= info.HighestSlot && index < info.MaxCount;
       ++index) {
    HandleHeader* record = info.Slots[index];
    if (record != nullptr) fn(record);
  }
}

int InitializeHandleList(HandleListNode* head, HandleListNode* tail);
int AddHandleListNode(HandleListNode* tail, HandleListNode* node, int value, void* data);
int RemoveHandleListNode(HandleListNode* node);
int InitializePointerList(PointerListNode* head, PointerListNode* tail);
int AddPointerListNode(PointerListNode* anchor, PointerListNode* node, void* data);
int RemovePointerListNode(PointerListNode* node);

}  // namespace MdLib

// The handle manager: check numbers, slot choice, deletion with callbacks and
// watches, record resizing, the full-table message, and deletion while an
// asynchronous load is pending.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "MdASyncLoad.h"
#include "MdHandle.h"
#include "MdLog.h"
#include "MdThreadWin.h"
#include "MdWinAPI.h"
#include "MemoryTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
namespace fs = std::filesystem;

// Type numbers no subsystem registers, so these tests own them.
constexpr int kType = 29;
// Never registered in any test, so a handle value carrying this type must fail lookup; SetUp and
// TearDown still unregister it to keep every test starting from the same state.
constexpr int kOtherType = 30;

// HandleHeader comes first because GetHandleRecord hands back a HandleHeader pointer that the
// resize test casts to TestRecord; sizeof this struct is the record size Register passes, which
// the async test reads back as RecordSize.
struct TestRecord {
  HandleHeader Header;
  int Payload[16];
};

// Value CountingDelete returns: 1 makes DestroyHandle keep the handle, 0 lets it go; the
// keep/delete tests and the bulk-deletion tests flip it.
int g_keepOnDelete = 0;
int g_deleteCalls = 0;
// Atomic because LoaderJob sets it on a worker thread while RecordingDelete reads it on the
// deleting thread.
std::atomic<int> g_loadEnded{0};
// Stays -1 until RecordingDelete runs, so a test can tell "callback never ran" apart from "ran
// before the load ended" (0).
int g_loadEndedSeenAtDelete = -1;

int CountingDelete(HandleHeader*) {
  ++g_deleteCalls;
  return g_keepOnDelete;
}

// Snapshots whether the load had ended at the moment deletion reached the callback; 1 shows
// DestroyHandle waited for the running load first.
int RecordingDelete(HandleHeader*) {
  g_loadEndedSeenAtDelete = g_loadEnded.load();
  return 0;
}

// Fields are ORed without masking, so callers keep check in 0..255 and slot below 1 << 18; e.g.
// MakeHandle(29, 1, 0) is 29 << 26 | 1 << 18 = 1946157056 + 262144 = 1946419200.
int MakeHandle(int type, int check, int slot) { return (type << 26) | (check << 18) | slot; }

class HandleTest : public testing::Test {
 protected:
  // Both types are reset so each test starts a fresh life in which the first handle gets check 1,
  // which the exact-value expectations depend on.
  void SetUp() override {
    g_keepOnDelete = 0;
    g_deleteCalls = 0;
    ResetType(kType);
    ResetType(kOtherType);
  }

  // The keep flag is cleared so a test that ended with it at 1 does not carry it into the next
  // one.
  void TearDown() override {
    g_keepOnDelete = 0;
    UnregisterHandleType(kType);
    UnregisterHandleType(kOtherType);
  }

  // A fresh life for the type, with its check numbers starting over.
  static void ResetType(int type) {
    g_keepOnDelete = 0;
    // Its -1 result for a type not registered is ignored, since SetUp calls this on types that may
    // not be registered.
    UnregisterHandleType(type);
    // Written directly because unregistering leaves the counter where it was (see
    // CheckNumberCarriesOnAcrossReRegistration); 0 makes the next creation take check 1.
    HandleTypeTable[type].NextCheckNumber = 0;
  }

  // Returns void so the ASSERT can be used here; a failed registration returns from this helper
  // only, and the caller's later expectations then fail.
  static void Register(int maxCount, HandleDeleteCallback deleteCallback = CountingDelete, int type = kType) {
    ASSERT_EQ(RegisterHandleType(type, sizeof(TestRecord), maxCount, nullptr, deleteCallback, nullptr, u"Test"), 0);
  }

  // Creates handles in slots 0 .. maxCount-1, then deletes every slot not in `live`.
  static std::vector<int> FillThenKeep(int maxCount, const std::set<int>& live, const std::vector<int>& deleteOrder) {
    // Precondition: the type is freshly registered with at least maxCount slots and none live, so
    // creations fill slots 0, 1, 2, … in order.
    std::vector<int> handles;
    for (int i = 0; i < maxCount; ++i) {
      const int h = CreateHandle(kType, 0, -1);
      EXPECT_EQ(h & HANDLE_INDEX_MASK, i);
      handles.push_back(h);
    }
    // Order matters: the slot search depends on how the used range shrank through these deletions,
    // and each slot deleted must not be one of the live ones.
    for (int slot : deleteOrder) {
      EXPECT_EQ(live.count(slot), 0u);
      EXPECT_EQ(DestroyHandle(handles[slot]), 0);
    }
    return handles;
  }
};

TEST_F(HandleTest, CheckNumbersRunOneTo254ThenZeroAndNever255) {
  Register(4);
  std::vector<int> checks;
  for (int i = 0; i < 256; ++i) {
    const int h = CreateHandle(kType, 0, -1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(h & HANDLE_INDEX_MASK, 0);   // the only live handle always takes slot 0
    EXPECT_EQ(h & HANDLE_TYPE_MASK, kType << 26);
    // Bits 18..25 hold the check number.
    checks.push_back((h >> 18) & 0xFF);
    ASSERT_EQ(DestroyHandle(h), 0);
  }
  // Creation i carries check i + 1, so a fresh type's first check is 1.
  for (int i = 0; i < 254; ++i) EXPECT_EQ(checks[i], i + 1) << "creation " << i;
  // The 255th creation wraps to 0, passing over 255, so a value with check 255 never names a live
  // handle.
  EXPECT_EQ(checks[254], 0);
  EXPECT_EQ(checks[255], 1);
}

TEST_F(HandleTest, StaleHandleIsRefusedOnceItsSlotIsReused) {
  Register(4);
  const int first = CreateHandle(kType, 0, -1);
  EXPECT_EQ(first, MakeHandle(kType, 1, 0));
  ASSERT_EQ(DestroyHandle(first), 0);
  const int second = CreateHandle(kType, 0, -1);
  EXPECT_EQ(second, MakeHandle(kType, 2, 0));

  // After slot 0 was reused under check 2, check 1 no longer matches, so lookup, destruction and
  // the async query all refuse the old value.
  EXPECT_EQ(GetHandleRecord(first), nullptr);
  EXPECT_EQ(DestroyHandle(first), -1);
  EXPECT_EQ(IsHandleAsyncLoading(first), -1);
  EXPECT_NE(GetHandleRecord(second), nullptr);

  // Values that can never name a live handle of the type.
  EXPECT_EQ(GetHandleRecord(MakeHandle(kType, 255, 0)), nullptr);
  EXPECT_EQ(GetHandleRecord(MakeHandle(kOtherType, 2, 0)), nullptr);   // type not registered
  // Register(4) gives slots 0..3 only.
  EXPECT_EQ(GetHandleRecord(MakeHandle(kType, 2, 4)), nullptr);        // slot beyond the maximum
  EXPECT_EQ(GetHandleRecord(-1), nullptr);
  EXPECT_EQ(CreateHandle(HANDLETYPE_NETWORK, 0, -1), -1);                // nothing registers type 10
}

TEST_F(HandleTest, CheckNumberCarriesOnAcrossReRegistration) {
  Register(4);
  const int h = CreateHandle(kType, 0, -1);
  EXPECT_EQ(h, MakeHandle(kType, 1, 0));
  ASSERT_EQ(UnregisterHandleType(kType), 0);
  // A second unregistration of the same type fails with -1.
  EXPECT_EQ(UnregisterHandleType(kType), -1);
  Register(4);
  // The old value is dead after re-registration even though the check counter carries on to 2.
  EXPECT_EQ(GetHandleRecord(h), nullptr);
  EXPECT_EQ(CreateHandle(kType, 0, -1), MakeHandle(kType, 2, 0));
  // Registering a type that is already registered fails and leaves its maximum at 4.
  EXPECT_EQ(RegisterHandleType(kType, sizeof(TestRecord), 8, nullptr, nullptr, nullptr, u"Again"), -1);
  EXPECT_EQ(HandleTypeTable[kType].MaxCount, 4);
}

// The expected slots follow one order: just above the highest used slot while that fits, else just
// below the lowest used slot, else the first empty slot.
TEST_F(HandleTest, SlotChoiceFollowsTheUsedRange) {
  struct Case {
    const char* name;
    std::set<int> live;
    std::vector<int> deleteOrder;
    int expectedSlot;
  };
  const Case cases[] = {
      {"slots 3-9 live: just below the lowest", {3, 4, 5, 6, 7, 8, 9}, {0, 1, 2}, 2},
      {"slots 0-4 and 6-9 live: first empty", {0, 1, 2, 3, 4, 6, 7, 8, 9}, {5}, 5},
      {"slots 1-9 live: lowest-1 is 0, so first empty", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0}, 0},
      {"slots 0-2 and 7 live: highest moved down past holes", {0, 1, 2, 7}, {3, 4, 5, 6, 8, 9}, 8},
      {"slots 4-5 live: above the highest", {4, 5}, {0, 1, 2, 3, 6, 7, 8, 9}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case so each case's ten creations use checks 1..10 and the new handle gets 11.
    ResetType(kType);
    Register(10);
    FillThenKeep(10, c.live, c.deleteOrder);
    const int h = CreateHandle(kType, 0, -1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(h & HANDLE_INDEX_MASK, c.expectedSlot);
    // The next new handle is the 11th created in this life of the type.
    EXPECT_EQ((h >> 18) & 0xFF, 11);
  }
}

TEST_F(HandleTest, LastHandleDeletedStartsAgainAtSlotZero) {
  Register(10);
  const int a = CreateHandle(kType, 0, -1);
  const int b = CreateHandle(kType, 0, -1);
  EXPECT_EQ(b & HANDLE_INDEX_MASK, 1);
  DestroyHandle(b);
  DestroyHandle(a);
  EXPECT_EQ(HandleTypeTable[kType].LiveCount, 0);
  // With no handle live, the search starts over at slot 0 although slot 1 was the highest used.
  EXPECT_EQ(CreateHandle(kType, 0, -1) & HANDLE_INDEX_MASK, 0);
}

TEST_F(HandleTest, GivenHandleValueIsRecreatedExactly) {
  Register(10);
  const int a = CreateHandle(kType, 0, -1);   // check 1, slot 0
  const int b = CreateHandle(kType, 0, -1);   // check 2, slot 1
  ASSERT_EQ(DestroyHandle(a), 0);

  // A given value whose slot is free and whose check is not 255 is recreated bit for bit.
  EXPECT_EQ(CreateHandle(kType, 0, a), a);
  ASSERT_NE(GetHandleRecord(a), nullptr);
  EXPECT_EQ(GetHandleRecord(a)->Handle, a);

  // The counter was left alone: the next new handle carries 3.
  const int c = CreateHandle(kType, 0, -1);
  // Slot 2 is just above the highest used slot (1); check 3 shows the recreation did not advance
  // the counter.
  EXPECT_EQ(c, MakeHandle(kType, 3, 2));

  // A given value whose slot is taken gets an ordinary new handle.
  const int d = CreateHandle(kType, 0, MakeHandle(kType, 9, 1));
  // Slot 1 is held by b, so the request falls back to the next new handle, check 4 in slot 3, and
  // b is untouched.
  EXPECT_EQ(d, MakeHandle(kType, 4, 3));
  EXPECT_NE(GetHandleRecord(b), nullptr);

  // A value with check number 255 is never recreated as such.
  const int e = CreateHandle(kType, 0, MakeHandle(kType, 255, 7));
  // Slot 7 is free, but check 255 is refused, so an ordinary handle is made instead: check 5 in
  // slot 4.
  EXPECT_EQ(e, MakeHandle(kType, 5, 4));
}

TEST_F(HandleTest, AsyncFlagStartsWithOnePendingLoad) {
  Register(4);
  // A second argument of 1 creates the handle with one pending load and no job attached (job index
  // -1).
  const int h = CreateHandle(kType, 1, -1);
  ASSERT_GE(h, 0);
  EXPECT_EQ(GetHandleRecord(h)->AsyncLoadCount, 1);
  EXPECT_EQ(GetHandleRecord(h)->AsyncJobIndex, -1);
  EXPECT_EQ(GetHandleRecord(h)->RecordSize, static_cast<int>(sizeof(TestRecord)));
  EXPECT_EQ(IsHandleAsyncLoading(h), 1);
  EXPECT_EQ(EndHandleAsyncLoad(h), 0);
  EXPECT_EQ(IsHandleAsyncLoading(h), 0);
  // With no load pending, waiting returns 0 at once.
  EXPECT_EQ(WaitHandleAsyncLoad(h), 0);
}

TEST_F(HandleTest, DeleteCallbackReturningOneKeepsTheHandle) {
  Register(4);
  const int h = CreateHandle(kType, 0, -1);
  int watch = 5;
  ASSERT_EQ(SetHandleDeleteWatch(h, &watch), 0);

  g_keepOnDelete = 1;
  // A refused deletion still reports 0; only the record's presence, the untouched watch and
  // LiveCount show the refusal.
  EXPECT_EQ(DestroyHandle(h), 0);
  EXPECT_NE(GetHandleRecord(h), nullptr);
  EXPECT_EQ(watch, 5);
  EXPECT_EQ(HandleTypeTable[kType].LiveCount, 1);

  g_keepOnDelete = 0;
  EXPECT_EQ(DestroyHandle(h), 0);
  EXPECT_EQ(GetHandleRecord(h), nullptr);
  EXPECT_EQ(watch, -1);
  // The callback ran on both attempts.
  EXPECT_EQ(g_deleteCalls, 2);
}

TEST_F(HandleTest, DeleteWatchReceivesMinusOne) {
  Register(4);
  const int h = CreateHandle(kType, 0, -1);
  int watch = h;
  EXPECT_EQ(SetHandleDeleteWatch(h, &watch), 0);
  // h + 1 keeps h's type and check but names slot 1, which holds nothing.
  EXPECT_EQ(SetHandleDeleteWatch(h + 1, &watch), -1);   // slot 1 is empty
  DestroyHandle(h);
  EXPECT_EQ(watch, -1);
}

TEST_F(HandleTest, ResizedRecordStaysReachableThroughSlotAndLiveList) {
  Register(8);
  const int a = CreateHandle(kType, 0, -1);
  const int b = CreateHandle(kType, 0, -1);
  const int c = CreateHandle(kType, 0, -1);
  // The pointer is reread after the resize because the record moves.
  auto* before = reinterpret_cast<TestRecord*>(GetHandleRecord(b));
  for (int i = 0; i < 16; ++i) before->Payload[i] = 100 + i;

  // Large enough to need another place (it leaves the small-block heap).
  constexpr int kBig = 200000;
  ASSERT_EQ(ResizeHandleRecord(b, kBig), 0);
  auto* after = reinterpret_cast<TestRecord*>(GetHandleRecord(b));
  ASSERT_NE(after, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(after->Payload[i], 100 + i);
  // Writing the last byte checks that the whole new size belongs to the record.
  reinterpret_cast<unsigned char*>(after)[kBig - 1] = 0xAB;   // the new size is usable

  // Walk the live list both ways: a, b, c with b's node at its new place.
  const HandleTypeInfo& info = HandleTypeTable[kType];
  std::vector<int> forward;
  // The list runs between sentinel head and tail nodes in creation order; each node's Data must
  // equal the slot's record, so the resize must have updated b's node too.
  for (HandleListNode* n = info.ListHead.Next; n != &info.ListTail; n = n->Next) {
    forward.push_back(n->Value);
    EXPECT_EQ(n->Data, GetHandleRecord(n->Value));
  }
  EXPECT_EQ(forward, (std::vector<int>{a, b, c}));
  std::vector<int> backward;
  for (HandleListNode* n = info.ListTail.Previous; n != &info.ListHead; n = n->Previous) backward.push_back(n->Value);
  EXPECT_EQ(backward, (std::vector<int>{c, b, a}));

  // Check 200 does not match b's check 2, so the resize is refused.
  EXPECT_EQ(ResizeHandleRecord(MakeHandle(kType, 200, 1), 64), -1);
  EXPECT_EQ(DestroyHandle(b), 0);
  forward.clear();
  for (HandleListNode* n = info.ListHead.Next; n != &info.ListTail; n = n->Next) forward.push_back(n->Value);
  EXPECT_EQ(forward, (std::vector<int>{a, c}));
}

// The low bit of a handle is the low bit of its slot, so handles in odd slots are skipped; e.g.
// handles[1] in slot 1 returns 1 and survives.
int KeepOdd(HandleHeader* record) { return record->Handle & 1; }

TEST_F(HandleTest, DeleteAllUsesTheFilterAndEndsWhenCallbacksKeepHandles) {
  Register(8);
  std::vector<int> handles;
  for (int i = 0; i < 6; ++i) handles.push_back(CreateHandle(kType, 0, -1));

  EXPECT_EQ(DeleteAllHandlesOfType(kType, KeepOdd), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(GetHandleRecord(handles[i]) != nullptr, (i & 1) == 1) << i;

  // A callback that always keeps: one pass, every remaining handle asked once.
  g_keepOnDelete = 1;
  g_deleteCalls = 0;
  EXPECT_EQ(DeleteAllHandlesOfType(kType, nullptr), 0);
  // Three calls, one per remaining handle, so refused handles are not retried within the same
  // call.
  EXPECT_EQ(g_deleteCalls, 3);
  EXPECT_EQ(HandleTypeTable[kType].LiveCount, 3);

  g_keepOnDelete = 0;
  EXPECT_EQ(DeleteAllHandlesOfType(kType, nullptr), 0);
  EXPECT_EQ(HandleTypeTable[kType].LiveCount, 0);
}

TEST(HandleListTest, PointerListInsertsAfterTheAnchor) {
  PointerListNode head, tail, a, b, c;
  InitializePointerList(&head, &tail);
  int da = 1, db = 2, dc = 3;
  AddPointerListNode(&head, &a, &da);   // head a tail
  // Inserting after a places c right after a; the next insert after a then puts b between a and c.
  AddPointerListNode(&a, &c, &dc);      // head a c tail
  AddPointerListNode(&a, &b, &db);      // head a b c tail
  std::vector<int> values;
  for (PointerListNode* n = head.Next; n != &tail; n = n->Next) values.push_back(*static_cast<int*>(n->Data));
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
  RemovePointerListNode(&b);
  values.clear();
  // Walked backward from the tail to check that the removal relinked both directions.
  for (PointerListNode* n = tail.Previous; n != &head; n = n->Previous) values.push_back(*static_cast<int*>(n->Data));
  EXPECT_EQ(values, (std::vector<int>{3, 1}));
}

// ---- messages in "Log.txt" ----

class HandleLogTest : public HandleTest {
 protected:
  void SetUp() override {
    HandleTest::SetUp();
    // EnterLogFolder fills folder_ and saves the previous folder in oldFolder_; TearDown hands
    // both back to LeaveLogFolder.
    memory_test::EnterLogFolder("/tmp/mdhandle_test_XXXXXX", folder_, oldFolder_);
  }

  void TearDown() override {
    HandleTest::TearDown();
    memory_test::LeaveLogFolder(folder_, oldFolder_);
  }

  std::string ReadLog() const { return memory_test::ReadLogFile(folder_); }

  fs::path folder_;
  // Holds the previous folder name between SetUp and TearDown.
  WCHAR oldFolder_[1024] = {};
};

TEST_F(HandleLogTest, FullTableIsRefusedWithTheLimitMessage) {
  Register(2);
  ASSERT_GE(CreateHandle(kType, 0, -1), 0);
  ASSERT_GE(CreateHandle(kType, 0, -1), 0);
  EXPECT_EQ(CreateHandle(kType, 0, -1), -1);
  // Slot 0 is taken, so the given value falls back to a new handle, and that fails too while the
  // table is full.
  EXPECT_EQ(CreateHandle(kType, 0, MakeHandle(kType, 1, 0)), -1);
  EXPECT_EQ(HandleTypeTable[kType].LiveCount, 2);
  const std::string log = ReadLog();
  // The message names the type by the name Register gave it and quotes the limit of 2.
  EXPECT_NE(log.find(":Testハンドルの数が限界数( 2 )に達していて新たなハンドルを作成できません\r\n"), std::string::npos)
      << log;
}

TEST_F(HandleLogTest, KeptHandlesOfABulkDeletionAreLogged) {
  Register(4);
  CreateHandle(kType, 0, -1);
  CreateHandle(kType, 0, -1);
  g_keepOnDelete = 1;
  EXPECT_EQ(DeleteAllHandlesOfType(kType, nullptr), 0);
  const std::string log = ReadLog();
  EXPECT_NE(log.find("Testハンドルの一括削除で削除処理に削除を拒否されたハンドルが 2 個残っています"), std::string::npos)
      << log;
}

// ---- deletion while a load is pending, with real jobs ----

std::atomic<int> g_blockerStarted{0};
// BlockerJob spins until this is set; TearDown sets it as well, so a failed test does not leave
// the worker spinning.
std::atomic<int> g_releaseBlocker{0};
std::atomic<int> g_cancelledJobRan{0};
std::atomic<int> g_loaderStarted{0};
int g_loaderHandle = -1;
// Thread on which NoteMainThread ran.
std::atomic<DWORD> g_requestThread{0};

// Occupies the single running worker so that later jobs stay queued.
void BlockerJob(AsyncLoadJob*) {
  g_blockerStarted = 1;
  while (!g_releaseBlocker) SleepMilliseconds(0);
}

void MustNotRunJob(AsyncLoadJob*) { g_cancelledJobRan = 1; }

int NoteMainThread(MainThreadRequest*) {
  g_requestThread = GetCallingThreadId();
  return 0;
}

// Holds the load until the deleting thread proves it waits with the type's
// lock left, by serving this job's main-thread request.
void LoaderJob(AsyncLoadJob*) {
  g_loaderStarted = 1;
  MainThreadRequest request{NoteMainThread, 0, 0};
  RequestMainThreadCall(&request);
  // Set before the load is ended, so a delete callback that runs only after the wait ends reads 1.
  g_loadEnded = 1;
  // g_loaderHandle must be written before this job is queued.
  EndHandleAsyncLoad(g_loaderHandle);
}

class HandleAsyncTest : public HandleTest {
 protected:
  void SetUp() override {
    HandleTest::SetUp();
    g_blockerStarted = 0;
    g_releaseBlocker = 0;
    g_cancelledJobRan = 0;
    g_loaderStarted = 0;
    g_loadEnded = 0;
    g_loadEndedSeenAtDelete = -1;
    g_requestThread = 0;
    // Cleared before initialisation so that the count passed to StartAsyncLoadThreads below is the
    // one used.
    AsyncLoadData.PresetThreadCountFlag = 0;
    ASSERT_EQ(InitializeAsyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartAsyncLoadThreads(2), 0);   // one worker runs at a time
  }

  void TearDown() override {
    // Released before TerminateAsyncLoad so that termination does not wait on a spinning
    // BlockerJob.
    g_releaseBlocker = 1;
    TerminateAsyncLoad();
    HandleTest::TearDown();
  }

  // Returns the job's index in AsyncLoadData.Jobs; the tests treat a negative value as failure.
  static int Queue(AsyncLoadJobFunction function) {
    AsyncLoadJob* job = AllocateAsyncLoadJob(0);
    job->Function = function;
    return QueueAsyncLoadJob(job);
  }
};

TEST_F(HandleAsyncTest, DeletingDuringAQueuedLoadCancelsTheJob) {
  Register(4);
  // The only running worker is held, so the handle's job stays queued.
  ASSERT_GE(Queue(BlockerJob), 0);
  while (!g_blockerStarted) SleepMilliseconds(0);

  const int h = CreateHandle(kType, 0, -1);
  const int index = Queue(MustNotRunJob);
  ASSERT_GE(index, 0);
  // Ties the queued job's index to the handle, marking it as loading.
  ASSERT_EQ(BeginHandleAsyncLoad(h, index), 0);
  EXPECT_EQ(IsHandleAsyncLoading(h), 1);
  // The blocker and the handle's queued job.
  EXPECT_EQ(GetAsyncLoadJobCount(), 2);

  EXPECT_EQ(DestroyHandle(h), 0);
  EXPECT_EQ(GetHandleRecord(h), nullptr);
  EXPECT_EQ(GetAsyncLoadJobCount(), 1);   // only the blocker is left
  // The cancelled job's place in the table is emptied.
  EXPECT_EQ(AsyncLoadData.Jobs[index], nullptr);

  g_releaseBlocker = 1;
  // Main-thread requests are served while draining, in case any job posts one.
  while (GetAsyncLoadJobCount() > 0) {
    ServeMainThreadRequests();
    SleepMilliseconds(1);
  }
  EXPECT_EQ(g_cancelledJobRan.load(), 0);
}

TEST_F(HandleAsyncTest, DeletingDuringARunningLoadWaitsForIt) {
  Register(4, RecordingDelete);
  // Written before queuing because LoaderJob reads it.
  g_loaderHandle = CreateHandle(kType, 0, -1);
  const int index = Queue(LoaderJob);
  ASSERT_GE(index, 0);
  ASSERT_EQ(BeginHandleAsyncLoad(g_loaderHandle, index), 0);
  while (!g_loaderStarted) SleepMilliseconds(0);

  // Returns only after the job has ended the load; meanwhile it served the
  // job's request on this thread.
  EXPECT_EQ(DestroyHandle(g_loaderHandle), 0);
  EXPECT_EQ(g_loadEndedSeenAtDelete, 1);
  EXPECT_EQ(g_requestThread.load(), GetCallingThreadId());
  EXPECT_EQ(GetHandleRecord(g_loaderHandle), nullptr);
}

TEST_F(HandleAsyncTest, DeleteRequestedDuringALoadHappensWhenTheLoadEnds) {
  Register(4);
  const int h = CreateHandle(kType, 1, -1);
  int watch = 0;
  SetHandleDeleteWatch(h, &watch);
  // Set directly on the record; with one load pending from creation, ending that load carries out
  // the deletion and writes -1 to the watch.
  GetHandleRecord(h)->DeleteWhenLoaded = 1;
  EXPECT_EQ(EndHandleAsyncLoad(h), 0);
  EXPECT_EQ(GetHandleRecord(h), nullptr);
  EXPECT_EQ(watch, -1);
}

}  // namespace

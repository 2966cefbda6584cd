// Asynchronous loading: the worker pool, the job order, packed parameters,
// main-thread requests, run-now jobs and shutting down with jobs pending.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <vector>

#include "AsyncJobTestSupport.h"
#include "MdASyncLoad.h"
#include "MdThreadWin.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// Each test calls this on the thread that passed its id to InitializeAsyncLoad, so the value
// stands for the main thread.
DWORD MainId() { return GetCallingThreadId(); }

// Serves requests until no job is left (a wait loop like the library's own).
void DrainJobs() {
  // Main-thread requests are served on every pass, because a job blocked in RequestMainThreadCall
  // only finishes once the main thread serves it; without that this loop would never end for
  // RequestingJob jobs.
  while (GetAsyncLoadJobCount() > 0) {
    ServeMainThreadRequests();
    SleepMilliseconds(1);
  }
}

// RequestCount is read under the pool's own lock, so the count is never read while a worker is
// part way through changing it.
int PendingRequests() {
  EnterCriticalLock(&AsyncLoadData.Lock, __FILE__, __LINE__);
  const int count = AsyncLoadData.RequestCount;
  LeaveCriticalLock(&AsyncLoadData.Lock);
  return count;
}

// Spins with zero-millisecond sleeps and no timeout, so a job that never sets the flag hangs the
// test rather than failing it.
void WaitFor(const std::atomic<int>& flag) {
  while (!flag) SleepMilliseconds(0);
}

// Set by TearDown too, so that a failed test never leaves a worker held.
std::atomic<int> g_release{0};

using AsyncJobTest::ContextOf;
using AsyncJobTest::MakeJob;

// Fixture for the pool tests. SetUp clears the release flag and the preset thread count before
// initialising, so a count set by an earlier test cannot carry over. TearDown raises the release
// flag before TerminateAsyncLoad, so a job spinning in HoldingJob can return instead of blocking
// shutdown.
class AsyncLoadTest : public testing::Test {
 protected:
  void SetUp() override {
    g_release = 0;
    AsyncLoadData.PresetThreadCountFlag = 0;
    AsyncLoadData.PresetThreadCount = 0;
    ASSERT_EQ(InitializeAsyncLoad(MainId()), 0);
  }

  void TearDown() override {
    g_release = 1;
    TerminateAsyncLoad();
    AsyncLoadData.PresetThreadCountFlag = 0;
  }
};

// ---- set-up ----

TEST_F(AsyncLoadTest, TargetRunningCountFollowsProcessorsOrTheSetting) {
  struct Case {
    int processors;
    bool preset;
    int presetCount;
    int expectedTarget;
  };
  // The expected targets without a preset are one fewer than the processors but at least 1 (4
  // gives 3, 2 gives 1, 0 gives 1). A preset count is kept but held between 1 and 32 (0 gives 1,
  // 100 gives 32).
  const Case cases[] = {
      {4, false, 0, 3}, {1, false, 0, 1}, {0, false, 0, 1}, {2, false, 0, 1},
      {8, true, 5, 5},  {8, true, 0, 1},  {8, true, 100, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "processors " << c.processors << " preset " << c.presetCount);
    // Ends the state left by SetUp or the previous case and clears the preset flag, so each case
    // starts from a fresh initialisation.
    TerminateAsyncLoad();
    AsyncLoadData.PresetThreadCountFlag = 0;
    if (c.preset) SetAsyncLoadThreadCount(c.presetCount);   // before initialisation: kept as given
    ASSERT_EQ(InitializeAsyncLoad(MainId()), 0);
    // A second initialisation while the pool is live must be refused with -1.
    EXPECT_EQ(InitializeAsyncLoad(MainId()), -1);
    ASSERT_EQ(StartAsyncLoadThreads(c.processors), 0);
    EXPECT_EQ(AsyncLoadData.TargetRunCount, c.expectedTarget);
    EXPECT_EQ(AsyncLoadData.RunningCount, 0);   // everyone starts suspended
  }
  SetAsyncLoadThreadCount(-3);   // after initialisation: clamped at once
  EXPECT_EQ(AsyncLoadData.TargetRunCount, 1);
}

// ---- jobs on workers ----

struct ThreadNote {
  // done is atomic because the worker writes it and the main thread polls it. thread is a plain
  // field, read only after done has been seen as 1.
  std::atomic<int> done{0};
  DWORD thread = 0;
};

void NoteThreadJob(AsyncLoadJob* job) {
  auto* note = ContextOf<ThreadNote>(job);
  note->thread = GetCallingThreadId();
  note->done = 1;
}

TEST_F(AsyncLoadTest, JobsRunOnWorkerThreads) {
  ASSERT_EQ(StartAsyncLoadThreads(4), 0);
  ThreadNote notes[8];
  for (ThreadNote& note : notes) ASSERT_GE(QueueAsyncLoadJob(MakeJob(NoteThreadJob, &note)), 0);
  DrainJobs();

  std::set<DWORD> workers;
  // Collects the thread ids of all ASYNCLOAD_WORKER_NUM workers, so each job's recorded thread can
  // be matched against the pool.
  for (int i = 0; i < ASYNCLOAD_WORKER_NUM; ++i) workers.insert(AsyncLoadData.Workers[i].Thread.ThreadId);
  for (ThreadNote& note : notes) {
    EXPECT_EQ(note.done.load(), 1);
    EXPECT_NE(note.thread, MainId());
    EXPECT_EQ(workers.count(note.thread), 1u);
  }
  // The last removal took the level back to 0.
  EXPECT_EQ(AsyncLoadData.HighWater, 0);
  EXPECT_EQ(AsyncLoadData.JobCount, 0);
}

struct OrderLog {
  std::vector<int> order;
};

struct OrderContext {
  OrderLog* log;
  int id;
};

void OrderJob(AsyncLoadJob* job) {
  auto* context = ContextOf<OrderContext>(job);
  context->log->order.push_back(context->id);
}

// Times 100, 100, 50 and 200 give the order 2, 1, 0, 3. Job 2 is the oldest. Jobs 0 and 1 tie at
// 100, and the higher slot, 1, goes first. Job 3 is the newest.
TEST_F(AsyncLoadTest, OldestJobRunsFirstAndTheHigherSlotAmongEqualTimes) {
  // Queued before the threads start, with enqueue times set by hand.
  OrderLog log;
  OrderContext contexts[4] = {{&log, 0}, {&log, 1}, {&log, 2}, {&log, 3}};
  const int times[4] = {100, 100, 50, 200};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(QueueAsyncLoadJob(MakeJob(OrderJob, &contexts[i])), i);
    // Overwriting EnqueueTime here is only sound because no worker exists yet to read it.
    AsyncLoadData.Jobs[i]->EnqueueTime = times[i];
  }
  ASSERT_EQ(StartAsyncLoadThreads(1), 0);   // a single worker runs them in turn
  DrainJobs();
  EXPECT_EQ(log.order, (std::vector<int>{2, 1, 0, 3}));
}

// Shared by every CountingJob and reset by the test before queueing.
std::atomic<int> g_running{0};
std::atomic<int> g_maxRunning{0};
std::atomic<int> g_finished{0};

// The compare-exchange loop raises g_maxRunning to now only if it is higher. On failure, seen is
// reloaded, so the loop stops once another thread has stored a value at least as large.
void CountingJob(AsyncLoadJob*) {
  const int now = ++g_running;
  int seen = g_maxRunning.load();
  while (now > seen && !g_maxRunning.compare_exchange_weak(seen, now)) {
  }
  // Yields twenty times so that jobs on different workers overlap long enough to be counted
  // together.
  for (int i = 0; i < 20; ++i) SleepMilliseconds(0);
  --g_running;
  ++g_finished;
}

TEST_F(AsyncLoadTest, ManyJobsAllCompleteWithABoundedNumberRunning) {
  g_running = 0;
  g_maxRunning = 0;
  g_finished = 0;
  // Three processors give a target of 2 running workers, per the cases above.
  ASSERT_EQ(StartAsyncLoadThreads(3), 0);   // target 2
  for (int i = 0; i < 64; ++i) {
    // Zero-byte parameter area: CountingJob never reads its job.
    AsyncLoadJob* job = AllocateAsyncLoadJob(0);
    job->Function = CountingJob;
    ASSERT_GE(QueueAsyncLoadJob(job), 0);
  }
  DrainJobs();
  EXPECT_EQ(g_finished.load(), 64);
  // The target, plus the one extra a worker may wake before it suspends.
  EXPECT_LE(g_maxRunning.load(), 3);
  EXPECT_GE(g_maxRunning.load(), 1);
}

TEST_F(AsyncLoadTest, NoWakeIsLostWhenAJobArrivesAsTheWorkerGoesIdle) {
  // Nothing here serves requests (which would also wake workers): each job
  // must be started by the wake of its own queueing, often while the only
  // worker is between finding no work and suspending itself.
  ASSERT_EQ(StartAsyncLoadThreads(2), 0);
  // Each round waits for both the flag and an empty queue before the next. That keeps one job at a
  // time, so every queueing can land just as the worker is going idle. It also means the job is
  // done before note leaves scope.
  for (int i = 0; i < 3000; ++i) {
    ThreadNote note;
    ASSERT_GE(QueueAsyncLoadJob(MakeJob(NoteThreadJob, &note)), 0);
    WaitFor(note.done);
    while (GetAsyncLoadJobCount() > 0) SleepMilliseconds(0);
  }
}

// ---- parameters ----

TEST(AsyncParamTest, PackedBytesFollowTheLayout) {
  int size = 0;
  const unsigned char block[3] = {0xA1, 0xA2, 0xA3};
  auto pack = [&](void* buffer, int* offset) {
    PackAsyncParamInt(buffer, offset, 0x01020304);
    PackAsyncParamInt64(buffer, offset, 0x0000000500000006LL);
    PackAsyncParamString(buffer, offset, u"AB");
    PackAsyncParamString(buffer, offset, nullptr);
    PackAsyncParamBlock(buffer, offset, block, 3);
    PackAsyncParamInt(buffer, offset, -1);
  };
  // The first call, with a null buffer, only advances size. The second writes the bytes, and must
  // end at the same offset.
  pack(nullptr, &size);
  // 4 + 8 + (2 + 6) + 2 + (2 + 3 + 1 pad) + 4
  ASSERT_EQ(size, 32);
  // Prefilled with 0xEE, so the one pad byte that packing skips shows up in the expected bytes.
  std::vector<unsigned char> bytes(size, 0xEE);
  int offset = 0;
  pack(bytes.data(), &offset);
  EXPECT_EQ(offset, size);
  const std::vector<unsigned char> expected = {
      0x04, 0x03, 0x02, 0x01,                           // int
      0x06, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,   // int64, low word first
      0x08, 0x00, 'A', 0x00, 'B', 0x00, 0x00, 0x00,     // string: L = 8, text and terminator
      0x02, 0x00,                                       // NULL string
      0x05, 0x00, 0xA1, 0xA2, 0xA3, 0xEE,               // block: L = size + 2 (pad untouched)
      0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(bytes, expected);
}

// 40,000 UTF-16 units exceed ASYNCLOAD_PARAM_LENGTH_MAX. The measuring pass reports -1 yet still
// advances size, and the writing pass must cut the text at the same length.
TEST(AsyncParamTest, OverlongStringIsCutConsistentlyInBothPasses) {
  std::u16string longText(40000, u'x');
  int size = 0;
  EXPECT_EQ(PackAsyncParamString(nullptr, &size, longText.c_str()), -1);
  EXPECT_LE(size, ASYNCLOAD_PARAM_LENGTH_MAX);
  std::vector<unsigned char> buffer(size);
  int offset = 0;
  PackAsyncParamString(buffer.data(), &offset, longText.c_str());
  EXPECT_EQ(offset, size);
  offset = 0;
  const WCHAR* text = UnpackAsyncParamString(buffer.data(), &offset);
  EXPECT_EQ(offset, size);
  ASSERT_NE(text, nullptr);
  // Following the layout above, a string takes a 2-byte length, its text and a 2-byte terminator.
  // So the text kept is (size - 4) / 2 units.
  EXPECT_EQ(std::u16string(text), std::u16string((size - 4) / 2, u'x'));
}

struct ParamResult {
  std::atomic<int> done{0};
  int i = 0;
  std::int64_t i64 = 0;
  std::u16string text;
  bool nullText = false;
  std::u16string empty;
  std::vector<unsigned char> block;
  int tail = 0;
  int offset = 0;
  DWORD thread = 0;
};

// Globals, because UnpackJob receives only the job and this test packs no context pointer.
ParamResult g_params;
int g_paramSize = 0;

// Unpacks the values in the order they were packed. The final offset is recorded so the test can
// check that unpacking used exactly the packed size.
void UnpackJob(AsyncLoadJob* job) {
  const std::uint8_t* p = AsyncLoadJobParams(job);
  int offset = 0;
  g_params.i = UnpackAsyncParamInt(p, &offset);
  const void* blockBytes = nullptr;
  int blockSize = 0;
  blockBytes = UnpackAsyncParamBlock(p, &offset, &blockSize);
  g_params.block.assign(static_cast<const unsigned char*>(blockBytes),
                        static_cast<const unsigned char*>(blockBytes) + blockSize);
  g_params.text = UnpackAsyncParamString(p, &offset);
  g_params.i64 = UnpackAsyncParamInt64(p, &offset);
  g_params.nullText = UnpackAsyncParamString(p, &offset) == nullptr;
  g_params.empty = UnpackAsyncParamString(p, &offset);
  g_params.tail = UnpackAsyncParamInt(p, &offset);
  g_params.offset = offset;
  g_params.thread = GetCallingThreadId();
  g_params.done = 1;
}

TEST_F(AsyncLoadTest, PackedParametersRoundTripThroughAJob) {
  ASSERT_EQ(StartAsyncLoadThreads(2), 0);
  const unsigned char block[5] = {0, 1, 0xFE, 0xFF, 7};   // odd size: the string after it stays aligned
  const char16_t* name = u"Data\\Picture\\絵.png";
  auto pack = [&](void* buffer, int* offset) {
    PackAsyncParamInt(buffer, offset, -123456789);
    PackAsyncParamBlock(buffer, offset, block, 5);
    PackAsyncParamString(buffer, offset, name);
    PackAsyncParamInt64(buffer, offset, -0x123456789ABCDEFLL);
    PackAsyncParamString(buffer, offset, nullptr);
    PackAsyncParamString(buffer, offset, u"");
    PackAsyncParamInt(buffer, offset, 0x7FFFFFFF);
  };
  int size = 0;
  pack(nullptr, &size);
  g_paramSize = size;
  // The job is allocated with room for size parameter bytes, which the second pack call fills in
  // place.
  AsyncLoadJob* job = AllocateAsyncLoadJob(size);
  ASSERT_NE(job, nullptr);
  job->Function = UnpackJob;
  int offset = 0;
  pack(AsyncLoadJobParams(job), &offset);
  ASSERT_EQ(offset, size);
  ASSERT_GE(QueueAsyncLoadJob(job), 0);
  DrainJobs();

  ASSERT_EQ(g_params.done.load(), 1);
  EXPECT_NE(g_params.thread, MainId());
  EXPECT_EQ(g_params.i, -123456789);
  EXPECT_EQ(g_params.block, (std::vector<unsigned char>{0, 1, 0xFE, 0xFF, 7}));
  EXPECT_EQ(g_params.text, std::u16string(name));
  EXPECT_EQ(g_params.i64, -0x123456789ABCDEFLL);
  EXPECT_TRUE(g_params.nullText);
  EXPECT_EQ(g_params.empty, u"");
  EXPECT_EQ(g_params.tail, 0x7FFFFFFF);
  EXPECT_EQ(g_params.offset, g_paramSize);
}

// ---- main-thread requests ----

struct AddRequest {
  // head comes first, so the MainThreadRequest pointer handed to AddOnMainThread can be cast back
  // to the whole AddRequest.
  MainThreadRequest head;
  int a;
  int b;
  DWORD servedOn;
};

int AddOnMainThread(MainThreadRequest* request) {
  auto* add = reinterpret_cast<AddRequest*>(request);
  add->servedOn = GetCallingThreadId();
  return add->a + add->b;
}

struct RequestNote {
  std::atomic<int> done{0};
  int result = 0;
  DWORD servedOn = 0;
  DWORD worker = 0;
};

void RequestingJob(AsyncLoadJob* job) {
  auto* note = ContextOf<RequestNote>(job);
  // The request lives on this worker's stack. The test relies on RequestMainThreadCall returning
  // only after the main thread has run it, leaving servedOn and the sum of 40 + 2 = 42 in place.
  AddRequest request{{AddOnMainThread, -1, 0}, 40, 2, 0};
  note->result = RequestMainThreadCall(&request.head);
  note->servedOn = request.servedOn;
  note->worker = GetCallingThreadId();
  note->done = 1;
}

TEST_F(AsyncLoadTest, MainThreadRequestsAreServedByTheMainThread) {
  ASSERT_EQ(StartAsyncLoadThreads(4), 0);
  RequestNote notes[6];
  for (RequestNote& note : notes) ASSERT_GE(QueueAsyncLoadJob(MakeJob(RequestingJob, &note)), 0);
  DrainJobs();
  for (RequestNote& note : notes) {
    EXPECT_EQ(note.done.load(), 1);
    EXPECT_EQ(note.result, 42);
    EXPECT_EQ(note.servedOn, MainId());
    EXPECT_NE(note.worker, MainId());
  }
  // After draining, no request is left queued and the main thread is not marked as waiting.
  EXPECT_EQ(AsyncLoadData.RequestCount, 0);
  EXPECT_EQ(AsyncLoadData.MainWaitCount, 0);
}

TEST_F(AsyncLoadTest, RequestFromAThreadThatIsNoWorkerIsRefusedAndNotKept) {
  ASSERT_EQ(StartAsyncLoadThreads(2), 0);
  AddRequest request{{AddOnMainThread, -1, 0}, 1, 2, 0};
  // The caller here is the main thread, not a worker. The request is refused with -1 and never
  // queued, so serving afterwards finds nothing and returns 0.
  EXPECT_EQ(RequestMainThreadCall(&request.head), -1);
  EXPECT_EQ(AsyncLoadData.RequestCount, 0);
  EXPECT_EQ(ServeMainThreadRequests(), 0);
  EXPECT_EQ(request.servedOn, 0u);   // never run
}

TEST_F(AsyncLoadTest, ServingIsForTheMainThreadOnly) {
  std::atomic<int> result{0};
  struct Context {
    std::atomic<int>* result;
  } context{&result};
  // A bare worker thread outside the pool. Its lambda captures nothing, so it converts to a plain
  // function pointer, and reaches its result through the user pointer.
  WorkerThread thread{};
  ASSERT_EQ(StartWorkerThread(
                &thread,
                [](WorkerThread*, void* user) {
                  auto* c = static_cast<Context*>(user);
                  *c->result = ServeMainThreadRequests() == -1 && IsMainThread() == 0 ? 1 : 2;
                },
                &context),
            0);
  while (ResumeWorkerThread(&thread) == 0) SleepMilliseconds(0);
  WaitFor(result);
  CloseWorkerThread(&thread);
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(IsMainThread(), 1);
}

// ---- run-now ----

struct HoldContext {
  std::atomic<int> started{0};
  DWORD thread = 0;
};

// Keeps its worker busy until g_release is raised, by the test or by TearDown.
void HoldingJob(AsyncLoadJob* job) {
  auto* context = ContextOf<HoldContext>(job);
  context->thread = GetCallingThreadId();
  context->started = 1;
  while (!g_release) SleepMilliseconds(0);
}

TEST_F(AsyncLoadTest, RunNowRunsAJobAtOnceWhileTheWorkersAreBusy) {
  ASSERT_EQ(StartAsyncLoadThreads(2), 0);   // one worker, held below
  HoldContext hold;
  ASSERT_GE(QueueAsyncLoadJob(MakeJob(HoldingJob, &hold)), 0);
  WaitFor(hold.started);

  ThreadNote note;
  const int index = QueueAsyncLoadJob(MakeJob(NoteThreadJob, &note));
  ASSERT_GE(index, 0);
  EXPECT_EQ(note.done.load(), 0);
  // With the only target worker held, the job runs on the ASYNCLOAD_EXTRA_THREAD worker.
  // RunAsyncLoadJobNow returns only after the job has finished and its slot has been cleared.
  EXPECT_EQ(RunAsyncLoadJobNow(index), 0);
  EXPECT_EQ(note.done.load(), 1);
  EXPECT_EQ(note.thread, AsyncLoadData.Workers[ASYNCLOAD_EXTRA_THREAD].Thread.ThreadId);
  EXPECT_NE(note.thread, hold.thread);
  EXPECT_EQ(AsyncLoadData.Jobs[index], nullptr);
  EXPECT_EQ(RunAsyncLoadJobNow(index), -1);   // the slot is empty now

  g_release = 1;
  DrainJobs();
}

void RequestThenFinishJob(AsyncLoadJob* job) {
  RequestingJob(job);
}

TEST_F(AsyncLoadTest, RunNowOnARunningJobWaitsUntilItsWorkerRemovedIt) {
  ASSERT_EQ(StartAsyncLoadThreads(2), 0);
  // The job cannot finish before its request is served, which only the
  // waiting main thread does.
  RequestNote note;
  const int index = QueueAsyncLoadJob(MakeJob(RequestThenFinishJob, &note));
  ASSERT_GE(index, 0);
  while (PendingRequests() == 0) SleepMilliseconds(0);
  EXPECT_EQ(RunAsyncLoadJobNow(index), 0);
  EXPECT_EQ(note.done.load(), 1);
  EXPECT_EQ(note.result, 42);
  EXPECT_EQ(GetAsyncLoadJobCount(), 0);
}

TEST_F(AsyncLoadTest, RunNowRefusesOtherThreadsAndEmptySlots) {
  ASSERT_EQ(StartAsyncLoadThreads(2), 0);
  // Slot 0 is empty, and -1 and ASYNCLOAD_JOB_MAX lie outside the slot range.
  EXPECT_EQ(RunAsyncLoadJobNow(0), -1);
  EXPECT_EQ(RunAsyncLoadJobNow(-1), -1);
  EXPECT_EQ(RunAsyncLoadJobNow(ASYNCLOAD_JOB_MAX), -1);
}

// ---- removing jobs ----

TEST_F(AsyncLoadTest, DeleteRefusesARunningJobAndRemovesAWaitingOne) {
  ASSERT_EQ(StartAsyncLoadThreads(2), 0);
  HoldContext hold;
  const int running = QueueAsyncLoadJob(MakeJob(HoldingJob, &hold));
  WaitFor(hold.started);
  ThreadNote note;
  const int waiting = QueueAsyncLoadJob(MakeJob(NoteThreadJob, &note));
  ASSERT_EQ(waiting, running + 1);
  // HighWater is one past the highest occupied slot: waiting + 1 here, running + 1 after the
  // delete, 0 once drained.
  EXPECT_EQ(AsyncLoadData.HighWater, waiting + 1);

  // A running job gives -2 whatever the second argument is. Deleting the same waiting slot twice
  // gives 0 and then -1.
  EXPECT_EQ(DeleteAsyncLoadJob(running, 1), -2);
  EXPECT_EQ(DeleteAsyncLoadJob(running, 0), -2);   // only its own worker may remove it
  EXPECT_EQ(DeleteAsyncLoadJob(waiting, 1), 0);
  EXPECT_EQ(DeleteAsyncLoadJob(waiting, 1), -1);
  EXPECT_EQ(AsyncLoadData.HighWater, running + 1);
  EXPECT_EQ(GetAsyncLoadJobCount(), 1);

  g_release = 1;
  DrainJobs();
  EXPECT_EQ(AsyncLoadData.HighWater, 0);
  // The deleted job never ran, so its flag stays 0.
  EXPECT_EQ(note.done.load(), 0);
}

// ---- shutting down ----

TEST_F(AsyncLoadTest, ClosingWithJobsPendingEndsEveryThread) {
  ASSERT_EQ(StartAsyncLoadThreads(2), 0);
  // A job stuck on a main-thread request, and more waiting behind it.
  RequestNote stuck;
  ASSERT_GE(QueueAsyncLoadJob(MakeJob(RequestingJob, &stuck)), 0);
  ThreadNote notes[10];
  for (ThreadNote& note : notes) ASSERT_GE(QueueAsyncLoadJob(MakeJob(NoteThreadJob, &note)), 0);
  while (PendingRequests() == 0) SleepMilliseconds(0);

  // Closing must serve the stuck job's request so that its worker can finish, then end every
  // thread with jobs still queued.
  EXPECT_EQ(CloseAsyncLoadThreads(), 0);
  EXPECT_EQ(stuck.done.load(), 1);   // its request was served while closing
  // Every pool thread, including the extra one, has its handle cleared and is marked ended.
  for (int i = 0; i < ASYNCLOAD_THREAD_NUM; ++i) {
    EXPECT_EQ(AsyncLoadData.Workers[i].Thread.Thread, nullptr) << i;
    EXPECT_EQ(AsyncLoadData.Workers[i].Ended, 1) << i;
  }
  EXPECT_EQ(AsyncLoadData.RunningCount, 0);
  EXPECT_EQ(RunAsyncLoadJobNow(0), -1);   // nothing runs jobs any more

  // The jobs that never ran are freed here. A second terminate, and serving after it, both report
  // -1.
  EXPECT_EQ(TerminateAsyncLoad(), 0);   // frees the jobs that never ran
  EXPECT_EQ(TerminateAsyncLoad(), -1);
  EXPECT_EQ(ServeMainThreadRequests(), -1);
  // Re-initialised because TearDown calls TerminateAsyncLoad again.
  ASSERT_EQ(InitializeAsyncLoad(MainId()), 0);   // for TearDown
}

}  // namespace

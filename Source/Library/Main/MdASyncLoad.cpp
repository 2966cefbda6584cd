// Asynchronous loading: the job queue, the worker pool, the extra run-now
// thread and the requests handed back to the main thread.
//
// Suspension is voluntary: a thread flags itself as suspended under the
// queue lock and suspends itself right after leaving it. A resume that comes
// in between does nothing, so whoever clears a thread's suspended flag
// (under the lock) owns its wake and repeats the resume until it lands. A
// thread flagged as suspended never takes the lock again before it really
// suspends, so that repetition always ends.
#include "MdASyncLoad.h"

#include <cstring>

#include "MdLog.h"
#include "MdMemory.h"
#include "MdSystem.h"

namespace MdLib {

AsyncLoadState AsyncLoadData;

namespace {

AsyncLoadMessageProcess g_messageProcess = nullptr;

// Requests served per pass stop starting once this many milliseconds passed.
constexpr int kServeBudgetMilliseconds = 2;

void LockQueue(int line) { EnterCriticalLock(&AsyncLoadData.Lock, __FILE__, line); }
void UnlockQueue() { LeaveCriticalLock(&AsyncLoadData.Lock); }

// Under the queue lock: the thread is flagged as suspended and will suspend
// itself (or already has). Take over its wake and make sure it lands.
void ResumeFlaggedThread(AsyncLoadWorker* worker) {
  AsyncLoadState& s = AsyncLoadData;
  worker->Suspended = 0;
  s.RunningCount++;
  while (ResumeWorkerThread(&worker->Thread) == 0) SleepMilliseconds(0);
}

bool IsWakeable(const AsyncLoadWorker& worker) {
  return IsWorkerThreadValid(&worker.Thread) && !worker.Ended && worker.Suspended;
}

// Under the lock: the job a normal worker takes, the one that is not running
// with the smallest enqueue time (the higher slot among equal times).
AsyncLoadJob* FindOldestWaitingJob() {
  AsyncLoadState& s = AsyncLoadData;
  AsyncLoadJob* best = nullptr;
  for (int i = 0; i < s.HighWater; ++i) {
    AsyncLoadJob* job = s.Jobs[i];
    if (job == nullptr || job->Running) continue;
    if (best == nullptr || job->EnqueueTime <= best->EnqueueTime) best = job;
  }
  return best;
}

// Under the lock: the job this thread should run now, or NULL.
AsyncLoadJob* TakeJob(int index) {
  AsyncLoadState& s = AsyncLoadData;
  if (index == ASYNCLOAD_EXTRA_THREAD) {
    if (!s.RunNowFlag) return nullptr;
    AsyncLoadJob* job = (s.RunNowJobIndex >= 0 && s.RunNowJobIndex < ASYNCLOAD_JOB_MAX) ? s.Jobs[s.RunNowJobIndex]
                                                                                       : nullptr;
    if (job == nullptr) s.RunNowFlag = 0;   // nothing to run after all
    return job;
  }
  if (s.HighWater == 0) return nullptr;
  AsyncLoadJob* job = FindOldestWaitingJob();
  if (job != nullptr) {
    job->Running = 1;
    s.WaitingJobCount--;
  }
  return job;
}

// Called with the lock held; returns with it held.
void RunJob(int index, AsyncLoadJob* job) {
  AsyncLoadState& s = AsyncLoadData;
  AsyncLoadWorker* self = &s.Workers[index];
  self->Busy = 1;
  self->Job = job;
  const int slot = job->SlotIndex;
  UnlockQueue();

  if (job->Function != nullptr) job->Function(job);

  LockQueue(__LINE__);
  DeleteAsyncLoadJob(slot, 0);
  self->Busy = 0;
  self->Job = nullptr;
  if (index == ASYNCLOAD_EXTRA_THREAD) s.RunNowFlag = 0;
}

void WorkerMain(WorkerThread*, void* userValue) {
  AsyncLoadState& s = AsyncLoadData;
  const int index = static_cast<int>(reinterpret_cast<std::intptr_t>(userValue));
  AsyncLoadWorker* self = &s.Workers[index];
  const bool extra = index == ASYNCLOAD_EXTRA_THREAD;

  for (;;) {
    LockQueue(__LINE__);
    if (s.Quit) break;
    AsyncLoadJob* job = TakeJob(index);
    if (job == nullptr && !extra) {
      // Let a worker whose main-thread request was served get going.
      UnlockQueue();
      WakeAsyncLoadThread(1);
      LockQueue(__LINE__);
      if (s.Quit) break;
      // A job queued while the lock was left may have seen this worker as
      // running and woken nobody: look once more before suspending.
      job = TakeJob(index);
    }
    if (job != nullptr) {
      RunJob(index, job);
      UnlockQueue();
      continue;
    }
    self->Suspended = 1;
    self->SuspendTime = GetMillisecondCount();
    s.RunningCount--;
    UnlockQueue();
    SuspendCallingThread();
  }

  self->Ended = 1;
  s.RunningCount--;
  UnlockQueue();
}

int FindCallingWorker() {
  AsyncLoadState& s = AsyncLoadData;
  const DWORD id = GetCallingThreadId();
  for (int i = 0; i < ASYNCLOAD_THREAD_NUM; ++i) {
    if (IsWorkerThreadValid(&s.Workers[i].Thread) && s.Workers[i].Thread.ThreadId == id) return i;
  }
  return -1;
}

// Waits, on the main thread, until the thread has ended.
void WaitThreadEnded(AsyncLoadWorker* worker) {
  for (;;) {
    LockQueue(__LINE__);
    const int ended = worker->Ended;
    const int running = AsyncLoadData.RunningCount;
    UnlockQueue();
    if (ended) return;
    ServeMainThreadRequests();
    if (running == 0) WakeAsyncLoadThread(0);
    SleepMilliseconds(1);
  }
}

void WriteU16(std::uint8_t* p, int value) {
  p[0] = static_cast<std::uint8_t>(value & 0xFF);
  p[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

int ReadU16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

}  // namespace

void SetAsyncLoadMessageProcess(AsyncLoadMessageProcess process) { g_messageProcess = process; }

int IsMainThread() {
  AsyncLoadState& s = AsyncLoadData;
  return s.Initialized && GetCallingThreadId() == s.MainThreadId ? 1 : 0;
}

int InitializeAsyncLoad(DWORD mainThreadId) {
  AsyncLoadState& s = AsyncLoadData;
  if (s.Initialized) return -1;
  AddLogTextUTF16(u"非同期読み込み処理の初期化...");

  const int presetCount = s.PresetThreadCount;
  const int presetFlag = s.PresetThreadCountFlag;
  std::memset(&s, 0, sizeof(s));
  s.PresetThreadCount = presetCount;
  s.PresetThreadCountFlag = presetFlag;
  s.RunNowJobIndex = -1;
  s.MainThreadId = mainThreadId;
  InitializeCriticalLock(&s.Lock);
  s.Initialized = 1;

  AddLogTextUTF16(u"成功\n");
  return 0;
}

int StartAsyncLoadThreads(int processorCount) {
  AsyncLoadState& s = AsyncLoadData;
  if (!s.Initialized || s.ThreadsStarted) return -1;

  s.WorkerCount = ASYNCLOAD_WORKER_NUM;
  if (s.PresetThreadCountFlag) {
    SetAsyncLoadThreadCount(s.PresetThreadCount);
  } else {
    int target = processorCount < 2 ? 1 : processorCount - 1;
    if (target > ASYNCLOAD_WORKER_NUM) target = ASYNCLOAD_WORKER_NUM;
    LockQueue(__LINE__);
    s.TargetRunCount = target;
    UnlockQueue();
  }

  int result = 0;
  LockQueue(__LINE__);
  std::memset(s.Workers, 0, sizeof(s.Workers));
  s.RunningCount = 0;
  s.ThreadsStarted = 1;
  for (int i = 0; i < ASYNCLOAD_THREAD_NUM; ++i) {
    AsyncLoadWorker* worker = &s.Workers[i];
    worker->Suspended = 1;
    worker->SuspendTime = GetMillisecondCount();
    if (StartWorkerThread(&worker->Thread, WorkerMain, reinterpret_cast<void*>(static_cast<std::intptr_t>(i))) != 0) {
      // The threads already made stay suspended; closing releases them.
      worker->Thread.Thread = nullptr;
      result = -1;
      break;
    }
    SetWorkerThreadPriority(&worker->Thread, i == ASYNCLOAD_EXTRA_THREAD ? 2 : 1);
  }
  UnlockQueue();
  if (result != 0) return -1;

  SleepMilliseconds(16);
  return 0;
}

int SetAsyncLoadThreadCount(int count) {
  AsyncLoadState& s = AsyncLoadData;
  s.PresetThreadCount = count;
  s.PresetThreadCountFlag = 1;
  if (!s.Initialized) return 0;
  if (count < 1) count = 1;
  if (count > ASYNCLOAD_WORKER_NUM) count = ASYNCLOAD_WORKER_NUM;
  LockQueue(__LINE__);
  s.TargetRunCount = count;
  UnlockQueue();
  return 0;
}

int CloseAsyncLoadThreads() {
  AsyncLoadState& s = AsyncLoadData;
  if (!s.Initialized || !s.ThreadsStarted) return 0;

  LockQueue(__LINE__);
  s.Quit = 1;
  UnlockQueue();

  for (int i = 0; i < ASYNCLOAD_WORKER_NUM; ++i) {
    AsyncLoadWorker* worker = &s.Workers[i];
    if (!IsWorkerThreadValid(&worker->Thread)) continue;
    WaitThreadEnded(worker);
    CloseWorkerThread(&worker->Thread);
  }

  // The extra thread only runs while the main thread waits in
  // RunAsyncLoadJobNow, so here it is idle: release it as well, so that no
  // suspended thread outlives the pool.
  AsyncLoadWorker* extra = &s.Workers[ASYNCLOAD_EXTRA_THREAD];
  if (IsWorkerThreadValid(&extra->Thread)) {
    // One still waiting for its request (a run-now wait cut short at the
    // application's end) is resumed by the serving in the wait below.
    LockQueue(__LINE__);
    if (IsWakeable(*extra) && !extra->SuspendedForMain) ResumeFlaggedThread(extra);
    UnlockQueue();
    WaitThreadEnded(extra);
    CloseWorkerThread(&extra->Thread);
  }

  LockQueue(__LINE__);
  s.Quit = 0;
  s.ThreadsStarted = 0;
  s.RunNowFlag = 0;
  UnlockQueue();
  return 0;
}

int TerminateAsyncLoad() {
  AsyncLoadState& s = AsyncLoadData;
  if (!s.Initialized) return -1;
  CloseAsyncLoadThreads();

  // Jobs that never ran are freed here; their completion flags are raised.
  LockQueue(__LINE__);
  for (int i = 0; i < s.HighWater; ++i) {
    AsyncLoadJob* job = s.Jobs[i];
    if (job == nullptr) continue;
    if (job->CompletionFlag != nullptr) *job->CompletionFlag = 1;
    s.Jobs[i] = nullptr;
    FreeMemoryBlock(job);
  }
  s.JobCount = 0;
  s.WaitingJobCount = 0;
  s.HighWater = 0;
  s.RequestCount = 0;
  UnlockQueue();

  DeleteCriticalLock(&s.Lock);
  s.Initialized = 0;
  return 0;
}

AsyncLoadJob* AllocateAsyncLoadJob(int paramSize) {
  const int size = static_cast<int>(sizeof(AsyncLoadJob)) + (paramSize > 0 ? paramSize : 0);
  AsyncLoadJob* job = paramSize < 0 ? nullptr
                                    : static_cast<AsyncLoadJob*>(
                                          AllocMemoryBlock(static_cast<std::size_t>(size), __FILE__, __LINE__));
  if (job == nullptr) {
    AddLogFormatUTF16(u"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました", size);
    return nullptr;
  }
  job->SlotIndex = -1;
  job->Running = 0;
  job->CompletionFlag = nullptr;
  job->EnqueueTime = 0;
  job->Function = nullptr;
  return job;
}

int QueueAsyncLoadJob(AsyncLoadJob* job) {
  AsyncLoadState& s = AsyncLoadData;
  if (!s.Initialized || job == nullptr) return -1;

  LockQueue(__LINE__);
  if (s.JobCount >= ASYNCLOAD_JOB_MAX) {
    UnlockQueue();
    AddLogFormatUTF16(u"非同期読み込みデータの数が許容量を越えました終了します");
    return -1;
  }
  int slot = s.HighWater;
  if (slot >= ASYNCLOAD_JOB_MAX) {
    for (slot = 0; slot < ASYNCLOAD_JOB_MAX && s.Jobs[slot] != nullptr; ++slot) {
    }
  }
  job->SlotIndex = slot;
  job->Running = 0;
  job->CompletionFlag = nullptr;
  job->EnqueueTime = GetMillisecondCount();
  s.Jobs[slot] = job;
  if (slot == s.HighWater) s.HighWater++;
  s.JobCount++;
  s.WaitingJobCount++;
  WakeAsyncLoadThread(0);
  UnlockQueue();
  return slot;
}

int DeleteAsyncLoadJob(int index, int refuseRunning) {
  AsyncLoadState& s = AsyncLoadData;
  if (!s.Initialized || index < 0 || index >= ASYNCLOAD_JOB_MAX) return -1;

  LockQueue(__LINE__);
  AsyncLoadJob* job = s.Jobs[index];
  if (job == nullptr) {
    UnlockQueue();
    return -1;
  }
  if (job->Running) {
    // Only the thread that runs a job may remove it: anyone else would free
    // it under the running job function.
    bool runner = false;
    if (!refuseRunning) {
      const int caller = FindCallingWorker();
      runner = caller >= 0 && s.Workers[caller].Job == job;
    }
    if (!runner) {
      UnlockQueue();
      return -2;
    }
  } else {
    s.WaitingJobCount--;
  }

  if (job->CompletionFlag != nullptr) *job->CompletionFlag = 1;
  s.JobCount--;
  s.Jobs[index] = nullptr;
  if (index == s.HighWater - 1) {
    while (s.HighWater > 0 && s.Jobs[s.HighWater - 1] == nullptr) s.HighWater--;
  }
  FreeMemoryBlock(job);
  UnlockQueue();
  return 0;
}

int GetAsyncLoadJobCount() {
  AsyncLoadState& s = AsyncLoadData;
  if (!s.Initialized) return 0;
  LockQueue(__LINE__);
  const int count = s.JobCount;
  UnlockQueue();
  return count;
}

int WakeAsyncLoadThread(int extraAllowance) {
  AsyncLoadState& s = AsyncLoadData;
  if (!s.Initialized) return -1;
  LockQueue(__LINE__);
  if (!s.ThreadsStarted) {
    UnlockQueue();
    return 0;
  }

  // First a thread whose main-thread request has been served.
  for (int i = 0; i < ASYNCLOAD_THREAD_NUM; ++i) {
    AsyncLoadWorker* worker = &s.Workers[i];
    if (IsWakeable(*worker) && worker->SuspendedForMain && !worker->WaitingForMain) {
      worker->SuspendedForMain = 0;
      s.MainWaitCount--;
      ResumeFlaggedThread(worker);
      break;
    }
  }

  // Then one more worker while fewer run than wanted: a served one whose job
  // is oldest, else the one suspended longest. An idle worker is only worth
  // waking when a job waits (or to let it see the quit flag); waking one for
  // nothing would have it wake the next before suspending, and so on.
  if (s.RunningCount < extraAllowance + s.TargetRunCount) {
    AsyncLoadWorker* busyBest = nullptr;
    AsyncLoadWorker* idleBest = nullptr;
    for (int i = 0; i < ASYNCLOAD_WORKER_NUM; ++i) {
      AsyncLoadWorker* worker = &s.Workers[i];
      if (!IsWakeable(*worker) || worker->WaitingForMain) continue;
      if (worker->Busy) {
        if (worker->Job != nullptr &&
            (busyBest == nullptr || worker->Job->EnqueueTime < busyBest->Job->EnqueueTime)) {
          busyBest = worker;
        }
      } else if (idleBest == nullptr || worker->SuspendTime < idleBest->SuspendTime) {
        idleBest = worker;
      }
    }
    AsyncLoadWorker* chosen = busyBest;
    if (chosen == nullptr && (s.WaitingJobCount > 0 || s.Quit)) chosen = idleBest;
    if (chosen != nullptr) {
      if (chosen->SuspendedForMain) {
        chosen->SuspendedForMain = 0;
        s.MainWaitCount--;
      }
      ResumeFlaggedThread(chosen);
    }
  }

  UnlockQueue();
  return 0;
}

int RequestMainThreadCall(MainThreadRequest* request) {
  AsyncLoadState& s = AsyncLoadData;
  if (!s.Initialized || request == nullptr) return -1;

  LockQueue(__LINE__);
  // The caller is checked before the request is stored: a refused request
  // must not stay in the table for the main thread to run later.
  const int index = FindCallingWorker();
  if (index < 0) {
    UnlockQueue();
    AddLogFormatUTF16(u"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
    return -1;
  }
  if (s.RequestCount >= ASYNCLOAD_THREAD_NUM) {
    UnlockQueue();
    AddLogFormatUTF16(u"非同期読み込みスレッドからメインスレッドへの処理依頼数が許容量を越えました終了します");
    return -1;
  }
  AsyncLoadWorker* self = &s.Workers[index];
  request->WorkerIndex = index;
  request->Result = 0;
  s.Requests[s.RequestCount++] = request;
  self->WaitingForMain = 1;

  // Someone else may run while this worker waits (it still counts as running).
  WakeAsyncLoadThread(1);

  self->Suspended = 1;
  self->SuspendedForMain = 1;
  self->SuspendTime = GetMillisecondCount();
  s.RunningCount--;
  s.MainWaitCount++;
  UnlockQueue();
  SuspendCallingThread();

  return request->Result;
}

int ServeMainThreadRequests() {
  AsyncLoadState& s = AsyncLoadData;
  if (!s.Initialized || !IsMainThread()) return -1;

  LockQueue(__LINE__);
  if (s.RequestCount > 0) {
    const int start = GetMillisecondCount();
    bool first = true;
    while (s.RequestCount > 0) {
      if (!first && GetMillisecondCount() - start > kServeBudgetMilliseconds) break;
      first = false;
      // Taken off the table before it runs: a wait inside the request that
      // serves requests again must not run it a second time.
      MainThreadRequest* request = s.Requests[0];
      s.RequestCount--;
      std::memmove(&s.Requests[0], &s.Requests[1], sizeof(s.Requests[0]) * static_cast<std::size_t>(s.RequestCount));
      s.Requests[s.RequestCount] = nullptr;
      const int worker = request->WorkerIndex;
      // The request runs outside the lock, so that it may queue jobs or wait.
      UnlockQueue();
      const int result = request->Function != nullptr ? request->Function(request) : -1;
      LockQueue(__LINE__);
      request->Result = result;
      s.Workers[worker].WaitingForMain = 0;
      WakeAsyncLoadThread(0);
    }
  }

  if (s.JobCount > 0) {
    int n = s.TargetRunCount == 1 ? 1 : s.TargetRunCount - 1;
    if (n > s.JobCount) n = s.JobCount;
    const int times = n - s.RunningCount;
    for (int i = 0; i < times; ++i) WakeAsyncLoadThread(0);
  }
  UnlockQueue();
  return 0;
}

int RunAsyncLoadJobNow(int index) {
  AsyncLoadState& s = AsyncLoadData;
  if (!s.Initialized || !IsMainThread() || index < 0 || index >= ASYNCLOAD_JOB_MAX) return -1;

  AsyncLoadWorker* extra = &s.Workers[ASYNCLOAD_EXTRA_THREAD];
  for (;;) {
    LockQueue(__LINE__);
    AsyncLoadJob* job = s.Jobs[index];
    if (job == nullptr) {
      UnlockQueue();
      return -1;
    }

    if (job->Running) {
      // A worker runs it already: wait until that worker has removed it.
      // A flag of an outer wait for the same job (this thread, further up
      // the stack) is shared rather than replaced.
      int done = 0;
      int* flag = job->CompletionFlag;
      if (flag == nullptr) {
        flag = &done;
        job->CompletionFlag = flag;
      }
      UnlockQueue();
      for (;;) {
        LockQueue(__LINE__);
        const int finished = *flag;
        UnlockQueue();
        if (finished) break;
        ServeMainThreadRequests();
        SleepMilliseconds(0);
      }
      return 0;
    }

    if (!s.ThreadsStarted || !IsWorkerThreadValid(&extra->Thread)) {
      UnlockQueue();
      return -1;
    }

    if (s.RunNowFlag || !extra->Suspended) {
      // The extra thread is still busy with a run-now job of an outer wait
      // (this was reached from that wait's message processing).
      UnlockQueue();
      ServeMainThreadRequests();
      SleepMilliseconds(1);
      continue;
    }

    job->Running = 1;
    s.WaitingJobCount--;
    s.RunNowJobIndex = index;
    s.RunNowFlag = 1;
    ResumeFlaggedThread(extra);
    UnlockQueue();
    break;
  }

  for (;;) {
    LockQueue(__LINE__);
    const bool finished = !s.RunNowFlag && extra->Suspended;
    UnlockQueue();
    if (finished) break;
    if (g_messageProcess != nullptr && g_messageProcess() < 0) break;
    ServeMainThreadRequests();
    SleepMilliseconds(1);
  }
  return 0;
}

// ---- parameter packing ----

int PackAsyncParamInt(void* buffer, int* offset, int value) {
  if (buffer != nullptr) {
    std::uint8_t* p = static_cast<std::uint8_t*>(buffer) + *offset;
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
  }
  *offset += 4;
  return 0;
}

int PackAsyncParamInt64(void* buffer, int* offset, std::int64_t value) {
  const std::uint64_t v = static_cast<std::uint64_t>(value);
  PackAsyncParamInt(buffer, offset, static_cast<int>(static_cast<std::uint32_t>(v)));
  PackAsyncParamInt(buffer, offset, static_cast<int>(static_cast<std::uint32_t>(v >> 32)));
  return 0;
}

int PackAsyncParamString(void* buffer, int* offset, const WCHAR* text) {
  int result = 0;
  int units = 0;   // without the terminator
  if (text != nullptr) {
    while (text[units] != 0) ++units;
    const int maxUnits = (ASYNCLOAD_PARAM_LENGTH_MAX - 2) / 2 - 1;
    if (units > maxUnits) {
      units = maxUnits;
      result = -1;
    }
  }
  const int length = text == nullptr ? 2 : 2 + (units + 1) * 2;
  if (buffer != nullptr) {
    std::uint8_t* p = static_cast<std::uint8_t*>(buffer) + *offset;
    WriteU16(p, length);
    if (text != nullptr) {
      for (int i = 0; i < units; ++i) WriteU16(p + 2 + i * 2, text[i]);
      WriteU16(p + 2 + units * 2, 0);
    }
  }
  *offset += length;
  return result;
}

int PackAsyncParamBlock(void* buffer, int* offset, const void* data, int size) {
  int result = 0;
  if (size < 0) {
    size = 0;
    result = -1;
  }
  if (size > ASYNCLOAD_PARAM_LENGTH_MAX - 2) {
    size = ASYNCLOAD_PARAM_LENGTH_MAX - 2;
    result = -1;
  }
  if (buffer != nullptr) {
    std::uint8_t* p = static_cast<std::uint8_t*>(buffer) + *offset;
    WriteU16(p, size + 2);
    if (data != nullptr) {
      std::memcpy(p + 2, data, static_cast<std::size_t>(size));
    } else {
      std::memset(p + 2, 0, static_cast<std::size_t>(size));
    }
  }
  // Kept at an even offset so that a string packed after an odd-sized block
  // is read in place as aligned 16-bit units.
  *offset += 2 + size + (size & 1);
  return result;
}

int UnpackAsyncParamInt(const void* buffer, int* offset) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(buffer) + *offset;
  *offset += 4;
  return static_cast<int>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                          (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

std::int64_t UnpackAsyncParamInt64(const void* buffer, int* offset) {
  const std::uint32_t low = static_cast<std::uint32_t>(UnpackAsyncParamInt(buffer, offset));
  const std::uint32_t high = static_cast<std::uint32_t>(UnpackAsyncParamInt(buffer, offset));
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

const WCHAR* UnpackAsyncParamString(const void* buffer, int* offset) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(buffer) + *offset;
  const int length = ReadU16(p);
  *offset += length;
  if (length <= 2) return nullptr;
  return reinterpret_cast<const WCHAR*>(p + 2);
}

const void* UnpackAsyncParamBlock(const void* buffer, int* offset, int* size) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(buffer) + *offset;
  const int length = ReadU16(p);
  const int bytes = length >= 2 ? length - 2 : 0;
  if (size != nullptr) *size = bytes;
  *offset += 2 + bytes + (bytes & 1);
  return p + 2;
}

}  // namespace MdLib

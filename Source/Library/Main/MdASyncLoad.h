// Asynchronous loading: loading work (opening and reading files, decoding)
// runs on a pool of worker threads. A component packs its parameters into a
// job and queues it; workers take the oldest waiting job. Work that must run
// on the main thread is handed back to it as a request, served for up to 2 ms
// on each pass of the message processing. The main thread can also make one
// job run at once (on an extra thread kept for that) and wait for it.
#pragma once

#include <cstdint>

#include "Win32Types.h"
#include "MdThreadWin.h"

namespace MdLib {

constexpr int ASYNCLOAD_JOB_MAX = 32768;
constexpr int ASYNCLOAD_WORKER_NUM = 32;                        // normal workers 0-31
constexpr int ASYNCLOAD_EXTRA_THREAD = ASYNCLOAD_WORKER_NUM;    // index of the run-now thread
constexpr int ASYNCLOAD_THREAD_NUM = ASYNCLOAD_WORKER_NUM + 1;
constexpr int ASYNCLOAD_PARAM_LENGTH_MAX = 65535;               // the 16-bit length of a string or block

struct AsyncLoadJob;
using AsyncLoadJobFunction = void (*)(AsyncLoadJob* job);

// A queued job; its packed parameters follow the header
// (AsyncLoadJobParams). Allocate with AllocateAsyncLoadJob, free with
// FreeMemoryBlock only when queueing failed.
struct AsyncLoadJob {
  int SlotIndex;
  int Running;
  int* CompletionFlag;            // set to 1 when the job is removed
  int EnqueueTime;                // milliseconds
  AsyncLoadJobFunction Function;
};

inline std::uint8_t* AsyncLoadJobParams(AsyncLoadJob* job) {
  return reinterpret_cast<std::uint8_t*>(job + 1);
}

struct MainThreadRequest;
using MainThreadRequestFunction = int (*)(MainThreadRequest* request);

// The head of a main-thread request; the requester's own data follow it.
struct MainThreadRequest {
  MainThreadRequestFunction Function;
  int WorkerIndex;                // filled by RequestMainThreadCall
  int Result;                     // the function's result, stored by the main thread
};

struct AsyncLoadWorker {
  WorkerThread Thread;
  int Ended;
  int Busy;                       // running a job
  int WaitingForMain;             // its request has not run yet
  int SuspendedForMain;           // suspended while waiting for the main thread
  int Suspended;
  int SuspendTime;                // milliseconds
  AsyncLoadJob* Job;
};

// Process-wide state; everything below the lock is guarded by it.
struct AsyncLoadState {
  int Initialized;
  DWORD MainThreadId;
  CriticalLock Lock;
  AsyncLoadJob* Jobs[ASYNCLOAD_JOB_MAX];
  int JobCount;                   // queued jobs, running ones included
  int WaitingJobCount;            // queued jobs that no thread runs yet
  int HighWater;                  // one past the highest slot in use
  MainThreadRequest* Requests[ASYNCLOAD_THREAD_NUM];
  int RequestCount;               // pending requests, packed at the front
  int WorkerCount;
  AsyncLoadWorker Workers[ASYNCLOAD_THREAD_NUM];
  int ThreadsStarted;
  int TargetRunCount;
  int RunningCount;               // threads not flagged as suspended
  int Quit;
  int RunNowJobIndex;
  int RunNowFlag;
  int MainWaitCount;              // threads suspended while their request waits
  int PresetThreadCount;          // a count set before the threads started
  int PresetThreadCountFlag;
};

extern AsyncLoadState AsyncLoadData;

// The library's message processing, run by the run-now wait; a negative
// result means the application is ending and the wait stops. Set by the
// library's start-up; without one the wait only serves requests.
using AsyncLoadMessageProcess = int (*)();
void SetAsyncLoadMessageProcess(AsyncLoadMessageProcess process);

int InitializeAsyncLoad(DWORD mainThreadId);
int StartAsyncLoadThreads(int processorCount);
int SetAsyncLoadThreadCount(int count);
int CloseAsyncLoadThreads();
int TerminateAsyncLoad();

AsyncLoadJob* AllocateAsyncLoadJob(int paramSize);
// The job's slot index (0 or more), or -1. The job may already have run and
// been freed when this returns, so callers keep the index, not the job.
int QueueAsyncLoadJob(AsyncLoadJob* job);
int DeleteAsyncLoadJob(int index, int refuseRunning);
int GetAsyncLoadJobCount();
int RunAsyncLoadJobNow(int index);
int RequestMainThreadCall(MainThreadRequest* request);
int ServeMainThreadRequests();
int WakeAsyncLoadThread(int extraAllowance);
int IsMainThread();

// Parameter packing: buffer NULL is a sizing pass that only advances the
// offset. A string or block longer than the 16-bit length allows is cut to
// fit and -1 is returned (both passes agree on the cut).
int PackAsyncParamInt(void* buffer, int* offset, int value);
int PackAsyncParamInt64(void* buffer, int* offset, std::int64_t value);
int PackAsyncParamString(void* buffer, int* offset, const WCHAR* text);
int PackAsyncParamBlock(void* buffer, int* offset, const void* data, int size);
int UnpackAsyncParamInt(const void* buffer, int* offset);
std::int64_t UnpackAsyncParamInt64(const void* buffer, int* offset);
const WCHAR* UnpackAsyncParamString(const void* buffer, int* offset);
const void* UnpackAsyncParamBlock(const void* buffer, int* offset, int* size = nullptr);

}  // namespace MdLib

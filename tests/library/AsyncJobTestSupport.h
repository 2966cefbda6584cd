// Loading jobs for tests: a job whose only parameter is a pointer to the
// test's own context, and the way back from the job to that context.
#pragma once

#include <cstring>

#include "MdASyncLoad.h"

namespace AsyncJobTest {

using MdLib::AllocateAsyncLoadJob;
using MdLib::AsyncLoadJob;
using MdLib::AsyncLoadJobFunction;
using MdLib::AsyncLoadJobParams;
using MdLib::PackAsyncParamBlock;
using MdLib::UnpackAsyncParamBlock;

inline AsyncLoadJob* MakeJob(AsyncLoadJobFunction function, void* context) {
  int size = 0;
  PackAsyncParamBlock(nullptr, &size, &context, sizeof(context));
  AsyncLoadJob* job = AllocateAsyncLoadJob(size);
  job->Function = function;
  int offset = 0;
  PackAsyncParamBlock(AsyncLoadJobParams(job), &offset, &context, sizeof(context));
  return job;
}

template <class T>
T* ContextOf(AsyncLoadJob* job) {
  int offset = 0;
  void* context = nullptr;
  std::memcpy(&context, UnpackAsyncParamBlock(AsyncLoadJobParams(job), &offset), sizeof(context));
  return static_cast<T*>(context);
}

}  // namespace AsyncJobTest

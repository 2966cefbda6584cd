// Small helpers that the Direct3D 9 and Direct3D 11 back ends share: looking
// up a module's entry point, releasing a COM object and clearing its
// pointer, the "成功"/"失敗" ending of a logged start step, formatted log
// texts written as they are, and the hand-over of a wrapper's ASync form to
// the main thread.
#pragma once

#include <cstdarg>
#include <cstring>
#include <tuple>

#include "MdASyncLoad.h"
#include "MdBase.h"
#include "MdChar.h"
#include "MdGraphicsHwComRelease.h"
#include "MdLog.h"
#include "MdPrintf.h"
#include "Win32Kernel.h"

namespace MdLib {
namespace {

// An entry point of a module as the function type its caller knows.
template <typename F>
F LookUp(HMODULE module, const char* name) {
  const FARPROC found = module != nullptr ? GetProcAddress(module, name) : nullptr;
  F function = nullptr;
  static_assert(sizeof function == sizeof found);
  std::memcpy(&function, &found, sizeof function);
  return function;
}

template <typename T>
void ReleaseAndClear(T*& object) {
  if (object != nullptr) {
    ComObjectRelease(object);
    object = nullptr;
  }
}

[[maybe_unused]] void LogResult(bool ok) { AddLogTextUTF16(ok ? u"成功\n" : u"失敗\n"); }

// A printf-style log text written as it is, with no line break added: an
// announcement ending in "...." stays open for its result, and a message
// that ends in its own line break gets no empty line after it. What the
// log's writing answers.
[[maybe_unused]] int LogFormatted(const char16_t* format, ...) {
  char16_t text[1024];
  text[0] = 0;
  va_list args;
  va_start(args, format);
  FormatStringVByCode(MD_CHARCODE_UTF16LE, 1, GetLibraryCharCode(), GetWideCharCode(), text, 1024, format, args);
  va_end(args);
  return AddLogTextUTF16(text);
}

// The hand-over of one wrapper. `Direct` is the function that performs the
// call on the calling thread; the callback runs it with the recorded
// arguments on the main thread. A record is the queue's request head
// followed by the call's own arguments as a typed tuple, pointers at their
// full width.
template <auto Direct>
struct HandOver;

template <typename Result, typename... Args, Result (*Direct)(Args...)>
struct HandOver<Direct> {
  struct Call : MainThreadRequest {
    std::tuple<Args...> Arguments;
  };

  static int Run(MainThreadRequest* request) {
    if (request == nullptr) return -1;
    return static_cast<int>(std::apply(Direct, static_cast<Call*>(request)->Arguments));
  }

  // The main thread itself has nobody to hand over to: it calls at once,
  // as it does with async 0.
  static Result Request(int async, MainThreadRequestFunction callback, Args... args) {
    if (async == 0 || IsMainThread()) return Direct(args...);
    Call call{};
    call.Function = callback;
    call.WorkerIndex = -1;
    call.Result = 0;
    call.Arguments = std::tuple<Args...>(args...);
    return static_cast<Result>(RequestMainThreadCall(&call));
  }
};

}  // namespace
}  // namespace MdLib

// The COM plumbing every object of the audio layer shares: the reference
// count and the creator; the QueryInterface answer is the layer's own
// (PlatformCom.h).
#pragma once

#include <atomic>
#include <new>

#include "PlatformCom.h"
#include "Win32Sound.h"

namespace Platform::Audio {

using Platform::AnswerQuery;

// An object that deletes itself on its last Release.
template <typename Interface>
class Counted : public Interface {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Counted() = default;
  std::atomic<ULONG> refs_{1};
};

// The exported creator of a top-level object: a new `Object` asked for `iid`.
template <typename Object>
HRESULT CreateAndQuery(REFIID iid, void** object) {
  auto* made = new (std::nothrow) Object();
  if (made == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = made->QueryInterface(iid, object);
  made->Release();
  return result;
}

}  // namespace Platform::Audio

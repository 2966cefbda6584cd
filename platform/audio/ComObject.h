// The COM plumbing every object of the audio layer shares: the reference
// count and the QueryInterface answer. An object answers IUnknown and at
// most its own interface; the layer hands out no other interface of it.
#pragma once

#include <atomic>
#include <new>

#include "Win32Sound.h"

namespace Platform::Audio {

// Sets `*object` to `self`, counted, when `iid` is IUnknown or `own` (null:
// IUnknown only); otherwise clears it and answers E_NOINTERFACE.
template <typename Interface>
HRESULT AnswerQuery(Interface* self, REFIID iid, const IID* own, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || (own != nullptr && iid == *own)) {
    self->AddRef();
    *object = self;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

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

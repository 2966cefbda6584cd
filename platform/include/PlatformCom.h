// The COM plumbing every object of the layer shares: the QueryInterface answer
// (the layer's objects answer IUnknown and at most their own interface) and the
// reference count.
#pragma once

#include <atomic>

#include "Win32Ole.h"

namespace Platform {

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

}  // namespace Platform

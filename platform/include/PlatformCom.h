// The QueryInterface answer that every COM object of the layer gives: the
// layer's objects answer IUnknown and at most their own interface.
#pragma once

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

}  // namespace Platform

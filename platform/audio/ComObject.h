// The creator of the audio layer's top-level objects; the reference count and
// the QueryInterface answer are the layer's own (PlatformCom.h).
#pragma once

#include <new>

#include "PlatformCom.h"
#include "Win32Sound.h"

namespace Platform::Audio {

using Platform::AnswerQuery;
using Platform::Counted;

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

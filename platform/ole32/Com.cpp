// COM as the library uses it: start and end per thread, creating objects of
// the classes the layer implements, and the task allocator.
#include <cstdlib>

#include "../dshow/FilterGraph.h"
#include "DShowBase.h"
#include "InputState.h"
#include "Win32DDraw.h"
#include "Win32Input.h"
#include "Win32Ole.h"
#include "Win32Sound.h"
#include "Win32Wic.h"

namespace {

// Per thread: how many CoInitializeEx calls are to be undone, and the
// threading model of the first.
thread_local int t_comStarts = 0;
thread_local DWORD t_comModel = 0;

constexpr DWORD kModelBits = COINIT_APARTMENTTHREADED;   // the bit that tells the two models apart

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
  const DWORD model = coInit & kModelBits;
  if (t_comStarts > 0) {
    if (model != t_comModel) return RPC_E_CHANGED_MODE;
    ++t_comStarts;
    return S_FALSE;
  }
  t_comStarts = 1;
  t_comModel = model;
  return S_OK;
}

void CoUninitialize() {
  if (t_comStarts > 0) --t_comStarts;
}

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD, REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (t_comStarts == 0) return CO_E_NOTINITIALIZED;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (classId == CLSID_DirectInput8) return Platform::Input::CreateDirectInput8(iid, object);
  if (classId == CLSID_MMDeviceEnumerator) return CreateMMDeviceEnumerator(iid, object);
  if (classId == CLSID_DirectSound) return CreateDirectSound(iid, object);
  if (classId == CLSID_WICImagingFactory) return CreateWicImagingFactoryObject(iid, object);
  if (classId == CLSID_FilterGraph) return Platform::DShow::CreateFilterGraph(iid, object);
  if (classId == CLSID_SystemClock) return Platform::DShow::CreateSystemClock(iid, object);
  if (classId == CLSID_NullRenderer) return Platform::DShow::CreateNullRenderer(iid, object);
  if (classId == CLSID_DirectDraw7) return Platform::DDraw::CreateDirectDraw7(iid, object);
  return REGDB_E_CLASSNOTREG;
}

LPVOID CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void CoTaskMemFree(LPVOID block) { std::free(block); }

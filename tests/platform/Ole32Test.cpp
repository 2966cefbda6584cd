// ole32: COM start and end per thread, object creation, the task allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Win32.h"
#include "Win32Input.h"

namespace MD_FILE_LOCAL {

// A class identifier the layer is expected not to know, so creating it fails with
// REGDB_E_CLASSNOTREG and clears the output.
const GUID kUnknownClass = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(Ole32Test, StartsAreCountedPerThread) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  // A repeated start in the same model returns S_FALSE but still counts, so it needs its own
  // CoUninitialize.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  // Asking for the other model on a started thread fails and is not counted, which is why two
  // CoUninitialize calls undo this thread's starts.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  HRESULT other = E_FAIL;
  // The count is per thread, so a fresh thread's first start succeeds in the other model.
  std::thread([&] {
    other = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
  }).join();
  EXPECT_EQ(other, S_OK);
  CoUninitialize();
  CoUninitialize();
  // Every start undone: the next is a first again, in either model.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
  CoUninitialize();   // one too many changes nothing
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  CoUninitialize();
}

TEST(Ole32Test, CreatesOnlyTheClassesOfTheLayer) {
  // The output points at itself, so the check after the call shows that failure wrote null into
  // it.
  void* object = &object;
  EXPECT_EQ(CoCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8W, &object),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);

  object = &object;
  EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_ALL, IID_IDirectInput8W, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8W, nullptr),
            E_POINTER);
  IUnknown* outer = reinterpret_cast<IUnknown*>(&object);
  EXPECT_EQ(CoCreateInstance(CLSID_DirectInput8, outer, CLSCTX_INPROC_SERVER, IID_IDirectInput8W, &object),
            CLASS_E_NOAGGREGATION);

  ASSERT_EQ(CoCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8W, &object), S_OK);
  ASSERT_NE(object, nullptr);
  // The created object is released while COM is still started on this thread.
  static_cast<IDirectInput8W*>(object)->Release();
  CoUninitialize();
}

TEST(Ole32Test, TaskAllocator) {
  void* block = CoTaskMemAlloc(64);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 64);
  CoTaskMemFree(block);
  // A zero-byte request still yields a non-null block that must be freed; freeing null is
  // accepted.
  void* empty = CoTaskMemAlloc(0);
  EXPECT_NE(empty, nullptr);
  CoTaskMemFree(empty);
  CoTaskMemFree(nullptr);
}

}  // namespace

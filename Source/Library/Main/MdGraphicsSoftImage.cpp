// Soft images: one handle type whose records each hold a base image. The
// records never reach the device, which is why the graphics system's end
// leaves the type alone and only the library's end (or the engine's restart)
// deletes them.
#include "MdGraphicsSoftImage.h"

#include "MdASyncLoad.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"

namespace MdLib {

namespace {

// Set only after the type has registered, and cleared on terminate; it rejects a second start and
// an end without a start.
int SoftImageManagerStarted = 0;

// Registered as the type's dispose callback; it releases the base image held by the record.
int DisposeSoftImageRecord(HandleHeader* header) {
  auto* record = reinterpret_cast<SoftImageRecord*>(header);
  DisposeBaseImage(&record->image);
  return 0;
}

}  // namespace

int InitializeSoftImageManager() {
  if (SoftImageManagerStarted) return -1;
  // The record size comes from sizeof, so it follows the pointer width.
  if (RegisterHandleType(HANDLETYPE_SOFTIMAGE, static_cast<int>(sizeof(SoftImageRecord)), SOFTIMAGE_HANDLE_MAX,
                         nullptr, DisposeSoftImageRecord, nullptr, u"SoftImage") != 0) {
    return -1;
  }
  SoftImageManagerStarted = 1;
  return 0;
}

int TerminateSoftImageManager() {
  // The flag is cleared before the type is unregistered.
  if (!SoftImageManagerStarted) return -1;
  SoftImageManagerStarted = 0;
  UnregisterHandleType(HANDLETYPE_SOFTIMAGE);
  return 0;
}

SoftImageRecord* GetSoftImageRecord(int handle) {
  // Before the type is registered, every handle yields null.
  if (!HandleTypeTable[HANDLETYPE_SOFTIMAGE].Initialized) return nullptr;
  // Negative handles and handles whose type bits name another type are rejected before any lookup.
  if (handle < 0 || (handle & HANDLE_TYPE_MASK) != (HANDLETYPE_SOFTIMAGE << HANDLE_TYPE_SHIFT)) return nullptr;
  auto* record = reinterpret_cast<SoftImageRecord*>(GetHandleRecord(handle));
  // A record with no pending load is returned at once.
  if (record == nullptr || record->header.AsyncLoadCount <= 0) return record;
  const int job = record->header.AsyncJobIndex;
  // On the main thread the pending job is run now, before the wait.
  if (job >= 0 && IsMainThread()) RunAsyncLoadJobNow(job);
  if (WaitHandleAsyncLoad(handle) < 0) return nullptr;
  // The record is looked up again after the wait rather than reusing the earlier pointer.
  return reinterpret_cast<SoftImageRecord*>(GetHandleRecord(handle));
}

int MakeXrgb8SoftImage(int width, int height) {
  const int handle = CreateHandle(HANDLETYPE_SOFTIMAGE, 0, -1);
  if (handle == -1) return -1;
  auto* record = reinterpret_cast<SoftImageRecord*>(GetHandleRecord(handle));
  // On failure the handle is destroyed, so no record without an image remains.
  if (record == nullptr || CreateXRGB8BaseImage(width, height, &record->image) != 0) {
    DestroyHandle(handle);
    return -1;
  }
  return handle;
}

int CaptureDrawTargetToSoftImage(int left, int top, int right, int bottom, int handle) {
  SoftImageRecord* record = GetSoftImageRecord(handle);
  // An image whose pixels are null is refused with -1.
  if (record == nullptr || record->image.pixels == nullptr) return -1;
  return CopyDrawTargetToBaseImage(left, top, right, bottom, &record->image);
}

int DeleteSoftImageHandle(int handle) {
  // Validating first means an invalid handle yields -1 without reaching DestroyHandle.
  if (GetSoftImageRecord(handle) == nullptr) return -1;
  return DestroyHandle(handle);
}

// Any negative result of the mass delete becomes -1.
int ReleaseAllSoftImages() { return DeleteAllHandlesOfType(HANDLETYPE_SOFTIMAGE, nullptr) < 0 ? -1 : 0; }

int MakeGraphFromSoftImageHandle(int handle) {
  SoftImageRecord* record = GetSoftImageRecord(handle);
  if (record == nullptr) return -1;
  return MakeGraphFromImage(&record->image);
}

}  // namespace MdLib

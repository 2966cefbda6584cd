// The library's own streaming objects: the Media Foundation byte stream over
// a sound converter's stream callbacks, and the DirectShow filters of the MP3
// converter's graph (a memory source and a sample grabber).
//
// The Media Foundation byte stream over a sound converter's
// stream callbacks. A source reader reads it asynchronously: BeginRead
// records the request and wakes the stream's worker thread, which reads
// outside the lock and calls the reader back; while a read is pending,
// synchronous reads fail and seeks leave the position alone.
// Any thread may call it; the lock guards the pending-read fields, the stop
// flag and every stream access but the worker's read.
#pragma once

#include <atomic>
#include <cstdint>

#include "DShowBase.h"
#include "MdThreadWin.h"
#include "Win32Kernel.h"
#include "Win32Mf.h"

namespace MdLib {

struct SoundConverter;

class D_SoundConvertMFByteStream final : public IMFByteStream {
 public:
  // A new stream with one reference over the converter's stream, or null.
  static D_SoundConvertMFByteStream* Make(SoundConverter* stream, std::int64_t length);
  // Creates the request event and the worker: S_OK, or E_FAIL (the event closed).
  HRESULT StartWorker();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT GetLength(QWORD* length) override;
  HRESULT SetLength(QWORD length) override;
  HRESULT GetCurrentPosition(QWORD* position) override;
  HRESULT SetCurrentPosition(QWORD position) override;
  HRESULT IsEndOfStream(BOOL* end) override;
  HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) override;
  HRESULT BeginRead(BYTE* buffer, ULONG count, IMFAsyncCallback* callback, IUnknown* state) override;
  HRESULT EndRead(IMFAsyncResult* result, ULONG* read) override;
  HRESULT Write(const BYTE* buffer, ULONG count, ULONG* written) override;
  HRESULT BeginWrite(const BYTE* buffer, ULONG count, IMFAsyncCallback* callback, IUnknown* state) override;
  HRESULT EndWrite(IMFAsyncResult* result, ULONG* written) override;
  HRESULT Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD flags, QWORD* position) override;
  HRESULT Flush() override;
  HRESULT Close() override;

  // 1 once the worker has finished (for tests and Close).
  int WorkerFinished() const { return finished_.load(); }
  // 1 between a BeginRead and its EndRead.
  int ReadPending();

 private:
  D_SoundConvertMFByteStream() = default;
  ~D_SoundConvertMFByteStream();
  static DWORD MFByteStreamWorker(LPVOID parameter);
  std::int64_t TellLocked();

  std::atomic<LONG> refCount_{1};
  std::uint32_t readPending_ = 0;
  IMFAsyncResult* asyncResult_ = nullptr;
  BYTE* pendingDestination_ = nullptr;
  std::uint32_t pendingBytes_ = 0;
  std::int64_t requestPosition_ = 0;
  std::uint32_t bytesRead_ = 0;
  SoundConverter* stream_ = nullptr;
  std::int64_t length_ = 0;
  IMFAttributes* attributes_ = nullptr;
  CriticalLock lock_{};
  HANDLE worker_ = nullptr;
  HANDLE requestEvent_ = nullptr;
  std::atomic<int> stop_{0};
  std::atomic<int> finished_{0};
};

// ---- DirectShow: the MP3 converter's filters ----
//
// Threads: the grabber's accepted type, callback and user data are guarded by
// its own lock (the callback runs on the upstream filter's streaming thread,
// the set-up calls on the application's); a memory stream's position by the
// stream's lock.

// A byte stream over memory the caller keeps (not owned) that makes its
// bytes available at an arrival rate: byte n may be read (n / rate)
// milliseconds after the stream was made. 0xFFFFFFFF makes every byte
// available at once.
class D_CMemStream final : public D_CAsyncStream {
 public:
  // Null for a null data pointer with a length, a negative length or a rate
  // of 0 (no byte would ever arrive).
  static D_CMemStream* Make(const BYTE* data, LONGLONG length, DWORD arrivalRate);

  // S_FALSE (nothing changed) below 0 or beyond the length.
  HRESULT SetPointer(LONGLONG position) override;
  // Shortens the count to what remains, waits until the bytes up to the new
  // position have arrived, copies them and moves on. `read` may be null.
  HRESULT Read(BYTE* buffer, DWORD count, BOOL alignment, DWORD* read) override;
  // The length; `available` the bytes arrived so far.
  LONGLONG Size(LONGLONG* available = nullptr) override;
  DWORD Alignment() override { return 1; }
  void Lock() override { lock_.Lock(); }
  void Unlock() override { lock_.Unlock(); }

 private:
  D_CMemStream(const BYTE* data, LONGLONG length, DWORD arrivalRate);
  // Bytes arrived `elapsed` milliseconds after creation, at most the length.
  LONGLONG ArrivedBy(LONGLONG elapsed) const;

  const BYTE* data_;
  LONGLONG length_;
  LONGLONG position_ = 0;
  DWORD arrivalRate_;
  DWORD startTime_;   // timeGetTime at creation
  D_CCritSec lock_;
};

// The asynchronous source filter "Mem Reader" over a D_CMemStream, whose
// output pin offers exactly the type it was made with. The stream must
// outlive the reader.
class D_CMemReader final : public D_CAsyncReader {
 public:
  // The reader with one reference, or null with E_OUTOFMEMORY (E_POINTER
  // for a null stream or type) in `hr`.
  static D_CMemReader* Make(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* hr);

  // Nothing to register with the system.
  HRESULT Register() override { return S_OK; }
  HRESULT Unregister() override { return S_OK; }

 private:
  D_CMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* hr);
};

// Called with each sample the grabber passes on: its start and end times
// (100-ns units, the segment start added), whether the connection's type
// changed since the last call, and the user data given with the callback.
using D_GrabberSampleCallback = HRESULT (*)(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME end,
                                            BOOL typeChanged, void* userData);

struct D_IGrabberSample : IUnknown {
  // Copies the type the grabber accepts; null resets it to the empty type
  // (which accepts everything).
  virtual HRESULT SetGrabberAcceptedType(const AM_MEDIA_TYPE* type) = 0;
  // The input connection's type: VFW_E_NOT_CONNECTED without one.
  virtual HRESULT GetGrabberConnectionType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT SetGrabberCallback(D_GrabberSampleCallback callback, void* userData) = 0;
  // Samples go into the caller's `buffer` (one sample of the properties):
  // E_INVALIDARG once either pin is connected or for a count other than 1,
  // E_POINTER for a null buffer.
  virtual HRESULT SetGrabberDeliveryBuffer(ALLOCATOR_PROPERTIES properties, BYTE* buffer) = 0;
};

extern const IID IID_D_IGrabberSample;
extern const CLSID CLSID_D_SampleGrabber;

class D_CSampleGrabber;
class D_CSampleGrabberInPin;

// The allocator over a delivery buffer: its one sample lies inside the
// caller's buffer, after the prefix (the base's own memory stays unused, so
// freeing frees only the sample objects).
class D_CSampleGrabberAllocator final : public D_CMemAllocator {
 public:
  D_CSampleGrabberAllocator(D_CSampleGrabberInPin* pin, HRESULT* hr);

  // The base's checks, then: the alignment must equal the delivery
  // buffer's (VFW_E_BADALIGN), the prefix too and the count and size must
  // not exceed it (E_FAIL); the actual properties are the delivery buffer's.
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;

 protected:
  // Count, size and alignment of at least 1 (VFW_E_SIZENOTSET); lays the
  // samples out one after another in the delivery buffer, each after the
  // prefix, the stride size + prefix rounded up to the alignment.
  HRESULT Alloc() override;

 private:
  D_CSampleGrabberInPin* pin_;
};

class D_CSampleGrabberInPin final : public D_CTransInPlaceInputPin {
 public:
  D_CSampleGrabberInPin(D_CSampleGrabber* grabber, HRESULT* hr);
  ~D_CSampleGrabberInPin() override;

  // Marks the type changed (reported with the next sample), stores it and
  // tells the filter.
  HRESULT SetMediaType(const D_CMediaType* type) override;
  // One type: the empty type with the grabber's accepted major type.
  HRESULT GetMediaType(int position, D_CMediaType* type) override;
  // The downstream pin's types when the output is connected, else this pin's.
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
  // The private allocator when a delivery buffer is set, else the in-place way.
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  // With a private allocator only that one; a read-only allocator is refused
  // when the filter modifies data.
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;

  HRESULT SetDeliveryBuffer(ALLOCATOR_PROPERTIES properties, BYTE* buffer);
  const ALLOCATOR_PROPERTIES& DeliveryProperties() const { return deliveryProperties_; }
  BYTE* DeliveryBuffer() const { return deliveryBuffer_; }
  // Reads and clears the type-changed flag.
  BOOL TakeTypeChanged();

 private:
  D_CSampleGrabber* grabber_;
  D_CSampleGrabberAllocator* privateAllocator_ = nullptr;   // counted
  ALLOCATOR_PROPERTIES deliveryProperties_{};
  BYTE* deliveryBuffer_ = nullptr;
  BOOL typeChanged_ = FALSE;
};

// An in-place filter "SampleGrabber" that accepts one type (or any, when the
// accepted type is empty), hands every sample to a callback and passes it on
// unchanged.
class D_CSampleGrabber final : public D_CTransInPlaceFilter, public D_IGrabberSample {
 public:
  // The grabber with one reference, or null with the failure in `hr`.
  static D_CSampleGrabber* Make(IUnknown* outer, HRESULT* hr);

  D_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;   // + D_IGrabberSample

  // Null accepted major type: anything; otherwise equal major type, and
  // subtype and format type where the accepted ones are given
  // (VFW_E_TYPE_NOT_ACCEPTED).
  HRESULT CheckInputType(const D_CMediaType* type) override;
  // Delivers a stream-control sample as it is (dropping it unconnected),
  // copies when the allocators differ, calls back, delivers on S_OK.
  HRESULT Receive(IMediaSample* sample) override;
  // The callback with the sample's times plus the segment start.
  HRESULT Transform(IMediaSample* sample) override;

  HRESULT SetGrabberAcceptedType(const AM_MEDIA_TYPE* type) override;
  HRESULT GetGrabberConnectionType(AM_MEDIA_TYPE* type) override;
  HRESULT SetGrabberCallback(D_GrabberSampleCallback callback, void* userData) override;
  HRESULT SetGrabberDeliveryBuffer(ALLOCATOR_PROPERTIES properties, BYTE* buffer) override;

  // The accepted major type (for the input pin's offer).
  GUID AcceptedMajorType();
  D_CSampleGrabberInPin* GrabberInput() const { return static_cast<D_CSampleGrabberInPin*>(input_); }

 private:
  D_CSampleGrabber(IUnknown* outer, HRESULT* hr);

  D_CMediaType accepted_;
  D_GrabberSampleCallback callback_ = nullptr;
  D_CCritSec grabberLock_;
  void* userData_ = nullptr;
};

// Gives up the creator's reference of a filter made by one of the Make
// functions above (the filter goes once the graph has let it go too).
void DeleteFilterObject(IBaseFilter* filter);
void DeleteMemStreamObject(D_CMemStream* stream);

}  // namespace MdLib

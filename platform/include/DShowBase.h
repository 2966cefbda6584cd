// The class library DirectShow filters are written on: the layer's own
// filters (source, decoders, renderers) and the library's (the movie
// renderer, the memory reader, the sample grabber) derive from these.
//
// What the classes provide:
// 1. COM plumbing: `D_CUnknown` is a non-delegating unknown, so an object can
//    be aggregated (its IUnknown face is `GetOwner()`); pins count their
//    references on their filter, which owns and deletes them.
// 2. Connection: an output pin proposes the input pin's types first, then
//    its own, each narrowed by the partial type given to Connect; the input
//    pin checks the type and completes; the output pin then agrees an
//    allocator (the input pin's when it offers one, else its own) and sizes
//    it through `DecideBufferSize`.
// 3. Streaming: Stopped / Paused / Running. Pausing a stopped filter
//    activates its connected pins (output pins commit their allocators);
//    stopping decommits them, which releases a thread waiting in GetBuffer.
//    A renderer completes its pause only when the first sample (or the end
//    of the stream) arrives, holds that sample until Run, then renders each
//    sample at its start time on the graph's clock, or at once without one.
//    At the end of the stream it reports EC_COMPLETE to the graph's event
//    sink (asked from the IFilterGraph given to JoinFilterGraph).
// 4. The pull model: `D_CAsyncReader` serves IAsyncReader over a
//    `D_CAsyncStream`; requests are read when they are made and handed back
//    in order by WaitForNext.
// Threads: state changes come on the application's thread; Receive,
// EndOfStream and NewSegment on the upstream filter's streaming thread;
// flushes on the application's thread. A filter's state lock (the one given
// to `D_CBaseFilter`) is never held while a renderer waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "PlatformCom.h"
#include "Win32DShow.h"

// Results the base classes give beside those of Win32DShow.h.
constexpr HRESULT VFW_S_NO_STOP_TIME = static_cast<HRESULT>(0x00040270u);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025Fu);
// A read starting at or past the end of an async reader's stream.
constexpr HRESULT D_E_HANDLE_EOF = static_cast<HRESULT>(0x80070026u);

// 100-ns units in a second: the async reader's sample times are byte
// positions times this.
constexpr LONGLONG D_UNITS = 10000000;

// ---- locks ----

// A re-entrant lock, as filters take their state lock again from inside
// their own calls.
class D_CCritSec {
 public:
  D_CCritSec() = default;
  D_CCritSec(const D_CCritSec&) = delete;
  D_CCritSec& operator=(const D_CCritSec&) = delete;
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

class D_CAutoLock {
 public:
  explicit D_CAutoLock(D_CCritSec* lock) : lock_(lock) { lock_->Lock(); }
  ~D_CAutoLock() { lock_->Unlock(); }
  D_CAutoLock(const D_CAutoLock&) = delete;
  D_CAutoLock& operator=(const D_CAutoLock&) = delete;

 private:
  D_CCritSec* lock_;
};

// ---- media type ----

// An AM_MEDIA_TYPE that owns its format block. A new one is empty: null
// major, sub and format types, fixed-size samples of size 1.
class D_CMediaType : public AM_MEDIA_TYPE {
 public:
  D_CMediaType();
  D_CMediaType(const AM_MEDIA_TYPE& type);   // a copy; an invalid (empty) type when memory runs out
  D_CMediaType(const D_CMediaType& type);
  D_CMediaType& operator=(const AM_MEDIA_TYPE& type);
  D_CMediaType& operator=(const D_CMediaType& type);
  ~D_CMediaType();

  // Equal major, sub and format types and equal format bytes.
  bool operator==(const D_CMediaType& other) const;
  bool operator!=(const D_CMediaType& other) const { return !(*this == other); }

  HRESULT Set(const AM_MEDIA_TYPE& type);   // S_OK or E_OUTOFMEMORY
  void InitMediaType();                     // back to the empty type
  bool IsValid() const { return majortype != GUID_NULL; }

  const GUID* Type() const { return &majortype; }
  const GUID* Subtype() const { return &subtype; }
  const GUID* FormatType() const { return &formattype; }
  void SetType(const GUID* type) { majortype = *type; }
  void SetSubtype(const GUID* type) { subtype = *type; }
  void SetFormatType(const GUID* type) { formattype = *type; }
  void SetSampleSize(ULONG size);   // 0: variable-size samples
  void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }

  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  // A zeroed format block of `length` bytes (the old one freed), or null.
  BYTE* AllocFormatBuffer(ULONG length);
  bool SetFormat(const BYTE* format, ULONG length);   // false when memory runs out
  void ResetFormatBuffer();

  // True when this type, read as a partial type (null GUIDs match anything),
  // admits `other`.
  bool MatchesPartial(const AM_MEDIA_TYPE* other) const;
  // True when the major or sub type is null, or the format type is null
  // while a major type is given.
  bool IsPartiallySpecified() const;
};

// ---- aggregation ----

// The non-delegating face of an object.
struct D_INonDelegatingUnknown {
  virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;

 protected:
  ~D_INonDelegatingUnknown() = default;
};

// An object's reference count and its answer to IUnknown. `outer` null:
// the object is its own owner. The last NonDelegatingRelease deletes it.
class D_CUnknown : public D_INonDelegatingUnknown {
 public:
  D_CUnknown(const char* name, IUnknown* outer);
  D_CUnknown(const D_CUnknown&) = delete;
  D_CUnknown& operator=(const D_CUnknown&) = delete;
  virtual ~D_CUnknown() = default;

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;   // IUnknown only
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  // The IUnknown that counts this object: the outer object, or this one's
  // own non-delegating face.
  IUnknown* GetOwner() const { return owner_; }
  const char* ObjectName() const { return name_; }

 protected:
  // Answers `iid` with `face` counted through the owner (for
  // NonDelegatingQueryInterface of derived classes).
  HRESULT GetInterface(IUnknown* face, void** object);
  std::atomic<LONG> refs_{1};

 private:
  struct Inner final : IUnknown {
    D_CUnknown* self;
    HRESULT QueryInterface(REFIID iid, void** object) override { return self->NonDelegatingQueryInterface(iid, object); }
    ULONG AddRef() override { return self->NonDelegatingAddRef(); }
    ULONG Release() override { return self->NonDelegatingRelease(); }
  };
  const char* name_;
  Inner inner_;
  IUnknown* owner_;
};

// The IUnknown methods of a class on D_CUnknown: every interface face
// forwards to the owner.
#define D_DECLARE_IUNKNOWN                                                                         \
  HRESULT QueryInterface(REFIID iid, void** object) override {                                     \
    return GetOwner()->QueryInterface(iid, object);                                                \
  }                                                                                                \
  ULONG AddRef() override { return GetOwner()->AddRef(); }                                         \
  ULONG Release() override { return GetOwner()->Release(); }

class D_CBasePin;
class D_CMemAllocator;

// ---- media sample ----

// A buffer of an allocator. Its last Release hands it back to the
// allocator (it is not deleted then).
class D_CMediaSample : public IMediaSample2 {
 public:
  // `buffer` of `length` bytes belongs to the allocator.
  D_CMediaSample(const char* name, D_CMemAllocator* allocator, HRESULT* hr, BYTE* buffer = nullptr,
                 LONG length = 0);
  D_CMediaSample(const D_CMediaSample&) = delete;
  D_CMediaSample& operator=(const D_CMediaSample&) = delete;
  virtual ~D_CMediaSample();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetPointer(BYTE** buffer) override;
  LONG GetSize() override;
  // VFW_E_TIME_NOT_SET without a time; VFW_S_NO_STOP_TIME (end = start + 1)
  // with a start time only.
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;   // null start: no time
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(BOOL sync) override;
  HRESULT IsPreroll() override;
  HRESULT SetPreroll(BOOL preroll) override;
  LONG GetActualDataLength() override;
  HRESULT SetActualDataLength(LONG length) override;   // VFW_E_BUFFER_OVERFLOW past the size
  HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;   // S_FALSE and null when unchanged
  HRESULT SetMediaType(AM_MEDIA_TYPE* type) override;    // null clears the change
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(BOOL discontinuity) override;
  HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT GetProperties(DWORD size, BYTE* properties) override;
  HRESULT SetProperties(DWORD size, const BYTE* properties) override;

  // Points the sample at other memory (allocators that lay samples out in
  // a buffer of their own).
  HRESULT SetPointer(BYTE* buffer, LONG length);

 protected:
  friend class D_CMemAllocator;
  // Clears the per-use properties when the allocator hands it out again.
  void ResetProperties();

  std::atomic<LONG> refs_{0};
  D_CMemAllocator* allocator_;
  BYTE* buffer_;
  LONG size_;
  LONG actual_ = 0;
  DWORD flags_ = 0;               // AM_SAMPLE_* of IMediaSample2
  DWORD typeSpecificFlags_ = 0;
  DWORD streamId_ = AM_STREAM_MEDIA;
  REFERENCE_TIME start_ = 0;
  REFERENCE_TIME end_ = 0;
  LONGLONG mediaStart_ = 0;
  LONGLONG mediaEnd_ = 0;
  bool mediaTimeValid_ = false;
  AM_MEDIA_TYPE* mediaType_ = nullptr;   // a changed type, CoTaskMemAlloc'd
};

// ---- allocator ----

// A pool of samples over one block of memory. SetProperties while
// committed fails; Commit allocates (through the virtual `Alloc`); Decommit
// fails GetBuffer calls waiting and to come, and frees the memory once every
// sample is back. Each sample handed out holds a reference on the allocator.
class D_CMemAllocator : public D_CUnknown, public IMemAllocator {
 public:
  D_CMemAllocator(const char* name, IUnknown* outer, HRESULT* hr);
  ~D_CMemAllocator() override;

  D_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // Alignment must be a power of two (VFW_E_BADALIGN); VFW_E_ALREADY_COMMITTED
  // while committed, VFW_E_BUFFERS_OUTSTANDING while samples are out.
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  // Waits for a free sample unless AM_GBF_NOWAIT (then VFW_E_TIMEOUT);
  // VFW_E_NOT_COMMITTED when not committed or decommitted while waiting.
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
  HRESULT ReleaseBuffer(IMediaSample* sample) override;

 protected:
  // Makes the samples for the current properties when they changed since
  // the last allocation: VFW_E_SIZENOTSET when count or size is below 1,
  // E_OUTOFMEMORY, else S_OK. Called under the allocator's lock.
  virtual HRESULT Alloc();
  // Deletes the samples and the memory (every sample is back). Under the lock.
  virtual void Free();
  // Adds a free sample over `buffer` (the allocator owns the sample object).
  HRESULT AddSample(BYTE* buffer, LONG length);

  std::mutex mutex_;
  std::condition_variable freed_;
  LONG count_ = 0;
  LONG size_ = 0;
  LONG alignment_ = 1;
  LONG prefix_ = 0;
  bool changed_ = false;   // properties set since the last Alloc
  bool committed_ = false;
  bool decommitPending_ = false;   // Decommit with samples out: free when the last returns
  std::vector<D_CMediaSample*> samples_;   // every sample made
  std::vector<D_CMediaSample*> free_;
  BYTE* memory_ = nullptr;   // the block Alloc laid the samples in

 private:
  LONG Outstanding() const { return static_cast<LONG>(samples_.size() - free_.size()); }
};

// ---- filter ----

class D_CBaseFilter : public D_CUnknown, public IBaseFilter {
 public:
  // `lock` is the filter's state lock, owned by the derived class.
  D_CBaseFilter(const char* name, IUnknown* outer, D_CCritSec* lock, REFCLSID classId, HRESULT* hr = nullptr);
  ~D_CBaseFilter() override;

  D_DECLARE_IUNKNOWN
  // IUnknown, IPersist, IMediaFilter, IBaseFilter.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  HRESULT GetClassID(CLSID* classId) override;
  // Stop deactivates every connected pin; Pause from Stopped activates
  // them; Run pauses first when stopped and runs every connected pin.
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  HRESULT EnumPins(IEnumPins** pins) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;   // by QueryId (the pin name)
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT QueryVendorInfo(LPWSTR* info) override;   // E_NOTIMPL

  virtual int GetPinCount() = 0;
  virtual D_CBasePin* GetPin(int index) = 0;   // not counted

  // Sends an event to the graph's event sink: S_OK, or E_NOTIMPL outside a graph.
  virtual HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
  // Registering the filter with the system: nothing to register here (S_FALSE).
  virtual HRESULT Register();
  virtual HRESULT Unregister();

  // The clock's time less the Run start: VFW_E_NO_CLOCK without a clock.
  virtual HRESULT StreamTime(REFERENCE_TIME& time);
  bool IsActive();
  bool IsStopped();
  IFilterGraph* GetFilterGraph() const { return graph_; }
  D_CCritSec* StateLock() const { return lock_; }
  LONG GetPinVersion() const { return pinVersion_.load(); }
  void IncrementPinVersion() { ++pinVersion_; }

 protected:
  D_CCritSec* lock_;
  // Read without the lock by streaming threads.
  std::atomic<FILTER_STATE> state_{State_Stopped};
  IReferenceClock* clock_ = nullptr;   // counted
  REFERENCE_TIME start_ = 0;           // stream time 0 on the clock
  CLSID classId_;
  IFilterGraph* graph_ = nullptr;      // not counted
  IMediaEventSink* sink_ = nullptr;    // not counted (the graph holds the filter)
  std::u16string name_;
  std::atomic<LONG> pinVersion_{1};
};

// ---- pins ----

class D_CBasePin : public D_CUnknown, public IPin {
 public:
  // `lock` is the filter's state lock. References count on the filter.
  D_CBasePin(const char* name, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* hr, LPCWSTR pinName,
             PIN_DIRECTION direction);
  ~D_CBasePin() override;

  D_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;   // IUnknown, IPin
  ULONG NonDelegatingAddRef() override;    // the filter's count
  ULONG NonDelegatingRelease() override;

  // Proposes `type` when it is complete; otherwise the receiver's types
  // that match it, then this pin's own. VFW_E_ALREADY_CONNECTED,
  // VFW_E_NOT_STOPPED, VFW_E_NO_ACCEPTABLE_TYPES.
  HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT Disconnect() override;   // this end only; S_FALSE when not connected
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT QueryId(LPWSTR* id) override;   // the pin name
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;   // S_OK or S_FALSE
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;   // over GetMediaType
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;   // E_NOTIMPL
  HRESULT EndOfStream() override;   // S_OK
  HRESULT BeginFlush() override = 0;
  HRESULT EndFlush() override = 0;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;   // stores them

  // Whether this pin takes `type` (S_OK, else a failure).
  virtual HRESULT CheckMediaType(const D_CMediaType* type) = 0;
  // Stores the agreed type.
  virtual HRESULT SetMediaType(const D_CMediaType* type);
  // This pin's preferred types: position 0 up; VFW_S_NO_MORE_ITEMS past the
  // last, E_INVALIDARG below 0. The base has none.
  virtual HRESULT GetMediaType(int position, D_CMediaType* type);
  virtual HRESULT CheckConnect(IPin* pin);        // the other end's direction differs
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* receiver);
  virtual HRESULT Active();                        // the filter leaves Stopped
  virtual HRESULT Inactive();                      // the filter stops
  virtual HRESULT Run(REFERENCE_TIME start);       // the filter runs
  virtual LONG GetMediaTypeVersion() { return typeVersion_.load(); }
  void IncrementTypeVersion() { ++typeVersion_; }

  bool IsConnected() const { return connected_ != nullptr; }
  IPin* GetConnected() const { return connected_; }   // not counted
  bool IsStopped() { return filter_->IsStopped(); }
  const D_CMediaType& CurrentMediaType() const { return mt_; }
  REFERENCE_TIME CurrentStartTime() const { return segmentStart_; }
  REFERENCE_TIME CurrentStopTime() const { return segmentStop_; }
  double CurrentRate() const { return segmentRate_; }
  PIN_DIRECTION Direction() const { return direction_; }
  const std::u16string& Name() const { return pinName_; }

 protected:
  virtual HRESULT AgreeMediaType(IPin* receiver, const D_CMediaType* type);
  // Offers each type of `types` that matches `partial` to AttemptConnection.
  virtual HRESULT TryMediaTypes(IPin* receiver, const D_CMediaType* partial, IEnumMediaTypes* types);
  virtual HRESULT AttemptConnection(IPin* receiver, const D_CMediaType* type);

  D_CBaseFilter* filter_;
  D_CCritSec* lock_;
  std::u16string pinName_;
  PIN_DIRECTION direction_;
  IPin* connected_ = nullptr;   // counted
  D_CMediaType mt_;
  REFERENCE_TIME segmentStart_ = 0;
  REFERENCE_TIME segmentStop_ = 0x7FFFFFFFFFFFFFFFLL;
  double segmentRate_ = 1.0;
  std::atomic<LONG> typeVersion_{1};
};

class D_CEnumPins final : public Platform::Counted<IEnumPins> {
 public:
  // Enumerates `filter`'s pins from `position`; VFW_E_ENUM_OUT_OF_SYNC once
  // the filter's pins change.
  explicit D_CEnumPins(D_CBaseFilter* filter, ULONG position = 0);
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumPins** copy) override;

 private:
  ~D_CEnumPins() override;
  D_CBaseFilter* filter_;   // counted
  ULONG position_;
  LONG version_;
};

class D_CEnumMediaTypes final : public Platform::Counted<IEnumMediaTypes> {
 public:
  // Enumerates `pin`'s GetMediaType from `position`; VFW_E_ENUM_OUT_OF_SYNC
  // once the pin's type version changes.
  explicit D_CEnumMediaTypes(D_CBasePin* pin, ULONG position = 0);
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMediaTypes** copy) override;

 private:
  ~D_CEnumMediaTypes() override;
  D_CBasePin* pin_;   // counted
  ULONG position_;
  LONG version_;
};

// An input pin of the push model: the upstream output pin delivers into
// Receive on its streaming thread.
class D_CBaseInputPin : public D_CBasePin, public IMemInputPin {
 public:
  D_CBaseInputPin(const char* name, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* hr, LPCWSTR pinName);
  ~D_CBaseInputPin() override;

  D_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;   // + IMemInputPin

  // The notified allocator, else a new D_CMemAllocator (counted for the caller).
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;   // E_NOTIMPL
  // The checks of a streaming input pin (CheckStreaming) and the sample's
  // properties kept in SampleProps(); derived pins call it first.
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT ReceiveCanBlock() override;   // S_OK
  HRESULT BeginFlush() override;   // refuses samples until EndFlush
  HRESULT EndFlush() override;

  // S_OK when samples may arrive: VFW_E_WRONG_STATE when stopped, S_FALSE
  // while flushing, VFW_E_RUNTIME_ERROR after a run-time error.
  virtual HRESULT CheckStreaming();
  HRESULT BreakConnect() override;   // drops the allocator
  HRESULT Inactive() override;       // decommits the allocator

  bool IsReadOnly() const { return readOnly_; }
  bool IsFlushing() const { return flushing_.load(); }
  IMemAllocator* PeekAllocator() const { return allocator_; }   // not counted
  const AM_SAMPLE2_PROPERTIES* SampleProps() const { return &sampleProps_; }

 protected:
  IMemAllocator* allocator_ = nullptr;   // counted
  bool readOnly_ = false;
  std::atomic<bool> flushing_{false};
  std::atomic<bool> runTimeError_{false};
  AM_SAMPLE2_PROPERTIES sampleProps_{};
};

class D_CBaseOutputPin : public D_CBasePin {
 public:
  D_CBaseOutputPin(const char* name, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* hr, LPCWSTR pinName);
  ~D_CBaseOutputPin() override;

  HRESULT CheckConnect(IPin* pin) override;        // the input pin has IMemInputPin
  HRESULT CompleteConnect(IPin* receiver) override;   // DecideAllocator
  HRESULT BreakConnect() override;
  HRESULT Active() override;     // commits the allocator
  HRESULT Inactive() override;   // decommits it
  // On an output pin these come from downstream only: E_UNEXPECTED.
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  // Asks `pin` for its allocator, else makes one (InitAllocator); sizes it
  // with DecideBufferSize (seeded from the pin's requirements) and notifies
  // the pin. The allocator is counted for the caller.
  virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  virtual HRESULT InitAllocator(IMemAllocator** allocator);   // a new D_CMemAllocator
  virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                    DWORD flags);
  virtual HRESULT Deliver(IMediaSample* sample);   // VFW_E_NOT_CONNECTED unconnected
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  IMemInputPin* ConnectedIMemInputPin() const { return inputPin_; }   // not counted
  IMemAllocator* PeekAllocator() const { return allocator_; }          // not counted
  void SetAllocator(IMemAllocator* allocator);                          // counted copy

 protected:
  IMemAllocator* allocator_ = nullptr;   // counted
  IMemInputPin* inputPin_ = nullptr;     // counted
};

// ---- transform filters ----

class D_CTransformFilter;

class D_CTransformInputPin : public D_CBaseInputPin {
 public:
  D_CTransformInputPin(const char* name, D_CTransformFilter* filter, HRESULT* hr, LPCWSTR pinName);

  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receiver) override;
  HRESULT CheckMediaType(const D_CMediaType* type) override;   // the filter's CheckInputType
  HRESULT SetMediaType(const D_CMediaType* type) override;     // also the filter's SetMediaType
  HRESULT Receive(IMediaSample* sample) override;               // the filter's Receive
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT CheckStreaming() override;   // also VFW_E_NOT_CONNECTED without an output

 protected:
  D_CTransformFilter* transform_;
};

class D_CTransformOutputPin : public D_CBaseOutputPin {
 public:
  D_CTransformOutputPin(const char* name, D_CTransformFilter* filter, HRESULT* hr, LPCWSTR pinName);

  HRESULT CheckConnect(IPin* pin) override;   // the input must be connected
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receiver) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT CheckMediaType(const D_CMediaType* type) override;   // CheckTransform with the input's type
  HRESULT SetMediaType(const D_CMediaType* type) override;
  HRESULT GetMediaType(int position, D_CMediaType* type) override;   // the filter's, input connected

 protected:
  D_CTransformFilter* transform_;
};

// A filter with one input and one output pin that makes each output sample
// from an input sample. Both pins are made on the first GetPin, unless a
// derived constructor has set `input_` or `output_` already.
class D_CTransformFilter : public D_CBaseFilter {
 public:
  D_CTransformFilter(const char* name, IUnknown* outer, REFCLSID classId);
  ~D_CTransformFilter() override;

  int GetPinCount() override { return 2; }
  D_CBasePin* GetPin(int index) override;
  HRESULT Stop() override;    // StopStreaming once inactive
  HRESULT Pause() override;   // StartStreaming on leaving Stopped; end of stream when the input is unconnected

  // The transform proper: fills `out` from `in` (E_UNEXPECTED unless overridden).
  virtual HRESULT Transform(IMediaSample* in, IMediaSample* out);
  virtual HRESULT CheckInputType(const D_CMediaType* type) = 0;
  virtual HRESULT CheckTransform(const D_CMediaType* in, const D_CMediaType* out) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  virtual HRESULT GetMediaType(int position, D_CMediaType* type) = 0;   // the output's types

  virtual HRESULT StartStreaming();   // S_OK
  virtual HRESULT StopStreaming();    // S_OK
  virtual HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pin);
  virtual HRESULT BreakConnect(PIN_DIRECTION direction);
  virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receiver);
  virtual HRESULT SetMediaType(PIN_DIRECTION direction, const D_CMediaType* type);
  // Gets an output buffer, runs Transform, delivers on S_OK (S_FALSE skips).
  virtual HRESULT Receive(IMediaSample* sample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  D_CTransformInputPin* InputPin() const { return input_; }
  D_CTransformOutputPin* OutputPin() const { return output_; }

 protected:
  friend class D_CTransformInputPin;
  friend class D_CTransformOutputPin;

  // An output buffer carrying `sample`'s times and flags.
  virtual HRESULT InitializeOutputSample(IMediaSample* sample, IMediaSample** out);

  D_CCritSec csFilter_;    // state
  D_CCritSec csReceive_;   // streaming: held through Receive
  D_CTransformInputPin* input_ = nullptr;
  D_CTransformOutputPin* output_ = nullptr;
  bool eosDelivered_ = false;
  bool sampleSkipped_ = false;
  bool streaming_ = false;   // StartStreaming ran and StopStreaming is due
};

class D_CTransInPlaceFilter;

// The in-place input pin: it hands the downstream allocator upstream, so
// one buffer goes through the filter untouched.
class D_CTransInPlaceInputPin : public D_CTransformInputPin {
 public:
  D_CTransInPlaceInputPin(const char* name, D_CTransInPlaceFilter* filter, HRESULT* hr, LPCWSTR pinName);

  // The downstream pin's types when the output is connected, else this
  // pin's own.
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
  // The filter's CheckInputType, and downstream's QueryAccept when the output is connected.
  HRESULT CheckMediaType(const D_CMediaType* type) override;
  // The downstream pin's allocator when the output is connected, else the base's.
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  // E_FAIL for a read-only allocator when the filter modifies data; passes
  // the allocator downstream when the output is connected.
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;   // downstream's, else E_NOTIMPL

  bool ReadOnly() const { return readOnly_; }

 protected:
  D_CTransInPlaceFilter* inPlace_;
};

class D_CTransInPlaceOutputPin : public D_CTransformOutputPin {
 public:
  D_CTransInPlaceOutputPin(const char* name, D_CTransInPlaceFilter* filter, HRESULT* hr, LPCWSTR pinName);

  // The input's connection type (VFW_E_NOT_CONNECTED without one): the
  // buffer passes through, so the type cannot change on the way.
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT GetMediaType(int position, D_CMediaType* type) override;
  // The filter's CheckInputType, and equal to the input's type when the
  // input is connected.
  HRESULT CheckMediaType(const D_CMediaType* type) override;
  // Offers the input's allocator downstream first (no copies), unless it is
  // read-only and the filter modifies data; else the base way.
  HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override;

 protected:
  D_CTransInPlaceFilter* inPlace_;
};

// A transform that works on the input sample itself and passes it on. When
// the two connections ended up with different allocators, Receive copies the
// sample into an output buffer first.
class D_CTransInPlaceFilter : public D_CTransformFilter {
 public:
  D_CTransInPlaceFilter(const char* name, IUnknown* outer, REFCLSID classId, HRESULT* hr,
                        bool modifiesData = true);

  D_CBasePin* GetPin(int index) override;   // makes the in-place pins

  // The copying transform stays callable beside the in-place one.
  using D_CTransformFilter::Transform;
  virtual HRESULT Transform(IMediaSample* sample) = 0;
  HRESULT CheckTransform(const D_CMediaType*, const D_CMediaType*) override { return S_OK; }
  HRESULT GetMediaType(int, D_CMediaType*) override { return E_UNEXPECTED; }
  // The upstream allocator's properties when there is one, else one buffer
  // of the input type's sample size.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  // When both pins are connected with different types, reconnects the other
  // pin through the graph (VFW_E_NOT_IN_GRAPH outside one).
  HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receiver) override;
  // Copies when the allocators differ (E_UNEXPECTED when no copy can be
  // had), runs Transform, delivers on S_OK.
  HRESULT Receive(IMediaSample* sample) override;

  bool ModifiesData() const { return modifiesData_; }
  D_CTransInPlaceInputPin* InPlaceInput() const { return static_cast<D_CTransInPlaceInputPin*>(input_); }
  D_CTransInPlaceOutputPin* InPlaceOutput() const { return static_cast<D_CTransInPlaceOutputPin*>(output_); }

 protected:
  // A copy of `source` in an output buffer (data, times, flags, type), or null.
  IMediaSample* Copy(IMediaSample* source);
  bool UsingDifferentAllocators() const;
  bool TypesMatch() const;

  bool modifiesData_;
};

// ---- renderers ----

class D_CBaseRenderer;

class D_CRendererInputPin : public D_CBaseInputPin {
 public:
  D_CRendererInputPin(D_CBaseRenderer* renderer, HRESULT* hr, LPCWSTR pinName);

  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receiver) override;
  HRESULT SetMediaType(const D_CMediaType* type) override;
  HRESULT CheckMediaType(const D_CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 protected:
  D_CBaseRenderer* renderer_;
};

// A filter with one input pin ("In") that renders samples at their times.
class D_CBaseRenderer : public D_CBaseFilter {
 public:
  D_CBaseRenderer(REFCLSID classId, const char* name, IUnknown* outer, HRESULT* hr);
  ~D_CBaseRenderer() override;

  int GetPinCount() override { return 1; }
  D_CBasePin* GetPin(int index) override;   // made on first request
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  // Paused without a sample or the end of the stream: waits up to
  // `milliseconds` for one, then VFW_S_STATE_INTERMEDIATE.
  HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;

  virtual HRESULT CheckMediaType(const D_CMediaType* type) = 0;
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
  virtual HRESULT SetMediaType(const D_CMediaType* type);   // S_OK
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* receiver);
  virtual HRESULT OnStartStreaming();   // S_OK
  virtual HRESULT OnStopStreaming();    // S_OK
  // The first sample of a pause (shown while paused); nothing by default.
  virtual void OnReceiveFirstSample(IMediaSample* sample);
  virtual void OnRenderStart(IMediaSample* sample);
  virtual void OnRenderEnd(IMediaSample* sample);
  // Renders on the caller's thread once the sample is due: holds it while
  // paused, waits for its time while running; S_OK also when a stop or a
  // flush drops it, and for a preroll sample, which is never rendered.
  virtual HRESULT Receive(IMediaSample* sample);
  virtual HRESULT EndOfStream();   // EC_COMPLETE now when running, else at Run
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();

  D_CRendererInputPin* InputPin() const { return input_; }
  bool IsEndOfStream();
  bool HaveCurrentSample();

 protected:
  // Sends EC_COMPLETE once per stream.
  void SendEndOfStream();
  // Takes the filter's clock for the streaming thread (it may not take the state lock).
  void TakeClock();
  // Waits until no Receive is in progress (render lock held by `lock`).
  void WaitForReceives(std::unique_lock<std::mutex>& lock);

  D_CCritSec interfaceLock_;   // the filter's state lock
  std::mutex renderMutex_;     // the fields below
  std::condition_variable changed_;   // state, flush, arrival
  D_CRendererInputPin* input_ = nullptr;
  IMediaSample* current_ = nullptr;   // counted: the sample being held or waited on
  bool ready_ = false;          // the pause is complete
  bool eos_ = false;            // the end of the stream arrived
  bool eosSent_ = false;
  bool flushing_ = false;
  FILTER_STATE renderState_ = State_Stopped;   // state_ as the streaming thread sees it
  REFERENCE_TIME runStart_ = 0;
  // How long before its time a sample is handed to DoRenderSample: 0 for
  // pictures; a sound renderer that buffers ahead of its device sets its lead.
  REFERENCE_TIME renderAhead_ = 0;
  IReferenceClock* renderClock_ = nullptr;   // counted: the clock as of the last Pause or Run
  int receiving_ = 0;           // Receive calls in progress (Stop and flushes wait for them)
  HANDLE wake_ = nullptr;     // kernel32 event: a state change or a flush ends a clock wait
  HANDLE advise_ = nullptr;   // kernel32 event the clock sets at a sample's time
};

// The base of video renderers; renders late frames at once (it drops none).
class D_CBaseVideoRenderer : public D_CBaseRenderer {
 public:
  D_CBaseVideoRenderer(REFCLSID classId, const char* name, IUnknown* outer, HRESULT* hr);
};

// ---- the pull model ----

// A byte stream an async reader serves.
class D_CAsyncStream {
 public:
  virtual ~D_CAsyncStream() = default;
  // S_FALSE (nothing changed) for a position outside 0..length.
  virtual HRESULT SetPointer(LONGLONG position) = 0;
  virtual HRESULT Read(BYTE* buffer, DWORD count, BOOL alignment, DWORD* read) = 0;
  // The length; `available` the bytes readable now.
  virtual LONGLONG Size(LONGLONG* available = nullptr) = 0;
  virtual DWORD Alignment() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

class D_CAsyncReader;

// The reader's output pin ("Output"): offers exactly the reader's type and
// serves IAsyncReader to the pin that connects to it.
class D_CAsyncOutputPin : public D_CBasePin, public IAsyncReader {
 public:
  D_CAsyncOutputPin(HRESULT* hr, D_CAsyncReader* reader, D_CCritSec* lock);
  ~D_CAsyncOutputPin() override;

  D_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;   // + IAsyncReader

  HRESULT GetMediaType(int position, D_CMediaType* type) override;
  HRESULT CheckMediaType(const D_CMediaType* type) override;   // major and sub type equal the reader's
  HRESULT CheckConnect(IPin* pin) override;   // an input pin
  HRESULT EndOfStream() override;   // E_UNEXPECTED on an output pin
  HRESULT BeginFlush() override;    // IPin and IAsyncReader alike: fails waits until EndFlush
  HRESULT EndFlush() override;

  // `preferred` when given (sized to `properties`), else a new
  // D_CMemAllocator; counted in `actual`.
  HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                           IMemAllocator** actual) override;
  // Reads the sample's time range (bytes × D_UNITS) now; WaitForNext hands
  // it back. A range past the end is shortened; one starting at or after the
  // end is refused.
  HRESULT Request(IMediaSample* sample, DWORD_PTR user) override;
  // The oldest finished request with its read result; VFW_E_TIMEOUT when none
  // arrives in time; VFW_E_WRONG_STATE while flushing (still handing back
  // the requests made before).
  HRESULT WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override;
  HRESULT SyncReadAligned(IMediaSample* sample) override;
  // S_FALSE when fewer bytes than asked were there (none from or past the end).
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  HRESULT Length(LONGLONG* total, LONGLONG* available) override;

 protected:
  // Reads `length` bytes at `position` under the stream's lock; `read` the count.
  HRESULT ReadAt(LONGLONG position, LONG length, BYTE* buffer, LONG* read);

  struct Done {
    IMediaSample* sample;
    DWORD_PTR user;
    HRESULT result;
  };
  D_CAsyncReader* reader_;
  std::mutex requestMutex_;
  std::condition_variable arrived_;
  std::deque<Done> done_;
  bool flushing_ = false;
};

// An asynchronous source filter over a stream; its one output pin offers
// `type` only.
class D_CAsyncReader : public D_CBaseFilter {
 public:
  D_CAsyncReader(const char* name, IUnknown* outer, D_CAsyncStream* stream, const AM_MEDIA_TYPE* type,
                 HRESULT* hr);
  ~D_CAsyncReader() override;

  int GetPinCount() override { return 1; }
  D_CBasePin* GetPin(int index) override;

  D_CAsyncStream* Stream() const { return stream_; }
  const D_CMediaType* LoadType() const { return &type_; }

 protected:
  D_CCritSec csFilter_;
  D_CAsyncStream* stream_;   // not owned
  D_CMediaType type_;
  D_CAsyncOutputPin output_;
};

// ---- the layer's own filter ----

namespace Platform::DShow {
// CoCreateInstance of CLSID_NullRenderer: a renderer that takes every type
// and drops its samples.
HRESULT CreateNullRenderer(REFIID iid, void** object);
}  // namespace Platform::DShow

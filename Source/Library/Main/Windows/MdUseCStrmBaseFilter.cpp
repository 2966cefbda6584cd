// The Media Foundation byte stream over a sound converter's stream, and the
// MP3 converter's DirectShow filters. The byte stream's worker polls its
// request event in 16 ms steps so that Close is noticed within 16 ms; Close
// waits for it in 2 ms steps. The filters stand on the platform's base
// classes and change only what the converter's graph needs of them.
#include "MdUseCStrmBaseFilter.h"

#include <cstring>
#include <new>

#include "MdSoundConvert.h"
#include "MdWinAPI.h"

namespace MdLib {

namespace {

using MFCreateAttributesProc = HRESULT (*)(IMFAttributes**, UINT32);
using MFCreateAsyncResultProc = HRESULT (*)(IUnknown*, IMFAsyncCallback*, IUnknown*, IMFAsyncResult**);
using MFInvokeCallbackProc = HRESULT (*)(IMFAsyncResult*);

// Turns a table entry into the wanted function type by way of a plain function pointer; a null
// entry stays null, so each caller checks the result before calling through it.
template <typename F>
F Proc(FARPROC function) {
  return function == nullptr ? nullptr : reinterpret_cast<F>(reinterpret_cast<void (*)()>(function));
}

// The worker waits at most this long on the request event before it looks at stop_ again, so a
// Close is seen within about 16 ms.
constexpr DWORD kWorkerPollMs = 16;
// Close sleeps this long between checks of finished_ while the worker winds down.
constexpr DWORD kCloseWaitMs = 2;

}  // namespace

// Loads the API table first, because the attributes store comes from MFCreateAttributes, and later
// BeginRead and the worker read their entry points from the same table.
D_SoundConvertMFByteStream* D_SoundConvertMFByteStream::Make(SoundConverter* stream, std::int64_t length) {
  MakeWinApiTablePresent();
  const auto createAttributes = Proc<MFCreateAttributesProc>(WinAPIData.MFCreateAttributesFunc);
  if (stream == nullptr || createAttributes == nullptr) return nullptr;
  auto* made = new D_SoundConvertMFByteStream();
  made->stream_ = stream;
  made->length_ = length;
  // The lock is set up before anything can fail, because the failure path below runs the
  // destructor, which closes and deletes the lock.
  InitializeCriticalLock(&made->lock_);
  if (FAILED(createAttributes(&made->attributes_, 0))) {
    // Cleared so the destructor, run by the Release below, does not release an attributes pointer
    // that was never set. With no worker started, its Close returns at once.
    made->attributes_ = nullptr;
    made->Release();
    return nullptr;
  }
  return made;
}

D_SoundConvertMFByteStream::~D_SoundConvertMFByteStream() {
  // Close comes first, so the worker has stopped touching the fields and the lock before they are
  // torn down.
  Close();
  if (attributes_ != nullptr) attributes_->Release();
  // A read that was begun but never ended still holds the reference taken in BeginRead.
  if (asyncResult_ != nullptr) asyncResult_->Release();
  DeleteCriticalLock(&lock_);
}

HRESULT D_SoundConvertMFByteStream::StartWorker() {
  // An auto-reset event: each SetEvent in BeginRead wakes the worker for one request only.
  requestEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (requestEvent_ == nullptr) return E_FAIL;
  // Both flags are reset before the thread exists, so neither the worker nor Close sees values
  // left over from an earlier run.
  stop_ = 0;
  finished_ = 0;
  worker_ = CreateThread(nullptr, 0, &D_SoundConvertMFByteStream::MFByteStreamWorker, this, 0, nullptr);
  if (worker_ == nullptr) {
    CloseHandle(requestEvent_);
    requestEvent_ = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_INVALIDARG;
  if (iid == IID_IMFByteStream || iid == IID_IUnknown) {
    AddRef();
    *object = static_cast<IMFByteStream*>(this);
    return S_OK;
  }
  // IMFAttributes is answered with the separate attributes store, not with this object, and only
  // when Make managed to create it.
  if (iid == IID_IMFAttributes && attributes_ != nullptr) {
    attributes_->AddRef();
    *object = attributes_;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG D_SoundConvertMFByteStream::AddRef() { return static_cast<ULONG>(++refCount_); }

ULONG D_SoundConvertMFByteStream::Release() {
  // The count is atomic, so AddRef and Release may race. The call that takes it to 0 deletes the
  // stream.
  const LONG left = --refCount_;
  if (left == 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(left);
}

HRESULT D_SoundConvertMFByteStream::GetCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_INVALIDARG;
  *capabilities = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE;
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::GetLength(QWORD* length) {
  if (length == nullptr) return E_INVALIDARG;
  *length = static_cast<QWORD>(length_);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::SetLength(QWORD) { return E_NOTIMPL; }

std::int64_t D_SoundConvertMFByteStream::TellLocked() { return stream_->stream.Tell(stream_->streamData); }

HRESULT D_SoundConvertMFByteStream::GetCurrentPosition(QWORD* position) {
  if (position == nullptr) return E_INVALIDARG;
  EnterCriticalLock(&lock_, __FILE__, __LINE__);
  const std::int64_t at = TellLocked();
  LeaveCriticalLock(&lock_);
  *position = static_cast<QWORD>(at < 0 ? 0 : at);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::SetCurrentPosition(QWORD position) {
  return Seek(msoBegin, static_cast<LONGLONG>(position), 0, nullptr);
}

HRESULT D_SoundConvertMFByteStream::IsEndOfStream(BOOL* end) {
  if (end == nullptr) return E_INVALIDARG;
  EnterCriticalLock(&lock_, __FILE__, __LINE__);
  *end = TellLocked() >= length_ ? TRUE : FALSE;
  LeaveCriticalLock(&lock_);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Read(BYTE* buffer, ULONG count, ULONG* read) {
  if (buffer == nullptr && count > 0) return E_INVALIDARG;
  EnterCriticalLock(&lock_, __FILE__, __LINE__);
  // While an asynchronous read is pending, the worker owns the converter's stream, so a
  // synchronous read is refused.
  if (readPending_) {
    LeaveCriticalLock(&lock_);
    return E_FAIL;
  }
  // Reads items of size 1, so the count returned is a byte count. A count of 0 never reaches the
  // converter.
  const std::size_t got = count == 0 ? 0 : stream_->stream.Read(buffer, 1, count, stream_->streamData);
  LeaveCriticalLock(&lock_);
  if (read != nullptr) *read = static_cast<ULONG>(got);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::BeginRead(BYTE* buffer, ULONG count, IMFAsyncCallback* callback, IUnknown* state) {
  // No table load here. Make has already loaded it before any stream exists.
  const auto createResult = Proc<MFCreateAsyncResultProc>(WinAPIData.MFCreateAsyncResultFunc);
  if (createResult == nullptr || callback == nullptr || (buffer == nullptr && count > 0)) return E_INVALIDARG;
  EnterCriticalLock(&lock_, __FILE__, __LINE__);
  // A null request event means StartWorker never ran or Close has already run, so nothing would
  // serve the request.
  if (readPending_ || requestEvent_ == nullptr) {
    LeaveCriticalLock(&lock_);
    return E_FAIL;
  }
  IMFAsyncResult* result = nullptr;
  const HRESULT hr = createResult(nullptr, callback, state, &result);
  if (FAILED(hr)) {
    LeaveCriticalLock(&lock_);
    return hr;
  }
  // The stream keeps the result's reference until EndRead. Its fields are filled in before the
  // event is set, under the lock the worker takes next.
  asyncResult_ = result;
  pendingDestination_ = buffer;
  pendingBytes_ = count;
  // Records where the read starts. The worker reads from the converter's current position.
  requestPosition_ = TellLocked();
  bytesRead_ = 0;
  readPending_ = 1;
  SetEvent(requestEvent_);
  LeaveCriticalLock(&lock_);
  return S_OK;
}

DWORD D_SoundConvertMFByteStream::MFByteStreamWorker(LPVOID parameter) {
  auto* self = static_cast<D_SoundConvertMFByteStream*>(parameter);
  MakeWinApiTablePresent();
  const auto invoke = Proc<MFInvokeCallbackProc>(WinAPIData.MFInvokeCallbackFunc);
  for (;;) {
    // On a timeout the worker only checks stop_ and waits again. It leaves the loop on a signal, a
    // wait failure or a stop.
    DWORD waited = WaitForSingleObject(self->requestEvent_, kWorkerPollMs);
    while (waited == WAIT_TIMEOUT && !self->stop_.load()) waited = WaitForSingleObject(self->requestEvent_, kWorkerPollMs);
    EnterCriticalLock(&self->lock_, __FILE__, __LINE__);
    // The worker exits on a failed wait, a stop request, or a wake-up with no pending read. Any of
    // these ends it for good, and finished_ is set below.
    if (waited != WAIT_OBJECT_0 || self->stop_.load() || !self->readPending_) {
      LeaveCriticalLock(&self->lock_);
      break;
    }
    // The request is copied under the lock, so the read below works from a consistent set even
    // though it runs unlocked.
    BYTE* destination = self->pendingDestination_;
    const std::uint32_t count = self->pendingBytes_;
    IMFAsyncResult* result = self->asyncResult_;
    LeaveCriticalLock(&self->lock_);
    // Outside the lock: read pending keeps every other reader out.
    const std::size_t got =
        count == 0 ? 0 : self->stream_->stream.Read(destination, 1, count, self->stream_->streamData);
    EnterCriticalLock(&self->lock_, __FILE__, __LINE__);
    // Stored before the callback runs, so an EndRead made from inside the callback finds the
    // count.
    self->bytesRead_ = static_cast<std::uint32_t>(got);
    LeaveCriticalLock(&self->lock_);
    // The callback runs with the lock released. readPending_ stays set until EndRead, so no second
    // request or seek slips in first.
    if (invoke != nullptr) invoke(result);
  }
  self->finished_ = 1;
  return 0;
}

HRESULT D_SoundConvertMFByteStream::EndRead(IMFAsyncResult* result, ULONG* read) {
  EnterCriticalLock(&lock_, __FILE__, __LINE__);
  // Only the result handed out by the current BeginRead is accepted. A second EndRead fails
  // because the pending flag is already clear.
  if (!readPending_ || result == nullptr || result != asyncResult_) {
    LeaveCriticalLock(&lock_);
    return E_FAIL;
  }
  if (read != nullptr) *read = bytesRead_;
  // Dropping the result and clearing the flag reopens the stream to Read, Seek and the next
  // BeginRead.
  asyncResult_->Release();
  asyncResult_ = nullptr;
  readPending_ = 0;
  LeaveCriticalLock(&lock_);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Write(const BYTE*, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT D_SoundConvertMFByteStream::BeginWrite(const BYTE*, ULONG, IMFAsyncCallback*, IUnknown*) { return E_NOTIMPL; }
HRESULT D_SoundConvertMFByteStream::EndWrite(IMFAsyncResult*, ULONG*) { return E_NOTIMPL; }

HRESULT D_SoundConvertMFByteStream::Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD, QWORD* position) {
  // Seeking from the end is refused. The flags argument is ignored.
  if (origin != msoBegin && origin != msoCurrent) return E_INVALIDARG;
  EnterCriticalLock(&lock_, __FILE__, __LINE__);
  if (readPending_) {
    LeaveCriticalLock(&lock_);
    // While a read is pending, the position is left alone and `position` is not written, yet the
    // call reports success.
    return S_OK;
  }
  // The converter's seek takes 0 for an offset from the start and 1 for an offset from the current
  // position.
  stream_->stream.Seek(stream_->streamData, offset, origin == msoBegin ? 0 : 1);
  const std::int64_t at = TellLocked();
  LeaveCriticalLock(&lock_);
  if (position != nullptr) *position = static_cast<QWORD>(at < 0 ? 0 : at);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Flush() { return E_NOTIMPL; }

HRESULT D_SoundConvertMFByteStream::Close() {
  // With no worker, as before StartWorker or after an earlier Close, there is nothing to stop.
  // This is also the destructor's path when StartWorker never ran.
  if (worker_ == nullptr) return S_OK;
  EnterCriticalLock(&lock_, __FILE__, __LINE__);
  // Set under the lock, so a worker that has just woken for a request sees it in the same check
  // that reads readPending_.
  stop_ = 1;
  LeaveCriticalLock(&lock_);
  while (!finished_.load()) Sleep(kCloseWaitMs);
  // finished_ is set just before the thread returns, so this wait for the handle itself is short.
  // 0xFFFFFFFF is INFINITE.
  WaitForSingleObject(worker_, 0xFFFFFFFFu);
  CloseHandle(worker_);
  worker_ = nullptr;
  // The event is closed after the thread, so the worker never waits on a closed handle. A later
  // BeginRead fails on the null event.
  CloseHandle(requestEvent_);
  requestEvent_ = nullptr;
  return S_OK;
}

int D_SoundConvertMFByteStream::ReadPending() {
  EnterCriticalLock(&lock_, __FILE__, __LINE__);
  const int pending = readPending_ ? 1 : 0;
  LeaveCriticalLock(&lock_);
  return pending;
}

// ---- DirectShow: the MP3 converter's filters ----

const IID IID_D_IGrabberSample = {0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};
const CLSID CLSID_D_SampleGrabber = {0x2FA4F053, 0x6D60, 0x4CB0, {0x95, 0x03, 0x8E, 0x89, 0x23, 0x4F, 0x3F, 0x73}};

namespace {

// An arrival rate with this value makes every byte readable at once and skips all waiting.
constexpr DWORD kAllAtOnce = 0xFFFFFFFFu;

// Each caller subtracts startTime_ and casts the difference to DWORD, so the elapsed time stays
// right across the counter's wraparound.
DWORD NowMilliseconds() { return WinAPIData.timeGetTimeFunc(); }

}  // namespace

// ---- D_CMemStream ----

D_CMemStream::D_CMemStream(const BYTE* data, LONGLONG length, DWORD arrivalRate)
    : data_(data), length_(length), arrivalRate_(arrivalRate), startTime_(NowMilliseconds()) {}

D_CMemStream* D_CMemStream::Make(const BYTE* data, LONGLONG length, DWORD arrivalRate) {
  // A rate of 0 would make every byte's due time a division by zero in Read and ArrivedBy.
  if (length < 0 || (data == nullptr && length > 0) || arrivalRate == 0) return nullptr;
  MakeWinApiTablePresent();
  // Checked before construction, because the constructor reads the clock and Read sleeps through
  // these entries.
  if (WinAPIData.timeGetTimeFunc == nullptr || WinAPIData.SleepFunc == nullptr) return nullptr;
  return new (std::nothrow) D_CMemStream(data, length, arrivalRate);
}

LONGLONG D_CMemStream::ArrivedBy(LONGLONG elapsed) const {
  if (arrivalRate_ == kAllAtOnce) return length_;
  // elapsed x rate can pass 63 bits: compare by division first.
  if (elapsed >= length_ / static_cast<LONGLONG>(arrivalRate_) + 1) return length_;
  const LONGLONG arrived = elapsed * static_cast<LONGLONG>(arrivalRate_);
  // Example: at 3 ms the same stream has 3 × 1000 = 3000 bytes.
  return arrived < length_ ? arrived : length_;
}

HRESULT D_CMemStream::SetPointer(LONGLONG position) {
  D_CAutoLock lock(&lock_);
  // The position may equal the length, which leaves the stream at its end.
  if (position < 0 || position > length_) return S_FALSE;
  position_ = position;
  return S_OK;
}

HRESULT D_CMemStream::Read(BYTE* buffer, DWORD count, BOOL, DWORD* read) {
  D_CAutoLock lock(&lock_);
  LONGLONG n = static_cast<LONGLONG>(count);
  // Clamps to the bytes left. At the end, n is 0 and the call succeeds with 0 read.
  if (n > length_ - position_) n = length_ - position_;
  if (n > 0 && buffer == nullptr) return E_POINTER;
  if (arrivalRate_ != kAllAtOnce) {
    // Example: at position 2000 with n 3000 and rate 1000, the read waits until 5 ms after
    // creation.
    const LONGLONG due = (position_ + n) / static_cast<LONGLONG>(arrivalRate_);
    for (;;) {
      // The loop sleeps for the shortfall and checks again, so it returns only once the due time
      // has passed. The stream's lock stays held while it waits, which blocks other callers.
      const LONGLONG elapsed = static_cast<DWORD>(NowMilliseconds() - startTime_);
      if (elapsed >= due) break;
      WinAPIData.SleepFunc(static_cast<DWORD>(due - elapsed));
    }
  }
  if (n > 0) std::memcpy(buffer, data_ + position_, static_cast<std::size_t>(n));
  position_ += n;
  if (read != nullptr) *read = static_cast<DWORD>(n);
  return S_OK;
}

LONGLONG D_CMemStream::Size(LONGLONG* available) {
  if (available != nullptr) {
    *available = ArrivedBy(static_cast<DWORD>(NowMilliseconds() - startTime_));
  }
  return length_;
}

// A plain delete: the stream has no reference count here, and any reader made over it must be gone
// first.
void DeleteMemStreamObject(D_CMemStream* stream) { delete stream; }

// ---- D_CMemReader ----

D_CMemReader::D_CMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* hr)
    : D_CAsyncReader("Mem Reader", nullptr, stream, type, hr) {}

D_CMemReader* D_CMemReader::Make(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* hr) {
  HRESULT result = S_OK;
  D_CMemReader* reader = nullptr;
  if (stream == nullptr || type == nullptr) {
    result = E_POINTER;
  } else {
    // The base class's constructor reports its own failures through `result`.
    reader = new (std::nothrow) D_CMemReader(stream, type, &result);
    if (reader == nullptr) {
      result = E_OUTOFMEMORY;
    } else if (FAILED(result)) {
      // A reader whose construction failed is released, not deleted, so the teardown goes through
      // its reference count.
      reader->GetOwner()->Release();
      reader = nullptr;
    }
  }
  if (hr != nullptr) *hr = result;
  return reader;
}

void DeleteFilterObject(IBaseFilter* filter) {
  if (filter != nullptr) filter->Release();
}

// ---- D_CSampleGrabberAllocator ----

D_CSampleGrabberAllocator::D_CSampleGrabberAllocator(D_CSampleGrabberInPin* pin, HRESULT* hr)
    : D_CMemAllocator("SampleGrabberAllocator", nullptr, hr), pin_(pin) {}

HRESULT D_CSampleGrabberAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  // The base's checks come first, so a request the base refuses never reaches the delivery-buffer
  // comparison.
  const HRESULT hr = D_CMemAllocator::SetProperties(request, actual);
  if (FAILED(hr)) return hr;
  const ALLOCATOR_PROPERTIES& delivery = pin_->DeliveryProperties();
  if (request->cbAlign != delivery.cbAlign) return VFW_E_BADALIGN;
  if (request->cbPrefix != delivery.cbPrefix) return E_FAIL;
  // The request may ask for less than the delivery buffer holds, never more.
  if (request->cBuffers > delivery.cBuffers || request->cbBuffer > delivery.cbBuffer) return E_FAIL;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    count_ = delivery.cBuffers;
    size_ = delivery.cbBuffer;
    alignment_ = delivery.cbAlign;
    prefix_ = delivery.cbPrefix;
    // changed_ makes the next Alloc rebuild the samples with the new layout.
    changed_ = true;
  }
  *actual = delivery;
  return S_OK;
}

HRESULT D_CSampleGrabberAllocator::Alloc() {
  if (count_ < 1 || size_ < 1 || alignment_ < 1) return VFW_E_SIZENOTSET;
  // An unchanged layout that already has samples is kept as it is.
  if (!changed_ && !samples_.empty()) return S_OK;
  Free();
  BYTE* buffer = pin_->DeliveryBuffer();
  if (buffer == nullptr) return VFW_E_SIZENOTSET;
  // Example: size 1000, prefix 8, alignment 16 gives (1000 + 8 + 15) / 16 × 16 = 1008, so sample i
  // starts 8 + 1008 × i bytes into the buffer. SetDeliveryBuffer allows only one sample.
  const LONGLONG stride =
      (static_cast<LONGLONG>(size_) + prefix_ + alignment_ - 1) / alignment_ * alignment_;
  for (LONG i = 0; i < count_; ++i) {
    const HRESULT hr = AddSample(buffer + prefix_ + stride * i, size_);
    if (FAILED(hr)) {
      // On a partial layout, every sample added so far is dropped, so none points into a
      // half-built layout.
      Free();
      return hr;
    }
  }
  changed_ = false;
  return S_OK;
}

// ---- D_CSampleGrabberInPin ----

D_CSampleGrabberInPin::D_CSampleGrabberInPin(D_CSampleGrabber* grabber, HRESULT* hr)
    : D_CTransInPlaceInputPin("SampleGrabberInputPin", grabber, hr, u"Input"), grabber_(grabber) {}

D_CSampleGrabberInPin::~D_CSampleGrabberInPin() {
  // Gives back the reference that SetDeliveryBuffer kept.
  if (privateAllocator_ != nullptr) privateAllocator_->Release();
}

BOOL D_CSampleGrabberInPin::TakeTypeChanged() {
  const BOOL changed = typeChanged_;
  // Clearing on read makes each type change reach the callback with exactly one sample.
  typeChanged_ = FALSE;
  return changed;
}

HRESULT D_CSampleGrabberInPin::SetMediaType(const D_CMediaType* type) {
  // Flagged before the base stores the type, so the next Transform reports the change.
  typeChanged_ = TRUE;
  return D_CTransInPlaceInputPin::SetMediaType(type);
}

HRESULT D_CSampleGrabberInPin::GetMediaType(int position, D_CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  // Only position 0 exists. The offered type is empty apart from its major type, which is
  // GUID_NULL when no accepted type is set.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  type->InitMediaType();
  const GUID major = grabber_->AcceptedMajorType();
  type->SetType(&major);
  return S_OK;
}

HRESULT D_CSampleGrabberInPin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  D_CTransInPlaceOutputPin* output = grabber_->InPlaceOutput();
  // With the output connected, the upstream pin is offered what the downstream pin takes, since
  // the sample passes through unchanged.
  if (output != nullptr && output->IsConnected()) return output->GetConnected()->EnumMediaTypes(types);
  *types = new (std::nothrow) D_CEnumMediaTypes(this);
  return *types == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT D_CSampleGrabberInPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  if (privateAllocator_ != nullptr) {
    // The caller gets a reference of its own, so the pin's reference is not handed away.
    privateAllocator_->AddRef();
    *allocator = privateAllocator_;
    return S_OK;
  }
  return D_CTransInPlaceInputPin::GetAllocator(allocator);
}

HRESULT D_CSampleGrabberInPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (privateAllocator_ != nullptr) {
    // Once a delivery buffer is set, only the pin's own allocator is allowed, because its samples
    // live in that buffer.
    if (allocator != static_cast<IMemAllocator*>(privateAllocator_)) return E_FAIL;
    if (readOnly && grabber_->ModifiesData()) return E_FAIL;
  }
  return D_CTransInPlaceInputPin::NotifyAllocator(allocator, readOnly);
}

HRESULT D_CSampleGrabberInPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
  if (properties == nullptr) return E_POINTER;
  if (privateAllocator_ != nullptr) {
    *properties = deliveryProperties_;
    return S_OK;
  }
  return D_CTransInPlaceInputPin::GetAllocatorRequirements(properties);
}

HRESULT D_CSampleGrabberInPin::SetDeliveryBuffer(ALLOCATOR_PROPERTIES properties, BYTE* buffer) {
  if (properties.cBuffers != 1) return E_INVALIDARG;
  if (buffer == nullptr) return E_POINTER;
  // The properties and buffer are stored before the allocator is made, because the allocator reads
  // both from the pin when its properties are set and when it allocates.
  deliveryProperties_ = properties;
  deliveryBuffer_ = buffer;
  if (privateAllocator_ != nullptr) {
    // An earlier allocator is dropped. The latest buffer always wins.
    privateAllocator_->Release();
    privateAllocator_ = nullptr;
  }
  HRESULT hr = S_OK;
  auto* made = new (std::nothrow) D_CSampleGrabberAllocator(this, &hr);
  if (made == nullptr) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    made->Release();
    return hr;
  }
  privateAllocator_ = made;   // the creation's reference
  return S_OK;
}

// ---- D_CSampleGrabber ----

D_CSampleGrabber::D_CSampleGrabber(IUnknown* outer, HRESULT* hr)
    : D_CTransInPlaceFilter("SampleGrabber", outer, CLSID_D_SampleGrabber, hr, false) {
  // The pin reports through the same `hr`, so a failure of either the filter's base or the pin
  // reaches Make.
  input_ = new (std::nothrow) D_CSampleGrabberInPin(this, hr);
  if (input_ == nullptr && hr != nullptr) *hr = E_OUTOFMEMORY;
}

D_CSampleGrabber* D_CSampleGrabber::Make(IUnknown* outer, HRESULT* hr) {
  HRESULT result = S_OK;
  auto* grabber = new (std::nothrow) D_CSampleGrabber(outer, &result);
  if (grabber == nullptr) {
    result = E_OUTOFMEMORY;
  } else if (FAILED(result)) {
    // Released through the non-delegating path, which works whether or not `outer` was given.
    grabber->NonDelegatingRelease();
    grabber = nullptr;
  }
  if (hr != nullptr) *hr = result;
  return grabber;
}

HRESULT D_CSampleGrabber::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // Answers to both the interface id and the class id.
  if (iid == IID_D_IGrabberSample || iid == CLSID_D_SampleGrabber) {
    return GetInterface(static_cast<D_IGrabberSample*>(this), object);
  }
  return D_CTransInPlaceFilter::NonDelegatingQueryInterface(iid, object);
}

GUID D_CSampleGrabber::AcceptedMajorType() {
  D_CAutoLock lock(&grabberLock_);
  return accepted_.majortype;
}

HRESULT D_CSampleGrabber::CheckInputType(const D_CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  D_CAutoLock lock(&grabberLock_);
  // Example: with an accepted audio major type and a null subtype, every audio subtype passes. The
  // format type is compared only when a subtype is also given.
  if (accepted_.majortype == GUID_NULL) return S_OK;
  if (accepted_.majortype != type->majortype) return VFW_E_TYPE_NOT_ACCEPTED;
  if (accepted_.subtype == GUID_NULL) return S_OK;
  if (accepted_.subtype != type->subtype) return VFW_E_TYPE_NOT_ACCEPTED;
  if (accepted_.formattype != GUID_NULL && accepted_.formattype != type->formattype) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT D_CSampleGrabber::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  D_CTransInPlaceOutputPin* output = InPlaceOutput();
  // Samples that are not media data skip the callback and pass straight on.
  if (InputPin()->SampleProps()->dwStreamId != AM_STREAM_MEDIA) {
    if (output != nullptr && output->IsConnected()) return output->Deliver(sample);
    return S_OK;
  }
  IMediaSample* working = sample;
  IMediaSample* copy = nullptr;
  if (UsingDifferentAllocators()) {
    // With different allocators, the callback works on a copy in the downstream allocator's
    // memory, and that copy is what gets delivered.
    copy = Copy(sample);
    if (copy == nullptr) return E_UNEXPECTED;
    working = copy;
  }
  HRESULT hr = Transform(working);
  // Only S_OK from the callback delivers the sample. Any other result is returned upstream and the
  // sample goes nowhere.
  if (hr == S_OK) hr = output != nullptr ? output->Deliver(working) : VFW_E_NOT_CONNECTED;
  if (copy != nullptr) copy->Release();
  return hr;
}

HRESULT D_CSampleGrabber::Transform(IMediaSample* sample) {
  // The callback runs under the grabber's lock, so a concurrent SetGrabberCallback waits until the
  // callback returns.
  D_CAutoLock lock(&grabberLock_);
  if (callback_ == nullptr) return S_OK;
  REFERENCE_TIME start = 0, end = 0;
  // If the sample has no times, start and end stay 0 and the callback gets just the segment start.
  sample->GetTime(&start, &end);
  const REFERENCE_TIME segmentStart = InputPin()->CurrentStartTime();
  // Example: sample times 0 to 100000 with a segment start of 5000000 reach the callback as
  // 5000000 to 5100000.
  return callback_(sample, start + segmentStart, end + segmentStart, GrabberInput()->TakeTypeChanged(), userData_);
}

HRESULT D_CSampleGrabber::SetGrabberAcceptedType(const AM_MEDIA_TYPE* type) {
  D_CAutoLock lock(&grabberLock_);
  if (type == nullptr) {
    accepted_.InitMediaType();
    return S_OK;
  }
  // Set copies the type, format block included, and returns its failure as this call's result.
  return accepted_.Set(*type);
}

HRESULT D_CSampleGrabber::GetGrabberConnectionType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  D_CSampleGrabberInPin* input = GrabberInput();
  if (input == nullptr || !input->IsConnected()) return VFW_E_NOT_CONNECTED;
  // Copies the current type into the caller's structure, format block included, and the caller
  // owns the copy.
  return CopyMediaType(type, &input->CurrentMediaType());
}

HRESULT D_CSampleGrabber::SetGrabberCallback(D_GrabberSampleCallback callback, void* userData) {
  D_CAutoLock lock(&grabberLock_);
  // The callback and its data are swapped together under the lock, so Transform never sees one
  // without the other.
  callback_ = callback;
  userData_ = userData;
  return S_OK;
}

HRESULT D_CSampleGrabber::SetGrabberDeliveryBuffer(ALLOCATOR_PROPERTIES properties, BYTE* buffer) {
  D_CSampleGrabberInPin* input = GrabberInput();
  if (input == nullptr) return E_POINTER;
  D_CTransInPlaceOutputPin* output = InPlaceOutput();
  // A buffer can be set only before either pin connects, since the allocator is chosen at
  // connection.
  if (input->IsConnected() || (output != nullptr && output->IsConnected())) return E_INVALIDARG;
  return input->SetDeliveryBuffer(properties, buffer);
}

}  // namespace MdLib

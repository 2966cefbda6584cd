// The pull model: an async reader's output pin serves IAsyncReader to the
// parser connected to it. A request is read at once, on the caller's thread,
// and queued; WaitForNext hands the finished requests back in order. The
// stream's position and the read happen under the stream's own lock, so
// synchronous and queued reads from two threads do not interleave.
// A request's sample times are byte positions times D_UNITS.
#include <new>

#include "DShowBase.h"

// ---- D_CAsyncOutputPin ----

D_CAsyncOutputPin::D_CAsyncOutputPin(HRESULT* hr, D_CAsyncReader* reader, D_CCritSec* lock)
    : D_CBasePin("Async output pin", reader, lock, hr, u"Output", PINDIR_OUTPUT), reader_(reader) {}

D_CAsyncOutputPin::~D_CAsyncOutputPin() = default;

// Answers IAsyncReader itself and passes every other interface to the base pin, which handles IPin
// and then IUnknown.
HRESULT D_CAsyncOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(this), object);
  return D_CBasePin::NonDelegatingQueryInterface(iid, object);
}

// Offers exactly one type, the reader's loaded type, at position 0. Position 1 and on give
// VFW_S_NO_MORE_ITEMS, which ends the media type enumerator's Next and Skip because they stop on
// anything but S_OK.
HRESULT D_CAsyncOutputPin::GetMediaType(int position, D_CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return type->Set(*reader_->LoadType());
}

// Compares only the major type and subtype, so a type that differs only in format type or format
// block is still accepted. S_FALSE is one of the results IsTypeRefusal treats as a plain refusal
// during negotiation.
HRESULT D_CAsyncOutputPin::CheckMediaType(const D_CMediaType* type) {
  const D_CMediaType* own = reader_->LoadType();
  return type->majortype == own->majortype && type->subtype == own->subtype ? S_OK : S_FALSE;
}

HRESULT D_CAsyncOutputPin::CheckConnect(IPin* pin) { return D_CBasePin::CheckConnect(pin); }

HRESULT D_CAsyncOutputPin::EndOfStream() { return E_UNEXPECTED; }

// Sets the flag under requestMutex_ and wakes every WaitForNext so it returns VFW_E_WRONG_STATE
// instead of sleeping. While the flag is set, Request refuses new work, but completions already
// queued stay in done_ so the parser can still collect its samples.
HRESULT D_CAsyncOutputPin::BeginFlush() {
  std::lock_guard<std::mutex> lock(requestMutex_);
  flushing_ = true;
  arrived_.notify_all();
  return S_OK;
}

// No notify is needed here: waiters only wake for a queued completion or for flushing, and
// clearing the flag gives them neither.
HRESULT D_CAsyncOutputPin::EndFlush() {
  std::lock_guard<std::mutex> lock(requestMutex_);
  flushing_ = false;
  return S_OK;
}

// The alignment asked for is raised to the stream's own and to at least 1. An allocator is kept
// only if its actual alignment is a positive multiple of that value. For example, wanting 4 and
// getting 8 passes, but getting 2 or 6 does not. The caller's preferred allocator is tried first
// and our own D_CMemAllocator second. Our allocator itself refuses any alignment that is not a
// power of two.
HRESULT D_CAsyncOutputPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                            IMemAllocator** actual) {
  if (properties == nullptr || actual == nullptr) return E_POINTER;
  *actual = nullptr;
  ALLOCATOR_PROPERTIES want = *properties;
  const LONG streamAlign = static_cast<LONG>(reader_->Stream()->Alignment());
  if (want.cbAlign < streamAlign) want.cbAlign = streamAlign;
  if (want.cbAlign < 1) want.cbAlign = 1;
  // The caller's allocator when it takes the properties, else one of ours.
  for (int attempt = 0; attempt < 2; ++attempt) {
    IMemAllocator* allocator = nullptr;
    if (attempt == 0) {
      // With no preferred allocator, this step goes straight to the second attempt with our own
      // allocator.
      if (preferred == nullptr) continue;
      allocator = preferred;
      allocator->AddRef();
    } else {
      HRESULT hr = S_OK;
      allocator = new (std::nothrow) D_CMemAllocator("D_CMemAllocator", nullptr, &hr);
      if (allocator == nullptr) return E_OUTOFMEMORY;
    }
    ALLOCATOR_PROPERTIES got{};
    const HRESULT hr = allocator->SetProperties(&want, &got);
    if (SUCCEEDED(hr) && got.cbAlign > 0 && got.cbAlign % want.cbAlign == 0) {
      *actual = allocator;
      return S_OK;
    }
    allocator->Release();
    // After the second attempt fails, the allocator's own error is passed on, or VFW_E_BADALIGN
    // when SetProperties succeeded but the alignment it gave back was unusable.
    if (attempt == 1) return FAILED(hr) ? hr : VFW_E_BADALIGN;
  }
  return E_UNEXPECTED;
}

// SetPointer and Read run under the stream's lock so another thread cannot move the position
// between them. Request, SyncReadAligned and SyncRead all read through here. *read is zeroed first
// so callers see 0 bytes on any failure. A short read is reported as S_FALSE.
HRESULT D_CAsyncOutputPin::ReadAt(LONGLONG position, LONG length, BYTE* buffer, LONG* read) {
  *read = 0;
  D_CAsyncStream* stream = reader_->Stream();
  stream->Lock();
  HRESULT hr = stream->SetPointer(position);
  DWORD got = 0;
  if (hr == S_OK) hr = stream->Read(buffer, static_cast<DWORD>(length), FALSE, &got);
  stream->Unlock();
  if (hr == S_FALSE && got == 0) return E_FAIL;   // the stream refused the position
  if (FAILED(hr)) return hr;
  *read = static_cast<LONG>(got);
  return *read == length ? S_OK : S_FALSE;
}

namespace {

// The byte range a sample's times ask for, shortened to the stream's end:
// S_OK, E_INVALIDARG for negative or reversed times, D_E_HANDLE_EOF from
// or past the end, VFW_E_BUFFER_OVERFLOW when the sample cannot hold it.
HRESULT RangeOf(IMediaSample* sample, LONGLONG total, LONGLONG* position, LONG* length) {
  // Times are byte offsets scaled by D_UNITS and truncated by the division. Example: start
  // 100*D_UNITS, stop 150*D_UNITS and total 120 give from 100 and a count of 50, clipped to 20. A
  // sample of size 16 would then fail with VFW_E_BUFFER_OVERFLOW. A sample without a stop time
  // makes GetTime return VFW_S_NO_STOP_TIME, which is not S_OK, so that sample is refused.
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  if (sample->GetTime(&start, &stop) != S_OK) return VFW_E_TIME_NOT_SET;
  if (start < 0 || stop < start) return E_INVALIDARG;
  const LONGLONG from = start / D_UNITS;
  LONGLONG count = stop / D_UNITS - from;
  if (from >= total) return D_E_HANDLE_EOF;
  if (count > total - from) count = total - from;
  if (count > sample->GetSize()) return VFW_E_BUFFER_OVERFLOW;
  *position = from;
  *length = static_cast<LONG>(count);
  return S_OK;
}

}  // namespace

// The flushing check holds requestMutex_ only briefly, so the read itself runs without that lock.
// Errors found before the read are returned directly and the sample is not queued. Once the read
// has run, Request returns S_OK and the read's own result, including S_FALSE for a short read or a
// failure, travels with the sample to WaitForNext.
HRESULT D_CAsyncOutputPin::Request(IMediaSample* sample, DWORD_PTR user) {
  if (sample == nullptr) return E_POINTER;
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    if (flushing_) return VFW_E_WRONG_STATE;
  }
  LONGLONG position = 0;
  LONG length = 0;
  HRESULT hr = RangeOf(sample, reader_->Stream()->Size(), &position, &length);
  if (FAILED(hr)) return hr;
  // The sample's times are rewritten to the clipped range, so the parser sees exactly which bytes
  // the buffer holds.
  REFERENCE_TIME start = position * D_UNITS;
  REFERENCE_TIME stop = (position + length) * D_UNITS;
  sample->SetTime(&start, &stop);
  BYTE* buffer = nullptr;
  hr = sample->GetPointer(&buffer);
  if (FAILED(hr)) return hr;
  LONG read = 0;
  const HRESULT result = ReadAt(position, length, buffer, &read);
  sample->SetActualDataLength(read);
  std::lock_guard<std::mutex> lock(requestMutex_);
  // Completions are queued in the order their reads finished on the callers' threads.
  done_.push_back({sample, user, result});
  arrived_.notify_all();
  return S_OK;
}

// Completions are handed out first in, first out. A timeout of 0 only polls. During a flush, a
// queued sample is still returned, but with VFW_E_WRONG_STATE, so the caller gets its buffers
// back. An empty queue while flushing yields VFW_E_WRONG_STATE with a null sample.
HRESULT D_CAsyncOutputPin::WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) {
  if (sample == nullptr || user == nullptr) return E_POINTER;
  *sample = nullptr;
  *user = 0;
  std::unique_lock<std::mutex> lock(requestMutex_);
  auto ready = [this] { return !done_.empty() || flushing_; };
  if (timeout == INFINITE) {
    arrived_.wait(lock, ready);
  } else {
    arrived_.wait_for(lock, std::chrono::milliseconds(timeout), ready);
  }
  if (!done_.empty()) {
    const Done next = done_.front();
    done_.pop_front();
    *sample = next.sample;
    *user = next.user;
    return flushing_ ? VFW_E_WRONG_STATE : next.result;
  }
  return flushing_ ? VFW_E_WRONG_STATE : VFW_E_TIMEOUT;
}

// This uses the same range rules as Request but reads on the caller's thread. It does not rewrite
// the sample's times, and it returns the read result directly.
HRESULT D_CAsyncOutputPin::SyncReadAligned(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  LONGLONG position = 0;
  LONG length = 0;
  HRESULT hr = RangeOf(sample, reader_->Stream()->Size(), &position, &length);
  if (FAILED(hr)) return hr;
  BYTE* buffer = nullptr;
  hr = sample->GetPointer(&buffer);
  if (FAILED(hr)) return hr;
  LONG read = 0;
  hr = ReadAt(position, length, buffer, &read);
  sample->SetActualDataLength(read);
  return hr;
}

// The read is clamped to the stream's end. Example: total 100, position 90, length 20 reads 10
// bytes and returns S_FALSE. Position 100 with length 20 reads nothing and returns S_FALSE, while
// length 0 returns S_OK.
HRESULT D_CAsyncOutputPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  if (buffer == nullptr) return E_POINTER;
  if (position < 0 || length < 0) return E_INVALIDARG;
  const LONGLONG total = reader_->Stream()->Size();
  // Only what the stream holds: nothing from or past its end.
  const LONGLONG left = position < total ? total - position : 0;
  const LONG count = left < length ? static_cast<LONG>(left) : length;
  if (count == 0) return length == 0 ? S_OK : S_FALSE;
  LONG read = 0;
  const HRESULT hr = ReadAt(position, count, buffer, &read);
  if (FAILED(hr)) return hr;
  return read == length ? S_OK : S_FALSE;
}

HRESULT D_CAsyncOutputPin::Length(LONGLONG* total, LONGLONG* available) {
  if (total == nullptr || available == nullptr) return E_POINTER;
  *total = reader_->Stream()->Size(available);
  return S_OK;
}

// ---- D_CAsyncReader ----

D_CAsyncReader::D_CAsyncReader(const char* name, IUnknown* outer, D_CAsyncStream* stream, const AM_MEDIA_TYPE* type,
                               HRESULT* hr)
    : D_CBaseFilter(name, outer, &csFilter_, GUID_NULL, hr), stream_(stream), output_(hr, this, &csFilter_) {
  // A failed copy of the type is reported through hr. A null type leaves type_ as the default
  // empty type with all GUIDs null.
  if (type != nullptr && FAILED(type_.Set(*type)) && hr != nullptr) *hr = E_OUTOFMEMORY;
}

D_CAsyncReader::~D_CAsyncReader() = default;

// The reader has a single pin, the output pin at index 0.
D_CBasePin* D_CAsyncReader::GetPin(int index) { return index == 0 ? &output_ : nullptr; }

// The base classes' plumbing: the owning media type, the non-delegating
// unknown, and the allocator with its samples. A sample's last Release puts
// it back in its allocator's free list; the allocator frees its memory only
// when decommitted and every sample is back, so a streaming thread never
// writes into freed memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "DShowBase.h"

// ---- D_CMediaType ----

D_CMediaType::D_CMediaType() : AM_MEDIA_TYPE{} { InitMediaType(); }

// The type is initialised before Set because Set starts by freeing this object's format block. If
// the copy fails, the result is an empty type rather than a half-copied one.
D_CMediaType::D_CMediaType(const AM_MEDIA_TYPE& type) : AM_MEDIA_TYPE{} {
  InitMediaType();
  if (FAILED(Set(type))) InitMediaType();
}

D_CMediaType::D_CMediaType(const D_CMediaType& type) : D_CMediaType(static_cast<const AM_MEDIA_TYPE&>(type)) {}

// As with the constructor, a failed copy leaves an empty type, never a partial one.
D_CMediaType& D_CMediaType::operator=(const AM_MEDIA_TYPE& type) {
  if (FAILED(Set(type))) InitMediaType();
  return *this;
}

D_CMediaType& D_CMediaType::operator=(const D_CMediaType& type) {
  return *this = static_cast<const AM_MEDIA_TYPE&>(type);
}

// Releases the format block owned by this type through FreeMediaType.
D_CMediaType::~D_CMediaType() { FreeMediaType(*this); }

// Compares the three GUIDs and the format bytes only. The sample size, the fixed-size flag and the
// temporal-compression flag play no part in equality.
bool D_CMediaType::operator==(const D_CMediaType& other) const {
  if (majortype != other.majortype || subtype != other.subtype || formattype != other.formattype) return false;
  if (cbFormat != other.cbFormat) return false;
  return cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0;
}

// The self check matters: without it, FreeMediaType would free the source's format block before
// CopyMediaType read it. Any copy failure is reported as E_OUTOFMEMORY.
HRESULT D_CMediaType::Set(const AM_MEDIA_TYPE& type) {
  if (&type == this) return S_OK;
  FreeMediaType(*this);
  const HRESULT hr = CopyMediaType(this, &type);
  return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

// Frees any format block, then sets null GUIDs with fixed one-byte samples. The null GUIDs make
// the type partially specified and a wildcard for MatchesPartial.
void D_CMediaType::InitMediaType() {
  FreeMediaType(*this);
  majortype = GUID_NULL;
  subtype = GUID_NULL;
  formattype = GUID_NULL;
  bFixedSizeSamples = TRUE;
  bTemporalCompression = FALSE;
  lSampleSize = 1;
}

// A size of 0 marks the samples as variable-size.
void D_CMediaType::SetSampleSize(ULONG size) {
  bFixedSizeSamples = size != 0 ? TRUE : FALSE;
  lSampleSize = size;
}

// Any old block is always freed first. A length of 0 leaves no block and returns nullptr, as does
// a failed allocation. A new block is zero-filled.
BYTE* D_CMediaType::AllocFormatBuffer(ULONG length) {
  ResetFormatBuffer();
  if (length == 0) return nullptr;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, length);
  pbFormat = block;
  cbFormat = length;
  return block;
}

// Returns true for an empty format (length 0). It returns false for a null format with a nonzero
// length, and for a failed allocation.
bool D_CMediaType::SetFormat(const BYTE* format, ULONG length) {
  if (length != 0 && format == nullptr) return false;
  if (AllocFormatBuffer(length) == nullptr) return length == 0;
  std::memcpy(pbFormat, format, length);
  return true;
}

void D_CMediaType::ResetFormatBuffer() {
  if (pbFormat != nullptr) CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

// A null GUID in this type acts as a wildcard. The format block is compared only when formattype
// is given. For example, {video, null, null} matches any video type whatever its subtype or
// format.
bool D_CMediaType::MatchesPartial(const AM_MEDIA_TYPE* other) const {
  if (other == nullptr) return false;
  if (majortype != GUID_NULL && majortype != other->majortype) return false;
  if (subtype != GUID_NULL && subtype != other->subtype) return false;
  if (formattype != GUID_NULL) {
    if (formattype != other->formattype) return false;
    if (cbFormat != other->cbFormat) return false;
    if (cbFormat != 0 && (pbFormat == nullptr || other->pbFormat == nullptr ||
                          std::memcmp(pbFormat, other->pbFormat, cbFormat) != 0))
      return false;
  }
  return true;
}

// A type is partial when any of its three GUIDs is still the null wildcard. AgreeMediaType then
// enumerates types instead of trying this one directly.
bool D_CMediaType::IsPartiallySpecified() const {
  return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

// ---- D_CUnknown ----

D_CUnknown::D_CUnknown(const char* name, IUnknown* outer) : name_(name), owner_(outer) {
  // inner_ keeps a pointer back to this object. With no outer unknown, the object is its own
  // owner, so calls made through the owner land on inner_.
  inner_.self = this;
  if (owner_ == nullptr) owner_ = &inner_;
}

// Hands out the inner unknown for IUnknown and counts it on the non-delegating count.
HRESULT D_CUnknown::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown) {
    NonDelegatingAddRef();
    *object = static_cast<IUnknown*>(&inner_);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG D_CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++refs_); }

// Deletes the object when the count reaches zero. It returns the count after the decrement, read
// before any deletion.
ULONG D_CUnknown::NonDelegatingRelease() {
  const LONG left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// AddRef goes through the interface being handed out, which for an aggregated object reaches the
// outer unknown's count.
HRESULT D_CUnknown::GetInterface(IUnknown* face, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = face;
  face->AddRef();
  return S_OK;
}

// ---- D_CMediaSample ----

D_CMediaSample::D_CMediaSample(const char*, D_CMemAllocator* allocator, HRESULT* hr, BYTE* buffer, LONG length)
    : allocator_(allocator), buffer_(buffer), size_(length) {
  // A negative length leaves an empty sample and reports VFW_E_BUFFER_OVERFLOW. AddSample then
  // deletes that sample.
  if (length < 0) {
    buffer_ = nullptr;
    size_ = 0;
    if (hr != nullptr) *hr = VFW_E_BUFFER_OVERFLOW;
  }
}

D_CMediaSample::~D_CMediaSample() { DeleteMediaType(mediaType_); }

HRESULT D_CMediaSample::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMediaSample || iid == IID_IMediaSample2) {
    AddRef();
    *object = static_cast<IMediaSample2*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG D_CMediaSample::AddRef() { return static_cast<ULONG>(++refs_); }

// At zero the sample is not deleted. It goes back to its allocator's free list, and the allocator
// owns the object and frees it in Free.
ULONG D_CMediaSample::Release() {
  const LONG left = --refs_;
  if (left == 0) {
    // Back to the pool: the allocator may free it from here on.
    if (allocator_ != nullptr) allocator_->ReleaseBuffer(this);
  }
  return static_cast<ULONG>(left);
}

HRESULT D_CMediaSample::GetPointer(BYTE** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = buffer_;
  return S_OK;
}

LONG D_CMediaSample::GetSize() { return size_; }

// Without a stop time, end is reported as start + 1 together with VFW_S_NO_STOP_TIME.
HRESULT D_CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (start == nullptr || end == nullptr) return E_POINTER;
  if ((flags_ & AM_SAMPLE_TIMEVALID) == 0) return VFW_E_TIME_NOT_SET;
  *start = start_;
  if ((flags_ & AM_SAMPLE_STOPVALID) == 0) {
    *end = start_ + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *end = end_;
  return S_OK;
}

// A null start clears both times. A null end clears only the stop time.
HRESULT D_CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (start == nullptr) {
    flags_ &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    return S_OK;
  }
  start_ = *start;
  flags_ |= AM_SAMPLE_TIMEVALID;
  if (end != nullptr) {
    end_ = *end;
    flags_ |= AM_SAMPLE_STOPVALID;
  } else {
    flags_ &= ~AM_SAMPLE_STOPVALID;
  }
  return S_OK;
}

HRESULT D_CMediaSample::IsSyncPoint() { return (flags_ & AM_SAMPLE_SPLICEPOINT) != 0 ? S_OK : S_FALSE; }

HRESULT D_CMediaSample::SetSyncPoint(BOOL sync) {
  flags_ = sync ? (flags_ | AM_SAMPLE_SPLICEPOINT) : (flags_ & ~AM_SAMPLE_SPLICEPOINT);
  return S_OK;
}

HRESULT D_CMediaSample::IsPreroll() { return (flags_ & AM_SAMPLE_PREROLL) != 0 ? S_OK : S_FALSE; }

HRESULT D_CMediaSample::SetPreroll(BOOL preroll) {
  flags_ = preroll ? (flags_ | AM_SAMPLE_PREROLL) : (flags_ & ~AM_SAMPLE_PREROLL);
  return S_OK;
}

LONG D_CMediaSample::GetActualDataLength() { return actual_; }

// The accepted range is 0 to the buffer size inclusive.
HRESULT D_CMediaSample::SetActualDataLength(LONG length) {
  if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
  actual_ = length;
  return S_OK;
}

// Returns a fresh copy that the caller owns. It does so only while the type-changed flag is set;
// otherwise it returns S_FALSE with null.
HRESULT D_CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  if ((flags_ & AM_SAMPLE_TYPECHANGED) == 0 || mediaType_ == nullptr) {
    *type = nullptr;
    return S_FALSE;
  }
  *type = CreateMediaType(mediaType_);
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The flag and the held copy always change together. A null type clears both, and a failed copy
// leaves the flag cleared.
HRESULT D_CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  DeleteMediaType(mediaType_);
  mediaType_ = nullptr;
  flags_ &= ~AM_SAMPLE_TYPECHANGED;
  if (type == nullptr) return S_OK;
  mediaType_ = CreateMediaType(type);
  if (mediaType_ == nullptr) return E_OUTOFMEMORY;
  flags_ |= AM_SAMPLE_TYPECHANGED;
  return S_OK;
}

HRESULT D_CMediaSample::IsDiscontinuity() { return (flags_ & AM_SAMPLE_DATADISCONTINUITY) != 0 ? S_OK : S_FALSE; }

HRESULT D_CMediaSample::SetDiscontinuity(BOOL discontinuity) {
  flags_ = discontinuity ? (flags_ | AM_SAMPLE_DATADISCONTINUITY) : (flags_ & ~AM_SAMPLE_DATADISCONTINUITY);
  return S_OK;
}

HRESULT D_CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (start == nullptr || end == nullptr) return E_POINTER;
  if (!mediaTimeValid_) return VFW_E_TIME_NOT_SET;
  *start = mediaStart_;
  *end = mediaEnd_;
  return S_OK;
}

// A null start invalidates the media times. Otherwise both ends are required.
HRESULT D_CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (start == nullptr) {
    mediaTimeValid_ = false;
    return S_OK;
  }
  if (end == nullptr) return E_POINTER;
  mediaStart_ = *start;
  mediaEnd_ = *end;
  mediaTimeValid_ = true;
  return S_OK;
}

// Copies at most size bytes, so a caller with a shorter structure gets only its leading fields.
// The end-of-stream flag is masked out. pMediaType points at the sample's own copy rather than a
// new one, so it is valid only while the sample's type is unchanged.
HRESULT D_CMediaSample::GetProperties(DWORD size, BYTE* properties) {
  if (properties == nullptr) return E_POINTER;
  AM_SAMPLE2_PROPERTIES p{};
  p.cbData = sizeof(p);
  p.dwTypeSpecificFlags = typeSpecificFlags_;
  p.dwSampleFlags = flags_ & ~AM_SAMPLE_ENDOFSTREAM;
  p.lActual = actual_;
  p.tStart = start_;
  p.tStop = end_;
  p.dwStreamId = streamId_;
  p.pMediaType = (flags_ & AM_SAMPLE_TYPECHANGED) != 0 ? mediaType_ : nullptr;
  p.pbBuffer = buffer_;
  p.cbBuffer = size_;
  std::memcpy(properties, &p, size < sizeof(p) ? size : sizeof(p));
  return S_OK;
}

HRESULT D_CMediaSample::SetProperties(DWORD size, const BYTE* properties) {
  if (properties == nullptr) return E_POINTER;
  // The caller fills the leading fields it knows of; a block shorter than
  // the buffer fields may not move the buffer.
  constexpr DWORD kUpToStream = offsetof(AM_SAMPLE2_PROPERTIES, pMediaType);
  // The block must at least reach pMediaType and may not exceed the structure.
  if (size < kUpToStream || size > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
  AM_SAMPLE2_PROPERTIES p{};
  std::memcpy(&p, properties, size);
  if (p.lActual < 0 || p.lActual > size_) return VFW_E_BUFFER_OVERFLOW;
  // A block that reaches pbBuffer may name only this sample's own buffer or null.
  if (size >= offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer) + sizeof(BYTE*) && p.pbBuffer != nullptr &&
      p.pbBuffer != buffer_)
    return E_INVALIDARG;
  // A block that reaches the type says whether the type changed; a shorter
  // one leaves the type alone.
  const bool reachesType = size >= offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) + sizeof(AM_MEDIA_TYPE*);
  if (reachesType) {
    const bool changed = (p.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0;
    const HRESULT hr = SetMediaType(changed ? p.pMediaType : nullptr);
    if (FAILED(hr)) return hr;
  }
  typeSpecificFlags_ = p.dwTypeSpecificFlags;
  // The type-changed bit is owned by SetMediaType above, so the incoming flags cannot set or clear
  // it without a matching type.
  flags_ = (p.dwSampleFlags & ~AM_SAMPLE_TYPECHANGED) | (flags_ & AM_SAMPLE_TYPECHANGED);
  actual_ = p.lActual;
  start_ = p.tStart;
  end_ = p.tStop;
  streamId_ = p.dwStreamId;
  return S_OK;
}

// The actual length is reset to the whole new buffer.
HRESULT D_CMediaSample::SetPointer(BYTE* buffer, LONG length) {
  if (length < 0) return VFW_E_BUFFER_OVERFLOW;
  buffer_ = buffer;
  size_ = length;
  actual_ = length;
  return S_OK;
}

// GetBuffer calls this on each hand-out. Clearing the flags makes the old times, stop time and
// type-change read as unset, and the actual length returns to the full buffer size.
void D_CMediaSample::ResetProperties() {
  flags_ = 0;
  typeSpecificFlags_ = 0;
  streamId_ = AM_STREAM_MEDIA;
  actual_ = size_;
  mediaTimeValid_ = false;
  DeleteMediaType(mediaType_);
  mediaType_ = nullptr;
}

// ---- D_CMemAllocator ----

D_CMemAllocator::D_CMemAllocator(const char* name, IUnknown* outer, HRESULT*) : D_CUnknown(name, outer) {}

// Frees the pool under the lock so no other caller sees it half freed.
D_CMemAllocator::~D_CMemAllocator() {
  std::lock_guard<std::mutex> lock(mutex_);
  Free();
}

HRESULT D_CMemAllocator::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), object);
  return D_CUnknown::NonDelegatingQueryInterface(iid, object);
}

// Only allowed while decommitted with every sample back. Example: cbBuffer 100, prefix 8, align 16
// gives stride (100+8+15)/16*16 = 112 and a usable size of 104, which is what the caller gets
// back. changed_ makes the next Alloc rebuild the pool.
HRESULT D_CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  if (Outstanding() != 0) return VFW_E_BUFFERS_OUTSTANDING;
  const LONG align = request->cbAlign;
  // Zero, negative and non-power-of-two alignments are refused.
  if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
  if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
  // Each buffer is rounded up to the alignment, prefix included.
  const long long stride = (static_cast<long long>(request->cbBuffer) + request->cbPrefix + align - 1) / align * align;
  // The stride must fit in a LONG.
  if (stride > 0x7FFFFFFF) return E_OUTOFMEMORY;
  count_ = request->cBuffers;
  size_ = static_cast<LONG>(stride - request->cbPrefix);
  alignment_ = align;
  prefix_ = request->cbPrefix;
  changed_ = true;
  *actual = {count_, size_, alignment_, prefix_};
  return S_OK;
}

HRESULT D_CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
  if (properties == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  *properties = {count_, size_, alignment_, prefix_};
  return S_OK;
}

// A second Commit is a no-op. Otherwise the pool is built by Alloc, which reuses the existing
// samples when the properties have not changed.
HRESULT D_CMemAllocator::Commit() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (committed_) return S_OK;
  // A decommit still waiting for its samples is undone: the pool stays.
  if (decommitPending_) {
    decommitPending_ = false;
    committed_ = true;
    return S_OK;
  }
  const HRESULT hr = Alloc();
  if (FAILED(hr)) return hr;
  committed_ = true;
  return S_OK;
}

// The memory is freed now if every sample is home. Otherwise the free is deferred to the
// ReleaseBuffer that brings the last one back, so a sample still being written keeps its memory.
HRESULT D_CMemAllocator::Decommit() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!committed_) return S_OK;
  committed_ = false;
  if (Outstanding() == 0) {
    Free();
  } else {
    decommitPending_ = true;
  }
  freed_.notify_all();   // waiting GetBuffer calls fail now
  return S_OK;
}

// Blocks until a sample is free or the allocator is decommitted. AM_GBF_NOWAIT turns the wait into
// VFW_E_TIMEOUT. The most recently returned sample is handed out first, with its count set
// straight to 1 and its times set only when start is given.
HRESULT D_CMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                   DWORD flags) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!committed_) return VFW_E_NOT_COMMITTED;
    if (!free_.empty()) break;
    if ((flags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
    freed_.wait(lock);
  }
  D_CMediaSample* chosen = free_.back();
  free_.pop_back();
  chosen->ResetProperties();
  chosen->refs_ = 1;
  if (start != nullptr) chosen->SetTime(start, end);
  lock.unlock();
  // The sample keeps its allocator alive while it is out.
  GetOwner()->AddRef();
  *sample = chosen;
  return S_OK;
}

// The owner's Release runs after the lock is dropped, because it may be the last reference and the
// destructor takes mutex_ again. It balances the AddRef made in GetBuffer.
HRESULT D_CMemAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a sample of this pool that is out may come back.
    auto* own = static_cast<D_CMediaSample*>(sample);
    if (std::find(samples_.begin(), samples_.end(), own) == samples_.end() ||
        std::find(free_.begin(), free_.end(), own) != free_.end())
      return E_INVALIDARG;
    free_.push_back(own);
    // This completes a decommit that Decommit had to defer while samples were out.
    if (decommitPending_ && Outstanding() == 0) {
      decommitPending_ = false;
      Free();
    }
    freed_.notify_one();
  }
  GetOwner()->Release();
  return S_OK;
}

// Nothing is rebuilt when the properties are unchanged and samples exist. The extra alignment
// bytes in total leave room for padding. Example: prefix 8, align 16 and a block at an address
// ending 0x04 give base ending 0x0C and pad 4, so first is aligned. Since the stride is a multiple
// of the alignment, every later buffer is aligned too.
HRESULT D_CMemAllocator::Alloc() {
  if (count_ <= 0 || size_ <= 0) return VFW_E_SIZENOTSET;
  if (!changed_ && !samples_.empty()) return S_OK;
  Free();
  const long long stride = static_cast<long long>(size_) + prefix_;
  const long long total = stride * count_ + alignment_;
  // The whole block, padding included, must fit in a LONG.
  if (total > 0x7FFFFFFFLL) return E_OUTOFMEMORY;
  memory_ = static_cast<BYTE*>(std::calloc(static_cast<size_t>(total), 1));
  if (memory_ == nullptr) return E_OUTOFMEMORY;
  // The first buffer (after its prefix) starts on the alignment.
  const auto base = reinterpret_cast<uintptr_t>(memory_) + static_cast<uintptr_t>(prefix_);
  const uintptr_t pad = (static_cast<uintptr_t>(alignment_) - base % static_cast<uintptr_t>(alignment_)) %
                        static_cast<uintptr_t>(alignment_);
  BYTE* first = memory_ + pad + prefix_;
  for (LONG i = 0; i < count_; ++i) {
    const HRESULT hr = AddSample(first + static_cast<long long>(i) * stride, size_);
    if (FAILED(hr)) {
      Free();
      return hr;
    }
  }
  changed_ = false;
  return S_OK;
}

// Deletes every sample object and the shared block and empties both lists. changed_ forces the
// next Alloc to build anew.
void D_CMemAllocator::Free() {
  for (D_CMediaSample* sample : samples_) delete sample;
  samples_.clear();
  free_.clear();
  std::free(memory_);
  memory_ = nullptr;
  changed_ = true;
}

// Each new sample goes into samples_, which holds every sample the pool owns, and into free_,
// which holds those ready to hand out.
HRESULT D_CMemAllocator::AddSample(BYTE* buffer, LONG length) {
  HRESULT hr = S_OK;
  auto* sample = new (std::nothrow) D_CMediaSample("D_CMediaSample", this, &hr, buffer, length);
  if (sample == nullptr) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete sample;
    return hr;
  }
  samples_.push_back(sample);
  free_.push_back(sample);
  return S_OK;
}

// Transform filters: one input, one output. The plain transform fills a
// fresh output buffer from each input sample; the in-place transform works
// on the input sample itself and, when it can hand the same allocator
// through (the usual case), delivers that very buffer downstream. When the
// two connections ended up with different allocators it copies first.
// Receive holds the receive lock for the whole sample; Stop decommits the
// allocators before taking it, so a Receive waiting for a buffer ends first.
#include <cstring>
#include <new>

#include "DShowBase.h"

// ---- D_CTransformInputPin ----

D_CTransformInputPin::D_CTransformInputPin(const char* name, D_CTransformFilter* filter, HRESULT* hr,
                                           LPCWSTR pinName)
    : D_CBaseInputPin(name, filter, filter->StateLock(), hr, pinName), transform_(filter) {}

// The filter's own connection check runs first, so a refusal there stops the connection before the
// base pin checks anything.
HRESULT D_CTransformInputPin::CheckConnect(IPin* pin) {
  const HRESULT hr = transform_->CheckConnect(PINDIR_INPUT, pin);
  if (FAILED(hr)) return hr;
  return D_CBaseInputPin::CheckConnect(pin);
}

// The filter's hook result is ignored; the base pin always gets to release its side of the
// connection.
HRESULT D_CTransformInputPin::BreakConnect() {
  transform_->BreakConnect(PINDIR_INPUT);
  return D_CBaseInputPin::BreakConnect();
}

// A failure from the filter's hook ends the call before the base pin completes its side.
HRESULT D_CTransformInputPin::CompleteConnect(IPin* receiver) {
  const HRESULT hr = transform_->CompleteConnect(PINDIR_INPUT, receiver);
  if (FAILED(hr)) return hr;
  return D_CBaseInputPin::CompleteConnect(receiver);
}

// The input type must pass CheckInputType on its own (exactly S_OK). When the output is already
// connected, as after the input reconnects, the type must also transform into the output's current
// type.
HRESULT D_CTransformInputPin::CheckMediaType(const D_CMediaType* type) {
  HRESULT hr = transform_->CheckInputType(type);
  if (hr != S_OK) return hr;
  D_CTransformOutputPin* output = transform_->output_;
  if (output != nullptr && output->IsConnected()) hr = transform_->CheckTransform(type, &output->CurrentMediaType());
  return hr;
}

// The base pin stores the type first; the filter hears of it only when that succeeded.
HRESULT D_CTransformInputPin::SetMediaType(const D_CMediaType* type) {
  const HRESULT hr = D_CBaseInputPin::SetMediaType(type);
  if (FAILED(hr)) return hr;
  return transform_->SetMediaType(PINDIR_INPUT, type);
}

// The receive lock covers the base checks and the whole transform and delivery. Stop takes the
// same lock after decommitting, so it cannot tear streaming down under a sample in progress. Any
// base result other than S_OK, including S_FALSE, is returned without transforming.
HRESULT D_CTransformInputPin::Receive(IMediaSample* sample) {
  D_CAutoLock lock(&transform_->csReceive_);
  const HRESULT hr = D_CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return transform_->Receive(sample);
}

// Taken under the receive lock, end-of-stream cannot overtake a sample that is still being
// transformed.
HRESULT D_CTransformInputPin::EndOfStream() {
  D_CAutoLock lock(&transform_->csReceive_);
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return transform_->EndOfStream();
}

// Flushing takes the pin lock, not the receive lock, so it can start while a Receive is blocked.
// The pin enters its flushing state before the flush is passed downstream.
HRESULT D_CTransformInputPin::BeginFlush() {
  D_CAutoLock lock(lock_);
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  const HRESULT hr = D_CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return transform_->BeginFlush();
}

// The order is the reverse of BeginFlush: downstream ends its flush first, and only then does this
// pin leave its flushing state and accept samples again.
HRESULT D_CTransformInputPin::EndFlush() {
  D_CAutoLock lock(lock_);
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  const HRESULT hr = transform_->EndFlush();
  if (FAILED(hr)) return hr;
  return D_CBaseInputPin::EndFlush();
}

// The base pin's result is ignored; the filter's forwarding decides what is returned.
HRESULT D_CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  D_CBaseInputPin::NewSegment(start, stop, rate);
  return transform_->NewSegment(start, stop, rate);
}

// With no connected output a sample could go nowhere, so streaming is refused before the base
// pin's own state checks.
HRESULT D_CTransformInputPin::CheckStreaming() {
  D_CTransformOutputPin* output = transform_->output_;
  if (output == nullptr || !output->IsConnected()) return VFW_E_NOT_CONNECTED;
  return D_CBaseInputPin::CheckStreaming();
}

// ---- D_CTransformOutputPin ----

D_CTransformOutputPin::D_CTransformOutputPin(const char* name, D_CTransformFilter* filter, HRESULT* hr,
                                             LPCWSTR pinName)
    : D_CBaseOutputPin(name, filter, filter->StateLock(), hr, pinName), transform_(filter) {}

// The output's types are derived from the input's current type, so the output cannot connect
// before the input has.
HRESULT D_CTransformOutputPin::CheckConnect(IPin* pin) {
  D_CTransformInputPin* input = transform_->input_;
  if (input == nullptr || !input->IsConnected()) return E_UNEXPECTED;
  const HRESULT hr = transform_->CheckConnect(PINDIR_OUTPUT, pin);
  if (FAILED(hr)) return hr;
  return D_CBaseOutputPin::CheckConnect(pin);
}

HRESULT D_CTransformOutputPin::BreakConnect() {
  transform_->BreakConnect(PINDIR_OUTPUT);
  return D_CBaseOutputPin::BreakConnect();
}

HRESULT D_CTransformOutputPin::CompleteConnect(IPin* receiver) {
  const HRESULT hr = transform_->CompleteConnect(PINDIR_OUTPUT, receiver);
  if (FAILED(hr)) return hr;
  return D_CBaseOutputPin::CompleteConnect(receiver);
}

// Buffer sizing is entirely the filter's choice.
HRESULT D_CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return transform_->DecideBufferSize(allocator, request);
}

// A proposed output type is judged against the input's current type, so no output type is accepted
// while the input is unconnected.
HRESULT D_CTransformOutputPin::CheckMediaType(const D_CMediaType* type) {
  D_CTransformInputPin* input = transform_->input_;
  if (input == nullptr || !input->IsConnected()) return E_INVALIDARG;
  return transform_->CheckTransform(&input->CurrentMediaType(), type);
}

HRESULT D_CTransformOutputPin::SetMediaType(const D_CMediaType* type) {
  const HRESULT hr = D_CBaseOutputPin::SetMediaType(type);
  if (FAILED(hr)) return hr;
  return transform_->SetMediaType(PINDIR_OUTPUT, type);
}

// The types offered at each position come from the filter, and only once the input is connected.
HRESULT D_CTransformOutputPin::GetMediaType(int position, D_CMediaType* type) {
  D_CTransformInputPin* input = transform_->input_;
  if (input == nullptr || !input->IsConnected()) return E_UNEXPECTED;
  return transform_->GetMediaType(position, type);
}

// ---- D_CTransformFilter ----

D_CTransformFilter::D_CTransformFilter(const char* name, IUnknown* outer, REFCLSID classId)
    : D_CBaseFilter(name, outer, &csFilter_, classId) {}

// The pins are created lazily in GetPin; either pointer may still be null here.
D_CTransformFilter::~D_CTransformFilter() {
  delete input_;
  delete output_;
}

// Both pins are made on the first call. The output is made only after the input exists, so index 1
// never returns a pin without an input. A failed allocation leaves the pointer null, returns null
// for that index, and is retried on the next call.
D_CBasePin* D_CTransformFilter::GetPin(int index) {
  HRESULT hr = S_OK;
  if (input_ == nullptr) input_ = new (std::nothrow) D_CTransformInputPin("Transform input pin", this, &hr, u"Input");
  if (output_ == nullptr && input_ != nullptr)
    output_ = new (std::nothrow) D_CTransformOutputPin("Transform output pin", this, &hr, u"Output");
  if (index == 0) return input_;
  if (index == 1) return output_;
  return nullptr;
}

// Stopping when already stopped does nothing, so StopStreaming runs at most once per streaming
// period.
HRESULT D_CTransformFilter::Stop() {
  D_CAutoLock lock(&csFilter_);
  if (state_ == State_Stopped) return S_OK;
  // The pins first: decommitting ends a Receive that waits for a buffer.
  const HRESULT hr = D_CBaseFilter::Stop();
  // Taken after the base Stop, this lock waits for any Receive still inside Transform before
  // StopStreaming releases what it used.
  D_CAutoLock receive(&csReceive_);
  if (streaming_) {
    streaming_ = false;
    StopStreaming();
  }
  // Cleared so that the next Pause from stopped can again tell downstream that nothing will
  // arrive.
  eosDelivered_ = false;
  return hr;
}

// Only the move out of Stopped starts streaming. StartStreaming runs before the base pause, and
// only when both pins are connected. If StartStreaming fails, the filter stays stopped.
HRESULT D_CTransformFilter::Pause() {
  D_CAutoLock lock(&csFilter_);
  if (state_ == State_Stopped) {
    const bool inputConnected = input_ != nullptr && input_->IsConnected();
    const bool outputConnected = output_ != nullptr && output_->IsConnected();
    if (inputConnected && outputConnected) {
      const HRESULT hr = StartStreaming();
      if (FAILED(hr)) return hr;
      streaming_ = true;
    }
    // If the base pause fails, the StartStreaming above is undone, so streaming_ never stays set
    // for a filter that did not pause.
    const HRESULT hr = D_CBaseFilter::Pause();
    if (FAILED(hr)) {
      if (streaming_) {
        streaming_ = false;
        StopStreaming();
      }
      return hr;
    }
    // Nothing will ever arrive: downstream learns it at once.
    if (!inputConnected && outputConnected && !eosDelivered_) {
      output_->DeliverEndOfStream();
      eosDelivered_ = true;
    }
    return S_OK;
  }
  // Pausing from Running touches neither streaming nor end-of-stream.
  return D_CBaseFilter::Pause();
}

// The plain transform filter's default: every media sample makes Receive fail with E_UNEXPECTED.
HRESULT D_CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }

// The default hooks below all accept and do nothing.
HRESULT D_CTransformFilter::StartStreaming() { return S_OK; }

HRESULT D_CTransformFilter::StopStreaming() { return S_OK; }

HRESULT D_CTransformFilter::CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }

HRESULT D_CTransformFilter::BreakConnect(PIN_DIRECTION) { return S_OK; }

HRESULT D_CTransformFilter::CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }

HRESULT D_CTransformFilter::SetMediaType(PIN_DIRECTION, const D_CMediaType*) { return S_OK; }

// This builds the output sample from the input pin's properties for the sample in hand. Times are
// passed to GetDeliveryBuffer and set only when the input carries AM_SAMPLE_TIMEVALID. With
// TIMEVALID but no STOPVALID, SetTime gets the start and a null stop. On failure *out stays null;
// on success the caller owns the reference.
HRESULT D_CTransformFilter::InitializeOutputSample(IMediaSample* sample, IMediaSample** out) {
  *out = nullptr;
  const AM_SAMPLE2_PROPERTIES* props = input_->SampleProps();
  const bool timed = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
  REFERENCE_TIME start = props->tStart;
  REFERENCE_TIME stop = props->tStop;
  // A transform that skipped the previous sample asks the allocator for a buffer that follows a
  // skipped frame.
  DWORD flags = sampleSkipped_ ? AM_GBF_PREVFRAMESKIPPED : 0;
  if ((props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) == 0) flags |= AM_GBF_NOTASYNCPOINT;
  IMediaSample* made = nullptr;
  const HRESULT hr = output_->GetDeliveryBuffer(&made, timed ? &start : nullptr, timed ? &stop : nullptr, flags);
  if (FAILED(hr)) return hr;
  if (timed) {
    const bool stopValid = (props->dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
    made->SetTime(&start, stopValid ? &stop : nullptr);
  }
  made->SetSyncPoint((props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0);
  made->SetPreroll((props->dwSampleFlags & AM_SAMPLE_PREROLL) != 0);
  // After a skip, the next output is marked as a discontinuity even if the input sample was not.
  made->SetDiscontinuity(sampleSkipped_ || (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0);
  LONGLONG mediaStart = 0;
  LONGLONG mediaStop = 0;
  // Media times are copied only when the input reports them with S_OK.
  if (sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK) made->SetMediaTime(&mediaStart, &mediaStop);
  *out = made;
  return S_OK;
}

// Samples on a stream other than AM_STREAM_MEDIA skip the transform and go downstream unchanged.
// Transform's S_OK delivers the sample. S_FALSE drops it and flags the next output. Any other
// result is returned as the error.
HRESULT D_CTransformFilter::Receive(IMediaSample* sample) {
  if (input_->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return output_->Deliver(sample);
  IMediaSample* out = nullptr;
  HRESULT hr = InitializeOutputSample(sample, &out);
  if (FAILED(hr)) return hr;
  hr = Transform(sample, out);
  if (hr == S_OK) {
    hr = output_->Deliver(out);
    // The flag is cleared after the attempt, even if Deliver itself failed.
    sampleSkipped_ = false;
  } else if (hr == S_FALSE) {
    // Skipped on purpose: the next output is a discontinuity.
    sampleSkipped_ = true;
    hr = S_OK;
  }
  // The reference from InitializeOutputSample is dropped on every path once that call has
  // succeeded.
  out->Release();
  return hr;
}

// With no connected output, the downstream calls below succeed without doing anything.
HRESULT D_CTransformFilter::EndOfStream() {
  if (output_ == nullptr || !output_->IsConnected()) return S_OK;
  return output_->DeliverEndOfStream();
}

HRESULT D_CTransformFilter::BeginFlush() {
  if (output_ == nullptr || !output_->IsConnected()) return S_OK;
  return output_->DeliverBeginFlush();
}

HRESULT D_CTransformFilter::EndFlush() {
  if (output_ == nullptr || !output_->IsConnected()) return S_OK;
  return output_->DeliverEndFlush();
}

HRESULT D_CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (output_ == nullptr || !output_->IsConnected()) return S_OK;
  return output_->DeliverNewSegment(start, stop, rate);
}

// ---- D_CTransInPlaceInputPin ----

D_CTransInPlaceInputPin::D_CTransInPlaceInputPin(const char* name, D_CTransInPlaceFilter* filter, HRESULT* hr,
                                                 LPCWSTR pinName)
    : D_CTransformInputPin(name, filter, hr, pinName), inPlace_(filter) {}

// An in-place output carries the input type unchanged, so once the output is connected, upstream
// is offered exactly what the downstream pin enumerates.
HRESULT D_CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  D_CTransInPlaceOutputPin* output = inPlace_->InPlaceOutput();
  if (output != nullptr && output->IsConnected()) return output->GetConnected()->EnumMediaTypes(types);
  return D_CTransformInputPin::EnumMediaTypes(types);
}

// Anything other than S_OK from the downstream QueryAccept is turned into VFW_E_TYPE_NOT_ACCEPTED.
HRESULT D_CTransInPlaceInputPin::CheckMediaType(const D_CMediaType* type) {
  const HRESULT hr = inPlace_->CheckInputType(type);
  if (hr != S_OK) return hr;
  D_CTransInPlaceOutputPin* output = inPlace_->InPlaceOutput();
  if (output != nullptr && output->IsConnected())
    return output->GetConnected()->QueryAccept(type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// With a connected output, upstream is handed the downstream allocator, and the output records it.
// Both connections then share one allocator, and Receive works on the very buffer it delivers.
HRESULT D_CTransInPlaceInputPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  *allocator = nullptr;
  D_CAutoLock lock(lock_);
  D_CTransInPlaceOutputPin* output = inPlace_->InPlaceOutput();
  if (output != nullptr && output->IsConnected()) {
    const HRESULT hr = output->ConnectedIMemInputPin()->GetAllocator(allocator);
    if (SUCCEEDED(hr) && *allocator != nullptr) output->SetAllocator(*allocator);
    return hr;
  }
  return D_CTransformInputPin::GetAllocator(allocator);
}

// The base pin records the upstream allocator first. Passing it downstream is only an attempt: a
// refusal still returns S_OK, and Receive then copies because the two allocators differ.
HRESULT D_CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (allocator == nullptr) return E_POINTER;
  D_CAutoLock lock(lock_);
  const HRESULT hr = D_CTransformInputPin::NotifyAllocator(allocator, readOnly);
  if (FAILED(hr)) return hr;
  D_CTransInPlaceOutputPin* output = inPlace_->InPlaceOutput();
  // A read-only buffer that we would write into stays upstream: the
  // output keeps its own allocator and Receive copies.
  if (output != nullptr && output->IsConnected() && !(readOnly && inPlace_->ModifiesData()) &&
      output->PeekAllocator() != allocator) {
    if (SUCCEEDED(output->ConnectedIMemInputPin()->NotifyAllocator(allocator, readOnly))) output->SetAllocator(allocator);
  }
  return S_OK;
}

// Requirements come from downstream when the output is connected; otherwise this pin states none.
HRESULT D_CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
  if (properties == nullptr) return E_POINTER;
  D_CTransInPlaceOutputPin* output = inPlace_->InPlaceOutput();
  if (output != nullptr && output->IsConnected())
    return output->ConnectedIMemInputPin()->GetAllocatorRequirements(properties);
  return E_NOTIMPL;
}

// ---- D_CTransInPlaceOutputPin ----

D_CTransInPlaceOutputPin::D_CTransInPlaceOutputPin(const char* name, D_CTransInPlaceFilter* filter, HRESULT* hr,
                                                   LPCWSTR pinName)
    : D_CTransformOutputPin(name, filter, hr, pinName), inPlace_(filter) {}

// The output has nothing to enumerate until the input is connected.
HRESULT D_CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  *types = nullptr;
  D_CTransInPlaceInputPin* input = inPlace_->InPlaceInput();
  if (input == nullptr || !input->IsConnected()) return VFW_E_NOT_CONNECTED;
  return D_CBasePin::EnumMediaTypes(types);
}

// Exactly one type exists, at position 0: the input's current type. Position 1 or higher answers
// VFW_S_NO_MORE_ITEMS.
HRESULT D_CTransInPlaceOutputPin::GetMediaType(int position, D_CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  D_CTransInPlaceInputPin* input = inPlace_->InPlaceInput();
  if (input == nullptr || !input->IsConnected()) return E_UNEXPECTED;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return type->Set(input->CurrentMediaType());
}

// The output accepts only a type the filter would accept as input and, once the input is
// connected, exactly the input's current type.
HRESULT D_CTransInPlaceOutputPin::CheckMediaType(const D_CMediaType* type) {
  const HRESULT hr = inPlace_->CheckInputType(type);
  if (hr != S_OK) return hr;
  D_CTransInPlaceInputPin* input = inPlace_->InPlaceInput();
  if (input != nullptr && input->IsConnected() && input->CurrentMediaType() != *type) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Downstream is first offered the upstream allocator, unless its buffers are read-only and the
// filter writes into them. If downstream accepts, the output shares that allocator and the caller
// gets an added reference. Otherwise the base negotiation runs, which sizes buffers through
// DecideBufferSize.
HRESULT D_CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  if (pin == nullptr || allocator == nullptr) return E_POINTER;
  *allocator = nullptr;
  D_CTransInPlaceInputPin* input = inPlace_->InPlaceInput();
  IMemAllocator* upstream = input != nullptr ? input->PeekAllocator() : nullptr;
  if (upstream != nullptr && !(input->ReadOnly() && inPlace_->ModifiesData())) {
    if (SUCCEEDED(pin->NotifyAllocator(upstream, input->ReadOnly() ? TRUE : FALSE))) {
      upstream->AddRef();
      *allocator = upstream;
      return S_OK;
    }
  }
  return D_CTransformOutputPin::DecideAllocator(pin, allocator);
}

// ---- D_CTransInPlaceFilter ----

D_CTransInPlaceFilter::D_CTransInPlaceFilter(const char* name, IUnknown* outer, REFCLSID classId, HRESULT*,
                                             bool modifiesData)
    : D_CTransformFilter(name, outer, classId), modifiesData_(modifiesData) {}

D_CBasePin* D_CTransInPlaceFilter::GetPin(int index) {
  HRESULT hr = S_OK;
  if (input_ == nullptr)
    input_ = new (std::nothrow) D_CTransInPlaceInputPin("TransInPlace input pin", this, &hr, u"Input");
  if (output_ == nullptr && input_ != nullptr)
    output_ = new (std::nothrow) D_CTransInPlaceOutputPin("TransInPlace output pin", this, &hr, u"Output");
  if (index == 0) return input_;
  if (index == 1) return output_;
  return nullptr;
}

// Each field becomes the larger of the request and the upstream allocator's property, so a sample
// copied in Receive fits. For example, a request for 2 buffers of 4096 against upstream's 4 of
// 8192 asks for 4 of 8192.
HRESULT D_CTransInPlaceFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (allocator == nullptr || request == nullptr) return E_POINTER;
  ALLOCATOR_PROPERTIES want = *request;
  IMemAllocator* upstream = input_ != nullptr ? input_->PeekAllocator() : nullptr;
  ALLOCATOR_PROPERTIES theirs{};
  if (upstream != nullptr && SUCCEEDED(upstream->GetProperties(&theirs))) {
    if (theirs.cBuffers > want.cBuffers) want.cBuffers = theirs.cBuffers;
    if (theirs.cbBuffer > want.cbBuffer) want.cbBuffer = theirs.cbBuffer;
    if (theirs.cbAlign > want.cbAlign) want.cbAlign = theirs.cbAlign;
    if (theirs.cbPrefix > want.cbPrefix) want.cbPrefix = theirs.cbPrefix;
  }
  if (want.cBuffers < 1) want.cBuffers = 1;
  if (want.cbBuffer < 1) {
    // A zero size falls back to the type's fixed sample size; a size of 0, or one too large for a
    // LONG, becomes 1.
    const ULONG sampleSize = input_ != nullptr ? input_->CurrentMediaType().lSampleSize : 0;
    want.cbBuffer = sampleSize > 0 && sampleSize <= 0x7FFFFFFF ? static_cast<LONG>(sampleSize) : 1;
  }
  if (want.cbAlign < 1) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(&want, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may round up but may not give fewer or smaller buffers than asked; alignment and
  // prefix are not checked.
  if (actual.cBuffers < want.cBuffers || actual.cbBuffer < want.cbBuffer) return E_FAIL;
  return S_OK;
}

HRESULT D_CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION direction, IPin*) {
  // The output only takes the input's type; an input connected (again)
  // under a type the output does not carry makes the output reconnect.
  if (direction != PINDIR_INPUT || output_ == nullptr || !output_->IsConnected() || TypesMatch()) return S_OK;
  // A reconnect needs the graph; without one, the mismatch is reported instead.
  if (graph_ == nullptr) return VFW_E_NOT_IN_GRAPH;
  return graph_->Reconnect(output_);
}

// When the two connections use different allocators, the input is first copied into a buffer from
// the output's allocator. The transform then works on the copy, and upstream's sample is left as
// it was. A failed copy fails the sample.
HRESULT D_CTransInPlaceFilter::Receive(IMediaSample* sample) {
  if (input_->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return output_->Deliver(sample);
  IMediaSample* copy = nullptr;
  IMediaSample* work = sample;
  if (UsingDifferentAllocators()) {
    copy = Copy(sample);
    if (copy == nullptr) return E_UNEXPECTED;
    work = copy;
  }
  HRESULT hr = Transform(work);
  if (hr == S_OK) {
    hr = output_->Deliver(work);
    sampleSkipped_ = false;
  } else if (hr == S_FALSE) {
    sampleSkipped_ = true;
    hr = S_OK;
  }
  // Only the copy is released; the input sample's reference belongs to the caller.
  if (copy != nullptr) copy->Release();
  return hr;
}

// Copy returns a new output buffer that the caller owns, or null on any failure. GetTime's success
// codes other than S_OK still give a start time, and the stop time is set only for S_OK.
IMediaSample* D_CTransInPlaceFilter::Copy(IMediaSample* source) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const HRESULT timeResult = source->GetTime(&start, &stop);
  const bool timed = SUCCEEDED(timeResult);
  IMediaSample* dest = nullptr;
  const DWORD flags = source->IsSyncPoint() == S_OK ? 0 : AM_GBF_NOTASYNCPOINT;
  if (FAILED(output_->GetDeliveryBuffer(&dest, timed ? &start : nullptr, timed ? &stop : nullptr, flags)) ||
      dest == nullptr)
    return nullptr;
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  const LONG length = source->GetActualDataLength();
  // The copy is refused for a negative length, for a length larger than the destination buffer, or
  // for data without a pointer on either side.
  if (FAILED(source->GetPointer(&from)) || FAILED(dest->GetPointer(&to)) || length < 0 || length > dest->GetSize() ||
      (length > 0 && (from == nullptr || to == nullptr))) {
    dest->Release();
    return nullptr;
  }
  if (length > 0) std::memcpy(to, from, static_cast<size_t>(length));
  dest->SetActualDataLength(length);
  if (timed) {
    dest->SetTime(&start, timeResult == S_OK ? &stop : nullptr);
  } else {
    dest->SetTime(nullptr, nullptr);
  }
  dest->SetSyncPoint(source->IsSyncPoint() == S_OK);
  dest->SetPreroll(source->IsPreroll() == S_OK);
  dest->SetDiscontinuity(source->IsDiscontinuity() == S_OK);
  // The sample's own media type, if any, is carried over and the fetched copy freed.
  AM_MEDIA_TYPE* type = nullptr;
  if (source->GetMediaType(&type) == S_OK && type != nullptr) {
    dest->SetMediaType(type);
    DeleteMediaType(type);
  }
  LONGLONG mediaStart = 0;
  LONGLONG mediaStop = 0;
  if (source->GetMediaTime(&mediaStart, &mediaStop) == S_OK) dest->SetMediaTime(&mediaStart, &mediaStop);
  return dest;
}

// The check is by pointer identity. It reports no difference while either pin is missing, so
// Receive does not copy then.
bool D_CTransInPlaceFilter::UsingDifferentAllocators() const {
  if (input_ == nullptr || output_ == nullptr) return false;
  return input_->PeekAllocator() != output_->PeekAllocator();
}

// Both pins must exist; CompleteConnect checks the output before calling this, and the call comes
// through the input.
bool D_CTransInPlaceFilter::TypesMatch() const {
  return input_->CurrentMediaType() == output_->CurrentMediaType();
}

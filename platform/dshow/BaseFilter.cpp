// The filter and pin base classes: state changes, pin enumeration and the
// connection handshake. A connection is made by the output pin's Connect
// (usually), which picks a type, hands it to the input pin's
// ReceiveConnection and, once both ends accept, lets the output pin agree an
// allocator. Any failure on the way leaves both ends unconnected.
#include <cstring>
#include <new>

#include "DShowBase.h"
#include "PlatformCom.h"

namespace {

// Copies `name` into a fixed buffer of `capacity` wide characters, cut and
// terminated.
void CopyName(const std::u16string& name, WCHAR* target, size_t capacity) {
  // capacity must be at least 1. Example: capacity 128 and a 200-character name copy 127
  // characters plus the terminator.
  const size_t count = name.size() < capacity - 1 ? name.size() : capacity - 1;
  std::memcpy(target, name.data(), count * sizeof(WCHAR));
  target[count] = 0;
}

// A null name becomes an empty string.
std::u16string NameOf(LPCWSTR name) { return name != nullptr ? std::u16string(name) : std::u16string(); }

// The results that mean only "this type was not taken": the negotiation
// goes on to the next type and reports no acceptable type in the end.
bool IsTypeRefusal(HRESULT hr) {
  // These results let negotiation try the next type. Any other failure is remembered and reported
  // if no type connects.
  return hr == S_FALSE || hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace

// ---- D_CBaseFilter ----

D_CBaseFilter::D_CBaseFilter(const char* name, IUnknown* outer, D_CCritSec* lock, REFCLSID classId, HRESULT*)
    : D_CUnknown(name, outer), lock_(lock), classId_(classId) {}

// Drops the reference taken in SetSyncSource.
D_CBaseFilter::~D_CBaseFilter() {
  if (clock_ != nullptr) clock_->Release();
}

// One IBaseFilter pointer answers all three interfaces, since IBaseFilter derives from
// IMediaFilter, which derives from IPersist.
HRESULT D_CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
    return GetInterface(static_cast<IBaseFilter*>(this), object);
  return D_CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT D_CBaseFilter::GetClassID(CLSID* classId) {
  if (classId == nullptr) return E_POINTER;
  *classId = classId_;
  return S_OK;
}

// Deactivates every connected pin even after one fails and reports the first failure. The state
// always ends Stopped.
HRESULT D_CBaseFilter::Stop() {
  D_CAutoLock lock(lock_);
  HRESULT result = S_OK;
  if (state_ != State_Stopped) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      D_CBasePin* pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Inactive();
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
  }
  state_ = State_Stopped;
  return result;
}

// Pins are activated only when leaving Stopped. Going from Running to Paused just changes the
// state. A pin's failure is returned at once and the state stays as it was.
HRESULT D_CBaseFilter::Pause() {
  D_CAutoLock lock(lock_);
  if (state_ == State_Stopped) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      D_CBasePin* pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Active();
      if (FAILED(hr)) return hr;
    }
  }
  state_ = State_Paused;
  return S_OK;
}

// start_ is kept for StreamTime. From Stopped the filter passes through Pause first so pins are
// active before they run. Pins get Run only when the filter is not already running.
HRESULT D_CBaseFilter::Run(REFERENCE_TIME start) {
  D_CAutoLock lock(lock_);
  start_ = start;
  if (state_ == State_Stopped) {
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (state_ != State_Running) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      D_CBasePin* pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Run(start);
      if (FAILED(hr)) return hr;
    }
  }
  state_ = State_Running;
  return S_OK;
}

// The timeout is ignored because every state change here completes before its call returns.
HRESULT D_CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_;
  return S_OK;
}

// The new clock is counted before the old is released, so passing the current clock again cannot
// free it.
HRESULT D_CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  D_CAutoLock lock(lock_);
  if (clock != nullptr) clock->AddRef();
  if (clock_ != nullptr) clock_->Release();
  clock_ = clock;
  return S_OK;
}

// The caller receives a counted reference, or null when no clock is set.
HRESULT D_CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  D_CAutoLock lock(lock_);
  *clock = clock_;
  if (clock_ != nullptr) clock_->AddRef();
  return S_OK;
}

// The enumerator holds a reference on this filter for as long as it lives.
HRESULT D_CBaseFilter::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  *pins = new (std::nothrow) D_CEnumPins(this);
  return *pins != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Matches the pin name exactly and returns a counted reference to the first pin that matches.
HRESULT D_CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  *pin = nullptr;
  D_CAutoLock lock(lock_);
  const int count = GetPinCount();
  for (int i = 0; i < count; ++i) {
    D_CBasePin* candidate = GetPin(i);
    if (candidate == nullptr || candidate->Name() != id) continue;
    candidate->AddRef();
    *pin = candidate;
    return S_OK;
  }
  return VFW_E_NOT_FOUND;
}

// The name is cut to fit MAX_FILTER_NAME. The graph reference is counted for the caller.
HRESULT D_CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  D_CAutoLock lock(lock_);
  CopyName(name_, info->achName, MAX_FILTER_NAME);
  info->pGraph = graph_;
  if (graph_ != nullptr) graph_->AddRef();
  return S_OK;
}

// Leaving a graph (null) clears the graph, the event sink and the name.
HRESULT D_CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  D_CAutoLock lock(lock_);
  graph_ = graph;
  sink_ = nullptr;
  if (graph != nullptr) {
    // Not counted: the graph holds this filter, so a reference would be a cycle.
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink != nullptr) {
      sink_ = sink;
      sink->Release();
    }
  }
  name_ = graph != nullptr ? NameOf(name) : std::u16string();
  return S_OK;
}

HRESULT D_CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

// Without an event sink from the graph, events cannot be delivered and E_NOTIMPL is returned.
HRESULT D_CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = sink_;
  if (sink == nullptr) return E_NOTIMPL;
  return sink->Notify(code, param1, param2);
}

HRESULT D_CBaseFilter::Register() { return S_FALSE; }

HRESULT D_CBaseFilter::Unregister() { return S_FALSE; }

// Stream time is the clock's time minus the start passed to Run.
HRESULT D_CBaseFilter::StreamTime(REFERENCE_TIME& time) {
  D_CAutoLock lock(lock_);
  if (clock_ == nullptr) return VFW_E_NO_CLOCK;
  const HRESULT hr = clock_->GetTime(&time);
  if (FAILED(hr)) return hr;
  time -= start_;
  return S_OK;
}

bool D_CBaseFilter::IsActive() { return state_ != State_Stopped; }

bool D_CBaseFilter::IsStopped() { return state_ == State_Stopped; }

// ---- D_CBasePin ----

D_CBasePin::D_CBasePin(const char* name, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT*, LPCWSTR pinName,
                       PIN_DIRECTION direction)
    : D_CUnknown(name, nullptr), filter_(filter), lock_(lock), pinName_(NameOf(pinName)), direction_(direction) {}

// Drops the reference on the peer that a connection took.
D_CBasePin::~D_CBasePin() {
  if (connected_ != nullptr) connected_->Release();
}

HRESULT D_CBasePin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), object);
  return D_CUnknown::NonDelegatingQueryInterface(iid, object);
}

// A pin's references are counted on its filter, so a pin lives as long as the filter does.
ULONG D_CBasePin::NonDelegatingAddRef() { return filter_->AddRef(); }

ULONG D_CBasePin::NonDelegatingRelease() { return filter_->Release(); }

// A null type leaves partial as the default empty type. All its GUIDs are null, so it is partially
// specified and matches every offered type.
HRESULT D_CBasePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
  if (receiver == nullptr) return E_POINTER;
  D_CAutoLock lock(lock_);
  if (connected_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  D_CMediaType partial;
  if (type != nullptr && FAILED(partial.Set(*type))) return E_OUTOFMEMORY;
  return AgreeMediaType(receiver, &partial);
}

// A fully specified type is tried alone. Otherwise the receiver's types come first, then this
// pin's own. The error reported is the last one other than VFW_E_NO_ACCEPTABLE_TYPES.
HRESULT D_CBasePin::AgreeMediaType(IPin* receiver, const D_CMediaType* type) {
  if (type != nullptr && !type->IsPartiallySpecified()) return AttemptConnection(receiver, type);
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  // The receiver's types first, then this pin's own.
  for (IPin* proposer : {receiver, static_cast<IPin*>(this)}) {
    IEnumMediaTypes* types = nullptr;
    // A proposer whose enumeration cannot be had is skipped.
    if (FAILED(proposer->EnumMediaTypes(&types)) || types == nullptr) continue;
    const HRESULT hr = TryMediaTypes(receiver, type, types);
    types->Release();
    if (SUCCEEDED(hr)) return S_OK;
    if (hr != VFW_E_NO_ACCEPTABLE_TYPES) failure = hr;
  }
  return failure;
}

// Each offered type is copied and its original freed at once, so nothing leaks when the loop
// breaks. Types that do not fit the partial type are skipped. A failure that is not a refusal is
// remembered, but the search still goes on.
HRESULT D_CBasePin::TryMediaTypes(IPin* receiver, const D_CMediaType* partial, IEnumMediaTypes* types) {
  if (FAILED(types->Reset())) return VFW_E_NO_ACCEPTABLE_TYPES;
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* offered = nullptr;
    ULONG fetched = 0;
    // Anything other than one fetched type ends the enumeration, including the enumerator being
    // out of sync.
    if (types->Next(1, &offered, &fetched) != S_OK || fetched != 1 || offered == nullptr) break;
    const D_CMediaType candidate(*offered);
    DeleteMediaType(offered);
    if (partial != nullptr && !partial->MatchesPartial(&candidate)) continue;
    const HRESULT hr = AttemptConnection(receiver, &candidate);
    if (SUCCEEDED(hr)) return S_OK;
    if (!IsTypeRefusal(hr)) failure = hr;
  }
  return failure;
}

// The order matters. CheckConnect lets an output pin take the peer's IMemInputPin. connected_ is
// set before SetMediaType and ReceiveConnection so both already see the peer. CompleteConnect,
// which settles the allocator, comes only after the peer has accepted. If it fails, the peer is
// disconnected. BreakConnect on every failure path releases whatever CheckConnect took.
HRESULT D_CBasePin::AttemptConnection(IPin* receiver, const D_CMediaType* type) {
  HRESULT hr = CheckConnect(receiver);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(type);
  if (hr != S_OK) {
    BreakConnect();
    // Any result other than S_OK fails. Plain refusals such as S_FALSE become
    // VFW_E_TYPE_NOT_ACCEPTED, so TryMediaTypes moves on to the next type.
    return IsTypeRefusal(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  connected_ = receiver;
  connected_->AddRef();
  hr = SetMediaType(type);
  if (SUCCEEDED(hr)) {
    hr = receiver->ReceiveConnection(this, type);
    if (SUCCEEDED(hr)) {
      hr = CompleteConnect(receiver);
      if (SUCCEEDED(hr)) return S_OK;
      receiver->Disconnect();
    }
  }
  // Undoes the connection so this pin ends unconnected with an empty type.
  connected_->Release();
  connected_ = nullptr;
  mt_.InitMediaType();
  BreakConnect();
  return hr;
}

// This is the receiving side of AttemptConnection. The offered type is first copied into one this
// pin owns, and any failure leaves the pin unconnected with an empty type.
HRESULT D_CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  D_CAutoLock lock(lock_);
  if (connected_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  D_CMediaType offered;
  if (FAILED(offered.Set(*type))) {
    BreakConnect();
    return E_OUTOFMEMORY;
  }
  hr = CheckMediaType(&offered);
  if (hr != S_OK) {
    BreakConnect();
    return IsTypeRefusal(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  connected_ = connector;
  connected_->AddRef();
  hr = SetMediaType(&offered);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(connector);
    if (SUCCEEDED(hr)) return S_OK;
  }
  connected_->Release();
  connected_ = nullptr;
  mt_.InitMediaType();
  BreakConnect();
  return hr;
}

// Only allowed while stopped. S_FALSE means there was nothing to disconnect. If BreakConnect
// fails, the connection is kept as it was.
HRESULT D_CBasePin::Disconnect() {
  D_CAutoLock lock(lock_);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  if (connected_ == nullptr) return S_FALSE;
  const HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  connected_->Release();
  connected_ = nullptr;
  mt_.InitMediaType();
  return S_OK;
}

// *pin is written even when unconnected, so the caller gets null together with
// VFW_E_NOT_CONNECTED.
HRESULT D_CBasePin::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  D_CAutoLock lock(lock_);
  *pin = connected_;
  if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
  connected_->AddRef();
  return S_OK;
}

// The caller owns the copied format block. When unconnected, the structure is zeroed so it holds
// nothing to free.
HRESULT D_CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  D_CAutoLock lock(lock_);
  if (connected_ == nullptr) {
    std::memset(type, 0, sizeof(*type));
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(type, &mt_);
}

// The filter reference in the result is counted for the caller. The name is cut to MAX_PIN_NAME.
HRESULT D_CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = filter_;
  filter_->AddRef();
  info->dir = direction_;
  CopyName(pinName_, info->achName, MAX_PIN_NAME);
  return S_OK;
}

HRESULT D_CBasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

// The copy includes the terminator and is freed by the caller with CoTaskMemFree. On a failed
// allocation, *id is null.
HRESULT D_CBasePin::QueryId(LPWSTR* id) {
  if (id == nullptr) return E_POINTER;
  const size_t bytes = (pinName_.size() + 1) * sizeof(WCHAR);
  auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
  *id = copy;
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, pinName_.c_str(), bytes);
  return S_OK;
}

// Only S_OK from CheckMediaType counts as accepted. Every other result, failures included, becomes
// S_FALSE.
HRESULT D_CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  const D_CMediaType offered(*type);
  return CheckMediaType(&offered) == S_OK ? S_OK : S_FALSE;
}

HRESULT D_CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  *types = new (std::nothrow) D_CEnumMediaTypes(this);
  return *types != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT D_CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT D_CBasePin::EndOfStream() { return S_OK; }

// Stores the segment for derived pins to read.
HRESULT D_CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  segmentStart_ = start;
  segmentStop_ = stop;
  segmentRate_ = rate;
  return S_OK;
}

HRESULT D_CBasePin::SetMediaType(const D_CMediaType* type) { return mt_.Set(*type); }

// The base pin offers no types of its own, so negotiation relies on the peer's list.
HRESULT D_CBasePin::GetMediaType(int position, D_CMediaType*) {
  return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

// The peer must face the other way: output to input, or input to output.
HRESULT D_CBasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION other = direction_;
  const HRESULT hr = pin->QueryDirection(&other);
  if (FAILED(hr)) return hr;
  return other == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT D_CBasePin::BreakConnect() { return S_OK; }

HRESULT D_CBasePin::CompleteConnect(IPin*) { return S_OK; }

HRESULT D_CBasePin::Active() { return S_OK; }

HRESULT D_CBasePin::Inactive() { return S_OK; }

HRESULT D_CBasePin::Run(REFERENCE_TIME) { return S_OK; }

// ---- enumerators ----

D_CEnumPins::D_CEnumPins(D_CBaseFilter* filter, ULONG position)
    : filter_(filter), position_(position), version_(filter->GetPinVersion()) {
  // The reference keeps the filter, and so GetPinCount and GetPin, usable while the enumerator
  // lives.
  filter_->AddRef();
}

D_CEnumPins::~D_CEnumPins() { filter_->Release(); }

HRESULT D_CEnumPins::QueryInterface(REFIID iid, void** object) {
  return Platform::AnswerQuery(static_cast<IEnumPins*>(this), iid, &IID_IEnumPins, object);
}

// version_ detects a change in the filter's pins since creation or Reset. fetched may be null only
// when count is 1. Pins the filter returns as null are skipped, and fewer pins than asked for give
// S_FALSE.
HRESULT D_CEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (pins == nullptr) return E_POINTER;
  if (fetched == nullptr && count != 1) return E_INVALIDARG;
  if (fetched != nullptr) *fetched = 0;
  if (version_ != filter_->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  const ULONG total = static_cast<ULONG>(filter_->GetPinCount());
  ULONG got = 0;
  while (got < count && position_ < total) {
    D_CBasePin* pin = filter_->GetPin(static_cast<int>(position_++));
    if (pin == nullptr) continue;
    pin->AddRef();
    pins[got++] = pin;
  }
  if (fetched != nullptr) *fetched = got;
  return got == count ? S_OK : S_FALSE;
}

// Skipping past the end stops at the end. Example: 3 pins, position 1 and count 5 leave position 3
// and return S_FALSE.
HRESULT D_CEnumPins::Skip(ULONG count) {
  if (version_ != filter_->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  const ULONG total = static_cast<ULONG>(filter_->GetPinCount());
  if (position_ >= total || count > total - position_) {
    position_ = total;
    return S_FALSE;
  }
  position_ += count;
  return S_OK;
}

// Taking the current version lets an enumerator that was out of sync be used again.
HRESULT D_CEnumPins::Reset() {
  version_ = filter_->GetPinVersion();
  position_ = 0;
  return S_OK;
}

// The clone starts at this enumerator's position with its own reference on the filter.
HRESULT D_CEnumPins::Clone(IEnumPins** copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  if (version_ != filter_->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  *copy = new (std::nothrow) D_CEnumPins(filter_, position_);
  return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
}

D_CEnumMediaTypes::D_CEnumMediaTypes(D_CBasePin* pin, ULONG position)
    : pin_(pin), position_(position), version_(pin->GetMediaTypeVersion()) {
  pin_->AddRef();
}

D_CEnumMediaTypes::~D_CEnumMediaTypes() { pin_->Release(); }

HRESULT D_CEnumMediaTypes::QueryInterface(REFIID iid, void** object) {
  return Platform::AnswerQuery(static_cast<IEnumMediaTypes*>(this), iid, &IID_IEnumMediaTypes, object);
}

// Asks the pin for one position after another until it stops answering S_OK. Each returned type is
// a copy the caller frees. If a copy fails, the types already handed out in this call are freed
// again, and E_OUTOFMEMORY is returned.
HRESULT D_CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (types == nullptr) return E_POINTER;
  if (fetched == nullptr && count != 1) return E_INVALIDARG;
  if (fetched != nullptr) *fetched = 0;
  if (version_ != pin_->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG got = 0;
  while (got < count) {
    D_CMediaType type;
    if (pin_->GetMediaType(static_cast<int>(position_), &type) != S_OK) break;
    AM_MEDIA_TYPE* copy = CreateMediaType(&type);
    if (copy == nullptr) {
      for (ULONG i = 0; i < got; ++i) DeleteMediaType(types[i]);
      return E_OUTOFMEMORY;
    }
    ++position_;
    types[got++] = copy;
  }
  if (fetched != nullptr) *fetched = got;
  return got == count ? S_OK : S_FALSE;
}

// Moves only over types the pin actually has and returns S_FALSE if the list ends first.
HRESULT D_CEnumMediaTypes::Skip(ULONG count) {
  if (version_ != pin_->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  while (count > 0) {
    D_CMediaType type;
    if (pin_->GetMediaType(static_cast<int>(position_), &type) != S_OK) return S_FALSE;
    ++position_;
    --count;
  }
  return S_OK;
}

HRESULT D_CEnumMediaTypes::Reset() {
  version_ = pin_->GetMediaTypeVersion();
  position_ = 0;
  return S_OK;
}

HRESULT D_CEnumMediaTypes::Clone(IEnumMediaTypes** copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  if (version_ != pin_->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  *copy = new (std::nothrow) D_CEnumMediaTypes(pin_, position_);
  return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
}

// ---- D_CBaseInputPin ----

D_CBaseInputPin::D_CBaseInputPin(const char* name, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* hr,
                                 LPCWSTR pinName)
    : D_CBasePin(name, filter, lock, hr, pinName, PINDIR_INPUT) {}

D_CBaseInputPin::~D_CBaseInputPin() {
  if (allocator_ != nullptr) allocator_->Release();
}

HRESULT D_CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), object);
  return D_CBasePin::NonDelegatingQueryInterface(iid, object);
}

// The allocator is made on first request and kept here with one reference. The caller receives
// another.
HRESULT D_CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  *allocator = nullptr;
  D_CAutoLock lock(lock_);
  if (allocator_ == nullptr) {
    HRESULT hr = S_OK;
    auto* made = new (std::nothrow) D_CMemAllocator("D_CMemAllocator", nullptr, &hr);
    if (made == nullptr) return E_OUTOFMEMORY;
    allocator_ = made;
  }
  allocator_->AddRef();
  *allocator = allocator_;
  return S_OK;
}

// The new allocator is counted before the old is released, so the same allocator passed twice
// survives. readOnly is recorded for derived pins.
HRESULT D_CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (allocator == nullptr) return E_POINTER;
  D_CAutoLock lock(lock_);
  allocator->AddRef();
  if (allocator_ != nullptr) allocator_->Release();
  allocator_ = allocator;
  readOnly_ = readOnly != FALSE;
  return S_OK;
}

HRESULT D_CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// Only checks and records the sample; derived pins do the processing. A flush returns S_FALSE so
// the sample is dropped. A refused type change sets runTimeError_ and raises EC_ERRORABORT, so
// later calls fail with VFW_E_RUNTIME_ERROR until EndFlush or Inactive clears it.
HRESULT D_CBaseInputPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  IMediaSample2* sample2 = nullptr;
  if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2))) &&
      sample2 != nullptr) {
    // pbBuffer and pMediaType in the snapshot point into the sample and are valid only while the
    // caller holds it.
    hr = sample2->GetProperties(sizeof(sampleProps_), reinterpret_cast<BYTE*>(&sampleProps_));
    sample2->Release();
    if (FAILED(hr)) return hr;
  } else {
    // A foreign sample: its properties one by one.
    sampleProps_ = {};
    sampleProps_.cbData = sizeof(sampleProps_);
    sampleProps_.dwStreamId = AM_STREAM_MEDIA;
    // For a sample of this library, success here includes VFW_S_NO_STOP_TIME, where the stop time
    // is start + 1.
    if (SUCCEEDED(sample->GetTime(&sampleProps_.tStart, &sampleProps_.tStop)))
      sampleProps_.dwSampleFlags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    if (sample->IsSyncPoint() == S_OK) sampleProps_.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (sample->IsPreroll() == S_OK) sampleProps_.dwSampleFlags |= AM_SAMPLE_PREROLL;
    if (sample->IsDiscontinuity() == S_OK) sampleProps_.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    sampleProps_.lActual = sample->GetActualDataLength();
    sample->GetPointer(&sampleProps_.pbBuffer);
    sampleProps_.cbBuffer = sample->GetSize();
  }
  if ((sampleProps_.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0 && sampleProps_.pMediaType != nullptr) {
    const D_CMediaType changed(*sampleProps_.pMediaType);
    if (CheckMediaType(&changed) != S_OK) {
      runTimeError_ = true;
      filter_->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
      return VFW_E_INVALIDMEDIATYPE;
    }
  }
  return S_OK;
}

// Stops at the first result other than S_OK. processed then counts only the samples already
// accepted.
HRESULT D_CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (samples == nullptr || processed == nullptr) return E_POINTER;
  *processed = 0;
  HRESULT hr = S_OK;
  while (*processed < count) {
    hr = Receive(samples[*processed]);
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

// S_OK tells the upstream pin that Receive may block.
HRESULT D_CBaseInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT D_CBaseInputPin::BeginFlush() {
  flushing_ = true;
  return S_OK;
}

HRESULT D_CBaseInputPin::EndFlush() {
  flushing_ = false;
  runTimeError_ = false;
  return S_OK;
}

// The checks run in order: stopped, then flushing, then an earlier run-time error.
HRESULT D_CBaseInputPin::CheckStreaming() {
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (flushing_) return S_FALSE;
  if (runTimeError_) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

// The allocator is decommitted before the reference is dropped so its memory is freed once all
// samples are back.
HRESULT D_CBaseInputPin::BreakConnect() {
  if (allocator_ != nullptr) {
    allocator_->Decommit();
    allocator_->Release();
    allocator_ = nullptr;
  }
  return S_OK;
}

// Clears any run-time error so the next run starts clean, then decommits the allocator.
HRESULT D_CBaseInputPin::Inactive() {
  runTimeError_ = false;
  if (allocator_ == nullptr) return S_OK;
  return allocator_->Decommit();
}

// ---- D_CBaseOutputPin ----

D_CBaseOutputPin::D_CBaseOutputPin(const char* name, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* hr,
                                   LPCWSTR pinName)
    : D_CBasePin(name, filter, lock, hr, pinName, PINDIR_OUTPUT) {}

D_CBaseOutputPin::~D_CBaseOutputPin() {
  if (allocator_ != nullptr) allocator_->Release();
  if (inputPin_ != nullptr) inputPin_->Release();
}

// Keeps the peer's IMemInputPin, counted, for DecideAllocator and Deliver, and replaces any one
// held from an earlier attempt.
HRESULT D_CBaseOutputPin::CheckConnect(IPin* pin) {
  HRESULT hr = D_CBasePin::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  IMemInputPin* input = nullptr;
  hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
  // A peer without IMemInputPin cannot take samples from this pin.
  if (FAILED(hr) || input == nullptr) return E_NOINTERFACE;
  if (inputPin_ != nullptr) inputPin_->Release();
  inputPin_ = input;
  return S_OK;
}

// Runs only after the peer accepted the connection. On success the allocator reference from
// DecideAllocator is kept for Active, Inactive and GetDeliveryBuffer.
HRESULT D_CBaseOutputPin::CompleteConnect(IPin*) {
  IMemAllocator* allocator = nullptr;
  const HRESULT hr = DecideAllocator(inputPin_, &allocator);
  if (FAILED(hr)) return hr;
  if (allocator_ != nullptr) allocator_->Release();
  allocator_ = allocator;
  return S_OK;
}

// Also runs after a failed connection attempt, which releases the input pin reference taken in
// CheckConnect.
HRESULT D_CBaseOutputPin::BreakConnect() {
  if (allocator_ != nullptr) {
    allocator_->Decommit();
    allocator_->Release();
    allocator_ = nullptr;
  }
  if (inputPin_ != nullptr) {
    inputPin_->Release();
    inputPin_ = nullptr;
  }
  return S_OK;
}

// A connected output pin without an allocator makes the filter's Pause fail.
HRESULT D_CBaseOutputPin::Active() {
  if (allocator_ == nullptr) return VFW_E_NO_ALLOCATOR;
  return allocator_->Commit();
}

HRESULT D_CBaseOutputPin::Inactive() {
  if (allocator_ == nullptr) return VFW_E_NO_ALLOCATOR;
  return allocator_->Decommit();
}

HRESULT D_CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }

// Flush calls arrive at input pins, not output pins.
HRESULT D_CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }

HRESULT D_CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }

// The input pin's requirements come first; when it gives none, the alignment becomes 1. The input
// pin's allocator is tried before one of our own. DecideBufferSize from a derived pin sets the
// sizes, and NotifyAllocator tells the input pin which allocator was chosen. The result carries
// one reference for the caller.
HRESULT D_CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  if (pin == nullptr || allocator == nullptr) return E_POINTER;
  *allocator = nullptr;
  ALLOCATOR_PROPERTIES required{};
  pin->GetAllocatorRequirements(&required);
  if (required.cbAlign == 0) required.cbAlign = 1;
  // The input pin's allocator first, then one of our own.
  HRESULT hr = pin->GetAllocator(allocator);
  if (SUCCEEDED(hr) && *allocator != nullptr) {
    ALLOCATOR_PROPERTIES request = required;
    hr = DecideBufferSize(*allocator, &request);
    if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*allocator, FALSE);
    if (SUCCEEDED(hr)) return S_OK;
  }
  if (*allocator != nullptr) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  hr = InitAllocator(allocator);
  if (SUCCEEDED(hr)) {
    ALLOCATOR_PROPERTIES request = required;
    hr = DecideBufferSize(*allocator, &request);
    if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*allocator, FALSE);
    if (SUCCEEDED(hr)) return S_OK;
  }
  if (*allocator != nullptr) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  return hr;
}

// Makes a fresh D_CMemAllocator for DecideAllocator when the input pin's allocator cannot be used.
HRESULT D_CBaseOutputPin::InitAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  auto* made = new (std::nothrow) D_CMemAllocator("D_CMemAllocator", nullptr, &hr);
  *allocator = made;
  return made != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The allocator's rules apply: the call waits for a free sample, and fails with
// VFW_E_NOT_COMMITTED while the filter is stopped.
HRESULT D_CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                            DWORD flags) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  if (allocator_ == nullptr) return VFW_E_NO_ALLOCATOR;
  return allocator_->GetBuffer(sample, start, end, flags);
}

// The sample goes straight to the input pin's Receive on the caller's thread.
HRESULT D_CBaseOutputPin::Deliver(IMediaSample* sample) {
  if (inputPin_ == nullptr) return VFW_E_NOT_CONNECTED;
  return inputPin_->Receive(sample);
}

// End of stream, flushes and new segments are forwarded to the connected peer pin.
HRESULT D_CBaseOutputPin::DeliverEndOfStream() {
  if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
  return connected_->EndOfStream();
}

HRESULT D_CBaseOutputPin::DeliverBeginFlush() {
  if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
  return connected_->BeginFlush();
}

HRESULT D_CBaseOutputPin::DeliverEndFlush() {
  if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
  return connected_->EndFlush();
}

HRESULT D_CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
  return connected_->NewSegment(start, stop, rate);
}

// The new allocator is counted before the old is released, so passing the current one again is
// harmless.
void D_CBaseOutputPin::SetAllocator(IMemAllocator* allocator) {
  if (allocator != nullptr) allocator->AddRef();
  if (allocator_ != nullptr) allocator_->Release();
  allocator_ = allocator;
}

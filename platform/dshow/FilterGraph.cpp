// The filter graph (CLSID_FilterGraph): one object answering IGraphBuilder,
// IMediaControl, IMediaSeeking, IBasicAudio, IMediaEvent, IMediaEventSink and
// IMediaFilter. It holds the filters, connects and renders pins (inserting
// the layer's parsers, decoders and audio renderer), moves every filter
// through the states from the renderers upstream, and answers positions from
// its clock's stream time.
//
// Two locks: the graph's own, held by the application's calls, and the
// events' lock, the only one a streaming thread takes (Notify). A state change
// waits for streaming threads to stop, so those threads must never need the
// graph's lock.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "FilterGraph.h"
#include "PlatformCom.h"
#include "Win32Kernel.h"
#include "Win32Platform.h"

namespace Platform::DShow {

namespace {

constexpr HRESULT VFW_S_PARTIAL_RENDER = static_cast<HRESULT>(0x00040242u);
// How many filters automatic insertion may chain between two pins.
constexpr int kMaxInsertDepth = 4;
// A run starts this far in the future, so every filter is running before
// its first sample is due.
constexpr REFERENCE_TIME kRunSlack = 100'000;   // 10 ms

// A counted pointer for the graph's own bookkeeping.
template <typename T>
class Ref {
 public:
  Ref() = default;
  // Adopts a reference the caller already owns, so it does not AddRef; the destructor releases it.
  // Ref(Make...()) and PinsOf rely on this for objects handed over with a count.
  explicit Ref(T* adopt) : p_(adopt) {}
  Ref(const Ref& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  // Takes its argument by value and swaps, so copy assignment, move assignment and self-assignment
  // all end with the old pointer released once, by the temporary's destructor.
  Ref& operator=(Ref other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() {
    if (p_ != nullptr) p_->Release();
  }
  // Adds a reference before wrapping, for a pointer the caller keeps owning, such as a filter
  // passed into AddFilter.
  static Ref Share(T* p) {
    if (p != nullptr) p->AddRef();
    return Ref(p);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // Releases whatever is held before exposing the slot, so handing it to a COM out-parameter never
  // leaks the previous object.
  T** out() {
    *this = Ref();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Answers an empty Ref when `object` is null or the interface is not offered; callers test the Ref
// rather than an HRESULT.
template <typename T>
Ref<T> Query(IUnknown* object, REFIID iid) {
  Ref<T> result;
  if (object != nullptr) object->QueryInterface(iid, reinterpret_cast<void**>(result.out()));
  return result;
}

// Answers an empty vector when the filter is null or cannot enumerate its pins.
std::vector<Ref<IPin>> PinsOf(IBaseFilter* filter) {
  std::vector<Ref<IPin>> pins;
  Ref<IEnumPins> e;
  if (filter == nullptr || FAILED(filter->EnumPins(e.out())) || !e) return pins;
  IPin* pin = nullptr;
  // Each pin Next returns carries a reference, which emplace_back adopts, so the vector's Refs
  // release them.
  ULONG got = 0;
  while (e->Next(1, &pin, &got) == S_OK && got == 1) pins.emplace_back(pin);
  return pins;
}

// If QueryDirection fails, `dir` keeps its starting value and the pin is treated as an input.
PIN_DIRECTION DirectionOf(IPin* pin) {
  PIN_DIRECTION dir = PINDIR_INPUT;
  pin->QueryDirection(&dir);
  return dir;
}

// ConnectedTo returns the peer with a reference; `peer` adopts and releases it on return.
bool IsConnected(IPin* pin) {
  Ref<IPin> peer;
  return SUCCEEDED(pin->ConnectedTo(peer.out())) && peer;
}

// QueryPinInfo hands back pFilter with a reference, which the returned Ref adopts instead of
// sharing again.
Ref<IBaseFilter> FilterOf(IPin* pin) {
  PIN_INFO info{};
  if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return {};
  return Ref<IBaseFilter>(info.pFilter);
}

// Filters enumerated from a snapshot of the graph.
class FilterEnum final : public Counted<IEnumFilters> {
 public:
  // The vector of Refs holds a reference to every filter, so the enumerator stays valid after the
  // graph drops one.
  explicit FilterEnum(std::vector<Ref<IBaseFilter>> filters, std::size_t at = 0)
      : filters_(std::move(filters)), at_(at) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery<IEnumFilters>(this, iid, &IID_IEnumFilters, object);
  }
  // A single filter may be fetched without a count pointer. Fewer than `count` left gives S_FALSE:
  // with 3 filters and `at_` at 2, Next(2) fills one slot, sets `*fetched` to 1 and returns
  // S_FALSE.
  HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override {
    if (filters == nullptr) return E_POINTER;
    if (count > 1 && fetched == nullptr) return E_POINTER;
    ULONG n = 0;
    while (n < count && at_ < filters_.size()) {
      filters[n] = filters_[at_++].get();
      filters[n]->AddRef();
      ++n;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  // Clamps at the end: with 2 left, Skip(5) moves to the end and returns S_FALSE.
  HRESULT Skip(ULONG count) override {
    const std::size_t left = filters_.size() - at_;
    at_ += std::min<std::size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    at_ = 0;
    return S_OK;
  }
  // The copy shares the same snapshot and position, so both enumerators then advance
  // independently.
  HRESULT Clone(IEnumFilters** copy) override {
    if (copy == nullptr) return E_POINTER;
    *copy = new (std::nothrow) FilterEnum(filters_, at_);
    return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::vector<Ref<IBaseFilter>> filters_;
  std::size_t at_;
};

// Answers 0 when there is no clock.
REFERENCE_TIME ClockNow(IReferenceClock* clock) {
  REFERENCE_TIME now = 0;
  if (clock != nullptr) clock->GetTime(&now);
  return now;
}

}  // namespace

// One object answers every interface of the graph. The IUnknown identity is the IGraphBuilder
// base. `mutex_` guards the graph's structure, state and positions; `eventMutex_` guards only the
// event queue and completion counting.
class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaSeeking,
                          public IBasicAudio,
                          public IMediaEvent,
                          public IMediaEventSink,
                          public IMediaFilter {
 public:
  // Every graph starts with a system clock as its sync source. The event handle is manual-reset
  // and starts unsignaled; it is set while events wait in the queue.
  FilterGraph() {
    clock_ = Ref<IReferenceClock>(MakeSystemClock());
    eventHandle_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }

  // ---- IUnknown ----
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    void* answer = nullptr;
    // IUnknown and IFilterGraph both map to the IGraphBuilder base, so every query for the
    // identity returns the same pointer.
    if (iid == IID_IUnknown || iid == IID_IFilterGraph || iid == IID_IGraphBuilder) {
      answer = static_cast<IGraphBuilder*>(this);
    } else if (iid == IID_IMediaControl) {
      answer = static_cast<IMediaControl*>(this);
    } else if (iid == IID_IMediaSeeking) {
      answer = static_cast<IMediaSeeking*>(this);
    } else if (iid == IID_IBasicAudio) {
      answer = static_cast<IBasicAudio*>(this);
    } else if (iid == IID_IMediaEvent) {
      answer = static_cast<IMediaEvent*>(this);
    } else if (iid == IID_IMediaEventSink) {
      answer = static_cast<IMediaEventSink*>(this);
    } else if (iid == IID_IMediaFilter || iid == IID_IPersist) {
      answer = static_cast<IMediaFilter*>(this);
    }
    *object = answer;
    if (answer == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  // The destructor is private, so the last Release is the only way the graph is destroyed.
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // ---- IFilterGraph ----
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    if (filter == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Adding the same filter object twice is refused, however it is named.
    for (const Entry& e : filters_) {
      if (e.filter.get() == filter) return VFW_E_DUPLICATE_NAME;
    }
    std::u16string base = name != nullptr ? std::u16string(name) : std::u16string();
    // The base name is cut short enough to leave room for a " n" suffix within MAX_FILTER_NAME.
    if (base.size() >= MAX_FILTER_NAME - 8) base.resize(MAX_FILTER_NAME - 8);
    std::u16string chosen = base.empty() ? std::u16string(u"Filter") : base;
    // Picks the first free name: with "Decoder" and "Decoder 1" taken, a third "Decoder" becomes
    // "Decoder 2". A missing or empty name gives "Filter", "Filter 1" and so on.
    for (int n = 1; NameInUse(chosen); ++n) {
      chosen = (base.empty() ? std::u16string(u"Filter") : base) + u" " + ToU16(std::to_string(n));
    }
    // The filter joins before it is stored, so a filter that refuses to join is never listed.
    const HRESULT hr = filter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), chosen.c_str());
    if (FAILED(hr)) return hr;
    filters_.push_back({Ref<IBaseFilter>::Share(filter), chosen});
    // A late filter inherits the graph's clock, and any volume or rate the caller already set, so
    // it matches the filters already present.
    filter->SetSyncSource(clock_.get());
    if (volume_ != 0) {
      if (Ref<IBasicAudio> audio = Query<IBasicAudio>(filter, IID_IBasicAudio)) audio->put_Volume(volume_);
    }
    if (rate_ != 1.0) {
      if (Ref<IFfAudioRate> audio = Query<IFfAudioRate>(filter, IID_IFfAudioRate)) audio->SetSpeed(rate_);
    }
    return S_OK;
  }

  // Disconnects both ends of every pin, so no filter left in the graph stays connected to the
  // removed one.
  HRESULT RemoveFilter(IBaseFilter* filter) override {
    if (filter == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto found = std::find_if(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.filter.get() == filter; });
    if (found == filters_.end()) return VFW_E_NOT_FOUND;
    // Only this filter is stopped; the others keep the graph's state.
    if (state_ != State_Stopped) filter->Stop();
    for (const Ref<IPin>& pin : PinsOf(filter)) DisconnectBoth(pin.get());
    // `keep` holds a reference past the erase, so the filter is still alive for SetSyncSource and
    // JoinFilterGraph when the graph's entry was the last reference.
    Ref<IBaseFilter> keep = found->filter;
    filters_.erase(found);
    filter->SetSyncSource(nullptr);
    filter->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
  }

  // The enumerator works on a copy of the list, so adding or removing filters later does not
  // disturb an enumeration in progress.
  HRESULT EnumFilters(IEnumFilters** filters) override {
    if (filters == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<Ref<IBaseFilter>> snapshot;
    for (const Entry& e : filters_) snapshot.push_back(e.filter);
    *filters = new (std::nothrow) FilterEnum(std::move(snapshot));
    return *filters != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  // Names are compared exactly, as AddFilter chose them, suffixes included.
  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override {
    if (name == nullptr || filter == nullptr) return E_POINTER;
    *filter = nullptr;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const Entry& e : filters_) {
      if (e.name == name) {
        *filter = e.filter.get();
        (*filter)->AddRef();
        return S_OK;
      }
    }
    return VFW_E_NOT_FOUND;
  }

  // Connects only the two pins given, with no inserted filters, and passes the caller's media type
  // through. Both pins must belong to filters in this graph.
  HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override {
    if (output == nullptr || input == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!InGraph(output) || !InGraph(input)) return VFW_E_NOT_FOUND;
    if (DirectionOf(output) != PINDIR_OUTPUT || DirectionOf(input) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    return output->Connect(input, type);
  }

  // Reconnect is not offered; callers disconnect both pins and connect again.
  HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }

  // Disconnects only the pin given; its peer keeps its side of the connection until it is also
  // disconnected.
  HRESULT Disconnect(IPin* pin) override {
    if (pin == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    return pin->Disconnect();
  }

  // Builds a fresh system clock and installs it through SetSyncSource, so it fails with
  // VFW_E_NOT_STOPPED unless the graph is stopped.
  HRESULT SetDefaultSyncSource() override {
    Ref<IReferenceClock> clock(MakeSystemClock());
    if (!clock) return E_OUTOFMEMORY;
    return SetSyncSource(clock.get());
  }

  // ---- IGraphBuilder ----
  HRESULT Connect(IPin* output, IPin* input) override {
    // Unlike ConnectDirect, this neither requires the pins to be in the graph nor accepts a media
    // type, and it may insert filters between them.
    if (output == nullptr || input == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    if (DirectionOf(output) != PINDIR_OUTPUT || DirectionOf(input) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    if (IsConnected(output) || IsConnected(input)) return VFW_E_ALREADY_CONNECTED;
    return ConnectThrough(output, input, 0) ? S_OK : VFW_E_CANNOT_CONNECT;
  }

  HRESULT Render(IPin* output) override {
    if (output == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    if (DirectionOf(output) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    if (IsConnected(output)) return VFW_E_ALREADY_CONNECTED;
    return RenderPin(output, 0) ? S_OK : VFW_E_CANNOT_RENDER;
  }

  // Builds a source for the file, adds it under the file's path as its name, and renders each of
  // its output pins. The second argument is not read.
  HRESULT RenderFile(LPCWSTR file, LPCWSTR) override {
    if (file == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    HRESULT hr = S_OK;
    Ref<IBaseFilter> source(MakeFfFileSource(ToHostPath(file), &hr));
    if (!source) return hr;
    hr = AddFilter(source.get(), file);
    if (FAILED(hr)) return hr;
    // A source with no output pins renders nothing, so it is removed and the call fails.
    int rendered = 0, failed = 0;
    for (const Ref<IPin>& pin : PinsOf(source.get())) {
      if (DirectionOf(pin.get()) != PINDIR_OUTPUT) continue;
      if (RenderPin(pin.get(), 0)) {
        ++rendered;
      } else {
        ++failed;
      }
    }
    // Nothing rendered removes the source again; some rendered outputs with some failures keep the
    // graph and return VFW_S_PARTIAL_RENDER.
    if (rendered == 0) {
      RemoveFilter(source.get());
      return VFW_E_CANNOT_RENDER;
    }
    return failed == 0 ? S_OK : VFW_S_PARTIAL_RENDER;
  }

  // Adds the source without rendering it; the caller gets its own reference. The name defaults to
  // the file path.
  HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override {
    if (file == nullptr || filter == nullptr) return E_POINTER;
    *filter = nullptr;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    HRESULT hr = S_OK;
    Ref<IBaseFilter> source(MakeFfFileSource(ToHostPath(file), &hr));
    if (!source) return hr;
    hr = AddFilter(source.get(), name != nullptr ? name : file);
    if (FAILED(hr)) return hr;
    *filter = source.get();
    (*filter)->AddRef();
    return S_OK;
  }

  // These three accept any call and do nothing.
  HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
  HRESULT Abort() override { return S_OK; }
  HRESULT ShouldOperationContinue() override { return S_OK; }

  // ---- IMediaControl (and IMediaFilter's state changes) ----
  HRESULT Run() override { return RunAt(-1); }
  // The argument is the clock time at which stream time 0 falls; the no-argument form passes -1,
  // which lets RunAt pick a time just ahead of the clock.
  HRESULT Run(REFERENCE_TIME start) override { return RunAt(start); }

  // From Stopped, PauseFromStopped prepares a new segment. From Running, the stream time reached
  // is recorded first, so a later Run continues from it.
  HRESULT Pause() override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ == State_Paused) return S_OK;
    if (state_ == State_Stopped) return PauseFromStopped();
    pausedStream_ = StreamTimeLocked();
    state_ = State_Paused;
    return ForEachDownstreamFirst([](IBaseFilter* f) { return f->Pause(); });
  }

  // The position is read while the graph still runs or is paused; CurrentLocked answers
  // `stoppedPosition_` once stopped, so reading after the change would lose the place. The next
  // Pause or Run resumes from here.
  HRESULT Stop() override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ == State_Stopped) return S_OK;
    stoppedPosition_ = CurrentLocked();
    state_ = State_Stopped;
    return ForEachDownstreamFirst([](IBaseFilter* f) { return f->Stop(); });
  }

  // Reports the graph's recorded state, together with VFW_S_STATE_INTERMEDIATE while a filter has
  // not finished its change.
  HRESULT GetState(LONG milliseconds, OAFilterState* state) override {
    if (state == nullptr) return E_POINTER;
    FILTER_STATE s = State_Stopped;
    // A negative wait is INFINITE, as the DWORD form reads it.
    const HRESULT hr = GetState(static_cast<DWORD>(milliseconds), &s);
    *state = s;
    return hr;
  }

  HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override {
    if (state == nullptr) return E_POINTER;
    // The filters are copied under the lock and waited on without it, so the graph's lock is not
    // held while filters wait for their streaming threads.
    std::vector<Ref<IBaseFilter>> filters;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      *state = state_;
      for (const Entry& e : filters_) filters.push_back(e.filter);
    }
    // All filters share one deadline: with 100 ms and a first filter taking 70 ms, the second gets
    // 30 ms, and any later one gets 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    HRESULT result = S_OK;
    for (const Ref<IBaseFilter>& f : filters) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      FILTER_STATE fs = State_Stopped;
      const HRESULT hr = f->GetState(static_cast<DWORD>(std::max<std::int64_t>(0, left.count())), &fs);
      // The first failing filter ends the call with its code; the later filters are not asked.
      if (FAILED(hr)) return hr;
      if (hr == VFW_S_STATE_INTERMEDIATE) result = VFW_S_STATE_INTERMEDIATE;
    }
    return result;
  }

  // ---- IMediaFilter ----
  HRESULT GetClassID(CLSID* classId) override {
    if (classId == nullptr) return E_POINTER;
    *classId = CLSID_FilterGraph;
    return S_OK;
  }

  // The clock may be null, which leaves the graph without a clock. CurrentLocked then reads
  // positions from the seekable source instead of the clock.
  HRESULT SetSyncSource(IReferenceClock* clock) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    clock_ = Ref<IReferenceClock>::Share(clock);
    for (const Entry& e : filters_) e.filter->SetSyncSource(clock);
    return S_OK;
  }

  // With no clock this succeeds and writes null.
  HRESULT GetSyncSource(IReferenceClock** clock) override {
    if (clock == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *clock = clock_.get();
    if (*clock != nullptr) (*clock)->AddRef();
    return S_OK;
  }

  // ---- IMediaSeeking ----
  HRESULT GetCapabilities(DWORD* capabilities) override {
    // A fixed set, whether or not a seekable source is present.
    if (capabilities == nullptr) return E_POINTER;
    *capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                    AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    return S_OK;
  }
  // Keeps only the asked bits that are supported. All supported gives S_OK, some gives S_FALSE,
  // and none gives E_FAIL, for example a request made only of bits outside the set above.
  HRESULT CheckCapabilities(DWORD* capabilities) override {
    if (capabilities == nullptr) return E_POINTER;
    DWORD ours = 0;
    GetCapabilities(&ours);
    const DWORD asked = *capabilities;
    *capabilities &= ours;
    return *capabilities == asked ? S_OK : (*capabilities == 0 ? E_FAIL : S_FALSE);
  }
  // Media time is always accepted. Frames are accepted only when the first seekable filter reports
  // a positive frame time.
  HRESULT IsFormatSupported(const GUID* format) override {
    if (format == nullptr) return E_POINTER;
    if (*format == TIME_FORMAT_MEDIA_TIME) return S_OK;
    if (*format == TIME_FORMAT_FRAME) {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      Ref<IFfSeekable> source = Seekable();
      return source && source->FrameTime() > 0 ? S_OK : S_FALSE;
    }
    return S_FALSE;
  }
  HRESULT QueryPreferredFormat(GUID* format) override {
    if (format == nullptr) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  HRESULT GetTimeFormat(GUID* format) override {
    if (format == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *format = timeFormat_;
    return S_OK;
  }
  HRESULT IsUsingTimeFormat(const GUID* format) override {
    if (format == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return *format == timeFormat_ ? S_OK : S_FALSE;
  }
  // A format that is not supported leaves the current format unchanged.
  HRESULT SetTimeFormat(const GUID* format) override {
    if (format == nullptr) return E_POINTER;
    if (IsFormatSupported(format) != S_OK) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    timeFormat_ = *format;
    return S_OK;
  }

  // Without a filter answering IFfSeekable there is no duration and the call answers E_NOTIMPL. In
  // frame format the filter's frame count is returned instead.
  HRESULT GetDuration(LONGLONG* duration) override {
    if (duration == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Ref<IFfSeekable> source = Seekable();
    if (!source) return E_NOTIMPL;
    *duration = timeFormat_ == TIME_FORMAT_FRAME ? source->FrameCount() : source->Duration();
    return S_OK;
  }

  HRESULT GetStopPosition(LONGLONG* stop) override {
    if (stop == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Ref<IFfSeekable> source = Seekable();
    if (!source) return E_NOTIMPL;
    // A negative `stop_` means no stop was set, so the end of the media is reported.
    if (stop_ < 0) {
      *stop = timeFormat_ == TIME_FORMAT_FRAME ? source->FrameCount() : source->Duration();
    } else {
      *stop = ToFormat(stop_, source.get());
    }
    return S_OK;
  }

  // The position comes from CurrentLocked in media time, converted to frames when that format is
  // in use.
  HRESULT GetCurrentPosition(LONGLONG* current) override {
    if (current == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Ref<IFfSeekable> source = Seekable();
    if (!source) return E_NOTIMPL;
    *current = ToFormat(CurrentLocked(), source.get());
    return S_OK;
  }

  // A null format stands for the current time format. Frames convert through the first seekable
  // filter's frame time; without a positive one, any frame conversion fails.
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                            const GUID* sourceFormat) override {
    if (target == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const GUID from = sourceFormat != nullptr ? *sourceFormat : timeFormat_;
    const GUID to = targetFormat != nullptr ? *targetFormat : timeFormat_;
    Ref<IFfSeekable> seekable = Seekable();
    // With a 40 ms frame (400,000), 3 frames give 1,200,000, and 1,000,000 gives (1,000,000 +
    // 200,000) / 400,000 = 3 frames, rounded to the nearest frame.
    const REFERENCE_TIME frame = seekable ? seekable->FrameTime() : 0;
    REFERENCE_TIME time;
    if (from == TIME_FORMAT_MEDIA_TIME) {
      time = source;
    } else if (from == TIME_FORMAT_FRAME && frame > 0) {
      time = source * frame;
    } else {
      return E_INVALIDARG;
    }
    if (to == TIME_FORMAT_MEDIA_TIME) {
      *target = time;
    } else if (to == TIME_FORMAT_FRAME && frame > 0) {
      *target = (time + frame / 2) / frame;
    } else {
      return E_INVALIDARG;
    }
    return S_OK;
  }

  // Only absolute positioning or none is accepted for either value. A position given with a null
  // pointer is E_POINTER.
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override {
    const DWORD currentMode = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopMode = stopFlags & AM_SEEKING_PositioningBitsMask;
    if ((currentMode != AM_SEEKING_NoPositioning && current == nullptr) ||
        (stopMode != AM_SEEKING_NoPositioning && stop == nullptr)) {
      return E_POINTER;
    }
    if ((currentMode != AM_SEEKING_NoPositioning && currentMode != AM_SEEKING_AbsolutePositioning) ||
        (stopMode != AM_SEEKING_NoPositioning && stopMode != AM_SEEKING_AbsolutePositioning)) {
      return E_INVALIDARG;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Ref<IFfSeekable> source = Seekable();
    if (!source) return E_NOTIMPL;
    // Unset values keep the current position and the stop already set; positions below 0 clamp to
    // 0.
    REFERENCE_TIME newStart = CurrentLocked();
    REFERENCE_TIME newStop = stop_;
    if (currentMode == AM_SEEKING_AbsolutePositioning) newStart = std::max<LONGLONG>(0, FromFormat(*current, source.get()));
    if (stopMode == AM_SEEKING_AbsolutePositioning) newStop = std::max<LONGLONG>(0, FromFormat(*stop, source.get()));
    // A start after a set stop is refused before anything changes.
    if (newStop >= 0 && newStart > newStop) return E_INVALIDARG;
    stop_ = newStop;
    // Changing only the stop while stopped just records it for the next run. Any other change
    // restarts the filters, so the sources receive the new start and stop through SetStart.
    if (currentMode == AM_SEEKING_NoPositioning && state_ == State_Stopped) return S_OK;
    return Restart(newStart);
  }

  // Stops at the first failure, so `stop` is left unwritten when the current position fails.
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override {
    HRESULT hr = S_OK;
    if (current != nullptr) hr = GetCurrentPosition(current);
    if (SUCCEEDED(hr) && stop != nullptr) hr = GetStopPosition(stop);
    return hr;
  }

  // The earliest position is always 0; the latest is the duration, with its E_NOTIMPL when there
  // is no seekable source.
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
    if (earliest != nullptr) *earliest = 0;
    return latest != nullptr ? GetDuration(latest) : S_OK;
  }

  // Accepts rates above 0 up to 16; `!(rate > 0.0)` also rejects NaN.
  HRESULT SetRate(double rate) override {
    if (!(rate > 0.0) || rate > 16.0) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (rate == rate_) return S_OK;
    // The position is taken before `rate_` changes, because CurrentLocked scales stream time by
    // `rate_`. The restart then begins a new segment there at the new rate.
    const REFERENCE_TIME at = CurrentLocked();
    rate_ = rate;
    for (const Entry& e : filters_) {
      if (Ref<IFfAudioRate> audio = Query<IFfAudioRate>(e.filter.get(), IID_IFfAudioRate)) audio->SetSpeed(rate);
    }
    if (state_ == State_Stopped) return S_OK;
    return Restart(at);
  }

  HRESULT GetRate(double* rate) override {
    if (rate == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *rate = rate_;
    return S_OK;
  }

  // No preroll is reported.
  HRESULT GetPreroll(LONGLONG* preroll) override {
    if (preroll == nullptr) return E_POINTER;
    *preroll = 0;
    return S_OK;
  }

  // ---- IBasicAudio ----
  HRESULT put_Volume(LONG volume) override {
    // The range is -10000 to 0, in the IBasicAudio scale. The value is kept even when no filter
    // answers, so an audio filter added later receives it in AddFilter.
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    bool any = false;
    for (const Entry& e : filters_) {
      if (Ref<IBasicAudio> audio = Query<IBasicAudio>(e.filter.get(), IID_IBasicAudio)) {
        audio->put_Volume(volume);
        any = true;
      }
    }
    volume_ = volume;
    return any ? S_OK : E_NOTIMPL;
  }
  // Volume and balance reads, and balance writes, go only to the first filter in the graph that
  // answers IBasicAudio. Balance is not remembered for filters added later.
  HRESULT get_Volume(LONG* volume) override {
    if (volume == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const Entry& e : filters_) {
      if (Ref<IBasicAudio> audio = Query<IBasicAudio>(e.filter.get(), IID_IBasicAudio)) return audio->get_Volume(volume);
    }
    return E_NOTIMPL;
  }
  HRESULT put_Balance(LONG balance) override {
    if (balance < -10000 || balance > 10000) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const Entry& e : filters_) {
      if (Ref<IBasicAudio> audio = Query<IBasicAudio>(e.filter.get(), IID_IBasicAudio)) return audio->put_Balance(balance);
    }
    return E_NOTIMPL;
  }
  HRESULT get_Balance(LONG* balance) override {
    if (balance == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const Entry& e : filters_) {
      if (Ref<IBasicAudio> audio = Query<IBasicAudio>(e.filter.get(), IID_IBasicAudio)) return audio->get_Balance(balance);
    }
    return E_NOTIMPL;
  }

  // ---- IMediaEvent ----
  HRESULT GetEventHandle(OAEVENT* event) override {
    // The handle is manual-reset and signaled while the queue is not empty.
    if (event == nullptr) return E_POINTER;
    *event = reinterpret_cast<OAEVENT>(eventHandle_);
    return eventHandle_ != nullptr ? S_OK : E_FAIL;
  }

  // A negative wait is infinite. A timeout with nothing queued returns E_ABORT.
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG milliseconds) override {
    if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
    std::unique_lock<std::mutex> lock(eventMutex_);
    const bool got = WaitEvents(lock, milliseconds, [&] { return !events_.empty(); });
    if (!got) return E_ABORT;
    const Event e = events_.front();
    events_.pop_front();
    // The handle is reset only once the queue drains, so it stays signaled while events remain.
    if (events_.empty() && eventHandle_ != nullptr) ResetEvent(eventHandle_);
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return S_OK;
  }

  // Completion is read from `completion_`, not taken from the event queue, so GetEvent still sees
  // the EC_COMPLETE event.
  HRESULT WaitForCompletion(LONG milliseconds, LONG* code) override {
    if (code == nullptr) return E_POINTER;
    *code = 0;
    bool running;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      running = state_ == State_Running;
    }
    // The graph's lock is released before the events' lock is taken, so this method never holds
    // both.
    std::unique_lock<std::mutex> lock(eventMutex_);
    // A graph that is not running completes no more; what it reached (a run
    // that failed reports EC_ERRORABORT) still answers, so a caller waiting
    // in steps never waits for nothing.
    if (!running) {
      if (completion_ == 0) return VFW_E_WRONG_STATE;
      *code = completion_;
      return S_OK;
    }
    // Wakes on EC_COMPLETE, EC_ERRORABORT or EC_USERABORT, whichever is recorded first in
    // `completion_`.
    if (!WaitEvents(lock, milliseconds, [&] { return completion_ != 0; })) return E_ABORT;
    *code = completion_;
    return S_OK;
  }

  // Default handling cannot be changed, and no event parameters need freeing, so these succeed
  // without effect.
  HRESULT CancelDefaultHandling(LONG) override { return S_OK; }
  HRESULT RestoreDefaultHandling(LONG) override { return S_OK; }
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

  // ---- IMediaEventSink: called from streaming threads ----
  HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
    {
      std::lock_guard<std::mutex> lock(eventMutex_);
      if (code == EC_COMPLETE) {
        // One EC_COMPLETE for the graph once every renderer has finished.
        const auto who = param2;
        // Renderers are told apart by `param2`, so a renderer reporting twice is counted once.
        if (std::find(finished_.begin(), finished_.end(), who) == finished_.end()) finished_.push_back(who);
        // With 2 renderers, the first report only records its sender; the second sets
        // `completion_` and posts one EC_COMPLETE for the graph. If `renderers_` is 0, the first
        // report completes. Reports after completion are dropped.
        if (completion_ != 0 || static_cast<int>(finished_.size()) < renderers_) return S_OK;
        completion_ = EC_COMPLETE;
        Post(EC_COMPLETE, S_OK, 0);
      } else {
        // Only the first ending is kept in `completion_`; every non-completion event is still
        // posted.
        if ((code == EC_ERRORABORT || code == EC_USERABORT) && completion_ == 0) completion_ = code;
        Post(code, param1, param2);
      }
    }
    // Woken after the lock is released, so waiters in GetEvent or WaitForCompletion can take it at
    // once.
    eventWake_.notify_all();
    return S_OK;
  }

 private:
  // The graph's reference to a filter and the unique name it joined under.
  struct Entry {
    Ref<IBaseFilter> filter;
    std::u16string name;
  };
  // A queued event with the parameters given to Notify or Post.
  struct Event {
    LONG code;
    LONG_PTR param1, param2;
  };

  // Stops the graph, then removes each filter from the back, so every filter leaves the graph,
  // loses its clock and drops the graph's reference.
  ~FilterGraph() {
    Stop();
    while (!filters_.empty()) RemoveFilter(filters_.back().filter.get());
    if (eventHandle_ != nullptr) CloseHandle(eventHandle_);
  }

  // Widens each byte as is; only digit strings come through here.
  static std::u16string ToU16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

  bool NameInUse(const std::u16string& name) const {
    return std::any_of(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.name == name; });
  }

  // True only when the pin's owning filter is one of the graph's entries.
  bool InGraph(IPin* pin) {
    Ref<IBaseFilter> owner = FilterOf(pin);
    return owner && std::any_of(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.filter.get() == owner.get(); });
  }

  // IPin::Disconnect breaks only its own side, so the peer is disconnected as well.
  static void DisconnectBoth(IPin* pin) {
    Ref<IPin> peer;
    if (SUCCEEDED(pin->ConnectedTo(peer.out())) && peer) peer->Disconnect();
    pin->Disconnect();
  }

  // ---- building ----

  // Connects `output` to `input`, directly or through the layer's parsers
  // and decoders. Filters inserted by a failed attempt are removed again.
  bool ConnectThrough(IPin* output, IPin* input, int depth) {
    // Tries a direct connection first. Otherwise it tries each candidate in the order listed: the
    // candidate goes between `output` and `input`, and the search recurses from its free outputs.
    // Depth runs 0 to 3 for insertions, so at most kMaxInsertDepth filters are chained.
    if (SUCCEEDED(output->Connect(input, nullptr))) return true;
    if (depth >= kMaxInsertDepth) return false;
    for (auto make : {&MakeFfMpegAudioParser, &MakeFfVideoDecoder, &MakeFfAudioDecoder}) {
      // `middle` adopts the new filter; once ConnectInto has added it, the graph holds its own
      // reference, so the filter outlives this loop.
      Ref<IBaseFilter> middle(make());
      if (!middle || !ConnectInto(output, middle.get())) continue;
      for (const Ref<IPin>& pin : PinsOf(middle.get())) {
        if (DirectionOf(pin.get()) == PINDIR_OUTPUT && !IsConnected(pin.get()) &&
            ConnectThrough(pin.get(), input, depth + 1)) {
          return true;
        }
      }
      // Deeper failed attempts have already removed their own filters, so only this candidate is
      // left to take out.
      RemoveFilter(middle.get());
    }
    return false;
  }

  // Adds `filter` and connects `output` to its first free input pin that
  // accepts; on failure the filter is not left in the graph.
  bool ConnectInto(IPin* output, IBaseFilter* filter) {
    // Requires only an input that is free and accepts the connection; the order comes from the
    // filter's pin enumeration.
    if (FAILED(AddFilter(filter, nullptr))) return false;
    for (const Ref<IPin>& pin : PinsOf(filter)) {
      if (DirectionOf(pin.get()) == PINDIR_INPUT && !IsConnected(pin.get()) &&
          SUCCEEDED(output->Connect(pin.get(), nullptr))) {
        return true;
      }
    }
    RemoveFilter(filter);
    return false;
  }

  // Renders `output`: a free input pin of a filter already in the graph,
  // else the layer's parsers and decoders (whose outputs are rendered in
  // turn), else the layer's audio renderer.
  bool RenderPin(IPin* output, int depth) {
    // The filter list is copied because rendering a downstream filter may add filters, which would
    // invalidate iteration over `filters_`. The pin's own filter is skipped so an output is never
    // looped back into its own input.
    Ref<IBaseFilter> own = FilterOf(output);
    std::vector<Ref<IBaseFilter>> present;
    for (const Entry& e : filters_) present.push_back(e.filter);
    for (const Ref<IBaseFilter>& filter : present) {
      if (filter.get() == own.get()) continue;
      for (const Ref<IPin>& pin : PinsOf(filter.get())) {
        if (DirectionOf(pin.get()) != PINDIR_INPUT || IsConnected(pin.get())) continue;
        if (SUCCEEDED(output->Connect(pin.get(), nullptr))) {
          // Whatever follows a filter the caller placed is rendered as far
          // as it goes: the connection stands either way.
          RenderOutputs(filter.get(), depth + 1);
          return true;
        }
      }
    }
    // The depth limit is checked only after filters already present have been tried, so those can
    // still be used at the limit.
    if (depth >= kMaxInsertDepth) return false;
    for (auto make : {&MakeFfMpegAudioParser, &MakeFfVideoDecoder, &MakeFfAudioDecoder}) {
      Ref<IBaseFilter> middle(make());
      if (!middle || !ConnectInto(output, middle.get())) continue;
      if (RenderOutputs(middle.get(), depth + 1)) return true;
      // A decoder whose outputs could not be rendered is removed together with everything inserted
      // below it, and the next candidate is tried.
      RemoveDownstream(middle.get());
    }
    // The audio renderer is the last resort and is tried even at the depth limit.
    Ref<IBaseFilter> renderer(MakeFfAudioRenderer());
    return renderer && ConnectInto(output, renderer.get());
  }

  // Renders every free output pin of `filter`; true when at least one
  // rendered (a filter without outputs counts as rendered).
  bool RenderOutputs(IBaseFilter* filter, int depth) {
    // An output already connected counts as rendered. With one output connected and another
    // failing, the filter still counts as rendered.
    bool any = false, outputs = false;
    for (const Ref<IPin>& pin : PinsOf(filter)) {
      if (DirectionOf(pin.get()) != PINDIR_OUTPUT) continue;
      outputs = true;
      if (IsConnected(pin.get())) {
        any = true;
        continue;
      }
      if (RenderPin(pin.get(), depth)) any = true;
    }
    return any || !outputs;
  }

  // Removes `filter` with every filter that only it feeds (what a failed
  // render inserted below it).
  void RemoveDownstream(IBaseFilter* filter) {
    // Each connection is broken before the recursion descends, and the filter itself is removed
    // last.
    for (const Ref<IPin>& pin : PinsOf(filter)) {
      if (DirectionOf(pin.get()) != PINDIR_OUTPUT) continue;
      Ref<IPin> peer;
      if (SUCCEEDED(pin->ConnectedTo(peer.out())) && peer) {
        Ref<IBaseFilter> next = FilterOf(peer.get());
        DisconnectBoth(pin.get());
        if (next) RemoveDownstream(next.get());
      }
    }
    RemoveFilter(filter);
  }

  // ---- states ----

  // The filters ordered renderers first, then upstream.
  std::vector<Ref<IBaseFilter>> DownstreamFirst() {
    // Repeated passes move a filter to `order` once none of the filters it feeds remain in `left`.
    // For a source, decoder and renderer in that order, the passes place the renderer, then the
    // decoder, then the source. Peers outside the graph are never in `left`, so they do not hold a
    // filter back.
    std::vector<Ref<IBaseFilter>> order, left;
    for (const Entry& e : filters_) left.push_back(e.filter);
    while (!left.empty()) {
      bool progress = false;
      for (auto it = left.begin(); it != left.end();) {
        // Ready when every filter it feeds is already placed.
        bool ready = true;
        for (const Ref<IPin>& pin : PinsOf(it->get())) {
          if (DirectionOf(pin.get()) != PINDIR_OUTPUT) continue;
          Ref<IPin> peer;
          // Unconnected outputs put no condition on the order.
          if (FAILED(pin->ConnectedTo(peer.out())) || !peer) continue;
          Ref<IBaseFilter> next = FilterOf(peer.get());
          if (std::any_of(left.begin(), left.end(), [&](const Ref<IBaseFilter>& f) { return f.get() == next.get(); })) {
            ready = false;
          }
        }
        if (ready) {
          order.push_back(*it);
          it = left.erase(it);
          progress = true;
        } else {
          ++it;
        }
      }
      if (!progress) {   // a cycle: take the rest as they are
        order.insert(order.end(), left.begin(), left.end());
        break;
      }
    }
    return order;
  }

  // Every filter is changed even after a failure; the first failure is what is returned.
  template <typename Change>
  HRESULT ForEachDownstreamFirst(Change change) {
    HRESULT result = S_OK;
    for (const Ref<IBaseFilter>& f : DownstreamFirst()) {
      const HRESULT hr = change(f.get());
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
  }

  // A filter with no output pins and at least one connected input. Unconnected filters and filters
  // with outputs are not counted.
  static bool IsRenderer(IBaseFilter* filter) {
    bool connectedInput = false;
    for (const Ref<IPin>& pin : PinsOf(filter)) {
      if (DirectionOf(pin.get()) == PINDIR_OUTPUT) return false;
      if (IsConnected(pin.get())) connectedInput = true;
    }
    return connectedInput;
  }

  // Starts a new segment at `stoppedPosition_`. It counts renderers for EC_COMPLETE, clears
  // completion, hands each seekable filter its start, stop and rate, and then pauses the filters
  // renderers first.
  HRESULT PauseFromStopped() {
    int renderers = 0;
    for (const Entry& e : filters_) {
      if (IsRenderer(e.filter.get())) ++renderers;
    }
    {
      // Reset under the events' lock because Notify reads these from streaming threads.
      std::lock_guard<std::mutex> lock(eventMutex_);
      renderers_ = renderers;
      finished_.clear();
      completion_ = 0;
    }
    segmentStart_ = stoppedPosition_;
    for (const Entry& e : filters_) {
      if (Ref<IFfSeekable> source = Query<IFfSeekable>(e.filter.get(), IID_IFfSeekable)) {
        source->SetStart(segmentStart_, stop_, rate_);
      }
    }
    // A new segment has played nothing yet, so a run begins at its start.
    pausedStream_ = 0;
    state_ = State_Paused;
    const HRESULT hr = ForEachDownstreamFirst([](IBaseFilter* f) { return f->Pause(); });
    // Any filter refusing to pause returns the whole graph to Stopped.
    if (FAILED(hr)) Stop();
    return hr;
  }

  // Running again is a no-op. From Stopped the graph passes through Pause first, so the sources
  // are positioned before any filter runs.
  HRESULT RunAt(REFERENCE_TIME start) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ == State_Running) return S_OK;
    if (state_ == State_Stopped) {
      const HRESULT hr = PauseFromStopped();
      if (FAILED(hr)) {
        Abort(hr);
        return hr;
      }
    }
    // Stream time 0 is at runStart_: a resumed run continues where it paused.
    runStart_ = start >= 0 ? start : (clock_ ? ClockNow(clock_.get()) + kRunSlack - pausedStream_ : 0);
    // The graph's state changes before the filters are told, and a filter failing to run aborts
    // the whole graph.
    state_ = State_Running;
    const REFERENCE_TIME at = runStart_;
    // Clock now 5,000,000 with 2,000,000 already played gives 5,000,000 + 100,000 - 2,000,000 =
    // 3,100,000. Stream time then reaches 2,000,000 at clock 5,100,000, and playback resumes where
    // it paused. Without a clock, `runStart_` is 0.
    const HRESULT hr = ForEachDownstreamFirst([at](IBaseFilter* f) { return f->Run(at); });
    if (FAILED(hr)) Abort(hr);
    return hr;
  }

  // A run that could not start: the graph stops and reports the error as a
  // streaming error would.
  void Abort(HRESULT hr) {
    // Stop takes the graph's lock recursively. The events' lock is taken afterwards, so lock order
    // here is graph then events, and Notify needs only the events' lock.
    Stop();
    {
      // `completion_` is set even over an earlier value, so WaitForCompletion on the stopped graph
      // reports EC_ERRORABORT. The event's first parameter carries the failing HRESULT.
      std::lock_guard<std::mutex> lock(eventMutex_);
      completion_ = EC_ERRORABORT;
      Post(EC_ERRORABORT, hr, 0);
    }
    eventWake_.notify_all();
  }

  // Seeking and rate changes restart streaming from `position` in the
  // state the graph was in.
  HRESULT Restart(REFERENCE_TIME position) {
    const FILTER_STATE was = state_;
    if (was != State_Stopped) {
      // The filters are stopped directly rather than through Stop, so `stoppedPosition_` becomes
      // `position` instead of the position playback had reached. Failures while stopping are not
      // reported.
      state_ = State_Stopped;
      ForEachDownstreamFirst([](IBaseFilter* f) { return f->Stop(); });
    }
    // A stopped graph only records the position; a paused or running graph starts a new segment
    // there and returns to its earlier state.
    stoppedPosition_ = position;
    if (was == State_Stopped) return S_OK;
    HRESULT hr = PauseFromStopped();
    if (SUCCEEDED(hr) && was == State_Running) hr = RunAt(-1);
    return hr;
  }

  // Stream time: how far the running graph has played since its segment
  // began, in clock units.
  REFERENCE_TIME StreamTimeLocked() const {
    // During the run slack the clock is still before `runStart_`, so the difference is clamped to
    // 0 rather than going negative.
    if (state_ == State_Paused) return pausedStream_;
    if (state_ != State_Running || !clock_) return 0;
    return std::max<REFERENCE_TIME>(0, ClockNow(clock_.get()) - runStart_);
  }

  // With a clock, the position is segment start plus stream time times rate: a segment at
  // 100,000,000 with 20,000,000 played at rate 1.5 gives 130,000,000.
  REFERENCE_TIME CurrentLocked() {
    if (state_ == State_Stopped) return stoppedPosition_;
    Ref<IFfSeekable> source = Seekable();
    REFERENCE_TIME position;
    if (clock_) {
      position = segmentStart_ + static_cast<REFERENCE_TIME>(static_cast<double>(StreamTimeLocked()) * rate_);
    } else {
      // Without a clock, the position is the last time the source delivered. Once the graph has
      // completed it is INT64_MAX, which the clamp below turns into the end.
      position = source ? source->LastDelivered() : segmentStart_;
      std::lock_guard<std::mutex> lock(eventMutex_);
      if (completion_ == EC_COMPLETE) position = INT64_MAX;
    }
    // The end is the set stop, else the source's duration, else unbounded.
    const REFERENCE_TIME end = stop_ >= 0 ? stop_ : (source ? source->Duration() : INT64_MAX);
    return std::min(position, end);
  }

  // The first filter in insertion order that answers IFfSeekable; every seek, duration and
  // frame-time query uses it.
  Ref<IFfSeekable> Seekable() {
    for (const Entry& e : filters_) {
      if (Ref<IFfSeekable> source = Query<IFfSeekable>(e.filter.get(), IID_IFfSeekable)) return source;
    }
    return {};
  }

  LONGLONG ToFormat(REFERENCE_TIME time, IFfSeekable* source) const {
    if (timeFormat_ != TIME_FORMAT_FRAME) return time;
    const REFERENCE_TIME frame = source->FrameTime();
    // Rounds to the nearest frame, and answers 0 frames when the source has no frame time.
    return frame > 0 ? (time + frame / 2) / frame : 0;
  }

  REFERENCE_TIME FromFormat(LONGLONG value, IFfSeekable* source) const {
    if (timeFormat_ != TIME_FORMAT_FRAME) return value;
    const REFERENCE_TIME frame = source->FrameTime();
    // A frame count too large to convert, or a frame time that is not positive, gives INT64_MAX.
    if (frame <= 0 || value > INT64_MAX / frame) return INT64_MAX;
    return value * frame;
  }

  // ---- events ----
  void Post(LONG code, LONG_PTR param1, LONG_PTR param2) {
    // Callers hold `eventMutex_`. The handle is set on every post and reset by GetEvent only when
    // the queue empties.
    events_.push_back({code, param1, param2});
    if (eventHandle_ != nullptr) SetEvent(eventHandle_);
  }

  template <typename Ready>
  bool WaitEvents(std::unique_lock<std::mutex>& lock, LONG milliseconds, Ready ready) {
    // On a timeout, wait_for answers the predicate's value, so an event that arrives at the
    // deadline still counts.
    if (milliseconds < 0) {   // INFINITE
      eventWake_.wait(lock, ready);
      return true;
    }
    return eventWake_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
  }

  // Atomic because COM references may be added and released from any thread. Construction holds
  // the first reference.
  std::atomic<ULONG> refs_{1};
  // Recursive because locked methods call other locked methods, for example RenderFile calling
  // AddFilter and Abort calling Stop.
  std::recursive_mutex mutex_;
  std::vector<Entry> filters_;
  Ref<IReferenceClock> clock_;
  FILTER_STATE state_ = State_Stopped;
  REFERENCE_TIME runStart_ = 0;          // clock time of stream time 0
  REFERENCE_TIME pausedStream_ = 0;      // stream time when paused
  REFERENCE_TIME segmentStart_ = 0;      // media time of stream time 0
  REFERENCE_TIME stoppedPosition_ = 0;   // where the next run starts
  // A negative value means no stop was set and playback runs to the end of the media.
  REFERENCE_TIME stop_ = -1;             // -1: the end
  double rate_ = 1.0;
  GUID timeFormat_ = TIME_FORMAT_MEDIA_TIME;
  // 0 is the default volume, which AddFilter does not push to new filters.
  LONG volume_ = 0;

  // The only lock Notify takes, so streaming threads never wait on the graph's lock.
  std::mutex eventMutex_;
  std::condition_variable eventWake_;
  std::deque<Event> events_;
  // Compared with `renderers_`; cleared at the start of each segment.
  std::vector<LONG_PTR> finished_;   // renderers that reported EC_COMPLETE
  int renderers_ = 0;
  // 0 until the segment completes or aborts; then EC_COMPLETE, EC_ERRORABORT or EC_USERABORT.
  LONG completion_ = 0;
  HANDLE eventHandle_ = nullptr;
};

// The graph starts with one reference. A successful QueryInterface adds the caller's reference
// before Release drops the construction one, so a failed query deletes the graph and a successful
// one leaves the caller the only reference.
HRESULT CreateFilterGraph(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  auto* graph = new (std::nothrow) FilterGraph();
  if (graph == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = graph->QueryInterface(iid, object);
  static_cast<IGraphBuilder*>(graph)->Release();
  return hr;
}

}  // namespace Platform::DShow

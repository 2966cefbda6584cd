// The DirectShow base classes without a graph: a small push source, an
// in-place filter that adds 1 to every byte and a recording renderer,
// connected and driven here (Connect, Pause, Run, Stop) as a graph would;
// the async reader over a memory stream; and the null renderer. The
// streaming thread is a thread of the test, which pushes samples; every
// wait for a result has a generous deadline and the assertions are on what
// arrived, never on how long it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "DShowBase.h"
#include "Win32Kernel.h"
#include "Win32Ole.h"

namespace MD_FILE_LOCAL {

// Caps every wait in these tests: WaitRendered, WaitFor, WaitAdvised and the GetState calls that
// take a timeout. A working run never comes near it. A hang fails after this long instead of
// blocking the suite forever.
constexpr auto kDeadline = std::chrono::seconds(20);
// Must match the sample size VideoType gives for its defaults: 4 x 4 x 32 / 8 = 64. Push fills
// this many bytes into each delivery buffer, and the two DecideBufferSize methods ask for buffers
// of this size.
constexpr LONG kFrameBytes = 64;   // 4 x 4 pixels of 32 bits

// Only biSize, the width, the height, the bit count and the planes are set; the rest of the header
// stays zero. Two calls with the same arguments therefore give equal types, while another width
// gives another format block. The sample size is worked from the shape, so VideoType(g, 8, 4)
// gives 8 x 4 x 32 / 8 = 128 bytes.
D_CMediaType VideoType(const GUID& subtype, LONG width = 4, LONG height = 4, WORD bits = 32) {
  D_CMediaType type;
  type.SetType(&MEDIATYPE_Video);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER header{};
  header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header.bmiHeader.biWidth = width;
  header.bmiHeader.biHeight = height;
  header.bmiHeader.biBitCount = bits;
  header.bmiHeader.biPlanes = 1;
  type.SetFormat(reinterpret_cast<const BYTE*>(&header), sizeof(header));
  type.SetSampleSize(static_cast<ULONG>(width * height * bits / 8));
  return type;
}

// ---- a push source ----

class TestSource;

// An output pin whose types are exactly the entries of `offers`, tried in vector order.
class TestSourcePin final : public D_CBaseOutputPin {
 public:
  TestSourcePin(TestSource* filter, D_CCritSec* lock, HRESULT* hr);
  // Compares only the major type and subtype, not the format, so any RGB32 video type matches the
  // default offer. A miss gives S_FALSE rather than a failure code.
  HRESULT CheckMediaType(const D_CMediaType* type) override {
    for (const D_CMediaType& offer : offers)
      if (type->majortype == offer.majortype && type->subtype == offer.subtype) return S_OK;
    return S_FALSE;
  }
  // Enumerates `offers` by position. VFW_S_NO_MORE_ITEMS past the end stops the negotiation from
  // trying further output types.
  HRESULT GetMediaType(int position, D_CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position >= static_cast<int>(offers.size())) return VFW_S_NO_MORE_ITEMS;
    return type->Set(offers[static_cast<size_t>(position)]);
  }
  // Asks for 2 buffers of kFrameBytes with alignment 1, then checks what the allocator actually
  // granted. A grant smaller than asked fails the connection instead of letting Push overrun a
  // buffer.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
    ALLOCATOR_PROPERTIES want{2, kFrameBytes, 1, 0};
    ALLOCATOR_PROPERTIES got{};
    const HRESULT hr = allocator->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    return got.cBuffers >= 2 && got.cbBuffer >= kFrameBytes ? S_OK : E_FAIL;
  }
  // Public so a test can clear or extend it before connecting. It holds only the constructor's
  // RGB32 type unless changed.
  std::vector<D_CMediaType> offers;
};

// A filter with one output pin that shares the filter's lock. It has no thread of its own: Push
// runs on whatever thread calls it, which makes that thread the streaming thread.
class TestSource final : public D_CBaseFilter {
 public:
  // `outer` goes to the base for aggregation, which the Outer class below uses. lock_ is declared
  // before pin_, so it is constructed before the pin that keeps its address.
  explicit TestSource(const char* name = "Test source", IUnknown* outer = nullptr)
      : D_CBaseFilter(name, outer, &lock_, GUID_NULL), pin_(this, &lock_, nullptr) {
    pin_.offers.push_back(VideoType(MEDIASUBTYPE_RGB32));
  }
  int GetPinCount() override { return 1; }
  // Any index other than 0 gives null, matching the count of one pin.
  D_CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  TestSourcePin* Pin() { return &pin_; }

  // One frame filled with `value`, delivered on the caller's thread.
  HRESULT Push(BYTE value, REFERENCE_TIME start, REFERENCE_TIME stop, bool preroll = false) {
    // The buffer comes from the allocator agreed when the pin connected. A failure here is
    // returned unchanged, and nothing is delivered.
    IMediaSample* sample = nullptr;
    HRESULT hr = pin_.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The whole frame gets one value, so the renderer's first and last byte show it. Through
    // AddOne, a value of 10 * i arrives as 10 * i + 1.
    std::memset(data, value, kFrameBytes);
    sample->SetActualDataLength(kFrameBytes);
    // The preroll flag marks a sample that is to be passed along but never shown; the streaming
    // test sends one timed -1000..0.
    sample->SetTime(&start, &stop);
    sample->SetPreroll(preroll);
    {
      // The address is recorded before delivery, so a test can compare it with the buffer the
      // renderer saw. The mutex guards `pushed`, which Push fills on the streaming thread while
      // the test thread reads it.
      std::lock_guard<std::mutex> lock(mutex);
      pushed.push_back(data);
    }
    // The downstream result comes back as is, for example VFW_E_SAMPLE_REJECTED_EOS after the end
    // of stream or S_FALSE while flushing. Release then drops only the source's own reference; a
    // renderer holding the sample in pause keeps it alive.
    hr = pin_.Deliver(sample);
    sample->Release();
    return hr;
  }
  std::mutex mutex;
  // These are raw pointers into allocator memory. They are readable only while that allocator
  // lives, as in the copy test, which reads them before the Chain goes away.
  std::vector<BYTE*> pushed;   // the buffers handed downstream

 private:
  // Shared by the filter and its pin, and constructed before pin_ because of the declaration
  // order.
  D_CCritSec lock_;
  TestSourcePin pin_;
};

// The pin's name "Out" is what the tests' FindPin and QueryPinInfo look for.
TestSourcePin::TestSourcePin(TestSource* filter, D_CCritSec* lock, HRESULT* hr)
    : D_CBaseOutputPin("Test source pin", filter, lock, hr, u"Out") {}

// ---- an in-place filter: every byte + 1 ----

class AddOne final : public D_CTransInPlaceFilter {
 public:
  AddOne() : D_CTransInPlaceFilter("Add one", nullptr, GUID_NULL, nullptr, true) {}
  // Accepts video of any subtype; in the chain, the renderer is what narrows the type to RGB32.
  HRESULT CheckInputType(const D_CMediaType* type) override {
    return type->majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Adds 1, wrapping at 255, to each byte of the actual data length in the sample's own buffer. It
  // counts every call, the preroll sample included, so five shown samples plus one preroll give 6.
  HRESULT Transform(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    for (LONG i = 0; i < sample->GetActualDataLength(); ++i) ++data[i];
    ++transformed;
    return S_OK;
  }
  // Atomic because the streaming thread increments it while the test thread reads it.
  std::atomic<int> transformed{0};
};

// ---- a recording renderer ----

struct Rendered {
  // What the renderer saw of one sample. The first and last byte show whether the filter ran over
  // the whole frame; `buffer` tells a copy from the source's own memory; `discontinuity` records
  // the sample's flag.
  BYTE first;
  BYTE last;
  REFERENCE_TIME start;
  REFERENCE_TIME stop;
  BYTE* buffer;
  bool discontinuity;
};

class TestRenderer;

// The renderer's pin, optionally offering types and optionally refusing
// every allocator but its own.
class TestRendererPin final : public D_CRendererInputPin {
 public:
  // `offers` feeds GetMediaType, so the renderer can propose types of its own during negotiation.
  // ownAllocatorOnly makes the pin refuse any allocator other than its own.
  TestRendererPin(D_CBaseRenderer* renderer, std::vector<D_CMediaType> offers, bool ownAllocatorOnly)
      : D_CRendererInputPin(renderer, nullptr, u"In"), offers_(std::move(offers)), ownOnly_(ownAllocatorOnly) {}
  HRESULT GetMediaType(int position, D_CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position >= static_cast<int>(offers_.size())) return VFW_S_NO_MORE_ITEMS;
    return type->Set(offers_[static_cast<size_t>(position)]);
  }
  // GetAllocator hands out a reference that is released at once, because the pointer is only
  // compared. Refusing the upstream allocator leaves AddOne with different allocators on its two
  // pins, which forces it to copy.
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override {
    if (ownOnly_) {
      IMemAllocator* own = nullptr;
      GetAllocator(&own);
      own->Release();
      if (allocator != own) return E_FAIL;
    }
    return D_CRendererInputPin::NotifyAllocator(allocator, readOnly);
  }

 private:
  std::vector<D_CMediaType> offers_;
  bool ownOnly_;
};

// Accepts video whose subtype is in `accepted_`. It records each rendered sample under mutex_ and
// wakes `changed`, so the test thread can wait for a count.
class TestRenderer final : public D_CBaseRenderer {
 public:
  explicit TestRenderer(std::vector<GUID> accepted, std::vector<D_CMediaType> offers = {},
                        bool ownAllocatorOnly = false)
      : D_CBaseRenderer(GUID_NULL, "Test renderer", nullptr, nullptr), accepted_(std::move(accepted)) {
    // Installs the custom pin as the renderer's input. GetPin(0) then gives a pin with the offers
    // and allocator rule passed in.
    input_ = new TestRendererPin(this, std::move(offers), ownAllocatorOnly);
  }
  // Checks a null type first, then requires video, then requires a listed subtype. The format is
  // never looked at.
  HRESULT CheckMediaType(const D_CMediaType* type) override {
    if (type == nullptr) return E_POINTER;
    if (type->majortype != MEDIATYPE_Video) return E_FAIL;
    return std::find(accepted_.begin(), accepted_.end(), type->subtype) != accepted_.end() ? S_OK : E_FAIL;
  }
  // Reads data[0] and data[length - 1], so every sample rendered needs at least one byte; Push
  // always sets 64. The times start at 0 and are overwritten by GetTime.
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();
    Rendered r{data[0], data[length - 1], 0, 0, data, sample->IsDiscontinuity() == S_OK};
    sample->GetTime(&r.start, &r.stop);
    std::lock_guard<std::mutex> lock(mutex_);
    rendered_.push_back(r);
    changed.notify_all();
    return S_OK;
  }
  // Counts the first-sample notifications. The pause test expects exactly one once a sample
  // arrives while paused.
  void OnReceiveFirstSample(IMediaSample*) override { ++firstSamples; }

  // Gives true as soon as at least `count` samples are recorded, even if they came before the
  // call, and false once kDeadline passes. The predicate form also covers spurious wakeups.
  bool WaitRendered(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed.wait_for(lock, kDeadline, [&] { return rendered_.size() >= count; });
  }
  // Returns a copy, so the caller can look at it without the lock while streaming goes on.
  std::vector<Rendered> RenderedSoFar() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rendered_;
  }
  std::atomic<int> firstSamples{0};
  std::condition_variable changed;

 private:
  std::vector<GUID> accepted_;
  std::mutex mutex_;
  std::vector<Rendered> rendered_;
};

// ---- a graph that only takes events ----

struct Event {
  LONG code;
  LONG_PTR param1;
  LONG_PTR param2;
};

class EventGraph final : public IFilterGraph, public IMediaEventSink {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    // IUnknown is answered with the IFilterGraph face, so both queries give one identity pointer.
    // Each successful query adds a reference that the caller must release.
    if (iid == IID_IUnknown || iid == IID_IFilterGraph) {
      *object = static_cast<IFilterGraph*>(this);
    } else if (iid == IID_IMediaEventSink) {
      *object = static_cast<IMediaEventSink*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  // Records the pin; the reconnection itself is the graph's business.
  HRESULT Reconnect(IPin* pin) override {
    reconnected.push_back(pin);
    return S_OK;
  }
  HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }
  // May be called on the streaming thread, for example for EC_COMPLETE, so the event list is
  // locked and waiters are woken.
  HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({code, param1, param2});
    changed_.notify_all();
    return S_OK;
  }
  // Gives true if an event with `code` has arrived at any time, before the call included, and
  // false after kDeadline.
  bool WaitFor(LONG code) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] {
      return std::any_of(events_.begin(), events_.end(), [&](const Event& e) { return e.code == code; });
    });
  }
  std::vector<IPin*> reconnected;
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  // Private so that only Release can destroy the object.
  ~EventGraph() = default;
  std::atomic<ULONG> refs_{1};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// ---- a clock the test moves by hand ----

class ManualClock final : public IReferenceClock {
 public:
  // A reference clock whose time moves only when the test calls Advance. Each advice fires once,
  // when the clock reaches its due time or if it is already due when asked.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IReferenceClock) {
      AddRef();
      *object = static_cast<IReferenceClock*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTime(REFERENCE_TIME* time) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *time = now_;
    return S_OK;
  }
  // The due time is base + offset. If it has already passed, the event is set at once and nothing
  // is stored; otherwise it waits in advices_ under a new cookie. After Run(500), a sample at
  // stream time 0 should be due at 500, which is what the clock test waits for.
  HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, HANDLE event, DWORD_PTR* cookie) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *cookie = ++lastCookie_;
    if (base + offset <= now_) {
      SetEvent(event);
    } else {
      advices_.push_back({base + offset, event, *cookie});
    }
    changed_.notify_all();
    return S_OK;
  }
  HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD_PTR*) override { return E_NOTIMPL; }
  // S_OK only when the cookie was still pending. An advice that already fired was erased by
  // Advance or never stored, so it gives S_FALSE.
  HRESULT Unadvise(DWORD_PTR cookie) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto before = advices_.size();
    advices_.erase(std::remove_if(advices_.begin(), advices_.end(), [&](const Advice& a) { return a.cookie == cookie; }),
                   advices_.end());
    return advices_.size() != before ? S_OK : S_FALSE;
  }
  // Sets the time outright; no check stops it going back. Every advice due at or before the new
  // time is fired and erased, so each event is set at most once.
  void Advance(REFERENCE_TIME to) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = to;
    for (auto it = advices_.begin(); it != advices_.end();) {
      if (it->due <= now_) {
        SetEvent(it->event);
        it = advices_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Waits until someone waits on the clock for `due`.
  bool WaitAdvised(REFERENCE_TIME due) {
    // Looks only at stored, not yet fired advices with exactly this due time. The test must
    // therefore wait for an advice before advancing past it. An advice that was due already when
    // made is never seen here.
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] {
      return std::any_of(advices_.begin(), advices_.end(), [&](const Advice& a) { return a.due == due; });
    });
  }

 private:
  // One pending wake-up: the time it is due, the event to set, and the cookie that names it for
  // Unadvise.
  struct Advice {
    REFERENCE_TIME due;
    HANDLE event;
    DWORD_PTR cookie;
  };
  ~ManualClock() = default;
  std::atomic<ULONG> refs_{1};
  std::mutex mutex_;
  std::condition_variable changed_;
  REFERENCE_TIME now_ = 0;
  // Pre-incremented in AdviseTime, so the first cookie is 1 and 0 is never handed out.
  DWORD_PTR lastCookie_ = 0;
  std::vector<Advice> advices_;
};

// ---- helpers ----

void DisconnectBoth(D_CBasePin* a) {
  // Each end is disconnected by its own call, the peer first. Both calls are expected to give
  // S_OK, so the pin must be connected and its filter stopped.
  IPin* other = a->GetConnected();
  if (other != nullptr) {
    EXPECT_EQ(other->Disconnect(), S_OK);
  }
  EXPECT_EQ(a->Disconnect(), S_OK);
}

// Source -> add one -> renderer, connected with no type given.
struct Chain {
  // Each filter and the graph start with the one reference the Chain owns; the destructor expects
  // each of those to be the last.
  TestSource* source = new TestSource;
  AddOne* inPlace = new AddOne;
  TestRenderer* renderer;
  EventGraph* graph = new EventGraph;

  // Only the renderer joins the graph, so every event comes from it. AddOne stays out of the graph
  // unless a test joins it, which matters for reconnection.
  explicit Chain(bool rendererOwnAllocatorOnly = false)
      : renderer(new TestRenderer({MEDIASUBTYPE_RGB32}, {}, rendererOwnAllocatorOnly)) {
    EXPECT_EQ(renderer->JoinFilterGraph(graph, u"Renderer"), S_OK);
  }
  // No type is given, so each hop negotiates RGB32, the only type both ends take. An ASSERT here
  // leaves only this method, not the test.
  void Connect() {
    ASSERT_EQ(source->Pin()->Connect(inPlace->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(inPlace->GetPin(1)->Connect(renderer->GetPin(0), nullptr), S_OK);
  }
  // Pauses downstream first, so no filter gets samples before it is paused. The renderer's result
  // is only checked for success, because it may give S_FALSE while it waits for data.
  void Pause() {
    EXPECT_TRUE(SUCCEEDED(renderer->Pause()));
    EXPECT_EQ(inPlace->Pause(), S_OK);
    EXPECT_EQ(source->Pause(), S_OK);
  }
  // `start` is the clock time at which stream time 0 falls.
  void Run(REFERENCE_TIME start) {
    EXPECT_EQ(renderer->Run(start), S_OK);
    EXPECT_EQ(inPlace->Run(start), S_OK);
    EXPECT_EQ(source->Run(start), S_OK);
  }
  // Downstream first, as a graph does.
  void Stop() {
    // The destructor calls Stop again after a test may have stopped already. These expectations
    // therefore need Stop on a stopped filter to give S_OK.
    EXPECT_EQ(renderer->Stop(), S_OK);
    EXPECT_EQ(inPlace->Stop(), S_OK);
    EXPECT_EQ(source->Stop(), S_OK);
  }
  // Stops, disconnects whichever hops are still connected and leaves the graph, all before the
  // releases. The graph goes last, after the renderer no longer refers to it.
  ~Chain() {
    Stop();
    if (source->Pin()->IsConnected()) DisconnectBoth(source->Pin());
    if (inPlace->GetPin(1)->IsConnected()) DisconnectBoth(inPlace->GetPin(1));
    renderer->JoinFilterGraph(nullptr, nullptr);
    // Nothing else holds a reference: each filter goes with its last one.
    EXPECT_EQ(source->Release(), 0u);
    EXPECT_EQ(inPlace->Release(), 0u);
    EXPECT_EQ(renderer->Release(), 0u);
    EXPECT_EQ(graph->Release(), 0u);
  }
};

// ---- connection ----

TEST(DShowBaseTest, ChainAgreesTheSourceTypeAndOneAllocatorThroughTheInPlaceFilter) {
  Chain chain;
  chain.Connect();
  const D_CMediaType expected = VideoType(MEDIASUBTYPE_RGB32);
  // All four pins of the two hops must report the same full type, format included.
  for (D_CBasePin* pin : {static_cast<D_CBasePin*>(chain.source->Pin()), chain.inPlace->GetPin(0),
                          chain.inPlace->GetPin(1), chain.renderer->GetPin(0)}) {
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(pin->ConnectionMediaType(&type), S_OK);
    EXPECT_TRUE(D_CMediaType(type) == expected);
    // ConnectionMediaType fills `type` with its own format block, which is freed here on each
    // pass.
    FreeMediaType(type);
  }
  // The upstream allocator goes through untouched: no copies.
  IMemAllocator* shared = chain.source->Pin()->PeekAllocator();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(chain.inPlace->InPlaceInput()->PeekAllocator(), shared);
  EXPECT_EQ(chain.inPlace->InPlaceOutput()->PeekAllocator(), shared);
  EXPECT_EQ(chain.renderer->InputPin()->PeekAllocator(), shared);
  ALLOCATOR_PROPERTIES props{};
  ASSERT_EQ(shared->GetProperties(&props), S_OK);
  // These are exactly the numbers TestSourcePin::DecideBufferSize asked for. The source's request
  // therefore set the one allocator that all four pins share.
  EXPECT_EQ(props.cBuffers, 2);
  EXPECT_EQ(props.cbBuffer, kFrameBytes);
  // A connected pin refuses a second connection.
  EXPECT_EQ(chain.source->Pin()->Connect(chain.renderer->GetPin(0), nullptr), VFW_E_ALREADY_CONNECTED);
}

// One negotiation scenario. partialSubtype null means Connect gets no type; `chosen` is null when
// the connection is meant to fail.
struct NegotiationCase {
  const char* name;
  std::vector<GUID> sourceOffers;
  std::vector<GUID> rendererOffers;
  std::vector<GUID> rendererAccepts;
  const GUID* partialSubtype;   // null: no type given to Connect
  HRESULT expected;
  const GUID* chosen;
};

TEST(DShowBaseTest, NegotiationTriesTheInputPinsTypesThenTheOutputPinsNarrowedByThePartialType) {
  // The expected order: the renderer's own offers first, then the source's, each kept only if the
  // partial type matches and both ends accept it. In the third case the renderer offers YV12,
  // which the source's CheckMediaType refuses, so RGB32 is chosen from the source's list.
  const std::vector<NegotiationCase> cases = {
      {"output's first when the input offers none", {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24}, {},
       {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24}, nullptr, S_OK, &MEDIASUBTYPE_RGB32},
      {"the input's offer first", {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24}, {MEDIASUBTYPE_RGB24},
       {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24}, nullptr, S_OK, &MEDIASUBTYPE_RGB24},
      {"an input offer the output refuses is skipped", {MEDIASUBTYPE_RGB32}, {MEDIASUBTYPE_YV12},
       {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_YV12}, nullptr, S_OK, &MEDIASUBTYPE_RGB32},
      {"the partial type narrows", {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24}, {},
       {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24}, &MEDIASUBTYPE_RGB24, S_OK, &MEDIASUBTYPE_RGB24},
      {"nothing acceptable", {MEDIASUBTYPE_RGB32}, {}, {MEDIASUBTYPE_YV12}, nullptr, VFW_E_NO_ACCEPTABLE_TYPES,
       nullptr},
      {"the partial type excludes all", {MEDIASUBTYPE_RGB32}, {}, {MEDIASUBTYPE_RGB32}, &MEDIASUBTYPE_NV12,
       VFW_E_NO_ACCEPTABLE_TYPES, nullptr},
  };
  for (const NegotiationCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* source = new TestSource;
    // Drops the constructor's default RGB32, so the case's list is all the source offers.
    source->Pin()->offers.clear();
    for (const GUID& g : c.sourceOffers) source->Pin()->offers.push_back(VideoType(g));
    std::vector<D_CMediaType> offers;
    for (const GUID& g : c.rendererOffers) offers.push_back(VideoType(g));
    auto* renderer = new TestRenderer(c.rendererAccepts, offers);
    // A partial type is given only a major type and a subtype, with no format, so it matches on
    // those fields alone.
    D_CMediaType partial;
    if (c.partialSubtype != nullptr) {
      partial.SetType(&MEDIATYPE_Video);
      partial.SetSubtype(c.partialSubtype);
    }
    EXPECT_EQ(source->Pin()->Connect(renderer->GetPin(0), c.partialSubtype != nullptr ? &partial : nullptr),
              c.expected);
    // On success both ends must agree on the subtype; they are disconnected before release.
    if (c.chosen != nullptr) {
      EXPECT_TRUE(renderer->GetPin(0)->CurrentMediaType().subtype == *c.chosen);
      EXPECT_TRUE(source->Pin()->CurrentMediaType().subtype == *c.chosen);
      DisconnectBoth(source->Pin());
    } else {
      // A failed negotiation leaves both ends free.
      EXPECT_FALSE(source->Pin()->IsConnected());
      EXPECT_FALSE(renderer->GetPin(0)->IsConnected());
      EXPECT_EQ(source->Pin()->PeekAllocator(), nullptr);
    }
    // A count of 0 after a failed connection shows that neither end kept a reference to the other.
    EXPECT_EQ(source->Release(), 0u);
    EXPECT_EQ(renderer->Release(), 0u);
  }
}

TEST(DShowBaseTest, ConnectingTwoOutputPinsIsRefusedAndPinsEnumerateWithTheirFilter) {
  auto* a = new TestSource;
  auto* b = new TestSource;
  // Two output pins are refused with VFW_E_INVALID_DIRECTION, whether through Connect or straight
  // through ReceiveConnection.
  EXPECT_EQ(a->Pin()->Connect(b->Pin(), nullptr), VFW_E_INVALID_DIRECTION);
  EXPECT_EQ(a->Pin()->ReceiveConnection(b->Pin(), &a->Pin()->offers[0]), VFW_E_INVALID_DIRECTION);
  EXPECT_FALSE(a->Pin()->IsConnected());

  IEnumPins* pins = nullptr;
  ASSERT_EQ(a->EnumPins(&pins), S_OK);
  IPin* got[2] = {};
  ULONG fetched = 0;
  // Two are asked for but the filter has one pin, so the result is S_FALSE with `fetched` at 1.
  EXPECT_EQ(pins->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(got[0], static_cast<IPin*>(a->Pin()));
  PIN_INFO info{};
  ASSERT_EQ(got[0]->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(info.dir, PINDIR_OUTPUT);
  EXPECT_EQ(std::u16string(info.achName), u"Out");
  // QueryPinInfo hands back a reference to the filter, and Next one to the pin; both are released.
  info.pFilter->Release();
  got[0]->Release();
  // A changed pin version puts the existing enumerator out of step, so its next Next fails with
  // VFW_E_ENUM_OUT_OF_SYNC.
  a->IncrementPinVersion();
  EXPECT_EQ(pins->Next(1, got, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
  pins->Release();

  IPin* found = nullptr;
  EXPECT_EQ(a->FindPin(u"Out", &found), S_OK);
  found->Release();
  // The source has no pin named "In".
  EXPECT_EQ(a->FindPin(u"In", &found), VFW_E_NOT_FOUND);
  EXPECT_EQ(a->Release(), 0u);
  EXPECT_EQ(b->Release(), 0u);
}

// ---- streaming ----

TEST(DShowBaseTest, SamplesReachTheRendererInOrderWithTheirTimesThenTheEndOfStream) {
  Chain chain;
  chain.Connect();
  chain.Pause();
  chain.Run(0);
  HRESULT pushed[5] = {};
  HRESULT eos = E_FAIL;
  HRESULT preroll = E_FAIL;
  std::thread streaming([&] {
    // The preroll sample passes through AddOne but is never rendered, so it shows up in
    // `transformed` and not in `rendered`.
    preroll = chain.source->Push(200, -1000, 0, /*preroll=*/true);   // never shown
    // Frame i holds 10 * i and spans stream times 1000 * i to 1000 * i + 1000.
    for (int i = 0; i < 5; ++i) pushed[i] = chain.source->Push(static_cast<BYTE>(10 * i), 1000 * i, 1000 * i + 1000);
    eos = chain.source->Pin()->DeliverEndOfStream();
  });
  // Each Push has returned by the join, but rendering is still only checked through WaitRendered,
  // with its deadline.
  streaming.join();
  EXPECT_EQ(preroll, S_OK);
  for (HRESULT hr : pushed) EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(eos, S_OK);
  ASSERT_TRUE(chain.renderer->WaitRendered(5));
  const std::vector<Rendered> rendered = chain.renderer->RenderedSoFar();
  ASSERT_EQ(rendered.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(rendered[i].first, 10 * i + 1);   // every byte went through the filter once
    EXPECT_EQ(rendered[i].last, 10 * i + 1);
    EXPECT_EQ(rendered[i].start, 1000 * i);
    EXPECT_EQ(rendered[i].stop, 1000 * i + 1000);
  }
  // 6 = five shown samples plus the one preroll sample.
  EXPECT_EQ(chain.inPlace->transformed.load(), 6);
  ASSERT_TRUE(chain.graph->WaitFor(EC_COMPLETE));
  const std::vector<Event> events = chain.graph->Events();
  ASSERT_EQ(events.size(), 1u);
  // Only the renderer is in the graph, so there is one EC_COMPLETE. Its second parameter is the
  // renderer's IBaseFilter pointer.
  EXPECT_EQ(events[0].param2, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(chain.renderer)));
  // After the end, the renderer takes nothing more.
  EXPECT_EQ(chain.source->Push(99, 0, 1), VFW_E_SAMPLE_REJECTED_EOS);
}

TEST(DShowBaseTest, DifferentAllocatorsMakeTheInPlaceFilterCopyBeforeItWrites) {
  Chain chain(/*rendererOwnAllocatorOnly=*/true);
  chain.Connect();
  // The renderer refused the shared allocator, so AddOne's two pins now hold different ones.
  ASSERT_NE(chain.inPlace->InPlaceOutput()->PeekAllocator(), chain.inPlace->InPlaceInput()->PeekAllocator());
  chain.Pause();
  chain.Run(0);
  HRESULT pushed = E_FAIL;
  std::thread streaming([&] { pushed = chain.source->Push(7, 0, 1000); });
  streaming.join();
  EXPECT_EQ(pushed, S_OK);
  ASSERT_TRUE(chain.renderer->WaitRendered(1));
  const Rendered r = chain.renderer->RenderedSoFar()[0];
  // 7 + 1 = 8, written into the copy.
  EXPECT_EQ(r.first, 8);
  EXPECT_EQ(r.start, 0);
  EXPECT_EQ(r.stop, 1000);
  // The renderer's buffer is the copy; the source's own still holds 7.
  ASSERT_EQ(chain.source->pushed.size(), 1u);
  EXPECT_NE(r.buffer, chain.source->pushed[0]);
  EXPECT_EQ(chain.source->pushed[0][0], 7);
}

TEST(DShowBaseTest, APausedRendererCompletesItsPauseOnTheFirstSampleAndRendersItAtRun) {
  Chain chain;
  chain.Connect();
  chain.Pause();
  FILTER_STATE state = State_Stopped;
  // With no sample yet and a zero timeout, the pause is incomplete: VFW_S_STATE_INTERMEDIATE, with
  // the state already Paused.
  EXPECT_EQ(chain.renderer->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
  EXPECT_EQ(state, State_Paused);
  HRESULT pushed = E_FAIL;
  // This Push does not return while the paused renderer holds the sample, so it runs on its own
  // thread.
  std::thread streaming([&] { pushed = chain.source->Push(1, 0, 1000); });
  // Waits, up to kDeadline, for the held first sample to complete the pause.
  EXPECT_EQ(chain.renderer->GetState(static_cast<DWORD>(std::chrono::milliseconds(kDeadline).count()), &state),
            S_OK);
  EXPECT_EQ(chain.renderer->firstSamples.load(), 1);
  EXPECT_TRUE(chain.renderer->RenderedSoFar().empty());   // held, not rendered, while paused
  // Run releases the held sample, which is then rendered; only after that does the streaming
  // thread finish.
  chain.Run(0);
  ASSERT_TRUE(chain.renderer->WaitRendered(1));
  streaming.join();
  EXPECT_EQ(pushed, S_OK);
}

TEST(DShowBaseTest, StopAndFlushReleaseASampleHeldInPause) {
  for (const bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "flush" : "stop");
    Chain chain;
    chain.Connect();
    chain.Pause();
    HRESULT pushed = E_FAIL;
    std::thread streaming([&] { pushed = chain.source->Push(1, 0, 1000); });
    FILTER_STATE state = State_Stopped;
    ASSERT_EQ(chain.renderer->GetState(static_cast<DWORD>(std::chrono::milliseconds(kDeadline).count()), &state),
              S_OK);
    if (flush) {
      // A flush on AddOne's input reaches the renderer, which drops its held sample. That lets the
      // blocked Push return.
      EXPECT_EQ(chain.inPlace->GetPin(0)->BeginFlush(), S_OK);
      streaming.join();   // Receive returned: the held sample was dropped
      // With nothing held any more, the renderer's pause is incomplete again.
      EXPECT_EQ(chain.renderer->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
      // While flushing, delivery gives S_FALSE.
      EXPECT_EQ(chain.source->Push(2, 0, 1000), S_FALSE);   // refused while flushing
      EXPECT_EQ(chain.inPlace->GetPin(0)->EndFlush(), S_OK);
    } else {
      chain.Stop();
      streaming.join();
    }
    // Push reports S_OK even though the sample was dropped, whether by stop or by flush.
    EXPECT_EQ(pushed, S_OK);
    EXPECT_TRUE(chain.renderer->RenderedSoFar().empty());
  }
}

TEST(DShowBaseTest, ARunningRendererWaitsForEachSamplesTimeOnTheClock) {
  Chain chain;
  chain.Connect();
  auto* clock = new ManualClock;
  // All three filters share the clock, so the renderer times its samples on it.
  for (IBaseFilter* f : {static_cast<IBaseFilter*>(chain.source), static_cast<IBaseFilter*>(chain.inPlace),
                         static_cast<IBaseFilter*>(chain.renderer)})
    EXPECT_EQ(f->SetSyncSource(clock), S_OK);
  chain.Pause();
  // Stream time 0 is clock time 500.
  chain.Run(500);
  std::thread streaming([&] {
    chain.source->Push(1, 0, 1000);
    chain.source->Push(2, 1000, 2000);
  });
  // Waits until the renderer has asked to be woken at 500 = Run(500) + stream time 0; nothing is
  // shown before the clock gets there.
  ASSERT_TRUE(clock->WaitAdvised(500));
  EXPECT_TRUE(chain.renderer->RenderedSoFar().empty());
  clock->Advance(500);
  ASSERT_TRUE(chain.renderer->WaitRendered(1));
  // The second sample, at stream time 1000, is due at 500 + 1000 = 1500.
  ASSERT_TRUE(clock->WaitAdvised(1500));
  EXPECT_EQ(chain.renderer->RenderedSoFar().size(), 1u);
  clock->Advance(1500);
  ASSERT_TRUE(chain.renderer->WaitRendered(2));
  streaming.join();
  const std::vector<Rendered> rendered = chain.renderer->RenderedSoFar();
  // Values 1 and 2 pushed, plus 1 each from AddOne.
  EXPECT_EQ(rendered[0].first, 2);
  EXPECT_EQ(rendered[1].first, 3);
  chain.Stop();
  // Each filter drops the clock before the last reference goes, so the clock's count falls to 0 on
  // the final Release.
  for (IBaseFilter* f : {static_cast<IBaseFilter*>(chain.source), static_cast<IBaseFilter*>(chain.inPlace),
                         static_cast<IBaseFilter*>(chain.renderer)})
    EXPECT_EQ(f->SetSyncSource(nullptr), S_OK);
  EXPECT_EQ(clock->Release(), 0u);
}

TEST(DShowBaseTest, StopEndsAWaitOnTheClock) {
  Chain chain;
  chain.Connect();
  auto* clock = new ManualClock;
  EXPECT_EQ(chain.renderer->SetSyncSource(clock), S_OK);
  chain.Pause();
  chain.Run(0);
  HRESULT pushed = E_FAIL;
  // With Run(0), this sample is due at clock time 1000000. The clock never gets there, so only
  // Stop can end the renderer's wait.
  std::thread streaming([&] { pushed = chain.source->Push(1, 1000000, 2000000); });
  ASSERT_TRUE(clock->WaitAdvised(1000000));
  chain.Stop();
  streaming.join();
  EXPECT_EQ(pushed, S_OK);
  // The waiting sample was dropped on Stop, not rendered.
  EXPECT_TRUE(chain.renderer->RenderedSoFar().empty());
  EXPECT_EQ(chain.renderer->SetSyncSource(nullptr), S_OK);
  EXPECT_EQ(clock->Release(), 0u);
}

TEST(DShowBaseTest, PinsDisconnectOnlyWhenStoppedAndReconnect) {
  Chain chain;
  chain.Connect();
  chain.Pause();
  // Refused while paused; a pin disconnects only when stopped.
  EXPECT_EQ(chain.source->Pin()->Disconnect(), VFW_E_NOT_STOPPED);
  chain.Stop();
  DisconnectBoth(chain.source->Pin());
  EXPECT_FALSE(chain.inPlace->GetPin(0)->IsConnected());
  // A non-null marker shows that ConnectedTo clears its out value even when it fails.
  IPin* other = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(chain.source->Pin()->ConnectedTo(&other), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(other, nullptr);
  // Disconnecting a pin that is already free gives S_FALSE.
  EXPECT_EQ(chain.source->Pin()->Disconnect(), S_FALSE);
  ASSERT_EQ(chain.source->Pin()->Connect(chain.inPlace->GetPin(0), nullptr), S_OK);
  EXPECT_TRUE(chain.inPlace->GetPin(0)->IsConnected());
}

// A plain transform: each output byte is 255 less the input byte, in a
// buffer of its own.
class Invert final : public D_CTransformFilter {
 public:
  Invert() : D_CTransformFilter("Invert", nullptr, GUID_NULL) {}
  HRESULT CheckInputType(const D_CMediaType* type) override {
    return type->majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The output type must equal the input type exactly.
  HRESULT CheckTransform(const D_CMediaType* in, const D_CMediaType* out) override {
    return *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Offers only the input pin's current type, so the output pin can negotiate only after the input
  // is connected.
  HRESULT GetMediaType(int position, D_CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return type->Set(InputPin()->CurrentMediaType());
  }
  // The output pin gets an allocator of its own with one buffer of kFrameBytes; the allocator's
  // result decides the connection.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
    ALLOCATOR_PROPERTIES want{1, kFrameBytes, 1, 0};
    ALLOCATOR_PROPERTIES got{};
    return allocator->SetProperties(&want, &got);
  }
  // Writes 255 - b for each byte into the output sample and keeps the length. For example 5
  // becomes 250 and 9 becomes 246.
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    in->GetPointer(&from);
    out->GetPointer(&to);
    const LONG length = in->GetActualDataLength();
    for (LONG i = 0; i < length; ++i) to[i] = static_cast<BYTE>(255 - from[i]);
    out->SetActualDataLength(length);
    // S_FALSE makes the frame be dropped. The sample delivered after it comes with the
    // discontinuity flag set.
    return from[0] == 0 ? S_FALSE : S_OK;   // a frame of zeros is skipped
  }
  // Plain ints, updated by the state changes called from the test thread.
  int started = 0;
  int stopped = 0;
  HRESULT StartStreaming() override {
    ++started;
    return S_OK;
  }
  HRESULT StopStreaming() override {
    ++stopped;
    return S_OK;
  }
};

TEST(DShowBaseTest, ATransformFillsItsOwnBuffersKeepsTheTimesAndMarksWhatFollowsASkip) {
  auto* source = new TestSource;
  auto* invert = new Invert;
  auto* renderer = new TestRenderer({MEDIASUBTYPE_RGB32});
  // The output needs a connected input.
  const D_CMediaType full = VideoType(MEDIASUBTYPE_RGB32);
  // With the input unconnected, a full type gives E_UNEXPECTED and no type gives
  // VFW_E_NO_ACCEPTABLE_TYPES, since GetMediaType has nothing to offer yet.
  EXPECT_EQ(invert->GetPin(1)->Connect(renderer->GetPin(0), &full), E_UNEXPECTED);
  EXPECT_EQ(invert->GetPin(1)->Connect(renderer->GetPin(0), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
  ASSERT_EQ(source->Pin()->Connect(invert->GetPin(0), nullptr), S_OK);
  ASSERT_EQ(invert->GetPin(1)->Connect(renderer->GetPin(0), nullptr), S_OK);
  // A plain transform writes into buffers of its own, so the two pins have different allocators.
  EXPECT_NE(invert->InputPin()->PeekAllocator(), invert->OutputPin()->PeekAllocator());
  // Renderer first, as in Chain::Pause.
  for (IBaseFilter* f : {static_cast<IBaseFilter*>(renderer), static_cast<IBaseFilter*>(invert),
                         static_cast<IBaseFilter*>(source)})
    EXPECT_TRUE(SUCCEEDED(f->Pause()));
  for (IBaseFilter* f : {static_cast<IBaseFilter*>(renderer), static_cast<IBaseFilter*>(invert),
                         static_cast<IBaseFilter*>(source)})
    EXPECT_EQ(f->Run(0), S_OK);
  // Streaming has started exactly once by the time Run returns.
  EXPECT_EQ(invert->started, 1);
  std::thread streaming([&] {
    EXPECT_EQ(source->Push(5, 0, 100), S_OK);
    EXPECT_EQ(source->Push(0, 100, 200), S_OK);   // skipped
    EXPECT_EQ(source->Push(9, 200, 300), S_OK);
  });
  streaming.join();
  ASSERT_TRUE(renderer->WaitRendered(2));
  const std::vector<Rendered> rendered = renderer->RenderedSoFar();
  ASSERT_EQ(rendered.size(), 2u);
  // 255 - 5 = 250 for the first frame; the zero frame was dropped, and 255 - 9 = 246 arrives
  // flagged as a discontinuity.
  EXPECT_EQ(rendered[0].first, 250);
  EXPECT_EQ(rendered[0].start, 0);
  EXPECT_EQ(rendered[1].first, 246);
  EXPECT_EQ(rendered[1].start, 200);
  EXPECT_EQ(rendered[1].stop, 300);
  EXPECT_FALSE(rendered[0].discontinuity);
  EXPECT_TRUE(rendered[1].discontinuity);
  for (IBaseFilter* f : {static_cast<IBaseFilter*>(renderer), static_cast<IBaseFilter*>(invert),
                         static_cast<IBaseFilter*>(source)})
    EXPECT_EQ(f->Stop(), S_OK);
  // StopStreaming ran exactly once on Stop.
  EXPECT_EQ(invert->stopped, 1);
  DisconnectBoth(source->Pin());
  DisconnectBoth(invert->GetPin(1));
  EXPECT_EQ(source->Release(), 0u);
  EXPECT_EQ(invert->Release(), 0u);
  EXPECT_EQ(renderer->Release(), 0u);
}

// An object that aggregates a filter: the filter's faces answer and count
// through it, and its own IUnknown stays inner.
class Outer final : public IUnknown {
 public:
  // The inner filter is made with this object as its outer, so its delegating IUnknown forwards
  // counts and queries here.
  Outer() { inner = new TestSource("aggregated", this); }
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown) {
      AddRef();
      *object = static_cast<IUnknown*>(this);
      return S_OK;
    }
    // Every other interface comes from the inner filter's non-delegating query. The reference it
    // adds lands on this object's count.
    return inner->NonDelegatingQueryInterface(iid, object);
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    const ULONG left = --refs;
    if (left == 0) {
      // When the outer count reaches 0, the inner filter's own reference is dropped before this
      // object is deleted.
      inner->NonDelegatingRelease();
      delete this;
    }
    return left;
  }
  TestSource* inner;
  std::atomic<ULONG> refs{1};
};

TEST(DShowBaseTest, AnAggregatedFilterAnswersAndCountsThroughItsOuterObject) {
  auto* outer = new Outer;
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(outer->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
  EXPECT_EQ(filter, static_cast<IBaseFilter*>(outer->inner));
  // 2 = the creator's reference plus the one the query added through the inner filter.
  EXPECT_EQ(outer->refs.load(), 2u);
  IUnknown* identity = nullptr;
  ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  // Asking any face of the filter for IUnknown gives the outer object, not the inner one.
  EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
  identity->Release();
  // A pin counts on its filter, so on the outer object too.
  IPin* pin = nullptr;
  ASSERT_EQ(filter->FindPin(u"Out", &pin), S_OK);
  // The pin that FindPin hands out counts on its filter, and so on the outer object, making 3.
  EXPECT_EQ(outer->refs.load(), 3u);
  pin->Release();
  filter->Release();
  EXPECT_EQ(outer->Release(), 0u);
}

TEST(DShowBaseTest, AnInPlaceInputReconnectedUnderAnotherTypeHasTheGraphReconnectItsOutput) {
  Chain chain;
  // The source now offers RGB24 after RGB32; the `wide` renderer accepts both.
  chain.source->Pin()->offers.push_back(VideoType(MEDIASUBTYPE_RGB24));
  auto* wide = new TestRenderer({MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24});
  // The first connection settles on RGB32, the source's first offer. AddOne's output is then
  // connected to `wide` as RGB32.
  ASSERT_EQ(chain.source->Pin()->Connect(chain.inPlace->GetPin(0), nullptr), S_OK);
  ASSERT_EQ(chain.inPlace->GetPin(1)->Connect(wide->GetPin(0), nullptr), S_OK);
  DisconnectBoth(chain.source->Pin());
  const D_CMediaType rgb24 = VideoType(MEDIASUBTYPE_RGB24);
  // Outside a graph nobody can reconnect the output: the connection fails whole.
  EXPECT_EQ(chain.source->Pin()->Connect(chain.inPlace->GetPin(0), &rgb24), VFW_E_NOT_IN_GRAPH);
  EXPECT_FALSE(chain.source->Pin()->IsConnected());
  EXPECT_FALSE(chain.inPlace->GetPin(0)->IsConnected());
  // In a graph the output is handed to the graph's Reconnect.
  EXPECT_EQ(chain.inPlace->JoinFilterGraph(chain.graph, u"Add one"), S_OK);
  // Once in the graph, the output pin goes to EventGraph::Reconnect, which only records it; the
  // output stays as it was.
  EXPECT_EQ(chain.source->Pin()->Connect(chain.inPlace->GetPin(0), &rgb24), S_OK);
  ASSERT_EQ(chain.graph->reconnected.size(), 1u);
  EXPECT_EQ(chain.graph->reconnected[0], static_cast<IPin*>(chain.inPlace->GetPin(1)));
  // Same type again: nothing to reconnect.
  DisconnectBoth(chain.source->Pin());
  const D_CMediaType rgb32 = VideoType(MEDIASUBTYPE_RGB32);
  // The requested type now equals the output's type again, so no second Reconnect is recorded.
  EXPECT_EQ(chain.source->Pin()->Connect(chain.inPlace->GetPin(0), &rgb32), S_OK);
  EXPECT_EQ(chain.graph->reconnected.size(), 1u);
  // The output is freed from `wide` and AddOne leaves the graph before the Chain's destructor
  // runs.
  DisconnectBoth(chain.inPlace->GetPin(1));
  chain.inPlace->JoinFilterGraph(nullptr, nullptr);
  EXPECT_EQ(wide->Release(), 0u);
}

// ---- the allocator ----

TEST(DShowBaseTest, AllocatorRefusesBadPropertiesAndDecommitFreesAWaitingGetBuffer) {
  auto* allocator = new D_CMemAllocator("test", nullptr, nullptr);
  ALLOCATOR_PROPERTIES got{};
  ALLOCATOR_PROPERTIES badAlign{1, 16, 3, 0};
  // A request with alignment 3 is refused with VFW_E_BADALIGN.
  EXPECT_EQ(allocator->SetProperties(&badAlign, &got), VFW_E_BADALIGN);
  IMediaSample* sample = nullptr;
  // Commit before any properties are set gives VFW_E_SIZENOTSET.
  EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
  ALLOCATOR_PROPERTIES one{1, 10, 8, 4};
  ASSERT_EQ(allocator->SetProperties(&one, &got), S_OK);
  EXPECT_EQ(got.cbBuffer, 12);   // 10 + prefix 4 rounded up to 8, less the prefix
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(allocator->Commit(), S_OK);
  // Properties cannot change while the allocator is committed.
  EXPECT_EQ(allocator->SetProperties(&one, &got), VFW_E_ALREADY_COMMITTED);
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // The data pointer honours the requested alignment of 8.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 8, 0u);
  IMediaSample* second = nullptr;
  // The one buffer is out, so a request that may not wait times out at once.
  EXPECT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  HRESULT waited = E_FAIL;
  // Whether the waiter blocks before or after Decommit, it must end with VFW_E_NOT_COMMITTED and a
  // null sample.
  std::thread waiter([&] { waited = allocator->GetBuffer(&second, nullptr, nullptr, 0); });
  EXPECT_EQ(allocator->Decommit(), S_OK);
  waiter.join();
  EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);
  EXPECT_EQ(second, nullptr);
  // The sample out keeps the allocator (and its memory) alive.
  EXPECT_EQ(allocator->Release(), 1u);
  // The 12 bytes granted are still writable after the creator's Release.
  std::memset(data, 0xAB, 12);
  // Returning the sample drops the last reference to the allocator.
  EXPECT_EQ(sample->Release(), 0u);
}

TEST(DShowBaseTest, SampleTimesAndLengthFollowTheirRules) {
  auto* allocator = new D_CMemAllocator("test", nullptr, nullptr);
  ALLOCATOR_PROPERTIES want{1, 8, 1, 0};
  ALLOCATOR_PROPERTIES got{};
  ASSERT_EQ(allocator->SetProperties(&want, &got), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  // A fresh sample has no times, which gives VFW_E_TIME_NOT_SET.
  EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_TIME_NOT_SET);
  REFERENCE_TIME s = 40;
  EXPECT_EQ(sample->SetTime(&s, nullptr), S_OK);
  // With only a start given, the stop is reported as start + 1, that is 41, together with
  // VFW_S_NO_STOP_TIME.
  EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(start, 40);
  EXPECT_EQ(stop, 41);
  // Lengths above the buffer's 8 bytes, or below 0, are refused.
  EXPECT_EQ(sample->SetActualDataLength(9), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(sample->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(sample->SetActualDataLength(8), S_OK);
  AM_MEDIA_TYPE* type = nullptr;
  // A sample with no media type of its own gives S_FALSE.
  EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
  D_CMediaType changed = VideoType(MEDIASUBTYPE_RGB24);
  EXPECT_EQ(sample->SetMediaType(&changed), S_OK);
  ASSERT_EQ(sample->GetMediaType(&type), S_OK);
  EXPECT_TRUE(D_CMediaType(*type) == changed);
  DeleteMediaType(type);
  sample->Release();
  // The Release has already handed the sample back, so returning it again gives E_INVALIDARG.
  EXPECT_EQ(allocator->ReleaseBuffer(sample), E_INVALIDARG);   // already back
  // Handed out again, the sample has lost its times and type.
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  // A reissued sample has lost the times and the type set before.
  EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_TIME_NOT_SET);
  EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
  sample->Release();
  allocator->Decommit();
  EXPECT_EQ(allocator->Release(), 0u);
}

// ---- the async reader ----

class MemStream final : public D_CAsyncStream {
 public:
  explicit MemStream(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}
  // Any position from 0 to the size is taken, the end included; outside that it gives S_FALSE and
  // the position stays.
  HRESULT SetPointer(LONGLONG position) override {
    if (position < 0 || position > static_cast<LONGLONG>(bytes_.size())) return S_FALSE;
    position_ = position;
    return S_OK;
  }
  // Copies min(count, bytes left) and moves on; it never fails. At the end the count read is
  // simply short, down to 0. SetPointer keeps `left` from going negative.
  HRESULT Read(BYTE* buffer, DWORD count, BOOL, DWORD* read) override {
    const LONGLONG left = static_cast<LONGLONG>(bytes_.size()) - position_;
    const DWORD n = static_cast<DWORD>(std::min<LONGLONG>(count, left));
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    *read = n;
    return S_OK;
  }
  // The whole stream is always available, so both lengths report the vector's size.
  LONGLONG Size(LONGLONG* available) override {
    if (available != nullptr) *available = static_cast<LONGLONG>(bytes_.size());
    return static_cast<LONGLONG>(bytes_.size());
  }
  DWORD Alignment() override { return 1; }
  // The mutex is recursive, so the thread holding the lock may take it again.
  void Lock() override { mutex_.lock(); }
  void Unlock() override { mutex_.unlock(); }

 private:
  std::vector<BYTE> bytes_;
  LONGLONG position_ = 0;
  std::recursive_mutex mutex_;
};

// A stream type with no format block: the one type the reader is given to offer.
D_CMediaType StreamType() {
  D_CMediaType type;
  type.SetType(&MEDIATYPE_Stream);
  type.SetSubtype(&MEDIASUBTYPE_MPEG1Audio);
  return type;
}

// Holds the bytes, a stream over them, the reader filter and its IAsyncReader. `bytes` is declared
// first, so it is filled before `stream` copies it.
struct Reader {
  std::vector<BYTE> bytes;
  MemStream stream;
  D_CAsyncReader* filter;
  IAsyncReader* async = nullptr;

  Reader() : bytes(Bytes()), stream(bytes) {
    const D_CMediaType type = StreamType();
    // The filter keeps the address of `stream`, a member that lives as long as the Reader; the
    // destructor releases the filter while the stream still exists.
    filter = new D_CAsyncReader("Mem Reader", nullptr, &stream, &type, nullptr);
    // This reference is released in the destructor before the filter's last one.
    EXPECT_EQ(filter->GetPin(0)->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&async)), S_OK);
  }
  ~Reader() {
    async->Release();
    EXPECT_EQ(filter->Release(), 0u);
  }
  static std::vector<BYTE> Bytes() {
    std::vector<BYTE> b(100);
    // Byte i holds (3 * i + 1) mod 256; byte 42, for example, holds 127.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>(i * 3 + 1);
    return b;
  }
};

TEST(DShowBaseTest, AsyncReaderSyncReadServesTheStreamAndNothingPastItsEnd) {
  Reader r;
  LONGLONG total = 0;
  LONGLONG available = 0;
  ASSERT_EQ(r.async->Length(&total, &available), S_OK);
  EXPECT_EQ(total, 100);
  EXPECT_EQ(available, 100);
  struct Case {
    LONGLONG position;
    LONG length;
    HRESULT expected;
    LONG copied;
  };
  // A read that runs past the end copies what is there and gives S_FALSE; for example 90 + 20
  // copies 10 bytes. Starting at or past the end copies none. A negative position or length gives
  // E_INVALIDARG with nothing copied.
  const Case cases[] = {
      {10, 20, S_OK, 20},   {0, 100, S_OK, 100},         {90, 20, S_FALSE, 10},
      {100, 5, S_FALSE, 0}, {1000, 5, S_FALSE, 0},       {-1, 5, E_INVALIDARG, 0},
      {5, -1, E_INVALIDARG, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    std::vector<BYTE> buffer(128, 0xEE);
    EXPECT_EQ(r.async->SyncRead(c.position, c.length, buffer.data()), c.expected);
    for (LONG i = 0; i < 128; ++i) {
      // Bytes not meant to be copied must keep the 0xEE fill.
      const BYTE want = i < c.copied ? r.bytes[static_cast<size_t>(c.position + i)] : 0xEE;
      ASSERT_EQ(buffer[static_cast<size_t>(i)], want) << "byte " << i;
    }
  }
  EXPECT_EQ(r.async->SyncRead(0, 1, nullptr), E_POINTER);
}

TEST(DShowBaseTest, AsyncReaderRequestsComeBackInOrderAndFlushEndsTheWait) {
  Reader r;
  ALLOCATOR_PROPERTIES props{3, 16, 1, 0};
  IMemAllocator* allocator = nullptr;
  // Asks the reader's pin for an allocator of 3 buffers of 16 bytes.
  ASSERT_EQ(r.async->RequestAllocator(nullptr, &props, &allocator), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* samples[3] = {};
  for (IMediaSample*& s : samples) ASSERT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, 0), S_OK);

  // Bytes 16..31, then 90..105 (shortened to 90..99), then from the end (refused).
  REFERENCE_TIME start = 16 * D_UNITS;
  REFERENCE_TIME stop = 32 * D_UNITS;
  samples[0]->SetTime(&start, &stop);
  start = 90 * D_UNITS;
  stop = 106 * D_UNITS;
  samples[1]->SetTime(&start, &stop);
  start = 100 * D_UNITS;
  stop = 116 * D_UNITS;
  samples[2]->SetTime(&start, &stop);
  EXPECT_EQ(r.async->Request(samples[0], 7), S_OK);
  EXPECT_EQ(r.async->Request(samples[1], 8), S_OK);
  // A request starting at the stream's end, byte 100, is refused at once with D_E_HANDLE_EOF and
  // never queued.
  EXPECT_EQ(r.async->Request(samples[2], 9), D_E_HANDLE_EOF);

  const struct {
    DWORD_PTR user;
    HRESULT result;
    size_t from;
    LONG length;
  } expected[] = {{7, S_OK, 16, 16}, {8, S_OK, 90, 10}};
  for (const auto& e : expected) {
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(r.async->WaitForNext(INFINITE, &done, &user), e.result);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(user, e.user);
    ASSERT_EQ(done->GetActualDataLength(), e.length);
    BYTE* data = nullptr;
    done->GetPointer(&data);
    EXPECT_EQ(std::memcmp(data, r.bytes.data() + e.from, static_cast<size_t>(e.length)), 0);
  }
  IMediaSample* none = nullptr;
  DWORD_PTR user = 0;
  // Nothing is queued, so a zero wait gives VFW_E_TIMEOUT.
  EXPECT_EQ(r.async->WaitForNext(0, &none, &user), VFW_E_TIMEOUT);

  // A flush ends a wait with no request and refuses new requests.
  HRESULT waited = E_FAIL;
  // Whether this wait starts before or after BeginFlush, it must end with VFW_E_WRONG_STATE.
  std::thread waiter([&] {
    IMediaSample* s = nullptr;
    DWORD_PTR u = 0;
    waited = r.async->WaitForNext(INFINITE, &s, &u);
  });
  EXPECT_EQ(r.async->BeginFlush(), S_OK);
  waiter.join();
  EXPECT_EQ(waited, VFW_E_WRONG_STATE);
  // During a flush, new requests are refused.
  EXPECT_EQ(r.async->Request(samples[0], 1), VFW_E_WRONG_STATE);
  EXPECT_EQ(r.async->EndFlush(), S_OK);

  // A synchronous aligned read of bytes 0..15.
  start = 0;
  stop = 16 * D_UNITS;
  samples[2]->SetTime(&start, &stop);
  // The synchronous read also takes its range from the sample's times: bytes 0 to 15.
  EXPECT_EQ(r.async->SyncReadAligned(samples[2]), S_OK);
  BYTE* data = nullptr;
  samples[2]->GetPointer(&data);
  EXPECT_EQ(std::memcmp(data, r.bytes.data(), 16), 0);

  for (IMediaSample* s : samples) s->Release();
  allocator->Decommit();
  EXPECT_EQ(allocator->Release(), 0u);
}

// A pull-model input pin: it takes the reader's IAsyncReader when connected.
class PullSink final : public D_CBaseFilter {
 public:
  // A pull-model input pin: when connected, it takes the peer's IAsyncReader and holds that
  // reference until the connection breaks.
  class Pin final : public D_CBasePin {
   public:
    Pin(PullSink* filter, D_CCritSec* lock) : D_CBasePin("pull pin", filter, lock, nullptr, u"Input", PINDIR_INPUT) {}
    HRESULT CheckMediaType(const D_CMediaType* type) override {
      return type->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    HRESULT CompleteConnect(IPin* receiver) override {
      // `receiver` is the reader's output pin; a failed query fails the connection.
      return receiver->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader));
    }
    // Drops the held reader on disconnect; a second call finds null and does nothing.
    HRESULT BreakConnect() override {
      if (reader != nullptr) reader->Release();
      reader = nullptr;
      return S_OK;
    }
    // The pull pin has nothing pushed to it, so flushing does nothing.
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    IAsyncReader* reader = nullptr;
  };
  PullSink() : D_CBaseFilter("pull sink", nullptr, &lock_, GUID_NULL), pin_(this, &lock_) {}
  int GetPinCount() override { return 1; }
  D_CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  Pin* InputPin() { return &pin_; }

 private:
  D_CCritSec lock_;
  Pin pin_;
};

TEST(DShowBaseTest, AsyncReaderOffersExactlyItsTypeAndServesThePinConnectedToIt) {
  Reader r;
  IPin* output = r.filter->GetPin(0);
  IEnumMediaTypes* types = nullptr;
  ASSERT_EQ(output->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* offered[2] = {};
  ULONG fetched = 0;
  // Two are asked for but exactly one type is offered, so the result is S_FALSE with `fetched` at
  // 1.
  EXPECT_EQ(types->Next(2, offered, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_TRUE(D_CMediaType(*offered[0]) == StreamType());
  DeleteMediaType(offered[0]);
  types->Release();
  const D_CMediaType video = VideoType(MEDIASUBTYPE_RGB32);
  // Anything but the reader's own type is refused with S_FALSE.
  EXPECT_EQ(output->QueryAccept(&video), S_FALSE);

  auto* sink = new PullSink;
  ASSERT_EQ(output->Connect(sink->InputPin(), nullptr), S_OK);
  ASSERT_NE(sink->InputPin()->reader, nullptr);
  BYTE byte = 0;
  // Through the sink's held reader: byte 42 is 3 x 42 + 1 = 127.
  EXPECT_EQ(sink->InputPin()->reader->SyncRead(42, 1, &byte), S_OK);
  EXPECT_EQ(byte, r.bytes[42]);
  DisconnectBoth(r.filter->GetPin(0));
  EXPECT_EQ(sink->Release(), 0u);
}

// ---- the null renderer ----

TEST(DShowBaseTest, NullRendererSwallowsAnyTypeAndReportsCompletion) {
  // COM must be started on this thread before CoCreateInstance, and it is stopped at the end after
  // every object is released.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  IBaseFilter* nullRenderer = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&nullRenderer)),
            S_OK);
  auto* graph = new EventGraph;
  EXPECT_EQ(nullRenderer->JoinFilterGraph(graph, u"File Renderer"), S_OK);
  IPin* input = nullptr;
  ASSERT_EQ(nullRenderer->FindPin(u"In", &input), S_OK);
  // Any type at all.
  D_CMediaType odd;
  odd.SetType(&MEDIATYPE_Audio);
  odd.SetSubtype(&MEDIASUBTYPE_PCM);
  EXPECT_EQ(input->QueryAccept(&odd), S_OK);

  auto* source = new TestSource;
  ASSERT_EQ(source->Pin()->Connect(input, nullptr), S_OK);
  // S_FALSE: the pause completes only once data arrives.
  EXPECT_EQ(nullRenderer->Pause(), S_FALSE);   // waits for data
  EXPECT_EQ(source->Pause(), S_OK);
  EXPECT_EQ(nullRenderer->Run(0), S_OK);
  EXPECT_EQ(source->Run(0), S_OK);
  std::thread streaming([&] {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(source->Push(static_cast<BYTE>(i), i * 10, i * 10 + 10), S_OK);
    EXPECT_EQ(source->Pin()->DeliverEndOfStream(), S_OK);
  });
  streaming.join();
  // The end of stream that reached the null renderer becomes one EC_COMPLETE.
  ASSERT_TRUE(graph->WaitFor(EC_COMPLETE));
  EXPECT_EQ(graph->Events().size(), 1u);
  EXPECT_EQ(nullRenderer->Stop(), S_OK);
  EXPECT_EQ(source->Stop(), S_OK);
  DisconnectBoth(source->Pin());
  input->Release();
  EXPECT_EQ(nullRenderer->JoinFilterGraph(nullptr, nullptr), S_OK);
  EXPECT_EQ(nullRenderer->Release(), 0u);
  EXPECT_EQ(source->Release(), 0u);
  EXPECT_EQ(graph->Release(), 0u);
  CoUninitialize();
}

TEST(DShowBaseTest, AnUnconnectedRendererCompletesAtOnce) {
  auto* renderer = new TestRenderer({MEDIASUBTYPE_RGB32});
  auto* graph = new EventGraph;
  renderer->JoinFilterGraph(graph, u"R");
  // With no connection there is no data to wait for, so the pause completes at once with S_OK.
  EXPECT_EQ(renderer->Pause(), S_OK);
  EXPECT_EQ(renderer->Run(0), S_OK);
  // A running renderer with no input signals EC_COMPLETE by itself.
  ASSERT_TRUE(graph->WaitFor(EC_COMPLETE));
  EXPECT_EQ(renderer->Stop(), S_OK);
  renderer->JoinFilterGraph(nullptr, nullptr);
  EXPECT_EQ(renderer->Release(), 0u);
  EXPECT_EQ(graph->Release(), 0u);
}

// ---- media types ----

TEST(DShowBaseTest, PartialTypesMatchOnTheFieldsTheyGive) {
  const D_CMediaType full = VideoType(MEDIASUBTYPE_RGB32);
  struct Case {
    const char* name;
    const GUID* major;
    const GUID* sub;
    bool withFormat;
    bool matches;
  };
  const Case cases[] = {
      {"empty matches all", nullptr, nullptr, false, true},
      {"major only", &MEDIATYPE_Video, nullptr, false, true},
      {"other major", &MEDIATYPE_Audio, nullptr, false, false},
      {"major and sub", &MEDIATYPE_Video, &MEDIASUBTYPE_RGB32, false, true},
      {"other sub", &MEDIATYPE_Video, &MEDIASUBTYPE_RGB24, false, false},
      {"full with its format", &MEDIATYPE_Video, &MEDIASUBTYPE_RGB32, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D_CMediaType partial;
    if (c.major != nullptr) partial.SetType(c.major);
    if (c.sub != nullptr) partial.SetSubtype(c.sub);
    // Replaces the partial type with a full copy, format included.
    if (c.withFormat) partial = full;
    EXPECT_EQ(partial.MatchesPartial(&full), c.matches);
  }
  // Width 8 gives another format block, so this type neither matches nor equals the 4 x 4 one.
  D_CMediaType otherFormat = VideoType(MEDIASUBTYPE_RGB32, 8, 4);
  EXPECT_FALSE(otherFormat.MatchesPartial(&full));
  EXPECT_FALSE(otherFormat == full);
  D_CMediaType copy = full;
  EXPECT_TRUE(copy == full);
  // A copy compares equal but holds a format block of its own, not the original's.
  EXPECT_NE(copy.Format(), full.Format());
}

}  // namespace

// The MP3 converter's graph plumbing on hand-made objects: a filter with pins
// of given directions (counting every reference, so that the search's
// releases can be checked) and samples over test buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "MdExtLib.h"
#include "MdMemory.h"
#include "MdSoundConvert.h"
#include "Win32DShow.h"

namespace MD_FILE_LOCAL {

// References taken and not yet given back, across all fake objects.
struct RefLedger {
  // Each AddRef adds one and each Release takes one away. A pin's own starting reference, held by
  // the filter, is never counted, so after a search the count is exactly the references the search
  // took and did not give back.
  int outstanding = 0;
};

// Reports a fixed direction and fails QueryInterface. It starts at one reference owned by its
// FakeFilter, which deletes it; Release never deletes, so a pin released too often still exists
// and the ledger shows the error.
class FakePin final : public IPin {
 public:
  FakePin(PIN_DIRECTION direction, RefLedger* ledger) : direction_(direction), ledger_(ledger) {}
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Bumps both the pin's own count and the shared ledger so the test can see the search's
  // AddRef/Release balance across all pins at once.
  ULONG AddRef() override {
    ++ledger_->outstanding;
    return ++refs_;
  }
  ULONG Release() override {
    --ledger_->outstanding;
    return --refs_;
  }
  HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Disconnect() override { return E_NOTIMPL; }
  HRESULT ConnectedTo(IPin**) override { return E_NOTIMPL; }
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  HRESULT QueryDirection(PIN_DIRECTION* direction) override {
    *direction = direction_;
    return S_OK;
  }
  HRESULT QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT EndOfStream() override { return E_NOTIMPL; }
  HRESULT BeginFlush() override { return E_NOTIMPL; }
  HRESULT EndFlush() override { return E_NOTIMPL; }
  HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_NOTIMPL; }

 private:
  PIN_DIRECTION direction_;
  RefLedger* ledger_;
  ULONG refs_ = 1;
};

// Hands out the filter's pins in order, taking a reference on each one it gives. It deletes itself
// when its last reference goes, so a search that never releases it both leaks and leaves the
// ledger above zero.
class FakeEnumPins final : public IEnumPins {
 public:
  FakeEnumPins(std::vector<FakePin*> pins, RefLedger* ledger) : pins_(std::move(pins)), ledger_(ledger) {
    // The enumerator's starting reference goes to the caller of EnumPins and is counted, so the
    // search must Release it for the ledger to return to zero.
    ++ledger_->outstanding;
  }
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override {
    ++ledger_->outstanding;
    return ++refs_;
  }
  ULONG Release() override {
    --ledger_->outstanding;
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // Copies up to `count` pins from the cursor, one AddRef each. For example, with two pins and the
  // cursor at 2, asking for 1 gives n = 0, `*fetched` = 0 and S_FALSE, which is how a search sees
  // the end.
  HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override {
    ULONG n = 0;
    while (n < count && next_ < pins_.size()) {
      pins[n] = pins_[next_++];
      pins[n]->AddRef();
      ++n;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumPins**) override { return E_NOTIMPL; }

 private:
  std::vector<FakePin*> pins_;
  std::size_t next_ = 0;
  RefLedger* ledger_;
  ULONG refs_ = 1;
};

// Owns its pins and deletes them whatever their counts. AddRef and Release return constants, so
// the filter can live on the stack and its references never reach the ledger.
class FakeFilter final : public IBaseFilter {
 public:
  FakeFilter(std::vector<PIN_DIRECTION> directions, RefLedger* ledger) : ledger_(ledger) {
    for (PIN_DIRECTION d : directions) pins_.push_back(new FakePin(d, ledger));
  }
  ~FakeFilter() {
    for (FakePin* pin : pins_) delete pin;
  }
  IPin* PinAt(std::size_t i) { return pins_[i]; }
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT Stop() override { return E_NOTIMPL; }
  HRESULT Pause() override { return E_NOTIMPL; }
  HRESULT Run(REFERENCE_TIME) override { return E_NOTIMPL; }
  HRESULT GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
  HRESULT SetSyncSource(IReferenceClock*) override { return E_NOTIMPL; }
  HRESULT GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
  // Each call makes a fresh enumerator whose cursor starts at the first pin; it copies the pin
  // pointers but shares the pins themselves.
  HRESULT EnumPins(IEnumPins** pins) override {
    *pins = new FakeEnumPins(pins_, ledger_);
    return S_OK;
  }
  HRESULT FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  HRESULT QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
  HRESULT JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

 private:
  std::vector<FakePin*> pins_;
  RefLedger* ledger_;
};

TEST(GraphPinSearchTest, FirstPinOfEachDirection) {
  struct Case {
    const char* name;
    std::vector<PIN_DIRECTION> pins;
    int direction;
    // An index into the case's `pins` list. Direction 0 asks for an input pin and 1 for an output
    // pin, as the case names show.
    int wantIndex;   // -1: null
  };
  const Case cases[] = {
      {"transform, input", {PINDIR_INPUT, PINDIR_OUTPUT}, 0, 0},
      {"transform, output", {PINDIR_INPUT, PINDIR_OUTPUT}, 1, 1},
      {"output listed first", {PINDIR_OUTPUT, PINDIR_INPUT}, 0, 1},
      {"two outputs: the first", {PINDIR_INPUT, PINDIR_OUTPUT, PINDIR_OUTPUT}, 1, 1},
      {"source, input", {PINDIR_OUTPUT}, 0, -1},
      {"renderer, output", {PINDIR_INPUT}, 1, -1},
      {"no pins", {}, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh ledger for each case keeps one case's leftover references out of the next case's
    // check.
    RefLedger ledger;
    FakeFilter filter(c.pins, &ledger);
    IPin* pin = MdLib::FindGraphFilterPin(&filter, c.direction);
    if (c.wantIndex < 0) {
      EXPECT_EQ(pin, nullptr);
      EXPECT_EQ(ledger.outstanding, 0);   // the enumerator and every pin given back
    } else {
      EXPECT_EQ(pin, filter.PinAt(static_cast<std::size_t>(c.wantIndex)));
      EXPECT_EQ(ledger.outstanding, 1);   // only the answer's reference is left
      // Gives back the answer's reference so the pin is back at its starting count before the
      // filter deletes it.
      if (pin != nullptr) pin->Release();
    }
  }
  // A null filter yields null without any enumeration.
  EXPECT_EQ(MdLib::FindGraphFilterPin(nullptr, 0), nullptr);
}

// A sample over a test buffer; only the calls the callback makes answer.
class FakeSample final : public IMediaSample {
 public:
  // Neither the constructor nor GetPointer copies the buffer. GetSize and GetActualDataLength both
  // report `length_`, so a sample can claim more bytes than its buffer holds.
  FakeSample(BYTE* data, LONG length) : data_(data), length_(length) {}
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetPointer(BYTE** buffer) override {
    *buffer = data_;
    return S_OK;
  }
  LONG GetSize() override { return length_; }
  HRESULT GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT IsSyncPoint() override { return E_NOTIMPL; }
  HRESULT SetSyncPoint(BOOL) override { return E_NOTIMPL; }
  HRESULT IsPreroll() override { return E_NOTIMPL; }
  HRESULT SetPreroll(BOOL) override { return E_NOTIMPL; }
  LONG GetActualDataLength() override { return length_; }
  HRESULT SetActualDataLength(LONG) override { return E_NOTIMPL; }
  HRESULT GetMediaType(AM_MEDIA_TYPE**) override { return E_NOTIMPL; }
  HRESULT SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT IsDiscontinuity() override { return E_NOTIMPL; }
  HRESULT SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
  HRESULT GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

 private:
  BYTE* data_;
  LONG length_;
};

// A converter whose collection buffer starts with the given capacity.
struct Collector {
  MdLib::SoundConverter converter{};
  MdLib::DirectShowMp3State state{};
  // The callback reaches this state only through `converter.codecState`. `capacity` must match the
  // real allocation, because growth is judged against it.
  explicit Collector(std::int64_t capacity) {
    state.pcm = static_cast<std::uint8_t*>(MD_ALLOC(static_cast<std::size_t>(capacity)));
    state.capacity = capacity;
    converter.codecState = &state;
  }
  // `pcm` may be null here after a refused growth.
  ~Collector() { MD_FREE(state.pcm); }
  // Zeros and FALSE fill the callback's arguments for sample time and sync point, which the tests
  // do not exercise.
  HRESULT Append(std::vector<BYTE>& bytes) {
    FakeSample sample(bytes.data(), static_cast<LONG>(bytes.size()));
    return MdLib::AppendGrabbedSample(&sample, 0, 0, FALSE, &converter);
  }
};

// The step the collection buffer grows by.
constexpr std::int64_t kMB = 1048576;

TEST(GrabbedSampleTest, GrowsInMegabyteStepsKeepingSampleOrder) {
  // Five samples of 512 KiB (2.5 MB) into 1 MB: the third needs 1.5 MB (grow
  // to 2 MB), the fifth 2.5 MB (grow to 3 MB).
  Collector collector(kMB);
  std::vector<BYTE> all;
  // Running totals after each sample are 0.5, 1, 1.5, 2 and 2.5 MB. Capacity grows only when the
  // total exceeds it, and then to the next whole megabyte.
  const std::int64_t wantCapacity[] = {kMB, kMB, 2 * kMB, 2 * kMB, 3 * kMB};
  for (int i = 0; i < 5; ++i) {
    std::vector<BYTE> bytes(512 * 1024);
    // The pattern shifts by 37 per sample, so a sample copied to the wrong offset or dropped shows
    // up in the memcmp.
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<BYTE>(i * 37 + k * 11 + k / 251);
    EXPECT_EQ(collector.Append(bytes), S_OK);
    all.insert(all.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(collector.state.capacity, wantCapacity[i]) << "after sample " << i;
  }
  ASSERT_NE(collector.state.pcm, nullptr);
  // Five samples of 524288 bytes give 2621440 bytes in all.
  EXPECT_EQ(collector.state.pcmSize, 5 * 512 * 1024);
  EXPECT_EQ(std::memcmp(collector.state.pcm, all.data(), all.size()), 0);
}

TEST(GrabbedSampleTest, OneSampleLargerThanSeveralStepsGrowsOnce) {
  Collector collector(kMB);
  std::vector<BYTE> bytes(static_cast<std::size_t>(3 * kMB + 1), 0x5C);
  EXPECT_EQ(collector.Append(bytes), S_OK);
  // Steps of 1 MB from 1 MB until 3 MB + 1 fits: 2, 3, then 4 MB.
  EXPECT_EQ(collector.state.capacity, 4 * kMB);
  EXPECT_EQ(collector.state.pcmSize, 3 * kMB + 1);
  // The last byte of the sample sits at offset 3 MB, which only fits after the growth to 4 MB.
  EXPECT_EQ(collector.state.pcm[3 * kMB], 0x5C);
}

TEST(GrabbedSampleTest, FailedGrowthStopsCollection) {
  Collector collector(kMB);
  std::vector<BYTE> first(1024, 1);
  ASSERT_EQ(collector.Append(first), S_OK);
  // A sample that would take the PCM past 2 GiB: the growth is refused
  // without touching its bytes (the sample only claims that length).
  BYTE one = 0;
  // One real byte, but a claimed length of 0x7FFFFFFF. Added to the 1024 bytes already held, that
  // passes 2 GiB.
  FakeSample huge(&one, 0x7FFFFFFF);
  // The callback still answers S_OK. The failure shows only as a freed, null `pcm`.
  EXPECT_EQ(MdLib::AppendGrabbedSample(&huge, 0, 0, FALSE, &collector.converter), S_OK);
  EXPECT_EQ(collector.state.pcm, nullptr);
  std::vector<BYTE> later(16, 2);
  // Once `pcm` is null, later samples are dropped rather than starting a new buffer, and `pcmSize`
  // keeps the 1024 bytes counted before the failure.
  EXPECT_EQ(collector.Append(later), S_OK);
  EXPECT_EQ(collector.state.pcm, nullptr);
  EXPECT_EQ(collector.state.pcmSize, 1024);
}

TEST(GrabbedSampleTest, IgnoresWhatItCannotRead) {
  Collector collector(kMB);
  std::vector<BYTE> empty;
  // An empty sample, a sample with no data pointer, a null sample and a null converter each return
  // S_OK and add nothing.
  EXPECT_EQ(collector.Append(empty), S_OK);
  FakeSample noData(nullptr, 100);
  EXPECT_EQ(MdLib::AppendGrabbedSample(&noData, 0, 0, FALSE, &collector.converter), S_OK);
  EXPECT_EQ(MdLib::AppendGrabbedSample(nullptr, 0, 0, FALSE, &collector.converter), S_OK);
  EXPECT_EQ(collector.state.pcmSize, 0);
  EXPECT_EQ(MdLib::AppendGrabbedSample(&noData, 0, 0, FALSE, nullptr), S_OK);
}

}  // namespace

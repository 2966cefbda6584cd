// The DirectShow filter graph over FFmpeg: RenderFile of a lossless AVI
// into a test video renderer and the layer's audio renderer, seeking, the
// frame time format, completion with and without a clock, an MP3 pulled from
// memory through the layer's parser and decoder, and a file that is not a
// movie.
//
// The movie: FFV1 4:2:0, 64 x 48, 10 frames a second, 8 flat frames whose Y
// is 30 + 20 i (U = V = 128), with 0.8 s of 44.1 kHz stereo PCM of the
// writer's pattern. So frame i starts at i x 1,000,000 units (100 ns), the
// duration is 8,000,000 units, the frame count 8, and the sound output at
// 44.1 kHz hears the pattern unresampled: each sample s as s / 32768.
#include <gtest/gtest.h>
#include <lame/lame.h>
#include <mpg123.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../../platform/dshow/FfCore.h"
#include "DShowBase.h"
#include "MfTestWriter.h"
#include "TempFolder.h"
#include "Win32.h"
#include "Win32DShow.h"
#include "Win32Sound.h"

namespace MD_FILE_LOCAL {

// Eight frames drive the movie, the frame-count checks and the sound length: 44,100 × 2 × 8 / 10 =
// 70,560 interleaved samples, i.e. 35,280 stereo frames or 0.8 s.
constexpr int kFrames = 8;
// One frame at 10 frames a second in 100 ns units; frame i starts at i × kFrameTime, so frame 5
// starts at 5,000,000 and the movie ends at 8,000,000.
constexpr REFERENCE_TIME kFrameTime = 1'000'000;
// Used as the written movie's audio rate, the silent source's format, the MP3 encoder's and
// mpg123's rate and the mixer's output rate, so no test here needs resampling unless it sets
// another rate.
constexpr int kRate = 44100;

// Class ids that differ only in their first field; the filters here use 1, 2 and 3, so each test
// filter gets its own id.
constexpr GUID TestGuid(DWORD n) { return {n, 0x7E57, 0x4453, {0x47, 0x72, 0x61, 0x70, 0x68, 0x54, 0x65, 0x73}}; }
const CLSID CLSID_TestVideoRenderer = TestGuid(1);
const CLSID CLSID_TestPcmSink = TestGuid(2);

// Flat luma of frame i: 30, 50, ... up to 170 for frame 7, 20 apart, so a frame's first byte tells
// which frame it was even after lossy coding within a tolerance of 4.
int FrameY(int i) { return 30 + 20 * i; }

// Polls `done` until it holds or a generous deadline passes.
template <typename Done>
bool WaitUntil(Done done, int seconds = 30) {
  // The deadline is taken once; `done` is polled every 2 ms, and a poll that comes true after the
  // deadline still returns true, since it is checked before the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A video renderer taking one subtype (YV12 unless told); it records each
// frame's time, its first byte (Y, or the blue of the first row in memory)
// and its last four bytes' first (the blue of the last pixel in memory).
// Held, it keeps the first frame it is given until Open.
class TestVideoRenderer final : public D_CBaseVideoRenderer {
 public:
  // `start` stays -1 when GetTime fills nothing; `y` is the sample's first byte; `bytes` the
  // actual data length; `last` the byte four from the end, or -1 for a sample under 4 bytes.
  struct Frame {
    REFERENCE_TIME start;
    int y;
    LONG bytes;
    int last;
  };
  // The renderer takes no other subtype, so with RGB32 the graph must find a conversion to reach
  // it; the filter starts with the reference `new` gives it, which its owner must Release.
  explicit TestVideoRenderer(HRESULT* hr, const GUID& subtype = MEDIASUBTYPE_YV12)
      : D_CBaseVideoRenderer(CLSID_TestVideoRenderer, "TestVideoRenderer", nullptr, hr), subtype_(subtype) {}

  // Only a VIDEOINFOHEADER format of the wanted subtype passes; width and height are recorded on
  // every accepted check, so the last type checked wins, and a positive height for RGB32 means
  // bottom-up rows.
  HRESULT CheckMediaType(const D_CMediaType* type) override {
    if (type->majortype != MEDIATYPE_Video || type->subtype != subtype_ ||
        type->formattype != FORMAT_VideoInfo || type->cbFormat < sizeof(VIDEOINFOHEADER)) {
      return E_FAIL;
    }
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    width_ = info->bmiHeader.biWidth;
    height_ = info->bmiHeader.biHeight;
    return S_OK;
  }
  // Pointer and times are read before locking; `entered_` counts the call before the gate, so a
  // held renderer reports that a frame reached it while `frames_` stays empty until Open lets the
  // wait return and the frame is recorded.
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    REFERENCE_TIME start = -1, end = -1;
    sample->GetTime(&start, &end);
    std::unique_lock<std::mutex> lock(mutex_);
    ++entered_;
    gate_.wait(lock, [this] { return !held_; });
    const LONG bytes = sample->GetActualDataLength();
    frames_.push_back({start, data[0], bytes, bytes >= 4 ? data[bytes - 4] : -1});
    return S_OK;
  }
  // Called before the graph runs, so the first DoRenderSample blocks at the gate and no later
  // frame can arrive on that streaming thread.
  void Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  // The flag is cleared under the lock but notified after it, so a woken DoRenderSample can take
  // the mutex at once; TearDown calls this so Stop never waits on a held thread.
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = false;
    }
    gate_.notify_all();
  }
  // Counts calls that reached the gate, held or not; Clear does not reset it.
  int Entered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entered_;
  }
  // Returns a copy under the lock, so callers may read it while the streaming thread appends.
  std::vector<Frame> Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  // Drops recorded frames before a second run, so its frames are counted from index 0.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.clear();
  }
  // Written by CheckMediaType during connection and read after RenderFile; no lock guards them, as
  // connection happens before the graph runs.
  int width_ = 0, height_ = 0;

 private:
  GUID subtype_;
  std::mutex mutex_;
  std::condition_variable gate_;
  bool held_ = false;
  int entered_ = 0;
  std::vector<Frame> frames_;
};

// A renderer taking 16-bit PCM; it keeps every byte.
class TestPcmSink final : public D_CBaseRenderer {
 public:
  explicit TestPcmSink(HRESULT* hr) : D_CBaseRenderer(CLSID_TestPcmSink, "TestPcmSink", nullptr, hr) {}
  // Accepts any PCM type with a WAVEFORMATEX block, whatever its rate, channels or bits; the tests
  // check those afterwards through `format_`.
  HRESULT CheckMediaType(const D_CMediaType* type) override {
    return type->majortype == MEDIATYPE_Audio && type->subtype == MEDIASUBTYPE_PCM &&
                   type->formattype == FORMAT_WaveFormatEx
               ? S_OK
               : E_FAIL;
  }
  // Copies at most sizeof(WAVEFORMATEX) bytes, so a longer format block is cut to its base and a
  // shorter one leaves the rest of `format_` as it was (zero at first).
  HRESULT SetMediaType(const D_CMediaType* type) override {
    std::memcpy(&format_, type->pbFormat, std::min<std::size_t>(type->cbFormat, sizeof(format_)));
    return D_CBaseRenderer::SetMediaType(type);
  }
  // Appends every byte of each sample in arrival order under the lock, so `Bytes` is the whole
  // stream as delivered, across samples.
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.insert(bytes_.end(), data, data + sample->GetActualDataLength());
    return S_OK;
  }
  std::vector<std::uint8_t> Bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  WAVEFORMATEX format_{};

 private:
  std::mutex mutex_;
  std::vector<std::uint8_t> bytes_;
};

// Bytes in memory as an async reader's stream.
class MemoryStream final : public D_CAsyncStream {
 public:
  // Holds its own copy of the bytes, so the caller's vector may go away after construction.
  explicit MemoryStream(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
  // Positions from 0 to the size inclusive are accepted; anything else gives S_FALSE and leaves
  // the position unchanged.
  HRESULT SetPointer(LONGLONG position) override {
    if (position < 0 || position > static_cast<LONGLONG>(data_.size())) return S_FALSE;
    position_ = position;
    return S_OK;
  }
  // Copies min(count, size − position) bytes and advances; at position 9,990 of 10,000 a request
  // of 64 copies 10 and returns S_FALSE for the short read; the cancel flag is not used.
  HRESULT Read(BYTE* buffer, DWORD count, BOOL, DWORD* read) override {
    const auto n = static_cast<DWORD>(std::min<LONGLONG>(count, static_cast<LONGLONG>(data_.size()) - position_));
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    if (read != nullptr) *read = n;
    return n == count ? S_OK : S_FALSE;
  }
  // All bytes are in memory, so the total and the available length are the same.
  LONGLONG Size(LONGLONG* available) override {
    if (available != nullptr) *available = static_cast<LONGLONG>(data_.size());
    return static_cast<LONGLONG>(data_.size());
  }
  // An alignment of 1 lets the reader ask for any offset and length.
  DWORD Alignment() override { return 1; }
  // A recursive mutex lets the same thread lock again while it already holds the stream.
  void Lock() override { mutex_.lock(); }
  void Unlock() override { mutex_.unlock(); }

 private:
  std::vector<std::uint8_t> data_;
  LONGLONG position_ = 0;
  std::recursive_mutex mutex_;
};

// Serves a MemoryStream with the media type given; the tests give MEDIATYPE_Stream with MPEG-1
// audio, so rendering its pin makes the graph insert a parser and decoder.
class MemoryReader final : public D_CAsyncReader {
 public:
  MemoryReader(D_CAsyncStream* stream, const AM_MEDIA_TYPE* type, HRESULT* hr)
      : D_CAsyncReader("MemoryReader", nullptr, stream, type, hr) {}
};

const CLSID CLSID_TestSilentSource = TestGuid(3);

// A source with one PCM output pin that never delivers a sample.
class SilentPin final : public D_CBaseOutputPin {
 public:
  // One output pin named "Out", sharing the filter's lock.
  SilentPin(D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* hr)
      : D_CBaseOutputPin("SilentPin", filter, lock, hr, u"Out") {}
  // Any PCM audio type is accepted, whatever its format block holds.
  HRESULT CheckMediaType(const D_CMediaType* type) override {
    return type->majortype == MEDIATYPE_Audio && type->subtype == MEDIASUBTYPE_PCM ? S_OK : E_FAIL;
  }
  // Offers one type: position 0 is 44.1 kHz stereo 16-bit PCM, with nBlockAlign 4 = 2 channels × 2
  // bytes and nAvgBytesPerSec 44,100 × 4 = 176,400; positive positions end the list, negative ones
  // are invalid.
  HRESULT GetMediaType(int position, D_CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = kRate;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = kRate * 4;
    format.wBitsPerSample = 16;
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Audio);
    type->SetSubtype(&MEDIASUBTYPE_PCM);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    return type->SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof(format)) ? S_OK : E_OUTOFMEMORY;
  }
  // Asks for one 4096-byte buffer with alignment 1 and returns what SetProperties returns, without
  // checking what the allocator actually granted.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 1;
    request->cbBuffer = 4096;
    request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
  }
};

// A filter whose pin never delivers, so a renderer downstream never gets its first sample: the
// graph can pause but not finish a transition, and no EC_COMPLETE arrives by itself.
class SilentSource final : public D_CBaseFilter {
 public:
  // `lock_` is declared before `pin_`, so it is constructed before the pin is handed its address;
  // with `refusePause` every Pause fails with E_FAIL.
  explicit SilentSource(HRESULT* hr, bool refusePause = false)
      : D_CBaseFilter("SilentSource", nullptr, &lock_, CLSID_TestSilentSource, hr), pin_(this, &lock_, hr),
        refusePause_(refusePause) {}
  int GetPinCount() override { return 1; }
  D_CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  // A refused Pause is what the run-failure test expects the graph's Run to report as E_FAIL and
  // as EC_ERRORABORT.
  HRESULT Pause() override { return refusePause_ ? E_FAIL : D_CBaseFilter::Pause(); }

 private:
  D_CCritSec lock_;
  SilentPin pin_;
  bool refusePause_;
};

// Returns the interface or nullptr; `out` starts as nullptr and the result code is not checked, so
// callers test the pointer and must Release a non-null one.
template <typename T>
T* Query(IUnknown* object, REFIID iid) {
  T* out = nullptr;
  object->QueryInterface(iid, reinterpret_cast<void**>(&out));
  return out;
}

// Returns the first pin of the wanted direction with the reference Next gave it, which the caller
// must Release; other pins are released as they pass, and nullptr means no such pin or no
// enumerator.
IPin* PinOf(IBaseFilter* filter, PIN_DIRECTION wanted) {
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  IPin* pin = nullptr;
  ULONG got = 0;
  IPin* found = nullptr;
  while (found == nullptr && pins->Next(1, &pin, &got) == S_OK) {
    PIN_DIRECTION dir;
    pin->QueryDirection(&dir);
    if (dir == wanted) {
      found = pin;
    } else {
      pin->Release();
    }
  }
  pins->Release();
  return found;
}

// Counts filters, releasing each reference Next hands out; -1 means the graph could not enumerate
// them.
int CountFilters(IGraphBuilder* graph) {
  IEnumFilters* filters = nullptr;
  if (FAILED(graph->EnumFilters(&filters))) return -1;
  int n = 0;
  IBaseFilter* filter = nullptr;
  ULONG got = 0;
  while (filters->Next(1, &filter, &got) == S_OK) {
    filter->Release();
    ++n;
  }
  filters->Release();
  return n;
}

class DShowGraphTest : public TempFolderTest {
 protected:
  // Each test gets its own multithreaded COM apartment, a freshly written movie.avi and a new
  // graph; the test renderer is created here but added to the graph only by the test that wants
  // it.
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    mftest::MovieSpec spec;
    spec.rateNum = 10;
    for (int i = 0; i < kFrames; ++i) spec.frames.push_back({FrameY(i), 128, 128});
    spec.audioRate = kRate;
    // The argument counts interleaved samples: 44,100 × 2 × 8 / 10 = 70,560, 0.8 s of stereo, as
    // long as the eight frames at 10 a second.
    spec.audio = mftest::PatternAudio(static_cast<std::size_t>(kRate) * 2 * kFrames / 10);
    ASSERT_TRUE(mftest::WriteMovie(Host("movie.avi"), spec));
    movie_ = Win(u"movie.avi");
    HRESULT hr = S_OK;
    renderer_ = new TestVideoRenderer(&hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph_)),
              S_OK);
    control_ = Query<IMediaControl>(graph_, IID_IMediaControl);
    seeking_ = Query<IMediaSeeking>(graph_, IID_IMediaSeeking);
    event_ = Query<IMediaEvent>(graph_, IID_IMediaEvent);
    filter_ = Query<IMediaFilter>(graph_, IID_IMediaFilter);
    ASSERT_TRUE(control_ && seeking_ && event_ && filter_);
  }
  // Open comes first so a held DoRenderSample returns before Stop waits on streaming threads; the
  // graph's interfaces go before the graph, and the renderer's own reference from `new` is
  // released last.
  void TearDown() override {
    if (renderer_ != nullptr) renderer_->Open();
    if (control_ != nullptr) control_->Stop();
    for (IUnknown* i : std::initializer_list<IUnknown*>{control_, seeking_, event_, filter_, graph_}) {
      if (i != nullptr) i->Release();
    }
    if (renderer_ != nullptr) static_cast<IBaseFilter*>(renderer_)->Release();
    CoUninitialize();
    TempFolderTest::TearDown();
  }

  // The renderer is added before RenderFile so the video decoder's output connects to it; any
  // success code is accepted, partial rendering included.
  void RenderMovie() {
    ASSERT_EQ(graph_->AddFilter(renderer_, u"Video Renderer"), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph_->RenderFile(movie_.c_str(), nullptr)));
  }

  // Runs to EC_COMPLETE (or fails), calling `during` between waits.
  template <typename During>
  void RunToCompletion(During during) {
    // Run must return S_OK; completion is then polled in 5 ms waits for up to WaitUntil's 30 s,
    // with `during` called before each wait, e.g. to pull mixed sound while the graph plays.
    ASSERT_EQ(control_->Run(), S_OK);
    LONG code = 0;
    const bool completed = WaitUntil([&] {
      during();
      return event_->WaitForCompletion(5, &code) == S_OK;
    });
    ASSERT_TRUE(completed);
    EXPECT_EQ(code, EC_COMPLETE);
  }
  void RunToCompletion() {
    RunToCompletion([] {});
  }

  std::u16string movie_;
  TestVideoRenderer* renderer_ = nullptr;
  IGraphBuilder* graph_ = nullptr;
  IMediaControl* control_ = nullptr;
  IMediaSeeking* seeking_ = nullptr;
  IMediaEvent* event_ = nullptr;
  IMediaFilter* filter_ = nullptr;
};

TEST_F(DShowGraphTest, RenderFilePlaysEveryFrameInOrderAndTheSoundOnTheClock) {
  RenderMovie();
  // Source, video decoder, test renderer, audio decoder, audio renderer.
  EXPECT_EQ(CountFilters(graph_), 5);
  std::vector<float> heard;
  // One block is 441 stereo frames, 10 ms at 44.1 kHz, 882 floats; it is zeroed before each mix so
  // only what the mixer added is kept.
  std::vector<float> block(441 * 2);
  auto listen = [&] {
    std::fill(block.begin(), block.end(), 0.0f);
    Platform::Audio::MixExtraSources(block.data(), 441);
    heard.insert(heard.end(), block.begin(), block.end());
  };
  RunToCompletion(listen);
  // On the clock: the last frame was shown at its time, 0.7 s, and the
  // position never passes the end.
  LONGLONG position = 0;
  ASSERT_EQ(seeking_->GetCurrentPosition(&position), S_OK);
  // Between frame 7's start, 7,000,000, and the end, 8,000,000.
  EXPECT_GE(position, (kFrames - 1) * kFrameTime);
  EXPECT_LE(position, kFrames * kFrameTime);
  // 200 more 10 ms blocks, 2 s, to collect sound still queued after completion.
  for (int i = 0; i < 200; ++i) listen();   // what is still queued

  const auto frames = renderer_->Frames();
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(frames[i].start, i * kFrameTime) << i;
    EXPECT_EQ(frames[i].y, FrameY(i)) << i;
    // A YV12 frame of 64 × 48 is 3,072 luma bytes plus two 32 × 24 chroma planes of 768, 4,608 =
    // 64 × 48 × 3 / 2.
    EXPECT_EQ(frames[i].bytes, 64 * 48 * 3 / 2) << i;
  }
  // Silence the device thread left between blocks drops out; what remains
  // is the pattern, sample for sample.
  std::vector<float> sound;
  // Stereo frames silent on both sides are dropped from what was heard and from the pattern alike,
  // so gaps between blocks and any silent pattern frames cancel out and the rest compares exactly.
  for (std::size_t f = 0; f + 1 < heard.size(); f += 2) {
    if (heard[f] != 0.0f || heard[f + 1] != 0.0f) sound.insert(sound.end(), {heard[f], heard[f + 1]});
  }
  const auto pattern = mftest::PatternAudio(static_cast<std::size_t>(kRate) * 2 * kFrames / 10);
  std::vector<float> expected;
  for (std::size_t f = 0; f + 1 < pattern.size(); f += 2) {
    // Each 16-bit sample maps to s / 32768, e.g. 16384 to 0.5 and −32768 to −1.0.
    if (pattern[f] != 0 || pattern[f + 1] != 0) expected.insert(expected.end(), {pattern[f] / 32768.0f, pattern[f + 1] / 32768.0f});
  }
  ASSERT_EQ(sound.size(), expected.size());
  for (std::size_t i = 0; i < sound.size(); ++i) ASSERT_EQ(sound[i], expected[i]) << i;
}

TEST_F(DShowGraphTest, PositionsInMediaTimeAndFrames) {
  RenderMovie();
  LONGLONG value = 0;
  ASSERT_EQ(seeking_->GetDuration(&value), S_OK);
  // Duration within half a frame of 8,000,000; in frame format the stop is 8 frames, and before
  // running the current position is 0.
  EXPECT_NEAR(static_cast<double>(value), kFrames * kFrameTime, kFrameTime / 2);
  ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  ASSERT_EQ(seeking_->GetStopPosition(&value), S_OK);
  EXPECT_EQ(value, kFrames);
  ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
  ASSERT_EQ(seeking_->GetCurrentPosition(&value), S_OK);
  EXPECT_EQ(value, 0);
}

TEST_F(DShowGraphTest, SetPositionsToTheMiddleDeliversFromThere) {
  RenderMovie();
  // With no clock, renderers take samples as fast as they come, so the run ends without waiting
  // 0.8 s.
  ASSERT_EQ(filter_->SetSyncSource(nullptr), S_OK);
  ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  // Frame 4 of 8 in frame format; frames 4 to 7 (Y 110 to 170) are expected, stamped from 0 again.
  LONGLONG middle = kFrames / 2;
  ASSERT_EQ(seeking_->SetPositions(&middle, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  RunToCompletion();
  const auto frames = renderer_->Frames();
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames / 2));
  for (int i = 0; i < kFrames / 2; ++i) {
    // Stream time starts again at the new position.
    EXPECT_EQ(frames[i].start, i * kFrameTime) << i;
    EXPECT_EQ(frames[i].y, FrameY(kFrames / 2 + i)) << i;
  }
  LONGLONG position = 0;
  ASSERT_EQ(seeking_->GetCurrentPosition(&position), S_OK);
  // In frame format the position ends at the frame count, 8.
  EXPECT_EQ(position, kFrames);
}

TEST_F(DShowGraphTest, CompletionWithoutClockAndTimeOutWithIt) {
  RenderMovie();
  LONG code = 0;
  ASSERT_EQ(control_->Run(), S_OK);
  // On the clock the movie lasts 0.8 s: a 1 ms wait cannot see its end.
  EXPECT_EQ(event_->WaitForCompletion(1, &code), E_ABORT);
  ASSERT_EQ(control_->Stop(), S_OK);

  renderer_->Clear();
  // The second run has no clock and starts at 0 again, so all eight frames arrive and completion
  // comes well within 30 s.
  ASSERT_EQ(filter_->SetSyncSource(nullptr), S_OK);
  LONGLONG start = 0;
  ASSERT_EQ(seeking_->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_EQ(event_->WaitForCompletion(30000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(renderer_->Frames().size(), static_cast<std::size_t>(kFrames));
}

TEST_F(DShowGraphTest, VolumeReachesTheAudioRenderer) {
  RenderMovie();
  IBasicAudio* audio = Query<IBasicAudio>(graph_, IID_IBasicAudio);
  ASSERT_NE(audio, nullptr);
  // Hundredths of a decibel: −2000 is −20 dB; values above 0 are refused, so 1 gives E_INVALIDARG.
  EXPECT_EQ(audio->put_Volume(-2000), S_OK);
  LONG volume = 0;
  EXPECT_EQ(audio->get_Volume(&volume), S_OK);
  EXPECT_EQ(volume, -2000);
  EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
  audio->Release();
}

TEST_F(DShowGraphTest, AFileThatIsNoMovieLeavesTheGraphAsItWas) {
  ASSERT_EQ(graph_->AddFilter(renderer_, u"Video Renderer"), S_OK);
  WriteHostFile("notes.avi", "these are not the frames you are looking for");
  // Bytes that are no movie and a file that does not exist give the same error, and neither leaves
  // a source behind: only the renderer remains.
  EXPECT_EQ(graph_->RenderFile(Win(u"notes.avi").c_str(), nullptr), VFW_E_INVALID_FILE_FORMAT);
  EXPECT_EQ(graph_->RenderFile(Win(u"missing.avi").c_str(), nullptr), VFW_E_INVALID_FILE_FORMAT);
  EXPECT_EQ(CountFilters(graph_), 1);
}

TEST_F(DShowGraphTest, AMovieWithoutAnyRendererForItsStreamsIsRefused) {
  // Video only, and no video renderer in the graph.
  mftest::MovieSpec spec;
  spec.frames = {{50, 128, 128}};
  ASSERT_TRUE(mftest::WriteMovie(Host("silent.avi"), spec));
  // With no renderer in the graph the whole render is undone, the source included, so the graph is
  // back to no filters.
  EXPECT_EQ(graph_->RenderFile(Win(u"silent.avi").c_str(), nullptr), VFW_E_CANNOT_RENDER);
  EXPECT_EQ(CountFilters(graph_), 0);
}

TEST_F(DShowGraphTest, FiltersByNameAndDuplicateNames) {
  HRESULT hr = S_OK;
  auto* second = new TestVideoRenderer(&hr);
  ASSERT_EQ(graph_->AddFilter(renderer_, u"Renderer"), S_OK);
  // A second filter under the same name is accepted but renamed, so FindFilterByName still finds
  // the first and the second's name differs.
  ASSERT_EQ(graph_->AddFilter(second, u"Renderer"), S_OK);
  IBaseFilter* found = nullptr;
  ASSERT_EQ(graph_->FindFilterByName(u"Renderer", &found), S_OK);
  EXPECT_EQ(found, static_cast<IBaseFilter*>(renderer_));
  found->Release();
  FILTER_INFO info{};
  ASSERT_EQ(second->QueryFilterInfo(&info), S_OK);
  EXPECT_NE(std::u16string(info.achName), u"Renderer");
  if (info.pGraph != nullptr) info.pGraph->Release();
  EXPECT_EQ(graph_->RemoveFilter(second), S_OK);
  // A second removal finds nothing; the graph keeps only `renderer_`, and the test releases the
  // reference it created `second` with.
  EXPECT_EQ(graph_->RemoveFilter(second), VFW_E_NOT_FOUND);
  EXPECT_EQ(CountFilters(graph_), 1);
  static_cast<IBaseFilter*>(second)->Release();
}

TEST_F(DShowGraphTest, TwiceTheRateStampsFramesAtHalfTheirTimes) {
  RenderMovie();
  ASSERT_EQ(filter_->SetSyncSource(nullptr), S_OK);
  // A rate of 0 is refused; at 2.0 each stamp halves, e.g. frame 3 at 3,000,000 / 2 = 1,500,000.
  EXPECT_EQ(seeking_->SetRate(0.0), E_INVALIDARG);
  ASSERT_EQ(seeking_->SetRate(2.0), S_OK);
  double rate = 0;
  ASSERT_EQ(seeking_->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 2.0);
  RunToCompletion();
  const auto frames = renderer_->Frames();
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(frames[i].start, i * kFrameTime / 2) << i;
}

TEST_F(DShowGraphTest, ALoopSeeksBackToTheStartWhileRunning) {
  // What the movie player does at the stop time: SetPositions to 0 and Run.
  RenderMovie();
  ASSERT_EQ(filter_->SetSyncSource(nullptr), S_OK);
  RunToCompletion();
  LONGLONG start = 0;
  // The graph stays running: SetPositions to 0 and a second Run play it again, so 16 frames
  // arrive, the second pass stamped from 0 again.
  ASSERT_EQ(seeking_->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  RunToCompletion();
  const auto frames = renderer_->Frames();
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(2 * kFrames));
  for (int i = 0; i < 2 * kFrames; ++i) {
    EXPECT_EQ(frames[i].y, FrameY(i % kFrames)) << i;
    EXPECT_EQ(frames[i].start, (i % kFrames) * kFrameTime) << i;
  }
}

TEST_F(DShowGraphTest, AVideoRendererHoldingAFrameDoesNotHoldBackTheSound) {
  // The movie interleaves each frame's packet before the audio of its
  // tenth of a second: 8 frames, 0.8 s of audio. The video renderer keeps
  // the first frame; the sound after it must still arrive, all of it, and
  // its end of stream.
  HRESULT hr = S_OK;
  // The sink is added before RenderMovie, so RenderFile connects the audio decoder to it and the
  // five filters are the source, two decoders, the sink and the test renderer.
  auto* sink = new TestPcmSink(&hr);
  const std::unique_ptr<IBaseFilter, void (*)(IBaseFilter*)> owned(sink, [](IBaseFilter* f) { f->Release(); });
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(graph_->AddFilter(sink, u"Sound"), S_OK);
  renderer_->Hold();
  RenderMovie();
  EXPECT_EQ(CountFilters(graph_), 5);   // source, both decoders, both renderers
  ASSERT_EQ(filter_->SetSyncSource(nullptr), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);

  // 44,100 × 8 / 10 = 35,280 stereo frames × 4 bytes = 141,120 bytes, the whole 0.8 s.
  const std::size_t allBytes = static_cast<std::size_t>(kRate) * kFrames / 10 * 4;
  EXPECT_TRUE(WaitUntil([&] { return sink->Bytes().size() >= allBytes; }));
  // The video renderer's thread takes the first frame in its own time: the
  // sound having arrived says nothing of whether it has got there yet. Held
  // there, it can take no second one.
  EXPECT_TRUE(WaitUntil([&] { return renderer_->Entered() >= 1; }));
  // Exactly one: the held call blocks the video thread, so a second frame cannot reach the
  // renderer.
  EXPECT_EQ(renderer_->Entered(), 1);
  EXPECT_TRUE(renderer_->Frames().empty());
  const auto bytes = sink->Bytes();
  ASSERT_EQ(bytes.size(), allBytes);
  // 70,560 samples compared byte for byte: the audio path delivered the PCM unchanged.
  const auto pattern = mftest::PatternAudio(allBytes / 2);
  EXPECT_EQ(std::memcmp(bytes.data(), pattern.data(), allBytes), 0);

  // Let go, the frames follow in order and the movie completes.
  renderer_->Open();
  LONG code = 0;
  ASSERT_TRUE(WaitUntil([&] { return event_->WaitForCompletion(5, &code) == S_OK; }));
  EXPECT_EQ(code, EC_COMPLETE);
  const auto frames = renderer_->Frames();
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(frames[i].y, FrameY(i)) << i;
}

TEST_F(DShowGraphTest, StoppingAPausedMovieEndsEveryPinsThread) {
  // Paused, each renderer keeps its first sample and the pins' threads wait
  // in their deliveries: Stop (renderers first) frees them, and playing
  // again from the start delivers every frame once more.
  RenderMovie();
  ASSERT_EQ(filter_->SetSyncSource(nullptr), S_OK);
  ASSERT_TRUE(SUCCEEDED(control_->Pause()));
  OAFilterState state = -1;
  // GetState returns S_OK only once the pause has settled, so this polls in 5 ms waits until every
  // renderer holds its first sample.
  ASSERT_TRUE(WaitUntil([&] { return control_->GetState(5, &state) == S_OK; }));
  EXPECT_EQ(state, State_Paused);
  ASSERT_EQ(control_->Stop(), S_OK);
  renderer_->Clear();
  RunToCompletion();
  const auto frames = renderer_->Frames();
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(frames[i].y, FrameY(i)) << i;
}

TEST_F(DShowGraphTest, ARendererWaitingForItsFirstSampleKeepsThePauseIntermediate) {
  HRESULT hr = S_OK;
  auto* source = new SilentSource(&hr);
  auto* sink = new TestPcmSink(&hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(graph_->AddFilter(source, u"Source"), S_OK);
  ASSERT_EQ(graph_->AddFilter(sink, u"Sink"), S_OK);
  IPin* out = PinOf(source, PINDIR_OUTPUT);
  IPin* in = PinOf(sink, PINDIR_INPUT);
  ASSERT_TRUE(out != nullptr && in != nullptr);
  // The input pin cannot be the output side; after ConnectDirect both ends are disconnected
  // separately before Connect joins them again.
  EXPECT_EQ(graph_->ConnectDirect(in, out, nullptr), VFW_E_INVALID_DIRECTION);
  ASSERT_EQ(graph_->ConnectDirect(out, in, nullptr), S_OK);
  EXPECT_EQ(graph_->Disconnect(out), S_OK);
  EXPECT_EQ(graph_->Disconnect(in), S_OK);
  ASSERT_EQ(graph_->Connect(out, in), S_OK);

  ASSERT_TRUE(SUCCEEDED(control_->Pause()));
  OAFilterState state = -1;
  // The sink never gets a sample, so the pause stays intermediate though the state reads Paused,
  // and pins cannot be disconnected until the graph stops.
  EXPECT_EQ(control_->GetState(10, &state), VFW_S_STATE_INTERMEDIATE);
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(graph_->Disconnect(out), VFW_E_NOT_STOPPED);
  ASSERT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(control_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);

  // Pins returned by PinOf and the filters made with `new` each carry a reference the test must
  // release after removing the filters.
  in->Release();
  out->Release();
  graph_->RemoveFilter(source);
  graph_->RemoveFilter(sink);
  static_cast<IBaseFilter*>(source)->Release();
  static_cast<IBaseFilter*>(sink)->Release();
}

TEST_F(DShowGraphTest, AStreamingErrorEndsTheWaitWithErrorAbort) {
  HRESULT hr = S_OK;
  auto* source = new SilentSource(&hr);
  auto* sink = new TestPcmSink(&hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(graph_->AddFilter(source, u"Source"), S_OK);
  ASSERT_EQ(graph_->AddFilter(sink, u"Sink"), S_OK);
  IPin* out = PinOf(source, PINDIR_OUTPUT);
  ASSERT_EQ(graph_->Render(out), S_OK);   // into the sink already in the graph
  out->Release();
  LONG code = 0;
  // Before Run there is nothing to wait for, so WaitForCompletion reports the wrong state rather
  // than timing out.
  EXPECT_EQ(event_->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
  ASSERT_EQ(control_->Run(), S_OK);
  IMediaEventSink* events = Query<IMediaEventSink>(graph_, IID_IMediaEventSink);
  ASSERT_NE(events, nullptr);
  // From another thread, as a streaming thread reports.
  std::thread([events] { events->Notify(EC_ERRORABORT, E_FAIL, 0); }).join();
  ASSERT_EQ(event_->WaitForCompletion(30000, &code), S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  LONG_PTR p1 = 0, p2 = 0;
  // EC_ERRORABORT sits in the queue once, with E_FAIL as its first parameter; a second GetEvent
  // with timeout 0 finds the queue empty and returns E_ABORT.
  ASSERT_EQ(event_->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  EXPECT_EQ(p1, E_FAIL);
  EXPECT_EQ(event_->GetEvent(&code, &p1, &p2, 0), E_ABORT);
  events->Release();
  control_->Stop();
  graph_->RemoveFilter(source);
  graph_->RemoveFilter(sink);
  static_cast<IBaseFilter*>(source)->Release();
  static_cast<IBaseFilter*>(sink)->Release();
}

TEST_F(DShowGraphTest, ASeekBetweenKeyFramesDecodesTheRunUpWithoutShowingIt) {
  // MPEG-4 with a key frame every 4 frames: a seek to frame 5 starts
  // decoding at frame 4, which is not delivered; frames 5 to 7 follow at
  // stream times 0, 1 and 2 frame times.
  mftest::MovieSpec spec;
  spec.videoCodec = AV_CODEC_ID_MPEG4;
  spec.rateNum = 10;
  // Key frames every 4 frames, at 0 and 4; the lossy codec is why Y is checked within 4 below.
  spec.gop = 4;
  for (int i = 0; i < kFrames; ++i) spec.frames.push_back({FrameY(i), 128, 128});
  ASSERT_TRUE(mftest::WriteMovie(Host("gop.avi"), spec));
  ASSERT_EQ(graph_->AddFilter(renderer_, u"Video Renderer"), S_OK);
  ASSERT_EQ(graph_->RenderFile(Win(u"gop.avi").c_str(), nullptr), S_OK);
  ASSERT_EQ(filter_->SetSyncSource(nullptr), S_OK);
  // Frame 5 in media time, 5 × 1,000,000.
  LONGLONG target = 5 * kFrameTime;
  ASSERT_EQ(seeking_->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  RunToCompletion();
  const auto frames = renderer_->Frames();
  ASSERT_EQ(frames.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i].start, i * kFrameTime) << i;
    EXPECT_NEAR(frames[i].y, FrameY(5 + i), 4) << i;
  }
}

TEST_F(DShowGraphTest, ReleasingARunningGraphStopsIt) {
  RenderMovie();
  ASSERT_EQ(control_->Run(), S_OK);
  // As the movie player closes: every interface and the graph released
  // while the movie plays, without a Stop.
  for (IUnknown** i : {reinterpret_cast<IUnknown**>(&control_), reinterpret_cast<IUnknown**>(&seeking_),
                       reinterpret_cast<IUnknown**>(&event_), reinterpret_cast<IUnknown**>(&filter_),
                       reinterpret_cast<IUnknown**>(&graph_)}) {
    (*i)->Release();
    *i = nullptr;
  }
  // After every graph interface is released the renderer, kept alive by the fixture's own
  // reference, is stopped and no longer belongs to a graph; TearDown then skips the released,
  // nulled pointers.
  FILTER_STATE state = State_Running;
  EXPECT_EQ(renderer_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  FILTER_INFO info{};
  ASSERT_EQ(renderer_->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.pGraph, nullptr);
}

TEST_F(DShowGraphTest, ARendererRefusingYv12GetsBottomUpRgb32) {
  // The top half of the picture at Y 200, the bottom half at Y 50, no
  // colour: BT.601 studio range gives 1.164 x (200 - 16) = 214.2 and
  // 1.164 x (50 - 16) = 39.6 on every channel. Bottom-up, the first row in
  // memory is the picture's last (dark) and the last row its first (bright).
  mftest::MovieSpec spec;
  spec.frameCount = 2;
  // Luma rows are split by half height; the two chroma planes, half width and half height, are
  // filled with 128, so the picture carries no colour.
  spec.paint = [](int, AVFrame* frame) {
    for (int y = 0; y < frame->height; ++y) {
      std::memset(frame->data[0] + y * frame->linesize[0], y < frame->height / 2 ? 200 : 50, frame->width);
    }
    for (int y = 0; y < frame->height / 2; ++y) {
      std::memset(frame->data[1] + y * frame->linesize[1], 128, frame->width / 2);
      std::memset(frame->data[2] + y * frame->linesize[2], 128, frame->width / 2);
    }
  };
  ASSERT_TRUE(mftest::WriteMovie(Host("halves.avi"), spec));
  HRESULT hr = S_OK;
  auto* rgb = new TestVideoRenderer(&hr, MEDIASUBTYPE_RGB32);
  ASSERT_EQ(graph_->AddFilter(rgb, u"RGB Renderer"), S_OK);
  ASSERT_EQ(graph_->RenderFile(Win(u"halves.avi").c_str(), nullptr), S_OK);
  // The writer's frames are 64 × 48; a positive height in the accepted RGB32 type means bottom-up
  // rows.
  EXPECT_EQ(rgb->width_, 64);
  EXPECT_EQ(rgb->height_, 48);   // positive: bottom-up
  ASSERT_EQ(filter_->SetSyncSource(nullptr), S_OK);
  RunToCompletion();
  const auto frames = rgb->Frames();
  ASSERT_EQ(frames.size(), 2u);
  // RGB32 at 64 × 48 is 12,288 bytes; first and last bytes land within 3 of the expected 39.6 and
  // 214.2.
  EXPECT_EQ(frames[0].bytes, 64 * 48 * 4);
  EXPECT_NEAR(frames[0].y, 39.6, 3);
  EXPECT_NEAR(frames[0].last, 214.2, 3);
  control_->Stop();
  graph_->RemoveFilter(rgb);
  static_cast<IBaseFilter*>(rgb)->Release();
}

TEST_F(DShowGraphTest, ARunThatCannotStartReportsErrorAbort) {
  // The MP3 converter waits in 100 ms steps for EC_COMPLETE or
  // EC_ERRORABORT: a run that fails must end that wait.
  HRESULT hr = S_OK;
  // A source whose Pause fails, so the graph's Run cannot start.
  auto* source = new SilentSource(&hr, true);
  auto* sink = new TestPcmSink(&hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(graph_->AddFilter(source, u"Source"), S_OK);
  ASSERT_EQ(graph_->AddFilter(sink, u"Sink"), S_OK);
  IPin* out = PinOf(source, PINDIR_OUTPUT);
  ASSERT_EQ(graph_->Render(out), S_OK);
  out->Release();
  EXPECT_EQ(control_->Run(), E_FAIL);
  LONG code = 0;
  // The failed Run leaves EC_ERRORABORT queued, so a single 100 ms wait sees it, and the graph is
  // back in State_Stopped.
  ASSERT_EQ(event_->WaitForCompletion(100, &code), S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  OAFilterState state = -1;
  EXPECT_EQ(control_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  graph_->RemoveFilter(source);
  graph_->RemoveFilter(sink);
  static_cast<IBaseFilter*>(source)->Release();
  static_cast<IBaseFilter*>(sink)->Release();
}

TEST_F(DShowGraphTest, AnMpegProgramStreamPlaysItsFramesInOrder) {
  // MPEG-1 video at 25 frames a second, every frame a key frame: frame i at
  // i x 400,000 units, its flat Y within the encoder's rounding.
  mftest::MovieSpec spec;
  spec.container = "mpeg";
  spec.videoCodec = AV_CODEC_ID_MPEG1VIDEO;
  // 25 frames a second is 10,000,000 / 25 = 400,000 units a frame; the stop position in frame
  // format still counts 8.
  spec.rateNum = 25;
  for (int i = 0; i < kFrames; ++i) spec.frames.push_back({FrameY(i), 128, 128});
  ASSERT_TRUE(mftest::WriteMovie(Host("clip.mpg"), spec));
  ASSERT_EQ(graph_->AddFilter(renderer_, u"Video Renderer"), S_OK);
  ASSERT_EQ(graph_->RenderFile(Win(u"clip.mpg").c_str(), nullptr), S_OK);
  ASSERT_EQ(seeking_->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  LONGLONG count = 0;
  ASSERT_EQ(seeking_->GetStopPosition(&count), S_OK);
  EXPECT_EQ(count, kFrames);
  ASSERT_EQ(filter_->SetSyncSource(nullptr), S_OK);
  RunToCompletion();
  const auto frames = renderer_->Frames();
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(frames[i].start, i * 400'000) << i;
    EXPECT_NEAR(frames[i].y, FrameY(i), 4) << i;
  }
}

// ---- MP3 from memory ----

std::vector<std::uint8_t> EncodeMp3(const std::vector<std::int16_t>& interleaved, int* frames) {
  // Stereo 44.1 kHz in and out, 128 kbit/s constant, no info frame, so every frame in the file is
  // audio and counts toward lame_get_frameNum.
  lame_global_flags* gf = lame_init();
  lame_set_in_samplerate(gf, kRate);
  lame_set_out_samplerate(gf, kRate);
  lame_set_num_channels(gf, 2);
  lame_set_mode(gf, STEREO);
  lame_set_brate(gf, 128);
  lame_set_bWriteVbrTag(gf, 0);   // no info frame
  lame_set_quality(gf, 7);
  lame_init_params(gf);
  // Stereo frames, half the interleaved samples.
  const int count = static_cast<int>(interleaved.size()) / 2;
  // 1.25 bytes per input frame plus 14,400: for 2 s, 88,200 frames give 110,250 + 14,400 = 124,650
  // bytes.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(count) * 5 / 4 + 14400);
  int written = lame_encode_buffer_interleaved(gf, const_cast<short*>(interleaved.data()), count, out.data(),
                                               static_cast<int>(out.size()));
  // The flush writes the frames still buffered after the last input; `written` is then the whole
  // file's length.
  written += lame_encode_flush(gf, out.data() + written, static_cast<int>(out.size()) - written);
  out.resize(static_cast<std::size_t>(written));
  *frames = lame_get_frameNum(gf);
  lame_close(gf);
  return out;
}

// mpg123's decode of the whole file, every sample (no gapless trimming).
std::vector<std::int16_t> DecodeWithMpg123(const std::vector<std::uint8_t>& mp3) {
  // Gapless trimming is removed so the encoder's delay and padding stay, and output is fixed to
  // 44.1 kHz signed 16-bit stereo for a sample-by-sample comparison.
  mpg123_init();
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_FORCE_STEREO, 0.0);
  mpg123_format_none(h);
  mpg123_format(h, kRate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
  mpg123_open_feed(h);
  std::vector<std::int16_t> pcm;
  std::vector<unsigned char> buffer(65536);
  std::size_t done = 0;
  // The whole file is fed once; later calls pass no input and drain what is decoded until mpg123
  // stops returning OK or NEW_FORMAT.
  int rc = mpg123_decode(h, mp3.data(), mp3.size(), buffer.data(), buffer.size(), &done);
  for (;;) {
    const auto* s = reinterpret_cast<const std::int16_t*>(buffer.data());
    // What a call decoded is appended before its result is checked, so the output of the final
    // call is kept; `done` counts bytes, two per sample.
    pcm.insert(pcm.end(), s, s + done / 2);
    if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
    rc = mpg123_decode(h, nullptr, 0, buffer.data(), buffer.size(), &done);
  }
  mpg123_delete(h);
  return pcm;
}

TEST_F(DShowGraphTest, Mp3FromMemoryThroughTheParserAndDecoder) {
  // 2 s of a 440 Hz tone at amplitude 8000, the right channel the left negated, so a swap of
  // channels would show.
  std::vector<std::int16_t> tone(static_cast<std::size_t>(kRate) * 2);
  for (std::size_t i = 0; i < tone.size() / 2; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / kRate)));
    tone[2 * i] = v;
    tone[2 * i + 1] = static_cast<std::int16_t>(-v);
  }
  int mp3Frames = 0;
  const auto mp3 = EncodeMp3(tone, &mp3Frames);
  // 2 s at 1,152 samples a frame is about 77 frames, so more than 30 means the whole tone was
  // encoded.
  ASSERT_GT(mp3Frames, 30);

  MemoryStream stream(mp3);
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Stream;
  type.subtype = MEDIASUBTYPE_MPEG1Audio;
  // A sample size of 1 marks the stream as bytes with no framing of its own.
  type.lSampleSize = 1;
  HRESULT hr = S_OK;
  auto* reader = new MemoryReader(&stream, &type, &hr);
  ASSERT_EQ(hr, S_OK);
  auto* sink = new TestPcmSink(&hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(graph_->AddFilter(sink, u"Sink"), S_OK);
  ASSERT_EQ(graph_->AddFilter(reader, u"MemFile"), S_OK);
  IPin* out = PinOf(reader, PINDIR_OUTPUT);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(graph_->Render(out), S_OK);
  out->Release();
  // Rendering the reader's pin inserted a parser and a decoder in front of the sink already in the
  // graph.
  EXPECT_EQ(CountFilters(graph_), 4);   // reader, parser, decoder, sink
  ASSERT_EQ(filter_->SetSyncSource(nullptr), S_OK);
  RunToCompletion();
  ASSERT_EQ(control_->Stop(), S_OK);

  EXPECT_EQ(sink->format_.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(sink->format_.nChannels, 2);
  EXPECT_EQ(sink->format_.nSamplesPerSec, static_cast<DWORD>(kRate));
  EXPECT_EQ(sink->format_.wBitsPerSample, 16);
  const auto bytes = sink->Bytes();
  const auto reference = DecodeWithMpg123(mp3);
  // Every frame of 1,152 samples, the encoder's delay and padding included.
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(mp3Frames) * 1152 * 4);
  ASSERT_EQ(reference.size() * 2, bytes.size());
  const auto* ours = reinterpret_cast<const std::int16_t*>(bytes.data());
  int worst = 0;
  // Samples are compared pairwise; differences of up to 4 in 16-bit values are allowed between the
  // two decoders.
  for (std::size_t i = 0; i < reference.size(); ++i) worst = std::max(worst, std::abs(ours[i] - reference[i]));
  EXPECT_LE(worst, 4);

  graph_->RemoveFilter(reader);
  graph_->RemoveFilter(sink);
  static_cast<IBaseFilter*>(reader)->Release();
  static_cast<IBaseFilter*>(sink)->Release();
}

TEST_F(DShowGraphTest, ConnectInsertsTheParserAndDecoderBetweenTwoPins) {
  // Half a second of silence: 22,050 stereo frames, 44,100 samples.
  std::vector<std::int16_t> quiet(static_cast<std::size_t>(kRate) / 2 * 2, 0);
  int mp3Frames = 0;
  MemoryStream stream(EncodeMp3(quiet, &mp3Frames));
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Stream;
  type.subtype = MEDIASUBTYPE_MPEG1Audio;
  HRESULT hr = S_OK;
  auto* reader = new MemoryReader(&stream, &type, &hr);
  auto* sink = new TestPcmSink(&hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(graph_->AddFilter(reader, u"MemFile"), S_OK);
  ASSERT_EQ(graph_->AddFilter(sink, u"Sink"), S_OK);
  IPin* out = PinOf(reader, PINDIR_OUTPUT);
  IPin* in = PinOf(sink, PINDIR_INPUT);
  // The sink takes only PCM, so a direct connection to the byte stream fails, while Connect may
  // insert filters between the two pins.
  EXPECT_TRUE(FAILED(graph_->ConnectDirect(out, in, nullptr)));   // no type in common
  ASSERT_EQ(graph_->Connect(out, in), S_OK);
  EXPECT_EQ(CountFilters(graph_), 4);
  // A second Connect of the same output pin is refused as already connected.
  EXPECT_EQ(graph_->Connect(out, in), VFW_E_ALREADY_CONNECTED);
  in->Release();
  out->Release();
  graph_->RemoveFilter(reader);
  graph_->RemoveFilter(sink);
  static_cast<IBaseFilter*>(reader)->Release();
  static_cast<IBaseFilter*>(sink)->Release();
}

TEST_F(DShowGraphTest, BytesThatAreNoMpegAudioAreNotRendered) {
  std::vector<std::uint8_t> noise(20000);
  // Deterministic bytes computed from each index, 20,000 of them.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  MemoryStream stream(noise);
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Stream;
  type.subtype = MEDIASUBTYPE_MPEG1Audio;
  HRESULT hr = S_OK;
  auto* reader = new MemoryReader(&stream, &type, &hr);
  auto* sink = new TestPcmSink(&hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(graph_->AddFilter(sink, u"Sink"), S_OK);
  ASSERT_EQ(graph_->AddFilter(reader, u"MemFile"), S_OK);
  IPin* out = PinOf(reader, PINDIR_OUTPUT);
  // No parser accepts the bytes, so nothing is inserted and the graph keeps its two filters.
  EXPECT_EQ(graph_->Render(out), VFW_E_CANNOT_RENDER);
  EXPECT_EQ(CountFilters(graph_), 2);
  out->Release();
  graph_->RemoveFilter(reader);
  graph_->RemoveFilter(sink);
  static_cast<IBaseFilter*>(reader)->Release();
  static_cast<IBaseFilter*>(sink)->Release();
}

TEST_F(DShowGraphTest, ATruncatedMovieEndsEarlyInOrder) {
  std::ifstream in(Host("movie.avi"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first 60% of the file's bytes.
  WriteHostFile("cut.avi", bytes.substr(0, bytes.size() * 6 / 10));
  ASSERT_EQ(graph_->AddFilter(renderer_, u"Video Renderer"), S_OK);
  const HRESULT rendered = graph_->RenderFile(Win(u"cut.avi").c_str(), nullptr);
  // Either the cut file is refused and the graph keeps only the renderer, or it plays fewer than
  // eight frames, each matching frame 0, 1, 2 and so on in order.
  if (FAILED(rendered)) {   // refused whole: the graph is as it was
    EXPECT_EQ(CountFilters(graph_), 1);
    return;
  }
  ASSERT_EQ(filter_->SetSyncSource(nullptr), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(event_->WaitForCompletion(30000, &code), S_OK);
  const auto frames = renderer_->Frames();
  EXPECT_LT(frames.size(), static_cast<std::size_t>(kFrames));
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].y, FrameY(static_cast<int>(i))) << i;
}

// ---- pieces ----

TEST(DShowClockTest, AdvisesFireAtTheirTime) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  IReferenceClock* clock = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                             reinterpret_cast<void**>(&clock)),
            S_OK);
  REFERENCE_TIME now = 0, later = 0;
  ASSERT_EQ(clock->GetTime(&now), S_OK);
  // An auto-reset event, so one wait consumes one firing.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD_PTR cookie = 0;
  // Fires at now + 200,000 units, 20 ms; once signalled, the clock must read at least that.
  ASSERT_EQ(clock->AdviseTime(now, 200'000, event, &cookie), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 30000), WAIT_OBJECT_0);
  clock->GetTime(&later);
  EXPECT_GE(later, now + 200'000);

  // Cancelled: never fires.
  clock->GetTime(&now);
  // 5 s ahead, cancelled at once; a second Unadvise of the same cookie finds nothing and gives
  // S_FALSE.
  ASSERT_EQ(clock->AdviseTime(now, 50'000'000, event, &cookie), S_OK);
  EXPECT_EQ(clock->Unadvise(cookie), S_OK);
  EXPECT_EQ(clock->Unadvise(cookie), S_FALSE);

  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 100, nullptr);
  clock->GetTime(&now);
  // Every 10,000 units, 1 ms, the semaphore is released, up to its maximum of 100; three waits
  // each take one release.
  ASSERT_EQ(clock->AdvisePeriodic(now, 10'000, semaphore, &cookie), S_OK);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(semaphore, 30000), WAIT_OBJECT_0);
  clock->Unadvise(cookie);
  // A null event handle is refused with E_POINTER.
  EXPECT_EQ(clock->AdviseTime(now, 0, nullptr, &cookie), E_POINTER);
  clock->Release();
  CloseHandle(semaphore);
  CloseHandle(event);
  CoUninitialize();
}

TEST(DShowMixerTest, VolumeIsHundredthsOfADecibel) {
  struct Case {
    LONG volume;
    float gain;
  };
  // Each case fits 10^(volume / 2000): −2000 gives 0.1 and −600 gives 10^−0.3 ≈ 0.50118723, except
  // −10000, which must give 0 within 1e-6 rather than 10^−5.
  for (const Case c : {Case{0, 1.0f}, Case{-10000, 0.0f}, Case{-2000, 0.1f}, Case{-600, 0.50118723f}}) {
    EXPECT_NEAR(Platform::DShow::VolumeToGain(c.volume), c.gain, 1e-6) << c.volume;
  }
}

TEST(DShowMixerTest, MonoAtTheOutputRateIsHeardOnBothChannelsWithItsGain) {
  Platform::DShow::FfAudioMixer mixer;
  // Mono at the output rate: no resampling, one sample heard on both channels.
  ASSERT_TRUE(mixer.SetFormat(kRate, 1));
  const std::vector<std::int16_t> pcm = {16384, -16384, 8192, 0};
  // Four 16-bit samples, 8 bytes.
  mixer.Queue(reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size() * 2);
  mixer.Drain();   // the whole stream: no lead to wait for
  mixer.SetVolume(-2000);
  std::vector<float> mix(8, 0.25f);
  // Four output frames mixed into eight floats prefilled with 0.25; e.g. 16384 / 32768 × 0.1 =
  // 0.05 gives 0.30 on each side.
  mixer.Mix(mix.data(), 4, kRate);
  // Added to what was there: 0.25 + s / 32768 x 0.1 on each side.
  const float expected[] = {0.30f, 0.30f, 0.20f, 0.20f, 0.275f, 0.275f, 0.25f, 0.25f};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(mix[i], expected[i], 1e-6) << i;
  // All four queued frames were consumed by the four mixed ones.
  EXPECT_EQ(mixer.QueuedFrames(), 0u);
}

// Output waits until the lead (0.2 s, 8820 frames at 44.1 kHz) is queued, plays on from
// there, waits for the lead again after running dry, and plays out the rest at the end
// of the stream.
TEST(DShowMixerTest, OutputWaitsForTheLeadAndPlaysOutTheEnd) {
  Platform::DShow::FfAudioMixer mixer;
  ASSERT_TRUE(mixer.SetFormat(kRate, 2));
  auto queue = [&mixer](int frames) {
    // Each frame holds 3277 on both channels; heard frames are counted where the left channel
    // exceeds 0.05.
    const std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * 2, 3277);
    mixer.Queue(reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size() * 2);
  };
  auto heard = [&mixer](int frames) {
    std::vector<float> mix(static_cast<std::size_t>(frames) * 2, 0.0f);
    mixer.Mix(mix.data(), frames, kRate);
    int loud = 0;
    for (int i = 0; i < frames; ++i) loud += mix[static_cast<std::size_t>(i) * 2] > 0.05f ? 1 : 0;
    return loud;
  };
  // One frame short of the 8,820-frame lead: nothing plays and nothing is consumed.
  queue(8819);
  EXPECT_EQ(heard(1024), 0);
  EXPECT_EQ(mixer.QueuedFrames(), 8819u);
  queue(1);
  EXPECT_EQ(heard(1024), 1024);
  // 8,820 − 1,024 = 7,796 frames were left, so that many of the 8,192 are loud.
  EXPECT_EQ(heard(8192), 8820 - 1024);   // ran dry: the rest of the block is silence
  queue(4000);
  // 4,000 frames are under the lead, so output stays silent.
  EXPECT_EQ(heard(1024), 0);             // building the lead up again
  // After Drain the end of the stream plays without the lead: all 4,000 frames, the rest of the
  // 4,096 silent.
  mixer.Drain();
  EXPECT_EQ(heard(4096), 4000);
}

TEST(DShowMixerTest, DoubleSpeedConsumesTwiceTheInput) {
  Platform::DShow::FfAudioMixer mixer;
  // One second of stereo at 22,050 Hz; output is mixed at 44.1 kHz at speed 2.
  ASSERT_TRUE(mixer.SetFormat(22050, 2));
  std::vector<std::int16_t> pcm(22050 * 2, 1000);
  mixer.Queue(reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size() * 2);
  mixer.SetSpeed(2.0);
  std::vector<float> mix(4410 * 2, 0.0f);
  // 4,410 output frames are 0.1 s; at 22,050 Hz and twice the speed that uses about 2 × 2,205 =
  // 4,410 input frames, within 64.
  mixer.Mix(mix.data(), 4410, kRate);
  // 0.1 s of output at twice the speed takes about 0.2 s of input.
  EXPECT_NEAR(static_cast<double>(22050 - mixer.QueuedFrames()), 4410.0, 64.0);
  // A rate of 0 and 9 channels are both refused.
  EXPECT_FALSE(mixer.SetFormat(0, 2));
  EXPECT_FALSE(mixer.SetFormat(44100, 9));
}

}  // namespace

// The MP3 converter's own DirectShow filters, tested on their own: the memory
// stream (positions, reads at an arrival rate, its size), the memory reader
// offering its one type, and the sample grabber (its type check, the callback
// with segment-start times between a push source and a sink, its delivery
// buffer and that buffer's allocator).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "DShowBase.h"
#include "MdUseCStrmBaseFilter.h"
#include "Win32Audio.h"
#include "Win32Winmm.h"

using namespace MdLib;

namespace MD_FILE_LOCAL {

using Bytes = std::vector<BYTE>;

// Sets only the major type, subtype and format type. No format block is attached.
D_CMediaType MakeType(const GUID& major, const GUID& sub, const GUID& format = GUID_NULL) {
  D_CMediaType type;
  type.SetType(&major);
  type.SetSubtype(&sub);
  type.SetFormatType(&format);
  return type;
}

// 16-bit stereo PCM at 44100 Hz: a block align of 4 is 2 channels of 2 bytes, which gives 176400
// bytes a second.
D_CMediaType PcmType() {
  D_CMediaType type = MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = 2;
  wave.nSamplesPerSec = 44100;
  wave.nBlockAlign = 4;
  wave.nAvgBytesPerSec = 44100 * 4;
  wave.wBitsPerSample = 16;
  type.SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof(wave));
  return type;
}

// ---- D_CMemStream ----

Bytes Counting(std::size_t n) {
  Bytes b(n);
  // Byte i is (7 i + 3) mod 256, so neighbouring bytes differ and a read starting one byte off
  // shows up.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>(i * 7 + 3);
  return b;
}

TEST(MemStreamTest, PositionsReadsAndSize) {
  const Bytes data = Counting(100);
  // The last argument is the arrival rate. At this value every byte counts as arrived from the
  // start.
  D_CMemStream* stream = D_CMemStream::Make(data.data(), 100, 0xFFFFFFFFu);
  ASSERT_NE(stream, nullptr);
  LONGLONG available = -1;
  // Size returns the total length and writes how many bytes have arrived so far into available.
  EXPECT_EQ(stream->Size(&available), 100);
  EXPECT_EQ(available, 100);   // every byte at once
  EXPECT_EQ(stream->Alignment(), 1u);

  // The steps run in order on one stream, each reading on from where the last one left off. -2
  // marks "no SetPointer" because -1 is itself tested as a refused position.
  struct Step {
    LONGLONG setTo;     // -2: no SetPointer
    HRESULT setResult;
    DWORD count;
    DWORD wantRead;
    LONGLONG wantFrom;  // the first byte read
  };
  const Step steps[] = {
      {-2, S_OK, 10, 10, 0},       // from the start
      {-2, S_OK, 5, 5, 10},        // on from there
      {95, S_OK, 20, 5, 95},       // shortened at the end
      {-2, S_OK, 4, 0, 100},       // nothing left
      {-1, S_FALSE, 3, 0, 100},    // refused: the position stays at the end
      {101, S_FALSE, 3, 0, 100},
      {100, S_OK, 3, 0, 100},      // the end itself is a position
      {0, S_OK, 100, 100, 0},      // all of it
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "set " << s.setTo << " read " << s.count);
    if (s.setTo != -2) {
      EXPECT_EQ(stream->SetPointer(s.setTo), s.setResult);
    }
    // One extra byte marked 0xEE catches a write past the count. read starts at 12345, so a Read
    // that left it unwritten would show.
    Bytes buffer(s.count + 1, 0xEE);
    DWORD read = 12345;
    EXPECT_EQ(stream->Read(buffer.data(), s.count, FALSE, &read), S_OK);
    EXPECT_EQ(read, s.wantRead);
    // For example, the third step sets 95 and asks for 20. Only bytes 95 to 99 exist, so read is 5
    // and buffer[0] is data[95].
    for (DWORD i = 0; i < read; ++i) EXPECT_EQ(buffer[i], data[static_cast<std::size_t>(s.wantFrom) + i]);
    EXPECT_EQ(buffer[read], 0xEE);   // nothing beyond the count read
  }
  DeleteMemStreamObject(stream);
}

TEST(MemStreamTest, ReadWaitsForTheBytesToArrive) {
  // One byte a millisecond: bytes up to position 60 are there 60 ms after
  // the stream was made, never sooner.
  const Bytes data = Counting(200);
  // The time is taken before Make, so the measured wait is from no later than the stream's
  // creation.
  const DWORD made = timeGetTime();
  D_CMemStream* stream = D_CMemStream::Make(data.data(), 200, 1);
  ASSERT_NE(stream, nullptr);
  LONGLONG available = -1;
  EXPECT_EQ(stream->Size(&available), 200);
  // What has arrived depends on how long creation took, so only the range is checked.
  EXPECT_GE(available, 0);
  EXPECT_LE(available, 200);
  Bytes buffer(60);
  DWORD read = 0;
  ASSERT_EQ(stream->Read(buffer.data(), 60, FALSE, &read), S_OK);
  EXPECT_EQ(read, 60u);
  EXPECT_GE(timeGetTime() - made, 60u);
  EXPECT_EQ(buffer, Bytes(data.begin(), data.begin() + 60));
  stream->Size(&available);
  // After the blocking read of 60 bytes, at least 60 must count as arrived.
  EXPECT_GE(available, 60);
  DeleteMemStreamObject(stream);
}

TEST(MemStreamTest, RefusesWhatCouldNeverBeRead) {
  const Bytes data = Counting(10);
  EXPECT_EQ(D_CMemStream::Make(data.data(), 10, 0), nullptr);   // no byte would ever arrive
  // A negative size is refused, as is null data with a non-zero size.
  EXPECT_EQ(D_CMemStream::Make(data.data(), -1, 1), nullptr);
  EXPECT_EQ(D_CMemStream::Make(nullptr, 10, 1), nullptr);
  // Null data with size 0 is accepted. A read from it returns S_OK with 0 bytes, even into a null
  // buffer.
  D_CMemStream* empty = D_CMemStream::Make(nullptr, 0, 1);
  ASSERT_NE(empty, nullptr);
  DWORD read = 7;
  EXPECT_EQ(empty->Read(nullptr, 10, FALSE, &read), S_OK);
  EXPECT_EQ(read, 0u);
  DeleteMemStreamObject(empty);
}

// ---- D_CMemReader ----

TEST(MemReaderTest, OffersExactlyItsTypeAndServesTheBytes) {
  const Bytes data = Counting(64);
  D_CMemStream* stream = D_CMemStream::Make(data.data(), 64, 0xFFFFFFFFu);
  ASSERT_NE(stream, nullptr);
  const D_CMediaType type = MakeType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio);
  HRESULT hr = E_FAIL;
  // The reader serves the stream's bytes under the given type. hr reports how construction went.
  D_CMemReader* reader = D_CMemReader::Make(stream, &type, &hr);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(reader->Register(), S_OK);
  EXPECT_EQ(reader->Unregister(), S_OK);
  ASSERT_EQ(reader->GetPinCount(), 1);
  D_CBasePin* pin = reader->GetPin(0);
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(pin->Direction(), PINDIR_OUTPUT);

  IEnumMediaTypes* types = nullptr;
  ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* offered[2] = {nullptr, nullptr};
  ULONG fetched = 0;
  // Asked for two types, the enumerator returns one and answers S_FALSE, the standard
  // IEnumMediaTypes answer when fewer than requested are fetched.
  EXPECT_EQ(types->Next(2, offered, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_TRUE(offered[0]->majortype == MEDIATYPE_Stream);
  EXPECT_TRUE(offered[0]->subtype == MEDIASUBTYPE_MPEG1Audio);
  // Enumerated types are allocated for the caller, so each is freed with DeleteMediaType.
  DeleteMediaType(offered[0]);
  types->Release();
  EXPECT_EQ(pin->QueryAccept(&type), S_OK);
  const D_CMediaType other = MakeType(MEDIATYPE_Stream, MEDIASUBTYPE_PCM);
  // QueryAccept takes only the exact offered type: the same major type with another subtype is
  // refused.
  EXPECT_EQ(pin->QueryAccept(&other), S_FALSE);

  IAsyncReader* async = nullptr;
  ASSERT_EQ(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&async)), S_OK);
  LONGLONG total = 0, available = 0;
  EXPECT_EQ(async->Length(&total, &available), S_OK);
  EXPECT_EQ(total, 64);
  BYTE some[8] = {};
  // Reads 8 bytes at offset 20, which must be source bytes 20 to 27.
  EXPECT_EQ(async->SyncRead(20, 8, some), S_OK);
  EXPECT_EQ(Bytes(some, some + 8), Bytes(data.begin() + 20, data.begin() + 28));
  async->Release();

  // The reader is deleted before the stream it reads from.
  DeleteFilterObject(reader);
  DeleteMemStreamObject(stream);
  HRESULT refused = S_OK;
  // Without a stream, no reader is made and hr reports E_POINTER.
  EXPECT_EQ(D_CMemReader::Make(nullptr, &type, &refused), nullptr);
  EXPECT_EQ(refused, E_POINTER);
}

// ---- the grabber between a push source and a sink ----

class PushSource;

class PushPin final : public D_CBaseOutputPin {
 public:
  PushPin(PushSource* filter, D_CCritSec* lock);
  // The pin offers and accepts exactly one type, offer, set by PushSource.
  HRESULT CheckMediaType(const D_CMediaType* type) override { return *type == offer ? S_OK : S_FALSE; }
  HRESULT GetMediaType(int position, D_CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return type->Set(offer);
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
    // Asks the allocator for 2 buffers of 4096 bytes, alignment 1 and no prefix, ignoring the
    // downstream request. Push's lengths, at most 800, fit within 4096.
    ALLOCATOR_PROPERTIES want{2, 4096, 1, 0}, got{};
    return allocator->SetProperties(&want, &got);
  }
  D_CMediaType offer;
};

class PushSource final : public D_CBaseFilter {
 public:
  explicit PushSource(const D_CMediaType& type)
      : D_CBaseFilter("Push source", nullptr, &lock_, GUID_NULL), pin_(this, &lock_) {
    pin_.offer = type;
  }
  int GetPinCount() override { return 1; }
  D_CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  PushPin* Pin() { return &pin_; }
  // Takes a buffer from the pin's allocator, fills length bytes with value, sets the length and
  // times, and delivers it. It then drops its own reference and returns Deliver's result, so a
  // downstream S_FALSE reaches the test.
  HRESULT Push(BYTE value, LONG length, REFERENCE_TIME start, REFERENCE_TIME stop) {
    IMediaSample* sample = nullptr;
    HRESULT hr = pin_.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memset(data, value, static_cast<std::size_t>(length));
    sample->SetActualDataLength(length);
    sample->SetTime(&start, &stop);
    hr = pin_.Deliver(sample);
    sample->Release();
    return hr;
  }

 private:
  // lock_ is declared before pin_, so it is constructed before the pin that keeps its address.
  D_CCritSec lock_;
  PushPin pin_;
};

// Defined after PushSource is complete, because the PushSource* must convert to the filter pointer
// that the base pin takes.
PushPin::PushPin(PushSource* filter, D_CCritSec* lock)
    : D_CBaseOutputPin("Push pin", filter, lock, nullptr, u"Out") {}

struct Received {
  BYTE first;
  LONG length;
};

class Sink;

class SinkPin final : public D_CBaseInputPin {
 public:
  SinkPin(Sink* filter, D_CCritSec* lock);
  HRESULT CheckMediaType(const D_CMediaType* type) override {
    // The sink accepts any audio type, so the grabber's output can connect whatever the subtype.
    return type->majortype == MEDIATYPE_Audio ? S_OK : S_FALSE;
  }
  HRESULT Receive(IMediaSample* sample) override {
    // Only samples the base Receive accepts with S_OK are recorded.
    const HRESULT hr = D_CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::lock_guard<std::mutex> lock(mutex);
    received.push_back({data[0], sample->GetActualDataLength()});
    return S_OK;
  }
  // Guards received between Receive and the test's read of it.
  std::mutex mutex;
  std::vector<Received> received;
};

class Sink final : public D_CBaseFilter {
 public:
  Sink() : D_CBaseFilter("Sink", nullptr, &lock_, GUID_NULL), pin_(this, &lock_) {}
  int GetPinCount() override { return 1; }
  D_CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  SinkPin* Pin() { return &pin_; }

 private:
  D_CCritSec lock_;
  SinkPin pin_;
};

SinkPin::SinkPin(Sink* filter, D_CCritSec* lock) : D_CBaseInputPin("Sink pin", filter, lock, nullptr, u"In") {}

struct Grabbed {
  REFERENCE_TIME start;
  REFERENCE_TIME end;
  BOOL typeChanged;
  BYTE first;
};

struct GrabLog {
  std::vector<Grabbed> calls;
  // What RecordGrab returns. The test can change it between pushes to make the grabber drop later
  // samples.
  HRESULT answer = S_OK;
};

// Records the callback's times, type flag and first data byte in the GrabLog passed as user, and
// answers with log->answer.
HRESULT RecordGrab(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME end, BOOL typeChanged, void* user) {
  auto* log = static_cast<GrabLog*>(user);
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  log->calls.push_back({start, end, typeChanged, data[0]});
  return log->answer;
}

// Source -> grabber -> sink.
struct GrabChain {
  // source and sink are made with new and end with Release, which is expected to reach 0. The
  // grabber ends with DeleteFilterObject.
  PushSource* source;
  D_CSampleGrabber* grabber;
  Sink* sink = new Sink;

  explicit GrabChain(const D_CMediaType& type) : source(new PushSource(type)) {
    HRESULT hr = E_FAIL;
    grabber = D_CSampleGrabber::Make(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
  }
  // Links upstream first: the source to grabber pin 0 (input), then grabber pin 1 (output) to the
  // sink. It stops at the first failure.
  HRESULT Connect() {
    HRESULT hr = source->Pin()->Connect(grabber->GetPin(0), nullptr);
    if (FAILED(hr)) return hr;
    return grabber->GetPin(1)->Connect(sink->Pin(), nullptr);
  }
  void Pause() {
    // Pauses from the sink upstream to the source.
    EXPECT_EQ(sink->Pause(), S_OK);
    EXPECT_EQ(grabber->Pause(), S_OK);
    EXPECT_EQ(source->Pause(), S_OK);
  }
  ~GrabChain() {
    source->Stop();
    grabber->Stop();
    sink->Stop();
    // Each link is broken from both ends, the peer first. A link that never formed, as in the
    // refused-type test, is skipped.
    for (D_CBasePin* pin : {static_cast<D_CBasePin*>(source->Pin()), grabber->GetPin(1)}) {
      if (pin->IsConnected()) {
        pin->GetConnected()->Disconnect();
        pin->Disconnect();
      }
    }
    EXPECT_EQ(source->Release(), 0u);
    DeleteFilterObject(grabber);
    EXPECT_EQ(sink->Release(), 0u);
  }
};

TEST(SampleGrabberTest, TypeCheck) {
  struct Case {
    const char* name;
    bool setAccepted;
    D_CMediaType accepted;
    D_CMediaType input;
    HRESULT want;
  };
  const D_CMediaType pcmWave = MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
  // An empty accepted type takes anything. A GUID_NULL subtype or format type in the accepted type
  // matches any value. Any other set field must match exactly, or the input answers
  // VFW_E_TYPE_NOT_ACCEPTED.
  const Case cases[] = {
      {"empty accepts anything", false, {}, MakeType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32), S_OK},
      {"major type only", true, MakeType(MEDIATYPE_Audio, GUID_NULL), pcmWave, S_OK},
      {"other major type", true, MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM),
       MakeType(MEDIATYPE_Video, MEDIASUBTYPE_PCM), VFW_E_TYPE_NOT_ACCEPTED},
      {"other subtype", true, MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM),
       MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio), VFW_E_TYPE_NOT_ACCEPTED},
      {"any format type", true, MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM), pcmWave, S_OK},
      {"other format type", true, pcmWave, MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_None),
       VFW_E_TYPE_NOT_ACCEPTED},
      {"same format type", true, pcmWave, pcmWave, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT hr = E_FAIL;
    D_CSampleGrabber* grabber = D_CSampleGrabber::Make(nullptr, &hr);
    ASSERT_NE(grabber, nullptr);
    if (c.setAccepted) {
      ASSERT_EQ(grabber->SetGrabberAcceptedType(&c.accepted), S_OK);
    }
    EXPECT_EQ(grabber->CheckInputType(&c.input), c.want);
    // A null type sets the empty type back: everything goes.
    ASSERT_EQ(grabber->SetGrabberAcceptedType(nullptr), S_OK);
    EXPECT_EQ(grabber->CheckInputType(&c.input), S_OK);
    DeleteFilterObject(grabber);
  }
}

TEST(SampleGrabberTest, FaceAndInputPinOffer) {
  HRESULT hr = E_FAIL;
  D_CSampleGrabber* grabber = D_CSampleGrabber::Make(nullptr, &hr);
  ASSERT_NE(grabber, nullptr);
  D_IGrabberSample* face = nullptr;
  ASSERT_EQ(grabber->QueryInterface(IID_D_IGrabberSample, reinterpret_cast<void**>(&face)), S_OK);
  const D_CMediaType audio = MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
  // The accepted type can also be set through the D_IGrabberSample interface.
  EXPECT_EQ(face->SetGrabberAcceptedType(&audio), S_OK);
  AM_MEDIA_TYPE connected{};
  // There is no connection type before any connection exists.
  EXPECT_EQ(face->GetGrabberConnectionType(&connected), VFW_E_NOT_CONNECTED);
  face->Release();

  D_CBasePin* input = grabber->GetPin(0);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->Name(), u"Input");
  EXPECT_EQ(grabber->GetPin(1)->Name(), u"Output");
  D_CMediaType offered;
  EXPECT_EQ(input->GetMediaType(-1, &offered), E_INVALIDARG);
  EXPECT_EQ(input->GetMediaType(1, &offered), VFW_S_NO_MORE_ITEMS);
  ASSERT_EQ(input->GetMediaType(0, &offered), S_OK);
  EXPECT_TRUE(offered.majortype == MEDIATYPE_Audio);
  // Although audio PCM was accepted, the input's one offered type carries only the major type,
  // with a null subtype.
  EXPECT_TRUE(offered.subtype == GUID_NULL);
  DeleteFilterObject(grabber);
}

TEST(SampleGrabberTest, CallbackSeesSegmentTimesAndSamplesPassOn) {
  const D_CMediaType pcm = PcmType();
  GrabChain chain(pcm);
  ASSERT_EQ(chain.grabber->SetGrabberAcceptedType(&pcm), S_OK);
  GrabLog log;
  // The callback and its log are set before connecting, so the first sample's type change is seen.
  ASSERT_EQ(chain.grabber->SetGrabberCallback(&RecordGrab, &log), S_OK);
  ASSERT_EQ(chain.Connect(), S_OK);
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(chain.grabber->GetGrabberConnectionType(&connected), S_OK);
  // The grabber reports the full PCM type it was connected with. FreeMediaType then frees the
  // copy's format block.
  EXPECT_TRUE(D_CMediaType(connected) == pcm);
  FreeMediaType(connected);
  chain.Pause();
  // A segment starting at 5,000,000 (0.5 s): the callback's times are the
  // sample's plus that.
  ASSERT_EQ(chain.source->Pin()->DeliverNewSegment(5000000, 50000000, 1.0), S_OK);
  // Times 0 to 1000 arrive at the callback as 5000000 to 5001000.
  ASSERT_EQ(chain.source->Push(0x11, 400, 0, 1000), S_OK);
  ASSERT_EQ(chain.source->Push(0x22, 800, 1000, 3000), S_OK);
  // A callback that answers S_FALSE keeps its sample from going on.
  log.answer = S_FALSE;
  // The callback's S_FALSE comes back from Push, and the sink never receives byte 0x33.
  EXPECT_EQ(chain.source->Push(0x33, 100, 3000, 3500), S_FALSE);
  // The callback runs for all three samples, though only two reach the sink.
  ASSERT_EQ(log.calls.size(), 3u);
  const Grabbed want[] = {
      {5000000, 5001000, TRUE, 0x11},   // the first after the connection: its type is new
      {5001000, 5003000, FALSE, 0x22},
      {5003000, 5003500, FALSE, 0x33},
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(log.calls[i].start, want[i].start) << i;
    EXPECT_EQ(log.calls[i].end, want[i].end) << i;
    EXPECT_EQ(log.calls[i].typeChanged, want[i].typeChanged) << i;
    EXPECT_EQ(log.calls[i].first, want[i].first) << i;
  }
  std::lock_guard<std::mutex> lock(chain.sink->Pin()->mutex);
  const auto& received = chain.sink->Pin()->received;
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].first, 0x11);
  EXPECT_EQ(received[0].length, 400);
  EXPECT_EQ(received[1].first, 0x22);
  EXPECT_EQ(received[1].length, 800);
}

TEST(SampleGrabberTest, RefusesAnInputOfAnotherType) {
  // The source offers only video RGB32 while the grabber takes only PCM, so the first link fails
  // and the source pin stays unconnected.
  GrabChain chain(MakeType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32));
  const D_CMediaType pcm = PcmType();
  ASSERT_EQ(chain.grabber->SetGrabberAcceptedType(&pcm), S_OK);
  EXPECT_TRUE(FAILED(chain.Connect()));
  EXPECT_FALSE(chain.source->Pin()->IsConnected());
}

TEST(SampleGrabberTest, DeliveryBufferAndItsAllocator) {
  HRESULT hr = E_FAIL;
  D_CSampleGrabber* grabber = D_CSampleGrabber::Make(nullptr, &hr);
  ASSERT_NE(grabber, nullptr);
  // Static storage keeps the buffer alive for the grabber's use. 1024 bytes cover the 32-byte
  // prefix plus 512 bytes.
  alignas(64) static BYTE buffer[1024];
  // One buffer of 512 bytes, 16-byte alignment, 32-byte prefix. A request for two buffers is
  // refused, as is a null buffer.
  const ALLOCATOR_PROPERTIES delivery{1, 512, 16, 32};
  EXPECT_EQ(grabber->SetGrabberDeliveryBuffer({2, 512, 16, 32}, buffer), E_INVALIDARG);
  EXPECT_EQ(grabber->SetGrabberDeliveryBuffer(delivery, nullptr), E_POINTER);
  ASSERT_EQ(grabber->SetGrabberDeliveryBuffer(delivery, buffer), S_OK);

  D_CSampleGrabberInPin* input = grabber->GrabberInput();
  ALLOCATOR_PROPERTIES wanted{};
  // The input reports the delivery buffer's properties as its allocator requirements.
  ASSERT_EQ(input->GetAllocatorRequirements(&wanted), S_OK);
  EXPECT_EQ(wanted.cBuffers, 1);
  EXPECT_EQ(wanted.cbBuffer, 512);
  EXPECT_EQ(wanted.cbAlign, 16);
  EXPECT_EQ(wanted.cbPrefix, 32);
  IMemAllocator* allocator = nullptr;
  ASSERT_EQ(input->GetAllocator(&allocator), S_OK);
  IMemAllocator* again = nullptr;
  ASSERT_EQ(input->GetAllocator(&again), S_OK);
  EXPECT_EQ(again, allocator);   // the one private allocator
  again->Release();

  struct Case {
    const char* name;
    ALLOCATOR_PROPERTIES request;
    HRESULT want;
  };
  // Mismatched alignment gives VFW_E_BADALIGN. A mismatched prefix, a larger size or more buffers
  // give E_FAIL. A smaller request is taken but widened to the delivery buffer's values.
  const Case cases[] = {
      {"other alignment", {1, 512, 8, 32}, VFW_E_BADALIGN},
      {"other prefix", {1, 512, 16, 0}, E_FAIL},
      {"too large", {1, 513, 16, 32}, E_FAIL},
      {"too many", {2, 256, 16, 32}, E_FAIL},
      {"smaller", {1, 100, 16, 32}, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ALLOCATOR_PROPERTIES request = c.request, actual{};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), c.want);
    if (c.want == S_OK) {
      // The actual properties are the delivery buffer's.
      EXPECT_EQ(actual.cBuffers, 1);
      EXPECT_EQ(actual.cbBuffer, 512);
      EXPECT_EQ(actual.cbAlign, 16);
      EXPECT_EQ(actual.cbPrefix, 32);
    }
  }
  // The one sample lies in the caller's buffer, after the prefix.
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // The one sample's data starts after the 32-byte prefix of the caller's buffer and spans 512
  // bytes.
  EXPECT_EQ(data, buffer + 32);
  EXPECT_EQ(sample->GetSize(), 512);
  sample->Release();
  EXPECT_EQ(allocator->Decommit(), S_OK);
  // Only the private allocator is taken.
  HRESULT otherResult = E_FAIL;
  auto* other = new D_CMemAllocator("other", nullptr, &otherResult);
  // An allocator other than the grabber's own is refused with E_FAIL.
  EXPECT_EQ(input->NotifyAllocator(other, FALSE), E_FAIL);
  other->Release();
  allocator->Release();
  DeleteFilterObject(grabber);
}

TEST(SampleGrabberTest, DeliveryBufferRefusedOnceConnected) {
  GrabChain chain(PcmType());
  ASSERT_EQ(chain.Connect(), S_OK);
  static BYTE buffer[64];
  // Once connected, the delivery buffer can no longer be set, even with a single buffer.
  EXPECT_EQ(chain.grabber->SetGrabberDeliveryBuffer({1, 64, 1, 0}, buffer), E_INVALIDARG);
}

}  // namespace

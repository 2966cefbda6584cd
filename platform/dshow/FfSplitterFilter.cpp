// The layer's source and splitter over libavformat, in two forms: the file
// source that RenderFile adds (its streams known at creation), and the MPEG
// audio parser whose input pin pulls bytes from an upstream IAsyncReader
// (its stream known once the input connects). Either way one output pin per
// audio or video stream carries compressed packets to the layer's decoders,
// and one reading thread, started on leaving Stopped and joined on Stop,
// reads the packets from the seek position and stamps them in stream time:
// (media time - start) / rate.
//
// Each output pin delivers through a queue of its own, served by a thread of
// its own, so a renderer that holds a video frame until its time does not
// hold back the audio packets the file interleaves after it. A queue holds
// only samples of its pin's allocator, so the allocator's buffer count bounds
// it: the reader waits for a buffer once a stream is that far ahead.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "DShowBase.h"
#include "FfCore.h"
#include "FilterGraph.h"

namespace Platform::DShow {

namespace {
constexpr GUID SplitterGuid(DWORD n) { return {n, 0x5344, 0x4D44, {0x8A, 0x02, 0x64, 0x73, 0x68, 0x6F, 0x77, 0x21}}; }
const CLSID CLSID_FfFileSource = SplitterGuid(0x0F10);
const CLSID CLSID_FfMpegAudioParser = SplitterGuid(0x0F11);
// Packets larger than a pin's buffers are refused with an error event.
constexpr LONG kAudioBufferBytes = 512 * 1024;
constexpr LONG kVideoBufferSlack = 1024 * 1024;
// How far (in seconds of the stream) a pin's queue may run ahead of the
// stream that blocks: more than the interleaving skew of common files and
// than the audio renderer's lead.
constexpr double kQueueSeconds = 2.0;
constexpr LONG kMinBuffers = 16;
constexpr LONG kMaxBuffers = 128;
// Every buffer is the stream's largest packet; large frames get fewer of them.
constexpr long long kMaxQueueBytes = 256LL * 1024 * 1024;

// Buffers for kQueueSeconds of `p`'s packets, at least kMinBuffers, within
// kMaxBuffers and kMaxQueueBytes.
LONG QueueBuffers(const AVStream* stream, LONG size) {
  const AVCodecParameters* p = stream->codecpar;
  double perSecond = 0.0;
  if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) perSecond = av_q2d(rate);
  } else if (p->sample_rate > 0 && p->frame_size > 0) {
    perSecond = static_cast<double>(p->sample_rate) / p->frame_size;
  }
  LONG count = kMaxBuffers / 2;
  if (perSecond > 0.0 && std::isfinite(perSecond)) {
    count = static_cast<LONG>(std::min<double>(kMaxBuffers, std::ceil(perSecond * kQueueSeconds)));
  }
  count = std::clamp(count, kMinBuffers, kMaxBuffers);
  const long long bySize = kMaxQueueBytes / std::max<LONG>(1, size);
  return static_cast<LONG>(std::max<long long>(4, std::min<long long>(count, bySize)));
}
}  // namespace

const IID IID_IFfSeekable = SplitterGuid(0x0F20);

class FfSplitter;

// One stream's output pin: offers the stream's compressed type only, and
// delivers what the reader queues (samples, new segments, end of stream) in
// order on a thread of its own.
class FfStreamPin final : public D_CBaseOutputPin {
 public:
  FfStreamPin(D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* hr, AVStream* stream, const std::u16string& name,
              std::atomic<REFERENCE_TIME>* lastDelivered)
      : D_CBaseOutputPin("FfStreamPin", filter, lock, hr, name.c_str()), stream_(stream),
        lastDelivered_(lastDelivered) {
    AM_MEDIA_TYPE made{};
    if (MakeCompressedType(stream, &made)) {
      type_.Set(made);
      FreeMediaType(made);
    } else if (hr != nullptr) {
      *hr = E_OUTOFMEMORY;
    }
  }
  ~FfStreamPin() override { StopQueue(); }

  HRESULT CheckMediaType(const D_CMediaType* type) override {
    if (type == nullptr) return E_POINTER;
    return type->majortype == type_.majortype && type->subtype == MEDIASUBTYPE_FfPacket &&
                   type->formattype == FORMAT_FfCodec
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT GetMediaType(int position, D_CMediaType* type) override {
    if (type == nullptr) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return type->Set(type_);
  }

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    if (allocator == nullptr || request == nullptr) return E_POINTER;
    const AVCodecParameters* p = stream_->codecpar;
    LONG size = kAudioBufferBytes;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO) size = p->width * p->height * 4 + kVideoBufferSlack;
    request->cBuffers = std::max<LONG>(request->cBuffers, QueueBuffers(stream_, size));
    request->cbBuffer = std::max(request->cbBuffer, size);
    request->cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= size && actual.cBuffers >= 1 ? S_OK : E_FAIL;
  }

  int StreamIndex() const { return stream_->index; }

  // The pin's delivery thread; started when the filter leaves Stopped.
  void StartQueue() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (worker_.joinable()) return;
    quit_ = false;
    refused_ = false;
    worker_ = std::thread([this] { Serve(); });
  }
  // Drops what is queued and joins the thread. A delivery in progress ends
  // because the graph stops the filters downstream first.
  void StopQueue() {
    std::thread worker;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      DropLocked();
      worker = std::move(worker_);
    }
    wake_.notify_all();
    if (worker.joinable()) worker.join();
  }

  // Queues `sample` (counted for the queue) stamped at media time `time`.
  // False once downstream refused a sample: the stream wants no more.
  bool QueueSample(IMediaSample* sample, REFERENCE_TIME time) { return Push({Kind::Sample, sample, time, 0, 0}); }
  void QueueNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    Push({Kind::NewSegment, nullptr, start, stop, rate});
  }
  void QueueEndOfStream() { Push({Kind::EndOfStream, nullptr, 0, 0, 0}); }
  bool Refused() const { return refused_.load(); }

  // A flush drops what waits in the queue before it goes downstream.
  HRESULT DeliverBeginFlush() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      flushing_ = true;
      DropLocked();
    }
    return D_CBaseOutputPin::DeliverBeginFlush();
  }
  HRESULT DeliverEndFlush() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      flushing_ = false;
      refused_ = false;
    }
    return D_CBaseOutputPin::DeliverEndFlush();
  }

 private:
  enum class Kind { Sample, NewSegment, EndOfStream };
  struct Item {
    Kind kind;
    IMediaSample* sample;   // counted while queued
    REFERENCE_TIME time;    // a sample's media time, or a segment's start
    REFERENCE_TIME stop;
    double rate;
  };

  bool Push(Item item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (quit_ || flushing_ || !worker_.joinable() || (item.kind == Kind::Sample && refused_)) {
        return !refused_;
      }
      if (item.sample != nullptr) item.sample->AddRef();
      queue_.push_back(item);
    }
    wake_.notify_all();
    return true;
  }

  void DropLocked() {
    for (Item& item : queue_) {
      if (item.sample != nullptr) item.sample->Release();
    }
    queue_.clear();
  }

  void Serve() {
    for (;;) {
      Item item{};
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (quit_) return;
        item = queue_.front();
        queue_.pop_front();
      }
      switch (item.kind) {
        case Kind::Sample: {
          const HRESULT hr = refused_ ? S_FALSE : Deliver(item.sample);
          item.sample->Release();
          if (hr != S_OK) {
            // S_FALSE: downstream wants no more; a failure: it cannot take more.
            refused_ = true;
          } else if (item.time >= 0) {
            REFERENCE_TIME seen = lastDelivered_->load();
            while (item.time > seen && !lastDelivered_->compare_exchange_weak(seen, item.time)) {
            }
          }
          break;
        }
        case Kind::NewSegment:
          DeliverNewSegment(item.time, item.stop, item.rate);
          break;
        case Kind::EndOfStream:
          DeliverEndOfStream();
          break;
      }
    }
  }

  AVStream* stream_;
  D_CMediaType type_;
  std::atomic<REFERENCE_TIME>* lastDelivered_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  std::thread worker_;
  bool quit_ = false;
  bool flushing_ = false;
  std::atomic<bool> refused_{false};
};

class FfParserInputPin;

class FfSplitter final : public D_CBaseFilter, public IFfSeekable {
 public:
  // A file source over an opened demultiplexer.
  FfSplitter(std::unique_ptr<FfDemuxer> demuxer, HRESULT* hr)
      : D_CBaseFilter("FfFileSource", nullptr, &csFilter_, CLSID_FfFileSource, hr) {
    Adopt(std::move(demuxer), hr);
  }
  // A parser: its input pin opens the demultiplexer on connection.
  explicit FfSplitter(HRESULT* hr);
  ~FfSplitter() override;

  // IUnknown faces of both bases go to the non-delegating owner.
  HRESULT QueryInterface(REFIID iid, void** object) override { return GetOwner()->QueryInterface(iid, object); }
  ULONG AddRef() override { return GetOwner()->AddRef(); }
  ULONG Release() override { return GetOwner()->Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IFfSeekable) return GetInterface(static_cast<IFfSeekable*>(this), object);
    return D_CBaseFilter::NonDelegatingQueryInterface(iid, object);
  }

  int GetPinCount() override;
  D_CBasePin* GetPin(int index) override;

  HRESULT Pause() override {
    D_CAutoLock lock(&csFilter_);
    const bool wasStopped = state_ == State_Stopped;
    const HRESULT hr = D_CBaseFilter::Pause();
    if (SUCCEEDED(hr) && wasStopped && demuxer_ && !thread_.joinable()) {
      stopping_ = false;
      for (auto& pin : outputs_) {
        if (pin->IsConnected()) pin->StartQueue();
      }
      thread_ = std::thread([this] { Stream(); });
    }
    return hr;
  }

  HRESULT Stop() override {
    stopping_ = true;
    // Stopping decommits the pins' allocators, which frees the reader when
    // it waits for a buffer; downstream filters stopped first release a
    // pin's thread that waits in a delivery.
    const HRESULT hr = D_CBaseFilter::Stop();
    JoinThreads();
    return hr;
  }

  // ---- IFfSeekable ----
  REFERENCE_TIME Duration() override { return demuxer_ ? demuxer_->Duration() : 0; }
  LONGLONG FrameCount() override { return demuxer_ ? demuxer_->FrameCount() : 0; }
  REFERENCE_TIME FrameTime() override { return demuxer_ ? demuxer_->FrameTime() : 0; }
  void SetStart(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
    start_ = std::max<REFERENCE_TIME>(0, start);
    stop_ = stop;
    rate_ = rate > 0.0 ? rate : 1.0;
    lastDelivered_ = start_;
  }
  REFERENCE_TIME LastDelivered() override { return lastDelivered_.load(); }

  // The parser's input connected: open the stream through `reader`.
  HRESULT OpenThrough(IAsyncReader* reader);
  // The parser's input disconnected: its streams go away.
  void DropStreams();

 private:
  void Adopt(std::unique_ptr<FfDemuxer> demuxer, HRESULT* hr) {
    demuxer_ = std::move(demuxer);
    int audio = 0, video = 0;
    for (AVStream* stream : demuxer_->streams()) {
      const bool isVideo = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
      const int n = isVideo ? ++video : ++audio;
      std::u16string name = isVideo ? u"Video" : u"Audio";
      if (n > 1) {
        const std::string number = std::to_string(n);
        name += u' ';
        name.append(number.begin(), number.end());
      }
      HRESULT made = S_OK;
      outputs_.push_back(std::make_unique<FfStreamPin>(this, &csFilter_, &made, stream, name, &lastDelivered_));
      if (FAILED(made) && hr != nullptr) *hr = made;
    }
    IncrementPinVersion();
  }

  void Stream();
  void JoinThreads() {
    if (thread_.joinable()) thread_.join();
    for (auto& pin : outputs_) pin->StopQueue();
  }

  D_CCritSec csFilter_;
  std::unique_ptr<FfParserInputPin> input_;
  std::unique_ptr<FfDemuxer> demuxer_;
  std::vector<std::unique_ptr<FfStreamPin>> outputs_;
  // Pins of streams that went away stay alive while anyone may hold them.
  std::vector<std::unique_ptr<FfStreamPin>> retired_;
  std::vector<std::unique_ptr<FfDemuxer>> retiredDemuxers_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  REFERENCE_TIME start_ = 0, stop_ = -1;
  double rate_ = 1.0;
  std::atomic<REFERENCE_TIME> lastDelivered_{0};
};

// The parser's input: MEDIATYPE_Stream of MPEG audio, pulled through the
// upstream pin's IAsyncReader.
class FfParserInputPin final : public D_CBasePin {
 public:
  FfParserInputPin(FfSplitter* filter, D_CCritSec* lock, HRESULT* hr)
      : D_CBasePin("FfParserInputPin", filter, lock, hr, u"Input", PINDIR_INPUT), splitter_(filter) {}

  HRESULT CheckMediaType(const D_CMediaType* type) override {
    if (type == nullptr) return E_POINTER;
    return type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_MPEG1Audio ? S_OK
                                                                                           : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CheckConnect(IPin* pin) override {
    HRESULT hr = D_CBasePin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    IAsyncReader* reader = nullptr;
    if (FAILED(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) || reader == nullptr) {
      return VFW_E_NO_TYPES;
    }
    reader->Release();
    return S_OK;
  }
  HRESULT CompleteConnect(IPin* receiver) override {
    HRESULT hr = D_CBasePin::CompleteConnect(receiver);
    if (FAILED(hr)) return hr;
    IAsyncReader* reader = nullptr;
    if (FAILED(receiver->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) || reader == nullptr) {
      return VFW_E_NO_TYPES;
    }
    hr = splitter_->OpenThrough(reader);
    reader->Release();
    return hr;
  }
  HRESULT BreakConnect() override {
    splitter_->DropStreams();
    return D_CBasePin::BreakConnect();
  }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }

 private:
  FfSplitter* splitter_;
};

FfSplitter::FfSplitter(HRESULT* hr)
    : D_CBaseFilter("FfMpegAudioParser", nullptr, &csFilter_, CLSID_FfMpegAudioParser, hr) {
  input_ = std::make_unique<FfParserInputPin>(this, &csFilter_, hr);
}

FfSplitter::~FfSplitter() {
  stopping_ = true;
  JoinThreads();
}

int FfSplitter::GetPinCount() { return static_cast<int>(outputs_.size()) + (input_ ? 1 : 0); }

D_CBasePin* FfSplitter::GetPin(int index) {
  if (index < 0) return nullptr;
  if (input_) {
    if (index == 0) return input_.get();
    --index;
  }
  return index < static_cast<int>(outputs_.size()) ? outputs_[static_cast<std::size_t>(index)].get() : nullptr;
}

HRESULT FfSplitter::OpenThrough(IAsyncReader* reader) {
  LONGLONG total = 0, available = 0;
  if (FAILED(reader->Length(&total, &available)) || total <= 0) return VFW_E_INVALID_FILE_FORMAT;
  // The reader lives as long as the connection; the demultiplexer is
  // dropped (DropStreams) before the connection breaks.
  auto demuxer = std::make_unique<FfDemuxer>();
  const bool opened = demuxer->OpenReader(
      [reader, total](std::int64_t position, std::uint8_t* buffer, int length) -> int {
        if (position >= total) return 0;
        const LONG n = static_cast<LONG>(std::min<std::int64_t>(length, total - position));
        return SUCCEEDED(reader->SyncRead(position, n, buffer)) ? n : -1;
      },
      total, true);
  if (!opened) return VFW_E_INVALID_FILE_FORMAT;
  HRESULT hr = S_OK;
  Adopt(std::move(demuxer), &hr);
  return hr;
}

void FfSplitter::DropStreams() {
  stopping_ = true;
  JoinThreads();
  for (auto& pin : outputs_) {
    if (pin->IsConnected()) {
      IPin* peer = pin->GetConnected();
      peer->Disconnect();
      pin->Disconnect();
    }
    retired_.push_back(std::move(pin));
  }
  outputs_.clear();
  if (demuxer_) retiredDemuxers_.push_back(std::move(demuxer_));
  IncrementPinVersion();
}

void FfSplitter::Stream() {
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) {
    NotifyEvent(EC_ERRORABORT, E_OUTOFMEMORY, 0);
    return;
  }
  demuxer_->Seek(start_);
  std::vector<FfStreamPin*> live;
  for (auto& pin : outputs_) {
    if (pin->IsConnected()) {
      live.push_back(pin.get());
      pin->QueueNewSegment(start_, stop_ >= 0 ? stop_ : INT64_MAX, rate_);
    }
  }
  std::vector<bool> ended(live.size(), false);
  bool failed = false, first = true;
  while (!stopping_ && !live.empty()) {
    const int got = demuxer_->ReadPacket(packet);
    if (got == AVERROR_EOF) break;
    if (got < 0) {
      failed = true;
      NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
      break;
    }
    std::size_t slot = 0;
    while (slot < live.size() && live[slot]->StreamIndex() != packet->stream_index) ++slot;
    if (slot < live.size() && live[slot]->Refused()) ended[slot] = true;
    if (slot == live.size() || ended[slot]) {
      av_packet_unref(packet);
      continue;
    }
    const REFERENCE_TIME time = demuxer_->PacketTime(*packet);
    if (stop_ >= 0 && time >= stop_) {
      ended[slot] = true;
      av_packet_unref(packet);
      if (std::all_of(ended.begin(), ended.end(), [](bool e) { return e; })) break;
      continue;
    }
    IMediaSample* sample = nullptr;
    if (FAILED(live[slot]->GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || sample == nullptr) {
      av_packet_unref(packet);
      break;   // stopping: the allocator was decommitted
    }
    BYTE* data = nullptr;
    if (packet->size > sample->GetSize() || FAILED(sample->GetPointer(&data))) {
      sample->Release();
      av_packet_unref(packet);
      failed = true;
      NotifyEvent(EC_ERRORABORT, VFW_E_BUFFER_OVERFLOW, 0);
      break;
    }
    std::memcpy(data, packet->data, static_cast<std::size_t>(packet->size));
    sample->SetActualDataLength(packet->size);
    if (time >= 0) {
      REFERENCE_TIME begin = static_cast<REFERENCE_TIME>(static_cast<double>(time - start_) / rate_);
      REFERENCE_TIME end = begin + std::max<REFERENCE_TIME>(
                                       1, static_cast<REFERENCE_TIME>(demuxer_->PacketDuration(*packet) / rate_));
      sample->SetTime(&begin, &end);
      sample->SetPreroll(time < start_ ? TRUE : FALSE);
    }
    sample->SetSyncPoint((packet->flags & AV_PKT_FLAG_KEY) != 0 ? TRUE : FALSE);
    sample->SetDiscontinuity(first ? TRUE : FALSE);
    first = false;
    av_packet_unref(packet);
    const bool queued = live[slot]->QueueSample(sample, time);
    sample->Release();
    if (!queued) {
      // Downstream refused an earlier sample: this stream wants no more.
      ended[slot] = true;
      if (std::all_of(ended.begin(), ended.end(), [](bool e) { return e; })) break;
    }
  }
  av_packet_free(&packet);
  if (!stopping_ && !failed) {
    for (FfStreamPin* pin : live) pin->QueueEndOfStream();
  }
}

IBaseFilter* MakeFfFileSource(const std::string& hostPath, HRESULT* result) {
  auto demuxer = std::make_unique<FfDemuxer>();
  if (!demuxer->OpenFile(hostPath)) {
    if (result != nullptr) *result = VFW_E_INVALID_FILE_FORMAT;
    return nullptr;
  }
  HRESULT hr = S_OK;
  auto* filter = new (std::nothrow) FfSplitter(std::move(demuxer), &hr);
  if (filter == nullptr) hr = E_OUTOFMEMORY;
  if (FAILED(hr)) {
    if (filter != nullptr) filter->NonDelegatingRelease();
    if (result != nullptr) *result = hr;
    return nullptr;
  }
  if (result != nullptr) *result = S_OK;
  return filter;
}

IBaseFilter* MakeFfMpegAudioParser() {
  HRESULT hr = S_OK;
  auto* filter = new (std::nothrow) FfSplitter(&hr);
  if (filter != nullptr && FAILED(hr)) {
    filter->NonDelegatingRelease();
    return nullptr;
  }
  return filter;
}

}  // namespace Platform::DShow

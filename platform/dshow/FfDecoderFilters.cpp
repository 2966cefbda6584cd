// The layer's decoders over libavcodec, as transform filters taking the
// splitter's compressed packets. A packet may give no frame or several (a
// decoder's delay), so each filter replaces the one-in-one-out Receive of its
// base: it feeds the packet and delivers every frame that comes out, and at
// the end of the stream drains the decoder before passing the end on.
// Frames stamped before the segment's start (the run-up from a key frame to a
// seek target) are decoded but not delivered.
//
// Video leaves as one of the movie renderer's subtypes: YV12 for 4:2:0
// sources of even size, else RGB32 (bottom-up for a positive height, as
// DirectShow lays out RGB). Audio leaves as 16-bit PCM (FORMAT_WaveFormatEx,
// tag 1) at the source's rate and channel count, every decoded sample.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "DShowBase.h"
#include "FfCore.h"
#include "FilterGraph.h"

namespace Platform::DShow {

namespace {

constexpr GUID DecoderGuid(DWORD n) { return {n, 0x5344, 0x4D44, {0x8A, 0x02, 0x64, 0x73, 0x68, 0x6F, 0x77, 0x21}}; }
const CLSID CLSID_FfVideoDecoder = DecoderGuid(0x0F12);
const CLSID CLSID_FfAudioDecoder = DecoderGuid(0x0F13);

constexpr DWORD FourCc(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<unsigned char>(a)) | static_cast<DWORD>(static_cast<unsigned char>(b)) << 8 |
         static_cast<DWORD>(static_cast<unsigned char>(c)) << 16 | static_cast<DWORD>(static_cast<unsigned char>(d)) << 24;
}

// A libavcodec packet holding `sample`'s bytes, its time as pts (stream
// time, 100-ns units) and its key-frame flag; null when out of memory.
AVPacket* PacketOf(IMediaSample* sample) {
  BYTE* data = nullptr;
  const LONG length = sample->GetActualDataLength();
  if (FAILED(sample->GetPointer(&data)) || data == nullptr || length < 0) return nullptr;
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return nullptr;
  if (av_new_packet(packet, length) < 0) {
    av_packet_free(&packet);
    return nullptr;
  }
  std::memcpy(packet->data, data, static_cast<std::size_t>(length));
  REFERENCE_TIME start = 0, end = 0;
  const HRESULT timed = sample->GetTime(&start, &end);
  packet->pts = timed == S_OK || timed == VFW_S_NO_STOP_TIME ? start : AV_NOPTS_VALUE;
  if (sample->IsSyncPoint() == S_OK) packet->flags |= AV_PKT_FLAG_KEY;
  return packet;
}

// Feeds `packet` to a decoder core, delivering frames whenever the decoder
// wants them taken first.
template <typename Core, typename Deliver>
HRESULT Feed(Core& core, AVPacket* packet, Deliver deliver) {
  for (int tries = 0; tries < 64; ++tries) {
    const int sent = core.Send(packet);
    if (sent == AVERROR(EAGAIN)) {
      const HRESULT hr = deliver();
      if (hr != S_OK) return hr;
      continue;
    }
    // A packet the decoder refuses is skipped: one damaged packet does not
    // end the stream.
    break;
  }
  return deliver();
}

}  // namespace

// What both decoders share: a libavcodec core fed from the input pin's
// samples, flushed when streaming starts, at a flush and after the end of
// the stream, whose frames the decoder delivers downstream.
template <typename Core>
class FfDecoderFilter : public D_CTransformFilter {
 public:
  FfDecoderFilter(const char* name, const CLSID& classId) : D_CTransformFilter(name, nullptr, classId) {}
  ~FfDecoderFilter() override { av_frame_free(&frame_); }

  HRESULT StartStreaming() override {
    if (core_) core_->Flush();
    next_ = 0;
    return D_CTransformFilter::StartStreaming();
  }

  HRESULT Receive(IMediaSample* sample) override {
    if (sample == nullptr) return E_POINTER;
    if (!core_) return VFW_E_NOT_CONNECTED;
    AVPacket* packet = PacketOf(sample);
    if (packet == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = Feed(*core_, packet, [this] { return DeliverFrames(); });
    av_packet_free(&packet);
    return hr;
  }

  HRESULT EndOfStream() override {
    if (core_) {
      core_->Send(nullptr);
      DeliverFrames();
      core_->Flush();
    }
    return D_CTransformFilter::EndOfStream();
  }

  HRESULT EndFlush() override {
    if (core_) core_->Flush();
    return D_CTransformFilter::EndFlush();
  }

 protected:
  // A compressed stream of `major` whose codec is of `kind` and that
  // libavcodec can decode.
  static HRESULT CheckCompressedType(const D_CMediaType* type, const GUID& major, AVMediaType kind) {
    if (type == nullptr) return E_POINTER;
    const FfCodecParams* params = CompressedParams(type);
    if (params == nullptr || type->majortype != major || params->params()->codec_type != kind ||
        avcodec_find_decoder(params->params()->codec_id) == nullptr) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
  }

  // Opens a core for the input type: its parameters, or null (no core kept).
  const FfCodecParams* OpenCore(const D_CMediaType* type) {
    const FfCodecParams* params = CompressedParams(type);
    auto core = std::make_unique<Core>();
    if (params == nullptr || !core->Open(params->params())) return nullptr;
    core_ = std::move(core);
    return params;
  }

  // Delivers what the core has decoded; S_OK to go on.
  virtual HRESULT DeliverFrames() = 0;

  std::unique_ptr<Core> core_;
  REFERENCE_TIME next_ = 0;   // the time of the next frame when the decoder gives none
  AVFrame* frame_ = nullptr;
};

// ---- video ----

class FfVideoDecoderFilter final : public FfDecoderFilter<FfVideoDecoder> {
 public:
  FfVideoDecoderFilter() : FfDecoderFilter("FfVideoDecoder", CLSID_FfVideoDecoder) {}

  HRESULT CheckInputType(const D_CMediaType* type) override {
    return CheckCompressedType(type, MEDIATYPE_Video, AVMEDIA_TYPE_VIDEO);
  }

  HRESULT SetMediaType(PIN_DIRECTION direction, const D_CMediaType* type) override {
    if (direction == PINDIR_INPUT) {
      const FfCodecParams* params = OpenCore(type);
      if (params == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
      const AVRational rate = params->frameRate();
      frameTime_ = rate.num > 0 && rate.den > 0 ? av_rescale(kUnitsPerSecond, rate.den, rate.num) : 0;
    } else {
      layout_ = type->subtype == MEDIASUBTYPE_YV12 ? FfVideoLayout::YV12 : FfVideoLayout::RGB32;
    }
    return D_CTransformFilter::SetMediaType(direction, type);
  }

  HRESULT BreakConnect(PIN_DIRECTION direction) override {
    if (direction == PINDIR_INPUT) core_.reset();
    return D_CTransformFilter::BreakConnect(direction);
  }

  HRESULT GetMediaType(int position, D_CMediaType* type) override {
    if (type == nullptr) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (!core_) return E_UNEXPECTED;
    std::vector<GUID> offered;
    if (core_->OffersYV12()) offered.push_back(MEDIASUBTYPE_YV12);
    offered.push_back(MEDIASUBTYPE_RGB32);
    if (position >= static_cast<int>(offered.size())) return VFW_S_NO_MORE_ITEMS;
    return MakeOutputType(offered[static_cast<std::size_t>(position)], type);
  }

  HRESULT CheckTransform(const D_CMediaType* in, const D_CMediaType* out) override {
    if (in == nullptr || out == nullptr) return E_POINTER;
    if (!core_) return VFW_E_NOT_CONNECTED;
    if (out->majortype != MEDIATYPE_Video || out->formattype != FORMAT_VideoInfo ||
        out->cbFormat < sizeof(VIDEOINFOHEADER) || out->pbFormat == nullptr) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const bool yv12 = out->subtype == MEDIASUBTYPE_YV12 && core_->OffersYV12();
    if (!yv12 && out->subtype != MEDIASUBTYPE_RGB32) return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(out->pbFormat);
    // RGB only bottom-up (positive height): the layout every renderer reads.
    if (info->bmiHeader.biWidth != core_->width() || info->bmiHeader.biHeight != core_->height()) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
  }

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    if (allocator == nullptr || request == nullptr) return E_POINTER;
    if (!core_) return E_UNEXPECTED;
    const std::size_t bytes = FfVideoDecoder::FrameBytes(layout_, core_->width(), core_->height());
    if (bytes > 0x7FFFFFFF) return E_OUTOFMEMORY;
    request->cBuffers = std::max<LONG>(request->cBuffers, 2);
    request->cbBuffer = std::max(request->cbBuffer, static_cast<LONG>(bytes));
    request->cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= static_cast<LONG>(bytes) ? S_OK : E_FAIL;
  }

 private:
  HRESULT MakeOutputType(const GUID& subtype, D_CMediaType* type) {
    const bool yv12 = subtype == MEDIASUBTYPE_YV12;
    const FfVideoLayout layout = yv12 ? FfVideoLayout::YV12 : FfVideoLayout::RGB32;
    const auto bytes = static_cast<DWORD>(FfVideoDecoder::FrameBytes(layout, core_->width(), core_->height()));
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Video);
    type->SetSubtype(&subtype);
    type->SetFormatType(&FORMAT_VideoInfo);
    type->SetTemporalCompression(FALSE);
    type->SetSampleSize(bytes);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (info == nullptr) return E_OUTOFMEMORY;
    info->rcSource = RECT{0, 0, core_->width(), core_->height()};
    info->rcTarget = info->rcSource;
    info->AvgTimePerFrame = frameTime_;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = core_->width();
    info->bmiHeader.biHeight = core_->height();
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = yv12 ? 12 : 32;
    info->bmiHeader.biCompression = yv12 ? FourCc('Y', 'V', '1', '2') : 0;
    info->bmiHeader.biSizeImage = bytes;
    return S_OK;
  }

  HRESULT DeliverFrames() override {
    if (frame_ == nullptr) frame_ = av_frame_alloc();
    if (frame_ == nullptr) return E_OUTOFMEMORY;
    const double rate = input_ != nullptr && input_->CurrentRate() > 0.0 ? input_->CurrentRate() : 1.0;
    const auto length = static_cast<REFERENCE_TIME>(static_cast<double>(frameTime_) / rate);
    while (core_->Receive(frame_) == 0) {
      REFERENCE_TIME start = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : next_;
      next_ = start + std::max<REFERENCE_TIME>(1, length);
      if (start < 0) {   // before the segment's start
        av_frame_unref(frame_);
        continue;
      }
      IMediaSample* out = nullptr;
      HRESULT hr = output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
      if (FAILED(hr) || out == nullptr) {
        av_frame_unref(frame_);
        return FAILED(hr) ? hr : E_FAIL;
      }
      BYTE* data = nullptr;
      const bool made = SUCCEEDED(out->GetPointer(&data)) &&
                        core_->Convert(frame_, layout_, data, static_cast<std::size_t>(out->GetSize()));
      av_frame_unref(frame_);
      if (!made) {   // a frame of another size than the connection's
        out->Release();
        continue;
      }
      out->SetActualDataLength(static_cast<LONG>(FfVideoDecoder::FrameBytes(layout_, core_->width(), core_->height())));
      REFERENCE_TIME end = next_;
      out->SetTime(&start, &end);
      out->SetSyncPoint(TRUE);
      hr = output_->Deliver(out);
      out->Release();
      if (hr != S_OK) return hr;
    }
    return S_OK;
  }

  FfVideoLayout layout_ = FfVideoLayout::RGB32;
  REFERENCE_TIME frameTime_ = 0;
};

// ---- audio ----

class FfAudioDecoderFilter final : public FfDecoderFilter<FfAudioDecoder> {
 public:
  FfAudioDecoderFilter() : FfDecoderFilter("FfAudioDecoder", CLSID_FfAudioDecoder) {}

  HRESULT CheckInputType(const D_CMediaType* type) override {
    return CheckCompressedType(type, MEDIATYPE_Audio, AVMEDIA_TYPE_AUDIO);
  }

  HRESULT SetMediaType(PIN_DIRECTION direction, const D_CMediaType* type) override {
    if (direction == PINDIR_INPUT) {
      if (OpenCore(type) == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return D_CTransformFilter::SetMediaType(direction, type);
  }

  HRESULT BreakConnect(PIN_DIRECTION direction) override {
    if (direction == PINDIR_INPUT) core_.reset();
    return D_CTransformFilter::BreakConnect(direction);
  }

  HRESULT GetMediaType(int position, D_CMediaType* type) override {
    if (type == nullptr) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (!core_) return E_UNEXPECTED;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const WAVEFORMATEX format = core_->Format();
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Audio);
    type->SetSubtype(&MEDIASUBTYPE_PCM);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    type->SetTemporalCompression(FALSE);
    type->SetSampleSize(format.nBlockAlign);
    return type->SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof(format)) ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT CheckTransform(const D_CMediaType* in, const D_CMediaType* out) override {
    if (in == nullptr || out == nullptr) return E_POINTER;
    if (!core_) return VFW_E_NOT_CONNECTED;
    if (out->majortype != MEDIATYPE_Audio || out->subtype != MEDIASUBTYPE_PCM ||
        out->formattype != FORMAT_WaveFormatEx || out->cbFormat < sizeof(WAVEFORMATEX) - 2 || out->pbFormat == nullptr) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    WAVEFORMATEX wanted{};
    std::memcpy(&wanted, out->pbFormat, std::min<std::size_t>(out->cbFormat, sizeof(wanted)));
    const WAVEFORMATEX ours = core_->Format();
    return wanted.wFormatTag == WAVE_FORMAT_PCM && wanted.nChannels == ours.nChannels &&
                   wanted.nSamplesPerSec == ours.nSamplesPerSec && wanted.wBitsPerSample == 16
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    if (allocator == nullptr || request == nullptr) return E_POINTER;
    if (!core_) return E_UNEXPECTED;
    // About a tenth of a second a buffer, never less than a large frame.
    const WAVEFORMATEX format = core_->Format();
    const LONG block = format.nBlockAlign;
    const LONG bytes = std::max<LONG>(static_cast<LONG>(format.nAvgBytesPerSec / 10) / block * block, 4608 * block);
    request->cBuffers = std::max<LONG>(request->cBuffers, 8);
    request->cbBuffer = std::max(request->cbBuffer, bytes);
    request->cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= block ? S_OK : E_FAIL;
  }

 private:
  HRESULT DeliverFrames() override {
    if (frame_ == nullptr) frame_ = av_frame_alloc();
    if (frame_ == nullptr) return E_OUTOFMEMORY;
    const WAVEFORMATEX format = core_->Format();
    const double rate = input_ != nullptr && input_->CurrentRate() > 0.0 ? input_->CurrentRate() : 1.0;
    // 100-ns units per byte of output, at the segment's rate.
    const double unitsPerByte = static_cast<double>(kUnitsPerSecond) / format.nAvgBytesPerSec / rate;
    while (core_->Receive(frame_) == 0) {
      const REFERENCE_TIME stamped = frame_->best_effort_timestamp;
      pcm_.clear();
      const bool converted = core_->AppendPcm(frame_, pcm_);
      av_frame_unref(frame_);
      if (!converted) continue;
      const REFERENCE_TIME start = stamped != AV_NOPTS_VALUE ? stamped : next_;
      const REFERENCE_TIME end = start + static_cast<REFERENCE_TIME>(static_cast<double>(pcm_.size()) * unitsPerByte);
      next_ = end;
      if (end <= 0) continue;   // wholly before the segment's start
      std::size_t offset = 0;
      while (offset < pcm_.size()) {
        IMediaSample* out = nullptr;
        HRESULT hr = output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr) || out == nullptr) return FAILED(hr) ? hr : E_FAIL;
        BYTE* data = nullptr;
        const std::size_t room = static_cast<std::size_t>(out->GetSize()) / format.nBlockAlign * format.nBlockAlign;
        if (FAILED(out->GetPointer(&data)) || room == 0) {
          out->Release();
          return E_FAIL;
        }
        const std::size_t n = std::min(room, pcm_.size() - offset);
        std::memcpy(data, pcm_.data() + offset, n);
        out->SetActualDataLength(static_cast<LONG>(n));
        REFERENCE_TIME begin = start + static_cast<REFERENCE_TIME>(static_cast<double>(offset) * unitsPerByte);
        REFERENCE_TIME finish = start + static_cast<REFERENCE_TIME>(static_cast<double>(offset + n) * unitsPerByte);
        out->SetTime(&begin, &finish);
        out->SetSyncPoint(TRUE);
        offset += n;
        hr = output_->Deliver(out);
        out->Release();
        if (hr != S_OK) return hr;
      }
    }
    return S_OK;
  }

  std::vector<std::uint8_t> pcm_;
};

IBaseFilter* MakeFfVideoDecoder() { return new (std::nothrow) FfVideoDecoderFilter(); }
IBaseFilter* MakeFfAudioDecoder() { return new (std::nothrow) FfAudioDecoderFilter(); }

}  // namespace Platform::DShow

// The source reader: libavformat demuxes, libavcodec decodes, libswscale
// brings video to planar 4:2:0 and libswresample audio to interleaved 16-bit
// PCM. Reads are pulled: a ReadSample on one stream demuxes until that
// stream's decoder gives a frame, keeping packets of the other selected
// stream in a queue for its own reads (bounded, oldest dropped, since a
// caller may select a stream and never read it).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "MfObjects.h"
#include "PlatformCom.h"
#include "Win32Mf.h"
#include "Win32Platform.h"

namespace Platform::Mf {

namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000;
// What the queue of a selected stream that nobody reads may hold.
constexpr std::size_t kQueueByteLimit = 64u << 20;
// Frame sizes beyond these are refused as hostile rather than allocated.
constexpr int kMaxFrameSide = 16384;
constexpr std::int64_t kMaxFramePixels = 1ll << 27;
// Sound rates the reader takes, as the DirectShow layer does: a header that
// claims more is refused rather than sized from (2^30 Hz would overflow the
// type's byte rate).
constexpr int kMaxSoundRate = 768000;
constexpr int kAvioBufferSize = 64 * 1024;
constexpr int kMaxDecodeErrors = 64;

// The containers of the system's usual sources, by libavformat's names.
bool AcceptedContainer(const char* name) {
  static const char* const kNames[] = {"mov,mp4,m4a,3gp,3g2,mj2", "asf", "avi", "wav", "mp3"};
  for (const char* accepted : kNames) {
    if (std::strcmp(name, accepted) == 0) return true;
  }
  return false;
}

int EvenUp(int value) { return value + (value & 1); }

// A video sample's buffer: it holds a reference to the decoded 4:2:0
// picture and packs it as IYUV (Y at an even pitch and row count, the last
// column and row repeated; U and V at w/2 x h/2) on the first Lock, once, so
// a sample that is read but never locked costs no copy.
class FrameBuffer final : public Platform::Counted<IMFMediaBuffer> {
 public:
  // Takes over `frame`'s reference.
  explicit FrameBuffer(AVFrame* frame) : frame_(frame) {
    const int w = frame_->width, h = frame_->height;
    const std::size_t ySize = static_cast<std::size_t>(EvenUp(w)) * EvenUp(h);
    length_ = static_cast<DWORD>(ySize + 2 * static_cast<std::size_t>(w / 2) * (h / 2));
    maxLength_ = length_;
  }
  HRESULT QueryInterface(REFIID iid, void** object) override { return AnswerQuery(this, iid, &IID_IMFMediaBuffer, object); }
  HRESULT Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) override {
    if (data == nullptr) return E_POINTER;
    *data = nullptr;
    std::lock_guard lock(mutex_);
    if (bytes_ == nullptr) {
      bytes_.reset(new (std::nothrow) BYTE[maxLength_]);
      if (bytes_ == nullptr) return E_OUTOFMEMORY;
      Pack();
      av_frame_free(&frame_);
    }
    *data = bytes_.get();
    if (maxLength != nullptr) *maxLength = maxLength_;
    if (currentLength != nullptr) *currentLength = length_;
    return S_OK;
  }
  HRESULT Unlock() override { return S_OK; }
  HRESULT GetCurrentLength(DWORD* length) override {
    if (length == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *length = length_;
    return S_OK;
  }
  HRESULT SetCurrentLength(DWORD length) override {
    std::lock_guard lock(mutex_);
    if (length > maxLength_) return E_INVALIDARG;
    length_ = length;
    return S_OK;
  }
  HRESULT GetMaxLength(DWORD* length) override {
    if (length == nullptr) return E_POINTER;
    *length = maxLength_;
    return S_OK;
  }

 private:
  ~FrameBuffer() { av_frame_free(&frame_); }

  void Pack() {
    const int w = frame_->width, h = frame_->height;
    const int yPitch = EvenUp(w), yRows = EvenUp(h), cw = w / 2, ch = h / 2;
    BYTE* out = bytes_.get();
    for (int row = 0; row < yRows; ++row) {
      const uint8_t* src = frame_->data[0] + static_cast<std::ptrdiff_t>(std::min(row, h - 1)) * frame_->linesize[0];
      BYTE* dst = out + static_cast<std::size_t>(row) * yPitch;
      std::memcpy(dst, src, static_cast<std::size_t>(w));
      if (yPitch > w) dst[w] = src[w - 1];
    }
    const std::size_t ySize = static_cast<std::size_t>(yPitch) * yRows;
    const std::size_t cSize = static_cast<std::size_t>(cw) * ch;
    for (int plane = 1; plane <= 2; ++plane) {
      BYTE* base = out + ySize + (plane - 1) * cSize;
      for (int row = 0; row < ch; ++row) {
        std::memcpy(base + static_cast<std::size_t>(row) * cw,
                    frame_->data[plane] + static_cast<std::ptrdiff_t>(row) * frame_->linesize[plane],
                    static_cast<std::size_t>(cw));
      }
    }
  }

  std::mutex mutex_;
  AVFrame* frame_;
  std::unique_ptr<BYTE[]> bytes_;
  DWORD length_ = 0, maxLength_ = 0;
};

// The reader's callback for one asynchronous read of the caller's byte stream.
class ReadCallback final : public Platform::Counted<IMFAsyncCallback> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override { return AnswerQuery(this, iid, &IID_IMFAsyncCallback, object); }
  HRESULT GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Invoke(IMFAsyncResult* result) override {
    if (result == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    result->AddRef();
    if (result_ != nullptr) result_->Release();
    result_ = result;
    done_.notify_all();
    return S_OK;
  }
  void Arm() {
    std::lock_guard lock(mutex_);
    if (result_ != nullptr) result_->Release();
    result_ = nullptr;
  }
  // The result of the armed read. The byte stream owes the callback: it
  // either failed BeginRead (and the caller never waits) or calls back.
  IMFAsyncResult* Wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return result_ != nullptr; });
    IMFAsyncResult* result = result_;
    result_ = nullptr;
    return result;
  }

 private:
  ~ReadCallback() {
    if (result_ != nullptr) result_->Release();
  }
  std::mutex mutex_;
  std::condition_variable done_;
  IMFAsyncResult* result_ = nullptr;
};

struct StreamState {
  int index = -1;
  AVCodecContext* decoder = nullptr;
  bool selected = false;
  bool draining = false;   // the demuxer ended and the decoder got its flush
  bool ended = false;      // the decoder gave its last frame
  std::deque<AVPacket*> queue;
  std::size_t queuedBytes = 0;
  std::int64_t nextTime = 0;    // 100-ns units, for frames without a time
  bool typeChanged = false;
  int errors = 0;          // decode errors in a row

  void ClearQueue() {
    for (AVPacket* packet : queue) av_packet_free(&packet);
    queue.clear();
    queuedBytes = 0;
  }
};

class SourceReader final : public Platform::Counted<IMFSourceReader> {
 public:
  ~SourceReader() {
    video_.ClearQueue();
    audio_.ClearQueue();
    avcodec_free_context(&video_.decoder);
    avcodec_free_context(&audio_.decoder);
    sws_freeContext(scaler_);
    swr_free(&resampler_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avformat_close_input(&format_);
    if (avio_ != nullptr) {
      av_freep(&avio_->buffer);
      avio_context_free(&avio_);
    }
    if (callback_ != nullptr) callback_->Release();
    if (stream_ != nullptr) stream_->Release();
  }

  HRESULT OpenPath(const std::string& hostPath) {
    if (hostPath.empty()) return HRESULT_FROM_NOT_FOUND;
    if (avformat_open_input(&format_, hostPath.c_str(), nullptr, nullptr) < 0) return HRESULT_FROM_NOT_FOUND;
    return Prepare();
  }

  HRESULT OpenStream(IMFByteStream* stream) {
    stream->AddRef();
    stream_ = stream;
    callback_ = new ReadCallback();
    auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBufferSize));
    if (buffer == nullptr) return E_OUTOFMEMORY;
    avio_ = avio_alloc_context(buffer, kAvioBufferSize, 0, this, &SourceReader::ReadBytes, nullptr,
                               &SourceReader::SeekBytes);
    if (avio_ == nullptr) {
      av_free(buffer);
      return E_OUTOFMEMORY;
    }
    format_ = avformat_alloc_context();
    if (format_ == nullptr) return E_OUTOFMEMORY;
    format_->pb = avio_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format_, "", nullptr, nullptr) < 0) {
      // avformat_open_input frees the context on failure.
      return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    }
    return Prepare();
  }

  // ---- IUnknown ----
  HRESULT QueryInterface(REFIID iid, void** object) override { return AnswerQuery(this, iid, &IID_IMFSourceReader, object); }

  // ---- IMFSourceReader ----
  HRESULT GetStreamSelection(DWORD stream, BOOL* selected) override {
    if (selected == nullptr) return E_POINTER;
    StreamState* state = Find(stream);
    if (state == nullptr) return MF_E_INVALIDSTREAMNUMBER;
    *selected = state->selected ? TRUE : FALSE;
    return S_OK;
  }

  HRESULT SetStreamSelection(DWORD stream, BOOL selected) override {
    if (stream == MF_SOURCE_READER_ALL_STREAMS) {
      for (StreamState* state : {&video_, &audio_}) {
        if (state->index >= 0) Select(state, selected != FALSE);
      }
      return S_OK;
    }
    StreamState* state = Find(stream);
    if (state == nullptr) return MF_E_INVALIDSTREAMNUMBER;
    Select(state, selected != FALSE);
    return S_OK;
  }

  HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) override {
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    StreamState* state = Find(stream);
    if (state == nullptr) return MF_E_INVALIDSTREAMNUMBER;
    IMFMediaType* copy = nullptr;
    MFCreateMediaType(&copy);
    if (state == &video_) {
      FillVideoType(copy);
    } else {
      FillAudioType(copy);
    }
    *type = copy;
    return S_OK;
  }

  HRESULT SetCurrentMediaType(DWORD stream, DWORD*, IMFMediaType* type) override {
    if (type == nullptr) return E_POINTER;
    StreamState* state = Find(stream);
    if (state == nullptr) return MF_E_INVALIDSTREAMNUMBER;
    GUID major{}, subtype{};
    if (FAILED(type->GetMajorType(&major)) || FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype))) {
      return MF_E_INVALIDMEDIATYPE;
    }
    if (state == &video_) {
      if (major != MFMediaType_Video || subtype != MFVideoFormat_IYUV) return MF_E_INVALIDMEDIATYPE;
      // A frame size, when given, must be the stream's own: the reader does not scale.
      UINT64 size = 0;
      if (SUCCEEDED(type->GetUINT64(MF_MT_FRAME_SIZE, &size)) &&
          size != (static_cast<UINT64>(width_) << 32 | static_cast<UINT32>(height_))) {
        return MF_E_INVALIDMEDIATYPE;
      }
      return S_OK;
    }
    if (major != MFMediaType_Audio || subtype != MFAudioFormat_PCM) return MF_E_INVALIDMEDIATYPE;
    UINT32 bits = 16;
    if (SUCCEEDED(type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits)) && bits != 16) return MF_E_INVALIDMEDIATYPE;
    return S_OK;
  }

  HRESULT SetCurrentPosition(REFGUID format, const PROPVARIANT& position) override {
    if (format != GUID_NULL) return E_INVALIDARG;
    LONGLONG time = 0;
    if (FAILED(PropVariantToInt64(position, &time)) || time < 0) return E_INVALIDARG;
    std::int64_t target = time / 10;   // AV_TIME_BASE is microseconds
    if (format_->start_time != AV_NOPTS_VALUE) target += format_->start_time;
    if (avformat_seek_file(format_, -1, INT64_MIN, target, target, 0) < 0 &&
        av_seek_frame(format_, -1, target, AVSEEK_FLAG_BACKWARD) < 0) {
      return E_FAIL;
    }
    for (StreamState* state : {&video_, &audio_}) {
      state->ClearQueue();
      if (state->decoder != nullptr) avcodec_flush_buffers(state->decoder);
      state->draining = state->ended = false;
      state->errors = 0;
      state->nextTime = time;
    }
    if (resampler_ != nullptr) swr_init(resampler_);
    return S_OK;
  }

  HRESULT ReadSample(DWORD stream, DWORD, DWORD* actualStream, DWORD* streamFlags, LONGLONG* timestamp,
                     IMFSample** sample) override {
    if (sample == nullptr || streamFlags == nullptr) return E_POINTER;
    *sample = nullptr;
    *streamFlags = 0;
    StreamState* state = Find(stream);
    if (state == nullptr) return MF_E_INVALIDSTREAMNUMBER;
    if (!state->selected) return MF_E_INVALIDREQUEST;
    if (actualStream != nullptr) *actualStream = static_cast<DWORD>(state->index);
    for (;;) {
      if (state->ended) {
        *streamFlags |= MF_SOURCE_READERF_ENDOFSTREAM;
        return S_OK;
      }
      const int got = avcodec_receive_frame(state->decoder, frame_);
      if (got == 0) {
        const HRESULT hr = state == &video_ ? MakeVideoSample(sample) : MakeAudioSample(sample);
        av_frame_unref(frame_);
        if (FAILED(hr)) return hr;
        if (*sample == nullptr) continue;   // nothing came out of this frame
        if (state->typeChanged) {
          *streamFlags |= MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED;
          state->typeChanged = false;
        }
        if (timestamp != nullptr) (*sample)->GetSampleTime(timestamp);
        return S_OK;
      }
      if (got == AVERROR_EOF) {
        state->ended = true;
        continue;
      }
      if (got == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
      if (got != AVERROR(EAGAIN)) {
        // A frame that does not decode is dropped; a decoder that gives
        // nothing but errors has ended.
        if (++state->errors > kMaxDecodeErrors) state->ended = true;
        continue;
      }
      const HRESULT fed = Feed(state);
      if (FAILED(fed)) return fed;
    }
  }

  HRESULT GetPresentationAttribute(DWORD stream, REFGUID key, PROPVARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    if (stream != MF_SOURCE_READER_MEDIASOURCE || key != MF_PD_DURATION) return MF_E_ATTRIBUTENOTFOUND;
    if (duration_ < 0) return MF_E_ATTRIBUTENOTFOUND;
    value->vt = VT_UI8;
    value->uhVal = static_cast<ULONGLONG>(duration_);
    return S_OK;
  }

 private:
  static constexpr HRESULT HRESULT_FROM_NOT_FOUND = static_cast<HRESULT>(0x80070002u);
  static constexpr HRESULT MF_E_INVALIDREQUEST = static_cast<HRESULT>(0xC00D36B2u);

  HRESULT Prepare() {
    if (!AcceptedContainer(format_->iformat->name)) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    if (avformat_find_stream_info(format_, nullptr) < 0) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr) return E_OUTOFMEMORY;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      const AVCodecParameters* params = format_->streams[i]->codecpar;
      if (params->codec_type == AVMEDIA_TYPE_VIDEO && video_.index < 0 && VideoSizeAcceptable(params)) {
        if (OpenDecoder(&video_, static_cast<int>(i))) {
          width_ = params->width;
          height_ = params->height;
        }
      } else if (params->codec_type == AVMEDIA_TYPE_AUDIO && audio_.index < 0 && SoundRateAcceptable(params->sample_rate) &&
                 params->ch_layout.nb_channels > 0 && params->ch_layout.nb_channels <= 8 &&
                 (std::strcmp(format_->iformat->name, "wav") != 0 || WaveFormatConsistent(params))) {
        if (OpenDecoder(&audio_, static_cast<int>(i))) {
          rate_ = params->sample_rate;
          channels_ = params->ch_layout.nb_channels;
        }
      }
    }
    if (video_.index < 0 && audio_.index < 0) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    if (video_.index >= 0) {
      const AVRational rate = format_->streams[video_.index]->avg_frame_rate;
      if (rate.num > 0 && rate.den > 0) {
        rateNum_ = rate.num;
        rateDen_ = rate.den;
      }
      const AVRational aspect = format_->streams[video_.index]->codecpar->sample_aspect_ratio;
      if (aspect.num > 0 && aspect.den > 0) {
        aspectNum_ = aspect.num;
        aspectDen_ = aspect.den;
      }
    }
    startTime_ = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
      // Microseconds to 100-ns units; a header's length past what 64 bits
      // hold (10^18 microseconds and up) is taken as the longest there is.
      duration_ = format_->duration > INT64_MAX / 10 ? INT64_MAX : format_->duration * 10;
    } else {
      for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVStream* s = format_->streams[i];
        if (s->duration != AV_NOPTS_VALUE && s->duration > 0) {
          duration_ = std::max(duration_, av_rescale_q(s->duration, s->time_base, AVRational{1, kUnitsPerSecond}));
        }
      }
    }
    return S_OK;
  }

  // A WAV format block that contradicts itself is refused, as a WAV source
  // does, rather than decoded by guessing: no block size, 8-bit companded
  // codes declared at another width, ADPCM blocks no larger than their
  // header, more than two ADPCM channels, or a coefficient table cut short.
  static bool WaveFormatConsistent(const AVCodecParameters* params) {
    const int channels = params->ch_layout.nb_channels;
    if (params->block_align <= 0) return false;
    switch (params->codec_id) {
      case AV_CODEC_ID_PCM_MULAW:
      case AV_CODEC_ID_PCM_ALAW:
        return params->bits_per_coded_sample == 8;
      case AV_CODEC_ID_ADPCM_IMA_WAV:
        return channels <= 2 && params->block_align > 4 * channels;
      case AV_CODEC_ID_ADPCM_MS: {
        if (channels > 2 || params->block_align <= 7 * channels || params->extradata_size < 4) return false;
        const int coefficients = params->extradata[2] | params->extradata[3] << 8;
        return coefficients >= 7 && params->extradata_size >= 4 + 4 * coefficients;
      }
      default:
        return true;
    }
  }

  static bool SoundRateAcceptable(int rate) { return rate >= 1 && rate <= kMaxSoundRate; }

  static bool VideoSizeAcceptable(const AVCodecParameters* params) {
    return params->width > 0 && params->height > 0 && params->width <= kMaxFrameSide &&
           params->height <= kMaxFrameSide &&
           static_cast<std::int64_t>(params->width) * params->height <= kMaxFramePixels;
  }

  bool OpenDecoder(StreamState* state, int index) {
    const AVCodecParameters* params = format_->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(params->codec_id);
    if (codec == nullptr) return false;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) return false;
    // libavcodec's own default of one decoding thread. Frame threads hand
    // each picture between threads many times over; on a busy machine the
    // waits for those hand-overs cost more time than the threads save on
    // movie-sized pictures, FFmpeg's own decode loop included, and a player
    // reads one frame per tick.
    if (avcodec_parameters_to_context(context, params) < 0) {
      avcodec_free_context(&context);
      return false;
    }
    // Before the open, so that the decoding threads' copies have it too.
    context->pkt_timebase = format_->streams[index]->time_base;
    if (avcodec_open2(context, codec, nullptr) < 0) {
      avcodec_free_context(&context);
      return false;
    }
    state->index = index;
    state->decoder = context;
    state->selected = true;
    return true;
  }

  StreamState* Find(DWORD stream) {
    StreamState* state = nullptr;
    if (stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM) state = &video_;
    else if (stream == MF_SOURCE_READER_FIRST_AUDIO_STREAM) state = &audio_;
    else if (video_.index >= 0 && stream == static_cast<DWORD>(video_.index)) state = &video_;
    else if (audio_.index >= 0 && stream == static_cast<DWORD>(audio_.index)) state = &audio_;
    return state != nullptr && state->index >= 0 ? state : nullptr;
  }

  static void Select(StreamState* state, bool selected) {
    state->selected = selected;
    if (!selected) state->ClearQueue();
  }

  void FillVideoType(IMFMediaType* type) const {
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
    type->SetUINT64(MF_MT_FRAME_SIZE, static_cast<UINT64>(width_) << 32 | static_cast<UINT32>(height_));
    type->SetUINT64(MF_MT_FRAME_RATE, static_cast<UINT64>(rateNum_) << 32 | static_cast<UINT32>(rateDen_));
    type->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO,
                    static_cast<UINT64>(aspectNum_) << 32 | static_cast<UINT32>(aspectDen_));
    type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(EvenUp(width_)));
    type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  }

  void FillAudioType(IMFMediaType* type) const {
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, static_cast<UINT32>(channels_));
    type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, static_cast<UINT32>(rate_));
    type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, static_cast<UINT32>(2 * channels_));
    type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, static_cast<UINT32>(std::int64_t{2} * channels_ * rate_));
  }

  // Gives the stream's decoder its next packet: from its queue, else from the
  // demuxer (queueing what belongs to the other selected stream), else the
  // flush that makes the decoder give out its last frames.
  HRESULT Feed(StreamState* state) {
    AVPacket* packet = nullptr;
    if (!state->queue.empty()) {
      packet = state->queue.front();
      state->queue.pop_front();
      state->queuedBytes -= static_cast<std::size_t>(packet->size);
    } else {
      for (;;) {
        const int read = av_read_frame(format_, packet_);
        if (read == AVERROR(EAGAIN)) continue;
        if (read < 0) {
          // The end of the data, or data that cannot be read further: either
          // way the stream ends with what was decoded.
          if (!state->draining) {
            state->draining = true;
            avcodec_send_packet(state->decoder, nullptr);
          } else {
            state->ended = true;
          }
          return S_OK;
        }
        if (packet_->stream_index == state->index) {
          packet = av_packet_clone(packet_);
          av_packet_unref(packet_);
          if (packet == nullptr) return E_OUTOFMEMORY;
          break;
        }
        StreamState* other = packet_->stream_index == video_.index ? &video_
                             : packet_->stream_index == audio_.index ? &audio_
                                                                     : nullptr;
        if (other != nullptr && other->selected) Enqueue(other, packet_);
        av_packet_unref(packet_);
      }
    }
    const int sent = avcodec_send_packet(state->decoder, packet);
    av_packet_free(&packet);
    if (sent == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
    // A damaged packet is skipped; the decoder goes on with the next one.
    if (sent < 0 && sent != AVERROR(EAGAIN) && ++state->errors > kMaxDecodeErrors) state->ended = true;
    if (sent == 0) state->errors = 0;
    return S_OK;
  }

  static void Enqueue(StreamState* state, const AVPacket* packet) {
    AVPacket* copy = av_packet_clone(packet);
    if (copy == nullptr) return;
    state->queue.push_back(copy);
    state->queuedBytes += static_cast<std::size_t>(copy->size);
    while (state->queuedBytes > kQueueByteLimit && state->queue.size() > 1) {
      AVPacket* oldest = state->queue.front();
      state->queue.pop_front();
      state->queuedBytes -= static_cast<std::size_t>(oldest->size);
      av_packet_free(&oldest);
    }
  }

  std::int64_t FrameTime(StreamState* state) const {
    const std::int64_t pts = frame_->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return state->nextTime;
    const AVRational base = format_->streams[state->index]->time_base;
    const std::int64_t start = av_rescale_q(startTime_, AVRational{1, AV_TIME_BASE}, base);
    // Truncated, as every time the library works out from a count is.
    return av_rescale_q_rnd(pts - start, base, AVRational{1, kUnitsPerSecond}, AV_ROUND_DOWN);
  }

  HRESULT MakeVideoSample(IMFSample** out) {
    const int w = frame_->width, h = frame_->height;
    if (w <= 0 || h <= 0 || w > kMaxFrameSide || h > kMaxFrameSide ||
        static_cast<std::int64_t>(w) * h > kMaxFramePixels) {
      return S_OK;   // a frame of no usable size is dropped
    }
    if (w != width_ || h != height_) {
      width_ = w;
      height_ = h;
      video_.typeChanged = true;
    }
    // The frame as planar 4:2:0 of its own size: the decoder's picture
    // itself (one more reference), or a converted copy the sample owns.
    AVFrame* picture = av_frame_alloc();
    if (picture == nullptr) return E_OUTOFMEMORY;
    const auto format = static_cast<AVPixelFormat>(frame_->format);
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
      if (av_frame_ref(picture, frame_) < 0) {
        av_frame_free(&picture);
        return E_OUTOFMEMORY;
      }
    } else {
      scaler_ = sws_getCachedContext(scaler_, w, h, format, w, h, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr,
                                     nullptr);
      picture->format = AV_PIX_FMT_YUV420P;
      picture->width = w;
      picture->height = h;
      if (scaler_ == nullptr || av_frame_get_buffer(picture, 0) < 0) {
        av_frame_free(&picture);
        return scaler_ == nullptr ? E_FAIL : E_OUTOFMEMORY;
      }
      sws_scale(scaler_, frame_->data, frame_->linesize, 0, h, picture->data, picture->linesize);
    }
    const std::int64_t time = FrameTime(&video_);
    const std::int64_t duration =
        rateNum_ > 0 ? static_cast<std::int64_t>(rateDen_) * kUnitsPerSecond / rateNum_ : 0;
    video_.nextTime = time + duration;
    return WrapSample(new FrameBuffer(picture), time, duration, out);
  }

  HRESULT MakeAudioSample(IMFSample** out) {
    const int rate = frame_->sample_rate, channels = frame_->ch_layout.nb_channels;
    if (!SoundRateAcceptable(rate) || channels <= 0 || channels > 8 || frame_->nb_samples <= 0) return S_OK;
    if (rate != rate_ || channels != channels_ || resampler_ == nullptr ||
        frame_->format != resamplerInput_) {
      if (rate != rate_ || channels != channels_) audio_.typeChanged = true;
      rate_ = rate;
      channels_ = channels;
      swr_free(&resampler_);
      AVChannelLayout layout;
      av_channel_layout_default(&layout, channels);
      if (swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_S16, rate, &frame_->ch_layout,
                              static_cast<AVSampleFormat>(frame_->format), rate, 0, nullptr) < 0 ||
          swr_init(resampler_) < 0) {
        av_channel_layout_uninit(&layout);
        swr_free(&resampler_);
        return E_FAIL;
      }
      av_channel_layout_uninit(&layout);
      resamplerInput_ = frame_->format;
    }
    const int capacity = swr_get_out_samples(resampler_, frame_->nb_samples);
    if (capacity <= 0) return S_OK;
    std::vector<BYTE> bytes(static_cast<std::size_t>(capacity) * 2 * channels);
    uint8_t* dst[1] = {bytes.data()};
    const int made = swr_convert(resampler_, dst, capacity, const_cast<const uint8_t**>(frame_->extended_data),
                                 frame_->nb_samples);
    if (made < 0) return E_FAIL;
    if (made == 0) return S_OK;
    bytes.resize(static_cast<std::size_t>(made) * 2 * channels);
    const std::int64_t time = FrameTime(&audio_);
    const std::int64_t duration = static_cast<std::int64_t>(made) * kUnitsPerSecond / rate;
    audio_.nextTime = time + duration;
    return WrapSample(MakeMemoryBuffer(std::move(bytes)), time, duration, out);
  }

  // Takes over `buffer`'s reference.
  static HRESULT WrapSample(IMFMediaBuffer* buffer, std::int64_t time, std::int64_t duration, IMFSample** out) {
    IMFSample* sample = nullptr;
    MFCreateSample(&sample);
    sample->AddBuffer(buffer);
    buffer->Release();
    sample->SetSampleTime(time);
    sample->SetSampleDuration(duration);
    *out = sample;
    return S_OK;
  }

  // ---- reads through the caller's byte stream ----
  static int ReadBytes(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<SourceReader*>(opaque);
    if (size <= 0) return 0;
    self->callback_->Arm();
    if (FAILED(self->stream_->BeginRead(buffer, static_cast<ULONG>(size), self->callback_, nullptr))) {
      return AVERROR(EIO);
    }
    IMFAsyncResult* result = self->callback_->Wait();
    ULONG read = 0;
    const HRESULT ended = self->stream_->EndRead(result, &read);
    result->Release();
    if (FAILED(ended)) return AVERROR(EIO);
    if (read == 0) return AVERROR_EOF;
    return static_cast<int>(std::min<ULONG>(read, static_cast<ULONG>(size)));
  }

  static int64_t SeekBytes(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<SourceReader*>(opaque);
    QWORD length = 0;
    if ((whence & AVSEEK_SIZE) != 0) {
      if (FAILED(self->stream_->GetLength(&length))) return AVERROR(ENOSYS);
      return static_cast<int64_t>(length);
    }
    whence &= ~AVSEEK_FORCE;
    std::int64_t target = offset;
    if (whence == SEEK_CUR) {
      QWORD now = 0;
      if (FAILED(self->stream_->GetCurrentPosition(&now))) return AVERROR(EIO);
      target += static_cast<std::int64_t>(now);
    } else if (whence == SEEK_END) {
      if (FAILED(self->stream_->GetLength(&length))) return AVERROR(EIO);
      target += static_cast<std::int64_t>(length);
    } else if (whence != SEEK_SET) {
      return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    if (FAILED(self->stream_->SetCurrentPosition(static_cast<QWORD>(target)))) return AVERROR(EIO);
    return target;
  }

  AVFormatContext* format_ = nullptr;
  AVIOContext* avio_ = nullptr;
  IMFByteStream* stream_ = nullptr;
  ReadCallback* callback_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  SwrContext* resampler_ = nullptr;
  int resamplerInput_ = -1;
  StreamState video_, audio_;
  int width_ = 0, height_ = 0;
  int rateNum_ = 0, rateDen_ = 1;
  int aspectNum_ = 1, aspectDen_ = 1;
  int rate_ = 0, channels_ = 0;
  std::int64_t startTime_ = 0;
  std::int64_t duration_ = -1;
};

}  // namespace

// FFmpeg's own messages about damaged data would reach stderr; the reader
// answers with its results instead.
void QuietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace Platform::Mf

HRESULT MFCreateSourceReaderFromURL(LPCWSTR url, IMFAttributes*, IMFSourceReader** reader) {
  if (url == nullptr || reader == nullptr) return E_POINTER;
  Platform::Mf::QuietLibraries();
  *reader = nullptr;
  auto* made = new Platform::Mf::SourceReader();
  const HRESULT hr = made->OpenPath(Platform::ToHostPath(url));
  if (FAILED(hr)) {
    made->Release();
    return hr;
  }
  *reader = made;
  return S_OK;
}

HRESULT MFCreateSourceReaderFromByteStream(IMFByteStream* stream, IMFAttributes*, IMFSourceReader** reader) {
  if (stream == nullptr || reader == nullptr) return E_POINTER;
  Platform::Mf::QuietLibraries();
  *reader = nullptr;
  auto* made = new Platform::Mf::SourceReader();
  const HRESULT hr = made->OpenStream(stream);
  if (FAILED(hr)) {
    made->Release();
    return hr;
  }
  *reader = made;
  return S_OK;
}

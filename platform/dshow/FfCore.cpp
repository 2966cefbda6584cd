// The FFmpeg work under the layer's DirectShow filters: demultiplexing,
// decoding to the layouts the filters deliver, and the audio renderer's mix.
// Every size that comes from a file is checked before it sizes a buffer.
#include "FfCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace Platform::DShow {

namespace {
// The layer's own GUIDs share every field except the first, which tells them apart.
constexpr GUID FfGuid(DWORD n) { return {n, 0x5344, 0x4D44, {0x8A, 0x02, 0x64, 0x73, 0x68, 0x6F, 0x77, 0x21}}; }
const IID IID_FfCodecParams = FfGuid(0x0F01);
// This is the size of the read buffer handed to the custom reader's AVIO context.
constexpr int kAvioBufferSize = 32768;
// Each side is capped here, and the area separately by kMaxPixels. For example, 16384 x 1024 is
// exactly 4096 x 4096 and passes, while 16384 x 1025 fails.
constexpr int kMaxDimension = 16384;
// Frames of at most 4096 x 4096 pixels: a hostile size never sizes a buffer.
constexpr std::int64_t kMaxPixels = 4096 * 4096;
// How much of a movie's end is read to find where it ends.
constexpr std::int64_t kTailBytes = 4 * 1024 * 1024;
// FFmpeg's own messages about damaged data would reach stderr; the filters
// answer with their results and events instead.
void QuietLibraries() {
  // call_once sets the log level a single time, even when several filters open files on different
  // threads.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}
}  // namespace

const GUID MEDIASUBTYPE_FfPacket = FfGuid(0x0F02);
const GUID FORMAT_FfCodec = FfGuid(0x0F03);

// ---- compressed media types ----

FfCodecParams* FfCodecParams::Make(const AVStream* stream) {
  // The object owns its own copy of the stream's codec parameters. A half-built object is
  // released, so null is the only failure result.
  auto* made = new (std::nothrow) FfCodecParams();
  if (made == nullptr) return nullptr;
  made->params_ = avcodec_parameters_alloc();
  if (made->params_ == nullptr || avcodec_parameters_copy(made->params_, stream->codecpar) < 0) {
    made->Release();
    return nullptr;
  }
  // The average frame rate is used when both of its parts are positive; otherwise the stream's
  // base rate is taken as it is.
  made->frameRate_ = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                       : stream->r_frame_rate;
  return made;
}

FfCodecParams::~FfCodecParams() { avcodec_parameters_free(&params_); }

HRESULT FfCodecParams::QueryInterface(REFIID iid, void** object) {
  return AnswerQuery<IUnknown>(this, iid, &IID_FfCodecParams, object);
}

// Any stream that is not video is typed as audio. The codec parameters travel as the type's pUnk,
// holding Make's reference, with no format block.
bool MakeCompressedType(const AVStream* stream, AM_MEDIA_TYPE* type) {
  *type = AM_MEDIA_TYPE{};
  const bool video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  type->majortype = video ? MEDIATYPE_Video : MEDIATYPE_Audio;
  type->subtype = MEDIASUBTYPE_FfPacket;
  type->bTemporalCompression = TRUE;
  type->formattype = FORMAT_FfCodec;
  FfCodecParams* params = FfCodecParams::Make(stream);
  if (params == nullptr) return false;
  type->pUnk = params;
  return true;
}

// The subtype, format type and pUnk are checked before QueryInterface confirms that pUnk really is
// an FfCodecParams.
const FfCodecParams* CompressedParams(const AM_MEDIA_TYPE* type) {
  if (type == nullptr || type->subtype != MEDIASUBTYPE_FfPacket || type->formattype != FORMAT_FfCodec ||
      type->pUnk == nullptr) {
    return nullptr;
  }
  void* found = nullptr;
  if (FAILED(type->pUnk->QueryInterface(IID_FfCodecParams, &found))) return nullptr;
  // The type keeps its own reference; the answer lives as long as the type.
  auto* params = static_cast<FfCodecParams*>(static_cast<IUnknown*>(found));
  params->Release();
  return params;
}

// ---- demultiplexer ----

FfDemuxer::~FfDemuxer() {
  // With custom IO the format context does not own the AVIO context, so both the context and its
  // current buffer are freed here.
  avformat_close_input(&format_);
  if (avio_ != nullptr) {
    av_freep(&avio_->buffer);
    avio_context_free(&avio_);
  }
}

// A demuxer opens only once; a second open is refused while format_ is set.
bool FfDemuxer::OpenFile(const std::string& hostPath) {
  QuietLibraries();
  if (hostPath.empty() || format_ != nullptr) return false;
  if (avformat_open_input(&format_, hostPath.c_str(), nullptr, nullptr) < 0) return false;
  return Prepare();
}

// Bytes come through the read callback at explicit offsets. mpegAudio forces the mp3 demuxer and
// makes Prepare expose no video.
bool FfDemuxer::OpenReader(ReadAt read, std::int64_t length, bool mpegAudio) {
  QuietLibraries();
  if (!read || length <= 0 || format_ != nullptr) return false;
  read_ = std::move(read);
  audioOnly_ = mpegAudio;
  length_ = length;
  position_ = 0;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBufferSize));
  if (buffer == nullptr) return false;
  // The context has a write flag of 0 and no write callback: it is read-only and seekable through
  // SeekBytes.
  avio_ = avio_alloc_context(buffer, kAvioBufferSize, 0, this, &FfDemuxer::ReadBytes, nullptr, &FfDemuxer::SeekBytes);
  if (avio_ == nullptr) {
    av_free(buffer);
    return false;
  }
  format_ = avformat_alloc_context();
  // On this failure avio_ is still set; the destructor frees it.
  if (format_ == nullptr) return false;
  format_->pb = avio_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  const AVInputFormat* input = mpegAudio ? av_find_input_format("mp3") : nullptr;
  // avformat_open_input frees the context on failure.
  if (avformat_open_input(&format_, "", input, nullptr) < 0) return false;
  return Prepare();
}

// A read is clipped to the bytes left. For example, with length 100 and position 90, a request for
// 32768 asks the callback for 10. A callback that returns more than asked is counted only up to
// the request.
int FfDemuxer::ReadBytes(void* self, std::uint8_t* buffer, int size) {
  auto* d = static_cast<FfDemuxer*>(self);
  if (d->position_ >= d->length_) return AVERROR_EOF;
  const int want = static_cast<int>(std::min<std::int64_t>(size, d->length_ - d->position_));
  const int got = d->read_(d->position_, buffer, want);
  if (got < 0) return AVERROR(EIO);
  if (got == 0) return AVERROR_EOF;
  d->position_ += std::min(got, want);
  return std::min(got, want);
}

// The AVSEEK_FORCE bit is masked off. AVSEEK_SIZE reports the length without moving. A target
// equal to the length is allowed, and the next read there returns EOF.
std::int64_t FfDemuxer::SeekBytes(void* self, std::int64_t offset, int whence) {
  auto* d = static_cast<FfDemuxer*>(self);
  std::int64_t target;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return d->length_;
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = d->position_ + offset; break;
    case SEEK_END: target = d->length_ + offset; break;
    default: return -1;
  }
  if (target < 0 || target > d->length_) return -1;
  d->position_ = target;
  return target;
}

// streams_ keeps the usable streams in file order; every other stream is discarded, and a file
// with none fails to open.
bool FfDemuxer::Prepare() {
  // Every packet with its presentation time: an MPEG program stream stamps
  // only the first picture of each packet, and samples need a time each.
  format_->flags |= AVFMT_FLAG_GENPTS;
  if (avformat_find_stream_info(format_, nullptr) < 0) return false;
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    AVStream* stream = format_->streams[i];
    const AVCodecParameters* p = stream->codecpar;
    bool usable = avcodec_find_decoder(p->codec_id) != nullptr;
    // A cover picture (an MP3's tag) is no video stream.
    if (p->codec_type == AVMEDIA_TYPE_VIDEO && (audioOnly_ || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0)) {
      usable = false;
    } else if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
      // These are the same limits that FfVideoDecoder::Open applies, so every exposed video stream
      // can be opened by it.
      usable = usable && p->width > 0 && p->height > 0 && p->width <= kMaxDimension && p->height <= kMaxDimension &&
               static_cast<std::int64_t>(p->width) * p->height <= kMaxPixels;
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
      usable = usable && p->sample_rate > 0 && p->ch_layout.nb_channels > 0 && p->ch_layout.nb_channels <= 8;
    } else {
      usable = false;
    }
    if (usable) {
      streams_.push_back(stream);
    } else {
      stream->discard = AVDISCARD_ALL;
    }
  }
  if (streams_.empty()) return false;
  MeasureEnd();
  return true;
}

void FfDemuxer::MeasureEnd() {
  // Only a duration the container states is taken as it is; one estimated
  // from time stamps or the bit rate can miss the last pictures (the
  // estimate reads only the stamps the file carries). Read the tail of a
  // movie to its end instead, with every packet's time generated.
  if (format_->duration_estimation_method == AVFMT_DURATION_FROM_STREAM || FirstVideo() == nullptr) return;
  // Reading the tail needs a seekable source of known size.
  if (format_->pb == nullptr || (format_->pb->seekable & AVIO_SEEKABLE_NORMAL) == 0) return;
  const std::int64_t size = avio_size(format_->pb);
  if (size <= 0) return;
  // The read starts at byte max(0, size - 4 MiB); for a 10 MiB file that is byte 6 MiB.
  if (av_seek_frame(format_, -1, std::max<std::int64_t>(0, size - kTailBytes), AVSEEK_FLAG_BYTE) < 0) return;
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return;
  REFERENCE_TIME end = 0;
  while (ReadPacket(packet) == 0) {
    const REFERENCE_TIME time = PacketTime(*packet);
    // The end is the latest packet start plus its duration; packets with no time are ignored.
    if (time >= 0) end = std::max(end, time + PacketDuration(*packet));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  measuredEnd_ = end;
  // The rewind to byte 0 leaves the demuxer at the start for playback.
  av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE);
}

// This returns 0 with a packet of an exposed stream, or FFmpeg's negative code at end or on error.
// Packets of other streams are unreferenced and skipped.
int FfDemuxer::ReadPacket(AVPacket* packet) {
  for (;;) {
    const int got = av_read_frame(format_, packet);
    if (got < 0) return got;
    if (packet->stream_index >= 0 && static_cast<unsigned>(packet->stream_index) < format_->nb_streams) {
      AVStream* stream = format_->streams[packet->stream_index];
      if (std::find(streams_.begin(), streams_.end(), stream) != streams_.end()) return 0;
      // A container without a header (an MPEG program stream) can meet a stream only
      // while reading, after the open chose what is exposed: it is not read either.
      stream->discard = AVDISCARD_ALL;
    }
    av_packet_unref(packet);
  }
}

// The time comes from pts, or from dts when pts is missing, or is -1 when neither is known. For
// example, pts 180000 in a 1/90000 time base with a file start of 0 gives two seconds in
// kUnitsPerSecond units.
REFERENCE_TIME FfDemuxer::PacketTime(const AVPacket& packet) const {
  const AVStream* stream = format_->streams[packet.stream_index];
  const std::int64_t pts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
  if (pts == AV_NOPTS_VALUE) return -1;
  REFERENCE_TIME time = av_rescale_q(pts, stream->time_base, AVRational{1, kUnitsPerSecond});
  // From the file's start, common to all streams, so that streams that begin
  // apart (audio ahead of the first picture) stay in step.
  if (format_->start_time != AV_NOPTS_VALUE) {
    time -= av_rescale(format_->start_time, kUnitsPerSecond, AV_TIME_BASE);
  } else if (stream->start_time != AV_NOPTS_VALUE) {
    time -= av_rescale_q(stream->start_time, stream->time_base, AVRational{1, kUnitsPerSecond});
  }
  // Packets stamped before the file's start come out at time 0.
  return std::max<REFERENCE_TIME>(0, time);
}

REFERENCE_TIME FfDemuxer::PacketDuration(const AVPacket& packet) const {
  if (packet.duration <= 0) return 0;
  return av_rescale_q(packet.duration, format_->streams[packet.stream_index]->time_base,
                      AVRational{1, kUnitsPerSecond});
}

// The time is turned back into AV_TIME_BASE units, and the file's start time is added, mirroring
// PacketTime. The first attempt seeks to a point at or before the target; if it fails, a backward
// frame seek is tried.
bool FfDemuxer::Seek(REFERENCE_TIME time) {
  std::int64_t target = av_rescale(std::max<REFERENCE_TIME>(0, time), AV_TIME_BASE, kUnitsPerSecond);
  if (format_->start_time != AV_NOPTS_VALUE) target += format_->start_time;
  if (avformat_seek_file(format_, -1, INT64_MIN, target, target, 0) >= 0) return true;
  return av_seek_frame(format_, -1, target, AVSEEK_FLAG_BACKWARD) >= 0;
}

AVStream* FfDemuxer::FirstVideo() const {
  for (AVStream* stream : streams_) {
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return stream;
  }
  return nullptr;
}

// A duration the container states is used, unless the measured end is later. Without one, the
// measured end is used, then the longest stream duration, and 0 when nothing is known.
REFERENCE_TIME FfDemuxer::Duration() const {
  if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
    return std::max(measuredEnd_, av_rescale(format_->duration, kUnitsPerSecond, AV_TIME_BASE));
  }
  if (measuredEnd_ > 0) return measuredEnd_;
  REFERENCE_TIME longest = 0;
  for (const AVStream* stream : streams_) {
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
      longest = std::max(longest, av_rescale_q(stream->duration, stream->time_base, AVRational{1, kUnitsPerSecond}));
    }
  }
  return longest;
}

std::int64_t FfDemuxer::FrameCount() const {
  const AVStream* video = FirstVideo();
  if (video == nullptr) return 0;
  if (video->nb_frames > 0) return video->nb_frames;
  const REFERENCE_TIME frame = FrameTime();
  // Without a frame count from the container, the count is Duration divided by FrameTime, rounded
  // to nearest. For example, 10 seconds at 25 frames per second gives 250.
  return frame > 0 ? (Duration() + frame / 2) / frame : 0;
}

REFERENCE_TIME FfDemuxer::FrameTime() const {
  const AVStream* video = FirstVideo();
  if (video == nullptr) return 0;
  AVRational rate = video->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = video->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return 0;
  // One frame lasts den/num seconds; at 30000/1001 that is kUnitsPerSecond * 1001 / 30000,
  // rounded.
  return av_rescale(kUnitsPerSecond, rate.den, rate.num);
}

// ---- video decoder ----

FfVideoDecoder::~FfVideoDecoder() {
  sws_freeContext(scaler_);
  avcodec_free_context(&codec_);
}

// An open decoder refuses a second Open. Sizes are checked against the same limits as the demuxer,
// because Convert and FrameBytes use width_ and height_ to size buffers.
bool FfVideoDecoder::Open(const AVCodecParameters* params) {
  if (params == nullptr || params->codec_type != AVMEDIA_TYPE_VIDEO || codec_ != nullptr) return false;
  if (params->width <= 0 || params->height <= 0 || params->width > kMaxDimension || params->height > kMaxDimension ||
      static_cast<std::int64_t>(params->width) * params->height > kMaxPixels) {
    return false;
  }
  const AVCodec* codec = avcodec_find_decoder(params->codec_id);
  if (codec == nullptr) return false;
  codec_ = avcodec_alloc_context3(codec);
  if (codec_ == nullptr || avcodec_parameters_to_context(codec_, params) < 0) return false;
  if (avcodec_open2(codec_, codec, nullptr) < 0) return false;
  width_ = params->width;
  height_ = params->height;
  pixelFormat_ = static_cast<AVPixelFormat>(params->format);
  return true;
}

// YV12 is offered only for planar 4:2:0 with even sides, so each chroma plane is exactly half as
// wide and half as high.
bool FfVideoDecoder::OffersYV12() const {
  const bool planar420 = pixelFormat_ == AV_PIX_FMT_YUV420P || pixelFormat_ == AV_PIX_FMT_YUVJ420P;
  return planar420 && width_ % 2 == 0 && height_ % 2 == 0;
}

int FfVideoDecoder::Send(const AVPacket* packet) { return avcodec_send_packet(codec_, packet); }
int FfVideoDecoder::Receive(AVFrame* frame) { return avcodec_receive_frame(codec_, frame); }
void FfVideoDecoder::Flush() { avcodec_flush_buffers(codec_); }

std::size_t FfVideoDecoder::FrameBytes(FfVideoLayout layout, int width, int height) {
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  // At 640 x 480, YV12 needs 307200 + 2 * 76800 = 460800 bytes, while the 32-bit layout needs
  // 1228800.
  return layout == FfVideoLayout::YV12 ? w * h + 2 * (w / 2) * (h / 2) : w * h * 4;
}

bool FfVideoDecoder::Convert(const AVFrame* frame, FfVideoLayout layout, std::uint8_t* out, std::size_t size) {
  const int w = width_, h = height_;
  // The buffer must hold a whole frame at the opened size, and frames of any other size are
  // refused rather than scaled.
  if (frame == nullptr || out == nullptr || size < FrameBytes(layout, w, h)) return false;
  if (frame->width != w || frame->height != h) return false;   // the stream changed size mid-way
  const auto source = static_cast<AVPixelFormat>(frame->format);
  std::uint8_t* planes[4] = {};
  int pitches[4] = {};
  AVPixelFormat target;
  if (layout == FfVideoLayout::YV12) {
    // The V plane comes before the U plane.
    const std::size_t ySize = static_cast<std::size_t>(w) * h, cSize = static_cast<std::size_t>(w / 2) * (h / 2);
    planes[0] = out;
    planes[1] = out + ySize + cSize;   // U
    planes[2] = out + ySize;           // V
    pitches[0] = w;
    pitches[1] = pitches[2] = w / 2;
    target = AV_PIX_FMT_YUV420P;
    // A 4:2:0 planar source is copied plane by plane; every other source goes through swscale.
    if (source == AV_PIX_FMT_YUV420P || source == AV_PIX_FMT_YUVJ420P) {
      av_image_copy_plane(planes[0], pitches[0], frame->data[0], frame->linesize[0], w, h);
      av_image_copy_plane(planes[1], pitches[1], frame->data[1], frame->linesize[1], w / 2, h / 2);
      av_image_copy_plane(planes[2], pitches[2], frame->data[2], frame->linesize[2], w / 2, h / 2);
      return true;
    }
  } else {
    // Bottom-up: start at the last row and step backwards.
    planes[0] = out + static_cast<std::size_t>(h - 1) * w * 4;
    pitches[0] = -w * 4;
    target = AV_PIX_FMT_BGRA;
  }
  // The cached context is rebuilt only when the source format changes between frames.
  scaler_ = sws_getCachedContext(scaler_, w, h, source, w, h, target, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (scaler_ == nullptr) return false;
  // Success means all h rows were written.
  return sws_scale(scaler_, frame->data, frame->linesize, 0, h, planes, pitches) == h;
}

// ---- audio decoder ----

FfAudioDecoder::~FfAudioDecoder() {
  swr_free(&resampler_);
  av_channel_layout_uninit(&inLayout_);
  avcodec_free_context(&codec_);
}

bool FfAudioDecoder::Open(const AVCodecParameters* params) {
  if (params == nullptr || params->codec_type != AVMEDIA_TYPE_AUDIO || codec_ != nullptr) return false;
  // The rate and channel limits match the demuxer's, so Format always describes 1 to 8 channels.
  if (params->sample_rate <= 0 || params->ch_layout.nb_channels <= 0 || params->ch_layout.nb_channels > 8) {
    return false;
  }
  const AVCodec* codec = avcodec_find_decoder(params->codec_id);
  if (codec == nullptr) return false;
  codec_ = avcodec_alloc_context3(codec);
  if (codec_ == nullptr || avcodec_parameters_to_context(codec_, params) < 0) return false;
  // Every decoded sample is delivered: the encoder's delay and padding that
  // a file marks for skipping stay in, as with the other MP3 decoders.
  codec_->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
  if (avcodec_open2(codec_, codec, nullptr) < 0) return false;
  rate_ = params->sample_rate;
  channels_ = params->ch_layout.nb_channels;
  return true;
}

// The output format is 16-bit PCM at the stream's own rate and channel count. For 44100 Hz stereo,
// that gives a block of 4 bytes and 176400 bytes per second.
WAVEFORMATEX FfAudioDecoder::Format() const {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(channels_);
  format.nSamplesPerSec = static_cast<DWORD>(rate_);
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(channels_ * 2);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  format.cbSize = 0;
  return format;
}

int FfAudioDecoder::Send(const AVPacket* packet) { return avcodec_send_packet(codec_, packet); }
int FfAudioDecoder::Receive(AVFrame* frame) { return avcodec_receive_frame(codec_, frame); }
void FfAudioDecoder::Flush() { avcodec_flush_buffers(codec_); }

// Decoded frames are appended to out as interleaved 16-bit samples at rate_ and channels_. A frame
// with no samples adds nothing and succeeds. On failure, out is left as it was.
bool FfAudioDecoder::AppendPcm(const AVFrame* frame, std::vector<std::uint8_t>& out) {
  if (frame->nb_samples <= 0) return true;
  // The delivered format is fixed at connection: a stream that changes its
  // rate or channel count mid-way is converted to the first one.
  if (resampler_ == nullptr || frame->sample_rate != inRate_ || frame->format != inFormat_ ||
      av_channel_layout_compare(&frame->ch_layout, &inLayout_) != 0) {
    swr_free(&resampler_);
    av_channel_layout_uninit(&inLayout_);
    if (av_channel_layout_copy(&inLayout_, &frame->ch_layout) < 0) return false;
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, channels_);
    const int made = swr_alloc_set_opts2(&resampler_, &outLayout, AV_SAMPLE_FMT_S16, rate_, &inLayout_,
                                         static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (made < 0 || swr_init(resampler_) < 0) {
      swr_free(&resampler_);
      return false;
    }
    inRate_ = frame->sample_rate;
    inFormat_ = frame->format;
  }
  // The capacity is the most frames this call can produce. A capacity of 0 adds nothing and
  // succeeds; a negative one fails.
  const int capacity = swr_get_out_samples(resampler_, frame->nb_samples);
  if (capacity <= 0) return capacity == 0;
  const std::size_t frameBytes = static_cast<std::size_t>(channels_) * 2;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(capacity) * frameBytes);
  std::uint8_t* target = out.data() + start;
  const int got = swr_convert(resampler_, &target, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                              frame->nb_samples);
  if (got < 0) {
    out.resize(start);
    return false;
  }
  // The vector is grown to the capacity, then trimmed to the frames actually converted.
  out.resize(start + static_cast<std::size_t>(got) * frameBytes);
  return true;
}

// ---- audio renderer's mixer ----

float VolumeToGain(LONG volume) {
  if (volume <= -10000) return 0.0f;
  if (volume >= 0) return 1.0f;
  return static_cast<float>(std::pow(10.0, static_cast<double>(volume) / 2000.0));
}

FfAudioMixer::~FfAudioMixer() { swr_free(&resampler_); }

// A new format discards everything queued and the resampler; Mix rebuilds the resampler through
// Configure. Priming and draining are left as they were.
bool FfAudioMixer::SetFormat(int rate, int channels) {
  if (rate <= 0 || rate > 768000 || channels <= 0 || channels > 8) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  rate_ = rate;
  channels_ = channels;
  queue_.clear();
  head_ = 0;
  swr_free(&resampler_);
  configuredOut_ = configuredIn_ = 0;
  return true;
}

void FfAudioMixer::Queue(const std::uint8_t* pcm, std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (channels_ == 0) return;
  // Only whole frames are queued. For example, 4099 bytes of stereo become 2048 samples (4096
  // bytes), and the partial frame is dropped.
  const std::size_t samples = bytes / 2 / static_cast<std::size_t>(channels_) * static_cast<std::size_t>(channels_);
  // The consumed front is erased only once it reaches half the vector, so most calls just append.
  if (head_ > 0 && head_ >= queue_.size() / 2) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  const std::size_t start = queue_.size();
  queue_.resize(start + samples);
  std::memcpy(queue_.data() + start, pcm, samples * 2);
  // At most limitSeconds of frames stay unplayed; older ones are skipped by moving head_ forward.
  const std::size_t limit = static_cast<std::size_t>(limitSeconds * rate_) * static_cast<std::size_t>(channels_);
  if (queue_.size() - head_ > limit) head_ = queue_.size() - limit;
}

// After a clear, the mixer primes again and forgets end-of-stream. The resampler is freed too, so
// no input it held back is heard after a seek.
void FfAudioMixer::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();
  head_ = 0;
  priming_ = true;
  draining_ = false;
  swr_free(&resampler_);
  configuredOut_ = configuredIn_ = 0;
}

// Draining lets priming end with less than the lead queued, and stops Mix from priming again when
// the queue runs dry.
void FfAudioMixer::Drain() {
  std::lock_guard<std::mutex> lock(mutex_);
  draining_ = true;
}

std::size_t FfAudioMixer::QueuedFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_ == 0 ? 0 : (queue_.size() - head_) / static_cast<std::size_t>(channels_);
}

void FfAudioMixer::SetVolume(LONG volume) {
  std::lock_guard<std::mutex> lock(mutex_);
  gain_ = VolumeToGain(volume);
}

void FfAudioMixer::SetSpeed(double speed) {
  std::lock_guard<std::mutex> lock(mutex_);
  speed_ = speed;
}

// The caller holds mutex_. The input rate is declared as rate_ * speed_, so the samples are
// consumed faster or slower. For example, 48000 Hz at speed 1.25 is declared as 60000, and
// playback is quicker and higher. The resampler is rebuilt only when either rate changes.
bool FfAudioMixer::Configure(int outRate) {
  const double scaled = std::round(rate_ * speed_);
  const int inRate = static_cast<int>(std::clamp(scaled, 1.0, 4.0 * 768000));
  if (resampler_ != nullptr && configuredOut_ == outRate && configuredIn_ == inRate) return true;
  swr_free(&resampler_);
  AVChannelLayout in{}, out{};
  av_channel_layout_default(&in, channels_);
  av_channel_layout_default(&out, 2);
  int made = swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_FLT, outRate, &in, AV_SAMPLE_FMT_S16, inRate, 0,
                                 nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  // Mono is heard whole on both sides, not mixed down by 3 dB as a centre
  // channel would be.
  static const double kMonoToBoth[2] = {1.0, 1.0};
  // For mono input, the matrix puts the single channel on both outputs at full gain.
  if (made >= 0 && channels_ == 1) made = swr_set_matrix(resampler_, kMonoToBoth, 1);
  if (made < 0 || swr_init(resampler_) < 0) {
    swr_free(&resampler_);
    return false;
  }
  configuredOut_ = outRate;
  configuredIn_ = inRate;
  return true;
}

// Mix adds frames of stereo float into mix; it never overwrites it. Nothing is added while
// priming, without a format, or at a speed of 0 or less.
void FfAudioMixer::Mix(float* mix, int frames, int outRate) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (channels_ == 0 || frames <= 0 || outRate <= 0 || speed_ <= 0.0) return;
  if (!Configure(outRate)) return;
  if (priming_) {
    const std::size_t queued = (queue_.size() - head_) / static_cast<std::size_t>(channels_);
    // While priming, the mixer waits until leadSeconds of frames are queued, unless the stream is
    // draining.
    if (!draining_ && static_cast<double>(queued) < leadSeconds * rate_) return;
    priming_ = false;
  }
  // staging_ is zeroed to frames * 2 floats; only the first done frames are added to mix.
  staging_.assign(static_cast<std::size_t>(frames) * 2, 0.0f);
  int done = 0;
  while (done < frames) {
    const std::size_t available = (queue_.size() - head_) / static_cast<std::size_t>(channels_);
    // Enough input for what is missing, little more: the rest stays queued.
    const std::int64_t needed = av_rescale_rnd(frames - done, configuredIn_, outRate, AV_ROUND_UP) + 1;
    const int feed = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(available), needed));
    auto* target = reinterpret_cast<std::uint8_t*>(staging_.data() + static_cast<std::size_t>(done) * 2);
    // Never a null input: that would flush the resampler for good.
    static const std::int16_t kNothing[16] = {};
    const std::uint8_t* source = reinterpret_cast<const std::uint8_t*>(feed > 0 ? queue_.data() + head_ : kNothing);
    // Frames held inside the resampler come out even when the feed is 0, which is why that case
    // still converts once.
    const int got = swr_convert(resampler_, &target, frames - done, &source, feed);
    if (got < 0) break;
    head_ += static_cast<std::size_t>(feed) * static_cast<std::size_t>(channels_);
    done += got;
    if (feed == 0) break;   // what the resampler held is out; nothing more is queued
  }
  // The gain is applied as each staged sample is added into the device's mix.
  for (int i = 0; i < done * 2; ++i) mix[i] += staging_[static_cast<std::size_t>(i)] * gain_;
  // Ran dry before the end of the stream: build the lead up again.
  if (done < frames && !draining_) priming_ = true;
}

}  // namespace Platform::DShow

// The FFmpeg work under the layer's DirectShow filters, free of COM: a
// demultiplexer over a file or over a reader callback, a video decoder that
// writes frames in a DirectShow layout, an audio decoder to 16-bit PCM and the
// audio renderer's mixer. The filters own one each and add only the pins,
// the threads and the media types.
//
// Compressed streams travel between the layer's splitter and its decoders as
// a private media type: the subtype MEDIASUBTYPE_FfPacket with the stream's
// codec parameters held by the type's pUnk, so nothing outside the layer
// accepts them and a copied type shares the parameters by reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "PlatformCom.h"
#include "Win32Audio.h"
#include "Win32DShow.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct SwsContext;
struct SwrContext;

namespace Platform::DShow {

// Subtype and format type of a compressed stream (majortype Video or Audio).
extern const GUID MEDIASUBTYPE_FfPacket;
extern const GUID FORMAT_FfCodec;

constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;

// The codec parameters a compressed type carries in its pUnk.
class FfCodecParams final : public Counted<IUnknown> {
 public:
  static FfCodecParams* Make(const AVStream* stream);   // null when out of memory
  HRESULT QueryInterface(REFIID iid, void** object) override;
  const AVCodecParameters* params() const { return params_; }
  AVRational frameRate() const { return frameRate_; }

 private:
  ~FfCodecParams() override;
  AVCodecParameters* params_ = nullptr;
  AVRational frameRate_{0, 1};
};

// Fills `type` (which must hold no format) with the compressed type of
// `stream`; false when out of memory.
bool MakeCompressedType(const AVStream* stream, AM_MEDIA_TYPE* type);
// The codec parameters of a compressed type of the layer, or null.
const FfCodecParams* CompressedParams(const AM_MEDIA_TYPE* type);

// ---- demultiplexer ----
class FfDemuxer {
 public:
  // Reads up to `length` bytes at `position` into `buffer`: the count read
  // (0 at the end) or a negative value on error.
  using ReadAt = std::function<int(std::int64_t position, std::uint8_t* buffer, int length)>;

  FfDemuxer() = default;
  FfDemuxer(const FfDemuxer&) = delete;
  FfDemuxer& operator=(const FfDemuxer&) = delete;
  ~FfDemuxer();

  // Opens a host file; false when libavformat cannot read it or it holds no
  // audio or video stream that libavcodec decodes.
  bool OpenFile(const std::string& hostPath);
  // Opens bytes served by `read` (`length` bytes in all); with `mpegAudio`
  // as MPEG audio, exposing its audio streams only.
  bool OpenReader(ReadAt read, std::int64_t length, bool mpegAudio);

  // The streams the filters expose (audio and video with a decoder), in
  // file order.
  const std::vector<AVStream*>& streams() const { return streams_; }

  // Next packet of an exposed stream: 0, AVERROR_EOF at the end, or another
  // negative error.
  int ReadPacket(AVPacket* packet);
  // The packet's presentation time in 100-ns units from the file's start,
  // or -1 when it has none.
  REFERENCE_TIME PacketTime(const AVPacket& packet) const;
  REFERENCE_TIME PacketDuration(const AVPacket& packet) const;
  // Moves to the key frame at or before `time` (100-ns units).
  bool Seek(REFERENCE_TIME time);

  // 100-ns units; 0 when unknown.
  REFERENCE_TIME Duration() const;
  // Frames of the first video stream (0 without video).
  std::int64_t FrameCount() const;
  // 100-ns units per frame of the first video stream (0 without video).
  REFERENCE_TIME FrameTime() const;

 private:
  static int ReadBytes(void* self, std::uint8_t* buffer, int size);
  static std::int64_t SeekBytes(void* self, std::int64_t offset, int whence);
  bool Prepare();
  void MeasureEnd();
  AVStream* FirstVideo() const;

  AVFormatContext* format_ = nullptr;
  AVIOContext* avio_ = nullptr;
  ReadAt read_;
  std::int64_t length_ = 0, position_ = 0;
  std::vector<AVStream*> streams_;
  REFERENCE_TIME measuredEnd_ = 0;
  bool audioOnly_ = false;   // where the last packet ends, when read
};

// ---- video decoder ----
enum class FfVideoLayout { YV12, RGB32 };

class FfVideoDecoder {
 public:
  FfVideoDecoder() = default;
  FfVideoDecoder(const FfVideoDecoder&) = delete;
  FfVideoDecoder& operator=(const FfVideoDecoder&) = delete;
  ~FfVideoDecoder();

  bool Open(const AVCodecParameters* params);
  int width() const { return width_; }
  int height() const { return height_; }
  // YV12 is offered only for 4:2:0 sources of even size.
  bool OffersYV12() const;

  // libavcodec's send/receive; a null packet drains.
  int Send(const AVPacket* packet);
  int Receive(AVFrame* frame);
  void Flush();

  // Bytes of one frame in `layout`.
  static std::size_t FrameBytes(FfVideoLayout layout, int width, int height);
  // Writes `frame` in `layout`: YV12 as tight Y, V and U planes; RGB32
  // bottom-up (the first row in memory is the picture's last). False when
  // `size` is too small or the conversion fails.
  bool Convert(const AVFrame* frame, FfVideoLayout layout, std::uint8_t* out, std::size_t size);

 private:
  AVCodecContext* codec_ = nullptr;
  SwsContext* scaler_ = nullptr;
  int width_ = 0, height_ = 0;
  AVPixelFormat pixelFormat_ = AV_PIX_FMT_NONE;
};

// ---- audio decoder ----
class FfAudioDecoder {
 public:
  FfAudioDecoder() = default;
  FfAudioDecoder(const FfAudioDecoder&) = delete;
  FfAudioDecoder& operator=(const FfAudioDecoder&) = delete;
  ~FfAudioDecoder();

  bool Open(const AVCodecParameters* params);
  int rate() const { return rate_; }
  int channels() const { return channels_; }
  // The 16-bit PCM format delivered.
  WAVEFORMATEX Format() const;

  int Send(const AVPacket* packet);
  int Receive(AVFrame* frame);
  void Flush();
  // Appends `frame` as interleaved 16-bit PCM; false on a conversion error.
  bool AppendPcm(const AVFrame* frame, std::vector<std::uint8_t>& out);

 private:
  AVCodecContext* codec_ = nullptr;
  SwrContext* resampler_ = nullptr;
  int rate_ = 0, channels_ = 0;
  int inRate_ = 0, inFormat_ = -1;
  AVChannelLayout inLayout_{};
};

// ---- audio renderer's mixer ----
// Holds 16-bit PCM waiting to be heard and adds it, resampled to the output
// rate and stereo float, into the sound output's blocks. Thread-safe: the
// renderer's streaming thread queues, the device thread mixes.
class FfAudioMixer {
 public:
  FfAudioMixer() = default;
  FfAudioMixer(const FfAudioMixer&) = delete;
  FfAudioMixer& operator=(const FfAudioMixer&) = delete;
  ~FfAudioMixer();

  // Input format (16-bit PCM, 1..8 channels); false when unsupported.
  bool SetFormat(int rate, int channels);
  // Queues interleaved PCM. What is queued beyond `limitSeconds` of input
  // is dropped from the front: nobody is listening.
  void Queue(const std::uint8_t* pcm, std::size_t bytes);
  void Clear();
  std::size_t QueuedFrames() const;
  // Gain from hundredths of a decibel (-10000 silent .. 0 full).
  void SetVolume(LONG volume);
  // Playback speed: the input is heard as if recorded at rate × speed.
  void SetSpeed(double speed);
  // Adds `frames` stereo frames at `outRate` into `mix`.
  void Mix(float* mix, int frames, int outRate);

  // No more input is coming (end of stream): what is queued plays out even
  // below the lead.
  void Drain();

  static constexpr double limitSeconds = 2.0;
  // Output starts, and starts again after running dry, only once this much
  // input is queued: the renderer queues its samples this far ahead of their
  // time, so the lead absorbs the streaming thread's lateness instead of the
  // device padding the sound with silence.
  static constexpr double leadSeconds = 0.2;

 private:
  bool Configure(int outRate);

  mutable std::mutex mutex_;
  std::vector<std::int16_t> queue_;   // interleaved input samples
  std::size_t head_ = 0;              // first unread sample in queue_
  int rate_ = 0, channels_ = 0;
  float gain_ = 1.0f;
  double speed_ = 1.0;
  bool priming_ = true;     // waiting for the lead to be queued
  bool draining_ = false;   // end of stream: no lead to wait for
  SwrContext* resampler_ = nullptr;
  int configuredOut_ = 0, configuredIn_ = 0;
  std::vector<float> staging_;
};

// Gain factor of a DirectShow volume (hundredths of a decibel).
float VolumeToGain(LONG volume);

}  // namespace Platform::DShow

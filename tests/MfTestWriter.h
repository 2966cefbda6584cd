// Movie and sound files for the Media Foundation tests, made with libavformat
// and libavcodec: FFV1 (lossless, so decoded colours are exact) or MPEG-4 or
// MPEG-1 video, with an optional 16-bit PCM or MP2 track, in the container named.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace mftest {

struct Yuv {
  int y, u, v;
};

struct MovieSpec {
  std::string container = "avi";       // libavformat's muxer name: "avi", "mp4", "mpeg", "ogg", "wav"
  AVCodecID videoCodec = AV_CODEC_ID_FFV1;   // AV_CODEC_ID_NONE: no video
  int width = 64, height = 48;
  AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;   // of the coded pictures
  int rateNum = 2, rateDen = 1;
  int gop = 1;                         // key frame every `gop` frames
  std::vector<Yuv> frames;             // flat frames, one per entry
  // Fills a frame's planes instead of the flat colours when set.
  std::function<void(int index, AVFrame* frame)> paint;
  int frameCount = 0;                  // with `paint`
  int audioRate = 0;                   // 0: no audio
  int audioChannels = 2;
  AVCodecID audioCodec = AV_CODEC_ID_PCM_S16LE;   // or AV_CODEC_ID_MP2 (192 kbit/s)
  std::vector<std::int16_t> audio;     // interleaved
  // The container's packet size in bytes (0: its default). A program stream
  // time-stamps only the packets in which a frame starts: small packets give
  // the small frames of flat pictures their own time stamps.
  int packetSize = 0;
};

// The sample at index i of a simple, recognisable PCM pattern.
inline std::int16_t PatternSample(std::size_t i) {
  return static_cast<std::int16_t>(static_cast<int>((i * 2654435761u) >> 16) % 20000 - 10000);
}

inline std::vector<std::int16_t> PatternAudio(std::size_t samples) {
  std::vector<std::int16_t> audio(samples);
  for (std::size_t i = 0; i < samples; ++i) audio[i] = PatternSample(i);
  return audio;
}

namespace detail {

inline bool Drain(AVFormatContext* out, AVCodecContext* encoder, AVStream* stream, AVFrame* frame) {
  if (avcodec_send_frame(encoder, frame) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  bool ok = true;
  for (;;) {
    const int got = avcodec_receive_packet(encoder, packet);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
    if (got < 0) {
      ok = false;
      break;
    }
    av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (av_interleaved_write_frame(out, packet) < 0) {
      ok = false;
      break;
    }
  }
  av_packet_free(&packet);
  return ok;
}

}  // namespace detail

// Writes the movie; false when libavformat or libavcodec refuse.
inline bool WriteMovie(const std::string& path, const MovieSpec& spec) {
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, spec.container.c_str(), path.c_str()) < 0) return false;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  bool ok = true;
  const int frameCount = spec.paint ? spec.frameCount : static_cast<int>(spec.frames.size());

  if (spec.videoCodec != AV_CODEC_ID_NONE) {
    const AVCodec* codec = avcodec_find_encoder(spec.videoCodec);
    video = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    ok = video != nullptr;
    if (ok) {
      video->width = spec.width;
      video->height = spec.height;
      video->pix_fmt = spec.pixelFormat;
      video->time_base = AVRational{spec.rateDen, spec.rateNum};
      video->framerate = AVRational{spec.rateNum, spec.rateDen};
      video->gop_size = spec.gop;
      video->max_b_frames = 0;
      video->bit_rate = 4000000;
      if (out->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      // Key frames only where the group of pictures says, never at a scene
      // change (flat frames of different colours look like one).
      AVDictionary* options = nullptr;
      av_dict_set(&options, "sc_threshold", "1000000000", 0);
      ok = avcodec_open2(video, codec, &options) >= 0;
      av_dict_free(&options);
    }
    if (ok) {
      videoStream = avformat_new_stream(out, nullptr);
      ok = videoStream != nullptr && avcodec_parameters_from_context(videoStream->codecpar, video) >= 0;
      if (ok) {
        videoStream->time_base = video->time_base;
        videoStream->avg_frame_rate = video->framerate;
      }
    }
  }
  if (ok && spec.audioRate > 0) {
    const AVCodec* codec = avcodec_find_encoder(spec.audioCodec);
    audio = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    ok = audio != nullptr;
    if (ok) {
      audio->sample_rate = spec.audioRate;
      av_channel_layout_default(&audio->ch_layout, spec.audioChannels);
      audio->sample_fmt = AV_SAMPLE_FMT_S16;
      audio->time_base = AVRational{1, spec.audioRate};
      audio->bit_rate = 192000;
      ok = avcodec_open2(audio, codec, nullptr) >= 0;
    }
    if (ok) {
      audioStream = avformat_new_stream(out, nullptr);
      ok = audioStream != nullptr && avcodec_parameters_from_context(audioStream->codecpar, audio) >= 0;
      if (ok) audioStream->time_base = audio->time_base;
    }
  }
  if (spec.packetSize > 0) out->packet_size = static_cast<unsigned>(spec.packetSize);
  if (ok && !(out->oformat->flags & AVFMT_NOFILE)) ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  if (ok) ok = avformat_write_header(out, nullptr) >= 0;

  AVFrame* frame = av_frame_alloc();
  // Audio in blocks of 1024 frames, or of the encoder's frame size when it
  // has one (the last block then padded with silence), interleaved with the
  // video by time.
  const int audioFrames = spec.audioRate > 0 ? static_cast<int>(spec.audio.size()) / spec.audioChannels : 0;
  const int audioBlock = audio != nullptr && audio->frame_size > 0 ? audio->frame_size : 1024;
  const bool fixedBlock = audio != nullptr && audio->frame_size > 0 &&
                          !(audio->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  int audioDone = 0;
  auto writeAudioUntil = [&](std::int64_t limitSamples) {
    while (ok && audioDone < audioFrames && audioDone < limitSamples) {
      const int n = std::min(audioBlock, audioFrames - audioDone);
      av_frame_unref(frame);
      frame->nb_samples = fixedBlock ? audioBlock : n;
      frame->format = AV_SAMPLE_FMT_S16;
      frame->sample_rate = spec.audioRate;
      av_channel_layout_default(&frame->ch_layout, spec.audioChannels);
      if (av_frame_get_buffer(frame, 0) < 0) {
        ok = false;
        break;
      }
      std::memset(frame->data[0], 0, static_cast<std::size_t>(frame->nb_samples) * spec.audioChannels * 2);
      std::memcpy(frame->data[0], spec.audio.data() + static_cast<std::size_t>(audioDone) * spec.audioChannels,
                  static_cast<std::size_t>(n) * spec.audioChannels * 2);
      frame->pts = audioDone;
      ok = detail::Drain(out, audio, audioStream, frame);
      audioDone += n;
    }
  };
  for (int i = 0; ok && i < frameCount; ++i) {
    if (audio != nullptr) {
      writeAudioUntil(static_cast<std::int64_t>(i) * spec.audioRate * spec.rateDen / spec.rateNum);
    }
    if (video == nullptr) break;
    av_frame_unref(frame);
    frame->width = spec.width;
    frame->height = spec.height;
    frame->format = spec.pixelFormat;
    if (av_frame_get_buffer(frame, 0) < 0 || av_frame_make_writable(frame) < 0) {
      ok = false;
      break;
    }
    if (spec.paint) {
      spec.paint(i, frame);
    } else {
      const Yuv& c = spec.frames[static_cast<std::size_t>(i)];
      for (int y = 0; y < spec.height; ++y) std::memset(frame->data[0] + y * frame->linesize[0], c.y, spec.width);
      const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(spec.pixelFormat);
      const int chromaWidth = AV_CEIL_RSHIFT(spec.width, layout->log2_chroma_w);
      const int chromaHeight = AV_CEIL_RSHIFT(spec.height, layout->log2_chroma_h);
      for (int y = 0; y < chromaHeight; ++y) {
        std::memset(frame->data[1] + y * frame->linesize[1], c.u, chromaWidth);
        std::memset(frame->data[2] + y * frame->linesize[2], c.v, chromaWidth);
      }
    }
    frame->pts = i;
    ok = detail::Drain(out, video, videoStream, frame);
  }
  if (ok && audio != nullptr) writeAudioUntil(audioFrames);
  if (ok && video != nullptr) ok = detail::Drain(out, video, videoStream, nullptr);
  if (ok && audio != nullptr) ok = detail::Drain(out, audio, audioStream, nullptr);
  if (ok) ok = av_write_trailer(out) >= 0;
  av_frame_free(&frame);
  avcodec_free_context(&video);
  avcodec_free_context(&audio);
  if (!(out->oformat->flags & AVFMT_NOFILE)) avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}

}  // namespace mftest

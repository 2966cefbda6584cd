// The DirectShow layer's per-frame and per-block work: the video decoder
// writing a decoded 1280 x 720 4:2:0 frame as YV12 and as bottom-up RGB32,
// and the audio renderer's mixer adding 512-frame device blocks of 44.1 kHz
// stereo PCM (straight, and resampled from 48 kHz). Measured in the same run
// against the floors: memcpy of the YV12 bytes, libswscale's own top-down
// BGRA conversion of the frame, and a plain loop adding int16 samples as
// floats.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "../platform/dshow/FfCore.h"

namespace {

using Platform::DShow::FfAudioMixer;
using Platform::DShow::FfVideoDecoder;
using Platform::DShow::FfVideoLayout;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kBlock = 512;

// A 4:2:0 frame with a gradient, as a decoder hands it out.
AVFrame* MakeFrame() {
  AVFrame* frame = av_frame_alloc();
  frame->width = kWidth;
  frame->height = kHeight;
  frame->format = AV_PIX_FMT_YUV420P;
  av_frame_get_buffer(frame, 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>(x + y);
  }
  for (int p = 1; p < 3; ++p) {
    for (int y = 0; y < kHeight / 2; ++y) std::memset(frame->data[p] + y * frame->linesize[p], 100 + 30 * p, kWidth / 2);
  }
  return frame;
}

// A decoder core opened for a stream of the frame's size (its codec is only
// needed to open it).
bool OpenCore(FfVideoDecoder& core) {
  AVCodecParameters* params = avcodec_parameters_alloc();
  params->codec_type = AVMEDIA_TYPE_VIDEO;
  params->codec_id = AV_CODEC_ID_FFV1;
  params->width = kWidth;
  params->height = kHeight;
  params->format = AV_PIX_FMT_YUV420P;
  const bool ok = core.Open(params);
  avcodec_parameters_free(&params);
  return ok;
}

void BM_FrameAsYV12(benchmark::State& state) {
  FfVideoDecoder core;
  if (!OpenCore(core)) state.SkipWithError("no FFV1 decoder");
  AVFrame* frame = MakeFrame();
  std::vector<std::uint8_t> out(FfVideoDecoder::FrameBytes(FfVideoLayout::YV12, kWidth, kHeight));
  for (auto _ : state) {
    core.Convert(frame, FfVideoLayout::YV12, out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  av_frame_free(&frame);
}
BENCHMARK(BM_FrameAsYV12);

void BM_FloorMemcpyYV12Bytes(benchmark::State& state) {
  std::vector<std::uint8_t> in(FfVideoDecoder::FrameBytes(FfVideoLayout::YV12, kWidth, kHeight), 7), out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FloorMemcpyYV12Bytes);

void BM_FrameAsBottomUpRGB32(benchmark::State& state) {
  FfVideoDecoder core;
  if (!OpenCore(core)) state.SkipWithError("no FFV1 decoder");
  AVFrame* frame = MakeFrame();
  std::vector<std::uint8_t> out(FfVideoDecoder::FrameBytes(FfVideoLayout::RGB32, kWidth, kHeight));
  for (auto _ : state) {
    core.Convert(frame, FfVideoLayout::RGB32, out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  av_frame_free(&frame);
}
BENCHMARK(BM_FrameAsBottomUpRGB32);

void BM_FloorSwscaleTopDownBGRA(benchmark::State& state) {
  AVFrame* frame = MakeFrame();
  SwsContext* scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
  std::uint8_t* planes[4] = {out.data()};
  int pitches[4] = {kWidth * 4};
  for (auto _ : state) {
    sws_scale(scaler, frame->data, frame->linesize, 0, kHeight, planes, pitches);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(scaler);
  av_frame_free(&frame);
}
BENCHMARK(BM_FloorSwscaleTopDownBGRA);

// One second of input queued, then mixed a device block at a time.
void MixSecond(benchmark::State& state, int rate) {
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(rate) * 2);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>((i * 2654435761u) >> 20);
  std::vector<float> mix(kBlock * 2);
  FfAudioMixer mixer;
  mixer.SetFormat(rate, 2);
  for (auto _ : state) {
    state.PauseTiming();
    mixer.Clear();
    mixer.Queue(reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size() * 2);
    state.ResumeTiming();
    for (int done = 0; done + kBlock <= 44100; done += kBlock) mixer.Mix(mix.data(), kBlock, 44100);
    benchmark::DoNotOptimize(mix.data());
  }
}

void BM_MixSecondAt44100(benchmark::State& state) { MixSecond(state, 44100); }
BENCHMARK(BM_MixSecondAt44100);

void BM_MixSecondFrom48000(benchmark::State& state) { MixSecond(state, 48000); }
BENCHMARK(BM_MixSecondFrom48000);

void BM_FloorAddSecondAsFloats(benchmark::State& state) {
  std::vector<std::int16_t> pcm(44100 * 2);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>((i * 2654435761u) >> 20);
  std::vector<float> mix(kBlock * 2);
  for (auto _ : state) {
    for (int done = 0; done + kBlock <= 44100; done += kBlock) {
      const std::int16_t* in = pcm.data() + static_cast<std::size_t>(done) * 2;
      for (int i = 0; i < kBlock * 2; ++i) mix[static_cast<std::size_t>(i)] += in[i] * (1.0f / 32768.0f);
    }
    benchmark::DoNotOptimize(mix.data());
  }
}
BENCHMARK(BM_FloorAddSecondAsFloats);

}  // namespace

BENCHMARK_MAIN();

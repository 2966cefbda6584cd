// The own mixer: 32 playing 16-bit stereo buffers mixed into one second of
// 44,100 Hz output in device blocks of 512 frames, as unscaled integers, as
// scaled floats, and interpolating 22,050 Hz sources up to 44,100 Hz.
// Measured in the same run against a plain loop that sums 32 int16 streams
// into int32 for the same number of frames (the floor of any mixer).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "MdSound.h"

namespace {

using namespace MdLib;

constexpr int kBuffers = 32;
constexpr int kFrames = 44100;
constexpr int kBlock = 512;

// Advances a linear congruential generator once per sample and keeps bits 16 and up, so each value
// falls in -1000..1000 and a given seed always yields the same stream.
std::vector<std::int16_t> Noise(std::size_t count, std::uint32_t seed) {
  std::vector<std::int16_t> out(count);
  for (auto& s : out) {
    seed = seed * 214013u + 2531011u;
    s = static_cast<std::int16_t>(static_cast<int>((seed >> 16) % 2001) - 1000);   // the sum of 32 stays in range
  }
  return out;
}

// Builds the mixer's global state for one benchmark row, creates kBuffers buffers each holding one
// second of noise, and starts them; the destructor releases them before the mix buffer and the
// locks.
class MixerFixture {
 public:
  MixerFixture(int floatMode, int sourceRate, int volume) {
    InitializeSoundLists();
    BuildSoundTables();
    SoundSystem.ownMixing = 1;
    Mixer = MixerState{};
    Mixer.releaseLength = 22050;
    OwnMixOutput = OwnMixOutputFormat{};
    OwnMixOutput.format.nChannels = 2;
    OwnMixOutput.format.nSamplesPerSec = 44100;
    OwnMixOutput.format.wBitsPerSample = floatMode ? 32 : 16;
    // Two channels times the sample size: 2 x 4 = 8 bytes a frame for float, 2 x 2 = 4 for
    // integer.
    OwnMixOutput.format.nBlockAlign = floatMode ? 8 : 4;
    OwnMixOutput.validBits = floatMode ? 32 : 16;
    OwnMixOutput.floatFlag = floatMode;
    SetupOwnMixBuffer(floatMode, kBlock);
    // Byte rate is sourceRate x 4 (two 16-bit channels), e.g. 22,050 gives 88,200 bytes a second.
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, static_cast<DWORD>(sourceRate), static_cast<DWORD>(sourceRate) * 4, 4, 16, 0};
    buffers_.resize(kBuffers);
    for (int i = 0; i < kBuffers; ++i) {
      PlaybackBuffer* b = &buffers_[i];
      // sourceRate x 2 samples is one second of stereo frames; at 44,100 that is 88,200 samples,
      // whose 176,400 bytes exactly fill the buffer created below.
      const auto samples = Noise(static_cast<std::size_t>(sourceRate) * 2, 17u + static_cast<std::uint32_t>(i));
      CreatePlaybackBuffer(b, sourceRate * 4, &f, nullptr, 0);
      // Needs CreatePlaybackBuffer first, since it is what sets up b->block to copy into.
      std::memcpy(b->block->data, samples.data(), samples.size() * 2);
      SetPlaybackBufferVolumeAll(b, volume);
      PlayPlaybackBuffer(b, 1);
    }
    // 512 frames x 8 bytes fits a float block; integer blocks use only the first half.
    output_.resize(static_cast<std::size_t>(kBlock) * 8);
  }
  ~MixerFixture() {
    for (PlaybackBuffer& b : buffers_) ReleasePlaybackBuffer(&b);
    ReleaseOwnMixBuffer();
    SoundSystem.ownMixing = 0;
    DeleteSoundLocks();
  }
  void MixOneSecond() {
    // Left samples start at byte 0 and right at byte `sample`, both stepping one stereo frame, so
    // the output is interleaved.
    const int sample = OwnMixOutput.format.wBitsPerSample / 8;
    for (int done = 0; done < kFrames; done += kBlock) {
      // 44,100 = 86 x 512 + 68, so the final call mixes 68 frames.
      const int frames = kFrames - done < kBlock ? kFrames - done : kBlock;
      MixPlayingSounds(output_.data(), output_.data() + sample, sample * 2, frames);
    }
    benchmark::DoNotOptimize(output_.data());
  }

 private:
  std::vector<PlaybackBuffer> buffers_;
  std::vector<std::uint8_t> output_;
};

void BM_PlainSum(benchmark::State& state) {
  std::vector<std::vector<std::int16_t>> streams;
  for (int i = 0; i < kBuffers; ++i) streams.push_back(Noise(kFrames * 2, 17u + static_cast<std::uint32_t>(i)));
  std::vector<std::int32_t> sum(kFrames * 2);
  for (auto _ : state) {
    std::fill(sum.begin(), sum.end(), 0);
    for (const auto& s : streams) {
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += s[i];
    }
    benchmark::DoNotOptimize(sum.data());
  }
  // 44,100 frames x 32 buffers = 1,411,200 items each iteration, the same count the mixer rows
  // report.
  state.SetItemsProcessed(state.iterations() * kFrames * kBuffers);
}
BENCHMARK(BM_PlainSum)->Unit(benchmark::kMillisecond);

void BM_MixUnscaledInteger(benchmark::State& state) {
  // The fixture is built before the timed loop, so buffer setup is not measured.
  MixerFixture fixture(0, 44100, 0);
  for (auto _ : state) fixture.MixOneSecond();
  state.SetItemsProcessed(state.iterations() * kFrames * kBuffers);
}
BENCHMARK(BM_MixUnscaledInteger)->Unit(benchmark::kMillisecond);

void BM_MixScaledFloat(benchmark::State& state) {
  MixerFixture fixture(1, 44100, -600);
  for (auto _ : state) fixture.MixOneSecond();
  state.SetItemsProcessed(state.iterations() * kFrames * kBuffers);
}
BENCHMARK(BM_MixScaledFloat)->Unit(benchmark::kMillisecond);

void BM_MixInterpolating(benchmark::State& state) {
  MixerFixture fixture(0, 22050, 0);
  for (auto _ : state) fixture.MixOneSecond();
  state.SetItemsProcessed(state.iterations() * kFrames * kBuffers);
}
BENCHMARK(BM_MixInterpolating)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

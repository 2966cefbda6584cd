// The own mixer and the playback buffers it reads, on a test-set output
// format without any device: block contents, rate conversion, the limiter,
// output formats, and the volume and pan curves. Expected values are worked
// out from the mixing rules by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "MdSound.h"
#include "MdSoundWin.h"

using namespace MdLib;

namespace MD_FILE_LOCAL {

// Fixture for the own mixer: each test starts from a fresh mixer and a 16-bit stereo 44100 Hz
// output. Every buffer made through it is kept in buffers_ so TearDown can release and delete it.
class SoundMixTest : public ::testing::Test {
 protected:
  // The lists and tables are set up before any buffer exists. ownMixing must be 1 or
  // MixPlayingSounds returns -1 without writing. The release length of 22050 frames (half a second
  // at 44100) is what the limiter test traces.
  void SetUp() override {
    InitializeSoundLists();
    BuildSoundTables();
    SoundSystem.ownMixing = 1;
    Mixer = MixerState{};
    Mixer.releaseLength = 22050;
    SetOutput(2, 44100, 16, 16, 0);
  }
  // Each buffer is released before its delete, then the mix buffer goes and own mixing is switched
  // off for the next test.
  void TearDown() override {
    for (PlaybackBuffer* b : buffers_) {
      ReleasePlaybackBuffer(b);
      delete b;
    }
    ReleaseOwnMixBuffer();
    SoundSystem.ownMixing = 0;
    DeleteSoundLocks();
  }

  // Container and valid bits are set separately: 32-bit cells may carry 24 valid bits. The block
  // alignment follows the container, so stereo 24-bit gives 2 * 24 / 8 = 6 bytes. An ASSERT here
  // returns only from this helper, not from the calling test.
  void SetOutput(int channels, int rate, int container, int valid, int isFloat) {
    OwnMixOutput = OwnMixOutputFormat{};
    OwnMixOutput.format.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    OwnMixOutput.format.nChannels = static_cast<WORD>(channels);
    OwnMixOutput.format.nSamplesPerSec = static_cast<DWORD>(rate);
    OwnMixOutput.format.wBitsPerSample = static_cast<WORD>(container);
    OwnMixOutput.format.nBlockAlign = static_cast<WORD>(channels * container / 8);
    OwnMixOutput.validBits = valid;
    OwnMixOutput.floatFlag = isFloat;
    ASSERT_EQ(SetupOwnMixBuffer(isFloat, 1024), 0);
  }

  // A buffer of 16-bit (or `bits`) samples, filled and optionally playing.
  PlaybackBuffer* MakeBuffer(const std::vector<std::int16_t>& samples, int channels, int rate, bool play = true,
                             bool loop = false) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<WORD>(channels * 2);
    // For stereo at 44100 this is 4 * 44100 = 176400 bytes per second.
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    // The size is in bytes: two per 16-bit sample.
    return MakeRaw(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2, f, play, loop);
  }

  // The buffer is recorded before creation so TearDown frees it even when a step fails. The lock
  // from offset 0 over the full size is expected to hand back the whole data through the first
  // pointer, so all bytes are copied there.
  PlaybackBuffer* MakeRaw(const std::uint8_t* bytes, std::size_t size, const WAVEFORMATEX& f, bool play, bool loop) {
    auto* b = new PlaybackBuffer{};
    buffers_.push_back(b);
    EXPECT_EQ(CreatePlaybackBuffer(b, static_cast<int>(size), &f, nullptr, 0), 0);
    void* p1 = nullptr;
    void* p2 = nullptr;
    int n1 = 0, n2 = 0;
    EXPECT_EQ(LockPlaybackBuffer(b, 0, static_cast<int>(size), &p1, &n1, &p2, &n2), 0);
    std::memcpy(p1, bytes, size);
    if (play) {
      // A looping buffer is started with flag 1, a one-shot buffer with 0.
      EXPECT_EQ(PlayPlaybackBuffer(b, loop ? 1 : 0), 0);
    }
    return b;
  }

  // Mixes `frames` frames of 16-bit output (stereo or mono) and returns them.
  std::vector<std::int16_t> Mix16(int frames) {
    const int channels = OwnMixOutput.format.nChannels;
    // The 0x5555 fill makes any cell the mixer skips show up, so an expected 0 proves silence was
    // written.
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * channels, 0x5555);
    auto* base = reinterpret_cast<std::uint8_t*>(out.data());
    // Left cells start at base and right cells two bytes later, with a stride of one output frame.
    EXPECT_EQ(MixPlayingSounds(base, base + 2, channels * 2, frames), 0);
    return out;
  }

  std::vector<PlaybackBuffer*> buffers_;
};

// Takes the even-index cells, which are the left channel of interleaved stereo.
std::vector<std::int16_t> Left(const std::vector<std::int16_t>& stereo) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i < stereo.size(); i += 2) out.push_back(stereo[i]);
  return out;
}

TEST_F(SoundMixTest, EmptyListGivesSilenceAndOwnMixingOffRefuses) {
  EXPECT_EQ(Mix16(4), std::vector<std::int16_t>(8, 0));
  SoundSystem.ownMixing = 0;
  std::int16_t out[4] = {7, 7, 7, 7};
  // With own mixing off the call fails before writing, so out[0] keeps its 7.
  EXPECT_EQ(MixPlayingSounds(out, out + 1, 4, 2), -1);
  EXPECT_EQ(out[0], 7);
  SoundSystem.ownMixing = 1;
}

// A 22050 Hz source at 44100 Hz output gives each source frame followed by the midpoint with the
// next one. After the last frame 400, the midpoint is taken with silence: (400 + 0) / 2 = 200,
// then 0.
TEST_F(SoundMixTest, HalfRateMonoAlternatesFramesAndMidpoints) {
  PlaybackBuffer* once = MakeBuffer({100, 200, 300, 400}, 1, 22050);
  const auto out = Mix16(10);
  // Both output channels carry the mono source.
  EXPECT_EQ(Left(out), (std::vector<std::int16_t>{100, 150, 200, 250, 300, 350, 400, 200, 0, 0}));
  EXPECT_EQ(out[1], 100);
  EXPECT_EQ(out[3], 150);
  // It ended: out of the list, at its length, not playing.
  EXPECT_EQ(IsPlaybackBufferPlaying(once), 0);
  // mixPosition counts source frames (4). The play position is in bytes: 4 mono frames * 2 = 8.
  EXPECT_EQ(once->mixPosition, 4);
  int play = -1;
  GetPlaybackBufferPosition(once, &play, nullptr);
  EXPECT_EQ(play, 8);

  StopPlaybackBuffer(once, 1);
  MakeBuffer({100, 200, 300, 400}, 1, 22050, true, true);
  // Looping: after the last frame the midpoint is taken with the first one.
  EXPECT_EQ(Left(Mix16(12)), (std::vector<std::int16_t>{100, 150, 200, 250, 300, 350, 400, 250, 100, 150, 200, 250}));
}

// At equal rates frames are copied without interpolation: three stereo frames, then zeros where
// the one-shot sound ended in the middle of the block. reportedPosition counts those 3 frames.
TEST_F(SoundMixTest, DirectPathEndsMidBlockAndLoopsWithoutAGap) {
  PlaybackBuffer* once = MakeBuffer({1, -1, 2, -2, 3, -3}, 2, 44100);
  EXPECT_EQ(Mix16(5), (std::vector<std::int16_t>{1, -1, 2, -2, 3, -3, 0, 0, 0, 0}));
  EXPECT_EQ(IsPlaybackBufferPlaying(once), 0);
  EXPECT_EQ(once->reportedPosition, 3);
  ReleasePlaybackBuffer(once);

  MakeBuffer({5, 6, 7, 8}, 2, 44100, true, true);
  // The two-frame loop repeats with no silent frame between passes, cut off after 5 output frames.
  EXPECT_EQ(Mix16(5), (std::vector<std::int16_t>{5, 6, 7, 8, 5, 6, 7, 8, 5, 6}));
}

TEST_F(SoundMixTest, GainPanAndSourceLayouts) {
  // Pan 0.5: the first channel at half gain; pan -1: the second channel silent.
  PlaybackBuffer* right = MakeBuffer({1000, 1000, 2000, 2000}, 2, 44100);
  // Pan 10000 maps to factor 1, so the left channel becomes 0 and the right one is unchanged.
  SetPlaybackBufferPan(right, 10000);   // factor 1: left silent
  EXPECT_EQ(Mix16(2), (std::vector<std::int16_t>{0, 1000, 0, 2000}));
  StopPlaybackBuffer(right, 1);

  PlaybackBuffer* half = MakeBuffer({1000, 1000}, 2, 44100);
  // Setting the factor directly skips the pan curve: 1000 * 0.5 = 500 on the left.
  half->panFactor = 0.5f;
  EXPECT_EQ(Mix16(1), (std::vector<std::int16_t>{500, 1000}));
  StopPlaybackBuffer(half, 1);

  // A 4-channel source gives its first two channels.
  MakeBuffer({11, 22, 33, 44, 55, 66, 77, 88}, 4, 44100);
  // Frames (11, 22, 33, 44) and (55, 66, 77, 88) keep only their first two channels.
  EXPECT_EQ(Mix16(2), (std::vector<std::int16_t>{11, 22, 55, 66}));
}

TEST_F(SoundMixTest, TwentyFourAndEightBitSources) {
  // 24-bit: bytes 1 and 2 of each sample. 0x12345600 -> 0x1234; 0xFFFE80 -> -2.
  const std::uint8_t pcm24[] = {0x99, 0x34, 0x12, 0x80, 0xFE, 0xFF};
  // Fields in order: tag, channels, rate, bytes per second, block align, bits, extra size. One
  // stereo 24-bit frame is 6 bytes.
  WAVEFORMATEX f24{WAVE_FORMAT_PCM, 2, 44100, 44100 * 6, 6, 24, 0};
  PlaybackBuffer* b24 = MakeRaw(pcm24, sizeof(pcm24), f24, true, false);
  EXPECT_EQ(Mix16(1), (std::vector<std::int16_t>{0x1234, -2}));
  StopPlaybackBuffer(b24, 1);
  // 8-bit unsigned through the table: 0 -> -32768, 128 -> 128, 255 -> 32767.
  const std::uint8_t pcm8[] = {0, 128, 255, 1};
  // Two stereo 8-bit frames of 2 bytes each; 2 * 44100 = 88200 bytes per second.
  WAVEFORMATEX f8{WAVE_FORMAT_PCM, 2, 44100, 88200, 2, 8, 0};
  MakeRaw(pcm8, sizeof(pcm8), f8, true, false);
  EXPECT_EQ(Mix16(2), (std::vector<std::int16_t>{-32768, 128, 32767, -32511}));
}

// Two identical buffers mixed in phase sum their first frame to 32767 + 32767 = 65534. The limiter
// scales that back to full scale, then releases linearly over 22050 frames. Mixing in 23 blocks of
// 1000 frames shows that the limiter state carries across calls.
TEST_F(SoundMixTest, LimiterCatchesInPhaseFullScaleAndRecoversOverRelease) {
  constexpr int kFrames = 23000;
  std::vector<std::int16_t> samples(kFrames * 2, 1000);
  samples[0] = samples[1] = 32767;
  MakeBuffer(samples, 2, 44100);
  MakeBuffer(samples, 2, 44100);
  std::vector<std::int16_t> out;
  for (int done = 0; done < kFrames; done += 1000) {
    const auto block = Mix16(1000);
    out.insert(out.end(), block.begin(), block.end());
  }
  const auto left = Left(out);
  // After release the recorded gain is still the one chosen at the peak, 32767 / 65534, while
  // limiterActive is cleared.
  EXPECT_FLOAT_EQ(Mixer.limiterGain, 32767.0f / 65534.0f);
  EXPECT_EQ(left[0], 32767);
  // g = (1 - 0.5) x n / 22050 + 0.5 applied to the sum 2000, truncated.
  for (int n : {1, 100, 11025, 20000, 22049}) {
    const float g = (1.0f - 0.5f) * static_cast<float>(n) / 22050.0f + 0.5f;
    EXPECT_EQ(left[n], static_cast<int>(g * 2000.0f)) << "frame " << n;
  }
  // At n = 11025: g = 0.5 * 11025 / 22050 + 0.5 = 0.75, and 0.75 * 2000 = 1500.
  EXPECT_EQ(left[11025], 1500);
  EXPECT_EQ(left[22050], 2000);   // released: unchanged again
  EXPECT_EQ(Mixer.limiterActive, 0);
}

TEST_F(SoundMixTest, MonoOutputsAndOutputContainers) {
  // Mono output averages the two source channels with an arithmetic shift, which rounds down.
  SetOutput(1, 44100, 16, 16, 0);
  MakeBuffer({-3, -4}, 2, 44100);
  std::int16_t mono = 0;
  ASSERT_EQ(MixPlayingSounds(&mono, &mono, 2, 1), 0);
  EXPECT_EQ(mono, -4);   // (-7) >> 1, arithmetic

  // Mono float output: cells become value / 32768, so 8192 gives 0.25 and 16384 gives 0.5. Their
  // average is 0.375.
  SetOutput(1, 44100, 32, 32, 1);
  MakeBuffer({8192, 16384}, 2, 44100);   // cells 0.25 and 0.5
  float value = 0;
  ASSERT_EQ(MixPlayingSounds(&value, &value, 4, 1), 0);
  EXPECT_FLOAT_EQ(value, 0.375f);
}

// Each row writes one stereo frame into a container. The 16-bit cell sits in the top bytes, and
// the lower bytes are zero for 24- and 32-bit containers. A 32-bit container with 24 valid bits
// has the same layout as full 32-bit.
TEST_F(SoundMixTest, IntegerContainers) {
  struct Row {
    int container;
    int valid;
    std::vector<std::uint8_t> expected;   // one stereo frame of cells (0x1234, -2)
  };
  const std::vector<Row> rows = {
      {16, 16, {0x34, 0x12, 0xFE, 0xFF}},
      {24, 24, {0x00, 0x34, 0x12, 0x00, 0xFE, 0xFF}},
      {32, 32, {0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0xFE, 0xFF}},
      {32, 24, {0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0xFE, 0xFF}},
  };
  for (const Row& row : rows) {
    SetOutput(2, 44100, row.container, row.valid, 0);
    PlaybackBuffer* b = MakeBuffer({0x1234, -2}, 2, 44100);
    // The 0xAA fill shows any byte that is left unwritten.
    std::vector<std::uint8_t> out(row.expected.size(), 0xAA);
    const int bytes = row.container / 8;
    ASSERT_EQ(MixPlayingSounds(out.data(), out.data() + bytes, 2 * bytes, 1), 0);
    EXPECT_EQ(out, row.expected) << row.container << "/" << row.valid;
    // Stopping each row's buffer keeps the next row's mix to its own buffer.
    StopPlaybackBuffer(b, 1);
  }
}

TEST_F(SoundMixTest, PlayPositionFollowsTheClockOnlyWithAnOutput) {
  // Without a WASAPI clock the reported position (the mixer's) is the answer.
  PlaybackBuffer* b = MakeBuffer(std::vector<std::int16_t>(200, 1), 2, 44100);
  Mix16(30);
  int play = 0, write = 0;
  ASSERT_EQ(GetPlaybackBufferPosition(b, &play, &write), 0);
  EXPECT_EQ(play, 30 * 4);
  EXPECT_EQ(write, 30 * 4);
  // A set position at or past the length fails; inside it moves both positions.
  EXPECT_EQ(SetPlaybackBufferPosition(b, 400), -1);
  EXPECT_EQ(SetPlaybackBufferPosition(b, 396), 0);
  // 396 bytes / 4 bytes per frame = frame 99, the last one.
  EXPECT_EQ(b->mixPosition, 99);
}

// ---- buffers ----

TEST_F(SoundMixTest, LockWrapsAtTheEndOfTheData) {
  // Locking 100 bytes at offset 152 of 200 splits into 200 - 152 = 48 bytes at the end and 52
  // bytes from the start.
  PlaybackBuffer* b = MakeBuffer(std::vector<std::int16_t>(100, 0), 2, 44100, false);   // 200 bytes
  void* p1 = nullptr;
  void* p2 = nullptr;
  int n1 = 0, n2 = 0;
  ASSERT_EQ(LockPlaybackBuffer(b, 152, 100, &p1, &n1, &p2, &n2), 0);
  EXPECT_EQ(n1, 48);
  EXPECT_EQ(n2, 52);
  EXPECT_EQ(p1, b->block->data + 152);
  EXPECT_EQ(p2, b->block->data);
}

TEST_F(SoundMixTest, FrequencyAndSharedBlocks) {
  PlaybackBuffer* b = MakeBuffer({1, 2, 3, 4}, 2, 22050, false);
  // A frequency of 0 is stored as -1, and reading it back gives the format's own rate, 22050.
  ASSERT_EQ(SetPlaybackBufferFrequency(b, 0), 0);
  EXPECT_EQ(b->frequency, -1);
  int frequency = 0;
  GetPlaybackBufferFrequency(b, &frequency);
  EXPECT_EQ(frequency, 22050);

  // The copy is recorded in buffers_ so TearDown frees it too.
  auto* copy = new PlaybackBuffer{};
  buffers_.push_back(copy);
  ASSERT_EQ(DuplicatePlaybackBuffer(copy, b, 0), 0);
  EXPECT_EQ(copy->block, b->block);
  EXPECT_EQ(b->block->refCount, 2);
  // Releasing the original only drops the shared block's count from 2 to 1, so the data stays for
  // the duplicate.
  ReleasePlaybackBuffer(b);
  // The duplicate keeps the samples.
  ASSERT_NE(copy->block, nullptr);
  EXPECT_EQ(copy->block->refCount, 1);
  std::int16_t first;
  std::memcpy(&first, copy->block->data, 2);
  EXPECT_EQ(first, 1);
}

// ---- curves ----

TEST(SoundCurveTest, VolumeCurve) {
  struct Row {
    int volume;
    int mode;
    int expected;
  };
  // At 1 and below, including negative values, the result is -10000. Values above 255 go above 0
  // (300 gives 352). Mode 1 falls less steeply than mode 0.
  const Row rows[] = {{255, 0, 0},     {128, 0, -1496}, {64, 0, -3001}, {1, 0, -10000}, {0, 0, -10000},
                      {-5, 0, -10000}, {300, 0, 352},   {128, 1, -299}, {64, 1, -600},  {1, 1, -2406}};
  for (const Row& row : rows) {
    EXPECT_EQ(SoundVolume255ToCentibels(row.volume, row.mode), row.expected) << row.volume << " mode " << row.mode;
  }
}

TEST(SoundCurveTest, OwnMixerGainAndPanFactor) {
  // -10000 gives exactly 0. The other values fit a factor of ten per 2000 centibels: -2000 gives
  // 0.1.
  EXPECT_EQ(CentibelsToGain(-10000), 0.0f);
  EXPECT_NEAR(CentibelsToGain(-2000), 0.1f, 1e-7);
  EXPECT_EQ(CentibelsToGain(0), 1.0f);
  // These fit a factor of 1 - 10^(-|pan| / 2000) with the pan's sign: 2000 gives 1 - 0.1 = 0.9,
  // and -5000 gives -(1 - 0.00316). The ends ±10000 give exactly ±1.
  EXPECT_NEAR(PanToFactor(-5000), -0.99684f, 1e-5);
  EXPECT_NEAR(PanToFactor(2000), 0.9f, 1e-6);
  EXPECT_EQ(PanToFactor(-10000), -1.0f);
  EXPECT_EQ(PanToFactor(10000), 1.0f);
  EXPECT_EQ(PanToFactor(0), 0.0f);
}

TEST(SoundCurveTest, DirectSoundVolumeAndPan) {
  struct Row {
    int volume, pan, channels;
    LONG dsVolume, dsPan;
  };
  const Row rows[] = {
      {-2000, 5000, 2, -2000, 5000},     // V 8000, A 4000, B 8000: pan 10000 - 5000
      {-1000, 10000, 2, -1000, 10000},   // left level 0
      {-1000, -10000, 2, -1000, -10000},
      {-1500, 0, 1, -1500, 0},
      {300, 0, 2, 0, 0},                 // above 0 counts as 0
      {-20000, 0, 2, -10000, 0},         // below -10000 counts as -10000
      {-3000, 2500, 2, -3000, 2500},     // V 7000, A 5250, B 7000: 10000 - 7500
      {-700, 4000, 6, -700, 4000},       // more than 2 channels: plain volume and pan
  };
  for (const Row& row : rows) {
    // Both outputs start at 1, so a row fails if the call leaves either of them unwritten.
    LONG volume = 1, pan = 1;
    ComputeDirectSoundVolumePan(row.volume, row.pan, row.channels, &volume, &pan);
    EXPECT_EQ(volume, row.dsVolume) << row.volume << "/" << row.pan;
    EXPECT_EQ(pan, row.dsPan) << row.volume << "/" << row.pan;
  }
}

}  // namespace

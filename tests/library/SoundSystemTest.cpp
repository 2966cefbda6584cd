// The sound system started with the library: the output choice, stream
// sounds, and end-to-end playback on SDL's disk driver, where the file
// holds exactly what the device was given. The sources are noise without
// zero frames, so the silence before the sound and any padding of a late
// block drop out, and what remains must be the sound's samples in order:
// the loop's first pass, then its loop area again and again.
//
// In the end-to-end tests the device runs by a clock the test owns: each
// device block waits until the test lets it pass, and before each block the
// test refills the streams itself. So between two looks at the position the
// device has played exactly one block, and the stream is always ahead of
// it, however the machine schedules the threads.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MdFile.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSound.h"
#include "MdSoundWin.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "MemoryTestSupport.h"
#include "SoundTestSupport.h"
#include "Win32Sound.h"

using namespace MdLib;
using namespace sound_test;
namespace fs = std::filesystem;

namespace {

// Holds the output device between blocks: the layer runs every extra source
// on the device thread after the library's mix of a block, and this one
// waits there until the test has let that block through.
class DeviceClock {
 public:
  DeviceClock() : id_(Platform::Audio::AddAudioExtraSource(&DeviceClock::AtBlock, this)) {}
  ~DeviceClock() {
    Release();
    if (id_ > 0) Platform::Audio::RemoveAudioExtraSource(id_);
  }
  DeviceClock(const DeviceClock&) = delete;
  DeviceClock& operator=(const DeviceClock&) = delete;

  // Lets one block through and waits until the device has finished it;
  // false when it has not within a generous deadline.
  bool Step() {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t target = passed_ + 1;
    ++granted_;
    changed_.notify_all();
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return passed_ >= target; });
  }

  // The device runs free from now on (the output must be able to stop it).
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    free_ = true;
    changed_.notify_all();
  }

 private:
  static void AtBlock(float*, int, int, void* user) {
    auto* self = static_cast<DeviceClock*>(user);
    std::unique_lock<std::mutex> lock(self->mutex_);
    self->changed_.wait(lock, [self] { return self->free_ || self->granted_ > 0; });
    if (self->granted_ > 0) --self->granted_;
    ++self->passed_;
    self->changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t granted_ = 0;
  std::uint64_t passed_ = 0;
  bool free_ = false;
  int id_;
};

class SoundSystemTest : public memory_test::WindowFolderTest {
 protected:
  void SetUp() override {
    WindowFolderTest::SetUp();
    savedComponents_ = LibraryComponents;
    InstallSoundComponents();
  }
  void TearDown() override {
    ShutdownLibrary();
    LibraryComponents = savedComponents_;
    WindowMedia.suspendSoundHandles = nullptr;
    WindowMedia.suspendSoftSoundPlayers = nullptr;
    SoundOutput.wasapiFailed = 0;
    SoundSystem.loadMode = 0;
    if (diskDriver_) {
      SDL_AudioQuit();
      unsetenv("SDL_DISKAUDIOFILE");
      unsetenv("SDL_DISKAUDIODELAY");
    }
    WindowFolderTest::TearDown();
  }

  // Sends the output into a file through SDL's disk driver.
  void UseDiskDriver() {
    diskFile_ = folder_ / "out.raw";
    setenv("SDL_DISKAUDIOFILE", diskFile_.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    SDL_AudioQuit();
    ASSERT_EQ(SDL_AudioInit("disk"), 0) << SDL_GetError();
    diskDriver_ = true;
  }

  std::string Log() {
    CloseLogFile();
    const auto bytes = memory_test::ReadHostFile(folder_ / "Log.txt");
    return std::string(bytes.begin(), bytes.end());
  }

  // The frames of the disk file that are not silent, as 16-bit values; every
  // float must be an exact multiple of 1/32768.
  std::vector<std::int16_t> PlayedFrames() {
    const auto bytes = memory_test::ReadHostFile(diskFile_);
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      float l, r;
      std::memcpy(&l, &bytes[i], 4);
      std::memcpy(&r, &bytes[i + 4], 4);
      if (l == 0.0f && r == 0.0f) continue;
      const float sl = l * 32768.0f;
      const float sr = r * 32768.0f;
      EXPECT_EQ(sl, std::trunc(sl)) << "frame " << i / 8;
      EXPECT_EQ(sr, std::trunc(sr)) << "frame " << i / 8;
      if (sl != std::trunc(sl) || sr != std::trunc(sr)) return out;
      out.push_back(static_cast<std::int16_t>(sl));
      out.push_back(static_cast<std::int16_t>(sr));
    }
    return out;
  }

  // Plays block by block until the position has jumped back `jumps` times,
  // recording the jumps: the first pass and jumps - 1 whole loop passes have
  // been mixed. Before each block the streams are refilled here, as the
  // service thread also does, so the stream stays ahead of the device.
  struct Jump {
    std::int64_t from;
    std::int64_t to;
  };
  std::vector<Jump> PlayUntilJumps(int handle, int jumps, DeviceClock& clock) {
    std::vector<Jump> seen;
    std::int64_t last = GetSoundPlayPosition(handle);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (static_cast<int>(seen.size()) < jumps && std::chrono::steady_clock::now() < deadline) {
      PumpWindowMessages();
      UpdateStreamSoundsAndBeeps();
      if (!clock.Step()) break;
      const std::int64_t now = GetSoundPlayPosition(handle);
      if (now < last) seen.push_back({last, now});
      last = now;
    }
    // Then until the device has played what was mixed before the last look:
    // WASAPI's mix runs at most its endpoint buffer (512 frames) ahead of the
    // device, and its clock counts the frames the device took (padding
    // excluded); DirectSound mixes in the device block itself.
    std::uint64_t start = 0, frequency = 0;
    const bool wasapi = GetWasapiClockPosition(&start, &frequency) == 0;
    for (int blocks = 0; std::chrono::steady_clock::now() < deadline; ++blocks) {
      std::uint64_t played = 0;
      if (wasapi ? GetWasapiClockPosition(&played, &frequency) == 0 && played >= start + 4096 : blocks >= 16) break;
      UpdateStreamSoundsAndBeeps();
      if (!clock.Step()) break;
    }
    clock.Release();
    return seen;
  }

  // The first pass 0..end-1, then start..end-1 again and again, compared
  // with what the device played.
  void ExpectLoopedPlayback(const std::vector<std::int16_t>& decoded, int start, int end, int passes) {
    const auto played = PlayedFrames();
    std::vector<std::int16_t> expected(decoded.begin(), decoded.begin() + end * 2);
    for (int pass = 0; pass < passes; ++pass) {
      expected.insert(expected.end(), decoded.begin() + start * 2, decoded.begin() + end * 2);
    }
    ASSERT_GE(played.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(played[i], expected[i]) << "sample " << i << " (frame " << i / 2 << ")";
    }
  }

  static void ExpectJumps(const std::vector<Jump>& jumps, std::int64_t from, std::int64_t to) {
    ASSERT_GE(jumps.size(), 2u);
    for (const Jump& j : jumps) {
      // Before: at most the loop end; after: the loop start plus what played since.
      EXPECT_LE(j.from, from);
      EXPECT_GE(j.to, to);
      EXPECT_LE((from - j.from) + (j.to - to), 44100 * 4 / 4) << j.from << " -> " << j.to;
    }
  }

  fs::path diskFile_;
  bool diskDriver_ = false;
  LibraryComponentHooks savedComponents_{};
};

std::vector<std::int16_t> DecodeAll(const Bytes& file) {
  MemoryStream* stream = OpenMemoryStream(file.data(), file.size());
  SoundConverter c{};
  std::vector<std::int16_t> out;
  if (OpenSoundConverter(&c, GetMemoryStreamCallbacks(), stream, 0, 2, 0) == 0) {
    std::int16_t buffer[2048];
    for (;;) {
      const std::int64_t n = RunSoundConverter(&c, buffer, sizeof(buffer));
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n / 2);
    }
    CloseSoundConverter(&c);
  }
  CloseMemoryStream(stream);
  return out;
}

bool HasZeroFrame(const std::vector<std::int16_t>& pcm) {
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
    if (pcm[i] == 0 && pcm[i + 1] == 0) return true;
  }
  return false;
}

// ---- start-up ----

TEST_F(SoundSystemTest, WasapiIsTheOutputAndMixesItself) {
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(SoundSystem.initialised, 1);
  EXPECT_EQ(IsSoundOutputReady(), 1);
  EXPECT_EQ(SoundSystem.ownMixing, 1);
  EXPECT_EQ(OwnMixOutput.floatFlag, 1);
  EXPECT_EQ(OwnMixOutput.format.nSamplesPerSec, 44100u);
  EXPECT_EQ(Mixer.releaseLength, 22050);
  EXPECT_EQ(StartupSoundSystem(), -1);   // already up: nothing changes
  const std::string log = Log();
  EXPECT_NE(log.find("WASAPI の初期化は正常に終了しました"), std::string::npos);
  EXPECT_NE(log.find("データ形式         : 浮動小数点型"), std::string::npos);
  EXPECT_EQ(log.find("DirectSound"), std::string::npos);
}

TEST_F(SoundSystemTest, DirectSoundWhenWasapiHasFailed) {
  SoundOutput.wasapiFailed = 1;
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(IsSoundOutputReady(), 1);
  EXPECT_EQ(SoundSystem.ownMixing, 0);
  const std::string log = Log();
  EXPECT_NE(log.find("DirectSound の初期化は正常に終了しました"), std::string::npos);
  EXPECT_NE(log.find("Module Name :"), std::string::npos);
  EXPECT_EQ(log.find("WASAPI"), std::string::npos);
}

// ---- streams ----

TEST_F(SoundSystemTest, MemoryStreamRingAndSources) {
  ASSERT_EQ(InitializeLibrary(), 0);
  const Bytes ogg = EncodeVorbis(2, 44100, Noise(60000 * 2), {});
  ASSERT_EQ(SelectSoundLoadMode(2), 0);
  const int handle = LoadSoundFromMemoryImage(ogg.data(), static_cast<int>(ogg.size()), 3, -1);
  ASSERT_GE(handle, 0);
  SoundRecord* r = GetSoundRecord(handle);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->isStream, 1);
  EXPECT_EQ(r->bufferCount, 1);
  EXPECT_EQ(r->stream.ringSize, 176400);        // one second
  EXPECT_EQ(r->stream.writePosition, 132300);   // the first fill: three quarters
  EXPECT_EQ(GetSoundLengthSamples(handle), 60000);

  // Two more sources of the same format are taken, a fourth is refused.
  for (int i = 0; i < 2; ++i) {
    MemoryStream* stream = OpenMemoryStream(ogg.data(), ogg.size());
    SoundLoadParams params{};
    InitLoadSoundParams(&params);
    int handedOver = 0;
    EXPECT_EQ(AddSreamSound(&params, GetMemoryStreamCallbacks(), stream, 0, handle, 2, &handedOver, -1, 0), 0);
    CloseMemoryStream(stream);
  }
  EXPECT_EQ(GetSoundLengthSamples(handle), 180000);
  MemoryStream* stream = OpenMemoryStream(ogg.data(), ogg.size());
  SoundLoadParams params{};
  InitLoadSoundParams(&params);
  int handedOver = 0;
  EXPECT_EQ(AddSreamSound(&params, GetMemoryStreamCallbacks(), stream, 0, handle, 2, &handedOver, -1, 0), -1);
  CloseMemoryStream(stream);
  EXPECT_NE(Log().find("ストリーム風サウンドの制御データ領域がいっぱいです"), std::string::npos);
  // Seeking a stream of several sources is refused.
  EXPECT_EQ(SeekSoundMs(100, handle), -1);

  // Another sample rate cannot join a stream.
  const Bytes other = EncodeVorbis(2, 22050, Noise(20000 * 2), {});
  const int second = LoadSoundFromMemoryImage(ogg.data(), static_cast<int>(ogg.size()), 1, -1);
  ASSERT_GE(second, 0);
  stream = OpenMemoryStream(other.data(), other.size());
  EXPECT_EQ(AddSreamSound(&params, GetMemoryStreamCallbacks(), stream, 0, second, 2, &handedOver, -1, 0), -1);
  CloseMemoryStream(stream);
  EXPECT_NE(Log().find("フォーマットの違う音声データは同時に使うことは出来ません"), std::string::npos);
}

TEST_F(SoundSystemTest, PcmSoundsAndTheirBuffers) {
  ASSERT_EQ(InitializeLibrary(), 0);
  const Bytes wav = MakeRiff({{"fmt ", FmtBody(1, 2, 44100, 16, 4)}, {"data", PcmBytes(Noise(4410 * 2))}});
  const int handle = LoadSoundFromMemoryImage(wav.data(), static_cast<int>(wav.size()), 3, -1);
  ASSERT_GE(handle, 0);
  SoundRecord* r = GetSoundRecord(handle);
  EXPECT_EQ(r->isStream, 0);
  EXPECT_EQ(r->bufferCount, 3);
  EXPECT_EQ(GetSoundLengthSamples(handle), 4410);
  EXPECT_EQ(GetSoundLengthMs(handle), 100);
  // Loop return at the length is refused; -1 clears.
  EXPECT_EQ(SetSoundLoopReturnSample(4410, handle), -1);
  EXPECT_EQ(SetSoundVolume255(128, handle), 0);
  EXPECT_EQ(GetSoundChannelVolumeLevel(0, handle), 10000 - 1496);
  EXPECT_EQ(GetSoundChannelVolumeLevel(8, handle), -1);

  // Three plays sound three buffers at once; a clone shares the PCM.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(StartSoundPlayback(handle, SOUND_PLAYTYPE_BACK, 0), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(IsPlaybackBufferPlaying(&r->buffers[i]), 1) << i;
  EXPECT_EQ(IsSoundPlaying(handle), 1);
  const int clone = CloneSoundHandle(handle, 25);
  ASSERT_GE(clone, 0);
  SoundRecord* c = GetSoundRecord(clone);
  EXPECT_EQ(c->bufferCount, 10);
  EXPECT_EQ(c->pcm, r->pcm);
  EXPECT_EQ(*r->pcmRefCount, 2);
  EXPECT_EQ(DeleteSoundHandle(handle), 0);
  EXPECT_EQ(*c->pcmRefCount, 1);
  // The clone's buffers hold the samples.
  EXPECT_EQ(std::memcmp(c->buffers[9].block->data, wav.data() + 46, 4410 * 4), 0);   // after an 18-byte "fmt "

  // A one-shot sound ends and leaves the playing list.
  EXPECT_EQ(StartSoundPlayback(clone, SOUND_PLAYTYPE_NORMAL, 1), 0);
  EXPECT_EQ(IsSoundPlaying(clone), 0);
  PrunePlayingSoundList();
  EXPECT_EQ(c->playingMember, 0);
}

// ---- end to end on the disk driver ----

TEST_F(SoundSystemTest, OggLoopPointsPlayExactlyThroughWasapi) {
  const auto noise = Noise(150000 * 2, 777);
  const Bytes ogg = EncodeVorbis(2, 44100, noise, {"LOOPSTART=44100", "LOOPLENGTH=88200"});
  const auto decoded = DecodeAll(ogg);
  ASSERT_EQ(decoded.size(), 150000u * 2);
  ASSERT_FALSE(HasZeroFrame(decoded));
  UseDiskDriver();
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(SoundSystem.ownMixing, 1);

  const int handle = LoadSoundFromMemoryImage(ogg.data(), static_cast<int>(ogg.size()), 3, -1);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(GetSoundRecord(handle)->isStream, 1);   // the loop comments make it a stream
  ASSERT_EQ(SetSoundVolume255(255, handle), 0);
  DeviceClock clock;
  ASSERT_EQ(StartSoundPlayback(handle, SOUND_PLAYTYPE_LOOP, 1), 0);
  const auto jumps = PlayUntilJumps(handle, 3, clock);
  ShutdownLibrary();
  ExpectJumps(jumps, 132300 * 4, 44100 * 4);
  ExpectLoopedPlayback(decoded, 44100, 132300, 2);
}

TEST_F(SoundSystemTest, WavWithLoopSideFilePlaysExactly) {
  const auto noise = Noise(150000 * 2, 4242);
  ASSERT_FALSE(HasZeroFrame(noise));
  const Bytes wav = MakeRiff({{"fmt ", FmtBody(1, 2, 44100, 16, 4)}, {"data", PcmBytes(noise)}});
  memory_test::WriteHostFile(folder_ / "Field.wav", wav);
  const std::string side = "LOOPSTART=44100\r\nLOOPLENGTH=88200\r\n";
  memory_test::WriteHostFile(folder_ / "Field_loop.txt", std::vector<unsigned char>(side.begin(), side.end()));
  UseDiskDriver();
  ASSERT_EQ(InitializeLibrary(), 0);

  SoundLoadParams params{};
  InitLoadSoundParams(&params);
  const std::u16string path = memory_test::WindowsPath(folder_ / "Field.wav");
  const int handle = StartSoundLoadFromFile(&params, path.c_str(), 1, -1, 0, 0);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(GetSoundRecord(handle)->isStream, 1);
  DeviceClock clock;
  ASSERT_EQ(StartSoundPlayback(handle, SOUND_PLAYTYPE_LOOP, 1), 0);
  const auto jumps = PlayUntilJumps(handle, 3, clock);
  ShutdownLibrary();
  ExpectJumps(jumps, 132300 * 4, 44100 * 4);
  ExpectLoopedPlayback(noise, 44100, 132300, 2);
}

TEST_F(SoundSystemTest, Mp3LoopPointPlaysExactly) {
  int frames = 0;
  const Bytes mp3 = EncodeMp3(2, 44100, Noise(150000 * 2, 99), &frames);
  ASSERT_EQ(StartupSoundConversion(), 0);
  const auto decoded = DecodeAll(mp3);
  ShutdownSoundConversion();
  ASSERT_EQ(decoded.size(), static_cast<std::size_t>(frames) * 1152 * 2);
  // The encoder's start-up frames are silent: compare from the first sound on.
  UseDiskDriver();
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(SelectSoundLoadMode(2), 0);
  const int handle = LoadSoundFromMemoryImage(mp3.data(), static_cast<int>(mp3.size()), 1, -1);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(SetSoundLoopAreaSamples(44100, 132300, handle), 0);
  DeviceClock clock;
  ASSERT_EQ(StartSoundPlayback(handle, SOUND_PLAYTYPE_LOOP, 1), 0);
  const auto jumps = PlayUntilJumps(handle, 3, clock);
  ShutdownLibrary();
  ExpectJumps(jumps, 132300 * 4, 44100 * 4);

  std::vector<std::int16_t> expected(decoded.begin(), decoded.begin() + 132300 * 2);
  for (int pass = 0; pass < 2; ++pass) {
    expected.insert(expected.end(), decoded.begin() + 44100 * 2, decoded.begin() + 132300 * 2);
  }
  // Silent frames drop out of both sides alike.
  std::vector<std::int16_t> audible;
  for (std::size_t i = 0; i + 1 < expected.size(); i += 2) {
    if (expected[i] != 0 || expected[i + 1] != 0) {
      audible.push_back(expected[i]);
      audible.push_back(expected[i + 1]);
    }
  }
  const auto played = PlayedFrames();
  ASSERT_GE(played.size(), audible.size());
  for (std::size_t i = 0; i < audible.size(); ++i) ASSERT_EQ(played[i], audible[i]) << "sample " << i;
}

TEST_F(SoundSystemTest, OggLoopPointsPlayExactlyThroughDirectSound) {
  const auto noise = Noise(150000 * 2, 31337);
  const Bytes ogg = EncodeVorbis(2, 44100, noise, {"LOOPSTART=44100", "LOOPLENGTH=88200"});
  const auto decoded = DecodeAll(ogg);
  ASSERT_FALSE(HasZeroFrame(decoded));
  UseDiskDriver();
  SoundOutput.wasapiFailed = 1;
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(SoundSystem.ownMixing, 0);
  const int handle = LoadSoundFromMemoryImage(ogg.data(), static_cast<int>(ogg.size()), 3, -1);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(SetSoundVolume255(255, handle), 0);
  DeviceClock clock;
  ASSERT_EQ(StartSoundPlayback(handle, SOUND_PLAYTYPE_LOOP, 1), 0);
  const auto jumps = PlayUntilJumps(handle, 3, clock);
  ShutdownLibrary();
  ExpectJumps(jumps, 132300 * 4, 44100 * 4);
  ExpectLoopedPlayback(decoded, 44100, 132300, 2);
}

}  // namespace

namespace {

// ---- loop side files ----

struct SideFileCase {
  const char* name;
  std::vector<unsigned char> bytes;
  int result;
  std::int64_t start;
  std::int64_t end;
};

std::vector<unsigned char> Text(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

std::vector<unsigned char> Utf16Le(const std::string& s) {
  std::vector<unsigned char> out = {0xFF, 0xFE};
  for (char c : s) {
    out.push_back(static_cast<unsigned char>(c));
    out.push_back(0);
  }
  return out;
}

class LoopSideFileTest : public memory_test::LogFolderTest, public ::testing::WithParamInterface<SideFileCase> {};

TEST_P(LoopSideFileTest, Reads) {
  const SideFileCase& row = GetParam();
  memory_test::WriteHostFile(folder_ / "s_loop.txt", row.bytes);
  const std::u16string path = memory_test::WindowsPath(folder_ / "s_loop.txt");
  std::int64_t start = -7, end = -7;
  EXPECT_EQ(ReadLoopSideFile(path.c_str(), &start, &end), row.result);
  if (row.result == 0) {
    EXPECT_EQ(start, row.start);
    EXPECT_EQ(end, row.end);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LoopSideFileTest,
    ::testing::Values(SideFileCase{"StartEnd", Text("LOOPSTART=100\nLOOPEND=200\n"), 0, 100, 200},
                      SideFileCase{"StartLength", Text("LOOPSTART=44100\r\nLOOPLENGTH=88200\r\n"), 0, 44100, 132300},
                      SideFileCase{"SignsAndSpacesSkipped", Text("LOOPSTART = -5\nLOOPEND= x10\n"), 0, 5, 10},
                      SideFileCase{"Utf16", Utf16Le("LOOPSTART=100\nLOOPEND=200\n"), 0, 100, 200},
                      SideFileCase{"Utf8Bom", Text("\xEF\xBB\xBFLOOPSTART=7\nLOOPLENGTH=3\n"), 0, 7, 10},
                      SideFileCase{"FirstLIsAnotherWord", Text("Loop of the field\nLOOPSTART=1\nLOOPEND=2\n"), -1, 0, 0},
                      SideFileCase{"ZeroLength", Text("LOOPSTART=100\nLOOPLENGTH=0\n"), -1, 0, 0},
                      SideFileCase{"EndBeforeStart", Text("LOOPSTART=100\nLOOPEND=50\n"), -1, 0, 0},
                      SideFileCase{"NothingAfterStart", Text("LOOPSTART=100"), -1, 0, 0},
                      SideFileCase{"NoSecondKey", Text("LOOPSTART=100\nEND=5\n"), -1, 0, 0},
                      SideFileCase{"TooShort", Text("LO"), -1, 0, 0}),
    [](const ::testing::TestParamInfo<SideFileCase>& info) { return std::string(info.param.name); });

TEST(LoopSideFileNameTest, ReplacesTheExtension) {
  WCHAR out[64];
  ASSERT_EQ(BuildLoopSideFileName(u"BGM\\Field.ogg", out, sizeof(out)), 0);
  EXPECT_EQ(std::u16string(out), u"BGM\\Field_loop.txt");
  ASSERT_EQ(BuildLoopSideFileName(u"Field", out, sizeof(out)), 0);
  EXPECT_EQ(std::u16string(out), u"Field_loop.txt");
  ASSERT_EQ(BuildLoopSideFileName(u"a.b.wav", out, sizeof(out)), 0);
  EXPECT_EQ(std::u16string(out), u"a.b_loop.txt");
  ASSERT_EQ(BuildLoopSideFileName(u"Field.ogg", out, 10), 0);   // bounded by the output
  EXPECT_EQ(std::u16string(out), u"Fiel");
  EXPECT_EQ(MillisecondsToSamples(44100, 1500), 66150);
  EXPECT_EQ(SamplesToMilliseconds(44100, 66149), 1499);
}

// ---- settings, handles, suspend and device changes ----

TEST_F(SoundSystemTest, LoadModesAndKeptHandles) {
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(SelectSoundLoadMode(4), -1);
  EXPECT_EQ(SoundSystem.loadMode, 0);
  EXPECT_EQ(SelectSoundLoadMode(1), 0);
  EXPECT_EQ(SoundSystem.loadMode, 0);

  // A WAV named in capitals streams from the file; an Ogg from memory; the mode comes back.
  const Bytes wav = MakeRiff({{"fmt ", FmtBody(1, 2, 44100, 16, 4)}, {"data", PcmBytes(Noise(4410 * 2))}});
  memory_test::WriteHostFile(folder_ / "SE.WAV", wav);
  memory_test::WriteHostFile(folder_ / "Bgm.ogg", EncodeVorbis(2, 44100, Noise(20000 * 2), {}));
  SelectSoundLoadMode(2);
  const int wavHandle = LoadMusicSoundW(memory_test::WindowsPath(folder_ / "SE.WAV").c_str());
  const int oggHandle = LoadMusicSoundW(memory_test::WindowsPath(folder_ / "Bgm.ogg").c_str());
  ASSERT_GE(wavHandle, 0);
  ASSERT_GE(oggHandle, 0);
  EXPECT_EQ(GetSoundRecord(wavHandle)->stream.fileStream, 1);
  EXPECT_EQ(GetSoundRecord(wavHandle)->stream.ringSize, 176400 * 13);
  EXPECT_EQ(GetSoundRecord(oggHandle)->stream.fileStream, 0);
  EXPECT_EQ(SoundSystem.loadMode, 2);
  SelectSoundLoadMode(0);

  // A movie's sound survives DeleteAllSoundHandles; the others go.
  SoundLoadParams kept{};
  InitLoadSoundParams(&kept);
  kept.keepOnDeleteAll = 1;
  const int movieSound = StartSoundLoadFromMemoryImage(&kept, 1, -1, wav.data(), static_cast<int>(wav.size()), 1, -1, 0, 0);
  ASSERT_GE(movieSound, 0);
  EXPECT_EQ(DeleteAllSoundHandles(), 0);
  EXPECT_NE(GetSoundRecord(movieSound), nullptr);
  EXPECT_EQ(GetSoundRecord(wavHandle), nullptr);
  EXPECT_EQ(GetSoundRecord(oggHandle), nullptr);
  // A buffer count above 10 fails a memory load.
  EXPECT_EQ(LoadSoundFromMemoryImage(wav.data(), static_cast<int>(wav.size()), 11, -1), -1);
}

TEST_F(SoundSystemTest, SuspendResumesOnlyWhatPlayed) {
  ASSERT_EQ(InitializeLibrary(), 0);
  const Bytes wav = MakeRiff({{"fmt ", FmtBody(1, 2, 44100, 16, 4)}, {"data", PcmBytes(Noise(44100 * 2))}});
  const int playing = LoadSoundFromMemoryImage(wav.data(), static_cast<int>(wav.size()), 1, -1);
  const int stopped = LoadSoundFromMemoryImage(wav.data(), static_cast<int>(wav.size()), 1, -1);
  ASSERT_EQ(StartSoundPlayback(playing, SOUND_PLAYTYPE_LOOP, 1), 0);
  ASSERT_EQ(StartSoundPlayback(stopped, SOUND_PLAYTYPE_LOOP, 1), 0);
  ASSERT_EQ(StopSoundHandle(stopped, 0), 0);
  ASSERT_EQ(SuspendSoundHandles(1), 0);
  SoundRecord* r = GetSoundRecord(playing);
  EXPECT_EQ(IsPlaybackBufferPlaying(&r->buffers[0]), 0);
  EXPECT_EQ(IsSoundPlaying(playing), 1);   // paused, counted by its was-playing flag
  ASSERT_EQ(SuspendSoundHandles(0), 0);
  EXPECT_EQ(IsPlaybackBufferPlaying(&r->buffers[0]), 1);
  EXPECT_EQ(IsSoundPlaying(stopped), 0);
}

TEST_F(SoundSystemTest, DeviceRemovalRestartsWasapiOnceAndKeepsTheClock) {
  ASSERT_EQ(InitializeLibrary(), 0);
  const Bytes wav = MakeRiff({{"fmt ", FmtBody(1, 2, 44100, 16, 4)}, {"data", PcmBytes(Noise(44100 * 2))}});
  const int handle = LoadSoundFromMemoryImage(wav.data(), static_cast<int>(wav.size()), 1, -1);
  ASSERT_EQ(StartSoundPlayback(handle, SOUND_PLAYTYPE_LOOP, 1), 0);
  // Until the device has played something, however long that takes here.
  std::uint64_t before = 0, frequency = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((GetWasapiClockPosition(&before, &frequency) != 0 || before == 0) && std::chrono::steady_clock::now() < deadline) {
    SleepMilliseconds(5);
  }
  ASSERT_EQ(GetWasapiClockPosition(&before, &frequency), 0);
  ASSERT_GT(before, 0u);
  EXPECT_EQ(frequency, 44100u);
  // The layer announces the change for every role; only the console role counts.
  Platform::Audio::SimulateAudioDeviceRemoval();
  EXPECT_EQ(SoundOutput.deviceChanged, 1);
  PumpWindowMessages();
  EXPECT_EQ(SoundOutput.deviceChanged, 0);
  const std::string log = Log();
  std::size_t count = 0;
  for (std::size_t at = log.find("WASAPI の初期化は正常に終了しました"); at != std::string::npos;
       at = log.find("WASAPI の初期化は正常に終了しました", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 2u);
  std::uint64_t after = 0;
  ASSERT_EQ(GetWasapiClockPosition(&after, &frequency), 0);
  EXPECT_GE(after, before);
  // The restarted output goes on playing the sound.
  int play = 0;
  while (play == 0 && std::chrono::steady_clock::now() < deadline) {
    SleepMilliseconds(5);
    GetPlaybackBufferPosition(&GetSoundRecord(handle)->buffers[0], &play, nullptr);
  }
  EXPECT_EQ(IsSoundPlaying(handle), 1);
  EXPECT_GT(play, 0);
}

}  // namespace

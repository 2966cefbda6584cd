// The MIDI player module: its file reader's timing and refusals, and what it
// plays, heard through the sound output's extra sources without a device.
// Songs are made by our SMF writer; pitches are measured by zero crossings of
// a flute (close to a sine), positions and lengths come from the tempo maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../../platform/midi/SmfSong.h"
#include "GuruGuruSmf.h"
#include "SmfWriter.h"
#include "Win32Kernel.h"
#include "Win32Sound.h"

namespace MD_FILE_LOCAL {

using GameData::SmfTrack;
using GameData::WriteSmf;

constexpr int kRate = 44100;
constexpr int kFlute = 73;

struct Module {
  GGS4OpenDeviceFn open = nullptr;
  GGS4CloseDeviceFn close = nullptr;
  GGS4PlayFn play = nullptr;
  GGS4StopFn stop = nullptr;
  GGS4PauseFn pause = nullptr;
  GGS4RestartFn restart = nullptr;
  GGS4SetMasterTempoFn tempo = nullptr;
  GGS4SetMasterVolumeFn volume = nullptr;
  GGS4GetPlayerStatusFn status = nullptr;
  GGS4AddListFromMemoryFn add = nullptr;
  GGS4DeleteListItemFn remove = nullptr;
  GGS4ClearListFn clear = nullptr;
  GGS4GetSmfInformationFn info = nullptr;
};

template <typename F>
void Find(HMODULE module, const char* name, F* out) {
  *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  ASSERT_NE(*out, nullptr) << name;
}

// One note held from tick 0 to `offTick` on channel 0 with the flute, at 120
// beats per minute and 480 ticks per quarter note (1 ms = 0.96 ticks).
std::vector<std::uint8_t> HeldNote(int note, std::uint32_t offTick, std::uint32_t endTick) {
  SmfTrack t;
  t.Tempo(0, 500000);
  t.Program(0, 0, kFlute);
  t.NoteOn(0, 0, note, 110);
  t.NoteOff(offTick, 0, note);
  return WriteSmf(480, {t}, endTick);
}

class MidiModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(u"/games/demo/GuruGuruSMF4.dll");
    ASSERT_NE(module_, nullptr) << "FluidSynth or the General MIDI soundfont did not start";
    Find(module_, "GGS4OpenDevice", &m_.open);
    Find(module_, "GGS4CloseDevice", &m_.close);
    Find(module_, "GGS4Play", &m_.play);
    Find(module_, "GGS4Stop", &m_.stop);
    Find(module_, "GGS4Pause", &m_.pause);
    Find(module_, "GGS4Restart", &m_.restart);
    Find(module_, "GGS4SetMasterTempo", &m_.tempo);
    Find(module_, "GGS4SetMasterVolume", &m_.volume);
    Find(module_, "GGS4GetPlayerStatus", &m_.status);
    Find(module_, "GGS4AddListFromMemory", &m_.add);
    Find(module_, "GGS4DeleteListItem", &m_.remove);
    Find(module_, "GGS4ClearList", &m_.clear);
    Find(module_, "GGS4GetSmfInformation", &m_.info);
    ASSERT_EQ(m_.open(-1, nullptr), GGS4_OK);
    m_.tempo(1.0f);
    m_.volume(0);
  }
  void TearDown() override {
    if (module_ == nullptr) return;
    m_.clear();
    m_.tempo(1.0f);
    m_.volume(0);
    // Lets whatever still rings die out, so that the next test starts silent.
    m_.open(-1, nullptr);
    Render(4.0);
    m_.close();
    FreeLibrary(module_);
  }

  void Add(int key, const std::vector<std::uint8_t>& file) {
    ASSERT_EQ(m_.add(file.data(), static_cast<int>(file.size()), 1, key), GGS4_OK);
  }

  // `seconds` of the output, left channel.
  static std::vector<float> Render(double seconds) {
    const int frames = static_cast<int>(seconds * kRate);
    std::vector<float> mix(static_cast<std::size_t>(frames) * 2, 0.0f);
    for (int at = 0; at < frames; at += 256) {
      Platform::Audio::MixExtraSources(mix.data() + 2 * at, std::min(256, frames - at));
    }
    std::vector<float> left(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) left[i] = mix[2 * i];
    return left;
  }

  static double Rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
  }

  // The fundamental by autocorrelation: the shortest lag whose correlation
  // comes near the best one (a lag of two periods correlates as well as one),
  // refined by a parabola through its neighbours.
  static double Frequency(const std::vector<float>& s, std::size_t from, std::size_t to) {
    const int minLag = 10, maxLag = 400;
    if (to < from + 2 * maxLag) return 0.0;
    const std::size_t n = to - from - maxLag - 1;
    std::vector<double> r(maxLag + 2, 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
      double sum = 0.0;
      for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(s[from + i]) * s[from + i + lag];
      r[lag] = sum;
    }
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[lag]);
    for (int lag = minLag; lag <= maxLag; ++lag) {
      if (r[lag] < 0.9 * best || r[lag] < r[lag - 1] || r[lag] < r[lag + 1]) continue;
      const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
      const double shift = (a - c) / (2.0 * (a - 2.0 * b + c));
      return kRate / (lag + shift);
    }
    return 0.0;
  }

  static float Peak(const std::vector<float>& s) {
    float peak = 0.0f;
    for (float v : s) peak = std::max(peak, std::fabs(v));
    return peak;
  }

  GGS4PLAYERSTATUS Status() {
    GGS4PLAYERSTATUS s{};
    EXPECT_EQ(m_.status(&s, sizeof s), GGS4_OK);
    return s;
  }

  HMODULE module_ = nullptr;
  Module m_;
};

TEST(SmfSongTest, TimesFollowTheTempoMapAcrossTracks) {
  // Track 0 halves the quarter note at tick 960; track 1's event at 1440 lies
  // 960 ticks at 500,000 µs and 480 ticks at 250,000 µs in: 1,000,000 + 250,000.
  SmfTrack conductor, notes;
  conductor.Tempo(0, 500000);
  conductor.Tempo(960, 250000);
  notes.NoteOn(1440, 2, 60, 100);
  notes.Controller(480, 2, 111, 0);
  const auto file = WriteSmf(480, {conductor, notes}, 1920);
  Platform::Midi::SmfSong song;
  std::string error;
  ASSERT_TRUE(Platform::Midi::ParseSmf(file.data(), file.size(), &song, &error)) << error;
  EXPECT_EQ(song.format, 1);
  ASSERT_EQ(song.events.size(), 2u);
  EXPECT_EQ(song.events[0].tick, 480);
  EXPECT_DOUBLE_EQ(song.events[0].timeUs, 500000.0);
  EXPECT_EQ(song.events[1].tick, 1440);
  EXPECT_DOUBLE_EQ(song.events[1].timeUs, 1250000.0);
  EXPECT_EQ(song.totalTick, 1920);
  EXPECT_DOUBLE_EQ(song.lengthUs, 1500000.0);  // 960 at 500,000 + 960 at 250,000
  EXPECT_EQ(song.loopTick, 480);
  EXPECT_EQ(song.UsToTick(1250000.0), 1440);
}

TEST(SmfSongTest, RefusesWhatIsNotAWholeFile) {
  SmfTrack t;
  t.NoteOn(0, 0, 60, 100);
  t.NoteOff(100, 0, 60);
  const auto good = WriteSmf(96, {t});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"wrong magic", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}});
  cases.push_back({"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 14)});
  for (std::size_t cut = 15; cut < good.size() - 3; cut += 3) {
    cases.push_back({"cut", std::vector<std::uint8_t>(good.begin(), good.begin() + cut)});
  }
  auto runningWithoutStatus = good;
  runningWithoutStatus[23] = 0x40;  // the first event's status byte becomes data
  cases.push_back({"running status without a status", runningWithoutStatus});
  auto longChunk = good;
  longChunk[21] = 0x7F;  // the track claims more bytes than the file has
  cases.push_back({"chunk past the end", longChunk});
  auto zeroDivision = good;
  zeroDivision[12] = zeroDivision[13] = 0;
  cases.push_back({"division 0", zeroDivision});
  for (const Case& c : cases) {
    Platform::Midi::SmfSong song;
    std::string error;
    EXPECT_FALSE(Platform::Midi::ParseSmf(c.bytes.data(), c.bytes.size(), &song, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST_F(MidiModuleTest, AHeldNoteSoundsAndLoopsAtItsEnd) {
  // One second long (960 ticks); played with the loop option for 2.5 s it has
  // gone back to the start twice and stands at 0.5 s.
  Add(1, HeldNote(69, 900, 960));
  ASSERT_EQ(m_.play(GGS4_PLAY_LOOP, 1, 0, 0, 0), GGS4_OK);
  const auto out = Render(2.5);
  EXPECT_GT(Rms(out, kRate / 10, kRate / 2), 0.01);
  const GGS4PLAYERSTATUS s = Status();
  EXPECT_EQ(s.state, GGS4_PLAYING);
  EXPECT_EQ(s.key, 1);
  EXPECT_EQ(s.loopCount, 2);
  EXPECT_NEAR(s.time, 500, 7);
  EXPECT_EQ(s.tempo, 500000);
}

TEST_F(MidiModuleTest, WithoutTheLoopOptionTheSongStopsAtItsEnd) {
  Add(1, HeldNote(69, 900, 960));
  ASSERT_EQ(m_.play(0, 1, 0, 0, 0), GGS4_OK);
  Render(1.2);
  const GGS4PLAYERSTATUS s = Status();
  EXPECT_EQ(s.state, GGS4_STOPPED);
  EXPECT_EQ(s.key, 0);
  EXPECT_EQ(s.loopCount, 0);
}

TEST_F(MidiModuleTest, ALoopShorterThanABlockGoesBackOnceABlock) {
  // 32767 ticks per quarter note of 1 µs: the song's one tick lasts 1/32767 µs,
  // far less than a frame, and every pass sends its 200 notes again. The song
  // goes back once for each of the ten blocks of 256 frames, not once a frame.
  SmfTrack t;
  t.Tempo(0, 1);
  for (int i = 0; i < 200; ++i) t.NoteOn(0, i % 8, 60 + i % 12, 100);
  Add(4, WriteSmf(32767, {t}, 1));
  ASSERT_EQ(m_.play(GGS4_PLAY_LOOP, 4, 0, 0, 0), GGS4_OK);
  Render(2560.5 / kRate);
  const GGS4PLAYERSTATUS s = Status();
  EXPECT_EQ(s.state, GGS4_PLAYING);
  EXPECT_EQ(s.loopCount, 10);
}

TEST_F(MidiModuleTest, ThousandsOfNotesAtOneInstantPlayLateInsteadOfAtOnce) {
  // 3000 notes at the start: a block takes 1024 of them, so the song's clock
  // stands at 0 for two blocks of 256 frames and moves on in the third, which
  // sends the last 952. Two blocks later it stands 512 frames in: 11.6 ms.
  SmfTrack t;
  t.Tempo(0, 500000);
  for (int i = 0; i < 3000; ++i) t.NoteOn(0, i % 8, 40 + i % 40, 100);
  Add(5, WriteSmf(480, {t}, 960));
  ASSERT_EQ(m_.play(0, 5, 0, 0, 0), GGS4_OK);
  Render(512.5 / kRate);
  EXPECT_EQ(Status().time, 0);
  Render(512.5 / kRate);
  const GGS4PLAYERSTATUS s = Status();
  EXPECT_EQ(s.state, GGS4_PLAYING);
  EXPECT_EQ(s.time, 11);
}

TEST_F(MidiModuleTest, DoubleTempoHalvesTheLoop) {
  Add(3, HeldNote(69, 900, 960));
  ASSERT_EQ(m_.tempo(2.0f), GGS4_OK);
  ASSERT_EQ(m_.play(GGS4_PLAY_LOOP, 3, 0, 0, 0), GGS4_OK);
  Render(1.25);  // 2.5 s of song time: two loops and 0.5 s
  const GGS4PLAYERSTATUS s = Status();
  EXPECT_EQ(s.loopCount, 2);
  EXPECT_NEAR(s.time, 500, 12);
  EXPECT_EQ(m_.tempo(0.0f), GGS4_BAD_ARGUMENT);
}

TEST_F(MidiModuleTest, AKeyShiftOfAnOctaveDoublesTheFrequency) {
  Add(1, HeldNote(69, 1800, 1920));
  ASSERT_EQ(m_.play(0, 1, 0, 0, 0), GGS4_OK);
  const auto plain = Render(1.0);
  ASSERT_EQ(m_.play(0, 1, 0, 0, 12), GGS4_OK);
  const auto shifted = Render(1.0);
  const double f0 = Frequency(plain, kRate / 4, kRate * 3 / 4);
  const double f1 = Frequency(shifted, kRate / 4, kRate * 3 / 4);
  EXPECT_NEAR(f0, 440.0, 440.0 * 0.02);
  EXPECT_NEAR(f1 / f0, 2.0, 0.04);
}

TEST_F(MidiModuleTest, MasterVolumeBottomIsSilentAndTheGainFollowsItsSquare) {
  Add(1, HeldNote(69, 1800, 1920));
  m_.volume(-127);
  ASSERT_EQ(m_.play(0, 1, 0, 0, 0), GGS4_OK);
  const auto silent = Render(0.5);
  EXPECT_LT(Peak(silent), 0.5f / 32768);  // nothing a 16-bit output keeps
  m_.volume(0);
  ASSERT_EQ(m_.play(0, 1, 0, 0, 0), GGS4_OK);
  const double full = Rms(Render(0.5), kRate / 5, kRate / 2);
  // -64 gives (63 / 127)^2 of the gain.
  m_.volume(-64);
  const double quieter = Rms(Render(0.5), kRate / 5, kRate / 2);
  EXPECT_NEAR(quieter / full, (63.0 / 127) * (63.0 / 127), 0.02);
}

TEST_F(MidiModuleTest, ANoteBegunAtTheBottomVolumeIsHeardWhenTheVolumeRises) {
  // The note starts at -127 (the sound manager starts every MIDI BGM so) and
  // the volume comes up to 0 a tenth of a second in: from then on the note is
  // as loud as the same note played at 0 throughout, over the same part of it.
  Add(1, HeldNote(69, 1800, 1920));
  ASSERT_EQ(m_.play(0, 1, 0, 0, 0), GGS4_OK);
  Render(0.1);
  const double reference = Rms(Render(0.5), kRate / 10, kRate / 2);
  ASSERT_GT(reference, 0.01);

  m_.volume(-127);
  ASSERT_EQ(m_.play(0, 1, 0, 0, 0), GGS4_OK);
  EXPECT_EQ(Peak(Render(0.1)), 0.0f);  // the bottom volume gives exact zeros
  m_.volume(0);
  const double raised = Rms(Render(0.5), kRate / 10, kRate / 2);
  EXPECT_NEAR(raised / reference, 1.0, 0.05);
}

TEST_F(MidiModuleTest, AStartPositionSkipsTheNotesBeforeIt) {
  // A first note 0 … 1 s and a second from 2 s: started at 1,500 ms the first
  // half second is silent, then the second note sounds.
  SmfTrack t;
  t.Tempo(0, 500000);
  t.Program(0, 0, kFlute);
  t.NoteOn(0, 0, 69, 110);
  t.NoteOff(960, 0, 69);
  t.NoteOn(1920, 0, 81, 110);
  t.NoteOff(2880, 0, 81);
  Add(5, WriteSmf(480, {t}));
  ASSERT_EQ(m_.play(0, 5, 1500, 0, 0), GGS4_OK);
  EXPECT_NEAR(Status().time, 1500, 1);
  const auto out = Render(1.0);
  EXPECT_LT(Rms(out, 0, kRate * 45 / 100), 1e-4);
  EXPECT_GT(Rms(out, kRate * 6 / 10, kRate), 0.01);
  EXPECT_NEAR(Frequency(out, kRate * 6 / 10, kRate), 880.0, 880.0 * 0.02);
}

TEST_F(MidiModuleTest, PauseHoldsThePositionAndRestartGoesOn) {
  Add(1, HeldNote(69, 1800, 1920));
  ASSERT_EQ(m_.play(0, 1, 0, 0, 0), GGS4_OK);
  Render(0.5);
  m_.pause();
  const int at = Status().time;
  Render(0.5);
  EXPECT_EQ(Status().state, GGS4_PAUSED);
  EXPECT_EQ(Status().time, at);
  m_.restart();
  Render(0.25);
  EXPECT_NEAR(Status().time, at + 250, 7);
}

TEST_F(MidiModuleTest, ListAndInformation) {
  // 120 bpm for 960 ticks, then 60 bpm for 480 ticks: 1 s + 1 s; loop point at 480 (0.5 s).
  SmfTrack t;
  t.Tempo(0, 500000);
  t.Tempo(960, 1000000);
  t.Controller(480, 0, 111, 0);
  t.NoteOn(0, 0, 60, 100);
  t.NoteOff(1440, 0, 60);
  Add(7, WriteSmf(480, {t}));
  GGS4SMFINFORMATION info{};
  ASSERT_EQ(m_.info(&info, sizeof info, 7), GGS4_OK);
  EXPECT_EQ(info.timeBase, 480);
  EXPECT_EQ(info.totalTick, 1440);
  EXPECT_EQ(info.totalTime, 2000);
  EXPECT_EQ(info.loopTick, 480);
  EXPECT_EQ(info.loopTime, 500);
  EXPECT_EQ(m_.info(&info, sizeof info, 8), GGS4_NOT_FOUND);

  const std::uint8_t junk[] = {'M', 'T', 'h', 'd', 0, 0};
  EXPECT_EQ(m_.add(junk, sizeof junk, 1, 9), GGS4_BAD_DATA);
  EXPECT_EQ(m_.add(nullptr, 10, 1, 9), GGS4_BAD_ARGUMENT);
  EXPECT_EQ(m_.play(0, 9, 0, 0, 0), GGS4_NOT_FOUND);

  // Deleting the playing song stops it.
  ASSERT_EQ(m_.play(GGS4_PLAY_LOOP, 7, 0, 0, 0), GGS4_OK);
  EXPECT_EQ(m_.remove(7), GGS4_OK);
  EXPECT_EQ(Status().state, GGS4_STOPPED);
  EXPECT_EQ(m_.remove(7), GGS4_NOT_FOUND);

  // Without an open device nothing plays.
  Add(7, WriteSmf(480, {t}));
  m_.close();
  EXPECT_EQ(m_.play(0, 7, 0, 0, 0), GGS4_NO_DEVICE);
}

TEST_F(MidiModuleTest, AFadeOutEndsInAStop) {
  Add(1, HeldNote(69, 1800, 1920));
  ASSERT_EQ(m_.play(0, 1, 0, 0, 0), GGS4_OK);
  Render(0.3);
  ASSERT_EQ(m_.stop(200), GGS4_OK);
  EXPECT_EQ(Status().state, GGS4_PLAYING);
  Render(0.25);
  EXPECT_EQ(Status().state, GGS4_STOPPED);
}

// A program that frees the module and loads it again (a game started again in
// the same process) finds it as at the first load, whatever the last holder
// left: here a song playing on at double tempo and volume -64, its note
// sounding. Once freed nothing of it is mixed; loaded again it has no device
// and no song, and nothing rings once a device is open; a song added then
// plays at tempo 1 (1.25 s in, the 2 s song is at 1,250 ms of its first pass,
// not at 500 ms of its second) and as loud as at volume 0.
TEST_F(MidiModuleTest, FreedByItsLastHolderTheModuleLoadsAgainAsAtFirst) {
  Add(1, HeldNote(69, 1800, 1920));
  ASSERT_EQ(m_.play(0, 1, 0, 0, 0), GGS4_OK);
  const double reference = Rms(Render(0.5), kRate / 10, kRate / 2);
  ASSERT_GT(reference, 0.01);
  ASSERT_EQ(m_.tempo(2.0f), GGS4_OK);
  ASSERT_EQ(m_.volume(-64), GGS4_OK);
  ASSERT_EQ(m_.play(GGS4_PLAY_LOOP, 1, 0, 0, 0), GGS4_OK);
  ASSERT_GT(Peak(Render(0.3)), 0.01f);

  // The fixture holds the one reference of this process.
  ASSERT_TRUE(FreeLibrary(module_));
  module_ = nullptr;
  EXPECT_EQ(Peak(Render(0.1)), 0.0f);
  module_ = LoadLibraryW(u"/games/demo/GuruGuruSMF4.dll");
  ASSERT_NE(module_, nullptr);
  const GGS4PLAYERSTATUS s = Status();
  EXPECT_EQ(s.state, GGS4_STOPPED);
  EXPECT_EQ(s.key, 0);
  EXPECT_EQ(m_.play(0, 1, 0, 0, 0), GGS4_NO_DEVICE);
  ASSERT_EQ(m_.open(-1, nullptr), GGS4_OK);
  EXPECT_EQ(m_.play(0, 1, 0, 0, 0), GGS4_NOT_FOUND);
  EXPECT_LT(Peak(Render(0.2)), 0.5f / 32768);  // nothing of the old note rings on

  Add(1, HeldNote(69, 1800, 1920));
  ASSERT_EQ(m_.play(GGS4_PLAY_LOOP, 1, 0, 0, 0), GGS4_OK);
  EXPECT_NEAR(Rms(Render(0.5), kRate / 10, kRate / 2) / reference, 1.0, 0.05);
  Render(0.75);
  const GGS4PLAYERSTATUS later = Status();
  EXPECT_EQ(later.state, GGS4_PLAYING);
  EXPECT_EQ(later.loopCount, 0);
  EXPECT_NEAR(later.time, 1250, 7);
}

}  // namespace

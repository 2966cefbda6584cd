// MIDI music end to end: a game of our writer whose BGM list names a standard MIDI file
// made here plays it with a sound command; the sound manager hands it to the MIDI module,
// the module renders it into the sound output, and SDL's disk driver writes the output to
// a file. What was heard is read back from the file's samples.
//
// The song: 480 ticks per quarter note at 500,000 µs per quarter (a tick is 1 1/24 ms),
// channel 1 on the ocarina (program 79, a near-sine tone that crosses zero twice a
// period) with reverb and chorus sends at 0, three notes, ending at 3,000 ms
// (tick 2,880) without a loop controller:
//   A3 (note 57, 220.00 Hz)    250 – 750 ms     ticks 240 – 720
//   E4 (note 64, 329.63 Hz)    1,250 – 1,500 ms ticks 1,200 – 1,440
//   C4 (note 60, 261.63 Hz)    2,000 – 2,250 ms ticks 1,920 – 2,160
// The first note waits 250 ms, until the fade-in has brought the module's volume up (see
// the last test). The BGM plays with the loop option, so at 3,000 ms of
// song time it goes on from 0; with three notes to a pass, onset k + 3 is onset k one
// loop later. Note n sounds at 440 × 2^((n − 69) / 12) Hz. Onsets are counted from the
// first one heard; timings are taken from onset 1 on.
//
// Worked by hand from the BGM record (item 2 rate, item 3 key shift) and the command's
// start position:
// - rate 100, key shift 0, start 0: A3 (220.00 Hz), then E4 (329.63 Hz); onset 1 (E4,
//   1,250 ms) to onset 2 (C4, 2,000 ms) is 750 ms; onset 1 to onset 4 one loop, 3,000 ms.
// - rate 200: master tempo 2.0, song time runs twice as fast: 375 ms and a 1,500 ms loop,
//   the pitches unchanged.
// - key shift 12: every note an octave up, A3 at 440.00 Hz and E4 at 659.26 Hz; timing as
//   at rate 100.
// - start 1,500 ms: A3 and E4 (which ends there) lie before the start and are not heard:
//   first C4 (261.63 Hz, song time 2,000), then the loop's A3 (220.00 Hz, 3,250); onset 1
//   (A3) to onset 2 (E4, 4,250) is 1,000 ms; the loop 3,000 ms.
//
// The bottom master volume (-127) cannot be reached through a BGM entry: the fade's
// volume formula gives at least -125 for volume 0 (trunc((0 - 110) x 1.27) = -139, then
// -139 - trunc(-29 / 2) = -125 for version codes above 210), and a target volume of 0
// pauses the song instead. That case calls the engine's module entry (Midi_SetMasterVolume,
// the function the sound manager calls) while the BGM plays.
//
// No check rests on how fast the machine is. The module renders the song on the device
// thread, sample by sample, so song time and captured frames keep step; and the runs keep
// the runner's stepped clock, with the sound output in step with it: each frame's wait
// lets the output render every device block (256 frames, 5.8 ms) the clock has made due
// before the game goes on. So the engine's fade-in and the tests' own volume changes,
// made between frames, land within a frame (16.7 ms) and a block of the song time at
// which they were asked for, however the threads are scheduled. Where such a change
// lands is bounded from what the program reports at the call (the song time rendered,
// the capture's size), and each test checks that bound: the fade-in before the first
// note, each change in time for the note it is made for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "GuruGuruSmf.h"
#include "HeadlessRunner.h"
#include "PlayableGameWriter.h"
#include "SmfWriter.h"
#include "app/AppInternal.h"
#include "services/SoundManager.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;
using e2e::RunOnceAtStart;

constexpr int SampleRate = 44100;
constexpr int SongLengthMs = 3000;
constexpr int BlockFrames = 220;                // the envelope's block: 5 ms less a hair
constexpr int QuietBlocksBeforeOnset = 12;      // 60 ms below the threshold
constexpr double FrequencyTolerance = 0.02;
// Ceiling of a run: 20 seconds of the stepped clock; the runs end on the song's time.
constexpr int FrameCap = 60 * 20;
// The module spreads a master volume change over 64 frames: a change has taken full effect
// 2 ms of song time after the song time rendered when the call returned.
constexpr int VolumeRampMs = 2;

double NoteHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// The song above; firstNoteTick moves the start of A3 (its end stays at tick 720).
std::vector<std::uint8_t> ThreeNoteSong(std::uint32_t firstNoteTick = 240)
{
    GameData::SmfTrack track;
    track.Tempo(0, 500000);
    track.Program(0, 0, 79);
    track.Controller(0, 0, 91, 0);
    track.Controller(0, 0, 93, 0);
    track.NoteOn(firstNoteTick, 0, 57, 100);
    track.NoteOff(720, 0, 57);
    track.NoteOn(1200, 0, 64, 100);
    track.NoteOff(1440, 0, 64);
    track.NoteOn(1920, 0, 60, 100);
    track.NoteOff(2160, 0, 60);
    return GameData::WriteSmf(480, {track}, 2880);
}

// The engine's module entries, as the sound manager calls them.
GGS4PLAYERSTATUS PlayerStatus()
{
    GGS4PLAYERSTATUS status{};
    status.state = -1;
    if (MidiModule.getPlayerStatus != nullptr) {
        const auto get = reinterpret_cast<GGS4GetPlayerStatusFn>(reinterpret_cast<void (*)()>(MidiModule.getPlayerStatus));
        get(&status, static_cast<int>(sizeof status));
    }
    return status;
}

// Song time played since the start position, across loops (-1 before the song plays).
int SongMsSinceStart(int startMs)
{
    const GGS4PLAYERSTATUS status = PlayerStatus();
    if (status.state != GGS4_PLAYING)
        return -1;
    return status.loopCount * SongLengthMs + status.time - startMs;
}

// The song time from the start position at which the first note heard begins: the first
// note that begins at or after the start (A3 at 250, E4 at 1,250, C4 at 2,000 ms), else
// the loop's A3.
int FirstNoteMs(int startMs)
{
    for (const int onMs : {250, 1250, 2000})
        if (onMs >= startMs)
            return onMs - startMs;
    return SongLengthMs + 250 - startMs;
}

std::uintmax_t FileSize(const fs::path& path)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// The captured output as mono samples (left and right averaged); frames from `fromFrame`.
std::vector<float> ReadCapture(const fs::path& path, std::size_t fromFrame = 0)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> mono;
    for (std::size_t i = fromFrame * 8; i + 8 <= bytes.size(); i += 8) {
        float left = 0.0f;
        float right = 0.0f;
        std::memcpy(&left, bytes.data() + i, 4);
        std::memcpy(&right, bytes.data() + i + 4, 4);
        mono.push_back((left + right) * 0.5f);
    }
    return mono;
}

// The starts of the notes heard, in frames: the blocks whose RMS rises to a tenth of the
// loudest block's after at least QuietBlocksBeforeOnset blocks below it.
std::vector<std::size_t> Onsets(const std::vector<float>& samples)
{
    std::vector<double> rms;
    for (std::size_t start = 0; start + BlockFrames <= samples.size(); start += BlockFrames) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + BlockFrames; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        rms.push_back(std::sqrt(sum / BlockFrames));
    }
    const double peak = rms.empty() ? 0.0 : *std::max_element(rms.begin(), rms.end());
    std::vector<std::size_t> onsets;
    if (peak <= 0.0)
        return onsets;
    int quiet = QuietBlocksBeforeOnset;
    for (std::size_t b = 0; b < rms.size(); ++b) {
        if (rms[b] < peak * 0.1) {
            ++quiet;
            continue;
        }
        if (quiet >= QuietBlocksBeforeOnset)
            onsets.push_back(b * BlockFrames);
        quiet = 0;
    }
    return onsets;
}

// The frequency in the frames [from, to): its rising zero crossings over the time from
// the first to the last. 0 when fewer than two crossings.
double ZeroCrossingHz(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    const std::vector<double> crossings = e2e::RisingZeroCrossings(samples, from, to);
    if (crossings.size() < 2)
        return 0.0;
    return static_cast<double>(crossings.size() - 1) * SampleRate / (crossings.back() - crossings.front());
}

double FramesToMs(double frames)
{
    return frames * 1000.0 / SampleRate;
}

// The pitch of the note starting at `onset`, measured 30 to 110 ms in (past the attack,
// within the shortest note at tempo 2.0).
double NoteHzAt(const std::vector<float>& samples, std::size_t onset)
{
    return ZeroCrossingHz(samples, onset + SampleRate * 30 / 1000, onset + SampleRate * 110 / 1000);
}

class MidiEndToEndTest : public e2e::GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        capture_ = folder_ / "output.raw";
    }

    // The game: MIDI asked for, BGM entry 0 the song with volume 100 and the rate and key
    // shift given; a common event runs at the start (auto-run while variable 1 is 0) the
    // sound command "play BGM entry 0, fade 0, from startMs", then sets variable 1 to 1.
    void WriteGame(int rate, int keyShift, int startMs, std::uint32_t firstNoteTick = 240) const
    {
        GameData::PlayableGameDesc game = GameData::StarterGame();
        game.basicData.options[3] = 1;
        game.systemDatabase.types.at(1).records = {GameData::DbRecordDesc{{100, rate, keyShift}, {"BGM/Song.mid"}}};

        GameData::CommandDesc play;
        // Flags 0: play, BGM, entry 0 given in the flags.
        play.args = {140, 0, 0, 0, startMs};
        game.commonEvents.events = {RunOnceAtStart("Music", {play})};
        GameData::WritePlayableGame(folder_.string(), game);

        const std::vector<std::uint8_t> song = ThreeNoteSong(firstNoteTick);
        fs::create_directories(folder_ / "Data" / "BGM");
        std::ofstream out(folder_ / "Data" / "BGM" / "Song.mid", std::ios::binary);
        out.write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
        ASSERT_TRUE(out.good());
    }

    Headless::RunOptions Options() const
    {
        Headless::RunOptions options;
        options.gameFolder = folder_.string();
        options.steppedClock = true;
        options.audioFile = capture_.string();
        options.frames = FrameCap;
        return options;
    }

    // Runs the game into `result`. The engine starts a MIDI BGM at the module's bottom volume
    // and raises it (fade length 0) in a later frame: a frame that sees the fade done bounds
    // where the rise landed by the song time rendered then, which must lie before the start
    // of the first note heard. Until FadedIn() a test leaves the volume alone: the engine's
    // rise would undo its change.
    void RunFadedInBeforeTheFirstNote(Headless::RunOptions options, int startMs, Headless::RunResult& result)
    {
        const std::function<void(int)> testFrame = options.onFrame;
        options.onFrame = [this, startMs, testFrame](int frame) {
            if (fadedInBy_ < 0 && Sound.bgmFadeLeft == -1)
                fadedInBy_ = SongMsSinceStart(startMs);
            if (testFrame)
                testFrame(frame);
        };
        fadedInBy_ = -1;
        result = Headless::RunGame(options);
        ASSERT_GE(fadedInBy_, 0) << "the BGM never played with its fade-in done";
        ASSERT_LE(fadedInBy_ + VolumeRampMs, FirstNoteMs(startMs))
            << "the fade-in came by song time " << fadedInBy_ << " ms, after the first note began";
    }

    bool FadedIn() const { return fadedInBy_ >= 0; }

    static void ExpectCleanRun(const Headless::RunResult& result)
    {
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_LT(result.framesPresented, FrameCap) << "the song never played long enough";
        EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
        EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    }

    fs::path capture_;
    int fadedInBy_ = -1;  // bound on the fade-in's song time (from the start position); -1 until seen
};

struct BgmCase {
    const char* name;
    int rate;         // BGM item 2, percent
    int keyShift;     // BGM item 3, semitones
    int startMs;      // the sound command's start position
    double firstHz;   // the first note heard
    double secondHz;  // the next one
    double gapMs;     // onset 1 to onset 2
    double loopMs;    // onset 1 to onset 4
};

void PrintTo(const BgmCase& c, std::ostream* out)
{
    *out << c.name;
}

class MidiBgmEndToEndTest : public MidiEndToEndTest, public ::testing::WithParamInterface<BgmCase> {};

TEST_P(MidiBgmEndToEndTest, TheBgmEntryPlaysItsSongThroughTheModule)
{
    const BgmCase& c = GetParam();
    WriteGame(c.rate, c.keyShift, c.startMs);
    Headless::RunOptions options = Options();
    // Onset 4 and 110 ms of it lie within 4,860 ms of song time from the start.
    options.closeWhen = [&c](int) { return SongMsSinceStart(c.startMs) >= 5000; };
    Headless::RunResult result;
    ASSERT_NO_FATAL_FAILURE(RunFadedInBeforeTheFirstNote(options, c.startMs, result));
    ExpectCleanRun(result);

    const std::vector<float> samples = ReadCapture(capture_);
    const std::vector<std::size_t> onsets = Onsets(samples);
    std::string heard;
    for (std::size_t onset : onsets)
        heard += " " + std::to_string(static_cast<int>(FramesToMs(static_cast<double>(onset)))) + " ms (" +
                 std::to_string(static_cast<int>(NoteHzAt(samples, onset))) + " Hz)";
    SCOPED_TRACE("onsets heard:" + heard);
    ASSERT_GE(onsets.size(), 5u) << "frames captured: " << samples.size();
    EXPECT_NEAR(NoteHzAt(samples, onsets[0]), c.firstHz, c.firstHz * FrequencyTolerance);
    EXPECT_NEAR(NoteHzAt(samples, onsets[1]), c.secondHz, c.secondHz * FrequencyTolerance);
    EXPECT_NEAR(FramesToMs(static_cast<double>(onsets[2] - onsets[1])), c.gapMs, 10.0);
    EXPECT_NEAR(FramesToMs(static_cast<double>(onsets[4] - onsets[1])), c.loopMs, 10.0);
    // The loop plays the pass again: onset 4 is onset 1's note.
    EXPECT_NEAR(NoteHzAt(samples, onsets[4]), c.secondHz, c.secondHz * FrequencyTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    BgmEntries, MidiBgmEndToEndTest,
    ::testing::Values(BgmCase{"SoundsAndLoops", 100, 0, 0, NoteHz(57), NoteHz(64), 750, 3000},
                      BgmCase{"TempoTwoHalvesTheLoop", 200, 0, 0, NoteHz(57), NoteHz(64), 375, 1500},
                      BgmCase{"KeyShiftTwelveDoublesThePitch", 100, 12, 0, NoteHz(69), NoteHz(76), 750, 3000},
                      BgmCase{"StartAt1500SkipsTheFirstNotes", 100, 0, 1500, NoteHz(60), NoteHz(57), 1000, 3000}),
    [](const ::testing::TestParamInfo<BgmCase>& info) { return std::string(info.param.name); });

// The module's bottom volume, set through the engine's entry while the BGM plays: from
// then on the output is silent (exact zeros), while the song goes on playing and looping
// through every one of its notes. The capture's size when the call is made bounds from
// below where the change lands: SDL writes each block to the file once the device has
// rendered it, so the device is never more than a block or two (and the file's write
// buffer) past the file, and from 50 ms past that size on every frame was rendered after
// the call.
TEST_F(MidiEndToEndTest, MasterVolumeAtTheBottomIsSilent)
{
    WriteGame(100, 0, 0);
    Headless::RunOptions options = Options();
    std::uintmax_t silencedAt = 0;
    int silencedBy = 0;  // the song time rendered when the call returned
    GGS4PLAYERSTATUS last{};
    options.onFrame = [&](int) {
        if (silencedAt == 0 && FadedIn() && SongMsSinceStart(0) >= 500) {
            silencedAt = std::max<std::uintmax_t>(FileSize(capture_), 1);
            Midi_SetMasterVolume(-127);
            silencedBy = SongMsSinceStart(0);
        }
    };
    // A whole pass and 500 ms past the change: each note (500 ms at the longest) has begun
    // and ended since, the loop between.
    options.closeWhen = [&](int) {
        last = PlayerStatus();
        return silencedAt != 0 && SongMsSinceStart(0) >= silencedBy + SongLengthMs + 500;
    };
    Headless::RunResult result;
    ASSERT_NO_FATAL_FAILURE(RunFadedInBeforeTheFirstNote(options, 0, result));
    ExpectCleanRun(result);
    ASSERT_NE(silencedAt, 0u);
    EXPECT_EQ(last.state, GGS4_PLAYING);
    EXPECT_GE(last.loopCount, 1);

    const std::vector<float> before = ReadCapture(capture_);
    const std::size_t silencedFrame = static_cast<std::size_t>(silencedAt / 8);
    ASSERT_LT(silencedFrame, before.size());
    float loudBefore = 0.0f;
    for (std::size_t i = 0; i < silencedFrame; ++i)
        loudBefore = std::max(loudBefore, std::fabs(before[i]));
    EXPECT_GT(loudBefore, 0.01f);

    // The volume takes effect from the block the device renders next: allow 50 ms.
    const std::vector<float> after = ReadCapture(capture_, silencedFrame + SampleRate / 20);
    EXPECT_GT(after.size(), static_cast<std::size_t>(SampleRate * 2)) << "less than 2 s captured after the change";
    const auto heard = std::find_if(after.begin(), after.end(), [](float s) { return s != 0.0f; });
    EXPECT_EQ(heard, after.end()) << "a sample of " << *heard << " at " << (heard - after.begin())
                                  << " frames after the change";
}

// A note that begins while the module is at its bottom volume is heard once the volume
// rises: the master volume stands for the channel volume, and a channel volume change
// reaches the notes sounding. Through the engine's module entry, in the first pass of the
// song: -127 from song time 1,050 ms, before E4 begins (1,250), then back to -12 (where
// the fade-in left it) from 1,300; E4 sounds until 1,500, so from 1,420 to 1,490 ms it
// must be as loud as the next pass's E4, which plays with no change, over the same part
// of the note (3,000 ms later). The song time maps to the capture from A3's onset (song
// time 250). The song times rendered as the calls returned show both changes in time:
// the bottom reached before E4 begins, the rise before 1,420 (a frame comes every
// 16.7 ms of song time, so each lands within about 25 ms of where it was asked for).
TEST_F(MidiEndToEndTest, ANoteBegunAtTheBottomVolumeIsHeardWhenTheVolumeRises)
{
    WriteGame(100, 0, 0);
    Headless::RunOptions options = Options();
    int stage = 0;  // 0: the volume not yet lowered; 1: lowered; 2: raised again
    int loweredBy = 0;
    int raisedBy = 0;
    options.onFrame = [&](int) {
        if (!FadedIn() || stage == 2)
            return;
        const int songMs = SongMsSinceStart(0);
        if (stage == 0 && songMs >= 1050) {
            Midi_SetMasterVolume(-127);
            loweredBy = SongMsSinceStart(0);
            stage = 1;
        } else if (stage == 1 && songMs >= 1300) {
            Midi_SetMasterVolume(-12);
            raisedBy = SongMsSinceStart(0);
            stage = 2;
        }
    };
    options.closeWhen = [&](int) { return stage == 2 && SongMsSinceStart(0) >= SongLengthMs + 1600; };
    Headless::RunResult result;
    ASSERT_NO_FATAL_FAILURE(RunFadedInBeforeTheFirstNote(options, 0, result));
    ExpectCleanRun(result);
    ASSERT_EQ(stage, 2) << "the volume was lowered by " << loweredBy << " ms and not raised";
    ASSERT_LE(loweredBy + VolumeRampMs, 1250) << "the bottom came after E4 began";
    ASSERT_LE(raisedBy + VolumeRampMs, 1420) << "the rise came by " << raisedBy << " ms";

    const std::vector<float> samples = ReadCapture(capture_);
    const std::vector<std::size_t> onsets = Onsets(samples);
    ASSERT_FALSE(onsets.empty());
    auto frameAt = [&onsets](int songMs) {
        return onsets[0] + static_cast<std::size_t>(songMs - 250) * SampleRate / 1000;
    };
    auto level = [&samples, &frameAt](int fromSongMs, int toSongMs) {
        const std::size_t from = frameAt(fromSongMs);
        const std::size_t to = std::min(samples.size(), frameAt(toSongMs));
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
    };
    const double loop = level(SongLengthMs + 1420, SongLengthMs + 1490);
    EXPECT_GT(loop, 0.0);
    EXPECT_GT(level(1420, 1490), loop * 0.8);
}

}  // namespace

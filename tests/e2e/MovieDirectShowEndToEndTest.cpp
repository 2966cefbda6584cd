// A movie picture that only DirectShow plays, end to end: an auto-run common event of our
// writer's game shows picture 1 from a generated "clip.mpg", an MPEG program stream that
// the Theora decoder and Media Foundation both refuse. The graph runs on its own
// real-time clock, which the runner's stepped clock does not reach, so the run keeps real
// time and the test checks order and content, never which frame shows at which update.
//
// The movie: MPEG-1 video, 64 x 48, four flat colours of one second each (24 frames at
// 24 fps: MPEG-1 has no rate of 2 frames a second, so each colour spans 24 frames
// instead of one), and MP2 audio of a 441 Hz sine at 44,100 Hz for the same four seconds.
// The command: picture 1, the file, top-left anchor at (0, 0), opacity 255, zoom 100, no
// angle, colour 0x646464 (no tint), blend 0: the frame is copied onto the black screen.
//
// Worked by hand:
// - Pixels. The graph's decoder gives YV12 and the movie renderer converts it by
//   full-range BT.601 in 15-bit fixed point: blue = (32768 Y + 58064 (U - 128)) >> 15,
//   green = (32768 Y - 11272 (U - 128) - 23396 (V - 128)) >> 15, red = (32768 Y +
//   45940 (V - 128)) >> 15, each limited to 0..255. MPEG-1 is lossy, so each channel of a
//   captured frame is allowed 4 steps from the rule's value for the colour's Y, U, V.
// - Order. Every second presented frame is captured; a colour lasts a second, so each
//   shows in many captures, and the captured frames show the colours 0, 1, 2, 3 in turn
//   (the black screen before the movie starts aside).
// - Sound. The output file holds stereo 32-bit floats at 44,100 Hz. In the loud part the
//   rising zero crossings come every 44,100 / 441 = 100 samples: the median distance
//   between them gives the sine's frequency, within 2 % (the output keeps real time, and a
//   block that came late leaves a gap that lengthens only the period it falls in).
// - No gaps. The average period over the loud span, (crossings - 1) periods between the
//   first and the last crossing, is 100 samples too: 441 Hz within 3 %. One dry spell of
//   the mixer (it then waits for its 0.2 s lead again, 8,820 samples) in the 4 s tone
//   would give 441 x 4 / 4.2 = 420 Hz, 5 % low.
// - The output's pace. SDL's disk driver sleeps a whole number of milliseconds per block:
//   5 ms by default for the layer's 256 frames (5.8 ms of sound), so it would take sound
//   16 % faster than real time and run dry any player that keeps a real clock. The test
//   sets 6 ms (3 % slower than real time), so what the graph delivers on its clock is
//   always there when the output asks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "MfTestWriter.h"
#include "PlayableGameWriter.h"
#include "picture/Picture.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;
using e2e::ReadBytes;
using e2e::RunOnceAtStart;

constexpr int MovieW = 64;
constexpr int MovieH = 48;
constexpr int Rate = 44100;
constexpr double ToneHz = 441.0;
const std::vector<mftest::Yuv> Colours = {{200, 60, 100}, {90, 200, 60}, {60, 120, 210}, {150, 170, 40}};

std::vector<std::uint8_t> WriteClip(const fs::path& path)
{
    mftest::MovieSpec spec;
    spec.container = "mpeg";
    spec.videoCodec = AV_CODEC_ID_MPEG1VIDEO;
    spec.width = MovieW;
    spec.height = MovieH;
    spec.rateNum = 24;
    spec.gop = 24;   // each colour starts with an intra frame
    spec.packetSize = 256;
    for (const mftest::Yuv& colour : Colours)
        spec.frames.insert(spec.frames.end(), 24, colour);
    spec.audioRate = Rate;
    spec.audioChannels = 2;
    spec.audioCodec = AV_CODEC_ID_MP2;
    for (int i = 0; i < Rate * 4; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * ToneHz * i / Rate)));
        spec.audio.push_back(v);
        spec.audio.push_back(v);
    }
    if (!mftest::WriteMovie(path.string(), spec))
        return {};
    return ReadBytes(path);
}

// The colour's red, green and blue by the conversion rule.
struct Rgb {
    int r, g, b;
};
Rgb Converted(const mftest::Yuv& c)
{
    auto channel = [](long long value) { return value < 0 ? 0 : value > 255LL * 32768 ? 255 : static_cast<int>(value >> 15); };
    const long long y = 32768LL * c.y;
    return Rgb{channel(y + 45940LL * (c.v - 128)), channel(y - 11272LL * (c.u - 128) - 23396LL * (c.v - 128)),
               channel(y + 58064LL * (c.u - 128))};
}

// Which colour the movie's whole rectangle shows (each channel within 4), -1 for the black
// screen, -2 for anything else.
int ShownColour(const GameData::RgbaImage& frame)
{
    auto near = [](const GameData::RgbaPixel& p, const Rgb& want) {
        return std::abs(p.r - want.r) <= 4 && std::abs(p.g - want.g) <= 4 && std::abs(p.b - want.b) <= 4;
    };
    for (std::size_t c = 0; c < Colours.size(); ++c) {
        const Rgb want = Converted(Colours[c]);
        bool all = true;
        for (int y = 0; all && y < MovieH; ++y)
            for (int x = 0; all && x < MovieW; ++x)
                all = near(frame.At(x, y), want);
        if (all)
            return static_cast<int>(c);
    }
    bool black = true;
    for (int y = 0; black && y < MovieH; ++y)
        for (int x = 0; black && x < MovieW; ++x)
            black = near(frame.At(x, y), Rgb{0, 0, 0});
    return black ? -1 : -2;
}

class MovieDirectShowEndToEndTest : public e2e::GameFolderTest {};

TEST_F(MovieDirectShowEndToEndTest, AnMpegMoviePictureShowsItsColoursInOrderAndPlaysItsSound)
{
    const std::vector<std::uint8_t> movie = WriteClip(folder_ / "source.mpg");
    ASSERT_FALSE(movie.empty());
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.files = {{"Picture/clip.mpg", movie}};
    GameData::CommandDesc show;
    show.args = {150, 0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 0x646464, 0};
    show.strings = {"Picture/clip.mpg"};
    game.commonEvents.events = {RunOnceAtStart("Movie", {show})};
    GameData::WritePlayableGame(folder_.string(), game);

    const fs::path capture = folder_ / "output.raw";
    const Headless::EnvironmentGuard outputPace("SDL_DISKAUDIODELAY", "6");
    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.audioFile = capture.string();
    options.frames = 60 * 60;   // a ceiling: the run ends when the movie has ended
    for (int frame = 2; frame <= options.frames; frame += 2)
        options.pngs[frame] = (folder_ / ("frame" + std::to_string(frame) + ".png")).string();
    int playState = -100;
    bool started = false;
    options.closeWhen = [&](int) {
        for (const Picture& picture : Pictures.pictures)
            if (picture.id == 1)
                playState = picture.moviePlaying;
        started = started || playState == 1;
        return started && playState == 0;
    };
    const Headless::RunResult result = Headless::RunGame(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    ASSERT_TRUE(started) << "the movie never played";
    EXPECT_EQ(playState, 0);

    // The captured frames, in order: black, then the four colours in turn.
    std::vector<int> seen;
    for (const auto& [frame, png] : options.pngs) {
        if (!fs::exists(png))
            continue;
        const int colour = ShownColour(GameData::DecodePng(ReadBytes(png)));
        ASSERT_NE(colour, -2) << "presented frame " << frame << " shows no colour of the movie";
        if (colour >= 0 && (seen.empty() || seen.back() != colour))
            seen.push_back(colour);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));

    // The sound: the left channel's loud part, and its rising zero crossings.
    const std::vector<std::uint8_t> bytes = ReadBytes(capture);
    std::vector<float> left(bytes.size() / 8);
    for (std::size_t i = 0; i < left.size(); ++i)
        std::memcpy(&left[i], bytes.data() + 8 * i, 4);
    std::size_t first = left.size(), last = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (std::fabs(left[i]) > 0.05f) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, last) << "the output is silent";
    ASSERT_GT(last - first, static_cast<std::size_t>(Rate)) << "less than a second of sound";
    const std::vector<double> crossings = e2e::RisingZeroCrossings(left, first, last);
    ASSERT_GE(crossings.size(), 100u);
    // The average period: every gap in the sound lengthens it.
    const double averageHz =
        static_cast<double>(crossings.size() - 1) * Rate / (crossings.back() - crossings.front());
    EXPECT_NEAR(averageHz, ToneHz, ToneHz * 0.03) << "the sound has gaps";
    // The median period: a late block of the real-time output leaves a gap, and a gap
    // lengthens the one period it falls in, not the others.
    std::vector<double> periods;
    for (std::size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    const double hz = Rate / periods[periods.size() / 2];
    EXPECT_NEAR(hz, ToneHz, ToneHz * 0.02);
}

}  // namespace

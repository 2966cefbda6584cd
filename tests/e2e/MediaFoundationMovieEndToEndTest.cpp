// Media Foundation movie pictures end to end: an auto-run common event of our writer's
// game shows picture 1 from a generated AVI file (FFV1 pictures, PCM sound), which the
// Theora decoder refuses and the source reader plays. The frames the runner captures on
// its stepped clock are compared pixel for pixel with the movie's frames, and the sound
// output, written by SDL's disk driver, with the PCM track.
//
// The movie: four flat frames at 2 frames a second (each lasts 500 ms), 64 x 48, 4:2:0,
// FFV1 (lossless, so the reader hands back the Y, U, V written), and 2 s of 44.1 kHz
// stereo 16-bit PCM (88,200 frames of the writer's pattern, starting at -10,000), in AVI.
// The command: picture 1, the file, top-left anchor at (0, 0), 0 frames, split 1 x 1,
// pattern 1, opacity 255, zoom 100, no angle, colour 0x646464 (no tint), blend 0.
//
// Worked by hand:
// - Frames. The source's length is 2 s, so the frame count is 2 s x 2 / 1 = 4 and the
//   frame time 10,000,000 / 2 = 5,000,000 units (500 ms).
// - Timing. As in the Theora movie test, the scene's first frame is frame 10 and frame
//   9 + k shows the frame drawn after update k. The auto-run event shows the picture in
//   update 1, which opens the movie and starts it on the movie clock, the runner's
//   stepped clock, on which each update waits out one frame period of about 16.7 ms. The
//   draw after update 1 + n sees the movie n x 16.7 ms in: 15 updates later 250 ms
//   (frame 0), 45 later 750 ms (frame 1), 75 later 1250 ms (frame 2), 105 later 1750 ms
//   (frame 3), each in the middle of its 500 ms.
// - Pixels. The frame is converted on the processor (the software path has no shaders)
//   with the image module's tables, the width and height being even: per 2 x 2 block one
//   U, V pair, R = (19070 (Y - 16) + 26148 (V - 128)) >> 14, G = (19070 (Y - 16) -
//   6406 (U - 128) - 13320 (V - 128)) >> 14, B = (19070 (Y - 16) + 33062 (U - 128)) >> 14,
//   each clamped to 0..255. The movie graph has no alpha and is drawn at opacity 255: a
//   plain copy onto the black screen. The four colours, Y U V -> R G B:
//     120 100 150 -> 156 114  64      80 160 110 ->  45  76 139
//     170 140  90 -> 118 205 203      60 110 170 -> 118  24  14
//   e.g. frame 0's red: 19070 x 104 + 26148 x 22 = 2,558,536, >> 14 = 156.
// - Pixels on Direct3D 11. The reader's Y plane and interleaved U, V plane go to a luma
//   and a chroma graph, and the device converts them into the movie graph by the same
//   table rule (the YUV filter read in video range); each channel may be 2 off (the
//   device's drawing of the picture).
// - Sound. The track plays as a stream sound read through the Media Foundation converter
//   alone, at volume level 10,000 (the BGM volume is 100 %): gain 10^0 = 1. The output
//   is 44.1 kHz stereo float, the track's rate, so no rate conversion: each sample s
//   comes out as s x 1 / 32768, exactly, with nothing else playing to add to it. The
//   stream's ring holds 13 s, so the whole track is decoded at its first fill and no
//   refill can come late. The show plays the movie, seeks it to 0 and plays it again:
//   the seek stops the sound and starts it from 0, so what the mixer had put in the
//   output's endpoint buffer in between may come out a second time, after the silence of
//   the stopped sound while the seek refills the stream. The output keeps to the
//   runner's stepped clock, which stands still within the update that shows the picture:
//   no block goes out meanwhile, and the mixer can put in no more than the endpoint
//   buffer holds, 10 ms asked for, raised to two device blocks: 2 x 256 = 512 frames.
//   After the device's silence the capture is therefore the track's first k frames (k
//   from 0 to 512) and silence, then the whole track, then silence.
// - No gaps. On the stepped clock the output waits for the library's play thread rather
//   than padding a late period with silence, so no silence stands between the track's
//   frames and the layer pads nothing, however the threads are scheduled.
// - The end. Frame 3 is the last; the movie ends (its picture's play state 0) once its
//   sound has stopped, two seconds of the stepped clock (120 updates) after it started.
//   The run goes on until the movie has ended and the capture has grown by another half
//   second, which the device writes only after every block mixed before.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "MfTestWriter.h"
#include "PlayableGameWriter.h"
#include "Win32Sound.h"
#include "picture/Picture.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;
using e2e::ReadBytes;
using e2e::RunOnceAtStart;
using GameData::RgbaImage;
using GameData::RgbaPixel;

constexpr int MovieW = 64;
constexpr int MovieH = 48;
constexpr int SampleRate = 44100;
constexpr std::size_t TrackFrames = 2 * SampleRate;
// The most frames of the track that may come out twice around the show's seek: what the
// output's endpoint buffer holds.
constexpr std::size_t MaxRepeatedFrames = 512;
// Bytes of capture (stereo float) past the movie's end before the run closes.
constexpr std::uintmax_t TailBytes = SampleRate / 2 * 8;
// A run that has not got there by this frame has failed: the movie and its sound end
// about 130 frames in, the capture's tail 30 frames later.
constexpr int FrameLimit = 300;

const std::vector<mftest::Yuv> Colours = {{120, 100, 150}, {80, 160, 110}, {170, 140, 90}, {60, 110, 170}};

std::uint8_t Clamp(int c)
{
    return static_cast<std::uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c);
}

// The screen: black, and the flat movie frame at (0, 0) by the table rule.
RgbaImage Compose(const mftest::Yuv& colour)
{
    RgbaImage screen(640, 480);
    for (RgbaPixel& pixel : screen.pixels)
        pixel = RgbaPixel{0, 0, 0, 255};
    const int luma = 19070 * (colour.y - 16);
    const int u = colour.u - 128;
    const int v = colour.v - 128;
    const RgbaPixel movie{Clamp((luma + 26148 * v) >> 14), Clamp((luma - 6406 * u - 13320 * v) >> 14),
                          Clamp((luma + 33062 * u) >> 14), 255};
    for (int y = 0; y < MovieH; ++y)
        for (int x = 0; x < MovieW; ++x)
            screen.At(x, y) = movie;
    return screen;
}

std::uintmax_t FileSize(const fs::path& path)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// The captured output as interleaved float samples.
std::vector<float> ReadCapture(const fs::path& path)
{
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// Where a walk through the capture stopped: the capture's frame, the track's frame, and
// the frames of silence met between two of the track's frames.
struct Walk {
    std::size_t capture = 0;
    std::size_t track = 0;
    std::size_t padding = 0;
};

// Walks the capture from frame `at` through the track's frames from the first: each
// capture frame is the track's next frame (each sample s as s / 32768) or, where it is
// not, a frame of silence. Stops at the track's end, at the capture's end, or at a frame
// that is neither. Silence counts as padding only where more of the track follows it.
Walk WalkTrack(const std::vector<float>& capture, std::size_t at, const std::vector<std::int16_t>& track)
{
    Walk walk;
    walk.capture = at;
    std::size_t silent = 0;
    const std::size_t trackFrames = track.size() / 2;
    while (walk.track < trackFrames && 2 * walk.capture + 1 < capture.size()) {
        const float left = capture[2 * walk.capture];
        const float right = capture[2 * walk.capture + 1];
        if (left == static_cast<float>(track[2 * walk.track]) / 32768.0f &&
            right == static_cast<float>(track[2 * walk.track + 1]) / 32768.0f) {
            ++walk.track;
            walk.padding += silent;
            silent = 0;
        } else if (left == 0.0f && right == 0.0f) {
            ++silent;
        } else {
            break;
        }
        ++walk.capture;
    }
    return walk;
}

class MediaFoundationMovieEndToEndTest : public e2e::GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        capture_ = folder_ / "output.raw";
    }

    static constexpr int MaxLateShow = 3;

    std::string Png(int frame) const { return (folder_ / ("frame" + std::to_string(frame) + ".png")).string(); }

    // The game: the four-colour AVI with its sound track, shown as picture 1 at (0, 0)
    // by a common event that runs once at the start. `track` receives the sound track.
    void WriteClipGame(std::vector<std::int16_t>* track = nullptr) const
    {
        mftest::MovieSpec spec;
        spec.width = MovieW;
        spec.height = MovieH;
        spec.frames = Colours;
        spec.audioRate = SampleRate;
        spec.audioChannels = 2;
        spec.audio = mftest::PatternAudio(TrackFrames * 2);
        const fs::path made = folder_ / "clip-source.avi";
        ASSERT_TRUE(mftest::WriteMovie(made.string(), spec));

        GameData::PlayableGameDesc game = GameData::StarterGame();
        game.files = {{"Picture/clip.avi", ReadBytes(made)}};
        GameData::CommandDesc show;
        show.args = {150, 0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 0x646464, 0};
        show.strings = {"Picture/clip.avi"};
        game.commonEvents.events = {RunOnceAtStart("Movie", {show})};
        GameData::WritePlayableGame(folder_.string(), game);
        if (track != nullptr)
            *track = spec.audio;
    }

    void ExpectFrame(int presented, int movieFrame) const
    {
        e2e::ExpectSamePicture(GameData::DecodePng(ReadBytes(Png(presented))),
                               Compose(Colours[static_cast<std::size_t>(movieFrame)]),
                               ("presented frame " + std::to_string(presented)).c_str());
    }

    fs::path capture_;
};

TEST_F(MediaFoundationMovieEndToEndTest, AnAviPicturePlaysItsFramesOnTheGamesClockAndItsSoundExactly)
{
    std::vector<std::int16_t> track;
    ASSERT_NO_FATAL_FAILURE(WriteClipGame(&track));

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.audioFile = capture_.string();
    // The frames 15, 45, 75 and 105 updates after the show, for a show in update 1 (frame
    // 10) or up to three updates later: what is checked counts from the show.
    for (int frame : {25, 55, 85, 115})
        for (int late = 0; late <= MaxLateShow; ++late)
            options.pngs[frame + late] = Png(frame + late);
    int shownAt = 0;              // the frame after which picture 1 was first seen
    std::uintmax_t endedAt = 0;   // the capture's size when the movie was first seen ended
    bool closed = false;
    options.frames = FrameLimit;
    options.closeWhen = [&](int frame) {
        // Before the scene's first frame the picture list may still be an earlier run's.
        for (const Picture& picture : Pictures.pictures) {
            if (frame < 10)
                break;
            if (picture.id != 1)
                continue;
            if (shownAt == 0)
                shownAt = frame;
            if (frame >= 115 && endedAt == 0 && picture.moviePlaying == 0)
                endedAt = std::max<std::uintmax_t>(FileSize(capture_), 1);
        }
        // Not before the last frame whose picture is kept.
        closed = endedAt != 0 && frame >= 115 + MaxLateShow && FileSize(capture_) >= endedAt + TailBytes;
        return closed;
    };
    const std::uint64_t paddedBefore = Platform::Audio::PaddedFrameCount();
    const Headless::RunResult result = Headless::RunGame(options);
    const std::uint64_t paddedAfter = Platform::Audio::PaddedFrameCount();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    ASSERT_TRUE(result.problems.empty()) << result.problems.front();
    ASSERT_TRUE(closed) << "the movie had not ended with its sound written by frame " << FrameLimit
                        << " (seen ended: " << (endedAt != 0) << ", frames " << result.framesPresented << ")";
    ASSERT_GE(shownAt, 10) << "the picture was never shown";
    ASSERT_LE(shownAt, 10 + MaxLateShow) << "the picture was shown in update " << shownAt - 9;

    ExpectFrame(shownAt + 15, 0);
    ExpectFrame(shownAt + 45, 1);
    ExpectFrame(shownAt + 75, 2);
    ExpectFrame(shownAt + 105, 3);

    const std::vector<float> capture = ReadCapture(capture_);
    const std::size_t trackFrames = track.size() / 2;
    std::size_t from = 0;
    while (2 * from + 1 < capture.size() && capture[2 * from] == 0.0f && capture[2 * from + 1] == 0.0f)
        ++from;
    ASSERT_LT(2 * from + 1, capture.size()) << "the capture is silent";
    // The whole track, or its first frames up to where the seek started it again and then
    // the whole track.
    Walk first = WalkTrack(capture, from, track);
    Walk whole = first;
    if (first.track < trackFrames) {
        ASSERT_GT(first.track, 0u) << "the sound begins with " << capture[2 * from] * 32768.0f << ", "
                                   << capture[2 * from + 1] * 32768.0f << " (x 32768) where the track begins with "
                                   << track[0] << ", " << track[1];
        ASSERT_LE(first.track, MaxRepeatedFrames)
            << "the capture leaves the track after its first " << first.track << " frames";
        whole = WalkTrack(capture, first.capture, track);
        ASSERT_EQ(whole.track, trackFrames)
            << "after the track's first " << first.track << " frames and its start again, the capture leaves it at frame "
            << whole.track;
        whole.padding += first.padding;
    }
    // No silence between the track's frames, and nothing padded: a late play thread is
    // waited for.
    EXPECT_EQ(whole.padding, 0u);
    EXPECT_EQ(paddedAfter, paddedBefore);
    const std::size_t repeated = first.track < trackFrames ? first.track : 0;
    SCOPED_TRACE("frames played twice around the seek: " + std::to_string(repeated) +
                 ", frames padded between: " + std::to_string(whole.padding));
    const std::size_t end = 2 * whole.capture;
    std::size_t loud = end;
    while (loud < capture.size() && capture[loud] == 0.0f)
        ++loud;
    EXPECT_EQ(loud, capture.size()) << "a sample of " << capture[loud] << " " << (loud - end) / 2
                                    << " frames after the track";
    EXPECT_GE(capture.size() - end, static_cast<std::size_t>(SampleRate / 4 * 2)) << "little silence after the track";
}

TEST_F(MediaFoundationMovieEndToEndTest, OnDirect3D11TheFramesAreConvertedOnTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(WriteClipGame());

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.backEnd = Headless::BackEnd::Direct3D11;
    options.frames = 115 + MaxLateShow;
    for (int frame : {25, 55, 85, 115})
        for (int late = 0; late <= MaxLateShow; ++late)
            options.pngs[frame + late] = Png(frame + late);
    int shownAt = 0;
    options.onFrame = [&](int frame) {
        if (frame < 10 || shownAt != 0)
            return;
        for (const Picture& picture : Pictures.pictures)
            if (picture.id == 1)
                shownAt = frame;
    };
    const Headless::RunResult result = Headless::RunGame(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    ASSERT_TRUE(result.problems.empty()) << result.problems.front();
    ASSERT_GE(shownAt, 10) << "the picture was never shown";
    ASSERT_LE(shownAt, 10 + MaxLateShow) << "the picture was shown in update " << shownAt - 9;

    for (int k = 0; k < 4; ++k) {
        const int presented = shownAt + 15 + 30 * k;
        const RgbaImage frame = GameData::DecodePng(ReadBytes(Png(presented)));
        const RgbaImage expected = Compose(Colours[static_cast<std::size_t>(k)]);
        ASSERT_EQ(frame.width, expected.width);
        ASSERT_EQ(frame.height, expected.height);
        int wrong = 0;
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x) {
                const RgbaPixel& f = frame.At(x, y);
                const RgbaPixel& e = expected.At(x, y);
                if ((std::abs(f.r - e.r) > 2 || std::abs(f.g - e.g) > 2 || std::abs(f.b - e.b) > 2) && ++wrong <= 5)
                    ADD_FAILURE() << "presented frame " << presented << " at (" << x << ", " << y << "): frame "
                                  << int(f.r) << "," << int(f.g) << "," << int(f.b) << " expected " << int(e.r)
                                  << "," << int(e.g) << "," << int(e.b);
            }
        EXPECT_EQ(wrong, 0) << "presented frame " << presented;
    }
}

}  // namespace

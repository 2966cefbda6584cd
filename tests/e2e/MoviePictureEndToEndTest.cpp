// Movie pictures end to end: an auto-run common event of our writer's game shows picture
// 1 from a generated Ogg Theora file, and the frames the runner captures on its stepped
// clock are compared pixel for pixel with the movie's frames as libtheora decodes them.
//
// The movie: four flat frames of different colours at 2 frames a second (each lasts
// 500 ms), 64 x 48, 4:2:0, without sound; its length is trunc(1000 / 2 x 4) = 2000 ms.
// The command: picture 1, the file, top-left anchor at (0, 0), 0 frames, split 1 x 1,
// pattern 1, opacity 255, zoom 100, no angle, colour 0x646464 (no tint), blend 0.
//
// Worked by hand:
// - Timing. As in the picture test, the scene's first frame is frame 10 and frame 9 + k
//   shows the frame drawn after update k. The auto-run event shows the picture in
//   update 1, which opens the movie and starts it on the movie clock. The runner's
//   stepped clock is also the movie clock, and each update waits out one frame period of
//   about 16.7 ms, so the draw after update 1 + n sees the movie n x 16.7 ms in: 15
//   updates later 250 ms (frame 0), 45 later 750 ms (frame 1), 75 later 1250 ms
//   (frame 2), 105 later 1750 ms (frame 3), each in the middle of its 500 ms, so a few
//   milliseconds either way change nothing.
// - The end. Frame 3 is due from 1500 ms on, the last; the next update that finds it
//   still due ends the movie (no sound to wait for), and the picture's play state
//   becomes 0 while frame 3 stays on the screen. Named "clip_loop.ogv", the picture
//   restarts a movie that has ended, from 0 ms, about 1517 ms into the run: at 1750 ms
//   it is some 233 ms in, frame 0 again.
// - Pixels. The movie graph has no alpha and is drawn at opacity 255: a plain copy onto
//   the black screen. Each pixel is the 4:2:0 table rule on the decoded Y, U, V of its
//   frame: R = (19070 (Y - 16) + 26148 (V - 128)) >> 14, G = (19070 (Y - 16)
//   - 6406 (U - 128) - 13320 (V - 128)) >> 14, B = (19070 (Y - 16) + 33062 (U - 128))
//   >> 14, each clamped to 0..255, with U and V of the 2 x 2 block.
// - On Direct3D 11 the movie graph is a texture and the device converts the decoded
//   planes itself (a luma graph and a chroma graph through the YUV filter read in video
//   range), by the same table rule; the frame's timing is the same. Each channel may be
//   2 off (the device's drawing of the picture), none more.
// - On Direct3D 9 the movie graph is converted the same way, the luma and chroma graphs
//   through the YUV filter's Direct3D 9 pass, within the same 2. Its device presents its
//   cleared back buffer three times as it is made, so every presented frame above comes
//   three presents later there (frame 28 is the software run's frame 25); the updates and
//   the movie clock are those of the other runs.
//
// A movie whose picture lies inside a larger encoded frame: 72 x 40 at (4, 8), or at
// (5, 3), of an 80 x 48 frame (the encoder rounds the frame up to 16 around offset and
// picture), the margin white before encoding, the picture four quarters of their own
// colours with a luma ramp across every 8 columns, the quarters' colours turning one
// place at each frame; the same four frames at 2 frames a second, so the same timing.
// The picture shows from its offset: screen pixel (x, y) is the table rule on the
// frame's Y at (x + 4, y + 8) and its U, V at half those coordinates (the pair of the
// frame's 2 x 2 block, so at the odd offset (5, 3) pixel (0, 0) takes pair (2, 1)). The
// device paths convert the planes from that offset, each channel within the same 2.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "MdGraphics.h"
#include "PlayableGameWriter.h"
#include "TheoraTestReader.h"
#include "TheoraWriter.h"
#include "picture/Picture.h"

namespace MD_FILE_LOCAL {

using e2e::ReadBytes;
using e2e::RunOnceAtStart;
using GameData::RgbaImage;
using GameData::RgbaPixel;

// Where a movie's picture lies in its encoded frame, and its size.
struct PictureArea {
    int x, y, width, height;
};
constexpr PictureArea WholeFrame{0, 0, 64, 48};
constexpr PictureArea InsideFrame{4, 8, 72, 40};
constexpr PictureArea AtOddOffset{5, 3, 72, 40};

// Four flat frames of different colours at 2 frames a second, 64 x 48, 4:2:0, silent.
std::vector<std::uint8_t> FourColourMovie()
{
    GameData::Theora::Movie movie;
    movie.width = WholeFrame.width;
    movie.height = WholeFrame.height;
    movie.fpsNumerator = 2;
    movie.fpsDenominator = 1;
    movie.frames = {{200, 60, 100}, {90, 200, 60}, {60, 120, 210}, {150, 170, 40}};
    return GameData::Theora::WriteMovie(movie);
}

// Four frames at 2 frames a second whose 72 x 40 picture lies at the area's offset of an
// 80 x 48 frame with a white margin: quarters of their own U, V and base luma, each
// turning one place per frame, with the luma climbing 12 a column across every 8 columns.
std::vector<std::uint8_t> OffsetPictureMovie(const PictureArea& a)
{
    GameData::Theora::Movie movie;
    movie.width = a.width;
    movie.height = a.height;
    movie.pictureX = a.x;
    movie.pictureY = a.y;
    movie.fpsNumerator = 2;
    movie.fpsDenominator = 1;
    movie.frames = {{235, 128, 128}, {235, 128, 128}, {235, 128, 128}, {235, 128, 128}};
    // Y base, U, V of each colour.
    static constexpr int Colours[4][3] = {{40, 90, 200}, {90, 200, 60}, {60, 150, 110}, {100, 60, 160}};
    movie.paint = [a](int frame, th_ycbcr_buffer& planes) {
        for (int row = 0; row < a.height; ++row)
            for (int x = 0; x < a.width; ++x) {
                const int quarter = (row >= a.height / 2 ? 2 : 0) + (x >= a.width / 2 ? 1 : 0);
                const int* colour = Colours[(quarter + frame) % 4];
                const int fx = a.x + x, fy = a.y + row;
                planes[0].data[fy * planes[0].stride + fx] = static_cast<unsigned char>(colour[0] + 12 * (x % 8));
                planes[1].data[(fy >> 1) * planes[1].stride + (fx >> 1)] = static_cast<unsigned char>(colour[1]);
                planes[2].data[(fy >> 1) * planes[2].stride + (fx >> 1)] = static_cast<unsigned char>(colour[2]);
            }
    };
    return GameData::Theora::WriteMovie(movie);
}

using Planes = theora_test::DecodedPicture;

struct Path {
    Headless::BackEnd backEnd;
    const char* name;
    int tolerance;       // per channel
    const char* prefix;  // of its frames' file names
    int shift;           // presents its frames come later than software's
    int apiType;         // the library's GraphicsApiType during the run
};
const Path Paths[] = {{Headless::BackEnd::Software, "software", 0, "", 0, 0},
                      {Headless::BackEnd::Direct3D11, "Direct3D 11", 2, "d3d11-", 0, 2},
                      {Headless::BackEnd::Direct3D9, "Direct3D 9", 2, "d3d9-", e2e::Direct3D9StartPresents, 1}};

// The screen: black, and the movie frame's picture at (0, 0).
RgbaImage Compose(const Planes& frame, const PictureArea& area)
{
    RgbaImage screen(640, 480);
    for (RgbaPixel& pixel : screen.pixels)
        pixel = RgbaPixel{0, 0, 0, 255};
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const std::uint32_t rgb = frame.TableRgb(x + area.x, y + area.y);
            screen.At(x, y) = RgbaPixel{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                        static_cast<std::uint8_t>(rgb), 255};
        }
    return screen;
}

class MoviePictureEndToEndTest : public e2e::GameFolderTest {
protected:
    // Plays the game with the movie (the four-colour one unless given) under the name
    // given; the frames 15, 45, 75 and 105 updates after the show, and the picture's play
    // state at the last of them. Frame numbers are the software run's; the path's run
    // moves them on by its shift.
    void Play(const std::string& name, const Path& path, std::vector<std::uint8_t> movie = FourColourMovie(),
              const PictureArea& area = WholeFrame)
    {
        path_ = path;
        area_ = area;
        movie_ = std::move(movie);
        const theora_test::DecodedMovie decoded = theora_test::ReadMovie(movie_);
        ASSERT_EQ(decoded.offsetX, area.x);
        ASSERT_EQ(decoded.offsetY, area.y);
        ASSERT_EQ(decoded.displayWidth, area.width);
        ASSERT_EQ(decoded.displayHeight, area.height);
        frames_ = decoded.packets;
        ASSERT_EQ(frames_.size(), 4u);

        GameData::PlayableGameDesc game = GameData::StarterGame();
        game.files = {{"Picture/" + name, movie_}};
        GameData::CommandDesc show;
        show.args = {150, 0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 0x646464, 0};
        show.strings = {"Picture/" + name};
        game.commonEvents.events = {RunOnceAtStart("Movie", {show})};
        GameData::WritePlayableGame(folder_.string(), game);

        Headless::RunOptions software;
        software.gameFolder = folder_.string();
        software.steppedClock = true;
        software.frames = 115;
        for (int frame : {25, 55, 85, 115})
            software.pngs[frame] = (folder_ / ("frame" + std::to_string(frame) + ".png")).string();
        int apiType = -1;
        software.onFrame = [this, &apiType](int frame) {
            if (frame != 115)
                return;
            apiType = MdLib::GraphicsApiType;
            for (const Picture& picture : Pictures.pictures)
                if (picture.id == 1)
                    playState_ = picture.moviePlaying;
        };
        const Headless::RunResult result =
            Headless::RunGame(e2e::OnBackEnd(software, path.backEnd, path.prefix, path.shift));
        EXPECT_EQ(apiType, path.apiType);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
        ASSERT_TRUE(result.problems.empty()) << result.problems.front();
    }

    // The capture of the software run's frame `frame` on the path.
    std::string Png(int frame) const
    {
        return (folder_ / (path_.prefix + ("frame" + std::to_string(frame)) + ".png")).string();
    }

    void ExpectFrame(int presented, int movieFrame) const
    {
        const std::string what = std::string(path_.name) + ", presented frame " + std::to_string(presented);
        const RgbaImage frame = GameData::DecodePng(ReadBytes(Png(presented)));
        const RgbaImage expected = Compose(frames_[movieFrame], area_);
        ASSERT_EQ(frame.width, expected.width) << what;
        ASSERT_EQ(frame.height, expected.height) << what;
        int wrong = 0;
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x) {
                const RgbaPixel& f = frame.At(x, y);
                const RgbaPixel& e = expected.At(x, y);
                const bool close = std::abs(f.r - e.r) <= path_.tolerance && std::abs(f.g - e.g) <= path_.tolerance &&
                                   std::abs(f.b - e.b) <= path_.tolerance;
                if (!close && ++wrong <= 5)
                    ADD_FAILURE() << what << " at (" << x << ", " << y << "): frame " << int(f.r) << "," << int(f.g)
                                  << "," << int(f.b) << " expected " << int(e.r) << "," << int(e.g) << ","
                                  << int(e.b);
            }
        EXPECT_EQ(wrong, 0) << what;
    }

    Path path_ = Paths[0];
    PictureArea area_ = WholeFrame;

    std::vector<std::uint8_t> movie_;
    std::vector<Planes> frames_;
    int playState_ = -100;
};

TEST_F(MoviePictureEndToEndTest, APictureOfAMoviePlaysItsFramesOnTheGamesClockAndEndsOnTheLast)
{
    for (const Path& path : Paths) {
        SCOPED_TRACE(path.name);
        Play("clip.ogv", path);
        ExpectFrame(25, 0);
        ExpectFrame(55, 1);
        ExpectFrame(85, 2);
        ExpectFrame(115, 3);
        EXPECT_EQ(playState_, 0);
    }
}

TEST_F(MoviePictureEndToEndTest, ALoopNameRestartsTheEndedMovieFromItsFirstFrame)
{
    for (const Path& path : Paths) {
        SCOPED_TRACE(path.name);
        Play("clip_loop.ogv", path);
        ExpectFrame(25, 0);
        ExpectFrame(55, 1);
        ExpectFrame(85, 2);
        ExpectFrame(115, 0);
        EXPECT_EQ(playState_, 1);
    }
}

TEST_F(MoviePictureEndToEndTest, APictureInsideALargerFrameShowsFromItsOffsetOnEveryBackEnd)
{
    for (const Path& path : Paths) {
        SCOPED_TRACE(path.name);
        Play("inset.ogv", path, OffsetPictureMovie(InsideFrame), InsideFrame);
        ExpectFrame(25, 0);
        ExpectFrame(55, 1);
        ExpectFrame(85, 2);
        ExpectFrame(115, 3);
    }
}

// At an odd offset a pixel's chroma pair is not the one a picture cut out at its offset
// would give it: (x + 5) / 2 against x / 2.
TEST_F(MoviePictureEndToEndTest, APictureAtAnOddOffsetTakesTheChromaOfItsFramePosition)
{
    for (const Path& path : Paths) {
        SCOPED_TRACE(path.name);
        Play("inset.ogv", path, OffsetPictureMovie(AtOddOffset), AtOddOffset);
        ExpectFrame(25, 0);
        ExpectFrame(115, 3);
    }
}

}  // namespace

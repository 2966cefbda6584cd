// Screen filters end to end: a common event of our writer's game shows a 100 x 100 red
// picture at (0, 0) over the black screen, and the runner's frame callback turns the
// game-system state's screen filter on, as the effect command will: the frame is drawn
// into the filter screen, the library's graph filter runs over it in place, and the
// filtered screen is what the runner sees.
//
// The event (auto-run once): picture 1, the file "Picture/red.png" (100 x 100, every pixel
// (255, 0, 0, 255)), top-left anchor at (0, 0), split 1 x 1, pattern 1, 0 frames, opacity
// 255, colour 0x646464 (no tint): a plain copy of red into (0, 0)-(100, 100).
//
// Worked by hand:
// - Timing. The runner numbers every present; the scene's first frame is frame 10 and the
//   picture is in it. The callback sets the filter after each present from frame 10 on, so
//   frame 20 is drawn with the filter on (filter screen made at the frame's start).
// - Hue. Filter on, hue mode 1, hue 120, saturation and brightness 0, no change running:
//   the scene applies type 5 with (1, 120, 0, 0) to the filter screen. Red (255, 0, 0):
//   max 255, min 0, L = 127, S = (255 x 256) / 255 = 256; hue 120 / 360 x 6 x 256 = 512,
//   pure green (0, 255, 0), not desaturated (S' = 256); lightness 127 <= 128 gives
//   (2 x 127 x 255) >> 8 = 253: (0, 253, 0). Black: L = 0, every channel 0.
// - Blur. Screen blur 1 instead: type 1 with (8, 100), strength 1.0, K = 8, fixed-point
//   weights 26152, 15862, 3539, 290 (sum 65534; the taps reach 6 pixels). A pixel whose 6
//   neighbours each way are red: horizontally ((19691 x 4 x 255) >> 1) + 26152 x 255 =
//   16711170, >> 16 = 254; vertically on 254: 16645636 >> 16 = 253. So red 253, green and
//   blue 0. The screen's own border replicates its edge, so the picture's left and top
//   edges at the border stay uniform; its right and bottom edges blur. One blur, not two
//   (which would give 251).
// - The same game on the Direct3D 11 back end runs the filter as pixel shaders over the
//   filter screen's texture; the shaders compute in floating point what the CPU computes
//   in fixed point, so its frames agree within 2 per channel.
// - On the Direct3D 9 back end the same programs run as passes over work render targets,
//   the HSB in two passes with the intermediate kept in 8 bits: within 3 per channel. Its
//   device presents its cleared back buffer three times as it is made, so each frame
//   number above comes three presents later there (frame 23 is the filtered frame 20).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "MdGraphics.h"
#include "PlayableGameWriter.h"
#include "map/GameSystemState.h"

namespace MD_FILE_LOCAL {

using e2e::ReadBytes;

struct Path {
    const char* name;
    Headless::BackEnd backEnd;
    const char* prefix;   // of its frame's file name
    int shift;            // presents its frames come later than software's
    int tolerance;        // per channel, from the values worked by hand
    int apiType;          // the library's GraphicsApiType during the run
};
const Path Paths[] = {
    {"software", Headless::BackEnd::Software, "", 0, 0, 0},
    {"Direct3D 11", Headless::BackEnd::Direct3D11, "d3d11-", 0, 2, 2},
    {"Direct3D 9", Headless::BackEnd::Direct3D9, "d3d9-", e2e::Direct3D9StartPresents, 3, 1},
};
using e2e::RunOnceAtStart;
using GameData::RgbaImage;
using GameData::RgbaPixel;

constexpr int Frame = 20;

class GraphFilterEndToEndTest : public e2e::GameFolderTest {
protected:
    void WriteGame() const
    {
        GameData::PlayableGameDesc game = GameData::StarterGame();
        RgbaImage red(100, 100);
        for (RgbaPixel& pixel : red.pixels)
            pixel = RgbaPixel{255, 0, 0, 255};
        game.images = {{"Picture/red.png", red}};
        // Operands: flags, number, frames, split x, split y, pattern, opacity, x, y, zoom,
        // angle, string variable, colour, delay.
        GameData::CommandDesc show;
        show.args = {150, 0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 0x646464, 0};
        show.strings = {"Picture/red.png"};
        game.commonEvents.events = {RunOnceAtStart("Picture", {show})};
        GameData::WritePlayableGame(folder_.string(), game);
    }

    // Runs on the path to the frame with the screen filter set by `filter` from frame 10 on
    // (frame numbers of the software run; the path's run moves them on by its shift).
    RgbaImage Run(const Path& path, void (*filter)(GameSystemState&)) const
    {
        Headless::RunOptions software;
        software.gameFolder = folder_.string();
        software.steppedClock = true;
        software.frames = Frame;
        int apiType = -1;
        software.onFrame = [filter, &apiType](int frame) {
            if (frame >= 10)
                filter(SystemState);
            if (frame == Frame)
                apiType = MdLib::GraphicsApiType;
        };
        software.pngs = {{Frame, (folder_ / "frame.png").string()}};
        const Headless::RunOptions options = e2e::OnBackEnd(software, path.backEnd, path.prefix, path.shift);
        const std::string png = options.pngs.at(Frame + path.shift);
        const Headless::RunResult result = Headless::RunGame(options);
        EXPECT_EQ(apiType, path.apiType);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
        EXPECT_TRUE(result.problems.empty()) << result.problems.front();
        return GameData::DecodePng(ReadBytes(png));
    }
};

// Software frames are exact; Direct3D frames within their path's tolerance.
bool Near(int value, int expected, int tolerance) { return value >= expected - tolerance && value <= expected + tolerance; }

bool PixelIs(const RgbaImage& frame, int x, int y, int r, int g, int b, int tolerance)
{
    const RgbaPixel& p = frame.At(x, y);
    return Near(p.r, r, tolerance) && Near(p.g, g, tolerance) && Near(p.b, b, tolerance);
}

void ExpectPixel(const RgbaImage& frame, int x, int y, int r, int g, int b, int tolerance)
{
    const RgbaPixel& p = frame.At(x, y);
    EXPECT_TRUE(PixelIs(frame, x, y, r, g, b, tolerance))
        << "(" << x << ", " << y << "): " << int(p.r) << "," << int(p.g) << "," << int(p.b) << " for " << r << ","
        << g << "," << b;
}

TEST_F(GraphFilterEndToEndTest, ScreenHueTurnsTheRedPictureGreen)
{
    WriteGame();
    for (const Path& path : Paths) {
        SCOPED_TRACE(path.name);
        const RgbaImage frame = Run(path, [](GameSystemState& s) {
            s.filterActive = 1;
            s.screenHsbMode = 1;
            s.screenHue = 120;
            s.screenSaturation = 0;
            s.screenBrightness = 0;
        });
        ASSERT_EQ(frame.width, 640);
        int wrong = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const bool inside = x < 100 && y < 100;
                const RgbaPixel& p = frame.At(x, y);
                if (!PixelIs(frame, x, y, 0, inside ? 253 : 0, 0, path.tolerance) && ++wrong <= 5)
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << int(p.r) << "," << int(p.g) << ","
                                  << int(p.b);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(GraphFilterEndToEndTest, ScreenBlurBlursOnce)
{
    WriteGame();
    for (const Path& path : Paths) {
        SCOPED_TRACE(path.name);
        const RgbaImage frame = Run(path, [](GameSystemState& s) {
            s.filterActive = 1;
            s.screenBlur = 1;
        });
        ASSERT_EQ(frame.width, 640);
        // 6 or more pixels inside the picture's right and bottom edges (x, y <= 93).
        for (int y = 0; y <= 93; y += 3)
            for (int x = 0; x <= 93; x += 3)
                ExpectPixel(frame, x, y, 253, 0, 0, path.tolerance);
        ExpectPixel(frame, 93, 93, 253, 0, 0, path.tolerance);
        // Across the right edge the red falls off; far away the screen stays black.
        EXPECT_LT(int(frame.At(99, 50).r), 253 - path.tolerance);
        EXPECT_GT(int(frame.At(100, 50).r), 0);
        ExpectPixel(frame, 107, 50, 0, 0, 0, path.tolerance);
        ExpectPixel(frame, 320, 240, 0, 0, 0, path.tolerance);
    }
}

}  // namespace

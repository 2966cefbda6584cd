// A GIF picture end to end: no built-in loader reads GIF, so the picture comes through the
// platform image loader that the library's image module start makes ready, and its
// transparent index leaves the screen beneath untouched.
//
// The event (auto-run while variable 1 is 0, which its last command sets to 1):
// - picture 2: the file "Picture/mark.gif", not split (1 x 1, pattern 1), top-left anchor
//   (flag bits 12-15 = 0) at (200, 0), 0 frames, opacity 255, blend 0, colour 0x646464
//   (no tint).
//
// Worked by hand:
// - The GIF: a 12 x 6 screen covered by its one frame; colours 0 transparent (the
//   graphics control block names index 0), 1 (200, 40, 20), 2 (30, 180, 60),
//   3 (250, 250, 10); pixel (x, y) has index (x + 2y) mod 4. The loader converts it to
//   ARGB8: index 0 at alpha 0, the others at alpha 255 with their colours.
// - Rectangle. Top-left anchor at (200, 0): the image covers x 200..211, y 0..5, 1 : 1.
// - Blend. Blend 0 is the library's alpha blend: a pixel of alpha 255 is copied, one of
//   alpha 0 leaves the destination, the black screen, as it is. Everything else stays black.
// - Timing. Start-up presents 9 screens; frame 9 + k shows what update k drew. The show
//   runs in update 1 with 0 frames, so frame 10 shows the picture; frame 12 is compared.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "GifTestWriter.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "PlayableGameWriter.h"

namespace MD_FILE_LOCAL {

using e2e::ExpectSamePicture;
using e2e::ReadBytes;
using e2e::RunOnceAtStart;
using GameData::RgbaImage;
using GameData::RgbaPixel;

constexpr int GifW = 12;
constexpr int GifH = 6;
constexpr int Left = 200;
constexpr int Top = 0;

const RgbaPixel Colours[4] = {{0, 0, 0, 0}, {200, 40, 20, 255}, {30, 180, 60, 255}, {250, 250, 10, 255}};

int IndexAt(int x, int y)
{
    return (x + 2 * y) % 4;
}

std::vector<std::uint8_t> MarkGif()
{
    gif_test::GifDesc desc;
    desc.screenWidth = GifW;
    desc.screenHeight = GifH;
    desc.width = GifW;
    desc.height = GifH;
    desc.transparent = 0;
    // Index 0's own colour is never shown.
    desc.colours = {{90, 90, 90}, {200, 40, 20}, {30, 180, 60}, {250, 250, 10}};
    for (int y = 0; y < GifH; ++y)
        for (int x = 0; x < GifW; ++x)
            desc.pixels.push_back(static_cast<std::uint8_t>(IndexAt(x, y)));
    return gif_test::WriteGif(desc);
}

RgbaImage Compose()
{
    RgbaImage screen(640, 480);
    for (RgbaPixel& pixel : screen.pixels)
        pixel = RgbaPixel{0, 0, 0, 255};
    for (int y = 0; y < GifH; ++y)
        for (int x = 0; x < GifW; ++x) {
            const int index = IndexAt(x, y);
            if (index != 0)
                screen.At(Left + x, Top + y) = Colours[index];
        }
    return screen;
}

class GifPictureEndToEndTest : public e2e::GameFolderTest {};

TEST_F(GifPictureEndToEndTest, TheGifsOpaquePixelsCoverTheBlackAndItsTransparentOnesLeaveIt)
{
    const std::vector<std::uint8_t> gif = MarkGif();
    ASSERT_FALSE(gif.empty());
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.files = {{"Picture/mark.gif", gif}};
    // Operands: flags, number, frames, split x, split y, pattern, opacity, x, y, zoom,
    // angle, string variable, colour, delay.
    GameData::CommandDesc show;
    show.args = {150, 0, 2, 0, 1, 1, 1, 255, Left, Top, 100, 0, 0, 0x646464, 0};
    show.strings = {"Picture/mark.gif"};
    game.commonEvents.events = {RunOnceAtStart("GifPicture", {show})};
    GameData::WritePlayableGame(folder_.string(), game);

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = 12;
    options.pngs = {{12, (folder_ / "frame12.png").string()}};
    const Headless::RunResult result = Headless::RunGame(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    ASSERT_TRUE(result.problems.empty()) << result.problems.front();

    ExpectSamePicture(GameData::DecodePng(ReadBytes(folder_ / "frame12.png")), Compose(), "frame 12");
}

}  // namespace

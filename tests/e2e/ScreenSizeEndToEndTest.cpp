// The screen's size end to end: the full-screen effects of the scene cover the screen
// the library made, for a 320 x 240 game drawn at pixel scale 2 and for a game whose
// size is snapped to the nearest screen size (option byte 21).
//
// The game is our writer's starter game: a map without tile images, so the scene draws a
// black screen. Worked out by hand:
// - Screens. 320 x 240 is drawn at pixel scale 2: 640 x 480. 800 x 480 with snapping
//   on is fitted to the nearest table size by |dw| + |dh|: 848 x 480 at distance 48
//   (800 x 600 is 120 away), pixel scale 1: 848 x 480.
// - Stimulus. No event command of this player sets the flash or starts a transition,
//   so the test sets the fields those commands set, between two frames (right after
//   frame 20 is presented, before the next update): the flash colour (200, 100, 50)
//   with FlashFrames 1 and FlashLeft 2, and a running plain transition that has ended
//   on its side of the update (countdown -5, total 20) with a capture request.
// - Frame 21 (the next update and draw). The update steps FlashLeft to 1 and the
//   transition countdown to -6 (TransitionLeft -7). The draw puts the flash box over
//   the whole screen with alpha 1 x 255 / 1 = 255, a plain copy of (200, 100, 50) on
//   every pixel; the transition, with TransitionLeft below 0 and the capture request
//   set, copies the whole screen into its buffer and restarts: countdown and
//   TransitionLeft 20.
// - Frame 22. The update steps FlashLeft to 0 (no flash) and the countdown to 19,
//   TransitionLeft to 18. The draw leaves the black map and draws the captured screen
//   with the alpha blend 18 x 255 / 20 = 229 (229.5 truncated): over black every
//   channel is c x 229 >> 8, so (178, 89, 44) on every pixel.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "PlayableGameWriter.h"
#include "map/GameSystemState.h"
#include "map/RuntimeState.h"

namespace MD_FILE_LOCAL {

using GameData::RgbaImage;
using GameData::RgbaPixel;

using ScreenSizeEndToEndTest = e2e::GameFolderTest;

RgbaImage Filled(int width, int height, RgbaPixel colour)
{
    RgbaImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.At(x, y) = colour;
    return image;
}

TEST_F(ScreenSizeEndToEndTest, FlashAndFadeCoverTheWholeScreen)
{
    struct Case {
        int gameWidth, gameHeight, snap;
        int screenWidth, screenHeight;
    };
    const Case cases[] = {
        {320, 240, 0, 640, 480},
        {800, 480, 1, 848, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.gameWidth) + " x " + std::to_string(c.gameHeight));
        const std::filesystem::path gameFolder = folder_ / std::to_string(c.gameWidth);
        GameData::PlayableGameDesc game = GameData::StarterGame();
        game.basicData.values[16] = static_cast<std::uint16_t>(c.gameWidth);
        game.basicData.values[17] = static_cast<std::uint16_t>(c.gameHeight);
        game.basicData.options[21] = static_cast<std::uint8_t>(c.snap);
        GameData::WritePlayableGame(gameFolder.string(), game);

        Headless::RunOptions options;
        options.gameFolder = gameFolder.string();
        options.frames = 23;
        options.steppedClock = true;
        options.pngs = {{21, (folder_ / "flash.png").string()}, {22, (folder_ / "fade.png").string()}};
        options.onFrame = [](int frame) {
            if (frame != 20)
                return;
            SystemState.flash = {200, 100, 50};
            SystemState.flashFrames = 1;
            SystemState.flashLeft = 2;
            Runtime.transitionActive = 1;
            Runtime.transitionPlain = 1;
            Runtime.transitionCountdown = -5;
            Runtime.transitionLeft = -6;
            Runtime.transitionTotal = 20;
            Runtime.captureRequest = 1;
        };
        const Headless::RunResult result = Headless::RunGame(options);

        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.framesPresented, 23);
        EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
        ASSERT_TRUE(result.problems.empty()) << result.problems.front();
        e2e::ExpectSamePicture(GameData::DecodePng(e2e::ReadBytes(folder_ / "flash.png")),
                               Filled(c.screenWidth, c.screenHeight, RgbaPixel{200, 100, 50, 255}), "flash");
        e2e::ExpectSamePicture(GameData::DecodePng(e2e::ReadBytes(folder_ / "fade.png")),
                               Filled(c.screenWidth, c.screenHeight, RgbaPixel{178, 89, 44, 255}), "fade");
    }
}

}  // namespace

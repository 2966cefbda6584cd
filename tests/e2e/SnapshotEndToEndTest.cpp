// Screen snapshots end to end: pictures shown from "<SCREENSHOT>" hold the back screen
// as the last frame left it, and every such show takes a renewed capture.
//
// The event (auto-run while variable 1 is 0, which its last command sets to 1), each
// show and move with 0 frames, opacity 255, blend 0, zoom 100, top-left anchor:
// 1. picture 1 from "Picture/tile.png" (100 x 50, opaque) at (0, 0); wait 5 frames;
// 2. picture 2 from "<SCREENSHOT>" at (320, 240); wait 10 frames;
// 3. picture 1 moved to (100, 0); wait 5 frames;
// 4. picture 2 shown again from "<SCREENSHOT>".
//
// Worked by hand:
// - A capture copies the back screen before the update's own drawing, so it holds the
//   frame drawn after the update before the show. After step 1's update the frame holds
//   the tile at (0, 0) on black; the show of step 2 (some updates later, the frame not
//   having changed) captures that screen.
// - Picture 2 is the whole 640 x 480 capture placed at (320, 240): the screen's quarter
//   x 320..639, y 240..479 shows the capture's quarter x 0..319, y 0..239, where the
//   tile stands at (0, 0): so the tile appears again at (320, 240), the rest of that
//   quarter black. The capture is XRGB8 without alpha and drawn at 255: a plain copy.
// - Timing (frame 9 + k shows the frame drawn after update k): step 1 runs in update 1,
//   step 2 about five updates later, step 3 about ten after that, step 4 about five after
//   that, so about update 21. Frame 21 (update 12) lies between steps 2 and 3 by a margin
//   of several updates either way; frame 50 (update 41) is long after step 4.
// - Step 3 moves the tile at once; the frame drawn after it holds the tile at (100, 0),
//   and picture 2 still shows the first capture. Step 4 captures that frame: its quarter
//   x 0..319, y 0..239 holds only the tile at (100, 0), so the tile appears at
//   (420, 240). (Had the show not asked for a renewed capture, picture 2 would still show
//   the first one, the tile at (320, 240).)
// - Direct3D 11. On the device a capture reads the back screen's texture back into the
//   soft image the picture draws from; the same run there is compared with the software
//   run's frames. Everything is an opaque copy at 255, so within 2 per channel.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "PlayableGameWriter.h"

namespace MD_FILE_LOCAL {

using e2e::Command;
using e2e::ExpectSamePicture;
using e2e::ReadBytes;
using e2e::RunOnceAtStart;
using GameData::RgbaImage;
using GameData::RgbaPixel;

constexpr int TileW = 100;
constexpr int TileH = 50;

// No pixel of the tile is black or the transparent colour, and neighbours differ.
RgbaImage TileImage()
{
    RgbaImage image(TileW, TileH);
    for (int y = 0; y < TileH; ++y)
        for (int x = 0; x < TileW; ++x)
            image.At(x, y) = RgbaPixel{static_cast<std::uint8_t>(30 + 2 * x), static_cast<std::uint8_t>(20 + 4 * y),
                                       static_cast<std::uint8_t>((5 * x + 3 * y) % 180 + 40), 255};
    return image;
}

// Black with the tile at each of the given corners.
RgbaImage Screen(const RgbaImage& tile, const std::vector<std::pair<int, int>>& corners)
{
    RgbaImage screen(640, 480);
    for (RgbaPixel& pixel : screen.pixels)
        pixel = RgbaPixel{0, 0, 0, 255};
    for (const auto& [left, top] : corners)
        for (int y = 0; y < TileH; ++y)
            for (int x = 0; x < TileW; ++x)
                screen.At(left + x, top + y) = tile.At(x, y);
    return screen;
}

// Operands: flags, number, frames, split x, split y, pattern, opacity, x, y, zoom,
// angle, string variable, colour, delay.
GameData::CommandDesc Show(std::int32_t number, std::int32_t x, std::int32_t y, const std::string& name)
{
    return Command({150, 0, number, 0, 1, 1, 1, 255, x, y, 100, 0, 0, 0x646464, 0}, {name});
}

class SnapshotEndToEndTest : public e2e::GameFolderTest {};

TEST_F(SnapshotEndToEndTest, ScreenshotPicturesShowTheLastFrameAndEveryShowRenewsTheCapture)
{
    const RgbaImage tile = TileImage();
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.images = {{"Picture/tile.png", tile}};
    // The move: kind 1, blend 15 (unchanged), pattern unchanged, colour bit 24 (unchanged).
    const GameData::CommandDesc move =
        Command({150, 1 | (15 << 8), 1, 0, 1, 1, -1000000, 255, 100, 0, 100, 0, 0, 1 << 24, 0});
    game.commonEvents.events = {RunOnceAtStart(
        "Snapshots", {Show(1, 0, 0, "Picture/tile.png"), Command({180, 5}), Show(2, 320, 240, "<SCREENSHOT>"),
                      Command({180, 10}), move, Command({180, 5}), Show(2, 320, 240, "<SCREENSHOT>")})};
    GameData::WritePlayableGame(folder_.string(), game);

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = 50;
    options.pngs = {{21, (folder_ / "frame21.png").string()}, {50, (folder_ / "frame50.png").string()}};
    const Headless::RunResult result = Headless::RunGame(options);
    e2e::ExpectRunWentWell(result, 50);

    ExpectSamePicture(GameData::DecodePng(ReadBytes(folder_ / "frame21.png")), Screen(tile, {{0, 0}, {320, 240}}),
                      "first capture");
    ExpectSamePicture(GameData::DecodePng(ReadBytes(folder_ / "frame50.png")),
                      Screen(tile, {{100, 0}, {420, 240}}), "renewed capture");

    e2e::ExpectDirect3D11CloseToSoftware(options, {});
    e2e::ExpectDirect3D9CloseToSoftware(options, {});
}

}  // namespace

// The map in play, end to end through the runner: a drawn frame of a generated map with
// the player on it, compared pixel for pixel with a picture composed here from the
// generated PNG files; and an event walking its own route into the standing player.
//
// The picture is worked out from the drawing rules alone, with plain pixel copies:
// - Tiles (T = 32): every layer of every cell in layer order, the tiles whose flag word
//   has 0x10 after the characters. A plain tile n is element n + 1 of the base image cut
//   into T × T parts, 8 to a row. An autotile image of F frames is cut into half-tile
//   parts, part (c, r) element 1 + r × 2F + c; for the pattern digits d1 d2 d3 d4 at
//   animation frame a (the map's animation counter / 20, rem F) its quarters are the
//   elements 2(a + 2F d1) + 1 (top left), 2(a + 2F d2) + 2 (top right),
//   2(a + F(2 d3 + 1)) + 1 (bottom left) and 2(a + F(2 d4 + 1)) + 2 (bottom right).
//   The base image's first file name makes autotile cell values 2xxxxx.
// - The player (a 96 × 128 sheet: 3 patterns, 4 directions, so 3 × 4 cells of 32 × 32)
//   faces down (row 0) at rest with pattern 1, so it shows cell 0 × 3 + 1 + 1 = 2, the
//   sheet's part 1: the cell at (32, 0). Its feet centre is (32 x + 16, 32 y + 32) for
//   start tile (x, y) and the cell is drawn from 16 left of it and 32 above it. With no
//   hardware renderer the game runs on the software path, where an opaque character is
//   alpha-blended at 254: each channel becomes (d × 256 + (s − d) × 254) >> 8.
// - Timing. The runner numbers every present of the window, start-up's included: the
//   window's first paint, the six cleared screens with which graphics start-up measures
//   the frame time and the two presents of the draw-target switches come first, so the
//   scene's first frame is presented as frame 10. On the stepped clock every later
//   present is one update, and each update advances the map's animation counter by 1:
//   the scene's third frame (frame 12) is drawn at a counter near 3, animation frame 0
//   (counter / 20 rem 3); frame 57 at a counter near 48, animation frame 2. (On the wall
//   clock a late frame is updated but not drawn, so a frame number says little about
//   the counter.)
// - Direct3D 11. The same run on the device is compared with the software run's frames:
//   the sheets are opaque and drawn 1 : 1 at whole pixels, the characters at 254, so every
//   channel within 2 (the device rounds where the software shifts).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "DemoGameDesc.h"
#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "MapDrawnGame.h"
#include "PlayableGameWriter.h"
#include "TerrainImageWriter.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;
using e2e::ExpectSamePicture;
using e2e::NormalVariable;
using e2e::ReadBytes;
using GameData::RgbaImage;
using GameData::RgbaPixel;

using map_game::DrawnGame;
using map_game::T;

using MapEndToEndTest = e2e::GameFolderTest;

TEST_F(MapEndToEndTest, TheSceneThirdFrameShowsTheTileLayersAutotileAndPlayerAsComposedFromTheImages)
{
    DrawnGame game;
    game.Write(folder_);
    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = 57;
    options.pngs = {{12, (folder_ / "frame12.png").string()}, {57, (folder_ / "frame57.png").string()}};
    const Headless::RunResult result = Headless::RunGame(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    ASSERT_TRUE(result.problems.empty()) << result.problems.front();

    ExpectSamePicture(GameData::DecodePng(ReadBytes(folder_ / "frame12.png")), game.Compose(0), "frame 12");
    ExpectSamePicture(GameData::DecodePng(ReadBytes(folder_ / "frame57.png")), game.Compose(2), "frame 57");

    e2e::ExpectDirect3D11CloseToSoftware(options, {});
    e2e::ExpectDirect3D9CloseToSoftware(options, {});
}

TEST_F(MapEndToEndTest, AnEventTouchEventWalkingItsRouteMeetsTheStandingPlayerOnce)
{
    // Whole-tile steps. The event stands at tile (2, 5) with the player at (6, 5); its
    // route of four steps right (code 2), skipping a step it cannot take, runs at once
    // (frequency 0) and fast (speed 5): three steps bring it to tile 5, the fourth meets
    // the player and starts the event, whose one command adds 1 to variable 5. Without
    // the skip the blocked step would be retried, touching again after each run.
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.basicData.options[1] = 4;
    game.basicData.options[5] = 0;
    game.basicData.options[8] = 1;
    // The map's cells are all 0 (tile id 32). A tile id without a flag word blocks every
    // step, and the starter tile set has none: give the plain tiles open flag words.
    game.tileSets.tileSets.front().flags.assign(32 + 16, 0);
    game.tileSets.tileSets.front().tags.assign(32 + 16, 0);
    game.basicData.texts[2] = "CharaChip/hero.png";
    game.images = {{"CharaChip/hero.png", GameData::MakeChipSheet(T, T, 3, 4, 500)},
                   {"CharaChip/walker.png", GameData::MakeChipSheet(T, T, 3, 4, 600)}};

    GameData::EventDesc walker;
    walker.id = 0;
    walker.x = 2;
    walker.y = 5;
    GameData::PageDesc& page = walker.pages.front();
    page.graphicFile = "CharaChip/walker.png";
    page.conditionHeader = 4;   // event touch
    page.route.b = {1, 3, 5, 0, 0, 2};   // custom route, speed 5, frequency 0, skip blocked
    for (int i = 0; i < 4; ++i)
        page.route.commands.push_back(GameData::RouteCommandDesc{2, {}, ""});
    GameData::CommandDesc add;
    add.args = {121, NormalVariable(5), NormalVariable(5), 1, 1 << 3};   // V5 = V5 + 1
    page.commands = {add, GameData::CommandDesc{}};
    GameData::MapDesc map;
    map.title = "Walk";
    map.events = {walker};
    GameData::SetMap(game, 1, "MapData/Map001.mps", map);
    GameData::SetStartPosition(game, 1, 6, 5);
    GameData::WritePlayableGame(folder_.string(), game);

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = 240;
    // Event 0's half-tile X (character value slot 2) and the player's.
    options.variables = {NormalVariable(5), 9100002, 9180002};
    const Headless::RunResult result = Headless::RunGame(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    ASSERT_TRUE(result.problems.empty()) << result.problems.front();
    const std::vector<std::pair<std::int32_t, std::string>> expected = {
        {NormalVariable(5), "1"}, {9100002, "10"}, {9180002, "12"}};
    EXPECT_EQ(result.variables, expected);
}

TEST_F(MapEndToEndTest, TheDemoGamePlaysItsFieldWithThePanoramaAndTheWalker)
{
    GameData::WritePlayableGame(folder_.string(), Demo::DemoGame());
    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = 60;
    options.pngs = {{10, (folder_ / "frame10.png").string()}};
    // The welcome variables, the walker's half-tile X and the player's half-tile X and Y.
    options.variables = {Demo::WelcomeVariable, Demo::WelcomeDoneVariable, 9100002, 9180002, 9180003};
    const Headless::RunResult result = Headless::RunGame(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    ASSERT_TRUE(result.problems.empty()) << result.problems.front();
    ASSERT_EQ(result.variables.size(), 5u);
    EXPECT_EQ(result.variables[0].second, std::to_string(Demo::WelcomeValue));
    EXPECT_EQ(result.variables[1].second, "1");
    // The walker left its start on its way right (at most four tiles).
    const int walkerX = std::stoi(result.variables[2].second);
    EXPECT_GT(walkerX, 2 * Demo::WalkerX);
    EXPECT_LE(walkerX, 2 * Demo::WalkerX + 8);
    EXPECT_EQ(result.variables[3].second, std::to_string(2 * Demo::StartX));
    EXPECT_EQ(result.variables[4].second, std::to_string(2 * Demo::StartY));

    // In the scene's first frame (frame 10, see the timing note above) the open sky
    // shows the panorama's bands (one per tile row, at rest) over the cleared screen;
    // the ground row below it shows a grass tile. The panorama is drawn without
    // transparency in blend mode 1 at 254, and its image has an alpha channel (an RGBA
    // PNG), so every pixel takes the alpha form of the blend, weighted by alpha times
    // 254: (d x 65536 + (s - d) x 255 x 254) >> 16, over d = 0. (The opaque form,
    // (d x 256 + (s - d) x 254) >> 8, is for the pixels of alpha 255 in a transparent
    // draw, such as the characters'.)
    const RgbaImage frame = GameData::DecodePng(ReadBytes(folder_ / "frame10.png"));
    ASSERT_EQ(frame.width, 640);
    auto faded = [](const RgbaPixel& p) {
        auto mix = [](int c) { return static_cast<std::uint8_t>((c * 255 * 254) >> 16); };
        return RgbaPixel{mix(p.r), mix(p.g), mix(p.b), 255};
    };
    for (int row = 0; row < Demo::SkyRows; ++row)
        EXPECT_EQ(frame.At(100, row * T + 9), faded(Demo::SkyBand(row))) << "sky row " << row;
    // Ground tile (3, 5): tile 1 + (3 x 3 + 5) % 3 = 3, the base image's grass variant 2,
    // drawn 1 : 1, so its pixel (9, 9) lands at (3 x 32 + 9, 5 x 32 + 9).
    EXPECT_EQ(frame.At(3 * T + 9, 5 * T + 9), GameData::GrassPixel(T, 2, 9, 9));
}

}  // namespace

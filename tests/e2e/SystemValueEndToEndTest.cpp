// System values and a system string written and read by a script in the whole program,
// run headless on a generated game: a 640 x 480 game at pixel scale 1 with 16-pixel
// tiles, on map 0, 25 x 15 tiles, not looping. A run-once common event writes
//   -1 -> 9,000,001 (message window x: the default tile / 2 = 8),
//    7 -> 9,000,033 (frame skip: level clamped to 2),
//  144 -> 9,000,053 (cancel key: decide held 144 and takes cancel's 145),
//  302 -> 9,000,057 (sub pad: mask 16 x 2^1 = 32),
// 1000 -> 9,000,104 (scroll x: a fixed map stops at (25 - 20) x 16 = 80),
// "img//walker.png" -> 9,900,010 (the player's chip: the doubled slash becomes one),
// then copies the values back into normal variables 10 to 22 and the string into string
// variable 0. The rest read what the game is: 115 the engine version 319, 84 the screen
// code of 640 x 480 (1), 116 the width 640 / 1, 118 the tile size 16, 34 a spare entry
// (-1), and 2 and 4 the restart pass's defaults trunc(16 x 9.5) = 152 and 170 / 1 = 170.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "PlayableGameWriter.h"

namespace MD_FILE_LOCAL {

using e2e::Command;
using e2e::NormalVariable;
using e2e::RunOnceAtStart;

constexpr std::int32_t Sys = 9000000;
constexpr std::int32_t SysS = 9900000;
constexpr std::int32_t FirstString = 3000000;

// Command 121: target = value, a literal.
GameData::CommandDesc Write(std::int32_t target, std::int32_t value)
{
    return Command({121, target, value, 0, (1 << 2) | (1 << 3)});
}

// Command 121: target = the value behind the variable ID source.
GameData::CommandDesc Copy(std::int32_t target, std::int32_t source)
{
    return Command({121, target, source, 0, 1 << 3});
}

class SystemValueEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = e2e::MakeTempFolder("sysvar");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override { e2e::RemoveFolder(folder_); }

    std::filesystem::path folder_;
};

TEST_F(SystemValueEndToEndTest, ScriptWritesAndReadsSystemValues)
{
    constexpr int Tile = 16;
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.basicData.options[0] = Tile;
    // Screen size mode 1: the game's own 640 x 480 (mode 0 would make it 20 x 15 tiles,
    // 320 x 240 at 16 pixels).
    game.basicData.options[21] = 1;
    // No character shadows: the starter game has no shadow images (system database type
    // 9) for the player's chip sheet to look up.
    game.basicData.options[5] = 0;
    GameData::MapDesc map;
    map.width = 25;
    map.height = 15;
    GameData::SetMap(game, 0, "MapData/Map000.mps", map);
    game.images = {{"img/walker.png", GameData::MakeChipSheet(Tile, Tile)}};

    const std::vector<std::int32_t> copied = {1, 33, 52, 53, 57, 104, 115, 84, 116, 118, 34, 2, 4};
    std::vector<GameData::CommandDesc> commands = {
        Write(Sys + 1, -1),  Write(Sys + 33, 7),      Write(Sys + 53, 144),
        Write(Sys + 57, 302), Write(Sys + 104, 1000),
        Command({122, SysS + 10, 0, 0}, {"img//walker.png"}),
    };
    for (std::size_t k = 0; k < copied.size(); ++k)
        commands.push_back(Copy(NormalVariable(10 + static_cast<std::int32_t>(k)), Sys + copied[k]));
    commands.push_back(Command({122, FirstString, 1, SysS + 10}));
    game.commonEvents.events = {RunOnceAtStart("Start", std::move(commands))};
    GameData::WritePlayableGame(folder_.string(), game);

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.frames = 10;
    options.steppedClock = true;
    for (std::size_t k = 0; k < copied.size(); ++k)
        options.variables.push_back(NormalVariable(10 + static_cast<std::int32_t>(k)));
    options.variables.push_back(FirstString);
    const Headless::RunResult result = Headless::RunGame(options);
    e2e::ExpectRunWentWell(result, 10);
    const std::vector<std::uint8_t> errors = e2e::ReadBytes(folder_ / "Game_ErrorLog.txt");
    EXPECT_TRUE(errors.empty()) << std::string(errors.begin(), errors.end());

    const std::vector<std::string> expected = {"8",  "2",  "145", "144", "302", "80",  "319",
                                               "1",  "640", "16", "-1",  "152", "170", "img/walker.png"};
    ASSERT_EQ(result.variables.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(result.variables[k].second, expected[k])
            << "variable " << result.variables[k].first
            << (k < copied.size() ? " (system value " + std::to_string(copied[k]) + ")" : std::string());
}

}  // namespace

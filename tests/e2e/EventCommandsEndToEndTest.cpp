// The whole program on generated games running the transfer, the variable operation plus,
// the input commands, the erase and the end of the game, on the stepped clock.
//
// Worked out by hand for the first game (maps 1 and 2 of 20 x 15 tiles, the start on map
// 1, map 2's event 1 on tile (5, 4)); a common event that runs once at the start:
// - 130 moves the player to map 2, tile (3, 4): the map changes in the same frame, after
//   the interpreters; the one unit of wait and the wait of 2 frames pass;
// - 124 stores the current map 2, the player's tile X 3 and Y 4, and the event standing
//   on tile (5, 4): 1;
// - 173 erases event 1 at once (time 0) and the script goes on in the next frame: the
//   same question now finds no event, -1;
// - Z is held by the runner from the first frame: a key input of the keyboard that does
//   not wait stores its key code, scan code 0x2C + 100 = 144;
// - 126 disables key 144 (kind 1, keyboard, bit 8); two frames later the same input finds
//   no key: 0;
// - 125 forces key 145 (scan code 0x2D) for the next input update; a waiting keyboard
//   input remembers nothing held (Z is disabled) and takes 145 in the next frame;
// - after a wait of 60 frames (Z is let go meanwhile), 175 ends the game: exit status 0,
//   long before the runner's 200 frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "PlayableGameWriter.h"
#include "data/SceneServices.h"
#include "map/RuntimeState.h"

namespace MD_FILE_LOCAL {

using e2e::Command;
using e2e::FrameCounter;
using e2e::NormalVariable;

constexpr std::int32_t KindCharacter = 1 << 12;
constexpr std::int32_t KindPosition = 2 << 12;
constexpr std::int32_t KindOther = 3 << 12;
constexpr std::int32_t KeyboardNow = 0x100;
constexpr std::int32_t KeyboardWaiting = 0x180;

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using EventCommandsEndToEndTest = e2e::GameFolderTest;

TEST_F(EventCommandsEndToEndTest, TransferQueriesEraseInputAndEnd)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    GameData::MapDesc first;
    first.title = "First";
    GameData::SetMap(game, 1, "MapData/Map001.mps", first);
    GameData::MapDesc second;
    second.title = "Second";
    GameData::EventDesc event;
    event.id = 1;
    event.name = "Stone";
    event.x = 5;
    event.y = 4;
    second.events = {event};
    GameData::SetMap(game, 2, "MapData/Map002.mps", second);
    GameData::SetStartPosition(game, 1, 1, 1);

    game.commonEvents.events = {e2e::RunOnceAtStart(
        "Script",
        {
            Command({130, -1, 3, 4, 2, 0}),
            Command({180, 2}),
            Command({124, NormalVariable(10), KindOther, 0}),
            Command({124, NormalVariable(11), KindCharacter, -2, 0}),
            Command({124, NormalVariable(12), KindCharacter, -2, 1}),
            Command({124, NormalVariable(13), KindPosition | (1 << 16), 5, 4}),
            Command({173, 1, 0}),
            Command({124, NormalVariable(14), KindPosition | (1 << 16), 5, 4}),
            Command({123, NormalVariable(15), KeyboardNow}),
            Command({126, (1 << 28) | 0x100, 144}),
            Command({180, 2}),
            Command({123, NormalVariable(16), KeyboardNow}),
            Command({125, 1 << 28, 145}),
            Command({123, NormalVariable(17), KeyboardWaiting}),
            Command({180, 60}),
            Command({175}),
        })};
    GameData::WritePlayableGame(folder_.string(), game);

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.frames = 200;
    options.steppedClock = true;
    // Z is let go well after its last reading and before the game ends, so that no key
    // stays held for the runs that follow in this process.
    options.events = e2e::KeyHeld(SDL_SCANCODE_Z, 1, 40);
    for (std::int32_t k = 10; k <= 17; ++k)
        options.variables.push_back(NormalVariable(k));
    const Headless::RunResult result = Headless::RunGame(options);

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_GT(result.framesPresented, 0);
    EXPECT_LT(result.framesPresented, 200);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    const std::vector<std::pair<std::int32_t, std::string>> expected = {
        {NormalVariable(10), "2"},  {NormalVariable(11), "3"}, {NormalVariable(12), "4"},
        {NormalVariable(13), "1"},  {NormalVariable(14), "-1"}, {NormalVariable(15), "144"},
        {NormalVariable(16), "0"},  {NormalVariable(17), "145"}};
    EXPECT_EQ(result.variables, expected);
}

// The end command's frame is the last: the script copies the frame counter just before
// it, and the counter (a parallel event that runs after the script in every frame) never
// moves again, so nothing ran after the command. The main loop then ends by its normal
// path: one last write-back of the snapshots (the only one made once the scene index is
// -1), then shut-down (seen by its abort of downloads), which leaves "Start=0" in
// "Game.ini".
std::vector<std::string> EndLog;

TEST_F(EventCommandsEndToEndTest, EndGameEndsTheProgramInItsFrame)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.commonEvents.events = {
        e2e::RunOnceAtStart("End", {Command({180, 5}),
                                    Command({121, NormalVariable(21), NormalVariable(20), 0, 1 << 3}),
                                    Command({175})}),
        FrameCounter(NormalVariable(20)),
    };
    GameData::WritePlayableGame(folder_.string(), game);

    EndLog.clear();
    Headless::RunOptions options;
    // Start-up installs the save files' own write-back and the downloads' abort; the
    // stand-ins take their places once the game runs.
    options.onFrame = [](int) {
        SceneServices.Save_FlushPending = [] { EndLog.push_back("flush " + std::to_string(Runtime.sceneIndex)); };
        SceneServices.Net_AbortDownload = [] { EndLog.push_back("shutdown"); };
    };
    options.gameFolder = folder_.string();
    options.frames = 200;
    options.steppedClock = true;
    options.variables = {NormalVariable(20), NormalVariable(21)};
    const Headless::RunResult result = Headless::RunGame(options);
    SceneServices.Save_FlushPending = nullptr;
    SceneServices.Net_AbortDownload = nullptr;

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_LT(result.framesPresented, 200);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    ASSERT_EQ(result.variables.size(), 2u);
    EXPECT_GE(std::stoi(result.variables[0].second), 5);
    EXPECT_EQ(result.variables[0].second, result.variables[1].second);

    // Every frame before writes back once with the scene index 1; the end writes back
    // once more with -1, then shuts down.
    ASSERT_GE(EndLog.size(), 2u);
    const std::vector<std::string> last(EndLog.end() - 2, EndLog.end());
    EXPECT_EQ(last, (std::vector<std::string>{"flush -1", "shutdown"}));
    for (std::size_t k = 0; k + 2 < EndLog.size(); ++k)
        EXPECT_EQ(EndLog[k], "flush 1") << k;
    const std::string ini = ReadText(folder_ / "Game.ini");
    EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
}

}  // namespace

// The whole program with queued keys: the player walks right on a generated map while
// the Right key is held, through the input update, the player's control and its steps.
//
// Worked out by hand: the game runs at 60 frames per second (frame factor 1) with
// 32-pixel tiles and half-tile steps (basic-data byte 8 is 0), and the player's speed 3
// reads the party speed table's 8 quarter pixels per frame, so one step of 16 pixels (64
// quarter pixels) glides for 8 frames. The player takes a step in the first frame that
// sees Right held and again in the frame its glide ends, that is every 8th frame while
// the key stays down: Right held for 20 updates gives steps at updates 1, 9 and 17,
// three half tiles (the key goes down after frame 10 and up after frame 30: 20 updates
// see it held). From the start tile (5, 7), half-tile X 10, the player ends at half-tile
// X 13, tile X 6 (13 halved and truncated), and Y stays 14.
//
// The player's two phases in a game of compatibility version 231: each frame runs the
// player's update phase, then the interpreters (the common-event interpreter, which starts
// a map event the player triggered, then the parallel common events in their order), then
// the player's input phase. Worked out by hand for the game below, with F the first frame
// whose input update sees the confirm key go down and c the counter after F's increment:
// - frame F: the update phase does nothing (no key, no step); "Count" makes the counter c;
//   "Wait"'s key-input wait sees the key and ends; the input phase then takes the confirm
//   key and starts the map event under the player (its start request).
// - frame F + 1: the common-event interpreter, idle, starts the requested event, which
//   copies the counter: c. "Count" makes it c + 1; "Wait" goes on past its wait and copies
//   it: c + 1.
// So the event's copy is one below the wait's. Were the input phase run first, the event
// would start and run in frame F itself, before "Count", and copy c - 1: two below.
//
// A message holds the player: a parallel common event shows a message in the first
// update and waits for it; nothing closes it (no confirm key comes). The player's input
// phase takes no step while a message or choice window is shown, so Right held from
// frame 20 to frame 40 leaves the player on half-tile X 10, tile X 5, as it started.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "PlayableGameWriter.h"

namespace MD_FILE_LOCAL {

using e2e::ExpectRunWentWell;
using e2e::KeyHeld;
using e2e::NormalVariable;

// Command 121: target = the value of variable `source` + 0.
GameData::CommandDesc CopyVariable(std::int32_t target, std::int32_t source)
{
    GameData::CommandDesc command;
    command.args = {121, target, source, 0, 1 << 3};
    return command;
}

// Command 121: target = the value of variable `source` + add.
GameData::CommandDesc AddToVariable(std::int32_t target, std::int32_t source, std::int32_t add)
{
    GameData::CommandDesc command;
    command.args = {121, target, source, add, 1 << 3};
    return command;
}

// Command 121: target = value + 0, both literal.
GameData::CommandDesc SetVariable(std::int32_t target, std::int32_t value)
{
    GameData::CommandDesc command;
    command.args = {121, target, value, 0, (1 << 2) | (1 << 3)};
    return command;
}

// A parallel common event that runs while variable `condition` is 0.
GameData::CommonEventDesc Parallel(std::string name, std::int32_t condition, std::vector<GameData::CommandDesc> commands)
{
    GameData::CommonEventDesc event;
    event.name = std::move(name);
    event.trigger = 0x22;
    event.conditionId = condition;
    event.conditionValue = 0;
    commands.push_back(GameData::CommandDesc{});
    event.commands = std::move(commands);
    return event;
}

using InputEndToEndTest = e2e::GameFolderTest;

// On the stepped clock: on the wall clock a loaded machine makes the game leave frames
// undrawn, run more updates per presented frame, and the player takes a step more than
// the script's frames give.
TEST_F(InputEndToEndTest, PlayerWalksRightWhileTheKeyIsHeld)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    GameData::MapDesc map;
    map.title = "Field";
    GameData::SetMap(game, 1, "MapData/Map001.mps", map);
    GameData::SetStartPosition(game, 1, 5, 7);
    // Tile flags of 0 let the player walk everywhere (a tile set without them passes
    // nowhere).
    game.tileSets.tileSets.front().tags.assign(64, 0);
    game.tileSets.tileSets.front().flags.assign(64, 0);
    // A parallel common event (while variable 1 is 0, which it stays) copies the player's
    // half-tile X and Y and its tile X (character values 9,180,002, 9,180,003, 9,180,000)
    // every frame.
    GameData::CommonEventDesc watch;
    watch.name = "Watch";
    watch.trigger = 0x22;
    watch.conditionId = NormalVariable(1);
    watch.conditionValue = 0;
    watch.commands = {CopyVariable(NormalVariable(10), 9180002), CopyVariable(NormalVariable(11), 9180003),
                      CopyVariable(NormalVariable(12), 9180000), GameData::CommandDesc{}};
    game.commonEvents.events = {watch};
    GameData::WritePlayableGame(folder_.string(), game);

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.frames = 70;
    options.steppedClock = true;
    options.events = KeyHeld(SDL_SCANCODE_RIGHT, 10, 30);
    options.variables = {NormalVariable(10), NormalVariable(11), NormalVariable(12)};
    const Headless::RunResult result = Headless::RunGame(options);

    ExpectRunWentWell(result, 70);
    const std::vector<std::pair<std::int32_t, std::string>> expected = {
        {NormalVariable(10), "13"}, {NormalVariable(11), "14"}, {NormalVariable(12), "6"}};
    EXPECT_EQ(result.variables, expected);
}

TEST_F(InputEndToEndTest, ConfirmKeyStartsItsEventAfterTheFramesScripts)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.basicData.values[15] = 231;
    GameData::MapDesc map;
    map.title = "Field";
    // The confirm-key event (start kind 0) stands on the player's own tile, so the confirm
    // key starts it whichever way the player faces: it copies the counter.
    GameData::EventDesc event;
    event.id = 0;
    event.name = "Confirm";
    event.x = 5;
    event.y = 7;
    event.pages.front().conditionHeader = 0;
    event.pages.front().commands = {CopyVariable(NormalVariable(3), NormalVariable(2)), GameData::CommandDesc{}};
    map.events = {event};
    GameData::SetMap(game, 1, "MapData/Map001.mps", map);
    GameData::SetStartPosition(game, 1, 5, 7);
    // "Count" adds 1 to the counter every frame; "Wait" waits for the confirm key (command
    // 123, basic keys, decide, waiting), then copies the counter and stops itself.
    GameData::CommandDesc waitForConfirm;
    waitForConfirm.args = {123, NormalVariable(5), 0x80 | 0x10};
    game.commonEvents.events = {
        Parallel("Count", NormalVariable(10), {AddToVariable(NormalVariable(2), NormalVariable(2), 1)}),
        Parallel("Wait", NormalVariable(11),
                 {waitForConfirm, CopyVariable(NormalVariable(6), NormalVariable(2)),
                  SetVariable(NormalVariable(11), 1)}),
    };
    GameData::WritePlayableGame(folder_.string(), game);

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.frames = 40;
    options.steppedClock = true;
    options.events = KeyHeld(SDL_SCANCODE_RETURN, 20, 22);
    options.variables = {NormalVariable(3), NormalVariable(5), NormalVariable(6)};
    const Headless::RunResult result = Headless::RunGame(options);

    ExpectRunWentWell(result, 40);
    ASSERT_EQ(result.variables.size(), 3u);
    const int eventCopy = std::stoi(result.variables[0].second);
    const int waitResult = std::stoi(result.variables[1].second);
    const int waitCopy = std::stoi(result.variables[2].second);
    // The wait took the decide key (10); both copies were made after the key went down.
    EXPECT_EQ(waitResult, 10);
    EXPECT_GT(eventCopy, 0);
    EXPECT_EQ(waitCopy - eventCopy, 1);
}

TEST_F(InputEndToEndTest, AMessageOfAParallelEventHoldsThePlayer)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    GameData::MapDesc map;
    map.title = "Field";
    GameData::SetMap(game, 1, "MapData/Map001.mps", map);
    GameData::SetStartPosition(game, 1, 5, 7);
    game.tileSets.tileSets.front().tags.assign(64, 0);
    game.tileSets.tileSets.front().flags.assign(64, 0);
    GameData::CommandDesc message;
    message.args = {101};
    message.strings = {"Wait"};
    game.commonEvents.events = {
        Parallel("Talk", NormalVariable(10), {message}),
        Parallel("Watch", NormalVariable(11),
                 {CopyVariable(NormalVariable(12), 9180002), CopyVariable(NormalVariable(13), 9180000)}),
    };
    GameData::WritePlayableGame(folder_.string(), game);

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.frames = 50;
    options.steppedClock = true;
    options.events = KeyHeld(SDL_SCANCODE_RIGHT, 20, 40);
    options.variables = {NormalVariable(12), NormalVariable(13)};
    const Headless::RunResult result = Headless::RunGame(options);

    ExpectRunWentWell(result, 50);
    const std::vector<std::pair<std::int32_t, std::string>> expected = {{NormalVariable(12), "10"},
                                                                        {NormalVariable(13), "5"}};
    EXPECT_EQ(result.variables, expected);
}

}  // namespace

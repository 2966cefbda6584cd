// The whole program saving a game and loading it again in a later run, on the stepped
// clock. An auto-run common event waits for a key (command 123 of the keyboard, waiting):
// S (scan code 0x1F, stored as 131) sets two variables, places the player on half tile (12, 10) through its character values,
// shows two squares as pictures and saves slot 3; L (0x26, stored as 138) loads slot 3.
// Run 1 presses S and closes; run 2 starts the same game afresh and presses L: the
// variables and the player's place read back as run 1 left them, and once the load's
// transition is over the frame is run 1's last frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "PlayableGameWriter.h"
#include "SaveFrameWriter.h"
#include "data/Random.h"
#include "services/Input.h"
#include "services/SaveFile.h"

namespace {

using e2e::Command;
using e2e::NormalVariable;

constexpr std::int32_t KeyboardWaiting = 0x180;
constexpr std::int32_t KeyS = 0x1F + 100;
constexpr std::int32_t KeyL = 0x26 + 100;
constexpr std::int32_t KeyR = 0x13 + 100;
constexpr std::int32_t SetLiteral = (1 << 2) | (1 << 3);
// The player's place as character values (party member 0): X and Y in half tiles.
constexpr std::int32_t PlayerX = 9180002;
constexpr std::int32_t PlayerY = 9180003;

// A square picture: number, x, y, colour.
GameData::CommandDesc Square(std::int32_t number, std::int32_t x, std::int32_t y, std::int32_t colour, std::uint8_t indent)
{
    return Command({150, 3 << 4, number, 0, 60, 40, 1, 255, x, y, 100, 0, 0, colour, 0}, indent, {"<SQUARE>"});
}

// With loadTwoDeep, L calls common event 1, which calls common event 2, which loads: the
// load replaces every interpreter while two callers wait on it.
void WriteGame(const std::filesystem::path& folder, bool loadTwoDeep = false)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    GameData::CommonEventDesc keys;
    keys.name = "Keys";
    keys.trigger = 0x21;
    keys.conditionId = NormalVariable(99);
    keys.conditionValue = 0;
    keys.commands = {
        Command({123, NormalVariable(20), KeyboardWaiting}),
        Command({111, 1, NormalVariable(20), KeyS, 2}),
        Command({401, 1}),
        Command({121, NormalVariable(10), 1234, 0, SetLiteral}, 1),
        Command({121, NormalVariable(11), -77, 0, SetLiteral}, 1),
        Command({121, PlayerX, 12, 0, SetLiteral}, 1),
        Command({121, PlayerY, 10, 0, SetLiteral}, 1),
        Square(1, 40, 30, 0x646400, 1),
        Square(2, 300, 200, 0x006464, 1),
        Command({220, 0, 3}, 1),
        Command({499}),
        Command({111, 1, NormalVariable(20), KeyL, 2}),
        Command({401, 1}),
        loadTwoDeep ? Command({210, 500001, 0}, 1) : Command({220, 1, 3}, 1),
        Command({499}),
        GameData::CommandDesc{},
    };
    game.commonEvents.events = {keys};
    if (loadTwoDeep) {
        GameData::CommonEventDesc outer;
        outer.name = "Outer";
        outer.commands = {Command({210, 500002, 0}), GameData::CommandDesc{}};
        GameData::CommonEventDesc inner;
        inner.name = "Inner";
        inner.commands = {Command({220, 1, 3}), GameData::CommandDesc{}};
        game.commonEvents.events.push_back(outer);
        game.commonEvents.events.push_back(inner);
    }
    GameData::WritePlayableGame(folder.string(), game);
}

std::vector<Headless::ScriptEvent> Press(SDL_Scancode key, int frame)
{
    return e2e::KeyHeld(key, frame, frame + 2);
}

using SaveEndToEndTest = e2e::GameFolderTest;

TEST_F(SaveEndToEndTest, AGameSavedInOneRunIsLoadedInTheNextAsItWasLeft)
{
    WriteGame(folder_);
    const std::vector<std::int32_t> watched = {NormalVariable(10), NormalVariable(11), PlayerX, PlayerY};

    Headless::RunOptions save;
    save.gameFolder = folder_.string();
    save.steppedClock = true;
    save.frames = 80;
    save.events = Press(SDL_SCANCODE_S, 20);
    save.variables = watched;
    save.pngs = {{80, (folder_ / "saved.png").string()}};
    const Headless::RunResult saved = Headless::RunGame(save);
    e2e::ExpectRunWentWell(saved, 80);
    const std::vector<std::pair<std::int32_t, std::string>> expected = {
        {NormalVariable(10), "1234"}, {NormalVariable(11), "-77"}, {PlayerX, "12"}, {PlayerY, "10"}};
    EXPECT_EQ(saved.variables, expected);
    const std::vector<std::uint8_t> file = e2e::ReadBytes(folder_ / "Save" / "SaveData03.sav");
    ASSERT_GT(file.size(), 22u);
    EXPECT_EQ(file[6], 'U');
    EXPECT_EQ(file[8], 0);

    Headless::RunOptions load;
    load.gameFolder = folder_.string();
    load.steppedClock = true;
    load.frames = 120;
    load.events = Press(SDL_SCANCODE_L, 20);
    load.variables = watched;
    load.pngs = {{120, (folder_ / "loaded.png").string()}};
    const Headless::RunResult loaded = Headless::RunGame(load);
    e2e::ExpectRunWentWell(loaded, 120);
    EXPECT_EQ(loaded.variables, expected);
    const std::vector<std::uint8_t> before = e2e::ReadBytes(folder_ / "saved.png");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(e2e::ReadBytes(folder_ / "loaded.png"), before);
}

TEST_F(SaveEndToEndTest, ALoadFromACommonEventCalledTwoDeepRestoresTheSavedState)
{
    WriteGame(folder_, true);
    const std::vector<std::int32_t> watched = {NormalVariable(10), NormalVariable(11), PlayerX, PlayerY};
    Headless::RunOptions save;
    save.gameFolder = folder_.string();
    save.steppedClock = true;
    save.frames = 60;
    save.events = Press(SDL_SCANCODE_S, 20);
    save.variables = watched;
    const Headless::RunResult saved = Headless::RunGame(save);
    e2e::ExpectRunWentWell(saved, 60);

    Headless::RunOptions load;
    load.gameFolder = folder_.string();
    load.steppedClock = true;
    load.frames = 120;
    load.events = Press(SDL_SCANCODE_L, 20);
    load.variables = watched;
    const Headless::RunResult loaded = Headless::RunGame(load);
    e2e::ExpectRunWentWell(loaded, 120);
    const std::vector<std::pair<std::int32_t, std::string>> expected = {
        {NormalVariable(10), "1234"}, {NormalVariable(11), "-77"}, {PlayerX, "12"}, {PlayerY, "10"}};
    EXPECT_EQ(loaded.variables, expected);
}

// A parallel common event waits for a key: S saves slot 3, R restarts the game as the
// replay of slot 4. Slot 4 is our writer's frame around slot 3's components with a replay
// block: the seed, 20 frames of nothing, 60 frames of Right (direction bit 3), then
// frames of nothing far beyond the run. The restarted game plays the log from its start.
TEST_F(SaveEndToEndTest, AReplayLoadedFromASaveRestartsTheGameInPlaybackOfItsLog)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    // A tile id without a flag word blocks every step, and the starter tile set has none:
    // open flag words let the replayed Right presses walk the player.
    game.tileSets.tileSets.front().flags.assign(32 + 16, 0);
    game.tileSets.tileSets.front().tags.assign(32 + 16, 0);
    GameData::CommonEventDesc keys;
    keys.name = "Keys";
    keys.trigger = 0x22;
    keys.conditionId = NormalVariable(99);
    keys.conditionValue = 0;
    keys.commands = {
        Command({123, NormalVariable(20), KeyboardWaiting}),
        Command({111, 1, NormalVariable(20), KeyS, 2}),
        Command({401, 1}),
        Command({220, 0, 3}, 1),
        Command({499}),
        Command({111, 1, NormalVariable(20), KeyR, 2}),
        Command({401, 1}),
        Command({220, 2, 4}, 1),
        Command({499}),
        GameData::CommandDesc{},
    };
    game.commonEvents.events = {keys};
    GameData::WritePlayableGame(folder_.string(), game);

    Headless::RunOptions save;
    save.gameFolder = folder_.string();
    save.steppedClock = true;
    save.frames = 40;
    save.events = Press(SDL_SCANCODE_S, 10);
    save.variables = {PlayerX, PlayerY};
    const Headless::RunResult saved = Headless::RunGame(save);
    e2e::ExpectRunWentWell(saved, 40);
    ASSERT_EQ(saved.variables.size(), 2u);
    const int startY = std::stoi(saved.variables[1].second);

    std::vector<std::uint8_t> plain = e2e::ReadBytes(folder_ / "Save" / "SaveData03.sav");
    ASSERT_TRUE(Save_OpenFrame(plain));
    const std::size_t titleLength = plain[21] | (plain[22] << 8);
    const std::size_t components = 23 + titleLength + 2;
    ASSERT_LT(components + 2, plain.size());
    GameData::SaveFrameOptions options;
    options.title.assign(plain.begin() + 23, plain.begin() + 23 + static_cast<std::ptrdiff_t>(titleLength) - 1);
    options.seeds = {0x31, 0x41, 0x59};
    options.components.assign(plain.begin() + static_cast<std::ptrdiff_t>(components), plain.end() - 2);
    std::vector<std::pair<std::uint8_t, std::int32_t>> replay = {{250, 12345}, {20, 0}, {60, 0x08}};
    for (int i = 0; i < 8; ++i)
        replay.emplace_back(240, 0);
    options.replay = replay;
    const std::vector<std::uint8_t> slot4 = GameData::WriteSaveFrame(options);
    std::ofstream(folder_ / "Save" / "SaveData04.sav", std::ios::binary)
        .write(reinterpret_cast<const char*>(slot4.data()), static_cast<std::streamsize>(slot4.size()));

    Headless::RunOptions replayRun;
    replayRun.gameFolder = folder_.string();
    replayRun.steppedClock = true;
    replayRun.frames = 200;
    replayRun.events = Press(SDL_SCANCODE_R, 10);
    replayRun.variables = {PlayerX, PlayerY};
    const Headless::RunResult replayed = Headless::RunGame(replayRun);
    // The game restarted in playback of the saved log: past the seed, the 20 idle frames
    // and the 60 frames of Right, into the idle runs.
    EXPECT_TRUE(ReplayPlayback);
    EXPECT_GE(Replay_Log.readPosition, 3);
    EXPECT_GE(Replay_Log.framesPlayed, 80);
    // The playback is process-wide: the runs that follow in this process play live.
    ReplayPlayback = false;
    Replay_RestartPending = false;
    e2e::ExpectRunWentWell(replayed, 200);
    ASSERT_EQ(replayed.variables.size(), 2u);
    EXPECT_EQ(std::stoi(replayed.variables[1].second), startY);
    // Nothing but the log's 60 frames of Right moves the player (the run itself presses
    // only R): it walked right from tile 0 by whole tiles (half-tile X even), and 60
    // frames carry it less than the map's 20 tiles.
    const int x = std::stoi(replayed.variables[0].second);
    EXPECT_GT(x, 0);
    EXPECT_EQ(x % 2, 0);
    EXPECT_LT(x, 2 * 20);
}

}  // namespace

// The whole program saving a game and loading it again in a later run, on the stepped
// clock. An auto-run common event waits for a key (command 123 of the keyboard, waiting):
// S (scan code 0x1F, stored as 131) sets two variables, places the player on half tile (12, 10) through its character values,
// shows two squares as pictures, starts BGM entry 0 and saves slot 3; L (0x26, stored as
// 138) loads slot 3. Run 1 presses S and closes; run 2 starts the same game afresh and
// presses L: the variables and the player's place read back as run 1 left them, and once
// the load's transition is over the frame is run 1's last frame.
//
// BGM entry 0 is a sine of 441 Hz (12 s, 44,100 Hz mono; its fall to silence starts at
// 6 s, long after the runs below end): the loaded game plays it again, so after the
// fade-in the output rises through zero 441 times a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "PlayableGameWriter.h"
#include "SaveFrameWriter.h"
#include "WavWriter.h"
#include "data/Random.h"
#include "services/Input.h"
#include "services/SaveFile.h"

namespace MD_FILE_LOCAL {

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

constexpr double SineHz = 441.0;
constexpr int SampleRate = 44100;

// Where the load of slot 3 runs.
enum class LoadFrom {
    KeysEvent,            // L in the keys event
    CommonEventTwoDeep,   // L calls common event 1, which calls common event 2, which loads:
                          // the load replaces every interpreter while two callers wait on it
    ConfirmKeyMapEvent,   // the map event on the tile below the player's start, started by
                          // the confirm key (the player faces down); the keys event then
                          // runs in parallel, since an auto-run one keeps map events from
                          // starting
};

void WriteGame(const std::filesystem::path& folder, LoadFrom loadFrom = LoadFrom::KeysEvent)
{
    const bool loadTwoDeep = loadFrom == LoadFrom::CommonEventTwoDeep;
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.systemDatabase.types.at(1).records = {GameData::DbRecordDesc{{100, 100, 0}, {"BGM/Sine.wav"}}};
    game.files.emplace_back("BGM/Sine.wav", GameData::MakeToneWav(SampleRate, 12000, SineHz, 0.5));
    GameData::CommonEventDesc keys;
    keys.name = "Keys";
    keys.trigger = loadFrom == LoadFrom::ConfirmKeyMapEvent ? 0x22 : 0x21;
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
        Command({140, 0, 0, 0, 0}, 1),   // play BGM entry 0
        Command({220, 0, 3}, 1),
        Command({499}),
        Command({111, 1, NormalVariable(20), KeyL, 2}),
        Command({401, 1}),
        loadTwoDeep ? Command({210, 500001, 0}, 1) : Command({220, 1, 3}, 1),
        Command({499}),
        GameData::CommandDesc{},
    };
    if (loadFrom == LoadFrom::ConfirmKeyMapEvent) {
        // Whole-tile steps: the cell the player faces is the next tile (with half-tile
        // steps it would be the lower half of the player's own tile, and the loader one
        // half step further on would not start).
        game.basicData.options[8] = 1;
        // The keys event keeps only its S branch.
        keys.commands.erase(keys.commands.begin() + 12, keys.commands.end() - 1);
        GameData::EventDesc loader;
        loader.name = "Loader";
        loader.x = 0;
        loader.y = 1;
        GameData::PageDesc& page = loader.pages.front();
        page.conditionHeader = 0;   // started by the confirm key
        page.commands = {Command({220, 1, 3}), GameData::CommandDesc{}};
        GameData::MapDesc map;
        map.events = {loader};
        GameData::SetMap(game, 0, "MapData/Map000.mps", map);
    }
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

// A stepped-clock run of the game in `folder` for `frames` frames that presses `key` at
// frame `at` and reads the `watched` variables after it.
Headless::RunOptions PressRun(const std::filesystem::path& folder, int frames, SDL_Scancode key, int at,
                              std::vector<std::int32_t> watched = {})
{
    Headless::RunOptions options;
    options.gameFolder = folder.string();
    options.steppedClock = true;
    options.frames = frames;
    options.events = Press(key, at);
    options.variables = std::move(watched);
    return options;
}

using SaveEndToEndTest = e2e::GameFolderTest;

TEST_F(SaveEndToEndTest, AGameSavedInOneRunIsLoadedInTheNextAsItWasLeft)
{
    WriteGame(folder_);
    const std::vector<std::int32_t> watched = {NormalVariable(10), NormalVariable(11), PlayerX, PlayerY};

    Headless::RunOptions save = PressRun(folder_, 80, SDL_SCANCODE_S, 20, watched);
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

    Headless::RunOptions load = PressRun(folder_, 120, SDL_SCANCODE_L, 20, watched);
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
    WriteGame(folder_, LoadFrom::CommonEventTwoDeep);
    const std::vector<std::int32_t> watched = {NormalVariable(10), NormalVariable(11), PlayerX, PlayerY};
    Headless::RunOptions save = PressRun(folder_, 60, SDL_SCANCODE_S, 20, watched);
    const Headless::RunResult saved = Headless::RunGame(save);
    e2e::ExpectRunWentWell(saved, 60);

    Headless::RunOptions load = PressRun(folder_, 120, SDL_SCANCODE_L, 20, watched);
    const Headless::RunResult loaded = Headless::RunGame(load);
    e2e::ExpectRunWentWell(loaded, 120);
    const std::vector<std::pair<std::int32_t, std::string>> expected = {
        {NormalVariable(10), "1234"}, {NormalVariable(11), "-77"}, {PlayerX, "12"}, {PlayerY, "10"}};
    EXPECT_EQ(loaded.variables, expected);
}

TEST_F(SaveEndToEndTest, ALoadFromAConfirmKeyMapEventRestoresTheSavedState)
{
    WriteGame(folder_, LoadFrom::ConfirmKeyMapEvent);
    const std::vector<std::int32_t> watched = {NormalVariable(10), NormalVariable(11), PlayerX, PlayerY};
    Headless::RunOptions save = PressRun(folder_, 60, SDL_SCANCODE_S, 20, watched);
    const Headless::RunResult saved = Headless::RunGame(save);
    e2e::ExpectRunWentWell(saved, 60);
    const std::vector<std::pair<std::int32_t, std::string>> expected = {
        {NormalVariable(10), "1234"}, {NormalVariable(11), "-77"}, {PlayerX, "12"}, {PlayerY, "10"}};
    EXPECT_EQ(saved.variables, expected);
    ASSERT_TRUE(std::filesystem::exists(folder_ / "Save" / "SaveData03.sav"));

    // The player starts on tile (0, 0) facing down, at the loader's tile (0, 1).
    Headless::RunOptions load = PressRun(folder_, 120, SDL_SCANCODE_RETURN, 20, watched);
    const Headless::RunResult loaded = Headless::RunGame(load);
    e2e::ExpectRunWentWell(loaded, 120);
    EXPECT_EQ(loaded.variables, expected);
    const std::vector<std::uint8_t> errors = e2e::ReadBytes(folder_ / "Game_ErrorLog.txt");
    EXPECT_TRUE(errors.empty()) << std::string(errors.begin(), errors.end());
}

// The left channel of the runner's capture (stereo 32-bit float frames).
std::vector<float> LeftChannel(const std::vector<std::uint8_t>& bytes)
{
    std::vector<float> samples(bytes.size() / 8);
    for (std::size_t i = 0; i < samples.size(); ++i)
        std::memcpy(&samples[i], bytes.data() + 8 * i, 4);
    return samples;
}

// The pitch in [from, to) from its rising zero crossings. The typical time between two
// crossings is their median, so that a block the sound device was late with (a gap or a
// jump of phase on a loaded machine) moves no more than one or two of them. 0 when fewer
// than three.
double ZeroCrossingHz(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    const std::vector<double> crossings = e2e::RisingZeroCrossings(samples, from, to);
    if (crossings.size() < 3)
        return 0.0;
    std::vector<double> periods;
    for (std::size_t k = 1; k < crossings.size(); ++k)
        periods.push_back(crossings[k] - crossings[k - 1]);
    std::nth_element(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2), periods.end());
    return SampleRate / periods[periods.size() / 2];
}

// The same game in two processes of the runner. Run 1 (stepped clock) presses S at frame
// 20 and closes after frame 80. Run 2 keeps real time, so that its sound output covers
// its 5 seconds: it presses L at frame 20 and closes after frame 300. The load's
// transition is long over by then, and so is the music's fade-in: the last second and a
// half of the output but its final quarter second is the sine, 441 Hz within 2 %.
TEST_F(SaveEndToEndTest, TwoProcessesSaveAndLoadTheSameGame)
{
    WriteGame(folder_);
    const std::string runner = e2e::Quoted(MD_HEADLESS_EXE) + " --game " + e2e::Quoted(folder_.string());
    const std::string watched = " --var " + std::to_string(NormalVariable(10)) + "," +
                                std::to_string(NormalVariable(11)) + "," + std::to_string(PlayerX) + "," +
                                std::to_string(PlayerY);
    const std::filesystem::path savedPng = folder_ / "run1.png";
    const std::filesystem::path savedVars = folder_ / "run1.txt";
    const e2e::Ran run1 = e2e::RunCommand(runner + " --stepped-clock --frames 80 --event '20 key-down S'" +
                                          " --event '22 key-up S' --png 80=" + e2e::Quoted(savedPng.string()) +
                                          watched + " --dump-vars " + e2e::Quoted(savedVars.string()));
    ASSERT_EQ(run1.status, 0) << run1.output;
    ASSERT_TRUE(std::filesystem::exists(folder_ / "Save" / "SaveData03.sav")) << run1.output;

    const std::filesystem::path loadedPng = folder_ / "run2.png";
    const std::filesystem::path loadedVars = folder_ / "run2.txt";
    const std::filesystem::path capture = folder_ / "run2.raw";
    const e2e::Ran run2 = e2e::RunCommand(runner + " --frames 300 --event '20 key-down L' --event '22 key-up L'" +
                                          " --png 300=" + e2e::Quoted(loadedPng.string()) + watched +
                                          " --dump-vars " + e2e::Quoted(loadedVars.string()) + " --audio " +
                                          e2e::Quoted(capture.string()));
    ASSERT_EQ(run2.status, 0) << run2.output;

    const std::vector<std::uint8_t> vars1 = e2e::ReadBytes(savedVars);
    const std::string expectedVars = std::to_string(NormalVariable(10)) + "=1234\n" +
                                     std::to_string(NormalVariable(11)) + "=-77\n" + std::to_string(PlayerX) +
                                     "=12\n" + std::to_string(PlayerY) + "=10\n";
    EXPECT_EQ(std::string(vars1.begin(), vars1.end()), expectedVars);
    EXPECT_EQ(e2e::ReadBytes(loadedVars), vars1);
    const std::vector<std::uint8_t> frame1 = e2e::ReadBytes(savedPng);
    ASSERT_FALSE(frame1.empty());
    EXPECT_EQ(e2e::ReadBytes(loadedPng), frame1);

    const std::vector<float> samples = LeftChannel(e2e::ReadBytes(capture));
    const std::size_t second = SampleRate;
    ASSERT_GE(samples.size(), 2 * second) << "frames of sound captured";
    const std::size_t from = samples.size() - second * 3 / 2;
    const std::size_t to = samples.size() - second / 4;
    const double hz = ZeroCrossingHz(samples, from, to);
    EXPECT_NEAR(hz, SineHz, SineHz * 0.02) << samples.size() << " frames of sound captured";
}

// A flipped byte inside a saved text (the pictures' "<SQUARE>") keeps every record
// readable, but the file's sum no longer holds: the file is moved to ".broken" and the
// program ends with status 1.
TEST_F(SaveEndToEndTest, AFlippedByteInASavedTextBreaksTheFileAndEndsTheProgram)
{
    WriteGame(folder_);
    Headless::RunOptions save = PressRun(folder_, 60, SDL_SCANCODE_S, 20);
    e2e::ExpectRunWentWell(Headless::RunGame(save), 60);

    const std::filesystem::path file = folder_ / "Save" / "SaveData03.sav";
    std::vector<std::uint8_t> bytes = e2e::ReadBytes(file);
    std::vector<std::uint8_t> plain = bytes;
    ASSERT_TRUE(Save_OpenFrame(plain));
    const std::string text = "<SQUARE>";
    const auto found = std::search(plain.begin(), plain.end(), text.begin(), text.end());
    ASSERT_NE(found, plain.end());
    // The scrambling is an XOR: flipping a bit of the file flips the same bit of the text
    // ('S' becomes 'R').
    bytes[static_cast<std::size_t>(found - plain.begin()) + 1] ^= 0x01;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    const e2e::Ran run = e2e::RunCommand(e2e::Quoted(MD_HEADLESS_EXE) + " --game " + e2e::Quoted(folder_.string()) +
                                         " --stepped-clock --frames 60 --event '20 key-down L' --event '22 key-up L'");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(e2e::ReadBytes(folder_ / "Save" / "SaveData03.sav.broken"), bytes);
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

    Headless::RunOptions save = PressRun(folder_, 40, SDL_SCANCODE_S, 10, {PlayerX, PlayerY});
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

    Headless::RunOptions replayRun = PressRun(folder_, 200, SDL_SCANCODE_R, 10, {PlayerX, PlayerY});
    const Headless::RunResult replayed = Headless::RunGame(replayRun);
    // The game restarted in playback of the saved log: past the seed, the 20 idle frames
    // and the 60 frames of Right, into the idle runs.
    EXPECT_TRUE(ReplayPlayback);
    EXPECT_GE(Replay_Log.readPosition, 3);
    EXPECT_GE(Replay_Log.framesPlayed, 80);
    // The playback outlives the run (a later run of the program starts live by itself):
    // the tests that follow in this process call the saves directly and must not see it.
    ReplayPlayback = false;
    ReplayEnded = false;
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

// ---- calls by name after a load ----

constexpr std::int32_t KeyA = 0x1E + 100;
constexpr std::int32_t KeyB = 0x30 + 100;
constexpr std::int32_t KeyC = 0x2E + 100;

// "variable += 1" (literal operand).
GameData::CommandDesc AddOne(std::int32_t variable, std::int32_t amount = 1)
{
    return Command({121, NormalVariable(variable), amount, 0, 1 << 8});
}

// A common event of one addition.
GameData::CommonEventDesc Adder(const std::string& name, std::int32_t variable, std::int32_t amount)
{
    GameData::CommonEventDesc event;
    event.name = name;
    event.commands = {AddOne(variable, amount), GameData::CommandDesc{}};
    return event;
}

// The auto-run keys event of the two games below: it waits for a key and runs the
// commands given for that key.
GameData::CommonEventDesc KeysEvent(const std::vector<std::pair<std::int32_t, std::vector<GameData::CommandDesc>>>& keys)
{
    GameData::CommonEventDesc event;
    event.name = "Keys";
    event.trigger = 0x21;
    event.conditionId = NormalVariable(99);
    event.conditionValue = 0;
    event.commands = {Command({123, NormalVariable(20), KeyboardWaiting})};
    for (const auto& [key, commands] : keys) {
        event.commands.push_back(Command({111, 1, NormalVariable(20), key, 2}));
        event.commands.push_back(Command({401, 1}));
        for (GameData::CommandDesc command : commands) {
            command.indent = 1;
            event.commands.push_back(command);
        }
        event.commands.push_back(Command({499}));
    }
    event.commands.push_back(GameData::CommandDesc{});
    return event;
}

std::vector<Headless::ScriptEvent> Presses(const std::vector<std::pair<SDL_Scancode, int>>& keys)
{
    std::vector<Headless::ScriptEvent> events;
    for (const auto& [key, frame] : keys) {
        const std::vector<Headless::ScriptEvent> press = Press(key, frame);
        events.insert(events.end(), press.begin(), press.end());
    }
    return events;
}

// Outside test play. S calls "a.common" and saves slot 1, L loads slot 1, B calls
// "b.common", A calls "a.common" again. "a.common" holds one event adding 1 to variable
// 21, "b.common" one adding 1 to variable 22. Worked by hand, pressing S, L, B, A:
// - S: a.common's event is inserted after the game's one common event, as number 1, and
//   runs: variable 21 = 1, which the save keeps.
// - L: the loaded game has the game's own common events again, and no inserted file.
// - B: b.common's event is inserted as number 1 and runs: variable 22 = 1.
// - A: a.common is inserted anew, as number 2, and runs: variable 21 = 2.
// Had the table of inserted files outlived the load, A would run number 1, b.common's
// event: variable 21 = 1 and 22 = 2.
TEST_F(SaveEndToEndTest, AfterALoadACommonFileIsInsertedAgainAndItsOwnEventRuns)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.commonEvents.events = {KeysEvent({
        {KeyS, {Command({300, 0, 0}, 0, {"a.common"}), Command({220, 0, 1})}},
        {KeyL, {Command({220, 1, 1})}},
        {KeyB, {Command({300, 0, 0}, 0, {"b.common"})}},
        {KeyA, {Command({300, 0, 0}, 0, {"a.common"})}},
    })};
    game.gameFolderFiles = {{"a.common", GameData::BuildCommonExportFile({Adder("FromA", 21, 1)}, true)},
                            {"b.common", GameData::BuildCommonExportFile({Adder("FromB", 22, 1)}, true)}};
    GameData::WritePlayableGame(folder_.string(), game);

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = 200;
    options.events =
        Presses({{SDL_SCANCODE_S, 20}, {SDL_SCANCODE_L, 50}, {SDL_SCANCODE_B, 120}, {SDL_SCANCODE_A, 150}});
    options.variables = {NormalVariable(21), NormalVariable(22)};
    const Headless::RunResult result = Headless::RunGame(options);
    e2e::ExpectRunWentWell(result, 200);
    const std::vector<std::pair<std::int32_t, std::string>> expected = {{NormalVariable(21), "2"},
                                                                       {NormalVariable(22), "1"}};
    EXPECT_EQ(result.variables, expected);
}

// In test play a load reads the common events again, as they are on disk now, and a call
// by name finds them. "CommonEvent.dat" starts as 0 "Keys", 1 "Old" (variable 21 += 1).
// S saves slot 1; then (frame 35) the file is written anew as 0 "Keys", 1 "New" (variable
// 22 += 1), 2 "Old" (variable 21 += 10); L loads slot 1; C calls "Old" by name. Worked by
// hand: "Old" now names number 2, so variable 21 = 10 and 22 = 0 (a name index kept from
// start-up would run number 1, "New": 22 = 1).
TEST_F(SaveEndToEndTest, InTestPlayALoadNamesTheCommonEventsAsTheyAreOnDisk)
{
    const GameData::CommonEventDesc keys = KeysEvent({
        {KeyS, {Command({220, 0, 1})}},
        {KeyL, {Command({220, 1, 1})}},
        {KeyC, {Command({300, 0, 0}, 0, {"Old"})}},
    });
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.commonEvents.events = {keys, Adder("Old", 21, 1)};
    GameData::WritePlayableGame(folder_.string(), game);
    GameData::CommonEventFileDesc edited = game.commonEvents;
    edited.events = {keys, Adder("New", 22, 1), Adder("Old", 21, 10)};
    const std::vector<std::uint8_t> editedBytes = GameData::BuildCommonEventFile(edited);
    const std::filesystem::path file = folder_ / "Data" / "BasicData" / "CommonEvent.dat";
    ASSERT_TRUE(std::filesystem::exists(file));

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.gameWords = {"Test_Of_Main"};
    options.steppedClock = true;
    options.frames = 160;
    options.events = Presses({{SDL_SCANCODE_S, 20}, {SDL_SCANCODE_L, 50}, {SDL_SCANCODE_C, 120}});
    options.onFrame = [&](int frame) {
        if (frame == 35)
            std::ofstream(file, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(editedBytes.data()), static_cast<std::streamsize>(editedBytes.size()));
    };
    options.variables = {NormalVariable(21), NormalVariable(22)};
    const Headless::RunResult result = Headless::RunGame(options);
    e2e::ExpectRunWentWell(result, 160);
    const std::vector<std::pair<std::int32_t, std::string>> expected = {{NormalVariable(21), "10"},
                                                                       {NormalVariable(22), "0"}};
    EXPECT_EQ(result.variables, expected);
}

}  // namespace

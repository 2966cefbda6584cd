// The whole program, run headless on generated games through the runner: start-up, the
// restart pass, the frame loop and shut-down, with the data in a folder or in an archive
// beside the executable; a folder without game data; and an error report in test play.
// Each run starts the whole program, so each test makes one run and checks all it shows.
//
// Expected values are the program's own texts and rules, worked out by hand: shut-down
// writes "Start=0"; a data location that finds neither the data folder nor its archive
// shows "以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s"
// with the executable's folder and "Data/" and ends with status 1, leaving "Game.ini"
// alone; a database read of a missing record shows the database's report with the place,
// and the frame driver's report after the dispatch, each as three lines and the
// separator, every line ending CR CR LF in the error log.
//
// Positions are held in half tiles, two per tile: the start place's tile (5, 7) puts the
// player at (10, 14); an event whose record says tile (2, 4) stands at (4, 8), and a
// first page with option flag 0x80 moves it half a tile left, to 2 x 2 - 1 = 3. The
// character values read slot 2 and 3 as the half-tile X and Y and slot 0 as the X in
// tiles, the half-tile X halved and truncated (3 gives 1). A map file that cannot be
// opened shows "読み込みエラー" with "マップファイル %s がありません" and the path opened:
// the executable's folder with each backslash from the fifth character on made "/", then
// the data folder and the file's name.
//
// The tile sets are read at every restart pass, the first one at start-up included: a
// "BasicData/TileSetData.dat" that is missing or has a version byte other than 0xCF to
// 0xD2 ends the program with the tile-set file's box, "ファイル読み込みエラー" with
// "タイルセットデータの読み込みに失敗しました", and status 1, as a broken one does;
// rather than a game without tile sets. A later pass is started the way the return to
// the title starts it, by the scene index 0.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveWriter.h"
#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "PlayableGameWriter.h"
#include "data/DataLocation.h"
#include "interpreter/EventPosition.h"
#include "map/RuntimeState.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;
using e2e::KeyHeld;
using e2e::NormalVariable;
using e2e::RunOnceAtStart;

// Command 121: target = A + B. literalA: A is a number rather than a variable ID.
GameData::CommandDesc SetVariable(std::int32_t target, std::int32_t a, bool literalA = true)
{
    GameData::CommandDesc command;
    command.args = {121, target, a, 0, (literalA ? 1 << 2 : 0) | (1 << 3)};
    return command;
}

// A game whose one common event runs at the start while variable 1 is 0 (auto-run, equal)
// and runs the commands given, then sets variable 1 to 1 so that it runs once.
GameData::PlayableGameDesc GameWithStartEvent(std::vector<GameData::CommandDesc> commands)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.commonEvents.events = {RunOnceAtStart("Start", std::move(commands))};
    return game;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder as the program sees it on drive Z:, ending in a backslash.
std::string WindowsFolder(const fs::path& folder)
{
    std::string text = "Z:";
    for (char c : folder.string())
        text += c == '/' ? '\\' : c;
    return text + '\\';
}

class EndToEndTest : public e2e::GameFolderTest {
protected:    Headless::RunResult Run(std::vector<std::string> words, int frames, std::vector<std::int32_t> variables = {},
                            std::vector<Headless::ScriptEvent> events = {}) const
    {
        Headless::RunOptions options;
        options.gameFolder = folder_.string();
        options.gameWords = std::move(words);
        options.frames = frames;
        options.variables = std::move(variables);
        options.events = std::move(events);
        return Headless::RunGame(options);
    }
};

// Map 1 ("MapData/Map001.mps", 20 x 15) is the start at tile (5, 7); it holds event 3 at
// tile (2, 4) whose one page places it half a tile further left.
GameData::PlayableGameDesc GameStartingOnMapOne(std::vector<GameData::CommandDesc> startCommands)
{
    GameData::PlayableGameDesc game = GameWithStartEvent(std::move(startCommands));
    GameData::EventDesc event;
    event.id = 3;
    event.x = 2;
    event.y = 4;
    event.pages.front().route.b[4] |= 0x80;
    GameData::MapDesc map;
    map.title = "Field";
    map.events = {event};
    GameData::SetMap(game, 1, "MapData/Map001.mps", map);
    GameData::SetStartPosition(game, 1, 5, 7);
    return game;
}

// The plain and the archived game play 60 frames, take the window close and end normally.
void ExpectNormalSixtyFrames(const Headless::RunResult& result, const fs::path& folder)
{
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.framesPresented, 60);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    const std::string ini = ReadFile(folder / "Game.ini");
    EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
    // The start event ran on the first frame.
    ASSERT_EQ(result.variables.size(), 1u);
    EXPECT_EQ(result.variables[0].second, "2026");
}

TEST_F(EndToEndTest, PlainGameRunsSixtyFramesAndEndsOnWindowClose)
{
    GameData::WritePlayableGame(folder_.string(), GameWithStartEvent({SetVariable(NormalVariable(0), 2026)}));
    ExpectNormalSixtyFrames(Run({}, 60, {NormalVariable(0)}), folder_);
}

TEST_F(EndToEndTest, ArchivedGameRunsSixtyFramesAndEndsOnWindowClose)
{
    GameData::WritePlayableGame(folder_.string(), GameWithStartEvent({SetVariable(NormalVariable(0), 2026)}));
    // The data folder packed into "Data.zelk" beside the executable, enciphered with the
    // key of the archive kind the player reads without a list file.
    MdArchiveTool::ArchiveWriteOptions packing;
    packing.keyString = std::string(reinterpret_cast<const char*>(ArchiveKindBaseKeyCodes), ArchiveKindBaseKeyLength);
    packing.compression = MdArchiveTool::MemberCompression::LZ;
    std::string error;
    ASSERT_TRUE(MdArchiveTool::PackFolder(folder_ / "Data", folder_ / "Data.zelk", packing, &error)) << error;
    fs::remove_all(folder_ / "Data");

    ExpectNormalSixtyFrames(Run({}, 60, {NormalVariable(0)}), folder_);
}

TEST_F(EndToEndTest, StartPlaceAndHalfTileEventPlacementReadAsCharacterValues)
{
    // Character values: 9,180,000 + slot the player; 9,100,000 + 10 x id + slot a map event.
    GameData::WritePlayableGame(folder_.string(),
                                GameStartingOnMapOne({SetVariable(NormalVariable(10), 9180002, false),
                                                      SetVariable(NormalVariable(11), 9180003, false),
                                                      SetVariable(NormalVariable(12), 9100032, false),
                                                      SetVariable(NormalVariable(13), 9100033, false),
                                                      SetVariable(NormalVariable(14), 9100030, false)}));
    const Headless::RunResult result =
        Run({}, 10,
            {NormalVariable(10), NormalVariable(11), NormalVariable(12), NormalVariable(13), NormalVariable(14)});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.framesPresented, 10);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    const std::vector<std::pair<std::int32_t, std::string>> expected = {
        {NormalVariable(10), "10"}, {NormalVariable(11), "14"}, {NormalVariable(12), "3"},
        {NormalVariable(13), "8"},  {NormalVariable(14), "1"},
    };
    EXPECT_EQ(result.variables, expected);
}

TEST_F(EndToEndTest, MissingStartMapFileShowsTheMapLoaderBoxAndExitsWithOne)
{
    GameData::WritePlayableGame(folder_.string(), GameStartingOnMapOne({}));
    fs::remove(folder_ / "Data" / "MapData" / "Map001.mps");
    const Headless::RunResult result = Run({}, 10);

    EXPECT_EQ(result.exitStatus, 1);
    // After start-up the program keeps its folder with "/" from the fifth character on.
    std::string exeFolder = WindowsFolder(folder_);
    for (std::size_t i = 4; i < exeFolder.size(); ++i)
        if (exeFolder[i] == '\\')
            exeFolder[i] = '/';
    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0].caption, "読み込みエラー");
    EXPECT_EQ(result.boxes[0].text, "マップファイル " + exeFolder + "Data/MapData/Map001.mps がありません");
    EXPECT_EQ(result.boxes[0].type, 1u);   // MB_OKCANCEL; the answer changes nothing
}

TEST_F(EndToEndTest, UnreadableTileSetsShowTheTileSetBoxAndExitWithOneAtEveryPass)
{
    struct Case {
        const char* what;
        bool removed;       // else the version byte becomes 0xD3
        int damagedAfter;   // 0: before the start; else after that frame, with a return to the title
    };
    const Case cases[] = {
        {"missing at start-up", true, 0},
        {"unknown version at start-up", false, 0},
        {"missing at a later pass", true, 15},
        {"unknown version at a later pass", false, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path game = folder_ / (std::string(c.removed ? "missing" : "version") + std::to_string(c.damagedAfter));
        GameData::WritePlayableGame(game.string(), GameData::StarterGame());
        const fs::path tileSets = game / "Data" / "BasicData" / "TileSetData.dat";
        std::vector<std::uint8_t> bytes = e2e::ReadBytes(tileSets);
        ASSERT_GT(bytes.size(), 10u);
        ASSERT_EQ(bytes[8], 'M');  // plain: the version byte follows the 10-byte header
        bytes[10] = 0xD3;
        auto damage = [&] {
            if (c.removed) {
                fs::remove(tileSets);
                return;
            }
            std::ofstream out(tileSets, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        };
        if (c.damagedAfter == 0)
            damage();

        Headless::RunOptions options;
        options.gameFolder = game.string();
        options.frames = 40;
        options.steppedClock = true;
        options.onFrame = [&](int frame) {
            if (c.damagedAfter != 0 && frame == c.damagedAfter) {
                damage();
                Runtime.sceneIndex = 0;
            }
        };
        const Headless::RunResult result = Headless::RunGame(options);

        EXPECT_EQ(result.exitStatus, 1);
        // At start-up the scene never runs: only start-up's own screens are presented,
        // and the scene's first frame would be the 10th.
        if (c.damagedAfter == 0)
            EXPECT_LT(result.framesPresented, 10);
        else
            EXPECT_GE(result.framesPresented, c.damagedAfter);
        ASSERT_EQ(result.boxes.size(), 1u);
        EXPECT_EQ(result.boxes[0].caption, "ファイル読み込みエラー");
        EXPECT_EQ(result.boxes[0].text, "タイルセットデータの読み込みに失敗しました");
        EXPECT_EQ(result.boxes[0].type, 1u);   // MB_OKCANCEL
    }
}

TEST_F(EndToEndTest, FolderWithoutGameDataShowsTheDataLocationBoxAndExitsWithOne)
{
    // Japanese system messages before the game's data is read.
    const char* saved = getenv("LC_ALL");
    const std::string savedValue = saved != nullptr ? saved : "";
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    const Headless::RunResult result = Run({}, 60);
    if (saved != nullptr)
        setenv("LC_ALL", savedValue.c_str(), 1);
    else
        unsetenv("LC_ALL");

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.framesPresented, 0);
    const std::string exeFolder = WindowsFolder(folder_);
    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0].caption, "Error!");
    EXPECT_EQ(result.boxes[0].text,
              "以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n " + exeFolder + "Data/");
    // Start-up failed before reading the settings: the player's file is left alone.
    EXPECT_FALSE(fs::exists(folder_ / "Game.ini"));
}

TEST_F(EndToEndTest, DatabaseReadOutOfRangeInTestPlayFillsTheErrorLogAndTheDebugLog)
{
    // Variable 0 = user database type 0, data 5, item 0: the type has no records.
    constexpr std::int32_t MissingUserCell = 1000000000 + 0 * 1000000 + 5 * 100 + 0;
    GameData::WritePlayableGame(folder_.string(),
                                GameWithStartEvent({SetVariable(NormalVariable(0), MissingUserCell, false)}));
    // Each report holds the game until it is dismissed: Enter goes down from the first
    // frame on (a fresh press dismisses the first panel, a press held over ten polls the
    // second) and comes up once both are gone. A panel is presented at every poll of its
    // wait, so the frames count on meanwhile: the second panel goes at most 2 x 11 polls
    // after the scene's first frame (10), well before the release.
    const Headless::RunResult result =
        Run({"Test_Of_Main", "Use_Debug_Window"}, 60, {NormalVariable(0)}, KeyHeld(SDL_SCANCODE_RETURN, 1, 45));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.boxes.empty()) << result.boxes.front().caption << ": " << result.boxes.front().text;
    // A missing record reads as the item's initial value, here none: 0.
    ASSERT_EQ(result.variables.size(), 1u);
    EXPECT_EQ(result.variables[0].second, "0");

    // The auto-run common event 0 runs without a map event; the database's report names
    // its line 0. The frame driver adds its own once the dispatcher returns: the
    // dispatcher runs on through the next command and the end of the script (the loader
    // makes the last command the end), which ends the run and leaves the line at -1.
    const std::string report = "【ユーザDB】エラー：タイプ 0 に存在しないデータ番号 5 を読みに行っています";
    const std::string place = "処理地点:【コモンEv 0 行 0 】";
    const std::string driver = "Ev-1 Common0 Line-1 DBの存在しない部分を読みに行こうとしました";
    const std::string end = "\r\r\n";
    EXPECT_EQ(ReadFile(folder_ / "Game_ErrorLog.txt"),
              report + end + place + end + end + "--------------------" + end + driver + end + end + end +
                  "--------------------" + end);

    // The debug log holds the report with the running place, in the data code page.
    const std::string debugLine =
        GameData::EncodeText(report + "\r\n" + place + "\r\n" + " -->[ｺﾓﾝ0/0行]\r\n", false);
    EXPECT_NE(EvDebugOutput.text.find(debugLine), std::string::npos) << EvDebugOutput.text;
}

}  // namespace

// Errors a player meets, end to end through the runner: a broken "Game.dat" ends
// start-up with one box naming the file, and the error panel of a missing image holds the
// game until the first confirm press, or until the runner's frame limit closes the window,
// which ends the game with the error status. What a player started from a terminal reads
// on stderr: the report of a cut image with the file's host path and the decoder's reason,
// and the box of a second start with the process that plays the game already.
//
// The panel's wait presents the panel again at every poll, so the runner keeps counting
// frames (and queueing input) while it waits; a key scheduled at frame F is pressed after
// frame F and released after frame F + 1: one poll sees it held.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ChildProcessSupport.h"
#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "PlayableGameWriter.h"
#include "data/ErrorLog.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;
using e2e::KeyHeld;
using e2e::NormalVariable;
using e2e::Quoted;
using e2e::ReadBytes;
using e2e::Ran;
using e2e::RunCommand;
using e2e::RunOnceAtStart;

using ErrorEndToEndTest = e2e::GameFolderTest;

std::string ReadText(const fs::path& path)
{
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A game whose start event shows a picture from a file that is not there (the graphic
// loader reports it in the error panel), then sets variable 5 to 7.
void WriteMissingImageGame(const fs::path& folder)
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    GameData::CommandDesc show;
    show.args = {150, 0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 0x646464, 0};
    show.strings = {"Picture/NotThere.png"};
    GameData::CommandDesc set;
    set.args = {121, NormalVariable(5), 7, 0, (1 << 2) | (1 << 3)};
    game.commonEvents.events = {RunOnceAtStart("Start", {show, set})};
    GameData::WritePlayableGame(folder.string(), game);
}

// The starter game with English as its message language, so that the player's texts
// around it are English.
GameData::PlayableGameDesc EnglishGame()
{
    GameData::PlayableGameDesc game = GameData::StarterGame();
    game.basicData.options[20] = 1;
    game.basicData.texts[7] = "English";
    return game;
}

TEST_F(ErrorEndToEndTest, TheErrorPanelTakesTheFirstConfirmPress)
{
    WriteMissingImageGame(folder_);
    ErrWin_LastReport.clear();
    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.steppedClock = true;
    options.frames = 60;
    options.events = KeyHeld(SDL_SCANCODE_Z, 30, 31);
    options.variables = {NormalVariable(5)};
    std::map<int, bool> reported;
    options.onFrame = [&reported](int frame) { reported[frame] = !ErrWin_LastReport.empty(); };
    const Headless::RunResult result = Headless::RunGame(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    // The panel was up when the key came, and the one press let the game go on.
    EXPECT_TRUE(reported[30]);
    EXPECT_NE(ErrWin_LastReport.find("NotThere.png"), std::string::npos) << ErrWin_LastReport;
    ASSERT_EQ(result.variables.size(), 1u);
    EXPECT_EQ(result.variables[0].second, "7");
    EXPECT_EQ(result.framesPresented, 60);
}

TEST_F(ErrorEndToEndTest, TheFrameLimitEndsARunWaitingOnTheErrorPanel)
{
    WriteMissingImageGame(folder_);
    ErrWin_LastReport.clear();
    for (const bool stepped : {true, false}) {
        SCOPED_TRACE(stepped ? "stepped clock" : "wall clock");
        Headless::RunOptions options;
        options.gameFolder = folder_.string();
        options.steppedClock = stepped;
        options.frames = 40;
        options.variables = {NormalVariable(5)};
        const Headless::RunResult result = Headless::RunGame(options);
        // The window closed on the unanswered report: the game ended on that error.
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE(result.problems.empty()) << result.problems.front();
        EXPECT_EQ(result.framesPresented, 40);
        ASSERT_EQ(result.variables.size(), 1u);
        EXPECT_EQ(result.variables[0].second, "0");
    }
}

// Plays the game of `folder` for up to 30 frames, expecting it to end on an error.
Headless::RunResult StartUntilItEnds(const fs::path& folder)
{
    Headless::RunOptions options;
    options.gameFolder = folder.string();
    options.steppedClock = true;
    options.frames = 30;
    Headless::RunResult result = Headless::RunGame(options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    return result;
}

TEST_F(ErrorEndToEndTest, ABrokenGameDatEndsStartUpWithOneBoxNamingIt)
{
    struct Case {
        const char* name;
        int keep;             // bytes kept of the file (0: all)
        std::uint8_t format;  // the format byte written
    };
    const Case cases[] = {
        {"cut inside the texts", 40, 0xC3},
        {"cut to the header", 10, 0xC3},
        {"wrong format byte", 0, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = folder_ / c.name;
        GameData::PlayableGameDesc game = GameData::StarterGame();
        game.basicData.formatByte = c.format;
        GameData::WritePlayableGame(folder.string(), game);
        const fs::path gameDat = folder / "Data" / "BasicData" / "Game.dat";
        if (c.keep > 0)
            fs::resize_file(gameDat, static_cast<std::uintmax_t>(c.keep));

        const Headless::RunResult result = StartUntilItEnds(folder);
        // Start-up ended before the window opened.
        EXPECT_EQ(result.framesPresented, 0);
        ASSERT_EQ(result.boxes.size(), 1u);
        const std::string& text = result.boxes[0].text;
        // The catalogue's text in either language, naming the file where it is.
        EXPECT_TRUE(text == "Basic info data Data/BasicData/Game.dat is corrupted" ||
                    text == "基本情報データ Data/BasicData/Game.dat が破損しています")
            << text;
        EXPECT_TRUE(result.boxes[0].caption == "Read Error" || result.boxes[0].caption == "読み込みエラー")
            << result.boxes[0].caption;
        EXPECT_FALSE(fs::exists(folder / "Game_ErrorLog.txt"));
    }
}

// Another data file that cannot be read at all ends the game in the same way, with its box
// and the error status; the error log, which is for the errors the game meets while it
// plays, gets it no more than a broken "Game.dat".
TEST_F(ErrorEndToEndTest, AnUnreadableDataFileEndsTheGameWithABoxAndNotInTheLog)
{
    struct Case {
        const char* name;
        const char* file;   // cut to its 10-byte header and one byte more
    };
    const Case cases[] = {
        {"common events", "Data/BasicData/CommonEvent.dat"},
        {"the start map", "Data/MapData/Map000.mps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = folder_ / c.name;
        GameData::WritePlayableGame(folder.string(), GameData::StarterGame());
        fs::resize_file(folder / c.file, 11);
        const Headless::RunResult result = StartUntilItEnds(folder);
        EXPECT_EQ(result.boxes.size(), 1u);
        EXPECT_FALSE(fs::exists(folder / "Game_ErrorLog.txt"));
    }
}

// The boxes of data files that start-up cannot read keep their own texts (some name no
// file); their copies on stderr are followed by a line that names the file by its host
// path and says why it cannot be read: the system's words for a missing file; for a file
// cut to half its size (it still opens), that it ends there, before its data does.
TEST_F(ErrorEndToEndTest, AnUnreadableDataFileIsNamedOnStderrWithWhyItCannotBeRead)
{
    struct Case {
        const char* file;
        bool missing;      // else cut to half its size
        const char* box;   // a part of the box's copy before the cause
    };
    const Case cases[] = {
        {"Data/BasicData/Game.dat", true, "Read Error: Cannot locate basic info data "},
        {"Data/BasicData/Game.dat", false, "Read Error: Basic info data "},
        {"Data/BasicData/CommonEvent.dat", true, "Read Error: Failed to read Common event deta.\n"},
        {"Data/BasicData/CommonEvent.dat", false, "Error: Exception : "},
        {"Data/BasicData/TileSetData.dat", true, "File read error: Failed to load tile set data.\n"},
        {"Data/BasicData/TileSetData.dat", false, "File read error: Failed to load tile set data.\n"},
        {"Data/BasicData/SysDataBase.dat", true, "Read Error: Failed to read database file."},
        {"Data/BasicData/SysDataBase.dat", false, "MsgBox: Database file \nBasicData/SysDataBase is corrupted"},
        {"Data/MapData/Map000.mps", true, "Read Error: Map file name "},
        {"Data/MapData/Map000.mps", false, "Map move error: Error: Map Data "},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.file) + (c.missing ? " missing" : " cut");
        SCOPED_TRACE(what);
        const fs::path folder = folder_ / (std::to_string(&c - cases) + (c.missing ? "-missing" : "-cut"));
        GameData::WritePlayableGame(folder.string(), EnglishGame());
        const fs::path file = folder / c.file;
        std::string why = "No such file or directory";
        if (c.missing) {
            fs::remove(file);
        } else {
            const std::uintmax_t half = fs::file_size(file) / 2;
            fs::resize_file(file, half);
            why = "it ends after " + std::to_string(half) + " bytes, before its data does";
        }
        const std::string host = fs::canonical(folder).string() + "/" + c.file;
        const Ran ran = RunCommand("cd " + Quoted(folder.string()) + " && LC_ALL=C.UTF-8 timeout 300 " +
                                   Quoted(MD_HEADLESS_EXE) + " --game . --stepped-clock --frames 30");
        const std::size_t boxAt = ran.output.find(c.box);
        const std::size_t causeAt = ran.output.find("\nCause: " + host + " cannot be read: " + why + "\n");
        ASSERT_NE(boxAt, std::string::npos) << ran.output;
        ASSERT_NE(causeAt, std::string::npos) << ran.output;
        EXPECT_LT(boxAt, causeAt) << ran.output;
        EXPECT_EQ(ran.output.find("Z:"), std::string::npos) << ran.output;
    }
}

// A picture file cut in half: libpng stops where the data ends ("Read Error", the message of
// a read past the end). The panel's copy on stderr names the file by its host path, and a
// line after it gives the decoder's reason; libpng itself prints nothing.
TEST_F(ErrorEndToEndTest, ACutImageIsReportedOnStderrWithItsHostPathAndTheDecodersReason)
{
    GameData::PlayableGameDesc game = EnglishGame();
    GameData::RgbaImage noise(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            noise.At(x, y) = GameData::RgbaPixel{static_cast<std::uint8_t>(x * 37 + y * 11),
                                                 static_cast<std::uint8_t>(x * y), static_cast<std::uint8_t>(y * 53),
                                                 255};
    game.images = {{"Picture/Cut.png", noise}};
    GameData::CommandDesc show;
    show.args = {150, 0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 0x646464, 0};
    show.strings = {"Picture/Cut.png"};
    game.commonEvents.events = {RunOnceAtStart("Start", {show})};
    GameData::WritePlayableGame(folder_.string(), game);
    const fs::path picture = folder_ / "Data" / "Picture" / "Cut.png";
    fs::resize_file(picture, fs::file_size(picture) / 2);

    const std::string host = fs::canonical(picture).string();
    const Ran ran = RunCommand("cd " + Quoted(folder_.string()) + " && LC_ALL=C.UTF-8 timeout 300 " +
                               Quoted(MD_HEADLESS_EXE) + " --game . --stepped-clock --frames 20");
    // The panel waited until the frame limit closed the window.
    EXPECT_EQ(ran.status, 1) << ran.output;
    EXPECT_NE(ran.output.find("Loaded " + host + " but could not convert to image data."), std::string::npos)
        << ran.output;
    EXPECT_NE(ran.output.find("\nCause: " + host + " cannot be decoded: libpng: Read Error\n"), std::string::npos)
        << ran.output;
    EXPECT_EQ(ran.output.find("libpng error"), std::string::npos) << ran.output;
    EXPECT_EQ(ran.output.find("Z:"), std::string::npos) << ran.output;
}

// The built player, started in a game folder of its own outside the build folder (as
// scripts/run --game starts it), on a picture that is not there: the panel and
// "Game_ErrorLog.txt" name the file from the game folder on, as the data folder and the
// game's own name join it, whichever separator the game wrote; no drive, no folder
// outside the game. Its copy on stderr names the host path. The panel then waits for the
// player; SIGTERM ends the player as a closed window does.
TEST_F(ErrorEndToEndTest, ThePanelAndTheLogNameAMissingFileFromTheGameFolderOn)
{
    struct Case {
        const char* what;
        const char* name;   // as the game's command writes it
    };
    const Case cases[] = {
        {"a name with a slash", "Picture/NotThere.png"},
        {"a name with a backslash", "Picture\\NotThere.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path game = folder_ / c.what;
        GameData::PlayableGameDesc description = EnglishGame();
        GameData::CommandDesc show;
        show.args = {150, 0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 0x646464, 0};
        show.strings = {c.name};
        description.commonEvents.events = {RunOnceAtStart("Start", {show})};
        GameData::WritePlayableGame(game.string(), description);

        const fs::path output = folder_ / (std::string(c.what) + ".txt");
        const fs::path log = game / "Game_ErrorLog.txt";
        e2e::ChildProcess player({MD_GAME_EXE}, game,
                                 {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"LC_ALL", "C.UTF-8"}},
                                 output);
        ASSERT_TRUE(player.Started());
        const bool logged = e2e::WaitUntil(std::chrono::minutes(3), [&] {
            return ReadText(log).find(ErrWin_Separator) != std::string::npos;
        });
        player.End();
        EXPECT_TRUE(player.Wait(std::chrono::minutes(1)).has_value());
        ASSERT_TRUE(logged) << ReadText(output);

        // Three lines and the separator, each line ending in CR CR LF.
        const std::string text = ReadText(log);
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find("\r\r\n", at);
            ASSERT_NE(end, std::string::npos) << text;
            lines.push_back(text.substr(at, end - at));
            at = end + 3;
        }
        ASSERT_EQ(lines.size(), 4u) << text;
        EXPECT_EQ(lines[0], "[Picture display] File Read Error");
        EXPECT_EQ(lines[1], std::string("Cannot find  Data/") + c.name);
        EXPECT_EQ(lines[3], ErrWin_Separator);
        EXPECT_EQ(text.find("Z:"), std::string::npos) << text;

        const std::string said = ReadText(output);
        const std::string host = fs::canonical(game).string() + "/Data/Picture/NotThere.png";
        EXPECT_NE(said.find("Cannot find  " + host + "\n"), std::string::npos) << said;
        EXPECT_EQ(said.find("Z:"), std::string::npos) << said;
    }
}

// A second start of a game that plays already: its box (the game's own text) is followed
// on stderr by the process that plays it and the lock file that process holds. The first
// player has taken the lock once it presents a frame, which it shows by writing that frame.
TEST_F(ErrorEndToEndTest, ASecondStartNamesTheProcessThatPlaysAlreadyAndItsLockFile)
{
    GameData::WritePlayableGame(folder_.string(), EnglishGame());
    const fs::path firstFrame = folder_ / "first-frame.png";
    const std::string frameArgument = "2=" + firstFrame.string();
    const std::string game = folder_.string();
    std::vector<std::string> words = {MD_HEADLESS_EXE, "--game", game, "--frames", "1000000", "--png", frameArgument};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string firstLog = (folder_ / "first.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, firstLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The first player ends with the test, however the test ends.
    struct Player {
        pid_t id = -1;
        ~Player()
        {
            if (id > 0) {
                kill(id, SIGTERM);
                waitpid(id, nullptr, 0);
            }
        }
    } first;
    ASSERT_EQ(posix_spawn(&first.id, MD_HEADLESS_EXE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!fs::exists(firstFrame) && std::chrono::steady_clock::now() < deadline &&
           waitpid(first.id, nullptr, WNOHANG) == 0)
        usleep(50000);
    ASSERT_TRUE(fs::exists(firstFrame)) << "the first player wrote:\n" << [&] { const auto bytes = ReadBytes(firstLog); return std::string(bytes.begin(), bytes.end()); }();
    const Ran second = RunCommand("cd " + Quoted(game) + " && LC_ALL=C.UTF-8 timeout 300 " +
                                  Quoted(MD_HEADLESS_EXE) + " --game . --stepped-clock --frames 5");

    EXPECT_EQ(second.status, 1) << second.output;
    const std::string box = "Error: Failed to start-up.\nGame.exe may already be running\n";
    const std::string cause =
        "\nCause: process " + std::to_string(first.id) + " already plays this game; it holds the lock file ";
    const std::size_t boxAt = second.output.find(box);
    const std::size_t causeAt = second.output.find(cause);
    ASSERT_NE(boxAt, std::string::npos) << second.output;
    ASSERT_NE(causeAt, std::string::npos) << second.output;
    EXPECT_LT(boxAt, causeAt);
    const std::size_t pathAt = causeAt + cause.size();
    const std::string lockPath = second.output.substr(pathAt, second.output.find('\n', pathAt) - pathAt);
    // The file the first player holds, with its process id in it.
    std::ifstream lock(lockPath);
    std::string recorded;
    std::getline(lock, recorded);
    EXPECT_EQ(recorded, std::to_string(first.id)) << lockPath;
}

}  // namespace

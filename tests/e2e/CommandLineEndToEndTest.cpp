// What a new user types first: the help of the player, of scripts/run and of the runner,
// a mistyped runner option, and the runner's output files given relative paths; the
// player on a machine without a display, and a "-f" without its folder. The built
// programs and the script run as child processes, their output and exit status read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "PlayableGameWriter.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;

using e2e::Quoted;
using e2e::Ran;
using e2e::RunCommand;

using CommandLineEndToEndTest = e2e::GameFolderTest;

TEST_F(CommandLineEndToEndTest, HelpPrintsTheUsageAndStartsNothing)
{
    // scripts/run with a build folder that does not exist: help must not make it.
    const fs::path unbuilt = folder_ / "unbuilt";
    struct Case {
        const char* name;
        std::string commandLine;
    };
    const Case cases[] = {
        {"Game --help", Quoted(MD_GAME_EXE) + " --help"},
        {"Game -h", Quoted(MD_GAME_EXE) + " -h"},
        {"scripts/run --help",
         "BUILD_DIR=" + Quoted(unbuilt.string()) + " " + Quoted(std::string(MD_SOURCE_DIR) + "/scripts/run") + " --help"},
        {"scripts/run -h after a word",
         "BUILD_DIR=" + Quoted(unbuilt.string()) + " " + Quoted(std::string(MD_SOURCE_DIR) + "/scripts/run") +
             " Test_Of_Main -h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From an empty folder: a player that started would find no game data there.
        const Ran ran = RunCommand("cd " + Quoted(folder_.string()) + " && " + c.commandLine);
        EXPECT_EQ(ran.status, 0) << ran.output;
        for (const char* word : {"usage:", "Test_Of_Main", "Use_Debug_Window", "Game.ini", "WindowModeFlag",
                                 "SEandBGM", "game folder"})
            EXPECT_NE(ran.output.find(word), std::string::npos) << word << " missing from:\n" << ran.output;
        std::error_code error;
        EXPECT_FALSE(fs::exists(unbuilt, error));
        EXPECT_FALSE(fs::exists(folder_ / "Game.ini", error));
    }
}

// The README's table of keys and the player's help name the same keys: each key of the
// table's first column (the keys before a parenthesis, split at commas) is in the help.
TEST_F(CommandLineEndToEndTest, HelpNamesEveryKeyOfTheReadmesTable)
{
    std::ifstream readme(std::string(MD_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme.good());
    std::vector<std::string> keys;
    bool inTable = false;
    for (std::string line; std::getline(readme, line);) {
        if (line == "| key | does |") {
            inTable = true;
            continue;
        }
        if (!inTable)
            continue;
        if (line.rfind("|", 0) != 0)
            break;
        if (line.rfind("|---", 0) == 0)
            continue;
        std::string cell = line.substr(2, line.find(" |", 1) - 2);
        cell = cell.substr(0, cell.find(" ("));
        for (std::size_t start = 0; start <= cell.size();) {
            const std::size_t comma = std::min(cell.find(", ", start), cell.size());
            keys.push_back(cell.substr(start, comma - start));
            start = comma + 2;
        }
    }
    // Every row of the table as it reads today, so a table that went missing fails here.
    for (const char* expected : {"arrow keys", "Z", "X", "C", "F4", "F5", "F8", "F11", "F12", "Print Screen", "F3",
                                 "F7", "F9", "F2"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), expected), keys.end()) << expected;

    const Ran ran = RunCommand("cd " + Quoted(folder_.string()) + " && " + Quoted(MD_GAME_EXE) + " --help");
    EXPECT_EQ(ran.status, 0) << ran.output;
    for (const std::string& key : keys)
        EXPECT_NE(ran.output.find(key), std::string::npos) << key << " missing from:\n" << ran.output;
}

TEST_F(CommandLineEndToEndTest, TheRunnerRefusesAnUnknownOptionWithStatusTwo)
{
    for (const char* arguments : {"--bogus", "--bogus 5", "-x", "--frames 3 --bogus"}) {
        SCOPED_TRACE(arguments);
        const Ran ran = RunCommand(Quoted(MD_HEADLESS_EXE) + " " + arguments);
        EXPECT_EQ(ran.status, 2) << ran.output;
        EXPECT_NE(ran.output.find("unknown option"), std::string::npos) << ran.output;
        EXPECT_EQ(ran.output.find("needs a value"), std::string::npos) << ran.output;
    }
    const Ran missing = RunCommand(Quoted(MD_HEADLESS_EXE) + " --frames");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.output.find("option --frames needs a value"), std::string::npos) << missing.output;
}

TEST_F(CommandLineEndToEndTest, RelativeOutputPathsLandInTheFolderTheRunnerStartedIn)
{
    const fs::path gameFolder = folder_ / "game";
    GameData::WritePlayableGame(gameFolder.string(), GameData::StarterGame());
    const fs::path work = folder_ / "work";
    fs::create_directories(work);

    const Ran ran = RunCommand("cd " + Quoted(work.string()) + " && " + Quoted(MD_HEADLESS_EXE) + " --game ../game" +
                               " --stepped-clock --frames 12 --png 11=frame.png --boxes boxes.txt --var 2000000" +
                               " --dump-vars vars.txt");
    EXPECT_EQ(ran.status, 0) << ran.output;
    for (const char* name : {"frame.png", "boxes.txt", "vars.txt"}) {
        EXPECT_TRUE(fs::exists(work / name)) << name << "\n" << ran.output;
        EXPECT_FALSE(fs::exists(gameFolder / name)) << name;
    }
}

// Counts the occurrences of a word in a text.
std::size_t Occurrences(const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
        ++count;
    return count;
}

// A display number that no X server of this machine listens on.
std::string UnusedDisplayNumber()
{
    int number = 99;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
        ++number;
    return std::to_string(number);
}

// A player that would run unseen says it needs a display and ends at once, before it
// touches the game's settings. Without the check it would play on with nobody to see
// it: the timeout ends such a run with status 124. Its words are all that stderr holds:
// nothing of the display libraries that SDL tries on the way (the Wayland library
// complains of a missing runtime folder).
TEST_F(CommandLineEndToEndTest, WithoutADisplayThePlayerSaysSoAndEndsWithOne)
{
    GameData::WritePlayableGame(folder_.string(), GameData::StarterGame());
    struct Case {
        const char* what;
        std::string display;
    };
    // (SDL's own failed attempt at a Wayland display that cannot be opened leaks in
    // libdbus, which the leak checker would report: the display that cannot be opened is
    // an X one.)
    const Case cases[] = {
        {"no display named", "-u DISPLAY"},
        {"a display that cannot be opened", "DISPLAY=nowhere"},
        {"a display number no server has, without a runtime folder",
         "-u XDG_RUNTIME_DIR DISPLAY=:" + UnusedDisplayNumber()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // (The leak checker's count of the leaks it was told to pass over is not the
        // player's either.)
        const Ran ran = RunCommand("cd " + Quoted(folder_.string()) +
                                   " && env -u SDL_VIDEODRIVER -u XDG_SESSION_TYPE -u WAYLAND_DISPLAY " + c.display +
                                   " SDL_AUDIODRIVER=dummy LSAN_OPTIONS=\"$LSAN_OPTIONS:print_suppressions=0\" "
                                   "timeout 120 " +
                                   Quoted(MD_GAME_EXE));
        EXPECT_EQ(ran.status, 1) << ran.output;
        EXPECT_EQ(Occurrences(ran.output, "Game: no display to play on"), 1u) << ran.output;
        EXPECT_NE(ran.output.find("SDL_VIDEODRIVER=dummy"), std::string::npos) << ran.output;
        EXPECT_NE(ran.output.find("headless --help"), std::string::npos) << ran.output;
        // The runner is not built by scripts/run: the message says how to build it.
        EXPECT_NE(ran.output.find("cmake --build BUILD --target headless"), std::string::npos) << ran.output;
        // Nothing before the player's first line, nothing after its last.
        EXPECT_EQ(ran.output.rfind("Game: no display to play on: ", 0), 0u) << ran.output;
        const std::string last = "writes it as BUILD/tools/headless/headless.\n";
        EXPECT_TRUE(ran.output.ends_with(last)) << ran.output;
        std::error_code error;
        EXPECT_FALSE(fs::exists(folder_ / "Game.ini", error));
    }
}

// SDL's dummy driver named by the user is the user's choice: the player runs, and the
// box that ends it is written to stderr with the folder as the user knows it.
TEST_F(CommandLineEndToEndTest, ADriverChosenByTheUserRunsAndItsBoxesReachStderr)
{
    const std::string folder = fs::canonical(folder_).string();
    const Ran ran = RunCommand("cd " + Quoted(folder) +
                               " && env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 SDL_VIDEODRIVER=dummy "
                               "SDL_AUDIODRIVER=dummy timeout 120 " +
                               Quoted(MD_GAME_EXE));
    EXPECT_EQ(ran.status, 1) << ran.output;
    EXPECT_EQ(ran.output.find("no display"), std::string::npos) << ran.output;
    // The data-location box, its "\r\n" as "\n".
    EXPECT_NE(ran.output.find("Error!: The following game data folder could not be found, abort startup.\n\n " +
                              folder + "/Data/\n"),
              std::string::npos)
        << ran.output;
    EXPECT_EQ(ran.output.find("Z:"), std::string::npos) << ran.output;
}

// A machine where no sound output opens: the sound library's own complaints (ALSA prints
// several lines for a card it cannot find) stay off stderr, and one line says that the
// game plays without sound; the game plays on. The drivers point at devices that exist
// nowhere: an ALSA card of no such name, and the disk driver's file in a missing folder.
TEST_F(CommandLineEndToEndTest, WithoutASoundDeviceOneLineSaysTheGamePlaysWithoutSound)
{
    GameData::WritePlayableGame(folder_.string(), GameData::StarterGame());
    const char* const drivers[] = {
        "SDL_AUDIODRIVER=alsa AUDIODEV=hw:CARD=NoSuchSoundCard",
        "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/nonexistent-folder/sound.raw",
    };
    for (const char* driver : drivers) {
        SCOPED_TRACE(driver);
        const Ran ran = RunCommand("cd " + Quoted(folder_.string()) + " && env " + driver + " timeout 300 " +
                                   Quoted(MD_HEADLESS_EXE) + " --game . --stepped-clock --frames 12");
        EXPECT_EQ(ran.status, 0) << ran.output;
        EXPECT_EQ(Occurrences(ran.output, "the game plays without sound\n"), 1u) << ran.output;
        EXPECT_NE(ran.output.find("No sound output device can be opened ("), std::string::npos) << ran.output;
        EXPECT_EQ(ran.output.find("ALSA lib"), std::string::npos) << ran.output;
        EXPECT_NE(ran.output.find("headless: 12 frames presented"), std::string::npos) << ran.output;
    }
}

// "-f" is the data folder's option: without a folder after it the player says so in one
// line, points at "--help" in another, and starts nothing (it would look for the data in
// "/" and fail twice). The whole usage is "--help"'s, not the mistake's.
TEST_F(CommandLineEndToEndTest, DashFWithoutAFolderGetsItsReasonAndAPointerToHelp)
{
    GameData::WritePlayableGame(folder_.string(), GameData::StarterGame());
    for (const char* words : {"-f", "Test_Of_Main -f ''"}) {
        SCOPED_TRACE(words);
        const Ran ran = RunCommand("cd " + Quoted(folder_.string()) +
                                   " && LC_ALL=C.UTF-8 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 " +
                                   Quoted(MD_GAME_EXE) + " " + words);
        EXPECT_EQ(ran.status, 2) << ran.output;
        EXPECT_EQ(ran.output,
                  "Game: -f needs the name of the data folder after it\n"
                  "Try 'Game --help' for how to use it.\n");
        std::error_code error;
        EXPECT_FALSE(fs::exists(folder_ / "Game.ini", error));
    }
}

}  // namespace

// What a new user types first: the help of the player, of scripts/run and of the runner,
// a mistyped runner option, and the runner's output files given relative paths. The
// built programs and the script run as child processes, their output and exit status
// read back.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "PlayableGameWriter.h"

namespace {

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

}  // namespace

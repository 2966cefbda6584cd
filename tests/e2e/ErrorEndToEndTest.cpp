// Errors a player meets, end to end through the runner: a broken "Game.dat" ends
// start-up with one box naming the file, and the error panel of a missing image holds the
// game until the first confirm press, or until the runner's frame limit closes the window,
// which ends the game with the error status.
//
// The panel's wait presents the panel again at every poll, so the runner keeps counting
// frames (and queueing input) while it waits; a key scheduled at frame F is pressed after
// frame F and released after frame F + 1: one poll sees it held.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "PlayableGameWriter.h"
#include "data/ErrorLog.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;
using e2e::KeyHeld;
using e2e::NormalVariable;
using e2e::RunOnceAtStart;

using ErrorEndToEndTest = e2e::GameFolderTest;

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

        Headless::RunOptions options;
        options.gameFolder = folder.string();
        options.steppedClock = true;
        options.frames = 30;
        const Headless::RunResult result = Headless::RunGame(options);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE(result.problems.empty()) << result.problems.front();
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
    }
}

}  // namespace

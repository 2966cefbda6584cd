// The function keys, the screenshot and the frame counters in the whole program, run
// headless on the starter game with the stepped clock and keys queued as script events.
//
// The first frames the runner counts are start-up's (the title and loading gauge): the
// keys go in from frame 12 on, once the game scene runs.
//
// Worked by hand:
// - F5 once: frame-skip level (0 + 1) mod 3 = 1, system value 33; F12 with "F12_Reset" 1
//   then writes 1 to the title-return reason, system value 120, and the game starts over
//   at its title (the level stays: the restart pass takes it from the setting F5 wrote).
//   With "F12_Reset" 0 the reason stays 0.
// - Print Screen: the frame drawn in the update that read the key is what the screenshot
//   holds; nothing on the starter game's screen moves, so it equals the frame presented
//   before the key (frame 12). The notice is presented as the next frame, and Escape queued after it
//   ends the wait. With "ScreenShotFlag" 0 no file is written.
// - F4 on the dummy driver's 1024 x 768 display with the 640 x 480 starter game: the
//   next whole scale needs 640 x 2.01 = 1286.4 > 1024, so the first press maximises
//   (system value 138 reads 1), the second gives back a window at scale 1 (138 reads 0,
//   137 the scale x 100 = 100), the third maximises again. The presses are 4 frames
//   apart: a window that changes size is painted at once, and that present counts as a
//   frame too.
// - A common event called from the start event (command 210 at its line 0) reads a
//   user-database cell that does not exist: the report's place names the called event
//   and, after "<=[", its caller: the start event, common event 0, whose line has moved
//   past the call (1) and reads one less while its callee runs: "Common0 line0".
// - F3 in test play opens the debug output window and a second F3 closes it; outside test
//   play F3 does nothing.
// - Counters: the stepped clock gives each frame 16 or 17 ms on the millisecond path;
//   past 54 measured frames a second the high-resolution path gives 16 ms of wait and
//   spin passes of 100 us until the frame is 16,700 us old. Half-second windows then
//   hold 29 or 30 frames (500 / 16.7 = 29.9), so the measured rate reads 59 or 60, and
//   after 150 frames (less the start-up's, about 140 of the scene, 2.3 s) the play time
//   holds 2 whole seconds. 50 more presented frames are 50 more updates.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "PackagingWriter.h"
#include "PlayableGameWriter.h"
#include "app/DebugWindow.h"

namespace MD_FILE_LOCAL {

constexpr std::int32_t Sys = 9000000;

class DebugToolsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = e2e::MakeTempFolder("debugtools");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override { e2e::RemoveFolder(folder_); }

    void WriteGame(const GameData::GameIniSettings& ini)
    {
        GameData::PlayableGameDesc game = GameData::StarterGame();
        GameData::WritePlayableGame(folder_.string(), game);
        std::ofstream out(folder_ / "Game.ini", std::ios::binary);
        out << GameData::GameIniText(ini);
    }

    static void Key(Headless::RunOptions& options, SDL_Scancode key, int frame)
    {
        for (const Headless::ScriptEvent& event : e2e::KeyHeld(key, frame, frame + 1))
            options.events.push_back(event);
    }

    std::vector<std::filesystem::path> Screenshots() const
    {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("ScreenShot_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".png")
                found.push_back(entry.path());
        }
        return found;
    }

    std::filesystem::path folder_;
};

TEST_F(DebugToolsEndToEndTest, F5ChangesTheFrameSkipAndF12ResetsWhenAllowed)
{
    struct Row {
        int f12Reset;
        std::string reason;
    };
    for (const Row& row : {Row{1, "1"}, Row{0, "0"}}) {
        GameData::GameIniSettings ini;
        ini.f12Reset = row.f12Reset;
        WriteGame(ini);
        Headless::RunOptions options;
        options.gameFolder = folder_.string();
        options.frames = 30;
        options.steppedClock = true;
        Key(options, SDL_SCANCODE_F5, 12);
        Key(options, SDL_SCANCODE_F12, 16);
        options.variables = {Sys + 33, Sys + 120};
        const Headless::RunResult result = Headless::RunGame(options);
        e2e::ExpectRunWentWell(result, 30);
        ASSERT_EQ(result.variables.size(), 2u);
        EXPECT_EQ(result.variables[0].second, "1") << row.f12Reset;
        EXPECT_EQ(result.variables[1].second, row.reason) << row.f12Reset;
    }
}

TEST_F(DebugToolsEndToEndTest, F3OpensAndClosesTheDebugWindowInTestPlayOnly)
{
    struct Row {
        bool testPlay;
        std::vector<int> expected;   // open at frames 13, 20 and 30
    };
    for (const Row& row : {Row{true, {0, 1, 0}}, Row{false, {0, 0, 0}}}) {
        WriteGame(GameData::GameIniSettings{});
        Headless::RunOptions options;
        options.gameFolder = folder_.string();
        options.frames = 32;
        options.steppedClock = true;
        if (row.testPlay)
            options.gameWords = {"Test_Of_Main"};
        Key(options, SDL_SCANCODE_F3, 14);
        Key(options, SDL_SCANCODE_F3, 24);
        std::vector<int> open;
        options.onFrame = [&](int frame) {
            if (frame == 13 || frame == 20 || frame == 30)
                open.push_back(DebugWin_IsOpen());
        };
        const Headless::RunResult result = Headless::RunGame(options);
        e2e::ExpectRunWentWell(result, 32);
        EXPECT_EQ(open, row.expected) << (row.testPlay ? "test play" : "no test play");
    }
}

TEST_F(DebugToolsEndToEndTest, ErrorInACalledCommonEventNamesItsCaller)
{
    constexpr std::int32_t MissingUserCell = 1000000000 + 0 * 1000000 + 5 * 100 + 0;
    GameData::PlayableGameDesc game = GameData::StarterGame();
    GameData::CommonEventDesc called;
    called.name = "Called";
    called.commands = {e2e::Command({121, e2e::NormalVariable(0), MissingUserCell, 0, 1 << 3}),
                       GameData::CommandDesc{}};
    game.commonEvents.events = {e2e::RunOnceAtStart("Start", {e2e::Command({210, 500001, 0})}), called};
    GameData::WritePlayableGame(folder_.string(), game);
    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.frames = 60;
    options.steppedClock = true;
    // Enter held dismisses the reports.
    options.events = e2e::KeyHeld(SDL_SCANCODE_RETURN, 1, 45);
    const Headless::RunResult result = Headless::RunGame(options);
    EXPECT_EQ(result.exitStatus, 0);
    const std::vector<std::uint8_t> bytes = e2e::ReadBytes(folder_ / "Game_ErrorLog.txt");
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_NE(log.find("処理地点:【コモンEv 1 行 0 】       <=[ Common0 line0 ]"), std::string::npos) << log;
}

TEST_F(DebugToolsEndToEndTest, F4MaximisesWhenTheNextScaleDoesNotFit)
{
    struct Row {
        int presses;
        std::string mode;
        std::string scale;
    };
    for (const Row& row : {Row{1, "1", ""}, Row{2, "0", "100"}, Row{3, "1", ""}}) {
        WriteGame(GameData::GameIniSettings{});
        Headless::RunOptions options;
        options.gameFolder = folder_.string();
        options.frames = 28;
        options.steppedClock = true;
        for (int k = 0; k < row.presses; ++k)
            Key(options, SDL_SCANCODE_F4, 12 + 4 * k);
        options.variables = {Sys + 138, Sys + 137};
        const Headless::RunResult result = Headless::RunGame(options);
        e2e::ExpectRunWentWell(result, 28);
        ASSERT_EQ(result.variables.size(), 2u);
        EXPECT_EQ(result.variables[0].second, row.mode) << row.presses;
        if (!row.scale.empty()) {
            EXPECT_EQ(result.variables[1].second, row.scale) << row.presses;
        }
    }
}

TEST_F(DebugToolsEndToEndTest, PrintScreenSavesThePresentedFrameThenWaitsForEscape)
{
    WriteGame(GameData::GameIniSettings{});
    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.frames = 10;
    options.steppedClock = true;
    options.frames = 20;
    options.pngs[12] = (folder_ / "frame12.png").string();
    Key(options, SDL_SCANCODE_PRINTSCREEN, 12);
    // Frame 13 is the notice; Escape after it ends the wait.
    Key(options, SDL_SCANCODE_ESCAPE, 13);
    const Headless::RunResult result = Headless::RunGame(options);
    e2e::ExpectRunWentWell(result, 20);

    const std::vector<std::filesystem::path> shots = Screenshots();
    ASSERT_EQ(shots.size(), 1u);
    const GameData::RgbaImage shot = GameData::DecodePng(e2e::ReadBytes(shots[0]));
    const GameData::RgbaImage frame = GameData::DecodePng(e2e::ReadBytes(folder_ / "frame12.png"));
    e2e::ExpectSamePicture(shot, frame, "screenshot");
}

TEST_F(DebugToolsEndToEndTest, NoScreenshotWhenTheSettingIsOff)
{
    GameData::GameIniSettings ini;
    ini.screenShotFlag = 0;
    WriteGame(ini);
    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.frames = 10;
    options.steppedClock = true;
    options.frames = 20;
    Key(options, SDL_SCANCODE_PRINTSCREEN, 12);
    const Headless::RunResult result = Headless::RunGame(options);
    e2e::ExpectRunWentWell(result, 20);
    EXPECT_TRUE(Screenshots().empty());
}

TEST_F(DebugToolsEndToEndTest, SteppedClockRunsTheHighResolutionPathOneUpdateAFrame)
{
    WriteGame(GameData::GameIniSettings{});
    // The measured rate, the play time and the frame counter of the scripts, after 100
    // and after 150 presented frames.
    std::vector<int> counters;
    for (int frames : {100, 150}) {
        Headless::RunOptions options;
        options.gameFolder = folder_.string();
        options.frames = frames;
        options.steppedClock = true;
        options.variables = {Sys + 31, Sys + 29, Sys + 28};
        const Headless::RunResult result = Headless::RunGame(options);
        e2e::ExpectRunWentWell(result, frames);
        ASSERT_EQ(result.variables.size(), 3u);
        const int fps = std::stoi(result.variables[0].second);
        EXPECT_GE(fps, 59) << frames;
        EXPECT_LE(fps, 60) << frames;
        if (frames == 150) {
            EXPECT_EQ(result.variables[1].second, "2");
        }
        counters.push_back(std::stoi(result.variables[2].second));
    }
    // One update per presented frame: 50 more frames, 50 more updates.
    EXPECT_EQ(counters[1] - counters[0], 50);
}

}  // namespace

// "Old_DirectX_Use=1" in Game.ini asks the library for Direct3D 9 without its Ex object.
// On a machine offering "d3d9.dll" and not Direct3D 11 (the layer's test seam), the
// starter game then runs on Direct3D 9 through the plain Direct3D object; without the
// setting the same machine starts Direct3D 9 with Ex, the first choice of that back end.
// The runner's stepped clock steps the display's refresh clock as well, so every start
// measures the vertical blank on it without waiting for a real display.
//
// Its own file: the run starts the layer's GL context, which the engine tests' death
// tests must not inherit through fork().

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <fstream>
#include <vector>

#include "EndToEndSupport.h"
#include "HeadlessRunner.h"
#include "MdGraphics.h"
#include "MdLog.h"
#include "MdGraphicsD3D9.h"
#include "MdGraphicsD3D9Screen.h"
#include "PackagingWriter.h"
#include "PlatformPresent.h"
#include "PlayableGameWriter.h"

namespace {

namespace fs = std::filesystem;

class Direct3D9SelectionEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = e2e::MakeTempFolder("d3d9select");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override
    {
        MdLib::SetVSyncClockD3D9(MdLib::VSyncClockD3D9{});
        Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
        MdLib::D3D9Start.Direct3D9ExDisabled = 0;
        e2e::RemoveFolder(folder_);
    }

    // The run's log (a test play writes it into the game folder).
    std::string LogText() const
    {
        const std::vector<std::uint8_t> bytes = e2e::ReadBytes(folder_ / "Log.txt");
        return std::string(bytes.begin(), bytes.end());
    }

    fs::path folder_;
};

TEST_F(Direct3D9SelectionEndToEndTest, OldDirectXUseRunsDirect3D9WithoutEx)
{
    struct Case {
        int oldDirectXUse;
        const char* objectLine;   // the Direct3D object the start obtained
        const char* deviceLine;   // and the device made from it
        bool exAsked;
    };
    const Case cases[] = {
        {1, "IDirect3D9 オブジェクトを取得します.... 成功", "IDirect3DDevice9 オブジェクトを取得します.... ", false},
        {0, "IDirect3D9Ex オブジェクトを取得します.... 成功", "IDirect3DDevice9Ex オブジェクトを取得します.... ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oldDirectXUse);
        GameData::WritePlayableGame(folder_.string(), GameData::StarterGame());
        GameData::GameIniSettings ini;
        ini.oldDirectXUse = c.oldDirectXUse;
        std::ofstream(folder_ / "Game.ini", std::ios::binary) << GameData::GameIniText(ini);
        // The log keeps the folder of its first line for the process: this run's is its own.
        MdLib::CloseLogFile();
        MdLib::ClearLogFolder();
        std::error_code ignored;
        fs::remove(folder_ / "Log.txt", ignored);

        Platform::GraphicsOptions graphics;
        graphics.offerDirect3D9 = true;
        graphics.direct3D9.refreshRate = 50;
        Platform::SetGraphicsOptions(graphics);
        MdLib::D3D9Start.Direct3D9ExDisabled = 0;

        Headless::RunOptions options;
        options.gameFolder = folder_.string();
        // Only a test play writes the library's log.
        options.gameWords = {"Test_Of_Main"};
        options.frames = 3;
        // The stepped run steps the display's refresh clock too.
        options.steppedClock = true;
        const Headless::RunResult result = Headless::RunGame(options);
        MdLib::CloseLogFile();
        MdLib::ClearLogFolder();
        EXPECT_EQ(result.exitStatus, 0);
        const std::string log = LogText();
        EXPECT_NE(log.find(c.objectLine), std::string::npos) << log;
        EXPECT_NE(log.find(c.deviceLine), std::string::npos) << log;
        EXPECT_EQ(log.find("IDirect3D9Ex") != std::string::npos, c.exAsked) << log;
    }
}

// A stepped run keeps the display's refresh clock stepped as well: a software start
// measures the vertical blank on the layer's stepped clock, whose period at 50 Hz is
// exactly 20 ms, and the clock has moved by the run's waits alone.
TEST_F(Direct3D9SelectionEndToEndTest, ASteppedRunMeasuresTheVerticalBlankOnTheSteppedRefreshClock)
{
    GameData::WritePlayableGame(folder_.string(), GameData::StarterGame());
    Platform::GraphicsOptions graphics;
    graphics.direct3D9.refreshRate = 50;
    Platform::SetGraphicsOptions(graphics);
    Platform::SetSteppedRefreshMicroseconds(0);

    Headless::RunOptions options;
    options.gameFolder = folder_.string();
    options.frames = 3;
    options.steppedClock = true;
    const Headless::RunResult result = Headless::RunGame(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(MdLib::GetVSyncPeriodD3D9(), 20000u);
    EXPECT_GT(Platform::SteppedRefreshMicroseconds(), 0u);
    // The options before the run are back, the refresh clock no longer stepped.
    EXPECT_FALSE(Platform::GetGraphicsOptions().direct3D9.steppedRefresh);
    EXPECT_EQ(Platform::GetGraphicsOptions().direct3D9.refreshRate, 50u);
}

}  // namespace

// "Old_DirectX_Use=1" in Game.ini asks the library for Direct3D 9 without its Ex object.
// Offered "d3d9.dll" and not Direct3D 11 (the runner's Direct3D 9 back end), the starter
// game then runs on Direct3D 9 through the plain Direct3D object; without the setting
// the same machine starts Direct3D 9 with Ex, the first choice of that back end.
// A player's machine (nothing offered through the seam) has "d3d9.dll" where its GL runs
// on graphics hardware, as it has "d3d11.dll": with the setting the game runs on Direct3D
// 9 there (GraphicsApiType 1, and the engine keeps its hardware drawing, softMode 0), and
// so it does without the setting when no Direct3D 11 device can be had (a machine whose
// devices stop at level 10_0, below the 11_0 the library asks for), then with Ex; where
// the only GL rasterises in software (llvmpipe) or there is no GL at all, the module is
// missing, the start logs so and the game draws in software (GraphicsApiType 0, softMode 1).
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
#include "data/EngineSettings.h"
#include "MdGraphics.h"
#include "MdLog.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Screen.h"
#include "PackagingWriter.h"
#include "PlatformPresent.h"
#include "PlayableGameWriter.h"

namespace MD_FILE_LOCAL {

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

    // A test play (only that writes the library's log) of `frames` frames on the stepped
    // clock, which steps the display's refresh clock too.
    Headless::RunOptions TestPlay(int frames, Headless::BackEnd backEnd) const
    {
        Headless::RunOptions options;
        options.gameFolder = folder_.string();
        options.gameWords = {"Test_Of_Main"};
        options.frames = frames;
        options.steppedClock = true;
        options.backEnd = backEnd;
        return options;
    }

    // Writes the starter game with "Game.ini" asking for Old_DirectX_Use, and starts the
    // log afresh: it keeps the folder of its first line for the process.
    void WriteGame(int oldDirectXUse)
    {
        GameData::WritePlayableGame(folder_.string(), GameData::StarterGame());
        GameData::GameIniSettings ini;
        ini.oldDirectXUse = oldDirectXUse;
        std::ofstream(folder_ / "Game.ini", std::ios::binary) << GameData::GameIniText(ini);
        MdLib::CloseLogFile();
        MdLib::ClearLogFolder();
        std::error_code ignored;
        fs::remove(folder_ / "Log.txt", ignored);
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
        WriteGame(c.oldDirectXUse);

        Platform::GraphicsOptions graphics;
        graphics.direct3D9.refreshRate = 50;
        Platform::SetGraphicsOptions(graphics);
        MdLib::D3D9Start.Direct3D9ExDisabled = 0;

        const Headless::RunResult result = Headless::RunGame(TestPlay(3, Headless::BackEnd::Direct3D9));
        MdLib::CloseLogFile();
        MdLib::ClearLogFolder();
        EXPECT_EQ(result.exitStatus, 0);
        const std::string log = LogText();
        EXPECT_NE(log.find(c.objectLine), std::string::npos) << log;
        EXPECT_NE(log.find(c.deviceLine), std::string::npos) << log;
        EXPECT_EQ(log.find("IDirect3D9Ex") != std::string::npos, c.exAsked) << log;
    }
}

// Machines the layer's graphics profile stands for, nothing offered through the seam: the
// runner's "machine" leaves both Direct3D layers to the layer's own rule, as on a player's
// machine.
TEST_F(Direct3D9SelectionEndToEndTest, APlayersMachineRunsDirect3D9OnlyOnGraphicsHardware)
{
    constexpr const char* Hardware = "Md Test Graphics Card";
    constexpr const char* Llvmpipe = "llvmpipe (LLVM 15.0.7, 256 bits)";
    constexpr const char* PlainObjectLine = "IDirect3D9 オブジェクトを取得します.... 成功";
    constexpr const char* PlainDeviceLine = "IDirect3DDevice9 オブジェクトを取得します.... ";
    constexpr const char* NotLoadedLine = "d3d9.dll の読み込みに失敗しました";
    constexpr const char* ObjectAsked = "IDirect3D9";
    constexpr const char* ExObjectLine = "IDirect3D9Ex オブジェクトを取得します.... 成功";
    constexpr const char* NoDirect3D11DeviceLine = "ID3D11Device オブジェクトを取得します.... 失敗";
    constexpr unsigned Level10_0 = 0xa000;
    struct Case {
        const char* name;
        int oldDirectXUse;
        const char* renderer;
        unsigned levelCap;   // the Direct3D 11 devices' highest level; 0: the renderer's
        bool forceNoGl;
        int apiType;
        int softMode;
        std::vector<const char*> lines;    // each in the log
        std::vector<const char*> absent;   // none in the log
    };
    const Case cases[] = {
        {"graphics hardware", 1, Hardware, 0, false, 1, 0, {PlainObjectLine, PlainDeviceLine},
         {NotLoadedLine, "IDirect3D9Ex"}},
        {"llvmpipe", 1, Llvmpipe, 0, false, 0, 1, {NotLoadedLine}, {ObjectAsked}},
        {"no GL", 1, Hardware, 0, true, 0, 1, {NotLoadedLine}, {ObjectAsked}},
        {"no Direct3D 11 device", 0, Hardware, Level10_0, false, 1, 0, {NoDirect3D11DeviceLine, ExObjectLine},
         {NotLoadedLine}},
    };
    constexpr int RunFrames = 12;   // past the start-up's presents: the game loop runs
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteGame(c.oldDirectXUse);
        Platform::GraphicsOptions graphics;
        graphics.profile.renderer = c.renderer;
        graphics.profile.levelCap = c.levelCap;
        graphics.forceNoGl = c.forceNoGl;
        graphics.direct3D9.refreshRate = 50;
        Platform::SetGraphicsOptions(graphics);
        MdLib::D3D9Start.Direct3D9ExDisabled = 0;

        int apiType = -1;
        int softMode = -1;
        Headless::RunOptions options = TestPlay(RunFrames, Headless::BackEnd::Machine);
        options.onFrame = [&](int frame) {
            if (frame != RunFrames)
                return;
            apiType = MdLib::GraphicsApiType;
            softMode = EngineSettings.softMode;
        };
        const Headless::RunResult result = Headless::RunGame(options);
        MdLib::CloseLogFile();
        MdLib::ClearLogFolder();
        Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
        e2e::ExpectRunWentWell(result, RunFrames);

        EXPECT_EQ(apiType, c.apiType);
        EXPECT_EQ(softMode, c.softMode);
        const std::string log = LogText();
        for (const char* line : c.lines)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        for (const char* line : c.absent)
            EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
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

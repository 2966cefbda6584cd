// The Direct3D 11 back end end to end: our writer's starter game (one empty map, nothing
// drawn) run on the stepped clock with the runner offering Direct3D 11 presents the same
// frames as its run in software, at window scale 1 and 2, starts and ends its device
// cleanly, and falls back to software when no OpenGL context can be had.
//
// Worked by hand:
// - The starter game's screen is 640 x 480 and nothing is drawn on it, so every frame of
//   either back end is the cleared screen: 640 x 480 at scale 1, 1280 x 960 once the
//   window's scale is 2 (the client area is the screen times the scale, and the runner
//   hands over the client area). After the first frame the clear colour is (40, 90, 160):
//   every later frame is that colour whole, the screen stretched onto the window.
// - Each run is closed by the runner after the same number of frames; a back end that
//   skipped or added a present would show in the count.
// - Graphics end releases every Direct3D 11 object the library made, so the object-count
//   dump that ends the log adds up to 0.
// - A player's machine is offered Direct3D 11 where its OpenGL runs on graphics hardware:
//   there a run without settings starts a device of level 11_0 and the engine keeps its
//   hardware drawing (softMode 0). A GL that rasterises in software (llvmpipe), the
//   engine's "SoftModeFlag=1" or no GL at all leave the library on its software path
//   (GraphicsApiType 0), which the engine follows with softMode 1; only the setting
//   itself is ever written back to "Game.ini" as 1.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "PackagingWriter.h"
#include "data/EngineSettings.h"
#include "HeadlessRunner.h"
#include "ImageWriter.h"
#include "MapDrawnGame.h"
#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdLog.h"
#include "MdWindow.h"
#include "PlatformPresent.h"
#include "PlayableGameWriter.h"
#include "graphics/GraphicCache.h"

namespace MD_FILE_LOCAL {

namespace fs = std::filesystem;

constexpr int Frames = 30;       // frames presented in each run
constexpr int ScaleFrame = 10;   // the frame after which the scale becomes 2, when asked

constexpr int Background[3] = {40, 90, 160};   // the clear colour from frame 2 on

constexpr const char* LoadedLine = "d3d11.dll の読み込み.... 成功";
constexpr const char* NotLoadedLine = "d3d11.dll の読み込み.... 失敗";
constexpr const char* ZeroTotalLine = "Direct3D11 のオブジェクト合計数 : 0";
constexpr const char* TotalLine = "Direct3D11 のオブジェクト合計数";

struct Played {
    Headless::RunResult result;
    std::vector<GameData::RgbaImage> frames;   // frame 1 first
    std::string log;
};

class Direct3D11EndToEndTest : public e2e::GameFolderTest {
protected:
    // The process keeps the clear colour from run to run: each run starts
    // from none set (black), and leaves none set.
    static void ResetBackground()
    {
        MdLib::SetBackgroundColor(0, 0, 0, 0);
        MdLib::GraphicsSystem.backgroundColorSet = 0;
    }

    // A test play of the folder's game (only a test play writes the library's log) for
    // `frames` frames on the stepped clock, on the back end.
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

    // Plays the starter game in test play for Frames frames on the back end, window
    // scale 2 from ScaleFrame on when asked; every frame and the log of the run.
    Played Play(Headless::BackEnd backEnd, bool scaleTwo)
    {
        GameData::WritePlayableGame(folder_.string(), GameData::StarterGame());
        // The log keeps the folder of its first line for the process: this run's is its own.
        MdLib::CloseLogFile();
        MdLib::ClearLogFolder();
        std::error_code ignored;
        fs::remove(folder_ / "Log.txt", ignored);

        Headless::RunOptions options = TestPlay(Frames, backEnd);
        const fs::path frames = folder_ / "frames";
        fs::create_directories(frames);
        for (int frame = 1; frame <= Frames; ++frame)
            options.pngs[frame] = (frames / (std::to_string(frame) + ".png")).string();
        options.onFrame = [scaleTwo](int frame) {
            // From the second frame on the screen is cleared with a colour of
            // its own, which only a flip that shows the drawn screen presents.
            if (frame == 1)
                MdLib::SetBackgroundColor(Background[0], Background[1], Background[2], 255);
            if (scaleTwo && frame == ScaleFrame)
                MdLib::SetWindowScaleFactor(2.0, -1.0);
        };
        Played played;
        ResetBackground();
        played.result = Headless::RunGame(options);
        ResetBackground();
        MdLib::CloseLogFile();
        MdLib::ClearLogFolder();
        for (int frame = 1; frame <= played.result.framesPresented && frame <= Frames; ++frame)
            played.frames.push_back(GameData::DecodePng(e2e::ReadBytes(options.pngs[frame])));
        const std::vector<std::uint8_t> bytes = e2e::ReadBytes(folder_ / "Log.txt");
        played.log.assign(bytes.begin(), bytes.end());
        return played;
    }
};

// The frames are equal in number, size and every pixel.
void ExpectSameFrames(const Played& direct3D, const Played& software)
{
    ASSERT_EQ(direct3D.frames.size(), software.frames.size());
    for (std::size_t i = 0; i < software.frames.size(); ++i) {
        const GameData::RgbaImage& a = direct3D.frames[i];
        const GameData::RgbaImage& b = software.frames[i];
        const std::string what = "frame " + std::to_string(i + 1);
        ASSERT_EQ(a.width, b.width) << what;
        ASSERT_EQ(a.height, b.height) << what;
        e2e::ExpectSamePicture(a, b, what.c_str());
    }
}

// Frames 1 .. last have the one size, the frames after it the other.
void ExpectSizes(const Played& played, int last, int width, int height, int laterWidth, int laterHeight)
{
    for (std::size_t i = 0; i < played.frames.size(); ++i) {
        const bool early = static_cast<int>(i) < last;
        EXPECT_EQ(played.frames[i].width, early ? width : laterWidth) << "frame " << i + 1;
        EXPECT_EQ(played.frames[i].height, early ? height : laterHeight) << "frame " << i + 1;
    }
}

TEST_F(Direct3D11EndToEndTest, PresentsTheSoftwareRunsFramesAndEndsWithNoObjectLeft)
{
    struct Case {
        const char* name;
        bool scaleTwo;
        int width, height;   // the frames from ScaleFrame + 1 on
    };
    const Case cases[] = {
        {"window scale 1", false, 640, 480},
        {"window scale 2", true, 1280, 960},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Played software = Play(Headless::BackEnd::Software, c.scaleTwo);
        e2e::ExpectRunWentWell(software.result, Frames);
        EXPECT_EQ(software.log.find(LoadedLine), std::string::npos) << software.log;

        const Played direct3D = Play(Headless::BackEnd::Direct3D11, c.scaleTwo);
        e2e::ExpectRunWentWell(direct3D.result, Frames);
        EXPECT_NE(direct3D.log.find(LoadedLine), std::string::npos) << direct3D.log;
        // The dump is the last thing the back end logs: its total is the log's last one.
        const std::size_t total = direct3D.log.rfind(TotalLine);
        ASSERT_NE(total, std::string::npos) << direct3D.log;
        EXPECT_EQ(direct3D.log.compare(total, std::string(ZeroTotalLine).size(), ZeroTotalLine), 0)
            << direct3D.log.substr(total);

        ASSERT_EQ(direct3D.frames.size(), static_cast<std::size_t>(Frames));
        ExpectSizes(direct3D, ScaleFrame, 640, 480, c.width, c.height);
        ExpectSizes(software, ScaleFrame, 640, 480, c.width, c.height);
        ExpectSameFrames(direct3D, software);
        const GameData::RgbaImage& last = direct3D.frames.back();
        const std::size_t middle = static_cast<std::size_t>(last.height / 2) * last.width + last.width / 2;
        ASSERT_GT(last.pixels.size(), middle);
        EXPECT_EQ(last.pixels[middle].r, Background[0]);
        EXPECT_EQ(last.pixels[middle].g, Background[1]);
        EXPECT_EQ(last.pixels[middle].b, Background[2]);
    }
}

// The refused "d3d11.dll" ends the start as any failed step does: the end's
// object counts, all zero, follow it in the log.
TEST_F(Direct3D11EndToEndTest, WithoutOpenGlTheDirect3D11RunIsTheSoftwareRun)
{
    const Played software = Play(Headless::BackEnd::Software, false);
    Platform::SetForceNoGl(true);
    const Played direct3D = Play(Headless::BackEnd::Direct3D11, false);
    Platform::SetForceNoGl(false);

    e2e::ExpectRunWentWell(software.result, Frames);
    e2e::ExpectRunWentWell(direct3D.result, Frames);
    EXPECT_NE(direct3D.log.find(NotLoadedLine), std::string::npos) << direct3D.log;
    EXPECT_NE(direct3D.log.find(ZeroTotalLine, direct3D.log.find(NotLoadedLine)), std::string::npos) << direct3D.log;
    ExpectSizes(direct3D, Frames, 640, 480, 640, 480);
    ExpectSameFrames(direct3D, software);
}

// The composed-frame map game on Direct3D 11. Its tile set, autotile and character sheet
// are loaded by the map scene before its first frame (frame 10, as the map test works
// out); by frame 12 each is a graph held in textures, and reading a graph back through
// the lock gives the generated PNG's pixels, every one of them: red, green, blue and
// alpha as written (the sheets are opaque, so the colour key changes nothing). The
// scene draws nothing on this back end yet, so its frames are not compared here. The run
// ends normally and the device's end leaves no object.
struct SheetRead {
    SheetRead(const char* sheetName, const GameData::RgbaImage* image) : name(sheetName), png(image) {}
    const char* name;
    const GameData::RgbaImage* png;
    bool found = false;
    bool texture = false;
    int width = 0, height = 0;
    int mismatches = -1;
    std::string first;   // the first differing pixel, for the failure message
};

void ReadSheet(SheetRead& sheet)
{
    const std::vector<int>* entry = Gfx_CachedEntry(sheet.name);
    if (entry == nullptr || entry->empty())
        return;
    sheet.found = true;
    const int graph = entry->front();
    const MdLib::GraphRecord* record = MdLib::LookupGraphRecord(graph, 0);
    sheet.texture = record != nullptr && record->source != nullptr && record->source->format.isTexture == 1;
    MdLib::QueryGraphSize(graph, &sheet.width, &sheet.height);
    if (sheet.width != sheet.png->width || sheet.height != sheet.png->height)
        return;
    MdLib::BASEIMAGE image{};
    const MdLib::BaseImageRect rect{0, 0, sheet.width, sheet.height};
    if (MdLib::LockGraphPixelsForRead(&rect, &image, graph, -1, -1, 0, 0) < 0)
        return;
    sheet.mismatches = 0;
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel,
                        static_cast<const std::uint8_t*>(image.pixels) + static_cast<std::ptrdiff_t>(y) * image.pitch +
                            x * image.format.bytesPerPixel,
                        image.format.bytesPerPixel);
            int r = 0, g = 0, b = 0, a = 0;
            MdLib::SplitFormatColorCodeF(&image.format, pixel, &r, &g, &b, &a);
            const GameData::RgbaPixel& want = sheet.png->At(x, y);
            if (r != want.r || g != want.g || b != want.b || a != want.a) {
                if (sheet.mismatches++ == 0)
                    sheet.first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") reads " +
                                  std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "," +
                                  std::to_string(a) + " for " + std::to_string(want.r) + "," +
                                  std::to_string(want.g) + "," + std::to_string(want.b) + "," +
                                  std::to_string(want.a);
            }
        }
    MdLib::UnlockGraphPixels();
}

TEST_F(Direct3D11EndToEndTest, TheMapGamesSheetsAreTexturesHoldingTheirImages)
{
    map_game::DrawnGame game;
    game.Write(folder_);
    MdLib::CloseLogFile();
    MdLib::ClearLogFolder();

    constexpr int ReadFrame = 12;
    constexpr int RunFrames = 14;
    std::vector<SheetRead> sheets = {{"MapChip/base.png", &game.base},
                                     {"MapChip/auto.png", &game.autotile},
                                     {"CharaChip/hero.png", &game.hero}};
    int apiType = -1;
    Headless::RunOptions options = TestPlay(RunFrames, Headless::BackEnd::Direct3D11);
    options.onFrame = [&](int frame) {
        if (frame != ReadFrame)
            return;
        apiType = MdLib::GraphicsApiType;
        for (SheetRead& sheet : sheets)
            ReadSheet(sheet);
    };
    const Headless::RunResult result = Headless::RunGame(options);
    MdLib::CloseLogFile();
    MdLib::ClearLogFolder();
    e2e::ExpectRunWentWell(result, RunFrames);

    EXPECT_EQ(apiType, 2);
    for (const SheetRead& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        ASSERT_TRUE(sheet.found);
        EXPECT_TRUE(sheet.texture);
        EXPECT_EQ(sheet.width, sheet.png->width);
        EXPECT_EQ(sheet.height, sheet.png->height);
        EXPECT_EQ(sheet.mismatches, 0) << sheet.first;
    }

    const std::vector<std::uint8_t> bytes = e2e::ReadBytes(folder_ / "Log.txt");
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_NE(log.find(LoadedLine), std::string::npos) << log;
    const std::size_t total = log.rfind(TotalLine);
    ASSERT_NE(total, std::string::npos) << log;
    EXPECT_EQ(log.compare(total, std::string(ZeroTotalLine).size(), ZeroTotalLine), 0) << log.substr(total);
}

// A run without a "Game.ini" of its own (or with "SoftModeFlag=1") on machines the layer's
// graphics profile stands for, offered the back end as a player's machine is.
TEST_F(Direct3D11EndToEndTest, APlayersMachineRunsDirect3D11OnlyOnGraphicsHardware)
{
    constexpr const char* Hardware = "Md Test Graphics Card";
    constexpr const char* Llvmpipe = "llvmpipe (LLVM 15.0.7, 256 bits)";
    constexpr const char* LevelLine = "使用する機能レベル:D3D_FEATURE_LEVEL_11_0";
    struct Case {
        const char* name;
        const char* renderer;
        int softModeFlag;   // -1: no "Game.ini" before the run
        bool forceNoGl;
        int apiType;
        int softMode;
        std::vector<const char*> lines;    // each in the log
        std::vector<const char*> absent;   // none in the log
    };
    const Case cases[] = {
        {"graphics hardware", Hardware, -1, false, 2, 0, {LoadedLine, LevelLine}, {}},
        {"llvmpipe", Llvmpipe, -1, false, 0, 1, {NotLoadedLine, ZeroTotalLine}, {LevelLine}},
        {"no GL", Hardware, -1, true, 0, 1, {NotLoadedLine, ZeroTotalLine}, {LevelLine}},
        {"SoftModeFlag=1", Hardware, 1, false, 0, 1, {}, {LoadedLine, LevelLine, TotalLine}},
    };
    constexpr int RunFrames = 12;   // past the start-up's presents: the game loop runs
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        fs::create_directories(folder_);
        GameData::WritePlayableGame(folder_.string(), GameData::StarterGame());
        if (c.softModeFlag >= 0) {
            GameData::GameIniSettings ini;
            ini.softModeFlag = c.softModeFlag;
            std::ofstream(folder_ / "Game.ini", std::ios::binary) << GameData::GameIniText(ini);
        }
        // The log keeps the folder of its first line for the process: this run's is its own.
        MdLib::CloseLogFile();
        MdLib::ClearLogFolder();

        Platform::GraphicsOptions graphics;
        graphics.profile.renderer = c.renderer;
        graphics.forceNoGl = c.forceNoGl;
        Platform::SetGraphicsOptions(graphics);
        int apiType = -1;
        int softMode = -1;
        Headless::RunOptions options = TestPlay(RunFrames, Headless::BackEnd::Machine);
        options.onFrame = [&](int frame) {
            if (frame != RunFrames)
                return;
            apiType = MdLib::GraphicsApiType;
            softMode = EngineSettings.softMode;
        };
        ResetBackground();
        const Headless::RunResult result = Headless::RunGame(options);
        ResetBackground();
        MdLib::CloseLogFile();
        MdLib::ClearLogFolder();
        Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
        MdLib::HardwareForbiddenFlag = 0;
        MdLib::Direct3D11ForbiddenFlag = 0;
        e2e::ExpectRunWentWell(result, RunFrames);

        EXPECT_EQ(apiType, c.apiType);
        EXPECT_EQ(softMode, c.softMode);
        const std::vector<std::uint8_t> bytes = e2e::ReadBytes(folder_ / "Log.txt");
        const std::string log(bytes.begin(), bytes.end());
        for (const char* line : c.lines)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        for (const char* line : c.absent)
            EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
        const std::vector<std::uint8_t> iniBytes = e2e::ReadBytes(folder_ / "Game.ini");
        const std::string ini(iniBytes.begin(), iniBytes.end());
        EXPECT_EQ(ini.find("SoftModeFlag=1") != std::string::npos, c.softModeFlag == 1) << ini;
    }
}

// Runs in one process, as a test process runs several games: a run whose "Game.ini"
// has the engine forbid the library a back end before its start ("SoftModeFlag=1" forbids
// the hardware and Direct3D 11, "Old_DirectX_Use=1" asks for Direct3D 9 and so forbids
// Direct3D 11), then a run whose "Game.ini" asks for neither, offered Direct3D 11. The
// second starts a device of level 11_0, as it would in a process of its own: the runner
// puts the library's start settings back before each run. Nothing between the runs
// touches the library's flags.
TEST_F(Direct3D11EndToEndTest, ARunAfterOneThatForbadeABackEndStartsTheBackEndAskedFor)
{
    constexpr const char* LevelLine = "使用する機能レベル:D3D_FEATURE_LEVEL_11_0";
    constexpr int RunFrames = 12;   // past the start-up's presents: the game loop runs
    struct Run {
        const char* name;
        GameData::GameIniSettings ini;
        int apiType;   // GraphicsApiType at frame RunFrames
    };
    GameData::GameIniSettings soft;
    soft.softModeFlag = 1;
    GameData::GameIniSettings oldDirectX;
    oldDirectX.oldDirectXUse = 1;
    const GameData::GameIniSettings plain;
    // The forbidding run's own back end is whatever its setting leaves (software,
    // or Direct3D 9 where the layer has it); only the run after it is checked.
    const Run pairs[][2] = {
        {{"SoftModeFlag=1", soft, -1}, {"after SoftModeFlag=1", plain, 2}},
        {{"Old_DirectX_Use=1", oldDirectX, -1}, {"after Old_DirectX_Use=1", plain, 2}},
    };
    for (const auto& pair : pairs) {
        for (const Run& run : pair) {
            SCOPED_TRACE(run.name);
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
            fs::create_directories(folder_);
            GameData::WritePlayableGame(folder_.string(), GameData::StarterGame());
            std::ofstream(folder_ / "Game.ini", std::ios::binary) << GameData::GameIniText(run.ini);
            // The log keeps the folder of its first line for the process: this run's is its own.
            MdLib::CloseLogFile();
            MdLib::ClearLogFolder();

            int apiType = -1;
            Headless::RunOptions options = TestPlay(RunFrames, Headless::BackEnd::Direct3D11);
            options.onFrame = [&](int frame) {
                if (frame == RunFrames)
                    apiType = MdLib::GraphicsApiType;
            };
            ResetBackground();
            const Headless::RunResult result = Headless::RunGame(options);
            ResetBackground();
            MdLib::CloseLogFile();
            MdLib::ClearLogFolder();
            e2e::ExpectRunWentWell(result, RunFrames);
            if (run.apiType < 0)
                continue;
            EXPECT_EQ(apiType, run.apiType);
            const std::vector<std::uint8_t> bytes = e2e::ReadBytes(folder_ / "Log.txt");
            const std::string log(bytes.begin(), bytes.end());
            EXPECT_NE(log.find(LevelLine), std::string::npos) << log;
        }
    }
    // Whatever failed above, the process's later tests start with the hardware allowed.
    MdLib::HardwareForbiddenFlag = 0;
    MdLib::Direct3D11ForbiddenFlag = 0;
}

}  // namespace

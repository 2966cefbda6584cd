// System values and system strings through the variable store, as scripts reach them
// (9,000,000 + n and 9,900,000 + n). The library calls are recorders, the clock is fixed.
//
// Expected values worked from the rules:
// - message window X default = tile / 2: 16 / 2 = 8; choice window Y default = 170 /
//   pixel scale: 170 / 2 = 85; direction-key repeat = max(v, 1): 0 -> 1.
// - keyboard keys decide 144, cancel 145: writing 144 to cancel hands decide cancel's 145.
// - frame skip 7 -> level clamp(7, 0, 2) = 2, speed 0.25.
// - scroll X on a fixed map 25 tiles of 32 px: high limit (25 - 20) x 32 = 160, so 1,000
//   stores 160 (map 640 quarter pixels), -5 stores 0.
// - scroll read on a looping map 30 x 32 = 960 px: 700 mod 960 = 700 > (30 - 10) x 32 =
//   640, so 700 - 960 = -260.
// - window scale 10 -> max(10, 25) = 25 %, below the screen limit min(1920 x 100 / 640,
//   1080 x 100 / 480) = 225: last scale factor 0.25.
// - clock: 1,700,000,000 s is 2023-11-14 22:13:20 UTC (19,675 days and 80,000 s); mode 1
//   with offset 3,600 reads hour 23, with 7,200 hour 0 on the 15th.
// - pad sub mask 32 = 16 x 2^1 -> 302; 640 x 480 -> code 1; 1,024 x 768 -> -1.
// - BGM volume: current 80, correction 50, writing 60: fade 3/3 from 80, volume 60 x 50 /
//   100 = 30.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MdSystem.h"
#include "Win32User.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/Random.h"
#include "data/SceneServices.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "services/Input.h"
#include "services/SoundManager.h"
#include "services/SystemValues.h"

namespace MD_FILE_LOCAL {

constexpr std::int32_t Sys = 9000000;
constexpr std::int32_t SysS = 9900000;

// What the library recorders saw, in order.
struct LibraryLog {
    // Each call a recorder saw, as text, in the order it arrived.
    std::vector<std::string> calls;
    // Every x factor passed to SetWindowScaleFactor, in call order.
    std::vector<double> scales;
    int restores = 0;
    int aborts = 0;
    int reports = 0;
    // Set by SetWindowScaleFactor and returned for both axes by GetWindowScaleFactor. A test can
    // preset it to pretend the window already has a scale.
    double currentScale = 1.0;
};
// The recorders are lambdas without captures, so they reach this global and nothing else. SetUp
// resets it before each test.
LibraryLog Log;

SysValueLibraryCalls Recorders()
{
    SysValueLibraryCalls c{};
    c.MoveMouseCursorTo = [](int x, int y) {
        Log.calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
        return 0;
    };
    c.ShowMouseCursor = [](int flag) {
        Log.calls.push_back("cursor " + std::to_string(flag));
        return 0;
    };
    // The window is always reported as active, and hardware rendering as off.
    c.IsMainWindowActive = [] { return 1; };
    c.IsHardwareRenderingActive = [] { return 0; };
    c.SelectWindowStyle = [](int preset) {
        Log.calls.push_back("style " + std::to_string(preset));
        return 0;
    };
    // Only the x factor is logged, and it becomes the scale that reads back afterwards.
    c.SetWindowScaleFactor = [](double x, double) {
        Log.scales.push_back(x);
        Log.currentScale = x;
        Log.calls.push_back("scale");
        return 0;
    };
    c.GetWindowScaleFactor = [](double* x, double* y) {
        if (x != nullptr)
            *x = Log.currentScale;
        if (y != nullptr)
            *y = Log.currentScale;
        return 0;
    };
    c.ChangeWindowMode = [](int windowed) {
        Log.calls.push_back("mode " + std::to_string(windowed));
        return 0;
    };
    c.ChangeDrawTarget = [](int target) {
        Log.calls.push_back("target " + std::to_string(target));
        return 0;
    };
    c.SendSystemCommand = [](unsigned command) {
        // Only the restore and maximise commands get names. Any other command is logged as "?".
        Log.calls.push_back(command == SC_RESTORE ? "restore-window" : command == SC_MAXIMIZE ? "maximise" : "?");
    };
    // The full-screen size that caps the window scale at 225 %.
    c.FullScreenClientSize = [](int& w, int& h) {
        w = 1920;
        h = 1080;
    };
    c.GetMainWindowOrigin = [](int* x, int* y) {
        *x = 10;
        *y = 20;
        return 0;
    };
    c.ResizeMainWindowClient = [](int, int) { return 0; };
    c.SetSoundPlaybackRate = [](int frequency, int handle) {
        Log.calls.push_back("rate " + std::to_string(frequency) + "@" + std::to_string(handle));
        return 0;
    };
    // A fixed clock, so the date and time fields have known values.
    c.SecondsNow = [] { return std::int64_t{1700000000}; };
    return c;
}

class SystemValuesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedState_ = SystemState;
        savedRuntime_ = Runtime;
        savedSettings_ = EngineSettings;
        savedInput_ = Input;
        savedSound_ = Sound;
        savedBgmPercent_ = BgmVolumePercent;
        savedBasic_ = BasicGameData;
        savedMap_ = Map_Current();
        savedPlayer_ = Player_Get();
        savedMessage_ = EvMessageState;
        savedHooks_ = VariableStore_Hooks();
        savedStoreState_ = Var_GameStore().systemState;
        savedScene_ = SceneServices;
        savedEv_ = EvServices;
        savedErrors_ = ErrorLogHooks;
        // The random seed is read through the generator's get-seed mode and restored through its
        // set-seed mode in TearDown.
        savedSeed_ = Rng_Generate(Rng_ModeGetSeed);

        Log = LibraryLog{};
        // The library calls are replaced by the recorders, and the hook table is emptied first.
        // Graphics restores, download aborts and error windows therefore only bump counters in
        // Log.
        SysValueLibrary = Recorders();
        SysValueHooks = SysValueHookTable{};
        SysValueHooks.Gfx_RestoreAfterModeChange = [] { ++Log.restores; };
        SceneServices.Net_AbortDownload = [] { ++Log.aborts; };
        ErrorLogHooks.ErrWin_Show = [](bool, const std::string&, const std::string&, const std::string&) {
            ++Log.reports;
        };
        ErrorLogHooks.ErrWin_IsSilent = [] { return false; };
        // With no download hook, every download value reads its absent answer.
        EvServices.Net_DownloadValue = nullptr;
        // Installed only after the recorders and hooks are in place.
        SysValues_Install();
        // A 640 × 480 game with 32-pixel tiles, in a window that is not maximised, outside test
        // play.
        EngineSettings.testPlay = 0;
        EngineSettings.tileSize = 32;
        EngineSettings.pixelScale = 1;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        EngineSettings.windowMode = 1;
        EngineSettings.maximised = 0;
    }
    void TearDown() override
    {
        SystemState = savedState_;
        Runtime = savedRuntime_;
        EngineSettings = savedSettings_;
        Input = savedInput_;
        Sound = savedSound_;
        BgmVolumePercent = savedBgmPercent_;
        BasicGameData = savedBasic_;
        Map_Current() = savedMap_;
        Player_Get() = savedPlayer_;
        EvMessageState = savedMessage_;
        VariableStore_SetSystemValueHooks(savedHooks_);
        Var_GameStore().systemState = savedStoreState_;
        SceneServices = savedScene_;
        EvServices = savedEv_;
        ErrorLogHooks = savedErrors_;
        // Puts back the default library calls rather than a saved copy.
        SysValueLibrary = SysValue_LibraryCalls();
        SysValueHooks = SysValueHookTable{};
        Rng_Generate(Rng_ModeSetSeed, savedSeed_);
    }

    // Sets the map size in tiles and turns looping on or off for both axes together.
    static void SetMap(std::int32_t width, std::int32_t height, bool loop)
    {
        MapState& map = Map_Current();
        map.mapData.header.width = width;
        map.mapData.header.height = height;
        map.loopX = loop ? 1 : 0;
        map.loopY = loop ? 1 : 0;
    }

    GameSystemState savedState_;
    RuntimeState savedRuntime_;
    EngineSettingsRecord savedSettings_;
    InputState savedInput_;
    SoundManager savedSound_;
    std::int32_t savedBgmPercent_ = 0;
    BasicGameDataRecord savedBasic_;
    MapState savedMap_;
    Game_Player savedPlayer_;
    EvMessageChoiceState savedMessage_;
    VariableStoreHooks savedHooks_;
    GameSystemState* savedStoreState_ = nullptr;
    SceneServiceTable savedScene_;
    InterpreterServiceTable savedEv_;
    ErrorLogHookTable savedErrors_;
    int savedSeed_ = 1;
};

TEST_F(SystemValuesTest, WritesWithDefaultsAndClampsReadBack)
{
    struct Case {
        std::int32_t index;
        std::int32_t tileSize;
        std::int32_t pixelScale;
        std::int32_t value;
        std::int32_t reads;
    };
    const Case cases[] = {
        {1, 16, 1, -1, 8},             // tile / 2
        {2, 16, 1, -1, 152},           // trunc(16 x 9.5)
        {3, 16, 1, -1, 160},           // tile x 10
        {4, 32, 2, -1, 85},            // 170 / pixel scale
        {4, 32, 1, 300, 300},
        {15, 32, 1, 0, 1},             // at least 1
        {16, 32, 1, -7, 1},
        {5, 32, 1, 70000, 4464},       // low 16 bits of 70000 = 0x11170
        {6, 32, 1, -1, -1},
        {14, 32, 1, 0x1FF, -1},        // low 8 bits 0xFF, read as a signed byte
        {42, 32, 1, 9, 3},             // 0 .. 3
        {122, 32, 1, 5, 1},            // 0 .. 1
        {125, 32, 1, 40, 10},          // 1 .. 10
        {125, 32, 1, -4, 1},
        {129, 32, 1, 20000, 10000},
        {131, 32, 1, -200000, -99999},
        {134, 32, 1, 7, 1},
        {135, 32, 1, -3, 0},
        {120, 32, 1, 9, 2},            // restart cause 0 .. 2
        {74, 32, 1, 5, 1},             // shown as a flag
        {88, 32, 1, 3, 3},             // follower 2's shadow
        {30, 32, 1, 1234, 1234},       // the play-time millisecond field
        {12, 32, 1, 1, 0},             // read-only: message showing stays as it is
        {34, 32, 1, 5, -1},            // spare
        {139, 32, 1, 5, -1},           // beyond the writer
    };
    // messageActive is cleared before each case, so the read-only message entry reads back 0 after
    // the attempt to write 1.
    for (const Case& c : cases) {
        EngineSettings.tileSize = c.tileSize;
        EngineSettings.pixelScale = c.pixelScale;
        EvMessageState.messageActive = 0;
        Var_SetInt(Sys + c.index, c.value);
        EXPECT_EQ(Var_GetInt(Sys + c.index), c.reads) << "index " << c.index << " written " << c.value;
    }
    // The first case's default (8) stays in the state. The choice window's 85 from the pixel-scale
    // case was later overwritten by the write of 300.
    EXPECT_EQ(SystemState.messageWindowX, 8);
    EXPECT_EQ(SystemState.choiceWindowY, 300);
}

TEST_F(SystemValuesTest, KeySettingsSwapAndReportOnlyInTestPlay)
{
    SystemState.buttonKeys = {144, 145, 146};
    // 52, 53 and 54 are the three key settings. Writing cancel's new key into 53 swaps the two
    // keys.
    Var_SetInt(Sys + 53, 144);
    EXPECT_EQ(Var_GetInt(Sys + 52), 145);
    EXPECT_EQ(Var_GetInt(Sys + 53), 144);
    EXPECT_EQ(Var_GetInt(Sys + 54), 146);

    // 99 is refused and the keys stay as they were. Only the second refusal, made with testPlay
    // set, raises an error report.
    Var_SetInt(Sys + 52, 99);
    EXPECT_EQ(SystemState.buttonKeys, (std::array<std::int32_t, 3>{145, 144, 146}));
    EXPECT_EQ(Log.reports, 0);
    EngineSettings.testPlay = 1;
    Var_SetInt(Sys + 52, 99);
    EXPECT_EQ(Log.reports, 1);
    EXPECT_EQ(SystemState.buttonKeys, (std::array<std::int32_t, 3>{145, 144, 146}));

    // Pad codes read from their masks.
    SystemState.buttonPads = {16, 64, 32};
    // The pad entries read as 300 plus one more than the power of two over 16: 16 reads 301, 32
    // reads 302, 64 reads 303, and 0 reads 0.
    EXPECT_EQ(Var_GetInt(Sys + 55), 301);
    EXPECT_EQ(Var_GetInt(Sys + 57), 302);
    SystemState.buttonPads[2] = 0;
    EXPECT_EQ(Var_GetInt(Sys + 57), 0);
    // Writing 303 asks for mask 64. The setting that held 64 takes the writer's old mask, which
    // was 0.
    Var_SetInt(Sys + 57, 303);
    EXPECT_EQ(SystemState.buttonPads[2], 64);
    EXPECT_EQ(SystemState.buttonPads[1], 0);   // the holder of 64 took the old mask
}

TEST_F(SystemValuesTest, FrameSkipSetsLevelSpeedAndSetting)
{
    // The level is clamped to 0..2 and each level halves the speed: level 1 gives 0.5 and level 2
    // gives 0.25. The engine's frame-skip setting follows the level.
    Var_SetInt(Sys + 33, 7);
    EXPECT_EQ(SystemState.frameSkipLevel, 2);
    EXPECT_EQ(SystemState.speedFactor, 0.25f);
    EXPECT_EQ(EngineSettings.frameSkip, 2);
    Var_SetInt(Sys + 33, 1);
    EXPECT_EQ(SystemState.speedFactor, 0.5f);
    EXPECT_EQ(Var_GetInt(Sys + 33), 1);
}

TEST_F(SystemValuesTest, ChoiceMarginsNeedCompatibilityVersion230)
{
    BasicGameData.values.assign(BasicGameData_ValueCount, 0);
    SystemState.choiceOffsets = {-999, -999};
    // Below 230 the margin write is ignored and the old −999 reads back. From 230 on, both margins
    // take the written values.
    BasicGameData.values[BasicGameData_ValueCompatibility] = 229;
    Var_SetInt(Sys + 26, 5);
    EXPECT_EQ(Var_GetInt(Sys + 26), -999);
    BasicGameData.values[BasicGameData_ValueCompatibility] = 230;
    Var_SetInt(Sys + 26, 5);
    Var_SetInt(Sys + 27, 6);
    EXPECT_EQ(SystemState.choiceOffsets, (std::array<std::int32_t, 2>{5, 6}));
}

TEST_F(SystemValuesTest, ScrollWritesAreLimitedAndReadsFoldIntoOneTurn)
{
    SetMap(25, 15, false);
    // The request is clamped to 160 pixels, and the map keeps its scroll in quarter pixels, so it
    // stores 640.
    Var_SetInt(Sys + 104, 1000);
    EXPECT_EQ(Map_Current().scrollX, 640);
    EXPECT_EQ(Var_GetInt(Sys + 104), 160);
    Var_SetInt(Sys + 104, -5);
    EXPECT_EQ(Map_Current().scrollX, 0);
    // Y on the fixed map: (15 - 15) x 32 + 1 = 1.
    Var_SetInt(Sys + 105, 50);
    EXPECT_EQ(Map_Current().scrollY, 4);

    // Looping: X from 1 - 320 = -319; Y from -(240) - 1 = -241 to trunc(7.5 x 32 + 1) = 241.
    SetMap(25, 15, true);
    Var_SetInt(Sys + 104, -1000);
    EXPECT_EQ(Map_Current().scrollX, -319 * 4);
    Var_SetInt(Sys + 105, 1000);
    EXPECT_EQ(Map_Current().scrollY, 241 * 4);
    Var_SetInt(Sys + 105, -1000);
    EXPECT_EQ(Map_Current().scrollY, -241 * 4);

    SetMap(30, 15, true);
    // 2800 quarter pixels is 700 pixels. The read folds it into one turn of the looping map.
    Map_Current().scrollX = 4 * 700;
    EXPECT_EQ(Var_GetInt(Sys + 104), -260);
    Map_Current().scrollX = 0;
    EXPECT_EQ(Var_GetInt(Sys + 104), 0);

    // A snapshot's store leaves the map alone.
    GameSystemState other;
    // The snapshot store has its own game-system state, so its scroll write never reaches the
    // current map.
    VariableStore snapshot(&other);
    Var_SetInt(snapshot, Sys + 104, 100);
    EXPECT_EQ(Map_Current().scrollX, 0);
}

TEST_F(SystemValuesTest, WindowScaleAndModeCallTheLibraryInOrder)
{
    // One write of 10 restores the window and then applies style 7 and a scale twice: first 0.26,
    // then the final 0.25.
    Var_SetInt(Sys + 137, 10);
    EXPECT_EQ(Log.calls, (std::vector<std::string>{"restore-window", "style 7", "scale", "style 7", "scale"}));
    ASSERT_EQ(Log.scales.size(), 2u);
    EXPECT_DOUBLE_EQ(Log.scales[0], 0.26);
    EXPECT_DOUBLE_EQ(Log.scales[1], 0.25);
    EXPECT_EQ(Var_GetInt(Sys + 137), 25);
    Var_SetInt(Sys + 137, 1000);   // limited by the screen: 225 %
    EXPECT_DOUBLE_EQ(Log.scales.back(), 2.25);

    Log.calls.clear();
    // Mode 3 is ignored: there are no library calls and no graphics restore.
    Var_SetInt(Sys + 138, 3);
    EXPECT_TRUE(Log.calls.empty());
    EXPECT_EQ(Log.restores, 0);

    // Mode 2 turns the game full screen. The engine's windowMode becomes 0, the graphics are
    // restored once, and the mode, draw-target and cursor calls come in that order.
    Var_SetInt(Sys + 138, 2);
    EXPECT_EQ(EngineSettings.windowMode, 0);
    EXPECT_EQ(Var_GetInt(Sys + 138), 2);
    EXPECT_EQ(Log.restores, 1);
    EXPECT_EQ(Log.calls, (std::vector<std::string>{"mode 0", "target -2", "cursor 1"}));

    // Back to a window from full screen: the graphics are restored again, scale 1.
    Log.calls.clear();
    Log.currentScale = 2.0;
    Var_SetInt(Sys + 138, 0);
    EXPECT_EQ(EngineSettings.windowMode, 1);
    EXPECT_EQ(Log.restores, 2);
    EXPECT_DOUBLE_EQ(Log.scales.back(), 1.0);
    EXPECT_EQ(Var_GetInt(Sys + 138), 0);
    // A maximised window reads as mode 1.
    EngineSettings.maximised = 1;
    EXPECT_EQ(Var_GetInt(Sys + 138), 1);
}

TEST_F(SystemValuesTest, ZeroSeedTakesTheTickCount)
{
    Var_SetInt(Sys + 110, 12345);
    EXPECT_EQ(Var_GetInt(Sys + 110), 12345);
    // Brackets the write with tick counts. The seed has to fall between them, compared as unsigned
    // 32-bit values.
    const auto before = static_cast<std::uint32_t>(MdLib::GetMillisecondCount());
    Var_SetInt(Sys + 110, 0);
    const auto after = static_cast<std::uint32_t>(MdLib::GetMillisecondCount());
    const auto seed = static_cast<std::uint32_t>(Var_GetInt(Sys + 110));
    EXPECT_GE(seed, before);
    EXPECT_LE(seed, after);
}

TEST_F(SystemValuesTest, BgmVolumeStartsAThreeStepFadeAndRatesScaleTheFrequency)
{
    SystemState.bgmVolumePercent = 50;
    Sound.bgmVolume = 80;
    Sound.bgmFadeLeft = -1;
    Var_SetInt(Sys + 95, 60);
    EXPECT_EQ(Sound.bgmFadeLeft, 3);
    EXPECT_EQ(Sound.bgmFadeTotal, 3);
    EXPECT_EQ(Sound.bgmFadeInFrom, 80);
    EXPECT_EQ(Sound.bgmVolume, 30);
    EXPECT_EQ(BgmVolumePercent, 60);
    EXPECT_EQ(Var_GetInt(Sys + 95), 60);
    // A fade already running keeps its counters.
    Sound.bgmFadeLeft = 1;
    Var_SetInt(Sys + 95, 100);
    EXPECT_EQ(Sound.bgmFadeLeft, 1);
    EXPECT_EQ(Sound.bgmFadeInFrom, 30);
    EXPECT_EQ(Sound.bgmVolume, 50);

    // Correction 40 with the last volume 100 %: takes effect at the next update.
    Sound.bgmFadeLeft = -1;
    // BgmVolumePercent is 100 after the previous write, so the volume is 100 × 40 / 100 = 40. A
    // fade of 0 of 1 steps applies it at the next update.
    Var_SetInt(Sys + 100, 40);
    EXPECT_EQ(Sound.bgmFadeLeft, 0);
    EXPECT_EQ(Sound.bgmFadeTotal, 1);
    EXPECT_EQ(Sound.bgmVolume, 40);
    Var_SetInt(Sys + 100, -5);
    EXPECT_EQ(Var_GetInt(Sys + 100), 0);

    Sound.curBgmIsMidi = false;
    Sound.curBgm = 7;
    Sound.baseFrequency[7] = 44100;
    // The handle's base frequency is scaled by the rate: 44100 × 150 / 100 = 66150, sent to handle
    // 7.
    Var_SetInt(Sys + 96, 150);
    EXPECT_EQ(Var_GetInt(Sys + 96), 150);
    EXPECT_EQ(Log.calls.back(), "rate 66150@7");
}

TEST_F(SystemValuesTest, DownloadValuesAndAbort)
{
    // Without a download hook, 43 to 47 read 0, while 48 and 51 read −1.
    const std::int32_t absent[] = {0, 0, 0, 0, 0, -1};
    for (std::int32_t n = 43; n <= 48; ++n)
        EXPECT_EQ(Var_GetInt(Sys + n), absent[n - 43]) << n;
    EXPECT_EQ(Var_GetInt(Sys + 51), -1);
    // The hook is handed the entry's own number, so 44 reads 440 and 51 reads 510.
    EvServices.Net_DownloadValue = [](std::int32_t index) { return index * 10; };
    EXPECT_EQ(Var_GetInt(Sys + 44), 440);
    EXPECT_EQ(Var_GetInt(Sys + 51), 510);

    // Only −1 written to 48 aborts the download. 0 does nothing.
    Var_SetInt(Sys + 48, 0);
    EXPECT_EQ(Log.aborts, 0);
    Var_SetInt(Sys + 48, -1);
    EXPECT_EQ(Log.aborts, 1);
}

TEST_F(SystemValuesTest, MouseWritesMoveTheCursorInScreenPixels)
{
    EngineSettings.pixelScale = 2;
    Input.mouseY = 30;
    // The cursor is moved in screen pixels, so both coordinates are doubled at pixel scale 2. The
    // current and previous mouse X both take the game-pixel value.
    Var_SetInt(Sys + 71, 50);
    EXPECT_EQ(Log.calls.back(), "move 100,60");
    EXPECT_EQ(Input.mouseX, 50);
    EXPECT_EQ(Input.previousMouseX, 50);
    EXPECT_EQ(Var_GetInt(Sys + 71), 50);

    Input.unclampedMouseY = 5;
    // Writing 0 hides the cursor while the pointer is inside the window.
    Var_SetInt(Sys + 74, 0);
    EXPECT_EQ(Log.calls.back(), "cursor 0");
    Input.unclampedMouseY = -1;   // above the window: shown anyway
    Var_SetInt(Sys + 74, 0);
    EXPECT_EQ(Log.calls.back(), "cursor 1");
}

TEST_F(SystemValuesTest, ReaderFixedAnswersAndSpareEntries)
{
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {144, -1}, {34, -1}, {58, -1}, {142, -1}, {113, 0}, {114, 0}, {143, 0}, {115, 319},
        {116, 640}, {117, 480}, {119, 1}, {85, 1},
    };
    for (const auto& [index, reads] : cases)
        EXPECT_EQ(Var_GetInt(Sys + index), reads) << index;
    // Index −1 is passed directly to SysVar_Get. Going through the store, 9,000,000 − 1 would be a
    // random-number entry.
    EXPECT_EQ(SysVar_Get(Var_GameStore(), -1), -1);   // 8,999,999 would be a random number

    BasicGameData.values.assign(BasicGameData_ValueCount, 0);
    BasicGameData.values[BasicGameData_ValueGameWidth] = 640;
    BasicGameData.values[BasicGameData_ValueGameHeight] = 480;
    // 84 reads 1 for a 640 × 480 game and −1 for 1024 × 768.
    EXPECT_EQ(Var_GetInt(Sys + 84), 1);
    BasicGameData.values[BasicGameData_ValueGameWidth] = 1024;
    BasicGameData.values[BasicGameData_ValueGameHeight] = 768;
    EXPECT_EQ(Var_GetInt(Sys + 84), -1);

    // A store without a game-system state reads 0 everywhere.
    VariableStore bare;
    EXPECT_EQ(Var_GetInt(bare, Sys + 115), 0);
    EXPECT_EQ(Var_GetInt(bare, Sys + 144), 0);
}

TEST_F(SystemValuesTest, BetweenSquaresComparesThePrecisePosition)
{
    Game_Player& player = Player_Get();
    player.posX = 3;
    player.posY = 4;
    player.offsetX = 2;
    player.offsetY = 0;
    player.drawX = 3 * 32 * 2 + 8;   // on its square, shifted by its 2-pixel offset
    player.drawY = 4 * 32 * 2;
    // Reading 35 also stores the answer in the player's betweenSquares field.
    EXPECT_EQ(Var_GetInt(Sys + 35), 0);
    EXPECT_EQ(player.betweenSquares, 0);
    player.drawY += 12;               // three pixels down the way to the next square
    EXPECT_EQ(Var_GetInt(Sys + 35), 1);
    EXPECT_EQ(player.betweenSquares, 1);
}

TEST_F(SystemValuesTest, ClockReadsTheOffsetTimeInTheChosenMode)
{
    Var_SetInt(Sys + 75, 1);
    Var_SetInt(Sys + 83, 3600);
    EXPECT_EQ(Runtime.clockMode, 1);
    EXPECT_EQ(Var_GetInt(Sys + 75), 1);
    EXPECT_EQ(Var_GetInt(Sys + 83), 3600);
    const std::int32_t expected[] = {2023, 11, 14, 23, 13, 20};
    for (std::int32_t n = 77; n <= 82; ++n)
        EXPECT_EQ(Var_GetInt(Sys + n), expected[n - 77]) << n;
    Var_SetInt(Sys + 83, 7200);
    EXPECT_EQ(Var_GetInt(Sys + 80), 0);
    EXPECT_EQ(Var_GetInt(Sys + 79), 15);
    // The follower shadow table is not touched by the clock entries.
    EXPECT_EQ(SystemState.followerDisplay[0], savedState_.followerDisplay[0]);
}

TEST_F(SystemValuesTest, ASnapshotStoreReadsItsOwnStateExceptTheTextSettings)
{
    GameSystemState own;
    own.messageWindowX = 77;
    own.shadowSetting = 9;
    own.rubySize = 30;
    SystemState.messageWindowX = 5;
    SystemState.shadowSetting = 2;
    SystemState.rubySize = 12;
    SystemState.fiveValues[0] = 1;
    VariableStore snapshot(&own);
    // Entry 1 comes from the snapshot's own state. Entries 21 to 23 come from the running game's
    // SystemState even through the snapshot, so they read 2, 1 and 12.
    EXPECT_EQ(Var_GetInt(snapshot, Sys + 1), 77);
    EXPECT_EQ(Var_GetInt(snapshot, Sys + 21), 2);
    EXPECT_EQ(Var_GetInt(snapshot, Sys + 22), 1);
    EXPECT_EQ(Var_GetInt(snapshot, Sys + 23), 12);
    // The writes to 21 and 22 through the snapshot change neither the snapshot's state nor the
    // running game's.
    Var_SetInt(snapshot, Sys + 1, 40);
    Var_SetInt(snapshot, Sys + 21, 4);
    Var_SetInt(snapshot, Sys + 22, 8);
    EXPECT_EQ(own.messageWindowX, 40);
    EXPECT_EQ(SystemState.messageWindowX, 5);
    // The text settings live in the running game only: a snapshot's write leaves them.
    EXPECT_EQ(SystemState.shadowSetting, 2);
    EXPECT_EQ(own.shadowSetting, 9);
    EXPECT_EQ(SystemState.fiveValues[0], 1);
}

// What of the running game a system-value write can move, as one row of numbers.
std::vector<std::int64_t> RunningGameView()
{
    // The speed factor is multiplied by 100 and truncated, so it fits a row of integers. The row
    // also includes the current seed and the map scroll, so any change to these shows up as a
    // mismatch.
    const GameSystemState& s = SystemState;
    return {s.shadowSetting, s.fiveValues[0], s.rubySize, s.frameSkipLevel,
            static_cast<std::int64_t>(s.speedFactor * 100), s.fog[0], s.panorama[0], s.mouseCursorShown,
            s.bgmPlayValues[0], s.bgsPlayValues[0], s.bgmVolumePercent, s.bgsVolumePercent, s.textThickness,
            EngineSettings.frameSkip, EngineSettings.restartCause, EngineSettings.windowMode, Input.mouseX,
            Input.mouseY, Input.previousMouseX, Input.previousMouseY, Runtime.clockMode, Runtime.clockOffset,
            Sound.bgmVolume, Sound.bgsVolume, Sound.bgmFadeLeft, Sound.bgsFadeLeft, Sound.bgmFadeTotal,
            Sound.bgsFadeTotal, Sound.bgmFadeInFrom, Sound.bgsFadeInFrom, Sound.bgmRate, Sound.bgsRate,
            BgmVolumePercent, BgsVolumePercent, Rng_Generate(Rng_ModeGetSeed), Map_Current().scrollX,
            Map_Current().scrollY};
}

// Counted by the reload hooks, which are lambdas without captures. The test resets both to 0
// before it runs.
int FogReloads = 0;
int PanoramaReloads = 0;

// A value written into a save (command 222 writes through the save's own store) goes
// into the save's state where that state keeps it, and moves nothing of the running
// game: no sound, cursor, seed, clock, window, download or frame-skip change, no reload.
TEST_F(SystemValuesTest, ValuesWrittenThroughASavesStoreStayInTheSave)
{
    SetMap(25, 15, false);
    Sound.curBgmIsMidi = false;
    Sound.curBgm = 7;
    Sound.curBgs = 8;
    Sound.baseFrequency[7] = 44100;
    Sound.baseFrequency[8] = 22050;
    Sound.bgmVolume = 80;
    Sound.bgmFadeLeft = -1;
    Sound.bgsFadeLeft = -1;
    SystemState.shadowSetting = 1;
    SystemState.textThickness = 3;
    FogReloads = 0;
    PanoramaReloads = 0;
    SysValueHooks.MapDraw_ReloadFogSettings = [] { ++FogReloads; };
    SysValueHooks.MapDraw_ReloadPanoramaSettings = [] { ++PanoramaReloads; };

    GameSystemState own;
    own.mouseCursorShown = 1;
    own.textThickness = 3;
    VariableStore save(&own);
    struct Row {
        std::int32_t index;
        std::int32_t value;
        // The save's field that holds the value, or null.
        const std::int32_t* kept;   // the save's field that holds it, or null
        std::int32_t keeps;
    };
    // Copied from own.mouseCursorShown after each write, so the cursor row can check a plain int.
    std::int32_t shown = 0;
    const Row rows[] = {
        {21, 3, nullptr, 0},
        {22, 2, nullptr, 0},
        {23, 9, nullptr, 0},
        {33, 2, &own.frameSkipLevel, 2},
        {48, -1, nullptr, 0},
        {61, 5, &own.fog[0], 5},
        {66, 6, &own.panorama[0], 6},
        {71, 50, nullptr, 0},
        {72, 60, nullptr, 0},
        {74, 0, &shown, 0},
        {75, 1, nullptr, 0},
        {83, 3600, nullptr, 0},
        {95, 40, &own.bgmPlayValues[0], 40},
        {96, 150, nullptr, 0},
        {97, 30, &own.bgsPlayValues[0], 30},
        {98, 150, nullptr, 0},
        {100, 70, &own.bgmVolumePercent, 70},
        {101, 60, &own.bgsVolumePercent, 60},
        {104, 100, nullptr, 0},
        {105, 100, nullptr, 0},
        {110, 4321, nullptr, 0},
        {120, 2, nullptr, 0},
        {125, 7, &own.textThickness, 7},
        {137, 50, nullptr, 0},
        {138, 2, nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        // The running game is captured before each write and compared after it.
        const std::vector<std::int64_t> before = RunningGameView();
        Var_SetInt(save, Sys + row.index, row.value);
        shown = own.mouseCursorShown;
        EXPECT_EQ(RunningGameView(), before);
        if (row.kept != nullptr) {
            EXPECT_EQ(*row.kept, row.keeps);
        }
    }
    // gtest evaluates the streamed message only when the check fails, and then the list is not
    // empty, so front() has an element.
    EXPECT_TRUE(Log.calls.empty()) << Log.calls.front();
    EXPECT_EQ(Log.aborts, 0);
    EXPECT_EQ(Log.restores, 0);
    EXPECT_EQ(FogReloads, 0);
    EXPECT_EQ(PanoramaReloads, 0);
}

TEST_F(SystemValuesTest, FileNameCleanUp)
{
    // Each \x01\x02\x01 sequence and each run of slashes folds into a single slash, while an
    // incomplete \x01\x02 is kept as it stands.
    const std::pair<std::string, std::string> cases[] = {
        {"img\x01\x02\x01walker.png", "img/walker.png"},
        {"img//walker.png", "img/walker.png"},
        {"img\x01\x02\x01/walker.png", "img/walker.png"},
        {"a////b\x01\x02\x01\x01\x02\x01" "c", "a/b/c"},
        {"\x01\x02walker", "\x01\x02walker"},   // a cut sequence stays
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SysStr_CleanFileName(in), out);
}

TEST_F(SystemValuesTest, SystemStringsReadAndWrite)
{
    // 10 is the player's graphic file and 12 is follower 1's. Both are cleaned the same way as
    // SysStr_CleanFileName does.
    Var_SetString(SysS + 10, "img\x01\x02\x01/walker.png");
    EXPECT_EQ(Player_Get().graphicFile, "img/walker.png");
    EXPECT_EQ(Var_GetString(SysS + 10), "img/walker.png");
    Var_SetString(SysS + 12, "b//c.png");
    EXPECT_EQ(Player_Get().followers[1].graphicFile, "b/c.png");

    EXPECT_EQ(Var_GetString(SysS + 7), "");
    EXPECT_EQ(Var_GetString(SysS + 56), "");
    EvMessageState.lastMessageText = "hello";
    // 25 reads the last message text, and writes to it are ignored.
    Var_SetString(SysS + 25, "changed");
    EXPECT_EQ(Var_GetString(SysS + 25), "hello");

    EvMessageState.choiceLabels[0] = "Yes";
    EvMessageState.choiceLabels[9] = "Ten";
    // 40 to 49 are the ten choice labels. 50 lies beyond them and reads empty.
    EXPECT_EQ(Var_GetString(SysS + 40), "Yes");
    EXPECT_EQ(Var_GetString(SysS + 49), "Ten");
    EXPECT_EQ(Var_GetString(SysS + 50), "");

    Runtime.panoramaFogReload = {0, 0};
    // Setting the fog file raises only the second reload flag.
    Var_SetString(SysS + 31, "fog.png");
    EXPECT_EQ(SystemState.fogFile, "fog.png");
    EXPECT_EQ(Runtime.panoramaFogReload[1], 1);
    EXPECT_EQ(Runtime.panoramaFogReload[0], 0);
    Var_SetString(SysS + 26, "<");
    EXPECT_EQ(Var_GetString(SysS + 26), "<");
    // No event runs: the execution path is empty.
    EXPECT_EQ(Var_GetString(SysS + 55), "");
}

}  // namespace

namespace MD_FILE_LOCAL {

TEST_F(SystemValuesTest, FollowerShadowsOutsideTheTableAreNoPlace)
{
    GameSystemState own;
    own.followerDisplay = {4, 5};
    VariableStore snapshot(&own);
    // 87 and 88 are the first two follower entries. 89 lies outside this two-entry table and reads
    // 0.
    EXPECT_EQ(Var_GetInt(snapshot, Sys + 88), 5);
    EXPECT_EQ(Var_GetInt(snapshot, Sys + 89), 0);
    // A write past the end neither grows the table nor changes it.
    Var_SetInt(snapshot, Sys + 91, 7);
    EXPECT_EQ(own.followerDisplay.size(), 2u);
    Var_SetInt(snapshot, Sys + 87, 9);
    EXPECT_EQ(own.followerDisplay[0], 9);
}

}  // namespace

// The game scene's frame loop on a fake clock, the two update orders, the draw order of
// a frame, and the map change (entering the start map, re-placing on the same map, the
// view's scroll with clamping and looping). Every library draw and every later subsystem
// is a recorder writing one short text per call into one log, so the tests read the
// order in which the scene called them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "EventDataWriter.h"
#include "app/GameScene.h"
#include "data/BasicGameData.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/SceneServices.h"
#include "engine/data/GameDataTestSupport.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterServices.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/MapHooks.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "map/ScreenEffects.h"

namespace MD_FILE_LOCAL {

std::vector<std::string> Log;

std::string Join(const char* name, std::initializer_list<long long> values)
{
    std::string text = name;
    for (long long v : values)
        text += " " + std::to_string(v);
    return text;
}

// ---- the fake clock ----

int NowMs = 0;
std::vector<int> Waits;
// Milliseconds that the update of each frame takes (the last entry repeats).
std::vector<int> FrameWork;
int FrameNumber = 0;
// The frame at whose input update the scene index changes, and to what.
int SceneChangeFrame = 0;
std::int32_t SceneChangeTo = 1;
std::vector<int> DrawnFrames;
int Presents = 0;

FrameClock FakeClock()
{
    FrameClock clock;
    clock.milliseconds = [] { return NowMs; };
    clock.microseconds = [] { return static_cast<std::uint64_t>(NowMs) * 1000u; };
    clock.waitMilliseconds = [](int ms) {
        Waits.push_back(ms);
        NowMs += ms;
    };
    return clock;
}

// ---- recorders ----

SceneLibraryCalls LibraryRecorder()
{
    SceneLibraryCalls c{};
    c.PumpWindowMessages = [] { return 0; };
    c.PresentBackBuffer = [] {
        ++Presents;
        Log.push_back("present");
        return 0;
    };
    c.EraseDrawTargetRect = [] {
        Log.push_back("erase");
        return 0;
    };
    c.EraseDrawTarget = [] {
        Log.push_back("erase all");
        return 0;
    };
    c.ChangeDrawBright = [](int r, int g, int b) {
        Log.push_back(Join("bright", {r, g, b}));
        return 0;
    };
    c.ChangeBlendMode = [](int mode, int param) {
        Log.push_back(Join("blend", {mode, param}));
        return 0;
    };
    c.ChangeDrawMode = [](int mode) {
        Log.push_back(Join("mode", {mode}));
        return 0;
    };
    c.RenderRectangle = [](int x1, int y1, int x2, int y2, int r, int g, int b, int fill) {
        Log.push_back(Join("rect", {x1, y1, x2, y2, r, g, b, fill}));
        return 0;
    };
    c.RenderGraph = [](int x, int y, int graph, int trans) {
        Log.push_back(Join("graph", {x, y, graph, trans}));
        return 0;
    };
    c.OpenMaskScreen = [] {
        Log.push_back("open mask");
        return 0;
    };
    c.SetMaskScreenUseFlag = [](int flag) {
        Log.push_back(Join("mask use", {flag}));
        return 0;
    };
    c.FirstPadPov = [] { return -1; };
    c.IsMainWindowActive = [] { return 0; };
    return c;
}

EffectsGraphicsCalls EffectsRecorder()
{
    EffectsGraphicsCalls c = Effects_LibraryGraphics();
    c.ChangeDrawBright = [](int r, int g, int b) {
        Log.push_back(Join("fx bright", {r, g, b}));
        return 0;
    };
    c.ChangeBlendMode = [](int mode, int param) {
        Log.push_back(Join("fx blend", {mode, param}));
        return 0;
    };
    c.RenderFilledBox = [](int x1, int y1, int x2, int y2, int r, int g, int b) {
        Log.push_back(Join("fx box", {x1, y1, x2, y2, r, g, b}));
        return 0;
    };
    c.ChangeDrawTarget = [](int target) {
        Log.push_back(Join("fx target", {target}));
        return 0;
    };
    c.RenderGraph = [](int x, int y, int graph, int trans) {
        Log.push_back(Join("fx graph", {x, y, graph, trans}));
        return 0;
    };
    c.ReleaseCursor = [] {};
    c.ConfineCursor = [](int, int, int, int) {};
    return c;
}

// A picture list of four pictures that draws each in the band the scene asks for.
const std::int32_t PictureNumbers[] = {-100000, -99999, 5, 100000};

void InstallServiceRecorders()
{
    SceneServiceTable& s = SceneServices;
    s.Map_UpdateScroll = [](bool resuming) { Log.push_back(Join("scroll", {resuming ? 1 : 0})); };
    s.Player_UpdateControl = [](int a, int b) { Log.push_back(Join("control", {a, b})); };
    s.MapDraw_ScrollPanorama = [](std::int32_t* block) { Log.push_back(Join("pano scroll", {block[0]})); };
    s.MapDraw_ScrollFog = [](std::int32_t* block) { Log.push_back(Join("fog scroll", {block[0]})); };
    s.Net_PollDownload = [] { Log.push_back("net"); };
    s.ChoiceWin_Update = [] { Log.push_back("choice update"); };
    s.MsgWin_Update = [] { Log.push_back("msg update"); };
    s.PicList_UpdateAll = [] { Log.push_back("pics update"); };
    s.Snd_FrameUpdate = [] { Log.push_back("sound frame"); };
    s.Save_FlushPending = [] { Log.push_back("flush"); };
    s.MsgWin_Close = [] { Log.push_back("msg close"); };
    s.ChoiceWin_Close = [] { Log.push_back("choice close"); };
    s.Midi_Stop = [] { Log.push_back("midi stop"); };
    s.Snd_StopSe = [] { Log.push_back("se stop"); };
    s.Snd_FreeUnused = [](int flag) { Log.push_back(Join("free sounds", {flag})); };
    s.Dbg_HandleFunctionKeys = [](int flag) { Log.push_back(Join("function keys", {flag})); };
    s.Map_PlayMapSounds = [] { Log.push_back("map sounds"); };
    s.Sprites_Reset = [] { Log.push_back("sprites reset"); };
    s.MapDraw_Reset = [] { Log.push_back("drawer reset"); };
    s.Gfx_ReleaseAllGraphics = [] { Log.push_back("release graphics"); };
    s.Player_AfterTransfer = [] { Log.push_back("after transfer"); };
    s.Player_SyncFollowers = [] { Log.push_back("sync followers"); };
    s.MapDraw_DrawPanorama = [](std::int32_t*) { Log.push_back("panorama"); };
    s.MapDraw_DrawFog = [](std::int32_t*) { Log.push_back("fog"); };
    s.MapDraw_DrawTileLayer = [](int layer, int row) { Log.push_back(Join("tiles", {layer, row})); };
    s.Sprite_Draw = [](int code) { Log.push_back(Join("sprite", {code})); };
    s.MsgWin_Draw = [] { Log.push_back("msg draw"); };
    s.ChoiceWin_Draw = [] { Log.push_back("choice draw"); };
    s.PicList_DrawBelowTiles = [] {
        for (std::int32_t n : PictureNumbers)
            if (Scene_PictureBand(n) == -2)
                Log.push_back(Join("picture", {n}));
    };
    s.PicList_DrawLayer = [](int band) {
        for (std::int32_t n : PictureNumbers)
            if (Scene_PictureBand(n) == band)
                Log.push_back(Join("picture", {n}));
    };
    s.Ev_DrawSystemOverlay = [](EventInterpreter&) { Log.push_back("system overlay"); };
    s.Dbg_DrawStatusOverlay = [](float) {
        Log.push_back("status overlay");
        DrawnFrames.push_back(FrameNumber);
    };
    // The frame's clock runs in its input update; the scene index may change there.
    s.Input_Update = [] {
        ++FrameNumber;
        const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(FrameNumber - 1), FrameWork.size() - 1);
        NowMs += FrameWork[k];
        if (FrameNumber == SceneChangeFrame)
            Runtime.sceneIndex = SceneChangeTo;
    };
}

// The names of the log in order, kept only where they are among wanted.
std::vector<std::string> Only(const std::vector<std::string>& wanted)
{
    std::vector<std::string> out;
    for (const std::string& entry : Log)
        if (std::find(wanted.begin(), wanted.end(), entry) != wanted.end())
            out.push_back(entry);
    return out;
}

// wanted appears in the log in this order (other entries may come between).
::testing::AssertionResult InOrder(const std::vector<std::string>& wanted)
{
    std::size_t k = 0;
    for (const std::string& entry : Log)
        if (k < wanted.size() && entry == wanted[k])
            ++k;
    if (k == wanted.size())
        return ::testing::AssertionSuccess();
    std::string all;
    for (const std::string& entry : Log)
        all += "\n  " + entry;
    return ::testing::AssertionFailure() << "\"" << wanted[k] << "\" missing in order; the log:" << all;
}

std::ptrdiff_t IndexOf(const std::string& entry)
{
    const auto it = std::find(Log.begin(), Log.end(), entry);
    return it == Log.end() ? -1 : it - Log.begin();
}

class SceneTest : public GameDataTest::GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        savedSettings_ = EngineSettings;
        savedSystem_ = SystemState;
        savedRuntime_ = Runtime;
        savedDatabase_ = SystemDatabase;
        EngineSettings.frameUnits = 1;
        EngineSettings.tileSize = 32;
        EngineSettings.pixelScale = 1;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        BasicGameData_SetDefaults(BasicGameData);
        Ev_ResetServices();
        RtState_InstallServices();
        EvServices.Engine_ScreenSize = [](std::int32_t& w, std::int32_t& h) {
            w = 640;
            h = 480;
        };
        MapHooks_Reset();
        Scene_ResetServices();
        SceneLibrary = LibraryRecorder();
        EffectsGraphics = EffectsRecorder();
        EffectsServices = EffectsServiceTable{};
        SystemState = GameSystemState{};
        Runtime = RuntimeState{};
        Runtime.sceneIndex = 1;
        Map_Current() = MapState{};
        MapState& map = Map_Current();
        map.mapNumber = 1;
        map.mapData.header.width = 40;
        map.mapData.header.height = 30;
        MapData_ResizeLayers(map.mapData);
        Player_Reset();
        Log.clear();
        Waits.clear();
        DrawnFrames.clear();
        FrameWork = {5};
        NowMs = 1000;
        FrameNumber = 0;
        SceneChangeFrame = 0;
        SceneChangeTo = 1;
        Presents = 0;
        InstallServiceRecorders();
        scene_ = Scene_Create();
        scene_->clock = FakeClock();
        Log.clear();
    }

    void TearDown() override
    {
        Scene_Destroy(scene_);
        Scene_SetTileLayersMissing(false);
        Ev_LoadedThisFrame = false;
        Scene_ResetServices();
        SceneLibrary = Scene_LibraryCalls();
        Effects_ResetServices();
        Map_Current() = MapState{};
        Player_Reset();
        SystemState = savedSystem_;
        Runtime = savedRuntime_;
        SystemDatabase = savedDatabase_;
        EngineSettings = savedSettings_;
        BasicGameData_SetDefaults(BasicGameData);
        MapHooks_Reset();
        GameFolderTest::TearDown();
    }

    static void SetCompatibility(int version)
    {
        BasicGameData.values[BasicGameData_ValueCompatibility] = static_cast<std::uint16_t>(version);
    }

    GameScene* scene_ = nullptr;
    EngineSettingsRecord savedSettings_;
    GameSystemState savedSystem_;
    RuntimeState savedRuntime_;
    Database savedDatabase_;
};

// ---- the frame loop ----

TEST_F(SceneTest, PeriodsFollowTheFrameUnits)
{
    SceneChangeFrame = 1;
    SceneChangeTo = 0;
    Scene_CallEntry(*scene_, 1);
    EXPECT_EQ(scene_->timing.basePeriodMs, 17);
    EXPECT_EQ(scene_->timing.threePeriodMs, 50);

    EngineSettings.frameUnits = 2;
    FrameNumber = 0;
    Runtime.sceneIndex = 1;
    Scene_CallEntry(*scene_, 1);
    EXPECT_EQ(scene_->timing.basePeriodMs, 33);
    EXPECT_EQ(scene_->timing.threePeriodMs, 100);
}

TEST_F(SceneTest, SceneIndexZeroEndsTheLoopAfterClosingWindowsAndSound)
{
    SceneChangeFrame = 3;
    SceneChangeTo = 0;
    Scene_CallEntry(*scene_, 1);
    EXPECT_EQ(FrameNumber, 3);
    // The third frame is still updated and drawn, then the loop closes down.
    EXPECT_EQ(DrawnFrames, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Only({"msg close", "choice close", "midi stop", "se stop", "free sounds 1"}),
              (std::vector<std::string>{"msg close", "choice close", "midi stop", "se stop", "free sounds 1"}));
    EXPECT_EQ(Runtime.sceneIndex, 0);
}

TEST_F(SceneTest, SceneIndexMinusOneEndsTheLoopAtOnce)
{
    SceneChangeFrame = 2;
    SceneChangeTo = -1;
    Scene_CallEntry(*scene_, 1);
    EXPECT_EQ(FrameNumber, 2);
    // Frame 2 ends before its update: not drawn, nothing closed, no function keys.
    EXPECT_EQ(DrawnFrames, std::vector<int>{1});
    EXPECT_EQ(Only({"msg close", "midi stop", "function keys 0"}), std::vector<std::string>{"function keys 0"});
}

TEST_F(SceneTest, WindowCloseEndsTheLoop)
{
    static int pumps;
    pumps = 0;
    // Two pumps before the first frame; the fifth pump (frame 3) reports the close.
    SceneLibrary.PumpWindowMessages = [] { return ++pumps >= 5 ? -1 : 0; };
    Scene_CallEntry(*scene_, 1);
    EXPECT_EQ(FrameNumber, 2);
    EXPECT_EQ(Runtime.sceneIndex, 1);
}

TEST_F(SceneTest, HalfSpeedDrawsEverySecondFrame)
{
    SystemState.speedFactor = 0.5f;
    SceneChangeFrame = 6;
    SceneChangeTo = 0;
    Scene_CallEntry(*scene_, 1);
    EXPECT_EQ(DrawnFrames, (std::vector<int>{2, 4, 6}));
    // Each drawn frame is presented at the head of the next one.
    EXPECT_EQ(Presents, 2);
}

TEST_F(SceneTest, OnTimeFramesWaitOffTheRestOfThreePeriods)
{
    // 5 ms of work a frame. The first frame starts at once (a duration of 0), so after
    // the second the last three durations are 5, 0, 17: a wait of 50 - 22 = 28, making
    // that frame 33; after the third 5, 33, 0: 12 more; after the fourth 5, 17, 33 = 55,
    // already past three periods: no wait.
    SceneChangeFrame = 4;
    SceneChangeTo = 0;
    Scene_CallEntry(*scene_, 1);
    EXPECT_EQ(DrawnFrames, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Waits, (std::vector<int>{28, 12}));
}

TEST_F(SceneTest, OfTwoLateFramesOnlyTheSecondIsDrawn)
{
    // Every frame takes 40 ms against a 17 ms period.
    FrameWork = {40};
    SceneChangeFrame = 5;
    SceneChangeTo = 0;
    Scene_CallEntry(*scene_, 1);
    EXPECT_EQ(DrawnFrames, (std::vector<int>{1, 3, 5}));
    EXPECT_TRUE(Waits.empty());
}

TEST_F(SceneTest, ReplayPeriodReplacesTheBasePeriod)
{
    SceneServices.Replay_NextPeriod = [](int base) { return base == 17 ? 5 : -1; };
    SceneChangeFrame = 2;
    SceneChangeTo = 0;
    Scene_CallEntry(*scene_, 1);
    EXPECT_EQ(scene_->timing.periodMs, 5);

    // A pending replay restart ends the loop for a new pass before the update.
    SceneServices.Replay_TakeRestart = [] { return true; };
    Runtime.sceneIndex = 1;
    FrameNumber = 0;
    DrawnFrames.clear();
    Scene_CallEntry(*scene_, 1);
    EXPECT_EQ(Runtime.sceneIndex, 0);
    EXPECT_TRUE(DrawnFrames.empty());
}

TEST_F(SceneTest, SceneTableEntries)
{
    Scene_CallEntry(*scene_, 0);
    Scene_CallEntry(*scene_, 2);
    Scene_CallEntry(*scene_, -1);
    EXPECT_EQ(FrameNumber, 0);

    Scene_InitWindows(*scene_);
    EXPECT_EQ(Log, (std::vector<std::string>{"open mask", "mask use 0"}));
}

// An endless loop in the frame's scripts is reported with the time its frame had run on
// the scene's own clock. The frame starts once the timing has waited; its input update
// then takes 20 ms, so the interpreters pass 5,000,000 commands 20 ms into the frame:
// 20 >= 17 x 1 frame unit, and the advice names 16 x 1 ms.
TEST_F(SceneTest, AnEndlessLoopNamesTheTimeItsFrameHadRunOnTheScenesClock)
{
    static std::vector<std::string> reports;
    reports.clear();
    Scene_InstallFrameClock();
    EvServices.ErrWin_Show = [](bool, const std::string& first, const std::string& second, const std::string&) {
        reports.push_back(first + " | " + second);
    };
    auto command = [](std::int32_t code, std::uint8_t indent) {
        EventCommand c;
        c.args = {code};
        c.indent = indent;
        return c;
    };
    std::vector<EventCommand> page = {command(EvCode_LoopStart, 0), command(1000, 1), command(EvCode_LoopEnd, 0),
                                      command(EvCode_EndOfScript, 0)};
    EventInterpreter& interpreter = SystemState.commonInterpreter;
    Ev_ResetState(interpreter);
    interpreter.commands.SetExternal(&page);
    interpreter.eventId = 1;
    interpreter.commonEventId = -1;
    Ev_CommandsThisFrame = 0;
    DatabaseRangeError = 0;
    FrameWork = {20};
    // Frame 2 ends the loop: the interpreter waits its three frames after the report.
    SceneChangeFrame = 2;
    SceneChangeTo = 0;
    Scene_CallEntry(*scene_, 1);

    EXPECT_EQ(reports, std::vector<std::string>{
                           "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります | "
                           "1フレームの処理時間が 20 msになっています、1フレームの処理はなるべく16ms以下にしてください"});
    Ev_ResetState(interpreter);
    Ev_ResetServices();
}

// ---- the update orders ----

TEST_F(SceneTest, UpdateOrderByCompatibilityVersion)
{
    struct Case {
        int version;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases = {
        {231,
         {"scroll 0", "control 0 1", "pano scroll -1", "fog scroll -1", "net", "control 1 0", "choice update",
          "msg update", "pics update", "sound frame", "flush"}},
        {230,
         {"scroll 0", "control 1 1", "choice update", "msg update", "pics update", "sound frame", "pano scroll -1",
          "fog scroll -1", "net", "flush"}},
    };
    for (const Case& c : cases) {
        SetCompatibility(c.version);
        Log.clear();
        Scene_UpdateAndDraw(*scene_);
        std::vector<std::string> update(Log.begin(), Log.begin() + std::min(Log.size(), c.order.size()));
        EXPECT_EQ(update, c.order) << c.version;
    }
}

TEST_F(SceneTest, LoadedGameEndsTheFrameAfterTheInterpreters)
{
    // The end-of-frame check sits right after the interpreters: what ran before it shows
    // where they run in each order.
    struct Case {
        int version;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases = {
        {231, {"scroll 0", "control 0 1", "pano scroll -1", "fog scroll -1", "net"}},
        {230, {"scroll 0"}},
    };
    scene_->timing.drawThisFrame = true;
    for (const Case& c : cases) {
        SetCompatibility(c.version);
        Ev_LoadedThisFrame = true;
        Log.clear();
        Scene_UpdateAndDraw(*scene_);
        EXPECT_EQ(Log, c.order) << c.version;
    }
    Ev_LoadedThisFrame = false;

    // A restart pass's mark does the same; a quit ends the frame before the update.
    Runtime.PostLoadPending = 0;
    Runtime.sceneIndex = -1;
    Log.clear();
    Scene_UpdateAndDraw(*scene_);
    EXPECT_TRUE(Log.empty());
}

// ---- the draw ----

TEST_F(SceneTest, DrawOrderOfAFrame)
{
    SystemState.tone = {-100, 0, 50};
    SystemState.flash = {255, 0, 0};
    SystemState.flashLeft = 5;
    SystemState.flashFrames = 10;
    Map_Current().events.emplace_back();
    Map_Current().events[0].interpreters.emplace_back();
    scene_->timing.drawThisFrame = true;
    scene_->timing.skipAccumulator = 1.0f;
    Scene_UpdateAndDraw(*scene_);

    EXPECT_TRUE(scene_->timing.frameDrawn);
    EXPECT_EQ(scene_->timing.skipAccumulator, 0.0f);
    const std::vector<std::string> order{
        "fx target -2", "erase", "mode 0",
        // The map, darkened by the tone: (255 - 100, 255, 255).
        "fx bright 155 255 255", "panorama", "picture -100000", "tiles 0 -1", "picture -99999", "sprite -10",
        "tiles 2 -1", "fog",
        // The brightening tone: an additive box of the positive components.
        "fx blend 2 255", "fx box 0 0 640 480 0 0 50", "bright 255 255 255", "blend 2 255",
        "rect 0 0 1 1 0 0 0 1", "blend 0 0", "picture 5", "msg draw", "choice draw", "picture 100000",
        // The flash, counted down once by the update: 4 x 255 / 10.
        "fx blend 1 102", "fx box 0 0 640 480 255 0 0",
        // Overlays: the common-event interpreter's and the one map event's.
        "system overlay", "system overlay", "status overlay"};
    EXPECT_TRUE(InOrder(order));
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "system overlay"), 2);

    // Tile layer 1 rows go only to the drawer for rows that exist.
    for (const std::string& entry : Log) {
        if (entry.rfind("tiles 1 ", 0) == 0) {
            EXPECT_GE(std::stoi(entry.substr(8)), 0) << entry;
        }
    }
    EXPECT_NE(IndexOf("tiles 1 0"), -1);
}

TEST_F(SceneTest, FrozenOrUndecidedFramesAreNotDrawn)
{
    scene_->timing.drawThisFrame = false;
    Scene_UpdateAndDraw(*scene_);
    EXPECT_FALSE(scene_->timing.frameDrawn);
    EXPECT_EQ(IndexOf("status overlay"), -1);

    scene_->timing.drawThisFrame = true;
    Runtime.screenFrozen = 1;
    Scene_UpdateAndDraw(*scene_);
    EXPECT_FALSE(scene_->timing.frameDrawn);
    EXPECT_EQ(IndexOf("status overlay"), -1);
}

TEST_F(SceneTest, KeptMapGraphInPlaceOfTheMap)
{
    SystemState.mapDrawing = 0;
    Runtime.transitionBufferB = 77;
    scene_->timing.drawThisFrame = true;
    Scene_UpdateAndDraw(*scene_);
    EXPECT_EQ(IndexOf("tiles 0 -1"), -1);
    EXPECT_TRUE(InOrder({"blend 0 255", "graph 0 0 77 0", "blend 2 255"}));
}

// ---- the map change ----

TEST_F(SceneTest, MapChangeScrollsTheViewOntoTheDestination)
{
    struct Case {
        const char* name;
        std::int32_t x, y;
        bool loopX;
        int pixelScale;
        std::int32_t offsetX;
        std::int32_t scrollX, scrollY;
    };
    // A 40 x 30 map of 32-pixel tiles on a 640 x 480 screen: the largest scroll is
    // (1280 - 640) x 4 = 2560 across and (960 - 480) x 4 = 1920 down. Scroll x = (2 dest
    // + 2) x 32 - 2 x (view width + 2 x offset).
    const Case cases[] = {
        {"centre", 40, 30, false, 1, 0, 82 * 32 - 1280, 62 * 32 - 960},
        {"clamped at the top left", 10, 10, false, 1, 0, 0, 0},
        {"clamped at the bottom right", 60, 50, false, 1, 0, 2560, 1920},
        {"looping across keeps a negative scroll", 10, 10, true, 1, 0, 22 * 32 - 1280, 0},
        {"screen offset", 40, 30, false, 1, 16, 82 * 32 - 2 * (640 + 32), 62 * 32 - 960},
        {"double pixels see half the screen", 40, 30, false, 2, 0, 82 * 32 - 640, 62 * 32 - 480},
    };
    for (const Case& c : cases) {
        MapState& map = Map_Current();
        map.loopX = c.loopX ? 1 : 0;
        EngineSettings.pixelScale = c.pixelScale;
        SystemState.cameraOffsetX = c.offsetX;
        Runtime.mapChangeTarget = 1;
        Runtime.mapChangeX = c.x;
        Runtime.mapChangeY = c.y;
        Runtime.mapChangePending = 1;
        Log.clear();
        Scene_ChangeMap(*scene_);
        EXPECT_EQ(map.scrollX, c.scrollX) << c.name;
        EXPECT_EQ(map.scrollY, c.scrollY) << c.name;
        EXPECT_EQ(Player_Get().posX, c.x) << c.name;
        EXPECT_EQ(Player_Get().posY, c.y) << c.name;
        EXPECT_EQ(Runtime.mapChangePending, 0) << c.name;
        // The same map: re-placed and scrolled, nothing reloaded.
        EXPECT_EQ(Log, (std::vector<std::string>{"after transfer", "scroll 0", "sync followers"})) << c.name;
    }
}

TEST_F(SceneTest, PendingChangeRunsAfterThePlayersInputPhase)
{
    SetCompatibility(231);
    Runtime.mapChangeTarget = 1;
    Runtime.mapChangeX = 8;
    Runtime.mapChangeY = 6;
    Runtime.mapChangePending = 1;
    Scene_UpdateAndDraw(*scene_);
    EXPECT_TRUE(InOrder({"control 1 0", "after transfer", "sync followers", "choice update"}));
    EXPECT_EQ(Player_Get().posX, 8);
}

class SceneMapLoadTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        DbType type;
        type.slotCodes = {2000, 1000, 1001, 1002, 1003};
        type.records.assign(3, DbData{{0, 0, 0, 0}, {std::string()}});
        type.records[1].strings[0] = "MapData/Start.mps";
        type.records[2].strings[0] = "MapData/Missing.mps";
        SystemDatabase.types.assign(1, type);
        GameData::MapDesc desc;
        desc.width = 30;
        desc.height = 20;
        GameData::EventDesc event;
        event.id = 0;
        event.name = "sign";
        event.x = 3;
        event.y = 3;
        desc.events.push_back(event);
        GameDataTest::WriteHostBytes(DataPath("MapData/Start.mps"), GameData::BuildMapFile(desc));
        Map_Current() = MapState{};
        Runtime.mapChangeTarget = 1;
        Runtime.mapChangeX = 12;
        Runtime.mapChangeY = 8;
    }
};

TEST_F(SceneMapLoadTest, FirstFrameEntersTheStartMap)
{
    ASSERT_EQ(Map_Current().mapNumber, -1);
    scene_->timing.drawThisFrame = true;
    Scene_UpdateAndDraw(*scene_);
    const MapState& map = Map_Current();
    EXPECT_EQ(map.mapNumber, 1);
    EXPECT_EQ(map.mapData.header.width, 30);
    ASSERT_EQ(map.events.size(), 1u);
    EXPECT_EQ(Player_Get().posX, 12);
    EXPECT_EQ(Player_Get().posY, 8);
    EXPECT_EQ(Runtime.sceneIndex, 1);
    EXPECT_TRUE(InOrder({"free sounds 0", "map sounds", "after transfer", "scroll 0", "release graphics",
                         "sprites reset", "drawer reset", "sync followers", "status overlay"}));
    // The event sits at tile (3, 3): its sprite is drawn with the player's.
    EXPECT_NE(IndexOf("sprite 0"), -1);
}

TEST_F(SceneMapLoadTest, MissingStartMapEndsTheGameUndrawn)
{
    Runtime.mapChangeTarget = 2;
    scene_->timing.drawThisFrame = true;
    Scene_UpdateAndDraw(*scene_);
    EXPECT_EQ(Runtime.sceneIndex, -1);
    EXPECT_EQ(Map_Current().mapNumber, -1);
    EXPECT_EQ(Only({"map sounds", "sprites reset", "status overlay"}), std::vector<std::string>{});
    EXPECT_FALSE(scene_->timing.frameDrawn);
}

}  // namespace

namespace MD_FILE_LOCAL {

TEST_F(SceneMapLoadTest, ResumeAfterARestartOrALoadedGame)
{
    Map_Load(1);
    ASSERT_EQ(Map_Current().mapNumber, 1);
    // A save that left the tile layers out: the cells hold no tiles until the resume
    // reads them from the map file again.
    const std::int32_t fromFile = Map_Current().mapData.layers[0][0][0];
    ASSERT_NE(fromFile, 7);
    Map_Current().mapData.layers[0][0][0] = 7;
    Scene_SetTileLayersMissing(true);
    GameData::CommonEventFileDesc events;
    events.events.resize(2);
    events.events[0].name = "first";
    events.events[1].name = "second";
    GameDataTest::WriteHostBytes(DataPath("BasicData/CommonEvent.dat"), GameData::BuildCommonEventFile(events));
    const std::vector<CommonEvent> savedEvents = CommonEventList;
    CommonEventList.clear();

    SceneServices.MsgWin_LoadImages = [] { Log.push_back("msg images"); };
    SceneServices.ChoiceWin_LoadImages = [] { Log.push_back("choice images"); };
    SceneServices.Snd_ResumeMusic = [] { Log.push_back("music"); };
    SceneServices.RtState_TakeBlankScreen = [] { return true; };
    Runtime.PostLoadPending = 1;
    Ev_LoadedThisFrame = true;
    Log.clear();
    Scene_UpdateAndDraw(*scene_);

    EXPECT_TRUE(InOrder({"choice close", "release graphics", "sprites reset", "drawer reset", "choice images",
                         "msg close", "msg images", "music", "scroll 1", "erase all", "present", "scroll 0"}));
    EXPECT_EQ(Runtime.PostLoadPending, 0);
    EXPECT_FALSE(Ev_LoadedThisFrame);
    EXPECT_EQ(CommonEventList.size(), 2u);
    EXPECT_TRUE(SystemState.commonInterpreter.autoStartHolder);
    EXPECT_EQ(Map_Current().mapData.layers[0][0][0], fromFile);

    // Once resumed, the next frame runs plainly.
    Log.clear();
    Scene_UpdateAndDraw(*scene_);
    EXPECT_EQ(IndexOf("sprites reset"), -1);
    EXPECT_EQ(IndexOf("scroll 1"), -1);
    CommonEventList = savedEvents;
}

}  // namespace

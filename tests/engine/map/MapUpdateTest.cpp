// The map's per-frame update: scroll requests and their steps, shake, zoom, the event
// loop that stops when a game is loaded, the refresh request and the map's music.
// Expected values are worked out by hand from the scroll, shake and zoom rules.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MapTestSupport.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "interpreter/EventInterpreter.h"
#include "map/GameSystemState.h"
#include "map/MapUpdate.h"

namespace MD_FILE_LOCAL {

using maptest::MapFixture;

class MapUpdateTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        saved_ = EngineSettings;
        EngineSettings.tileSize = 32;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        EngineSettings.pixelScale = 1;
        EngineSettings.frameUnits = 1;
        MapSoundHooks_Reset();
        Ev_LoadedThisFrame = false;
        Updated.clear();
        Sounds.clear();
    }

    void TearDown() override
    {
        EngineSettings = saved_;
        MapSoundHooks_Reset();
        Ev_LoadedThisFrame = false;
        MapFixture::TearDown();
    }

    static void Frames(int n)
    {
        for (int k = 0; k < n; ++k)
            Map_UpdateScroll();
    }

    inline static std::vector<std::int32_t> Updated;
    inline static std::vector<std::string> Sounds;
    EngineSettingsRecord saved_;
};

// ---- scroll ----

struct ScrollCase {
    const char* name;
    std::int32_t width;
    bool loopX;
    std::int32_t startX;
    std::int32_t dx, dy, speed;
    std::int32_t speedX, speedY;   // of the request
    int frames;
    std::int32_t scrollX, scrollY;  // after the frames
    std::int32_t remainingX;
};

class MapScrollCases : public MapUpdateTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(MapScrollCases, MovesTheView)
{
    const ScrollCase& c = GetParam();
    ResetMap(c.width, 15);
    MapState& map = Map_Current();
    map.loopX = c.loopX ? 1 : 0;
    map.scrollX = c.startX;
    Map_StartScroll(c.dx, c.dy, c.speed);
    EXPECT_EQ(map.scrollRequest.speedX, c.speedX);
    EXPECT_EQ(map.scrollRequest.speedY, c.speedY);
    Frames(c.frames);
    EXPECT_EQ(map.scrollX, c.scrollX);
    EXPECT_EQ(map.scrollY, c.scrollY);
    EXPECT_EQ(map.scrollRequest.remainingX, c.remainingX);
}

// A 40-tile map at T 32 on a 640-pixel screen scrolls 0 .. (1280 - 640) x 4 = 2560.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapScrollCases,
    ::testing::Values(
        ScrollCase{"NoDistance", 40, false, 0, 0, 0, 3, 1, 1, 5, 0, 0, 0},
        // Speed 2: base step 2^3 = 8 quarter pixels; 3 tiles = 384 take 48 frames.
        ScrollCase{"Speed2After47", 40, false, 0, 384, 0, 2, 8, 1, 47, 376, 0, 8},
        ScrollCase{"Speed2After48", 40, false, 0, 384, 0, 2, 8, 1, 48, 384, 0, 0},
        // Instant: min(2e9 / 64, 400) x 64 = 25600 per frame, 400 taken at once.
        ScrollCase{"InstantOneFrame", 40, false, 0, 400, 0, 8, 25600, 1, 1, 400, 0, 0},
        ScrollCase{"InstantClampedRight", 40, false, 2400, 400, 0, 8, 25600, 1, 1, 2560, 0, 0},
        ScrollCase{"LeftClampedAtZero", 40, false, 8, -400, 0, 8, 25600, 1, 1, 0, 0, 0},
        // Looping 20-tile map: W4 = 2560; left from 0 wraps to 2560 - 8.
        ScrollCase{"LoopLeftWraps", 20, true, 0, -8, 0, 2, 8, 1, 1, 2552, 0, 0},
        ScrollCase{"LoopRightKeepsGrowing", 20, true, 2552, 16, 0, 2, 8, 1, 2, 2568, 0, 0},
        // e = 500, base 16: x trunc(0.6 x 16) = 9, y trunc(0.8 x 16) = 12; the map is one
        // screen high, so y stays at its bound 0.
        ScrollCase{"DiagonalSpeeds", 40, false, 0, 300, -400, 3, 9, 12, 2, 18, 0, 282},
        // Speed 9 is 2^9; a zero axis keeps speed 1.
        ScrollCase{"Speed9", 40, false, 0, 1000, 0, 9, 512, 1, 1, 512, 0, 488}),
    [](const ::testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });

TEST_F(MapUpdateTest, ScrollDirectionsAndVerticalBound)
{
    ResetMap(20, 30);   // 960 pixels high: bound (960 - 480) x 4 = 1920
    MapState& map = Map_Current();
    Map_StartScroll(0, 5000, 8);
    EXPECT_EQ(map.scrollRequest.directionX, 4);
    EXPECT_EQ(map.scrollRequest.directionY, 2);
    Frames(1);
    EXPECT_EQ(map.scrollY, 1920);
    Map_StartScroll(0, -100, 8);
    EXPECT_EQ(map.scrollRequest.directionY, 8);
    Frames(1);
    EXPECT_EQ(map.scrollY, 1820);
}

TEST_F(MapUpdateTest, HostileScrollValuesStayInRange)
{
    ResetMap(20, 15);
    MapState& map = Map_Current();
    map.loopX = 1;
    map.scrollX = 2147483000;
    Map_StartScroll(INT32_MIN, INT32_MAX, 40);
    EXPECT_GE(map.scrollRequest.speedX, 1);
    Map_StartScroll(INT32_MAX, 0, 8);
    Frames(2);
    EXPECT_EQ(map.scrollX, INT32_MAX);
    // A request speed of 0 (a damaged save) still ends.
    map.scrollRequest.remainingY = 3;
    map.scrollRequest.speedY = 0;
    Frames(3);
    EXPECT_EQ(map.scrollRequest.remainingY, 0);
}

// ---- shake ----

struct ShakeCase {
    const char* name;
    std::int32_t frameUnits;
    MapShakeAxis before;
    int frames;
    MapShakeAxis after;
    std::int32_t pixels;   // shakeOffsetX at chip size 32
};

class MapShakeCases : public MapUpdateTest, public ::testing::WithParamInterface<ShakeCase> {};

TEST_P(MapShakeCases, StepsTheOffset)
{
    const ShakeCase& c = GetParam();
    EngineSettings.frameUnits = c.frameUnits;
    MapState& map = Map_Current();
    map.shake[0] = c.before;
    Frames(c.frames);
    const MapShakeAxis& a = map.shake[0];
    EXPECT_EQ(a.offset, c.after.offset);
    EXPECT_EQ(a.direction, c.after.direction);
    EXPECT_EQ(a.framesLeft, c.after.framesLeft);
    EXPECT_EQ(map.shakeOffsetX, c.pixels);
    EXPECT_EQ(map.shake[1].offset, 0);
}

// Fields: amplitude, speed, frames left, offset, direction. Speed 4 x amplitude 5 x 64
// / F / 10: 128 per frame at F 1, 64 at F 2. The offset turns beyond amplitude x 128.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapShakeCases,
    ::testing::Values(ShakeCase{"OneFrame", 1, {5, 4, 10, 0, 1}, 1, {5, 4, 9, 128, 1}, 2},
                      ShakeCase{"HalfAtFrameStep2", 2, {5, 4, 10, 0, 1}, 1, {5, 4, 9, 64, 1}, 1},
                      ShakeCase{"TurnsBeyondAmplitude", 1, {5, 4, 10, 640, 1}, 1, {5, 4, 9, 768, -1}, 12},
                      ShakeCase{"TurnsBackUp", 1, {5, 4, 10, -640, -1}, 1, {5, 4, 9, -768, 1}, -12},
                      // Negative offsets truncate toward zero: 32 x -100 / 2048 = -1.5625.
                      ShakeCase{"PixelsTruncate", 1, {0, 0, 2, -100, 1}, 1, {0, 0, 1, -100, 1}, -1},
                      // Duration 1: the last counted frame moves, then a step that reaches
                      // zero stops the shake, and a stopped shake stays.
                      ShakeCase{"EndsAtZero", 1, {5, 4, 1, 256, -1}, 3, {5, 4, 0, 0, -1}, 0},
                      ShakeCase{"EndsWhenCrossing", 1, {5, 4, 0, 64, -1}, 1, {5, 4, 0, 0, -1}, 0},
                      // Period 24 frames: up to 768 at frame 6, down to -768 at 18, 0 at 24; frame
                      // 1000 = 41 x 24 + 16 lies at 768 - 10 x 128.
                      ShakeCase{"Endless", 1, {5, 4, 100000, 0, 1}, 1000, {5, 4, 100000, -512, -1}, -8}),
    [](const ::testing::TestParamInfo<ShakeCase>& info) { return std::string(info.param.name); });

TEST_F(MapUpdateTest, EndlessShakeNeverEnds)
{
    MapState& map = Map_Current();
    map.shake[1] = MapShakeAxis{5, 4, 100000, 0, 1};
    std::int32_t largest = 0;
    for (int k = 0; k < 5000; ++k) {
        Map_UpdateScroll();
        largest = std::max(largest, map.shake[1].offset);
    }
    EXPECT_EQ(map.shake[1].framesLeft, 100000);
    // 0, 128, ..., 768 then back down: the peak is one step past amplitude x 128.
    EXPECT_EQ(largest, 768);
}

// ---- zoom ----

TEST_F(MapUpdateTest, ZoomMovesLinearlyAndEndsAtTheTarget)
{
    MapState& map = Map_Current();
    // Target focus (320, 240) from (0, 0), zoom 200 from 100, over 30 frames.
    map.zoom = {320, 0, 240, 0, 200, 100, 30, 30, 0, 0, 100};
    Frames(1);
    // 29 frames left: 200 - 100 x 29 / 30 = 104; 320 - 320 x 29 / 30 = 11; 240 - 232 = 8.
    EXPECT_EQ(map.zoom[7], 29);
    EXPECT_EQ(map.zoom[10], 104);
    EXPECT_EQ(map.zoom[8], 11);
    EXPECT_EQ(map.zoom[9], 8);
    EXPECT_EQ(map.zoom[5], 100);
    Frames(28);
    EXPECT_EQ(map.zoom[10], 197);   // 200 - 100 / 30
    Frames(1);
    EXPECT_EQ(map.zoom[7], 0);
    EXPECT_EQ(map.zoom[5], 200);
    EXPECT_EQ(map.zoom[10], 200);
    EXPECT_EQ(map.zoom[8], 320);
    EXPECT_EQ(map.zoom[9], 240);
    // Zooming out truncates toward zero.
    map.zoom = {0, 0, 0, 0, 100, 200, 3, 3, 0, 0, 200};
    Frames(1);
    EXPECT_EQ(map.zoom[10], 166);   // 100 - (-100) x 2 / 3 = 100 + 66
}

TEST_F(MapUpdateTest, ZoomWithoutDurationTakesTheTarget)
{
    MapState& map = Map_Current();
    map.zoom = {10, 0, 20, 0, 150, 100, 0, 5, 0, 0, 100};
    Frames(1);
    EXPECT_EQ(map.zoom[10], 150);
    EXPECT_EQ(map.zoom[8], 10);
}

// ---- events, counter, refresh ----

TEST_F(MapUpdateTest, EventsRunTheirFrameAndTheCounterAdvances)
{
    MapState& map = Map_Current();
    map.events.resize(3);
    for (std::size_t k = 0; k < 3; ++k)
        map.events[k].characterId = static_cast<std::int32_t>(k);
    MapHooks.updateEvent = [](Game_Event& e) { Updated.push_back(e.characterId); };
    map.animationCounter = 2399999;
    Ev_CommandsThisFrame = 77;
    Map_UpdateScroll();
    EXPECT_EQ(Updated, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(map.animationCounter, 0);
    EXPECT_EQ(Ev_CommandsThisFrame, 0);
}

TEST_F(MapUpdateTest, LoadingAGameStopsTheEventLoop)
{
    MapState& map = Map_Current();
    map.events.resize(3);
    for (std::size_t k = 0; k < 3; ++k)
        map.events[k].characterId = static_cast<std::int32_t>(k);
    MapHooks.updateEvent = [](Game_Event& e) {
        Updated.push_back(e.characterId);
        if (e.characterId == 1) {
            // A load replaces the map's contents.
            Ev_LoadedThisFrame = true;
            Map_Current().events.clear();
        }
    };
    map.animationCounter = 10;
    Map_UpdateScroll();
    EXPECT_EQ(Updated, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(map.animationCounter, 10);
}

TEST_F(MapUpdateTest, KeepAppearanceHoldsForTheUpdateOnly)
{
    MapState& map = Map_Current();
    map.events.resize(1);
    static bool seen = false;
    MapHooks.updateEvent = [](Game_Event&) { seen = Map_KeepAppearance; };
    Map_UpdateScroll(true);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(Map_KeepAppearance);
    Map_UpdateScroll(false);
    EXPECT_FALSE(seen);
}

TEST_F(MapUpdateTest, RefreshChecksAutoStartSlotsOnlyWithAMap)
{
    MapState& map = Map_Current();
    // A slot naming no common event loses its interpreter when checked.
    map.autoStart.resize(1);
    map.autoStart[0].commonEventIndex = -1;
    map.autoStart[0].interpreters.resize(1);

    map.mapNumber = -1;
    map.refreshRequest = 1;
    Map_UpdateScroll();
    EXPECT_EQ(map.refreshRequest, 0);
    EXPECT_EQ(map.autoStart[0].interpreters.size(), 1u);

    map.mapNumber = 1;
    Map_UpdateScroll();
    EXPECT_EQ(map.autoStart[0].interpreters.size(), 1u);   // no request, no refresh
    map.refreshRequest = 1;
    Map_UpdateScroll();
    EXPECT_EQ(map.refreshRequest, 0);
    EXPECT_TRUE(map.autoStart[0].interpreters.empty());
}

// ---- map music ----

class MapSoundTest : public MapUpdateTest {
protected:
    void SetUp() override
    {
        MapUpdateTest::SetUp();
        savedSystem_ = SystemDatabase;
        savedBgs_ = SystemState.currentBgs;
        DbType type;
        // Items 0 file, 1 BGM, 2 BGS, 3 loop, 4 panorama, 5 BGM command, 6 BGS command.
        type.slotCodes = {2000, 1000, 1001, 1002, 1003, 2001, 2002};
        type.records.assign(2, DbData{{0, 0, 0, 0}, {std::string(), std::string(), std::string()}});
        SystemDatabase.types.assign(1, type);
        MapSoundHookTable& h = MapSoundHooks;
        h.execCommand = [](int kind, const std::string& text) {
            Sounds.push_back("exec " + std::to_string(kind) + " " + text);
            return text == "none" ? -10 : 42;
        };
        h.play = [](int kind, std::int32_t entry) {
            Sounds.push_back("play " + std::to_string(kind) + " " + std::to_string(entry));
        };
        h.commandVolume = [](int kind) { return kind == 0 ? 70 : 60; };
        h.lastEntryVolume = [](int kind) { return kind == 0 ? 90 : 80; };
        h.setLastEntryVolume = [](int kind, std::int32_t v) {
            Sounds.push_back("last " + std::to_string(kind) + " " + std::to_string(v));
        };
        h.applyVolume = [](int kind, std::int32_t v) {
            Sounds.push_back("volume " + std::to_string(kind) + " " + std::to_string(v));
        };
    }

    void TearDown() override
    {
        SystemDatabase = savedSystem_;
        SystemState.currentBgs = savedBgs_;
        MapUpdateTest::TearDown();
    }

    static void SetRecord(std::int32_t bgm, std::int32_t bgs, const std::string& bgmText, const std::string& bgsText)
    {
        DbData& record = SystemDatabase.types[0].records[1];
        record.numbers[0] = bgm;
        record.numbers[1] = bgs;
        record.strings[1] = bgmText;
        record.strings[2] = bgsText;
    }

    Database savedSystem_;
    std::int32_t savedBgs_ = -1;
};

TEST_F(MapSoundTest, EntriesPlayAndTheLastEntryVolumeApplies)
{
    SetRecord(3, -1, "", "");
    Map_PlayMapSounds();
    EXPECT_EQ(Sounds, (std::vector<std::string>{"play 0 3", "volume 0 90", "play 1 -1", "volume 1 80"}));
}

TEST_F(MapSoundTest, MinusTwoPlaysNothingButStillAppliesTheVolume)
{
    SetRecord(-2, -2, "", "");
    Map_PlayMapSounds();
    EXPECT_EQ(Sounds, (std::vector<std::string>{"volume 0 90", "volume 1 80"}));
}

TEST_F(MapSoundTest, CommandsPlayWithTheirOwnVolume)
{
    SetRecord(-3, -3, "bgm.ogg", "bgs.ogg");
    Map_PlayMapSounds();
    EXPECT_EQ(Sounds, (std::vector<std::string>{"exec 0 bgm.ogg", "play 0 42", "last 0 70", "volume 0 70",
                                                "exec 1 bgs.ogg", "play 1 42", "last 1 60", "volume 1 60"}));
}

TEST_F(MapSoundTest, CommandsThatFindNothing)
{
    // The BGM stays silent; the BGS still plays unless a command's BGS is current.
    SetRecord(-3, -3, "none", "none");
    SystemState.currentBgs = 4;
    Map_PlayMapSounds();
    EXPECT_EQ(Sounds, (std::vector<std::string>{"exec 0 none", "volume 0 90", "exec 1 none", "play 1 -10",
                                                "volume 1 80"}));
    Sounds.clear();
    SystemState.currentBgs = -3;
    Map_PlayMapSounds();
    EXPECT_EQ(Sounds, (std::vector<std::string>{"exec 0 none", "volume 0 90", "exec 1 none", "volume 1 80"}));
}

TEST_F(MapSoundTest, ARecordWithoutMusicItemsIsSilent)
{
    SystemDatabase.types[0].slotCodes = {2000};
    Map_PlayMapSounds();
    EXPECT_TRUE(Sounds.empty());
    // Without the command item a file command plays nothing.
    SystemDatabase.types[0].slotCodes = {2000, 1000, 1001, 1002, 1003};
    SetRecord(-3, 1, "", "");
    Map_PlayMapSounds();
    EXPECT_EQ(Sounds, (std::vector<std::string>{"volume 0 90", "play 1 1", "volume 1 80"}));
}

TEST_F(MapSoundTest, NullHooksAreSilent)
{
    MapSoundHooks_Reset();
    SetRecord(-3, 2, "bgm.ogg", "");
    Map_PlayMapSounds();
    EXPECT_TRUE(Sounds.empty());
}

}  // namespace

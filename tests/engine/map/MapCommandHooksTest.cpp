// The map's side of the dispatcher's own commands (230, 231, 240, 241, 280) and of the tile
// image names the string command reads, each command run through the dispatcher on a
// 20 x 15 map.
//
// Worked out by hand from the rules:
// - chip 9 is tile id 9 + 24 = 33; under data version 229 16 is added (49); tile mode 1
//   adds 1 (34);
// - 280 with bits 0-3 = 2, bits 4-7 = 3, k = 0 and n = 9: amplitude 2^2 = 4, speed
//   2^3 = 8, direction 1, 9 + 1 = 10 frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "MapTestSupport.h"
#include "data/BasicGameData.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/Game_Event.h"
#include "map/MapHooks.h"
#include "map/MapCommandHooks.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"
#include "map/TileMapDrawer.h"

namespace MD_FILE_LOCAL {

using maptest::MapFixture;

// Each test starts from an empty variable store, a default game-system state, a cleared rebuild
// request, compatibility 319 and the command hooks installed. TearDown puts the saved copies back,
// so no test leaks these globals into the next.
class MapCommandHooksTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        // The copies are taken before anything below overwrites these globals; taken later, they
        // would hold the test's own values.
        savedStore_ = Var_GameStore();
        savedSystem_ = SystemState;
        savedRuntime_ = Runtime;
        Var_GameStore() = VariableStore();
        SystemState = GameSystemState{};
        Runtime.mode1RebuildRequest = 0;
        MapDrawer.tileFlagsChanged = false;
        // Grows the value list to at least 16 entries, never shrinking it, before the
        // compatibility value is written into it.
        BasicGameData.values.resize(std::max<std::size_t>(BasicGameData.values.size(), 16));
        // 319 is the baseline version of the chip cases; only the 229 case moves the entry by 16.
        BasicGameData.values[BasicGameData_ValueCompatibility] = 319;
        BasicGameData.textIsUtf8 = 1;
        Map_InstallCommandHooks();
        // The drawer's entries, as the drawer fills them.
        EvServices.MapDraw_GetTileMode = [] { return SystemState.tileMode; };
        EvServices.MapDraw_SetTileChanged = [] { MapDrawer.tileFlagsChanged = true; };
        // The count is the current map's list size, so with two tile sets index 2 is out of range
        // and the tile-set change is ignored.
        EvServices.TileSet_Count = [] {
            return static_cast<std::int32_t>(Map_Current().tileSetList.tileSets.size());
        };
    }

    void TearDown() override
    {
        MapDrawer.tileFlagsChanged = false;
        Runtime = savedRuntime_;
        SystemState = savedSystem_;
        Var_GameStore() = savedStore_;
        MapFixture::TearDown();
    }

    // Runs one command through the dispatcher.
    static void Run(std::vector<std::int32_t> args)
    {
        // A fresh interpreter holds the one command followed by an end-of-script entry, starting
        // at entry 0, so dispatch runs exactly that command and stops.
        EventInterpreter I;
        EventCommand command;
        command.args = std::move(args);
        EventCommand end;
        end.args = {EvCode_EndOfScript};
        I.ownCommands.push_back(command);
        I.ownCommands.push_back(end);
        I.commands.SetOwn();
        I.line = 0;
        // Zeroed so each run starts from the same per-frame command count, whatever an earlier run
        // left.
        Ev_CommandsThisFrame = 0;
        EXPECT_TRUE(Ev_Dispatch(I));
    }

private:
    VariableStore savedStore_;
    GameSystemState savedSystem_;
    RuntimeState savedRuntime_;
};

TEST_F(MapCommandHooksTest, MoveDuringEventsWritesTheSystemSwitch)
{
    Run({230});
    EXPECT_EQ(SystemState.moveDuringEvents, 1);
    EXPECT_FALSE(EvStandIns.moveDuringEvents);
    Run({231});
    EXPECT_EQ(SystemState.moveDuringEvents, 0);
}

TEST_F(MapCommandHooksTest, MoveDuringEventsLetsACustomRouteEventWalkWhileACommonEventRuns)
{
    // Static so the capture-less hook lambda can count into it; reset because a static keeps its
    // value across runs.
    static int routeFrames = 0;
    routeFrames = 0;
    MapHooks.runEventMoveRoute = [](Game_Character&) { ++routeFrames; };
    MapEventData record;
    record.id = 0;
    Map_Current().mapData.events.push_back(record);
    Game_Event& event = Map_Current().events.emplace_back(Map_Current().mapNumber, record);
    event.moveType = 1;       // custom route
    event.moveFrequency = 0;  // due as soon as it has idled a frame
    // The common-event interpreter runs a list.
    SystemState.commonInterpreter.ownCommands.resize(1);
    // With a one-entry own list the common interpreter counts as running, which is why the first
    // frame below moves nothing.
    SystemState.commonInterpreter.commands.SetOwn();

    // Set before every frame so the event is due each time; frequency 0 needs only one idle frame.
    event.idleTicks = 100;
    event.UpdateFrame();
    EXPECT_EQ(routeFrames, 0);

    Run({230});
    event.idleTicks = 100;
    event.UpdateFrame();
    // After 230 the same frame runs the route once.
    EXPECT_EQ(routeFrames, 1);

    Run({231});
    event.idleTicks = 100;
    event.UpdateFrame();
    // After 231 the count stays at 1: the route is held back again.
    EXPECT_EQ(routeFrames, 1);
    SystemState.commonInterpreter = EventInterpreter{};
}

TEST_F(MapCommandHooksTest, ChipSettingWritesOneEntryAndRestoresTheSavedList)
{
    MapState& map = Map_Current();
    // The saved list is all 7s, so a restore is told apart from the zeroed working list.
    map.loadedTileFlags.assign(64, 7);
    struct Case {
        std::int32_t version;
        std::int32_t tileMode;
        std::size_t entry;
    };
    for (const Case c : {Case{319, 0, 33}, Case{229, 0, 49}, Case{319, 1, 34}}) {
        // Zeroed per case so the single written entry is the only nonzero one.
        map.tileFlags.assign(64, 0);
        MapDrawer.tileFlagsChanged = false;
        BasicGameData.values[BasicGameData_ValueCompatibility] = static_cast<std::uint16_t>(c.version);
        SystemState.tileMode = c.tileMode;
        Run({240, 9, 0x10});
        // Checks all 64 entries, so a write to a wrong index also fails.
        for (std::size_t k = 0; k < map.tileFlags.size(); ++k)
            EXPECT_EQ(map.tileFlags[k], k == c.entry ? 0x10 : 0) << "version " << c.version << " entry " << k;
        EXPECT_TRUE(MapDrawer.tileFlagsChanged);
    }
    // Past the list's end: nothing.
    map.tileFlags.assign(64, 0);
    // The last case left version 319 and tile mode 1, so chip 60 is entry 60 + 24 + 1 = 85, past
    // the 64 entries.
    Run({240, 60, 0x10});
    EXPECT_EQ(map.tileFlags, std::vector<std::int32_t>(64, 0));

    // Cleared first, so the check after shows the restore itself marks the tiles changed.
    MapDrawer.tileFlagsChanged = false;
    // A chip number of -1000000 copies the saved list back over the working one.
    Run({240, -1000000, 0});
    EXPECT_EQ(map.tileFlags, std::vector<std::int32_t>(64, 7));
    EXPECT_TRUE(MapDrawer.tileFlagsChanged);
}

TEST_F(MapCommandHooksTest, TileSetChangeTakesImagesFlagsAndTags)
{
    MapState& map = Map_Current();
    TileSet first;
    first.fileNames[0] = "base0.png";
    first.chipFlags = {0, 0};
    first.chipTags = {0, 0};
    TileSet second;
    second.fileNames[0] = "base1.png";
    second.fileNames[1] = "auto1.png";
    second.fileNames[31] = "auto31.png";
    second.chipFlags = {1, 2, 3};
    second.chipTags = {4, 5, 6};
    map.tileSetList.tileSets = {first, second};
    // Tile mode 1 so the change raises the mode-1 rebuild request checked below.
    SystemState.tileMode = 1;

    Run({241, 1});
    EXPECT_EQ(map.tileSet.fileNames[0], "base1.png");
    EXPECT_EQ(map.baseTileFile, "base1.png");
    // File names 1 to 31 become autotile names 0 to 30; name 0 is the base image.
    EXPECT_EQ(map.autotileFiles[0], "auto1.png");
    EXPECT_EQ(map.autotileFiles[30], "auto31.png");
    // Both lists take the new flags, so a later chip restore returns to this tile set's flags
    // rather than the old ones.
    EXPECT_EQ(map.tileFlags, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(map.loadedTileFlags, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(map.terrainTags, (std::vector<std::uint8_t>{4, 5, 6}));
    EXPECT_TRUE(MapDrawer.tileFlagsChanged);
    EXPECT_EQ(Runtime.mode1RebuildRequest, 1);

    // The image names the string command reads.
    EXPECT_EQ(Map_TileSetFileName(0), "base1.png");
    EXPECT_EQ(Map_TileSetFileName(31), "auto31.png");
    // Only indices 0 to 31 name an image; 32 and -1 give an empty name.
    EXPECT_EQ(Map_TileSetFileName(32), "");
    EXPECT_EQ(Map_TileSetFileName(-1), "");

    // A tile set that does not exist changes nothing.
    Run({241, 2});
    // The base image is still the one from tile set 1.
    EXPECT_EQ(map.baseTileFile, "base1.png");
}

TEST_F(MapCommandHooksTest, ShakeSetsAndStopsTheOscillators)
{
    MapState& map = Map_Current();
    Run({280, (0 << 8) | (3 << 4) | 2, 9});
    EXPECT_EQ(map.shake[0].amplitude, 4);
    EXPECT_EQ(map.shake[0].speed, 8);
    EXPECT_EQ(map.shake[0].direction, 1);
    EXPECT_EQ(map.shake[0].framesLeft, 10);
    // Oscillator 1 is untouched by a command aimed at oscillator 0.
    EXPECT_EQ(map.shake[1].framesLeft, 0);

    // k = 1 with speed bits 1 and amplitude bits 1: amplitude 2^1 = 2, speed 2, and 4 + 1 = 5
    // frames.
    Run({280, (1 << 8) | (1 << 4) | 1, 4});
    EXPECT_EQ(map.shake[1].amplitude, 2);
    EXPECT_EQ(map.shake[1].framesLeft, 5);

    // k = 2 stops both oscillators by zeroing their frames left, while their amplitude is kept.
    Run({280, 2 << 8, 0});
    EXPECT_EQ(map.shake[0].framesLeft, 0);
    EXPECT_EQ(map.shake[1].framesLeft, 0);
    EXPECT_EQ(map.shake[0].amplitude, 4);
}

}  // namespace

// The scroll control command (281), called directly with the command as the interpreter's
// current one; the map's scroll request shows the distance it was given.
//
// Worked out by hand from the rules (chip size C = 16, screen 640 x 480, scale 1):
// - 3 chips: (3 x 16 x 2 / 1) x 2 = 192; 3 pixels: (3 x 16 x 2 / 16) x 2 = 12; -2 pixels:
//   (-2 x 32 / 16) x 2 = -8;
// - back to the player at precise (10, 8) on a 15 x 10 map: Tx = 2 x (11 x 16 - 640) =
//   -928, bound (15 - 20) x 16 x 4 = -320, the smaller is negative: 0; Ty likewise 0; from
//   the view at (40, 24) that is a scroll of (-40, -24);
// - the same with the map looping horizontally and the player at precise x 50:
//   Tx = 2 x (51 x 16 - 640) = 352, not clamped.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "MapTestSupport.h"
#include "data/BasicGameData.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/VariableStore.h"
#include "map/EvCmdScroll.h"
#include "map/GameSystemState.h"
#include "map/Game_Player.h"
#include "map/MapState.h"

namespace MD_FILE_LOCAL {

using maptest::MapFixture;

constexpr std::int32_t WaitBit = 1 << 8;
constexpr std::int32_t PixelsBit = 1 << 9;

class EvCmdScrollTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        savedSystem_ = SystemState;
        savedSettings_ = EngineSettings;
        savedDatabase_ = SystemDatabase;
        savedStore_ = Var_GameStore();
        SystemState = GameSystemState{};
        // Normal variables are sized by the system database's type 14.
        SystemDatabase.types.assign(24, DbType{});
        SystemDatabase.types[14].records.assign(100, DbData{});
        Var_GameStore() = VariableStore();
        EngineSettings.pixelScale = 1;
        BasicGameData.options[0] = 16;
        EvServices.Engine_ScreenSize = [](std::int32_t& w, std::int32_t& h) {
            w = 640;
            h = 480;
        };
    }

    void TearDown() override
    {
        Var_GameStore() = savedStore_;
        SystemDatabase = savedDatabase_;
        EngineSettings = savedSettings_;
        SystemState = savedSystem_;
        MapFixture::TearDown();
    }

    // Runs the command; true when the interpreter then waits for the scroll.
    static bool Run(std::int32_t flags, std::int32_t x, std::int32_t y)
    {
        EventCommand command;
        command.args = {281, flags, x, y};
        EventInterpreter I;
        I.currentCommand = &command;
        EXPECT_TRUE(EvCmd_ScrollControl(I));
        return I.scrollWait;
    }

    // The signed distance of the map's scroll request.
    static std::int32_t RequestX()
    {
        const MapScrollRequest& r = Map_Current().scrollRequest;
        return r.directionX == 6 ? r.remainingX : -r.remainingX;
    }
    static std::int32_t RequestY()
    {
        const MapScrollRequest& r = Map_Current().scrollRequest;
        return r.directionY == 2 ? r.remainingY : -r.remainingY;
    }

private:
    Database savedDatabase_;
    VariableStore savedStore_;
    GameSystemState savedSystem_;
    EngineSettingsRecord savedSettings_;
};

TEST_F(EvCmdScrollTest, DistanceInChipsOrPixels)
{
    struct Case {
        std::int32_t flags, x, y, dx, dy;
    };
    for (const Case c : {Case{0, 3, 0, 192, 0}, Case{PixelsBit, 3, -2, 12, -8}, Case{0, -1, 2, -64, 128}}) {
        Map_Current().scrollRequest = MapScrollRequest{};
        EXPECT_FALSE(Run(c.flags, c.x, c.y));
        EXPECT_EQ(RequestX(), c.dx) << c.flags << " " << c.x;
        EXPECT_EQ(RequestY(), c.dy) << c.flags << " " << c.y;
    }
}

TEST_F(EvCmdScrollTest, DistanceReadThroughVariables)
{
    Var_SetInt(2000001, 2);
    Var_SetInt(2000002, 1);
    Run(0, 2000001, 2000002);
    EXPECT_EQ(RequestX(), 128);
    EXPECT_EQ(RequestY(), 64);
}

TEST_F(EvCmdScrollTest, BackToThePlayerOnASmallMapTargetsZero)
{
    maptest::ResetCurrentMap(15, 10);
    MapState& map = Map_Current();
    map.scrollX = 40;
    map.scrollY = 24;
    Player_Get().posX = 10;
    Player_Get().posY = 8;
    EXPECT_TRUE(Run(1 | WaitBit, 0, 0));
    EXPECT_EQ(RequestX(), -40);
    EXPECT_EQ(RequestY(), -24);
}

TEST_F(EvCmdScrollTest, BackToThePlayerOnALoopingMapIsNotClamped)
{
    maptest::ResetCurrentMap(15, 10);
    Map_Current().loopX = 1;
    Player_Get().posX = 50;
    Player_Get().posY = 0;
    Run(1, 0, 0);
    EXPECT_EQ(RequestX(), 352);
    EXPECT_EQ(RequestY(), 0);
}

TEST_F(EvCmdScrollTest, LockUnlockAndUnknownOperations)
{
    EXPECT_FALSE(Run(2 | WaitBit, 5, 5));
    EXPECT_EQ(SystemState.scrollLock, 1);
    EXPECT_EQ(Map_Current().scrollRequest.remainingX, 0);
    Run(3, 0, 0);
    EXPECT_EQ(SystemState.scrollLock, 0);
    for (std::int32_t op = 4; op < 16; ++op) {
        EXPECT_FALSE(Run(op | WaitBit, 5, 5));
        EXPECT_EQ(Map_Current().scrollRequest.remainingX, 0);
        EXPECT_EQ(SystemState.scrollLock, 0);
    }
}

TEST_F(EvCmdScrollTest, HostileDistanceIsHeldWithinRange)
{
    Var_SetInt(2000003, 2000000000);
    Run(0, 2000003, 0);
    EXPECT_EQ(RequestX(), 2147483647);
}

}  // namespace

// The map-chip change command (242) on a 20 x 15 map, called directly with the command as
// the interpreter's current one.
//
// Worked out by hand from the rules (cell of autotile a: (a + 1) x 100,000 + code; base
// tile id t: t - 32; chip numbers 0 to 7 are autotiles 0 to 7, 8 and up tile ids c + 24):
// - chip 3 is autotile 3, class 4: a full cell is 404,444;
// - a 3 x 3 block at (4, 4) among base tiles, quarter by quarter (vertical, horizontal,
//   diagonal neighbour): top row 0214, 2244, 2041; middle row 1414, 4444, 4141; bottom
//   row 1402, 4422, 4120;
// - one cell at (0, 0) among base tiles: above and left are outside (joined), so the
//   top-left quarter is 4, top-right 1 (above only), bottom-left 2 (left only),
//   bottom-right 0: 4120;
// - chip 9 is tile id 33, a base cell of 1;
// - a variable chip of 20: version 229 adds 16, tile id 36, base cell 4; version 230 with
//   the switch on keeps autotile 20, a lone cell among base tiles joins nothing:
//   21 x 100,000 + 0 = 2,100,000.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "MapTestSupport.h"
#include "data/BasicGameData.h"
#include "data/Database.h"
#include "data/ErrorLog.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/VariableStore.h"
#include "map/EvCmdMapChips.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "map/RuntimeState.h"

namespace MD_FILE_LOCAL {

using maptest::MapFixture;

constexpr std::int32_t Variable(std::int32_t n)
{
    return 2000000 + n;
}

class EvCmdMapChipsTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        savedStore_ = Var_GameStore();
        savedSystem_ = SystemState;
        savedRuntime_ = Runtime;
        savedHooks_ = ErrorLogHooks;
        savedDatabase_ = SystemDatabase;
        // Normal variables are sized by the system database's type 14.
        SystemDatabase.types.assign(24, DbType{});
        SystemDatabase.types[14].records.assign(100, DbData{});
        Var_GameStore() = VariableStore();
        SystemState = GameSystemState{};
        Runtime.mode1RebuildRequest = 0;
        ErrorLogHooks.ErrWin_Show = &maptest::CollectError;
        SetVersion(319);
        BasicGameData.textIsUtf8 = 1;
        Fill(0, 0);
    }

    void TearDown() override
    {
        SystemDatabase = savedDatabase_;
        ErrorLogHooks = savedHooks_;
        Runtime = savedRuntime_;
        SystemState = savedSystem_;
        Var_GameStore() = savedStore_;
        MapFixture::TearDown();
    }

    static void SetVersion(std::int32_t version)
    {
        BasicGameData.values.resize(std::max<std::size_t>(BasicGameData.values.size(), 16));
        BasicGameData.values[BasicGameData_ValueCompatibility] = static_cast<std::uint16_t>(version);
    }

    static void Fill(int layer, std::int32_t value)
    {
        for (auto& column : Map_Current().mapData.layers[static_cast<std::size_t>(layer)])
            for (auto& cell : column)
                cell = value;
    }

    static std::int32_t At(int layer, int x, int y)
    {
        return Map_Current().mapData.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(x)]
                                                [static_cast<std::size_t>(y)];
    }

    static void Run(std::int32_t layer, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                    std::int32_t chip)
    {
        EventCommand command;
        command.args = {242, layer, x, y, w, h, chip};
        EventInterpreter I;
        I.currentCommand = &command;
        EXPECT_TRUE(EvCmd_ChangeMapChips(I));
    }

    // Every cell of layer 0 against `expected` at the listed cells and `rest` elsewhere.
    static void ExpectLayer(const std::vector<std::array<std::int32_t, 3>>& expected, std::int32_t rest)
    {
        for (int x = 0; x < 20; ++x)
            for (int y = 0; y < 15; ++y) {
                std::int32_t want = rest;
                for (const auto& e : expected)
                    if (e[0] == x && e[1] == y)
                        want = e[2];
                EXPECT_EQ(At(0, x, y), want) << "cell (" << x << ", " << y << ")";
            }
    }

private:
    Database savedDatabase_;
    VariableStore savedStore_;
    GameSystemState savedSystem_;
    RuntimeState savedRuntime_;
    ErrorLogHookTable savedHooks_;
};

TEST(EvCmdAutotileCornerCode, DigitsFollowTheQuarterNeighbours)
{
    struct Case {
        std::array<bool, 9> joined;
        std::int32_t code;
    };
    constexpr bool T = true;
    constexpr bool F = false;
    const Case cases[] = {
        {{T, T, T, T, F, T, T, T, T}, 4444},
        {{F, F, F, F, T, F, F, F, F}, 0},
        {{T, F, T, F, F, F, T, F, T}, 0},      // diagonals alone join nothing
        {{F, T, F, T, F, F, F, F, F}, 3120},   // up and left without their diagonal
        {{F, F, F, F, F, T, F, T, T}, 214},    // the top-left of a block
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvCmd_AutotileCornerCode(c.joined), c.code);
}

TEST_F(EvCmdMapChipsTest, OneCellInsideItsFieldIsFullyJoined)
{
    Fill(0, 404444);
    Run(1, 5, 5, 1, 1, 3);
    ExpectLayer({}, 404444);
}

TEST_F(EvCmdMapChipsTest, BlockAmongBaseTilesGetsItsCornerCodes)
{
    Run(1, 4, 4, 3, 3, 3);
    ExpectLayer({{4, 4, 400214},
                 {5, 4, 402244},
                 {6, 4, 402041},
                 {4, 5, 401414},
                 {5, 5, 404444},
                 {6, 5, 404141},
                 {4, 6, 401402},
                 {5, 6, 404422},
                 {6, 6, 404120}},
                0);
}

TEST_F(EvCmdMapChipsTest, MapEdgeCountsAsJoined)
{
    Run(1, 0, 0, 1, 1, 3);
    ExpectLayer({{0, 0, 404120}}, 0);
}

TEST_F(EvCmdMapChipsTest, RectanglePastTheEdgeIsCutAndOneOutsidePaintsNothing)
{
    Run(1, 18, 13, 5, 5, 9);
    ExpectLayer({{18, 13, 1}, {19, 13, 1}, {18, 14, 1}, {19, 14, 1}}, 0);

    Fill(0, 0);
    struct Case {
        std::int32_t layer, x, y, w, h, chip;
    };
    for (const Case c : {Case{1, 20, 0, 2, 2, 9}, Case{1, -1, 0, 3, 3, 9}, Case{1, 0, 15, 2, 2, 9},
                         Case{0, 2, 2, 2, 2, 9}, Case{4, 2, 2, 2, 2, 9}, Case{1, 2, 2, 0, 2, 9},
                         Case{1, 2, 2, 3, -1, 9}, Case{1, 2, 2, 2, 2, 40}}) {
        Run(c.layer, c.x, c.y, c.w, c.h, c.chip);
        ExpectLayer({}, 0);
    }
    EXPECT_TRUE(maptest::ErrorLines.empty());
}

TEST_F(EvCmdMapChipsTest, OtherLayersAreLeftAlone)
{
    Run(3, 1, 1, 2, 2, 9);
    ExpectLayer({}, 0);
    EXPECT_EQ(At(2, 1, 1), 1);
    EXPECT_EQ(At(2, 2, 2), 1);
    EXPECT_EQ(At(1, 1, 1), 100000);
}

TEST_F(EvCmdMapChipsTest, ChipFromAVariableFollowsVersionAndSwitch)
{
    struct Case {
        std::int32_t version;
        std::int32_t utf8Switch;
        std::int32_t cell;
    };
    for (const Case c : {Case{229, 1, 4}, Case{230, 1, 2100000}, Case{230, 0, 4}}) {
        Fill(0, 0);
        SetVersion(c.version);
        BasicGameData.textIsUtf8 = c.utf8Switch;
        Var_SetInt(Variable(7), 20);
        Run(1, 6, 6, 1, 1, Variable(7));
        ExpectLayer({{6, 6, c.cell}}, 0);
    }
}

TEST_F(EvCmdMapChipsTest, RefusedChipNumberIsReportedAndPaintsTileZero)
{
    Run(1, 2, 2, 1, 1, -5);
    ASSERT_EQ(maptest::ErrorLines.size(), 3u);
    // Autotile 0 is class 1, which the corner pass leaves as painted.
    ExpectLayer({{2, 2, 104444}}, 0);
}

TEST_F(EvCmdMapChipsTest, TileModeOneAsksForTheRowChainRebuild)
{
    Run(1, 2, 2, 1, 1, 9);
    EXPECT_EQ(Runtime.mode1RebuildRequest, 0);
    SystemState.tileMode = 1;
    Run(1, 2, 2, 1, 1, 9);
    EXPECT_EQ(Runtime.mode1RebuildRequest, 1);
}

}  // namespace

// Move routes on a 20 x 15 map: how many commands a frame takes, waits, the end of a
// route (repeat, rest, the return from a forced route), blocked steps, the
// route-immediate switch, operand remapping with its refusals, and the settings codes.
// Expected values are worked out by hand (C = 32: a half-tile is 64 quarter pixels).

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "MapTestSupport.h"
#include "data/Random.h"
#include "interpreter/EventPosition.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/Game_Character.h"
#include "map/MapHooks.h"
#include "map/MapState.h"
#include "map/MoveRoute.h"

namespace MD_FILE_LOCAL {

using maptest::MapFixture;

// Route codes, written again here rather than taken from the runner.
constexpr std::uint8_t StepDown = 0;
constexpr std::uint8_t StepRight = 2;
constexpr std::uint8_t StepUp = 3;
constexpr std::uint8_t SetVariable = 28;
constexpr std::uint8_t MoveSpeed = 29;
constexpr std::uint8_t MoveFrequency = 30;
constexpr std::uint8_t StepAnimOn = 32;
constexpr std::uint8_t DirectionFixOn = 36;
constexpr std::uint8_t Opacity = 45;
constexpr std::uint8_t Sound = 46;
constexpr std::uint8_t Wait = 47;
constexpr std::uint8_t AddVariable = 55;

constexpr std::uint8_t Repeat = 0x01;
constexpr std::uint8_t SkipBlocked = 0x02;

constexpr std::int32_t MapSelf = 1000000;          // + event * 10 + slot
constexpr std::int32_t ThisSelf = 1100000;         // + slot, as written in a route
constexpr std::int32_t ThisCommonSelf = 1600000;   // + slot, refused in routes

const char PartySelfError[] = "[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。";
const char CommonSelfError[] = "[動作指定]ではコモンセルフ変数を利用できません。";

MoveRouteCommand Cmd(std::uint8_t code, std::initializer_list<std::int32_t> args = {})
{
    MoveRouteCommand command;
    command.code = code;
    command.args = args;
    return command;
}

MoveRoute Route(std::uint8_t flags, std::initializer_list<MoveRouteCommand> commands)
{
    MoveRoute route;
    route.b5 = flags;
    route.commands = commands;
    return route;
}

// Frames of motion until the character stands on its cell again.
void Arrive(Game_Character& c)
{
    for (int i = 0; i < 100 && c.UpdateMoving(); ++i)
        c.UpdateStep();
}

class MoveRouteTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        savedStore_ = Var_GameStore();
        Var_GameStore() = VariableStore();
        Map_InstallServices();   // the store's current map (1) and its map events
        MoveRoute_InstallServices();
        Sounds.clear();
    }

    void TearDown() override
    {
        Var_GameStore() = savedStore_;
        MapFixture::TearDown();
    }

    // A map event with id 50 standing at half-tile (x, y).
    static Game_Character Event(std::int32_t x, std::int32_t y) { return At(x, y); }

    struct SoundCall {
        std::int32_t kind, entry, fade, a, b;
    };
    static inline std::vector<SoundCall> Sounds;

private:
    VariableStore savedStore_;
};

// ---- one frame ----

TEST_F(MoveRouteTest, FiveSettingsAndAStepRunInOneFrame)
{
    Game_Character c = Event(10, 10);
    c.route = Route(0, {Cmd(MoveSpeed, {5}), Cmd(MoveFrequency, {4}), Cmd(StepAnimOn), Cmd(DirectionFixOn),
                        Cmd(Opacity, {100}), Cmd(StepRight), Cmd(StepDown)});
    c.RunEventMoveRoute();
    EXPECT_EQ(c.moveSpeed, 5);
    EXPECT_EQ(c.moveFrequency, 4);
    EXPECT_EQ(c.stepAnim, 1);
    EXPECT_EQ(c.directionFix, 1);
    EXPECT_EQ(c.opacity, 100);
    EXPECT_EQ(c.posX, 11);
    EXPECT_EQ(c.posY, 10);
    EXPECT_EQ(c.direction, 2) << "the fixed direction is kept by the step";
    EXPECT_EQ(c.routeIndex, 6);
    EXPECT_EQ(c.moving, 1);

    // Between cells the runner waits; the next step comes after the arrival.
    c.RunEventMoveRoute();
    EXPECT_EQ(c.posY, 10);
    Arrive(c);
    c.RunEventMoveRoute();
    EXPECT_EQ(c.posY, 11);
    EXPECT_EQ(c.routeIndex, 7);
}

// Wait 30 counts ticks: F ticks pass per frame, and the step follows in the next frame.
struct WaitCase {
    const char* name;
    std::uint8_t framesPerSecond;
    int standingFrames;
};

class MoveRouteWaitTest : public MoveRouteTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(MoveRouteWaitTest, WaitThirtyTicks)
{
    SetOption(4, GetParam().framesPerSecond);
    Game_Character c = Event(10, 10);
    c.StartForcedRoute(Route(0, {Cmd(Wait, {30}), Cmd(StepRight)}));
    EXPECT_EQ(c.waitTicks, 30);
    EXPECT_EQ(c.routeIndex, 1);
    int standing = 0;
    for (int frame = 0; frame < 100 && c.posX == 10; ++frame) {
        c.UpdateStep();   // counts the wait down, then runs the forced route
        if (c.posX == 10)
            ++standing;
    }
    EXPECT_EQ(standing, GetParam().standingFrames);
    EXPECT_EQ(c.posX, 11);
}

INSTANTIATE_TEST_SUITE_P(Frames, MoveRouteWaitTest,
                         ::testing::Values(WaitCase{"F2", 30, 15}, WaitCase{"F1", 60, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the end of a route ----

TEST_F(MoveRouteTest, EndWithoutRepeatStaysAndResetsIdle)
{
    Game_Character c = Event(10, 10);
    c.route = Route(0, {Cmd(StepRight)});
    c.RunEventMoveRoute();
    Arrive(c);
    for (int i = 0; i < 3; ++i) {
        c.idleTicks = 40;
        c.RunEventMoveRoute();
        EXPECT_EQ(c.routeIndex, 1);
        EXPECT_EQ(c.idleTicks, 0);
        EXPECT_EQ(c.posX, 11);
    }
}

TEST_F(MoveRouteTest, RepeatingStepWalksOneStepPerArrival)
{
    Game_Character c = Event(2, 10);
    c.route = Route(Repeat, {Cmd(StepRight)});
    for (int arrival = 1; arrival <= 4; ++arrival) {
        c.RunEventMoveRoute();
        EXPECT_EQ(c.posX, 2 + arrival);
        Arrive(c);
        c.idleTicks = 40;
        c.RunEventMoveRoute();   // the end: back to the first command, nothing else
        EXPECT_EQ(c.routeIndex, 0);
        EXPECT_EQ(c.posX, 2 + arrival);
        EXPECT_EQ(c.idleTicks, 40) << "a repeating route keeps its idle count";
    }
}

// At x 38 (the last column of a 20-tile map) a step right cannot be taken.
struct BlockedCase {
    const char* name;
    std::uint8_t flags;
    std::int16_t indexAfterTwoFrames;
    std::int32_t y;
};

TEST_F(MoveRouteTest, BlockedStepIsRetriedOrSkipped)
{
    const BlockedCase cases[] = {
        {"retried for ever", 0, 0, 10},
        {"skipped", SkipBlocked, 2, 9},
    };
    for (const BlockedCase& k : cases) {
        Game_Character c = Event(38, 10);
        c.route = Route(k.flags, {Cmd(StepRight), Cmd(StepUp)});
        c.moving = 1;
        c.RunEventMoveRoute();
        if (k.flags == 0) {
            EXPECT_EQ(c.moving, 0) << k.name;
            EXPECT_EQ(c.routeIndex, 0) << k.name;
        }
        Arrive(c);
        c.RunEventMoveRoute();
        EXPECT_EQ(c.routeIndex, k.indexAfterTwoFrames) << k.name;
        EXPECT_EQ(c.posX, 38) << k.name;
        EXPECT_EQ(c.posY, k.y) << k.name;
    }
}

// ---- forced routes ----

TEST_F(MoveRouteTest, EventResumesItsOwnRouteAfterAForcedOne)
{
    Game_Character c = Event(10, 10);
    const MoveRoute own = Route(0, {Cmd(StepRight), Cmd(StepRight), Cmd(StepRight)});
    c.route = own;
    c.RunEventMoveRoute();
    Arrive(c);
    ASSERT_EQ(c.routeIndex, 1);

    c.StartForcedRoute(Route(0, {Cmd(StepUp)}));   // the first frame runs at once
    EXPECT_EQ(c.forcedRoute, 1);
    EXPECT_EQ(c.posY, 9);
    EXPECT_EQ(c.savedRoute, own);
    EXPECT_EQ(c.savedRouteIndex, 1);

    // The map's update runs forced routes of characters other than the party leader.
    for (int i = 0; i < 100 && c.forcedRoute != 0; ++i)
        c.UpdateStep();
    EXPECT_EQ(c.forcedRoute, 0);
    EXPECT_EQ(c.route, own);
    EXPECT_EQ(c.routeIndex, 1);
    EXPECT_TRUE(c.savedRoute.commands.empty());

    c.RunEventMoveRoute();
    EXPECT_EQ(c.posX, 12);
    EXPECT_EQ(c.posY, 9);
    EXPECT_EQ(c.routeIndex, 2);
}

TEST_F(MoveRouteTest, SecondForcedRouteKeepsTheNormalRouteAside)
{
    Game_Character c = Event(10, 10);
    const MoveRoute own = Route(Repeat, {Cmd(StepRight), Cmd(StepDown)});
    c.route = own;
    c.routeIndex = 1;
    c.StartForcedRoute(Route(0, {Cmd(Wait, {100})}));
    // A setting and the end of the route run in the start's own pass.
    c.StartForcedRoute(Route(0, {Cmd(Opacity, {7})}));
    EXPECT_EQ(c.opacity, 7);
    EXPECT_EQ(c.waitTicks, 0);
    EXPECT_EQ(c.forcedRoute, 0);
    EXPECT_EQ(c.route, own);
    EXPECT_EQ(c.routeIndex, 1);
}

// With the route-immediate switch the party runner does not wait for the glide: a forced
// route takes a second pass at its start.
TEST_F(MoveRouteTest, RouteImmediateTakesASecondPass)
{
    for (const bool immediate : {false, true}) {
        MapHooks.routeImmediate = immediate ? +[] { return true; } : +[] { return false; };
        Game_Character c = Event(10, 10);
        c.StartForcedRoute(Route(0, {Cmd(StepRight), Cmd(StepRight)}));
        EXPECT_EQ(c.posX, immediate ? 12 : 11) << immediate;
        EXPECT_EQ(c.routeIndex, immediate ? 2 : 1) << immediate;

        // The event runner waits for the glide either way.
        Game_Character e = Event(10, 10);
        e.route = Route(0, {Cmd(StepRight), Cmd(StepRight)});
        e.RunEventMoveRoute();
        e.RunEventMoveRoute();
        EXPECT_EQ(e.posX, 11) << immediate;
    }
}

// ---- operands ----

TEST_F(MoveRouteTest, SelfVariablesOfTheEventItself)
{
    Var_SetInt(MapSelf + 50 * 10 + 3, 77);
    Game_Character c = Event(10, 10);
    c.route = Route(0, {Cmd(Opacity, {ThisSelf + 3}), Cmd(SetVariable, {ThisSelf + 5, 40}),
                        Cmd(AddVariable, {ThisSelf + 5, ThisSelf + 3})});
    Map_Current().refreshRequest = 0;
    c.RunEventMoveRoute();
    EXPECT_EQ(c.opacity, 77);
    EXPECT_EQ(Var_GetInt(MapSelf + 50 * 10 + 5), 117);
    EXPECT_EQ(Map_Current().refreshRequest, 1);
    EXPECT_TRUE(maptest::ErrorLines.empty());
}

TEST_F(MoveRouteTest, SelfVariableOnThePlayerIsRefused)
{
    Var_SetInt(MapSelf + 3, 77);   // what event 0's slot would read
    Game_Player& player = Player_Get();
    auto standAt = [](Game_Character& c, std::int32_t x) {
        c.posX = x;
        c.posY = 10;
        c.drawX = x * 64;
        c.drawY = 10 * 64;
    };
    standAt(player, 10);
    standAt(player.followers[0], 12);
    player.opacity = 200;
    player.StartForcedRoute(Route(0, {Cmd(Opacity, {ThisSelf + 3})}));
    EXPECT_EQ(player.opacity, 0) << "the refused operand reads as 0";
    ASSERT_EQ(maptest::ErrorLines.size(), 3u);
    EXPECT_EQ(maptest::ErrorLines[0], PartySelfError);
    EXPECT_EQ(maptest::ErrorLines[1], Ev_PositionText());

    // A follower is refused too, each time the command runs.
    maptest::ErrorLines.clear();
    Game_Character& follower = player.followers[0];
    follower.StartForcedRoute(Route(Repeat, {Cmd(Opacity, {ThisSelf + 1})}));
    follower.RunPartyMoveRoute();   // each pass: the command, then the end
    follower.RunPartyMoveRoute();
    EXPECT_EQ(maptest::ErrorLines.size(), 9u);
}

// "This character's" values (9,190,000 + n) of the party read the party's own values
// (9,180,000 + member * 10 + n); n = 2 is the x position in half-tiles.
TEST_F(MoveRouteTest, CharacterValuesOfThePartyMemberItself)
{
    Game_Player& player = Player_Get();
    player.posX = 10;
    player.drawX = 10 * 64;
    player.followers[1].posX = 14;
    player.followers[1].drawX = 14 * 64;
    struct Case {
        Game_Character* c;
        std::int32_t height;
    };
    for (const Case k : {Case{&player, 10}, Case{&player.followers[1], 14}}) {
        k.c->drawY = k.c->posY * 64;
        k.c->StartForcedRoute(Route(0, {Cmd(58, {9190002})}));
        EXPECT_EQ(k.c->heightOffset, k.height);
    }
    EXPECT_TRUE(maptest::ErrorLines.empty());
}

TEST_F(MoveRouteTest, CommonSelfVariableIsRefusedEverywhere)
{
    Game_Character c = Event(10, 10);
    c.route = Route(0, {Cmd(Opacity, {ThisCommonSelf + 2})});
    c.RunEventMoveRoute();
    EXPECT_EQ(c.opacity, 0);
    ASSERT_EQ(maptest::ErrorLines.size(), 3u);
    EXPECT_EQ(maptest::ErrorLines[0], CommonSelfError);
    EXPECT_EQ(c.routeIndex, 1) << "the route goes on";
}

// ---- the command table ----

TEST_F(MoveRouteTest, OpacityIsLimited)
{
    struct Case {
        std::int32_t value;
        std::int16_t opacity;
    };
    const Case cases[] = {{300, 255}, {-5, 0}, {128, 128}, {255, 255}, {0, 0}};
    for (const Case& k : cases) {
        Game_Character c = Event(10, 10);
        c.route = Route(0, {Cmd(Opacity, {k.value})});
        c.RunEventMoveRoute();
        EXPECT_EQ(c.opacity, k.opacity) << k.value;
    }
}

TEST_F(MoveRouteTest, MissingOperandsReadAsZero)
{
    Game_Character c = Event(10, 10);
    c.waitTicks = 0;
    c.route = Route(0, {Cmd(Opacity), Cmd(MoveSpeed), Cmd(Wait)});
    c.RunEventMoveRoute();
    EXPECT_EQ(c.opacity, 0);
    EXPECT_EQ(c.moveSpeed, 0);
    EXPECT_EQ(c.routeIndex, 3);
}

TEST_F(MoveRouteTest, IndexOutsideTheRouteRunsNothing)
{
    for (const std::int16_t index : {std::int16_t{-1}, std::int16_t{3}}) {
        Game_Character c = Event(10, 10);
        c.route = Route(0, {Cmd(StepRight), Cmd(StepRight)});
        c.routeIndex = index;
        c.idleTicks = 9;
        c.RunEventMoveRoute();
        EXPECT_EQ(c.posX, 10) << index;
        EXPECT_EQ(c.routeIndex, index) << index;
        EXPECT_EQ(c.idleTicks, 9) << index;
    }
}

TEST_F(MoveRouteTest, DiagonalFaces)
{
    struct Case {
        std::uint8_t code;
        std::uint8_t eightDir;
        std::int16_t facing;
        std::int16_t expected;
    };
    const Case cases[] = {
        {12, 1, 2, 1}, {12, 0, 6, 4}, {12, 0, 8, 2},
        {13, 1, 2, 3}, {13, 0, 4, 6}, {13, 0, 8, 2},
        {14, 1, 2, 7}, {14, 0, 6, 4}, {14, 0, 2, 8},
        {15, 1, 2, 9}, {15, 0, 4, 6}, {15, 0, 2, 8},
    };
    for (const Case& k : cases) {
        Game_Character c = Event(10, 10);
        c.eightDirGraphic = k.eightDir;
        c.direction = k.facing;
        c.route = Route(0, {Cmd(k.code), Cmd(StepRight)});
        c.RunEventMoveRoute();
        EXPECT_EQ(c.direction, k.expected) << int{k.code} << " from " << k.facing;
        EXPECT_EQ(c.routeIndex, 1) << "a turn ends the frame";
        EXPECT_EQ(c.posX, 10);
    }
    Game_Character fixed = Event(10, 10);
    fixed.directionFix = 1;
    fixed.route = Route(0, {Cmd(10)});
    fixed.RunEventMoveRoute();
    EXPECT_EQ(fixed.direction, 2);
}

TEST_F(MoveRouteTest, RestPatternSetsThePatternFromVersion306)
{
    struct Case {
        std::int16_t version;
        std::int16_t pattern;
    };
    for (const Case k : {Case{305, 1}, Case{306, 4}}) {
        BasicGameData.values[BasicGameData_ValueCompatibility] = k.version;
        Game_Character c = Event(10, 10);
        c.pattern = 1;
        c.route = Route(0, {Cmd(57)});
        c.RunEventMoveRoute();
        EXPECT_EQ(c.restPattern, 4) << k.version;
        EXPECT_EQ(c.pattern, k.pattern) << k.version;
    }
}

TEST_F(MoveRouteTest, SoundGoesToTheSoundManager)
{
    Game_Character c = Event(10, 10);
    c.route = Route(0, {Cmd(Sound, {12}), Cmd(Opacity, {9})});
    c.RunEventMoveRoute();   // no sound manager: nothing plays, the route goes on
    EXPECT_EQ(c.opacity, 9);

    MapHooks.playSound = [](std::int32_t kind, std::int32_t entry, std::int32_t fade, std::int32_t a,
                            std::int32_t b) { Sounds.push_back({kind, entry, fade, a, b}); };
    c.routeIndex = 0;
    c.RunEventMoveRoute();
    ASSERT_EQ(Sounds.size(), 1u);
    EXPECT_EQ(Sounds[0].kind, 2);
    EXPECT_EQ(Sounds[0].entry, 12);
    EXPECT_EQ(Sounds[0].fade, 1);
    EXPECT_EQ(Sounds[0].a, 0);
    EXPECT_EQ(Sounds[0].b, -1);
}

TEST_F(MoveRouteTest, MovingByRouteIsTheForcedRoute)
{
    Game_Character c = Event(10, 10);
    ASSERT_NE(EvServices.Character_IsMovingByRoute, nullptr);
    EXPECT_FALSE(EvServices.Character_IsMovingByRoute(&c));
    c.StartForcedRoute(Route(0, {Cmd(Wait, {10})}));
    EXPECT_TRUE(EvServices.Character_IsMovingByRoute(&c));
    EXPECT_FALSE(EvServices.Character_IsMovingByRoute(nullptr));
}

}  // namespace

// Command 201 on real characters of a 20 x 15 map: who takes the route, when its operands
// are read (at the command from data version 230, by the runner before), the saved route
// of a second forced route, the wait bit, and the map event's refresh before it moves.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "MapTestSupport.h"
#include "data/Database.h"
#include "interpreter/EventCommands.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventFrameDriver.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterServices.h"
#include "interpreter/VariableStore.h"
#include "map/Game_Event.h"
#include "map/Game_Player.h"
#include "map/MapState.h"
#include "map/MoveRoute.h"

namespace MD_FILE_LOCAL {

using maptest::MapFixture;

// Route codes and flags, written again here rather than taken from the runner.
constexpr std::uint8_t StepRight = 2;
constexpr std::uint8_t SetVariable = 28;
constexpr std::uint8_t MoveSpeed = 29;
constexpr std::uint8_t Opacity = 45;
constexpr std::uint8_t Wait = 47;
constexpr std::uint8_t AddVariable = 55;
constexpr std::uint8_t WaitUntilDone = 0x04;

constexpr std::int32_t Variable(std::int32_t n)
{
    return 2000000 + n;
}

MoveRouteCommand RouteCmd(std::uint8_t code, std::initializer_list<std::int32_t> args = {})
{
    MoveRouteCommand command;
    command.code = code;
    command.args = args;
    return command;
}

EventCommand RouteCommand(std::int32_t character, std::uint8_t flags, std::initializer_list<MoveRouteCommand> commands)
{
    EventCommand command;
    command.args = {201, character};
    MoveRoute route;
    route.b5 = flags;
    route.commands = commands;
    command.route.push_back(route);
    return command;
}

EventCommand Add(std::int32_t target, std::int32_t value)
{
    EventCommand command;
    command.args = {121, target, value, 0, 1 << 8};
    return command;
}

EventCommand End()
{
    EventCommand command;
    command.args = {-1};
    return command;
}

class EvCmdMoveRouteTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        savedStore_ = Var_GameStore();
        savedDatabase_ = SystemDatabase;
        SystemDatabase.types.assign(24, DbType{});
        SystemDatabase.types[14].records.assign(100, DbData{});
        Var_GameStore() = VariableStore();
        EventPage_SetVariableReader([](std::int32_t id) { return Var_GetInt(id); });
        Map_InstallServices();
        MoveRoute_InstallServices();
        EvCommands_RegisterAll();
        SetVersion(230);
    }

    void TearDown() override
    {
        EvHandlers = EvCommandHandlerTable{};
        EventPage_SetVariableReader(nullptr);
        SystemDatabase = savedDatabase_;
        Var_GameStore() = savedStore_;
        MapFixture::TearDown();
    }

    static void SetVersion(std::uint16_t version)
    {
        BasicGameData.values[BasicGameData_ValueCompatibility] = version;
    }

    // Runs the command through the handler for a map event's run (event 1, map 1).
    static EventInterpreter RunCommand(EventCommand& command)
    {
        EventInterpreter interpreter;
        Ev_ResetState(interpreter);
        interpreter.eventId = 1;
        interpreter.commonEventId = -1;
        interpreter.mapId = 1;
        interpreter.currentCommand = &command;
        interpreter.currentLine = 0;
        EXPECT_TRUE(EvCmd_MoveRoute(interpreter));
        EXPECT_EQ(interpreter.eventId, 1) << "the interpreter's map event is put back";
        return interpreter;
    }

    static Game_Player& PlacePlayer(std::int32_t x, std::int32_t y)
    {
        Game_Player& player = Player_Get();
        player.posX = x;
        player.posY = y;
        player.drawX = x * 64;
        player.drawY = y * 64;
        return player;
    }

    static Game_Event& AddEvent(std::int32_t id, std::vector<EventPage> pages)
    {
        MapEventData record;
        record.id = id;
        record.x = 3;
        record.y = 3;
        record.pageCount = static_cast<std::int32_t>(pages.size());
        record.pages = std::move(pages);
        MapState& map = Map_Current();
        map.mapData.events.push_back(record);
        map.events.emplace_back(map.mapNumber, record);
        return map.events.back();
    }

private:
    VariableStore savedStore_;
    Database savedDatabase_;
};

TEST_F(EvCmdMoveRouteTest, AMissingCharacterDoesNothingAndDoesNotWait)
{
    Game_Player& player = PlacePlayer(4, 4);
    EventCommand command = RouteCommand(7, WaitUntilDone, {RouteCmd(StepRight)});
    const EventInterpreter interpreter = RunCommand(command);
    EXPECT_EQ(interpreter.moveWaitCharacter, Ev_NoMoveWait);
    EXPECT_EQ(player.forcedRoute, 0);
    EXPECT_EQ(player.posX, 4);
}

struct OperandCase {
    const char* name;
    std::uint16_t version;
    // args of the route's commands after the command: SetVariable, AddVariable, Opacity.
    std::vector<std::int32_t> setVariable;
    std::vector<std::int32_t> addVariable;
    std::vector<std::int32_t> opacity;
};

class RouteOperandTest : public EvCmdMoveRouteTest, public ::testing::WithParamInterface<OperandCase> {};

TEST_P(RouteOperandTest, OperandsAreReadAtTheCommandFromVersion230)
{
    const OperandCase& c = GetParam();
    SetVersion(c.version);
    // Variable 3 holds the id of variable 4, which holds 77; variable 6 holds 150.
    Var_SetInt(Variable(3), Variable(4));
    Var_SetInt(Variable(4), 77);
    Var_SetInt(Variable(6), 150);
    Game_Player& player = PlacePlayer(4, 4);
    // The wait keeps the runner off the rest of the route.
    EventCommand command =
        RouteCommand(-2, 0,
                     {RouteCmd(Wait, {10}), RouteCmd(SetVariable, {Variable(5), Variable(3), 3}),
                      RouteCmd(AddVariable, {Variable(5), Variable(3)}), RouteCmd(Opacity, {Variable(6)})});
    RunCommand(command);
    ASSERT_EQ(player.forcedRoute, 1);
    ASSERT_EQ(player.route.commands.size(), 4u);
    EXPECT_EQ(player.route.commands[1].args, c.setVariable);
    EXPECT_EQ(player.route.commands[2].args, c.addVariable);
    EXPECT_EQ(player.route.commands[3].args, c.opacity);
    // A later change of a variable does not reach a route read at the command.
    Var_SetInt(Variable(6), 20);
    EXPECT_EQ(player.route.commands[3].args[0], c.opacity[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, RouteOperandTest,
    ::testing::Values(
        // Codes 28 and 55: parameter 0 as written, from 1 on read twice (V3 -> V4 -> 77;
        // the literal 3 reads as itself twice). Other codes: read once.
        OperandCase{"Version230", 230, {Variable(5), 77, 3}, {Variable(5), 77}, {150}},
        OperandCase{"Version229", 229, {Variable(5), Variable(3), 3}, {Variable(5), Variable(3)}, {Variable(6)}}),
    [](const ::testing::TestParamInfo<OperandCase>& info) { return std::string(info.param.name); });

TEST_F(EvCmdMoveRouteTest, ASecondRouteKeepsTheOwnRouteTheFirstSetAside)
{
    Game_Player& player = PlacePlayer(4, 4);
    player.route.commands = {RouteCmd(Opacity, {30})};
    player.routeIndex = 0;
    EventCommand first = RouteCommand(-2, 0, {RouteCmd(Wait, {10})});
    EventCommand second = RouteCommand(-2, 0, {RouteCmd(MoveSpeed, {6})});
    RunCommand(first);
    ASSERT_EQ(player.forcedRoute, 1);
    RunCommand(second);
    // The second route ran to its end at once and put the own route back.
    EXPECT_EQ(player.moveSpeed, 6);
    EXPECT_EQ(player.forcedRoute, 0);
    ASSERT_EQ(player.route.commands.size(), 1u);
    EXPECT_EQ(player.route.commands[0].code, Opacity);
    EXPECT_TRUE(player.savedRoute.commands.empty());
}

TEST_F(EvCmdMoveRouteTest, TheWaitBitHoldsTheNextCommandUntilTheRouteEnds)
{
    Game_Player& player = PlacePlayer(4, 4);
    std::vector<EventCommand> page = {RouteCommand(-2, WaitUntilDone, {RouteCmd(StepRight)}), Add(Variable(1), 1),
                                      End()};
    EventInterpreter interpreter;
    Ev_ResetState(interpreter);
    interpreter.commands.SetExternal(&page);
    interpreter.eventId = 1;
    interpreter.commonEventId = -1;
    interpreter.mapId = 1;

    Ev_CommandsThisFrame = 0;
    Ev_RunFrame(interpreter);
    EXPECT_EQ(interpreter.moveWaitCharacter, -2);
    EXPECT_EQ(Var_GetInt(Variable(1)), 0);
    // Frames of the step: the command after the route still waits.
    int frames = 0;
    while (player.forcedRoute != 0 && frames < 100) {
        Ev_CommandsThisFrame = 0;
        Ev_RunFrame(interpreter);
        EXPECT_EQ(Var_GetInt(Variable(1)), 0) << "frame " << frames;
        player.UpdateStep();
        player.RunPartyMoveRoute();
        ++frames;
    }
    ASSERT_EQ(player.forcedRoute, 0);
    EXPECT_GT(player.posX, 4) << "the step was taken";
    Ev_CommandsThisFrame = 0;
    Ev_RunFrame(interpreter);
    EXPECT_EQ(Var_GetInt(Variable(1)), 1);
    EXPECT_EQ(interpreter.moveWaitCharacter, Ev_NoMoveWait);
}

TEST_F(EvCmdMoveRouteTest, AMapEventIsRefreshedBeforeItMoves)
{
    // Page 1 holds once variable 10 is 1; its route option sets move speed 5.
    EventPage first;
    EventPage second;
    second.conditionFlags[0] = 0x21;   // enabled, equal
    second.conditionIds[0] = Variable(10);
    second.conditionValues[0] = 1;
    second.route.b2 = 5;
    Game_Event& event = AddEvent(8, {first, second});
    event.Refresh(0);
    ASSERT_EQ(event.appliedPage, 0);
    Var_SetInt(Variable(10), 1);

    // The route sets speed 2: applied after the refresh, it is the speed that stays.
    EventCommand command = RouteCommand(8, 0, {RouteCmd(MoveSpeed, {2}), RouteCmd(Wait, {10})});
    RunCommand(command);
    EXPECT_EQ(event.appliedPage, 1);
    EXPECT_EQ(event.activePage, 0) << "the refresh does not start another page";
    EXPECT_EQ(event.moveSpeed, 2);
    EXPECT_EQ(event.forcedRoute, 1);
}

TEST_F(EvCmdMoveRouteTest, SelfVariablesInARouteAreTheCharactersOwn)
{
    // The running event is 1; the route goes to event 8, whose self variable 2 holds 40.
    Game_Event& event = AddEvent(8, {EventPage{}});
    event.Refresh(0);
    Var_SetInt(1000000 + 8 * 10 + 2, 40);
    EventCommand command = RouteCommand(8, 0, {RouteCmd(Wait, {10}), RouteCmd(Opacity, {1100002})});
    RunCommand(command);
    ASSERT_EQ(event.route.commands.size(), 2u);
    EXPECT_EQ(event.route.commands[1].args[0], 40);
}

}  // namespace

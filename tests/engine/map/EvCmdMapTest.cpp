// The event commands on the map and the screen (transfer 130, tone and flash 151,
// transition 162, erase 173, end of game 175) and the turn of a started event toward the
// player, run by the frame driver on map-event pages of a 20 x 15 map, the screen drawing
// recorded.
//
// Worked out by hand from the rules:
// - transfer to tile (3, 4): half tiles (6, 8); in half tiles (precise bit) (3, 4) as given;
// - place 3 of the location list (system database type 7) holding map 5 and tile (7, 9):
//   map 5, half tiles (14, 18); a cell holding variable 10's ID reads that variable;
// - tone (0, 200, 150): (0 - 100) x 255 / 100 = -255, 100 x 255 / 100 = 255,
//   50 x 255 / 100 = 127.5, truncated 127; time 9 runs 10 frames;
// - flash (100, 100, 100): 0 + 255 = 255 each; flash 200 %: 255 + 255 = 510;
// - a 20-frame transition: the scene's countdown leaves TransitionLeft 18 after the first
//   update and the fade draws down to 0 (19 frames), then ends in the 20th frame's draw:
//   the map is hidden in exactly those 20 frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EffectsTestSupport.h"
#include "MapTestSupport.h"
#include "data/CommonEvent.h"
#include "data/Database.h"
#include "data/SceneServices.h"
#include "interpreter/EventCommands.h"
#include "interpreter/EventDispatcher.h"
#include "interpreter/EventFrameDriver.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/VariableStore.h"
#include "map/EvCmdMap.h"
#include "map/GameSystemState.h"
#include "map/Game_Event.h"
#include "map/RuntimeState.h"
#include "map/ScreenEffects.h"

namespace MD_FILE_LOCAL {

using maptest::MapFixture;

// Normal variable n, written again here on purpose.
constexpr std::int32_t Variable(std::int32_t n)
{
    return 2000000 + n;
}

EventCommand Cmd(std::int32_t code, std::vector<std::int32_t> ints = {}, std::uint8_t indent = 0)
{
    EventCommand command;
    command.args.assign(1, code);
    command.args.insert(command.args.end(), ints.begin(), ints.end());
    command.indent = indent;
    return command;
}

// "variable = value", both operands literal.
EventCommand SetVariable(std::int32_t target, std::int32_t value)
{
    return Cmd(121, {target, value, 0, (1 << 2) | (1 << 3)});
}

EventPage PageOf(std::vector<EventCommand> commands, std::uint8_t startKind = 0)
{
    EventPage page;
    page.conditionHeader = startKind;
    commands.push_back(Cmd(-1));
    page.commandCount = static_cast<std::int32_t>(commands.size());
    page.commands = std::move(commands);
    return page;
}

class EvCmdMapTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        savedStore_ = Var_GameStore();
        savedSystem_ = SystemState;
        savedDatabase_ = SystemDatabase;
        savedCommonEvents_ = CommonEventList;
        savedRuntime_ = Runtime;
        savedSettings_ = EngineSettings;
        CommonEventList.clear();
        SystemDatabase.types.assign(24, DbType{});
        SystemDatabase.types[14].records.assign(100, DbData{});
        Var_GameStore() = VariableStore();
        EventPage_SetVariableReader([](std::int32_t id) { return Var_GetInt(id); });
        ResetRuntime();
        SystemState = GameSystemState{};
        Effects_ResetServices();
        EffectsGraphics = effectstest::Recorder();
        effectstest::Calls.clear();
        EngineSettings.pixelScale = 1;
        Map_InstallServices();
        RtState_InstallServices();
        EvServices.ErrWin_Show = &maptest::CollectError;
        EvServices.Engine_ScreenSize = [](std::int32_t& w, std::int32_t& h) {
            w = 640;
            h = 480;
        };
        EvHandlers = EvCommandHandlerTable{};
        EvCommands_RegisterAll();
        EvCommands_RegisterMapCommands();
        Ev_CommandsThisFrame = 0;
        RunningInterpreter = nullptr;
    }

    void TearDown() override
    {
        EvHandlers = EvCommandHandlerTable{};
        RunningInterpreter = nullptr;
        Ev_CommandsThisFrame = 0;
        EventPage_SetVariableReader(nullptr);
        Effects_ResetServices();
        Runtime = savedRuntime_;
        CommonEventList = savedCommonEvents_;
        SystemDatabase = savedDatabase_;
        SystemState = savedSystem_;
        Var_GameStore() = savedStore_;
        EngineSettings = savedSettings_;
        MapFixture::TearDown();
    }

    // A fresh runtime state of a running game scene; the transition's capture buffer 7.
    static void ResetRuntime()
    {
        RtState_Construct(Runtime);
        Runtime.sceneIndex = 1;
        Runtime.transitionBufferA = 7;
    }

    // An event on the current map standing on tile (x, y) with one page.
    static Game_Event& AddEvent(std::int32_t id, std::int32_t x, std::int32_t y, EventPage page)
    {
        MapEventData record;
        record.id = id;
        record.x = x;
        record.y = y;
        record.pageCount = 1;
        record.pages = {std::move(page)};
        MapState& map = Map_Current();
        map.mapData.events.push_back(record);
        map.events.emplace_back(map.mapNumber, record);
        return map.events.back();
    }

    // Starts `interpreter` on a page list as map event `eventId` of the current map.
    static void StartPage(EventInterpreter& interpreter, std::vector<EventCommand>& page, std::int32_t eventId)
    {
        Ev_ResetState(interpreter);
        interpreter.commands.SetExternal(&page);
        interpreter.eventId = eventId;
        interpreter.commonEventId = -1;
        interpreter.mapId = Map_Current().mapNumber;
        interpreter.line = 0;
    }

    static void RunFrame(EventInterpreter& interpreter)
    {
        Ev_CommandsThisFrame = 0;
        Ev_RunFrame(interpreter);
    }

    // Runs one command (and the end of the script) as event 0's page for one frame.
    void RunOne(EventCommand command)
    {
        page_ = {std::move(command), Cmd(-1)};
        StartPage(interpreter_, page_, 0);
        RunFrame(interpreter_);
    }

    std::vector<EventCommand> page_;
    EventInterpreter interpreter_;

private:
    VariableStore savedStore_;
    GameSystemState savedSystem_;
    Database savedDatabase_;
    std::vector<CommonEvent> savedCommonEvents_;
    RuntimeState savedRuntime_;
    EngineSettingsRecord savedSettings_;
};

// ---- 130 transfer ----

TEST_F(EvCmdMapTest, TransferWaitsForAPendingMapChangeAndARunningTransition)
{
    struct Case {
        const char* what;
        std::uint8_t pending;
        std::uint8_t transition;
    };
    for (const Case c : {Case{"map change pending", 1, 0}, Case{"transition running", 0, 1}}) {
        SCOPED_TRACE(c.what);
        ResetRuntime();
        Runtime.mapChangePending = c.pending;
        Runtime.mapChangeTarget = 9;
        Runtime.transitionActive = c.transition;
        page_ = {Cmd(130, {-1, 3, 4, 2}), SetVariable(Variable(1), 1), Cmd(-1)};
        StartPage(interpreter_, page_, 0);
        for (int frame = 0; frame < 3; ++frame) {
            RunFrame(interpreter_);
            EXPECT_EQ(interpreter_.line, 0) << "frame " << frame;
            EXPECT_EQ(Runtime.mapChangeTarget, 9);
        }
        Runtime.mapChangePending = 0;
        Runtime.transitionActive = 0;
        RunFrame(interpreter_);
        EXPECT_EQ(Runtime.mapChangePending, 1);
        EXPECT_EQ(Runtime.mapChangeTarget, 2);
        EXPECT_EQ(Runtime.mapChangeX, 6);
        EXPECT_EQ(Runtime.mapChangeY, 8);
        // The one unit of wait holds the script for this frame.
        EXPECT_EQ(Var_GetInt(Variable(1)), 0);
    }
}

TEST_F(EvCmdMapTest, TransferDestinations)
{
    // Place 3 of the location list: map 5, tile (7, 9); the x cell of place 2 names
    // variable 10.
    DbType& places = SystemDatabase.types[7];
    places.slotCodes = {1000, 1001, 1002};
    places.records.assign(4, DbData{});
    places.records[2].numbers = {6, Variable(10), 1};
    places.records[3].numbers = {5, 7, 9};
    // Variable 10 (8) and 11 (3) give coordinates, variable 12 (2) a place.
    Var_SetInt(Variable(10), 8);
    Var_SetInt(Variable(11), 3);
    Var_SetInt(Variable(12), 2);
    Player_Get().direction = 4;

    struct Case {
        const char* what;
        std::vector<std::int32_t> ints;
        std::int32_t map, x, y;
    };
    const Case cases[] = {
        {"tiles, map 2", {-1, 3, 4, 2}, 2, 6, 8},
        {"half tiles (precise bit)", {-1, 3, 4, 2, 1}, 2, 3, 4},
        {"map -1 is the current map", {-1, 3, 4, -1}, 1, 6, 8},
        {"coordinates read through variables", {-1, Variable(10), Variable(11), 2}, 2, 16, 6},
        {"place 3 of the list", {-10001, 3, 0, 0}, 5, 14, 18},
        {"place read through a variable, a cell naming a variable", {-10001, Variable(12), 0, 0}, 6, 16, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetRuntime();
        RunOne(Cmd(130, c.ints));
        EXPECT_EQ(Runtime.mapChangePending, 1);
        EXPECT_EQ(Runtime.mapChangeTarget, c.map);
        EXPECT_EQ(Runtime.mapChangeX, c.x);
        EXPECT_EQ(Runtime.mapChangeY, c.y);
        EXPECT_EQ(Runtime.mapChangeDirection, 4);
    }
}

TEST_F(EvCmdMapTest, ACharacterReadFromAVariableNeverChangesTheMap)
{
    Game_Event& event = AddEvent(0, 1, 1, PageOf({}));
    // A variable holding -2 names the player: a full transfer, but to the current map.
    Var_SetInt(Variable(5), -2);
    RunOne(Cmd(130, {Variable(5), 3, 4, 7}));
    EXPECT_EQ(Runtime.mapChangePending, 1);
    EXPECT_EQ(Runtime.mapChangeTarget, 1);
    EXPECT_EQ(Runtime.mapChangeX, 6);

    // A variable holding an event's id moves that event at once; the map stays.
    ResetRuntime();
    Var_SetInt(Variable(5), 0);
    RunOne(Cmd(130, {Variable(5), 3, 4, 7}));
    EXPECT_EQ(Runtime.mapChangePending, 0);
    EXPECT_EQ(event.posX, 6);
    EXPECT_EQ(event.posY, 8);

    // -1000 and below name no character; an event that is not there does nothing.
    for (std::int32_t value : {-1000, 44}) {
        Var_SetInt(Variable(5), value);
        RunOne(Cmd(130, {Variable(5), 9, 9, 7}));
        EXPECT_EQ(Runtime.mapChangePending, 0);
        EXPECT_EQ(event.posX, 6);
    }
}

TEST_F(EvCmdMapTest, OptionTwoHidesTheMapForExactlyTheTransitionsFrames)
{
    RunOne(Cmd(130, {-1, 3, 4, 2, 0x20}));
    ASSERT_EQ(Runtime.transitionActive, 1);
    EXPECT_EQ(Runtime.mapHidden, 1);
    ASSERT_NE(SceneServices.RtState_MapHidden, nullptr);
    // The screen was captured into the transition's buffer before it started.
    EXPECT_EQ(effectstest::Calls.front(), "copy 0 0 640 480 7");

    int hiddenFrames = 0;
    for (int frame = 0; frame < 100; ++frame) {
        RtState_CountDown(Runtime);
        const bool hidden = SceneServices.RtState_MapHidden();
        EXPECT_EQ(hidden, Runtime.transitionActive != 0) << "frame " << frame;
        if (!hidden)
            break;
        ++hiddenFrames;
        RtState_DrawTransition(Runtime);
    }
    EXPECT_EQ(hiddenFrames, 20);
    EXPECT_EQ(Runtime.mapHidden, 0);

    // Option 1 runs the transition without hiding the map.
    ResetRuntime();
    RunOne(Cmd(130, {-1, 3, 4, 2, 0x10}));
    EXPECT_EQ(Runtime.transitionActive, 1);
    EXPECT_EQ(Runtime.mapHidden, 0);
}

// ---- 151 tone and flash ----

TEST_F(EvCmdMapTest, ToneAndFlashTargets)
{
    SystemState.tone = {10, 20, 30};
    RunOne(Cmd(151, {0 | (200 << 8) | (150 << 16), 9}));
    EXPECT_EQ(SystemState.toneStart, (std::array<std::int16_t, 3>{10, 20, 30}));
    EXPECT_EQ(SystemState.toneTarget, (std::array<std::int16_t, 3>{-255, 255, 127}));
    EXPECT_EQ(SystemState.toneFadeFrames, 10);
    EXPECT_EQ(SystemState.toneFadeLeft, 10);

    RunOne(Cmd(151, {100 | (100 << 8) | (100 << 16) | (1 << 24), 4}));
    EXPECT_EQ(SystemState.flash, (std::array<std::int16_t, 3>{255, 255, 255}));
    EXPECT_EQ(SystemState.flashFrames, 5);
    EXPECT_EQ(SystemState.flashLeft, 5);

    // Longer commands read the three percentages through their operands.
    Var_SetInt(Variable(3), 200);
    RunOne(Cmd(151, {1 << 24, 0, Variable(3), 100, 0}));
    EXPECT_EQ(SystemState.flash, (std::array<std::int16_t, 3>{510, 255, 0}));
    EXPECT_EQ(SystemState.flashFrames, 1);

    // The 16-bit counters: a huge time holds at 32,767 frames, a negative one runs none.
    Var_SetInt(Variable(4), 2000000000);
    RunOne(Cmd(151, {100 | (100 << 8) | (100 << 16), Variable(4)}));
    EXPECT_EQ(SystemState.toneFadeFrames, 32767);
    Var_SetInt(Variable(4), -50);
    RunOne(Cmd(151, {100 | (100 << 8) | (100 << 16), Variable(4)}));
    EXPECT_EQ(SystemState.toneFadeFrames, 0);
    EXPECT_EQ(SystemState.toneTarget, (std::array<std::int16_t, 3>{0, 0, 0}));
}

// ---- 162 transition ----

TEST_F(EvCmdMapTest, RunTransitionCapturesStartsAndWaitsWhileOneRuns)
{
    page_ = {Cmd(162), Cmd(162), SetVariable(Variable(1), 1), Cmd(-1)};
    StartPage(interpreter_, page_, 0);
    RunFrame(interpreter_);
    EXPECT_EQ(effectstest::Calls, (std::vector<std::string>{"copy 0 0 640 480 7"}));
    EXPECT_EQ(Runtime.transitionActive, 1);
    EXPECT_EQ(Runtime.screenFrozen, 0);
    EXPECT_EQ(Runtime.transitionLeft, 20);
    // The second command waits, frame by frame, while the first transition runs.
    EXPECT_EQ(interpreter_.line, 1);
    RunFrame(interpreter_);
    EXPECT_EQ(interpreter_.line, 1);
    Runtime.transitionActive = 0;
    RunFrame(interpreter_);
    EXPECT_EQ(Var_GetInt(Variable(1)), 1);
}

// ---- 173 erase ----

TEST_F(EvCmdMapTest, ErasingAnotherEvent)
{
    Game_Event& other = AddEvent(2, 4, 4, PageOf({}));
    ASSERT_EQ(other.opacity, 255);
    page_ = {Cmd(173, {2, 0}), SetVariable(Variable(1), 1), Cmd(-1)};
    StartPage(interpreter_, page_, 0);
    RunFrame(interpreter_);
    EXPECT_EQ(other.opacity, 0) << "time 0 makes it invisible at once";
    EXPECT_EQ(other.eraseLeft, 0);
    EXPECT_EQ(other.eraseOpacity, 255);
    EXPECT_EQ(Var_GetInt(Variable(1)), 0) << "the interpreter goes on in the next frame";
    RunFrame(interpreter_);
    EXPECT_EQ(Var_GetInt(Variable(1)), 1);

    // A fade keeps the opacity for the event's own frames; a negative time counts as 0.
    AddEvent(3, 5, 5, PageOf({}));
    RunOne(Cmd(173, {3, 30}));
    EXPECT_EQ(Map_Current().events.back().opacity, 255);
    EXPECT_EQ(Map_Current().events.back().eraseTicks, 30);
    Var_SetInt(Variable(2), -5);
    RunOne(Cmd(173, {3, Variable(2)}));
    EXPECT_EQ(Map_Current().events.back().opacity, 0);
}

TEST_F(EvCmdMapTest, ACommonEventCannotEraseItself)
{
    page_ = {Cmd(173, {-1, 0}), SetVariable(Variable(1), 1), Cmd(-1)};
    StartPage(interpreter_, page_, -1);
    interpreter_.commonEventId = 0;
    RunFrame(interpreter_);
    ASSERT_EQ(maptest::ErrorLines.size(), 3u);
    EXPECT_EQ(maptest::ErrorLines[0], "【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。");
    EXPECT_EQ(maptest::ErrorLines[2], "");
    RunFrame(interpreter_);
    EXPECT_EQ(Var_GetInt(Variable(1)), 1);
}

TEST_F(EvCmdMapTest, TheHolderErasingItsOwnEventTakesItsNextRunAtOnce)
{
    // Both events asked to start; the holder takes the first (event 1), whose page erases
    // it. The run ends and the holder starts event 2 in the same frame; event 2's page then
    // runs in the next frame.
    AddEvent(1, 2, 2, PageOf({Cmd(173, {-1, 0}), SetVariable(Variable(1), 1)}));
    AddEvent(2, 6, 2, PageOf({SetVariable(Variable(2), 1)}));
    for (Game_Event& event : Map_Current().events)
        event.startRequest = 1;
    EventInterpreter holder;
    holder.autoStartHolder = true;
    Ev_ResetState(holder);
    RunFrame(holder);
    EXPECT_EQ(holder.eventId, 2);
    EXPECT_EQ(Map_Current().events[0].opacity, 0);
    EXPECT_EQ(Var_GetInt(Variable(1)), 0);
    EXPECT_EQ(Var_GetInt(Variable(2)), 0);
    RunFrame(holder);
    EXPECT_EQ(Var_GetInt(Variable(2)), 1);
    EXPECT_EQ(Var_GetInt(Variable(1)), 0);

    // A run begun on another map only ends.
    page_ = {Cmd(173, {-1, 0}), Cmd(-1)};
    Game_Event& third = AddEvent(3, 8, 2, PageOf({}));
    StartPage(interpreter_, page_, 3);
    interpreter_.mapId = 4;
    RunFrame(interpreter_);
    EXPECT_TRUE(Ev_IsIdle(interpreter_));
    EXPECT_EQ(third.opacity, 255);
}

// ---- 175 end ----

TEST_F(EvCmdMapTest, EndGameStopsEveryInterpreterForTheFrame)
{
    page_ = {Cmd(175), SetVariable(Variable(1), 1), Cmd(-1)};
    StartPage(interpreter_, page_, 0);
    RunFrame(interpreter_);
    EXPECT_EQ(Runtime.sceneIndex, -1);
    EXPECT_TRUE(Ev_IsIdle(interpreter_));
    EXPECT_EQ(Ev_CommandsThisFrame, Ev_CommandsPerFrameLimit);
    // The interpreters that run after it in the same frame run nothing, however many.
    std::vector<EventCommand> other = {SetVariable(Variable(2), 1), Cmd(-1)};
    for (int k = 0; k < 3; ++k) {
        EventInterpreter next;
        StartPage(next, other, 0);
        Ev_RunFrame(next);
        EXPECT_EQ(next.line, 0);
        EXPECT_EQ(next.waitCounter, 0);
    }
    EXPECT_EQ(Var_GetInt(Variable(2)), 0);
    EXPECT_EQ(Var_GetInt(Variable(1)), 0);
    EXPECT_TRUE(maptest::ErrorLines.empty());
}

// ---- the turn of a started event ----

TEST_F(EvCmdMapTest, AConfirmEventFacesThePlayerWhileItsPageRunsAndTurnsBackAfter)
{
    // The player on tile (5, 5); the event right below it, facing down; its page waits
    // 3 units. A fixed direction is never turned (neither toward the player nor back); a
    // direction fixed while the run goes on keeps the turn.
    struct Case {
        const char* what;
        std::uint8_t fixedAtStart, fixedDuringRun;
        std::int16_t during, after;
    };
    for (const Case c : {Case{"free", 0, 0, 8, 2}, Case{"fixed from the start", 1, 0, 2, 2},
                         Case{"fixed while it runs", 0, 1, 8, 8}}) {
        SCOPED_TRACE(c.what);
        Map_Current().events.clear();
        Map_Current().mapData.events.clear();
        Game_Player& player = Player_Get();
        player.posX = 10;
        player.posY = 10;
        player.drawX = 10 * 64;
        player.drawY = 10 * 64;
        Game_Event& event = AddEvent(1, 5, 6, PageOf({Cmd(180, {3})}));
        event.direction = 2;
        event.directionFix = c.fixedAtStart;
        event.startRequest = 1;
        EventInterpreter holder;
        holder.autoStartHolder = true;
        Ev_ResetState(holder);
        RunFrame(holder);
        ASSERT_EQ(holder.eventId, 1);
        EXPECT_EQ(event.direction, c.during);
        if (c.fixedDuringRun != 0)
            event.directionFix = 1;
        for (int frame = 0; frame < 10 && !Ev_IsIdle(holder); ++frame)
            RunFrame(holder);
        EXPECT_TRUE(Ev_IsIdle(holder));
        EXPECT_EQ(event.direction, c.after);
        EXPECT_EQ(event.turnedForRun, 0);
    }
}

}  // namespace

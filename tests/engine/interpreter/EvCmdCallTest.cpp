// The call commands: 210 by number (absolute, relative to the running common event, or a
// map event's page) and 300 by name or by ".common" file, with their arguments, the
// child they set up and the pending return. Expected values come from the command's
// operand layout worked by hand: number arguments into the callee's self slots 0.., texts
// into slots 5.., the return destination right after the text operands.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "EventDataWriter.h"
#include "InterpreterTestSupport.h"
#include "data/MapData.h"
#include "data/SceneServices.h"
#include "interpreter/EventCommands.h"

using namespace InterpreterTest;

namespace MD_FILE_LOCAL {

// Written again here rather than taken from the code under test.
constexpr std::int32_t CommonSelf(std::int32_t event, std::int32_t slot)
{
    // Absolute id of a common event's self slot, 100 slots per event: event 1 slot 3 gives
    // 15000000 + 100 + 3 = 15000103, the id OwnCommonSelf expects, and event 2 slot 4 gives
    // 15000204.
    return 15000000 + event * 100 + slot;
}
// The absolute form of a 210 target: ByNumber(3) = 500003 calls common event 3, while the 6001xx
// targets below are taken relative to the running common event.
constexpr std::int32_t ByNumber(std::int32_t event)
{
    return 500000 + event;
}
// The argument word of 210 and 300: number count in bits 0..3, text count in bits 4..7,
// literal-text flags from bit 12 and the return request at bit 24, so ArgWord(2, 1, 0, true) = 2 |
// 16 | 16777216 = 16777234.
constexpr std::int32_t ArgWord(int numbers, int texts, int literalBits = 0, bool giveBack = false)
{
    return numbers | (texts << 4) | (literalBits << 12) | (giveBack ? 1 << 24 : 0);
}
// Set on a 300 argument word, this makes the name text expand first, so "\s[1]" resolves to the
// text in string variable 1.
constexpr std::int32_t NameHasCodes = 1 << 8;
constexpr std::int32_t StringVariable(std::int32_t index)
{
    // Absolute id of string variable index, so StringVariable(4) is 3000004.
    return 3000000 + index;
}

// ---- a map with events behind the service hooks ----

struct FakeEvent {
    // Matched against the 210 event operand by value, not by position in World->events.
    std::int32_t id = 0;
    // Pages served by Event_GetPageCommandsAt by zero-based index, with at() throwing on an index
    // past the end.
    std::vector<std::vector<EventCommand>> pages;
    // The list served by Event_GetPageCommands, which a page operand of -1 reaches in
    // TheActivePageWithoutCommandsGivesAChildThatEndsAtOnce.
    std::vector<EventCommand> active;
};

struct FakeMap {
    MapData map;
    std::vector<FakeEvent> events;
};
// The captureless hook lambdas reach the fake map only through this pointer, so the FakeMap passed
// to InstallMap must stay alive while the handlers run.
FakeMap* World = nullptr;

// Undoes the cast in Map_EventAt: the hooks hand a FakeEvent's address out as a Game_Character
// pointer and take it back the same way.
FakeEvent* AsFake(Game_Character* character)
{
    return reinterpret_cast<FakeEvent*>(character);
}

// Mirrors each fake event's id into the MapData events and points every map and event hook at
// World, so both the id lookup and the page lookups see the same events.
void InstallMap(FakeMap& world)
{
    World = &world;
    // Cleared first so that installing the same world twice does not duplicate entries.
    world.map.events.clear();
    for (const FakeEvent& event : world.events) {
        MapEventData data;
        data.id = event.id;
        world.map.events.push_back(data);
    }
    // Always map 6, the map PageRunner starts its interpreters on, so a child of a page call gets
    // mapId 6.
    EvServices.Map_CurrentMapId = [] { return std::int32_t{6}; };
    EvServices.Map_CurrentMapData = []() -> const MapData* { return &World->map; };
    EvServices.Map_EventCount = [] { return static_cast<std::int32_t>(World->events.size()); };
    EvServices.Map_EventAt = [](std::int32_t i) {
        return reinterpret_cast<Game_Character*>(&World->events[static_cast<std::size_t>(i)]);
    };
    EvServices.Event_GetPageCount = [](Game_Character* c) {
        return static_cast<std::int32_t>(AsFake(c)->pages.size());
    };
    EvServices.Event_GetPageCommands = [](Game_Character* c) { return &AsFake(c)->active; };
    EvServices.Event_GetPageCommandsAt = [](Game_Character* c, std::int32_t p) -> const std::vector<EventCommand>* {
        return &AsFake(c)->pages.at(static_cast<std::size_t>(p));
    };
}

class EvCmdCallTest : public InterpreterFixture {
protected:
    // Registers every command handler and empties the name index and the name-call cache, so each
    // test builds its own by-name lookups.
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        EvCommands_RegisterAll();
        savedTestPlay_ = EngineSettings.testPlay;
        // Test play is off unless a test turns it on, so the reports that only test play gives
        // stay silent by default.
        EngineSettings.testPlay = 0;
        savedIndex_ = CommonEventNameIndex;
        CommonEventNameIndex.clear();
        CommonEventNameCache.clear();
    }
    void TearDown() override
    {
        CommonEventNameCache.clear();
        CommonEventNameIndex = savedIndex_;
        EngineSettings.testPlay = savedTestPlay_;
        // Drops the cache-clearing hook so one that was installed during a test does not carry
        // into the next.
        SceneServices.EvCmd_ClearNameCallCache = nullptr;
        InterpreterFixture::TearDown();
    }

    // Runs one command through its handler, as the dispatcher does at line 0.
    static void Run(EventInterpreter& interpreter, EventCommand& command, bool (*handler)(EventInterpreter&))
    {
        // Sets what the dispatcher would: the command being run and its line. The handler must
        // return true.
        interpreter.currentCommand = &command;
        interpreter.currentLine = interpreter.line;
        EXPECT_TRUE(handler(interpreter));
    }

    // A common-event interpreter of event k at a depth.
    static EventInterpreter CommonRunner(std::int32_t k, std::int32_t depth = 0)
    {
        // Builds a common-event interpreter of event k and then sets callDepth, so the depth
        // passed in overrides whatever StartCommonEvent left.
        EventInterpreter interpreter;
        StartCommonEvent(interpreter, k);
        // The child of a 210 number call gets this depth plus one, as 7 becomes 8 in
        // CallTargetTest.
        interpreter.callDepth = depth;
        return interpreter;
    }

    // A map-event interpreter of event e on map 6.
    static EventInterpreter PageRunner(std::vector<EventCommand>& page, std::int32_t e)
    {
        // Starts a map-event interpreter of event e on map 6, the map InstallMap reports as
        // current.
        EventInterpreter interpreter;
        StartPage(interpreter, page, e, 6);
        return interpreter;
    }

private:
    // Restored in TearDown, along with the name index below.
    int savedTestPlay_ = 0;
    std::map<std::string, std::int32_t> savedIndex_;
};

// ---- 210 by number ----

struct TargetCase {
    const char* name;
    // A negative value runs the call from map event 2 instead of from a common event.
    std::int32_t callerCommon;   // -1: a map event calls
    std::int32_t target;
    // The common event the child must run. A negative value means no child may be made.
    std::int32_t expected;       // -1: no call
};

class CallTargetTest : public EvCmdCallTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(CallTargetTest, TheTargetResolvesToOneCommonEvent)
{
    const TargetCase& c = GetParam();
    // Common events 0..3, so the last valid index is 3.
    for (int i = 0; i < 4; ++i) {
        AddCommonEvent({});
    }
    RebuildStore();
    std::vector<EventCommand> page{End()};
    // Both kinds of caller get depth 7 and a parallel run, so the child's depth of 8 and its
    // inherited parallelRun are checked in every case.
    EventInterpreter caller = c.callerCommon >= 0 ? CommonRunner(c.callerCommon, 7) : PageRunner(page, 2);
    caller.callDepth = 7;
    caller.parallelRun = 1;
    // An argument word of 0 passes nothing and asks for no return, so returnTarget must stay 0.
    EventCommand command = Cmd(210, {c.target, 0});
    Run(caller, command, &EvCmd_CallCommonEvent);
    if (c.expected < 0) {
        EXPECT_TRUE(caller.children.empty());
        return;
    }
    ASSERT_EQ(caller.children.size(), 1u);
    const EventInterpreter& child = caller.children[0];
    EXPECT_EQ(child.commonEventId, c.expected);
    EXPECT_EQ(child.commands.GetKind(), EvCommandListRef::Kind::CommonEvent);
    EXPECT_EQ(child.commands.CommonEventIndex(), c.expected);
    EXPECT_EQ(child.eventId, caller.eventId);
    EXPECT_EQ(child.callDepth, 8);
    EXPECT_EQ(child.parallelRun, 1);
    EXPECT_EQ(child.parent, &caller);
    EXPECT_EQ(child.line, 0);
    EXPECT_EQ(caller.returnTarget, 0);
}

// The 6001xx targets are taken relative to the calling common event and clamped to the list: from
// event 1, 600105 gives 1 + 5 = 6, which clamps to 3, and 600098 gives -1, which clamps to 0. From
// a map event, 600100 resolves to 0. An absolute ByNumber(4) with four events is not clamped and
// makes no call.
INSTANTIATE_TEST_SUITE_P(
    Targets, CallTargetTest,
    ::testing::Values(TargetCase{"ItselfOneLevelDeeper", 1, 600100, 1},
                      TargetCase{"TheNextOne", 1, 600101, 2},
                      TargetCase{"ThePreviousOne", 2, 600099, 1},
                      TargetCase{"PastTheLastCallsTheLast", 1, 600105, 3},
                      TargetCase{"BeforeTheFirstCallsTheFirst", 1, 600098, 0},
                      TargetCase{"FromAMapEventCallsTheFirst", -1, 600100, 0},
                      TargetCase{"AbsoluteNumber", 1, ByNumber(3), 3},
                      TargetCase{"AbsoluteNumberPastTheList", 1, ByNumber(4), -1}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

// A caller at depth 500 may still call, and its child gets 501. A caller at depth 501 is refused
// with one three-part report naming the callee's number and name.
TEST_F(EvCmdCallTest, DepthFiveHundredMayCallAndDepthFiveHundredAndOneIsRefused)
{
    AddCommonEvent({});
    const std::int32_t callee = AddCommonEvent({});
    // Named so that the report's second line shows "[Callee]".
    CommonEventList[static_cast<std::size_t>(callee)].name = "Callee";
    RebuildStore();

    EventInterpreter atLimit = CommonRunner(0, 500);
    EventCommand command = Cmd(210, {ByNumber(callee), 0});
    Run(atLimit, command, &EvCmd_CallCommonEvent);
    ASSERT_EQ(atLimit.children.size(), 1u);
    EXPECT_EQ(atLimit.children[0].callDepth, 501);
    EXPECT_TRUE(Errors().empty());

    EventInterpreter beyond = CommonRunner(0, 501);
    Run(beyond, command, &EvCmd_CallCommonEvent);
    EXPECT_TRUE(beyond.children.empty());
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first,
              "【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。");
    EXPECT_EQ(Errors()[0].second, "コモンイベント 1 [Callee]");
    // Only the start of the third line is fixed. The rest depends on where the call was made.
    EXPECT_EQ(Errors()[0].third.rfind("処理地点:【", 0), 0u) << Errors()[0].third;
}

// Calls event 12 when only event 0 exists. Outside test play nothing at all happens.
TEST_F(EvCmdCallTest, AMissingCommonEventIsReportedOnlyInTestPlay)
{
    AddCommonEvent({});
    RebuildStore();
    EventCommand command = Cmd(210, {ByNumber(12), 0});
    EventInterpreter caller = CommonRunner(0);
    Run(caller, command, &EvCmd_CallCommonEvent);
    EXPECT_TRUE(Errors().empty());

    // The same caller and command again with test play on. Now the report appears, and there is
    // still no child.
    EngineSettings.testPlay = 1;
    Run(caller, command, &EvCmd_CallCommonEvent);
    EXPECT_TRUE(caller.children.empty());
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, "【テストプレイ専用エラー】");
    EXPECT_EQ(Errors()[0].second, "存在しないコモンEv12を呼び出そうとしました");
    EXPECT_EQ(Errors()[0].third, "");
}

TEST_F(EvCmdCallTest, TwoNumbersAndATextGoToTheSelfSlotsAndTheDestinationFollowsTheTextOperands)
{
    // n = 2, m = 1, a return asked for: the operands are args[3], args[4], args[5] and the
    // destination args[6]. The callee returns slot 10 = slot 0 + slot 1.
    AddCommonEvent({});
    // The callee writes slot 10 as slot 0 plus slot 1. The 16000xx operands name the running
    // common event's own self slots.
    const std::int32_t callee = AddCommonEvent({VarCommand(1600010, 0, 1600000, 0, 1600001)});
    // The return source becomes the callee's slot 10, which is CommonSelf(callee, 10).
    CommonEventList[static_cast<std::size_t>(callee)].returnSlot = 10;
    RebuildStore();
    // Variable 2 is read by value, so 11 lands in slot 1, while the literal 7 lands in slot 0
    // unchanged.
    Var_SetInt(NormalVariable(2), 11);
    Var_SetString(StringVariable(4), "hello");
    // The destination's old value of 99 must be replaced by 7 + 11 = 18 once the callee has run.
    Var_SetInt(NormalVariable(5), 99);

    std::vector<EventCommand> page = {
        Cmd(210, {ByNumber(callee), ArgWord(2, 1, 0, true), 7, NormalVariable(2), StringVariable(4), NormalVariable(5)}),
        End()};
    EventInterpreter caller = PageRunner(page, 3);
    // The handler is called directly, without Run, so its result is not checked and only the
    // arguments and the pending return are inspected.
    caller.currentCommand = &page[0];
    caller.currentLine = 0;
    EvCmd_CallCommonEvent(caller);
    EXPECT_EQ(Var_GetInt(CommonSelf(callee, 0)), 7);
    EXPECT_EQ(Var_GetInt(CommonSelf(callee, 1)), 11);
    EXPECT_EQ(Var_GetString(CommonSelf(callee, 5)), "hello");
    EXPECT_EQ(caller.returnTarget, NormalVariable(5));
    EXPECT_EQ(caller.returnSource, CommonSelf(callee, 10));

    // Run for real: the result comes back and the caller ends in the same frame.
    EventInterpreter runner = PageRunner(page, 3);
    RunFrame(runner);
    EXPECT_EQ(Var_GetInt(NormalVariable(5)), 18);
    EXPECT_TRUE(runner.children.empty());
    EXPECT_TRUE(Ev_IsIdle(runner));
}

TEST_F(EvCmdCallTest, WithoutAReturnSlotNothingIsWrittenBack)
{
    // The callee only writes 5 into its own slot 0 and sets no return slot, so even with a return
    // asked for, the destination keeps 99 and no pending return stays recorded.
    const std::int32_t callee = AddCommonEvent({VarCommand(1600000, 0, 5, 0, 0)});
    RebuildStore();
    Var_SetInt(NormalVariable(5), 99);
    std::vector<EventCommand> page = {Cmd(210, {ByNumber(callee), ArgWord(0, 0, 0, true), NormalVariable(5)}),
                                      End()};
    EventInterpreter runner = PageRunner(page, 3);
    RunFrame(runner);
    EXPECT_EQ(Var_GetInt(CommonSelf(callee, 0)), 5);
    EXPECT_EQ(Var_GetInt(NormalVariable(5)), 99);
    EXPECT_EQ(runner.returnTarget, 0);
}

TEST_F(EvCmdCallTest, ALiteralTextIsExpandedInTheCallersContext)
{
    // Bit 12: text argument 0 is strings[1]. \cself[3] names the caller's slot 3 (42), not
    // the callee's (7).
    const std::int32_t caller = AddCommonEvent({});
    const std::int32_t callee = AddCommonEvent({});
    RebuildStore();
    Var_SetInt(CommonSelf(caller, 3), 42);
    Var_SetInt(CommonSelf(callee, 3), 7);
    // The 0 operand stands in the text argument's place, and strings[0] stays empty because bit 12
    // takes the text from strings[1].
    EventCommand command = Cmd(210, {ByNumber(callee), ArgWord(0, 1, 1), 0}, 0, {"", "v=\\cself[3]"});
    EventInterpreter runner = CommonRunner(caller);
    Run(runner, command, &EvCmd_CallCommonEvent);
    EXPECT_EQ(Var_GetString(CommonSelf(callee, 5)), "v=42");
}

struct DestinationCase {
    const char* name;
    // A negative value means the caller has no map event.
    std::int32_t eventId;
    // A negative value means the caller is not a common event.
    std::int32_t commonEventId;
    // The return destination as written in the command, before it is made absolute.
    std::int32_t written;
    std::int32_t expected;   // 0: no return recorded
};

class CallDestinationTest : public EvCmdCallTest, public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(CallDestinationTest, TheDestinationIsMadeAbsoluteForTheCaller)
{
    const DestinationCase& c = GetParam();
    for (int i = 0; i < 3; ++i) {
        AddCommonEvent({});
    }
    // Event 2 returns slot 4, so a recorded return source is CommonSelf(2, 4) = 15000204.
    CommonEventList[2].returnSlot = 4;
    RebuildStore();
    EventInterpreter caller;
    // The state is reset and the ids are set by hand, so a case can have neither a map event nor a
    // common event, which no Start helper gives.
    Ev_ResetState(caller);
    caller.eventId = c.eventId;
    caller.commonEventId = c.commonEventId;
    caller.mapId = 6;
    EventCommand command = Cmd(210, {ByNumber(2), ArgWord(0, 0, 0, true), c.written});
    Run(caller, command, &EvCmd_CallCommonEvent);
    // A destination that cannot be resolved only drops the return. The child is still made.
    ASSERT_EQ(caller.children.size(), 1u) << "the call stands either way";
    EXPECT_EQ(caller.returnTarget, c.expected);
    EXPECT_EQ(caller.returnSource, c.expected == 0 ? 0 : CommonSelf(2, 4));
    if (c.expected == 0) {
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0].first,
                  "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100002");
        EXPECT_EQ(Errors()[0].third, "");
    } else {
        EXPECT_TRUE(Errors().empty());
    }
}

// The worked cases: 1600003 from common event 1 gives 15000103. 1100002 from map event 4 gives
// 1000000 + 4 × 10 + 2 = 1000042. 9190001 from event 4 gives 9100000 + 4 × 10 + 1 = 9100041.
// 1100002 with no map event records nothing and reports. 2000009 passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Destinations, CallDestinationTest,
    ::testing::Values(DestinationCase{"OwnCommonSelf", -1, 1, 1600003, 15000103},
                      DestinationCase{"MapEventSelf", 4, -1, 1100002, 1000042},
                      DestinationCase{"MapEventSelfWithoutAMapEvent", -1, 1, 1100002, 0},
                      DestinationCase{"CharacterValueOfThisEvent", 4, -1, 9190001, 9100041},
                      DestinationCase{"AnyOtherIdUnchanged", 4, -1, 2000009, 2000009}),
    [](const ::testing::TestParamInfo<DestinationCase>& info) { return std::string(info.param.name); });

// Caller and callee are the same event and so share one set of self slots. Passing 9 therefore
// overwrites the 5 the running call was given.
TEST_F(EvCmdCallTest, ARecursiveCallOverwritesTheCallersArguments)
{
    const std::int32_t k = AddCommonEvent({});
    RebuildStore();
    Var_SetInt(CommonSelf(k, 0), 5);   // the argument the running call was given
    EventCommand command = Cmd(210, {600100, ArgWord(1, 0), 9});
    EventInterpreter runner = CommonRunner(k, 3);
    Run(runner, command, &EvCmd_CallCommonEvent);
    ASSERT_EQ(runner.children.size(), 1u);
    EXPECT_EQ(runner.children[0].commonEventId, k);
    // Reads slot 0 as the caller sees it, which is now the child's argument.
    EXPECT_EQ(Ev_ReadIntOperand(runner, 1600000), 9);
}

// ---- 210 on a map event's page ----

TEST_F(EvCmdCallTest, APageCallRunsACopyOfThatPageAsTheEventWithNothingInherited)
{
    FakeMap world;
    // The second fake event has id 3 and is at position 1, so the lookup must go by id.
    world.events.resize(2);
    world.events[0].id = 1;
    world.events[1].id = 3;
    world.events[1].pages = {{End()}, {AddCommand(NormalVariable(8), 1), End()}};
    InstallMap(world);
    const std::int32_t common = AddCommonEvent({});
    RebuildStore();

    EventInterpreter caller = CommonRunner(common, 9);
    caller.parallelRun = 1;
    // Event 3, page index 1, which is the page that adds 1 to variable 8.
    EventCommand command = Cmd(210, {3, 1});
    Run(caller, command, &EvCmd_CallCommonEvent);
    ASSERT_EQ(caller.children.size(), 1u);
    const EventInterpreter& child = caller.children[0];
    EXPECT_EQ(child.eventId, 3);
    EXPECT_EQ(child.commonEventId, -1);
    EXPECT_EQ(child.mapId, 6);
    // A page call starts at depth 0 and not at the caller's depth plus one, while parallelRun is
    // still inherited.
    EXPECT_EQ(child.callDepth, 0);
    EXPECT_EQ(child.parallelRun, 1);
    EXPECT_EQ(child.parent, &caller);
    EXPECT_EQ(child.commands.GetKind(), EvCommandListRef::Kind::Own);
    ASSERT_EQ(child.ownCommands.size(), 2u);
    // The child holds its own copy of the page, not a pointer into the event's page vector.
    EXPECT_NE(&child.ownCommands, &world.events[1].pages[1]);

    // Running the caller runs the child to its end in the same frame, and the child is then
    // removed.
    RunFrame(caller);
    EXPECT_EQ(Var_GetInt(NormalVariable(8)), 1);
    EXPECT_TRUE(caller.children.empty());
}

TEST_F(EvCmdCallTest, TheActivePageWithoutCommandsGivesAChildThatEndsAtOnce)
{
    FakeMap world;
    world.events.resize(1);
    world.events[0].id = 4;
    world.events[0].pages = {{End()}};
    // The active list is empty, so the child has nothing to run.
    world.events[0].active.clear();
    InstallMap(world);
    // Operands of -1 and -1 name the running event, id 4, and its active page.
    std::vector<EventCommand> page = {Cmd(210, {-1, -1}), AddCommand(NormalVariable(9), 1), End()};
    EventInterpreter runner = PageRunner(page, 4);
    RunFrame(runner);
    EXPECT_EQ(Var_GetInt(NormalVariable(9)), 1) << "the caller went on in the same frame";
    EXPECT_TRUE(runner.children.empty());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdCallTest, AMissingMapEventOrPageIsReportedOnlyInTestPlay)
{
    FakeMap world;
    world.events.resize(1);
    world.events[0].id = 4;
    world.events[0].pages = {{End()}, {End()}};
    InstallMap(world);
    std::vector<EventCommand> page{End()};
    EventInterpreter caller = PageRunner(page, 4);
    // No event has id 9.
    EventCommand missingEvent = Cmd(210, {9, 0});
    // Page index 2 of an event that has only two pages. The reports count pages from 1, so index 0
    // prints as "ページ1" and index 2 as "ページ3".
    EventCommand missingPage = Cmd(210, {4, 2});
    Run(caller, missingEvent, &EvCmd_CallCommonEvent);
    Run(caller, missingPage, &EvCmd_CallCommonEvent);
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(caller.children.empty());

    EngineSettings.testPlay = 1;
    Run(caller, missingEvent, &EvCmd_CallCommonEvent);
    Run(caller, missingPage, &EvCmd_CallCommonEvent);
    EXPECT_TRUE(caller.children.empty());
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[0].first, "【テストプレイ専用エラー】");
    EXPECT_EQ(Errors()[0].second, "存在しないマップEv9,ページ1を呼び出そうとしました");
    EXPECT_EQ(Errors()[1].second, "存在しないマップEv4,ページ3を呼び出そうとしました");
}

// ---- 300 by name ----

TEST_F(EvCmdCallTest, ANameCallsTheEventTheIndexNamesWithTheSameArguments)
{
    AddCommonEvent({});
    const std::int32_t add = AddCommonEvent({VarCommand(1600010, 0, 1600000, 0, 1600001)});
    CommonEventList[static_cast<std::size_t>(add)].name = "Add";
    CommonEventList[static_cast<std::size_t>(add)].returnSlot = 10;
    // The name index is rebuilt after the name is set, so "Add" maps to its event.
    CommonEventNameIndex_Rebuild();
    RebuildStore();
    // The text that the expanded "\s[1]" resolves to.
    Var_SetString(StringVariable(1), "Add");

    // The 300 commands take the name from strings[0] and keep 0 in the first operand. The first
    // call passes 10 and 20 (30 expected), the second 1 and 2 (3 expected), and the last two name
    // no event.
    std::vector<EventCommand> page = {
        Cmd(300, {0, ArgWord(2, 0, 0, true), 10, 20, NormalVariable(3)}, 0, {"Add"}),
        Cmd(300, {0, ArgWord(2, 0, 0, true) | NameHasCodes, 1, 2, NormalVariable(4)}, 0, {"\\s[1]"}),
        Cmd(300, {0, ArgWord(2, 0, 0, true), 1, 2, NormalVariable(5)}, 0, {"Sub"}),
        Cmd(300, {0, ArgWord(2, 0, 0, true) | NameHasCodes, 1, 2, NormalVariable(6)}, 0, {"\\s[2]"}),
        End()};
    // Sentinels showing that the unknown names wrote nothing back.
    Var_SetInt(NormalVariable(5), -1);
    Var_SetInt(NormalVariable(6), -1);
    EventInterpreter runner = PageRunner(page, 3);
    RunFrame(runner);
    EXPECT_EQ(Var_GetInt(NormalVariable(3)), 30);
    EXPECT_EQ(Var_GetInt(NormalVariable(4)), 3);
    EXPECT_EQ(Var_GetInt(NormalVariable(5)), -1) << "an unknown name does nothing";
    EXPECT_EQ(Var_GetInt(NormalVariable(6)), -1) << "an expanded unknown name does nothing";
    EXPECT_TRUE(Errors().empty());
}

// Unlike 210, which refuses beyond depth 500, 300 reports and still calls, so the child gets 502.
TEST_F(EvCmdCallTest, NestingBeyondFiveHundredIsReportedAndTheNameIsCalledAnyway)
{
    const std::int32_t k = AddCommonEvent({});
    CommonEventList[static_cast<std::size_t>(k)].name = "Deep";
    CommonEventNameIndex_Rebuild();
    RebuildStore();
    EventCommand command = Cmd(300, {0, 0}, 0, {"Deep"});
    EventInterpreter runner = CommonRunner(k, 501);
    Run(runner, command, &EvCmd_CallCommonEventByName);
    ASSERT_EQ(runner.children.size(), 1u);
    EXPECT_EQ(runner.children[0].callDepth, 502);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, "コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。");
    EXPECT_EQ(Errors()[0].third, "");
}

// ---- 300 with a ".common" file ----

GameData::CommonEventDesc ExportEvent(const std::string& name, std::vector<GameData::CommandDesc> commands)
{
    // Appends one closing command to every exported event after its given commands.
    GameData::CommonEventDesc event;
    event.name = name;
    GameData::CommandDesc end;
    end.args = {-1};
    commands.push_back(end);
    event.commands = std::move(commands);
    return event;
}

GameData::CommandDesc AddDesc(std::int32_t target, std::int32_t value)
{
    GameData::CommandDesc command;
    // The command desc the exported events use to add value to target.
    command.args = {121, target, value, 0, 1 << 8};
    return command;
}

class EvCmdCommonFileTest : public EvCmdCallTest {
protected:
    // "First" adds 7 to variable 20, "Second" adds 1 to variable 21.
    // Written into the test's current folder, where the command opens the name.
    static void WriteExport(const std::string& name)
    {
        const std::vector<std::uint8_t> bytes =
            GameData::BuildCommonExportFile({ExportEvent("First", {AddDesc(NormalVariable(20), 7)}),
                                             ExportEvent("Second", {AddDesc(NormalVariable(21), 1)})},
                                            true);
        // Truncated, so a second write replaces an earlier file of the same name rather than
        // extending it.
        std::ofstream out(std::filesystem::current_path() / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

struct FileNameCase {
    const char* name;
    std::string written;
    // Whether the name is treated as a file: two events appended after the one present, and
    // "First" run.
    bool inserts;
};

class CommonFileNameTest : public EvCmdCommonFileTest, public ::testing::WithParamInterface<FileNameCase> {};

TEST_P(CommonFileNameTest, OnlyNamesOfSevenBytesOrMoreHoldingDotCommonAreFiles)
{
    const FileNameCase& c = GetParam();
    // An event of the same name would be called if the name were not a file.
    const std::int32_t named = AddCommonEvent({AddCommand(NormalVariable(30), 1)});
    CommonEventList[static_cast<std::size_t>(named)].name = c.written;
    CommonEventNameIndex_Rebuild();
    RebuildStore();
    WriteExport(c.written);
    std::vector<EventCommand> page = {Cmd(300, {0, 0}, 0, {c.written}), End()};
    EventInterpreter runner = PageRunner(page, 1);
    RunFrame(runner);
    // 3 means one existing event plus the two from the file.
    EXPECT_EQ(CommonEventList.size(), c.inserts ? 3u : 1u);
    EXPECT_EQ(Var_GetInt(NormalVariable(20)), c.inserts ? 7 : 0);
    EXPECT_EQ(Var_GetInt(NormalVariable(30)), c.inserts ? 0 : 1);
}

// "abc.common.txt" holds ".common" in the middle and ".common" is exactly seven bytes, so both are
// files. "common" is only six bytes and "abcommon" has no dot, so neither is.
INSTANTIATE_TEST_SUITE_P(Names, CommonFileNameTest,
                         ::testing::Values(FileNameCase{"InTheMiddle", "abc.common.txt", true},
                                           FileNameCase{"ExactlyDotCommon", ".common", true},
                                           FileNameCase{"SixBytes", "common", false},
                                           FileNameCase{"NoDot", "abcommon", false}),
                         [](const ::testing::TestParamInfo<FileNameCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(EvCmdCommonFileTest, TheSameFileTwiceInsertsOnceAndRunsTheSameFirstEvent)
{
    AddCommonEvent({});
    RebuildStore();
    WriteExport("extra.common");
    // The file twice, then "Second" by the name it brought in.
    std::vector<EventCommand> page = {Cmd(300, {0, 0}, 0, {"extra.common"}), Cmd(300, {0, 0}, 0, {"extra.common"}),
                                      Cmd(300, {0, 0}, 0, {"Second"}), End()};
    EventInterpreter runner = PageRunner(page, 1);
    RunFrame(runner);
    // The second call finds the file in the cache and inserts nothing more.
    ASSERT_EQ(CommonEventList.size(), 3u);
    EXPECT_EQ(CommonEventList[1].name, "First");
    EXPECT_EQ(CommonEventList[2].id, 2);
    // "First" ran once per file call: 7 + 7 = 14.
    EXPECT_EQ(Var_GetInt(NormalVariable(20)), 14);
    EXPECT_EQ(Var_GetInt(NormalVariable(21)), 1) << "the inserted events are found by name";
    // The cache maps the file name to the index of the first event it inserted.
    EXPECT_EQ(CommonEventNameCache.at("extra.common"), 1);
    EXPECT_EQ(CommonEventNameIndex.at("Second"), 2);
    // Their self variables exist.
    Var_SetInt(CommonSelf(2, 99), 5);
    EXPECT_EQ(Var_GetInt(CommonSelf(2, 99)), 5);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdCommonFileTest, AParallelRunIsRefusedWithItsReport)
{
    AddCommonEvent({});
    RebuildStore();
    WriteExport("extra.common");
    EventCommand command = Cmd(300, {0, 0}, 0, {"extra.common"});
    EventInterpreter runner = CommonRunner(0);
    runner.parallelRun = 1;
    Run(runner, command, &EvCmd_CallCommonEventByName);
    // A refused parallel call inserts nothing and makes no child.
    EXPECT_EQ(CommonEventList.size(), 1u);
    EXPECT_TRUE(runner.children.empty());
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, "【エラー】並列イベント中では.commonファイルの読み込みはできません。");
    EXPECT_EQ(Errors()[0].third, "");
}

TEST_F(EvCmdCommonFileTest, TestPlayNotesTheInsertionAndGoesOn)
{
    AddCommonEvent({});
    RebuildStore();
    WriteExport("extra.common");
    EngineSettings.testPlay = 1;
    EventCommand command = Cmd(300, {0, 0}, 0, {"extra.common"});
    EventInterpreter runner = CommonRunner(0);
    Run(runner, command, &EvCmd_CallCommonEventByName);
    ASSERT_EQ(runner.children.size(), 1u);
    // The note does not stop the call: the first inserted event, index 1, runs.
    EXPECT_EQ(runner.children[0].commonEventId, 1);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first,
              "【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。");
    EXPECT_EQ(Errors()[0].second, "正常動作は保証できませんのでご了承ください");
}

TEST_F(EvCmdCommonFileTest, NamesReachingOutsideTheFolderAndMissingFilesDoNothing)
{
    AddCommonEvent({});
    RebuildStore();
    std::filesystem::create_directories("sub");
    // The file that "sub/../x.common" would reach does exist, so these calls fail because of the
    // name and not because the file is missing.
    WriteExport("x.common");   // what "sub/../x.common" would reach
    for (const char* name : {"../x.common", "sub/../x.common", "..\\x.common", "missing.common"}) {
        EventCommand command = Cmd(300, {0, 0}, 0, {name});
        EventInterpreter runner = CommonRunner(0);
        Run(runner, command, &EvCmd_CallCommonEventByName);
        EXPECT_TRUE(runner.children.empty()) << name;
    }
    EXPECT_EQ(CommonEventList.size(), 1u);
    // No refused or missing name leaves a cache entry.
    EXPECT_TRUE(CommonEventNameCache.empty());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdCommonFileTest, TheRestartPassEmptiesTheNameCache)
{
    AddCommonEvent({});
    RebuildStore();
    WriteExport("extra.common");
    EventCommand command = Cmd(300, {0, 0}, 0, {"extra.common"});
    EventInterpreter runner = CommonRunner(0);
    Run(runner, command, &EvCmd_CallCommonEventByName);
    ASSERT_EQ(CommonEventNameCache.size(), 1u);
    // By this point the hook is set, which the earlier file call is enough to bring about.
    ASSERT_NE(SceneServices.EvCmd_ClearNameCallCache, nullptr);
    SceneServices.EvCmd_ClearNameCallCache();
    EXPECT_TRUE(CommonEventNameCache.empty());
}

// An insertion under load: a parallel common event's compiled loop adds into its own self
// variable through a pointer the optimiser took, while another script inserts events
// (the list and the store's tables grow) and the optimiser runs again.
TEST_F(EvCmdCommonFileTest, ACompiledLoopKeepsAddingIntoItsSelfVariableAcrossAnInsertion)
{
    // Common event 0: endless loop { slot 1 += 1; wait 1 frame }: one addition a frame.
    // Its trigger gives the holder a copy of it (the condition never holds).
    const std::int32_t loop =
        AddCommonEvent({Cmd(EvCode_LoopStart), AddCommand(1600001, 1, 1), Cmd(180, {1}, 1), Cmd(EvCode_LoopEnd)},
                       0x21, NormalVariable(99), 1);
    // Run by the holder, this event inserts both exported events.
    const std::int32_t inserter = AddCommonEvent({Cmd(300, {0, 0}, 0, {"extra.common"})});
    RebuildStore();
    CommonEventOptimizer(Var_GameStore());
    // The optimiser has turned the addition into a compiled cell operation that carries a pointer
    // to slot 1.
    ASSERT_EQ(CommonEventList[static_cast<std::size_t>(loop)].commands[1].args[0], EvCode_CellOperation + 10);
    const std::int32_t* cell = CommonEventList[static_cast<std::size_t>(loop)].commands[1].operandPointers[0];
    ASSERT_NE(cell, nullptr);
    WriteExport("extra.common");
    // The outer tables move on any growth.
    Var_GameStore().commonSelf.shrink_to_fit();
    CommonEventList.shrink_to_fit();

    EventInterpreter parallel = CommonRunner(loop);
    parallel.parallelRun = 1;
    EventInterpreter holder;
    // Restarting fills the holder's autoStartEvents with a copy of the loop, compiled before the
    // insertion.
    Ev_RestartWithAutoEvents(holder, true);
    StartCommonEvent(holder, inserter);

    // First frame: slot 1 becomes 1.
    RunFrame(parallel);
    RunFrame(holder);   // inserts two events and recompiles every list
    ASSERT_EQ(CommonEventList.size(), 4u);
    // Three more frames bring slot 1 to 4, with one addition per frame.
    for (int frame = 0; frame < 3; ++frame) {
        RunFrame(parallel);
    }
    EXPECT_EQ(Var_GetInt(CommonSelf(loop, 1)), 4);
    // Self cells stay in place when the list and the tables grow, so the recompiled pointer equals
    // the one taken earlier.
    EXPECT_EQ(CommonEventList[static_cast<std::size_t>(loop)].commands[1].operandPointers[0], cell)
        << "the recompiled command points at the same cell";
    // The holder's call ran "First" once.
    EXPECT_EQ(Var_GetInt(NormalVariable(20)), 7);
    // The holder's copy, compiled before the insertion, still adds into the live cell.
    ASSERT_EQ(holder.autoStartEvents.size(), 1u);
    // The copy's old pointer still adds into the same cell: 4 + 1 = 5.
    ASSERT_TRUE(EvOpt_RunVariableOperation(holder.autoStartEvents[0].commands[1]));
    EXPECT_EQ(Var_GetInt(CommonSelf(loop, 1)), 5);
}

}  // namespace

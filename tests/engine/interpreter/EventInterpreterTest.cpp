// The interpreter object, the per-frame driver, the position text and watched writes, and
// the auto-start of common events.

#include <string>
#include <vector>

#include "InterpreterTestSupport.h"
#include "data/MapData.h"
#include "data/TextUtil.h"
#include "interpreter/EventCommands.h"

using namespace InterpreterTest;

namespace MD_FILE_LOCAL {

// ---- a small map with events and a party, behind the service hooks ----

struct FakeCharacter {
    // Returned by Event_GetId. Map_EventAt looks up by position in the vector, so an event's id
    // and its index can differ, as with the ids 0 and 12 used in the character-id case.
    std::int32_t id = 0;
    bool movingByRoute = false;
    // Map-event state.
    bool startRequest = false;
    // Read through Event_GetEffectCounter. No case here changes the default of -1.
    std::int32_t effectCounter = -1;
    // Read through Event_GetTriggerKind. The holder cases leave it at 0 for an event with a start
    // request.
    std::int32_t triggerKind = 0;
    std::int32_t pageCount = 1;
    // Defaults to a single End(), so a triggered event whose page is never set still has a
    // terminated command list to run.
    std::vector<EventCommand> page{End()};
    // Written through Event_SetTurned. The holder sets it while it runs a triggered page and
    // clears it afterwards.
    bool turned = false;
    std::int32_t remembered = 0;
    // Character_TurnTowardPlayer overwrites this with 8. The cases check for 8 to see that a turn
    // happened, and check for the old value to see that it was restored.
    std::int32_t direction = 2;
    bool directionLock = false;
};

// Holds all the state that the hooks read and write. mapId defaults to 3, which is what a
// triggered run reports as its holder's mapId.
struct FakeWorld {
    MapData map;
    std::vector<FakeCharacter> events;
    FakeCharacter player;
    std::vector<FakeCharacter> followers;
    std::int32_t mapId = 3;
};
// The hook lambdas capture nothing, so they reach the fake world only through this pointer.
// InstallWorld must run before the interpreter calls any hook.
FakeWorld* World = nullptr;

// The interpreter receives fakes as opaque Game_Character pointers and hands them back to the
// hooks. This cast, paired with AsCharacter, turns such a pointer back into the fake.
FakeCharacter* AsFake(Game_Character* character)
{
    return reinterpret_cast<FakeCharacter*>(character);
}
Game_Character* AsCharacter(FakeCharacter* character)
{
    return reinterpret_cast<Game_Character*>(character);
}

// Mirrors each fake event into map.events with only its id, so Map_CurrentMapData lists the same
// events in the same order. Fields changed after the call are still seen, because the hooks read
// the live vectors. Events added afterwards are not mirrored into map.events.
void InstallWorld(FakeWorld& world)
{
    World = &world;
    // Clearing first keeps a second install from duplicating entries.
    world.map.events.clear();
    for (const FakeCharacter& event : world.events) {
        MapEventData data;
        data.id = event.id;
        world.map.events.push_back(data);
    }
    EvServices.Map_CurrentMapId = [] { return World->mapId; };
    EvServices.Map_CurrentMapData = []() -> const MapData* { return &World->map; };
    EvServices.Map_EventCount = [] { return static_cast<std::int32_t>(World->events.size()); };
    // Indexes without a bounds check, so callers must stay below Map_EventCount.
    EvServices.Map_EventAt = [](std::int32_t i) { return AsCharacter(&World->events[static_cast<std::size_t>(i)]); };
    EvServices.Game_Player = [] { return AsCharacter(&World->player); };
    // An index past the end gives nullptr. A negative index becomes huge when cast to size_t and
    // also gives nullptr. With five followers, index 5 is the null case that the id -8 lookup
    // reaches.
    EvServices.Game_Follower = [](int i) -> Game_Character* {
        return static_cast<std::size_t>(i) < World->followers.size()
                   ? AsCharacter(&World->followers[static_cast<std::size_t>(i)])
                   : nullptr;
    };
    EvServices.Character_IsMovingByRoute = [](Game_Character* c) { return AsFake(c)->movingByRoute; };
    // The value 8 is fixed here so the cases can detect a turn. It does not depend on where the
    // player is.
    EvServices.Character_TurnTowardPlayer = [](Game_Character* c) { AsFake(c)->direction = 8; };
    EvServices.Character_GetDirection = [](Game_Character* c) { return AsFake(c)->direction; };
    EvServices.Character_SetDirection = [](Game_Character* c, std::int32_t d) { AsFake(c)->direction = d; };
    EvServices.Event_GetId = [](Game_Character* c) { return AsFake(c)->id; };
    EvServices.Event_GetStartRequest = [](Game_Character* c) { return AsFake(c)->startRequest; };
    EvServices.Event_SetStartRequest = [](Game_Character* c, bool v) { AsFake(c)->startRequest = v; };
    EvServices.Event_GetEffectCounter = [](Game_Character* c) { return AsFake(c)->effectCounter; };
    EvServices.Event_GetTriggerKind = [](Game_Character* c) { return AsFake(c)->triggerKind; };
    EvServices.Event_GetPageCommands = [](Game_Character* c) { return &AsFake(c)->page; };
    EvServices.Event_GetPageCount = [](Game_Character* c) { return AsFake(c)->pageCount; };
    EvServices.Event_GetTurned = [](Game_Character* c) { return AsFake(c)->turned; };
    EvServices.Event_SetTurned = [](Game_Character* c, bool v) { AsFake(c)->turned = v; };
    EvServices.Event_GetRememberedDirection = [](Game_Character* c) { return AsFake(c)->remembered; };
    EvServices.Event_SetRememberedDirection = [](Game_Character* c, std::int32_t d) { AsFake(c)->remembered = d; };
    EvServices.Event_GetDirectionLock = [](Game_Character* c) { return AsFake(c)->directionLock; };
}

class EventInterpreterTest : public InterpreterFixture {};

// ---- operands ----

TEST_F(EventInterpreterTest, OperandsAreLiteralsBelowAMillionAndRelativeIdsFollowTheRunningEvent)
{
    // Eight common events in all, so the relative slot reads below have a common event 7 to
    // resolve to.
    AddCommonEvent({});
    AddCommonEvent({});
    for (int i = 0; i < 6; ++i) {
        AddCommonEvent({});
    }
    RebuildStore();
    // Self slots sit at base + event * 100 + slot, so event 7 slot 12 is base + 712. The same
    // layout gives base + 205 for event 2 slot 5.
    Var_SetInt(VarId_CommonSelfBase + 712, 55);  // common event 7, slot 12

    EventInterpreter common;
    common.eventId = -1;
    common.commonEventId = 7;
    // Operands up to 999,999 come back as literals, and so do negative ones.
    EXPECT_EQ(Ev_ReadIntOperand(common, 999999), 999999);
    EXPECT_EQ(Ev_ReadIntOperand(common, -5), -5);
    // "This" map event without a map event: 1,000,000 - 10 + 5 is the literal 999,995.
    EXPECT_EQ(Ev_ReadIntOperand(common, 1100005), 999995);
    // An operand of 1,600,000 plus a slot names that slot of the running common event. Here that
    // is event 7 slot 12, which holds 55.
    EXPECT_EQ(Ev_ReadIntOperand(common, 1600012), 55);

    // A map event's self variables live on the map its run began on.
    EventInterpreter page;
    page.eventId = 4;
    page.commonEventId = -1;
    // Map-event self variables are keyed by the map the run began on. mapId 2 therefore selects
    // mapSelf[2].
    page.mapId = 2;
    // Besides logging a watched write, this stores the value. The store is checked directly on the
    // next line.
    Ev_LogIntWatch(page, 1100003, 77);
    EXPECT_EQ(Var_GameStore().mapSelf.at(2).at(4).at(3), 77);
    EXPECT_EQ(Ev_ReadIntOperand(page, 1100003), 77);
    // 1,100,000 + slot resolves to 1,000,000 + eventId * 10 + slot. For event 4 slot 3 that is
    // 1,000,043, the same cell that 1100003 reached.
    EXPECT_EQ(Ev_ReadIntOperand(page, 1000043), 77);

    // A string through "this" common event's slot 5.
    EventInterpreter second;
    second.eventId = -1;
    second.commonEventId = 2;
    Ev_LogStringWatch(second, 1600005, "abc");
    // Event 2 slot 5 lands at base + 205, the same layout as the integer case above.
    EXPECT_EQ(Var_GetString(VarId_CommonSelfBase + 205), "abc");
    EXPECT_EQ(Ev_ReadStringOperand(second, 1600005), "abc");
}

TEST_F(EventInterpreterTest, WritingThisMapEventsSelfVariableWithoutAMapEventIsReportedAndSkipped)
{
    FakeWorld world;
    // An empty world with mapId 3, so the only thing missing is the map event itself.
    InstallWorld(world);
    EventInterpreter common;
    common.eventId = -1;
    common.commonEventId = 0;
    common.mapId = 3;
    // With eventId -1, the "this map event" operand has nothing to resolve to. The write is
    // reported instead of stored.
    Ev_LogIntWatch(common, 1100002, 5);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first,
              "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100002");
    // The third part of the error report is empty in this case.
    EXPECT_EQ(Errors()[0].third, "");
    // Not even an entry for map 3 is created, so a skipped write leaves the store untouched.
    EXPECT_TRUE(Var_GameStore().mapSelf.empty());
}

TEST_F(EventInterpreterTest, CharacterIdsSelectFollowersPlayerAndMapEvents)
{
    FakeWorld world;
    // Two events at indexes 0 and 1 carry ids 0 and 12. Id -1 must then find the running event by
    // its id 12, not by position.
    world.events.resize(2);
    world.events[0].id = 0;
    world.events[1].id = 12;
    world.followers.resize(5);
    InstallWorld(world);

    EventInterpreter page;
    page.eventId = 12;
    page.commonEventId = -1;
    // Ids -3 through -7 pick followers 0 through 4. Id -8 asks for follower 5, which does not
    // exist, so the hook returns null.
    EXPECT_EQ(AsFake(Ev_CharacterById(page, -3)), &world.followers[0]);
    EXPECT_EQ(AsFake(Ev_CharacterById(page, -7)), &world.followers[4]);
    EXPECT_EQ(Ev_CharacterById(page, -8), nullptr);
    EXPECT_EQ(Ev_CharacterById(page, -9), nullptr);
    EXPECT_EQ(AsFake(Ev_CharacterById(page, -2)), &world.player);
    EXPECT_EQ(AsFake(Ev_CharacterById(page, -1)), &world.events[1]);
    EXPECT_EQ(AsFake(Ev_CharacterById(page, 0)), &world.events[0]);
    // No event has id 5, so the lookup gives null.
    EXPECT_EQ(Ev_CharacterById(page, 5), nullptr);

    EventInterpreter common;
    common.eventId = -1;
    // A common-event run with no map event has no "this event", so -1 gives null.
    EXPECT_EQ(Ev_CharacterById(common, -1), nullptr);
}

// ---- object lifetime ----

TEST_F(EventInterpreterTest, DestroyingDuringATextEntryStoresTheTextCollectedSoFar)
{
    // Static so that the capture-less hook can append to it.
    static std::vector<std::int32_t> released;
    released.clear();
    EvServices.ReleaseKeyInputHandle = [](std::int32_t handle) {
        released.push_back(handle);
        return 0;
    };
    {
        EventInterpreter interpreter;
        interpreter.eventId = -1;
        interpreter.commonEventId = -1;
        interpreter.textEntryHandle = 42;
        interpreter.textEntryTarget = VarId_StringBase + 1;
        interpreter.textEntryText = "typed";
        // A state of 1 marks an entry in progress. Destruction must release handle 42, set the
        // state to -1 and store the text typed so far into the target.
        Ev_TextEntryState = 1;
    }
    EXPECT_EQ(released, std::vector<std::int32_t>{42});
    EXPECT_EQ(Ev_TextEntryState, -1);
    EXPECT_EQ(Var_GetString(VarId_StringBase + 1), "typed");
}

TEST_F(EventInterpreterTest, MovesAndCopiesKeepParentAndCurrentInterpreterReferencesOnLiveObjects)
{
    // A vector of one element, so the reserve below must reallocate and move the interpreter tree.
    std::vector<EventInterpreter> slot(1);
    slot[0].children.emplace_back();
    slot[0].children[0].parent = &slot[0];
    slot[0].children[0].children.emplace_back();
    slot[0].children[0].children[0].parent = &slot[0].children[0];
    RunningInterpreter = &slot[0].children[0];
    EvMessageState.messageOwner = &slot[0];

    // The slot's storage moves.
    slot.reserve(64);
    ASSERT_EQ(slot[0].children.size(), 1u);
    EXPECT_EQ(slot[0].children[0].parent, &slot[0]);
    EXPECT_EQ(slot[0].children[0].children[0].parent, &slot[0].children[0]);
    EXPECT_EQ(RunningInterpreter, &slot[0].children[0]);
    EXPECT_EQ(EvMessageState.messageOwner, &slot[0]);

    // A copy's children belong to the copy, and a copy running its own list runs its own.
    slot[0].ownCommands = {Cmd(1000), End()};
    // SetOwn makes the command list refer to ownCommands. A copy must then use its own
    // ownCommands, not those of the source.
    slot[0].commands.SetOwn();
    EventInterpreter copy = slot[0];
    EXPECT_EQ(copy.children[0].parent, &copy);
    EXPECT_EQ(Ev_CommandList(copy), &copy.ownCommands);

    // The references let go of a destroyed interpreter.
    slot.clear();
    EXPECT_EQ(RunningInterpreter, nullptr);
    EXPECT_EQ(EvMessageState.messageOwner, nullptr);
}

TEST_F(EventInterpreterTest, CompiledLiteralOperandsOfACopiedCommandPointIntoTheCopy)
{
    // The operand pointers aim into args. A member-wise copy would leave them pointing into the
    // source command, so EventCommand_Copy has to rebase them onto the copy's args.
    EventCommand command = Cmd(210010, {NormalVariable(1), 7, 0, 1 << 8});
    command.compiledOps = {2, 1, 0, 0, 0, 0, 0, 0};
    command.operandPointers = {nullptr, &command.args[2], &command.args[3]};
    const EventCommand copy = EventCommand_Copy(command);
    EXPECT_EQ(copy.operandPointers[1], &copy.args[2]);
    EXPECT_EQ(copy.operandPointers[2], &copy.args[3]);
}

// ---- the frame driver ----

TEST_F(EventInterpreterTest, ALoopOfAThousandAdditionsInACompiledCommonEventFinishesInOneFrame)
{
    // A counted loop of 1000 around a single add to variable 5.
    const std::int32_t k = AddCommonEvent({Cmd(EvCode_CountedLoop, {1000}), AddCommand(NormalVariable(5), 1, 1),
                                           Cmd(EvCode_LoopEnd)});
    RebuildStore();
    // The optimizer rewrites the body in place. The add becomes CellOperation + 10 and the loop
    // end becomes CountedLoopEnd, and both are asserted before the run.
    CommonEventOptimizer(Var_GameStore());
    const std::vector<EventCommand>& compiled = CommonEventList[static_cast<std::size_t>(k)].commands;
    ASSERT_EQ(compiled[1].args[0], EvCode_CellOperation + 10);
    ASSERT_EQ(compiled[2].args[0], EvCode_CountedLoopEnd);

    EventInterpreter interpreter;
    StartCommonEvent(interpreter, k);
    // A single frame is enough. All 1000 iterations finish inside it, with no log or error.
    RunFrame(interpreter);
    EXPECT_EQ(Var_GetInt(NormalVariable(5)), 1000);
    EXPECT_TRUE(Ev_IsIdle(interpreter));
    EXPECT_TRUE(Logs().empty());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EventInterpreterTest, TheSameLoopInAMapEventPageFinishesInOneFrameThroughTheGeneralPath)
{
    // Map pages are not optimized, so this run goes through the handlers registered here.
    EvCommands_RegisterBranchAndVariable();
    std::vector<EventCommand> page = {Cmd(EvCode_CountedLoop, {1000}), AddCommand(NormalVariable(5), 1, 1),
                                      Cmd(EvCode_LoopEnd), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 1, 0);
    RunFrame(interpreter);
    EXPECT_EQ(Var_GetInt(NormalVariable(5)), 1000);
    EXPECT_TRUE(Ev_IsIdle(interpreter));
    // The page itself was not rewritten.
    EXPECT_EQ(page[1].args[0], 121);
    EXPECT_EQ(page[2].args[0], EvCode_LoopEnd);
}

TEST_F(EventInterpreterTest, AnEndlessLoopIsReportedWithThePlaceAndWaitsThreeFramesBeforeRunningOn)
{
    // The frame starts at 1,000,000 µs. The elapsed time reported is now minus that start.
    static std::int64_t now = 0;
    EvServices.Scene_FrameStartMicroseconds = [] { return std::int64_t{1000000}; };
    EvServices.Scene_NowMicroseconds = [] { return now; };
    // The loop has no exit, so the per-frame command limit is what stops the run.
    std::vector<EventCommand> page = {Cmd(EvCode_LoopStart), Cmd(1000, {}, 1), Cmd(EvCode_LoopEnd), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 7, 0);

    // 20,500 µs elapsed shows up as "20 ms" in the report, so the milliseconds are truncated.
    now = 1000000 + 20500;  // 20 ms into the frame
    RunFrame(interpreter);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります");
    EXPECT_EQ(Errors()[0].second,
              "1フレームの処理時間が 20 msになっています、1フレームの処理はなるべく16ms以下にしてください");
    // 4,999,999 commands ran (the loop start, then the body and the loop end in turn);
    // the last one, a loop end, jumped back to the loop start at line 0.
    EXPECT_EQ(Errors()[0].third, "処理地点:【マップEv 7 行 1 】");
    // After the report, the counter holds 2. The two following frames count it down to 0 without
    // running a command.
    EXPECT_EQ(interpreter.waitCounter, 2);

    // Two more frames of waiting, with the line kept.
    RunFrame(interpreter);
    RunFrame(interpreter);
    EXPECT_EQ(interpreter.waitCounter, 0);
    // The line stays where the limit stopped it, so the run resumes at the same place.
    EXPECT_EQ(interpreter.line, 1);
    EXPECT_EQ(Errors().size(), 1u);

    // Then it runs on, and is reported again; a frame under 17 ms has no time detail.
    now = 1000000 + 16999;
    RunFrame(interpreter);
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[1].second, "");
    EXPECT_FALSE(Ev_IsIdle(interpreter));
}

TEST_F(EventInterpreterTest, AWaitHoldsTheInterpreterForItsUnitsDividedByTheFrameUnits)
{
    EvCommands_RegisterBranchAndVariable();
    // With 2 frame units, a wait of 10 holds for 10 / 2 = 5 frames. Frames 1 to 5 run nothing, and
    // the add runs in frame 6.
    EvServices.Engine_FrameUnits = [] { return std::int32_t{2}; };
    std::vector<EventCommand> page = {Cmd(180, {10}), AddCommand(NormalVariable(1), 1), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 0, 0);
    for (int frame = 1; frame <= 5; ++frame) {
        RunFrame(interpreter);
        EXPECT_EQ(Var_GetInt(NormalVariable(1)), 0) << "frame " << frame;
    }
    RunFrame(interpreter);
    EXPECT_EQ(Var_GetInt(NormalVariable(1)), 1);
}

TEST_F(EventInterpreterTest, ACalledCommonEventReturnsItsValueAndItsCallerGoesOnInTheSameFrame)
{
    EvCommands_RegisterBranchAndVariable();
    EvCommands_RegisterCalls();
    // Common event 1 returns self variable 10 = argument 0 + argument 1.
    AddCommonEvent({});
    const std::int32_t callee = AddCommonEvent({VarCommand(1600010, 0, 1600000, 0, 1600001)});
    // The value of self slot 10 is what goes back to the caller when the callee ends.
    CommonEventList[static_cast<std::size_t>(callee)].returnSlot = 10;
    RebuildStore();

    // By number (500,000 + 1), two number arguments and a return (bit 24) into variable 3.
    std::vector<EventCommand> page = {Cmd(210, {500000 + callee, 2 | (1 << 24), 20, 22, NormalVariable(3)}),
                                      VarCommand(NormalVariable(4), 0, NormalVariable(3), 0, 1), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 2, 0);
    RunFrame(interpreter);
    EXPECT_EQ(Var_GetInt(NormalVariable(3)), 42);
    EXPECT_EQ(Var_GetInt(NormalVariable(4)), 43);
    // After the return, the child is gone and returnTarget is reset to 0.
    EXPECT_TRUE(interpreter.children.empty());
    EXPECT_EQ(interpreter.returnTarget, 0);
    EXPECT_TRUE(Ev_IsIdle(interpreter));
}

TEST_F(EventInterpreterTest, TheCallerWaitsWhileItsChildWaits)
{
    EvCommands_RegisterBranchAndVariable();
    EvCommands_RegisterCalls();
    // The callee waits 2, then adds 1 to variable 6. Variable 7 counts when the caller goes on.
    const std::int32_t callee = AddCommonEvent({Cmd(180, {2}), AddCommand(NormalVariable(6), 1)});
    RebuildStore();
    std::vector<EventCommand> page = {Cmd(210, {500000 + callee, 0}), AddCommand(NormalVariable(7), 1), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 2, 0);

    RunFrame(interpreter);  // the child starts its wait of 2
    RunFrame(interpreter);  // 1
    // While the child waits, it stays the caller's only child and keeps its parent link.
    ASSERT_EQ(interpreter.children.size(), 1u);
    EXPECT_EQ(interpreter.children[0].parent, &interpreter);
    EXPECT_EQ(Var_GetInt(NormalVariable(6)), 0);
    EXPECT_EQ(Var_GetInt(NormalVariable(7)), 0);
    RunFrame(interpreter);  // the child goes on and ends; the caller follows
    EXPECT_EQ(Var_GetInt(NormalVariable(6)), 1);
    EXPECT_EQ(Var_GetInt(NormalVariable(7)), 1);
    EXPECT_TRUE(interpreter.children.empty());
}

TEST_F(EventInterpreterTest, AnAutoStartCommonEventStartsWhenItsConditionHolds)
{
    EvCommands_RegisterBranchAndVariable();
    // Kind 1, operator 2 (equal): variable 10 = 5. It clears its own condition.
    AddCommonEvent({VarCommand(NormalVariable(10), 0, 0, 0, 0), AddCommand(NormalVariable(11), 1)}, 0x21,
                   NormalVariable(10), 5);
    RebuildStore();
    EventInterpreter holder;
    // Collects the auto-start common events into the holder. Exactly one qualifies here.
    Ev_RestartWithAutoEvents(holder, true);
    ASSERT_EQ(holder.autoStartEvents.size(), 1u);

    // Variable 10 is still 0, so the condition fails and nothing runs.
    RunFrame(holder);
    EXPECT_EQ(Var_GetInt(NormalVariable(11)), 0);
    EXPECT_TRUE(Ev_IsIdle(holder));

    Var_SetInt(NormalVariable(10), 5);
    // Once the condition holds, the event runs within this frame. It sets variable 10 back to 0,
    // so it does not start again.
    RunFrame(holder);
    EXPECT_EQ(Var_GetInt(NormalVariable(11)), 1);
    EXPECT_EQ(Var_GetInt(NormalVariable(10)), 0);
    EXPECT_TRUE(Ev_IsIdle(holder));
}

TEST_F(EventInterpreterTest, TheHolderTakesReservedThenTriggeredThenAutoStartRuns)
{
    EvCommands_RegisterBranchAndVariable();
    // Each run appends its digit to variable 12.
    auto appendDigit = [](std::int32_t digit) {
        return std::vector<EventCommand>{VarCommand(NormalVariable(12), 3, 10, 0, 0),
                                         VarCommand(NormalVariable(12), 1, digit, 0, 0)};
    };
    std::vector<EventCommand> autoRun = appendDigit(3);
    // Clearing variable 10 makes the auto-start event run once.
    autoRun.push_back(VarCommand(NormalVariable(10), 0, 0, 0, 0));
    AddCommonEvent(autoRun, 0x21, NormalVariable(10), 1);
    const std::int32_t reserved = AddCommonEvent(appendDigit(1));
    RebuildStore();

    FakeWorld world;
    world.events.resize(1);
    world.events[0].id = 4;
    // A pending start request with trigger kind 0 and facing 4. The check afterwards expects that
    // facing to come back.
    world.events[0].startRequest = true;
    world.events[0].triggerKind = 0;
    world.events[0].direction = 4;
    world.events[0].page = appendDigit(2);
    world.events[0].page.push_back(End());
    InstallWorld(world);

    EventInterpreter holder;
    Ev_RestartWithAutoEvents(holder, true);
    Var_SetInt(NormalVariable(10), 1);
    // The reserved common event is set just before the frame, alongside the triggered map event
    // and the auto-start condition.
    Ev_ReservedCommonEvent = reserved;
    RunFrame(holder);
    // 123 shows that the reserved event ran first, the triggered page second and the auto-start
    // event third, all in one frame.
    EXPECT_EQ(Var_GetInt(NormalVariable(12)), 123);
    // Running the reserved event resets it to -1, so it does not run again.
    EXPECT_EQ(Ev_ReservedCommonEvent, -1);
    // The triggered event was turned toward the player for its run and back afterwards.
    EXPECT_FALSE(world.events[0].startRequest);
    EXPECT_FALSE(world.events[0].turned);
    EXPECT_EQ(world.events[0].direction, 4);
    EXPECT_TRUE(Ev_IsIdle(holder));
}

TEST_F(EventInterpreterTest, TheHolderRunsATriggeredPageWithTheEventsIdAndTurnsItDuringTheRun)
{
    FakeWorld world;
    world.events.resize(1);
    world.events[0].id = 9;
    world.events[0].startRequest = true;
    world.events[0].direction = 6;
    // A wait of 1 stretches the run over two frames, so the state in the middle of the run can be
    // checked.
    world.events[0].page = {Cmd(180, {1}), End()};
    InstallWorld(world);
    EventInterpreter holder;
    Ev_RestartWithAutoEvents(holder, true);
    RunFrame(holder);
    // During the run, the holder takes the event's id, has no common event and takes its map from
    // Map_CurrentMapId (3).
    EXPECT_EQ(holder.eventId, 9);
    EXPECT_EQ(holder.commonEventId, -1);
    EXPECT_EQ(holder.mapId, 3);
    EXPECT_TRUE(world.events[0].turned);
    EXPECT_EQ(world.events[0].direction, 8);
    RunFrame(holder);
    EXPECT_TRUE(Ev_IsIdle(holder));
    // After the run, the holder's eventId is back at -1 and the event's facing is restored from 8
    // to 6.
    EXPECT_EQ(holder.eventId, -1);
    EXPECT_EQ(world.events[0].direction, 6);
}

TEST_F(EventInterpreterTest, ARouteWaitHoldsWhileItsCharacterMovesByARoute)
{
    FakeWorld world;
    world.events.resize(1);
    world.events[0].id = 3;
    world.events[0].movingByRoute = true;
    InstallWorld(world);
    EvCommands_RegisterBranchAndVariable();
    // A stand-in move route command that asks to wait for its character.
    EvHandlers.EvCmd_MoveRoute = [](EventInterpreter& I) {
        // Setting moveWaitCharacter makes the interpreter hold while Character_IsMovingByRoute
        // reports true for the event.
        I.moveWaitCharacter = 1;
        return true;
    };
    std::vector<EventCommand> page = {Cmd(201, {3}), AddCommand(NormalVariable(1), 1), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 3, 3);
    RunFrame(interpreter);
    RunFrame(interpreter);
    EXPECT_EQ(Var_GetInt(NormalVariable(1)), 0);
    // Once the route ends, the next frame goes on to the add and clears the wait to Ev_NoMoveWait.
    world.events[0].movingByRoute = false;
    RunFrame(interpreter);
    EXPECT_EQ(Var_GetInt(NormalVariable(1)), 1);
    EXPECT_EQ(interpreter.moveWaitCharacter, Ev_NoMoveWait);
}

TEST_F(EventInterpreterTest, AFinishedTextEntryAppendsItsEscapedTextAndACancelledOneKeepsTheOld)
{
    static int done = 0;
    // The query result decides the outcome: 0 keeps the entry open, 1 finishes it and 2 cancels
    // it.
    EvServices.QueryKeyInputDone = [](std::int32_t) { return done; };
    EvServices.CopyKeyInputText = [](std::string& text, std::int32_t) {
        // The typed text holds a backslash and a 0x01 byte. The stored result shows the backslash
        // becoming the bytes 01 02 01 and the raw 0x01 dropped, all appended after "x".
        text = std::string("a\\b\x01") + "c";
        return 0;
    };
    EvServices.ReleaseKeyInputHandle = [](std::int32_t) { return 0; };
    std::vector<EventCommand> page = {Cmd(1000), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 0, 0);
    interpreter.textEntryHandle = 5;
    interpreter.textEntryTarget = VarId_StringBase + 2;
    interpreter.textEntryText = "x";

    done = 0;
    RunFrame(interpreter);
    // While the entry is unfinished, the handle stays and the interpreter does not go idle.
    EXPECT_EQ(interpreter.textEntryHandle, 5);
    EXPECT_FALSE(Ev_IsIdle(interpreter));

    done = 1;
    RunFrame(interpreter);
    // A finished entry sets the handle to 0 and the state to 0, then appends the escaped text to
    // the target.
    EXPECT_EQ(interpreter.textEntryHandle, 0);
    EXPECT_EQ(Ev_TextEntryState, 0);
    EXPECT_EQ(Var_GetString(VarId_StringBase + 2), std::string("xa\x01\x02\x01" "bc"));

    StartPage(interpreter, page, 0, 0);
    interpreter.textEntryHandle = 6;
    interpreter.textEntryText = "kept";
    // A cancel sets the state to -1 and stores the entry's earlier text unchanged, so "kept"
    // replaces the value written before.
    done = 2;
    RunFrame(interpreter);
    EXPECT_EQ(Ev_TextEntryState, -1);
    EXPECT_EQ(Var_GetString(VarId_StringBase + 2), "kept");
}

TEST_F(EventInterpreterTest, ADatabaseRangeErrorIsReportedOnceWithTheCommandsPlace)
{
    EvHandlers.EvCmd_Picture = [](EventInterpreter&) {
        // Raising the flag from inside a handler makes the frame driver report a database range
        // error.
        DatabaseRangeError = 1;
        return true;
    };
    std::vector<EventCommand> page = {Cmd(1000), Cmd(150), Cmd(1002), Cmd(1000), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 8, 0);
    RunFrame(interpreter);
    ASSERT_EQ(Errors().size(), 1u);
    // The dispatcher's call ended at the 1002 on line 2.
    EXPECT_EQ(Errors()[0].first, "Ev8 Common-1 Line2 DBの存在しない部分を読みに行こうとしました");
    // The flag is cleared after the report, so the error is reported once.
    EXPECT_EQ(DatabaseRangeError, 0);
}

TEST_F(EventInterpreterTest, NothingRunsInTheFrameOfALoadedGame)
{
    EvCommands_RegisterBranchAndVariable();
    std::vector<EventCommand> page = {AddCommand(NormalVariable(1), 1), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 0, 0);
    // Ev_LoadedThisFrame skips the whole frame. The add runs only in the next frame, after the
    // flag is cleared.
    Ev_LoadedThisFrame = true;
    RunFrame(interpreter);
    EXPECT_EQ(Var_GetInt(NormalVariable(1)), 0);
    Ev_LoadedThisFrame = false;
    RunFrame(interpreter);
    EXPECT_EQ(Var_GetInt(NormalVariable(1)), 1);
}

// ---- the position text and watches ----

TEST_F(EventInterpreterTest, ThePositionTextNamesTheRunningPlace)
{
    RunningInterpreter = nullptr;
    Ev_Position = {-1, 12, 30};
    EXPECT_EQ(Ev_PositionText(), "処理地点:【コモンEv 12 行 30 】");

    EventInterpreter parent;
    parent.eventId = 3;
    parent.commonEventId = -1;
    parent.line = 4;
    parent.children.emplace_back();
    EventInterpreter& child = parent.children[0];
    child.parent = &parent;
    child.eventId = 3;
    child.commonEventId = 5;
    child.line = 1;
    RunningInterpreter = &child;
    EXPECT_EQ(Ev_PositionText(), "処理地点:【マップEv 3 コモンEv 5 行 1 】");
    EvServices.Dbg_FormatEventLocation = [](const EventInterpreter& I, int) {
        return "MapEv" + std::to_string(I.eventId) + "\r\n line" + std::to_string(I.line);
    };
    EXPECT_EQ(Ev_PositionText(), "処理地点:【マップEv 3 コモンEv 5 行 1 】       <=[ MapEv3 line4 ]");
}

TEST_F(EventInterpreterTest, WatchedWritesAreLoggedOnlyWhileTheDebugOutputIsActive)
{
    for (int i = 0; i < 7; ++i) {
        AddCommonEvent({});
    }
    RebuildStore();
    EventInterpreter five;
    five.eventId = -1;
    five.commonEventId = 5;
    EventInterpreter six;
    six.eventId = -1;
    six.commonEventId = 6;
    // Event 5 slot 3 lives at base + 503, which is the variable id 15000503 watched here.
    EvDebugOutput.valueWatches.insert(15000503);
    Ev_Position = {-1, 5, 2};

    // At level 0, the write is stored but nothing is logged.
    Ev_LogIntWatch(five, 1600003, 9);
    EXPECT_EQ(EvDebugOutput.text, "");
    EXPECT_EQ(Var_GetInt(15000503), 9);

    EvDebugOutput.level = 1;
    // Event 6 writes its own slot 3, a different variable from the watched one, so nothing is
    // logged.
    Ev_LogIntWatch(six, 1600003, 1);
    EXPECT_EQ(EvDebugOutput.text, "");
    Ev_LogIntWatch(five, 1600003, -4);
    // Event 5's write hits the watch at level 1. It appends the entry and marks the output
    // changed.
    EXPECT_TRUE(EvDebugOutput.changed);
    // The debug text is in the data code page; compare its UTF-8 form.
    const std::string expected = "# ValWatch=>  15000503 = -4\r\n     -->[ｺﾓﾝ5/2行]\r\n";
    EXPECT_EQ(Str_CodePageToUtf8(EvDebugOutput.text.c_str(), nullptr, DataFile_TextLocaleName()), expected);
}

// ---- common-event auto-start ----

TEST_F(EventInterpreterTest, AConditionSlotGetsAnInterpreterWhileItsConditionHolds)
{
    EvCommands_RegisterBranchAndVariable();
    // Kind 2, operator 1: variable 5 >= 3. It counts its frames in variable 6.
    const std::int32_t k = AddCommonEvent({AddCommand(NormalVariable(6), 1), Cmd(180, {1})}, 0x12,
                                          NormalVariable(5), 3);
    RebuildStore();
    CommonEventSlot slot;
    slot.commonEventIndex = k;
    // Variable 5 is 0, below 3, so no interpreter is created.
    CommonEv_CheckAutoStart(slot);
    EXPECT_TRUE(slot.interpreters.empty());

    Var_SetInt(NormalVariable(5), 3);
    CommonEv_CheckAutoStart(slot);
    ASSERT_EQ(slot.interpreters.size(), 1u);
    // The new interpreter is marked for parallel running and stays idle until the slot is run.
    EXPECT_EQ(slot.interpreters[0].parallelRun, 1);
    EXPECT_TRUE(Ev_IsIdle(slot.interpreters[0]));
    // One run performs the add and then stops on the wait of 1, so the interpreter is no longer
    // idle.
    CommonEv_RunSlot(slot);
    EXPECT_EQ(Var_GetInt(NormalVariable(6)), 1);
    EXPECT_FALSE(Ev_IsIdle(slot.interpreters[0]));

    // Destroyed in the middle of its run when the condition fails.
    Var_SetInt(NormalVariable(5), 2);
    // When the condition fails, the interpreter is removed even though its run is unfinished.
    CommonEv_CheckAutoStart(slot);
    EXPECT_TRUE(slot.interpreters.empty());
}

TEST_F(EventInterpreterTest, AnAlwaysSlotKeepsItsRunningInterpreterAcrossChecks)
{
    EvCommands_RegisterBranchAndVariable();
    // Trigger kind 3 with no condition. The slot's interpreter is kept as long as the kind stays
    // 3.
    const std::int32_t k = AddCommonEvent({AddCommand(NormalVariable(6), 1), Cmd(180, {5})}, 0x03);
    RebuildStore();
    CommonEventSlot slot;
    slot.commonEventIndex = k;
    CommonEv_CheckAutoStart(slot);
    ASSERT_EQ(slot.interpreters.size(), 1u);
    CommonEv_RunSlot(slot);
    const std::int32_t line = slot.interpreters[0].line;
    // A second check keeps the running interpreter rather than restarting it. The unchanged line
    // shows this.
    CommonEv_CheckAutoStart(slot);
    ASSERT_EQ(slot.interpreters.size(), 1u);
    EXPECT_EQ(slot.interpreters[0].line, line);
    EXPECT_FALSE(Ev_IsIdle(slot.interpreters[0]));

    // Any other kind has no interpreter.
    CommonEventList[static_cast<std::size_t>(k)].trigger = 0x01;
    CommonEv_CheckAutoStart(slot);
    EXPECT_TRUE(slot.interpreters.empty());
}

TEST_F(EventInterpreterTest, ConditionOperatorsCompareTheVariableWithTheConstant)
{
    AddCommonEvent({});
    RebuildStore();
    // Every case below compares variable 1, which holds 6.
    Var_SetInt(NormalVariable(1), 6);
    struct Case {
        std::uint8_t op;
        std::int32_t constant;
        bool holds;
    };
    // With the variable at 6, the cases read as follows. Op 0 is greater-than, 1 is at-least, 2 is
    // equal, 3 is at-most, 4 holds for 7 and 5 is not-equal. Op 6 needs every bit of the constant
    // set in 6, so 4 and 0 hold while 3 does not. Ops 7 and 15 fail for the constants tried.
    const Case cases[] = {{0, 5, true},  {0, 6, false}, {1, 6, true},  {2, 6, true},   {3, 6, true},
                          {3, 5, false}, {4, 7, true},  {5, 6, false}, {6, 4, true},   {6, 0, true},
                          {6, 3, false}, {7, 0, false}, {15, 6, false}};
    for (const Case& c : cases) {
        CommonEvent event;
        // The operator goes in the high nibble and kind 2 in the low nibble, the same layout as
        // the 0x21 and 0x12 triggers above.
        event.trigger = static_cast<std::uint8_t>((c.op << 4) | 2);
        event.conditionId = NormalVariable(1);
        event.conditionValue = c.constant;
        EXPECT_EQ(CommonEv_ConditionHolds(event, 0), c.holds) << int(c.op) << " " << c.constant;
    }
    // A relative common-self condition names the event's own self variable.
    Var_SetInt(VarId_CommonSelfBase + 4, 1);
    CommonEvent own;
    own.trigger = 0x22;
    // 1,600,004 is the relative common-self slot 4. With 0 as the second argument, it resolves to
    // common event 0's slot 4, which is base + 4.
    own.conditionId = 1600004;
    own.conditionValue = 1;
    EXPECT_TRUE(CommonEv_ConditionHolds(own, 0));
}

}  // namespace

// The command dispatcher: the command table, branches and loops in their general and
// compiled forms, messages and choices, events started by number, and the handlers that
// are not built yet.

#include <climits>
#include <string>
#include <vector>

#include "InterpreterTestSupport.h"
#include "interpreter/EventCommands.h"

using namespace InterpreterTest;

namespace MD_FILE_LOCAL {

// Adds one helper to the interpreter fixture: a single dispatcher call from a chosen line, so a
// test can read the boolean answered and the line the interpreter is left on instead of running a
// whole frame.
class EventDispatcherTest : public InterpreterFixture {
protected:
    // Runs a list once through the dispatcher from line 0 and answers its result.
    static bool DispatchFrom(EventInterpreter& I, std::int32_t line)
    {
        // The dispatcher starts from the interpreter's own line; the tests read it afterwards, for
        // example 4 when a run stops on a 1002, or -1 when the per-frame limit is already spent.
        I.line = line;
        return Ev_Dispatch(I);
    }
};

// ---- loops ----

TEST_F(EventDispatcherTest, ACountedLoopRunsItsBodyCountTimesAndBackToStartJumpsWhileTheCounterAllows)
{
    EvCommands_RegisterBranchAndVariable();
    // Count 3 with one increment in the body: variable 1 must end at exactly 3, so the body runs
    // three times and not a fourth.
    std::vector<EventCommand> body = {Cmd(EvCode_CountedLoop, {3}), AddCommand(NormalVariable(1), 1, 1),
                                      Cmd(EvCode_LoopEnd), End()};
    // 176 at the end of the body: the loop end is only reached once the counter is spent,
    // and then the loop is left through its break.
    std::vector<EventCommand> back = {Cmd(EvCode_CountedLoop, {3}), AddCommand(NormalVariable(2), 1, 1),
                                      Cmd(176, {}, 1), AddCommand(NormalVariable(3), 1, 1), Cmd(EvCode_LoopEnd),
                                      End()};
    // Installs a break handler for this test: it scans forward from the line after the break for a
    // loop end at the innermost loop's indent, pops that loop's indent and counter, and leaves the
    // line on that loop end.
    EvHandlers.EvCmd_BreakLoop = [](EventInterpreter& I) {
        // The loop end of the innermost loop, as the break command finds it.
        const std::vector<EventCommand>& list = *Ev_CommandList(I);
        for (std::size_t j = static_cast<std::size_t>(I.line) + 1; j + 1 < list.size(); ++j) {
            if (list[j].args[0] == EvCode_LoopEnd && list[j].indent == I.loopIndents.back()) {
                // Both stacks are popped together so they stay the same length; the check after
                // the run expects loopIndents empty once the break has left the loop.
                I.loopIndents.pop_back();
                I.loopCounters.pop_back();
                I.line = static_cast<std::int32_t>(j);
                break;
            }
        }
        return true;
    };
    EventInterpreter interpreter;
    StartPage(interpreter, body, 0, 0);
    RunFrame(interpreter);
    EXPECT_EQ(Var_GetInt(NormalVariable(1)), 3);
    StartPage(interpreter, back, 0, 0);
    RunFrame(interpreter);
    // The increment before the 176 runs three times, so variable 2 is 3, while the increment after
    // the 176 is never reached and variable 3 stays 0.
    EXPECT_EQ(Var_GetInt(NormalVariable(2)), 3);
    EXPECT_EQ(Var_GetInt(NormalVariable(3)), 0);
    EXPECT_TRUE(interpreter.loopIndents.empty());
    EXPECT_TRUE(Ev_IsIdle(interpreter));
}

TEST_F(EventDispatcherTest, LoopsCompiledByTheOptimiserRunLikeTheirGeneralForms)
{
    // An endless loop left by a break, a counted loop of 4, a loop of count 0 (skipped),
    // and a back-to-start inside a counted loop.
    const std::int32_t k = AddCommonEvent({
        Cmd(EvCode_LoopStart),                                  // 0
        AddCommand(NormalVariable(1), 1, 1),                    // 1
        Cmd(171, {}, 1),                                        // 2
        Cmd(EvCode_LoopEnd),                                    // 3
        Cmd(EvCode_CountedLoop, {4}),                           // 4
        AddCommand(NormalVariable(2), 1, 1),                    // 5
        Cmd(EvCode_LoopEnd),                                    // 6
        Cmd(EvCode_CountedLoop, {0}),                           // 7
        AddCommand(NormalVariable(3), 1, 1),                    // 8
        Cmd(EvCode_LoopEnd),                                    // 9
        Cmd(EvCode_CountedLoop, {2}),                           // 10
        AddCommand(NormalVariable(4), 1, 1),                    // 11
        Cmd(176, {}, 1),                                        // 12
        Cmd(EvCode_LoopEnd),                                    // 13
    });
    // The optimiser rewrites the common event's commands in place; the asserts read the rewritten
    // codes through a reference into CommonEventList.
    RebuildStore();
    CommonEventOptimizer(Var_GameStore());
    const std::vector<EventCommand>& list = CommonEventList[static_cast<std::size_t>(k)].commands;
    // Each assert stops the test if a loop command kept its general code, so the run below is
    // known to use the compiled break, loop ends, zero-count loop and loop back.
    ASSERT_EQ(list[2].args[0], EvCode_BreakLoop);
    ASSERT_EQ(list[3].args[0], EvCode_EndlessLoopEnd);
    ASSERT_EQ(list[6].args[0], EvCode_CountedLoopEnd);
    ASSERT_EQ(list[7].args[0], EvCode_ZeroCountLoop);
    ASSERT_EQ(list[12].args[0], EvCode_LoopBack);

    EventInterpreter interpreter;
    StartCommonEvent(interpreter, k);
    RunFrame(interpreter);
    // Traced: the endless loop adds once and its break leaves it, 1; the counted loop adds four
    // times, 4; count 0 skips its body, 0; the loop back inside the count-2 loop gives 2.
    EXPECT_EQ(Var_GetInt(NormalVariable(1)), 1);
    EXPECT_EQ(Var_GetInt(NormalVariable(2)), 4);
    EXPECT_EQ(Var_GetInt(NormalVariable(3)), 0);
    EXPECT_EQ(Var_GetInt(NormalVariable(4)), 2);
    // Both stacks empty: each compiled loop, including the one left by its break and the one
    // skipped at count 0, removed whatever its start put on them.
    EXPECT_TRUE(interpreter.loopIndents.empty());
    EXPECT_TRUE(interpreter.loopCounters.empty());
    EXPECT_TRUE(Ev_IsIdle(interpreter));
}

// ---- branches ----

TEST_F(EventDispatcherTest, BranchCasesAreEnteredByTheStateTheBranchLeft)
{
    // variable 9 > 5: case 1 adds to variable 20, else adds to variable 21.
    const std::vector<EventCommand> branch = {
        Cmd(111, {1, NormalVariable(9), 5, 0}), Cmd(401, {1}), AddCommand(NormalVariable(20), 1, 1),
        Cmd(420, {0}),                          AddCommand(NormalVariable(21), 1, 1),
        Cmd(EvCode_BranchEnd),                  AddCommand(NormalVariable(22), 1), End()};
    // Each case starts from ResetGame and registers the handlers again; variable 22 is expected at
    // 1 in both cases, so no value carries over from the case before.
    EvCommands_RegisterBranchAndVariable();

    // General form in a map-event page.
    struct Case {
        std::int32_t value;
        std::int32_t first;
        std::int32_t other;
    };
    // Value 6 satisfies variable 9 > 5 and runs case 1, adding to variable 20; value 5 fails it
    // and runs the 420 case, adding to variable 21; the line after the branch end runs either way.
    for (const Case c : {Case{6, 1, 0}, Case{5, 0, 1}}) {
        ResetGame();
        EvCommands_RegisterBranchAndVariable();
        Var_SetInt(NormalVariable(9), c.value);
        std::vector<EventCommand> page = branch;
        EventInterpreter interpreter;
        StartPage(interpreter, page, 0, 0);
        RunFrame(interpreter);
        EXPECT_EQ(Var_GetInt(NormalVariable(20)), c.first) << c.value;
        EXPECT_EQ(Var_GetInt(NormalVariable(21)), c.other) << c.value;
        EXPECT_EQ(Var_GetInt(NormalVariable(22)), 1) << c.value;
        EXPECT_EQ(interpreter.branchStates[0], Ev_BranchResolved);
    }

    // The same branch compiled to 111000 in a common event (the condition flags: right
    // operand literal, operator 0).
    std::vector<EventCommand> compiled = branch;
    compiled[0] = Cmd(111, {1, NormalVariable(9), 5, 1 << 4});
    compiled.pop_back();
    for (const Case c : {Case{6, 1, 0}, Case{5, 0, 1}}) {
        CommonEventList.clear();
        const std::int32_t k = AddCommonEvent(compiled);
        RebuildStore();
        ResetGame();
        CommonEventOptimizer(Var_GameStore());
        ASSERT_EQ(CommonEventList[0].commands[0].args[0], EvCode_BranchOne + 0);
        Var_SetInt(NormalVariable(9), c.value);
        EventInterpreter interpreter;
        StartCommonEvent(interpreter, k);
        RunFrame(interpreter);
        EXPECT_EQ(Var_GetInt(NormalVariable(20)), c.first) << c.value;
        EXPECT_EQ(Var_GetInt(NormalVariable(21)), c.other) << c.value;
        EXPECT_EQ(Var_GetInt(NormalVariable(22)), 1) << c.value;
    }
}

TEST_F(EventDispatcherTest, AChoiceHeaderEntersTheChosenCaseAndSkipsTheOthers)
{
    EvCommands_RegisterBranchAndVariable();
    std::vector<EventCommand> page = {Cmd(402, {1}), AddCommand(NormalVariable(1), 1, 1), Cmd(402, {2}),
                                      AddCommand(NormalVariable(2), 1, 1), Cmd(EvCode_BranchEnd),
                                      AddCommand(NormalVariable(3), 1), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 0, 0);
    // Branch state 2 at indent 0 is the choice made: the 402 header with argument 1 is skipped,
    // the one with argument 2 runs its body, and the line after the branch end runs too.
    interpreter.branchStates[0] = 2;
    RunFrame(interpreter);
    EXPECT_EQ(Var_GetInt(NormalVariable(1)), 0);
    EXPECT_EQ(Var_GetInt(NormalVariable(2)), 1);
    EXPECT_EQ(Var_GetInt(NormalVariable(3)), 1);
}

// ---- compiled arithmetic and the general path ----

TEST_F(EventDispatcherTest, CompiledAndGeneralArithmeticAgreeOnOverflowDivisionAndIntMin)
{
    struct Case {
        int assignment;
        int calculation;
        std::int32_t cur;
        std::int32_t a;      // literal, or variable 30's value when useVariables
        std::int32_t b;
        bool useVariables;
        std::int32_t expected;
    };
    // Traced: INT_MAX + INT_MAX = 4,294,967,294 fits in 64 bits and clamps to 2,000,000,000; in
    // the last case A - B = 0 - 1 = -1 added to INT_MIN gives -2,147,483,649, which clamps to
    // -2,000,000,000 instead of wrapping.
    const Case cases[] = {
        {1, 0, 1999999999, 5, 0, false, 2000000000},            // clamp of +=
        {2, 0, -1999999999, 5, 0, false, -2000000000},          // clamp of -=
        {3, 0, 100000, 100000, 0, false, 2000000000},           // 10^10 clamped
        {0, 2, 0, 70000, 70000, true, 2000000000},              // A x B clamped
        {0, 1, 0, -2000000000, 2000000000, true, -2000000000},  // A - B clamped
        {4, 0, -7, 3, 0, false, -2},                            // truncated toward zero
        {4, 0, INT_MIN, -1, 0, false, 2000000000},              // INT_MIN / -1 takes the bound
        {0, 0, 0, INT_MAX, INT_MAX, true, 2000000000},          // 64-bit sum clamped
        {1, 1, INT_MIN, 0, 1, true, -2000000000},               // INT_MIN - 1 never wraps
    };
    for (const Case& c : cases) {
        // With useVariables the command names variables 30 and 31, whose values are stored below;
        // otherwise the numbers travel in the command as literal operands.
        const std::int32_t a = c.useVariables ? NormalVariable(30) : c.a;
        const std::int32_t b = c.useVariables ? NormalVariable(31) : c.b;
        const EventCommand operation = VarCommand(NormalVariable(40), c.assignment, a, c.calculation, b);

        // Compiled, in a common event.
        CommonEventList.clear();
        const std::int32_t k = AddCommonEvent({operation});
        RebuildStore();
        CommonEventOptimizer(Var_GameStore());
        // Proves the operation became a cell-operation code, so the first run is the compiled form
        // and the second the general one.
        ASSERT_TRUE(EvOpt_IsCellOperationCode(CommonEventList[0].commands[0].args[0]))
            << c.assignment << "/" << c.calculation;
        Var_SetInt(NormalVariable(30), c.a);
        Var_SetInt(NormalVariable(31), c.b);
        // Cur is written straight into array 0's slot 40, the slot variable 40 reads, so even
        // INT_MIN is the starting value; it is written again before the general run, after the
        // compiled run has stored its result.
        Var_GameStore().arrays[0][40] = c.cur;
        EventInterpreter compiled;
        StartCommonEvent(compiled, k);
        RunFrame(compiled);
        EXPECT_EQ(Var_GetInt(NormalVariable(40)), c.expected) << "compiled " << c.assignment << "/" << c.calculation;

        // General, in a map-event page.
        EvCommands_RegisterBranchAndVariable();
        Var_GameStore().arrays[0][40] = c.cur;
        std::vector<EventCommand> page = {operation, End()};
        EventInterpreter general;
        StartPage(general, page, 0, 0);
        RunFrame(general);
        EXPECT_EQ(Var_GetInt(NormalVariable(40)), c.expected) << "general " << c.assignment << "/" << c.calculation;
    }
}

// ---- the command counter and the exits ----

TEST_F(EventDispatcherTest, ARunOfCommentsCompiledToOneJumpCostsOneCommand)
{
    const std::int32_t k =
        AddCommonEvent({Cmd(103), Cmd(103), Cmd(103), Cmd(103), Cmd(103), Cmd(1002), Cmd(1000)});
    RebuildStore();
    CommonEventOptimizer(Var_GameStore());
    ASSERT_EQ(CommonEventList[0].commands[0].args[0], EvCode_CommentRun);
    EventInterpreter interpreter;
    StartCommonEvent(interpreter, k);
    Ev_CommandsThisFrame = 0;
    EXPECT_TRUE(DispatchFrom(interpreter, 0));
    EXPECT_EQ(Ev_CommandsThisFrame, 1);
    EXPECT_EQ(interpreter.line, 5);
}

TEST_F(EventDispatcherTest, CommandExitsContinueReturnTrueOrRunAgainNextFrame)
{
    std::vector<EventCommand> page = {Cmd(103), Cmd(212), Cmd(255), Cmd(1000), Cmd(1002), Cmd(202), Cmd(122),
                                      End()};
    EvHandlers.EvCmd_StringOperation = [](EventInterpreter&) { return false; };
    EventInterpreter interpreter;
    StartPage(interpreter, page, 0, 0);
    Ev_CommandsThisFrame = 0;
    // The no-ops continue up to 1002, which returns true.
    EXPECT_TRUE(DispatchFrom(interpreter, 0));
    EXPECT_EQ(interpreter.line, 4);
    EXPECT_EQ(Ev_CommandsThisFrame, 4);
    // 202 sets the route wait of all characters and returns true.
    EXPECT_TRUE(DispatchFrom(interpreter, 5));
    EXPECT_TRUE(interpreter.moveWaitAll);
    // A handler's false is the dispatcher's answer, with the line on the command.
    EXPECT_FALSE(DispatchFrom(interpreter, 6));
    EXPECT_EQ(interpreter.line, 6);
    // The counter at the limit stops the call before any command.
    Ev_CommandsThisFrame = Ev_CommandsPerFrameLimit;
    EXPECT_TRUE(DispatchFrom(interpreter, 0));
    EXPECT_EQ(interpreter.line, -1);
}

TEST_F(EventDispatcherTest, Code1002LetsTheDriverRecheckTheWaitsWithoutEndingTheFrame)
{
    EvCommands_RegisterBranchAndVariable();
    std::vector<EventCommand> page = {Cmd(1002), AddCommand(NormalVariable(1), 1), Cmd(1002),
                                      AddCommand(NormalVariable(1), 1), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 0, 0);
    // One RunFrame goes past both 1002s even though each dispatch call stops at one: both
    // increments land, so variable 1 is 2, and the page ends idle.
    RunFrame(interpreter);
    EXPECT_EQ(Var_GetInt(NormalVariable(1)), 2);
    EXPECT_TRUE(Ev_IsIdle(interpreter));
}

TEST_F(EventDispatcherTest, AListThatRunsOffItsEndStopsTheRun)
{
    // No end-of-script command, and a jump past the end.
    std::vector<EventCommand> page = {Cmd(1000), Cmd(1000)};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 0, 0);
    // Without an End() the run leaves the list after its second command and the interpreter is
    // idle after the frame.
    RunFrame(interpreter);
    EXPECT_TRUE(Ev_IsIdle(interpreter));

    EventCommand jump = Cmd(EvCode_CommentRun);
    jump.compiledOps = {1000};
    std::vector<EventCommand> broken = {jump, End()};
    StartPage(interpreter, broken, 0, 0);
    RunFrame(interpreter);
    EXPECT_TRUE(Ev_IsIdle(interpreter));
}

TEST_F(EventDispatcherTest, ACommandWhoseHandlerIsNotBuiltIsReportedAndTheScriptGoesOn)
{
    EvCommands_RegisterBranchAndVariable();
    std::vector<EventCommand> page = {Cmd(150, {1, 2}), Cmd(290), AddCommand(NormalVariable(1), 1), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 0, 0);
    RunFrame(interpreter);
    // Through the error window, each with the place of the command.
    ASSERT_EQ(Errors().size(), 2u);
    // The first report names code 150 and the handler name EvCmd_Picture; the second text of each
    // report gives map event 0 and the command's own line.
    EXPECT_NE(Errors()[0].first.find("150"), std::string::npos);
    EXPECT_NE(Errors()[0].first.find("EvCmd_Picture"), std::string::npos);
    EXPECT_EQ(Errors()[0].second, "処理地点:【マップEv 0 行 0 】");
    EXPECT_NE(Errors()[1].first.find("290"), std::string::npos);
    EXPECT_EQ(Errors()[1].second, "処理地点:【マップEv 0 行 1 】");
    // No log entries: these reports go only to the error window, unlike the chip-number failure
    // below, which is logged.
    EXPECT_TRUE(Logs().empty());
    EXPECT_EQ(Var_GetInt(NormalVariable(1)), 1);
}

// ---- inline actions ----

TEST_F(EventDispatcherTest, StartingACommonEventByNumberReservesItRelativeToTheRunningOne)
{
    for (int i = 0; i < 5; ++i) {
        AddCommonEvent({});
    }
    RebuildStore();
    struct Case {
        std::int32_t value;
        std::int32_t reserved;
    };
    // In the table, with common event 2 running among events 0 to 4: 500003 reserves 3; 600100
    // reserves 2 itself, 600099 the one before, 600101 the one after; 600000 and 650000 end at 0
    // and 4, the first and last events.
    const Case cases[] = {{500003, 3}, {600100, 2}, {600099, 1}, {600101, 3}, {600000, 0}, {650000, 4}};
    for (const Case c : cases) {
        std::vector<EventCommand> list = {Cmd(211, {c.value}), End()};
        EventInterpreter interpreter;
        StartPage(interpreter, list, -1, 0);
        interpreter.commonEventId = 2;
        Ev_ReservedCommonEvent = -1;
        EXPECT_TRUE(DispatchFrom(interpreter, 0));
        EXPECT_EQ(Ev_ReservedCommonEvent, c.reserved) << c.value;
    }
}

TEST_F(EventDispatcherTest, AMessageWaitsForItsWindowAndTakesTheFollowingChoiceWithIt)
{
    std::vector<EventCommand> page = {Cmd(101, {}, 0, {"Hello"}), Cmd(102, {2 | (4 << 4)}, 0, {"Yes", "No"}),
                                      Cmd(101, {}, 0, {""}), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 0, 0);
    EXPECT_TRUE(DispatchFrom(interpreter, 0));
    EXPECT_EQ(EvMessageState.messageText, "Hello");
    EXPECT_EQ(EvMessageState.lastMessageText, "Hello");
    EXPECT_EQ(EvMessageState.messageOwner, &interpreter);
    EXPECT_TRUE(interpreter.messageWait);
    EXPECT_TRUE(EvMessageState.messageAndChoiceTogether);
    EXPECT_EQ(EvMessageState.choiceText, "Yes\nNo\n");
    EXPECT_EQ(EvMessageState.choiceLabels[1], "No");
    EXPECT_EQ(EvMessageState.choiceCount, 2);
    EXPECT_EQ(EvMessageState.cancelCase, 2);
    EXPECT_EQ(EvMessageState.choiceOwner, &interpreter);
    EXPECT_EQ(interpreter.line, 1);  // the choice was taken with the message

    // Another message waits while a window shows.
    EXPECT_FALSE(DispatchFrom(interpreter, 2));
    // Clearing both texts lets the same command through: the call answers true and the empty
    // message is shown as one space.
    EvMessageState.messageText.clear();
    EvMessageState.choiceText.clear();
    EXPECT_TRUE(DispatchFrom(interpreter, 2));
    EXPECT_EQ(EvMessageState.messageText, " ");  // an empty message shows one space
}

TEST_F(EventDispatcherTest, AChoiceWhoseLabelsAreAllEmptyTakesTheCancelCaseAtOnce)
{
    std::vector<EventCommand> page = {Cmd(102, {3 | (5 << 4)}, 2, {"", "", ""}), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 0, 0);
    // Three empty labels: the call answers true, writes 5 into the branch state at the choice's
    // own indent 2, sets no message wait, leaves the choice text empty and asks the choice window
    // to close.
    EXPECT_TRUE(DispatchFrom(interpreter, 0));
    EXPECT_EQ(interpreter.branchStates[2], 5);
    EXPECT_FALSE(interpreter.messageWait);
    EXPECT_TRUE(EvMessageState.choiceText.empty());
    EXPECT_TRUE(EvMessageState.choiceCloseRequest);
}

TEST_F(EventDispatcherTest, ReturningToTheTitleEndsTheRunAndTheFrame)
{
    EvCommands_RegisterBranchAndVariable();
    static std::vector<std::pair<std::int32_t, std::int32_t>> systemWrites;
    systemWrites.clear();
    VariableStoreHooks hooks;
    hooks.writeSystemValue = [](VariableStore&, std::int32_t index, std::int32_t value) {
        systemWrites.push_back({index, value});
    };
    VariableStore_SetSystemValueHooks(hooks);
    std::vector<EventCommand> page = {Cmd(174), AddCommand(NormalVariable(1), 1), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 0, 0);
    RunFrame(interpreter);
    // The hooks are removed before the checks, so a failing check cannot leave them installed for
    // later tests.
    VariableStore_SetSystemValueHooks(VariableStoreHooks{});
    EXPECT_EQ(Ev_SceneIndex(), 0);
    EXPECT_TRUE(Ev_IsIdle(interpreter));
    EXPECT_EQ(Var_GetInt(NormalVariable(1)), 0);
    EXPECT_EQ(systemWrites, (std::vector<std::pair<std::int32_t, std::int32_t>>{{120, 2}}));
}

TEST_F(EventDispatcherTest, ScreenAndMapCommandsReachTheirServices)
{
    static std::vector<std::string> calls;
    calls.clear();
    // Each service records its call as text, so the order and arguments of every call are compared
    // in one check at the end.
    EvServices.RtState_LoadTransitionImage = [](std::int32_t n, std::int32_t t, std::int32_t f) {
        calls.push_back("transition " + std::to_string(n) + " " + std::to_string(t) + " " + std::to_string(f));
    };
    EvServices.Map_SetOscillator = [](int k, std::int32_t amplitude, std::int32_t speed, std::int32_t direction,
                                      std::int32_t frames) {
        calls.push_back("shake " + std::to_string(k) + " " + std::to_string(amplitude) + " " +
                        std::to_string(speed) + " " + std::to_string(direction) + " " + std::to_string(frames));
    };
    EvServices.Map_ChipSettingCount = [] { return std::int32_t{100}; };
    EvServices.Map_SetChipSetting = [](std::int32_t index, std::int32_t value) {
        calls.push_back("chip " + std::to_string(index) + " " + std::to_string(value));
    };
    Var_SetInt(NormalVariable(1), 30);
    // The chip-layout switch off: a chip of 16 or more is counted in the old numbering.
    const std::int32_t savedUtf8 = BasicGameData.textIsUtf8;
    BasicGameData.textIsUtf8 = 0;
    std::vector<EventCommand> page = {
        Cmd(160, {4, 0x10000 | 25}),             // transition 4, time 25, flag 1
        Cmd(160, {4, 0, NormalVariable(1)}),     // time read through int 3
        Cmd(280, {0x0100 | (2 << 4) | 3, 9}),   // oscillator 1: amplitude 8, speed 4, 10 frames
        Cmd(240, {NormalVariable(1), 7}),        // chip 30 + 16
        Cmd(180, {-5}), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 0, 0);
    for (int line = 0; line < 5; ++line) {
        EXPECT_TRUE(DispatchFrom(interpreter, line)) << line;
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"transition 4 25 1", "transition 4 30 0", "shake 1 8 4 1 10",
                                               "chip 46 7"}));
    // The current transition keeps the time of the second 160, the 30 read through variable 1;
    // command 180 with -5 leaves the wait counter at 0.
    EXPECT_EQ(EvCurrentTransition.time, 30);
    EXPECT_EQ(interpreter.waitCounter, 0);
    BasicGameData.textIsUtf8 = savedUtf8;
}

// ---- settings and data that the commands read from the engine core ----

TEST_F(EventDispatcherTest, AMessageGoesToTheClipboardOnlyWhenBothClipboardSettingsAreOn)
{
    static std::vector<std::string> copied;
    EvServices.Str_CopyToClipboard = [](const char* text) {
        copied.push_back(text);
        return 1;
    };
    const int savedUse = EngineSettings.clipboardUse;
    const int savedMainText = EngineSettings.mainTextToClipboard;
    struct Case {
        int use;
        int mainText;
        bool copies;
    };
    // "Game.ini"'s defaults are ClipBoard_Use=1, MainText_to_ClipBoard=0.
    const Case cases[] = {{1, 0, false}, {0, 1, false}, {0, 0, false}, {1, 1, true}, {3, 2, true}};
    for (const Case& c : cases) {
        copied.clear();
        EngineSettings.clipboardUse = c.use;
        EngineSettings.mainTextToClipboard = c.mainText;
        // A fresh message state per case: a message still showing from the previous case would
        // make the 101 wait and answer false.
        EvMessageState = EvMessageChoiceState{};
        // A backslash kept as a control sequence (0x01, length 2, class 1) is copied as
        // the backslash it shows.
        const std::string text = std::string("a\x01\x02\x01") + "b";
        std::vector<EventCommand> page = {Cmd(101, {}, 0, {text}), End()};
        EventInterpreter interpreter;
        StartPage(interpreter, page, 0, 0);
        EXPECT_TRUE(DispatchFrom(interpreter, 0));
        // The shown message keeps the control bytes; only the clipboard copy turns them into the
        // backslash.
        EXPECT_EQ(EvMessageState.messageText, text);
        EXPECT_EQ(copied, c.copies ? std::vector<std::string>{"a\\b"} : std::vector<std::string>{})
            << c.use << " " << c.mainText;
    }
    EngineSettings.clipboardUse = savedUse;
    EngineSettings.mainTextToClipboard = savedMainText;
}

TEST_F(EventDispatcherTest, TheScreenIsTheGamesOwnSizeFromItsBasicDataUntilTheWindowTellsIt)
{
    static std::vector<std::string> copies;
    copies.clear();
    // Command 177 copies from (0, 0) to the screen size into the graph this service names, 12,
    // with flag 1.
    EvServices.RtState_MapFreezeGraph = [] { return std::int32_t{12}; };
    EvServices.CopyDrawTargetToGraph = [](std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                          std::int32_t graph, int flag) {
        copies.push_back(std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
                         std::to_string(y2) + " graph " + std::to_string(graph) + " flag " + std::to_string(flag));
        return 0;
    };
    struct Case {
        std::uint16_t width;
        std::uint16_t height;
        const char* copy;  // command 177 copies the whole screen
    };
    const Case cases[] = {
        {800, 600, "0 0 800 600 graph 12 flag 1"},
        {320, 240, "0 0 320 240 graph 12 flag 1"},
        {0, 0xFFFF, "0 0 640 480 graph 12 flag 1"},  // 0 and -1: the default size
    };
    for (const Case& c : cases) {
        copies.clear();
        BasicGameData.values[BasicGameData_ValueGameWidth] = c.width;
        BasicGameData.values[BasicGameData_ValueGameHeight] = c.height;
        std::vector<EventCommand> page = {Cmd(177), End()};
        EventInterpreter interpreter;
        StartPage(interpreter, page, 0, 0);
        EXPECT_TRUE(DispatchFrom(interpreter, 0));
        EXPECT_EQ(copies, std::vector<std::string>{c.copy});
    }
    // The window's answer, once it gives one, replaces the basic data's.
    EvServices.Engine_ScreenSize = [](std::int32_t& width, std::int32_t& height) {
        width = 1600;
        height = 1200;
    };
    std::int32_t width = 0;
    std::int32_t height = 0;
    Ev_ScreenSize(width, height);
    EXPECT_EQ(width, 1600);
    EXPECT_EQ(height, 1200);
}

TEST_F(EventDispatcherTest, AChipNumberThatCannotBeConvertedIsReportedWithTheRunningEventsPlace)
{
    // Saved before registering everything and restored right after the run, so the hooks are back
    // as found.
    const VariableStoreHooks savedHooks = VariableStore_Hooks();
    EvCommands_RegisterAll();
    Ev_InstallPositionText();
    EvServices.Map_ChipSettingCount = [] { return std::int32_t{100}; };
    std::vector<EventCommand> page = {AddCommand(NormalVariable(1), 1), Cmd(240, {-5, 7}), End()};
    EventInterpreter interpreter;
    StartPage(interpreter, page, 7, 1);
    RunFrame(interpreter);
    VariableStore_SetSystemValueHooks(savedHooks);
    // The tile sets report through the engine's error window itself.
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_EQ(Logs()[0], "チップ番号変換に失敗しました、開発者に連絡してください\n変換しようとしたチップ番号 [-5]\n"
                         "処理地点:【マップEv 7 行 1 】");
    EXPECT_TRUE(Errors().empty());
}

}  // namespace

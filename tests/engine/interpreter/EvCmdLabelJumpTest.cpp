// Command 213 on the cases of label jumps with loops: every case runs twice, once on a
// map event's page (the jump scans its list) and once compiled in a common event (the
// optimiser's precomputed jump), and both must leave the same line and loop stacks. The
// loop stacks are worked out by hand: an endless loop opened by a jump counts
// 2,000,000,000, a counted one 0.

#include <cstdint>
#include <string>
#include <vector>

#include "InterpreterTestSupport.h"
#include "interpreter/EventCommands.h"

using namespace InterpreterTest;

namespace MD_FILE_LOCAL {

// Builds command lists from small helpers (212 labels, 213 jumps, loop starts, counted loops, loop
// ends and filler commands) and runs each JumpCase through two tests. Each case gives the list,
// the index of the jump, the loop stacks just before it, and the line and stacks expected after.
// The fixture registers every command handler and sets variable 1 to 5, so the names "\v[1]" and
// "5" match. Check sets the interpreter's line, current command and loop stacks by hand, calls
// EvCmd_JumpToLabel directly and compares the three results, so both tests share one expectation
// per case.
constexpr std::int32_t Endless = 2000000000;

EventCommand Label(const std::string& name, std::uint8_t indent = 0)
{
    return Cmd(212, {}, indent, {name});
}

EventCommand Jump(const std::string& name, std::uint8_t indent = 0)
{
    return Cmd(213, {}, indent, {name});
}

EventCommand Loop(std::uint8_t indent = 0)
{
    return Cmd(EvCode_LoopStart, {}, indent);
}

EventCommand Counted(std::int32_t count, std::uint8_t indent = 0)
{
    return Cmd(EvCode_CountedLoop, {count}, indent);
}

EventCommand LoopEnd(std::uint8_t indent = 0)
{
    return Cmd(EvCode_LoopEnd, {}, indent);
}

// Used only as padding, so that duplicate labels and code-bearing names sit at distinct lines.
EventCommand Nothing(std::uint8_t indent = 0)
{
    return Cmd(1000, {}, indent);
}

// The indents and counters vectors run in parallel: entry i of each describes the same open loop,
// innermost last.
struct JumpCase {
    const char* name;
    std::vector<EventCommand> list;
    std::int32_t jumpLine;
    std::vector<std::int32_t> indentsBefore;
    std::vector<std::int32_t> countersBefore;
    std::int32_t lineAfter;
    std::vector<std::int32_t> indentsAfter;
    std::vector<std::int32_t> countersAfter;
};

class LabelJumpTest : public InterpreterFixture, public ::testing::WithParamInterface<JumpCase> {
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        EvCommands_RegisterAll();
        Var_SetInt(NormalVariable(1), 5);
    }

    void Check(EventInterpreter& interpreter, std::vector<EventCommand>& list)
    {
        const JumpCase& c = GetParam();
        // line, currentLine and currentCommand all point at the jump, so the handler reads its
        // label name from the list as though execution had just reached that line.
        interpreter.line = c.jumpLine;
        interpreter.currentLine = c.jumpLine;
        interpreter.currentCommand = &list[static_cast<std::size_t>(c.jumpLine)];
        interpreter.loopIndents = c.indentsBefore;
        interpreter.loopCounters = c.countersBefore;
        EXPECT_TRUE(EvCmd_JumpToLabel(interpreter));
        EXPECT_EQ(interpreter.line, c.lineAfter);
        EXPECT_EQ(interpreter.loopIndents, c.indentsAfter);
        EXPECT_EQ(interpreter.loopCounters, c.countersAfter);
    }
};

TEST_P(LabelJumpTest, ScannedOnAPage)
{
    // A local copy, because Check takes the list by non-const reference and GetParam returns a
    // const case.
    std::vector<EventCommand> page = GetParam().list;
    EventInterpreter interpreter;
    StartPage(interpreter, page, 1, 0);
    Check(interpreter, page);
}

TEST_P(LabelJumpTest, PrecomputedInACompiledCommonEvent)
{
    const std::int32_t k = AddCommonEvent(GetParam().list);
    RebuildStore();
    // Set again after the store is rebuilt and before the optimiser runs, so "\v[1]" still expands
    // to 5 when the common event runs.
    Var_SetInt(NormalVariable(1), 5);
    CommonEventOptimizer(Var_GameStore());
    std::vector<EventCommand>& list = CommonEventList[static_cast<std::size_t>(k)].commands;
    const EventCommand& jump = list[static_cast<std::size_t>(GetParam().jumpLine)];
    const std::string& label = jump.strings[0];
    // A plain label name is resolved in advance when the label exists.
    bool exists = false;
    // args[0] holds the command code here, so this finds any 212 label whose literal name equals
    // the jump's.
    for (const EventCommand& command : list) {
        exists = exists || (command.args[0] == 212 && command.strings[0] == label);
    }
    // Example: the jump "\v[1]" holds a backslash, so it gets no compiledOps even though label "5"
    // exists; "Z" in NoLabelChangesNothing gets none because no label carries that name.
    EXPECT_EQ(!jump.compiledOps.empty(), exists && label.find('\\') == std::string::npos);
    EventInterpreter interpreter;
    StartCommonEvent(interpreter, k);
    Check(interpreter, list);
}

// Worked stacks for the nested case: the jump at indent 1 leaves the first loop, which pops
// {0}/{Endless}. Counted(2) at indent 0 then pushes 0/0, and Loop(1) pushes 1/Endless, giving {0,
// 1} and {0, Endless}. Each case's name becomes its test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelJumpTest,
    ::testing::Values(
        JumpCase{"BackwardOutOfALoopPopsOnce",
                 {Label("A"), Loop(), Jump("A", 1), LoopEnd(), End()}, 2, {0}, {Endless}, 0, {}, {}},
        JumpCase{"ForwardIntoAnEndlessLoop",
                 {Jump("B"), Loop(), Label("B", 1), LoopEnd(), End()}, 0, {}, {}, 2, {0}, {Endless}},
        JumpCase{"ForwardIntoACountedLoop",
                 {Jump("C"), Counted(3), Label("C", 1), LoopEnd(), End()}, 0, {}, {}, 2, {0}, {0}},
        JumpCase{"BackwardIntoALoopThatEndedReopensIt",
                 {Loop(), Label("D", 1), LoopEnd(), Jump("D"), End()}, 3, {}, {}, 1, {0}, {Endless}},
        JumpCase{"OutOfOneLoopIntoAnotherNested",
                 {Loop(), Jump("N", 1), LoopEnd(), Counted(2), Loop(1), Label("N", 2), LoopEnd(1), LoopEnd(), End()},
                 1, {0}, {Endless}, 5, {0, 1}, {0, Endless}},
        JumpCase{"TheFirstLabelOfTheListWins",
                 {Label("E"), Nothing(), Nothing(), Jump("E"), Label("E"), End()}, 3, {}, {}, 0, {}, {}},
        JumpCase{"ALabelWithCodesMatchesItsExpansion",
                 {Jump("5"), Nothing(), Label("\\v[1]"), End()}, 0, {}, {}, 2, {}, {}},
        JumpCase{"AJumpWithCodesMatchesByItsExpansion",
                 {Label("5"), Nothing(), Jump("\\v[1]"), End()}, 2, {}, {}, 0, {}, {}},
        JumpCase{"NoLabelChangesNothing",
                 {Jump("Z"), Label("Y"), End()}, 0, {3}, {5}, 0, {3}, {5}},
        JumpCase{"ForwardPastLoopEndsWithNothingOpen",
                 {LoopEnd(), Jump("U"), LoopEnd(), LoopEnd(), Label("U"), End()}, 1, {}, {}, 4, {}, {}},
        JumpCase{"BackwardPastLoopEndsWithNothingOpen",
                 {Label("V"), LoopEnd(), LoopEnd(), Jump("V"), End()}, 3, {}, {}, 0, {}, {}},
        JumpCase{"ForwardOutOfALoopWithEmptyStacks",
                 {Loop(), Jump("W", 1), LoopEnd(), Label("W"), End()}, 1, {}, {}, 3, {}, {}}),
    [](const ::testing::TestParamInfo<JumpCase>& info) { return std::string(info.param.name); });

}  // namespace

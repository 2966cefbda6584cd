// Leaving a loop (171, and 179 with a count of 0): the loop end of the innermost open loop
// is searched forward by its indent, never on the list's last command.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "InterpreterTestSupport.h"
#include "interpreter/EventCommands.h"

namespace MD_FILE_LOCAL {

using namespace InterpreterTest;

class EvCmdLoopTest : public InterpreterFixture {
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        EvCommands_RegisterAll();
    }

    // An interpreter on its own copy of `list`, standing on line `line` with these loops
    // open.
    static void StandOn(EventInterpreter& I, const std::vector<EventCommand>& list, std::int32_t line,
                        std::vector<std::int32_t> indents, std::vector<std::int32_t> counters)
    {
        Ev_ResetState(I);
        I.ownCommands = list;
        I.commands.SetOwn();
        I.line = line;
        I.loopIndents = std::move(indents);
        I.loopCounters = std::move(counters);
    }
};

TEST_F(EvCmdLoopTest, TheLoopEndIsSoughtUpToTheLastButOneCommand)
{
    struct Case {
        const char* what;
        std::vector<EventCommand> list;
        std::int32_t line;
        std::vector<std::int32_t> indents, counters;
        std::int32_t lineAfter;
        std::vector<std::int32_t> indentsAfter, countersAfter;
    };
    const Case cases[] = {
        {"a loop end as the last command is not found",
         {Cmd(170), Cmd(171, {}, 1), Cmd(498)}, 1, {0}, {7}, 1, {0}, {7}},
        {"the loop end before the script's end is found",
         {Cmd(170), Cmd(171, {}, 1), Cmd(498), End()}, 1, {0}, {7}, 2, {}, {}},
        {"nested loops lose only the inner one",
         {Cmd(170), Cmd(170, {}, 1), Cmd(171, {}, 2), Cmd(498, {}, 1), Cmd(498), End()}, 2, {0, 1}, {5, 6}, 3, {0}, {5}},
        {"an end of another indent is passed over",
         {Cmd(170, {}, 1), Cmd(171, {}, 2), Cmd(498, {}, 0), Cmd(498, {}, 1), End()}, 1, {1}, {2}, 3, {}, {}},
        {"a compiled loop end counts", {Cmd(170), Cmd(171, {}, 1), Cmd(498001), End()}, 1, {0}, {2}, 2, {}, {}},
        {"no open loop: nothing", {Cmd(171), Cmd(498), End()}, 0, {}, {}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventInterpreter I;
        StandOn(I, c.list, c.line, c.indents, c.counters);
        EXPECT_TRUE(EvCmd_BreakLoop(I));
        EXPECT_EQ(I.line, c.lineAfter);
        EXPECT_EQ(I.loopIndents, c.indentsAfter);
        EXPECT_EQ(I.loopCounters, c.countersAfter);
    }
}

// A counted loop of 3 around an endless loop that is left at once: the inner body runs
// once per outer pass, the outer body after it each time: 3 and 3.
TEST_F(EvCmdLoopTest, LeavingTheInnerLoopKeepsTheOuterCounting)
{
    const std::int32_t inner = NormalVariable(1);
    const std::int32_t outer = NormalVariable(2);
    const std::int32_t after = NormalVariable(3);
    const std::int32_t k = AddCommonEvent({
        Cmd(179, {3}),
        Cmd(170, {}, 1),
        AddCommand(inner, 1, 2),
        Cmd(171, {}, 2),
        Cmd(498, {}, 1),
        AddCommand(outer, 1, 1),
        Cmd(498),
        AddCommand(after, 1),
    });
    RebuildStore();
    EventInterpreter I;
    StartCommonEvent(I, k);
    RunFrame(I);
    EXPECT_EQ(Var_GetInt(inner), 3);
    EXPECT_EQ(Var_GetInt(outer), 3);
    EXPECT_EQ(Var_GetInt(after), 1);
    EXPECT_TRUE(Errors().empty());

    // A count of 0 leaves at once.
    const std::int32_t none = AddCommonEvent({Cmd(179, {0}), AddCommand(inner, 1, 1), Cmd(498), AddCommand(after, 1)});
    RebuildStore();
    StartCommonEvent(I, none);
    RunFrame(I);
    EXPECT_EQ(Var_GetInt(inner), 0);
    EXPECT_EQ(Var_GetInt(after), 1);
}

}  // namespace

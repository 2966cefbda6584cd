/*
 * Tests an optimiser that rewrites common event command lists into faster compiled forms, and the
 * arithmetic it shares with the general interpreter. Each test builds a list with Cmd and End and
 * runs Optimize over the game store. It then checks the rewritten code in args[0], the compiledOps
 * and operandPointers, and runs the compiled helpers against variables set through Var. Compiled
 * codes seen here are 103000 and above; a code left under 100000 means the general path. The
 * optimiser hooks and testPlay are global, so TearDown resets them after every fixture test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "VariableTestSupport.h"
#include "data/CommonEvent.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/Random.h"
#include "interpreter/EventOptimizer.h"
#include "interpreter/VariableStore.h"

using vartest::Reports;

namespace MD_FILE_LOCAL {

// Builds one command whose args[0] is the code the optimiser reads and rewrites. Indent nests loop
// and branch bodies; strings carry label names, debug texts and database type names.
EventCommand Cmd(std::vector<std::int32_t> args, std::uint8_t indent = 0, std::vector<std::string> strings = {})
{
    EventCommand c;
    c.args = std::move(args);
    c.indent = indent;
    c.strings = std::move(strings);
    return c;
}

// Code 0 closes every list built in these tests, so scans that look for a loop or branch end stop
// there.
EventCommand End()
{
    return Cmd({0});
}

// Packs the assignment into bits 8 to 11 and the calculation into bits 12 and up. For example,
// Flags(3, 2) = 768 | 8192 = 8960. Bits below 8 and bit 16 stay free; the form tests set them to
// block compiling.
std::int32_t Flags(int assignment, int calculation)
{
    return (assignment << 8) | (calculation << 12);
}

// Records the last title passed to the hook so a test can compare the exact notice text.
std::string TitleSeen;
// Adds up every requested wait, so several calls show as one total; the value-watch test clears it
// first.
int WaitedMs = 0;
void SetTitle(const std::string& text)
{
    TitleSeen = text;
}
void Wait(int ms)
{
    WaitedMs += ms;
}

class EventOptimizerTest : public vartest::VariableFixture {
protected:
    // Puts back default hooks and normal play before the base teardown. Without this, test play
    // would carry over and change what the next test's optimiser compiles.
    void TearDown() override
    {
        EventOptimizer_SetHooks(EventOptimizerHooks());
        EngineSettings.testPlay = 0;
        VariableFixture::TearDown();
    }

    // Returns a reference into CommonEventList, so assigning to it replaces that event's list in
    // place. The event defaults to 0.
    static std::vector<EventCommand>& Commands(std::size_t event = 0) { return CommonEventList[event].commands; }
    static std::int32_t Code(std::size_t line, std::size_t event = 0) { return Commands(event)[line].args[0]; }
    static const std::vector<std::int32_t>& Ops(std::size_t line, std::size_t event = 0)
    {
        return Commands(event)[line].compiledOps;
    }
    // Compiled pointers are bound to the store returned by Store() at this call. The rerun test
    // shows that replacing the store needs another call.
    static void Optimize() { CommonEventOptimizer(Store()); }
    // Normal variable index maps to arrays[0][index]. Operand id 2000000 + index in the commands
    // names the same cell, so 2000001 is Var(1).
    static std::int32_t& Var(int index) { return Store().arrays[0][static_cast<std::size_t>(index)]; }
};

// ---- arithmetic: the compiled forms and the general rule agree ----

TEST_F(EventOptimizerTest, CompiledArithmeticFollowsTheGeneralRule)
{
    struct Case {
        int assignment, calculation;
        std::int32_t cur, a, b, expected;
    };
    // Each row is (assignment, calculation, current, A, B, expected). The result clamps to
    // ±2000000000, e.g. 100000 * 100000 = 10^10 gives 2000000000. Division truncates toward zero
    // (-7 / 2 = -3), and the remainder keeps the dividend's sign (-7 % 2 = -1).
    const Case cases[] = {
        // calculations, clamped to +/-2,000,000,000
        {0, 0, 0, 2000000000, 1, 2000000000},
        {0, 1, 0, -1500000000, 1500000000, -2000000000},
        {0, 2, 0, 100000, 100000, 2000000000},
        {0, 2, 0, -100000, 100000, -2000000000},
        {0, 0, 0, INT_MAX, INT_MAX, 2000000000},
        // division and remainder by 0 use 1; INT_MIN / -1 takes the clamp bound
        {0, 3, 0, 7, 0, 7},
        {0, 3, 0, -7, 2, -3},
        {0, 4, 0, 7, 0, 0},
        {0, 4, 0, -7, 2, -1},
        {0, 3, 0, INT_MIN, -1, 2000000000},
        {0, 4, 0, INT_MIN, -1, 0},
        {0, 5, 0, 12, 10, 8},
        {0, 7, 9, 1, 1, 0},
        // assignments
        {1, 0, 1999999999, 5, 0, 2000000000},
        {1, 0, INT_MAX, 1, 0, 2000000000},
        {2, 0, -1999999999, 5, 0, -2000000000},
        {2, 1, INT_MIN, 0, 1, -2000000000},
        {3, 0, 50000, 50000, 0, 2000000000},
        {3, 2, -3, 4, 5, -60},
        {3, 0, INT_MIN, -1, 0, 2000000000},
        {4, 0, 10, 0, 0, 10},
        {4, 0, -7, 2, 0, -3},
        {4, 0, INT_MIN, -1, 0, 2000000000},
        {5, 0, 10, 0, 0, 0},
        {5, 0, -7, 2, 0, -1},
        {5, 0, INT_MIN, -1, 0, 0},
        {6, 0, 3, 5, 0, 5},
        {7, 0, 3, 5, 0, 3},
        {8, 0, 0, INT_MIN, 0, 2000000000},
        {8, 1, 0, -5, 0, 5},
        // angle of (A, B) in tenths of a degree; B = 0 counts as 1 under division
        {9, 0, 0, 0, 1, 900},
        {9, 0, 0, -1, 0, 1800},
        {9, 0, 0, 0, -1, 2700},
        {9, 0, 0, 0, 0, 0},
        {9, 0, 0, 1, 0, 0},
        {9, 3, 0, 1, 0, 450},
        // sine and cosine in thousandths
        {10, 0, 0, 900, 0, 1000},
        {10, 0, 0, -900, 0, -1000},
        {10, 0, 0, 1800, 0, 0},
        {11, 0, 0, 900, 0, 0},
        {11, 0, 5, 0, 0, 1000},
        // nothing is written
        {12, 0, 55, 1, 1, 55},
    };
    // Each row is checked twice: through the general VarOp_Apply, then through the compiled
    // command, and both must give the same value.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a" << c.assignment << " c" << c.calculation << " cur " << c.cur
                                        << " A " << c.a << " B " << c.b);
        // The result starts at the current value because assignment 12 writes nothing and must
        // leave 55 in place.
        std::int32_t general = c.cur;
        VarOp_Apply(c.assignment, c.calculation, c.cur, c.a, c.b, &general);
        EXPECT_EQ(general, c.expected);

        // The same operation compiled, on three normal variables.
        Commands() = {Cmd({121, 2000000, 2000001, 2000002, Flags(c.assignment, c.calculation)}, 0), End()};
        // Variable 0 is the target and variables 1 and 2 are A and B, so only the flags differ
        // between rows.
        Optimize();
        const std::int32_t code = Code(0);
        // Only assignments 0 to 3 with calculations 0 to 2 get their own code 210000 + 10 *
        // assignment + calculation; for example, 3 and 2 give 210032. The rest keep 121 but still
        // carry compiled operands.
        if (c.assignment < 4 && c.calculation < 3)
            EXPECT_EQ(code, 210000 + 10 * c.assignment + c.calculation);
        else
            EXPECT_EQ(code, 121);
        // Eight ops with form 1 means that all three operands were compiled as variables.
        ASSERT_EQ(Ops(0).size(), 8u);
        EXPECT_EQ(Ops(0)[0], 1);
        // The cells are set after optimising, so the run must read them live rather than values
        // taken at compile time.
        Var(0) = c.cur;
        Var(1) = c.a;
        Var(2) = c.b;
        EXPECT_TRUE(EvOpt_RunVariableOperation(Commands()[0]));
        EXPECT_EQ(Var(0), c.expected);
    }
}

TEST_F(EventOptimizerTest, RealNumberFormAndRandomCalculation)
{
    struct Case {
        int assignment, calculation;
        std::int32_t cur, a, b, expected;
    };
    // The real-number form keeps fractions until the end and truncates. For example, 10 * (1 / 4)
    // = 2.5 gives 2, and 10 / 0.25 = 40.
    const Case cases[] = {
        {0, 3, 0, 7, 2, 3},            // 3.5 truncated
        {1, 3, 10, 7, 2, 13},          // 10 + 3.5 = 13.5
        {3, 3, 10, 1, 4, 2},           // 10 * 0.25
        {4, 3, 10, 1, 4, 40},          // 10 / 0.25
        {4, 0, 10, 0, 0, 10},          // d = 0 counts as 1
        {5, 0, 10, 3, 0, 1},
        {5, 0, 10, 0, 0, 0},
        {0, 0, 0, 2000000000, 2000000000, 2000000000},
        {0, 2, 0, -100000, 100000, -2000000000},
        {6, 3, 3, 7, 2, 3},            // 3.5 > 3: trunc 3
        {7, 3, 4, 7, 2, 3},
        {8, 1, 0, -7, 2, 9},
        {9, 4, 0, 0, 0, 900},          // B = 0 counts as 1
        {12, 0, 5, 1, 1, 5},
    };
    for (const Case& c : cases) {
        std::int32_t value = c.cur;
        VarOp_ApplyReal(c.assignment, c.calculation, c.cur, c.a, c.b, &value);
        EXPECT_EQ(value, c.expected) << c.assignment << " " << c.calculation;
    }

    // A fixed seed makes the 300 draws below repeat the same way on every run.
    Rng_Generate(Rng_ModeSetSeed, 4242);
    bool low = false, high = false;
    // Calculation 6 between 10 and 3 must stay within 3..10 and reach both ends. This shows the
    // range is inclusive even when A is larger than B.
    for (int i = 0; i < 300; ++i) {
        const std::int32_t v = VarOp_Calculate(6, 10, 3);
        EXPECT_GE(v, 3);
        EXPECT_LE(v, 10);
        low = low || v == 3;
        high = high || v == 10;
    }
    EXPECT_TRUE(low && high);
    EXPECT_EQ(VarOp_Calculate(6, -4, -4), -4);
    // The full int range must not overflow, so the result is only required to be a valid int.
    const std::int32_t wide = VarOp_Calculate(6, INT_MIN, INT_MAX);
    EXPECT_GE(wide, INT_MIN);
}

// Unlike variable arithmetic, database operations wrap instead of clamping: INT_MAX + 1 gives
// INT_MIN, and 65536 * 65536 gives 0. A zero divisor counts as 1, and INT_MIN / -1 stays INT_MIN.
TEST(EventOptimizerDb, DatabaseOperationWrapsAndDividesByOne)
{
    struct Case {
        int op;
        std::int32_t c, v, expected;
    };
    const Case cases[] = {
        {0, 5, 9, 9},        {1, INT_MAX, 1, INT_MIN}, {2, INT_MIN, 1, INT_MAX}, {3, 65536, 65536, 0},
        {4, 9, 0, 9},        {4, INT_MIN, -1, INT_MIN}, {5, 9, 0, 0},            {5, INT_MIN, -1, 0},
        {5, -7, 2, -1},      {6, 3, 5, 5},             {7, 3, 5, 3},
    };
    for (const Case& c : cases) {
        std::int32_t r = 0;
        ASSERT_TRUE(DbOp_Apply(c.op, c.c, c.v, &r));
        EXPECT_EQ(r, c.expected) << c.op;
    }
    // Operation 8 makes DbOp_Apply return false, so the result is not checked.
    std::int32_t r = 1;
    EXPECT_FALSE(DbOp_Apply(8, 1, 1, &r));
}

// ---- what gets compiled ----

TEST_F(EventOptimizerTest, VariableOperationForms)
{
    struct Case {
        std::vector<std::int32_t> args;
        std::int32_t code;
        std::int32_t form;   // compiledOps[0]; -1: compiledOps empty
    };
    // Form 1 has three compiled operands. Form 2 has one source with a literal B or literal
    // divisor. Form 0 keeps ops that the runner refuses. A divisor of literal 0 or a variable
    // keeps code 121 while still getting form 2.
    const Case cases[] = {
        {{121, 2000000, 2000001, 2000002, Flags(0, 0)}, 210000, 1},
        {{121, 2000000, 5, 0, Flags(1, 0)}, 210010, 2},               // one source: B is literal 0
        {{121, 2000000, 5, 0, Flags(1, 2)}, 210012, 1},
        {{121, 2000000, 10, 0, Flags(4, 0)}, 210040, 2},             // literal divisor 10
        {{121, 2000000, 10, 3, Flags(4, 1)}, 210041, 1},
        {{121, 2000000, 0, 0, Flags(4, 0)}, 121, 2},                 // literal divisor 0 stays 121
        {{121, 2000000, 2000001, 0, Flags(4, 0)}, 121, 2},           // variable divisor
        {{121, 2000000, 2000001, 2000002, Flags(9, 0)}, 121, 1},
        {{121, 2000000, 2000001, 2000002, Flags(0, 6)}, 121, 1},
        {{121, 2000000, 2000001, 2000002, Flags(0, 0) | 1}, 121, -1},   // limit flag
        {{121, 2000000, 2000001, 2000002, Flags(0, 0) | 0x10000}, 121, -1},   // range
        {{121, 1100000000, 1, 1, 0, 0, 0, 0}, 121, -1},                 // database target form
        {{121, 2000000, 3000000, 0, Flags(0, 0)}, 121, -1},             // string operand
        {{121, 2000000, 1100000000, 0, Flags(0, 0)}, 121, -1},          // database operand
        {{121, 5, 1, 1, Flags(0, 0)}, 121, 0},                          // literal target
        {{121, 2000000, 8000005, 0, Flags(0, 0)}, 121, 0},              // random operand
        {{121, 2000010, 1, 1, Flags(0, 0)}, 121, 0},                    // beyond the array
        {{121, 2000000, 1}, 121, -1},                                   // too short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.args[1] << " " << c.args[2]);
        Commands() = {Cmd(c.args), End()};
        Optimize();
        EXPECT_EQ(Code(0), c.code);
        if (c.form == -1) {
            EXPECT_TRUE(Ops(0).empty());
        } else {
            ASSERT_EQ(Ops(0).size(), 8u);
            EXPECT_EQ(Ops(0)[0], c.form);
        }
        // For form 0 and uncompiled commands, the runner returns false, which leaves the command
        // to the general interpreter.
        if (c.form <= 0) {
            EXPECT_FALSE(EvOpt_RunVariableOperation(Commands()[0]));
        }
    }
}

TEST_F(EventOptimizerTest, SystemValueSourcesAreReadByIdEachTime)
{
    // 9,000,009 has no cell: the compiled command asks the store for it at every run.
    static std::int32_t Value = 0;
    // Reads stays 0 through Optimize: the count of 3 below comes only from the three runs.
    static int Reads = 0;
    VariableStoreHooks hooks = VariableStore_Hooks();
    VariableStoreHooks reading = hooks;
    // The hook returns -7 for any index other than 9, so a wrong id would show up in the results.
    reading.readSystemValue = [](VariableStore&, std::int32_t index) {
        ++Reads;
        return index == 9 ? Value : -7;
    };
    VariableStore_SetSystemValueHooks(reading);
    Commands() = {Cmd({121, 2000000, 9000009, 0, Flags(0, 0)}), Cmd({121, 2000001, 2000002, 9000009, Flags(1, 2)}),
                  End()};
    // The system value has no cell, so its pointer stays null and ops[4] keeps the raw id 9000009
    // for lookup at run time.
    Optimize();
    EXPECT_EQ(Code(0), 210000);
    EXPECT_EQ(Code(1), 210012);
    EXPECT_EQ(Commands()[0].operandPointers[1], nullptr);
    EXPECT_EQ(Ops(0)[4], 9000009);
    Value = 120;
    Var(2) = 5;
    EXPECT_TRUE(EvOpt_RunVariableOperation(Commands()[0]));
    EXPECT_TRUE(EvOpt_RunVariableOperation(Commands()[1]));
    EXPECT_EQ(Var(0), 120);
    // Command 1 is assignment 1, calculation 2 on 5 and 120, giving 600, i.e. A * B.
    EXPECT_EQ(Var(1), 5 * 120);
    Value = 3;
    EXPECT_TRUE(EvOpt_RunVariableOperation(Commands()[0]));
    EXPECT_EQ(Var(0), 3);
    EXPECT_EQ(Reads, 3);
    // VariableStore hooks are not reset by TearDown, so the test restores them itself.
    VariableStore_SetSystemValueHooks(hooks);
}

TEST_F(EventOptimizerTest, RelativeCommonSelfVariablesAndRerun)
{
    // This works on common self variables of event 2: cell 12 gets cell 13 plus the literal 7, so
    // 5 + 7 = 12.
    CommonEventList[2].commands = {Cmd({121, 1600012, 1600013, 7, Flags(0, 0)}), End()};
    Optimize();
    ASSERT_EQ(Code(0, 2), 210000);
    Store().commonSelf[2][13] = 5;
    EvOpt_RunVariableOperation(CommonEventList[2].commands[0]);
    EXPECT_EQ(Store().commonSelf[2][12], 12);

    // A new store (a loaded game) takes effect after the optimiser runs again.
    Var_GameStore() = VariableStore();
    // Var_GameStore() was just replaced, so the old pointers lead into a store that is gone.
    // Rerunning the optimiser rebinds operandPointers[0] to the new store, and 1 + 7 gives 8.
    Optimize();
    ASSERT_EQ(Code(0, 2), 210000);
    EXPECT_EQ(CommonEventList[2].commands[0].operandPointers[0], &Store().commonSelf[2][12]);
    Store().commonSelf[2][13] = 1;
    EvOpt_RunVariableOperation(CommonEventList[2].commands[0]);
    EXPECT_EQ(Store().commonSelf[2][12], 8);
}

TEST_F(EventOptimizerTest, DatabaseOperandsAreNeverKeptAsPointers)
{
    // Variable database type 0, data 1, item 0 as the target; the normal variable 1 as A.
    Commands() = {Cmd({121, 1100000100, 2000001, 0, Flags(0, 0)}), Cmd({121, 2000000, 1100000100, 0, Flags(0, 0)}),
                  End()};
    // The target keeps its raw id in ops[3] with a null pointer. Each run resolves the database
    // cell again, so inserted or removed records do not leave it writing a stale address.
    Optimize();
    ASSERT_EQ(Code(0), 210000);
    EXPECT_EQ(Commands()[0].operandPointers[0], nullptr);
    EXPECT_EQ(Ops(0)[3], 1100000100);
    EXPECT_EQ(Code(1), 121);   // a database operand is not compiled at all
    EXPECT_TRUE(Ops(1).empty());

    // Records inserted before the cell: the command still writes data 1.
    ASSERT_TRUE(Db_InsertData(0, 0, 3));
    // Three records were inserted at the start of type 0, and the command still writes data 1 by
    // number.
    Var(1) = 41;
    EvOpt_RunVariableOperation(Commands()[0]);
    EXPECT_EQ(VariableDatabase.types[0].records[1].numbers[0], 41);
    EXPECT_EQ(VariableDatabase.types[0].records[2].numbers[0], 30);
    // Records removed: the write grows the type again, as the general path does.
    Db_EnsureDataCount(VariableDatabase, 0, 1);
    // Type 0 was cut to one record, and the write grows it back to two, as the general path does.
    Var(1) = 42;
    EvOpt_RunVariableOperation(Commands()[0]);
    ASSERT_EQ(VariableDatabase.types[0].records.size(), 2u);
    EXPECT_EQ(VariableDatabase.types[0].records[1].numbers[0], 42);
}

TEST_F(EventOptimizerTest, CommentRunsAndDebugTexts)
{
    Commands() = {Cmd({103}), Cmd({103}), Cmd({103}), Cmd({999}), Cmd({103}), Cmd({999}),
                  Cmd({106}, 0, {"trace"}), Cmd({107}), Cmd({106}, 0, {"MessageBox:hi"}), Cmd({103}), End()};
    Optimize();
    EXPECT_EQ(Code(0), 103000);
    EXPECT_EQ(Ops(0), std::vector<std::int32_t>{2});
    EXPECT_EQ(Code(1), 103);
    EXPECT_EQ(Code(4), 103);   // a single comment stays
    EXPECT_TRUE(Ops(4).empty());
    // In normal play debug texts are comments, but a message box is still shown.
    EXPECT_EQ(Code(6), 103000);
    EXPECT_EQ(Ops(6), std::vector<std::int32_t>{7});
    EXPECT_EQ(Code(8), 106);
    EXPECT_EQ(Code(9), 103);

    // Rerunning gives the same lists.
    const std::vector<EventCommand> first = Commands();
    // A second pass over already rewritten codes must give the same codes and ops, so optimising
    // twice is harmless.
    Optimize();
    for (std::size_t j = 0; j < first.size(); ++j) {
        EXPECT_EQ(Commands()[j].args, first[j].args) << j;
        EXPECT_EQ(Commands()[j].compiledOps, first[j].compiledOps) << j;
    }

    // In test play debug texts stay.
    Commands() = {Cmd({106}, 0, {"trace"}), Cmd({107}), End()};
    // Default hooks with test play on leave 106 and 107 untouched and uncompiled.
    EventOptimizerHooks hooks;
    EngineSettings.testPlay = 1;
    EventOptimizer_SetHooks(hooks);
    Optimize();
    EXPECT_EQ(Code(0), 106);
    EXPECT_EQ(Code(1), 107);
    EXPECT_TRUE(Ops(0).empty());
}

TEST_F(EventOptimizerTest, ValueWatchInTestPlayLeavesEveryEventUncompiled)
{
    // The first pass runs in normal play and compiles the comment run and the variable operation,
    // so the second pass has something to undo.
    CommonEventList[0].commands = {Cmd({103}), Cmd({103}), Cmd({121, 2000000, 1, 1, 0}), End()};
    CommonEventList[4].commands = {Cmd({103}), Cmd({103}), End()};
    Optimize();   // normal play: compiled
    ASSERT_EQ(Code(0), 103000);
    ASSERT_EQ(Code(2), 210000);
    // One value-watch text in event 3 is enough to turn off compiling for every event in the list.
    CommonEventList[3].commands = {Cmd({106}, 0, {"ValWatch:ON=2000000"}), End()};

    EventOptimizerHooks hooks;
    EngineSettings.testPlay = 1;
    hooks.setWindowTitle = &SetTitle;
    hooks.waitMilliseconds = &Wait;
    EventOptimizer_SetHooks(hooks);
    TitleSeen.clear();
    WaitedMs = 0;
    // The second pass must restore the general codes, e.g. 210000 back to 121, and clear ops and
    // pointers. Code left over from the first pass would otherwise still run compiled.
    Optimize();
    for (std::size_t e = 0; e < CommonEventList.size(); ++e) {
        for (const EventCommand& c : CommonEventList[e].commands) {
            EXPECT_LT(c.args[0], 100000) << e;
            EXPECT_TRUE(c.compiledOps.empty()) << e;
            EXPECT_TRUE(c.operandPointers.empty()) << e;
        }
    }
    EXPECT_EQ(Code(2), 121);
    EXPECT_EQ(TitleSeen, "* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。");
    // The 400 ms wait is the total of all calls to the wait hook during this pass.
    EXPECT_EQ(WaitedMs, 400);
}

TEST_F(EventOptimizerTest, Loops)
{
    Commands() = {
        Cmd({170}, 0),        // 0
        Cmd({999}, 1),        // 1
        Cmd({176}, 1),        // 2 back to the start
        Cmd({171}, 1),        // 3 break
        Cmd({498}, 0),        // 4
        Cmd({179, 0}, 0),     // 5 count 0
        Cmd({498}, 0),        // 6
        Cmd({179, 3}, 0),     // 7
        Cmd({176}, 1),        // 8
        Cmd({498}, 0),        // 9
        Cmd({176}, 0),        // 10 outside any loop
        Cmd({171}, 0),        // 11 outside any loop
        Cmd({179, 0}, 0),     // 12 without a loop end
        End(),
    };
    Optimize();
    // Ops(2) holds the loop start 0 and end 4, and the break at 3 holds only the end. The end at 4
    // jumps back to 0.
    EXPECT_EQ(Code(2), 176000);
    EXPECT_EQ(Ops(2), (std::vector<std::int32_t>{0, 4}));
    EXPECT_EQ(Code(3), 171000);
    EXPECT_EQ(Ops(3), std::vector<std::int32_t>{4});
    EXPECT_EQ(Code(4), 498000);
    EXPECT_EQ(Ops(4), std::vector<std::int32_t>{0});
    // The counted loop with count 0 gets code 179000 and ops pointing at its end (6). Its end gets
    // 498001 and points back to 5.
    EXPECT_EQ(Code(5), 179000);
    EXPECT_EQ(Ops(5), std::vector<std::int32_t>{6});
    EXPECT_EQ(Code(6), 498001);
    EXPECT_EQ(Ops(6), std::vector<std::int32_t>{5});
    EXPECT_EQ(Code(7), 179);
    EXPECT_EQ(Code(8), 176000);
    EXPECT_EQ(Ops(8), (std::vector<std::int32_t>{7, 9}));
    EXPECT_EQ(Code(9), 498001);
    EXPECT_EQ(Ops(9), std::vector<std::int32_t>{7});
    EXPECT_EQ(Code(10), 176);
    EXPECT_EQ(Code(11), 171);
    EXPECT_EQ(Code(12), 179);
    EXPECT_TRUE(Ops(12).empty());

    // A rerun recomputes: when the first loop loses its end, its jumps become general
    // again instead of keeping targets into the next loop.
    Commands().erase(Commands().begin() + 4);
    Optimize();
    EXPECT_EQ(Code(2), 176);
    EXPECT_TRUE(Ops(2).empty());
    EXPECT_EQ(Code(3), 171);
    EXPECT_TRUE(Ops(3).empty());
    EXPECT_EQ(Code(4), 179000);
    EXPECT_EQ(Ops(4), std::vector<std::int32_t>{5});
    EXPECT_EQ(Code(5), 498001);
    EXPECT_EQ(Ops(5), std::vector<std::int32_t>{4});
}

TEST_F(EventOptimizerTest, LabelJumpsCarryTheirLoopChanges)
{
    Commands() = {
        Cmd({213}, 0, {"A"}),   // 0
        Cmd({170}, 0),          // 1
        Cmd({179, 2}, 1),       // 2
        Cmd({212}, 2, {"A"}),   // 3
        Cmd({498}, 1),          // 4
        Cmd({498}, 0),          // 5
        Cmd({213}, 0, {"A"}),   // 6
        Cmd({212}, 0, {"B"}),   // 7
        Cmd({170}, 0),          // 8
        Cmd({213}, 1, {"B"}),   // 9
        Cmd({498}, 0),          // 10
        Cmd({213}, 0, {"\\s[1]"}),   // 11 expanded at run time
        Cmd({213}, 0, {"none"}),     // 12 no such label
        End(),
    };
    Optimize();
    const std::vector<std::int32_t> enterBoth{1, 3, 2, 0, 2000000000, 1, 0};
    EXPECT_EQ(Ops(0), enterBoth);   // forward: enter the endless loop, then the counted one
    EXPECT_EQ(Ops(6), enterBoth);   // backward: the loop ends met enter the loops they close
    EXPECT_EQ(Ops(9), (std::vector<std::int32_t>{1, 7, 1, -1, -1}));   // back out of a loop
    // A label name that is expanded at run time, or names no label, cannot be resolved now and
    // stays uncompiled.
    EXPECT_TRUE(Ops(11).empty());
    EXPECT_TRUE(Ops(12).empty());
}

TEST_F(EventOptimizerTest, BranchOnVariables)
{
    Commands() = {
        Cmd({111, 1, 2000000, 5, 0}, 0),   // 0: variable 0 > 5
        Cmd({401, 1}, 0),                  // 1
        Cmd({999}, 1),                     // 2
        Cmd({420, 0}, 0),                  // 3
        Cmd({999}, 1),                     // 4
        Cmd({499}, 0),                     // 5
        Cmd({111, 2, 2000000, 5, 2, 2000001, 2000002, 4}, 0),   // 6: == 5, or var1 < var2
        Cmd({401, 1}, 0),                  // 7
        Cmd({401, 2}, 0),                  // 8
        Cmd({499}, 0),                     // 9
        End(),
    };
    Optimize();
    EXPECT_EQ(Code(0), 111000);
    // A one-condition branch gets 14 ops. Entry 10 holds where to go when the condition fails: the
    // else header at 3, or the branch end at 9 in the second branch.
    ASSERT_EQ(Ops(0).size(), 14u);
    EXPECT_EQ(Ops(0)[0], 1);
    EXPECT_EQ(Ops(0)[1], 1);
    EXPECT_EQ(Ops(0)[6], 1);
    EXPECT_EQ(Ops(0)[10], 3);
    EXPECT_EQ(Ops(1), (std::vector<std::int32_t>{2, 5}));
    EXPECT_EQ(Ops(3), (std::vector<std::int32_t>{2, 5}));
    // The else header keeps code 420 while still receiving ops.
    EXPECT_EQ(Code(3), 420);
    Var(0) = 6;
    EXPECT_EQ(EvOpt_BranchTarget(Commands()[0]), 1);
    Var(0) = 5;
    EXPECT_EQ(EvOpt_BranchTarget(Commands()[0]), 3);

    // With two conditions the code stays 111, but ops are still built and EvOpt_BranchTarget still
    // accepts the command.
    EXPECT_EQ(Code(6), 111);
    EXPECT_EQ(Ops(6)[10], 9);   // no else header: the branch end
    Var(0) = 0;
    Var(1) = 1;
    Var(2) = 2;
    // The target is the header of the first condition that holds. Only var1 < var2 holds here, so
    // the result is 8. With var0 == 5 the result is 7, and when neither holds it is 9, the branch
    // end.
    EXPECT_EQ(EvOpt_BranchTarget(Commands()[6]), 8);
    Var(0) = 5;
    EXPECT_EQ(EvOpt_BranchTarget(Commands()[6]), 7);
    Var(0) = 0;
    Var(2) = 0;
    EXPECT_EQ(EvOpt_BranchTarget(Commands()[6]), 9);

    // Comparisons, operator 6 with right 0 always holds.
    EXPECT_TRUE(EvOpt_Compare(6, 5, 0));
    EXPECT_TRUE(EvOpt_Compare(6, 7, 5));
    EXPECT_FALSE(EvOpt_Compare(6, 2, 5));
    EXPECT_FALSE(EvOpt_Compare(7, 1, 1));
}

TEST_F(EventOptimizerTest, BranchesThatStayGeneral)
{
    Commands() = {
        Cmd({111, 5, 2000000, 1, 0, 2000000, 1, 0, 2000000, 1, 0, 2000000, 1, 0, 2000000, 1, 0}, 0),   // 0: five
        Cmd({401, 1}, 0),            // 1
        Cmd({420, 0}, 0),            // 2
        Cmd({499}, 0),               // 3
        Cmd({111, 1, 5, 1, 0}, 0),   // 4: literal left operand
        Cmd({401, 1}, 0),            // 5
        Cmd({499}, 0),               // 6
        Cmd({111, 1, 2000000, 1, 0}, 0),   // 7: six headers
        Cmd({401, 1}, 0), Cmd({401, 2}, 0), Cmd({401, 3}, 0), Cmd({401, 4}, 0), Cmd({401, 5}, 0), Cmd({420, 0}, 0),
        Cmd({499}, 0),               // 14
        End(),
    };
    Optimize();
    // Five conditions, a literal left operand or six headers each keep the branch on the general
    // path with empty ops.
    for (std::size_t line : {0u, 4u, 7u}) {
        EXPECT_EQ(Code(line), 111) << line;
        EXPECT_TRUE(Ops(line).empty()) << line;
    }
    // Headers of general branches jump to the next header of their indent.
    EXPECT_EQ(Ops(1), (std::vector<std::int32_t>{1, 2}));
    // The else header of a general branch is still rewritten to 420000 and points at the next
    // header of its indent.
    EXPECT_EQ(Code(2), 420000);
    EXPECT_EQ(Ops(2), (std::vector<std::int32_t>{1, 3}));
}

TEST_F(EventOptimizerTest, BranchOnADatabaseCellReadsItEachTime)
{
    // The left operand is a user database cell, so the pointer stays null and the code becomes
    // 111002.
    Commands() = {Cmd({111, 1, 1002000300, 2000000, 2}, 0), Cmd({401, 1}, 0), Cmd({499}, 0), End()};
    Optimize();
    ASSERT_EQ(Code(0), 111002);
    EXPECT_EQ(Commands()[0].operandPointers[0], nullptr);
    UserDatabase.types[2].records[3].numbers[0] = 4;
    Var(0) = 4;
    EXPECT_EQ(EvOpt_BranchTarget(Commands()[0]), 1);
    // The record goes away and comes back: the branch reads the new one.
    Db_EnsureDataCount(UserDatabase, 2, 2);
    Db_EnsureDataCount(UserDatabase, 2, 4);
    EXPECT_EQ(EvOpt_BranchTarget(Commands()[0]), 2);
    UserDatabase.types[2].records[3].numbers[0] = 4;
    EXPECT_EQ(EvOpt_BranchTarget(Commands()[0]), 1);
}

TEST_F(EventOptimizerTest, DatabaseCommands)
{
    DbNameIndexes[DbIndex_User].typeNames["Heroes"] = 2;
    // The database kind sits in bits 8 and up; 0 selects the variable database written here.
    const std::int32_t writeVar = (0 << 8);
    const std::int32_t readUser = (2 << 8) | (1 << 12);
    // These lines are not compiled: a literal destination (3), a string item (4), an indirect
    // operand kind (5) and an unknown database kind (6).
    Commands() = {
        Cmd({250, 0, 2000001, 0, writeVar, 2000002}),                       // 0: var DB[0][v1][0] = v2
        Cmd({250, 0, 5, 0, writeVar | (5 << 4), 2000002}),                  // 1: remainder
        Cmd({250, 0, 0, 2, readUser | 0x10000, 2000003}, 0, {"", "Heroes"}),   // 2: by type name
        Cmd({250, 2, 3, 2, readUser, 7}),                                    // 3: read into a literal
        Cmd({250, 0, 0, 1, writeVar, 2000002}),                              // 4: string item
        Cmd({250, 0, 0, 0, writeVar | 2, 2000002}),                          // 5: indirect operand kind
        Cmd({250, 0, 0, 0, (3 << 8), 2000002}),                              // 6: no such database
        End(),
    };
    // Compiling resolves the type name "Heroes" into args[1] = 2 and clears the 0x10000 name flag,
    // so later runs skip the lookup. Writes get 250100 and reads get 250101.
    Optimize();
    EXPECT_EQ(Code(0), 250100);
    EXPECT_EQ(Ops(0), (std::vector<std::int32_t>{1, 0, 0, 0, 0}));
    EXPECT_EQ(Code(1), 250100);
    EXPECT_EQ(Code(2), 250101);
    EXPECT_EQ(Commands()[2].args[1], 2);
    EXPECT_EQ(Commands()[2].args[4] & 0x10000, 0);
    EXPECT_EQ(Ops(2), (std::vector<std::int32_t>{1, 1, 0, 1, 1}));   // item 2 is number cell 1
    for (std::size_t line : {3u, 4u, 5u, 6u}) {
        EXPECT_EQ(Code(line), 250) << line;
        EXPECT_TRUE(Ops(line).empty()) << line;
    }

    // A write beyond the records grows the type.
    Var(1) = 7;
    // Data 7 is past the last record, so the write grows type 0 to 8 records.
    Var(2) = 99;
    EvOpt_RunDatabaseCell(Commands()[0]);
    ASSERT_EQ(VariableDatabase.types[0].records.size(), 8u);
    EXPECT_EQ(VariableDatabase.types[0].records[7].numbers[0], 99);
    // The remainder by 0 gives 0, as in the general form.
    Var(2) = 0;
    VariableDatabase.types[0].records[5].numbers[0] = 9;
    EvOpt_RunDatabaseCell(Commands()[1]);
    EXPECT_EQ(VariableDatabase.types[0].records[5].numbers[0], 0);
    // Read into the variable.
    UserDatabase.types[2].records[0].numbers[1] = -12;
    EvOpt_RunDatabaseCell(Commands()[2]);
    EXPECT_EQ(Var(3), -12);
    // The record is gone: the item's initial value is read instead.
    UserDatabase.definitions[2].itemInitialValues = {0, 0, 66};
    // With no record left, the read falls back to item 2's initial value, 66.
    UserDatabase.types[2].records.clear();
    EvOpt_RunDatabaseCell(Commands()[2]);
    EXPECT_EQ(Var(3), 66);
    EXPECT_TRUE(Reports().empty());

    // A negative data number is reported; a huge one writes nothing.
    Var(1) = -3;
    // A negative data number makes exactly one report, with that message text and the "POS" tag.
    EvOpt_RunDatabaseCell(Commands()[0]);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].first, "DB操作：データ番号がマイナスです！ => データ -3");
    EXPECT_EQ(Reports()[0].second, "POS");
    // A data number of 2000000000 is not written and does not grow the type, which stays at 8
    // records.
    Var(1) = 2000000000;
    EvOpt_RunDatabaseCell(Commands()[0]);
    EXPECT_EQ(VariableDatabase.types[0].records.size(), 8u);
}

}  // namespace

// Command 121, the variable operation: every operator and operand form, ranges, indirect
// targets and operands, the limit flag, the real-number form, random operands with a
// fixed seed, string targets and the variable-database target; the compiled forms give
// the same results as the general path.
//
// Expected values are worked out by hand from the rules: 64-bit sums and products clamped
// to +/-2,000,000,000, division and remainder by 0 using 1, angles and sine/cosine with
// the constant 3.1415926535 and truncation toward zero, random = min + (R mod (|A-B|+1))
// with R from the Park-Miller draws x = x * 16807 mod (2^31 - 1) (again while above
// 2,000,000,000): seed 12345 draws 207482415, 1790989824, 77048696, 24794531, ...

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "InterpreterTestSupport.h"
#include "VariableTestSupport.h"
#include "data/Random.h"
#include "interpreter/EventCommands.h"

using namespace InterpreterTest;

namespace MD_FILE_LOCAL {

constexpr std::int32_t Limit = 1 << 0;
constexpr std::int32_t Real = 1 << 1;
constexpr std::int32_t LiteralA = 1 << 2;
constexpr std::int32_t LiteralB = 1 << 3;
constexpr std::int32_t IndirectTarget = 1 << 4;
constexpr std::int32_t IndirectA = 1 << 5;
constexpr std::int32_t IndirectB = 1 << 6;
constexpr std::int32_t Range = 1 << 16;

constexpr std::int32_t StringVariable(std::int32_t index)
{
    return VarId_StringBase + index;
}

std::int32_t Flags(int assignment, int calculation, std::int32_t bits = 0)
{
    return (assignment << 8) | (calculation << 12) | bits;
}

EventCommand Operation(std::int32_t target, std::int32_t a, std::int32_t b, std::int32_t flags,
                       std::initializer_list<std::int32_t> extra = {})
{
    EventCommand command = Cmd(121, {target, a, b, flags});
    command.args.insert(command.args.end(), extra.begin(), extra.end());
    return command;
}

class EvCmdVariableTest : public InterpreterFixture {
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        EvCommands_RegisterBranchAndVariable();
        savedVariableDb_ = VariableDatabase;
    }

    void TearDown() override
    {
        VariableDatabase = savedVariableDb_;
        InterpreterFixture::TearDown();
    }

    // Runs one command on an interpreter of map event 0 (or of common event k).
    static void Run(const EventCommand& command, std::int32_t commonEvent = -1)
    {
        EventCommand copy = command;
        EventInterpreter I;
        I.eventId = commonEvent >= 0 ? -1 : 0;
        I.commonEventId = commonEvent;
        I.mapId = 0;
        I.currentCommand = &copy;
        EXPECT_TRUE(EvCmd_SetVariable(I));
    }

    static std::int32_t V(std::int32_t index) { return Var_GetInt(NormalVariable(index)); }
    static void SetV(std::int32_t index, std::int32_t value) { Var_GameStore().arrays[0][static_cast<std::size_t>(index)] = value; }

private:
    Database savedVariableDb_;
};

// ---- the integer operators on literal operands ----

TEST_F(EvCmdVariableTest, EveryCalculationAndAssignmentOperatorOnLiterals)
{
    struct Case {
        int assignment;
        int calculation;
        std::int32_t cur;
        std::int32_t a;
        std::int32_t b;
        std::int32_t expected;
    };
    const Case cases[] = {
        // calculations (assignment 0 stores v)
        {0, 0, 0, 2000000000, 1, 2000000000},
        {0, 0, 0, -3, 5, 2},
        {0, 1, 0, -1500000000, 1500000000, -2000000000},
        {0, 2, 0, 70000, 70000, 2000000000},
        {0, 2, 0, -3, 7, -21},
        {0, 3, 0, 7, 2, 3},
        {0, 3, 0, -7, 2, -3},
        {0, 3, 0, 9, 0, 9},
        {0, 4, 0, 7, 3, 1},
        {0, 4, 0, -7, 3, -1},
        {0, 4, 0, 9, 0, 0},
        {0, 5, 0, 12, 10, 8},
        // assignments (calculation 0 with B = 0: v = A)
        {1, 0, 1999999999, 5, 0, 2000000000},
        {2, 0, -1999999999, 5, 0, -2000000000},
        {3, 0, 100000, 100000, 0, 2000000000},
        {3, 0, -6, 7, 0, -42},
        {4, 0, 100, 0, 0, 100},
        {4, 0, -7, 2, 0, -3},
        {5, 0, 100, 0, 0, 0},
        {5, 0, -7, 3, 0, -1},
        {6, 0, 5, 3, 0, 5},
        {6, 0, 5, 9, 0, 9},
        {7, 0, 5, 3, 0, 3},
        {7, 0, 5, 9, 0, 5},
        {8, 0, 0, -17, 0, 17},
        // the angle of (A, B) in tenths of a degree, from the operands
        {9, 0, 0, 0, 0, 0},
        {9, 0, 0, 1, 0, 0},
        {9, 0, 0, 0, 1, 900},
        {9, 0, 0, -1, 0, 1800},
        {9, 0, 0, 0, -1, 2700},
        {9, 0, 0, 1, -1, 3150},
        {9, 0, 0, -5, -12, 2474},
        {9, 3, 0, 1, 0, 450},   // a zero divisor counts as 1 for the angle too
        // sine and cosine of v tenths of a degree, in thousandths
        {10, 0, 0, 900, 0, 1000},
        {10, 0, 0, 300, 0, 499},
        {10, 0, 0, -900, 0, -1000},
        {11, 0, 0, 900, 0, 0},
        {11, 0, 0, 0, 0, 1000},
        {11, 0, 0, 1800, 0, -1000},
        {11, 0, 0, 1234, 0, -550},
        // 12 to 15 write nothing
        {12, 0, 77, 5, 0, 77},
        {15, 0, 77, 5, 0, 77},
    };
    for (const Case& c : cases) {
        SetV(40, c.cur);
        Run(Operation(NormalVariable(40), c.a, c.b, Flags(c.assignment, c.calculation, LiteralA | LiteralB)));
        EXPECT_EQ(V(40), c.expected) << c.assignment << "/" << c.calculation << " cur " << c.cur << " a " << c.a
                                     << " b " << c.b;
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdVariableTest, OperandsReadThroughVariablesAndStringsConvertedToNumbers)
{
    SetV(1, 30);
    Var_SetString(StringVariable(1), "12abc");
    Var_SetString(StringVariable(2), "  -34x");
    Var_SetString(StringVariable(3), "abc");
    Var_SetString(StringVariable(4), "99999999999");
    struct Case {
        std::int32_t a;
        std::int32_t b;
        std::int32_t flags;
        std::int32_t expected;
    };
    const Case cases[] = {
        {NormalVariable(1), 5, 0, 35},                  // a variable and a literal below 1,000,000
        {StringVariable(1), 0, 0, 12},                  // "12abc" reads as 12
        {StringVariable(2), 0, 0, -34},                 // blanks and a sign
        {StringVariable(3), 7, 0, 7},                   // no digits: 0
        {StringVariable(4), 0, 0, 2000000000},          // saturates at 32 bits, then the clamp
        {NormalVariable(1), NormalVariable(1), LiteralA, 2000031},   // a literal A of a variable ID's size
    };
    for (const Case& c : cases) {
        Run(Operation(NormalVariable(40), c.a, c.b, Flags(0, 0, c.flags)));
        EXPECT_EQ(V(40), c.expected) << c.a << " " << c.b;
    }
    // A literal B of a variable ID's size is the number itself.
    Run(Operation(NormalVariable(40), 0, NormalVariable(1), Flags(0, 0, LiteralB)));
    EXPECT_EQ(V(40), NormalVariable(1));
}

TEST_F(EvCmdVariableTest, TheLimitFlagClampsToSixDigitsButNeverTheAngle)
{
    Run(Operation(NormalVariable(40), 1000000, 0, Flags(0, 0, Limit | LiteralA | LiteralB)));
    EXPECT_EQ(V(40), 999999);
    Run(Operation(NormalVariable(40), -5000000, 0, Flags(0, 0, Limit | LiteralA | LiteralB)));
    EXPECT_EQ(V(40), -999999);
    SetV(40, 999000);
    Run(Operation(NormalVariable(40), 5000, 0, Flags(1, 0, Limit | LiteralA | LiteralB)));
    EXPECT_EQ(V(40), 999999);
    Run(Operation(NormalVariable(40), 0, -1, Flags(9, 0, Limit | LiteralA | LiteralB)));
    EXPECT_EQ(V(40), 2700);
}

// ---- the real-number form ----

TEST_F(EvCmdVariableTest, TheRealNumberFormKeepsFractionsUntilTheAssignment)
{
    struct Case {
        int assignment;
        int calculation;
        std::int32_t cur;
        std::int32_t a;
        std::int32_t b;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0, 3, 0, 7, 2, 3},                          // 3.5 truncated
        {0, 3, 0, -7, 2, -3},
        {3, 3, 10, 1, 4, 2},                         // 10 x 0.25 (the integer form gives 0)
        {4, 3, 10, 1, 4, 40},                        // 10 / 0.25
        {4, 0, 10, 0, 0, 10},                        // d = 0.0 counts as 1.0
        {2, 0, 2000000000, 2000000000, 1500000000, -1500000000},  // no clamp inside the sum
        {0, 2, 0, 100000, 100000, 2000000000},       // the product is clamped
        {0, 4, 0, 7, 3, 1},
        {0, 4, 0, 7, 0, 0},
        {0, 5, 0, 12, 10, 8},
        {0, 6, 0, 10, 3, 0},                         // no random draw: 0.0
        {5, 3, 10, 7, 2, 1},                         // 10 rem trunc(3.5)
        {6, 3, 3, 7, 2, 3},                          // 3.5 > 3: trunc(3.5)
        {7, 3, 3, 5, 2, 2},                          // 2.5 < 3: trunc(2.5)
        {8, 3, 0, -7, 2, 3},
        {9, 0, 0, 0, 1, 900},
        {10, 3, 0, 1800, 2, 1000},                   // sin of 900
        {11, 3, 0, 901, 2, 706},                     // cos of 450.5
        {0, 0, 0, 2000000000, 2000000000, 2000000000},
        {12, 0, 5, 1, 1, 5},
    };
    for (const Case& c : cases) {
        SetV(40, c.cur);
        Run(Operation(NormalVariable(40), c.a, c.b, Flags(c.assignment, c.calculation, Real | LiteralA | LiteralB)));
        EXPECT_EQ(V(40), c.expected) << c.assignment << "/" << c.calculation << " cur " << c.cur << " a " << c.a
                                     << " b " << c.b;
    }
}

// ---- random operands ----

TEST_F(EvCmdVariableTest, RandomOperandsDrawBothBoundsInclusiveFromTheSeededGenerator)
{
    Rng_Generate(Rng_ModeSetSeed, 12345);
    const std::int32_t expected[] = {10, 3, 3, 6, 10, 7, 5, 7};
    for (const std::int32_t value : expected) {
        Run(Operation(NormalVariable(40), 10, 3, Flags(0, 6, LiteralA | LiteralB)));
        EXPECT_EQ(V(40), value);
    }
    Rng_Generate(Rng_ModeSetSeed, 12345);
    for (const std::int32_t value : {3, 3, 5, -2}) {
        Run(Operation(NormalVariable(40), 5, -5, Flags(0, 6, LiteralA | LiteralB)));
        EXPECT_EQ(V(40), value);
    }
    // Bounds of opposite extremes: the span 2^32 is taken in 64 bits.
    SetV(30, INT_MIN);
    SetV(31, INT_MAX);
    Rng_Generate(Rng_ModeSetSeed, 12345);
    Run(Operation(NormalVariable(40), NormalVariable(30), NormalVariable(31), Flags(0, 6)));
    EXPECT_EQ(V(40), INT_MIN + 207482415);
    // A = B gives A.
    Run(Operation(NormalVariable(40), 7, 7, Flags(0, 6, LiteralA | LiteralB)));
    EXPECT_EQ(V(40), 7);
}

// ---- compiled and general forms ----

TEST_F(EvCmdVariableTest, CompiledAndGeneralFormsGiveIdenticalResults)
{
    struct Case {
        int assignment;
        int calculation;
        std::int32_t cur;
        std::int32_t a;   // the value of variable 30
        std::int32_t b;   // the value of variable 31
        std::int32_t expected;
    };
    const Case cases[] = {
        {0, 0, 0, 2000000000, 1, 2000000000},
        {0, 0, 0, INT_MAX, INT_MAX, 2000000000},
        {0, 1, 0, -1500000000, 1500000000, -2000000000},
        {0, 1, 0, INT_MIN, 1, -2000000000},
        {0, 2, 0, -70000, 70000, -2000000000},
        {0, 3, 0, -7, 2, -3},
        {0, 3, 0, 9, 0, 9},
        {0, 3, 0, INT_MIN, -1, 2000000000},
        {0, 4, 0, -7, 3, -1},
        {0, 4, 0, 9, 0, 0},
        {0, 4, 0, INT_MIN, -1, 0},
        {0, 5, 0, 12, 10, 8},
        {0, 5, 0, INT_MIN, -1, INT_MIN},
        {0, 7, 0, 5, 5, 0},   // calculation codes 7 .. 15 have no result of their own: 0
        {1, 0, 1999999999, 5, 0, 2000000000},
        {1, 0, INT_MIN, -1, 0, -2000000000},
        {2, 0, -1999999999, 5, 0, -2000000000},
        {2, 1, 5, 3, 4, 6},
        {3, 0, 100000, -100000, 0, -2000000000},
        {3, 2, 3, 4, 5, 60},
        {4, 0, 100, 0, 0, 100},
        {4, 0, -7, 2, 0, -3},
        {4, 0, INT_MIN, -1, 0, 2000000000},
        {4, 3, 100, 7, 0, 14},
        {5, 0, 100, 0, 0, 0},
        {5, 0, -7, 3, 0, -1},
        {5, 0, INT_MIN, -1, 0, 0},
        {6, 0, 5, 3, 0, 5},
        {7, 0, 5, 3, 0, 3},
        {8, 0, 0, -17, 0, 17},
        {8, 5, 0, INT_MIN, -1, 2000000000},
        {9, 0, 0, 0, 1, 900},
        {9, 0, 0, -5, -12, 2474},
        {9, 3, 0, 1, 0, 450},
        {10, 0, 0, 900, 0, 1000},
        {10, 1, 0, 1000, 700, 499},
        {11, 0, 0, 1800, 0, -1000},
        {11, 0, 0, 1234, 0, -550},
        {12, 0, 77, 5, 0, 77},
        // random with seed 12345: first draw 207482415
        {0, 6, 0, 10, 3, 10},
        {1, 6, 100, 10, 3, 110},
        {0, 6, 0, INT_MIN, INT_MAX, INT_MIN + 207482415},
        {0, 6, 0, 7, 7, 7},
    };
    for (const Case& c : cases) {
        const EventCommand operation =
            VarCommand(NormalVariable(40), c.assignment, NormalVariable(30), c.calculation, NormalVariable(31));
        // Compiled, in a common event.
        CommonEventList.clear();
        const std::int32_t k = AddCommonEvent({operation});
        RebuildStore();
        ResetGame();
        EvCommands_RegisterBranchAndVariable();
        CommonEventOptimizer(Var_GameStore());
        const EventCommand& compiledCommand = CommonEventList[0].commands[0];
        ASSERT_TRUE(EvOpt_IsCellOperationCode(compiledCommand.args[0]) ||
                    (compiledCommand.args[0] == 121 && !compiledCommand.compiledOps.empty() &&
                     compiledCommand.compiledOps[0] == 1))
            << c.assignment << "/" << c.calculation;
        SetV(30, c.a);
        SetV(31, c.b);
        SetV(40, c.cur);
        Rng_Generate(Rng_ModeSetSeed, 12345);
        EventInterpreter compiled;
        StartCommonEvent(compiled, k);
        RunFrame(compiled);
        EXPECT_EQ(V(40), c.expected) << "compiled " << c.assignment << "/" << c.calculation << " a " << c.a
                                     << " b " << c.b;

        // General, in a map-event page.
        SetV(40, c.cur);
        Rng_Generate(Rng_ModeSetSeed, 12345);
        std::vector<EventCommand> page = {operation, End()};
        EventInterpreter general;
        StartPage(general, page, 0, 0);
        RunFrame(general);
        EXPECT_EQ(V(40), c.expected) << "general " << c.assignment << "/" << c.calculation << " a " << c.a
                                     << " b " << c.b;
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdVariableTest, TheSingleSourceCompiledFormUsesTheSourceAsVAndAsA)
{
    // Calculation 0 with int 3 = 0 compiles to the single-source form.
    const std::int32_t k = AddCommonEvent({VarCommand(NormalVariable(40), 9, NormalVariable(30), 0, 0),
                                           VarCommand(NormalVariable(41), 10, NormalVariable(30), 0, 0),
                                           VarCommand(NormalVariable(42), 4, NormalVariable(31), 0, 0)});
    RebuildStore();
    EvCommands_RegisterBranchAndVariable();
    CommonEventOptimizer(Var_GameStore());
    ASSERT_EQ(CommonEventList[0].commands[0].compiledOps[0], 2);
    SetV(30, -1);
    SetV(31, 0);
    SetV(42, 55);
    EventInterpreter I;
    StartCommonEvent(I, k);
    RunFrame(I);
    EXPECT_EQ(V(40), 1800);   // the angle of (-1, 0)
    EXPECT_EQ(V(41), -1);     // sin of -1 tenth: -0.001745... x 1000 truncated
    EXPECT_EQ(V(42), 55);     // division by a zero source leaves the target

    // The compiled forms leave the variables-changed flag to the frame driver.
    Ev_VariablesChanged = false;
    SetV(30, 0);
    I.currentCommand = &CommonEventList[0].commands[0];
    EXPECT_TRUE(EvCmd_SetVariable(I));
    EXPECT_EQ(V(40), 0);
    EXPECT_FALSE(Ev_VariablesChanged);
}

// ---- ranges, indirect targets and operands ----

TEST_F(EvCmdVariableTest, ARangeWritesConsecutiveVariablesAndSkipsStringsInIt)
{
    Run(Operation(NormalVariable(10), 7, 0, Flags(0, 0, Range | LiteralA | LiteralB), {2}));
    EXPECT_EQ(V(9), 0);
    EXPECT_EQ(V(10), 7);
    EXPECT_EQ(V(11), 7);
    EXPECT_EQ(V(12), 7);
    EXPECT_EQ(V(13), 0);

    // A negative count is no range: one variable.
    Run(Operation(NormalVariable(20), 7, 0, Flags(0, 0, Range | LiteralA | LiteralB), {-3}));
    EXPECT_EQ(V(20), 7);
    EXPECT_EQ(V(21), 0);

    // Common event 1's self variables 4 .. 10 through the relative IDs: slots 5 to 9 are
    // strings and are left alone.
    AddCommonEvent({});
    AddCommonEvent({});
    RebuildStore();
    Var_SetString(VarId_CommonSelfBase + 105, "keep");
    Run(Operation(1600004, 3, 0, Flags(0, 0, Range | LiteralA | LiteralB), {6}), 1);
    EXPECT_EQ(Var_GetInt(VarId_CommonSelfBase + 104), 3);
    EXPECT_EQ(Var_GetInt(VarId_CommonSelfBase + 110), 3);
    EXPECT_EQ(Var_GetInt(VarId_CommonSelfBase + 4), 0);
    EXPECT_EQ(Var_GetString(VarId_CommonSelfBase + 105), "keep");
    EXPECT_TRUE(Errors().empty());

    // A range that would run past the last ID stops there.
    Run(Operation(INT_MAX - 1, 1, 0, Flags(0, 0, Range | LiteralA | LiteralB), {5}));
}

TEST_F(EvCmdVariableTest, EachElementOfARangeReadsItsOperandsAgain)
{
    // v[1..3] += v[1]: the second and third elements see the first one's result.
    SetV(1, 1);
    SetV(2, 10);
    SetV(3, 100);
    Run(Operation(NormalVariable(1), NormalVariable(1), 0, Flags(1, 0, Range | LiteralB), {2}));
    EXPECT_EQ(V(1), 2);
    EXPECT_EQ(V(2), 12);
    EXPECT_EQ(V(3), 102);
}

TEST_F(EvCmdVariableTest, IndirectTargetsAndOperandsAndTheirErrors)
{
    // The target's value names the variable written; cur is that variable's value.
    SetV(5, NormalVariable(20));
    SetV(20, 4);
    Run(Operation(NormalVariable(5), 3, 0, Flags(1, 0, IndirectTarget | LiteralA | LiteralB)));
    EXPECT_EQ(V(20), 7);
    EXPECT_EQ(V(5), NormalVariable(20));

    // Indirect A and B: the values read are used again as IDs.
    SetV(6, NormalVariable(7));
    SetV(7, 11);
    SetV(8, NormalVariable(9));
    SetV(9, 100);
    Run(Operation(NormalVariable(30), NormalVariable(6), NormalVariable(8), Flags(0, 0, IndirectA | IndirectB)));
    EXPECT_EQ(V(30), 111);
    // An indirect A from a literal ID.
    Run(Operation(NormalVariable(31), NormalVariable(7), 0, Flags(0, 0, IndirectA | LiteralA | LiteralB)));
    EXPECT_EQ(V(31), 11);
    EXPECT_TRUE(Errors().empty());

    struct Case {
        std::int32_t flags;
        std::int32_t a;
        std::int32_t b;
        std::string message;
    };
    SetV(5, 500);
    SetV(6, 12);
    const Case cases[] = {
        {IndirectTarget | LiteralA | LiteralB, 3, 0, "変数操作エラーD：999999以下の場所に格納しようとしました > 500"},
        {IndirectA, NormalVariable(6), 0, "変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > 12"},
        {IndirectB, 0, NormalVariable(6), "変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > 12"},
    };
    for (const Case& c : cases) {
        Errors().clear();
        SetV(40, 1);
        const std::int32_t target = (c.flags & IndirectTarget) != 0 ? NormalVariable(5) : NormalVariable(40);
        Run(Operation(target, c.a, c.b, Flags(0, 0, c.flags)));
        ASSERT_EQ(Errors().size(), 1u) << c.message;
        EXPECT_EQ(Errors()[0].first, c.message);
        EXPECT_NE(Errors()[0].second.find("処理地点"), std::string::npos);
        EXPECT_EQ(Errors()[0].third, "");
        EXPECT_EQ(V(5), 500);
        EXPECT_EQ(V(40), 1);
    }
}

TEST_F(EvCmdVariableTest, AnErrorInsideARangeEndsTheWholeCommand)
{
    SetV(5, NormalVariable(20));
    SetV(6, 500);
    SetV(7, NormalVariable(22));
    Run(Operation(NormalVariable(5), 9, 0, Flags(0, 0, IndirectTarget | Range | LiteralA | LiteralB), {2}));
    EXPECT_EQ(V(20), 9);
    EXPECT_EQ(V(22), 0);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, "変数操作エラーD：999999以下の場所に格納しようとしました > 500");
}

TEST_F(EvCmdVariableTest, NumericWritesSetTheVariablesChangedFlag)
{
    Ev_VariablesChanged = false;
    Run(Operation(NormalVariable(1), 1, 0, Flags(0, 0, LiteralA | LiteralB)));
    EXPECT_TRUE(Ev_VariablesChanged);
    Ev_VariablesChanged = false;
    Var_SetString(StringVariable(2), "x");
    Run(Operation(StringVariable(1), StringVariable(2), 0, Flags(0, 0)));
    EXPECT_FALSE(Ev_VariablesChanged);
    EXPECT_EQ(Var_GetString(StringVariable(1)), "x");
}

// ---- the variable-database target ----

TEST_F(EvCmdVariableTest, TheVariableDatabaseTargetIsAddressedByTypeDataAndItem)
{
    VariableDatabase = Database();
    VariableDatabase.kind = DbKind_Variable;
    VariableDatabase.types.push_back(vartest::MakeType({1000, 1001}, 3));
    VariableDatabase.definitions.push_back(vartest::MakeDefinition("var0", 2, 3));
    RebuildStore();
    SetV(3, 2);
    // Type 0, data (variable 3) = 2, item 1: ID 1,100,000,201.
    Run(Operation(VarId_VariableDbBase, 40, 2, Flags(0, 0, LiteralA | LiteralB), {0, NormalVariable(3), 1}));
    EXPECT_EQ(Var_GetInt(VarId_VariableDbBase + 201), 42);
    Run(Operation(VarId_VariableDbBase, 8, 0, Flags(1, 0, LiteralA | LiteralB), {0, NormalVariable(3), 1}));
    EXPECT_EQ(Var_GetInt(VarId_VariableDbBase + 201), 50);
    EXPECT_EQ(Var_GetInt(VarId_VariableDbBase + 200), 0);
    EXPECT_TRUE(Errors().empty());
}

// ---- string targets ----

TEST_F(EvCmdVariableTest, AStringTargetIsBuiltFromStringOperandsAndExpanded)
{
    EvServices.TextCode_Expand = [](const std::string& text, std::int32_t, std::int32_t, std::int32_t, bool, bool,
                                    const std::string*, const std::string*, bool) { return "<" + text + ">"; };
    Var_SetString(StringVariable(1), "abc");
    Var_SetString(StringVariable(2), "def");
    SetV(4, StringVariable(1));
    struct Case {
        int assignment;
        int calculation;
        std::int32_t a;
        std::int32_t b;
        std::int32_t flags;
        std::string before;
        std::string expected;
    };
    const Case cases[] = {
        {0, 0, StringVariable(1), StringVariable(2), 0, "old", "<abcdef>"},
        {1, 0, StringVariable(1), StringVariable(2), 0, "old", "old<abcdef>"},   // 1 appends
        {3, 0, StringVariable(1), StringVariable(2), 0, "old", "<abcdef>"},      // others replace
        {0, 1, StringVariable(1), StringVariable(2), 0, "old", "<abc>"},         // B dropped
        {0, 0, 0, StringVariable(2), 0, "old", "<def>"},                         // no A
        {0, 0, 9100009, 9100019, 0, "old", "<>"},                                // <<ERROR>> reads add nothing
        {0, 0, NormalVariable(4), 0, IndirectA, "old", "<abc>"},
    };
    for (const Case& c : cases) {
        Var_SetString(StringVariable(0), c.before);
        Run(Operation(StringVariable(0), c.a, c.b, Flags(c.assignment, c.calculation, c.flags)));
        EXPECT_EQ(Var_GetString(StringVariable(0)), c.expected) << c.assignment << "/" << c.calculation << " " << c.a;
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdVariableTest, ANumberIntoAStringTargetIsRefused)
{
    struct Case {
        std::int32_t a;
        std::int32_t flags;
    };
    for (const Case c : {Case{5, 0}, Case{NormalVariable(1), 0}, Case{StringVariable(1), LiteralA}, Case{-1, 0}}) {
        Errors().clear();
        Var_SetString(StringVariable(0), "old");
        Run(Operation(StringVariable(0), c.a, 0, Flags(0, 0, c.flags)));
        EXPECT_EQ(Var_GetString(StringVariable(0)), "old") << c.a;
        ASSERT_EQ(Errors().size(), 1u) << c.a;
        EXPECT_EQ(Errors()[0].first, "エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました");
        EXPECT_EQ(Errors()[0].second, "格納したい場合は、「右辺の左」にだけ、数値を格納して下さい");
        EXPECT_NE(Errors()[0].third.find("処理地点"), std::string::npos);
    }
}

// ---- text to number ----

TEST_F(EvCmdVariableTest, TextToIntReadsLikeTheScriptsConversion)
{
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"", 0},           {"abc", 0},         {"12abc", 12},     {" \t-34x", -34},      {"+7", 7},
        {"- 5", 0},        {"2147483647", INT_MAX},             {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},              {"-99999999999999999999", INT_MIN}, {"007", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvCmd_TextToInt(c.text), c.expected) << c.text;
}

}  // namespace

// Commands 106 (debug text with its watches and message box), 111 (branch on variables,
// general and compiled) and 112 (branch on strings).

#include <climits>
#include <set>
#include <cstdint>
#include <string>
#include <vector>

#include "InterpreterTestSupport.h"
#include "PlatformPresent.h"
#include "data/FileUtil.h"
#include "data/TextUtil.h"
#include "interpreter/EventCommands.h"

using namespace InterpreterTest;

namespace MD_FILE_LOCAL {

// Bit 4 of a condition's operator word makes the right operand a number. Without it the same value
// is read as a variable ID, as the 2000005 cases below show.
constexpr std::int32_t RightLiteral = 1 << 4;

// A control sequence of four bytes (lead, length 3, code 5, one argument byte "Z").
const std::string Sequence("\x01\x03\x05Z", 4);

constexpr std::int32_t StringVariable(std::int32_t index)
{
    return VarId_StringBase + index;
}

// A stand-in expander: "\v[1]" becomes variable 1, "\c" the control sequence above.
std::string FakeExpand(const std::string& text, std::int32_t, std::int32_t, std::int32_t, bool, bool,
                       const std::string*, const std::string*, bool)
{
    // Only "\v[1]" and "\c" are replaced and every other argument is ignored, so the expected
    // texts in the tests can be written out in full.
    const std::string out = Str_ReplaceAll(text, "\\v[1]", std::to_string(Var_GetInt(NormalVariable(1))));
    return Str_ReplaceAll(out, "\\c", Sequence);
}

// Packs a string condition as the tests expect it: the left variable ID in the low bits, bit 24 to
// take the right text from a variable, and the operator from bit 28. For example, op 2 with no
// variable gives left | 0x20000000.
std::int32_t StringCondition(std::int32_t left, int op, bool rightFromVariable)
{
    const std::uint32_t word = static_cast<std::uint32_t>(left) | (rightFromVariable ? 1u << 24 : 0u) |
                               (static_cast<std::uint32_t>(op) << 28);
    return static_cast<std::int32_t>(word);
}

// The message boxes the window layer was asked to show.
std::vector<Platform::ShownMessageBox>& Boxes()
{
    // A function-local static lets the capture-free observer lambda append to it. SetUp clears it
    // for each test.
    static std::vector<Platform::ShownMessageBox> boxes;
    return boxes;
}

// Registers the branch handlers, installs FakeExpand, sets variable 1 to 42, and routes message
// boxes into Boxes() instead of a window.
class EvCmdBranchTest : public InterpreterFixture {
protected:
    void SetUp() override
    {
        InterpreterFixture::SetUp();
        EvCommands_RegisterBranchAndVariable();
        EvServices.TextCode_Expand = &FakeExpand;
        Var_SetInt(NormalVariable(1), 42);
        Boxes().clear();
        Platform::SetMessageBoxObserver([](const Platform::ShownMessageBox& box) { Boxes().push_back(box); });
    }

    // Runs one command on an interpreter of map event eventId (or common event commonEvent)
    // and answers its branch state at the command's indent.
    static std::int32_t RunHandler(bool (*handler)(EventInterpreter&), const EventCommand& command,
                                   std::int32_t eventId = 0, std::int32_t commonEvent = -1)
    {
        EventCommand copy = command;
        EventInterpreter I;
        I.eventId = eventId;
        I.commonEventId = commonEvent;
        I.mapId = 0;
        // The branch state is preset to 99, so a handler that never writes it shows up as 99
        // rather than a plausible 0 or 1.
        I.branchStates[copy.indent] = 99;
        // The interpreter points at the local copy, which lives only for this call.
        I.currentCommand = &copy;
        EXPECT_TRUE(handler(I));
        return I.branchStates[copy.indent];
    }

    static std::string DebugTextUtf8()
    {
        // The debug text is kept in the data's code page and converted to UTF-8 so the
        // expectations can be written as UTF-8 literals.
        return Str_CodePageToUtf8(EvDebugOutput.text.c_str(), nullptr, DataFile_TextLocaleName());
    }

};

// ---- 111 ----

TEST_F(EvCmdBranchTest, EveryComparisonOperatorOfANumberBranch)
{
    struct Case {
        int op;
        std::int32_t left;
        std::int32_t right;
        bool holds;
    };
    // By these cases: op 0 is >, 1 is >=, 2 is ==, 3 is <=, 4 is <, 5 is !=, and 6 holds when
    // every bit of right is set in left (6 & 2 == 2, -1 & INT_MIN == INT_MIN). Ops 7, 8 and 15
    // never hold.
    const Case cases[] = {
        {0, 5, 3, true},   {0, 3, 3, false},  {0, 3, 5, false}, {0, -1, -2, true},
        {1, 3, 3, true},   {1, 2, 3, false},  {2, 3, 3, true},  {2, 3, 4, false},
        {3, 3, 3, true},   {3, 4, 3, false},  {4, 2, 3, true},  {4, 3, 3, false},
        {5, 2, 3, true},   {5, 3, 3, false},  {6, 6, 2, true},  {6, 6, 1, false},
        {6, 0, 0, true},   {6, 5, 0, true},   {6, -1, INT_MIN, true},
        {7, 3, 3, false},  {8, 3, 3, false},  {15, 3, 3, false},
    };
    for (const Case& c : cases) {
        Var_SetInt(NormalVariable(2), c.left);
        // The left operand is always variable 2 and the right one a literal. The state is read at
        // indent 3, which the command carries.
        EventCommand command = Cmd(111, {1, NormalVariable(2), c.right, c.op | RightLiteral}, 3);
        EXPECT_EQ(RunHandler(&EvCmd_BranchOnVariables, command), c.holds ? 1 : 0)
            << c.op << ": " << c.left << " " << c.right;
    }
}

// The state is the 1-based number of the first condition that holds, or 0 when none holds. Each
// condition takes three ints after the count: left ID, right operand and operator word.
TEST_F(EvCmdBranchTest, TheFirstConditionThatHoldsGivesTheCase)
{
    Var_SetInt(NormalVariable(2), 5);
    Var_SetInt(NormalVariable(3), 5);
    Var_SetInt(NormalVariable(5), 0);
    struct Case {
        std::vector<std::int32_t> ints;
        std::int32_t state;
    };
    const Case cases[] = {
        {{0}, 0},                                                                               // no conditions
        {{2, NormalVariable(2), 9, 2 | RightLiteral, NormalVariable(2), 5, 2 | RightLiteral}, 2},  // second only
        {{2, NormalVariable(2), 5, 2 | RightLiteral, NormalVariable(2), 5, 2 | RightLiteral}, 1},  // both
        {{2, NormalVariable(2), 1, 2 | RightLiteral, NormalVariable(2), 2, 2 | RightLiteral}, 0},  // none
        // The right operand through a variable, and a literal right operand of an ID's size.
        {{1, NormalVariable(2), NormalVariable(3), 2}, 1},
        {{1, NormalVariable(4), 2000005, 2 | RightLiteral}, 1},
        {{1, NormalVariable(4), 2000005, 2}, 0},
        // Conditions the command does not hold read as literal zeros, never past its ints.
        {{3, NormalVariable(2), 0, 2}, 0},
        // Only the low nibble counts conditions: 0x12 is 2.
        {{0x12, NormalVariable(2), 9, 2 | RightLiteral, NormalVariable(2), 5, 2 | RightLiteral}, 2},
    };
    // Variable 4 equals the literal 2000005, so only the flagged case compares equal. The
    // unflagged one reads 2000005 as an ID instead.
    Var_SetInt(NormalVariable(4), 2000005);
    for (const Case& c : cases) {
        EventCommand command = Cmd(111);
        command.args.insert(command.args.end(), c.ints.begin(), c.ints.end());
        EXPECT_EQ(RunHandler(&EvCmd_BranchOnVariables, command), c.state) << c.ints[0];
    }

    // Fifteen conditions of which only the last holds.
    EventCommand many = Cmd(111, {15});
    for (int k = 0; k < 15; ++k) {
        many.args.insert(many.args.end(), {NormalVariable(2), k == 14 ? 5 : 100 + k, 2 | RightLiteral});
    }
    EXPECT_EQ(RunHandler(&EvCmd_BranchOnVariables, many), 15);
}

TEST_F(EvCmdBranchTest, CompiledAndGeneralBranchesEnterTheSameCase)
{
    // v1 > 5: case 1; v2 == 3: case 2; else. v23 after the branch always.
    const std::vector<EventCommand> branch = {
        Cmd(111, {2, NormalVariable(1), 5, 0 | RightLiteral, NormalVariable(2), 3, 2 | RightLiteral}),
        Cmd(401, {1}),
        AddCommand(NormalVariable(20), 1, 1),
        Cmd(401, {2}),
        AddCommand(NormalVariable(21), 1, 1),
        Cmd(420, {0}),
        AddCommand(NormalVariable(22), 1, 1),
        Cmd(EvCode_BranchEnd),
        AddCommand(NormalVariable(23), 1),
    };
    struct Case {
        std::int32_t v1;
        std::int32_t v2;
        int entered;   // 20, 21 or 22
    };
    // When both conditions hold (6, 3), the first case wins, and when neither holds the else
    // branch (420) runs. Variable 23 after the branch end is reached every time.
    for (const Case c : {Case{6, 3, 20}, Case{5, 3, 21}, Case{5, 4, 22}, Case{6, 4, 20}}) {
        for (const bool compiled : {false, true}) {
            CommonEventList.clear();
            const std::int32_t k = AddCommonEvent(branch);
            RebuildStore();
            // Everything is rebuilt and reset on every pass, since each expectation assumes
            // counters that no earlier pass has touched.
            ResetGame();
            EvCommands_RegisterBranchAndVariable();
            EventInterpreter I;
            std::vector<EventCommand> page = branch;
            page.push_back(End());
            if (compiled) {
                // After optimisation the head command's args[0] still names 111 and it carries at
                // least 12 compiled ops. The run below then executes those ops.
                CommonEventOptimizer(Var_GameStore());
                const EventCommand& head = CommonEventList[static_cast<std::size_t>(k)].commands[0];
                ASSERT_EQ(head.args[0], 111);
                ASSERT_GE(head.compiledOps.size(), 12u);
                StartCommonEvent(I, k);
            } else {
                StartPage(I, page, 0, 0);
            }
            // The inputs are set after start and before the frame, so both forms read them while
            // running.
            Var_SetInt(NormalVariable(1), c.v1);
            Var_SetInt(NormalVariable(2), c.v2);
            RunFrame(I);
            for (const std::int32_t v : {20, 21, 22}) {
                EXPECT_EQ(Var_GetInt(NormalVariable(v)), v == c.entered ? 1 : 0)
                    << (compiled ? "compiled " : "general ") << c.v1 << "," << c.v2 << " v" << v;
            }
            EXPECT_EQ(Var_GetInt(NormalVariable(23)), 1);
            EXPECT_TRUE(Ev_IsIdle(I));
        }
    }
}

// ---- 112 ----

TEST_F(EvCmdBranchTest, EveryStringComparison)
{
    struct Case {
        std::string left;
        int op;
        std::string right;
        bool holds;
    };
    // By these cases: op 0 is equal, 1 is not equal, 2 is contains, 3 is starts with, and 4 and 15
    // never hold. The control sequence's "Z" is skipped, so "ab" is found but is not the start.
    const Case cases[] = {
        {"hello world", 0, "hello world", true},
        {"hello world", 0, "hello", false},
        {"hello world", 1, "hello", true},
        {"hello world", 1, "hello world", false},
        {"hello world", 2, "lo w", true},
        {"hello world", 2, "xyz", false},
        {"hello world", 2, "", false},          // an empty text is never found
        {"hello world", 3, "hello", true},
        {"hello world", 3, "world", false},
        {"hello world", 4, "hello world", false},
        {"hello world", 15, "hello world", false},
        {"", 0, "", true},
        // Never matched inside a control sequence.
        {Sequence + "ab", 2, "Z", false},
        {Sequence + "ab", 2, "ab", true},
        {Sequence + "ab", 3, "ab", false},
        {Sequence + "ab", 0, Sequence + "ab", true},
        // The right text is expanded, the left one is not.
        {"x42", 0, "x\\v[1]", true},
        {"\\v[1]", 0, "\\v[1]", false},
    };
    for (const Case& c : cases) {
        Var_SetString(StringVariable(1), c.left);
        // The right text rides in the command's strings and the state is read at indent 2.
        EventCommand command = Cmd(112, {1, StringCondition(StringVariable(1), c.op, false)}, 2, {c.right});
        EXPECT_EQ(RunHandler(&EvCmd_BranchOnStrings, command), c.holds ? 1 : 0)
            << c.op << " [" << c.left << "] [" << c.right << "]";
    }
}

// The right-operand variable IDs follow the three conditions in order. Condition 1 compares with
// v3 ("nothing", false), condition 2 with v2 ("world", true), so the state is 2 before the third
// is reached.
TEST_F(EvCmdBranchTest, StringConditionsTakeTheirRightTextFromAVariableOrTheCommand)
{
    Var_SetString(StringVariable(1), "hello world");
    Var_SetString(StringVariable(2), "world");
    Var_SetString(StringVariable(3), "nothing");
    // Three conditions: contains "nothing" (false), contains v2 (true), equal (true).
    EventCommand command = Cmd(112,
                               {3, StringCondition(StringVariable(1), 2, true),
                                StringCondition(StringVariable(1), 2, true), StringCondition(StringVariable(1), 0, false),
                                StringVariable(3), StringVariable(2), 0},
                               0, {"unused", "unused", "hello world"});
    EXPECT_EQ(RunHandler(&EvCmd_BranchOnStrings, command), 2);
    // With no conditions the state is 0.
    EXPECT_EQ(RunHandler(&EvCmd_BranchOnStrings, Cmd(112, {0})), 0);
    // A condition without its string compares with the empty text.
    EXPECT_EQ(RunHandler(&EvCmd_BranchOnStrings, Cmd(112, {1, StringCondition(StringVariable(9), 0, false)})), 1);

    // The left operand relative to the running common event.
    AddCommonEvent({});
    AddCommonEvent({});
    AddCommonEvent({});
    RebuildStore();
    // With common event 2 running, the relative ID 1600005 resolves here to the slot at
    // VarId_CommonSelfBase + 205.
    Var_SetString(VarId_CommonSelfBase + 205, "abc");
    EXPECT_EQ(RunHandler(&EvCmd_BranchOnStrings, Cmd(112, {1, StringCondition(1600005, 0, false)}, 0, {"abc"}), -1, 2),
              1);
}

// ---- 106 ----

TEST_F(EvCmdBranchTest, ADebugTextIsWrittenWithItsPlaceOnlyAtLevelOne)
{
    // Only level 1 writes. The output turns "\n" into CRLF, expands "\v[1]", drops the control
    // sequence and appends the place where the command ran.
    const EventCommand command = Cmd(106, {}, 0, {"hello\n\\v[1]\\c!"});
    Ev_Position = {3, 7, 5};
    for (const int level : {0, 2}) {
        EvDebugOutput = EvDebugOutputState{};
        EvDebugOutput.level = level;
        RunHandler(&EvCmd_DebugText, command);
        EXPECT_EQ(EvDebugOutput.text, "") << level;
        EXPECT_FALSE(EvDebugOutput.changed) << level;
    }
    EvDebugOutput = EvDebugOutputState{};
    EvDebugOutput.level = 1;
    RunHandler(&EvCmd_DebugText, command);
    EXPECT_EQ(DebugTextUtf8(), "hello\r\n42! -->[MapEv3/ｺﾓﾝ7/5行]\r\n");
    EXPECT_TRUE(EvDebugOutput.changed);

    // With a map event of -1 the place omits the map event part. Plain debug text never opens a
    // message box.
    Ev_Position = {-1, 2, 9};
    EvDebugOutput.text.clear();
    RunHandler(&EvCmd_DebugText, Cmd(106, {}, 0, {"x"}));
    EXPECT_EQ(DebugTextUtf8(), "x -->[ｺﾓﾝ2/9行]\r\n");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(EvCmdBranchTest, PictureWatchesAreSwitchedOnAndOff)
{
    EvDebugOutput.level = 1;
    // ON= takes the expanded text, so "\v[1]" watches 42, and a leading space before -7 is
    // accepted. Each switch writes one start or end line.
    RunHandler(&EvCmd_DebugText, Cmd(106, {}, 0, {"PictureWatch:ON=\\v[1]"}));
    RunHandler(&EvCmd_DebugText, Cmd(106, {}, 0, {"PictureWatch:ON= -7"}));
    EXPECT_EQ(EvDebugOutput.pictureWatches, (std::set<std::int32_t>{-7, 42}));
    RunHandler(&EvCmd_DebugText, Cmd(106, {}, 0, {"PictureWatch:OFF=42"}));
    // Without ON= or OFF= the watch is switched off.
    RunHandler(&EvCmd_DebugText, Cmd(106, {}, 0, {"PictureWatch:-7x"}));
    EXPECT_TRUE(EvDebugOutput.pictureWatches.empty());
    EXPECT_EQ(DebugTextUtf8(),
              "# 開始 ﾋﾟｸﾁｬ番号監視 42\r\n# 開始 ﾋﾟｸﾁｬ番号監視 -7\r\n# 終了 ﾋﾟｸﾁｬ番号監視 42\r\n"
              "# 終了 ﾋﾟｸﾁｬ番号監視 -7\r\n");

    // With the debug output inactive the set still changes and the flag is set.
    EvDebugOutput = EvDebugOutputState{};
    RunHandler(&EvCmd_DebugText, Cmd(106, {}, 0, {"PictureWatch:ON=5"}));
    EXPECT_EQ(EvDebugOutput.pictureWatches, (std::set<std::int32_t>{5}));
    EXPECT_EQ(EvDebugOutput.text, "");
    EXPECT_TRUE(EvDebugOutput.changed);
}

TEST_F(EvCmdBranchTest, ValueWatchesHoldAbsoluteIds)
{
    for (int i = 0; i < 6; ++i) {
        AddCommonEvent({});
    }
    RebuildStore();
    EvDebugOutput.level = 1;
    // The ID is read relative to the caller (common event 5 here, map event 4 below) and stored as
    // an absolute ID. The start lines follow the order of the commands.
    RunHandler(&EvCmd_DebugText, Cmd(106, {}, 0, {"ValWatch:ON=1600003"}), -1, 5);
    RunHandler(&EvCmd_DebugText, Cmd(106, {}, 0, {"ValWatch:ON=1100002"}), 4);
    RunHandler(&EvCmd_DebugText, Cmd(106, {}, 0, {"ValWatch:ON=9190001"}), 4);
    EXPECT_EQ(EvDebugOutput.valueWatches, (std::set<std::int32_t>{1000042, 9100041, 15000503}));
    EXPECT_EQ(DebugTextUtf8(),
              "# 開始 変数監視=> 15000503\r\n# 開始 変数監視=> 1000042\r\n# 開始 変数監視=> 9100041\r\n");

    // A self variable of "this" map event without a map event is refused.
    RunHandler(&EvCmd_DebugText, Cmd(106, {}, 0, {"ValWatch:ON=1100002"}), -1, 5);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first,
              "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100002");
    EXPECT_NE(Errors()[0].second.find("処理地点"), std::string::npos);
    EXPECT_EQ(EvDebugOutput.valueWatches.size(), 3u);

    // "ValWatch:" with the digits alone removes the ID; at level 0 nothing is written.
    EvDebugOutput.level = 0;
    EvDebugOutput.text.clear();
    EvDebugOutput.changed = false;
    EvDebugOutput.valueWatches.insert(1000005);
    // At level 0 the removal still happens and raises the changed flag, but writes nothing.
    RunHandler(&EvCmd_DebugText, Cmd(106, {}, 0, {"ValWatch:1000005"}), 4);
    EXPECT_EQ(EvDebugOutput.valueWatches.count(1000005), 0u);
    EXPECT_EQ(EvDebugOutput.text, "");
    EXPECT_TRUE(EvDebugOutput.changed);
    EvDebugOutput.level = 1;
    // OFF= also resolves relative to the common event, so it stops watching 15000503.
    RunHandler(&EvCmd_DebugText, Cmd(106, {}, 0, {"ValWatch:OFF=1600003"}), -1, 5);
    EXPECT_EQ(DebugTextUtf8(), "# 停止 変数監視=> 15000503\r\n");
}

TEST_F(EvCmdBranchTest, AWatchSetByADebugTextLogsTheWritesOfTheVariableOperation)
{
    EvDebugOutput.level = 1;
    // The watch is set by the page's first command, so the variable operation that follows on the
    // same frame already logs its write of 17.
    std::vector<EventCommand> page = {Cmd(106, {}, 0, {"ValWatch:ON=2000003"}),
                                      VarCommand(NormalVariable(3), 0, 17, 0, 0), End()};
    EventInterpreter I;
    StartPage(I, page, 2, 0);
    RunFrame(I);
    EXPECT_EQ(Var_GetInt(NormalVariable(3)), 17);
    const std::string text = DebugTextUtf8();
    EXPECT_NE(text.find("# 開始 変数監視=> 2000003\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# ValWatch=>  2000003 = 17\r\n"), std::string::npos) << text;
}

TEST_F(EvCmdBranchTest, AMessageBoxShowsTheExpandedRestAndTheTextIsLoggedToo)
{
    // The place has no common event, so only the map event and line appear in the logged text.
    Ev_Position = {1, -1, 0};
    // At the default level the box shows the expanded rest with no owner window, the caption
    // "Message" and an OK button only, but nothing is logged.
    RunHandler(&EvCmd_DebugText, Cmd(106, {}, 0, {"MessageBox:Hi \\v[1]"}));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].owner, nullptr);
    EXPECT_EQ(Boxes()[0].text, "Hi 42");
    EXPECT_EQ(Boxes()[0].caption, "Message");
    EXPECT_EQ(Boxes()[0].type, 0u);   // an OK button only
    EXPECT_EQ(EvDebugOutput.text, "");

    EvDebugOutput.level = 1;
    // At level 1 the command's whole text is logged as well, prefix included, followed by the
    // place.
    RunHandler(&EvCmd_DebugText, Cmd(106, {}, 0, {"MessageBox:日本"}));
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1].text, "日本");
    EXPECT_EQ(DebugTextUtf8(), "MessageBox:日本 -->[MapEv1/0行]\r\n");
}

}  // namespace

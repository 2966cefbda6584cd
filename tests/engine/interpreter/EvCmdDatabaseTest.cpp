// Command 250, the database command: writes with every operation on number and string
// cells of the three databases, through the general form (a map event's page) and the
// compiled forms (a common event); reads, name and number queries, counts, the
// initialisation and the reports.
//
// The scene: type 3 "Items" in each database, items 0 "Price" (number, default 5),
// 1 "Name" (string), 2 "Stock" (number, default 7), data names "d0", "d1", ...
// Cell IDs: base + (3 * 10,000 + data) * 100 + item, so record 4's Price is
// 1,100,000,000 + 3,000,400 = 1,103,000,400 in the variable database, 1,003,000,400 in
// the user database and 1,303,000,400 in the system database.
//
// Operations (c the cell, v the operand): 0 v, 1 c + v, 2 c - v, 3 c * v, 4 c / v, 5 c % v
// (v = 0 counts as 1), 6 c when c >= v else the operand read again, 7 c when c <= v
// else the operand read again; 32-bit wrap-around, INT_MIN / -1 = INT_MIN remainder 0.
// Random operand 8,000,099 draws (x = x * 16807 mod (2^31 - 1)) % 100: seed 1 draws
// 16807 and 282475249, that is 7 and then 49.

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "DatabaseCommandTestSupport.h"
#include "data/Random.h"

using namespace DatabaseCommandTest;

namespace MD_FILE_LOCAL {

class EvCmdDatabaseTest : public DatabaseCommandFixture {};

// ---- writes: one table through both forms ----

TEST_F(EvCmdDatabaseTest, WritesGiveTheSameCellsThroughBothForms)
{
    struct Case {
        int selector;
        int operation;
        std::int32_t cell;
        std::int32_t operand;
        std::int32_t expected;
    };
    const Case numberCases[] = {
        {0, 0, 17, 5, 5},         {0, 1, 17, 5, 22},         {0, 2, 17, 5, 12},    {0, 3, 17, 5, 85},
        {0, 4, 17, 5, 3},         {0, 5, 17, 5, 2},          {0, 6, 17, 5, 17},    {0, 7, 17, 5, 5},
        {1, 4, -7, 2, -3},        {1, 5, -7, 2, -1},         {1, 6, 3, 9, 9},      {1, 7, 3, 9, 3},
        {2, 4, 17, 0, 17},        {2, 5, 17, 0, 0},          {2, 1, INT_MAX, 1, INT_MIN},
        {2, 3, 65536, 65536, 0},  {0, 4, INT_MIN, -1, INT_MIN}, {0, 5, INT_MIN, -1, 0},
        {2, 8, 17, 5, 17},
    };
    for (const Case& c : numberCases) {
        for (const bool compiled : {false, true}) {
            SCOPED_TRACE(testing::Message() << (compiled ? "compiled" : "general") << " db " << c.selector << " op "
                                            << c.operation << " " << c.cell << ", " << c.operand);
            Reset(10);
            Cell(c.selector, 4, 0) = c.cell;
            Run({Cmd(250, {ItemsType, 4, Price, Control(0, c.operation, c.selector, 0), NormalVariable(1)})}, compiled,
                [&] { Var_SetInt(NormalVariable(1), c.operand); });
            if (compiled) {
                EXPECT_EQ(compiledCode_, 250100);
            }
            EXPECT_EQ(Cell(c.selector, 4, 0), c.expected);
            // The other databases' cells stay.
            for (int other = 0; other < 3; ++other) {
                if (other != c.selector) {
                    EXPECT_EQ(Cell(other, 4, 0), 5) << other;
                }
            }
            EXPECT_TRUE(Errors().empty());
        }
    }

    struct TextCase {
        int selector;
        int operation;
        const char* expected;
    };
    for (const TextCase& c : {TextCase{0, 0, "cd"}, TextCase{1, 1, "abcd"}, TextCase{2, 2, "ab"}, TextCase{0, 7, "ab"}}) {
        for (const bool compiled : {false, true}) {
            SCOPED_TRACE(testing::Message() << (compiled ? "compiled" : "general") << " db " << c.selector << " op "
                                            << c.operation);
            Reset(10);
            Text(c.selector, 4) = "ab";
            Run({Cmd(250, {ItemsType, 4, Name, Control(0, c.operation, c.selector, 0), StringVariable(1)})}, compiled,
                [] { Var_SetString(StringVariable(1), "cd"); });
            EXPECT_EQ(Text(c.selector, 4), c.expected);
            EXPECT_TRUE(Errors().empty());
        }
    }
}

TEST_F(EvCmdDatabaseTest, ReadsGiveTheSameVariablesThroughBothForms)
{
    struct Case {
        int selector;
        int operation;
        std::int32_t variable;
        std::int32_t cell;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0, 0, 17, 5, 5}, {1, 1, 17, 5, 22},  {2, 2, 17, 5, 12}, {0, 3, 17, 5, 85},
        {1, 4, 17, 0, 17}, {2, 5, 17, 0, 0},  {0, 6, 3, 9, 9},   {1, 7, 3, 9, 3},
    };
    for (const Case& c : cases) {
        for (const bool compiled : {false, true}) {
            SCOPED_TRACE(testing::Message() << (compiled ? "compiled" : "general") << " db " << c.selector << " op "
                                            << c.operation);
            Reset(10);
            Cell(c.selector, 6, 1) = c.cell;
            Run({Cmd(250, {ItemsType, 6, Stock, Control(0, c.operation, c.selector, 1), NormalVariable(2)})}, compiled,
                [&] { Var_SetInt(NormalVariable(2), c.variable); });
            if (compiled) {
                EXPECT_EQ(compiledCode_, 250101);
            }
            EXPECT_EQ(Var_GetInt(NormalVariable(2)), c.expected);
            EXPECT_TRUE(Errors().empty());
        }
    }
}

TEST_F(EvCmdDatabaseTest, WriteBeyondTheRecordsGrowsTheType)
{
    for (const bool compiled : {false, true}) {
        Reset(10);
        Run({Cmd(250, {ItemsType, 20, Price, Control(0, 1, 0, 0), 4})}, compiled);
        ASSERT_EQ(VariableDatabase.types[ItemsType].records.size(), 21u) << compiled;
        // The new record starts from its default 5.
        EXPECT_EQ(Cell(0, 20, 0), 9) << compiled;
        EXPECT_EQ(Cell(0, 19, 1), 7) << compiled;

        // Record 10,000 has no cell ID (it would be record 0 of type 4): nothing is written.
        Reset(10);
        MakeItems(VariableDatabase, 10);
        VariableDatabase.types.resize(5, VariableDatabase.types[ItemsType]);
        VariableDatabase.definitions.resize(5, VariableDatabase.definitions[ItemsType]);
        Run({Cmd(250, {ItemsType, NormalVariable(1), Price, Control(0, 0, 0, 0), 9})}, compiled,
            [] { Var_SetInt(NormalVariable(1), 10000); });
        EXPECT_EQ(VariableDatabase.types[ItemsType].records.size(), 10u) << compiled;
        EXPECT_EQ(VariableDatabase.types[4].records[0].numbers[0], 5) << compiled;
        EXPECT_TRUE(Errors().empty()) << compiled;
    }
}

TEST_F(EvCmdDatabaseTest, LargerRandomOperandIsDrawnAgain)
{
    // c = 5; the first draw 7 is larger, so the second draw 49 is stored.
    Cell(0, 2, 0) = 5;
    Run({Cmd(250, {ItemsType, 2, Price, Control(0, 6, 0, 0), VarId_RandomBase + 99})}, false,
        [] { Rng_Generate(Rng_ModeSetSeed, 1); });
    EXPECT_EQ(Cell(0, 2, 0), 49);
    // c = 50 is not smaller than the draw 7: the cell stays.
    Cell(0, 2, 0) = 50;
    Run({Cmd(250, {ItemsType, 2, Price, Control(0, 6, 0, 0), VarId_RandomBase + 99})}, false,
        [] { Rng_Generate(Rng_ModeSetSeed, 1); });
    EXPECT_EQ(Cell(0, 2, 0), 50);
}

TEST_F(EvCmdDatabaseTest, OperandKinds)
{
    // Kind 1: variable 1 holds the ID of the operand variable 2.
    Run({Cmd(250, {ItemsType, 1, Price, Control(1, 0, 0, 0), NormalVariable(1)})}, false, [] {
        Var_SetInt(NormalVariable(1), NormalVariable(2));
        Var_SetInt(NormalVariable(2), 123);
    });
    EXPECT_EQ(Cell(0, 1, 0), 123);
    // Kind 2: the literal text, expanded, into a string cell; appended under op 1.
    Text(2, 1) = "x";
    Run({Cmd(250, {ItemsType, 1, Name, Control(2, 1, 2, 0), 0}, 0, {"lit"})});
    EXPECT_EQ(Text(2, 1), "xlit");
    // Kinds 3 to 15 do nothing.
    Run({Cmd(250, {ItemsType, 1, Price, Control(3, 0, 0, 0), 77})});
    EXPECT_EQ(Cell(0, 1, 0), 123);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdDatabaseTest, MismatchedOperandsAreReportedAndNothingIsWritten)
{
    struct Case {
        std::int32_t item;
        int kind;
        std::int32_t operand;
        const char* first;
    };
    const Case cases[] = {
        {Price, 0, StringVariable(1), "DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"},
        {Price, 2, 0, "DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"},
        {Name, 0, 12, "DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"},
        {Name, 1, NormalVariable(3), "DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"},
    };
    for (const Case& c : cases) {
        Reset(10);
        Text(0, 2) = "keep";
        Run({Cmd(250, {ItemsType, 2, c.item, Control(c.kind, 0, 0, 0), c.operand})}, false,
            [] { Var_SetInt(NormalVariable(3), NormalVariable(4)); });
        ASSERT_EQ(Errors().size(), 1u) << c.first;
        EXPECT_EQ(Errors()[0].first, c.first);
        EXPECT_EQ(Cell(0, 2, 0), 5);
        EXPECT_EQ(Text(0, 2), "keep");
    }
    // ERROR2 names the cell in its third line; ERROR3.5 names it in the second.
    Reset(10);
    Run({Cmd(250, {ItemsType, 2, Name, Control(0, 0, 0, 0), 12})});
    EXPECT_EQ(Errors()[0].third, std::to_string(CellId(0, 2, Name)));
    Reset(10);
    Run({Cmd(250, {ItemsType, 2, Price, Control(1, 0, 0, 0), NormalVariable(3)})}, false,
        [] { Var_SetInt(NormalVariable(3), StringVariable(0)); });
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, "DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました");
    EXPECT_EQ(Errors()[0].second, "代入先 " + std::to_string(CellId(0, 2, Price)));
}

TEST_F(EvCmdDatabaseTest, NegativeNumbersGiveThreeReportsInOrderAndNoWrite)
{
    Run({Cmd(250, {NormalVariable(1), NormalVariable(1), NormalVariable(1), Control(0, 0, 0, 0), 9})}, false,
        [] { Var_SetInt(NormalVariable(1), -1); });
    EXPECT_EQ(ReportLines(), (std::vector<std::string>{"DB操作：タイプ番号がマイナスです！",
                                                       "DB操作：データ番号がマイナスです！ => データ -1",
                                                       "DB操作：内容番号がマイナスです！"}));
    EXPECT_EQ(Errors()[0].second, "-1");
    for (std::int32_t data = 0; data < 10; ++data)
        EXPECT_EQ(Cell(0, data, 0), 5);
    // A negative data number alone ends the write too.
    Errors().clear();
    Run({Cmd(250, {ItemsType, NormalVariable(1), Price, Control(0, 0, 0, 0), 9})}, false,
        [] { Var_SetInt(NormalVariable(1), -4); });
    EXPECT_EQ(ReportLines(), std::vector<std::string>{"DB操作：データ番号がマイナスです！ => データ -4"});
    EXPECT_EQ(VariableDatabase.types[ItemsType].records.size(), 10u);
}

TEST_F(EvCmdDatabaseTest, SelectorsWithoutADatabaseDoNothing)
{
    for (int selector = 3; selector < 16; selector += 4) {
        Run({Cmd(250, {ItemsType, 1, Price, Control(0, 0, selector, 0), 9})});
        Run({Cmd(250, {ItemsType, 1, Price, Control(0, 0, selector, 1), NormalVariable(1)})});
    }
    for (int db = 0; db < 3; ++db)
        EXPECT_EQ(Cell(db, 1, 0), 5);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdDatabaseTest, InitialisationResetsTheVariableDatabase)
{
    // Grown from 10 to 30 records, every one changed: data -2 resets all 30.
    Db_EnsureDataCount(VariableDatabase, ItemsType, 30);
    for (std::int32_t data = 0; data < 30; ++data) {
        Cell(0, data, 0) = 100 + data;
        Text(0, data) = "t";
    }
    Cell(2, 3, 0) = 55;
    // The selector (2) does not matter: the variable database is reset.
    Run({Cmd(250, {ItemsType, -2, 0, Control(0, 0, 2, 0), 0})});
    ASSERT_EQ(VariableDatabase.types[ItemsType].records.size(), 30u);
    for (std::int32_t data = 0; data < 30; ++data) {
        EXPECT_EQ(Cell(0, data, 0), 5) << data;
        EXPECT_EQ(Cell(0, data, 1), 7) << data;
        EXPECT_EQ(Text(0, data), "") << data;
    }
    EXPECT_EQ(Cell(2, 3, 0), 55);

    // Shrunk below the loaded count: it gets its 10 records back.
    VariableDatabase.types[ItemsType].records.resize(4);
    Run({Cmd(250, {ItemsType, -2, 0, 0, 0})});
    EXPECT_EQ(VariableDatabase.types[ItemsType].records.size(), 10u);

    // Item word -2: only the record named by the data word.
    Cell(0, 1, 0) = 1;
    Cell(0, 2, 0) = 2;
    Run({Cmd(250, {ItemsType, 2, -2, 0, 0})});
    EXPECT_EQ(Cell(0, 1, 0), 1);
    EXPECT_EQ(Cell(0, 2, 0), 5);

    // A type the loaded counts do not know is left alone.
    VariableDatabase.types.resize(6);
    VariableDatabase.types[5].records.assign(3, DbData{{9}, {"s"}});
    VariableDatabase.types[5].slotCodes = {1000};
    Run({Cmd(250, {5, -2, 0, 0, 0})});
    EXPECT_EQ(VariableDatabase.types[5].records[2].numbers[0], 9);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdDatabaseTest, NamesChooseTypeDataAndItem)
{
    Run({Cmd(250, {0, 0, 0, Control(0, 0, 2, 0, ByType | ByData | ByItem), 31}, 0, {"", "Items", "d6", "Stock"})});
    EXPECT_EQ(Cell(2, 6, 1), 31);
    EXPECT_TRUE(Errors().empty());

    // Fewer than four strings: the names are ignored and the numbers used.
    Run({Cmd(250, {ItemsType, 1, Price, Control(0, 0, 2, 0, ByData), 32}, 0, {"", "Items", "d6"})});
    EXPECT_EQ(Cell(2, 1, 0), 32);

    struct Case {
        std::vector<std::string> strings;
        std::string first;
        std::string second;
    };
    const Case cases[] = {
        {{"", "Nope", "d6", "Stock"}, "【DB操作】 以下のタイプ名は存在しません", "Nope"},
        {{"", "Items", "d60", "Stock"}, "【DB操作】 タイプ3  には以下のデータ名は存在しません", "d60"},
        {{"", "Items", "d6", "Cost"}, "【DB操作】 タイプ3 データ6 には以下の項目名は存在しません", "Cost"},
    };
    for (const Case& c : cases) {
        Errors().clear();
        Run({Cmd(250, {0, 0, 0, Control(0, 0, 2, 0, ByType | ByData | ByItem), 40}, 0, c.strings)});
        ASSERT_EQ(Errors().size(), 1u) << c.first;
        EXPECT_EQ(Errors()[0].first, c.first);
        EXPECT_EQ(Errors()[0].second, c.second);
    }
    EXPECT_EQ(Cell(2, 6, 1), 31);
    EXPECT_EQ(Cell(2, 0, 0), 5);
}

// ---- reads and queries ----

TEST_F(EvCmdDatabaseTest, CountsOfRecordsAndItems)
{
    SystemDatabase.types[2].records.assign(25, DbData{});
    SystemDatabase.types[4].records.assign(25, DbData{});
    Run({
        Cmd(250, {2, -1, 0, Control(0, 0, 1, 1), NormalVariable(1)}),
        Cmd(250, {4, -1, 0, Control(0, 0, 1, 1), NormalVariable(2)}),
        Cmd(250, {ItemsType, -1, -1, Control(0, 0, 0, 1), NormalVariable(3)}),
        Cmd(250, {ItemsType, 0, -1, Control(0, 1, 2, 1), NormalVariable(4)}),
        Cmd(250, {ItemsType, -1, 0, Control(0, 1, 2, 1), NormalVariable(5)}),
    }, false, [] { Var_SetInt(NormalVariable(4), 100); Var_SetInt(NormalVariable(5), 100); });
    EXPECT_EQ(Var_GetInt(NormalVariable(1)), 15);
    EXPECT_EQ(Var_GetInt(NormalVariable(2)), 25);
    EXPECT_EQ(Var_GetInt(NormalVariable(3)), 3);     // both -1: the items win
    EXPECT_EQ(Var_GetInt(NormalVariable(4)), 103);   // op 1 adds the item count
    EXPECT_EQ(Var_GetInt(NormalVariable(5)), 110);   // op 1 adds the record count
    EXPECT_TRUE(Errors().empty());

    Run({Cmd(250, {40, -1, 0, Control(0, 0, 2, 1), NormalVariable(1)})});
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, "DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ");
    EXPECT_EQ(Errors()[0].second, "ユーザDB タイプ40");
}

TEST_F(EvCmdDatabaseTest, NameAndNumberQueries)
{
    VariableDatabase.definitions[ItemsType].itemNames = {"Price", "Name", "Stock", "x", "Slot\\d[1]", "Bad\\d[1"};
    Run({
        // type by name: its number; without the flag: the name of the type operand
        Cmd(250, {0, -3, -3, Control(0, 0, 0, 1, ByType), NormalVariable(1)}, 0, {"", "Items", "", ""}),
        Cmd(250, {ItemsType, -3, -3, Control(0, 0, 0, 1), StringVariable(1)}),
        // data by name; data name by number
        Cmd(250, {ItemsType, 0, -3, Control(0, 0, 0, 1, ByData), NormalVariable(2)}, 0, {"", "", "d7", ""}),
        Cmd(250, {ItemsType, 8, -3, Control(0, 0, 0, 1), StringVariable(2)}),
        // item by name; item name with its numbering tag, for item 4 and item 5
        Cmd(250, {ItemsType, -3, 0, Control(0, 0, 0, 1, ByItem), NormalVariable(3)}, 0, {"", "", "", "Stock"}),
        Cmd(250, {ItemsType, -3, 4, Control(0, 0, 0, 1), StringVariable(3)}),
        Cmd(250, {ItemsType, -3, 5, Control(0, 0, 0, 1), StringVariable(4)}),
    });
    EXPECT_EQ(Var_GetInt(NormalVariable(1)), 3);
    EXPECT_EQ(Var_GetString(StringVariable(1)), "Items");
    EXPECT_EQ(Var_GetInt(NormalVariable(2)), 7);
    EXPECT_EQ(Var_GetString(StringVariable(2)), "d8");
    EXPECT_EQ(Var_GetInt(NormalVariable(3)), 2);
    EXPECT_EQ(Var_GetString(StringVariable(3)), "Slot5");
    EXPECT_EQ(Var_GetString(StringVariable(4)), "Bad[1");
    EXPECT_TRUE(Errors().empty());

    // A name into a number variable is refused.
    Run({Cmd(250, {ItemsType, -3, -3, Control(0, 0, 0, 1), NormalVariable(1)})});
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を2000001に)");
}

TEST_F(EvCmdDatabaseTest, NumberTagsOfItemNames)
{
    struct Case {
        const char* name;
        std::int32_t offset;
        const char* expected;
    };
    for (const Case& c : {Case{"A\\d[1]", 4, "A5"}, Case{"\\d[ -3]x\\d[10]", 2, "-1x12"}, Case{"A\\d[1", 4, "A[1"},
                          Case{"\\d[]", 6, "6"}, Case{"plain", 3, "plain"}}) {
        EXPECT_EQ(EvDb_NumberItemName(c.name, c.offset), c.expected) << c.name;
    }
}

TEST_F(EvCmdDatabaseTest, CellReadsCheckTheDestination)
{
    Text(1, 3) = "hello";
    Run({
        Cmd(250, {ItemsType, 3, Name, Control(0, 0, 1, 1), StringVariable(1)}),
        Cmd(250, {ItemsType, 3, Name, Control(0, 1, 1, 1), StringVariable(1)}),
    });
    EXPECT_EQ(Var_GetString(StringVariable(1)), "hellohello");
    EXPECT_TRUE(Errors().empty());

    Run({Cmd(250, {ItemsType, 3, Price, Control(0, 0, 0, 1), StringVariable(2)})});
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first, "DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました");
    EXPECT_EQ(Errors()[0].second, "代入先 3000002 代入元 1103000300");
    Errors().clear();
    Run({Cmd(250, {ItemsType, 3, Name, Control(0, 0, 2, 1), NormalVariable(2)})});
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].first,
              "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (1003000301を2000002に)");

    // Operand kind 1: the destination is the variable whose ID variable 5 holds.
    Errors().clear();
    Cell(2, 3, 0) = 66;
    Run({Cmd(250, {ItemsType, 3, Price, Control(1, 0, 2, 1), NormalVariable(5)})}, false,
        [] { Var_SetInt(NormalVariable(5), NormalVariable(6)); });
    EXPECT_EQ(Var_GetInt(NormalVariable(6)), 66);
    EXPECT_TRUE(Errors().empty());
}

}  // namespace

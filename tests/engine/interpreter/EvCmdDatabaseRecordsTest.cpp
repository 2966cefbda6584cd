// Command 252: inserting, removing and copying records of a variable-database type, and
// the data-name index kept in step with them.
//
// The scene (DatabaseCommandTestSupport.h): type 3 "Items" with ten records d0 .. d9; here
// record r's Price is 100 + r, so every record can be recognised after it moved.

#include <cstdint>
#include <string>
#include <vector>

#include "DatabaseCommandTestSupport.h"

using namespace DatabaseCommandTest;

namespace MD_FILE_LOCAL {

constexpr std::int32_t Insert = 0 << 12;
constexpr std::int32_t Remove = 1 << 12;
constexpr std::int32_t Copy = 2 << 12;

class EvCmdDatabaseRecordsTest : public DatabaseCommandFixture {
protected:
    void Number()
    {
        for (std::int32_t data = 0; data < 10; ++data)
            Cell(0, data, 0) = 100 + data;
    }
    static std::size_t Count() { return VariableDatabase.types[ItemsType].records.size(); }
    static std::int32_t Named(const std::string& name)
    {
        return DbNameIndexes[DbIndex_Variable].dataNames[ItemsType].at(name);
    }
    static std::vector<std::int32_t> Prices()
    {
        std::vector<std::int32_t> prices;
        for (const DbData& record : VariableDatabase.types[ItemsType].records)
            prices.push_back(record.numbers[0]);
        return prices;
    }
};

TEST_F(EvCmdDatabaseRecordsTest, InsertMovesLaterRecordsAndTheirNames)
{
    Number();
    Run({Cmd(252, {ItemsType, 2, 0, Insert, 5})});
    EXPECT_EQ(Prices(), (std::vector<std::int32_t>{100, 101, 5, 5, 5, 5, 5, 102, 103, 104, 105, 106, 107, 108, 109}));
    EXPECT_EQ(Named("d1"), 1);
    EXPECT_EQ(Named("d4"), 9);
    EXPECT_EQ(Named("d9"), 14);
    // A command that names "d4" reaches the record it named.
    Run({Cmd(250, {ItemsType, 0, Price, Control(0, 0, 0, 1, ByData), NormalVariable(1)}, 0, {"", "", "d4", ""})});
    EXPECT_EQ(Var_GetInt(NormalVariable(1)), 104);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdDatabaseRecordsTest, InsertBeyondTheEndGrowsFirstAndNeverPassesTheLimit)
{
    Run({Cmd(252, {ItemsType, 12, 0, Insert, 2})});
    EXPECT_EQ(Count(), 14u);

    // A full type takes nothing, and its names stay.
    Db_EnsureDataCount(VariableDatabase, ItemsType, 10000);
    Run({Cmd(252, {ItemsType, 2, 0, Insert, 5})});
    EXPECT_EQ(Count(), 10000u);
    EXPECT_EQ(Named("d4"), 4);
    // Nearly full: only the room left is inserted.
    VariableDatabase.types[ItemsType].records.resize(9998);
    Run({Cmd(252, {ItemsType, 2, 0, Insert, 5})});
    EXPECT_EQ(Count(), 10000u);
    EXPECT_EQ(Named("d4"), 6);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdDatabaseRecordsTest, RemoveTakesOnlyTheRecordsThatExist)
{
    Number();
    Run({Cmd(252, {ItemsType, 8, 0, Remove, 3})});
    EXPECT_EQ(Prices(), (std::vector<std::int32_t>{100, 101, 102, 103, 104, 105, 106, 107}));
    EXPECT_EQ(Named("d8"), -1);
    EXPECT_EQ(Named("d9"), -1);
    EXPECT_EQ(Named("d7"), 7);

    Run({Cmd(252, {ItemsType, 1, 0, Remove, 2})});
    EXPECT_EQ(Prices(), (std::vector<std::int32_t>{100, 103, 104, 105, 106, 107}));
    EXPECT_EQ(Named("d2"), -1);
    EXPECT_EQ(Named("d5"), 3);

    // A count of 0, a start at the end, a missing type: nothing, no report.
    Run({Cmd(252, {ItemsType, 1, 0, Remove, 0})});
    Run({Cmd(252, {ItemsType, 6, 0, Remove, 4})});
    Run({Cmd(252, {40, 0, 0, Remove, 4})});
    EXPECT_EQ(Count(), 6u);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdDatabaseRecordsTest, CopyOverwritesAndGrows)
{
    Number();
    Text(0, 3) = "three";
    Run({Cmd(252, {ItemsType, 12, 0, Copy, 3})});
    ASSERT_EQ(Count(), 13u);
    EXPECT_EQ(Cell(0, 12, 0), 103);
    EXPECT_EQ(Text(0, 12), "three");
    EXPECT_EQ(Cell(0, 11, 0), 5);
    // A negative source counts as record 0; the names do not move.
    Run({Cmd(252, {ItemsType, 5, 0, Copy, NormalVariable(1)})}, false, [] { Var_SetInt(NormalVariable(1), -4); });
    EXPECT_EQ(Cell(0, 5, 0), 100);
    EXPECT_EQ(Named("d5"), 5);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdDatabaseRecordsTest, RefusalsAreReported)
{
    Number();
    struct Case {
        EventCommand command;
        std::vector<std::string> reports;
    };
    const std::string copyRefused = "「このイベント」のID番号のイベントが見つかりません。";
    const Case cases[] = {
        {Cmd(252, {ItemsType, 2, 0, Copy, 10}), {copyRefused}},
        {Cmd(252, {ItemsType, 10000, 0, Copy, 1}), {copyRefused}},
        {Cmd(252, {ItemsType, 2, 0, Insert | (2 << 8), 5}),
         {"DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"}},
        {Cmd(252, {ItemsType, 2, 0, Remove | (1 << 8), 5}),
         {"DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"}},
        {Cmd(252, {ItemsType, -1, 0, Insert, 5}), {"DB操作：データ番号がマイナスです！ => データ -1"}},
        {Cmd(252, {0, 0, 0, Insert | ByType | ByData, 5}, 0, {"", "Items", "d10", ""}),
         {"【DB操作】 タイプ3  には以下のデータ名は存在しません"}},
    };
    for (const Case& c : cases) {
        Errors().clear();
        Run({c.command});
        EXPECT_EQ(ReportLines(), c.reports) << c.reports[0];
        EXPECT_EQ(Prices(), (std::vector<std::int32_t>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109}));
    }
    // By name: type "Items", record "d7" gets a copy of record 1.
    Errors().clear();
    Run({Cmd(252, {0, 0, 0, Copy | ByType | ByData, 1}, 0, {"", "Items", "d7", ""})});
    EXPECT_EQ(Cell(0, 7, 0), 101);
    EXPECT_TRUE(Errors().empty());
}

}  // namespace

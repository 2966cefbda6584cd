/*
 * Tests the variable store's ID scheme and its access paths. Var_ClassifyId and Var_DecodeDbCell
 * split a 32-bit ID into ranges and database cells. Var_ResolveIntPointer, Var_GetInt/SetInt and
 * Var_GetString/SetString then reach the fixture's store, the three databases, random numbers, and
 * system and character values obtained through VariableStoreHooks. Misuse is recorded in Reports()
 * as up to three lines, and several tests check the exact lines. Hooks and fake characters live in
 * file-scope globals, which each test sets before use.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "VariableTestSupport.h"
#include "data/Random.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/VariableStore.h"

using vartest::Reports;

namespace MD_FILE_LOCAL {

class VariableStoreTest : public vartest::VariableFixture {};

// ---- decoding ----

TEST(VariableStoreIds, EveryRangeIsClassified)
{
    struct Case {
        std::int32_t id;
        VarIdKind kind;
    };
    const Case cases[] = {
        {INT_MIN, VarIdKind::Literal},         {-5, VarIdKind::Literal},
        {999999, VarIdKind::Literal},          {1000000, VarIdKind::MapSelf},
        {1499999, VarIdKind::MapSelf},         {1500000, VarIdKind::OldCommonSelf},
        {1599999, VarIdKind::OldCommonSelf},   {1600000, VarIdKind::Nothing},
        {1999999, VarIdKind::Nothing},         {2000000, VarIdKind::Array},
        {2999999, VarIdKind::Array},           {3000000, VarIdKind::String},
        {3999999, VarIdKind::String},          {4000000, VarIdKind::Nothing},
        {7999999, VarIdKind::Nothing},         {8000000, VarIdKind::Random},
        {8999999, VarIdKind::Random},          {9000000, VarIdKind::SystemValue},
        {9099999, VarIdKind::SystemValue},     {9100000, VarIdKind::MapEventValue},
        {9179999, VarIdKind::MapEventValue},   {9180000, VarIdKind::PartyValue},
        {9189999, VarIdKind::PartyValue},      {9190000, VarIdKind::Nothing},
        {9899999, VarIdKind::Nothing},         {9900000, VarIdKind::SystemString},
        {9999999, VarIdKind::SystemString},    {10000000, VarIdKind::Nothing},
        {14999999, VarIdKind::Nothing},        {15000000, VarIdKind::CommonSelf},
        {15999999, VarIdKind::CommonSelf},     {16000000, VarIdKind::Nothing},
        {999999999, VarIdKind::Nothing},       {1000000000, VarIdKind::UserDb},
        {1099999999, VarIdKind::UserDb},       {1100000000, VarIdKind::VariableDb},
        {1199999999, VarIdKind::VariableDb},   {1200000000, VarIdKind::Nothing},
        {1299999999, VarIdKind::Nothing},      {1300000000, VarIdKind::SystemDb},
        {1399999999, VarIdKind::SystemDb},     {1400000000, VarIdKind::Nothing},
        {INT_MAX, VarIdKind::Nothing},
    };
    // Each row sits on a range boundary, so the table pins both ends of every range, including the
    // gaps that classify as Nothing.
    for (const Case& c : cases)
        EXPECT_EQ(Var_ClassifyId(c.id), c.kind) << c.id;

    // Worked decode: the 13 prefix gives database 2, followed by two digits of type (02), four of
    // data (0045) and two of item (17).
    const VarDbCell cell = Var_DecodeDbCell(1302004517);
    EXPECT_EQ(cell.database, 2);
    EXPECT_EQ(cell.type, 2);
    EXPECT_EQ(cell.data, 45);
    EXPECT_EQ(cell.item, 17);
    // The 12 prefix lies between the variable and system databases and decodes to no database.
    EXPECT_EQ(Var_DecodeDbCell(1250000000).database, -1);
}

TEST_F(VariableStoreTest, NumericIdsFollowSlotsAndDatabaseItems)
{
    struct Case {
        std::int32_t id;
        bool numeric;
    };
    // Slots 5 to 9 of a common-self block hold strings, so 1600007, 15000305 and 15000309 are not
    // numeric. A database ID is numeric only when its item exists and holds a number, while an ID
    // that names no database counts as numeric.
    const Case cases[] = {
        {-5, true},         {999999, true},      {1000000, true},     {1600004, true},
        {1600007, false},   {2000000, true},     {3000000, false},    {3999999, false},
        {9000000, true},    {9100008, true},     {9100009, false},    {9190009, false},
        {9900001, false},   {15000310, true},    {15000309, false},   {15000305, false},
        {1002000000, true},   // user type 2, item 0: number
        {1002000001, false},  // item 1: string
        {1002000002, true},   // item 2: number
        {1002000003, false},  // no item 3
        {1050000000, false},  // no type 50
        {1250000000, true},   // names nothing
        {1400000000, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Var_IsNumericId(c.id), c.numeric) << c.id;
}

// ---- the store ----

TEST_F(VariableStoreTest, ResetSizesArraysFromTheSystemDatabase)
{
    VariableStore& s = Store();
    ASSERT_EQ(s.arrays.size(), 10u);
    // Array sizes come from the fixture's system database. Array 2 is given no size, so it stays
    // empty.
    EXPECT_EQ(s.arrays[0].size(), 10u);
    EXPECT_EQ(s.arrays[1].size(), 5u);
    EXPECT_EQ(s.arrays[3].size(), 10u);
    EXPECT_TRUE(s.arrays[2].empty());
    ASSERT_EQ(s.commonSelf.size(), 5u);
    ASSERT_EQ(s.commonSelfStrings.size(), 5u);
    for (std::size_t e = 0; e < 5; ++e) {
        EXPECT_EQ(s.commonSelf[e], std::vector<std::int32_t>(100, 0));
        EXPECT_EQ(s.commonSelfStrings[e], std::vector<std::string>(5));
    }
    EXPECT_TRUE(s.mapSelf.empty());
    EXPECT_TRUE(s.strings.empty());
    EXPECT_EQ(s.mapOverride, -1);

    // 15 types: every array empty; 16 types: types 14 and 15 exist, the rest do not.
    const std::vector<DbType> all = SystemDatabase.types;
    // Cutting the system database to 15 types must leave all ten arrays present but empty.
    SystemDatabase.types.resize(15);
    VariableStore small;
    ASSERT_EQ(small.arrays.size(), 10u);
    for (const auto& a : small.arrays)
        EXPECT_TRUE(a.empty());
    SystemDatabase.types.assign(all.begin(), all.begin() + 16);
    VariableStore partial;
    EXPECT_EQ(partial.arrays[0].size(), 10u);
    EXPECT_EQ(partial.arrays[1].size(), 5u);
    EXPECT_TRUE(partial.arrays[3].empty());
}

TEST_F(VariableStoreTest, ResolvesIntegerCells)
{
    VariableStore& s = Store();
    // Array 0 has ten entries, so 2000005 is index 5 and 2000010 is one past the end.
    EXPECT_EQ(Var_ResolveIntPointer(s, 2000005, -1), &s.arrays[0][5]);
    EXPECT_EQ(Var_ResolveIntPointer(s, 2300009, -1), &s.arrays[3][9]);
    EXPECT_EQ(Var_ResolveIntPointer(s, 2000010, -1), nullptr);
    EXPECT_EQ(Var_ResolveIntPointer(s, 2200000, -1), nullptr);
    // The relative common-self IDs resolve with the compiled common event.
    EXPECT_EQ(Var_ResolveIntPointer(s, 1600012, 2), &s.commonSelf[2][12]);
    // With no running common event (-1), the relative ID has nothing to resolve against.
    EXPECT_EQ(Var_ResolveIntPointer(s, 1600012, -1), nullptr);
    // Slot 7 is a string slot, slot 100 is past the 100-slot block, and common event 9 does not
    // exist.
    EXPECT_EQ(Var_ResolveIntPointer(s, 1600007, 2), nullptr);
    EXPECT_EQ(Var_ResolveIntPointer(s, 1600100, 2), nullptr);
    EXPECT_EQ(Var_ResolveIntPointer(s, 1600012, 9), nullptr);
    // 15000310 decodes as common event 3, slot 10.
    EXPECT_EQ(Var_ResolveIntPointer(s, 15000310, 0), &s.commonSelf[3][10]);
    EXPECT_EQ(Var_ResolveIntPointer(s, 15000309, 0), nullptr);
    EXPECT_EQ(Var_ResolveIntPointer(s, 15000510, 0), nullptr);   // no common event 5
    // Literals, map self variables, random numbers, system and character values: none.
    for (std::int32_t id : {5, 1000000, 8000005, 9000001, 9100001, 3000000})
        EXPECT_EQ(Var_ResolveIntPointer(s, id, 0), nullptr) << id;
    // Item 02 is the second numeric item, because item 01 holds a string, so it lands in
    // numbers[1] of record 3.
    EXPECT_EQ(Var_ResolveIntPointer(s, 1002000302, -1), &UserDatabase.types[2].records[3].numbers[1]);
    EXPECT_EQ(Var_ResolveIntPointer(s, 1002000001, -1), nullptr);   // string item
    EXPECT_EQ(Var_ResolveIntPointer(s, 1100000500, -1), nullptr);   // no record 5: nothing created
    // Resolving a pointer never grows a database, so the type keeps its three records.
    EXPECT_EQ(VariableDatabase.types[0].records.size(), 3u);
    EXPECT_EQ(Var_ResolveIntPointer(s, 1250000000, -1), nullptr);
}

// ---- reading and writing ----

std::int32_t CurrentMap7()
{
    // Hook for the current map, so map self accesses without an override go to map 7.
    return 7;
}

TEST_F(VariableStoreTest, AccessTableWithGrowthAndReports)
{
    VariableStoreHooks hooks = VariableStore_Hooks();
    hooks.currentMapId = &CurrentMap7;
    VariableStore_SetSystemValueHooks(hooks);

    enum Op { GetInt, SetInt, GetString, SetString };
    struct Case {
        Op op;
        std::int32_t id;
        std::int32_t value;       // written number, or expected number
        std::string text;         // written text, or expected text
        std::string first;        // expected report lines ("" = no report)
        std::string second;
        std::string third;
    };
    // Expected text of the position line in a report. Depending on the message, it is the first or
    // the second line.
    const std::string pos = "POS";
    // Rows run in order against one shared store, so later reads check earlier writes; for
    // example, 2000005 is written as 42 and then read back.
    const Case cases[] = {
        {GetInt, -5, -5, "", "", "", ""},
        {GetInt, 999999, 999999, "", "", "", ""},
        {GetString, 5, 0, "<<ERROR>>", "", "", ""},
        {SetInt, 2000005, 42, "", "", "", ""},
        {GetInt, 2000005, 42, "", "", "", ""},
        {SetInt, 2000010, 1, "", pos,
         "エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを11個に増やしてください", "2000010"},
        {GetInt, 2000010, 0, "", "", "", ""},
        {SetInt, 2300010, 1, "", pos,
         "エラー：以下の変数の保存領域が確保されていません、予備変数3のサイズを11個に増やしてください", "2300010"},
        {SetInt, 2200000, 1, "", pos,
         "エラー：以下の変数の保存領域が確保されていません、予備変数2のサイズを1個に増やしてください", "2200000"},
        {GetInt, 3000000, -1, "", "「変数」呼び出し時の呼び出しIDが不適切です => ID 3000000", pos, ""},
        {GetInt, 1500000, 0, "", "読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません", pos, ""},
        {GetString, 1550000, 0, "<<ERROR>>", "読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません", pos, ""},
        {SetString, 1500001, 0, "x", "格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません", pos, ""},
        {SetInt, 1500000, 5, "", "", "", ""},
        {SetInt, 1600000, 5, "", "", "", ""},
        {GetInt, 1600000, 0, "", "", "", ""},
        {SetInt, 15000205, 1, "", "整数をコモンセルフの文字列域に代入しようとしました", pos, "15000205"},
        {SetString, 15000205, 0, "abc", "", "", ""},
        {GetString, 15000205, 0, "abc", "", "", ""},
        {GetString, 15000210, 0, "<<ERROR>>", "", "", ""},
        {GetInt, 15000205, 0, "", "", "", ""},
        {SetInt, 15000210, 7, "", "", "", ""},
        {GetInt, 15000210, 7, "", "", "", ""},
        {SetString, 15000210, 0, "x", "文字列をコモンセルフの整数域に代入しようとしました", pos, "格納先 15000210"},
        {SetInt, 15000599, 1, "", "", "", ""},   // no common event 5: nothing
        {GetInt, 15000599, 0, "", "", "", ""},
        {SetString, 15000709, 0, "late", "", "", ""},   // string lists grow to the event
        {GetString, 15000709, 0, "late", "", "", ""},
        {SetInt, 1000123, 9, "", "", "", ""},
        {GetInt, 1000123, 9, "", "", "", ""},
        {GetInt, 1000124, 0, "", "", "", ""},
        {SetString, 1000000, 0, "t",
         "格納先 1000000 代入値「t」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました", pos, ""},
        {SetString, 3000004, 0, "s", "", "", ""},
        {GetString, 3000004, 0, "s", "", "", ""},
        {GetString, 3000002, 0, "", "", "", ""},
        {GetString, 3000100, 0, "", "", "", ""},
        {GetInt, 8000000, 0, "", "", "", ""},
        {GetInt, 4000000, 0, "", "", "", ""},
        {GetInt, 9000000, 0, "", "", "", ""},      // no system state yet
        {GetInt, 9000144, -1, "", "", "", ""},     // beyond the list
        {GetString, 9900001, 0, "", "", "", ""},
        {GetInt, 9190000, 0, "", "", "", ""},
        {GetInt, 9100130, 0, "", "", "", ""},      // no map event
        {GetInt, 9180030, -1, "", "", "", ""},     // no follower
        {GetString, 9100129, 0, "<<ERROR>>", "", "", ""},
        {SetInt, 1250000000, 1, "", "格納先 1250000000 代入値 1  変数処理:エラー、代入できません", pos, ""},
        {GetInt, 1250000000, 0, "", "", "", ""},
        {SetInt, 1100000001, 3, "", "可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", pos,
         "格納先 1100000001"},
        {SetInt, 1002000001, 3, "", "ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", pos,
         "格納先 1002000001"},
        {SetString, 1300000000, 0, "x", "システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました", pos,
         "格納先 1300000000"},
        {SetString, 1100000101, 0, "hello", "", "", ""},
        {GetString, 1100000101, 0, "hello", "", "", ""},
        {SetInt, 1002000302, -8, "", "", "", ""},
        {GetInt, 1002000302, -8, "", "", "", ""},
        {SetString, 9190000, 0, "x",
         "格納先 9190000 代入値「x」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました", pos, ""},
    };
    // SCOPED_TRACE tags any failure with the row's ID, and reports are cleared per row so each row
    // sees only its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Reports().clear();
        switch (c.op) {
        case GetInt: EXPECT_EQ(Var_GetInt(c.id), c.value); break;
        case SetInt: Var_SetInt(c.id, c.value); break;
        case GetString: EXPECT_EQ(Var_GetString(c.id), c.text); break;
        case SetString: Var_SetString(c.id, c.text); break;
        }
        // A row with neither a first nor a second line must produce no report; any other row must
        // produce exactly one report whose three lines match.
        if (c.first.empty() && c.second.empty()) {
            EXPECT_TRUE(Reports().empty()) << Reports().front().first;
        } else {
            ASSERT_EQ(Reports().size(), 1u);
            EXPECT_EQ(Reports()[0].first, c.first);
            EXPECT_EQ(Reports()[0].second, c.second);
            EXPECT_EQ(Reports()[0].third, c.third);
        }
    }

    // The self-variable write built map 7 up to event 12 with slots 0 to 3.
    const VariableStore& s = Store();
    // ID 1000123 decodes as event 12, slot 3. The map-7 write therefore grew the list to eight
    // maps, thirteen events and four slots.
    ASSERT_EQ(s.mapSelf.size(), 8u);
    ASSERT_EQ(s.mapSelf[7].size(), 13u);
    EXPECT_EQ(s.mapSelf[7][12], (std::vector<std::int32_t>{0, 0, 0, 9}));
    // Writing 3000004 grew the strings to five, and the write to common event 7's string slot grew
    // the string lists to eight.
    EXPECT_EQ(s.strings.size(), 5u);
    EXPECT_EQ(s.commonSelfStrings.size(), 8u);
    EXPECT_EQ(s.commonSelfStrings[7].size(), 5u);
}

TEST_F(VariableStoreTest, MapOverrideIsUsedOnceAndNoMapStoresNothing)
{
    VariableStore& s = Store();
    s.mapOverride = 3;
    Var_SetInt(1000015, 4);   // map 3, event 1, slot 5
    // An integer write uses up the override and resets it to -1.
    EXPECT_EQ(s.mapOverride, -1);
    ASSERT_EQ(s.mapSelf.size(), 4u);
    EXPECT_EQ(s.mapSelf[3][1][5], 4);
    s.mapOverride = 3;
    // The override also routes a read, and that read uses it up as well.
    EXPECT_EQ(Var_GetInt(1000015), 4);
    EXPECT_EQ(s.mapOverride, -1);
    // Without an override and with no current map: reads 0, writes nothing.
    EXPECT_EQ(Var_GetInt(1000015), 0);
    Var_SetInt(1000016, 4);
    // With no override and no current map, the write is dropped, so the list still has four maps.
    EXPECT_EQ(s.mapSelf.size(), 4u);
    // String reads keep the override; string writes use it up; database reads keep it.
    s.mapOverride = 3;
    Var_GetString(3000000);
    EXPECT_EQ(s.mapOverride, 3);
    Var_GetInt(1002000000);
    EXPECT_EQ(s.mapOverride, 3);
    Var_SetString(3000000, "a");
    EXPECT_EQ(s.mapOverride, -1);
    // A runaway map id does not make the map list claim the memory for it.
    s.mapOverride = 2000000000;
    Var_SetInt(1000000, 1);
    EXPECT_EQ(s.mapSelf.size(), 4u);
}

TEST_F(VariableStoreTest, RandomNumbersStayInTheirRange)
{
    // A fixed seed makes the 200 draws repeatable. 8000005 must give values from 0 to 5 and reach
    // 5, while 8000000 must always give 0.
    Rng_Generate(Rng_ModeSetSeed, 12345);
    bool sawHigh = false;
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(Var_GetInt(8000000), 0);
        const std::int32_t v = Var_GetInt(8000005);
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 5);
        sawHigh = sawHigh || v == 5;
    }
    EXPECT_TRUE(sawHigh);
}

TEST_F(VariableStoreTest, DatabaseCellsGrowOnWritesAndOldGamesGrowOnReads)
{
    // A number write to data 50 of a 3-record type grows it to 51, whatever the version.
    Var_SetInt(1100005000, 8);
    EXPECT_EQ(VariableDatabase.types[0].records.size(), 51u);
    EXPECT_EQ(Var_GetInt(1100005000), 8);
    // New records take the item's initial value.
    EXPECT_EQ(Var_GetInt(1100004900), 30);
    // Reading beyond the records grows only below compatibility version 319.
    EXPECT_EQ(Var_GetInt(1100006000), 30);
    EXPECT_EQ(VariableDatabase.types[0].records.size(), 51u);
    // At compatibility 318 the same read grows the type to 61 records (data 60), and a string read
    // of data 70 grows it to 71.
    SetCompatibility(318);
    EXPECT_EQ(Var_GetInt(1100006000), 30);
    EXPECT_EQ(VariableDatabase.types[0].records.size(), 61u);
    EXPECT_EQ(Var_GetString(1100007001), "");
    EXPECT_EQ(VariableDatabase.types[0].records.size(), 71u);
    EXPECT_TRUE(Reports().empty());

    // A missing type: the growth reports it and nothing is stored.
    Reports().clear();
    // 1105000000 names type 5 in a database that has only one type.
    Var_SetInt(1105000000, 1);
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_EQ(VariableDatabase.types.size(), 1u);
}

TEST_F(VariableStoreTest, SubstituteDatabaseStandsInForTheVariableDatabase)
{
    // A caller-supplied database whose single type takes the variable database's place in calls
    // that pass it.
    Database save;
    save.types.push_back(vartest::MakeType({1000}, 1));
    save.definitions.push_back(vartest::MakeDefinition("s", 1, 1));
    Var_SetInt(1100000300, 6, &save);
    EXPECT_EQ(save.types[0].records.size(), 4u);
    EXPECT_EQ(Var_GetInt(1100000300, &save), 6);
    // The game's variable database is untouched: it keeps its three records.
    EXPECT_EQ(VariableDatabase.types[0].records.size(), 3u);
    EXPECT_EQ(Var_GetInt(1100000000), 0);
    // Reads never grow the substitute, even for old games.
    SetCompatibility(300);
    Var_GetInt(1100000900, &save);
    EXPECT_EQ(save.types[0].records.size(), 4u);
    // Other databases are the game's own.
    Var_SetInt(1002000000, 11, &save);
    EXPECT_EQ(UserDatabase.types[2].records[0].numbers[0], 11);
}

// ---- system values and characters through the hooks ----

std::int32_t LastSystemIndex = 0;
std::int32_t LastSystemValue = 0;
// Fake system value hook that doubles the index, so a read shows which index arrived.
std::int32_t ReadSystem(VariableStore&, std::int32_t index)
{
    return index * 2;
}
// Keeps the last write so the test can check the index and value that reached the hook.
void WriteSystem(VariableStore&, std::int32_t index, std::int32_t value)
{
    LastSystemIndex = index;
    LastSystemValue = value;
}
std::string ReadSystemString(std::int32_t index)
{
    return "sys" + std::to_string(index);
}

// Character fake with a plain field for each property the store touches. ShiftBy keeps the total
// shift apart from the offset so tests can see the delta the store asked for, and Refresh counts
// its calls.
struct FakeCharacter : VarCharacter {
    std::int32_t halfX = -3, halfY = 8, height = 12, direction = 2, offsetX = 3, offsetY = -4;
    bool hasShadow = true, diagonal = false;
    std::uint8_t shadow = 1;
    int refreshes = 0;
    std::int32_t shiftedX = 0, shiftedY = 0;
    std::string chip = "chip.png";

    std::int32_t HalfTileX() const override { return halfX; }
    std::int32_t HalfTileY() const override { return halfY; }
    void SetHalfTileX(std::int32_t v) override { halfX = v; }
    void SetHalfTileY(std::int32_t v) override { halfY = v; }
    std::int32_t Height() const override { return height; }
    void SetHeight(std::int32_t v) override { height = v; }
    bool HasShadowNumber() const override { return hasShadow; }
    std::uint8_t ShadowNumber() const override { return shadow; }
    void SetShadowNumber(std::uint8_t v) override { shadow = v; }
    std::int32_t Direction() const override { return direction; }
    void SetDirection(std::int32_t v) override { direction = v; }
    bool HasDiagonalDirections() const override { return diagonal; }
    void Refresh(std::int32_t) override { ++refreshes; }
    std::int32_t OffsetX() const override { return offsetX; }
    std::int32_t OffsetY() const override { return offsetY; }
    void ShiftBy(std::int32_t dx, std::int32_t dy) override
    {
        shiftedX += dx;
        shiftedY += dy;
        offsetX += dx;
        offsetY += dy;
    }
    std::string ChipFile() const override { return chip; }
    void SetChipFileFromText(const std::string& text) override { chip = "resolved/" + text; }
};

// Globals, so the plain-function hooks below can hand out pointers to them. CharacterValues resets
// them before use.
FakeCharacter Event12;
FakeCharacter Player;
FakeCharacter Follower1;
// Last values passed to the party shadow hook; -1 means the hook has not been called.
std::int32_t RecordedShadowK = -1;
std::uint8_t RecordedShadow = 0;

// Only map event 12 exists.
VarCharacter* FindEvent(std::int32_t id)
{
    return id == 12 ? &Event12 : nullptr;
}
// Member 0 is the player and member 1 the first follower; any other index has no character.
VarCharacter* FindParty(std::int32_t k)
{
    return k == 0 ? &Player : k == 1 ? &Follower1 : nullptr;
}
void RecordShadow(VariableStore&, std::int32_t k, std::uint8_t value)
{
    RecordedShadowK = k;
    RecordedShadow = value;
}

TEST_F(VariableStoreTest, SystemValuesAndStringsGoThroughTheirHooks)
{
    VariableStoreHooks hooks = VariableStore_Hooks();
    hooks.readSystemValue = &ReadSystem;
    hooks.writeSystemValue = &WriteSystem;
    hooks.readSystemString = &ReadSystemString;
    VariableStore_SetSystemValueHooks(hooks);
    // 9000021 reaches index 21, which the fake doubles to 42.
    EXPECT_EQ(Var_GetInt(9000021), 42);
    Var_SetInt(9000003, -1);
    EXPECT_EQ(LastSystemIndex, 3);
    EXPECT_EQ(LastSystemValue, -1);
    EXPECT_EQ(Var_GetString(9900026), "sys26");
}

TEST_F(VariableStoreTest, CharacterValues)
{
    // The fakes are globals, so earlier tests may have changed them.
    Event12 = FakeCharacter();
    Player = FakeCharacter();
    Follower1 = FakeCharacter();
    VariableStoreHooks hooks = VariableStore_Hooks();
    hooks.findMapEvent = &FindEvent;
    hooks.findPartyMember = &FindParty;
    hooks.recordPartyShadow = &RecordShadow;
    VariableStore_SetSystemValueHooks(hooks);

    // Reads: tiles truncate toward zero (-3 half tiles is -1 tile).
    const std::int32_t expected[] = {-1, 4, -3, 8, 12, 1, 2, 3, -4, 0};
    // Map event IDs are 9100000 + event × 10 + slot and party IDs are 9180000 + member × 10 +
    // slot. The loop reads slots 0 to 9 of event 12 and of the player: tile X and Y, half-tile X
    // and Y, height, shadow, direction, the two offsets, and 0 for the string slot.
    for (int slot = 0; slot < 10; ++slot) {
        EXPECT_EQ(Var_GetInt(9100120 + slot), expected[slot]) << slot;
        EXPECT_EQ(Var_GetInt(9180000 + slot), expected[slot]) << slot;
    }
    // Without a shadow number the slot reads 0 and a write to it is ignored.
    Event12.hasShadow = false;
    EXPECT_EQ(Var_GetInt(9100125), 0);
    Var_SetInt(9100125, 9);
    EXPECT_EQ(Event12.shadow, 1);

    // Writes.
    Var_SetInt(9100120, 5);
    EXPECT_EQ(Event12.halfX, 10);
    Var_SetInt(9100123, 7);
    EXPECT_EQ(Event12.halfY, 7);
    Var_SetInt(9100127, 10);   // offset 3 -> 10
    // Offset writes are absolute: the store shifts by the difference, 10 - 3 = 7, and by 0 when
    // the value is already in place.
    EXPECT_EQ(Event12.shiftedX, 7);
    Var_SetInt(9100128, -4);   // already -4
    EXPECT_EQ(Event12.shiftedY, 0);

    // Directions without diagonals: 7 is 2 for a map event and 8 for the party; 5 is 2.
    struct Dir {
        std::int32_t id, value, stored;
        bool diagonal;
    };
    // Each row gives the ID, the value written, the direction expected afterwards and whether the
    // characters have diagonals. 9180016 is the follower; the other IDs are map event 12 or the
    // player.
    const Dir dirs[] = {
        {9100126, 7, 2, false}, {9180016, 7, 8, false}, {9180006, 3, 2, false}, {9180006, 9, 8, false},
        {9100126, 5, 2, true},  {9180006, 5, 2, true},  {9100126, 7, 7, true},  {9180006, 0, 2, false},
        {9180006, 20, 8, false}, {9180006, 20, 9, true}, {9100126, -4, 1, true}, {9100126, 4, 4, false},
    };
    for (const Dir& d : dirs) {
        Event12.diagonal = Player.diagonal = Follower1.diagonal = d.diagonal;
        Var_SetInt(d.id, d.value);
        // Picks the fake by ID: below 9180000 is the map event, 9180000 to 9180009 is the player,
        // and anything higher is the follower.
        const FakeCharacter& c = d.id < 9180000 ? Event12 : (d.id < 9180010 ? Player : Follower1);
        EXPECT_EQ(c.direction, d.stored) << d.id << " " << d.value;
    }
    // Direction writes refreshed the map event but not the player.
    EXPECT_GT(Event12.refreshes, 0);
    EXPECT_EQ(Player.refreshes, 0);

    // The party's shadow number is recorded in the game-system state too (low byte).
    Var_SetInt(9180015, 0x1FF);
    EXPECT_EQ(Follower1.shadow, 0xFF);
    EXPECT_EQ(RecordedShadowK, 1);
    EXPECT_EQ(RecordedShadow, 0xFF);

    // Slot 9 is the chip graphic.
    EXPECT_EQ(Var_GetString(9100129), "chip.png");
    Var_SetString(9180009, "hero.png");
    EXPECT_EQ(Player.chip, "resolved/hero.png");
    // Slot 8 is numeric, so reading it as text gives the error text. 9180029 is member 2, who does
    // not exist. Neither read files a report.
    EXPECT_EQ(Var_GetString(9100128), "<<ERROR>>");
    EXPECT_EQ(Var_GetString(9180029), "<<ERROR>>");
    EXPECT_TRUE(Reports().empty());
}

// The interpreter rewrites relative IDs before the store sees them.
TEST_F(VariableStoreTest, RelativeIdsReachTheRunningEventsVariables)
{
    EventInterpreter interpreter;
    interpreter.commonEventId = 3;
    interpreter.eventId = -1;
    // Writes slot 12 of common event 3 directly, so relative ID 1600012 read inside common event 3
    // must return it.
    Var_SetInt(15000312, 77);
    EXPECT_EQ(Ev_ReadIntOperand(interpreter, 1600012), 77);
    // In a common event, 1,100,005 becomes 999,995: a literal.
    EXPECT_EQ(Ev_ReadIntOperand(interpreter, 1100005), 999995);
    // String slot 6 of common event 3, reached through relative ID 1600006.
    Var_SetString(15000306, "mine");
    EXPECT_EQ(Ev_ReadStringOperand(interpreter, 1600006), "mine");
}

}  // namespace

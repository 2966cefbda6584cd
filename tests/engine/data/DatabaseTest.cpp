// The database shape, cell access with its range reports, record counts, inserts and
// resets, names and the name indexes, on databases built in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/DataFile.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "engine/data/GameDataTestSupport.h"
#include "interpreter/EventPosition.h"
#include "interpreter/EventInterpreter.h"

namespace MD_FILE_LOCAL {

using GameDataTest::Reports;

// A type with the given slot codes and count records, each holding as many numbers and
// strings as the codes name, numbered so that number cell k of record d is 100 * d + k
// and string cell k is "d.k".
DbType MakeType(std::vector<std::int32_t> codes, int count)
{
    DbType type;
    type.slotCodes = std::move(codes);
    // Only codes 1000 to 1999 add a number cell and only 2000 to 2999 a string cell; other codes
    // such as 0 or 5 add neither. For {1000, 1001, 2000}, nn is 2 and ns is 1.
    int nn = 0;
    int ns = 0;
    for (std::int32_t code : type.slotCodes) {
        nn += code >= 1000 && code <= 1999;
        ns += code >= 2000 && code <= 2999;
    }
    // A default DbType already holds one record, so without this clear the type would end up with
    // count + 1 records.
    type.records.clear();
    for (int d = 0; d < count; ++d) {
        DbData record;
        // Emptied so each record holds exactly nn numbers and ns strings, whatever a fresh DbData
        // starts with.
        record.numbers.clear();
        record.strings.clear();
        for (int k = 0; k < nn; ++k)
            record.numbers.push_back(100 * d + k);
        for (int k = 0; k < ns; ++k)
            record.strings.push_back(std::to_string(d) + "." + std::to_string(k));
        type.records.push_back(std::move(record));
    }
    return type;
}

// Builds a definition with the given type name, item names and one initial value per item, and
// names the records "data0" to "data<dataCount - 1>".
DbTypeDef MakeDef(std::string name, std::vector<std::string> items, int dataCount, std::vector<std::int32_t> initial)
{
    DbTypeDef definition;
    definition.typeName = std::move(name);
    definition.itemNames = std::move(items);
    // A default DbTypeDef already holds one data name, so it is cleared before the dataCount names
    // go in.
    definition.dataNames.clear();
    for (int d = 0; d < dataCount; ++d)
        definition.dataNames.push_back("data" + std::to_string(d));
    definition.itemInitialValues = std::move(initial);
    return definition;
}

// Two-line reports pass "" as the third line, so their expected text ends in a line feed.
std::string Report3(const std::string& line1, const std::string& line2, const std::string& line3)
{
    return line1 + "\n" + line2 + "\n" + line3;
}

// Each test may replace the three global databases and their name indexes, so the fixture keeps
// them aside and puts them back afterwards. Reports are gathered in Reports() so that tests can
// compare their text.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLanguage_ = EngineSettings.language;
        EngineSettings.language = 0;   // every message is its own key
        Reports().clear();
        // The error window writes its log into the current folder.
        scratch_.Enter("mddb");
        Ev_ResetServices();
        // Reports now go to the collector, so each test can compare their full text and count.
        ErrorReportTest::WatchReports(GameDataTest::CollectReport);
        // Cleared so a flag left set by an earlier test cannot fail a test that expects 0.
        DatabaseRangeError = 0;
        // Every report then shows "POS" as its position line, which is why the expected report
        // texts carry it.
        Db_PositionText = [] { return std::string("POS"); };
        // Saved so TearDown can give the globals back after tests overwrite them with their own
        // databases.
        saved_[0] = std::move(UserDatabase);
        saved_[1] = std::move(VariableDatabase);
        saved_[2] = std::move(SystemDatabase);
        // Copied because Db_BuildNameIndex and Db_ShiftStoredRows rewrite these global indexes.
        savedIndexes_[0] = DbNameIndexes[0];
        savedIndexes_[1] = DbNameIndexes[1];
        savedIndexes_[2] = DbNameIndexes[2];
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse order: the state first, then the hooks and the report watch,
        // then the folder, and the language last.
        UserDatabase = std::move(saved_[0]);
        VariableDatabase = std::move(saved_[1]);
        SystemDatabase = std::move(saved_[2]);
        for (int i = 0; i < 3; ++i)
            DbNameIndexes[i] = savedIndexes_[i];
        // The hook is cleared so that nothing called after this test reaches its lambda.
        Db_PositionText = nullptr;
        DatabaseRangeError = 0;
        ErrorReportTest::StopWatchingReports();
        Ev_ResetServices();
        scratch_.Leave();
        EngineSettings.language = savedLanguage_;
    }

    // A database of the given kind with one type: items 0 and 1 numbers (codes 1000,
    // 1001), item 2 a string (2000); 5 records; initial values 0, 30, 0.
    static Database OneTypeDb(std::int32_t kind)
    {
        Database db;
        db.kind = kind;
        // Record d holds numbers {100 * d, 100 * d + 1} and the string "d.0"; the initial value 30
        // of item 1 is what a read of a missing record answers.
        db.types.push_back(MakeType({1000, 1001, 2000}, 5));
        db.definitions.push_back(MakeDef("T", {"a", "b", "s"}, 5, {0, 30, 0}));
        return db;
    }

    // Only the texts are kept, so a whole list of reports can be compared in one expectation.
    std::vector<std::string> ReportTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& report : Reports())
            texts.push_back(report.text);
        return texts;
    }

private:
    ErrorReportTest::ScratchFolder scratch_;
    int savedLanguage_ = 1;
    // Index 0 holds the user database, 1 the variable database and 2 the system database, the same
    // order SetUp fills.
    Database saved_[3];
    DbNameIndex savedIndexes_[3];
};

// ---- shape ----

TEST_F(DatabaseTest, NewPartsHaveTheirDefaultShape)
{
    // A default type has one string code and one record holding a single empty string.
    DbType type;
    EXPECT_EQ(type.slotCodes, std::vector<std::int32_t>{2000});
    ASSERT_EQ(type.records.size(), 1u);
    EXPECT_TRUE(type.records[0].numbers.empty());
    EXPECT_EQ(type.records[0].strings, std::vector<std::string>{""});
    EXPECT_EQ(type.formatTag, -2);
    EXPECT_EQ(type.dataNameSource, 0);

    DbTypeDef definition;
    EXPECT_EQ(definition.dataNames.size(), 1u);
    EXPECT_EQ(definition.itemNames.size(), 1u);
    EXPECT_EQ(definition.itemSettingKinds, std::vector<std::uint8_t>(100, 0));
    EXPECT_EQ(definition.itemSettingTexts.size(), 1u);
    EXPECT_EQ(definition.itemSettingTextLists.size(), 1u);
    EXPECT_EQ(definition.itemSettingNumberLists.size(), 1u);
    EXPECT_EQ(definition.itemInitialValues, std::vector<std::int32_t>{0});

    // Set to other values first, so the expectations below prove that constructing a Database
    // writes both globals.
    DatabaseFormatVersion = 194;
    DatabaseUsesSaveStream = 1;
    Database db;
    EXPECT_EQ(DatabaseFormatVersion, 193);
    EXPECT_EQ(DatabaseUsesSaveStream, 0);
    EXPECT_TRUE(db.definitionsInStep);
    EXPECT_EQ(db.kind, 1);
    EXPECT_TRUE(db.types.empty());
    EXPECT_EQ(db.systemDb, nullptr);
}

TEST_F(DatabaseTest, MoveAssignTakesEverythingAndLeavesTheOtherEmpty)
{
    Database source = OneTypeDb(DbKind_System);
    // The self-pointer makes variableDb non-null, so the test shows the pointer moving to target
    // and being cleared in source.
    source.variableDb = &source;
    Database target;
    Db_MoveAssign(target, source);
    EXPECT_EQ(target.kind, DbKind_System);
    EXPECT_EQ(target.types.size(), 1u);
    EXPECT_EQ(target.definitions.size(), 1u);
    EXPECT_EQ(target.variableDb, &source);
    EXPECT_TRUE(source.types.empty());
    EXPECT_TRUE(source.definitions.empty());
    EXPECT_EQ(source.variableDb, nullptr);
}

TEST_F(DatabaseTest, DataCountAndIntCellPointer)
{
    Database db = OneTypeDb(DbKind_User);
    // Type 1 exists with no records: Db_DataCount answers 0 for it but -1 for the type indexes 2
    // and -1, which do not exist.
    db.types.push_back(MakeType({1000}, 0));
    EXPECT_EQ(Db_DataCount(db, 0), 5);
    EXPECT_EQ(Db_DataCount(db, 1), 0);
    EXPECT_EQ(Db_DataCount(db, 2), -1);
    EXPECT_EQ(Db_DataCount(db, -1), -1);
    EXPECT_EQ(Db_ItemCount(db, 0), 3);

    // Type 0, record 3, item 1 is number cell 1 of that record, so it holds 301. The write through
    // the pointer shows up in Db_GetInt, so the pointer leads into the record itself.
    std::int32_t* cell = Db_IntCellPointer(db, 0, 3, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(*cell, 301);
    *cell = 77;
    EXPECT_EQ(Db_GetInt(db, 0, 3, 1), 77);
    // Each refusal below answers nullptr without a report.
    EXPECT_EQ(Db_IntCellPointer(db, 0, 3, 2), nullptr);    // string code
    EXPECT_EQ(Db_IntCellPointer(db, 0, -1, 0), nullptr);
    EXPECT_EQ(Db_IntCellPointer(db, 0, 5, 0), nullptr);
    EXPECT_EQ(Db_IntCellPointer(db, 0, 0, 3), nullptr);
    EXPECT_EQ(Db_IntCellPointer(db, 1, 0, 0), nullptr);    // no records
    EXPECT_EQ(Db_IntCellPointer(db, 2, 0, 0), nullptr);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseTest, SetItemLayoutAddsItemsAndKeepsOldCells)
{
    Database db = OneTypeDb(DbKind_Variable);
    // Kind 1 is a number item and kind 2 a string item. The first three kinds match the existing
    // codes, so those cells stay. Item 3 becomes code 1002 and item 4 code 2001.
    const std::int32_t kinds[] = {1, 1, 2, 1, 2};
    const std::int32_t initial[] = {0, 0, 0, 7, 0};
    Db_SetItemLayout(db, 0, kinds, initial);

    EXPECT_EQ(db.types[0].slotCodes, (std::vector<std::int32_t>{1000, 1001, 2000, 1002, 2001}));
    for (int d = 0; d < 5; ++d) {
        const DbData& record = db.types[0].records[static_cast<std::size_t>(d)];
        // New number cells take the initial value 7 from the array, and new strings start empty.
        EXPECT_EQ(record.numbers, (std::vector<std::int32_t>{100 * d, 100 * d + 1, 7}));
        EXPECT_EQ(record.strings, (std::vector<std::string>{std::to_string(d) + ".0", ""}));
    }
    EXPECT_EQ(db.definitions[0].itemNames.size(), 5u);
    // The definition only gains zeros for the new items; the 7 used for the cells does not enter
    // itemInitialValues.
    EXPECT_EQ(db.definitions[0].itemInitialValues, (std::vector<std::int32_t>{0, 30, 0, 0, 0}));
}

// ---- cell reads and their reports ----

TEST_F(DatabaseTest, ReadsOfMissingPartsAnswerAndReportByDatabase)
{
    // Each case is read once as a number and once as a string. Both reads must give the same
    // report, or stay silent.
    struct Case {
        std::int32_t kind;
        std::int32_t type, data, item;
        std::int32_t expectedInt;
        std::string expectedString;
        std::string report;   // empty: no report
    };
    const std::string missingItem = "エラー：存在しない内容番号を読みに行っています";
    // Read out-of-range cases: a variable database with a missing record stays silent and answers
    // the item's initial value, or "" for a string item. An unknown database kind is labelled
    // "【Error DB】". A missing item puts the message first and the location second.
    const std::vector<Case> cases = {
        // Existing cells.
        {DbKind_User, 0, 2, 1, 201, "<<ERROR>>", ""},
        {DbKind_User, 0, 2, 2, 0, "2.0", ""},
        // A missing record answers the item's initial value; only the variable database
        // stays silent.
        {DbKind_Variable, 0, 20, 1, 30, "<<ERROR>>", ""},
        {DbKind_Variable, 0, 20, 2, 0, "", ""},
        {DbKind_Variable, 0, 20, 7, 0, "<<ERROR>>", ""},
        {DbKind_User, 0, 20, 1, 30, "<<ERROR>>",
         Report3("【ユーザDB】エラー：タイプ 0 に存在しないデータ番号 20 を読みに行っています", "POS", "")},
        {DbKind_System, 0, -1, 0, 0, "<<ERROR>>",
         Report3("【システムDB】エラー：タイプ 0 に存在しないデータ番号 -1 を読みに行っています", "POS", "")},
        // Missing types and items.
        {DbKind_Variable, 4, 0, 0, 0, "<<ERROR>>",
         Report3("【可変DB】エラー：存在しないタイプ番号 4 を読みに行っています", "POS", "")},
        {DbKind_User, 0, 1, 3, 0, "<<ERROR>>", Report3(missingItem, "【ユーザDB】タイプ 0 データ番号1 項目3(Max3種)", "POS")},
        {7, 0, 1, -1, 0, "<<ERROR>>", Report3(missingItem, "【Error DB】タイプ 0 データ番号1 項目-1(Max3種)", "POS")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " cell " << c.type << "/" << c.data << "/" << c.item);
        // A fresh database of the case's kind, because the kind picks both the label in the report
        // and whether a missing record is reported.
        Database db = OneTypeDb(c.kind);
        for (int pass = 0; pass < 2; ++pass) {
            // Cleared on each pass so the string read is judged on its own and not by the number
            // read's report.
            Reports().clear();
            DatabaseRangeError = 0;
            if (pass == 0)
                EXPECT_EQ(Db_GetInt(db, c.type, c.data, c.item), c.expectedInt);
            else
                EXPECT_EQ(Db_GetString(db, c.type, c.data, c.item), c.expectedString);
            if (c.report.empty()) {
                EXPECT_TRUE(Reports().empty());
                EXPECT_EQ(DatabaseRangeError, 0);
            } else {
                EXPECT_EQ(ReportTexts(), std::vector<std::string>{c.report});
                // Any report goes with DatabaseRangeError set to 1.
                EXPECT_EQ(DatabaseRangeError, 1);
            }
        }
    }
}

TEST_F(DatabaseTest, ARangeErrorInAMapEventNamesTheEventAndLine)
{
    // The readers sit below the interpreter: the running place reaches their reports
    // through the hook the interpreter fills when the game's interpreter starts, the
    // report goes out through the error window that start-up installs (watching the
    // reports installs it here).
    Ev_InstallPositionText();
    Ev_Position = {4, -1, 9};
    Database db = OneTypeDb(DbKind_User);
    EXPECT_EQ(Db_GetInt(db, 0, 20, 1), 30);
    EXPECT_EQ(ReportTexts(),
              std::vector<std::string>{Report3("【ユーザDB】エラー：タイプ 0 に存在しないデータ番号 20 を読みに行っています",
                                               "処理地点:【マップEv 4 行 9 】", "")});
    // Reset so that later code does not see this event position.
    Ev_Position = EvPosition{};
}

TEST_F(DatabaseTest, StringReadFillsTheSecondDestination)
{
    Database db = OneTypeDb(DbKind_User);
    std::string copy = "old";
    // On success the second destination gets the same text as the return value.
    EXPECT_EQ(Db_GetString(db, 0, 4, 2, &copy), "4.0");
    EXPECT_EQ(copy, "4.0");
    copy = "old";
    // Item 0 is a number, so the read fails with "<<ERROR>>" and the second destination keeps
    // "old".
    EXPECT_EQ(Db_GetString(db, 0, 4, 0, &copy), "<<ERROR>>");
    EXPECT_EQ(copy, "old");
}

TEST_F(DatabaseTest, CodesBeyondTheRecordsCellsNameNothing)
{
    // A file may give non-consecutive codes: 1005 and 2003 name cells that the records,
    // sized by the count of codes, do not hold.
    Database db;
    db.kind = DbKind_User;
    // MakeType sizes each record by counting codes, giving 2 numbers and 1 string; index 5 and
    // string index 3 lie beyond them.
    db.types.push_back(MakeType({1000, 1005, 2003}, 2));
    // The read answers 0 without a report and with no pointer, yet the writes succeed and later
    // reads answer the written values.
    EXPECT_EQ(Db_GetInt(db, 0, 1, 1), 0);
    EXPECT_EQ(Db_GetString(db, 0, 1, 2), "<<ERROR>>");
    EXPECT_EQ(Db_IntCellPointer(db, 0, 1, 1), nullptr);
    EXPECT_TRUE(Db_SetInt(db, 0, 1, 1, 9));
    EXPECT_EQ(Db_GetInt(db, 0, 1, 1), 9);
    EXPECT_TRUE(Db_SetString(db, 0, 1, 2, "x"));
    EXPECT_EQ(Db_GetString(db, 0, 1, 2), "x");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseTest, SaveWithoutVariableDatabaseReportsEveryAccess)
{
    // Reads answer 0 and "<<ERROR>>" while writes still return true. Each of the four accesses
    // adds the same report, and no type is created.
    Database empty;   // kind 1, no types: what a save made from nothing gives
    const std::string expected = Report3(
        "【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！",
        "※Tips:「セーブデータへの書き込み」機能で無から作成したセーブデータには可変DBが保存されません", "POS");
    EXPECT_EQ(Db_GetInt(empty, 0, 0, 0), 0);
    EXPECT_EQ(Db_GetString(empty, 0, 0, 0), "<<ERROR>>");
    EXPECT_TRUE(Db_SetInt(empty, 0, 0, 0, 5));
    EXPECT_TRUE(Db_SetString(empty, 0, 0, 0, "x"));
    EXPECT_EQ(ReportTexts(), std::vector<std::string>(4, expected));
    EXPECT_EQ(DatabaseRangeError, 1);
    EXPECT_TRUE(empty.types.empty());

    // An empty user database is simply missing its types.
    Reports().clear();
    // The same empty shape with the user kind gives the ordinary missing-type report instead.
    Database user;
    user.kind = DbKind_User;
    EXPECT_EQ(Db_GetInt(user, 0, 0, 0), 0);
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{Report3("【ユーザDB】エラー：存在しないタイプ番号 0 を読みに行っています", "POS", "")});
}

// ---- writes ----

TEST_F(DatabaseTest, WritesRefuseTheOtherKindOfItem)
{
    Database db = OneTypeDb(DbKind_User);
    // Item 1 is number cell 1 and item 2 is string cell 0. A write of the wrong kind returns false
    // and changes nothing.
    EXPECT_TRUE(Db_SetInt(db, 0, 1, 1, -5));
    EXPECT_EQ(db.types[0].records[1].numbers[1], -5);
    EXPECT_FALSE(Db_SetInt(db, 0, 1, 2, 9));
    EXPECT_TRUE(Db_SetString(db, 0, 1, 2, "名前"));
    EXPECT_EQ(db.types[0].records[1].strings[0], "名前");
    EXPECT_FALSE(Db_SetString(db, 0, 1, 0, "x"));

    // Writes beside the database change nothing and are not refusals.
    const Database before = db;
    EXPECT_TRUE(Db_SetInt(db, 3, 0, 0, 1));
    EXPECT_TRUE(Db_SetInt(db, 0, 9, 0, 1));
    EXPECT_TRUE(Db_SetString(db, 0, -1, 2, "x"));
    EXPECT_TRUE(Reports().empty());
    // An out-of-range item is reported with the read message, yet the write still returns true.
    EXPECT_TRUE(Db_SetInt(db, 0, 0, 5, 1));
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{Report3("エラー：存在しない内容番号を読みに行っています",
                                                              "【ユーザDB】タイプ 0 データ番号0 項目5(Max3種)", "POS")});
    for (std::size_t d = 0; d < 5; ++d) {
        EXPECT_EQ(db.types[0].records[d].numbers, before.types[0].records[d].numbers);
        EXPECT_EQ(db.types[0].records[d].strings, before.types[0].records[d].strings);
    }
}

TEST_F(DatabaseTest, EnsureDataCountGrowsWithInitialValuesAndShrinksWithNames)
{
    Database db = OneTypeDb(DbKind_Variable);
    // With definitionsInStep, which a new Database has set, shrinking to 3 records also trims the
    // data names to 3.
    Db_EnsureDataCount(db, 0, 3);
    EXPECT_EQ(Db_DataCount(db, 0), 3);
    EXPECT_EQ(db.definitions[0].dataNames, (std::vector<std::string>{"data0", "data1", "data2"}));
    EXPECT_EQ(db.types[0].records[2].numbers, (std::vector<std::int32_t>{200, 201}));

    // Grown records take the initial values {0, 30} and "", and their data names are padded with
    // "".
    Db_EnsureDataCount(db, 0, 5);
    EXPECT_EQ(Db_DataCount(db, 0), 5);
    EXPECT_EQ(db.definitions[0].dataNames, (std::vector<std::string>{"data0", "data1", "data2", "", ""}));
    for (std::size_t d = 3; d < 5; ++d) {
        EXPECT_EQ(db.types[0].records[d].numbers, (std::vector<std::int32_t>{0, 30}));
        EXPECT_EQ(db.types[0].records[d].strings, std::vector<std::string>{""});
    }
    EXPECT_TRUE(Reports().empty());

    // Without definitions in step the names stay as they are.
    db.definitionsInStep = false;
    Db_EnsureDataCount(db, 0, 1);
    EXPECT_EQ(db.definitions[0].dataNames.size(), 5u);
    EXPECT_EQ(Db_DataCount(db, 0), 1);

    // A missing type is reported with its own message and sets the range flag.
    Db_EnsureDataCount(db, 1, 9);
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{
                                 Report3("このDBにタイプ1は存在しません、対象DBを間違えていないかご確認下さい", "POS", "")});
    EXPECT_EQ(DatabaseRangeError, 1);
}

TEST_F(DatabaseTest, EnsureDataCountInitialisesNumberItemsAfterEmptySlots)
{
    // Item 0 holds nothing (code 0, as after a layout change), item 1 a string, item 2 a
    // number with initial value 4: the number item lies beyond numbers + strings = 2.
    Database db;
    // Code 0 adds no cell, so each record holds one number and one string; item 2's initial value
    // 4 must land in numbers[0].
    db.types.push_back(MakeType({0, 2000, 1000}, 1));
    db.definitions.push_back(MakeDef("T", {"x", "s", "n"}, 1, {0, 0, 4}));
    Db_EnsureDataCount(db, 0, 2);
    EXPECT_EQ(db.types[0].records[1].numbers, std::vector<std::int32_t>{4});
}

TEST_F(DatabaseTest, ResetRangeRestoresInitialValues)
{
    // Db_ResetRange takes no database argument; it works on the global VariableDatabase.
    VariableDatabase = OneTypeDb(DbKind_Variable);
    Db_ResetRange(0, 2);
    // Only record 2 returns to the initial values; record 3 keeps its cells.
    EXPECT_EQ(VariableDatabase.types[0].records[2].numbers, (std::vector<std::int32_t>{0, 30}));
    EXPECT_EQ(VariableDatabase.types[0].records[2].strings, std::vector<std::string>{""});
    EXPECT_EQ(VariableDatabase.types[0].records[3].numbers, (std::vector<std::int32_t>{300, 301}));

    Db_ResetRange(0, 5);    // beyond the records: silent
    Db_ResetRange(-1, 0);   // negative type: silent
    EXPECT_TRUE(Reports().empty());
    Db_ResetRange(1, 0);
    Db_ResetRange(0, -3);
    // When both numbers are negative, the negative data number is the one reported, even though a
    // negative type with record 0 is silent.
    Db_ResetRange(-1, -3);
    EXPECT_EQ(ReportTexts(), (std::vector<std::string>{
                                 Report3("DB初期化:初期化しようとしたタイプ番号1がありません", "POS", ""),
                                 Report3("DB初期化:初期化しようとしたデータ番号 -3 はマイナスです", "POS", ""),
                                 Report3("DB初期化:初期化しようとしたデータ番号 -3 はマイナスです", "POS", ""),
                             }));
}

TEST_F(DatabaseTest, InsertDataHonoursTheRecordLimit)
{
    VariableDatabase = OneTypeDb(DbKind_Variable);
    // At 9999 records, inserting 2 would make 10001 and is refused with the count unchanged, while
    // inserting 1 reaches 10000 and is accepted.
    Db_EnsureDataCount(VariableDatabase, 0, 9999);
    EXPECT_FALSE(Db_InsertData(0, 0, 2));
    EXPECT_EQ(Db_DataCount(VariableDatabase, 0), 9999);
    EXPECT_TRUE(Db_InsertData(0, 0, 1));
    EXPECT_EQ(Db_DataCount(VariableDatabase, 0), 10000);
    // The insert at position 0 puts a record of initial values first, so the old record 1 moves to
    // index 2.
    EXPECT_EQ(VariableDatabase.types[0].records[0].numbers, (std::vector<std::int32_t>{0, 30}));
    EXPECT_EQ(VariableDatabase.types[0].records[2].numbers, (std::vector<std::int32_t>{100, 101}));

    // A far position counts against the limit too, not only the records there are.
    VariableDatabase = OneTypeDb(DbKind_Variable);
    // 20000 + 1 is past the 10000 limit even though the type holds only 5 records.
    EXPECT_FALSE(Db_InsertData(0, 20000, 1));
    EXPECT_EQ(Db_DataCount(VariableDatabase, 0), 5);
    // Negative arguments and a missing type are refused with false and no report.
    EXPECT_FALSE(Db_InsertData(-1, 0, 1));
    EXPECT_FALSE(Db_InsertData(0, -1, 1));
    EXPECT_FALSE(Db_InsertData(0, 0, -1));
    EXPECT_FALSE(Db_InsertData(1, 0, 1));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseTest, InsertDataBeyondTheEndGrowsFirst)
{
    VariableDatabase = OneTypeDb(DbKind_Variable);
    Db_EnsureDataCount(VariableDatabase, 0, 10);
    VariableDatabase.types[0].records[9].numbers[0] = 909;
    // With 10 records, inserting 2 at position 12 first grows to 12 and then inserts, which makes
    // 14. Record 9 is untouched.
    EXPECT_TRUE(Db_InsertData(0, 12, 2));
    EXPECT_EQ(Db_DataCount(VariableDatabase, 0), 14);
    EXPECT_EQ(VariableDatabase.types[0].records[9].numbers[0], 909);
    for (std::size_t d = 10; d < 14; ++d)
        EXPECT_EQ(VariableDatabase.types[0].records[d].numbers, (std::vector<std::int32_t>{0, 30}));
    // The growth keeps the data names in step; the insert itself leaves them.
    EXPECT_EQ(VariableDatabase.definitions[0].dataNames.size(), 12u);

    // In the middle: the records from the position on move up.
    EXPECT_TRUE(Db_InsertData(0, 1, 1));
    // Old record 1, whose first number is 100, is now at index 2, and the inserted record 1 holds
    // an empty string.
    EXPECT_EQ(VariableDatabase.types[0].records[2].numbers[0], 100);
    EXPECT_EQ(VariableDatabase.types[0].records[1].strings, std::vector<std::string>{""});
}

// ---- names ----

TEST_F(DatabaseTest, TypeAndItemNames)
{
    Database db = OneTypeDb(DbKind_User);
    EXPECT_EQ(Db_TypeName(db, 0), "T");
    // A missing type or item answers "×NoData", without a report.
    EXPECT_EQ(Db_TypeName(db, 1), "×NoData");
    EXPECT_EQ(Db_TypeName(db, -1), "×NoData");
    EXPECT_EQ(Db_ItemName(db, 0, 2), "s");
    EXPECT_EQ(Db_ItemName(db, 0, 3), "×NoData");
    EXPECT_EQ(Db_ItemName(db, 1, 0), "×NoData");
    EngineSettings.language = 1;
    // With language 1 the same miss answers "X NoData".
    EXPECT_EQ(Db_TypeName(db, 1), "X NoData");
}

TEST_F(DatabaseTest, DataNamesFollowTheirSource)
{
    // System type 0 names "sys0".."sys2"; user types: 0 own names, 1 first string cell,
    // 2 and 3 as the nearest earlier type not of source 2 (type 1), 4 the system type 0.
    SystemDatabase = Database();
    SystemDatabase.kind = DbKind_System;
    SystemDatabase.types.push_back(MakeType({2000}, 3));
    SystemDatabase.definitions.push_back(MakeDef("S", {"s"}, 3, {0}));
    SystemDatabase.definitions[0].dataNames = {"sys0", "sys1", "sys2"};

    Database& user = UserDatabase;
    user = Database();
    user.kind = DbKind_User;
    for (int t = 0; t < 6; ++t) {
        user.types.push_back(MakeType({2000, 1000}, 3));
        user.definitions.push_back(MakeDef("U" + std::to_string(t), {"s", "n"}, 3, {0, 0}));
    }
    // In this test, source 0 uses the type's own names, 1 the record's first string, 2 the nearest
    // earlier type, and 10000 system type 0. Source 77 names nothing.
    user.types[1].dataNameSource = 1;
    user.types[2].dataNameSource = 2;
    user.types[3].dataNameSource = 2;
    user.types[4].dataNameSource = 10000;
    user.types[5].dataNameSource = 77;
    // Record 2 of type 1 then has no string cell, so source 1 answers "" for it.
    user.types[1].records[2].strings.clear();
    // The build also links the databases, and source 10000 needs that link to reach the system
    // database.
    Db_BuildNameIndex();

    EXPECT_EQ(Db_DataName(user, 0, 1), "data1");
    EXPECT_EQ(Db_DataName(user, 1, 1), "1.0");
    EXPECT_EQ(Db_DataName(user, 1, 2), "");        // a record without strings
    EXPECT_EQ(Db_DataName(user, 3, 0), "0.0");     // through type 2 to type 1
    EXPECT_EQ(Db_DataName(user, 4, 2), "sys2");
    EXPECT_EQ(Db_DataName(user, 5, 0), "");        // an unknown source
    EXPECT_EQ(Db_DataName(user, 0, 3), "×NoData");
    EXPECT_EQ(Db_DataName(user, 6, 0), "×NoData");
    EXPECT_EQ(Db_DataName(user, 0, -1), "×NoData");

    // Type 0 with source 2 has no earlier type.
    user.types[0].dataNameSource = 2;
    EXPECT_EQ(Db_DataName(user, 0, 0), "×NoData");
    // A referenced type with fewer names.
    user.types[4].dataNameSource = 10000;
    SystemDatabase.definitions[0].dataNames.resize(1);
    EXPECT_EQ(Db_DataName(user, 4, 1), "×NoData");
    // A reference to a type that has the very same source.
    SystemDatabase.types[0].dataNameSource = 10000;
    EXPECT_EQ(Db_DataName(user, 4, 0), "×NoData");
    // A database that was never linked has no references to follow.
    Database unlinked = user;
    unlinked.systemDb = nullptr;
    EXPECT_EQ(Db_DataName(unlinked, 4, 0), "×NoData");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseTest, DataNameChainsBetweenTwoTypesEndInLoopError)
{
    VariableDatabase = Database();
    VariableDatabase.types.push_back(MakeType({2000}, 1));
    VariableDatabase.types.push_back(MakeType({2000}, 1));
    VariableDatabase.definitions.push_back(MakeDef("A", {"s"}, 1, {0}));
    VariableDatabase.definitions.push_back(MakeDef("B", {"s"}, 1, {0}));
    // Here 30000 leads to variable type 0 and 30001 to type 1, so each type names its records
    // through the other.
    VariableDatabase.types[0].dataNameSource = 30001;
    VariableDatabase.types[1].dataNameSource = 30000;
    Db_BuildNameIndex();
    EXPECT_EQ(Db_DataName(VariableDatabase, 0, 0), "×LoopError");
    // A depth of 50 ends the chain before it takes any step. With the default depth the chain runs
    // until it reaches the same answer.
    EXPECT_EQ(Db_DataName(VariableDatabase, 1, 0, 50), "×LoopError");
    // One step short of the limit the chain is still followed.
    VariableDatabase.types[0].dataNameSource = 0;
    // From 49 the single step to type 0 is still taken, and type 0 now uses its own names.
    EXPECT_EQ(Db_DataName(VariableDatabase, 1, 0, 49), "data0");
    EXPECT_EQ(Db_DataName(VariableDatabase, 1, 0, 50), "×LoopError");
}

TEST_F(DatabaseTest, NameIndexesLetTheLowestNumberWin)
{
    UserDatabase = Database();
    UserDatabase.kind = DbKind_User;
    SystemDatabase = Database();
    SystemDatabase.kind = DbKind_System;
    VariableDatabase = Database();
    for (int t = 0; t < 3; ++t) {
        UserDatabase.types.push_back(MakeType({1000, 1001, 2000}, 4));
        // Types 0 and 2 share the name "Same", and each type repeats "hp" as items 0 and 2, so the
        // index must choose between duplicates.
        UserDatabase.definitions.push_back(MakeDef("Same", {"hp", "mp", "hp"}, 4, {0, 0, 0}));
    }
    UserDatabase.definitions[1].typeName = "Other";
    UserDatabase.definitions[2].dataNames = {"a", "b", "b", "a"};
    // A type without a definition names its type "×NoData".
    UserDatabase.types.push_back(MakeType({1000}, 1));
    Db_BuildNameIndex();

    const DbNameIndex& names = DbNameIndexes[DbIndex_User];
    // The lowest number wins: "Same" maps to type 0, and the definitionless type 3 maps "×NoData"
    // to 3.
    EXPECT_EQ(names.typeNames.at("Same"), 0);
    EXPECT_EQ(names.typeNames.at("Other"), 1);
    EXPECT_EQ(names.typeNames.at("×NoData"), 3);
    // There is one data-name map per type, including type 3; in type 2, "a" and "b" keep their
    // first records, 0 and 1.
    ASSERT_EQ(names.dataNames.size(), 4u);
    EXPECT_EQ(names.dataNames[2].at("a"), 0);
    EXPECT_EQ(names.dataNames[2].at("b"), 1);
    EXPECT_EQ(names.itemNames[0].at("hp"), 0);
    EXPECT_EQ(names.itemNames[0].at("mp"), 1);
    // The variable database has no types, so its index stays empty.
    EXPECT_TRUE(DbNameIndexes[DbIndex_Variable].typeNames.empty());
    EXPECT_EQ(UserDatabase.systemDb, &SystemDatabase);
    EXPECT_EQ(VariableDatabase.userDb, &UserDatabase);
    EXPECT_EQ(SystemDatabase.variableDb, &VariableDatabase);
}

TEST_F(DatabaseTest, ShiftStoredRowsKeepsTheDataNameIndexInStep)
{
    DbNameIndexes[DbIndex_Variable].dataNames.assign(1, {});
    auto& index = DbNameIndexes[DbIndex_Variable].dataNames[0];
    index = {{"d4", 4}, {"d5", 5}, {"d6", 6}, {"d7", 7}};
    // Shifting rows from 5 by -2 marks rows 5 and 6, which fall into the removed span, as -1. Row
    // 7 moves to 5, and row 4, below the start, stays.
    Db_ShiftStoredRows(DbIndex_Variable, 0, 5, -2);
    EXPECT_EQ(index.at("d4"), 4);
    EXPECT_EQ(index.at("d5"), -1);
    EXPECT_EQ(index.at("d6"), -1);
    EXPECT_EQ(index.at("d7"), 5);

    index = {{"d4", 4}, {"d5", 5}, {"d6", 6}};
    // A positive shift moves every row from 5 on up by 3: 5 becomes 8 and 6 becomes 9.
    Db_ShiftStoredRows(DbIndex_Variable, 0, 5, 3);
    EXPECT_EQ(index.at("d4"), 4);
    EXPECT_EQ(index.at("d5"), 8);
    EXPECT_EQ(index.at("d6"), 9);

    // Types and databases that have no index are left alone.
    Db_ShiftStoredRows(DbIndex_Variable, 1, 0, 1);
    Db_ShiftStoredRows(3, 0, 0, 1);
    // 4 + 2147483647 is beyond int32, and the stored row is held at 2147483647.
    Db_ShiftStoredRows(DbIndex_Variable, 0, 0, 2147483647);
    EXPECT_EQ(index.at("d4"), 2147483647);
}

TEST_F(DatabaseTest, FormatTextFillsInOrderAndNeverPassesItsArguments)
{
    // Each %s and %d takes the next argument in order.
    EXPECT_EQ(Db_FormatText("【%s】タイプ %d データ番号%d", {"X", 1, -2}), "【X】タイプ 1 データ番号-2");
    // %% gives one %, and placeholders left without an argument stay as written.
    EXPECT_EQ(Db_FormatText("%d%% %s %d", {5}), "5% %s %d");
}

}  // namespace

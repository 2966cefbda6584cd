// The database ".dat" and ".project" files: our writer against hand-worked bytes, loading
// of the three game databases with the spare system records and the name indexes, the
// versions and lead forms, the file errors, cut and damaged files, and type-value records
// read from save data.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "DatabaseWriter.h"
#include "EventDataWriter.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "engine/data/GameDataTestSupport.h"

namespace MD_FILE_LOCAL {

using GameData::DatabaseDesc;
using GameData::DbRecordDesc;
using GameData::DbTypeDefDesc;
using GameData::DbTypeValuesDesc;
using GameDataTest::Concat;
using GameDataTest::Le32;
using GameDataTest::Reports;
using GameDataTest::WriteHostBytes;

// A database text field is a 32-bit length that counts the closing zero, then the bytes, then that
// zero; "A" becomes 02 00 00 00 41 00.
std::vector<std::uint8_t> Text(const std::string& bytes)
{
    std::vector<std::uint8_t> out = Le32(static_cast<std::int32_t>(bytes.size() + 1));
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.push_back(0);
    return out;
}

DbTypeValuesDesc ValuesType(std::vector<std::int32_t> codes, std::vector<DbRecordDesc> records)
{
    DbTypeValuesDesc type;
    type.slotCodes = std::move(codes);
    type.records = std::move(records);
    return type;
}

// initial is copied only when given, so an empty list leaves the description's own default in
// place.
DbTypeDefDesc Definition(std::string name, std::vector<std::string> items, std::vector<std::string> data,
                         std::vector<std::int32_t> initial = {})
{
    DbTypeDefDesc definition;
    definition.typeName = std::move(name);
    definition.itemNames = std::move(items);
    definition.dataNames = std::move(data);
    if (!initial.empty())
        definition.initialValues = std::move(initial);
    return definition;
}

// A database of count types with one number item and no records, named "T<t>".
DatabaseDesc PlainTypes(int count)
{
    DatabaseDesc db;
    for (int t = 0; t < count; ++t) {
        db.types.push_back(ValuesType({1000}, {}));
        db.definitions.push_back(Definition("T" + std::to_string(t), {"n"}, {}));
    }
    return db;
}

// The fixture game: a system database of 8 types (types 1 to 3 the sound lists, type 7
// the start position: map 3 at (10, 12)); a user database whose type 0 "Hero" has number
// and string items and two records named "Alice"; a variable database with initial values.
DatabaseDesc SystemDesc()
{
    DatabaseDesc db = PlainTypes(8);
    // Codes 2000, 1000, 1001 and 1002 make the file name a string item and volume, tempo and
    // balance numbers. Each record's three numbers fill those in order.
    for (int t = 1; t <= 3; ++t) {
        db.types[static_cast<std::size_t>(t)] =
            ValuesType({2000, 1000, 1001, 1002}, {{{100, 0, 50}, {"Field.ogg"}}, {{90, 10, 50}, {"Town.ogg"}}});
        // Initial values follow item order, so a spare record gets volume 100 and balance 50, as
        // the load test checks.
        db.definitions[static_cast<std::size_t>(t)] =
            Definition("Sound" + std::to_string(t), {"file", "volume", "tempo", "balance"}, {"a", "b"}, {0, 100, 100, 50});
    }
    // A single record holding map 3, x 10 and y 12.
    db.types[7] = ValuesType({1000, 1001, 1002}, {{{3, 10, 12}, {}}});
    db.definitions[7] = Definition("Start", {"map", "x", "y"}, {"start"});
    return db;
}

DatabaseDesc UserDesc()
{
    DatabaseDesc db;
    // Codes 1000, 2000 and 1001 place the number items HP and MP around the string Name. In record
    // 1, {80, 60} are HP and MP, read back as items 0 and 2.
    db.types.push_back(ValuesType({1000, 2000, 1001},
                                  {{{120, 35}, {"勇者"}}, {{80, 60}, {"魔法使い, \"賢者\""}}, {{-7, 2000000000}, {""}}}));
    // The data names repeat "Alice" for records 0 and 2 so the name index must choose between
    // them.
    db.definitions.push_back(Definition("Hero", {"HP", "Name", "MP"}, {"Alice", "Bob", "Alice"}, {1, 0, 2}));
    db.types.push_back(ValuesType({2000}, {{{}, {"x"}}}));
    db.definitions.push_back(Definition("Misc", {"s"}, {"m0"}));
    return db;
}

DatabaseDesc VariableDesc()
{
    DatabaseDesc db;
    db.types.push_back(ValuesType({1000, 2000, 1001}, {{{1, 2}, {"v"}}, {{3, 4}, {"w"}}}));
    db.definitions.push_back(Definition("Vars", {"a", "s", "b"}, {"r0", "r1"}, {30, 0, 40}));
    return db;
}

// Moves the three global databases out before each test and back after. It also restores the
// format version, the save-stream settings and the range flag that loading and the save-stream
// test change.
class DatabaseFileTest : public GameDataTest::GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        saved_[0] = std::move(UserDatabase);
        saved_[1] = std::move(VariableDatabase);
        saved_[2] = std::move(SystemDatabase);
        savedVersion_ = DatabaseFormatVersion;
        // The flag is cleared so a test's check of it reflects only its own load.
        DatabaseRangeError = 0;
    }

    void TearDown() override
    {
        UserDatabase = std::move(saved_[0]);
        VariableDatabase = std::move(saved_[1]);
        SystemDatabase = std::move(saved_[2]);
        DatabaseFormatVersion = savedVersion_;
        DatabaseUsesSaveStream = 0;
        Db_SavedTextConvert = nullptr;
        SaveStreamCursor = SaveStreamCursorRecord();
        DatabaseRangeError = 0;
        GameFolderTest::TearDown();
    }

    void WriteDatabase(const std::string& base, const DatabaseDesc& db) const
    {
        // A database is a pair of files sharing a base name, and this helper writes both together.
        WriteHostBytes(DataPath(base + ".dat"), GameData::BuildDatabaseDatFile(db));
        WriteHostBytes(DataPath(base + ".project"), GameData::BuildDatabaseProjectFile(db));
    }

    void WriteFixtureGame(bool scrambled = false) const
    {
        GameData::GameFolderDesc game;
        DatabaseDesc system = SystemDesc();
        DatabaseDesc user = UserDesc();
        DatabaseDesc variable = VariableDesc();
        // All three databases get the same seeds, so the plain and scrambled runs must load the
        // same values.
        if (scrambled) {
            for (DatabaseDesc* db : {&system, &user, &variable}) {
                db->file.scrambled = true;
                db->file.seeds = {0x35, 0x9A, 0x07};
            }
        }
        GameData::AddDatabaseFiles(game, GameData::DatabaseBaseSystem, system);
        GameData::AddDatabaseFiles(game, GameData::DatabaseBaseUser, user);
        GameData::AddDatabaseFiles(game, GameData::DatabaseBaseVariable, variable);
        GameData::WriteGameFolder(folder_, game);
    }

    static std::string BrokenText(const std::string& base)
    {
        return "データベースファイル\n" + base + "が\n破損しているか、バージョンが古い可能性があります。";
    }

private:
    Database saved_[3];
    std::int32_t savedVersion_ = 193;
};

// ---- the writer against hand-worked bytes ----

TEST_F(DatabaseFileTest, WriterLaysOutTheDatFileByHand)
{
    // The default type lead is tag -2 followed by a name source, unlike the plain form in the next
    // test.
    DatabaseDesc db;
    db.types.push_back(ValuesType({1000, 2000}, {{{5}, {"A"}}}));
    // Body: C1, T = 1, lead -2, source 0, n = 2, codes 1000 and 2000, m = 1, 5, "A", C1.
    // Its byte sum: 193 + 1 + (254 + 3 * 255) + 2 + (232 + 3) + (208 + 7) + 1 + 5 + 2 + 65
    // + 193 = 1931 = 0x78B, so the check byte is 0x8B.
    const std::vector<std::uint8_t> expected = Concat({
        {0x00, 'Z', 0x8B, 0x00, 'E', 'L', 'U', 'K', 'M', 0x00},
        {0xC1},
        Le32(1),
        {0xFE, 0xFF, 0xFF, 0xFF},
        Le32(0),
        Le32(2),
        {0xE8, 0x03, 0x00, 0x00},
        {0xD0, 0x07, 0x00, 0x00},
        Le32(1),
        Le32(5),
        {0x02, 0x00, 0x00, 0x00, 'A', 0x00},
        {0xC1},
    });
    EXPECT_EQ(GameData::BuildDatabaseDatFile(db), expected);
}

TEST_F(DatabaseFileTest, WriterLaysOutLeadFormsAndRecordCellsInCodeOrder)
{
    DatabaseDesc db;
    // The version and closing bytes differ so each can be seen written in its own place.
    db.version = 0xC0;
    db.closing = 0xC2;
    DbTypeValuesDesc plain = ValuesType({2000, 1000, 1001}, {{{7, 8}, {"s"}}});
    // Without a tag, the lead is the code count itself (3) and no name source follows.
    plain.formatTag.reset();
    DbTypeValuesDesc tagged = ValuesType({}, {{}});
    // Tag -1 writes the tag, then code count 0, then one record with no cells.
    tagged.formatTag = -1;
    tagged.dataNameSource = 99;   // not written for tag -1
    DbTypeValuesDesc sourced = ValuesType({}, {});
    sourced.formatTag = -3;
    // Tag -3 writes its name source 20004 after the tag, then zero codes and zero records.
    sourced.dataNameSource = 20004;
    db.types = {plain, tagged, sourced};
    const std::vector<std::uint8_t> expected = Concat({
        {0xC0},
        Le32(3),
        // Lead 3 is the count itself; the record holds the two numbers, then the text.
        Le32(3), Le32(2000), Le32(1000), Le32(1001), Le32(1), Le32(7), Le32(8), Text("s"),
        Le32(-1), Le32(0), Le32(1),
        Le32(-3), Le32(20004), Le32(0), Le32(0),
        {0xC2},
    });
    EXPECT_EQ(GameData::BuildDatabaseDatBody(db), expected);
}

TEST_F(DatabaseFileTest, WriterLaysOutTheProjectFileByHand)
{
    DatabaseDesc db;
    db.definitions.push_back(Definition("T", {"n", "s"}, {"d"}, {7, 0}));
    // With two items, the settings block writes each of its five lists with count 2; the second
    // item's text list is empty.
    db.definitions[0].settingTextLists = std::vector<std::vector<std::string>>{{"x", "y"}, {}};
    const std::vector<std::uint8_t> settings = Concat({
        Le32(2), {0x00, 0x00},                 // kinds
        Le32(2), Text(""), Text(""),           // setting texts
        Le32(2), Le32(2), Text("x"), Text("y"), Le32(0),   // text lists
        Le32(2), Le32(0), Le32(0),             // number lists
        Le32(2), Le32(7), Le32(0),             // initial values
    });
    const std::vector<std::uint8_t> head = Concat({
        Le32(1), Text("T"), Le32(2), Text("n"), Text("s"), Le32(1), Text("d"), Text(""),
    });
    EXPECT_EQ(GameData::BuildDatabaseProjectFile(db), Concat({head, settings}));
    db.version = 0xC0;   // version 192 definitions end with the memo
    // The version 192 file is the head alone.
    EXPECT_EQ(GameData::BuildDatabaseProjectFile(db), head);
}

// ---- loading the game's databases ----

TEST_F(DatabaseFileTest, LoadAllReadsTheFixtureGame)
{
    // The same checks run on plain and scrambled files, so both forms must yield the same values.
    for (const bool scrambled : {false, true}) {
        SCOPED_TRACE(scrambled ? "scrambled" : "plain");
        WriteFixtureGame(scrambled);
        Db_LoadAll(false);
        // The name indexes are built from the loaded definitions, so this call must follow the
        // load.
        Db_BuildNameIndex();
        EXPECT_TRUE(Reports().empty());

        // The start map.
        EXPECT_EQ(Db_GetInt(SystemDatabase, 7, 0, 0), 3);
        EXPECT_EQ(Db_GetInt(SystemDatabase, 7, 0, 1), 10);
        EXPECT_EQ(Db_GetInt(SystemDatabase, 7, 0, 2), 12);
        EXPECT_EQ(SystemDatabase.kind, DbKind_System);
        EXPECT_EQ(UserDatabase.kind, DbKind_User);
        EXPECT_EQ(VariableDatabase.kind, DbKind_Variable);

        // Number and string items of the user database.
        EXPECT_EQ(Db_GetInt(UserDatabase, 0, 1, 0), 80);
        EXPECT_EQ(Db_GetInt(UserDatabase, 0, 1, 2), 60);
        EXPECT_EQ(Db_GetInt(UserDatabase, 0, 2, 2), 2000000000);
        EXPECT_EQ(Db_GetString(UserDatabase, 0, 0, 1), "勇者");
        EXPECT_EQ(Db_GetString(UserDatabase, 0, 1, 1), "魔法使い, \"賢者\"");
        EXPECT_EQ(Db_GetString(UserDatabase, 1, 0, 0), "x");
        EXPECT_EQ(Db_TypeName(UserDatabase, 0), "Hero");
        EXPECT_EQ(Db_ItemName(UserDatabase, 0, 1), "Name");
        EXPECT_EQ(Db_DataName(UserDatabase, 0, 1), "Bob");
        EXPECT_EQ(UserDatabase.definitions[0].itemInitialValues, (std::vector<std::int32_t>{1, 0, 2}));

        // Ten spare records for system types 1 to 3, with the items' initial values.
        for (int t = 1; t <= 3; ++t) {
            EXPECT_EQ(Db_DataCount(SystemDatabase, t), 12);
            EXPECT_EQ(Db_GetString(SystemDatabase, t, 1, 0), "Town.ogg");
            EXPECT_EQ(Db_GetString(SystemDatabase, t, 11, 0), "");
            EXPECT_EQ(Db_GetInt(SystemDatabase, t, 11, 1), 100);
            EXPECT_EQ(Db_GetInt(SystemDatabase, t, 11, 3), 50);
            EXPECT_EQ(SystemDatabase.definitions[static_cast<std::size_t>(t)].dataNames.size(), 12u);
        }
        // Type 4 is not a sound type and gets no spares.
        EXPECT_EQ(Db_DataCount(SystemDatabase, 4), 0);

        // The name lookup: the lower of two equal data names wins.
        const DbNameIndex& user = DbNameIndexes[DbIndex_User];
        EXPECT_EQ(user.typeNames.at("Hero"), 0);
        EXPECT_EQ(user.typeNames.at("Misc"), 1);
        // Records 0 and 2 are both named "Alice", and the index keeps 0.
        EXPECT_EQ(user.dataNames[0].at("Alice"), 0);
        EXPECT_EQ(user.dataNames[0].at("Bob"), 1);
        EXPECT_EQ(user.itemNames[0].at("MP"), 2);
        EXPECT_EQ(DbNameIndexes[DbIndex_System].typeNames.at("Start"), 7);
        EXPECT_EQ(DbNameIndexes[DbIndex_Variable].dataNames[0].at("r1"), 1);

        // The load-time copies of the variable database.
        EXPECT_EQ(DbLoadedRecordCounts, std::vector<std::int32_t>{2});
        EXPECT_EQ(DbLoadedItemKinds, (std::vector<std::vector<std::int32_t>>{{1, 2, 1}}));
        EXPECT_EQ(DbLoadedInitialValues, (std::vector<std::vector<std::int32_t>>{{30, 0, 40}}));
    }
}

TEST_F(DatabaseFileTest, VariableDatabaseGrowsOnWrites)
{
    WriteFixtureGame();
    Db_LoadAll(false);
    // A read beyond the records answers the initial value without a report; a write
    // first grows the type to the record written, new records taking initial values.
    EXPECT_EQ(Db_GetInt(VariableDatabase, 0, 50, 2), 40);
    EXPECT_EQ(Db_DataCount(VariableDatabase, 0), 2);
    // Ensuring 51 records makes index 50 the last one, so the writes below land inside the type.
    Db_EnsureDataCount(VariableDatabase, 0, 51);
    EXPECT_TRUE(Db_SetInt(VariableDatabase, 0, 50, 2, -9));
    EXPECT_TRUE(Db_SetString(VariableDatabase, 0, 50, 1, "new"));
    EXPECT_EQ(Db_DataCount(VariableDatabase, 0), 51);
    EXPECT_EQ(Db_GetInt(VariableDatabase, 0, 50, 2), -9);
    EXPECT_EQ(Db_GetString(VariableDatabase, 0, 50, 1), "new");
    // Record 49 was created by the growth and holds item 0's initial value 30. Record 1 keeps its
    // file value 3.
    EXPECT_EQ(Db_GetInt(VariableDatabase, 0, 49, 0), 30);
    EXPECT_EQ(Db_GetInt(VariableDatabase, 0, 1, 0), 3);
    EXPECT_EQ(VariableDatabase.definitions[0].dataNames.size(), 51u);
    EXPECT_TRUE(Reports().empty());
    // The load-time count stays at 2, so it reflects the file, not the grown type.
    EXPECT_EQ(DbLoadedRecordCounts, std::vector<std::int32_t>{2});
}

TEST_F(DatabaseFileTest, TestPlayReloadKeepsTheVariableDatabase)
{
    WriteFixtureGame();
    Db_LoadAll(false);
    Db_SetInt(VariableDatabase, 0, 0, 0, 555);
    Db_SetInt(UserDatabase, 0, 0, 0, 555);
    // Reloading with true keeps the variable database's write but reloads the user database from
    // its file, bringing back 120.
    Db_LoadAll(true);
    EXPECT_EQ(Db_GetInt(VariableDatabase, 0, 0, 0), 555);
    EXPECT_EQ(Db_GetInt(UserDatabase, 0, 0, 0), 120);
    // Still 12, not 22, so the reload does not add spares on top of earlier ones.
    EXPECT_EQ(Db_DataCount(SystemDatabase, 1), 12);
}

TEST_F(DatabaseFileTest, MissingSoundTypesAreReportedWhenSpareRecordsAreAdded)
{
    GameData::GameFolderDesc game;
    // With only two system types, type 1 takes its 10 spares while types 2 and 3 are absent.
    GameData::AddDatabaseFiles(game, GameData::DatabaseBaseSystem, PlainTypes(2));
    GameData::AddDatabaseFiles(game, GameData::DatabaseBaseUser, PlainTypes(1));
    GameData::AddDatabaseFiles(game, GameData::DatabaseBaseVariable, PlainTypes(1));
    GameData::WriteGameFolder(folder_, game);
    Db_LoadAll(false);
    EXPECT_EQ(Db_DataCount(SystemDatabase, 1), 10);
    // Each missing type gets its own report, in type order, and the range flag is set to 1.
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0].text, "このDBにタイプ2は存在しません、対象DBを間違えていないかご確認下さい\n\n");
    EXPECT_EQ(Reports()[1].text, "このDBにタイプ3は存在しません、対象DBを間違えていないかご確認下さい\n\n");
    EXPECT_EQ(DatabaseRangeError, 1);
}

TEST_F(DatabaseFileTest, CodePageTextsAreConvertedInBothFiles)
{
    DatabaseDesc db = UserDesc();
    // Texts are written in a code page rather than UTF-8 and must come back as the same Unicode
    // strings.
    db.file.utf8 = false;
    WriteDatabase(GameData::DatabaseBaseUser, db);
    Database loaded;
    ASSERT_EQ(Db_LoadFiles(loaded, GameData::DatabaseBaseUser), 1);
    EXPECT_EQ(loaded.types[0].records[0].strings[0], "勇者");
    EXPECT_EQ(loaded.types[0].records[1].strings[0], "魔法使い, \"賢者\"");
    EXPECT_EQ(loaded.definitions[0].typeName, "Hero");
    // A Japanese type name exercises conversion of non-ASCII text in the ".project" file, which
    // "Hero" alone could not show.
    db.definitions[0].typeName = "主人公";
    WriteDatabase(GameData::DatabaseBaseUser, db);
    ASSERT_EQ(Db_LoadFiles(loaded, GameData::DatabaseBaseUser), 1);
    EXPECT_EQ(loaded.definitions[0].typeName, "主人公");
}

// ---- versions, lead forms and file errors ----

TEST_F(DatabaseFileTest, VersionBytesDecideTheLoad)
{
    // 195 loads nothing and shows nothing.
    DatabaseDesc db = UserDesc();
    db.version = 195;
    WriteDatabase(GameData::DatabaseBaseUser, db);
    Database loaded;
    EXPECT_EQ(Db_LoadFiles(loaded, GameData::DatabaseBaseUser), 0);
    // The database passed in stays empty.
    EXPECT_TRUE(loaded.types.empty());
    EXPECT_TRUE(loaded.definitions.empty());
    EXPECT_TRUE(Reports().empty());

    // 192: the definitions have no settings block, and every initial value is 0.
    db.version = 192;
    // The closing byte is set apart from the version, and the load accepts a 192 file closed by
    // 194.
    db.closing = 194;
    WriteDatabase(GameData::DatabaseBaseUser, db);
    ASSERT_EQ(Db_LoadFiles(loaded, GameData::DatabaseBaseUser), 1);
    EXPECT_EQ(DatabaseFormatVersion, 192);
    ASSERT_EQ(loaded.definitions.size(), 2u);
    EXPECT_EQ(loaded.definitions[0].itemInitialValues, (std::vector<std::int32_t>{0, 0, 0}));
    // Setting texts still number one per item even without the block.
    EXPECT_EQ(loaded.definitions[0].itemSettingTexts.size(), 3u);
    EXPECT_EQ(loaded.definitions[1].typeName, "Misc");

    // 194 with a settings block; kinds are carried as read.
    db.version = 194;
    db.definitions[0].settingKinds = std::vector<std::uint8_t>{1, 2, 1};
    WriteDatabase(GameData::DatabaseBaseUser, db);
    Database again;
    ASSERT_EQ(Db_LoadFiles(again, GameData::DatabaseBaseUser), 1);
    EXPECT_EQ(DatabaseFormatVersion, 194);
    EXPECT_EQ(again.definitions[0].itemInitialValues, (std::vector<std::int32_t>{1, 0, 2}));
    // Item 1's kind is the 2 from the file. Index 3 lies past the three items and reads 0, so the
    // kinds list is longer than the item count.
    EXPECT_EQ(again.definitions[0].itemSettingKinds[1], 2);
    EXPECT_EQ(again.definitions[0].itemSettingKinds[3], 0);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseFileTest, LeadFormsSetTagAndSource)
{
    DatabaseDesc db;
    DbTypeValuesDesc plain = ValuesType({2000, 1000, 1001}, {{{7, 8}, {"s"}}});
    plain.formatTag.reset();
    DbTypeValuesDesc tagged = ValuesType({1000}, {{{4}, {}}});
    tagged.formatTag = -1;
    DbTypeValuesDesc sourced = ValuesType({1000}, {{{5}, {}}});
    sourced.formatTag = -3;
    sourced.dataNameSource = 20004;
    db.types = {plain, tagged, sourced};
    db.definitions = {Definition("A", {"s", "a", "b"}, {"x"}), Definition("B", {"n"}, {"x"}), Definition("C", {"n"}, {"x"})};
    WriteDatabase(GameData::DatabaseBaseUser, db);
    Database loaded;
    loaded.kind = DbKind_User;
    ASSERT_EQ(Db_LoadFiles(loaded, GameData::DatabaseBaseUser), 1);

    EXPECT_EQ(loaded.types[0].slotCodes, (std::vector<std::int32_t>{2000, 1000, 1001}));
    // The plain lead loads as tag -2 with name source 0, the same as the default form.
    EXPECT_EQ(loaded.types[0].formatTag, -2);
    EXPECT_EQ(loaded.types[0].dataNameSource, 0);
    // Code 2000 comes first, making item 0 the string, so the numbers 7 and 8 are items 1 and 2.
    EXPECT_EQ(Db_GetInt(loaded, 0, 0, 1), 7);
    EXPECT_EQ(Db_GetInt(loaded, 0, 0, 2), 8);
    EXPECT_EQ(Db_GetString(loaded, 0, 0, 0), "s");
    EXPECT_EQ(loaded.types[1].formatTag, -1);
    EXPECT_EQ(loaded.types[1].dataNameSource, 0);
    EXPECT_EQ(Db_GetInt(loaded, 1, 0, 0), 4);
    EXPECT_EQ(loaded.types[2].formatTag, -3);
    EXPECT_EQ(loaded.types[2].dataNameSource, 20004);
    EXPECT_EQ(Db_GetInt(loaded, 2, 0, 0), 5);
}

TEST_F(DatabaseFileTest, BadClosingByteShowsTheBrokenBoxAndKeepsTheTypes)
{
    DatabaseDesc db = UserDesc();
    // With a wrong closing byte, the two types are still kept but the definitions stay empty.
    db.closing = 0x00;
    WriteDatabase(GameData::DatabaseBaseUser, db);
    Database loaded;
    EXPECT_EQ(Db_LoadFiles(loaded, GameData::DatabaseBaseUser), 0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].title, "MsgBox");
    EXPECT_EQ(Reports()[0].text, BrokenText("BasicData/DataBase"));
    EXPECT_EQ(loaded.types.size(), 2u);
    EXPECT_TRUE(loaded.definitions.empty());
}

TEST_F(DatabaseFileTest, MissingFilesEndTheProgram)
{
    // The threadsafe style re-runs the test binary for each death check instead of forking the
    // running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Database loaded;
    // The check expects exit code 1 and the missing file's path in the output; the dot is escaped
    // because the third argument is a regular expression.
    EXPECT_EXIT(Db_LoadFiles(loaded, "BasicData/Nothing"),
        ::testing::ExitedWithCode(1), "Data/BasicData/Nothing\\.dat");

    // The ".dat" is there, the ".project" is not.
    WriteHostBytes(DataPath("BasicData/DataBase.dat"), GameData::BuildDatabaseDatFile(UserDesc()));
    EXPECT_EXIT(Db_LoadFiles(loaded, GameData::DatabaseBaseUser),
        ::testing::ExitedWithCode(1), "Data/BasicData/DataBase\\.project");
}

// ---- cut and damaged files ----

TEST_F(DatabaseFileTest, EveryCutOfEitherFileIsRefusedInsideTheBuffer)
{
    const DatabaseDesc db = UserDesc();
    const std::vector<std::uint8_t> dat = GameData::BuildDatabaseDatFile(db);
    const std::vector<std::uint8_t> project = GameData::BuildDatabaseProjectFile(db);
    WriteHostBytes(DataPath("BasicData/DataBase.project"), project);
    // Covers every length from empty to one byte short of the full file.
    for (std::size_t length = 0; length < dat.size(); ++length) {
        SCOPED_TRACE(length);
        WriteHostBytes(DataPath("BasicData/DataBase.dat"), std::vector<std::uint8_t>(dat.begin(), dat.begin() + static_cast<std::ptrdiff_t>(length)));
        Reports().clear();
        Database loaded;
        EXPECT_EQ(Db_LoadFiles(loaded, GameData::DatabaseBaseUser), 0);
        // Without its version byte the file is refused silently; after it, as broken.
        if (length == 10)
            EXPECT_TRUE(Reports().empty());
        else
            ASSERT_EQ(Reports().size(), 1u);
    }
    WriteHostBytes(DataPath("BasicData/DataBase.dat"), dat);
    for (std::size_t length = 0; length < project.size(); ++length) {
        SCOPED_TRACE(length);
        WriteHostBytes(DataPath("BasicData/DataBase.project"),
                       std::vector<std::uint8_t>(project.begin(), project.begin() + static_cast<std::ptrdiff_t>(length)));
        Reports().clear();
        Database loaded;
        EXPECT_EQ(Db_LoadFiles(loaded, GameData::DatabaseBaseUser), 0);
        // Every ".project" cut reports the broken box, length 0 included.
        ASSERT_EQ(Reports().size(), 1u);
        EXPECT_EQ(Reports()[0].text, BrokenText("BasicData/DataBase"));
    }
}

TEST_F(DatabaseFileTest, DamagedBytesNeverLeadOutsideTheData)
{
    DatabaseDesc db = UserDesc();
    db.types.push_back(ValuesType({1000, 1001, 2000, 2001}, {{{1, 2}, {"a", "b"}}}));
    db.definitions.push_back(Definition("More", {"a", "b", "c", "d"}, {"x"}, {1, 2, 0, 0}));
    const std::vector<std::uint8_t> dat = GameData::BuildDatabaseDatFile(db);
    const std::vector<std::uint8_t> project = GameData::BuildDatabaseProjectFile(db);
    // Each byte is set in turn to 0, 128 and 255. Load results go unchecked for the ".dat" damage;
    // the loop only has to finish.
    const std::uint8_t values[] = {0x00, 0x80, 0xFF};
    // The body only: the header's seeds would make the sum test end the program.
    WriteHostBytes(DataPath("BasicData/DataBase.project"), project);
    for (std::size_t at = 10; at < dat.size(); ++at) {
        for (const std::uint8_t value : values) {
            std::vector<std::uint8_t> damaged = dat;
            damaged[at] = value;
            WriteHostBytes(DataPath("BasicData/DataBase.dat"), damaged);
            Database loaded;
            Db_LoadFiles(loaded, GameData::DatabaseBaseUser);
        }
    }
    WriteHostBytes(DataPath("BasicData/DataBase.dat"), dat);
    for (std::size_t at = 0; at < project.size(); ++at) {
        for (const std::uint8_t value : values) {
            std::vector<std::uint8_t> damaged = project;
            damaged[at] = value;
            WriteHostBytes(DataPath("BasicData/DataBase.project"), damaged);
            Database loaded;
            Db_LoadFiles(loaded, GameData::DatabaseBaseUser);
            // Whatever the damage, each loaded definition's kinds list keeps exactly 100 entries.
            for (const DbTypeDef& definition : loaded.definitions)
                EXPECT_EQ(definition.itemSettingKinds.size(), 100u);
        }
    }
}

TEST_F(DatabaseFileTest, HostileCountsAreRefused)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> body;
    };
    // Each body sets one count to a negative value or beyond what the bytes that follow can hold.
    const std::vector<Case> cases = {
        {"type count", Concat({{0xC1}, Le32(0x7FFFFFFF), {0xC1}})},
        {"negative type count", Concat({{0xC1}, Le32(-5), {0xC1}})},
        {"slot-code count", Concat({{0xC1}, Le32(1), Le32(-2), Le32(0), Le32(0x40000000), {0xC1}})},
        {"negative slot-code count", Concat({{0xC1}, Le32(1), Le32(-1), Le32(-7), Le32(0), {0xC1}})},
        {"records without cells", Concat({{0xC1}, Le32(1), Le32(0), Le32(2000000), {0xC1}})},
        {"record count", Concat({{0xC1}, Le32(1), Le32(1), Le32(1000), Le32(0x20000000), {0xC1}})},
        {"text length", Concat({{0xC1}, Le32(1), Le32(1), Le32(2000), Le32(1), Le32(0x7FFFFFF0), {0xC1}})},
    };
    // A ".project" with zero definitions, so each failure comes from the body under test.
    WriteHostBytes(DataPath("BasicData/DataBase.project"), Le32(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // FinishDataFile wraps the bare body in a plain header.
        WriteHostBytes(DataPath("BasicData/DataBase.dat"), GameData::FinishDataFile(c.body, GameData::PlainFlagM, {}));
        Reports().clear();
        Database loaded;
        EXPECT_EQ(Db_LoadFiles(loaded, GameData::DatabaseBaseUser), 0);
        ASSERT_EQ(Reports().size(), 1u);
        EXPECT_EQ(Reports()[0].text, BrokenText("BasicData/DataBase"));
    }

    // A definition count or list length the ".project" cannot hold.
    WriteHostBytes(DataPath("BasicData/DataBase.dat"), GameData::BuildDatabaseDatFile(PlainTypes(1)));
    // In order, the bad fields are the definition count, the item count after name "T", and a
    // kinds count of -1 after zero items, zero data names and an empty memo.
    for (const auto& project : {Le32(0x7FFFFFFF), Concat({Le32(1), Text("T"), Le32(0x30000000)}),
                                Concat({Le32(1), Text("T"), Le32(0), Le32(0), Text(""), Le32(-1)})}) {
        WriteHostBytes(DataPath("BasicData/DataBase.project"), project);
        Reports().clear();
        Database loaded;
        EXPECT_EQ(Db_LoadFiles(loaded, GameData::DatabaseBaseUser), 0);
        EXPECT_EQ(Reports().size(), 1u);
    }
}

TEST_F(DatabaseFileTest, SettingsCountsBeyondTheItemsStayWithinTheLists)
{
    DatabaseDesc db = PlainTypes(1);
    // The type has one item but is given 120 kinds and three setting texts.
    db.definitions[0].settingKinds = std::vector<std::uint8_t>(120, 1);
    db.definitions[0].settingTexts = std::vector<std::string>{"t0", "t1", "t2"};
    db.definitions[0].settingTextLists = std::vector<std::vector<std::string>>{{"a"}, {"b"}};
    db.definitions[0].settingNumberLists = std::vector<std::vector<std::int32_t>>{{1}, {2, 3}};
    db.definitions[0].initialValues = std::vector<std::int32_t>{9, 8, 7};
    WriteDatabase(GameData::DatabaseBaseUser, db);
    Database loaded;
    ASSERT_EQ(Db_LoadFiles(loaded, GameData::DatabaseBaseUser), 1);
    const DbTypeDef& definition = loaded.definitions[0];
    // Kinds are kept to 100 entries, and every other list is cut to the one item.
    EXPECT_EQ(definition.itemSettingKinds, std::vector<std::uint8_t>(100, 1));
    EXPECT_EQ(definition.itemSettingTexts, std::vector<std::string>{"t0"});
    EXPECT_EQ(definition.itemSettingTextLists, std::vector<std::vector<std::string>>{{"a"}});
    EXPECT_EQ(definition.itemSettingNumberLists, std::vector<std::vector<std::int32_t>>{{1}});
    EXPECT_EQ(definition.itemInitialValues, std::vector<std::int32_t>{9});
}

// ---- type-value records from save data ----

TEST_F(DatabaseFileTest, TypeValuesReadFromTheSaveStream)
{
    // The bytes are lead -2, name source 30001, codes 2000 and 1000, one record with number 42,
    // then "ab" with length 3. The number precedes the text even though code 2000 comes first.
    std::vector<std::uint8_t> bytes = Concat({Le32(-2), Le32(30001), Le32(2), Le32(2000), Le32(1000), Le32(1), Le32(42),
                                              Le32(3), {'a', 'b', 0}});
    auto attach = [&](std::size_t length) {
        SaveStreamCursor = SaveStreamCursorRecord();
        SaveStreamCursor.buffer = bytes.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(length);
    };
    DatabaseUsesSaveStream = 1;
    // Every save text passes through this converter, so "ab" reads back as "AB".
    Db_SavedTextConvert = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    attach(bytes.size());
    DbType type;
    ASSERT_TRUE(Db_ReadTypeValues(type));
    // The cursor ends exactly at the end of the bytes, so nothing was left unread.
    EXPECT_EQ(SaveStreamCursor.offset, static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(type.formatTag, -2);
    EXPECT_EQ(type.dataNameSource, 30001);
    EXPECT_EQ(type.slotCodes, (std::vector<std::int32_t>{2000, 1000}));
    ASSERT_EQ(type.records.size(), 1u);
    EXPECT_EQ(type.records[0].numbers, std::vector<std::int32_t>{42});
    EXPECT_EQ(type.records[0].strings, std::vector<std::string>{"AB"});

    // Each cut length fails and sets the overrun flag.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        attach(length);
        DbType cut;
        EXPECT_FALSE(Db_ReadTypeValues(cut));
        EXPECT_EQ(SaveStreamCursor.overrun, 1);
    }

    // A text length that the save cannot hold.
    DataFile_PutInt32(bytes.data() + 28, 0x7FFFFFF0);
    attach(bytes.size());
    DbType hostile;
    EXPECT_FALSE(Db_ReadTypeValues(hostile));
    EXPECT_EQ(SaveStreamCursor.overrun, 1);
}

}  // namespace

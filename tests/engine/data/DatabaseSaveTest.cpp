// The variable database inside save data: the section's bytes written out by hand, the
// round trip, the rebuild against the game's definitions and load-time layout, the
// conversion of older saves' texts and the refusal of cut saves.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DatabaseWriter.h"
#include "GameDataTestSupport.h"
#include "data/BasicGameData.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "data/DatabaseSave.h"

namespace MD_FILE_LOCAL {

using GameDataTest::Concat;
using GameDataTest::Le32;
using GameDataTest::Reports;

// Tests the variable database section of save data by writing it with Db_WriteVariableDbToSave and
// reading it back with Db_LoadVariableDbFromSave, both driven through the shared SaveStreamCursor.
// WriteSection runs the writer twice, once to measure and once into a buffer of the measured size,
// and LoadSection points the cursor at given bytes before loading. The fixture snapshots the
// globals the loader reads (loaded item kinds, initial values, record counts, format version, code
// page index) and restores them afterwards, so each test can set its own layout with
// SetLoadedLayout and its own project file with WriteProject. The tests check the exact bytes,
// full round trips, rebuilding saved types against the game's definitions, code-page text
// conversion, and refusal of cut or oversized input.
std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint8_t> bytes)
{
    return std::vector<std::uint8_t>(bytes);
}

// A saved string: length counting the NUL, the bytes, the NUL.
std::vector<std::uint8_t> SavedText(const std::string& text)
{
    // The length counts the terminating NUL, so "ab" becomes Le32(3) followed by 61 62 00, and an
    // empty string becomes Le32(1) followed by a single 0 byte.
    std::vector<std::uint8_t> out = Le32(static_cast<std::int32_t>(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    return out;
}

GameData::DbTypeDefDesc Definition(const std::string& name, std::vector<std::string> items,
                                   std::vector<std::int32_t> initial)
{
    // Every definition gets the same two data names. The round trip's name check for type 1 comes
    // from that type's first string cell instead, through its dataNameSource of 1.
    GameData::DbTypeDefDesc definition;
    definition.typeName = name;
    definition.itemNames = std::move(items);
    definition.dataNames = {"d0", "d1"};
    definition.initialValues = std::move(initial);
    return definition;
}

class DatabaseSaveTest : public GameDataTest::GameFolderTest {
protected:
    // Each global captured here is changed by the writer, the loader or the tests, and TearDown
    // puts it back so no test leaks its layout into the next.
    void SetUp() override
    {
        GameFolderTest::SetUp();
        savedCursor_ = SaveStreamCursor;
        savedKinds_ = DbLoadedItemKinds;
        savedInitial_ = DbLoadedInitialValues;
        savedCounts_ = DbLoadedRecordCounts;
        savedVersion_ = DatabaseFormatVersion;
        savedCodePageIndex_ = DataCodePageIndex;
        DataCodePageIndex = 1;   // "jpn_jpn.932"
        DataFileCursor.textIsUtf8 = 1;
        // With no converter, saved texts load byte for byte. Only the code-page test installs one.
        Db_SavedTextConvert = nullptr;
    }

    void TearDown() override
    {
        // DatabaseUsesSaveStream and the converter are reset to fixed values rather than restored,
        // since the helpers expect the flag to be 0 after every write and load.
        SaveStreamCursor = savedCursor_;
        DbLoadedItemKinds = savedKinds_;
        DbLoadedInitialValues = savedInitial_;
        DbLoadedRecordCounts = savedCounts_;
        DatabaseFormatVersion = savedVersion_;
        DataCodePageIndex = savedCodePageIndex_;
        Db_SavedTextConvert = nullptr;
        DatabaseUsesSaveStream = 0;
        GameFolderTest::TearDown();
    }

    // The game's "BasicData/CDataBase.project" with these definitions (UTF-8 texts, with
    // the settings block).
    void WriteProject(const std::vector<GameData::DbTypeDefDesc>& definitions)
    {
        GameData::DatabaseDesc desc;
        desc.definitions = definitions;
        // The file is written under the test's game folder, where loading looks for the game's
        // definitions.
        GameDataTest::WriteHostBytes(DataPath("BasicData/CDataBase.project"), GameData::BuildDatabaseProjectFile(desc));
    }

    // The layout the game's variable database had when it was loaded.
    static void SetLoadedLayout(std::vector<std::vector<std::int32_t>> kinds, std::vector<std::vector<std::int32_t>> initial)
    {
        DbLoadedItemKinds = std::move(kinds);
        DbLoadedInitialValues = std::move(initial);
        // Each loaded type is recorded as holding one record.
        DbLoadedRecordCounts.assign(DbLoadedItemKinds.size(), 1);
    }

    // The section of db, measured first and then written into a buffer of that size.
    static std::vector<std::uint8_t> WriteSection(Database& db)
    {
        // In the first pass measureOnly is set and there is no buffer, so the writer only advances
        // offset by the size it would write. The second pass must land exactly at the end without
        // overrun, which shows both passes emit the same size.
        SaveStreamCursor = SaveStreamCursorRecord{};
        SaveStreamCursor.measureOnly = 1;
        Db_WriteVariableDbToSave(db);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(SaveStreamCursor.offset));
        SaveStreamCursor = SaveStreamCursorRecord{};
        SaveStreamCursor.buffer = bytes.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
        Db_WriteVariableDbToSave(db);
        EXPECT_EQ(SaveStreamCursor.overrun, 0);
        EXPECT_EQ(SaveStreamCursor.offset, static_cast<std::int32_t>(bytes.size()));
        EXPECT_EQ(DatabaseUsesSaveStream, 0);
        return bytes;
    }

    static bool LoadSection(Database& db, std::vector<std::uint8_t>& bytes)
    {
        // A fresh cursor is set over the bytes, so offset and overrun start at zero. The bytes are
        // taken non-const because the cursor's buffer points into them.
        SaveStreamCursor = SaveStreamCursorRecord{};
        SaveStreamCursor.buffer = bytes.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
        const bool loaded = Db_LoadVariableDbFromSave(db);
        EXPECT_EQ(DatabaseUsesSaveStream, 0);
        return loaded;
    }

    // Two types: type 0 with numbers and a string (its record lacks its second number),
    // type 1 with one string and data names from its first string cell.
    static Database TwoTypes()
    {
        // Type 0's record holds one number although its codes call for two, and the two formatTag
        // values differ. SectionBytes shows that writing fixes both in the database itself.
        Database db;
        DbType first;
        first.slotCodes = {1000, 2000, 1001};
        first.records = {DbData{{5}, {"ab"}}};
        first.formatTag = -1;
        DbType second;
        second.dataNameSource = 1;
        second.slotCodes = {2000};
        second.records = {DbData{{}, {"x"}}, DbData{{}, {""}}};
        second.formatTag = 3;
        db.types = {first, second};
        return db;
    }

private:
    // Filled in SetUp before any global is changed. The initializers are overwritten there.
    SaveStreamCursorRecord savedCursor_;
    std::vector<std::vector<std::int32_t>> savedKinds_;
    std::vector<std::vector<std::int32_t>> savedInitial_;
    std::vector<std::int32_t> savedCounts_;
    std::int32_t savedVersion_ = 193;
    int savedCodePageIndex_ = 1;
};

TEST_F(DatabaseSaveTest, SectionBytes)
{
    Database db = TwoTypes();
    // The expected bytes show the order used per type: lead, dataNameSource, code count, codes,
    // record count, then for each record its numbers and then its strings.
    const std::vector<std::uint8_t> bytes = WriteSection(db);
    const std::vector<std::uint8_t> expected = Concat({
        Bytes({0x6F}), Le32(2),
        // type 0: lead -2, source 0, 3 codes, 1 record: numbers 5 and 0 (grown), "ab"
        Le32(-2), Le32(0), Le32(3), Le32(1000), Le32(2000), Le32(1001), Le32(1), Le32(5), Le32(0), SavedText("ab"),
        // type 1: lead -2, source 1, 1 code, 2 records of one string
        Le32(-2), Le32(1), Le32(1), Le32(2000), Le32(2), SavedText("x"), SavedText(""),
    });
    EXPECT_EQ(bytes, expected);
    // Writing changes the source database: each formatTag becomes -2, and the short record keeps
    // the zero it was padded with.
    EXPECT_EQ(db.types[0].formatTag, -2);
    EXPECT_EQ(db.types[1].formatTag, -2);
    EXPECT_EQ(db.types[0].records[0].numbers, (std::vector<std::int32_t>{5, 0}));
}

TEST_F(DatabaseSaveTest, RoundTripWithTheGameDefinitions)
{
    WriteProject({Definition("一", {"n0", "s0", "n1"}, {1, 0, 2}), Definition("二", {"s0"}, {0})});
    // The loaded kinds {1, 2, 1} line up with type 0's codes 1000, 2000, 1001, and {2} with type
    // 1's single string code.
    SetLoadedLayout({{1, 2, 1}, {2}}, {{1, 0, 2}, {0}});
    Database saved = TwoTypes();
    // A negative number, a large one, and a string with CR LF and non-ASCII text check that these
    // values come back unchanged.
    saved.types[0].records.push_back(DbData{{-9, 2000000000}, {"名前\r\n二行目"}});
    std::vector<std::uint8_t> bytes = WriteSection(saved);

    Database loaded;
    ASSERT_TRUE(LoadSection(loaded, bytes));
    EXPECT_EQ(SaveStreamCursor.overrun, 0);
    EXPECT_EQ(SaveStreamCursor.offset, static_cast<std::int32_t>(bytes.size()));
    ASSERT_EQ(loaded.types.size(), 2u);
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_EQ(loaded.types[t].slotCodes, saved.types[t].slotCodes) << t;
        EXPECT_EQ(loaded.types[t].dataNameSource, saved.types[t].dataNameSource) << t;
        EXPECT_EQ(loaded.types[t].formatTag, -2) << t;
        ASSERT_EQ(loaded.types[t].records.size(), saved.types[t].records.size()) << t;
        for (std::size_t d = 0; d < saved.types[t].records.size(); ++d) {
            EXPECT_EQ(loaded.types[t].records[d].numbers, saved.types[t].records[d].numbers) << t << "/" << d;
            EXPECT_EQ(loaded.types[t].records[d].strings, saved.types[t].records[d].strings) << t << "/" << d;
        }
    }
    // The definitions are not in the section. They come from the project file read during the
    // load.
    ASSERT_EQ(loaded.definitions.size(), 2u);
    EXPECT_EQ(Db_TypeName(loaded, 0), "一");
    EXPECT_EQ(Db_ItemName(loaded, 0, 2), "n1");
    EXPECT_EQ(Db_DataName(loaded, 1, 0), "x");
    // A successful load with a readable project raises no report.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseSaveTest, SavedTypeWithFewerItemsTakesTheGameLayout)
{
    // Saved type 0 has a number and a string; at load the game's type 0 had a third item,
    // a number with initial value 5.
    WriteProject({Definition("一", {"n0", "s0", "n1"}, {0, 0, 5})});
    // At load time, the game's type 0 had kinds {1, 2, 1}, while the save holds only codes 1000
    // and 2000.
    SetLoadedLayout({{1, 2, 1}}, {{0, 0, 5}});
    Database saved;
    DbType type;
    type.slotCodes = {1000, 2000};
    type.records = {DbData{{10}, {"a"}}, DbData{{20}, {"b"}}};
    saved.types = {type};
    std::vector<std::uint8_t> bytes = WriteSection(saved);

    Database loaded;
    ASSERT_TRUE(LoadSection(loaded, bytes));
    ASSERT_EQ(loaded.types.size(), 1u);
    // The load appends code 1001 and gives every record the loaded initial value 5 for it, so
    // record 1 becomes {20, 5} and keeps its string "b".
    EXPECT_EQ(loaded.types[0].slotCodes, (std::vector<std::int32_t>{1000, 2000, 1001}));
    EXPECT_EQ(loaded.types[0].records[0].numbers, (std::vector<std::int32_t>{10, 5}));
    EXPECT_EQ(loaded.types[0].records[1].numbers, (std::vector<std::int32_t>{20, 5}));
    EXPECT_EQ(loaded.types[0].records[1].strings, std::vector<std::string>{"b"});
    // Item 2 of record 1 of type 0 is the appended number, so this reads 5.
    EXPECT_EQ(Db_GetInt(loaded, 0, 1, 2), 5);
}

TEST_F(DatabaseSaveTest, TypesTheGameAddedSinceTheSave)
{
    // The save holds 3 types; the game now defines 5. Types 3 and 4 are added with one
    // record of one empty string; a saved type with more items than the game keeps them.
    std::vector<GameData::DbTypeDefDesc> definitions;
    for (int t = 0; t < 5; ++t)
        definitions.push_back(Definition("t" + std::to_string(t), {"s0"}, {0}));
    WriteProject(definitions);
    SetLoadedLayout({{2}, {2}, {2}, {2}, {2}}, {{0}, {0}, {0}, {0}, {0}});
    Database saved;
    // Only type 2 is given contents. Types 0 and 1 are saved as a default DbType.
    saved.types.resize(3);
    saved.types[2].slotCodes = {2000, 1000};
    saved.types[2].records = {DbData{{4}, {"keep"}}};
    std::vector<std::uint8_t> bytes = WriteSection(saved);

    Database loaded;
    ASSERT_TRUE(LoadSection(loaded, bytes));
    ASSERT_EQ(loaded.types.size(), 5u);
    for (std::size_t t = 3; t < 5; ++t) {
        // Types 3 and 4 are missing from the save, so they are built with the single string code
        // 2000 and one record holding an empty string and no numbers.
        EXPECT_EQ(loaded.types[t].slotCodes, std::vector<std::int32_t>{2000}) << t;
        ASSERT_EQ(loaded.types[t].records.size(), 1u) << t;
        EXPECT_TRUE(loaded.types[t].records[0].numbers.empty()) << t;
        EXPECT_EQ(loaded.types[t].records[0].strings, std::vector<std::string>{""}) << t;
    }
    // Type 2 keeps its saved extra number code 1000 even though the game defines only one string
    // item for it, and that number still reads 4.
    EXPECT_EQ(loaded.types[2].slotCodes, (std::vector<std::int32_t>{2000, 1000}));
    EXPECT_EQ(Db_GetInt(loaded, 2, 0, 1), 4);
    EXPECT_EQ(Db_TypeName(loaded, 4), "t4");
}

TEST_F(DatabaseSaveTest, TextsOfACodePageSaveKeepTheirControlBytes)
{
    // "名前" in code page 932 (96 BC 91 4F) around a control sequence of 5 bytes whose
    // argument bytes would not survive a code-page conversion (81 40 95).
    WriteProject({Definition("一", {"s0"}, {0})});
    SetLoadedLayout({{2}}, {{0}});
    const std::string sequence("\x01\x04\x81\x40\x95", 5);
    // The section is built by hand because the writer would save UTF-8 texts. It holds one type
    // with one string code and one record.
    std::vector<std::uint8_t> bytes = Concat({Bytes({0x6F}), Le32(1), Le32(-2), Le32(0), Le32(1), Le32(2000), Le32(1),
                                              SavedText("\x96\xBC" + sequence + "\x91\x4F")});
    // With this converter installed, the load converts the code-page bytes on both sides of the
    // sequence, while the five sequence bytes pass through untouched.
    Db_SavedTextConvert = Db_SavedTextFromCodePage;
    Database loaded;
    ASSERT_TRUE(LoadSection(loaded, bytes));
    EXPECT_EQ(loaded.types[0].records[0].strings[0], "名" + sequence + "前");
}

TEST_F(DatabaseSaveTest, CutSaveChangesNothing)
{
    Database saved = TwoTypes();
    const std::vector<std::uint8_t> whole = WriteSection(saved);
    // Every prefix is tried, from empty to one byte short of the whole section. Each must fail
    // with overrun set and leave the database as it was.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        Database db;
        db.types.resize(1);
        // The marker text shows whether a failed load wrote anything into the target database.
        db.types[0].records[0].strings[0] = "before";
        EXPECT_FALSE(LoadSection(db, bytes)) << "length " << length;
        EXPECT_EQ(SaveStreamCursor.overrun, 1) << "length " << length;
        ASSERT_EQ(db.types.size(), 1u) << "length " << length;
        EXPECT_EQ(db.types[0].records[0].strings[0], "before") << "length " << length;
    }
}

TEST_F(DatabaseSaveTest, CountsTheDataCannotHoldAreRefused)
{
    const std::vector<std::vector<std::uint8_t>> sections = {
        Concat({Bytes({0x6F}), Le32(0x7FFFFFFF)}),                                      // type count
        Concat({Bytes({0x6F}), Le32(-1)}),                                              // negative type count
        Concat({Bytes({0x6F}), Le32(1), Le32(-2), Le32(0), Le32(0x40000000), Le32(0)}),  // slot codes
        Concat({Bytes({0x6F}), Le32(1), Le32(-2), Le32(0), Le32(1), Le32(1000), Le32(0x7FFFFFFF)}),  // records
        Concat({Bytes({0x6F}), Le32(1), Le32(-2), Le32(0), Le32(1), Le32(2000), Le32(1), Le32(0x7FFFFFF0)}),  // string
    };
    for (std::size_t i = 0; i < sections.size(); ++i) {
        std::vector<std::uint8_t> bytes = sections[i];
        Database db;
        EXPECT_FALSE(LoadSection(db, bytes)) << i;
        EXPECT_EQ(SaveStreamCursor.overrun, 1) << i;
        // A refused section must not leave any partly built type behind.
        EXPECT_TRUE(db.types.empty()) << i;
    }
}

TEST_F(DatabaseSaveTest, BrokenProjectIsReportedAndKeepsTheSavedValues)
{
    WriteProject({Definition("一", {"s0"}, {0})});
    std::vector<std::uint8_t> project = GameDataTest::ReadHostBytes(DataPath("BasicData/CDataBase.project"));
    // Cutting 3 bytes off the end makes the project unreadable, but the file still exists.
    project.resize(project.size() - 3);
    GameDataTest::WriteHostBytes(DataPath("BasicData/CDataBase.project"), project);
    SetLoadedLayout({{2, 1}}, {{0, 9}});
    Database saved;
    saved.types.resize(1);
    saved.types[0].records[0].strings[0] = "kept";
    std::vector<std::uint8_t> bytes = WriteSection(saved);

    Database loaded;
    // The load still succeeds and keeps the saved text, but with no definitions and exactly one
    // message box report.
    EXPECT_TRUE(LoadSection(loaded, bytes));
    ASSERT_EQ(loaded.types.size(), 1u);
    EXPECT_EQ(loaded.types[0].records[0].strings, std::vector<std::string>{"kept"});
    EXPECT_TRUE(loaded.definitions.empty());
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].title, "MsgBox");
    EXPECT_EQ(Reports()[0].text, "データベースファイル\nBasicData/CDataBaseが\n破損しているか、バージョンが古い可能性があります。");
}

TEST_F(DatabaseSaveTest, MissingProjectEndsTheProgram)
{
    // The threadsafe style runs the death test in a freshly started child, so the fixture and
    // globals are set up again there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Database saved;
    saved.types.resize(1);
    std::vector<std::uint8_t> bytes = WriteSection(saved);
    // No project file is written in this test, so loading must end the process with exit code 1.
    // Any output is accepted.
    EXPECT_EXIT(
        {
            Database loaded;
            LoadSection(loaded, bytes);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace

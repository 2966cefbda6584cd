// Database records as comma-separated text: the exported bytes written out by hand, the
// round trip of texts with commas, quotes, line breaks and control sequences, the import's
// field rules, its encodings and its refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "GameDataTestSupport.h"
#include "data/BasicGameData.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "data/DatabaseText.h"

namespace MD_FILE_LOCAL {

using GameDataTest::Reports;

// A user database with one type: items "数" (number cell 0), "文" (string cell 0), "空"
// (a code that holds nothing), "備考" (string cell 1), "値" (number cell 1), and the given
// number of records.
Database MakeDatabase(std::int32_t records)
{
    // Code 5 is outside both cell ranges, so "空" holds nothing and each record has two numbers and
    // two strings.
    Database db;
    db.kind = DbKind_User;
    DbType type;
    type.slotCodes = {1000, 2000, 5, 2001, 1001};
    // Every record starts with numbers {0, 0} and strings {"", ""}.
    type.records.assign(static_cast<std::size_t>(records), DbData{{0, 0}, {"", ""}});
    db.types.push_back(type);
    DbTypeDef definition;
    definition.typeName = "表";
    definition.itemNames = {"数", "文", "空", "備考", "値"};
    definition.dataNames.assign(static_cast<std::size_t>(records), "");
    definition.itemInitialValues = {0, 0, 0, 0, 0};
    db.definitions.push_back(definition);
    return db;
}

// The smallest layout of the hand-written expectations: one number item and one text item.
Database MakeSmallDatabase(std::int32_t records)
{
    Database db;
    db.kind = DbKind_User;
    DbType type;
    type.slotCodes = {1000, 2000};
    type.records.assign(static_cast<std::size_t>(records), DbData{{0}, {""}});
    db.types.push_back(type);
    DbTypeDef definition;
    definition.itemNames = {"数", "文"};
    definition.dataNames.assign(static_cast<std::size_t>(records), "");
    definition.itemInitialValues = {0, 0};
    db.definitions.push_back(definition);
    return db;
}

// Reads the file's bytes exactly as written, so the signature and line ends can be compared.
std::string ReadFileText(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = GameDataTest::ReadHostBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class DatabaseTextTest : public GameDataTest::GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        savedCodePageIndex_ = DataCodePageIndex;
        DataCodePageIndex = 1;   // "jpn_jpn.932"
        // Cleared so a flag from an earlier test cannot satisfy or fail the expectations here.
        DatabaseRangeError = 0;
    }

    void TearDown() override
    {
        DataCodePageIndex = savedCodePageIndex_;
        DatabaseRangeError = 0;
        GameFolderTest::TearDown();
    }

    // Builds the host path inside the test's game folder, so files can be checked without the
    // engine's path rules.
    std::string HostPath(const std::string& relative) const { return folder_ + "/" + relative; }

private:
    int savedCodePageIndex_ = 1;
};

TEST_F(DatabaseTextTest, ExportWritesHeaderAndRowsByteForByte)
{
    Database db = MakeSmallDatabase(3);
    db.types[0].records[0] = DbData{{7}, {"a,b"}};
    db.types[0].records[1] = DbData{{-12}, {"say \"hi\""}};
    db.types[0].records[2] = DbData{{0}, {"x\r\ny"}};

    ASSERT_TRUE(Db_ExportText(db, "out.csv", 0, 0, 3));
    // The UTF-8 signature comes first, then a header of quoted item names. Numbers are bare and
    // strings are quoted with inner quotes doubled. CR LF inside a text is kept, and every line
    // ends in a comma and CR LF.
    const std::string expected = "\xEF\xBB\xBF"
                                 "\"数\",\"文\",\r\n"
                                 "7,\"a,b\",\r\n"
                                 "-12,\"say \"\"hi\"\"\",\r\n"
                                 "0,\"x\r\ny\",\r\n";
    EXPECT_EQ(ReadFileText(HostPath("out.csv")), expected);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseTextTest, ExportKeepsEmptyItemsInPlaceAndCopiesControlSequencesWhole)
{
    Database db = MakeDatabase(1);
    // A control sequence whose length byte is a quote (34: 35 bytes in all) and whose
    // argument bytes hold a quote, a comma and a line feed: copied as it is.
    std::string sequence = "\x01\x22";
    sequence += "\"x,\n";
    // Pads the sequence with 'q' to the 35 bytes that its length byte claims.
    sequence.resize(35, 'q');
    db.types[0].records[0] = DbData{{1, 2}, {"A" + sequence + "B", "m"}};

    std::string text;
    // Gives the same text an export writes, but into a string.
    Db_FormatTextRows(db, text, 0, 0, 1);
    const std::string expected = "\xEF\xBB\xBF\"数\",\"文\",\"空\",\"備考\",\"値\",\r\n"
                                 "1,\"A" + sequence + "B\",,\"m\",2,\r\n";
    EXPECT_EQ(text, expected);
}

TEST_F(DatabaseTextTest, RoundTripGivesBackTheSameRecords)
{
    std::string sequence = "\x01\x06";
    sequence += "\",\n\r\"";   // 7 bytes: 0x01, length 6, then five argument bytes
    // The texts hold commas, quotes, CR LF and a control sequence, and the numbers come close to
    // the int32 ends; all must come back unchanged.
    const std::vector<DbData> records = {
        DbData{{1, -2000000000}, {"plain", ""}},
        DbData{{42, 0}, {"a, b, and c", "\"quoted\" at the start"}},
        DbData{{-7, 5}, {"line one\r\nline two\r\n", "\"\"\"\""}},
        DbData{{0, 2000000000}, {"tag" + sequence + "end,", "名前,\"引用\"\r\n改行"}},
    };
    Database source = MakeDatabase(4);
    for (std::size_t i = 0; i < records.size(); ++i)
        source.types[0].records[i] = records[i];
    // With no "csv" folder yet, the export returns false.
    ASSERT_TRUE(Db_ExportText(source, "csv/round.csv", 0, 0, 4) == false);   // no such folder yet
    std::filesystem::create_directories(HostPath("csv"));
    ASSERT_TRUE(Db_ExportText(source, "csv/round.csv", 0, 0, 4));

    Database target = MakeDatabase(4);
    // The counting pass answers the row count and stores nothing, so every string stays empty.
    EXPECT_EQ(Db_ImportText(target, "csv/round.csv", 0, 0, 100, false), 4);   // the counting pass
    for (const DbData& record : target.types[0].records)
        EXPECT_EQ(record.strings, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(Db_ImportText(target, "csv/round.csv", 0, 0, 100, true), 4);
    // The export wrote the UTF-8 signature, so the import marks the text as UTF-8.
    EXPECT_EQ(DataFileCursor.textIsUtf8, 1);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(target.types[0].records[i].numbers, records[i].numbers) << "record " << i;
        EXPECT_EQ(target.types[0].records[i].strings, records[i].strings) << "record " << i;
    }
    EXPECT_TRUE(Reports().empty());
}

// first is the record index that the first row fills, limit the row limit, and rows the count that
// both passes return.
struct ParseCase {
    const char* name;
    std::string text;
    std::int32_t first;
    std::int32_t limit;
    std::int32_t rows;
    std::vector<DbData> records;   // the three records afterwards
};

TEST_F(DatabaseTextTest, ImportFieldRules)
{
    const DbData empty{{0}, {""}};
    const std::vector<ParseCase> cases = {
        {"doubled quote stores one", "h\n1,\"say \"\"hi\"\"\",\r\n", 0, 100, 1, {{{1}, {"say \"hi\""}}, empty, empty}},
        {"line break inside quotes is CR LF", "h\n2,\"a\nb\"\n", 0, 100, 1, {{{2}, {"a\r\nb"}}, empty, empty}},
        {"CR outside quotes is ignored", "h\r\n3\r,x\r\n4,y\r\n", 0, 100, 2, {{{3}, {"x"}}, {{4}, {"y"}}, empty}},
        {"last row without LF keeps its last field", "h\n1,x,\n2,yz", 0, 100, 2,
         {{{1}, {"x"}}, {{2}, {"yz"}}, empty}},
        {"last quoted field without LF", "h\n5,\"q\"", 0, 100, 1, {{{5}, {"q"}}, empty, empty}},
        {"numbers read as far as they go", "h\n-12ab,s\n  +7,t\nzz,u\n", 0, 100, 3,
         {{{-12}, {"s"}}, {{7}, {"t"}}, {{0}, {"u"}}}},
        {"numbers beyond int32 are held at its ends", "h\n99999999999,a\n-99999999999,b\n", 0, 100, 2,
         {{{2147483647}, {"a"}}, {{-2147483647 - 1}, {"b"}}, empty}},
        {"extra fields are ignored", "h\n1,a,2,b,3,c\n", 0, 100, 1, {{{1}, {"a"}}, empty, empty}},
        {"empty fields store 0 and empty", "h\n,,\n", 0, 100, 1, {empty, empty, empty}},
        {"text after a closing quote is dropped", "h\n6,\"ab\"cd,\n", 0, 100, 1, {{{6}, {"ab"}}, empty, empty}},
        {"a quote inside an unquoted field is kept out", "h\n7,x\"y,\n", 0, 100, 1, {{{7}, {"xy"}}, empty, empty}},
        {"old files with a trailing comma read as before", "h\n8,\"o\",\r\n9,\"p\",\r\n", 0, 100, 2,
         {{{8}, {"o"}}, {{9}, {"p"}}, empty}},
        {"no LF at all has no rows", "only a header", 0, 100, 0, {empty, empty, empty}},
        {"header only", "h\n", 0, 100, 0, {empty, empty, empty}},
        {"rows go from first on", "h\n1,a\n2,b\n", 1, 100, 2, {empty, {{1}, {"a"}}, {{2}, {"b"}}}},
        {"rows beyond the records store nothing", "h\n1,a\n2,b\n3,c\n", 1, 100, 3,
         {empty, {{1}, {"a"}}, {{2}, {"b"}}}},
        {"the row limit stops the parse", "h\n1,a\n2,b\n3,c\n", 0, 2, 2, {{{1}, {"a"}}, {{2}, {"b"}}, empty}},
        {"a limit of 0 still takes one row", "h\n1,a\n2,b\n", 0, 0, 1, {{{1}, {"a"}}, empty, empty}},
        {"the text ends at a NUL", std::string("h\n1,a\n2,b\n", 10) + std::string("\0" "3,c\n", 5), 0, 100, 2,
         {{{1}, {"a"}}, {{2}, {"b"}}, empty}},
    };
    // Each case is parsed first counting, then storing; both must give the same count. Some cases
    // count rows that land beyond the 3 records and store nothing.
    for (const ParseCase& c : cases) {
        Database db = MakeSmallDatabase(3);
        EXPECT_EQ(Db_ParseTextRows(db, c.text, 0, c.first, c.limit, false), c.rows) << c.name << " (counting)";
        EXPECT_EQ(Db_ParseTextRows(db, c.text, 0, c.first, c.limit, true), c.rows) << c.name;
        ASSERT_EQ(db.types[0].records.size(), 3u) << c.name;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(db.types[0].records[i].numbers, c.records[i].numbers) << c.name << ", record " << i;
            EXPECT_EQ(db.types[0].records[i].strings, c.records[i].strings) << c.name << ", record " << i;
        }
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseTextTest, CountingPassFollowsTheSameStatesAsStoring)
{
    // A quote in the middle of an unquoted field opens nothing, whether or not the fields
    // are stored: the counting pass must find the records the storing pass fills.
    const std::string text = "h\nx\"y,1\nz,2\n";
    Database db = MakeSmallDatabase(3);
    EXPECT_EQ(Db_ParseTextRows(db, text, 0, 0, 100, false), 2);
    EXPECT_EQ(Db_ParseTextRows(db, text, 0, 0, 100, true), 2);
}

TEST_F(DatabaseTextTest, ControlSequencesAreTakenAsAUnit)
{
    // 0x01, length 5, then a quote, a comma, an LF and a CR as argument bytes.
    const std::string sequence = std::string("\x01\x05\",\n\r", 6);
    Database db = MakeSmallDatabase(3);
    const std::string text = "h\n1," + sequence + "x,\n2,\"in" + sequence + "\"\n";
    // The quote, comma, LF and CR inside the sequence end no field, whether the field is quoted or
    // not.
    EXPECT_EQ(Db_ParseTextRows(db, text, 0, 0, 100, true), 2);
    EXPECT_EQ(db.types[0].records[0].strings[0], sequence + "x");
    EXPECT_EQ(db.types[0].records[1].strings[0], "in" + sequence);

    // A sequence that claims more bytes than the text has ends with the text.
    Database cut = MakeSmallDatabase(3);
    // The length 0x7F runs past the text, so the field takes the two remaining bytes and the row
    // still counts.
    EXPECT_EQ(Db_ParseTextRows(cut, std::string("h\n1,\x01\x7F", 6), 0, 0, 100, true), 1);
    EXPECT_EQ(cut.types[0].records[0].strings[0], std::string("\x01\x7F", 2));
}

TEST_F(DatabaseTextTest, ShiftJisTextWithoutSignatureIsConverted)
{
    // "名前" in code page 932: 96 BC 91 4F; the string item comes first here.
    Database db = MakeSmallDatabase(3);
    db.types[0].slotCodes = {2000, 1000};
    // Without the signature, these bytes are not taken as UTF-8, so they are converted from the
    // code page set in SetUp. "-12ab" reads as -12.
    const std::string text = "h\n\x96\xBC\x91\x4F,-12ab\n";
    EXPECT_EQ(Db_ParseTextRows(db, text, 0, 0, 100, true), 1);
    EXPECT_EQ(DataFileCursor.textIsUtf8, 0);
    EXPECT_EQ(db.types[0].records[0].strings[0], "名前");
    EXPECT_EQ(db.types[0].records[0].numbers[0], -12);

    // Well-formed UTF-8 without a signature stays as it is.
    Database utf8 = MakeSmallDatabase(3);
    EXPECT_EQ(Db_ParseTextRows(utf8, "h\n3,名前\n", 0, 0, 100, true), 1);
    EXPECT_EQ(DataFileCursor.textIsUtf8, 1);
    EXPECT_EQ(utf8.types[0].records[0].strings[0], "名前");
}

TEST_F(DatabaseTextTest, MissingImportFileIsReported)
{
    Database db = MakeSmallDatabase(3);
    // The position hook's text becomes the report's last line.
    Db_PositionText = [] { return std::string("[pos]"); };
    EXPECT_EQ(Db_ImportText(db, "none.csv", 0, 0, 100, true), 0);
    Db_PositionText = nullptr;
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].text, "読み込みエラー\nデータファイル none.csv がありません\n[pos]");
}

TEST_F(DatabaseTextTest, PathsOutsideTheGameFolderAreRefused)
{
    // A sibling of the game folder: no refused name may create it.
    const std::string outside = (std::filesystem::path(folder_).parent_path() / "escaped.csv").string();
    GameDataTest::WriteHostBytes(HostPath("inside.csv"), {'h', '\n', '1', ',', 'a', '\n'});
    // A parent step, absolute paths, a drive, a nested escape, an environment variable and an
    // empty name are each refused.
    const std::vector<std::string> names = {"../escaped.csv", "/tmp/escaped.csv", "C:\\escaped.csv",
                                            "csv/../../escaped.csv", "%TEMP%/escaped.csv", ""};
    for (const std::string& name : names) {
        Reports().clear();
        Database db = MakeSmallDatabase(3);
        EXPECT_FALSE(Db_ExportText(db, name, 0, 0, 1)) << name;
        EXPECT_EQ(Db_ImportText(db, name, 0, 0, 100, true), 0) << name;
        // Two reports, one from the export and one from the import, and the first line names the
        // refusal.
        ASSERT_EQ(Reports().size(), 2u) << name;
        EXPECT_EQ(Reports()[0].text.substr(0, Reports()[0].text.find('\n')),
                  "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
        EXPECT_FALSE(std::filesystem::exists(outside)) << name;
    }
    // A plain relative name inside the folder still imports.
    Database db = MakeSmallDatabase(3);
    EXPECT_EQ(Db_ImportText(db, "inside.csv", 0, 0, 100, true), 1);
    EXPECT_EQ(db.types[0].records[0].strings[0], "a");
}

TEST_F(DatabaseTextTest, ExportOfAMissingTypeIsReported)
{
    Database db = MakeSmallDatabase(1);
    std::string text;
    // Type 4 does not exist, so the text holds only the signature and an empty header line, and a
    // single report is made.
    Db_FormatTextRows(db, text, 4, 0, 1);
    EXPECT_EQ(text, "\xEF\xBB\xBF\r\n");
    EXPECT_EQ(DatabaseRangeError, 1);
    ASSERT_EQ(Reports().size(), 1u);
}

}  // namespace

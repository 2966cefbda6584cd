// Command 251: records of a type written to a CSV file and read back, the type grown for
// a longer file, a file in the data code page, and the names refused before any file is
// touched.
//
// The file the command writes: the UTF-8 signature EF BB BF, the header row
// "Price","Name","Stock", and one row per record (a number as its decimal value, a text in
// quotes with its quotes doubled), every field followed by a comma, every row by CR LF.
// The scene (DatabaseCommandTestSupport.h): type 3 "Items" of ten records in each database.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DatabaseCommandTestSupport.h"
#include "data/BasicGameData.h"
#include "data/EngineSettings.h"

using namespace DatabaseCommandTest;

namespace MD_FILE_LOCAL {

constexpr std::int32_t ReadDirection = 0 << 12;
constexpr std::int32_t WriteDirection = 1 << 12;
constexpr std::int32_t UserDb = 2 << 8;

const std::string Header = "\xEF\xBB\xBF\"Price\",\"Name\",\"Stock\",\r\n";

class EvCmdDatabaseCsvTest : public DatabaseCommandFixture {
protected:
    void SetUp() override
    {
        DatabaseCommandFixture::SetUp();
        savedFolder_ = EngineSettings.exeFolder;
        savedCodePage_ = DataCodePageIndex;
        DataCodePageIndex = 1;   // "jpn_jpn.932"
        folder_ = std::filesystem::current_path();
        EngineSettings.exeFolder = folder_.string() + "/";
    }
    void TearDown() override
    {
        EngineSettings.exeFolder = savedFolder_;
        DataCodePageIndex = savedCodePage_;
        DatabaseCommandFixture::TearDown();
    }

    std::string ReadHost(const std::string& name) const
    {
        std::ifstream in(folder_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void WriteHost(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(folder_ / name); }

    std::filesystem::path folder_;

private:
    std::string savedFolder_;
    int savedCodePage_ = 1;
};

TEST_F(EvCmdDatabaseCsvTest, WrittenRecordsReadBackWhole)
{
    const std::string names[] = {"a\"b", "c,d", "e\r\nf"};
    const std::int32_t prices[] = {1, -2, 2147483647};
    for (std::int32_t data = 0; data < 3; ++data) {
        Cell(2, data, 0) = prices[data];
        Text(2, data) = names[data];
        Cell(2, data, 1) = 70 + data;
    }
    Run({Cmd(251, {ItemsType, 0, 0, UserDb | WriteDirection, 3}, 0, {"csv/items.csv"})});
    EXPECT_EQ(ReadHost("csv/items.csv"),
              Header + "1,\"a\"\"b\",70,\r\n-2,\"c,d\",71,\r\n2147483647,\"e\r\nf\",72,\r\n");

    Run({Cmd(251, {ItemsType, 5, 0, UserDb | ReadDirection, 3}, 0, {"csv/items.csv"})});
    for (std::int32_t data = 0; data < 3; ++data) {
        EXPECT_EQ(Cell(2, 5 + data, 0), prices[data]) << data;
        EXPECT_EQ(Text(2, 5 + data), names[data]) << data;
        EXPECT_EQ(Cell(2, 5 + data, 1), 70 + data) << data;
    }
    EXPECT_EQ(Cell(2, 8, 0), 5);
    EXPECT_EQ(UserDatabase.types[ItemsType].records.size(), 10u);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdDatabaseCsvTest, WritesOnlyTheRecordsThatExist)
{
    Run({Cmd(251, {ItemsType, 10, 0, WriteDirection, 3}, 0, {"past.csv"})});
    EXPECT_EQ(ReadHost("past.csv"), Header);
    Cell(0, 9, 0) = 99;
    Run({Cmd(251, {ItemsType, 9, 0, WriteDirection, 50}, 0, {"last.csv"})});
    EXPECT_EQ(ReadHost("last.csv"), Header + "99,\"\",7,\r\n");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdDatabaseCsvTest, LongerFileGrowsTheTypeFirst)
{
    WriteHost("long.csv", "h\r\n1,\"a\",2,\r\n3,\"b\",4,\r\n5,\"c\",6,\r\n7,\"d\",8,\r\n9,\"e\",10,\r\n");
    Run({Cmd(251, {ItemsType, 8, 0, ReadDirection, 5}, 0, {"long.csv"})});
    ASSERT_EQ(VariableDatabase.types[ItemsType].records.size(), 13u);
    EXPECT_EQ(Cell(0, 8, 0), 1);
    EXPECT_EQ(Text(0, 10), "c");
    EXPECT_EQ(Cell(0, 12, 1), 10);
    // A shorter file leaves the records after its last row alone.
    Run({Cmd(251, {ItemsType, 0, 0, ReadDirection, 5}, 0, {"long.csv"})});
    EXPECT_EQ(Cell(0, 4, 0), 9);
    EXPECT_EQ(Cell(0, 5, 0), 5);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdDatabaseCsvTest, CodePageFileWithoutSignatureReadsRight)
{
    // "あ" is 82 A0 in code page 932 and E3 81 82 in UTF-8.
    WriteHost("sjis.csv", "\"P\",\"N\",\"S\",\r\n9,\"\x82\xA0\",4,\r\n");
    Run({Cmd(251, {ItemsType, 0, 0, ReadDirection, 1}, 0, {"sjis.csv"})});
    EXPECT_EQ(Cell(0, 0, 0), 9);
    EXPECT_EQ(Text(0, 0), "\xE3\x81\x82");
    EXPECT_EQ(Cell(0, 0, 1), 4);
}

TEST_F(EvCmdDatabaseCsvTest, NothingHappensForACountOfZero)
{
    Run({
        Cmd(251, {ItemsType, 0, 0, WriteDirection, 0}, 0, {"zero.csv"}),
        Cmd(251, {ItemsType, 0, 0, ReadDirection, 0}, 0, {"missing.csv"}),
        Cmd(251, {ItemsType, 0, 0, WriteDirection, 0}, 0, {"../zero.csv"}),
    });
    EXPECT_FALSE(Exists("zero.csv"));
    EXPECT_FALSE(std::filesystem::exists(folder_.parent_path() / "zero.csv"));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EvCmdDatabaseCsvTest, NamesOutsideTheGameFolderAreRefused)
{
    for (const char* name : {"..\\x.csv", "C:x.csv", "../x.csv", "/tmp/x.csv"}) {
        for (const std::int32_t direction : {ReadDirection, WriteDirection}) {
            Errors().clear();
            Run({Cmd(251, {ItemsType, 0, 0, direction, 2}, 0, {name})});
            ASSERT_EQ(ReportLines(),
                      std::vector<std::string>{"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"})
                << name;
            EXPECT_EQ(Errors()[0].second, name);
        }
    }
    EXPECT_FALSE(Exists("x.csv"));
    EXPECT_FALSE(std::filesystem::exists(folder_.parent_path() / "x.csv"));
}

TEST_F(EvCmdDatabaseCsvTest, OtherReports)
{
    struct Case {
        EventCommand command;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {Cmd(251, {ItemsType, 0, 0, (3 << 8) | WriteDirection, 2}, 0, {"a.csv"}),
         {"DB操作：CSV読み書き　データベース指定がおかしいです"}},
        {Cmd(251, {0, 0, 0, WriteDirection | ByType, 2}, 0, {"a.csv", "Goods", "", ""}),
         {"【DB操作】 以下のタイプ名は存在しません"}},
    };
    for (const Case& c : cases) {
        Errors().clear();
        Run({c.command});
        EXPECT_EQ(ReportLines(), c.reports) << c.reports[0];
    }
    EXPECT_FALSE(Exists("a.csv"));

    // A missing file is reported by the database's reader (the engine core's error
    // report): by the counting read when the range reaches the end, and by the read.
    struct Missing {
        std::int32_t first;
        std::size_t reports;
    };
    for (const Missing m : {Missing{9, 2}, Missing{0, 1}}) {
        Logs().clear();
        Run({Cmd(251, {ItemsType, m.first, 0, ReadDirection, 2}, 0, {"missing.csv"})});
        const auto reported = std::count_if(Logs().begin(), Logs().end(), [](const std::string& text) {
            return text.find("missing.csv") != std::string::npos;
        });
        EXPECT_EQ(static_cast<std::size_t>(reported), m.reports) << m.first;
    }

    // By name: type "Items", first record "d8" of the user database.
    Errors().clear();
    Cell(2, 8, 0) = 88;
    Run({Cmd(251, {0, 0, 0, UserDb | WriteDirection | ByType | ByData, 1}, 0, {"named.csv", "Items", "d8", ""})});
    EXPECT_EQ(ReadHost("named.csv"), Header + "88,\"\",7,\r\n");
    EXPECT_TRUE(Errors().empty());
}

}  // namespace

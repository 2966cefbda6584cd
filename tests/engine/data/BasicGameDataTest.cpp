// "Game.dat": its layout (written by our writer, checked byte by byte against a hand-worked
// file), the defaults, code page and language, normalisation, the edit-version warning, and
// broken, truncated and hostile files.
#include <gtest/gtest.h>

#include <cstdio>

#include <cstdint>
#include <string>
#include <vector>

#include "BasicDataWriter.h"
#include "data/BasicGameData.h"
#include "engine/data/GameDataTestSupport.h"

namespace MD_FILE_LOCAL {

using GameData::BasicDataDescription;
using GameDataTest::Concat;
using GameDataTest::Le32;
using GameDataTest::Reports;
using GameDataTest::WriteHostBytes;

// The error window's report of a broken file: the message and two empty lines.
const char kBrokenText[] = "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません\n\n";

class BasicGameDataTest : public GameDataTest::GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        savedCodePageIndex_ = DataCodePageIndex;
    }
    void TearDown() override
    {
        DataCodePageIndex = savedCodePageIndex_;
        GameFolderTest::TearDown();
    }

    std::string FilePath() const { return DataPath("Game.dat"); }
    void WriteFile(const std::vector<std::uint8_t>& bytes) const { WriteHostBytes(FilePath(), bytes); }
    void WriteFile(const BasicDataDescription& description) const { WriteFile(GameData::BasicDataFile(description)); }
    int Load(BasicGameDataRecord& record, bool showWarnings = true) const
    {
        return BasicGameData_LoadFile(record, FilePath(), showWarnings);
    }

    // A small file: two option bytes, one text, two values, tables of one entry.
    static BasicDataDescription Small()
    {
        BasicDataDescription description;
        description.options = {16, 8};
        description.texts = {"T"};
        description.values = {5, 320};
        description.firstTable = {0x1234};
        description.secondTable = {0xABCD};
        return description;
    }

private:
    int savedCodePageIndex_ = 1;
};

// The bytes of Small(), worked out from the layout by hand.
std::vector<std::uint8_t> SmallFileByHand()
{
    return Concat({
        {0x00, 'Z', 0x00, 0x00, 'E', 'L', 0x00, 'K', 'M', 'U'},   // header: plain, UTF-8
        Le32(2), {16, 8},                                          // 10: option bytes
        Le32(1), Le32(2), {'T', 0},                                // 16: one text
        Le32(54),                                                  // 26: format byte offset
        Le32(1),                                                   // 30: table length L
        Le32(2), {0x05, 0x00, 0x40, 0x01},                         // 34: values 5 and 320
        Le32(50), Le32(52),                                        // 42: table offsets
        {0x34, 0x12}, {0xCD, 0xAB},                                // 50, 52: the tables
        {0xC3},                                                    // 54: format byte
    });
}

TEST_F(BasicGameDataTest, WriterMatchesTheHandWorkedLayoutAndTheReaderTakesIt)
{
    const std::vector<std::uint8_t> expected = SmallFileByHand();
    ASSERT_EQ(expected.size(), 55u);
    EXPECT_EQ(GameData::BasicDataFile(Small()), expected);

    WriteFile(expected);
    BasicGameDataRecord record;
    ASSERT_EQ(Load(record), 1);
    EXPECT_EQ(record.textIsUtf8, 1);
    EXPECT_EQ(record.options.size(), 35u);
    EXPECT_EQ(record.options[0], 16);
    EXPECT_EQ(record.options[1], 8);
    EXPECT_EQ(record.options[4], 60);       // beyond the file: default
    EXPECT_EQ(record.texts.size(), 13u);
    EXPECT_EQ(record.texts[0], "T");
    EXPECT_EQ(record.textsWide[0], u"T");
    EXPECT_EQ(record.values[0], 5);
    EXPECT_EQ(record.values[1], 320);
    EXPECT_EQ(record.values[15], 10000);    // a UTF-8 file keeps its compatibility version
    // Screen-size mode 0: 20 x 15 tiles of 16 pixels.
    EXPECT_EQ(record.values[16], 320);
    EXPECT_EQ(record.values[17], 240);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(BasicGameDataTest, ScrambledFileHasItsSeedsAtBytesZeroEightAndSix)
{
    BasicDataDescription description = Small();
    description.storage.scrambled = true;
    description.storage.seeds = {3, 0, 7};
    const std::vector<std::uint8_t> bytes = GameData::BasicDataFile(description);
    const std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + 10);
    EXPECT_EQ(header, (std::vector<std::uint8_t>{3, 'Z', 0, 0, 'E', 'L', 7, 'K', 0, 'U'}));
    EXPECT_NE(bytes, SmallFileByHand());

    WriteFile(bytes);
    BasicGameDataRecord record;
    ASSERT_EQ(Load(record), 1);
    WriteFile(SmallFileByHand());
    BasicGameDataRecord plain;
    ASSERT_EQ(Load(plain), 1);
    EXPECT_EQ(record.options, plain.options);
    EXPECT_EQ(record.values, plain.values);
    EXPECT_EQ(record.texts, plain.texts);
}

TEST_F(BasicGameDataTest, DefaultsOfANewRecord)
{
    const BasicGameDataRecord record;   // built in Japanese (the fixture's language)
    const std::vector<std::uint8_t> options = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                                               0,  1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    EXPECT_EQ(record.options, options);
    const std::vector<std::uint16_t> values = {0, 1, 1, 2, 2, 4, 4, 8, 8, 16, 16,
                                               32, 32, 64, 64, 10000, 640, 480, 319, 0, 0, 0};
    EXPECT_EQ(record.values, values);
    EXPECT_EQ(record.textIsUtf8, -1);
    ASSERT_EQ(record.texts.size(), 13u);
    EXPECT_EQ(record.texts[0], "新規ゲーム名");
    EXPECT_EQ(record.textsWide[0], u"新規ゲーム名");
    for (std::size_t i = 1; i < 13; ++i)
        EXPECT_EQ(record.texts[i], "");
}

TEST_F(BasicGameDataTest, CountsGrowTheRecordOrLeaveEarlierEntries)
{
    BasicDataDescription description;
    description.options.resize(40, 2);
    description.texts.resize(15, "x");
    description.values.resize(25, 7);
    WriteFile(description);
    BasicGameDataRecord record;
    ASSERT_EQ(Load(record), 1);
    EXPECT_EQ(record.options.size(), 40u);
    EXPECT_EQ(record.options[39], 2);
    EXPECT_EQ(record.texts.size(), 15u);
    EXPECT_EQ(record.textsWide.size(), 15u);
    EXPECT_EQ(record.values.size(), 25u);
    EXPECT_EQ(record.values[24], 7);

    // Twenty option bytes: 20 to 34 keep what the record held, then bytes 22 to 31 become 1
    // and byte 23 becomes 0.
    BasicGameDataRecord second;
    for (std::size_t i = 20; i < 35; ++i)
        second.options[i] = 9;
    description = BasicDataDescription();
    description.options.resize(20);
    description.options[0] = 32;
    WriteFile(description);
    ASSERT_EQ(Load(second), 1);
    ASSERT_EQ(second.options.size(), 35u);
    const std::vector<std::uint8_t> tail(second.options.begin() + 20, second.options.end());
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{9, 9, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 9, 9, 9}));
    // Screen-size mode (byte 21) is 9: the stored size is kept.
    EXPECT_EQ(second.values[16], 640);
}

TEST_F(BasicGameDataTest, CodePageAndMessageLanguage)
{
    // Up to code page 1 the message language is byte 20 read as a signed byte, whatever
    // the system's locale chose before (a value other than 0 and 1 leaves the catalogue
    // empty); code pages from 2 on give English.
    struct Case {
        int codePageByte;   // option byte 17
        int languageByte;   // option byte 20
        int index;
        int language;
    };
    const Case cases[] = {
        {0, 0, 1, 0},  {1, 0, 1, 0},  {1, 1, 1, 1}, {-1, 1, 1, 1},   // Japanese data: byte 20 decides
        {1, 2, 1, 2},  {0, 7, 1, 7},  {1, 0xFF, 1, -1},             // ... as it is: no catalogue texts
        {2, 0, 2, 1},  {3, 0, 3, 1},  {9, 0, 9, 1}, {2, 2, 2, 1},   // other code pages: English
        {10, 0, 1, 1}, {100, 0, 1, 1},                              // past the table: read as Japanese
    };
    for (const Case& c : cases) {
        BasicDataDescription description;
        description.options[17] = static_cast<std::uint8_t>(c.codePageByte);
        description.options[20] = static_cast<std::uint8_t>(c.languageByte);
        WriteFile(description);
        EngineSettings.language = 5;
        DataCodePageIndex = -1;
        BasicGameDataRecord record;
        ASSERT_EQ(Load(record, false), 1);
        EXPECT_EQ(DataCodePageIndex, c.index) << c.codePageByte;
        EXPECT_EQ(EngineSettings.language, c.language) << c.codePageByte << "/" << c.languageByte;
    }
}

TEST_F(BasicGameDataTest, CodePageTextsAreConvertedWithTheChosenPage)
{
    BasicDataDescription japanese;
    japanese.storage.utf8 = false;
    japanese.texts[0] = "ゲーム";
    japanese.texts[3] = "ＭＳ ゴシック";
    WriteFile(japanese);
    BasicGameDataRecord record;
    ASSERT_EQ(Load(record), 1);
    EXPECT_EQ(record.textIsUtf8, 0);
    EXPECT_EQ(record.texts[0], "ゲーム");
    EXPECT_EQ(record.texts[3], "ＭＳ ゴシック");
    EXPECT_EQ(record.textsWide[0], u"ゲーム");
    EXPECT_EQ(record.values[15], 229);   // not UTF-8: compatibility version 10000 and up becomes 229

    // Option byte 17 = 2 names the Korean code page (949) for the texts of the same file.
    BasicDataDescription korean;
    korean.storage.utf8 = false;
    korean.codePage = "CP949";
    korean.options[17] = 2;
    korean.texts[0] = "한국어";
    korean.values[15] = 9999;
    WriteFile(korean);
    BasicGameDataRecord second;
    ASSERT_EQ(Load(second), 1);
    EXPECT_EQ(second.texts[0], "한국어");
    EXPECT_EQ(second.values[15], 9999);
}

TEST_F(BasicGameDataTest, Normalisation)
{
    BasicDataDescription description;
    description.options[21] = 1;   // the stored game size counts
    for (int i = 0; i <= 14; ++i)
        description.values[static_cast<std::size_t>(i)] = 0;
    description.values[7] = 0x8000;   // negative as a signed value
    description.values[16] = 2000;
    description.values[17] = 50;
    WriteFile(description);
    BasicGameDataRecord record;
    ASSERT_EQ(Load(record), 1);
    EXPECT_EQ(record.values[0], 0);
    for (int i = 1; i <= 14; ++i)
        EXPECT_EQ(record.values[static_cast<std::size_t>(i)], 1) << i;
    EXPECT_EQ(record.values[16], 1920);
    EXPECT_EQ(record.values[17], 100);

    description.values[16] = 0xFFFF;   // -1
    description.values[17] = 1441;
    WriteFile(description);
    ASSERT_EQ(Load(record), 1);
    EXPECT_EQ(record.values[16], 100);
    EXPECT_EQ(record.values[17], 1440);

    // Mode 0 takes 20 x 15 tiles, unclamped.
    description.options[21] = 0;
    description.options[0] = 16;
    WriteFile(description);
    ASSERT_EQ(Load(record), 1);
    EXPECT_EQ(record.values[16], 320);
    EXPECT_EQ(record.values[17], 240);
    description.options[0] = 100;
    WriteFile(description);
    ASSERT_EQ(Load(record), 1);
    EXPECT_EQ(record.values[16], 2000);
    EXPECT_EQ(record.values[17], 1500);
}

TEST_F(BasicGameDataTest, NewerEditVersionWarnsAndLoadingGoesOn)
{
    BasicDataDescription description;
    description.values[18] = 325;
    WriteFile(description);
    BasicGameDataRecord record;
    ASSERT_EQ(Load(record, false), 1);
    EXPECT_TRUE(Reports().empty());

    ASSERT_EQ(Load(record, true), 1);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].title, "エラー");
    EXPECT_EQ(Reports()[0].text,
              "編集されたゲームデータのバージョンよりGame.exeのバージョンの方が\r\n"
              "古いため、クラッシュする可能性があります。\r\n"
              "その場合は新しいGame.exeを使用してください。\r\n\r\n"
              "ゲームデータのバージョン:3.25\r\n"
              "Game.exeのバージョン:3.19");

    Reports().clear();
    description.values[18] = 319;
    WriteFile(description);
    ASSERT_EQ(Load(record, true), 1);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(BasicGameDataTest, MissingFile)
{
    BasicGameDataRecord record;
    EXPECT_EQ(Load(record, false), 0);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(Load(record, true), 0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].title, "読み込みエラー");
    EXPECT_EQ(Reports()[0].text, "基本情報データ " + FilePath() +
                                     " が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n"
                                     "・ファイルが存在しない。\r\n・暗号化ファイルとGame.exeのバージョンが異なる。");
}

TEST_F(BasicGameDataTest, ABrokenFileIsToldFromAMissingOne)
{
    struct Case {
        const char* name;
        bool write;
        std::size_t keep;   // bytes of the small file kept (write only)
        int result;
        bool broken;
    };
    const std::size_t whole = SmallFileByHand().size();
    const Case cases[] = {
        {"missing", false, 0, 0, false},
        {"whole", true, whole, 1, false},
        {"empty", true, 0, 0, true},
        {"cut in the header", true, 6, 0, true},
        {"cut before the format byte", true, whole - 1, 0, true},
    };
    for (const Case& c : cases) {
        std::remove(FilePath().c_str());
        if (c.write) {
            const std::vector<std::uint8_t> bytes = SmallFileByHand();
            WriteFile(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.keep)));
        }
        BasicGameDataRecord record;
        bool broken = !c.broken;
        // The small file leaves option bytes 17 and 20 at their defaults, which make the
        // messages Japanese (0) once its options are read; a broken file leaves the
        // language alone.
        EngineSettings.language = 1;
        EXPECT_EQ(BasicGameData_LoadFile(record, FilePath(), false, &broken), c.result) << c.name;
        EXPECT_EQ(broken, c.broken) << c.name;
        if (c.broken) {
            EXPECT_EQ(EngineSettings.language, 1) << c.name;
        }
    }
}

TEST_F(BasicGameDataTest, FormatByte)
{
    for (const std::uint8_t format : {0xC2, 0xC3, 0xC1, 0xC4, 0x00}) {
        BasicDataDescription description = Small();
        description.formatByte = format;
        WriteFile(description);
        Reports().clear();
        BasicGameDataRecord record;
        const bool good = format == 0xC2 || format == 0xC3;
        EXPECT_EQ(Load(record), good ? 1 : 0) << int(format);
        if (good) {
            EXPECT_TRUE(Reports().empty());
        } else {
            ASSERT_EQ(Reports().size(), 1u);
            EXPECT_EQ(Reports()[0].title, "");
            EXPECT_EQ(Reports()[0].text, kBrokenText);
        }
    }
}

// Every cut of the file and every count or offset that points past it end in the file's
// error without reading past the buffer (the suite runs under AddressSanitizer).
TEST_F(BasicGameDataTest, TruncatedAndHostileFilesAreRefused)
{
    const std::vector<std::uint8_t> whole = SmallFileByHand();
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        WriteFile(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        Reports().clear();
        BasicGameDataRecord record;
        EXPECT_EQ(Load(record, false), 0) << "cut at " << cut;
        ASSERT_EQ(Reports().size(), 1u) << "cut at " << cut;
        EXPECT_EQ(Reports()[0].text, kBrokenText);
    }

    struct Patch {
        std::size_t offset;
        std::int32_t value;
    };
    const Patch patches[] = {
        {10, 0x7FFFFFFF}, {10, -1},                 // option count
        {16, 0x40000000}, {16, -3},                 // text count
        {20, 0x7FFFFFF0}, {20, -1},                 // text length
        {26, 55},         {26, -1}, {26, 0x7FFFFFFF},   // format byte offset
        {34, 0x7FFFFFFF}, {34, -2},                 // value count
        {42, -1},         {46, 0x7FFFFFFF},         // table offsets
    };
    for (const Patch& patch : patches) {
        std::vector<std::uint8_t> bytes = whole;
        const std::vector<std::uint8_t> value = Le32(patch.value);
        std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(patch.offset));
        WriteFile(bytes);
        Reports().clear();
        BasicGameDataRecord record;
        EXPECT_EQ(Load(record, false), 0) << patch.offset << " = " << patch.value;
        ASSERT_EQ(Reports().size(), 1u);
        EXPECT_EQ(Reports()[0].text, kBrokenText);
    }
}

TEST_F(BasicGameDataTest, FlippedBytesNeverReadOutsideTheFile)
{
    const std::vector<std::uint8_t> whole = SmallFileByHand();
    for (std::size_t at = 0; at < whole.size(); ++at) {
        for (const std::uint8_t mask : {0xFF, 0x80, 0x01}) {
            std::vector<std::uint8_t> bytes = whole;
            bytes[at] ^= mask;
            WriteFile(bytes);
            BasicGameDataRecord record;
            const int result = Load(record, false);
            EXPECT_TRUE(result == 0 || result == 1);
            EngineSettings.language = 0;
        }
    }
}

}  // namespace

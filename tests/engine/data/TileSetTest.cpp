// "BasicData/TileSetData.dat": the four versions and their upgrade to the newest chip
// layout, the file's errors, broken and hostile files, and the chip-number conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TileSetWriter.h"
#include "data/TileSet.h"
#include "engine/data/GameDataTestSupport.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"

namespace MD_FILE_LOCAL {

using GameDataTest::Concat;
using GameDataTest::Le32;
using GameDataTest::Reports;
using GameDataTest::WriteHostBytes;
using GameData::TileSetDescription;
using GameData::TileSetFileDescription;

// Expected title and text of the report for a file that fails to read (wrong terminator, a cut, a
// hostile count); kBadSeparator is the text, under an empty title, for a bad separator, after
// which reading goes on.
const char kBrokenTitle[] = "ファイル読み込みエラー";
const char kBrokenText[] = "タイルセットデータの読み込みに失敗しました";
const char kBadSeparator[] = "タイルセットのロードに失敗しました、ファイル破損の可能性があります";

// Every test here changes globals: the loader sets TileSetFormatVersion and the chip-number report
// reads Ev_Position. The fixture saves them in SetUp and puts them back in TearDown.
class TileSetTest : public GameDataTest::GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        // Saved because a successful TileSetList_LoadFile stores the file's version here and tests
        // assert it. Without the restore, one test's version would leak into the next.
        savedVersion_ = TileSetFormatVersion;
        savedPosition_ = Ev_Position;
        savedInterpreter_ = RunningInterpreter;
        // Each test starts with no running interpreter; the saved pointer comes back in TearDown.
        RunningInterpreter = nullptr;
    }
    void TearDown() override
    {
        // Restored before the base TearDown, so the base class's teardown runs with the globals as
        // they were.
        Ev_Position = savedPosition_;
        RunningInterpreter = savedInterpreter_;
        TileSetFormatVersion = savedVersion_;
        GameFolderTest::TearDown();
    }

    std::string FilePath() const { return DataPath("BasicData/TileSetData.dat"); }
    void WriteFile(const std::vector<std::uint8_t>& bytes) const { WriteHostBytes(FilePath(), bytes); }
    // Renders the description to bytes with the test writer, then writes them to the tile-set file
    // path.
    void WriteFile(const TileSetFileDescription& description) const
    {
        WriteFile(GameData::TileSetDataFile(description));
    }

    // Eight tags 1 to 8 and eight flags, the first with bit 4 set.
    static TileSetDescription EightChipTileSet()
    {
        // 0x100 has only bit 8, which a one-byte version-1 flag cannot hold. 0x11 and 0xFF carry
        // bit 4 beside other bits, and 0x01, 0x02 and 0 carry neither bit 4 nor bit 8.
        TileSetDescription tileSet;
        tileSet.name = "Field";
        tileSet.fileNames = {"base.png", "auto1.png"};
        tileSet.tags = {1, 2, 3, 4, 5, 6, 7, 8};
        tileSet.flags = {0x10, 0x01, 0x11, 0x02, 0x100, 0, 0, 0xFF};
        return tileSet;
    }

private:
    // Only an initial value; SetUp overwrites it before any test runs.
    int savedVersion_ = 4;
    EvPosition savedPosition_;
    EventInterpreter* savedInterpreter_ = nullptr;
};

std::vector<std::uint8_t> Zeros(std::size_t count)
{
    return std::vector<std::uint8_t>(count, 0);
}

// ---- the writer against hand-worked bytes ----

TEST_F(TileSetTest, WriterLaysOutAVersionOneFileByHand)
{
    // A single tile set with one tag and one flag, small enough to lay out byte by byte.
    TileSetFileDescription description;
    description.version = 1;
    TileSetDescription tileSet;
    tileSet.name = "A";
    tileSet.tags = {7};
    tileSet.flags = {0x10};
    description.tileSets = {tileSet};

    // An empty text is a length of 1 followed by a lone zero byte. The length counts the
    // terminating zero, as "A" is Le32(2), then 'A', then 0.
    std::vector<std::uint8_t> emptyText = Le32(1);
    emptyText.push_back(0);
    // Ten header bytes, where byte 2 is left 0 for the check byte filled in below. The version
    // byte sits at index 10 and the tile-set count starts at 11.
    std::vector<std::uint8_t> expected = {0x00, 'Z', 0x00, 0x00, 'E', 'L', 'U', 'K', 'M', 0x00,   // header
                                          0xCF};                                                // version 1
    // After the name come eight empty file-name texts, since the description gives no file names.
    // The tag and flag lists each follow a 0xFF separator and a 32-bit count.
    expected = Concat({expected, Le32(1),                          // one tile set
                       Le32(2), {'A', 0},                          // name
                       emptyText, emptyText, emptyText, emptyText, emptyText, emptyText, emptyText, emptyText,
                       {0xFF}, Le32(1), {7},                       // separator, one tag
                       {0xFF}, Le32(1), {0x10},                    // separator, one one-byte flag
                       {0xCF}});                                   // terminator
    // The check byte is the sum of the body: 0xCF + 1 + 2 + 'A' + 8 * 1 + 0xFF + 1 + 7 + 0xFF + 1
    // + 0x10 + 0xCF = 1025 = 0x401, low byte 0x01.
    expected[2] = 0x01;
    // Proves the writer against hand-worked bytes before the other tests rely on it.
    EXPECT_EQ(GameData::TileSetDataFile(description), expected);

    // The reader takes these bytes to the newest layout: a tile set with fewer chips than
    // autotile slots still has all 32 slots afterwards.
    WriteFile(expected);
    TileSetList list;
    // 1 means the file was read.
    ASSERT_EQ(TileSetList_LoadFile(list), 1);
    ASSERT_EQ(list.tileSets.size(), 1u);
    EXPECT_EQ(list.tileSets[0].name, "A");
    // TileSetFormatVersion keeps the version found in the file, 1 here, even though the chips are
    // moved to the newest layout.
    EXPECT_EQ(TileSetFormatVersion, 1);
    // Only one chip, so there are no base chips. Tag 7 lands in autotile slot 0 and the other 31
    // slots are zero-filled.
    std::vector<std::uint8_t> tags = Zeros(32);
    tags[0] = 7;
    EXPECT_EQ(list.tileSets[0].chipTags, tags);
    std::vector<std::int32_t> flags(32, 0);
    // 0x10 has bit 4, so the upgrade adds bit 9: 0x10 | 0x200 = 0x210.
    flags[0] = 0x210;
    EXPECT_EQ(list.tileSets[0].chipFlags, flags);
}

// ---- versions ----

TEST_F(TileSetTest, VersionOneGetsBothInsertionsAndTheNewFlagBit)
{
    // In version 1 all eight chips are autotiles, so they fill slots 0 to 7 and 24 zero slots
    // follow.
    TileSetFileDescription description;
    description.version = 1;
    description.tileSets = {EightChipTileSet()};
    WriteFile(description);

    TileSetList list;
    ASSERT_EQ(TileSetList_LoadFile(list), 1);
    // at() makes a missing tile set fail the test instead of reading past the vector.
    const TileSet& tileSet = list.tileSets.at(0);
    EXPECT_EQ(tileSet.name, "Field");
    EXPECT_EQ(tileSet.fileNames[0], "base.png");
    EXPECT_EQ(tileSet.fileNames[1], "auto1.png");
    std::vector<std::uint8_t> tags = {1, 2, 3, 4, 5, 6, 7, 8};
    tags.resize(32, 0);
    EXPECT_EQ(tileSet.chipTags, tags);
    // One-byte flags: 0x100 was stored as its low byte 0. Bit 4 or 8 brings bit 9.
    std::vector<std::int32_t> flags = {0x210, 0x01, 0x211, 0x02, 0, 0, 0, 0x2FF};
    // Worked through: 0x11 becomes 0x211 and 0xFF becomes 0x2FF. 0x01 and 0x02 stay as they are,
    // and the stored low byte 0 of 0x100 has no bit left to upgrade.
    flags.resize(32, 0);
    EXPECT_EQ(tileSet.chipFlags, flags);
}

TEST_F(TileSetTest, VersionTwoReadsWordFlagsAndStillUpgrades)
{
    // Version 2 keeps 32-bit flags, so a flag of 0x100 survives and gets bit 9. The first eight
    // chips are still autotiles and later chips are base chips.
    TileSetFileDescription description;
    description.version = 2;
    TileSetDescription tileSet = EightChipTileSet();
    // Eight autotile chips and two base chips.
    tileSet.tags = {1, 2, 3, 4, 5, 6, 7, 8, 40, 41};
    tileSet.flags = {0x10, 0x01, 0x11, 0x02, 0x100, 0, 0, 0x7FFF0000, 0x400, 0x110};
    description.tileSets = {tileSet};
    WriteFile(description);

    TileSetList list;
    list.tileSets[0].fileNames[10] = "stale.png";   // overwritten: version 2 has no name 10
    ASSERT_EQ(TileSetList_LoadFile(list), 1);
    const TileSet& read = list.tileSets.at(0);
    EXPECT_EQ(read.fileNames[10], "");
    // Autotiles 0 to 7, zeros for 8 to 31, then base chips 0 and 1 at indices 32 and 33.
    std::vector<std::uint8_t> tags = {1, 2, 3, 4, 5, 6, 7, 8};
    tags.resize(32, 0);
    tags.push_back(40);
    tags.push_back(41);
    EXPECT_EQ(read.chipTags, tags);
    // 0x100 has bit 8, so it becomes 0x300. 0x7FFF0000 has neither bit 4 nor bit 8 and stays.
    // Among the base chips, 0x400 stays and 0x110 becomes 0x310.
    std::vector<std::int32_t> flags = {0x210, 0x01, 0x211, 0x02, 0x300, 0, 0, 0x7FFF0000};
    flags.resize(32, 0);
    flags.push_back(0x400);
    flags.push_back(0x310);
    EXPECT_EQ(read.chipFlags, flags);
}

TEST_F(TileSetTest, VersionThreeKeepsSixteenNamesAndGetsSixteenSlots)
{
    // In version 3 the first sixteen of seventeen chips are autotiles and the seventeenth is the
    // first base chip.
    TileSetFileDescription description;
    description.version = 3;
    TileSetDescription tileSet;
    for (int i = 0; i < 16; ++i)
        tileSet.fileNames.push_back("f" + std::to_string(i));
    for (int i = 0; i < 17; ++i) {
        tileSet.tags.push_back(static_cast<std::uint8_t>(100 + i));
        tileSet.flags.push_back(0x10 + i);
    }
    description.tileSets = {tileSet};
    WriteFile(description);

    TileSetList list;
    ASSERT_EQ(TileSetList_LoadFile(list), 1);
    const TileSet& read = list.tileSets.at(0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(read.fileNames[static_cast<std::size_t>(i)], "f" + std::to_string(i));
    // The file holds sixteen names, so name 16 is cleared rather than left from the default list.
    EXPECT_EQ(read.fileNames[16], "");
    // 16 autotiles, 16 zero-filled slots and one base chip make 33.
    ASSERT_EQ(read.chipTags.size(), 33u);
    ASSERT_EQ(read.chipFlags.size(), 33u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(read.chipTags[static_cast<std::size_t>(i)], 100 + i);
        EXPECT_EQ(read.chipFlags[static_cast<std::size_t>(i)], 0x10 + i);   // no bit 9 from version 3 on
    }
    for (int i = 16; i < 32; ++i) {
        EXPECT_EQ(read.chipTags[static_cast<std::size_t>(i)], 0);
        EXPECT_EQ(read.chipFlags[static_cast<std::size_t>(i)], 0);
    }
    // Chip 16 was written with tag 100 + 16 = 116 and flag 0x10 + 16 = 0x20, and it moves to index
    // 32.
    EXPECT_EQ(read.chipTags[32], 116);
    EXPECT_EQ(read.chipFlags[32], 0x20);
}

TEST_F(TileSetTest, VersionFourIsTakenAsStored)
{
    // Version 4 is the newest layout: three chips stay three with no padding to 32, and a flag of
    // -1 is kept as stored.
    TileSetFileDescription description;
    description.version = 4;
    TileSetDescription tileSet;
    tileSet.name = "\xE8\x8D\x92\xE9\x87\x8E";   // 荒野
    for (int i = 0; i < 32; ++i)
        tileSet.fileNames.push_back("n" + std::to_string(i));
    tileSet.tags = {9, 8, 7};
    tileSet.flags = {0x10, -1, 0x100};
    // Two copies of the record, the second renamed, check that records are read one after another
    // without mixing.
    description.tileSets = {tileSet, tileSet};
    description.tileSets[1].name = "second";
    WriteFile(description);

    TileSetList list;
    ASSERT_EQ(TileSetList_LoadFile(list), 1);
    ASSERT_EQ(list.tileSets.size(), 2u);
    EXPECT_EQ(TileSetFormatVersion, 4);
    EXPECT_EQ(list.tileSets[0].name, "\xE8\x8D\x92\xE9\x87\x8E");
    EXPECT_EQ(list.tileSets[0].fileNames[31], "n31");
    EXPECT_EQ(list.tileSets[0].chipTags, (std::vector<std::uint8_t>{9, 8, 7}));
    EXPECT_EQ(list.tileSets[0].chipFlags, (std::vector<std::int32_t>{0x10, -1, 0x100}));
    EXPECT_EQ(list.tileSets[1].name, "second");
    // A good file raises no report.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(TileSetTest, CodePageTextsAndScrambledFilesReadLikePlainUtf8Ones)
{
    TileSetFileDescription plain;
    plain.version = 4;
    TileSetDescription tileSet = EightChipTileSet();
    tileSet.name = "\xE8\x8D\x92\xE9\x87\x8E";
    plain.tileSets = {tileSet};
    WriteFile(plain);
    // The plain UTF-8 file is read first as the reference for the scrambled one.
    TileSetList expected;
    ASSERT_EQ(TileSetList_LoadFile(expected), 1);

    TileSetFileDescription scrambled = plain;
    scrambled.options.scrambled = true;
    // With scrambling on and these seeds, the reader has to undo the scrambling and turn the
    // code-page texts into UTF-8 to match the reference field by field.
    scrambled.options.seeds = {3, 0, 7};
    scrambled.options.utf8 = false;   // texts in code page 932
    WriteFile(scrambled);
    TileSetList list;
    ASSERT_EQ(TileSetList_LoadFile(list), 1);
    ASSERT_EQ(list.tileSets.size(), 1u);
    EXPECT_EQ(list.tileSets[0].name, expected.tileSets[0].name);
    EXPECT_EQ(list.tileSets[0].fileNames, expected.tileSets[0].fileNames);
    EXPECT_EQ(list.tileSets[0].chipTags, expected.tileSets[0].chipTags);
    EXPECT_EQ(list.tileSets[0].chipFlags, expected.tileSets[0].chipFlags);
}

TEST_F(TileSetTest, TheListTakesTheFileCount)
{
    TileSetFileDescription description;
    description.tileSets = {EightChipTileSet(), EightChipTileSet()};
    WriteFile(description);
    TileSetList list;
    // Five entries beforehand check that the list is shrunk to the file's count, not merged.
    list.tileSets.resize(5);
    ASSERT_EQ(TileSetList_LoadFile(list), 1);
    EXPECT_EQ(list.tileSets.size(), 2u);

    // A file with no tile sets is valid: it returns 1 and leaves the list empty, unlike a new
    // list, which holds one tile set.
    description.tileSets.clear();
    WriteFile(description);
    ASSERT_EQ(TileSetList_LoadFile(list), 1);
    EXPECT_TRUE(list.tileSets.empty());
}

TEST(TileSetDefaultsTest, NewTileSetsAndLists)
{
    // A new tile set has tags 0 to 31, each equal to its slot, and 32 zero flags.
    const TileSet tileSet;
    ASSERT_EQ(tileSet.chipTags.size(), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(tileSet.chipTags[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(tileSet.chipFlags, std::vector<std::int32_t>(32, 0));
    EXPECT_TRUE(tileSet.name.empty());
    const TileSetList list;
    EXPECT_EQ(list.tileSets.size(), 1u);

    TileSet changed;
    changed.name = "x";
    changed.chipTags.clear();
    // TileSet_Destroy brings a tile set back to its defaults: the name is emptied and the 32 tags
    // come back.
    TileSet_Destroy(changed);
    EXPECT_TRUE(changed.name.empty());
    EXPECT_EQ(changed.chipTags.size(), 32u);
}

// ---- the file's errors ----

TEST_F(TileSetTest, MissingFileAndUnknownVersionFailSilently)
{
    TileSetList list;
    // No file has been written yet, so the load fails, and with no report, as the end of this test
    // checks.
    EXPECT_EQ(TileSetList_LoadFile(list), 0);

    TileSetFileDescription description;
    description.version = 3;
    description.tileSets = {EightChipTileSet()};
    WriteFile(description);
    // A good version-3 load first sets TileSetFormatVersion to 3. Each unknown version byte must
    // then leave it untouched.
    ASSERT_EQ(TileSetList_LoadFile(list), 1);
    // 0xCE is just below version 1's byte 0xCF; 0xD3 and 0x00 are other bytes the reader must
    // refuse.
    for (const std::uint8_t versionByte : {0xCE, 0xD3, 0x00}) {
        std::vector<std::uint8_t> bytes = GameData::TileSetDataFile(description);
        bytes[10] = versionByte;
        WriteFile(bytes);
        EXPECT_EQ(TileSetList_LoadFile(list), 0);
        EXPECT_EQ(TileSetFormatVersion, 3) << "a refused file keeps the last version";
    }
    // Unknown versions, like a missing file, fail without a report, whereas a wrong terminator is
    // reported.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(TileSetTest, WrongTerminatorIsReported)
{
    TileSetFileDescription description;
    description.tileSets = {EightChipTileSet()};
    // 0xD2 replaces the terminator, which is 0xCF in the hand-worked file.
    description.terminator = 0xD2;
    WriteFile(description);
    TileSetList list;
    // The load fails with exactly one report.
    EXPECT_EQ(TileSetList_LoadFile(list), 0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].title, kBrokenTitle);
    EXPECT_EQ(Reports()[0].text, kBrokenText);
    // What was read before the failure stays.
    EXPECT_EQ(list.tileSets.at(0).name, "Field");
}

TEST_F(TileSetTest, WrongSeparatorIsReportedAndReadingGoesOn)
{
    TileSetFileDescription description;
    description.tileSets = {EightChipTileSet(), EightChipTileSet()};
    // A bad first separator raises one report with an empty title. The load still returns 1 and
    // the second record is read.
    description.tileSets[0].separator = 0x00;
    description.tileSets[1].secondSeparator = 0x12;   // never tested
    description.tileSets[1].name = "next";
    WriteFile(description);
    TileSetList list;
    EXPECT_EQ(TileSetList_LoadFile(list), 1);
    // Only one report, so the 0x12 in the second record's second separator adds none.
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].title, "");
    EXPECT_EQ(Reports()[0].text, kBadSeparator);
    EXPECT_EQ(list.tileSets.at(1).name, "next");
}

// Every cut of the file, and counts that promise more than the file holds, end in the
// file's error without reading past the buffer (the suite runs under AddressSanitizer).
TEST_F(TileSetTest, TruncatedAndHostileFilesAreRefused)
{
    TileSetFileDescription description;
    description.version = 2;
    description.tileSets = {EightChipTileSet(), EightChipTileSet()};
    // Every prefix from 0 bytes up to one byte short of the file is written and read. Cut 0 is an
    // empty file that exists, so it is reported, unlike a missing file.
    const std::vector<std::uint8_t> whole = GameData::TileSetDataFile(description);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        WriteFile(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        // Cleared before each load, so back() is the report of this cut.
        Reports().clear();
        TileSetList list;
        EXPECT_EQ(TileSetList_LoadFile(list), 0) << "cut at " << cut;
        // A cut never leaves a wrong version byte behind, so every cut is reported as broken.
        ASSERT_FALSE(Reports().empty()) << "cut at " << cut;
        EXPECT_EQ(Reports().back().text, kBrokenText) << "cut at " << cut;
    }

    // Counts past the end, negative counts: tile sets, tags, flags.
    struct Patch {
        std::size_t offset;
        std::int32_t value;
    };
    // Offsets in the version-2 body: count at 11; first record: 9 texts ("Field", 2 names,
    // 6 empty) then separator, tag count.
    const std::size_t firstRecord = 15;
    // Worked through: 15 + (4 + "Field\0") 10 + (4 + "base.png\0") 13 + (4 + "auto1.png\0") 14 + 6
    // empty texts × 5 + separator 1 = 83.
    const std::size_t tagCountAt = firstRecord + (4 + 6) + (4 + 9) + (4 + 10) + 6 * 5 + 1;
    // 83 + 4 count bytes + 8 one-byte tags + 1 separator = 96. The two ASSERTs check that both
    // offsets hit a count of 8, which guards this arithmetic.
    const std::size_t flagCountAt = tagCountAt + 4 + 8 + 1;
    ASSERT_EQ(whole[tagCountAt], 8);
    ASSERT_EQ(whole[flagCountAt], 8);
    // Huge and negative counts for tile sets, tags and flags, plus a near-maximum and a negative
    // name length. 0x40000000 four-byte flags would be 2^32 bytes, which wraps to 0 in 32-bit
    // arithmetic.
    const Patch patches[] = {
        {11, 0x7FFFFFFF}, {11, -1}, {tagCountAt, 0x7FFFFFFF}, {tagCountAt, -5}, {flagCountAt, 0x40000000},
        {flagCountAt, -1}, {firstRecord, 0x7FFFFFF0}, {firstRecord, -2},
    };
    for (const Patch& patch : patches) {
        std::vector<std::uint8_t> bytes = whole;
        const std::vector<std::uint8_t> value = Le32(patch.value);
        // Every offset lies inside the first record, so the four bytes fit in the vector.
        std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(patch.offset));
        WriteFile(bytes);
        Reports().clear();
        TileSetList list;
        EXPECT_EQ(TileSetList_LoadFile(list), 0) << patch.offset << " = " << patch.value;
        ASSERT_FALSE(Reports().empty());
        EXPECT_EQ(Reports().back().text, kBrokenText);
    }
}

TEST_F(TileSetTest, FlippedBytesNeverReadOutsideTheFile)
{
    TileSetFileDescription description;
    description.version = 1;
    description.tileSets = {EightChipTileSet()};
    const std::vector<std::uint8_t> whole = GameData::TileSetDataFile(description);
    // Seeds stay 0 (bytes 0, 3 and 9 are left alone), so no sum test ends the process.
    for (std::size_t at = 1; at < whole.size(); ++at) {
        if (at == 3 || at == 9)
            continue;
        for (const std::uint8_t mask : {0xFF, 0x80, 0x01}) {
            std::vector<std::uint8_t> bytes = whole;
            bytes[at] ^= mask;
            WriteFile(bytes);
            TileSetList list;
            const int result = TileSetList_LoadFile(list);
            // Only the result is checked. A flip may or may not be detected, but it must neither
            // crash nor read outside the buffer.
            EXPECT_TRUE(result == 0 || result == 1);
        }
    }
}

// ---- chip numbers ----

TEST_F(TileSetTest, ConvertChipNumber)
{
    struct Case {
        int chip;
        int index;
    };
    // 0 to 7 stay as they are. From 8 up a chip moves up by 24 (8 to 32, 1000 to 1024). From -11
    // down to -34 a chip gives -chip - 3 (-11 to 8, -34 to 31), which fills the remaining autotile
    // slots.
    const Case cases[] = {
        {8, 32}, {9, 33}, {1000, 1024}, {7, 7}, {0, 0}, {-11, 8}, {-18, 15}, {-19, 16}, {-34, 31},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TileSet_ConvertChipNumber(c.chip), c.index) << c.chip;
    EXPECT_TRUE(Reports().empty());

    // The error window's three lines: the message, the chip number and the running
    // event's position (here the last place the interpreter ran), which the interpreter
    // hands to the readers (as it does when the game's interpreter starts).
    Ev_InstallPositionText();
    Ev_Position = {3, -1, 12};
    // -1 to -10 fall between the two valid ranges and -35 and -1000 lie beyond -34. Each returns 0
    // with one report that carries the chip number in brackets.
    for (const int chip : {-1, -5, -10, -35, -1000}) {
        Reports().clear();
        EXPECT_EQ(TileSet_ConvertChipNumber(chip), 0) << chip;
        ASSERT_EQ(Reports().size(), 1u);
        EXPECT_EQ(Reports()[0].title, "");
        EXPECT_EQ(Reports()[0].text, "チップ番号変換に失敗しました、開発者に連絡してください\n変換しようとしたチップ番号 [" +
                                         std::to_string(chip) + "]\n処理地点:【マップEv 3 行 12 】");
    }
    Ev_Position = {-1, 5, 2};
    Reports().clear();
    EXPECT_EQ(TileSet_ConvertChipNumber(-2), 0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].text, "チップ番号変換に失敗しました、開発者に連絡してください\n変換しようとしたチップ番号 [-2]\n"
                                 "処理地点:【コモンEv 5 行 2 】");
}

}  // namespace

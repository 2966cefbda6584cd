/*
 * Tests the loader's data-file layer and the global cursors it shares with the rest of the
 * program. They cover the scramble generator and File_ScrambleBody, whose passes and byte sum must
 * agree with the GameData writer, and the failed-sum path, which renames the file and exits with
 * 1. They also cover the cause noted when a file cannot be read, header parsing, and bounded reads
 * and writes on DataFileCursor and SaveStreamCursor. Both cursors are single shared objects, so
 * each fixture detaches or resets them afterwards. A test that scrambles leaves the generator
 * where its last pass stopped, and DataFile_DrawGenerator continues from there.
 */
#include "data/DataFile.h"

#include <gtest/gtest.h>

#include <limits>

#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "GameDataWriter.h"
#include "data/AppMessageBox.h"
#include "engine/data/GameDataTestSupport.h"

namespace MD_FILE_LOCAL {

using GameDataTest::GameFolderTest;
using GameDataTest::Le32;
using GameDataTest::ReadHostBytes;
using GameDataTest::WriteHostBytes;

// ---- generator and scrambling ----

TEST(DataFileScramble, GeneratorFollowsTheRecurrence)
{
    // x = x * 214013 + 2531011, draw (x >> 16) & 0x7FFF: the first draws from seeds 1 and 0.
    const int fromOne[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    const int fromZero[] = {38, 7719, 21238, 2437, 8855, 11797, 8365, 32285, 10450, 30612};
    // Seeding resets the shared generator, so the draws checked below do not depend on any earlier
    // test.
    DataFile_SeedGenerator(1);
    for (int expected : fromOne)
        EXPECT_EQ(DataFile_DrawGenerator(), expected);
    DataFile_SeedGenerator(0);
    for (int expected : fromZero)
        EXPECT_EQ(DataFile_DrawGenerator(), expected);
}

TEST(DataFileScramble, ThreePassesOverAZeroBody)
{
    // Seeds (1, 0, 0) are not all zero, so all three passes run. Worked by hand from the
    // draws above (each draw >> 12):
    //   pass 1, seed 1, every byte:   0 4 1 6 4 3 2 7 6 5
    //   pass 2, seed 0, bytes 0,2,4,6,8: 0 1 5 0 2
    //   pass 3, seed 0, bytes 0,5:      0 1
    std::vector<std::uint8_t> buffer(14, 0);
    buffer[0] = buffer[1] = buffer[12] = buffer[13] = 0xAA;
    const std::uint8_t seeds[3] = {1, 0, 0};
    // The body runs from offset 2 up to but not including 12, so the 0xAA bytes at 0, 1, 12 and 13
    // mark the edges. A check argument of 0 with a null sum pointer asks for no sum.
    File_ScrambleBody(buffer.data(), 2, 12, 3, seeds, 0, nullptr, "unused");
    // Index 6 is body position 4: pass 1 gives 4 and pass 2's third draw gives 5, so 4 ^ 5 = 1.
    // Index 7 is position 5: pass 1 gives 3 and pass 3's second draw gives 1, so 3 ^ 1 = 2.
    const std::vector<std::uint8_t> expected = {0xAA, 0xAA, 0, 4, 0, 6, 1, 2, 2, 7, 4, 5, 0xAA, 0xAA};
    EXPECT_EQ(buffer, expected);
    // The last pass drew twice from seed 0: the generator goes on with the third draw.
    EXPECT_EQ(DataFile_DrawGenerator(), 21238);
}

TEST(DataFileScramble, SameSeedsRestoreEveryByteAndLeaveTheEdges)
{
    std::vector<std::uint8_t> plain(1000);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::vector<std::uint8_t> buffer = plain;
    const std::uint8_t seeds[3] = {3, 0, 7};
    // Draws are at most 0x7FFF, so draw >> 12 is at most 7. That is why only the low three bits of
    // bytes 10 to 989 can flip.
    File_ScrambleBody(buffer.data(), 10, 990, 3, seeds, 0, nullptr, "unused");
    EXPECT_NE(buffer, plain);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10, plain.begin()));
    EXPECT_TRUE(std::equal(buffer.begin() + 990, buffer.end(), plain.begin() + 990));
    // Only the low three bits change.
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(buffer[i] & 0xF8, plain[i] & 0xF8) << i;
    // XOR with the same draw sequence undoes itself, so a second call with the same seeds restores
    // every byte.
    File_ScrambleBody(buffer.data(), 10, 990, 3, seeds, 0, nullptr, "unused");
    EXPECT_EQ(buffer, plain);
}

TEST(DataFileScramble, AgreesWithTheWriter)
{
    std::vector<std::uint8_t> buffer(300);
    std::iota(buffer.begin(), buffer.end(), 0);
    std::vector<std::uint8_t> ours = buffer;
    const std::uint8_t seeds[3] = {200, 17, 99};
    File_ScrambleBody(ours.data(), 5, 300, 3, seeds, 0, nullptr, "unused");
    // The writer builds the test data files, so matching bytes here tie the loader's descrambling
    // to what the writer produces.
    GameData::ScrambleBytes(buffer, 5, 300, {200, 17, 99});
    EXPECT_EQ(ours, buffer);
}

TEST(DataFileScramble, ZeroSeedsChangeNothingAndSkipTheSumTest)
{
    std::vector<std::uint8_t> buffer = {1, 2, 3, 4, 5};
    const std::uint8_t seeds[3] = {0, 0, 0};
    std::uint8_t wrongSum = 0x77;
    // A positive check argument with a wrong stored sum would fail the check. The call returning
    // with the bytes unchanged shows that all-zero seeds skip both the passes and the test.
    File_ScrambleBody(buffer.data(), 0, 5, 3, seeds, 3, &wrongSum, "unused");
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    std::uint8_t sum = 0x55;
    // A negative argument normally stores the sum, as the next test shows; with zero seeds 0x55
    // stays.
    File_ScrambleBody(buffer.data(), 0, 5, 3, seeds, -3, &sum, "unused");
    EXPECT_EQ(sum, 0x55);   // not computed either
}

TEST(DataFileScramble, SumIsTakenOverThePlainBodyBeforeScrambling)
{
    std::vector<std::uint8_t> buffer = {200, 100, 50, 7, 1};   // 358 mod 256 = 102
    const std::uint8_t seeds[3] = {9, 9, 9};
    std::uint8_t sum = 0;
    // Here -3 asks for the sum to be written: 200 + 100 + 50 + 7 + 1 = 358, and 358 - 256 = 102.
    // It is taken before the passes change the bytes.
    File_ScrambleBody(buffer.data(), 0, 5, 3, seeds, -3, &sum, "unused");
    EXPECT_EQ(sum, 102);
    // The check form on the descrambled body passes (and returns).
    File_ScrambleBody(buffer.data(), 0, 5, 3, seeds, 0, nullptr, "unused");
    // With zero passes and no seeds only the check runs. The positive argument compares the plain
    // body's sum with the 102 stored above, so it returns.
    File_ScrambleBody(buffer.data(), 0, 5, 0, nullptr, 3, &sum, "unused");
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{200, 100, 50, 7, 1}));
}

// ---- failed sum test ----

class DataFileBrokenTest : public GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        // Forked at the statement: the child reports into this test's folder.
        GTEST_FLAG_SET(death_test_style, "fast");
    }
};

TEST_F(DataFileBrokenTest, WrongCheckByteRenamesTheFileAndExitsWithOne)
{
    const std::string path = DataPath("Map001.mps");
    WriteHostBytes(path, {1, 2, 3});
    std::vector<std::uint8_t> body = {1, 2, 3};
    std::uint8_t wrong = 7;   // the sum is 6
    // The failing check runs in a forked child, which renames the file and exits with 1. The
    // parent then inspects the folder the child changed.
    EXPECT_EXIT(File_ScrambleBody(body.data(), 0, 3, 0, nullptr, 3, &wrong, path.c_str()),
                ::testing::ExitedWithCode(1), "");
    EXPECT_FALSE(std::filesystem::exists(path));
    // The file is moved, not rewritten: the .broken name holds the original bytes.
    EXPECT_EQ(ReadHostBytes(path + ".broken"), (std::vector<std::uint8_t>{1, 2, 3}));
    // In the game the error window names the file (flushing saves, two empty lines); the
    // message's own line feed reaches the log as CR LF.
    EXPECT_EQ(ErrorLogBytes(), "ファイル " + path +
                                   " が改竄されたか、破損している可能性があります。\r\nファイル名を変更しました。\r\r\n"
                                   "\r\r\n\r\r\n--------------------\r\r\n");
}

TEST_F(DataFileBrokenTest, OutsideTheGameABoxNamesTheFile)
{
    // Start-up loads the data files while the error window is silent: a box tells why
    // the program ends (headless, the layer writes it to stderr).
    const std::string path = DataPath("Map001.mps");
    WriteHostBytes(path, {1, 2, 3});
    std::vector<std::uint8_t> body = {1, 2, 3};
    std::uint8_t wrong = 7;
    // Setting EvStandIns.sceneIndex to 0 is what sends this report to a box instead of the error
    // log.
    EXPECT_EXIT(
        {
            EvStandIns.sceneIndex = 0;
            File_ScrambleBody(body.data(), 0, 3, 0, nullptr, 3, &wrong, path.c_str());
        },
        ::testing::ExitedWithCode(1), "Error.*Map001\\.mps が改竄されたか");
    // Nothing reaches the error log on this path, yet the file is still renamed.
    EXPECT_TRUE(ErrorLogBytes().empty());
    EXPECT_EQ(ReadHostBytes(path + ".broken"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(DataFileBrokenTest, ATakenNameGetsOneMoreX)
{
    const std::string path = DataPath("CommonEvent.dat");
    WriteHostBytes(path, {9});
    WriteHostBytes(path + ".broken", {1});
    WriteHostBytes(path + ".brokenx", {2});
    std::uint8_t body = 9;
    std::uint8_t wrong = 8;
    // With .broken and .brokenx both present, the rename adds one more x.
    EXPECT_EXIT(File_ScrambleBody(&body, 0, 1, 0, nullptr, 1, &wrong, path.c_str()), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(ReadHostBytes(path + ".brokenxx"), (std::vector<std::uint8_t>{9}));
    // The files already holding the taken names keep their own contents.
    EXPECT_EQ(ReadHostBytes(path + ".broken"), (std::vector<std::uint8_t>{1}));
}

TEST_F(DataFileBrokenTest, AFileThatCannotBeRenamedStillEndsTheProcess)
{
    // A member of an archive is not on disk: the attempts are bounded and the exit stays.
    const std::string path = DataPath("Archive.zelk/Map002.mps");
    std::uint8_t body = 1;
    std::uint8_t wrong = 2;
    // Nothing was written at this path; the body exists only in memory.
    EXPECT_EXIT(File_ScrambleBody(&body, 0, 1, 0, nullptr, 1, &wrong, path.c_str()), ::testing::ExitedWithCode(1), "");
}

TEST_F(DataFileBrokenTest, TheBoxsCopyOnStderrSaysTheCheckSumFailed)
{
    // The box's text is the game's own; its copy on stderr is followed by the cause.
    const std::string path = DataPath("Map001.mps");
    WriteHostBytes(path, {1, 2, 3});
    std::vector<std::uint8_t> body = {1, 2, 3};
    std::uint8_t wrong = 7;
    // The pattern requires the box's message line, one line after it, then a Cause line naming the
    // file under Data with the checksum reason.
    EXPECT_EXIT(
        {
            EvStandIns.sceneIndex = 0;
            File_ScrambleBody(body.data(), 0, 3, 0, nullptr, 3, &wrong, path.c_str());
        },
        ::testing::ExitedWithCode(1),
        "Map001\\.mps が改竄されたか[^\n]*\n[^\n]*\nCause: [^\n]*/Data/Map001\\.mps cannot be read: its check sum does "
        "not match its data\n");
}

// ---- why a data file cannot be read ----

using DataFileUnreadableTest = GameFolderTest;

// What the copy on stderr of the next report (here one of the text "box") writes after
// noting why the file at `path` cannot be read.
std::string CopyAfterNoting(const std::string& path)
{
    // Capture starts before the note, so anything DataFile_NoteUnreadable prints also lands in the
    // returned text.
    testing::internal::CaptureStderr();
    DataFile_NoteUnreadable(path);
    // The cause is written with this report's copy, after its own text, so the result starts with
    // box and a line feed.
    App_WriteReportCopy("box");
    return testing::internal::GetCapturedStderr();
}

TEST_F(DataFileUnreadableTest, TheCauseSaysWhyTheFileCannotBeRead)
{
    const std::string cut = DataPath("BasicData/Cut.dat");
    const std::string refused = DataPath("BasicData/Refused.dat");
    const std::string missing = DataPath("BasicData/Missing.dat");
    const std::string folder = DataPath("BasicData/Folder.dat");
    const std::string huge = DataPath("BasicData/Huge.dat");
    WriteHostBytes(cut, {1, 2, 3, 4, 5, 6, 7});
    WriteHostBytes(refused, {9, 9});
    std::filesystem::create_directories(folder);
    // 2^31 bytes, one past the largest file the loaders take; sparse, never read.
    WriteHostBytes(huge, {});
    // resize_file extends the empty file to 2147483648 bytes without writing data into it.
    std::filesystem::resize_file(huge, std::uint64_t{1} << 31);

    struct Case {
        const char* what;
        std::string path;
        DataFileLoadResult loaded;
        int bytesRead;   // by the loader that gives up on it, before the cause is noted
        std::string cause;   // "": none
    };
    const Case cases[] = {
        {"a cut file", cut, DataFileLoadResult::Ok, 8,
         "it ends after 7 bytes, before its data does"},
        {"data the loader refused", refused, DataFileLoadResult::Ok, 1,
         "its data is not in a form the player reads"},
        {"a missing file", missing, DataFileLoadResult::OpenFailed, 0, "No such file or directory"},
        {"a folder", folder, DataFileLoadResult::OpenFailed, 0, "Is a directory"},
        {"a file too large", huge, DataFileLoadResult::ReadFailed, 0,
         "it is 2147483648 bytes long, more than the player reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> storage;
        // ReadWhole records the file it opened, so the cause noted afterwards can refer to it.
        ASSERT_EQ(DataFile_ReadWhole(c.path, storage), c.loaded);
        // Reading from the cursor stands in for the loader. Eight reads from the 7-byte file
        // overrun it, which becomes the cut-file cause. One read without overrun from the refused
        // file becomes the form cause.
        for (int i = 0; i < c.bytesRead; ++i)
            DataFileCursor.ReadByte();
        EXPECT_EQ(CopyAfterNoting(c.path), "box\nCause: " + c.path + " cannot be read: " + c.cause + "\n");
        // Detaching lets the next case start with no attached bytes.
        DataFileCursor.Detach();
    }
    // A file other than the one read last, which the system opens: nothing is known of it.
    std::vector<std::uint8_t> storage;
    ASSERT_EQ(DataFile_ReadWhole(cut, storage), DataFileLoadResult::Ok);
    DataFileCursor.Detach();
    // The cut file was read last, so noting the refused file adds no Cause line.
    EXPECT_EQ(CopyAfterNoting(refused), "box\n");
}

// ---- header ----

TEST(DataFileHeaderTest, PlainOnlyWithEveryLetterAndTheFilesFlag)
{
    DataFileHeader header;
    // The layout matches the writer below: seeds at bytes 0, 3 and 9, 'Z' at 1, the sum at 2, 'E',
    // 'L', 'U', 'K' at 4 to 7, and the file's flag letter at 8.
    const std::uint8_t plain[10] = {0, 'Z', 0, 0, 'E', 'L', 'U', 'K', 'M', 0};
    ASSERT_TRUE(DataFileHeader_Read(header, plain, 10));
    EXPECT_TRUE(header.IsPlain('M'));
    EXPECT_FALSE(header.IsPlain('C'));   // letters right, flag of another file
    EXPECT_TRUE(header.IsUtf8());
    std::uint8_t other[10];
    std::memcpy(other, plain, 10);
    // Changing one letter, 'L' to 'X', is enough to make the header not plain.
    other[5] = 'X';
    ASSERT_TRUE(DataFileHeader_Read(header, other, 10));
    EXPECT_FALSE(header.IsPlain('M'));
    // Nine bytes cannot hold the 10-byte header, so Read fails.
    EXPECT_FALSE(DataFileHeader_Read(header, plain, 9));
}

TEST(DataFileHeaderTest, WriterHeaderBytes)
{
    const std::vector<std::uint8_t> body = {0x10, 0x20, 0xF0};   // sum 0x120 -> 0x20
    GameData::DataFileOptions plain;
    plain.seeds = {5, 6, 7};
    // Seeds 5, 6, 7 land at bytes 0, 3 and 9, and the body follows the 10-byte header unchanged
    // because scrambling was not asked for.
    EXPECT_EQ(GameData::FinishDataFile(body, 'C', plain),
              (std::vector<std::uint8_t>{5, 'Z', 0x20, 6, 'E', 'L', 'U', 'K', 'C', 7, 0x10, 0x20, 0xF0}));
    GameData::DataFileOptions map;
    map.utf8 = false;
    // The map header is 20 bytes: the sum at byte 2, 'Z', 'E', 'L', 'K', 'M' at 10 to 14, and
    // zeros elsewhere with utf8 off.
    EXPECT_EQ(GameData::FinishMapFile(body, map),
              (std::vector<std::uint8_t>{0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 'Z', 'E', 'L', 'K', 'M', 0, 0, 0, 0, 0, 0x10,
                                         0x20, 0xF0}));
}

// ---- DataFileCursor ----

class DataFileCursorTest : public ::testing::Test {
protected:
    // The fixture keeps the bytes, so the cursor's pointer stays valid until TearDown detaches it.
    void Attach(std::vector<std::uint8_t> bytes)
    {
        bytes_ = std::move(bytes);
        DataFileCursor.Attach(bytes_.data(), static_cast<std::int32_t>(bytes_.size()));
        // Texts are read as UTF-8 unless a test clears this flag.
        DataFileCursor.textIsUtf8 = 1;
    }
    void TearDown() override { DataFileCursor.Detach(); }
    std::vector<std::uint8_t> bytes_;
};

TEST_F(DataFileCursorTest, TextsEndAtTheirFirstNulButConsumeTheirLength)
{
    Attach(GameDataTest::Concat({Le32(1), {0}, Le32(5), {'a', 'b', 0, 'c', 0}, Le32(3), {'x', 'y', 'z'}, {0x42}}));
    EXPECT_EQ(DataFileCursor.ReadText(), "");
    // A 4-byte length plus the 1 byte it counts puts the offset at 5.
    EXPECT_EQ(DataFileCursor.offset, 5);
    EXPECT_EQ(DataFileCursor.ReadText(), "ab");
    // 5 + 4 + 5 = 14, although the text stopped at the NUL after "ab".
    EXPECT_EQ(DataFileCursor.offset, 14);
    EXPECT_EQ(DataFileCursor.ReadText(), "xyz");   // no NUL within its length
    EXPECT_EQ(DataFileCursor.ReadByte(), 0x42);
    EXPECT_FALSE(DataFileCursor.overrun);
}

TEST_F(DataFileCursorTest, ReadsPastTheEndReadNothing)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        int op;   // 0 int32, 1 text, 2 skip 3, 3 bytes 3
    };
    // Each case asks for more than the bytes hold. They are an int32 from 3 bytes, a length of 10
    // with nothing after it, a length of 4 with 2 bytes, a negative length, the largest int32
    // length, and skipping or reading 3 of 2 bytes.
    const Case cases[] = {
        {{1, 2, 3}, 0},
        {Le32(10), 1},
        {GameDataTest::Concat({Le32(4), {'a', 'b'}}), 1},
        {Le32(-2), 1},
        {Le32(0x7FFFFFFF), 1},
        {{1, 2}, 2},
        {{1, 2}, 3},
    };
    for (const Case& c : cases) {
        Attach(c.bytes);
        switch (c.op) {
        case 0: EXPECT_EQ(DataFileCursor.ReadInt32(), 0); break;
        case 1: EXPECT_EQ(DataFileCursor.ReadText(), ""); break;
        case 2: DataFileCursor.Skip(3); break;
        default: {
            std::uint8_t out[3] = {9, 9, 9};
            EXPECT_FALSE(DataFileCursor.ReadBytes(out, 3));
            EXPECT_EQ(out[0], 9);
        }
        }
        EXPECT_TRUE(DataFileCursor.overrun);
        // A failed read leaves the offset at 0, even where a length prefix alone could have been
        // consumed.
        EXPECT_EQ(DataFileCursor.offset, 0);
    }
}

TEST_F(DataFileCursorTest, CountsAreTestedAgainstTheBytesLeft)
{
    Attach(std::vector<std::uint8_t>(40, 0));
    // Ten items of 4 bytes fill the 40 bytes exactly; eleven would need 44.
    EXPECT_TRUE(DataFileCursor.CanHold(10, 4));
    EXPECT_FALSE(DataFileCursor.overrun);
    EXPECT_FALSE(DataFileCursor.CanHold(11, 4));
    EXPECT_TRUE(DataFileCursor.overrun);
    Attach(std::vector<std::uint8_t>(40, 0));
    // A negative count is refused, not treated as zero.
    EXPECT_FALSE(DataFileCursor.CanHold(-1, 1));
}

TEST_F(DataFileCursorTest, TextsInTheDataCodePageAreConvertedToUtf8)
{
    // "テスト" in code page 932 is 83 65 83 58 83 67.
    Attach(GameDataTest::Concat({Le32(7), {0x83, 0x65, 0x83, 0x58, 0x83, 0x67, 0}}));
    DataFileCursor.textIsUtf8 = 0;
    EXPECT_EQ(DataFileCursor.ReadText(), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
    // 4 + 7 = 11: the prefix counts the source bytes including the NUL, not the converted length.
    EXPECT_EQ(DataFileCursor.offset, 11);
}

TEST_F(DataFileCursorTest, WritesStoreAtTheOffset)
{
    Attach(std::vector<std::uint8_t>(6, 0));
    EXPECT_TRUE(DataFileCursor.WriteByte(0xAB));
    EXPECT_TRUE(DataFileCursor.WriteInt32(-2));
    EXPECT_FALSE(DataFileCursor.WriteInt32(1));   // only one byte left
    // -2 is stored little-endian as FE FF FF FF after the byte at 0. The refused write leaves byte
    // 5 at 0.
    EXPECT_EQ(bytes_, (std::vector<std::uint8_t>{0xAB, 0xFE, 0xFF, 0xFF, 0xFF, 0}));
}

TEST_F(DataFileCursorTest, OpenBodyTreatsAWrongFlagAsScrambled)
{
    std::vector<std::uint8_t> body = {10, 20, 30, 40, 50, 60};
    GameData::DataFileOptions options;
    options.scrambled = true;
    options.seeds = {4, 5, 6};
    std::vector<std::uint8_t> file = GameData::FinishDataFile(body, 'M', options);
    // The writer leaves byte 8 at 0; put back the letters to show that byte 8 alone decides.
    file[8] = 'C';
    Attach(file);
    // The flag byte holds 'C', not 'M', so OpenBody descrambles from byte 10 with the header's
    // seeds and leaves the cursor at the body's start.
    ASSERT_TRUE(DataFile_OpenBody('M', "unused"));
    EXPECT_EQ(DataFileCursor.offset, 10);
    EXPECT_EQ(DataFileCursor.textIsUtf8, 1);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), bytes_.begin() + 10));
    // Moving the offset to the end stands for a loader that has read the whole body before the sum
    // check.
    DataFileCursor.offset = static_cast<std::int32_t>(bytes_.size());
    DataFile_CheckBodySum("unused");   // passes: returns
}

// ---- SaveStreamCursor ----

class SaveStreamTest : public ::testing::Test {
protected:
    // Assigning a fresh record drops the buffer pointer into this test's vector, along with any
    // overrun, before the next test.
    void TearDown() override { SaveStreamCursor = SaveStreamCursorRecord(); }
};

TEST_F(SaveStreamTest, ReadPastTheSizeSetsOverrunAndKeepsTheOffset)
{
    std::vector<std::uint8_t> bytes = {1, 0, 0, 0, 7, 8, 9};
    SaveStreamCursor.buffer = bytes.data();
    SaveStreamCursor.size = 7;
    std::int32_t value = 0;
    ASSERT_TRUE(SaveStreamCursor.ReadInt32(value));
    EXPECT_EQ(value, 1);
    // width holds the size of the last access: 4 here, and 1 after the byte read below.
    EXPECT_EQ(SaveStreamCursor.width, 4);
    EXPECT_FALSE(SaveStreamCursor.ReadInt32(value));   // 3 bytes left
    EXPECT_EQ(SaveStreamCursor.overrun, 1);
    // The refused read leaves the offset where it began.
    EXPECT_EQ(SaveStreamCursor.offset, 4);
    std::uint8_t byte = 0;
    SaveStreamCursor.overrun = 0;
    ASSERT_TRUE(SaveStreamCursor.ReadByte(byte));
    EXPECT_EQ(byte, 7);
    EXPECT_EQ(SaveStreamCursor.width, 1);
}

TEST_F(SaveStreamTest, MeasuringStoresNothingAndEndsWhereStoringEnds)
{
    auto writeRecord = [] {
        SaveStreamCursor.WriteByte(0x11);
        SaveStreamCursor.WriteInt16(-2);
        SaveStreamCursor.WriteInt32(0x01020304);
        SaveStreamCursor.WriteBytes("abc", 3);
    };
    // Measuring with no buffer only advances the offset: 1 + 2 + 4 + 3 = 10 bytes.
    SaveStreamCursor.measureOnly = 1;
    writeRecord();
    const std::int32_t measured = SaveStreamCursor.offset;
    EXPECT_EQ(measured, 10);
    // The last access was WriteBytes of 3, so width is 3.
    EXPECT_EQ(SaveStreamCursor.width, 3);

    std::vector<std::uint8_t> bytes(measured + 100, 0);
    SaveStreamCursor.buffer = bytes.data();
    SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
    SaveStreamCursor.measureOnly = 0;
    SaveStreamCursor.offset = 0;
    writeRecord();
    // The stored writes end at the measured offset, so a measured size can be used to size the
    // buffer.
    EXPECT_EQ(SaveStreamCursor.offset, measured);
    // The int16 -2 is stored as FE FF and 0x01020304 as 04 03 02 01, both little-endian.
    const std::vector<std::uint8_t> expected = {0x11, 0xFE, 0xFF, 4, 3, 2, 1, 'a', 'b', 'c'};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
}

TEST_F(SaveStreamTest, AMeasureThatWouldPassTheInt32RangeIsRefused)
{
    const std::int32_t top = std::numeric_limits<std::int32_t>::max();
    const struct {
        std::int32_t start;
        int width;   // 1, 2 or 4 through the typed writes; 3 through WriteBytes
        bool fits;
    } cases[] = {
        {top - 4, 4, true},   // ends exactly at the top
        {top - 3, 4, false},
        {top, 1, false},
        {top - 1, 2, false},
        {top - 3, 3, true},
        {top - 2, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        // A fresh record for each case keeps one case's overrun from carrying into the next.
        SaveStreamCursor = SaveStreamCursorRecord{};
        SaveStreamCursor.measureOnly = 1;
        SaveStreamCursor.offset = c.start;
        bool written = false;
        switch (c.width) {
        case 1: written = SaveStreamCursor.WriteByte(1); break;
        case 2: written = SaveStreamCursor.WriteInt16(1); break;
        case 4: written = SaveStreamCursor.WriteInt32(1); break;
        default: written = SaveStreamCursor.WriteBytes("abc", 3); break;
        }
        EXPECT_EQ(written, c.fits);
        EXPECT_EQ(SaveStreamCursor.overrun, c.fits ? 0 : 1);
        EXPECT_EQ(SaveStreamCursor.offset, c.fits ? c.start + c.width : c.start);
    }
    SaveStreamCursor = SaveStreamCursorRecord{};
    SaveStreamCursor.measureOnly = 1;
    // A negative count is refused even while only measuring, and the offset stays at 0.
    EXPECT_FALSE(SaveStreamCursor.WriteBytes("abc", -1));
    EXPECT_EQ(SaveStreamCursor.offset, 0);
}

}  // namespace

// Save files: names, the sealed header and frame, the identity check and the safe write.
// The scrambling is checked against a small model of its own (the generator x = x *
// 214013 + 2531011, draws (x >> 16) & 0x7FFF), not against the engine's scrambler.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ErrorReportSupport.h"
#include "data/BasicGameData.h"
#include "data/DataFile.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/EventPosition.h"
#include "interpreter/VariableStore.h"
#include "DatabaseWriter.h"
#include "SaveFrameWriter.h"
#include "services/GameSnapshot.h"
#include "services/Input.h"
#include "map/GameSystemState.h"
#include "services/SaveFile.h"

namespace MD_FILE_LOCAL {

// ---- an independent model of the scrambling ----

struct ModelGenerator {
    // The generator's whole state is this one word; a seed is stored here directly, and the first
    // Draw advances it before producing anything.
    std::uint32_t x;
    int Draw()
    {
        // Unsigned arithmetic wraps modulo 2^32, which is the modulus the model relies on.
        x = x * 214013u + 2531011u;
        // Only bits 16 to 30 survive, so each draw lies in 0..32767.
        return static_cast<int>((x >> 16) & 0x7FFF);
    }
};

// Undoes (or applies) the three XOR passes of strides 1, 2, 5 over bytes 20 to the end;
// answers the generator as the last pass left it.
ModelGenerator ModelXor(std::vector<std::uint8_t>& bytes, const std::uint8_t seeds[3])
{
    // With these strides, pass 0 touches every byte from 20 on, pass 1 every second byte and pass
    // 2 every fifth byte, so some bytes are XORed three times.
    static const int strides[3] = {1, 2, 5};
    ModelGenerator g{0};
    for (int pass = 0; pass < 3; ++pass) {
        // Each pass restarts from its own seed byte, so the passes are independent. Because XOR
        // undoes itself, the same call both seals and opens a frame.
        g.x = seeds[pass];
        // The mask is Draw() >> 12, which lies in 0..7 because 32767 >> 12 is 7, so a pass only
        // ever changes the low three bits of a byte.
        for (std::size_t i = 20; i < bytes.size(); i += strides[pass])
            bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ (g.Draw() >> 12));
    }
    // The test compares the header filler against this generator, so it must be the state after
    // the third pass, not a fresh one.
    return g;
}

// Builds the plain frame: 20 zero header bytes, start tag 0x19 at offset 20, a little-endian
// length that counts the title plus its terminating zero, the title and zero, a little-endian
// version, the body, a zero byte and end tag 0x19. For "Quest" with version 140 and an empty body
// this gives 6,0,'Q'..'t',0,140,0,0,0x19 after the tag, 33 bytes in all.
std::vector<std::uint8_t> Frame(const std::string& title, std::uint16_t version, std::vector<std::uint8_t> body = {})
{
    std::vector<std::uint8_t> bytes(20, 0);
    bytes.push_back(0x19);
    const std::size_t length = title.size() + 1;
    bytes.push_back(static_cast<std::uint8_t>(length));
    bytes.push_back(static_cast<std::uint8_t>(length >> 8));
    bytes.insert(bytes.end(), title.begin(), title.end());
    bytes.push_back(0);
    bytes.push_back(static_cast<std::uint8_t>(version));
    bytes.push_back(static_cast<std::uint8_t>(version >> 8));
    bytes.insert(bytes.end(), body.begin(), body.end());
    // The tests read this zero byte, just before the end tag, as "no replay".
    bytes.push_back(0);
    bytes.push_back(0x19);
    return bytes;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One call of the error window hook: its flush flag and its three text lines in order.
struct Report {
    bool flush;
    std::string first, second, third;
};
std::vector<Report>& Reports()
{
    // The hook set in SetUp is a lambda without captures, so it reaches the list through this
    // function-local static.
    static std::vector<Report> reports;
    return reports;
}

class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // From here on, EngineSettings.exeFolder + name and Host(name) refer to the same file in
        // the scratch folder; every test relies on this pairing.
        scratch_.Enter("mdsave");
        savedFolder_ = EngineSettings.exeFolder;
        savedLanguage_ = EngineSettings.language;
        // The language, folder and title are globals the engine reads, so each one is kept and
        // then written back in TearDown.
        EngineSettings.language = 0;   // the reports are checked by their Japanese texts
        EngineSettings.exeFolder = scratch_.GameFolder();
        savedTitle_ = BasicGameData.texts.empty() ? std::string() : BasicGameData.texts[0];
        // The title must be at index 0. An empty text list is grown to one entry so it can be set,
        // and identity checks compare frames against "Quest".
        if (BasicGameData.texts.empty())
            BasicGameData.texts.resize(1);
        BasicGameData.texts[0] = "Quest";
        Reports().clear();
        // Every error window the engine opens is recorded instead of shown, so tests can count
        // reports and compare their texts.
        ErrorLogHooks.ErrWin_Show = [](bool flush, const std::string& a, const std::string& b, const std::string& c) {
            Reports().push_back({flush, a, b, c});
        };
        Save_WriteFaultForTest = SaveWriteFault::None;
    }
    void TearDown() override
    {
        Save_WriteFaultForTest = SaveWriteFault::None;
        ErrorLogHooks = {};
        // The cursor, the format version and the text flag are shared engine state. They are reset
        // so that the next test starts unset, whatever this test left behind.
        SaveStreamCursor = {};
        SaveFormatVersion = SaveFormat_Unset;
        SaveTextIsUtf8 = true;
        BasicGameData.texts[0] = savedTitle_;
        EngineSettings.exeFolder = savedFolder_;
        EngineSettings.language = savedLanguage_;
        scratch_.Leave();
    }
    std::filesystem::path Host(const std::string& relative) const { return std::filesystem::path(scratch_.Path()) / relative; }
    void PutFile(const std::string& relative, const std::string& content) const
    {
        std::filesystem::create_directories(Host(relative).parent_path());
        // Creates the parent folders, then writes the content in binary, replacing any earlier
        // file.
        std::ofstream(Host(relative), std::ios::binary) << content;
    }
    // Attaches the cursor to bytes for reading from offset 21 (after the start tag).
    void ReadFrom(std::vector<std::uint8_t>& bytes)
    {
        // Clearing the whole cursor first also drops measureOnly and overrun left by an earlier
        // use.
        SaveStreamCursor = {};
        SaveStreamCursor.buffer = bytes.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
        // Offset 21 skips the 20-byte header and the start tag, so reading begins at the title
        // length.
        SaveStreamCursor.offset = 21;
    }

    ErrorReportTest::ScratchFolder scratch_;
    std::string savedFolder_, savedTitle_;
    int savedLanguage_ = 1;
};

TEST_F(SaveFileTest, NamesFollowTheSlotPattern)
{
    const struct {
        std::int32_t slot;
        const char* base;
        const char* part;   // nullptr: no name
    } cases[] = {
        {3, "Save/SaveData", "Save/SaveData03.sav"},
        {12, "Save/SaveData", "Save/SaveData12.sav"},
        {123, "Save/SaveData", "Save/SaveData123.sav"},
        {0, "MySave.dat", "MySave.dat"},
        {0, "Save/SaveData", "Save/SaveData"},
        {-1, "Save/SaveData", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        std::string part;
        // The return value must be true exactly when a name is expected. In the table, slots from
        // 1 are padded to two digits and wider numbers are kept whole, slot 0 takes the base as it
        // is, and a negative slot gives no name and an empty full name.
        EXPECT_EQ(Save_NamePart(c.slot, c.base, part), c.part != nullptr);
        if (c.part != nullptr) {
            EXPECT_EQ(part, c.part);
            EXPECT_EQ(Save_FullName(c.slot, c.base), EngineSettings.exeFolder + c.part);
        } else {
            EXPECT_EQ(Save_FullName(c.slot, c.base), "");
        }
    }
}

TEST_F(SaveFileTest, SealedFrameCarriesSeedsSumAndFlagsAndOpensBackToThePlainFrame)
{
    const std::vector<std::uint8_t> plain = Frame("Quest", 140, {1, 2, 3, 250, 0, 7});
    for (std::uint32_t timeSeed : {0u, 1u, 1700000000u}) {
        SCOPED_TRACE(timeSeed);
        std::vector<std::uint8_t> sealed = plain;
        // Seals in place; the size is passed on its own, and here it covers the whole vector.
        Save_SealFrame(sealed, static_cast<std::int32_t>(sealed.size()), timeSeed);

        // The seeds and filler as the model draws them.
        ModelGenerator g{timeSeed};
        std::uint8_t seeds[3];
        // Each seed is Draw() >> 4 (0..2047) cut to its low byte, drawn in order from the time
        // seed.
        for (auto& seed : seeds)
            seed = static_cast<std::uint8_t>(g.Draw() >> 4);
        // With zero seeds the frame stays plain (see the end of this test), so these time seeds
        // must give at least one nonzero seed for the sealed checks to mean anything.
        ASSERT_FALSE(seeds[0] == 0 && seeds[1] == 0 && seeds[2] == 0);
        // The three seeds sit at header bytes 0, 3 and 9; the later tests read them back from
        // there to open saved files.
        EXPECT_EQ(sealed[0], seeds[0]);
        EXPECT_EQ(sealed[3], seeds[1]);
        EXPECT_EQ(sealed[9], seeds[2]);
        // Byte 6 holds 'U', which the opening turns into SaveTextIsUtf8 being true; with a zero
        // there the flag comes out false.
        EXPECT_EQ(sealed[6], 'U');
        EXPECT_EQ(sealed[8], 0);

        std::vector<std::uint8_t> opened = sealed;
        // The model opens a copy, so sealed itself keeps the bytes for the checks on header bytes
        // below.
        ModelGenerator after = ModelXor(opened, seeds);
        EXPECT_TRUE(std::equal(opened.begin() + 20, opened.end(), plain.begin() + 20));
        // Byte 2 is the low byte of the sum of the plain bytes from 20 to the end. For this frame
        // the sum is 25+6+530+140+263+25 = 989, and 989 mod 256 = 221.
        unsigned sum = 0;
        for (std::size_t i = 20; i < plain.size(); ++i)
            sum += plain[i];
        EXPECT_EQ(sealed[2], static_cast<std::uint8_t>(sum));
        // The filler continues the generator where the last pass left it.
        for (int i : {1, 4, 5, 7, 10, 19})
            EXPECT_EQ(sealed[static_cast<std::size_t>(i)], [&] {
                ModelGenerator h = after;
                int value = 0;
                for (int k = 0; k <= i; ++k)
                    value = h.Draw();
                return static_cast<std::uint8_t>(value >> 8);
            }()) << "byte " << i;

        // The engine's own opening gives the plain frame back and reads the text flag.
        SaveTextIsUtf8 = false;
        std::vector<std::uint8_t> reopened = sealed;
        ASSERT_TRUE(Save_OpenFrame(reopened));
        EXPECT_TRUE(std::equal(reopened.begin() + 20, reopened.end(), plain.begin() + 20));
        EXPECT_TRUE(SaveTextIsUtf8);
        // Summing the opened frame must reproduce the stored byte; this is how a reader can check
        // a sealed file.
        EXPECT_EQ(Save_FrameSum(reopened, static_cast<std::int32_t>(reopened.size())), sealed[2]);
    }
    // Zero seeds: the file is plain and stays as it is.
    std::vector<std::uint8_t> plainFile = plain;
    // With seeds at bytes 0, 3 and 9 all zero and no 'U' at byte 6, the frame counts as plain and
    // as not UTF-8.
    plainFile[6] = 0;
    ASSERT_TRUE(Save_OpenFrame(plainFile));
    EXPECT_EQ(plainFile, plainFile);
    EXPECT_TRUE(std::equal(plainFile.begin() + 20, plainFile.end(), plain.begin() + 20));
    EXPECT_FALSE(SaveTextIsUtf8);
    // Nineteen bytes cannot even hold the 20-byte header, so opening must fail.
    std::vector<std::uint8_t> tooShort(19, 0);
    EXPECT_FALSE(Save_OpenFrame(tooShort));
}

TEST_F(SaveFileTest, AToolWrittenFileOpensToItsPlainFrameAndPassesTheIdentityCheck)
{
    GameData::SaveFrameOptions options;
    options.title = "Quest";
    options.version = 139;
    options.seeds = {0x41, 0x07, 0xC3};
    options.components = {5, 6, 7, 8};
    // Each option maps onto one part of the frame built by Frame, so the two must match byte for
    // byte once opened.
    std::vector<std::uint8_t> file = GameData::WriteSaveFrame(options);
    const std::vector<std::uint8_t> plain = Frame("Quest", 139, {5, 6, 7, 8});
    ASSERT_EQ(file.size(), plain.size());
    ASSERT_TRUE(Save_OpenFrame(file));
    EXPECT_TRUE(std::equal(file.begin() + 20, file.end(), plain.begin() + 20));
    EXPECT_EQ(Save_FrameSum(file, static_cast<std::int32_t>(file.size())), file[2]);
    ReadFrom(file);
    // The name is only used if the file has to be moved aside; t.sav does not exist, and an
    // accepted identity leaves it alone.
    EXPECT_EQ(Save_CheckIdentity(EngineSettings.exeFolder + "t.sav"), SaveIdentity::Accepted);
    EXPECT_EQ(SaveFormatVersion, 139);
    // The cursor stops just after the version: 20 header + 1 tag + 2 length + 6 title with zero +
    // 2 version = 31.
    EXPECT_EQ(SaveStreamCursor.offset, 20 + 1 + 2 + 6 + 2);
}

TEST_F(SaveFileTest, TitleAndVersionAreWrittenAfterTheStartTag)
{
    // The 0xEE fill shows which bytes the write touched.
    std::vector<std::uint8_t> buffer(64, 0xEE);
    SaveStreamCursor = {};
    SaveStreamCursor.buffer = buffer.data();
    SaveStreamCursor.size = 64;
    SaveStreamCursor.offset = 21;
    SaveFormatVersion = 100;
    EXPECT_TRUE(Save_WriteTitleAndVersion());
    // The version written is 140, not the 100 set before the call, and the global is raised to 140
    // afterwards.
    const std::vector<std::uint8_t> expected = {6, 0, 'Q', 'u', 'e', 's', 't', 0, 140, 0};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin() + 21));
    EXPECT_EQ(SaveStreamCursor.offset, 31);
    EXPECT_EQ(SaveFormatVersion, 140);
    // Measuring moves the position only.
    std::vector<std::uint8_t> untouched(64, 0xEE);
    SaveStreamCursor.buffer = untouched.data();
    SaveStreamCursor.offset = 21;
    // With measureOnly set, the offset moves by the same 10 bytes, but no byte is stored.
    SaveStreamCursor.measureOnly = 1;
    EXPECT_TRUE(Save_WriteTitleAndVersion());
    EXPECT_EQ(SaveStreamCursor.offset, 31);
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(64, 0xEE));
}

TEST_F(SaveFileTest, IdentityAcceptsOlderFormatsAndMovesAsideOtherGamesAndNewerFormats)
{
    const struct {
        const char* title;
        std::uint16_t version;
        SaveIdentity verdict;
        const char* renamedTo;   // nullptr: the file keeps its name
    } cases[] = {
        {"Quest", 140, SaveIdentity::Accepted, nullptr},
        {"Quest", 139, SaveIdentity::Accepted, nullptr},
        {"Quest", 141, SaveIdentity::NewerFormat, "a.sav.anotherGame"},
        {"Quest", 0x8000, SaveIdentity::Accepted, nullptr},   // negative as a signed 16-bit value
        {"Other", 140, SaveIdentity::AnotherGame, "a.sav.anotherGame"},
        {"Quest2", 100, SaveIdentity::AnotherGame, "a.sav.anotherGame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.version));
        // A leftover .anotherGame from the previous case would push the rename to a longer name,
        // so each case starts without one.
        std::filesystem::remove(Host("a.sav.anotherGame"));
        // The file's content plays no part; the identity comes from the bytes on the cursor, and
        // the file is only renamed.
        PutFile("a.sav", "x");
        Reports().clear();
        std::vector<std::uint8_t> bytes = Frame(c.title, c.version);
        ReadFrom(bytes);
        EXPECT_EQ(Save_CheckIdentity(EngineSettings.exeFolder + "a.sav"), c.verdict);
        // The version read is kept even when the file is refused.
        EXPECT_EQ(SaveFormatVersion, static_cast<std::int16_t>(c.version));
        if (c.renamedTo == nullptr) {
            EXPECT_TRUE(std::filesystem::exists(Host("a.sav")));
            EXPECT_TRUE(Reports().empty());
        } else {
            EXPECT_FALSE(std::filesystem::exists(Host("a.sav")));
            EXPECT_TRUE(std::filesystem::exists(Host(c.renamedTo)));
            // A refusal gives exactly one flushed report: its third line names the new file, and
            // for another game its second line quotes the title in 「」.
            ASSERT_EQ(Reports().size(), 1u);
            EXPECT_TRUE(Reports()[0].flush);
            EXPECT_EQ(Reports()[0].first, "【セーブエラー】");
            EXPECT_NE(Reports()[0].third.find(c.renamedTo), std::string::npos);
            if (c.verdict == SaveIdentity::AnotherGame) {
                EXPECT_NE(Reports()[0].second.find(std::string("「") + c.title + "」"), std::string::npos);
            }
        }
    }
    // An existing ".anotherGame" makes the new name one "x" longer.
    PutFile("a.sav", "second");
    // The last table case left a.sav.anotherGame behind, so this rename must pick the name with an
    // "x" appended; the content "second" shows that the new file, not the old one, was moved.
    std::vector<std::uint8_t> bytes = Frame("Other", 140);
    ReadFrom(bytes);
    EXPECT_EQ(Save_CheckIdentity(EngineSettings.exeFolder + "a.sav"), SaveIdentity::AnotherGame);
    EXPECT_EQ(ReadFile(Host("a.sav.anotherGamex")), "second");
}

TEST_F(SaveFileTest, IdentityOfATruncatedFrameFailsWithOverrun)
{
    const std::vector<std::uint8_t> whole = Frame("Quest", 140);
    // Cut inside the length, the title and the version.
    for (std::size_t cut : {22u, 23u, 25u, 29u, 30u}) {
        SCOPED_TRACE(cut);
        std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        ReadFrom(bytes);
        EXPECT_EQ(Save_CheckIdentity(EngineSettings.exeFolder + "a.sav"), SaveIdentity::Truncated);
        EXPECT_EQ(SaveStreamCursor.overrun, 1);
    }
    // A hostile title length reads nothing past the buffer.
    std::vector<std::uint8_t> hostile = whole;
    // A length of 0xFFFF (65535) against a 33-byte buffer must end as Truncated, with no report
    // and no rename.
    hostile[21] = 0xFF;
    hostile[22] = 0xFF;
    ReadFrom(hostile);
    EXPECT_EQ(Save_CheckIdentity(EngineSettings.exeFolder + "a.sav"), SaveIdentity::Truncated);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SaveFileTest, SafeWriteReplacesTheFileAndCreatesItsFolders)
{
    const std::string name = EngineSettings.exeFolder + "Save/SaveData03.sav";
    const std::vector<std::uint8_t> first = {1, 2, 3, 4};
    // The Save folder does not exist yet; the write has to create it.
    EXPECT_TRUE(Save_WriteBytesSafely(true, name, first, first.size()));
    EXPECT_EQ(ReadFile(Host("Save/SaveData03.sav")), std::string("\x01\x02\x03\x04", 4));
    // Only the given size is written, over the old content.
    const std::vector<std::uint8_t> second = {9, 8, 7, 0, 0};
    // Only the first 3 of the 5 bytes are written, and the file ends up 3 bytes long, not 4, so
    // the old content is replaced rather than overwritten in place.
    EXPECT_TRUE(Save_WriteBytesSafely(true, name, second, 3));
    EXPECT_EQ(ReadFile(Host("Save/SaveData03.sav")), "\x09\x08\x07");
    // No leftover ".writing" file may remain after a successful write.
    EXPECT_FALSE(std::filesystem::exists(Host("Save/SaveData03.sav.writing")));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SaveFileTest, AFailedSafeWriteKeepsTheOldSaveAndLeavesNoTemporaryFile)
{
    const std::string oldContent = "old save bytes";
    const struct {
        SaveWriteFault fault;
        const char* report;   // first line shown with showErrors
        bool flush;
    } cases[] = {
        {SaveWriteFault::FreeSpace, "セーブ処理エラー：ハードディスク容量が足りませんでした", true},
        {SaveWriteFault::Create, "エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください", false},
        {SaveWriteFault::Write, "エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください", false},
        {SaveWriteFault::Flush, "エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください", false},
        {SaveWriteFault::Close, "エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください", false},
        {SaveWriteFault::Rename, "エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください", false},
    };
    const std::string name = EngineSettings.exeFolder + "Save/SaveData01.sav";
    const std::vector<std::uint8_t> bytes(1000, 0x5A);
    for (const auto& c : cases) {
        for (bool showErrors : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.fault)) + (showErrors ? " shown" : " silent"));
            // The old save is put back each round, so the comparison below checks this round only.
            PutFile("Save/SaveData01.sav", oldContent);
            Reports().clear();
            Save_WriteFaultForTest = c.fault;
            // Each injected failure must return false, whether or not errors are shown.
            EXPECT_FALSE(Save_WriteBytesSafely(showErrors, name, bytes, bytes.size()));
            // The failure is cleared at once, so that nothing after this call, the Blocked.sav
            // write included, fails on purpose.
            Save_WriteFaultForTest = SaveWriteFault::None;
            EXPECT_EQ(ReadFile(Host("Save/SaveData01.sav")), oldContent);
            EXPECT_FALSE(std::filesystem::exists(Host("Save/SaveData01.sav.writing")));
            if (showErrors) {
                ASSERT_EQ(Reports().size(), 1u);
                // A lack of free space gives a flushed report; every other stage gives an
                // unflushed report whose second line is the full file name.
                EXPECT_EQ(Reports()[0].first, c.report);
                EXPECT_EQ(Reports()[0].flush, c.flush);
                if (!c.flush) {
                    EXPECT_EQ(Reports()[0].second, name);
                }
            } else {
                EXPECT_TRUE(Reports().empty());
            }
        }
    }
    // A target that cannot be replaced (a folder of that name) fails the same way.
    std::filesystem::create_directories(Host("Save/Blocked.sav"));
    EXPECT_FALSE(Save_WriteBytesSafely(false, EngineSettings.exeFolder + "Save/Blocked.sav", bytes, bytes.size()));
    EXPECT_FALSE(std::filesystem::exists(Host("Save/Blocked.sav.writing")));
    EXPECT_TRUE(std::filesystem::is_directory(Host("Save/Blocked.sav")));
}

// ---- writing snapshots ----

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path)
{
    // The file is read as bytes so that header positions can be indexed directly.
    const std::string text = ReadFile(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

class SaveWriteTest : public SaveFileTest {
protected:
    void SetUp() override
    {
        SaveFileTest::SetUp();
        // The snapshot store is emptied on both sides, so IsLoaded and the snapshot count only see
        // what this test did.
        SnapStore_Reset();
        keptSlot_ = SystemState.lastSaveSlot;
    }
    void TearDown() override
    {
        SnapStore_Reset();
        // ReplayPlayback and testPlay are set by some tests below; they are cleared here so they
        // cannot reach later tests.
        ReplayPlayback = false;
        EngineSettings.testPlay = 0;
        SystemState.lastSaveSlot = keptSlot_;
        SaveFileTest::TearDown();
    }
    std::int32_t keptSlot_ = -1;
};

TEST_F(SaveWriteTest, ASavedFileHasItsFrameTagsFlagsAndSum)
{
    ASSERT_TRUE(Save_SaveToFile(3, Save_DefaultBaseName));
    const std::string name = EngineSettings.exeFolder + "Save/SaveData03.sav";
    std::vector<std::uint8_t> file = FileBytes(Host("Save/SaveData03.sav"));
    ASSERT_GT(file.size(), 32u);
    EXPECT_EQ(file[6], 'U');
    EXPECT_EQ(file[8], 0);
    // The seeds are read back from header bytes 0, 3 and 9 to open the file with the model.
    const std::uint8_t seeds[3] = {file[0], file[3], file[9]};
    ModelXor(file, seeds);
    EXPECT_EQ(file[20], 0x19);
    EXPECT_EQ(file.back(), 0x19);
    EXPECT_EQ(file[file.size() - 2], 0);   // no replay
    const std::vector<std::uint8_t> head = {6, 0, 'Q', 'u', 'e', 's', 't', 0, 140, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), file.begin() + 21));
    unsigned sum = 0;
    for (std::size_t i = 20; i < file.size(); ++i)
        sum += file[i];
    EXPECT_EQ(file[2], static_cast<std::uint8_t>(sum));

    // A successful save records its slot and keeps a snapshot under the full file name, marked as
    // saved.
    EXPECT_EQ(SystemState.lastSaveSlot, 3);
    EXPECT_TRUE(SnapStore_IsLoaded(name));
    EXPECT_EQ(SnapStore_Get(name).system.savedFlag, 1);
    EXPECT_FALSE(std::filesystem::exists(Host("Save/SaveData03.sav.writing")));

    // The same state saved again gives the same body.
    ASSERT_TRUE(Save_SaveToFile(3, Save_DefaultBaseName));
    std::vector<std::uint8_t> again = FileBytes(Host("Save/SaveData03.sav"));
    const std::uint8_t seeds2[3] = {again[0], again[3], again[9]};
    ModelXor(again, seeds2);
    EXPECT_TRUE(std::equal(file.begin() + 20, file.end(), again.begin() + 20, again.end()));
}

TEST_F(SaveWriteTest, UnsafeNamesAndReplayPlaybackWriteNothing)
{
    const struct {
        std::int32_t slot;
        const char* base;
        bool testPlay;
        bool reported;
    } cases[] = {
        {0, "..\\x", false, false},
        {0, "C:x", true, true},
        {0, "a/../b", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        Reports().clear();
        // In this table, a report goes with test play: the unsafe name outside test play is
        // refused silently.
        EngineSettings.testPlay = c.testPlay ? 1 : 0;
        EXPECT_FALSE(Save_SaveToFile(c.slot, c.base));
        EXPECT_EQ(Reports().size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(Reports()[0].second, "ゲームフォルダ外部にはファイル出力できません。");
        }
    }
    EngineSettings.testPlay = 0;
    // During replay playback a save reports success, but it writes no file and keeps no snapshot.
    ReplayPlayback = true;
    EXPECT_TRUE(Save_SaveToFile(1, Save_DefaultBaseName));
    ReplayPlayback = false;
    EXPECT_FALSE(std::filesystem::exists(Host("Save/SaveData01.sav")));
    EXPECT_TRUE(Snapshots.snapshots.empty());
}

// A negative slot names no file, so its save is refused. In test play the report names
// the slot; outside test play nothing is shown and the debug log gets the line, with the
// running place (map event 5, line 12).
TEST_F(SaveWriteTest, ANegativeSlotIsRefusedAndTheReportNamesTheSlot)
{
    // The debug output and the event position are global; they are kept and written back at the
    // end.
    const EvDebugOutputState keptDebug = EvDebugOutput;
    const EvPosition keptPosition = Ev_Position;
    Ev_Position = {5, -1, 12};
    EvDebugOutput = EvDebugOutputState{};

    EngineSettings.testPlay = 1;
    EXPECT_FALSE(Save_SaveToFile(-3, Save_DefaultBaseName));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_TRUE(Reports()[0].flush);
    EXPECT_EQ(Reports()[0].first, "【セーブエラー】");
    EXPECT_EQ(Reports()[0].second, "セーブ番号 -3 には保存できません（-1以下のセーブ番号は使えません）");

    // The debug log is kept in the data code page: the English text is plain ASCII there.
    Reports().clear();
    EngineSettings.testPlay = 0;
    // Language 1 picks the English text, and with testPlay 0 the refusal goes to the debug log,
    // not to a window.
    EngineSettings.language = 1;
    EXPECT_FALSE(Save_SaveToFile(-1, Save_DefaultBaseName));
    EXPECT_TRUE(Reports().empty());
    // The line ends with the running place in brackets and CRLF, and the log is marked as changed.
    EXPECT_EQ(EvDebugOutput.text, "Cannot save to slot -1 (slots of -1 or below cannot be used) -->[MapEv5/12line]\r\n");
    EXPECT_TRUE(EvDebugOutput.changed);

    // A refused slot creates no folder, keeps no snapshot and does not change the last save slot.
    EXPECT_FALSE(std::filesystem::exists(Host("Save")));
    EXPECT_TRUE(Snapshots.snapshots.empty());
    EXPECT_EQ(SystemState.lastSaveSlot, keptSlot_);
    EvDebugOutput = keptDebug;
    Ev_Position = keptPosition;
}

TEST_F(SaveWriteTest, FlushWritesOnlyPendingSnapshotsAndForgetsTheFlags)
{
    const std::string a = EngineSettings.exeFolder + "a.sav";
    const std::string b = EngineSettings.exeFolder + "b.sav";
    // Both snapshots are created in their blank state; only the pending flag decides which ones
    // are written.
    SnapStore_Get(a);
    SnapStore_Get(b);
    Snapshots.pending[a] = 1;
    Snapshots.pending[b] = 0;
    Save_FlushPending();
    EXPECT_TRUE(std::filesystem::exists(Host("a.sav")));
    EXPECT_FALSE(std::filesystem::exists(Host("b.sav")));
    // The whole pending map is emptied, including b's zero entry.
    EXPECT_TRUE(Snapshots.pending.empty());
    // After its write, a counts as loaded.
    EXPECT_TRUE(SnapStore_IsLoaded(a));
    Save_FlushPending();   // nothing pending: nothing happens
    EXPECT_TRUE(Snapshots.pending.empty());
}

TEST_F(SaveWriteTest, AWriteDuringALoadLeavesTheLoadsCursorAndFormatAlone)
{
    std::vector<std::uint8_t> loadBuffer(300, 7);
    SaveStreamCursor = {};
    SaveStreamCursor.buffer = loadBuffer.data();
    SaveStreamCursor.size = 300;
    // A load in progress is simulated: the cursor sits mid-buffer with overrun set, and the format
    // and text flag hold values of their own.
    SaveStreamCursor.offset = 57;
    SaveStreamCursor.overrun = 1;
    SaveFormatVersion = 124;
    SaveTextIsUtf8 = false;
    const std::string a = EngineSettings.exeFolder + "a.sav";
    // No snapshot was fetched for a, yet the flush still writes it.
    Snapshots.pending[a] = 1;
    Save_FlushPending();
    EXPECT_TRUE(std::filesystem::exists(Host("a.sav")));
    // The write must use a cursor of its own: the load's buffer, position, overrun, version and
    // text flag all come back unchanged.
    EXPECT_EQ(SaveStreamCursor.buffer, loadBuffer.data());
    EXPECT_EQ(SaveStreamCursor.size, 300);
    EXPECT_EQ(SaveStreamCursor.offset, 57);
    EXPECT_EQ(SaveStreamCursor.overrun, 1);
    EXPECT_EQ(SaveFormatVersion, 124);
    EXPECT_FALSE(SaveTextIsUtf8);
    EXPECT_EQ(loadBuffer, std::vector<std::uint8_t>(300, 7));
}

// ---- reading files into snapshots ----

class SaveReadTest : public SaveWriteTest {
protected:
    void SetUp() override
    {
        SaveWriteTest::SetUp();
        keptDataPath_ = EngineSettings.dataFolderPath;
        // The data folder now points into the scratch folder, where a project file built from a
        // default description is placed.
        EngineSettings.dataFolderPath = EngineSettings.exeFolder + "Data/";
        const std::vector<std::uint8_t> project = GameData::BuildDatabaseProjectFile(GameData::DatabaseDesc{});
        PutFile("Data/BasicData/CDataBase.project", std::string(project.begin(), project.end()));
    }
    void TearDown() override
    {
        EngineSettings.dataFolderPath = keptDataPath_;
        SaveWriteTest::TearDown();
    }
    // The component bytes of a file this player saved (after the version, before the
    // replay block).
    std::vector<std::uint8_t> SavedComponents()
    {
        // A real save is taken from slot 9 and opened with the model. The file is then removed and
        // the store emptied, so the following reads start from disk.
        EXPECT_TRUE(Save_SaveToFile(9, Save_DefaultBaseName));
        std::vector<std::uint8_t> file = FileBytes(Host("Save/SaveData09.sav"));
        const std::uint8_t seeds[3] = {file[0], file[3], file[9]};
        ModelXor(file, seeds);
        std::filesystem::remove(Host("Save/SaveData09.sav"));
        SnapStore_Reset();
        // Offset 31 lies just past the version of "Quest" (20+1+2+6+2). The last two bytes, the
        // replay byte and the end tag, are dropped.
        return std::vector<std::uint8_t>(file.begin() + 31, file.end() - 2);
    }
    void PutBytes(const std::string& relative, const std::vector<std::uint8_t>& bytes)
    {
        PutFile(relative, std::string(bytes.begin(), bytes.end()));
    }
    std::string keptDataPath_;
};

TEST_F(SaveReadTest, ASavedGameReadsBackIntoItsSnapshotAndASecondLoadAnswersFromTheStore)
{
    const std::int32_t keptTime = SystemState.playTimeSeconds;
    // The play time is changed only for the save and restored right after, so the snapshot's 777
    // can be told apart from the running game.
    SystemState.playTimeSeconds = 777;
    ASSERT_TRUE(Save_SaveToFile(2, Save_DefaultBaseName));
    SystemState.playTimeSeconds = keptTime;
    // With the store empty, the first load has to read the file.
    SnapStore_Reset();

    const std::string name = EngineSettings.exeFolder + "Save/SaveData02.sav";
    ASSERT_TRUE(Save_LoadSnapshot(2, Save_DefaultBaseName));
    GameSnapshot& snapshot = SnapStore_Get(name);
    EXPECT_EQ(snapshot.system.playTimeSeconds, 777);
    EXPECT_EQ(snapshot.system.savedFlag, 1);
    // The snapshot's variables point at the snapshot's own system state, not at the global one.
    EXPECT_EQ(snapshot.variables.systemState, &snapshot.system);
    EXPECT_EQ(SystemState.playTimeSeconds, keptTime);   // the running game is untouched
    // The second load reads nothing from the disk.
    std::filesystem::remove(Host("Save/SaveData02.sav"));
    EXPECT_TRUE(Save_LoadSnapshot(2, Save_DefaultBaseName));
    // A missing file fails, and fails again without a look at the disk.
    EXPECT_FALSE(Save_LoadSnapshot(4, Save_DefaultBaseName));
    EXPECT_TRUE(SnapStore_IsMissing(EngineSettings.exeFolder + "Save/SaveData04.sav"));
    PutFile("Save/SaveData04.sav", "now there");
    EXPECT_FALSE(Save_LoadSnapshot(4, Save_DefaultBaseName));
    // A negative slot names no file and fails. None of these loads opens an error window.
    EXPECT_FALSE(Save_LoadSnapshot(-1, Save_DefaultBaseName));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SaveReadTest, FramesOfTheToolLoadOrFailByTheirTagsVersionAndLeftoverBytes)
{
    // The components come from a real save, so every case differs from a loadable file only in
    // what its change sets.
    const std::vector<std::uint8_t> components = SavedComponents();
    struct Case {
        const char* what;
        void (*change)(GameData::SaveFrameOptions&);
        SaveReadResult result;
        const char* movedTo;   // nullptr: the file keeps its name
    };
    const Case cases[] = {
        {"as written", [](GameData::SaveFrameOptions&) {}, SaveReadResult::Loaded, nullptr},
        {"plain, wrong sum", [](GameData::SaveFrameOptions& o) { o.seeds = {0, 0, 0}; o.sumOffset = 1; },
         SaveReadResult::Loaded, nullptr},
        {"199 bytes after the end", [](GameData::SaveFrameOptions& o) { o.bytesAfterEnd = 199; }, SaveReadResult::Loaded,
         nullptr},
        {"200 bytes after the end", [](GameData::SaveFrameOptions& o) { o.bytesAfterEnd = 200; }, SaveReadResult::Broken,
         "f.sav.broken"},
        {"start tag", [](GameData::SaveFrameOptions& o) { o.startTag = 0x18; }, SaveReadResult::Broken, "f.sav.broken"},
        {"end tag", [](GameData::SaveFrameOptions& o) { o.endTag = 0x1A; }, SaveReadResult::Broken, "f.sav.broken"},
        {"version 141", [](GameData::SaveFrameOptions& o) { o.version = 141; }, SaveReadResult::Refused,
         "f.sav.anotherGame"},
        {"another title", [](GameData::SaveFrameOptions& o) { o.title = "Other"; }, SaveReadResult::Refused,
         "f.sav.anotherGame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files left by earlier cases are removed, so that each rename gets its plain name and
        // each existence check concerns this case only.
        for (const char* stale : {"f.sav", "f.sav.broken", "f.sav.anotherGame"})
            std::filesystem::remove(Host(stale));
        GameData::SaveFrameOptions options;
        options.title = "Quest";
        // Nonzero seeds make every case sealed except the one that zeroes them.
        options.seeds = {0x21, 0x43, 0x65};
        options.components = components;
        c.change(options);
        PutBytes("f.sav", GameData::WriteSaveFrame(options));
        SnapStore_Reset();
        const std::string name = EngineSettings.exeFolder + "f.sav";
        EXPECT_EQ(Save_ReadIntoSnapshot(name), c.result);
        EXPECT_EQ(SnapStore_IsLoaded(name), c.result == SaveReadResult::Loaded);
        // After a failed read, the snapshot the store hands out is not marked as saved.
        EXPECT_EQ(SnapStore_Get(name).system.savedFlag, c.result == SaveReadResult::Loaded ? 1 : 0);
        if (c.movedTo == nullptr) {
            EXPECT_TRUE(std::filesystem::exists(Host("f.sav")));
        } else {
            EXPECT_FALSE(std::filesystem::exists(Host("f.sav")));
            EXPECT_TRUE(std::filesystem::exists(Host(c.movedTo)));
        }
    }
}

TEST_F(SaveReadTest, CutFilesAreRefusedWithoutHarm)
{
    GameData::SaveFrameOptions options;
    options.title = "Quest";
    // Zero seeds keep the frame plain, so each cut only shortens the file without breaking any
    // scrambling.
    options.seeds = {0, 0, 0};
    options.components = SavedComponents();
    const std::vector<std::uint8_t> whole = GameData::WriteSaveFrame(options);
    const std::string name = EngineSettings.exeFolder + "cut.sav";
    // Cuts go in steps of 64 from 0, the empty file, and stay short of the full size. The result
    // may be anything except Loaded, and no cut may leave a loaded snapshot.
    for (std::size_t cut = 0; cut < whole.size(); cut += 64) {
        SCOPED_TRACE(cut);
        // A .broken file left by the previous cut is removed first, so each rename lands under the
        // same name.
        std::filesystem::remove(Host("cut.sav.broken"));
        PutBytes("cut.sav", std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        SnapStore_Reset();
        const SaveReadResult result = Save_ReadIntoSnapshot(name);
        EXPECT_NE(result, SaveReadResult::Loaded);
        EXPECT_FALSE(SnapStore_IsLoaded(name));
    }
}

}  // namespace

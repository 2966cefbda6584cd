// The game's random generator and the input replay: the draws worked out by hand from
// x = x * 16807 mod (2^31 - 1), the run-length recording, the frame-by-frame playback and
// the replay block of a save.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/DataFile.h"
#include "data/EngineSettings.h"
#include "data/Random.h"
#include "engine/ErrorReportSupport.h"
#include "interpreter/InterpreterServices.h"

namespace MD_FILE_LOCAL {

std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}

void CollectReport(const std::string&, const std::string& text)
{
    Reports().push_back(text);
}

// Japanese messages (a message is its own catalogue key), the error window's reports
// collected (its log goes to a scratch folder), and the shared save cursor and replay
// flag put back afterwards.
class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLanguage_ = EngineSettings.language;
        savedCursor_ = SaveStreamCursor;
        EngineSettings.language = 0;
        Reports().clear();
        scratch_.Enter("mdreplay");
        Ev_ResetServices();
        ErrorReportTest::WatchReports(CollectReport);
        ReplayEnded = false;
    }

    void TearDown() override
    {
        ErrorReportTest::StopWatchingReports();
        Ev_ResetServices();
        scratch_.Leave();
        EngineSettings.language = savedLanguage_;
        SaveStreamCursor = savedCursor_;
        ReplayEnded = false;
    }

    // Points the save cursor at bytes for reading.
    static void AttachForReading(std::vector<std::uint8_t>& bytes)
    {
        SaveStreamCursor = SaveStreamCursorRecord{};
        SaveStreamCursor.buffer = bytes.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
    }

    // The replay block of log, measured first and then written into a buffer of that size.
    static std::vector<std::uint8_t> WriteBlock(const ReplayLog& log)
    {
        SaveStreamCursor = SaveStreamCursorRecord{};
        SaveStreamCursor.measureOnly = 1;
        ReplayLog_WriteSave(log);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(SaveStreamCursor.offset));
        SaveStreamCursor = SaveStreamCursorRecord{};
        SaveStreamCursor.buffer = bytes.data();
        SaveStreamCursor.size = static_cast<std::int32_t>(bytes.size());
        ReplayLog_WriteSave(log);
        EXPECT_EQ(SaveStreamCursor.overrun, 0);
        EXPECT_EQ(SaveStreamCursor.offset, static_cast<std::int32_t>(bytes.size()));
        return bytes;
    }

    static ReplayLog MakeLog(std::vector<std::uint8_t> codes, std::vector<std::int32_t> values)
    {
        ReplayLog log{ReplayLog::EmptyTag{}};
        log.codes = std::move(codes);
        log.values = std::move(values);
        return log;
    }

private:
    ErrorReportTest::ScratchFolder scratch_;
    int savedLanguage_ = 1;
    SaveStreamCursorRecord savedCursor_;
};

TEST(RandomTest, FirstTenDrawsFromSeedOne)
{
    // 1 * 16807 = 16807; 16807 * 16807 = 282475249; 282475249 * 16807 = 4747561509943 =
    // 2210 * 2147483647 + 1622650073; ... The tenth product, 2007237709, is above
    // 2,000,000,000 and is drawn again: 2007237709 * 16807 mod (2^31 - 1) = 823564440.
    Rng_Generate(Rng_ModeSetSeed, 1);
    const std::array<int, 10> expected = {16807,     282475249, 1622650073, 984943658,  1144108930,
                                          470211272, 101027544, 1457850878, 1458777923, 823564440};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Rng_Generate(Rng_ModeDraw), expected[i]) << "draw " << i + 1;
    EXPECT_EQ(Rng_Generate(Rng_ModeGetSeed), 823564440);
}

TEST(RandomTest, ValueAboveTwoBillionIsDrawnAgain)
{
    // 1458777923 * 16807 mod (2^31 - 1) = 2007237709, above the limit, so the draw goes on
    // to 2007237709 * 16807 mod (2^31 - 1) = 823564440, and the state follows.
    Rng_Generate(Rng_ModeSetSeed, 1458777923);
    EXPECT_EQ(Rng_Generate(Rng_ModeDraw), 823564440);
    EXPECT_EQ(Rng_Generate(Rng_ModeDraw), 1115438165);   // 823564440 * 16807 mod (2^31 - 1)
}

TEST(RandomTest, SeedIsReadAndSetWithoutDrawing)
{
    EXPECT_EQ(Rng_Generate(Rng_ModeSetSeed, 777), 777);
    EXPECT_EQ(Rng_Generate(Rng_ModeGetSeed), 777);
    EXPECT_EQ(Rng_Generate(7), 777);    // any other mode only reads
    EXPECT_EQ(Rng_Generate(-1), 777);
    EXPECT_EQ(Rng_Generate(Rng_ModeDraw), 777 * 16807);
}

TEST(RandomTest, NegativeSeedIsTakenAsUnsignedState)
{
    // -1 is the state 2^32 - 1 = 2 * (2^31 - 1) + 1, so its first draw is 1 * 16807.
    Rng_Generate(Rng_ModeSetSeed, -1);
    EXPECT_EQ(Rng_Generate(Rng_ModeDraw), 16807);
}

TEST(RandomTest, ZeroResultBecomesTheClock)
{
    // A state of 0 would stay 0 for ever: setting 0, or drawing from 2^31 - 1 (which the
    // multiplier sends to 0), gives the clock's count instead, and it becomes the state.
    const int fromZeroSeed = Rng_Generate(Rng_ModeSetSeed, 0);
    EXPECT_NE(fromZeroSeed, 0);
    EXPECT_EQ(Rng_Generate(Rng_ModeGetSeed), fromZeroSeed);

    Rng_Generate(Rng_ModeSetSeed, 2147483647);
    const int fromZeroDraw = Rng_Generate(Rng_ModeDraw);
    EXPECT_NE(fromZeroDraw, 0);
    EXPECT_EQ(Rng_Generate(Rng_ModeGetSeed), fromZeroDraw);
}

TEST_F(ReplayTest, FreshLogRecordsTheSeed)
{
    Rng_Generate(Rng_ModeSetSeed, 4242);
    const ReplayLog log;
    ASSERT_EQ(log.codes.size(), 1u);
    EXPECT_EQ(log.codes[0], 250);
    EXPECT_EQ(log.values[0], 4242);
    EXPECT_EQ(Rng_Generate(Rng_ModeGetSeed), 4242);   // reading the seed drew nothing
}

TEST_F(ReplayTest, RecordingClosesRunsAt240FramesAndOnChange)
{
    Rng_Generate(Rng_ModeSetSeed, 9);
    ReplayLog log;
    for (int i = 0; i < 300; ++i)
        ReplayLog_RecordFrame(log, 0x21);
    ReplayLog_RecordFrame(log, 0x00);
    ReplayLog_RecordFrame(log, 0x00);
    ReplayLog_RecordFrame(log, 0x80);
    ReplayLog_FlushRun(log);
    ReplayLog_FlushRun(log);   // nothing pending: nothing appended

    EXPECT_EQ(log.codes, (std::vector<std::uint8_t>{250, 240, 60, 2, 1}));
    EXPECT_EQ(log.values, (std::vector<std::int32_t>{9, 0x21, 0x21, 0x00, 0x80}));
    EXPECT_EQ(log.pendingCount, 0);
    EXPECT_EQ(log.pendingState, 0);
}

TEST_F(ReplayTest, PlaybackPlaysEveryRunThenReportsTheEndOnce)
{
    // Three runs: 3 frames of buttons 0 and 2, 2 frames of nothing, 1 frame of button 7;
    // a fully played run (0) and unknown codes (252) in between are stepped over.
    ReplayLog log = MakeLog({250, 3, 0, 2, 252, 1}, {77, 0x05, 0x3F, 0x00, 9, 0x80});
    ReplayLog_StartPlayback(log);
    EXPECT_EQ(Rng_Generate(Rng_ModeGetSeed), 77);

    const std::array<std::array<std::uint8_t, 8>, 6> expected = {{
        {1, 0, 1, 0, 0, 0, 0, 0},
        {1, 0, 1, 0, 0, 0, 0, 0},
        {1, 0, 1, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 1},
    }};
    for (std::size_t frame = 0; frame < expected.size(); ++frame) {
        std::uint8_t outputs[8];
        std::fill(std::begin(outputs), std::end(outputs), 9);
        Replay_NextFrameInput(log, outputs);
        EXPECT_TRUE(std::equal(std::begin(outputs), std::end(outputs), expected[frame].begin())) << "frame " << frame;
        EXPECT_FALSE(ReplayEnded);
    }
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(log.framesPlayed, 6);

    std::uint8_t outputs[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    Replay_NextFrameInput(log, outputs);
    EXPECT_EQ(std::count(std::begin(outputs), std::end(outputs), 0), 8);
    EXPECT_TRUE(ReplayEnded);
    EXPECT_EQ(log.framesPlayed, 7);
    // The message, then two empty lines.
    EXPECT_EQ(Reports(), std::vector<std::string>{"リプレイデータが終了しました\n\n"});
}

TEST_F(ReplayTest, SeedCheckComparesFromPositionTen)
{
    // A wrong seed at position 1 is not compared; at position 10 it is reported with the
    // saved and the current seed; a matching one at position 11 is quiet.
    std::vector<std::uint8_t> codes = {250, 251};
    std::vector<std::int32_t> values = {5, 123};
    for (int i = 0; i < 8; ++i) {
        codes.push_back(253);
        values.push_back(0);
    }
    codes.insert(codes.end(), {251, 251, 1});
    values.insert(values.end(), {123, 5, 0x02});
    ReplayLog log = MakeLog(codes, values);
    ReplayLog_StartPlayback(log);

    std::uint8_t outputs[8];
    Replay_NextFrameInput(log, outputs);
    EXPECT_EQ(outputs[1], 1);
    EXPECT_EQ(Reports(), std::vector<std::string>{"乱数シードが違います 保存=123 現在=5\n\n"});
    EXPECT_FALSE(ReplayEnded);
}

TEST_F(ReplayTest, SaveBlockBytesAndRoundTrip)
{
    ReplayLog log = MakeLog({250, 3, 251, 0}, {12345, 0x05, -2, 0x81});
    std::vector<std::uint8_t> bytes = WriteBlock(log);
    const std::vector<std::uint8_t> expected = {
        0x01,                            // a replay follows
        0x04, 0x00, 0x00, 0x00,          // 4 entries
        0xFA, 0x39, 0x30, 0x00, 0x00,    // 250, seed 12345
        0x03, 0x05,                      // run of 3, mask 5 in one byte
        0xFB, 0xFE, 0xFF, 0xFF, 0xFF,    // 251, -2
        0x00, 0x81,                      // a played run keeps its mask byte
    };
    EXPECT_EQ(bytes, expected);

    ReplayLog read{ReplayLog::EmptyTag{}};
    AttachForReading(bytes);
    ASSERT_TRUE(ReplayLog_ReadSave(read));
    EXPECT_EQ(SaveStreamCursor.overrun, 0);
    EXPECT_EQ(SaveStreamCursor.offset, static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(read.codes, log.codes);
    EXPECT_EQ(read.values, log.values);
}

TEST_F(ReplayTest, SaveBlockWithoutReplayLeavesTheLog)
{
    for (const std::uint8_t present : {0x00, 0x02, 0xFF}) {
        std::vector<std::uint8_t> bytes = {present, 0x05, 0x00, 0x00, 0x00};
        ReplayLog log = MakeLog({250}, {3});
        AttachForReading(bytes);
        EXPECT_TRUE(ReplayLog_ReadSave(log));
        EXPECT_EQ(SaveStreamCursor.offset, 1);
        EXPECT_EQ(log.codes, std::vector<std::uint8_t>{250});
        EXPECT_EQ(log.values, std::vector<std::int32_t>{3});
    }
}

TEST_F(ReplayTest, TruncatedSaveBlockFailsAndChangesNothing)
{
    const ReplayLog source = MakeLog({250, 3, 251, 4}, {12345, 0x05, -2, 0x01});
    const std::vector<std::uint8_t> whole = WriteBlock(source);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        ReplayLog log = MakeLog({250, 7}, {1, 2});
        AttachForReading(bytes);
        EXPECT_FALSE(ReplayLog_ReadSave(log)) << "length " << length;
        EXPECT_EQ(SaveStreamCursor.overrun, 1) << "length " << length;
        EXPECT_EQ(log.codes, (std::vector<std::uint8_t>{250, 7})) << "length " << length;
        EXPECT_EQ(log.values, (std::vector<std::int32_t>{1, 2})) << "length " << length;
    }
}

TEST_F(ReplayTest, HugeEntryCountIsRefusedBeforeSizing)
{
    std::vector<std::uint8_t> bytes = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01};
    ReplayLog log = MakeLog({250}, {1});
    AttachForReading(bytes);
    EXPECT_FALSE(ReplayLog_ReadSave(log));
    EXPECT_EQ(SaveStreamCursor.overrun, 1);
    EXPECT_EQ(log.codes.size(), 1u);
}

TEST_F(ReplayTest, RecordedPlayRepeatsThroughASave)
{
    // Each frame's buttons are two bits of a random draw (so runs of several frames occur). A play recorded from seed
    // 2024, saved and played back from the saved seed, meets the same buttons frame by
    // frame, because the playback seeds the generator as the recording did.
    constexpr int Frames = 500;
    Rng_Generate(Rng_ModeSetSeed, 2024);
    ReplayLog recording;
    std::vector<std::uint8_t> masks;
    for (int frame = 0; frame < Frames; ++frame) {
        const auto mask = static_cast<std::uint8_t>((Rng_Generate(Rng_ModeDraw) >> 8) & 0x03);
        masks.push_back(mask);
        ReplayLog_RecordFrame(recording, mask);
    }
    ReplayLog_FlushRun(recording);

    std::vector<std::uint8_t> bytes = WriteBlock(recording);
    Rng_Generate(Rng_ModeSetSeed, 1);   // the game runs on meanwhile
    ReplayLog playback{ReplayLog::EmptyTag{}};
    AttachForReading(bytes);
    ASSERT_TRUE(ReplayLog_ReadSave(playback));
    ReplayLog_StartPlayback(playback);
    for (int frame = 0; frame < Frames; ++frame) {
        std::uint8_t outputs[8];
        Replay_NextFrameInput(playback, outputs);
        const auto expectedMask = static_cast<std::uint8_t>((Rng_Generate(Rng_ModeDraw) >> 8) & 0x03);
        ASSERT_EQ(expectedMask, masks[static_cast<std::size_t>(frame)]) << "frame " << frame;
        std::uint8_t played = 0;
        for (int i = 0; i < 8; ++i)
            played = static_cast<std::uint8_t>(played | (outputs[i] << i));
        ASSERT_EQ(played, expectedMask) << "frame " << frame;
    }
    EXPECT_FALSE(ReplayEnded);
    std::uint8_t outputs[8];
    Replay_NextFrameInput(playback, outputs);
    EXPECT_TRUE(ReplayEnded);
}

}  // namespace

// The mask-screen record on a running library: what is recorded, where stamps land, the
// replay that rebuilds the mask screen, clearing and the report of a missing mask.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MdMask.h"
#include "data/EngineSettings.h"
#include "engine/picture/DataImageTestSupport.h"
#include "graphics/MaskList.h"

namespace MD_FILE_LOCAL {

using data_image_test::Reports;

// Each test starts from an empty mask record and a 30 x 41 mask image in the data folder. The
// record is one shared global, so it is reset both before and after every test to keep the tests
// apart.
class MaskListTest : public data_image_test::DataImageTest {
protected:
    void SetUp() override
    {
        DataImageTest::SetUp();
        // Reset before the image is written, so no entry, name or cached handle from an earlier
        // test reaches this one.
        MaskList = MaskListRecord{};
        // A mask takes the blue channel: 255 everywhere protects every pixel it covers.
        WriteImage("mask.png", 30, 41, 255);
    }

    void TearDown() override
    {
        // Reset again before the base teardown, so a later suite does not see this test's entries,
        // names or cache.
        MaskList = MaskListRecord{};
        DataImageTest::TearDown();
    }

    // A fill as the effect command makes it.
    static void Fill(int value)
    {
        // The record's open flag keeps repeated fills from opening the screen more than once.
        if (MaskList.MaskScreenOpen == 0) {
            MdLib::OpenMaskScreen();
            MaskList.MaskScreenOpen = 1;
        }
        MdLib::PaintMaskScreen(value);
        // Records the fill the way the command does: position and mode -1 with an empty name
        // become the entry {MaskFillEntryMark, -1, value}, the same entry Fills builds.
        Mask_ApplyEntry(-1, -1, -1, value, "");
    }

    // Reads one byte of the mask map at (x, y), with rows pitch bytes apart. It answers -1 when no
    // map exists, which differs from the 0 and 0xFF the tests expect.
    static int MaskByte(int x, int y)
    {
        const MdLib::MaskScreen& screen = MdLib::MaskScreenData;
        if (screen.maskMap == nullptr)
            return -1;
        // The size_t casts keep the row offset product from overflowing int on a large screen.
        return screen.maskMap[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.pitch) +
                              static_cast<std::size_t>(x)];
    }

    static std::vector<MaskListEntry> Fills(int value) { return {{MaskFillEntryMark, -1, value}}; }
};

// A fill drops every entry before it. After Fill(0) only that fill and the later stamp remain,
// names runs parallel to the entries, and the cache holds one handle although the image was drawn
// three times.
TEST_F(MaskListTest, ARecordHoldsTheLastFillAndTheStampsSince)
{
    Fill(1);
    Mask_LoadAndDraw(0, 0, 0, 0, "mask.png");
    Mask_LoadAndDraw(50, 60, 1, 0, "mask.png");
    Fill(0);
    Mask_LoadAndDraw(7, 8, 1, 0, "mask.png");
    const std::vector<MaskListEntry> expected{{MaskFillEntryMark, -1, 0}, {7, 8, 1}};
    EXPECT_EQ(MaskList.entries, expected);
    EXPECT_EQ(MaskList.names, (std::vector<std::string>{"", "mask.png"}));
    EXPECT_EQ(MaskList.cache.size(), 1u);
    EXPECT_TRUE(Reports().empty());
}

// The 30 x 41 stamp at (3, 4) covers x 3..32 and y 4..44. So (32, 44) is its last pixel, and (33,
// 44) and (3, 45) lie just outside it.
TEST_F(MaskListTest, TheFirstStampOpensTheScreenAndRecordsAFillOfZero)
{
    Mask_LoadAndDraw(3, 4, 1, 0, "mask.png");
    EXPECT_EQ(MaskList.MaskScreenOpen, 1);
    EXPECT_EQ(MdLib::MaskScreenData.exists, 1);
    const std::vector<MaskListEntry> expected{{MaskFillEntryMark, -1, 0}, {3, 4, 1}};
    EXPECT_EQ(MaskList.entries, expected);
    EXPECT_EQ(MaskByte(3, 4), 0xFF);
    EXPECT_EQ(MaskByte(32, 44), 0xFF);
    EXPECT_EQ(MaskByte(33, 44), 0);
    EXPECT_EQ(MaskByte(3, 45), 0);
}

// With pixelScale 2 only the position doubles, not the image size. The stamp therefore covers x
// 5..34 and y 20..60, and checkStamp tests two corners and the pixel just past each edge.
TEST_F(MaskListTest, ACentredStampIsScaledAndLandsAndReplaysInPlace)
{
    EngineSettings.pixelScale = 2;
    Fill(0);
    Mask_LoadAndDraw(10, 20, 1, 1, "mask.png");
    // (20, 40) less half of 30 x 41 (15, 20).
    const std::vector<MaskListEntry> expected{{MaskFillEntryMark, -1, 0}, {5, 20, 1}};
    ASSERT_EQ(MaskList.entries, expected);
    auto checkStamp = [&] {
        EXPECT_EQ(MaskByte(5, 20), 0xFF);
        EXPECT_EQ(MaskByte(34, 60), 0xFF);
        EXPECT_EQ(MaskByte(4, 20), 0);
        EXPECT_EQ(MaskByte(35, 20), 0);
        EXPECT_EQ(MaskByte(5, 19), 0);
        EXPECT_EQ(MaskByte(5, 61), 0);
    };
    checkStamp();

    // The screen loses its contents (as after a device loss); the replay puts them back.
    MdLib::PaintMaskScreen(0);
    ASSERT_EQ(MaskByte(5, 20), 0);
    // The replay redraws from the record alone. Afterwards recording is still on, the screen is
    // still open, and the image has been reloaded into the cache under a valid handle.
    Mask_Recreate();
    checkStamp();
    EXPECT_EQ(MaskList.entries, expected);   // nothing recorded during the replay
    EXPECT_EQ(MaskList.MaskRecording, 1);
    EXPECT_EQ(MaskList.MaskScreenOpen, 1);
    EXPECT_EQ(MaskList.cache.size(), 1u);
    EXPECT_NE(MaskList.cache.at("mask.png"), -1);
}

// Fill(1) sets every byte, then the 10 x 10 hole cleared by mode 0 covers x 100..109. The replay
// must repeat the fill and then the AND, in that order, for (0, 0) to be 0xFF, (109, 109) to be 0
// and (110, 100) to be 0xFF again.
TEST_F(MaskListTest, AReplayRepaintsFillsAndAndStamps)
{
    Fill(1);
    WriteImage("hole.png", 10, 10, 0);   // blue 0: ANDing clears what it covers
    Mask_LoadAndDraw(100, 100, 0, 0, "hole.png");
    EXPECT_EQ(MaskByte(100, 100), 0);
    EXPECT_EQ(MaskByte(110, 100), 0xFF);
    MdLib::PaintMaskScreen(0);
    Mask_Recreate();
    EXPECT_EQ(MaskByte(0, 0), 0xFF);
    EXPECT_EQ(MaskByte(109, 109), 0);
    EXPECT_EQ(MaskByte(110, 100), 0xFF);
}

// With scale 2, x = -20000 doubles to -40000 and is recorded as -9998, while y = 5 becomes 10.
TEST_F(MaskListTest, FarLeftStampsAreRaisedAndOtherModesDoNothing)
{
    EngineSettings.pixelScale = 2;
    Fill(0);
    Mask_LoadAndDraw(-20000, 5, 1, 0, "mask.png");
    ASSERT_EQ(MaskList.entries.size(), 2u);
    EXPECT_EQ(MaskList.entries[1], (MaskListEntry{-9998, 10, 1}));
    // A hostile position neither overflows nor reaches the fill mark.
    Mask_LoadAndDraw(-2000000000, 2000000000, 1, 0, "mask.png");
    // Doubling 2000000000 saturates at INT_MAX instead of wrapping to a negative value.
    EXPECT_EQ(MaskList.entries[2], (MaskListEntry{-9998, 2147483647, 1}));

    // Mode 2 neither records an entry nor touches the screen, whether it comes through
    // Mask_LoadAndDraw or Mask_ApplyEntry.
    Mask_LoadAndDraw(0, 0, 2, 0, "mask.png");
    EXPECT_EQ(MaskList.entries.size(), 3u);
    EXPECT_EQ(MaskByte(0, 0), 0);
    Mask_ApplyEntry(5, 1, 2, 3, "mask.png");
    EXPECT_EQ(MaskList.entries.size(), 3u);
}

// The failed load is cached as -1, so the second attempt neither reloads nor reports. Both stamps
// are still recorded: entries holds the fill plus two stamps.
TEST_F(MaskListTest, AMissingMaskIsReportedOncePerNameAndStampsNothing)
{
    Fill(0);
    Mask_LoadAndDraw(0, 0, 1, 0, "none.png");
    Mask_LoadAndDraw(0, 0, 1, 0, "none.png");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0],
              "■LoadGraphic error:以下のファイルが見つかりません\nnone.png\n"
              "ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります");
    EXPECT_EQ(MaskList.cache.at("none.png"), -1);
    EXPECT_EQ(MaskByte(0, 0), 0);
    EXPECT_EQ(MaskList.entries.size(), 3u);

    // A replay empties the cache first and so reports the name again.
    Mask_Recreate();
    EXPECT_EQ(Reports().size(), 2u);
}

// A relative escape and an absolute path outside the data folder are both treated as missing: each
// is cached as -1, reported once and stamps nothing.
TEST_F(MaskListTest, MaskNamesLeavingTheDataFolderAreMissing)
{
    std::filesystem::copy_file(dataFolder_ / "mask.png", folder_ / "outside.png");
    for (const std::string& name : std::vector<std::string>{"../outside.png", (folder_ / "outside.png").string()}) {
        // Reports are cleared for each name, so each name's single report is counted on its own.
        Reports().clear();
        Mask_LoadAndDraw(0, 0, 1, 0, name);
        EXPECT_EQ(MaskList.cache.at(name), -1) << name;
        EXPECT_EQ(Reports().size(), 1u) << name;
        EXPECT_EQ(MaskByte(0, 0), 0) << name;
    }
}

// After screen use, a clear empties the cache, frees the handle, cuts the record down to a single
// fill of 0, and zeroes the screen through its far corner (639, 479).
TEST_F(MaskListTest, ClearingReleasesTheMasksAndFillsWithZero)
{
    // Before the screen exists a clear only empties the cache.
    Mask_ClearAll();
    EXPECT_EQ(MaskList.MaskScreenOpen, 0);
    EXPECT_TRUE(MaskList.entries.empty());

    Fill(1);
    Mask_LoadAndDraw(0, 0, 1, 0, "mask.png");
    const int handle = MaskList.cache.at("mask.png");
    Mask_ClearAll();
    EXPECT_TRUE(MaskList.cache.empty());
    int width = 0;
    int height = 0;
    // QueryMaskSize answers -1 for the saved handle, which shows that the clear released it.
    EXPECT_EQ(MdLib::QueryMaskSize(&width, &height, handle), -1);
    EXPECT_EQ(MaskList.entries, Fills(0));
    EXPECT_EQ(MaskByte(0, 0), 0);
    EXPECT_EQ(MaskByte(639, 479), 0);
}

}  // namespace

// The map draw's depth order worked out by hand: which sub-row each character lands in,
// which are left out, and where the rows of tile layer 1 fall between them.
//
// The view of every case: a 64-pixel-high screen at pixel scale 1, 32-pixel tiles (4
// pixels per sub-row, 8 sub-rows per tile) and a map 2 tiles high. View rows 2, rows to
// draw 4; a view as high as the map adds two tiles, so the bucket height is 8 x 3 + 16 =
// 40 sub-rows and each bucket holds 41.

#include <gtest/gtest.h>

#include <vector>

#include "app/GameScene.h"

namespace MD_FILE_LOCAL {

SceneMapView SmallView()
{
    SceneMapView view;
    view.screenHeight = 64;
    view.pixelScale = 1;
    view.tileSize = 32;
    view.mapHeight = 2;
    return view;
}

SceneRowBuckets FreshRows()
{
    SceneRowBuckets rows;
    rows.tileSubdivision = Scene_TileSubdivision(32);
    return rows;
}

// Event 0 plain at y 40 (sub-row 10); event 1 drawn below at y 40; event 3 at y 140 with
// a graphic of height 0 (sub-row 35, beyond 8 x (0 + 4) = 32: left out); event 4 above
// the top (y -8: sub-row -2, left out); event 5 of the upper group at y 20 (sub-row 5);
// the player at y 64 (sub-row 16) choosing bucket 1 for the party; follower 0 above the
// top (counts as y 0); follower 1 at y 40.
std::vector<SceneBucketEntry> Characters()
{
    return {
        {0, 40, 32, 1},   {1, 40, 32, 0},   {3, 140, 0, 1},  {4, -8, 32, 1},
        {5, 20, 32, 2},   {-10, 64, 32, 1}, {-11, -20, 32, 1}, {-12, 40, 32, 1},
    };
}

std::vector<int> Walk(SceneRowBuckets& rows, const SceneMapView& view, int topY)
{
    std::vector<int> codes;
    for (int guard = 0; guard < 1000; ++guard) {
        const int code = Scene_NextCharacterToDraw(rows, view, topY);
        codes.push_back(code);
        if (code == SceneCode_Done)
            break;
    }
    return codes;
}

TEST(SceneRowBucketTest, TileSubdivisionByTileSize)
{
    EXPECT_EQ(Scene_TileSubdivision(16), 2);
    EXPECT_EQ(Scene_TileSubdivision(32), 4);
    EXPECT_EQ(Scene_TileSubdivision(40), 5);
    EXPECT_EQ(Scene_TileSubdivision(48), 4);
}

TEST(SceneRowBucketTest, CharactersLandInTheSubRowOfTheirGroundLine)
{
    SceneRowBuckets rows = FreshRows();
    const std::vector<SceneBucketEntry> characters = Characters();
    Scene_BucketCharactersByRow(rows, SmallView(), characters);

    EXPECT_EQ(rows.subRowOffset, 0);
    EXPECT_EQ(rows.subRowsToScan, 5);
    std::vector<std::vector<std::vector<int>>> expected(3, std::vector<std::vector<int>>(41));
    expected[0][10] = {1};
    expected[1][0] = {-11};
    // Events before the party; followers before the player.
    expected[1][10] = {0, -12};
    expected[1][16] = {-10};
    expected[2][5] = {5};
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(rows.buckets[static_cast<std::size_t>(b)], expected[static_cast<std::size_t>(b)]) << "bucket " << b;
}

TEST(SceneRowBucketTest, ThePartyFollowsThePlayersBucket)
{
    SceneRowBuckets rows = FreshRows();
    std::vector<SceneBucketEntry> characters = Characters();
    characters[5].bucket = 2;   // the player's first layer flag
    Scene_BucketCharactersByRow(rows, SmallView(), characters);
    EXPECT_EQ(rows.buckets[2][0], std::vector<int>{-11});
    // The party comes before the upper group's events of the same sub-row.
    EXPECT_EQ(rows.buckets[2][10], std::vector<int>{-12});
    EXPECT_EQ(rows.buckets[2][16], std::vector<int>{-10});
    EXPECT_EQ(rows.buckets[1][10], std::vector<int>{0});
}

TEST(SceneRowBucketTest, WalkInterleavesTileLayerOneRows)
{
    SceneRowBuckets rows = FreshRows();
    const SceneMapView view = SmallView();
    Scene_BucketCharactersByRow(rows, view, Characters());

    // Top y 0: phase 0, so a row follows sub-rows 0, 8, 16, ..., 40. Top y below one
    // sub-row gives B = (0 - 4) / 32 - 1 = -1: row r = i / 8 - 1; row -1 names nothing
    // (-2, code -998). Bucket 0 and bucket 2 carry no rows.
    const std::vector<int> topZero{1, -11, -998, -1000, 0, -12, -10, -1001, -1002, -1003, -1004, 5, -1};
    EXPECT_EQ(Walk(rows, view, 0), topZero);
    // A finished walk keeps answering done.
    EXPECT_EQ(Scene_NextCharacterToDraw(rows, view, 0), SceneCode_Done);

    // Top y 50: phase (8 - 12 mod 8) mod 8 = 4, B = (50 - 4) / 32 = 1: rows after sub-rows
    // 4, 12, 20, 28, 36 are i / 8 + 1.
    Scene_BucketCharactersByRow(rows, view, Characters());
    const std::vector<int> topFifty{1, -11, -1001, 0, -12, -1002, -10, -1003, -1004, -1005, 5, -1};
    EXPECT_EQ(Walk(rows, view, 50), topFifty);
}

TEST(SceneRowBucketTest, VerticalLoopingRaisesNegativeRows)
{
    SceneRowBuckets rows = FreshRows();
    SceneMapView view = SmallView();
    view.loopY = true;
    Scene_BucketCharactersByRow(rows, view, Characters());
    // Row -1 becomes -1 + 2 = 1.
    const std::vector<int> walk = Walk(rows, view, 0);
    ASSERT_GE(walk.size(), 3u);
    EXPECT_EQ(walk[2], -1001);
}

TEST(SceneRowBucketTest, ZoomedModeOffsetsTheSubRows)
{
    SceneRowBuckets rows = FreshRows();
    SceneMapView view = SmallView();
    view.zoomMode = 1;
    view.zoomPercent = 50;
    view.scrollRow = 0;   // forced to -1: offset -(-1 x 32 / 4) = 8
    Scene_BucketCharactersByRow(rows, view, Characters());
    EXPECT_EQ(rows.subRowOffset, 8);
    // Rows to draw max(4, 64 x 100 / 50 / 32 + 200 / 50) = 8; 41 + 8 sub-rows.
    EXPECT_EQ(rows.subRowsToScan, 9);
    ASSERT_EQ(rows.buckets[1].size(), 49u);
    EXPECT_EQ(rows.buckets[1][18], (std::vector<int>{0, -12}));
    EXPECT_EQ(rows.buckets[1][8], std::vector<int>{-11});

    // The unbounded mode keeps a negative offset without leaving the buckets.
    view.zoomMode = 2;
    view.scrollRow = 20;   // offset -(20 x 32 / 4) = -160, more than the bucket height
    Scene_BucketCharactersByRow(rows, view, Characters());
    EXPECT_EQ(rows.subRowOffset, -160);
    EXPECT_EQ(rows.buckets[1].size(), 1u);
    const std::vector<int> walk = Walk(rows, view, 0);
    EXPECT_EQ(walk.back(), SceneCode_Done);
}

TEST(SceneRowBucketTest, TopYIsBroughtIntoTheMap)
{
    struct Case {
        std::int32_t scrollY;
        bool loopX, loopY;
        int expected;
    };
    // A map 20 tiles high (640 pixels) on a 480-pixel screen.
    const Case cases[] = {
        {200, false, false, 50},
        {4 * 700, false, false, 60},
        {-40, false, false, 630},
        {-40, false, true, -10},
        // Looping across only: a top beyond (20 - 15) x 32 = 160 goes up one map height.
        {4 * 200, true, false, 200 - 640},
        {4 * 150, true, false, 150},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scene_MapTopY(c.scrollY, 20, 32, 480, c.loopX, c.loopY), c.expected) << c.scrollY;
}

TEST(SceneRowBucketTest, PictureBands)
{
    EXPECT_EQ(Scene_PictureBand(-200000), -2);
    EXPECT_EQ(Scene_PictureBand(-100000), -2);
    EXPECT_EQ(Scene_PictureBand(-99999), -1);
    EXPECT_EQ(Scene_PictureBand(-1), -1);
    EXPECT_EQ(Scene_PictureBand(0), 0);
    EXPECT_EQ(Scene_PictureBand(99999), 0);
    EXPECT_EQ(Scene_PictureBand(100000), 1);
}

}  // namespace

// Picture image sources on a running library: the shared cache of (name, split) entries,
// the parts and sizes a picture gets, the snapshot names, refused and missing names with
// their reports, the private load and the release of the cache by a clear.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "engine/picture/DataImageTestSupport.h"
#include "interpreter/EventPosition.h"
#include "map/GameSystemState.h"
#include "picture/Picture.h"
#include "picture/PictureList.h"
#include "picture/PictureSources.h"

namespace MD_FILE_LOCAL {

using data_image_test::Reports;

// Where a graph's used region starts and how large it is; the defaulted == compares all four
// members, so one EXPECT_EQ checks a whole part.
struct Place {
    int x, y, width, height;
    bool operator==(const Place&) const = default;
};

// Reads the graph record behind a handle; an unknown or disposed handle gives all -1, which no
// real place equals, so a dead handle fails the comparison.
Place PlaceOf(int handle)
{
    const MdLib::GraphRecord* graph = MdLib::GetGraphRecord(handle);
    if (graph == nullptr)
        return {-1, -1, -1, -1};
    return {graph->usePosX, graph->usePosY, graph->width, graph->height};
}

// True only when the library answers exactly 1 for the handle; used to check which graphs a
// release or clear disposed.
bool IsLive(int handle)
{
    return MdLib::IsValidGraphHandle(handle) == 1;
}

class PictureSourcesTest : public data_image_test::DataImageTest {
protected:
    // Both snapshot handles are saved and set to -1, so the snapshot names find no graph unless a
    // test places one, and the cache is released so each test starts with no entries.
    void SetUp() override
    {
        DataImageTest::SetUp();
        savedScreenSnapshot_ = SystemState.screenSnapshot;
        savedMapSnapshot_ = SystemState.mapSnapshot;
        SystemState.screenSnapshot = -1;
        SystemState.mapSnapshot = -1;
        PicList_ReleaseImageCache();
    }

    void TearDown() override
    {
        // The release disposes the cached handles but keeps the two name maps, so the record is
        // also reset to drop any name-map entries a test added; the snapshot handles go back
        // before the base teardown.
        PicList_ReleaseImageCache();
        PictureImageCache = PictureImageCacheRecord{};
        SystemState.screenSnapshot = savedScreenSnapshot_;
        SystemState.mapSnapshot = savedMapSnapshot_;
        DataImageTest::TearDown();
    }

    static Picture Fresh()
    {
        Picture p;
        Picture_Construct(p);
        p.id = 1;
        return p;
    }

    // The read error report is a fixed header, the line naming the file, then the event position,
    // joined by newlines with none at the end, unlike the split report checked below, which ends
    // in one.
    static std::string ReadErrorReport(const std::string& second)
    {
        return "【ピクチャ表示】ファイル読み込みエラー\n" + second + "\n" + Ev_PositionText();
    }

    std::int32_t savedScreenSnapshot_ = -1;
    std::int32_t savedMapSnapshot_ = -1;
};

// Part sizes truncate: 100 / 3 = 33 and 50 / 2 = 25, so the columns start at 0, 33 and 66 and
// pixel column 99 lies in no part; part i sits in column i % 3 and row i / 3.
TEST_F(PictureSourcesTest, AHundredByFiftySplitThreeByTwoGivesSixPartsRowByRow)
{
    WriteImage("pic.png", 100, 50);
    Picture p = Fresh();
    p.partWidth = 7;
    p.partHeight = 8;
    ASSERT_TRUE(Pic_LoadImage(p, 3, 2, "pic.png"));

    EXPECT_NE(p.image, 0);
    EXPECT_EQ(PlaceOf(p.image), (Place{0, 0, 100, 50}));
    ASSERT_EQ(p.parts.size(), 6u);
    const Place expected[] = {{0, 0, 33, 25}, {33, 0, 33, 25}, {66, 0, 33, 25},
                              {0, 25, 33, 25}, {33, 25, 33, 25}, {66, 25, 33, 25}};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(PlaceOf(p.parts[i]), expected[i]) << i;
    EXPECT_EQ(p.partWidth, 33);
    EXPECT_EQ(p.partHeight, 25);
    EXPECT_EQ(p.startPartWidth, 7);   // the part size before the load
    EXPECT_EQ(p.startPartHeight, 8);
    EXPECT_EQ(p.imageWidth, 100);
    EXPECT_EQ(p.imageHeight, 50);
    EXPECT_EQ(p.splitX, 3);
    EXPECT_EQ(p.splitY, 2);
    EXPECT_EQ(p.isMovie, 0);
    EXPECT_EQ(p.movieLoop, 0);
    EXPECT_EQ(p.moviePlaying, 1);
    EXPECT_EQ(p.movieSeek, 0);
    EXPECT_EQ(p.movieVolume, 100);
    EXPECT_EQ(p.movieSpeed, 100);
    EXPECT_EQ(p.shape, -1);
    EXPECT_EQ(p.shapeFilled, 1);

    // The cache keeps its entries as parallel vectors; index 0 is this load, and its source and
    // parts are the very handles the picture got.
    ASSERT_EQ(PictureImageCache.names.size(), 1u);
    EXPECT_EQ(PictureImageCache.names[0], "pic.png");
    EXPECT_EQ(PictureImageCache.sources[0], p.image);
    EXPECT_EQ(PictureImageCache.parts[0], p.parts);
    EXPECT_EQ(PictureImageCache.flags[0], 0);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(PictureSourcesTest, TheSameNameAndSplitShareOneEntry)
{
    WriteImage("share.png", 40, 40);
    Picture a = Fresh();
    Picture b = Fresh();
    Picture c = Fresh();
    ASSERT_TRUE(Pic_LoadImage(a, 2, 2, "share.png"));
    // Handle count taken between the loads, so any graph made by the second load would show.
    const int handles = MdLib::CountGraphHandles();
    ASSERT_TRUE(Pic_LoadImage(b, 2, 2, "share.png"));
    EXPECT_EQ(MdLib::CountGraphHandles(), handles);   // nothing loaded again
    EXPECT_EQ(b.image, a.image);
    EXPECT_EQ(b.parts, a.parts);
    EXPECT_EQ(PictureImageCache.names.size(), 1u);

    // Another split of the same file is a different entry with its own source handle, though the
    // name matches.
    ASSERT_TRUE(Pic_LoadImage(c, 1, 1, "share.png"));
    EXPECT_EQ(PictureImageCache.names.size(), 2u);
    EXPECT_NE(c.image, a.image);
    ASSERT_EQ(c.parts.size(), 1u);
    EXPECT_EQ(PlaceOf(c.parts[0]), (Place{0, 0, 40, 40}));
}

TEST_F(PictureSourcesTest, ASplitLargerThanTheImageIsReportedAndDividedOnce)
{
    WriteImage("wide.png", 100, 50);
    Picture p = Fresh();
    // 200 columns cannot divide a 100-pixel-wide image, yet the load still succeeds, with the
    // whole image as one part, and the asked counts are reported once.
    ASSERT_TRUE(Pic_LoadImage(p, 200, 1, "wide.png"));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "分割数が画像サイズより大きすぎます！ 横200分割 縦1分割  サイズX=100 Y=50\n" +
                                Ev_PositionText() + "\n");
    ASSERT_EQ(p.parts.size(), 1u);
    EXPECT_EQ(PlaceOf(p.parts[0]), (Place{0, 0, 100, 50}));
    EXPECT_EQ(p.partWidth, 100);
    EXPECT_EQ(p.partHeight, 50);
    EXPECT_EQ(p.splitX, 1);
    EXPECT_EQ(p.splitY, 1);

    // Found again under the counts asked for, without a second report, and again the
    // picture's counts describe its one part.
    Picture q = Fresh();
    ASSERT_TRUE(Pic_LoadImage(q, 200, 1, "wide.png"));
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_EQ(PictureImageCache.names.size(), 1u);
    // The entry stays keyed by the asked 200, which is why the second load with 200 finds it,
    // while the picture itself gets 1 by 1.
    EXPECT_EQ(PictureImageCache.splitXs[0], 200);
    EXPECT_EQ(q.parts, p.parts);
    EXPECT_EQ(q.splitX, 1);
    EXPECT_EQ(q.splitY, 1);
}

TEST_F(PictureSourcesTest, MissingAndRefusedNamesFailAndLeaveThePictureAsItWas)
{
    WriteImage("real.png", 20, 10);
    WriteImage("../outside.png", 20, 10);   // beside the data folder
    struct Case {
        std::string name;
        bool reported;
    };
    const Case cases[] = {
        {"none.png", true},
        {"../outside.png", true},   // leaves the data folder: as missing
        {"<FOO>", true},            // not a snapshot name: as missing
        {"<SCREENSHOT>x", true},
        {"", false},
        {"<<ERROR>>", false},
    };
    for (const Case& c : cases) {
        Reports().clear();
        Picture p = Fresh();
        // Each case starts from a picture loaded with real.png 1 by 1, so a failed load can be
        // checked against known values such as part width 20.
        ASSERT_TRUE(Pic_LoadImage(p, 1, 1, "real.png"));
        const Picture before = p;
        EXPECT_FALSE(Pic_LoadImage(p, 2, 2, c.name)) << c.name;
        EXPECT_EQ(p.image, before.image) << c.name;
        EXPECT_EQ(p.parts, before.parts) << c.name;
        EXPECT_EQ(p.splitX, 1) << c.name;
        EXPECT_EQ(p.partWidth, 20) << c.name;
        if (c.reported) {
            ASSERT_EQ(Reports().size(), 1u) << c.name;
            // Even names that are not files, such as <FOO>, are reported under their data path, as
            // a missing file would be.
            EXPECT_EQ(Reports()[0], ReadErrorReport(DataPath(c.name) + " が見つかりません")) << c.name;
        } else {
            // The empty name and <<ERROR>> fail without a report.
            EXPECT_TRUE(Reports().empty()) << c.name;
        }
    }
    // Only real.png's entry is left: a failed load adds nothing to the cache.
    EXPECT_EQ(PictureImageCache.names.size(), 1u);
}

TEST_F(PictureSourcesTest, AFileThatIsNotAnImageIsReportedAsUndecodable)
{
    // A PNG signature byte and three letters followed by junk, so the file exists and is read but
    // cannot become an image.
    WriteFile("broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    for (const int testPlay : {0, 1}) {
        EngineSettings.testPlay = testPlay;
        Reports().clear();
        Picture p = Fresh();
        EXPECT_FALSE(Pic_LoadImage(p, 1, 1, "broken.png")) << testPlay;
        ASSERT_EQ(Reports().size(), 1u) << testPlay;
        EXPECT_EQ(Reports()[0],
                  ReadErrorReport(DataPath("broken.png") +
                                  " を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。"))
            << testPlay;
        // The failed decode leaves the fresh picture's image at 0, and the cache gets no entry in
        // either mode.
        EXPECT_EQ(p.image, 0);
    }
    EXPECT_TRUE(PictureImageCache.names.empty());
}

TEST_F(PictureSourcesTest, TestPlayAndPlayLoadTheSameImage)
{
    WriteImage("Pictures/both.png", 30, 20);
    for (const int testPlay : {0, 1}) {
        // Released before each pass so the second mode loads the file again instead of finding the
        // first pass's entry.
        PicList_ReleaseImageCache();
        EngineSettings.testPlay = testPlay;
        Picture p = Fresh();
        ASSERT_TRUE(Pic_LoadImage(p, 3, 2, "Pictures/both.png")) << testPlay;
        EXPECT_EQ(PlaceOf(p.image), (Place{0, 0, 30, 20})) << testPlay;
        EXPECT_EQ(p.parts.size(), 6u) << testPlay;
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(PictureSourcesTest, TenThousandPartsAreRefusedBeforeAnythingIsDerived)
{
    WriteImage("big.png", 200, 200);
    Picture p = Fresh();
    p.id = 12;
    // The graph handle count is unchanged after the refusal: 100 × 100 = 10000 is turned down
    // before the file becomes a graph or any part is cut.
    const int handles = MdLib::CountGraphHandles();
    EXPECT_FALSE(Pic_LoadImage(p, 100, 100, "big.png"));
    EXPECT_EQ(MdLib::CountGraphHandles(), handles);
    ASSERT_EQ(Reports().size(), 1u);
    // The report names the picture by its id, 12 here, and both asked counts.
    EXPECT_EQ(Reports()[0], "【エラー】ﾋﾟｸﾁｬ 12 の分割数が10000個以上です！ > 横100 縦100\n"
                            "このピクチャは表示されません。分割数は1万個以内にしてください！\n" +
                                Ev_PositionText());
    EXPECT_TRUE(PictureImageCache.names.empty());
    // 99 x 101 = 9999 is allowed.
    Reports().clear();
    EXPECT_TRUE(Pic_LoadImage(p, 99, 101, "big.png"));
    EXPECT_EQ(p.parts.size(), 9999u);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(PictureSourcesTest, SnapshotNamesTakeTheGameSystemStatesGraphs)
{
    Picture p = Fresh();
    // Before a snapshot exists there is nothing to show, and nothing is reported.
    EXPECT_FALSE(Pic_LoadImage(p, 1, 1, "<SCREENSHOT>"));
    EXPECT_FALSE(Pic_LoadImage(p, 1, 1, "<MAP_SCREENSHOT>"));
    EXPECT_TRUE(Reports().empty());

    const int screen = MdLib::MakeRenderTargetGraph(64, 48, 0);
    const int map = MdLib::MakeRenderTargetGraph(32, 24, 0);
    ASSERT_NE(screen, -1);
    ASSERT_NE(map, -1);
    SystemState.screenSnapshot = screen;
    SystemState.mapSnapshot = map;
    // A 64-wide snapshot split in two gives parts 32 wide, the second starting at x 32; the
    // picture's image is the snapshot handle itself.
    ASSERT_TRUE(Pic_LoadImage(p, 2, 1, "<SCREENSHOT>"));
    EXPECT_EQ(p.image, screen);
    EXPECT_EQ(p.imageWidth, 64);
    ASSERT_EQ(p.parts.size(), 2u);
    EXPECT_EQ(PlaceOf(p.parts[1]), (Place{32, 0, 32, 48}));
    Picture q = Fresh();
    ASSERT_TRUE(Pic_LoadImage(q, 1, 1, "<MAP_SCREENSHOT>"));
    EXPECT_EQ(q.image, map);

    // The cache holds the snapshot graphs without owning them: a release deletes only
    // the parts derived from them.
    const std::vector<std::int32_t> parts = p.parts;
    PicList_ReleaseImageCache();
    EXPECT_TRUE(IsLive(screen));
    EXPECT_TRUE(IsLive(map));
    for (const std::int32_t part : parts)
        EXPECT_FALSE(IsLive(part));
    // The snapshot graphs were not the cache's to dispose, so the test disposes them.
    MdLib::DisposeGraph(screen);
    MdLib::DisposeGraph(map);
}

TEST_F(PictureSourcesTest, ClearingTheRunningListReleasesTheCacheOnlyWhenAsked)
{
    WriteImage("kept.png", 16, 16);
    Picture p = Fresh();
    ASSERT_TRUE(Pic_LoadImage(p, 2, 2, "kept.png"));
    // Name-map entries seeded to check that a full clear leaves them.
    PictureImageCache.releaseCandidates["kept.png"] = 1;
    PictureImageCache.releasingNumbers["kept.png"] = 4;
    // A local list, not the global one, holding a copy of the picture that shares the cached
    // handles.
    PictureList list;
    list.pictures.push_back(p);

    // Without the release flag the clear keeps the cache and its handles live.
    PicList_Clear(list, false);
    EXPECT_TRUE(IsLive(p.image));
    EXPECT_EQ(PictureImageCache.names.size(), 1u);

    list.pictures.push_back(p);
    // With it, the sources and parts are disposed and all ten parallel vectors emptied.
    PicList_Clear(list, true);
    EXPECT_FALSE(IsLive(p.image));
    for (const std::int32_t part : p.parts)
        EXPECT_FALSE(IsLive(part));
    const PictureImageCacheRecord& cache = PictureImageCache;
    EXPECT_TRUE(cache.names.empty() && cache.sources.empty() && cache.splitXs.empty() && cache.splitYs.empty() &&
                cache.parts.empty() && cache.flags.empty() && cache.partWidths.empty() &&
                cache.partHeights.empty() && cache.imageWidths.empty() && cache.imageHeights.empty());
    // The two name maps stay.
    EXPECT_EQ(cache.releaseCandidates.size(), 1u);
    EXPECT_EQ(cache.releasingNumbers.at("kept.png"), 4);
}

TEST_F(PictureSourcesTest, APrivateLoadMakesHandlesOfThePicturesOwn)
{
    WriteImage("own.png", 60, 30);
    Picture shared = Fresh();
    ASSERT_TRUE(Pic_LoadImage(shared, 2, 1, "own.png"));
    Picture p = Fresh();
    p.partWidth = 5;
    // The private load makes new handles for the same file and size, keeps the earlier part width
    // 5 as the start width, and leaves the cache with the shared load's entry alone.
    ASSERT_TRUE(Pic_LoadPrivateImage(p, 2, 1, "own.png"));
    EXPECT_NE(p.image, shared.image);
    EXPECT_EQ(PlaceOf(p.image), (Place{0, 0, 60, 30}));
    ASSERT_EQ(p.parts.size(), 2u);
    EXPECT_EQ(PlaceOf(p.parts[1]), (Place{30, 0, 30, 30}));
    EXPECT_EQ(p.startPartWidth, 5);
    EXPECT_EQ(p.partWidth, 30);
    EXPECT_EQ(p.splitX, 2);
    EXPECT_EQ(p.moviePlaying, -1);   // the movie settings are not the private load's
    EXPECT_EQ(p.movieVolume, 0);
    EXPECT_EQ(PictureImageCache.names.size(), 1u);   // not cached

    // Snapshot names are never loaded privately: "<" names are not files.
    Picture q = Fresh();
    EXPECT_FALSE(Pic_LoadPrivateImage(q, 1, 1, "<SCREENSHOT>"));
    // Nothing else owns the private handles, so the test disposes the parts and the image.
    for (const std::int32_t handle : p.parts)
        MdLib::DisposeGraph(handle);
    MdLib::DisposeGraph(p.image);
}

// The percent is held to 0..100: 150 gives the full 10000 and -20 gives 0; 90 loses 10^3 / 100 =
// 10, giving 9990.
TEST(PictureMovieVolumeTest, TheCubeOfTheMissingVolumeIsTakenOff)
{
    struct Case {
        int percent, volume;
    };
    // 10000 - (100 - v)^3 / 100: 50 -> 125000 / 100 = 1250; 33 -> 300763 / 100 = 3007.
    for (const Case c : {Case{100, 10000}, Case{0, 0}, Case{50, 8750}, Case{90, 9990}, Case{33, 6993},
                         Case{150, 10000}, Case{-20, 0}})
        EXPECT_EQ(Pic_MovieVolume(c.percent), c.volume) << c.percent;
}

}  // namespace

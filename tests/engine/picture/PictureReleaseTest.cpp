// The end-of-frame release of cached picture images, the refresh of a shared image and the
// source name of a picture, on a running library with real graphs.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "data/SceneServices.h"
#include "engine/picture/DataImageTestSupport.h"
#include "interpreter/InterpreterServices.h"
#include "picture/Picture.h"
#include "picture/PictureFilter.h"
#include "picture/PictureList.h"
#include "picture/PictureRelease.h"
#include "picture/PictureSources.h"

namespace MD_FILE_LOCAL {

using data_image_test::Reports;

// A handle counts as live when the library's size query on it returns 0. After a dispose the query
// returns something else, which is how the tests see a released graph.
bool IsLive(int handle)
{
    int width = 0;
    int height = 0;
    return MdLib::QueryGraphSize(handle, &width, &height) == 0;
}

// Fixture over the data-image support, which supplies WriteImage, DataPath, dataFolder_ and
// Reports. Both SetUp and TearDown empty the picture list and reset the image cache record, so
// each test starts with no pictures and no cache entries and leaves none for the next.
class PictureReleaseTest : public data_image_test::DataImageTest {
protected:
    void SetUp() override
    {
        DataImageTest::SetUp();
        PicList_Clear(Pictures, true);
        PictureImageCache = PictureImageCacheRecord{};
    }

    void TearDown() override
    {
        PicList_Clear(Pictures, true);
        PictureImageCache = PictureImageCacheRecord{};
        DataImageTest::TearDown();
    }

    // Appends picture id (ids ascending) showing name split across x down.
    Picture& Show(std::int32_t id, const std::string& name, std::int32_t across = 1, std::int32_t down = 1)
    {
        // Inserts at the current size, so pictures keep the order of the calls. The tests then
        // index Pictures.pictures by that order.
        Picture& picture = PicList_InsertNew(Pictures, static_cast<std::int32_t>(Pictures.pictures.size()), id);
        // EXPECT rather than ASSERT, because a function returning a reference cannot return early
        // on a fatal failure. A failed load is still reported, with the file name.
        EXPECT_TRUE(Pic_LoadImage(picture, across, down, name)) << name;
        picture.source = name;
        picture.heldSource = name;
        picture.unshown = 0;
        // Rebuilds after the insert and after the fields are set, so lookups of the new id see the
        // finished picture.
        PicList_RebuildIndex(Pictures);
        return picture;
    }

    // Every handle of the cache entries named name, in entry order.
    static std::vector<int> HandlesOf(const std::string& name)
    {
        // Collects each matching entry's source handle followed by its part handles. For example,
        // a 1 x 1 entry gives 1 + 1 handles and a 2 x 2 entry gives 1 + 4, so the two a.png
        // entries in the first test give 7.
        std::vector<int> handles;
        const PictureImageCacheRecord& cache = PictureImageCache;
        for (std::size_t i = 0; i < cache.names.size(); ++i) {
            if (cache.names[i] != name)
                continue;
            handles.push_back(cache.sources[i]);
            handles.insert(handles.end(), cache.parts[i].begin(), cache.parts[i].end());
        }
        return handles;
    }

    static std::size_t EntryCount(const std::string& name)
    {
        // Counts entries whose name matches exactly. One name loaded with two different splits
        // counts as two entries.
        std::size_t count = 0;
        for (const std::string& entry : PictureImageCache.names)
            count += entry == name ? 1 : 0;
        return count;
    }

    // The cache's parallel lists all hold the same number of entries.
    static void ExpectCacheListsAligned()
    {
        // Release and refresh erase an entry from every parallel list by index. A list missed in
        // an erase would have a different size and would shift the entries after it.
        const PictureImageCacheRecord& c = PictureImageCache;
        const std::size_t n = c.names.size();
        EXPECT_EQ(c.sources.size(), n);
        EXPECT_EQ(c.splitXs.size(), n);
        EXPECT_EQ(c.splitYs.size(), n);
        EXPECT_EQ(c.parts.size(), n);
        EXPECT_EQ(c.flags.size(), n);
        EXPECT_EQ(c.partWidths.size(), n);
        EXPECT_EQ(c.partHeights.size(), n);
        EXPECT_EQ(c.imageWidths.size(), n);
        EXPECT_EQ(c.imageHeights.size(), n);
    }
};

// Who still shows a.png when picture 1 has given it up (candidate a.png, number 1).
TEST_F(PictureReleaseTest, AGivenUpNameGoesOnlyWhenNoOtherPictureShowsIt)
{
    // Each row gives up a.png with candidate value 1 and, optionally, adds a second picture
    // showing a.png with a chosen removed flag and a chosen releasing number.
    struct Case {
        const char* what;
        std::int32_t otherId;        // a second picture showing a.png; 0 none
        std::uint8_t otherRemoved;   // its removed flag
        std::int32_t releasingNumber;
        bool released;
    };
    // In rows three and four the other picture is removed. It stops holding a.png only when the
    // releasing number names it (3); under number 1, or with no number, it still keeps the image.
    const Case cases[] = {
        {"nobody else", 0, 0, 1, true},
        {"picture 2 still shows it", 2, 0, 1, false},
        {"the releasing picture on its way out", 3, 1, 3, true},
        {"a removed picture that did not give it up", 3, 1, 1, false},
        {"a removed picture, no number recorded", 3, 1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewritten on every row. Rows that keep a.png leave its two entries in the cache, and the
        // seven-handle check still holds on the next row, since loading the same name and split
        // adds no new entry.
        WriteImage("a.png", 40, 20);
        WriteImage("b.png", 8, 8);
        Show(1, "b.png");
        // Two entries of a.png, split 1 x 1 and 2 x 2.
        Picture holder;
        Picture_Construct(holder);
        ASSERT_TRUE(Pic_LoadImage(holder, 1, 1, "a.png"));
        ASSERT_TRUE(Pic_LoadImage(holder, 2, 2, "a.png"));
        if (c.otherId != 0) {
            Picture& other = Show(c.otherId, "a.png");
            other.removed = c.otherRemoved;
        }
        const std::vector<int> handles = HandlesOf("a.png");
        // One source plus one part for the 1 x 1 split, and one source plus four parts for the 2 x
        // 2 split.
        ASSERT_EQ(handles.size(), 1u + 1u + 1u + 4u);
        PictureImageCache.releaseCandidates["a.png"] = 1;
        if (c.releasingNumber != -1)
            PictureImageCache.releasingNumbers["a.png"] = c.releasingNumber;

        Pic_ReleaseUnusedImages();

        // The entries of a name go together: both are erased and all seven handles disposed, or
        // none is.
        EXPECT_EQ(EntryCount("a.png"), c.released ? 0u : 2u);
        for (const int handle : handles)
            EXPECT_EQ(IsLive(handle), !c.released) << handle;
        EXPECT_EQ(EntryCount("b.png"), 1u);
        // Both maps are emptied after every release pass, whether or not anything was freed.
        EXPECT_TRUE(PictureImageCache.releaseCandidates.empty());
        EXPECT_TRUE(PictureImageCache.releasingNumbers.empty());
        ExpectCacheListsAligned();
        // Only the list is cleared between rows. The cache keeps whatever the row did not release.
        PicList_Clear(Pictures, true);
    }
}

// Release matches the candidate name case for case. A.PNG is freed, while a.png, a different name
// here, stays for picture 1. The refresh below, by contrast, matches in upper case.
TEST_F(PictureReleaseTest, TheReleaseComparesNamesExactly)
{
    WriteImage("a.png", 16, 16);
    WriteImage("A.PNG", 16, 16);
    Show(1, "a.png");
    Picture holder;
    Picture_Construct(holder);
    ASSERT_TRUE(Pic_LoadImage(holder, 1, 1, "A.PNG"));
    PictureImageCache.releaseCandidates["A.PNG"] = 1;

    Pic_ReleaseUnusedImages();

    EXPECT_EQ(EntryCount("A.PNG"), 0u);
    EXPECT_EQ(EntryCount("a.png"), 1u);
}

TEST_F(PictureReleaseTest, AFrameWithoutCandidatesReleasesNothing)
{
    WriteImage("a.png", 16, 16);
    Picture holder;
    Picture_Construct(holder);
    ASSERT_TRUE(Pic_LoadImage(holder, 1, 1, "a.png"));
    // A releasing number without any candidate frees nothing, but the pass still empties the
    // number map.
    PictureImageCache.releasingNumbers["a.png"] = 4;   // a number without a candidate

    Pic_ReleaseUnusedImages();

    EXPECT_EQ(EntryCount("a.png"), 1u);
    EXPECT_TRUE(PictureImageCache.releasingNumbers.empty());
}

// The snapshot names hold the game-system state's snapshot graph without owning it.
TEST_F(PictureReleaseTest, ASnapshotEntryLosesOnlyItsDerivedParts)
{
    WriteImage("snap.png", 32, 32);
    // Loaded directly rather than through the cache, so the cache must never dispose it. It is
    // disposed by hand after the loops.
    const int snapshot = MdLib::LoadGraphFromFile(DataPath("snap.png").c_str(), 0);
    ASSERT_NE(snapshot, -1);
    for (const bool refresh : {false, true}) {
        for (const char* name : {"<SCREENSHOT>", "<MAP_SCREENSHOT>"}) {
            SCOPED_TRACE(std::string(name) + (refresh ? " refreshed" : " released"));
            PictureImageCacheRecord& cache = PictureImageCache;
            // A fresh part is derived for each pass, because every pass disposes the part it was
            // given.
            const int part = MdLib::DeriveSubGraph(0, 0, 16, 16, snapshot);
            // The entry is pushed onto every parallel list so the lists stay aligned, as the
            // release code expects.
            cache.names.push_back(name);
            cache.sources.push_back(snapshot);
            cache.splitXs.push_back(1);
            cache.splitYs.push_back(1);
            cache.parts.push_back({part});
            cache.flags.push_back(0);
            cache.partWidths.push_back(16);
            cache.partHeights.push_back(16);
            cache.imageWidths.push_back(32);
            cache.imageHeights.push_back(32);
            cache.releaseCandidates[name] = 1;

            // Refresh and release treat a snapshot entry alike: the entry and its derived part go,
            // and the snapshot graph stays live.
            if (refresh)
                Pic_RefreshSharedImage(name);
            else
                Pic_ReleaseUnusedImages();

            EXPECT_EQ(EntryCount(name), 0u);
            EXPECT_FALSE(IsLive(part));
            EXPECT_TRUE(IsLive(snapshot));
        }
    }
    MdLib::DisposeGraph(snapshot);
}

TEST_F(PictureReleaseTest, ARefreshLoadsTheNewFileIntoEveryPictureShowingItWithItsFilters)
{
    WriteImage("a.png", 40, 20);
    Show(1, "a.png", 2, 2);
    Picture& filtered = Show(2, "a.png", 2, 2);
    filtered.filters.push_back({3, 0, 0, 0, 0});
    // Applying the filter gives picture 2 a private screen of its own, separate from the shared
    // image.
    Pic_ApplyFilter(filtered, filtered.filters.back());
    ASSERT_NE(Pictures.pictures[1].privateScreen, -1);
    const int oldPrivate = Pictures.pictures[1].privateScreen;
    const std::vector<int> oldPrivateParts = Pictures.pictures[1].parts;
    const std::vector<int> oldShared = HandlesOf("a.png");
    // The file is replaced at a new size after loading, so the refresh can only get 80 x 60 by
    // reading the file again.
    WriteImage("a.png", 80, 60);

    // The refresh compares names in upper case.
    Pic_RefreshSharedImage("A.png");

    // Still a single entry, now made of new handles. Every old shared, private and part handle has
    // been disposed.
    ASSERT_EQ(EntryCount("a.png"), 1u);
    for (const int handle : oldShared)
        EXPECT_FALSE(IsLive(handle));
    EXPECT_FALSE(IsLive(oldPrivate));
    for (const int handle : oldPrivateParts)
        EXPECT_FALSE(IsLive(handle));
    const Picture& plain = Pictures.pictures[0];
    EXPECT_EQ(plain.imageWidth, 80);
    EXPECT_EQ(plain.imageHeight, 60);
    // A 2 x 2 split of the new 80 x 60 image gives parts of 40 x 30.
    EXPECT_EQ(plain.partWidth, 40);
    EXPECT_EQ(plain.partHeight, 30);
    EXPECT_EQ(plain.parts.size(), 4u);
    EXPECT_TRUE(IsLive(plain.image));
    const Picture& again = Pictures.pictures[1];
    EXPECT_NE(again.privateScreen, -1);
    // The filter was applied again: the picture draws from a new private screen, while savedImage
    // points at the new shared image.
    EXPECT_EQ(again.image, again.privateScreen);
    EXPECT_EQ(again.savedImage, plain.image);
    EXPECT_EQ(again.parts.size(), 4u);
    EXPECT_EQ(again.filters.size(), 1u);
    EXPECT_EQ(again.removed, 0);
    ExpectCacheListsAligned();
    // The private screen was created by this test, so it is released here.
    Pic_ReleasePrivateScreen(Pictures.pictures[1]);
}

// For a figure, splitX and splitY hold its drawn size (120 x 90), while the cache entry records
// the split count (3). A 30-pixel image cut 3 x 3 gives parts 10 wide.
TEST_F(PictureReleaseTest, ARefreshedFigureKeepsItsSizeWhileCutThreeByThree)
{
    WriteImage("frame.png", 30, 30);
    Picture& frame = PicList_InsertNew(Pictures, 0, 5);
    frame.isFigure = 1;
    frame.source = "frame.png";
    ASSERT_TRUE(Pic_LoadImage(frame, 3, 3, "frame.png"));
    // Set after the load, so the refresh has to keep them rather than recompute them.
    frame.splitX = 120;
    frame.splitY = 90;
    PicList_RebuildIndex(Pictures);

    Pic_RefreshSharedImage("frame.png");

    const Picture& after = Pictures.pictures[0];
    EXPECT_EQ(after.splitX, 120);
    EXPECT_EQ(after.splitY, 90);
    EXPECT_EQ(after.parts.size(), 9u);
    EXPECT_EQ(after.partWidth, 10);
    ASSERT_EQ(PictureImageCache.splitXs.size(), 1u);
    EXPECT_EQ(PictureImageCache.splitXs[0], 3);
}

TEST_F(PictureReleaseTest, APictureWhoseRefreshFailsIsRemoved)
{
    WriteImage("gone.png", 16, 16);
    Show(1, "gone.png");
    WriteImage("kept.png", 16, 16);
    Show(2, "kept.png");
    // The file is deleted after loading, so reloading gone.png during the refresh fails.
    std::filesystem::remove(dataFolder_ / "gone.png");
    // Earlier reports are cleared, so the count below holds only the failed refresh.
    Reports().clear();

    Pic_RefreshSharedImage("gone.png");

    const Picture& gone = Pictures.pictures[0];
    // The failed picture is marked removed and its image and parts are emptied. The picture
    // showing kept.png is left untouched.
    EXPECT_EQ(gone.removed, 1);
    EXPECT_EQ(gone.image, 0);
    EXPECT_TRUE(gone.parts.empty());
    EXPECT_EQ(Pictures.pictures[1].removed, 0);
    EXPECT_TRUE(IsLive(Pictures.pictures[1].image));
    EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(PictureReleaseTest, TheSourceNameOfAPictureByNumber)
{
    WriteImage("a.png", 8, 8);
    // A negative id is looked up like any other.
    Show(-5, "a.png");
    Picture& text = PicList_InsertNew(Pictures, 1, 3);
    text.isStringPicture = 1;
    // For a string picture, the source name is its source text.
    text.textLayout.sourceText = "hello \\v[1]";
    Picture& empty = PicList_InsertNew(Pictures, 2, 7);
    empty.source.clear();
    PicList_RebuildIndex(Pictures);
    // Installation fills both service tables. The tests then call through EvServices rather than
    // the function directly.
    PicRelease_InstallServices();
    ASSERT_EQ(EvServices.Pic_GetSourceName, &Pic_GetSourceName);
    EXPECT_EQ(SceneServices.Pic_RefreshSharedImage, &Pic_RefreshSharedImage);

    struct Case {
        std::int32_t id;
        const char* name;
    };
    // Ids 4, -100 and 100 match no picture and give the not-found text. Id 7 exists with an empty
    // source and gives an empty string.
    const Case cases[] = {{-5, "a.png"}, {3, "hello \\v[1]"}, {7, ""}, {4, "<<NotFound>>"}, {-100, "<<NotFound>>"},
                          {100, "<<NotFound>>"}};
    for (const Case& c : cases)
        EXPECT_EQ(EvServices.Pic_GetSourceName(c.id), c.name) << c.id;
    EXPECT_EQ(std::string(PicRelease_NotFound).size(), 12u);
}

}  // namespace

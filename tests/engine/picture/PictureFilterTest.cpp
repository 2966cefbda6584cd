// Picture filters: the library call each filter record stands for, and the private copy a
// filter works on (made once, never touching the shared image, released back to it).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "engine/picture/DataImageTestSupport.h"
#include "map/GameSystemState.h"
#include "picture/Picture.h"
#include "picture/PictureFilter.h"
#include "picture/PictureList.h"
#include "picture/PictureSources.h"

namespace MD_FILE_LOCAL {

// Element 0 of a record picks the filter kind. Kinds 0 and 1 map to type 5, kind 2 to type 1, kind
// 3 to type 6 with no parameters, and kind 5 to type 7. Kinds 4, 6, -1 and an empty record give
// type 0 with all zeros.
TEST(PictureFilterCallTest, EachKindMapsToItsLibraryFilter)
{
    struct Case {
        std::vector<std::int32_t> record;
        int type;
        std::array<int, 5> params;
    };
    // Traced hue: 540 mod 360 = 180, plus 180 is 360, mod 360 is 0, minus 180 is -180. For -300,
    // adding 180 gives -120, which the truncating remainder keeps as -120, so the result is -300
    // again. Blur 10 gives 10 * 11 * 10 = 1100, while blur 20 caps at 16 * 21 * 10 = 3360.
    const Case cases[] = {
        // Relative hue: ((p1 mod 360) + 180) mod 360 - 180 with truncating remainders.
        {{0, 540, 20, -10, 0}, 5, {0, -180, 20, -10, 0}},
        {{0, -30, 0, 0, 0}, 5, {0, -30, 0, 0, 0}},
        {{0, -300, 0, 0, 0}, 5, {0, -300, 0, 0, 0}},
        {{0, 190, 1, 2, 3}, 5, {0, -170, 1, 2, 0}},   // p4 unused
        {{1, 400, 5, 6, 7}, 5, {1, 400, 5, 6, 0}},   // absolute hue, passed as given
        // Blur: width by p1, strength min(max(p1, 0), 16) * (p1 + 1) * 10.
        {{2, 10, 0, 0, 0}, 1, {16, 1100, 0, 0, 0}},
        {{2, 20, 0, 0, 0}, 1, {32, 3360, 0, 0, 0}},
        {{2, 5, 0, 0, 0}, 1, {8, 300, 0, 0, 0}},
        {{2, 8, 0, 0, 0}, 1, {16, 720, 0, 0, 0}},
        {{2, 11, 0, 0, 0}, 1, {16, 1320, 0, 0, 0}},
        {{2, 12, 0, 0, 0}, 1, {32, 1560, 0, 0, 0}},
        {{2, -3, 0, 0, 0}, 1, {8, 0, 0, 0, 0}},
        {{3, 9, 9, 9, 9}, 6, {0, 0, 0, 0, 0}},
        // Levels, each value kept in 0..255, gamma 100.
        {{5, -5, 300, 7, 400}, 7, {0, 255, 100, 7, 255}},
        {{4, 1, 2, 3, 4}, 0, {0, 0, 0, 0, 0}},
        {{6, 1, 2, 3, 4}, 0, {0, 0, 0, 0, 0}},
        {{-1}, 0, {0, 0, 0, 0, 0}},
        {{}, 0, {0, 0, 0, 0, 0}},
        {{2}, 1, {8, 0, 0, 0, 0}},   // a short record reads its missing values as 0
    };
    for (const Case& c : cases) {
        const PictureFilterCall call = Pic_FilterCall(c.record);
        // The label names the kind and first value so a failing row can be told apart. An empty
        // record is labelled without indexing into it.
        const std::string label = c.record.empty() ? "empty" : std::to_string(c.record[0]) + "/" +
                                                                   (c.record.size() > 1 ? std::to_string(c.record[1]) : "");
        EXPECT_EQ(call.type, c.type) << label;
        EXPECT_EQ(call.params, c.params) << label;
    }
}

// One call the filter hook received: the graph handle it targeted, the library filter type and the
// five parameters.
struct FilterRun {
    int graph, type;
    std::array<int, 5> params;
};

// The list lives in a function-local static so the captureless hook lambda can reach it. SetUp
// clears it before each test.
std::vector<FilterRun>& Runs()
{
    static std::vector<FilterRun> runs;
    return runs;
}

// A handle counts as live only when the library's validity check returns exactly 1. The tests use
// this to tell disposed handles from kept ones.
bool IsLive(int handle)
{
    return MdLib::IsValidGraphHandle(handle) == 1;
}

class PictureFilterTest : public data_image_test::DataImageTest {
protected:
    void SetUp() override
    {
        DataImageTest::SetUp();
        EngineSettings.softMode = 1;
        Runs().clear();
        // Replacing the hook means filters are logged instead of run, so the tests check which
        // graph each call reached.
        PictureFilterHooks.ApplyGraphFilter = [](int graph, int type, const std::array<int, 5>& params) {
            Runs().push_back({graph, type, params});
        };
        // Releasing the image cache first means each test loads its images afresh.
        PicList_ReleaseImageCache();
    }

    void TearDown() override
    {
        // The hooks go back to their defaults and the cached handles are released before the cache
        // record that lists them is emptied.
        PictureFilterHooks = PictureFilterHookTable{};
        PicList_ReleaseImageCache();
        PictureImageCache = PictureImageCacheRecord{};
        DataImageTest::TearDown();
    }

    // A picture showing name from the cache, as a show leaves it.
    static Picture Showing(const std::string& name, int splitX, int splitY)
    {
        Picture p;
        Picture_Construct(p);
        p.id = 3;
        // Loading from the shared cache splits the image into splitX by splitY parts. The filter
        // later reloads its private copy by name from source.
        EXPECT_TRUE(Pic_LoadImage(p, splitX, splitY, name));
        p.source = name;
        p.heldSource = name;
        return p;
    }
};

// The 40 x 20 image split 2 x 1 gives two shared parts of 20 pixels. They are saved before
// filtering so the test can check they return unchanged after the release.
TEST_F(PictureFilterTest, TwoFiltersShareOneCopyAndReleaseRestoresTheSharedImage)
{
    WriteImage("f.png", 40, 20);
    Picture p = Showing("f.png", 2, 1);
    const int shared = p.image;
    const std::vector<std::int32_t> sharedParts = p.parts;

    const std::vector<std::int32_t> blur{2, 10, 0, 0, 0};
    const std::vector<std::int32_t> invert{3, 0, 0, 0, 0};
    // The first filter makes the private copy. The picture's image and parts switch to the copy,
    // while the shared handles move into savedImage and savedParts so they can be put back later.
    Pic_ApplyFilter(p, blur);
    const int copy = p.privateScreen;
    ASSERT_NE(copy, -1);
    EXPECT_EQ(p.image, copy);
    EXPECT_NE(copy, shared);
    EXPECT_EQ(p.savedImage, shared);
    EXPECT_EQ(p.savedParts, sharedParts);
    ASSERT_EQ(p.parts.size(), 2u);
    for (const std::int32_t part : p.parts) {
        EXPECT_TRUE(IsLive(part));
        // Each private part keeps the split of the shared image: 40 wide divided by splitX 2 gives
        // 20.
        EXPECT_EQ(MdLib::GetGraphRecord(part)->width, 20);
    }
    EXPECT_NE(p.parts, sharedParts);
    EXPECT_EQ(p.splitX, 2);
    EXPECT_EQ(p.partWidth, 20);

    // A second filter reuses the existing privateScreen instead of loading another copy, so both
    // filters stack on one image.
    Pic_ApplyFilter(p, invert);
    EXPECT_EQ(p.privateScreen, copy);   // no second copy
    ASSERT_EQ(Runs().size(), 2u);
    // The hook saw both calls on the copy, in the order they were applied: blur maps to library
    // type 1, invert to type 6.
    EXPECT_EQ(Runs()[0].graph, copy);
    EXPECT_EQ(Runs()[0].type, 1);
    EXPECT_EQ(Runs()[1].graph, copy);
    EXPECT_EQ(Runs()[1].type, 6);

    const std::vector<std::int32_t> privateParts = p.parts;
    // The filters are set by hand here only so the test can see that the release empties the list.
    p.filters = {blur, invert};
    // Releasing disposes the copy and its parts, puts the shared image and parts back, and resets
    // privateScreen and savedImage to -1.
    Pic_ReleasePrivateScreen(p);
    EXPECT_EQ(p.privateScreen, -1);
    EXPECT_EQ(p.savedImage, -1);
    EXPECT_EQ(p.image, shared);
    EXPECT_EQ(p.parts, sharedParts);
    EXPECT_TRUE(p.filters.empty());
    EXPECT_FALSE(IsLive(copy));
    for (const std::int32_t part : privateParts)
        EXPECT_FALSE(IsLive(part));
    EXPECT_TRUE(IsLive(shared));
    for (const std::int32_t part : sharedParts)
        EXPECT_TRUE(IsLive(part));

    // A second release finds privateScreen already -1 and changes nothing.
    Pic_ReleasePrivateScreen(p);   // nothing left to release
    EXPECT_EQ(p.image, shared);
}

// Both a string picture and a shape are skipped. The unchanged handle count shows no copy was
// made, not even one that was disposed again.
TEST_F(PictureFilterTest, StringPicturesAndShapesAreNeverFiltered)
{
    WriteImage("s.png", 8, 8);
    Picture text = Showing("s.png", 1, 1);
    text.isStringPicture = 1;
    Picture shape = Showing("s.png", 1, 1);
    // shape 0 differs from the constructed default of -1, and that alone marks this picture as a
    // shape.
    shape.shape = 0;
    const int handles = MdLib::CountGraphHandles();
    for (Picture* p : {&text, &shape}) {
        Pic_ApplyFilter(*p, {3, 0, 0, 0, 0});
        EXPECT_EQ(p->privateScreen, -1);
    }
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(MdLib::CountGraphHandles(), handles);
}

TEST_F(PictureFilterTest, WithoutACopyTheSharedImageIsLeftAlone)
{
    // The file has gone since the show: no copy can be loaded, so the filter must not
    // reach the image every other picture of that name shows.
    WriteImage("gone.png", 8, 8);
    Picture p = Showing("gone.png", 1, 1);
    // The shared image stays loaded, but the copy is reloaded from source, which now names a file
    // that does not exist.
    p.source = "gone-now.png";
    const int shared = p.image;
    Pic_ApplyFilter(p, {2, 10, 0, 0, 0});
    EXPECT_EQ(p.privateScreen, -1);
    EXPECT_EQ(p.image, shared);
    EXPECT_EQ(p.savedImage, -1);
    EXPECT_TRUE(Runs().empty());
    ASSERT_EQ(data_image_test::Reports().size(), 1u);   // the missing file is reported

    // Releasing when no copy was made must be harmless.
    Pic_ReleasePrivateScreen(p);
}

// A 64 x 32 render target stands in as the screen snapshot. Showing it split 2 x 2 gives four
// parts of 32 x 16.
TEST_F(PictureFilterTest, AFilteredSnapshotKeepsTheSharedPartsAlive)
{
    const int snapshot = MdLib::MakeRenderTargetGraph(64, 32, 0);
    ASSERT_NE(snapshot, -1);
    const std::int32_t savedSnapshot = SystemState.screenSnapshot;
    SystemState.screenSnapshot = snapshot;
    Picture p = Showing("<SCREENSHOT>", 2, 2);
    p.snapshotSource = 2;
    // The second picture shares the snapshot's parts, so filtering the first must leave those
    // parts live.
    Picture other = Showing("<SCREENSHOT>", 2, 2);   // another picture of the same snapshot
    const std::vector<std::int32_t> sharedParts = p.parts;
    ASSERT_EQ(sharedParts.size(), 4u);

    Pic_ApplyFilter(p, {0, 90, 0, 0, 0});
    ASSERT_NE(p.privateScreen, -1);
    EXPECT_EQ(p.image, p.privateScreen);
    EXPECT_EQ(p.savedImage, snapshot);
    EXPECT_EQ(p.savedParts, sharedParts);
    ASSERT_EQ(p.parts.size(), 4u);
    // The last part of the 2 x 2 split starts at half the copy's size: x 32 of 64 and y 16 of 32.
    EXPECT_EQ(MdLib::GetGraphRecord(p.parts[3])->usePosX, 32);
    EXPECT_EQ(MdLib::GetGraphRecord(p.parts[3])->usePosY, 16);
    for (const std::int32_t part : other.parts)
        EXPECT_TRUE(IsLive(part));
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].graph, p.privateScreen);

    Pic_ReleasePrivateScreen(p);
    EXPECT_EQ(p.image, snapshot);
    EXPECT_EQ(p.parts, sharedParts);
    for (const std::int32_t part : sharedParts)
        EXPECT_TRUE(IsLive(part));

    // The cache is released before the snapshot handle is restored and disposed, so nothing cached
    // still points at a disposed graph.
    PicList_ReleaseImageCache();
    SystemState.screenSnapshot = savedSnapshot;
    MdLib::DisposeGraph(snapshot);
}

TEST_F(PictureFilterTest, AFilteredWindowFrameKeepsItsSize)
{
    // A figure's counts hold its size in pixels; its image is split 3 x 3.
    WriteImage("frame.png", 48, 48);
    // The 48 x 48 image split 3 x 3 gives parts of 16 pixels, so the ninth part starts at x 2 * 16
    // = 32.
    Picture p = Showing("frame.png", 3, 3);
    p.isFigure = 1;
    // These values are set after loading. The filter must split the copy by the original 3 x 3,
    // not by these pixel sizes.
    p.splitX = 200;
    p.splitY = 120;
    Pic_ApplyFilter(p, {3, 0, 0, 0, 0});
    ASSERT_NE(p.privateScreen, -1);
    EXPECT_EQ(p.splitX, 200);
    EXPECT_EQ(p.splitY, 120);
    ASSERT_EQ(p.parts.size(), 9u);
    EXPECT_EQ(MdLib::GetGraphRecord(p.parts[8])->usePosX, 32);
    Pic_ReleasePrivateScreen(p);
}

TEST_F(PictureFilterTest, ClearingTheRunningListDeletesThePrivateCopies)
{
    WriteImage("c.png", 16, 16);
    Picture p = Showing("c.png", 1, 1);
    Pic_ApplyFilter(p, {3, 0, 0, 0, 0});
    const int copy = p.privateScreen;
    ASSERT_NE(copy, -1);
    PictureList list;
    list.pictures.push_back(p);
    // The picture in the list holds the same handle numbers as p. Clearing with true disposes its
    // private copy and empties the cached names.
    PicList_Clear(list, true);
    EXPECT_FALSE(IsLive(copy));
    EXPECT_TRUE(PictureImageCache.names.empty());
}

}  // namespace

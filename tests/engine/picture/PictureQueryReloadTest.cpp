// The picture image reload of the graphics restore, on the running library: a device loss
// refills the shared images in place (every handle kept, the new pixels seen through it);
// a screen-mode change makes them anew and every picture takes the new handles, a filtered
// one with a new private copy.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "MdGraphics.h"
#include "MdMemImg.h"
#include "engine/picture/DataImageTestSupport.h"
#include "graphics/MaskList.h"
#include "map/GameSystemState.h"
#include "picture/Picture.h"
#include "picture/PictureFilter.h"
#include "picture/PictureQuery.h"
#include "picture/PictureSources.h"

namespace MD_FILE_LOCAL {

class PictureQueryReloadTest : public data_image_test::DataImageTest {
protected:
    void SetUp() override
    {
        DataImageTest::SetUp();
        EngineSettings.softMode = 1;   // restored with the settings by the base
        savedMasks_ = MaskList;
        MaskList = MaskListRecord{};
        SystemState = GameSystemState{};
        Pictures = PictureList{};
        PictureImageCache = PictureImageCacheRecord{};
    }

    void TearDown() override
    {
        // The library's shut-down frees every graph.
        Pictures = PictureList{};
        PictureImageCache = PictureImageCacheRecord{};
        SystemState = GameSystemState{};
        MaskList = savedMasks_;
        DataImageTest::TearDown();
    }

    static Picture& Add(std::int32_t id)
    {
        Picture p;
        Picture_Construct(p);
        p.id = id;
        p.unshown = 0;
        Pictures.pictures.push_back(std::move(p));
        return Pictures.pictures.back();
    }

    // Blue of the top-left pixel of a memory-image graph.
    static int BlueAt00(int graph)
    {
        const MdLib::MEMIMG* image = MdLib::GetGraphMemImg(MdLib::GetGraphRecord(graph));
        if (image == nullptr)
            return -1;
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, image->pixels, 4);
        return static_cast<int>(pixel & 0xFF);
    }

    MaskListRecord savedMasks_;
};

TEST_F(PictureQueryReloadTest, ADeviceLossKeepsHandlesAModeChangeReplacesThem)
{
    WriteImage("a.png", 100, 50, 40);
    {
        Picture& p = Add(1);
        ASSERT_TRUE(Pic_LoadImage(p, 3, 2, "a.png"));
        p.source = "a.png";
    }
    ASSERT_EQ(PictureImageCache.sources.size(), 1u);
    const int oldSource = PictureImageCache.sources[0];
    const std::vector<std::int32_t> oldParts = PictureImageCache.parts[0];
    ASSERT_EQ(oldParts.size(), 6u);
    EXPECT_EQ(BlueAt00(oldSource), 40);

    // The file changes under a device loss: same handles, new pixels.
    WriteImage("a.png", 100, 50, 200);
    PicList_ReloadImages(false);
    EXPECT_EQ(PictureImageCache.sources[0], oldSource);
    EXPECT_EQ(PictureImageCache.parts[0], oldParts);
    EXPECT_EQ(Pictures.pictures[0].image, oldSource);
    EXPECT_EQ(BlueAt00(oldSource), 200);

    PicList_ReloadImages(true);
    const int newSource = PictureImageCache.sources[0];
    EXPECT_NE(newSource, oldSource);
    EXPECT_EQ(MdLib::IsValidGraphHandle(oldSource), 0);
    EXPECT_EQ(MdLib::IsValidGraphHandle(newSource), 1);
    ASSERT_EQ(PictureImageCache.parts[0].size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NE(PictureImageCache.parts[0][i], oldParts[i]) << i;
    // A 100 x 50 image split 3 x 2: parts of 33 x 25.
    int w = 0;
    int h = 0;
    MdLib::QueryGraphSize(PictureImageCache.parts[0][5], &w, &h);
    EXPECT_EQ(w, 33);
    EXPECT_EQ(h, 25);
    const Picture& p = Pictures.pictures[0];
    EXPECT_EQ(p.image, newSource);
    EXPECT_EQ(p.parts, PictureImageCache.parts[0]);
    EXPECT_EQ(p.splitX, 3);
    EXPECT_EQ(p.splitY, 2);
    EXPECT_TRUE(data_image_test::Reports().empty());
}

TEST_F(PictureQueryReloadTest, AFilteredPictureGetsANewPrivateCopyOnTheNewImage)
{
    WriteImage("b.png", 20, 10);
    Picture& p = Add(2);
    ASSERT_TRUE(Pic_LoadImage(p, 1, 1, "b.png"));
    p.source = "b.png";
    const std::vector<std::int32_t> inversion = {3, 0, 0, 0, 0};
    p.filters.push_back(inversion);
    Pic_ApplyFilter(p, inversion);
    const int oldCopy = p.privateScreen;
    ASSERT_NE(oldCopy, -1);

    PicList_ReloadImages(true);
    const Picture& q = Pictures.pictures[0];
    EXPECT_NE(q.privateScreen, -1);
    EXPECT_NE(q.privateScreen, oldCopy);
    EXPECT_EQ(q.image, q.privateScreen);
    EXPECT_EQ(q.savedImage, PictureImageCache.sources[0]);
    EXPECT_EQ(q.filters.size(), 1u);
    EXPECT_EQ(MdLib::IsValidGraphHandle(oldCopy), 0);
}

TEST_F(PictureQueryReloadTest, MoviesAreSoughtAgainAndNoMaskScreenIsMadeForAGameWithout)
{
    Picture& p = Add(3);
    p.movieSeek = 1500;
    Picture& q = Add(4);
    q.movieSeek = -1;
    PicList_ReloadImages(false);
    EXPECT_EQ(Pictures.pictures[0].movieSeekPending, 1);
    EXPECT_EQ(Pictures.pictures[1].movieSeekPending, 0);
    EXPECT_EQ(MaskList.MaskScreenOpen, 0);
}

}  // namespace

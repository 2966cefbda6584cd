// Tile mode 1 on a running headless library (software screen 640 x 480 at 32 bits): a
// 6 x 4 map at T 32 drawn from two PNG images that our image writer generated, a ground
// tile and a two-frame strip with transparent pixels drawn at an offset, loaded with the
// library and cut into frames as the graphic cache cuts them. The presented frame is
// compared pixel for pixel with a picture the test composes from the images by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ImageWriter.h"
#include "MapTestSupport.h"
#include "TileDrawRunSupport.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using GameData::RgbaImage;
using GameData::RgbaPixel;
using graphics_run::Frame;
using tile_run::Paint;
using tile_run::Rgb;

class TileMapDrawerMode1RunTest : public tile_run::TileDrawRunTest {
protected:
    TileMapDrawerMode1RunTest() : TileDrawRunTest(1) {}
};

TEST_F(TileMapDrawerMode1RunTest, AFrameOfTwoImagesMatchesThePictureComposedFromThem)
{
    // "ground.png": one 32 x 32 tile. "strip.png": two 16 x 24 frames stacked, each with a
    // colour of its own and a transparent band of 4 columns on its right.
    RgbaImage ground(32, 32);
    ground.FillCell(0, 0, 32, 32, GameData::CellColour(0));
    RgbaImage strip(16, 48);
    strip.FillCell(0, 0, 16, 24, GameData::CellColour(1));
    strip.FillCell(0, 24, 16, 24, GameData::CellColour(2));
    for (int y = 0; y < 48; ++y)
        for (int x = 12; x < 16; ++x)
            strip.At(x, y) = RgbaPixel{};
    Write("ground.png", ground);
    Write("strip.png", strip);

    // Image 33 is plain tile 0, image 2 the cells 2xxxxx: the strip, 2 frames of 10
    // counts, drawn 8 right of and 4 above its cell.
    GameSystemState& s = SystemState;
    s.mode1FileNames.assign(34, "");
    s.mode1FileNames[33] = "ground.png";
    s.mode1FileNames[2] = "strip.png";
    s.mode1XOffsets.assign(34, 0);
    s.mode1YOffsets.assign(34, 0);
    s.mode1FrameCounts.assign(34, 1);
    s.mode1FrameDurations.assign(34, 1);
    s.mode1XOffsets[2] = 8;
    s.mode1YOffsets[2] = -4;
    s.mode1FrameCounts[2] = 2;
    s.mode1FrameDurations[2] = 10;

    maptest::ResetCurrentMap(6, 4);
    MapState& map = Map_Current();
    map.animationCounter = 15;   // 15 / 10 rem 2: the second frame
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 4; ++y)
            map.mapData.layers[0][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = 0;
    map.mapData.layers[1][1][1] = 200000;
    map.mapData.layers[1][4][2] = 200000;

    MapDraw_Reset();
    EXPECT_EQ(s.mode1Sizes[2], 16 * 10000 + 48);
    ChangeBlendMode(0, 255);
    RenderRectangle(0, 0, 640, 480, MakeScreenColorCode(0, 0, 0), 1);
    Runtime.tileDrawingValues[0] = -99999;
    MapDraw_DrawTileLayer(0, -1);
    for (int row = 0; row < 4; ++row)
        MapDraw_DrawTileLayer(1, row);
    MapDraw_DrawTileLayer(2, -1);
    ASSERT_EQ(PresentBackBuffer(), 0);
    ASSERT_FALSE(frames_.empty());
    const Frame& frame = frames_.back();
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);

    // The ground at every cell of the map, black beyond it; the strip's second frame (rows
    // 24 to 47) over the cells (1, 1) and (4, 2), moved by (8, -4).
    std::vector<std::uint32_t> picture(640u * 480u, 0);
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 4; ++y)
            Paint(picture, ground, 0, 0, 32, 32, 32 * x, 32 * y);
    Paint(picture, strip, 0, 24, 16, 24, 32 * 1 + 8, 32 * 1 - 4);
    Paint(picture, strip, 0, 24, 16, 24, 32 * 4 + 8, 32 * 2 - 4);

    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (frame.At(x, y) != picture[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)] &&
                ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << frame.At(x, y) << " expected "
                              << picture[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)];
    EXPECT_EQ(wrong, 0);
    // The strip's frame lands where the hand arithmetic says: its marker at (40, 28), the
    // transparent band leaving the ground visible at (52, 28).
    EXPECT_EQ(frame.At(40, 28), 0xFFFFFFu);
    EXPECT_EQ(frame.At(41, 29), Rgb(GameData::CellColour(2)));
    EXPECT_EQ(frame.At(52, 29), Rgb(GameData::CellColour(0)));
}

}  // namespace

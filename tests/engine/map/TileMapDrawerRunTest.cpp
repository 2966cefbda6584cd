// The tile-map drawer on a running headless library (software screen 640 x 480 at 32
// bits): a 20 x 15 map at T 32 with three layers (plain tiles, an animated 3-frame
// autotile, an upper tile with the empty tile 0 beside it) drawn from PNG files that our
// image writer generated, loaded with the library and cut as the graphic cache cuts them.
// The presented frame is compared pixel for pixel with a picture the test composes from
// the generated images by the autotile element arithmetic, layer over layer.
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
using tile_run::Reports;
using tile_run::Rgb;

class TileMapDrawerRunTest : public tile_run::TileDrawRunTest {
protected:
    TileMapDrawerRunTest() : TileDrawRunTest(0) {}
};

TEST_F(TileMapDrawerRunTest, AFrameOfThreeLayersMatchesThePictureComposedFromTheImages)
{
    const int t = 32;
    const RgbaImage base = GameData::MakeTileSetImage(t, 2);        // tiles 0..15
    const RgbaImage autotile = GameData::MakeAutotileImage(t, 3, 100);
    Write("base.png", base);
    Write("auto.png", autotile);

    maptest::ResetCurrentMap(20, 15);
    MapState& map = Map_Current();
    map.baseTileFile = "base.png";
    map.autotileFiles[1] = "auto.png";   // cell values 3xxxxx
    map.animationCounter = 80;   // animation frame 4: autotile frame 1 of 3
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 15; ++y)
            map.mapData.layers[0][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = 1 + (x + y) % 7;
    map.mapData.layers[1][2][3] = 301234;
    map.mapData.layers[1][9][9] = 300000;
    map.mapData.layers[2][2][3] = 0;     // the empty tile: ground and autotile show through
    map.mapData.layers[2][10][4] = 12;
    map.tileFlags[12 + 32] = 0x10;       // drawn in pass 2

    MapDraw_Reset();
    ASSERT_TRUE(Reports.empty()) << Reports.front();
    ChangeBlendMode(0, 255);
    RenderRectangle(0, 0, 640, 480, MakeScreenColorCode(0, 0, 0), 1);
    Runtime.tileDrawingValues[0] = -99999;
    MapDraw_DrawTileLayer(0, -1);
    for (int row = 0; row < 15; ++row)
        MapDraw_DrawTileLayer(1, row);
    MapDraw_DrawTileLayer(2, -1);
    ASSERT_EQ(PresentBackBuffer(), 0);
    ASSERT_FALSE(frames_.empty());
    const Frame& frame = frames_.back();
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);

    // The expected picture: each cell's layers in order. A plain tile n is the tile at
    // column n % 8, row n / 8 of the base image; an autotile quarter of pattern digit d
    // comes from section d of frame 1 (4 rem 3): the quarter at x = 32 × 1 + 16 × right,
    // y = 32 × d + 16 × lower.
    std::vector<std::uint32_t> picture(640u * 480u, 0);
    auto plain = [&](int n, int cx, int cy) { Paint(picture, base, n % 8 * t, n / 8 * t, t, t, cx * t, cy * t); };
    auto autotileCell = [&](const int digits[4], int cx, int cy) {
        for (int q = 0; q < 4; ++q) {
            const int right = q % 2;
            const int lower = q / 2;
            Paint(picture, autotile, t + 16 * right, t * digits[q] + 16 * lower, 16, 16, cx * t + 16 * right,
                  cy * t + 16 * lower);
        }
    };
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 15; ++y)
            plain(1 + (x + y) % 7, x, y);
    const int d1234[4] = {1, 2, 3, 4};
    const int d0000[4] = {0, 0, 0, 0};
    autotileCell(d1234, 2, 3);
    autotileCell(d0000, 9, 9);
    plain(12, 10, 4);

    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (frame.At(x, y) != picture[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)] &&
                ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << frame.At(x, y) << " expected "
                              << picture[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)];
    EXPECT_EQ(wrong, 0);
    // The quarters are distinct: the autotile cell shows four colours and four markers.
    EXPECT_NE(frame.At(64 + 1, 96 + 1), frame.At(80 + 1, 96 + 1));
    EXPECT_EQ(frame.At(80, 112), 0xFFFFFFu);
}

}  // namespace

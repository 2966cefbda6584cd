// The tile-map drawer on a running headless library (software screen 640 x 480 at 32
// bits): a 20 x 15 map at T 32 with three layers (plain tiles, an animated 3-frame
// autotile, an upper tile with the empty tile 0 beside it) drawn from PNG files that our
// image writer generated, loaded with the library and cut as the graphic cache cuts them.
// The presented frame is compared pixel for pixel with a picture the test composes from
// the generated images by the autotile element arithmetic, layer over layer.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ImageWriter.h"
#include "MdGraphics.h"
#include "MdGraphicsDraw.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdSystem.h"
#include "core/EngineSettings.h"
#include "core/SceneServices.h"
#include "interpreter/InterpreterServices.h"
#include "library/GraphicsRunSupport.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "MapTestSupport.h"
#include "map/RuntimeState.h"
#include "map/TileMapDrawer.h"

namespace {

using namespace MdLib;
using GameData::RgbaImage;
using GameData::RgbaPixel;
using graphics_run::Frame;

std::map<std::string, std::vector<int>> Cache;
std::u16string (*PathOfName)(const std::string&) = nullptr;
std::vector<std::string> Reports;

// What the graphic cache does for the drawer, in a few lines: load, cut into parts of the
// asked cell size, row by row.
bool LoadCut(int cellWidth, int cellHeight, int, const std::string& name)
{
    if (Cache.count(name) != 0)
        return true;
    const int whole = LoadGraphFromFileW(PathOfName(name).c_str(), 0, 0, 0);
    if (whole == -1)
        return false;
    int w = 0;
    int h = 0;
    QueryGraphSize(whole, &w, &h);
    std::vector<int> handles{whole};
    for (int r = 0; r < h / cellHeight; ++r)
        for (int c = 0; c < w / cellWidth; ++c)
            handles.push_back(DeriveSubGraph(c * cellWidth, r * cellHeight, cellWidth, cellHeight, whole));
    Cache[name] = handles;
    return true;
}

const std::vector<int>* CachedHandles(const std::string& name)
{
    auto found = Cache.find(name);
    return found == Cache.end() ? nullptr : &found->second;
}

class TileMapDrawerRunTest : public graphics_run::GraphicsRunTest {
protected:
    void SetUp() override
    {
        GraphicsRunTest::SetUp();
        savedSettings_ = EngineSettings;
        savedGraphics_ = MapDrawGraphics;
        EngineSettings.screenWidth = 640;
        EngineSettings.screenHeight = 480;
        EngineSettings.pixelScale = 1;
        EngineSettings.tileSize = 32;
        EngineSettings.language = 0;
        SystemState.tileMode = 0;
        SystemState.smoothDrawing = 0;
        Ev_ResetServices();
        Scene_ResetServices();
        Reports.clear();
        EvServices.ErrWin_Show = [](bool, const std::string& a, const std::string& b, const std::string& c) {
            Reports.push_back(a + "|" + b + "|" + c);
        };
        Runtime.tileDrawingValues.fill(-99999);
        Cache.clear();
        static TileMapDrawerRunTest* self = nullptr;
        self = this;
        PathOfName = [](const std::string& name) { return self->PathOf(name.c_str()); };
        MapDrawGraphics = MapDraw_LibraryGraphics();
        MapDrawGraphics.loadGraphic = &LoadCut;
        MapDrawGraphics.cachedHandles = &CachedHandles;

        ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(ChangeDrawTarget(DRAW_TARGET_BACK), 0);
    }

    void TearDown() override
    {
        MapDrawer = MapDraw{};
        Map_Current() = MapState{};
        MapDrawGraphics = savedGraphics_;
        EngineSettings = savedSettings_;
        Runtime.tileDrawingValues.fill(-99999);
        Ev_ResetServices();
        Scene_ResetServices();
        Cache.clear();
        GraphicsRunTest::TearDown();
    }

    void Write(const char* name, const RgbaImage& image) { GameData::WritePng((folder_ / name).string(), image); }

    EngineSettingsRecord savedSettings_;
    MapDrawGraphicsTable savedGraphics_;
};

std::uint32_t Rgb(const RgbaPixel& p)
{
    return (std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b;
}

// Paints the opaque pixels of a w x h block of the source at (sx, sy) onto the picture at
// (dx, dy).
void Paint(std::vector<std::uint32_t>& picture, const RgbaImage& source, int sx, int sy, int w, int h, int dx, int dy)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const RgbaPixel& p = source.At(sx + x, sy + y);
            if (p.a == 255)
                picture[static_cast<std::size_t>(dy + y) * 640 + static_cast<std::size_t>(dx + x)] = Rgb(p);
        }
}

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
